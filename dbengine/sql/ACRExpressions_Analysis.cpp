// The expression object: evaluation and binding, conditions built directly, and the analyses
// the query operators and table scans run on a condition's top-level AND list.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/sql/ACRExpressions.h"

TACRSQLExpression::TACRSQLExpression() = default;

TACRSQLExpression::TACRSQLExpression(std::unique_ptr<TACRExprNode> R) : Root(std::move(R)) {}

TACRSQLExpression::~TACRSQLExpression() = default;

TACRExprFieldSource *TACRSQLExpression::CursorSource(TACRCursor &Cursor) {
  for (auto &S : FCursorSources)
    if (&S->Cursor() == &Cursor) return S.get();
  FCursorSources.push_back(std::make_unique<TACRCursorFieldSource>(Cursor));
  return FCursorSources.back().get();
}

void TACRSQLExpression::Clear() {
  Root.reset();
  FExtracted.clear();
  FFieldNodes.clear();
  FFieldNodesRoot = nullptr;
}

bool TACRSQLExpression::IsFieldReference() const { return AsFieldNode(Root.get()) != nullptr; }

bool TACRSQLExpression::IsConstant() const { return AsConstNode(Root.get()) != nullptr; }

namespace {
bool NodeReadsFields(const TACRExprNode *N) {
  if (!N || dynamic_cast<const TACRExprNodeAggregated *>(N)) return false;
  if (dynamic_cast<const TACRExprNodeField *>(N)) return true;
  for (int32_t I = 0; I < N->MemberCount(); ++I)
    if (NodeReadsFields(N->Member(I))) return true;
  return false;
}
} // namespace

bool TACRSQLExpression::ReadsFields() const { return NodeReadsFields(Root.get()); }

namespace {
void NodeFieldReferences(TACRExprNode *N, TACRExprFields &Out) {
  if (!N) return;
  if (const TACRExprNodeField *F = N->AsField()) {
    TACRExprSelectItem I;
    I.TableName = F->TableQualifier, I.FieldName = F->FieldName;
    Out.push_back(I);
  }
  // A sub-query node's members are its IN operand only, which belongs to this expression.
  for (int32_t I = 0; I < N->MemberCount(); ++I) NodeFieldReferences(N->Member(I), Out);
}

void NodeSubQueryScope(TACRExprNode *N, const std::shared_ptr<const TACRExprOuterScope> &Scope) {
  if (!N) return;
  if (TACRExprNodeSubQuery *Q = N->AsSubQuery()) Q->OuterScope = Scope;
  for (int32_t I = 0; I < N->MemberCount(); ++I) NodeSubQueryScope(N->Member(I), Scope);
}
} // namespace

void TACRSQLExpression::CollectFieldReferences(TACRExprFields &Out) const { NodeFieldReferences(Root.get(), Out); }

void TACRSQLExpression::SetSubQueryScope(const std::shared_ptr<const TACRExprOuterScope> &Scope) {
  NodeSubQueryScope(Root.get(), Scope);
}

void TACRSQLExpression::GetFieldReference(std::string &TableQualifier, std::string &FieldName) const {
  const TACRExprNodeField *F = AsFieldNode(Root.get());
  if (!F) RaiseACR(30198, "Node is not field");
  TableQualifier = F->TableQualifier;
  FieldName = F->FieldName;
}

void TACRSQLExpression::AddCondition(std::unique_ptr<TACRExprNode> Comparison) {
  FFieldNodesRoot = nullptr;
  if (Root) Root->AddMember(std::move(Comparison));
  else Root = std::move(Comparison);
}

// ---------------------------------------------------------------------------------------------
// Evaluation and binding

TACRVariant *TACRSQLExpression::Evaluate(bool KeepNull) {
  if (!Root) return nullptr;
  TACRVariant &V = Root->Evaluate();
  if (V.IsNull() && !KeepNull) {
    V.Clear(bftBoolean);
    V.SetAsBoolean(false);
  }
  return &V;
}

bool TACRSQLExpression::EvaluateBooleanValue() {
  if (!Root) RaiseACR(30110, "Value is Null");
  return Root->EvaluateTruth() == 1;
}

void TACRSQLExpression::BindToOperator(TACRExprOperator *Operator) {
  if (!Root) return;
  Root->BindToOperator(Operator);
  Root->Prepare();
}

void TACRSQLExpression::BindToCursor(TACRCursor *Cursor) {
  if (!Cursor) RaiseACR(30202, "Value is Null");
  BindToSource(CursorSource(*Cursor));
}

