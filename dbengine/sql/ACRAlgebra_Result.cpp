// Result tables: making an operator's result table (its columns, names and order index) and
// filling it with the operator's rows (DISTINCT, TOP, direct appends of the stored columns).
#include <algorithm>
#include <cstring>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRAlgebra_Shared.h"

using namespace acralgebra;

namespace {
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

// ---- Result tables ------------------------------------------------------------------------------

std::unique_ptr<TACRTable> TACRAO::CreateResultTable(std::vector<std::string> &Names, std::vector<std::string> &Display,
                                                     bool WithOrderIndex) {
  FStored.clear();
  FCopier.Reset();
  auto T = std::make_unique<TACRTable>();
  ACRNameTemporaryTable(*T);
  T->FieldDefs().Clear();
  T->IndexDefs().Clear();
  T->AdvFieldDefs().Clear();
  TUniqueNames Made;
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
    const std::string N = Made.Give(C.Name.empty() ? AppendRandomNumber("Expr") : C.Name);
    C.Name = N;
    TACRAdvFieldDef *D = T->AdvFieldDefs().AddFieldDef();
    D->Name = N;
    D->FieldType = Projection.empty() ? ACRPlainType(C.FieldType) : C.FieldType;
    if (C.ExpressionColumn) D->FieldType = ACRPlainType(D->FieldType);
    D->Size = C.Size;
    if (D->FieldType == aftNone) D->FieldType = aftVarchar;
  }
  // The root of a query whose rows the caller copies at once stores the query result's fields
  // only: the caller can take the table as it is.
  FStoresQueryResult = TopLevel && CopiedByCaller && (OrderColumns.empty() || (FSortedInMemory && !WithOrderIndex)) &&
                       !Distinct && TopCount < 0 && !Projection.empty() &&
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
      if (Distinct && !FDistinctDone && (FSortedDistinct ? SameAsPrevious() : KeyExists(T, KeyColumns, KeyPositions)))
        return;
      ++Produced;
      if (TopNow && TopFirstRow > 0 && Produced < TopFirstRow) return;
      InsertCurrentRow(T);
      ++Kept;
      RowKept();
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
