// SELECT and set operations, parsed into their pieces. Running them needs the query operators:
// the operator tree is built from these pieces in TACRSQLUnion::Execute.
#include "dbengine/core/ACRExcept.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "platform/rtl/CodePage.h"

namespace {
const char *kTableName = "Table name expected, but '%s' found at line %d, column %d";
const char *kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
} // namespace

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

void TACRSQLSelect::Execute(TACRQuery &, bool, bool &, bool) {
  RaiseACR(30378, "SELECT queries cannot run: the query operators are not available");
}

std::unique_ptr<TACRSQLExpression> TACRSQLSelect::ParseResolvedCondition() {
  auto E = NewExpression();
  E->ParseCondition(FLexer);
  SyncToken();
  if (!SelectAll) E->ResolveSelectAliases(SelectList);
  return E;
}

void TACRSQLSelect::ParseSelectItem() {
  auto E = NewExpression();
  const TToken Start = FToken;
  E->ParseValueExpression(FLexer);
  SyncToken();
  if (E->IsEmpty())
    RaiseACRFmt(30160, {Start.Text, Start.LineNum, Start.ColumnNum}, "Expression expected, but '%s' found at line %d, column %d");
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
  std::unique_ptr<TACRTableReference> Ref;
  if (IsKind(tktLeftParenthesis)) {
    NextToken();
    Ref = ParseTableReference();
    if (!Ref) RaiseToken(30179, "Field name expected, but '%s' found at line %d, column %d");
    if (IsKind(tktRightParenthesis)) NextToken();
  } else {
    if (!IsKind(tktString) && !IsKind(tktQuotedString) && !IsKind(tktBracketedString) && !IsKind(tktReservedWord))
      return nullptr;
    Ref = std::make_unique<TACRTableReference>();
    Ref->InMemory = FQuery.InMemory();
    Ref->DatabaseName = FQuery.DatabaseName();
    Ref->SessionName = FQuery.SessionName();
    if (IsWord("MEMORY")) {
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
      RaiseACRFmt(10409, {Start.Text, Start.LineNum, Start.ColumnNum}, "Field name expected, but '%s' found at line %d, column %d");
    TACRExprSelectItem Item;
    E->GetFieldReference(Item.TableName, Item.FieldName);
    Fields.push_back(Item);
    if (!IsKind(tktComma)) break;
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 10410, kUnexpectedToken);
  }
}

void TACRSQLSelect::ParseSortSpecification(int32_t Code) {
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

void TACRSQLSelect::Parse() {
  if (!HasToken()) RaiseACR(30155, "Blank SQL command");
  if (!IsWord("SELECT")) RaiseToken(30156, "SQL token expected, but '%s' found at line %d, column %d");
  if (!NextToken()) RaiseEnd(30161);
  if (IsWord("ALL")) NextToken();
  else if (IsWord("DISTINCT")) Distinct = true, NextToken();
  if (IsWord("TOP")) {
    NextTokenExpect({tktInt}, 30158, "Integer expected, but '%s' found at line %d, column %d");
    TopCount = std::stoi(FToken.Text);
    NextToken();
    if (IsKind(tktComma)) {
      NextTokenExpect({tktInt}, 30159, "Integer expected, but '%s' found at line %d, column %d");
      TopFirstRow = std::stoi(FToken.Text);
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
    if (IsWord("MEMORY")) {
      InMemoryTarget = true;
      NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30165, kTableName);
    }
    IntoTable = FToken.Text;
    NextToken();
    if (IsKind(tktDot)) {
      NextTokenExpect({tktString, tktQuotedString, tktBracketedString}, 30166, kTableName);
      IntoDatabase = IntoTable;
      IntoTable = FToken.Text;
      NextToken();
    }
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
  if (IsWord("INTO")) RaiseACRFmt(11337, {FToken.LineNum, FToken.ColumnNum}, "INTO clause should be before FROM, line %d, column %d");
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
      ParseSortSpecification(30191);
      while (IsKind(tktComma)) {
        NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktInt}, 30189,
                        kUnexpectedToken);
        ParseSortSpecification(30190);
      }
    }
  }
  // What follows the last clause is left to the caller (a set operator, ")" or the end check).
}

// ---------------------------------------------------------------------------------------------
// Query expressions

void TACRQueryExprNode::MakeSetOperation(uint8_t NewKind, std::unique_ptr<TACRQueryExprNode> R,
                                         std::vector<std::string> List, bool HasList, bool IsCorresponding,
                                         bool IsAll) {
  auto L = std::make_unique<TACRQueryExprNode>();
  L->Kind = Kind;
  L->Left = std::move(Left);
  L->Right = std::move(Right);
  L->All = All;
  L->Corresponding = Corresponding;
  L->HasCorrespondingList = HasCorrespondingList;
  L->CorrespondingList = std::move(CorrespondingList);
  L->Select = std::move(Select);
  Left = std::move(L);
  Right = std::move(R);
  Kind = NewKind;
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

std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseTerm() {
  auto Node = ParsePrimary();
  while (IsWord("INTERSECT")) {
    bool IsAll = false, IsCorresponding = false, HasList = false;
    std::vector<std::string> List;
    ParseSetOptions(IsAll, IsCorresponding, HasList, List);
    Node->MakeSetOperation(3, ParsePrimary(), std::move(List), HasList, IsCorresponding, IsAll);
  }
  return Node;
}

std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseQueryExpression() {
  auto Node = ParseTerm();
  while (IsWord("UNION") || IsWord("MINUS") || IsWord("EXCEPT")) {
    const uint8_t Kind = IsWord("UNION") ? 1 : 2;
    bool IsAll = false, IsCorresponding = false, HasList = false;
    std::vector<std::string> List;
    ParseSetOptions(IsAll, IsCorresponding, HasList, List);
    Node->MakeSetOperation(Kind, ParseTerm(), std::move(List), HasList, IsCorresponding, IsAll);
  }
  return Node;
}

void TACRSQLUnion::Parse() {
  if (!HasToken()) RaiseACR(30155, "Blank SQL command");
  Query = ParseQueryExpression();
  CheckEnd();
  if (Query->Kind == 0) {
    IntoTable = Query->Select->IntoTable;
    IntoDatabase = Query->Select->IntoDatabase;
    InMemoryTarget = Query->Select->InMemoryTarget;
  }
}

void TACRSQLUnion::Execute(TACRQuery &, bool, bool &, bool) {
  // The operator tree of Query is built and run here once the query operators exist.
  RaiseACR(30378, "SELECT queries cannot run: the query operators are not available");
}
