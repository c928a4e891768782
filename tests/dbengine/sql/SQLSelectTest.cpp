// SELECT and set operations run through the query component: the operator tree is built from
// the parsed statement, and the rows are compared with SQLite on the same data.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLSelect : public ACRSQLiteSideTest {
public:
  // Runs a data script in both engines.
  void Both(const std::string &SQL) {
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, nullptr)) << SQL;
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.ExecSQL();
  }
};

void Fill(SQLSelect &T) {
  T.Both("create table s (a integer, b integer, c varchar(10))");
  T.Both("create table u (a integer, d integer)");
  const char *Rows[] = {"insert into s values (1, 10, 'x')",    "insert into s values (2, 20, 'y')",
                        "insert into s values (2, 30, 'z')",    "insert into s values (null, 40, 'w')",
                        "insert into s values (5, null, null)", "insert into s values (3, 10, 'x')",
                        "insert into u values (1, 100)",        "insert into u values (2, 200)",
                        "insert into u values (2, 201)",        "insert into u values (null, 300)",
                        "insert into u values (7, 700)"};
  for (const char *R : Rows) T.Both(R);
}

// Queries whose row order is not fixed are compared as sorted lists; ORDER BY ones in order.
TEST_F(SQLSelect, RowsAgreeWithSQLite) {
  Fill(*this);
  struct Case {
    const char *SQL;
    bool Ordered;
  };
  const Case Cases[] = {
      {"select * from s", false},
      {"select a, c from s where b = 10", false},
      {"select a from s where b > 15 and c <> 'z'", false},
      {"select a + b as t from s", false},
      {"select s.a, d from s, u where s.a = u.a", false},
      {"select s.a, d from s join u on s.a = u.a", false},
      {"select s.a, u.d from s inner join u on s.a = u.a and u.d > 150", false},
      {"select s.a, u.d from s left join u on s.a = u.a", false},
      {"select s.a, s.b, u.d from s left join u on s.a = u.a and u.d > 150", false},
      {"select s.a, u.d from s left join u on s.a = u.a where u.d is null", false},
      {"select s.a, u.a from s, u where s.a < u.a", false},
      {"select s.a, u.d from s join u on s.b * 10 < u.d where s.a = u.a", false},
      {"select a, count(*) as n from s group by a", false},
      {"select c, sum(b) as sb, min(a) as ma from s group by c", false},
      {"select count(*) as n, max(b) as mb from s", false},
      {"select a, count(*) as n from s group by a having count(*) > 1", false},
      {"select distinct b from s", false},
      {"select a from s union select a from u", false},
      {"select a from s union all select a from u", false},
      {"select a from s intersect select a from u", false},
      {"select a from s except select a from u", false},
      {"select a, b from s order by b, a", true},
      {"select a, b from s where a is not null order by a desc, b", true},
      {"select c from s where c is not null order by c", true},
      {"select a, b from s where b is not null order by 2 desc, 1", true},
      {"select b as v from s where b is not null order by v", true},
      {"select s.* from s", false},
      {"select u.*, s.c from s, u where s.a = u.a", false},
      {"select x.d, s.* from s join u as x on s.a = x.a", false},
      {"select s.* from s where b > 15 order by b", true},
      // A star after a column it holds, over a join: the table's columns once each.
      {"select s.a, s.a, s.* from s join u on s.a = u.a", false},
      {"select s.*, s.c, s.* from s join u on s.a = u.a", false},
      {"select u.d, s.b, u.*, s.b from s, u where s.a = u.a", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.SQL);
    if (C.Ordered) EXPECT_EQ(Ours(C.SQL), Theirs(C.SQL));
    else EXPECT_EQ(Sorted(Ours(C.SQL)), Sorted(Theirs(C.SQL)));
  }
}

// Result column names with the suffix a repeated name takes here ("a_1") taken off, as SQLite
// shows a repeated name as it is.
std::string WithoutUniqueSuffixes(const std::string &Names) {
  std::vector<std::string> Seen;
  std::string Out;
  size_t From = 0;
  for (bool More = true; More;) {
    const size_t Bar = Names.find('|', From);
    More = Bar != std::string::npos;
    std::string N = Names.substr(From, More ? Bar - From : std::string::npos);
    From = Bar + 1;
    const size_t U = N.rfind('_');
    if (U != std::string::npos && U + 1 < N.size() && N.find_first_not_of("0123456789", U + 1) == std::string::npos &&
        std::find(Seen.begin(), Seen.end(), N.substr(0, U)) != Seen.end())
      N = N.substr(0, U);
    Seen.push_back(N);
    Out += (Out.empty() ? "" : "|") + N;
  }
  return Out;
}

// A star over one table gives the table's fields once each, in the table's order, wherever it
// stands in the select list: not the copies the list made of columns it names before it, nor its
// expressions (`select t.a, t.a, t.* from t` showed six columns, `select t.a + 1, t.* from t`
// the sum twice). Column names and rows against SQLite, for written lists and for random lists
// of stars, columns, aliases and expressions over one table (a fixed seed).
TEST_F(SQLSelect, StarsOverOneTableGiveItsFieldsOnce) {
  Both("create table t (id integer, a integer, s varchar(10))");
  for (const char *R : {"(1, 10, 'x')", "(2, null, 'y')", "(3, 30, null)"})
    Both(std::string("insert into t values ") + R);
  auto Check = [&](const std::string &SQL) {
    SCOPED_TRACE(SQL);
    std::string OurNames, TheirNames;
    const std::vector<std::string> Rows = Ours(SQL, &OurNames);
    EXPECT_EQ(Sorted(Rows), Sorted(Theirs(SQL, &TheirNames)));
    EXPECT_EQ(WithoutUniqueSuffixes(OurNames), TheirNames);
  };
  for (const char *SQL :
       {"select t.a, t.a, t.* from t", "select t.a + 1 as e, t.* from t", "select x.*, x.s, x.*, x.*, x.* from t x",
        "select t.*, t.id from t", "select t.s as q, t.* from t", "select a + id as e, t.*, a * 2 as f, t.* from t",
        "select t.* from t where a > 5", "select x.id, x.* from t as x where x.s is not null"})
    Check(SQL);
  std::mt19937 Random(20261215);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
  const char *Fields[] = {"id", "a", "s"};
  for (int List = 0; List < 300; ++List) {
    const bool Aliased = Pick(2) == 1;
    const std::string Q = Aliased ? "x" : "t";
    std::string Items;
    for (int I = 0, N = 1 + Pick(6); I < N; ++I) {
      std::string Item;
      switch (Pick(5)) {
      case 0:
      case 1: Item = Q + ".*"; break;
      case 2: Item = (Pick(2) ? Q + "." : std::string()) + Fields[Pick(3)]; break;
      case 3: Item = Q + "." + Fields[Pick(3)] + " as q" + std::to_string(I); break;
      default: Item = Q + "." + Fields[Pick(2)] + " + " + std::to_string(Pick(9)) + " as e" + std::to_string(I); break;
      }
      Items += (Items.empty() ? "" : ", ") + Item;
    }
    Check("select " + Items + " from t" + (Aliased ? " x" : ""));
  }
}

