/*
 * Keeps each sequence's last value per session, keyed by the upper-cased name, so names that
 * differ only in case share one entry. Lookups of unknown names leave Value untouched.
 */
#include "dbengine/core/ACRSession.h"

#include "dbengine/core/ACRDatabaseData.h"

void TACRBaseSession::SetSequenceLastValue(const std::string &SequenceName, int64_t Value) {
  FSequenceLastValues[ACRUpperName(SequenceName)] = Value;
}

bool TACRBaseSession::FindSequenceLastValue(const std::string &SequenceName, int64_t &Value) const {
  const auto It = FSequenceLastValues.find(ACRUpperName(SequenceName));
  if (It == FSequenceLastValues.end()) return false;
  Value = It->second;
  return true;
}
