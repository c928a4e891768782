// The engine's shared object for one open table: its managers, its attached cursors, the checks
// of table changes, and the BLOB values of its rows.
#include "dbengine/core/tables/ACRTableData.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRSession.h"

// Always raises error 30395, naming the column and the type name chosen by
// ACRCheckIndexableColumns.
void ACRRaiseUnindexableColumn(const std::string &Column, const std::string &TypeName) {
  RaiseACRFmt(30395, {Column, TypeName},
              "Column '%s' of type %s cannot be indexed: memo, BLOB and bytes values have no order");
}

// The first index column whose field has a BLOB base type, bytes or var bytes raises 30395. Its
// type is named by its advanced type when one is set, otherwise by its base type. A column name
// that matches no field is passed over here.
void ACRCheckIndexableColumns(const TACRIndexDef &Index, const TACRFieldDefs &Fields) {
  for (const auto &C : Index.Columns) {
    const TACRFieldDef *F = Fields.FindFieldDef(C->Name);
    if (!F || !(IsBLOBBaseType(F->BaseType) || F->BaseType == bftBytes || F->BaseType == bftVarBytes)) continue;
    ACRRaiseUnindexableColumn(F->Name,
                              F->AdvType != aftNone ? AdvFieldTypeName(F->AdvType) : BaseFieldTypeName(F->BaseType));
  }
}

// Only the database and the name are stored. The managers are made later by the Create steps that
// BuildTable runs, or are taken from another object by SwapContents.
TACRTableData::TACRTableData(TACRDatabaseData *Database, const std::string &TableName)
    : FDatabase(Database), FTableName(TableName) {}

TACRTableData::~TACRTableData() {
  // Indexes before the rows they point at; BLOB blocks go with the table.
  FIndexManager.reset();
  // The rest go in a fixed order. The field manager is released before the sequence manager
  // because CreateFieldManager gave it a pointer to that sequence manager.
  FConstraintManager.reset();
  FRecordManager.reset();
  FFieldManager.reset();
  FSequenceManager.reset();
}

// Null until CreateFieldManager has installed a field manager; callers below either test for that
// or run only after it.
TACRFieldDefs *TACRTableData::GetFieldDefs() { return FFieldManager ? &FFieldManager->FieldDefs() : nullptr; }

// Temporary index pages come from the index manager's own page manager. Permanent ones, or any
// when no index manager exists yet, come from the table's page manager.
TACRPageManager *TACRTableData::GetIndexPageManager(bool Temporary) {
  if (Temporary && FIndexManager) return FIndexManager->GetIndexPageManager();
  return GetPageManager();
}

// The old manager is dropped first, so a failing AssignIndexDefs leaves FIndexManager empty rather
// than holding stale defs. Every def gets a fresh object id from the database before the manager
// is installed.
void TACRTableData::CreateIndexManager(const TACRIndexDefs &Defs) {
  FIndexManager.reset();
  auto M = std::make_unique<TACRBaseIndexManager>(this);
  M->AssignIndexDefs(Defs);
  for (int32_t I = 0; I < M->IndexDefs().GetCount(); ++I)
    M->IndexDefs().GetDef(I)->ObjectID = FDatabase->NextObjectId();
  FIndexManager = std::move(M);
}

// FirstFieldOffset is set before GetRecordDataSize runs, so with no fields the cursor holds offset
// 0 when error 10131 is raised. The returned size is the same value stored in the cursor.
int32_t TACRTableData::GetRecordBufferInfo(TACRTableCursor &Cursor) {
  TACRFieldDefs *F = GetFieldDefs();
  Cursor.FirstFieldOffset = F && F->GetCount() > 0 ? F->GetFieldDef(0)->MemoryOffset : 0;
  Cursor.RecordDataSize = GetRecordDataSize();
  return Cursor.RecordDataSize;
}

// The size is where the last field def's memory ends. For example, a last field at offset 40 with
// MemorySize 8 gives 48.
int32_t TACRTableData::GetRecordDataSize() {
  TACRFieldDefs *F = GetFieldDefs();
  if (!F || F->GetCount() == 0) RaiseACR(10131, "Error creating table - no fields were specified");
  const TACRFieldDef &Last = *F->GetFieldDef(F->GetCount() - 1);
  return Last.MemoryOffset + Last.MemorySize;
}

// Refused while any cursor is attached. The indexes are released under the cursor's session, or
// under session -2 when no cursor is given.
void TACRTableData::EmptyTable(TACRTableCursor *Cursor) {
  if (!FCursors.empty()) RaiseACRFmt(10072, {FTableName}, "Cannot delete table '%s'. Table is open by another dataset");
  if (FIndexManager) FIndexManager->ReleaseAllIndexes(Cursor ? Cursor->SessionID : -2);
}

// Only refuses with 10152 while any cursor is attached; the stream is not read here.
void TACRTableData::LoadFromStream(TStream &) {
  if (!FCursors.empty()) RaiseACRFmt(10152, {FTableName}, "Cannot load table '%s'. Table is open by another dataset");
}

// Only refuses with 10153 while any cursor is attached; the stream is not written here.
void TACRTableData::SaveToStream(TStream &, uint8_t, uint8_t, TACRPlainSizeField) {
  if (!FCursors.empty()) RaiseACRFmt(10153, {FTableName}, "Cannot save table '%s'. Table is open by another dataset");
}

