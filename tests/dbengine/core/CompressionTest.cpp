// Tests of the engine's block compression: round trips in every mode of zlib, bzip2 and PPM,
// refused calls and bounded output for damaged or unknown sizes.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "dbengine/core/compress/ACRBZipChain.h"
#include "dbengine/core/compress/ACRBZipPieces.h"
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Streams.h"
#include "support/PrivateTempDir.h"

namespace {

std::string RandomBytes(std::size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(N, '\0');
  for (char &c : s) c = static_cast<char>(rng());
  return s;
}

std::string Text(std::size_t N) {
  static const char *words[] = {"table ", "index ", "record ", "the ", "of ", "page\n", "stream ", "block, "};
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < N) s += words[rng() % 8];
  s.resize(N);
  return s;
}

// Compresses into a std::string; false when CompressBuffer refuses.
bool Compress(uint8_t Alg, uint8_t Mode, const std::string &In, std::string &Out) {
  void *p = nullptr;
  int32_t n = -1;
  if (!CompressBuffer(Alg, Mode, In.data(), static_cast<int32_t>(In.size()), p, n)) {
    EXPECT_EQ(p, nullptr);
    return false;
  }
  EXPECT_EQ(MemoryManager.GetMemSize(p), n);
  Out.assign(static_cast<const char *>(p), static_cast<std::size_t>(n));
  MemoryManager.FreeAndNillMem(p);
  return true;
}

bool Decompress(uint8_t Alg, const std::string &In, int32_t Expected, std::string &Out) {
  void *p = nullptr;
  int32_t size = Expected;
  if (!DecompressBuffer(Alg, In.data(), static_cast<int32_t>(In.size()), size, p)) {
    EXPECT_EQ(p, nullptr);
    return false;
  }
  EXPECT_EQ(MemoryManager.GetMemSize(p), size);
  Out.assign(static_cast<const char *>(p), static_cast<std::size_t>(size));
  MemoryManager.FreeAndNillMem(p);
  return true;
}

void WriteFile(const std::string &Name, const std::string &Bytes) { plat::WriteFileAtomically(Name, Bytes); }
std::string ReadFile(const std::string &Name) { return plat::ReadFileBytes(Name); }

