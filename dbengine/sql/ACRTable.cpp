// The table component: a table's definition, creation, restructuring, indexes and ranges, and
// the copy of a dataset's rows into a table.
#include "dbengine/sql/ACRTable.h"

#include <cmath>
#include <cstring>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRDatabaseComponent.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace acrcomponents;

// ---- table component ----------------------------------------------------------------------------

TACRTable::TACRTable() {
  // The master link calls back into this table: a change of the master record rebuilds and applies
  // the link range, and disabling the master cancels the range. The lambdas capture this, which
  // holds because FMasterLink is a member and cannot outlive the table.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TACRTable::~TACRTable() {
  // Pending definitions are discarded before Close. Any exception from Close is swallowed, because
  // an exception leaving a destructor would terminate the program.
  DiscardPendingDefinitions();
  try {
    Close();
  } catch (...) {
  }
}

void TACRTable::SetTableName(const std::string &Value) {
  // An unchanged name returns before CheckInactive, so assigning the same name to an open table
  // does not raise.
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // The property change also marks the index definitions stale through the DataEvent override
  // below.
  DataEvent(dePropertyChange);
}

void TACRTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  // Only true changes the database name; setting false leaves DatabaseName as it was.
  if (Value) AssignDatabaseName("TEMP");
}

void TACRTable::DataEvent(TDataEvent Event, const TField *Info) {
  // Clearing Updated makes the next UpdateIndexDefs read the index definitions again instead of
  // returning early.
  if (Event == dePropertyChange) FIndexDefs.Updated = false;
  TACRDataSet::DataEvent(Event, Info);
}

std::unique_ptr<TACRLocalCursor> TACRTable::CreateCursorObject(int32_t Code) {
  if (!Database()) NilPointer(10915);
  auto *S = dynamic_cast<TACRLocalSession *>(Database()->Connection());
  // Code is the error number raised when the connection is not a local session; each caller passes
  // its own.
  if (!S) RaiseACR(Code, "Error - cannot create cursor");
  // The cursor is configured but not opened. Callers either open it (OpenTableCursor,
  // OpenEngineCursorOnly, DeleteConstraint, RestructureTable) or call a whole-table operation on
  // it.
  auto C = std::make_unique<TACRLocalCursor>();
  C->Session = S;
  C->SessionID = S->SessionID;
  C->TableName = FTableName;
  C->Exclusive = Exclusive;
  C->ReadOnly = ReadOnly();
  C->InMemory = InMemory();
  C->AllocBy = MemoryTableAllocBy;
  C->Temporary = FTemporary;
  return C;
}

void TACRTable::CheckDatabaseWritable() {
  if (Database() && Database()->ReadOnly()) DatabaseError("Error - database is in read only mode", this);
}

template <class F>
void TACRTable::WithTableCursor(int32_t Code, F &&Fn) {
  // The table must be closed. The cursor is destroyed when Fn returns or throws, still inside the
  // database usage scope.
  CheckInactive();
  WithDatabaseUsage(duTableOperation, [&] {
    std::unique_ptr<TACRLocalCursor> C = CreateCursorObject(Code);
    Fn(*C);
  });
}

template <class F>
void TACRTable::WithIndexCursor(F &&Fn) {
  SettleCursorDefinitions(); // the lists hold the definitions before the change
  try {
    WithDatabaseUsage(duIndexDefs, [&] {
      std::unique_ptr<TACRLocalCursor> Temp;
      TACRLocalCursor *C = &CursorOrOpened(Temp);
      // The second argument is true when Temp stayed empty, that is, when Fn works on the table's
      // own open cursor. Callers use it to post pending edits before changing indexes under an
      // open dataset.
      Fn(*C, Temp == nullptr);
    });
  } catch (...) {
    // Updated is cleared on both the failure and the success path, so the index definitions are
    // reread after any index change.
    FIndexDefs.Updated = false;
    throw;
  }
  FIndexDefs.Updated = false;
}

void TACRTable::AddMissingFieldDefs() {
  // Only data fields are considered, so calculated and lookup fields never become definitions. A
  // field whose name already has a definition is skipped, which keeps names unique.
  for (int32_t I = 0; I < FieldCount(); ++I) {
    TField &F = Fields(I);
    if (F.FieldKind == fkData && !FieldDefsHasName(FieldDefs(), F.FieldName))
      FieldDefs().Add(F.FieldName, F.DataType(), F.Size, F.Required);
  }
}

// The open engine cursor, or one opened for the call and handed to Temp, which closes it.
TACRLocalCursor &TACRTable::CursorOrOpened(std::unique_ptr<TACRLocalCursor> &Temp) {
  // A dynamic_cast result of null covers both no open cursor and an open cursor that is not a
  // local one; in either case a fresh cursor is opened.
  if (auto *C = dynamic_cast<TACRLocalCursor *>(Cursor())) return *C;
  Temp = OpenTableCursor();
  return *Temp;
}

