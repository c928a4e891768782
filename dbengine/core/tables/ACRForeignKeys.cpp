// Foreign keys of tables: the check of a referencing record, the actions on referencing rows
// when a referenced record is deleted or its key updated, and the checks at table creation.
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRKeyExpression.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/core/tables/ACRValuesKept.h"
#include "dbengine/core/values/ACRVariant.h"

namespace {

// Column pairs (field number here, field number there) with the case rule of the key column.
struct TPair {
  int32_t Here, There;
  bool NoCase;
};

bool SameValue(const TACRFieldDefs &FA, const uint8_t *A, int32_t NA, const TACRFieldDefs &FB, const uint8_t *B,
               int32_t NB, bool NoCase, bool NullsEqual) {
  const bool An = IsFieldNull(A, NA), Bn = IsFieldNull(B, NB);
  if (An || Bn) return NullsEqual && An && Bn;
  const TACRFieldDef &X = *FA.GetFieldDef(NA), &Y = *FB.GetFieldDef(NB);
  return CompareValues(A + X.MemoryOffset, B + Y.MemoryOffset, X.BaseType, Y.BaseType, false, false, -1, NoCase,
                       LOCALE_USER_DEFAULT, X.MemorySize, Y.MemorySize) == crEqual;
}

bool ReadReferencingRow(TACRTableData &Table, const TACRTableCursor &From, const TACRRecordID &ID, TACRTableCursor &C);

// Whether Record (of the referencing table, fields There) names the key Key holds (of the
// referenced table, fields Here) on every column, as the search for referencing rows finds them.
bool NamesKey(const TACRFieldDefs &There, const uint8_t *Record, const TACRFieldDefs &Here, const uint8_t *Key,
              const std::vector<TPair> &Pairs) {
  return std::all_of(Pairs.begin(), Pairs.end(), [&](const TPair &P) {
    return SameValue(There, Record, P.There, Here, Key, P.Here, P.NoCase, false);
  });
}

} // namespace

// Records a foreign-key check takes as gone though they are stored still (Gone), and the key of
// a record in the sets of records whose delete is being followed.
struct TACRDeletePlan {
  using TKey = std::pair<const TACRTableData *, std::pair<int32_t, int32_t>>;
  std::set<TKey> Gone;
  static TKey Key(const TACRTableData *T, const TACRRecordID &ID) { return {T, {ID.PageNo, int32_t(ID.PageItemNo)}}; }
};

// The referencing rows one foreign-key action reaches from a referenced record, with what acting
// on them needs.
struct TACRActionRows {
  TACRTableData *Other = nullptr;
  const TACRConstraintDefForeignKey *Key = nullptr; // the foreign key of Other the action serves
  uint8_t Action = rrNoAction;
  std::vector<TPair> Pairs; // Here = key column of the referenced table, There = referencing column
  std::vector<TACRRecordID> IDs;
};

bool TACRTableData::HasForeignKeys() const {
  if (!FConstraintManager) return false;
  TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
  for (int32_t I = 0; I < D.GetCount(); ++I)
    if (D.GetConstraintDef(I)->ConstraintType == ctForeignKey) return true;
  return false;
}

bool TACRTableData::IsReferenced() const {
  if (!FConstraintManager) return false;
  TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
  for (int32_t I = 0; I < D.GetCount(); ++I)
    if (D.GetConstraintDef(I)->ConstraintType == ctForeignKeyAction) return true;
  return false;
}

bool TACRTableData::ForeignKeyHolds(int32_t SessionID, const TACRConstraintDefForeignKey &FK, const uint8_t *Record,
                                    const TACRRecordID &Written, TACRStatementJournal *Journal) {
  if (Written.PageNo < 0 || ACRUpperName(FK.Table.Name) != ACRUpperName(FTableName) ||
      !FRecordManager->RecordExists(Written))
    return !ForeignKeyViolated(FK, Record, SessionID);
  // The record replaces row Written of its own referenced table: the table as it will stand has
  // the record's new key (ForeignKeyViolated takes a record naming itself) and not the stored one.
  std::vector<uint8_t> Stored(static_cast<size_t>(GetFieldDefs()->RecordMemorySize()), 0);
  TACRGetRecordRequest R;
  R.RecordID = Written;
  R.RecordBuffer = Stored.data();
  FRecordManager->GetRecord(R);
  if (R.GetRecordResult != grrOK || !PrimaryKeyChanges(Stored.data(), Record))
    return !ForeignKeyViolated(FK, Record, SessionID);
  // A record still naming the key it leaves takes the values its own ON UPDATE action gives it
  // as it is stored, and they are checked there (ChangeUpdatedRecord).
  const int32_t Rule = KeyLeftRule(FK, Stored.data(), Record);
  if (Rule == rrCascade || Rule == rrSetNull || Rule == rrSetDefault) return true;
  TACRDeletePlan Away;
  Away.Gone.insert(TACRDeletePlan::Key(this, Written));
  if (!ForeignKeyViolated(FK, Record, SessionID, &Away)) return true;
  // Under NO ACTION it names a row when the statement ends if a later row of the statement takes
  // the key: it is checked then.
  if (Rule != rrNoAction || !Journal) return false;
  Journal->CheckAtEnd(*this, Written, FK);
  return true;
}

