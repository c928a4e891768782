#pragma once
// The session component of the dataset layer and the process's list of sessions. A default
// session exists from start-up, so datasets that name no session work without one.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/ACRBase.h"
#include "dbengine/core/ACRCompression.h"
#include "dbengine/core/ACRStreams.h"
#include "dbengine/core/ACRTypes.h"
#include "dbengine/core/ACRVariant.h"
#include "platform/dataset/DB.h"
#include "platform/dataset/DataSet.h"
#include "platform/vclstream/Classes.h"

class TACRBaseSession;
class TACRCursor;
class TACRDataSet;
class TACRExpression;
class TACRLocalCursor;
class TACRLocalBLOBStream;
class TACRSession;
class TACRSessionList;
class TACRTable;

// Held by an active session; a session is active while it holds one.
class TACRSessionComponentManager {};

// What a session's database-notification callback is told.
enum class TACRDatabaseNotifyCode : int32_t { Opened = 0, Closing = 1, Added = 2, Removed = 3 };

// ---- definition lists of the dataset layer ----------------------------------------------------

// A column as the dataset layer describes it beyond the platform's field defs: the declared
// type, AutoInc sequence settings, default, minimum and maximum, and BLOB compression.
class TACRAdvFieldDef {
public:
  TACRAdvFieldDef();
  void Assign(const TACRAdvFieldDef &Source); // the three values are copied

  std::string Name;
  TACRAdvFieldType FieldType = 0;
  bool Required = false;
  int32_t Size = 0;
  std::unique_ptr<TACRVariant> DefaultValue, MinValue, MaxValue;
  int64_t AutoIncIncrement = 1;
  int64_t AutoIncInitialValue = 0;
  int64_t AutoIncMinValue = 0;
  int64_t AutoIncMaxValue = INT64_MAX;
  bool AutoIncCycle = false;
  TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 102400;
};

class TACRAdvFieldDefs {
public:
  void Assign(const TACRAdvFieldDefs &Source);
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TACRAdvFieldDef *GetItem(int32_t Index) const; // ERangeError outside 0..count-1
  TACRAdvFieldDef *AddFieldDef();
  // Case-insensitive; 30349 "Field '%s' not found" when none.
  void DeleteFieldDef(const std::string &Name);
  TACRAdvFieldDef *FindFieldDef(const std::string &Name) const;
  bool HasVarStringField() const;
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TACRAdvFieldDef>> FItems;
};

struct TACRForeignKeyDef {
  std::string Name;
  uint8_t Match = 0;    // TACRForeignKeyMatch
  uint8_t OnDelete = 0; // TACRReferentialRule
  uint8_t OnUpdate = 0;
  std::string ReferencedTable;
  std::string Columns; // ";"-separated
};

class TACRForeignKeyDefs {
public:
  void Assign(const TACRForeignKeyDefs &Source);
  TACRForeignKeyDef *Add();
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TACRForeignKeyDef *Items(int32_t Index) const; // nullptr outside 0..count-1

private:
  std::vector<std::unique_ptr<TACRForeignKeyDef>> FItems;
};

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

// ---- the database component -------------------------------------------------------------------

class TACRLockParamsEditor {
public:
  int32_t RetryCount() const { return FRetryCount; }
  void SetRetryCount(int32_t V) { if (V > 0) FRetryCount = V; }
  int32_t Delay() const { return FDelay; }
  void SetDelay(int32_t V) { if (V >= 0) FDelay = V; }
  void Assign(const TACRLockParamsEditor &S) { FRetryCount = S.FRetryCount, FDelay = S.FDelay; }

private:
  int32_t FRetryCount = 10, FDelay = 500;
};

class TACROptionsEditor {
public:
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t V) { FMaxSessionCount = std::clamp(V, 1, 1000000); }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t V) { FPageSize = std::clamp(V, 128, 65535); }
  int32_t ExtentPageCount() const { return FExtentPageCount; }
  void SetExtentPageCount(int32_t V) { FExtentPageCount = std::clamp(V, 4, 100); }
  int32_t RandomSearchRetryCount() const { return FRandomSearchRetryCount; }
  void SetRandomSearchRetryCount(int32_t V) { FRandomSearchRetryCount = std::clamp(V, 1, 100); }
  void Assign(const TACROptionsEditor &S) {
    FMaxSessionCount = S.FMaxSessionCount, FPageSize = S.FPageSize, FExtentPageCount = S.FExtentPageCount,
    FRandomSearchRetryCount = S.FRandomSearchRetryCount;
  }

