#pragma once
// The small dataset base that the engine's dataset components derive from: states, one record
// buffer with a scratch buffer, fields and their typed subclasses, field and index definitions,
// parameters, bookmarks and the before/after events. A derived dataset supplies the record
// work through the protected virtual operations; this base only runs the state machine.
//
// Buffer model: the dataset shows one record at a time (the active buffer). Next and Prior
// read into the scratch buffer first, so that at the end the active record stays and Eof or
// Bof is set; Post and Delete re-read the record the cursor stands on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/vclstream/Classes.h"

class TDataSet;
class TDataSource;

// Field types; the ordinals are those that stored type tables use.
enum TFieldType : int32_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftTimeStamp = 36
};

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl
};
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Option sets as bit masks.
using TLocateOptions = uint8_t;
inline constexpr TLocateOptions loCaseInsensitive = 1, loPartialKey = 2;
using TFilterOptions = uint8_t;
inline constexpr TFilterOptions foCaseInsensitive = 1, foNoPartialCompare = 2;
using TResyncMode = uint8_t;
inline constexpr TResyncMode rmExact = 1, rmCenter = 2;
using TIndexOptions = uint8_t;
inline constexpr TIndexOptions ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16,
                               ixNonMaintained = 32;

using TBookmark = std::vector<uint8_t>;

// A tagged value: what fields, parameters, Locate and Lookup exchange.
struct TVariant {
  enum TKind : uint8_t { vkEmpty, vkNull, vkInteger, vkFloat, vkBoolean, vkString, vkWideString, vkDate, vkArray };
  TKind Kind = vkEmpty;
  int64_t Int = 0;
  double Float = 0; // also the date (days since 1899-12-30)
  bool Bool = false;
  std::string Str;
  std::u16string WStr;
  std::vector<TVariant> Items;

  static TVariant Null() { return Of(vkNull); }
  static TVariant FromInt(int64_t V) { return Of(vkInteger, &TVariant::Int, V); }
  static TVariant FromFloat(double V) { return Of(vkFloat, &TVariant::Float, V); }
  static TVariant FromBool(bool V) { return Of(vkBoolean, &TVariant::Bool, V); }
  static TVariant FromString(const std::string &V) { return Of(vkString, &TVariant::Str, V); }
  static TVariant FromWide(const std::u16string &V) { return Of(vkWideString, &TVariant::WStr, V); }
  static TVariant FromDate(TDateTime V) { return Of(vkDate, &TVariant::Float, V); }
  static TVariant FromArray(std::vector<TVariant> V) { return Of(vkArray, &TVariant::Items, std::move(V)); }
  bool IsNull() const { return Kind == vkNull || Kind == vkEmpty; }
  // Conversions; "Could not convert variant" (EVariantError) when the value has no such form.
  std::string AsString() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool AsBool() const;
  friend bool operator==(const TVariant &A, const TVariant &B);

private:
  static TVariant Of(TKind K) {
    TVariant R;
    R.Kind = K;
    return R;
  }
  // A value of kind K whose Field holds V.
  template <class T, class V>
  static TVariant Of(TKind K, T TVariant::*Field, V &&Value) {
    TVariant R = Of(K);
    R.*Field = std::forward<V>(Value);
    return R;
  }
};
FM_DECLARE_EXCEPTION(EVariantError, Exception);

// ---- fields -----------------------------------------------------------------------------------

// One column of a dataset. The value lives in the dataset's record buffer; a field reads and
// writes it in its native form through the dataset (GetFieldData / SetFieldData).
class TField {
public:
  TField(TDataSet *DataSet, TFieldType DataType);
  virtual ~TField() = default;
  TField(const TField &) = delete;
  TField &operator=(const TField &) = delete;

