// The dataset base, its state and opening: the session and database it uses, the engine cursor it
// takes and lets go, the definitions it loads from the cursor, the current index with its key
// buffers, and the cursor operations of the SQL layer (search condition, projection, reads).
#include "dbengine/sql/ACRDataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "dbengine/sql/ACRDatabaseComponent.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "dbengine/sql/ACRSessionComponent.h"
#include "platform/rtl/Exceptions.h"

using namespace acrcomponents;

// ---- dataset base: state and opening ------------------------------------------------------------

TACRDataSet::TACRDataSet() { RegisterDataSet(this, true); }

// Marks the dataset as being destroyed first, so that the DestroyCursor run by Close clears the
// pending definition lists instead of building them for an object about to go.
TACRDataSet::~TACRDataSet() {
  DiscardPendingDefinitions();
  // Errors of Close are swallowed, since a destructor must not throw.
  try {
    Close();
  } catch (...) {
  }
  // Operations that still hold the database end here.
  if (FDatabase) {
    // Any usage bits still set (an operation other than duOpen) are dropped all at once; the
    // database is detached here without being passed to ReleaseDatabase.
    FDatabase->RemoveDataSet(this);
    FUsage = 0;
    FDatabase = nullptr;
  }
  // A no-op when GEngine is not set.
  RegisterDataSet(this, false);
}

TACRCursor *TACRDataSet::Cursor() const { return FCur; }

// Raises "Nil pointer occured" with the caller's own code when FLocal is null: no cursor at all,
// or a cursor that AdoptCursor's dynamic_cast found not to be a TACRLocalCursor.
TACRLocalCursor &TACRDataSet::LocalCursor(int32_t NilCode) const {
  if (!FLocal) NilPointer(NilCode);
  return *FLocal;
}

void TACRDataSet::SetSessionName(const std::string &Value) {
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange);
}

void TACRDataSet::SetDatabaseName(const std::string &Value) {
  // The same name returns before the checks, so assigning the current name to an open dataset
  // raises nothing; this test is case-sensitive, unlike the "MEMORY" test below.
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError("Cannot perform this operation on an open database", this);
  AssignDatabaseName(Value);
  DataEvent(dePropertyChange);
}

void TACRDataSet::AssignDatabaseName(const std::string &Value) {
  FDatabaseName = Value;
  // SameName ignores letter case, so "memory" also sets InMemory.
  FInMemory = SameName(Value, "MEMORY");
}

void TACRDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) FDatabaseName = "MEMORY";
}

TACRDatabase *TACRDataSet::FindDatabase() {
  TACRSession &S = Sessions().GetSession(FSessionName);
  return S.OpenDatabase(FDatabaseName, Owner());
}

