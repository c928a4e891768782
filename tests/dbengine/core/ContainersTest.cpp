// Tests of the engine's small containers: bit sets, integer and record-id arrays and their
// stored forms, against simple models.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/storage/ACRArrays.h"
#include "dbengine/core/values/ACRTypes.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"

// SetBit takes the value, then the bit index; bit i lives in byte i / 8 at position i % 8, counted
// from the least significant bit.
TEST(ACRBits, NumberingIsLeastSignificantFirst) {
  uint8_t buf[3] = {0, 0, 0};
  // Bit 9 is position 1 of byte 1, so that byte reads 0x02.
  SetBit(1, 9, buf);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_TRUE(IsBitSet(9, buf));
  EXPECT_FALSE(IsBitSet(8, buf));
  // Any nonzero value sets the bit; bit 23 is position 7 of byte 2, hence 0x80.
  SetBit(7, 0, buf);
  SetBit(1, 23, buf);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[2], 0x80);
  // A zero value clears the bit.
  SetBit(0, 9, buf);
  EXPECT_EQ(buf[1], 0);
}

// Each name keeps the prefix and ends in a number from 0 to 2147483646.
TEST(ACRBits, RandomNamesAreInRangeAndVary) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const std::string n = AppendRandomNumber("FK_");
    ASSERT_EQ(n.rfind("FK_", 0), 0u);
    const long long v = std::stoll(n.substr(3));
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 2147483646);
    names.insert(n);
  }
  // More than 40 distinct names out of 50 tolerates chance repeats but not a constant number.
  EXPECT_GT(names.size(), 40u);
}

// Capacity grows by 20, 40, 80, then 100 at a time while appending 340 items.
TEST(ACRIntegerArray, GrowthAndShrinkPolicy) {
  TACRIntegerArray a(0, 10, 100);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 340; ++i) {
    a.Append(i * 3);
    if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{20, 60, 140, 240, 340}));
  EXPECT_TRUE(a.Contains(3 * 339));
  EXPECT_FALSE(a.Contains(1));
  // Shrinking by 5 keeps the capacity, while shrinking from 340 to 300 below trims it to the
  // count; that is why the count goes back to 340 first.
  a.SetCount(335);
  EXPECT_EQ(a.Capacity(), 340);
  a.SetCount(340);
  a.SetCount(300);
  EXPECT_EQ(a.Capacity(), 300);
  // An index at the count or below zero throws ERangeError, for reads and writes alike.
  EXPECT_EQ(a.Items(299), 3 * 299);
  EXPECT_THROW(a.Items(300), ERangeError);
  EXPECT_THROW(a.SetItems(-1, 0), ERangeError);
  a.SetCount(0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Count(), 0);
}

// With CompareAsUInt48 the int16 part decides first and is unsigned; CompareByPageNoOnly compares
// the int32 part alone, signed, even when CompareAsUInt48 is also set.
TEST(ACRRecordIDArray, ComparisonOrders) {
  struct Case {
    bool PageOnly, UInt48;
    TACRRecordID A, B;
    int32_t Expected;
  } cases[] = {
      {false, false, {1, 2}, {2, 1}, -1},  {false, false, {-1, 5}, {0, 0}, -1}, // signed int32 first
      {false, false, {3, -1}, {3, 1}, -1},                                      // then signed int16
      {false, true, {1, 2}, {2, 1}, 1},                                         // int16 part (unsigned) first
      {false, true, {-1, 0}, {0, 1}, -1},                                       // int32 part unsigned
      {false, true, {5, -1}, {5, 1}, 1},                                        // int16 part unsigned
      {true, false, {4, 9}, {4, -9}, 0},                                        // int32 part only
      {true, true, {-4, 0}, {4, 0}, -1},                                        // the first flag wins
  };
  for (const auto &c : cases) {
    TACRRecordIDArray a(0, 10, 100);
    a.CompareByPageNoOnly = c.PageOnly;
    a.CompareAsUInt48 = c.UInt48;
    // Swapping the operands must negate the result, so Compare returns exactly -1, 0 or 1 for
    // these cases.
    EXPECT_EQ(a.Compare(c.A, c.B), c.Expected) << c.A.PageNo << "," << c.A.PageItemNo;
    EXPECT_EQ(a.Compare(c.B, c.A), -c.Expected);
  }
  TACRRecordIDArray a(0, 10, 100);
  a.CompareAsUInt48 = true;
  a.Append({1, 2});
  a.Append({2, 1});
  // Sort follows the flags: the int16 part 1 puts {2, 1} before {1, 2}.
  a.Sort();
  EXPECT_EQ(a.Items(0), (TACRRecordID{2, 1}));
  EXPECT_EQ(a.Items(1), (TACRRecordID{1, 2}));
}

