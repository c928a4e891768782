// PPM block compressor: parameter word, the exact coded form of reference buffers, round trips
// over every mode, restarts of the model when its memory runs out, determinism, output
// capacity, and damaged or foreign input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/compress/ACRPPM.h"
#include "support/InChild.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Mode {
  int Number, Order, MemoryMB;
  uint32_t Word;
};
// The engine's mode table and the parameter word each mode writes.
constexpr Mode kModes[] = {
    {1, 2, 2, 0x6011},  {2, 3, 3, 0x6022},   {3, 4, 7, 0x6063},    {4, 5, 16, 0x60F4},   {5, 7, 30, 0x61D6},
    {6, 8, 30, 0x61D7}, {7, 10, 45, 0x62C9}, {8, 13, 100, 0x663C}, {9, 16, 100, 0x663F},
};

uint64_t gState;
uint32_t NextRandom() {
  gState ^= gState << 13;
  gState ^= gState >> 7;
  gState ^= gState << 17;
  return static_cast<uint32_t>(gState >> 16);
}

Bytes RandomBytes(size_t n, uint64_t seed) {
  gState = seed;
  Bytes b(n);
  for (auto &c : b) c = static_cast<uint8_t>(NextRandom());
  return b;
}

// Word-like text with punctuation, numbers and a large vocabulary.
Bytes Text(size_t n, uint64_t seed) {
  gState = seed;
  static const char *stems[] = {"note", "page", "book", "index", "record", "stream", "value",   "reader", "the",
                                "of",   "and",  "to",   "in",    "is",     "with",   "picture", "link",   "table"};
  Bytes b;
  while (b.size() < n) {
    std::string w = stems[NextRandom() % 18];
    if (NextRandom() % 4 == 0) w += static_cast<char>('a' + NextRandom() % 26);
    if (NextRandom() % 8 == 0) w += std::to_string(NextRandom() % 1000);
    w += NextRandom() % 12 == 0 ? ".\n" : " ";
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(n);
  return b;
}

// Structured binary: little-endian records with counters, small floats and zero runs.
Bytes Binary(size_t n, uint64_t seed) {
  gState = seed;
  Bytes b;
  for (uint32_t i = 0; b.size() < n; i++) {
    uint32_t rec[4] = {i, i * 3 + 7, NextRandom() % 256, 0};
    float f = static_cast<float>(i % 100) / 7.0f;
    std::memcpy(&rec[3], &f, 4);
    const auto *p = reinterpret_cast<const uint8_t *>(rec);
    b.insert(b.end(), p, p + sizeof(rec));
    if (i % 37 == 0) b.insert(b.end(), 40, 0);
  }
  b.resize(n);
  return b;
}

int32_t Capacity(size_t n) { return static_cast<int32_t>(n + n / 20 + 50); }

Bytes Compress(const Bytes &in, const Mode &m) {
  Bytes out(static_cast<size_t>(Capacity(in.size())));
  int32_t n = PPMCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                static_cast<int32_t>(out.size()), m.MemoryMB, m.Order);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

// Decodes from an exact-size heap copy of the input (so a sanitizer sees any over-read) into
// an output of exactly outSize bytes.
int32_t Decompress(const Bytes &packed, int32_t outSize, Bytes *out = nullptr) {
  auto in = std::make_unique<uint8_t[]>(std::max<size_t>(packed.size(), 1));
  std::copy(packed.begin(), packed.end(), in.get());
  auto dst = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(outSize, 1)));
  int32_t n = PPMDecompressBuffer(in.get(), static_cast<int32_t>(packed.size()), dst.get(), outSize);
  if (out) out->assign(dst.get(), dst.get() + std::max(n, 0));
  return n;
}

void ExpectRoundTrip(const Bytes &in, const Mode &m, const char *what) {
  SCOPED_TRACE(std::string(what) + ", mode " + std::to_string(m.Number) + ", " + std::to_string(in.size()) + " bytes");
  Bytes packed = Compress(in, m);
  ASSERT_GT(packed.size(), 4u);
  Bytes back;
  ASSERT_EQ(Decompress(packed, static_cast<int32_t>(in.size()), &back), static_cast<int32_t>(in.size()));
  EXPECT_TRUE(back == in);
}

