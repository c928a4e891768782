// Condition analysis: parts pushed down per join kind, join keys, binding to operators and aliases,
// the conditions an index may serve, and the Locate condition.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRLocalEngine.h"
#include "tests/dbengine/core/TableTestSupport.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// A query operator with named columns, a join kind and inputs; it keeps the conditions pushed to it.
struct TFakeOperator : TACRExprOperator {
  // Name used as the qualifier that a qualified column reference must match; empty for a join,
  // which only forwards lookups to its inputs.
  std::string Table;
  std::vector<std::string> Columns;
  // A negative kind marks a base table; FindColumn and JoinKind use it to tell a table from a
  // join, whose kind the test picks per case.
  int32_t Kind = -1;
  // Set only by the join constructor; for a base table both stay null and Input returns null.
  TACRExprOperator *Inputs[2] = {};
  // Every condition pushed to this operator is kept in arrival order, so Pushed shows all of them,
  // including those from earlier pushes on the same object.
  std::vector<std::unique_ptr<TACRSQLExpression>> Conditions;

  TFakeOperator(std::string T, std::vector<std::string> C) : Table(std::move(T)), Columns(std::move(C)) {}
  // A join sees the columns of both inputs.
  TFakeOperator(int32_t K, TFakeOperator &L, TFakeOperator &R) : Kind(K) {
    Inputs[0] = &L;
    Inputs[1] = &R;
  }
  // Returns how many columns match, which is how callers can tell a missing name (0) from an
  // ambiguous one (2 or more). For a join the count is the sum over both inputs, and No comes from
  // the left input, or stays 0 when only the right has the name.
  int32_t FindColumn(const std::string &Q, const std::string &Name, int32_t &No) override {
    if (Kind >= 0) {
      int32_t A = 0, B = 0;
      const int32_t N = Inputs[0]->FindColumn(Q, Name, A) + Inputs[1]->FindColumn(Q, Name, B);
      No = A;
      return N;
    }
    // On a base table, a match needs the name to agree and the qualifier to be empty or this
    // table's name. For example, A("A", {"x", "x"}) looking up "x" returns 2 with No = 0.
    int32_t Count = 0;
    for (size_t I = 0; I < Columns.size(); ++I)
      if (ACRSameName(Columns[I], Name) && (Q.empty() || ACRSameName(Q, Table))) {
        if (Count++ == 0) No = static_cast<int32_t>(I);
      }
    return Count;
  }
  TACRAdvFieldType ColumnAdvType(int32_t) override { return aftInteger; }
  int32_t ColumnSize(int32_t) override { return 0; }
  // The value written is the column number itself, so a bound field evaluates to its position: y,
  // the first column of B, reads as 0, and "y + 1" gives "1".
  void GetFieldValue(int32_t No, TACRVariant &V) override { V.SetAsInteger(No); }
  int32_t JoinKind() const override { return Kind; }
  TACRExprOperator *Input(int32_t I) override { return Inputs[I]; }
  void SetCondition(std::unique_ptr<TACRSQLExpression> C) override { Conditions.push_back(std::move(C)); }
  // Joins the tree texts with no separator, so two conditions read as "(1 a 1)(9 ...)", and no
  // conditions give "".
  std::string Pushed() const {
    std::string R;
    for (auto &C : Conditions) R += TreeText(C->Root.get());
    return R;
  }
};