void TACRTableData::AttachCursor(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FCursors.push_back(&Cursor);
  // The scratch record is sized once, zeroed, when the first cursor attaches to a table that has
  // fields. It then stays until the last cursor detaches.
  if (FScratchRecord.empty() && GetFieldDefs() && GetFieldDefs()->GetCount() > 0)
    FScratchRecord.assign(static_cast<size_t>(GetFieldDefs()->RecordMemorySize()), 0);
}

// A cursor not in the list is ignored. Clearing the scratch record with the last cursor means the
// next AttachCursor sizes it again from the current field layout.
void TACRTableData::DetachCursor(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const auto It = std::find(FCursors.begin(), FCursors.end(), &Cursor);
  if (It != FCursors.end()) FCursors.erase(It);
  if (FCursors.empty()) FScratchRecord.clear();
}

int32_t TACRTableData::AddIndex(TACRIndexDef &Def, TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The columns are checked before the index manager is touched, so an unindexable column leaves
  // the indexes as they were.
  if (const TACRFieldDefs *Fields = GetFieldDefs()) ACRCheckIndexableColumns(Def, *Fields);
  // The index build is given the cursor, so the cursor's current record is saved here and put back
  // after it.
  const TACRRecordID Saved = Cursor.CurrentRecordID;
  const int32_t ID = FIndexManager->AddIndex(Cursor, Def);
  Cursor.CurrentRecordID = Saved;
  // Only a permanent index added through a non-temporary cursor gets a constraint. Its def is
  // found by the object id the index manager answered.
  if (!Def.Temporary && !Cursor.TemporaryCursor && FConstraintManager) {
    const TACRIndexDef *Added = static_cast<TACRIndexDef *>(FIndexManager->IndexDefs().FindByObjectID(ID));
    if (Added) FConstraintManager->AddIndexConstraint(*Added);
  }
  return ID;
}

void TACRTableData::DeleteIndex(int32_t IndexID, TACRTableCursor *Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // Session -2 stands for a call made without a cursor, as in EmptyTable.
  const int32_t Session = Cursor ? Cursor->SessionID : -2;
  // The def is looked up before DropIndex, while it still exists. Whether the index was temporary
  // decides both the constraint step and which page manager commits the session.
  const auto *Def = static_cast<TACRIndexDef *>(FIndexManager->IndexDefs().FindByObjectID(IndexID));
  const bool Temp = Def && Def->Temporary;
  if (Cursor && !Temp && !Cursor->TemporaryCursor && FConstraintManager)
    FConstraintManager->DeleteIndexConstraint(IndexID);
  FIndexManager->DropIndex(Session, IndexID);
  (Temp ? FIndexManager->GetIndexPageManager() : GetPageManager())->CommitSession(Session);
}

void TACRTableData::CheckRecordConstraints(TACRTableCursor *Cursor, int32_t SessionID, bool SkipForeignKeys,
                                           const TACRRecordID &ID, int32_t Param1, int32_t Param2,
                                           const uint8_t *Record, bool OnWrite) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The flag is cleared first, so a value left by an earlier write never carries over. This holds
  // even when there is no constraint manager.
  if (Cursor) Cursor->KeysCheckedOnWrite = false;
  if (!FConstraintManager) return;
  // The write finds where each key goes anyway: a duplicate is found there instead of by a
  // search of its own.
  if (OnWrite && Cursor && ChecksKeysOnWrite(ID == TACRRecordID{-1, 0})) {
    Cursor->KeyCheckedIndexes.clear();
    FConstraintManager->CheckRecord(Cursor, SessionID, SkipForeignKeys, ID, Param1, Param2, Record,
                                    &Cursor->KeyCheckedIndexes);
    // The flag is set only when the check left at least one index in KeyCheckedIndexes for the
    // write to finish.
    Cursor->KeysCheckedOnWrite = !Cursor->KeyCheckedIndexes.empty();
    return;
  }
  FConstraintManager->CheckRecord(Cursor, SessionID, SkipForeignKeys, ID, Param1, Param2, Record);
}

// Always throws EACRKeyViolation. An error from the full check or from RaiseDuplicateKey is
// rethrown with its message and native error (0 for a plain Exception). If neither throws, error
// 30320 is raised naming the index, or an empty name when the def is not found.
void TACRTableData::RaiseRefusedKey(TACRTableCursor &Cursor, const TACRRecordID &ID, int32_t IndexID) {
  // The full check, in list order, finds the duplicate again (or an earlier violation).
  try {
    FConstraintManager->CheckRecord(&Cursor, Cursor.SessionID, false, ID, 0, 0, Cursor.Record());
    FConstraintManager->RaiseDuplicateKey(IndexID);
  } catch (const EACRException &E) {
    throw EACRKeyViolation(E.Message(), E.NativeError);
  } catch (const Exception &E) {
    throw EACRKeyViolation(E.Message(), 0);
  }
  const auto *Def = static_cast<TACRIndexDef *>(FIndexManager->IndexDefs().FindByObjectID(IndexID));
  throw EACRKeyViolation(EACRException::CreateNativeFmt(30320, {Def ? Def->Name : std::string()},
                                                        "Constraint unique '%s' violated. Duplicate found.")
                             .Message(),
                         30320);
}

void TACRTableData::ApplyFieldDefaults(TACRTableCursor &Cursor, uint8_t *Record, bool WithAutoInc) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The defaults are applied by the field manager for the cursor's session; WithAutoInc is passed
  // through to it.
  FFieldManager->ApplyDefaults(Cursor.Session, Record, WithAutoInc);
}

