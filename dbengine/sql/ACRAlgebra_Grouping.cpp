// Grouping and TOP.
#include <algorithm>
#include <map>
#include <set>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRAlgebra_Shared.h"

using namespace acralgebra;

// ---- TACRAOGroupBy ------------------------------------------------------------------------------

TACRAOGroupBy::TACRAOGroupBy(std::unique_ptr<TACRAO> Operand, const TACRFields *List)
    : TACRAO(std::move(Operand), nullptr, "", "") {
  OneGroup = !List || List->Count() == 0;
  KeepHiddenOnStar = true;
  for (int32_t I = 0; I < Left->ColumnCount(); ++I) {
    Columns.push_back(PassThrough(*Left, I));
    Columns.back().Hidden = true;
  }
  if (OneGroup) return;
  std::vector<std::string> Names;
  for (int32_t I = 0; I < List->Count(); ++I) {
    const TACRSelectListItem &It = List->Items[I];
    std::vector<int32_t> F;
    std::vector<bool> WasHidden;
    for (const TACRFieldLink &C : Columns) WasHidden.push_back(C.Hidden);
    int32_t N = FindField(It.FieldName, It.TableName, &F, true);
    // A table named twice (once under an alias) is named by its table name only where it has
    // no alias: keep that one, as the select list does.
    if (N > 1 && !It.TableName.empty()) {
      std::vector<int32_t> Plain;
      for (int32_t Col : F)
        if (Columns[Col].TableAlias.empty() || SameText(Columns[Col].TableAlias, It.TableName)) Plain.push_back(Col);
      if (Plain.size() == 1) {
        for (int32_t Col : F)
          if (Col != Plain.front()) Columns[Col].Hidden = WasHidden[size_t(Col)];
        F = Plain;
        N = 1;
      }
    }
    if (N != 1)
      RaiseACRFmt(10343, {It.TableName, It.FieldName, I, N},
                  "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d");
    GroupColumns.push_back(F.front());
    PreviousKey.push_back(std::make_unique<TACRVariant>());
    Names.push_back(Left->Columns[Columns[F.front()].SourceNumber].Name);
  }
  Left->SetOrderBy(JoinNames(Names), "", true, "", "");
  Left->ReadInOrderOnly = true;
}

void TACRAOGroupBy::SetProjection(const std::vector<TACRSelectListItem> &Items, bool WithDistinct) {
  for (const TACRSelectListItem &It : Items) {
    if (It.IsExpression || It.AllFields || It.FieldName == "*") continue;
    std::vector<int32_t> F;
    FindField(It.FieldName, It.TableName, &F, false);
    if (F.empty()) RaiseACRFmt(10341, {It.FieldName, It.TableName}, "Cannot find field %s in table %s");
    const int32_t Col = F.front();
    // A copy made for a twice-shown column stands for the same operand column.
    bool Grouped = false;
    for (int32_t G : GroupColumns)
      if (G == Col || (Columns[G].SourceOperator == Columns[Col].SourceOperator &&
                       Columns[G].SourceNumber == Columns[Col].SourceNumber))
        Grouped = true;
    if (!Grouped)
      RaiseACRFmt(10342, {It.TableName, It.FieldName, Col, Columns[Col].Name},
                  "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, "
                  "Found field name = '%s'");
  }
  // DISTINCT folds equal rows of the grouped result: a select list without every group column
  // (constants, aggregates) can show the same row for several groups.
  TACRAO::SetProjection(Items, WithDistinct);
}

void TACRAOGroupBy::ResetAll() {
  for (TACRFieldLink &C : Columns)
    if (C.HasAggregate && C.Expression) C.Expression->ResetAggregates();
  if (Condition && Condition->HasAggregate()) Condition->ResetAggregates();
}

void TACRAOGroupBy::AccumulateAll() {
  for (TACRFieldLink &C : Columns)
    if (C.HasAggregate && C.Expression) C.Expression->AccumulateAggregates();
  if (Condition && Condition->HasAggregate()) Condition->AccumulateAggregates();
}

bool TACRAOGroupBy::KeyChanged() {
  bool Changed = false;
  TACRVariant &V = KeyValue;
  if (IntegerKeys.size() != GroupColumns.size()) IntegerKeys.assign(GroupColumns.size(), TIntegerKey());
  for (size_t K = 0; K < GroupColumns.size(); ++K) {
    // A stored integer key is compared as an integer with the last one read that way (NULL equals
    // NULL); the kept value is read again only when the key changes.
    TIntegerKey &IK = IntegerKeys[K];
    TIntegerKey Now;
    Now.Valid = ReadIntegerColumn(GroupColumns[K], Now.X, Now.Null, Now.Type);
    if (Now.Valid && IK.Valid && Now.Type == IK.Type) {
      if (Now.Null == IK.Null && Now.X == IK.X) continue;
      Changed = true;
      IK = Now;
      GetFieldValue(V, GroupColumns[K], true, true);
      PreviousKey[K]->Assign(V);
      continue;
    }
    IK = Now;
    GetFieldValue(V, GroupColumns[K], true, true);
    TACRVariant &P = *PreviousKey[K];
    const TACRCompareResult R = V.Compare(P, false, false, false);
    // Two NULLs are one key. An equal key is kept as it is (equality is transitive, so the
    // group ends where it did): only a new key is copied.
    if (R == crEqual || R == crBothNull) continue;
    Changed = true;
    P.Assign(V);
  }
  return Changed;
}

