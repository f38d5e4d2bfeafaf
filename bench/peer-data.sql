-- The upgrade of a version-0 data.db as the sqlite3 shell runs it: the tool's statements in the
-- order of its step list, each lookup index created before the rows are copied, in one
-- transaction.
begin immediate;
pragma legacy_alter_table=on;
pragma quick_check;
alter table patient add sampleType text;
alter table patient add hospitalNo text;
-- LOOKUP department
-- LOOKUP sex
-- LOOKUP treatmentRoom
-- LOOKUP diagnosis
-- LOOKUP doctor
-- LOOKUP operator
create table detail(
	id integer primary key,
	patientId integer references patient,
	item text,										-- 测量项目, 如PT
	info text,										-- 测试详细信息, 如测试通道等
	unique(patientId, item) on conflict replace);
create table version(version integer);
drop trigger on_delete_patient;
create trigger on_delete_patient after delete on patient
begin
	delete from exam where old.sampleNo = exam.sampleNo and old.date = exam.date;
	delete from result where old.id = result.patientId;
	delete from patientExtra where old.id = patientExtra.patientId;
	delete from curve where old.id = curve.patientId;
	delete from detail where old.id = detail.patientId;
end;
delete from version;
insert into version values(2);
commit;