void TACRDataSet::ReleaseDatabase(TACRDatabase *Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

// Each usage is one bit: duExecSQL (2) is 0x0004 and duProvider (10) is 0x0400, which still fits
// in the 16 bits. Setting a bit that is already set, or clearing one that is not, does nothing.
void TACRDataSet::SetDatabaseUsage(TACRDatabaseUsage Usage, bool On) {
  const uint16_t Bit = static_cast<uint16_t>(1u << Usage);
  if (On) {
    if (FUsage & Bit) return;
    if (FUsage == 0) {
      FDatabase = FindDatabase();
      // When no database is found this raises before the bit is set, so FUsage stays 0.
      if (!FDatabase) NilPointer(11245);
      FDatabase->AddDataSet(this);
    }
    FUsage |= Bit;
  } else {
    if (!(FUsage & Bit)) return;
    FUsage &= static_cast<uint16_t>(~Bit);
    // Other usages still hold the database, so it stays attached.
    if (FUsage != 0 || !FDatabase) return;
    TACRDatabase *D = FDatabase;
    // Cleared before the database is told, so the dataset is already detached while RemoveDataSet
    // and ReleaseDatabase run.
    FDatabase = nullptr;
    D->RemoveDataSet(this);
    ReleaseDatabase(D);
  }
}

void TACRDataSet::AdoptCursor(TACRCursor *C) {
  // Pending lists read FLocal, so they are built from the old cursor before FCur and FLocal point
  // elsewhere.
  SettleCursorDefinitions();
  FCur = C;
  FLocal = dynamic_cast<TACRLocalCursor *>(C);
  ++FCursorGeneration;
  // The held result cursor is not owned; any other cursor is, and reset deletes the cursor owned
  // before.
  if (C != FResultCursor) FCursor.reset(C);
}

void TACRDataSet::DestroyCursor() {
  // While destroying, all pending flags are cleared, so the settle below builds nothing.
  if (FDestroying)
    FAdvPending = FRestructurePending = FEngineIndexPending = FConstraintsPending = FIndexDefsPending =
        FRestructureIndexPending = FEngineFieldsPending = false;
  SettleCursorDefinitions();
  // An owned cursor is deleted; the held result cursor is only released from FCursor, not deleted.
  if (FCur && FCur != FResultCursor) FCursor.reset();
  else FCursor.release();
  FCur = nullptr;
  FLocal = nullptr;
  FCursorDefinitionsFresh = false;
}

int32_t TACRDataSet::EngineFieldCount() const {
  // While the copy is pending, the count is read from the cursor's visible definitions, so no copy
  // is made.
  return FEngineFieldsPending && FLocal ? FLocal->VisibleFieldDefs.GetCount() : FEngineFieldDefs.GetCount();
}

void TACRDataSet::CopyEngineFieldDefs() {
  FEngineFieldsPending = false;
  FEngineFieldDefs.Clear();
  if (FLocal) FEngineFieldDefs.Assign(FLocal->VisibleFieldDefs.Defs());
}

void TACRDataSet::CopyEngineIndexDefs() {
  FEngineIndexPending = false;
  FEngineIndexDefs.Clear();
  if (FLocal) FEngineIndexDefs.Assign(FLocal->IndexDefs);
}

void TACRDataSet::OpenCursor(bool InfoQuery) {
  FPositionSet = false;
  // The database must be attached before the cursor is made; on any failure below the cursor goes
  // and this usage is dropped before the error is rethrown.
  SetDatabaseUsage(duOpen, true);
  try {
    // A read-only database makes the dataset read-only; closing does not reset this.
    if (FDatabase && FDatabase->ReadOnly()) FReadOnly = true;
    if (!FCur) {
      TACRCursor *C = CreateCursor();
      // CreateCursor may already have adopted the cursor itself, in which case it is not adopted
      // again.
      if (C && FCur != C) AdoptCursor(C);
    }
    if (!FCur) RaiseACR(20001, "Error creating table handle");
    TDataSet::OpenCursor(InfoQuery);
    // Cleared after the base open, so a freshness mark covers only the loads made during this
    // open.
    FCursorDefinitionsFresh = false;
  } catch (...) {
    DestroyCursor();
    SetDatabaseUsage(duOpen, false);
    throw;
  }
}

void TACRDataSet::CloseCursor() {
  FPositionSet = false;
  // Field defs read through a projection describe it, not the table.
  const bool Projected = FProjection && !FResultCursor;
  TDataSet::CloseCursor();
  if (Projected) FieldDefs().Clear();
  FEngineIndexPending = false; // the list goes below
  DestroyCursor();
  SetDatabaseUsage(duOpen, false);
  // The advanced list goes; when its restructure copy is still pending, the list becomes it.
  if (FRestructurePending) {
    // TakeFrom hands the advanced list over instead of copying it; DestroyCursor has already built
    // it unless the dataset is being destroyed.
    FRestructureFieldDefs.TakeFrom(FAdvFieldDefs);
    FRestructureForeignKeyDefs.Assign(FForeignKeyDefs);
    FRestructurePending = false;
  } else {
    FAdvFieldDefs.Clear();
  }
  FEngineIndexDefs.Clear();
}

void TACRDataSet::CloseEngineCursorOnly() {
  if (!FEngineCursorOnly) return;
  FEngineCursorOnly = false;
  DestroyCursor();
  SetDatabaseUsage(duOpen, false);
}

void TACRDataSet::SetActive(bool Value) {
  // A dataset holding only the engine cursor never opened through the base class, so closing skips
  // TDataSet::SetActive.
  if (!Value && FEngineCursorOnly) return CloseEngineCursorOnly();
  // An edit or insert in progress is cancelled before closing, and its errors are ignored so that
  // the close still goes ahead.
  if (!Value && (State() == dsEdit || State() == dsInsert) && FCur) {
    try {
      InternalCancel();
    } catch (...) {
    }
  }
  TDataSet::SetActive(Value);
}

void TACRDataSet::LoadDefinitions(TACRLocalCursor &C, bool Fresh) {
  FieldDefs().Clear();
  if (!Fresh) C.LoadFieldDefs();
  FEngineFieldDefs.Clear();
  // The dataset's own cursor: its engine list waits until asked for (or the cursor changes or goes).
  FEngineFieldsPending = &C == FLocal;
  if (!FEngineFieldsPending) FEngineFieldDefs.Assign(C.VisibleFieldDefs.Defs());
  EngineDefsToFieldDefs(C.VisibleFieldDefs.Defs(), C.ConstraintDefs, FieldDefs());
  // The dataset's own cursor: the advanced list waits (its faults are raised now, as building
  // it would); a cursor opened for this call only goes, so its list is built now.
  FAdvPending = false;
  if (&C == FLocal) {
    FAdvFieldDefs.Clear();
    // The checks raise the same faults that building the list would, so a deferred build is not
    // the first to report them.
    CheckEngineDefsForAdvFieldDefs(C.FieldDefs, C.ConstraintDefs);
    FAdvPending = true;
  } else {
    EngineDefsToAdvFieldDefs(C.VisibleFieldDefs.Defs(), C.FieldDefs, C.ConstraintDefs, FAdvFieldDefs);
  }
  ConstraintDefsToForeignKeyDefs(C.ConstraintDefs, FForeignKeyDefs);
  FConstraintsPending = false;
  if (&C == FLocal) {
    FConstraintsPending = true;
  } else {
    FConstraintDefs.Clear();
    FConstraintDefs.Assign(C.ConstraintDefs);
  }
  // Each load makes the restructure copies pending again, so they follow the latest definitions.
  FRestructurePending = true;
}

void TACRDataSet::CopyConstraintDefs() {
  FConstraintsPending = false;
  FConstraintDefs.Clear();
  if (FLocal) FConstraintDefs.Assign(FLocal->ConstraintDefs);
}

void TACRDataSet::BuildIndexDefs() {
  FIndexDefsPending = false;
  if (FLocal) EngineIndexDefsToIndexDefs(FLocal->IndexDefs, FIndexDefs);
}

void TACRDataSet::BuildAdvFieldDefs() {
  FAdvPending = false;
  if (FLocal)
    EngineDefsToAdvFieldDefs(FLocal->VisibleFieldDefs.Defs(), FLocal->FieldDefs, FLocal->ConstraintDefs, FAdvFieldDefs);
}

void TACRDataSet::CopyRestructureDefs() {
  FRestructurePending = false;
  FRestructureFieldDefs.Assign(FAdvFieldDefs);
  FRestructureForeignKeyDefs.Assign(FForeignKeyDefs);
}

void TACRDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // std::exchange reads and clears the mark in one step, so only the first load after the cursor
  // opened takes its definitions as they stand.
  const bool Fresh = std::exchange(FCursorDefinitionsFresh, false);
  if (!FCur) return;
  LoadDefinitions(LocalCursor(20001), Fresh);
}