std::unique_ptr<TACRLocalCursor> TACRTable::OpenTableCursor() {
  std::unique_ptr<TACRLocalCursor> C = CreateCursorObject(10916);
  AddMissingFieldDefs();
  if (FieldDefs().Count()) FieldDefsToEngineFieldDefs(FieldDefs(), EngineFieldDefs());
  // The definitions serve a missing in-memory table, which needs its fields as well.
  if (FIndexDefs.Count() && FieldDefs().Count()) {
    IndexDefsToEngineIndexDefs(FIndexDefs, EngineIndexDefs(), FieldDefs());
    // Marks the index definitions for later restructure handling, because index definitions were
    // handed to the engine.
    FRestructureIndexPending = true;
  }
  C->Open(FieldDefs().Count() ? &EngineFieldDefs() : nullptr, &EngineIndexDefs(), &ConstraintDefs());
  // The cursor's read-only flag replaces the dataset's flag, since the engine may open read-only
  // even when writing was requested.
  SetReadOnly(C->ReadOnly);
  return C;
}

TACRCursor *TACRTable::CreateCursor() {
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  FIndexDefs.Updated = false;
  TACRCursor *C = FResultCursor;
  // A result cursor set beforehand is adopted instead of opening the table; Opened records which
  // of the two happened.
  const bool Opened = !C;
  SettleIndexDefs();
  if (!C) C = OpenTableCursor().release();
  AdoptCursor(C);
  // The cursor definitions count as fresh only when this call opened the cursor itself.
  FCursorDefinitionsFresh = Opened;
  FIndexDefs.Update();
  // An empty selector resolves to an empty name, so the cursor keeps the index it opened with.
  const std::string Name = ResolveIndexName(FIndexSelector, FFieldsIndex);
  if (!Name.empty()) {
    // The name is set both as the cursor's current index and in its IndexName, so later reads of
    // the cursor agree.
    LocalCursor(10916).SetCurrentIndexName(Name);
    LocalCursor(10916).IndexName = Name;
  }
  return C;
}

void TACRTable::OpenEngineCursorOnly() {
  CheckInactive();
  // A second call while the engine-only cursor is held returns without opening another one.
  if (FEngineCursorOnly) return;
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  SetDatabaseUsage(duOpen, true);
  try {
    if (Database() && Database()->ReadOnly()) SetReadOnly(true);
    std::unique_ptr<TACRLocalCursor> C = CreateCursorObject(10916);
    C->Open(nullptr, nullptr, nullptr);
    // The faults an open raises for the definitions (as LoadDefinitions checks them).
    CheckEngineDefsForAdvFieldDefs(C->FieldDefs, C->ConstraintDefs);
    SetReadOnly(C->ReadOnly);
    AdoptCursor(C.release());
    FEngineCursorOnly = true;
  } catch (...) {
    // Any failure destroys whatever cursor was adopted and releases the duOpen usage before
    // rethrowing, leaving the table closed.
    DestroyCursor();
    SetDatabaseUsage(duOpen, false);
    throw;
  }
}

void TACRTable::InitFieldDefs() {
  // With an open cursor, the definitions come from it. Otherwise a cursor is opened for the load
  // and destroyed when the lambda ends.
  if (Cursor()) {
    InternalInitFieldDefs();
    return;
  }
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  WithDatabaseUsage(duFieldDefs, [&] {
    std::unique_ptr<TACRLocalCursor> C = OpenTableCursor();
    LoadDefinitions(*C, true);
  });
}

void TACRTable::UpdateIndexDefs() {
  if (FIndexDefs.Updated) return;
  WithDatabaseUsage(duIndexDefs, [&] {
    std::unique_ptr<TACRLocalCursor> Temp;
    TACRLocalCursor *C = &CursorOrOpened(Temp);
    FRestructureIndexPending = true;
    // For the table's own engine cursor, conversion is deferred by setting the pending flags. A
    // temporary cursor's definitions must be copied now, because it closes when the lambda ends.
    if (C == EngineCursor()) {
      // Made from the open cursor's definitions when asked for.
      FIndexDefsPending = FEngineIndexPending = true;
    } else {
      FIndexDefsPending = FEngineIndexPending = false;
      EngineIndexDefsToIndexDefs(C->IndexDefs, FIndexDefs);
      FEngineIndexDefs.Clear();
      FEngineIndexDefs.Assign(C->IndexDefs);
    }
  });
}

