// The dataset layer's own error and the bookkeeping its components share: a set of numbers in
// use that hands out the lowest free one.
#include "platform/dataset/DB.h"

#include <algorithm>

#include "platform/vclstream/Classes.h"

void DatabaseError(const std::string &Message, const TComponent *Component, int32_t NativeError) {
  if (Component && !Component->Name().empty()) throw EDatabaseError(Component->Name() + ": " + Message, NativeError);
  throw EDatabaseError(Message, NativeError);
}

bool TBits::Get(int32_t Index) const { return Index >= 0 && Index < Size() && FBits[static_cast<size_t>(Index)]; }

void TBits::Set(int32_t Index, bool Value) {
  if (Index < 0) throw ERangeError(SRangeError);
  if (Index >= Size()) {
    if (!Value) return;
    FBits.resize(static_cast<size_t>(Index) + 1, false);
  }
  FBits[static_cast<size_t>(Index)] = Value;
}

int32_t TBits::OpenBit() const {
  const auto It = std::find(FBits.begin(), FBits.end(), false);
  return static_cast<int32_t>(It - FBits.begin());
}
