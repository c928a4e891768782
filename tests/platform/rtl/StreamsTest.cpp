// Tests of the memory, read-only and file streams: reads, growth, seeks, little-endian values and
// the atomic file write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/rtl/Streams.h"
#include "support/PrivateTempDir.h"

TEST(MemoryStream, ShortReadRaisesReadErrorWithMessage) {
  TMemoryStream s("abc");
  char buf[4];
  try {
    // Only three of the four requested bytes exist, so ReadBuffer throws EReadError instead of
    // returning a short count.
    s.ReadBuffer(buf, 4);
    FAIL() << "no exception";
  } catch (const EReadError &e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // Rewinding makes the Read checks independent of where the failed ReadBuffer left the position:
  // Read returns the short count 3, then 0 at the end.
  s.SetPosition(0);
  EXPECT_EQ(s.Read(buf, 4), 3);
  EXPECT_EQ(s.Read(buf, 4), 0);
}

TEST(MemoryStream, GrowsGeometricallyAndKeepsBytes) {
  TMemoryStream s;
  int reallocations = 0;
  int64_t lastCap = s.Capacity();
  for (int i = 0; i < 100000; ++i) {
    s.WriteByte(static_cast<uint8_t>(i));
    if (s.Capacity() != lastCap) {
      ++reallocations;
      lastCap = s.Capacity();
    }
  }
  EXPECT_EQ(s.Size(), 100000);
  // Doubling from one byte reaches 131072 after 17 steps, which fits under the limit of 20;
  // growing by a fixed step would change the capacity thousands of times.
  EXPECT_LE(reallocations, 20);
  // The last byte written holds 99999 cut to 8 bits, 0x9F.
  EXPECT_EQ(s.Memory()[99999], static_cast<uint8_t>(99999));
}

// A load takes a block of exactly the loaded size (a reader holds many loaded streams at
// once); a block already large enough is kept, and writing past the end grows as ever.
TEST(MemoryStream, LoadTakesExactlyTheLoadedSize) {
  const std::string bytes(5000, 'b');
  TReadOnlyMemoryStream src(bytes);
  TMemoryStream m;
  m.LoadFromStream(src, 4100);
  EXPECT_EQ(m.Capacity(), 4100);
  EXPECT_EQ(m.Size(), 4100);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.ToString(), bytes.substr(0, 4100));
  src.SetPosition(0);
  // Ten bytes fit the 4100-byte block, so the capacity stays 4100 while Size and content shrink to
  // 10.
  m.LoadFromStream(src, 10);
  EXPECT_EQ(m.Capacity(), 4100);
  EXPECT_EQ(m.ToString(), bytes.substr(0, 10));
  m.Seek(0, soEnd);
  m.WriteBuffer(bytes.data(), 4200);
  EXPECT_EQ(m.Size(), 4210);
  // Writing 4200 bytes after 10 needs 4210, and growth overshoots to at least 8200, about twice
  // the old 4100.
  EXPECT_GE(m.Capacity(), 8200);
  EXPECT_EQ(m.ToString(), bytes.substr(0, 4210));
}

TEST(MemoryStream, SeekPastEndThenWriteZeroFillsGap) {
  TMemoryStream s("ab");
  // A seek past Size is allowed and returns the new position 5 with Size still 2, so a read there
  // gets nothing.
  EXPECT_EQ(s.Seek(5, soBeginning), 5);
  EXPECT_EQ(s.Size(), 2);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Remaining(), 0);
  // Writing at position 5 fills positions 2 to 4 with zero bytes, which makes Size 6.
  s.WriteByte('z');
  EXPECT_EQ(s.ToString(), std::string("ab\0\0\0z", 6));
  EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
}

TEST(MemoryStream, LittleEndianValues) {
  TMemoryStream s;
  s.WriteInt32(-2);
  s.WriteWord(0x1234);
  s.WriteDouble(1.5);
  // -2 is stored low byte first as FE FF FF FF, and 0x1234 as 34 12. Only the first six bytes are
  // compared, so the double's layout is not checked.
  EXPECT_EQ(s.ToString().substr(0, 6), std::string("\xFE\xFF\xFF\xFF\x34\x12", 6));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInt32(), -2);
  EXPECT_EQ(s.ReadWord(), 0x1234);
  EXPECT_EQ(s.ReadDouble(), 1.5);
  // After 4 + 2 + 8 = 14 bytes the stream is used up.
  EXPECT_THROW(s.ReadByte(), EReadError);
}

TEST(MemoryStream, ReadBytesRefusesCountBeyondInput) {
  TMemoryStream s("abcd");
  // An oversized count of 2^40 throws and leaves the position at 0, so a later read within range
  // still works.
  EXPECT_THROW(s.ReadBytes(size_t(1) << 40), EReadError);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.ReadBytes(4), "abcd");
}

TEST(ReadOnlyMemoryStream, WriteRaises) {
  TReadOnlyMemoryStream s(std::string_view("xyz"));
  // The failed write does not disturb the read position.
  EXPECT_THROW(s.WriteByte(1), EWriteError);
  EXPECT_EQ(s.ReadByte(), 'x');
}

TEST(FileStream, RoundTripErrorsAndAtomicWrite) {
  const TPrivateTempDir tmp;
  const std::filesystem::path dir = tmp.Path();
  const std::string path = (dir / "f.bin").string();
  {
    TFileStream f(path, fmCreate);
    f.WriteInt32(7);
    f.WriteBytes("hello");
  }
  {
    TFileStream f(path, fmOpenRead);
    // A 4-byte Int32 plus the 5 bytes of "hello", with no length prefix, gives 9.
    EXPECT_EQ(f.Size(), 9);
    EXPECT_EQ(f.ReadInt32(), 7);
    EXPECT_EQ(f.ReadBytes(5), "hello");
    EXPECT_THROW(f.ReadByte(), EReadError);
  }
  // A missing file throws EFOpenError, and creating a file in a folder that does not exist throws
  // EFCreateError.
  EXPECT_THROW(TFileStream((dir / "missing").string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream((dir / "no" / "x").string(), fmCreate), EFCreateError);
  // The whole 9-byte file is replaced by the three new bytes.
  plat::WriteFileAtomically(path, "new");
  EXPECT_EQ(plat::ReadFileBytes(path), "new");
  // A failed atomic write throws the base Exception type.
  EXPECT_THROW(plat::WriteFileAtomically((dir / "no" / "x").string(), "y"), Exception);
}

TEST(Stream, CopyFromWholeAndPart) {
  TMemoryStream src("0123456789");
  src.SetPosition(7);
  TMemoryStream dst;
  // A count of 0 copies the whole source from its start, regardless of position 7, and returns 10.
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);
  EXPECT_EQ(dst.ToString(), "0123456789");
  src.SetPosition(8);
  // A nonzero count copies from the current position, and from 8 only 2 of the 5 bytes remain.
  EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);
}
