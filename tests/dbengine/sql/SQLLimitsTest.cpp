// Hostile SQL: every shape that nests (signs, chains of OR and products, parentheses around
// table references and queries, joins, set operations, sub-queries) is run at its limit and one
// step past it. At the limit the statement runs; past it the engine refuses it with its code
// while parsing, never with the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLLimits : public ACRSQLiteSideTest {
protected:
  void SetUp() override {
    ACRSQLiteSideTest::SetUp();
    if (HasFatalFailure()) return;
    Exec("create table t (a integer, b integer)");
    Exec("insert into t values (1, 2)");
  }
  static void Exec(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.ExecSQL();
  }
  // The first row of a query as text, or "error N" with the engine's code.
  static std::string Run(const std::string &SQL) {
    try {
      const std::vector<std::string> Rows = Ours(SQL);
      return Rows.empty() ? "<none>" : Rows.front();
    } catch (const EACRException &E) {
      return "error " + std::to_string(E.NativeError);
    }
  }
};

// Each shape at n = its limit runs (giving Row); at n + 1 it is refused with Code.
struct TShape {
  const char *Name;
  int Limit;
  std::string (*Make)(int N);
  const char *Row;
  int32_t Code;
};

TEST_F(SQLLimits, EachShapeRunsAtItsLimitAndIsRefusedPastIt) {
  const TShape Shapes[] = {
      // A run of signs: one level per "-" above the constant (1,024 levels in all); in WHERE the
      // comparison is one more.
      {"signs in the select list", ACRMaxExpressionDepth - 1,
       [](int N) { return "select " + ACRRepeat("- ", N) + "1 from t"; }, "-1", 30370},
      {"signs in WHERE", ACRMaxExpressionDepth - 3,
       [](int N) { return "select a from t where a = " + ACRRepeat("- ", N) + "-1"; }, "1", 30370},
      // OR and products nest to the left: each operator is a level over a comparison (two levels).
      {"OR chain", ACRMaxExpressionDepth - 2,
       [](int N) { return "select a from t where a = 2" + ACRRepeat(" or a = 1", N); }, "1", 30370},
      {"product chain", ACRMaxExpressionDepth - 1, [](int N) { return "select a" + ACRRepeat(" * a", N) + " from t"; },
       "1", 30370},
      // Parentheses around a table or a query: one level each, besides the query and the FROM entry
      // (a select list of expressions would be parsed two levels further in).
      {"parenthesised table", ACRMaxNesting - 2,
       [](int N) { return "select a from " + ACRRepeat("(", N) + "t" + ACRRepeat(")", N); }, "1", 30374},
      {"parenthesised query", ACRMaxNesting - 2,
       [](int N) { return ACRRepeat("(", N) + "select * from t" + ACRRepeat(")", N); }, "1|2", 30374},
      // A join nested on the right in parentheses: two levels each (the join's right side and the
      // parenthesis); the innermost ON condition is parsed three levels further in.
      {"nested joins", (ACRMaxNesting - 2) / 2 - 1,
       [](int N) {
         std::string J = "t x0";
         for (int I = 1; I <= N; ++I)
           J = "t x" + std::to_string(I) + " join (" + J + ") on x" + std::to_string(I) + ".a = x" +
               std::to_string(I - 1) + ".a";
         return "select x0.b from " + J;
       },
       "2", 30370},
      {"joined tables", ACRMaxJoinTables,
       [](int N) {
         std::string J = "t x0";
         for (int I = 1; I < N; ++I)
           J += " join t x" + std::to_string(I) + " on x" + std::to_string(I - 1) + ".a = x" + std::to_string(I) + ".a";
         return "select x0.b from " + J;
       },
       "2", 30375},
      {"tables of a FROM list", ACRMaxJoinTables,
       [](int N) {
         std::string J = "t x0";
         for (int I = 1; I < N; ++I) J += ", t x" + std::to_string(I);
         return "select x0.b from " + J;
       },
       "2", 30375},
      // A chain of set operations: one level of the operator tree per operation.
      {"set operations", ACRMaxNesting - 1,
       [](int N) { return "select a from t" + ACRRepeat(" union select a from t", N); }, "1", 30374},
  };
  for (const TShape &S : Shapes) {
    SCOPED_TRACE(S.Name);
    EXPECT_EQ(Run(S.Make(S.Limit)), S.Row);
    EXPECT_EQ(Run(S.Make(S.Limit + 1)), "error " + std::to_string(S.Code));
  }
}

