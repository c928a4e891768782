// SELECT and set operations, parsed into their pieces; TACRSQLUnion::Execute builds the operator
// tree from these pieces and runs it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <utility>

#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRQueryResult.h"
#include "dbengine/sql/ACRSQLStatements.h"

constexpr const char *kTableName = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char *kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";

void TACRTableReference::AttachJoin(std::unique_ptr<TACRTableReference> R, uint8_t Kind,
                                    std::unique_ptr<TACRSQLExpression> On, std::vector<std::string> Using,
                                    bool IsNatural) {
  auto L = std::make_unique<TACRTableReference>();
  L->ReferenceKind = ReferenceKind;
  L->SessionName = SessionName;
  L->DatabaseName = DatabaseName;
  L->TableName = TableName;
  L->Alias = Alias;
  L->InMemory = InMemory;
  L->Natural = Natural;
  L->JoinKind = JoinKind;
  L->Left = std::move(Left);
  L->Right = std::move(Right);
  L->UsingList = std::move(UsingList);
  L->OnCondition = std::move(OnCondition);
  ReferenceKind = 1;
  Left = std::move(L);
  Right = std::move(R);
  JoinKind = Kind;
  OnCondition = std::move(On);
  UsingList = std::move(Using);
  Natural = IsNatural;
}

// ---------------------------------------------------------------------------------------------
// TACRSQLSelect

void TACRSQLSelect::Execute(TACRSQLDataSet &, bool, bool &, bool RequestLive) {
  // A SELECT block on its own runs through TACRSQLUnion; here the rows are not kept.
  auto Result = RunSelectBlock(*this, RequestLive);
  Result->Close();
}

std::unique_ptr<TACRSQLExpression> TACRSQLSelect::ParseResolvedCondition() {
  auto E = NewExpression();
  E->ParseCondition(FLexer);
  SyncToken();
  if (!SelectAll) E->ResolveSelectAliases(SelectList);
  return E;
}

void TACRSQLSelect::ParseSelectItem() {
  // qualifier "." "*": every column of that table.
  if (IsKind(tktString) || IsKind(tktQuotedString) || IsKind(tktBracketedString) || IsKind(tktReservedWord)) {
    // The two tokens after it are looked at in place; the position moves only past a match.
    const int32_t Start = FLexer.GetTokenPosition();
    const TToken *Dot = FLexer.PeekAt(Start + 1);
    const bool DotNext = Dot && Dot->TokenType == tktDot; // Dot is not used once the lexer reads on
    const TToken *Star = DotNext ? FLexer.PeekAt(Start + 2) : nullptr;
    if (Star && Star->TokenType == tktString && Star->Text == "*") {
      TACRExprSelectItem Item;
      Item.TableName = FToken.Text;
      Item.FieldName = "*";
      SelectList.push_back(Item);
      SelectExpressions.push_back(nullptr);
      TToken Skipped;
      FLexer.SetTokenPosition(Start + 2, Skipped);
      NextToken();
      return;
    }
  }
  auto E = ParseValue(30160, "Expression expected, but '%s' found at line %d, column %d");
  TACRExprSelectItem Item;
  if (IsWord("AS")) {
    NextToken();
    if (!IsKind(tktString) && !IsKind(tktQuotedString) && !IsKind(tktBracketedString))
      RaiseToken(30162, "Field pseudonym expected, but '%s' found at line %d, column %d");
    Item.Alias = FToken.Text;
    NextToken();
  } else if (IsKind(tktString) || IsKind(tktQuotedString) || IsKind(tktBracketedString)) {
    Item.Alias = FToken.Text;
    NextToken();
  }
  if (E->IsFieldReference()) {
    E->GetFieldReference(Item.TableName, Item.FieldName);
    SelectList.push_back(Item);
    SelectExpressions.push_back(nullptr);
  } else {
    Item.IsExpression = true;
    SelectList.push_back(Item);
    SelectExpressions.push_back(std::move(E));
  }
}

std::unique_ptr<TACRTableReference> TACRSQLSelect::ParseTableReference() {
  // A parenthesised reference and a join's right side nest the parse.
  TACRNestingLevel Level;
  if (Level.TooDeep()) RaiseNestingTooDeep();
  std::unique_ptr<TACRTableReference> Ref;
  if (IsKind(tktLeftParenthesis)) {
    NextToken();
    Ref = ParseTableReference();
    if (!Ref) RaiseToken(30179, "Field name expected, but '%s' found at line %d, column %d");
    if (IsKind(tktRightParenthesis)) NextToken();
  } else {
    if (!IsKind(tktString) && !IsKind(tktQuotedString) && !IsKind(tktBracketedString) && !IsKind(tktReservedWord))
      return nullptr;
    // Each table adds a level to the join tree: a block of too many is refused where it passes
    // the limit.
    if (++FTableCount > ACRMaxJoinTables)
      RaiseACRFmt(30375, {ACRMaxJoinTables, FToken.LineNum, FToken.ColumnNum},
                  "More than %d tables in one SELECT at line %d, column %d");
    Ref = std::make_unique<TACRTableReference>();
    Ref->InMemory = FQuery.InMemory();
    Ref->DatabaseName = FQuery.DatabaseName();
    Ref->SessionName = FQuery.SessionName();
    // MEMORY before the name reads the table in memory; followed by "." it is a database's name.
    TToken After;
    if (IsWord("MEMORY") && !(FLexer.PeekNextToken(After) && After.TokenType == tktDot)) {
      Ref->InMemory = true;
      if (!NextToken()) RaiseEnd(30161);
    }
    Ref->TableName = FToken.Text;
    NextToken();
    if (IsKind(tktDot)) {
      if (!NextToken()) RaiseEnd(30161);
      Ref->DatabaseName = Ref->TableName;
      Ref->TableName = FToken.Text;
      NextToken();
    }
    if (IsWord("AS")) {
      NextToken();
      if (!IsKind(tktString) && !IsKind(tktQuotedString) && !IsKind(tktBracketedString))
        RaiseToken(30177, "Field pseudonym expected, but '%s' found at line %d, column %d");
      Ref->Alias = FToken.Text;
      NextToken();
    } else if (IsKind(tktString) || IsKind(tktBracketedString)) {
      Ref->Alias = FToken.Text;
      NextToken();
    }
    if (IsWord("PASSWORD")) RefusePassword();
  }
  // Joins bind to the left: a JOIN b ON x JOIN c ON y is ((a, b), c).
  for (;;) {
    if (!(IsWord("CROSS") || IsWord("NATURAL") || IsWord("INNER") || IsWord("LEFT") || IsWord("RIGHT") ||
          IsWord("FULL") || IsWord("OUTER") || IsWord("JOIN")))
      break;
    uint8_t Kind = 1;
    bool Natural = false, Words = false;
    auto Step = [&](int32_t Code) {
      Words = true;
      NextTokenExpect({tktReservedWord}, Code, kUnexpectedToken);
    };
    if (IsWord("CROSS")) {
      Kind = 0;
      Step(30168);
    } else {
      if (IsWord("NATURAL")) Natural = true, Step(30169);
      if (IsWord("INNER")) Kind = 1, Step(30170);
      else if (IsWord("LEFT")) Kind = 2, Step(30171);
      else if (IsWord("RIGHT")) Kind = 3, Step(30172);
      else if (IsWord("FULL")) Kind = 4, Step(30173);
      if (IsWord("OUTER")) Step(30174);
    }
    if (!IsWord("JOIN")) {
      if (!HasToken()) RaiseEnd(30161);
      RaiseACRFmt(30175, {"JOIN", FToken.Text, FToken.LineNum, FToken.ColumnNum},
                  "Token '%s' expected, but '%s' found at line %d, column %d");
    }
    (void)Words;
    if (!NextToken()) RaiseEnd(30161);
    auto Right = ParseTableReference();
    if (!Right) RaiseToken(30176, kTableName);
    std::unique_ptr<TACRSQLExpression> On;
    std::vector<std::string> Using;
    if (IsWord("ON")) {
      if (!NextToken()) RaiseEnd(30161);
      On = ParseResolvedCondition();
    } else if (IsWord("USING")) {
      NextToken();
      if (!IsKind(tktLeftParenthesis)) {
        if (!HasToken()) RaiseEnd(30161);
        RaiseACRFmt(30167, {"(", FToken.Text, FToken.LineNum, FToken.ColumnNum},
                    "Token '%s' expected, but '%s' found at line %d, column %d");
      }
      NextToken();
      ParseNameList(Using);
      if (IsKind(tktRightParenthesis)) NextToken();
    }
    Ref->AttachJoin(std::move(Right), Kind, std::move(On), std::move(Using), Natural);
  }
  return Ref;
}

