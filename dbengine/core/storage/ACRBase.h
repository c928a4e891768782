#pragma once
// Table metadata: column, index, constraint and sequence definitions, their lists, the record
// buffer layout, and the stream form that table streams store byte by byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/core/values/ACRVariant.h"

class TStream;

// Locale-independent upper-casing of names (ASCII and the Latin-1 letters of code page 1252),
// as the definition lists and the database compare them.
std::string ACRUpperName(const std::string &S);
// Whether the names are equal once upper-cased (without making the copies).
bool ACRSameName(const std::string &A, const std::string &B);

// A named object with a numeric id. Every stream form starts with the head written here.
class TACRMetaObjectDef {
public:
  virtual ~TACRMetaObjectDef() = default;
  // Copies from another definition of the same class.
  virtual void Assign(const TACRMetaObjectDef &Source);
  virtual void LoadFromStream(TStream &Stream);
  virtual void SaveToStream(TStream &Stream) const;

  std::string Name; // at most 255 characters
  int32_t ObjectID = -1;
};

class TACRSequenceDef : public TACRMetaObjectDef {
public:
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;
  // Current + increment; past the maximum it restarts at the minimum when cycling, else 30009.
  virtual int64_t NextValue();

  TACRBaseFieldType ValueType = bftUInt32;
  int64_t MinValue = 0;
  int64_t MaxValue = 4294967295LL;
  int64_t CurrentValue = 0;
  int64_t Increment = 1;
  uint8_t Cycle = 1;
};

// The largest declared column size a table file can hold (characters or bytes).
inline constexpr int32_t ACRMaxColumnSize = 65535;

// The most bytes a dataset's record buffer holds: the record, its id and flag byte, then the
// calculated fields.
inline constexpr int32_t ACRMaxRecordBufferSize = 65535;
// Raises 30393 ("row too wide", with the limit) when a row of Columns columns needs a record
// buffer of Size bytes, more than ACRMaxRecordBufferSize.
void ACRCheckRecordBufferSize(int64_t Size, int32_t Columns);

class TACRFieldDef : public TACRMetaObjectDef {
public:
  TACRFieldDef();
  // Every table a statement opens copies its columns' definitions a few times over: the blocks
  // are reused (TACRBlockShelf).
  static constexpr int ShelvedBlocks = 32;
  static void *operator new(std::size_t N) { return TACRBlockShelf<sizeof(TACRFieldDef), ShelvedBlocks>::Take(N); }
  static void operator delete(void *P, std::size_t N) noexcept {
    TACRBlockShelf<sizeof(TACRFieldDef), ShelvedBlocks>::Put(P, N);
  }
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;
  // Derives the base type from the declared one (30007 when it has none), then the sizes.
  // A size outside 0 .. ACRMaxColumnSize raises 30008 and changes nothing.
  void SetFieldType(TACRAdvFieldType AdvType, int32_t Size);
  // Memory size = stored size = the type's data size; varchar and BLOB columns store 6 bytes.
  void RecalcSizes();

  TACRBaseFieldType BaseType = bftNone;
  TACRAdvFieldType AdvType = aftNone;
  int32_t Size = 0;
  int32_t StoredSize = 0;
  int32_t MemorySize = 0;
  int32_t StoredOffset = 0;
  int32_t MemoryOffset = 0;
  int32_t SequenceID = -1;
  std::unique_ptr<TACRVariant> DefaultValue;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 102400;
  int64_t AutoIncIncrement = 1;
  int64_t AutoIncCurrentValue = 0;
  int64_t AutoIncMinValue = 0;
  int64_t AutoIncMaxValue = INT64_MAX;
  uint8_t AutoIncCycle = 0;
  double FormatVersion = 4.0;
};

class TACRIndexColumn {
public:
  std::string Name;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
};

class TACRIndexDef : public TACRMetaObjectDef {
public:
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;
  // Positions outside 0..count-1 raise ERangeError.
  TACRIndexColumn *GetColumn(int32_t I) const;
  int32_t GetColumnCount() const { return static_cast<int32_t>(Columns.size()); }
  // Grows with empty columns, shrinks by dropping the last ones.
  void SetColumnCount(int32_t N);

  uint8_t IndexKind = 0;
  std::vector<std::unique_ptr<TACRIndexColumn>> Columns;
  uint8_t Unique = 0;
  uint8_t Primary = 0;
  int32_t IndexHandle = -1; // root page of the index's B-tree; -1 while it has no pages
  uint8_t Temporary = 0;    // never saved; cleared on load
};

