#include <gtest/gtest.h>

#include <bzlib.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/compress/ACRBZipBlocks.h"
#include "dbengine/core/compress/ACRBZipChain.h"
#include "dbengine/core/compress/ACRBZipWriter.h"
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/rooms/ACRWorkers.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "support/PrivateTempDir.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// Words in no order: bzip2 sorts them quickly and they do not compress to nothing.
std::string Words(std::size_t N, uint32_t Seed) {
  static const char *words[] = {"table ",  "index ",  "record ", "the ", "of ",   "page\n",
                                "stream ", "block, ", "row ",    "key ", "note ", "word "};
  std::mt19937 rng(Seed);
  std::string s;
  while (s.size() < N) {
    s += words[rng() % 12];
    if (rng() % 7 == 0) s += static_cast<char>('0' + rng() % 10);
  }
  s.resize(N);
  return s;
}

std::string BZip(const std::string &In, int Mode = 1) {
  std::string out(In.size() + In.size() / 100 + 600, '\0');
  unsigned n = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ_OK, BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(In.data()),
                                            static_cast<unsigned>(In.size()), Mode, 0, 0));
  out.resize(n);
  return out;
}

// A writer's failure hook: what the engine's raise, an error with a code.
void Fails() { RaiseACR(10156, "Cannot compress"); }

// Parts of Text, each compressed as a stream of its own, one after the other.
std::string Chain(const std::string &Text, std::size_t Part) {
  std::string chain;
  for (std::size_t at = 0; at < Text.size(); at += Part) chain += BZip(Text.substr(at, Part));
  return chain;
}

TACRPageBuffer Pages(const std::string &Bytes) {
  TACRPageBuffer b(Bytes.size());
  std::memcpy(b.Data(), Bytes.data(), Bytes.size());
  return b;
}

struct TFailure : std::runtime_error {
  TFailure() : std::runtime_error("failed") {}
};

// Reads the whole chain in reads of Step bytes, then finishes; false when Fail was called.
bool ReadAll(const std::string &Packed, int64_t Expected, std::string &Out, TBZipChainOptions Options = {},
             int32_t Step = 4093) {
  Out.clear();
  try {
    TACRBZipChainReader r(
        Pages(Packed), Expected, [] { throw TFailure(); }, Options);
    std::vector<char> buf(static_cast<std::size_t>(Step));
    for (;;) {
      const int32_t n = r.Read(buf.data(), Step);
      Out.append(buf.data(), static_cast<std::size_t>(n));
      if (n < Step) break;
    }
    r.Finish();
    return true;
  } catch (const TFailure &) {
    return false;
  }
}

// What the whole-buffer decoder makes of the same bytes: the verdict the table load gave before.
bool WholeDecode(const std::string &Packed, int64_t Expected, std::string &Out) {
  void *p = nullptr;
  int32_t size = static_cast<int32_t>(Expected);
  Out.clear();
  if (!DecompressBuffer(caBZip, Packed.data(), static_cast<int32_t>(Packed.size()), size, p)) return false;
  Out.assign(static_cast<const char *>(p), static_cast<std::size_t>(size));
  MemoryManager.FreeAndNillMem(p);
  return size == Expected;
}

// One call of libbz2's stream decoder: the whole of Packed must be one stream (its end reached
// with no byte left) that decodes to Out.
bool OneStreamDecodes(const std::string &Packed, std::size_t Room, std::string &Out) {
  Out.assign(Room + 1, '\0');
  bz_stream b{};
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return false;
  b.next_in = const_cast<char *>(Packed.data());
  b.avail_in = static_cast<unsigned>(Packed.size());
  b.next_out = Out.data();
  b.avail_out = static_cast<unsigned>(Out.size());
  const bool ended = BZ2_bzDecompress(&b) == BZ_STREAM_END && b.avail_in == 0;
  Out.resize(Out.size() - b.avail_out);
  BZ2_bzDecompressEnd(&b);
  return ended;
}

// What the bzip2 tool decodes from Packed ("" when it fails).
std::string Bzip2ToolDecodes(const std::string &Packed) {
  const TPrivateTempDir dir;
  plat::WriteFileAtomically(dir / "body.bz2", Packed);
  if (std::system(("bzip2 -dc " + dir / "body.bz2" + " > " + dir / "body").c_str()) != 0) return "";
  return plat::ReadFileBytes(dir / "body");
}

bool HaveBzip2Tool() { return std::system("command -v bzip2 >/dev/null 2>&1") == 0; }

