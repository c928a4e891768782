// The dataset base's records: the record buffers and the edits that post them, bookmarks and
// record numbers, field data read and written in the buffers, and BLOB fields with their stream.
#include "dbengine/sql/ACRDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace acrcomponents;

// ---- record buffers -----------------------------------------------------------------------------

namespace {
using TSmallBlockShelf = TACRBlockShelf<256, 16>;
using TKeyBlockShelf = TACRBlockShelf<1024, 8>;
} // namespace

// The bytes of the block a buffer of Size takes: a shelf's block, or Size itself past the shelves.
static constexpr size_t BufferBlockBytes(size_t Size) { return Size <= 256 ? 256 : Size <= 1024 ? 1024 : Size; }

// The block goes back to the shelf it came from, chosen by the same size rule that picked it, so
// Size must be the size the block was made with; past 1024 bytes it was a plain heap block. A null
// pointer still reaches the shelf or the delete.
void TACRBufferBlockFree::operator()(uint8_t *P) const noexcept {
  // Watched, the block's bytes past the buffer are poisoned: it goes back whole.
  if (P) FM_ROOMS_UNPOISON(P + Size, BufferBlockBytes(Size) - Size);
  if (Size <= 256) TSmallBlockShelf::Put(P, 256);
  else if (Size <= 1024) TKeyBlockShelf::Put(P, 1024);
  else ::operator delete(P);
}

TBufferBlock ACRNewBufferBlock(size_t Size) {
  // Small sizes are rounded up to a shelf block. For example, Size 300 takes a 1024-byte block
  // from the key shelf, and 1500 bytes come from the heap exactly.
  void *P = Size <= 256    ? TSmallBlockShelf::Take(256)
            : Size <= 1024 ? TKeyBlockShelf::Take(1024)
                           : ::operator new(Size);
  // Only the buffer's own Size bytes are zeroed. For Size 300, the 724 bytes after them are left
  // to the poisoning below.
  std::memset(P, 0, Size);
  // Watched, a touch of the block past the buffer is reported.
  FM_ROOMS_POISON(static_cast<uint8_t *>(P) + Size, BufferBlockBytes(Size) - Size);
  // The deleter keeps Size, so the free later finds the right shelf and the right poisoned range.
  return TBufferBlock(static_cast<uint8_t *>(P), TACRBufferBlockFree{Size});
}

uint8_t *TACRDataSet::AllocRecordBuffer() {
  LocalCursor(10052);
  // The record with its calculated area; past the limit 30393 comes before any buffer is made.
  const size_t N = static_cast<size_t>(GetRecordSize());
  // Reserving space for four up front avoids reallocating while the usual buffers are added; the
  // pool still grows past four.
  if (FBufferPool.empty()) FBufferPool.reserve(4); // the dataset's four record buffers
  // The pool owns the block: the raw pointer handed out stays valid until FreeRecordBuffer erases
  // its entry or the pool itself goes away.
  FBufferPool.push_back(ACRNewBufferBlock(N));
  return FBufferPool.back().get();
}

// The search is linear by address and stops at the first match. A pointer not in the pool frees
// nothing, but the caller's variable is still set to nullptr.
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
  // The flag byte and the data must both fit in the calculated area. With CalcFieldsSize 20 and
  // Offset 10, a DataSize of 8 needs 19 bytes and passes, while a DataSize of 10 needs 21 bytes
  // and gives nullptr.
  if (Field.Offset < 0 || Field.Offset + 1 + Field.DataSize() > CalcFieldsSize()) return nullptr;
  return const_cast<uint8_t *>(Buffer) + RecordBufferSize + Field.Offset;
}

// The record with its calculated area, as the dataset's buffers hold it.
int32_t TACRDataSet::GetRecordSize() {
  const auto &C = LocalCursor(10055);
  // The sum is taken in 64 bits, so a large cursor record plus the calculated area cannot wrap
  // before the size check sees it.
  const int64_t N = int64_t(C.RecordBufferSize) + CalcFieldsSize();
  ACRCheckRecordBufferSize(N, C.FieldDefs.GetCount());
  return static_cast<int32_t>(N);
}

