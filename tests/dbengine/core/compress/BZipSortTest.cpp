#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/compress/ACRBZipSort.h"
#include "tests/dbengine/core/compress/BZipTestData.h"

namespace {

// Data followed by its first ACRBZipSortOvershoot bytes, wrapping as often as needed.
std::vector<uint8_t> WithOvershoot(const std::string &Data) {
  const std::size_t n = Data.size();
  std::vector<uint8_t> b(n + ACRBZipSortOvershoot);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(Data[i % n]);
  return b;
}

// The rotations sorted by std::sort with a plain cyclic compare.
std::vector<int32_t> ReferenceOrder(const std::string &Data) {
  const auto n = static_cast<int32_t>(Data.size());
  std::vector<int32_t> p(static_cast<std::size_t>(n));
  std::iota(p.begin(), p.end(), 0);
  std::sort(p.begin(), p.end(), [&](int32_t A, int32_t B) {
    for (int32_t k = 0; k < n; ++k) {
      const auto a = static_cast<uint8_t>(Data[static_cast<std::size_t>((A + k) % n)]);
      const auto b = static_cast<uint8_t>(Data[static_cast<std::size_t>((B + k) % n)]);
      if (a != b) return a < b;
    }
    return false;
  });
  return p;
}

// True when Ptr is the order of the rotations of Data, all distinct: a permutation in which each
// neighbour pair ascends on (first byte, position of the rotation one byte later). Linear time.
bool IsRotationOrder(const std::string &Data, const std::vector<int32_t> &Ptr) {
  const auto n = static_cast<int32_t>(Data.size());
  std::vector<int32_t> rank(static_cast<std::size_t>(n), -1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = Ptr[static_cast<std::size_t>(i)];
    if (p < 0 || p >= n || rank[static_cast<std::size_t>(p)] >= 0) return false;
    rank[static_cast<std::size_t>(p)] = i;
  }
  auto byte = [&](int32_t P) { return static_cast<uint8_t>(Data[static_cast<std::size_t>(P)]); };
  auto next = [&](int32_t P) { return rank[static_cast<std::size_t>(P + 1 == n ? 0 : P + 1)]; };
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int32_t a = Ptr[static_cast<std::size_t>(i)], b = Ptr[static_cast<std::size_t>(i) + 1];
    if (byte(a) > byte(b) || (byte(a) == byte(b) && next(a) > next(b))) return false;
  }
  return true;
}

std::string RandomBytes(std::size_t N, uint32_t Seed, int Distinct = 256) {
  std::mt19937 rng(Seed);
  std::string s(N, '\0');
  for (auto &c : s) c = static_cast<char>(rng() % static_cast<uint32_t>(Distinct));
  return s;
}

std::string Text(std::size_t N, uint32_t Seed) {
  static const char *words[] = {"the ", "of ", "record ", "index ", "page\n", "word ", "table, ", "note "};
  std::mt19937 rng(Seed);
  std::string s;
  while (s.size() < N) {
    s += words[rng() % 8];
    if (rng() % 9 == 0) s += static_cast<char>('0' + rng() % 10);
  }
  s.resize(N);
  return s;
}

std::string Records(std::size_t Count) { return BZipSmallIntRecords(Count, 3); }

std::string Runs(std::size_t N) {
  std::mt19937 rng(5);
  std::string s;
  while (s.size() < N) s.append(1 + rng() % 300, static_cast<char>('a' + rng() % 3));
  s.resize(N);
  return s;
}

// Rotation Depth letters long repeated with one letter changed: long common prefixes everywhere.
std::string NearRepeat(std::size_t N, std::size_t Period) {
  std::string unit = RandomBytes(Period, 7, 4);
  std::string s;
  while (s.size() < N) s += unit;
  s.resize(N);
  s[N / 2] = 'z';
  return s;
}

std::string Fibonacci(std::size_t N) {
  std::string a = "a", b = "ab";
  while (b.size() < N) {
    std::string c = b + a;
    a = std::move(b);
    b = std::move(c);
  }
  b.resize(N);
  return b;
}

std::string Repeat(const std::string &Unit, std::size_t Times) {
  std::string s;
  for (std::size_t i = 0; i < Times; ++i) s += Unit;
  return s;
}

struct TCase {
  const char *Name;
  std::string Data;
};

