// Tests of the string helpers: UTF-8 and UTF-16 conversion, little-endian bytes, ASCII case and
// number parsing.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace plat;

TEST(Strings, Utf8ToUtf16ReplacesInvalidSequences) {
  // The number of replacement characters differs by case: the overlong pair gives one per byte,
  // while the encoded surrogate and the four-byte sequence above the range give one each for the
  // whole sequence. Embedded NUL passes through.
  const std::pair<std::string, std::u16string> table[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"}, // truncated
      {"\xE2\x82"
       "x",
       u"\uFFFD"
       "x"},                           // truncated, next character kept
      {"\xC0\xAF", u"\uFFFD\uFFFD"},   // overlong
      {"\xED\xA0\x80", u"\uFFFD"},     // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"}, // above U+10FFFF
      {"\x80"
       "a",
       u"\uFFFD"
       "a"}, // stray continuation byte
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto &[utf8, utf16] : table) EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
}

TEST(Strings, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  const std::pair<std::u16string, std::string> table[] = {
      {u"h\u00E9\u20AC", "h\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\xD800"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"\xD800", "\xEF\xBF\xBD"},
  };
  // A lone surrogate, high or low, becomes the three-byte replacement EF BF BD. A high surrogate
  // followed by an ordinary unit is unpaired too.
  for (const auto &[utf16, utf8] : table) EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
}

TEST(Strings, LittleEndianBytes) {
  // Each UTF-16 unit is written low byte first: 0x20AC becomes AC 20, and 'A' becomes 41 00.
  EXPECT_EQ(Utf16ToLEBytes(u"A\u20AC"), std::string("A\0\xAC\x20", 4));
  EXPECT_EQ(LEBytesToUtf16(std::string("A\0\xAC\x20", 4)), u"A\u20AC");
  // An empty view without a data pointer (the sanitizer build stops on a copy from null).
  EXPECT_EQ(LEBytesToUtf16(std::string_view()), u"");
  try {
    // Three bytes cannot form whole 16-bit units, so the conversion throws.
    LEBytesToUtf16("abc");
    ADD_FAILURE() << "odd length accepted";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), "Can't perform Unicode operation");
  }
}

TEST(Strings, AsciiHelpersTouchOnlyAscii) {
  // Only ASCII letters change case; high bytes are left alone, which is also why the two high-byte
  // strings below do not match.
  EXPECT_EQ(AsciiUpper("abc\xE9z"), "ABC\xE9Z");
  EXPECT_EQ(AsciiLower("ABC\xC9Z"), "abc\xC9z");
  EXPECT_TRUE(SameTextAscii("Hello", "hELLO"));
  EXPECT_FALSE(SameTextAscii("Hello", "Hell"));
  EXPECT_FALSE(SameTextAscii("\xE9", "\xC9"));
  // Case is ignored, so "apple" sorts before "BANANA", and a string whose prefix equals a shorter
  // one compares greater.
  EXPECT_LT(CompareTextAscii("apple", "BANANA"), 0);
  EXPECT_GT(CompareTextAscii("abc", "AB"), 0);
  EXPECT_EQ(CompareTextAscii("", ""), 0);
  // Spaces, tabs, CR and LF are stripped at both ends, while the inner blank stays.
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(Trim("   "), "");
}

TEST(Strings, IntegerText) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  // The minimum prints exactly, though its magnitude does not fit in a long long.
  EXPECT_EQ(IntToStr(LLONG_MIN), "-9223372036854775808");
  // The width is a minimum number of digits padded with zeros; it never cuts, so a 6-digit value
  // at width 2 keeps all 6 and ~0ULL gives 16 digits.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  EXPECT_EQ(IntToHex(~0ULL, 1), "FFFFFFFFFFFFFFFF");
}

TEST(Strings, StrToIntAcceptsDecimalAndHexOnly) {
  // Accepted are an optional sign, decimal digits with leading zeros, and hex after "$" or
  // "0x"/"0X". Hex may fill all 32 bits, so $FFFFFFFF reads as -1.
  const std::pair<const char *, int> valid[] = {
      {"0", 0},
      {"-1", -1},
      {"+7", 7},
      {"$FF", 255},
      {"0x1a", 26},
      {"0X1A", 26},
      {"-$10", -16},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"$FFFFFFFF", -1},
      {"007", 7},
  };
  for (const auto &[text, value] : valid) {
    EXPECT_EQ(StrToInt(text), value) << text;
    int out = 0;
    EXPECT_TRUE(TryStrToInt(text, out));
    EXPECT_EQ(out, value);
  }
  // Rejected are surrounding blanks, trailing junk, values one past the int range, a sign or
  // prefix alone, exponents, hex beyond 32 bits and a double sign.
  const char *invalid[] = {"",  " 1", "1 ", "12a", "2147483648", "-2147483649",
                           "-", "0x", "$",  "1e3", "$1FFFFFFFF", "--1"};
  for (const char *text : invalid) {
    int out = 99;
    EXPECT_FALSE(TryStrToInt(text, out)) << text;
    // A failed TryStrToInt leaves its output at 99.
    EXPECT_EQ(out, 99);
    try {
      StrToInt(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError &e) {
      // The message quotes the input as given.
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), LLONG_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), LLONG_MIN);
  // The 64-bit version lets hex fill all 64 bits, so $FFFFFFFFFFFFFFFF reads as -1; one digit more
  // in decimal or hex throws.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("$10000000000000000"), EConvertError);
}
