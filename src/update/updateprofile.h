#ifndef UPDATEPROFILE_H
#define UPDATEPROFILE_H

#include "updatebase.h"

#include <QTranslator>

class UpdateProfile : public UpdateBase
{
    Q_OBJECT

public:
    // The five labels the refresh writes, as the installed translators give them.
    struct Labels
    {
        QString gradients[4];
        QString sampleType;
    };
    // Resolved before any database is opened: a translation that breaks Qt's lookup then does
    // so before a file is touched.
    static Labels translatedLabels();
    // Looks every label up in one translator, as translatedLabels() does in all of them.
    static void lookUpLabels(const QTranslator &translator);

    UpdateProfile(const Labels &labels, DatabaseTurn &turn, QObject *parent);
    bool update() override;

private:
    bool runStage1();
    void runStage2();
    void refreshDefaults();
    QString dilutionSeries() const;

    Labels m_labels;
};

#endif
