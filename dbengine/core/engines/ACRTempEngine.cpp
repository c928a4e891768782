// The temporary database "TEMP": append-only tables whose first rows stay in memory and the rest
// go to an unnamed private temporary file, with a second such file for BLOB values.
#include "dbengine/core/engines/ACRTempEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRSession.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"

// Creates a temporary file and unlinks its name right away, so the open stream is the only way to
// reach the data. On POSIX the contents disappear once the stream is closed. NameUsed still
// returns the generated name.
std::unique_ptr<TACRFileStream> ACRCreateAnonymousTempFile(std::string &NameUsed) {
  NameUsed = MakeTempFileName();
  auto F = std::make_unique<TACRFileStream>(NameUsed, ACRFileCreate); // 10104 for an empty name
  ::unlink(NameUsed.c_str());
  return F;
}

namespace {
// Format strings for the stream errors raised below. The placeholders are filled positionally from
// the argument lists passed to RaiseACRFmt.
const char *SCannotRead = "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
const char *SCannotSeek = "Cannot set stream position to %d. Position = %d, Size = %d";
} // namespace

// ---- TACRTemporaryRecordManager ------------------------------------------------------------------

TACRTemporaryRecordManager::TACRTemporaryRecordManager(int32_t RecordSize, int32_t GrowthStep, int32_t WriteBufferRows,
                                                       int32_t MemoryRowLimit)
    : FRecordSize(RecordSize), FWriteBufferCapacity(std::max(WriteBufferRows, 1)),
      FGrowthStep(std::max(GrowthStep, 1)) {
  // The row size is the stride for both the memory block and the row file, so a non-positive value
  // is refused before any allocation depends on it.
  if (RecordSize <= 0) RaiseACRFmt(10124, {RecordSize}, "Invalid record size = %d");
  // Computed in 64 bits from a figure already clamped to the int32 range.
  FMemoryRowLimit = MemoryRowLimit >= 0
                        ? MemoryRowLimit
                        : static_cast<int32_t>(int64_t{MemoryManager.GetFreeMemory()} / 10 / RecordSize);
  // The write buffer is made when the first row goes past the rows kept in memory.
}

// Freeing the block and resetting the row file also closes the unlinked row file, which discards
// every row kept on disk.
TACRTemporaryRecordManager::~TACRTemporaryRecordManager() { EmptyRecords(0); }

// Resets the manager to an empty table. Memory goes back to the memory manager and capacity drops
// to zero, so the next insert grows the block from scratch. The write buffer keeps its allocation.
void TACRTemporaryRecordManager::EmptyRecords(int32_t) {
  FRecordCount = 0;
  FPending = 0;
  if (FMemory) MemoryManager.FreeAndNillMem(FMemory);
  FRowsInMemory = 0;
  FMemoryCapacity = 0;
  FRowFile.reset();
}

// Packs a row index into an ID. Bits 0–31 go in PageNo and bits 32–47 go in PageItemNo. For
// example, row 4294967301 (2^32+5) becomes PageNo 5 and PageItemNo 1. The result is never
// negative, because both parts are read as unsigned.
int64_t TACRTemporaryRecordManager::RowOf(const TACRRecordID &ID) {
  return static_cast<int64_t>(static_cast<uint32_t>(ID.PageNo)) |
         (static_cast<int64_t>(static_cast<uint16_t>(ID.PageItemNo)) << 32);
}

// Inverse of RowOf. It is exact for rows below 2^48; higher bits are dropped.
TACRRecordID TACRTemporaryRecordManager::IDOf(int64_t Row) {
  return TACRRecordID{static_cast<int32_t>(static_cast<uint32_t>(Row & 0xFFFFFFFF)),
                      static_cast<int16_t>(static_cast<uint16_t>((Row >> 32) & 0xFFFF))};
}