TEST(ACRExpressionAnalysis, PushDownPerJoinKind) {
  // Left, Right and Join are what each operator must end up holding, and Rest is what stays in the
  // expression. With kind 0 or 1, each single-table comparison goes to its table. Kinds 2 and 3
  // keep one side's comparison at the join, and kind 4 keeps both there. NoRecursion keeps
  // everything at the join.
  const struct {
    int32_t Kind;
    bool NoRecursion;
    const char *Left, *Right, *Join, *Rest;
  } Cases[] = {
      {0, false, "(1 a 1)", "(1 b 2)", "(1 a b)", "(8 (1 c 3))"},
      {1, false, "(1 a 1)", "(1 b 2)", "(1 a b)", "(8 (1 c 3))"},
      {2, false, "(1 a 1)", "", "(8 (1 b 2) (1 a b))", "(8 (1 c 3))"},
      {3, false, "", "(1 b 2)", "(8 (1 a 1) (1 a b))", "(8 (1 c 3))"},
      {4, false, "", "", "(8 (1 a 1) (1 b 2) (1 a b))", "(8 (1 c 3))"},
      {0, true, "", "", "(8 (1 a 1) (1 b 2) (1 a b))", "(8 (1 c 3))"},
  };
  for (const auto &C : Cases) {
    // New operators for every case, since pushed conditions pile up in Conditions and would spill
    // into the next case's expected text.
    TFakeOperator A("A", {"a"}), B("B", {"b"}), J(C.Kind, A, B);
    TParsed P;
    // c belongs to neither A nor B, so every row of the table expects "c = 3" to stay behind in
    // the expression.
    P.Condition("a = 1 AND b = 2 AND a = b AND c = 3");
    P.E.PushDownConditions(&J, C.NoRecursion);
    EXPECT_EQ(A.Pushed(), C.Left) << C.Kind;
    EXPECT_EQ(B.Pushed(), C.Right) << C.Kind;
    EXPECT_EQ(J.Pushed(), C.Join) << C.Kind;
    EXPECT_EQ(P.Tree(), C.Rest) << C.Kind;
  }
  // Everything pushed leaves the expression empty; a non-AND root moves as a whole.
  TFakeOperator A("A", {"a"}), B("B", {"b"}), J(0, A, B);
  TParsed P;
  P.Condition("a = 1 AND b = 2");
  P.E.PushDownConditions(&J, false);
  EXPECT_TRUE(P.E.IsEmpty());
  EXPECT_EQ(A.Pushed() + B.Pushed(), "(1 a 1)(1 b 2)");
  // The same J and A are reused, so A's text still starts with the earlier "a = 1" before the OR
  // that was moved whole.
  P.Condition("a = 1 OR a = 2");
  P.E.PushDownConditions(&J, false);
  EXPECT_TRUE(P.E.IsEmpty());
  EXPECT_EQ(A.Pushed(), "(1 a 1)(9 (1 a 1) (1 a 2))");
}

TEST(ACRExpressionAnalysis, JoinKeys) {
  // dup exists in both inputs, so an unqualified dup is ambiguous between A and B. x and z are
  // both in A, so a comparison between them joins nothing.
  TFakeOperator A("A", {"x", "z", "dup"}), B("B", {"y", "dup"});
  const struct {
    const char *Text;
    int32_t Count;
    const char *Keys;
    const char *Rest;
  } Cases[] = {
      {"A.x = B.y AND A.z > 3", 1, "A.x=B.y ", "(8 (3 A.z 3))"},
      {"B.y = A.x AND A.z > 3", 1, "A.x=B.y ", "(8 (3 A.z 3))"},
      {"x = y", 1, ".x=.y ", "<empty>"},
      {"x = y AND z = y AND x > 1", 2, ".x=.y .z=.y ", "(8 (3 x 1))"},
      {"x = z", 0, "", "(1 x z)"},
      {"x = 1", 0, "", "(1 x 1)"},
      {"x < y", 0, "", "(4 x y)"},
      {"A.dup = y", 1, "A.dup=.y ", "<empty>"},
  };
  // Each key pair is written with A's field first, whichever side of the equality it sat on.
  // Unqualified names give an empty table part, as in ".x=.y". Only equalities with one column
  // from each input count. Other members stay, and a list that is all keys leaves "<empty>".
  for (const auto &C : Cases) {
    TParsed P;
    P.Condition(C.Text);
    TACRExprFields F1, F2;
    EXPECT_EQ(P.E.ExtractJoinKeys(&A, &B, F1, F2), C.Count) << C.Text;
    std::string Keys;
    for (size_t I = 0; I < F1.size(); ++I)
      Keys += F1[I].TableName + "." + F1[I].FieldName + "=" + F2[I].TableName + "." + F2[I].FieldName + " ";
    EXPECT_EQ(Keys, C.Keys) << C.Text;
    EXPECT_EQ(P.Tree(), C.Rest) << C.Text;
  }
  TParsed P;
  TACRExprFields F1, F2;
  // The error code depends on which side of the equality holds the ambiguous name: 10404 on the
  // left, 10405 on the right.
  P.Condition("dup = y");
  EXPECT_EQ(ACRErrorOf([&] { P.E.ExtractJoinKeys(&A, &B, F1, F2); }).first, 10404);
  P.Condition("y = dup");
  EXPECT_EQ(ACRErrorOf([&] { P.E.ExtractJoinKeys(&A, &B, F1, F2); }).first, 10405);
}