// Aggregates over a product of tables, and grouping by a column of a table named twice.
TEST_F(SQLSelect, ProductsAndSelfJoinsGroupAsSQLite) {
  Fill(*this);
  const char *Cases[] = {
      "select count(*) from s, u",
      "select count(*) from s cross join u",
      "select count(*), max(u.d) from s, u",
      "select count(*) from s, u where s.a = u.a",
      "select s.a from s, s as x group by s.a",
      "select x.b from s, s as x group by x.b",
      "select s.a, count(*) from s, s as x group by s.a",
  };
  for (const char *SQL : Cases) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
  }
}

// Names in a select list: an alias that is also a column's name neither stands for that column
// in the other items nor takes its place for DISTINCT; a table name used as qualifier where the
// same table also appears under an alias means the unaliased one; constant items of an
// aggregate over no rows keep their values.
TEST_F(SQLSelect, NamesResolveAsSQLite) {
  Fill(*this);
  const char *Cases[] = {
      "select a as b, b as a from s",
      "select a as b, + b from s",
      "select distinct b, a as b from s",
      "select distinct a / 2 as a from s",
      "select distinct 9 as a from s group by a",
      "select distinct - a as b from s group by a, b",
      "select a as d, count(*) from s group by a having count(*) > 0",
      "select s.a, x.a from s as x, s",
      "select s.a from s as x cross join s where x.a = 1",
      "select s.b from s as x cross join s group by s.b",
      "select s.a, count(*) from s as x, s group by s.a",
      "select - 39, count(*) from s where a > 100",
      "select 5 * 2 as k, max(a), sum(b) from s where a > 100",
      "select 7, count(*) from s, u where s.a > 100",
      "select + + 62 as c, cast(null as integer) * - count(*) from s as x where 62 in (a - - 10, b, (- 41))",
  };
  for (const char *SQL : Cases) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
  }
  // The alias still names the column in ORDER BY and shows as the column's name.
  std::string Names;
  EXPECT_EQ(Ours("select a as b, b as a from s order by b desc, a", &Names),
            Theirs("select a as b, b as a from s order by b desc, a"));
  EXPECT_EQ(Names, "b|a");
  // The dialect's own rule: in WHERE an alias of a plain column comes before the column of that
  // name (SQLite takes the column): b is s.a here.
  EXPECT_EQ(Ours("select a as b from s where b = 2"), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(Theirs("select a as b from s where b = 20"), (std::vector<std::string>{"2"}));
}

// The ORDER BY after a set operation orders the combined rows, not the last operand.
TEST_F(SQLSelect, OrderByAfterSetOperationOrdersAllRows) {
  Fill(*this);
  for (const char *SQL :
       {"select a from s where a is not null union select a from u where a is not null order by a desc",
        "select a from s where a is not null union all select a from u where a is not null order by 1",
        "select b as v from s where b is not null union select d from u order by v desc",
        "select a, b from s where b is not null union all select a, d from u where a is not null order by 2 desc, 1",
        "select a from s where a is not null except select a from u where a is not null order by a desc",
        "select a from u where a is not null union select a from s where a > 1 union all "
        "select b from s where b is not null order by a desc"}) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Ours(SQL), Theirs(SQL));
  }
  EXPECT_EQ(ErrorCode("select a from s union select a from u order by 3"), 11395);
}

// UNION ALL keeps every row without comparing them: memo, BLOB and wide memo columns are carried
// through with their values, beside other columns, NULLs and long texts, in nested UNION ALLs and
// under an ORDER BY of another column. A wide memo's field gives its stored form, so those rows
// are compared with the operands' own rows; the others with SQLite's.
TEST_F(SQLSelect, UnionAllCarriesMemoAndBLOBColumns) {
  const std::string Long(3000, 'L');
  Both("create table mt (id integer, m memo, b blob, w widememo, c varchar(10))");
  Both("create table mu (id integer, m memo, b blob, w widememo, c varchar(10))");
  for (const std::string &R : std::vector<std::string>{
           "insert into mt values (1, 'x', 'aa', 'wx', 'p')", "insert into mt values (2, null, null, null, null)",
           "insert into mt values (3, '" + Long + "', 'bb', 'w" + Long + "', 'q')",
           "insert into mt values (4, 'x', 'aa', 'wx', 'p')", "insert into mu values (10, 'y', 'cc', 'wy', null)",
           "insert into mu values (11, null, 'dd', null, 'r')", "insert into mu values (12, 'x', null, 'wx', 'p')"})
    Both(R);
  const struct {
    const char *SQL;
    bool Ordered; // compared in order, else as sorted lists
  } Cases[] = {
      {"select m from mt union all select m from mt", false},
      {"select b from mt union all select b from mu", false},
      {"select id, m, c, b from mt union all select id, m, c, b from mu", false},
      {"select c, m from mt where id > 1 union all select c, m from mu where m is null", false},
      {"select m from mt union all select m from mu union all select m from mt where id = 1", false},
      {"select id, b, m from mt union all select id, b, m from mu where id > 10 union all "
       "select id, b, m from mu where id = 10",
       false},
      {"select id, m, b from mt union all select id, m, b from mu order by id desc", true},
      {"select b, id from mt union all select b, id from mu order by 2", true},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.SQL);
    if (C.Ordered) EXPECT_EQ(Ours(C.SQL), Theirs(C.SQL));
    else EXPECT_EQ(Sorted(Ours(C.SQL)), Sorted(Theirs(C.SQL)));
  }
  // Wide memos: the rows of each operand, one after the other.
  const char *Wide[][3] = {
      {"select w from mt", "select w from mu", ""},
      {"select id, w, c from mt", "select id, w, c from mu where w is not null", " order by 1"},
      {"select w, m from mt where id < 3", "select w, m from mu", ""},
  };
  for (const auto &W : Wide) {
    const std::string SQL = std::string(W[0]) + " union all " + W[1] + W[2];
    SCOPED_TRACE(SQL);
    std::vector<std::string> Expected = Ours(W[0]), Right = Ours(W[1]);
    Expected.insert(Expected.end(), Right.begin(), Right.end());
    EXPECT_EQ(Ours(SQL), Expected);
  }
  EXPECT_EQ(Ours("select m from mt where id = 3 union all select m from mu where id = 10"),
            (std::vector<std::string>{Long, "y"}));
  // Sized auto-increment and byte columns are paired as well, never left out.
  Exec("create table ma (id integer, a autoincsmallint, v varbytes(8))");
  Exec("insert into ma (id) values (5)");
  Exec("insert into ma (id) values (6)");
  EXPECT_EQ(Ours("select a, v from ma union all select a, v from ma where id = 6"),
            (std::vector<std::string>{"1|NULL", "2|NULL", "2|NULL"}));
}