bool TACRTableData::PrimaryKeyChanges(const uint8_t *Stored, const uint8_t *Record) {
  TACRIndexDef *PK = FIndexManager->IndexDefs().FindPrimaryIndex();
  if (!PK) return false;
  TACRFieldDefs &Fields = *GetFieldDefs();
  for (int32_t K = 0; K < PK->GetColumnCount(); ++K) {
    const int32_t N = Fields.IndexOfName(PK->GetColumn(K)->Name);
    if (N >= 0 && (IsFieldNull(Stored, N) != IsFieldNull(Record, N) ||
                   !SameValue(Fields, Stored, N, Fields, Record, N, false, true)))
      return true;
  }
  return false;
}

int32_t TACRTableData::KeyLeftRule(const TACRConstraintDefForeignKey &FK, const uint8_t *Stored,
                                   const uint8_t *Record) {
  if (!FConstraintManager) return -1;
  TACRConstraintDefs &Defs = FConstraintManager->ConstraintDefs();
  const int32_t At = Defs.IndexOfName(FK.ForeignKey.Name);
  if (At < 0 || Defs.GetConstraintDef(At)->ConstraintType != ctForeignKeyAction) return -1;
  const auto &A = static_cast<const TACRConstraintDefForeignKeyAction &>(*Defs.GetConstraintDef(At));
  TACRIndexDef *PK = FIndexManager->IndexDefs().FindPrimaryIndex();
  if (!PK || PK->GetColumnCount() < static_cast<int32_t>(A.Columns.size())) return -1;
  TACRFieldDefs &Fields = *GetFieldDefs();
  std::vector<TPair> Pairs;
  for (size_t K = 0; K < A.Columns.size(); ++K) {
    const TACRIndexColumn &C = *PK->GetColumn(static_cast<int32_t>(K));
    const int32_t Here = Fields.IndexOfName(C.Name), There = Fields.IndexOfName(A.Columns[K].Name);
    if (Here < 0 || There < 0) return -1;
    Pairs.push_back({Here, There, C.CaseInsensitive != 0});
  }
  // As ActionRows: the action runs only when the key changes.
  const bool KeyKept = std::all_of(Pairs.begin(), Pairs.end(), [&](const TPair &P) {
    return SameValue(Fields, Stored, P.Here, Fields, Record, P.Here, false, true) &&
           IsFieldNull(Stored, P.Here) == IsFieldNull(Record, P.Here);
  });
  return !KeyKept && NamesKey(Fields, Record, Fields, Stored, Pairs) ? A.OnUpdate : -1;
}

bool TACRTableData::ForeignKeyViolated(const TACRConstraintDefForeignKey &FK, const uint8_t *Record, int32_t SessionID,
                                       const TACRDeletePlan *Plan, std::vector<TACRRecordID> *Named) {
  TACRFieldDefs &Fields = *GetFieldDefs();
  std::vector<int32_t> Cols;
  int32_t Nulls = 0;
  for (size_t I = 0; I < FK.Columns.size(); ++I) {
    const int32_t N = Fields.IndexOfObjectID(FK.Columns[I].ID);
    if (N < 0)
      RaiseACRFmt(11422, {FK.Name, FTableName, int32_t(I), FK.Columns[I].ID},
                  "Error checking constraint foreign key '%s' in table '%s' - invalid column specification, column "
                  "index = %d, column object id = %d");
    Cols.push_back(N);
    if (IsFieldNull(Record, N)) ++Nulls;
  }
  switch (FK.Match) {
  case fkmNone:
    if (Nulls > 0) return false;
    break;
  case fkmFull:
    if (Nulls == static_cast<int32_t>(Cols.size())) return false;
    if (Nulls > 0) return true;
    break;
  case fkmPartial:
    if (Nulls == static_cast<int32_t>(Cols.size())) return false;
    break;
  default:
    RaiseACRFmt(11421, {FK.Name, FTableName, int(FK.Match)},
                "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d");
  }
  TACRTableData *Ref =
      ACRUpperName(FK.Table.Name) == ACRUpperName(FTableName) ? this : FDatabase->FindTableByName(FK.Table.Name);
  if (!Ref)
    RaiseACRFmt(11435, {FK.Name, FTableName, FK.Table.Name},
                "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist");
  TACRIndexDef *PK = Ref->IndexManager()->IndexDefs().FindPrimaryIndex();
  if (!PK)
    RaiseACRFmt(
        11424, {FK.Name, FTableName, Ref->TableName()},
        "Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'");
  if (PK->GetColumnCount() < static_cast<int32_t>(Cols.size()))
    RaiseACRFmt(11425, {FK.Name, FTableName, PK->Name, Ref->TableName()},
                "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of "
                "columns in referenced table '%s'");
  TACRFieldDefs &RefFields = *Ref->GetFieldDefs();
  for (size_t I = 0; I < Cols.size(); ++I) {
    if (IsFieldNull(Record, Cols[I])) continue; // only the non-NULL columns are compared
    const TACRIndexColumn &C = *PK->GetColumn(static_cast<int32_t>(I));
    if (RefFields.IndexOfName(C.Name) < 0)
      RaiseACRFmt(11445, {FK.Name, FTableName, C.Name, Ref->TableName()},
                  "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not exist in "
                  "referenced table '%s'");
  }
  // Any row of the referenced table with that key; its primary index serves the search.
  TACRKeyExpression Filter;
  Filter.BuildParentKeyFilter(RefFields, *PK, Fields, Record, FK);
  // A row whose key names itself refers to a row once it is stored (the same record).
  if (Ref == this) {
    Filter.BindRecord(Record);
    if (Filter.EvaluateBoolean()) return false;
  }
  TACRTableCursor Lookup;
  Lookup.TableName = Ref->TableName();
  Lookup.SessionID = SessionID;
  if (!Plan && !Named) return !Ref->SearchRecords(Lookup, &Filter, true, nullptr, nullptr, true, true, nullptr);
  TACRRecordBitmap Found(Ref);
  Found.SetActive(true);
  Ref->SearchRecords(Lookup, &Filter, false, &Found, nullptr, true, true, nullptr);
  if (!Plan) {
    for (int64_t K = 1; K <= Found.GetCount(); ++K) Found.IdAt(K, Named->emplace_back());
    return Found.GetCount() == 0;
  }
  // A planned delete: a row the plan has taken is no referenced row.
  for (int64_t K = 1; K <= Found.GetCount(); ++K) {
    TACRRecordID ID;
    Found.IdAt(K, ID);
    if (!Plan->Gone.count(TACRDeletePlan::Key(Ref, ID))) return false;
  }
  return true;
}

