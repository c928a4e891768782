// Common types, the conversion rules between storage types, and the locale text forms.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"

namespace {

// SetUp fixes code page 1252 and the yyyy-mm-dd and hh:nn:ss formats that the expected text
// results depend on; TearDown resets both so other tests see the defaults.
class ConvertTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::SetSystemCodePage(1252);
    TACRFormatSettings S;
    S.ShortDateFormat = "yyyy-mm-dd";
    S.LongTimeFormat = "hh:nn:ss";
    SetACRFormatSettings(S);
  }
  void TearDown() override {
    ResetACRFormatSettings();
    plat::SetSystemCodePage(0);
  }
  // Starts from the current settings so only the separator changes.
  static void UseComma() {
    TACRFormatSettings S = ACRFormatSettings();
    S.DecimalSeparator = ',';
    SetACRFormatSettings(S);
  }
};

// The little-endian bytes of V, sizeof(T) long; B<int32_t>(7) gives 07 00 00 00.
template <class T>
std::string B(T V) {
  std::string S(sizeof(T), '\0');
  plat::PutLE<T>(S.data(), V);
  return S;
}
// Text values carry their terminator, one zero byte for Ansi and two for Wide, so expected text
// results include it.
std::string Ansi(const std::string &S) { return S + '\0'; }
std::string Wide(const std::u16string &S) {
  std::string R;
  for (char16_t C : S) R += B<uint16_t>(C);
  return R + std::string(2, '\0');
}
// A time stamp is the date as four bytes, then the time as four; the cases below count the time in
// milliseconds, 86400000 / 4 being a quarter day.
std::string Stamp(int32_t D, int32_t T) { return B(D) + B(T); }

// Converts and returns the target bytes, or "#<code>" for an engine error.
std::string Conv(TACRBaseFieldType From, const std::string &Src, TACRBaseFieldType To) {
  // ConvertValue gets the source size and returns a block whose length it writes to Size; the
  // bytes are copied before the block is freed, and an engine error becomes "#" plus its code, so
  // one string compare checks both outcomes.
  try {
    int32_t Size = 0;
    void *P = ConvertValue(Src.data(), From, To, Size, static_cast<int32_t>(Src.size()));
    std::string R(static_cast<char *>(P), static_cast<std::size_t>(Size));
    MemoryManager.FreeAndNillMem(P);
    return R;
  } catch (const EACRException &E) {
    return "#" + std::to_string(E.NativeError);
  }
}

// A sample value of each storage type (index = type code).
std::string Sample(int T) {
  // RuleMatrix only tells 30052 apart from every other result, so these samples need not convert
  // cleanly to every target.
  switch (T) {
  case 1:
  case 3:
  case 18:
  case 19: return Ansi("1");
  case 2:
  case 4:
  case 20: return Wide(u"1");
  case 5: return B<int8_t>(1);
  case 6: return B<int16_t>(1);
  case 7: return B<int32_t>(1);
  case 8: return B<int64_t>(1);
  case 9: return B<uint8_t>(1);
  case 10: return B<uint16_t>(1);
  case 11: return B<uint32_t>(1);
  case 12: return B<float>(1);
  case 13: return B<double>(1);
  case 14: {
    std::string S(10, '\0');
    StoreExtended(S.data(), 1.0L);
    return S;
  }
  case 15: return B<int32_t>(730000);
  case 16: return B<int32_t>(3600000);
  case 17: return Stamp(730000, 3600000);
  case 21: return B<int16_t>(-1);
  case 22: return B<double>(1);
  // Every other code, 0, 23 and 24 included, gets four 0x01 bytes.
  default: return std::string(4, '\x01');
  }
}

