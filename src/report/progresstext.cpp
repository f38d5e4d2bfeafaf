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
    return compose("waiting for %1 to release %2, %3 of %4 s", holder, state.file,
                   state.waited / 1000, state.timeout / 1000);
}

static QString stepText(const ProgressState &state)
{
    if (state.copiedTable.isEmpty())
        return compose("upgrade steps, step %1 of %2", state.step, state.steps);
    const OutsideText table = state.copiedTable.shortened();
    if (state.rowsToCopy < 0)
        return compose("copying %1, %2 rows", table, count(state.rowsCopied));
    return compose("copying %1, %2 of %3 rows", table, count(state.rowsCopied),
                   count(state.rowsToCopy));
}

static QString stageText(const ProgressState &state)
{
    using Stage = ProgressState::Stage;
    switch (state.stage) {
    case Stage::Check:
        return compose("damage check, %1% of the file read",
                       state.fileSize > 0 ? state.bytesRead * 100 / state.fileSize : 0);
    case Stage::Steps:
        return stepText(state);
    case Stage::WaitingForTheChecks:
        return "waiting for the damage check";
    case Stage::Committing:
        break;
    }
    return "committing";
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
    const QString text
        = state.waitingForALock ? lockWaitText(state) : state.file + ": " + stageText(state);
    return columns > 1 ? fitted(text, columns - 1) : text;
}
