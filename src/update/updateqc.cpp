#include "updateqc.h"

UpdateQc::UpdateQc(QObject *parent) : UpdateBase("qc.db", parent)
{
    noteNoUpgradeSteps();
}

// A file that cannot be read is only reported: qc.db has nothing to upgrade.
bool UpdateQc::update()
{
    openForReading();
    return true;
}