  TDataSet *DataSet() const { return FDataSet; }
  std::string FieldName;
  const std::string &DisplayName() const { return FieldName; }
  TFieldType DataType() const { return FDataType; }
  int32_t Size = 0;
  bool Required = false;
  int32_t FieldNo = 0; // 1-based column of the dataset's field defs; 0 for calculated fields
  int32_t Index = 0;   // position among the dataset's fields
  TFieldKind FieldKind = fkData;
  int32_t Offset = 0; // place in the calculated-field area
  bool Modified = false;
  // Lookup fields: the value of LookupResultField in the record of LookupDataSet whose
  // LookupKeyFields equal this dataset's KeyFields (";"-separated lists); NULL when none.
  TDataSet *LookupDataSet = nullptr;
  std::string KeyFields, LookupKeyFields, LookupResultField;
  // Bytes of the native form.
  virtual int32_t DataSize() const;
  virtual bool IsBlob() const { return false; }

  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string &V);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t V) { SetAsLargeint(V); }
  virtual int64_t AsLargeint() const;
  virtual void SetAsLargeint(int64_t V);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double V);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool V);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime V);
  virtual TVariant Value() const;
  virtual void SetValue(const TVariant &V);
  // Copies the value of another field (NULL clears).
  virtual void Assign(const TField &Source);
  // Checks a value about to be written (nothing beyond the type here).
  virtual void Validate(const void *) {}

  // The native bytes; false when NULL.
  bool GetData(void *Buffer) const;
  void SetData(const void *Buffer);

protected:
  [[noreturn]] void ConvertError(const char *To) const;
  TDataSet *FDataSet;
  TFieldType FDataType;
};

// Fixed-length ansi text: Size characters plus the terminator.
// Text of either width: numbers and truth values go in and out through the text, so a value
// copied or assigned into a text column (ALTER, INSERT ... SELECT) keeps its meaning.
class TTextField : public TField {
public:
  using TField::TField;
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t V) override { SetAsString(std::to_string(V)); }
  double AsFloat() const override;
  void SetAsFloat(double V) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool V) override { SetAsString(V ? "True" : "False"); }
};

class TStringField : public TTextField {
public:
  using TTextField::TTextField;
  int32_t DataSize() const override { return Size + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override;
};

// Wide text: the native form is a pointer to the zero-terminated text.
class TWideStringField : public TTextField {
public:
  using TTextField::TTextField;
  int32_t DataSize() const override { return static_cast<int32_t>(sizeof(const char16_t *)); }
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string &V);
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override;
  void SetValue(const TVariant &V) override;
};

// Integers of 2, 4 or 8 bytes, signed or not.
class TNumericField : public TField {
public:
  TNumericField(TDataSet *DataSet, TFieldType DataType, int32_t Bytes, bool Signed);
  int32_t DataSize() const override { return FBytes; }
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t V) override;
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  double AsFloat() const override { return static_cast<double>(AsLargeint()); }
  void SetAsFloat(double V) override;
  bool AsBoolean() const override { return AsLargeint() != 0; }
  void SetAsBoolean(bool V) override { SetAsLargeint(V ? 1 : 0); }
  TVariant Value() const override;

private:
  int32_t FBytes;
  bool FSigned;
};
class TSmallintField : public TNumericField {
public:
  explicit TSmallintField(TDataSet *D) : TNumericField(D, ftSmallint, 2, true) {}
};
class TIntegerField : public TNumericField {
public:
  explicit TIntegerField(TDataSet *D, TFieldType T = ftInteger) : TNumericField(D, T, 4, true) {}
};
class TWordField : public TNumericField {
public:
  explicit TWordField(TDataSet *D) : TNumericField(D, ftWord, 2, false) {}
};
class TAutoIncField : public TIntegerField {
public:
  explicit TAutoIncField(TDataSet *D) : TIntegerField(D, ftAutoInc) {}
};
class TLargeintField : public TNumericField {
public:
  explicit TLargeintField(TDataSet *D) : TNumericField(D, ftLargeint, 8, true) {}
};