bool TACRTableData::IsDuplicateKey(int32_t SessionID, int32_t IndexID, const TACRRecordID &ID, int32_t, int32_t,
                                   const uint8_t *Record) {
  // Another record with an equal key: a forward seek on the key finds an entry that is not the
  // record itself.
  TACRBTreeIndex *X = FIndexManager->GetIndex(IndexID);
  // An index with no root page holds no entries, so no duplicate can exist.
  if (X->RootPageNo() == -1) return false;
  std::vector<uint8_t> Key(static_cast<size_t>(X->KeyRef().KeyLength));
  X->KeyRef().MakeKey(Record, Key.data());
  TACRKeyPath Path;
  // The seek starts at the first entry equal to Record's key. Entries for ID itself are skipped,
  // and so are entries whose record cannot be read. The first other readable entry decides the
  // answer.
  for (bool Ok = X->Seek(SessionID, true, TACRScanConditionKind::Equal, Key.data(), 0, Path); Ok;
       Ok = X->NextAtPath(SessionID, Path)) {
    const TACRRecordID Found = X->GetRecordIDAtPath(SessionID, Path);
    if (Found == ID) continue;
    // The seek lands on the first equal key; stop once keys differ.
    TACRGetRecordRequest R;
    R.SessionID = SessionID;
    R.RecordID = Found;
    // The buffer is at least one byte, so RecordBuffer is never handed an empty vector's data.
    std::vector<uint8_t> Rec(static_cast<size_t>(std::max(FRecordManager->GetRecordSize(), 1)));
    R.RecordBuffer = Rec.data();
    FRecordManager->GetRecord(R);
    if (R.GetRecordResult != grrOK) continue;
    std::vector<uint8_t> Other(Key.size());
    X->KeyRef().MakeKey(Rec.data(), Other.data());
    // Example: key "A" with entries for record 5 (ID itself) and record 9. Record 9's stored key
    // is rebuilt; if it is "A" the answer is true, and if it is "B" it is false.
    return X->KeyRef().CompareKeys(Key.data(), Other.data()) == 0;
  }
  return false;
}

// ---- DDL checks and generic creation -----------------------------------------------------------

void TACRTableData::ValidateFieldDefs(const TACRFieldDefs &Defs) {
  // Raised before any name is looked at, so an empty def list never reaches FirstRepeatedName.
  if (Defs.GetCount() == 0) RaiseACRFmt(11429, {FTableName}, "Cannot create table '%s'. No fields were defined");
  const int32_t Repeat = Defs.FirstRepeatedName();
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const std::string &N = Defs.GetDef(I)->Name;
    if (N.empty()) RaiseACRFmt(11432, {FTableName}, "Cannot create table '%s'. Unnamed fields are not allowed");
    // FirstRepeatedName answers the position of the first repeated name. It is raised when the
    // loop reaches that position, so an unnamed field placed earlier raises 11432 first.
    if (I == Repeat) RaiseACRFmt(11430, {FTableName, N}, "Cannot create table '%s'. Duplicate field name '%s'");
  }
}

// Each index is checked in list order for a name, for columns, for a unique name, for the primary
// count and for indexable columns. The first failure raises.
void TACRTableData::ValidateIndexDefs(const TACRIndexDefs &Defs, const TACRFieldDefs &Fields) {
  int32_t Primaries = 0;
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const TACRIndexDef &D = *Defs.GetIndexDef(I);
    if (D.Name.empty()) RaiseACRFmt(11433, {FTableName}, "Cannot create table '%s'. Unnamed indexes are not allowed");
    if (D.GetColumnCount() == 0)
      RaiseACRFmt(11434, {FTableName, D.Name}, "Cannot create table '%s'. No fields defined in index '%s'");
    // IndexOfName answers the first def with that name. Example: two indexes named X at positions
    // 0 and 2 give 0 at I = 2, so the later one raises 11428.
    if (Defs.IndexOfName(D.Name) != I)
      RaiseACRFmt(11428, {FTableName, D.Name}, "Cannot create table '%s'. Duplicate index name '%s'");
    // Primaries is only counted for primary indexes, so the second primary index raises.
    if (D.Primary && ++Primaries > 1)
      RaiseACRFmt(11427, {FTableName},
                  "Cannot create table '%s'. Error in indexes definition - multiple primary indexes are not allowed");
    ACRCheckIndexableColumns(D, Fields);
  }
}

// Unnamed constraints are allowed here; CreateConstraintManager names them later. Each named one
// is compared, upper-cased, with every earlier named one.
void TACRTableData::ValidateConstraintDefs(const TACRConstraintDefs &Defs) {
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const std::string &N = Defs.GetDef(I)->Name;
    if (N.empty()) continue;
    for (int32_t J = 0; J < I; ++J)
      if (!Defs.GetDef(J)->Name.empty() && ACRUpperName(Defs.GetDef(J)->Name) == ACRUpperName(N))
        RaiseACRFmt(11431, {FTableName, N}, "Cannot create table '%s'. Duplicate constraint name '%s'");
  }
}

// Replaces any earlier sequence manager. It must run before CreateFieldManager, which keeps a
// pointer to this one.
void TACRTableData::CreateSequenceManager() { FSequenceManager = std::make_unique<TACRBaseSequenceManager>(FDatabase); }