void TACRSQLSelect::ParseFieldList(TACRExprFields &Fields) {
  for (;;) {
    auto E = NewExpression();
    const TToken Start = FToken;
    E->ParseValueExpression(FLexer);
    SyncToken();
    if (!E->IsFieldReference())
      RaiseACRFmt(10409, {Start.Text, Start.LineNum, Start.ColumnNum},
                  "Field name expected, but '%s' found at line %d, column %d");
    TACRExprSelectItem Item;
    E->GetFieldReference(Item.TableName, Item.FieldName);
    Fields.push_back(Item);
    if (!IsKind(tktComma)) break;
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 10410, kUnexpectedToken);
  }
}

void TACRSQLSelect::ParseSortKey(int32_t Code) {
  TACRSortSpecification S;
  if (IsKind(tktInt)) {
    try {
      S.ColumnNumber = std::stoi(FToken.Text);
    } catch (...) {
      RaiseToken(Code, "Sort specification expected, but '%s' found at line %d, column %d");
    }
    NextToken();
  } else if (IsKind(tktString) || IsKind(tktQuotedString) || IsKind(tktBracketedString) || IsKind(tktReservedWord)) {
    S.FieldName = FToken.Text;
    NextToken();
    if (IsKind(tktDot)) {
      NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30186, kUnexpectedToken);
      S.TableQualifier = S.FieldName;
      S.FieldName = FToken.Text;
      NextToken();
    }
  } else {
    if (!HasToken()) RaiseEnd(30161);
    RaiseToken(30187, "Field name expected, but '%s' found at line %d, column %d");
  }
  if (IsWord("ASC") || IsWord("DESC")) {
    S.Descending = IsWord("DESC");
    NextToken();
  }
  if (IsWord("NOCASE")) {
    S.CaseInsensitive = true;
    NextToken();
  }
  OrderBy.push_back(S);
}

// The current integer literal of TOP as a signed 32-bit count; one that does not fit is refused
// as no integer at all.
int32_t TACRSQLSelect::TopNumber(int32_t Code) {
  int32_t N = 0;
  const std::string &T = FToken.Text;
  const auto R = std::from_chars(T.data(), T.data() + T.size(), N);
  if (R.ec != std::errc() || R.ptr != T.data() + T.size())
    RaiseToken(Code, "Integer expected, but '%s' found at line %d, column %d");
  return N;
}

void TACRSQLSelect::Parse() {
  if (!HasToken()) RaiseACR(30155, "Blank SQL command");
  if (!IsWord("SELECT")) RaiseToken(30156, "SQL token expected, but '%s' found at line %d, column %d");
  if (!NextToken()) RaiseEnd(30161);
  if (IsWord("ALL")) NextToken();
  else if (IsWord("DISTINCT")) Distinct = true, NextToken();
  if (IsWord("TOP")) {
    NextTokenExpect({tktInt}, 30158, "Integer expected, but '%s' found at line %d, column %d");
    TopCount = TopNumber(30158);
    NextToken();
    if (IsKind(tktComma)) {
      NextTokenExpect({tktInt}, 30159, "Integer expected, but '%s' found at line %d, column %d");
      TopFirstRow = TopNumber(30159);
      NextToken();
    }
  }
  // Select list.
  if (FHasToken && FToken.Text == "*") {
    SelectAll = true;
    NextToken();
  } else {
    if (!HasToken()) RaiseEnd(30161);
    for (bool First = true;; First = false) {
      if (!HasToken() || IsWord("FROM"))
        RaiseToken(First ? 30164 : 30163, First ? "Field list expected, but '%s' found at line %d, column %d"
                                                : "Field name expected, but '%s' found at line %d, column %d");
      ParseSelectItem();
      if (!IsKind(tktComma)) break;
      NextToken();
    }
  }
  // INTO.
  if (IsWord("INTO")) {
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30165, kTableName);
    // MEMORY before the name puts the target in memory; followed by "." it is a database's name.
    TToken After;
    if (!FLexer.PeekNextToken(After) || After.TokenType != tktDot) ParseMemoryTarget(30165);
    IntoTable = FToken.Text;
    NextToken();
    if (IsKind(tktDot)) {
      NextTokenExpect({tktString, tktQuotedString, tktBracketedString}, 30166, kTableName);
      IntoDatabase = IntoTable;
      IntoTable = FToken.Text;
      NextToken();
    }
    // The target lives where a source table of that name would: in memory when MEMORY is written
    // or the query is in memory (whatever database is written), else in the database written or
    // the query's.
    if (SQLSameText(IntoDatabase, "MEMORY") || FQuery.InMemory()) InMemoryTarget = true;
    if (IntoDatabase.empty()) IntoDatabase = FQuery.DatabaseName();
  }
  // FROM.
  if (!IsWord("FROM")) {
    if (!HasToken()) RaiseEnd(30161);
    RaiseACRFmt(30184, {"FROM", FToken.Text, FToken.LineNum, FToken.ColumnNum},
                "Token '%s' expected, but '%s' found at line %d, column %d");
  }
  NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktLeftParenthesis}, 30180,
                  kTableName);
  for (bool First = true;; First = false) {
    auto Ref = ParseTableReference();
    if (!Ref) {
      if (!HasToken()) RaiseEnd(30161);
      RaiseToken(First ? 30183 : 30182, kTableName);
    }
    TableReferences.push_back(std::move(Ref));
    if (!IsKind(tktComma)) break;
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktLeftParenthesis}, 30181,
                    kTableName);
  }
  if (IsWord("INTO"))
    RaiseACRFmt(11337, {FToken.LineNum, FToken.ColumnNum}, "INTO clause should be before FROM, line %d, column %d");
  if (IsWord("WHERE")) {
    if (!NextToken()) RaiseEnd(30161);
    Where = ParseResolvedCondition();
  }
  if (IsWord("GROUP")) {
    NextToken();
    if (!IsWord("BY")) RaiseTokenExpected(30185, "BY");
    if (!NextToken()) RaiseEnd(30161);
    ParseFieldList(GroupBy);
  }
  if (IsWord("HAVING")) {
    if (!NextToken()) RaiseEnd(30161);
    Having = ParseResolvedCondition();
  }
  if (IsWord("ORDER")) {
    NextToken();
    if (!IsWord("BY")) RaiseTokenExpected(30188, "BY");
    if (!NextToken()) RaiseEnd(30161);
    if (IsWord("INDEX")) {
      NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 11244, kUnexpectedToken);
      OrderByIndex = FToken.Text;
      NextToken();
    } else {
      ParseSortKey(30191);
      while (IsKind(tktComma)) {
        NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktInt}, 30189,
                        kUnexpectedToken);
        ParseSortKey(30190);
      }
    }
  }
  // What follows the last clause is left to the caller (a set operator, ")" or the end check).
}

// ---------------------------------------------------------------------------------------------
// Query expressions

void TACRQueryExprNode::MakeSetOperation(TACRSetOperator NewOperator, std::unique_ptr<TACRQueryExprNode> R,
                                         std::vector<std::string> List, bool HasList, bool IsCorresponding,
                                         bool IsAll) {
  auto L = std::make_unique<TACRQueryExprNode>();
  L->Height = Height;
  L->Kind = Kind;
  L->Operator = Operator;
  L->Left = std::move(Left);
  L->Right = std::move(Right);
  L->All = All;
  L->Corresponding = Corresponding;
  L->HasCorrespondingList = HasCorrespondingList;
  L->CorrespondingList = std::move(CorrespondingList);
  L->Select = std::move(Select);
  Left = std::move(L);
  Right = std::move(R);
  Height = 1 + std::max(Left->Height, Right ? Right->Height : 0);
  Kind = TKind::SetOperation;
  Operator = NewOperator;
  CorrespondingList = std::move(List);
  HasCorrespondingList = HasList;
  Corresponding = IsCorresponding;
  All = IsAll;
}

void TACRSQLUnion::ParseSetOptions(bool &IsAll, bool &IsCorresponding, bool &HasList, std::vector<std::string> &List) {
  NextToken();
  if (IsWord("ALL")) IsAll = true, NextToken();
  if (IsWord("CORRESPONDING")) {
    IsCorresponding = true;
    NextToken();
    if (IsWord("BY")) {
      NextToken();
      if (!IsKind(tktLeftParenthesis)) {
        if (!HasToken()) RaiseEnd(30161);
        RaiseACRFmt(30193, {"(", FToken.Text, FToken.LineNum, FToken.ColumnNum},
                    "Token '%s' expected, but '%s' found at line %d, column %d");
      }
      NextToken();
      HasList = true;
      ParseNameList(List);
      if (IsKind(tktRightParenthesis)) NextToken();
    }
  }
}

std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParsePrimary() {
  TACRNestingLevel Level;
  if (Level.TooDeep()) RaiseNestingTooDeep();
  if (IsKind(tktLeftParenthesis)) {
    if (!NextToken()) RaiseEnd(30161);
    auto Node = ParseQueryExpression();
    if (IsKind(tktRightParenthesis)) NextToken();
    return Node;
  }
  if (!IsWord("SELECT")) {
    if (!HasToken()) RaiseEnd(30161);
    RaiseACRFmt(30194, {"SELECT", FToken.Text, FToken.LineNum, FToken.ColumnNum},
                "Token '%s' expected, but '%s' found at line %d, column %d");
  }
  auto Node = std::make_unique<TACRQueryExprNode>();
  Node->Select = std::make_unique<TACRSQLSelect>(FLexer, FQuery);
  Node->Select->Parse();
  SyncToken();
  return Node;
}