std::string TACRTable::ResolveIndexName(const std::string &Selector, bool FieldNames) {
  if (Selector.empty()) return "";
  // Forces a reread of the index definitions so the lookup sees indexes added since the last
  // update.
  FIndexDefs.Updated = false;
  FIndexDefs.Update();
  SettleIndexDefs();
  // When the selector is not a field list, it already is the index name.
  if (!FieldNames) return Selector;
  // For a field list such as "CustNo;OrderNo", the name of the index found over those fields is
  // used.
  return FIndexDefs.FindIndexForFields(Selector).Name;
}

void TACRTable::SetIndex(const std::string &Value, bool FieldNames) {
  // Browse mode is checked before the unchanged-value test, so a pending edit is posted even when
  // the index stays the same.
  if (Active()) CheckBrowseMode();
  if (Value == FIndexSelector && FieldNames == FFieldsIndex) return;
  if (Active()) {
    SwitchToIndex(ResolveIndexName(Value, FieldNames));
    // The master range is rebuilt after the switch, because the range keys are laid out in the new
    // index's fields.
    ApplyMasterRange();
  }
  // The selector is stored only after a successful switch, so a failed switch keeps the old one.
  FIndexSelector = Value;
  FFieldsIndex = FieldNames;
  if (Active()) Resync(0);
}

bool TACRTable::GetExists() {
  TACRDatabase *D = Database();
  bool Release = false;
  // Without an attached database, one is looked up and released afterwards on both the normal path
  // and the exception path.
  if (!D) {
    D = FindDatabase();
    Release = true;
  }
  // No database means the table is reported as missing rather than raising.
  if (!D) return false;
  bool R = false;
  try {
    R = D->TableExists(FTableName);
  } catch (...) {
    if (Release) ReleaseDatabase(D);
    throw;
  }
  if (Release) ReleaseDatabase(D);
  return R;
}

void TACRTable::CreateTable() {
  CheckInactive();
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  WithTableCursor(10919, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.KeepTable = true;
    AddMissingFieldDefs();
    // With no advanced definitions, they are built from FieldDefs. Otherwise the advanced
    // definitions win and FieldDefs is rewritten from them.
    if (AdvFieldDefs().GetCount() == 0) FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    else AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    if (FIndexDefs.Count()) IndexDefsToEngineIndexDefs(FIndexDefs, EngineIndexDefs(), FieldDefs());
    // Engine field, index and constraint definitions are all filled from the advanced definitions,
    // with the temporary flag passed along.
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), EngineFieldDefs(), EngineIndexDefs(), FTemporary, ConstraintDefs());
    // Foreign keys are added to the same constraint list that CreateTable receives.
    ForeignKeyDefsToConstraintDefs(ForeignKeyDefs(), ConstraintDefs());
    // A table whose rows no dataset could hold is not made (30393).
    EngineFieldDefs().CheckRecordBufferSize();
    C.CreateTable(EngineFieldDefs(), EngineIndexDefs(), ConstraintDefs());
  });
}

void TACRTable::DeleteTable(bool IgnoreForeignKeys) {
  CheckInactive();
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  WithTableCursor(10920, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.DeleteTable(IgnoreForeignKeys);
  });
}

void TACRTable::EmptyTable() {
  WithTableCursor(10921, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.EmptyTable();
  });
}

void TACRTable::RenameTable(const std::string &NewName) {
  // The writable check runs before the cursor is made and again inside it.
  CheckDatabaseWritable();
  WithTableCursor(10922, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.RenameTable(NewName);
  });
  // The new name is stored only after the engine rename succeeds; an exception leaves FTableName
  // unchanged.
  FTableName = NewName;
}

void TACRTable::RenameField(const std::string &OldName, const std::string &NewName) {
  WithTableCursor(10959, [&](TACRLocalCursor &C) { C.RenameField(OldName, NewName); });
}

void TACRTable::DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys) {
  // Existence is checked first so the error names the table, before any cursor is made.
  if (!GetExists()) DatabaseError(plat::Format("Table '%s' does not exist", {FTableName}), this);
  WithTableCursor(1, [&](TACRLocalCursor &C) {
    // The cursor is opened with null definitions, so it uses the table's stored ones before the
    // constraint is removed.
    C.Open(nullptr, nullptr, nullptr);
    C.DeleteConstraint(Name, IgnoreForeignKeys, false);
  });
}

void TACRTable::LoadFromStream(TStream &Stream) {
  // Name starts as the current name, so a failed load leaves TableName unchanged.
  std::string Name = FTableName;
  WithTableCursor(10923, [&](TACRLocalCursor &C) {
    C.LoadFromStream(Stream);
    Name = C.TableName;
  });
  FTableName = Name;
}

