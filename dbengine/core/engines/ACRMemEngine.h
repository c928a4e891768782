#pragma once
// The in-memory database "MEMORY": its row store, its tables and their table stream ("ACS1").
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/storage/ACRPage.h"
#include "dbengine/core/tables/ACRTableData.h"

class TACRMemoryTableData;

// Fixed-size rows side by side in one growable block, a bitmap of deleted rows (set bit =
// deleted), and the lowest and highest live row. New rows are appended after the highest one.
// A step to the next or previous live row reads the bitmap a word (64 rows) at a time and jumps
// over the last run of deleted rows it knows of (one a walk crossed, or the rows deleted one
// beside another): rows deleted last first, each showing the live row after the block, cost a
// step each, not a walk over all those deleted before.
class TACRMemoryRecordManager : public TACRBaseRecordManager {
public:
  // 10011 "Invalid record size = 0".
  TACRMemoryRecordManager(TACRTableData *TableData, int32_t AllocBy, int32_t RecordSize);
  ~TACRMemoryRecordManager() override;

  int32_t GetRecordSize() const override { return FRecordSize; }
  int64_t GetRecordCount() const override { return FRecordCount; }
  void EmptyRecords(int32_t) override;
  bool InsertRecord(const uint8_t *Buffer, TACRRecordID &ID) override;
  bool UpdateRecord(const uint8_t *Buffer, const TACRRecordID &ID) override;
  bool DeleteRecord(TACRRecordID &ID) override;
  bool RecordExists(const TACRRecordID &ID) override;
  void GetRecord(TACRGetRecordRequest &Request) override;
  bool ReadsInPlace() const override { return true; }
  const uint8_t *StoredRecord(const TACRRecordID &ID) const override;
  int64_t GetRecNo(const TACRRecordID &ID) override;
  // Capacity, no-deletions flag, lowest, highest and the deleted-row bitmap.
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  void AppendRecord(const uint8_t *Buffer, int32_t &Row) override;

  // What an insert changes, so that a refused insert can be taken back.
  struct TInsertState {
    int64_t RecordCount;
    int32_t Capacity, Lowest, Highest;
    uint8_t NoDeletions;
  };
  TInsertState InsertState() const;
  // Takes back the row the last InsertRecord added (ID), restoring the state taken before it.
  void TakeBackInsert(const TACRRecordID &ID, const TInsertState &Before);
  // Puts a deleted row back in its place with the values Buffer; false when the row is not a
  // deleted one.
  bool RestoreRecord(const uint8_t *Buffer, const TACRRecordID &ID);
  void SetCapacity(int32_t N);
  // Room for Rows more rows at once, grown in the steps inserts grow it by (the same capacity as
  // those inserts leave), their memory mapped in at once; false when that is more than the store
  // can hold.
  bool ReserveInsertRows(int32_t Rows);
  // Record number counted from 0 -> row; -1 when N < 0 or N > count.
  int64_t RecNoToRow(int64_t N) const;
  // Row -> 1-based record number; -1 for a row outside the capacity.
  int64_t RowToRecNo(int64_t Row) const;
  uint8_t GotoFirst(uint8_t Mode, int32_t &Row) const;
  uint8_t GotoLast(uint8_t Mode, int32_t &Row) const;
  uint8_t StepRow(uint8_t Mode, int32_t &Row) const;
  // Before a stored row is overwritten: frees the BLOB blocks the new record replaces.
  void ReleaseChangedBLOBs(uint8_t *NewRecord, uint8_t *StoredRow);
  void SetTableData(TACRTableData *T) { FTableData = T; }
  // Records GetRecord has copied out of the store so far.
  int64_t RecordCopies() const { return FRecordCopies; }
  // The bytes of rows the block held each time it was made larger (what moving it may copy).
  int64_t RowBytesMoved() const { return FRowBytesMoved; }
  // Bitmap words (and jumps over the known deleted run) the steps between live rows read so far.
  int64_t BitmapWordsRead() const { return FBitmapWordsRead; }

