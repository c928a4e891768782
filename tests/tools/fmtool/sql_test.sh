#!/usr/bin/env bash
# fmtool sql: one output block per command, errors with their native codes, --keep-going and
# the exit codes.
set -u
source "$(dirname "$0")/common.sh"

# expect NAME EXPECTED_STATUS EXPECTED_STDOUT COMMAND...
expect() {
  local name=$1 status=$2 want=$3
  shift 3
  local got rc
  got=$("$@" 2>"$tmp/err")
  rc=$?
  [ "$rc" = "$status" ] || fail "$name: exit $rc, expected $status ($(cat "$tmp/err"))"
  [ "$got" = "$want" ] || fail "$name: output
$got
expected
$want"
}

cat > "$tmp/script.sql" <<'SQL'
create table t (a integer, b varchar(10));;
insert into t values (1, 'x');
insert into t values (2, 'y'); insert into t (a) values (3);
update t set a = a + 1 where a < 3;
delete from t wher a = 1;
delete from t where a = 3;
SQL

expect "stops at the first error" 1 "ok: 0
ok: 1
ok: 1
ok: 1
ok: 2
error 30246: Unexpected token 'wher' found at line 2, column 15 - Native error: 30246" \
  "$tool" sql "$tmp/script.sql"

expect "keep going" 1 "ok: 0
ok: 1
ok: 1
ok: 1
ok: 2
error 30246: Unexpected token 'wher' found at line 2, column 15 - Native error: 30246
ok: 2" \
  "$tool" sql --keep-going "$tmp/script.sql"

expect "standard input" 0 "ok: 0
ok: 1
ok: 0" \
  "$tool" sql - <<'SQL'
create table memory u (a integer); insert into u values (5);
drop table u
SQL

expect "empty script" 0 "" "$tool" sql /dev/null

expect "lexer error then the next command" 1 "ok: 0
error 30059: Missing symbol ')' at line 1, column 24 - Native error: 30059
ok: 1" \
  "$tool" sql --keep-going - <<'SQL'
