#pragma once
// The temporary database "TEMP": append-only tables whose first rows stay in memory and the
// rest go to a private temporary file, with a second file for BLOB values.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/storage/ACRPage.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "dbengine/core/tables/ACRTableData.h"

// A private temporary file that has no name in the file system: it is made with mkstemp and
// unlinked at once, so nothing is left behind whatever happens to the process.
std::unique_ptr<TACRFileStream> ACRCreateAnonymousTempFile(std::string &NameUsed);

class TACRTemporaryRecordManager : public TACRBaseRecordManager {
public:
  // 10124 "Invalid record size = 0". MemoryRowLimit -1 takes a tenth of the free memory.
  TACRTemporaryRecordManager(int32_t RecordSize, int32_t GrowthStep, int32_t WriteBufferRows,
                             int32_t MemoryRowLimit = -1);
  ~TACRTemporaryRecordManager() override;

  int32_t GetRecordSize() const override { return FRecordSize; }
  int64_t GetRecordCount() const override { return FRecordCount; }
  void EmptyRecords(int32_t) override;
  bool InsertRecord(const uint8_t *Buffer, TACRRecordID &ID) override;
  bool RecordExists(const TACRRecordID &ID) override;
  void GetRecord(TACRGetRecordRequest &Request) override;
  int64_t GetRecNo(const TACRRecordID &ID) override;

  void FlushWriteBuffer();
  // The store's state, its memory rows and its row file.
  void SaveToStream(TStream &Stream) override;
  void LoadFromStream(TStream &Stream) override;
  void ReadRow(uint8_t *Destination, int64_t Row);

  static int64_t RowOf(const TACRRecordID &ID);
  static TACRRecordID IDOf(int64_t Row);
  int32_t MemoryRowLimit() const { return FMemoryRowLimit; }
  int32_t RowsInMemory() const { return FRowsInMemory; }
  bool HasRowFile() const { return FRowFile != nullptr; }
  const std::string &RowFileName() const { return FRowFileName; }

private:
  int32_t FRecordSize;
  int64_t FRecordCount = 0;
  int32_t FWriteBufferCapacity;
  int32_t FRowsInMemory = 0;
  uint8_t *FMemory = nullptr;
  int32_t FMemoryCapacity = 0;
  std::vector<uint8_t> FWriteBuffer;
  int32_t FPending = 0;
  std::unique_ptr<TACRFileStream> FRowFile;
  std::string FRowFileName;
  int32_t FMemoryRowLimit;
  int32_t FGrowthStep;
};

class TACRTemporaryDatabaseData : public TACRDatabaseData {
public:
  TACRTemporaryDatabaseData();
  TACRTableData *CreateTableData(TACRTableCursor &Cursor) override;
  // A connected session works with session id 0, as in the MEMORY database (-1 stays the mark
  // of a session that is not connected).
  void ConnectSession(TACRBaseSession *Session) override;

  // Rows a new table keeps in memory; -1 = a tenth of the free memory (tests set a small one).
  int32_t MemoryRowLimit = -1;
};

class TACRTemporaryTableData : public TACRTableData {
public:
  TACRTemporaryTableData(TACRDatabaseData *Database, const std::string &TableName, int32_t MemoryRowLimit);
  ~TACRTemporaryTableData() override;

  // Made on first use: only indexes keep pages, and most temporary tables (query results) have none.
  TACRPageManager *GetPageManager() override;
  void CreateRecordManager(int32_t AllocBy) override;
  // 10132 without fields; 11426 for a foreign key.
  void CreateTable(TACRTableCursor &Cursor, const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                   const TACRConstraintDefs &Constraints) override;
  // Drops the indexes; destroys the table data unless it is kept while cursors remain.
  void DeleteTable(int32_t SessionID, bool Keep);
  void EmptyTable(TACRTableCursor *Cursor) override;
  void AttachCursor(TACRTableCursor &Cursor) override;
  // The last cursor to go takes the table with it, unless it asks to keep it.
  void DetachCursor(TACRTableCursor &Cursor) override;
  int64_t RecordIDToNumber(const TACRRecordID &ID) override;
  TACRRecordID NumberToRecordID(int64_t N) override;
  int CompareRecordIDs(const TACRRecordID &A, const TACRRecordID &B) override;
  TBLOBStream OpenBLOB(TACRTableCursor &Cursor, int32_t Mode, int32_t FieldNo) override;
  void WriteBLOB(TACRTableCursor &Cursor, int32_t FieldNo, TBLOBStream &Blob) override;
  void FreeBLOBData(uint8_t *, int32_t) override {}
  bool InsertRecord(TACRTableCursor &Cursor) override;
  bool DeleteRecord(TACRTableCursor &) override { return false; }
  bool UpdateRecord(TACRTableCursor &) override { return false; }
  [[noreturn]] void DeleteAllRecords(TACRTableCursor &Cursor) override;
  int64_t GetRecordCount() override;
  void GetRecordIDByRecNo(TACRTableCursor &Cursor, int64_t N) override;
  int64_t GetRecNoByRecordID(const TACRRecordID &ID) override;

  // The temporary table's own stream form (fields, indexes with their pages, rows, BLOB file).
  // A load gives the table a new "TEMPORARY_TABLE_" name and takes over only a fully read form.
  void SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize) override;
  void LoadFromStream(TStream &Stream) override;
  void OpenBLOBFile();
  void CloseBLOBFile();
  TACRTemporaryRecordManager *RowStore() const {
    return static_cast<TACRTemporaryRecordManager *>(FRecordManager.get());
  }
  bool HasBLOBFile() const { return FBLOBFile != nullptr; }
  const std::string &BLOBFileName() const { return FBLOBFileName; }

private:
  void ReadForm(TStream &Stream);
  void Rehome();
  std::unique_ptr<TACRFileStream> FBLOBFile;
  std::string FBLOBFileName;
  int32_t FWriteBufferRows = 10;
  int32_t FGrowthStep = 1000;
  int32_t FMemoryRowLimit;
  std::unique_ptr<TACRTemporaryPageManager> FPageManager;
};