TEST(PPMTest, ParameterWordOfEveryMode) {
  const Bytes one = {'x'};
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.Number);
    Bytes packed = Compress(one, m);
    ASSERT_GE(packed.size(), 4u);
    uint32_t word = packed[0] | packed[1] << 8 | packed[2] << 16 | static_cast<uint32_t>(packed[3]) << 24;
    EXPECT_EQ(word, m.Word);
  }
  Bytes mode5 = Compress(one, kModes[4]);
  EXPECT_EQ(Bytes(mode5.begin(), mode5.begin() + 4), (Bytes{0xD6, 0x61, 0x00, 0x00}));
  // One byte: the word plus a few coder bytes.
  EXPECT_LE(mode5.size(), 4u + 8u);
}

TEST(PPMTest, RoundTripsInEveryMode) {
  struct Case {
    const char *What;
    Bytes Data;
  };
  const Case cases[] = {
      {"one zero byte", Bytes{0}},
      {"one byte", Bytes{'A'}},
      {"one 0xFF byte", Bytes{0xFF}},
      {"a few bytes", Bytes{'a', 'b', 'a', 'b', 'a'}},
      {"zero run", Bytes(5000, 0)},
      {"all byte values",
       [] {
         Bytes b(512);
         for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i);
         return b;
       }()},
      {"text", Text(200000, 1)},
      {"binary", Binary(150000, 2)},
      {"random", RandomBytes(60000, 3)},
  };
  for (const Mode &m : kModes)
    for (const Case &c : cases) ExpectRoundTrip(c.Data, m, c.What);
}

// Inputs far larger than the small modes' model memory: the model restarts many times, and the
// decoder must restart at exactly the same symbol.
TEST(PPMTest, RoundTripsThroughModelRestarts) {
  // 1.2 MB of random bytes fill 2 MB (mode 1) over ten times and 3 MB (mode 2) several times.
  Bytes mixed = Text(800000, 4);
  Bytes bin = Binary(400000, 5);
  Bytes rnd = RandomBytes(600000, 6);
  mixed.insert(mixed.end(), rnd.begin(), rnd.end());
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  ExpectRoundTrip(mixed, kModes[0], "text, random and binary");
  ExpectRoundTrip(RandomBytes(1200000, 7), kModes[0], "random");
  ExpectRoundTrip(RandomBytes(1200000, 8), kModes[1], "random");
}

// Calls on a megabyte or more take their model block in another kind of memory page and have
// its pages faulted in by another thread; the coded form stays the same. The coder never changes a byte once written,
// so the code of a prefix (below the size) is, but for its last few bytes (the end-of-data escapes and the coder's
// final four bytes), the start of the code of the whole input.
// The restart points depend only on the units the model takes, never on the kind of memory or
// where in the block they lie: random bytes, which fill the 2 MB model of mode 1 many times
// over, code alike too.
TEST(PPMTest, BigInputsCodeLikeTheirSmallPrefixes) {
  const auto expectLikePrefix = [](const Bytes &whole, const Mode &m) {
    SCOPED_TRACE(m.Number);
    const Bytes prefix(whole.begin(), whole.begin() + 900000);
    const Bytes small = Compress(prefix, m);
    const Bytes big = Compress(whole, m);
    ASSERT_GT(small.size(), 8u);
    ASSERT_GT(big.size(), small.size());
    EXPECT_TRUE(std::equal(small.begin(), small.end() - 8, big.begin()));
    Bytes back;
    ASSERT_EQ(Decompress(big, static_cast<int32_t>(whole.size()), &back), static_cast<int32_t>(whole.size()));
    EXPECT_TRUE(back == whole);
  };
  const Bytes text = Text(1500000, 11);
  for (const Mode &m : {kModes[4], kModes[8]}) expectLikePrefix(text, m);
  expectLikePrefix(RandomBytes(1200000, 12), kModes[0]);
}

