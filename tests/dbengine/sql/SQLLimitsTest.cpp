// Hostile SQL: every shape that nests (signs, chains of OR and products, parentheses around
// table references and queries, joins, set operations, sub-queries) is run at its limit and one
// step past it. At the limit the statement runs; past it the engine refuses it with its code
// while parsing, never with the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/tables/ACRTableData.h"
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
  // The first row of a query as text, or "error N" with the engine's code.
  static std::string Run(const std::string &SQL) {
    try {
      const std::vector<std::string> Rows = Ours(SQL);
      return Rows.empty() ? "<none>" : Rows.front();
    } catch (const EACRException &E) {
      return "error " + std::to_string(E.NativeError);
    }
  }
  // "done" when a statement runs, else "error N" with the engine's code.
  static std::string Done(const std::string &SQL) {
    try {
      Exec(SQL);
      return "done";
    } catch (const EACRException &E) {
      return "error " + std::to_string(E.NativeError);
    }
  }
  // The 30393 message of a row of Columns columns taking Bytes bytes.
  static std::string TooWide(int Columns, int64_t Bytes) {
    return "30393 Row too wide: its " + std::to_string(Columns) + " columns take " + std::to_string(Bytes) +
           " bytes, more than the 65535 bytes a row can hold - Native error: 30393";
  }
  // The code and message a statement fails with, or "runs".
  static std::string Message(const std::string &SQL, bool Query) {
    try {
      if (Query) Ours(SQL);
      else Exec(SQL);
    } catch (const EACRException &E) {
      return std::to_string(E.NativeError) + " " + E.Message();
    }
    return "runs";
  }
  // A table of VARCHAR columns of the given sizes in the in-memory database, made by the engine
  // alone, as a table stream made elsewhere loads: nothing checks the width of its rows.
  static void MakeEngineTable(const std::string &Name, const std::vector<int32_t> &Sizes) {
    TACRDatabaseData *D = TACRDatabaseDataList::Instance().Find("MEMORY");
    ASSERT_NE(D, nullptr);
    TACRTableCursor Cursor;
    Cursor.TableName = Name;
    TACRFieldDefs Fields;
    for (size_t I = 0; I < Sizes.size(); ++I) {
      TACRFieldDef *F = Fields.AddFieldDef();
      F->Name = "c" + std::to_string(I);
      F->SetFieldType(aftVarchar, Sizes[I]);
    }
    D->GetTableData(Cursor)->CreateTable(Cursor, Fields, TACRIndexDefs(), TACRConstraintDefs());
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
// read or stored; a row of exactly the limit runs. A table as wide (one made elsewhere) is
// refused the same way when a table component opens it.
TEST_F(SQLLimits, ResultRowsPastTheRecordBufferAreRefused) {
  Exec("create table ws (s varchar(40000))");
  Exec("create table wu (u varchar(25525), v varchar(25526))");
  Exec("insert into ws values ('s')");
  Exec("insert into wu values ('u', 'v')");
  // 40,001 + 25,526 bytes of texts, one byte of NULL flags, the id and the flag: 65,535.
  EXPECT_EQ(Run("select s, u from ws, wu"), "s|u");
  EXPECT_EQ(Message("select s, v from ws, wu", true), TooWide(2, 65536));
  EXPECT_EQ(Message("select s, s from ws", true), TooWide(2, 80010));
  // A column wider than any table's makes the row too wide.
  EXPECT_EQ(Message("select s || s from ws", true), TooWide(1, 80009));
  // Sixteen thousand integers: 64,000 bytes and 2,000 of NULL flags.
  EXPECT_EQ(Message("select " + ACRRepeat("a, ", 15999) + "a from t", true), TooWide(16000, 66007));
  // 53,700 texts of 40,001 bytes: past any 32-bit size, still refused as too wide.
  EXPECT_EQ(Message("select " + ACRRepeat("s, ", 53699) + "s from ws", true), TooWide(53700, 2148060420));
  MakeEngineTable("wide", {40000, 40000});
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

// A table whose rows would be too wide to use is not made: CREATE TABLE, and the table
// component's CreateTable, refuse it with 30393 and leave no table behind; ALTER TABLE that would
// widen a table past the limit (a column added or made wider) is refused the same way and leaves
// the table, its columns and its rows as they were. Up to the limit the statements run.
TEST_F(SQLLimits, TablesTooWideToUseAreNotMade) {
  auto Columns = [](int N, int Size) {
    std::string R;
    for (int I = 0; I < N; ++I) R += (I ? ", c" : "c") + std::to_string(I) + " varchar(" + std::to_string(Size) + ")";
    return R;
  };
  const std::string Before = MemoryTables();
  const struct {
    std::string SQL;
    std::string Result;
  } Creates[] = {
      // Nine texts of 8,001 bytes, two bytes of NULL flags, the id and the flag.
      {"create table w (" + Columns(9, 8000) + ")", TooWide(9, 72018)},
      // 65,528 bytes of text, one of NULL flags, the id and the flag: one past the limit.
      {"create table w (s varchar(65527))", TooWide(1, 65536)},
      {"create table w (a integer, " + Columns(2, 32761) + ")", TooWide(3, 65536)},
      // 33,000 texts of 65,536 bytes: past any 32-bit size, still refused as too wide.
      {"create table w (" + Columns(33000, 65535) + ")", TooWide(33000, 2162692132)},
  };
  for (const auto &C : Creates) {
    SCOPED_TRACE(C.SQL.substr(0, 60));
    EXPECT_EQ(Message(C.SQL, false), C.Result);
    EXPECT_EQ(MemoryTables(), Before);
    EXPECT_EQ(Run("select count(*) from w"), "error 10303");
  }
  // Nor in the temporary database, whose tables keep their rows and BLOBs in files of their own.
  {
    TACRQuery Q;
    Q.SetDatabaseName("TEMP");
    Q.SetSQL("create table w (" + Columns(9, 8000) + ")");
    try {
      Q.ExecSQL();
      ADD_FAILURE() << "made";
    } catch (const EACRException &E) {
      EXPECT_EQ(E.NativeError, 30393);
    }
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
  // At the limit the table is made and used.
  EXPECT_EQ(Done("create table w (s varchar(65526))"), "done");
  EXPECT_EQ(Done("insert into w values ('x')"), "done");
  EXPECT_EQ(Run("select count(*) from w"), "1");
  EXPECT_EQ(Run("select s from w"), "x");

  // The table component refuses it the same way.
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("wc");
  for (int I = 0; I < 9; ++I) T.FieldDefs().Add("c" + std::to_string(I), ftString, 8000, false);
  try {
    T.CreateTable();
    ADD_FAILURE() << "made";
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 30393);
  }
  EXPECT_FALSE(T.Exists());
  // Nor does it make a missing in-memory table from such definitions when it opens.
  T.SetTableName("wo");
  try {
    T.Open();
    ADD_FAILURE() << "opened";
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 30393);
  }
  EXPECT_EQ(MemoryTables(), Before + ",w");

  // ALTER TABLE: a column added or widened past the limit is refused; the table is as it was.
  Exec("create table a (s varchar(60000))");
  Exec("insert into a values ('kept')");
  const struct {
    std::string SQL;
    std::string Result;
  } Alters[] = {
      {"alter table a add (t varchar(5526))", TooWide(2, 65536)},
      {"alter table a add column (t varchar(8000))", TooWide(2, 68010)},
      {"alter table a alter (s varchar(65527))", TooWide(1, 65536)},
      {"alter table a modify (s varchar(65527))", TooWide(1, 65536)},
  };
  const std::string Tables = MemoryTables();
  for (const auto &C : Alters) {
    SCOPED_TRACE(C.SQL);
    EXPECT_EQ(Message(C.SQL, false), C.Result);
    EXPECT_EQ(MemoryTables(), Tables);
    std::string Names;
    EXPECT_EQ(Ours("select * from a", &Names), std::vector<std::string>{"kept"});
    EXPECT_EQ(Names, "s");
  }
  EXPECT_EQ(Done("alter table a add (t varchar(5525))"), "done");
  EXPECT_EQ(Run("select s, t from a"), "kept|NULL");
}

// A table too wide to use that exists all the same (made elsewhere) says so: a statement that
// reads or writes it is refused with 30393, not with "cannot open table".
TEST_F(SQLLimits, StoredTablesTooWideToUseSayWhy) {
  MakeEngineTable("w", std::vector<int32_t>(9, 8000));
  for (const std::string SQL :
       {"select count(*) from w", "select * from w", "select count(*) from t, w", "select c0 from w order by c1"})
    EXPECT_EQ(Message(SQL, true), TooWide(9, 72018)) << SQL;
  EXPECT_EQ(Done("insert into w (c0) values ('x')"), "error 30393");
  EXPECT_EQ(Done("delete from w"), "error 30393");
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