create table v (a varchar(5)); insert into v values ((1); insert into v values ('ok')
SQL

expect "refused password" 1 "ok: 0
error 30377: PASSWORD clauses are not supported (line 1, column 16) - Native error: 30377
ok: 1" \
  "$tool" sql --keep-going - <<'SQL'
create table w (a integer); insert into w password 'secret' values (1); insert into w values (2)
SQL
grep -q secret "$tmp/err" && fail "password echoed on standard error"

expect "engine error through the table" 1 "ok: 0
error 30030: Constraint '\$C_Check\$o\$m' violated. Value in field 'm' cannot be greater then '10' - Native error: 30030" \
  "$tool" sql - <<'SQL'
create table o (m integer maxvalue 10); insert into o values (11)
SQL

expect "queries" 0 "ok: 0
ok: 0
ok: 1
ok: 1
ok: 1
ok: 1
ok: 1
ok: 1
columns: a|b
1|x
2|a\\|b
3|NULL
3|it's
rows: 4
columns: b
x
rows: 1
columns: a|b|d
2|a\\|b|200
3|NULL|300
3|it's|300
rows: 3
columns: a|n
1|1
2|1
3|2
rows: 3
columns: a
1
2
3
rows: 3
columns: b
x
rows: 1
columns: a|b
3|NULL
3|it's
2|a\\|b
1|x
rows: 4
columns: b
a\\\\z
rows: 1
columns: a
rows: 0" \
  "$tool" sql - <<'SQL'
create table q (a integer, b varchar(10)); create table r (a integer, d integer);
insert into q values (1, 'x'); insert into q values (2, 'a|b'); insert into q values (3, null);
insert into q values (3, 'it''s');
insert into r values (2, 200); insert into r values (3, 300);
select a, b from q;
select b from q where a = 1;
select q.a, b, d from q join r on q.a = r.a order by d, b;
select a, count(*) as n from q group by a;
select a from q union select a from r union select d from r where a = 9;
select top 1 b from q where b is not null order by b desc;
select a, b from q order by a desc, b;
select 'a\z' as b from r where a = 2;
select a from q where a > 99
SQL

expect "query errors and INTO" 1 "error 10303: Cannot open table nosuch, InMemory = 1 - Native error: 10303
ok: 0
ok: 1
columns: x
1
rows: 1
error 11395: Invalid column number in ORDER BY clause = 2 - Native error: 11395
columns: x
1
rows: 1
columns: x
1
rows: 1" \
  "$tool" sql --keep-going - <<'SQL'
select a from nosuch;
create table memory z (x integer); insert into z values (1); select x from z;
select x from z order by 2;
select x into memory zz from z; select * from zz
SQL

# SELECT ... INTO stores what the statement shows: its columns under its names, in its order, and
# its rows in order, in the database written before the target's name (a database of an in-memory
# query's target is memory, as a source table's is).
expect "SELECT INTO stores what it shows" 0 "ok: 0
ok: 1
ok: 1
columns: a
101
102
rows: 2
columns: a
101
102
rows: 2
columns: s|b
y|20
x|10
rows: 2
columns: s|b
y|20
x|10
rows: 2
columns: s
x
rows: 1
columns: s
x
rows: 1
columns: a
1
2
rows: 2
columns: a
1
2
rows: 2
columns: a
2
rows: 1
columns: a
2
rows: 1" \
  "$tool" sql - <<'SQL'
create table t (a integer, b integer, s varchar(10));
insert into t values (1, 10, 'x'); insert into t values (2, 20, 'y');
select a + 100 as a into t2 from t; select * from t2;
select s, b into t3 from t order by b desc; select * from t3;
select top 1 s into t4 from t order by b; select * from t4;
select a into temp.x3 from t; select * from temp.x3;
select a into memory.x6 from t where a > 1; select * from memory.x6
SQL

expect "sub-queries, sorted unions and qualified stars" 1 "ok: 0
ok: 0
ok: 1
ok: 1
ok: 1
ok: 1
columns: a
3
2
1
rows: 3
columns: a|d
3|300
rows: 1
columns: a
3
rows: 1
error 10849: Subquery returns multiple rows - Native error: 10849
error 30389: Subquery returns 2 columns, but one is expected - Native error: 30389" \
  "$tool" sql --keep-going - <<'SQL'
create table q (a integer, b varchar(10)); create table r (a integer, d integer);
insert into q values (1, 'x'); insert into q values (3, 'it''s'); insert into r values (3, 300); insert into r values (2, 200);
select a from q union select a from r order by a desc;
select r.* from q, r where q.a = r.a;
select a from q where b in (select b from q where b = 'it''s');
select a from q where a = (select a from r);
select a from q where a = (select a, d from r where a = 3)
SQL

expect "stored values, INTO, times, TOP and failing statements" 1 "ok: 0
ok: 1
ok: 1
ok: 1
columns: id|v
1|x'414243'
2|x'4100'
3|x'00'
rows: 3
ok: 0
ok: 1
columns: n|m
11|11
rows: 1
columns: a
1
rows: 1
columns: t
12:30:00.000
rows: 1
error 30158: Integer expected, but '99999999999' found at line 2, column 12 - Native error: 30158
ok: 0
ok: 1
error 30319: Primary Key constraint 'pk' violated. Duplicate found. - Native error: 30319
ok: 0
ok: 1
ok: 1
error 30051: Cannot cast from 'SIGNEDINT64' to 'SIGNEDINT16' - Native error: 30051
columns: n
1
2
rows: 2" \
  "$tool" sql --keep-going - <<'SQL'
create table b (id integer, v blob); insert into b values (1, TOBLOB('414243', HEX)); insert into b values (2, TOBLOB('4100', HEX)); insert into b values (3, TOBLOB('00', HEX));
select id, v from b;
create table t (a integer, s varchar(20)); insert into t values (1, 'hello world');
select length(s) as n, max(length(s)) as m from t group by a;
select a into t2 from t; select todate('12:30', 'HH24:NN') as t from t2;
select top 99999999999 a from t;
create table k (id integer, primary key pk (id)); insert into k values (1); insert into k values (1);
create table u (n smallint); insert into u values (1); insert into u values (2); update u set n = n * 20000;
select n from u
SQL

# A query with a parameter the tool binds (none: it stays NULL) is still printed as a query.
expect "query with a parameter" 0 "ok: 0
ok: 1
columns: a
rows: 0" "$tool" sql - <<'SQL'
create table p (a integer); insert into p values (1);
select a from p where a = :v
SQL

# A floating-point overflow is the engine's error with its code.
expect "floating-point overflow" 1 "ok: 0
ok: 1
error 30386: Floating point overflow - Native error: 30386" "$tool" sql - <<'SQL'
create table f (x float); insert into f values (1e308);
select x * 10 from f
SQL

# Every statement all or none: a failed SELECT ... INTO leaves its target, a DELETE a foreign key
# refuses deletes no row, a self-referencing cascade deletes each row once without an error, a
# memo compares by its value, and TOP gives equal keys in the table's order through a descending
# index. (Foreign keys are named at random: the name is masked.)
expect "all or none" 1 "ok: 0
ok: 1
ok: 1
ok: 0
ok: 1
error 30128: Division error: Division by zero - Native error: 30128
columns: keep
precious
rows: 1
ok: 0
ok: 0
ok: 1
ok: 1
ok: 1
error 11455: Cannot delete record(s) in table 'fpar' - constraint foreign key 'FOREIGN_KEY_N' in table 'fch' violated - Native error: 11455
columns: id
1
2
rows: 2
ok: 0
ok: 1
ok: 1
ok: 1
ok: 1
columns: n
0
rows: 1
ok: 0
ok: 1
ok: 1
ok: 1
columns: id
3
rows: 1
ok: 0
ok: 1
ok: 1
ok: 1
ok: 0
columns: name
dan
bob
rows: 2" bash -c 'set -o pipefail; "$0" sql --keep-going - | sed -E "s/FOREIGN_KEY_[0-9]+/FOREIGN_KEY_N/"' "$tool" <<'SQL'
create table t (a integer); insert into t values (1); insert into t values (5);
create table z (keep varchar(10)); insert into z values ('precious');
select a, 10 / (a - 5) as d into z from t;
select * from z;
create table fpar (id integer primary key);
create table fch (k integer, p integer, foreign key (p) references fpar);
insert into fpar values (1); insert into fpar values (2); insert into fch values (1, 2);
delete from fpar;
select id from fpar;
create table tree (id integer primary key, par integer, foreign key (par) references tree on delete cascade);
insert into tree values (1, null); insert into tree values (2, 1); insert into tree values (3, 2);
delete from tree;
select count(*) as n from tree;
create table mb (id integer, m memo); insert into mb values (1, 'mm'); insert into mb values (2, null);
update mb set id = 3 where m = 'mm';
select id from mb where m is not null;
create table e (name varchar(10), sal integer); insert into e values ('dan', 300);
insert into e values ('bob', 200); insert into e values ('cat', 200); create index esd on e (sal desc);
select top 2 name from e order by sal desc
SQL

expect "unknown option" 2 "" "$tool" sql --frob
expect "two scripts" 2 "" "$tool" sql a b
expect "unreadable script" 2 "" "$tool" sql "$tmp/missing.sql"

finish "all fmtool sql checks passed"