void TACRTableData::SetHasBLOBFromFields() {
  // FHasBLOB becomes 1 when any field has a BLOB base type. FreeBLOBData does nothing while it is
  // 0.
  FHasBLOB = 0;
  TACRFieldDefs *F = GetFieldDefs();
  for (int32_t I = 0; F && I < F->GetCount(); ++I)
    if (IsBLOBBaseType(F->GetFieldDef(I)->BaseType)) FHasBLOB = 1;
}

// The defs get fresh object ids and a BLOB field with block size 0 raises 10421. The record layout
// is computed before the manager is installed, so a failure leaves the old field manager in place.
void TACRTableData::CreateFieldManager(const TACRFieldDefs &Defs) {
  auto M = std::make_unique<TACRBaseFieldManager>(this, FSequenceManager.get());
  M->FieldDefs().Assign(Defs);
  for (int32_t I = 0; I < M->FieldDefs().GetCount(); ++I) {
    TACRFieldDef &F = *M->FieldDefs().GetFieldDef(I);
    F.ObjectID = FDatabase->NextObjectId();
    if (IsBLOBBaseType(F.BaseType) && F.BLOBBlockSize == 0)
      RaiseACRFmt(10421, {F.Name}, "BLOB block size should be > 0 for field %s");
  }
  M->FieldDefs().CalculateRecordLayout();
  FFieldManager = std::move(M);
  SetHasBLOBFromFields();
}

// Each constraint gets a fresh object id. For primary, unique, not-null and check constraints the
// first pair is named after the table, cut to 255 characters. Foreign keys stay as given and any
// other type raises 30040. Resolving runs before the unnamed ones are named.
void TACRTableData::CreateConstraintManager(const TACRConstraintDefs &Defs) {
  auto M = std::make_unique<TACRBaseConstraintManager>(this);
  M->ConstraintDefs().Assign(Defs);
  for (int32_t I = 0; I < M->ConstraintDefs().GetCount(); ++I) {
    TACRConstraintDef &C = *M->ConstraintDefs().GetConstraintDef(I);
    C.ObjectID = FDatabase->NextObjectId();
    switch (C.ConstraintType) {
    case ctForeignKey:
    case ctForeignKeyAction: break;
    case ctPrimaryKey:
    case ctUnique: static_cast<TACRConstraintDefUnique &>(C).Pairs[0].Name = FTableName.substr(0, 255); break;
    case ctNotNull:
    case ctCheck: static_cast<TACRConstraintDefNotNull &>(C).Pairs[0].Name = FTableName.substr(0, 255); break;
    default: RaiseACR(30040, "Not implemented yet");
    }
  }
  FConstraintManager = std::move(M);
  FConstraintManager->ResolveAllConstraints();
  FConstraintManager->NameUnnamedConstraints();
}

// Each auto-increment field gets a new sequence def. The def takes the field's limits, current
// value, increment and cycle, and the field's SequenceID is set to the new def's object id.
void TACRTableData::CreateSequences() {
  TACRFieldDefs &Fields = FFieldManager->FieldDefs();
  for (int32_t I = 0; I < Fields.GetCount(); ++I) {
    TACRFieldDef &F = *Fields.GetFieldDef(I);
    if (!IsAutoIncAdvFieldType(F.AdvType)) continue;
    const std::string Name = FSequenceManager->MakeAutoIncSequenceName(F.Name, FTableName);
    TACRSequenceDef *S = FSequenceManager->Sequences().AddSequenceDef();
    S->Name = Name.substr(0, 255);
    S->ObjectID = FDatabase->NextObjectId();
    S->ValueType = F.BaseType;
    S->MinValue = F.AutoIncMinValue;
    S->MaxValue = F.AutoIncMaxValue;
    S->CurrentValue = F.AutoIncCurrentValue;
    S->Increment = F.AutoIncIncrement;
    S->Cycle = F.AutoIncCycle;
    F.SequenceID = S->ObjectID;
  }
}

void TACRTableData::BuildTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                               const TACRConstraintDefs &Constraints, int32_t NoFieldsCode,
                               const std::function<void()> &Between) {
  // The name is taken from the cursor before validation, so errors name the new table. Validation
  // raises before any manager is replaced.
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The caller picks the error code for a field list with no fields. Otherwise ValidateFieldDefs
  // would raise 11429.
  if (Fields.GetCount() == 0) RaiseACR(NoFieldsCode, "Error creating table - no fields were specified");
  FTableName = Cursor.TableName;
  ValidateFieldDefs(Fields);
  ValidateIndexDefs(Indexes, Fields);
  ValidateConstraintDefs(Constraints);
  CreateSequenceManager();
  CreateFieldManager(Fields);
  CreateIndexManager(Indexes);
  CreateConstraintManager(Constraints);
  // Between runs once the field, index and constraint managers exist but before the record manager
  // is made.
  Between();
  CreateRecordManager(-1);
  GetRecordBufferInfo(Cursor);
}

// Only the table's contents change places. The database pointer, the cursor list, the lock and the
// scratch record stay with each object.
void TACRTableData::SwapContents(TACRTableData &O) {
  std::swap(FTableName, O.FTableName);
  std::swap(FSequenceManager, O.FSequenceManager);
  std::swap(FFieldManager, O.FFieldManager);
  std::swap(FConstraintManager, O.FConstraintManager);
  std::swap(FIndexManager, O.FIndexManager);
  std::swap(FRecordManager, O.FRecordManager);
  std::swap(FHasBLOB, O.FHasBLOB);
  std::swap(FBLOBBlocks, O.FBLOBBlocks);
  std::swap(FFreeBLOBHandles, O.FFreeBLOBHandles);
}

