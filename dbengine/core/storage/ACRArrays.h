#pragma once
// The engine's arrays: the growth policy they share, integer arrays, record id arrays (sorted
// search, two orders) and the bits array with its stream form.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/core/values/ACRTypes.h"

class TStream;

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

// Record ids in a vector with one gap in it: the gap stands where the last deletion or insertion
// took place, so that a run of deletions or insertions at one place (a cursor deleting record
// after record) moves each id at most once instead of the whole tail each time.
class TACRRecordIDArray {
public:
  TACRRecordIDArray(int32_t InitialCount, int32_t Step, int32_t MaxStep);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()) - FGapLength; }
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
  // The ids all arrays moved or compared so far, for tests that check how the work grows.
  static int64_t Steps() { return FSteps.load(std::memory_order_relaxed); }

  bool Sorted = true;
  // Order by the int32 part only.
  bool CompareByPageNoOnly = false;
  // Order as one unsigned 48-bit little-endian number (int16 part first).
  bool CompareAsUInt48 = false;

private:
  void QuickSort(int32_t Lo, int32_t Hi);
  // The stored place of position I.
  size_t Place(int32_t I) const { return static_cast<size_t>(I) + (I < FGapAt ? 0 : static_cast<size_t>(FGapLength)); }
  // Moves the gap to position I: the ids between its old and new place move across it.
  void MoveGapTo(int32_t I);
  // Closes the gap: the ids after it move down.
  void CloseGap();
  static void CountSteps(int64_t N) { FSteps.fetch_add(N, std::memory_order_relaxed); }
  std::vector<TACRRecordID> FItems;
  int32_t FGapAt = 0;
  int32_t FGapLength = 0;
  TACRGrowthPolicy FPolicy;
  static std::atomic<int64_t> FSteps;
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

// A plain pointer list kept by definition lists and the session's named objects.
using TACRSortedStringPtrArray = std::vector<void *>;
