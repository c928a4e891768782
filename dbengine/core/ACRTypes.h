#pragma once
// The engine's small containers and bit helpers: record ids and their arrays, integer arrays,
// the bits array with its stream form, scan conditions, NULL-bitmap bit access and unique names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;
class TACRExpression; // the SQL layer's expression tree

// A record's address: int32 then int16, stored as 6 bytes with no gap. Disk tables keep the
// page number and the item on the page; memory tables keep the row index and 0.
struct TACRRecordID {
  int32_t PageNo = 0;
  int16_t PageItemNo = 0;

  static constexpr int32_t StoredSize = 6;
  // Little-endian, alignment-free access to the 6 stored bytes.
  static TACRRecordID Load(const void *P);
  void Store(void *P) const;
  friend bool operator==(const TACRRecordID &, const TACRRecordID &) = default;
};

// Bit i of a buffer is bit (i mod 8) of byte (i div 8), least significant first.
bool IsBitSet(int32_t I, const void *Buffer);
// Sets the bit when Flag is non-zero, clears it otherwise.
void SetBit(int32_t Flag, int32_t I, void *Buffer);

// Name followed by the decimal text of a pseudo-random number in 0..2147483646.
std::string AppendRandomNumber(const std::string &Name);
// Seeds the engine's source of those numbers (generated table, index and column names), so that
// a run makes the same names again; it starts seeded from the system's random device.
void SeedRandomNumbers(uint32_t Seed);

// The growth policy of the engine's arrays: the logical capacity grows by a doubling step (up to
// the maximum step) and shrinks to the count only when more than the shrink step would stay
// empty. The storage behind it grows geometrically, so long runs of appends stay linear.
class TACRGrowthPolicy {
public:
  TACRGrowthPolicy(int32_t Step, int32_t MaxStep);
  // Applies the policy for a new count; returns true when the storage must shrink to it.
  bool SetCount(int32_t OldCount, int32_t NewCount);
  int32_t Capacity() const { return FCapacity; }
  int32_t GrowthStep() const { return FGrowthStep; }
  int32_t ShrinkStep() const { return FShrinkStep; }
  int32_t MaxStep() const { return FMaxStep; }

private:
  int32_t FCapacity = 0;
  int32_t FGrowthStep;
  int32_t FShrinkStep;
  int32_t FMaxStep;
};

class TACRIntegerArray {
public:
  TACRIntegerArray(int32_t InitialCount, int32_t Step, int32_t MaxStep);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t Capacity() const { return FPolicy.Capacity(); }
  void SetCount(int32_t NewCount);
  void Append(int32_t Value);
  bool Contains(int32_t Value) const;
  // Positions outside 0..Count-1 raise ERangeError.
  int32_t Items(int32_t I) const;
  void SetItems(int32_t I, int32_t Value);

private:
  std::vector<int32_t> FItems;
  TACRGrowthPolicy FPolicy;
};

class TACRRecordIDArray {
public:
  TACRRecordIDArray(int32_t InitialCount, int32_t Step, int32_t MaxStep);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t Capacity() const { return FPolicy.Capacity(); }
  void SetCount(int32_t NewCount);
  void Append(const TACRRecordID &ID);
  // N ids appended in order, as N calls of Append would leave the array (capacity included).
  void AppendMany(const TACRRecordID *IDs, size_t N);
  // Room for N ids in the storage (the logical capacity is the policy's and stays as it is).
  void Reserve(size_t N);
  void Insert(int32_t Position, const TACRRecordID &ID);
  void Delete(int32_t Position);
  // Sorts in the comparison order and sets the sorted flag (11329 when the sort cannot progress).
  void Sort();
  // Binary search when sorted and above 10 items, else linear; -1 when absent.
  int32_t IndexOf(const TACRRecordID &ID) const;
  // -1, 0 or 1 in the order chosen by the two flags.
  int32_t Compare(const TACRRecordID &A, const TACRRecordID &B) const;
  // Positions outside 0..Count-1 raise ERangeError.
  TACRRecordID Items(int32_t I) const;
  void SetItems(int32_t I, const TACRRecordID &ID);

  bool Sorted = true;
  // Order by the int32 part only.
  bool CompareByPageNoOnly = false;
  // Order as one unsigned 48-bit little-endian number (int16 part first).
  bool CompareAsUInt48 = false;

private:
  void QuickSort(int32_t Lo, int32_t Hi);
  std::vector<TACRRecordID> FItems;
  TACRGrowthPolicy FPolicy;
};

class TACRBitsArray {
public:
  TACRBitsArray() = default;
  ~TACRBitsArray();
  TACRBitsArray(const TACRBitsArray &) = delete;
  TACRBitsArray &operator=(const TACRBitsArray &) = delete;

  void SetSize(int32_t N);
  int32_t Size() const { return FBitCount; }
  bool GetBit(int32_t I) const;
  void SetBitValue(int32_t I, bool Value);
  // The lowest position from From on whose bit equals Value; false when none.
  bool FindFirst(bool Value, int32_t &Position, int32_t From = 0) const;
  // Recounts bit by bit (the kept count is SetBitCount()).
  int32_t CountSetBits() const;
  int32_t SetBitCount() const { return FSetCount; }
  // Stream form: int32 N, int32 set count, ceil(N/8) bytes when N > 0.
  void SaveToStream(TStream &Stream) const;
  void LoadFromStream(TStream &Stream);
  const uint8_t *Bits() const { return FBits; }

private:
  uint8_t *FBits = nullptr; // from MemoryManager; nullptr when empty
  int32_t FBitCount = 0;
  int32_t FSetCount = 0;
};

// What a scan condition asks of a record: its expression's verdict, or the comparison of the
// record's index key with the condition's key (in the index's key order). Held in memory only.
enum class TACRScanConditionKind : uint8_t {
  Expression = 0,   // the expression decides; an index seek by this kind takes every entry
  Equal = 1,        // key =
  Less = 2,         // key <
  Greater = 3,      // key >
  LessEqual = 4,    // key <=
  GreaterEqual = 5, // key >=
};

class TACRScanSearchCondition {
public:
  TACRScanSearchCondition() = default;
  void CopyFrom(const TACRScanSearchCondition &Other);

  TACRScanConditionKind Kind = TACRScanConditionKind::Expression;
  const void *KeyBuffer = nullptr; // not owned
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;
  TACRExpression *Expression = nullptr; // not owned
};

class TACRScanSearchConditionArray {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TACRScanSearchCondition *Items(int32_t I) const;
  void AddExpression(TACRExpression *Expression);
  // Appends a copy; a condition with neither expression nor index raises 10388.
  void AddCondition(const TACRScanSearchCondition &Condition);
  // 10413 for a position outside 0..Count-1, 10414 for an empty slot.
  void Delete(int32_t I);

private:
  std::vector<std::unique_ptr<TACRScanSearchCondition>> FItems;
};

// A plain pointer list kept by definition lists and the session's named objects.
using TACRSortedStringPtrArray = std::vector<void *>;