TEST(ACRExpressionAnalysis, BindingToOperatorsAndAliases) {
  // A lists x twice, so binding "x" to A finds two columns and fails with 30197.
  TFakeOperator A("A", {"x", "x"}), B("B", {"y"});
  TParsed P;
  P.Value("y + 1");
  P.E.BindToOperator(&B);
  EXPECT_EQ(P.Result(), "1");
  // The result is a LargeInt even though every column of the fake is reported as aftInteger.
  EXPECT_EQ(P.E.GetResultType(), aftLargeInt);
  P.Value("x");
  const auto [Code, Message] = ACRErrorOf([&] { P.E.BindToOperator(&A); });
  EXPECT_EQ(Code, 30197);
  P.Value("B.q");
  EXPECT_EQ(ACRErrorOf([&] { P.E.BindToOperator(&B); }).second.substr(0, 21), "Field 'B.q' not found");
  // "q" is never bound, so the error comes only when it is evaluated.
  P.Value("q");
  EXPECT_EQ(ACRErrorOf([&] { P.Result(); }).first, 30196);
  // A select-list alias names the column it stands for.
  P.Condition("total > 1 AND t.total < 5");
  // The alias "TOTAL" matches the unqualified "total" without regard to case and becomes B.y. The
  // qualified t.total is left as written, and the entry with its flag set matches nothing here.
  P.E.ResolveSelectAliases({{"B", "y", "TOTAL", false}, {"", "", "t2", true}});
  EXPECT_EQ(P.Tree(), "(8 (3 B.y 1) (4 t.total 5))");
}

// Comparisons over a table with an index on "a" (ascending or descending) and texts.
struct TIndexFixture {
  TTestTable T;
  TACRTableFieldSource Source;
  // The table has an integer a indexed by "ia", with Descending setting that key's order, and a
  // text t of size 4 indexed by "it", with NoCase setting its case flag. Source resolves names
  // against the table's fields.
  explicit TIndexFixture(bool Descending, bool NoCase = false)
      : T("s", {{"a", aftInteger}, {"b", aftInteger}, {"t", aftVarchar, 4}},
          {{"ia", {"a"}, false, false, {Descending}}, {"it", {"t"}, false, false, {false}, {NoCase}}}),
        Source(T.Fields()) {}
};