// Appends one row and returns its ID, which is always the previous record count. Rows
// 0..FRowsInMemory-1 live in the memory block, and every later row goes to the row file through a
// one-row write buffer. Any std::exception, including a failed allocation, makes it return false
// with the count unchanged.
bool TACRTemporaryRecordManager::InsertRecord(const uint8_t *Buffer, TACRRecordID &ID) {
  try {
    // Growth only happens while the block is full and still under the row limit. Example with step
    // 16 and limit 1000: capacities go 16, 32, 64, … 512, then min(1024, 1000) = 1000.
    if (FRowsInMemory >= FMemoryCapacity && FMemoryCapacity < FMemoryRowLimit) {
      // The block at least doubles (one move per doubling, not one per step), within the
      // limit and the largest block; never by less than the step.
      const int64_t Cap = FMemoryCapacity, Step = std::min<int64_t>(Cap + FGrowthStep, FMemoryRowLimit);
      int64_t Grown = std::min<int64_t>(std::max<int64_t>(Cap + FGrowthStep, Cap * 2), FMemoryRowLimit);
      // When the grown block would exceed the int32 byte range, it is cut to the most rows that
      // fit, but not below one step. If that still overflows, the check that follows throws and
      // the insert fails.
      if (Grown * FRecordSize > std::numeric_limits<int32_t>::max())
        Grown = std::max<int64_t>(std::numeric_limits<int32_t>::max() / FRecordSize, Step);
      const int32_t NewCap = static_cast<int32_t>(Grown);
      const int64_t Bytes = int64_t{NewCap} * FRecordSize;
      if (Bytes > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
      if (FMemory) MemoryManager.ReallocMem(FMemory, static_cast<int32_t>(Bytes));
      else FMemory = static_cast<uint8_t *>(MemoryManager.GetMem(static_cast<int32_t>(Bytes)));
      FMemoryCapacity = NewCap;
    }
    // Memory is used only while no row has gone to the file yet. This keeps memory rows as one
    // prefix and file rows as the contiguous rest.
    if (FRowsInMemory < FMemoryCapacity && FRecordCount == FRowsInMemory) {
      std::memcpy(FMemory + static_cast<size_t>(FRowsInMemory) * static_cast<size_t>(FRecordSize), Buffer,
                  static_cast<size_t>(FRecordSize));
      ++FRowsInMemory;
    } else {
      if (!FRowFile) FRowFile = ACRCreateAnonymousTempFile(FRowFileName);
      // Writes the row staged by the previous insert before staging this one, so at most one row
      // is ever pending.
      FlushWriteBuffer();
      if (FWriteBuffer.empty())
        FWriteBuffer.assign(static_cast<size_t>(FWriteBufferCapacity) * static_cast<size_t>(FRecordSize), 0);
      std::memcpy(FWriteBuffer.data(), Buffer, static_cast<size_t>(FRecordSize));
      FPending = 1;
    }
    // The ID is taken from the count before the increment, which makes it the new row's zero-based
    // index.
    ID = IDOf(FRecordCount);
    ++FRecordCount;
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Writes the pending rows to their place in the row file. It must run before FRecordCount counts a
// newer row. Example: limit 100 and size 8; after row 100 is staged the count is 101, and the next
// flush writes it at (101−100−1)·8 = 0.
void TACRTemporaryRecordManager::FlushWriteBuffer() {
  if (FPending <= 0) return;
  if (FPending > FWriteBufferCapacity)
    RaiseACRFmt(10126, {FPending, FWriteBufferCapacity}, "Invalid record count = %d. Limit is %d");
  // File offset of the first pending row. It assumes the file starts with the row right after
  // FMemoryRowLimit.
  const int64_t Pos = (FRecordCount - FMemoryRowLimit - FPending) * FRecordSize;
  if (FRowFile->Seek(Pos, soBeginning) != Pos)
    RaiseACRFmt(10128, {Pos, FRowFile->Position(), FRowFile->Size()}, SCannotSeek);
  const int32_t N = FPending * FRecordSize;
  if (FRowFile->Write(FWriteBuffer.data(), N) != N) RaiseACR(10125, "Error writing to stream");
  FPending = 0;
}

// Copies row Row into Destination, either from the memory block or from the file at (Row −
// FMemoryRowLimit) × size.
void TACRTemporaryRecordManager::ReadRow(uint8_t *Destination, int64_t Row) {
  if (Row < 0 || Row >= FRecordCount) RaiseACR(10127, "Error retreiving record");
  if (Row >= FMemoryRowLimit) {
    // The requested row may still be in the write buffer, so it is flushed first.
    FlushWriteBuffer();
    const int64_t Pos = (Row - FMemoryRowLimit) * FRecordSize;
    if (FRowFile->Seek(Pos, soBeginning) != Pos)
      RaiseACRFmt(10129, {Pos, FRowFile->Position(), FRowFile->Size()}, SCannotSeek);
    const int32_t Got = FRowFile->Read(Destination, FRecordSize);
    if (Got != FRecordSize) RaiseACRFmt(10130, {Pos, FRowFile->Size(), FRecordSize, Got}, SCannotRead);
    return;
  }
  std::memcpy(Destination, FMemory + static_cast<size_t>(Row) * static_cast<size_t>(FRecordSize),
              static_cast<size_t>(FRecordSize));
}

bool TACRTemporaryRecordManager::RecordExists(const TACRRecordID &ID) {
  const int64_t Row = RowOf(ID);
  // An ID is valid only inside 0..count−1. RowOf never yields a negative value, so the lower check
  // cannot fail.
  return FRecordCount != 0 && Row >= 0 && Row < FRecordCount;
}

int64_t TACRTemporaryRecordManager::GetRecNo(const TACRRecordID &ID) {
  const int64_t Row = RowOf(ID);
  // Record numbers are one-based. IDs past the last row map to −1.
  return Row < FRecordCount ? Row + 1 : -1;
}

// Resolves a navigation request against the current RecordID. First and last rows are reached
// through the GoFirst and GoLast flags, which are cleared once used.
void TACRTemporaryRecordManager::GetRecord(TACRGetRecordRequest &R) {
  if (FRecordCount == 0) {
    R.GetRecordResult = grrEOF;
    return;
  }
  int64_t Row = RowOf(R.RecordID);
  uint8_t Result = grrNotFound;
  // GoFirst is honoured only when moving next. Moving prior from before the first row yields BOF.
  if (R.GoFirst) {
    if (R.GetRecordMode == grmNext) {
      Row = 0;
      Result = grrOK;
      R.GoFirst = 0;
    } else {
      Result = R.GetRecordMode == grmPrior ? grrBOF : grrNotFound;
    }
  } else if (R.GoLast) {
    if (R.GetRecordMode == grmPrior) {
      Row = FRecordCount - 1;
      Result = grrOK;
      R.GoLast = 0;
    } else {
      Result = R.GetRecordMode == grmNext ? grrEOF : grrNotFound;
    }
  } else if (R.GetRecordMode == grmCurrent) {
    Result = (Row < 0 || Row >= FRecordCount) ? grrNotFound : grrOK;
  } else if (R.GetRecordMode == grmNext) {
    // At the last row, or past it, next reports EOF and leaves the row where it is.
    if (Row >= FRecordCount - 1) Result = grrEOF;
    else {
      ++Row;
      Result = grrOK;
    }
  } else if (R.GetRecordMode == grmPrior) {
    if (Row < 1) Result = grrBOF;
    else {
      --Row;
      Result = grrOK;
    }
  }
  // A row that cannot be read turns an OK result into NotFound rather than raising.
  if (Result == grrOK && R.RecordBuffer) {
    try {
      ReadRow(R.RecordBuffer, Row);
    } catch (const EACRException &) {
      Result = grrNotFound;
    }
  }
  R.GetRecordResult = Result;
  // The ID is written back even when the result is EOF, BOF or NotFound, so the cursor keeps the
  // row it was on.
  R.RecordID = IDOf(Row);
}

// ---- TACRTemporaryDatabaseData ------------------------------------------------------------------

TACRTemporaryDatabaseData::TACRTemporaryDatabaseData() { FDatabaseName = "TEMP"; }

void TACRTemporaryDatabaseData::ConnectSession(TACRBaseSession *Session) {
  // Every session connecting to TEMP gets session ID 0 before the base class registers it.
  if (Session) Session->SessionID = 0;
  TACRDatabaseData::ConnectSession(Session);
}

TACRTableData *TACRTemporaryDatabaseData::CreateTableData(TACRTableCursor &Cursor) {
  // Each new table inherits the database's in-memory row limit.
  return AddTableData(std::make_unique<TACRTemporaryTableData>(this, Cursor.TableName, MemoryRowLimit));
}

// ---- TACRTemporaryTableData --------------------------------------------------------------------

TACRTemporaryTableData::TACRTemporaryTableData(TACRDatabaseData *Database, const std::string &TableName,
                                               int32_t MemoryRowLimit)
    : TACRTableData(Database, TableName), FMemoryRowLimit(MemoryRowLimit) {
  FInMemory = 0;
  FTemporary = 1;
}

// Creates the page manager lazily under the table lock, so concurrent callers share one instance.
TACRPageManager *TACRTemporaryTableData::GetPageManager() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FPageManager) FPageManager = std::make_unique<TACRTemporaryPageManager>();
  return FPageManager.get();
}

// Releases the managers explicitly in this order, before the base destructor runs.
TACRTemporaryTableData::~TACRTemporaryTableData() {
  FIndexManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  FFieldManager.reset();
  FSequenceManager.reset();
}

// The argument is ignored. The row size comes from GetRecordDataSize, so the field layout must
// already be computed.
void TACRTemporaryTableData::CreateRecordManager(int32_t) {
  FRecordManager.reset();
  FRecordManager =
      std::make_unique<TACRTemporaryRecordManager>(GetRecordDataSize(), FGrowthStep, FWriteBufferRows, FMemoryRowLimit);
}

void TACRTemporaryTableData::CreateTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields,
                                         const TACRIndexDefs &Indexes, const TACRConstraintDefs &Constraints) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // Builds the table with error code 10132. The callback rejects any foreign-key constraint, which
  // aborts the build.
  BuildTable(Cursor, Fields, Indexes, Constraints, 10132, [&] {
    for (int32_t I = 0; I < Constraints.GetCount(); ++I)
      if (Constraints.GetConstraintDef(I)->ConstraintType == ctForeignKey)
        RaiseACR(11426, "Foreign keys are not supported in temporary tables");
  });
  // The BLOB file is only created when the table has a BLOB field.
  OpenBLOBFile();
}

