// The managers a table's data delegates to: column definitions and their defaults, index
// definitions with their open B-tree indexes, and the table's AutoInc sequences.
#include "dbengine/core/tables/ACRTableManagers.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRSession.h"
#include "dbengine/core/tables/ACRTableData.h"

namespace {
// Returns a uniformly drawn value from 0 to Limit - 1. The generator is seeded once per process
// and shared by every caller.
int32_t RandomBelow(int32_t Limit) {
  static std::mt19937 Gen(std::random_device{}());
  return std::uniform_int_distribution<int32_t>(0, Limit - 1)(Gen);
}
} // namespace

// ---- Sequence manager ---------------------------------------------------------------------------

TACRBaseSequenceManager::TACRBaseSequenceManager(TACRDatabaseData *Database) : FDatabase(Database) {}

// Looks the sequence up by object ID and raises when it is absent, so the result is never null.
TACRSequenceDef *TACRBaseSequenceManager::GetSequence(int32_t ID) {
  auto *S = static_cast<TACRSequenceDef *>(FSequences.FindByObjectID(ID));
  if (!S) RaiseACRFmt(30013, {ID}, "Sequence #%d not found");
  return S;
}

// Advances the sequence. With a session, it also records the new value under the sequence's name,
// which is what LastValue reads back later. Without a session, nothing is recorded.
int64_t TACRBaseSequenceManager::NextValue(TACRBaseSession *Session, int32_t ID) {
  auto *S = static_cast<TACRSequenceDef *>(FSequences.FindByObjectID(ID));
  if (!S) RaiseACRFmt(30010, {ID}, "Sequence #%d not found");
  const int64_t V = S->NextValue();
  if (Session) Session->SetSequenceLastValue(S->Name, V);
  return V;
}