// ---- BLOB blocks -----------------------------------------------------------------------------

uint8_t *TACRTableData::BLOBBlock(uint32_t Handle) const {
  // Handles are 1-based, so 0 names no block. A freed handle answers null until AddBLOBBlock
  // reuses it.
  if (Handle == 0 || Handle > FBLOBBlocks.size()) return nullptr;
  return FBLOBBlocks[Handle - 1].get();
}

// The most recently freed handle is reused first. Example: with blocks 1 to 3, freeing 2 makes the
// next add answer 2. With no free handle the block is appended, and its handle is the new count.
uint32_t TACRTableData::AddBLOBBlock(TACRMemBlock Block) {
  if (!FFreeBLOBHandles.empty()) {
    const uint32_t H = FFreeBLOBHandles.back();
    FFreeBLOBHandles.pop_back();
    FBLOBBlocks[H - 1] = std::move(Block);
    return H;
  }
  if (FBLOBBlocks.size() >= UINT32_MAX - 1) RaiseACR(30015, "Not enough memory");
  FBLOBBlocks.push_back(std::move(Block));
  return static_cast<uint32_t>(FBLOBBlocks.size());
}

// Handle 0, an out-of-range handle and an already freed handle are ignored, so no handle enters
// the free list twice.
void TACRTableData::FreeBLOBBlock(uint32_t Handle) {
  if (Handle == 0 || Handle > FBLOBBlocks.size() || !FBLOBBlocks[Handle - 1]) return;
  FBLOBBlocks[Handle - 1].reset();
  FFreeBLOBHandles.push_back(Handle);
}

// Only slots that still hold a block are counted; freed handles are not.
int32_t TACRTableData::LiveBLOBBlockCount() const {
  return static_cast<int32_t>(
      std::count_if(FBLOBBlocks.begin(), FBLOBBlocks.end(), [](const TACRMemBlock &B) { return B != nullptr; }));
}

bool TACRTableData::IsBLOBOwned(const uint8_t *Record, int32_t FieldNo) {
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  // The owned flag is a 16-bit value stored right after the field's stored bytes.
  return ACRLoad<uint16_t>(Record + F.MemoryOffset + F.StoredSize) == ACRBLOBOwned;
}

void TACRTableData::SetBLOBOwned(bool Owned, uint8_t *Record, int32_t FieldNo) {
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  ACRStore<uint16_t>(Record + F.MemoryOffset + F.StoredSize, Owned ? ACRBLOBOwned : ACRBLOBNotOwned);
}

// Only non-null BLOB fields get the flag; null fields are left as they are.
void TACRTableData::MarkBLOBs(bool Owned, uint8_t *Record) {
  TACRFieldDefs &Fields = *GetFieldDefs();
  for (int32_t I = 0; I < Fields.GetCount(); ++I)
    if (IsBLOBBaseType(Fields.GetFieldDef(I)->BaseType) && !IsFieldNull(Record, I)) SetBLOBOwned(Owned, Record, I);
}

void TACRTableData::FreeBLOBData(uint8_t *Record, int32_t FieldNo) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FHasBLOB || IsFieldNull(Record, FieldNo)) return;
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  const uint32_t H = ACRLoad<uint32_t>(Record + F.MemoryOffset);
  // A non-null field whose handle names no live block raises 10118.
  if (!BLOBBlock(H)) RaiseACR(10118, "Nil pointer occured");
  // While FKeepFreedBLOBs is set, the block goes to that journal instead of being freed now.
  // Commit frees it later, and Undo leaves it for the rows it puts back. Either way the field ends
  // null with handle 0.
  if (FKeepFreedBLOBs) FKeepFreedBLOBs->KeepBLOB(*this, H);
  else FreeBLOBBlock(H);
  ACRStore<uint32_t>(Record + F.MemoryOffset, 0);
  SetFieldNull(Record, FieldNo, true);
}

void TACRTableData::FreeAllBLOBData(uint8_t *Record) {
  TACRFieldDefs &Fields = *GetFieldDefs();
  for (int32_t I = 0; I < Fields.GetCount(); ++I)
    if (IsBLOBBaseType(Fields.GetFieldDef(I)->BaseType)) FreeBLOBData(Record, I);
}

// Only blocks marked owned in the cursor's record are freed; blocks not marked owned are left
// alone.
void TACRTableData::FreeEditBLOBs(TACRTableCursor &Cursor) {
  TACRFieldDefs &Fields = *GetFieldDefs();
  for (int32_t I = 0; I < Fields.GetCount(); ++I)
    if (IsBLOBBaseType(Fields.GetFieldDef(I)->BaseType) && !IsFieldNull(Cursor.Record(), I) &&
        IsBLOBOwned(Cursor.Record(), I))
      FreeBLOBData(Cursor.Record(), I);
}