// Creates the BLOB file only when the table has BLOB fields and no file is open yet.
void TACRTemporaryTableData::OpenBLOBFile() {
  if (FHasBLOB && !FBLOBFile) FBLOBFile = ACRCreateAnonymousTempFile(FBLOBFileName);
}

void TACRTemporaryTableData::CloseBLOBFile() { FBLOBFile.reset(); }

// The lock lives in a scoped block so it is released before RemoveTableData destroys this object
// and its mutex. Nothing may touch members after that call.
void TACRTemporaryTableData::DeleteTable(int32_t SessionID, bool Keep) {
  {
    std::lock_guard<std::recursive_mutex> G(FLock);
    if (FIndexManager && FIndexManager->IndexDefs().GetCount() > 0) {
      FIndexManager->DropAllIndexes(SessionID);
      GetPageManager()->CommitSession(SessionID);
    }
  }
  // The table is removed unless it is kept while cursors are still attached.
  if (!Keep || FCursors.empty()) FDatabase->RemoveTableData(this); // destroys this
}

// Closing the unlinked BLOB file discards all BLOB data. A fresh empty file is opened again at the
// end, once the rows are gone.
void TACRTemporaryTableData::EmptyTable(TACRTableCursor *Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  CloseBLOBFile();
  TACRTableData::EmptyTable(Cursor);
  if (FRecordManager) FRecordManager->EmptyRecords(0);
  if (FPageManager) {
    // Commits the page manager for session −2, then for the caller's session when a cursor is
    // given.
    FPageManager->CommitSession(-2);
    if (Cursor) FPageManager->CommitSession(Cursor->SessionID);
  }
  OpenBLOBFile();
}

