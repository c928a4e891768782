// ORDER BY over a table without an index on the order: the rows are sorted in memory by the
// comparison the engine's indexes use (texts by the collation, with or without case, NULL first,
// DESC turned round, several columns) and come out as the same query gives them through an index
// of the order on a twin table. Rows of equal keys keep the table's order. The work of a sort is
// counted: each row is copied once and the comparisons grow as n log n.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLOrderBy : public ACRSQLiteSideTest {
protected:
  // The same rows in "x" (indexed per case) and in "plain" (never indexed): texts that differ in
  // case only, in accents, in punctuation and length, with runs of equal values and NULLs in
  // every column; integers, 64-bit integers, floats, dates and wide texts.
  static void Fill(int32_t Rows) {
    const std::string Cols = "(id integer, i integer, s varchar(8), f float, d date, l largeint, w widestring(6))";
    Exec("create table x " + Cols);
    Exec("create table plain " + Cols);
    const char *Texts[] = {"a", "A", "b",   "B",   "ab", "Ab",        "aB",   "b b", "b-b", "bb", "z",
                           "",  " ", "ete", "Ete", "et", "\xe9t\xe9", "a\tb", "~",   "10",  "9",  "a1"};
    const char *Wide[] = {"x", "X", "xy", "y", "Yz", "yz"};
    std::mt19937 Rng(7);
    for (int32_t R = 0; R < Rows; ++R) {
      auto Maybe = [&](int Percent, const std::string &V) {
        return static_cast<int>(Rng() % 100) < Percent ? std::string("NULL") : V;
      };
      const std::string I = Maybe(8, std::to_string(static_cast<int>(Rng() % 30) - 10));
      const std::string S = Maybe(10, std::string("'") + Texts[Rng() % (sizeof Texts / sizeof *Texts)] + "'");
      const std::string F = Maybe(10, std::to_string(static_cast<int>(Rng() % 9) - 4) + ".25");
      const int Day = static_cast<int>(Rng() % 20) + 1;
      const std::string D =
          Maybe(10, std::string("TODATE('2006-01-") + (Day < 10 ? "0" : "") + std::to_string(Day) + "', 'yyyy-mm-dd')");
      const std::string L = Maybe(10, std::to_string((static_cast<int64_t>(Rng() % 5) - 2) * 5000000000LL));
      const std::string W = Maybe(10, std::string("'") + Wide[Rng() % 6] + "'");
      const std::string Values =
          " values (" + std::to_string(R) + ", " + I + ", " + S + ", " + F + ", " + D + ", " + L + ", " + W + ")";
      Exec("insert into x" + Values);
      Exec("insert into plain" + Values);
    }
  }
};

// A memo or BLOB column has no order: ORDER BY, GROUP BY, DISTINCT (of rows, of a UNION, in an
// aggregate), INTERSECT and EXCEPT (with or without ALL) and MIN/MAX over one are refused with
// 30394, in words that say so, whatever the rows; the column is still shown, counted and ordered
// by another column.
TEST_F(SQLOrderBy, MemoAndBLOBColumnsCannotBeOrdered) {
  Exec("create table mb (id integer, m memo, b blob)");
  Exec("insert into mb values (1, 'x', 'x')");
  Exec("insert into mb values (2, 'y', 'y')");
  Exec("insert into mb values (3, null, null)");
  const std::string Words = "A memo or BLOB column cannot be ordered, grouped or compared by MIN/MAX: ";
  const struct {
    const char *SQL;
    const char *What;
  } Uses[] = {
      {"select min({c}) from mb", "MIN"},
      {"select max({c}) from mb where id = 1", "MAX"},
      {"select {c} from mb group by {c}", "column '{c}'"},
      {"select id, count(*) from mb group by id, {c}", "column '{c}'"},
      {"select distinct {c} from mb", "column '{c}'"},
      {"select {c} from mb union select {c} from mb", "column '{c}'"},
      {"select id, {c} from mb intersect select id, {c} from mb", "column '{c}'"},
      {"select {c}, id from mb except select {c}, id from mb", "column '{c}'"},
      {"select id, {c} from mb intersect all select id, {c} from mb", "column '{c}'"},
      {"select id, {c} from mb except all select id, {c} from mb where id = 1", "column '{c}'"},
      {"select count(distinct {c}) from mb", "COUNT(DISTINCT ...)"},
      {"select id from mb order by {c}", "column '{c}'"},
      {"select id, {c} from mb order by {c} desc, id", "column '{c}'"},
  };
  for (const char *Col : {"m", "b"}) {
    for (const auto &U : Uses) {
      const std::string SQL = On(U.SQL, "mb");
      std::string Query = U.SQL, What = U.What;
      for (std::string *S : {&Query, &What})
        for (size_t P; (P = S->find("{c}")) != std::string::npos;) S->replace(P, 3, Col);
      SCOPED_TRACE(Query);
      try {
        Ours(Query);
        ADD_FAILURE() << "runs";
      } catch (const EACRException &E) {
        EXPECT_EQ(E.NativeError, 30394);
        EXPECT_EQ(E.Message().substr(0, Words.size() + What.size()), Words + What);
      }
    }
    const std::string C = Col;
    EXPECT_EQ(Ours("select id, " + C + " from mb order by id desc"),
              (std::vector<std::string>{"3|NULL", "2|y", "1|x"}));
    EXPECT_EQ(Ours("select count(" + C + "), count(*) from mb"), std::vector<std::string>{"2|3"});
  }
}