private:
  int32_t FMaxSessionCount = 367, FPageSize = 4096, FExtentPageCount = 8, FRandomSearchRetryCount = 10;
};

// One database within a session: its settings, the engine connection (a local session over
// "MEMORY" or "TEMP"), the datasets that use it, transactions and table-existence questions.
// A database joins a session's list with JoinSession and leaves it when destroyed; a derived
// destructor calls Destroying() and closes first.
class TACRDatabase : public TComponent {
public:
  TACRDatabase();
  ~TACRDatabase() override;

  const std::string &DatabaseName() const { return FDatabaseName; }
  // Refused while open; the session-wide name check (ValidateName) runs, then the datasets
  // that follow this database by its exact old name take the new one.
  virtual void SetDatabaseName(const std::string &Value);
  const std::string &SessionName() const { return FSessionName; }
  // Refused while open; stores the name and moves the database to the session of that name
  // when one exists (AttachToSession(false)).
  virtual void SetSessionName(const std::string &Value);
  // Looks up the session of SessionName (opening: GetSession, 20002 for an unknown name;
  // else FindSession, none leaves the database where it is). A different session takes the
  // database and checks its name there (a refused name is cleared and the error raised);
  // opening then activates the session.
  void AttachToSession(bool ForOpening);
  // The session-wide name check: another database of the name in the session (unless both
  // share handles) raises "Cannot perform this operation on an open database" when it is not
  // temporary or is referenced, else it is freed to make way.
  void ValidateName(const std::string &Name);
  TACRSession *Session() const { return FSession; }
  // A session that names itself claims a database inserted next to it; a database already in
  // a session's list moves to the new session's list.
  void SetSession(TACRSession *Value);
  // Joins the session's list: the claiming session, else the owner when it is a session, else
  // the default session; the database takes that session's name.
  void JoinSession();
  // A new database component owned by Owner (by itself without one, freed by Free) that joins
  // its session and is named "DavizararDB_" followed by a random number.
  static TACRDatabase &Create(TComponent *Owner);
  // Frees a database made by Create without an owner.
  void Free() { FSelfOwned.reset(); }

  // Set for the databases a session creates for itself (OpenDatabase).
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  virtual void SetKeepConnection(bool Value);
  int32_t RefCount() const { return FRefCount; }
  bool IsDestroying() const { return FDestroying; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool LocalDatabase() const { return FLocalDatabase; }
  void SetLocalDatabase(bool Value) { FLocalDatabase = Value; }
  const std::string &DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string &Value);
  TACRLockParamsEditor &LockParams() { return FLockParams; }
  TACROptionsEditor &Options() { return FOptions; }

  // Events around Open and Close, then the local session connection. Open: "Database name
  // missing", "Database open error" (not a local database); a failed open leaves it closed.
  virtual void Open();
  // Closes the datasets that use the database first; the reference count drops to 0.
  virtual void Close();
  virtual bool Connected() const { return FConnection != nullptr; }
  void SetConnected(bool Value) { Value ? Open() : Close(); }
  // The engine connection; nullptr while closed.
  virtual TACRBaseSession *Connection() const;
  // Opens when closed, answers, and closes again what was closed.
  bool TableExists(const std::string &Name);
  // "Database is not opened" while closed; then the connection's operation.
  void StartTransaction();
  void Commit(bool Flush);
  void Rollback();
  double FormatVersion() const { return 4.0; }
  // Dataset errors: "Cannot perform this operation on an open database", "Database is not
  // opened", "Database name missing".
  void CheckInactive();
  void CheckConnected() const;
  void CheckDatabaseName() const;
  void CloseDataSets();
  // The datasets that use the database (the dataset base adds and removes itself).
  void AddDataSet(TACRDataSet *DataSet);
  void RemoveDataSet(TACRDataSet *DataSet);
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }

  std::function<void(TACRDatabase &)> BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  void Destroying() { FDestroying = true; }
  int32_t FRefCount = 0;

