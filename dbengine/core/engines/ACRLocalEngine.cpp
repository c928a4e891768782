// The local engine: a session connected to a database's data, the BLOB streams a cursor hands
// out, and the cursor that forwards record work to its table's data.
#include "dbengine/core/engines/ACRLocalEngine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRKeyExpression.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/tables/ACRTableScript.h"
#include "dbengine/core/tables/ACRValuesKept.h"
#include "dbengine/core/engines/ACRTempEngine.h"
#include "dbengine/core/values/ACRVariant.h"

namespace {
// Marked noreturn, so callers such as RepairTable may end on this call with no return value.
[[noreturn]] void NotSupported() { RaiseACR(11393, "Error - operation is not supported"); }

// Runs the creation or load of a table object made for this call; when it fails the object goes
// again, so that no empty table stays behind under the name.
template <class F>
void CreateOrDrop(TACRDatabaseData &D, TACRTableData &T, F &&Fill) {
  try {
    Fill();
  } catch (...) {
    // The rethrow keeps the original error for the caller once the table object is removed from
    // the database.
    D.RemoveTableData(&T);
    throw;
  }
}
} // namespace

// ---- TACRLocalSession -------------------------------------------------------------------------

TACRLocalSession::~TACRLocalSession() {
  // Errors are swallowed: a destructor must not throw, so a failed disconnect is lost here.
  try {
    SetConnected(false);
  } catch (...) {
  }
}

TACRDatabaseData *TACRLocalSession::Match() {
  // Only the names MEMORY and TEMP are served; any other name raises 11393. A served name can
  // still yield null when the list holds no such database.
  if (DatabaseName != "MEMORY" && DatabaseName != "TEMP") NotSupported();
  return TACRDatabaseDataList::Instance().Find(DatabaseName);
}

void TACRLocalSession::SetConnected(bool Value) {
  if (Value == GetConnected()) return;
  if (Value) {
    TACRDatabaseData *D = Match();
    if (!D) NotSupported();
    try {
      // If registering the session fails, the database is closed again before the error goes on.
      // FDatabase is set only after success, so a failed connect leaves the session without a
      // database.
      D->ConnectSession(this);
    } catch (...) {
      D->CloseDatabase();
      throw;
    }
    FDatabase = D;
  } else {
    FDatabase->DisconnectSession(this);
    // Disconnecting both unregisters the session and closes the database, matching the close made
    // on a failed connect.
    FDatabase->CloseDatabase();
    FDatabase = nullptr;
  }
}

void TACRLocalSession::GetTableNames(std::vector<std::string> &Names) {
  // The database is bound here on first use without ConnectSession, so names can be listed before
  // connecting; a null Match leaves the list untouched.
  if (!FDatabase) FDatabase = Match();
  if (FDatabase) FDatabase->GetTableNames(Names);
}

bool TACRLocalSession::TableExists(const std::string &Name) {
  if (!FDatabase) FDatabase = Match();
  return FDatabase && FDatabase->TableExists(Name);
}

// The local engine's databases keep no transactions: this always raises, 10813 without a database
// and 10831 otherwise. Commit and Rollback below likewise always raise.
void TACRLocalSession::StartTransaction() {
  if (!FDatabase) RaiseACR(10813, "Nil pointer occured");
  RaiseACR(10831, "Cannot start transaction. Only disk databases are allowed for this");
}

void TACRLocalSession::Commit(bool) {
  if (!FDatabase) RaiseACR(10815, "Nil pointer occured");
  RaiseACRFmt(10816, {FDatabase->DatabaseName()}, "Transaction is not started in database '%s'");
}

void TACRLocalSession::Rollback() {
  if (!FDatabase) RaiseACR(10817, "Nil pointer occured");
  RaiseACRFmt(10818, {FDatabase->DatabaseName()}, "Transaction is not started in database '%s'");
}

// ---- TACRLocalBLOBStream ----------------------------------------------------------------------

TACRLocalBLOBStream::TACRLocalBLOBStream(TACRTableData::TBLOBStream B, int32_t F, uint8_t M, TACRLocalCursor *O)
    : Mode(M), FieldNo(F), Owner(O), Blob(std::move(B)) {}

int32_t TACRLocalBLOBStream::Read(void *Buffer, int32_t Count) { return Blob.Stream->Read(Buffer, Count); }

int32_t TACRLocalBLOBStream::Write(const void *Buffer, int32_t Count) {
  // Mode 1 is the read-only mode: Write and SetSize raise for it, while reads, seeks and size go
  // straight to the table's stream.
  if (Mode == 1) RaiseACR(10115, "Cannot write to read only stream");
  return Blob.Stream->Write(Buffer, Count);
}

int64_t TACRLocalBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) { return Blob.Stream->Seek(Offset, Origin); }
int64_t TACRLocalBLOBStream::Size() { return Blob.Stream->Size(); }

void TACRLocalBLOBStream::SetSize(int64_t NewSize) {
  if (Mode == 1) RaiseACR(10116, "Cannot write to read only stream");
  Blob.Stream->SetSize(NewSize);
}

// ---- TACRLocalCursor --------------------------------------------------------------------------