void TACRTable::SaveToStream(TStream &Stream, TCompressionAlgorithm Algorithm, uint8_t Mode,
                             TACRPlainSizeField PlainSize) {
  WithTableCursor(10924, [&](TACRLocalCursor &C) {
    // Mode 0 is passed to the engine as 1; any other value is passed as given.
    C.SaveToStream(Stream, CompressionAlgorithmToEngine(Algorithm), Mode == 0 ? 1 : Mode, PlainSize);
  });
}

void TACRTable::LoadFromFile(const std::string &FileName) {
  TACRFileStream S(FileName, 32);
  LoadFromStream(S);
}

void TACRTable::SaveToFile(const std::string &FileName, TCompressionAlgorithm Algorithm, uint8_t Mode,
                           TACRPlainSizeField PlainSize) {
  // The closed-table check comes before the file stream is created.
  CheckInactive();
  TACRFileStream S(FileName, 0xFFFF);
  SaveToStream(S, Algorithm, Mode, PlainSize);
}

void TACRTable::AddIndex(const std::string &Name, const std::string &Fields, TIndexOptions Options,
                         const std::string &DescFields, const std::string &CaseInsFields) {
  // Field definitions are refreshed so BuildEngineIndexDef resolves the column names against
  // current columns.
  FieldDefs().Update();
  if (Name.empty()) RaiseACRFmt(20046, {std::string()}, "Invalid index name '%s'");
  if (Fields.empty()) RaiseACRFmt(20047, {std::string()}, "Cannot find index field '%s'");
  WithIndexCursor([&](TACRLocalCursor &C, bool Open) {
    TACRIndexDef X;
    BuildEngineIndexDef(X, Name, Fields, FieldDefs(), CaseInsFields, DescFields, Options);
    // An index over a memo or BLOB column is refused before a pending edit is posted.
    ACRCheckIndexableColumns(X, C.FieldDefs);
    // On the table's open cursor, a pending edit is posted and the cursor position is marked
    // changed before the index is built.
    if (Open) {
      CheckBrowseMode();
      CursorPosChanged();
    }
    const bool WasExclusive = C.Exclusive;
    // The add runs with the cursor set exclusive, and the previous setting is put back after a
    // successful add.
    C.Exclusive = true;
    C.AddIndex(X);
    C.Exclusive = WasExclusive;
  });
}

void TACRTable::DeleteIndex(const std::string &Name) {
  WithIndexCursor([&](TACRLocalCursor &C, bool Open) {
    // Posting pending edits is needed only when the index is removed from the table's own open
    // cursor.
    if (Open) CheckBrowseMode();
    C.DeleteIndex(Name);
  });
}

std::string TACRTable::GetIndexNameForFields(const std::string &FieldNames, const std::string &DescFields,
                                             const std::string &CaseInsFields) {
  // Requires the table's open local cursor; each semicolon-style list is split into column names
  // before the lookup.
  return LocalCursor(11382).GetIndexNameForFields(SplitColumnList(FieldNames), SplitColumnList(DescFields),
                                                  SplitColumnList(CaseInsFields));
}

// Keys and ranges.

void TACRTable::SetKeyBuffer(int32_t Index, bool Clear) {
  // The key buffers end with a header: byte 0 says whether a key is set, byte 1 is the exclusive
  // flag, and bytes 2 to 5 hold the key field count.
  auto &C = LocalCursor(10286);
  CheckBrowseMode();
  FKeyBuffer = FKeyBuffers[Index];
  // A copy goes to kiSave so PostKeyBuffer(false) can restore the buffer.
  std::memcpy(FKeyBuffers[kiSave], FKeyBuffer, static_cast<size_t>(KeyBufferSize()));
  if (Clear) InitKeyBuffer(FKeyBuffer);
  SetState(dsSetKey);
  // Modified starts from the buffer's set flag.
  SetModified(KeyHeader(FKeyBuffer, C.RecordDataSize)[0] != 0);
  DataEvent(deDataSetChange);
}

