// The running executable's real path, found by following "/proc/self/exe", so that names derived
// from the program come from the file itself rather than the link.
#include "app/RunningExecutable.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

std::string RealExecutablePath(const std::string &Path) {
  if (Path.empty()) return Path;
  if (char *real = ::realpath(Path.c_str(), nullptr)) {
    std::string r(real);
    std::free(real);
    return r;
  }
  // The file behind the link is gone (replaced by a new build, say): the link's text still
  // names where it was.
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(Path.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return Path;
  std::string target(buf, static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return target.starts_with('/') ? target : Path;
}
