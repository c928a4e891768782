#pragma once
// File modes in tests: the process's umask set for a scope, and a file's permission bits.
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Sets the process's umask for a scope.
class TUmask {
public:
  explicit TUmask(mode_t Mask) : FSaved(::umask(Mask)) {}
  ~TUmask() { ::umask(FSaved); }
  TUmask(const TUmask &) = delete;
  TUmask &operator=(const TUmask &) = delete;

private:
  mode_t FSaved;
};

// The permission bits of a file (a failed stat fails the test).
inline mode_t ModeOf(const QString &Path) {
  struct stat st {};
  EXPECT_EQ(::stat(Path.toLocal8Bit().constData(), &st), 0) << Path.toStdString();
  return st.st_mode & 07777;
}
