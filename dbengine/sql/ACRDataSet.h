#pragma once
// The dataset base of the table and query components, its BLOB stream and the field copier
// of direct appends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "dbengine/core/tables/ACRValuesKept.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRDatabaseComponent.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "platform/dataset/DB.h"
#include "platform/dataset/DataSet.h"

class TACRCursor;
class TACRExpression;
class TACRLocalCursor;
class TACRLocalBLOBStream;
class TACRTable;

// The stream a dataset hands out for a BLOB field, over the cursor's engine BLOB stream.
// Destroying it stores what was written (the dataset's CloseBlob) and marks the field modified.
class TACRBlobStream : public TACRStream {
public:
  // 10106 "Dataset is in read only mode" for a writing mode on a read-only dataset.
  TACRBlobStream(TField &Field, TBlobStreamMode Mode);
  ~TACRBlobStream() override;
  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  bool Modified() const;

private:
  TACRLocalBLOBStream *FBlob;
  TField &FField;
  TACRDataSet &FDataSet;
};

// ---- the dataset base -------------------------------------------------------------------------

// Operations that need the database attached (bits of the usage set).
enum TACRDatabaseUsage : uint8_t {
  duOpen = 0,
  duPrepared = 1,
  duExecSQL = 2,
  duTableOperation = 3,
  duFieldDefs = 4,
  duIndexDefs = 5,
  duProvider = 10
};

// The base of the table and query components: drives one engine cursor. Record buffers are the
// cursor's record buffer (record data, 6-byte record id, flag byte: the table above TACRCursor)
// and the calculated-field area.
// A zeroed block for a dataset's record or key buffers. Blocks of up to 256 and 1,024 bytes
// come from the thread's shelves of those sizes (every statement's table components make four
// record buffers and one key block each); a longer one is a block of its own. Watched
// (ACRRoomsWatched) a shelf's block is poisoned past Size, so that a touch past the buffer is
// reported.
struct TACRBufferBlockFree {
  size_t Size = 0;
  void operator()(uint8_t *P) const noexcept;
};
using TBufferBlock = std::unique_ptr<uint8_t[], TACRBufferBlockFree>;
TBufferBlock ACRNewBufferBlock(size_t Size);

class TACRDataSet : public TDataSet {
public:
  TACRDataSet();
  ~TACRDataSet() override;

