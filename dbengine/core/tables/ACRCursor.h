#pragma once
// The engine's per-dataset view of one table: definitions, the record buffer and position, the
// filter, range and search key. TACRLocalCursor implements it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/base/ACRSession.h"
#include "dbengine/core/tables/ACRTableData.h"

// Result codes of record-changing cursor operations.
enum : int32_t {
  ACRResultOK = 0,
  ACRResultInsertFailed = -1,
  ACRResultUpdateFailed = -2,
  ACRResultDeleteFailed = -3,
  ACRResultConstraint = -8,
  ACRResultEditTemporary = -9,
  ACRResultDeleteTemporary = -10,
  ACRResultCancelTemporary = -11,
};

// A record buffer of a cursor (RecordBuffer; a dataset's record buffers are the same with its
// calculated-field area after them):
//   offset                     size             holds
//   0                          RecordDataSize   the record in the table's record layout
//   RecordIDOffset()           6                the record's id (TACRRecordID), the bookmark
//   RecordFlagOffset()         1                the flag: 0 current, 1 BOF, 2 EOF, 3 inserted
//   RecordBufferSize           -                the end (RecordFlagOffset() + 1)
// A cursor's visible field definitions: the projection's own list once one is set, else the
// cursor's field definitions themselves (read in place, not copied).
class TACRVisibleFieldDefs {
public:
  explicit TACRVisibleFieldDefs(const TACRFieldDefs &All) : FAll(All) {}
  TACRVisibleFieldDefs(const TACRVisibleFieldDefs &) = delete;
  TACRVisibleFieldDefs &operator=(const TACRVisibleFieldDefs &) = delete;

  const TACRFieldDefs &Defs() const { return FProjected ? FProjection : FAll; }
  operator const TACRFieldDefs &() const { return Defs(); }
  // Called for every field a row reads: bound statically (no list class overrides the count).
  int32_t GetCount() const { return Defs().TACRMetaObjectDefs::GetCount(); }
  TACRFieldDef *GetFieldDef(int32_t I) const { return Defs().GetFieldDef(I); }
  int32_t IndexOfName(const std::string &Name) const { return Defs().IndexOfName(Name); }
  // Back to the cursor's own definitions.
  void Clear() {
    FProjection.Clear();
    FProjected = false;
  }
  // A definition added to the projection (which then is the visible list).
  TACRFieldDef *AddFieldDef() {
    FProjected = true;
    return FProjection.AddFieldDef();
  }

private:
  const TACRFieldDefs &FAll;
  TACRFieldDefs FProjection;
  bool FProjected = false;
};

class TACRCursor : public TACRTableCursor {
public:
  TACRCursor();
  ~TACRCursor() override;

  virtual void CreateTable(const TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                           const TACRConstraintDefs &Constraints) = 0;
  virtual void DeleteTable(bool IgnoreForeignKeys) = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string &NewName) = 0;
  // 30345 / 30346 on the cursor's own definitions.
  virtual void RenameField(const std::string &OldName, const std::string &NewName);
  virtual bool RepairTable(std::string &Log, TACRBaseSession *Session) = 0;
  virtual void DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys, bool SkipPrimaryCheck) = 0;
  virtual void LoadFromStream(TStream &Stream) = 0;
  virtual void SaveToStream(TStream &Stream, uint8_t Algorithm, uint8_t Mode, TACRPlainSizeField PlainSize) = 0;
  virtual void LoadFieldDefs() = 0;
  virtual void Open(const TACRFieldDefs *Fields, const TACRIndexDefs *Indexes,
                    const TACRConstraintDefs *Constraints) = 0;
  virtual void Close() = 0;
  virtual void InitRecordBuffer(uint8_t *Buffer, bool ApplyDefaults) = 0;
  virtual int64_t GetRecordCount() = 0;
  virtual uint8_t Navigate(uint8_t Mode) = 0;
  virtual void SetRecNo(int64_t N) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual void BeginInsert() = 0;
  virtual void BeginEdit() = 0;
  virtual void CancelEdit(bool Flag) = 0;
  virtual void PostRecord(bool Insert) = 0;
  virtual void DeleteRecord() = 0;

  // The current index by name (-1 when the cursor has no index of that name).
  void SetCurrentIndexName(const std::string &Name);
  // Field N of the visible fields of the buffer; 10005 / 10006 past the count.
  bool GetFieldData(int32_t FieldNo, void *Destination, const uint8_t *Buffer);
  void SetFieldData(int32_t FieldNo, const void *Source, uint8_t *Buffer);
  void SetToBegin() { Bof = true, Eof = false; }
  void SetToEnd() { Eof = true, Bof = false; }
  TACRCursorPosition AllocPosition() const;
  void GotoPosition(const TACRCursorPosition &P);
  bool HasCurrentIndex() const { return IndexID != -1; }
  bool HasFilter() const { return FilterRecord || FilterExpression || SearchCondition; }
  bool HasRange() const { return !RangeStartKey.empty() || !RangeEndKey.empty(); }
  // Where a record buffer keeps the record's id and the flag byte (see the table above).
  int32_t RecordIDOffset() const { return RecordDataSize; }
  int32_t RecordFlagOffset() const { return RecordDataSize + TACRRecordID::StoredSize; }
  // The id kept after the record data of a record buffer.
  TACRRecordID BufferRecordID() const { return TACRRecordID::Load(RecordBuffer.data() + RecordIDOffset()); }

  std::string IndexName;
  bool ProjectionKept = false, ReadOnly = false, Exclusive = false, InMemory = true, Temporary = false;
  bool Opened = false;
  TACRConstraintDefs ConstraintDefs;
  TACRFieldDefs FieldDefs;
  TACRVisibleFieldDefs VisibleFieldDefs{FieldDefs};
  std::vector<int32_t> VisiblePhysical; // physical field number of each visible field
  TACRIndexDefs IndexDefs;
  int32_t LastResult = ACRResultOK;
  std::string LastError;
  // The engine's code of LastError; 0 when it has none.
  int32_t LastNativeError = 0;
  int32_t RecordBufferSize = 0;
  int32_t KeyBufferSize = 0;
};