// Double; currency keeps its value as a double too.
class TFloatField : public TField {
public:
  explicit TFloatField(TDataSet *D, TFieldType T = ftFloat) : TField(D, T) {}
  int32_t DataSize() const override { return 8; }
  double AsFloat() const override;
  void SetAsFloat(double V) override;
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t V) override { SetAsFloat(static_cast<double>(V)); }
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override;
};
class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(TDataSet *D) : TFloatField(D, ftCurrency) {}
};

// A 2-byte Boolean (0 false, anything else true).
class TBooleanField : public TField {
public:
  using TField::TField;
  int32_t DataSize() const override { return 2; }
  bool AsBoolean() const override;
  void SetAsBoolean(bool V) override;
  int64_t AsLargeint() const override { return AsBoolean() ? 1 : 0; }
  void SetAsLargeint(int64_t V) override { SetAsBoolean(V != 0); }
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override;
};

// Dates, times and date-times. Native forms: a date is a signed 32-bit day number (day 1 =
// 0001-01-01), a time signed 32-bit milliseconds since midnight, a date-time (and a timestamp)
// a double of milliseconds since day 1 at midnight.
class TDateTimeField : public TField {
public:
  using TField::TField;
  int32_t DataSize() const override { return DataType() == ftDate || DataType() == ftTime ? 4 : 8; }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime V) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double V) override { SetAsDateTime(V); }
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override;
};
using TDateField = TDateTimeField;
using TTimeField = TDateTimeField;

// Fixed bytes: Size bytes; variable bytes: a 16-bit length, then up to Size bytes.
class TBytesField : public TField {
public:
  using TField::TField;
  int32_t DataSize() const override { return DataType() == ftVarBytes ? Size + 2 : Size; }
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override { return IsNull() ? TVariant::Null() : TVariant::FromString(AsString()); }
};

// BLOB, memo and graphic columns: the value is reached through the dataset's BLOB stream.
class TBlobField : public TField {
public:
  using TField::TField;
  int32_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  std::string AsString() const override;
  void SetAsString(const std::string &V) override;
  TVariant Value() const override;
};
using TMemoField = TBlobField;
using TGraphicField = TBlobField;

// ---- definitions ------------------------------------------------------------------------------

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  int32_t FieldNo = 0; // 1-based
};

// Column definitions. Update() asks the dataset for them once until they are marked stale.
class TFieldDefs {
public:
  explicit TFieldDefs(TDataSet *DataSet = nullptr) : FDataSet(DataSet) {}
  TFieldDef &Add(const std::string &Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFieldDef &Items(int32_t I) const; // ERangeError outside 0..Count-1
  // Case-insensitive; -1 when none.
  int32_t IndexOf(const std::string &Name) const;
  TFieldDef *Find(const std::string &Name) const;
  void Assign(const TFieldDefs &Source);
  bool Updated = false;
  void Update();

private:
  TDataSet *FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
};

struct TIndexDef {
  std::string Name;
  std::string Fields;        // ";"-separated
  std::string DescFields;    // ";"-separated
  std::string CaseInsFields; // ";"-separated
  TIndexOptions Options = 0;
};

class TIndexDefs {
public:
  explicit TIndexDefs(TDataSet *DataSet = nullptr) : FDataSet(DataSet) {}
  TIndexDef &Add(const std::string &Name, const std::string &Fields, TIndexOptions Options);
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TIndexDef &Items(int32_t I) const;              // ERangeError outside 0..Count-1
  int32_t IndexOf(const std::string &Name) const; // case-insensitive
  // "Index '%s' not found" when none.
  TIndexDef &Find(const std::string &Name) const;
  // The first index whose leading fields are the given ones (case-insensitive); "No index for
  // fields '%s'" when none.
  TIndexDef &FindIndexForFields(const std::string &Fields) const;
  void Assign(const TIndexDefs &Source);
  bool Updated = false;
  void Update();

private:
  TDataSet *FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
};

// Splits a ";"-separated list of names, trimming blanks; empty names are dropped.
std::vector<std::string> SplitFieldNames(const std::string &Text);

// ---- parameters -------------------------------------------------------------------------------

struct TParam {
  std::string Name;
  TFieldType DataType = ftUnknown;
  TVariant Value;
  bool Bound = false;
  bool IsNull() const { return Value.IsNull(); }
  std::string AsString() const { return Value.AsString(); }
  void SetValue(const TVariant &V) { Value = V, Bound = true; }
};

class TParams {
public:
  TParam &CreateParam(const std::string &Name);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TParam &Items(int32_t I) const;
  TParam *FindParam(const std::string &Name) const;   // case-insensitive
  TParam &ParamByName(const std::string &Name) const; // "Parameter '%s' not found"
  void Clear() { FItems.clear(); }
  // Copies the values of the parameters of the same names.
  void AssignValues(const TParams &Source);
  // Finds the parameters ":name" of an SQL text, outside quotes, bracketed names and comments;
  // with DoCreate, adds each new name once. Returns the text with every parameter replaced by
  // "?". "::" stands for a literal colon.
  std::string ParseSQL(const std::string &SQL, bool DoCreate);

private:
  std::vector<std::unique_ptr<TParam>> FItems;
};

// ---- the dataset ------------------------------------------------------------------------------

// A calculated or lookup field that a dataset makes beside the fields of its field defs.
struct TCalcFieldDef {
  std::string Name;
  TFieldType DataType = ftInteger;
  int32_t Size = 0;
  TFieldKind Kind = fkCalculated; // fkCalculated or fkLookup
  TDataSet *LookupDataSet = nullptr;
  std::string KeyFields, LookupKeyFields, LookupResultField;
};

class TDataSet : public TComponent {
public:
  using TDataSetNotifyEvent = std::function<void(TDataSet &)>;