bool TACRTableData::ActionRows(TACRTableCursor &Cursor, int32_t Index, const TACRRecordID &RowID, const uint8_t *Old,
                               const uint8_t *New, TACRActionRows &Out) {
  const bool Update = New != nullptr;
  TACRFieldDefs &Fields = *GetFieldDefs();
  TACRConstraintDefs &Defs = FConstraintManager->ConstraintDefs();
  if (Defs.GetConstraintDef(Index)->ConstraintType != ctForeignKeyAction) return false;
  const auto &A = static_cast<const TACRConstraintDefForeignKeyAction &>(*Defs.GetConstraintDef(Index));
  const uint8_t Action = Update ? A.OnUpdate : A.OnDelete;
  if (Action == rrNoAction) return false;
  TACRTableData *Other =
      ACRUpperName(A.Table.Name) == ACRUpperName(FTableName) ? this : FDatabase->FindTableByName(A.Table.Name);
  if (!Other)
    RaiseACRFmt(11487, {A.ForeignKey.Name, A.Table.Name, FTableName},
                "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist");
  TACRIndexDef *PK = FIndexManager->IndexDefs().FindPrimaryIndex();
  if (!PK)
    RaiseACRFmt(
        11457, {A.ForeignKey.Name, A.Table.Name, FTableName},
        "Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'");
  if (PK->GetColumnCount() < static_cast<int32_t>(A.Columns.size()))
    RaiseACRFmt(11458, {A.ForeignKey.Name, A.Table.Name, PK->Name, FTableName},
                "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of "
                "columns in referenced table '%s'");
  TACRFieldDefs &OtherFields = *Other->GetFieldDefs();
  Out.Other = Other;
  Out.Key = nullptr;
  if (Other->ConstraintManager()) {
    TACRConstraintDefs &OD = Other->ConstraintManager()->ConstraintDefs();
    const int32_t K = OD.IndexOfName(A.ForeignKey.Name);
    if (K >= 0 && OD.GetConstraintDef(K)->ConstraintType == ctForeignKey)
      Out.Key = static_cast<const TACRConstraintDefForeignKey *>(OD.GetConstraintDef(K));
  }
  Out.Action = Action;
  Out.Pairs.clear();
  Out.IDs.clear();
  for (size_t K = 0; K < A.Columns.size(); ++K) {
    const int32_t Here = Fields.IndexOfName(PK->GetColumn(static_cast<int32_t>(K))->Name);
    const int32_t There = OtherFields.IndexOfName(A.Columns[K].Name);
    if (Here < 0 || There < 0)
      RaiseACRFmt(11458, {A.ForeignKey.Name, A.Table.Name, A.Columns[K].Name},
                  "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist");
    Out.Pairs.push_back({Here, There, PK->GetColumn(static_cast<int32_t>(K))->CaseInsensitive != 0});
  }
  // An update acts only when it changes the referenced key.
  if (Update && std::all_of(Out.Pairs.begin(), Out.Pairs.end(), [&](const TPair &P) {
        return SameValue(Fields, Old, P.Here, Fields, New, P.Here, false, true) &&
               IsFieldNull(Old, P.Here) == IsFieldNull(New, P.Here);
      }))
    return false;
  // The referencing rows of the old key, found by a search an index of theirs may serve.
  {
    TACRKeyExpression Filter;
    Filter.BuildChildKeyFilter(OtherFields, *PK, Fields, Old, A);
    TACRTableCursor Lookup;
    Lookup.TableName = Other->TableName();
    Lookup.SessionID = Cursor.SessionID;
    TACRRecordBitmap Found(Other);
    Found.SetActive(true);
    Other->SearchRecords(Lookup, &Filter, false, &Found, nullptr, true, true, nullptr);
    // The record itself is no referencing row of its own delete: it is gone when the others are
    // acted on. The updated record is judged by the values it is about to hold, not by its
    // stored ones: the action reaches it only while they still name the key it leaves.
    const bool Self = Other == this;
    const bool SelfReached = Update && Self && NamesKey(OtherFields, Cursor.Record(), Fields, Old, Out.Pairs);
    for (int64_t K = 1; K <= Found.GetCount(); ++K) {
      TACRRecordID ID;
      Found.IdAt(K, ID);
      if (Self && ID == RowID) continue;
      Out.IDs.push_back(ID);
    }
    if (SelfReached) Out.IDs.push_back(RowID);
  }
  if (Out.IDs.empty()) return false;
  if (Action == rrNone) {
    if (Update)
      RaiseACRFmt(11454, {FTableName, A.ForeignKey.Name, A.Table.Name},
                  "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated");
    RaiseACRFmt(11455, {FTableName, A.ForeignKey.Name, A.Table.Name},
                "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated");
  }
  if (Action > rrSetDefault)
    RaiseACRFmt(11456, {int(Action), FTableName, A.ForeignKey.Name, A.Table.Name},
                "Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in table '%s'");
  return true;
}

