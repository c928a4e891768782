// The dataset base: one engine cursor driven through the platform's dataset, and its BLOB stream.
#include "dbengine/sql/ACRDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "dbengine/core/ACRBase.h"
#include "dbengine/core/ACRExcept.h"
#include "dbengine/core/ACRLocalEngine.h"
#include "dbengine/core/ACRMemEngine.h"
#include "dbengine/core/ACRMemory.h"
#include "dbengine/core/ACRTempEngine.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "dbengine/sql/ACRDatabaseComponent.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "dbengine/sql/ACRSessionComponent.h"
#include "dbengine/sql/ACRTable.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Format.h"

using namespace acrcomponents;

// ---- dataset base -------------------------------------------------------------------------------

TACRDataSet::TACRDataSet() { RegisterDataSet(this, true); }

TACRDataSet::~TACRDataSet() {
  DiscardPendingDefinitions();
  try {
    Close();
  } catch (...) {
  }
  // Operations that still hold the database end here.
  if (FDatabase) {
    FDatabase->RemoveDataSet(this);
    FUsage = 0;
    FDatabase = nullptr;
  }
  RegisterDataSet(this, false);
}

TACRCursor *TACRDataSet::Cursor() const { return FCur; }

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
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError("Cannot perform this operation on an open database", this);
  AssignDatabaseName(Value);
  DataEvent(dePropertyChange);
}

void TACRDataSet::AssignDatabaseName(const std::string &Value) {
  FDatabaseName = Value;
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

void TACRDataSet::SetDatabaseUsage(TACRDatabaseUsage Usage, bool On) {
  const uint16_t Bit = static_cast<uint16_t>(1u << Usage);
  if (On) {
    if (FUsage & Bit) return;
    if (FUsage == 0) {
      FDatabase = FindDatabase();
      if (!FDatabase) NilPointer(11245);
      FDatabase->AddDataSet(this);
    }
    FUsage |= Bit;
  } else {
    if (!(FUsage & Bit)) return;
    FUsage &= static_cast<uint16_t>(~Bit);
    if (FUsage != 0 || !FDatabase) return;
    TACRDatabase *D = FDatabase;
    FDatabase = nullptr;
    D->RemoveDataSet(this);
    ReleaseDatabase(D);
  }
}

void TACRDataSet::AdoptCursor(TACRCursor *C) {
  SettleCursorDefinitions();
  FCur = C;
  FLocal = dynamic_cast<TACRLocalCursor *>(C);
  ++FCursorGeneration;
  if (C != FResultCursor) FCursor.reset(C);
}

void TACRDataSet::DestroyCursor() {
  if (FDestroying)
    FAdvPending = FRestructurePending = FEngineIndexPending = FConstraintsPending = FIndexDefsPending =
        FRestructureIndexPending = false;
  SettleCursorDefinitions();
  if (FCur && FCur != FResultCursor) FCursor.reset();
  else FCursor.release();
  FCur = nullptr;
  FLocal = nullptr;
  FCursorDefinitionsFresh = false;
}

void TACRDataSet::CopyEngineIndexDefs() {
  FEngineIndexPending = false;
  FEngineIndexDefs.Clear();
  if (FLocal) FEngineIndexDefs.Assign(FLocal->IndexDefs);
}

void TACRDataSet::OpenCursor(bool InfoQuery) {
  FPositionSet = false;
  SetDatabaseUsage(duOpen, true);
  try {
    if (FDatabase && FDatabase->ReadOnly()) FReadOnly = true;
    if (!FCur) {
      TACRCursor *C = CreateCursor();
      if (C && FCur != C) AdoptCursor(C);
    }
    if (!FCur) RaiseACR(20001, "Error creating table handle");
    TDataSet::OpenCursor(InfoQuery);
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
    FRestructureFieldDefs.TakeFrom(FAdvFieldDefs);
    FRestructureForeignKeyDefs.Assign(FForeignKeyDefs);
    FRestructurePending = false;
  } else {
    FAdvFieldDefs.Clear();
  }
  FEngineIndexDefs.Clear();
}

void TACRDataSet::SetActive(bool Value) {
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
  FEngineFieldDefs.Assign(C.VisibleFieldDefs);
  EngineDefsToFieldDefs(C.VisibleFieldDefs, C.ConstraintDefs, FieldDefs());
  // The dataset's own cursor: the advanced list waits (its faults are raised now, as building
  // it would); a cursor opened for this call only goes, so its list is built now.
  FAdvPending = false;
  if (&C == FLocal) {
    FAdvFieldDefs.Clear();
    CheckEngineDefsForAdvFieldDefs(C.FieldDefs, C.ConstraintDefs);
    FAdvPending = true;
  } else {
    EngineDefsToAdvFieldDefs(C.VisibleFieldDefs, C.FieldDefs, C.ConstraintDefs, FAdvFieldDefs);
  }
  ConstraintDefsToForeignKeyDefs(C.ConstraintDefs, FForeignKeyDefs);
  FConstraintsPending = false;
  if (&C == FLocal) {
    FConstraintsPending = true;
  } else {
    FConstraintDefs.Clear();
    FConstraintDefs.Assign(C.ConstraintDefs);
  }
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
  if (FLocal) EngineDefsToAdvFieldDefs(FLocal->VisibleFieldDefs, FLocal->FieldDefs, FLocal->ConstraintDefs, FAdvFieldDefs);
}

void TACRDataSet::CopyRestructureDefs() {
  FRestructurePending = false;
  FRestructureFieldDefs.Assign(FAdvFieldDefs);
  FRestructureForeignKeyDefs.Assign(FForeignKeyDefs);
}

void TACRDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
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
    DestroyCursor();
    throw;
  }
  if (Filtered()) ApplyFilter();
  else ClearFilter();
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

