// The in-memory database "MEMORY": its row store (fixed-size rows in one growable block with a
// bitmap of deleted rows), its tables and their table stream.
#include "dbengine/core/engines/ACRMemEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/compress/ACRBZipChain.h"
#include "dbengine/core/compress/ACRBZipWriter.h"
#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRSession.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Live (clear) bits of a bitmap byte.
inline int32_t ZeroBits(uint8_t B) { return 8 - std::popcount(B); }

const char *SInvalidRecordNo = "Invalid record No = %d";

// The rows 0 .. Count - 1 in the order of their keys (Keys: KeyLength bytes per row) in an index
// of the key layout R, equal keys by row. A key compared on one 32-bit integer column is sorted as
// a number packed with its row (the order the index's comparison gives); any other through
// CompareKeys.
std::vector<int32_t> RowsInKeyOrder(const TACRBTreeKeyRef &R, const uint8_t *Keys, int32_t Count) {
  const int64_t K = R.KeyLength;
  std::vector<int32_t> Order(static_cast<size_t>(Count));
  const TACRBTreeKeyRef::TColumn *C =
      R.GetColumnCount() > 0 && std::min(R.ComparedColumnCount, R.GetColumnCount()) == 1 ? &R.Columns[0] : nullptr;
  if (C && (C->BaseType == bftInt32 || C->BaseType == bftDate || C->BaseType == bftTime || C->BaseType == bftUInt32)) {
    // The order value of each row: NULL first, descending columns turned round. Read from the
    // keys each time it is needed: the counted order holds no copy of them.
    const auto ValueOf = [&](int32_t I) {
      const uint8_t *P = Keys + I * K + C->KeyOffset;
      uint64_t V = 0;
      if (P[0] == 0)
        V = uint64_t{C->BaseType == bftUInt32 ? ACRLoad<uint32_t>(P + 1)
                                              : static_cast<uint32_t>(ACRLoad<int32_t>(P + 1)) ^ 0x80000000u} +
            1;
      if (C->Descending) V = (uint64_t{1} << 32) + 1 - V;
      return V;
    };
    uint64_t Low = std::numeric_limits<uint64_t>::max(), High = 0;
    for (int32_t I = 0; I < Count; ++I) {
      const uint64_t V = ValueOf(I);
      Low = std::min(Low, V);
      High = std::max(High, V);
    }
    if (Count > 0 && High - Low <= 2 * static_cast<uint64_t>(Count)) {
      // Few distinct values for the rows (ids, note or word numbers): counted, rows in their order.
      std::vector<int32_t> Start(static_cast<size_t>(High - Low + 2), 0);
      for (int32_t I = 0; I < Count; ++I) ++Start[static_cast<size_t>(ValueOf(I) - Low + 1)];
      for (size_t I = 1; I < Start.size(); ++I) Start[I] += Start[I - 1];
      for (int32_t I = 0; I < Count; ++I)
        Order[static_cast<size_t>(Start[static_cast<size_t>(ValueOf(I) - Low)]++)] = I;
      return Order;
    }
    std::vector<uint64_t> Packed(static_cast<size_t>(Count));
    for (int32_t I = 0; I < Count; ++I) Packed[static_cast<size_t>(I)] = (ValueOf(I) << 31) | static_cast<uint64_t>(I);
    if (!std::is_sorted(Packed.begin(), Packed.end())) std::sort(Packed.begin(), Packed.end());
    for (int32_t I = 0; I < Count; ++I)
      Order[static_cast<size_t>(I)] = static_cast<int32_t>(Packed[static_cast<size_t>(I)] & 0x7FFFFFFFu);
    return Order;
  }
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(),
                   [&](int32_t A, int32_t B) { return R.CompareKeys(Keys + A * K, Keys + B * K) < 0; });
  return Order;
}

} // namespace

// ---- TACRMemoryRecordManager ---------------------------------------------------------------------

TACRMemoryRecordManager::TACRMemoryRecordManager(TACRTableData *TableData, int32_t AllocBy, int32_t RecordSize)
    : FTableData(TableData), FRecordSize(RecordSize), FAllocBy(std::max(AllocBy, 1)) {
  if (RecordSize <= 0) RaiseACRFmt(10011, {RecordSize}, "Invalid record size = %d");
}

TACRMemoryRecordManager::~TACRMemoryRecordManager() { EmptyRecords(0); }

void TACRMemoryRecordManager::EmptyRecords(int32_t) {
  if (FRows) MemoryManager.FreeAndNillMem(FRows);
  if (FBitmap) MemoryManager.FreeAndNillMem(FBitmap);
  FRowBlockRows = 0;
  FCapacity = 0;
  FRecordCount = 0;
  FLowest = FHighest = 0;
  FRunFrom = FRunTo = 0;
}