void TACRTableData::SetActionValues(uint8_t *Record, const TACRActionRows &A, const uint8_t *New) {
  TACRFieldDefs &Fields = *GetFieldDefs();
  TACRFieldDefs &OtherFields = *A.Other->GetFieldDefs();
  for (const TPair &P : A.Pairs) {
    const TACRFieldDef &F = *OtherFields.GetFieldDef(P.There);
    if (A.Action == rrCascade) {
      if (IsFieldNull(New, P.Here)) SetFieldNull(Record, P.There, true);
      else {
        const TACRFieldDef &K = *Fields.GetFieldDef(P.Here);
        if (K.BaseType == F.BaseType && K.MemorySize == F.MemorySize && K.Size == F.Size) {
          std::memcpy(Record + F.MemoryOffset, New + K.MemoryOffset, static_cast<size_t>(F.MemorySize));
        } else {
          // The new key as the referencing column's kind holds it, converted as UPDATE converts
          // it; a key the column cannot hold, or would hold as another value, refuses the update
          // (the statement's journal puts back every row changed before).
          TACRVariant Key;
          Key.SetData(New + K.MemoryOffset, K.MemorySize, 0, K.BaseType);
          ACRWriteKeptValue(F, Key, Record);
        }
        SetFieldNull(Record, P.There, false);
      }
    } else if (A.Action == rrSetNull || !F.DefaultValue || F.DefaultValue->IsNull() ||
               F.DefaultValue->DataType() != F.BaseType) {
      SetFieldNull(Record, P.There, true);
    } else {
      std::memset(Record + F.MemoryOffset, 0, static_cast<size_t>(F.MemorySize));
      std::memcpy(Record + F.MemoryOffset, F.DefaultValue->Data(),
                  static_cast<size_t>(std::min(F.MemorySize, F.DefaultValue->DataSize())));
      SetFieldNull(Record, P.There, false);
    }
  }
}

void TACRTableData::ChangeReferencingRow(TACRTableCursor &C, const TACRActionRows &A, const uint8_t *New,
                                         const TACRRecordID *Updated) {
  SetActionValues(C.Record(), A, New);
  CheckActionValues(C, A, New, Updated);
  A.Other->UpdateRecord(C);
}

void TACRTableData::ChangeUpdatedRecord(TACRTableCursor &Cursor, const TACRActionRows &A, const uint8_t *New) {
  // The write that follows stores the record as it stands (and the statement journal notes its
  // stored bytes then), so the action's values go there.
  SetActionValues(Cursor.Record(), A, New);
  const TACRRecordID Updated = Cursor.CurrentRecordID;
  CheckActionValues(Cursor, A, New, &Updated);
}

void TACRTableData::CheckActionValues(TACRTableCursor &C, const TACRActionRows &A, const uint8_t *New,
                                      const TACRRecordID *Updated) {
  const bool OntoUpdated = Updated && A.Action == rrSetDefault && DefaultKeyOnUpdate(C, A, *Updated, New);
  A.Other->CheckRecordConstraints(&C, C.SessionID, A.Action == rrCascade || OntoUpdated, C.CurrentRecordID, 0, 0,
                                  C.Record());
  if (OntoUpdated) {
    // The default key is checked above; the referencing table's other foreign keys as usual.
    TACRConstraintDefs &D = A.Other->ConstraintManager()->ConstraintDefs();
    for (int32_t I = 0; I < D.GetCount(); ++I) {
      TACRConstraintDef *K = D.GetConstraintDef(I);
      if (K->ConstraintType != ctForeignKey || K == A.Key) continue;
      if (!A.Other->ForeignKeyHolds(C.SessionID, static_cast<TACRConstraintDefForeignKey &>(*K), C.Record(),
                                    C.CurrentRecordID, C.Journal))
        RaiseACRFmt(11420, {K->Name, A.Other->TableName()}, "Constraint foreign key '%s' violated in table '%s'");
    }
  }
}