void TACRSQLExpression::BindToSource(TACRExprFieldSource *S) {
  Source = S;
  if (!Root) return;
  Root->BindToCursor(S);
  Root->Prepare();
}

void TACRSQLExpression::SetRecordBuffer(const uint8_t *Buffer) {
  if (!Root) return;
  if (FFieldNodesRoot != Root.get()) {
    // The field nodes of the tree, so that a scan sets each row's buffer without a walk.
    // The walk's stack lives in a small array while it fits (a short condition makes no block).
    FFieldNodes.clear();
    TACRExprNode *Small[32];
    std::vector<TACRExprNode *> Large;
    size_t Depth = 0;
    auto Push = [&](TACRExprNode *N) {
      if (Depth < std::size(Small)) Small[Depth] = N;
      else Large.push_back(N);
      ++Depth;
    };
    auto Pop = [&] {
      --Depth;
      if (Depth < std::size(Small)) return Small[Depth];
      TACRExprNode *N = Large.back();
      Large.pop_back();
      return N;
    };
    Push(Root.get());
    while (Depth > 0) {
      TACRExprNode *N = Pop();
      if (TACRExprNodeField *F = N->AsField()) FFieldNodes.push_back(F);
      for (auto &M : N->Members) Push(M.get());
    }
    FFieldNodesRoot = Root.get();
  }
  for (TACRExprNodeField *F : FFieldNodes) F->RecordBuffer = Buffer;
}

TACRAdvFieldType TACRSQLExpression::GetResultType() { return Root ? Root->GetResultType() : aftNone; }
int32_t TACRSQLExpression::GetResultSize() { return Root ? Root->GetResultSize() : 0; }
int32_t TACRSQLExpression::GetResultSubSize() { return Root ? Root->GetResultSubSize() : 0; }
bool TACRSQLExpression::HasAggregate() { return Root && Root->HasAggregate(); }

void TACRSQLExpression::ResetAggregates() {
  if (Root) Root->ResetAggregates();
}

void TACRSQLExpression::AccumulateAggregates() {
  if (Root) Root->AccumulateAggregates();
}

bool TACRSQLExpression::EvaluateBoolean() {
  // No condition (or every part served by indexes) lets every record pass.
  if (!Root) return true;
  return Root->EvaluateTruth() == 1;
}

// ---------------------------------------------------------------------------------------------
// Conditions built directly

void TACRSQLExpression::BuildLocateCondition(TACRCursor *Cursor, const std::string &FieldNames,
                                             const std::vector<TACRVarValue> &KeyValues, bool Partial, bool CI) {
  BuildLocateCondition(Cursor ? CursorSource(*Cursor) : nullptr, FieldNames, KeyValues, Partial, CI);
}

void TACRSQLExpression::BuildLocateCondition(TACRExprFieldSource *S, const std::string &FieldNames,
                                             const std::vector<TACRVarValue> &KeyValues, bool Partial, bool CI) {
  Clear();
  Source = S;
  NullMode = false;
  std::vector<std::string> Names;
  SplitFieldNames(Names, FieldNames);
  if (Names.size() != KeyValues.size())
    RaiseACRFmt(30112, {int64_t(Names.size()), int64_t(KeyValues.size())},
                "Count of FieldNames (%d) not equal counts of KeyValues (%d)");
  std::vector<std::unique_ptr<TACRExprNode>> Comparisons;
  for (size_t I = 0; I < Names.size(); ++I) {
    auto Field = std::make_unique<TACRExprNodeField>(S, std::string(), Names[I]);
    auto Const = std::make_unique<TACRExprNodeConst>();
    Const->Value.SetAsVariant(KeyValues[I]);
    if (KeyValues[I].VType == varNull || KeyValues[I].VType == varEmpty) Const->Value.SetNull();
    Comparisons.push_back(
        std::make_unique<TACRExprNodeComparison>(opEqual, CI, Partial, false, std::move(Field), std::move(Const)));
  }
  std::unique_ptr<TACRExprNode> R;
  if (Comparisons.size() == 1) {
    R = std::move(Comparisons[0]);
  } else {
    R = std::make_unique<TACRExprNodeBoolean>(opAnd, true, false);
    for (auto &C : Comparisons) R->AddMember(std::move(C));
  }
  Root = std::move(R);
  if (S) Root->Prepare();
}

// ---------------------------------------------------------------------------------------------
// Analysis

