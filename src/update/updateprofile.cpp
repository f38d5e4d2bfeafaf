#include "updateprofile.h"

static const char Source[] = "updateprofile";

namespace {
struct Statement
{
    int line;
    const char *sql;
};
}

// The refresh after its three composed settings, one statement an entry, in the order they run.
// Tabs and runs of blanks are part of each statement's text and show in its failure line.
static const Statement refreshStatements[] = {
    // Reagent catalogue: three names removed, thirteen rows written.
    {__LINE__, "delete from reagent where name = 'Buffer'"},
    {__LINE__, "delete from reagent where name = 'Latex'"},
    {__LINE__, "delete from reagent where name = 'Saline'"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(0, 'Latex',\t     2000, 200, 3)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(0, 'FDP',           2000, 200, 3)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Saline',\t     6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(PT)',    6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(APTT)',  6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(FIB)',   6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(TT)',    6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(DD)',    6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(EX)',    6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(EN)',    6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(2, 'Buffer(FDP)',   6500, 200, 6)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(5, 'DD ct',         1000, 200, 1)"},
    {__LINE__,
     "replace into reagent (type, name, initVolume, alarmLimit, vialType) values(5, 'FDP ct',        1000, 200, 1)"},
    // DD and FDP settings, overwritten.
    {__LINE__, "replace into profile values('DD/mix/times',\t\t\t3)"},
    {__LINE__, "replace into profile values('DD/max_clot_time',\t\t240)"},
    {__LINE__, "replace into profile values('specialValue/DD/P',\t\t0.1)"},
    {__LINE__, "replace into profile values('DD/priority',\t\t\t10)"},
    {__LINE__, "replace into profile values('FDP/max_clot_time',\t\t240)"},
    {__LINE__, "replace into profile values('specialValue/FDP/P',\t\t0.1)"},
    // Per-test disable settings, removed; an absent key is no failure.
    {__LINE__, "delete from profile where name='DD/disable'"},
    {__LINE__, "delete from profile where name='II/disable'"},
    {__LINE__, "delete from profile where name='V/disable'"},
    {__LINE__, "delete from profile where name='VII/disable'"},
    {__LINE__, "delete from profile where name='X/disable'"},
    {__LINE__, "delete from profile where name='VIII/disable'"},
    {__LINE__, "delete from profile where name='IX/disable'"},
    {__LINE__, "delete from profile where name='XI/disable'"},
    {__LINE__, "delete from profile where name='XII/disable'"},
    {__LINE__, "delete from profile where name='FDP/disable'"},
    // Texts that name fields, overwritten and not translated.
    {__LINE__, "replace into profile values('reagent/initVolume',\t'初始量[ul]')"},
    {__LINE__, "replace into profile values('reagent/alarmLimit',\t'报警限[ul]')"},
    {__LINE__, "replace into profile values('reagent/interruptLimit','中断限[ul]')"},
    {__LINE__, "replace into profile values('patient/hospitalNo',\t'住院号')"},
    // Assay corrections.
    {__LINE__, "update assayCalibration set funX='Log' where name='DD'"},
    {__LINE__, "update assayItem set precision=0 where name='OD'"},
    // Scheduling defaults, kept where present: a present key fails with a uniqueness violation
    // and is logged, which is what keeps the engineer's own value.
    {__LINE__, "insert or abort into profile values('schedule/sample',\t\t6)"},
    {__LINE__, "insert or abort into profile values('schedule/reagent',\t\t6)"},
    {__LINE__, "insert or abort into profile values('schedule/mix',\t\t\t2)"},
    {__LINE__, "insert or abort into profile values('schedule/dilution',\t\t12)"},
    {__LINE__, "insert or abort into profile values('schedule/dilution/1/10',\t12)"},
    {__LINE__, "insert or abort into profile values('schedule/dilution/1/20',\t17)"},
    {__LINE__, "insert or abort into profile values('schedule/dilution/1/40',\t22)"},
    {__LINE__, "insert or abort into profile values('schedule/clean',\t\t\t10)"},
    {__LINE__, "insert or abort into profile values('schedule/test/PT',\t\t27)"},
    {__LINE__,
     "insert or abort into profile values('schedule/test/FIB/table', '0.2,25;0.1,35;0.05,45;0.025,65')"},
    {__LINE__, "insert or abort into profile values('schedule/test/APTT',\t\t50)"},
    {__LINE__, "insert or abort into profile values('schedule/test/TT',\t\t35)"},
    {__LINE__, "insert or abort into profile values('schedule/test/II',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/V',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/VII',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/X',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/VIII',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/IX',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/XI',\t\t30)"},
    {__LINE__, "insert or abort into profile values('schedule/test/XII',\t\t30)"},
    // FIB analysis defaults, kept where present.
    {__LINE__, "insert or abort into profile values('analyst/FIB/odPercent', \t\t0.5)"},
    {__LINE__,
     "insert or abort into profile values('analyst/FIB/odThreshold',\t'4,0.01; 6,0.005; 10,0.003; 20,0.0015; 40,0.001')"},
};

// In the context "UpdateProfile": the four dilution series, then the sample type.
static const char *const labelSources[] = {"梯度1", "梯度2", "梯度3", "梯度4", "样本类型"};

UpdateProfile::Labels UpdateProfile::translatedLabels()
{
    Labels labels;
    for (int i = 0; i < 4; ++i)
        labels.gradients[i] = tr(labelSources[i]);
    labels.sampleType = tr(labelSources[4]);
    return labels;
}

void UpdateProfile::lookUpLabels(const QTranslator &translator)
{
    for (const char *source : labelSources)
        translator.translate(staticMetaObject.className(), source);
}

UpdateProfile::UpdateProfile(const Labels &labels, DatabaseTurn &turn, QObject *parent)
    : UpdateBase(turn, parent), m_labels(labels)
{ }

// The tables whose rows the steps and the refresh write.
static const QStringList writtenTables
    = {"user", "curve", "profile", "reagent", "assayCalibration", "assayItem"};

bool UpdateProfile::update()
{
    return runInTransaction(writtenTables, [this] {
        if (version() < 1 && !runStage1())
            return false;
        if (version() < 2)
            runStage2();
        const bool versionWritten = rewriteVersion(Source, __LINE__);
        refreshDefaults();
        return versionWritten;
    });
}

bool UpdateProfile::runStage1()
{
    if (!rebuildTable("user",
                      "create table user(\n"
                      "\tid integer primary key,\n"
                      "\tname text unique COLLATE NOCASE,\n"
                      "\tpassword text,\n"
                      "\tlevel integer default 0,\n"
                      "\thide integer default 0 )",
                      QString(), Source, __LINE__))
        return false;
    exec("-- curve debug info, since v1\n"
         "create table curveInfo (\n"
         "\tcurveId integer references curve,\n"
         "\tname text not null,\n"
         "\tvalue,\n"
         "\tunique (curveId, name) on conflict replace\n"
         "\t)",
         Source, __LINE__);
    exec("drop trigger if exists deleteCurve", Source, __LINE__);
    exec("create trigger deleteCurve after delete on curve \n"
         "begin \n"
         "\tdelete from curvePoint    where    curvePoint.curveId = old.id;\n"
         "\tdelete from curveVariable where curveVariable.curveId = old.id;\n"
         "\tdelete from curveReagent  where  curveReagent.curveId = old.id;\n"
         "\tdelete from curveInfo     where     curveInfo.curveId = old.id;\n"
         "end",
         Source, __LINE__);
    // Fails where an empty version table, or one holding 0, is already there.
    exec("create table version(version integer)", Source, __LINE__);
    return true;
}

void UpdateProfile::runStage2()
{
    // Fails on a curve table that already has the column.
    exec("alter table curve add column instrUuid text", Source, __LINE__);
    // Fails on a database that never had the index.
    exec("drop index curve_index", Source, __LINE__);
    exec("create unique index curve_index on curve(name, instrUuid)", Source, __LINE__);
}

// The labels come from translation files, which are outside input: they are bound as values, so
// nothing in a translation reaches the SQL.
void UpdateProfile::refreshDefaults()
{
    exec("replace into profile values('FIB/report/dilution', '1/10')", Source, __LINE__);
    exec("replace into profile values('dilution', ?)", {dilutionSeries()}, Source, __LINE__);
    exec("replace into profile values('patient/sampleType', ?)", {m_labels.sampleType}, Source,
         __LINE__);
    for (const Statement &statement : refreshStatements)
        exec(statement.sql, Source, statement.line);
}

// One multi-argument arg(), so that a marker such as "%2" inside a label stays as it is.
QString UpdateProfile::dilutionSeries() const
{
    return QString(
               "%1;1/5;1/10;1/20;1/30,%2;1/5;1/10;1/20;1/30;1/40,%3;1/1;1/2;1/4;1/8,%4;1/1;3/4;1/2;1/4")
        .arg(m_labels.gradients[0], m_labels.gradients[1], m_labels.gradients[2],
             m_labels.gradients[3]);
}
