#include "progresstext.h"

#include <wchar.h>

// A count as a person reads it at a glance: "950", "12 k", "1.2 M".
static QString count(qint64 number)
{
    const auto inUnits = [](double value, const char *unit) {
        QString text = QString::number(value, 'f', value < 10 ? 1 : 0);
        if (text.endsWith(".0"))
            text.chop(2);
        return text + ' ' + unit;
    };
    if (number >= 1000000)
        return inUnits(number / 1e6, "M");
    if (number >= 10000)
        return inUnits(number / 1e3, "k");
    return QString::number(number);
}

static QString lockWaitText(const ProgressState &state)
{
    QString holder = "another program";
    if (state.holderPid > 0)
        holder = state.holderName.isEmpty()
            ? compose("pid %1", state.holderPid)
            : compose("pid %1 (%2)", state.holderPid, state.holderName.shortened());
    return compose("%1 of %2 s, waiting for %3 to release %4", state.waited / 1000,
                   state.timeout / 1000, holder, state.file);
}

static qint64 percent(qint64 part, qint64 whole)
{
    return whole > 0 ? qMin<qint64>(part * 100 / whole, 100) : 0;
}

static QString stepText(const ProgressState &state)
{
    const qint64 share = percent(state.step, state.steps);
    if (!state.indexedTable.isEmpty())
        return compose("%1% %2, indexing %3, step %4 of %5", share, state.file,
                       state.indexedTable.shortened(), state.step, state.steps);
    if (state.copiedTable.isEmpty())
        return compose("%1% %2, upgrade step %3 of %4", share, state.file, state.step, state.steps);
    const OutsideText table = state.copiedTable.shortened();
    if (state.rowsToCopy < 0)
        return compose("%1, copying %2, %3 rows", state.file, table, count(state.rowsCopied));
    return compose("%1% %2, copying %3 %4 of %5", percent(state.rowsCopied, state.rowsToCopy),
                   state.file, table, count(state.rowsCopied), count(state.rowsToCopy));
}

// Once the check has read the whole file, what is left is its walk through the pages it read.
static QString checkText(const ProgressState &state)
{
    if (state.fileSize > 0 && state.bytesRead >= state.fileSize)
        return compose("%1, checking the pages read", state.file);
    return compose("%1% %2, damage check reading the file",
                   percent(state.bytesRead, state.fileSize), state.file);
}

static QString stageText(const ProgressState &state)
{
    using Stage = ProgressState::Stage;
    switch (state.stage) {
    case Stage::Check:
        return checkText(state);
    case Stage::Steps:
        return stepText(state);
    case Stage::WaitingForTheChecks:
        return compose("%1, waiting for the damage check", state.file);
    case Stage::Committing:
        break;
    }
    return compose("%1, committing", state.file);
}

// A wide character (a Chinese one, most emoji) takes two cells, a combining mark none. Where the
// locale knows no width, the character reaches the terminal as one byte of its encoding.
static int cellsOf(uint code)
{
    const int cells = wcwidth(wchar_t(code));
    return cells < 0 ? 1 : cells;
}

// The longest start of the text that fills no more than the cells.
static QString fitted(const QString &text, int cells)
{
    int used = 0;
    for (int i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate();
        used += cellsOf(pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                             : text.at(i).unicode());
        if (used > cells)
            return text.left(i);
        i += pair ? 2 : 1;
    }
    return text;
}

// The last column stays free: a line that fills it leaves the cursor waiting to wrap.
QString progressText(const ProgressState &state, int columns)
{
    const QString text = state.waitingForALock ? lockWaitText(state) : stageText(state);
    return columns > 1 ? fitted(text, columns - 1) : text;
}