TACRLocalCursor::~TACRLocalCursor() {
  try {
    Close();
  } catch (...) {
  }
}

TACRDatabaseData &TACRLocalCursor::DatabaseOfSession() {
  // The cursor's session must be a local session with a bound database; anything else raises
  // 11393.
  auto *S = dynamic_cast<TACRLocalSession *>(Session);
  if (!S || !S->Database()) NotSupported();
  return *S->Database();
}

TACRTableData &TACRLocalCursor::LookupTable(int32_t NotFoundCode) {
  // The cursor is closed first, and FDatabase records the database so callers can lock it. The
  // caller's code tells which operation found no table.
  Close();
  FDatabase = &DatabaseOfSession();
  TACRTableData *T = FDatabase->FindTableData(*this);
  if (!T) RaiseACRFmt(NotFoundCode, {TableName}, "Table not found, table name = %s");
  return *T;
}

void TACRLocalCursor::CreateTable(const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                                  const TACRConstraintDefs &Constraints) {
  Close();
  TACRDatabaseData &D = DatabaseOfSession();
  std::lock_guard<TACRDatabaseData> G(D);
  // A table already under this name is deleted first, not ignoring foreign keys, while the
  // database lock is held.
  if (D.FindTableData(*this)) DeleteTable(false);
  TACRTableData *T = D.GetTableData(*this);
  if (!T) RaiseACR(10523, "Nil pointer occured");
  TACRIndexDefs X;
  X.Assign(Indexes);
  // The indexes are copied so the caller's definitions stay untouched; every handle is reset to -1
  // before the new table takes them.
  for (int32_t I = 0; I < X.GetCount(); ++I) X.GetIndexDef(I)->IndexHandle = -1;
  CreateOrDrop(D, *T, [&] { T->CreateTable(*this, Fields, X, Constraints); });
}

void TACRLocalCursor::DeleteTable(bool IgnoreForeignKeys) {
  TACRTableData &T = LookupTable(10027);
  std::lock_guard<TACRDatabaseData> G(*FDatabase);
  // Memory tables get the session and the foreign-key flag, temporary tables only the session id;
  // a table of neither kind is left as it is.
  if (auto *M = dynamic_cast<TACRMemoryTableData *>(&T)) M->DeleteTable(Session, IgnoreForeignKeys, false, false);
  else if (auto *X = dynamic_cast<TACRTemporaryTableData *>(&T)) X->DeleteTable(SessionID, false);
}

void TACRLocalCursor::EmptyTable() {
  TACRTableData &T = LookupTable(10073);
  std::lock_guard<TACRDatabaseData> G(*FDatabase);
  T.EmptyTable(this);
}

void TACRLocalCursor::RenameTable(const std::string &NewName) {
  TACRTableData &T = LookupTable(10151);
  std::lock_guard<TACRDatabaseData> G(*FDatabase);
  T.RenameTable(SessionID, NewName);
  TableName = NewName;
}

void TACRLocalCursor::RenameField(const std::string &OldName, const std::string &NewName) {
  TACRTableData &T = LookupTable(11166);
  std::lock_guard<TACRDatabaseData> G(*FDatabase);
  // The cursor attaches only for the call: its detach must not drop a temporary table.
  const bool Keep = KeepTable;
  KeepTable = true;
  // Attach and detach wrap the rename, and KeepTable is restored on both the normal and the
  // exception path.
  T.AttachCursor(*this);
  try {
    T.RenameField(*this, OldName, NewName);
  } catch (...) {
    T.DetachCursor(*this);
    KeepTable = Keep;
    throw;
  }
  T.DetachCursor(*this);
  KeepTable = Keep;
}

bool TACRLocalCursor::RepairTable(std::string &, TACRBaseSession *) {
  // Memory and temporary tables count as repaired with nothing done; any other cursor raises
  // 11393.
  if (InMemory || Temporary) return true;
  NotSupported();
}

void TACRLocalCursor::DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys, bool SkipPrimaryCheck) {
  if (!FTableData) RaiseACRFmt(11484, {TableName}, "Table not found, table name = %s");
  if (!Exclusive) RaiseACRFmt(11486, {TableName}, "Error - table '%s' is not opened in exclusive mode");
  FTableData->DeleteConstraint(SessionID, Name, IgnoreForeignKeys, SkipPrimaryCheck);
  // Deleting a constraint can change the table's definitions, so both the index and the constraint
  // copies are taken again.
  CopyDefinitions();
}

void TACRLocalCursor::LoadFromStream(TStream &Stream) {
  const bool Keep = KeepTable;
  // KeepTable is raised for the whole load, as in RenameField, and restored on every path.
  KeepTable = true;
  TACRDatabaseData &D = DatabaseOfSession();
  std::lock_guard<TACRDatabaseData> G(D);
  try {
    const bool Existed = D.FindTableData(*this) != nullptr;
    TACRTableData *T = D.GetTableData(*this);
    if (!T) RaiseACRFmt(10154, {TableName}, "Table not found, table name = %s");
    // A table already present is loaded into as it stands. Only a table made by this call is
    // removed again when its load fails.
    if (Existed) T->LoadFromStream(Stream);
    else CreateOrDrop(D, *T, [&] { T->LoadFromStream(Stream); });
    // The cursor takes the name the loaded table carries.
    TableName = T->TableName();
  } catch (...) {
    KeepTable = Keep;
    throw;
  }
  KeepTable = Keep;
}

