#pragma once
// fmtool subcommands register themselves: one FM_TOOL_COMMAND per subcommand, in any .cpp
// of this folder.
#include <functional>
#include <string>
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

// Reads all of standard input / a file as bytes; writes bytes to standard output.
std::string ReadAllStdin();
void WriteStdout(const std::string &Bytes);

} // namespace fmtool

#define FM_TOOL_CONCAT2(a, b) a##b
#define FM_TOOL_CONCAT(a, b) FM_TOOL_CONCAT2(a, b)
#define FM_TOOL_COMMAND(name, usage, summary, fn)                                          \
  static ::fmtool::TRegistrar FM_TOOL_CONCAT(fmtool_registrar_, __LINE__)(name, usage, summary, fn)
