// INSERT and UPDATE statements refused by PRIMARY KEY and UNIQUE constraints (found where the
// index would take the key): the error, the rows and the indexes' order are as before the
// statement, and a good row goes in afterwards.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRMain.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class SQLKeyCheck : public ACREngineTest {};

struct TQuery : TACRScriptRunner {
  // The native code at the end of the error's message, and the message (0, "" when none).
  std::pair<int32_t, std::string> Error(const std::string &SQL) {
    try {
      Exec(SQL);
    } catch (const Exception &E) {
      return NativeErrorInMessage(E.Message());
    }
    return {0, ""};
  }
  // The rows in the order of an index (or of the rows), as "a|t|n|m;...".
  std::string Rows(const std::string &Index = "") { return TableRowsText("k", Index); }
  std::string Everything() { return Rows() + "\n" + Rows("ut") + "\n" + Rows("nm") + "\n" + Rows("byn"); }
};

TEST_F(SQLKeyCheck, RefusedStatementsLeaveTheTable) {
  TQuery R;
  R.Exec("create table k (a integer primary key, t varchar(20), n integer, m integer)");
  R.Exec("create index byn on memory k (n)");
  R.Exec("create unique index ut on memory k (t nocase)");
  R.Exec("create unique index nm on memory k (n, m)");
  for (int I = 1; I <= 300; ++I)
    R.Exec("insert into k values (" + std::to_string(I * 10) + ", '" + (I % 3 ? "w" : "W") + std::to_string(I) + "', " +
           std::to_string(I % 5) + ", " + std::to_string(I) + ")");
  R.Exec("insert into k values (5, null, null, 1)");
  struct TCase {
    const char *SQL;
    int32_t Code;
  };
  const TCase Cases[] = {
      {"insert into k values (10, 'x1', 1, 1000)", 30319},     // first key
      {"insert into k values (1500, 'x2', 1, 1001)", 30319},   // middle
      {"insert into k values (3000, 'x3', 1, 1002)", 30319},   // last
      {"insert into k values (4000, 'W1', 1, 1003)", 30320},   // unique text in other case
      {"insert into k values (4001, 'w300', 1, 1004)", 30320}, // the last text
      {"insert into k values (4002, null, 1, 1005)", 30320},   // NULL against the NULL row
      {"insert into k values (4003, 'x4', 0, 150)", 30320},    // the pair
      {"insert into k values (4004, 'x5', null, 1)", 30320},   // the pair with NULL
      {"update k set a = 10 where a = 20", 30319},
      {"update k set t = 'w1' where a = 20", 30320},
      {"update k set n = 1, m = 1 where a = 20", 30320},
      {"update k set a = a + 10 where a = 2990", 30319},
  };
  for (const TCase &C : Cases) {
    const std::string Before = R.Everything();
    const auto [Code, Message] = R.Error(C.SQL);
    EXPECT_EQ(C.Code, Code) << C.SQL << ": " << Message;
    EXPECT_NE(std::string::npos, Message.find("violated. Duplicate found.")) << C.SQL << ": " << Message;
    EXPECT_TRUE(Before == R.Everything()) << C.SQL;
  }
  // Statements that keep their own keys, or take new ones, pass.
  R.Exec("update k set t = 'W2' where a = 20");
  R.Exec("update k set n = 4, m = 2000 where a = 20");
  R.Exec("insert into k values (4005, 'fresh', null, 2)");
  const std::string Rows = R.Rows();
  EXPECT_NE(std::string::npos, Rows.find("20|W2|4|2000")) << Rows;
  EXPECT_NE(std::string::npos, Rows.find("4005|fresh|NULL|2")) << Rows;
  EXPECT_EQ(30319, R.Error("insert into k values (4005, 'fresh2', 1, 3)").first);
}

} // namespace
