// The atomic whole-file writer with Qt names and a false result instead of an exception.
#include "platform/ui/AtomicFile.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/WritePath.h"
#include "platform/ui/FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileAtomically(const QString &Path, const QByteArray &Data, QString *Error, std::optional<mode_t> Mode) {
  try {
    plat::WriteFileAtomically(plat::EncodeFileName(Path),
                              std::string_view(Data.constData(), static_cast<std::size_t>(Data.size())),
                              Mode ? plat::TFileModeRule::Exact : plat::TFileModeRule::Keep, Mode.value_or(0));
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  return true;
}

bool CheckWritePath(const QString &Path, QString *Error) {
  try {
    plat::ResolveWritePath(plat::EncodeFileName(Path));
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  return true;
}

bool CheckWriteTarget(const QString &Path, QString *Error, bool *Exists) {
  if (Exists) *Exists = false;
  const std::string name = plat::EncodeFileName(Path);
  std::string target;
  try {
    target = plat::ResolveWritePath(name);
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  const auto refuse = [&](const std::string &Reason) {
    if (Error) *Error = plat::DecodeFileName("Cannot write file \"" + name + "\". " + Reason);
    return false;
  };
  // The target, as the writer looks at it before replacing it.
  struct stat st {};
  bool exists = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return refuse(std::strerror(errno));
    exists = true;
  } else if (errno != ENOENT) {
    return refuse(std::strerror(errno));
  }
  // The folder the writer makes its temporary in.
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  struct stat dir {};
  int err = 0;
  if (::stat(folder.c_str(), &dir) != 0) err = errno;
  else if (!S_ISDIR(dir.st_mode)) err = ENOTDIR;
  else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) err = errno;
  if (err) return refuse(std::string(std::strerror(err)) + " (folder \"" + folder + "\")");
  if (Exists) *Exists = exists;
  return true;
}