void TACRDataSet::BuildIndexFieldMap() {
  FIndexFieldCount = 0;
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  auto &C = LocalCursor(10325);
  if (!C.HasCurrentIndex() || C.IndexName.empty()) return;
  const TACRIndexDef *X = C.IndexDefs.FindIndexDef(C.IndexName);
  if (!X) RaiseACRFmt(10325, {C.IndexName}, "Cannot find index %s");
  FIndexFieldCount = X->GetColumnCount();
  for (int32_t I = 0; I < FIndexFieldCount; ++I) {
    const int32_t P = C.FieldDefs.IndexOfName(X->GetColumn(I)->Name);
    if (P < 0 || P + 1 > UINT16_MAX) throw ERangeError(SRangeError);
    FIndexFieldNumbers.push_back(static_cast<uint16_t>(P + 1));
    FKeySize += C.FieldDefs.GetFieldDef(P)->MemorySize;
  }
}

int32_t TACRDataSet::KeyBufferSize() const {
  const auto &C = LocalCursor(10281);
  return std::max(C.KeyBufferSize, C.RecordBufferSize);
}

void TACRDataSet::InitKeyBuffer(uint8_t *Buffer) {
  auto &C = LocalCursor(10280);
  std::memset(Buffer, 0, static_cast<size_t>(KeyBufferSize()));
  C.InitRecordBuffer(Buffer, false);
  std::memset(KeyHeader(Buffer, C.RecordDataSize), 0, 6);
}

void TACRDataSet::AllocKeyBuffers() {
  LocalCursor(10281);
  FreeKeyBuffers();
  // One block; the first buffer is made empty and the others start as its copies.
  const size_t Size = static_cast<size_t>(KeyBufferSize());
  FKeyBlock = std::make_unique<uint8_t[]>(Size * KeyBufferCount);
  InitKeyBuffer(FKeyBlock.get());
  for (int32_t I = 0; I < KeyBufferCount; ++I) {
    FKeyBuffers[I] = FKeyBlock.get() + Size * static_cast<size_t>(I);
    if (I > 0) std::memcpy(FKeyBuffers[I], FKeyBlock.get(), Size);
  }
}

void TACRDataSet::FreeKeyBuffers() {
  for (uint8_t *&K : FKeyBuffers) K = nullptr;
  FKeyBlock.reset();
  FKeyBuffer = nullptr;
}