bool HaveProgram(const char *Name) {
  return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(Compression, CRC32WithoutInversions) {
  EXPECT_EQ(UpdateCRC32(0, "abc", 3), 0xCA6598D0u);
  EXPECT_EQ(UpdateCRC32(0x1234, nullptr, 5), 0x1234u);
  EXPECT_EQ(UpdateCRC32(0x1234, "abc", 0), 0x1234u);
  EXPECT_EQ(UpdateCRC32(0x1234, "abc", -1), 0x1234u);
  // Chains: the CRC of a whole equals the CRC continued over its parts.
  const std::string s = Text(5000);
  EXPECT_EQ(UpdateCRC32(UpdateCRC32(0, s.data(), 1234), s.data() + 1234, 5000 - 1234), UpdateCRC32(0, s.data(), 5000));
  // Bit-by-bit reference over a few bytes.
  uint32_t crc = 0;
  for (unsigned char c : std::string("Engine")) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  EXPECT_EQ(UpdateCRC32(0, "Engine", 6), crc);
}

TEST(Compression, AlgorithmNames) {
  struct Case {
    const char *Name;
    uint8_t Ordinal;
  } cases[] = {{"zlib", 1}, {"ZLIB", 1}, {"Bzip", 2}, {"ppm", 3}, {"none", 0}, {"ppm ", 0}, {"", 0}, {"bzip2", 0}};
  for (const auto &c : cases) EXPECT_EQ(CompressionAlgorithmFromName(c.Name), c.Ordinal) << c.Name;
  EXPECT_EQ(CompressionAlgorithmToName(0), "NONE");
  EXPECT_EQ(CompressionAlgorithmToName(2), "BZIP");
  EXPECT_EQ(CompressionAlgorithmToName(3), "PPM");
  EXPECT_THROW(CompressionAlgorithmToName(4), ERangeError);
}

TEST(Compression, RefusedCalls) {
  struct Case {
    uint8_t Alg, Mode;
    std::string Input;
  } cases[] = {
      {caNone, 5, "abc"},  {caZLib, 5, ""},     {caBZip, 5, ""},   {caPPM, 5, ""},
      {caBZip, 0, "abc"},  {caBZip, 10, "abc"}, {caPPM, 0, "abc"}, {caPPM, 10, "abc"},
      {caZLib, 10, "abc"}, {4, 5, "abc"},       {255, 1, "abc"},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_FALSE(Compress(c.Alg, c.Mode, c.Input, out)) << int(c.Alg) << "/" << int(c.Mode);
  }
  std::string out;
  for (uint8_t alg : {0, 1, 2, 3, 4}) EXPECT_FALSE(Decompress(alg, "", 10, out));
  EXPECT_FALSE(Decompress(caZLib, "abc", -1, out));
}

namespace {
void CheckRoundTrips(uint8_t Alg, int FirstMode) {
  const std::string inputs[] = {std::string(1, 'x'), std::string(1, '\0'), RandomBytes(20000, 1), Text(60000),
                                std::string(300000, 'a')};
  struct {
    uint8_t Id;
    int FirstMode;
  } algs[] = {{Alg, FirstMode}};
  for (const auto &alg : algs) {
    for (int mode = alg.FirstMode; mode <= 9; ++mode)
      for (const auto &in : inputs) {
        SCOPED_TRACE(std::to_string(alg.Id) + "/" + std::to_string(mode) + "/" + std::to_string(in.size()));
        std::string packed, unpacked;
        ASSERT_TRUE(Compress(alg.Id, static_cast<uint8_t>(mode), in, packed));
        ASSERT_TRUE(Decompress(alg.Id, packed, static_cast<int32_t>(in.size()), unpacked));
        ASSERT_EQ(unpacked, in);
        if (alg.Id == caPPM) continue;
        // Unknown or too small expected sizes still give the whole output.
        for (int32_t expected : {0, static_cast<int32_t>(in.size() / 2)}) {
          ASSERT_TRUE(Decompress(alg.Id, packed, expected, unpacked));
          ASSERT_EQ(unpacked, in);
        }
      }
  }
}
} // namespace

TEST(Compression, RoundTripsForEveryModeZLibAndBZip2) {
  CheckRoundTrips(caZLib, 0);
  CheckRoundTrips(caBZip, 1);
}

TEST(Compression, RoundTripsForEveryModePPM) { CheckRoundTrips(caPPM, 1); }

TEST(Compression, PPMRefusesTooSmallExpectedSize) {
  const std::string in = Text(5000);
  std::string packed, out;
  ASSERT_TRUE(Compress(caPPM, 6, in, packed));
  EXPECT_FALSE(Decompress(caPPM, packed, 2500, out));
  EXPECT_FALSE(Decompress(caPPM, packed, 0, out));
}

TEST(Compression, ZLibModeZeroIsStoredBlocks) {
  const std::string in = RandomBytes(1000, 9);
  std::string packed, out;
  ASSERT_TRUE(Compress(caZLib, 0, in, packed));
  EXPECT_GT(packed.size(), in.size());
  EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78);
  ASSERT_TRUE(Decompress(caZLib, packed, 1000, out));
  EXPECT_EQ(out, in);
}

TEST(Compression, ZLibOutputInflatesWithPython) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const std::string in = Text(40000) + RandomBytes(3000, 4);
  std::string packed;
  ASSERT_TRUE(Compress(caZLib, 9, in, packed));
  const TPrivateTempDir dir;
  const std::string src = dir / "in.z", dst = dir / "out";
  WriteFile(src, packed);
  const std::string cmd =
      "python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))\" " +
      src + " " + dst;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(dst), in);
}

TEST(Compression, BZip2InteropWithTheCommandLineTool) {
  if (!HaveProgram("bzip2")) GTEST_SKIP() << "bzip2 missing";
  const std::string in = Text(250000) + RandomBytes(5000, 5);
  const TPrivateTempDir dir;
  const std::string raw = dir / "data.raw", bz = dir / "data.raw.bz2";
  // Ours to the tool.
  std::string packed;
  ASSERT_TRUE(Compress(caBZip, 9, in, packed));
  WriteFile(bz, packed);
  ASSERT_EQ(std::system(("bzip2 -d -f " + bz).c_str()), 0);
  EXPECT_EQ(ReadFile(raw), in);
  // The tool's (-6) to ours; bzip2 output is deterministic, so it equals ours at mode 6.
  WriteFile(raw, in);
  ASSERT_EQ(std::system(("bzip2 -6 -f -k " + raw).c_str()), 0);
  const std::string theirs = ReadFile(bz);
  std::string out, ours;
  ASSERT_TRUE(Decompress(caBZip, theirs, 0, out));
  EXPECT_EQ(out, in);
  ASSERT_TRUE(Compress(caBZip, 6, in, ours));
  EXPECT_EQ(ours, theirs);
}