// The same shapes far past their limits (the sizes that exhausted the stack) are refused while
// they are parsed: the refusal comes from the level that passes the limit.
TEST_F(SQLLimits, ShapesFarPastTheLimitsAreRefused) {
  std::string Signs;
  for (int I = 0; I < 60; ++I) Signs += "(" + ACRRepeat("- ", 4000);
  Signs += "1" + ACRRepeat(")", 60);
  std::string Joins = "t";
  for (int I = 0; I < 5000; ++I) Joins = "t join (" + Joins + ") on t.a = t.a";
  const struct {
    std::string SQL;
    int32_t Code;
  } Cases[] = {
      {"select " + Signs + " from t", 30370},
      {"select a from t where a = " + Signs, 30370},
      {"select a from " + ACRRepeat("(", 10000) + "t" + ACRRepeat(")", 10000), 30374},
      {ACRRepeat("(", 10000) + "select a from t" + ACRRepeat(")", 10000), 30374},
      {"select t.a from " + Joins, 30374},
      {"select a from t" + ACRRepeat(" union select a from t", 10000), 30374},
      {"select a from t where " + ACRRepeat("not (", 10000) + "a = 1" + ACRRepeat(")", 10000), 30370},
  };
  for (const auto &C : Cases) EXPECT_EQ(Run(C.SQL), "error " + std::to_string(C.Code)) << C.SQL.substr(0, 60);
}

// A result row whose record buffer (the record, then its 6-byte id and flag byte) would pass the
// 65,535 bytes a dataset's record buffer holds is refused with 30393, in words that say the row
// is too wide and give the limit, once the statement's operators are built and before any row is
// read or stored; a row of exactly the limit runs. A table as wide is refused the same way when a
// table component opens it.
TEST_F(SQLLimits, ResultRowsPastTheRecordBufferAreRefused) {
  Exec("create table ws (s varchar(40000))");
  Exec("create table wu (u varchar(25525), v varchar(25526))");
  Exec("insert into ws values ('s')");
  Exec("insert into wu values ('u', 'v')");
  auto Message = [](const std::string &SQL) {
    try {
      Ours(SQL);
    } catch (const EACRException &E) {
      return std::to_string(E.NativeError) + " " + E.Message();
    }
    return std::string("runs");
  };
  auto TooWide = [](int Columns, int Bytes) {
    return "30393 Row too wide: its " + std::to_string(Columns) + " columns take " + std::to_string(Bytes) +
           " bytes, more than the 65535 bytes a row can hold - Native error: 30393";
  };
  // 40,001 + 25,526 bytes of texts, one byte of NULL flags, the id and the flag: 65,535.
  EXPECT_EQ(Run("select s, u from ws, wu"), "s|u");
  EXPECT_EQ(Message("select s, v from ws, wu"), TooWide(2, 65536));
  EXPECT_EQ(Message("select s, s from ws"), TooWide(2, 80010));
  // Sixteen thousand integers: 64,000 bytes and 2,000 of NULL flags.
  EXPECT_EQ(Message("select " + ACRRepeat("a, ", 15999) + "a from t"), TooWide(16000, 66007));
  Exec("create table wide (s varchar(40000), u varchar(40000))");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("wide");
  try {
    T.Open();
    ADD_FAILURE() << "opened";
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 30393);
  }
}

// A sub-query holds two levels while it runs (its parse and its run), and its own parse nests
// within them: a deep enough nest of sub-queries is refused at the level that passes the limit.
TEST_F(SQLLimits, NestedSubQueriesCountTheirLevels) {
  auto Nest = [](int N) {
    return "select a from t where a in " + ACRRepeat("(select a from t where a in ", N) + "(select a from t)" +
           ACRRepeat(")", N);
  };
  // Where the limit is passed, in the sub-query's statement (30374) or in its condition (30370).
  auto Refused = [](const std::string &R) { return R == "error 30370" || R == "error 30374"; };
  EXPECT_EQ(Run(Nest(20)), "1");
  EXPECT_PRED1(Refused, Run(Nest(ACRMaxNesting)));
  auto Scalar = [](int N) { return "select " + ACRRepeat("(select ", N) + "1" + ACRRepeat(" from t)", N) + " from t"; };
  EXPECT_EQ(Run(Scalar(20)), "1");
  EXPECT_PRED1(Refused, Run(Scalar(ACRMaxNesting)));
}

} // namespace

