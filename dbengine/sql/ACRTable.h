#pragma once
// The table component and the copy of a dataset's rows into a table.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/sql/ACRDataSet.h"

// ---- the table component ----------------------------------------------------------------------

// Operation codes passed to the progress event of a table copy.
enum TACRTableOperation : uint8_t { toImport = 0, toExport = 1, toInsertSelect = 2, toRestructure = 3, toOther = 4 };
using TACRTableProgress =
    std::function<void(TComponent &Sender, double Progress, TACRTableOperation Operation, bool &Abort)>;

class TACRTable : public TACRDataSet {
public:
  TACRTable();
  ~TACRTable() override;
  // Statements make one for every table they read: the blocks are reused (TACRBlockShelf).
  static void *operator new(std::size_t N) { return TACRBlockShelf<sizeof(TACRTable)>::Take(N); }
  static void operator delete(void *P, std::size_t N) noexcept { TACRBlockShelf<sizeof(TACRTable)>::Put(P, N); }

  const std::string &TableName() const { return FTableName; }
  void SetTableName(const std::string &Value);
  bool Exclusive = false;
  int32_t MemoryTableAllocBy = 1000;
  bool Temporary() const { return FTemporary; }
  // True also sets DatabaseName to "TEMP".
  void SetTemporary(bool Value);
  TIndexDefs &IndexDefs() { return SettleRestructureIndexDefs(), FIndexDefs; } // SettleIndexDefs first
  const std::string IndexName() const { return FFieldsIndex ? "" : FIndexSelector; }
  void SetIndexName(const std::string &Value) { SetIndex(Value, false); }
  const std::string IndexFieldNames() const { return FFieldsIndex ? FIndexSelector : ""; }
  void SetIndexFieldNames(const std::string &Value) { SetIndex(Value, !Value.empty()); }
  bool Exists() { return GetExists(); }
  bool GetExists();
  TACRTableProgress OnProgress;

  // Whole-table operations; the table must be closed. CreateTable refuses columns whose rows
  // no dataset's record buffer holds with 30393 and makes nothing.
  void CreateTable();
  void DeleteTable(bool IgnoreForeignKeys = false);
  void EmptyTable();
  void RenameTable(const std::string &NewName);
  void RenameField(const std::string &OldName, const std::string &NewName);
  void DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys);
  // The whole table as a table stream; TableName takes the name the stream holds.
  void LoadFromStream(TStream &Stream);
  void SaveToStream(TStream &Stream, TCompressionAlgorithm Algorithm = caNone, uint8_t Mode = 1,
                    TACRPlainSizeField PlainSize = {});
  void LoadFromFile(const std::string &FileName);
  void SaveToFile(const std::string &FileName, TCompressionAlgorithm Algorithm = caNone, uint8_t Mode = 1,
                  TACRPlainSizeField PlainSize = {});
  // Never raise for create, copy, drop and rename failures: the log gets a line and the
  // result is false.
  bool ImportTable(TDataSet &Source, std::string &Log);
  bool RestructureTable(std::string &Log);

  void AddIndex(const std::string &Name, const std::string &Fields, TIndexOptions Options,
                const std::string &DescFields = "", const std::string &CaseInsFields = "");
  void DeleteIndex(const std::string &Name);
  std::string GetIndexNameForFields(const std::string &FieldNames, const std::string &DescFields,
                                    const std::string &CaseInsFields);

  // Keys and ranges on the current index.
  void SetKey();
  bool GotoKey();
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TVariant> &StartValues, const std::vector<TVariant> &EndValues);
  // The key buffer's key field count (0 = every field of the index) and exclusive flag.
  void SetKeyFieldCount(int32_t Count);
  void SetKeyExclusive(bool Exclusive);
  TField &GetIndexField(int32_t I);
  void Post() override;
  void Cancel() override;

  // The last AutoInc value of the named column (mapped by name).
  int64_t GetLastAutoInc(const std::string &FieldName);
  void SetLastAutoInc(int32_t FieldNo, int64_t Value);
  void DoProgress(TACRTableOperation Operation, double Progress, bool &Abort);
  void DataEvent(TDataEvent Event, const TField *Info = nullptr) override;

  // Master-detail: while the master source shows an open dataset, the table shows the range of
  // its current index whose first fields equal the master's MasterFields (one by one), and
  // follows the master's record. "Circular datalinks are not allowed" for a source that shows
  // this table or a dataset that follows it.
  TDataSource *MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(TDataSource *Value);
  const std::string &MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string &Value) { FMasterLink.SetFieldNames(Value); }
  TDataSource *GetDataSource() const override { return FMasterLink.DataSource(); }
  bool CanAppendDirect() const override;
  // Opens the table's engine cursor alone, as Open opens it (session, database, in-memory tables
  // alike; "Table not found" 10028; the definitions checked as a load checks them) but without
  // the dataset's field definitions, fields and buffers: see TACRDataSet::EngineCursorOnly. The
  // table must be closed.
  void OpenEngineCursorOnly();

protected:
  TACRCursor *CreateCursor() override;
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;
  void ApplyMasterLink() override { ApplyMasterRange(); }
  // A new record's index fields take the master fields' values.
  void DoOnNewRecord() override;

private:
  std::unique_ptr<TACRLocalCursor> CreateCursorObject(int32_t Code);
  std::unique_ptr<TACRLocalCursor> OpenTableCursor();
  TACRLocalCursor &CursorOrOpened(std::unique_ptr<TACRLocalCursor> &Temp);
  void AddMissingFieldDefs();
  void CheckDatabaseWritable();
  std::string ResolveIndexName(const std::string &Selector, bool FieldNames);
  void SetIndex(const std::string &Value, bool FieldNames);
  void SetKeyBuffer(int32_t Index, bool Clear);
  void PostKeyBuffer(bool Commit);
  bool SetCursorRange();
  // The range start and end keys from the master fields' values, key field count their number.
  void SetLinkRanges(const std::vector<TField *> &MasterFields);
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // Runs Fn with usage kind 3 and a short-lived cursor made by CreateCursorObject.
  template <class F>
  void WithTableCursor(int32_t Code, F &&Fn);
  // Runs Fn on the open cursor, or on a cursor opened for the call when the table is closed,
  // with the database held for index definitions; the definitions are read again afterwards.
  template <class F>
  void WithIndexCursor(F &&Fn);

  std::string FTableName;
  bool FTemporary = false;
  std::string FIndexSelector;
  bool FFieldsIndex = false;
  std::pair<std::string, int32_t> FAutoIncField{std::string(), -1};
  uint64_t FAutoIncGeneration = 0;
  TMasterDataLink FMasterLink{this};
};

// Copies every row of Source into Destination (fields matched by name, NULL values skipped)
// and reports row and field failures in Log, which stays empty when everything was copied.
// Progress goes to the OnProgress of the source (ReportThroughSource; a table then) or of the
// destination: at 0, at each whole percent, and at 100. Posted, when given, gets the bookmark of
// every row stored in Destination.
void CopyDataSet(TDataSet &Source, TACRTable &Destination, bool ReportThroughSource, std::string &Log,
                 TACRTableOperation Operation, std::vector<TBookmark> *Posted = nullptr);
