#pragma once
// The engine's shared object for one open table: its managers, its attached cursors, the DDL
// checks and the BLOB blocks of its rows. The memory and temporary tables fill in storage.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/storage/ACRBaseEngine.h"
#include "dbengine/core/tables/ACRConstraints.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "dbengine/core/tables/ACRStatementJournal.h"
#include "dbengine/core/tables/ACRTableManagers.h"

class TACRBaseSession;
class TACRDatabaseData;
class TACRExpression;
class TACRTableData;

// What a table data needs of the cursor that calls it: the session, the table it names, the
// record buffer being inserted or edited and the current record.
// A record refused by a PRIMARY KEY or UNIQUE constraint as its keys were written; the message
// is the constraint error's, and the table is as it was before the write.
class EACRKeyViolation : public std::exception {
public:
  EACRKeyViolation(std::string AMessage, int32_t Code) : FMessage(std::move(AMessage)), FNativeError(Code) {}
  const std::string &Message() const { return FMessage; }
  int32_t NativeError() const { return FNativeError; }
  const char *what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
  int32_t FNativeError = 0;
};

// An index key holds its columns' record slots and its entries are ordered by comparing them; a
// memo or BLOB column's slot holds only a handle of its value, and bytes values (BYTES,
// VARBYTES) have no comparison: neither has an order. Raises 30395 "Column '%s' of type %s
// cannot be indexed: memo, BLOB and bytes values have no order" (the column and its declared
// type, such as MEMO, WIDEMEMO or BYTES) for the first such column of Index. Columns that Fields
// does not have are left to the callers' own checks.
void ACRCheckIndexableColumns(const TACRIndexDef &Index, const TACRFieldDefs &Fields);
[[noreturn]] void ACRRaiseUnindexableColumn(const std::string &Column, const std::string &TypeName);

class TACRTableCursor : public TACRCursorIntf {
public:
  int32_t GetSessionID() const override { return SessionID; }
  TACRRecordID GetCurrentRecordID() const override { return CurrentRecordID; }
  const uint8_t *GetRecordBuffer() const override { return RecordBuffer.data(); }
  const uint8_t *GetOldRecordBuffer() const override { return OldRecordBuffer.data(); }
  uint8_t *Record() { return RecordBuffer.data(); }
  bool HasRecordBuffer() const { return !RecordBuffer.empty(); }

  std::string TableName;
  int32_t SessionID = 0;
  TACRBaseSession *Session = nullptr;
  int32_t AllocBy = 1000; // the table component's MemoryTableAllocBy
  bool TemporaryCursor = false;
  bool KeepTable = false; // keep a temporary table when this cursor detaches
  std::vector<uint8_t> RecordBuffer;
  std::vector<uint8_t> OldRecordBuffer;
  TACRRecordID CurrentRecordID;
  bool Bof = false;
  bool Eof = false;
  int32_t FirstFieldOffset = 0;
  int32_t RecordDataSize = 0;
  // Current index (-1 = row order).
  int32_t IndexID = -1;
  // The records that pass the cursor's restrictions, in the cursor's order; made by the table
  // data on first use.
  std::unique_ptr<TACRRecordBitmap> Bitmap;
  // Called once per candidate record when set; a record passes when it answers true.
  std::function<bool(const uint8_t *Record)> FilterRecord;
  // The filter and the search condition (not owned; nullptr when absent).
  TACRExpression *FilterExpression = nullptr;
  TACRExpression *SearchCondition = nullptr;
  // The range on the current index: key buffers in the record layout (empty = open side).
  std::vector<uint8_t> RangeStartKey, RangeEndKey;
  bool RangeStartExclusive = false, RangeEndExclusive = false;
  int32_t RangeStartFieldCount = 0, RangeEndFieldCount = 0;
  // The key GotoKey looks for (record layout) and its field count (0 = all index fields).
  std::vector<uint8_t> SearchKey;
  int32_t SearchKeyFieldCount = 0;
  uint8_t Repairing = 0;
  // Where the last step through the current index ended, so that the next step goes on from
  // there instead of finding the current record again from the root.
  TACRIndexPosition IndexPosition;
  // Set by a constraint check that left the duplicate searches of PRIMARY KEY and UNIQUE
  // constraints to the write that follows (their indexes refuse an equal key as they take the
  // record's); the write takes it back.
  bool KeysCheckedOnWrite = false;
  std::vector<int32_t> KeyCheckedIndexes;
  // Where the writes through this cursor note the rows they change (not owned; nullptr: not
  // noted), passed on to the cursors of the rows their foreign-key actions reach.
  TACRStatementJournal *Journal = nullptr;
  // A write that puts a row back as it was: no foreign-key action runs.
  bool SkipActions = false;
  // Cleared while a caller deletes many rows through this cursor and places it once after the
  // last (TACRTableData::PlaceAfterDelete): a delete then leaves the cursor on the row it deleted
  // where placing it would take steps through the store.
  bool PlacesAfterDelete = true;

