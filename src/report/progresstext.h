#ifndef PROGRESSTEXT_H
#define PROGRESSTEXT_H

#include "outsidetext.h"

#include <QString>
#include <QtGlobal>

// What a database's turn is doing, as the progress line tells it.
struct ProgressState
{
    enum class Stage { Check, Steps, WaitingForTheChecks, Committing };

    QString file;
    Stage stage = Stage::Check;
    // How far the damage check's read of the file has got; a size of 0 while it has not begun.
    qint64 bytesRead = 0;
    qint64 fileSize = 0;
    int step = 0;
    int steps = 0;
    // The table whose rows the step copies, with how many it has written and of how many; the
    // count is -1 where it is not known.
    OutsideText copiedTable;
    qint64 rowsCopied = 0;
    qint64 rowsToCopy = -1;
    // The table whose index the step builds, a sort of all its rows.
    OutsideText indexedTable;
    // A wait for another program's lock, which comes on top of the stage while it lasts: the
    // holder's pid (0 where the kernel named none) and name, and the milliseconds waited of how
    // many.
    bool waitingForALock = false;
    qint64 holderPid = 0;
    OutsideText holderName;
    qint64 waited = 0;
    qint64 timeout = 0;
};

// The line's text, cut to a terminal's width of the given columns (none where 0), so that it never
// wraps: a wrapped line would stay behind on the terminal at each redraw. A column is a cell of
// the terminal: a wide character takes two, and is never cut in half. The figures come first, so
// that a narrow terminal cuts words, not figures.
QString progressText(const ProgressState &state, int columns);

#endif