TEST(ACRExpressionAnalysis, IndexConditionKinds) {
  using K = TACRScanConditionKind;
  constexpr K None = K::Expression; // no index condition: the comparison stays in the expression
  const struct {
    const char *Text;
    // On a descending index the order kinds swap (a > 5 is served as Less) while Equal stays. A
    // reversed operand order swaps them again, so "5 > a" is served as a < 5. The None rows cover
    // <>, NULL, field against field, the unindexed b, a non-whole constant on an integer column, a
    // text longer than t's 4 characters, and a computed operand.
    K Ascending, Descending;
  } Cases[] = {
      {"a = 5", K::Equal, K::Equal},
      {"a > 5", K::Greater, K::Less},
      {"a < 5", K::Less, K::Greater},
      {"a >= 5", K::GreaterEqual, K::LessEqual},
      {"a <= 5", K::LessEqual, K::GreaterEqual},
      {"5 = a", K::Equal, K::Equal},
      {"5 > a", K::Less, K::Greater},
      {"5 < a", K::Greater, K::Less},
      {"5 >= a", K::LessEqual, K::GreaterEqual},
      {"5 <= a", K::GreaterEqual, K::LessEqual},
      {"a <> 5", None, None},
      {"a = NULL", None, None},
      {"NULL > a", None, None},
      {"a = b", None, None},
      {"b = 5", None, None},
      {"a = 2.5", None, None},
      {"a < 2.5", None, None},
      {"a = 2.0", K::Equal, K::Equal},
      {"t = 'ab'", K::Equal, K::Equal},
      {"t = 'abcde'", None, None},
      {"a + 0 = 5", None, None},
      {"t > 'ab'", K::Greater, K::Greater},
  };
  for (bool Desc : {false, true}) {
    for (const auto &C : Cases) {
      // A fresh fixture and parse for each case, so what one extraction takes cannot affect the
      // next.
      TIndexFixture F(Desc);
      TParsed P;
      P.E.Source = &F.Source;
      P.Condition(C.Text);
      // Kept to check two things: an unserved comparison leaves the tree untouched, and a restore
      // gives back exactly the original tree.
      const std::string Before = P.Tree();
      std::vector<TACRScanSearchCondition> Conds;
      std::vector<TACRUsedCondition> Used;
      P.E.ExtractIndexConditions(F.T.Table->IndexManager()->IndexDefs(), Conds, Used);
      const K Want = Desc ? C.Descending : C.Ascending;
      ASSERT_EQ(Conds.size(), Want != None ? 1u : 0u) << C.Text << " desc " << Desc;
      if (Want == None) {
        EXPECT_EQ(P.Tree(), Before);
        continue;
      }
      // The text index is ascending in both rounds.
      EXPECT_EQ(Conds[0].Kind, std::string(C.Text).find('t') == 0 ? (Desc ? C.Ascending : C.Ascending) : Want)
          << C.Text << " desc " << Desc;
      EXPECT_EQ(Conds[0].KeyFieldCount, 1);
      // The single comparison was taken out of the expression, so nothing is left to evaluate per
      // row.
      EXPECT_TRUE(P.E.IsEmpty()) << C.Text;
      ASSERT_EQ(Used.size(), 1u);
      // Each used entry names the expression that gave up its member; that is the one
      // RestoreUsedConditions puts it back into.
      EXPECT_EQ(Used[0].Expression, &P.E);
      // The owner of the used list gives the comparison back.
      P.E.RestoreUsedConditions(Used);
      EXPECT_EQ(P.Tree(), Before);
    }
  }
  // From an AND list: the members an index serves leave it, the others stay.
  TIndexFixture F(false);
  TParsed P;
  P.E.Source = &F.Source;
  // Only a > 2 (on ia) and t = 'x' (on it) can be served. b has no index, and <> never uses one.
  P.Condition("b = 1 AND a > 2 AND t = 'x' AND a <> 3");
  std::vector<TACRScanSearchCondition> Conds;
  std::vector<TACRUsedCondition> Used;
  P.E.ExtractIndexConditions(F.T.Table->IndexManager()->IndexDefs(), Conds, Used);
  EXPECT_EQ(Conds.size(), 2u);
  EXPECT_EQ(P.Tree(), "(8 (1 b 1) (2 a 3))");
  P.E.RestoreUsedConditions(Used);
  // Restored members are added after the ones that stayed, in the order they were taken: a > 2
  // first, then t = 'x'.
  EXPECT_EQ(P.Tree(), "(8 (1 b 1) (2 a 3) (3 a 2) (1 t 'x'))");
  // A field bound to nothing is not used; one bound to an operator has no record to give a key.
  TParsed Unbound;
  // Without a Source the field is bound to no column, so nothing is extracted and the tree keeps
  // its comparison.
  Unbound.Condition("a = 1");
  Unbound.E.ExtractIndexConditions(F.T.Table->IndexManager()->IndexDefs(), Conds, Used);
  EXPECT_EQ(Unbound.Tree(), "(1 a 1)");
  TFakeOperator Op("s", {"a"});
  Unbound.E.BindToOperator(&Op);
  // Once bound to an operator, the field has no table record to build a key from, and extraction
  // fails with 20054 instead of skipping it.
  EXPECT_EQ(
      ACRErrorOf([&] { Unbound.E.ExtractIndexConditions(F.T.Table->IndexManager()->IndexDefs(), Conds, Used); }).first,
      20054);
}

TEST(ACRExpressionAnalysis, TextIndexesFollowTheCaseFlag) {
  for (bool NoCaseIndex : {false, true}) {
    for (bool CI : {false, true}) {
      TIndexFixture F(false, NoCaseIndex);
      TParsed P;
      P.E.Source = &F.Source;
      P.E.CaseInsensitive = CI;
      P.Condition("t = 'ab'");
      std::vector<TACRScanSearchCondition> Conds;
      std::vector<TACRUsedCondition> Used;
      P.E.ExtractIndexConditions(F.T.Table->IndexManager()->IndexDefs(), Conds, Used);
      // An index serves the equality only when its case flag agrees with the expression's
      // CaseInsensitive. Two of the four rounds get one condition and two get none.
      EXPECT_EQ(Conds.size(), NoCaseIndex == CI ? 1u : 0u) << NoCaseIndex << CI;
      // Puts back whatever was taken, so P's tree is whole again at the end of each round.
      P.E.RestoreUsedConditions(Used);
    }
  }
  // A partial comparison never uses an index.
  TIndexFixture F(false);
  TParsed P;
  P.E.Source = &F.Source;
  // With PartialCompare set, 'a*' is matched as a pattern, and the extraction must leave it to
  // per-row evaluation.
  P.E.PartialCompare = true;
  P.Condition("t = 'a*'");
  std::vector<TACRScanSearchCondition> Conds;
  std::vector<TACRUsedCondition> Used;
  P.E.ExtractIndexConditions(F.T.Table->IndexManager()->IndexDefs(), Conds, Used);
  EXPECT_TRUE(Conds.empty());
}

