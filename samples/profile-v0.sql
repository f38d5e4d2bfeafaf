-- profile.db as the workstation software left it before schema version 1: users, settings,
-- the reagent catalogue, the assay tables and two calibration curves with their points,
-- variables and reagents. It has no version table.
create table profile(name text primary key, value);
create table user(id integer primary key, name text unique, password text, level integer);
create table reagent(id integer primary key, type integer, name text unique, initVolume integer, alarmLimit integer, vialType integer, lot text);
create table assayItem(id integer primary key, name text unique, unit text, precision integer);
create table assayCalibration(id integer primary key, name text unique, funX text, funY text);
create table curve(id integer primary key, name text, assay text, created text);
create unique index curve_index on curve(name);
create table curvePoint(id integer primary key, curveId integer references curve, concentration real, seconds real);
create table curveVariable(id integer primary key, curveId integer references curve, name text, value);
create table curveReagent(id integer primary key, curveId integer references curve, reagentId integer references reagent, lot text);
create trigger deleteCurve after delete on curve
begin
	delete from curvePoint where curvePoint.curveId = old.id;
	delete from curveVariable where curveVariable.curveId = old.id;
	delete from curveReagent where curveReagent.curveId = old.id;
end;

insert into user values(1, 'admin', '5f4dcc3b5aa765d61d8327deb882cf99', 9);
insert into user values(2, 'Service', 'e99a18c428cb38d5f260853678922e03', 5);
insert into user values(7, 'lab1', null, 1);

insert into profile values('FIB/report/dilution', '1/20');
insert into profile values('dilution', 'G1;1/5;1/10');
insert into profile values('DD/max_clot_time', 300);
insert into profile values('DD/disable', 1);
insert into profile values('FDP/disable', 1);
insert into profile values('schedule/test/PT', 40);
insert into profile values('report/hospital', 'City Hospital');
insert into profile values('printer/copies', 2);

insert into reagent(type, name, initVolume, alarmLimit, vialType, lot) values(0, 'PT reagent', 4000, 300, 3, 'P2611');
insert into reagent(type, name, initVolume, alarmLimit, vialType, lot) values(0, 'APTT reagent', 4000, 300, 3, 'A2610');
insert into reagent(type, name, initVolume, alarmLimit, vialType, lot) values(1, 'CaCl2', 4000, 300, 3, 'C2609');
insert into reagent(type, name, initVolume, alarmLimit, vialType, lot) values(2, 'Buffer', 6000, 200, 6, null);
insert into reagent(type, name, initVolume, alarmLimit, vialType, lot) values(0, 'Latex', 1800, 150, 3, 'L2512');
insert into reagent(type, name, initVolume, alarmLimit, vialType, lot) values(2, 'Saline', 6000, 200, 6, null);

insert into assayItem values(1, 'PT', 's', 1);
insert into assayItem values(2, 'INR', '', 2);
insert into assayItem values(3, 'OD', '', 3);
insert into assayCalibration values(1, 'FIB', 'Log', 'Log');
insert into assayCalibration values(2, 'DD', 'Lin', 'Lin');

insert into curve values(1, 'FIB 2611', 'FIB', '2026-11-03 09:12:00');
insert into curve values(2, 'DD 2610', 'DD', '2026-10-21 14:40:00');
insert into curvePoint(curveId, concentration, seconds) values(1, 4.0, 6.1), (1, 2.0, 10.4), (1, 1.0, 17.9), (1, 0.5, 31.2);
insert into curvePoint(curveId, concentration, seconds) values(2, 0.25, 0.012), (2, 1.0, 0.044), (2, 4.0, 0.171);
insert into curveVariable(curveId, name, value) values(1, 'a', -1.02), (1, 'b', 2.37), (1, 'r', 0.9991);
insert into curveVariable(curveId, name, value) values(2, 'a', 0.0411), (2, 'b', 0.0013);
insert into curveReagent(curveId, reagentId, lot) values(1, 1, 'F2611'), (2, 5, 'L2512');