void TACRTable::PostKeyBuffer(bool Commit) {
  auto &C = LocalCursor(10288);
  DataEvent(deCheckBrowseMode);
  // Commit stores Modified as the set flag, so a buffer left untouched in dsSetKey counts as no
  // key. A rollback restores the saved copy.
  if (Commit) KeyHeader(FKeyBuffer, C.RecordDataSize)[0] = Modified() ? 1 : 0;
  else std::memcpy(FKeyBuffer, FKeyBuffers[kiSave], static_cast<size_t>(KeyBufferSize()));
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TACRTable::Post() {
  TACRDataSet::Post();
  // The base Post runs first; if the dataset is still in dsSetKey afterwards, the key buffer is
  // committed.
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TACRTable::Cancel() {
  TACRDataSet::Cancel();
  // Same order as Post, but the key buffer is rolled back from its saved copy.
  if (State() == dsSetKey) PostKeyBuffer(false);
}

void TACRTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TACRTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TACRTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

void TACRTable::SetKeyFieldCount(int32_t Count) {
  // Only valid while a key buffer is being edited through SetKey, SetRangeStart or SetRangeEnd.
  if (State() != dsSetKey || !FKeyBuffer) RaiseACR(10286, "Nil pointer occured");
  // The count is copied byte-wise into header bytes 2 to 5.
  std::memcpy(KeyHeader(FKeyBuffer, LocalCursor(10286).RecordDataSize) + 2, &Count, 4);
}

void TACRTable::SetKeyExclusive(bool Value) {
  if (State() != dsSetKey || !FKeyBuffer) RaiseACR(10286, "Nil pointer occured");
  KeyHeader(FKeyBuffer, LocalCursor(10286).RecordDataSize)[1] = Value ? 1 : 0;
}

bool TACRTable::GotoKey() {
  // The search always uses the lookup buffer, whichever buffer was last edited.
  auto &C = LocalCursor(10290);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const uint8_t *K = FKeyBuffers[kiLookup];
  C.SearchKey.assign(K, K + C.RecordDataSize);
  const int32_t N = KeyFieldCountOf(K, C.RecordDataSize);
  // A stored count of 0 means every index field: with an index on three fields, 0 becomes 3.
  C.SearchKeyFieldCount = N ? N : FIndexFieldCount;
  const bool Found = C.GotoKey(TACRScanConditionKind::Equal);
  if (Found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return Found;
}

bool TACRTable::SetCursorRange() {
  auto &C = LocalCursor(10296);
  const size_t Size = static_cast<size_t>(KeyBufferSize());
  uint8_t *S = FKeyBuffers[kiRangeStart], *E = FKeyBuffers[kiRangeEnd];
  // If both keys equal the last applied range, nothing is sent to the cursor and false is
  // returned.
  if (std::memcmp(S, FKeyBuffers[kiCurRangeStart], Size) == 0 && std::memcmp(E, FKeyBuffers[kiCurRangeEnd], Size) == 0)
    return false;
  const int32_t D = C.RecordDataSize;
  auto Key = [&](const uint8_t *B) {
    // A buffer whose set flag is 0 gives an empty key, which leaves that end of the range open.
    return KeyHeader(const_cast<uint8_t *>(B), D)[0] ? std::vector<uint8_t>(B, B + D) : std::vector<uint8_t>();
  };
  auto Count = [&](const uint8_t *B) {
    const int32_t N = KeyFieldCountOf(B, D);
    return N ? N : FIndexFieldCount;
  };
  // Keys are passed start then end, but the exclusive flags and field counts are passed end then
  // start.
  C.SetRange(Key(S), Key(E), KeyHeader(E, D)[1] != 0, KeyHeader(S, D)[1] != 0, Count(E), Count(S));
  // Stores the applied keys so the next call can tell whether the range changed.
  std::memcpy(FKeyBuffers[kiCurRangeStart], S, Size);
  std::memcpy(FKeyBuffers[kiCurRangeEnd], E, Size);
  return true;
}

void TACRTable::ApplyRange() {
  CheckBrowseMode();
  // The dataset moves to the first record only when the range actually changed.
  if (SetCursorRange()) First();
}

void TACRTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  // Resyncs only when ResetCursorRange reports that a range was removed.
  if (ResetCursorRange()) Resync(0);
}

void TACRTable::SetRange(const std::vector<TVariant> &StartValues, const std::vector<TVariant> &EndValues) {
  SetRangeStart();
  // Values are assigned to index fields by position; more values than index fields raise in
  // GetIndexField.
  for (size_t I = 0; I < StartValues.size(); ++I) GetIndexField(static_cast<int32_t>(I)).SetValue(StartValues[I]);
  SetRangeEnd();
  for (size_t I = 0; I < EndValues.size(); ++I) GetIndexField(static_cast<int32_t>(I)).SetValue(EndValues[I]);
  ApplyRange();
}

void TACRTable::SetMasterSource(TDataSource *Value) {
  // Refuses a source that already links back to this table, which would make master and detail
  // update each other.
  if (Value && Value->IsLinkedTo(this)) DatabaseError("Circular datalinks are not allowed", this);
  FMasterLink.SetDataSource(Value);
}

void TACRTable::SetLinkRanges(const std::vector<TField *> &MasterFields) {
  auto &C = LocalCursor(10299);
  // The temporary dsSetKey state makes index field writes land in the range-start key buffer.
  const TDataSetState Saved = SetTempState(dsSetKey);
  try {
    FKeyBuffer = FKeyBuffers[kiRangeStart];
    InitKeyBuffer(FKeyBuffer);
    KeyHeader(FKeyBuffer, C.RecordDataSize)[0] = 1;
    for (size_t I = 0; I < MasterFields.size(); ++I) {
      const TField &M = *MasterFields[I];
      TField &F = GetIndexField(static_cast<int32_t>(I));
      // Largeint master values are copied through SetAsLargeint, and a null master value clears
      // the field, instead of using Assign.
      if (M.DataType() == ftLargeint) {
        if (M.IsNull()) F.Clear();
        else F.SetAsLargeint(M.AsLargeint());
      } else {
        F.Assign(M);
      }
    }
    const int32_t Count = static_cast<int32_t>(MasterFields.size());
    // The key field count is the number of master fields, so the range matches only the leading
    // index fields.
    std::memcpy(KeyHeader(FKeyBuffer, C.RecordDataSize) + 2, &Count, 4);
  } catch (...) {
    RestoreState(Saved);
    throw;
  }
  RestoreState(Saved);
  // The end key copies the start key, giving an exact-match range. For example, master CustNo 7
  // over index (CustNo, OrderNo) shows every row with CustNo 7.
  std::memcpy(FKeyBuffers[kiRangeEnd], FKeyBuffers[kiRangeStart], static_cast<size_t>(KeyBufferSize()));
}

void TACRTable::ApplyMasterRange() {
  // Does nothing while the link is inactive or lists no fields.
  if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return;
  SetLinkRanges(FMasterLink.Fields());
  // Sets the range without moving to the first record; the callers, SetIndex and ApplyMasterLink,
  // handle positioning.
  SetCursorRange();
}

void TACRTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink.Fields());
  // ApplyRange moves to the first record only when the new master values changed the range.
  ApplyRange();
}

