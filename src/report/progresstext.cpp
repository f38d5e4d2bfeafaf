#include "progresstext.h"

#include "messages.h"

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
            ? QString("pid %1").arg(state.holderPid)
            : QString("pid %1 (%2)").arg(state.holderPid).arg(Messages::shown(state.holderName));
    return QString("waiting for %1 to release %2, %3 of %4 s")
        .arg(holder, state.file)
        .arg(state.waited / 1000)
        .arg(state.timeout / 1000);
}

static QString stepText(const ProgressState &state)
{
    if (state.copiedTable.isEmpty())
        return QString("upgrade steps, step %1 of %2").arg(state.step).arg(state.steps);
    const QString table = Messages::shown(state.copiedTable);
    if (state.rowsToCopy < 0)
        return QString("copying %1, %2 rows").arg(table, count(state.rowsCopied));
    return QString("copying %1, %2 of %3 rows")
        .arg(table, count(state.rowsCopied), count(state.rowsToCopy));
}

static QString stageText(const ProgressState &state)
{
    using Stage = ProgressState::Stage;
    switch (state.stage) {
    case Stage::Check:
        return QString("damage check, %1% of the file read")
            .arg(state.fileSize > 0 ? state.bytesRead * 100 / state.fileSize : 0);
    case Stage::Steps:
        return stepText(state);
    case Stage::WaitingForTheChecks:
        return "waiting for the damage check";
    case Stage::Committing:
        break;
    }
    return "committing";
}

// The last column stays free: a line that fills it leaves the cursor waiting to wrap.
QString progressText(const ProgressState &state, int columns)
{
    const QString text
        = state.waitingForALock ? lockWaitText(state) : state.file + ": " + stageText(state);
    return columns > 1 ? text.left(columns - 1) : text;
}
