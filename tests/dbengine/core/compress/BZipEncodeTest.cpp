/*
 * Checks the bzip2 block encoder against libbz2 itself. LibBZip compresses in one libbz2 call, and
 * Ours runs Encode into a buffer of the same size, trimmed to the length it returns, so an empty
 * result means the encoder declined the input. Random, Text, Records and Runs build inputs from
 * fixed seeds, so every case repeats exactly. The tests require byte-for-byte equal streams for
 * one-block inputs, and a refusal exactly when libbz2 cuts two blocks. They also check that empty
 * input, level 0, a short output and periodic data are declined with the encoder still usable, and
 * that the CRC is bzip2's.
 */
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/compress/ACRBZipBlocks.h"
#include "dbengine/core/compress/ACRBZipEncode.h"
#include "tests/dbengine/core/compress/BZipTestData.h"

namespace {

std::vector<uint8_t> LibBZip(const std::vector<uint8_t> &In, int Level) {
  // Room of the input size plus a hundredth plus 1000 bytes; Ours uses the same bound, so both
  // writers get equal space.
  std::vector<uint8_t> out(In.size() + In.size() / 100 + 1000);
  auto size = static_cast<unsigned>(out.size());
  // Arguments after the input are the block size in 100k units (the level), verbosity 0 and work
  // factor 0, which libbz2 takes as its default; size goes in as capacity and comes back as bytes
  // written.
  const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(out.data()), &size,
                                          const_cast<char *>(reinterpret_cast<const char *>(In.data())),
                                          static_cast<unsigned>(In.size()), Level, 0, 0);
  EXPECT_EQ(rc, BZ_OK);
  out.resize(size);
  return out;
}

// What the encoder writes, empty when it does not take the input.
std::vector<uint8_t> Ours(TBZipBlockEncoder &E, const std::vector<uint8_t> &In, int Level) {
  std::vector<uint8_t> out(In.size() + In.size() / 100 + 1000);
  // Encode returns the bytes written, 0 when it declines, so a declined input leaves an empty
  // vector.
  out.resize(E.Encode(static_cast<uint8_t>(Level), In.data(), In.size(), out.data(), out.size()));
  return out;
}

int Blocks(const std::vector<uint8_t> &Stream) {
  return static_cast<int>(SplitBZipStream(Stream.data(), Stream.size(), 1).size());
}

std::vector<uint8_t> Random(std::size_t N, uint32_t Seed, uint32_t Alphabet = 256) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v(N);
  // With Alphabet 3 every byte is 0, 1 or 2, which keeps move-to-front output full of long zero
  // runs.
  for (auto &b : v) b = static_cast<uint8_t>(rng() % Alphabet);
  return v;
}

std::vector<uint8_t> Text(std::size_t N, uint32_t Seed) {
  static const char *words[] = {"the ", "note ", "page ", "of ", "Index ", "tree,\n", "word ", "a ", "reader. "};
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v;
  while (v.size() < N) {
    const char *w = words[rng() % 9];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  // The last word may be cut so the length is exactly N.
  v.resize(N);
  return v;
}

std::vector<uint8_t> Records(std::size_t N, uint32_t Seed) { return BZipSortedRecords(N, Seed); }

// Runs of every length around the run coding's limits (3, 4, 5, 255, 256) between other bytes.
std::vector<uint8_t> Runs() {
  std::vector<uint8_t> v;
  for (int len : {1, 2, 3, 4, 5, 6, 250, 254, 255, 256, 259, 510, 511, 1000})
    for (int k = 0; k < 3; ++k) {
      v.insert(v.end(), static_cast<std::size_t>(len), static_cast<uint8_t>('a' + k));
      // The low byte of the length separates runs, e.g. 256 gives 0 and 1000 gives 0xE8.
      v.push_back(static_cast<uint8_t>(len & 0xFF));
    }
  return v;
}

TEST(BZipBlockEncoder, WritesTheBytesLibbz2WritesForOneBlock) {
  struct TCase {
    const char *Name;
    std::vector<uint8_t> In;
    int Level;
  };
  std::vector<uint8_t> every(256);
  for (int i = 0; i < 256; ++i) every[i] = static_cast<uint8_t>(255 - i);
  const TCase cases[] = {
      {"one byte", {'x'}, 9},
      {"two bytes", {'b', 'a'}, 1},
      {"four equal bytes (a run and its count)", {'a', 'a', 'a', 'a'}, 6},
      {"every byte value once", every, 6},
      {"runs around the coding's limits", Runs(), 6},
      {"random, small", Random(1000, 1), 6},
      {"random, three values (long move-to-front runs)", Random(200000, 2, 3), 6},
      {"random, full piece", Random(474000, 3), 6},
      {"text", Text(300000, 4), 6},
      {"text at level 1", Text(90000, 5), 1},
      {"records, full piece", Records(474000, 6), 6},
      {"records at level 9", Records(880000, 7), 9},
  };
  // One encoder serves every case, so nothing one input leaves behind may change the next stream.
  TBZipBlockEncoder e;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto theirs = LibBZip(c.In, c.Level);
    const auto ours = Ours(e, c.In, c.Level);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
  }
}