  // The record count a load announces, set before LoadFromStream.
  void SetLoadCount(int32_t N) { FLoadCount = N; }
  // After LoadFromStream, the Count rows of a load without deleted rows read straight into
  // their places (rows 0 to Count - 1), as Count AppendRecord calls would place them; false
  // (nothing read) when the load has deleted rows.
  bool ReadLoadRowsInPlace(TStream &Stream, int32_t Count);
  int32_t Capacity() const { return FCapacity; }
  int32_t Lowest() const { return FLowest; }
  int32_t Highest() const { return FHighest; }
  uint8_t NoDeletions() const { return FNoDeletions; }
  bool IsDeleted(int32_t Row) const { return (FBitmap[Row >> 3] >> (Row & 7)) & 1u; }
  uint8_t *RowAddress(int32_t Row) const { return FRows + static_cast<size_t>(Row) * static_cast<size_t>(FRecordSize); }
  void PrefetchRecord(const TACRRecordID &ID) const override {
    if (ID.PageNo < 0 || ID.PageNo >= FRowBlockRows || FRecordSize <= 0) return;
    const uint8_t *P = RowAddress(ID.PageNo);
    __builtin_prefetch(P);
    __builtin_prefetch(P + FRecordSize - 1);
  }

private:
  // Room for Rows rows in the block: EnsureRowBlock makes it exactly that large, GrowRowBlock
  // (for rows still to come) larger by a part of itself.
  void EnsureRowBlock(int32_t Rows);
  void GrowRowBlock(int32_t Rows);
  void NextLoadRow(int32_t &Row);
  void SkipDeletedLoadRows(int32_t &Row);
  // The first live row in From..Last (Last below the capacity), -1 when there is none.
  int32_t NextLiveRow(int32_t From, int32_t Last) const;
  // The last live row in First..From (From below the capacity), -1 when there is none.
  int32_t PriorLiveRow(int32_t From, int32_t First) const;
  // The 64 bitmap bits from row R on (bit 0 = row R); bits past the bitmap read as deleted.
  uint64_t BitmapWord(int32_t R) const;
  // Rows From..To - 1 are deleted: they become the known run, joined to it when they touch.
  void NoteDeletedRun(int32_t From, int32_t To) const;
  // A row that is live again leaves the known run.
  void RowLiveAgain(int32_t Row) {
    if (Row >= FRunFrom && Row < FRunTo) FRunFrom = FRunTo = 0;
  }

  TACRTableData *FTableData;
  int32_t FRecordSize;
  int64_t FRecordCount = 0;
  uint8_t *FRows = nullptr;
  int32_t FRowBlockRows = 0;
  uint8_t *FBitmap = nullptr;
  int32_t FCapacity = 0;
  int32_t FAllocBy;
  int32_t FLowest = 0;
  int32_t FHighest = 0;
  uint8_t FNoDeletions = 255;
  int32_t FLoadBit = 0;
  int32_t FLoadByte = 0;
  int32_t FLoadCount = 0;
  int64_t FRecordCopies = 0;
  int64_t FRowBytesMoved = 0;
  // Rows FRunFrom..FRunTo - 1 are known to be deleted (none when they are equal).
  mutable int32_t FRunFrom = 0;
  mutable int32_t FRunTo = 0;
  mutable int64_t FBitmapWordsRead = 0;
};

class TACRMemoryDatabaseData : public TACRDatabaseData {
public:
  TACRMemoryDatabaseData();
  ~TACRMemoryDatabaseData() override;
  void ConnectSession(TACRBaseSession *Session) override;
  TACRTableData *CreateTableData(TACRTableCursor &Cursor) override;
};

// Table stream constants.
inline constexpr char ACRTableStreamSignature[4] = {'A', 'C', 'S', '1'};
inline constexpr double ACRTableStreamVersion = 4.0;