bool TACRTableData::DefaultKeyOnUpdate(TACRTableCursor &C, const TACRActionRows &A, const TACRRecordID &Updated,
                                       const uint8_t *New) {
  if (!A.Key) return false;
  // The updated record leaves its old key: the default key names another row of this table, or
  // the updated record's new key (which it holds once it is stored).
  TACRDeletePlan Away;
  Away.Gone.insert(TACRDeletePlan::Key(this, Updated));
  if (!A.Other->ForeignKeyViolated(*A.Key, C.Record(), C.SessionID, &Away)) return false;
  TACRFieldDefs &Fields = *GetFieldDefs(), &OtherFields = *A.Other->GetFieldDefs();
  if (!std::all_of(A.Pairs.begin(), A.Pairs.end(), [&](const TPair &P) {
        return IsFieldNull(C.Record(), P.There) ||
               SameValue(OtherFields, C.Record(), P.There, Fields, New, P.Here, P.NoCase, false);
      }))
    RaiseACRFmt(11420, {A.Key->Name, A.Other->TableName()}, "Constraint foreign key '%s' violated in table '%s'");
  return true;
}

namespace {
// A referencing row read into a cursor of its table; false when it is gone already (an earlier
// cascade took it).
bool ReadReferencingRow(TACRTableData &Table, const TACRTableCursor &From, const TACRRecordID &ID, TACRTableCursor &C) {
  C.TableName = Table.TableName();
  C.SessionID = From.SessionID;
  C.Session = From.Session;
  C.Journal = From.Journal;
  C.RecordBuffer.assign(static_cast<size_t>(Table.GetFieldDefs()->RecordMemorySize()), 0);
  C.CurrentRecordID = ID;
  TACRGetRecordRequest R;
  R.RecordID = ID;
  R.RecordBuffer = C.Record();
  Table.GetRecordManager()->GetRecord(R);
  return R.GetRecordResult == grrOK;
}

// A record whose delete is being followed: its table, id and stored values, the action of its
// table being worked through (Index) and the referencing rows that action reached (Rows, Next
// the first one not yet dealt with).
struct TDeleteStep {
  TACRTableData *Table;
  TACRRecordID ID;
  std::vector<uint8_t> Record;
  int32_t Index = 0;
  TACRActionRows Rows;
  size_t Next = 0;
};
} // namespace

TACRTableData::TRestrictsChecked TACRTableData::RefuseRestrictedDeletes(TACRTableCursor &Cursor,
                                                                        const std::vector<TACRRecordID> &Rows) {
  if (Rows.empty() || !IsReferenced()) return {};
  std::lock_guard<std::recursive_mutex> G(FLock);
  const auto Referencing = [&](TACRTableData &X, const TACRConstraintDefForeignKeyAction &A) {
    return ACRUpperName(A.Table.Name) == ACRUpperName(X.TableName()) ? &X : FDatabase->FindTableByName(A.Table.Name);
  };
  const auto ActionOf = [](TACRTableData &X, int32_t I) -> const TACRConstraintDefForeignKeyAction * {
    const TACRConstraintDef *D = X.FConstraintManager->ConstraintDefs().GetConstraintDef(I);
    return D->ConstraintType == ctForeignKeyAction ? static_cast<const TACRConstraintDefForeignKeyAction *>(D)
                                                   : nullptr;
  };
  // The tables the statement's actions can change: those an action of a changed table reaches.
  const auto Changes = [](uint8_t Rule) { return Rule == rrCascade || Rule == rrSetNull || Rule == rrSetDefault; };
  std::vector<TACRTableData *> Changed{this};
  for (size_t I = 0; I < Changed.size(); ++I) {
    TACRTableData &X = *Changed[I];
    if (!X.FConstraintManager) continue;
    for (int32_t K = 0; K < X.FConstraintManager->ConstraintDefs().GetCount(); ++K) {
      const TACRConstraintDefForeignKeyAction *A = ActionOf(X, K);
      if (!A || (!Changes(A->OnDelete) && !Changes(A->OnUpdate))) continue;
      TACRTableData *Y = Referencing(X, *A);
      // A missing table is reported by the row-by-row delete; this table's own rows may change
      // before they go.
      if (!Y || Y == this) return {};
      if (std::find(Changed.begin(), Changed.end(), Y) == Changed.end()) Changed.push_back(Y);
    }
  }
  // The restricting keys of tables no action changes: the rows each names among Rows, or every
  // row when the table is the larger.
  struct TFixed {
    int32_t Index;
    bool Every;
    std::set<std::pair<int32_t, int32_t>> Named;
  };
  std::vector<TFixed> Fixed;
  for (int32_t K = 0; K < FConstraintManager->ConstraintDefs().GetCount(); ++K) {
    const TACRConstraintDefForeignKeyAction *A = ActionOf(*this, K);
    if (!A || A->OnDelete != rrNone) continue;
    TACRTableData *Y = Referencing(*this, *A);
    if (!Y || std::find(Changed.begin(), Changed.end(), Y) != Changed.end() || !Y->FRecordManager) continue;
    TFixed &F = Fixed.emplace_back(TFixed{K, true, {}});
    const TACRConstraintDefForeignKey *FK = nullptr;
    if (Y->FConstraintManager) {
      TACRConstraintDefs &YD = Y->FConstraintManager->ConstraintDefs();
      const int32_t At = YD.IndexOfName(A->ForeignKey.Name);
      if (At >= 0 && YD.GetConstraintDef(At)->ConstraintType == ctForeignKey)
        FK = static_cast<const TACRConstraintDefForeignKey *>(YD.GetConstraintDef(At));
    }
    if (!FK || Y->FRecordManager->GetRecordCount() > static_cast<int64_t>(Rows.size())) continue;
    F.Every = false;
    std::lock_guard<std::recursive_mutex> YG(Y->FLock);
    std::vector<uint8_t> Record(static_cast<size_t>(std::max(Y->GetFieldDefs()->RecordMemorySize(), 1)));
    std::vector<TACRRecordID> Named;
    TACRGetRecordRequest R;
    R.SessionID = Cursor.SessionID;
    R.GetRecordMode = grmNext;
    R.RecordBuffer = Record.data();
    R.GoFirst = 1;
    for (Y->FRecordManager->GetRecord(R); R.GetRecordResult == grrOK; Y->FRecordManager->GetRecord(R)) {
      R.GoFirst = 0;
      Named.clear();
      Y->ForeignKeyViolated(*FK, Record.data(), Cursor.SessionID, nullptr, &Named);
      for (const TACRRecordID &ID : Named) F.Named.insert({ID.PageNo, int32_t(ID.PageItemNo)});
    }
  }
  if (Fixed.empty()) return {};
  // The rows in the statement's order, each checked as its delete checks it (which raises).
  std::vector<uint8_t> Old(static_cast<size_t>(std::max(GetFieldDefs()->RecordMemorySize(), 1)));
  TACRActionRows Out;
  for (const TACRRecordID &ID : Rows) {
    bool Read = false;
    for (const TFixed &F : Fixed) {
      if (!F.Every && !F.Named.count({ID.PageNo, int32_t(ID.PageItemNo)})) continue;
      if (!Read) {
        TACRGetRecordRequest R;
        R.SessionID = Cursor.SessionID;
        R.RecordID = ID;
        R.RecordBuffer = Old.data();
        FRecordManager->GetRecord(R);
        if (R.GetRecordResult != grrOK) break;
        Read = true;
      }
      ActionRows(Cursor, F.Index, ID, Old.data(), nullptr, Out);
    }
  }
  FRestrictsChecked.clear();
  for (const TFixed &F : Fixed) FRestrictsChecked.push_back(F.Index);
  return TRestrictsChecked(this);
}