void TACRLocalCursor::SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize) {
  TACRDatabaseData &D = DatabaseOfSession();
  std::lock_guard<TACRDatabaseData> G(D);
  TACRTableData *T = D.FindTableData(*this);
  if (!T) RaiseACRFmt(10154, {TableName}, "Table not found, table name = %s");
  T->SaveToStream(Stream, Algorithm, Mode, PlainSize);
}

void TACRLocalCursor::GenerateScript(bool IncludeCreate, bool IncludeDropTable, std::string &Out, bool BracketNames,
                                     bool IncludeBLOBValues, bool IncludeData, bool IncludeDropIndex,
                                     bool IncludeCreateIndex) {
  if (!FTableData) RaiseACRFmt(10154, {TableName}, "Table not found, table name = %s");
  // Every open BLOB stream of the cursor is dropped, none written back, before the script reads
  // the table.
  CloseBlobs(false);
  ::GenerateScript(*FTableData, *this, InMemory, IncludeCreate, IncludeDropTable, Out, BracketNames, IncludeBLOBValues,
                   IncludeData, IncludeDropIndex, IncludeCreateIndex);
}

void TACRLocalCursor::CopyDefinitions() {
  CopyIndexDefinitions();
  CopyConstraintDefinitions();
}

void TACRLocalCursor::CopyIndexDefinitions() {
  IndexDefs.Clear();
  IndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
  // The current index name is applied again against the fresh definitions.
  SetCurrentIndexName(IndexName);
}

void TACRLocalCursor::CopyConstraintDefinitions() {
  ConstraintDefs.Clear();
  ConstraintDefs.Assign(FTableData->ConstraintManager()->ConstraintDefs());
}

void TACRLocalCursor::LoadFieldDefs() {
  // A table data may read its definitions from the one cursor bound to it (a query result's
  // rows): they are taken as they stand.
  if (const TACRFieldDefs *Table = FTableData->GetFieldDefs(); Table != &FieldDefs) {
    FieldDefs.Clear();
    FieldDefs.Assign(*Table);
  }
  FieldDefs.CalculateRecordLayout();
  FirstFieldOffset = FieldDefs.GetCount() ? FieldDefs.GetFieldDef(0)->MemoryOffset : 0;
  RecordDataSize = FieldDefs.RecordMemorySize();
  // The record flag byte is the buffer's last byte. For example, 40 data bytes give a 46-byte key
  // buffer.
  RecordBufferSize = RecordFlagOffset() + 1;
  // A key buffer: the key in the record layout, then the dataset's 6-byte key header.
  KeyBufferSize = RecordDataSize + 6;
  if (!ProjectionKept) {
    VisibleFieldDefs.Clear(); // the visible definitions are FieldDefs themselves
    VisiblePhysical.resize(static_cast<size_t>(FieldDefs.GetCount()));
    for (int32_t I = 0; I < FieldDefs.GetCount(); ++I) VisiblePhysical[static_cast<size_t>(I)] = I;
  }
  CopyConstraintDefinitions();
  // The record buffer is zeroed at the new size, so a buffer from an older layout never remains.
  RecordBuffer.assign(static_cast<size_t>(RecordBufferSize), 0);
}

void TACRLocalCursor::Open(const TACRFieldDefs *Fields, const TACRIndexDefs *Indexes,
                           const TACRConstraintDefs *Constraints) {
  // Saved state is dropped even when the cursor is already open; an open cursor then returns
  // unchanged.
  FreeSavedState();
  if (Opened) return;
  TACRDatabaseData &D = DatabaseOfSession();
  std::lock_guard<TACRDatabaseData> G(D);
  FDatabase = &D;
  TACRTableData *T = D.FindTableData(*this);
  if (!T) {
    // Only an in-memory cursor given field definitions may create a missing table; every other
    // miss raises 10028.
    if (!InMemory || !Fields) RaiseACRFmt(10028, {TableName}, "Table not found, table name = %s");
    T = D.CreateTableData(*this);
    const TACRIndexDefs NoIndexes;
    const TACRConstraintDefs NoConstraints;
    CreateOrDrop(D, *T, [&] {
      T->CreateTable(*this, *Fields, Indexes ? *Indexes : NoIndexes, Constraints ? *Constraints : NoConstraints);
      // A table made for a dataset is one whose rows a dataset's record buffer holds (30393).
      const TACRFieldDefs &Made = *T->GetFieldDefs();
      ACRCheckRecordBufferSize(Made.RecordBufferSize(), Made.GetCount());
    });
  }
  FTableData = T;
  // The cursor is registered with its table here, and FAttached false later tells Close to detach
  // it.
  T->AttachCursor(*this);
  SetToBegin();
  CopyIndexDefinitions(); // the constraints come with the fields
  Bitmap.reset();
  Opened = true;
  FAttached = false;
  LoadFieldDefs();
}