// The table stream's fixed header, integers little-endian; the name, the object-id counter and
// the body follow it.
//   offset  size  meaning
//        0     4  signature "ACS1"
//        4     8  format version, double (4.0 written; 1.020001 to 4.0001 read)
//       12     8  record count, int64 (must fit in int32)
//       20     8  uncompressed body size, int64 (0 for a plain body)
//       28     8  reserved, int64 (0)
//       36     4  compressed body size, int32 (a plain body: the save's TACRPlainSizeField)
//       40     1  compression algorithm (TCompressionAlgorithm; 0 = plain body)
//       41     1  compression mode (0 is written as 1)
//       42     1  table name length L (1..255)
//       43     L  table name, 8-bit characters, no terminator
//     43+L     8  object-id counter, int64
//     51+L        body, plain or compressed
namespace ACRTableStreamHeader {
inline constexpr int32_t Signature = 0;
inline constexpr int32_t Version = 4;
inline constexpr int32_t RecordCount = 12;
inline constexpr int32_t UncompressedSize = 20;
inline constexpr int32_t Reserved = 28;
inline constexpr int32_t CompressedSize = 36;
inline constexpr int32_t Algorithm = 40;
inline constexpr int32_t Mode = 41;
inline constexpr int32_t NameLength = 42;
inline constexpr int32_t Size = 43; // the name starts here
} // namespace ACRTableStreamHeader

class TACRMemoryTableData : public TACRTableData {
public:
  TACRMemoryTableData(TACRDatabaseData *Database, const std::string &TableName, int32_t AllocBy);
  ~TACRMemoryTableData() override;

  TACRPageManager *GetPageManager() override { return FPageManager.get(); }
  void CreateRecordManager(int32_t AllocBy) override;
  void CreateTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                   const TACRConstraintDefs &Constraints) override;
  // Drops the indexes and, unless kept while cursors remain, destroys the table data.
  void DeleteTable(TACRBaseSession *Session, bool IgnoreForeignKeys = true, bool SkipCursorCheck = true,
                   bool Keep = false);
  // 11491 when the database has a table of the new name.
  void RenameTable(int32_t SessionID, const std::string &NewName) override;
  // Every record of an unrestricted cursor goes at once (the row store and the index trees freed
  // whole, no key taken out one by one) unless a foreign key of another table has a delete action
  // on this one (a restriction among them), which needs each row: then row by row.
  void DeleteAllRecords(TACRTableCursor &Cursor) override;
  // Whether DeleteAllRecords empties the table at once for the cursor (nothing can fail then).
  bool EmptiesAtOnce(const TACRTableCursor &Cursor) const;
  void EmptyTable(TACRTableCursor *Cursor) override;
  // Reads a table stream into a fresh table and takes it over only when all of it was read.
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize) override;
  void AttachCursor(TACRTableCursor &Cursor) override;
  int32_t AddIndex(TACRIndexDef &Def, TACRTableCursor &Cursor) override;
  int64_t GetSessionRecordCount(int32_t) override;
  int64_t RecordIDToNumber(const TACRRecordID &ID) override { return ID.PageNo; }
  TACRRecordID NumberToRecordID(int64_t N) override;
  int CompareRecordIDs(const TACRRecordID &A, const TACRRecordID &B) override;
  bool InsertRecord(TACRTableCursor &Cursor) override;
  bool AppendRecordsInBulk(TACRTableCursor &Cursor, int32_t Count, const TBulkRecordMaker &Make) override;
  void ReserveInsertRows(int32_t Rows) override;
  bool DeleteRecord(TACRTableCursor &Cursor) override;
  bool DeleteStoredRecord(TACRTableCursor &Cursor) override;
  void PlaceAfterDelete(TACRTableCursor &Cursor, const TACRRecordID &ID) override;
  bool UpdateRecord(TACRTableCursor &Cursor) override;
  bool UndoInsert(int32_t SessionID, const TACRRecordID &ID) override;
  bool UndoUpdate(int32_t SessionID, const TACRRecordID &ID, const uint8_t *Old) override;
  bool UndoDelete(int32_t SessionID, const TACRRecordID &ID, const uint8_t *Row) override;
  // Keys are checked as they are written for rows without BLOB columns: always on insert, on
  // update when no foreign key references the table (its actions run before the keys change).
  bool ChecksKeysOnWrite(bool Insert) override { return !HasBLOB() && (Insert || !IsReferenced()); }
  int64_t GetRecordCount() override;
  // The cursor's current record becomes the row of record number N (unchanged when none).
  void GetRecordIDByRecNo(TACRTableCursor &Cursor, int64_t N) override;
  int64_t GetRecNoByRecordID(const TACRRecordID &ID) override;
  int64_t GetLastAutoInc(int32_t FieldNo, TACRBaseSession *Session) override;
  void SetLastAutoInc(int32_t FieldNo, TACRTableCursor *Cursor, int64_t Value) override;

  TACRMemoryRecordManager *RowStore() const { return static_cast<TACRMemoryRecordManager *>(FRecordManager.get()); }
  int32_t AllocBy() const { return FAllocBy; }

  // Whether a statement over this table may hold it to its end: no foreign key refers to it or
  // from it, so that its rows' changes take no other table's lock.
  bool HoldsWholeStatements() const { return !IsReferenced() && !HasForeignKeys(); }
  // A statement whose row changes take no other table's lock (HoldsWholeStatements, no dataset
  // events, no sub-query) holds the table's lock from its first row to its end, undo included,
  // so that another session sees all of its rows changed or none. Meanwhile the index pages its
  // rows change stay the session's and are committed once when it lets the table go, and at once
  // after a change that frees pages (so that page numbers are given again as row by row).
  class TStatementHold {
  public:
    TStatementHold(TACRMemoryTableData &Table, int32_t SessionID);
    // Commits as End does, passing a failure over (the statement's own error is reported).
    ~TStatementHold();
    TStatementHold(const TStatementHold &) = delete;
    TStatementHold &operator=(const TStatementHold &) = delete;
    // Commits the pages and lets the table go; raises what the commit raises.
    void End();

  private:
    TACRMemoryTableData *FTable;
    int32_t FSavedSession;
    // The table's page manager, held too: every row's index writes re-enter it.
    std::unique_lock<TACRRecursiveLock> FPages;
  };