// A chain of set operations nests to the left: each operation adds a level to the operator tree,
// counted with the levels open around it. Called at the operator, before the operand is read.
void TACRSQLUnion::CheckSetOperationDepth(const TACRQueryExprNode &Left) {
  if (Left.Height + 1 + TACRNestingLevel::Current() > ACRMaxNesting) RaiseNestingTooDeep();
}

std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseTerm() {
  auto Node = ParsePrimary();
  while (IsWord("INTERSECT")) {
    bool IsAll = false, IsCorresponding = false, HasList = false;
    std::vector<std::string> List;
    CheckSetOperationDepth(*Node);
    ParseSetOptions(IsAll, IsCorresponding, HasList, List);
    Node->MakeSetOperation(TACRSetOperator::Intersect, ParsePrimary(), std::move(List), HasList, IsCorresponding,
                           IsAll);
  }
  return Node;
}

std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseQueryExpression() {
  auto Node = ParseTerm();
  while (IsWord("UNION") || IsWord("MINUS") || IsWord("EXCEPT")) {
    const TACRSetOperator Operator = IsWord("UNION") ? TACRSetOperator::Union : TACRSetOperator::Except;
    bool IsAll = false, IsCorresponding = false, HasList = false;
    std::vector<std::string> List;
    CheckSetOperationDepth(*Node);
    ParseSetOptions(IsAll, IsCorresponding, HasList, List);
    Node->MakeSetOperation(Operator, ParseTerm(), std::move(List), HasList, IsCorresponding, IsAll);
  }
  return Node;
}

void TACRSQLUnion::Parse() {
  if (!HasToken()) RaiseACR(30155, "Blank SQL command");
  Query = ParseQueryExpression();
  CheckEnd();
  if (Query->Kind == TACRQueryExprNode::TKind::Select) {
    IntoTable = Query->Select->IntoTable;
    IntoDatabase = Query->Select->IntoDatabase;
    InMemoryTarget = Query->Select->InMemoryTarget;
    return;
  }
  // The operands of a set operation are single SELECT blocks whose rows the operation takes.
  std::vector<const TACRQueryExprNode *> Open = {Query.get()};
  while (!Open.empty()) {
    const TACRQueryExprNode *N = Open.back();
    Open.pop_back();
    if (N->Select && !N->Select->IntoTable.empty()) RefuseIntoOutsideASelect("a set operation");
    for (const auto *Operand : {N->Left.get(), N->Right.get()})
      if (Operand) Open.push_back(Operand);
  }
}

