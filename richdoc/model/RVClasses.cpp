// List classes shared by the document engine.
#include "richdoc/model/RVClasses.h"

#include <algorithm>

#include "platform/rtl/Format.h"

namespace rvclasses_detail {
// Every index check in both list classes ends here; the call never returns.
void RaiseListIndex(int Index) { throw EListError(plat::Format(SListIndexError, {Index})); }
} // namespace rvclasses_detail

namespace {
constexpr int32_t kColorNone = 0x1FFFFFFF;
}

// A Count of zero or less gives an empty list.
TRVIntegerList TRVIntegerList::CreateFilled(int Count, int32_t Value) {
  TRVIntegerList l;
  l.Fill(Value, Count);
  return l;
}

// Returns the new item's index, which is the last one.
int TRVIntegerList::AddValue(int32_t V) {
  FItems.push_back(V);
  return Count() - 1;
}

// Index may equal Count, which appends.
void TRVIntegerList::InsertValue(int Index, int32_t V) {
  if (Index < 0 || Index > Count()) rvclasses_detail::RaiseListIndex(Index);
  FItems.insert(FItems.begin() + Index, V);
}

int32_t TRVIntegerList::GetValue(int Index) const {
  if (Index < 0 || Index >= Count()) rvclasses_detail::RaiseListIndex(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

void TRVIntegerList::SetValue(int Index, int32_t V) {
  if (Index < 0 || Index >= Count()) rvclasses_detail::RaiseListIndex(Index);
  FItems[static_cast<std::size_t>(Index)] = V;
}

void TRVIntegerList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) rvclasses_detail::RaiseListIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

// Returns the first match, or -1 when V is absent.
int TRVIntegerList::IndexOf(int32_t V) const {
  auto it = std::find(FItems.begin(), FItems.end(), V);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TRVIntegerList::AddUnique(int32_t V) {
  const int i = IndexOf(V);
  return i >= 0 ? i : AddValue(V);
}

void TRVIntegerList::AssignList(const TRVIntegerList &Other) {
  // Without this check, clearing FItems would also empty the source.
  if (&Other == this) return;
  FItems.clear();
  FItems.reserve(Other.FItems.size());
  FItems.insert(FItems.end(), Other.FItems.begin(), Other.FItems.end());
}

void TRVIntegerList::Fill(int32_t Value, int Count) {
  FItems.clear();
  // Any earlier contents are gone even when Count is zero or negative.
  if (Count > 0) FItems.assign(static_cast<std::size_t>(Count), Value);
}

void TRVIntegerList::SortAscending() {
  // A true comparison: ordering by the wrapped difference a - b would misplace values more
  // than 2^31 apart (a negative and a large positive number).
  std::sort(FItems.begin(), FItems.end());
}

void TRVColorList::AddUniqueColor(int32_t Color) {
  // Colours equal to kColorNone are skipped, and duplicates are not added again.
  if (Color != kColorNone) AddUnique(Color);
}