// The common-type table, left type down, right type across.
const char *const ResultTable = R"(
| 1 FixedChar | 1 | 2 | 3 | 4 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 15 | 16 | 17 | 0 | 1 | 2 | 1 | 1 | 0 | 0 |
| 2 FixedWideChar | 2 | 2 | 2 | 4 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 15 | 16 | 17 | 0 | 1 | 2 | 2 | 2 | 0 | 0 |
| 3 VarChar | 3 | 2 | 3 | 4 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 15 | 16 | 17 | 0 | 1 | 2 | 3 | 3 | 0 | 0 |
| 4 WideVarChar | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 15 | 16 | 17 | 0 | 1 | 2 | 4 | 4 | 0 | 0 |
| 5 Int8 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 5 | 22 | 0 | 0 |
| 6 Int16 | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 6 | 22 | 0 | 0 |
| 7 Int32 | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 7 | 7 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 7 | 22 | 0 | 0 |
| 8 Int64 | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 8 | 22 | 0 | 0 |
| 9 UInt8 | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 9 | 22 | 0 | 0 |
| 10 UInt16 | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 10 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 10 | 22 | 0 | 0 |
| 11 UInt32 | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 11 | 11 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 11 | 22 | 0 | 0 |
| 12 Single | 1 | 2 | 3 | 4 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 12 | 22 | 0 | 0 |
| 13 Double | 1 | 2 | 3 | 4 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 13 | 22 | 0 | 0 |
| 14 Extended | 1 | 2 | 3 | 4 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 15 | 16 | 17 | 0 | 0 | 0 | 14 | 22 | 0 | 0 |
| 15 Date | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 17 | 17 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 16 Time | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 17 | 16 | 17 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 17 TimeStamp | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 18 Blob | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 19 Memo | 1 | 2 | 3 | 4 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 19 | 20 | 0 | 0 | 0 | 0 |
| 20 WideMemo | 2 | 2 | 4 | 4 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 20 | 20 | 0 | 0 | 0 | 0 |
| 21 Boolean | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 0 | 0 | 0 | 0 | 0 | 0 | 21 | 0 | 0 | 0 |
| 22 Currency | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 22 | 0 | 0 |
| 23 Bytes | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 24 VarBytes | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
)";

// Which conversions have a rule: source down, target across (R = rule, . = none).
//                                        1   5      12 15 18 21 24
const char *const RuleTable[24] = {/* 1 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /* 2 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /* 3 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /* 4 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /* 5 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /* 6 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /* 7 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /* 8 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /* 9 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*10 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*11 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*12 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*13 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*14 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*15 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*16 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*17 */ "RRRRRRRRRRRRRRRRR...RR..",
                                   /*18 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /*19 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /*20 */ "RRRRRRRRRRRRRRRRRRRRRR..",
                                   /*21 */ "RRRRRRRRRRRRRR......R...",
                                   /*22 */ "RRRRRRRRRRRRRR......RR..",
                                   /*23 */ "........................",
                                   /*24 */ "........................"};

} // namespace

// Each nonempty line is the next left type, so the row count is Left; the first split drops the
// text before the first bar and the second drops the row label.
TEST(ResultTypes, MatchTheTable) {
  std::istringstream In(ResultTable);
  std::string Line;
  int Left = 0;
  while (std::getline(In, Line)) {
    // The raw string opens with a newline, which yields an empty first line.
    if (Line.empty()) continue;
    ++Left;
    std::vector<int> Cells;
    std::istringstream Row(Line);
    std::string Cell;
    std::getline(Row, Cell, '|'); // before the first bar
    std::getline(Row, Cell, '|'); // row label
    while (std::getline(Row, Cell, '|'))
      if (Cell.find_first_not_of(' ') != std::string::npos) Cells.push_back(std::stoi(Cell));
    ASSERT_EQ(Cells.size(), 24u) << Line;
    for (int Right = 1; Right <= 24; ++Right)
      EXPECT_EQ(GetResultBaseFieldType(Left, Right), Cells[Right - 1]) << Left << "," << Right;
    // Codes 0 and 25, outside 1 to 24, give 0 on either side.
    EXPECT_EQ(GetResultBaseFieldType(Left, 0), 0);
    EXPECT_EQ(GetResultBaseFieldType(0, Left), 0);
    EXPECT_EQ(GetResultBaseFieldType(Left, 25), 0);
  }
  EXPECT_EQ(Left, 24);
  // Not symmetric.
  EXPECT_EQ(GetResultBaseFieldType(5, 10), 10);
  // Row 5 column 10 gives UInt16, yet row 10 column 5 gives Int32; Int32 with Currency likewise
  // depends on the order.
  EXPECT_EQ(GetResultBaseFieldType(10, 5), 7);
  EXPECT_EQ(GetResultBaseFieldType(7, 22), 22);
  EXPECT_EQ(GetResultBaseFieldType(22, 7), 7);
}

TEST(ResultTypes, DeclaredTypes) {
  struct Case {
    int L, R, Expected;
  } Cases[] = {{7, 12, 7},   // both Int32: the left declared type
               {12, 21, 21}, // Int32 with Double: Double is the right one
               {5, 10, 10},  // Int8 with UInt16 -> UInt16
               {10, 5, 7},   // UInt16 with Int8 -> Int32, neither side
               {33, 3, 3},   // Memo with WideChar -> FixedWideChar
               {31, 7, 0},   // Blob with Integer: none
               {0, 7, 0}};
  // These are declared-type codes, a numbering apart from the storage codes; 0 as an operand gives
  // 0.
  for (const auto &C : Cases) EXPECT_EQ(GetResultAdvFieldType(C.L, C.R), C.Expected) << C.L << "," << C.R;
}