// The encoder takes an input only when libbz2 makes one block of it, whatever runs end it.
TEST(BZipBlockEncoder, TakesWhatFitsOneBlockAsLibbz2CutsIt) {
  // libbz2 fills a block with at most 100000 times the level minus 19 bytes.
  const int32_t full = 100000 - 19; // level 1
  struct TCase {
    const char *Name;
    std::function<std::vector<uint8_t>()> Make;
    int LibBlocks;
  };
  // Bytes with no two alike in a row; libbz2's block holds a byte once the next one comes.
  auto distinct = [](std::size_t N) {
    std::mt19937 rng(11);
    std::vector<uint8_t> v(N);
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(1 + rng() % 255);
    for (std::size_t i = 1; i < N; ++i)
      if (v[i] == v[i - 1]) v[i] = static_cast<uint8_t>(v[i] % 255 + 1);
    return v;
  };
  const TCase cases[] = {
      {"single bytes, the most", [&] { return distinct(full + 1); }, 1},
      {"single bytes, one more", [&] { return distinct(full + 2); }, 2},
      {"a run of two at the end, fits",
       [&] {
         auto v = distinct(full - 1);
         v.push_back(0);
         v.push_back(0);
         return v;
       },
       1},
      {"a run of two at the end, one more",
       [&] {
         auto v = distinct(full);
         v.push_back(0);
         v.push_back(0);
         return v;
       },
       2},
      // Three runs (255, 255, 90): the last two are taken only while the block is not full.
      {"a long run at the end",
       [&] {
         // Starting the run one byte later (full - 10 below) tips libbz2 from one block into two.
         auto v = distinct(full - 11);
         v.insert(v.end(), 600, uint8_t{0});
         return v;
       },
       1},
      {"a long run at the end, one more",
       [&] {
         auto v = distinct(full - 10);
         v.insert(v.end(), 600, uint8_t{0});
         return v;
       },
       2},
  };
  TBZipBlockEncoder e;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto in = c.Make();
    const auto theirs = LibBZip(in, 1);
    const auto ours = Ours(e, in, 1);
    const int blocks = Blocks(theirs);
    // Guards the premise: the comparison below means something only if libbz2 split as the case
    // expects.
    ASSERT_EQ(blocks, c.LibBlocks);
    if (blocks == 1) EXPECT_EQ(ours, theirs);
    else EXPECT_TRUE(ours.empty()) << blocks << " blocks";
  }
}

TEST(BZipBlockEncoder, LeavesToLibbz2WhatItDoesNotTake) {
  TBZipBlockEncoder e;
  std::vector<uint8_t> out(2000);
  // Each declined call returns 0: no input, level 0, and 100 bytes of output for 5000 of text.
  EXPECT_EQ(e.Encode(6, nullptr, 0, out.data(), out.size()), 0u) << "empty";
  const auto text = Text(5000, 8);
  EXPECT_EQ(e.Encode(0, text.data(), text.size(), out.data(), out.size()), 0u) << "level 0";
  EXPECT_EQ(e.Encode(6, text.data(), text.size(), out.data(), 100), 0u) << "no room";
  // A periodic block has equal rotations, whose order libbz2's sort alone decides.
  std::vector<uint8_t> periodic;
  // 3000 copies of "abc" is periodic with period 3.
  for (int i = 0; i < 3000; ++i) periodic.insert(periodic.end(), {'a', 'b', 'c'});
  EXPECT_TRUE(Ours(e, periodic, 6).empty());
  // Still good for the next input.
  EXPECT_EQ(Ours(e, text, 6), LibBZip(text, 6));
}

TEST(BZipBlockEncoder, CrcIsBZip2s) {
  const std::string s = "123456789";
  // Starts from all ones and complements at the end; 0xFC891918 is bzip2's CRC of "123456789".
  EXPECT_EQ(~BZipCrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(s.data()), s.size()), 0xFC891918u);
  const auto r = Random(1001, 9);
  // Cutting the input at 13 bytes and feeding one byte at a time must give the same value, so the
  // running CRC carries across calls.
  uint32_t split = BZipCrcUpdate(0xFFFFFFFFu, r.data(), 13);
  split = BZipCrcUpdate(split, r.data() + 13, r.size() - 13);
  uint32_t bytewise = 0xFFFFFFFFu;
  for (uint8_t b : r) bytewise = BZipCrcUpdate(bytewise, &b, 1);
  EXPECT_EQ(split, bytewise);
}

} // namespace