void TACRTable::MasterDisabled() { CancelRange(); }

// Direct appends are refused while a master link is active.
bool TACRTable::CanAppendDirect() const { return TACRDataSet::CanAppendDirect() && !FMasterLink.Active(); }

void TACRTable::DoOnNewRecord() {
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    const std::vector<TField *> &M = FMasterLink.Fields();
    // Master values go to index fields by position, matching the fields the link range uses.
    for (size_t I = 0; I < M.size(); ++I) GetIndexField(static_cast<int32_t>(I)).Assign(*M[I]);
  }
  TACRDataSet::DoOnNewRecord();
}

TField &TACRTable::GetIndexField(int32_t I) {
  // FIndexFieldNumbers holds 1-based field numbers, hence Items(No - 1) in the error for an index
  // column that has no field object.
  if (I < 0 || I >= FIndexFieldCount) DatabaseError("Field index out of range", this);
  const int32_t No = FIndexFieldNumbers[static_cast<size_t>(I)];
  for (int32_t K = 0; K < FieldCount(); ++K)
    if (Fields(K).FieldNo == No) return Fields(K);
  DatabaseError(plat::Format("Cannot access index field '%s'", {FieldDefs().Items(No - 1).Name}), this);
}

int64_t TACRTable::GetLastAutoInc(const std::string &FieldName) {
  auto &C = LocalCursor(10300);
  // The column is found by name among the table's columns; the last one asked is remembered.
  if (FAutoIncGeneration != FCursorGeneration || FAutoIncField.first != FieldName) {
    const int32_t N = C.FieldDefs.IndexOfName(FieldName);
    if (N < 0) DatabaseError("Field '" + FieldName + "' not found", this);
    FAutoIncField = {FieldName, N};
    FAutoIncGeneration = FCursorGeneration;
  }
  return C.TableData()->GetLastAutoInc(FAutoIncField.second, C.Session);
}

void TACRTable::SetLastAutoInc(int32_t FieldNo, int64_t Value) {
  auto &C = LocalCursor(10300);
  // FieldNo is passed as given, without the name mapping GetLastAutoInc uses.
  C.TableData()->SetLastAutoInc(FieldNo, &C, Value);
}

void TACRTable::DoProgress(TACRTableOperation Operation, double Progress, bool &Abort) {
  // Without a handler, Abort keeps the value the caller passed in.
  if (OnProgress) OnProgress(*this, Progress, Operation, Abort);
}