// Scalar, IN and EXISTS sub-queries run once from their own text; the quote of a string
// constant inside one survives the rebuilt text.
TEST_F(SQLSelect, SubQueriesAgreeWithSQLite) {
  Fill(*this);
  Both("insert into s values (9, 90, 'it''s')");
  Both("create table q (a integer, t varchar(10))");
  Both("insert into q values (9, 'it''s')");
  Both("insert into q values (null, 'n')");
  struct Case {
    const char *SQL;
    bool Ordered;
  };
  const Case Cases[] = {
      {"select a from s where a in (select a from u where a is not null)", false},
      {"select a from s where a is not null and a not in (select a from u where a is not null)", false},
      {"select a, b from s where exists (select a from u where d > 650)", false},
      {"select a from s where not exists (select a from u where d > 5000)", false},
      {"select a from s where exists (select a from u where d > 5000)", false},
      {"select a, b from s where b = (select max(b) from s)", false},
      {"select a, b from s where b > (select avg(d) from u where a = 2) - 190", false},
      {"select (select count(*) from u) as n, a from s where a = 1", false},
      {"select a from s where c in (select t from q where t = 'it''s')", false},
      {"select a from s where a in (select a from u where d in (select d from u where d < 250))", false},
      {"select a, b from s where a in (select a from u where a is not null) order by a desc, b", true},
      {"select a from s where a in (select a from u where a > 0 union select a from q where a is not null)", false},
      {"select c, count(*) as n from s where a in (select a from u where a > 0) group by c", false},
      {"select a from s where a in (select a from q where t = 'none')", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.SQL);
    if (C.Ordered) EXPECT_EQ(Ours(C.SQL), Theirs(C.SQL));
    else EXPECT_EQ(Sorted(Ours(C.SQL)), Sorted(Theirs(C.SQL)));
  }
  // IN looks the operand up among the sub-query's values, NULL finding NULL, and NOT flips the
  // answer (q holds 9 and NULL; u holds 1, 2, 2, NULL and 7; s.a is 1, 2, 2, NULL, 5 and 3).
  EXPECT_EQ(Sorted(Ours("select b from s where a in (select a from q)")), (std::vector<std::string>{"40", "90"}));
  EXPECT_EQ(Sorted(Ours("select b from s where a not in (select a from q)")),
            (std::vector<std::string>{"10", "10", "20", "30", "NULL"}));
  EXPECT_EQ(Sorted(Ours("select b from s where not (a in (select a from q))")),
            (std::vector<std::string>{"10", "10", "20", "30", "NULL"}));
  EXPECT_EQ(Sorted(Ours("select b from s where a not in (select a from u where a is not null)")),
            (std::vector<std::string>{"10", "40", "90", "NULL"}));
  // The scalar's errors; every one leaves no TEMP table behind.
  EXPECT_EQ(ErrorCode("select a from s where b = (select d from u)"), 10849);
  EXPECT_EQ(ErrorCode("select a from s where b = (select d from u where d > 5000)"), 10848);
  EXPECT_EQ(ErrorCode("select a from s where b = (select a, d from u where d = 100)"), 30389);
  EXPECT_EQ(ErrorCode("select a from s where a in (select a, d from u)"), 30389);
  EXPECT_NE(ErrorCode("select a from s where a in (select nosuch from u)"), 0);
  EXPECT_EQ(ACRTempTableCount(), 0);
  // UPDATE and DELETE conditions run them too.
  Both("update s set b = 0 where a in (select a from u where d between 150 and 250)");
  Both("delete from s where b > (select min(d) from u) - 70");
  EXPECT_EQ(Sorted(Ours("select a, b, c from s")), Sorted(Theirs("select a, b, c from s")));
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// The look-up rule of IN over a sub-query in SQLite's words: a NULL operand finds a NULL row;
// any other value is IN when SQLite's IN over the non-NULL values finds it; NOT flips the answer.
std::string LookUpForSQLite(const std::string &X, bool Not, const std::string &Y, const std::string &From,
                            const std::string &Where = "") {
  const std::string And = Where.empty() ? "" : " and (" + Where + ")";
  return std::string(Not ? "not " : "") + "(case when " + X + " is null then exists (select 1 from " + From +
         " where " + Y + " is null" + And + ") else " + X + " in (select " + Y + " from " + From + " where " + Y +
         " is not null" + And + ") end)";
}

// IN over a sub-query looks the operand up among the sub-query's first-column values, as Locate
// finds a value (NULL finds NULL), and NOT flips the answer: a two-valued predicate. For every
// kind of column, the operands 1, 2 and NULL over sub-queries of 2 and NULL, of 2 alone, of NULL
// alone and of no row; beside it the IN list, which never finds a NULL item.
TEST_F(SQLSelect, InSubQueryLooksTheOperandUp) {
  const struct {
    const char *Type;
    const char *One, *Two;
  } Kinds[] = {{"integer", "1", "2"},
               {"smallint", "1", "2"},
               {"largeint", "1", "2"},
               {"double", "1", "2"},
               {"currency", "1", "2"},
               {"varchar(10)", "'1'", "'2'"},
               {"widestring(10)", "'1'", "'2'"},
               {"memo", "'1'", "'2'"},
               {"widememo", "'1'", "'2'"},
               {"blob", "'1'", "'2'"},
               {"date", "cast(737000 as date)", "cast(737001 as date)"},
               {"timestamp", "cast(737000.5 as timestamp)", "cast(737001.5 as timestamp)"},
               {"time", "cast(3600000 as time)", "cast(43200000 as time)"}};
  const struct {
    const char *Where; // the sub-query's rows of t (2 and NULL)
    const char *In, *NotIn;
  } Subs[] = {
      {"", "2 3 ", "1 "},
      {" where id = 2", "2 ", "1 3 "},
      {" where id = 3", "3 ", "1 2 "},
      {" where id > 5", "", "1 2 3 "},
  };
  int N = 0;
  for (const auto &K : Kinds) {
    const std::string T = "lt" + std::to_string(++N), U = "lu" + std::to_string(N);
    Exec("create table " + T + " (id integer, a " + K.Type + ")");
    Exec("create table " + U + " (id integer, x " + K.Type + ")");
    Exec("insert into " + T + " values (2, " + K.Two + ")");
    Exec("insert into " + T + " values (3, null)");
    Exec("insert into " + U + " values (1, " + K.One + ")");
    Exec("insert into " + U + " values (2, " + K.Two + ")");
    Exec("insert into " + U + " values (3, null)");
    for (const auto &Sub : Subs) {
      const std::string Query = "(select a from " + T + Sub.Where + ")";
      for (const auto &[Where, Expected] : {std::pair<std::string, std::string>{"x in " + Query, Sub.In},
                                            {"x not in " + Query, Sub.NotIn},
                                            {"not (x in " + Query + ")", Sub.NotIn},
                                            {"x in " + Query + " or id = 0", Sub.In}}) {
        const std::string SQL = "select id from " + U + " where " + Where;
        SCOPED_TRACE(SQL);
        std::string Ids;
        for (const std::string &Id : Sorted(Ours(SQL))) Ids += Id + " ";
        EXPECT_EQ(Ids, Expected);
      }
    }
    // An IN list never finds its NULL item: `x not in (2, null)` is 1 alone as well.
    EXPECT_EQ(Ours("select id from " + U + " where x not in (" + K.Two + ", null)"), (std::vector<std::string>{"1"}));
  }
  // A date sought among timestamps and a timestamp among dates, as `=` compares them (a date or
  // time operand was sought as a bare number and found nothing).
  Exec("create table ld (id integer, d date, s timestamp)");
  Exec("insert into ld values (1, cast(737001 as date), cast(737001 as timestamp))");
  Exec("insert into ld values (2, cast(737002 as date), cast(737000.5 as timestamp))");
  for (const char *SQL :
       {"select id from ld where d in (select s from ld)", "select id from ld where s in (select d from ld)",
        "select x.id from ld x, ld y where x.d = y.s"})
    EXPECT_EQ(Ours(SQL), (std::vector<std::string>{"1"})) << SQL;
}

// IN and NOT IN over a sub-query compare as `=` does, whatever the kinds on either side (text,
// wide text, memo, wide memo, BLOB; integers and doubles among themselves), and keep the
// look-up rule: a NULL operand finds a NULL row and nothing else. Each pair of columns, with and
// without a NULL in the sub-query, and UPDATE and DELETE, against SQLite told the look-up rule
// (a BLOB was taken for NULL, a memo raised 30114 "Unsupported Variant Type MEMO").
TEST_F(SQLSelect, InSubQueriesCompareEveryKindAsEquals) {
  const std::string Columns =
      " (id integer, v varchar(10), w widestring(10), mm memo, wm widememo, y blob, i integer, d double)";
  for (const char *T : {"m", "s", "sn"}) Both(std::string("create table ") + T + Columns);
  const char *Rows[] = {"(1, 'aa', 'aa', 'aa', 'aa', 'aa', 1, 1.5)", "(2, null, null, null, null, null, null, null)",
                        "(3, 'cc', 'cc', 'cc', 'cc', 'cc', 3, 3)", "(4, 'CC', 'CC', 'CC', 'CC', 'CC', -4, -4.5)",
                        "(5, 'dd', 'dd', 'dd', 'dd', 'dd', 5, 5)"};
  for (const char *R : Rows) Both(std::string("insert into m values ") + R);
  for (const char *T : {"s", "sn"}) {
    Both(std::string("insert into ") + T + " values (1, 'cc', 'cc', 'cc', 'cc', 'cc', 3, 3.0)");
    Both(std::string("insert into ") + T + " values (2, 'dd', 'dd', 'dd', 'dd', 'dd', 1, 5)");
  }
  Both("insert into sn values (3, null, null, null, null, null, null, null)");
  auto In = [](const std::string &X, bool Not, const std::string &Y, const std::string &From,
               const std::string &Where = "") {
    return X + (Not ? " not in " : " in ") + "(select " + Y + " from " + From +
           (Where.empty() ? "" : " where " + Where) + ")";
  };
  auto Check = [&](const std::string &Prefix, const std::string &Ours_, const std::string &Theirs_) {
    SCOPED_TRACE(Prefix + Ours_);
    EXPECT_EQ(Sorted(Ours(Prefix + Ours_)), Sorted(Theirs(Prefix + Theirs_)));
  };
  const std::vector<std::string> Texts = {"v", "w", "mm", "wm", "y"}, Numbers = {"i", "d"};
  for (const std::vector<std::string> *Kind : {&Texts, &Numbers})
    for (const std::string &X : *Kind)
      for (const std::string &Y : *Kind)
        for (const char *Sub : {"s", "sn"})
          for (const bool Not : {false, true})
            Check("select id from m where ", In(X, Not, Y, Sub), LookUpForSQLite(X, Not, Y, Sub));
  // A constant, a sub-query of no rows, NOT around IN, IN in OR.
  Check("select id from m where ", In("'cc'", false, "y", "s"), LookUpForSQLite("'cc'", false, "y", "s"));
  Check("select id from m where ", In("y", false, "mm", "s", "id > 5"),
        LookUpForSQLite("y", false, "mm", "s", "id > 5"));
  Check("select id from m where ", In("y", true, "mm", "sn", "id > 5"),
        LookUpForSQLite("y", true, "mm", "sn", "id > 5"));
  Check("select id from m where ", "not (" + In("mm", false, "y", "sn") + ")",
        "not " + LookUpForSQLite("mm", false, "y", "sn"));
  Check("select id from m where ", "id > 2 or " + In("wm", false, "v", "sn"),
        "id > 2 or " + LookUpForSQLite("wm", false, "v", "sn"));
  // UPDATE and DELETE change the rows the look-up chooses; the sub-query of row 2 gives a NULL,
  // which finds row 2.
  const struct {
    std::string Ours, Theirs;
  } Changes[] = {
      {"update m set y = 'zz' where " + In("y", false, "y", "m", "id = 2"),
       "update m set y = 'zz' where " + LookUpForSQLite("y", false, "y", "m", "id = 2")},
      {"update m set v = 'u' where " + In("mm", false, "wm", "s"),
       "update m set v = 'u' where " + LookUpForSQLite("mm", false, "wm", "s")},
      {"delete from m where " + In("y", true, "y", "sn", "id < 3"),
       "delete from m where " + LookUpForSQLite("y", true, "y", "sn", "id < 3")},
      {"delete from m where " + In("wm", true, "mm", "s"),
       "delete from m where " + LookUpForSQLite("wm", true, "mm", "s")},
  };
  for (const auto &C : Changes) {
    SCOPED_TRACE(C.Ours);
    Exec(C.Ours);
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db, C.Theirs.c_str(), nullptr, nullptr, nullptr)) << C.Theirs;
    EXPECT_EQ(Sorted(Ours("select id, v, y from m")), Sorted(Theirs("select id, v, y from m")));
    if (&C == &Changes[0]) EXPECT_EQ(Ours("select id from m where y = 'zz'"), (std::vector<std::string>{"2"}));
  }
}

