// fmtool: the maintenance and test command over the libraries.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "tools/fmtool/Commands.h"

namespace fmtool {

// The function-local static is built on its first call, whatever order other files' static objects
// are initialised in.
std::vector<TCommand> &Registry() {
  static std::vector<TCommand> commands;
  return commands;
}

// Reads up to 64 KiB, retrying when interrupted; it returns false with an empty chunk at end of
// input and throws on any other read error.
bool ReadStdinChunk(std::string &Chunk) {
  Chunk.resize(65536);
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, Chunk.data(), Chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(std::string("Cannot read standard input. ") + std::strerror(errno));
    Chunk.resize(static_cast<std::size_t>(n));
    return n > 0;
  }
}

// Reads one byte at a time, so nothing past the newline is consumed; end of input also ends the
// line and returns true.
bool ReadStdinLine(std::string &Line, std::size_t MaxLength) {
  Line.clear();
  char c;
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(std::string("Cannot read standard input. ") + std::strerror(errno));
    if (n == 0 || c == '\n') break;
    // With MaxLength 3 and input "abcd\n", the 'd' is read and dropped, false is returned with
    // "abc", and "\n" stays unread.
    if (Line.size() == MaxLength) return false;
    Line.push_back(c);
  }
  // Strips the carriage return of a CRLF line; that byte still counted towards MaxLength.
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  return true;
}

void WriteStdout(std::string_view Bytes) {
  // Flushes after every write, so a failed write is reported here rather than at exit.
  if (std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) != Bytes.size() || std::fflush(stdout) != 0)
    throw EWriteError(std::string("Cannot write to standard output. ") + std::strerror(errno));
}

} // namespace fmtool

namespace {
int Help() {
  // Sorts a copy, so the registry itself keeps its order.
  auto cmds = fmtool::Registry();
  std::sort(cmds.begin(), cmds.end(), [](auto &a, auto &b) { return a.Name < b.Name; });
  std::cout << "usage: fmtool COMMAND [ARGS]\n\ncommands:\n";
  std::cout << "  help\n      this list\n";
  for (const auto &c : cmds) std::cout << "  " << c.Usage << "\n      " << c.Summary << "\n";
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  // A file-size limit then fails the write (and the old file stays) instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") return Help();
  const std::string name = argv[1];
  // The first command with a matching name runs, and it receives the arguments after the command
  // name.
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