  TDataSet();
  ~TDataSet() override;

  // Open and close.
  bool Active() const { return FState != dsInactive; }
  virtual void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return FEOF; }
  bool Bof() const { return FBOF; }
  bool IsEmpty() const { return Active() && FBufferRecords == 0 && FState != dsInsert; }
  int32_t RecordCount() {
    CheckActive();
    return GetRecordCount();
  }
  int32_t RecNo() { return GetRecNo(); }
  void SetRecNoValue(int32_t N) { SetRecNo(N); }

  // Editing.
  void Insert() { BeginInsertAppend(false); }
  void Append() { BeginInsertAppend(true); }
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  bool Modified() const { return FModified; }
  bool CanModify() { return GetCanModify(); }

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark &Bookmark);
  void FreeBookmark(TBookmark &Bookmark) { Bookmark.clear(); }
  virtual bool BookmarkValid(const uint8_t *Bookmark) { return Bookmark != nullptr; }
  virtual int32_t CompareBookmarks(const uint8_t *B1, const uint8_t *B2);
  int32_t BookmarkSize() const { return FBookmarkSize; }

  // Fields.
  int32_t FieldCount() const { return static_cast<int32_t>(FFields.size()); }
  TField &Fields(int32_t I) const;                    // ERangeError outside 0..Count-1
  TField *FindField(const std::string &Name) const;   // case-insensitive
  TField &FieldByName(const std::string &Name) const; // "Field '%s' not found"
  TFieldDefs &FieldDefs() { return FFieldDefs; }
  // The fields of a ";"-separated list; "Field '%s' not found" for an unknown name.
  std::vector<TField *> GetFieldList(const std::string &Names) const;
  bool DefaultFields() const { return FDefaultFields; }
  // Adds a calculated or lookup field, made at every opening after the data fields (the dataset
  // must be closed). Calculated fields are set by OnCalcFields (in state dsCalcFields); lookup
  // fields are looked up first. Errors: "Duplicate field name '%s'", "Field '%s' is not a
  // calculated or lookup field", "Circular datalinks are not allowed" (a lookup in itself).
  void AddCalcField(const TCalcFieldDef &Def);
  // Recalculate the active record when a data field changes while editing.
  bool AutoCalcFields = true;

  // Search.
  virtual bool Locate(const std::string &KeyFields, const std::vector<TVariant> &KeyValues, TLocateOptions Options);
  virtual TVariant Lookup(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                          const std::string &ResultFields);

  // Filters: the text, the options and the switch are kept here; a derived dataset applies them.
  const std::string &Filter() const { return FFilterText; }
  void SetFilter(const std::string &Value) { SetFilterText(Value); }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  std::function<void(TDataSet &, bool &Accept)> OnFilterRecord;
  // Stores the handler; a derived dataset that applies filters re-applies them.
  virtual void SetOnFilterRecord(std::function<void(TDataSet &, bool &Accept)> Value) {
    OnFilterRecord = std::move(Value);
  }
  // Searches by the filter: the first, last, next or prior record that passes it becomes the
  // current one; Found tells whether the last search found one.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  virtual bool FindRecord(bool, bool) { return false; }
  bool Found() const { return FFound; }

  virtual std::unique_ptr<TStream> CreateBlobStream(TField &Field, TBlobStreamMode Mode);
  // Field values in the native form of the field; the dataset's record buffers hold them.
  virtual bool GetFieldData(const TField &Field, void *Buffer) = 0;
  virtual void SetFieldData(TField &Field, const void *Buffer) = 0;
  // The current record into a buffer of the record size (false when there is none).
  virtual bool GetCurrentRecord(uint8_t *) { return false; }

  // State checks: "Cannot perform this operation on a closed dataset" / "... on an open
  // dataset"; CheckBrowseMode posts a modified edit (cancels an unmodified one) and posts a key.
  void CheckActive() const;
  void CheckInactive() const;
  void CheckBrowseMode();
  void UpdateCursorPos();
  void CursorPosChanged() {}
  void Resync(TResyncMode Mode);
  // Also tells the data links of the data sources that show this dataset.
  virtual void DataEvent(TDataEvent Event, const TField *Info = nullptr);
  // The data source this dataset follows (a master); none here.
  virtual TDataSource *GetDataSource() const { return nullptr; }
  // Whether any data source shows this dataset (its links are told of every change).
  bool HasDataSources() const { return !FDataSources.empty(); }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit,
      BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll,
      OnNewRecord, OnCalcFields;

