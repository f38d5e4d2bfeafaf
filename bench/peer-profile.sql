-- The upgrade of a version-0 profile.db as the sqlite3 shell runs it: the tool's statements in
-- the order of its step list, in one transaction. The bench adds the settings refresh from the
-- tool's own source where the marker stands.
begin immediate;
pragma legacy_alter_table=on;
pragma quick_check;
alter table user rename to user_bak;
create table user(
	id integer primary key,
	name text unique COLLATE NOCASE,
	password text,
	level integer default 0,
	hide integer default 0 );
insert into "user" ("id", "name", "password", "level") select "id", "name", "password", "level" from "user_bak";
drop table user_bak;
-- curve debug info, since v1
create table curveInfo (
	curveId integer references curve,
	name text not null,
	value,
	unique (curveId, name) on conflict replace
	);
drop trigger if exists deleteCurve;
create trigger deleteCurve after delete on curve 
begin 
	delete from curvePoint    where    curvePoint.curveId = old.id;
	delete from curveVariable where curveVariable.curveId = old.id;
	delete from curveReagent  where  curveReagent.curveId = old.id;
	delete from curveInfo     where     curveInfo.curveId = old.id;
end;
create table version(version integer);
alter table curve add column instrUuid text;
drop index curve_index;
create unique index curve_index on curve(name, instrUuid);
delete from version;
insert into version values(2);
replace into profile values('FIB/report/dilution', '1/10');
replace into profile values('dilution', '梯度1;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,梯度3;1/1;1/2;1/4;1/8,梯度4;1/1;3/4;1/2;1/4');
replace into profile values('patient/sampleType', '样本类型');
-- REFRESH
commit;