  // Whether the cursor sees only some records (and so navigates through its record bitmap).
  virtual bool IsRestricted() const {
    return FilterRecord || FilterExpression || SearchCondition || !RangeStartKey.empty() || !RangeEndKey.empty();
  }
};

// Where a cursor stands: BOF, EOF and the current record.
struct TACRCursorPosition {
  uint8_t Bof = 0;
  uint8_t Eof = 0;
  TACRRecordID RecordID;
};

// BLOB slot marks: the block belongs to the buffer (written during the current edit) or to
// the stored record.
inline constexpr uint16_t ACRBLOBOwned = 0x0F0F;
inline constexpr uint16_t ACRBLOBNotOwned = 0xF0F0;
// Head of an in-memory BLOB block: int32 block count, int64 uncompressed size.
inline constexpr int32_t ACRBLOBBlockHeadSize = 12;

// What a table stream's header keeps in its compressed-size field when the body is stored
// uncompressed (a compressed body puts its own size there). The reader's word index files are
// saved with 100; fmtool keeps the number a stream already holds.
struct TACRPlainSizeField {
  int32_t Value = 0;
};

// Rows a foreign-key check takes as gone, and the rows a foreign-key action reaches
// (ACRForeignKeys.cpp).
struct TACRDeletePlan;
struct TACRActionRows;

class TACRTableData : public TACRTableDataIntf {
public:
  TACRTableData(TACRDatabaseData *Database, const std::string &TableName);
  ~TACRTableData() override;
  TACRTableData(const TACRTableData &) = delete;
  TACRTableData &operator=(const TACRTableData &) = delete;

  // What indexes and record sets need.
  TACRFieldDefs *GetFieldDefs() override;
  TACRBaseRecordManager *GetRecordManager() override { return FRecordManager.get(); }
  TACRPageManager *GetIndexPageManager(bool Temporary) override;
  bool IsPageCommitted(int32_t, int32_t) override { return false; }
  bool IsInMemory() const override { return FInMemory != 0; }
  bool IsTemporary() const override { return FTemporary != 0; }