protected:
  // What a derived dataset supplies.
  virtual uint8_t *AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(uint8_t *&Buffer) = 0;
  virtual TGetResult GetRecord(uint8_t *Buffer, TGetMode Mode, bool DoCheck) = 0;
  virtual int32_t GetRecordSize() = 0;
  virtual void InitRecord(uint8_t *Buffer);
  virtual void InternalInitRecord(uint8_t *Buffer) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalPost() = 0;
  virtual void InternalAddRecord(uint8_t *Buffer, bool Append) = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const uint8_t *Bookmark) = 0;
  virtual void InternalSetToRecord(uint8_t *Buffer) = 0;
  virtual void GetBookmarkData(uint8_t *Buffer, uint8_t *Data) = 0;
  virtual void SetBookmarkData(uint8_t *Buffer, const uint8_t *Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(uint8_t *Buffer) = 0;
  virtual void SetBookmarkFlag(uint8_t *Buffer, TBookmarkFlag Value) = 0;
  virtual bool GetCanModify() { return true; }
  virtual bool IsCursorOpen() const = 0;
  virtual void ClearCalcFields(uint8_t *) {}
  virtual void GetCalcFields(uint8_t *Buffer);
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void SetFilterText(const std::string &Value) { FFilterText = Value; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual void SetRecNo(int32_t) {}
  virtual void DoOnNewRecord();
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();

  friend class TFieldDefs;
  friend class TIndexDefs;
  friend class TDataSource;

  // Fields made from the field defs (the dataset's own), bound or released.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool Binding);
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  void SetState(TDataSetState Value);
  // A state for the length of an internal step; RestoreState returns to the one given.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  uint8_t *ActiveBuffer() const { return FBufferRecords ? FActiveBuffer : nullptr; }
  // The active buffer also while empty (the one Insert fills).
  uint8_t *RawActiveBuffer() const { return FActiveBuffer; }
  uint8_t *TempBuffer() const { return FTempBuffer; }
  uint8_t *CalcBuffer() const { return FCalcBuffer; }
  int32_t BufferCount() const { return 1; }
  int32_t CurrentRecord() const { return FBufferRecords ? 0 : -1; }
  void SetBookmarkSize(int32_t Value) { FBookmarkSize = Value; }
  void SetModified(bool Value) { FModified = Value; }
  void SetFound(bool Value) { FFound = Value; }
  // Shows a record read elsewhere (Buffer of the record size) as the active record.
  void ShowRecord(const uint8_t *Buffer);

private:
  void BeginInsertAppend(bool Append);
  void AllocateBuffers();
  void FreeBuffers();
  // Reads the current record of the cursor into the active buffer; falls back to the next and
  // then the prior record; empties the buffer when there is none.
  void ReadCurrent();

  TDataSetState FState = dsInactive;
  TDataSetState FSavedTempState = dsInactive;
  bool FBOF = true, FEOF = true, FModified = false, FDefaultFields = true;
  int32_t FBufferRecords = 0; // 0 or 1: whether the active buffer holds a record
  int32_t FSavedRecords = 0;
  int32_t FBookmarkSize = 0;
  int32_t FCalcFieldsSize = 0;
  uint8_t *FActiveBuffer = nullptr;
  uint8_t *FTempBuffer = nullptr;
  uint8_t *FSavedBuffer = nullptr; // the record shown before Insert or Edit, for Cancel
  uint8_t *FCalcBuffer = nullptr;
  TFieldDefs FFieldDefs{this};
  std::vector<std::unique_ptr<TField>> FFields;
  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;
  bool FFound = false;
  std::vector<TDataSource *> FDataSources; // the data sources that show this dataset
  std::vector<TCalcFieldDef> FCalcFieldDefs;
  static std::unique_ptr<TField> NewField(TDataSet *DataSet, TFieldType Type, const std::string &Name);
};

class TDataLink;

// Shows a dataset to data links; the links are told of the dataset's events.
class TDataSource : public TComponent {
public:
  TDataSource() = default;
  ~TDataSource() override;
  TDataSource(const TDataSource &) = delete;
  TDataSource &operator=(const TDataSource &) = delete;
  TDataSet *DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet *Value);
  // Whether DataSet is this source's dataset or a master the chain of datasets follows.
  bool IsLinkedTo(const TDataSet *DataSet) const;

private:
  friend class TDataSet;
  friend class TDataLink;
  void NotifyLinks(TDataEvent Event, const TField *Info);
  TDataSet *FDataSet = nullptr;
  std::vector<TDataLink *> FLinks;
};