void TACRTableData::FollowDeleteActions(TACRTableCursor &Cursor, const TACRRecordID &ID, const uint8_t *Old) {
  // The cascades are followed depth first on a work list of their own, in the order a call per
  // row would take them (each referencing row's own cascades before the next row, a row deleted
  // after the rows under it), so a chain of any length takes no stack. A row whose delete is
  // being followed is passed over when a cascade comes back to it, so a cycle ends.
  std::set<TACRDeletePlan::TKey> Running;
  std::vector<TDeleteStep> Steps;
  auto Begin = [&](TACRTableData *T, const TACRRecordID &RowID, const uint8_t *Record) {
    Running.insert(TACRDeletePlan::Key(T, RowID));
    TDeleteStep &S = Steps.emplace_back();
    S.Table = T;
    S.ID = RowID;
    S.Record.assign(Record, Record + T->GetFieldDefs()->RecordMemorySize());
  };
  Begin(this, ID, Old);
  while (!Steps.empty()) {
    TDeleteStep &S = Steps.back();
    TACRTableData &T = *S.Table;
    std::lock_guard<std::recursive_mutex> G(T.FLock);
    if (S.Next < S.Rows.IDs.size()) {
      const TACRRecordID RowID = S.Rows.IDs[S.Next++];
      TACRTableData &Other = *S.Rows.Other;
      TACRTableCursor C;
      if (!ReadReferencingRow(Other, Cursor, RowID, C)) continue;
      if (S.Rows.Action == rrCascade) {
        if (!Running.count(TACRDeletePlan::Key(&Other, RowID))) Begin(&Other, RowID, C.Record());
        continue;
      }
      T.ChangeReferencingRow(C, S.Rows, nullptr);
      // The default key's row is there now, but the statement may delete it later: the row is
      // checked again at the statement's end.
      if (S.Rows.Action == rrSetDefault && S.Rows.Key && C.Journal) C.Journal->CheckAtEnd(Other, RowID, *S.Rows.Key);
      continue;
    }
    if (T.FConstraintManager && S.Index < T.FConstraintManager->ConstraintDefs().GetCount()) {
      const int32_t Index = S.Index++;
      S.Next = 0;
      // A restricting key checked for the statement's rows before they went is not asked again.
      const bool Checked =
          &T == this && Steps.size() == 1 &&
          std::find(FRestrictsChecked.begin(), FRestrictsChecked.end(), Index) != FRestrictsChecked.end();
      if (Checked || !T.ActionRows(Cursor, Index, S.ID, S.Record.data(), nullptr, S.Rows)) S.Rows.IDs.clear();
      continue;
    }
    // Every action of the record is done: it goes (the first record is deleted by its caller).
    const TDeleteStep Done = std::move(S);
    Steps.pop_back();
    Running.erase(TACRDeletePlan::Key(Done.Table, Done.ID));
    if (!Steps.empty()) {
      TACRTableCursor C;
      if (ReadReferencingRow(*Done.Table, Cursor, Done.ID, C)) Done.Table->DeleteStoredRecord(C);
    }
  }
}