uint8_t *TACRDataSet::GetActiveRecordBuffer() {
  switch (State()) {
  case dsBrowse: return ActiveBuffer();
  case dsEdit:
  case dsInsert: return RawActiveBuffer();
  case dsSetKey: return FKeyBuffer;
  case dsCalcFields: return CalcBuffer();
  case dsFilter: return FFilterBuffer;
  // Outside the listed states, a buffer exists only when the dataset works on the engine cursor
  // alone; then it is the cursor's own record.
  default: return FEngineCursorOnly && FLocal ? FLocal->RecordBuffer.data() : nullptr;
  }
}

TGetResult TACRDataSet::GetRecord(uint8_t *Buffer, TGetMode Mode, bool DoCheck) {
  auto &C = LocalCursor(10041);
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  uint8_t R;
  // Right after a post, the cursor's buffer already holds the posted record, so a current read
  // copies it without navigating.
  if (FPosted && Mode == gmCurrent) {
    std::memcpy(Buffer, C.RecordBuffer.data(), Size);
    R = grrOK;
  } else {
    R = C.Navigate(Mode == gmNext ? grmNext : Mode == gmPrior ? grmPrior : grmCurrent);
    if (R == grrOK) std::memcpy(Buffer, C.RecordBuffer.data(), Size);
  }
  // Both flags are cleared on every call, so a post or a set position affects only the next read.
  FPosted = FPositionSet = false;
  switch (R) {
  case grrOK:
    // The calculated area is zeroed before it is computed again, so no values from the buffer's
    // previous record survive.
    ClearCalcFields(Buffer);
    GetCalcFields(Buffer);
    // The cursor takes the record ID from the filled buffer, and the buffer's flag marks it as a
    // stored record that bookmarks accept.
    C.CurrentRecordID.Store(Buffer + C.RecordIDOffset());
    Buffer[C.RecordFlagOffset()] = bfCurrent;
    return grOK;
  case grrBOF: return grBOF;
  case grrEOF: return grEOF;
  default:
    // FindRecord calls with DoCheck false and relies on grError coming back here instead of an
    // exception.
    if (DoCheck) RaiseACR(10026, "Cannot retreive record");
    return grError;
  }
}

void TACRDataSet::InitRecord(uint8_t *Buffer) {
  TDataSet::InitRecord(Buffer);
  auto &C = LocalCursor(10054);
  // The ID {-1,-1} and the bfInserted flag mark a buffer that holds no stored record yet.
  TACRRecordID{-1, -1}.Store(Buffer + C.RecordIDOffset());
  Buffer[C.RecordFlagOffset()] = bfInserted;
}

void TACRDataSet::InternalInitRecord(uint8_t *Buffer) { LocalCursor(10054).InitRecordBuffer(Buffer, true); }
void TACRDataSet::InternalFirst() { LocalCursor(10044).SetToBegin(); }
void TACRDataSet::InternalLast() { LocalCursor(10045).SetToEnd(); }