// Mode 0, a cursor with no record buffer or a null field gives a new, empty stream. Otherwise the
// stored block past its head is copied into R.Data, and the stream reads from R.Data. For that
// reason the returned TBLOBStream keeps both.
TACRTableData::TBLOBStream TACRTableData::OpenBLOB(TACRTableCursor &Cursor, int32_t Mode, int32_t FieldNo) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  if (F.BLOBBlockSize == 0) RaiseACR(10420, "Stream block size = 0 is not allowed");
  TBLOBStream R;
  R.Data = std::make_unique<TACRTemporaryStream>();
  TACRBLOBDescriptor D;
  D.BlockSize = F.BLOBBlockSize;
  D.Algorithm = F.BLOBCompressionAlgorithm;
  D.Mode = F.BLOBCompressionMode;
  if (Mode == 0 || !Cursor.HasRecordBuffer() || IsFieldNull(Cursor.Record(), FieldNo)) {
    R.Stream = std::make_unique<TACRCompressedBLOBStream>(*R.Data, false, true, D);
    return R;
  }
  const uint8_t *Block = BLOBBlock(ACRLoad<uint32_t>(Cursor.Record() + F.MemoryOffset));
  if (!Block) RaiseACR(10112, "Nil pointer occured");
  const int32_t Size = MemoryManager.GetMemSize(Block);
  R.Data->WriteBuffer(Block + ACRBLOBBlockHeadSize, static_cast<size_t>(Size - ACRBLOBBlockHeadSize));
  R.Data->SetPosition(0);
  // The block head holds the block count as int32 at offset 0 and the uncompressed size as int64
  // at offset 4, as WriteBLOB stores them.
  D.BlockCount = ACRLoad<int32_t>(Block);
  D.UncompressedSize = ACRLoad<int64_t>(Block + 4);
  D.StartPosition = 0;
  R.Stream = std::make_unique<TACRCompressedBLOBStream>(*R.Data, false, false, D);
  return R;
}

void TACRTableData::WriteBLOB(TACRTableCursor &Cursor, int32_t FieldNo, TBLOBStream &Blob) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  uint8_t *Record = Cursor.Record();
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  uint8_t *Slot = Record + F.MemoryOffset;
  const bool Owned = !IsFieldNull(Record, FieldNo) && IsBLOBOwned(Record, FieldNo);
  // An empty value makes the field null with handle 0 and frees the old block only if this record
  // owned it.
  if (Blob.Stream->Size() == 0) {
    if (Owned) FreeBLOBBlock(ACRLoad<uint32_t>(Slot));
    ACRStore<uint32_t>(Slot, 0);
    SetFieldNull(Record, FieldNo, true);
    return;
  }
  const int64_t DataSize = Blob.Data->Size();
  // The head plus the data must fit an int32 block size.
  if (DataSize > INT32_MAX - ACRBLOBBlockHeadSize) RaiseACR(30015, "Not enough memory");
  TACRMemBlock Block = ACRMakeBlock(static_cast<int32_t>(DataSize) + ACRBLOBBlockHeadSize, false);
  ACRStore<int32_t>(Block.get(), static_cast<int32_t>(Blob.Stream->HeaderCount()));
  ACRStore<int64_t>(Block.get() + 4, Blob.Stream->Size());
  Blob.Data->SetPosition(0);
  const int32_t Got = Blob.Data->Read(Block.get() + ACRBLOBBlockHeadSize, static_cast<int32_t>(DataSize));
  if (Got != DataSize)
    RaiseACRFmt(10117, {int64_t{0}, DataSize, DataSize, int64_t{Got}},
                "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
  // The old owned block is freed only after the new block has been filled. A failed read therefore
  // leaves the field as it was.
  if (Owned) FreeBLOBBlock(ACRLoad<uint32_t>(Slot));
  // The whole slot is cleared before the new handle is stored, so bytes from the old value are not
  // kept.
  std::memset(Slot, 0, static_cast<size_t>(F.MemorySize));
  ACRStore<uint32_t>(Slot, AddBLOBBlock(std::move(Block)));
  SetBLOBOwned(true, Record, FieldNo);
  SetFieldNull(Record, FieldNo, false);
}

// A local cursor holding a copy of Record lets OpenBLOB read without an attached cursor. The
// answer is the uncompressed bytes, or empty for a null field.
std::string TACRTableData::ReadBLOBBytes(const uint8_t *Record, int32_t FieldNo) {
  TACRTableCursor C;
  const int32_t Size = GetFieldDefs()->RecordMemorySize();
  C.RecordBuffer.assign(Record, Record + Size);
  TBLOBStream B = OpenBLOB(C, 1, FieldNo);
  std::string Out(static_cast<size_t>(B.Stream->Size()), '\0');
  B.Stream->SetPosition(0);
  if (!Out.empty()) B.Stream->ReadBuffer(Out.data(), Out.size());
  return Out;
}

// Empty Bytes leaves the stream empty, so WriteBLOB makes the field null.
void TACRTableData::WriteBLOBBytes(TACRTableCursor &Cursor, int32_t FieldNo, const std::string &Bytes) {
  TBLOBStream B = OpenBLOB(Cursor, 0, FieldNo);
  if (!Bytes.empty()) B.Stream->WriteBuffer(Bytes.data(), Bytes.size());
  WriteBLOB(Cursor, FieldNo, B);
}

// ---- Table-wide DDL ------------------------------------------------------------------------