void TACRTemporaryTableData::AttachCursor(TACRTableCursor &Cursor) {
  // A named cursor renames the table to its own name on attach.
  if (!Cursor.TableName.empty()) FTableName = Cursor.TableName;
  TACRTableData::AttachCursor(Cursor);
}

void TACRTemporaryTableData::DetachCursor(TACRTableCursor &Cursor) {
  TACRTableData::DetachCursor(Cursor);
  // When the last cursor detaches and does not ask to keep the table, the table deletes itself.
  // The object is gone after this line.
  if (FCursors.empty() && !Cursor.KeepTable) DeleteTable(Cursor.SessionID, false); // destroys this
}

int64_t TACRTemporaryTableData::RecordIDToNumber(const TACRRecordID &ID) {
  return TACRTemporaryRecordManager::RowOf(ID);
}
TACRRecordID TACRTemporaryTableData::NumberToRecordID(int64_t N) { return TACRTemporaryRecordManager::IDOf(N); }

// Orders IDs by their row index, which is also insertion order.
int TACRTemporaryTableData::CompareRecordIDs(const TACRRecordID &A, const TACRRecordID &B) {
  const int64_t X = TACRTemporaryRecordManager::RowOf(A), Y = TACRTemporaryRecordManager::RowOf(B);
  return X == Y ? 0 : (X > Y ? 1 : -1);
}

