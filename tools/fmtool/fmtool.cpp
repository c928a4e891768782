// fmtool: the maintenance and test command over the libraries.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>

#include "tools/fmtool/Commands.h"

namespace fmtool {

std::vector<TCommand> &Registry() {
  static std::vector<TCommand> commands;
  return commands;
}

std::string ReadAllStdin() {
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) out.append(buf, n);
  return out;
}

void WriteStdout(const std::string &Bytes) {
  std::fwrite(Bytes.data(), 1, Bytes.size(), stdout);
  std::fflush(stdout);
}

} // namespace fmtool

namespace {
int Help() {
  auto cmds = fmtool::Registry();
  std::sort(cmds.begin(), cmds.end(), [](auto &a, auto &b) { return a.Name < b.Name; });
  std::cout << "usage: fmtool COMMAND [ARGS]\n\ncommands:\n";
  std::cout << "  help\n      this list\n";
  for (const auto &c : cmds) std::cout << "  " << c.Usage << "\n      " << c.Summary << "\n";
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") return Help();
  const std::string name = argv[1];
  for (const auto &c : fmtool::Registry()) {
    if (c.Name != name) continue;
    try {
      return c.Run(fmtool::TArgs(argv + 2, argv + argc));
    } catch (const std::exception &e) {
      std::cerr << "fmtool " << name << ": " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "fmtool: unknown command '" << name << "' (see fmtool help)\n";
  return 2;
}
