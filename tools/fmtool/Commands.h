#pragma once
// fmtool subcommands register themselves: one FM_TOOL_COMMAND per subcommand, in any .cpp
// of this folder.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fmtool {

using TArgs = std::vector<std::string>;
// A command returns the process exit code; it writes results to stdout, errors to stderr.
using TCommandFn = std::function<int(const TArgs &)>;

struct TCommand {
  std::string Name;
  std::string Usage;   // "codepage --from N --to N"
  std::string Summary; // one line
  TCommandFn Run;
};

std::vector<TCommand> &Registry();

struct TRegistrar {
  TRegistrar(std::string Name, std::string Usage, std::string Summary, TCommandFn Fn) {
    Registry().push_back({std::move(Name), std::move(Usage), std::move(Summary), std::move(Fn)});
  }
};

// Standard input in pieces of at most 64 KiB; false at its end.
bool ReadStdinChunk(std::string &Chunk);
// One line of standard input (without its line end), read up to the line end only; false when
// the line is longer than MaxLength (the rest is not read).
bool ReadStdinLine(std::string &Line, std::size_t MaxLength);
// Raises EWriteError "Cannot write to standard output. REASON".
void WriteStdout(std::string_view Bytes);

} // namespace fmtool

#define FM_TOOL_CONCAT2(a, b) a##b
#define FM_TOOL_CONCAT(a, b) FM_TOOL_CONCAT2(a, b)
#define FM_TOOL_COMMAND(name, usage, summary, fn)                                                                      \
  static ::fmtool::TRegistrar FM_TOOL_CONCAT(fmtool_registrar_, __LINE__)(name, usage, summary, fn)