// Reads the value this session last took from NextValue, not the sequence's current state. It
// raises 30012 when there is no session or the session never called NextValue for this sequence.
int64_t TACRBaseSequenceManager::LastValue(TACRBaseSession *Session, int32_t ID) {
  auto *S = static_cast<TACRSequenceDef *>(FSequences.FindByObjectID(ID));
  if (!S) RaiseACRFmt(30011, {ID}, "Sequence #%d not found");
  int64_t V = 0;
  if (!Session || !Session->FindSequenceLastValue(S->Name, V))
    RaiseACRFmt(30012, {S->Name}, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first");
  return V;
}

std::string TACRBaseSequenceManager::MakeAutoIncSequenceName(const std::string &FieldName,
                                                             const std::string &TableName) const {
  // For table "T" and field "F" the base is "$S_Autoinc$T$F". While a sequence of that name
  // exists, a random suffix from 0 to 65534 is appended to the base, and the loop retries until
  // the name is free.
  const std::string Base = "$S_Autoinc$" + TableName + "$" + FieldName;
  std::string Name = Base;
  while (FSequences.IndexOfName(Name) >= 0) Name = Base + std::to_string(RandomBelow(65535));
  return Name;
}

// ---- Field manager ------------------------------------------------------------------------------

TACRBaseFieldManager::TACRBaseFieldManager(TACRTableData *TableData, TACRBaseSequenceManager *Sequences)
    : FTableData(TableData), FSequences(Sequences) {
  // The definitions take the manager's format version here, and again before every load and save,
  // so they always read and write in that version.
  FFieldDefs.FormatVersion = FormatVersion;
}

void TACRBaseFieldManager::LoadFromStream(TStream &Stream) {
  FFieldDefs.FormatVersion = FormatVersion;
  FFieldDefs.LoadFromStream(Stream);
}

void TACRBaseFieldManager::SaveToStream(TStream &Stream) {
  FFieldDefs.FormatVersion = FormatVersion;
  FFieldDefs.SaveToStream(Stream);
}

// Fills a fresh record with column defaults and, when WithAutoInc is set, with new AutoInc values.
// The early return skips the column walk when the definitions report neither.
void TACRBaseFieldManager::ApplyDefaults(TACRBaseSession *Session, uint8_t *Record, bool WithAutoInc) {
  if (!FFieldDefs.HasAutoInc && !FFieldDefs.HasDefaults) return;
  for (int32_t I = 0; I < FFieldDefs.GetCount(); ++I) {
    const TACRFieldDef &F = *FFieldDefs.GetFieldDef(I);
    uint8_t *Slot = Record + F.MemoryOffset;
    const TACRVariant *D = F.DefaultValue.get();
    // A default is written only when it is of the column's own type; it never fills more than
    // the slot, and a text keeps its terminator inside the slot.
    if (D && !D->IsNull() && D->DataType() == F.BaseType && !IsBLOBBaseType(F.BaseType)) {
      // Example: a wide text column with a 10-byte slot and a 20-byte default gives N = min(20,
      // 10) = 10, then min(10, 10 - 2) = 8. The slot is zeroed, 8 bytes are copied, and the last 2
      // bytes stay zero as the terminator.
      int32_t N = std::min(D->DataSize(), F.MemorySize);
      if (IsTextBaseType(F.BaseType)) {
        const int32_t Term = IsWideBaseType(F.BaseType) ? 2 : 1;
        N = std::min(N, F.MemorySize - Term);
        std::memset(Slot, 0, static_cast<size_t>(F.MemorySize));
      }
      if (N > 0) std::memcpy(Slot, D->Data(), static_cast<size_t>(N));
      SetFieldNull(Record, I, false);
    }
    // This runs after the default step, so an AutoInc value overwrites any default written into
    // the same slot. Each call draws a new sequence value.
    if (WithAutoInc && IsAutoIncAdvFieldType(F.AdvType)) {
      const int64_t V = FSequences->NextValue(Session, F.SequenceID);
      uint8_t Bytes[8];
      ACRStore<int64_t>(Bytes, V); // little-endian: the first bytes are the low ones
      // Only the first MemorySize bytes of the stored 64-bit value are copied, at most 8. Example:
      // a 4-byte column receives the low 4 bytes.
      std::memcpy(Slot, Bytes, static_cast<size_t>(std::min(F.MemorySize, 8)));
      SetFieldNull(Record, I, false);
    }
  }
}

// ---- Index manager ------------------------------------------------------------------------------

TACRBaseIndexManager::TACRBaseIndexManager(TACRTableData *TableData) : FTableData(TableData) {}

// Drops the temporary index definitions before the open indexes are cleared. Any failure is
// swallowed.
TACRBaseIndexManager::~TACRBaseIndexManager() {
  try {
    DropTemporaryIndexes(-2);
  } catch (...) {
    // Destruction must not fail; the pages go with the page manager.
  }
  FOpenIndexes.clear();
}

// Open indexes were constructed against the previous table data, so they are discarded before the
// pointer changes. Later GetIndex calls reopen them against the new table.
void TACRBaseIndexManager::SetTableData(TACRTableData *T) {
  FOpenIndexes.clear();
  FTableData = T;
}

// Reads the index definitions and then the table's page manager. SaveToStream writes in the same
// order, and the two must stay matched.
void TACRBaseIndexManager::LoadFromStream(TStream &Stream) {
  FIndexDefs.LoadFromStream(Stream);
  FTableData->GetPageManager()->LoadFromStream(Stream);
}

void TACRBaseIndexManager::SaveToStream(TStream &Stream) {
  FIndexDefs.SaveToStream(Stream);
  FTableData->GetPageManager()->SaveToStream(Stream);
}

// Creates the temporary page manager on first use. It is the only place it is created.
TACRPageManager *TACRBaseIndexManager::GetIndexPageManager() {
  if (!FTemporaryPages) FTemporaryPages = std::make_unique<TACRTemporaryPageManager>();
  return FTemporaryPages.get();
}

void TACRBaseIndexManager::AssignIndexDefs(const TACRIndexDefs &Defs) { FIndexDefs.Assign(Defs); }

TACRPageManager *TACRBaseIndexManager::GetPageManagerForIndex(const TACRIndexDef &Def) {
  // Temporary indexes keep their pages in the manager's own temporary page manager; all others use
  // the table's page manager.
  return Def.Temporary ? GetIndexPageManager() : FTableData->GetPageManager();
}

int32_t TACRBaseIndexManager::FindIndexForFields(const std::vector<std::string> *Names,
                                                 const std::vector<std::string> *Directions,
                                                 const std::vector<std::string> *CaseOptions) const {
  return FIndexDefs.FindIndexForColumns(Names, Directions, CaseOptions);
}

// Linear scan over the open indexes. Entries whose IndexDef is null never match.
TACRBTreeIndex *TACRBaseIndexManager::FindOpenIndex(int32_t ID) const {
  for (const auto &I : FOpenIndexes)
    if (I->IndexDef() && I->IndexDef()->ObjectID == ID) return I.get();
  return nullptr;
}

// Returns an open index, opening it on demand. The pointer stays valid until CloseIndex for that
// ID, SetTableData or destruction removes it from the list.
TACRBTreeIndex *TACRBaseIndexManager::GetIndex(int32_t ID) {
  if (TACRBTreeIndex *I = FindOpenIndex(ID)) return I;
  return OpenIndex(ID);
}

// Raises 20018 when no definition has this ID. The new index is owned by the open list.
TACRBTreeIndex *TACRBaseIndexManager::OpenIndex(int32_t ID) {
  auto *Def = static_cast<TACRIndexDef *>(FIndexDefs.FindByObjectID(ID));
  if (!Def) RaiseACR(20018, "Index not found");
  auto I = std::make_unique<TACRBTreeIndex>(FTableData);
  I->OpenIndex(*Def);
  FOpenIndexes.push_back(std::move(I));
  return FOpenIndexes.back().get();
}

// Removes and destroys only the first open index with this ID. An ID that is not open is ignored.
void TACRBaseIndexManager::CloseIndex(int32_t ID) {
  for (auto It = FOpenIndexes.begin(); It != FOpenIndexes.end(); ++It)
    if ((*It)->IndexDef() && (*It)->IndexDef()->ObjectID == ID) {
      FOpenIndexes.erase(It);
      return;
    }
}

// The definition is copied into the list under a new database-wide object ID before the build. If
// the build fails, BuildIndex deletes that copy again.
int32_t TACRBaseIndexManager::AddIndex(TACRTableCursor &Cursor, TACRIndexDef &Def) {
  Def.ObjectID = FTableData->Database()->NextObjectId();
  FIndexDefs.AddDef(std::make_unique<TACRIndexDef>())->Assign(Def);
  BuildIndex(Cursor, Def);
  return Def.ObjectID;
}

// The position is found before building so it can be updated on success or deleted on failure. The
// built index object is not kept open; later GetIndex calls reopen it from the definition.
void TACRBaseIndexManager::BuildIndex(TACRTableCursor &Cursor, TACRIndexDef &Def) {
  const int32_t Pos = FIndexDefs.IndexOfObjectID(Def.ObjectID);
  auto Index = std::make_unique<TACRBTreeIndex>(FTableData);
  try {
    Index->CreateIndex(Cursor, Def);
    // A unique index refuses rows whose keys repeat.
    if (Def.Unique || Def.Primary) {
      TACRKeyPath Path;
      // Entries are visited in key order, so equal keys are adjacent and comparing each key with
      // the previous one finds every repeat. Example: keys 3, 5, 5 raise on the third entry.
      std::vector<uint8_t> Prev, Key(static_cast<size_t>(Index->KeyRef().KeyLength));
      const int32_t Session = Cursor.GetSessionID();
      // The buffer is at least 1 byte long, even for a zero record size.
      std::vector<uint8_t> Rec(static_cast<size_t>(std::max(FTableData->GetRecordManager()->GetRecordSize(), 1)));
      for (bool Ok = Index->GotoFirst(Session, Path); Ok; Ok = Index->NextAtPath(Session, Path)) {
        TACRGetRecordRequest R;
        R.SessionID = Session;
        R.RecordID = Index->GetRecordIDAtPath(Session, Path);
        R.RecordBuffer = Rec.data();
        FTableData->GetRecordManager()->GetRecord(R);
        Index->KeyRef().MakeKey(Rec.data(), Key.data());
        if (!Prev.empty() && Index->KeyRef().CompareKeys(Prev.data(), Key.data()) == 0) {
          if (Def.Primary) RaiseACRFmt(30319, {Def.Name}, "Primary Key constraint '%s' violated. Duplicate found.");
          RaiseACRFmt(30320, {Def.Name}, "Constraint unique '%s' violated. Duplicate found.");
        }
        Prev = Key;
      }
    }
    // Copies the built index's definition back into the stored one, so values set while creating
    // the index are kept.
    if (Pos >= 0) FIndexDefs.GetIndexDef(Pos)->Assign(*Index->IndexDef());
  } catch (...) {
    // Frees the partly built index and commits that on the page manager matching the definition.
    // Errors in this cleanup are swallowed, so the original exception is the one rethrown.
    try {
      Index->FreeIndex(Cursor.GetSessionID());
      GetPageManagerForIndex(Def)->CommitSession(Cursor.GetSessionID());
    } catch (...) {
    }
    if (Pos >= 0) FIndexDefs.Delete(Pos);
    Def.IndexHandle = -1;
    throw;
  }
}

// GetIndex opens the index if needed so its pages can be freed. The definition's handle is reset
// to -1, and the definition itself stays in the list.
void TACRBaseIndexManager::ReleaseIndex(int32_t SessionID, int32_t ID) {
  TACRBTreeIndex *I = GetIndex(ID);
  I->FreeIndex(SessionID);
  if (auto *Def = static_cast<TACRIndexDef *>(FIndexDefs.FindByObjectID(ID))) Def->IndexHandle = -1;
  CloseIndex(ID);
}

void TACRBaseIndexManager::ReleaseAllIndexes(int32_t SessionID) {
  // Frees every index but keeps all definitions.
  for (int32_t I = 0; I < FIndexDefs.GetCount(); ++I) ReleaseIndex(SessionID, FIndexDefs.GetDef(I)->ObjectID);
}

void TACRBaseIndexManager::DropIndex(int32_t SessionID, int32_t ID) {
  ReleaseIndex(SessionID, ID);
  const int32_t Pos = FIndexDefs.IndexOfObjectID(ID);
  if (Pos >= 0) FIndexDefs.Delete(Pos);
}

void TACRBaseIndexManager::DropAllIndexes(int32_t SessionID) {
  while (FIndexDefs.GetCount() > 0) DropIndex(SessionID, FIndexDefs.GetDef(0)->ObjectID);
}

// The position is not advanced after a drop, because DropIndex deletes the definition and shifts
// later ones down. Temporary pages are committed only if something was dropped.
void TACRBaseIndexManager::DropTemporaryIndexes(int32_t SessionID) {
  bool Touched = false;
  for (int32_t I = 0; I < FIndexDefs.GetCount();) {
    const TACRIndexDef &D = *FIndexDefs.GetIndexDef(I);
    if (D.Temporary) {
      DropIndex(SessionID, D.ObjectID);
      Touched = true;
    } else {
      ++I;
    }
  }
  CommitTemporaryPages(SessionID, Touched);
}

void TACRBaseIndexManager::CommitTemporaryPages(int32_t SessionID, bool Touched) {
  // Memory and temporary databases have no transactions: temporary index pages are committed
  // right away.
  if (Touched && FTemporaryPages) FTemporaryPages->CommitSession(SessionID);
}

void TACRBaseIndexManager::ApplyKeys(TACRTableCursor &Cursor, int Op, const std::vector<int32_t> *KeyChecked) {
  // Op 0 inserts, 1 updates, 2 deletes the record's keys in every index. When one index fails,
  // the indexes already changed are changed back, so the table's indexes stay in step.
  auto Apply = [&](TACRBTreeIndex &X, int Kind) {
    if (Kind == 0) X.InsertRecord(Cursor);
    else if (Kind == 2) X.DeleteRecord(Cursor);
    else {
      std::swap(Cursor.RecordBuffer, Cursor.OldRecordBuffer);
      try {
        X.UpdateRecord(Cursor);
      } catch (...) {
        std::swap(Cursor.RecordBuffer, Cursor.OldRecordBuffer);
        throw;
      }
      std::swap(Cursor.RecordBuffer, Cursor.OldRecordBuffer);
    }
  };
  auto Sync = [&](TACRIndexDef &D, TACRBTreeIndex &X) {
    // Copies a handle the index changed back into the table's definition.
    if (X.IndexDef()->IndexHandle != D.IndexHandle) D.IndexHandle = X.IndexDef()->IndexHandle;
  };
  // Indexes that check keys go first, so that a refusal leaves the others untouched (taking a
  // key out of a non-unique index and putting it back may move it among its equals).
  const int32_t Count = FIndexDefs.GetCount();
  // Deletes never check keys, and an empty or null list turns checking off.
  const bool Checking = Op != 2 && KeyChecked && !KeyChecked->empty();
  // Each index's place in the order, and whether it checks keys, found once.
  int32_t InlineOrder[16];
  uint8_t InlineChecked[16];
  std::vector<int32_t> HeapOrder;
  std::vector<uint8_t> HeapChecked;
  int32_t *Order = InlineOrder;
  uint8_t *Checked = InlineChecked;
  if (Count > 16) {
    HeapOrder.resize(static_cast<size_t>(Count));
    HeapChecked.resize(static_cast<size_t>(Count));
    Order = HeapOrder.data();
    Checked = HeapChecked.data();
  }
  int32_t Placed = 0;
  for (int32_t I = 0; I < Count; ++I) {
    Checked[I] = Checking && std::find(KeyChecked->begin(), KeyChecked->end(), FIndexDefs.GetIndexDef(I)->ObjectID) !=
                                 KeyChecked->end();
    if (Checked[I]) Order[Placed++] = I;
  }
  for (int32_t I = 0; I < Count; ++I)
    if (!Checked[I]) Order[Placed++] = I;
  auto Checks = [&](int32_t I) { return Checked[I] != 0; };
  bool Temp = false;
  int32_t Done = 0;
  try {
    // Done counts the indexes fully applied. The index at Done when an exception occurs is not
    // among those undone.
    for (; Done < Count; ++Done) {
      TACRIndexDef &D = *FIndexDefs.GetIndexDef(Order[Done]);
      TACRBTreeIndex *X = GetIndex(D.ObjectID);
      if (Checks(Order[Done])) {
        // A refusing index is left as it was; those before it are undone below.
        if (!(Op == 0 ? X->InsertRecordIfKeyFree(Cursor) : X->UpdateRecordIfKeyFree(Cursor)))
          throw EACRKeyRefused(D.ObjectID);
      } else if (Op == 1) X->UpdateRecord(Cursor);
      else Apply(*X, Op);
      Sync(D, *X);
      Temp = Temp || D.Temporary;
    }
  } catch (...) {
    // The undo reverses the operation: insert becomes delete, delete becomes insert, and update
    // becomes the swapped update. Indexes are undone in reverse order, and failures during the
    // undo are ignored.
    const int Undo = Op == 0 ? 2 : Op == 2 ? 0 : 3;
    for (int32_t I = Done - 1; I >= 0; --I) {
      try {
        TACRIndexDef &D = *FIndexDefs.GetIndexDef(Order[I]);
        TACRBTreeIndex *X = GetIndex(D.ObjectID);
        Apply(*X, Undo);
        Sync(D, *X);
        Temp = Temp || D.Temporary;
      } catch (...) {
      }
    }
    try {
      CommitTemporaryPages(Cursor.GetSessionID(), Temp);
    } catch (...) {
    }
    throw;
  }
  // Temporary index pages touched by this operation are committed on success as well as on
  // failure.
  CommitTemporaryPages(Cursor.GetSessionID(), Temp);
}

void TACRBaseIndexManager::InsertKeys(TACRTableCursor &Cursor, const std::vector<int32_t> *KeyChecked) {
  ApplyKeys(Cursor, 0, KeyChecked);
}
void TACRBaseIndexManager::UpdateKeys(TACRTableCursor &Cursor, const std::vector<int32_t> *KeyChecked) {
  ApplyKeys(Cursor, 1, KeyChecked);
}

// When the row is not in the cursor's buffer, the current record is first read into it. If that
// record no longer exists, there are no keys to remove.
void TACRBaseIndexManager::DeleteKeys(TACRTableCursor &Cursor, bool RowInBuffer) {
  if (RowInBuffer) {
    ApplyKeys(Cursor, 2);
    return;
  }
  TACRGetRecordRequest R;
  R.SessionID = Cursor.GetSessionID();
  R.GetRecordMode = grmCurrent;
  R.RecordID = Cursor.CurrentRecordID;
  R.RecordBuffer = Cursor.Record();
  FTableData->GetRecordManager()->GetRecord(R);
  if (R.GetRecordResult == grrNotFound) return;
  ApplyKeys(Cursor, 2);
}

void TACRBaseIndexManager::GetRecordByIndex(int32_t SessionID, TACRGetRecordRequest &Request) {
  // Except when moving to the first or last entry, the current record is checked first. If it no
  // longer exists, the request is returned without reaching the index.
  if (!Request.GoFirst && !Request.GoLast) {
    TACRGetRecordRequest Copy = Request;
    Copy.GetRecordMode = grmCurrent;
    FTableData->GetRecordManager()->GetRecord(Copy);
    if (Copy.GetRecordResult == grrNotFound) return;
  }
  GetIndex(Request.IndexID)->GetRecord(SessionID, Request);
}

int TACRBaseIndexManager::CompareRecordKeys(int32_t ID, const uint8_t *A, const int32_t *Columns, const uint8_t *B) {
  // The definition is checked first, so a bad ID raises 11497 here instead of 20018 from
  // OpenIndex.
  if (!FIndexDefs.FindByObjectID(ID)) RaiseACRFmt(11497, {ID}, "Cannot find index by ID = %d");
  TACRBTreeIndex *X = GetIndex(ID);
  int R = 0;
  try {
    // A null Columns passes 0. The index is closed afterwards on both paths, even if it was open
    // before the call.
    R = X->CompareRecordKeys(A, B, Columns ? *Columns : 0);
  } catch (...) {
    CloseIndex(ID);
    throw;
  }
  CloseIndex(ID);
  return R;
}

// Both lookups always raise 11389 or 11390.
void TACRBaseIndexManager::FindKeyByIndexLookup() { RaiseACR(11389, "Error - operation is not supported"); }
void TACRBaseIndexManager::GotoKeyByIndexLookup() { RaiseACR(11390, "Error - operation is not supported"); }
