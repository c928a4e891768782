#pragma once
// The block sort of a bzip2 block encoder: the cyclic rotations of a block in ascending order.
// Rotations are bucketed on their first two bytes; each bucket is sorted on 5-byte keys loaded at
// increasing depth (radix passes, std::sort or insertion by group size), and a group whose
// rotations, some bytes on, share a bucket already sorted takes its order from that bucket's
// ranks. Once all buckets starting with byte a are in order, the buckets (c, a) for every c follow
// by one scan, so about half of the buckets are never sorted directly.
#include <cstdint>
#include <vector>

#include "dbengine/core/rooms/ACRRooms.h"

// Bytes the caller repeats after the block (the block's first bytes, wrapping as often as needed).
inline constexpr int32_t ACRBZipSortOvershoot = 8;

// Reusable work areas of the sort (kept per thread: no allocation per block once warm).
class TBZipSortWork {
public:
  // Work of the last sort: one per rotation per key loaded or rank looked up. The budget is 10 per
  // byte of the block (plus 65,536); real data needs under 2.
  int64_t Loads() const { return FLoads; }

  // A range of the sort's output whose rotations share their first Depth bytes.
  struct TGroupRef {
    int32_t Lo, Hi, Depth;
  };

private:
  friend bool BZipSortRotations(const uint8_t *Block, int32_t N, int32_t *Ptr, TBZipSortWork &Work);
  // Rooms as large as the block, mapped: pages are made resident only as they are touched, and
  // the keys and the radix passes' room only ever hold one group.
  TACRRoom FRank;                // Final position of the rotations of the buckets ranked.
  TACRRoom FKeys;                // Keys of the group being sorted.
  TACRRoom FTemp;                // Room for the radix passes.
  std::vector<int32_t> FStart;   // First entry of each two-byte bucket, and the end.
  std::vector<int32_t> FFill;    // Where the next entry of each bucket goes.
  std::vector<uint64_t> FSorted; // One bit per two-byte bucket: its order is final.
  std::vector<uint64_t> FRanked; // One bit per two-byte bucket: its ranks are written.
  std::vector<TGroupRef> FStack;
  int64_t FLoads = 0;
};

// Sorts the N cyclic rotations of Block (1 <= N <= 900,000) ascending, comparing unsigned bytes,
// into Ptr (N entries: each rotation's start). Block holds N + ACRBZipSortOvershoot bytes: the
// block, then its first ACRBZipSortOvershoot bytes again (wrapping as often as needed when N is
// small). False when the block is periodic (two rotations equal) or when the work exceeds the
// budget (long repeats that no sorted bucket shortens); Ptr is then unspecified.
bool BZipSortRotations(const uint8_t *Block, int32_t N, int32_t *Ptr, TBZipSortWork &Work);