TEST(ACRExpressionAnalysis, OverlongConstantsCountCharacters) {
  TIndexFixture F(false);
  TParsed P;
  P.E.Source = &F.Source;
  P.Params.AddParam()->Name = "w3";
  P.Params.Items(0)->SetAsWideString(u"\u00e9\u00e9\u00e9");
  P.Params.AddParam()->Name = "w5";
  P.Params.Items(1)->SetAsWideString(u"abcde");
  const struct {
    const char *Text;
    // True when an equality compares t with a constant longer than its 4 characters, counted in
    // characters. The three-character wide :w3 fits, and :w5 does not.
    bool Overlong;
  } Cases[] = {
      {"t = 'abcd'", false},
      {"t = 'abcde'", true},
      {"'abcde' = t", true},
      {"t = :w3", false},
      {"t = :w5", true},
      {"t < 'abcde'", false},
      {"b = 1 AND t = 'abcdef'", true},
      {"t = 'abcde' OR b = 1", false},
  };
  for (const auto &C : Cases) {
    P.Condition(C.Text);
    EXPECT_EQ(P.E.HasOverlongStringConstant(), C.Overlong) << C.Text;
  }
  // A wide constant of three characters (six bytes) on a four-character column finds its row.
  F.T.NewRecord();
  F.T.SetText("t", "\xe9\xe9\xe9");
  ASSERT_TRUE(F.T.Post());
  P.Condition("t = :w3");
  TACRTableCursor C;
  C.TableName = "s";
  C.SearchCondition = &P.E;
  // The count is 1, so the wide constant was compared by characters and matched the stored text.
  EXPECT_EQ(F.T.Table->GetCursorRecordCount(C), 1);
}

// Builds a string value for a Locate key list.
TACRVarValue VarText(const char *S) {
  TACRVarValue V;
  V.VType = varString;
  V.Value = std::string(S);
  return V;
}

// Builds an integer value for a Locate key list.
TACRVarValue VarInt(int64_t X) {
  TACRVarValue V;
  V.VType = varInteger;
  V.Value = X;
  return V;
}

TEST(ACRExpressionAnalysis, LocateConditionAndNullEqualsNull) {
  TTestTable T("s", {{"a", aftInteger}, {"t", aftVarchar, 8}}, {{"ia", {"a"}}});
  for (int R = 0; R < 6; ++R) {
    T.NewRecord();
    // Row 3 alone leaves a NULL, and odd rows get "odd", so row 3 is the only one with a NULL a
    // and "odd" in t.
    if (R != 3) T.SetInt("a", R);
    T.SetText("t", R % 2 ? "odd" : "even");
    ASSERT_TRUE(T.Post());
  }
  TACRTableFieldSource Source(T.Fields());
  TACRSQLExpression E;
  // Two field names against one value fails with 30112 before anything is looked up.
  EXPECT_EQ(ACRErrorOf([&] { E.BuildLocateCondition(&Source, "a;t", {VarInt(1)}, false, false); }),
            (std::pair<int32_t, std::string>{
                30112, "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112"}));
  EXPECT_EQ(ACRErrorOf([&] { E.BuildLocateCondition(&Source, "nope", {TACRVarValue::Null()}, false, false); }).first,
            30115);
  // NULL finds the row whose a is NULL (through the index and without it).
  for (const char *Names : {"a", "t;a"}) {
    std::vector<TACRVarValue> Values;
    if (std::string(Names) == "t;a") Values.push_back(VarText("odd"));
    Values.push_back(TACRVarValue::Null());
    E.BuildLocateCondition(&Source, Names, Values, false, false);
    // Building a locate condition leaves NullMode off, even with a NULL key value.
    EXPECT_FALSE(E.NullMode);
    TACRTableCursor C;
    C.TableName = "s";
    ASSERT_TRUE(T.Table->Locate(C, &E)) << Names;
    EXPECT_EQ(C.CurrentRecordID.PageNo, 3) << Names;
  }
  // With the first flag set, "od" finds row 1, the first odd row, so that flag allows a prefix
  // match.
  E.BuildLocateCondition(&Source, "t", {VarText("od")}, true, false);
  TACRTableCursor C;
  C.TableName = "s";
  ASSERT_TRUE(T.Table->Locate(C, &E));
  EXPECT_EQ(C.CurrentRecordID.PageNo, 1);
  // With the second flag set, "ODD" matches "odd" regardless of case. With neither flag set, the
  // next Locate finds nothing.
  E.BuildLocateCondition(&Source, "t", {VarText("ODD")}, false, true);
  ASSERT_TRUE(T.Table->Locate(C, &E));
  EXPECT_EQ(C.CurrentRecordID.PageNo, 1);
  E.BuildLocateCondition(&Source, "t", {VarText("ODD")}, false, false);
  EXPECT_FALSE(T.Table->Locate(C, &E));
}