  virtual TACRPageManager *GetPageManager() = 0;
  virtual int32_t GetTableID() { return -1; }
  virtual void CreateRecordManager(int32_t AllocBy) = 0;
  // Frees the old index manager, gives every definition a new object id and installs copies.
  virtual void CreateIndexManager(const TACRIndexDefs &Defs);
  // Sets the cursor's offset of the first field and record data size; returns the size.
  virtual int32_t GetRecordBufferInfo(TACRTableCursor &Cursor);
  virtual void CreateTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                           const TACRConstraintDefs &Constraints) = 0;
  virtual void EmptyTable(TACRTableCursor *Cursor);
  virtual void LoadFromStream(TStream &Stream);
  // Writes the table stream: the body compressed by Algorithm (a TCompressionAlgorithm) at
  // Mode (0 is written as 1), or plain with PlainSize in the header.
  virtual void SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize);
  virtual void AttachCursor(TACRTableCursor &Cursor);
  virtual void DetachCursor(TACRTableCursor &Cursor);
  // Builds the index through the cursor; adds the PRIMARY KEY / UNIQUE constraint it implies.
  virtual int32_t AddIndex(TACRIndexDef &Def, TACRTableCursor &Cursor);
  virtual void DeleteIndex(int32_t IndexID, TACRTableCursor *Cursor);
  virtual int64_t GetSessionRecordCount(int32_t) { return GetRecordCount(); }
  virtual int64_t RecordIDToNumber(const TACRRecordID &ID) = 0;
  virtual TACRRecordID NumberToRecordID(int64_t N) = 0;
  virtual int CompareRecordIDs(const TACRRecordID &A, const TACRRecordID &B) = 0;
  // With OnWrite, and when the table's next write of the record (an insert when ID is {-1, 0},
  // else an update) can check keys as it goes, the duplicate searches are left to that write
  // (the cursor is marked so); a key refused there raises EACRKeyViolation.
  virtual void CheckRecordConstraints(TACRTableCursor *Cursor, int32_t SessionID, bool SkipForeignKeys,
                                      const TACRRecordID &ID, int32_t Param1, int32_t Param2, const uint8_t *Record,
                                      bool OnWrite = false);
  // Defaults and, with WithAutoInc, new AutoInc values into the buffer.
  virtual void ApplyFieldDefaults(TACRTableCursor &Cursor, uint8_t *Record, bool WithAutoInc);
  virtual bool InsertRecord(TACRTableCursor &Cursor) = 0;
  // Makes record I (RecordDataSize bytes, every byte to be written) of a bulk append.
  using TBulkRecordMaker = std::function<void(int32_t I, uint8_t *Record)>;
  // Appends Count records to an empty table as inserts of them in turn would leave it (the same
  // rows, constraints checked, a duplicate key of a unique index refused with Post's error), with
  // each index built once from its keys sorted (equal keys by row) instead of key by key. False
  // (nothing done) for tables that cannot: the base, a table with rows, BLOB columns or foreign
  // keys, a cursor with an active filter set. On an error the table is left empty.
  virtual bool AppendRecordsInBulk(TACRTableCursor &, int32_t, const TBulkRecordMaker &) { return false; }
  // Rows more rows are about to be inserted one by one: a table that keeps its rows in one block
  // makes room for them at once instead of growing the block as they come. A hint only.
  virtual void ReserveInsertRows(int32_t /*Rows*/) {}
  // Deletes the cursor's current record after running the actions of the foreign keys that
  // reference it.
  virtual bool DeleteRecord(TACRTableCursor &Cursor) = 0;
  // Deletes the cursor's current record alone, its foreign-key actions done already (a cascade
  // follows them for every row it reaches); false when the record is gone.
  virtual bool DeleteStoredRecord(TACRTableCursor &Cursor) { return DeleteRecord(Cursor); }
  // Places the cursor as the delete of row ID, the last the cursor deleted, would have placed it
  // (for deletes made while PlacesAfterDelete was cleared).
  virtual void PlaceAfterDelete(TACRTableCursor & /*Cursor*/, const TACRRecordID & /*ID*/) {}
  virtual bool UpdateRecord(TACRTableCursor &Cursor) = 0;
  // What a statement journal's undo does to a row of this table, with no foreign-key action, no
  // check and nothing noted: deletes row ID that the statement inserted; gives row ID its stored
  // values Old back; puts the deleted row ID back in its place with its stored values Row (its
  // BLOB blocks still held). False when it cannot (the base keeps no rows).
  virtual bool UndoInsert(int32_t, const TACRRecordID &) { return false; }
  virtual bool UndoUpdate(int32_t, const TACRRecordID &, const uint8_t *) { return false; }
  virtual bool UndoDelete(int32_t, const TACRRecordID &, const uint8_t *) { return false; }
  virtual int64_t GetRecordCount() = 0;
  virtual int64_t GetLastAutoInc(int32_t, TACRBaseSession *) { return 0; }
  virtual void SetLastAutoInc(int32_t, TACRTableCursor *, int64_t) {}
  // Index objects of a session are let go; the indexes stay.
  void ReleaseIndex(int32_t IndexID, int32_t SessionID);
  void ReleaseAllIndexes(int32_t SessionID);
  // Drops every index of the table, the first one each time.
  void DeleteAllIndexes(TACRTableCursor &Cursor);
  // The name of the first index whose leading columns are the names with the directions and
  // case options; empty when none.
  std::string GetIndexNameForFields(const std::vector<std::string> &Names, const std::vector<std::string> &Descending,
                                    const std::vector<std::string> &CaseInsensitive);
  // Whether the cursor's current record exists.
  bool CurrentRecordExists(TACRTableCursor &Cursor);
  // Tables of MEMORY and TEMP keep nothing to flush, lock per record or run per transaction.
  virtual void FlushTable(int32_t) {}
  virtual void LockRecordForEdit(TACRTableCursor &) {}
  virtual void BeginTransaction(int32_t) {}
  virtual void CommitTransaction(int32_t) {}
  virtual void RollbackTransaction(int32_t) {}

  // A count of running reads (kept for the disk engine's page checks).
  virtual void BeginRead(int32_t) { ++FReadCount; }
  virtual void EndRead(int32_t) { --FReadCount; }
  int32_t ReadCount() const { return FReadCount; }
  // Table locks: tables of the MEMORY and TEMP databases need none, so every lock and unlock
  // succeeds.
  virtual bool LockTableShared(int32_t) { return true; }
  virtual bool UnlockTableShared(int32_t) { return true; }
  virtual bool LockTableIRW(int32_t) { return true; }
  virtual bool UnlockTableIRW(int32_t) { return true; }
  virtual bool LockTableRW(int32_t) { return true; }
  virtual bool UnlockTableRW(int32_t) { return true; }

  // Navigation, record numbers and the record bitmap of restricted cursors.
  virtual uint8_t GetRecord(TACRTableCursor &Cursor, uint8_t Mode);
  // 10015 / 10380 / 10016 for a missing record manager, index manager or buffer.
  virtual void FetchRecord(int32_t SessionID, TACRGetRecordRequest &Request);
  // The next or prior record in the index order of Request.IndexID: a step from Position while
  // that still stands for the request's record, else what FetchRecord gives (the record found
  // again from the root); Position is taken where the step ends.
  void StepByIndex(TACRIndexPosition &Position, TACRGetRecordRequest &Request);
  // The record next to the cursor's in its index order (the next one, else the prior one), for
  // where the cursor stands once its record is deleted; false when it has no index or no
  // neighbour. Neither the cursor's place nor its buffer moves.
  bool IndexNeighbour(TACRTableCursor &Cursor, TACRRecordID &Neighbour);
  // A step of an unrestricted cursor through its index (grmNext or grmPrior) that passes over
  // the entries whose key Skip accepts, reading no record for them; answers as GetRecord. Key
  // points at the key of the entry reached (the index's key layout) until the cursor's next
  // step. With ReadRecord that entry's record is read into the cursor's buffer; otherwise only
  // the key's fields are written there (so that a later step can find the entry again), the
  // other fields left as they were. 20053 for a restricted cursor, one without an index or
  // another mode.
  uint8_t GetRecordPastKeys(TACRTableCursor &Cursor, uint8_t Mode, const TACRBTreeIndex::TKeySkip &Skip,
                            bool ReadRecord, const uint8_t *&Key);
  // The key layout of the cursor's index (nullptr in row order).
  const TACRBTreeKeyRef *IndexKeyRef(const TACRTableCursor &Cursor);
  // The records an unrestricted cursor sees, read from the entries of an ascending index whose
  // first column is the integer field FieldName, without reading the records: per record its ID
  // and the field's value (Null 1 for NULL, the value then 0), in the order of the values and,
  // among equal values, in row order. False, nothing given, for a restricted cursor or without
  // such an index.
  bool IntegerKeyEntries(TACRTableCursor &Cursor, const std::string &FieldName, std::vector<TACRRecordID> &IDs,
                         std::vector<int64_t> &Values, std::vector<uint8_t> &Null);
  // Index entries IntegerKeyEntries has read, over the table's life.
  int64_t KeyEntryReads() const { return FKeyEntryReads; }
  virtual void BuildRecordBitmap(TACRTableCursor &Cursor);
  virtual int64_t GetCursorRecordCount(TACRTableCursor &Cursor);
  // N above the count means the last record; N below 1 is a range error.
  virtual void SetRecNo(TACRTableCursor &Cursor, int64_t N);
  virtual int64_t GetRecNo(TACRTableCursor &Cursor);
  virtual void GetRecordIDByRecNo(TACRTableCursor &Cursor, int64_t N) = 0;
  virtual int64_t GetRecNoByRecordID(const TACRRecordID &ID) = 0;
  // Keep a restricted cursor's bitmap in step with a record it inserted or updated.
  void AfterInsert(TACRTableCursor &Cursor, const TACRCursorPosition &Saved);
  void AfterUpdate(TACRTableCursor &Cursor);
  void InsertInOrder(TACRTableCursor &Cursor);
  // The cursor's current record, which passes its restrictions, joins its active record set
  // when the set lacks it (the record met them only after the set was made: another cursor
  // inserted or changed it), at its place in the cursor's order.
  void TakeIntoSet(TACRTableCursor &Cursor);
  // Whether the record passes the cursor's range, filter, search condition and filter callback.
  virtual bool PassesRestrictions(TACRTableCursor &Cursor, const uint8_t *Record);
  bool PassesRange(TACRTableCursor &Cursor, const uint8_t *Record);
  // Every search over the table: collects the conditions (the extra key condition, the
  // expression, the cursor's filter, search condition and range), lets indexes serve what they
  // can, and finds the next matching record in the cursor's order (or, with a bitmap, collects
  // every one in that order and answers false).
  virtual bool SearchRecords(TACRTableCursor &Cursor, TACRExpression *Expression, bool AnyMatch,
                             TACRRecordBitmap *Bitmap, TACRRecordID *FoundID, bool Forward, bool FromStart,
                             const TACRScanSearchCondition *ExtraKeyCondition);
  // Records SearchRecords has read to test them, over the table's life.
  int64_t SearchRecordReads() const { return FSearchRecordReads; }
  // Moves to the first record in the cursor's order that passes the condition and the cursor's
  // restrictions; false (position kept) when none does. 11375 for a nil condition.
  bool Locate(TACRTableCursor &Cursor, TACRExpression *Condition);
  // Moves to the first record whose key on the current index meets the cursor's search key.
  bool GotoKey(TACRTableCursor &Cursor, TACRScanConditionKind Kind);
  bool IsUniqueKeyIndex(int32_t IndexID);
  TACRRecordBitmap &CursorBitmap(TACRTableCursor &Cursor);
  bool BitmapActive(const TACRTableCursor &Cursor) const { return Cursor.Bitmap && Cursor.Bitmap->Active(); }
  std::vector<TACRRecordID> CursorRecordIDs(TACRTableCursor &Cursor);

  // Whether the write that follows a constraint check can check the keys of unique indexes as
  // it writes them, putting the table back as it was when one is refused.
  virtual bool ChecksKeysOnWrite(bool) { return false; }
  // After an index refused the cursor's record (the table put back as it was): raises, as
  // EACRKeyViolation, the error the full constraint check gives.
  [[noreturn]] void RaiseRefusedKey(TACRTableCursor &Cursor, const TACRRecordID &ID, int32_t IndexID);
  // Whether another record holds the key of Record in the index (for PRIMARY KEY and UNIQUE
  // checks); the two integers come from the caller of the check.
  virtual bool IsDuplicateKey(int32_t SessionID, int32_t IndexID, const TACRRecordID &ID, int32_t Param1,
                              int32_t Param2, const uint8_t *Record);
  // Whether the record's foreign key finds its referenced row. Written: the stored row the
  // record replaces ({-1, 0} for a new row). A record of a table referring to itself is judged
  // against the table as it will stand: the record with its new values, not the stored row it
  // replaces. One whose key changes while its foreign key still names the key it leaves holds
  // here when its ON UPDATE action (CASCADE, SET NULL, SET DEFAULT) will give it new values as it
  // is stored (KeyLeftRule); those are checked then. Under NO ACTION such a record is noted in
  // Journal (when given) and checked when the statement ends.
  virtual bool ForeignKeyHolds(int32_t SessionID, const TACRConstraintDefForeignKey &FK, const uint8_t *Record,
                               const TACRRecordID &Written = TACRRecordID{-1, 0},
                               TACRStatementJournal *Journal = nullptr);
  // The ON UPDATE rule of the self-referencing foreign key FK when an update of this table's row
  // Stored to Record changes the key that FK of Record still names; -1 otherwise.
  int32_t KeyLeftRule(const TACRConstraintDefForeignKey &FK, const uint8_t *Stored, const uint8_t *Record);
  // Whether the primary-key columns of Record differ from those of Stored (both of this table).
  bool PrimaryKeyChanges(const uint8_t *Stored, const uint8_t *Record);
  // Whether the record breaks the foreign key (match rules, then a search of the referenced
  // table's primary-key columns, served by its primary index). With Plan the rows it takes as
  // gone are no referenced rows.
  // With Named (and no Plan) the referenced rows found are added to it.
  bool ForeignKeyViolated(const TACRConstraintDefForeignKey &FK, const uint8_t *Record, int32_t SessionID = 0,
                          const TACRDeletePlan *Plan = nullptr, std::vector<TACRRecordID> *Named = nullptr);
  // Before a statement deletes Rows of this table (in that order): raises the 11455 that the
  // first of them a restricting foreign key refers to would raise, where the referencing table
  // is one that no action of the statement can change (so the row-by-row delete would meet that
  // refusal whatever it did before). A table of fewer rows than Rows is read once for the rows
  // it names; a larger one is asked for each row. Nothing is checked where an action can change
  // the rows of this table itself. Where no row is refused, the keys checked are not asked again
  // by the deletes of this table's rows while the answer lives (the statement's deletes of Rows:
  // nothing they do changes those tables).
  class TRestrictsChecked {
  public:
    TRestrictsChecked() = default;
    explicit TRestrictsChecked(TACRTableData *Table) : FTable(Table) {}
    TRestrictsChecked(TRestrictsChecked &&Other) noexcept : FTable(std::exchange(Other.FTable, nullptr)) {}
    TRestrictsChecked &operator=(TRestrictsChecked &&Other) noexcept {
      std::swap(FTable, Other.FTable);
      return *this;
    }
    TRestrictsChecked(const TRestrictsChecked &) = delete;
    TRestrictsChecked &operator=(const TRestrictsChecked &) = delete;
    ~TRestrictsChecked() {
      if (FTable) FTable->FRestrictsChecked.clear();
    }

  private:
    TACRTableData *FTable = nullptr;
  };
  [[nodiscard]] TRestrictsChecked RefuseRestrictedDeletes(TACRTableCursor &Cursor,
                                                          const std::vector<TACRRecordID> &Rows);
  // Runs the actions of the foreign keys that reference this table, for the record OldRecord
  // about to be deleted (NewRecord nullptr) or updated to NewRecord. An update acts only when
  // the referenced key columns change. The first action that cannot be done raises its error;
  // the rows changed before are put back by the journal of the cursor's caller.
  // A delete follows its cascades on a work list (FollowDeleteActions), so a chain of any length
  // takes no stack.
  void ForeignKeyActions(TACRTableCursor &Cursor, const uint8_t *OldRecord, const uint8_t *NewRecord);
  // The delete actions of record ID of this table (stored values Old) and of every row its
  // cascades reach, depth first in the order a call per row would take them: each referencing
  // row's own cascades before the next row, a cascaded row deleted (DeleteStoredRecord) after the
  // rows under it, a row whose delete is being followed passed over. Record ID itself is left to
  // the caller. A row a SET DEFAULT gives its default key is noted in the cursor's journal for the
  // check at the end of the statement (TACRStatementJournal::CheckKeysAtEnd).
  void FollowDeleteActions(TACRTableCursor &Cursor, const TACRRecordID &ID, const uint8_t *Old);
  // Action Index of this table's constraints for record RowID, Old (being deleted, or updated to
  // New): its referencing rows into Out. RowID itself is never among them when deleted; when
  // updated (a table referring to itself) only while the values Cursor is about to store name the
  // key Old holds. False when it does not act (no action, an update that keeps the key, no
  // referencing row); a restricting action that finds rows raises 11455 (11454 for an update).
  bool ActionRows(TACRTableCursor &Cursor, int32_t Index, const TACRRecordID &RowID, const uint8_t *Old,
                  const uint8_t *New, TACRActionRows &Out);
  // Gives the referencing row read into C the values action A sets (New: the referenced
  // record's new values, for a cascading update), checks and stores it. Updated: the referenced
  // record an update moves from its old key to New (DefaultKeyOnUpdate checks a SET DEFAULT).
  void ChangeReferencingRow(TACRTableCursor &C, const TACRActionRows &A, const uint8_t *New,
                            const TACRRecordID *Updated = nullptr);
  // An update action that reaches the record being updated itself (a row referring to itself):
  // the action's values go into the record Cursor is about to store, whose stored values are
  // noted in the cursor's journal, and are checked as ChangeReferencingRow checks them.
  void ChangeUpdatedRecord(TACRTableCursor &Cursor, const TACRActionRows &A, const uint8_t *New);
  // The checks of a referencing row in C given action A's values: its constraints, with the
  // default key an update's SET DEFAULT gave it checked by DefaultKeyOnUpdate.
  void CheckActionValues(TACRTableCursor &C, const TACRActionRows &A, const uint8_t *New, const TACRRecordID *Updated);
  // The default key an update's SET DEFAULT gave the row in C, checked as the referenced table
  // stands once record Updated of this table holds its new values New: it must name a row other
  // than Updated, or Updated's new key (true: then the foreign key is not to be checked against
  // the stored rows, which still hold the old key), else 11420. A row referring to itself (C's
  // row is Updated) takes its default in the record being stored, so its own new key is one the
  // default may name.
  bool DefaultKeyOnUpdate(TACRTableCursor &C, const TACRActionRows &A, const TACRRecordID &Updated, const uint8_t *New);
  // The values action A sets, written into a referencing record.
  void SetActionValues(uint8_t *Record, const TACRActionRows &A, const uint8_t *New);
  // At creation: checks each foreign key against its referenced table and registers its action
  // companion there.
  void ValidateForeignKeys(TACRTableCursor &Cursor);
  bool HasForeignKeys() const;
  bool IsReferenced() const;

  // DDL that changes the table as a whole.
  // The checks of a table drop: 20017 while cursors are attached (unless skipped); 11481 for a
  // table with or under foreign keys (unless ignored). Then the other ends of its foreign keys
  // are dropped in their tables.
  void PrepareDeleteTable(bool IgnoreForeignKeys, bool SkipCursorCheck);
  // 10150 while cursors are attached; the new name also goes into the foreign keys of the tables
  // involved.
  virtual void RenameTable(int32_t SessionID, const std::string &NewName);
  // Foreign keys and their action records naming the old table take the new name.
  void RenameTableReferences(int32_t SessionID, const std::string &OldName, const std::string &NewName);
  void RenameField(TACRTableCursor &Cursor, const std::string &OldName, const std::string &NewName);
  // Deletes every record the cursor sees (a restricted cursor's own records only). Every record
  // or none: a record refused part way (a restricting foreign key, an action's row) has the rows
  // deleted and changed before put back, and the cursor where it was.
  virtual void DeleteAllRecords(TACRTableCursor &Cursor);
  // Sets the named fields of every record the cursor sees to the values (converted to each
  // field's type; a NULL value makes the field NULL), checks the constraints, runs the
  // foreign-key update actions and stores each record. 11448 when the counts differ, 11447 for
  // an unknown field. Every record or none, as DeleteAllRecords.
  virtual void UpdateAllRecords(TACRTableCursor &Cursor, const std::vector<std::string> &FieldNames, bool Cascade,
                                const std::vector<const TACRVariant *> &Values);
  // After a write over the cursor's records was put back: the cursor stands where it stood, and
  // its record set is made again on its next use (the records put back are not in it).
  static void PlaceAfterUndo(TACRTableCursor &Cursor, const TACRCursorPosition &Saved);
  // Drops a constraint: a foreign key or action together with its other end, a primary key
  // with its index (refused with 11483 while other tables reference this one, unless
  // SkipPrimaryCheck). 11482 for an unknown name.
  virtual void DeleteConstraint(int32_t SessionID, const std::string &Name, bool IgnoreForeignKeys,
                                bool SkipPrimaryCheck);

  // Definition checks run by CreateTable. An index over a memo or BLOB column of Fields is
  // refused (ACRCheckIndexableColumns).
  void ValidateFieldDefs(const TACRFieldDefs &Defs);
  void ValidateIndexDefs(const TACRIndexDefs &Defs, const TACRFieldDefs &Fields);
  void ValidateConstraintDefs(const TACRConstraintDefs &Defs);
  void CreateSequenceManager();
  void CreateFieldManager(const TACRFieldDefs &Defs);
  void CreateConstraintManager(const TACRConstraintDefs &Defs);
  void CreateSequences();
  // The steps of CreateTable that every kind of table data takes, under the table's lock: the
  // definitions checked (NoFieldsCode without fields), the sequence, field, index and
  // constraint managers made, then Between, then the record manager and the cursor's record
  // layout.
  void BuildTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                  const TACRConstraintDefs &Constraints, int32_t NoFieldsCode, const std::function<void()> &Between);
  // 10131 without fields.
  int32_t GetRecordDataSize();

  // BLOB fields. A slot holds a 32-bit handle of a block of this table (0 = none) and, at the
  // stored size, the ownership mark.
  // The field's value as a compressed stream over a private copy; mode 0 (write), a NULL field
  // or a cursor without a record buffer give an empty one.
  struct TBLOBStream {
    std::unique_ptr<TACRTemporaryStream> Data;
    std::unique_ptr<TACRCompressedBLOBStream> Stream;
  };
  virtual TBLOBStream OpenBLOB(TACRTableCursor &Cursor, int32_t Mode, int32_t FieldNo);
  // Stores the compressed stream's bytes as the field's new block (owned by the buffer); an
  // empty stream makes the field NULL.
  virtual void WriteBLOB(TACRTableCursor &Cursor, int32_t FieldNo, TBLOBStream &Blob);
  // Frees the field's block and makes it NULL.
  virtual void FreeBLOBData(uint8_t *Record, int32_t FieldNo);
  void FreeAllBLOBData(uint8_t *Record);
  // Frees the blocks the cursor's buffer owns (an edit being cancelled).
  void FreeEditBLOBs(TACRTableCursor &Cursor);
  void MarkBLOBs(bool Owned, uint8_t *Record);
  bool IsBLOBOwned(const uint8_t *Record, int32_t FieldNo);
  void SetBLOBOwned(bool Owned, uint8_t *Record, int32_t FieldNo);
  // Convenience: the field's uncompressed bytes, and writing them (through OpenBLOB/WriteBLOB).
  std::string ReadBLOBBytes(const uint8_t *Record, int32_t FieldNo);
  void WriteBLOBBytes(TACRTableCursor &Cursor, int32_t FieldNo, const std::string &Bytes);
  // The block behind a handle (nullptr for 0 or a freed handle).
  uint8_t *BLOBBlock(uint32_t Handle) const;
  uint32_t AddBLOBBlock(TACRMemBlock Block);
  void FreeBLOBBlock(uint32_t Handle);
  int32_t LiveBLOBBlockCount() const;
  // From now on the BLOB blocks FreeBLOBData lets go are kept by Journal (nullptr: freed);
  // answers the journal set before.
  TACRStatementJournal *KeepFreedBLOBsIn(TACRStatementJournal *Journal) {
    return std::exchange(FKeepFreedBLOBs, Journal);
  }

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  const std::string &TableName() const { return FTableName; }
  void SetTableName(const std::string &Name) { FTableName = Name; }
  TACRDatabaseData *Database() const { return FDatabase; }
  int32_t CursorCount() const { return static_cast<int32_t>(FCursors.size()); }
  bool HasBLOB() const { return FHasBLOB != 0; }
  TACRBaseFieldManager *FieldManager() const { return FFieldManager.get(); }
  TACRBaseIndexManager *IndexManager() const { return FIndexManager.get(); }
  TACRBaseConstraintManager *ConstraintManager() const { return FConstraintManager.get(); }
  TACRBaseSequenceManager *SequenceManager() const { return FSequenceManager.get(); }