void TACRDataSet::ClearCalcFields(uint8_t *Buffer) {
  auto &C = LocalCursor(10039);
  if (!Buffer) NilPointer(10040);
  // The calculated area starts right after the cursor's RecordBufferSize bytes.
  if (CalcFieldsSize() > 0) std::memset(Buffer + C.RecordBufferSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

bool TACRDataSet::GetCurrentRecord(uint8_t *Buffer) {
  // The call fails, and Buffer is left untouched, when there is no current record, when the
  // dataset is empty, or when the active buffer is not a stored record.
  if (!FCur || IsEmpty() || !ActiveBuffer() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  auto &C = LocalCursor(10041);
  if (C.Navigate(grmCurrent) != grrOK) return false;
  // Only the cursor's record is copied, not the calculated area.
  std::memcpy(Buffer, C.RecordBuffer.data(), static_cast<size_t>(C.RecordBufferSize));
  return true;
}

void TACRDataSet::InternalInsert() {
  if (!FReadOnly && FCur) LocalCursor(10078).BeginInsert();
}

void TACRDataSet::InternalEdit() {
  if (FReadOnly) return;
  auto &C = LocalCursor(10065);
  uint8_t *A = RawActiveBuffer();
  if (!A) NilPointer(10067);
  TACRRecordID::Load(A + C.RecordIDOffset());
  // The cursor is pointed at the record the active buffer holds before BeginEdit, so the edit
  // applies to the record on screen.
  C.CurrentRecordID = TACRRecordID::Load(A + C.RecordIDOffset());
  C.BeginEdit();
  if (C.LastResult == ACRResultEditTemporary) DatabaseError("Cannot update record in temporary mode", this);
  // The record as it was before the edit is kept; InternalPost hands it to the cursor as
  // OldRecordBuffer.
  FSavedEditBuffer.assign(A, A + C.RecordBufferSize);
}

void TACRDataSet::InternalCancel() {
  FSavedEditBuffer.clear();
  auto &C = LocalCursor(10066);
  // The cursor gets the active buffer's bytes before CancelEdit. The flag tells CancelEdit whether
  // an insert or an edit is being dropped.
  if (uint8_t *A = RawActiveBuffer()) std::memcpy(C.RecordBuffer.data(), A, static_cast<size_t>(C.RecordBufferSize));
  C.CancelEdit(State() == dsInsert);
}

void TACRDataSet::InternalPost() {
  if (!Active()) RaiseACR(10029, "Dataset is not opened");
  if (State() != dsInsert && State() != dsEdit) RaiseACR(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseACR(10032, "Dataset is in read only mode");
  auto &C = LocalCursor(10048);
  // The cursor posts from its own buffer, so the active buffer is copied into it first.
  std::memcpy(C.RecordBuffer.data(), RawActiveBuffer(), static_cast<size_t>(C.RecordBufferSize));
  const bool Inserting = State() == dsInsert;
  // Only an edit carries the record as it was before; an insert has none.
  if (!Inserting) C.OldRecordBuffer = FSavedEditBuffer;
  C.PostRecord(Inserting);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
  if (!Inserting) FSavedEditBuffer.clear();
  // The next gmCurrent read in GetRecord then takes the posted record straight from the cursor.
  FPosted = true;
}

void TACRDataSet::InternalAddRecord(uint8_t *Buffer, bool) {
  if (!Active()) RaiseACR(10075, "Dataset is not opened");
  if (State() != dsInsert) RaiseACR(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseACR(10077, "Dataset is in read only mode");
  auto &C = LocalCursor(10078);
  std::memcpy(C.RecordBuffer.data(), Buffer, static_cast<size_t>(C.RecordBufferSize));
  C.PostRecord(true);
  // A failed insert gets its own message before any other failing result is reported with the
  // cursor's error text.
  if (C.LastResult == ACRResultInsertFailed) DatabaseError("Error adding record", this);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
  FPosted = true;
}

void TACRDataSet::InternalDelete() {
  if (!Active()) RaiseACR(10068, "Dataset is not opened");
  if (FReadOnly) RaiseACR(10069, "Dataset is in read only mode");
  auto &C = LocalCursor(10070);
  uint8_t *A = RawActiveBuffer();
  if (!A) NilPointer(10071);
  // A pending edit is cancelled first, so the cursor's edit ends before the delete; the active
  // buffer, copied below, is what the cursor deletes.
  if (State() == dsEdit) InternalCancel();
  std::memcpy(C.RecordBuffer.data(), A, static_cast<size_t>(C.RecordBufferSize));
  C.DeleteRecord();
  switch (C.LastResult) {
  // On success the position counts as set; the next GetRecord clears the flag.
  case ACRResultOK: FPositionSet = true; return;
  case ACRResultDeleteTemporary: DatabaseError("Cannot delete record in temporary mode", this);
  default: DatabaseError("Error deleting record", this);
  }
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

// ---- bookmarks and record numbers ---------------------------------------------------------------

void TACRDataSet::InternalGotoBookmark(const uint8_t *Bookmark) {
  auto &C = LocalCursor(10038);
  if (!Bookmark) NilPointer(10037);
  // A bookmark is the stored record ID. Clearing Bof and Eof lets the next current read land on
  // that record.
  C.CurrentRecordID = TACRRecordID::Load(Bookmark);
  C.Bof = C.Eof = false;
}

void TACRDataSet::InternalSetToRecord(uint8_t *Buffer) {
  auto &C = LocalCursor(10046);
  if (!Buffer) NilPointer(10047);
  // The ID area inside a record buffer has the same layout as a bookmark.
  InternalGotoBookmark(Buffer + C.RecordIDOffset());
}

void TACRDataSet::GetBookmarkData(uint8_t *Buffer, uint8_t *Data) {
  auto &C = LocalCursor(10036);
  if (!Buffer) NilPointer(10034);
  if (!Data) NilPointer(10035);
  // The bookmark bytes are the record ID exactly as the buffer stores it.
  std::memcpy(Data, Buffer + C.RecordIDOffset(), TACRRecordID::StoredSize);
  Data[6] = 0;
}

void TACRDataSet::SetBookmarkData(uint8_t *Buffer, const uint8_t *Data) {
  auto &C = LocalCursor(10058);
  if (!Buffer) NilPointer(10061);
  // A null Data leaves the buffer's ID as it is.
  if (Data) std::memcpy(Buffer + C.RecordIDOffset(), Data, TACRRecordID::StoredSize);
}

TBookmarkFlag TACRDataSet::GetBookmarkFlag(uint8_t *Buffer) {
  auto &C = LocalCursor(10060);
  if (!Buffer) NilPointer(10059);
  const uint8_t F = Buffer[C.RecordFlagOffset()];
  // Any byte outside 1 to 3 reads as bfCurrent.
  return F >= 1 && F <= 3 ? static_cast<TBookmarkFlag>(F) : bfCurrent;
}

void TACRDataSet::SetBookmarkFlag(uint8_t *Buffer, TBookmarkFlag Value) {
  auto &C = LocalCursor(10057);
  if (Value <= bfInserted) Buffer[C.RecordFlagOffset()] = static_cast<uint8_t>(Value);
}

bool TACRDataSet::BookmarkValid(const uint8_t *Bookmark) {
  auto &C = LocalCursor(10064);
  if (!Bookmark) return false;
  // The cursor is moved to the bookmark only to test it, and is put back at the saved position, so
  // the caller's place is kept.
  const TACRCursorPosition P = C.AllocPosition();
  C.CurrentRecordID = TACRRecordID::Load(Bookmark);
  C.Bof = C.Eof = false;
  const bool R = C.RecordExists();
  C.GotoPosition(P);
  return R;
}

int32_t TACRDataSet::CompareBookmarks(const uint8_t *B1, const uint8_t *B2) {
  auto &C = LocalCursor(10063);
  // A null bookmark orders after any non-null one, and two nulls are equal.
  if (!B1 && !B2) return 0;
  if (!B1) return 1;
  if (!B2) return -1;
  const TACRCursorPosition P = C.AllocPosition();
  auto RecNoOf = [&](const uint8_t *B) -> int64_t {
    // An invalid bookmark gets -1, so it orders before every valid one. For example, an invalid B1
    // against a B2 at record 5 gives -1.
    if (!BookmarkValid(B)) return -1;
    C.CurrentRecordID = TACRRecordID::Load(B);
    C.Bof = C.Eof = false;
    return C.GetRecNo();
  };
  const int64_t N1 = RecNoOf(B1), N2 = RecNoOf(B2);
  // BookmarkValid restores its own position inside each lookup; this restore undoes the moves made
  // to read the record numbers.
  C.GotoPosition(P);
  return N1 == N2 ? 0 : N1 > N2 ? 1 : -1;
}

void TACRDataSet::GetCurrentRecordID(TACRRecordID &ID) { ID = LocalCursor(11352).CurrentRecordID; }

int32_t TACRDataSet::GetRecordCount() {
  if (!Active()) return 0;
  const int64_t N = LocalCursor(10056).GetRecordCount();
  // Counts that do not fit in 32 bits raise ERangeError instead of being truncated.
  if (N > INT32_MAX) throw ERangeError(SRangeError);
  return static_cast<int32_t>(N);
}

int32_t TACRDataSet::GetRecNo() {
  // A record being inserted has no number yet.
  if (State() == dsInsert) return -1;
  uint8_t *B = GetActiveRecordBuffer();
  if (!B) return -1;
  auto &C = LocalCursor(10043);
  // The cursor is left at the active buffer's record after this call; its position is not
  // restored.
  C.CurrentRecordID = TACRRecordID::Load(B + C.RecordIDOffset());
  C.Bof = C.Eof = false;
  const int64_t N = C.GetRecNo();
  if (N > INT32_MAX || N < INT32_MIN) throw ERangeError(SRangeError);
  return static_cast<int32_t>(N);
}

void TACRDataSet::SetRecNo(int32_t N) {
  auto &C = LocalCursor(10042);
  CheckBrowseMode();
  DoBeforeScroll();
  // The next GetRecord clears the position flag again.
  C.SetRecNo(N);
  FPositionSet = true;
  Resync(rmCenter);
  DoAfterScroll();
}

// ---- field data ---------------------------------------------------------------------------------

bool TACRDataSet::GetFieldData(const TField &Field, void *Buffer) {
  uint8_t *R = GetActiveRecordBuffer();
  if (!Active() || !R) return false;
  auto &C = LocalCursor(10050);
  if (Field.FieldKind == fkCalculated || Field.FieldKind == fkLookup) {
    if (const uint8_t *P = CalcFieldArea(Field, C.RecordBufferSize, R)) {
      // A zero flag byte means the calculated field is null.
      if (!P[0]) return false;
      if (Buffer) std::memcpy(Buffer, P + 1, static_cast<size_t>(Field.DataSize()));
      return true;
    }
    return false;
  }
  // FieldNo counts from 1, while the cursor's visible field defs count from 0.
  const int32_t N = Field.FieldNo - 1;
  if (N < 0 || N >= C.VisibleFieldDefs.GetCount()) return false;
  const TACRFieldDef &D = *C.VisibleFieldDefs.GetFieldDef(N);
  uint8_t Scratch[16] = {};
  switch (D.AdvType) {
  case aftSingle: {
    float F = 0;
    if (!C.GetFieldData(N, &F, R)) return false;
    // The stored 4-byte single is widened to the double the field works with.
    if (Buffer) *static_cast<double *>(Buffer) = F;
    return true;
  }
  case aftExtended:
    if (!C.GetFieldData(N, Scratch, R)) return false;
    // The stored extended value is loaded from scratch space and narrowed to a double.
    if (Buffer) *static_cast<double *>(Buffer) = static_cast<double>(LoadExtended(Scratch));
    return true;
  case aftShortInt:
  case aftAutoIncShortInt: {
    int8_t V = 0;
    if (!C.GetFieldData(N, &V, R)) return false;
    // The stored one-byte integer is handed out as a 16-bit value.
    if (Buffer) *static_cast<int16_t *>(Buffer) = V;
    return true;
  }
  default: break;
  }
  if (Field.DataType() == ftDateTime || Field.DataType() == ftTimeStamp) {
    if (!C.GetFieldData(N, Scratch, R)) return false;
    const TACRTimeStamp T = TACRTimeStamp::Load(Scratch);
    // A stored date and time become one millisecond count. For example, Date 2 and Time 1000 give
    // 2 * ACRMSecsPerDay + 1000.
    if (Buffer) *static_cast<double *>(Buffer) = static_cast<double>(T.Date) * ACRMSecsPerDay + T.Time;
    return true;
  }
  if (!Buffer) {
    // With no Buffer, only the null test is wanted; the data goes into a throwaway buffer with 16
    // bytes of slack.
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
  // While a key is being set, only fields of the current index are accepted when the index has
  // fields, and calculated fields, with FieldNo 0 or less, never are.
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
    // A null Buffer writes the field as null: the flag byte becomes 0 and the data zeros.
    P[0] = Buffer ? 1 : 0;
    const size_t Size = static_cast<size_t>(Field.DataSize());
    std::memset(P + 1, 0, Size);
    if (Buffer) {
      // A text comes as its characters and terminator, often shorter than the field's size.
      const bool Text = dynamic_cast<const TStringField *>(&Field) != nullptr;
      // For example, a 20-byte field given "abc" copies 4 bytes, and the zeros left by the memset
      // fill the rest.
      std::memcpy(P + 1, Buffer, Text ? std::min(Size, strnlen(static_cast<const char *>(Buffer), Size) + 1) : Size);
    }
    // In the calculated, filter and new-value states no field change is announced.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, &Field);
    return;
  }
  const int32_t N = Field.FieldNo - 1;
  if (!R || N < 0 || N >= C.VisibleFieldDefs.GetCount()) NilPointer(10051);
  // The value is validated in the field's own format, before it is converted to the stored one.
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
      // For example, 200 raises ERangeError, while -128 is stored as the byte 0x80.
      if (V < INT8_MIN || V > INT8_MAX) throw ERangeError(SRangeError);
      Scratch[0] = static_cast<uint8_t>(static_cast<int8_t>(V));
      Source = Scratch;
    } else if (Field.DataType() == ftDateTime || Field.DataType() == ftTimeStamp) {
      const double Ms = *static_cast<const double *>(Buffer);
      // Flooring keeps the time of day non-negative: -1000 ms gives Days -1 and a Time of
      // ACRMSecsPerDay - 1000.
      const double Days = std::floor(Ms / ACRMSecsPerDay);
      // The negated test also rejects NaN, and infinities fail the bounds.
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

void TACRDataSet::ReadFieldValue(TACRVariant &Value, int32_t FieldIndex, bool Copy, bool Physical) {
  auto &C = LocalCursor(10315);
  // The cursor reads from its own buffer, so the active buffer is copied in unless it already is
  // that buffer.
  if (uint8_t *B = GetActiveRecordBuffer(); B && B != C.RecordBuffer.data())
    std::memcpy(C.RecordBuffer.data(), B, static_cast<size_t>(C.RecordBufferSize));
  C.GetFieldValue(Value, FieldIndex, Copy, Physical);
}

void TACRDataSet::WriteFieldValue(const TACRVariant &Value, int32_t FieldIndex, bool Physical) {
  auto &C = LocalCursor(10316);
  const int32_t Count = Physical ? C.FieldDefs.GetCount() : C.VisibleFieldDefs.GetCount();
  uint8_t *B = GetActiveRecordBuffer();
  if (B && (State() == dsInsert || State() == dsEdit) && !Value.IsNull() && FieldIndex >= 0 && FieldIndex < Count) {
    // A visible index is mapped to its physical field, because BLOB types are checked on the
    // physical defs.
    const int32_t P = Physical ? FieldIndex : C.VisiblePhysical[static_cast<size_t>(FieldIndex)];
    if (IsBLOBBaseType(C.FieldDefs.GetFieldDef(P)->BaseType)) {
      // A non-null BLOB value written in edit or insert goes through the field copier and skips
      // the cursor's plain write.
      TACRFieldCopier::Write(Value, C, P, B, true);
      return;
    }
  }
  C.SetFieldValue(Value, FieldIndex, B, Physical);
  // A key or range value written this way counts as set, as one written through a field does.
  if (State() == dsSetKey) SetModified(true);
}

bool TACRDataSet::IsWideMemoField(const TField &Field) {
  auto &C = LocalCursor(11233);
  // A FieldNo out of range raises instead of returning false.
  if (Field.FieldNo < 1 || Field.FieldNo > C.VisibleFieldDefs.GetCount())
    RaiseACRFmt(11234, {Field.FieldNo, C.VisibleFieldDefs.GetCount()},
                "Invalid field number - FieldNo = %d, FieldCount = %d");
  return C.VisibleFieldDefs.GetFieldDef(Field.FieldNo - 1)->AdvType == aftWideMemo;
}

// ---- BLOBs --------------------------------------------------------------------------------------

std::unique_ptr<TStream> TACRDataSet::CreateBlobStream(TField &Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && FReadOnly) RaiseACR(10107, "Dataset is in read only mode");
  return std::make_unique<TACRBlobStream>(Field, Mode);
}

TACRLocalBLOBStream *TACRDataSet::OpenBlob(TField &Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && State() != dsEdit && State() != dsInsert) RaiseACR(10111, "Dataset not in edit or insert mode");
  auto &C = LocalCursor(10108);
  const uint8_t EngineMode = Mode == bmWrite ? 0 : Mode == bmReadWrite ? 2 : 1;
  // The cursor gets the active record and its ID, so the BLOB belongs to that record; the first
  // argument is true only while inserting.
  if (uint8_t *B = GetActiveRecordBuffer()) {
    std::memcpy(C.RecordBuffer.data(), B, static_cast<size_t>(C.RecordBufferSize));
    C.CurrentRecordID = TACRRecordID::Load(B + C.RecordIDOffset());
    return C.OpenBlob(State() == dsInsert, Field.FieldNo - 1, EngineMode);
  }
  // With no active buffer, the BLOB is opened as it is for an insert.
  return C.OpenBlob(true, Field.FieldNo - 1, EngineMode);
}

void TACRDataSet::CloseBlob(TField &Field) {
  auto &C = LocalCursor(10108);
  const int32_t N = Field.FieldNo - 1;
  C.CloseBlob(N);
  // What a writer stored went into the cursor's record: the field's slot and NULL bit come back.
  uint8_t *B = GetActiveRecordBuffer();
  if (!B || (State() != dsEdit && State() != dsInsert)) return;
  // The visible field number is mapped to its physical def to find the slot's offset and size.
  const int32_t P = C.VisiblePhysical[static_cast<size_t>(N)];
  const TACRFieldDef &D = *C.FieldDefs.GetFieldDef(P);
  std::memcpy(B + D.MemoryOffset, C.RecordBuffer.data() + D.MemoryOffset, static_cast<size_t>(D.MemorySize));
  SetFieldNull(B, P, IsFieldNull(C.RecordBuffer.data(), P));
}

namespace {
TACRDataSet &OwningDataSet(TField &Field) {
  auto *D = dynamic_cast<TACRDataSet *>(Field.DataSet());
  // Only fields of a TACRDataSet can have this stream; any other field raises.
  if (!D) NilPointer(10108);
  return *D;
}
} // namespace

TACRBlobStream::TACRBlobStream(TField &Field, TBlobStreamMode Mode)
    : FBlob(nullptr), FField(Field), FDataSet(OwningDataSet(Field)) {
  if (Mode != bmRead && FDataSet.ReadOnly()) RaiseACR(10106, "Dataset is in read only mode");
  // The field is looked up again by name in the owning dataset, and the stream is opened through
  // it.
  FBlob = FDataSet.OpenBlob(FDataSet.FieldByName(Field.FieldName), Mode);
  CopyBlockSize = FBlob->CopyBlockSize;
  // The flag is cleared, so only this stream's writes count as changes.
  FBlob->Cancel = false;
  // A write-mode stream starts empty, so what is written replaces the old content.
  if (Mode == bmWrite) SetSize(0);
}

TACRBlobStream::~TACRBlobStream() {
  // The flag is read before closing. Neither step may throw out of the destructor, so their
  // exceptions are swallowed.
  const bool WasModified = FBlob && FBlob->Cancel;
  try {
    FDataSet.CloseBlob(FField);
  } catch (...) {
  }
  if (WasModified) {
    // The field is marked modified, and the change is announced only if this stream changed the
    // BLOB.
    FField.Modified = true;
    try {
      FDataSet.DataEvent(deFieldChange, &FField);
    } catch (...) {
    }
  }
}

// Cancel is the flag that Write and SetSize set once they have changed the BLOB.
bool TACRBlobStream::Modified() const { return FBlob->Cancel; }
int32_t TACRBlobStream::Read(void *Buffer, int32_t Count) { return FBlob->Read(Buffer, Count); }
int64_t TACRBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FBlob->Seek(Offset, Origin); }
int64_t TACRBlobStream::Size() { return FBlob->Size(); }

int32_t TACRBlobStream::Write(const void *Buffer, int32_t Count) {
  const int32_t N = FBlob->Write(Buffer, Count);
  // Only a write that stored bytes marks the BLOB changed.
  if (N > 0) FBlob->Cancel = true;
  return N;
}

void TACRBlobStream::SetSize(int64_t NewSize) {
  FBlob->SetSize(NewSize);
  // The change counts only if the BLOB actually reached the asked size.
  if (FBlob->Size() == NewSize) FBlob->Cancel = true;
}
