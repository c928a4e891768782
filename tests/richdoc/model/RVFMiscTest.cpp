// RVF element helpers: hex, header fields, tags, lines.
#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVStyle.h"

namespace {

TEST(RVFMiscHex, BytesAndStreams) {
  // BytesToHex writes two upper-case digits per byte, so 0x0A becomes "0A".
  EXPECT_EQ(BytesToHex(std::string("\x0A\xFF", 2)), "0AFF");
  TMemoryStream m;
  // Lower-case hex digits are accepted as well as upper-case ones.
  EXPECT_TRUE(HexToStream("0aff", m));
  EXPECT_EQ(m.ToString(), std::string("\x0A\xFF", 2));
  // Odd-length input is refused before anything is written: the stream keeps its previous
  // contents.
  TMemoryStream untouched(std::string_view("xyz"));
  EXPECT_FALSE(HexToStream("ABC", untouched));
  EXPECT_EQ(untouched.ToString(), "xyz");
  TMemoryStream bad;
  EXPECT_FALSE(HexToStream("41ZZ", bad));
  // Empty hex succeeds and writes nothing.
  EXPECT_TRUE(HexToStream("", bad));
  // HexToBytes answers an empty string for odd-length input instead of failing.
  EXPECT_EQ(HexToBytes("414"), "");
  EXPECT_EQ(HexToBytes("4142").size(), 2u);
  // Each UTF-16 unit becomes four digits, high byte first: U+4E2D gives "4E2D" and 'A' gives
  // "0041".
  EXPECT_EQ(WideToHex(u"\u4E2DA"), "4E2D0041");
  EXPECT_EQ(HexToWide("4E2D0041"), u"\u4E2DA");
  // A length that is not a multiple of four gives an empty result.
  EXPECT_EQ(HexToWide("4E2D0"), u"");
}

TEST(RVFMiscFields, Numbers) {
  std::string_view c = "-12 x";
  int32_t n = 0;
  // The parser reads a signed integer and moves the cursor past it and one following space, so
  // "-12 x" leaves "x".
  EXPECT_TRUE(ParseRvfNumber(c, n));
  EXPECT_EQ(n, -12);
  EXPECT_EQ(c, "x");
  c = "12x";
  // A digit run followed directly by a letter fails, but the cursor has already moved past the
  // digits.
  EXPECT_FALSE(ParseRvfNumber(c, n));
  EXPECT_EQ(c, "x");
  // Both int32 limits parse, one past the maximum fails, a long overflow fails and a leading
  // letter fails.
  const std::pair<const char *, bool> cases[] = {
      {"2147483647", true}, {"-2147483648", true}, {"2147483648", false}, {"999999999999", false}, {"x1", false}};
  for (auto [t, ok] : cases) {
    std::string_view cur = t;
    EXPECT_EQ(ParseRvfNumber(cur, n), ok) << t;
  }
}

TEST(RVFMiscFields, TagsBothWays) {
  TRVTag tag;
  // A tag with no string is written as "0" even in string mode.
  EXPECT_EQ(FormatRvfTag(true, tag), "0");
  tag.Str = "a\"b";
  // String tags are quoted, with inner quotes doubled.
  EXPECT_EQ(FormatRvfTag(true, tag), "\"a\"\"b\"");
  tag = {};
  tag.Int = -5;
  EXPECT_EQ(FormatRvfTag(false, tag), "-5");

  std::string_view c = "0 rest";
  // In string mode a bare 0 reads as "no string", while a quoted "0" is the string "0".
  ASSERT_TRUE(ParseRvfTag(c, true, true, tag));
  EXPECT_FALSE(tag.Str.has_value());
  c = "\"0\" rest";
  ASSERT_TRUE(ParseRvfTag(c, true, true, tag));
  EXPECT_EQ(tag.Str, "0");
  EXPECT_EQ(c, "rest");
  c = "\"a\"\"b\"";
  ASSERT_TRUE(ParseRvfTag(c, true, true, tag));
  EXPECT_EQ(tag.Str, "a\"b");
  c = "17";
  ASSERT_TRUE(ParseRvfTag(c, false, false, tag));
  EXPECT_EQ(tag.Int, 17);
  // In integer mode a non-numeric field fails.
  c = "abc";
  EXPECT_FALSE(ParseRvfTag(c, false, false, tag));
}

TEST(RVFMiscFields, StyleReferencesByNumberAndName) {
  TRVStyle style;
  // In name mode a text style reference is written as the style's quoted name, and in number mode
  // as its index. A paragraph reference of -1 stays numeric even in name mode.
  EXPECT_EQ(FormatRvfStyleRef(style, true, 3), "\"Keywords\"");
  EXPECT_EQ(FormatRvfStyleRef(style, false, 3), "3");
  EXPECT_EQ(FormatRvfParaRef(style, true, -1), "-1");
  int32_t n = -1;
  std::string_view c = "\"Keywords\" 5";
  ASSERT_TRUE(ParseStyleRef(style, c, n));
  EXPECT_EQ(n, 3);
  c = "\"Centered\"";
  ASSERT_TRUE(ParseParaRef(style, c, n));
  EXPECT_EQ(n, 1);
  // A name that matches no style still succeeds and resolves to 0.
  c = "\"nobody\"";
  ASSERT_TRUE(ParseStyleRef(style, c, n));
  EXPECT_EQ(n, 0);
}

TEST(RVFMiscLines, TextLineEndings) {
  const std::string u16 = std::string("a\0", 2);
  struct Case {
    bool Unicode, Hex;
    std::string Expected;
  };
  // ANSI lines end in CR LF. Unicode text written as hex becomes the hex of its bytes plus CR LF.
  // Raw Unicode ends in two other bytes, not CR LF.
  const Case cases[] = {{false, false, "ab\r\n"}, {true, true, "6100\r\n"}, {true, false, u16 + "\x29\x20"}};
  for (const Case &c : cases) {
    TMemoryStream m;
    WriteTextLine(m, c.Unicode ? u16 : "ab", c.Unicode, c.Hex);
    EXPECT_EQ(m.ToString(), c.Expected);
  }
  // EncodeLineBreaks replaces each CR LF with bytes 1 and 2, and DecodeLineBreaks turns them back.
  EXPECT_EQ(EncodeLineBreaks("a\r\nb"), "a\x01\x02"
                                        "b");
  EXPECT_EQ(DecodeLineBreaks("a\x01\x02"
                             "b"),
            "a\r\nb");
}

} // namespace
