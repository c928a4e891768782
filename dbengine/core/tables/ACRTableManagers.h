#pragma once
// The managers a table data delegates its storage to: column definitions and their defaults,
// index definitions with the open B-tree index objects, and the table's AutoInc sequences.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/storage/ACRBaseEngine.h"

class TACRBaseSession;
class TACRDatabaseData;
class TACRTableData;
class TACRTableCursor;
class TACRBaseSequenceManager;

class TACRBaseSequenceManager {
public:
  explicit TACRBaseSequenceManager(TACRDatabaseData *Database);
  virtual ~TACRBaseSequenceManager() = default;

  // 30013 "Sequence #%d not found" for an unknown id.
  virtual TACRSequenceDef *GetSequence(int32_t ID);
  // The definition's next value, recorded as the session's last value (when there is a
  // session). 30010 for an unknown id.
  virtual int64_t NextValue(TACRBaseSession *Session, int32_t ID);
  // 30011 for an unknown id; 30012 when the session took no value from it yet.
  virtual int64_t LastValue(TACRBaseSession *Session, int32_t ID);
  // "$S_Autoinc$<table>$<field>", with a random suffix while the name is taken.
  std::string MakeAutoIncSequenceName(const std::string &FieldName, const std::string &TableName) const;

  TACRSequenceDefs &Sequences() { return FSequences; }

private:
  TACRSequenceDefs FSequences;
  TACRDatabaseData *FDatabase;
};

class TACRBaseFieldManager {
public:
  TACRBaseFieldManager(TACRTableData *TableData, TACRBaseSequenceManager *Sequences);
  virtual ~TACRBaseFieldManager() = default;
  // The definition list's stream form, written and read with the format version 4.0.
  virtual void LoadFromStream(TStream &Stream);
  virtual void SaveToStream(TStream &Stream);
  // Writes the non-NULL defaults into their slots and, with WithAutoInc, the next value of
  // each AutoInc column's sequence (cut to the column's width).
  void ApplyDefaults(TACRBaseSession *Session, uint8_t *Record, bool WithAutoInc);

  TACRFieldDefs &FieldDefs() { return FFieldDefs; }
  void SetTableData(TACRTableData *T) { FTableData = T; }
  double FormatVersion = 4.0;

private:
  TACRFieldDefs FFieldDefs;
  TACRTableData *FTableData;
  TACRBaseSequenceManager *FSequences;
};

class TACRBaseIndexManager {
public:
  explicit TACRBaseIndexManager(TACRTableData *TableData);
  // Drops the temporary indexes (session -2) and frees the open index objects.
  virtual ~TACRBaseIndexManager();
  TACRBaseIndexManager(const TACRBaseIndexManager &) = delete;
  TACRBaseIndexManager &operator=(const TACRBaseIndexManager &) = delete;

  // The definitions' stream form, then the table page manager's.
  virtual void LoadFromStream(TStream &Stream);
  virtual void SaveToStream(TStream &Stream);
  // The page manager of temporary indexes, made on first use.
  virtual TACRPageManager *GetIndexPageManager();
  virtual void AssignIndexDefs(const TACRIndexDefs &Defs);
  TACRPageManager *GetPageManagerForIndex(const TACRIndexDef &Def);
  int32_t FindIndexForFields(const std::vector<std::string> *Names, const std::vector<std::string> *Directions,
                             const std::vector<std::string> *CaseOptions) const;

  TACRBTreeIndex *FindOpenIndex(int32_t ID) const;
  TACRBTreeIndex *GetIndex(int32_t ID);
  // 20018 "Index not found" for an unknown id.
  TACRBTreeIndex *OpenIndex(int32_t ID);
  void CloseIndex(int32_t ID);
  // Gives the definition a new object id, appends a copy and builds it; returns the id.
  int32_t AddIndex(TACRTableCursor &Cursor, TACRIndexDef &Def);
  // Builds the index from the table's rows; on failure the table's copy of the definition is
  // deleted and the failure raised again.
  void BuildIndex(TACRTableCursor &Cursor, TACRIndexDef &Def);
  void ReleaseIndex(int32_t SessionID, int32_t ID);
  void ReleaseAllIndexes(int32_t SessionID);
  void DropIndex(int32_t SessionID, int32_t ID);
  void DropAllIndexes(int32_t SessionID);
  void DropTemporaryIndexes(int32_t SessionID);
  // With KeyChecked, the indexes listed there refuse a key equal to another record's: the
  // indexes are then put back as they were and EACRKeyRefused raised.
  void InsertKeys(TACRTableCursor &Cursor, const std::vector<int32_t> *KeyChecked = nullptr);
  void UpdateKeys(TACRTableCursor &Cursor, const std::vector<int32_t> *KeyChecked = nullptr);
  // Reads the current record into the cursor's buffer first, unless the caller says it holds it.
  void DeleteKeys(TACRTableCursor &Cursor, bool RowInBuffer = false);
  void GetRecordByIndex(int32_t SessionID, TACRGetRecordRequest &Request);
  // 11497 "Cannot find index by ID = %d" for an unknown id.
  int CompareRecordKeys(int32_t ID, const uint8_t *A, const int32_t *Columns, const uint8_t *B);
  // Reached only from the disabled index lookup of a cursor.
  [[noreturn]] void FindKeyByIndexLookup();
  [[noreturn]] void GotoKeyByIndexLookup();

  TACRIndexDefs &IndexDefs() { return FIndexDefs; }
  // Moves the manager to another table data; open index objects are closed.
  void SetTableData(TACRTableData *T);

private:
  void CommitTemporaryPages(int32_t SessionID, bool Touched);
  void ApplyKeys(TACRTableCursor &Cursor, int Op, const std::vector<int32_t> *KeyChecked = nullptr);

  TACRTableData *FTableData;
  TACRIndexDefs FIndexDefs;
  std::vector<std::unique_ptr<TACRBTreeIndex>> FOpenIndexes;
  std::unique_ptr<TACRTemporaryPageManager> FTemporaryPages;
};
