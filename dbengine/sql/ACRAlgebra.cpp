// The operator base, result tables and the table operator.
#include "dbengine/sql/ACRAlgebra.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "dbengine/core/ACRBTree.h"
#include "dbengine/core/ACRCollation.h"
#include "dbengine/core/ACRDatabaseData.h"
#include "dbengine/core/ACRLocalEngine.h"
#include "dbengine/core/ACRMemory.h"
#include "dbengine/core/ACRExcept.h"
#include "dbengine/core/ACRTypesRoutines.h"
#include "dbengine/core/ACRVariant.h"

bool ACRSameColumnText(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I] && std::toupper(static_cast<unsigned char>(A[I])) != std::toupper(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

namespace {
std::string Upper(std::string S) {
  for (char &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}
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
  if (!C || !R || F < 0 || static_cast<size_t>(F) >= C->VisiblePhysical.size() ||
      F >= C->VisibleFieldDefs.GetCount())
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
// Writes Value into field Target (physical) of Record as TACRFieldCopier::Write does (with NULLs):
// a value of the field's own fixed-size type is stored as it is, anything else converted.
void WriteValue(const TACRVariant &Value, TACRLocalCursor &C, TACRDataSet &T, int32_t Target, uint8_t *Record) {
  if (!Value.IsNull() && Target >= 0 && Target < C.FieldDefs.GetCount()) {
    const TACRFieldDef &D = *C.FieldDefs.GetFieldDef(Target);
    if (D.BaseType == Value.DataType() && !IsTextBaseType(D.BaseType) && !IsBLOBBaseType(D.BaseType) &&
        Value.DataSize() == D.MemorySize && D.MemorySize > 0) {
      SetFieldNull(Record, Target, false);
      std::memcpy(Record + D.MemoryOffset, Value.Data(), static_cast<size_t>(D.MemorySize));
      return;
    }
  }
  TACRFieldCopier::Write(Value, T, Target, Record, true);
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

std::vector<TACRResultField> QueryResultFields(const TACRAO &Root) {
  std::vector<TACRResultField> R;
  const int32_t N = Root.ResultColumnCount();
  for (int32_t I = 0; I < N; ++I) {
    const TACRFieldLink &C = Root.ResultColumn(I);
    std::string Col = Root.ResultColumnName(I);
    if (Col.empty()) Col = "Expr";
    const std::string Base = Col;
    for (int32_t J = 1; std::any_of(R.begin(), R.end(), [&](const TACRResultField &M) { return SameText(M.Name, Col); });
         ++J)
      Col = Base + "_" + std::to_string(J);
    R.push_back({Col, C.FieldType == aftNone ? aftVarchar : ACRPlainType(C.FieldType), C.Size});
  }
  return R;
}

std::unique_ptr<TACRTable> TACRAO::TakeResult() {
  FStoresQueryResult = false;
  return std::move(FResult);
}

int32_t ACRTempTableCount() {
  TACRDatabaseData *D = TACRDatabaseDataList::Instance().Find("TEMP");
  if (!D) return 0;
  std::vector<std::string> Names;
  D->GetTableNames(Names);
  return static_cast<int32_t>(Names.size());
}

// ---- TACRAO -------------------------------------------------------------------------------------

TACRAO::TACRAO(std::unique_ptr<TACRAO> L, std::unique_ptr<TACRAO> R, const std::string &A, const std::string &T)
    : Left(std::move(L)), Right(std::move(R)), TableName(T), Alias(A) {}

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

void TACRAO::First() {
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->First();
  FView.Pos = 0;
  ShowViewRow();
}
void TACRAO::Next() {
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->Next();
  // Past the last row the last one stays shown, as on a table.
  if (FView.Pos < FView.Order.size() && ++FView.Pos < FView.Order.size()) ShowViewRow();
}
void TACRAO::Prior() {
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->Prior();
  if (FView.Pos > 0) --FView.Pos;
  ShowViewRow();
}
void TACRAO::Last() {
  if (!FResult || !FResult->Active()) return;
  if (!FView.Active) return FResult->Last();
  FView.Pos = FView.Order.empty() ? 0 : FView.Order.size() - 1;
  ShowViewRow();
}
bool TACRAO::Eof() {
  if (!FResult || !FResult->Active()) return true;
  return FView.Active ? FView.Pos >= FView.Order.size() : FResult->Eof();
}
int64_t TACRAO::RecordCount() {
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

void TACRAO::SetIntoTable(bool InMemory, const std::string &Table, const std::string &Database) {
  IntoInMemory = InMemory, IntoTable = Table, IntoDatabase = Database;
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
  const bool AliasOnly = !Qualifier.empty() && FindFieldAs(Name, Qualifier, nullptr, false, true) > 0;
  return FindFieldAs(Name, Qualifier, Found, Reveal, AliasOnly);
}

int32_t TACRAO::FindFieldAs(const std::string &Name, const std::string &Qualifier, std::vector<int32_t> *Found,
                            bool Reveal, bool AliasOnly) {
  if (NamedSource && !Qualifier.empty() && (AliasOnly || !SameText(Qualifier, TableName)) &&
      !SameText(Qualifier, Alias))
    return 0;
  int32_t Count = 0;
  auto Add = [&](int32_t I, bool Unhide) {
    if (Found && std::find(Found->begin(), Found->end(), I) == Found->end()) Found->push_back(I);
    if (Unhide) Columns[I].Hidden = false;
  };
  const bool Star = Name == "*";
  auto FromOperand = [&](TACRAO *Op, int64_t Side) {
    if (!Op) return;
    std::vector<int32_t> Sub;
    const int32_t N = Op->FindFieldAs(Name, Qualifier, &Sub, Reveal, AliasOnly);
    if (!Star) Count += N;
    // The columns that pass the found ones through, in column order.
    const TColumnIndex &X = ColumnIndex();
    std::vector<int32_t> Hits;
    for (int32_t S : Sub) {
      const int64_t Key = Side << 32 | static_cast<uint32_t>(S);
      for (auto It = std::lower_bound(X.Passed.begin(), X.Passed.end(), std::make_pair(Key, INT32_MIN));
           It != X.Passed.end() && It->first == Key; ++It)
        Hits.push_back(It->second);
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
      if (!Found || std::find(Found->begin(), Found->end(), Hit) == Found->end()) ++Count;
      Add(Hit, Reveal);
      break;
    }
  } else {
    CountColumnSteps(ColumnCount());
    for (int32_t I = 0; I < ColumnCount(); ++I) {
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
  if (FColumnIndex.Count == Columns.size()) return FColumnIndex;
  FColumnIndex.Passed.clear();
  FColumnIndex.Own.clear();
  for (int32_t I = 0; I < ColumnCount(); ++I) {
    const TACRFieldLink &C = Columns[I];
    const int64_t Side = Left && C.SourceOperator == Left.get() ? 0 : Right && C.SourceOperator == Right.get() ? 1 : -1;
    if (Side < 0)
      FColumnIndex.Own.push_back(I);
    else
      FColumnIndex.Passed.emplace_back(Side << 32 | static_cast<uint32_t>(C.SourceNumber), I);
  }
  std::sort(FColumnIndex.Passed.begin(), FColumnIndex.Passed.end());
  FColumnIndex.Count = Columns.size();
  CountColumnSteps(ColumnCount());
  return FColumnIndex;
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
    for (const TACRSelectListItem &Item : Items) {
      if (Item.IsExpression) {
        TACRFieldLink C;
        C.Expression = Item.Expression;
        C.Expression->BindToOperator(this);
        // An alias that is already a column's name only shows: the column keeps a name of its own,
        // so names (DISTINCT, ORDER BY) never reach the other column.
        const bool Taken = !Item.Alias.empty() && std::any_of(Columns.begin(), Columns.end(), [&](const TACRFieldLink &O) {
                             return SameText(O.Name, Item.Alias);
                           });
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
        Projection.push_back(ColumnCount() - 1);
        continue;
      }
      std::vector<int32_t> Found;
      const std::string Name = Item.AllFields ? "*" : Item.FieldName;
      FindField(Name, Item.TableName, &Found, true);
      if (Found.empty()) RaiseACRFmt(10305, {Name}, "Cannot find field %s");
      if (!Item.AllFields && Name != "*") Found.resize(1);
      for (int32_t Col : Found) {
        if (std::find(Projection.begin(), Projection.end(), Col) != Projection.end()) {
          TACRFieldLink Copy = Columns[Col];
          Columns.push_back(Copy);
          Col = ColumnCount() - 1;
        }
        TACRFieldLink &C = Columns[Col];
        if (!Item.Alias.empty()) C.DisplayName = Item.Alias;
        else if (!Item.AllFields && Name != "*" && SameText(Name, C.Name)) C.DisplayName = Name;
        else C.DisplayName = C.Name;
        Projection.push_back(Col);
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
    if (Left) Left->Execute(false);
    if (Right) Right->Execute(false);
    if (Condition && !Condition->IsEmpty()) Condition->BindToOperator(this);
    if (SortOnAllColumns) {
      std::vector<std::string> Names;
      for (int32_t I : VisibleColumns()) Names.push_back(Columns[I].Name);
      SetOrderBy(JoinNames(Names), "", true, "", "");
    }
    Materialize();
  } catch (...) {
    OrderFields.clear(), OrderDirections.clear(), OrderCaseModes.clear();
    throw;
  }
  OrderFields.clear(), OrderDirections.clear(), OrderCaseModes.clear();
}

std::vector<int32_t> TACRAO::VisibleColumns() const {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < ColumnCount(); ++I)
    if (!Columns[I].Hidden) R.push_back(I);
  return R;
}

std::unique_ptr<TACRTable> TACRAO::CreateResultTable(std::vector<std::string> &Names, std::vector<std::string> &Display,
                                                     bool WithOrderIndex) {
  FStored.clear();
  FCopier.Reset();
  auto T = std::make_unique<TACRTable>();
  if (!IntoTable.empty() && TopLevel && !FSkipInto) {
    T->SetDatabaseName(IntoDatabase);
    if (IntoInMemory) T->SetInMemory(true);
    T->SetTableName(IntoTable);
  } else {
    ACRNameTemporaryTable(*T);
  }
  T->FieldDefs().Clear();
  T->IndexDefs().Clear();
  T->AdvFieldDefs().Clear();
  std::vector<std::string> Made;
  // The order fields name columns as they were named before the result names were made unique.
  std::vector<int32_t> OrderColumns;
  for (const std::string &F : OrderFields) {
    int32_t Found = -1;
    for (int32_t I : VisibleColumns())
      if (SameText(Columns[I].Name, F)) {
        Found = I;
        break;
      }
    // An order column the select list does not show is stored all the same.
    for (int32_t I = 0; Found < 0 && I < ColumnCount(); ++I)
      if (SameText(Columns[I].Name, F) && (Columns[I].SourceDataSet || Columns[I].SourceOperator)) {
        Columns[I].Hidden = false;
        Found = I;
      }
    if (Found < 0) RaiseACRFmt(10323, {F}, "Cannot find field %s");
    OrderColumns.push_back(Found);
  }
  // Rows are stored even when no column is read above (an aggregate-only select over a product
  // counts them): one column is kept so that the table has a field.
  if (VisibleColumns().empty() && ColumnCount() > 0 && Projection.empty()) Columns[0].Hidden = false;
  for (int32_t I : VisibleColumns()) {
    TACRFieldLink &C = Columns[I];
    std::string N = C.Name.empty() ? AppendRandomNumber("Expr") : C.Name;
    const std::string Base = N;
    for (int32_t J = 1; std::any_of(Made.begin(), Made.end(), [&](const std::string &M) { return SameText(M, N); }); ++J)
      N = Base + "_" + std::to_string(J);
    C.Name = N;
    Made.push_back(N);
    TACRAdvFieldDef *D = T->AdvFieldDefs().AddFieldDef();
    D->Name = N;
    D->FieldType = Projection.empty() ? ACRPlainType(C.FieldType) : C.FieldType;
    if (C.ExpressionColumn) D->FieldType = ACRPlainType(D->FieldType);
    D->Size = C.Size;
    if (D->FieldType == aftNone) D->FieldType = aftVarchar;
  }
  // The root of a query whose rows the caller copies at once stores the query result's fields
  // only: the caller can take the table as it is.
  FStoresQueryResult = TopLevel && CopiedByCaller && IntoTable.empty() &&
                       (OrderColumns.empty() || (FSortedInMemory && !WithOrderIndex)) && !Distinct &&
                       TopCount < 0 && !FSkipInto && !Projection.empty() &&
                       std::all_of(Projection.begin(), Projection.end(), [&](int32_t Col) {
                         const TACRFieldLink &C = Columns[static_cast<size_t>(Col)];
                         return !C.Hidden && (C.SourceDataSet || C.SourceOperator);
                       });
  if (FStoresQueryResult) {
    T->AdvFieldDefs().Clear();
    for (const TACRResultField &F : QueryResultFields(*this)) {
      TACRAdvFieldDef *D = T->AdvFieldDefs().AddFieldDef();
      D->Name = F.Name;
      D->FieldType = F.Type;
      D->Size = F.Size;
    }
    FStored = Projection;
  }
  AdvFieldDefsToFieldDefs(T->AdvFieldDefs(), T->FieldDefs());
  for (int32_t Col : Projection) {
    const TACRFieldLink &C = Columns[Col];
    if (C.Hidden)
      RaiseACRFmt(10312, {TableName, C.Name, C.DisplayName, Col},
                  "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d");
    if (C.DisplayName.empty())
      RaiseACRFmt(11499, {TableName, C.Name, Col},
                  "Error - empty field display name, table name = %s, field name = %s, field no = %d");
    Names.push_back(C.Name), Display.push_back(C.DisplayName);
  }
  if (WithOrderIndex && !OrderColumns.empty()) {
    std::vector<std::string> F, D, CI;
    for (size_t K = 0; K < OrderColumns.size(); ++K) {
      F.push_back(Columns[OrderColumns[K]].Name);
      if (OrderDirections[K] == TACROrderDirection::Descending) D.push_back(F.back());
      if (OrderCaseModes[K] == TACRCaseMode::NoCase) CI.push_back(F.back());
    }
    TIndexDef &X = T->IndexDefs().Add(AppendRandomNumber("TEMPORARY_TABLE_INDEX_"), JoinNames(F), 0);
    X.DescFields = JoinNames(D);
    X.CaseInsFields = JoinNames(CI);
    // Index names refer to the result's own names from here on.
    OrderFields = F;
    for (auto &O : OrderFields) O = Upper(O);
  }
  T->CreateTable();
  T->Open();
  if (T->IndexDefs().Count() == 1) {
    const std::string Index = T->IndexDefs().Items(0).Name; // a copy: setting it reloads the list
    T->SetIndexName(Index);
  } else if (Distinct && !FSortedDistinct) RaiseACRFmt(11388, {T->IndexDefs().Count()}, "Invalid index count = %d");
  return T;
}

TACRAO::TRowSource TACRAO::ResolveSource(int32_t Column, TACRDataSet *&DataSet, int32_t &Field) {
  // GetFieldValue's steps without reading: the chain of pass-through columns down to a record.
  TACRAO *Op = this;
  for (int32_t Col = Column;;) {
    if (Col < 0 || Col >= Op->ColumnCount()) return rsValue;
    const TACRFieldLink &C = Op->Columns[static_cast<size_t>(Col)];
    if (Op->NullInAggregateOnlyRow(C)) return rsNull;
    if (!C.SourceDataSet && !C.SourceOperator) return rsValue;
    if (C.ExpressionColumn && C.Expression) return rsValue;
    if (C.SourceDataSet) {
      DataSet = C.SourceDataSet, Field = C.SourceNumber;
      return rsField;
    }
    if ((Op->NullLeft && C.SourceOperator == Op->Left.get()) || (Op->NullRight && C.SourceOperator == Op->Right.get()))
      return rsNull;
    Col = C.SourceNumber;
    Op = C.SourceOperator;
  }
}

void TACRAO::InsertCurrentRow(TACRTable &T) {
  if (FStored.empty()) FStored = VisibleColumns();
  if (T.CanAppendDirect()) {
    TACRLocalCursor &TC = *T.EngineCursor();
    uint8_t *R = T.BeginDirectAppend();
    try {
      int32_t Pos = 0;
      for (int32_t I : FStored) {
        const int32_t Target = TC.VisiblePhysical.at(static_cast<size_t>(Pos));
        TACRDataSet *DS = nullptr;
        int32_t F = -1;
        switch (ResolveSource(I, DS, F)) {
        case rsField: FCopier.Copy(Pos, *DS, F, T, Target, R, true); break;
        case rsNull: SetFieldNull(R, Target, true); break;
        default: {
          // An expression column's value is written from its own cell (GetFieldValue would copy it).
          const TACRVariant *V = &FRowValue;
          const TACRFieldLink &L = Columns[static_cast<size_t>(I)];
          if (L.ExpressionColumn && L.Expression && L.SourceOperator) {
            if (const TACRVariant *E = L.Expression->Evaluate(true)) V = E;
            else FRowValue.SetNull();
          } else {
            GetFieldValue(FRowValue, I, true, true);
          }
          WriteValue(*V, TC, T, Target, R);
        }
        }
        ++Pos;
      }
      T.PostDirectAppend();
    } catch (...) {
      T.CancelDirectAppend();
      throw;
    }
    return;
  }
  T.Append();
  int32_t Pos = 0;
  for (int32_t I : FStored) {
    GetFieldValue(FRowValue, I, true, true);
    T.WriteFieldValue(FRowValue, Pos++, false);
  }
  T.Post();
}

bool TACRAO::KeyExists(TACRTable &T, const std::vector<int32_t> &KeyColumns, const std::vector<int32_t> &KeyPositions) {
  if (T.RecordCount() == 0) return false;
  TACRVariant &V = FRowValue;
  T.SetKey();
  for (size_t K = 0; K < KeyColumns.size(); ++K) {
    GetFieldValue(V, KeyColumns[K], true, true);
    // A NULL stays NULL in the key, so NULL finds NULL: DISTINCT folds NULLs.
    if (!V.IsNull()) T.WriteFieldValue(V, KeyPositions[K], false);
  }
  return T.GotoKey();
}

void TACRAO::FillResultTable(TACRTable &T) {
  std::vector<int32_t> KeyColumns, KeyPositions;
  if (Distinct) {
    const auto Visible = VisibleColumns();
    for (const std::string &F : OrderFields)
      for (size_t P = 0; P < Visible.size(); ++P)
        if (SameText(Columns[Visible[P]].Name, F)) {
          KeyColumns.push_back(Visible[P]);
          KeyPositions.push_back(static_cast<int32_t>(P));
          break;
        }
  }
  // TOP with an order is applied to the ordered result afterwards.
  const bool TopNow = TopCount >= 0 && OrderFields.empty();
  int64_t Produced = 0, Kept = 0;
  std::vector<std::unique_ptr<TACRVariant>> Previous;
  auto SameAsPrevious = [&] {
    bool Same = !Previous.empty();
    if (Previous.empty())
      for (size_t K = 0; K < KeyColumns.size(); ++K) Previous.push_back(std::make_unique<TACRVariant>());
    for (size_t K = 0; K < KeyColumns.size(); ++K) {
      GetFieldValue(FRowValue, KeyColumns[K], true, true);
      const TACRCompareResult C = FRowValue.Compare(*Previous[K], false, false, false);
      if (!(C == crEqual || C == crBothNull)) Same = false;
      if (!Same) Previous[K]->Assign(FRowValue);
    }
    if (!Same)
      for (size_t K = 0; K < KeyColumns.size(); ++K) {
        GetFieldValue(FRowValue, KeyColumns[K], true, true);
        Previous[K]->Assign(FRowValue);
      }
    return Same;
  };
  struct Stop {};
  try {
    Produce([&] {
      if (TopNow && Kept >= TopCount) throw Stop{};
      if (Condition && !Condition->IsEmpty() && !Condition->EvaluateBooleanValue()) return;
      if (Distinct && !FDistinctDone &&
          (FSortedDistinct ? SameAsPrevious() : KeyExists(T, KeyColumns, KeyPositions)))
        return;
      ++Produced;
      if (TopNow && TopFirstRow > 0 && Produced < TopFirstRow) return;
      InsertCurrentRow(T);
      ++Kept;
    });
  } catch (Stop &) {
  }
  T.EndDirectAppend();
}

void TACRAO::ApplyTopAfterOrder(std::vector<std::string> &Names, std::vector<std::string> &Display) {
  std::vector<std::string> N2, D2;
  const auto SavedOrder = OrderFields;
  OrderFields.clear();
  const bool SavedDistinct = Distinct;
  Distinct = false;
  const int64_t Count = TopCount, FirstRow = TopFirstRow;
  // Read the ordered rows through the columns relinked to the full result.
  FinishMaterialize(Names, Display);
  FSkipInto = false;
  FMaterialized = false;
  auto Window = CreateResultTable(N2, D2, false);
  int64_t K = 0, Kept = 0;
  for (FResult->First(); !FResult->Eof() && Kept < Count; FResult->Next()) {
    if (++K < std::max<int64_t>(FirstRow, 1)) continue;
    InsertCurrentRow(*Window);
    ++Kept;
  }
  Window->EndDirectAppend();
  FResult->Close();
  FResult = std::move(Window);
  Names = N2, Display = D2;
  OrderFields = SavedOrder;
  Distinct = SavedDistinct;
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
  FSkipInto = TopCount >= 0 && !OrderFields.empty();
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

TACRAOTable::TACRAOTable(const std::string &DatabaseName, bool Live, bool InMemory, const std::string &A,
                         const std::string &T, const std::string &SessionName)
    : TACRAO(nullptr, nullptr, A, T) {
  RequestLive = Live;
  NamedSource = true;
  FResult = std::make_unique<TACRTable>();
  try {
    if (!DatabaseName.empty()) FResult->SetDatabaseName(DatabaseName);
    if (!SessionName.empty()) FResult->SetSessionName(SessionName);
    FResult->SetTableName(T);
    if (InMemory) FResult->SetInMemory(true);
    FResult->Open();
  } catch (const Exception &) {
    FResult.reset();
    RaiseACRFmt(10303, {T, InMemory ? 1 : 0}, "Cannot open table %s, InMemory = %d");
  }
  const TACRFieldDefs &Defs = FResult->EngineFieldDefs();
  Columns.reserve(static_cast<size_t>(Defs.GetCount()));
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const TACRFieldDef *D = Defs.GetFieldDef(I);
    TACRFieldLink C;
    C.Name = C.SourceName = C.FieldName = D->Name;
    C.TableName = T, C.TableAlias = A;
    C.FieldType = D->AdvType, C.Size = D->Size;
    C.SourceDataSet = FResult.get();
    C.SourceNumber = I;
    C.Hidden = true;
    Columns.push_back(std::move(C));
  }
}

TACRAOTable::~TACRAOTable() {
  // The table is closed and destroyed with the operator: nothing reads its lists again.
  if (FResult) FResult->DiscardPendingDefinitions();
}

std::atomic<int64_t> TACRAOTable::FSortedRows{0}, TACRAOTable::FSortComparisons{0};

namespace {
// How a sort in memory reads one order column: the slot of a stored field of the live table from
// each record (Stored), else the column's value as an integer.
struct TSortSource {
  bool Stored = false;
  int32_t Physical = -1, Offset = 0, Size = 0;
  TACRBaseFieldType Type = bftNone;
};

// Key types the index and the value comparison order alike (no BLOBs, no byte strings).
bool FoldableKeyType(TACRBaseFieldType T) {
  return (T >= bftFixedChar && T <= bftTimeStamp) || T == bftBoolean || T == bftCurrency;
}

// Whether column Col of Op, over the live table Source, can be sorted in memory as the result's
// order index would compare it: a stored field of Source of a key type that the result stores as
// it is (same type and size), or an integer column of any source (its value).
bool SortSourceOf(TACRAO &Op, TACRTable &Source, int32_t Col, TSortSource &S) {
  const TACRFieldLink &L = Op.Columns[static_cast<size_t>(Col)];
  TACRDataSet *DS = nullptr;
  int32_t F = -1;
  TACRLocalCursor *C = Source.EngineCursor();
  S = TSortSource();
  if (C && Op.ResolveSource(Col, DS, F) == TACRAO::rsField && DS == &Source && F >= 0 &&
      static_cast<size_t>(F) < C->VisiblePhysical.size() && Source.DataSetRecordSize() >= C->RecordDataSize) {
    const int32_t P = C->VisiblePhysical[static_cast<size_t>(F)];
    const TACRFieldDef &D = *C->FieldDefs.GetFieldDef(P);
    if (FoldableKeyType(D.BaseType) && ACRPlainType(L.FieldType) == ACRPlainType(D.AdvType) && L.Size == D.Size) {
      S.Stored = true;
      S.Physical = P, S.Offset = D.MemoryOffset, S.Size = D.MemorySize, S.Type = D.BaseType;
      return true;
    }
  }
  const TACRAdvFieldType T = ACRPlainType(L.FieldType);
  return T >= aftShortInt && T <= aftCardinal;
}

constexpr uint32_t kNoWeighedKey = UINT32_MAX;
} // namespace

namespace {
// A text's weighed key in the pool of a sort (Length kNoWeighedKey: none), its first 8 bytes as one number.
struct TWeighedKey {
  uint64_t Prefix = 0;
  size_t Offset = 0;
  uint32_t Length = kNoWeighedKey;
};
// An integer column's key as a pair that orders as the index's key comparison does: NULL and the
// number (as unsigned, its sign bit turned) ranked, DESC turned round.
struct TIntegerKey {
  uint64_t Value = 0;
  uint32_t Rank = 0;
  bool operator<(const TIntegerKey &O) const { return Rank != O.Rank ? Rank < O.Rank : Value < O.Value; }
  bool operator!=(const TIntegerKey &O) const { return Rank != O.Rank || Value != O.Value; }
};
// One integer column's key with its row, sorted as one value.
struct TIntegerRow {
  TIntegerKey Key;
  int32_t Row = 0;
};
// The buffers of a sort. Those of the last sort on a thread are kept for the next one (up to
// 16 MB), so that each statement does not map and fault in fresh pages for its sort.
struct TSortBuffers {
  std::vector<uint8_t> Keys, Records;
  std::vector<TWeighedKey> Weighed;
  std::vector<char> Pool;
  std::vector<int32_t> Order;
  std::vector<TIntegerKey> Integers;
  std::vector<TIntegerRow> IntegerRows;
  size_t Capacity() const {
    return Keys.capacity() + Records.capacity() + Weighed.capacity() * sizeof(TWeighedKey) + Pool.capacity() +
           Order.capacity() * sizeof(int32_t) + Integers.capacity() * sizeof(TIntegerKey) +
           IntegerRows.capacity() * sizeof(TIntegerRow);
  }
  void Clear() { Keys.clear(), Records.clear(), Weighed.clear(), Order.clear(), Integers.clear(), IntegerRows.clear(); }
};

bool IsIntegerBaseType(TACRBaseFieldType T) { return T >= bftInt8 && T <= bftUInt32; }

// The number in an integer slot of base type T.
int64_t LoadInteger(const uint8_t *S, TACRBaseFieldType T) {
  switch (T) {
  case bftInt8: return static_cast<int8_t>(S[0]);
  case bftUInt8: return S[0];
  case bftInt16: return ACRLoad<int16_t>(S);
  case bftUInt16: return ACRLoad<uint16_t>(S);
  case bftInt32: return ACRLoad<int32_t>(S);
  case bftUInt32: return ACRLoad<uint32_t>(S);
  default: return ACRLoad<int64_t>(S);
  }
}
thread_local TSortBuffers SpareSortBuffers;
} // namespace

// Per row, the key an index of the order would hold (a NULL flag and the slot of each column, an
// integer value as 64 bits) compared as that index compares it; code-page texts covered by the
// collation's character weights also have a weighed key, compared as bytes, which gives the same
// sign without the collation (the first 8 bytes kept apart, compared as one number).
class TACRAOTable::TSortKeys {
public:
  struct TColumn {
    TSortSource Source;
    TACRBTreeKeyRef Ref; // this column alone, at its place in the key
    int32_t Weighed = -1; // its place among the weighed keys of a row, or -1
    bool Descending = false;
  };
  using TWeighed = TWeighedKey;
  TSortKeys() : Buffers(std::move(SpareSortBuffers)) { SpareSortBuffers = TSortBuffers(); }
  ~TSortKeys() {
    if (Buffers.Capacity() > (size_t{16} << 20)) return;
    Buffers.Clear();
    SpareSortBuffers = std::move(Buffers);
  }
  TSortKeys(const TSortKeys &) = delete;
  TSortKeys &operator=(const TSortKeys &) = delete;

  TSortBuffers Buffers;
  std::vector<TColumn> Columns;
  int32_t KeyLength = 0;
  size_t WeighedColumns = 0;
  std::vector<uint8_t> &Keys = Buffers.Keys;
  std::vector<TWeighed> &Weighed = Buffers.Weighed;
  std::vector<char> &Pool = Buffers.Pool; // the weighed keys, PoolUsed bytes of it
  size_t PoolUsed = 0;
  // Where every column is an integer: the keys as integer pairs, a row's after another's.
  bool IntegersOnly = false;
  std::vector<TIntegerKey> &Integers = Buffers.Integers;
  int64_t Comparisons = 0;

  // -1, 0, 1: row A against row B.
  int Compare(int32_t A, int32_t B) {
    ++Comparisons;
    if (IntegersOnly) {
      const size_t N = Columns.size();
      const TIntegerKey *IA = Integers.data() + static_cast<size_t>(A) * N, *IB = Integers.data() + static_cast<size_t>(B) * N;
      for (size_t K = 0; K < N; ++K)
        if (IA[K] != IB[K]) return IA[K] < IB[K] ? -1 : 1;
      return 0;
    }
    const uint8_t *KA = Keys.data() + static_cast<size_t>(A) * static_cast<size_t>(KeyLength);
    const uint8_t *KB = Keys.data() + static_cast<size_t>(B) * static_cast<size_t>(KeyLength);
    for (const TColumn &C : Columns) {
      int R;
      const TWeighed *WA = nullptr, *WB = nullptr;
      if (C.Weighed >= 0) {
        WA = &Weighed[static_cast<size_t>(A) * WeighedColumns + static_cast<size_t>(C.Weighed)];
        WB = &Weighed[static_cast<size_t>(B) * WeighedColumns + static_cast<size_t>(C.Weighed)];
      }
      if (WA && WA->Length != kNoWeighedKey && WB->Length != kNoWeighedKey) {
        if (WA->Prefix != WB->Prefix) {
          R = WA->Prefix < WB->Prefix ? -1 : 1;
        } else {
          const int S = std::string_view(Pool.data() + WA->Offset, WA->Length)
                            .compare(std::string_view(Pool.data() + WB->Offset, WB->Length));
          R = S < 0 ? -1 : S > 0 ? 1 : 0;
        }
        if (C.Descending) R = -R;
      } else {
        R = C.Ref.CompareKeys(KA, KB);
      }
      if (R != 0) return R;
    }
    return 0;
  }
};

void TACRAOTable::SortRows(TACRTable &T, size_t RecordSize, std::vector<uint8_t> &Records, std::vector<int32_t> &Order,
                           TSortKeys &Keys) {
  for (size_t K = 0; K < FSortColumns.size(); ++K) {
    TSortKeys::TColumn C;
    SortSourceOf(*this, T, FSortColumns[K], C.Source);
    C.Descending = OrderDirections[K] == TACROrderDirection::Descending;
    TACRBTreeKeyRef::TColumn Part;
    Part.KeyOffset = Keys.KeyLength;
    Part.PartLength = C.Source.Stored ? C.Source.Size + 1 : 9;
    Part.BaseType = C.Source.Stored ? C.Source.Type : bftInt64;
    Part.Descending = C.Descending ? 1 : 0;
    Part.CaseInsensitive = OrderCaseModes[K] == TACRCaseMode::NoCase ? 1 : 0;
    C.Ref.Columns = {Part};
    C.Ref.ComparedColumnCount = 1;
    C.Ref.KeyLength = Part.PartLength;
    if (C.Source.Stored && (C.Source.Type == bftFixedChar || C.Source.Type == bftVarChar))
      C.Weighed = static_cast<int32_t>(Keys.WeighedColumns++);
    Keys.KeyLength += Part.PartLength;
    Keys.Columns.push_back(std::move(C));
  }
  const size_t KeyLength = static_cast<size_t>(Keys.KeyLength);
  TACRVariant V;
  int32_t Rows = 0;
  T.First();
  // Room for the rows the table counts (after First, which applies its search), so that the
  // buffers are not moved as they grow.
  if (const int64_t Expected = std::min<int64_t>(T.RecordCount(), 1 << 24); Expected > 0) {
    const size_t N = static_cast<size_t>(Expected);
    Records.reserve(N * RecordSize);
    Keys.Keys.reserve(N * KeyLength);
    Keys.Weighed.reserve(N * Keys.WeighedColumns);
  }
  for (; !T.Eof(); T.Next(), ++Rows) {
    const uint8_t *R = T.CurrentRecordData();
    if (!R) RaiseACR(10026, "Cannot retreive record");
    Records.insert(Records.end(), R, R + RecordSize);
    Keys.Keys.resize(Keys.Keys.size() + KeyLength);
    uint8_t *Key = Keys.Keys.data() + Keys.Keys.size() - KeyLength;
    Keys.Weighed.resize(Keys.Weighed.size() + Keys.WeighedColumns);
    for (size_t K = 0; K < Keys.Columns.size(); ++K) {
      const TSortKeys::TColumn &C = Keys.Columns[K];
      uint8_t *Part = Key + C.Ref.Columns[0].KeyOffset;
      const size_t Slot = static_cast<size_t>(C.Ref.Columns[0].PartLength - 1);
      if (C.Source.Stored) {
        // As the index makes its key from the record.
        const bool Null = IsFieldNull(R, C.Source.Physical);
        Part[0] = Null ? 1 : 0;
        if (Null) std::memset(Part + 1, 0, Slot);
        else std::memcpy(Part + 1, R + C.Source.Offset, Slot);
        if (C.Weighed >= 0 && !Null) {
          const size_t At = Keys.PoolUsed;
          if (Keys.Pool.size() < At + 2 * Slot + 1) Keys.Pool.resize(std::max(2 * Keys.Pool.size(), At + 2 * Slot + 1));
          const size_t L = ACRAnsiWeighedKey(reinterpret_cast<const char *>(Part + 1), Slot,
                                             C.Ref.Columns[0].CaseInsensitive != 0, Keys.Pool.data() + At);
          if (L != ACRNotWeighed) {
            TSortKeys::TWeighed &W = Keys.Weighed[Keys.Weighed.size() - Keys.WeighedColumns + static_cast<size_t>(C.Weighed)];
            W.Offset = At;
            W.Length = static_cast<uint32_t>(L);
            Keys.PoolUsed += L;
            for (size_t I = 0; I < 8; ++I)
              W.Prefix = W.Prefix << 8 | (I < L ? static_cast<uint8_t>(Keys.Pool[At + I]) : 0u);
          }
        }
        continue;
      }
      // An integer value: stored integers as they are, anything else (expressions) through its value.
      TACRDataSet *DS = nullptr;
      int32_t F = -1;
      int64_t X = 0;
      bool Null = false;
      if (!(ResolveSource(FSortColumns[K], DS, F) == rsField && ReadStoredInteger(*DS, F, X, Null))) {
        GetFieldValue(V, FSortColumns[K], true, true);
        Null = V.IsNull();
        X = Null ? 0 : V.GetAsLargeInt();
      }
      Part[0] = Null ? 1 : 0;
      ACRStore<int64_t>(Part + 1, Null ? 0 : X);
    }
  }
  // Integer columns only: the keys as integer pairs (the order CompareKeys gives them).
  Keys.IntegersOnly = std::all_of(Keys.Columns.begin(), Keys.Columns.end(), [](const TSortKeys::TColumn &C) {
    return IsIntegerBaseType(C.Ref.Columns[0].BaseType);
  });
  if (Keys.IntegersOnly) {
    Keys.Integers.resize(static_cast<size_t>(Rows) * Keys.Columns.size());
    TIntegerKey *Out = Keys.Integers.data();
    for (int32_t I = 0; I < Rows; ++I) {
      const uint8_t *Key = Keys.Keys.data() + static_cast<size_t>(I) * KeyLength;
      for (const TSortKeys::TColumn &C : Keys.Columns) {
        const TACRBTreeKeyRef::TColumn &P = C.Ref.Columns[0];
        const uint8_t *Part = Key + P.KeyOffset;
        TIntegerKey K;
        K.Rank = Part[0] != 0 ? 0 : 1;
        if (K.Rank) K.Value = static_cast<uint64_t>(LoadInteger(Part + 1, P.BaseType)) ^ (uint64_t{1} << 63);
        if (C.Descending) K.Rank = 1 - K.Rank, K.Value = ~K.Value;
        *Out++ = K;
      }
    }
  }
  // Equal keys stay in the table's order: the row number decides last.
  Order.resize(static_cast<size_t>(Rows));
  if (Keys.IntegersOnly && Keys.Columns.size() == 1) {
    // One integer column: its keys sorted with their rows as one array.
    std::vector<TIntegerRow> &One = Keys.Buffers.IntegerRows;
    One.resize(static_cast<size_t>(Rows));
    for (int32_t I = 0; I < Rows; ++I) One[static_cast<size_t>(I)] = {Keys.Integers[static_cast<size_t>(I)], I};
    int64_t Comparisons = 0;
    std::sort(One.begin(), One.end(), [&](const TIntegerRow &A, const TIntegerRow &B) {
      ++Comparisons;
      return A.Key != B.Key ? A.Key < B.Key : A.Row < B.Row;
    });
    Keys.Comparisons += Comparisons;
    for (int32_t I = 0; I < Rows; ++I) Order[static_cast<size_t>(I)] = One[static_cast<size_t>(I)].Row;
  } else {
    for (int32_t I = 0; I < Rows; ++I) Order[static_cast<size_t>(I)] = I;
    std::sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) {
      const int R = Keys.Compare(A, B);
      return R != 0 ? R < 0 : A < B;
    });
  }
  FSortedRows.fetch_add(Rows, std::memory_order_relaxed);
  FSortComparisons.fetch_add(Keys.Comparisons, std::memory_order_relaxed);
}

void TACRAOTable::Produce(const std::function<void()> &Emit) {
  TACRTable &T = FReading ? *FReading : *FResult;
  if (!FDistinctFields.empty()) return ProduceDistinctByIndex(T, Emit);
  if (FSortColumns.empty()) {
    for (T.First(); !T.Eof(); T.Next()) Emit();
    return;
  }
  // The rows in memory with their order keys, sorted, then shown one by one.
  const size_t RecordSize = static_cast<size_t>(T.DataSetRecordSize());
  TSortKeys Keys;
  std::vector<uint8_t> &Records = Keys.Buffers.Records;
  std::vector<int32_t> &Order = Keys.Buffers.Order;
  SortRows(T, RecordSize, Records, Order, Keys);
  // With DISTINCT the sort columns are its keys: a row whose keys equal those of the one before
  // (as the order index would find them equal) is not produced.
  const bool Fold = Distinct && (!Condition || Condition->IsEmpty());
  int32_t Previous = -1;
  for (int32_t R : Order) {
    if (Fold && Previous >= 0 && Keys.Compare(R, Previous) == 0) continue;
    Previous = R;
    T.ShowRecordData(Records.data() + static_cast<size_t>(R) * RecordSize);
    Emit();
  }
}

int32_t TACRAOTable::OrderColumn(const std::string &Name) const {
  for (int32_t I = 0; I < ColumnCount(); ++I)
    if (!Columns[I].Hidden && SameText(Columns[I].Name, Name)) return I;
  for (int32_t I = 0; I < ColumnCount(); ++I)
    if (SameText(Columns[I].Name, Name) && (Columns[I].SourceDataSet || Columns[I].SourceOperator)) return I;
  return -1;
}

namespace {
// Key types whose values compare equal exactly when their stored bytes are equal.
bool EqualAsBytes(TACRBaseFieldType T) {
  return (T >= bftInt8 && T <= bftUInt32) || T == bftDate || T == bftTime;
}
} // namespace

bool TACRAOTable::FindDistinctIndex(TACRTable &Source, TDistinctIndex &Found) {
  TACRLocalCursor *C = Source.EngineCursor();
  // The cursor's records are shown on the dataset as they are: no calculated area.
  if (!Distinct || OrderFields.empty() || !C || Source.DataSetRecordSize() != C->RecordBufferSize ||
      C->RecordBufferSize < C->RecordFlagOffset() + 1)
    return false;
  // Each key is a stored field of the table; texts fold with case, as DISTINCT compares them.
  std::vector<int32_t> Fields;
  std::vector<std::string> Names;
  std::vector<bool> Text;
  for (size_t K = 0; K < OrderFields.size(); ++K) {
    const int32_t Col = OrderColumn(OrderFields[K]);
    if (Col < 0) return false;
    const TACRFieldLink &L = Columns[static_cast<size_t>(Col)];
    if (L.ExpressionColumn || L.SourceDataSet != &Source || L.SourceNumber < 0 ||
        static_cast<size_t>(L.SourceNumber) >= C->VisiblePhysical.size() ||
        std::find(Fields.begin(), Fields.end(), L.SourceNumber) != Fields.end())
      return false;
    const TACRFieldDef &D = *C->FieldDefs.GetFieldDef(C->VisiblePhysical[static_cast<size_t>(L.SourceNumber)]);
    if (!FoldableKeyType(D.BaseType)) return false;
    Text.push_back(IsTextBaseType(D.BaseType));
    if (Text.back() && OrderCaseModes[K] != TACRCaseMode::Case) return false;
    Fields.push_back(L.SourceNumber);
    Names.push_back(D.Name);
  }
  // The first index led by exactly the keys: best one that reads in the order asked for (forward,
  // then backward), else any (its rows are put in order by the result's index).
  const size_t N = Fields.size();
  int Best = 0;
  const TACRIndexDefs &Defs = C->GetIndexDefs();
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const TACRIndexDef &X = *Defs.GetIndexDef(I);
    if (static_cast<size_t>(X.GetColumnCount()) < N) continue;
    bool Match = true, Ordered = true, Forward = true, Backward = true;
    std::vector<bool> Used(N);
    for (size_t K = 0; K < N && Match; ++K) {
      const TACRIndexColumn &IC = *X.GetColumn(static_cast<int32_t>(K));
      size_t J = 0;
      while (J < N && !SameText(IC.Name, Names[J])) ++J;
      if (J == N || Used[J] || (Text[J] && IC.CaseInsensitive)) {
        Match = false;
        break;
      }
      Used[J] = true;
      Ordered = Ordered && J == K;
      ((IC.Descending != 0) == (OrderDirections[J] == TACROrderDirection::Descending) ? Backward : Forward) = false;
    }
    if (!Match) continue;
    const int Score = Ordered && Forward ? 3 : Ordered && Backward ? 2 : 1;
    if (Score <= Best) continue;
    Best = Score;
    Found.Name = X.Name;
    Found.Backward = Score == 2;
    Found.InOrder = Score > 1;
  }
  Found.Fields = Fields;
  return Best > 0;
}

void TACRAOTable::ProduceDistinctByIndex(TACRTable &T, const std::function<void()> &Emit) {
  TACRLocalCursor &C = *T.EngineCursor();
  // A key's field in the record and, where the steps read keys, its part of the index key.
  struct TKey {
    int32_t Physical, Offset, Size;
    TACRBaseFieldType Type;
    bool Bytes;
    int32_t KeyOffset = -1;
  };
  std::vector<TKey> Keys;
  for (int32_t F : FDistinctFields) {
    const int32_t P = C.VisiblePhysical[static_cast<size_t>(F)];
    const TACRFieldDef &D = *C.FieldDefs.GetFieldDef(P);
    Keys.push_back({P, D.MemoryOffset, D.MemorySize, D.BaseType, EqualAsBytes(D.BaseType)});
  }
  // Equal as DISTINCT compares (TACRVariant::Compare): NULL equals NULL.
  auto SameValue = [](const TKey &K, bool NA, bool NB, const uint8_t *PA, const uint8_t *PB) {
    if (NA || NB) return NA == NB;
    if (!K.Bytes)
      return CompareValues(PA, PB, K.Type, K.Type, false, false, -1, false, LOCALE_USER_DEFAULT, K.Size, K.Size) ==
             crEqual;
    switch (K.Size) {
    case 4: return ACRLoad<uint32_t>(PA) == ACRLoad<uint32_t>(PB);
    case 8: return ACRLoad<uint64_t>(PA) == ACRLoad<uint64_t>(PB);
    default: return std::memcmp(PA, PB, static_cast<size_t>(K.Size)) == 0;
    }
  };
  const size_t DataSize = static_cast<size_t>(C.RecordDataSize), Size = static_cast<size_t>(C.RecordBufferSize);
  std::vector<uint8_t> Shown(Size), Previous; // the row shown, the key (or record) of the last row given
  // As the dataset shows a record it reads (the record id follows the data).
  auto Show = [&] {
    C.CurrentRecordID.Store(Shown.data() + DataSize);
    Shown[DataSize + 6] = bfCurrent;
    T.ShowRecordData(Shown.data());
    Emit();
  };
  const uint8_t Step = FDistinctBackward ? grmPrior : grmNext;
  if (FDistinctBackward) C.SetToEnd();
  else C.SetToBegin();

  // An unrestricted cursor steps over each run of equal keys in the index's leaves, comparing
  // the entries' keys, and reads no record of the run. Where every shown column is a key, no
  // record is read at all: the row is made from the key (the table's other fields NULL).
  const TACRBTreeKeyRef *Ref = C.IsRestricted() ? nullptr : C.IndexKeyRef();
  bool OnKeys = Ref != nullptr;
  for (TKey &K : Keys) {
    if (!OnKeys) break;
    for (const TACRBTreeKeyRef::TColumn &IC : Ref->Columns)
      if (IC.FieldNo == K.Physical && IC.PartLength - 1 == K.Size) K.KeyOffset = IC.KeyOffset;
    OnKeys = K.KeyOffset >= 0;
  }
  if (OnKeys) {
    const TACRBTreeKeyRef Layout = *Ref;
    // Every column shown or projected must be a key; every column at all where a parent reads
    // the rows kept in memory on the live table (it may read hidden ones there).
    auto IsKey = [&](const TACRFieldLink &L) {
      return !L.ExpressionColumn && L.SourceDataSet == &T &&
             std::count(FDistinctFields.begin(), FDistinctFields.end(), L.SourceNumber) > 0;
    };
    bool IndexOnly = true;
    for (const TACRFieldLink &L : Columns) IndexOnly = IndexOnly && ((L.Hidden && !ReadInOrderOnly) || IsKey(L));
    for (int32_t Col : Projection) IndexOnly = IndexOnly && IsKey(Columns[static_cast<size_t>(Col)]);
    std::vector<uint8_t> Blank(Size);
    if (IndexOnly) C.InitRecordBuffer(Blank.data(), false);
    Previous.assign(static_cast<size_t>(Layout.KeyLength), 0);
    bool Any = false;
    // The run of keys equal to the last row's, within the keys handed over.
    const TACRBTreeIndex::TKeySkip Skip = [&](const uint8_t *Key, int32_t Count, int32_t Stride) {
      if (!Any) return 0;
      int32_t N = 0;
      for (; N < Count; ++N) {
        const uint8_t *Entry = Key + static_cast<ptrdiff_t>(N) * Stride;
        for (const TKey &K : Keys) {
          const uint8_t *PA = Entry + K.KeyOffset, *PB = Previous.data() + K.KeyOffset;
          if (!SameValue(K, PA[0] != 0, PB[0] != 0, PA + 1, PB + 1)) return N;
        }
      }
      return N;
    };
    const uint8_t *Key = nullptr;
    while (C.NavigatePastKeys(Step, Skip, !IndexOnly, Key) == grrOK) {
      std::memcpy(Previous.data(), Key, Previous.size());
      Any = true;
      if (IndexOnly) {
        std::memcpy(Shown.data(), Blank.data(), Size);
        Layout.KeyToRecord(Key, Shown.data());
      } else {
        std::memcpy(Shown.data(), C.Record(), Size);
      }
      Show();
    }
    return;
  }
  auto SameKey = [&](const uint8_t *A, const uint8_t *B) {
    for (const TKey &K : Keys)
      if (!SameValue(K, IsFieldNull(A, K.Physical), IsFieldNull(B, K.Physical), A + K.Offset, B + K.Offset))
        return false;
    return true;
  };
  while (C.Navigate(Step) == grrOK) {
    const uint8_t *R = C.Record();
    if (!Previous.empty() && SameKey(R, Previous.data())) continue;
    Previous.assign(R, R + DataSize);
    std::memcpy(Shown.data(), R, Size);
    Show();
  }
}

std::vector<int32_t> TACRAOTable::SortableOrderColumns(TACRTable &Source) {
  std::vector<int32_t> R;
  if (KeySearched || (TopLevel && !IntoTable.empty()) || OrderFields.empty()) return R;
  for (size_t K = 0; K < OrderFields.size(); ++K) {
    const int32_t Found = OrderColumn(OrderFields[K]);
    if (Found < 0) return {};
    // DISTINCT compares the shown columns: an order column that is not shown would part equal rows.
    if (Distinct && Columns[Found].Hidden) return {};
    TSortSource S;
    if (!SortSourceOf(*this, Source, Found, S)) return {};
    R.push_back(Found);
  }
  return R;
}

void TACRAOTable::Materialize() {
  if (FMaterialized) return;
  TACRTable &Source = *FResult;
  const bool KeepLive = RequestLive || (CopiedByCaller && IntoTable.empty());
  bool Copy = (TopLevel && !KeepLive) || ColumnCount() > Source.EngineFieldDefs().GetCount() || Distinct ||
              TopCount >= 0;
  const bool CopiedForOrderOnly = !Copy;
  TDistinctIndex ByIndex;
  const bool DistinctByIndex = FindDistinctIndex(Source, ByIndex);
  if (!OrderFields.empty()) {
    std::vector<std::string> Desc, CaseIns;
    for (size_t K = 0; K < OrderFields.size(); ++K) {
      if (OrderDirections[K] == TACROrderDirection::Descending) Desc.push_back(OrderFields[K]);
      if (OrderCaseModes[K] == TACRCaseMode::NoCase) CaseIns.push_back(OrderFields[K]);
    }
    // DISTINCT with an order without case folds through the result's index: rows equal but for
    // case are not next to each other on a source index, so a compare with the row before would
    // give some of them twice.
    std::string Index;
    if (DistinctByIndex) Index = ByIndex.Name;
    else if (!(Distinct && !CaseIns.empty()))
      Index = Source.GetIndexNameForFields(JoinNames(OrderFields), JoinNames(Desc), JoinNames(CaseIns));
    Source.SetIndexName(Index);
    if (Index.empty()) Copy = true;
  }
  // The condition restricts the table's cursor, which chooses an index for it; the live path
  // keeps it there, the copy reads the rows it lets through.
  if (Condition && !Condition->IsEmpty()) {
    Condition->BindToCursor(Source.Cursor());
    Source.SetSearchCondition(Condition.get());
  }
  Source.First();
  // Fills the in-memory view of the live table's records (Fill) and shows it instead of a copy;
  // Done clears the state Fill worked with, whether it finished or raised.
  const auto ShowInMemory = [&](const auto &Fill, const auto &Done) {
    try {
      FView.RecordSize = static_cast<size_t>(Source.DataSetRecordSize());
      Fill();
    } catch (...) {
      Done();
      FView = TRowView();
      throw;
    }
    Done();
    FView.Active = true;
    Copy = false;
    First();
  };
  // A parent that only steps through the rows in order reads the live table's records sorted in
  // memory: no copy, no index.
  FView = TRowView();
  if (Copy && CopiedForOrderOnly && ReadInOrderOnly && !RequestLive) {
    FSortColumns = SortableOrderColumns(Source);
    if (!FSortColumns.empty()) {
      TSortKeys Keys;
      ShowInMemory([&] { SortRows(Source, FView.RecordSize, FView.Records, FView.Order, Keys); },
                   [&] { FSortColumns.clear(); });
    }
  }
  // The same for DISTINCT through an index in the order asked for, where the rows are only read
  // in order (GROUP BY's operand, the root whose rows the caller copies at once): the distinct
  // rows are kept in memory and shown on the live table instead of being copied into a result.
  if (Copy && DistinctByIndex && ByIndex.InOrder && !RequestLive && TopCount < 0 && IntoTable.empty() &&
      !KeySearched && ColumnCount() == Source.EngineFieldDefs().GetCount() &&
      (ReadInOrderOnly || (TopLevel && CopiedByCaller))) {
    ShowInMemory(
        [&] {
          FDistinctFields = ByIndex.Fields;
          FDistinctBackward = ByIndex.Backward;
          ProduceDistinctByIndex(Source, [&] {
            const uint8_t *R = Source.CurrentRecordData();
            FView.Order.push_back(static_cast<int32_t>(FView.Order.size()));
            FView.Records.insert(FView.Records.end(), R, R + FView.RecordSize);
          });
        },
        [&] { FDistinctFields.clear(); });
  }
  FCopied = Copy;
  if (!Copy) {
    for (int32_t Col : Projection) {
      const TACRFieldLink &C = Columns[Col];
      if (C.Hidden)
        RaiseACRFmt(11498, {TableName, C.Name, C.DisplayName, Col},
                    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d");
      if (C.DisplayName.empty())
        RaiseACRFmt(11500, {TableName, C.Name, Col},
                    "Error - empty field display name, table name = %s, field name = %s, field no = %d");
    }
    FMaterialized = true;
    return;
  }
  RequestLive = false;
  // Evaluation in the copy loop is done by the search condition already.
  std::unique_ptr<TACRSQLExpression> Kept = std::move(Condition);
  std::unique_ptr<TACRTable> Live = std::move(FResult);
  std::vector<std::string> Names, Display;
  try {
    // The order columns are sorted in memory (the table read in its stored order): the rows come
    // in order (DISTINCT folds each into the one before when their keys are equal) and need no
    // index. Where an index of the live table gives the order, it is still read, unless the order
    // is ascending integers (quicker in memory than through an index, as before), so that rows of
    // equal keys come as that index keeps them.
    // DISTINCT through an index led by its keys reads one row per key in the index's order, which
    // is the order asked for or is put in order by the result's index.
    FSortColumns = DistinctByIndex ? std::vector<int32_t>() : SortableOrderColumns(*Live);
    if (!FSortColumns.empty() && !Live->IndexName().empty()) {
      bool AscendingIntegers = true;
      for (size_t K = 0; K < FSortColumns.size(); ++K) {
        const TACRAdvFieldType T = ACRPlainType(Columns[static_cast<size_t>(FSortColumns[K])].FieldType);
        AscendingIntegers = AscendingIntegers && OrderDirections[K] == TACROrderDirection::Ascending &&
                            T >= aftShortInt && T <= aftCardinal;
      }
      if (AscendingIntegers) Live->SetIndexName("");
      else FSortColumns.clear();
    }
    const bool SortedSource = !Live->IndexName().empty();
    const auto SavedOrder = OrderFields;
    if (SortedSource && !Distinct) OrderFields.clear();
    const bool InOrder = DistinctByIndex ? ByIndex.InOrder : SortedSource || !FSortColumns.empty();
    FSortedDistinct = InOrder && Distinct;
    FSkipInto = TopCount >= 0 && !OrderFields.empty();
    // A parent that searches the result on its order index gets the index even for rows in order.
    FSortedInMemory = !FSortColumns.empty();
    FResult = CreateResultTable(Names, Display, !OrderFields.empty() && (!InOrder || (Distinct && KeySearched)));
    FSortedInMemory = false;
    if (DistinctByIndex) {
      FDistinctFields = ByIndex.Fields;
      FDistinctBackward = ByIndex.Backward;
      FDistinctDone = true;
    } else if (Distinct && !FSortColumns.empty()) {
      FDistinctDone = true; // Produce folds rows of equal keys
    }
    // Columns read the live table while copying.
    FReading = Live.get();
    FillResultTable(*FResult);
    FReading = nullptr;
    FSortColumns.clear();
    FDistinctFields.clear();
    FDistinctDone = false;
    if (TopCount >= 0 && !OrderFields.empty()) ApplyTopAfterOrder(Names, Display);
    (void)SavedOrder;
  } catch (...) {
    FReading = nullptr;
    FSortedInMemory = false;
    FSortColumns.clear();
    FDistinctFields.clear();
    FDistinctDone = false;
    FResult = std::move(Live);
    Condition = std::move(Kept);
    throw;
  }
  FinishMaterialize(Names, Display);
  FResult->First();
  Live->Close();
  Live.reset();
  Kept.reset();
}