void TACRMemoryRecordManager::EnsureRowBlock(int32_t Rows) {
  if (Rows <= FRowBlockRows) return;
  const int64_t Bytes = int64_t{Rows} * FRecordSize;
  if (Bytes > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
  if (FRows) {
    FRowBytesMoved += int64_t{FRowBlockRows} * FRecordSize;
    MemoryManager.ReallocMem(FRows, static_cast<int32_t>(Bytes));
  } else {
    FRows = static_cast<uint8_t *>(MemoryManager.GetMem(static_cast<int32_t>(Bytes)));
  }
  FRowBlockRows = Rows;
}

void TACRMemoryRecordManager::GrowRowBlock(int32_t Rows) {
  if (Rows <= FRowBlockRows) return;
  // Half as much again as the block holds, so that a table filled row by row moves its rows
  // a few times in all, not once for every step of the capacity; where the memory for that is
  // refused, just the rows asked for.
  const int64_t Most = std::numeric_limits<int32_t>::max() / FRecordSize;
  const int64_t Ahead = std::min<int64_t>(int64_t{FRowBlockRows} + FRowBlockRows / 2, Most);
  if (Ahead > Rows) {
    try {
      EnsureRowBlock(static_cast<int32_t>(Ahead));
      return;
    } catch (const std::exception &) {
    }
  }
  EnsureRowBlock(Rows);
}

void TACRMemoryRecordManager::SetCapacity(int32_t N) {
  if (N <= 0) {
    if (FRows) MemoryManager.FreeAndNillMem(FRows);
    if (FBitmap) MemoryManager.FreeAndNillMem(FBitmap);
    FRowBlockRows = 0;
    FCapacity = 0;
    FRunFrom = FRunTo = 0;
    return;
  }
  GrowRowBlock(N);
  const int32_t OldBytes = (FCapacity + 7) / 8;
  const int32_t NewBytes = (N + 7) / 8;
  if (FBitmap) MemoryManager.ReallocMem(FBitmap, NewBytes);
  else FBitmap = static_cast<uint8_t *>(MemoryManager.GetMem(NewBytes));
  // Slots never written count as deleted, so nothing undefined reaches a file or a lookup.
  if (NewBytes > OldBytes) std::memset(FBitmap + OldBytes, 0xFF, static_cast<size_t>(NewBytes - OldBytes));
  if (OldBytes > 0 && FCapacity % 8 != 0)
    for (int32_t R = FCapacity; R < std::min(N, OldBytes * 8); ++R) SetBit(1, R, FBitmap);
  FCapacity = N;
}

bool TACRMemoryRecordManager::InsertRecord(const uint8_t *Buffer, TACRRecordID &ID) {
  try {
    const int32_t Row = FRecordCount != 0 ? FHighest + 1 : 0;
    if (FRecordCount != 0 && FHighest == std::numeric_limits<int32_t>::max()) return false;
    if (Row >= FCapacity) {
      const int64_t NewCap = int64_t{FCapacity} + FAllocBy;
      if (NewCap > std::numeric_limits<int32_t>::max()) return false;
      SetCapacity(static_cast<int32_t>(NewCap));
    }
    EnsureRowBlock(Row + 1);
    std::memcpy(RowAddress(Row), Buffer, static_cast<size_t>(FRecordSize));
    SetBit(0, Row, FBitmap);
    RowLiveAgain(Row);
    ++FRecordCount;
    FLowest = std::min(FLowest, Row);
    FHighest = std::max(FHighest, Row);
    if (FRecordCount == 1) FLowest = FHighest = Row;
    ID.PageNo = Row;
    ID.PageItemNo = 0;
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

bool TACRMemoryRecordManager::ReserveInsertRows(int32_t Rows) {
  const int64_t Last = (FRecordCount != 0 ? int64_t{FHighest} + 1 : 0) + Rows - 1;
  if (Rows <= 0 || Last < FCapacity) return true;
  const int64_t Steps = (Last - FCapacity) / FAllocBy + 1;
  const int64_t NewCap = int64_t{FCapacity} + Steps * FAllocBy;
  if (NewCap > std::numeric_limits<int32_t>::max()) return false;
  const int64_t First = FRecordCount != 0 ? int64_t{FHighest} + 1 : 0;
  SetCapacity(static_cast<int32_t>(NewCap));
  // The rows are written next, one after another: their memory is mapped in at once (in huge
  // pages where it can be) instead of a page fault every few rows.
  ACRPrefaultForWrite(RowAddress(static_cast<int32_t>(First)),
                      static_cast<size_t>(Rows) * static_cast<size_t>(FRecordSize));
  return true;
}

TACRMemoryRecordManager::TInsertState TACRMemoryRecordManager::InsertState() const {
  return {FRecordCount, FCapacity, FLowest, FHighest, FNoDeletions};
}

void TACRMemoryRecordManager::TakeBackInsert(const TACRRecordID &ID, const TInsertState &Before) {
  // The row was the first slot above the highest live row, a slot counted as deleted before.
  SetBit(1, ID.PageNo, FBitmap);
  if (Before.Capacity < FCapacity) SetCapacity(Before.Capacity);
  FRecordCount = Before.RecordCount;
  FLowest = Before.Lowest;
  FHighest = Before.Highest;
  FNoDeletions = Before.NoDeletions;
}

bool TACRMemoryRecordManager::RestoreRecord(const uint8_t *Buffer, const TACRRecordID &ID) {
  const int32_t Row = ID.PageNo;
  if (Row < 0 || Row >= FCapacity || Row >= FRowBlockRows || !IsDeleted(Row)) return false;
  std::memcpy(RowAddress(Row), Buffer, static_cast<size_t>(FRecordSize));
  SetBit(0, Row, FBitmap);
  RowLiveAgain(Row);
  if (FRecordCount == 0) FLowest = FHighest = Row;
  FLowest = std::min(FLowest, Row);
  FHighest = std::max(FHighest, Row);
  ++FRecordCount;
  return true;
}

bool TACRMemoryRecordManager::UpdateRecord(const uint8_t *Buffer, const TACRRecordID &ID) {
  const int32_t Row = ID.PageNo;
  if (FRecordCount == 0 || Row < FLowest || Row > FHighest || IsDeleted(Row)) return false;
  uint8_t *Stored = RowAddress(Row);
  // Only BLOB slots are marked on the way in, on a copy of the caller's record.
  if (!FTableData || !FTableData->HasBLOB()) {
    std::memmove(Stored, Buffer, static_cast<size_t>(FRecordSize));
    return true;
  }
  std::vector<uint8_t> New(Buffer, Buffer + FRecordSize);
  ReleaseChangedBLOBs(New.data(), Stored);
  std::memcpy(Stored, New.data(), static_cast<size_t>(FRecordSize));
  return true;
}

bool TACRMemoryRecordManager::DeleteRecord(TACRRecordID &ID) {
  ID.PageItemNo = 0;
  const int32_t Row = ID.PageNo;
  if (FRecordCount == 0 || Row < FLowest || Row > FHighest || IsDeleted(Row)) return false;
  SetBit(1, Row, FBitmap);
  // The row joins the known deleted run when it lies next to it, else starts one when none is
  // known: rows deleted one beside another (last first or first to last) make one run.
  if (Row == FRunFrom - 1) FRunFrom = Row;
  else if (Row == FRunTo && FRunTo > FRunFrom) FRunTo = Row + 1;
  else if (FRunTo <= FRunFrom) FRunFrom = Row, FRunTo = Row + 1;
  --FRecordCount;
  if (FRecordCount == 0) {
    FLowest = FHighest = 0;
  } else {
    if (Row == FLowest) {
      int32_t R = Row;
      if (StepRow(grmNext, R) == grrOK) FLowest = R;
    }
    if (Row == FHighest) {
      int32_t R = Row;
      if (StepRow(grmPrior, R) == grrOK) FHighest = R;
      ID.PageNo = FHighest;
    }
  }
  FNoDeletions = 0;
  return true;
}

bool TACRMemoryRecordManager::RecordExists(const TACRRecordID &ID) {
  const int32_t Row = ID.PageNo;
  return FRecordCount > 0 && Row >= FLowest && Row <= FHighest && Row < FCapacity && !IsDeleted(Row);
}

uint8_t TACRMemoryRecordManager::GotoFirst(uint8_t Mode, int32_t &Row) const {
  if (Mode == grmNext) {
    Row = FLowest;
    return grrOK;
  }
  return Mode == grmPrior ? grrBOF : grrNotFound;
}

uint8_t TACRMemoryRecordManager::GotoLast(uint8_t Mode, int32_t &Row) const {
  if (Mode == grmPrior) {
    Row = FHighest;
    return grrOK;
  }
  return Mode == grmNext ? grrEOF : grrNotFound;
}

uint64_t TACRMemoryRecordManager::BitmapWord(int32_t R) const {
  const int32_t Byte = R >> 3, Bytes = (FCapacity + 7) / 8;
  // Nine bytes from the row's byte on (a row's bit may lie anywhere in its byte).
  uint64_t W = ~uint64_t{0};
  uint8_t Ninth = 0xFF;
  if (Byte + 9 <= Bytes) {
    std::memcpy(&W, FBitmap + Byte, 8);
    if constexpr (std::endian::native == std::endian::big) W = __builtin_bswap64(W);
    Ninth = FBitmap[Byte + 8];
  } else {
    for (int32_t B = Byte; B < Bytes && B < Byte + 8; ++B) {
      W &= ~(uint64_t{0xFF} << ((B - Byte) * 8));
      W |= uint64_t{FBitmap[B]} << ((B - Byte) * 8);
    }
  }
  const int Shift = R & 7;
  return Shift == 0 ? W : (W >> Shift) | (uint64_t{Ninth} << (64 - Shift));
}

void TACRMemoryRecordManager::NoteDeletedRun(int32_t From, int32_t To) const {
  if (To <= From) return;
  if (FRunTo > FRunFrom && From <= FRunTo && To >= FRunFrom) {
    FRunFrom = std::min(FRunFrom, From);
    FRunTo = std::max(FRunTo, To);
  } else if (To - From >= FRunTo - FRunFrom || To - From > 64) {
    FRunFrom = From;
    FRunTo = To;
  }
}

int32_t TACRMemoryRecordManager::NextLiveRow(int32_t From, int32_t Last) const {
  ++FBitmapWordsRead;
  if (!IsDeleted(From)) return From; // the usual case: the row beside is live
  int32_t R = From, Found = -1;
  while (R <= Last) {
    ++FBitmapWordsRead;
    if (R >= FRunFrom && R < FRunTo) {
      R = FRunTo;
      continue;
    }
    const uint64_t Live = ~BitmapWord(R);
    if (Live != 0) {
      const int64_t At = int64_t{R} + std::countr_zero(Live);
      if (At <= Last) Found = static_cast<int32_t>(At);
      break;
    }
    R = static_cast<int32_t>(std::min<int64_t>(int64_t{R} + 64, int64_t{Last} + 1));
  }
  NoteDeletedRun(From, Found >= 0 ? Found : std::max(From, Last + 1));
  return Found;
}

int32_t TACRMemoryRecordManager::PriorLiveRow(int32_t From, int32_t First) const {
  ++FBitmapWordsRead;
  if (!IsDeleted(From)) return From;
  int32_t R = From, Found = -1;
  while (R >= First) {
    ++FBitmapWordsRead;
    if (R >= FRunFrom && R < FRunTo) {
      R = FRunFrom - 1;
      continue;
    }
    // The 64 rows ending at R (fewer at the start of the bitmap).
    const int32_t Start = std::max(R - 63, 0);
    uint64_t Live = ~BitmapWord(Start);
    const int Span = R - Start + 1;
    if (Span < 64) Live &= (uint64_t{1} << Span) - 1;
    if (Live != 0) {
      const int32_t At = Start + 63 - std::countl_zero(Live);
      if (At >= First) Found = At;
      break;
    }
    R = Start - 1;
  }
  NoteDeletedRun(Found >= 0 ? Found + 1 : std::min(First, From + 1), From + 1);
  return Found;
}

uint8_t TACRMemoryRecordManager::StepRow(uint8_t Mode, int32_t &Row) const {
  switch (Mode) {
  case grmCurrent: return (Row < FLowest || Row > FHighest || Row >= FCapacity || IsDeleted(Row)) ? grrNotFound : grrOK;
  case grmNext: {
    if (Row >= FCapacity - 1) return grrEOF;
    const int32_t From = std::max(Row + 1, 0), Last = std::min(FHighest, FCapacity - 1);
    const int32_t R = From <= Last ? NextLiveRow(From, Last) : -1;
    if (R < 0) return grrEOF;
    Row = R;
    return grrOK;
  }
  case grmPrior: {
    if (Row < 1) return grrBOF;
    const int32_t From = std::min(Row - 1, FCapacity - 1), First = std::max(FLowest, 0);
    const int32_t R = From >= First ? PriorLiveRow(From, First) : -1;
    if (R < 0) return grrBOF;
    Row = R;
    return grrOK;
  }
  default: return grrNotFound;
  }
}

void TACRMemoryRecordManager::GetRecord(TACRGetRecordRequest &R) {
  if (FRecordCount == 0) {
    R.GetRecordResult = grrEOF;
    return;
  }
  int32_t Row = R.RecordID.PageNo;
  uint8_t Result;
  if (R.GoFirst) {
    Result = GotoFirst(R.GetRecordMode, Row);
    if (Result == grrOK) R.GoFirst = 0;
  } else if (R.GoLast) {
    Result = GotoLast(R.GetRecordMode, Row);
    if (Result == grrOK) R.GoLast = 0;
  } else {
    Result = StepRow(R.GetRecordMode, Row);
  }
  R.GetRecordResult = Result;
  R.RecordID.PageNo = Row;
  R.RecordID.PageItemNo = 0;
  if (Result == grrOK && R.RecordBuffer) {
    if (Row < 0 || Row >= FRowBlockRows) RaiseACR(10019, "Error retreiving record");
    std::memcpy(R.RecordBuffer, RowAddress(Row), static_cast<size_t>(FRecordSize));
    ++FRecordCopies;
  }
}

const uint8_t *TACRMemoryRecordManager::StoredRecord(const TACRRecordID &ID) const {
  // The record GetRecord would copy for grmCurrent.
  int32_t Row = ID.PageNo;
  if (FRecordCount == 0 || StepRow(grmCurrent, Row) != grrOK) return nullptr;
  if (Row < 0 || Row >= FRowBlockRows) RaiseACR(10019, "Error retreiving record");
  return RowAddress(Row);
}

int64_t TACRMemoryRecordManager::RecNoToRow(int64_t N) const {
  if (N < 0 || N > FRecordCount) return -1;
  if (FNoDeletions) return N;
  const int32_t FullBytes = FCapacity / 8;
  int64_t Sum = 0;
  int32_t Byte = 0;
  while (Byte < FullBytes && Sum + ZeroBits(FBitmap[Byte]) <= N) {
    Sum += ZeroBits(FBitmap[Byte]);
    ++Byte;
  }
  if (int64_t{Byte} * 8 >= FCapacity) RaiseACRFmt(10457, {N, FCapacity}, "Invalid bit no = %d, number of bits = %d");
  const int32_t Bits = Byte == FullBytes ? FCapacity % 8 : 8;
  for (int32_t B = 0; B < Bits; ++B) {
    if (FBitmap[Byte] & (1u << B)) continue;
    if (Sum == N) return int64_t{Byte} * 8 + B;
    ++Sum;
  }
  RaiseACRFmt(10457, {N, FCapacity}, "Invalid bit no = %d, number of bits = %d");
}

int64_t TACRMemoryRecordManager::RowToRecNo(int64_t Row) const {
  if (Row < 0 || Row >= FCapacity) return -1;
  if (FNoDeletions) return Row + 1;
  const int64_t FullBytes = (Row + 1) / 8;
  int64_t N = 0;
  for (int64_t B = 0; B < FullBytes; ++B) N += ZeroBits(FBitmap[B]);
  for (int64_t R = FullBytes * 8; R <= Row; ++R)
    if (!IsDeleted(static_cast<int32_t>(R))) ++N;
  return N;
}

int64_t TACRMemoryRecordManager::GetRecNo(const TACRRecordID &ID) {
  const int32_t Row = ID.PageNo;
  if (FRecordCount == 0 || Row < FLowest || Row > FHighest) return -1;
  if (FRecordCount == 1 || FHighest == FLowest) return 1;
  // Where the row lies between the lowest and the highest, scaled to the live count.
  const long double F =
      static_cast<long double>(Row - FLowest) / static_cast<long double>(FHighest - FLowest) * FRecordCount;
  const int64_t N = static_cast<int64_t>(std::nearbyint(F)) + 1;
  return std::clamp<int64_t>(N, 1, FRecordCount);
}

void TACRMemoryRecordManager::ReleaseChangedBLOBs(uint8_t *NewRecord, uint8_t *Stored) {
  if (!FTableData || !FTableData->HasBLOB()) return;
  TACRFieldDefs &Fields = *FTableData->GetFieldDefs();
  for (int32_t I = 0; I < Fields.GetCount(); ++I) {
    if (!IsBLOBBaseType(Fields.GetFieldDef(I)->BaseType)) continue;
    if (IsFieldNull(Stored, I)) {
      if (!IsFieldNull(NewRecord, I)) FTableData->SetBLOBOwned(false, NewRecord, I);
      continue;
    }
    const bool Changed = IsFieldNull(NewRecord, I) || FTableData->IsBLOBOwned(NewRecord, I);
    if (!Changed) continue;
    FTableData->FreeBLOBData(Stored, I);
    if (!IsFieldNull(NewRecord, I)) FTableData->SetBLOBOwned(false, NewRecord, I);
  }
}

void TACRMemoryRecordManager::SaveToStream(TStream &S) {
  WriteLEChecked<int32_t>(S, FCapacity, 10444);
  WriteLEChecked<uint8_t>(S, FNoDeletions, 10445);
  WriteLEChecked<int32_t>(S, FLowest, 10446);
  WriteLEChecked<int32_t>(S, FHighest, 10447);
  if (FCapacity > 0) WriteStreamChecked(FBitmap, (FCapacity + 7) / 8, S, 10448);
}

void TACRMemoryRecordManager::LoadFromStream(TStream &S) {
  const int32_t Cap = ReadLEChecked<int32_t>(S, 10449);
  const uint8_t Flag = ReadLEChecked<uint8_t>(S, 10450);
  const int32_t Lowest = ReadLEChecked<int32_t>(S, 10451);
  const int32_t Highest = ReadLEChecked<int32_t>(S, 10452);
  const int32_t Count = FLoadCount;
  // The state must describe Count live rows inside the capacity, and the bitmap must be there.
  if (Cap < 0 || Cap < Count) RaiseACRFmt(10449, {Cap}, SInvalidRecordNo);
  const int32_t Bytes = (Cap + 7) / 8;
  if (Bytes > S.Remaining())
    RaiseACRFmt(10453, {S.Position(), S.Size(), int64_t{Bytes}, S.Remaining()},
                "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
  if (Count > 0 && (Lowest < 0 || Highest < Lowest || Highest >= Cap)) RaiseACRFmt(10452, {Highest}, SInvalidRecordNo);
  if (Count > 0 && Flag != 0 && (Lowest != 0 || Highest != Count - 1))
    RaiseACRFmt(10450, {int(Flag)}, SInvalidRecordNo);
  EmptyRecords(0);
  if (Cap > 0) {
    FBitmap = static_cast<uint8_t *>(MemoryManager.GetMem(Bytes));
    ReadStreamChecked(FBitmap, Bytes, S, 10453);
  }
  FCapacity = Cap;
  FNoDeletions = Flag;
  FLowest = Count > 0 ? Lowest : 0;
  FHighest = Count > 0 ? Highest : 0;
  if (Count > 0 && Flag == 0) {
    // Rows outside lowest..highest are not live, whatever their bits say; inside, exactly Count
    // rows must be, the two ends among them.
    for (int32_t R = 0; R < Cap; ++R)
      if (R < Lowest || R > Highest) SetBit(1, R, FBitmap);
    int64_t Live = 0;
    for (int32_t B = 0; B < Cap / 8; ++B) Live += ZeroBits(FBitmap[B]);
    for (int32_t R = Cap / 8 * 8; R < Cap; ++R)
      if (!IsDeleted(R)) ++Live;
    if (Live != Count || IsDeleted(Lowest) || IsDeleted(Highest)) RaiseACRFmt(10453, {Live}, SInvalidRecordNo);
  }
  if (Count > 0) EnsureRowBlock(FHighest + 1);
}

bool TACRMemoryRecordManager::ReadLoadRowsInPlace(TStream &S, int32_t Count) {
  if (FNoDeletions == 0 || Count <= 0 || Count > FCapacity || Count > FRowBlockRows || FRecordCount != 0) return false;
  // The rows are read in pieces of whole rows of at most 64 MB.
  const int32_t Step = std::max(1, (64 << 20) / FRecordSize);
  ACRPrefaultForWrite(FRows, static_cast<size_t>(Count) * static_cast<size_t>(FRecordSize));
  for (int32_t N = 0; N < Count;) {
    const int32_t K = std::min(Step, Count - N);
    ReadStreamChecked(RowAddress(N), K * FRecordSize, S, 10201);
    N += K;
  }
  FRecordCount = Count;
  return true;
}

void TACRMemoryRecordManager::NextLoadRow(int32_t &Row) {
  ++Row;
  if (FNoDeletions == 0) {
    if (++FLoadBit > 7) {
      FLoadBit = 0;
      ++FLoadByte;
      if (FLoadByte >= (FCapacity + 7) / 8) RaiseACRFmt(10454, {FLoadByte}, SInvalidRecordNo);
    }
  }
  if (Row >= FCapacity || Row >= FRowBlockRows) RaiseACRFmt(10847, {FCapacity}, SInvalidRecordNo);
}

void TACRMemoryRecordManager::SkipDeletedLoadRows(int32_t &Row) {
  while (FBitmap[FLoadByte] & (1u << FLoadBit)) NextLoadRow(Row);
}

void TACRMemoryRecordManager::AppendRecord(const uint8_t *Buffer, int32_t &Row) {
  ++FRecordCount;
  if (Row == -1) {
    Row = 0;
    FLoadByte = FLoadBit = 0;
    if (Row >= FCapacity || Row >= FRowBlockRows) RaiseACRFmt(10847, {FCapacity}, SInvalidRecordNo);
  } else {
    NextLoadRow(Row);
  }
  if (FNoDeletions == 0) SkipDeletedLoadRows(Row);
  std::memcpy(RowAddress(Row), Buffer, static_cast<size_t>(FRecordSize));
}

// ---- TACRMemoryDatabaseData ---------------------------------------------------------------------

TACRMemoryDatabaseData::TACRMemoryDatabaseData() { FDatabaseName = "MEMORY"; }

TACRMemoryDatabaseData::~TACRMemoryDatabaseData() {
  while (!FTables.empty()) {
    auto *T = static_cast<TACRMemoryTableData *>(FTables.front().get());
    try {
      T->DeleteTable(nullptr, true, true, false);
    } catch (...) {
      RemoveTableData(T);
    }
  }
}

void TACRMemoryDatabaseData::ConnectSession(TACRBaseSession *Session) {
  if (Session) Session->SessionID = 0;
  TACRDatabaseData::ConnectSession(Session);
}

TACRTableData *TACRMemoryDatabaseData::CreateTableData(TACRTableCursor &Cursor) {
  return AddTableData(std::make_unique<TACRMemoryTableData>(this, Cursor.TableName, Cursor.AllocBy));
}

// ---- TACRMemoryTableData --------------------------------------------------------------------------

TACRMemoryTableData::TACRMemoryTableData(TACRDatabaseData *Database, const std::string &TableName, int32_t AllocBy)
    : TACRTableData(Database, TableName), FAllocBy(AllocBy > 0 ? AllocBy : 1000),
      FPageManager(std::make_unique<TACRMemoryPageManager>()) {
  FInMemory = 1;
  FTemporary = 0;
}

TACRMemoryTableData::~TACRMemoryTableData() {
  // The indexes and rows go before the page manager that holds the index pages.
  FIndexManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  FFieldManager.reset();
  FSequenceManager.reset();
}

void TACRMemoryTableData::Rehome() {
  if (FFieldManager) FFieldManager->SetTableData(this);
  if (FIndexManager) FIndexManager->SetTableData(this);
  if (FConstraintManager) FConstraintManager->SetTableData(this);
  if (RowStore()) RowStore()->SetTableData(this);
}

void TACRMemoryTableData::CreateRecordManager(int32_t) {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TACRMemoryRecordManager>(this, FAllocBy, GetRecordDataSize());
}

void TACRMemoryTableData::CreateTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields,
                                      const TACRIndexDefs &Indexes, const TACRConstraintDefs &Constraints) {
  BuildTable(Cursor, Fields, Indexes, Constraints, 10025, [&] {
    CreateSequences();
    if (HasForeignKeys()) ValidateForeignKeys(Cursor);
  });
}

void TACRMemoryTableData::CommitIndexPages(int32_t SessionID) {
  if (SessionID == FHeldBy && !FPageManager->HasFreedPages(SessionID)) return; // at the statement's end
  FPageManager->CommitSession(SessionID);
}

TACRMemoryTableData::TStatementHold::TStatementHold(TACRMemoryTableData &Table, int32_t SessionID)
    : FTable(&Table), FSavedSession(Table.FHeldBy) {
  Table.Lock();
  FPages = Table.FPageManager->Hold();
  Table.FHeldBy = SessionID;
}

TACRMemoryTableData::TStatementHold::~TStatementHold() {
  try {
    End();
  } catch (...) {
  }
}

void TACRMemoryTableData::TStatementHold::End() {
  if (!FTable) return;
  TACRMemoryTableData &T = *std::exchange(FTable, nullptr);
  const int32_t Session = std::exchange(T.FHeldBy, FSavedSession);
  struct TUnlock {
    TACRMemoryTableData &T;
    std::unique_lock<TACRRecursiveLock> &Pages;
    ~TUnlock() {
      if (Pages.owns_lock()) Pages.unlock();
      T.Unlock();
    }
  } Unlock{T, FPages};
  T.CommitIndexPages(Session);
}

void TACRMemoryTableData::DeleteTable(TACRBaseSession *Session, bool IgnoreForeignKeys, bool SkipCursorCheck,
                                      bool Keep) {
  const int32_t S = Session ? Session->SessionID : -2;
  PrepareDeleteTable(IgnoreForeignKeys, SkipCursorCheck);
  {
    std::lock_guard<std::recursive_mutex> G(FLock);
    if (FIndexManager && FIndexManager->IndexDefs().GetCount() > 0) {
      FIndexManager->DropAllIndexes(S);
      CommitIndexPages(S);
    }
  }
  if (!Keep || FCursors.empty()) FDatabase->RemoveTableData(this); // destroys this
}

void TACRMemoryTableData::RenameTable(int32_t SessionID, const std::string &NewName) {
  TACRTableData *Other = FDatabase->FindTableByName(NewName);
  if (Other && Other != this)
    RaiseACRFmt(11491, {FTableName, NewName}, "Cannot rename table '%s' to '%s' - table with such name already exists");
  TACRTableData::RenameTable(SessionID, NewName);
}

bool TACRMemoryTableData::HasDeleteActions() const {
  if (!FConstraintManager) return false;
  TACRConstraintDefs &D = FConstraintManager->ConstraintDefs();
  for (int32_t I = 0; I < D.GetCount(); ++I)
    if (D.GetConstraintDef(I)->ConstraintType == ctForeignKeyAction &&
        static_cast<TACRConstraintDefForeignKeyAction &>(*D.GetConstraintDef(I)).OnDelete != rrNoAction)
      return true;
  return false;
}

bool TACRMemoryTableData::EmptiesAtOnce(const TACRTableCursor &Cursor) const {
  return !Cursor.IsRestricted() && !BitmapActive(Cursor) && !HasDeleteActions();
}

void TACRMemoryTableData::DeleteAllRecords(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager) RaiseACR(11312, "Nil pointer occured");
  // A restricted cursor deletes its own records only, so its set is built first when it is not
  // valid.
  if (Cursor.IsRestricted() && !BitmapActive(Cursor)) BuildRecordBitmap(Cursor);
  const int64_t Live = FRecordManager->GetRecordCount();
  const int64_t N = BitmapActive(Cursor) ? Cursor.Bitmap->GetCount() : Live;
  if (N != 0) {
    if (N > Live) RaiseACRFmt(11311, {N, Live}, "Invalid record count = %d. Limit is %d");
    if (N < Live || HasDeleteActions()) {
      TACRTableData::DeleteAllRecords(Cursor);
    } else {
      FIndexManager->ReleaseAllIndexes(-2);
      if (FHasBLOB) {
        int32_t Row = RowStore()->Lowest();
        for (uint8_t R = grrOK; R == grrOK; R = RowStore()->StepRow(grmNext, Row))
          FreeAllBLOBData(RowStore()->RowAddress(Row));
      }
      RowStore()->EmptyRecords(0);
      CommitIndexPages(-2);
      if (Cursor.Bitmap) {
        Cursor.Bitmap->SetActive(false);
        if (Cursor.IsRestricted()) Cursor.Bitmap->SetActive(true);
      }
    }
    CommitIndexPages(Cursor.SessionID);
  }
  Cursor.Bof = true;
  Cursor.Eof = false;
}

void TACRMemoryTableData::EmptyTable(TACRTableCursor *Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (HasDeleteActions())
    RaiseACRFmt(11494, {FTableName},
                "Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists");
  TACRTableData::EmptyTable(Cursor);
  if (TACRMemoryRecordManager *RS = RowStore()) {
    if (FHasBLOB && RS->GetRecordCount() > 0) {
      int32_t Row = RS->Lowest();
      for (uint8_t R = grrOK; R == grrOK; R = RS->StepRow(grmNext, Row)) FreeAllBLOBData(RS->RowAddress(Row));
    }
    RS->EmptyRecords(0);
  }
  CommitIndexPages(-2);
  if (Cursor) CommitIndexPages(Cursor->SessionID);
}

void TACRMemoryTableData::AttachCursor(TACRTableCursor &Cursor) {
  FTableName = Cursor.TableName.empty() ? FTableName : Cursor.TableName;
  TACRTableData::AttachCursor(Cursor);
}

int32_t TACRMemoryTableData::AddIndex(TACRIndexDef &Def, TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  int32_t ID = -1;
  try {
    ID = TACRTableData::AddIndex(Def, Cursor);
  } catch (...) {
    CommitIndexPages(Cursor.SessionID);
    throw;
  }
  CommitIndexPages(Cursor.SessionID);
  return ID;
}

int64_t TACRMemoryTableData::GetSessionRecordCount(int32_t) {
  return RowStore() ? int64_t{RowStore()->Highest()} + 1 : 1;
}

TACRRecordID TACRMemoryTableData::NumberToRecordID(int64_t N) {
  if (N < std::numeric_limits<int32_t>::min() || N > std::numeric_limits<int32_t>::max())
    throw ERangeError("Range check error");
  return TACRRecordID{static_cast<int32_t>(N), 0};
}

int TACRMemoryTableData::CompareRecordIDs(const TACRRecordID &A, const TACRRecordID &B) {
  return A.PageNo == B.PageNo ? 0 : (A.PageNo > B.PageNo ? 1 : -1);
}

int64_t TACRMemoryTableData::GetRecordCount() {
  if (!FRecordManager) RaiseACR(10009, "Nil pointer occured");
  return FRecordManager->GetRecordCount();
}

void TACRMemoryTableData::GetRecordIDByRecNo(TACRTableCursor &Cursor, int64_t N) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager) RaiseACR(10074, "Nil pointer occured");
  const int64_t Row = RowStore()->RecNoToRow(N - 1);
  if (Row >= 0) Cursor.CurrentRecordID = TACRRecordID{static_cast<int32_t>(Row), 0};
}

