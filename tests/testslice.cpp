/*
 * Turns DBUPDATE_TEST_SLICE into an index from 0 and a count: "2/4" gives 1 and 4, and malformed
 * text a count of 0, which isValid() refuses.
 */
#include "testslice.h"

#include <QStringList>

TestSlice::TestSlice()
{
    const QString slice = qEnvironmentVariable("DBUPDATE_TEST_SLICE");
    if (slice.isEmpty())
        return;
    const QStringList parts = slice.split('/');
    bool indexRead = false;
    bool countRead = false;
    m_index = parts.value(0).toInt(&indexRead) - 1;
    m_count = parts.value(1).toInt(&countRead);
    if (parts.size() != 2 || !indexRead || !countRead)
        m_count = 0;
}