private:
  void CommitIndexPages(int32_t SessionID);
  // DeleteStoredRecord with the table's lock held.
  bool DeleteStoredLocked(TACRTableCursor &Cursor);
  // The row to show after row ID is deleted from the store: the next live one, else the one
  // before; false when none is left.
  bool StoreNeighbour(const TACRRecordID &ID, int32_t &Neighbour) const;
  // Whether a foreign key of some table has a delete action (other than NO ACTION) on this one.
  bool HasDeleteActions() const;
  // After a bulk append was refused: checks rows 0 .. Last (those before Last in the store,
  // Last in LastRecord) as inserts posted one by one check them, each unique key against the
  // rows before it, and raises the first error they give. Returns when none does.
  void RaiseAsPosted(TACRTableCursor &Cursor, int32_t Last, const uint8_t *LastRecord);
  // While RaiseAsPosted runs: the keys of the rows checked so far, per unique index.
  struct TPostedKeys;
  TPostedKeys *FPostedKeys = nullptr;
  bool IsDuplicateKey(int32_t SessionID, int32_t IndexID, const TACRRecordID &ID, int32_t Param1, int32_t Param2,
                      const uint8_t *Record) override;
  // Reads a whole table stream into this (fresh) table data; returns the stored object-id counter.
  int64_t ReadTableStream(TStream &Stream);
  void WriteBody(TStream &Body);
  void ReadBody(TStream &Body, int32_t RecordCount);
  void Rehome();

  int32_t FRowsToLoad = 0;
  int32_t FAllocBy;
  // The session of the statement holding the table (TStatementHold), NotHeld when none does.
  static constexpr int32_t NotHeld = std::numeric_limits<int32_t>::min();
  int32_t FHeldBy = NotHeld;
  std::unique_ptr<TACRMemoryPageManager> FPageManager;
};