enum TACRConstraintType : uint8_t {
  ctPrimaryKey = 0,
  ctForeignKey = 1,
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4,
  ctForeignKeyAction = 5,
};

enum TACRReferentialRule : uint8_t { rrNone = 0, rrCascade = 1, rrSetNull = 2, rrSetDefault = 3, rrNoAction = 4 };
enum TACRForeignKeyMatch : uint8_t { fkmNone = 0, fkmFull = 1, fkmPartial = 2 };

class TACRConstraintDef : public TACRMetaObjectDef {
public:
  void Assign(const TACRMetaObjectDef &Source) override;
  uint8_t ConstraintType = 0;
};

// A (name, object id) pair as constraints store them.
struct TACRNamedID {
  std::string Name;
  int32_t ID = -1;
  friend bool operator==(const TACRNamedID &, const TACRNamedID &) = default;
};

// Not-null constraint; the third pair names the guarded column.
class TACRConstraintDefNotNull : public TACRConstraintDef {
public:
  TACRConstraintDefNotNull() { ConstraintType = ctNotNull; }
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;

  TACRNamedID Pairs[3];

protected:
  // Write and read codes of the three ids and the six name fields.
  struct TCodes {
    int32_t WriteIDs[3], ReadIDs[3], WriteNames[6], ReadNames[6];
  };
  virtual const TCodes &Codes() const;
  void LoadPairs(TStream &Stream);
  void SavePairs(TStream &Stream) const;
};

// Check constraint: the not-null record plus the minimum and maximum of the column's values.
class TACRConstraintDefCheck : public TACRConstraintDefNotNull {
public:
  TACRConstraintDefCheck();
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;

  std::unique_ptr<TACRVariant> MinValue;
  std::unique_ptr<TACRVariant> MaxValue;

protected:
  const TCodes &Codes() const override;
};

// Unique constraint; the third pair names the enforcing index.
class TACRConstraintDefUnique : public TACRConstraintDef {
public:
  TACRConstraintDefUnique() { ConstraintType = ctUnique; }
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;

  TACRNamedID Pairs[3];
  std::vector<TACRNamedID> Columns; // column name, field id
};

class TACRConstraintDefPrimary : public TACRConstraintDefUnique {
public:
  TACRConstraintDefPrimary() { ConstraintType = ctPrimaryKey; }
};

// The record a referenced table keeps for each foreign key that points at it.
class TACRConstraintDefForeignKeyAction : public TACRConstraintDef {
public:
  TACRConstraintDefForeignKeyAction() { ConstraintType = ctForeignKeyAction; }
  void Assign(const TACRMetaObjectDef &Source) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;

  TACRNamedID Table;      // foreign key: referenced table; action: referencing table
  TACRNamedID ForeignKey; // action: the foreign key it serves
  uint8_t OnDelete = rrNone;
  uint8_t OnUpdate = rrNone;
  uint8_t Match = fkmNone;
  std::vector<TACRNamedID> Columns; // column name, field id
};

class TACRConstraintDefForeignKey : public TACRConstraintDefForeignKeyAction {
public:
  TACRConstraintDefForeignKey() { ConstraintType = ctForeignKey; }
};

// A list of owned definitions in insertion order.
class TACRMetaObjectDefs {
public:
  TACRMetaObjectDefs() = default;
  virtual ~TACRMetaObjectDefs() = default;
  TACRMetaObjectDefs(const TACRMetaObjectDefs &) = delete;
  TACRMetaObjectDefs &operator=(const TACRMetaObjectDefs &) = delete;

  virtual int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  virtual TACRMetaObjectDef *AddDef(std::unique_ptr<TACRMetaObjectDef> Def);
  // Creates, appends and returns a new empty definition of the list's class (30339 here).
  virtual TACRMetaObjectDef *InternalAddCreated();
  // int32 count (10159; a count the remaining bytes cannot hold is refused), then the items.
  virtual void LoadFromStream(TStream &Stream);
  virtual void SaveToStream(TStream &Stream) const;
  // Copies every definition of Source; a repeated name raises 10424.
  virtual void Assign(const TACRMetaObjectDefs &Source);
  virtual void Delete(int32_t I);
  virtual void Insert(int32_t I, std::unique_ptr<TACRMetaObjectDef> Def);
  virtual void Move(int32_t From, int32_t To);
  virtual void Clear();