void TACRTableData::ForeignKeyActions(TACRTableCursor &Cursor, const uint8_t *Old, const uint8_t *New) {
  if (!New) {
    FollowDeleteActions(Cursor, Cursor.CurrentRecordID, Old);
    return;
  }
  TACRConstraintDefs &Defs = FConstraintManager->ConstraintDefs();
  TACRActionRows Rows;
  const TACRRecordID Updated = Cursor.CurrentRecordID;
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    if (!ActionRows(Cursor, I, Updated, Old, New, Rows)) continue;
    TACRTableCursor C;
    for (const TACRRecordID &ID : Rows.IDs)
      if (Rows.Other == this && ID == Updated) ChangeUpdatedRecord(Cursor, Rows, New);
      else if (ReadReferencingRow(*Rows.Other, Cursor, ID, C)) ChangeReferencingRow(C, Rows, New, &Updated);
  }
}

void TACRTableData::ValidateForeignKeys(TACRTableCursor &) {
  TACRFieldDefs &Fields = *GetFieldDefs();
  TACRConstraintDefs &Defs = FConstraintManager->ConstraintDefs();
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    if (Defs.GetConstraintDef(I)->ConstraintType != ctForeignKey) continue;
    auto &FK = static_cast<TACRConstraintDefForeignKey &>(*Defs.GetConstraintDef(I));
    TACRTableData *Ref =
        ACRUpperName(FK.Table.Name) == ACRUpperName(FTableName) ? this : FDatabase->FindTableByName(FK.Table.Name);
    if (!Ref || !Ref->GetFieldDefs())
      RaiseACRFmt(11435, {FK.Name, FTableName, FK.Table.Name},
                  "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist");
    TACRIndexDef *PK = Ref->IndexManager()->IndexDefs().FindPrimaryIndex();
    if (!PK)
      RaiseACRFmt(11442, {FK.Name, FTableName, Ref->TableName()},
                  "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary key");
    if (PK->GetColumnCount() != static_cast<int32_t>(FK.Columns.size()))
      RaiseACRFmt(11443, {FK.Name, FTableName, Ref->TableName()},
                  "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key that does "
                  "not correspond foreign key by number of fields");
    for (size_t K = 0; K < FK.Columns.size(); ++K) {
      const TACRFieldDef *F = Fields.FindFieldDef(FK.Columns[K].Name);
      if (!F)
        RaiseACRFmt(11444, {FK.Name, FTableName, FK.Columns[K].Name},
                    "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist");
      const std::string &PKName = PK->GetColumn(static_cast<int32_t>(K))->Name;
      const TACRFieldDef *P = Ref->GetFieldDefs()->FindFieldDef(PKName);
      if (!P)
        RaiseACRFmt(11445, {FK.Name, FTableName, PKName, Ref->TableName()},
                    "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not exist in "
                    "referenced table '%s'");
      // Texts pair only with texts: a text key never equals a number the way the check compares.
      if (GetResultBaseFieldType(F->BaseType, P->BaseType) == bftNone || !IsScalarAdvFieldType(F->AdvType) ||
          !IsScalarAdvFieldType(P->AdvType) || IsTextBaseType(F->BaseType) != IsTextBaseType(P->BaseType))
        RaiseACRFmt(11446, {FK.Name, FTableName, F->Name, P->Name, Ref->TableName()},
                    "Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and primary "
                    "key field '%s' of the referenced table '%s' mismatches");
    }
    TACRConstraintDefForeignKeyAction *A = Ref->ConstraintManager()->AddForeignKeyAction(FK, FTableName, -1);
    if (A) FK.ForeignKey = {A->Name, A->ObjectID};
  }
}

