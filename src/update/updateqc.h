#ifndef UPDATEQC_H
#define UPDATEQC_H

#include "updatebase.h"

// The quality-control database has had no schema change: opening it is all there is. It takes
// no lock, since nothing is written.
class UpdateQc : public UpdateBase
{
    Q_OBJECT

public:
    UpdateQc(DatabaseTurn &turn, QObject *parent);
    bool update() override;
};

#endif
