// Work that must grow with the size of a statement, not faster: a flat AND list, a chain of key
// joins, a long IN list, many result columns of one name (from a table and through a join) and
// sub-queries nested past the limit. Work is counted as the heap allocations a statement makes on
// this thread (and, for nested sub-queries, the tokens the parser reads into their texts; for
// names, the columns looked at and the names tried), for a statement and one twice or four times
// its size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRExpressions.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class SQLGrowth : public ACREngineTest {
protected:
  static void Exec(const std::string &SQL) { TACRScriptRunner().Exec(SQL); }
  // The rows of a query read to the end; the allocations are counted by the caller.
  static int32_t Rows(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.Open();
    int32_t N = 0;
    for (Q.First(); !Q.Eof(); Q.Next()) ++N;
    Q.Close();
    return N;
  }
  // The work of the statement Make(Size) and of Make(Scale * Size), each checked to give Want
  // rows: the larger one may cost at most Bound times the smaller.
  static void ExpectGrowth(const std::function<std::string(int)> &Make, int Size, int Scale, double Bound,
                           int32_t Want) {
    const std::string Small = Make(Size), Large = Make(Scale * Size);
    int32_t Got = -1;
    const TAllocationCount A = AllocationsOf([&] { Got = Rows(Small); });
    EXPECT_EQ(Got, Want);
    const TAllocationCount B = AllocationsOf([&] { Got = Rows(Large); });
    EXPECT_EQ(Got, Want);
    EXPECT_LE(static_cast<double>(B.Blocks), Bound * static_cast<double>(A.Blocks))
        << "blocks for " << Size << ": " << A.Blocks << ", for " << Scale * Size << ": " << B.Blocks;
    EXPECT_LE(static_cast<double>(B.Bytes), Bound * static_cast<double>(A.Bytes))
        << "bytes for " << Size << ": " << A.Bytes << ", for " << Scale * Size << ": " << B.Bytes;
  }
};

// A flat AND of n terms, over one table and over a join (its terms pushed down to either side
// and its key taken out), and an IN list of n values: four times the terms, at most about four
// times the work.
TEST_F(SQLGrowth, AndListsAndInListsCostTheirLength) {
  Exec("create table t (a integer, b integer)");
  Exec("create table u (a integer, c integer)");
  for (int I = 0; I < 20; ++I) {
    Exec("insert into t values (" + std::to_string(I) + ", " + std::to_string(I % 3) + ")");
    Exec("insert into u values (" + std::to_string(I) + ", " + std::to_string(I % 5) + ")");
  }
  auto Terms = [](int N, const std::string &Term) {
    std::string W = Term;
    for (int I = 1; I < N; ++I) W += " and " + Term;
    return W;
  };
  SCOPED_TRACE("AND over one table");
  ExpectGrowth([&](int N) { return "select a from t where " + Terms(N, "b = 1"); }, 2000, 4, 5.0, 7);
  SCOPED_TRACE("AND over a join");
  ExpectGrowth(
      [&](int N) {
        return "select t.a from t join u on t.a = u.a where " + Terms(N / 2, "t.b = 1") + " and " +
               Terms(N / 2, "u.c < 4");
      },
      2000, 4, 5.0, 5);
  SCOPED_TRACE("IN list");
  ExpectGrowth(
      [](int N) {
        std::string L = "0";
        for (int I = 1; I < N; ++I) L += ", " + std::to_string(2 * I);
        return "select a from t where a in (" + L + ")";
      },
      5000, 4, 5.0, 10);
}

// A chain of k key joins over one-row tables. Each join holds the columns of every table below
// it, so binding the chain looks at about k^2 columns: twice the tables, at most about four
// times the columns looked at and the allocations (finding a name went through every column of
// every join below, and a clashing name tried every suffix before its own: k^3).
TEST_F(SQLGrowth, ChainOfKeyJoinsCostsItsColumns) {
  for (int I = 0; I < ACRMaxJoinTables; ++I) {
    const std::string T = "j" + std::to_string(I);
    Exec("create table " + T + " (a integer primary key, b integer)");
    Exec("insert into " + T + " values (1, " + std::to_string(I) + ")");
  }
  auto Chain = [](int K) {
    std::string J = "select j" + std::to_string(K - 1) + ".b from j0";
    for (int I = 1; I < K; ++I)
      J += " join j" + std::to_string(I) + " on j" + std::to_string(I - 1) + ".a = j" + std::to_string(I) + ".a";
    return J;
  };
  int64_t Steps[3] = {};
  TAllocationCount Allocations[3];
  for (int P = 0; P < 3; ++P) {
    const int K = ACRMaxJoinTables / 4 << P;
    const int64_t Before = TACRAO::ColumnSteps();
    int32_t Got = -1;
    Allocations[P] = AllocationsOf([&] { Got = Rows(Chain(K)); });
    Steps[P] = TACRAO::ColumnSteps() - Before;
    EXPECT_EQ(Got, 1) << K;
  }
  for (int P = 1; P < 3; ++P) {
    SCOPED_TRACE(ACRMaxJoinTables / 4 << P);
    EXPECT_LE(Steps[P], 9 * Steps[P - 1] / 2) << Steps[P - 1] << " then " << Steps[P];
    EXPECT_LE(Allocations[P].Blocks, 9 * Allocations[P - 1].Blocks / 2);
    EXPECT_LE(Allocations[P].Bytes, 9 * Allocations[P - 1].Bytes / 2);
  }
}