int64_t TACRTemporaryTableData::GetRecordCount() {
  if (!FRecordManager) RaiseACR(10133, "Nil pointer occured");
  return FRecordManager->GetRecordCount();
}

void TACRTemporaryTableData::GetRecordIDByRecNo(TACRTableCursor &Cursor, int64_t N) {
  if (!FRecordManager) RaiseACR(10136, "Nil pointer occured");
  // Converts a one-based record number to a row. Numbers below 2, including 0 and negatives, map
  // to row 0.
  Cursor.CurrentRecordID = TACRTemporaryRecordManager::IDOf(N < 2 ? 0 : N - 1);
}

int64_t TACRTemporaryTableData::GetRecNoByRecordID(const TACRRecordID &ID) {
  if (!FRecordManager) RaiseACR(10137, "Nil pointer occured");
  // The result is one-based and is not checked against the record count.
  return TACRTemporaryRecordManager::RowOf(ID) + 1;
}

void TACRTemporaryTableData::DeleteAllRecords(TACRTableCursor &) {
  RaiseACR(11301, "Error - operation is not supported");
}

bool TACRTemporaryTableData::InsertRecord(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager) RaiseACR(10134, "Nil pointer occured");
  if (!Cursor.HasRecordBuffer()) RaiseACR(10135, "Nil pointer occured");
  TACRRecordID ID;
  // A failed append returns false before the cursor, the indexes or the Bof/Eof flags are touched.
  if (!FRecordManager->InsertRecord(Cursor.Record(), ID)) return false;
  // The new ID is set on the cursor before InsertKeys, so the index entries refer to this row.
  Cursor.CurrentRecordID = ID;
  if (FIndexManager->IndexDefs().GetCount() > 0) {
    FIndexManager->InsertKeys(Cursor);
    GetPageManager()->CommitSession(Cursor.SessionID);
  }
  Cursor.Bof = Cursor.Eof = false;
  return true;
}

// Opens a BLOB field as a stream. Each stored value sits in the BLOB file as a 20-byte header
// followed by compressed data. The header holds an int32 block count at offset 0, an int64
// uncompressed size at offset 4, and an int64 data length at offset 12. The record field holds the
// header's file offset.
TACRTableData::TBLOBStream TACRTemporaryTableData::OpenBLOB(TACRTableCursor &Cursor, int32_t Mode, int32_t FieldNo) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FBLOBFile) RaiseACR(10140, "Nil pointer occured");
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  TBLOBStream R;
  R.Data = std::make_unique<TACRTemporaryStream>();
  TACRBLOBDescriptor D;
  D.BlockSize = F.BLOBBlockSize;
  D.Algorithm = F.BLOBCompressionAlgorithm;
  D.Mode = F.BLOBCompressionMode;
  // Mode 0, a missing record buffer or a null field yields an empty stream instead of reading
  // stored data.
  if (Mode == 0 || !Cursor.HasRecordBuffer() || IsFieldNull(Cursor.Record(), FieldNo)) {
    R.Stream = std::make_unique<TACRCompressedBLOBStream>(*R.Data, false, true, D);
    return R;
  }
  const int64_t Pos = ACRLoad<int64_t>(Cursor.Record() + F.MemoryOffset);
  if (Pos < 0 || FBLOBFile->Seek(Pos, soBeginning) != Pos)
    RaiseACRFmt(10141, {Pos, FBLOBFile->Position(), FBLOBFile->Size()}, SCannotSeek);
  uint8_t Head[20];
  const int32_t Got = FBLOBFile->Read(Head, 20);
  if (Got != 20) RaiseACRFmt(10142, {Pos, FBLOBFile->Size(), 20, Got}, SCannotRead);
  const int64_t C = plat::GetLE<int64_t>(Head + 12);
  // The data length must fit between the header and the end of the file. Example: with file size
  // 1000 and Pos 900, C may be at most 80.
  if (C < 0 || C > FBLOBFile->Size() - Pos - 20) RaiseACRFmt(10142, {Pos, FBLOBFile->Size(), C, 0}, SCannotRead);
  // The file position is now just past the header, so the copy reads the value's data directly.
  if (C > 0) R.Data->CopyFrom(*FBLOBFile, C);
  R.Data->SetPosition(0);
  D.BlockCount = plat::GetLE<int32_t>(Head);
  D.UncompressedSize = plat::GetLE<int64_t>(Head + 4);
  R.Stream = std::make_unique<TACRCompressedBLOBStream>(*R.Data, false, false, D);
  return R;
}