void TACRTableData::PrepareDeleteTable(bool IgnoreForeignKeys, bool SkipCursorCheck) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!SkipCursorCheck && !FCursors.empty())
    RaiseACRFmt(20017, {FTableName}, "Cannot delete table '%s'. Table is open by another dataset");
  // IgnoreForeignKeys only decides whether a linked table may go. When it may, the matching
  // entries in the other tables are removed below.
  const bool Linked = HasForeignKeys() || IsReferenced();
  if (!IgnoreForeignKeys && Linked)
    RaiseACRFmt(11481, {FTableName}, "Cannot delete table '%s' - foreign key constraint(s) violated");
  if (!Linked || !FConstraintManager) return;
  // The other end of each foreign key goes with this table.
  TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
  for (int32_t I = 0; I < D.GetCount(); ++I) {
    const TACRConstraintDef &C = *D.GetConstraintDef(I);
    if (C.ConstraintType != ctForeignKey && C.ConstraintType != ctForeignKeyAction) continue;
    const auto &F = static_cast<const TACRConstraintDefForeignKeyAction &>(C);
    // A foreign key that refers to this same table has no entry elsewhere to remove.
    if (ACRUpperName(F.Table.Name) == ACRUpperName(FTableName)) continue;
    TACRTableData *Other = FDatabase->FindTableByName(F.Table.Name);
    if (!Other || !Other->ConstraintManager()) continue;
    TACRConstraintDefs &OD = Other->ConstraintManager()->ConstraintDefs();
    for (int32_t K = 0; K < OD.GetCount(); ++K) {
      const TACRConstraintDef &X = *OD.GetConstraintDef(K);
      if (X.ConstraintType != ctForeignKey && X.ConstraintType != ctForeignKeyAction) continue;
      const auto &Y = static_cast<const TACRConstraintDefForeignKeyAction &>(X);
      // For a plain foreign key, the counterpart is the entry whose ForeignKey name equals this
      // constraint's name. For an action, it is the entry named by this constraint's ForeignKey.
      // Only the first match that points back at this table is deleted.
      const bool Counterpart =
          C.ConstraintType == ctForeignKey ? Y.ForeignKey.Name == C.Name : X.Name == F.ForeignKey.Name;
      if (Counterpart && ACRUpperName(Y.Table.Name) == ACRUpperName(FTableName)) {
        OD.Delete(K);
        break;
      }
    }
  }
  // This table's own foreign key entries stay in the list; only its flags are cleared.
  D.HasForeignKeys = D.HasActions = false;
}

void TACRTableData::RenameTable(int32_t SessionID, const std::string &NewName) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FCursors.empty()) RaiseACRFmt(10150, {FTableName}, "Cannot rename table '%s'. Table is open by another dataset");
  // The references are rewritten in every other table that has constraints and in this table's own
  // foreign keys, all before the name itself changes.
  if (HasForeignKeys() || IsReferenced()) {
    for (int32_t I = 0; I < FDatabase->TableCount(); ++I) {
      TACRTableData *T = FDatabase->Table(I);
      if (T != this && T->ConstraintManager()) T->RenameTableReferences(SessionID, FTableName, NewName);
    }
    RenameTableReferences(SessionID, FTableName, NewName);
  }
  FTableName = NewName;
}

// Old names are compared upper-cased, and the new name is cut to 255 characters.
void TACRTableData::RenameTableReferences(int32_t, const std::string &OldName, const std::string &NewName) {
  TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
  for (int32_t I = 0; I < D.GetCount(); ++I) {
    TACRConstraintDef &C = *D.GetConstraintDef(I);
    if (C.ConstraintType != ctForeignKey && C.ConstraintType != ctForeignKeyAction) continue;
    auto &F = static_cast<TACRConstraintDefForeignKeyAction &>(C);
    if (ACRUpperName(F.Table.Name) == ACRUpperName(OldName)) F.Table.Name = NewName.substr(0, 255);
  }
}

void TACRTableData::RenameField(TACRTableCursor &, const std::string &OldName, const std::string &NewName) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The rename is refused when the old field is missing, when the new name is taken, when any
  // index uses the field (compared upper-cased), or when any foreign key column has the field's
  // object id.
  TACRFieldDefs &Fields = *GetFieldDefs();
  TACRFieldDef *F = Fields.FindFieldDef(OldName);
  if (!F) RaiseACRFmt(30343, {OldName}, "Field '%s' not found");
  if (Fields.FindFieldDef(NewName))
    RaiseACRFmt(30344, {OldName, NewName}, "Cannot rename field '%s'. Field '%s' already exists");
  TACRIndexDefs &Indexes = FIndexManager->IndexDefs();
  for (int32_t I = 0; I < Indexes.GetCount(); ++I)
    for (const auto &C : Indexes.GetIndexDef(I)->Columns)
      if (ACRUpperName(C->Name) == ACRUpperName(OldName))
        RaiseACRFmt(11489, {OldName, FTableName, Indexes.GetDef(I)->Name},
                    "Cannot rename field '%s' in table '%s' - index '%s' includes this field");
  if (HasForeignKeys()) {
    TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
    for (int32_t I = 0; I < D.GetCount(); ++I) {
      const TACRConstraintDef &C = *D.GetConstraintDef(I);
      if (C.ConstraintType != ctForeignKey && C.ConstraintType != ctForeignKeyAction) continue;
      for (const auto &Col : static_cast<const TACRConstraintDefForeignKeyAction &>(C).Columns)
        if (Col.ID == F->ObjectID)
          RaiseACRFmt(11488, {OldName, FTableName, C.Name},
                      "Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field");
    }
  }
  F->Name = NewName.substr(0, 255);
}