namespace {
bool IsAndList(const TACRExprNode *N) {
  return N && N->OperatorCode == opAnd && dynamic_cast<const TACRExprNodeBoolean *>(N) != nullptr;
}
TACRExprNodeComparison *AsComparison(TACRExprNode *N) { return N ? N->AsComparison() : nullptr; }
} // namespace

void TACRSQLExpression::PushDownConditions(TACRExprOperator *Operator, bool NoRecursion) {
  if (!Operator) return;
  bool Left = true, Right = true;
  switch (Operator->JoinKind()) {
  case 2: Right = false; break;
  case 3: Left = false; break;
  case 4: Left = Right = false; break;
  default: break;
  }
  if (!NoRecursion) {
    if (Left && Operator->Input(0)) PushDownConditions(Operator->Input(0), false);
    if (Right && Operator->Input(1)) PushDownConditions(Operator->Input(1), false);
  }
  if (!Root) return;
  FFieldNodesRoot = nullptr;
  std::vector<std::unique_ptr<TACRExprNode>> Taken;
  if (IsAndList(Root.get())) {
    // One pass: the members this operator computes go to it, the rest stay in order.
    std::vector<std::unique_ptr<TACRExprNode>> Kept;
    for (auto &M : Root->Members) (M->IsComputableIn(Operator) ? Taken : Kept).push_back(std::move(M));
    Root->Members = std::move(Kept);
    if (Root->MemberCount() == 0) Root.reset();
  } else if (Root->IsComputableIn(Operator)) {
    Taken.push_back(std::move(Root));
  }
  if (Taken.empty()) return;
  std::unique_ptr<TACRExprNode> C;
  if (Taken.size() == 1) {
    C = std::move(Taken[0]);
  } else {
    C = std::make_unique<TACRExprNodeBoolean>(opAnd, true, false);
    for (auto &T : Taken) C->AddMember(std::move(T));
  }
  auto X = std::make_unique<TACRSQLExpression>(std::move(C));
  X->CaseInsensitive = CaseInsensitive;
  X->PartialCompare = PartialCompare;
  X->NullMode = NullMode;
  X->InMemory = InMemory;
  X->DatabaseName = DatabaseName;
  X->SessionName = SessionName;
  X->Params = Params;
  X->Environment = Environment;
  Operator->SetCondition(std::move(X));
}

void TACRSQLExpression::ResolveSelectAliases(const TACRExprFields &Items) {
  if (!Root) return;
  Root->ResolveSelectAliases(Items);
}

int32_t TACRSQLExpression::ExtractJoinKeys(TACRExprOperator *Op1, TACRExprOperator *Op2, TACRExprFields &Fields1,
                                           TACRExprFields &Fields2) {
  if (!Root) return 0;
  FFieldNodesRoot = nullptr;
  auto Take = [&](TACRExprNode &C) {
    auto *A = static_cast<TACRExprNodeField *>(C.Member(0));
    auto *B = static_cast<TACRExprNodeField *>(C.Member(1));
    int32_t No = -1;
    // Each list gets the field that belongs to its operator, whichever side it was written on.
    if (Op1->FindColumn(A->TableQualifier, A->FieldName, No) != 1) std::swap(A, B);
    Fields1.push_back({A->TableQualifier, A->FieldName, std::string(), false});
    Fields2.push_back({B->TableQualifier, B->FieldName, std::string(), false});
  };
  int32_t Count = 0;
  if (IsAndList(Root.get())) {
    // One pass: the key comparisons leave the list, the rest stay in order.
    std::vector<std::unique_ptr<TACRExprNode>> Kept;
    for (auto &M : Root->Members) {
      if (M->IsJoinKeyComparison(Op1, Op2)) {
        Take(*M);
        M.reset();
        ++Count;
      } else {
        Kept.push_back(std::move(M));
      }
    }
    Root->Members = std::move(Kept);
    if (Root->MemberCount() == 0) Root.reset();
  } else if (Root->IsJoinKeyComparison(Op1, Op2)) {
    Take(*Root);
    Root.reset();
    Count = 1;
  }
  return Count;
}

