// Item text helpers: counting, conversion and line-break opportunities.
#include <gtest/gtest.h>

#include "richdoc/model/RVUni.h"

namespace {

// Turns UTF-16 text into the raw byte form that Unicode item text uses.
std::string Raw(std::u16string_view w) { return WideToRawBytes(w); }

TEST(RVUniText, CountCopyDeleteInsertInBothForms) {
  // Flags 0 count one byte per character; rifUnicode counts two bytes per character.
  EXPECT_EQ(TextCharCount("abcd", 0), 4);
  EXPECT_EQ(TextCharCount(Raw(u"abcd"), rifUnicode), 4);
  // Positions count from 1, so start 2 and length 2 take "bc".
  EXPECT_EQ(CopyTextChars("abcd", 2, 2, 0), "bc");
  EXPECT_EQ(CopyTextChars(Raw(u"abcd"), 2, 2, rifUnicode), Raw(u"bc"));
  EXPECT_EQ(CopyTextChars("abcd", 3, 100, 0), "cd"); // clamped to the text
  std::string s = Raw(u"abcd");
  // Deleting from position 2 for 2 characters leaves "ad".
  DeleteTextChars(s, 2, 2, rifUnicode);
  EXPECT_EQ(s, Raw(u"ad"));
  // Inserting at position 2 puts the text before the second character.
  InsertTextChars(Raw(u"xy"), s, 2, rifUnicode);
  EXPECT_EQ(s, Raw(u"axyd"));
  EXPECT_TRUE(IsSpaceAt(Raw(u"a b"), 2, rifUnicode));
  EXPECT_FALSE(IsSpaceAt(Raw(u"a\u0120b"), 2, rifUnicode)); // low byte 0x20, high byte not 0
  // An index past the end of the text is never a space.
  EXPECT_FALSE(IsSpaceAt("a", 5, 0));
  const std::u16string w = u"abc";
  // The search covers only the given count of characters, so a count of 0 finds nothing.
  EXPECT_EQ(FindWideChar(w.data(), u'c', 3), w.data() + 2);
  EXPECT_EQ(FindWideChar(w.data(), u'c', 0), nullptr);
}

TEST(RVUniConversion, CharsetTables) {
  const std::pair<int, int> cps[] = {{0, 1252},   {1, 0},      {2, 0},     {77, 2},     {128, 932}, {130, 1361},
                                     {163, 1258}, {204, 1251}, {222, 874}, {238, 1250}, {255, 1},   {99, 0}};
  // A charset not in the table, such as 99, gives code page 0.
  for (auto [cs, cp] : cps) EXPECT_EQ(CodePageOfCharset(cs), cp) << cs;
  EXPECT_EQ(LanguageOfCharset(0), 1033);
  EXPECT_EQ(LanguageOfCharset(186), 0);
  EXPECT_EQ(LanguageOfCharset(99), 1024);
  // 0x409 is language 9 with 1 shifted left by 10 bits: 0x400 | 9.
  EXPECT_EQ(MakeLocaleId(9), 0x409u);
}

TEST(RVUniConversion, CodePagesBothWays) {
  struct Case {
    TRVCodePage Cp;
    std::string Ansi;
    std::u16string Wide;
  };
  const Case cases[] = {
      {1252, "\x80\xE9", u"\u20AC\u00E9"},
      {1252, "\x81", u"\u0081"}, // undefined byte keeps its value
      {1251, "\xC0\xFF", u"\u0410\u044F"},
      {1253, "\xC1", u"\u0391"},
      {932, "\x82\xA0", u"\u3042"},
      {936, "\xD6\xD0", u"\u4E2D"},
      {949, "\xB0\xA1", u"\uAC00"},
      {950, "\xA4\xA4", u"\u4E2D"},
      {874, "\xA1", u"\u0E01"},
      {0, "\xE9", u"\u00E9"}, // the system page (1252 in tests)
  };
  // Each case must convert both ways and fit its code page.
  for (const Case &c : cases) {
    EXPECT_EQ(AnsiToRawUnicode(c.Cp, c.Ansi), Raw(c.Wide)) << c.Cp;
    EXPECT_EQ(RawUnicodeToAnsi(c.Cp, Raw(c.Wide)), c.Ansi) << c.Cp;
    EXPECT_TRUE(RawUnicodeFitsCodePage(c.Cp, Raw(c.Wide))) << c.Cp;
  }
  // A character the code page lacks becomes "?", and the text is reported as not fitting.
  EXPECT_EQ(RawUnicodeToAnsi(1252, Raw(u"a\u4E2D")), "a?");
  EXPECT_FALSE(RawUnicodeFitsCodePage(1252, Raw(u"a\u4E2D")));
  EXPECT_TRUE(RawUnicodeFitsCodePage(1252, ""));
  EXPECT_EQ(AnsiToRawUnicode(1252, ""), "");
}

TEST(RVUniConversion, OddUtf16ByteCountsRaise) {
  // The unary + turns each captureless lambda into a function pointer so that all three share one
  // type.
  for (auto f : {+[] { RawUnicodeToAnsi(1252, "abc"); }, +[] { RawUnicodeFitsCodePage(1252, "abc"); },
                 +[] { RawToWide("abc"); }}) {
    try {
      f();
      FAIL() << "no error";
    } catch (const ERichPaneError &e) {
      EXPECT_STREQ(e.what(), "Can't perform Unicode operation");
    }
  }
}

TEST(RVUniConversion, ByteOrderMarks) {
  std::u16string a = u"\uFEFFab";
  char16_t *p = a.data();
  int n = 3;
  // SkipByteOrderMark moves the pointer and the count past a leading mark, here from 3 characters
  // to 2.
  SkipByteOrderMark(p, n);
  EXPECT_EQ(std::u16string(p, n), u"ab");
  std::u16string b = u"\uFFFE\u6100\u6200";
  p = b.data();
  n = 3;
  // A swapped mark means swapped units: 6100 and 6200 are read back as "a" and "b".
  SkipByteOrderMark(p, n);
  EXPECT_EQ(std::u16string(p, n), u"ab");
}

TEST(RVUniLineBreak, ClassesOfTheFixedAndGeneratedRanges) {
  const std::pair<char16_t, TRVLineBreakClass> cases[] = {
      {u'a', rvlbAL},   {u' ', rvlbAL},   {u'\n', rvlbAL},  {0x09, rvlbBA},   {0x00AD, rvlbBA}, {u'(', rvlbOP},
      {u')', rvlbCL},   {u'!', rvlbEX},   {u'"', rvlbQU},   {u'$', rvlbPR},   {u'%', rvlbPO},   {u',', rvlbIS},
      {u'-', rvlbHY},   {u'/', rvlbSY},   {u'7', rvlbNU},   {0x00A0, rvlbGL}, {0x00B4, rvlbBB}, {0x0001, rvlbCM},
      {0x0300, rvlbCM}, {0x4E2D, rvlbID}, {0xAC00, rvlbID}, {0x3042, rvlbID}, {0x3041, rvlbNS}, {0x3005, rvlbNS},
      {0x3000, rvlbID}, {0x200B, rvlbZW}, {0x2014, rvlbB2}, {0x2010, rvlbBA}, {0x2013, rvlbBA}, {0x2011, rvlbGL},
      {0x2060, rvlbGL}, {0xFEFF, rvlbGL}, {0x2026, rvlbIN}, {0x2018, rvlbQU}, {0x201C, rvlbQU}, {0xFF08, rvlbOP},
      {0xFF09, rvlbCL}, {0xFF01, rvlbEX}, {0xD800, rvlbAL}, {0xE000, rvlbAL}, {0x0E01, rvlbAL}};
  // std::hex prints the code point of a failing case.
  for (auto [c, cls] : cases) EXPECT_EQ(LineBreakClassOf(c), cls) << std::hex << int(c);
}

TEST(RVUniLineBreak, Opportunities) {
  struct Case {
    std::u16string Text;
    int Index;
    bool Skip;
    int Expected;
  };
  // The result is the 0-based index of the character a break may follow, or -1 when there is none;
  // with Skip, a space at Index itself is not used.
  const Case cases[] = {
      {u"ab cd", 3, false, 2},        // after the space
      {u"a(", 1, false, 0},           // AL before OP: allowed
      {u"(a", 1, false, -1},          // OP before AL: never
      {u"a-", 1, false, -1},          // AL before HY without a space: no break
      {u"a -", 2, false, 1},          // the same across a space
      {u"a-b", 2, false, 1},          // HY before AL: a break after the hyphen
      {u"ab", 1, false, -1},          // AL AL without a space
      {u"a\u200Bb", 2, false, 1},     // after a zero width space
      {u"\u4E2D\u6587", 1, false, 0}, // between ideographs
      {u"ab cd", 2, true, -1},        // the space at the index is skipped: a|b has none
      {u"a bc d", 4, true, 1},        // space at 4 skipped; the break after "a " is found
      {u"a bc d", 5, false, 4},       // before "d": after the space
      {u"x", 5, false, -1},           // outside the text
  };
  for (const Case &c : cases) EXPECT_EQ(FindLineBreakBefore(c.Text, c.Index, c.Skip), c.Expected);
}

} // namespace