int64_t TACRMemoryTableData::GetRecNoByRecordID(const TACRRecordID &ID) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager) RaiseACR(10033, "Nil pointer occured");
  return RowStore()->RowToRecNo(ID.PageNo);
}

int64_t TACRMemoryTableData::GetLastAutoInc(int32_t FieldNo, TACRBaseSession *) {
  TACRFieldDefs &F = *GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= F.GetCount()) RaiseACRFmt(30335, {FieldNo}, "Field #%d not found");
  return FSequenceManager->GetSequence(F.GetFieldDef(FieldNo)->SequenceID)->CurrentValue;
}

void TACRMemoryTableData::SetLastAutoInc(int32_t FieldNo, TACRTableCursor *, int64_t Value) {
  TACRFieldDefs &F = *GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= F.GetCount()) RaiseACRFmt(10575, {FieldNo}, "Field #%d not found");
  FSequenceManager->GetSequence(F.GetFieldDef(FieldNo)->SequenceID)->CurrentValue = Value;
}

// ---- Row operations ------------------------------------------------------------------------------

namespace {
// While it lives, the BLOB blocks the table lets go are kept by the journal (when there is one).
class TKeepBLOBs {
public:
  TKeepBLOBs(TACRTableData &Table, TACRStatementJournal *Journal)
      : FTable(Table), FBefore(Table.KeepFreedBLOBsIn(Journal)) {}
  TKeepBLOBs(const TKeepBLOBs &) = delete;
  TKeepBLOBs &operator=(const TKeepBLOBs &) = delete;
  ~TKeepBLOBs() { FTable.KeepFreedBLOBsIn(FBefore); }

private:
  TACRTableData &FTable;
  TACRStatementJournal *FBefore;
};
} // namespace

