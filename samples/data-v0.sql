-- data.db as the workstation software left it before schema version 1: patients with their
-- exams, results and curves, and the six lookup tables. It has no version table.
create table patient(id integer primary key, sampleNo integer, date text, name text, sex integer, age integer, department integer, doctor integer, diagnosis integer, treatmentRoom integer, operator integer, bedNo text);
create table department(id integer primary key, abbr text, name text);
create table sex(id integer primary key, abbr text, name text);
create table treatmentRoom(id integer primary key, abbr text, name text);
create table diagnosis(id integer primary key, abbr text, name text);
create table doctor(id integer primary key, abbr text, name text);
create table operator(id integer primary key, abbr text, name text);
create table exam(id integer primary key, sampleNo integer, date text, item text, status integer);
create table result(id integer primary key, patientId integer, item text, value real, unit text, seconds real);
create table patientExtra(id integer primary key, patientId integer, name text, value text);
create table curve(id integer primary key, patientId integer, item text, data blob);
create trigger on_delete_patient after delete on patient
begin
	delete from exam where old.sampleNo = exam.sampleNo and old.date = exam.date;
	delete from result where old.id = result.patientId;
	delete from patientExtra where old.id = patientExtra.patientId;
	delete from curve where old.id = curve.patientId;
end;

insert into department values(1, 'ER', 'Emergency');
insert into department values(2, 'CARD', 'Cardiology');
insert into department values(3, 'icu', 'Intensive care');
insert into department values(4, 'OB', 'Obstetrics');
insert into sex values(1, 'M', 'Male');
insert into sex values(2, 'F', 'Female');
insert into sex values(3, 'U', null);
insert into treatmentRoom values(1, 'R101', 'Room 101');
insert into treatmentRoom values(2, 'R102', 'Room 102');
insert into diagnosis values(1, 'DVT', 'Deep vein thrombosis');
insert into diagnosis values(2, 'AF', 'Atrial fibrillation');
insert into diagnosis values(3, 'pe', 'Pulmonary embolism');
insert into doctor values(1, 'LW', 'Dr. Li Wei');
insert into doctor values(2, 'ZM', 'Dr. Zhang Min');
insert into operator values(1, 'op1', 'Operator one');
insert into operator values(5, 'OP2', 'Operator two');
insert into patient(id, sampleNo, date, name, sex, age, department, doctor, diagnosis, treatmentRoom, operator, bedNo) values(1, 1, '2026-12-14', 'Wang Fang', 2, 54, 1, 1, 1, 1, 1, '12');
insert into patient(id, sampleNo, date, name, sex, age, department, doctor, diagnosis, treatmentRoom, operator, bedNo) values(2, 2, '2026-12-14', 'Liu Yang', 1, 67, 2, 2, 2, 2, 5, null);
insert into patient(id, sampleNo, date, name, sex, age, department, doctor, diagnosis, treatmentRoom, operator, bedNo) values(3, 1, '2026-12-15', 'Chen Jing', 2, 31, 4, 1, null, null, 1, '3');
insert into exam(sampleNo, date, item, status) values(1, '2026-12-14', 'PT', 2), (1, '2026-12-14', 'APTT', 2), (2, '2026-12-14', 'FIB', 2), (1, '2026-12-15', 'DD', 1);
insert into result(patientId, item, value, unit, seconds) values(1, 'PT', 12.4, 's', 12.4), (1, 'INR', 1.08, '', null), (1, 'APTT', 31.9, 's', 31.9), (2, 'FIB', 3.12, 'g/L', 9.8), (3, 'DD', 0.42, 'mg/L', null);
insert into patientExtra(patientId, name, value) values(1, 'anticoagulant', 'warfarin'), (2, 'note', 'lipaemic');
insert into curve(patientId, item, data) values(1, 'PT', x'0a0b0c0d'), (2, 'FIB', x'01020304');