void TACRTableData::DeleteConstraint(int32_t SessionID, const std::string &Name, bool IgnoreForeignKeys,
                                     bool SkipPrimaryCheck) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
  const int32_t Pos = D.IndexOfName(Name);
  if (Pos < 0) RaiseACRFmt(11482, {Name, FTableName}, "Error - constraint '%s' does not exist in table '%s'");
  TACRConstraintDef &C = *D.GetConstraintDef(Pos);
  if (C.ConstraintType != ctPrimaryKey) {
    if ((C.ConstraintType == ctForeignKey || C.ConstraintType == ctForeignKeyAction) && !IgnoreForeignKeys) {
      const auto &F = static_cast<const TACRConstraintDefForeignKeyAction &>(C);
      TACRTableData *Other =
          ACRUpperName(F.Table.Name) == ACRUpperName(FTableName) ? this : FDatabase->FindTableByName(F.Table.Name);
      // The other end: the action record of a foreign key, or the foreign key of an action.
      std::string Counterpart = F.ForeignKey.Name;
      if (Other && C.ConstraintType == ctForeignKey && Counterpart.empty()) {
        TACRConstraintDefs &OD = Other->ConstraintManager()->ConstraintDefs();
        for (int32_t I = 0; I < OD.GetCount(); ++I)
          if (OD.GetConstraintDef(I)->ConstraintType == ctForeignKeyAction &&
              static_cast<const TACRConstraintDefForeignKeyAction &>(*OD.GetConstraintDef(I)).ForeignKey.Name == C.Name)
            Counterpart = OD.GetDef(I)->Name;
      }
      const std::string Own = C.Name;
      if (Other && !Counterpart.empty() && Other->ConstraintManager()->ConstraintDefs().IndexOfName(Counterpart) >= 0)
        Other->DeleteConstraint(SessionID, Counterpart, true, true);
      const int32_t Again = D.IndexOfName(Own);
      if (Again >= 0) D.Delete(Again);
    } else {
      D.Delete(Pos);
    }
    return;
  }
  if (!SkipPrimaryCheck && IsReferenced())
    RaiseACRFmt(
        11483, {Name, FTableName},
        "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) referencing this table exists");
  // Every foreign key referencing this table goes first, then the primary index with its
  // constraint.
  for (int32_t I = D.GetCount() - 1; I >= 0; --I)
    if (I < D.GetCount() && D.GetConstraintDef(I)->ConstraintType == ctForeignKeyAction)
      DeleteConstraint(SessionID, D.GetDef(I)->Name, false, true);
  const int32_t IndexID = static_cast<const TACRConstraintDefUnique &>(*D.GetDef(D.IndexOfName(Name))).Pairs[2].ID;
  if (FIndexManager->IndexDefs().FindByObjectID(IndexID)) {
    TACRTableCursor Cursor;
    Cursor.SessionID = SessionID;
    DeleteIndex(IndexID, &Cursor);
  }
  const int32_t Left = D.IndexOfName(Name);
  if (Left >= 0) D.Delete(Left);
}

void TACRTableData::UpdateAllRecords(TACRTableCursor &Cursor, const std::vector<std::string> &FieldNames, bool Cascade,
                                     const std::vector<const TACRVariant *> &Values) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (FieldNames.size() != Values.size())
    RaiseACRFmt(11448, {int64_t(Values.size()), int64_t(FieldNames.size())},
                "Invalid item number - ItemNo = %d, ItemCount = %d");
  TACRFieldDefs &Fields = *GetFieldDefs();
  std::vector<int32_t> Nos;
  for (const std::string &N : FieldNames) {
    const int32_t No = Fields.IndexOfName(N);
    if (No < 0) RaiseACRFmt(11447, {N, FTableName}, "Cannot find field %s in table %s");
    Nos.push_back(No);
  }
  const TACRCursorPosition Saved{static_cast<uint8_t>(Cursor.Bof), static_cast<uint8_t>(Cursor.Eof),
                                 Cursor.CurrentRecordID};
  const std::vector<TACRRecordID> IDs = CursorRecordIDs(Cursor);
  const int32_t Size = FRecordManager->GetRecordSize();
  // Every record or none: the rows changed, here and by the actions, are noted until the last
  // record is stored.
  TACRJournalGuard Journal(Cursor);
  try {
    for (const TACRRecordID &ID : IDs) {
      Cursor.RecordBuffer.assign(static_cast<size_t>(Size), 0);
      TACRGetRecordRequest R;
      R.SessionID = Cursor.SessionID;
      R.RecordID = ID;
      R.RecordBuffer = Cursor.Record();
      FRecordManager->GetRecord(R);
      if (R.GetRecordResult != grrOK)
        RaiseACRFmt(11449, {ID.PageNo, int(ID.PageItemNo), FTableName},
                    "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'");
      Cursor.OldRecordBuffer = Cursor.RecordBuffer;
      Cursor.CurrentRecordID = ID;
      for (size_t K = 0; K < Nos.size(); ++K) {
        const TACRFieldDef &F = *Fields.GetFieldDef(Nos[K]);
        const TACRVariant *V = Values[K];
        if (!V || V->IsNull()) {
          SetFieldNull(Cursor.Record(), Nos[K], true);
          continue;
        }
        TACRVariant X(F.BaseType);
        X.Assign(*V, 1);
        X.CastTo(F.BaseType);
        std::memset(Cursor.Record() + F.MemoryOffset, 0, static_cast<size_t>(F.MemorySize));
        std::memcpy(Cursor.Record() + F.MemoryOffset, X.Data(),
                    static_cast<size_t>(std::min(X.DataSize(), F.MemorySize)));
        if (IsTextBaseType(F.BaseType)) {
          const int32_t Term = IsWideBaseType(F.BaseType) ? 2 : 1;
          std::memset(Cursor.Record() + F.MemoryOffset + F.MemorySize - Term, 0, static_cast<size_t>(Term));
        }
        SetFieldNull(Cursor.Record(), Nos[K], false);
      }
      CheckRecordConstraints(&Cursor, Cursor.SessionID, Cascade, ID, 0, 0, Cursor.Record());
      UpdateRecord(Cursor);
    }
    Journal.Commit();
  } catch (...) {
    Journal.Undo();
    PlaceAfterUndo(Cursor, Saved);
    throw;
  }
}