// Sub-queries run once, on their own: one that reads a table or column of an enclosing query
// (a correlated sub-query) is refused with 10851, where the table's name reached the
// sub-query's own table under its alias and compared it with itself. Statements that change rows
// change none. Sub-queries that read only their own tables still agree with SQLite.
TEST_F(SQLSelect, CorrelatedSubQueriesAreRefused) {
  Fill(*this);
  const char *Refused[] = {
      // The table's name, which the sub-query gives another alias, means the outer table.
      "select a from s where b > (select count(*) from s as x where x.b < s.b)",
      "select a, (select count(*) from s as x where x.b < s.b) as n from s",
      "select a from s where exists (select a from s as x where x.b < s.b)",
      "select a from s where a in (select x.a from u as x where x.a = u.a)",
      // An outer table by its alias or its name, one or two levels out.
      "select a from s as o where exists (select a from u where u.a = o.a)",
      "select a from s as o where not exists (select a from u where u.a = s.a)",
      "select a from s where a in (select a from u where exists (select a from u as y where y.d > s.b))",
      "select a from s where exists (select a from u where u.a = s.a order by s.b)",
      // A bare name that only an outer table has.
      "select a from s where a in (select a from u where d = b)",
      "select c, (select max(d) from u where u.a > b) as m from s",
      // In HAVING and in the sub-query's select list.
      "select a, count(*) from s group by a having count(*) > (select count(*) from u where u.a = s.a)",
      "select a from s where b in (select s.b from u)",
      "select a from s where b in (select c from u)",
      // In a join's ON condition, and in either operand of a set operation.
      "select a from s where a in (select x.a from u as x join u as y on x.a = y.a and y.d > s.b)",
      "select a from s where a in (select a from u union select a from u where u.d = s.b)",
  };
  for (const char *SQL : Refused) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(ErrorCode(SQL), 10851);
  }
  // Nothing changes when a statement's condition or value holds one.
  const std::vector<std::string> Before = Sorted(Ours("select a, b, c from s"));
  const char *Unchanged[] = {
      "update s set b = 0 where b > (select count(*) from s as x where x.b < s.b)",
      "update s set b = (select max(d) from u where u.a = s.a)",
      "delete from s where exists (select a from u where u.a = s.a)",
      "delete from s where a in (select a from u where d = b)",
      "delete from s where a in (select x.a from u as x where x.d > s.b)",
  };
  for (const char *SQL : Unchanged) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(ExecErrorCode(SQL), 10851);
    EXPECT_EQ(Sorted(Ours("select a, b, c from s")), Before);
  }
  // Sub-queries over their own tables, whatever the outer query names.
  const char *Kept[] = {
      "select a from s where b > (select count(*) from s as x where x.b < 25)",
      "select a from s where exists (select a from s where s.b > 35)",
      "select a from s as o where o.a in (select a from u where u.d < 250)",
      "select (select max(d) from u as x where x.a = 2) as m, a from s",
      "select a from s where a in (select x.a from u as x, u where x.a = u.a and u.d > 150)",
      "select a from s where a in (select a from u where d between 150 and 250)",
      "select a from s as o where exists (select a from s as o where o.b > 35)",
      "select a, count(*) from s group by a having count(*) > (select count(*) from u where u.a = 7)",
      "select a from s where a in (select x.a from u as x join u as y on x.a = y.a where y.d > 250)",
      "select b from s where b in (select d / 10 as n from u where d < 250 order by n)",
  };
  for (const char *SQL : Kept) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
  }
  // Outside sub-queries a table's name still reaches it under its alias.
  EXPECT_EQ(Sorted(Ours("select s.a from s as x where s.b > 25")), (std::vector<std::string>{"2", "NULL"}));
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// A sub-query's parameter takes the value of the outer query's parameter of that name.
TEST_F(SQLSelect, SubQueryParameters) {
  Fill(*this);
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select a from s where a in (select a from u where d = :d)");
  Q.Params().ParamByName("d").SetValue(TVariant::FromInt(200));
  Q.Open();
  std::vector<std::string> Got;
  for (Q.First(); !Q.Eof(); Q.Next()) Got.push_back(Q.Fields(0).AsString());
  Q.Close();
  EXPECT_EQ(Got, (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// LASTAUTOINC in a statement reads the table's last AutoInc value; an unknown field is 30337.
TEST_F(SQLSelect, LastAutoIncInStatements) {
  Fill(*this);
  TACRQuery Q;
  Q.SetInMemory(true);
  auto Exec = [&](const std::string &SQL) {
    Q.SetSQL(SQL);
    Q.ExecSQL();
  };
  Exec("create table k (id autoinc, a integer)");
  Exec("insert into k (a) values (10)");
  Exec("insert into k (a) values (20)");
  Exec("insert into k (a) values (30)");
  EXPECT_EQ(Ours("select a from k where id = lastautoinc(k, id)"), (std::vector<std::string>{"30"}));
  EXPECT_EQ(Ours("select lastautoinc(memory k, id) as n from s where a = 1"), (std::vector<std::string>{"3"}));
  Exec("insert into u values (lastautoinc(k, id), 5)");
  EXPECT_EQ(Ours("select d from u where a = 3"), (std::vector<std::string>{"5"}));
  EXPECT_EQ(ErrorCode("select a from k where id = lastautoinc(k, nope)"), 30337);
  EXPECT_NE(ErrorCode("select a from k where id = lastautoinc(nosuch, id)"), 0);
}

// TOP takes its rows after ordering; the columns carry their names and aliases.
TEST_F(SQLSelect, TopNamesAndEmptyResults) {
  Fill(*this);
  EXPECT_EQ(Ours("select top 2 b from s where b is not null order by b desc"),
            Theirs("select b from s where b is not null order by b desc limit 2"));
  EXPECT_EQ(Ours("select top 2, 2 b from s where b is not null order by b"),
            Theirs("select b from s where b is not null order by b limit 2 offset 1"));
  std::string Names;
  Ours("select a, b as bee, c from s", &Names);
  EXPECT_EQ(Names, "a|bee|c");
  EXPECT_TRUE(Ours("select a from s where a > 100").empty());
  Ours("select * from u", &Names);
  EXPECT_EQ(Names, "a|d");
}

// Equalities of WHERE never become keys of an outer join: the WHERE filters after the join.
TEST_F(SQLSelect, WhereEqualitiesStayOutOfOuterJoins) {
  Fill(*this);
  for (const char *SQL : {"select s.a, u.d from s left join u on s.b = u.d where s.a = u.a",
                          "select s.a, u.d from s left join u on s.a = u.a where u.d = 200 or u.d is null",
                          "select s.a, u.d from s left join u on s.a = u.a and s.b = u.d where s.a = u.a",
                          "select s.a, u.d from s right join u on s.a = u.a where s.b = 10 or s.b is null"}) {
    SCOPED_TRACE(SQL);
    if (std::string(SQL).find("right join") != std::string::npos) {
      EXPECT_EQ(Sorted(Ours(SQL)),
                Sorted(Theirs("select s.a, u.d from u left join s on s.a = u.a where s.b = 10 or s.b is null")));
    } else {
      EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
    }
  }
}

// A join whose condition pairs no key of one side with a key of the other (a comparison, a
// constant, a condition of one side, NATURAL without a shared column) tests its ON condition on
// every pair, as SQLite does; outer joins keep their unmatched rows with NULLs. They were
// refused with 10333 "Empty field list".
TEST_F(SQLSelect, JoinsWithoutKeyPairsAnswerAsSQLite) {
  Fill(*this);
  Both("create table e (a integer, f integer)");
  Both("create table r (g integer, h varchar(4))");
  Both("insert into r values (1, 'p')");
  Both("insert into r values (null, 'q')");
  for (const char *SQL : {
           "select s.a, u.a from s join u on s.a > u.a",
           "select s.a, u.d from s left join u on s.a >= u.d / 100 + 1",
           "select s.a, u.d from s join u on s.a < u.d",
           "select s.a, u.a from s join u on 1 = 1",
           "select s.a, u.a from s left join u on 1 = 0",
           "select s.a, s.b, u.a, u.d from s full join u on s.a < u.a",
           "select s.a, u.a from s full join u on s.b > 25",
           "select s.a, u.a from s right join u on s.a + 1 = u.a + 0",
           "select s.a, u.a from s left join u on u.d > 250",
           "select s.a, u.a from s left join u on s.a < u.a or s.b = 40",
           "select s.a, r.g, r.h from s natural join r",
           "select s.a, r.g from s natural left join r",
           "select s.a, r.g from s natural left join r where r.g is null",
           "select s.a, e.f from s left join e on s.a < e.a",
           "select s.a, e.f from e right join s on s.a < e.a",
           "select s.a, e.f from s full join e on s.a < e.a",
           "select count(*), max(s.a + u.a) from s join u on s.a < u.a + 1",
           "select count(*) from s left join u on s.a > u.a",
           "select s.a, x.a from s join s x on s.a < x.a join u on u.a > x.a",
           "select s.c, count(*) from s left join u on s.a < u.a group by s.c",
       }) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
  }
}

// Bad queries raise their error and leave no TEMP table behind.
TEST_F(SQLSelect, ErrorsLeaveNothingBehind) {
  Fill(*this);
  EXPECT_NE(ErrorCode("select nosuch from s"), 0);
  EXPECT_NE(ErrorCode("select a from nosuch"), 0);
  EXPECT_NE(ErrorCode("select a from s where nosuch = 1"), 0);
  EXPECT_EQ(ErrorCode("select c from s union select a from u"), 10340);
  EXPECT_EQ(ErrorCode("select a from s order by 5"), 11395);
  EXPECT_EQ(ErrorCode("select a from s order by 0"), 11395);
  EXPECT_EQ(ErrorCode("select a from s order by zz"), 30195);
  EXPECT_EQ(ErrorCode("select a from s where nosuch = 1"), 30144);
  EXPECT_NE(ErrorCode("select x.* from s"), 0);
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// Without rows, GROUP BY gives no group; an aggregate over the whole input gives its one row.
TEST_F(SQLSelect, EmptyInputGroups) {
  Both("create table e (a integer, c integer)");
  for (const char *SQL :
       {"select a, count(*) as n, min(c) as m from e group by a", "select count(*) as n, min(c) as m from e",
        "select a from e group by a", "select a, count(*) as n from e group by a having count(*) > 0"}) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Ours(SQL), Theirs(SQL));
  }
}

// DISTINCT folds equal rows of a grouped result whose select list lacks group columns.
TEST_F(SQLSelect, DistinctOverGroups) {
  Fill(*this);
  for (const char *SQL :
       {"select distinct 7 from s group by a", "select distinct 7, 'k' from s group by a, b",
        "select distinct count(*) as n from s group by a", "select distinct b from s group by a, b",
        "select distinct a from s group by a", "select distinct min(b) as m from s group by c having count(*) > 0",
        "select distinct 7 from s, u where s.a = u.a group by s.a"}) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
  }
}

