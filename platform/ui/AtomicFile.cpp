#include "platform/ui/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
mode_t CurrentUmask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}
} // namespace

bool WriteFileAtomically(const QString &Path, const QByteArray &Data, QString *Error,
                         std::optional<mode_t> Mode) {
  const QByteArray target = Path.toLocal8Bit();
  auto fail = [&](int Err) {
    if (Error) *Error = QString("Cannot write file \"%1\". %2").arg(Path, QString::fromLocal8Bit(std::strerror(Err)));
    return false;
  };
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st{};
  if (Mode) mode = *Mode;
  else if (::stat(target.constData(), &st) == 0) mode = st.st_mode & 07777;

  QByteArray tmpl = target + ".tmpXXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail(errno);
  const char *p = Data.constData();
  qsizetype left = Data.size();
  int err = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { err = n < 0 ? errno : ENOSPC; break; }
    p += n;
    left -= n;
  }
  if (!err && ::fchmod(fd, mode) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmpl.constData(), target.constData()) != 0) err = errno;
  if (err) {
    ::unlink(tmpl.constData());
    return fail(err);
  }
  return true;
}