bool TACRMemoryTableData::InsertRecord(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const bool CheckKeys = std::exchange(Cursor.KeysCheckedOnWrite, false);
  if (!FRecordManager) RaiseACR(10010, "Nil pointer occured");
  if (!Cursor.HasRecordBuffer()) RaiseACR(10018, "Nil pointer occured");
  if (FHasBLOB) MarkBLOBs(false, Cursor.Record());
  const TACRCursorPosition Saved{static_cast<uint8_t>(Cursor.Bof), static_cast<uint8_t>(Cursor.Eof),
                                 Cursor.CurrentRecordID};
  const TACRMemoryRecordManager::TInsertState Before = RowStore()->InsertState();
  TACRRecordID ID;
  if (!FRecordManager->InsertRecord(Cursor.Record(), ID)) return false;
  Cursor.CurrentRecordID = ID;
  Cursor.Bof = Cursor.Eof = false;
  if (FIndexManager->IndexDefs().GetCount() > 0) {
    // The key inserts and their commit hold the page manager once: every index's descent and
    // the commit re-enter it. It is let go before a failure is dealt with.
    std::unique_lock<TACRRecursiveLock> Pages = FPageManager->Hold();
    try {
      FIndexManager->InsertKeys(Cursor, CheckKeys ? &Cursor.KeyCheckedIndexes : nullptr);
    } catch (const EACRKeyRefused &R) {
      Pages.unlock();
      // The indexes took their keys back; the row goes, leaving the store exactly as it was
      // (its capacity and no-deletions flag are saved with the table), and the cursor stays
      // where it was.
      RowStore()->TakeBackInsert(ID, Before);
      CommitIndexPages(Cursor.SessionID);
      Cursor.CurrentRecordID = Saved.RecordID;
      Cursor.Bof = Saved.Bof != 0;
      Cursor.Eof = Saved.Eof != 0;
      RaiseRefusedKey(Cursor, TACRRecordID{-1, 0}, R.IndexID);
    } catch (...) {
      Pages.unlock();
      // The indexes took their keys back; the row goes too, so the table stays as it was.
      TACRRecordID Gone = ID;
      FRecordManager->DeleteRecord(Gone);
      CommitIndexPages(Cursor.SessionID);
      throw;
    }
    CommitIndexPages(Cursor.SessionID);
  }
  if (Cursor.Journal) Cursor.Journal->Inserted(*this, ID);
  if (BitmapActive(Cursor)) AfterInsert(Cursor, Saved);
  return true;
}

