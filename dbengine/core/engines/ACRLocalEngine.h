#pragma once
// The local engine: a session connected to one database data, the BLOB stream a cursor hands
// out, and the cursor that binds to a table data and forwards record work to it. Only the
// in-memory "MEMORY" and temporary "TEMP" databases exist here; disk databases are refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/tables/ACRKeyExpression.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "dbengine/core/values/ACRVariant.h"

class TACRLocalSession : public TACRBaseSession {
public:
  ~TACRLocalSession() override;
  bool GetConnected() const { return FDatabase != nullptr; }
  // Connects to the database data of the session's database name; any other name than
  // "MEMORY" or "TEMP" names a disk database, which this engine does not offer (11393).
  void SetConnected(bool Value);
  void GetTableNames(std::vector<std::string> &Names);
  bool TableExists(const std::string &Name);
  bool InTransaction() const { return false; }
  // 10813 when not connected; 10831 for "MEMORY" and "TEMP".
  void StartTransaction();
  // 10815 / 10816.
  void Commit(bool Flush);
  // 10817 / 10818.
  void Rollback();
  TACRDatabaseData *Database() const { return FDatabase; }

private:
  TACRDatabaseData *Match();
  TACRDatabaseData *FDatabase = nullptr;
};

class TACRLocalCursor;

// The stream of one BLOB field of a cursor's record.
class TACRLocalBLOBStream : public TACRStream {
public:
  TACRLocalBLOBStream(TACRTableData::TBLOBStream Blob, int32_t FieldNo, uint8_t Mode, TACRLocalCursor *Owner);
  int32_t Read(void *Buffer, int32_t Count) override;
  // 10115 on a read-only stream.
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // 10116 on a read-only stream.
  void SetSize(int64_t NewSize) override;

  uint8_t Mode;
  int32_t FieldNo; // physical
  TACRLocalCursor *Owner;
  TACRTableData::TBLOBStream Blob;
};

