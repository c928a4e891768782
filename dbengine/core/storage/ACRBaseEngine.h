#pragma once
// What the storage structures need of the table they serve (rows, definitions, pages), the
// record request shared by row stores and indexes, and a cursor's record set.
#include <cstdint>
#include <memory>
#include <mutex>

#include "dbengine/core/storage/ACRArrays.h"
#include "dbengine/core/values/ACRTypes.h"

class TACRFieldDefs;
class TACRPageManager;
class TStream;

enum TACRGetRecordMode : uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
enum TACRGetRecordResult : uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrNotFound = 3 };

// One navigation request: where to go from which record, and the answer.
struct TACRGetRecordRequest {
  int32_t SessionID = 0;
  uint8_t GetRecordMode = grmCurrent;
  int32_t IndexID = -1;
  TACRRecordID RecordID;
  uint8_t *RecordBuffer = nullptr; // filled with the found row; may be null
  uint8_t GoFirst = 0;
  uint8_t GoLast = 0;
  uint8_t GetRecordResult = grrOK;
};

// The rows of a table as indexes read them. The row stores implement it.
class TACRBaseRecordManager {
public:
  virtual ~TACRBaseRecordManager() = default;
  // Moves as the request asks, writes the found id into it, copies the row into its buffer
  // (when given) and sets its result.
  virtual void GetRecord(TACRGetRecordRequest &Request) = 0;
  // Bytes of one record buffer.
  virtual int32_t GetRecordSize() const = 0;
  virtual int64_t GetRecordCount() const = 0;
  // A hint that the record is about to be read, so that fetching it from memory may start
  // while other work goes on; it changes nothing.
  virtual void PrefetchRecord(const TACRRecordID &) const {}
  // Whether StoredRecord lends the stored bytes of a row (a store that keeps its rows in memory).
  virtual bool ReadsInPlace() const { return false; }
  // The stored bytes of a live record, to read in place while the rows do not change (the
  // caller holds the table's lock); nullptr when the record is not there, as GetRecord answers
  // grrNotFound. Only for a store that ReadsInPlace.
  virtual const uint8_t *StoredRecord(const TACRRecordID &) const { return nullptr; }

  // Row changes and the stream form of the store's state. The row stores override what they
  // offer; what they do not offer answers false or does nothing.
  virtual void EmptyRecords(int32_t) {}
  // Stores a new row and returns its id.
  virtual bool InsertRecord(const uint8_t *, TACRRecordID &) { return false; }
  virtual bool UpdateRecord(const uint8_t *, const TACRRecordID &) { return false; }
  // May move the id (a memory store answers its new highest row when the highest was deleted).
  virtual bool DeleteRecord(TACRRecordID &) { return false; }
  virtual bool RecordExists(const TACRRecordID &) { return false; }
  // Position estimate used for planning; -1 when unknown.
  virtual int64_t GetRecNo(const TACRRecordID &) { return -1; }
  virtual void LoadFromStream(TStream &) {}
  virtual void SaveToStream(TStream &) {}
  // Bulk load: puts the next loaded row into the next live slot; Row starts at -1.
  virtual void AppendRecord(const uint8_t *, int32_t &) {}
  // Calls Fn(RecordID) for each live row in row order, the row copied into Buffer first
  // (GetRecordSize bytes; may be null), as SessionID sees the rows.
  template <typename TFn>
  void ForEachRecord(uint8_t *Buffer, TFn &&Fn, int32_t SessionID = 0) {
    TACRGetRecordRequest R;
    R.SessionID = SessionID;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = Buffer;
    for (GetRecord(R); R.GetRecordResult == grrOK; GetRecord(R)) Fn(R.RecordID);
  }
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  std::recursive_mutex FLock;
};

// What indexes and record sets need of their table. The table data implements it.
class TACRTableDataIntf {
public:
  virtual ~TACRTableDataIntf() = default;
  // The column definitions with their record layout; nullptr when there is no field manager.
  virtual TACRFieldDefs *GetFieldDefs() = 0;
  virtual TACRBaseRecordManager *GetRecordManager() = 0;
  // Pages of the table's indexes; Temporary selects the pages of temporary indexes.
  virtual TACRPageManager *GetIndexPageManager(bool Temporary) = 0;
  // Whether a cached page with that change stamp must be re-read.
  virtual bool IsPageCommitted(int32_t ChangeStamp, int32_t PageNo) = 0;
  virtual bool IsInMemory() const = 0;
  virtual bool IsTemporary() const = 0;
};