TEST(PPMTest, SameInputGivesSameBytes) {
  const Bytes text = Text(100000, 9);
  for (const Mode &m : {kModes[0], kModes[4], kModes[8]}) {
    SCOPED_TRACE(m.Number);
    Bytes a = Compress(text, m);
    Bytes b = Compress(RandomBytes(20000, 10), m); // an unrelated call in between
    Bytes c = Compress(text, m);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(a == c);
  }
}

// Every call has its own model: calls on several threads give what one thread gives.
TEST(PPMTest, ConcurrentCallsGiveTheSameBytes) {
  const Bytes text = Text(300000, 11);
  const Bytes expected = Compress(text, kModes[4]);
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (auto &r : results)
    threads.emplace_back([&] {
      r = Compress(text, kModes[4]);
      Bytes back;
      if (Decompress(r, static_cast<int32_t>(text.size()), &back) != static_cast<int32_t>(text.size()) || back != text)
        r.clear();
    });
  for (auto &t : threads) t.join();
  for (const Bytes &r : results) EXPECT_TRUE(r == expected);
}

TEST(PPMTest, OutputNeverPassesItsCapacity) {
  const Bytes rnd = RandomBytes(100000, 12);
  const int32_t needed = static_cast<int32_t>(Compress(rnd, kModes[4]).size());
  ASSERT_GT(needed, static_cast<int32_t>(rnd.size())); // incompressible: grows
  for (int32_t cap : {0, 3, 4, 5, 100, static_cast<int32_t>(rnd.size()), needed - 1}) {
    SCOPED_TRACE(cap);
    Bytes out(static_cast<size_t>(cap) + 64, 0xA5);
    EXPECT_EQ(PPMCompressBuffer(rnd.data(), static_cast<int32_t>(rnd.size()), out.data(), cap, 30, 7), 0);
    EXPECT_TRUE(std::all_of(out.begin() + cap, out.end(), [](uint8_t c) { return c == 0xA5; }));
  }
  Bytes out(static_cast<size_t>(needed));
  EXPECT_EQ(PPMCompressBuffer(rnd.data(), static_cast<int32_t>(rnd.size()), out.data(), needed, 30, 7), needed);
}

TEST(PPMTest, DecodingNeverPassesTheExpectedSize) {
  const Bytes text = Text(20000, 13);
  const Bytes packed = Compress(text, kModes[4]);
  for (int32_t size : {1, 100, 19999}) {
    SCOPED_TRACE(size);
    Bytes out(static_cast<size_t>(size) + 64, 0xA5);
    EXPECT_EQ(PPMDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), out.data(), size), 0);
    EXPECT_TRUE(std::all_of(out.begin() + size, out.end(), [](uint8_t c) { return c == 0xA5; }));
  }
  // A larger output is fine: the end symbol decides the size.
  Bytes back;
  EXPECT_EQ(Decompress(packed, 30000, &back), 20000);
  EXPECT_TRUE(back == text);
}

TEST(PPMTest, RefusesBadArguments) {
  const Bytes in = Text(1000, 14);
  Bytes out(2000);
  struct Case {
    const void *In;
    int32_t InSize;
    void *Out;
    int32_t Cap, MB, Order;
  };
  const Case cases[] = {
      {nullptr, 10, out.data(), 2000, 30, 7},      {in.data(), 1000, nullptr, 2000, 30, 7},
      {in.data(), 0, out.data(), 2000, 30, 7},     {in.data(), -5, out.data(), 2000, 30, 7},
      {in.data(), 1000, out.data(), -1, 30, 7},    {in.data(), 1000, out.data(), 2000, 0, 7},
      {in.data(), 1000, out.data(), 2000, 257, 7}, {in.data(), 1000, out.data(), 2000, 30, 0},
      {in.data(), 1000, out.data(), 2000, 30, 17},
  };
  for (const Case &c : cases) EXPECT_EQ(PPMCompressBuffer(c.In, c.InSize, c.Out, c.Cap, c.MB, c.Order), 0);

  const Bytes packed = Compress(in, kModes[4]);
  EXPECT_EQ(PPMDecompressBuffer(nullptr, 100, out.data(), 1000), 0);
  EXPECT_EQ(PPMDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), nullptr, 1000), 0);
  EXPECT_EQ(PPMDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), out.data(), 0), 0);
  EXPECT_EQ(PPMDecompressBuffer(packed.data(), 3, out.data(), 1000), 0);
  EXPECT_EQ(PPMDecompressBuffer(packed.data(), -1, out.data(), 1000), 0);
}