// Inputs of every shape, all non-periodic, sorted with one work area in turn.
TEST(BZipSort, OrderEqualsReference) {
  const std::vector<TCase> cases = {
      {"one byte", "x"},
      {"two bytes", "ba"},
      {"three bytes", "bca"},
      {"below the overshoot", "mississippi"},
      {"two letters, one odd", std::string(2000, 'a') + "b"},
      {"bits 10000", RandomBytes(10000, 1, 2)},
      {"random 10000", RandomBytes(10000, 2)},
      {"random 200000", RandomBytes(200000, 3)},
      {"text 200000", Text(200000, 4)},
      {"records 200000", Records(200000 / 11)},
      {"runs 10000", Runs(10000)},
      {"random 3", RandomBytes(3, 9)},
  };
  TBZipSortWork work;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto block = WithOvershoot(c.Data);
    std::vector<int32_t> ptr(c.Data.size(), -1);
    ASSERT_TRUE(BZipSortRotations(block.data(), static_cast<int32_t>(c.Data.size()), ptr.data(), work));
    EXPECT_EQ(ReferenceOrder(c.Data), ptr);
  }
}

// Two rotations equal: no order is defined, the caller compresses such blocks another way.
TEST(BZipSort, PeriodicBlocksReturnFalse) {
  const std::vector<TCase> cases = {
      {"aa", "aa"},
      {"abab", "abab"},
      {"abcabcabc", "abcabcabc"},
      {"all equal", std::string(100000, 'q')},
      {"a record repeated", Repeat(Records(1), 5000)},
      {"a text repeated", Repeat(Text(1000, 8), 7)},
  };
  TBZipSortWork work;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto block = WithOvershoot(c.Data);
    std::vector<int32_t> ptr(c.Data.size());
    EXPECT_FALSE(BZipSortRotations(block.data(), static_cast<int32_t>(c.Data.size()), ptr.data(), work));
  }
}

// Long repeats: the work stays within a fixed multiple of N, and an order returned is right.
TEST(BZipSort, WorkStaysBoundedOnRepeats) {
  constexpr std::size_t n = 300000;
  const std::vector<TCase> cases = {
      {"aaaa...ab", std::string(n - 1, 'a') + "b"},
      {"abab...aba", Repeat("ab", n / 2) + "a"},
      {"near repeat", NearRepeat(n, 1000)},
      {"fibonacci", Fibonacci(n)},
      {"runs", Runs(n)},
  };
  TBZipSortWork work;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto block = WithOvershoot(c.Data);
    std::vector<int32_t> ptr(c.Data.size());
    const bool sorted = BZipSortRotations(block.data(), static_cast<int32_t>(c.Data.size()), ptr.data(), work);
    EXPECT_LE(work.Loads(), 16 * static_cast<int64_t>(c.Data.size()) + 100000);
    if (sorted) EXPECT_TRUE(IsRotationOrder(c.Data, ptr));
  }
}

// The library's first step: runs of 4 to 255 equal bytes become the 4 bytes and a count byte.
std::string RunLengthCoded(const std::string &Raw) {
  std::string out;
  for (std::size_t i = 0; i < Raw.size();) {
    std::size_t run = 1;
    while (i + run < Raw.size() && Raw[i + run] == Raw[i] && run < 255) ++run;
    if (run >= 4) {
      out.append(4, Raw[i]);
      out += static_cast<char>(run - 4);
    } else {
      out.append(run, Raw[i]);
    }
    i += run;
  }
  return out;
}

// The library's stream of one block names the row of the unrotated block in its sorted order (24
// bits after the header, block magic, CRC and randomised bit): the same row in this order.
TEST(BZipSort, StartRowMatchesLibrary) {
  const std::vector<TCase> cases = {
      {"text", Text(300000, 11)},
      {"records", Records(30000)},
      {"runs", Runs(200000)},
      {"random", RandomBytes(100000, 12)},
  };
  TBZipSortWork work;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string packed(c.Data.size() + c.Data.size() / 100 + 600, '\0');
    auto size = static_cast<unsigned>(packed.size());
    ASSERT_EQ(BZ_OK, BZ2_bzBuffToBuffCompress(packed.data(), &size, const_cast<char *>(c.Data.data()),
                                              static_cast<unsigned>(c.Data.size()), 6, 0, 30));
    uint32_t row = 0;
    for (int bit = 113; bit < 137; ++bit)
      row = row << 1 | ((static_cast<uint8_t>(packed[static_cast<std::size_t>(bit >> 3)]) >> (7 - (bit & 7))) & 1);
    const std::string coded = RunLengthCoded(c.Data);
    const auto block = WithOvershoot(coded);
    std::vector<int32_t> ptr(coded.size());
    ASSERT_TRUE(BZipSortRotations(block.data(), static_cast<int32_t>(coded.size()), ptr.data(), work));
    EXPECT_EQ(row, static_cast<uint32_t>(std::find(ptr.begin(), ptr.end(), 0) - ptr.begin()));
  }
}

} // namespace
