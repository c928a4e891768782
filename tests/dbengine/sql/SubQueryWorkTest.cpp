// The work of sub-queries that read no row of the query around them, counted: each runs once per
// statement whatever the rows of the outer scan; IN over an integer column keeps no value per row
// of the sub-query and makes none per outer row; arithmetic over a scalar sub-query's value and
// constants is computed once, not for every row. The answers are SQLite's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/sql/ACRExpressions.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLSubQueryWork : public ACRSQLiteSideTest {
protected:
  // Tables o<Suffix> (id, a: Rows rows) and u<Suffix> (k: a tenth of the rows, every 7th value up
  // to twice the outer range, NULLs, duplicates), here and in SQLite.
  void Fill(int32_t Rows, const std::string &Suffix) {
    const std::string O = "o" + Suffix, U = "u" + Suffix;
    Exec("create table " + O + " (id integer, a integer)");
    Exec("create table " + U + " (k integer)");
    Lite("create table " + O + " (id integer, a integer)");
    Lite("create table " + U + " (k integer)");
    Lite("begin");
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(O);
    T.Open();
    for (int32_t I = 0; I < Rows; ++I) {
      T.Append();
      T.Fields(0).SetAsInteger(I);
      T.Fields(1).SetAsInteger(I % 1000);
      T.Post();
      Lite("insert into " + O + " values (" + std::to_string(I) + ", " + std::to_string(I % 1000) + ")");
    }
    T.Close();
    T.SetTableName(U);
    T.Open();
    for (int32_t I = 0; I < Rows / 10; ++I) {
      T.Append();
      if (I % 50) T.Fields(0).SetAsInteger(I * 7 % 2000);
      T.Post();
      Lite("insert into " + U + " values (" + (I % 50 ? std::to_string(I * 7 % 2000) : "NULL") + ")");
    }
    T.Close();
    Lite("commit");
  }
};

// Every kind of uncorrelated sub-query runs once in a statement over 3,000 outer rows.
TEST_F(SQLSubQueryWork, EachSubQueryRunsOncePerStatement) {
  Fill(3000, "");
  const char *Queries[] = {
      "select count(*) from o where a in (select k from u)",
      "select count(*) from o where a not in (select k from u where k is not null)",
      "select count(*) from o where exists (select k from u where k = 14)",
      "select count(*) from o where not exists (select k from u where k = 15)",
      "select count(*) from o where a > (select max(k) from u) - 1500",
      "select count(*) from o where a * 2 < (select min(k) from u) + 3 * 100",
      "select count(*), max(a) from o where id < (select count(*) from u) * 2 and a > (select avg(k) from u)",
  };
  for (const char *Q : Queries) {
    SCOPED_TRACE(Q);
    const int64_t Before = TACRExprSubQuery::Runs();
    EXPECT_EQ(Ours(Q), Theirs(Q));
    const int64_t Runs = TACRExprSubQuery::Runs() - Before;
    EXPECT_EQ(Runs, std::string(Q).find("avg") != std::string::npos ? 2 : 1);
  }
}

// Ten times the rows on both sides of IN cost no more allocations: the sub-query's integers go
// into the hash set without a value kept per row, and an outer integer is looked up as it is.
// Arithmetic over a scalar sub-query makes no engine block per row.
TEST_F(SQLSubQueryWork, WorkPerRowMakesNoValues) {
  Fill(2000, "1");
  Fill(20000, "2");
  for (const char *Shape : {"select count(*) from o%s where a in (select k from u%s)",
                            "select count(*) from o%s where a not in (select k from u%s where k > 10)",
                            "select count(*) from o%s where a - 1 in (select k + 0 from u%s)"}) {
    SCOPED_TRACE(Shape);
    auto Text = [&](const char *S) {
      char Buf[200];
      std::snprintf(Buf, sizeof Buf, Shape, S, S);
      return std::string(Buf);
    };
    std::vector<std::string> Small, Large;
    const TAllocationCount A = AllocationsOf([&] { Small = Ours(Text("1")); });
    const TAllocationCount B = AllocationsOf([&] { Large = Ours(Text("2")); });
    EXPECT_EQ(Small, Theirs(Text("1")));
    EXPECT_EQ(Large, Theirs(Text("2")));
    EXPECT_LT(B.Blocks, A.Blocks + 200);
  }
  for (const char *S : {"1", "2"}) {
    const std::string Q =
        std::string("select count(*) from o") + S + " where a > (select max(k) from u" + S + ") - 1500";
    const int64_t Before = MemoryManager.BlocksMade();
    EXPECT_EQ(Ours(Q), Theirs(Q));
    EXPECT_LT(MemoryManager.BlocksMade() - Before, 400) << Q;
  }
}

} // namespace