// A run of signs before an operand keeps the expression numeric: each "-" negates, "+" does nothing.
TEST_F(SQLSelect, SignRunsStayNumeric) {
  Fill(*this);
  for (const char *SQL : {"select 50 + + + b as v from s where b is not null", "select 50 + - - b as v from s",
                          "select - - a as v from s", "select + - + a * 2 as v from s",
                          "select 3 - - - b as v from s where b is not null"}) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
  }
}

// INSERT ... SELECT: fields by name (NULLs not written, AutoInc filled in), or by position into
// a column list; rows affected are the rows added.
TEST_F(SQLSelect, InsertFromSelect) {
  Fill(*this);
  TACRQuery Q;
  Q.SetInMemory(true);
  auto Exec = [&](const std::string &SQL) {
    Q.SetSQL(SQL);
    Q.ExecSQL();
    return Q.RowsAffected();
  };
  Exec("create table k (id autoinc, a integer, d integer)");
  EXPECT_EQ(Exec("insert into k select a, b as d from s where b >= 20"), 3);
  EXPECT_EQ(Ours("select id, a, d from k order by id"), (std::vector<std::string>{"1|2|20", "2|2|30", "3|NULL|40"}));
  EXPECT_EQ(Exec("insert into k (d, a) select a, d from u where a = 2"), 2);
  EXPECT_EQ(Sorted(Ours("select a, d from k where id > 3")), (std::vector<std::string>{"200|2", "201|2"}));
  EXPECT_EQ(Exec("insert into k select a from s where a > 100"), 0);
  // A column list of another length than the select list.
  Q.SetSQL("insert into k (a) select a, d from u");
  int32_t Code = 0;
  try {
    Q.ExecSQL();
  } catch (const EACRException &E) {
    Code = E.NativeError;
  }
  EXPECT_EQ(Code, 30379);
  EXPECT_EQ(Ours("select count(*) as n from k"), (std::vector<std::string>{"5"}));
}

