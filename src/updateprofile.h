/*
 * Upgrades one database in two stages; runStage2() and refreshDefaults() return nothing, so a
 * failure there has no return value.
 */
#ifndef UPDATEPROFILE_H
#define UPDATEPROFILE_H

#include "updatebase.h"

class UpdateProfile : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateProfile(QObject *parent);
    bool update() override;

private:
    bool runStage1();
    void runStage2();
    void refreshDefaults();
    QString dilutionSeries() const;
};

#endif