void TACRDataSet::InternalOpen() {
  if (!FCur) return;
  try {
    SetBookmarkSize(7);
    FieldDefs().Updated = false;
    FieldDefs().Update();
    BuildIndexFieldMap();
    FSavedEditBuffer.clear();
    CreateFields();
    BindFields(true);
  } catch (...) {
    // A failure while setting up the fields drops the cursor; the filter, key-buffer and
    // master-link steps below are outside this handler.
    DestroyCursor();
    throw;
  }
  if (Filtered()) ApplyFilter();
  else ClearFilter();
  // Key buffers are allocated before ResetCursorRange reads them; freshly zeroed headers have both
  // modified bytes 0, so the range is only cancelled.
  AllocKeyBuffers();
  ResetCursorRange();
  ApplyMasterLink();
  FPosted = false;
}

void TACRDataSet::InternalClose() {
  FSavedEditBuffer.clear();
  FreeKeyBuffers();
  BindFields(false);
  DestroyFields();
  FIndexFieldCount = 0;
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  FProjection = false;
}

void TACRDataSet::InternalRefresh() {
  FPositionSet = FPosted = false;
  if (!Active()) return;
  DataEvent(deDataSetChange);
  ClearFilter();
  // The filter is cleared first, so a filtered dataset has its filter text parsed and installed
  // again.
  if (Filtered()) ApplyFilter();
}

void TACRDataSet::BuildIndexFieldMap() {
  FIndexFieldCount = 0;
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  auto &C = LocalCursor(10325);
  // With no current index, or an empty index name, the count and the key size stay 0.
  if (!C.HasCurrentIndex() || C.IndexName.empty()) return;
  const TACRIndexDef *X = C.IndexDefs.FindIndexDef(C.IndexName);
  if (!X) RaiseACRFmt(10325, {C.IndexName}, "Cannot find index %s");
  FIndexFieldCount = X->GetColumnCount();
  for (int32_t I = 0; I < FIndexFieldCount; ++I) {
    const int32_t P = C.FieldDefs.IndexOfName(X->GetColumn(I)->Name);
    // Field numbers are 1-based and stored in 16 bits: a column missing from the table (P of -1)
    // or a position past 65534 raises a range error.
    if (P < 0 || P + 1 > UINT16_MAX) throw ERangeError(SRangeError);
    FIndexFieldNumbers.push_back(static_cast<uint16_t>(P + 1));
    // Example: an index on fields 0 and 3 with memory sizes 4 and 8 gives the numbers {1, 4} and
    // FKeySize 12.
    FKeySize += C.FieldDefs.GetFieldDef(P)->MemorySize;
  }
}