// Appends a BLOB value to the end of the BLOB file and stores its offset in the record. Earlier
// values for the same field stay in the file unused.
void TACRTemporaryTableData::WriteBLOB(TACRTableCursor &Cursor, int32_t FieldNo, TBLOBStream &Blob) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FBLOBFile) RaiseACR(10144, "Nil pointer occured");
  uint8_t *Record = Cursor.Record();
  const TACRFieldDef &F = *GetFieldDefs()->GetFieldDef(FieldNo);
  // An empty value is stored as a null field, and nothing is written to the file.
  if (Blob.Stream->Size() == 0) {
    SetFieldNull(Record, FieldNo, true);
    return;
  }
  const int64_t End = FBLOBFile->Seek(0, soEnd);
  SeekStreamChecked(*FBLOBFile, 10422, End);
  uint8_t Head[20];
  plat::PutLE<int32_t>(Head, static_cast<int32_t>(Blob.Stream->HeaderCount()));
  plat::PutLE<int64_t>(Head + 4, Blob.Stream->Size());
  plat::PutLE<int64_t>(Head + 12, Blob.Data->Size());
  WriteStreamChecked(Head, 20, *FBLOBFile, 10145);
  Blob.Data->SetPosition(0);
  FBLOBFile->CopyFrom(*Blob.Data, Blob.Data->Size());
  ACRStore<int64_t>(Record + F.MemoryOffset, End);
  SetFieldNull(Record, FieldNo, false);
}

// ---- Stream form -----------------------------------------------------------------------------

namespace {
// Copies N bytes between streams in pieces, with the given checked-transfer codes.
void CopyChecked(TStream &From, TStream &To, int64_t N, int32_t ReadCode, int32_t WriteCode) {
  // Copies in 64 KiB pieces, so a large row or BLOB file never needs one buffer of its full size.
  std::vector<uint8_t> Buf(65536);
  for (int64_t Left = N; Left > 0;) {
    const int32_t K = static_cast<int32_t>(std::min<int64_t>(Left, 65536));
    ReadStreamChecked(Buf.data(), K, From, ReadCode);
    WriteStreamChecked(Buf.data(), K, To, WriteCode);
    Left -= K;
  }
}
// Format string for rejected counts and lengths found while loading a saved table.
const char *SInvalidCount = "Invalid count or length in stream = %d, bytes left = %d";
} // namespace

// Writes the manager's state and rows in the exact order LoadFromStream reads them. The pending
// row is flushed first so the file copy holds every row.
void TACRTemporaryRecordManager::SaveToStream(TStream &S) {
  if (FRowFile) FlushWriteBuffer();
  WriteLEChecked<int32_t>(S, FRecordSize, 11215);
  WriteLEChecked<int64_t>(S, FRecordCount, 11216);
  WriteLEChecked<int32_t>(S, FWriteBufferCapacity, 11208);
  // The buffer's byte size is written as a consistency check that the loader compares against
  // capacity × size.
  WriteLEChecked<int32_t>(S, FWriteBufferCapacity * FRecordSize, 11209);
  WriteLEChecked<int32_t>(S, FRowsInMemory, 11210);
  WriteLEChecked<int32_t>(S, FMemoryCapacity, 11211);
  WriteLEChecked<int32_t>(S, FMemoryRowLimit, 11212);
  WriteLEChecked<int32_t>(S, FGrowthStep, 11213);
  // Only filled rows are written, not the whole allocated block.
  if (FMemoryCapacity > 0) WriteStreamChecked(FMemory, FRowsInMemory * FRecordSize, S, 11214);
  // The row file is copied only when rows actually exceed the memory limit.
  const int64_t L = FRecordCount > FMemoryRowLimit && FRowFile ? FRowFile->Size() : 0;
  WriteLEChecked<int64_t>(S, L, 11226);
  if (L > 0) {
    FRowFile->Seek(0, soBeginning);
    CopyChecked(*FRowFile, S, L, 11226, 11226);
  }
}