// The extremes of the parameter word: order 1 and 16, 1 MB and 256 MB of model memory.
TEST(PPMTest, ExtremeParametersRoundTrip) {
  const Bytes text = Text(300000, 15);
  for (Mode m : {Mode{0, 1, 1, 0x6000}, Mode{0, 16, 1, 0x600F}, Mode{0, 1, 256, 0x6FF0}, Mode{0, 16, 256, 0x6FFF}}) {
    Bytes packed = Compress(text, m);
    ASSERT_GT(packed.size(), 4u);
    EXPECT_EQ(packed[0] | packed[1] << 8, static_cast<int>(m.Word));
    ExpectRoundTrip(text, m, "extreme parameters");
  }
}

TEST(PPMTest, ForeignParameterWordIsRefusedWithoutTouchingTheOutput) {
  const Bytes text = Text(5000, 16);
  const Bytes packed = Compress(text, kModes[4]);
  // Variants A, F, H, I and P in bits 12-15, and stray bits above bit 15.
  for (uint32_t word : {0x01D6u, 0x51D6u, 0x71D6u, 0x81D6u, 0xF1D6u, 0x161D6u, 0x800061D6u}) {
    SCOPED_TRACE(word);
    Bytes foreign = packed;
    for (int i = 0; i < 4; i++) foreign[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
    Bytes out(text.size(), 0x5A);
    EXPECT_EQ(PPMDecompressBuffer(foreign.data(), static_cast<int32_t>(foreign.size()), out.data(),
                                  static_cast<int32_t>(out.size())),
              0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t c) { return c == 0x5A; }));
  }
}

// Damaged streams end in a failure or in wrong data, never in a crash, a hang or an access
// outside the buffers (run under a sanitizer to see the latter).
TEST(PPMTest, DamagedStreamsFailCleanly) {
  const Bytes text = Text(30000, 17);
  const int32_t n = static_cast<int32_t>(text.size());
  for (const Mode &m : {kModes[0], kModes[4], kModes[8]}) {
    SCOPED_TRACE(m.Number);
    const Bytes packed = Compress(text, m);
    ASSERT_GT(packed.size(), 40u);

    // Truncated: losing more than a few final bytes can never give back the whole input.
    for (size_t cut = 1; cut < packed.size(); cut += (cut < 40 ? 1 : 97)) {
      Bytes shorter(packed.begin(), packed.end() - static_cast<std::ptrdiff_t>(cut));
      Bytes back;
      int32_t r = Decompress(shorter, n, &back);
      EXPECT_LE(r, n);
      if (cut > 8) {
        EXPECT_FALSE(r == n && back == text) << "cut " << cut;
      }
    }

    // Single bit flips in the coder bytes; also with room for far more output than expected.
    gState = 99;
    for (int k = 0; k < 60; k++) {
      Bytes flipped = packed;
      size_t pos = 4 + NextRandom() % (packed.size() - 4);
      flipped[pos] ^= static_cast<uint8_t>(1u << (NextRandom() % 8));
      EXPECT_LE(Decompress(flipped, n), n);
      EXPECT_LE(Decompress(flipped, 4 * n), 4 * n);
    }
  }

  // Garbage after a valid word, of many lengths.
  for (size_t len : {4u, 5u, 8u, 9u, 64u, 5000u}) {
    for (uint64_t seed = 1; seed <= 5; seed++) {
      Bytes junk = RandomBytes(len, seed * 1000 + len);
      junk[0] = 0xD6;
      junk[1] = 0x61;
      junk[2] = 0;
      junk[3] = 0;
      EXPECT_LE(Decompress(junk, 100000), 100000);
    }
  }
}