namespace {
bool SameText(const std::string &A, const std::string &B) { return SQLSameText(A, B); }

// The names of the queries around the sub-query being run on this thread (nullptr at the top
// level). The sub-query sets it while its statement runs; the statement reads it when it builds
// its operators.
thread_local const TACRExprOuterScope *RunningSubQueryScope = nullptr;

bool HasName(const std::vector<std::string> &Names, const std::string &N) {
  return std::any_of(Names.begin(), Names.end(), [&](const std::string &M) { return SameText(M, N); });
}

// The tables of a FROM entry: Reached gets the names qualifiers reach them by (the alias, or the
// table's name without one), Named every table's name, On the ON conditions.
void ScanReference(const TACRTableReference &R, std::vector<std::string> &Reached, std::vector<std::string> &Named,
                   std::vector<TACRSQLExpression *> &On) {
  if (R.ReferenceKind == 0) {
    Reached.push_back(R.Alias.empty() ? R.TableName : R.Alias);
    Named.push_back(R.TableName);
    return;
  }
  if (R.Left) ScanReference(*R.Left, Reached, Named, On);
  if (R.Right) ScanReference(*R.Right, Reached, Named, On);
  if (R.OnCondition && !R.OnCondition->IsEmpty()) On.push_back(R.OnCondition.get());
}

// The column names of the tables under an operator.
void SourceColumns(const TACRAO *Op, std::vector<std::string> &Names) {
  if (!Op) return;
  if (Op->NamedSource)
    for (const TACRFieldLink &C : Op->Columns) Names.push_back(C.Name);
  SourceColumns(Op->Left.get(), Names);
  SourceColumns(Op->Right.get(), Names);
}

// Sub-queries run once, on their own: a name that can only mean an enclosing query's table or
// column (a correlated sub-query) is refused rather than read from the sub-query's own rows.
[[noreturn]] void RefuseOuterName(const TACRExprSelectItem &Ref) {
  const std::string Name = Ref.TableName.empty() ? Ref.FieldName : Ref.TableName + "." + Ref.FieldName;
  RaiseACRFmt(10851, {Name},
              "Error - operation is not supported: the sub-query reads '%s' of an enclosing query (sub-queries run on "
              "their own)");
}

TACRFields ToFields(const TACRExprFields &From) {
  TACRFields F;
  for (const TACRExprSelectItem &I : From) F.AddField(I.TableName, I.FieldName);
  return F;
}

// Where: the statement's WHERE condition; its equalities become keys of inner joins only (an
// outer join filtered by WHERE is not the join keyed on those fields). Names: the names the
// tables of the whole FROM list answer to, which every table operator (and the joins over them)
// looks qualifiers up by.
using TFromNames = std::shared_ptr<const std::vector<std::string>>;
// CursorOnly: the reference is the one table of a single-table read (TACRAOTable).
std::unique_ptr<TACRAO> BuildReference(TACRTableReference &R, bool RequestLive, TACRSQLExpression *Where,
                                       const TFromNames &Names, bool CursorOnly = false) {
  if (R.ReferenceKind == 0) {
    auto T =
        std::make_unique<TACRAOTable>(R.DatabaseName, RequestLive, R.InMemory, R.Alias.empty() ? R.TableName : R.Alias,
                                      R.TableName, R.SessionName, CursorOnly);
    T->FromNames = Names;
    return T;
  }
  auto L = BuildReference(*R.Left, RequestLive, Where, Names);
  auto Rt = BuildReference(*R.Right, RequestLive, Where, Names);
  TACRFields K1, K2;
  if (!R.UsingList.empty()) {
    // Each side's column of the name, qualified by its table: the bare name is in both sides and
    // the join would take it for neither (10331).
    auto Side = [](TACRAO &Op, const std::string &N) {
      std::vector<int32_t> F;
      if (Op.FindField(N, "", &F, false) == 0 || F.empty()) return std::string();
      const TACRFieldLink &C = Op.Columns[size_t(F.front())];
      return C.TableAlias.empty() ? C.TableName : C.TableAlias;
    };
    for (const std::string &N : R.UsingList) K1.AddField(Side(*L, N), N), K2.AddField(Side(*Rt, N), N);
  } else if (R.OnCondition && !R.OnCondition->IsEmpty() && R.JoinKind != 0 && !R.Natural) {
    // Only equalities of the ON condition become keys; the rest stays part of the match.
    TACRExprFields F1, F2;
    R.OnCondition->ExtractJoinKeys(L.get(), Rt.get(), F1, F2);
    K1 = ToFields(F1), K2 = ToFields(F2);
  }
  if (R.UsingList.empty() && !R.Natural && R.JoinKind == 1 && Where && !Where->IsEmpty()) {
    TACRExprFields F1, F2;
    Where->ExtractJoinKeys(L.get(), Rt.get(), F1, F2);
    for (const TACRExprSelectItem &I : F1) K1.AddField(I.TableName, I.FieldName);
    for (const TACRExprSelectItem &I : F2) K2.AddField(I.TableName, I.FieldName);
  }
  auto J = std::make_unique<TACRAOJoin>(std::move(L), &K1, &K2, R.Natural, R.JoinKind, std::move(Rt));
  if (R.OnCondition && !R.OnCondition->IsEmpty()) J->SetOnCondition(std::move(R.OnCondition));
  return J;
}

bool HasAggregateItem(TACRSQLSelect &S) {
  for (auto &E : S.SelectExpressions)
    if (E && E->HasAggregate()) return true;
  return false;
}

// ORDER BY on the root: a column number names that shown column, a select-list alias or a
// select-list column (by its name, qualified or not) names the item's column, whatever the
// result calls it ("k_1" for the second of two columns named k); any other name is looked up
// among the root's columns.
void ApplyOrderBy(TACRAO &Root, const std::vector<TACRSortSpecification> &OrderBy, const TACRExprFields &SelectList) {
  if (OrderBy.empty()) return;
  std::string Fields, Desc, CaseIns;
  std::vector<std::string> Names;
  const bool Grouped = dynamic_cast<TACRAOGroupBy *>(&Root) != nullptr;
  // Items stand for result columns one to one up to the first star.
  size_t Items = 0;
  while (Items < SelectList.size() && (SelectList[Items].IsExpression || SelectList[Items].FieldName != "*")) ++Items;
  Items = std::min(Items, static_cast<size_t>(Root.ResultColumnCount()));
  for (const TACRSortSpecification &O : OrderBy) {
    int32_t Item = -1;
    if (O.ColumnNumber >= 0) {
      if (O.ColumnNumber < 1 || O.ColumnNumber > Root.ResultColumnCount())
        RaiseACRFmt(11395, {O.ColumnNumber}, "Invalid column number in ORDER BY clause = %d");
      Item = O.ColumnNumber - 1;
    }
    for (size_t I = 0; Item < 0 && O.TableQualifier.empty() && I < Items; ++I)
      if (!SelectList[I].Alias.empty() && SameText(SelectList[I].Alias, O.FieldName)) Item = static_cast<int32_t>(I);
    for (size_t I = 0; Item < 0 && I < Items; ++I) {
      const TACRExprSelectItem &S = SelectList[I];
      if (!S.IsExpression && SameText(S.FieldName, O.FieldName) &&
          (O.TableQualifier.empty() ? S.TableName.empty() : SameText(S.TableName, O.TableQualifier)))
        Item = static_cast<int32_t>(I);
    }
    std::string Name;
    if (Item >= 0) {
      Name = Root.GetColumnName(static_cast<int32_t>(&Root.ResultColumn(Item) - Root.Columns.data()), true);
    } else {
      std::vector<int32_t> Found;
      if (Root.FindField(O.FieldName, O.TableQualifier, &Found, !Grouped) == 0 || Found.empty())
        RaiseACRFmt(30195, {O.FieldName}, "Column '%s' from ORDER BY clause not found");
      Name = Root.GetColumnName(Found[0], true);
    }
    // A column ordered already (shown twice, once under an alias) is in order by its first key:
    // a later key for it changes nothing, and the directions go by name.
    if (std::find(Names.begin(), Names.end(), Name) != Names.end()) continue;
    Names.push_back(Name);
    Fields += (Fields.empty() ? "" : ";") + Name;
    if (O.Descending) Desc += (Desc.empty() ? "" : ";") + Name;
    if (O.CaseInsensitive) CaseIns += (CaseIns.empty() ? "" : ";") + Name;
  }
  Root.SetOrderBy(Fields, Desc, true, "", CaseIns);
}

bool HasSubQuery(TACRExprNode *N) {
  if (!N || N->AsField() || N->AsConst()) return false;
  if (N->AsSubQuery()) return true;
  for (int32_t I = 0; I < N->MemberCount(); ++I)
    if (HasSubQuery(N->Member(I))) return true;
  return false;
}

// Whether S is a single-table read whose rows go straight into the query result: one base table,
// plain columns (or *), any WHERE without sub-queries, and no grouping, aggregate, DISTINCT,
// TOP, ORDER BY, INTO or live result. Its table is read through the engine cursor alone.
bool ReadsOneTableThroughCursor(const TACRSQLSelect &S, bool RequestLive, bool TopLevel,
                                const TACRExprOuterScope *Outer) {
  if (!TopLevel || Outer || RequestLive || S.TableReferences.size() != 1 || !S.TableReferences[0] ||
      S.TableReferences[0]->ReferenceKind != 0 || !S.GroupBy.empty() || S.Having || S.Distinct || S.TopCount >= 0 ||
      !S.OrderBy.empty() || !S.OrderByIndex.empty() || !S.IntoTable.empty())
    return false;
  for (const TACRExprSelectItem &I : S.SelectList)
    if (I.IsExpression) return false;
  for (const auto &E : S.SelectExpressions)
    if (E && !E->IsEmpty()) return false;
  return !S.Where || !HasSubQuery(S.Where->Root.get());
}

// Outer: the names of the enclosing queries when this is a sub-query, else nullptr.
std::unique_ptr<TACRAO> BuildSelect(TACRSQLSelect &S, bool RequestLive, bool TopLevel,
                                    const TACRExprOuterScope *Outer) {
  // The names the SELECT block reads, and the expressions that may hold sub-queries.
  std::vector<std::string> Reached, Named;
  TACRExprFields Refs;
  std::vector<TACRSQLExpression *> Holders;
  for (auto &Ref : S.TableReferences) ScanReference(*Ref, Reached, Named, Holders);
  for (const TACRExprSelectItem &I : S.SelectList)
    if (!I.IsExpression) Refs.push_back(I);
  for (auto &E : S.SelectExpressions)
    if (E) Holders.push_back(E.get());
  if (S.Where) Holders.push_back(S.Where.get());
  if (S.Having) Holders.push_back(S.Having.get());
  for (size_t I = 0; I < Holders.size(); ++I)
    if (!Holders[I]->IsEmpty()) Holders[I]->CollectFieldReferences(Refs);
  Refs.insert(Refs.end(), S.GroupBy.begin(), S.GroupBy.end());
  for (const TACRSortSpecification &O : S.OrderBy)
    if (O.ColumnNumber < 0) {
      TACRExprSelectItem I;
      I.TableName = O.TableQualifier, I.FieldName = O.FieldName;
      Refs.push_back(I);
    }
  // In a sub-query a qualifier names its own tables by alias only: a table's name that the
  // sub-query gives another alias, or that only an enclosing query has, means an outer table.
  if (Outer)
    for (const TACRExprSelectItem &R : Refs)
      if (!R.TableName.empty() && !HasName(Reached, R.TableName) &&
          (HasName(Named, R.TableName) || HasName(Outer->Tables, R.TableName)))
        RefuseOuterName(R);
  // FROM: the references of a comma list joined left to right. Equalities of WHERE between the
  // rows so far and the next reference become keys of that (inner) join; they are never handed
  // to an outer join, whose keys come from its own ON or USING only.
  std::unique_ptr<TACRAO> Root;
  const auto FromNames = std::make_shared<const std::vector<std::string>>(Reached);
  const bool CursorOnly = ReadsOneTableThroughCursor(S, RequestLive, TopLevel, Outer);
  for (auto &Ref : S.TableReferences) {
    auto Next = BuildReference(*Ref, RequestLive, S.Where.get(), FromNames, CursorOnly);
    if (!Root) {
      Root = std::move(Next);
      continue;
    }
    TACRExprFields F1, F2;
    if (S.Where && !S.Where->IsEmpty()) S.Where->ExtractJoinKeys(Root.get(), Next.get(), F1, F2);
    TACRFields K1 = ToFields(F1), K2 = ToFields(F2);
    Root = std::make_unique<TACRAOJoin>(std::move(Root), &K1, &K2, false, F1.empty() ? 0 : 1, std::move(Next));
  }
  // A qualified name that two tables answer to (two tables reached by one name, or a table's
  // name when only aliases of it are there) would be read from whichever table a condition
  // holding it is evaluated over: it is refused.
  for (const TACRExprSelectItem &R : Refs)
    if (!R.TableName.empty() && R.FieldName != "*" && Root &&
        Root->FindField(R.FieldName, R.TableName, nullptr, false) > 1)
      RaiseACRFmt(10404, {R.TableName + "." + R.FieldName}, "Ambiguous field reference to '%s'");
  std::vector<std::string> Columns;
  SourceColumns(Root.get(), Columns);
  // A bare name that no table of the sub-query has (nor its select list as an alias) but an
  // enclosing query's does.
  if (Outer)
    for (const TACRExprSelectItem &R : Refs)
      if (R.TableName.empty() && R.FieldName != "*" && !HasName(Columns, R.FieldName) &&
          HasName(Outer->Columns, R.FieldName) &&
          std::none_of(S.SelectList.begin(), S.SelectList.end(),
                       [&](const TACRExprSelectItem &I) { return !I.Alias.empty() && SameText(I.Alias, R.FieldName); }))
        RefuseOuterName(R);
  // The sub-queries of this one learn its names (and those around it), to refuse them.
  auto Scope = std::make_shared<TACRExprOuterScope>();
  Scope->Tables = std::move(Reached);
  Scope->Tables.insert(Scope->Tables.end(), std::make_move_iterator(Named.begin()),
                       std::make_move_iterator(Named.end()));
  Scope->Columns = std::move(Columns);
  if (Outer) {
    Scope->Tables.insert(Scope->Tables.end(), Outer->Tables.begin(), Outer->Tables.end());
    Scope->Columns.insert(Scope->Columns.end(), Outer->Columns.begin(), Outer->Columns.end());
  }
  for (TACRSQLExpression *E : Holders)
    if (E) E->SetSubQueryScope(Scope);
  if (S.Where && !S.Where->IsEmpty()) {
    S.Where->PushDownConditions(Root.get(), false);
    // A part no operator can evaluate (it names no column of the sources).
    if (!S.Where->IsEmpty()) RaiseACR(30144, "Search condition is not applicable");
  }
  if (!S.GroupBy.empty() || S.Having || HasAggregateItem(S)) {
    TACRFields G = ToFields(S.GroupBy);
    auto Gr = std::make_unique<TACRAOGroupBy>(std::move(Root), &G);
    if (S.Having && !S.Having->IsEmpty()) Gr->SetCondition(std::move(S.Having));
    Root = std::move(Gr);
  }
  std::vector<TACRSelectListItem> Items;
  if (!S.SelectAll)
    for (size_t I = 0; I < S.SelectList.size(); ++I) {
      const TACRExprSelectItem &From = S.SelectList[I];
      TACRSelectListItem It;
      It.TableName = From.TableName, It.FieldName = From.FieldName, It.Alias = From.Alias;
      It.IsExpression = From.IsExpression;
      It.AllFields = !From.IsExpression && From.FieldName == "*";
      if (From.IsExpression) It.Expression = std::shared_ptr<TACRSQLExpression>(std::move(S.SelectExpressions[I]));
      Items.push_back(It);
    }
  if (S.TopCount >= 0) {
    if (dynamic_cast<TACRAOTable *>(Root.get())) Root = std::make_unique<TACRAOSQLTopRowCount>(std::move(Root));
    Root->SetTop(S.TopFirstRow, S.TopCount);
  }
  Root->SetProjection(Items, S.Distinct);
  // The operator kinds asked here have no kinds of their own below them: typeid answers what
  // dynamic_cast would, without its search of the class tree (asked of every statement).
  const std::type_info &RootKind = typeid(static_cast<TACRAO &>(*Root.get()));
  // HAVING is bound with the select list (its aliases are columns now), before anything runs, so
  // the columns only it reads (`having sum(b) > 1` with no b shown) are stored by the operand.
  auto *Gr = RootKind == typeid(TACRAOGroupBy) ? static_cast<TACRAOGroupBy *>(Root.get()) : nullptr;
  if (Gr && Gr->Condition && !Gr->Condition->IsEmpty()) Gr->Condition->BindToOperator(Gr);
  if (!S.OrderByIndex.empty()) Root->SetOrderBy("", "", true, S.OrderByIndex, "");
  ApplyOrderBy(*Root, S.OrderBy, S.SelectList);
  if (RootKind == typeid(TACRAOSQLTopRowCount)) static_cast<TACRAOSQLTopRowCount *>(Root.get())->OrderOperand();
  return Root;
}

std::unique_ptr<TACRAO> BuildNode(TACRQueryExprNode &N, bool RequestLive, bool TopLevel,
                                  const TACRExprOuterScope *Outer) {
  if (N.Kind == TACRQueryExprNode::TKind::Select) return BuildSelect(*N.Select, RequestLive, TopLevel, Outer);
  // The ORDER BY written after the last SELECT block orders the combined rows: it is
  // taken from that operand and set on the outermost set operation.
  std::vector<TACRSortSpecification> OrderBy;
  if (TopLevel) {
    TACRQueryExprNode *Last = &N;
    while (Last->Kind != TACRQueryExprNode::TKind::Select) Last = Last->Right.get();
    OrderBy = std::move(Last->Select->OrderBy);
    Last->Select->OrderBy.clear();
  }
  auto L = BuildNode(*N.Left, RequestLive, false, Outer);
  auto R = BuildNode(*N.Right, RequestLive, false, Outer);
  TACRFields By;
  for (const std::string &Name : N.CorrespondingList) By.AddField("", Name);
  auto U = std::make_unique<TACRAOUnion>(std::move(L), N.HasCorrespondingList ? &By : nullptr, !N.All, N.Corresponding,
                                         N.Operator, std::move(R));
  if (!OrderBy.empty()) {
    TACRQueryExprNode *First = &N;
    while (First->Kind != TACRQueryExprNode::TKind::Select) First = First->Left.get();
    ApplyOrderBy(*U, OrderBy, First->Select->SelectList);
  }
  return U;
}

// The result set of a materialised tree: exactly the projected columns, in order, under their
// names (made unique), in a TEMP table that goes when it is closed.
// The root's own result table when it stored exactly the query result's fields (it is handed
// over instead of a copy); nullptr otherwise.
std::unique_ptr<TACRTable> TakeStoredResult(TACRAO &Root) {
  if (Root.StoresQueryResult()) {
    const std::vector<TACRResultField> Want = QueryResultFields(Root);
    TACRTable &R = *Root.ResultTable();
    const TACRFieldDefs &Have = R.EngineFieldDefs();
    bool Same = R.Active() && R.IndexDefs().Count() == 0 && Have.GetCount() == static_cast<int32_t>(Want.size());
    for (int32_t I = 0; Same && I < Have.GetCount(); ++I) {
      const TACRFieldDef &D = *Have.GetFieldDef(I);
      const TACRResultField &F = Want[static_cast<size_t>(I)];
      Same = D.Name == F.Name && D.AdvType == F.Type && D.Size == F.Size;
    }
    if (Same) {
      auto T = Root.TakeResult();
      T->First();
      return T;
    }
  }
  return nullptr;
}

// Makes T (named and placed by the caller) with the query result's fields, the projected columns
// in order under their names (QueryResultFields), and copies the root's rows into it in order.
void CopyQueryResult(TACRAO &Root, TACRTable &T) {
  T.FieldDefs().Clear();
  T.IndexDefs().Clear();
  T.AdvFieldDefs().Clear();
  const int32_t N = Root.ResultColumnCount();
  for (const TACRResultField &F : QueryResultFields(Root)) {
    TACRAdvFieldDef *D = T.AdvFieldDefs().AddFieldDef();
    D->Name = F.Name;
    D->FieldType = F.Type;
    D->Size = F.Size;
  }
  AdvFieldDefsToFieldDefs(T.AdvFieldDefs(), T.FieldDefs());
  T.CreateTable();
  T.Open();
  TACRVariant V;
  if (T.CanAppendDirect()) {
    const std::vector<int32_t> Cols = ACRResultColumnNumbers(Root);
    TACRFieldCopier Copier;
    for (Root.First(); !Root.Eof(); Root.Next()) {
      uint8_t *R = T.BeginDirectAppend();
      try {
        ACRWriteResultRow(Root, Cols, Copier, V, *T.EngineCursor(), R);
        T.PostDirectAppend();
      } catch (...) {
        T.CancelDirectAppend();
        throw;
      }
    }
    T.EndDirectAppend();
  } else {
    for (Root.First(); !Root.Eof(); Root.Next()) {
      T.Append();
      for (int32_t I = 0; I < N; ++I) {
        Root.ReadResultValue(I, V);
        if (!V.IsNull()) T.WriteFieldValue(V, I, true);
      }
      T.Post();
    }
  }
}
} // namespace

