// Direct appends: records filled in place and posted without the dataset's edit states, and the
// field copier that fills them.
#include "dbengine/sql/ACRDataSet.h"
#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "platform/rtl/Strings.h"

using namespace acrcomponents;

// ---- direct appends -----------------------------------------------------------------------------

bool TACRDataSet::CanAppendDirect() const {
  return State() == dsBrowse && !FReadOnly && FLocal && FCur == FLocal && CalcFieldsSize() == 0 && !HasDataSources() &&
         !BeforeInsert && !AfterInsert && !OnNewRecord && !BeforePost && !AfterPost && !BeforeScroll && !AfterScroll;
}

uint8_t *TACRDataSet::BeginDirectAppend() {
  auto &C = LocalCursor(10078);
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  if (C.RecordBuffer.size() < Size) C.RecordBuffer.resize(Size);
  uint8_t *R = C.RecordBuffer.data();
  // As Append makes it: every field NULL, the defaults and AutoInc values, an inserted bookmark.
  C.InitRecordBuffer(R, true);
  TACRRecordID{-1, -1}.Store(R + C.RecordIDOffset());
  R[C.RecordFlagOffset()] = bfInserted;
  return R;
}

void TACRDataSet::PostDirectAppend() {
  auto &C = LocalCursor(10048);
  C.PostRecord(true);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
}

void TACRDataSet::CancelDirectAppend() { LocalCursor(10066).CancelEdit(true); }

void TACRDataSet::EndDirectAppend() {
  if (!Active()) return;
  // The cursor stands on the last row inserted (or where a lookup in between left it): the
  // dataset reads that record again, else its neighbours.
  FPosted = FPositionSet = false;
  Resync(0);
}

bool TACRDataSet::CanUpdateDirect() const {
  return CanAppendDirect() && !BeforeEdit && !AfterEdit && FLocal->TableData() && !FLocal->TableData()->HasBLOB();
}

namespace {
// The stored row ID read into the cursor's record buffer, the cursor standing on it as on a row
// the dataset shows (its id in its slot); nullptr when the row is gone.
uint8_t *ReadStoredRow(TACRLocalCursor &C, const TACRRecordID &ID) {
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  if (C.RecordBuffer.size() < Size) C.RecordBuffer.resize(Size);
  uint8_t *R = C.RecordBuffer.data();
  TACRGetRecordRequest Read;
  Read.SessionID = C.SessionID;
  Read.RecordID = ID;
  Read.RecordBuffer = R;
  C.TableData()->GetRecordManager()->GetRecord(Read);
  if (Read.GetRecordResult != grrOK) return nullptr;
  C.CurrentRecordID = ID;
  C.Bof = C.Eof = false;
  ID.Store(R + C.RecordIDOffset());
  R[C.RecordFlagOffset()] = 0;
  return R;
}
} // namespace

uint8_t *TACRDataSet::BeginDirectUpdate(const TACRRecordID &ID) {
  auto &C = LocalCursor(10038);
  uint8_t *R = ReadStoredRow(C, ID);
  // As Edit leaves it: the stored row as the old record.
  if (R) C.OldRecordBuffer.assign(R, R + static_cast<size_t>(C.RecordBufferSize));
  return R;
}

bool TACRDataSet::CanDeleteDirect() const {
  return CanAppendDirect() && !BeforeDelete && !AfterDelete && FLocal->TableData() && !FLocal->TableData()->HasBLOB();
}

bool TACRDataSet::DeleteDirect(const TACRRecordID &ID) {
  auto &C = LocalCursor(10070);
  if (!ReadStoredRow(C, ID)) return false;
  C.DeleteRecord();
  switch (C.LastResult) {
  case ACRResultOK: return true;
  case ACRResultDeleteTemporary: DatabaseError("Cannot delete record in temporary mode", this);
  default: DatabaseError("Error deleting record", this);
  }
}

void TACRDataSet::BeginDirectDeletes() { LocalCursor(10070).PlacesAfterDelete = false; }

void TACRDataSet::EndDirectDeletes(const TACRRecordID *Last) {
  auto &C = LocalCursor(10070);
  C.PlacesAfterDelete = true;
  if (Last && C.TableData()) C.TableData()->PlaceAfterDelete(C, *Last);
  EndDirectAppend();
}

void TACRDataSet::AbandonDirectDeletes() {
  if (FLocal) FLocal->PlacesAfterDelete = true;
}

