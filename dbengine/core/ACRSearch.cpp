/*
 * Merges two index-key conditions on the same key into one condition, or reports that together
 * they select nothing or must both stay. MergeKeyConditions works out each condition's field
 * count, compares the two keys over the shorter count, and asks Table for a verdict. It then fills
 * Merged from the chosen condition, changing the field count or the kind as the verdict says.
 * Merged is written only for KeepA, KeepB, Shorter, Longer and LongerEq.
 */
#include "dbengine/core/ACRSearch.h"

#include <algorithm>

namespace {

using R = TACRMergeResult;

// The merge table: rows are A's kind, columns B's kind (1 =, 2 <, 3 >, 4 <=, 5 >=); C compares
// A's key with B's key over the shorter key; AIsLong / BIsLong tell whose key field count is
// the longer one (both when they are equal).
R Table(uint8_t KA, uint8_t KB, int C, bool Equal, bool AIsLong, bool BIsLong) {
  // A side counts as short when both keys have the same length or the other side's key is the
  // longer one.
  const bool AIsShort = Equal || !AIsLong;
  const bool BIsShort = Equal || !BIsLong;
  switch (KA) {
  case 1:
    switch (KB) {
    // Two equalities on different keys select nothing. When they agree over the shorter key, the
    // longer equality is kept. Example: A is "= (5)" on 1 field and B is "= (5,7)" on 2 fields; C
    // = 0, the verdict is Longer, and Merged becomes B.
    case 1: return C != 0 ? R::Empty : R::Longer;
    // An equality on fewer fields than a strict bound (or the other way round) leaves records
    // on both sides of the longer key: both conditions stay.
    case 2: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::KeepA : R::Empty;
    case 3: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::Empty : R::KeepA;
    case 4: return C > 0 ? R::Empty : (C < 0 || AIsLong) ? R::KeepA : R::None;
    case 5: return C < 0 ? R::Empty : (C > 0 || AIsLong) ? R::KeepA : R::None;
    }
    break;
  case 2:
    switch (KB) {
    case 1: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::Empty : R::KeepB;
    case 2: return C < 0 ? R::KeepA : C == 0 ? R::Shorter : R::KeepB;
    case 3: return C <= 0 ? R::Empty : R::None;
    case 4: return C <= 0 ? R::KeepA : R::KeepB;
    case 5: return (C < 0 || (C == 0 && AIsShort)) ? R::Empty : R::None;
    }
    break;
  case 3:
    switch (KB) {
    case 1: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::KeepB : R::Empty;
    case 2: return C >= 0 ? R::Empty : R::None;
    case 3: return C > 0 ? R::KeepA : C < 0 ? R::KeepB : R::Shorter;
    case 4: return (C > 0 || (C == 0 && AIsShort)) ? R::Empty : R::None;
    case 5: return C >= 0 ? R::KeepA : R::KeepB;
    }
    break;
  case 4:
    switch (KB) {
    case 1: return C < 0 ? R::Empty : (C > 0 || BIsLong) ? R::KeepB : R::None;
    case 2: return C < 0 ? R::KeepA : C > 0 ? R::KeepB : R::None;
    case 3: return (C < 0 || (C == 0 && BIsShort)) ? R::Empty : R::None;
    case 4: return C < 0 ? R::KeepA : C == 0 ? R::Longer : R::KeepB;
    // A "<=" and a ">=" with the same key of the same length become a single equality. Example:
    // key <= (3) and key >= (3) yield LongerEq, which becomes key = (3).
    case 5: return C < 0 ? R::Empty : (C == 0 && Equal) ? R::LongerEq : R::None;
    }
    break;
  case 5:
    switch (KB) {
    case 1: return C > 0 ? R::Empty : (C < 0 || BIsLong) ? R::KeepB : R::None;
    case 2: return (C > 0 || (C == 0 && BIsShort)) ? R::Empty : R::None;
    case 3: return C <= 0 ? R::KeepB : R::KeepA;
    case 4: return C > 0 ? R::Empty : (C == 0 && Equal) ? R::LongerEq : R::None;
    case 5: return C > 0 ? R::KeepA : C < 0 ? R::KeepB : R::Longer;
    }
    break;
  }
  // Kinds outside 1..5, such as an Expression condition, give None, so both conditions stay.
  return R::None;
}

} // namespace

TACRMergeResult MergeKeyConditions(const TACRScanSearchCondition &A, const TACRScanSearchCondition &B,
                                   int32_t FullCount, const TACRKeyCompare &Compare, TACRScanSearchCondition &Merged) {
  // A KeyFieldCount of 0 or less stands for the whole key, which is FullCount fields.
  const int32_t NA = A.KeyFieldCount > 0 ? A.KeyFieldCount : FullCount;
  const int32_t NB = B.KeyFieldCount > 0 ? B.KeyFieldCount : FullCount;
  const int32_t L = std::min(NA, NB), M = std::max(NA, NB);
  // Compare is asked only about the first L fields, so both key buffers must hold at least L
  // fields. Its result is reduced to its sign below.
  const int C = Compare(A.KeyBuffer, B.KeyBuffer, L);
  const R Res = Table(A.Kind, B.Kind, C < 0 ? -1 : C > 0 ? 1 : 0, L == M, NA == M, NB == M);
  switch (Res) {
  case R::KeepA: Merged.CopyFrom(A); break;
  case R::KeepB: Merged.CopyFrom(B); break;
  case R::Shorter:
    // When both counts are equal, NA == L holds, so A is the condition copied.
    Merged.CopyFrom(NA == L ? A : B);
    Merged.KeyFieldCount = L;
    break;
  case R::Longer:
  case R::LongerEq:
    // With equal counts, NA == M holds here too, so A is again the one copied.
    Merged.CopyFrom(NA == M ? A : B);
    Merged.KeyFieldCount = M;
    if (Res == R::LongerEq) Merged.Kind = 1;
    break;
  default: break;
  }
  return Res;
}
