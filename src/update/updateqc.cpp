#include "updateqc.h"

UpdateQc::UpdateQc(DatabaseTurn &turn, QObject *parent) : UpdateBase(turn, parent) { }

// A file that cannot be read is only reported: qc.db has nothing to upgrade.
bool UpdateQc::update()
{
    openForReading();
    return true;
}