void TACRLocalCursor::AttachTableData(TACRTableData &Table) {
  // The saved state and BLOB streams are dropped, and the cursor is bound without AttachCursor;
  // FAttached true keeps Close from detaching a cursor that was never attached.
  Close(); // an open cursor would stay registered with its table after the closing below
  FreeSavedState();
  FTableData = &Table;
  SetToBegin();
  CopyIndexDefinitions();
  BLOBStreams.clear();
  LoadFieldDefs();
  Bitmap.reset();
  Opened = true;
  FAttached = true;
}

void TACRLocalCursor::Close() {
  FreeSavedState();
  if (!Opened) return;
  CloseBlobs(false);
  Bitmap.reset();
  IndexPosition.Clear();
  TACRTableData *T = FTableData;
  // All cursor state is cleared before DetachCursor, which runs last because the table may go with
  // its last cursor.
  FTableData = nullptr;
  Opened = false;
  const bool attached = FAttached;
  FAttached = false;
  FieldDefs.Clear();
  // A kept projection survives the close, so it still applies after reopening.
  if (!ProjectionKept) VisibleFieldDefs.Clear();
  IndexDefs.Clear();
  ConstraintDefs.Clear();
  if (T && !attached) T->DetachCursor(*this); // a temporary table may go with its last cursor
}

void TACRLocalCursor::InitRecordBuffer(uint8_t *Buffer, bool ApplyDefaults) {
  std::memset(Buffer, 0, static_cast<size_t>(RecordBufferSize));
  const int32_t Fields = FieldDefs.GetCount(), Bytes = FieldDefs.NullBitmapSize();
  // A set bit marks a field NULL, so the record starts with every field NULL.
  std::memset(Buffer, 0xFF, static_cast<size_t>(Bytes));
  // Bits past the last field stay clear (they all lie in the last byte).
  if (Bytes > 0 && Fields % 8 != 0) Buffer[Bytes - 1] = static_cast<uint8_t>((1u << (Fields % 8)) - 1);
  // Defaults are applied only on request and never for temporary cursors.
  if (ApplyDefaults && !Temporary) FTableData->ApplyFieldDefaults(*this, Buffer, true);
}

void TACRLocalCursor::AddIndex(TACRIndexDef &Def) {
  // The name is checked against the cursor's copy of the definitions; after the table adds the
  // index, both copies are taken again.
  if (IndexDefs.FindIndexDef(Def.Name))
    RaiseACRFmt(20022, {Def.Name}, "Cannot create index '%s'. Index already exists");
  FTableData->AddIndex(Def, *this);
  CopyDefinitions();
}

void TACRLocalCursor::DeleteIndex(const std::string &Name) {
  const TACRIndexDef *D = IndexDefs.FindIndexDef(Name);
  if (!D) RaiseACRFmt(20021, {Name}, "Cannot delete index '%s'. Index not found");
  // The table deletes by the definition's ObjectID, not by name.
  FTableData->DeleteIndex(D->ObjectID, this);
  CopyDefinitions();
}

bool TACRLocalCursor::RecordExists() { return FTableData->GetRecordManager()->RecordExists(CurrentRecordID); }

int64_t TACRLocalCursor::GetRecordCount() { return FTableData->GetCursorRecordCount(*this); }

uint8_t TACRLocalCursor::Navigate(uint8_t Mode) {
  const uint8_t R = FTableData->GetRecord(*this, Mode);
  // Only on grrOK is the record id stored in the buffer taken into CurrentRecordID.
  if (R == grrOK) StoreBufferID();
  return R;
}

uint8_t TACRLocalCursor::NavigatePastKeys(uint8_t Mode, const TACRBTreeIndex::TKeySkip &Skip, bool ReadRecord,
                                          const uint8_t *&Key) {
  const uint8_t R = FTableData->GetRecordPastKeys(*this, Mode, Skip, ReadRecord, Key);
  if (R == grrOK) StoreBufferID();
  return R;
}

void TACRLocalCursor::SetRecNo(int64_t N) { FTableData->SetRecNo(*this, N); }
int64_t TACRLocalCursor::GetRecNo() { return FTableData->GetRecNo(*this); }

void TACRLocalCursor::StoreBufferID() {
  // The buffer must reach the flag byte. An empty buffer, as RestoreState leaves it with no saved
  // record, keeps the current id.
  if (RecordBuffer.size() >= static_cast<size_t>(RecordFlagOffset() + 1))
    CurrentRecordID.Store(RecordBuffer.data() + RecordIDOffset());
}

// Temporary cursors do not edit: the call only sets a result code, and CancelEdit and DeleteRecord
// do the same.
void TACRLocalCursor::BeginEdit() { LastResult = Temporary ? ACRResultEditTemporary : ACRResultOK; }

void TACRLocalCursor::CancelEdit(bool) {
  if (Temporary) {
    LastResult = ACRResultCancelTemporary;
    return;
  }
  LastResult = ACRResultOK;
  // Only the writing BLOB streams are dropped (the reading ones stay), then the table frees its
  // edit BLOBs.
  CloseBlobs(true);
  FTableData->FreeEditBLOBs(*this);
}

