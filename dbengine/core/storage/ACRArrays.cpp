// The engine's arrays: the growth policy, integer arrays, record id arrays and the bits array.
#include "dbengine/core/storage/ACRArrays.h"

#include <algorithm>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Streams.h"

namespace {
// Valid positions are 0 to Count - 1, so an empty array refuses every position with ERangeError.
void CheckPosition(int32_t I, std::size_t Count) {
  if (I < 0 || static_cast<std::size_t>(I) >= Count) throw ERangeError(SRangeError);
}
} // namespace

// ---- growth policy --------------------------------------------------------------------------

TACRGrowthPolicy::TACRGrowthPolicy(int32_t Step, int32_t MaxStep)
    : FGrowthStep(Step), FShrinkStep(Step), FMaxStep(MaxStep) {}

// Keeps a capacity for a count and answers whether the caller should give back spare storage: true
// on a drop to zero or on a shrink, false when the count grows or stays.
bool TACRGrowthPolicy::SetCount(int32_t OldCount, int32_t NewCount) {
  if (NewCount < 0) throw ERangeError(SRangeError);
  if (NewCount == 0) {
    FCapacity = 0;
    return true;
  }
  if (NewCount > FCapacity) {
    // The step doubles on each growth up to MaxStep, and a step already above MaxStep is kept as
    // it is; e.g. step 16, MaxStep 1024, capacity 0, NewCount 1 gives step 32 and capacity 32.
    FGrowthStep = std::min(FGrowthStep * 2, std::max(FMaxStep, FGrowthStep));
    const int64_t grown = static_cast<int64_t>(FCapacity) + FGrowthStep;
    // The sum is taken in 64 bits and capped at INT32_MAX, yet never below NewCount, so a jump
    // larger than one step still fits.
    FCapacity = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(grown, INT32_MAX), NewCount));
  } else if (NewCount < OldCount && FCapacity - NewCount > FShrinkStep) {
    // Shrinks only when the count falls and the slack exceeds the shrink step; e.g. capacity 64,
    // shrink step 16, count 50 to 40: slack 24 > 16, so the shrink step becomes 32 and the
    // capacity 40.
    FShrinkStep = std::min(FShrinkStep * 2, std::max(FMaxStep, FShrinkStep));
    FCapacity = NewCount;
    return true;
  }
  return false;
}

// ---- integer array --------------------------------------------------------------------------

TACRIntegerArray::TACRIntegerArray(int32_t InitialCount, int32_t Step, int32_t MaxStep) : FPolicy(Step, MaxStep) {
  SetCount(InitialCount);
}

void TACRIntegerArray::SetCount(int32_t NewCount) {
  // The vector's storage is released only when the policy reports a shrink; otherwise resize
  // leaves the vector's own capacity as it is.
  if (FPolicy.SetCount(Count(), NewCount)) {
    FItems.resize(static_cast<std::size_t>(NewCount));
    FItems.shrink_to_fit();
  } else {
    FItems.resize(static_cast<std::size_t>(NewCount));
  }
}

void TACRIntegerArray::Append(int32_t Value) {
  SetCount(Count() + 1);
  FItems.back() = Value;
}

bool TACRIntegerArray::Contains(int32_t Value) const {
  return std::find(FItems.begin(), FItems.end(), Value) != FItems.end();
}

int32_t TACRIntegerArray::Items(int32_t I) const {
  CheckPosition(I, FItems.size());
  return FItems[static_cast<std::size_t>(I)];
}

void TACRIntegerArray::SetItems(int32_t I, int32_t Value) {
  CheckPosition(I, FItems.size());
  FItems[static_cast<std::size_t>(I)] = Value;
}

// ---- record id array ------------------------------------------------------------------------

std::atomic<int64_t> TACRRecordIDArray::FSteps{0};

TACRRecordIDArray::TACRRecordIDArray(int32_t InitialCount, int32_t Step, int32_t MaxStep) : FPolicy(Step, MaxStep) {
  SetCount(InitialCount);
}

void TACRRecordIDArray::MoveGapTo(int32_t I) {
  if (FGapLength == 0) {
    // With no gap, only the position is recorded.
    FGapAt = I;
    return;
  }
  const auto Begin = FItems.begin();
  if (I < FGapAt) {
    std::move_backward(Begin + I, Begin + FGapAt, Begin + FGapAt + FGapLength);
    CountSteps(FGapAt - I);
  } else if (I > FGapAt) {
    std::move(Begin + FGapAt + FGapLength, Begin + I + FGapLength, Begin + FGapAt);
    CountSteps(I - FGapAt);
  }
  FGapAt = I;
}