// Seed 7 makes every run build the same ids; sizes 0, 1 and 2 cover the empty and tiny edges.
TEST(ACRRecordIDArray, SortInsertDeleteAndIndexOfAgainstModel) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 10, 11, 500}) {
    TACRRecordIDArray a(0, 10, 100);
    std::vector<TACRRecordID> model;
    for (int i = 0; i < n; ++i) {
      TACRRecordID id{static_cast<int32_t>(rng() % 50) - 25, static_cast<int16_t>(rng() % 7)};
      // Duplicates are skipped so each id has one IndexOf answer; n therefore only bounds the
      // count.
      if (std::find(model.begin(), model.end(), id) != model.end()) continue;
      model.push_back(id);
      // rng() % (Count + 1) includes one past the end, so inserts at the end are covered too.
      a.Insert(static_cast<int32_t>(rng() % (a.Count() + 1)), id);
    }
    a.Sort();
    std::sort(model.begin(), model.end(), [](auto &x, auto &y) {
      return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.PageItemNo < y.PageItemNo;
    });
    ASSERT_EQ(a.Count(), static_cast<int32_t>(model.size()));
    for (int32_t i = 0; i < a.Count(); ++i) {
      ASSERT_EQ(a.Items(i), model[static_cast<std::size_t>(i)]);
      ASSERT_EQ(a.IndexOf(model[static_cast<std::size_t>(i)]), i);
    }
    EXPECT_EQ(a.IndexOf({1000, 0}), -1);
    EXPECT_EQ(a.IndexOf({-1000, 0}), -1);
    if (a.Count() > 1) {
      a.Delete(0);
      EXPECT_EQ(a.Items(0), model[1]);
      EXPECT_EQ(a.IndexOf(model[0]), -1);
    }
  }
  // Deletions and insertions mixed in runs at one place and jumps between places, with appends
  // and lookups between them, against a plain vector.
  {
    // Sorted is cleared because inserts land anywhere; ids stay distinct (PageNo 0 to 299, then
    // rising from 1000), so IndexOf has one answer.
    TACRRecordIDArray a(0, 4, 40);
    a.Sorted = false;
    std::vector<TACRRecordID> model;
    for (int32_t i = 0; i < 300; ++i) {
      a.Append({i, 0});
      model.push_back({i, 0});
    }
    // at jumps to a random place on one step in nine and otherwise stays, so operations come in
    // runs at one place.
    int32_t at = 150, next = 1000;
    for (int step = 0; step < 2000; ++step) {
      const uint32_t r = rng();
      if (r % 9 == 0) at = static_cast<int32_t>(rng() % (model.size() + 1));
      at = std::min<int32_t>(at, static_cast<int32_t>(model.size()));
      // r % 5 of 0 or 1 deletes, 2 or 3 inserts, 4 appends; p is clamped because at may equal the
      // size, which is no valid delete index.
      if (r % 5 < 2 && !model.empty()) {
        const int32_t p = std::min<int32_t>(at, static_cast<int32_t>(model.size()) - 1);
        a.Delete(p);
        model.erase(model.begin() + p);
      } else if (r % 5 < 4) {
        a.Insert(at, {next, 1});
        model.insert(model.begin() + at, {next++, 1});
      } else {
        a.Append({next, 2});
        model.push_back({next++, 2});
      }
      ASSERT_EQ(a.Count(), static_cast<int32_t>(model.size()));
      if (!model.empty()) {
        const size_t probe = rng() % model.size();
        ASSERT_EQ(a.Items(static_cast<int32_t>(probe)), model[probe]) << step;
        ASSERT_EQ(a.IndexOf(model[probe]), static_cast<int32_t>(probe)) << step;
      }
    }
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(a.Items(static_cast<int32_t>(i)), model[i]);
    a.Sort();
    // Sorting by PageNo alone suffices since every PageNo here is unique.
    std::sort(model.begin(), model.end(), [](auto &x, auto &y) { return x.PageNo < y.PageNo; });
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(a.Items(static_cast<int32_t>(i)), model[i]);
  }
  // Unsorted appends: the linear search still finds ids when the flag is cleared.
  TACRRecordIDArray u(0, 1, 10);
  // Descending appends put {3, 0} at index 17.
  for (int i = 20; i > 0; --i) u.Append({i, 0});
  u.Sorted = false;
  EXPECT_EQ(u.IndexOf({3, 0}), 17);
  // With 20 ids, 20 is no valid delete index and 21 lies past the last insert position, 20.
  EXPECT_THROW(u.Delete(20), ERangeError);
  EXPECT_THROW(u.Insert(21, {0, 0}), ERangeError);
}

