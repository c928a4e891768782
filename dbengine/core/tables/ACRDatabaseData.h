#pragma once
// One open database on the engine side: its tables, its connected sessions and the numbering
// of every definition object of its tables; and the accessors of one field of a record buffer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"

class TACRBaseSession;
class TACRTableData;
class TACRTableCursor;

class TACRDatabaseData {
public:
  TACRDatabaseData();
  // Frees the remaining table datas, always the first of the list.
  virtual ~TACRDatabaseData();
  TACRDatabaseData(const TACRDatabaseData &) = delete;
  TACRDatabaseData &operator=(const TACRDatabaseData &) = delete;

  virtual void ConnectSession(TACRBaseSession *Session);
  virtual void DisconnectSession(TACRBaseSession *Session);
  virtual void CloseDatabase() {}
  // Every table data's name, in list order.
  virtual void GetTableNames(std::vector<std::string> &Names);
  // Case-insensitive.
  virtual bool TableExists(const std::string &Name);
  virtual void OpenDatabase() {}
  virtual TACRTableData *CreateTableData(TACRTableCursor &Cursor) = 0;
  // The table whose name equals the cursor's table name, both upper-cased; nullptr when none.
  virtual TACRTableData *FindTableData(TACRTableCursor &Cursor);
  // Find, else create, as one locked step.
  virtual TACRTableData *GetTableData(TACRTableCursor &Cursor);
  virtual double GetFileVersion() { return 0.0; }
  virtual int32_t GetFileHeaderInteger() { return 0; }
  virtual int32_t GetFreePageCount() { return 0; }
  virtual bool IsFileEncrypted() { return false; }
  virtual bool GetFileHeaderOption() { return true; }
  virtual bool CheckPassword() { return true; }
  virtual void CopyDatabaseFile() {}
  virtual void CreateDatabase() {}
  virtual bool DatabaseExists() { return false; }
  virtual void GetSessionTables() {}
  virtual bool LockTable() { return true; }
  virtual bool UnlockTable() { return true; }

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  // For scoped locking.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  // The next object id; beyond the int32 range is a range error.
  int32_t NextObjectId();
  // The counter behind NextObjectId.
  TACRSequenceDef &ObjectIdSequence() { return *FObjectIdSequence; }

  const std::string &DatabaseName() const { return FDatabaseName; }
  int32_t TableCount() const { return static_cast<int32_t>(FTables.size()); }
  TACRTableData *Table(int32_t I) const { return FTables[static_cast<size_t>(I)].get(); }
  int32_t SessionCount() const { return static_cast<int32_t>(FSessions.size()); }
  // The table data by name (case-insensitive); nullptr when none.
  TACRTableData *FindTableByName(const std::string &Name);

  // Table datas enter the list when created and leave it when they destroy themselves.
  TACRTableData *AddTableData(std::unique_ptr<TACRTableData> Table);
  // Takes the table data out of the list and destroys it.
  void RemoveTableData(TACRTableData *Table);

protected:
  std::recursive_mutex FLock;
  std::string FDatabaseName;
  std::vector<std::unique_ptr<TACRTableData>> FTables;

private:
  std::vector<TACRBaseSession *> FSessions;
  std::unique_ptr<TACRSequenceDef> FObjectIdSequence;
};

// The engine's database datas, found by name ("MEMORY", "TEMP"). Every database data is listed
// here from its construction to its destruction; the latest listed of a name is found first.
class TACRDatabaseDataList {
public:
  static TACRDatabaseDataList &Instance();
  void Add(TACRDatabaseData *D);
  void Remove(TACRDatabaseData *D);
  // Upper-cased names compare.
  TACRDatabaseData *Find(const std::string &Name);

private:
  std::recursive_mutex FLock;
  std::vector<TACRDatabaseData *> FItems;
};

// Copies field N of Record into Destination. False, copying nothing, when the field is NULL.
// Ansi text: the text and its terminator (never more than the slot holds); wide text: a
// pointer to the text inside the record (a const char16_t *); BLOB columns: nothing; others:
// the slot. 10000 for a field number past the count; 10002 / 10733 when copying fails.
bool GetRecordFieldData(int32_t FieldNo, const TACRFieldDefs &Defs, void *Destination, const uint8_t *Record);
// Writes field N of Record from Source; nullptr makes the field NULL. Ansi text: Source is the
// zero-terminated text; wide text: Source points to a const char16_t * to the zero-terminated
// text. An empty text makes the field NULL; a too long one is cut to the slot. 10004 for a
// field number past the count; 10732 / 10734 when copying fails.
void SetRecordFieldData(int32_t FieldNo, const TACRFieldDefs &Defs, const void *Source, uint8_t *Record);

// Whether field N of the record is NULL (its bit in the NULL bitmap is set).
bool IsFieldNull(const uint8_t *Record, int32_t FieldNo);
void SetFieldNull(uint8_t *Record, int32_t FieldNo, bool Null);