// Text from outside reaches a query as a parameter value: compared as text, never read as SQL.
TEST_F(SQLSelect, ParametersInQueries) {
  Fill(*this);
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select a from s where c = :c or b = :b");
  Q.Params().ParamByName("c").SetValue(TVariant::FromString("x' or '1'='1"));
  Q.Params().ParamByName("b").SetValue(TVariant::FromInt(20));
  Q.Open();
  std::vector<std::string> Got;
  for (Q.First(); !Q.Eof(); Q.Next()) Got.push_back(Q.Fields(0).AsString());
  Q.Close();
  EXPECT_EQ(Got, (std::vector<std::string>{"2"}));
  Q.Params().ParamByName("c").SetValue(TVariant::FromString("x"));
  Q.Params().ParamByName("b").SetValue(TVariant::Null());
  Q.Open();
  Got.clear();
  for (Q.First(); !Q.Eof(); Q.Next()) Got.push_back(Q.Fields(0).AsString());
  Q.Close();
  EXPECT_EQ(Sorted(Got), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(ACRTempTableCount(), 0);
}

} // namespace

// Sums of integer fields ("a - b", "a + b - c", a leading minus) are computed on the stored
// integers when every term is a 32-bit or every term a 64-bit integer and none is NULL; other
// rows and shapes go through the values. Both give the same value, the same NULL, the same type
// of result column and the same overflow error, read straight from a table and through a join.
TEST_F(SQLSelect, IntegerFieldSumsAgreeWithTheValuePath) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("create table n (id integer, i integer, j integer, l largeint, m largeint, s smallint, d float, "
           "v varchar(10))");
  Q.ExecSQL();
  Q.SetSQL("insert into n values (1, 5, 3, 10, 4, 2, 1.5, '7'); insert into n values (2, null, 3, null, 4, null, "
           "null, null); insert into n values (3, 5, null, 10, null, 2, 1.5, '7'); insert into n values (4, "
           "2147483647, -1, 9223372036854775807, -1, 1, 0.5, 'x'); insert into n values (5, 0, -2147483648, 0, "
           "-9223372036854775807, 0, 0, '0'); insert into n values (6, -2147483648, 1, -9223372036854775807, 2, "
           "-3, -1, '')");
  Q.ExecSQL();
  // The value of the expression on rows 1 to 6: "NULL", the error the query raises or the value;
  // Type is the result column's type where the query gives a row.
  const char *const Overflow = "error: Integer overflow";
  const char *const NotNumeric = "error: Cannot invert value with not numeric type 'STRING' - Native error: 30123";
  struct TCase {
    const char *Expression;
    TFieldType Type;
    const char *Rows[6];
  } Cases[] = {
      {"a.i - b.j", ftInteger, {"2", "NULL", "NULL", Overflow, Overflow, Overflow}},
      {"a.i + b.j", ftInteger, {"8", "NULL", "NULL", "2147483646", "-2147483648", "-2147483647"}},
      {"- a.i - b.j", ftInteger, {"-8", "NULL", "NULL", "-2147483646", Overflow, Overflow}},
      {"a.i - b.j + a.i - b.j", ftInteger, {"4", "NULL", "NULL", Overflow, Overflow, Overflow}},
      {"a.l - b.m", ftLargeint, {"6", "NULL", "NULL", Overflow, "9223372036854775807", Overflow}},
      {"a.i - b.m", ftLargeint, {"1", "NULL", "NULL", "2147483648", "9223372036854775807", "-2147483650"}},
      {"a.i + b.j - a.l",
       ftLargeint,
       {"-2", "NULL", "NULL", "-9223372034707292161", "-2147483648", "9223372034707292160"}},
      {"a.i - b.s", ftInteger, {"3", "NULL", "3", "2147483646", "0", "-2147483645"}},
      {"a.i - b.d", ftFloat, {"3.5", "NULL", "3.5", "2147483646.5", "0", "-2147483647"}},
      {"a.i - b.v", ftString, {NotNumeric, "NULL", NotNumeric, NotNumeric, NotNumeric, "NULL"}},
      {"a.i - 1", ftLargeint, {"4", "NULL", "4", "2147483646", "-1", "-2147483649"}},
  };
  auto Run = [&](const std::string &SQL, TFieldType &Type) {
    TACRQuery R;
    R.SetInMemory(true);
    R.SetSQL(SQL);
    try {
      R.Open();
    } catch (const std::exception &E) {
      EXPECT_EQ(ACRTempTableCount(), 0) << SQL;
      return std::string("error: ") + E.what();
    }
    std::string Out = "none";
    if (!R.Eof()) {
      Type = R.Fields(0).DataType();
      Out = R.Fields(0).IsNull() ? "NULL" : R.Fields(0).AsString();
    }
    R.Close();
    return Out;
  };
  for (const TCase &C : Cases)
    for (int Row = 1; Row <= 6; ++Row) {
      const std::string Want = C.Rows[Row - 1];
      // The fields through a join (read through the operators) and of one table.
      std::string Single = C.Expression;
      for (const char *Q2 : {"a.", "b."})
        for (size_t P = Single.find(Q2); P != std::string::npos; P = Single.find(Q2)) Single.erase(P, 2);
      for (const std::string &SQL : {"select " + std::string(C.Expression) +
                                         " as x from n a, n b where a.id = b.id and a.id = " + std::to_string(Row),
                                     "select " + Single + " as x from n where id = " + std::to_string(Row)}) {
        SCOPED_TRACE(SQL);
        TFieldType Type = ftUnknown;
        EXPECT_EQ(Run(SQL, Type), Want);
        if (Want.rfind("error", 0) != 0) EXPECT_EQ(Type, C.Type);
      }
    }
}