TEST(Compression, DamagedInputFailsCleanly) {
  const std::string in = Text(20000);
  std::mt19937 rng(11);
  for (uint8_t alg : {caZLib, caBZip, caPPM}) {
    std::string packed;
    ASSERT_TRUE(Compress(alg, 6, in, packed));
    // Every truncation of zlib and bzip2 data is detected (the stream end is missing).
    for (std::size_t cut = 1; cut < packed.size(); cut += 1 + packed.size() / 60) {
      std::string out;
      const bool ok = Decompress(alg, packed.substr(0, cut), static_cast<int32_t>(in.size()), out);
      if (alg != caPPM) {
        EXPECT_FALSE(ok) << int(alg) << " cut " << cut;
      } else if (ok) {
        EXPECT_LE(out.size(), in.size());
      }
    }
    // Byte mutations never crash or over-read; zlib and bzip2 checksums reject them.
    for (int round = 0; round < 300; ++round) {
      std::string bad = packed;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
      std::string out;
      for (int32_t expected : {static_cast<int32_t>(in.size()), 0}) {
        if (alg == caPPM && expected == 0) continue;
        const bool ok = Decompress(alg, bad, expected, out);
        if (ok && alg != caPPM) {
          EXPECT_EQ(out, in); // only a no-op mutation may pass
        }
      }
    }
  }
  // Garbage that is no stream at all.
  std::string out;
  for (uint8_t alg : {caZLib, caBZip, caPPM})
    for (int len : {1, 4, 19, 500})
      EXPECT_FALSE(Decompress(alg, RandomBytes(static_cast<std::size_t>(len), len), 100, out));
}

namespace {

// One whole bzip2 stream at In, decoded by one call of the library's stream decoder: true when
// the call ends at the stream end with every input byte used and Out the whole output.
bool DecodesAsOneStream(const std::string &In, std::string &Out, std::size_t Room) {
  Out.assign(Room, '\0');
  bz_stream b{};
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return false;
  b.next_in = const_cast<char *>(In.data());
  b.avail_in = static_cast<unsigned>(In.size());
  b.next_out = Out.data();
  b.avail_out = static_cast<unsigned>(Out.size());
  const int rc = BZ2_bzDecompress(&b);
  const bool whole = rc == BZ_STREAM_END && b.avail_in == 0;
  Out.resize(Out.size() - b.avail_out);
  BZ2_bzDecompressEnd(&b);
  return whole;
}

} // namespace

// The piece size of a test, given back when the test ends (the tests of the program share one
// process).
struct TBZipPieces {
  int32_t Before;
  explicit TBZipPieces(int32_t Bytes) : Before(ACRSetBZipPieceSize(Bytes)) {}
  ~TBZipPieces() { ACRSetBZipPieceSize(Before); }
  TBZipPieces(const TBZipPieces &) = delete;
  TBZipPieces &operator=(const TBZipPieces &) = delete;
};