namespace {
// Large blocks freed (sorted keys) stay resident in the heap that held them: they are given back
// before the build needs as much again.
void GiveBackFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}
} // namespace

void TACRMemoryTableData::ReserveInsertRows(int32_t Rows) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // Refused room leaves the store as it was: the inserts grow it as they come.
  if (TACRMemoryRecordManager *RS = RowStore()) try {
      RS->ReserveInsertRows(Rows);
    } catch (const std::exception &) {
    }
}

bool TACRMemoryTableData::AppendRecordsInBulk(TACRTableCursor &Cursor, int32_t Count, const TBulkRecordMaker &Make) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRMemoryRecordManager *RS = RowStore();
  if (!RS || !FIndexManager || !FConstraintManager || Count < 0 || RS->GetRecordCount() != 0 || FHasBLOB ||
      HasForeignKeys() || IsReferenced() || BitmapActive(Cursor))
    return false;
  TACRIndexDefs &Defs = FIndexManager->IndexDefs();
  bool IndexesTouched = false;
  try {
    // The rows, each checked as an insert checks it; the unique keys are left to the sorted keys.
    if (!RS->ReserveInsertRows(Count)) throw Exception("Error adding record");
    std::vector<uint8_t> Rec(static_cast<size_t>(RS->GetRecordSize()));
    std::vector<int32_t> Unique, Left;
    for (int32_t I = 0; I < Count; ++I) {
      Make(I, Rec.data());
      Left.clear();
      try {
        FConstraintManager->CheckRecord(&Cursor, Cursor.SessionID, false, TACRRecordID{-1, 0}, 0, 0, Rec.data(), &Left);
      } catch (...) {
        // A row before this one may hold a key of an earlier row: that is the error to give.
        RaiseAsPosted(Cursor, I, Rec.data());
        throw;
      }
      if (I == 0) Unique = Left;
      TACRRecordID ID;
      if (!RS->InsertRecord(Rec.data(), ID) || ID.PageNo != I) throw Exception("Error adding record");
    }
    // Each index's keys in order: the unique ones checked for equal neighbours before any index
    // is filled, then every index filled from its order.
    std::vector<uint8_t> Keys;
    const auto Sorted = [&](TACRBTreeIndex &X) {
      const int64_t K = X.KeyRef().KeyLength;
      Keys.resize(static_cast<size_t>(Count * K));
      for (int32_t I = 0; I < Count; ++I) X.KeyRef().MakeKey(RS->RowAddress(I), Keys.data() + I * K);
      return RowsInKeyOrder(X.KeyRef(), Keys.data(), Count);
    };
    // The last unique index checked keeps its keys (in Keys) and order for its fill.
    int32_t KeptID = -1;
    std::vector<int32_t> KeptOrder;
    for (int32_t D = 0; D < Defs.GetCount(); ++D) {
      const int32_t ID = Defs.GetIndexDef(D)->ObjectID;
      if (std::find(Unique.begin(), Unique.end(), ID) == Unique.end()) continue;
      TACRBTreeIndex &X = *FIndexManager->GetIndex(ID);
      std::vector<int32_t> Order = Sorted(X);
      const int64_t K = X.KeyRef().KeyLength;
      for (size_t I = 1; I < Order.size(); ++I)
        if (X.KeyRef().CompareKeys(Keys.data() + Order[I - 1] * K, Keys.data() + Order[I] * K) == 0) {
          // The first row that repeats a key, with the first constraint it breaks.
          RaiseAsPosted(Cursor, Count, nullptr);
          FConstraintManager->RaiseDuplicateKey(ID);
        }
      KeptID = ID;
      KeptOrder = std::move(Order);
    }
    for (int32_t D = 0; D < Defs.GetCount(); ++D) {
      TACRIndexDef &Def = *Defs.GetIndexDef(D);
      TACRBTreeIndex &X = *FIndexManager->GetIndex(Def.ObjectID);
      const std::vector<int32_t> Order = Def.ObjectID == KeptID ? std::move(KeptOrder) : Sorted(X);
      KeptID = -1;
      KeptOrder = {};
      const int64_t K = X.KeyRef().KeyLength;
      IndexesTouched = true;
      // The build holds the most while the last index's pages are made: its sorted keys are
      // given back first and each key made again from its row as the tree takes it.
      std::vector<uint8_t> One;
      if (D + 1 == Defs.GetCount()) {
        std::vector<uint8_t>().swap(Keys);
        GiveBackFreedMemory();
        One.resize(static_cast<size_t>(K));
      }
      X.LoadSortedEntries(Cursor.SessionID, Count, [&](int64_t I, TACRRecordID &Row) {
        Row = TACRRecordID{Order[static_cast<size_t>(I)], 0};
        if (One.empty()) return static_cast<const uint8_t *>(Keys.data() + Row.PageNo * K);
        X.KeyRef().MakeKey(RS->RowAddress(Row.PageNo), One.data());
        return static_cast<const uint8_t *>(One.data());
      });
      if (X.IndexDef()->IndexHandle != Def.IndexHandle) Def.IndexHandle = X.IndexDef()->IndexHandle;
    }
    CommitIndexPages(Cursor.SessionID);
  } catch (...) {
    // Refused before any index was filled: the rows go and the table is as it was. Else the
    // whole table is emptied.
    try {
      RS->EmptyRecords(0);
      if (IndexesTouched) {
        CommitIndexPages(Cursor.SessionID);
        EmptyTable(&Cursor);
      }
    } catch (...) {
    }
    throw;
  }
  if (Count > 0) {
    Cursor.CurrentRecordID = TACRRecordID{Count - 1, 0};
    Cursor.Bof = Cursor.Eof = false;
  }
  return true;
}

struct TACRMemoryTableData::TPostedKeys {
  struct TLess {
    const TACRBTreeKeyRef *Ref;
    bool operator()(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B) const {
      return Ref->CompareKeys(A.data(), B.data()) < 0;
    }
  };
  using TKeys = std::set<std::vector<uint8_t>, TLess>;
  TACRBaseIndexManager &Indexes;
  std::map<int32_t, TKeys> Keys; // per unique index, in its key order
  TKeys &Of(int32_t IndexID) {
    auto At = Keys.find(IndexID);
    if (At == Keys.end()) At = Keys.emplace(IndexID, TKeys(TLess{&Indexes.GetIndex(IndexID)->KeyRef()})).first;
    return At->second;
  }
  std::vector<uint8_t> KeyOf(int32_t IndexID, const uint8_t *Record) {
    TACRBTreeIndex &X = *Indexes.GetIndex(IndexID);
    std::vector<uint8_t> Key(static_cast<size_t>(X.KeyRef().KeyLength));
    X.KeyRef().MakeKey(Record, Key.data());
    return Key;
  }
};

bool TACRMemoryTableData::IsDuplicateKey(int32_t SessionID, int32_t IndexID, const TACRRecordID &ID, int32_t Param1,
                                         int32_t Param2, const uint8_t *Record) {
  if (!FPostedKeys) return TACRTableData::IsDuplicateKey(SessionID, IndexID, ID, Param1, Param2, Record);
  return FPostedKeys->Of(IndexID).count(FPostedKeys->KeyOf(IndexID, Record)) > 0;
}

void TACRMemoryTableData::RaiseAsPosted(TACRTableCursor &Cursor, int32_t Last, const uint8_t *LastRecord) {
  TPostedKeys Posted{*FIndexManager, {}};
  TACRMemoryRecordManager &RS = *RowStore();
  struct TReset {
    TPostedKeys *&P;
    ~TReset() { P = nullptr; }
  } Reset{FPostedKeys};
  std::vector<int32_t> Unique;
  for (int32_t Row = 0; Row < Last + (LastRecord ? 1 : 0); ++Row) {
    const uint8_t *Record = Row < Last ? RS.RowAddress(Row) : LastRecord;
    FPostedKeys = &Posted;
    FConstraintManager->CheckRecord(&Cursor, Cursor.SessionID, false, TACRRecordID{-1, 0}, 0, 0, Record, nullptr);
    FPostedKeys = nullptr;
    // The row's unique keys join those of the rows before it.
    if (Row == 0)
      FConstraintManager->CheckRecord(&Cursor, Cursor.SessionID, false, TACRRecordID{-1, 0}, 0, 0, Record, &Unique);
    for (int32_t ID : Unique) Posted.Of(ID).insert(Posted.KeyOf(ID, Record));
  }
}

bool TACRMemoryTableData::DeleteRecord(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager) RaiseACR(10013, "Nil pointer occured");
  TACRMemoryRecordManager &RS = *RowStore();
  TACRRecordID ID = Cursor.CurrentRecordID;
  if (!RS.RecordExists(ID)) return false;
  // Rows of other tables that reference this one are dealt with first, in the order the actions
  // take them. They are noted in the caller's journal or else in one of this delete's own, which
  // puts them back when any of them, or the row, is refused.
  if (!IsReferenced()) return DeleteStoredLocked(Cursor);
  const TACRCursorPosition Saved{static_cast<uint8_t>(Cursor.Bof), static_cast<uint8_t>(Cursor.Eof), ID};
  TACRJournalGuard Own(Cursor);
  try {
    const std::vector<uint8_t> Stored(RS.RowAddress(ID.PageNo), RS.RowAddress(ID.PageNo) + RS.GetRecordSize());
    ForeignKeyActions(Cursor, Stored.data(), nullptr);
    const bool Deleted = DeleteStoredRecord(Cursor);
    Own.Commit();
    return Deleted;
  } catch (...) {
    // Refused at the end (a default key whose row the delete took): the row is back, and the
    // cursor on it again.
    if (Own.Owns()) {
      Own.Undo();
      PlaceAfterUndo(Cursor, Saved);
    }
    throw;
  }
}