class TACRLocalCursor : public TACRCursor {
public:
  ~TACRLocalCursor() override;
  // Every table a statement reads opens one: the blocks are reused (TACRBlockShelf).
  static void *operator new(std::size_t N) { return TACRBlockShelf<sizeof(TACRLocalCursor)>::Take(N); }
  static void operator delete(void *P, std::size_t N) noexcept { TACRBlockShelf<sizeof(TACRLocalCursor)>::Put(P, N); }
  void CreateTable(const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                   const TACRConstraintDefs &Constraints) override;
  void DeleteTable(bool IgnoreForeignKeys) override;
  void EmptyTable() override;
  void RenameTable(const std::string &NewName) override;
  void RenameField(const std::string &OldName, const std::string &NewName) override;
  // True for in-memory and temporary tables; disk tables are not offered (11393).
  bool RepairTable(std::string &Log, TACRBaseSession *Session) override;
  void DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys, bool SkipPrimaryCheck) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize) override;
  void GenerateScript(bool IncludeCreate, bool IncludeDropTable, std::string &Out, bool BracketNames,
                      bool IncludeBLOBValues, bool IncludeData, bool IncludeDropIndex, bool IncludeCreateIndex);
  void LoadFieldDefs() override;
  void Open(const TACRFieldDefs *Fields, const TACRIndexDefs *Indexes, const TACRConstraintDefs *Constraints) override;
  void Close() override;
  void InitRecordBuffer(uint8_t *Buffer, bool ApplyDefaults) override;
  void AddIndex(TACRIndexDef &Def);
  void DeleteIndex(const std::string &Name);
  bool RecordExists();
  int64_t GetRecordCount() override;
  uint8_t Navigate(uint8_t Mode) override;
  // A step through the cursor's index that passes over the entries whose key Skip accepts
  // without reading their records (TACRTableData::GetRecordPastKeys); Key is the key of the
  // entry reached. Not for a restricted cursor or one in row order (20053).
  uint8_t NavigatePastKeys(uint8_t Mode, const TACRBTreeIndex::TKeySkip &Skip, bool ReadRecord, const uint8_t *&Key);
  // The key layout of the cursor's index (nullptr in row order).
  const TACRBTreeKeyRef *IndexKeyRef() { return FTableData ? FTableData->IndexKeyRef(*this) : nullptr; }
  void SetRecNo(int64_t N) override;
  int64_t GetRecNo() override;
  void BeginInsert() override {}
  void BeginEdit() override;
  void CancelEdit(bool Flag) override;
  void PostRecord(bool Insert) override;
  void DeleteRecord() override;
  void DeleteAllRecords();
  void InvalidateFilter();
  // 10321 / 10322 / 10323.
  void SetProjection(const std::vector<std::string> &Names, const std::vector<std::string> &Aliases);
  // Moves to the first record, in the cursor's order and among those it sees, whose fields (a
  // ";"-separated list) equal the values; NULL equals NULL. Case-insensitive compares texts
  // ignoring case; partial key lets a text match when it starts with the value. False, the
  // position kept, when none does. 30112 / 30115 for a bad name list.
  bool Locate(const std::string &FieldNames, const std::vector<TACRVarValue> &KeyValues, bool CaseInsensitive,
              bool PartialKey);
  bool GotoKey(TACRScanConditionKind Kind);
  void SetRange(const std::vector<uint8_t> &StartKey, const std::vector<uint8_t> &EndKey, bool EndExclusive,
                bool StartExclusive, int32_t EndFieldCount, int32_t StartFieldCount);
  void CancelRange();
  void SetSearchCondition(TACRExpression *Expression);
  // 10110 past the visible count; 10115 for a second writer of the same field.
  TACRLocalBLOBStream *OpenBlob(bool UseEditBuffer, int32_t FieldNo, uint8_t Mode);
  // Stores what writers wrote, then frees every stream of the field.
  void CloseBlob(int32_t FieldNo);
  void CloseBlobs(bool WriteOnly);
  // The open BLOB streams of the cursor's record, owned here.
  std::vector<std::unique_ptr<TACRLocalBLOBStream>> BLOBStreams;

  // Field N of the current record buffer as a value (N counts physical fields with Physical,
  // else visible ones); a BLOB field is read whole, followed by its terminator. 10317 / 10737
  // past the count.
  void GetFieldValue(TACRVariant &Value, int32_t N, bool Copy, bool Physical);
  // Writes the value (converted to the field's type) into field N of Buffer (the current record
  // buffer for nullptr); a NULL value makes the field NULL. 10318 / 10738 past the count.
  void SetFieldValue(const TACRVariant &Value, int32_t N, uint8_t *Buffer, bool Physical);

  void BeginRead();
  void EndRead();
  // Table locks: true at once inside a transaction of the session; otherwise the table's lock,
  // whose refusal raises the caller's native code with "Error - cannot lock table in '%s' mode,
  // table name = '%s'" (unlock: "cannot unlock"), the mode being "S", "IRW" or "RW". A disk
  // table is not offered (11393).
  void LockTableShared(int32_t NativeCode);
  void UnlockTableShared(int32_t NativeCode);
  void LockTableIRW(int32_t NativeCode);
  void UnlockTableIRW(int32_t NativeCode);
  void LockTableRW(int32_t NativeCode);
  void UnlockTableRW(int32_t NativeCode);
  // The same without raising: whether the lock or unlock succeeded.
  bool TryLockTableShared();
  bool TryUnlockTableShared();
  bool TryLockTableIRW();
  bool TryUnlockTableIRW();
  bool TryLockTableRW();
  bool TryUnlockTableRW();

  // Appends Count records made by Make to the empty table in bulk (TACRTableData::AppendRecordsInBulk);
  // false when the table cannot take them so (nothing done).
  bool AppendRecordsInBulk(int32_t Count, const TACRTableData::TBulkRecordMaker &Make) {
    return FTableData && FTableData->AppendRecordsInBulk(*this, Count, Make);
  }
  TACRTableData *TableData() const { return FTableData; }

  // Copies the table's index and constraint definitions and the field definitions again.
  void RefreshMetadata();
  // The index definitions as the table has them now.
  TACRIndexDefs &GetIndexDefs();
  void DeleteAllIndexes();
  std::string GetIndexNameForFields(const std::vector<std::string> &Names, const std::vector<std::string> &Descending,
                                    const std::vector<std::string> &CaseInsensitive);
  // 11394: not offered by the local engine.
  [[noreturn]] void GetIndexNameForCursor();
  // The operation slot of the cursor interface that the local engine does not offer: 11393
  // "Error - operation is not supported", whatever the arguments.
  [[noreturn]] void NotSupportedOperation(int32_t A, int32_t B);
  // Binds the cursor straight to Table, for work on the whole table inside the engine: the
  // cursor is open and positioned before the first record with the table's definitions, but
  // is not registered with the table, so it does not keep other cursors' DDL from running and
  // closing it unregisters nothing. Attached() tells such a cursor.
  void AttachTableData(TACRTableData &Table);
  bool Attached() const { return FAttached; }
  bool CurrentRecordExists() { return RecordExists(); }
  // The last AutoInc value of a physical column, and setting it.
  int64_t GetLastAutoInc(int32_t FieldNo);
  void SetLastAutoInc(int32_t FieldNo, int64_t Value);
  void UpdateAllRecords(const std::vector<std::string> &FieldNames, const std::vector<const TACRVariant *> &Values,
                        bool Cascade);
  void FlushTable() {
    if (FTableData) FTableData->FlushTable(SessionID);
  }
  // Index objects of this cursor's session are let go (the indexes stay).
  void ReleaseIndex(int32_t IndexID);
  void ReleaseAllIndexes();
  // Keeps the position and a copy of the record buffer; RestoreState puts them back once.
  void SaveState();
  void RestoreState();
  void FreeSavedState();
  bool HasSavedState() const { return FSavedPosition != nullptr; }
  // A buffer of the key buffer size, and one with every field NULL.
  std::vector<uint8_t> AllocKeyBuffer() const;
  void InitKeyBuffer(uint8_t *Buffer);

private:
  enum class TLockMode { Shared, IRW, RW };
  // The table's lock or unlock of that mode; true inside a transaction of the session.
  bool TableLock(TLockMode Mode, bool Lock);
  void TableLockOrRaise(TLockMode Mode, bool Lock, int32_t NativeCode);
  TACRDatabaseData &DatabaseOfSession();
  // The table for a DDL operation; NotFoundCode when there is none.
  TACRTableData &LookupTable(int32_t NotFoundCode);
  void CopyDefinitions();
  void CopyIndexDefinitions();
  void CopyConstraintDefinitions();
  void StoreBufferID();

  TACRTableData *FTableData = nullptr;
  TACRDatabaseData *FDatabase = nullptr;
  bool FAttached = false;
  // The condition of the last Locate, kept so that a Locate by the same names reuses it.
  std::unique_ptr<TACRKeyExpression> FLocateCondition;
  std::unique_ptr<TACRCursorPosition> FSavedPosition;
  std::unique_ptr<std::vector<uint8_t>> FSavedRecord;
};