// Follows the dataset of a data source.
class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink &) = delete;
  TDataLink &operator=(const TDataLink &) = delete;
  TDataSource *DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource *Value);
  TDataSet *DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The data source shows an open dataset.
  bool Active() const { return FActive; }

protected:
  virtual void ActiveChanged() {}
  // A record change of the dataset (Field: the field that changed, nullptr for any).
  virtual void RecordChanged(const TField *) {}
  // The dataset is about to leave an edit: a link that holds changes of its own posts them.
  virtual void CheckBrowseMode() {}

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent Event, const TField *Info);
  void UpdateActive();
  TDataSource *FDataSource = nullptr;
  bool FActive = false;
};

// The link of a detail dataset to its master: the master's fields named by FieldNames.
class TMasterDataLink : public TDataLink {
public:
  // Detail: the dataset that follows the master (its changes are told only while it is open).
  explicit TMasterDataLink(TDataSet *Detail) : FDetail(Detail) {}
  const std::string &FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string &Value);
  const std::vector<TField *> &Fields() const { return FFields; }
  std::function<void()> OnMasterChange, OnMasterDisable;

protected:
  void ActiveChanged() override;
  void RecordChanged(const TField *Field) override;

private:
  TDataSet *FDetail;
  std::string FFieldNames;
  std::vector<TField *> FFields;
};