std::unique_ptr<TACRTable> MakeQueryResult(TACRAO &Root) {
  if (auto Stored = TakeStoredResult(Root)) return Stored;
  auto T = std::make_unique<TACRTable>();
  ACRNameTemporaryTable(*T);
  CopyQueryResult(Root, *T);
  T->First();
  return T;
}

std::unique_ptr<TACRTable> RunSelectBlock(TACRSQLSelect &S, bool RequestLive) {
  auto Root = BuildSelect(S, RequestLive, false, RunningSubQueryScope);
  Root->CopiedByCaller = true;
  Root->Execute(true);
  return MakeQueryResult(*Root);
}

TACRTable *RunSelectBlockFor(TACRSQLSelect &S, const std::string &Target, std::unique_ptr<TACRAO> &Live,
                             std::unique_ptr<TACRTable> &Copy) {
  Live.reset();
  Copy.reset();
  const bool Plain = ReadsOneTableThroughCursor(S, false, true, RunningSubQueryScope) &&
                     !SameText(S.TableReferences[0]->TableName, Target);
  auto Root = BuildSelect(S, false, false, RunningSubQueryScope);
  Root->CopiedByCaller = true;
  Root->Execute(true);
  auto *T = Plain ? dynamic_cast<TACRAOTable *>(Root.get()) : nullptr;
  TACRTable *Table = T && !T->Copied() ? T->ResultTable() : nullptr;
  bool AsIs = Table && Table->Active() && !Table->EngineCursorOnly();
  if (AsIs) {
    const std::vector<TACRResultField> Shown = QueryResultFields(*T);
    const TACRFieldDefs &Defs = Table->EngineFieldDefs();
    AsIs = static_cast<int32_t>(Shown.size()) == Defs.GetCount();
    for (int32_t I = 0; AsIs && I < Defs.GetCount(); ++I) {
      const TACRFieldLink &C = T->ResultColumn(I);
      AsIs = C.SourceNumber == I && Shown[static_cast<size_t>(I)].Name == Defs.GetFieldDef(I)->Name &&
             Shown[static_cast<size_t>(I)].Type == C.FieldType;
    }
  }
  if (AsIs) {
    Table->First();
    Live = std::move(Root);
    return Table;
  }
  Copy = MakeQueryResult(*Root);
  return Copy.get();
}