// Every value is validated before EmptyRecords runs, so a rejected stream leaves the current rows
// untouched.
void TACRTemporaryRecordManager::LoadFromStream(TStream &S) {
  const int32_t Size = ReadLEChecked<int32_t>(S, 11217);
  const int64_t Count = ReadLEChecked<int64_t>(S, 11218);
  const int32_t WBCap = ReadLEChecked<int32_t>(S, 11219);
  const int32_t WBBytes = ReadLEChecked<int32_t>(S, 11220);
  const int32_t InMemory = ReadLEChecked<int32_t>(S, 11221);
  const int32_t MemCap = ReadLEChecked<int32_t>(S, 11222);
  const int32_t Limit = ReadLEChecked<int32_t>(S, 11223);
  const int32_t Step = ReadLEChecked<int32_t>(S, 11224);
  // The state must describe this layout: rows fill memory up to the limit, the rest the file.
  if (Size != FRecordSize) RaiseACRFmt(11217, {Size, FRecordSize}, SInvalidCount);
  if (WBCap < 1 || WBCap > 1000 || WBBytes != WBCap * Size) RaiseACRFmt(11220, {WBBytes, WBCap}, SInvalidCount);
  // Memory rows must equal min(Count, Limit). Example: Count 150 and Limit 100 need InMemory 100,
  // and the file part must then hold 50 rows.
  if (Limit < 0 || MemCap < 0 || MemCap > Limit || InMemory < 0 || InMemory > MemCap || Count < InMemory ||
      InMemory != std::min<int64_t>(Count, Limit) || Step < 1)
    RaiseACRFmt(11221, {InMemory, MemCap}, SInvalidCount);
  const int64_t MemBytes = int64_t{InMemory} * Size;
  if (MemBytes > S.Remaining()) RaiseACRFmt(11225, {MemBytes, S.Remaining()}, SInvalidCount);
  if (int64_t{MemCap} * Size > std::numeric_limits<int32_t>::max()) RaiseACRFmt(11222, {MemCap, Size}, SInvalidCount);
  EmptyRecords(0);
  FWriteBufferCapacity = WBCap;
  FWriteBuffer.clear();
  FMemoryRowLimit = Limit;
  FGrowthStep = Step;
  if (MemCap > 0) {
    // Only what the stream holds is allocated now; the block grows by the step on insert.
    const int32_t Rows = std::max(InMemory, 1);
    // Allocates only the loaded rows, or one row when none are in memory. Capacity starts there
    // rather than at the saved capacity.
    FMemory = static_cast<uint8_t *>(MemoryManager.GetMem(Rows * Size));
    FMemoryCapacity = Rows;
    ReadStreamChecked(FMemory, InMemory * Size, S, 11225);
  }
  FRowsInMemory = InMemory;
  const int64_t L = ReadLEChecked<int64_t>(S, 11227);
  // The file part must be exactly the rows beyond memory, times the row size.
  if (L < 0 || L > S.Remaining() || L != (Count - InMemory) * Size)
    RaiseACRFmt(11227, {L, S.Remaining()}, SInvalidCount);
  if (L > 0) {
    FRowFile = ACRCreateAnonymousTempFile(FRowFileName);
    CopyChecked(S, *FRowFile, L, 11227, 11227);
  }
  // The count is set last, after both memory and file rows are in place.
  FRecordCount = Count;
}

// Points the field, index and constraint managers back at this object after contents have been
// swapped between tables.
void TACRTemporaryTableData::Rehome() {
  if (FFieldManager) FFieldManager->SetTableData(this);
  if (FIndexManager) FIndexManager->SetTableData(this);
  if (FConstraintManager) FConstraintManager->SetTableData(this);
}