TEST(ACRExpressionAnalysis, FieldsReadTheRecordBuffer) {
  TTestTable T("s", {{"a", aftInteger}, {"t", aftVarchar, 8}, {"w", aftWideVarchar, 4}, {"x", aftBLOB}});
  T.NewRecord();
  T.SetInt("a", 7);
  T.SetText("t", "abc");
  TACRTableFieldSource Source(T.Fields());
  TParsed P;
  P.E.Source = &Source;
  P.Value("a * 2");
  P.E.BindRecord(T.Cursor.Record());
  EXPECT_EQ(P.Result(), "14");
  P.Value("t || '!'");
  P.E.BindRecord(T.Cursor.Record());
  EXPECT_EQ(P.Result(), "'abc!'");
  // 9 is t's size of 8 plus the one character of '!'.
  EXPECT_EQ(P.E.GetResultSize(), 9);
  P.Value("w");
  P.E.BindRecord(T.Cursor.Record());
  // w was never set on the new record, so it reads as NULL and keeps its wide text type.
  EXPECT_EQ(P.Result(), "NULL");
  EXPECT_EQ(P.E.GetResultType(), aftWideVarchar);
  // A BLOB slot holds a handle, not the value: it cannot take part in a condition.
  P.Condition("x = 1");
  P.E.BindRecord(T.Cursor.Record());
  T.SetNull("x");
  // The slot is marked not-NULL after SetNull, so evaluation reaches the BLOB handle and fails
  // with 30044 rather than treating it as NULL.
  SetFieldNull(T.Cursor.Record(), T.FieldNo("x"), false);
  EXPECT_EQ(ACRErrorOf([&] { P.E.EvaluateBoolean(); }).first, 30044);
  // An unknown field name already fails while parsing, not at evaluation.
  EXPECT_EQ(ACRErrorOf([&] { P.Condition("nope = 1"); }).first, 30115);
}