bool TACRMemoryTableData::DeleteStoredRecord(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  return DeleteStoredLocked(Cursor);
}

bool TACRMemoryTableData::DeleteStoredLocked(TACRTableCursor &Cursor) {
  if (!FRecordManager) RaiseACR(10013, "Nil pointer occured");
  TACRMemoryRecordManager &RS = *RowStore();
  const TACRRecordID ID = Cursor.CurrentRecordID;
  if (!RS.RecordExists(ID)) return false; // a self-referencing cascade took it already
  // The keys to delete are those of the stored row, read into the cursor's buffer: a buffer that
  // holds it already (a row read just before) is neither copied nor put back.
  const size_t RowSize = static_cast<size_t>(RS.GetRecordSize());
  const bool Holds = Cursor.RecordBuffer.size() >= RowSize &&
                     std::memcmp(Cursor.RecordBuffer.data(), RS.RowAddress(ID.PageNo), RowSize) == 0;
  std::vector<uint8_t> SavedBuffer;
  if (!Holds) SavedBuffer = Cursor.RecordBuffer;
  // The record to show afterwards: the next one, else the previous one; in the store's order
  // left to the caller that places the cursor after its last delete (the same steps then).
  const bool InStoreOrder = !BitmapActive(Cursor) && Cursor.IndexID == -1;
  const bool Place = Cursor.PlacesAfterDelete || !InStoreOrder;
  int32_t Neighbour = ID.PageNo;
  bool HasNeighbour = Place && StoreNeighbour(ID, Neighbour);
  // A cursor walking an index stands next on the record that follows in the index.
  if (!BitmapActive(Cursor) && Cursor.IndexID != -1) {
    TACRRecordID InIndex;
    HasNeighbour = IndexNeighbour(Cursor, InIndex);
    if (HasNeighbour) Neighbour = InIndex.PageNo;
  }
  if (Cursor.RecordBuffer.size() < RowSize) Cursor.RecordBuffer.assign(RowSize, 0);
  if (Cursor.Journal) Cursor.Journal->Deleting(*this, ID, RS.RowAddress(ID.PageNo), RowSize);
  const bool HasIndexes = FIndexManager->IndexDefs().GetCount() > 0;
  // The key deletes and their commit hold the page manager once: every index's descent and the
  // commit re-enter it. It is let go before a failure is dealt with.
  std::unique_lock<TACRRecursiveLock> Pages;
  if (HasIndexes) {
    Pages = FPageManager->Hold();
    try {
      FIndexManager->DeleteKeys(Cursor, Holds);
    } catch (...) {
      Pages.unlock();
      CommitIndexPages(Cursor.SessionID);
      if (!Holds) Cursor.RecordBuffer = SavedBuffer;
      throw;
    }
  }
  if (FHasBLOB) {
    // A noted row keeps its blocks until the journal ends: an undo puts the row back with them.
    const TKeepBLOBs Keep(*this, Cursor.Journal);
    FreeAllBLOBData(RS.RowAddress(ID.PageNo));
  }
  TACRRecordID Moved = ID; // the store may answer its new highest row here
  const bool Deleted = RS.DeleteRecord(Moved);
  if (!Holds) Cursor.RecordBuffer = std::move(SavedBuffer);
  if (Deleted) {
    // A cursor that sees a set of records stands next on the record that followed this one in
    // the set, else on the one before it (neighbours in the store may lie outside the set).
    const int64_t InSet = BitmapActive(Cursor) ? Cursor.Bitmap->RecNoOf(ID) : -1;
    if (InSet > 0) {
      Cursor.Bitmap->RemoveId(ID);
      const int64_t Left = Cursor.Bitmap->GetCount();
      HasNeighbour = Left > 0;
      if (HasNeighbour) {
        TACRRecordID Next;
        Cursor.Bitmap->IdAt(std::min(InSet, Left), Next);
        Neighbour = Next.PageNo;
      }
    }
    if (!Place && InSet <= 0) {
      // Left on the row deleted until the caller places it.
    } else if (RS.GetRecordCount() > 0 && HasNeighbour) {
      Cursor.Bof = Cursor.Eof = false;
      Cursor.CurrentRecordID = TACRRecordID{Neighbour, 0};
    } else {
      Cursor.Bof = true;
      Cursor.Eof = false;
    }
  }
  if (HasIndexes) CommitIndexPages(Cursor.SessionID);
  return Deleted;
}

bool TACRMemoryTableData::StoreNeighbour(const TACRRecordID &ID, int32_t &Neighbour) const {
  // Steps over the store answer the same before and after row ID itself goes.
  TACRMemoryRecordManager &RS = *RowStore();
  Neighbour = ID.PageNo;
  if (RS.StepRow(grmNext, Neighbour) == grrOK) return true;
  Neighbour = ID.PageNo;
  return RS.StepRow(grmPrior, Neighbour) == grrOK;
}

void TACRMemoryTableData::PlaceAfterDelete(TACRTableCursor &Cursor, const TACRRecordID &ID) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!RowStore() || BitmapActive(Cursor) || Cursor.IndexID != -1) return; // placed by the delete
  int32_t Neighbour = ID.PageNo;
  if (RowStore()->GetRecordCount() > 0 && StoreNeighbour(ID, Neighbour)) {
    Cursor.Bof = Cursor.Eof = false;
    Cursor.CurrentRecordID = TACRRecordID{Neighbour, 0};
  } else {
    Cursor.Bof = true;
    Cursor.Eof = false;
  }
}

bool TACRMemoryTableData::UpdateRecord(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const bool CheckKeys = std::exchange(Cursor.KeysCheckedOnWrite, false);
  if (!FRecordManager) RaiseACR(10014, "Nil pointer occured");
  if (!Cursor.HasRecordBuffer()) RaiseACR(10017, "Nil pointer occured");
  TACRMemoryRecordManager &RS = *RowStore();
  const TACRRecordID ID = Cursor.CurrentRecordID;
  if (!RS.RecordExists(ID)) return false;
  // The keys to replace are those of the stored row (which a caller that read the row just
  // before already holds as the old record: then nothing is copied or put back).
  const uint8_t *Row = RS.RowAddress(ID.PageNo);
  const size_t RowSize = static_cast<size_t>(RS.GetRecordSize());
  const bool OldIsStored =
      Cursor.OldRecordBuffer.size() >= RowSize && std::memcmp(Cursor.OldRecordBuffer.data(), Row, RowSize) == 0;
  std::vector<uint8_t> CallersOld;
  if (!OldIsStored) {
    if (CheckKeys) CallersOld = Cursor.OldRecordBuffer;
    Cursor.OldRecordBuffer.assign(Row, Row + RowSize);
  }
  // The referencing rows the actions change are noted, in the caller's journal or else in one of
  // this update's own, which puts them back when the row is not stored after all.
  std::optional<TACRJournalGuard> Own;
  if (!Cursor.SkipActions && IsReferenced()) {
    const std::vector<uint8_t> Old = Cursor.OldRecordBuffer, New(Cursor.Record(), Cursor.Record() + RS.GetRecordSize());
    Own.emplace(Cursor);
    ForeignKeyActions(Cursor, Old.data(), New.data());
  }
  // The row as stored (the actions leave it where it is) against what it becomes.
  if (Cursor.Journal) Cursor.Journal->Updated(*this, ID, RS.RowAddress(ID.PageNo), Cursor.Record(), RowSize);
  const bool HasIndexes = FIndexManager->IndexDefs().GetCount() > 0;
  if (HasIndexes) {
    try {
      FIndexManager->UpdateKeys(Cursor, CheckKeys ? &Cursor.KeyCheckedIndexes : nullptr);
    } catch (const EACRKeyRefused &R) {
      CommitIndexPages(Cursor.SessionID);
      if (!OldIsStored) Cursor.OldRecordBuffer = std::move(CallersOld);
      RaiseRefusedKey(Cursor, ID, R.IndexID);
    } catch (...) {
      CommitIndexPages(Cursor.SessionID);
      throw;
    }
  }
  bool Updated;
  {
    const TKeepBLOBs Keep(*this, Cursor.Journal);
    Updated = RS.UpdateRecord(Cursor.Record(), ID);
  }
  if (FHasBLOB) MarkBLOBs(false, Cursor.Record());
  if (HasIndexes) CommitIndexPages(Cursor.SessionID);
  if (Updated && BitmapActive(Cursor)) AfterUpdate(Cursor);
  if (Own) Own->Commit();
  return Updated;
}

bool TACRMemoryTableData::UndoInsert(int32_t SessionID, const TACRRecordID &ID) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager) return false;
  TACRTableCursor C;
  C.TableName = FTableName;
  C.SessionID = SessionID;
  C.CurrentRecordID = ID;
  C.RecordBuffer.assign(static_cast<size_t>(RowStore()->GetRecordSize()), 0);
  return DeleteStoredRecord(C);
}

bool TACRMemoryTableData::UndoUpdate(int32_t SessionID, const TACRRecordID &ID, const uint8_t *Old) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRMemoryRecordManager *RS = RowStore();
  if (!RS || !RS->RecordExists(ID)) return false;
  TACRTableCursor C;
  C.TableName = FTableName;
  C.SessionID = SessionID;
  C.CurrentRecordID = ID;
  C.SkipActions = true;
  C.RecordBuffer.assign(Old, Old + RS->GetRecordSize());
  if (FHasBLOB) {
    // A block the row took during the statement goes; the row's old block, kept by the journal,
    // is its own again.
    const uint8_t *Stored = RS->RowAddress(ID.PageNo);
    TACRFieldDefs &Fields = *GetFieldDefs();
    for (int32_t I = 0; I < Fields.GetCount(); ++I) {
      const TACRFieldDef &F = *Fields.GetFieldDef(I);
      if (IsBLOBBaseType(F.BaseType) && !IsFieldNull(C.Record(), I) && !IsFieldNull(Stored, I) &&
          ACRLoad<uint32_t>(C.Record() + F.MemoryOffset) != ACRLoad<uint32_t>(Stored + F.MemoryOffset))
        SetBLOBOwned(true, C.Record(), I);
    }
  }
  return UpdateRecord(C);
}

