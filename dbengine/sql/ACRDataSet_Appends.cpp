// Direct appends: records filled in place and posted without the dataset's edit states, and the
// field copier that fills them.
#include "dbengine/sql/ACRDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// ---- direct appends ---------------------------------------------------------------------------

bool TACRDataSet::CanAppendDirect() const {
  return State() == dsBrowse && !FReadOnly && FLocal && FCur == FLocal && CalcFieldsSize() == 0 &&
         !HasDataSources() && !BeforeInsert && !AfterInsert && !OnNewRecord && !BeforePost && !AfterPost &&
         !BeforeScroll && !AfterScroll;
}

uint8_t *TACRDataSet::BeginDirectAppend() {
  auto &C = LocalCursor(10078);
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  if (C.RecordBuffer.size() < Size) C.RecordBuffer.resize(Size);
  uint8_t *R = C.RecordBuffer.data();
  // As Append makes it: every field NULL, the defaults and AutoInc values, an inserted bookmark.
  C.InitRecordBuffer(R, true);
  TACRRecordID{-1, -1}.Store(R + C.RecordDataSize);
  R[C.RecordDataSize + 6] = bfInserted;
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

namespace {
// A memo or BLOB value goes into the table's BLOB storage through the cursor's BLOB stream, as a
// BLOB field's stream writes it; the record's field then refers to it. (SetFieldValue would put
// the bytes themselves where the reference belongs.) Record is a record of the cursor's layout.
void WriteBlobField(TACRLocalCursor &C, const TACRVariant &Value, int32_t Physical, uint8_t *Record) {
  const TACRFieldDef &F = *C.FieldDefs.GetFieldDef(Physical);
  int32_t Visible = -1;
  for (size_t I = 0; I < C.VisiblePhysical.size() && Visible < 0; ++I)
    if (C.VisiblePhysical[I] == Physical) Visible = static_cast<int32_t>(I);
  if (Visible < 0) RaiseACRFmt(10318, {Physical, C.FieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  TACRVariant X(F.BaseType);
  X.Assign(Value, 1);
  X.CastTo(F.BaseType);
  // A text value's terminator (which the conversion to the field's type keeps) is not part of the
  // stored bytes; a BLOB value's bytes are stored as they stand, trailing zeros included.
  const TACRBaseFieldType From = Value.DataType();
  const bool Bytes = From == bftBlob || From == bftBytes || From == bftVarBytes;
  const int32_t Term = Bytes && F.BaseType == bftBlob ? 0
                       : F.BaseType == bftWideMemo || (F.BaseType == bftBlob && IsWideBaseType(From)) ? 2 : 1;
  int32_t Size = X.DataSize();
  const auto *Data = static_cast<const uint8_t *>(X.Data());
  if (Term > 0 && Size >= Term && std::all_of(Data + Size - Term, Data + Size, [](uint8_t B) { return B == 0; })) Size -= Term;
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
      RaiseACRFmt(10318, {TargetField, TC->FieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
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

void TACRDataSet::InternalDelete() {
  if (!Active()) RaiseACR(10068, "Dataset is not opened");
  if (FReadOnly) RaiseACR(10069, "Dataset is in read only mode");
  auto &C = LocalCursor(10070);
  uint8_t *A = RawActiveBuffer();
  if (!A) NilPointer(10071);
  if (State() == dsEdit) InternalCancel();
  std::memcpy(C.RecordBuffer.data(), A, static_cast<size_t>(C.RecordBufferSize));
  C.DeleteRecord();
  switch (C.LastResult) {
  case ACRResultOK: FPositionSet = true; return;
  case ACRResultDeleteTemporary: DatabaseError("Cannot delete record in temporary mode", this);
  default: DatabaseError("Error deleting record", this);
  }
}

void TACRDataSet::InternalRefresh() {
  FPositionSet = FPosted = false;
  if (!Active()) return;
  DataEvent(deDataSetChange);
  ClearFilter();
  if (Filtered()) ApplyFilter();
}

void TACRDataSet::InternalGotoBookmark(const uint8_t *Bookmark) {
  auto &C = LocalCursor(10038);
  if (!Bookmark) NilPointer(10037);
  C.CurrentRecordID = TACRRecordID::Load(Bookmark);
  C.Bof = C.Eof = false;
}

void TACRDataSet::InternalSetToRecord(uint8_t *Buffer) {
  auto &C = LocalCursor(10046);
  if (!Buffer) NilPointer(10047);
  InternalGotoBookmark(Buffer + C.RecordDataSize);
}

void TACRDataSet::GetBookmarkData(uint8_t *Buffer, uint8_t *Data) {
  auto &C = LocalCursor(10036);
  if (!Buffer) NilPointer(10034);
  if (!Data) NilPointer(10035);
  std::memcpy(Data, Buffer + C.RecordDataSize, 6);
  Data[6] = 0;
}

void TACRDataSet::SetBookmarkData(uint8_t *Buffer, const uint8_t *Data) {
  auto &C = LocalCursor(10058);
  if (!Buffer) NilPointer(10061);
  if (Data) std::memcpy(Buffer + C.RecordDataSize, Data, 6);
}

TBookmarkFlag TACRDataSet::GetBookmarkFlag(uint8_t *Buffer) {
  auto &C = LocalCursor(10060);
  if (!Buffer) NilPointer(10059);
  const uint8_t F = Buffer[C.RecordDataSize + 6];
  return F >= 1 && F <= 3 ? static_cast<TBookmarkFlag>(F) : bfCurrent;
}

void TACRDataSet::SetBookmarkFlag(uint8_t *Buffer, TBookmarkFlag Value) {
  auto &C = LocalCursor(10057);
  if (Value <= bfInserted) Buffer[C.RecordDataSize + 6] = static_cast<uint8_t>(Value);
}

int32_t TACRDataSet::GetRecordCount() {
  if (!Active()) return 0;
  const int64_t N = LocalCursor(10056).GetRecordCount();
  if (N > INT32_MAX) throw ERangeError(SRangeError);
  return static_cast<int32_t>(N);
}

int32_t TACRDataSet::GetRecNo() {
  if (State() == dsInsert) return -1;
  uint8_t *B = GetActiveRecordBuffer();
  if (!B) return -1;
  auto &C = LocalCursor(10043);
  C.CurrentRecordID = TACRRecordID::Load(B + C.RecordDataSize);
  C.Bof = C.Eof = false;
  const int64_t N = C.GetRecNo();
  if (N > INT32_MAX || N < INT32_MIN) throw ERangeError(SRangeError);
  return static_cast<int32_t>(N);
}

void TACRDataSet::SetRecNo(int32_t N) {
  auto &C = LocalCursor(10042);
  CheckBrowseMode();
  DoBeforeScroll();
  C.SetRecNo(N);
  FPositionSet = true;
  Resync(rmCenter);
  DoAfterScroll();
}

bool TACRDataSet::BookmarkValid(const uint8_t *Bookmark) {
  auto &C = LocalCursor(10064);
  if (!Bookmark) return false;
  const TACRCursorPosition P = C.AllocPosition();
  C.CurrentRecordID = TACRRecordID::Load(Bookmark);
  C.Bof = C.Eof = false;
  const bool R = C.RecordExists();
  C.GotoPosition(P);
  return R;
}

int32_t TACRDataSet::CompareBookmarks(const uint8_t *B1, const uint8_t *B2) {
  auto &C = LocalCursor(10063);
  if (!B1 && !B2) return 0;
  if (!B1) return 1;
  if (!B2) return -1;
  const TACRCursorPosition P = C.AllocPosition();
  auto RecNoOf = [&](const uint8_t *B) -> int64_t {
    if (!BookmarkValid(B)) return -1;
    C.CurrentRecordID = TACRRecordID::Load(B);
    C.Bof = C.Eof = false;
    return C.GetRecNo();
  };
  const int64_t N1 = RecNoOf(B1), N2 = RecNoOf(B2);
  C.GotoPosition(P);
  return N1 == N2 ? 0 : N1 > N2 ? 1 : -1;
}

bool TACRDataSet::GetCurrentRecord(uint8_t *Buffer) {
  if (!FCur || IsEmpty() || !ActiveBuffer() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  auto &C = LocalCursor(10041);
  if (C.Navigate(grmCurrent) != grrOK) return false;
  std::memcpy(Buffer, C.RecordBuffer.data(), static_cast<size_t>(C.RecordBufferSize));
  return true;
}

bool TACRDataSet::GetFieldData(const TField &Field, void *Buffer) {
  uint8_t *R = GetActiveRecordBuffer();
  if (!Active() || !R) return false;
  auto &C = LocalCursor(10050);
  if (Field.FieldKind == fkCalculated || Field.FieldKind == fkLookup) {
    if (const uint8_t *P = CalcFieldArea(Field, C.RecordBufferSize, R)) {
      if (!P[0]) return false;
      if (Buffer) std::memcpy(Buffer, P + 1, static_cast<size_t>(Field.DataSize()));
      return true;
    }
    return false;
  }
  const int32_t N = Field.FieldNo - 1;
  if (N < 0 || N >= C.VisibleFieldDefs.GetCount()) return false;
  const TACRFieldDef &D = *C.VisibleFieldDefs.GetFieldDef(N);
  uint8_t Scratch[16] = {};
  switch (D.AdvType) {
  case aftSingle: {
    float F = 0;
    if (!C.GetFieldData(N, &F, R)) return false;
    if (Buffer) *static_cast<double *>(Buffer) = F;
    return true;
  }
  case aftExtended:
    if (!C.GetFieldData(N, Scratch, R)) return false;
    if (Buffer) *static_cast<double *>(Buffer) = static_cast<double>(LoadExtended(Scratch));
    return true;
  case aftShortInt:
  case aftAutoIncShortInt: {
    int8_t V = 0;
    if (!C.GetFieldData(N, &V, R)) return false;
    if (Buffer) *static_cast<int16_t *>(Buffer) = V;
    return true;
  }
  default: break;
  }
  if (Field.DataType() == ftDateTime || Field.DataType() == ftTimeStamp) {
    if (!C.GetFieldData(N, Scratch, R)) return false;
    const TACRTimeStamp T = TACRTimeStamp::Load(Scratch);
    if (Buffer) *static_cast<double *>(Buffer) = static_cast<double>(T.Date) * ACRMSecsPerDay + T.Time;
    return true;
  }
  if (!Buffer) {
    std::vector<uint8_t> Tmp(static_cast<size_t>(D.MemorySize) + 16, 0);
    return C.GetFieldData(N, Tmp.data(), R);
  }
  return C.GetFieldData(N, Buffer, R);
}

void TACRDataSet::SetFieldData(TField &Field, const void *Buffer) {
  switch (State()) {
  case dsEdit:
  case dsInsert:
  case dsSetKey:
  case dsCalcFields:
  case dsFilter:
  case dsNewValue:
  case dsInternalCalc: break;
  default: RaiseACR(10007, "Dataset not in edit or insert mode");
  }
  if (State() == dsSetKey &&
      (Field.FieldNo <= 0 ||
       (FIndexFieldCount > 0 && std::find(FIndexFieldNumbers.begin(), FIndexFieldNumbers.end(),
                                          static_cast<uint16_t>(Field.FieldNo)) == FIndexFieldNumbers.end())))
    RaiseACRFmt(20019, {Field.DisplayName()}, "Field %s is not in the current index");
  auto &C = LocalCursor(10051);
  uint8_t *R = GetActiveRecordBuffer();
  if (Field.FieldKind == fkCalculated || Field.FieldKind == fkLookup) {
    uint8_t *P = R ? CalcFieldArea(Field, C.RecordBufferSize, R) : nullptr;
    if (!P) NilPointer(10051);
    P[0] = Buffer ? 1 : 0;
    const size_t Size = static_cast<size_t>(Field.DataSize());
    std::memset(P + 1, 0, Size);
    if (Buffer) {
      // A text comes as its characters and terminator, often shorter than the field's size.
      const bool Text = dynamic_cast<const TStringField *>(&Field) != nullptr;
      std::memcpy(P + 1, Buffer, Text ? std::min(Size, strnlen(static_cast<const char *>(Buffer), Size) + 1) : Size);
    }
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, &Field);
    return;
  }
  const int32_t N = Field.FieldNo - 1;
  if (!R || N < 0 || N >= C.VisibleFieldDefs.GetCount()) NilPointer(10051);
  Field.Validate(Buffer);
  const TACRFieldDef &D = *C.VisibleFieldDefs.GetFieldDef(N);
  uint8_t Scratch[16] = {};
  const void *Source = Buffer;
  if (Buffer) {
    if (D.AdvType == aftSingle) {
      // The single nearest to the shortest decimal text of the double.
      const float F = std::strtof(plat::FloatToStr(*static_cast<const double *>(Buffer)).c_str(), nullptr);
      std::memcpy(Scratch, &F, 4);
      Source = Scratch;
    } else if (D.AdvType == aftExtended) {
      StoreExtended(Scratch, *static_cast<const double *>(Buffer));
      Source = Scratch;
    } else if (D.AdvType == aftShortInt || D.AdvType == aftAutoIncShortInt) {
      const int16_t V = *static_cast<const int16_t *>(Buffer);
      if (V < INT8_MIN || V > INT8_MAX) throw ERangeError(SRangeError);
      Scratch[0] = static_cast<uint8_t>(static_cast<int8_t>(V));
      Source = Scratch;
    } else if (Field.DataType() == ftDateTime || Field.DataType() == ftTimeStamp) {
      const double Ms = *static_cast<const double *>(Buffer);
      const double Days = std::floor(Ms / ACRMSecsPerDay);
      if (!(Days >= INT32_MIN && Days <= INT32_MAX)) throw ERangeError(SRangeError);
      TACRTimeStamp T;
      T.Date = static_cast<int32_t>(Days);
      T.Time = static_cast<int32_t>(std::llround(Ms - Days * ACRMSecsPerDay));
      T.Store(Scratch);
      Source = Scratch;
    }
  }
  C.SetFieldData(N, Source, R);
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, &Field);
}

std::unique_ptr<TStream> TACRDataSet::CreateBlobStream(TField &Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && FReadOnly) RaiseACR(10107, "Dataset is in read only mode");
  return std::make_unique<TACRBlobStream>(Field, Mode);
}

TACRLocalBLOBStream *TACRDataSet::OpenBlob(TField &Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && State() != dsEdit && State() != dsInsert)
    RaiseACR(10111, "Dataset not in edit or insert mode");
  auto &C = LocalCursor(10108);
  const uint8_t EngineMode = Mode == bmWrite ? 0 : Mode == bmReadWrite ? 2 : 1;
  if (uint8_t *B = GetActiveRecordBuffer()) {
    std::memcpy(C.RecordBuffer.data(), B, static_cast<size_t>(C.RecordBufferSize));
    C.CurrentRecordID = TACRRecordID::Load(B + C.RecordDataSize);
    return C.OpenBlob(State() == dsInsert, Field.FieldNo - 1, EngineMode);
  }
  return C.OpenBlob(true, Field.FieldNo - 1, EngineMode);
}

void TACRDataSet::CloseBlob(TField &Field) {
  auto &C = LocalCursor(10108);
  const int32_t N = Field.FieldNo - 1;
  C.CloseBlob(N);
  // What a writer stored went into the cursor's record: the field's slot and NULL bit come back.
  uint8_t *B = GetActiveRecordBuffer();
  if (!B || (State() != dsEdit && State() != dsInsert)) return;
  const int32_t P = C.VisiblePhysical[static_cast<size_t>(N)];
  const TACRFieldDef &D = *C.FieldDefs.GetFieldDef(P);
  std::memcpy(B + D.MemoryOffset, C.RecordBuffer.data() + D.MemoryOffset, static_cast<size_t>(D.MemorySize));
  SetFieldNull(B, P, IsFieldNull(C.RecordBuffer.data(), P));
}

bool TACRDataSet::IsWideMemoField(const TField &Field) {
  auto &C = LocalCursor(11233);
  if (Field.FieldNo < 1 || Field.FieldNo > C.VisibleFieldDefs.GetCount())
    RaiseACRFmt(11234, {Field.FieldNo, C.VisibleFieldDefs.GetCount()},
                "Invalid field number - FieldNo = %d, FieldCount = %d");
  return C.VisibleFieldDefs.GetFieldDef(Field.FieldNo - 1)->AdvType == aftWideMemo;
}

void TACRDataSet::ReadFieldValue(TACRVariant &Value, int32_t FieldIndex, bool Copy, bool Physical) {
  auto &C = LocalCursor(10315);
  if (uint8_t *B = GetActiveRecordBuffer())
    std::memcpy(C.RecordBuffer.data(), B, static_cast<size_t>(C.RecordBufferSize));
  C.GetFieldValue(Value, FieldIndex, Copy, Physical);
}

void TACRDataSet::WriteFieldValue(const TACRVariant &Value, int32_t FieldIndex, bool Physical) {
  auto &C = LocalCursor(10316);
  const int32_t Count = Physical ? C.FieldDefs.GetCount() : C.VisibleFieldDefs.GetCount();
  uint8_t *B = GetActiveRecordBuffer();
  if (B && (State() == dsInsert || State() == dsEdit) && !Value.IsNull() && FieldIndex >= 0 && FieldIndex < Count) {
    const int32_t P = Physical ? FieldIndex : C.VisiblePhysical[static_cast<size_t>(FieldIndex)];
    if (IsBLOBBaseType(C.FieldDefs.GetFieldDef(P)->BaseType)) {
      TACRFieldCopier::Write(Value, C, P, B, true);
      return;
    }
  }
  C.SetFieldValue(Value, FieldIndex, B, Physical);
  // A key or range value written this way counts as set, as one written through a field does.
  if (State() == dsSetKey) SetModified(true);
}

void TACRDataSet::GetCurrentRecordID(TACRRecordID &ID) { ID = LocalCursor(11352).CurrentRecordID; }
void TACRDataSet::SetSearchCondition(TACRExpression *E) { LocalCursor(10300).SetSearchCondition(E); }

void TACRDataSet::SetProjection(const std::vector<std::string> &Fields, const std::vector<std::string> &Aliases) {
  auto &C = LocalCursor(10320);
  SettleCursorDefinitions();
  C.SetProjection(Fields, Aliases);
  C.ProjectionKept = true;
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
  FProjection = true;
}

void TACRDataSet::DeleteAllRecords() {
  if (!Active()) RaiseACR(11304, "Dataset is not opened");
  if (FReadOnly) RaiseACR(11305, "Dataset is in read only mode");
  auto &C = LocalCursor(11306);
  First();
  C.DeleteAllRecords();
}

void TACRDataSet::UpdateAllRecords(const std::vector<std::string> &FieldNames,
                                   const std::vector<const TACRVariant *> &Values) {
  if (!Active()) RaiseACR(11463, "Dataset is not opened");
  if (FReadOnly) RaiseACR(11464, "Dataset is in read only mode");
  auto &C = LocalCursor(11465);
  First();
  C.UpdateAllRecords(FieldNames, Values, false);
}

void TACRDataSet::BeginRead() {
  CheckActive();
  LocalCursor(10300).BeginRead();
}

void TACRDataSet::EndRead() {
  CheckActive();
  LocalCursor(10300).EndRead();
}

void TACRDataSet::SwitchToIndex(const std::string &IndexName) {
  auto &C = LocalCursor(10287);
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
  if (!S || !E || (!KeyHeader(S, D)[0] && !KeyHeader(E, D)[0])) {
    C.CancelRange();
    return false;
  }
  InitKeyBuffer(S);
  InitKeyBuffer(E);
  C.CancelRange();
  return true;
}

bool TACRDataSet::AcceptRecord(TACRExpression &Condition, const uint8_t *Record) {
  Condition.BindRecord(Record);
  return Condition.EvaluateBoolean();
}

bool TACRDataSet::LocateRecord(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                               TLocateOptions Options) {
  auto &C = LocalCursor(10271);
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TACRVarValue> Values;
  Values.reserve(KeyValues.size());
  for (const TVariant &V : KeyValues) Values.push_back(ToEngineValue(V));
  const TDataSetState Old = SetTempState(dsFilter);
  FFilterBuffer = TempBuffer();
  bool Found;
  try {
    Found = LocateByCondition(C, KeyFields, Values, (Options & loCaseInsensitive) != 0, (Options & loPartialKey) != 0);
  } catch (...) {
    RestoreState(Old);
    throw;
  }
  RestoreState(Old);
  if (Found) {
    std::memcpy(TempBuffer(), C.RecordBuffer.data(), static_cast<size_t>(C.RecordBufferSize));
    TempBuffer()[C.RecordDataSize + 6] = bfCurrent;
  }
  return Found;
}

bool TACRDataSet::Locate(const std::string &KeyFields, const std::vector<TVariant> &KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  const bool Found = LocateRecord(KeyFields, KeyValues, Options);
  if (Found) {
    // The cursor filled its record while searching: that record is shown as it stands.
    ShowRecord(TempBuffer());
    DoAfterScroll();
  }
  return Found;
}

TVariant TACRDataSet::Lookup(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                             const std::string &ResultFields) {
  TVariant Result = TVariant::Null();
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Result;
  const std::vector<TField *> Fields = GetFieldList(ResultFields);
  const TDataSetState Old = SetTempState(dsCalcFields);
  std::memcpy(CalcBuffer(), TempBuffer(), static_cast<size_t>(GetRecordSize()));
  try {
    if (Fields.size() == 1) {
      Result = Fields[0]->Value();
    } else {
      std::vector<TVariant> Items;
      for (TField *F : Fields) Items.push_back(F->Value());
      Result = TVariant::FromArray(std::move(Items));
    }
  } catch (...) {
    RestoreState(Old);
    throw;
  }
  RestoreState(Old);
  return Result;
}