uint8_t *TACRDataSet::AllocRecordBuffer() {
  const size_t N = static_cast<size_t>(LocalCursor(10052).RecordBufferSize + CalcFieldsSize());
  if (FBufferPool.empty()) FBufferPool.reserve(4); // the dataset's four record buffers
  FBufferPool.push_back(std::make_unique<uint8_t[]>(N));
  return FBufferPool.back().get();
}

void TACRDataSet::FreeRecordBuffer(uint8_t *&Buffer) {
  for (auto It = FBufferPool.begin(); It != FBufferPool.end(); ++It)
    if (It->get() == Buffer) {
      FBufferPool.erase(It);
      break;
    }
  Buffer = nullptr;
}

// The place of a calculated or lookup field in the calculated area of a record buffer (after
// the cursor's record): its flag byte, then its data; nullptr when it lies outside the area.
uint8_t *TACRDataSet::CalcFieldArea(const TField &Field, int32_t RecordBufferSize, const uint8_t *Buffer) const {
  if (Field.Offset < 0 || Field.Offset + 1 + Field.DataSize() > CalcFieldsSize()) return nullptr;
  return const_cast<uint8_t *>(Buffer) + RecordBufferSize + Field.Offset;
}

// The record with its calculated area, as the dataset's buffers hold it.
int32_t TACRDataSet::GetRecordSize() {
  const int32_t N = LocalCursor(10055).RecordBufferSize + CalcFieldsSize();
  if (N > UINT16_MAX) throw ERangeError(SRangeError);
  return N;
}

uint8_t *TACRDataSet::GetActiveRecordBuffer() {
  switch (State()) {
  case dsBrowse: return ActiveBuffer();
  case dsEdit:
  case dsInsert: return RawActiveBuffer();
  case dsSetKey: return FKeyBuffer;
  case dsCalcFields: return CalcBuffer();
  case dsFilter: return FFilterBuffer;
  default: return nullptr;
  }
}

TGetResult TACRDataSet::GetRecord(uint8_t *Buffer, TGetMode Mode, bool DoCheck) {
  auto &C = LocalCursor(10041);
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  uint8_t R;
  if (FPosted && Mode == gmCurrent) {
    std::memcpy(Buffer, C.RecordBuffer.data(), Size);
    R = grrOK;
  } else {
    R = C.Navigate(Mode == gmNext ? grmNext : Mode == gmPrior ? grmPrior : grmCurrent);
    if (R == grrOK) std::memcpy(Buffer, C.RecordBuffer.data(), Size);
  }
  FPosted = FPositionSet = false;
  switch (R) {
  case grrOK:
    ClearCalcFields(Buffer);
    GetCalcFields(Buffer);
    C.CurrentRecordID.Store(Buffer + C.RecordDataSize);
    Buffer[C.RecordDataSize + 6] = bfCurrent;
    return grOK;
  case grrBOF: return grBOF;
  case grrEOF: return grEOF;
  default:
    if (DoCheck) RaiseACR(10026, "Cannot retreive record");
    return grError;
  }
}

void TACRDataSet::InitRecord(uint8_t *Buffer) {
  TDataSet::InitRecord(Buffer);
  const int32_t D = LocalCursor(10054).RecordDataSize;
  TACRRecordID{-1, -1}.Store(Buffer + D);
  Buffer[D + 6] = bfInserted;
}

void TACRDataSet::InternalInitRecord(uint8_t *Buffer) { LocalCursor(10054).InitRecordBuffer(Buffer, true); }
void TACRDataSet::InternalFirst() { LocalCursor(10044).SetToBegin(); }
void TACRDataSet::InternalLast() { LocalCursor(10045).SetToEnd(); }