int32_t TACRDataSet::KeyBufferSize() const {
  const auto &C = LocalCursor(10281);
  // A key buffer is also set up as a record buffer, so it takes the larger size: with a key size
  // of 40 and a record size of 64 it is 64.
  return std::max(C.KeyBufferSize, C.RecordBufferSize);
}

void TACRDataSet::InitKeyBuffer(uint8_t *Buffer) {
  auto &C = LocalCursor(10280);
  std::memset(Buffer, 0, static_cast<size_t>(KeyBufferSize()));
  C.InitRecordBuffer(Buffer, false);
  // Zeroes the 6-byte key header that follows the record data: the modified byte, the exclusive
  // byte and the int32 key field count.
  std::memset(KeyHeader(Buffer, C.RecordDataSize), 0, 6);
}

void TACRDataSet::AllocKeyBuffers() {
  // Checks for the cursor before the old buffers are freed, so a missing cursor leaves them in
  // place.
  LocalCursor(10281);
  FreeKeyBuffers();
  // One block; the first buffer is made empty and the others start as its copies.
  const size_t Size = static_cast<size_t>(KeyBufferSize());
  FKeyBlock = ACRNewBufferBlock(Size * KeyBufferCount);
  InitKeyBuffer(FKeyBlock.get());
  for (int32_t I = 0; I < KeyBufferCount; ++I) {
    FKeyBuffers[I] = FKeyBlock.get() + Size * static_cast<size_t>(I);
    if (I > 0) std::memcpy(FKeyBuffers[I], FKeyBlock.get(), Size);
  }
}

void TACRDataSet::FreeKeyBuffers() {
  // The pointers into the block are cleared before the block is freed, FKeyBuffer among them.
  for (uint8_t *&K : FKeyBuffers) K = nullptr;
  FKeyBlock.reset();
  FKeyBuffer = nullptr;
}

void TACRDataSet::SwitchToIndex(const std::string &IndexName) {
  auto &C = LocalCursor(10287);
  // The range is cancelled and the position saved while the old index is still current; afterwards
  // the index map is rebuilt so the key size fits the new index.
  ResetCursorRange();
  UpdateCursorPos();
  C.Bitmap.reset();
  C.SetCurrentIndexName(IndexName);
  C.IndexName = IndexName;
  BuildIndexFieldMap();
}

bool TACRDataSet::ResetCursorRange() {
  auto &C = LocalCursor(10287);
  const int32_t D = C.RecordDataSize;
  uint8_t *S = FKeyBuffers[kiCurRangeStart], *E = FKeyBuffers[kiCurRangeEnd];
  // A current range is set only when both buffers exist and either modified byte is non-zero; in
  // every case the cursor's range is cancelled, and true tells that one was reset.
  if (!S || !E || (!KeyHeader(S, D)[0] && !KeyHeader(E, D)[0])) {
    C.CancelRange();
    return false;
  }
  InitKeyBuffer(S);
  InitKeyBuffer(E);
  C.CancelRange();
  return true;
}

// ---- cursor operations of the SQL layer ---------------------------------------------------------

void TACRDataSet::SetSearchCondition(TACRExpression *E) { LocalCursor(10300).SetSearchCondition(E); }

void TACRDataSet::SetProjection(const std::vector<std::string> &Fields, const std::vector<std::string> &Aliases) {
  auto &C = LocalCursor(10320);
  SettleCursorDefinitions();
  C.SetProjection(Fields, Aliases);
  C.ProjectionKept = true;
  // Marking C as the result cursor keeps it through Close and Open: DestroyCursor releases it
  // without deleting it, AdoptCursor does not take it, and Keep owns it meanwhile, after which
  // FCursor owns it again.
  FResultCursor = &C;
  FCursor.release();
  FCur = &C;
  FLocal = &C;
  std::unique_ptr<TACRCursor> Keep(&C);
  Close();
  Open();
  FCursor = std::move(Keep);
  C.ProjectionKept = false;
  FResultCursor = nullptr;
  // Set after Open, because Close's InternalClose clears it.
  FProjection = true;
}

void TACRDataSet::BeginRead() {
  // Reads require an open dataset; 10300 is raised when the cursor is not a local one.
  CheckActive();
  LocalCursor(10300).BeginRead();
}

void TACRDataSet::EndRead() {
  CheckActive();
  LocalCursor(10300).EndRead();
}
