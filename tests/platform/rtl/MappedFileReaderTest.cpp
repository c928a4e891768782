// Tests that the mapped file reader reads as the file stream does, also when the file is cut
// while it is mapped.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/rtl/Streams.h"
#include "tests/platform/rtl/PrivateDirTestSupport.h"

namespace {

std::string RandomBytes(std::mt19937 &Rng, std::size_t Size) {
  std::string s(Size, '\0');
  for (auto &c : s) c = static_cast<char>(Rng());
  return s;
}

// Seeks and reads in random order, each compared with the same on a file stream: reads within
// a window, across window ends, longer than a window, at and past the end.
TEST(MappedFileReader, ReadsAsTheFileStreamDoes) {
  TPrivateDir dir("fmmapped");
  const long page = ::sysconf(_SC_PAGESIZE);
  struct TCase {
    std::size_t FileSize;
    int64_t Window;
  };
  const TCase cases[] = {{1, page},
                         {static_cast<std::size_t>(page), page},
                         {static_cast<std::size_t>(page) + 1, page},
                         {100000, page},
                         {100000, 3 * page},
                         {300001, TMappedFileReader::DefaultWindow}};
  for (const TCase &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.FileSize) + " window " + std::to_string(c.Window));
    std::mt19937 rng(static_cast<uint32_t>(c.FileSize));
    const std::string path = dir.File("f" + std::to_string(c.FileSize) + "-" + std::to_string(c.Window));
    plat::WriteFileAtomically(path, RandomBytes(rng, c.FileSize));
    TFileStream file(path, fmOpenRead);
    TFileStream plain(path, fmOpenRead);
    file.SetPosition(static_cast<int64_t>(c.FileSize / 3));
    plain.SetPosition(static_cast<int64_t>(c.FileSize / 3));
    TMappedFileReader mapped(file, c.Window);
    ASSERT_TRUE(mapped.Mapped());
    EXPECT_EQ(mapped.Size(), static_cast<int64_t>(c.FileSize));
    EXPECT_EQ(mapped.Position(), plain.Position());
    for (int step = 0; step < 300; ++step) {
      if (rng() % 3 == 0) {
        const int64_t to = static_cast<int64_t>(rng() % (c.FileSize + 10));
        mapped.SetPosition(to);
        plain.SetPosition(to);
      }
      const int32_t count =
          rng() % 5 == 0 ? static_cast<int32_t>(rng() % (4 * c.Window + 7)) : static_cast<int32_t>(rng() % 40);
      std::string a(static_cast<std::size_t>(count), 'x'), b(static_cast<std::size_t>(count), 'x');
      if (rng() % 2 == 0) {
        // In place where the bytes lie in one window; otherwise nothing is taken.
        const int64_t before = mapped.Position();
        if (const uint8_t *p = mapped.Take(count)) {
          ASSERT_EQ(plain.Read(b.data(), count), count);
          ASSERT_EQ(std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(count)), b);
          ASSERT_EQ(mapped.Position(), plain.Position());
          continue;
        }
        ASSERT_EQ(mapped.Position(), before);
        ASSERT_TRUE(before + count > static_cast<int64_t>(c.FileSize) ||
                    before / c.Window != (before + count - 1) / c.Window || count > c.Window)
            << "bytes in one window are taken in place";
      }
      const int32_t na = mapped.Read(a.data(), count);
      const int32_t nb = plain.Read(b.data(), count);
      ASSERT_EQ(na, nb) << "step " << step;
      ASSERT_EQ(a, b) << "step " << step;
      ASSERT_EQ(mapped.Position(), plain.Position());
      ASSERT_EQ(mapped.Remaining(), plain.Remaining());
    }
    EXPECT_FALSE(mapped.Cut());
    EXPECT_THROW(mapped.WriteBuffer("a", 1), EWriteError);
    EXPECT_THROW(mapped.Seek(-1, soBeginning), EStreamError);
  }
  // An empty file is not mapped (the caller reads it through the file stream).
  const std::string empty = dir.File("empty");
  plat::WriteFileAtomically(empty, "");
  TFileStream file(empty, fmOpenRead);
  EXPECT_FALSE(TMappedFileReader(file).Mapped());
}

// A file cut while mapped: reading where its bytes were gives nothing (and ReadBuffer raises),
// never a bus error; what was read before stays as it was.
TEST(MappedFileReader, FileCutWhileMappedReadsNothingAndSaysSo) {
  TPrivateDir dir("fmmapped");
  const long page = ::sysconf(_SC_PAGESIZE);
  std::mt19937 rng(5);
  const std::string bytes = RandomBytes(rng, static_cast<std::size_t>(8 * page));
  for (int64_t window : {static_cast<int64_t>(page), 16 * static_cast<int64_t>(page)}) {
    SCOPED_TRACE("window " + std::to_string(window));
    const std::string path = dir.File("cut" + std::to_string(window));
    plat::WriteFileAtomically(path, bytes);
    TFileStream file(path, fmOpenRead);
    TMappedFileReader mapped(file, window);
    char head[16];
    ASSERT_EQ(mapped.Read(head, 16), 16);
    EXPECT_EQ(std::string(head, 16), bytes.substr(0, 16));
    ASSERT_EQ(::truncate(path.c_str(), 2 * page), 0);
    mapped.SetPosition(5 * page);
    char tail[16];
    EXPECT_EQ(mapped.Read(tail, 16), 0);
    EXPECT_TRUE(mapped.Cut());
    mapped.SetPosition(0);
    EXPECT_THROW(mapped.ReadBuffer(head, 16), EReadError);
    EXPECT_EQ(mapped.Take(16), nullptr);
  }
  // A fault outside every mapped reader is still a bus error.
  EXPECT_DEATH(
      {
        const std::string path = dir.File("plain");
        plat::WriteFileAtomically(path, bytes);
        TFileStream file(path, fmOpenRead);
        TMappedFileReader keepsTheHandlerInstalled(file);
        char *m = static_cast<char *>(::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, file.Handle(), 0));
        if (::truncate(path.c_str(), 0) != 0) ::_exit(0);
        std::printf("%d", m[3 * page]);
      },
      "");
}

} // namespace