// The rows of a condition with and without the indexes: the same rows in the cursor's order.
TEST(ACRExpressionAnalysis, IndexChoiceMatchesBruteForce) {
  // The fixed seed makes every round, and any failure, repeat exactly.
  std::mt19937 Rng(23);
  // The pool mixes an ascending index, a descending one, texts with and without the case flag, a
  // compound key with its second part descending, and a unique one on u.
  const std::vector<TTestIndex> Pool = {{"ia", {"a"}},
                                        {"ibd", {"b"}, false, false, {true}},
                                        {"it", {"t"}, false, false, {false}, {true}},
                                        {"itc", {"t"}},
                                        {"iab", {"a", "b"}, false, false, {false, true}},
                                        {"iu", {"u"}, true}};
  // Some texts differ only in case, so the case flag of index and expression changes which rows
  // match.
  static const char *Texts[] = {"ab", "AB", "b", "abc", "Ba", "c"};
  static const char *Ops[] = {"=", "<>", "<", ">", "<=", ">="};
  for (int Round = 0; Round < 40; ++Round) {
    std::vector<TTestIndex> Chosen;
    std::vector<size_t> Order(Pool.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::shuffle(Order.begin(), Order.end(), Rng);
    // Picks 0 to 3 distinct indexes through a shuffled order of the pool, so a round may have
    // none.
    for (int I = 0, N = static_cast<int>(Rng() % 4); I < N; ++I) Chosen.push_back(Pool[Order[static_cast<size_t>(I)]]);
    TTestTable T("s", {{"a", aftInteger}, {"b", aftInteger}, {"t", aftVarchar, 4}, {"u", aftInteger}}, Chosen);
    for (int R = 0; R < 200; ++R) {
      T.NewRecord();
      // About one value in eight of a, b and t is left NULL.
      if (Rng() % 8) T.SetInt("a", static_cast<int64_t>(Rng() % 10));
      if (Rng() % 8) T.SetInt("b", static_cast<int64_t>(Rng() % 10));
      if (Rng() % 8) T.SetText("t", Texts[Rng() % 6]);
      // u gets the row number, so the unique index "iu" never sees a duplicate.
      T.SetInt("u", R);
      ASSERT_TRUE(T.Post());
    }
    TACRTableFieldSource Source(T.Fields());
    for (int Q = 0; Q < 12; ++Q) {
      // Up to three AND-ed comparisons, either way round, sometimes with NULL or a long text.
      std::string Text;
      const bool CI = Rng() % 3 == 0;
      for (int K = 0, NC = 1 + static_cast<int>(Rng() % 3); K < NC; ++K) {
        static const char *Names[] = {"a", "b", "t", "u"};
        const std::string Field = Names[Rng() % 4];
        // The constant suits the field. One text in ten is "abcdef", longer than t's 4 characters,
        // which drives the overlong path.
        std::string Constant = Field == "t"   ? "'" + std::string(Rng() % 10 ? Texts[Rng() % 6] : "abcdef") + "'"
                               : Field == "u" ? std::to_string(Rng() % 200)
                                              : std::to_string(Rng() % 10);
        if (Rng() % 15 == 0) Constant = "NULL";
        const std::string Op = Ops[Rng() % 6];
        if (!Text.empty()) Text += " AND ";
        Text += Rng() % 2 ? Field + " " + Op + " " + Constant : Constant + " " + Op + " " + Field;
      }
      // Two parses of the same text: Brute is evaluated row by row, and Searched is given to the
      // cursor, which may take members out for its indexes.
      TACRSQLExpression Brute, Searched;
      Brute.CaseInsensitive = Searched.CaseInsensitive = CI;
      Brute.ParseFilterText(&Source, Text, false, CI);
      Searched.ParseFilterText(&Source, Text, false, CI);
      // When the table has indexes, half the queries read in one of them, chosen at random; -1
      // means the row store's own order.
      const int32_t CursorIndex =
          T.Table->IndexManager()->IndexDefs().GetCount() > 0 && Rng() % 2
              ? T.Table->IndexManager()
                    ->IndexDefs()
                    .GetDef(static_cast<int32_t>(Rng() % T.Table->IndexManager()->IndexDefs().GetCount()))
                    ->ObjectID
              : -1;
      std::vector<int32_t> OrderRows;
      if (CursorIndex == -1) {
        TACRMemoryRecordManager &RS = *T.Table->RowStore();
        int32_t Row = RS.Lowest();
        // Walks the row store from its lowest row until StepRow stops returning grrOK, giving the
        // order a cursor without an index uses.
        for (uint8_t G = grrOK; G == grrOK; G = RS.StepRow(grmNext, Row)) OrderRows.push_back(Row);
      } else {
        OrderRows = T.IndexOrder(T.Table->IndexManager()->IndexDefs().FindByObjectID(CursorIndex)->Name);
      }
      std::vector<int32_t> Expected;
      for (int32_t Row : OrderRows) {
        Brute.BindRecord(T.Table->RowStore()->RowAddress(Row));
        if (Brute.EvaluateBoolean()) Expected.push_back(Row);
      }
      TACRTableCursor C;
      C.TableName = "s";
      C.IndexID = CursorIndex;
      C.SearchCondition = &Searched;
      std::vector<int32_t> Seen;
      // Starting before the first row, so the first grmNext yields the first row in order.
      C.Bof = true;
      while (T.Table->GetRecord(C, grmNext) == grrOK) Seen.push_back(C.CurrentRecordID.PageNo);
      // The cursor must return exactly the rows the brute-force check accepts, duplicates
      // included, whatever path it takes.
      ASSERT_EQ(std::multiset<int32_t>(Expected.begin(), Expected.end()),
                std::multiset<int32_t>(Seen.begin(), Seen.end()))
          << Text << " round " << Round << " ci " << CI;
      // Without an index the order is fixed as well. With one, each row's key must not sort after
      // the next row's key.
      if (CursorIndex == -1) {
        ASSERT_EQ(Expected, Seen) << Text;
      } else {
        for (size_t I = 1; I < Seen.size(); ++I)
          ASSERT_LE(T.Table->IndexManager()->CompareRecordKeys(CursorIndex,
                                                               T.Table->RowStore()->RowAddress(Seen[I - 1]), nullptr,
                                                               T.Table->RowStore()->RowAddress(Seen[I])),
                    0)
              << Text;
      }
      // The search gave back what the indexes served.
      EXPECT_EQ(TreeText(Searched.Root.get()), TreeText(Brute.Root.get()));
    }
  }
}

TEST(ACRExpressionAnalysis, IndexedComparisonsKeepTheNullRule) {
  for (int Indexes = 0; Indexes < 3; ++Indexes) {
    std::vector<TTestIndex> X;
    if (Indexes == 1) X = {{"ia", {"a"}}};
    if (Indexes == 2) X = {{"iad", {"a"}, false, false, {true}}};
    TTestTable T("s", {{"a", aftInteger}}, X);
    for (int R = 0; R < 8; ++R) {
      T.NewRecord();
      // Rows 0, 3 and 6 leave a NULL, and the others hold 1, 2, 4, 5 and 7. So a < 3 counts 2 and
      // a > 3 counts 3. a <> 5 counts 7: the four other values plus the three NULL rows.
      if (R % 3) T.SetInt("a", R);
      ASSERT_TRUE(T.Post());
    }
    TACRTableFieldSource Source(T.Fields());
    const struct {
      const char *Text;
      int64_t Count;
    } Cases[] = {{"a < 3", 2},  {"a <= 3", 2},   {"3 > a", 2}, {"a > 3", 3},
                 {"a >= 4", 3}, {"a = NULL", 0}, {"a <> 5", 7}};
    for (const auto &C : Cases) {
      TACRSQLExpression E;
      E.ParseFilterText(&Source, C.Text, false, false);
      TACRTableCursor Cur;
      Cur.TableName = "s";
      // The filter goes through FilterExpression here, so each of the three index setups must give
      // the same counts.
      Cur.FilterExpression = &E;
      EXPECT_EQ(T.Table->GetCursorRecordCount(Cur), C.Count) << C.Text << " indexes " << Indexes;
    }
  }
}

} // namespace