namespace {
// A comparison "field op constant" or "constant op field" that an index can serve: the field,
// the constant (converted exactly into the field's type) and the operator as "field op constant".
struct TIndexCandidate {
  TACRExprNodeField *Field = nullptr;
  TACRVariant Key;
  uint8_t Op = 0;
};

bool AnalyseOperands(TACRExprNodeField *F, TACRExprNodeConst *K, uint8_t Op, bool NullMode, TIndexCandidate &Out);

bool AnalyseComparison(TACRExprNodeComparison &C, TIndexCandidate &Out) {
  if (C.Extracted || C.Partial || C.Members.size() != 2) return false;
  if (C.OperatorCode < opEqual || C.OperatorCode > opLessEqual || C.OperatorCode == opNotEqual) return false;
  auto *F = AsFieldNode(C.Members[0].get());
  auto *K = AsConstNode(C.Members[1].get());
  uint8_t Op = C.OperatorCode;
  if (!F || !K) {
    F = AsFieldNode(C.Members[1].get());
    K = AsConstNode(C.Members[0].get());
    if (!F || !K) return false;
    // "constant op field" is "field op' constant".
    switch (Op) {
    case opGreater: Op = opLess; break;
    case opLess: Op = opGreater; break;
    case opGreaterEqual: Op = opLessEqual; break;
    case opLessEqual: Op = opGreaterEqual; break;
    default: break;
    }
  }
  return AnalyseOperands(F, K, Op, C.NullMode, Out);
}

// "field BETWEEN constant AND constant" over a field that is not text (BETWEEN compares texts
// ignoring case, the comparisons by the expression's rule): the two comparisons ">=" and "<="
// it stands for, when an index can serve both.
TACRExprNodeBoolean *AsBetween(TACRExprNode *N) {
  if (!N || N->OperatorCode != opBetween) return nullptr; // no cast asked of other nodes
  auto *B = dynamic_cast<TACRExprNodeBoolean *>(N);
  return B && B->OperatorCode == opBetween && !B->Extracted && B->Members.size() == 3 ? B : nullptr;
}
bool AnalyseBetween(TACRExprNodeBoolean &B, TIndexCandidate &Low, TIndexCandidate &High) {
  auto *F = AsFieldNode(B.Members[0].get());
  auto *L = AsConstNode(B.Members[1].get());
  auto *H = AsConstNode(B.Members[2].get());
  if (!F || !L || !H || IsTextBaseType(F->BaseType)) return false;
  return AnalyseOperands(F, L, opGreaterEqual, true, Low) && AnalyseOperands(F, H, opLessEqual, true, High);
}

bool AnalyseOperands(TACRExprNodeField *F, TACRExprNodeConst *K, uint8_t Op, bool NullMode, TIndexCandidate &Out) {
  // A NULL constant never becomes a key (the comparison keeps its NULL rule); with NULL equal
  // to NULL (Locate) only equality has the index's meaning.
  if (K->Value.IsNull()) return false;
  if (!NullMode && Op != opEqual) return false;
  if (IsBLOBBaseType(F->BaseType) || F->BaseType == bftNone) return false;
  if (IsTextBaseType(F->BaseType) && K->Value.IsText() && K->Value.GetStringLength() > F->Size) return false;
  // Only an exact conversion can stand for the constant. A constant of the field's own type
  // stands for itself: the key borrows its bytes (used while the constant is there).
  Out.Key.Clear();
  Out.Key.Assign(K->Value, K->Value.DataType() == F->BaseType ? 0 : 1);
  if (Out.Key.DataType() != F->BaseType) {
    try {
      Out.Key.CastTo(F->BaseType);
    } catch (const Exception &) {
      return false;
    }
    if (Out.Key.IsNull() || Out.Key.Compare(K->Value, true, false, false) != crEqual ||
        K->Value.Compare(Out.Key, true, false, false) != crEqual)
      return false;
  }
  Out.Field = F;
  Out.Op = Op;
  return true;
}

// The comparison in the index's key order: a descending column turns it round.
TACRScanConditionKind ScanKind(uint8_t Op, bool Descending) {
  using K = TACRScanConditionKind;
  switch (Op) {
  case opEqual: return K::Equal;
  case opGreater: return Descending ? K::Less : K::Greater;
  case opLess: return Descending ? K::Greater : K::Less;
  case opGreaterEqual: return Descending ? K::LessEqual : K::GreaterEqual;
  default: return Descending ? K::GreaterEqual : K::LessEqual; // opLessEqual
  }
}

// The first index whose first column serves the comparison; nullptr when none.
const TACRIndexDef *UsableIndex(const TACRIndexDefs &Defs, const TIndexCandidate &X, bool CaseInsensitive) {
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const auto *D = static_cast<const TACRIndexDef *>(Defs.GetDef(I));
    if (D->GetColumnCount() == 0) continue;
    const TACRIndexColumn &Col = *D->GetColumn(0);
    if (!ACRSameName(Col.Name, X.Field->PhysicalName.empty() ? X.Field->FieldName : X.Field->PhysicalName)) continue;
    if (IsTextBaseType(X.Field->BaseType) && (Col.CaseInsensitive != 0) != CaseInsensitive) continue;
    return D;
  }
  return nullptr;
}