// The records a cursor sees, in order: a restricted cursor's own set when it is valid, else the
// matches of its search, gathered once (the set is left to be built when the cursor moves through
// it); otherwise every record of the table.
std::vector<TACRRecordID> TACRTableData::CursorRecordIDs(TACRTableCursor &Cursor) {
  std::vector<TACRRecordID> IDs;
  if (Cursor.IsRestricted() && !BitmapActive(Cursor)) {
    std::lock_guard<std::recursive_mutex> G(FLock);
    // An empty table, or one without a record manager, skips the search and answers no records.
    if (FRecordManager && FRecordManager->GetRecordCount() > 0)
      Search(Cursor, nullptr, false, nullptr, nullptr, true, true, nullptr, &IDs);
    return IDs;
  }
  if (BitmapActive(Cursor)) {
    IDs.reserve(static_cast<size_t>(Cursor.Bitmap->GetCount()));
    // Bitmap positions run from 1 to GetCount.
    for (int64_t I = 1; I <= Cursor.Bitmap->GetCount(); ++I) {
      TACRRecordID ID;
      Cursor.Bitmap->IdAt(I, ID);
      IDs.push_back(ID);
    }
  } else {
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    for (FRecordManager->GetRecord(R); R.GetRecordResult == grrOK; FRecordManager->GetRecord(R))
      IDs.push_back(R.RecordID);
  }
  return IDs;
}

// The saved position is put back. The bitmap is switched off because the undo changed which rows
// exist.
void TACRTableData::PlaceAfterUndo(TACRTableCursor &Cursor, const TACRCursorPosition &Saved) {
  Cursor.CurrentRecordID = Saved.RecordID;
  Cursor.Bof = Saved.Bof != 0;
  Cursor.Eof = Saved.Eof != 0;
  if (Cursor.Bitmap) Cursor.Bitmap->SetActive(false);
}

void TACRTableData::DeleteAllRecords(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TACRCursorPosition Saved{static_cast<uint8_t>(Cursor.Bof), static_cast<uint8_t>(Cursor.Eof),
                                 Cursor.CurrentRecordID};
  Cursor.Bof = Cursor.Eof = false;
  // The IDs are gathered before anything is deleted, so the deletes do not disturb the walk.
  const std::vector<TACRRecordID> IDs = CursorRecordIDs(Cursor);
  // Every record or none: the rows deleted and changed are noted until the last record is gone.
  TACRJournalGuard Journal(Cursor);
  try {
    // Restricted references are refused before the first delete, so a refusal changes no row.
    const TRestrictsChecked Checked = RefuseRestrictedDeletes(Cursor, IDs);
    for (const TACRRecordID &ID : IDs) {
      Cursor.CurrentRecordID = ID;
      if (!FRecordManager->RecordExists(ID)) continue; // gone through a cascade of an earlier one
      // A failed delete raises 11466 with the row's page and item. The catch below then puts every
      // deleted row back.
      if (!DeleteRecord(Cursor))
        RaiseACRFmt(11466, {ID.PageNo, int(ID.PageItemNo), FTableName},
                    "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'");
    }
    Journal.Commit();
  } catch (...) {
    Journal.Undo();
    PlaceAfterUndo(Cursor, Saved);
    throw;
  }
  // After success the cursor sits before the first record.
  Cursor.Bof = true;
  Cursor.Eof = false;
}

// ---- index release and lookups ------------------------------------------------------------------

void TACRTableData::ReleaseIndex(int32_t IndexID, int32_t SessionID) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (FIndexManager) FIndexManager->ReleaseIndex(SessionID, IndexID);
}

void TACRTableData::ReleaseAllIndexes(int32_t SessionID) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (FIndexManager) FIndexManager->ReleaseAllIndexes(SessionID);
}

void TACRTableData::DeleteAllIndexes(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The loop ends only as each DeleteIndex takes the first def out of the list.
  while (FIndexManager && FIndexManager->IndexDefs().GetCount() > 0)
    DeleteIndex(FIndexManager->IndexDefs().GetIndexDef(0)->ObjectID, &Cursor);
}

// Each name is given "DESC" when it is in Descending and "CASE" unless it is in CaseInsensitive,
// with names compared upper-cased. Example: Names {A, B} and Descending {b} give {ASC, DESC}. An
// empty string is answered when there is no index manager or no index matches.
std::string TACRTableData::GetIndexNameForFields(const std::vector<std::string> &Names,
                                                 const std::vector<std::string> &Descending,
                                                 const std::vector<std::string> &CaseInsensitive) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FIndexManager) return "";
  std::vector<std::string> Dirs, Cases;
  auto Has = [](const std::vector<std::string> &L, const std::string &N) {
    for (const std::string &X : L)
      if (ACRUpperName(X) == ACRUpperName(N)) return true;
    return false;
  };
  for (const std::string &N : Names) {
    Dirs.push_back(Has(Descending, N) ? "DESC" : "ASC");
    Cases.push_back(Has(CaseInsensitive, N) ? "NO_CASE" : "CASE");
  }
  const int32_t ID = FIndexManager->FindIndexForFields(&Names, &Dirs, &Cases);
  const TACRMetaObjectDef *D = ID < 0 ? nullptr : FIndexManager->IndexDefs().FindByObjectID(ID);
  return D ? D->Name : "";
}

bool TACRTableData::CurrentRecordExists(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // False when there is no record manager yet.
  return FRecordManager && FRecordManager->RecordExists(Cursor.CurrentRecordID);
}