// Text of N bytes with long runs of zeros between the words, as table rows have.
std::string Rows(std::size_t N, uint32_t Seed) {
  std::string s = Words(N, Seed);
  std::mt19937 rng(Seed);
  for (std::size_t at = 0; at + 64 < N; at += 64 + rng() % 200) std::memset(s.data() + at, 0, 4 + rng() % 60);
  return s;
}

} // namespace

// The compressing writer makes one stream, whatever the input, the pieces, the workers and the
// sizes of the writes: every reader reads it (libbz2 in one call, the whole-buffer decoder, the
// table load's chain reader, the bzip2 tool) as the bytes written, and each piece is one block.
TEST(BZipStreamWriter, WritesOneStreamThatEveryReaderReads) {
  struct TCase {
    const char *Name;
    std::size_t Size;
    int32_t Workers, PieceSize, WriteSize;
    uint8_t Level;
  };
  const TCase cases[] = {
      {"one byte", 1, 3, 0, 1, 6},
      {"less than a piece", 50000, 3, 0, 997, 1},
      {"exactly one piece", 79000, 3, 0, 79000, 1},
      {"one piece and a byte", 79001, 3, 0, 4096, 1},
      {"many pieces, one worker", 1500000, 1, 0, 65536, 1},
      {"many pieces, three workers", 1500000, 3, 0, 3000, 1},
      {"many pieces, eight workers, level 9", 3000000, 8, 0, 1 << 20, 9},
      {"small pieces of several blocks each", 700000, 4, 250000, 777, 1},
  };
  const bool tool = HaveBzip2Tool();
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = Rows(c.Size, static_cast<uint32_t>(c.Size));
    TMemoryStream out;
    out.WriteBytes("head");
    int64_t packedSize = 0;
    {
      TACRBZipStreamWriter w(out, c.Level, Fails, {c.Workers, c.PieceSize});
      for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(c.WriteSize)) {
        const auto n =
            static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(c.WriteSize), text.size() - at));
        ASSERT_EQ(w.Write(text.data() + at, n), n);
        ASSERT_EQ(w.Position(), static_cast<int64_t>(at) + n);
      }
      packedSize = w.Finish();
      const std::size_t piece = c.PieceSize > 0 ? static_cast<std::size_t>(c.PieceSize) : c.Level * 79000u;
      EXPECT_EQ(w.PiecesCompressed(), static_cast<int32_t>((c.Size + piece - 1) / piece));
      EXPECT_EQ(w.Size(), static_cast<int64_t>(c.Size));
    }
    const std::string packed = out.ToString().substr(4);
    ASSERT_EQ(static_cast<int64_t>(packed.size()), packedSize);
    EXPECT_EQ(packed[3], static_cast<char>('0' + c.Level));
    std::string got;
    EXPECT_TRUE(OneStreamDecodes(packed, c.Size, got));
    EXPECT_TRUE(got == text);
    EXPECT_TRUE(WholeDecode(packed, static_cast<int64_t>(c.Size), got));
    EXPECT_TRUE(got == text);
    EXPECT_TRUE(ReadAll(packed, static_cast<int64_t>(c.Size), got));
    EXPECT_TRUE(got == text);
    // The default pieces are one block each.
    if (c.PieceSize == 0)
      EXPECT_EQ(SplitBZipStream(reinterpret_cast<const uint8_t *>(packed.data()), packed.size(), 1).size(),
                (c.Size + c.Level * 79000u - 1) / (c.Level * 79000u));
    if (tool) EXPECT_TRUE(Bzip2ToolDecodes(packed) == text);
  }
  // Nothing written: nothing goes out; a block size out of range is refused.
  TMemoryStream out;
  TACRBZipStreamWriter none(out, 6, Fails);
  EXPECT_EQ(none.Finish(), 0);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_NE(CodeOf([&] { TACRBZipStreamWriter w(out, 0, Fails); }), 0);
  EXPECT_NE(CodeOf([&] { TACRBZipStreamWriter w(out, 10, Fails); }), 0);
  // The position is all it can seek to.
  TACRBZipStreamWriter w(out, 1, Fails);
  w.WriteBytes("abc");
  EXPECT_EQ(w.Seek(3, soBeginning), 3);
  EXPECT_NE(CodeOf([&] { w.Seek(0, soBeginning); }), 0);
  // An output that takes fewer bytes than it is given fails the stream through the hook.
  struct TShortStream : TMemoryStream {
    int32_t Write(const void *Buffer, int32_t Count) override {
      return TMemoryStream::Write(Buffer, Count > 1 ? Count - 1 : Count);
    }
  } shortOut;
  TACRBZipStreamWriter cut(shortOut, 1, Fails);
  cut.WriteBytes("abc");
  EXPECT_EQ(CodeOf([&] { cut.Finish(); }), 10156);
}