// The trailing 0xEE must survive, so Store writes six bytes: PageNo as four little-endian bytes,
// then PageItemNo, -2 being FE FF.
TEST(ACRRecordIDArray, StoredFormIsSixBytes) {
  uint8_t raw[7] = {0, 0, 0, 0, 0, 0, 0xEE};
  TACRRecordID{0x01020304, -2}.Store(raw + 0);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 7), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xEE}));
  EXPECT_EQ(TACRRecordID::Load(raw), (TACRRecordID{0x01020304, -2}));
}

// Without a size there is no bit to find; after SetSize(20) every bit is clear, so the first clear
// bit is 0.
TEST(ACRBitsArray, BitsCountsAndErrors) {
  TACRBitsArray b;
  int32_t pos = -1;
  EXPECT_FALSE(b.FindFirst(false, pos));
  b.SetSize(20);
  EXPECT_TRUE(b.FindFirst(false, pos));
  EXPECT_EQ(pos, 0);
  EXPECT_FALSE(b.FindFirst(true, pos));
  b.SetBitValue(3, true);
  b.SetBitValue(3, true); // no change, no double count
  b.SetBitValue(17, true);
  EXPECT_EQ(b.SetBitCount(), 2);
  EXPECT_TRUE(b.FindFirst(true, pos));
  EXPECT_EQ(pos, 3);
  b.SetSize(10); // recounted over the first 10 bits
  EXPECT_EQ(b.SetBitCount(), 1);
  b.SetSize(20); // bits past the old end come back as zero
  EXPECT_FALSE(b.GetBit(17));
  EXPECT_EQ(b.CountSetBits(), 1);
  // Reads at the size or below zero give 10394; a write at the size gives 10395.
  EXPECT_EQ(CodeOf([&] { b.GetBit(20); }), 10394);
  EXPECT_EQ(CodeOf([&] { b.GetBit(-1); }), 10394);
  EXPECT_EQ(CodeOf([&] { b.SetBitValue(20, true); }), 10395);
  // Size zero releases the storage and zeroes the count.
  b.SetSize(0);
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.SetBitCount(), 0);
}

