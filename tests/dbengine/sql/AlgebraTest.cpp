// The relational operators built directly (without the SQL parser) over tiny tables with
// duplicates and NULLs, against brute-force references.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "dbengine/sql/ACRAlgebra.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {
using Cell = std::optional<int32_t>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;
const Cell N = std::nullopt;

std::string CellText(const Cell &C) { return C ? std::to_string(*C) : "NULL"; }

std::vector<std::string> Sorted(std::vector<std::string> V) {
  std::sort(V.begin(), V.end());
  return V;
}

class ACRAlgebra : public ACREngineTest {
protected:
  void TearDown() override {
    Tables.clear();
    ACREngineTest::TearDown();
  }

  // A MEMORY table of integer columns with an optional index on one column.
  void MakeTable(const std::string &Name, const std::vector<std::string> &Cols, const Rows &Data,
                 const std::string &IndexOn = "") {
    auto T = std::make_unique<TACRTable>();
    T->SetInMemory(true);
    T->SetTableName(Name);
    T->FieldDefs().Clear();
    for (const auto &C : Cols) T->FieldDefs().Add(C, ftInteger);
    if (!IndexOn.empty()) T->IndexDefs().Add("By" + IndexOn, IndexOn, 0);
    T->CreateTable();
    T->Open();
    for (const Row &R : Data) {
      T->Append();
      for (size_t I = 0; I < R.size(); ++I)
        if (R[I]) T->FieldByName(Cols[I]).SetAsInteger(*R[I]);
      T->Post();
    }
    T->Close();
    Tables.push_back(std::move(T));
  }

  std::unique_ptr<TACRAOTable> Table(const std::string &Name, const std::string &Alias = "", bool Live = false) {
    return std::make_unique<TACRAOTable>("MEMORY", Live, true, Alias.empty() ? Name : Alias, Name);
  }

  std::shared_ptr<TACRSQLExpression> Parse(const std::string &Text, bool Condition) {
    auto P = std::make_shared<TParsed>();
    Condition ? P->Condition(Text) : P->Value(Text);
    Parsed.push_back(P);
    auto E = std::make_shared<TACRSQLExpression>(std::move(P->E.Root));
    return E;
  }
  std::unique_ptr<TACRSQLExpression> Cond(const std::string &Text) {
    auto P = Parse(Text, true);
    return std::make_unique<TACRSQLExpression>(std::move(P->Root));
  }

  static TACRSelectListItem Field(const std::string &Q, const std::string &Name, const std::string &Alias = "") {
    TACRSelectListItem I;
    I.TableName = Q, I.FieldName = Name, I.Alias = Alias;
    return I;
  }
  TACRSelectListItem Expr(const std::string &Text, const std::string &Alias = "") {
    TACRSelectListItem I;
    I.IsExpression = true, I.Expression = Parse(Text, false), I.Alias = Alias;
    return I;
  }

  // Every result row as "v1|v2|...", in result order.
  static std::vector<std::string> Read(TACRAO &Root) {
    std::vector<std::string> Out;
    TACRVariant V;
    for (Root.First(); !Root.Eof(); Root.Next()) {
      std::string R;
      for (int32_t I = 0; I < Root.ResultColumnCount(); ++I) {
        Root.ReadResultValue(I, V);
        R += (I ? "|" : "") + (V.IsNull() ? std::string("NULL") : std::to_string(V.GetAsLargeInt()));
      }
      Out.push_back(R);
    }
    return Out;
  }
  static std::vector<std::string> Names(TACRAO &Root) {
    std::vector<std::string> Out;
    for (int32_t I = 0; I < Root.ResultColumnCount(); ++I) Out.push_back(Root.ResultColumnName(I));
    return Out;
  }

  std::vector<std::unique_ptr<TACRTable>> Tables;
  std::vector<std::shared_ptr<TParsed>> Parsed;
};

// ---- joins ----------------------------------------------------------------------------------------

// The reference: every pair of the product that matches, plus the unmatched rows a kind keeps.
std::vector<std::string> BruteJoin(const Rows &L, const Rows &R, int Kind,
                                   const std::function<bool(const Row &, const Row &)> &Match) {
  std::vector<std::string> Out;
  auto Text = [](const Row *A, const Row *B, size_t NA, size_t NB) {
    std::string S;
    for (size_t I = 0; I < NA; ++I) S += (S.empty() ? "" : "|") + (A ? CellText((*A)[I]) : "NULL");
    for (size_t I = 0; I < NB; ++I) S += "|" + (B ? CellText((*B)[I]) : "NULL");
    return S;
  };
  const size_t NA = 2, NB = 2;
  std::vector<bool> RightUsed(R.size());
  for (const Row &A : L) {
    bool Any = false;
    for (size_t J = 0; J < R.size(); ++J)
      if (Kind == 0 || Match(A, R[J])) {
        Out.push_back(Text(&A, &R[J], NA, NB));
        Any = true;
        RightUsed[J] = true;
      }
    if (!Any && (Kind == 2 || Kind == 4)) Out.push_back(Text(&A, nullptr, NA, NB));
  }
  if (Kind == 3 || Kind == 4)
    for (size_t J = 0; J < R.size(); ++J)
      if (!RightUsed[J]) Out.push_back(Text(nullptr, &R[J], NA, NB));
  return Sorted(Out);
}

bool KeysEqual(const Row &A, const Row &B) { return A[0] && B[0] && *A[0] == *B[0]; }