// Every case runs on "x" with the index of its order (read through it) and on "plain" (sorted in
// memory): the same rows in the same order. The orders end on a unique column, since an index
// keeps equal keys in an order of its own.
TEST_F(SQLOrderBy, RowsComeAsThroughAnIndexOfTheOrder) {
  Fill(400);
  struct Case {
    const char *Index; // created on "x" for the case, dropped after it ("" for none)
    const char *Query; // "{t}" is the table
  };
  const Case Cases[] = {
      {"(s, id)", "select s, id from {t} order by s, id"},
      {"(s desc, id)", "select s, id from {t} order by s desc, id"},
      {"(s nocase, id)", "select s, id from {t} order by s nocase, id"},
      {"(s desc nocase, id desc)", "select s, id from {t} order by s desc nocase, id desc"},
      {"(s, i, id)", "select id, s, i from {t} order by s, i, id"},
      {"(s, i desc, id)", "select id, s, i from {t} order by s, i desc, id"},
      {"(i desc, s nocase, id)", "select i, s, id from {t} order by i desc, s nocase, id"},
      {"(i desc, id)", "select i, id from {t} order by i desc, id"},
      {"(f, id)", "select f, s, id from {t} order by f, id"},
      {"(f desc, s, id)", "select f, s, id from {t} order by f desc, s, id"},
      {"(d desc, id)", "select d, id from {t} order by d desc, id"},
      {"(l, s desc, id)", "select l, s, id from {t} order by l, s desc, id"},
      {"(l desc, id)", "select l, id from {t} order by l desc, id"},
      {"(i, l desc, id desc)", "select i, l, id from {t} order by i, l desc, id desc"},
      {"(w, id)", "select w, id from {t} order by w, id"},
      {"(w desc, id desc)", "select w, id from {t} order by w desc, id desc"},
      // An order column the select list does not show, and one named by its place.
      {"(s, id)", "select id, i from {t} order by s, id"},
      {"(s desc, id)", "select id, s from {t} order by 2 desc, 1"},
      // A WHERE on another column, and TOP after the order.
      {"(s, id)", "select s, id from {t} where i > 3 order by s, id"},
      {"(s desc, id)", "select top 7 s, id from {t} order by s desc, id"},
      {"(s, i, id)", "select top 5, 11 s, i, id from {t} order by s, i, id"},
      // DISTINCT over the order (with and without case), and grouping on a text.
      {"(s)", "select distinct s from {t} order by s"},
      {"(s desc)", "select distinct s from {t} order by s desc"},
      {"(s, i)", "select distinct s, i from {t} order by s, i"},
      {"", "select distinct s from {t} order by s nocase"},
      {"", "select s, count(*), min(id) from {t} group by s"},
      {"", "select s, count(*) from {t} group by s order by s desc"},
      // A sub-query whose rows are ordered.
      {"(s, id)", "select id from {t} where s in (select s from {t} where i < 0 order by s, id)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Query);
    if (*C.Index) Exec(std::string("create index xo on x ") + C.Index);
    const std::vector<std::string> Indexed = Ours(On(C.Query, "x")), Sorted = Ours(On(C.Query, "plain"));
    if (*C.Index) Exec("drop index x.xo");
    EXPECT_FALSE(Sorted.empty());
    EXPECT_EQ(Sorted, Indexed);
  }
}

// Rows of equal keys come in the table's order, ascending and descending alike.
TEST_F(SQLOrderBy, EqualKeysKeepTheTablesOrder) {
  Exec("create table e (id integer, s varchar(4), i integer)");
  const char *Rows[] = {"(1, 'b', 2)", "(2, 'a', 1)", "(3, 'B', 2)",  "(4, 'b', 1)", "(5, null, 2)",
                        "(6, 'a', 2)", "(7, 'b', 1)", "(8, null, 1)", "(9, 'A', 2)", "(10, 'b', 2)"};
  for (const char *R : Rows) Exec(std::string("insert into e values ") + R);
  auto Ids = [](const std::string &SQL) {
    std::string Out;
    for (const std::string &R : Ours(SQL)) Out += R + " ";
    return Out;
  };
  EXPECT_EQ(Ids("select id from e order by s"), "5 8 2 6 9 1 4 7 10 3 ");
  EXPECT_EQ(Ids("select id from e order by s desc"), "3 1 4 7 10 9 2 6 5 8 ");
  EXPECT_EQ(Ids("select id from e order by s nocase"), "5 8 2 6 9 1 3 4 7 10 ");
  EXPECT_EQ(Ids("select id from e order by s desc nocase"), "1 3 4 7 10 2 6 9 5 8 ");
  EXPECT_EQ(Ids("select id from e order by i desc, s nocase"), "5 6 9 1 3 10 8 2 4 7 ");
  EXPECT_EQ(Ids("select id from e order by i"), "2 4 7 8 1 3 5 6 9 10 ");
  EXPECT_EQ(Ids("select id from e order by i desc"), "1 3 5 6 9 10 2 4 7 8 ");
  // DISTINCT keeps the first row of each key in the table's order, without case one of "a", "A".
  EXPECT_EQ(Ids("select distinct s from e order by s nocase"), "NULL a b ");
  EXPECT_EQ(Ids("select distinct s from e order by s desc"), "B b A a NULL ");
}

// TOP over an order keeps the table's order for equal keys too (it took them from an index of
// its own, which gave them in no order), and a column shown twice, once under an alias, takes
// the direction of its first key, not of a later one.
TEST_F(SQLOrderBy, TopAndRepeatedColumnsKeepTheRule) {
  Exec("create table te (name varchar(10), sal integer, k integer)");
  for (const char *R : {"('ann', 100, 1)", "('bob', 200, 1)", "('cat', 150, 2)", "('eve', 300, 1)", "('fay', 100, 2)",
                        "('gus', 200, 2)"})
    Exec(std::string("insert into te values ") + R);
  const auto Rows = [](const std::string &SQL) {
    std::string Out;
    for (const std::string &R : Ours(SQL)) Out += R + " ";
    return Out;
  };
  EXPECT_EQ(Rows("select top 2 name, sal from te order by sal desc"), "eve|300 bob|200 ");
  EXPECT_EQ(Rows("select top 3 name from te order by sal"), "ann fay cat ");
  EXPECT_EQ(Rows("select top 2, 3 name from te order by sal desc"), "gus cat ");
  EXPECT_EQ(Rows("select top 3 name from te order by k desc, sal desc"), "gus cat fay ");
  EXPECT_EQ(Rows("select top 2 name from te where sal < 300 order by sal desc"), "bob gus ");
  Exec("create table td (n integer, d integer, k integer)");
  for (const char *R : {"(1, 5, 1)", "(2, 6, 1)", "(3, 5, 2)", "(4, 7, 1)", "(5, 6, 1)"})
    Exec(std::string("insert into td values ") + R);
  EXPECT_EQ(Rows("select distinct n, d as p1, d, k from td order by k, 3, p1 desc, 1 desc"),
            "1|5|5|1 5|6|6|1 2|6|6|1 4|7|7|1 3|5|5|2 ");
  EXPECT_EQ(Rows("select n, d as p1, d from td order by p1 desc, d, n"), "4|7|7 2|6|6 5|6|6 1|5|5 3|5|5 ");
}

// TOP over an ascending order of an integer column that an index serves gives rows of equal
// keys in the table's order too (it read them through the index, in the index's order), as SQLite
// gives them through rowid; so does the order without TOP and under GROUP BY.
TEST_F(SQLOrderBy, TopThroughAnIntegerIndexKeepsTheTablesOrder) {
  const std::string Make[] = {"create table e (name varchar(10), dept integer, sal integer)",
                              "insert into e values ('ann', 2, 10)",
                              "insert into e values ('bob', 2, 30)",
                              "insert into e values ('cat', 3, 20)",
                              "insert into e values ('dan', 5, 10)",
                              "insert into e values ('fay', 1, 40)",
                              "insert into e values ('gus', 4, 20)",
                              "insert into e values ('hal', 2, 50)",
                              "update e set dept = 2 where name = 'gus'",
                              "update e set dept = 1 where name = 'dan'",
                              "create index ed on e (dept)",
                              "create index es on e (sal)"};
  for (const std::string &SQL : Make) {
    Exec(SQL);
    Lite(SQL);
  }
  for (const char *Order : {"dept", "sal", "dept desc", "sal desc", "dept, sal"})
    for (int N = 1; N <= 7; N += 2) {
      const std::string SQL = "select name, dept from e order by " + std::string(Order);
      const std::string Top = "select top " + std::to_string(N) + " name, dept from e order by " + Order;
      SCOPED_TRACE(Top);
      EXPECT_EQ(Ours(Top), Theirs(SQL + ", rowid limit " + std::to_string(N)));
      EXPECT_EQ(Ours(SQL), Theirs(SQL + ", rowid"));
    }
  EXPECT_EQ(Ours("select top 3 name, dept from e order by dept"),
            (std::vector<std::string>{"dan|1", "fay|1", "ann|2"}));
}

// Through a descending index or an index of a text column, TOP and ORDER BY give rows of equal
// keys in the table's order too, as through an ascending integer index (they came in the
// index's order: dan, cat for dan 300, bob 200, cat 200).
TEST_F(SQLOrderBy, TopThroughADescendingOrTextIndexKeepsTheTablesOrder) {
  const std::string Make[] = {"create table e (name varchar(10), dept varchar(6), sal integer)",
                              "insert into e values ('dan', 'x', 300)",
                              "insert into e values ('bob', 'y', 200)",
                              "insert into e values ('cat', 'x', 200)",
                              "insert into e values ('ann', 'y', 100)",
                              "insert into e values ('eve', 'x', 200)",
                              "insert into e values ('fay', 'z', 100)",
                              "update e set dept = 'y' where name = 'dan'",
                              "update e set sal = 300 where name = 'fay'"};
  for (const std::string &SQL : Make) {
    Exec(SQL);
    Lite(SQL);
  }
  Exec("create index esd on e (sal desc)");
  Exec("create index ed on e (dept)");
  Exec("create index edd on e (dept desc)");
  Exec("create index en on e (name desc, sal)");
  for (const char *Order : {"sal desc", "dept", "dept desc", "dept, sal desc", "sal desc, dept"})
    for (int N = 1; N <= 6; ++N) {
      const std::string SQL = "select name, dept, sal from e order by " + std::string(Order);
      const std::string Top = "select top " + std::to_string(N) + " name, dept, sal from e order by " + Order;
      SCOPED_TRACE(Top);
      EXPECT_EQ(Ours(Top), Theirs(SQL + ", rowid limit " + std::to_string(N)));
      EXPECT_EQ(Ours(SQL), Theirs(SQL + ", rowid"));
    }
  Exec("create table t2 (name varchar(10), sal integer)");
  for (const char *R : {"('dan', 300)", "('bob', 200)", "('cat', 200)"})
    Exec(std::string("insert into t2 values ") + R);
  Exec("create index t2s on t2 (sal desc)");
  EXPECT_EQ(Ours("select top 2 name from t2 order by sal desc"), (std::vector<std::string>{"dan", "bob"}));
}

// Each row is read and copied once and the comparisons grow as n log n: eight times the rows
// cost at most about eleven times the comparisons. The rows come in the collation's order.
TEST_F(SQLOrderBy, SortsInMemoryWithNLogNComparisons) {
  std::mt19937 Rng(3);
  auto Sort = [&](int32_t Rows, const std::string &Table) {
    Exec("create table " + Table + " (id integer, s varchar(12))");
    {
      TACRTable T;
      T.SetInMemory(true);
      T.SetTableName(Table);
      T.Open();
      for (int32_t R = 0; R < Rows; ++R) {
        T.Append();
        T.Fields(0).SetAsInteger(R);
        std::string S;
        for (int C = 0; C < 1 + static_cast<int>(Rng() % 10); ++C) S += "aAbB c-"[Rng() % 7];
        if (Rng() % 20) T.Fields(1).SetAsString(S);
        T.Post();
      }
      T.Close();
    }
    const int64_t Rows0 = TACRAOTable::SortedRows(), Comparisons0 = TACRAOTable::SortComparisons();
    const std::vector<std::string> Out = Ours("select s from " + Table + " order by s desc");
    EXPECT_EQ(TACRAOTable::SortedRows() - Rows0, Rows);
    EXPECT_EQ(Out.size(), static_cast<size_t>(Rows));
    for (size_t I = 1; I < Out.size(); ++I)
      if (Out[I] != "NULL") EXPECT_GE(ACRCompareAnsi(Out[I - 1], Out[I], false), 0) << Out[I - 1] << " / " << Out[I];
    const int64_t Comparisons = TACRAOTable::SortComparisons() - Comparisons0;
    EXPECT_LE(static_cast<double>(Comparisons), 2.5 * Rows * std::log2(static_cast<double>(Rows)));
    return Comparisons;
  };
  const int64_t Small = Sort(2000, "small"), Large = Sort(16000, "large");
  EXPECT_GT(Small, 2000);
  EXPECT_LE(Large, 11 * Small);
}

} // namespace