private:
  friend class TACRSession;
  TACRSession *FSession = nullptr;
  bool FListed = false; // in FSession's database list
  std::string FDatabaseName;
  std::string FSessionName;
  std::string FDatabaseFileName;
  bool FTemporary = false;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  bool FDestroying = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FLocalDatabase = true;
  TACRLockParamsEditor FLockParams;
  TACROptionsEditor FOptions;
  std::unique_ptr<TACRBaseSession> FConnection;
  std::vector<TACRDataSet *> FDataSets;
  std::unique_ptr<TACRDatabase> FSelfOwned;
};

// ---- the dataset base -------------------------------------------------------------------------

// Operations that need the database attached (bits of the usage set).
enum TACRDatabaseUsage : uint8_t {
  duOpen = 0, duPrepared = 1, duExecSQL = 2, duTableOperation = 3, duFieldDefs = 4, duIndexDefs = 5,
  duProvider = 10
};

// The base of the table and query components: drives one engine cursor. Record buffers are the
// cursor's record data, a 7-byte bookmark (6-byte record id, flag byte 0 current, 1 BOF, 2 EOF,
// 3 inserted) and the calculated-field area.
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

  TACRAdvFieldDefs &AdvFieldDefs() { return FAdvFieldDefs; }
  TACRForeignKeyDefs &ForeignKeyDefs() { return FForeignKeyDefs; }
  TACRAdvFieldDefs &RestructureFieldDefs() { return FRestructureFieldDefs; }
  TIndexDefs &RestructureIndexDefs() { return FRestructureIndexDefs; }
  TACRForeignKeyDefs &RestructureForeignKeyDefs() { return FRestructureForeignKeyDefs; }
  TACRConstraintDefs &ConstraintDefs() { return FConstraintDefs; }
  TACRFieldDefs &EngineFieldDefs() { return FEngineFieldDefs; }
  TACRIndexDefs &EngineIndexDefs() { return FEngineIndexDefs; }
  TACRCursor *Cursor() const;
  TACRDatabase *Database() const { return FDatabase; }

  // Closes the dataset.
  virtual void Disconnect() { Close(); }
  // Begins or ends an operation that needs the database: the first one finds it (11245 "Nil
  // pointer occured" when none), the last one releases it.
  virtual void SetDatabaseUsage(TACRDatabaseUsage Usage, bool On);
  bool UsageOn(TACRDatabaseUsage Usage) const { return (FUsage & (1u << Usage)) != 0; }
  // Runs Fn with the database held for Usage, letting go of it however Fn ends.
  template <class F> void WithDatabaseUsage(TACRDatabaseUsage Usage, F &&Fn) {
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
  // After a run of direct appends: the dataset shows the last row appended, as after Post.
  void EndDirectAppend();
  // The record the dataset shows (or the one it edits), in the cursor's layout; nullptr when none.
  const uint8_t *CurrentRecordData() { return GetActiveRecordBuffer(); }
  // The size of a record as the dataset keeps it (the cursor's record and the calculated area).
  int32_t DataSetRecordSize() { return GetRecordSize(); }
  // Shows a record kept before (DataSetRecordSize bytes taken from CurrentRecordData) as the
  // current one, without moving the cursor: its fields read from it.
  void ShowRecordData(const uint8_t *Record) { ShowRecord(Record); }
  TACRLocalCursor *EngineCursor() const { return FLocal; }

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

  // Makes the cursor the dataset's own (unless it is the held result cursor).
  void AdoptCursor(TACRCursor *Cursor);
  // Fills the field, advanced, foreign-key and constraint definitions from an open cursor.
  void LoadDefinitions(TACRLocalCursor &Cursor);
  bool LocateRecord(const std::string &KeyFields, const std::vector<TVariant> &KeyValues, TLocateOptions Options);
  // Moves the cursor to the first record that the parsed condition "fields = values" finds
  // (NULL equals NULL).
  bool LocateByCondition(TACRLocalCursor &Cursor, const std::string &KeyFields,
                         const std::vector<TACRVarValue> &KeyValues, bool CaseInsensitive, bool PartialKey);

private:
  // Whether the cursor's record passes the filter text and the handler (a search that walks).
  bool PassesFilter(const uint8_t *Record);

  std::unique_ptr<TACRExpression> FFilterExpression; // the parsed filter text the cursor holds
  std::unique_ptr<TACRExpression> FLocateCondition;
  bool FFinding = false; // a search applies the filter of an unfiltered dataset
  std::unique_ptr<TACRCursor> FCursor;
  TACRCursor *FCur = nullptr;
  TACRLocalCursor *FLocal = nullptr;
  uint64_t FCursorGeneration = 0; // counts the cursors the dataset took
  std::vector<std::unique_ptr<uint8_t[]>> FBufferPool;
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
  // A value into the physical field TargetField of Record, as Copy writes it.
  static void Write(const TACRVariant &Value, TACRDataSet &Target, int32_t TargetField, uint8_t *Record,
                    bool WriteNull);
  // Whether values of field A are stored in field B byte for byte (same base type and size,
  // not a BLOB).
  static bool SameStorage(const TACRFieldDef &A, const TACRFieldDef &B);
  // An empty text copied as stored becomes NULL, as the dataset's text fields store it.
  bool EmptyTextAsNull = false;
  // Forgets the pairs worked out (before a copy into another table).
  void Reset() { FPlans.clear(); }

private:
  enum TMode : uint8_t { cmFixed, cmText, cmWideText, cmValue };
  struct TPlan {
    TACRDataSet *Source = nullptr;
    TACRDataSet *Target = nullptr;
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

// ---- the table component ----------------------------------------------------------------------

// Operation codes passed to the progress event of a table copy.
enum TACRTableOperation : uint8_t { toImport = 0, toExport = 1, toInsertSelect = 2, toRestructure = 3, toOther = 4 };
using TACRTableProgress = std::function<void(TComponent &Sender, double Progress, TACRTableOperation Operation, bool &Abort)>;

class TACRTable : public TACRDataSet {
public:
  TACRTable();
  ~TACRTable() override;

  const std::string &TableName() const { return FTableName; }
  void SetTableName(const std::string &Value);
  bool Exclusive = false;
  int32_t MemoryTableAllocBy = 1000;
  bool Temporary() const { return FTemporary; }
  // True also sets DatabaseName to "TEMP".
  void SetTemporary(bool Value);
  TIndexDefs &IndexDefs() { return FIndexDefs; }
  const std::string IndexName() const { return FFieldsIndex ? "" : FIndexSelector; }
  void SetIndexName(const std::string &Value) { SetIndex(Value, false); }
  const std::string IndexFieldNames() const { return FFieldsIndex ? FIndexSelector : ""; }
  void SetIndexFieldNames(const std::string &Value) { SetIndex(Value, !Value.empty()); }
  bool Exists() { return GetExists(); }
  bool GetExists();
  TACRTableProgress OnProgress;

  // Whole-table operations; the table must be closed.
  void CreateTable();
  void DeleteTable(bool IgnoreForeignKeys = false);
  void EmptyTable();
  void RenameTable(const std::string &NewName);
  void RenameField(const std::string &OldName, const std::string &NewName);
  void DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys);
  // The whole table as a table stream; TableName takes the name the stream holds.
  void LoadFromStream(TStream &Stream);
  void SaveToStream(TStream &Stream, TCompressionAlgorithm Algorithm = caNone, uint8_t Mode = 1, int32_t Integer = 0);
  void LoadFromFile(const std::string &FileName);
  void SaveToFile(const std::string &FileName, TCompressionAlgorithm Algorithm = caNone, uint8_t Mode = 1,
                  int32_t Integer = 0);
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
  template <class F> void WithTableCursor(int32_t Code, F &&Fn);
  // Runs Fn on the open cursor, or on a cursor opened for the call when the table is closed,
  // with the database held for index definitions; the definitions are read again afterwards.
  template <class F> void WithIndexCursor(F &&Fn);

  std::string FTableName;
  bool FTemporary = false;
  std::string FIndexSelector;
  bool FFieldsIndex = false;
  std::pair<std::string, int32_t> FAutoIncField{std::string(), -1};
  uint64_t FAutoIncGeneration = 0;
  TMasterDataLink FMasterLink{this};
};

// ---- the query component ----------------------------------------------------------------------

class TACRLocalSQLProcessor;

// Runs an SQL script through the SQL processor; opened, it shows the last command's result.
// The result cursor belongs to the processor and stays valid until the query closes or
// unprepares.
class TACRQuery;

// The link of a query to its master data source: the query runs again, its parameters taken
// from the master's current record, when the master opens or moves to another record.
class TACRQueryDataLink : public TDataLink {
public:
  explicit TACRQueryDataLink(TACRQuery &Query) : FQuery(Query) {}
  TDataSet *GetDetailDataSet() const;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(const TField *Field) override;

private:
  TACRQuery &FQuery;
};

class TACRQuery : public TACRDataSet {
public:
  TACRQuery();
  ~TACRQuery() override;

  const std::string &SQL() const { return FSQL; }
  // A changed text closes and unprepares the query; with ParamCheck the parameter list is
  // rebuilt from the text, keeping the values of names that remain.
  void SetSQL(const std::string &Text);
  TParams &Params() { return FParams; }
  bool ParamCheck = true;
  bool RequestLive = false;

  void ExecSQL();
  void Prepare();
  void Unprepare();
  bool Prepared() const { return FPrepared; }
  // The rows the last run reported (-1 before any run).
  int32_t RowsAffected() const;
  void Disconnect() override;
  void SetDatabaseUsage(TACRDatabaseUsage Usage, bool On) override;
  TACRLocalSQLProcessor *Processor() const { return FProcessor.get(); }

  // The master whose current record gives the values of the parameters of its field names
  // ("Circular datalinks are not allowed" for a source that shows this query or follows it).
  TDataSource *DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(TDataSource *Value);
  TDataSource *GetDataSource() const override { return FDataLink.DataSource(); }
  // The master's fields that parameters name, and the query's fields of the same names.
  void GetDetailLinkFields(std::vector<TField *> &MasterFields, std::vector<TField *> &DetailFields);
  // Every parameter not bound by the caller takes the value and type of the master's field of
  // its name (a missing field is an error) and stays unbound, so that it follows the master.
  void SetParamsFromMaster();
  // Runs the query again on the master's current record (while the master is open).
  void RefreshDetail();

protected:
  TACRCursor *CreateCursor() override;

private:
  void SetPrepared(bool Value);
  TACRCursor *ExecuteStatement(bool WithResult);
  TACRQueryDataLink FDataLink{*this};

  std::unique_ptr<TACRLocalSQLProcessor> FProcessor;
  std::string FSQL;
  bool FPrepared = false;
  bool FExplicitlyPrepared = false;
  TParams FParams;
  int32_t FRowsAffected = -1;
  bool FRowsPending = false;
};

// ---- converters between the three descriptions of a table -------------------------------------

// A dataset value as the engine's tagged value, as Locate and Lookup search with it.
TACRVarValue ToEngineValue(const TVariant &V);
// "," and ";" separate names; blanks around names are trimmed.
std::vector<std::string> SplitColumnList(const std::string &Text);
bool FieldDefsHasName(const TFieldDefs &Defs, const std::string &Name);
void FieldDefsToEngineFieldDefs(const TFieldDefs &Defs, TACRFieldDefs &Engine);
void FieldDefsToAdvFieldDefs(const TFieldDefs &Defs, TACRAdvFieldDefs &Adv);
void AdvFieldDefsToFieldDefs(const TACRAdvFieldDefs &Adv, TFieldDefs &Defs);
uint8_t CompressionAlgorithmToEngine(TCompressionAlgorithm A);
TCompressionAlgorithm EngineToCompressionAlgorithm(uint8_t A);
void AdvFieldDefsToEngineDefs(const TACRAdvFieldDefs &Adv, TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                              bool FieldsOnly, TACRConstraintDefs &Constraints);
TACRConstraintDef *AddKeyConstraintFromIndex(const TACRIndexDef &Index, TACRConstraintDefs &Constraints);
// 11418 for a definition without columns. The list is not cleared.
void ForeignKeyDefsToConstraintDefs(const TACRForeignKeyDefs &Keys, TACRConstraintDefs &Constraints);
void ConstraintDefsToForeignKeyDefs(const TACRConstraintDefs &Constraints, TACRForeignKeyDefs &Keys);
void EngineDefsToFieldDefs(const TACRFieldDefs &Visible, const TACRConstraintDefs &Constraints, TFieldDefs &Defs);
// 30032 / 30031 "Field #%d not found" for a NOT NULL / CHECK constraint on an unknown column;
// 30039 "Not implemented yet" for an unknown constraint type.
void EngineDefsToAdvFieldDefs(const TACRFieldDefs &Visible, const TACRFieldDefs &Physical,
                              const TACRConstraintDefs &Constraints, TACRAdvFieldDefs &Adv);
// 20048 / 20049 for an empty name or field list, 20050 for a field that Defs lacks.
void BuildEngineIndexDef(TACRIndexDef &Index, const std::string &Name, const std::string &Fields, const TFieldDefs &Defs,
                         const std::string &CaseInsFields, const std::string &DescFields, TIndexOptions Options);
void IndexDefToEngineIndexDef(const TIndexDef &Def, TACRIndexDef &Index, const TFieldDefs &Defs);
void IndexDefsToEngineIndexDefs(const TIndexDefs &Defs, TACRIndexDefs &Indexes, const TFieldDefs &Fields);
void EngineIndexDefsToIndexDefs(const TACRIndexDefs &Indexes, TIndexDefs &Defs);

// Copies every row of Source into Destination (fields matched by name, NULL values skipped)
// and reports row and field failures in Log, which stays empty when everything was copied.
// Progress goes to the OnProgress of the source (ReportThroughSource; a table then) or of the
// destination: at 0, at each whole percent, and at 100. Posted, when given, gets the bookmark of
// every row stored in Destination.
void CopyDataSet(TDataSet &Source, TACRTable &Destination, bool ReportThroughSource, std::string &Log,
                 TACRTableOperation Operation, std::vector<TBookmark> *Posted = nullptr);

// Where errors of OnFilterRecord handlers go (they do not stop a scan); the handler receives
// the error's message. None is set at start; returns the previous handler.
using TACRDataSetExceptionHandler = std::function<void(const std::string &Message)>;
TACRDataSetExceptionHandler SetDataSetExceptionHandler(TACRDataSetExceptionHandler Handler);

// ---- engine start-up --------------------------------------------------------------------------

// Creates the process's engine objects once, in this order: the dataset list, the in-memory
// database "MEMORY" and the temporary database "TEMP", the session list with the default
// session "Default"; registers the database component as what sessions create. Shutdown frees
// them in the reverse order. Both may be called again.
void ACREngineStartup();
void ACREngineShutdown();
bool ACREngineStarted();

// Makes the temporary databases of OpenDatabase; registered by the database component. Returns
// the previous factory.
using TACRDatabaseFactory = std::function<std::unique_ptr<TACRDatabase>()>;
TACRDatabaseFactory SetDatabaseFactory(TACRDatabaseFactory Factory);

class TACRSession : public TComponent {
public:
  // A new session owned by Owner, or, without an owner, by the session list (until Free).
  // "Cannot add a session to the form or data-module while session '%s' has AutoSessionName
  // enabled" when another session of the owner names itself.
  static TACRSession &Create(TComponent *Owner);
  // Destroys the session, taking it from its owner or the session list.
  void Free();
  ~TACRSession() override;

  bool Active() const { return FToken != nullptr; }
  // Starts or stops the session.
  void SetActive(bool Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // Enabling names the session "<component name>_<n>" with the lowest free n from 1; disabling
  // frees the number.
  void SetAutoSessionName(bool Value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const std::string &SessionName() const { return FSessionName; }
  // Refused while AutoSessionName is on, while active, and for another session's name
  // (ignoring case).
  void SetSessionName(const std::string &Value);
  // Renames the session too when it names itself.
  void SetName(const std::string &NewName) override;
  std::function<void(TACRSession &)> OnStartup;

  // The first (outermost) call takes the process lock and makes the session current, starting
  // it when inactive; nested calls only count.
  void LockSession();
  void UnlockSession();
  // Makes the session's token current; an inactive session is started.
  void MakeCurrent();
  // "Cannot perform this operation on an active session" when active.
  void CheckInactive() const;
  bool IsDefault() const { return FDefault; }
  int32_t AutoSessionNumber() const { return FSessionNumber; }

  // With AutoSessionName on, a dataset inserted next to the session takes its name and a
  // database takes the session.
  void Notification(TComponent &Component, TOperation Operation) override;

  // The database list; adding and removing tell the notification callback (Added / Removed).
  void AddDatabase(TACRDatabase *Database);
  void RemoveDatabase(TACRDatabase *Database);
  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  TACRDatabase &Databases(int32_t Index) const; // ERangeError outside 0..Count-1
  // The first database, named or temporary, whose name equals the name ignoring case.
  TACRDatabase *FindDatabase(const std::string &Name) const;
  // First a shared-handle database of that owner with the name, else FindDatabase(Name).
  TACRDatabase *FindDatabase(const std::string &Name, const TComponent *Owner) const;
  // The connection of the first shared-handle database of that name that has one.
  TACRBaseSession *FindSharedHandle(const std::string &Name) const;
  // The database of that name, created as a temporary database of this session when none
  // exists, opened and counted; nullptr, never an exception, when that fails.
  TACRDatabase *OpenDatabase(const std::string &Name, TComponent *Owner);
  // Counts a user off; the last one closes a database without KeepConnection (a temporary
  // one is freed).
  void CloseDatabase(TACRDatabase *Database);
  // Called with a code and the database; the database component reports Opened and Closing.
  std::function<void(TACRDatabaseNotifyCode, TACRDatabase &)> OnDatabaseNotify;
  void DatabaseNotify(TACRDatabaseNotifyCode Code, TACRDatabase &Database);

private:
  friend class TACRSessionList;
  friend class TACRDatabase;
  explicit TACRSession(TACRSessionList *List) : FList(List) {}
  void StartSession(bool Value);
  void CheckOwnerSessions(TComponent *Owner, bool Enabling) const;
  void UpdateAutoSessionName();
  void StoreSessionName(const std::string &Value);
  void FreeDatabase(TACRDatabase &Database);

  TACRSessionList *FList;
  TACRSessionComponentManager *FToken = nullptr;
  std::unique_ptr<TACRSessionComponentManager> FOwnToken;
  bool FAutoSessionName = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FUpdatingName = false;
  int32_t FSessionNumber = -1;
  int32_t FLockCount = 0;
  std::string FSessionName;
  std::vector<TACRDatabase *> FDatabases;
};

class TACRSessionList {
public:
  TACRSessionList();
  // Frees every session, the last one first.
  ~TACRSessionList();
  TACRSessionList(const TACRSessionList &) = delete;
  TACRSessionList &operator=(const TACRSessionList &) = delete;

  // The first session ever added becomes the default session.
  void AddSession(TACRSession *Session);
  void RemoveSession(TACRSession *Session);
  void FreeAllSessions();
  // An empty name gives the default session; otherwise the first session whose name equals the
  // name ignoring case; nullptr when none.
  TACRSession *FindSession(const std::string &Name);
  // FindSession; none raises 20002 "Invalid session name '%s'".
  TACRSession &GetSession(const std::string &Name);
  int32_t Count();
  TACRSession *DefaultSession() const { return FDefaultSession; }

private:
  friend class TACRSession;
  TThreadList<TACRSession *> FSessions;
  std::vector<std::unique_ptr<TACRSession>> FUnowned; // sessions created without an owner
  TBits FSessionNumbers;
  TACRSession *FDefaultSession = nullptr;
  bool FAnyAdded = false;
};

// The process's session list and default session: created by ACRSessionsStartup (the default
// session named "Default"), freed by ACRSessionsShutdown. Sessions() raises 20007 "Database
// Engine is not initialized" before start-up.
void ACRSessionsStartup();
void ACRSessionsShutdown();
TACRSessionList &Sessions();
TACRSession &Session();

// The current session's token: 20007 "Database Engine is not initialized" unless the default
// token was created.
TACRSessionComponentManager *GetCurrentToken();
void CreateDefaultToken();
void FreeDefaultToken();
void SetCurrentToken(TACRSessionComponentManager *Token);