bool TACRTable::ImportTable(TDataSet &Source, std::string &Log) {
  // Entry records the log on entry; success means nothing was appended.
  const std::string Entry = Log;
  CheckInactive();
  SettleRestructureIndexDefs();
  FIndexDefs.Clear();
  EngineIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  // A TACRDataSet source gives its advanced definitions whole. Any other source goes through
  // FieldDefs: strings become fixed chars, and wide string sizes are doubled, so a size of 20
  // becomes 40.
  if (auto *S = dynamic_cast<TACRDataSet *>(&Source)) {
    AdvFieldDefs().Assign(S->AdvFieldDefs());
  } else {
    Source.FieldDefs().Update();
    for (int32_t I = 0; I < Source.FieldDefs().Count(); ++I) {
      const TFieldDef &D = Source.FieldDefs().Items(I);
      TFieldType T = D.DataType;
      int32_t Size = D.Size;
      if (T == ftString) T = ftFixedChar;
      else if (T == ftWideString) Size *= 2;
      FieldDefs().Add(D.Name, T, Size, D.Required);
    }
  }
  try {
    // Only Exception-derived errors are turned into a log line and false; other exception types
    // propagate.
    CreateTable();
  } catch (const Exception &E) {
    Log += plat::Format("Error importing table. Cannot create table due to error: %s\r\n", {E.Message()});
    return false;
  }
  Open();
  if (!Cursor()) NilPointer(10259);
  std::string CopyLog;
  try {
    // CopyDataSet clears the log it gets, so it writes to CopyLog, which is appended afterwards.
    CopyDataSet(Source, *this, false, CopyLog, toImport);
  } catch (const Exception &E) {
    Log += plat::Format("Error importing table. Cannot copy data due to error: %s\r\n", {E.Message()});
  }
  Log += CopyLog;
  if (FTemporary) LocalCursor(10259).KeepTable = true;
  Close();
  return Log == Entry;
}

bool TACRTable::RestructureTable(std::string &Log) {
  CheckInactive();
  const std::string Entry = Log;
  auto Work = std::make_unique<TACRTable>();
  // The work table gets a random name and this table's session, database and allocation setting.
  // Its definitions come from the restructure lists.
  Work->SetTableName(AppendRandomNumber("TEMP_TABLE_"));
  Work->SetSessionName(SessionName());
  if (FTemporary) Work->SetTemporary(true);
  // This runs after SetTemporary, so the work table uses this table's DatabaseName rather than the
  // one SetTemporary assigned.
  Work->AssignDatabaseName(DatabaseName());
  Work->MemoryTableAllocBy = MemoryTableAllocBy;
  Work->AdvFieldDefs().Assign(RestructureFieldDefs());
  AdvFieldDefsToFieldDefs(RestructureFieldDefs(), Work->FieldDefs());
  Work->IndexDefs().Assign(RestructureIndexDefs());
  Work->ForeignKeyDefs().Assign(RestructureForeignKeyDefs());
  try {
    bool Referenced = false;
    WithTableCursor(10916, [&](TACRLocalCursor &C) {
      C.Open(nullptr, nullptr, nullptr);
      // A short-lived cursor checks for foreign key references; such a table is refused through
      // the catch below.
      Referenced = C.TableData()->IsReferenced();
      C.Close();
    });
    if (Referenced)
      RaiseACRFmt(11492, {FTableName},
                  "Cannot restructure (ALTER) table '%s' - table is referenced by foreign key constraint(s)");
    Work->CreateTable();
    Work->Open();
  } catch (const Exception &E) {
    Log += plat::Format("Error restructuring table. Cannot create table due to error: %s\r\n", {E.Message()});
    return false;
  }
  Open();
  if (Log == Entry) {
    std::string CopyLog;
    try {
      // Rows are copied from this table into the work table, with progress reported through this
      // table's OnProgress.
      CopyDataSet(*this, *Work, true, CopyLog, toRestructure);
    } catch (const Exception &E) {
      // A copy error goes to CopyLog, so Log changes and the work table is dropped below.
      CopyLog += plat::Format("Error restructuring table. Cannot copy data due to error: %s\r\n", {E.Message()});
    }
    Log += CopyLog;
  }
  Close();
  Work->Close();
  if (Log != Entry) {
    try {
      // On any failure the work table is dropped, and errors from that drop are ignored.
      Work->DeleteTable(true);
    } catch (...) {
    }
    return false;
  }
  try {
    // The original is dropped first. If that fails, Log changes, the rename is skipped, and the
    // work table remains under its temporary name.
    DeleteTable(true);
  } catch (const Exception &E) {
    Log += plat::Format("Error restructuring table. Cannot delete table due to error: %s\r\n", {E.Message()});
  }
  if (Log == Entry) {
    try {
      Work->RenameTable(FTableName);
    } catch (const Exception &E) {
      Log += plat::Format("Error restructuring table. Cannot rename table due to error: %s\r\n", {E.Message()});
    }
  }
  return Log == Entry;
}

// ---- table copy ---------------------------------------------------------------------------------