namespace {

// A filter parsed over a local cursor: its fields resolve through the cursor, and the cursor's
// searches use it as they use any condition.
TEST(ACRExpressionAnalysis, FilterOverALocalCursor) {
  TACRMemoryDatabaseData Memory;
  TACRLocalSession Session;
  Session.DatabaseName = "MEMORY";
  Session.SetConnected(true);
  TACRLocalCursor C;
  C.TableName = "f";
  C.Session = &Session;
  C.SessionID = Session.SessionID;
  // With InMemory set and the session on the "MEMORY" database, the cursor's rows are held in the
  // memory database data created above.
  C.InMemory = true;
  TACRFieldDefs F;
  FillFieldDefs(F, {{"a", aftInteger}, {"s", aftVarchar, 8}});
  TACRIndexDefs X;
  FillIndexDefs(X, {{"ia", {"a"}}});
  C.Open(&F, &X, nullptr);
  // The fourth row gets no text, so its s stays unset and cannot match the LIKE.
  const char *Texts[] = {"xa", "yb", "xc", nullptr, "xe", "yf"};
  for (int32_t I = 0; I < 6; ++I) {
    C.BeginInsert();
    C.InitRecordBuffer(C.Record(), true);
    C.SetFieldData(0, &I, C.Record());
    if (Texts[I]) C.SetFieldData(1, Texts[I], C.Record());
    C.PostRecord(true);
  }
  TACRSQLExpression E;
  // Only a = 2 ("xc") and a = 4 ("xe") pass both parts; a = 3 has no text, and the others start
  // with "y" or have a below 2.
  E.ParseFilterText(&C, "a >= 2 AND s LIKE 'x%'", false, false);
  EXPECT_EQ(ACRErrorOf([&] {
              TACRSQLExpression Bad;
              Bad.ParseFilterText(&C, "nope = 1", false, false);
            }).first,
            30115);
  C.FilterExpression = &E;
  C.Bitmap.reset();
  EXPECT_EQ(C.GetRecordCount(), 2);
  // On the cursor's own record buffer.
  int32_t A = 4;
  // SetFieldData writes into the same buffer that E is bound to below, so each change is visible
  // without binding again.
  C.SetFieldData(0, &A, C.Record());
  C.SetFieldData(1, "xz", C.Record());
  E.BindRecord(C.Record());
  EXPECT_TRUE(E.EvaluateBooleanValue());
  A = 1;
  C.SetFieldData(0, &A, C.Record());
  // Changing only a to 1 fails a >= 2, while s is still "xz".
  EXPECT_FALSE(E.EvaluateBooleanValue());
  // Detaches E from the cursor before closing it.
  C.FilterExpression = nullptr;
  C.Close();
}

} // namespace