#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVStyle.h"

namespace {

TEST(RVUniMeasure, ZeroWidthCharactersTakeNoRoom) {
  // Each visible character advances 5 pixels in the canvas's default font.
  TTestCanvas c; // default font: height -11, advance 5
  const std::string raw = WideToRawBytes(u"ab\u200Bc");
  TSize sz;
  const std::u16string w = u"ab\u200Bc";
  MeasureTextW(c, w.data(), 4, sz);
  // The zero width space adds nothing, so the size is 5 less than the canvas width of all four
  // characters.
  EXPECT_EQ(sz.cx, c.TextWidth(std::u16string_view(w)) - 5);
  // Three visible characters at 5 each give 15.
  EXPECT_EQ(MeasureTextWidth(raw, c, rifUnicode), 15);
  int fit = 0;
  std::vector<int> pos;
  MeasureTextFit(c, raw, 15, rifUnicode, fit, &pos);
  EXPECT_EQ(fit, 4);
  // The positions rise by 5 for each visible character and stay at 10 across the zero width space.
  EXPECT_EQ(pos, (std::vector<int>{5, 10, 10, 15}));
  MeasureTextFit(c, "abcd", 12, 0, fit, &pos);
  // "ab" measures 10 and "abc" 15, which exceeds 12, so 2 characters fit.
  EXPECT_EQ(fit, 2);
  TSize none;
  // A maximum width of 0 fits no characters.
  MeasureTextFitRaw(c, "abc", 0, none, 0, nullptr, fit, 100);
  EXPECT_EQ(fit, 0);
}

TEST(RVUniDisplay, CapitalsAndSoftHyphens) {
  TFontInfo f;
  f.StyleEx.Include(rvfsAllCaps);
  // All-caps capitalizes ANSI text, the non-ASCII byte included.
  EXPECT_EQ(MakeDisplayText("ab\xE9", f, false, false, false), "AB\xC9");
  f.Unicode = true;
  const std::string raw = WideToRawBytes(u"a\u00ADb\u00AD");
  // With the second flag, inner soft hyphens become zero width spaces and the trailing one is
  // kept.
  EXPECT_EQ(MakeDisplayText(raw, f, true, false, false), WideToRawBytes(u"A\u200BB\u00AD"));
  // With the third flag the soft hyphens are dropped.
  EXPECT_EQ(MakeDisplayText(raw, f, false, true, false), WideToRawBytes(u"AB"));
  // Adding the fourth flag shows each soft hyphen as U+00AC instead of dropping it.
  EXPECT_EQ(MakeDisplayText(raw, f, false, true, true), WideToRawBytes(u"A\u00ACB\u00AC"));
  // VisibleSpecialCharacters is global: limiting it to spaces hides soft hyphens again, and it is
  // set back to rvscAll for later tests.
  VisibleSpecialCharacters = rvscSpace;
  EXPECT_EQ(MakeDisplayText(raw, f, false, true, true), WideToRawBytes(u"AB"));
  VisibleSpecialCharacters = rvscAll;
}

} // namespace
