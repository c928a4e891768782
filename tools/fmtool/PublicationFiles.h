#pragma once
// Reading a publication named on fmtool's command line: a publication file, or one appended
// to an e-book executable, with its file password read from standard input on request.
#include <functional>
#include <string>

#include "app/ExeTrailer.h"
#include "app/Publication.h"

namespace fmtool {

// Loads File into Pub. With PasswordFromStdin the first line of standard input is the file
// password (wiped once the load is done). OnAppended is told where an appended publication
// starts before it is read. On failure the reason goes to stderr as
// "fmtool COMMAND: ..." and the answer is false.
bool LoadPublicationForTool(const std::string &Command, const std::string &File, bool PasswordFromStdin,
                            TPublication &Pub, const std::function<void(const TExeTrailer &)> &OnAppended = {});

} // namespace fmtool