  static std::string CurrentVersion() { return "4.00 "; }
  const std::string &SessionName() const { return FSessionName; }
  virtual void SetSessionName(const std::string &Value);
  const std::string &DatabaseName() const { return FDatabaseName; }
  // The name also sets InMemory (true for "MEMORY" in any letter case). "Cannot perform this
  // operation on an open database" while a database is attached.
  virtual void SetDatabaseName(const std::string &Value);
  // Assigned by a database that is renamed, without the checks.
  void AssignDatabaseName(const std::string &Value);
  bool InMemory() const { return FInMemory; }
  // True also sets DatabaseName to "MEMORY"; false leaves the name.
  void SetInMemory(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool StoreDefs = false;

  // The restructure lists are the advanced and foreign-key lists as the last load of the
  // definitions left them; they are copied when first asked for (see SettleRestructureDefs).
  TACRAdvFieldDefs &AdvFieldDefs() { return SettleRestructureDefs(), FAdvFieldDefs; }
  TACRForeignKeyDefs &ForeignKeyDefs() { return SettleRestructureDefs(), FForeignKeyDefs; }
  TACRAdvFieldDefs &RestructureFieldDefs() { return SettleRestructureDefs(), FRestructureFieldDefs; }
  TIndexDefs &RestructureIndexDefs() { return SettleRestructureIndexDefs(), FRestructureIndexDefs; }
  TACRForeignKeyDefs &RestructureForeignKeyDefs() { return SettleRestructureDefs(), FRestructureForeignKeyDefs; }
  TACRConstraintDefs &ConstraintDefs() {
    if (FConstraintsPending) CopyConstraintDefs();
    return FConstraintDefs;
  }
  // While open, the copy of the cursor's visible field definitions is made when first asked for.
  TACRFieldDefs &EngineFieldDefs() {
    if (FEngineFieldsPending) CopyEngineFieldDefs();
    return FEngineFieldDefs;
  }
  // The count of that list, without making the copy.
  int32_t EngineFieldCount() const;
  // While open, the copy of the cursor's index definitions is made when first asked for.
  TACRIndexDefs &EngineIndexDefs() {
    if (FEngineIndexPending) CopyEngineIndexDefs();
    return FEngineIndexDefs;
  }
  TACRCursor *Cursor() const;
  TACRDatabase *Database() const { return FDatabase; }

  // Closes the dataset.
  virtual void Disconnect() { Close(); }
  // Begins or ends an operation that needs the database: the first one finds it (11245 "Nil
  // pointer occured" when none), the last one releases it.
  virtual void SetDatabaseUsage(TACRDatabaseUsage Usage, bool On);
  bool UsageOn(TACRDatabaseUsage Usage) const { return (FUsage & (1u << Usage)) != 0; }
  // Runs Fn with the database held for Usage, letting go of it however Fn ends.
  template <class F>
  void WithDatabaseUsage(TACRDatabaseUsage Usage, F &&Fn) {
    SetDatabaseUsage(Usage, true);
    try {
      Fn();
    } catch (...) {
      SetDatabaseUsage(Usage, false);
      throw;
    }
    SetDatabaseUsage(Usage, false);
  }
  TACRDatabase *FindDatabase();
  void ReleaseDatabase(TACRDatabase *Database);

  // Engine-level access for the SQL layer's operators, the BLOB stream and the table copy.
  void ReadFieldValue(TACRVariant &Value, int32_t FieldIndex, bool Copy, bool Physical);
  void WriteFieldValue(const TACRVariant &Value, int32_t FieldIndex, bool Physical);
  TACRLocalBLOBStream *OpenBlob(TField &Field, TBlobStreamMode Mode);
  void CloseBlob(TField &Field);
  bool IsWideMemoField(const TField &Field);
  void GetCurrentRecordID(TACRRecordID &ID);
  void SetSearchCondition(TACRExpression *Expression);
  void SetProjection(const std::vector<std::string> &Fields, const std::vector<std::string> &Aliases);
  void DeleteAllRecords();
  void UpdateAllRecords(const std::vector<std::string> &FieldNames, const std::vector<const TACRVariant *> &Values);
  void BeginRead();
  void EndRead();
  void SwitchToIndex(const std::string &IndexName);
  bool ResetCursorRange();

  // Direct appends for bulk copies (result tables, INSERT ... SELECT): a record is filled in the
  // engine cursor's record buffer and inserted as Post inserts it (defaults and AutoInc values,
  // constraints, indexes), without the dataset's states, events, field objects and buffer copies.
  // CanAppendDirect: open in browse mode, writable, with nothing that Append and Post would run
  // on the way (insert and post events, OnNewRecord, calculated fields, data sources, a master).
  virtual bool CanAppendDirect() const;
  // A new record (every field NULL, then the defaults and AutoInc values) in the cursor's
  // layout; valid until the post or cancel.
  uint8_t *BeginDirectAppend();
  // Inserts the record begun; a refused row raises the error Post raises for it.
  void PostDirectAppend();
  // Drops the record begun (BLOB streams opened for it go).
  void CancelDirectAppend();
  // After a run of direct appends or updates: the dataset shows the row the cursor stands on
  // (the last one appended or updated), as after Post.
  void EndDirectAppend();
  // Direct updates for statements that change rows, on the same terms: the stored row ID is read
  // into the engine cursor's record buffer (nullptr when it is gone; valid until the post), its
  // fields are changed there, and PostDirectUpdate stores it as Post stores an edit (constraints,
  // indexes), raising the error Post raises. Not for tables with BLOB columns, whose edits keep
  // their blocks through the dataset.
  bool CanUpdateDirect() const;
  uint8_t *BeginDirectUpdate(const TACRRecordID &ID);
  void PostDirectUpdate();
  // Direct deletes, on the same terms and with nothing Delete would run on the way (its
  // events): the stored row ID is read into the engine cursor's record buffer and deleted as
  // Delete deletes the current row, raising the error Delete raises; false when it is gone.
  // EndDirectAppend ends a run of them.
  bool CanDeleteDirect() const;
  bool DeleteDirect(const TACRRecordID &ID);
  // A run of direct deletes that places the engine cursor once, after the last row deleted, as
  // that row's delete alone would have placed it (and not after each row): Begin starts it; End
  // places the cursor after Last (none: where the run left it) and ends the run as
  // EndDirectAppend does; Abandon only stops placing late (a run that failed).
  void BeginDirectDeletes();
  void EndDirectDeletes(const TACRRecordID *Last);
  void AbandonDirectDeletes();
  // The record the dataset shows (or the one it edits), in the cursor's layout; nullptr when none.
  const uint8_t *CurrentRecordData() { return GetActiveRecordBuffer(); }
  // The size of a record as the dataset keeps it (the cursor's record and the calculated area).
  int32_t DataSetRecordSize() { return GetRecordSize(); }
  // Shows a record kept before (DataSetRecordSize bytes taken from CurrentRecordData) as the
  // current one, without moving the cursor: its fields read from it.
  void ShowRecordData(const uint8_t *Record) { ShowRecord(Record); }
  TACRLocalCursor *EngineCursor() const { return FLocal; }
  // A statement's single-table read holds the engine cursor alone (TACRTable::OpenEngineCursorOnly):
  // the dataset stays closed (no fields, record or key buffers) and shows the cursor's own
  // record (CurrentRecordData, ReadFieldValue); the reader steps the cursor itself. Closing the
  // dataset, or CloseEngineCursorOnly, lets the cursor and the database go.
  bool EngineCursorOnly() const { return FEngineCursorOnly; }
  void CloseEngineCursorOnly();
  // For an owner that destroys the dataset once it is closed: lists that wait for the cursor's
  // definitions (the advanced and restructure lists) are dropped as it closes, not built.
  void DiscardPendingDefinitions() { FDestroying = true; }

  // Search without filter text: key fields ";"-separated, one value per field; NULL finds NULL.
  bool Locate(const std::string &KeyFields, const std::vector<TVariant> &KeyValues, TLocateOptions Options) override;
  TVariant Lookup(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                  const std::string &ResultFields) override;
  // Hook for filters and searches by condition: a record of the dataset passes when the
  // condition (bound to the record) holds.
  virtual bool AcceptRecord(TACRExpression &Condition, const uint8_t *Record);
  // Hand the filter to the cursor or take it away: opening applies it when Filtered (else
  // clears it) and refreshing clears and applies it again. Applying parses the filter text
  // (its errors raise here) and installs OnFilterRecord when assigned. 10269 / 10270 "Nil
  // pointer occured" without a cursor.
  virtual void ApplyFilter();
  virtual void ClearFilter();
  // Filter switch, text, options and handler; while open each moves to the first record that
  // passes (10267 / 10266 / 10275 without a cursor).
  void SetFiltered(bool Value) override;
  void SetFilterText(const std::string &Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetFilterData(const std::string &Text, TFilterOptions Options);
  void SetOnFilterRecord(std::function<void(TDataSet &, bool &Accept)> Value) override;
  // Asks OnFilterRecord about a record (a buffer in the cursor's record layout); errors of the
  // handler go to the dataset exception handler and the accept value stands.
  bool FilterRecordCallback(const uint8_t *Record);
  // The first, last, next or prior record that passes the filter text and handler, also on an
  // unfiltered dataset (which stays unfiltered). 10268 without a cursor.
  bool FindRecord(bool Restart, bool GoForward) override;

  void SetActive(bool Value) override;
  bool GetFieldData(const TField &Field, void *Buffer) override;
  void SetFieldData(TField &Field, const void *Buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField &Field, TBlobStreamMode Mode) override;
  bool BookmarkValid(const uint8_t *Bookmark) override;
  int32_t CompareBookmarks(const uint8_t *B1, const uint8_t *B2) override;
  bool GetCurrentRecord(uint8_t *Buffer) override;

protected:
  // The cursor to open; nullptr here.
  virtual TACRCursor *CreateCursor() { return nullptr; }
  virtual void DestroyCursor();
  virtual void ApplyMasterLink() {}

  uint8_t *AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t *&Buffer) override;
  TGetResult GetRecord(uint8_t *Buffer, TGetMode Mode, bool DoCheck) override;
  int32_t GetRecordSize() override;
  void InitRecord(uint8_t *Buffer) override;
  void InternalInitRecord(uint8_t *Buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalPost() override;
  void InternalAddRecord(uint8_t *Buffer, bool Append) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const uint8_t *Bookmark) override;
  void InternalSetToRecord(uint8_t *Buffer) override;
  void GetBookmarkData(uint8_t *Buffer, uint8_t *Data) override;
  void SetBookmarkData(uint8_t *Buffer, const uint8_t *Data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t *Buffer) override;
  void SetBookmarkFlag(uint8_t *Buffer, TBookmarkFlag Value) override;
  bool GetCanModify() override { return !FReadOnly; }
  // A result cursor held by the processor is open without being owned here.
  bool IsCursorOpen() const override { return FCur != nullptr; }
  void ClearCalcFields(uint8_t *Buffer) override;
  uint8_t *CalcFieldArea(const TField &Field, int32_t RecordBufferSize, const uint8_t *Buffer) const;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  void SetRecNo(int32_t N) override;

  // The buffer that field access uses in the current state.
  uint8_t *GetActiveRecordBuffer();
  void BuildIndexFieldMap();
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  void InitKeyBuffer(uint8_t *Buffer);
  TACRLocalCursor &LocalCursor(int32_t NilCode) const;
  int32_t KeyBufferSize() const;

  // Key buffers: lookup key, range start, range end, current range start, current range end,
  // saved key. After the key data: modified byte, exclusive byte, int32 key field count.
  enum { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, KeyBufferCount };
  uint8_t *FKeyBuffers[KeyBufferCount] = {};
  uint8_t *FKeyBuffer = nullptr;
  int32_t FIndexFieldCount = 0;
  std::vector<uint16_t> FIndexFieldNumbers;
  int32_t FKeySize = 0;
  TACRCursor *FResultCursor = nullptr;
  bool FPosted = false;
  bool FPositionSet = false;
  bool FProjection = false;
  uint8_t *FFilterBuffer = nullptr;
  TIndexDefs FIndexDefs{this};
  TIndexDefs FRestructureIndexDefs;
  // The restructure index list is FIndexDefs as the last update of the index list left it,
  // copied when first asked for: whatever changes FIndexDefs settles it first.
  bool FRestructureIndexPending = false;
  void SettleRestructureIndexDefs() {
    SettleIndexDefs();
    if (!FRestructureIndexPending) return;
    FRestructureIndexPending = false;
    FRestructureIndexDefs.Assign(FIndexDefs);
  }
  // The engine index list waits to be copied from the open cursor's.
  bool FEngineIndexPending = false;
  // The engine field list waits to be copied from the open cursor's visible definitions.
  bool FEngineFieldsPending = false;
  void CopyEngineFieldDefs();
  void CopyEngineIndexDefs();

  // Makes the cursor the dataset's own (unless it is the held result cursor).
  void AdoptCursor(TACRCursor *Cursor);
  // Builds the lists still waiting for the cursor's definitions (before they change or go).
  void SettleCursorDefinitions() {
    if (FEngineFieldsPending) CopyEngineFieldDefs();
    if (FAdvPending) BuildAdvFieldDefs();
    if (FEngineIndexPending) CopyEngineIndexDefs();
    if (FConstraintsPending) CopyConstraintDefs();
    if (FIndexDefsPending) BuildIndexDefs();
  }
  // The constraint list waits to be copied from the open cursor's, as the advanced list does.
  bool FConstraintsPending = false;
  void CopyConstraintDefs();
  // The index list (FIndexDefs) waits to be made from the open cursor's index definitions, as
  // the advanced list does; whatever reads FIndexDefs builds it first (SettleIndexDefs).
  bool FIndexDefsPending = false;
  void BuildIndexDefs();
  void SettleIndexDefs() {
    if (FIndexDefsPending) BuildIndexDefs();
  }

  // Fills the field, advanced, foreign-key and constraint definitions from an open cursor.
  // Fresh: the cursor read the table's definitions as it opened just now, so they are taken as
  // they stand instead of being read again.
  void LoadDefinitions(TACRLocalCursor &Cursor, bool Fresh = false);
  // Set when the dataset's own cursor has just opened (its definitions fresh) until the first
  // load of the definitions after it.
  bool FCursorDefinitionsFresh = false;
  // The engine cursor is held alone, the dataset closed (EngineCursorOnly).
  bool FEngineCursorOnly = false;
  // Six key buffers of KeyBufferSize bytes in one block (FKeyBuffers point into it).
  TBufferBlock FKeyBlock;
  bool LocateRecord(const std::string &KeyFields, const std::vector<TVariant> &KeyValues, TLocateOptions Options);
  // Moves the cursor to the first record that the parsed condition "fields = values" finds
  // (NULL equals NULL).
  bool LocateByCondition(TACRLocalCursor &Cursor, const std::string &KeyFields,
                         const std::vector<TACRVarValue> &KeyValues, bool CaseInsensitive, bool PartialKey);

private:
  // Whether the cursor's record passes the filter text and the handler (a search that walks).
  bool PassesFilter(const uint8_t *Record);
  // Makes the restructure lists the copies of the advanced and foreign-key lists that the last
  // load left pending. Every way to those lists settles first, so a change to one never shows
  // in the other and the copies hold the lists as loaded; a table only read by a statement
  // never makes them, and closing hands the advanced list over instead of copying it.
  void SettleRestructureDefs() {
    if (FAdvPending) BuildAdvFieldDefs();
    if (FRestructurePending) CopyRestructureDefs();
  }
  void CopyRestructureDefs();
  bool FRestructurePending = false;
  // The advanced list of the dataset's own cursor is built from the cursor's definitions when
  // first asked for, or as the cursor goes; a table only read by a statement and then destroyed
  // never builds it. Whatever changes the cursor's definitions first builds it.
  void BuildAdvFieldDefs();
  bool FAdvPending = false;
  // Set while the dataset is destroyed: the pending lists are not built for nobody.
  bool FDestroying = false;

  std::unique_ptr<TACRExpression> FFilterExpression; // the parsed filter text the cursor holds
  std::unique_ptr<TACRExpression> FLocateCondition;
  bool FFinding = false; // a search applies the filter of an unfiltered dataset
  std::unique_ptr<TACRCursor> FCursor;
  TACRCursor *FCur = nullptr;
  TACRLocalCursor *FLocal = nullptr;
  uint64_t FCursorGeneration = 0; // counts the cursors the dataset took
  std::vector<TBufferBlock> FBufferPool;
  std::string FSessionName;
  std::string FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  uint16_t FUsage = 0;
  TACRDatabase *FDatabase = nullptr;
  std::vector<uint8_t> FSavedEditBuffer;
  TACRConstraintDefs FConstraintDefs;
  TACRFieldDefs FEngineFieldDefs;
  TACRIndexDefs FEngineIndexDefs;
  TACRAdvFieldDefs FAdvFieldDefs;
  TACRForeignKeyDefs FForeignKeyDefs;
  TACRAdvFieldDefs FRestructureFieldDefs;
  TACRForeignKeyDefs FRestructureForeignKeyDefs;
  friend class TACRTable;
};

// ACRCheckTextFits and ACRCheckValueKept (what a copy keeps): dbengine/core/tables/ACRValuesKept.h.

// Copies field values into a record begun with BeginDirectAppend. A value of the same base type
// and size is copied as stored (a text up to its terminator, the rest of the slot cleared); any
// other value (another type or size, a BLOB) goes through a value and is converted as
// WriteFieldValue converts it. What each target slot needs is worked out once and kept while
// the same pair of fields comes back.
class TACRFieldCopier {
public:
  // Field SourceField (visible number) of Source's current record into the physical field
  // TargetField of Record (Target's record layout). A NULL makes the field NULL when WriteNull,
  // else leaves it as it is (its default). Slot numbers the target columns of the caller.
  void Copy(int32_t Slot, TACRDataSet &Source, int32_t SourceField, TACRDataSet &Target, int32_t TargetField,
            uint8_t *Record, bool WriteNull);
  // The same into a record of an engine cursor's layout (a table that no dataset shows).
  void Copy(int32_t Slot, TACRDataSet &Source, int32_t SourceField, TACRLocalCursor &Target, int32_t TargetField,
            uint8_t *Record, bool WriteNull);
  // A value into the physical field TargetField of Record, as Copy writes it.
  static void Write(const TACRVariant &Value, TACRDataSet &Target, int32_t TargetField, uint8_t *Record,
                    bool WriteNull);
  static void Write(const TACRVariant &Value, TACRLocalCursor &Target, int32_t TargetField, uint8_t *Record,
                    bool WriteNull);
  // Whether values of field A are stored in field B byte for byte (same base type and size,
  // not a BLOB).
  static bool SameStorage(const TACRFieldDef &A, const TACRFieldDef &B);
  // An empty text copied as stored becomes NULL, as the dataset's text fields store it.
  bool EmptyTextAsNull = false;
  // A value converted on its way (another type or size) is checked by ACRCheckValueKept first.
  bool KeepValues = false;
  // Forgets the pairs worked out (before a copy into another table).
  void Reset() { FPlans.clear(); }

private:
  enum TMode : uint8_t { cmFixed, cmText, cmWideText, cmValue };
  struct TPlan {
    TACRDataSet *Source = nullptr;
    TACRLocalCursor *Target = nullptr;
    int32_t SourceField = -1, TargetField = -1;
    int32_t SourcePhysical = -1;
    int32_t SourceOffset = 0, TargetOffset = 0, Size = 0;
    TMode Mode = cmValue;
  };
  std::vector<TPlan> FPlans;
  TACRVariant FValue;
};

// The value of an integer field (visible number) of the dataset's current record, read as stored;
// false when the field is not of an integer type or the dataset shows no record.
bool ReadStoredInteger(TACRDataSet &DataSet, int32_t Field, int64_t &Value, bool &Null);

// Where errors of OnFilterRecord handlers go (they do not stop a scan); the handler receives
// the error's message. None is set at start; returns the previous handler.
using TACRDataSetExceptionHandler = std::function<void(const std::string &Message)>;
TACRDataSetExceptionHandler SetDataSetExceptionHandler(TACRDataSetExceptionHandler Handler);