void TACRDataSet::PostDirectUpdate() {
  auto &C = LocalCursor(10048);
  C.PostRecord(false);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
}

bool ReadStoredInteger(TACRDataSet &DataSet, int32_t Field, int64_t &Value, bool &Null) {
  TACRLocalCursor *C = DataSet.EngineCursor();
  const uint8_t *R = DataSet.CurrentRecordData();
  if (!C || !R || Field < 0 || static_cast<size_t>(Field) >= C->VisiblePhysical.size()) return false;
  const int32_t P = C->VisiblePhysical[static_cast<size_t>(Field)];
  const TACRFieldDef &F = *C->FieldDefs.GetFieldDef(P);
  const uint8_t *S = R + F.MemoryOffset;
  switch (F.BaseType) {
  case bftInt8: Value = static_cast<int8_t>(S[0]); break;
  case bftUInt8: Value = S[0]; break;
  case bftInt16: Value = ACRLoad<int16_t>(S); break;
  case bftUInt16: Value = ACRLoad<uint16_t>(S); break;
  case bftInt32: Value = ACRLoad<int32_t>(S); break;
  case bftUInt32: Value = ACRLoad<uint32_t>(S); break;
  case bftInt64: Value = ACRLoad<int64_t>(S); break;
  default: return false;
  }
  Null = IsFieldNull(R, P);
  if (Null) Value = 0;
  return true;
}

// ---- field copier -------------------------------------------------------------------------------

