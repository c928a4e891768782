// Tests that merged key conditions on one index select the same rows as the conditions apart.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>

#include "dbengine/core/tables/ACRSearch.h"

namespace {

using TKey = std::array<int, 3>;

int CompareKeys(const TKey &A, const TKey &B, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I)
    if (A[I] != B[I]) return A[I] < B[I] ? -1 : 1;
  return 0;
}

bool Passes(const TKey &Row, const TACRScanSearchCondition &C, int32_t Full) {
  const int R = CompareKeys(Row, *static_cast<const TKey *>(C.KeyBuffer), C.KeyFieldCount ? C.KeyFieldCount : Full);
  switch (C.Kind) {
  case TACRScanConditionKind::Equal: return R == 0;
  case TACRScanConditionKind::Less: return R < 0;
  case TACRScanConditionKind::Greater: return R > 0;
  case TACRScanConditionKind::LessEqual: return R <= 0;
  default: return R >= 0;
  }
}

// Random pairs of key conditions over a small key domain: the records that pass both equal
// those that pass the merged condition (or none, for an empty merge).
TEST(ACRMergeKeyConditions, MergedConditionSelectsTheSameRows) {
  const int32_t Full = 3;
  std::vector<TKey> Rows;
  for (int A = 0; A < 3; ++A)
    for (int B = 0; B < 3; ++B)
      for (int C = 0; C < 3; ++C) Rows.push_back({A, B, C});
  const TACRKeyCompare Compare = [](const void *A, const void *B, int32_t N) {
    return CompareKeys(*static_cast<const TKey *>(A), *static_cast<const TKey *>(B), N);
  };
  std::mt19937 Rng(3);
  int Merges = 0;
  for (int Round = 0; Round < 20000; ++Round) {
    TKey KA{int(Rng() % 3), int(Rng() % 3), int(Rng() % 3)}, KB{int(Rng() % 3), int(Rng() % 3), int(Rng() % 3)};
    if (Rng() % 2) KB = KA; // equal keys often
    TACRScanSearchCondition A, B, M;
    // Any kind from Equal to GreaterEqual.
    A.Kind = static_cast<TACRScanConditionKind>(1 + Rng() % 5);
    B.Kind = static_cast<TACRScanConditionKind>(1 + Rng() % 5);
    A.KeyFieldCount = static_cast<int32_t>(Rng() % 4); // 0 = all fields
    B.KeyFieldCount = static_cast<int32_t>(Rng() % 4);
    A.KeyBuffer = &KA;
    B.KeyBuffer = &KB;
    const TACRMergeResult R = MergeKeyConditions(A, B, Full, Compare, M);
    std::set<int> Both, Merged;
    for (size_t I = 0; I < Rows.size(); ++I) {
      if (Passes(Rows[I], A, Full) && Passes(Rows[I], B, Full)) Both.insert(static_cast<int>(I));
      if (R != TACRMergeResult::Empty && R != TACRMergeResult::None && Passes(Rows[I], M, Full))
        Merged.insert(static_cast<int>(I));
    }
    if (R == TACRMergeResult::None) continue;
    ++Merges;
    ASSERT_EQ(Both, Merged) << "A kind " << int(A.Kind) << " count " << A.KeyFieldCount << " key " << KA[0] << KA[1]
                            << KA[2] << "; B kind " << int(B.Kind) << " count " << B.KeyFieldCount << " key " << KB[0]
                            << KB[1] << KB[2] << "; result " << int(R);
  }
  EXPECT_GT(Merges, 5000);
}

} // namespace