bool TACRMemoryTableData::UndoDelete(int32_t SessionID, const TACRRecordID &ID, const uint8_t *Row) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRMemoryRecordManager *RS = RowStore();
  if (!RS || !RS->RestoreRecord(Row, ID)) return false;
  if (FIndexManager->IndexDefs().GetCount() > 0) {
    TACRTableCursor C;
    C.TableName = FTableName;
    C.SessionID = SessionID;
    C.CurrentRecordID = ID;
    C.RecordBuffer.assign(Row, Row + RS->GetRecordSize());
    std::unique_lock<TACRRecursiveLock> Pages = FPageManager->Hold();
    try {
      FIndexManager->InsertKeys(C, nullptr);
    } catch (...) {
      Pages.unlock();
      CommitIndexPages(SessionID);
      throw;
    }
    Pages.unlock();
    CommitIndexPages(SessionID);
  }
  return true;
}

// ---- Table stream -----------------------------------------------------------------------------

namespace {

struct THeader {
  int64_t RecordCount = 0;
  int64_t UncompressedSize = 0;
  int64_t Reserved = 0;
  int32_t CompressedSize = 0;
  uint8_t Algorithm = 0;
  uint8_t Mode = 1;
  std::string Name;
  int64_t Counter = 0;
};

void WriteHeader(TStream &S, const THeader &H) {
  if (H.Name.empty() || H.Name.size() > 255) throw ERangeError("Range check error");
  namespace At = ACRTableStreamHeader;
  uint8_t B[At::Size];
  std::memcpy(B + At::Signature, ACRTableStreamSignature, 4);
  plat::PutLE<double>(B + At::Version, ACRTableStreamVersion);
  plat::PutLE<int64_t>(B + At::RecordCount, H.RecordCount);
  plat::PutLE<int64_t>(B + At::UncompressedSize, H.UncompressedSize);
  plat::PutLE<int64_t>(B + At::Reserved, H.Reserved);
  plat::PutLE<int32_t>(B + At::CompressedSize, H.CompressedSize);
  B[At::Algorithm] = H.Algorithm;
  B[At::Mode] = H.Mode;
  B[At::NameLength] = static_cast<uint8_t>(H.Name.size());
  WriteStreamChecked(B, At::Size, S, 10156);
  WriteStreamChecked(H.Name.data(), static_cast<int32_t>(H.Name.size()), S, 10157);
  WriteLEChecked<int64_t>(S, H.Counter, 10416);
}

const char *SVersion = "Invalid version number = %f. Should be %f";

} // namespace

void TACRMemoryTableData::WriteBody(TStream &Body) {
  TACRFieldDefs &Fields = FFieldManager->FieldDefs();
  // Sequences: one per AutoInc column, in column order.
  std::vector<TACRSequenceDef *> Seqs;
  for (int32_t I = 0; I < Fields.GetCount(); ++I) {
    const TACRFieldDef &F = *Fields.GetFieldDef(I);
    if (!IsAutoIncAdvFieldType(F.AdvType)) continue;
    auto *S = static_cast<TACRSequenceDef *>(FSequenceManager->Sequences().FindByObjectID(F.SequenceID));
    if (!S) RaiseACRFmt(10205, {F.SequenceID}, "Sequence #%d not found");
    Seqs.push_back(S);
  }
  WriteLEChecked<int32_t>(Body, static_cast<int32_t>(Seqs.size()), 10205);
  for (TACRSequenceDef *S : Seqs) S->SaveToStream(Body);
  FFieldManager->SaveToStream(Body);
  FConstraintManager->SaveToStream(Body);
  FIndexManager->SaveToStream(Body);
  TACRMemoryRecordManager &RS = *RowStore();
  if (RS.GetRecordCount() == 0) return;
  RS.SaveToStream(Body);
  const int32_t Size = RS.GetRecordSize();
  std::vector<uint8_t> Rec(static_cast<size_t>(Size));
  std::vector<int32_t> BLOBFields;
  for (int32_t I = 0; I < Fields.GetCount(); ++I)
    if (IsBLOBBaseType(Fields.GetFieldDef(I)->BaseType)) BLOBFields.push_back(I);
  std::vector<const uint8_t *> Blocks;
  if (BLOBFields.empty()) {
    // Rows without BLOBs go out many at a time: a write per row cost more than the row.
    const std::size_t Room = std::max<std::size_t>(1, (256 << 10) / static_cast<std::size_t>(Size));
    std::vector<uint8_t> Batch;
    Batch.reserve(Room * static_cast<std::size_t>(Size));
    RS.ForEachRecord(Rec.data(), [&](const TACRRecordID &) {
      Batch.insert(Batch.end(), Rec.begin(), Rec.end());
      if (Batch.size() < Room * static_cast<std::size_t>(Size)) return;
      WriteStreamChecked(Batch.data(), static_cast<int32_t>(Batch.size()), Body, 10200);
      Batch.clear();
    });
    if (!Batch.empty()) WriteStreamChecked(Batch.data(), static_cast<int32_t>(Batch.size()), Body, 10200);
    return;
  }
  RS.ForEachRecord(Rec.data(), [&](const TACRRecordID &) {
    // Each BLOB's entry follows the record; its slot holds the entry's body position.
    int64_t Next = Body.Position() + Size;
    Blocks.clear();
    for (int32_t I : BLOBFields) {
      if (IsFieldNull(Rec.data(), I)) continue;
      uint8_t *Slot = Rec.data() + Fields.GetFieldDef(I)->MemoryOffset;
      const uint8_t *Block = BLOBBlock(ACRLoad<uint32_t>(Slot));
      if (!Block) RaiseACR(10196, "Nil pointer occured");
      ACRStore<int64_t>(Slot, Next);
      Next += 20 + (MemoryManager.GetMemSize(Block) - ACRBLOBBlockHeadSize);
      Blocks.push_back(Block);
    }
    WriteStreamChecked(Rec.data(), Size, Body, 10197);
    for (const uint8_t *Block : Blocks) {
      const int64_t C = MemoryManager.GetMemSize(Block) - ACRBLOBBlockHeadSize;
      uint8_t Head[20];
      std::memcpy(Head, Block, ACRBLOBBlockHeadSize);
      plat::PutLE<int64_t>(Head + ACRBLOBBlockHeadSize, C);
      WriteStreamChecked(Head, 20, Body, 10198);
      WriteStreamChecked(Block + ACRBLOBBlockHeadSize, static_cast<int32_t>(C), Body, 10199);
    }
  });
}

void TACRMemoryTableData::SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRTableData::SaveToStream(Stream, Algorithm, Mode, PlainSize);
  if (!FFieldManager || !FRecordManager) RaiseACR(10025, "Error creating table - no fields were specified");
  const int64_t P = Stream.Position();
  THeader H;
  H.RecordCount = FRecordManager->GetRecordCount();
  H.CompressedSize = PlainSize.Value;
  H.Algorithm = Algorithm;
  H.Mode = Mode == 0 ? 1 : Mode;
  H.Name = FTableName;
  H.Counter = FDatabase->ObjectIdSequence().CurrentValue;
  std::unique_ptr<TACRMemoryStream> Memory;
  auto Finish = [&]() {
    Memory.reset();
    const int64_t E = Stream.Position();
    SeekStreamChecked(Stream, 10155, P);
    WriteHeader(Stream, H);
    Stream.Seek(E, soBeginning);
  };
  const auto cannotCompress = [&] {
    RaiseACRFmt(10156, {int(Algorithm), int(H.Mode)}, "Cannot compress table body. Algorithm = %d, Mode = %d");
  };
  try {
    WriteHeader(Stream, H);
    if (Algorithm == caBZip) {
      // The body goes through the compressor as it is written: pieces compressed side by side
      // and joined into one stream, so neither the whole body nor its whole compressed form is
      // held beside the table.
      TACRBZipStreamWriter Body(Stream, H.Mode, cannotCompress);
      WriteBody(Body);
      const int64_t BodySize = Body.Size();
      const int64_t Packed = Body.Finish();
      if (BodySize <= 0 || BodySize > std::numeric_limits<int32_t>::max() || Packed <= 0 ||
          Packed > std::numeric_limits<int32_t>::max())
        cannotCompress();
      H.CompressedSize = static_cast<int32_t>(Packed);
      H.UncompressedSize = BodySize;
    } else if (Algorithm != caNone) {
      Memory = std::make_unique<TACRMemoryStream>();
      WriteBody(*Memory);
      void *Out = nullptr;
      int32_t OutSize = 0;
      const int64_t BodySize = Memory->Size();
      if (BodySize <= 0 ||
          !CompressBuffer(Algorithm, H.Mode, Memory->Memory(), static_cast<int32_t>(BodySize), Out, OutSize))
        cannotCompress();
      TACRMemBlock Owned(static_cast<uint8_t *>(Out));
      H.CompressedSize = OutSize;
      H.UncompressedSize = BodySize;
      WriteStreamChecked(Owned.get(), OutSize, Stream, 10156);
    } else {
      WriteBody(Stream);
    }
  } catch (...) {
    try {
      Finish();
    } catch (...) {
    }
    throw;
  }
  Finish();
}

