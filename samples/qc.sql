-- qc.db: quality-control materials and results; the upgrade opens it and changes nothing.
create table version(version integer);
insert into version values(1);
create table material(id integer primary key, name text, lot text, level integer, expiry text);
create table qcResult(id integer primary key, materialId integer references material, item text, value real, date text);
insert into material values(1, 'Control N', 'N2611', 1, '2027-05-31'), (2, 'Control P', 'P2611', 2, '2027-05-31');
insert into qcResult(materialId, item, value, date) values(1, 'PT', 12.1, '2026-12-14'), (2, 'PT', 24.8, '2026-12-14'), (1, 'FIB', 2.9, '2026-12-15');
