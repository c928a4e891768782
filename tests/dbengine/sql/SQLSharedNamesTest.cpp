// Queries over tables whose columns share names across joins, of mixed integer widths and with
// NULLs, run here and in SQLite on the same rows: ORDER BY by number, alias and qualified name
// over every join kind and over groups, EXISTS over a sub-query of several columns, IN across
// integer widths and number kinds, set operations whose operand filters on two columns, and
// grouping over a join that reads a column of one side only in an aggregate or HAVING.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

// The rows, in both engines. Indexes on t1 let a set operation's right operand keep its live
// table (with its condition) instead of a copy.
const char *const Tables[] = {
    "create table t1 (k integer, f integer, b largeint, n integer)",
    "create table t2 (k integer, f integer, n integer, c integer)",
    "create table t1x (k integer, b largeint, c integer, n integer)",
    "create table t3 (k integer, n integer, c integer)",
    "create table a (id integer, v integer)",
    "create table b (id integer, w integer)",
    "create table w (i integer, l largeint, s smallint, d double, t varchar(5), m currency)",
    "create index t1k on t1 (k)",
    "create index t1n on t1 (n)",
};
const char *const Rows[] = {
    "insert into t1 values (1, 10, 5, 1)",
    "insert into t1 values (2, 20, null, 2)",
    "insert into t1 values (3, null, 7, null)",
    "insert into t1 values (null, 40, 8, 4)",
    "insert into t1 values (4, 15, 2, 3)",
    "insert into t2 values (1, 11, 1, 2)",
    "insert into t2 values (2, null, 5, 1)",
    "insert into t2 values (4, 44, null, 3)",
    "insert into t2 values (null, 55, 4, 2)",
    "insert into t1x values (1, 2147483593, 1, 3)",
    "insert into t1x values (2, 3, 2, 1)",
    "insert into t1x values (3, null, 3, null)",
    "insert into t1x values (5, 9, null, 2)",
    "insert into t1x values (4, 9000000000, 4, 5)",
    "insert into t3 values (1, 1, 10)",
    "insert into t3 values (2, 1, 20)",
    "insert into t3 values (3, 2, null)",
    "insert into t3 values (5, null, 40)",
    "insert into t3 values (4, 2, 7)",
    "insert into a values (1, 1)",
    "insert into a values (2, 2)",
    "insert into b values (2, 3)",
    "insert into b values (3, 4)",
    "insert into w values (1, 1, 1, 1.0, '1', 1)",
    "insert into w values (2, 9000000000, 2, 2.5, 'b', 2.5)",
    "insert into w values (3, 3, null, 3.0, null, null)",
    "insert into w values (null, -5, 300, 5.0, 'c', 3)",
};

// Rows with their numbers in one form (15 and 15.0).
std::vector<std::string> NumbersAlike(std::vector<std::string> Rows) {
  for (std::string &R : Rows) {
    std::string Out;
    for (size_t P = 0;;) {
      const size_t E = R.find('|', P);
      Out += (P ? "|" : "") + ACRNumberForm(R.substr(P, E == std::string::npos ? std::string::npos : E - P));
      if (E == std::string::npos) break;
      P = E + 1;
    }
    R = Out;
  }
  return Rows;
}

struct Case {
  const char *SQL;
  const char *SQLite = nullptr; // the text for SQLite where the dialects differ (TOP)
  bool Ordered = false;         // the rows are compared in order (ORDER BY over every column)
};

class SQLSharedNames : public ACRSQLiteSideTest {
protected:
  void SetUp() override {
    ACRSQLiteSideTest::SetUp();
    TACRScriptRunner R;
    for (const char *S : Tables) R.Exec(S), Lite(S);
    for (const char *S : Rows) R.Exec(S), Lite(S);
  }
  void ExpectAgree(const std::vector<Case> &Cases) {
    for (const Case &C : Cases) {
      std::vector<std::string> Mine;
      try {
        Mine = Ours(C.SQL);
      } catch (const std::exception &E) {
        ADD_FAILURE() << C.SQL << "\n  raised: " << E.what();
        continue;
      }
      Mine = NumbersAlike(Mine);
      const std::vector<std::string> Lites = NumbersAlike(Theirs(C.SQLite ? C.SQLite : C.SQL));
      if (C.Ordered) EXPECT_EQ(Lites, Mine) << C.SQL;
      else EXPECT_EQ(Sorted(Lites), Sorted(Mine)) << C.SQL;
    }
  }
};