namespace {
// A memo or BLOB value goes into the table's BLOB storage through the cursor's BLOB stream, as a
// BLOB field's stream writes it; the record's field then refers to it. (SetFieldValue would put
// the bytes themselves where the reference belongs.) Record is a record of the cursor's layout.
void WriteBlobField(TACRLocalCursor &C, const TACRVariant &Value, int32_t Physical, uint8_t *Record) {
  const TACRFieldDef &F = *C.FieldDefs.GetFieldDef(Physical);
  int32_t Visible = -1;
  for (size_t I = 0; I < C.VisiblePhysical.size() && Visible < 0; ++I)
    if (C.VisiblePhysical[I] == Physical) Visible = static_cast<int32_t>(I);
  if (Visible < 0)
    RaiseACRFmt(10318, {Physical, C.FieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  TACRVariant X(F.BaseType);
  X.Assign(Value, 1);
  X.CastTo(F.BaseType);
  // A text value's terminator (which the conversion to the field's type keeps) is not part of the
  // stored bytes; a BLOB value's bytes are stored as they stand, trailing zeros included.
  const TACRBaseFieldType From = Value.DataType();
  const bool Bytes = From == bftBlob || From == bftBytes || From == bftVarBytes;
  const int32_t Term = Bytes && F.BaseType == bftBlob                                                 ? 0
                       : F.BaseType == bftWideMemo || (F.BaseType == bftBlob && IsWideBaseType(From)) ? 2
                                                                                                      : 1;
  int32_t Size = X.DataSize();
  const auto *Data = static_cast<const uint8_t *>(X.Data());
  if (Term > 0 && Size >= Term && std::all_of(Data + Size - Term, Data + Size, [](uint8_t B) { return B == 0; }))
    Size -= Term;
  const bool Own = Record != C.RecordBuffer.data();
  const size_t RecordSize = static_cast<size_t>(C.RecordBufferSize);
  if (Own) std::memcpy(C.RecordBuffer.data(), Record, RecordSize);
  TACRLocalBLOBStream *S = C.OpenBlob(true, Visible, 0);
  if (Size > 0) S->Write(Data, Size);
  C.CloseBlob(Visible);
  if (Own) std::memcpy(Record, C.RecordBuffer.data(), RecordSize);
}
} // namespace

bool TACRFieldCopier::SameStorage(const TACRFieldDef &A, const TACRFieldDef &B) {
  return A.BaseType == B.BaseType && A.MemorySize == B.MemorySize && !IsBLOBBaseType(A.BaseType);
}

void TACRFieldCopier::Write(const TACRVariant &Value, TACRDataSet &Target, int32_t TargetField, uint8_t *Record,
                            bool WriteNull) {
  if (Value.IsNull() && !WriteNull) return;
  Write(Value, *Target.EngineCursor(), TargetField, Record, WriteNull);
}

void TACRFieldCopier::Write(const TACRVariant &Value, TACRLocalCursor &C, int32_t TargetField, uint8_t *Record,
                            bool WriteNull) {
  if (Value.IsNull() && !WriteNull) return;
  if (!Value.IsNull() && TargetField >= 0 && TargetField < C.FieldDefs.GetCount() &&
      IsBLOBBaseType(C.FieldDefs.GetFieldDef(TargetField)->BaseType)) {
    WriteBlobField(C, Value, TargetField, Record);
    return;
  }
  C.SetFieldValue(Value, TargetField, Record, true);
}

void TACRFieldCopier::Copy(int32_t Slot, TACRDataSet &Source, int32_t SourceField, TACRDataSet &Target,
                           int32_t TargetField, uint8_t *Record, bool WriteNull) {
  if (Slot < 0) RaiseACRFmt(10318, {Slot, 0}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  TACRLocalCursor *TC = Target.EngineCursor();
  if (!TC) NilPointer(10316);
  Copy(Slot, Source, SourceField, *TC, TargetField, Record, WriteNull);
}

void TACRFieldCopier::Copy(int32_t Slot, TACRDataSet &Source, int32_t SourceField, TACRLocalCursor &Target,
                           int32_t TargetField, uint8_t *Record, bool WriteNull) {
  if (Slot < 0) RaiseACRFmt(10318, {Slot, 0}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  if (static_cast<size_t>(Slot) >= FPlans.size()) FPlans.resize(static_cast<size_t>(Slot) + 1);
  TPlan &P = FPlans[static_cast<size_t>(Slot)];
  if (P.Source != &Source || P.SourceField != SourceField || P.Target != &Target || P.TargetField != TargetField) {
    P = TPlan{};
    TACRLocalCursor *SC = Source.EngineCursor(), *TC = &Target;
    if (TargetField < 0 || TargetField >= TC->FieldDefs.GetCount())
      RaiseACRFmt(10318, {TargetField, TC->FieldDefs.GetCount()},
                  "Invalid field number - FieldNo = %d, FieldCount = %d");
    const TACRFieldDef &D = *TC->FieldDefs.GetFieldDef(TargetField);
    P.TargetOffset = D.MemoryOffset;
    if (SC && SourceField >= 0 && SourceField < SC->VisibleFieldDefs.GetCount() &&
        static_cast<size_t>(SourceField) < SC->VisiblePhysical.size()) {
      P.SourcePhysical = SC->VisiblePhysical[static_cast<size_t>(SourceField)];
      const TACRFieldDef &S = *SC->FieldDefs.GetFieldDef(P.SourcePhysical);
      if (SameStorage(S, D)) {
        P.SourceOffset = S.MemoryOffset;
        P.Size = D.MemorySize;
        P.Mode = !IsTextBaseType(D.BaseType) ? cmFixed : IsWideBaseType(D.BaseType) ? cmWideText : cmText;
      }
    }
    P.Source = &Source, P.SourceField = SourceField, P.Target = &Target, P.TargetField = TargetField;
  }
  const uint8_t *From = P.Mode == cmValue ? nullptr : Source.CurrentRecordData();
  if (!From) {
    Source.ReadFieldValue(FValue, SourceField, true, false);
    if (KeepValues) ACRCheckValueKept(*Target.FieldDefs.GetFieldDef(TargetField), FValue);
    Write(FValue, Target, TargetField, Record, WriteNull);
    return;
  }
  if (IsFieldNull(From, P.SourcePhysical)) {
    if (WriteNull) SetFieldNull(Record, TargetField, true);
    return;
  }
  const uint8_t *S = From + P.SourceOffset;
  uint8_t *T = Record + P.TargetOffset;
  const size_t Size = static_cast<size_t>(P.Size);
  if (P.Mode == cmFixed) {
    std::memcpy(T, S, Size);
  } else {
    // The text up to its terminator (one byte, or two for wide text); the rest of the slot,
    // terminator included, cleared.
    size_t N = 0;
    if (P.Mode == cmText) {
      N = Size > 0 ? strnlen(reinterpret_cast<const char *>(S), Size - 1) : 0;
    } else {
      while (N + 3 < Size && (S[N] != 0 || S[N + 1] != 0)) N += 2;
    }
    if (N == 0 && EmptyTextAsNull) {
      SetFieldNull(Record, TargetField, true);
      return;
    }
    std::memcpy(T, S, N);
    std::memset(T + N, 0, Size - N);
  }
  SetFieldNull(Record, TargetField, false);
}