protected:
  // Swaps everything a load replaces with another table data of the same kind.
  void SwapContents(TACRTableData &Other);
  void SetHasBLOBFromFields();

  std::recursive_mutex FLock;
  TACRDatabaseData *FDatabase;
  std::string FTableName;
  std::unique_ptr<TACRBaseSequenceManager> FSequenceManager;
  std::unique_ptr<TACRBaseFieldManager> FFieldManager;
  std::unique_ptr<TACRBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TACRBaseIndexManager> FIndexManager;
  std::unique_ptr<TACRBaseRecordManager> FRecordManager;
  std::vector<TACRTableCursor *> FCursors;
  uint8_t FRepairing = 0;
  uint8_t FHasBLOB = 0;
  uint8_t FInMemory = 0;
  uint8_t FTemporary = 0;
  int32_t FReadCount = 0;
  int64_t FSearchRecordReads = 0;
  int64_t FKeyEntryReads = 0;
  std::vector<uint8_t> FScratchRecord;
  // While set, the BLOB blocks FreeBLOBData lets go are kept by this journal instead of freed.
  TACRStatementJournal *FKeepFreedBLOBs = nullptr;
  // The restricting keys (constraint positions) RefuseRestrictedDeletes found refusing none of
  // the rows being deleted, while its answer lives.
  std::vector<int32_t> FRestrictsChecked;

private:
  // SearchRecords, or with All every matching record in the cursor's order handed over in All
  // (no record set filled).
  bool Search(TACRTableCursor &Cursor, TACRExpression *Expression, bool AnyMatch, TACRRecordBitmap *Bitmap,
              TACRRecordID *FoundID, bool Forward, bool FromStart, const TACRScanSearchCondition *ExtraKeyCondition,
              std::vector<TACRRecordID> *All);
  std::vector<TACRMemBlock> FBLOBBlocks; // handle h is slot h - 1
  std::vector<uint32_t> FFreeBLOBHandles;
};
