// What a session keeps for the storage layer: the last value it took from each sequence.
#include "dbengine/core/base/ACRSession.h"

void TACRBaseSession::SetSequenceLastValue(const std::string &SequenceName, int64_t Value) {
  FSequenceLastValues[SequenceName] = Value;
}

bool TACRBaseSession::FindSequenceLastValue(const std::string &SequenceName, int64_t &Value) const {
  const auto It = FSequenceLastValues.find(SequenceName);
  if (It == FSequenceLastValues.end()) return false;
  Value = It->second;
  return true;
}