// Each pair from 1 to 24 converts the source type's sample; only 30052 marks a missing rule, so a
// range error such as 30051 still counts as a rule.
TEST_F(ConvertTest, RuleMatrix) {
  for (int From = 1; From <= 24; ++From)
    for (int To = 1; To <= 24; ++To) {
      std::string R = Conv(From, Sample(From), To);
      if (RuleTable[From - 1][To - 1] == 'R') EXPECT_NE(R, "#30052") << From << "->" << To;
      else EXPECT_EQ(R, "#30052") << From << "->" << To;
    }
  // Type 0 as source or as target never has a rule.
  for (int T = 0; T <= 24; ++T) {
    EXPECT_EQ(Conv(0, Sample(7), T), "#30052");
    EXPECT_EQ(Conv(7, Sample(7), 0), "#30052");
  }
}

// For each type the minimum and maximum survive the trip from Int64 and back, and one past either
// gives 30051; a Double of Max + 0.9 becomes Max, so 127.9 to Int8 gives 127 while 128.0 fails.
TEST_F(ConvertTest, IntegerRangeLimits) {
  struct Limit {
    int Type;
    int64_t Min, Max;
  } Limits[] = {{5, -128, 127}, {6, -32768, 32767}, {7, INT32_MIN, INT32_MAX},
                {9, 0, 255},    {10, 0, 65535},     {11, 0, 4294967295LL}};
  for (const auto &L : Limits) {
    auto Back = [&](int64_t V) { return Conv(8, B<int64_t>(V), L.Type); };
    EXPECT_EQ(Conv(L.Type, Back(L.Min), 8), B<int64_t>(L.Min)) << L.Type;
    EXPECT_EQ(Conv(L.Type, Back(L.Max), 8), B<int64_t>(L.Max)) << L.Type;
    EXPECT_EQ(Back(L.Min - 1), "#30051") << L.Type;
    EXPECT_EQ(Back(L.Max + 1), "#30051") << L.Type;
    // Floats truncate toward zero before the range check.
    EXPECT_EQ(Conv(13, B<double>(static_cast<double>(L.Max) + 0.9), L.Type), Back(L.Max)) << L.Type;
    EXPECT_EQ(Conv(13, B<double>(static_cast<double>(L.Max) + 1.0), L.Type), "#30051") << L.Type;
  }
  // 9.3e18 lies beyond the Int64 maximum of about 9.22e18, and -2.7 truncates to -2.
  EXPECT_EQ(Conv(13, B<double>(9.3e18), 8), "#30051");
  EXPECT_EQ(Conv(13, B<double>(-2.7), 7), B<int32_t>(-2));
  // Integer sources are range-checked too: 256 does not fit UInt8 and -1 does not fit UInt32.
  EXPECT_EQ(Conv(6, B<int16_t>(256), 9), "#30051");
  EXPECT_EQ(Conv(5, B<int8_t>(-1), 11), "#30051");
  // From text, every target but Int64 parses 32 bits first.
  EXPECT_EQ(Conv(3, Ansi("2147483647"), 11), B<uint32_t>(2147483647u));
  // 2147483648 would fit UInt32 but overflows the signed 32-bit parse, so it fails.
  EXPECT_EQ(Conv(3, Ansi("2147483648"), 11), "#30051");
  // An Int64 target parses the full 64-bit range, down to INT64_MIN; a leading $ reads hex, $1F
  // being 31.
  EXPECT_EQ(Conv(3, Ansi("-9223372036854775808"), 8), B<int64_t>(INT64_MIN));
  EXPECT_EQ(Conv(3, Ansi("$1F"), 7), B<int32_t>(31));
}