// A large input is compressed in pieces on several threads whose blocks are joined into one
// bzip2 stream: a single-stream decoder reads it whole in one call, and so does the engine, side
// by side when the expected size is given and in one go otherwise (no size, or one the output
// does not give). The pieces are 1 MB here instead of 16 MB: what they do is the same.
TEST(Compression, LargeBZip2InputsAreOneStream) {
  const TBZipPieces pieces(1 << 20);
  // 3.25 MB of letters and blanks in no order (bzip2 sorts them quickly): three whole pieces
  // and a quarter one, seven blocks of mode 6.
  std::string in((13u << 20) / 4, ' ');
  std::mt19937 rng(17);
  for (char &c : in)
    if (rng() % 6) c = static_cast<char>('a' + rng() % 20);
  std::string packed, whole;
  ASSERT_TRUE(Compress(caBZip, 6, in, packed));
  ASSERT_TRUE(DecodesAsOneStream(packed, whole, in.size() + 1));
  EXPECT_TRUE(whole == in);
  // Long enough to be cut into runs of blocks that are decoded side by side.
  {
    TACRPageBuffer buffer(packed.size());
    std::memcpy(buffer.Data(), packed.data(), packed.size());
    TACRBZipChainReader reader(std::move(buffer), static_cast<int64_t>(in.size()), {});
    EXPECT_GE(reader.StreamCount(), 2);
  }
  for (int32_t expected : {static_cast<int32_t>(in.size()), 0, static_cast<int32_t>(in.size()) + 4096}) {
    SCOPED_TRACE(expected);
    std::string out;
    ASSERT_TRUE(Decompress(caBZip, packed, expected, out));
    EXPECT_TRUE(out == in);
  }
  // A damaged block is refused, whichever way it is read.
  std::string bad = packed;
  bad[bad.size() / 2] ^= 0x10;
  std::string out;
  EXPECT_FALSE(Decompress(caBZip, bad, static_cast<int32_t>(in.size()), out));
  EXPECT_FALSE(Decompress(caBZip, bad, 0, out));
  // Streams one after the other, as earlier builds wrote large inputs, read as the whole input.
  const std::size_t half = in.size() / 2;
  std::string first, second;
  ASSERT_TRUE(Compress(caBZip, 6, in.substr(0, half), first));
  ASSERT_TRUE(Compress(caBZip, 6, in.substr(half), second));
  for (int32_t expected : {static_cast<int32_t>(in.size()), 0}) {
    ASSERT_TRUE(Decompress(caBZip, first + second, expected, out));
    EXPECT_TRUE(out == in);
  }
  // What follows a stream and is no stream is left alone, as before.
  std::string small;
  ASSERT_TRUE(Compress(caBZip, 6, Text(5000), small));
  ASSERT_TRUE(Decompress(caBZip, small + "trailing bytes", 5000, out));
  EXPECT_EQ(out, Text(5000));
  if (!HaveProgram("bzip2")) return;
  const TPrivateTempDir dir;
  WriteFile(dir / "big.raw.bz2", packed);
  ASSERT_EQ(std::system(("bzip2 -d -f " + dir / "big.raw.bz2").c_str()), 0);
  EXPECT_TRUE(ReadFile(dir / "big.raw") == in);
}

TEST(Compression, DecompressionIsBoundedForUnknownSizes) {
  // 40 MB of zeros in about 30 bytes of bzip2: the buffer grows to the output and no further.
  const std::string zeros(40u << 20, '\0');
  std::string packed, out;
  ASSERT_TRUE(Compress(caBZip, 9, zeros, packed));
  EXPECT_LT(packed.size(), 200u);
  ASSERT_TRUE(Decompress(caBZip, packed, 0, out));
  EXPECT_EQ(out.size(), zeros.size());
  // An expected size beyond the cap is refused before allocating.
  EXPECT_FALSE(Decompress(caPPM, packed, ACRMaxDecompressedSize + 1, out));
}

TEST(Compression, BlockHeaderLayout) {
  TACRBlockHeader h;
  h.CompSize = 0x11223344;
  h.UncompSize = 102400;
  h.Crc32 = 0xCA6598D0u;
  h.Distance = 0x11223344 + 20LL;
  uint8_t raw[20];
  h.Store(raw);
  const uint8_t expected[20] = {0x44, 0x33, 0x22, 0x11, 0x00, 0x90, 0x01, 0x00, 0xD0, 0x98,
                                0x65, 0xCA, 0x58, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), 20), std::string(reinterpret_cast<const char *>(expected), 20));
  const TACRBlockHeader back = TACRBlockHeader::Load(raw);
  EXPECT_EQ(back.CompSize, h.CompSize);
  EXPECT_EQ(back.UncompSize, h.UncompSize);
  EXPECT_EQ(back.Crc32, h.Crc32);
  EXPECT_EQ(back.Distance, h.Distance);
}

TEST(Compression, TempFileNamesArePrivateAndUnique) {
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    const std::string n = MakeTempFileName();
    ASSERT_FALSE(n.empty());
    const std::filesystem::path p(n);
    EXPECT_EQ(p.parent_path(), std::filesystem::path(InitTempDirectory()));
    EXPECT_EQ(p.filename().string().rfind("ACR", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(n.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    names.insert(n);
  }
  EXPECT_EQ(names.size(), 5u);
  for (const auto &n : names) std::remove(n.c_str());
}

namespace {
// Accepts at most Room bytes in total and refuses seeks past Limit.
class TNarrowStream : public TMemoryStream {
public:
  int64_t Room = 1 << 30;
  int64_t Limit = 1 << 30;
  int32_t Write(const void *Buffer, int32_t Count) override {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, std::max<int64_t>(0, Room)));
    Room -= n;
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning && Offset > Limit) return TMemoryStream::Seek(0, soCurrent);
    return TMemoryStream::Seek(Offset, Origin);
  }
};
} // namespace