// The writer holds a few pieces, never the whole input: at most one more than its workers
// (those being compressed or waiting to be written, and the one being filled).
TEST(BZipStreamWriter, HoldsAFewPiecesNotTheWhole) {
  const std::string text = Rows(4000000, 5);
  for (int32_t workers : {1, 2, 3, 6}) {
    SCOPED_TRACE(workers);
    TMemoryStream out;
    TACRBZipStreamWriter w(out, 1, Fails, {workers, 50000});
    for (std::size_t at = 0; at < text.size(); at += 1000) w.Write(text.data() + at, 1000);
    w.Finish();
    EXPECT_EQ(w.PiecesCompressed(), 80);
    EXPECT_LE(w.PeakPiecesHeld(), workers + 1);
    std::string got;
    EXPECT_TRUE(OneStreamDecodes(out.ToString(), text.size(), got));
    EXPECT_TRUE(got == text);
  }
}

// Every writer of the process takes its compressors from one pool: three writers of eight
// workers each, at once, under a limit of two never have more than two compressors, and each
// writes its whole stream.
TEST(BZipStreamWriter, WritersShareABoundedNumberOfCompressors) {
  struct TLimit {
    int32_t Before = ACRSetBZipCompressorLimit(2);
    ~TLimit() { ACRSetBZipCompressorLimit(Before); }
  } limit;
  EXPECT_EQ(ACRBZipCompressorLimit(), 2);
  std::vector<std::string> texts, packed(3);
  for (uint32_t k = 0; k < 3; ++k) texts.push_back(Words(1500000, 40 + k));
  std::vector<std::thread> writers;
  for (std::size_t k = 0; k < 3; ++k)
    writers.emplace_back([&, k] {
      TMemoryStream out;
      TACRBZipStreamWriter w(out, 1, Fails, {8, 50000});
      w.Write(texts[k].data(), static_cast<int32_t>(texts[k].size()));
      w.Finish();
      packed[k] = out.ToString();
    });
  for (std::thread &t : writers) t.join();
  EXPECT_LE(ACRBZipCompressorsPeak(), 2);
  for (std::size_t k = 0; k < 3; ++k) {
    std::string got;
    EXPECT_TRUE(OneStreamDecodes(packed[k], texts[k].size(), got)) << k;
    EXPECT_TRUE(got == texts[k]) << k;
  }
}

