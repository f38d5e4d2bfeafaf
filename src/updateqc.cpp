/*
 * Opens qc.db but runs no upgrade steps: update() succeeds at once.
 */
#include "updateqc.h"

UpdateQc::UpdateQc(QObject *parent) : UpdateBase("qc.db", parent) { }

bool UpdateQc::update()
{
    return true;
}