TEST_F(ConvertTest, ValueRules) {
  // Src and Expected are raw bytes built with B, Ansi, Wide and Stamp, or for Expected a "#<code>"
  // from Conv.
  struct Case {
    int From;
    std::string Src;
    int To;
    std::string Expected;
  };
  // Out-of-range or non-numeric text gives 30051; float text allows spaces and exponents but not a
  // comma, inf or a Single overflow such as 1e39; text to Boolean gives -1 for true in any case
  // and for 1, and 0 without error for other words such as yes; under code page 1252 the byte E9
  // maps to U+00E9 and back; empty text to VarChar gives 30052; an integer becomes a date as a day
  // number with time 0, and 2 to the power 40 is out of range.
  const std::vector<Case> Cases = {
      {3, Ansi("42"), 5, B<int8_t>(42)},
      {3, Ansi("300"), 5, "#30051"},
      {3, Ansi("abc"), 7, "#30051"},
      {3, Ansi("1.5"), 13, B<double>(1.5)},
      {3, Ansi(" 2.5e1 "), 13, B<double>(25)},
      {3, Ansi("1,5"), 13, "#30051"},
      {3, Ansi("inf"), 13, "#30051"},
      {3, Ansi("1e39"), 12, "#30051"},
      {3, Ansi("true"), 21, B<int16_t>(-1)},
      {3, Ansi("TRUE"), 21, B<int16_t>(-1)},
      {3, Ansi("1"), 21, B<int16_t>(-1)},
      {3, Ansi("yes"), 21, B<int16_t>(0)},
      {4, Wide(u"12"), 7, B<int32_t>(12)},
      {3, Ansi("caf\xE9"), 4, Wide(u"caf\u00E9")},
      {4, Wide(u"caf\u00E9"), 3, Ansi("caf\xE9")},
      {3, Ansi(""), 3, "#30052"},
      {7, B<int32_t>(-15), 3, Ansi("-15")},
      {7, B<int32_t>(7), 17, Stamp(7, 0)},
      {7, B<int32_t>(5), 15, B<int32_t>(5)},
      {8, B<int64_t>(1LL << 40), 15, "#30051"},
      {13, B<double>(1.25), 17, Stamp(1, 86400000 / 4)},
      {13, B<double>(3.9), 15, B<int32_t>(3)},
      {13, B<double>(86400001.0), 16, B<int32_t>(1)},
      {13, B<double>(0), 21, B<int16_t>(0)},
      {13, B<double>(0.5), 3, Ansi("0.5")},
      {12, B<float>(0.1f), 3, Ansi("0.100000001490116")},
      {17, Stamp(693594, 86400000 / 2), 13, B<double>(693594.5)},
      {17, Stamp(693594, 86400000 / 2), 15, B<int32_t>(693594)},
      {17, Stamp(693594, 86400000 / 2), 16, B<int32_t>(43200000)},
      {17, Stamp(693594, 3723000), 3, Ansi("1899-12-30 01:02:03")},
      {17, Stamp(693594, 0), 3, Ansi("1899-12-30")},
      {17, Stamp(5, 6), 21, B<int16_t>(-1)},
      {15, B<int32_t>(693595), 3, Ansi("1899-12-31")},
      {15, B<int32_t>(86400001), 16, B<int32_t>(1)},
      {15, B<int32_t>(9), 17, Stamp(9, 0)},
      {15, B<int32_t>(0), 21, B<int16_t>(-1)},
      {16, B<int32_t>(0), 3, "#30052"},
      {16, B<int32_t>(3723000), 3, Ansi("01:02:03")},
      {16, B<int32_t>(5), 17, "#30051"},
      {16, B<int32_t>(12), 15, B<int32_t>(12)},
      {21, B<int16_t>(-1), 3, Ansi("True")},
      {21, B<int16_t>(0), 4, Wide(u"False")},
      {21, B<int16_t>(2), 7, B<int32_t>(1)},
      {21, B<int16_t>(-1), 13, B<double>(1.0)},
      {21, B<int16_t>(-1), 15, "#30052"},
      {21, B<int16_t>(-1), 22, "#30052"},
      {22, B<double>(1.23456), 3, Ansi("1.2346")},
      {22, B<double>(-2), 3, Ansi("-2")},
      {22, B<double>(-2.9), 7, B<int32_t>(-2)},
      {22, B<double>(1), 15, "#30052"},
      {3, Ansi("2004-11-05"), 15, B<int32_t>(693594 + 38296)},
      {3, Ansi("12:30"), 16, B<int32_t>(45000000)},
      {3, Ansi("01:30 PM"), 16, B<int32_t>(48600000)},
      {3, Ansi("2004-11-05 06:00"), 17, Stamp(693594 + 38296, 21600000)},
      {3, Ansi("2004-13-05"), 15, "#30051"},
      {19, Ansi("17"), 7, B<int32_t>(17)},
      {18, Ansi("blob"), 19, Ansi("blob")},
      {4, Wide(u"ab"), 18, Wide(u"ab")},
      {4, Wide(u"ab"), 19, Ansi("ab")},
      {20, Wide(u"wm"), 3, Ansi("wm")},
      {7, B<int32_t>(1), 18, "#30052"},
  };
  // Doubles truncate to whole days, and Double and Date sources of 86400001 both give Time 1; a
  // Time of 0 has no text form, and a stamp with time 0 prints only the date; Boolean 2 becomes 1;
  // Currency text keeps four decimals, so 1.23456 rounds to 1.2346; 693594 is the day 1899-12-30,
  // and 2004-11-05 is 38296 days later; 01:30 PM reads as 13.5 hours, 48600000 ms; Blob, Memo and
  // wide text pass their bytes across, and wide text is narrowed for Memo and VarChar.
  for (const auto &C : Cases) EXPECT_EQ(Conv(C.From, C.Src, C.To), C.Expected) << C.From << "->" << C.To;

  // The same time stamp as wide text reads as the ansi text does.
  std::string A = Conv(17, Stamp(693594, 43200000), 3);
  std::string W = Conv(17, Stamp(693594, 43200000), 4);
  EXPECT_EQ(W, Wide(plat::CodePageToUnicode(1252, A.substr(0, A.size() - 1))));
}