// Many result columns of one name: each is named with one look-up or about one, not with a look
// at every name before it for every suffix it tries (2,000 columns named `a` took 20 s). The names
// stay "a", "a_1", "a_2", ..., a name of another case or one that is taken being passed over.
TEST_F(SQLGrowth, ResultColumnsOfOneNameCostTheirCount) {
  Exec("create table t (a integer, b integer)");
  Exec("insert into t values (1, 2)");
  auto Same = [](int N) {
    std::string S = "select a";
    for (int I = 1; I < N; ++I) S += ", a";
    return S + " from t";
  };
  int64_t Checks[2] = {};
  for (int P = 0; P < 2; ++P) {
    const int N = 200 << (2 * P);
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(Same(N));
    const int64_t Before = ACRResultNameChecks();
    Q.Open();
    Checks[P] = ACRResultNameChecks() - Before;
    ASSERT_EQ(Q.FieldCount(), N);
    EXPECT_EQ(Q.Fields(0).FieldName, "a");
    for (int I = 1; I < N; ++I) ASSERT_EQ(Q.Fields(I).FieldName, "a_" + std::to_string(I));
    EXPECT_EQ(Q.Fields(N - 1).AsInteger(), 1);
    Q.Close();
  }
  EXPECT_LE(Checks[1], 5 * Checks[0]) << "checks for 200 columns: " << Checks[0] << ", for 800: " << Checks[1];
  // Names written as a suffixed name would be, and another case of the same name.
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select a, a as a_1, A, a, b as a_3, b, a as B from t");
  Q.Open();
  std::vector<std::string> Names;
  for (int32_t I = 0; I < Q.FieldCount(); ++I) Names.push_back(Q.Fields(I).FieldName);
  EXPECT_EQ(Names, (std::vector<std::string>{"a", "a_1", "A_2", "a_3", "a_3_1", "b", "B_1"}));
}

// The same through a join: each of the select list's names is found with a look-up or about one
// (each was looked for among every copy the list had made of the column before it, and the
// operator's index of its columns was built again for every copy). Counted as the columns looked
// at to find names and the names tried to make them unique.
TEST_F(SQLGrowth, JoinedColumnsOfOneNameCostTheirCount) {
  Exec("create table one (a integer, b integer)");
  Exec("insert into one values (1, 2)");
  Exec("insert into one values (3, 4)");
  auto Same = [](int N) {
    std::string S = "select x.a";
    for (int I = 1; I < N; ++I) S += ", x.a";
    return S + " from one x join one y on x.a = y.a";
  };
  int64_t Work[2] = {};
  for (int P = 0; P < 2; ++P) {
    const int N = 500 << (2 * P);
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(Same(N));
    const int64_t Steps = TACRAO::ColumnSteps(), Checks = ACRResultNameChecks();
    Q.Open();
    Work[P] = TACRAO::ColumnSteps() - Steps + ACRResultNameChecks() - Checks;
    ASSERT_EQ(Q.FieldCount(), N);
    EXPECT_EQ(Q.Fields(0).FieldName, "a");
    for (int I = 1; I < N; ++I) ASSERT_EQ(Q.Fields(I).FieldName, "a_" + std::to_string(I));
    std::vector<std::string> Values;
    for (Q.First(); !Q.Eof(); Q.Next()) Values.push_back(Q.Fields(0).AsString() + "|" + Q.Fields(N - 1).AsString());
    EXPECT_EQ(Values, (std::vector<std::string>{"1|1", "3|3"}));
    Q.Close();
  }
  EXPECT_LE(Work[1], 5 * Work[0]) << "work for 500 columns: " << Work[0] << ", for 2,000: " << Work[1];
}

// Sub-queries nested far past the limit are refused in one pass over the text: the parser reads
// each token into a sub-query's text at most once, however deep the nest (each level used to
// read the text of all the levels within it before the limit was reached).
TEST_F(SQLGrowth, DeepSubQueriesAreRefusedInOnePass) {
  Exec("create table t (a integer)");
  Exec("insert into t values (1)");
  const std::string Level = "(select a from t where a in ";
  const int LevelTokens = 9; // the eight of Level and its ")"
  for (int Depth : {3000, 12000}) {
    SCOPED_TRACE(Depth);
    const std::string SQL =
        "select a from t where a in " + ACRRepeat(Level, Depth) + "(select a from t)" + ACRRepeat(")", Depth);
    const int64_t Before = ACRSubQueryTextTokens();
    int32_t Code = 0;
    try {
      Rows(SQL);
    } catch (const EACRException &E) {
      Code = E.NativeError;
    }
    EXPECT_EQ(Code, 30370);
    EXPECT_LE(ACRSubQueryTextTokens() - Before, int64_t{LevelTokens} * (Depth + 1));
  }
  // At the limit the nest runs; one more level is refused while the outer text is read.
  auto Nest = [&](int Depth) {
    return "select a from t where a in " + ACRRepeat(Level, Depth - 1) + "(select a from t)" +
           ACRRepeat(")", Depth - 1);
  };
  EXPECT_EQ(Rows(Nest(ACRMaxSubQueryNesting - 2)), 1);
  try {
    Rows(Nest(ACRMaxSubQueryNesting + 1));
    ADD_FAILURE() << "a nest past the limit ran";
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 30370);
  }
}

} // namespace