// A query whose root operator stores exactly the result's fields (no order, DISTINCT or INTO)
// hands that table over as the result instead of a copy: the result has the field names (made
// unique), types and rows of a copy, and is the only TEMP table while it is open.
TEST_F(SQLSelect, RootTablesHandedOverKeepNamesTypesAndRows) {
  Fill(*this);
  // An AutoInc column shows as a plain integer.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db,
                                    "create table w (id integer primary key, a integer); insert into w (a) values "
                                    "(2); insert into w (a) values (7)",
                                    nullptr, nullptr, nullptr));
  TACRQuery Make;
  Make.SetInMemory(true);
  Make.SetSQL("create table w (id autoinc, a integer); insert into w (a) values (2); insert into w (a) values (7)");
  Make.ExecSQL();
  // Handed over (joins, a group, a TOP window) and copied (a union, which has no select list of
  // its own; an order index; DISTINCT).
  struct TCase {
    const char *SQL;
    const char *Names;
    std::vector<TFieldType> Types;
  } Cases[] = {
      {"select s.a, u.a, b - d as e from s, u where s.a = u.a", "a|a_1|e", {ftInteger, ftInteger, ftInteger}},
      {"select s.a as k, c, d from s left join u on s.a = u.a", "k|c|d", {ftInteger, ftString, ftInteger}},
      {"select w.id, s.c from w, s where w.a = s.a", "id|c", {ftInteger, ftString}},
      {"select a, count(*) as n, min(b) as m from s group by a", "a|n|m", {ftInteger, ftInteger, ftInteger}},
      {"select a, b from s union all select a, d from u", "a|b", {ftInteger, ftInteger}},
      {"select top 2 s.a, d from s, u where s.a = u.a order by d", "a|d", {ftInteger, ftInteger}},
      {"select s.a, d from s, u where s.a = u.a order by d", "a|d", {ftInteger, ftInteger}},
      {"select distinct s.a from s, u where s.a = u.a", "a", {ftInteger}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.SQL);
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(C.SQL);
    Q.Open();
    // The result is the only TEMP table left while it is open.
    EXPECT_EQ(ACRTempTableCount(), 1);
    std::string Names;
    std::vector<TFieldType> Types;
    for (int32_t I = 0; I < Q.FieldCount(); ++I) {
      Names += (I ? "|" : "") + Q.Fields(I).FieldName;
      Types.push_back(Q.Fields(I).DataType());
    }
    EXPECT_EQ(Names, C.Names);
    EXPECT_EQ(Types, C.Types);
    Q.Close();
    std::string SQLite = C.SQL;
    if (SQLite.rfind("select top 2 ", 0) == 0) SQLite = "select " + SQLite.substr(13) + " limit 2";
    const bool Ordered = std::string(C.SQL).find("order by") != std::string::npos;
    EXPECT_EQ(Ordered ? Ours(C.SQL) : Sorted(Ours(C.SQL)), Ordered ? Theirs(SQLite) : Sorted(Theirs(SQLite)));
  }
}
