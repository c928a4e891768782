#pragma once
// Placeholder sort (replaced by the fast one): the N cyclic rotations of Block sorted.
#include <cstdint>
#include <vector>

class TBZipSortWork {
public:
  std::vector<int32_t> Tmp;
};
inline constexpr int32_t ACRBZipSortOvershoot = 32;
bool BZipSortRotations(const uint8_t *Block, int32_t N, int32_t *Ptr, TBZipSortWork &Work);