void CopyDataSet(TDataSet &Source, TACRTable &Destination, bool ReportThroughSource, std::string &Log,
                 TACRTableOperation Operation, std::vector<TBookmark> *Posted) {
  auto Report = [&](double Percent) {
    // With ReportThroughSource, progress reaches only a TACRTable source; for any other source
    // nothing is reported and Abort stays false.
    bool Abort = false;
    if (ReportThroughSource) {
      if (auto *T = dynamic_cast<TACRTable *>(&Source)) T->DoProgress(Operation, Percent, Abort);
    } else {
      Destination.DoProgress(Operation, Percent, Abort);
    }
    return Abort;
  };
  Log.clear();
  Source.CheckBrowseMode();
  // N is the source row count, R is the 1-based number of the current row, and P is the last whole
  // percent reported.
  const int64_t N = Source.RecordCount();
  int64_t R = 1;
  int64_t P = 0;
  // An abort at 0 returns before the bookmark is taken or any row is copied.
  if (Report(0)) {
    Log = "Operation aborted";
    return;
  }
  // ALTER TABLE's copy and INSERT ... SELECT take each value as the engine value it is and keep
  // it or stop: a value the new column would not keep (ACRCheckValueKept) refuses the copy, where
  // a field's assignment would cut or change it.
  TACRDataSet *Engine = nullptr;
  // The raw engine path is taken only for restructure and insert-select copies, and only when both
  // sides have engine cursors.
  if (Operation == toRestructure || Operation == toInsertSelect)
    if (auto *S = dynamic_cast<TACRDataSet *>(&Source); S && S->EngineCursor() && Destination.EngineCursor())
      Engine = S;
  TACRVariant Value;
  TBookmark Mark = Source.GetBookmark();
  // Finish restores the source position, frees the bookmark and reports 100 on both normal and
  // exception exits; an abort at 100 is ignored.
  auto Finish = [&] {
    try {
      if (!Mark.empty()) Source.GotoBookmark(Mark);
    } catch (...) {
    }
    Source.FreeBookmark(Mark);
    Report(100);
  };
  try {
    bool Go = true;
    try {
      Source.First();
    } catch (const Exception &) {
      Log += "Cannot retrieve first record";
      Go = false;
    }
    while (Go && !Source.Eof()) {
      Destination.Insert();
      for (int32_t I = 0; I < Source.FieldCount(); ++I) {
        TField &S = Source.Fields(I);
        // Destination columns are found by name. Unmatched or null source fields are skipped, so
        // the field keeps whatever Insert gave it.
        const int32_t J = Destination.FieldDefs().IndexOf(S.FieldName);
        if (J < 0) continue;
        try {
          if (S.IsNull()) continue;
          TField *D = Destination.FindField(Destination.FieldDefs().Items(J).Name);
          if (!D) continue;
          if (Engine && S.FieldKind == fkData && D->FieldKind == fkData) {
            // Engine field indexes are 0-based, hence FieldNo - 1 on both sides.
            Engine->ReadFieldValue(Value, S.FieldNo - 1, true, false);
            if (Value.IsNull()) continue;
            ACRCheckValueKept(*Destination.EngineCursor()->VisibleFieldDefs.GetFieldDef(D->FieldNo - 1), Value);
            Destination.WriteFieldValue(Value, D->FieldNo - 1, false);
          } else if (dynamic_cast<TLargeintField *>(D)) D->SetAsLargeint(S.AsLargeint());
          else if (D->DataType() == ftBytes) D->SetAsString(S.AsString());
          else D->Assign(S);
        } catch (const Exception &E) {
          // A value the copy cannot keep stops it: nothing is stored in its place.
          if (Engine) {
            // On the engine path, a value that cannot be kept cancels the row and rethrows, ending
            // the whole copy after Finish.
            Destination.Cancel();
            throw;
          }
          Log += plat::Format(
              "Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
              {R, S.FieldName, E.Message()});
        }
      }
      try {
        // A failed post is logged and the row cancelled, and copying goes on with the next row.
        Destination.Post();
        if (Posted) Posted->push_back(Destination.GetBookmark());
      } catch (const Exception &E) {
        Log += plat::Format("Error copying table. Record #%d was not imported due to error: %s\r\n", {R, E.Message()});
        Destination.Cancel();
      }
      ++R;
      double Percent = 0;
      try {
        Source.Next();
        // Percent uses R after the increment. With N = 200, after the first row R is 2, giving
        // 1.0. An empty source gives 100.
        Percent = N > 0 ? static_cast<double>(R) * 100.0 / static_cast<double>(N) : 100.0;
      } catch (const Exception &) {
        Log += "\r\n";
        Log += plat::Format("Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                            {R, R - 1});
        break;
      }
      // Progress is reported only when the whole percent grows, so each whole percent is reported
      // at most once; an abort there logs and ends the loop.
      if (static_cast<int64_t>(std::trunc(Percent)) > P) {
        if (Report(Percent)) {
          Log += "\r\nOperation aborted";
          break;
        }
        P = static_cast<int64_t>(std::trunc(Percent));
      }
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}