int64_t TACRMemoryTableData::ReadTableStream(TStream &Stream) {
  namespace At = ACRTableStreamHeader;
  uint8_t B[At::Size];
  ReadStreamChecked(B, At::Size, Stream, 10160);
  if (std::memcmp(B + At::Signature, ACRTableStreamSignature, 4) != 0)
    RaiseACRFmt(10161,
                {std::string(reinterpret_cast<char *>(B + At::Signature), 4), std::string(ACRTableStreamSignature, 4)},
                "Invalid signature = %s. Should be %s");
  const double Version = plat::GetLE<double>(B + At::Version);
  if (!(Version <= 4.0001)) RaiseACRFmt(10162, {Version, ACRTableStreamVersion}, SVersion);
  if (Version < 1.0001) RaiseACRFmt(10443, {Version, ACRTableStreamVersion}, SVersion);
  if (Version < 1.010001) RaiseACRFmt(10454, {Version, ACRTableStreamVersion}, SVersion);
  if (Version < 1.020001) RaiseACRFmt(10455, {Version, ACRTableStreamVersion}, SVersion);
  const int64_t Count = plat::GetLE<int64_t>(B + At::RecordCount);
  if (Count < 0 || Count > std::numeric_limits<int32_t>::max())
    RaiseACRFmt(10160, {Count, int64_t{std::numeric_limits<int32_t>::max()}}, "Invalid record count = %d. Limit is %d");
  const int64_t Uncompressed = plat::GetLE<int64_t>(B + At::UncompressedSize);
  const int32_t Compressed = plat::GetLE<int32_t>(B + At::CompressedSize);
  const uint8_t Algorithm = B[At::Algorithm];
  const uint8_t L = B[At::NameLength];
  if (L == 0) RaiseACRFmt(10163, {int(L)}, "Invalid name length %d");
  std::string Name(L, '\0');
  ReadStreamChecked(Name.data(), L, Stream, 10163);
  const int64_t Counter = ReadLEChecked<int64_t>(Stream, 10417);
  FTableName = Name;

  std::unique_ptr<TACRMemoryStream> Memory;
  if (Algorithm != caNone) {
    // The compressed body must be there, and what it claims to hold must be a possible size.
    if (Algorithm > caPPM) RaiseACRFmt(10160, {int(Algorithm)}, "Invalid compression algorithm %d");
    if (Compressed <= 0 || Compressed > Stream.Remaining())
      RaiseACRFmt(10160, {Stream.Position(), Stream.Size(), int64_t{Compressed}, Stream.Remaining()},
                  "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
    if (Uncompressed <= 0 || Uncompressed > ACRMaxDecompressedSize)
      RaiseACRFmt(10160, {int(Algorithm), Uncompressed}, "Cannot decompress table body. Algorithm = %d, Size = %d");
    const auto failed = [Algorithm, Uncompressed] {
      RaiseACRFmt(10160, {int(Algorithm), Uncompressed}, "Cannot decompress table body. Algorithm = %d, Size = %d");
    };
    if (Algorithm == caBZip) {
      // The body is read as it is decoded (its bzip2 streams on several threads), so that the
      // whole decoded body is never held beside the table it becomes.
      TACRPageBuffer Packed(static_cast<std::size_t>(Compressed));
      ReadStreamChecked(Packed.Data(), Compressed, Stream, 10160);
      TACRBZipChainReader Body(std::move(Packed), Uncompressed, failed);
      ReadBody(Body, static_cast<int32_t>(Count));
      Body.Finish();
      return Counter;
    }
    TACRMemBlock In = ACRMakeBlock(Compressed, false);
    ReadStreamChecked(In.get(), Compressed, Stream, 10160);
    // zlib and bzip2 grow their output as needed: the expected size only presizes it. PPM needs
    // the exact size, so a claim no compressor could reach from these bytes is refused first.
    if (Algorithm == caPPM && Uncompressed > int64_t{Compressed} * 65536 + (1 << 20))
      RaiseACRFmt(10160, {int(Algorithm), Uncompressed}, "Cannot decompress table body. Algorithm = %d, Size = %d");
    int32_t Size = static_cast<int32_t>(
        Algorithm == caPPM ? Uncompressed : std::min<int64_t>(Uncompressed, int64_t{Compressed} * 64 + 65536));
    void *Out = nullptr;
    if (!DecompressBuffer(Algorithm, In.get(), Compressed, Size, Out)) failed();
    In.reset();
    if (Size != Uncompressed) {
      TACRMemBlock Drop(static_cast<uint8_t *>(Out));
      failed();
    }
    Memory = std::make_unique<TACRMemoryStream>(Out, Size);
  }
  ReadBody(Memory ? static_cast<TStream &>(*Memory) : Stream, static_cast<int32_t>(Count));
  return Counter;
}

void TACRMemoryTableData::ReadBody(TStream &Body, int32_t Count) {
  CreateSequenceManager();
  FFieldManager = std::make_unique<TACRBaseFieldManager>(this, FSequenceManager.get());
  FConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);

  const int32_t SeqCount = ReadLEChecked<int32_t>(Body, 10218);
  // A sequence item takes at least 39 bytes.
  if (SeqCount < 0 || int64_t{SeqCount} * 39 > Body.Remaining())
    RaiseACRFmt(10218, {SeqCount, Body.Remaining()}, "Invalid count or length in stream = %d, bytes left = %d");
  for (int32_t I = 0; I < SeqCount; ++I) FSequenceManager->Sequences().AddSequenceDef()->LoadFromStream(Body);

  FFieldManager->LoadFromStream(Body);
  TACRFieldDefs &Fields = FFieldManager->FieldDefs();
  if (Fields.GetCount() == 0) RaiseACR(10025, "Error creating table - no fields were specified");
  Fields.CalculateRecordLayout();
  for (int32_t I = 0; I < Fields.GetCount(); ++I) {
    const TACRFieldDef &F = *Fields.GetFieldDef(I);
    if (IsAutoIncAdvFieldType(F.AdvType) && !FSequenceManager->Sequences().FindByObjectID(F.SequenceID))
      RaiseACRFmt(10218, {F.SequenceID}, "Sequence #%d not found");
    if (IsBLOBBaseType(F.BaseType) && F.BLOBBlockSize <= 0)
      RaiseACRFmt(10421, {F.Name}, "BLOB block size should be > 0 for field %s");
  }
  FConstraintManager->LoadFromStream(Body);
  FIndexManager = std::make_unique<TACRBaseIndexManager>(this);
  FIndexManager->LoadFromStream(Body);
  SetHasBLOBFromFields();
  CreateRecordManager(-1);

  TACRMemoryRecordManager &RS = *RowStore();
  const int32_t Size = RS.GetRecordSize();
  if (Count > 0) {
    if (int64_t{Count} * Size > Body.Remaining())
      RaiseACRFmt(10201, {Body.Position(), Body.Size(), int64_t{Count} * Size, Body.Remaining()},
                  "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
    RS.SetLoadCount(Count);
    RS.LoadFromStream(Body);
    std::vector<int32_t> BLOBFields;
    for (int32_t I = 0; I < Fields.GetCount(); ++I)
      if (IsBLOBBaseType(Fields.GetFieldDef(I)->BaseType)) BLOBFields.push_back(I);
    int32_t Row = -1;
    if (BLOBFields.empty() && !RS.ReadLoadRowsInPlace(Body, Count)) {
      // Rows without BLOBs are read many at a time: a read per row cost more than the row.
      const int32_t Batch = std::max(1, (256 << 10) / Size);
      std::vector<uint8_t> Rows(static_cast<size_t>(Batch) * static_cast<size_t>(Size));
      for (int32_t N = 0; N < Count;) {
        const int32_t K = std::min(Batch, Count - N);
        ReadStreamChecked(Rows.data(), K * Size, Body, 10201);
        for (int32_t J = 0; J < K; ++J)
          RS.AppendRecord(Rows.data() + static_cast<size_t>(J) * static_cast<size_t>(Size), Row);
        N += K;
      }
    }
    std::vector<uint8_t> Rec(static_cast<size_t>(Size));
    for (int32_t N = 0; N < Count && !BLOBFields.empty(); ++N) {
      ReadStreamChecked(Rec.data(), Size, Body, 10201);
      for (int32_t I : BLOBFields) {
        uint8_t *Slot = Rec.data() + Fields.GetFieldDef(I)->MemoryOffset;
        if (IsFieldNull(Rec.data(), I)) {
          std::memset(Slot, 0, 8);
          continue;
        }
        // Entries follow their record one after another; a position elsewhere is damage.
        const int64_t Pos = ACRLoad<int64_t>(Slot);
        if (Pos != Body.Position())
          RaiseACRFmt(10202, {Pos, Body.Position(), Body.Size()},
                      "Cannot set stream position to %d. Position = %d, Size = %d");
        uint8_t Head[20];
        ReadStreamChecked(Head, 20, Body, 10203);
        const int64_t C = plat::GetLE<int64_t>(Head + ACRBLOBBlockHeadSize);
        if (C < 0 || C > Body.Remaining() || C > std::numeric_limits<int32_t>::max() - ACRBLOBBlockHeadSize)
          RaiseACRFmt(10204, {Body.Position(), Body.Size(), C, Body.Remaining()},
                      "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
        TACRMemBlock Block = ACRMakeBlock(static_cast<int32_t>(C) + ACRBLOBBlockHeadSize, false);
        std::memcpy(Block.get(), Head, ACRBLOBBlockHeadSize);
        ReadStreamChecked(Block.get() + ACRBLOBBlockHeadSize, static_cast<int32_t>(C), Body, 10204);
        std::memset(Slot, 0, 8);
        ACRStore<uint32_t>(Slot, AddBLOBBlock(std::move(Block)));
        SetBLOBOwned(false, Rec.data(), I);
      }
      RS.AppendRecord(Rec.data(), Row);
    }
  }
  // Index pages are taken as saved: every tree must be sound (headers, links, key order) under
  // this engine's key comparison before the table is handed over.
  for (int32_t I = 0; I < FIndexManager->IndexDefs().GetCount(); ++I) {
    TACRIndexDef &D = *FIndexManager->IndexDefs().GetIndexDef(I);
    D.Temporary = 0;
    TACRBTreeIndex *X = FIndexManager->GetIndex(D.ObjectID);
    if (D.IndexHandle != -1) X->CheckIntegrity(0);
    FIndexManager->CloseIndex(D.ObjectID);
  }
}

void TACRMemoryTableData::LoadFromStream(TStream &Stream) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRTableData::LoadFromStream(Stream);
  auto Staging = std::make_unique<TACRMemoryTableData>(FDatabase, FTableName, FAllocBy);
  const int64_t Counter = Staging->ReadTableStream(Stream);
  TACRTableData *Other = FDatabase ? FDatabase->FindTableByName(Staging->TableName()) : nullptr;
  if (Other && Other != this)
    RaiseACRFmt(10163, {Staging->TableName()}, "Cannot load table '%s' - table with such name already exists");
  SwapContents(*Staging);
  std::swap(FPageManager, Staging->FPageManager);
  Rehome();
  Staging->Rehome();
  if (FDatabase && Counter > FDatabase->ObjectIdSequence().CurrentValue)
    FDatabase->ObjectIdSequence().CurrentValue = Counter;
}
