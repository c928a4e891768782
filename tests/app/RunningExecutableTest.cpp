// The running executable's real path: links followed, as the system's own link to the running
// image needs.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/RunningExecutable.h"
#include "tests/support/PrivateTempDir.h"

namespace {

TEST(RunningExecutable, LinksAreFollowedToTheFile) {
  TPrivateTempDir dir;
  const std::string real = dir / "book.bin";
  std::ofstream(real) << "carrier";
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), (dir / "exe").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "exe").c_str(), (dir / "sub/chain").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  char *canon = ::realpath(real.c_str(), nullptr);
  ASSERT_TRUE(canon);
  const std::string want(canon);
  std::free(canon);
  const struct {
    std::string Given, Expected;
  } cases[] = {
      {real, want},
      {dir / "exe", want},
      {dir / "sub/chain", want},
      {dir / "sub/../exe", want},
      {dir / "dangling", dir / "gone"}, // the file is gone: the name the link gives
      {dir / "missing", dir / "missing"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(RealExecutablePath(c.Given), c.Expected) << c.Given;
}

// The file itself, whatever the program's copy is named: the same file as the system's link.
TEST(RunningExecutable, TheSystemsLinkGivesThisProgram) {
  const std::string self = RealExecutablePath("/proc/self/exe");
  EXPECT_NE(self, "/proc/self/exe");
  EXPECT_TRUE(self.starts_with("/")) << self;
  struct stat found {};
  struct stat running {};
  ASSERT_EQ(::lstat(self.c_str(), &found), 0) << self;
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  EXPECT_TRUE(S_ISREG(found.st_mode)) << self << ": a file, not a link";
  EXPECT_EQ(found.st_dev, running.st_dev) << self;
  EXPECT_EQ(found.st_ino, running.st_ino) << self;
}

} // namespace
