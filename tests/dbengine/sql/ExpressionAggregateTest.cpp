// Aggregate functions in expressions (a table of cases, errors and result types) and sub-queries
// in expressions: run once, and their rules.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// A value cell: NULL, an Int32, a double or a text.
struct TVal {
  enum { Null, Int, Dbl, Txt } Kind = Null;
  int64_t I = 0;
  double D = 0;
  std::string S;
  void Put(TACRVariant &V) const {
    V.Clear();
    switch (Kind) {
    case Null: V.Clear(bftInt32); break;
    case Int: V.SetAsInteger(static_cast<int32_t>(I)); break;
    case Dbl: V.SetAsDouble(D); break;
    case Txt: V.SetAsString(S); break;
    }
  }
};
TVal N() { return {}; }
TVal I(int64_t X) { return {TVal::Int, X, 0, ""}; }
TVal D(double X) { return {TVal::Dbl, 0, X, ""}; }
TVal T(const char *X) { return {TVal::Txt, 0, 0, X}; }

// Runs one group of values through an aggregate and returns its value as text.
std::string Aggregate(uint8_t Code, bool Distinct, const std::vector<TVal> &Values) {
  auto Op = std::make_unique<TACRExprNodeConst>();
  TACRExprNodeConst *Cell = Op.get();
  TACRExprNodeAggregated A(Code, Distinct, Code == opAggCountAll ? nullptr : std::move(Op));
  A.ResetAggregates();
  for (const TVal &V : Values) {
    V.Put(Cell->Value);
    A.AccumulateAggregates();
  }
  return ValueText(A.Evaluate());
}