// Joins are bounded by the memory their results hold, not by the pairs they form: a product or
// a chain of joins on equal keys whose rows would pass the budget is refused with 30376 (before
// its first row where the operands show it), whatever the join's kind, while a count or an
// aggregate over a product takes its rows as they come and holds none. A budget of 1 MB stands
// in for the real one, so that the refusals come at once.
class SQLJoinBound : public SQLLimits {
protected:
  void SetUp() override {
    SQLLimits::SetUp();
    if (HasFatalFailure()) return;
    Exec("insert into t values (3, 4)");
    // w: 1,025 rows; k: two rows of one key.
    Exec("create table w (a integer)");
    Exec("insert into w values (1)");
    for (int I = 0; I < 10; ++I) Exec("insert into w (a) select a + 1 from w");
    Exec("insert into w values (0)");
    Exec("create table k (a integer)");
    Exec("insert into k values (1)");
    Exec("insert into k values (1)");
  }
  void TearDown() override {
    ACRSetJoinMemoryBudget(ACRDefaultJoinMemoryBudget);
    EXPECT_EQ(ACRJoinHeldBytes(), 0);
    SQLLimits::TearDown();
  }
  // Thirty tables: a comma list, a chain of ON key pairs, or the key pairs in WHERE.
  static std::string Chain(const std::string &Table, const std::string &Form, const std::string &What) {
    std::string From = Table + " t0", Where;
    for (int I = 1; I < 30; ++I) {
      const std::string Ti = "t" + std::to_string(I), Before = "t" + std::to_string(I - 1);
      if (Form == "on") From += " join " + Table + " " + Ti + " on " + Before + ".a = " + Ti + ".a";
      else From += ", " + Table + " " + Ti;
      if (Form == "where") Where += std::string(Where.empty() ? " where " : " and ") + Before + ".a = " + Ti + ".a";
    }
    return "select " + What + " from " + From + Where;
  }
};

TEST_F(SQLJoinBound, CountsAndAggregatesOverProductsHoldNoRows) {
  // 1,025 x 1,025 rows (past the former bound of 2^20 pairs) with the real budget.
  EXPECT_EQ(Run("select count(*) from w, w x"), "1050625");
  EXPECT_EQ(Run("select count(*) from w cross join w x where w.a + x.a > 12"), "431910");
  EXPECT_EQ(Run("select max(w.a + x.a), min(w.a - x.a) from w, w x"), "22|-11");
  EXPECT_EQ(Run("select count(*) from w join w x on w.a <= x.a"), "617691");
  EXPECT_EQ(Run("select w.a from w cross join w x where w.a = x.a + 5000"), "<none>");
  // With a small budget too: the rows are counted as they come.
  ACRSetJoinMemoryBudget(1 << 20);
  EXPECT_EQ(Run("select count(*) from w, w x"), "1050625");
  EXPECT_EQ(Run("select count(*) from w left join w x on w.a < x.a"), "432935");
  EXPECT_EQ(Run("select count(*) from t" + std::string(" cross join t x") + " cross join w"), "4100");
}

TEST_F(SQLJoinBound, JoinsPastTheBudgetAreRefused) {
  ACRSetJoinMemoryBudget(1 << 20);
  const std::string Refused[] = {
      "select w.a, x.a from w, w x",
      "select w.a from w cross join w x",
      "select w.a from w join w x on w.a <= x.a",
      "select w.a from w left join w x on w.a < x.a",
      "select w.a from w full join w x on w.a < x.a",
      "select w.a from w natural join w x",
      Chain("t", "comma", "count(*)"),
      Chain("t", "comma", "t0.a"),
      Chain("k", "on", "count(*)"),
      Chain("k", "on", "t0.a, t29.a"),
      Chain("k", "where", "count(*)"),
      Chain("k", "where", "t0.a"),
  };
  for (const std::string &SQL : Refused) EXPECT_EQ(Run(SQL), "error 30376") << SQL.substr(0, 80);
  try {
    Ours("select w.a, x.a from w, w x");
    ADD_FAILURE() << "no error";
  } catch (const EACRException &E) {
    EXPECT_EQ(std::string(E.what()).substr(0, 43), "Join result of more than 1048576 bytes (105") << E.what();
  }
  // Within the budget the same shapes run.
  EXPECT_EQ(Ours("select w.a from w, t").size(), 2050u);
  EXPECT_EQ(Ours("select t0.a from k t0 join k t1 on t0.a = t1.a join k t2 on t1.a = t2.a").size(), 8u);
}