  // Positions outside 0..count-1 raise ERangeError.
  TACRMetaObjectDef *GetDef(int32_t I) const;
  void SetDef(int32_t I, std::unique_ptr<TACRMetaObjectDef> Def);
  // Names compare after upper-casing both.
  int32_t IndexOfName(const std::string &Name) const;
  // Position of the first definition whose name an earlier one has already; the count when none
  // (one sort of the names, not a look-up per name).
  int32_t FirstRepeatedName() const;
  TACRMetaObjectDef *FindByName(const std::string &Name) const;
  int32_t IndexOfObjectID(int32_t ID) const;
  TACRMetaObjectDef *FindByObjectID(int32_t ID) const;

  int32_t LoadedCount = 0; // the count announced by the last load

protected:
  // Writes the list count and every item.
  void SaveItems(TStream &Stream, int32_t CountCode) const;
  // Reads the count and loads that many definitions made by InternalAddCreated.
  void LoadItems(TStream &Stream);
  std::vector<std::unique_ptr<TACRMetaObjectDef>> FItems;
};

class TACRSequenceDefs : public TACRMetaObjectDefs {
public:
  TACRMetaObjectDef *InternalAddCreated() override;
  TACRSequenceDef *AddSequenceDef();
  TACRSequenceDef *GetSequenceDef(int32_t I) const;
};

class TACRFieldDefs : public TACRMetaObjectDefs {
public:
  TACRMetaObjectDef *InternalAddCreated() override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;
  TACRFieldDef *AddFieldDef();
  TACRFieldDef *GetFieldDef(int32_t I) const;
  TACRFieldDef *FindFieldDef(const std::string &Name) const;
  // NULL bitmap of ceil(n/8) bytes, then every column in order in both layouts; sets the flags.
  // A record whose offsets would pass the 32-bit range is refused with 30393 (no record buffer
  // holds it) and leaves the layout as it was.
  void CalculateRecordLayout();
  int32_t NullBitmapSize() const { return (GetCount() + 7) / 8; }
  int32_t RecordMemorySize() const { return FRecordMemorySize; }
  int32_t RecordStoredSize() const { return FRecordStoredSize; }
  // The record buffer a row of these columns takes (as last laid out): the record in memory,
  // then its id and flag byte.
  int64_t RecordBufferSize() const { return int64_t(FRecordMemorySize) + TACRRecordID::StoredSize + 1; }
  // Lays the record out, then raises 30393 when its record buffer passes ACRMaxRecordBufferSize:
  // the one width rule for a table being made and for a query's result row.
  void CheckRecordBufferSize();

  bool HasVariableData = false;
  bool HasAutoInc = false;
  bool HasDefaults = false;
  double FormatVersion = 4.0;

private:
  int32_t FRecordMemorySize = 0;
  int32_t FRecordStoredSize = 0;
};

class TACRIndexDefs : public TACRMetaObjectDefs {
public:
  TACRMetaObjectDef *InternalAddCreated() override;
  // Writes only the non-temporary indexes (count code 10343).
  void SaveToStream(TStream &Stream) const override;
  virtual TACRIndexDef *GetIndexDef(int32_t I) const;
  virtual void SetIndexDef(int32_t I, std::unique_ptr<TACRIndexDef> Def);
  TACRIndexDef *AddIndexDef();
  TACRIndexDef *FindIndexDef(const std::string &Name) const;
  TACRIndexDef *FindPrimaryIndex() const;
  // Object id of the first index whose leading columns match names, directions ("ASC",
  // "DESC") and case options ("CASE", "NO_CASE"); -1 when none.
  int32_t FindIndexForColumns(const std::vector<std::string> *Names, const std::vector<std::string> *Directions,
                              const std::vector<std::string> *CaseOptions) const;
};

class TACRConstraintDefs : public TACRMetaObjectDefs {
public:
  TACRConstraintDefs();
  TACRMetaObjectDef *InternalAddCreated() override; // 30339: constraints are added by type
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;
  void Assign(const TACRMetaObjectDefs &Source) override;
  void Clear() override;

  TACRConstraintDefPrimary *AddPrimaryKey();
  TACRConstraintDefForeignKey *AddForeignKey();
  TACRConstraintDefUnique *AddUnique();
  TACRConstraintDefNotNull *AddNotNull();
  TACRConstraintDefCheck *AddCheck();
  TACRConstraintDefForeignKeyAction *AddForeignKeyAction();
  // Adds an empty constraint of the type; types outside 0..5 raise 30035.
  TACRConstraintDef *AddByType(uint8_t Type);
  TACRConstraintDef *GetConstraintDef(int32_t I) const;
  bool HasDeleteActions() const;
  bool HasUpdateActions() const;

  bool HasForeignKeys = false;
  bool HasActions = false;
};
