// Expression nodes: constants, fields, comparisons, boolean and arithmetic operators, casts.
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/sql/ACRExpressions.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"

namespace {
const char *const OperatorNames[] = {
    nullptr, "=",     "<>",    ">",     "<",    ">=",       "<=",      "NOT",         "AND",      "OR",
    nullptr, nullptr, nullptr, nullptr, "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL", nullptr,    nullptr,
    "+",     "-",     "*",     "/",     "||",   "UPPER",    "LOWER",   "TRIM",        "LTRIM",    "RTRIM",
    nullptr, nullptr, nullptr, "SUM",   "AVG",  "MIN",      "MAX",     "COUNT",       "COUNT(*)",
};
} // namespace

std::string OperatorName(uint8_t Code) {
  if (Code < std::size(OperatorNames) && OperatorNames[Code]) return OperatorNames[Code];
  return "unknown";
}

TACRAdvFieldType SQLNameToAdvFieldType(const std::string &Name) {
  const std::string U = ACRUpperName(Name);
  for (const TSQLFieldType &T : SQLFieldTypes)
    if (U == T.Name) return T.AdvType;
  return aftNone;
}

std::string AdvFieldTypeToSQLName(TACRAdvFieldType Type) {
  for (const TSQLFieldType &T : SQLFieldTypes)
    if (T.AdvType == Type) return T.Name;
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// Binding targets

const TACRFieldDefs &TACRCursorFieldSource::RecordFields() { return FCursor.FieldDefs; }

int32_t TACRCursorFieldSource::FindField(const std::string &Name) {
  const int32_t No = FCursor.FieldDefs.IndexOfName(Name);
  if (No >= 0) return No;
  const int32_t Visible = FCursor.VisibleFieldDefs.IndexOfName(Name);
  if (Visible < 0 || static_cast<size_t>(Visible) >= FCursor.VisiblePhysical.size()) return -1;
  return FCursor.VisiblePhysical[static_cast<size_t>(Visible)];
}

const uint8_t *TACRCursorFieldSource::CurrentRecord() { return FCursor.HasRecordBuffer() ? FCursor.Record() : nullptr; }

bool TACRCursorFieldSource::ReadBLOB(const uint8_t *Record, int32_t FieldNo, std::string &Bytes) {
  auto *L = dynamic_cast<TACRLocalCursor *>(&FCursor);
  if (!L || !L->TableData()) return false;
  Bytes = L->TableData()->ReadBLOBBytes(Record, FieldNo);
  return true;
}

int32_t TACRTableFieldSource::FindField(const std::string &Name) { return FFields.IndexOfName(Name); }

TACRExprOperator::~TACRExprOperator() = default;
void TACRExprOperator::SetCondition(std::unique_ptr<TACRSQLExpression>) {}
TACRExprSubQuery::~TACRExprSubQuery() = default;
std::atomic<int64_t> TACRExprSubQuery::FLookupSteps{0}, TACRExprSubQuery::FRuns{0};
TACRExprAutoIncSource::~TACRExprAutoIncSource() = default;
TACRExprEnvironment::~TACRExprEnvironment() = default;

// ---------------------------------------------------------------------------------------------
// Base node

TACRExprNode::TACRExprNode(uint8_t Code, bool CaseInsensitive, bool Partial)
    : OperatorCode(Code), CaseInsensitive(CaseInsensitive), Partial(Partial) {}

TACRExprNode::~TACRExprNode() = default;

void TACRExprNode::AddMember(std::unique_ptr<TACRExprNode> Node) {
  if (!Node) return;
  Height = std::max(Height, Node->Height + 1);
  Members.push_back(std::move(Node));
}

std::unique_ptr<TACRExprNode> TACRExprNode::TakeMember(int32_t I) {
  std::unique_ptr<TACRExprNode> N = std::move(Members[static_cast<size_t>(I)]);
  Members.erase(Members.begin() + I);
  return N;
}

int TACRExprNode::EvaluateTruth() {
  TACRVariant &V = Evaluate();
  if (V.IsNull()) return -1;
  return V.GetAsBoolean() ? 1 : 0;
}

void TACRExprNode::Prepare() {
  for (auto &M : Members) M->Prepare();
}

bool TACRExprNode::HasAggregate() {
  return std::any_of(Members.begin(), Members.end(), [](auto &M) { return M->HasAggregate(); });
}

void TACRExprNode::ResetAggregates() {
  for (auto &M : Members) M->ResetAggregates();
}

void TACRExprNode::AccumulateAggregates() {
  for (auto &M : Members) M->AccumulateAggregates();
}

void TACRExprNode::BindToOperator(TACRExprOperator *Operator) {
  for (auto &M : Members) M->BindToOperator(Operator);
}

void TACRExprNode::BindToCursor(TACRExprFieldSource *Source) {
  for (auto &M : Members) M->BindToCursor(Source);
}

void TACRExprNode::SetRecordBuffer(const uint8_t *Buffer) {
  for (auto &M : Members) M->SetRecordBuffer(Buffer);
}

TACRAdvFieldType TACRExprNode::GetResultType() {
  TACRAdvFieldType T = aftNone;
  for (size_t I = 0; I < Members.size(); ++I) {
    const TACRAdvFieldType M = Members[I]->GetResultType();
    T = I == 0 ? M : GetResultAdvFieldType(T, M);
  }
  if (T == aftNone) RaiseACR(30283, "Cannot determine expression type");
  return T;
}

int32_t TACRExprNode::GetResultSize() {
  if (OperatorCode != opSum && OperatorCode != opConcat && OperatorCode != opCast) return 0;
  if (!IsStringAdvFieldType(GetResultType())) return 0;
  int64_t Sum = 0;
  for (auto &M : Members) {
    const int32_t S = M->GetResultSize();
    Sum += S <= 0 ? 255 : S;
  }
  return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
}

bool TACRExprNode::IsComputableIn(TACRExprOperator *Operator) {
  return std::all_of(Members.begin(), Members.end(), [&](auto &M) { return M->IsComputableIn(Operator); });
}

void TACRExprNode::ResolveSelectAliases(const TACRExprFields &Items) {
  for (auto &M : Members) M->ResolveSelectAliases(Items);
}

// ---------------------------------------------------------------------------------------------
// Constant

TACRExprNodeConst::TACRExprNodeConst() : TACRExprNode(opNone, true, false) {}

TACRAdvFieldType TACRExprNodeConst::GetResultType() { return BaseFieldTypeToAdvFieldType(Value.DataType()); }

int32_t TACRExprNodeConst::GetResultSize() {
  // Characters of a text constant (wide texts too): sizes are compared with field sizes,
  // which count characters.
  if (Value.IsNull() || !Value.IsText()) return 0;
  return std::max(0, Value.GetStringLength());
}

// ---------------------------------------------------------------------------------------------
// Field

TACRExprNodeField::TACRExprNodeField(TACRExprFieldSource *Src, const std::string &Qualifier, const std::string &Name)
    : TACRExprNode(opNone, true, false), TableQualifier(Qualifier), FieldName(Name) {
  if (Src) BindToCursor(Src);
}

void TACRExprNodeField::BindToCursor(TACRExprFieldSource *Src) {
  if (!Src) RaiseACR(30202, "Value is Null");
  const int32_t No = Src->FindField(FieldName);
  if (No < 0) RaiseACRFmt(30115, {FieldName}, "Field '%s' not found");
  const TACRFieldDef &F = *Src->RecordFields().GetFieldDef(No);
  Source = Src;
  FieldNo = No;
  AdvType = F.AdvType;
  BaseType = F.BaseType;
  Size = F.Size;
  MemoryOffset = F.MemoryOffset;
  MemorySize = F.MemorySize;
  PhysicalName = F.Name;
  IsText = IsTextBaseType(BaseType);
  IsWide = IsWideBaseType(BaseType);
  IsBLOB = IsBLOBBaseType(BaseType);
  Operator = nullptr;
  RecordBuffer = Src->CurrentRecord();
}

void TACRExprNodeField::BindToOperator(TACRExprOperator *Op) {
  Source = nullptr;
  RecordBuffer = nullptr;
  Operator = Op;
  if (!Op) return;
  int32_t No = -1;
  if (Op->FindColumn(TableQualifier, FieldName, No) != 1)
    RaiseACRFmt(30197, {TableQualifier.empty() ? FieldName : TableQualifier + "." + FieldName}, "Field '%s' not found");
  FieldNo = No;
  PhysicalName = FieldName;
  AdvType = Op->ColumnAdvType(No);
  BaseType = AdvFieldTypeToBaseFieldType(AdvType);
  Size = Op->ColumnSize(No);
}

TACRVariant &TACRExprNodeField::Evaluate() {
  if (!RecordBuffer) {
    // A stored integer is set in the value cell as the record gives it (the cell's own block
    // reused); anything else is read through the operator.
    int64_t X = 0;
    bool Null = false;
    TACRBaseFieldType Type = bftNone;
    if (Operator && Operator->ReadIntegerColumn(FieldNo, X, Null, Type)) {
      if (Null) {
        Value.Clear(Type);
      } else if (Type == bftInt32) {
        const int32_t V = static_cast<int32_t>(X);
        Value.SetData(&V, sizeof V, 1, Type);
      } else {
        Value.SetData(&X, sizeof X, 1, Type);
      }
      return Value;
    }
    Value.Clear();
    if (!Operator) RaiseACR(30196, "Dataset and AO not assigned");
    Operator->GetFieldValue(FieldNo, Value);
    return Value;
  }
  if (!Source) RaiseACR(11300, "Nil pointer occured");
  if (IsFieldNull(RecordBuffer, FieldNo)) {
    Value.Clear(BaseType);
    return Value;
  }
  const uint8_t *Slot = RecordBuffer + MemoryOffset;
  int32_t Len = MemorySize;
  if (IsBLOB) {
    // A memo or BLOB is read whole from its table, as the cursor reads it: a memo's value ends
    // with its terminator, an empty one is NULL. Its slot holds only a handle.
    std::string Bytes;
    if (!Source->ReadBLOB(RecordBuffer, FieldNo, Bytes))
      RaiseACRFmt(30044, {BaseFieldTypeName(BaseType), BaseFieldTypeName(BaseType)},
                  "Cannot compare Incompatible DataTypes: '%s' and '%s'");
    Value.Clear(BaseType);
    Value.SetNull();
    if (Bytes.empty()) return Value;
    Bytes.append(BaseType == bftWideMemo ? 2 : BaseType == bftMemo ? 1 : 0, '\0');
    if (Bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseACR(30015, "Not enough memory");
    Value.SetData(Bytes.data(), static_cast<int32_t>(Bytes.size()), 1, BaseType);
    return Value;
  }
  // A text's size is its own length with the terminator (partial comparisons use it).
  if (IsWide) {
    int32_t N = 0;
    while (2 * N + 1 < MemorySize && (Slot[2 * N] | Slot[2 * N + 1]) != 0) ++N;
    Len = std::min(2 * N + 2, MemorySize);
  } else if (IsText) {
    const void *End = std::memchr(Slot, 0, static_cast<size_t>(MemorySize));
    Len = End ? static_cast<int32_t>(static_cast<const uint8_t *>(End) - Slot) + 1 : MemorySize;
  }
  Value.SetData(Slot, Len, 0, BaseType);
  return Value;
}

bool TACRExprNodeField::ValueIsNull() {
  if (RecordBuffer && Source) return IsFieldNull(RecordBuffer, FieldNo);
  return Evaluate().IsNull();
}

bool TACRExprNodeField::ReadInteger(int64_t &X, bool &Null, TACRBaseFieldType &Type) {
  if (!RecordBuffer) return Operator && Operator->ReadIntegerColumn(FieldNo, X, Null, Type);
  if (!Source) return false;
  const uint8_t *Slot = RecordBuffer + MemoryOffset;
  switch (BaseType) {
  case bftInt32:
    if (MemorySize != 4) return false;
    X = ACRLoad<int32_t>(Slot);
    break;
  case bftInt64:
    if (MemorySize != 8) return false;
    X = ACRLoad<int64_t>(Slot);
    break;
  default: return false;
  }
  Type = BaseType;
  Null = IsFieldNull(RecordBuffer, FieldNo);
  if (Null) X = 0;
  return true;
}

TACRAdvFieldType TACRExprNodeField::GetResultType() {
  if (AdvType == aftNone) RaiseACR(30284, "Cannot determine expression type");
  return AdvType;
}

bool TACRExprNodeField::IsComputableIn(TACRExprOperator *Op) {
  if (!Op) return false;
  int32_t No = -1;
  return Op->FindColumn(TableQualifier, FieldName, No) == 1;
}

void TACRExprNodeField::ResolveSelectAliases(const TACRExprFields &Items) {
  for (const TACRExprSelectItem &I : Items) {
    if (I.IsExpression || !ACRSameName(I.Alias, FieldName)) continue;
    if (TableQualifier.empty()) {
      FieldName = I.FieldName;
      TableQualifier = I.TableName;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Comparison

TACRExprNodeComparison::TACRExprNodeComparison(uint8_t Code, bool CI, bool P, bool NM, std::unique_ptr<TACRExprNode> L,
                                               std::unique_ptr<TACRExprNode> R)
    : TACRExprNode(Code, CI, P), NullMode(NM) {
  Height = 1 + std::max(L ? L->Height : 0, R ? R->Height : 0);
  Members.push_back(std::move(L));
  Members.push_back(std::move(R));
}

namespace {
bool IsAnsiTextBase(TACRBaseFieldType T) { return IsTextBaseType(T) && !IsWideBaseType(T); }
bool IsIntegerBase(TACRBaseFieldType T) { return T >= bftInt8 && T <= bftUInt32; }
} // namespace

void TACRExprNodeComparison::Prepare() {
  TACRExprNode::Prepare();
  if (Members.size() != 2) return;
  for (int I = 0; I < 2; ++I) {
    auto *F = AsFieldNode(Members[static_cast<size_t>(I)].get());
    auto *C = AsConstNode(Members[static_cast<size_t>(1 - I)].get());
    if (F && C && IsAnsiTextBase(F->BaseType) && !C->Value.IsNull() && C->Value.IsWide()) C->Value.CastTo(bftVarChar);
    // An integer constant that the field's integer type holds exactly is kept in that type, so
    // that each row compares without converting.
    if (F && C && IsIntegerBase(F->BaseType) && !C->Value.IsNull() && IsIntegerBase(C->Value.DataType()) &&
        C->Value.DataType() != F->BaseType) {
      TACRVariant Same(F->BaseType);
      try {
        Same.Assign(C->Value, 1);
        Same.CastTo(F->BaseType);
      } catch (const Exception &) {
        continue;
      }
      if (!Same.IsNull() && Same.Compare(C->Value, true, false, false) == crEqual) C->Value.Assign(Same, 1);
    }
  }
}

namespace {
// The same fixed-size integer type on both sides: compared without the general conversion.
bool FastIntegerCompare(const TACRVariant &L, const TACRVariant &R, TACRCompareResult &C) {
  if (L.DataType() != R.DataType() || L.IsNull() || R.IsNull()) return false;
  int64_t A, B;
  switch (L.DataType()) {
  case bftInt32: {
    if (L.DataSize() < 4 || R.DataSize() < 4) return false;
    int32_t X, Y;
    std::memcpy(&X, L.Data(), 4);
    std::memcpy(&Y, R.Data(), 4);
    A = X, B = Y;
    break;
  }
  case bftInt64:
    if (L.DataSize() < 8 || R.DataSize() < 8) return false;
    std::memcpy(&A, L.Data(), 8);
    std::memcpy(&B, R.Data(), 8);
    break;
  default: return false;
  }
  C = A < B ? crLess : A > B ? crGreater : crEqual;
  return true;
}

// A memo, wide memo or BLOB value compared with a text or another of them that the general
// compare has no common type for (a BLOB with anything, a memo with a memo or a wide memo): both
// compared as texts, as SQLite compares a text kept in such a column. False for other pairs and
// NULLs, which the general compare takes (a memo with a text has a common type there).
bool CompareAsTexts(const TACRVariant &L, const TACRVariant &R, bool NullMode, bool CaseInsensitive, bool Partial,
                    TACRCompareResult &C) {
  if (L.IsNull() || R.IsNull() || !(L.IsBLOB() || R.IsBLOB())) return false;
  if (!(L.IsBLOB() || L.IsText()) || !(R.IsBLOB() || R.IsText())) return false;
  const TACRBaseFieldType Common = GetResultBaseFieldType(L.DataType(), R.DataType());
  if (Common >= bftFixedChar && Common <= bftWideVarChar) return false;
  TACRVariant LT, RT;
  C = ExprValueAsText(L, LT).Compare(ExprValueAsText(R, RT), NullMode, CaseInsensitive, Partial);
  return true;
}

} // namespace

// The value as a text when it is a memo, wide memo or BLOB (a BLOB's bytes as an ANSI text, a
// wide memo as a wide text), into Out; any other value as it is.
const TACRVariant &ExprValueAsText(const TACRVariant &V, TACRVariant &Out) {
  const TACRBaseFieldType T = V.DataType();
  if (!IsBLOBBaseType(T)) return V;
  const bool Wide = T == bftWideMemo;
  std::string Bytes(static_cast<const char *>(V.Data()), static_cast<size_t>(std::max(0, V.DataSize())));
  if (Wide && Bytes.size() % 2 != 0) Bytes.push_back('\0');
  Bytes.append(Wide ? 2 : 1, '\0');
  if (Bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseACR(30015, "Not enough memory");
  Out.SetData(Bytes.data(), static_cast<int32_t>(Bytes.size()), 1, Wide ? bftWideVarChar : bftVarChar);
  return Out;
}

TACRCompareResult CompareExprValues(const TACRVariant &L, const TACRVariant &R, bool NullMode, bool CaseInsensitive,
                                    bool Partial) {
  TACRCompareResult C;
  if (FastIntegerCompare(L, R, C) || CompareAsTexts(L, R, NullMode, CaseInsensitive, Partial, C)) return C;
  return L.Compare(R, NullMode, CaseInsensitive, Partial);
}

int TACRExprNodeComparison::EvaluateTruth() {
  if (Extracted) return 1;
  TACRVariant &L = Members[0]->Evaluate();
  TACRVariant &R = Members[1]->Evaluate();
  if (Partial && (OperatorCode == opEqual || OperatorCode == opNotEqual)) {
    // A partial compare matches a text that starts with the constant: a text shorter than the
    // constant does not (comparing over the shorter length took "alpha" for "alphab*").
    if (PrefixSide == -2) {
      const bool C0 = AsConstNode(Members[0].get()) != nullptr;
      const bool C1 = AsConstNode(Members[1].get()) != nullptr;
      PrefixSide = static_cast<int8_t>(C0 == C1 ? -1 : C0 ? 0 : 1);
    }
    if (PrefixSide >= 0) {
      const int32_t P = (PrefixSide == 0 ? L : R).GetStringLength();
      const int32_t V = (PrefixSide == 0 ? R : L).GetStringLength();
      if (P >= 0 && V >= 0 && V < P) return OperatorCode == opNotEqual;
    }
  }
  const TACRCompareResult C = CompareExprValues(L, R, NullMode, CaseInsensitive, Partial);
  switch (OperatorCode) {
  case opEqual: return C == crEqual;
  case opNotEqual: return C != crEqual;
  case opGreater: return C == crGreater;
  case opLess: return C == crLess;
  case opGreaterEqual: return C == crEqual || C == crGreater;
  case opLessEqual: return C == crEqual || C == crLess;
  default: RaiseACRFmt(30117, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  }
}

TACRVariant &TACRExprNodeComparison::Evaluate() {
  Value.SetAsBoolean(EvaluateTruth() == 1);
  return Value;
}

bool TACRExprNodeComparison::IsJoinKeyComparison(TACRExprOperator *Op1, TACRExprOperator *Op2) {
  if (OperatorCode != opEqual || Members.size() != 2) return false;
  auto *A = AsFieldNode(Members[0].get());
  auto *B = AsFieldNode(Members[1].get());
  if (!A || !B || !Op1 || !Op2) return false;
  int32_t No = -1;
  // A table name as qualifier also matches the same table under an alias; when only one side has
  // the table under that name, the field is that side's.
  auto Count = [&](TACRExprNodeField *F, int32_t &C1, int32_t &C2) {
    C1 = Op1->FindColumn(F->TableQualifier, F->FieldName, No);
    C2 = Op2->FindColumn(F->TableQualifier, F->FieldName, No);
    if (C1 > 0 && C2 > 0 && !F->TableQualifier.empty()) {
      const int32_t S1 = Op1->FindColumnByAlias(F->TableQualifier, F->FieldName, No);
      const int32_t S2 = Op2->FindColumnByAlias(F->TableQualifier, F->FieldName, No);
      if ((S1 > 0) != (S2 > 0)) C1 = S1, C2 = S2;
    }
  };
  int32_t A1 = 0, A2 = 0, B1 = 0, B2 = 0;
  Count(A, A1, A2);
  if (A1 > 0 && A2 > 0) RaiseACRFmt(10404, {A->FieldName}, "Ambiguous field reference to '%s'");
  Count(B, B1, B2);
  if (B1 > 0 && B2 > 0) RaiseACRFmt(10405, {B->FieldName}, "Ambiguous field reference to '%s'");
  return (A1 == 1 && B2 == 1) || (A2 == 1 && B1 == 1);
}

// ---------------------------------------------------------------------------------------------
// Boolean operators

TACRExprNodeBoolean::TACRExprNodeBoolean(uint8_t Code, bool CI, bool P) : TACRExprNode(Code, CI, P) {}

namespace {
void SetTruth(TACRVariant &V, int T) {
  if (T < 0) {
    if (V.DataType() != bftBoolean) V.Clear(bftBoolean);
    V.SetNull();
  } else {
    V.SetAsBoolean(T == 1);
  }
}

int Negated(int T) { return T < 0 ? T : 1 - T; }
} // namespace

TACRVariant &TACRExprNodeBoolean::Evaluate() {
  SetTruth(Value, EvaluateTruth());
  return Value;
}

int TACRExprNodeBoolean::EvaluateTruth() {
  int R = -1;
  switch (OperatorCode) {
  case opNot: R = Negated(Members.at(0)->EvaluateTruth()); break;
  case opAnd:
    R = 1;
    for (auto &M : Members) {
      const int T = M->EvaluateTruth();
      if (T == 0) {
        R = 0;
        break;
      }
      if (T < 0) R = -1;
    }
    break;
  case opOr:
    R = 0;
    for (auto &M : Members) {
      const int T = M->EvaluateTruth();
      if (T == 1) {
        R = 1;
        break;
      }
      if (T < 0) R = -1;
    }
    break;
  case opIn:
  case opNotIn: {
    TACRVariant &V = Members.at(0)->Evaluate();
    if (V.IsNull()) break;
    R = 0;
    for (size_t I = 1; I < Members.size() && R == 0; ++I)
      if (CompareExprValues(V, Members[I]->Evaluate(), true, true, false) == crEqual) R = 1;
    if (OperatorCode == opNotIn) R = Negated(R);
    break;
  }
  case opBetween:
  case opNotBetween: {
    if (Extracted) return 1;
    TACRVariant &V = Members.at(0)->Evaluate();
    TACRVariant &Lo = Members.at(1)->Evaluate();
    TACRVariant &Hi = Members.at(2)->Evaluate();
    if (V.IsNull() || Lo.IsNull() || Hi.IsNull()) break;
    const TACRCompareResult A = CompareExprValues(V, Lo, true, true, false);
    const TACRCompareResult B = CompareExprValues(V, Hi, true, true, false);
    R = (A == crEqual || A == crGreater) && (B == crEqual || B == crLess) ? 1 : 0;
    if (OperatorCode == opNotBetween) R = Negated(R);
    break;
  }
  case opLike:
  case opNotLike: {
    TACRVariant &V = Members.at(0)->Evaluate();
    TACRVariant &P = Members.at(1)->Evaluate();
    if (V.IsNull() || P.IsNull()) break;
    const TACRBaseFieldType Common = GetResultBaseFieldType(V.DataType(), P.DataType());
    if (IsWideBaseType(Common) || (V.IsWide() && P.IsText()) || (P.IsWide() && V.IsText()))
      R = MatchLikePatternW(V.GetAsWideString(), P.GetAsWideString(), true) ? 1 : 0;
    else R = MatchLikePattern(V.GetAsString(), P.GetAsString(), true) ? 1 : 0;
    if (OperatorCode == opNotLike) R = Negated(R);
    break;
  }
  case opIsNull:
  case opIsNotNull: {
    TACRExprNode &M = *Members.at(0);
    const bool Null = M.AsField() ? M.AsField()->ValueIsNull() : M.Evaluate().IsNull();
    R = (Null == (OperatorCode == opIsNull)) ? 1 : 0;
    break;
  }
  default: RaiseACRFmt(30116, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  }
  return R;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

TACRExprNodeArithmetic::TACRExprNodeArithmetic(uint8_t Code, bool CI, bool P) : TACRExprNode(Code, CI, P) {}

namespace {
bool IsWideInteger(TACRBaseFieldType T) { return T == bftInt32 || T == bftInt64 || T == bftUInt32; }

// The value of an integer cell of any width, read where it is; false for NULL and anything else.
bool IntegerOf(const TACRVariant &V, int64_t &X) {
  if (V.IsNull()) return false;
  const void *P = V.Data();
  const int32_t N = V.DataSize();
  switch (V.DataType()) {
  case bftInt8:
    if (N < 1) return false;
    X = ACRLoad<int8_t>(P);
    return true;
  case bftUInt8:
    if (N < 1) return false;
    X = ACRLoad<uint8_t>(P);
    return true;
  case bftInt16:
    if (N < 2) return false;
    X = ACRLoad<int16_t>(P);
    return true;
  case bftUInt16:
    if (N < 2) return false;
    X = ACRLoad<uint16_t>(P);
    return true;
  case bftInt32:
    if (N < 4) return false;
    X = ACRLoad<int32_t>(P);
    return true;
  case bftUInt32:
    if (N < 4) return false;
    X = ACRLoad<uint32_t>(P);
    return true;
  case bftInt64:
    if (N < 8) return false;
    X = ACRLoad<int64_t>(P);
    return true;
  default: return false;
  }
}

// The value as a T when it is an integer that T holds; otherwise the cell's own conversion
// (which raises as it always did for a value T cannot hold).
template <class T>
T IntegerAs(const TACRVariant &V, T (TACRVariant::*Convert)() const) {
  int64_t X = 0;
  if (IntegerOf(V, X) && X >= int64_t{std::numeric_limits<T>::min()} &&
      (std::is_same_v<T, int64_t> || X <= static_cast<int64_t>(std::numeric_limits<T>::max())))
    return static_cast<T>(X);
  return (V.*Convert)();
}

// Integer sums and products of 32 and 64 bits raise on overflow (EIntOverflow) instead of
// wrapping; everything else is the typed value's own arithmetic.
void CheckedArith(TACRVariant &Acc, const TACRVariant &Other, bool Multiply) {
  if (Acc.IsNull() || Other.IsNull()) {
    Multiply ? Acc.Multiply(Other) : Acc.Add(Other);
    return;
  }
  const TACRBaseFieldType T = GetResultBaseFieldType(Acc.DataType(), Other.DataType());
  if (!IsWideInteger(T) || !IsNumericBaseType(Acc.DataType()) || !IsNumericBaseType(Other.DataType())) {
    Multiply ? Acc.Multiply(Other) : Acc.Add(Other);
    return;
  }
  // The result goes into the cell's own block (SetData keeps a block of the same size).
  auto Store = [&Acc](auto R, TACRBaseFieldType Type) {
    uint8_t Buf[sizeof R];
    plat::PutLE(Buf, R);
    Acc.SetData(Buf, sizeof R, 1, Type);
  };
  switch (T) {
  case bftInt32: {
    const int32_t A = IntegerAs(Acc, &TACRVariant::GetAsInteger), B = IntegerAs(Other, &TACRVariant::GetAsInteger);
    Store(Multiply ? plat::CheckedMul(A, B) : plat::CheckedAdd(A, B), bftInt32);
    break;
  }
  case bftUInt32: {
    const uint32_t A = IntegerAs(Acc, &TACRVariant::GetAsCardinal), B = IntegerAs(Other, &TACRVariant::GetAsCardinal);
    Store(Multiply ? plat::CheckedMul(A, B) : plat::CheckedAdd(A, B), bftUInt32);
    break;
  }
  default: {
    const int64_t A = IntegerAs(Acc, &TACRVariant::GetAsLargeInt), B = IntegerAs(Other, &TACRVariant::GetAsLargeInt);
    Store(Multiply ? plat::CheckedMul(A, B) : plat::CheckedAdd(A, B), bftInt64);
    break;
  }
  }
}

// A signed integer of 32 or 64 bits, the two kinds the integer path of an operator keeps.
bool WideSignedOf(const TACRVariant &V, int64_t &X, TACRBaseFieldType &Type) {
  Type = V.DataType();
  return (Type == bftInt32 || Type == bftInt64) && IntegerOf(V, X);
}

// Folds Y (of type YType) into X (of type Type) as CheckedArith would for two such cells; false
// (nothing changed) when their common type is not one of the two.
bool FoldWideSigned(int64_t &X, TACRBaseFieldType &Type, int64_t Y, TACRBaseFieldType YType, bool Multiply) {
  const TACRBaseFieldType T = GetResultBaseFieldType(Type, YType);
  if (T == bftInt32 && Type == bftInt32 && YType == bftInt32) {
    const int32_t A = static_cast<int32_t>(X), B = static_cast<int32_t>(Y);
    X = Multiply ? plat::CheckedMul(A, B) : plat::CheckedAdd(A, B);
  } else if (T == bftInt64) {
    X = Multiply ? plat::CheckedMul(X, Y) : plat::CheckedAdd(X, Y);
  } else {
    return false;
  }
  Type = T;
  return true;
}

void StoreWideSigned(TACRVariant &V, int64_t X, TACRBaseFieldType Type) {
  if (Type == bftInt32) {
    const int32_t N = static_cast<int32_t>(X);
    V.SetData(&N, sizeof N, 1, bftInt32);
  } else {
    V.SetData(&X, sizeof X, 1, bftInt64);
  }
}
} // namespace

// Sums, products and negations of 32- and 64-bit integers are worked on integers read where
// the operands' cells hold them, the result written once into the node's own cell: no cell is
// copied or converted and no block made per evaluation. The steps, their order, the overflow
// checks and the result's type are those of the cells' arithmetic, which takes over from the
// first operand of another kind (with the integer so far in the node's cell), as it would have
// had it from the start.
void TACRExprNodeArithmetic::Prepare() {
  TACRExprNode::Prepare();
  FFixedChecked = FFixed = FConstantOnly = false;
}

TACRVariant &TACRExprNodeArithmetic::Evaluate() {
  if (FFixed) return Value;
  switch (OperatorCode) {
  case opSum:
  case opMultiply: {
    const bool Multiply = OperatorCode == opMultiply;
    TACRVariant &First = Members.at(0)->Evaluate();
    int64_t X = 0, Y = 0;
    TACRBaseFieldType Type = bftNone, YType = bftNone;
    bool Integers = WideSignedOf(First, X, Type);
    if (!Integers) Value.Assign(First, 1);
    for (size_t I = 1; I < Members.size(); ++I) {
      // A NULL operand makes the sum NULL (the typed value's Add would take the next operand).
      if (!Integers && !Multiply && Value.IsNull()) break;
      TACRVariant &Next = Members[I]->Evaluate();
      if (Integers) {
        if (WideSignedOf(Next, Y, YType) && FoldWideSigned(X, Type, Y, YType, Multiply)) continue;
        StoreWideSigned(Value, X, Type);
        Integers = false;
      }
      CheckedArith(Value, Next, Multiply);
    }
    if (Integers) StoreWideSigned(Value, X, Type);
    break;
  }
  case opNegate: {
    TACRVariant &V = Members.at(0)->Evaluate();
    int64_t X = 0;
    TACRBaseFieldType Type = bftNone;
    if (WideSignedOf(V, X, Type)) {
      StoreWideSigned(Value, Type == bftInt32 ? plat::CheckedNeg(static_cast<int32_t>(X)) : plat::CheckedNeg(X), Type);
      break;
    }
    Value.Assign(V, 1);
    Value.Negate();
    break;
  }
  case opDivide:
    Value.Assign(Members.at(0)->Evaluate(), 1);
    Value.Divide(Members.at(1)->Evaluate());
    break;
  default: RaiseACRFmt(30121, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  }
  if (!FFixedChecked) {
    // Over an uncorrelated sub-query's value and constants (`(select max(k) from u) - 1000`) the
    // result is the same for every row: kept from here on.
    FFixedChecked = true;
    bool Any = false, All = true;
    for (const auto &M : Members) {
      const auto *A = dynamic_cast<const TACRExprNodeArithmetic *>(M.get());
      if (M->HoldsFixedValue()) Any = true;
      else if (!M->AsConst() && !(A && A->FFixedChecked && A->FConstantOnly)) All = false;
    }
    FFixed = Any && All;
    FConstantOnly = !Any && All;
  }
  return Value;
}

// ---------------------------------------------------------------------------------------------
// Cast

TACRExprNodeCast::TACRExprNodeCast(TACRAdvFieldType Target, std::unique_ptr<TACRExprNode> Operand)
    : TACRExprNode(opCast, true, false), TargetType(Target) {
  if (Operand) Height = Operand->Height + 1;
  Members.push_back(std::move(Operand));
}

TACRVariant &TACRExprNodeCast::Evaluate() {
  TACRVariant &V = Members.at(0)->Evaluate();
  Value.Assign(V, 1);
  if (Value.IsNull()) Value.Clear(AdvFieldTypeToBaseFieldType(TargetType));
  else Value.CastTo(AdvFieldTypeToBaseFieldType(TargetType));
  return Value;
}