// The message names the source and target types and the native code; FAIL runs only if no
// exception is thrown.
TEST_F(ConvertTest, MessagesNameBothTypes) {
  try {
    ConvertValueToNewMemory("300", 3, 5);
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(std::string(E.what()), "Cannot cast from 'STRING' to 'SIGNEDINT8' - Native error: 30051");
  }
  try {
    int16_t T = -1;
    // Boolean to Date has no rule, so this fails with 30052 rather than the range code 30051.
    ConvertValueToNewMemory(&T, 21, 15);
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(std::string(E.what()), "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
  }
}

// The comma applies to Double and Currency text in both directions except the Double parse; the
// setting stays until TearDown resets it.
TEST_F(ConvertTest, LocaleDecimalSeparator) {
  UseComma();
  EXPECT_EQ(Conv(13, B<double>(1.5), 3), Ansi("1,5"));
  EXPECT_EQ(Conv(3, Ansi("1.5"), 13), B<double>(1.5));   // float parse always takes "."
  EXPECT_EQ(Conv(3, Ansi("2,25"), 22), B<double>(2.25)); // currency parse follows the locale
  EXPECT_EQ(Conv(22, B<double>(2.25), 3), Ansi("2,25"));
  EXPECT_EQ(ACRFormatSettings().DecimalSeparator, ',');
}

TEST_F(ConvertTest, TextSourceIsBoundedBySize) {
  // No terminator inside the given size: the text ends at the size.
  const char Raw[4] = {'1', '2', '3', '4'};
  int32_t Size = 0;
  // A size of 2 limits the source to "12", so the result is 12 and not 1234.
  void *P = ConvertValue(Raw, 3, 7, Size, 2);
  EXPECT_EQ(plat::GetLE<int32_t>(P), 12);
  MemoryManager.FreeAndNillMem(P);
}

// A d/m/yyyy and h:nn AMPM locale gives unpadded days and hours and a 12-hour clock with PM, and
// parsing that output gives back the same value.
TEST_F(ConvertTest, LocaleTextForms) {
  TACRFormatSettings S = ACRFormatSettings();
  S.ShortDateFormat = "d/m/yyyy";
  S.LongTimeFormat = "h:nn AMPM";
  SetACRFormatSettings(S);
  TDateTime D = plat::EncodeDate(2004, 11, 5) + plat::EncodeTime(13, 7, 0, 0);
  EXPECT_EQ(ACRDateToStr(D), "5/11/2004");
  EXPECT_EQ(ACRTimeToStr(D), "1:07 PM");
  EXPECT_EQ(ACRDateTimeToStr(D), "5/11/2004 1:07 PM");
  EXPECT_DOUBLE_EQ(ACRStrToDateTime("5/11/2004 1:07 PM"), D);
  // The parser accepts - as the separator and a leading zero under the d/m/yyyy format.
  EXPECT_DOUBLE_EQ(ACRStrToDate("05-11-2004"), plat::EncodeDate(2004, 11, 5));
  // A month of x and an hour of 25 both raise EConvertError.
  EXPECT_THROW(ACRStrToDate("5/x/2004"), EConvertError);
  EXPECT_THROW(ACRStrToTime("25:00"), EConvertError);
  // dddd and mmmm give the full day and month names, quoted text is copied as is, and mm right
  // after hh means minutes, hence 13:07.
  EXPECT_EQ(ACRFormatDateTime("dddd, mmmm d \"at\" hh:mm", D), "Friday, November 5 at 13:07");
  // The C locale gives the built-in defaults.
  EXPECT_EQ(ACRFormatSettingsForLocale("C").ShortDateFormat, "mm/dd/yyyy");
}
