// The operator base (columns, order, DISTINCT, TOP, projection, reading rows, materializing
// through a result table) and the table operator's opening. Result tables are made and filled in
// ACRAlgebra_Result.cpp, the table operator sorts in ACRAlgebra_Sort.cpp.
#include "dbengine/sql/ACRAlgebra.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRAlgebra_Shared.h"

bool ACRSameColumnText(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I] &&
        std::toupper(static_cast<unsigned char>(A[I])) != std::toupper(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

namespace {
using acralgebra::Upper;
bool SameText(const std::string &A, const std::string &B) { return ACRSameColumnText(A, B); }

std::vector<std::string> SplitNames(const std::string &Text) {
  std::vector<std::string> R;
  for (const std::string &N : SplitColumnList(Text))
    if (!N.empty()) R.push_back(Upper(N));
  return R;
}

std::string JoinNames(const std::vector<std::string> &Names) {
  std::string R;
  for (const std::string &N : Names) R += (R.empty() ? "" : ";") + N;
  return R;
}

// The record DataSet shows, the physical number of its visible field F and that field's
// definition; no definition where no record is shown or F is out of range.
struct TShownField {
  const uint8_t *Record = nullptr;
  int32_t Physical = -1;
  const TACRFieldDef *Def = nullptr;
};
TShownField ShownField(TACRDataSet &DataSet, int32_t F) {
  TACRLocalCursor *C = DataSet.EngineCursor();
  const uint8_t *R = DataSet.CurrentRecordData();
  if (!C || !R || F < 0 || static_cast<size_t>(F) >= C->VisiblePhysical.size() || F >= C->VisibleFieldDefs.GetCount())
    return {};
  const int32_t P = C->VisiblePhysical[static_cast<size_t>(F)];
  return {R, P, C->FieldDefs.GetFieldDef(P)};
}

// Field F (a visible field number) of the record DataSet shows, read as its cursor reads it
// (TACRLocalCursor::GetFieldValue, a copy of the value) but without first copying the whole record
// into the cursor. False for BLOB fields and where no record is shown: the dataset reads those.
bool ReadShownField(TACRDataSet &DataSet, int32_t F, TACRVariant &Value) {
  const auto [R, P, Def] = ShownField(DataSet, F);
  if (!Def) return false;
  const TACRFieldDef &D = *Def;
  if (IsBLOBBaseType(D.BaseType)) return false;
  if (IsFieldNull(R, P)) {
    Value.Clear(D.BaseType);
    Value.SetNull();
    return true;
  }
  Value.SetData(R + D.MemoryOffset, D.MemorySize, 1, D.BaseType);
  return true;
}

// The same for a stored integer of 32 or 64 bits: its value, NULL and type.
bool ReadShownInteger(TACRDataSet &DataSet, int32_t F, int64_t &X, bool &Null, TACRBaseFieldType &Type) {
  const auto [R, P, Def] = ShownField(DataSet, F);
  if (!Def) return false;
  const TACRFieldDef &D = *Def;
  const uint8_t *S = R + D.MemoryOffset;
  if (D.BaseType == bftInt32 && D.MemorySize == 4) X = ACRLoad<int32_t>(S);
  else if (D.BaseType == bftInt64 && D.MemorySize == 8) X = ACRLoad<int64_t>(S);
  else return false;
  Type = D.BaseType;
  Null = IsFieldNull(R, P);
  if (Null) X = 0;
  return true;
}
} // namespace

TACRAdvFieldType ACRPlainType(TACRAdvFieldType T) {
  switch (T) {
  case aftAutoInc:
  case aftAutoIncInteger: return aftInteger;
  case aftAutoIncShortInt: return aftShortInt;
  case aftAutoIncSmallInt: return aftSmallInt;
  case aftAutoIncLargeInt: return aftLargeInt;
  case aftAutoIncByte: return aftByte;
  case aftAutoIncWord: return aftWord;
  case aftAutoIncCardinal: return aftCardinal;
  default: return T;
  }
}

void ACRNameTemporaryTable(TACRTable &T) {
  T.SetTemporary(true);
  std::string Name;
  do Name = AppendRandomNumber("TEMPORARY_TABLE_");
  while (T.SetTableName(Name), T.Exists());
}

namespace {
thread_local int64_t ResultNameChecks = 0;
}

int64_t ACRResultNameChecks() { return ResultNameChecks; }

namespace acralgebra {
std::string TUniqueNames::Give(const std::string &Name) {
  const std::string Base = Upper(Name);
  ++ResultNameChecks;
  if (FTaken.insert(Base).second) return Name;
  int32_t &J = FLastSuffix[Base];
  std::string Suffix;
  do {
    ++ResultNameChecks;
    Suffix = "_" + std::to_string(++J);
  } while (!FTaken.insert(Base + Suffix).second);
  return Name + Suffix;
}
} // namespace acralgebra

std::vector<TACRResultField> QueryResultFields(const TACRAO &Root) {
  std::vector<TACRResultField> R;
  const int32_t N = Root.ResultColumnCount();
  R.reserve(static_cast<size_t>(N));
  acralgebra::TUniqueNames Names;
  for (int32_t I = 0; I < N; ++I) {
    const TACRFieldLink &C = Root.ResultColumn(I);
    const std::string Col = Root.ResultColumnName(I);
    R.push_back({Names.Give(Col.empty() ? "Expr" : Col), QueryResultFieldType(C), C.Size});
  }
  return R;
}

TACRAdvFieldType QueryResultFieldType(const TACRFieldLink &Column) {
  return Column.FieldType == aftNone ? aftVarchar : ACRPlainType(Column.FieldType);
}

std::unique_ptr<TACRTable> TACRAO::TakeResult() {
  FStoresQueryResult = false;
  return std::move(FResult);
}

int32_t ACRTempTableCount() {
  TACRDatabaseData *D = TACRDatabaseDataList::Instance().Find("TEMP");
  if (!D) return ACRQueryResultStoreCount();
  std::vector<std::string> Names;
  D->GetTableNames(Names);
  return static_cast<int32_t>(Names.size()) + ACRQueryResultStoreCount();
}

// ---- TACRAO -------------------------------------------------------------------------------------

TACRAO::TACRAO(std::unique_ptr<TACRAO> L, std::unique_ptr<TACRAO> R, const std::string &A, const std::string &T)
    : Left(std::move(L)), Right(std::move(R)), TableName(T), Alias(A) {
  if (Left && (!Right || Right->FromNames == Left->FromNames)) FromNames = Left->FromNames;
}

TACRAO::~TACRAO() {
  // The result table goes first: a live table's cursor may still use the condition.
  if (FResult) {
    try {
      FResult->Close();
    } catch (...) {
    }
    FResult.reset();
  }
  Columns.clear();
  Condition.reset();
}

void TACRAO::ShowViewRow() {
  if (FView.Pos < FView.Order.size())
    FResult->ShowRecordData(FView.Records.data() + static_cast<size_t>(FView.Order[FView.Pos]) * FView.RecordSize);
}

void TACRAO::StepEngineCursor(uint8_t Mode, int Place) {
  TACRLocalCursor &C = *FResult->EngineCursor();
  if (Place < 0) C.SetToBegin();
  else if (Place > 0) C.SetToEnd();
  const uint8_t R = C.Navigate(Mode);
  if (R != grrOK && R != grrBOF && R != grrEOF) RaiseACR(10026, "Cannot retreive record");
  // Stepping back past the first row leaves the rows ahead (as a dataset's Prior does).
  if (Mode == grmNext || Place != 0 || R == grrOK) FCursorEnd = R != grrOK;
}

void TACRAO::First() {
  if (ReadsEngineCursor()) return StepEngineCursor(grmNext, -1);
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->First();
  FView.Pos = 0;
  ShowViewRow();
}
void TACRAO::Next() {
  if (ReadsEngineCursor()) {
    if (!FCursorEnd) StepEngineCursor(grmNext, 0);
    return;
  }
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->Next();
  // Past the last row the last one stays shown, as on a table.
  if (FView.Pos < FView.Order.size() && ++FView.Pos < FView.Order.size()) ShowViewRow();
}
void TACRAO::Prior() {
  if (ReadsEngineCursor()) return StepEngineCursor(grmPrior, 0);
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->Prior();
  if (FView.Pos > 0) --FView.Pos;
  ShowViewRow();
}
void TACRAO::Last() {
  if (ReadsEngineCursor()) return StepEngineCursor(grmPrior, 1);
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->Last();
  FView.Pos = FView.Order.empty() ? 0 : FView.Order.size() - 1;
  ShowViewRow();
}
bool TACRAO::Eof() {
  if (ReadsEngineCursor()) return FCursorEnd;
  if (!FResult || !FResult->Active()) return true;
  return FView.Active ? FView.Pos >= FView.Order.size() : FResult->Eof();
}
int64_t TACRAO::RecordCount() {
  if (ReadsEngineCursor()) return FMaterialized ? FResult->EngineCursor()->GetRecordCount() : 0;
  if (!FMaterialized || !FResult || !FResult->Active()) return 0;
  return FView.Active ? static_cast<int64_t>(FView.Order.size()) : FResult->RecordCount();
}

void TACRAO::CheckColumn(int32_t Column, int32_t Code) const {
  if (Column < 0 || Column >= ColumnCount())
    RaiseACRFmt(Code, {Column, ColumnCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
}

void TACRAO::SetCondition(std::unique_ptr<TACRSQLExpression> C) {
  if (!C || C->IsEmpty()) return;
  if (!Condition || Condition->IsEmpty()) {
    Condition = std::move(C);
    return;
  }
  // Both must hold.
  Condition->AddCondition(std::move(C->Root));
}

void TACRAO::SetTop(int64_t FirstRow, int64_t Count) {
  TopCount = Count;
  TopFirstRow = FirstRow < 0 ? 1 : FirstRow;
}

void TACRAO::SetOrderBy(const std::string &Fields, const std::string &DescFields, bool UseIndex,
                        const std::string &IndexName, const std::string &CaseInsFields) {
  OrderFields = SplitNames(Fields);
  const auto Desc = SplitNames(DescFields), CaseIns = SplitNames(CaseInsFields);
  OrderDirections.clear(), OrderCaseModes.clear();
  for (const std::string &F : OrderFields) {
    OrderDirections.push_back(std::find(Desc.begin(), Desc.end(), F) != Desc.end() ? TACROrderDirection::Descending
                                                                                   : TACROrderDirection::Ascending);
    OrderCaseModes.push_back(std::find(CaseIns.begin(), CaseIns.end(), F) != CaseIns.end() ? TACRCaseMode::NoCase
                                                                                           : TACRCaseMode::Case);
  }
  UseOrderIndex = UseIndex;
  OrderIndexName = IndexName;
  if (Distinct) SetDistinct(JoinNames(DistinctFields));
}

void TACRAO::SetDistinct(const std::string &Fields) {
  DistinctFields = SplitNames(Fields);
  Distinct = !DistinctFields.empty();
  for (const std::string &F : DistinctFields)
    if (std::find(OrderFields.begin(), OrderFields.end(), F) == OrderFields.end()) {
      OrderFields.push_back(F);
      OrderDirections.push_back(TACROrderDirection::Ascending);
      OrderCaseModes.push_back(TACRCaseMode::Case);
    }
}

int32_t TACRAO::FindField(const std::string &Name, const std::string &Qualifier, std::vector<int32_t> *Found,
                          bool Reveal) {
  bool AliasOnly = false;
  if (!Qualifier.empty() && FromNames)
    AliasOnly =
        std::any_of(FromNames->begin(), FromNames->end(), [&](const std::string &N) { return SameText(N, Qualifier); });
  else if (!Qualifier.empty()) AliasOnly = FindFieldAs(Name, Qualifier, nullptr, false, true) > 0;
  return FindFieldAs(Name, Qualifier, Found, Reveal, AliasOnly);
}

int32_t TACRAO::FindFieldAs(const std::string &Name, const std::string &Qualifier, std::vector<int32_t> *Found,
                            bool Reveal, bool AliasOnly) {
  if (NamedSource && !Qualifier.empty() && (AliasOnly || !SameText(Qualifier, TableName)) &&
      !SameText(Qualifier, Alias))
    return 0;
  int32_t Count = 0;
  // What this call adds is distinct (each operand's columns are passed through by columns of
  // their own, the operator's own columns are none of those): only what the caller had already
  // found is looked through, so a name found many times costs no pass over the finds before it.
  const size_t Had = Found ? Found->size() : 0;
  auto HadBefore = [&](int32_t I) {
    return std::find(Found->begin(), Found->begin() + Had, I) != Found->begin() + Had;
  };
  auto Add = [&](int32_t I, bool Unhide) {
    if (Found && !HadBefore(I)) Found->push_back(I);
    if (Unhide) Columns[I].Hidden = false;
  };
  const bool Star = Name == "*";
  auto FromOperand = [&](TACRAO *Op, int64_t Side) {
    if (!Op) return;
    std::vector<int32_t> Sub;
    const int32_t N = Op->FindFieldAs(Name, Qualifier, &Sub, Reveal, AliasOnly);
    if (!Star) Count += N;
    // The columns that pass the found ones through, in column order: the first column passing
    // each (later ones are copies the select list made of it, which neither a name nor "*" finds).
    const TColumnIndex &X = ColumnIndex();
    std::vector<int32_t> Hits;
    for (int32_t S : Sub) {
      const int64_t Key = Side << 32 | static_cast<uint32_t>(S);
      const auto It = std::lower_bound(X.Passed.begin(), X.Passed.end(), std::make_pair(Key, INT32_MIN));
      if (It != X.Passed.end() && It->first == Key) Hits.push_back(It->second);
    }
    std::sort(Hits.begin(), Hits.end());
    Hits.erase(std::unique(Hits.begin(), Hits.end()), Hits.end());
    CountColumnSteps(static_cast<int64_t>(Sub.size() + Hits.size()));
    for (int32_t I : Hits) {
      if (Star) ++Count;
      Add(I, Reveal && !(Star && KeepHiddenOnStar));
    }
  };
  FromOperand(Left.get(), 0);
  FromOperand(Right.get(), 1);
  if (!Star) {
    // A column's own name comes before another column's display name (an alias of the select
    // list that happens to be the name of a column); a qualified name last finds the field of
    // that table under its name in the table.
    const std::vector<int32_t> &Own = ColumnIndex().Own;
    for (int Pass = 0; Pass < (Qualifier.empty() ? 2 : 3); ++Pass) {
      int32_t Hit = -1;
      for (size_t K = 0; K < Own.size() && Hit < 0; ++K) {
        const int32_t I = Own[K];
        const TACRFieldLink &C = Columns[I];
        CountColumnSteps(1);
        if (!SameText(Pass == 0 ? C.Name : Pass == 1 ? C.DisplayName : C.FieldName, Name)) continue;
        if (!Qualifier.empty() && (AliasOnly || !SameText(C.TableName, Qualifier)) &&
            !SameText(C.TableAlias, Qualifier))
          continue;
        Hit = I;
      }
      if (Hit < 0) continue;
      if (!Found || !HadBefore(Hit)) ++Count;
      Add(Hit, Reveal);
      break;
    }
  } else {
    // A named source's star is its table's fields, each once: not the copies the select list made
    // of them nor its expressions.
    const int32_t Fields = NamedSource ? std::min(SourceFieldCount, ColumnCount()) : ColumnCount();
    CountColumnSteps(Fields);
    for (int32_t I = 0; I < Fields; ++I) {
      const TACRFieldLink &C = Columns[I];
      const bool Own = C.SourceOperator == nullptr || C.SourceOperator == this;
      if (!Own) continue;
      if (NamedSource || (!Qualifier.empty() && C.ExpressionColumn && SameText(Qualifier, TableName)) ||
          (Qualifier.empty() && !Left)) {
        ++Count;
        Add(I, Reveal && !KeepHiddenOnStar);
      }
    }
  }
  return Count;
}

const TACRAO::TColumnIndex &TACRAO::ColumnIndex() {
  TColumnIndex &X = FColumnIndex;
  if (X.Count == Columns.size()) return X;
  auto KeyOf = [&](int32_t I, int64_t &Key) {
    const TACRFieldLink &C = Columns[I];
    const int64_t Side = Left && C.SourceOperator == Left.get() ? 0 : Right && C.SourceOperator == Right.get() ? 1 : -1;
    Key = Side << 32 | static_cast<uint32_t>(C.SourceNumber);
    return Side >= 0;
  };
  int64_t Key = 0;
  if (X.Count < Columns.size()) {
    // Columns added since (the select list's copies and expressions): a copy passes a column
    // another passes already and is left out.
    for (int32_t I = static_cast<int32_t>(X.Count); I < ColumnCount(); ++I) {
      if (!KeyOf(I, Key)) {
        X.Own.push_back(I);
        continue;
      }
      const auto It = std::lower_bound(X.Passed.begin(), X.Passed.end(), std::make_pair(Key, INT32_MIN));
      if (It == X.Passed.end() || It->first != Key) X.Passed.emplace(It, Key, I);
    }
    CountColumnSteps(ColumnCount() - static_cast<int64_t>(X.Count));
    X.Count = Columns.size();
    return X;
  }
  X.Passed.clear();
  X.Own.clear();
  X.Own.reserve(static_cast<size_t>(ColumnCount()));
  for (int32_t I = 0; I < ColumnCount(); ++I) {
    if (KeyOf(I, Key)) X.Passed.emplace_back(Key, I);
    else X.Own.push_back(I);
  }
  // The first column passing each key stays.
  std::sort(X.Passed.begin(), X.Passed.end());
  X.Passed.erase(
      std::unique(X.Passed.begin(), X.Passed.end(), [](const auto &A, const auto &B) { return A.first == B.first; }),
      X.Passed.end());
  X.Count = Columns.size();
  CountColumnSteps(ColumnCount());
  return X;
}

int32_t TACRAO::FindColumn(const std::string &Qualifier, const std::string &Name, int32_t &No) {
  std::vector<int32_t> Found;
  // Conditions and expressions reveal what they read, so the column is kept in the result.
  const int32_t N = FindField(Name, Qualifier, &Found, true);
  No = Found.empty() ? -1 : Found.front();
  return N;
}

int32_t TACRAO::FindColumnByAlias(const std::string &Qualifier, const std::string &Name, int32_t &No) {
  std::vector<int32_t> Found;
  const int32_t N = FindFieldAs(Name, Qualifier, &Found, false, true);
  No = Found.empty() ? -1 : Found.front();
  return N;
}

TACRAdvFieldType TACRAO::ColumnAdvType(int32_t No) {
  CheckColumn(No, 10376);
  return Columns[No].FieldType;
}
int32_t TACRAO::ColumnSize(int32_t No) {
  CheckColumn(No, 10377);
  return Columns[No].Size;
}

// The row of an aggregate over no rows: plain columns are NULL, expressions of constants keep
// their values.
bool TACRAO::NullInAggregateOnlyRow(const TACRFieldLink &C) const {
  return AggregateOnlyRow && !C.HasAggregate && !(C.ExpressionColumn && C.Expression && !C.Expression->ReadsFields());
}

void TACRAO::GetFieldValue(TACRVariant &Value, int32_t Column, bool AllowHidden, bool Copy) {
  CheckColumn(Column, 10307);
  Value.SetNull();
  TACRFieldLink &C = Columns[Column];
  if (NullInAggregateOnlyRow(C)) return;
  if (!C.SourceDataSet && !C.SourceOperator)
    RaiseACRFmt(10309, {TableName, Column}, "Invalid field link: table name = %s, FieldNo = %d");
  if (C.Hidden && !AllowHidden)
    RaiseACRFmt(10310, {TableName, C.Name, C.DisplayName, Column},
                "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d");
  if (C.ExpressionColumn && C.Expression) {
    if (TACRVariant *V = C.Expression->Evaluate(true)) Value.Assign(*V);
    return;
  }
  if (C.SourceDataSet) {
    if (!Copy || !ReadShownField(*C.SourceDataSet, C.SourceNumber, Value))
      C.SourceDataSet->ReadFieldValue(Value, C.SourceNumber, Copy, false);
    return;
  }
  if ((NullLeft && C.SourceOperator == Left.get()) || (NullRight && C.SourceOperator == Right.get())) return;
  C.SourceOperator->GetFieldValue(Value, C.SourceNumber, true, Copy);
}

bool TACRAO::ReadIntegerColumn(int32_t Column, int64_t &X, bool &Null, TACRBaseFieldType &Type) {
  TACRDataSet *DS = nullptr;
  int32_t F = -1;
  return ResolveSource(Column, DS, F) == rsField && ReadShownInteger(*DS, F, X, Null, Type);
}

std::string TACRAO::GetColumnName(int32_t Column, bool Physical) {
  CheckColumn(Column, 10306);
  const TACRFieldLink &C = Columns[Column];
  if (C.SourceDataSet || Physical || !C.SourceOperator || C.SourceOperator == this) return C.Name;
  return C.SourceOperator->GetColumnName(C.SourceNumber, false);
}

std::string TACRAO::GetOrderByColumnName(int32_t N) {
  if (N < 1 || N > static_cast<int32_t>(Projection.size()))
    RaiseACRFmt(11395, {N}, "Invalid column number in ORDER BY clause = %d");
  return Columns[Projection[N - 1]].Name;
}

void TACRAO::SetProjection(const std::vector<TACRSelectListItem> &Items, bool WithDistinct) {
  Projection.clear();
  if (Items.empty()) {
    FindField("*", "", &Projection, true);
  } else {
    // Whether a column is in the projection already (it is then copied, once per naming).
    std::vector<bool> Projected;
    auto IsProjected = [&](int32_t Col) { return static_cast<size_t>(Col) < Projected.size() && Projected[Col]; };
    auto Project = [&](int32_t Col) {
      if (Projected.size() <= static_cast<size_t>(Col)) Projected.resize(static_cast<size_t>(Col) + 1, false);
      Projected[static_cast<size_t>(Col)] = true;
      Projection.push_back(Col);
    };
    for (const TACRSelectListItem &Item : Items) {
      if (Item.IsExpression) {
        TACRFieldLink C;
        C.Expression = Item.Expression;
        C.Expression->BindToOperator(this);
        // An alias that is already a column's name only shows: the column keeps a name of its own,
        // so names (DISTINCT, ORDER BY) never reach the other column.
        const bool Taken =
            !Item.Alias.empty() && std::any_of(Columns.begin(), Columns.end(),
                                               [&](const TACRFieldLink &O) { return SameText(O.Name, Item.Alias); });
        C.Name = Item.Alias.empty() || Taken ? AppendRandomNumber("Expr") : Item.Alias;
        C.SourceName = C.Name;
        C.DisplayName = Item.Alias.empty() ? C.Name : Item.Alias;
        C.FieldType = C.Expression->GetResultType();
        C.Size = C.Expression->GetResultSize();
        C.SubSize = C.Expression->GetResultSubSize();
        C.SourceOperator = this;
        C.Hidden = false;
        C.ExpressionColumn = true;
        C.HasAggregate = C.Expression->HasAggregate();
        if (!HasExpressionColumns) HasAggregateColumns = C.HasAggregate;
        HasAggregateColumns = HasAggregateColumns || C.HasAggregate;
        HasExpressionColumns = true;
        Columns.push_back(std::move(C));
        Project(ColumnCount() - 1);
        continue;
      }
      std::vector<int32_t> Found;
      const std::string Name = Item.AllFields ? "*" : Item.FieldName;
      FindField(Name, Item.TableName, &Found, true);
      if (Found.empty()) RaiseACRFmt(10305, {Name}, "Cannot find field %s");
      if (!Item.AllFields && Name != "*") Found.resize(1);
      for (int32_t Col : Found) {
        if (IsProjected(Col)) {
          TACRFieldLink Copy = Columns[Col];
          Columns.push_back(Copy);
          Col = ColumnCount() - 1;
        }
        TACRFieldLink &C = Columns[Col];
        if (!Item.Alias.empty()) C.DisplayName = Item.Alias;
        else if (!Item.AllFields && Name != "*" && SameText(Name, C.Name)) C.DisplayName = Name;
        else C.DisplayName = C.Name;
        Project(Col);
      }
    }
  }
  std::string List;
  for (int32_t Col : Projection) {
    if (Columns[Col].DisplayName.empty()) Columns[Col].DisplayName = Columns[Col].Name;
    if (WithDistinct) List += (List.empty() ? "" : ";") + Columns[Col].Name;
  }
  if (WithDistinct) SetDistinct(List);
}

void TACRAO::BeginRead() {
  if (Left) Left->BeginRead();
  if (Right) Right->BeginRead();
}
void TACRAO::EndRead() {
  if (Left) Left->EndRead();
  if (Right) Right->EndRead();
}

void TACRAO::Execute(bool Top) {
  // A set operation runs its operands when it is built, and again with the tree: the second run
  // must leave them as they are (a live table's condition stays bound to its cursor).
  if (FMaterialized) return;
  TopLevel = Top;
  try {
    ChooseOperandReading();
    if (Left) Left->Execute(false);
    if (Right) Right->Execute(false);
    if (Condition && !Condition->IsEmpty() && !ConditionOnCursorAlone()) Condition->BindToOperator(this);
    if (SortOnAllColumns) {
      std::vector<std::string> Names;
      for (int32_t I : VisibleColumns()) Names.push_back(Columns[I].Name);
      SetOrderBy(JoinNames(Names), "", true, "", "");
    }
    RefuseUnorderedColumns();
    if (!Streamed) Materialize();
  } catch (...) {
    OrderFields.clear(), OrderDirections.clear(), OrderCaseModes.clear();
    throw;
  }
  OrderFields.clear(), OrderDirections.clear(), OrderCaseModes.clear();
}

void TACRAO::RefuseUnorderedColumns() const {
  for (const std::string &F : OrderFields) {
    // The column the order field names, as CreateResultTable finds it: a shown one of the name,
    // else one that is stored.
    const TACRFieldLink *Found = nullptr;
    for (const TACRFieldLink &C : Columns)
      if (!C.Hidden && SameText(C.Name, F)) {
        Found = &C;
        break;
      }
    for (size_t I = 0; !Found && I < Columns.size(); ++I)
      if (SameText(Columns[I].Name, F) && (Columns[I].SourceDataSet || Columns[I].SourceOperator)) Found = &Columns[I];
    if (Found && IsBLOBAdvFieldType(Found->FieldType))
      ACRRaiseUnorderable("column '" + (Found->DisplayName.empty() ? Found->Name : Found->DisplayName) + "'");
  }
}

std::vector<int32_t> TACRAO::VisibleColumns() const {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < ColumnCount(); ++I)
    if (!Columns[I].Hidden) R.push_back(I);
  return R;
}

void TACRAO::StreamRows(const std::function<void()> &Row) {
  Produce([&] {
    if (Condition && !Condition->IsEmpty() && !Condition->EvaluateBooleanValue()) return;
    Row();
  });
}

void TACRAO::FinishMaterialize(const std::vector<std::string> &, const std::vector<std::string> &) {
  // The columns are relinked to the result table: what was known of their sources goes.
  FColumnIndex.Count = SIZE_MAX;
  FNamesBeforeUnique.clear();
  int32_t Pos = 0;
  if (FStoresQueryResult) {
    // Only the projected columns are stored, in their order; the others are not read again.
    for (TACRFieldLink &C : Columns) C.SourceOperator = nullptr, C.SourceDataSet = nullptr, C.SourceNumber = -1;
    for (int32_t Col : Projection) {
      TACRFieldLink &C = Columns[static_cast<size_t>(Col)];
      C.SourceDataSet = FResult.get(), C.SourceNumber = Pos++;
    }
  }
  for (TACRFieldLink &C : Columns) {
    if (!FStoresQueryResult) {
      // A hidden column is not stored: reading it raises rather than giving another column's value.
      C.SourceOperator = nullptr, C.SourceDataSet = C.Hidden ? nullptr : FResult.get();
      C.SourceNumber = C.Hidden ? -1 : Pos++;
    }
    C.ExpressionColumn = false;
    C.HasAggregate = false;
  }
  AggregateOnlyRow = false;
  FMaterialized = true;
  TopCount = -1;
}

void TACRAO::Materialize() {
  if (FMaterialized) return;
  std::vector<std::string> Names, Display;
  FResult = CreateResultTable(Names, Display, !OrderFields.empty() && !FInOrder);
  FillResultTable(*FResult);
  if (TopCount >= 0 && !OrderFields.empty()) ApplyTopAfterOrder(Names, Display);
  FinishMaterialize(Names, Display);
  FResult->First();
  // Expressions may point into the operands: drop them with the operands.
  for (TACRFieldLink &C : Columns) C.Expression.reset();
  Condition.reset();
  Left.reset();
  Right.reset();
  FColumnIndex.Count = SIZE_MAX;
}

int32_t TACRAO::ResultColumnCount() const {
  return Projection.empty() ? static_cast<int32_t>(VisibleColumns().size()) : static_cast<int32_t>(Projection.size());
}

std::string TACRAO::ResultColumnName(int32_t I) const {
  if (Projection.empty()) return Columns[VisibleColumns().at(I)].Name;
  return Columns[Projection.at(I)].DisplayName;
}

const TACRFieldLink &TACRAO::ResultColumn(int32_t I) const {
  return Columns[Projection.empty() ? VisibleColumns().at(I) : Projection.at(I)];
}

void TACRAO::ReadResultValue(int32_t I, TACRVariant &Value) {
  const int32_t Col = Projection.empty() ? VisibleColumns().at(I) : Projection.at(I);
  GetFieldValue(Value, Col, false, true);
}

std::atomic<int64_t> TACRAO::FColumnSteps{0};

std::string TACRAO::NameBeforeUnique(int32_t Column) {
  const TACRFieldLink &C = Columns[Column];
  if (C.SourceDataSet || !C.SourceOperator || C.SourceOperator == this) return C.Name;
  const TACRAO &Op = *C.SourceOperator;
  if (Op.FNamesBeforeUnique.size() == Op.Columns.size() && C.SourceNumber >= 0 &&
      C.SourceNumber < static_cast<int32_t>(Op.FNamesBeforeUnique.size()))
    return Op.FNamesBeforeUnique[static_cast<size_t>(C.SourceNumber)];
  return C.SourceOperator->GetColumnName(C.SourceNumber, false);
}

void TACRAO::MakeColumnNamesUnique() {
  // GetColumnName of each column, taken one step down where the operand kept its own.
  std::vector<std::string> Before(Columns.size());
  for (int32_t I = 0; I < ColumnCount(); ++I) Before[static_cast<size_t>(I)] = NameBeforeUnique(I);
  CountColumnSteps(ColumnCount());
  for (int32_t I = 0; I < ColumnCount(); ++I) {
    const std::string &N = Before[static_cast<size_t>(I)];
    Columns[I].Name = N.empty() ? AppendRandomNumber("Expr") : N;
  }
  FNamesBeforeUnique = std::move(Before);
  // The names so far, upper case: a clash is one look-up, so a join of many columns stays linear.
  // A clashing name tries the suffixes "_1", "_12", "_123", ...; per name (upper case) the
  // suffix to try next is kept, since those before it are taken and stay taken: each column then
  // costs about one look-up, not one per column of the same name before it.
  std::unordered_set<std::string> Taken;
  std::unordered_map<std::string, std::pair<int32_t, std::string>> NextSuffix;
  for (int32_t I = 0; I < ColumnCount(); ++I) {
    const std::string U = Upper(Columns[I].Name);
    CountColumnSteps(1);
    if (Taken.insert(U).second) continue;
    auto &[J, Suffix] = NextSuffix[U];
    if (J == 0) J = 1, Suffix = "_1";
    while (Taken.count(U + Suffix)) {
      CountColumnSteps(1);
      Suffix += std::to_string(++J);
    }
    Taken.insert(U + Suffix);
    Columns[I].Name += Suffix;
    Suffix += std::to_string(++J);
  }
}

// ---- TACRAOTable --------------------------------------------------------------------------------

namespace {
[[noreturn]] void CannotOpenTable(const std::string &Name, bool InMemory) {
  RaiseACRFmt(10303, {Name, InMemory ? 1 : 0}, "Cannot open table %s, InMemory = %d");
}
} // namespace

TACRAOTable::TACRAOTable(const std::string &DatabaseName, bool Live, bool InMemory, const std::string &A,
                         const std::string &T, const std::string &SessionName, bool CursorOnly)
    : TACRAO(nullptr, nullptr, A, T) {
  RequestLive = Live;
  NamedSource = true;
  FInMemoryAsked = InMemory;
  FResult = std::make_unique<TACRTable>();
  try {
    if (!DatabaseName.empty()) FResult->SetDatabaseName(DatabaseName);
    if (!SessionName.empty()) FResult->SetSessionName(SessionName);
    FResult->SetTableName(T);
    if (InMemory) FResult->SetInMemory(true);
    if (CursorOnly && !Live) FResult->OpenEngineCursorOnly();
    else FResult->Open();
  } catch (const EACRException &E) {
    FResult.reset();
    // A table whose rows are too wide to use says so, not that it cannot be found.
    if (E.NativeError == 30393) throw;
    CannotOpenTable(T, InMemory);
  } catch (const Exception &) {
    FResult.reset();
    CannotOpenTable(T, InMemory);
  }
  // The open cursor's visible definitions, as the dataset's engine list would copy them.
  const TACRLocalCursor *C = FResult->EngineCursor();
  const TACRFieldDefs &Defs = C ? C->VisibleFieldDefs.Defs() : FResult->EngineFieldDefs();
  Columns.reserve(static_cast<size_t>(Defs.GetCount()));
  SourceFieldCount = Defs.GetCount();
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const TACRFieldDef *D = Defs.GetFieldDef(I);
    TACRFieldLink &C = Columns.emplace_back(); // made in place: a statement makes one per column
    C.Name = C.SourceName = C.FieldName = D->Name;
    C.TableName = T, C.TableAlias = A;
    C.FieldType = D->AdvType, C.Size = D->Size;
    C.SourceDataSet = FResult.get();
    C.SourceNumber = I;
    C.Hidden = true;
  }
}

TACRAOTable::~TACRAOTable() {
  // The table is closed and destroyed with the operator: nothing reads its lists again.
  if (FResult) FResult->DiscardPendingDefinitions();
}

bool TACRAOTable::ReadThroughCursor() const {
  // What the live table's rows would be read as without a copy (see Materialize): the root whose
  // rows the caller copies, every column one of the table's own, no order, DISTINCT or TOP.
  const TACRLocalCursor *C = FResult ? FResult->EngineCursor() : nullptr;
  return C && TopLevel && CopiedByCaller && !RequestLive && !Streamed && !ReadInOrderOnly && !KeySearched &&
         OrderFields.empty() && !Distinct && TopCount < 0 && ColumnCount() <= C->VisibleFieldDefs.GetCount() &&
         std::all_of(Columns.begin(), Columns.end(), [&](const TACRFieldLink &L) {
           return L.SourceDataSet == FResult.get() && !L.ExpressionColumn && L.SourceNumber >= 0 &&
                  L.SourceNumber < C->VisibleFieldDefs.GetCount();
         });
}

bool TACRAOTable::ConditionOnCursorAlone() {
  // Its names were found on this operator as it was pushed down; Materialize binds it to the
  // cursor, which searches with it, on either path.
  return ReadThroughCursor() && Condition && !Condition->HasAggregate();
}

void TACRAOTable::OpenComponent() {
  // The columns read the component's visible fields by number: the fields the cursor showed,
  // by name and type, or the statement is refused as if the table could not be opened.
  std::vector<std::pair<std::string, TACRAdvFieldType>> Shown;
  const TACRLocalCursor &Before = *FResult->EngineCursor();
  for (int32_t I = 0; I < Before.VisibleFieldDefs.GetCount(); ++I)
    Shown.emplace_back(Before.VisibleFieldDefs.GetFieldDef(I)->Name, Before.VisibleFieldDefs.GetFieldDef(I)->AdvType);
  FResult->CloseEngineCursorOnly();
  try {
    FResult->Open();
  } catch (const Exception &) {
    CannotOpenTable(TableName, FInMemoryAsked);
  }
  const TACRLocalCursor *C = FResult->EngineCursor();
  bool Same = C && C->VisibleFieldDefs.GetCount() == static_cast<int32_t>(Shown.size());
  for (int32_t I = 0; Same && I < C->VisibleFieldDefs.GetCount(); ++I) {
    const TACRFieldDef &D = *C->VisibleFieldDefs.GetFieldDef(I);
    Same = D.Name == Shown[static_cast<size_t>(I)].first && D.AdvType == Shown[static_cast<size_t>(I)].second;
  }
  if (!Same) CannotOpenTable(TableName, FInMemoryAsked);
}