TEST(ACRExpressionAggregates, Table) {
  const struct {
    uint8_t Code;
    bool Distinct;
    std::vector<TVal> Values;
    const char *Result;
  } Cases[] = {
      {opAggCount, false, {I(1), N(), I(2)}, "2"},
      {opAggCountAll, false, {I(1), N(), I(2)}, "3"},
      {opAggSum, false, {I(1), N(), I(2)}, "3"},
      {opAggAvg, false, {I(1), N(), I(2)}, "1.5"},
      {opAggMin, false, {I(1), N(), I(2)}, "1"},
      {opAggMax, false, {I(1), N(), I(2)}, "2"},
      {opAggCount, true, {I(1), I(1), I(2)}, "2"},
      {opAggSum, true, {I(1), I(1), I(2)}, "3"},
      {opAggAvg, true, {I(1), I(1), I(2), N()}, "1.5"},
      {opAggCount, true, {T("a"), T("A"), T("a")}, "2"},
      {opAggMin, true, {I(3), I(1), I(1)}, "1"},
      {opAggMax, false, {T("abc"), T("ABD")}, "'ABD'"},
      {opAggMin, false, {T("abc"), T("ABD"), N()}, "'abc'"},
      {opAggSum, false, {D(1.5), D(2.25)}, "3.75"},
      // An empty group, and one of NULLs only.
      {opAggCount, false, {}, "0"},
      {opAggCountAll, false, {}, "0"},
      {opAggAvg, false, {}, "NULL"},
      {opAggSum, false, {}, "NULL"},
      {opAggMin, false, {}, "NULL"},
      {opAggSum, false, {N(), N()}, "NULL"},
      {opAggCount, false, {N(), N()}, "0"},
      {opAggCountAll, false, {N(), N()}, "2"},
      // Int32 values summed past 2^31 exactly.
      {opAggSum, false, {I(INT32_MAX), I(INT32_MAX), I(INT32_MAX)}, "6442450941"},
      {opAggAvg, false, {I(INT32_MAX), I(INT32_MAX)}, "2.14748e+09"},
      {opAggSum, false, {I(INT32_MIN), I(INT32_MIN)}, "-4294967296"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(Aggregate(C.Code, C.Distinct, C.Values), C.Result)
        << OperatorName(C.Code) << (C.Distinct ? " DISTINCT" : "") << " of " << C.Values.size();
  // The running state starts afresh with every group.
  auto Op = std::make_unique<TACRExprNodeConst>();
  TACRExprNodeConst *Cell = Op.get();
  TACRExprNodeAggregated A(opAggSum, true, std::move(Op));
  for (int Group = 0; Group < 2; ++Group) {
    A.ResetAggregates();
    for (int X : {5, 5, 6}) {
      Cell->Value.SetAsLargeInt(X);
      A.AccumulateAggregates();
    }
    EXPECT_EQ(ValueText(A.Evaluate()), "11");
  }
}

TEST(ACRExpressionAggregates, ErrorsAndTypes) {
  // SUM and AVG of a text, a 64-bit overflow.
  EXPECT_EQ(ACRErrorOf([] { Aggregate(opAggSum, false, {T("x")}); }).first, 30132);
  EXPECT_EQ(ACRErrorOf([] { Aggregate(opAggAvg, false, {T("x")}); }).first, 30133);
  {
    auto Op = std::make_unique<TACRExprNodeConst>();
    TACRExprNodeConst *Cell = Op.get();
    TACRExprNodeAggregated A(opAggSum, false, std::move(Op));
    A.ResetAggregates();
    Cell->Value.SetAsLargeInt(INT64_MAX);
    A.AccumulateAggregates();
    Cell->Value.SetAsLargeInt(1);
    EXPECT_THROW(A.AccumulateAggregates(), EIntOverflow);
  }
  TACRExprNodeAggregated NoMember(opAggCount, true, nullptr);
  EXPECT_EQ(ACRErrorOf([&] { NoMember.ResetAggregates(); }).first, 11338);
  TACRExprNodeAggregated Unknown(opAnd, false, std::make_unique<TACRExprNodeConst>());
  EXPECT_EQ(ACRErrorOf([&] { Unknown.AccumulateAggregates(); }).first, 30134);

  // Result types: SUM of integers is LargeInt, of floating values their type; AVG Double;
  // COUNT Integer; MIN and MAX their member's type and size.
  TParsed P;
  P.Params.AddParam()->Name = "i";
  P.Params.Items(0)->SetAsInteger(1);
  P.Params.AddParam()->Name = "d";
  P.Params.Items(1)->SetAsDouble(1);
  P.Params.AddParam()->Name = "s";
  P.Params.Items(2)->SetAsString("abcdefgh");
  EXPECT_EQ(P.Value("SUM(:i)").E.GetResultType(), aftLargeInt);
  EXPECT_EQ(P.Value("SUM(:d)").E.GetResultType(), aftDouble);
  EXPECT_EQ(P.Value("AVG(:i)").E.GetResultType(), aftDouble);
  EXPECT_EQ(P.Value("COUNT(:i)").E.GetResultType(), aftInteger);
  EXPECT_EQ(P.Value("COUNT(*)").E.GetResultType(), aftInteger);
  EXPECT_EQ(P.Value("MAX(:s)").E.GetResultType(), aftVarchar);
  EXPECT_EQ(P.E.GetResultSize(), 8);
  EXPECT_TRUE(P.E.HasAggregate());
  EXPECT_FALSE(P.Value(":i + 1").E.HasAggregate());
  // Aggregates inside an expression accumulate through the expression.
  P.Value("MAX(:i) + COUNT(*)");
  P.E.ResetAggregates();
  P.E.AccumulateAggregates();
  P.E.AccumulateAggregates();
  EXPECT_EQ(P.Result(), "3");
  // Comparisons and boolean operators are typed boolean.
  P.Condition(":s = 'x' AND :i > 0");
  EXPECT_EQ(P.E.GetResultType(), aftBoolean);
  EXPECT_EQ(P.Condition(":s = 'x'").E.GetResultType(), aftBoolean);
}

// A sub-query's result: the rows of its first column.
struct TFakeQuery : TACRExprSubQuery {
  std::vector<std::optional<int>> Rows;
  size_t Pos = 0;
  int *Opens;
  bool IsOpen = false;
  TFakeQuery(std::vector<std::optional<int>> R, int *O) : Rows(std::move(R)), Opens(O) {}
  void Open() override {
    ++*Opens;
    IsOpen = true;
    Pos = 0;
  }
  void Close() override { IsOpen = false; }
  bool Eof() override { return Pos >= Rows.size(); }
  void Next() override { ++Pos; }
  int64_t RecordCount() override { return static_cast<int64_t>(Rows.size()); }
  void ReadFirstColumn(TACRVariant &V) override {
    V.Clear(bftInt32);
    if (Rows[Pos]) V.SetAsInteger(*Rows[Pos]);
  }
  // As Locate finds it: NULL finds NULL.
  bool LocateFirstColumn(const TACRVariant &V) override {
    for (const auto &R : Rows)
      if (V.IsNull() ? !R : R && V.GetAsLargeInt() == *R) return true;
    return false;
  }
  TACRAdvFieldType FirstColumnType() override { return aftInteger; }
  int32_t FirstColumnSize() override { return 0; }
};

struct TFakeEnvironment : TACRExprEnvironment {
  std::vector<std::optional<int>> Rows;
  std::vector<std::string> Prepared;
  int Opens = 0;
  std::unique_ptr<TACRExprSubQuery> PrepareSubQuery(const std::string &SQL, const std::string &, const std::string &,
                                                    bool, TACRSQLParams *) override {
    Prepared.push_back(SQL);
    return std::make_unique<TFakeQuery>(Rows, &Opens);
  }
  std::unique_ptr<TACRExprAutoIncSource> OpenAutoInc(const std::string &, const std::string &, bool,
                                                     const std::string &, const std::string &) override {
    return nullptr;
  }
};

TEST(ACRExpressionSubQueries, RunOnceAndTheirRules) {
  TFakeEnvironment Env;
  TParsed P;
  P.E.Environment = &Env;
  P.Params.AddParam()->Name = "n";
  P.Params.Items(0)->Clear(bftInt32);
  const struct {
    std::vector<std::optional<int>> Rows;
    const char *Text;
    const char *Result;
    int32_t Error;
  } Cases[] = {
      {{7}, "x = (SELECT a FROM t)", nullptr, 0},
      {{7}, "7 = (SELECT a FROM t)", "TRUE", 0},
      {{7, 8}, "7 = (SELECT a FROM t)", nullptr, 10849},
      {{}, "7 = (SELECT a FROM t)", nullptr, 10848},
      {{1, 2}, "2 IN (SELECT a FROM t)", "TRUE", 0},
      {{1, 2}, "3 IN (SELECT a FROM t)", "FALSE", 0},
      {{1, 2}, "3 NOT IN (SELECT a FROM t)", "TRUE", 0},
      // IN looks the operand up (NULL finds NULL) and NOT flips the answer: TRUE or FALSE, never
      // NULL.
      {{1, std::nullopt}, ":n IN (SELECT a FROM t)", "TRUE", 0},
      {{1, std::nullopt}, ":n NOT IN (SELECT a FROM t)", "FALSE", 0},
      {{1}, ":n IN (SELECT a FROM t)", "FALSE", 0},
      {{1}, ":n NOT IN (SELECT a FROM t)", "TRUE", 0},
      {{}, ":n IN (SELECT a FROM t)", "FALSE", 0},
      {{}, ":n NOT IN (SELECT a FROM t)", "TRUE", 0},
      {{1, std::nullopt}, "1 IN (SELECT a FROM t)", "TRUE", 0},
      {{1, std::nullopt}, "2 IN (SELECT a FROM t)", "FALSE", 0},
      {{1, std::nullopt}, "2 NOT IN (SELECT a FROM t)", "TRUE", 0},
      {{1}, "EXISTS (SELECT a FROM t)", "TRUE", 0},
      {{}, "EXISTS (SELECT a FROM t)", "FALSE", 0},
      {{}, "NOT EXISTS (SELECT a FROM t)", "TRUE", 0},
  };
  for (const auto &C : Cases) {
    Env.Rows = C.Rows;
    if (!C.Result && !C.Error) continue;
    P.Condition(C.Text);
    if (C.Error) {
      EXPECT_EQ(ACRErrorOf([&] { P.Result(); }).first, C.Error) << C.Text;
      continue;
    }
    const int Before = Env.Opens;
    EXPECT_EQ(P.Result(), C.Result) << C.Text;
    EXPECT_EQ(P.Result(), C.Result) << C.Text;
    // Each sub-query runs (or opens) once per expression, whatever the outer row.
    EXPECT_EQ(Env.Opens - Before, 1) << C.Text;
  }
  // The text reaches the statement layer with its quotes intact.
  Env.Rows = {1};
  P.Condition("1 IN (SELECT a FROM t WHERE s = 'it''s')");
  EXPECT_EQ(P.Result(), "TRUE");
  EXPECT_EQ(Env.Prepared.back(), "SELECT a FROM t WHERE s = 'it''s'");
  // A scalar sub-query is typed from its first column.
  P.Value("(SELECT a FROM t)");
  EXPECT_EQ(P.E.GetResultType(), aftInteger);
  // Without the statement layer a sub-query cannot run.
  TParsed Alone;
  Alone.Condition("EXISTS (SELECT a FROM t)");
  EXPECT_EQ(ACRErrorOf([&] { Alone.Result(); }).first, 10851);
  // IN without an operand.
  TACRExprNodeSubQueryIN In(&Env, "SELECT a FROM t", nullptr, false, "", "", true, nullptr);
  EXPECT_EQ(ACRErrorOf([&] { In.Evaluate(); }).first, 10850);
}

} // namespace