// Moves the ids after the gap down over it and drops the gap's slots, so FItems is compact and in
// logical order, as resize, sort and shrink need.
void TACRRecordIDArray::CloseGap() {
  if (FGapLength == 0) return;
  const auto Begin = FItems.begin();
  std::move(Begin + FGapAt + FGapLength, FItems.end(), Begin + FGapAt);
  CountSteps(Count() - FGapAt);
  FItems.resize(FItems.size() - static_cast<size_t>(FGapLength));
  FGapAt = FGapLength = 0;
}

void TACRRecordIDArray::SetCount(int32_t NewCount) {
  // The gap is closed first so that the resize below acts on the logical end of the ids.
  CloseGap();
  const bool shrink = FPolicy.SetCount(Count(), NewCount);
  FItems.resize(static_cast<std::size_t>(NewCount));
  if (shrink) {
    FItems.shrink_to_fit();
    // CountSteps is given the ids that a shrink copies.
    CountSteps(NewCount);
  }
}

void TACRRecordIDArray::Append(const TACRRecordID &ID) {
  // Within the capacity the policy has nothing to decide: the id goes straight on (after the
  // gap, which is where the last position lies).
  if (Count() < FPolicy.Capacity()) {
    FItems.push_back(ID);
    return;
  }
  SetCount(Count() + 1);
  FItems.back() = ID;
}

void TACRRecordIDArray::AppendMany(const TACRRecordID *IDs, size_t N) {
  // The policy sees the same growth steps as one append after another would make: a run that
  // fits the capacity goes on in one copy, and the capacity grows where an append would grow it.
  while (N > 0) {
    // Floored at 0, so a count at or above the capacity goes through Append, which grows the
    // capacity.
    const size_t Room = static_cast<size_t>(std::max(0, FPolicy.Capacity() - Count()));
    if (Room == 0) {
      Append(*IDs++);
      --N;
      continue;
    }
    const size_t Take = std::min(Room, N);
    FItems.insert(FItems.end(), IDs, IDs + Take);
    IDs += Take;
    N -= Take;
  }
}

// The gap's slots lie inside FItems too, so they are reserved on top of N.
void TACRRecordIDArray::Reserve(size_t N) { FItems.reserve(N + static_cast<size_t>(FGapLength)); }

// Position may equal Count(), which appends. Without a gap, the vector shifts every id after
// Position; with one, the gap moves to Position and its first slot takes the id.
void TACRRecordIDArray::Insert(int32_t Position, const TACRRecordID &ID) {
  if (Position < 0 || Position > Count()) throw ERangeError(SRangeError);
  if (FGapLength == 0) {
    // The policy only grows here, so its answer is not needed.
    FPolicy.SetCount(Count(), Count() + 1);
    FItems.insert(FItems.begin() + Position, ID);
    CountSteps(Count() - 1 - Position);
    return;
  }
  FPolicy.SetCount(Count(), Count() + 1);
  MoveGapTo(Position);
  FItems[static_cast<std::size_t>(Position)] = ID;
  ++FGapAt;
  --FGapLength;
}

void TACRRecordIDArray::Delete(int32_t Position) {
  CheckPosition(Position, static_cast<std::size_t>(Count()));
  // The gap moved to Position and widened by one swallows the deleted id, so ids after it move
  // only when the gap travels.
  MoveGapTo(Position);
  ++FGapLength;
  if (FPolicy.SetCount(Count() + 1, Count())) {
    CloseGap();
    // On a reported shrink, the gap is closed and the storage released, which copies every
    // remaining id.
    FItems.shrink_to_fit();
    CountSteps(Count());
  }
}

TACRRecordID TACRRecordIDArray::Items(int32_t I) const {
  CheckPosition(I, static_cast<std::size_t>(Count()));
  return FItems[Place(I)];
}

void TACRRecordIDArray::SetItems(int32_t I, const TACRRecordID &ID) {
  CheckPosition(I, static_cast<std::size_t>(Count()));
  FItems[Place(I)] = ID;
}