TACRSQLUnion::~TACRSQLUnion() {
  if (FResult) {
    try {
      FResult->Close();
    } catch (...) {
    }
  }
}

TACRCursor *TACRSQLUnion::GetResultCursor() {
  if (FRows) return &FRows->Cursor();
  if (FLive) {
    TACRTable *T = FLive->ResultTable();
    return T && T->Active() ? T->Cursor() : nullptr;
  }
  return FResult && FResult->Active() ? FResult->Cursor() : nullptr;
}

bool TACRSQLUnion::KeepLiveResult(std::unique_ptr<TACRAO> &Root) {
  auto *T = dynamic_cast<TACRAOTable *>(Root.get());
  if (!T || T->Copied() || !T->ResultTable() || !T->ResultTable()->Active()) return false;
  TACRTable &Live = *T->ResultTable();
  // The projected columns by the names of the table's fields, shown under the result's names;
  // the table's own fields in their order need no projection.
  const std::vector<TACRResultField> Shown = QueryResultFields(*T);
  const TACRFieldDefs &Defs = Live.EngineFieldDefs();
  std::vector<std::string> Names, Display;
  bool Whole = static_cast<int32_t>(Shown.size()) == Defs.GetCount();
  for (int32_t I = 0; I < T->ResultColumnCount(); ++I) {
    const int32_t F = T->ResultColumn(I).SourceNumber;
    if (F < 0 || F >= Defs.GetCount()) return false;
    Names.push_back(Defs.GetFieldDef(F)->Name);
    Display.push_back(Shown[static_cast<size_t>(I)].Name);
    Whole = Whole && F == I && Display.back() == Names.back();
  }
  if (!Whole) {
    Live.SetProjection(Names, Display);
    // The cursor keeps showing these columns when its definitions are loaded again.
    if (TACRLocalCursor *C = Live.EngineCursor()) C->ProjectionKept = true;
  }
  Live.First();
  FLive = std::move(Root);
  return true;
}

std::unique_ptr<TACRAO> TACRSQLUnion::RunOperators(bool RequestLive) {
  auto Root = BuildNode(*Query, RequestLive, true, RunningSubQueryScope);
  // A result row wider than a dataset's record buffer is refused before any row is read.
  ACRCheckResultRowWidth(*Root);
  // Execute copies the root's rows into the query result at once (and, with INTO, into the
  // target's table).
  Root->CopiedByCaller = true;
  Root->Execute(true);
  return Root;
}

namespace {
// A table of the INTO target's database.
std::unique_ptr<TACRTable> IntoTableOf(bool InMemory, const std::string &Database, const std::string &Name) {
  auto T = std::make_unique<TACRTable>();
  T->SetDatabaseName(Database);
  if (InMemory) T->SetInMemory(true);
  T->SetTableName(Name);
  return T;
}
} // namespace

void TACRSQLUnion::FillIntoWork(TACRAO &Root) {
  // A name no table of the target's database has: making the table would drop one of that name.
  auto Work = IntoTableOf(InMemoryTarget, IntoDatabase, "");
  do FIntoWork = AppendRandomNumber("INTO_WORK_");
  while (Work->SetTableName(FIntoWork), Work->Exists());
  // The target holds what the result shows: its columns under its names, in its order, and its
  // rows in order.
  CopyQueryResult(Root, *Work);
  // A table of the temporary database would go with the cursor that filled it.
  if (TACRLocalCursor *C = Work->EngineCursor()) C->KeepTable = true;
  Work->Close();
}

void TACRSQLUnion::PutIntoTarget() {
  // The old target goes as CREATE TABLE over it would drop it (its foreign keys checked), and the
  // filled table takes its name.
  auto Target = IntoTableOf(InMemoryTarget, IntoDatabase, IntoTable);
  if (Target->Exists()) Target->DeleteTable();
  IntoTableOf(InMemoryTarget, IntoDatabase, FIntoWork)->RenameTable(IntoTable);
}

void TACRSQLUnion::DropIntoWork() noexcept {
  try {
    auto Work = IntoTableOf(InMemoryTarget, IntoDatabase, FIntoWork);
    if (Work->Exists()) Work->DeleteTable(true);
  } catch (...) {
    // The statement's own error is the one reported.
  }
}

void TACRSQLUnion::Execute(TACRSQLDataSet &, bool, bool &ResultReadOnly, bool RequestLive) {
  RowsAffected = 0;
  ResultReadOnly = true;
  if (FResult) FResult->Close(), FResult.reset();
  FRows.reset();
  FLive.reset();
  FIntoWork.clear();
  // A sub-query's rows are the value of an expression: there is no statement of its own to store.
  if (!IntoTable.empty() && RunningSubQueryScope) RefuseIntoOutsideASelect("a sub-query");
  std::unique_ptr<TACRTable> T;
  std::unique_ptr<TACRQueryResultRows> Rows;
  try {
    auto Root = RunOperators(RequestLive);
    // Asked for a live result, a single table kept live at the root is the result itself: its
    // cursor shows the rows the condition lets through, and edits go to the table.
    if (RequestLive && IntoTable.empty() && KeepLiveResult(Root)) {
      ResultReadOnly = false;
      return;
    }
    // With INTO the rows the result shows go into a table of the statement's own in the target's
    // database, which becomes the target once every row is in and the sources are closed (a
    // target that is a source is read whole first), so a failure leaves the target, or its
    // absence, as it was.
    if (!IntoTable.empty()) FillIntoWork(*Root);
    T = TakeStoredResult(*Root);
    if (!T) Rows = std::make_unique<TACRQueryResultRows>(*Root);
    // The operators and their TEMP tables go now; the result table stays until the statement goes.
    Root.reset();
    if (!FIntoWork.empty()) PutIntoTarget();
  } catch (...) {
    T.reset();
    Rows.reset();
    if (FIntoWork.empty()) throw;
    DropIntoWork();
    const std::string Work = std::exchange(FIntoWork, std::string());
    try {
      throw;
    } catch (Exception &E) {
      // The work table is the statement's own affair: a message about it speaks of the target.
      std::string M = E.Message();
      for (size_t P; (P = M.find(Work)) != std::string::npos;) M.replace(P, Work.size(), IntoTable);
      E.SetMessage(M);
      throw;
    }
  }
  FIntoWork.clear();
  FResult = std::move(T);
  FRows = std::move(Rows);
}

// ---------------------------------------------------------------------------------------------
// Sub-queries of expressions