// A saved array takes 8 bytes plus one per started group of eight bits: 0 bits give 8, 9 bits 8 +
// 2 = 10, 64 bits 8 + 8 = 16.
TEST(ACRBitsArray, StreamForm) {
  struct Case {
    int32_t N;
    std::vector<int32_t> Set;
    std::size_t Bytes;
  } cases[] = {{0, {}, 8}, {9, {0, 8}, 10}, {64, {63}, 16}};
  for (const auto &c : cases) {
    TACRBitsArray b;
    b.SetSize(c.N);
    for (int32_t i : c.Set) b.SetBitValue(i, true);
    TMemoryStream s;
    b.SaveToStream(s);
    ASSERT_EQ(s.Size(), static_cast<int64_t>(c.Bytes));
    TACRBitsArray r;
    s.SetPosition(0);
    r.LoadFromStream(s);
    EXPECT_EQ(r.Size(), c.N);
    EXPECT_EQ(r.SetBitCount(), static_cast<int32_t>(c.Set.size()));
    for (int32_t i = 0; i < c.N; ++i) EXPECT_EQ(r.GetBit(i), std::find(c.Set.begin(), c.Set.end(), i) != c.Set.end());
  }
  TMemoryStream nine;
  {
    TACRBitsArray b;
    b.SetSize(9);
    b.SetBitValue(8, true);
    b.SaveToStream(nine);
  }
  // The size 9 and the set-bit count 1 as little-endian 32-bit values, then bit 8 as bit 0 of the
  // second data byte.
  EXPECT_EQ(nine.ToString(), std::string("\x09\0\0\0\x01\0\0\0\0\x01", 10));

  // Truncated or lying input fails with the read codes and allocates nothing for huge counts.
  struct Bad {
    std::string Bytes;
    int32_t Code;
  } bad[] = {{std::string("\x09\0\0", 3), 10401},
             {std::string("\x09\0\0\0\x01\0", 6), 10426},
             {std::string("\x09\0\0\0\x01\0\0\0\x01", 9), 10402},
             {std::string("\xFF\xFF\xFF\x7F\0\0\0\0", 8), 10402},
             {std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8), 10402}};
  // The inputs end inside the size, inside the count or inside the data, or claim 2147483647 or
  // all-ones bits with no data after.
  for (const auto &c : bad) {
    TReadOnlyMemoryStream s(c.Bytes);
    TACRBitsArray b;
    EXPECT_EQ(CodeOf([&] { b.LoadFromStream(s); }), c.Code);
  }
}

// The expression pointer serves only as an address to compare; a default condition has IndexID -1,
// and AddCondition refuses it with 10388.
TEST(ACRScanSearchConditionArray, AddCopyDelete) {
  TACRScanSearchConditionArray a;
  auto *expr = reinterpret_cast<TACRExpression *>(0x1000);
  a.AddExpression(expr);
  ASSERT_EQ(a.Count(), 1);
  EXPECT_EQ(a.Items(0)->Kind, TACRScanConditionKind::Expression);
  EXPECT_EQ(a.Items(0)->IndexID, -1);
  EXPECT_EQ(a.Items(0)->Expression, expr);

  TACRScanSearchCondition c;
  EXPECT_EQ(c.IndexID, -1);
  EXPECT_EQ(c.Expression, nullptr);
  EXPECT_EQ(CodeOf([&] { a.AddCondition(c); }), 10388);
  const char key[] = "k";
  c.Kind = TACRScanConditionKind::Greater;
  c.IndexID = 2;
  c.KeyBuffer = key;
  c.KeyFieldCount = 1;
  a.AddCondition(c);
  ASSERT_EQ(a.Count(), 2);
  // The array stores its own copy of the condition, which keeps the caller's KeyBuffer pointer.
  EXPECT_NE(a.Items(1), &c);
  EXPECT_EQ(a.Items(1)->KeyBuffer, key);
  EXPECT_EQ(a.Items(1)->Kind, TACRScanConditionKind::Greater);
  // Index 2, equal to the count, and index -1 both give 10413.
  EXPECT_EQ(CodeOf([&] { a.Delete(2); }), 10413);
  EXPECT_EQ(CodeOf([&] { a.Delete(-1); }), 10413);
  a.Delete(0);
  ASSERT_EQ(a.Count(), 1);
  EXPECT_EQ(a.Items(0)->IndexID, 2);
}
