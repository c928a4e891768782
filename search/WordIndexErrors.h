#pragma once
// What a word index load raises for files whose rows or indexes do not agree. Qt-free.
#include <string>

#include "platform/rtl/Exceptions.h"

// The message is "The word index files are damaged: " and the reason, which callers that name the
// files say on its own.
class EWordIndexDamaged : public Exception {
public:
  explicit EWordIndexDamaged(const std::string &Reason)
      : Exception("The word index files are damaged: " + Reason), FReason(Reason) {}
  const std::string &Reason() const noexcept { return FReason; }

private:
  std::string FReason;
};
