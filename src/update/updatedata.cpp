#include "updatedata.h"

static const char Source[] = "updatedata";

namespace {
struct LookupTable
{
    int line;
    const char *name;
};
}

// In the order stage 1 rebuilds them. One table a line: the failure lines of a rebuild's
// statements name the line of its table.
// clang-format off
static const LookupTable lookupTables[] = {
    {__LINE__, "department"},
    {__LINE__, "sex"},
    {__LINE__, "treatmentRoom"},
    {__LINE__, "diagnosis"},
    {__LINE__, "doctor"},
    {__LINE__, "operator"},
};
// clang-format on

static const char createLookupTable[] = "create table %1(\n"
                                        "\tid integer primary key,\n"
                                        "\tabbr text COLLATE NOCASE,\n"
                                        "\tname text)";
static const char createLookupIndex[] = "create index if not exists %1_index on %1 (abbr)";

UpdateData::UpdateData(DatabaseTurn &turn, QObject *parent) : UpdateBase(turn, parent) { }

// The tables whose rows the steps write: patient only gains columns, which writes no row.
QStringList UpdateData::writtenTables()
{
    QStringList tables;
    for (const LookupTable &table : lookupTables)
        tables << table.name;
    return tables;
}

bool UpdateData::update()
{
    return runInTransaction(writtenTables(), [this] {
        if (version() < 1 && !runStage1())
            return false;
        if (version() < 2)
            runStage2();
        return rewriteVersion(Source, __LINE__);
    });
}

bool UpdateData::runStage1()
{
    // Both fail on a patient table that already has the column; that is harmless.
    exec("alter table patient add sampleType text", Source, __LINE__);
    exec("alter table patient add hospitalNo text", Source, __LINE__);
    for (const LookupTable &table : lookupTables) {
        const QString name = table.name;
        if (!rebuildTable(name, QString(createLookupTable).arg(name),
                          QString(createLookupIndex).arg(name), Source, table.line))
            return false;
    }
    exec("create table detail(\n"
         "\tid integer primary key,\n"
         "\tpatientId integer references patient,\n"
         "\titem text,\t\t\t\t\t\t\t\t\t\t-- 测量项目, 如PT\n"
         "\tinfo text,\t\t\t\t\t\t\t\t\t\t-- 测试详细信息, 如测试通道等\n"
         "\tunique(patientId, item) on conflict replace)",
         Source, __LINE__);
    // Fails where an empty version table, or one holding 0, is already there.
    exec("create table version(version integer)", Source, __LINE__);
    return true;
}

void UpdateData::runStage2()
{
    // Fails on a database that never had the trigger.
    exec("drop trigger on_delete_patient", Source, __LINE__);
    exec("create trigger on_delete_patient after delete on patient\n"
         "begin\n"
         "\tdelete from exam where old.sampleNo = exam.sampleNo and old.date = exam.date;\n"
         "\tdelete from result where old.id = result.patientId;\n"
         "\tdelete from patientExtra where old.id = patientExtra.patientId;\n"
         "\tdelete from curve where old.id = curve.patientId;\n"
         "\tdelete from detail where old.id = detail.patientId;\n"
         "end",
         Source, __LINE__);
}
