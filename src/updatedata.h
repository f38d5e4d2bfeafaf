/*
 * Upgrades one database in two stages, of which only the first returns a result.
 */
#ifndef UPDATEDATA_H
#define UPDATEDATA_H

#include "updatebase.h"

class UpdateData : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateData(QObject *parent);
    bool update() override;

private:
    bool runStage1();
    void runStage2();
};

#endif