TEST(Compression, StrictStreamOperations) {
  TNarrowStream s;
  s.Room = 10;
  WriteStreamChecked("abcdef", 6, s, 1); // fits
  try {
    WriteStreamChecked("0123456789", 10, s, 10147);
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 10147);
    EXPECT_EQ(E.Message(), "Cannot write to stream. Position = 6, Stream size = 10, Block size = 10, Bytes Write = 4 - "
                           "Native error: 10147");
  }
  s.SetPosition(8);
  char buf[8];
  try {
    ReadStreamChecked(buf, 5, s, 10402);
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(E.Message(), "Cannot read from stream. Position = 8, Stream size = 10, Block size = 5, Bytes Read = 2 - "
                           "Native error: 10402");
  }
  s.Limit = 100;
  s.SetPosition(3);
  SeekStreamChecked(s, 10083, 50);
  EXPECT_EQ(s.Position(), 50);
  try {
    SeekStreamChecked(s, 10083, 5000000000LL);
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(E.Message(), "Cannot set stream position to 5000000000. Position = 50, Size = 10 - Native error: 10083");
  }
}

// CompressBuffer hands out blocks of exactly the output size; CompressBufferTo writes the same
// bytes into the caller's buffer and refuses one that is too small. Inputs alternate in size
// so that reused scratch memory would show up in the output if it leaked through.
TEST(Compression, CallerBuffersAndExactBlocks) {
  const struct { uint8_t Alg, Mode; } algs[] = {{caZLib, 0}, {caZLib, 1}, {caZLib, 9}, {caBZip, 1}, {caPPM, 2}};
  const std::string inputs[] = {Text(300000), RandomBytes(1000, 5), Text(10), RandomBytes(70000, 6), "x"};
  for (const auto &a : algs)
    for (const std::string &in : inputs) {
      SCOPED_TRACE(std::to_string(a.Alg) + "/" + std::to_string(a.Mode) + " " + std::to_string(in.size()));
      const auto n = static_cast<int32_t>(in.size());
      void *block = nullptr;
      int32_t blockSize = 0;
      ASSERT_TRUE(CompressBuffer(a.Alg, a.Mode, in.data(), n, block, blockSize));
      EXPECT_EQ(MemoryManager.GetMemSize(block), blockSize);
      const std::string viaBlock(static_cast<const char *>(block), static_cast<std::size_t>(blockSize));
      MemoryManager.FreeAndNillMem(block);

      const int64_t bound = CompressBufferBound(a.Alg, n);
      ASSERT_GE(bound, blockSize);
      std::string out(static_cast<std::size_t>(bound), '\0');
      int32_t outSize = -1;
      ASSERT_TRUE(CompressBufferTo(a.Alg, a.Mode, in.data(), n, out.data(), static_cast<int32_t>(bound), outSize));
      EXPECT_EQ(out.substr(0, static_cast<std::size_t>(outSize)), viaBlock);

      int32_t unpackedSize = n;
      void *unpacked = nullptr;
      ASSERT_TRUE(DecompressBuffer(a.Alg, out.data(), outSize, unpackedSize, unpacked));
      EXPECT_EQ(std::string(static_cast<const char *>(unpacked), static_cast<std::size_t>(unpackedSize)), in);
      MemoryManager.FreeAndNillMem(unpacked);

      if (blockSize > 1) {
        EXPECT_FALSE(CompressBufferTo(a.Alg, a.Mode, in.data(), n, out.data(), blockSize - 1, outSize));
        EXPECT_EQ(outSize, 0);
      }
    }
  int32_t outSize = 5;
  char room[64];
  EXPECT_FALSE(CompressBufferTo(caNone, 1, "abc", 3, room, 64, outSize));
  EXPECT_FALSE(CompressBufferTo(caZLib, 1, "abc", 0, room, 64, outSize));
  EXPECT_FALSE(CompressBufferTo(caBZip, 0, "abc", 3, room, 64, outSize));
  EXPECT_EQ(outSize, 0);
}