Bytes ReadFixture(const std::string &name) {
  std::ifstream f(std::string(FM_FIXTURES_DIR) + "/ppm/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Buffers written by an independent coder: compressing the input gives exactly the buffer,
// and decompressing the buffer gives back the input. Between them they reach the initial
// model's empty top-order context (a single zero byte), every byte value, the top-order paths
// of low and high orders, and restarts of the model when its memory runs out (random bytes in
// 2 and 3 MB).
TEST(PPMTest, ReferenceBuffersInBothDirections) {
  struct Case {
    const char *Input;
    int ModeIndex;
  };
  const Case cases[] = {
      {"zero1", 0},   {"zero1", 4},   {"bytes256", 4},   {"text20k", 0},
      {"text20k", 4}, {"text20k", 8}, {"random200k", 0}, {"random200k", 1},
  };
  for (const Case &c : cases) {
    const Mode &m = kModes[c.ModeIndex];
    SCOPED_TRACE(std::string(c.Input) + ", mode " + std::to_string(m.Number));
    const Bytes in = ReadFixture(std::string(c.Input) + ".bin");
    const Bytes expected = ReadFixture(std::string(c.Input) + ".mode" + std::to_string(m.Number) + ".ppm");
    ASSERT_FALSE(in.empty());
    ASSERT_GT(expected.size(), 4u);
    const Bytes packed = Compress(in, m);
    EXPECT_EQ(packed.size(), expected.size());
    EXPECT_TRUE(packed == expected);
    Bytes back;
    EXPECT_EQ(Decompress(expected, static_cast<int32_t>(in.size()), &back), static_cast<int32_t>(in.size()));
    EXPECT_TRUE(back == in);
  }
}

// A stream cut into blocks, each compressed alone, as the engine's BLOB streams store it; the
// blocks are decoded one by one and in turn. Output buffers carry guard bytes after their
// expected size.
struct Blocks {
  std::vector<Bytes> Packed;
  std::vector<int32_t> Sizes;
  void Add(Bytes packed, int32_t size) {
    Packed.push_back(std::move(packed));
    Sizes.push_back(size);
  }
  static constexpr size_t kGuard = 64;
  // Decodes every block, one by one (Together 0) or with PPMDecompressBuffers; each output
  // buffer holds the bytes written and the guard, results go to Produced.
  std::vector<Bytes> Decode(int32_t together, std::vector<int32_t> &produced) const {
    std::vector<Bytes> out;
    for (int32_t size : Sizes) out.emplace_back(static_cast<size_t>(size) + kGuard, 0xA5);
    produced.assign(Packed.size(), -1);
    if (together == 0) {
      for (size_t i = 0; i < Packed.size(); i++)
        produced[i] =
            PPMDecompressBuffer(Packed[i].data(), static_cast<int32_t>(Packed[i].size()), out[i].data(), Sizes[i]);
      return out;
    }
    std::vector<TPPMBuffer> buffers(Packed.size());
    for (size_t i = 0; i < Packed.size(); i++) {
      buffers[i].In = Packed[i].data();
      buffers[i].InSize = static_cast<int32_t>(Packed[i].size());
      buffers[i].Out = out[i].data();
      buffers[i].OutSize = Sizes[i];
      buffers[i].Produced = -1;
    }
    PPMDecompressBuffers(buffers.data(), static_cast<int32_t>(buffers.size()), together);
    for (size_t i = 0; i < Packed.size(); i++) produced[i] = buffers[i].Produced;
    return out;
  }
};

// Decoding several blocks in turn gives every block exactly what decoding it alone gives: the
// same result and the same output bytes, for whole blocks, model restarts, damaged blocks
// between good ones (a flipped bit, a cut, a foreign parameter word, an expected size too
// small) and any number of blocks at a time.
TEST(PPMTest, InterleavedDecodingGivesTheBytesOfOneByOne) {
  for (const Mode &m : {kModes[0], kModes[4], kModes[8]}) {
    SCOPED_TRACE(m.Number);
    const Bytes text = Text(150000, 21), bin = Binary(60000, 22), rnd = RandomBytes(100000, 23);
    Blocks b;
    b.Add(Compress(text, m), static_cast<int32_t>(text.size()));
    Bytes flipped = Compress(text, m);
    flipped[flipped.size() / 2] ^= 0x10;
    b.Add(flipped, static_cast<int32_t>(text.size()));
    b.Add(Compress(rnd, m), static_cast<int32_t>(rnd.size()));
    Bytes cut = Compress(bin, m);
    cut.resize(cut.size() / 3);
    b.Add(cut, static_cast<int32_t>(bin.size()));
    b.Add(Compress(bin, m), static_cast<int32_t>(bin.size()));
    Bytes foreign = Compress(bin, m);
    foreign[1] ^= 0x10;
    b.Add(foreign, static_cast<int32_t>(bin.size()));
    b.Add(Compress(text, m), 1000); // expected size too small
    b.Add(Compress(Bytes{'x'}, m), 1);
    b.Add(Compress(text, m), static_cast<int32_t>(text.size()) + 500); // room to spare

    std::vector<int32_t> alone;
    const std::vector<Bytes> expected = b.Decode(0, alone);
    // The damaged blocks (1, 3) never give back their input; the others are exact.
    const std::vector<int32_t> results = {static_cast<int32_t>(text.size()),
                                          alone[1],
                                          static_cast<int32_t>(rnd.size()),
                                          alone[3],
                                          static_cast<int32_t>(bin.size()),
                                          0,
                                          0,
                                          1,
                                          static_cast<int32_t>(text.size())};
    ASSERT_EQ(alone, results);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), expected[0].begin()));
    EXPECT_FALSE(alone[1] == static_cast<int32_t>(text.size()) &&
                 std::equal(text.begin(), text.end(), expected[1].begin()));
    EXPECT_TRUE(std::equal(rnd.begin(), rnd.end(), expected[2].begin()));
    EXPECT_FALSE(alone[3] == static_cast<int32_t>(bin.size()) &&
                 std::equal(bin.begin(), bin.end(), expected[3].begin()));
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), expected[4].begin()));
    EXPECT_TRUE(std::all_of(expected[6].begin() + 1000, expected[6].end(), [](uint8_t c) { return c == 0xA5; }));
    for (size_t i = 0; i < expected.size(); i++)
      EXPECT_TRUE(
          std::all_of(expected[i].end() - Blocks::kGuard, expected[i].end(), [](uint8_t c) { return c == 0xA5; }));
    for (int32_t together : {1, 2, 3, 8, 100}) {
      SCOPED_TRACE(together);
      std::vector<int32_t> produced;
      const std::vector<Bytes> out = b.Decode(together, produced);
      EXPECT_EQ(produced, alone);
      for (size_t i = 0; i < out.size(); i++) EXPECT_TRUE(out[i] == expected[i]) << "block " << i;
    }
  }
}

