#pragma once
// Reducing the key conditions that a search puts on one index to as few as will do.
#include <cstdint>
#include <functional>

#include "dbengine/core/values/ACRTypes.h"

// How two key conditions on the same index combine.
enum class TACRMergeResult : uint8_t {
  Empty,    // no record can pass both
  KeepA,    // A alone says it all
  KeepB,    // B alone says it all
  Shorter,  // the one with the shorter key (A when equal), with that key field count
  Longer,   // the one with the longer key (A when equal), with that key field count
  LongerEq, // the longer one (A when equal) as an equality
  None,     // no merge: both stay
};

// Compares key A with key B over the first Count key fields of the index: -1, 0 or 1.
using TACRKeyCompare = std::function<int(const void *A, const void *B, int32_t Count)>;

// The merge of A (already in the list) with B, both on the same index. Key field counts of 0
// are taken as FullCount. When the result keeps one condition, Merged receives it (with the
// kind and key field count it keeps).
TACRMergeResult MergeKeyConditions(const TACRScanSearchCondition &A, const TACRScanSearchCondition &B,
                                   int32_t FullCount, const TACRKeyCompare &Compare, TACRScanSearchCondition &Merged);
