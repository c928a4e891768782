#include "dbengine/core/compress/ACRBZipSort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

// Key loads allowed per rotation (plus a fixed allowance for small blocks). Real data needs under
// two; long repeats that no sorted bucket shortens need one per 5 bytes of the repeat, and give up
// within about half the time the library takes to compress the block.
constexpr int64_t LoadsPerByte = 10;
constexpr int64_t LoadsFixed = 1 << 16;
// Groups up to this size are sorted by insertion.
constexpr int32_t SmallGroup = 16;
// Groups from this size on are sorted by radix passes.
constexpr int32_t RadixGroup = 32;

// The 8 bytes at P, the first highest.
inline uint64_t LoadKey(const uint8_t *P) {
  uint64_t v;
  std::memcpy(&v, P, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline bool IsSorted(const std::vector<uint64_t> &Bits, uint32_t Bucket) {
  return (Bits[Bucket >> 6] >> (Bucket & 63)) & 1;
}
inline void SetSorted(std::vector<uint64_t> &Bits, uint32_t Bucket) {
  Bits[Bucket >> 6] |= uint64_t(1) << (Bucket & 63);
}

// A group's entries are sorted as 64-bit values: a key in the high 40 bits (5 bytes of the
// rotation, or a rank), the rotation's start in the low 24.
constexpr int PosBits = 24;
constexpr uint64_t PosMask = (uint64_t(1) << PosBits) - 1;
constexpr int32_t KeyBytes = 5;

// Sorts V[0, N) on the key bits only (entries with equal keys stay in any order): insertion for
// small ranges, std::sort for middling ones, else most significant byte first radix passes that
// start at the highest byte in which the keys differ. T: room for N values.
void SortValues(uint64_t *V, int32_t N, uint64_t *T) {
  if (N <= SmallGroup) {
    for (int32_t i = 1; i < N; ++i) {
      const uint64_t v = V[i];
      int32_t j = i;
      for (; j > 0 && V[j - 1] > v; --j) V[j] = V[j - 1];
      V[j] = v;
    }
    return;
  }
  if (N < RadixGroup) {
    std::sort(V, V + N);
    return;
  }
  uint64_t all = ~uint64_t(0), any = 0;
  for (int32_t i = 0; i < N; ++i) {
    all &= V[i];
    any |= V[i];
  }
  const uint64_t differ = (all ^ any) & ~PosMask;
  if (differ == 0) return;
  const int shift = (63 - std::countl_zero(differ)) & ~7;
  std::array<int32_t, 257> at{};
  for (int32_t i = 0; i < N; ++i) ++at[((V[i] >> shift) & 255) + 1];
  for (int32_t b = 0; b < 256; ++b) at[b + 1] += at[b];
  std::array<int32_t, 257> from = at;
  for (int32_t i = 0; i < N; ++i) T[from[(V[i] >> shift) & 255]++] = V[i];
  std::memcpy(V, T, sizeof(uint64_t) * static_cast<std::size_t>(N));
  if (shift == PosBits) return;
  for (int32_t b = 0; b < 256; ++b)
    if (at[b + 1] - at[b] > 1) SortValues(V + at[b], at[b + 1] - at[b], T);
}

// True when Block (N bytes) equals one of its rotations other than itself. Its smallest period
// then divides N, so N / q is a period for some prime q dividing N: one compare per prime, which
// stops at the first difference on real data.
bool IsPeriodic(const uint8_t *Block, int32_t N) {
  int32_t rest = N;
  for (int32_t q = 2; rest > 1; ++q) {
    if (q * q > rest) q = rest;
    if (rest % q != 0) continue;
    while (rest % q == 0) rest /= q;
    const int32_t p = N / q;
    if (std::memcmp(Block, Block + p, static_cast<std::size_t>(N - p)) == 0) return true;
  }
  return false;
}

class TSorter {
public:
  TSorter(const uint8_t *Block, int32_t N, int32_t *Ptr, int32_t *Rank, uint64_t *Keys, uint64_t *Temp,
          std::vector<uint64_t> &Sorted, std::vector<uint64_t> &Ranked, const int32_t *Start,
          std::vector<TBZipSortWork::TGroupRef> &Stack, int64_t &Loads)
      : B(Block), FN(N), FPtr(Ptr), FRank(Rank), FKeys(Keys), FTemp(Temp), FSorted(Sorted), FRanked(Ranked),
        FStart(Start), FStack(Stack), FLoads(Loads), FBudget(LoadsPerByte * N + LoadsFixed) {}

  // Sorts Ptr[Lo, Hi), whose rotations share their first Depth bytes. False past the budget.
  bool SortGroup(int32_t Lo, int32_t Hi, int32_t Depth) {
    FStack.clear();
    FStack.push_back({Lo, Hi, Depth});
    while (!FStack.empty()) {
      const auto g = FStack.back();
      FStack.pop_back();
      const int32_t n = g.Hi - g.Lo;
      FLoads += n;
      if (FLoads > FBudget) return false;
      int32_t *p = FPtr + g.Lo;
      // Keys are held for one group at a time, from the start of their room: only as much of it
      // as the largest group is ever touched.
      uint64_t *v = FKeys;
      for (int32_t i = 0; i < n; ++i) {
        int32_t q = p[i] + g.Depth;
        if (q >= FN) q -= FN;
        v[i] = (LoadKey(B + q) & ~PosMask) | static_cast<uint64_t>(p[i]);
      }
      SortValues(v, n, FTemp);
      for (int32_t i = 0; i < n; ++i) p[i] = static_cast<int32_t>(v[i] & PosMask);
      for (int32_t s = 0; s < n;) {
        const uint64_t key = v[s] >> PosBits;
        int32_t e = s + 1;
        while (e < n && (v[e] >> PosBits) == key) ++e;
        if (e - s > 1) Split(g.Lo + s, g.Lo + e, g.Depth, key, v + s);
        s = e;
      }
    }
    return true;
  }

private:
  // Ptr[Lo, Hi) share their first Depth + KeyBytes bytes, the last ones being Key: ordered by the
  // ranks of a sorted bucket that their rotations at some offset share, or queued for the next key.
  // Keys: room for their keys (their place among their group's).
  void Split(int32_t Lo, int32_t Hi, int32_t Depth, uint64_t Key, uint64_t *Keys) {
    int32_t off = -1;
    const int32_t q = static_cast<int32_t>((static_cast<int64_t>(FPtr[Lo]) + Depth + FN - 1) % FN);
    uint32_t bucket = static_cast<uint32_t>(B[q]) << 8 | static_cast<uint32_t>(Key >> (8 * KeyBytes - 8));
    if (IsSorted(FSorted, bucket)) {
      off = Depth - 1;
    } else {
      for (int32_t t = 0; t + 1 < KeyBytes; ++t) {
        bucket = static_cast<uint32_t>(Key >> (8 * (KeyBytes - 2 - t))) & 0xFFFF;
        if (IsSorted(FSorted, bucket)) {
          off = Depth + t;
          break;
        }
      }
    }
    if (off < 0) {
      int32_t next = Depth + KeyBytes;
      if (next >= FN) next %= FN;
      FStack.push_back({Lo, Hi, next});
      return;
    }
    off %= FN;
    FLoads += Hi - Lo;
    // Ranks are written for a sorted bucket when a group first needs them.
    if (!IsSorted(FRanked, bucket)) {
      for (int32_t i = FStart[bucket]; i < FStart[bucket + 1]; ++i) FRank[FPtr[i]] = i;
      SetSorted(FRanked, bucket);
    }
    uint64_t *v = Keys;
    int32_t *p = FPtr + Lo;
    const int32_t n = Hi - Lo;
    for (int32_t i = 0; i < n; ++i) {
      int32_t r = p[i] + off;
      if (r >= FN) r -= FN;
      v[i] = static_cast<uint64_t>(FRank[r]) << PosBits | static_cast<uint64_t>(p[i]);
    }
    SortValues(v, n, FTemp);
    for (int32_t i = 0; i < n; ++i) p[i] = static_cast<int32_t>(v[i] & PosMask);
  }

  const uint8_t *B;
  const int32_t FN;
  int32_t *FPtr;
  int32_t *FRank;
  uint64_t *FKeys;
  uint64_t *FTemp;
  std::vector<uint64_t> &FSorted;
  std::vector<uint64_t> &FRanked;
  const int32_t *FStart;
  std::vector<TBZipSortWork::TGroupRef> &FStack;
  int64_t &FLoads;
  const int64_t FBudget;
};

} // namespace

bool BZipSortRotations(const uint8_t *Block, int32_t N, int32_t *Ptr, TBZipSortWork &Work) {
  Work.FLoads = 0;
  if (N < 1 || static_cast<uint64_t>(N) > PosMask) return false;
  const auto n = static_cast<std::size_t>(N);
  int32_t *rank = Work.FRank.Reserve<int32_t>(n);
  uint64_t *keys = Work.FKeys.Reserve<uint64_t>(n);
  uint64_t *temp = Work.FTemp.Reserve<uint64_t>(n);
  Work.FStart.assign(65537, 0);
  Work.FFill.resize(65536);
  Work.FSorted.assign(1024, 0);
  Work.FRanked.assign(1024, 0);
  if (IsPeriodic(Block, N)) return false;
  if (N == 1) {
    Ptr[0] = 0;
    return true;
  }

  // Buckets on the first two bytes (Block[N] repeats Block[0]).
  int32_t *start = Work.FStart.data();
  for (int32_t i = 0; i < N; ++i) ++start[static_cast<uint32_t>(Block[i]) << 8 | Block[i + 1]];
  for (int32_t j = 0, sum = 0; j <= 65536; ++j) {
    const int32_t count = start[j];
    start[j] = sum;
    sum += count;
  }

  // Big buckets (first byte a) in ascending size.
  std::array<int32_t, 256> order;
  std::iota(order.begin(), order.end(), 0);
  auto bigSize = [&](int32_t A) { return start[(A + 1) << 8] - start[A << 8]; };
  std::sort(order.begin(), order.end(),
            [&](int32_t X, int32_t Y) { return bigSize(X) != bigSize(Y) ? bigSize(X) < bigSize(Y) : X < Y; });
  std::array<int32_t, 256> turn;
  for (int32_t t = 0; t < 256; ++t) turn[static_cast<std::size_t>(order[static_cast<std::size_t>(t)])] = t;

  // Only the buckets (a, b) whose big bucket a comes before b are filled here: the others are
  // filled in order by copying.
  int32_t *fill = Work.FFill.data();
  std::memcpy(fill, start + 1, sizeof(int32_t) * 65536);
  int32_t spare = 0;
  for (int32_t i = N - 1; i >= 0; --i) {
    const uint32_t x = Block[i], y = Block[i + 1];
    const int32_t direct = turn[x] < turn[y];
    const int32_t slot = fill[x << 8 | y] - direct;
    fill[x << 8 | y] = slot;
    *(direct ? Ptr + slot : &spare) = i;
  }

  TSorter sorter(Block, N, Ptr, rank, keys, temp, Work.FSorted, Work.FRanked, start, Work.FStack, Work.FLoads);
  std::array<bool, 256> bigDone{};
  std::array<int32_t, 256> copyStart, copyEnd;
  for (const int32_t a : order) {
    // The buckets (a, b), b != a, not yet in order (those with b done were filled by copying).
    for (int32_t b = 0; b < 256; ++b) {
      const uint32_t j = static_cast<uint32_t>(a << 8 | b);
      if (b == a || IsSorted(Work.FSorted, j)) continue;
      const int32_t lo = start[j], hi = start[j + 1];
      if (hi - lo > 1 && !sorter.SortGroup(lo, hi, 2)) return false;
      SetSorted(Work.FSorted, j);
    }
    // All rotations starting with a are in order but (a, a): the rotations one byte before them,
    // taken in that order, give the buckets (c, a), (a, a) included, for every c not yet done.
    for (int32_t c = 0; c < 256; ++c) {
      copyStart[c] = start[c << 8 | a];
      copyEnd[c] = start[(c << 8 | a) + 1] - 1;
    }
    for (int32_t j = start[a << 8]; j < copyStart[a]; ++j) {
      int32_t k = Ptr[j] - 1;
      if (k < 0) k += N;
      const uint8_t c = Block[k];
      if (!bigDone[c]) {
        const int32_t pos = copyStart[c]++;
        Ptr[pos] = k;
      }
    }
    for (int32_t j = start[(a + 1) << 8] - 1; j > copyEnd[a]; --j) {
      int32_t k = Ptr[j] - 1;
      if (k < 0) k += N;
      const uint8_t c = Block[k];
      if (!bigDone[c]) {
        const int32_t pos = copyEnd[c]--;
        Ptr[pos] = k;
      }
    }
    bigDone[a] = true;
    for (int32_t c = 0; c < 256; ++c) {
      SetSorted(Work.FSorted, static_cast<uint32_t>(c << 8 | a));
      SetSorted(Work.FSorted, static_cast<uint32_t>(a << 8 | c));
    }
  }
  return true;
}