namespace {
TVariant ToDataSetValue(const TACRVarValue &V) {
  if (V.VType == varEmpty || V.VType == varNull) return TVariant::Null();
  if (const auto *I = std::get_if<int64_t>(&V.Value)) return TVariant::FromInt(*I);
  if (const auto *U = std::get_if<uint64_t>(&V.Value)) return TVariant::FromInt(static_cast<int64_t>(*U));
  if (const auto *D = std::get_if<double>(&V.Value))
    return V.VType == varDate ? TVariant::FromDate(*D) : TVariant::FromFloat(*D);
  if (const auto *B = std::get_if<bool>(&V.Value)) return TVariant::FromBool(*B);
  if (const auto *S = std::get_if<std::string>(&V.Value)) return TVariant::FromString(*S);
  if (const auto *W = std::get_if<std::u16string>(&V.Value)) return TVariant::FromWide(*W);
  return TVariant::Null();
}

// The key an IN sub-query looks for in a column of base type Column: numbers compare as numbers
// whatever their width and kind, so a number is never narrowed into the column's type. False when
// no value of that type can equal it (an integer out of the column's range, a fraction sought
// among integers); other values are sought as they are.
bool NumericLookupKey(const TACRVarValue &V, TACRBaseFieldType Column, TVariant &Key) {
  Key = ToDataSetValue(V);
  const bool IntColumn = Column >= bftInt8 && Column <= bftUInt32;
  const bool FloatColumn = (Column >= bftSingle && Column <= bftExtended) || Column == bftCurrency;
  if (!IntColumn && !FloatColumn) return true;
  int64_t I = 0;
  if (const auto *D = std::get_if<double>(&V.Value)) {
    if (V.VType == varDate || FloatColumn) return true;
    if (!std::isfinite(*D) || *D != std::trunc(*D) || *D < -0x1p63 || *D >= 0x1p63) return false;
    I = static_cast<int64_t>(*D);
  } else if (const auto *U = std::get_if<uint64_t>(&V.Value)) {
    if (FloatColumn) {
      Key = TVariant::FromFloat(static_cast<double>(*U));
      return true;
    }
    if (*U > static_cast<uint64_t>(INT64_MAX)) return false;
    I = static_cast<int64_t>(*U);
  } else if (const auto *S = std::get_if<int64_t>(&V.Value)) {
    I = *S;
  } else {
    return true;
  }
  if (FloatColumn) {
    Key = TVariant::FromFloat(static_cast<double>(I));
    return true;
  }
  int64_t Lo = INT64_MIN, Hi = INT64_MAX;
  switch (Column) {
  case bftInt8: Lo = INT8_MIN, Hi = INT8_MAX; break;
  case bftInt16: Lo = INT16_MIN, Hi = INT16_MAX; break;
  case bftInt32: Lo = INT32_MIN, Hi = INT32_MAX; break;
  case bftUInt8: Lo = 0, Hi = UINT8_MAX; break;
  case bftUInt16: Lo = 0, Hi = UINT16_MAX; break;
  case bftUInt32: Lo = 0, Hi = UINT32_MAX; break;
  default: break;
  }
  if (I < Lo || I > Hi) return false;
  Key = TVariant::FromInt(I);
  return true;
}

// A nested SELECT run through a query component of its own text. The result is kept open until
// Close (IN looks values up in it for every outer row).
class TACRSQLSubQuery : public TACRExprSubQuery {
public:
  TACRSQLSubQuery(const std::string &SQL, const std::string &SessionName, const std::string &DatabaseName,
                  bool InMemory, TACRSQLParams *Params, std::shared_ptr<const TACRExprOuterScope> Outer)
      : FOuter(Outer ? std::move(Outer) : std::make_shared<const TACRExprOuterScope>()) {
    // A sub-query is a nested level while it is parsed and while it runs (Open): the parse of a
    // sub-query within refuses to go deeper than the thread's limit.
    const TACRNestingLevel Level;
    if (!SessionName.empty()) FQuery.SetSessionName(SessionName);
    if (!DatabaseName.empty()) FQuery.SetDatabaseName(DatabaseName);
    FQuery.SetInMemory(InMemory);
    FQuery.SetSQL(SQL);
    FQuery.Prepare();
    // Parameters of the text take the values of the outer ones of the same names.
    for (int32_t I = 0; Params && I < FQuery.Params().Count(); ++I) {
      TParam &P = FQuery.Params().Items(I);
      if (TACRSQLParam *From = Params->FindParam(P.Name))
        P.SetValue(From->IsNull() ? TVariant::Null() : ToDataSetValue(From->GetAsVariant()));
    }
  }
  ~TACRSQLSubQuery() override {
    try {
      FQuery.Close();
    } catch (...) {
    }
  }
  void Open() override {
    OpenAnyWidth();
    // The sub-query gives one value per row: a second column has no place.
    if (FQuery.FieldCount() != 1) {
      const int32_t N = FQuery.FieldCount();
      FQuery.Close();
      RaiseACRFmt(30389, {N}, "Subquery returns %d columns, but one is expected");
    }
  }
  void OpenAnyWidth() override {
    if (!FQuery.Active()) {
      const TACRNestingLevel Level;
      // The statement builds its operators knowing it is a sub-query, and of what.
      const TACRExprOuterScope *Was = RunningSubQueryScope;
      RunningSubQueryScope = FOuter.get();
      try {
        FQuery.Open();
      } catch (...) {
        RunningSubQueryScope = Was;
        throw;
      }
      RunningSubQueryScope = Was;
      CountRun();
      ForgetValues();
    }
    FQuery.First();
  }
  void Close() override {
    ForgetValues();
    FQuery.Close();
  }
  bool Eof() override { return FQuery.Eof(); }
  void Next() override { FQuery.Next(); }
  int64_t RecordCount() override { return FQuery.RecordCount(); }
  void ReadFirstColumn(TACRVariant &Value) override { FQuery.ReadFieldValue(Value, 0, true, false); }
  // The values are read once per opening; a look-up answers as Locate over the rows would. A
  // NULL finds a NULL. A memo, wide memo or BLOB, sought or in the column, compares as `=`
  // compares it (LocateAsText); any other value as Locate's condition compares it (the value
  // as Locate takes it, compared with the engine's rule). Three ways answer: a probe of an
  // integer column's hash set, a binary search in the values sorted once per opening where the
  // comparison keeps their order, else one value after another in row order.
  bool LocateFirstColumn(const TACRVariant &Operand) override {
    if (!FValuesRead) ReadValues();
    if (Operand.IsNull()) return FHasNull;
    if (Operand.IsBLOB() || FTextForms) return LocateAsText(Operand);
    if (Operand.IsDateTime() && IsDateTimeBaseType(FType)) return LocateDateTime(Operand);
    const TACRVarValue Value = Operand.GetAsVariant();
    TVariant Sought;
    if (!NumericLookupKey(Value, FType, Sought)) return false;
    // An integer is sought as a 64-bit integer: set so straight into the kept cell.
    TACRVariant &Key = FKey;
    if (Sought.Kind == TVariant::vkInteger) {
      const int64_t X = Sought.Int;
      // An integer column's values compare with an integer as the integers do.
      if (FIntegerColumn) return ProbeInteger(X);
      Key.SetData(&X, sizeof X, 1, bftInt64);
    } else {
      const TACRVarValue K = ToEngineValue(Sought);
      Key.Clear();
      Key.SetAsVariant(K);
      if (K.VType == varNull || K.VType == varEmpty) Key.SetNull();
    }
    // An ansi column meets a wide value as ansi text (as the comparison prepares its constant).
    if (!Key.IsNull() && Key.IsWide() && IsTextBaseType(FType) && !IsWideBaseType(FType)) Key.CastTo(bftVarChar);
    ReadAllValues();
    if (KeepsOrder(Key)) return FindSorted(Key);
    return FindInRowOrder([&](const TACRVariant &V) { return V.Compare(Key, false, false, false) == crEqual; });
  }
  // An integer sought in an integer column (any width: the set holds each value as a 64-bit
  // integer, and one outside the column's range is in no row) is a probe of the hash set.
  bool LocateInteger(int64_t X, bool &Found) override {
    if (!FValuesRead) ReadValues();
    if (!FIntegerColumn) return false;
    Found = ProbeInteger(X);
    return true;
  }
  TACRAdvFieldType FirstColumnType() override {
    if (!FQuery.Active()) Open();
    return FirstDef() ? FirstDef()->AdvType : aftNone;
  }
  int32_t FirstColumnSize() override {
    if (!FQuery.Active()) Open();
    return FirstDef() ? FirstDef()->Size : 0;
  }

private:
  TACRFieldDef *FirstDef() const {
    TACRCursor *C = FQuery.Cursor();
    return C && C->FieldDefs.GetCount() > 0 ? C->FieldDefs.GetFieldDef(0) : nullptr;
  }
  void ForgetValues() {
    FValues.clear();
    FSorted.clear();
    FTexts.clear();
    FSlots.clear();
    FUsed.clear();
    FValuesRead = FIntegerColumn = FAllRead = FOrdered = FTextForms = FHasNull = false;
    FType = FSortType = bftNone;
  }
  // Reads the first column of every row, noting a NULL. An integer column's non-NULL values go
  // into a hash set, without a value kept per row; any other column's values are read and
  // sorted at once (ReadAllValues).
  void ReadValues() {
    ForgetValues();
    FValuesRead = true;
    const TACRFieldDef *D = FirstDef();
    FType = D ? D->BaseType : bftNone;
    FTextForms = IsBLOBBaseType(FType);
    FIntegerColumn = FType >= bftInt8 && FType <= bftUInt32;
    if (!FIntegerColumn) return ReadAllValues();
    std::vector<int64_t> Integers;
    int64_t Steps = 0;
    TACRVariant V;
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next(), ++Steps) {
      int64_t X = 0;
      bool Null = false;
      if (!ReadStoredInteger(FQuery, 0, X, Null)) {
        FQuery.ReadFieldValue(V, 0, true, false);
        Null = V.IsNull();
        X = Null ? 0 : V.GetAsLargeInt();
      }
      if (!Null) Integers.push_back(X);
      FHasNull = FHasNull || Null;
    }
    CountLookupSteps(Steps);
    std::sort(Integers.begin(), Integers.end());
    Integers.erase(std::unique(Integers.begin(), Integers.end()), Integers.end());
    // Open addressing, at most half full.
    FSlotBits = 1;
    while ((size_t{1} << FSlotBits) < 2 * Integers.size()) ++FSlotBits;
    FSlots.assign(size_t{1} << FSlotBits, 0);
    FUsed.assign(FSlots.size(), 0);
    for (const int64_t X : Integers) {
      size_t I = SlotOf(X);
      while (FUsed[I]) I = (I + 1) & (FSlots.size() - 1);
      FSlots[I] = X, FUsed[I] = 1;
    }
  }
  // The values of the first column in row order, and sorted by the engine's comparison (NULL
  // first) for the binary search, once per opening, when first needed. A memo's, wide memo's or
  // BLOB's non-NULL values are sorted as the texts they compare as (FTexts); FSortType is the
  // type the sorted values have.
  void ReadAllValues() {
    if (FAllRead) return;
    FAllRead = true;
    int64_t Steps = 0;
    // Values of no known column type, or with a NaN (which compares equal to every number), have
    // no order to search in.
    bool Ordered = FType != bftNone;
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
      auto V = std::make_unique<TACRVariant>();
      FQuery.ReadFieldValue(*V, 0, true, false);
      if (!V->IsNull() && V->DataType() >= bftSingle && V->DataType() <= bftExtended && std::isnan(V->GetAsExtended()))
        Ordered = false;
      FHasNull = FHasNull || V->IsNull();
      FValues.push_back(std::move(V));
      ++Steps;
    }
    CountLookupSteps(Steps);
    auto Less = [](const TACRVariant *A, const TACRVariant *B) {
      return A->Compare(*B, false, false, false) == crLess;
    };
    if (FTextForms) {
      for (const auto &V : FValues) {
        if (V->IsNull()) continue;
        auto T = std::make_unique<TACRVariant>();
        TACRVariant Text;
        T->Assign(ExprValueAsText(*V, Text), 1);
        FTexts.push_back(std::move(T));
      }
      FSorted.reserve(FTexts.size());
      for (const auto &T : FTexts) FSorted.push_back(T.get());
      std::sort(FSorted.begin(), FSorted.end(), Less);
      FSortType = FType == bftWideMemo ? bftWideVarChar : bftVarChar;
      FOrdered = true;
      return;
    }
    if (Ordered) {
      FSorted.reserve(FValues.size());
      for (const auto &V : FValues) FSorted.push_back(V.get());
      std::stable_sort(FSorted.begin(), FSorted.end(), Less);
    }
    FSortType = FType;
    FOrdered = Ordered;
  }
  // Whether X is among an integer column's values: a probe of the hash set.
  bool ProbeInteger(int64_t X) const {
    int64_t Steps = 1;
    bool Found = false;
    if (!FSlots.empty())
      for (size_t I = SlotOf(X); FUsed[I] && !Found; I = (I + 1) & (FSlots.size() - 1), ++Steps) Found = FSlots[I] == X;
    CountLookupSteps(Steps);
    return Found;
  }
  // Whether a sorted value equals Key: a binary search in FSorted, whose order the comparison
  // of its values with Key keeps.
  bool FindSorted(const TACRVariant &Key) const {
    int64_t Steps = 0;
    auto At = std::partition_point(FSorted.begin(), FSorted.end(), [&](const TACRVariant *V) {
      ++Steps;
      return V->Compare(Key, false, false, false) == crLess;
    });
    const bool Found = At != FSorted.end() && (++Steps, (*At)->Compare(Key, false, false, false) == crEqual);
    CountLookupSteps(Steps);
    return Found;
  }
  // Whether a value in row order is Equal to what is sought; the comparison's errors come at
  // the rows they come at.
  template <class TEqual>
  bool FindInRowOrder(TEqual &&Equal) const {
    int64_t Steps = 0;
    bool Found = false;
    for (const auto &V : FValues) {
      ++Steps;
      if (Equal(*V)) {
        Found = true;
        break;
      }
    }
    CountLookupSteps(Steps);
    return Found;
  }
  // A value, not NULL, sought where a memo, wide memo or BLOB takes part: a text (or such a
  // value, taken as its text) sought among a text column's sorted values or a memo's or BLOB's
  // sorted texts by binary search where the comparison keeps their order; any other pair
  // compared as `=` compares it, one value after another (as `=` raises for a pair it cannot
  // compare, so does the look-up).
  bool LocateAsText(const TACRVariant &Sought) {
    ReadAllValues();
    TACRVariant Text;
    const TACRVariant &Key = ExprValueAsText(Sought, Text);
    if (FOrdered && IsTextBaseType(FSortType) && Key.IsText() &&
        GetResultBaseFieldType(FSortType, Key.DataType()) == FSortType)
      return FindSorted(Key);
    return FindInRowOrder([&](const TACRVariant &V) {
      return !V.IsNull() && CompareExprValues(V, Sought, true, false, false) == crEqual;
    });
  }
  // A date, time or timestamp sought among such values, as the value it is (its Variant is a
  // bare number, which no value of such a column equals).
  bool LocateDateTime(const TACRVariant &Sought) {
    FKey.Clear();
    FKey.Assign(Sought, 1);
    ReadAllValues();
    if (KeepsOrder(FKey)) return FindSorted(FKey);
    return FindInRowOrder([&](const TACRVariant &V) { return V.Compare(FKey, false, false, false) == crEqual; });
  }
  // Whether comparing the column with Key orders the values as they were sorted: a key
  // converted into the column's type, or numbers that both become the wider number type.
  bool KeepsOrder(const TACRVariant &Key) const {
    if (!FOrdered) return false;
    if (Key.IsNull()) return true;
    const TACRBaseFieldType K = Key.DataType(), Common = GetResultBaseFieldType(FType, K);
    if (Common == FType) return true;
    auto Numeric = [](TACRBaseFieldType T) { return T >= bftInt8 && T <= bftExtended; };
    return Numeric(FType) && Numeric(K) && (Common == bftInt64 || (Common >= bftSingle && Common <= bftExtended));
  }
  std::shared_ptr<const TACRExprOuterScope> FOuter;
  std::unique_ptr<TACRSQLDataSet> FOwnQuery{TACRSQLDataSet::Create()};
  TACRSQLDataSet &FQuery{*FOwnQuery};
  std::vector<std::unique_ptr<TACRVariant>> FValues; // the first column, in row order
  // A memo's, wide memo's or BLOB's non-NULL values as the texts they compare as.
  std::vector<std::unique_ptr<TACRVariant>> FTexts;
  // The values (of a memo, wide memo or BLOB: their texts) sorted, built once per opening.
  std::vector<const TACRVariant *> FSorted;
  TACRBaseFieldType FType = bftNone, FSortType = bftNone;
  // An integer column's distinct non-NULL values as a hash set: 2^FSlotBits slots, FUsed marks
  // the taken ones.
  size_t SlotOf(int64_t X) const {
    return static_cast<size_t>((static_cast<uint64_t>(X) * 0x9E3779B97F4A7C15ull) >> (64 - FSlotBits));
  }
  std::vector<int64_t> FSlots;
  std::vector<uint8_t> FUsed;
  int32_t FSlotBits = 1;
  TACRVariant FKey; // the value looked up, kept from one look-up to the next
  bool FValuesRead = false, FOrdered = false, FIntegerColumn = false, FAllRead = false;
  bool FTextForms = false, FHasNull = false;
};