// A record buffer of the field's layout holding the key in the field's slot.
std::vector<uint8_t> KeyRecord(const TACRFieldDefs &Fields, const TACRExprNodeField &F, const TACRVariant &Key) {
  std::vector<uint8_t> R(static_cast<size_t>(Fields.RecordMemorySize()), 0);
  for (int32_t I = 0; I < Fields.GetCount(); ++I) SetFieldNull(R.data(), I, true);
  uint8_t *Slot = R.data() + F.MemoryOffset;
  std::memcpy(Slot, Key.Data(), static_cast<size_t>(std::min(Key.DataSize(), F.MemorySize)));
  if (IsTextBaseType(F.BaseType)) {
    const int32_t Term = IsWideBaseType(F.BaseType) ? 2 : 1;
    std::memset(Slot + F.MemorySize - Term, 0, static_cast<size_t>(Term));
  }
  SetFieldNull(R.data(), F.FieldNo, false);
  return R;
}

// The comparisons an index may serve: the members of a root AND list, or the root itself;
// handed to Fn one by one (nothing is allocated on the per-search path).
template <class F>
void ForEachCandidate(TACRExprNode *Root, F &&Fn) {
  if (!Root) return;
  if (IsAndList(Root)) {
    for (auto &M : Root->Members)
      if (auto *C = AsComparison(M.get())) Fn(C);
  } else if (auto *C = AsComparison(Root)) {
    Fn(C);
  }
}
} // namespace

void TACRSQLExpression::ExtractIndexConditions(const TACRIndexDefs &IndexDefs,
                                               std::vector<TACRScanSearchCondition> &Conditions,
                                               std::vector<TACRUsedCondition> &Used) {
  std::vector<TACRExprNodeComparison *> Taken;
  ForEachCandidate(Root.get(), [&](TACRExprNodeComparison *C) {
    TIndexCandidate X;
    if (!AnalyseComparison(*C, X)) return;
    const TACRIndexDef *D = UsableIndex(IndexDefs, X, C->CaseInsensitive);
    if (!D) return;
    if (!X.Field->Source) RaiseACR(20054, "Pointer is nil");
    TACRUsedCondition U;
    U.KeyBuffer = KeyRecord(X.Field->Source->RecordFields(), *X.Field, X.Key);
    U.Comparison = C;
    U.Expression = this;
    Used.push_back(std::move(U));
    TACRScanSearchCondition S;
    S.Kind = ScanKind(X.Op, D->GetColumn(0)->Descending != 0);
    S.KeyBuffer = Used.back().KeyBuffer.data();
    S.KeyFieldCount = 1;
    S.IndexID = D->ObjectID;
    Conditions.push_back(S);
    Taken.push_back(C);
  });
  // The comparisons leave the expression; their owner gives them back or frees them. They were
  // found in the order of the root's list, so one pass over the list takes them out.
  FFieldNodesRoot = nullptr;
  if (Taken.empty()) return;
  if (Root.get() == Taken.front()) {
    (void)Root.release();
    return;
  }
  std::vector<std::unique_ptr<TACRExprNode>> Kept;
  size_t Next = 0;
  for (auto &M : Root->Members) {
    if (Next < Taken.size() && M.get() == Taken[Next]) {
      (void)M.release();
      ++Next;
    } else {
      Kept.push_back(std::move(M));
    }
  }
  Root->Members = std::move(Kept);
  if (Root->Members.empty()) Root.reset();
}

void TACRSQLExpression::RestoreUsedConditions(std::vector<TACRUsedCondition> &Used) {
  for (TACRUsedCondition &U : Used)
    if (U.Expression == this && U.Comparison) {
      AddConditionAsAnd(std::unique_ptr<TACRExprNode>(U.Comparison));
      U.Comparison = nullptr;
    }
}

void TACRSQLExpression::AddConditionAsAnd(std::unique_ptr<TACRExprNode> C) {
  FFieldNodesRoot = nullptr;
  if (!Root) {
    Root = std::move(C);
  } else if (IsAndList(Root.get())) {
    Root->AddMember(std::move(C));
  } else {
    auto A = std::make_unique<TACRExprNodeBoolean>(opAnd, true, false);
    A->AddMember(std::move(Root));
    A->AddMember(std::move(C));
    Root = std::move(A);
  }
}