void TACRAOGroupBy::ChooseOperandReading() {
  const auto *J = dynamic_cast<const TACRAOJoin *>(Left.get());
  if (!OneGroup || !HasAggregateColumns || !J || (Condition && !Condition->IsEmpty()) || J->Distinct ||
      J->TopCount >= 0 || !J->OrderFields.empty() || J->KeySearched || J->ReadInOrderOnly)
    return;
  // Every shown column is an aggregate or a constant: none reads a row of its own.
  for (int32_t Col : Projection) {
    const TACRFieldLink &C = Columns[static_cast<size_t>(Col)];
    if (!C.ExpressionColumn || !C.Expression) return;
    const bool Aggregate = dynamic_cast<const TACRExprNodeAggregated *>(C.Expression->Root.get()) != nullptr;
    if (!Aggregate && (C.HasAggregate || C.Expression->ReadsFields())) return;
  }
  Left->Streamed = true;
}

void TACRAOGroupBy::Produce(const std::function<void()> &Emit) {
  TACRAO &Op = *Left;
  if (Op.Streamed) {
    // The aggregates take the rows as the join makes them; the row shown holds only them.
    ResetAll();
    Op.StreamRows([&] { AccumulateAll(); });
    AggregateOnlyRow = true;
    try {
      Emit();
    } catch (...) {
      AggregateOnlyRow = false;
      throw;
    }
    AggregateOnlyRow = false;
    return;
  }
  Op.First();
  if (Op.Eof()) {
    // Without rows only an aggregate over the whole input gives a row; GROUP BY gives no group.
    if (HasAggregateColumns && OneGroup) {
      AggregateOnlyRow = true;
      ResetAll();
      Emit();
      AggregateOnlyRow = false;
    }
    return;
  }
  if (OneGroup) {
    ResetAll();
    // COUNT(*) alone over a table's rows is the row count of the table's cursor (a range of an
    // index counts its entries) instead of a walk over the rows.
    std::vector<TACRExprNodeAggregated *> Counts;
    if (!Condition && dynamic_cast<TACRAOTable *>(&Op)) {
      bool Only = true;
      for (const TACRFieldLink &C : Columns) {
        if (!C.HasAggregate && C.Hidden) continue;
        auto *A =
            C.HasAggregate && C.Expression ? dynamic_cast<TACRExprNodeAggregated *>(C.Expression->Root.get()) : nullptr;
        if (!A || A->OperatorCode != opAggCountAll) Only = false;
        else Counts.push_back(A);
      }
      const int64_t N = Only && !Counts.empty() ? Op.RecordCount() : -1;
      if (N >= 0 && N <= INT32_MAX) {
        for (TACRExprNodeAggregated *A : Counts) A->RowCount = static_cast<int32_t>(N);
        Op.Last();
        Emit();
        return;
      }
    }
    for (; !Op.Eof(); Op.Next()) AccumulateAll();
    Op.Last();
    Emit();
    return;
  }
  for (auto &P : PreviousKey) P->SetNull();
  IntegerKeys.clear();
  KeyChanged();
  while (!Op.Eof()) {
    ResetAll();
    AccumulateAll();
    Op.Next();
    bool More = false;
    while (!Op.Eof()) {
      if (KeyChanged()) {
        More = true;
        break;
      }
      AccumulateAll();
      Op.Next();
    }
    // Plain columns read the group's last row.
    if (More) {
      Op.Prior();
      Emit();
      Op.Next();
    } else {
      Op.Last();
      Emit();
      break;
    }
  }
}

// ---- TACRAOSQLTopRowCount -----------------------------------------------------------------------

TACRAOSQLTopRowCount::TACRAOSQLTopRowCount(std::unique_ptr<TACRAO> Operand)
    : TACRAO(std::move(Operand), nullptr, "", "") {
  for (int32_t I = 0; I < Left->ColumnCount(); ++I) {
    Columns.push_back(PassThrough(*Left, I));
    Columns.back().Hidden = true;
    Columns.back().ExpressionColumn = false;
  }
}

void TACRAOSQLTopRowCount::Produce(const std::function<void()> &Emit) {
  for (Left->First(); !Left->Eof(); Left->Next()) Emit();
}

void TACRAOSQLTopRowCount::OrderOperand() {
  if (OrderFields.empty() || Distinct) return;
  std::vector<std::string> Names, Desc, CaseIns;
  for (size_t K = 0; K < OrderFields.size(); ++K) {
    const auto C = std::find_if(Columns.begin(), Columns.end(), [&](const TACRFieldLink &L) {
      return L.SourceOperator == Left.get() && SameText(L.Name, OrderFields[K]);
    });
    if (C == Columns.end()) return;
    Names.push_back(Left->Columns[static_cast<size_t>(C->SourceNumber)].Name);
    if (OrderDirections[K] == TACROrderDirection::Descending) Desc.push_back(Names.back());
    if (OrderCaseModes[K] == TACRCaseMode::NoCase) CaseIns.push_back(Names.back());
  }
  Left->SetOrderBy(JoinNames(Names), JoinNames(Desc), true, "", JoinNames(CaseIns));
  Left->ReadInOrderOnly = true;
  FInOrder = true;
}