TEST_F(ACRAlgebra, JoinKindsMatchBruteForce) {
  const Rows L = {{1, 10}, {1, 11}, {2, 20}, {N, 30}, {4, 40}, {2, N}};
  const Rows R = {{1, 100}, {2, 200}, {2, 201}, {N, 300}, {5, 500}, {1, N}};
  const char *KindName[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
  int Case = 0;
  for (int Kind = 0; Kind <= 4; ++Kind)
    for (int Empty = 0; Empty < 3; ++Empty)   // none, left, right
      for (int Index = 0; Index < 4; ++Index) // bit 0: index on a.x, bit 1: index on b.x
        for (int Outer = -1; Outer <= 1; ++Outer)
          for (int Shape = 0; Shape < 3; ++Shape) { // keys, USING-like lists, NATURAL
            if (Kind == 0 && (Shape || Outer >= 0)) continue;
            const Rows &LD = Empty == 1 ? Rows{} : L;
            const Rows &RD = Empty == 2 ? Rows{} : R;
            const std::string A = "a" + std::to_string(Case), B = "b" + std::to_string(Case);
            ++Case;
            MakeTable(A, {"x", "y"}, LD, Index & 1 ? "x" : "");
            MakeTable(B, {"x", "z"}, RD, Index & 2 ? "x" : "");
            SCOPED_TRACE(std::string(KindName[Kind]) + " empty=" + std::to_string(Empty) + " index=" +
                         std::to_string(Index) + " outer=" + std::to_string(Outer) + " shape=" + std::to_string(Shape));
            TACRFields K1, K2;
            if (Shape == 0) K1.AddField(A, "x"), K2.AddField(B, "x");
            else K1.AddField(B, "x"), K2.AddField(A, "x"); // written the other way round
            const int32_t K = Kind;
            auto J = std::make_unique<TACRAOJoin>(Table(A), Shape == 2 ? nullptr : &K1, Shape == 2 ? nullptr : &K2,
                                                  Shape == 2, K, Table(B));
            J->ForceOuter = Outer;
            J->SetProjection({Field(A, "x"), Field(A, "y"), Field(B, "x"), Field(B, "z")}, false);
            J->Execute(true);
            EXPECT_EQ(Sorted(Read(*J)), BruteJoin(LD, RD, Kind, KeysEqual));
            J.reset();
            EXPECT_EQ(ACRTempTableCount(), 0);
          }
}

// An inner join on integer keys ordered by a key column gives its rows in that order and stores
// them without an order index; the rows are those of the indexed result, in the same key order
// (rows of equal keys come in the join's order, which the index did not keep either).
TEST_F(ACRAlgebra, JoinOrderedByItsKeyNeedsNoIndex) {
  const Rows L = {{2, 20}, {1, 10}, {1, 11}, {N, 30}, {4, 40}, {2, N}, {1, 12}};
  const Rows R = {{1, 100}, {2, 200}, {5, 500}, {2, 201}, {N, 300}, {1, N}};
  int Case = 0;
  for (int Index = 0; Index < 4; ++Index)
    for (int Outer = -1; Outer <= 1; ++Outer)
      for (const char *Key : {"x", "x_1"})
        for (int Kind : {1, 2}) {
          const std::string A = "a" + std::to_string(Case), B = "b" + std::to_string(Case);
          ++Case;
          MakeTable(A, {"x", "y"}, L, Index & 1 ? "x" : "");
          MakeTable(B, {"x", "z"}, R, Index & 2 ? "x" : "");
          SCOPED_TRACE("index=" + std::to_string(Index) + " outer=" + std::to_string(Outer) + " key=" + Key +
                       " kind=" + std::to_string(Kind));
          auto Run = [&](bool Searched, int32_t &Indexes) {
            TACRFields K1, K2;
            K1.AddField(A, "x"), K2.AddField(B, "x");
            TACRAOJoin J(Table(A), &K1, &K2, false, Kind, Table(B));
            J.ForceOuter = Kind == 1 ? Outer : -1;
            J.KeySearched = Searched;
            J.SetProjection({Field(A, "x"), Field(A, "y"), Field(B, "x"), Field(B, "z")}, false);
            J.SetOrderBy(Key, "", true, "", "");
            J.Execute(true);
            Indexes = J.ResultTable()->IndexDefs().Count();
            return Read(J);
          };
          int32_t InOrder = -1, Indexed = -1;
          const auto Got = Run(false, InOrder), Want = Run(true, Indexed);
          auto Keys = [&](const std::vector<std::string> &Rs) {
            std::vector<std::string> K;
            for (const std::string &Row : Rs) K.push_back(Row.substr(0, Row.find('|')));
            return K;
          };
          EXPECT_EQ(Keys(Got), Keys(Want));
          EXPECT_EQ(Sorted(Got), Sorted(Want));
          EXPECT_EQ(Sorted(Got), BruteJoin(L, R, Kind, KeysEqual));
          EXPECT_EQ(Indexed, 1);
          // Only the inner join comes in order; the LEFT join's NULL-extended rows keep the index.
          EXPECT_EQ(InOrder, Kind == 1 ? 0 : 1);
          EXPECT_EQ(ACRTempTableCount(), 0);
        }
}

// A copy ordered by integer columns that no index serves is sorted in memory and stored in order
// without an index: the same rows in the same order of the order columns as the indexed copy
// (NULL first), with DISTINCT, TOP and a condition.
TEST_F(ACRAlgebra, SortedCopiesNeedNoIndex) {
  MakeTable("t", {"a", "b", "c"}, {{3, 1, 5}, {1, 2, 6}, {N, 1, 7}, {3, N, 8}, {1, 2, 9}, {2, 1, 5}, {N, N, 6}});
  struct Case {
    const char *Name;
    const char *Order;
    std::vector<TACRSelectListItem> Items;
    bool Distinct;
    int64_t Top;
    const char *Where;
  };
  const std::vector<Case> Cases = {
      {"one column", "a", {Field("", "a"), Field("", "c")}, false, -1, ""},
      {"two columns", "b;a", {Field("", "a"), Field("", "b"), Field("", "c")}, false, -1, ""},
      {"hidden order column", "b", {Field("", "c")}, false, -1, ""},
      {"distinct", "", {Field("", "a"), Field("", "b")}, true, -1, ""},
      {"distinct ordered", "b", {Field("", "b")}, true, -1, ""},
      {"top", "a", {Field("", "a"), Field("", "c")}, false, 3, ""},
      {"condition", "a", {Field("", "a"), Field("", "c")}, false, -1, "c > 5"},
      {"expression", "", {Expr("a + b", "s"), Field("", "c")}, false, -1, ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Run = [&](bool Searched, int32_t &Indexes) {
      TACRAOTable T("MEMORY", false, true, "t", "t");
      T.KeySearched = Searched;
      if (*C.Where) T.SetCondition(Cond(C.Where));
      T.SetProjection(C.Items, C.Distinct);
      if (*C.Order) T.SetOrderBy(C.Order, "", true, "", "");
      else if (!C.Distinct) T.SetOrderBy("s", "", true, "", "");
      if (C.Top >= 0) T.SetTop(1, C.Top);
      T.Execute(false);
      Indexes = T.ResultTable()->IndexDefs().Count();
      return Read(T);
    };
    int32_t InOrder = -1, Indexed = -1;
    const auto Got = Run(false, InOrder), Want = Run(true, Indexed);
    // TOP keeps the first rows of the order: which of equal ones is not fixed.
    if (C.Top < 0) EXPECT_EQ(Sorted(Got), Sorted(Want));
    EXPECT_EQ(Got.size(), Want.size());
    EXPECT_EQ(Indexed, C.Top < 0 ? 1 : 0); // the TOP window is a copy of its own
    EXPECT_EQ(InOrder, 0);
    // The first shown column is an order column in every case but "hidden order column".
    if (std::string(C.Name) != "hidden order column") {
      auto First = [](const std::vector<std::string> &Rs) {
        std::vector<std::string> K;
        for (const std::string &R : Rs) K.push_back(R.substr(0, R.find('|')));
        return K;
      };
      EXPECT_EQ(First(Got), First(Want));
    }
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

// UNION of integer columns is sorted in memory and stored in order without an index: the rows of
// the indexed result, in the same order of the order columns.
TEST_F(ACRAlgebra, SortedUnionsNeedNoIndex) {
  MakeTable("l", {"a", "b"}, {{3, 1}, {1, 2}, {N, 1}, {3, N}, {1, 2}, {N, N}}, "a");
  MakeTable("r", {"a", "b"}, {{1, 2}, {4, 4}, {N, N}, {3, 1}, {0, N}});
  struct Case {
    const char *Name;
    bool Distinct;
    const char *Order;
  };
  for (const Case &C :
       {Case{"distinct", true, ""}, Case{"distinct ordered", true, "b"}, Case{"all ordered", false, "b;a"}}) {
    SCOPED_TRACE(C.Name);
    auto Run = [&](bool Searched, int32_t &Indexes) {
      auto L = Table("l");
      L->SetProjection({Field("", "a"), Field("", "b")}, false);
      auto R = Table("r");
      R->SetProjection({Field("", "a"), Field("", "b")}, false);
      TACRAOUnion U(std::move(L), nullptr, C.Distinct, false, TACRSetOperator::Union, std::move(R));
      U.KeySearched = Searched;
      if (*C.Order) U.SetOrderBy(C.Order, "", true, "", "");
      U.Execute(false);
      Indexes = U.ResultTable()->IndexDefs().Count();
      return Read(U);
    };
    int32_t InOrder = -1, Indexed = -1;
    const auto Got = Run(false, InOrder), Want = Run(true, Indexed);
    EXPECT_EQ(Sorted(Got), Sorted(Want));
    EXPECT_EQ(InOrder, 0);
    EXPECT_EQ(Indexed, 1);
    if (C.Distinct && !*C.Order) EXPECT_EQ(Got, Want); // every column is a key: no equal rows
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

TEST_F(ACRAlgebra, OuterJoinOnConditionsArePartOfTheMatch) {
  const Rows L = {{1, 3}, {1, 7}, {2, 9}, {3, 1}, {N, 8}};
  const Rows R = {{1, 100}, {1, 101}, {2, 200}, {3, 300}};
  MakeTable("a", {"x", "y"}, L);
  MakeTable("b", {"x", "z"}, R, "x");
  // a LEFT JOIN b ON a.x = b.x AND a.y > 5, and the same with a condition on the inner side.
  struct Case {
    int Kind;
    const char *On;
    std::function<bool(const Row &, const Row &)> Match;
  } Cases[] = {
      {2, "a.y > 5", [](const Row &A, const Row &B) { return KeysEqual(A, B) && A[1] && *A[1] > 5; }},
      {2, "b.z > 100", [](const Row &A, const Row &B) { return KeysEqual(A, B) && *B[1] > 100; }},
      {3, "a.y > 5", [](const Row &A, const Row &B) { return KeysEqual(A, B) && A[1] && *A[1] > 5; }},
      {4, "a.y < 8", [](const Row &A, const Row &B) { return KeysEqual(A, B) && A[1] && *A[1] < 8; }},
      {1, "a.y > 5", [](const Row &A, const Row &B) { return KeysEqual(A, B) && A[1] && *A[1] > 5; }},
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Kind) + " " + C.On);
    TACRFields K1, K2;
    K1.AddField("a", "x"), K2.AddField("b", "x");
    auto J = std::make_unique<TACRAOJoin>(Table("a"), &K1, &K2, false, C.Kind, Table("b"));
    J->SetOnCondition(Cond(C.On));
    J->SetProjection({Field("a", "x"), Field("a", "y"), Field("b", "x"), Field("b", "z")}, false);
    J->Execute(true);
    EXPECT_EQ(Sorted(Read(*J)), BruteJoin(L, R, C.Kind, C.Match));
  }
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// WHERE pushed down through an outer join: parts on the preserved side go to it, parts on the
// other side stay above the join and see the NULL-extended rows.
TEST_F(ACRAlgebra, WherePushedDownThroughALeftJoin) {
  const Rows L = {{1, 3}, {1, 7}, {2, 9}, {3, 8}, {N, 8}};
  const Rows R = {{1, 100}, {2, 200}};
  MakeTable("a", {"x", "y"}, L);
  MakeTable("b", {"x", "z"}, R);
  TACRFields K1, K2;
  K1.AddField("a", "x"), K2.AddField("b", "x");
  auto J = std::make_unique<TACRAOJoin>(Table("a"), &K1, &K2, false, 2, Table("b"));
  auto Where = Cond("a.y > 5 AND b.z IS NULL");
  Where->PushDownConditions(J.get(), false);
  EXPECT_TRUE(Where->IsEmpty());
  J->SetProjection({Field("a", "x"), Field("a", "y"), Field("b", "x"), Field("b", "z")}, false);
  J->Execute(true);
  EXPECT_EQ(Sorted(Read(*J)), Sorted({"3|8|NULL|NULL", "NULL|8|NULL|NULL"}));
  J.reset();
  EXPECT_EQ(ACRTempTableCount(), 0);
}

TEST_F(ACRAlgebra, JoinErrorsAndColumnNames) {
  MakeTable("a", {"x", "y"}, {{1, 2}});
  MakeTable("b", {"x", "z"}, {{1, 3}});
  MakeTable("c", {"p", "q"}, {{1, 3}});
  TACRFields A1, B1, Two;
  A1.AddField("a", "x"), B1.AddField("b", "x"), Two.AddField("a", "x"), Two.AddField("a", "y");
  EXPECT_EQ(ACRErrorOf([&] { TACRAOJoin J(Table("a"), &A1, &Two, false, 1, Table("b")); }).first, 10330);
  TACRFields Ay;
  Ay.AddField("a", "y");
  EXPECT_EQ(ACRErrorOf([&] { TACRAOJoin J(Table("a"), &A1, &Ay, false, 1, Table("b")); }).first, 10334);
  TACRFields Zz;
  Zz.AddField("b", "zz");
  EXPECT_EQ(ACRErrorOf([&] { TACRAOJoin J(Table("a"), &A1, &Zz, false, 1, Table("b")); }).first, 10331);
  // NATURAL without a shared column pairs every row with every row (it raised 10333).
  {
    TACRAOJoin J(Table("a"), nullptr, nullptr, true, 1, Table("c"));
    J.SetProjection({Field("a", "y"), Field("c", "q")}, false);
    J.Execute(true);
    EXPECT_EQ(Read(J), (std::vector<std::string>{"2|3"}));
  }
  // The same name on both sides: x and x_1; shown alone, the second is x again.
  {
    TACRAOJoin J(Table("a"), &A1, &B1, false, 1, Table("b"));
    J.SetProjection({Field("a", "x"), Field("b", "x")}, false);
    J.Execute(true);
    EXPECT_EQ(Names(J), (std::vector<std::string>{"x", "x_1"}));
    EXPECT_EQ(Read(J), (std::vector<std::string>{"1|1"}));
  }
  {
    TACRAOJoin J(Table("a"), &A1, &B1, false, 1, Table("b"));
    J.SetProjection({Field("b", "x")}, false);
    J.Execute(true);
    EXPECT_EQ(Names(J), (std::vector<std::string>{"x"}));
  }
  // An expression without alias is named "Expr" and a number; a column shown twice is a copy.
  {
    TACRAOTable T("MEMORY", false, true, "a", "a");
    T.SetProjection({Expr("x + y"), Field("", "x"), Field("", "x", "again")}, false);
    T.Execute(true);
    const auto N = Names(T);
    ASSERT_EQ(N.size(), 3u);
    EXPECT_EQ(N[0].rfind("Expr", 0), 0u);
    EXPECT_GT(N[0].size(), 4u);
    EXPECT_TRUE(std::all_of(N[0].begin() + 4, N[0].end(), ::isdigit)) << N[0];
    EXPECT_EQ(N[1], "x");
    EXPECT_EQ(N[2], "again");
    EXPECT_EQ(Read(T), (std::vector<std::string>{"3|1|1"}));
  }
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// An expression column without alias takes its number from the engine's source of generated
// names: seeded alike, the same names come again, and two such columns differ.
TEST_F(ACRAlgebra, ExpressionNamesComeFromTheSeededSource) {
  MakeTable("a", {"x", "y"}, {{1, 2}});
  auto NamesUnderSeed = [&](uint32_t Seed) {
    SeedRandomNumbers(Seed);
    TACRAOTable T("MEMORY", false, true, "a", "a");
    T.SetProjection({Expr("x + y"), Expr("x * y")}, false);
    T.Execute(true);
    EXPECT_EQ(Read(T), (std::vector<std::string>{"3|2"}));
    return Names(T);
  };
  SeedRandomNumbers(7);
  const std::string First = AppendRandomNumber("Expr"), Second = AppendRandomNumber("Expr");
  const auto N = NamesUnderSeed(7);
  EXPECT_EQ(N, (std::vector<std::string>{First, Second}));
  EXPECT_EQ(NamesUnderSeed(7), N);
  EXPECT_NE(NamesUnderSeed(8), N);
  EXPECT_NE(N[0], N[1]);
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// ---- table operator -------------------------------------------------------------------------------

TEST_F(ACRAlgebra, TableOperatorLiveOrCopy) {
  MakeTable("t", {"a", "b", "c"}, {{1, 1, 5}, {2, 1, 6}, {3, 2, 7}, {N, 1, 8}}, "a");
  struct Case {
    const char *Name;
    bool Live;
    std::vector<TACRSelectListItem> Items;
    bool Distinct;
    std::string Order;
    bool Copied;
    std::vector<std::string> Rows;
  };
  const std::vector<Case> Cases = {
      {"read-only root copies", false, {Field("", "a")}, false, "", true, {"1", "2", "NULL"}},
      {"RequestLive keeps the table", true, {Field("", "a")}, false, "", false, {"1", "2", "NULL"}},
      {"an expression column copies", true, {Expr("a + 1", "a1")}, false, "", true, {"2", "3", "NULL"}},
      {"DISTINCT copies", true, {Field("", "b")}, true, "", true, {"1"}},
      {"an indexed order stays live", true, {Field("", "a")}, false, "A", false, {"NULL", "1", "2"}},
      {"an unindexed order copies", true, {Field("", "a")}, false, "C", true, {"1", "2", "NULL"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TACRAOTable T("MEMORY", C.Live, true, "t", "t");
    // Q8: the condition reads b, which the select list does not show.
    T.SetCondition(Cond("b = 1"));
    T.SetProjection(C.Items, C.Distinct);
    if (!C.Order.empty()) T.SetOrderBy(C.Order, "", true, "", "");
    T.Execute(true);
    EXPECT_EQ(T.Copied(), C.Copied);
    if (C.Order.empty()) EXPECT_EQ(Sorted(Read(T)), Sorted(C.Rows));
    else EXPECT_EQ(Read(T), C.Rows);
  }
  EXPECT_EQ(ACRTempTableCount(), 0);
  // Under a join the table is not the root and stays live.
  {
    TACRFields K1, K2;
    K1.AddField("x", "a"), K2.AddField("y", "a");
    auto L = Table("t", "x");
    TACRAOTable *LP = L.get();
    TACRAOJoin J(std::move(L), &K1, &K2, false, 1, Table("t", "y"));
    J.SetProjection({Field("x", "a")}, false);
    LP->Execute(false);
    EXPECT_FALSE(LP->Copied());
  }
}

TEST_F(ACRAlgebra, HiddenColumnsAreNeverReadInAnothersPlace) {
  MakeTable("t", {"a", "b", "c"}, {{1, 2, 3}});
  TACRAOTable T("MEMORY", false, true, "t", "t");
  T.SetProjection({Field("", "c")}, false);
  T.Execute(true);
  EXPECT_EQ(Read(T), (std::vector<std::string>{"3"}));
  TACRVariant V;
  EXPECT_EQ(ACRErrorOf([&] { T.GetFieldValue(V, 0, false, true); }).first, 10309);
  EXPECT_EQ(ACRErrorOf([&] { T.GetFieldValue(V, 1, true, true); }).first, 10309);
  EXPECT_EQ(ACRErrorOf([&] { T.GetFieldValue(V, 9, true, true); }).first, 10307);
  EXPECT_EQ(ACRErrorOf([&] { T.SetProjection({Field("", "zz")}, false); }).first, 10305);
  EXPECT_EQ(ACRErrorOf([&] { T.GetOrderByColumnName(2); }).first, 11395);
}

TEST_F(ACRAlgebra, TopDistinctAndOrderTogether) {
  // Inserted out of order, with duplicates and NULLs.
  const Rows Data = {{5, 1}, {3, 2}, {N, 3}, {9, 4}, {1, 5}, {3, 6}, {N, 7}, {7, 8}, {1, 9}};
  for (int Indexed = 0; Indexed < 2; ++Indexed) {
    const std::string Name = "t" + std::to_string(Indexed);
    MakeTable(Name, {"x", "y"}, Data, Indexed ? "x" : "");
    struct Case {
      const char *What;
      int64_t First, Count;
      bool Distinct;
      const char *Order, *Desc;
      std::vector<std::string> Rows;
    };
    const std::vector<Case> Cases = {
        {"TOP 3 ORDER BY x: the three smallest", -1, 3, false, "x", "", {"NULL", "NULL", "1"}},
        {"TOP 3, 2 ORDER BY x DESC", 2, 3, false, "x", "x", {"7", "5", "3"}},
        {"DISTINCT ORDER BY x", -1, -1, true, "x", "", {"NULL", "1", "3", "5", "7", "9"}},
        {"DISTINCT TOP 4 ORDER BY x DESC", -1, 4, true, "x", "x", {"9", "7", "5", "3"}},
        {"DISTINCT without order folds NULLs", -1, -1, true, "", "", {"1", "3", "5", "7", "9", "NULL"}},
        {"TOP 0", -1, 0, false, "x", "", {}},
    };
    for (const Case &C : Cases) {
      SCOPED_TRACE(std::string(C.What) + (Indexed ? " indexed" : " unindexed"));
      auto Top = std::make_unique<TACRAOSQLTopRowCount>(Table(Name));
      if (C.Count >= 0) Top->SetTop(C.First, C.Count);
      Top->SetProjection({Field("", "x")}, C.Distinct);
      if (*C.Order) Top->SetOrderBy(C.Order, C.Desc, true, "", "");
      Top->Execute(true);
      if (*C.Order) EXPECT_EQ(Read(*Top), C.Rows);
      else EXPECT_EQ(Sorted(Read(*Top)), Sorted(C.Rows));
      Top.reset();
      EXPECT_EQ(ACRTempTableCount(), 0);
    }
    // DISTINCT on the table operator itself, read through an index (sorted source) or not.
    TACRAOTable T("MEMORY", false, true, Name, Name);
    T.SetProjection({Field("", "x")}, true);
    T.SetOrderBy("x", "", true, "", "");
    T.SetDistinct("x");
    T.Execute(true);
    EXPECT_EQ(Read(T), (std::vector<std::string>{"NULL", "1", "3", "5", "7", "9"}));
  }
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// ---- grouping -------------------------------------------------------------------------------------

TEST_F(ACRAlgebra, GroupingAndAggregates) {
  MakeTable("g", {"k", "v"}, {{2, 5}, {1, 3}, {N, 4}, {2, N}, {N, 6}, {1, 1}, {2, 7}});
  MakeTable("e", {"k", "v"}, {});
  auto Group = [&](const std::string &Table_, const std::vector<std::string> &Keys,
                   std::vector<TACRSelectListItem> Items, const char *Having = nullptr) {
    TACRFields L;
    for (const auto &K : Keys) L.AddField("", K);
    auto G = std::make_unique<TACRAOGroupBy>(Table(Table_), &L);
    if (Having) G->SetCondition(Cond(Having));
    G->SetProjection(Items, false);
    G->Execute(true);
    return G;
  };
  // One row per key in key order; NULL keys form one group; COUNT(v) skips NULLs.
  EXPECT_EQ(Read(*Group("g", {"k"},
                        {Field("", "k"), Expr("count(*)", "n"), Expr("count(v)", "nv"), Expr("min(v)", "lo"),
                         Expr("sum(v)", "s")})),
            (std::vector<std::string>{"NULL|2|2|4|10", "1|2|2|1|4", "2|3|2|5|12"}));
  EXPECT_EQ(Read(*Group("g", {"k"}, {Field("", "k"), Expr("max(v)", "m")}, "count(*) > 2")),
            (std::vector<std::string>{"2|7"}));
  // No GROUP BY: one row; over an empty table the aggregate-only row.
  EXPECT_EQ(Read(*Group("g", {}, {Expr("count(*)", "n"), Expr("max(v)", "m")})), (std::vector<std::string>{"7|7"}));
  EXPECT_EQ(Read(*Group("e", {}, {Expr("count(*)", "n"), Expr("max(v)", "m")})), (std::vector<std::string>{"0|NULL"}));
  EXPECT_EQ(Read(*Group("e", {"k"}, {Field("", "k")})), (std::vector<std::string>{}));
  EXPECT_EQ(ACRTempTableCount(), 0);

  EXPECT_EQ(ACRErrorOf([&] { Group("g", {"k"}, {Field("", "k"), Field("", "v")}); }).first, 10342);
  EXPECT_EQ(ACRErrorOf([&] { Group("g", {"k"}, {Field("", "zz"), Expr("count(*)", "n")}); }).first, 10341);
  EXPECT_EQ(ACRErrorOf([&] { Group("g", {"zz"}, {Expr("count(*)", "n")}); }).first, 10343);
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// The phrase search: a comma key join of occurrence tables on NoteId, grouped by note with
// count(*) and the least position difference.
TEST_F(ACRAlgebra, PhraseSearchShapeMatchesBruteForce) {
  Rows R1, R2, R3;
  for (int32_t I = 0; I < 60; ++I) {
    R1.push_back({I % 7, (I * 13) % 50});
    R2.push_back({I % 5, (I * 17) % 50});
    R3.push_back({I % 3, (I * 11) % 50});
  }
  for (int Indexed = 0; Indexed < 2; ++Indexed) {
    const std::string S = std::to_string(Indexed);
    MakeTable("r1_" + S, {"NoteId", "WrdPosition"}, R1, Indexed ? "NoteId" : "");
    MakeTable("r2_" + S, {"NoteId", "WrdPosition"}, R2, Indexed ? "NoteId" : "");
    MakeTable("r3_" + S, {"NoteId", "WrdPosition"}, R3, Indexed ? "NoteId" : "");
    // Two tables.
    {
      std::map<int32_t, std::pair<int, int>> Ref;
      for (const Row &A : R1)
        for (const Row &B : R2)
          if (*A[0] == *B[0]) {
            auto [It, New] = Ref.try_emplace(*A[0], 0, 1 << 30);
            It->second.first++;
            It->second.second = std::min(It->second.second, *B[1] - *A[1]);
          }
      std::vector<std::string> Want;
      for (auto &[K, V] : Ref)
        Want.push_back(std::to_string(K) + "|" + std::to_string(V.first) + "|" + std::to_string(V.second));
      TACRFields K1, K2, G;
      K1.AddField("f1", "NoteId"), K2.AddField("f2", "NoteId"), G.AddField("f1", "NoteId");
      auto J = std::make_unique<TACRAOJoin>(Table("r1_" + S, "f1"), &K1, &K2, false, 1, Table("r2_" + S, "f2"));
      TACRAOGroupBy Gr(std::move(J), &G);
      Gr.SetProjection(
          {Field("f1", "NoteId"), Expr("count(*)", "sm"), Expr("min(f2.WrdPosition - f1.WrdPosition)", "cg")}, false);
      Gr.Execute(true);
      EXPECT_EQ(Read(Gr), Want);
    }
    // Three tables as a left-deep chain.
    {
      std::map<int32_t, std::pair<int, int>> Ref;
      for (const Row &A : R1)
        for (const Row &B : R2)
          for (const Row &C : R3)
            if (*A[0] == *B[0] && *B[0] == *C[0]) {
              auto [It, New] = Ref.try_emplace(*A[0], 0, 1 << 30);
              It->second.first++;
              It->second.second = std::min(It->second.second, *C[1] - *A[1]);
            }
      std::vector<std::string> Want;
      for (auto &[K, V] : Ref)
        Want.push_back(std::to_string(K) + "|" + std::to_string(V.first) + "|" + std::to_string(V.second));
      TACRFields K1, K2, K3, K4, G;
      K1.AddField("f1", "NoteId"), K2.AddField("f2", "NoteId");
      K3.AddField("f2", "NoteId"), K4.AddField("f3", "NoteId");
      G.AddField("f1", "NoteId");
      auto J1 = std::make_unique<TACRAOJoin>(Table("r1_" + S, "f1"), &K1, &K2, false, 1, Table("r2_" + S, "f2"));
      auto J2 = std::make_unique<TACRAOJoin>(std::move(J1), &K3, &K4, false, 1, Table("r3_" + S, "f3"));
      TACRAOGroupBy Gr(std::move(J2), &G);
      Gr.SetProjection(
          {Field("f1", "NoteId"), Expr("count(*)", "sm"), Expr("min(f3.WrdPosition - f1.WrdPosition)", "cg")}, false);
      Gr.Execute(true);
      EXPECT_EQ(Read(Gr), Want);
    }
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

// Long runs of equal keys over many index leaves: the grouping reads its input by stepping from
// entry to entry, live through the source's index or through the sorted copy.
TEST_F(ACRAlgebra, GroupingOverLongRunsMatchesBruteForce) {
  Rows Data;
  for (int32_t I = 0; I < 4000; ++I) Data.push_back({I % 11 == 0 ? N : Cell((I * 7) % 13), (I * 31) % 997});
  std::map<std::optional<int32_t>, std::tuple<int, int, int, int64_t>> Ref; // count, min, max, sum
  for (const Row &R : Data) {
    auto [It, New] = Ref.try_emplace(R[0], 0, 1 << 30, -1, 0);
    auto &[C, Lo, Hi, Sum] = It->second;
    ++C, Lo = std::min(Lo, *R[1]), Hi = std::max(Hi, *R[1]), Sum += *R[1];
  }
  std::vector<std::string> Want;
  for (auto &[K, V] : Ref)
    Want.push_back(CellText(K) + "|" + std::to_string(std::get<0>(V)) + "|" + std::to_string(std::get<1>(V)) + "|" +
                   std::to_string(std::get<2>(V)) + "|" + std::to_string(std::get<3>(V)));
  for (const bool Indexed : {true, false}) {
    const std::string Name = Indexed ? "runs_i" : "runs_n";
    MakeTable(Name, {"k", "v"}, Data, Indexed ? "k" : "");
    TACRFields L;
    L.AddField("", "k");
    TACRAOGroupBy G(Table(Name), &L);
    G.SetProjection(
        {Field("", "k"), Expr("count(*)", "n"), Expr("min(v)", "lo"), Expr("max(v)", "hi"), Expr("sum(v)", "s")},
        false);
    G.Execute(true);
    EXPECT_EQ(Read(G), Want) << Name;
  }
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// A dataset reading a table in index order while another dataset changes it between its steps
// sees the table as it is at each step: the next record is the one after the current record's
// stored key, with records inserted ahead, deleted ahead and moved counted.
TEST_F(ACRAlgebra, IndexOrderReadFollowsChangesOfAnotherDataSet) {
  const int32_t Count = 2000;
  Rows Data;
  for (int32_t I = 0; I < Count; ++I) Data.push_back({I * 10, I});
  MakeTable("walk", {"k", "v"}, Data, "k");
  std::map<int32_t, int32_t> Live; // key -> v, as the table holds it
  for (const Row &R : Data) Live[*R[0]] = *R[1];
  TACRTable Reader, Writer;
  for (TACRTable *T : {&Reader, &Writer}) {
    T->SetInMemory(true);
    T->SetTableName("walk");
    T->Open();
    T->SetIndexName("Byk");
  }
  // What each step does through the writer, in turn: nothing, an insert just ahead, a delete of
  // the next record, the current record moved ahead past its neighbour, a payload edit.
  int32_t Steps = 0, NextV = Count;
  Reader.First();
  int32_t Expected = Live.begin()->first;
  while (!Reader.Eof() && Steps < 3 * Count) {
    const int32_t K = Reader.FieldByName("k").AsInteger();
    ASSERT_EQ(Expected, K) << "step " << Steps;
    ASSERT_EQ(Live.at(K), Reader.FieldByName("v").AsInteger()) << "step " << Steps;
    int32_t Current = K;
    switch (Steps++ % 5) {
    case 1:
      if (!Live.count(K + 5)) {
        Writer.Append();
        Writer.FieldByName("k").SetAsInteger(K + 5);
        Writer.FieldByName("v").SetAsInteger(NextV);
        Writer.Post();
        Live[K + 5] = NextV++;
      }
      break;
    case 2: {
      const auto It = Live.upper_bound(K);
      if (It != Live.end()) {
        ASSERT_TRUE(Writer.Locate("k", {TVariant::FromInt(It->first)}, 0));
        Writer.Delete();
        Live.erase(It);
      }
      break;
    }
    case 3: {
      const auto It = Live.upper_bound(K);
      if (It != Live.end() && !Live.count(It->first + 1)) {
        ASSERT_TRUE(Writer.Locate("k", {TVariant::FromInt(K)}, 0));
        Writer.Edit();
        Writer.FieldByName("k").SetAsInteger(It->first + 1);
        Writer.Post();
        Live[It->first + 1] = Live.at(K);
        Live.erase(K);
        Current = It->first + 1;
      }
      break;
    }
    case 4:
      ASSERT_TRUE(Writer.Locate("k", {TVariant::FromInt(K)}, 0));
      Writer.Edit();
      Writer.FieldByName("v").SetAsInteger(NextV);
      Writer.Post();
      Live[K] = NextV++;
      break;
    default: break;
    }
    Reader.Next();
    const auto Following = Live.upper_bound(Current);
    if (Following == Live.end()) break;
    Expected = Following->first;
  }
  EXPECT_TRUE(Reader.Eof());
  EXPECT_GT(Steps, Count / 2);
  Reader.Close();
  Writer.Close();
}

// ---- set operators --------------------------------------------------------------------------------

TEST_F(ACRAlgebra, SetOperators) {
  MakeTable("s", {"a", "b"}, {{1, 10}, {1, 10}, {2, 20}, {N, 30}, {N, 30}, {3, 40}});
  MakeTable("u", {"b", "a"}, {{10, 1}, {50, 5}, {30, N}, {60, 5}});
  auto Op = [&](int Kind, bool Distinct, bool Corresponding, std::vector<TACRSelectListItem> LItems,
                std::vector<TACRSelectListItem> RItems, const TACRFields *By = nullptr) {
    auto L = Table("s");
    L->SetProjection(LItems, false);
    auto R = Table("u");
    R->SetProjection(RItems, false);
    auto U = std::make_unique<TACRAOUnion>(std::move(L), By, Distinct, Corresponding,
                                           static_cast<TACRSetOperator>(Kind), std::move(R));
    U->Execute(true);
    return Sorted(Read(*U));
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(Op(0, true, false, {Field("", "a")}, {Field("", "a")}), Sorted(V{"1", "2", "3", "5", "NULL"}));
  EXPECT_EQ(Op(0, false, false, {Field("", "a")}, {Field("", "a")}),
            Sorted(V{"1", "1", "2", "NULL", "NULL", "3", "1", "5", "NULL", "5"}));
  EXPECT_EQ(Op(2, true, false, {Field("", "a")}, {Field("", "a")}), Sorted(V{"2", "3"}));
  EXPECT_EQ(Op(1, true, false, {Field("", "a")}, {Field("", "a")}), Sorted(V{"1", "NULL"}));
  // By position a pairs with u.b; with CORRESPONDING by name.
  EXPECT_EQ(Op(0, true, false, {Field("", "a"), Field("", "b")}, {Field("", "b")}),
            Sorted(V{"1", "2", "3", "10", "30", "50", "60", "NULL"}));
  EXPECT_EQ(Op(0, true, true, {Field("", "a")}, {Field("", "b"), Field("", "a")}),
            Sorted(V{"1", "2", "3", "5", "NULL"}));
  TACRFields By;
  By.AddField("", "b");
  EXPECT_EQ(Op(2, true, true, {Field("", "a"), Field("", "b")}, {Field("", "b"), Field("", "a")}, &By),
            Sorted(V{"20", "40"}));
  // ALL forms are multiset operations: s.a is {1, 1, 2, NULL, NULL, 3}, u.a {1, 5, NULL, 5}.
  EXPECT_EQ(Op(1, false, false, {Field("", "a")}, {Field("", "a")}), Sorted(V{"1", "NULL"}));
  EXPECT_EQ(Op(2, false, false, {Field("", "a")}, {Field("", "a")}), Sorted(V{"1", "2", "NULL", "3"}));
  EXPECT_EQ(Op(2, false, false, {Field("", "b")}, {Field("", "b")}), Sorted(V{"10", "20", "30", "40"}));
  TACRFields None;
  None.AddField("", "zz");
  EXPECT_EQ(ACRErrorOf([&] { Op(0, true, true, {Field("", "a")}, {Field("", "a")}, &None); }).first, 10339);
  TACRFields Empty;
  EXPECT_EQ(ACRErrorOf([&] { Op(0, true, true, {Field("", "a")}, {Field("", "a")}, &Empty); }).first, 10337);
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// Column pairs: Integer with AutoInc pairs; other types that differ are an error rather than a
// column silently left out.
TEST_F(ACRAlgebra, SetOperatorTypePairing) {
  MakeTable("s", {"a", "b"}, {{1, 2}});
  {
    auto T = std::make_unique<TACRTable>();
    T->SetInMemory(true);
    T->SetTableName("w");
    T->FieldDefs().Add("id", ftAutoInc);
    T->FieldDefs().Add("txt", ftString, 10);
    T->CreateTable();
    T->Open();
    T->Append();
    T->FieldByName("txt").SetAsString("x");
    T->Post();
    T->Close();
    Tables.push_back(std::move(T));
  }
  auto Run = [&](const char *L1, const char *R1) {
    auto L = Table("s");
    L->SetProjection({Field("", L1)}, false);
    auto R = Table("w");
    R->SetProjection({Field("", R1)}, false);
    TACRAOUnion U(std::move(L), nullptr, true, false, TACRSetOperator::Union, std::move(R));
    U.Execute(true);
    return Sorted(Read(U));
  };
  EXPECT_EQ(Run("a", "id"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(ACRErrorOf([&] { Run("a", "txt"); }),
            std::make_pair(10340, std::string("Error - incompatible column types in set operation. Field1 = 'a', "
                                              "Field2 = 'txt' - Native error: 10340")));
  EXPECT_EQ(ACRTempTableCount(), 0);
}
} // namespace
