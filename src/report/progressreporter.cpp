/*
 * Forwards a turn's begin and end to the progress line, whatever its outcome.
 */
#include "progressreporter.h"

#include "progressline.h"

void ProgressReporter::begins(const QString &file)
{
    ProgressLine::begin(file);
}

void ProgressReporter::ended(const Outcome &, bool)
{
    ProgressLine::end();
}