void TACRDataSet::ClearCalcFields(uint8_t *Buffer) {
  auto &C = LocalCursor(10039);
  if (!Buffer) NilPointer(10040);
  if (CalcFieldsSize() > 0) std::memset(Buffer + C.RecordBufferSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TACRDataSet::InternalInsert() {
  if (!FReadOnly && FCur) LocalCursor(10078).BeginInsert();
}

void TACRDataSet::InternalEdit() {
  if (FReadOnly) return;
  auto &C = LocalCursor(10065);
  uint8_t *A = RawActiveBuffer();
  if (!A) NilPointer(10067);
  TACRRecordID::Load(A + C.RecordDataSize);
  C.CurrentRecordID = TACRRecordID::Load(A + C.RecordDataSize);
  C.BeginEdit();
  if (C.LastResult == ACRResultEditTemporary) DatabaseError("Cannot update record in temporary mode", this);
  FSavedEditBuffer.assign(A, A + C.RecordBufferSize);
}

void TACRDataSet::InternalCancel() {
  FSavedEditBuffer.clear();
  auto &C = LocalCursor(10066);
  if (uint8_t *A = RawActiveBuffer()) std::memcpy(C.RecordBuffer.data(), A, static_cast<size_t>(C.RecordBufferSize));
  C.CancelEdit(State() == dsInsert);
}

void TACRDataSet::InternalPost() {
  if (!Active()) RaiseACR(10029, "Dataset is not opened");
  if (State() != dsInsert && State() != dsEdit) RaiseACR(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseACR(10032, "Dataset is in read only mode");
  auto &C = LocalCursor(10048);
  std::memcpy(C.RecordBuffer.data(), RawActiveBuffer(), static_cast<size_t>(C.RecordBufferSize));
  const bool Inserting = State() == dsInsert;
  if (!Inserting) C.OldRecordBuffer = FSavedEditBuffer;
  C.PostRecord(Inserting);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
  if (!Inserting) FSavedEditBuffer.clear();
  FPosted = true;
}

void TACRDataSet::InternalAddRecord(uint8_t *Buffer, bool) {
  if (!Active()) RaiseACR(10075, "Dataset is not opened");
  if (State() != dsInsert) RaiseACR(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseACR(10077, "Dataset is in read only mode");
  auto &C = LocalCursor(10078);
  std::memcpy(C.RecordBuffer.data(), Buffer, static_cast<size_t>(C.RecordBufferSize));
  C.PostRecord(true);
  if (C.LastResult == ACRResultInsertFailed) DatabaseError("Error adding record", this);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
  FPosted = true;
}

// ---- dataset BLOB stream ------------------------------------------------------------------------

namespace {
TACRDataSet &OwningDataSet(TField &Field) {
  auto *D = dynamic_cast<TACRDataSet *>(Field.DataSet());
  if (!D) NilPointer(10108);
  return *D;
}
} // namespace

TACRBlobStream::TACRBlobStream(TField &Field, TBlobStreamMode Mode)
    : FBlob(nullptr), FField(Field), FDataSet(OwningDataSet(Field)) {
  if (Mode != bmRead && FDataSet.ReadOnly()) RaiseACR(10106, "Dataset is in read only mode");
  FBlob = FDataSet.OpenBlob(FDataSet.FieldByName(Field.FieldName), Mode);
  CopyBlockSize = FBlob->CopyBlockSize;
  FBlob->Cancel = false;
  if (Mode == bmWrite) SetSize(0);
}

TACRBlobStream::~TACRBlobStream() {
  const bool WasModified = FBlob && FBlob->Cancel;
  try {
    FDataSet.CloseBlob(FField);
  } catch (...) {
  }
  if (WasModified) {
    FField.Modified = true;
    try {
      FDataSet.DataEvent(deFieldChange, &FField);
    } catch (...) {
    }
  }
}

bool TACRBlobStream::Modified() const { return FBlob->Cancel; }
int32_t TACRBlobStream::Read(void *Buffer, int32_t Count) { return FBlob->Read(Buffer, Count); }
int64_t TACRBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FBlob->Seek(Offset, Origin); }
int64_t TACRBlobStream::Size() { return FBlob->Size(); }

int32_t TACRBlobStream::Write(const void *Buffer, int32_t Count) {
  const int32_t N = FBlob->Write(Buffer, Count);
  if (N > 0) FBlob->Cancel = true;
  return N;
}

void TACRBlobStream::SetSize(int64_t NewSize) {
  FBlob->SetSize(NewSize);
  if (FBlob->Size() == NewSize) FBlob->Cancel = true;
}
