#ifndef UPDATEDATA_H
#define UPDATEDATA_H

#include "updatebase.h"

class UpdateData : public UpdateBase
{
    Q_OBJECT

public:
    UpdateData(DatabaseTurn &turn, QObject *parent);
    bool update() override;
    // The tables whose rows the steps write, which the damage check compares with their indexes.
    static QStringList writtenTables();

private:
    bool runStage1();
    void runStage2();
};

#endif