bool TACRSQLExpression::HasOverlongStringConstantValue() {
  bool Found = false;
  ForEachCandidate(Root.get(), [&](TACRExprNodeComparison *C) {
    if (Found || C->OperatorCode != opEqual || C->Partial || C->Extracted) return;
    for (int I = 0; I < 2; ++I) {
      auto *F = AsFieldNode(C->Members[static_cast<size_t>(I)].get());
      auto *K = AsConstNode(C->Members[static_cast<size_t>(1 - I)].get());
      // Characters against characters (a wide constant too).
      // A memo holds a text of any length.
      if (F && K && IsTextBaseType(F->BaseType) && !IsBLOBBaseType(F->BaseType) && !K->Value.IsNull() &&
          K->Value.IsText() && K->Value.GetStringLength() > F->Size)
        Found = true;
    }
  });
  return Found;
}

void TACRSQLExpression::ExtractIndexConditions(TACRTableData &Table, std::vector<TACRExtractedCondition> &Out) {
  if (!Table.IndexManager()) return;
  const TACRIndexDefs &Defs = Table.IndexManager()->IndexDefs();
  const TACRFieldDefs &TableFields = *Table.GetFieldDefs();
  // The field must be the table's own field at the same place.
  auto OwnField = [&](const TACRExprNodeField &F) {
    return F.Source && F.FieldNo < TableFields.GetCount() &&
           TableFields.GetFieldDef(F.FieldNo)->MemoryOffset == F.MemoryOffset &&
           ACRSameName(TableFields.GetFieldDef(F.FieldNo)->Name, F.PhysicalName);
  };
  ForEachCandidate(Root.get(), [&](TACRExprNodeComparison *C) {
    TIndexCandidate X;
    if (!AnalyseComparison(*C, X) || !OwnField(*X.Field)) return;
    const TACRIndexDef *D = UsableIndex(Defs, X, C->CaseInsensitive);
    if (!D) return;
    TACRExtractedCondition E;
    E.IndexID = D->ObjectID;
    E.Kind = ScanKind(X.Op, D->GetColumn(0)->Descending != 0);
    E.Record = KeyRecord(TableFields, *X.Field, X.Key);
    Out.push_back(std::move(E));
    C->Extracted = true;
    FExtracted.push_back(C);
  });
  // A BETWEEN drives an index as its two comparisons do.
  auto Between = [&](TACRExprNode *N) {
    TACRExprNodeBoolean *B = AsBetween(N);
    TIndexCandidate Low, High;
    if (!B || !AnalyseBetween(*B, Low, High) || !OwnField(*Low.Field)) return;
    const TACRIndexDef *D = UsableIndex(Defs, Low, false);
    if (!D) return;
    for (const TIndexCandidate *X : {&Low, &High}) {
      TACRExtractedCondition E;
      E.IndexID = D->ObjectID;
      E.Kind = ScanKind(X->Op, D->GetColumn(0)->Descending != 0);
      E.Record = KeyRecord(TableFields, *X->Field, X->Key);
      Out.push_back(std::move(E));
    }
    B->Extracted = true;
    FExtractedRanges.push_back(B);
  };
  if (IsAndList(Root.get())) {
    for (auto &M : Root->Members) Between(M.get());
  } else {
    Between(Root.get());
  }
}

void TACRSQLExpression::RestoreIndexConditions() {
  for (TACRExprNodeComparison *C : FExtracted) C->Extracted = false;
  for (TACRExprNodeBoolean *B : FExtractedRanges) B->Extracted = false;
  FExtracted.clear();
  FExtractedRanges.clear();
}

bool TACRSQLExpression::ServedByIndex() {
  if (!Root) return true;
  auto Extracted = [](TACRExprNode *N) {
    TACRExprNodeComparison *C = AsComparison(N);
    if (C) return C->Extracted;
    if (!N || N->OperatorCode != opBetween) return false;
    auto *B = dynamic_cast<TACRExprNodeBoolean *>(N);
    return B && B->OperatorCode == opBetween && B->Extracted;
  };
  if (!IsAndList(Root.get())) return Extracted(Root.get());
  for (auto &M : Root->Members)
    if (!Extracted(M.get())) return false;
  return true;
}