int32_t TACRRecordIDArray::Compare(const TACRRecordID &A, const TACRRecordID &B) const {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  // The PageNo-only order makes ids on one page compare equal, which IndexOf allows for.
  if (CompareByPageNoOnly) return cmp(A.PageNo, B.PageNo);
  if (CompareAsUInt48) {
    // PageItemNo's low 16 bits rank above PageNo, read as unsigned 32 bits; e.g. PageItemNo 1,
    // PageNo 0 gives 2^32, above every id with PageItemNo 0.
    const uint64_t a =
        (static_cast<uint64_t>(static_cast<uint16_t>(A.PageItemNo)) << 32) | static_cast<uint32_t>(A.PageNo);
    const uint64_t b =
        (static_cast<uint64_t>(static_cast<uint16_t>(B.PageItemNo)) << 32) | static_cast<uint32_t>(B.PageNo);
    return cmp(a, b);
  }
  if (const int32_t c = cmp(A.PageNo, B.PageNo)) return c;
  return cmp(A.PageItemNo, B.PageItemNo);
}

void TACRRecordIDArray::QuickSort(int32_t Lo, int32_t Hi) {
  // Recurse into the smaller part and loop over the larger, so the depth stays logarithmic.
  while (Lo < Hi) {
    int32_t i = Lo, j = Hi;
    // Hoare partition around the middle id: i and j sweep inward and swap pairs on the wrong side
    // until they cross.
    const TACRRecordID pivot = FItems[static_cast<std::size_t>(Lo + (Hi - Lo) / 2)];
    while (i <= j) {
      while (i < Hi && Compare(FItems[i], pivot) < 0) ++i;
      while (j > 0 && Compare(FItems[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(FItems[i], FItems[j]);
        ++i;
        --j;
      }
    }
    // A partition that leaves j at or past Hi has not split the range, so it raises 11329 instead
    // of going on.
    if (j >= Hi)
      RaiseACRFmt(11329, {j, i, Hi, Lo, Count()},
                  "Sorting error in TACRRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, ItemCount = %d");
    if (j - Lo < Hi - i) {
      if (Lo < j) QuickSort(Lo, j);
      Lo = i;
    } else {
      if (i < Hi) QuickSort(i, Hi);
      Hi = j;
    }
  }
}

void TACRRecordIDArray::Sort() {
  // QuickSort indexes FItems directly, so the gap must be closed first; Sorted then lets IndexOf
  // use a binary search.
  CloseGap();
  if (Count() > 1) QuickSort(0, Count() - 1);
  Sorted = true;
}

int32_t TACRRecordIDArray::IndexOf(const TACRRecordID &ID) const {
  const int32_t N = Count();
  // The binary search is used only on a sorted array of more than 10 ids; a smaller or unsorted
  // one is scanned.
  if (Sorted && N > 10) {
    int32_t lo = 0, hi = N - 1;
    int64_t Probes = 0;
    int32_t Found = -1;
    while (lo <= hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      ++Probes;
      const int32_t c = Compare(FItems[Place(mid)], ID);
      if (c == 0) {
        // Orders that ignore the int16 part may hold equal neighbours: look for the exact id.
        for (int32_t k = mid; Found < 0 && k >= 0 && Compare(FItems[Place(k)], ID) == 0; --k, ++Probes)
          if (FItems[Place(k)] == ID) Found = k;
        for (int32_t k = mid + 1; Found < 0 && k < N && Compare(FItems[Place(k)], ID) == 0; ++k, ++Probes)
          if (FItems[Place(k)] == ID) Found = k;
        break;
      }
      if (c < 0) lo = mid + 1;
      else hi = mid - 1;
    }
    // CountSteps is given the probes, those of the neighbour scan included; -1 means the id is
    // absent.
    CountSteps(Probes);
    return Found;
  }
  // Linear: the ids before the gap, then those after it.
  const auto Find = [&](int32_t From, int32_t To, int32_t Shift) {
    for (int32_t i = From; i < To; ++i)
      if (FItems[static_cast<std::size_t>(i + Shift)] == ID) return i;
    return -1;
  };
  // E.g. 5 ids with a gap at 2 of length 3: positions 0 and 1 are read in place, and 2..4 from
  // slots 5..7.
  const int32_t Split = std::min(FGapAt, N);
  int32_t Found = Find(0, Split, 0);
  if (Found < 0) Found = Find(Split, N, FGapLength);
  // The ids looked at: all of them on a miss, else up to the one found.
  CountSteps(Found < 0 ? N : Found + 1);
  return Found;
}

// ---- bits array -----------------------------------------------------------------------------

TACRBitsArray::~TACRBitsArray() {
  if (FBits) {
    // A failing free is swallowed so that no exception leaves the destructor.
    try {
      MemoryManager.FreeAndNillMem(FBits);
    } catch (...) {
    }
  }
}

void TACRBitsArray::SetSize(int32_t N) {
  if (N < 0) throw ERangeError(SRangeError);
  if (N == 0) {
    if (FBits) MemoryManager.FreeAndNillMem(FBits);
    FBitCount = 0;
    FSetCount = 0;
    return;
  }
  // One byte per 8 bits, rounded up in 64 bits; e.g. 13 bits take 2 bytes.
  const int32_t bytes = static_cast<int32_t>((static_cast<int64_t>(N) + 7) / 8);
  if (FBits) MemoryManager.ReallocMemZero(FBits, bytes);
  else FBits = static_cast<uint8_t *>(MemoryManager.AllocMem(bytes));
  if (N < FBitCount) {
    // Bits past the new end in the last byte are cleared so that a later growth reads zeros.
    if (N % 8) FBits[bytes - 1] &= static_cast<uint8_t>((1u << (N % 8)) - 1);
    FBitCount = N;
    // Cut bits may have been set, so the set count is counted again; growth leaves it as it was.
    FSetCount = CountSetBits();
  }
  FBitCount = N;
}

bool TACRBitsArray::GetBit(int32_t I) const {
  if (I < 0 || I >= FBitCount) RaiseACRFmt(10394, {I, FBitCount}, "Invalid bit no = %d, number of bits = %d");
  return IsBitSet(I, FBits);
}

void TACRBitsArray::SetBitValue(int32_t I, bool Value) {
  if (I < 0 || I >= FBitCount) RaiseACRFmt(10395, {I, FBitCount}, "Invalid bit no = %d, number of bits = %d");
  // A bit that already holds Value changes nothing, so FSetCount stays exact.
  if (IsBitSet(I, FBits) == Value) return;
  FSetCount += Value ? 1 : -1;
  SetBit(Value ? 1 : 0, I, FBits);
}

bool TACRBitsArray::FindFirst(bool Value, int32_t &Position, int32_t From) const {
  // Whole bytes without such a bit are passed over at once.
  const uint8_t None = Value ? 0x00 : 0xFF;
  // A negative From starts at 0, and Position is left as it was when no bit matches. A byte is
  // passed over whole only when it starts at i and lies fully inside FBitCount; e.g. From 3 tests
  // bits 3..7 one by one, then whole bytes from 8 on.
  for (int32_t i = std::max(From, 0); i < FBitCount;) {
    if (i % 8 == 0 && i + 8 <= FBitCount && FBits[i / 8] == None) {
      i += 8;
      continue;
    }
    if (IsBitSet(i, FBits) == Value) {
      Position = i;
      return true;
    }
    ++i;
  }
  return false;
}

int32_t TACRBitsArray::CountSetBits() const {
  int32_t n = 0;
  for (int32_t i = 0; i < FBitCount; ++i) n += IsBitSet(i, FBits) ? 1 : 0;
  return n;
}

void TACRBitsArray::SaveToStream(TStream &Stream) const {
  uint8_t word[4];
  // Layout: bit count and set count as little-endian int32 (codes 10398, 10427), then (bits + 7) /
  // 8 bytes, none for zero bits.
  plat::PutLE<int32_t>(word, FBitCount);
  WriteStreamChecked(word, 4, Stream, 10398);
  plat::PutLE<int32_t>(word, FSetCount);
  WriteStreamChecked(word, 4, Stream, 10427);
  if (FBitCount > 0) {
    if (!FBits) RaiseACR(10399, "Nil pointer occured");
    WriteStreamChecked(FBits, static_cast<int32_t>((static_cast<int64_t>(FBitCount) + 7) / 8), Stream, 10400);
  }
}

void TACRBitsArray::LoadFromStream(TStream &Stream) {
  uint8_t word[4];
  ReadStreamChecked(word, 4, Stream, 10401);
  const int32_t n = plat::GetLE<int32_t>(word);
  ReadStreamChecked(word, 4, Stream, 10426);
  const int32_t setCount = plat::GetLE<int32_t>(word);
  const int64_t bytes = (static_cast<int64_t>(n) + 7) / 8;
  // A count that the stream cannot hold is refused before anything is allocated.
  if (n < 0 || bytes > Stream.Remaining())
    RaiseACRFmt(10402, {Stream.Position(), Stream.Size(), bytes, int64_t{0}},
                "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
  // Sizing to zero first frees the old bits, so the new ones are not mixed with old contents
  // before the read.
  SetSize(0);
  SetSize(n);
  if (n > 0) ReadStreamChecked(FBits, static_cast<int32_t>(bytes), Stream, 10402);
  // The stored set count is taken as read, not counted again from the bits.
  FSetCount = setCount;
}
