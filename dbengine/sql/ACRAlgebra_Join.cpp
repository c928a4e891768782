// Joins and set operators.
#include <algorithm>
#include <map>
#include <set>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRExpressions.h"
#include "dbengine/sql/ACRAlgebra_Shared.h"

using namespace acralgebra;

// ---- TACRAOJoin ---------------------------------------------------------------------------------

std::atomic<int64_t> TACRAOJoin::FKeptBytes{0};

namespace {
std::atomic<int64_t> JoinMemoryBudget{ACRDefaultJoinMemoryBudget};
thread_local int64_t HeldJoinBytes = 0;
} // namespace

int64_t ACRJoinMemoryBudget() { return JoinMemoryBudget.load(std::memory_order_relaxed); }
int64_t ACRSetJoinMemoryBudget(int64_t Bytes) { return JoinMemoryBudget.exchange(Bytes, std::memory_order_relaxed); }
int64_t ACRJoinHeldBytes() { return HeldJoinBytes; }

TACRAOJoin::TACRAOJoin(std::unique_ptr<TACRAO> L, const TACRFields *Keys1, const TACRFields *Keys2, bool Natural,
                       int32_t K, std::unique_ptr<TACRAO> R)
    : TACRAO(std::move(L), std::move(R), "", ""), Kind(K) {
  const bool Cross = Kind == 0;
  if (!Cross && !Natural) {
    const int32_t N1 = Keys1 ? Keys1->Count() : 0, N2 = Keys2 ? Keys2->Count() : 0;
    if (N1 != N2) RaiseACRFmt(10330, {N1, N2}, "Error - different lists length. L1 = %d, L2 = %d");
  }
  for (int32_t I = 0; I < Left->ColumnCount(); ++I) Columns.push_back(PassThrough(*Left, I));
  const int32_t LeftCount = ColumnCount();
  for (int32_t I = 0; I < Right->ColumnCount(); ++I) Columns.push_back(PassThrough(*Right, I));
  if (Natural) {
    for (int32_t I = 0; I < LeftCount; ++I)
      for (int32_t J = LeftCount; J < ColumnCount(); ++J)
        if (SameText(Columns[I].Name, Columns[J].Name)) {
          LeftKeys.push_back(I), RightKeys.push_back(J);
          Columns[I].Hidden = Columns[J].Hidden = false;
          Left->FindField(Columns[I].Name, "", nullptr, true);
          Right->FindField(Columns[J].Name, "", nullptr, true);
        }
  }
  if (!Cross) {
    if (!Natural) {
      for (int32_t I = 0; I < Keys2->Count(); ++I) {
        const TACRSelectListItem &It = Keys2->Items[I];
        std::vector<int32_t> F;
        const int32_t N = FindField(It.FieldName, It.TableName, &F, true);
        if (N != 1)
          RaiseACRFmt(
              10331, {It.TableName, It.FieldName, I, N},
              "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d");
        LeftKeys.push_back(F.front());
      }
      for (int32_t I = 0; I < Keys1->Count(); ++I) {
        const TACRSelectListItem &It = Keys1->Items[I];
        std::vector<int32_t> F;
        const int32_t N = FindField(It.FieldName, It.TableName, &F, true);
        if (N != 1)
          RaiseACRFmt(
              10332, {It.TableName, It.FieldName, I, N},
              "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d");
        RightKeys.push_back(F.front());
      }
    }
    if (LeftKeys.size() != RightKeys.size())
      RaiseACRFmt(10332, {static_cast<int32_t>(LeftKeys.size()), static_cast<int32_t>(RightKeys.size())},
                  "Error - different lists length. L1 = %d, L2 = %d");
    for (size_t P = 0; P < LeftKeys.size(); ++P) {
      const bool AFromLeft = LeftKeys[P] < LeftCount, BFromLeft = RightKeys[P] < LeftCount;
      if (AFromLeft == BFromLeft)
        RaiseACRFmt(10334, {Columns[LeftKeys[P]].Name, Columns[RightKeys[P]].Name, LeftKeys[P], RightKeys[P]},
                    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.");
      if (!AFromLeft) std::swap(LeftKeys[P], RightKeys[P]);
      LeftKeyNames.push_back(Columns[LeftKeys[P]].Name);
      RightKeyNames.push_back(Columns[RightKeys[P]].Name);
    }
  }
  MakeColumnNamesUnique();
}

TACRAOJoin::~TACRAOJoin() { HeldJoinBytes -= FHeldBytes; }

int32_t TACRAOJoin::JoinKind() const {
  // The expression layer's numbering: 0 inner, 1 cross, 2 left, 3 right, 4 full.
  return Kind == 0 ? 1 : Kind == 1 ? 0 : Kind;
}

void TACRAOJoin::SetOnCondition(std::unique_ptr<TACRSQLExpression> On) {
  if (!On || On->IsEmpty()) return;
  if (Kind <= 1) {
    SetCondition(std::move(On));
    return;
  }
  if (!FOnCondition) FOnCondition = std::move(On);
  else FOnCondition->AddCondition(std::move(On->Root));
}

void TACRAOJoin::SetProjection(const std::vector<TACRSelectListItem> &Items, bool WithDistinct) {
  TACRAO::SetProjection(Items, WithDistinct);
  // A renamed column shows its own name again unless another shown column has that name.
  for (TACRFieldLink &C : Columns) {
    if (C.Hidden || C.DisplayName.empty() || SameText(C.Name, C.SourceName) || !SameText(C.DisplayName, C.Name))
      continue;
    bool Other = false;
    for (const TACRFieldLink &D : Columns)
      if (&D != &C && !D.Hidden && !D.DisplayName.empty() && SameText(D.SourceName, C.SourceName)) Other = true;
    if (!Other) C.DisplayName = C.SourceName;
  }
}

void TACRAOJoin::ChooseOuter() {
  if (Kind == 2) FLeftIsOuter = true;
  else if (Kind == 3) FLeftIsOuter = false;
  else if (ForceOuter >= 0) FLeftIsOuter = ForceOuter == 0;
  else {
    auto HasIndex = [](TACRAO &Op, const std::vector<std::string> &Names) {
      return !Op.ResultTable()->GetIndexNameForFields(JoinNames(Names), "", "").empty();
    };
    std::vector<std::string> LN, RN;
    for (size_t P = 0; P < LeftKeys.size(); ++P) {
      LN.push_back(Left->GetColumnName(Columns[LeftKeys[P]].SourceNumber, true));
      RN.push_back(Right->GetColumnName(Columns[RightKeys[P]].SourceNumber, true));
    }
    const bool HL = HasIndex(*Left, LN), HR = HasIndex(*Right, RN);
    if (HL != HR) FLeftIsOuter = HR;
    else FLeftIsOuter = Right->RecordCount() >= Left->RecordCount();
  }
}

bool TACRAOJoin::IntegerKeys() const {
  if (Kind < 1 || Kind > 3 || LeftKeys.empty()) return false;
  for (size_t P = 0; P < LeftKeys.size(); ++P) {
    const TACRAdvFieldType A = ACRPlainType(Columns[LeftKeys[P]].FieldType);
    const TACRAdvFieldType B = ACRPlainType(Columns[RightKeys[P]].FieldType);
    if (A != B || A < aftShortInt || A > aftCardinal) return false;
  }
  return true;
}

namespace {
// The rows of a table (those its cursor lets through, in its current order) known by their
// record IDs, with the integer values of some of their fields; Sorted holds the rows without a
// NULL among them, ordered by those values (stable: rows of equal values keep the table's order).
// The records themselves are not copied: a row is shown by moving the table to its ID.
struct TKeyedRows {
  size_t KeyCount = 0;
  std::vector<TACRRecordID> IDs;
  std::vector<int64_t> Keys;
  std::vector<int32_t> Sorted;
  TBookmark Mark;
  const int64_t *KeyOf(int32_t R) const { return Keys.data() + static_cast<size_t>(R) * KeyCount; }
  bool Less(int32_t R, const int64_t *Key) const {
    return std::lexicographical_compare(KeyOf(R), KeyOf(R) + KeyCount, Key, Key + KeyCount);
  }
  // Moves the table to row R: its fields read from that record.
  void Show(TACRTable &Table, int32_t R) {
    IDs[static_cast<size_t>(R)].Store(Mark.data());
    Table.GotoBookmark(Mark);
  }

  void Load(TACRTable &Table, const std::vector<std::string> &Names) {
    std::vector<int32_t> Fields;
    const TACRFieldDefs &Defs = Table.EngineFieldDefs();
    for (const std::string &Name : Names) {
      int32_t Found = -1;
      for (int32_t F = 0; F < Defs.GetCount() && Found < 0; ++F)
        if (SameText(Defs.GetFieldDef(F)->Name, Name)) Found = F;
      if (Found < 0) RaiseACRFmt(10323, {Name}, "Cannot find field %s");
      Fields.push_back(Found);
    }
    KeyCount = Fields.size();
    Mark.assign(static_cast<size_t>(std::max(Table.BookmarkSize(), TACRRecordID::StoredSize + 1)), 0);
    // One key with an index on it: the index's entries give the rows in key order, no record read.
    TACRLocalCursor *C = Table.EngineCursor();
    if (KeyCount == 1 && C && C->TableData() && static_cast<size_t>(Fields[0]) < C->VisiblePhysical.size()) {
      const int32_t P = C->VisiblePhysical[static_cast<size_t>(Fields[0])];
      std::vector<uint8_t> Null;
      if (P >= 0 && P < C->FieldDefs.GetCount() &&
          C->TableData()->IntegerKeyEntries(*C, C->FieldDefs.GetFieldDef(P)->Name, IDs, Keys, Null)) {
        for (size_t R = 0; R < IDs.size(); ++R)
          if (!Null[R]) Sorted.push_back(static_cast<int32_t>(R));
        TACRAOJoin::CountKeptBytes(
            static_cast<int64_t>(IDs.size() * sizeof(TACRRecordID) + Keys.size() * sizeof(int64_t)));
        return;
      }
    }
    TACRVariant V;
    int32_t Row = 0;
    for (Table.First(); !Table.Eof(); Table.Next(), ++Row) {
      if (!Table.CurrentRecordData()) RaiseACR(10026, "Cannot retreive record");
      IDs.emplace_back();
      Table.GetCurrentRecordID(IDs.back());
      bool Null = false;
      for (int32_t F : Fields) {
        int64_t X = 0;
        bool N = false;
        if (!ReadStoredInteger(Table, F, X, N)) {
          Table.ReadFieldValue(V, F, true, false);
          N = V.IsNull();
          X = N ? 0 : V.GetAsLargeInt();
        }
        Null = Null || N;
        Keys.push_back(X);
      }
      if (!Null) Sorted.push_back(Row);
    }
    TACRAOJoin::CountKeptBytes(static_cast<int64_t>(IDs.size() * sizeof(TACRRecordID) + Keys.size() * sizeof(int64_t)));
    std::stable_sort(Sorted.begin(), Sorted.end(), [&](int32_t A, int32_t B) { return Less(A, KeyOf(B)); });
  }
};
} // namespace

bool TACRAOJoin::OrderIsLeadingKeys() const {
  if (Kind != 1 || Distinct || KeySearched || OrderFields.empty() || OrderFields.size() > LeftKeys.size()) return false;
  for (size_t I = 0; I < OrderFields.size(); ++I) {
    if (OrderDirections[I] != TACROrderDirection::Ascending) return false;
    if (!SameText(Columns[LeftKeys[I]].Name, OrderFields[I]) && !SameText(Columns[RightKeys[I]].Name, OrderFields[I]))
      return false;
    // The name must stand for that column alone.
    int32_t Named = 0;
    for (const TACRFieldLink &C : Columns)
      if (SameText(C.Name, OrderFields[I]) && C.SourceOperator) ++Named;
    if (Named != 1) return false;
  }
  return IntegerKeys();
}

void TACRAOJoin::ProduceByKeyValues(const std::function<void()> &Emit, TACRAO &Outer, TACRAO &Inner,
                                    const std::vector<int32_t> &OuterKeys, const std::vector<std::string> &InnerNames,
                                    bool KeepOuter, bool SortOuter) {
  TACRTable &InnerTable = *Inner.ResultTable();
  const size_t KeyCount = OuterKeys.size();
  // The inner rows that pass its condition, read in their stored order (quicker than through an
  // index), with their key values.
  if (!InnerTable.IndexName().empty()) InnerTable.SetIndexName("");
  TKeyedRows In;
  In.Load(InnerTable, InnerNames);
  // The outer rows in key order: kept the same way, and shown one by one.
  TKeyedRows Out;
  TACRTable &OuterTable = *Outer.ResultTable();
  if (SortOuter) {
    std::vector<std::string> OuterNames;
    for (int32_t K : OuterKeys) OuterNames.push_back(Outer.GetColumnName(Columns[K].SourceNumber, true));
    if (!OuterTable.IndexName().empty()) OuterTable.SetIndexName("");
    Out.Load(OuterTable, OuterNames);
  }
  size_t Step = 0;
  auto FirstOuter = [&] {
    if (SortOuter) {
      if (!Out.Sorted.empty()) Out.Show(OuterTable, Out.Sorted[0]);
    } else {
      Outer.First();
    }
  };
  auto OuterEof = [&] { return SortOuter ? Step >= Out.Sorted.size() : Outer.Eof(); };
  auto NextOuter = [&] {
    if (!SortOuter) return Outer.Next();
    if (++Step < Out.Sorted.size()) Out.Show(OuterTable, Out.Sorted[Step]);
  };
  TACRVariant V;
  bool &NullInner = FLeftIsOuter ? NullRight : NullLeft;
  std::vector<int64_t> Wanted(KeyCount);
  for (FirstOuter(); !OuterEof(); NextOuter()) {
    NullInner = false;
    bool NullKey = false;
    for (size_t K = 0; K < KeyCount && !NullKey; ++K) {
      TACRDataSet *DS = nullptr;
      int32_t F = -1;
      if (ResolveSource(OuterKeys[K], DS, F) == rsField && ReadStoredInteger(*DS, F, Wanted[K], NullKey)) continue;
      GetFieldValue(V, OuterKeys[K], true, true);
      NullKey = V.IsNull();
      if (!NullKey) Wanted[K] = V.GetAsLargeInt();
    }
    bool Found = false;
    // A NULL key equals nothing.
    if (!NullKey) {
      const int64_t *W = Wanted.data();
      auto First = std::lower_bound(In.Sorted.begin(), In.Sorted.end(), W,
                                    [&](int32_t R, const int64_t *Key) { return In.Less(R, Key); });
      for (auto It = First; It != In.Sorted.end() && std::equal(In.KeyOf(*It), In.KeyOf(*It) + KeyCount, W); ++It) {
        In.Show(InnerTable, *It);
        // The ON condition of an outer join is part of the match.
        if (FOnCondition && !FOnCondition->EvaluateBooleanValue()) continue;
        Found = true;
        Emit();
      }
    }
    if (!Found && KeepOuter) {
      NullInner = true;
      Emit();
      NullInner = false;
    }
  }
}

void TACRAOJoin::Materialize() {
  if (FOnCondition) FOnCondition->BindToOperator(this);
  // An inner join on integer keys ordered by its leading keys gives its rows in that order: the
  // result needs no order index.
  FInOrder = OrderIsLeadingKeys();
  FHolding = true;
  try {
    TACRAO::Materialize();
  } catch (...) {
    FHolding = false;
    throw;
  }
  FHolding = false;
  FOnCondition.reset();
  FKeyedCopy.reset();
}

void TACRAOJoin::StreamRows(const std::function<void()> &Row) {
  if (FOnCondition) FOnCondition->BindToOperator(this);
  TACRAO::StreamRows(Row);
  FOnCondition.reset();
  FKeyedCopy.reset();
}

int64_t TACRAOJoin::RowBytes() {
  // The record, and about what the store keeps beside each (its place in the block list and its
  // ID): measured, a stored row takes its record size and some 16 bytes more.
  if (FRowBytes == 0 && FResult) FRowBytes = std::max<int64_t>(FResult->DataSetRecordSize(), 1) + 16;
  return FRowBytes;
}

void TACRAOJoin::CheckHeld(int64_t Rows) {
  if (!FHolding || !FResult || Rows <= 0) return;
  const int64_t Budget = ACRJoinMemoryBudget(), Bytes = RowBytes();
  const int64_t Room = Budget - HeldJoinBytes;
  if (Room >= 0 && Rows <= Room / Bytes) return;
  RaiseACRFmt(30376, {Budget, FHeldBytes / Bytes + Rows, Bytes},
              "Join result of more than %d bytes (%d rows of %d bytes)");
}

void TACRAOJoin::RowKept() {
  if (!FHolding) return;
  CheckHeld(1);
  FHeldBytes += FRowBytes;
  HeldJoinBytes += FRowBytes;
}

bool TACRAOJoin::KeepsEveryRow() const {
  return FHolding && !(Condition && !Condition->IsEmpty()) && !Distinct && TopCount < 0;
}

void TACRAOJoin::ProduceNestedLoop(const std::function<void()> &Emit) {
  FLeftIsOuter = Kind != 3;
  TACRAO &Outer = FLeftIsOuter ? *Left : *Right;
  TACRAO &Inner = FLeftIsOuter ? *Right : *Left;
  bool &NullInner = FLeftIsOuter ? NullRight : NullLeft;
  bool &NullOuter = FLeftIsOuter ? NullLeft : NullRight;
  const bool KeepOuter = Kind >= 2, KeepInner = Kind == 4;
  const int64_t OuterRows = Outer.RecordCount(), InnerRows = Inner.RecordCount();
  // A product that keeps every pair is refused before its first pair when it cannot fit.
  if (!FOnCondition && KeepsEveryRow() && OuterRows > 0 && InnerRows > 0) {
    const int64_t Rows = InnerRows > INT64_MAX / OuterRows ? INT64_MAX : OuterRows * InnerRows;
    CheckHeld(Rows);
  }
  // The inner rows matched, by their position in the inner result.
  std::vector<bool> Matched;
  for (Outer.First(); !Outer.Eof(); Outer.Next()) {
    bool Found = false;
    size_t Pos = 0;
    for (Inner.First(); !Inner.Eof(); Inner.Next(), ++Pos) {
      // The ON condition of an outer join is part of the match.
      if (FOnCondition && !FOnCondition->EvaluateBooleanValue()) continue;
      Found = true;
      if (KeepInner) {
        if (Pos >= Matched.size()) Matched.resize(Pos + 1);
        Matched[Pos] = true;
      }
      Emit();
    }
    if (!Found && KeepOuter) {
      NullInner = true;
      Emit();
      NullInner = false;
    }
  }
  if (!KeepInner) return;
  NullOuter = true;
  size_t Pos = 0;
  for (Inner.First(); !Inner.Eof(); Inner.Next(), ++Pos)
    if (Pos >= Matched.size() || !Matched[Pos]) Emit();
  NullOuter = false;
}

void TACRAOJoin::Produce(const std::function<void()> &Emit) {
  NullLeft = NullRight = false;
  if (Kind == 0 || LeftKeys.empty()) {
    try {
      ProduceNestedLoop(Emit);
    } catch (...) {
      NullLeft = NullRight = false;
      throw;
    }
    NullLeft = NullRight = false;
    return;
  }
  ChooseOuter();
  TACRAO &Outer = FLeftIsOuter ? *Left : *Right;
  TACRAO &Inner = FLeftIsOuter ? *Right : *Left;
  const std::vector<int32_t> &OuterKeys = FLeftIsOuter ? LeftKeys : RightKeys;
  const std::vector<int32_t> &InnerKeys = FLeftIsOuter ? RightKeys : LeftKeys;
  bool &NullInner = FLeftIsOuter ? NullRight : NullLeft;
  bool &NullOuter = FLeftIsOuter ? NullLeft : NullRight;
  const bool KeepOuter = Kind == 4 || (Kind == 2 && FLeftIsOuter) || (Kind == 3 && !FLeftIsOuter);
  const bool KeepInner = Kind == 4;

  // The inner rows are found through an index whose leading fields are the inner keys; without
  // one, the inner rows are first copied once into a TEMP table with such an index.
  std::vector<std::string> InnerNames;
  std::vector<int32_t> InnerFields; // field numbers in the inner table
  for (int32_t K : InnerKeys) {
    InnerNames.push_back(Inner.GetColumnName(Columns[K].SourceNumber, true));
    InnerFields.push_back(-1);
  }
  TACRTable *InnerTable = Inner.ResultTable();
  if (IntegerKeys() && InnerTable->DataSetRecordSize() > 0) {
    try {
      ProduceByKeyValues(Emit, Outer, Inner, OuterKeys, InnerNames, KeepOuter, FInOrder);
    } catch (...) {
      NullLeft = NullRight = false;
      throw;
    }
    NullLeft = NullRight = false;
    return;
  }
  std::string Index = InnerTable->GetIndexNameForFields(JoinNames(InnerNames), "", "");
  TACRTable *Lookup = InnerTable;
  // Where the inner operand's columns read from while joining (the copy when one is made).
  std::vector<std::pair<int32_t, TACRDataSet *>> SavedLinks;
  if (Index.empty()) {
    FKeyedCopy = std::make_unique<TACRTable>();
    ACRNameTemporaryTable(*FKeyedCopy);
    FKeyedCopy->AdvFieldDefs().Assign(InnerTable->AdvFieldDefs());
    for (int32_t I = 0; I < FKeyedCopy->AdvFieldDefs().GetCount(); ++I) {
      TACRAdvFieldDef *D = FKeyedCopy->AdvFieldDefs().GetItem(I);
      D->FieldType = ACRPlainType(D->FieldType);
    }
    AdvFieldDefsToFieldDefs(FKeyedCopy->AdvFieldDefs(), FKeyedCopy->FieldDefs());
    FKeyedCopy->IndexDefs().Clear();
    Index = AppendRandomNumber("TEMPORARY_TABLE_INDEX_");
    FKeyedCopy->IndexDefs().Add(Index, JoinNames(InnerNames), 0);
    FKeyedCopy->CreateTable();
    FKeyedCopy->Open();
    FKeyedCopy->SetIndexName(Index);
    const int32_t N = InnerTable->EngineFieldDefs().GetCount();
    TACRVariant V;
    TACRFieldCopier Copier;
    const bool Direct = FKeyedCopy->CanAppendDirect();
    for (InnerTable->First(); !InnerTable->Eof(); InnerTable->Next()) {
      if (Direct) {
        // Record to record, without the dataset's Append and Post.
        const std::vector<int32_t> &Physical = FKeyedCopy->EngineCursor()->VisiblePhysical;
        uint8_t *R = FKeyedCopy->BeginDirectAppend();
        try {
          for (int32_t F = 0; F < N; ++F)
            Copier.Copy(F, *InnerTable, F, *FKeyedCopy, Physical.at(static_cast<size_t>(F)), R, true);
          FKeyedCopy->PostDirectAppend();
        } catch (...) {
          FKeyedCopy->CancelDirectAppend();
          throw;
        }
        continue;
      }
      FKeyedCopy->Append();
      for (int32_t F = 0; F < N; ++F) {
        InnerTable->ReadFieldValue(V, F, true, false);
        FKeyedCopy->WriteFieldValue(V, F, false);
      }
      FKeyedCopy->Post();
    }
    FKeyedCopy->EndDirectAppend();
    Lookup = FKeyedCopy.get();
    for (int32_t I = 0; I < Inner.ColumnCount(); ++I)
      if (Inner.Columns[I].SourceDataSet == InnerTable) {
        SavedLinks.emplace_back(I, InnerTable);
        Inner.Columns[I].SourceDataSet = Lookup;
      }
  } else {
    InnerTable->SetIndexName(Index);
  }
  const TACRFieldDefs &LookupDefs = Lookup->EngineFieldDefs();
  for (size_t K = 0; K < InnerNames.size(); ++K)
    for (int32_t F = 0; F < LookupDefs.GetCount(); ++F)
      if (SameText(LookupDefs.GetFieldDef(F)->Name, InnerNames[K])) InnerFields[K] = F;
  auto RestoreLinks = [&] {
    for (auto &[I, T] : SavedLinks) Inner.Columns[I].SourceDataSet = T;
    if (Lookup->Active()) Lookup->CancelRange();
  };

  std::set<std::pair<int32_t, int16_t>> Matched;
  TACRVariant V;
  try {
    for (Outer.First(); !Outer.Eof(); Outer.Next()) {
      NullInner = NullOuter = false;
      bool Found = false;
      bool NullKey = false;
      std::vector<std::unique_ptr<TACRVariant>> Keys;
      for (int32_t K : OuterKeys) {
        Keys.push_back(std::make_unique<TACRVariant>());
        GetFieldValue(*Keys.back(), K, true, true);
        NullKey = NullKey || Keys.back()->IsNull();
      }
      // A NULL key equals nothing.
      if (!NullKey) {
        Lookup->SetRangeStart();
        for (size_t K = 0; K < Keys.size(); ++K) Lookup->WriteFieldValue(*Keys[K], InnerFields[K], false);
        Lookup->SetKeyFieldCount(static_cast<int32_t>(Keys.size()));
        Lookup->SetRangeEnd();
        for (size_t K = 0; K < Keys.size(); ++K) Lookup->WriteFieldValue(*Keys[K], InnerFields[K], false);
        Lookup->SetKeyFieldCount(static_cast<int32_t>(Keys.size()));
        Lookup->ApplyRange();
        for (Lookup->First(); !Lookup->Eof(); Lookup->Next()) {
          // The ON condition of an outer join is part of the match.
          if (FOnCondition && !FOnCondition->EvaluateBooleanValue()) continue;
          Found = true;
          if (KeepInner) {
            TACRRecordID ID;
            Lookup->GetCurrentRecordID(ID);
            Matched.insert({ID.PageNo, ID.PageItemNo});
          }
          Emit();
        }
      }
      if (!Found && KeepOuter) {
        NullInner = true;
        Emit();
        NullInner = false;
      }
    }
    if (KeepInner) {
      if (Lookup->Active()) Lookup->CancelRange();
      NullOuter = true;
      for (Lookup->First(); !Lookup->Eof(); Lookup->Next()) {
        TACRRecordID ID;
        Lookup->GetCurrentRecordID(ID);
        if (!Matched.count({ID.PageNo, ID.PageItemNo})) Emit();
      }
      NullOuter = false;
    }
  } catch (...) {
    NullLeft = NullRight = false;
    RestoreLinks();
    throw;
  }
  NullLeft = NullRight = false;
  RestoreLinks();
}

// ---- TACRAOUnion --------------------------------------------------------------------------------

TACRAOUnion::TACRAOUnion(std::unique_ptr<TACRAO> L, const TACRFields *List, bool WithDistinct, bool Corresponding,
                         TACRSetOperator Op, std::unique_ptr<TACRAO> R)
    : TACRAO(std::move(L), std::move(R), "", ""), Operator(Op), FAll(!WithDistinct) {
  // The operands' shown columns, in select-list order, with the names they show.
  auto Shown = [](TACRAO &Op) {
    std::vector<int32_t> R = Op.Projection;
    if (R.empty())
      for (int32_t I = 0; I < Op.ColumnCount(); ++I)
        if (!Op.Columns[I].Hidden) R.push_back(I);
    return R;
  };
  const std::vector<int32_t> LS = Shown(*Left), RS = Shown(*Right);
  auto NameOf = [](TACRAO &Op, int32_t Col) {
    const TACRFieldLink &C = Op.Columns[Col];
    return C.DisplayName.empty() ? C.Name : C.DisplayName;
  };
  auto FindIn = [&](TACRAO &Op, const std::vector<int32_t> &S, const std::string &N) {
    for (size_t I = 0; I < S.size(); ++I)
      if (SameText(NameOf(Op, S[I]), N)) return static_cast<int32_t>(I);
    return -1;
  };
  std::vector<std::pair<int32_t, int32_t>> Pairs;
  if (!List) {
    for (size_t I = 0; I < LS.size(); ++I) {
      const int32_t J =
          Corresponding ? FindIn(*Right, RS, NameOf(*Left, LS[I])) : (I < RS.size() ? static_cast<int32_t>(I) : -1);
      if (J >= 0) Pairs.emplace_back(static_cast<int32_t>(I), J);
    }
  } else {
    if (List->Count() == 0) RaiseACRFmt(10337, {0}, "Empty field list, item count = %d");
    for (const TACRSelectListItem &It : List->Items) {
      const int32_t I = FindIn(*Left, LS, It.FieldName), J = FindIn(*Right, RS, It.FieldName);
      if (I >= 0 && J >= 0) Pairs.emplace_back(I, J);
    }
  }
  std::string Names;
  for (auto [PI, PJ] : Pairs) {
    const TACRFieldLink &A = Left->Columns[LS[PI]], &B = Right->Columns[RS[PJ]];
    const std::string Name = NameOf(*Left, LS[PI]);
    auto IntLike = [](TACRAdvFieldType T) { return T == aftInteger || T == aftAutoInc; };
    // Columns that cannot hold each other's values are an error rather than silently dropped.
    if (A.FieldType != B.FieldType && !(IntLike(A.FieldType) && IntLike(B.FieldType)))
      RaiseACRFmt(10340, {Name, NameOf(*Right, RS[PJ])},
                  "Error - incompatible column types in set operation. Field1 = '%s', Field2 = '%s'");
    // UNION ALL carries a memo or BLOB column through; INTERSECT and EXCEPT compare their rows, and
    // memo and BLOB values have no order (UNION's DISTINCT is refused when it runs).
    if (IsBLOBAdvFieldType(A.FieldType) && Operator != TACRSetOperator::Union)
      ACRRaiseUnorderable("column '" + Name + "'");
    TACRFieldLink C;
    C.Name = C.DisplayName = C.SourceName = Name;
    C.TableName = A.TableName, C.TableAlias = A.TableAlias;
    C.FieldType = A.FieldType;
    C.Size = std::max(A.Size, B.Size);
    C.Hidden = false;
    C.SourceOperator = Left.get();
    C.SourceNumber = LS[PI];
    Columns.push_back(std::move(C));
    LeftColumns.push_back(LS[PI]), RightColumns.push_back(RS[PJ]);
    Names += (Names.empty() ? "" : ";") + Name;
  }
  if (LeftColumns.empty()) RaiseACRFmt(10339, {0}, "Empty field list, item count = %d");
  // The right result is searched for each left row: it gets one index led by the paired columns.
  if (Operator != TACRSetOperator::Union) {
    std::vector<std::string> Order;
    for (int32_t J : RightColumns) Order.push_back(Right->Columns[J].Name);
    Right->SetOrderBy(JoinNames(Order), "", true, "", "");
    Right->KeySearched = true;
  }
  Left->BeginRead();
  Left->Execute(false);
  Right->BeginRead();
  Right->Execute(false);
  if (LeftColumns.empty()) RaiseACRFmt(10339, {0}, "Empty field list, item count = %d");
  if (WithDistinct) SetDistinct(Names);
}

std::vector<int32_t> TACRAOUnion::SortablePairs() {
  std::vector<int32_t> R;
  if (Operator != TACRSetOperator::Union || KeySearched || OrderFields.empty()) return R;
  const size_t Pairs = LeftColumns.size();
  for (size_t K = 0; K < OrderFields.size(); ++K) {
    if (OrderDirections[K] != TACROrderDirection::Ascending) return {};
    int32_t Found = -1;
    for (size_t I = 0; I < Pairs && Found < 0; ++I)
      if (SameText(Columns[I].Name, OrderFields[K])) Found = static_cast<int32_t>(I);
    if (Found < 0) return {};
    const TACRAdvFieldType T = ACRPlainType(Columns[static_cast<size_t>(Found)].FieldType);
    if (T < aftShortInt || T > aftCardinal) return {};
    R.push_back(Found);
  }
  // Every column of both operands reads a field of its operand's result table, whose records can
  // be kept and shown again.
  for (TACRAO *Op : {Left.get(), Right.get()}) {
    const std::vector<int32_t> &Cols = Op == Left.get() ? LeftColumns : RightColumns;
    for (int32_t C : Cols) {
      TACRDataSet *DS = nullptr;
      int32_t F = -1;
      if (Op->ResolveSource(C, DS, F) != rsField || DS != Op->ResultTable() || !Op->ResultTable()->Active()) return {};
    }
  }
  return R;
}

void TACRAOUnion::Materialize() {
  FSortPairs = SortablePairs();
  // Sorted rows come in order: no order index, and DISTINCT compares each with the one before.
  FInOrder = !FSortPairs.empty();
  FSortedDistinct = FInOrder && Distinct;
  try {
    TACRAO::Materialize();
  } catch (...) {
    FSortPairs.clear();
    throw;
  }
  FSortPairs.clear();
}

void TACRAOUnion::Produce(const std::function<void()> &Emit) {
  auto Link = [&](TACRAO *Op, const std::vector<int32_t> &Numbers) {
    for (size_t I = 0; I < Columns.size(); ++I) Columns[I].SourceOperator = Op, Columns[I].SourceNumber = Numbers[I];
  };
  if (Operator == TACRSetOperator::Union && !FSortPairs.empty()) {
    // The rows of both operands in memory with their order values, sorted (NULL first, as the
    // index orders it; equal ones left before right, each in its order), then shown one by one.
    struct TSide {
      TACRAO *Op;
      const std::vector<int32_t> *Cols;
      size_t RecordSize = 0;
      std::vector<uint8_t> Records;
    } Sides[2] = {{Left.get(), &LeftColumns, 0, {}}, {Right.get(), &RightColumns, 0, {}}};
    const size_t N = FSortPairs.size();
    std::vector<std::pair<bool, int64_t>> Keys;
    std::vector<std::pair<uint8_t, int32_t>> Rows; // side, row
    TACRVariant V;
    for (uint8_t S = 0; S < 2; ++S) {
      TSide &Side = Sides[S];
      TACRTable &T = *Side.Op->ResultTable();
      Side.RecordSize = static_cast<size_t>(T.DataSetRecordSize());
      int32_t Row = 0;
      for (Side.Op->First(); !Side.Op->Eof(); Side.Op->Next(), ++Row) {
        const uint8_t *R = T.CurrentRecordData();
        if (!R) RaiseACR(10026, "Cannot retreive record");
        Side.Records.insert(Side.Records.end(), R, R + Side.RecordSize);
        for (int32_t P : FSortPairs) {
          const int32_t C = (*Side.Cols)[static_cast<size_t>(P)];
          TACRDataSet *DS = nullptr;
          int32_t F = -1;
          int64_t X = 0;
          bool Null = false;
          if (!(Side.Op->ResolveSource(C, DS, F) == rsField && ReadStoredInteger(*DS, F, X, Null))) {
            Side.Op->GetFieldValue(V, C, true, true);
            Null = V.IsNull();
            X = Null ? 0 : V.GetAsLargeInt();
          }
          Keys.emplace_back(!Null, X);
        }
        Rows.emplace_back(S, Row);
      }
    }
    std::vector<int32_t> Order(Rows.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<int32_t>(I);
    std::stable_sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) {
      const auto *KA = Keys.data() + static_cast<size_t>(A) * N, *KB = Keys.data() + static_cast<size_t>(B) * N;
      return std::lexicographical_compare(KA, KA + N, KB, KB + N);
    });
    int Linked = -1;
    for (int32_t I : Order) {
      const auto [S, Row] = Rows[static_cast<size_t>(I)];
      TSide &Side = Sides[S];
      if (Linked != S) Link(Side.Op, *Side.Cols), Linked = S;
      Side.Op->ResultTable()->ShowRecordData(Side.Records.data() + static_cast<size_t>(Row) * Side.RecordSize);
      Emit();
    }
    Link(Left.get(), LeftColumns);
    return;
  }
  if (Operator == TACRSetOperator::Union) {
    Link(Left.get(), LeftColumns);
    for (Left->First(); !Left->Eof(); Left->Next()) Emit();
    Link(Right.get(), RightColumns);
    for (Right->First(); !Right->Eof(); Right->Next()) Emit();
    Link(Left.get(), LeftColumns);
    return;
  }
  // INTERSECT and EXCEPT: each left row is looked up in the right result, indexed over all its
  // shown columns (NULL finds NULL).
  Link(Left.get(), LeftColumns);
  TACRTable &RT = *Right->ResultTable();
  TACRVariant V;
  const int32_t KeyCount = static_cast<int32_t>(Columns.size());
  // ALL forms are multiset operations: the k-th left row of a value is kept by INTERSECT ALL
  // when the right side has at least k rows of it, by EXCEPT ALL when it has fewer.
  std::map<std::string, int64_t> Seen;
  for (Left->First(); !Left->Eof(); Left->Next()) {
    int64_t Matches = 0;
    std::string Key;
    if (RT.RecordCount() > 0) {
      auto WriteKey = [&] {
        for (int32_t I = 0; I < KeyCount; ++I) {
          Left->GetFieldValue(V, LeftColumns[I], true, true);
          if (!V.IsNull()) RT.WriteFieldValue(V, Right->Columns[RightColumns[I]].SourceNumber, false);
          if (FAll) Key += V.IsNull() ? std::string("\x01N") : "\x01V" + V.GetAsString();
        }
        RT.SetKeyFieldCount(KeyCount);
      };
      RT.SetKey();
      WriteKey();
      Matches = RT.GotoKey() ? 1 : 0;
      // The equal rows follow on the index: count them (NULL equals NULL here).
      TACRVariant L, R;
      while (FAll && Matches > 0) {
        RT.Next();
        if (RT.Eof()) break;
        bool Same = true;
        for (int32_t I = 0; I < KeyCount && Same; ++I) {
          Left->GetFieldValue(L, LeftColumns[I], true, true);
          RT.ReadFieldValue(R, Right->Columns[RightColumns[I]].SourceNumber, true, false);
          const TACRCompareResult C = L.Compare(R, false, false, false);
          Same = C == crEqual || C == crBothNull;
        }
        if (!Same) break;
        ++Matches;
      }
    }
    bool Keep = Operator == TACRSetOperator::Intersect ? Matches > 0 : Matches == 0;
    if (FAll) {
      const int64_t K = ++Seen[Key];
      Keep = Operator == TACRSetOperator::Intersect ? K <= Matches : K > Matches;
    }
    if (Keep) Emit();
  }
}