void TACRLocalCursor::PostRecord(bool Insert) {
  LastResult = ACRResultOK;
  LastError.clear();
  LastNativeError = 0;
  // Duplicate keys are looked for as the indexes take the record's keys (where the table can).
  try {
    // An insert passes id {-1, 0}, an update the buffer's own id. A failure becomes LastResult
    // ACRResultConstraint with its message, and, for EACRException, its native code, instead of an
    // exception.
    FTableData->CheckRecordConstraints(this, SessionID, false, Insert ? TACRRecordID{-1, 0} : BufferRecordID(), 0, 0,
                                       Record(), true);
  } catch (const Exception &E) {
    LastResult = ACRResultConstraint;
    LastError = E.Message();
    if (const auto *A = dynamic_cast<const EACRException *>(&E)) LastNativeError = A->NativeError;
    return;
  }
  // The writing BLOB streams are dropped before the record goes to the table.
  CloseBlobs(true);
  const TACRRecordID Was = CurrentRecordID;
  try {
    if (Insert) {
      if (!FTableData->InsertRecord(*this)) {
        LastResult = ACRResultInsertFailed;
        LastError = "Error adding record";
        return;
      }
      StoreBufferID();
      // After a successful insert the new id is taken from the buffer, and the flag byte is set to
      // 3.
      RecordBuffer[static_cast<size_t>(RecordFlagOffset())] = 3; // inserted
    } else {
      // CurrentRecordID takes the buffer's id before the update; a key violation restores the
      // earlier id.
      CurrentRecordID = BufferRecordID();
      if (!FTableData->UpdateRecord(*this)) {
        LastResult = ACRResultUpdateFailed;
        LastError = "Error updating record";
      }
    }
  } catch (const EACRKeyViolation &E) {
    // Only key violations are turned into a result here; other exceptions leave CurrentRecordID as
    // set and go on.
    CurrentRecordID = Was;
    LastResult = ACRResultConstraint;
    LastError = E.Message();
    LastNativeError = E.NativeError();
  }
}

void TACRLocalCursor::DeleteRecord() {
  if (Temporary) {
    LastResult = ACRResultDeleteTemporary;
    return;
  }
  CurrentRecordID = BufferRecordID();
  LastResult = FTableData->DeleteRecord(*this) ? ACRResultOK : ACRResultDeleteFailed;
}

void TACRLocalCursor::DeleteAllRecords() { FTableData->DeleteAllRecords(*this); }

void TACRLocalCursor::InvalidateFilter() {
  // The bitmap holds the record set of the old filter; it is deactivated, not freed, whenever a
  // range or condition changes.
  if (Bitmap) Bitmap->SetActive(false);
}

void TACRLocalCursor::SetProjection(const std::vector<std::string> &Names, const std::vector<std::string> &Aliases) {
  if (Names.size() != Aliases.size())
    RaiseACRFmt(10321, {int64_t(Names.size()), int64_t(Aliases.size())},
                "Error - different lists length. L1 = %d, L2 = %d");
  if (Names.empty()) RaiseACR(10322, "No fields were specified while setting projection");
  VisibleFieldDefs.Clear();
  VisiblePhysical.clear();
  for (size_t I = 0; I < Names.size(); ++I) {
    const int32_t N = FieldDefs.IndexOfName(Names[I]);
    if (N < 0) RaiseACRFmt(10323, {Names[I]}, "Cannot find field %s");
    TACRFieldDef *Copy = VisibleFieldDefs.AddFieldDef();
    Copy->Assign(*FieldDefs.GetFieldDef(N));
    // Each visible field is a copy of its physical definition, renamed by a non-empty alias cut to
    // 255 characters. For example, names {"B", "A"} over fields A, B give VisiblePhysical {1, 0}.
    if (!Aliases[I].empty()) Copy->Name = Aliases[I].substr(0, 255);
    VisiblePhysical.push_back(N);
  }
}

bool TACRLocalCursor::Locate(const std::string &FieldNames, const std::vector<TACRVarValue> &KeyValues,
                             bool CaseInsensitive, bool PartialKey) {
  if (!FTableData) RaiseACRFmt(10028, {TableName}, "Table not found, table name = %s");
  // The condition object is made once and rebuilt on each call.
  if (!FLocateCondition) FLocateCondition = std::make_unique<TACRKeyExpression>();
  FLocateCondition->BuildLocateCondition(*this, FieldNames, KeyValues, PartialKey, CaseInsensitive);
  const bool Found = FTableData->Locate(*this, FLocateCondition.get());
  if (Found) StoreBufferID();
  return Found;
}

bool TACRLocalCursor::GotoKey(TACRScanConditionKind Kind) { return FTableData->GotoKey(*this, Kind); }

void TACRLocalCursor::SetRange(const std::vector<uint8_t> &StartKey, const std::vector<uint8_t> &EndKey,
                               bool EndExclusive, bool StartExclusive, int32_t EndFieldCount, int32_t StartFieldCount) {
  RangeStartKey = StartKey;
  RangeEndKey = EndKey;
  RangeEndExclusive = EndExclusive;
  RangeStartExclusive = StartExclusive;
  RangeEndFieldCount = EndFieldCount;
  RangeStartFieldCount = StartFieldCount;
  InvalidateFilter();
}