TEST(PPMTest, InterleavedDecodingTakesNoBuffers) {
  PPMDecompressBuffers(nullptr, 3, 2);
  TPPMBuffer none[2];
  PPMDecompressBuffers(none, 0, 2);
  none[0].Produced = none[1].Produced = 7;
  PPMDecompressBuffers(none, 2, 2);
  EXPECT_EQ(none[0].Produced, 0);
  EXPECT_EQ(none[1].Produced, 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// With memory for one model only, the blocks are decoded one after the other and all succeed.
TEST(PPMTest, InterleavedDecodingWaitsForModelMemory) {
  const Mode &m = kModes[4]; // 30 MB models
  Blocks b;
  std::vector<Bytes> texts;
  for (uint64_t seed = 31; seed < 34; seed++) {
    texts.push_back(Text(100000, seed));
    b.Add(Compress(texts.back(), m), static_cast<int32_t>(texts.back().size()));
  }
  const int code = InChild([&] {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    // What the process has mapped, plus room for one model and a little more, not two.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (48u << 20);
    const rlimit lim{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return 4;
    std::vector<int32_t> produced;
    const std::vector<Bytes> out = b.Decode(3, produced);
    for (size_t i = 0; i < texts.size(); i++)
      if (produced[i] != static_cast<int32_t>(texts[i].size()) ||
          !std::equal(texts[i].begin(), texts[i].end(), out[i].begin()))
        return 1;
    return 0;
  });
  EXPECT_EQ(code, 0);
}
#endif

} // namespace