// The cursor's side of keeping indexes in step with a row change.
class TACRCursorIntf {
public:
  virtual ~TACRCursorIntf() = default;
  virtual int32_t GetSessionID() const = 0;
  virtual TACRRecordID GetCurrentRecordID() const = 0;
  virtual const uint8_t *GetRecordBuffer() const = 0;
  // The record as it was before the edit (updates only).
  virtual const uint8_t *GetOldRecordBuffer() const = 0;
};

// A cursor's record set: the ids of the records that pass its filter, range or condition, in
// the order they were collected.
class TACRRecordBitmap {
public:
  // 10425 for a nil table data.
  explicit TACRRecordBitmap(TACRTableDataIntf *TableData);

  // Sets the active flag and clears the collect flag; clearing also empties the set.
  void SetActive(bool Flag);
  bool Active() const { return FActive != 0; }
  void SetIndexOrder(bool Flag) { FIndexOrder = Flag ? 1 : 0; }
  bool IndexOrder() const { return FIndexOrder != 0; }
  void SetCollect(bool Flag) { FCollect = Flag ? 1 : 0; }
  bool Collect() const { return FCollect != 0; }

  int64_t GetCount() const { return FIDs->Count(); }
  // 1-based position of the id; -1 when absent.
  int64_t RecNoOf(const TACRRecordID &ID) const;
  // Position 1..count; otherwise 11326.
  void IdAt(int64_t Position, TACRRecordID &ID) const;
  // While collecting, adds the id and answers true; otherwise whether the set holds it.
  bool Check(const TACRRecordID &ID);
  // Appends; a repeat of the last id of a still ascending set raises 11328.
  void AddId(const TACRRecordID &ID);
  // The ids in turn, as AddId would add them one by one (the same order flag and 11328).
  void AddIds(const TACRRecordID *IDs, size_t N);
  // Room for N ids without growing the storage on the way.
  void Reserve(size_t N);
  // Appends, inserts first, or inserts after the anchor (11332 when the anchor is absent).
  void InsertId(const TACRRecordID &NewID, const TACRRecordID &AnchorID, bool Append, bool InsertFirst);
  // Inserts an id the set lacks before the first id that follows it in id order (at the end
  // when none does); a set in id order stays in it.
  void InsertInIdOrder(const TACRRecordID &ID);
  // 11327 when absent.
  void RemoveId(const TACRRecordID &ID);
  // Navigation in the set's order; the found id is written into the request.
  void GetRecord(TACRGetRecordRequest &Request) const;
  // The id Steps places after the one navigation last stood on; false when there is none.
  bool IdAhead(int32_t Steps, TACRRecordID &ID) const {
    const int64_t P = int64_t{FLastPosition} + Steps;
    if (FLastPosition < 0 || P >= FIDs->Count()) return false;
    ID = FIDs->Items(static_cast<int32_t>(P));
    return true;
  }
  // Growth steps from the table's record count.
  void SetGrowthSteps();
  int32_t GrowthStep() const { return FGrowthStep; }
  int32_t MaxGrowthStep() const { return FMaxGrowthStep; }
  bool Sorted() const { return FIDs->Sorted; }

private:
  void NewArray();
  // The position of an id in the set: the last position found answers a walk step by step
  // without a search (ids are unique in the set, so a match there is the one).
  int32_t PositionOf(const TACRRecordID &ID) const;
  std::unique_ptr<TACRRecordIDArray> FIDs;
  mutable int32_t FLastPosition = -1;
  TACRTableDataIntf *FTableData;
  uint8_t FActive = 0;
  uint8_t FIndexOrder = 0;
  uint8_t FCollect = 0;
  TACRRecordID FLastID;
  int32_t FGrowthStep = 10;
  int32_t FMaxGrowthStep = 100;
};