void TACRLocalCursor::CancelRange() {
  RangeStartKey.clear();
  RangeEndKey.clear();
  InvalidateFilter();
}

void TACRLocalCursor::SetSearchCondition(TACRExpression *Expression) {
  // Another condition lets other rows through: the record set made for the old one goes.
  if (Expression != SearchCondition) InvalidateFilter();
  SearchCondition = Expression;
}

TACRLocalBLOBStream *TACRLocalCursor::OpenBlob(bool, int32_t FieldNo, uint8_t Mode) {
  // FieldNo counts visible fields and is mapped to the physical field.
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
    RaiseACRFmt(10110, {FieldNo, VisibleFieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  const int32_t Physical = VisiblePhysical[static_cast<size_t>(FieldNo)];
  // A physical field may have many read-only streams but at most one writing stream; a second
  // writer raises 10115.
  if (Mode != 1)
    for (const auto &S : BLOBStreams)
      if (S->FieldNo == Physical && S->Mode != 1)
        RaiseACRFmt(10115, {FieldNo, FieldDefs.GetDef(Physical)->Name},
                    "BLOB field already opened. FieldNo = %d, FieldName = %s");
  BLOBStreams.push_back(
      std::make_unique<TACRLocalBLOBStream>(FTableData->OpenBLOB(*this, Mode, Physical), Physical, Mode, this));
  // The stream is owned by BLOBStreams, and the pointer stays valid until CloseBlob, CloseBlobs or
  // Close erases it.
  return BLOBStreams.back().get();
}

void TACRLocalCursor::CloseBlob(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
    RaiseACRFmt(10118, {FieldNo, VisibleFieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  const int32_t Physical = VisiblePhysical[static_cast<size_t>(FieldNo)];
  for (size_t I = 0; I < BLOBStreams.size();) {
    TACRLocalBLOBStream &S = *BLOBStreams[I];
    if (S.FieldNo != Physical) {
      ++I;
      continue;
    }
    if (S.Mode != 1) FTableData->WriteBLOB(*this, Physical, S.Blob);
    BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(I));
  }
}

void TACRLocalCursor::CloseBlobs(bool WriteOnly) {
  for (size_t I = 0; I < BLOBStreams.size();) {
    // With WriteOnly, only streams not in mode 1 go; otherwise all go. Neither way writes anything
    // back.
    if (WriteOnly && BLOBStreams[I]->Mode == 1) ++I;
    else BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(I));
  }
}

void TACRLocalCursor::GetFieldValue(TACRVariant &Value, int32_t N, bool Copy, bool Physical) {
  const int32_t Count = Physical ? FieldDefs.GetCount() : VisibleFieldDefs.GetCount();
  if (N < 0 || N >= Count)
    RaiseACRFmt(Physical ? 10317 : 10737, {N, Count}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  // Physical picks which numbering N uses; the NULL bit and the slot are always those of the
  // physical field.
  const int32_t P = Physical ? N : VisiblePhysical[static_cast<size_t>(N)];
  const TACRFieldDef &F = *FieldDefs.GetFieldDef(P);
  if (IsFieldNull(Record(), P)) {
    Value.Clear(F.BaseType);
    Value.SetNull();
    return;
  }
  if (IsBLOBBaseType(F.BaseType)) {
    Value.Clear(F.BaseType);
    Value.SetNull();
    TACRTableData::TBLOBStream B = FTableData->OpenBLOB(*this, 1, P);
    const int64_t Size = B.Stream->Size();
    // An empty BLOB reads back as NULL.
    if (Size <= 0) return;
    // A memo's value ends with its text terminator; a BLOB's bytes are the value as they stand.
    const int32_t Term = F.BaseType == bftWideMemo ? 2 : F.BaseType == bftMemo ? 1 : 0;
    // The length goes to SetData as int32, so a size that cannot fit with its terminator raises
    // 30015.
    if (Size > INT32_MAX - Term) RaiseACR(30015, "Not enough memory");
    std::string Bytes(static_cast<size_t>(Size) + static_cast<size_t>(Term), '\0');
    B.Stream->SetPosition(0);
    B.Stream->ReadBuffer(Bytes.data(), static_cast<size_t>(Size));
    Value.SetData(Bytes.data(), static_cast<int32_t>(Bytes.size()), 1, F.BaseType);
    return;
  }
  // A non-BLOB value points at the record's slot, or copies it when Copy is set.
  Value.SetData(Record() + F.MemoryOffset, F.MemorySize, Copy ? 1 : 0, F.BaseType);
}

namespace {
// An integer value written into an integer slot of a type it fits, as the conversion would write
// it but without its copies; false (nothing written) for other values, types or a value out of
// the slot type's range, which the conversion handles (and refuses).
bool WriteFittingInteger(const TACRVariant &Value, const TACRFieldDef &F, uint8_t *Slot) {
  const void *D = Value.Data();
  int64_t X;
  switch (Value.DataType()) {
  case bftInt8: X = ACRLoad<int8_t>(D); break;
  case bftInt16: X = ACRLoad<int16_t>(D); break;
  case bftInt32: X = ACRLoad<int32_t>(D); break;
  case bftInt64: X = ACRLoad<int64_t>(D); break;
  case bftUInt8: X = ACRLoad<uint8_t>(D); break;
  case bftUInt16: X = ACRLoad<uint16_t>(D); break;
  case bftUInt32: X = ACRLoad<uint32_t>(D); break;
  // Source types without a case here, 64-bit unsigned among them, fall back to the general
  // conversion.
  default: return false;
  }
  auto Put = [&](auto Typed) {
    using T = decltype(Typed);
    // For example, Int64 300 into a bftInt8 slot is out of range and returns false, while Int32 7
    // into a 2-byte bftInt16 slot is stored.
    if (X < std::numeric_limits<T>::min() || X > std::numeric_limits<T>::max() ||
        F.MemorySize < static_cast<int32_t>(sizeof(T)))
      return false;
    // The whole slot is zeroed first, so bytes past sizeof(T) are zero.
    std::memset(Slot, 0, static_cast<size_t>(F.MemorySize));
    ACRStore(Slot, static_cast<T>(X));
    return true;
  };
  switch (F.BaseType) {
  case bftInt8: return Put(int8_t{});
  case bftInt16: return Put(int16_t{});
  case bftInt32: return Put(int32_t{});
  case bftInt64: return Put(int64_t{});
  case bftUInt8: return Put(uint8_t{});
  case bftUInt16: return Put(uint16_t{});
  case bftUInt32: return Put(uint32_t{});
  default: return false;
  }
}
} // namespace

void TACRLocalCursor::SetFieldValue(const TACRVariant &Value, int32_t N, uint8_t *Buffer, bool Physical) {
  const int32_t Count = Physical ? FieldDefs.GetCount() : VisibleFieldDefs.GetCount();
  if (N < 0 || N >= Count)
    RaiseACRFmt(Physical ? 10318 : 10738, {N, Count}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  const int32_t P = Physical ? N : VisiblePhysical[static_cast<size_t>(N)];
  // A null Buffer means the cursor's own record.
  uint8_t *Rec = Buffer ? Buffer : Record();
  if (Value.IsNull()) {
    SetFieldNull(Rec, P, true);
    return;
  }
  const TACRFieldDef &F = *FieldDefs.GetFieldDef(P);
  if (WriteFittingInteger(Value, F, Rec + F.MemoryOffset)) {
    SetFieldNull(Rec, P, false);
    return;
  }
  ACRWriteValueSlot(F, Value, Rec);
  // The NULL bit is cleared only after the value is written, so a failing conversion leaves the
  // field's NULL state as it was.
  SetFieldNull(Rec, P, false);
}

void TACRLocalCursor::BeginRead() {
  if (FTableData) FTableData->BeginRead(SessionID);
}

void TACRLocalCursor::EndRead() {
  if (FTableData) FTableData->EndRead(SessionID);
}

bool TACRLocalCursor::TableLock(TLockMode Mode, bool Lock) {
  if (!InMemory && !Temporary) NotSupported();
  auto *S = dynamic_cast<TACRLocalSession *>(Session);
  // Inside a transaction of the session, every lock and unlock reports success without doing
  // anything.
  if (S && S->InTransaction()) return true;
  if (!FTableData) RaiseACRFmt(10028, {TableName}, "Table not found, table name = %s");
  switch (Mode) {
  case TLockMode::Shared:
    return Lock ? FTableData->LockTableShared(SessionID) : FTableData->UnlockTableShared(SessionID);
  case TLockMode::IRW: return Lock ? FTableData->LockTableIRW(SessionID) : FTableData->UnlockTableIRW(SessionID);
  case TLockMode::RW: break;
  }
  // RW is reached both by its case and as the fallback after the switch.
  return Lock ? FTableData->LockTableRW(SessionID) : FTableData->UnlockTableRW(SessionID);
}

void TACRLocalCursor::TableLockOrRaise(TLockMode Mode, bool Lock, int32_t NativeCode) {
  if (TableLock(Mode, Lock)) return;
  // A failed lock or unlock raises with the caller's code and the mode as S, IRW or RW.
  const char *Name = Mode == TLockMode::Shared ? "S" : Mode == TLockMode::IRW ? "IRW" : "RW";
  RaiseACRFmt(NativeCode, {std::string(Name), TableName},
              Lock ? "Error - cannot lock table in '%s' mode, table name = '%s'"
                   : "Error - cannot unlock table in '%s' mode, table name = '%s'");
}

void TACRLocalCursor::LockTableShared(int32_t Code) { TableLockOrRaise(TLockMode::Shared, true, Code); }
void TACRLocalCursor::UnlockTableShared(int32_t Code) { TableLockOrRaise(TLockMode::Shared, false, Code); }
void TACRLocalCursor::LockTableIRW(int32_t Code) { TableLockOrRaise(TLockMode::IRW, true, Code); }
void TACRLocalCursor::UnlockTableIRW(int32_t Code) { TableLockOrRaise(TLockMode::IRW, false, Code); }
void TACRLocalCursor::LockTableRW(int32_t Code) { TableLockOrRaise(TLockMode::RW, true, Code); }
void TACRLocalCursor::UnlockTableRW(int32_t Code) { TableLockOrRaise(TLockMode::RW, false, Code); }
bool TACRLocalCursor::TryLockTableShared() { return TableLock(TLockMode::Shared, true); }
bool TACRLocalCursor::TryUnlockTableShared() { return TableLock(TLockMode::Shared, false); }
bool TACRLocalCursor::TryLockTableIRW() { return TableLock(TLockMode::IRW, true); }
bool TACRLocalCursor::TryUnlockTableIRW() { return TableLock(TLockMode::IRW, false); }
bool TACRLocalCursor::TryLockTableRW() { return TableLock(TLockMode::RW, true); }
bool TACRLocalCursor::TryUnlockTableRW() { return TableLock(TLockMode::RW, false); }

// ---- metadata, AutoInc, saved state -------------------------------------------------------------

namespace {
[[noreturn]] void NoTable(const std::string &Name) { RaiseACRFmt(10028, {Name}, "Table not found, table name = %s"); }
} // namespace

void TACRLocalCursor::RefreshMetadata() {
  // A closed cursor is left as it is. LoadFieldDefs copies the constraints again after
  // CopyDefinitions.
  if (!Opened || !FTableData) return;
  CopyDefinitions();
  LoadFieldDefs();
}

TACRIndexDefs &TACRLocalCursor::GetIndexDefs() {
  // While bound, the definitions are taken from the table on every call; a closed cursor returns
  // its last copy, which Close has cleared.
  if (FTableData) {
    IndexDefs.Clear();
    IndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
  }
  return IndexDefs;
}

void TACRLocalCursor::DeleteAllIndexes() {
  if (!FTableData) NoTable(TableName);
  FTableData->DeleteAllIndexes(*this);
  CopyDefinitions();
}

std::string TACRLocalCursor::GetIndexNameForFields(const std::vector<std::string> &Names,
                                                   const std::vector<std::string> &Descending,
                                                   const std::vector<std::string> &CaseInsensitive) {
  if (!FTableData) NoTable(TableName);
  return FTableData->GetIndexNameForFields(Names, Descending, CaseInsensitive);
}

void TACRLocalCursor::GetIndexNameForCursor() { RaiseACR(11394, "Error - operation is not supported"); }

void TACRLocalCursor::NotSupportedOperation(int32_t, int32_t) { RaiseACR(11393, "Error - operation is not supported"); }

int64_t TACRLocalCursor::GetLastAutoInc(int32_t FieldNo) {
  if (!FTableData) NoTable(TableName);
  return FTableData->GetLastAutoInc(FieldNo, Session);
}

void TACRLocalCursor::SetLastAutoInc(int32_t FieldNo, int64_t Value) {
  if (!FTableData) NoTable(TableName);
  FTableData->SetLastAutoInc(FieldNo, this, Value);
}

void TACRLocalCursor::UpdateAllRecords(const std::vector<std::string> &FieldNames,
                                       const std::vector<const TACRVariant *> &Values, bool Cascade) {
  if (!FTableData) NoTable(TableName);
  FTableData->UpdateAllRecords(*this, FieldNames, Cascade, Values);
}

void TACRLocalCursor::ReleaseIndex(int32_t IndexID) {
  if (FTableData) FTableData->ReleaseIndex(IndexID, SessionID);
}

void TACRLocalCursor::ReleaseAllIndexes() {
  if (FTableData) FTableData->ReleaseAllIndexes(SessionID);
}

void TACRLocalCursor::SaveState() {
  FreeSavedState();
  // The saved state holds one position and, when there is one, a copy of the record buffer. Open,
  // Close, AttachTableData and a new SaveState drop it.
  FSavedPosition = std::make_unique<TACRCursorPosition>(AllocPosition());
  if (HasRecordBuffer()) FSavedRecord = std::make_unique<std::vector<uint8_t>>(RecordBuffer);
}

void TACRLocalCursor::RestoreState() {
  if (!FSavedPosition) return;
  GotoPosition(*FSavedPosition);
  // Without a saved record the buffer is emptied, and the state can be restored only once, since
  // it is freed afterwards.
  if (FSavedRecord) RecordBuffer = *FSavedRecord;
  else RecordBuffer.clear();
  FreeSavedState();
}

void TACRLocalCursor::FreeSavedState() {
  FSavedPosition.reset();
  FSavedRecord.reset();
}

std::vector<uint8_t> TACRLocalCursor::AllocKeyBuffer() const {
  // The buffer is sized to the larger of the key and record buffer sizes, all zeros.
  return std::vector<uint8_t>(static_cast<size_t>(std::max(KeyBufferSize, RecordBufferSize)), 0);
}

void TACRLocalCursor::InitKeyBuffer(uint8_t *Buffer) {
  // Only the key buffer's own bytes are written: every field NULL, the key header zero.
  std::memset(Buffer, 0, static_cast<size_t>(KeyBufferSize));
  std::memset(Buffer, 0xFF, static_cast<size_t>(FieldDefs.NullBitmapSize()));
  // For example, 10 fields over a 2-byte bitmap get bits 10 to 15 cleared again.
  for (int32_t I = FieldDefs.GetCount(); I < FieldDefs.NullBitmapSize() * 8; ++I) SetBit(0, I, Buffer);
}