// LASTAUTOINC's table, open read-only for the node's life.
class TACRSQLAutoIncSource : public TACRExprAutoIncSource {
public:
  TACRSQLAutoIncSource(const std::string &SessionName, const std::string &DatabaseName, bool InMemory,
                       const std::string &TableName, const std::string &FieldName)
      : FFieldName(FieldName) {
    if (!SessionName.empty()) FTable.SetSessionName(SessionName);
    if (!DatabaseName.empty()) FTable.SetDatabaseName(DatabaseName);
    FTable.SetInMemory(InMemory);
    FTable.SetTableName(TableName);
    FTable.SetReadOnly(true);
    FTable.Open();
    const TACRAdvFieldDef *D = FTable.AdvFieldDefs().FindFieldDef(FieldName);
    if (!D) {
      FTable.Close();
      RaiseACRFmt(30337, {FieldName}, "Field '%s' not found");
    }
    FType = D->FieldType;
  }
  ~TACRSQLAutoIncSource() override {
    try {
      FTable.Close();
    } catch (...) {
    }
  }
  TACRAdvFieldType FieldType() override { return FType; }
  int64_t LastAutoInc() override { return FTable.GetLastAutoInc(FFieldName); }

private:
  TACRTable FTable;
  std::string FFieldName;
  TACRAdvFieldType FType = aftNone;
};

class TACRSQLExprEnvironment : public TACRExprEnvironment {
public:
  std::unique_ptr<TACRExprSubQuery> PrepareSubQuery(const std::string &SQL, const std::string &SessionName,
                                                    const std::string &DatabaseName, bool InMemory,
                                                    TACRSQLParams *Params) override {
    return PrepareSubQueryWithin(SQL, SessionName, DatabaseName, InMemory, Params, nullptr);
  }
  std::unique_ptr<TACRExprSubQuery> PrepareSubQueryWithin(const std::string &SQL, const std::string &SessionName,
                                                          const std::string &DatabaseName, bool InMemory,
                                                          TACRSQLParams *Params,
                                                          std::shared_ptr<const TACRExprOuterScope> Outer) override {
    return std::make_unique<TACRSQLSubQuery>(SQL, SessionName, DatabaseName, InMemory, Params, std::move(Outer));
  }
  std::unique_ptr<TACRExprAutoIncSource> OpenAutoInc(const std::string &SessionName, const std::string &DatabaseName,
                                                     bool InMemory, const std::string &TableName,
                                                     const std::string &FieldName) override {
    return std::make_unique<TACRSQLAutoIncSource>(SessionName, DatabaseName, InMemory, TableName, FieldName);
  }
};
} // namespace

TACRExprEnvironment &StatementExprEnvironment() {
  static TACRSQLExprEnvironment Environment;
  return Environment;
}
