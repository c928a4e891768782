/*
 * Sorts the N cyclic rotations of Block into Ptr as start offsets and returns false when two
 * different rotations are equal, as for a block "abab".
 */
#include "dbengine/core/ACRBZipSort.h"

#include <algorithm>
#include <cstring>
#include <numeric>

bool BZipSortRotations(const uint8_t *Block, int32_t N, int32_t *Ptr, TBZipSortWork &) {
  // With the block written twice in a row, the rotation starting at a can be compared as N
  // contiguous bytes at d + a.
  std::vector<uint8_t> d(static_cast<std::size_t>(N) * 2);
  std::memcpy(d.data(), Block, N);
  std::memcpy(d.data() + N, Block, N);
  std::iota(Ptr, Ptr + N, 0);
  bool equal = false;
  std::sort(Ptr, Ptr + N, [&](int32_t a, int32_t b) {
    const int c = std::memcmp(d.data() + a, d.data() + b, N);
    if (c == 0 && a != b) equal = true;
    return c < 0;
  });
  return !equal;
}