TEST_F(SQLSharedNames, OrderByReachesTheShownColumnOfASharedName) {
  ExpectAgree({
      {"select x.k, y.k from t1 x inner join t2 y on x.k = y.k order by 1, 2", nullptr, true},
      {"select x.k, y.k from t1 x left join t2 y on x.k = y.k order by 1, 2", nullptr, true},
      {"select x.k, y.k from t1 x right join t2 y on x.k = y.k order by 1, 2", nullptr, true},
      {"select x.k, y.k from t1 x full join t2 y on x.k = y.k order by 1 desc, 2", nullptr, true},
      {"select x.k, y.k from t1 x left join t2 y on x.k = y.k order by y.k desc, x.k", nullptr, true},
      {"select a.id, b.id as bid from a, b order by bid, a.id desc", nullptr, true},
      {"select a.id, b.id as bid from a, b order by bid desc, 1", nullptr, true},
      {"select top 3 y.k, x.f, x.k, y.f from t1 x, t2 y where x.k = y.k order by 3 asc, y.f, 2, 1",
       "select y.k, x.f, x.k, y.f from t1 x, t2 y where x.k = y.k order by 3 asc, y.f, 2, 1 limit 3", true},
      {"select x.k, y.k, count(*) from t1 x inner join t2 y on x.k = y.k group by x.k, y.k order by 2 desc, 1", nullptr,
       true},
      {"select y.n, x.n, count(*) from t1 x left join t2 y on x.k = y.k group by x.n, y.n order by y.n, 2", nullptr,
       true},
      {"select x.n as xn, y.n as yn from t3 x, t1x y where x.k = y.k order by yn desc, xn", nullptr, true},
  });
}

TEST_F(SQLSharedNames, ExistsAsksForARowWhateverItsWidth) {
  ExpectAgree({
      {"select k from t1 where exists (select * from t2 where k > 1)"},
      {"select k from t1 where not exists (select * from t2 where k > 100)"},
      {"select k from t1 where not exists (select * from t2 where k > 1)"},
      {"select k from t1 where exists (select k, f, n from t2 where n is null)"},
  });
}

TEST_F(SQLSharedNames, InComparesNumbersOfAnyWidthAndKind) {
  // Operands and the sub-query's column without NULLs: a NULL is looked up as a value here.
  ExpectAgree({
      {"select k from t1x where b is not null and b not in (select n from t2 where n is not null)"},
      {"select k from t1x where b is not null and b in (select n from t2 where n is not null)"},
      {"select i from w where l in (select s from w where s is not null)"},
      {"select i from w where l not in (select s from w where s is not null)"},
      {"select i from w where s in (select l from w)"},
      {"select i from w where d in (select i from w where i is not null)"},
      {"select i from w where d not in (select l from w)"},
      {"select i from w where i in (select d from w)"},
      {"select i from w where l in (select d from w)"},
      {"select i from w where t in (select t from w where t is not null)"},
      {"select i from w where i in (select m from w where m is not null)"},
      {"select i from w where m in (select i from w where i is not null)"},
      {"select i from w where d in (select m from w where m is not null)"},
  });
}

TEST_F(SQLSharedNames, SetOperationsOverTwoColumnConditions) {
  ExpectAgree({
      {"select k from t1x where b <= 2147483593 except select k from t1 where b - 1 * b <= 1784723716"},
      {"select n from t2 intersect select n from t1 where n < b"},
      {"select k from t2 except select k from t1 where k + f > 12"},
      {"select k, n from t2 intersect select k, n from t1 where f - n > 0"},
  });
}

TEST_F(SQLSharedNames, GroupsOverAJoinReadEitherSide) {
  ExpectAgree({
      {"select x.n, max(y.k), avg(x.c), min(y.n) from t3 x inner join t1x y on x.k = y.k group by x.n having min(y.n) "
       "> 0"},
      {"select x.n, count(*) from t3 x inner join t1x y on x.k = y.k group by x.n having max(y.n) > 1"},
      {"select sum(y.b), min(y.k), x.k, count(*) from t2 x, t1x y where x.k > 0 and x.c = y.k group by x.k"},
      {"select y.k, sum(x.c) from t3 x left join t1x y on x.k = y.k group by y.k having min(x.n) >= 1"},
  });
}

} // namespace
