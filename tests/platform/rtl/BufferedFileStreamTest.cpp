// Tests of the buffered file stream: random reads, writes, seeks and size changes against a model
// of a file, and writes to a read-only handle.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/rtl/Streams.h"
#include "tests/platform/rtl/PrivateDirTestSupport.h"

namespace {

// Reads the file directly rather than through the stream, so it shows what has actually reached
// the disk.
std::string FileBytes(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads, writes, seeks and size changes in random order, checked against a string that
// behaves as a file does (writes past the end leave zeros, reads stop at the end).
void RunAgainstModel(uint32_t Seed, const std::string &Path) {
  // A fixed seed makes each run repeat exactly; the trace reports the seed and the step of any
  // failure.
  std::mt19937 rng(Seed);
  std::string model;
  int64_t pos = 0;
  // One length in eight falls between BufferSize and 2*BufferSize-1, and one in eight within 3 of
  // BufferSize. The rest are 1 to 300. This covers reads and writes that are larger than the
  // buffer or that straddle its edge.
  auto len = [&]() -> int32_t {
    switch (rng() % 8) {
    case 0: return static_cast<int32_t>(TFileStream::BufferSize + rng() % TFileStream::BufferSize);
    case 1: return static_cast<int32_t>(TFileStream::BufferSize - 3 + rng() % 6);
    default: return static_cast<int32_t>(1 + rng() % 300);
    }
  };
  auto f = std::make_unique<TFileStream>(Path, fmCreate);
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("seed " + std::to_string(Seed) + " step " + std::to_string(step));
    switch (rng() % 10) {
    case 0:
    case 1:
    case 2: { // write
      std::string data(static_cast<std::size_t>(len()), '\0');
      for (auto &c : data) c = static_cast<char>('a' + rng() % 26);
      ASSERT_EQ(f->Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
      // A write after a seek past the end leaves a gap. The model fills that gap with zeros, as
      // the file must.
      if (static_cast<int64_t>(model.size()) < pos + static_cast<int64_t>(data.size()))
        model.resize(static_cast<std::size_t>(pos) + data.size(), '\0');
      model.replace(static_cast<std::size_t>(pos), data.size(), data);
      pos += static_cast<int64_t>(data.size());
      break;
    }
    case 3:
    case 4:
    case 5: { // read
      const int32_t n = len();
      std::string got(static_cast<std::size_t>(n), '\0');
      const int32_t r = f->Read(got.data(), n);
      // A seek can leave the position past the end. Then nothing is available and the read must
      // return 0.
      const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - pos);
      ASSERT_EQ(r, std::min<int64_t>(n, avail));
      if (r > 0)
        ASSERT_EQ(got.substr(0, static_cast<std::size_t>(r)),
                  model.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(r)));
      pos += r;
      break;
    }
    case 6:
    case 7: { // seek from each origin, sometimes past the end
      const auto size = static_cast<int64_t>(model.size());
      // Targets run from 0 to size + 199. Each origin must return the absolute position.
      const int64_t target = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 200));
      switch (rng() % 3) {
      case 0: ASSERT_EQ(f->Seek(target, soBeginning), target); break;
      case 1: ASSERT_EQ(f->Seek(target - pos, soCurrent), target); break;
      default: ASSERT_EQ(f->Seek(target - size, soEnd), target); break;
      }
      pos = target;
      break;
    }
    case 8: { // size change
      // The new size can shrink the file or grow it by up to 999 zero bytes. A shrink pulls the
      // position back to the new end.
      const int64_t n = static_cast<int64_t>(rng() % static_cast<uint32_t>(model.size() + 1000));
      f->SetSize(n);
      model.resize(static_cast<std::size_t>(n), '\0');
      pos = std::min(pos, n);
      break;
    }
    default: { // reopen now and then: pending writes must reach the file
      // One time in four the stream is destroyed, which must write out pending data, and then
      // reopened at the same position. Otherwise Flush alone must bring the file up to date.
      if (rng() % 4 == 0) {
        f.reset();
        ASSERT_EQ(FileBytes(Path), model);
        f = std::make_unique<TFileStream>(Path, fmOpenReadWrite);
        f->SetPosition(pos);
      } else {
        f->Flush();
        ASSERT_EQ(FileBytes(Path), model);
      }
      break;
    }
    }
    // The position and the size are checked after every step, not just at the end.
    ASSERT_EQ(f->Position(), pos);
    ASSERT_EQ(f->Size(), static_cast<int64_t>(model.size()));
  }
  f.reset();
  EXPECT_EQ(FileBytes(Path), model);
}

} // namespace

TEST(BufferedFileStream, InterleavedOperationsMatchAModel) {
  TPrivateDir dir("fmstream");
  // Every seed reuses the same path; fmCreate starts each run from an empty file.
  for (uint32_t seed = 1; seed <= 12; ++seed) RunAgainstModel(seed, dir.File("model.bin"));
}

TEST(BufferedFileStream, SmallFieldsReadAcrossBufferBoundaries) {
  TPrivateDir dir("fmstream");
  const std::string path = dir.File("fields.bin");
  {
    TFileStream f(path, fmCreate);
    // 50000 four-byte values make 200000 bytes, so many values cross a buffer boundary.
    for (int32_t i = 0; i < 50000; ++i) f.WriteInt32(i);
  }
  TFileStream f(path, fmOpenRead);
  EXPECT_EQ(f.Size(), 200000);
  for (int32_t i = 0; i < 50000; ++i) {
    ASSERT_EQ(f.Remaining(), 200000 - 4 * static_cast<int64_t>(i));
    ASSERT_EQ(f.ReadInt32(), i);
  }
  // A zero-length read at the end succeeds with 0. ReadByte needs a full byte, so it raises
  // EReadError. A negative absolute seek raises EStreamError.
  EXPECT_EQ(f.Read(nullptr, 0), 0);
  EXPECT_THROW(f.ReadByte(), EReadError);
  EXPECT_THROW(f.Seek(-1, soBeginning), EStreamError);
}

TEST(BufferedFileStream, WritesToAReadOnlyHandleFailAtOnce) {
  TPrivateDir dir("fmstream");
  const std::string path = dir.File("ro.bin");
  plat::WriteFileAtomically(path, "abc");
  TFileStream f(path, fmOpenRead);
  // Write reports 0 bytes written, while WriteByte raises EWriteError. The position does not move,
  // so the read still starts at 0.
  EXPECT_EQ(f.Write("x", 1), 0);
  EXPECT_THROW(f.WriteByte(1), EWriteError);
  EXPECT_EQ(f.ReadBytes(3), "abc");
}

TEST(MemoryStream, LoadsAPartOfAStream) {
  TReadOnlyMemoryStream src(std::string_view("0123456789"));
  src.SetPosition(3);
  TMemoryStream m;
  m.WriteBytes("old contents");
  // Copies 4 bytes from src's current position 3 and replaces the old contents. It rewinds m and
  // leaves src at 7.
  m.LoadFromStream(src, 4);
  EXPECT_EQ(m.ToString(), "3456");
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(src.Position(), 7);
  // Only 3 bytes remain in src, so asking for 4 raises EReadError, and a negative count raises it
  // too.
  EXPECT_THROW(m.LoadFromStream(src, 4), EReadError);
  EXPECT_THROW(m.LoadFromStream(src, -1), EReadError);
  m.LoadFromStream(m); // loading from itself keeps the bytes
  EXPECT_EQ(m.ToString(), "3456");
}