// Writes the base table state, then fields, indexes, rows, and finally the BLOB file's length and
// bytes. ReadForm reads them in the same order.
void TACRTemporaryTableData::SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode,
                                          TACRPlainSizeField PlainSize) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRTableData::SaveToStream(Stream, Algorithm, Mode, PlainSize);
  FFieldManager->SaveToStream(Stream);
  FIndexManager->SaveToStream(Stream);
  FRecordManager->SaveToStream(Stream);
  const int64_t B = FBLOBFile ? FBLOBFile->Size() : 0;
  WriteLEChecked<int64_t>(Stream, B, 11194);
  if (B > 0) {
    FBLOBFile->Seek(0, soBeginning);
    CopyChecked(*FBLOBFile, Stream, B, 11194, 11194);
  }
}

// Rebuilds managers and data from a stream on a fresh table object. The field layout is computed
// before the record manager is created, because the record manager takes its row size from that
// layout.
void TACRTemporaryTableData::ReadForm(TStream &Stream) {
  CreateSequenceManager();
  FFieldManager = std::make_unique<TACRBaseFieldManager>(this, FSequenceManager.get());
  FFieldManager->LoadFromStream(Stream);
  TACRFieldDefs &Fields = FFieldManager->FieldDefs();
  if (Fields.GetCount() == 0) RaiseACR(10132, "Error creating table - no fields were specified");
  Fields.CalculateRecordLayout();
  for (int32_t I = 0; I < Fields.GetCount(); ++I) {
    const TACRFieldDef &F = *Fields.GetFieldDef(I);
    if (IsBLOBBaseType(F.BaseType) && F.BLOBBlockSize <= 0)
      RaiseACRFmt(11333, {F.Name}, "BLOB block size should be > 0 for field %s");
  }
  // Decides from the loaded fields whether OpenBLOBFile creates a file when no BLOB bytes were
  // saved.
  SetHasBLOBFromFields();
  FConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
  FIndexManager = std::make_unique<TACRBaseIndexManager>(this);
  FIndexManager->LoadFromStream(Stream);
  CreateRecordManager(-1);
  FRecordManager->LoadFromStream(Stream);
  const int64_t B = ReadLEChecked<int64_t>(Stream, 11195);
  if (B < 0 || B > Stream.Remaining()) RaiseACRFmt(11195, {B, Stream.Remaining()}, SInvalidCount);
  if (B > 0) {
    FBLOBFile = ACRCreateAnonymousTempFile(FBLOBFileName);
    CopyChecked(Stream, *FBLOBFile, B, 11195, 11195);
  } else {
    OpenBLOBFile();
  }
  // Each index that has a handle is checked for integrity and then closed.
  for (int32_t I = 0; I < FIndexManager->IndexDefs().GetCount(); ++I) {
    TACRIndexDef &D = *FIndexManager->IndexDefs().GetIndexDef(I);
    TACRBTreeIndex *X = FIndexManager->GetIndex(D.ObjectID);
    if (D.IndexHandle != -1) X->CheckIntegrity(0);
    FIndexManager->CloseIndex(D.ObjectID);
  }
}

// Reads into a staging table first, so a failure throws before this table changes. The contents
// are then swapped in, and the old contents leave with Staging when it goes out of scope.
void TACRTemporaryTableData::LoadFromStream(TStream &Stream) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRTableData::LoadFromStream(Stream);
  auto Staging = std::make_unique<TACRTemporaryTableData>(FDatabase, FTableName, FMemoryRowLimit);
  Staging->ReadForm(Stream);
  std::string Name;
  // Draws random names until one is unused in the database.
  do {
    Name = AppendRandomNumber("TEMPORARY_TABLE_");
  } while (FDatabase->TableExists(Name));
  SwapContents(*Staging);
  std::swap(FPageManager, Staging->FPageManager);
  std::swap(FBLOBFile, Staging->FBLOBFile);
  std::swap(FBLOBFileName, Staging->FBLOBFileName);
  Rehome();
  // The staging object now holds the old managers, which must point at it while it is destroyed.
  Staging->Rehome();
  FTableName = Name;
}
