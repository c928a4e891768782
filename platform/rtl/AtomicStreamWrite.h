#pragma once
// The atomic writer (Streams.h) fed piece by piece, for output too large to hold whole.
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/Streams.h"

namespace plat {
// WriteFileAtomically for bytes made piece by piece: Produce is given a function that appends
// its argument to the temporary file (raising EWriteError when the write fails), so the whole
// file is never held in memory. An exception out of Produce removes the temporary file, leaves
// the target as it was and goes on to the caller. Produce writes at least once an hour: an
// older temporary file counts as left by a killed save.
using TByteSink = std::function<void(std::string_view)>;
void WriteFileAtomically(const std::string &FileName, const std::function<void(const TByteSink &)> &Produce,
                         TFileModeRule Rule = TFileModeRule::Keep, mode_t ExactMode = 0);
} // namespace plat