// A reader started under an affinity decodes on as many threads as the CPUs it may use (fewer
// when there are fewer pieces) and reads the same.
TEST(ACRWorkers, AReaderDecodesOnTheCpusItMayUse) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &own)) cpus.push_back(c);
  const std::string text = Words(3000000, 5); // 30 blocks of 100 KB: 8 runs
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    if (n > cpus.size()) break;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    TACRBZipChainReader r(Pages(BZip(text)), static_cast<int64_t>(text.size()), [] { throw TFailure(); });
    EXPECT_EQ(r.Workers(), std::min(ACRWorkersFor(some, 8), r.StreamCount())) << n;
    std::string out(text.size(), '\0');
    EXPECT_EQ(r.Read(out.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
    r.Finish();
    EXPECT_TRUE(out == text) << n;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
}

// The reader gives the bytes and the verdict of the whole-buffer decoder, whatever the chain
// looks like: streams of any size, one stream, trailing bytes, damage anywhere, sizes that are
// not what comes out, and with one worker or several.
TEST(BZipChainReader, ReadsWhatTheWholeDecoderReads) {
  const std::string text = Words(700000, 5);
  const std::string chain = Chain(text, 50000); // 14 streams
  std::string damagedMiddle = chain;
  damagedMiddle[chain.size() / 2] ^= 0x20;
  std::string damagedLast = chain;
  damagedLast[chain.size() - 20] ^= 0x20;
  const std::string fakeStart = std::string("BZh91AY&SY") + "not a stream at all";
  // One stream of 7 blocks, cut into runs of blocks; a block magic written into a block's data
  // makes the block starts uncertain (the stream is then decoded in one go, and refused).
  const std::string one = BZip(text);
  std::string oneDamaged = one;
  oneDamaged[one.size() / 2] ^= 0x20;
  std::string oneFakeBlock = one;
  oneFakeBlock.replace(one.size() / 3, 6, "\x31\x41\x59\x26\x53\x59");
  EXPECT_GT(SplitBZipStream(reinterpret_cast<const uint8_t *>(one.data()), one.size(), 4).size(), 1u);
  EXPECT_TRUE(SplitBZipStream(reinterpret_cast<const uint8_t *>(oneFakeBlock.data()), one.size(), 4).empty());
  struct TCase {
    const char *Name;
    std::string Packed;
    int64_t Expected;
  } cases[] = {
      {"a chain", chain, static_cast<int64_t>(text.size())},
      {"one stream", one, static_cast<int64_t>(text.size())},
      {"one stream, damaged", oneDamaged, static_cast<int64_t>(text.size())},
      {"one stream with a block magic in its data", oneFakeBlock, static_cast<int64_t>(text.size())},
      {"one stream cut short", one.substr(0, one.size() - 30), static_cast<int64_t>(text.size())},
      {"one stream and trailing bytes", one + "trailing bytes", static_cast<int64_t>(text.size())},
      {"one stream, a byte more than stated", one, static_cast<int64_t>(text.size()) - 1},
      {"one stream, a byte fewer than stated", one, static_cast<int64_t>(text.size()) + 1},
      {"streams of unequal sizes", Chain(text.substr(0, 100000), 100000) + Chain(text.substr(100000), 7000),
       static_cast<int64_t>(text.size())},
      {"trailing bytes", chain + "trailing bytes", static_cast<int64_t>(text.size())},
      {"a stream start after the end", chain + fakeStart, static_cast<int64_t>(text.size())},
      {"a stream cut short", chain.substr(0, chain.size() - 30), static_cast<int64_t>(text.size())},
      {"damage in the middle", damagedMiddle, static_cast<int64_t>(text.size())},
      {"damage in the last stream", damagedLast, static_cast<int64_t>(text.size())},
      {"a byte fewer than stated", chain, static_cast<int64_t>(text.size()) + 1},
      {"a byte more than stated", chain, static_cast<int64_t>(text.size()) - 1},
      {"far less than stated", chain, 10},
      {"no bzip2 at all", std::string(5000, 'x'), 5000},
      {"a first stream that is not one", "BZh9" + chain.substr(4), static_cast<int64_t>(text.size())},
  };
  for (const auto &c : cases) {
    for (int32_t workers : {1, 3, 0}) {
      SCOPED_TRACE(std::string(c.Name) + ", workers " + std::to_string(workers));
      std::string whole, streamed;
      const bool before = WholeDecode(c.Packed, c.Expected, whole);
      TBZipChainOptions options;
      options.Workers = workers;
      options.ChunkSize = 16384;
      const bool now = ReadAll(c.Packed, c.Expected, streamed, options);
      EXPECT_EQ(before, now);
      if (before && now) EXPECT_TRUE(whole == streamed);
    }
  }
}

// Only a window of decoded bytes is held: the streams being decoded ahead of the reader and the
// one being read, each freed as the reader passes it; the compressed bytes of the streams read
// are given back too.
TEST(BZipChainReader, HoldsAWindowOfTheOutputNotTheWhole) {
  const std::string text = Words(3200000, 9);
  const std::string chain = Chain(text, 100000); // 32 streams of 100,000 bytes
  TBZipChainOptions options;
  options.Workers = 2;
  options.Ahead = 2;
  options.ChunkSize = 32768;
  TACRBZipChainReader r(
      Pages(chain), static_cast<int64_t>(text.size()), [] { throw TFailure(); }, options);
  EXPECT_EQ(r.StreamCount(), 32);
  std::string out(text.size(), '\0');
  const std::size_t half = text.size() / 2;
  ASSERT_EQ(r.Read(out.data(), static_cast<int32_t>(half)), static_cast<int32_t>(half));
  // Half read: about half the compressed bytes are still held (pages cut at the edges).
  EXPECT_LT(r.HeldCompressedBytes(), static_cast<int64_t>(chain.size()) * 6 / 10);
  ASSERT_EQ(r.Read(out.data() + half, static_cast<int32_t>(text.size() - half)),
            static_cast<int32_t>(text.size() - half));
  r.Finish();
  EXPECT_TRUE(out == text);
  // The stream being read and two ahead, each 100,000 bytes in chunks of 32 KB (4 chunks).
  EXPECT_LE(r.PeakHeldBytes(), 3 * 4 * 32768);
  EXPECT_LT(r.HeldCompressedBytes(), 8192);
  // One stream of 33 blocks of 100,000 bytes goes in runs of 4 blocks, held as the streams are.
  TACRBZipChainReader one(
      Pages(BZip(text)), static_cast<int64_t>(text.size()), [] { throw TFailure(); }, options);
  EXPECT_EQ(one.StreamCount(), 9);
  ASSERT_EQ(one.Read(out.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
  one.Finish();
  EXPECT_TRUE(out == text);
  EXPECT_LE(one.PeakHeldBytes(), 3 * 13 * 32768);
  // A stream whose block starts are not certain is decoded on the reading thread, whole (its
  // checksums checked) before it is read.
  TACRBZipChainReader trailing(
      Pages(BZip(text) + "x"), static_cast<int64_t>(text.size()), [] { throw TFailure(); }, options);
  EXPECT_EQ(trailing.StreamCount(), 1);
  ASSERT_EQ(trailing.Read(out.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
  trailing.Finish();
  EXPECT_TRUE(out == text);
}

// The chunks of decoded output go round: new pages are mapped for the reader's window, not for
// every piece of the body (pages written for the first time cost far more than pages written
// again), and the reader reads what the whole decoder reads.
TEST(BZipChainReader, UsesTheChunksOfItsWindowAgain) {
  const std::string text = Words(8000000, 21);
  for (const int32_t Workers : {1, 4}) {
    TBZipChainOptions options;
    options.Workers = Workers;
    options.ChunkSize = 32768;
    TACRBZipChainReader r(
        Pages(BZip(text)), static_cast<int64_t>(text.size()), [] { throw TFailure(); }, options);
    ASSERT_GT(r.StreamCount(), 10);
    std::string out(text.size(), '\0');
    ASSERT_EQ(r.Read(out.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
    r.Finish();
    EXPECT_TRUE(out == text);
    const int64_t chunks = static_cast<int64_t>(text.size()) / 32768; // 244
    // The window's chunks, and a few mapped again at the end after the pool was let go.
    EXPECT_LE(r.ChunksMapped(), r.PeakHeldBytes() / 32768 + Workers + 1) << Workers;
    EXPECT_LT(r.ChunksMapped(), chunks / 2) << Workers;
  }
}

// Streams compressed apart join into one stream at every bit alignment: the library's decoder
// reads the whole in one call, and the block magic is found at any bit offset.
TEST(BZipBlocks, StreamsJoinIntoOneStream) {
  const std::string text = Words(900000, 11);
  std::vector<std::string> parts;
  std::vector<const uint8_t *> streams;
  std::vector<std::size_t> sizes;
  std::size_t at = 0, total = 0;
  for (std::size_t n : {150000u, 1u, 0u, 99999u, 250001u, 7u, 300000u}) {
    parts.push_back(BZip(text.substr(at, n)));
    at += n;
    total += parts.back().size();
  }
  parts.push_back(BZip(text.substr(at)));
  total += parts.back().size();
  for (const std::string &p : parts) {
    streams.push_back(reinterpret_cast<const uint8_t *>(p.data()));
    sizes.push_back(p.size());
  }
  std::string joined(total, '\0');
  joined.resize(JoinBZipStreams(streams, sizes, reinterpret_cast<uint8_t *>(joined.data())));
  ASSERT_GT(joined.size(), 0u);
  std::string out(text.size() + 1, '\0');
  bz_stream b{};
  ASSERT_EQ(BZ2_bzDecompressInit(&b, 0, 0), BZ_OK);
  b.next_in = joined.data();
  b.avail_in = static_cast<unsigned>(joined.size());
  b.next_out = out.data();
  b.avail_out = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzDecompress(&b), BZ_STREAM_END);
  EXPECT_EQ(b.avail_in, 0u);
  out.resize(out.size() - b.avail_out);
  BZ2_bzDecompressEnd(&b);
  EXPECT_TRUE(out == text);
  // Blocks of another size do not join.
  const std::string other = BZip(text.substr(0, 1000), 9);
  streams.push_back(reinterpret_cast<const uint8_t *>(other.data()));
  sizes.push_back(other.size());
  std::string room(total + other.size(), '\0');
  EXPECT_EQ(JoinBZipStreams(streams, sizes, reinterpret_cast<uint8_t *>(room.data())), 0u);
  // A pattern at each of the 8 bit offsets of a byte.
  for (uint64_t shift = 0; shift < 8; ++shift) {
    std::string bits(20, '\0');
    const uint64_t magic = 0x314159265359ull << (16 - shift);
    for (int i = 0; i < 8; ++i) bits[5 + i] = static_cast<char>(magic >> (56 - 8 * i));
    EXPECT_EQ(
        FindBZipBitPattern(reinterpret_cast<const uint8_t *>(bits.data()), bits.size(), 0, 160, 0x314159265359ull),
        std::vector<uint64_t>{40 + shift});
  }
}

// The block magic is found where a bit-by-bit search finds it: inputs of 0 to 300,000 bytes
// with the magic planted at random bit offsets (overlapping, at the ends, across the scan's
// slices of 64 KB), bytes of the magic's own values around them, and ranges cut anywhere.
TEST(BZipBlocks, TheMagicIsFoundWhereABitByBitSearchFindsIt) {
  constexpr uint64_t Magic = 0x314159265359ull;
  const auto bitAt = [](const std::vector<uint8_t> &P, uint64_t Bit) { return (P[Bit / 8] >> (7 - Bit % 8)) & 1; };
  const auto plain = [&](const std::vector<uint8_t> &P, uint64_t From, uint64_t To) {
    std::vector<uint64_t> hits;
    To = std::min<uint64_t>(To, P.size() * 8);
    for (uint64_t b = From; b + 48 <= To; ++b) {
      uint64_t v = 0;
      for (int i = 0; i < 48; ++i) v = v << 1 | static_cast<uint64_t>(bitAt(P, b + static_cast<uint64_t>(i)));
      if (v == Magic) hits.push_back(b);
    }
    return hits;
  };
  std::mt19937_64 rng(7);
  const std::size_t sizes[] = {0, 1, 5, 6, 7, 13, 64, 200, 65536 + 3, 300000};
  for (const std::size_t n : sizes) {
    for (int round = 0; round < 6; ++round) {
      std::vector<uint8_t> p(n);
      for (uint8_t &b : p)
        b = "\x31\x41\x59\x26\x53\x00\xff"[rng() % 7] ^ static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0);
      for (std::size_t k = 0; n >= 6 && k < 1 + n / 20000; ++k) {
        const uint64_t at = k == 0 && round % 2 ? n * 8 - 48 : rng() % (n * 8 - 47);
        for (int i = 0; i < 48; ++i) {
          const uint64_t bit = at + static_cast<uint64_t>(i);
          const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
          if ((Magic >> (47 - i)) & 1) p[bit / 8] |= mask;
          else p[bit / 8] &= static_cast<uint8_t>(~mask);
        }
      }
      const uint64_t from = round < 2 || n == 0 ? 0 : rng() % (n * 8), to = round < 2 ? n * 8 + 9 : rng() % (n * 8 + 9);
      EXPECT_EQ(FindBZipBitPattern(p.data(), n, from, to, Magic), plain(p, from, to)) << n << " " << round;
    }
  }
}

// A reader left after a few bytes stops its threads; a read past the end after a whole decode
// reads short, as a memory stream does; the position only moves forward.
TEST(BZipChainReader, StopsWhenLeftAndReadsShortPastTheEnd) {
  const std::string text = Words(400000, 2);
  const std::string chain = Chain(text, 20000);
  for (int k = 0; k < 5; ++k) {
    TACRBZipChainReader r(Pages(chain), static_cast<int64_t>(text.size()), [] { throw TFailure(); });
    char b[10];
    ASSERT_EQ(r.Read(b, 10), 10);
    EXPECT_EQ(std::string(b, 10), text.substr(0, 10));
  }
  TACRBZipChainReader r(Pages(chain), static_cast<int64_t>(text.size()), [] { throw TFailure(); });
  EXPECT_EQ(r.Size(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(r.Seek(1000, soBeginning), 1000);
  EXPECT_EQ(r.Seek(10, soBeginning), 1000);
  EXPECT_EQ(r.Position(), 1000);
  char b[16];
  ASSERT_EQ(r.Read(b, 16), 16);
  EXPECT_EQ(std::string(b, 16), text.substr(1000, 16));
  EXPECT_EQ(r.Seek(-8, soEnd), static_cast<int64_t>(text.size()) - 8);
  EXPECT_EQ(r.Read(b, 16), 8);
  EXPECT_EQ(std::string(b, 8), text.substr(text.size() - 8));
  EXPECT_EQ(r.Read(b, 16), 0);
  r.Finish();
}

// 30,000 rows of two numbers, for the table stream tests below.
// Where the body of a bzip2 table stream starts (after its header, which gives the compressed
// size), and the plain save's body from there, checked against the size the header gives.
struct TPackedBody {
  std::size_t Head = 0;
  std::string Body;
};
static TPackedBody PackedBody(const std::string &Packed, const std::string &Plain) {
  TPackedBody r;
  r.Head = Packed.size() -
           static_cast<std::size_t>(plat::GetLE<int32_t>(Packed.data() + ACRTableStreamHeader::CompressedSize));
  r.Body = Plain.substr(r.Head);
  EXPECT_EQ(static_cast<int64_t>(r.Body.size()),
            plat::GetLE<int64_t>(Packed.data() + ACRTableStreamHeader::UncompressedSize));
  EXPECT_GT(r.Body.size(), 5u * 79000u); // several pieces
  return r;
}

// Loads Packed into L, which reads it to its end, and checks that L saves uncompressed as Plain.
static void ExpectLoadsAsPlain(TTestTable &L, const std::string &Packed, const std::string &Plain) {
  TReadOnlyMemoryStream in(Packed);
  L.Table->LoadFromStream(in);
  EXPECT_EQ(in.Position(), static_cast<int64_t>(Packed.size()));
  TMemoryStream again;
  L.Table->SaveToStream(again, caNone, 0, TACRPlainSizeField{100});
  EXPECT_TRUE(again.ToString() == Plain);
}

static void FillRows(TTestTable &T) {
  for (int I = 0; I < 30000; ++I) {
    T.NewRecord();
    T.SetInt("n", (I * 7919) % 1000);
    T.SetInt("w", I);
    ASSERT_TRUE(T.Post());
  }
}

// A table saved with bzip2 writes its body through the compressing writer: pieces compressed
// side by side make one stream, which libbz2 reads in one call and the bzip2 tool reads, and
// the table loads from it as it was.
TEST(ACRTableStream, ABZipBodyOfManyPiecesIsOneStreamThatLoads) {
  TTestTable T("pieces", {{"id", aftAutoInc}, {"n", aftInteger}, {"w", aftInteger}}, {{"ByN", {"n"}}});
  ASSERT_NO_FATAL_FAILURE(FillRows(T));
  TMemoryStream plain, packed;
  T.Table->SaveToStream(plain, caNone, 0, TACRPlainSizeField{100});
  T.Table->SaveToStream(packed, caBZip, 1, TACRPlainSizeField{100});
  const std::string p = packed.ToString();
  const auto [head, body] = PackedBody(p, plain.ToString());
  std::string got;
  EXPECT_TRUE(OneStreamDecodes(p.substr(head), body.size(), got));
  EXPECT_TRUE(got == body);
  if (HaveBzip2Tool()) EXPECT_TRUE(Bzip2ToolDecodes(p.substr(head)) == body);
  TTestTable L("pieces", {{"a", aftInteger}});
  ExpectLoadsAsPlain(L, p, plain.ToString());
}

namespace {

// A table of Count rows (30,000 unless given; an AutoInc key, two indexed integers and a column
// no index covers) filled in bulk.
struct TBulkFilledTable : TTestTable {
  int32_t Count;
  bool Filled = false;
  explicit TBulkFilledTable(const std::string &Name, int32_t Rows = 30000)
      : TTestTable(Name, {{"id", aftAutoInc}, {"n", aftInteger}, {"w", aftInteger}, {"x", aftInteger}},
                   {{"PrimaryKey", {"id"}, true, true}, {"ByN", {"n"}}, {"ByW", {"w"}}}),
        Count(Rows) {
    Filled = Table->AppendRecordsInBulk(Cursor, Count, [&](int32_t I, uint8_t *Record) {
      NewRecord();
      SetInt("n", (I * 7919) % 1000);
      SetInt("w", I / 3);
      SetInt("x", I % 17);
      std::memcpy(Record, Cursor.Record(), Cursor.RecordBuffer.size());
    });
  }
  // A bit of a column no index covers flipped in row Row (-1: a middle row), as a word total is
  // written in place.
  void ChangeRowInPlace(int32_t Row = -1) {
    const TACRFieldDef &x = *Fields().GetFieldDef(FieldNo("x"));
    Table->RowStore()->RowAddress(Row < 0 ? Count / 2 : Row)[x.MemoryOffset] ^= 0x40;
  }
  // One more row posted: a key in every index.
  bool PostRow() {
    NewRecord();
    SetInt("n", 5);
    SetInt("w", 0);
    return Post();
  }
};

// Every index of a table loaded from a TBulkFilledTable lists all its rows in key order.
void ExpectIndexesInOrder(TTestTable &L) {
  for (const auto &[index, field] :
       {std::pair<const char *, const char *>{"PrimaryKey", "id"}, {"ByN", "n"}, {"ByW", "w"}}) {
    SCOPED_TRACE(index);
    std::vector<int64_t> keys;
    for (int32_t row : L.IndexOrder(index)) {
      TACRRecordID id{row, 0};
      keys.push_back(L.GetInt(L.Table->GetRecordManager()->StoredRecord(id), field));
    }
    EXPECT_EQ(static_cast<int64_t>(keys.size()), L.Table->GetRecordCount());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
}

} // namespace

// A table filled in bulk, as filled or changed afterwards (a row changed in place, a key of one
// index updated, a row posted), saved with bzip2: the body is one stream that libbz2 reads in
// one call, exactly the plain save's body, and the table loads from it as it was, with every
// index in order, and takes inserts into its bulk-built trees afterwards.
TEST(ACRTableStream, ABulkFilledTableSavesAsOneStreamAndLoads) {
  enum class TChange { None, RowInPlace, OneIndexKey, RowPosted };
  struct TCase {
    const char *Name;
    uint8_t Mode;
    TChange Change;
    int32_t Rows = 30000;
  };
  // 200,000 rows are about 3.4 MB: many pieces at mode 1.
  const TCase cases[] = {
      {"as filled", 1, TChange::None},
      {"as filled, mode 6", 6, TChange::None},
      {"a row changed in place", 1, TChange::RowInPlace},
      {"a key of one index changed", 1, TChange::OneIndexKey},
      {"a row posted", 1, TChange::RowPosted},
      {"many pieces", 1, TChange::None, 200000},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TBulkFilledTable T("bulk", c.Rows);
    ASSERT_TRUE(T.Filled);
    const int32_t count = T.Count;
    TACRMemoryRecordManager &rows = *T.Table->RowStore();
    if (c.Change == TChange::RowInPlace) {
      T.ChangeRowInPlace();
    } else if (c.Change == TChange::OneIndexKey) {
      // "w" of one row moves its key within ByW alone.
      const uint8_t *row = rows.RowAddress(count / 2);
      T.Cursor.CurrentRecordID = TACRRecordID{count / 2, 0};
      T.Cursor.RecordBuffer.assign(row, row + rows.GetRecordSize());
      T.Cursor.OldRecordBuffer = T.Cursor.RecordBuffer;
      T.SetInt("w", 3 * count);
      ASSERT_TRUE(T.Table->UpdateRecord(T.Cursor));
    } else if (c.Change == TChange::RowPosted) {
      ASSERT_TRUE(T.PostRow());
    }
    TMemoryStream plain, packed;
    T.Table->SaveToStream(plain, caNone, 0, TACRPlainSizeField{100});
    T.Table->SaveToStream(packed, caBZip, c.Mode, TACRPlainSizeField{100});
    const std::string p = packed.ToString();
    const auto [head, body] = PackedBody(p, plain.ToString());
    std::string got;
    EXPECT_TRUE(OneStreamDecodes(p.substr(head), body.size(), got));
    EXPECT_TRUE(got == body);
    if (HaveBzip2Tool()) EXPECT_TRUE(Bzip2ToolDecodes(p.substr(head)) == body);
    // Loaded, the table is the one saved, and rows posted into its bulk-built trees go in order.
    TTestTable L("bulk", {{"a", aftInteger}});
    ExpectLoadsAsPlain(L, p, plain.ToString());
    ExpectIndexesInOrder(L);
    if (c.Rows > 30000) continue;
    for (int32_t i = 0; i < 2000; ++i) {
      L.NewRecord();
      L.SetInt("n", (i * 31) % 1200);
      L.SetInt("w", 20000 - i);
      ASSERT_TRUE(L.Post());
    }
    ExpectIndexesInOrder(L);
  }
}

// A table stream whose body is a chain of streams loads as the one-stream body does.
TEST(ACRTableStream, ABodyOfChainedStreamsLoadsAsOneStream) {
  TTestTable T("chained", {{"id", aftAutoInc}, {"n", aftInteger}, {"w", aftInteger}}, {{"ByN", {"n"}}});
  ASSERT_NO_FATAL_FAILURE(FillRows(T));
  TMemoryStream plain, packed;
  T.Table->SaveToStream(plain, caNone, 0, TACRPlainSizeField{100});
  T.Table->SaveToStream(packed, caBZip, 6, TACRPlainSizeField{100});
  const std::string p = packed.ToString();
  const auto [head, body] = PackedBody(p, plain.ToString());
  std::string chained = p.substr(0, head) + Chain(body, 40000);
  plat::PutLE<int32_t>(chained.data() + ACRTableStreamHeader::CompressedSize,
                       static_cast<int32_t>(chained.size() - head));
  TTestTable L("chained", {{"a", aftInteger}});
  ExpectLoadsAsPlain(L, chained, plain.ToString());
  EXPECT_EQ(L.Table->GetRecordCount(), 30000);
  // Damage in a later stream leaves the table as it was, with the decoder's error.
  std::string damaged = chained;
  damaged[damaged.size() - 100] ^= 0x11;
  TTestTable D("chained", {{"a", aftInteger}});
  TReadOnlyMemoryStream bad(damaged);
  EXPECT_EQ(10160, CodeOf([&] { D.Table->LoadFromStream(bad); }));
  EXPECT_EQ(D.Table->GetRecordCount(), 0);
  EXPECT_EQ(D.Fields().GetCount(), 1);
}
