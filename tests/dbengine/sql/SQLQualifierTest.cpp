// Qualified names in queries that name a table more than once (a table joined with itself under
// aliases, an alias that is another table's name): each qualifier reads the table it names in
// every clause, wherever the condition that holds it is evaluated; the rows are compared with
// SQLite on the same data.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLQualifiers : public ACRSQLiteSideTest {
protected:
  void SetUp() override {
    ACRSQLiteSideTest::SetUp();
    // w and x share the column a; x is also the alias the self-joins give w.
    for (const char *SQL :
         {"create table w (a integer, b integer)", "insert into w values (1, 10)", "insert into w values (2, 20)",
          "insert into w values (3, 30)", "insert into w values (4, 20)", "create table x (a integer, c integer)",
          "insert into x values (2, 200)", "insert into x values (5, 500)"}) {
      Lite(SQL);
      Exec(SQL);
    }
  }
};

// Queries with an ORDER BY over every shown column are compared in order, the rest as sorted
// lists.
TEST_F(SQLQualifiers, EachQualifierReadsTheTableItNames) {
  struct Case {
    const char *SQL;
    bool Ordered = false;
  };
  const Case Cases[] = {
      // WHERE over a comma list: conditions over both sides, and conditions of one side that go
      // down to that side alone.
      {"select w.a, x.a from w, w x where w.a < x.a"},
      {"select w.a, x.a from w x, w where w.a < x.a"},
      {"select w.a, x.a from w, w as x where w.a + x.a > 5"},
      {"select count(*) from w, w x where w.a + x.a > 0"},
      {"select w.a, x.a from w, w x where w.a = x.a + 1"},
      {"select w.a, x.a from w, w x where w.a = x.a"},
      {"select w.a, x.b from w, w x where x.a = w.a and w.b > 15"},
      {"select w.a, x.a from w, w x where x.b > 15 and w.a < 3"},
      {"select w.a from w x, w where w.b > x.b"},
      {"select w.a, x.a from w, w x where w.b = x.b and w.a < x.a"},
      // The table three times.
      {"select w.a, x.a, y.a from w, w x, w y where w.a < x.a and x.a < y.a"},
      {"select w.a, y.b from w, w x, w y where w.a = x.a and x.a = y.a and w.b < 30"},
      {"select w.a, x.a, y.a from w x, w y, w where w.a + 1 = x.a and y.a = x.a"},
      // An alias that is another table's name, and two tables under each other's names.
      {"select x.a, x.c from w, x where w.a = x.a"},
      {"select x.a, w.c from w as x, x as w where x.a < w.a"},
      {"select w.c, x.b from x as w, w as x where w.a = x.a"},
      {"select w.a, x.a from x as w, w as x where w.c > 300"},
      {"select x.c from w as x, x"},
      // ON: keys and the rest of the match.
      {"select w.a, x.a from w join w x on w.a = x.a"},
      {"select w.a, x.b from w join w x on w.a = x.a and x.b > 15"},
      {"select w.a, x.b from w x join w on x.a = w.a where w.b > 15"},
      {"select w.a, x.a from w left join w x on w.a = x.a and w.b < 20"},
      {"select w.a, x.a from w left join w x on x.a = w.a and x.b > 15"},
      {"select w.a, x.a from w x right join w on x.a = w.a and x.b < 25"},
      // Select list, GROUP BY and ORDER BY.
      {"select w.a + x.a, x.b - w.b from w, w x where w.a < x.a"},
      {"select w.a, count(*) from w, w x where w.a <= x.a group by w.a"},
      {"select x.a, sum(w.b) from w, w x where w.a < x.a group by x.a"},
      {"select x.b, count(*) from w x, w where w.b < x.b group by x.b"},
      {"select x.b, count(*) from w, w x where w.a < x.a group by x.b having x.b > 10"},
      {"select w.b, sum(x.a) from w, w x where w.b < x.b group by w.b having max(w.a) > 1"},
      {"select w.a, x.a from w, w x where w.a < x.a order by x.a desc, w.a", true},
      {"select w.b, x.b from w, w x where w.a < x.a order by w.b desc, x.b", true},
      {"select w.a, x.b from w x, w where w.a = x.a + 1 order by x.b, w.a", true},
      {"select w.*, x.a from w, w x where w.a < x.a"},
      {"select x.*, w.a from w x, w where w.a < x.a"},
      // A sub-query's qualifiers are its own.
      {"select a from w where a in (select x.a from w, w x where w.a < x.a and w.b = 10)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.SQL);
    if (C.Ordered) EXPECT_EQ(Ours(C.SQL), Theirs(C.SQL));
    else EXPECT_EQ(Sorted(Ours(C.SQL)), Sorted(Theirs(C.SQL)));
  }
}

// A qualified name that could mean two tables of the FROM list is refused, as SQLite refuses it:
// two tables reached by one name, or a table's name when the table is there only under two
// aliases. A table named only under one alias is still reached by its name (the dialect's rule).
TEST_F(SQLQualifiers, AQualifierForTwoTablesIsAmbiguous) {
  for (const char *SQL : {"select x.a from w as x, x", "select w.a from w x, w y", "select x.a from w x, w x",
                          "select x.a from w x, w y where w.a > 1", "select x.c from w as x, x where x.a > 2"}) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(ErrorCode(SQL), 10404);
  }
  EXPECT_EQ(Sorted(Ours("select w.a from w x where w.b > 15")), (std::vector<std::string>{"2", "3", "4"}));
}

} // namespace
