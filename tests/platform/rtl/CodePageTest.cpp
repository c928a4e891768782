// Tests of code-page conversion: round trips on every page, broken sequences, unmappable
// characters, composition, surrogate pairs and charsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

using namespace plat;

namespace {

// Saves and restores the variables the system code page is derived from.
class CodePageEnvironment : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *name : kNames) {
      const char *v = std::getenv(name);
      FSaved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (FSaved[i]) setenv(kNames[i], FSaved[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
    SetSystemCodePage(0);
  }
  static void Set(const char *name, const char *value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  static constexpr const char *kNames[] = {"FMREADER_ANSI_CODEPAGE", "LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::optional<std::string>> FSaved;
};

} // namespace

TEST(CodePage, BytesRoundTripThroughUnicodeOnEveryPage) {
  struct Case {
    int Page;
    std::string Bytes;
    std::u16string Text;
  };
  const Case cases[] = {
      {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"}, // undefined bytes
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {1253, "\xE1\xC2", u"\u03B1\u0392"},
      {1250, "\x8A\xB9", u"\u0160\u0105"},
      {874, "\xA1", u"\u0E01"},
      {1258, "\xD2\xC3", u"\u0309\u0102"},                    // the page's combining mark passes as is
      {932, "a\x82\xA0\x88\x9F\xB1", u"a\u3042\u4E9C\uFF71"}, // pairs and a half-width kana
      {936, "\xC4\xE3x", u"\u4F60x"},
      {949, "\xB0\xA1", u"\uAC00"},
      {950, "\xA4\x40", u"\u4E00"},
      {1361, "\x88\x61", u"\uAC00"},
      {54936, "\x94\x39\xFC\x36", u"\U0001F600"}, // four-byte sequence, a pair in UTF-16
      {65001, "\xF0\x9F\x98\x80\xC3\xA9", u"\U0001F600\u00E9"},
      {1200,
       std::string("\x3D\xD8\x00\xDE"
                   "A\0",
                   6),
       u"\U0001F600A"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    EXPECT_EQ(CodePageToUnicode(c.Page, c.Bytes), c.Text);
    bool usedDefault = true;
    EXPECT_EQ(UnicodeToCodePage(c.Page, c.Text, &usedDefault), c.Bytes);
    EXPECT_FALSE(usedDefault);
    EXPECT_TRUE(UnicodeFitsCodePage(c.Page, c.Text));
  }
}

TEST(CodePage, BrokenDoubleByteSequencesBecomeQuestionMarks) {
  struct Case {
    int Page;
    std::string Bytes;
    std::u16string Text;
  };
  const Case cases[] = {
      {932, "ab\x82", u"ab?"},   // lead byte at the end
      {932, "\x82\nA", u"?\nA"}, // a byte below 0x40 is not eaten by the broken pair
      {936,
       "\x81\x7F"
       "b",
       u"?b"}, // invalid trail byte: one '?' for the pair
      {949,
       "\xFF"
       "a",
       u"\u00FF"
       "a"}, // not a lead byte: undefined single byte
      // Unmapped pairs the converter steps over before it reports them.
      {949, "\xA2\xE8", u"?"},
      {949,
       "a\xA2\xE8"
       "b",
       u"a?b"},
      {949, "\x9B\x48\x9B\x1A\xA2\xE8\xA2\x5C\x1A\xA2\xE8", u"\uC31B?\x1A??\x1A?"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    EXPECT_EQ(CodePageToUnicode(c.Page, c.Bytes), c.Text);
    // The same bytes in a buffer of their own size: nothing past its end is read.
    const auto exact = std::make_unique<char[]>(c.Bytes.size());
    std::copy(c.Bytes.begin(), c.Bytes.end(), exact.get());
    EXPECT_EQ(CodePageToUnicode(c.Page, std::string_view(exact.get(), c.Bytes.size())), c.Text);
  }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarkAndAreReported) {
  struct Case {
    int Page;
    std::u16string Text;
    std::string Bytes;
  };
  const Case cases[] = {
      {1252, u"a\u4E2Db", "a?b"}, {1252, u"\U0001F600!", "?!"}, // a pair is one character: one '?'
      {1252, u"x\xD800y", "x?y"},                               // unpaired surrogate
      {1252, u"x\xDC00", "x?"},   {1251, u"\u00E9", "?"},       {932, u"\u0E01", "?"}, {874, u"\u20AC\u4E00", "\x80?"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    bool usedDefault = false;
    EXPECT_EQ(UnicodeToCodePage(c.Page, c.Text, &usedDefault), c.Bytes);
    EXPECT_TRUE(usedDefault);
    EXPECT_FALSE(UnicodeFitsCodePage(c.Page, c.Text));
  }
  // No best-fit: a letter with a mark the page lacks is not replaced by a look-alike.
  EXPECT_EQ(UnicodeToCodePage(1252, u"\u0101"), "?");
}

TEST(CodePage, DecomposedLettersComposeAndUnmappableMarksDrop) {
  struct Case {
    int Page;
    std::u16string Text;
    std::string Bytes;
  };
  const Case cases[] = {
      {1252, u"e\u0301", "\xE9"},
      {1252, u"a\u0301", "\xE1"},
      {1252, u"Cafe\u0301 n\u0303", "Caf\xE9 \xF1"},
      {1252, u"a\u0300\u0301", "\xE0"}, // second mark cannot join: dropped
      {1250, u"a\u0300", "a"},          // composite not in the page: the mark drops
      {1251, u"\u0438\u0306\u0435\u0308", "\xE9\xB8"},
      {1258, u"\u1EBF", "\xEA\xEC"}, // Vietnamese: base letter plus the page's tone mark
      {1258, u"A\u0301", "A\xEC"},   // the page holds the mark: letter and mark stay two
      {1258, u"\u1EB2", "\xC3\xD2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    bool usedDefault = true;
    EXPECT_EQ(UnicodeToCodePage(c.Page, c.Text, &usedDefault), c.Bytes);
    EXPECT_FALSE(usedDefault);
  }
  // Reading 1258, a letter and a following tone mark come back as two characters.
  EXPECT_EQ(CodePageToUnicode(1258, "\xC3\xD2"), u"\u0102\u0309");
}

// The system's conversion of 1255 and 1258 gives each byte its character: a letter and the
// mark after it are not joined into a precomposed character, in either direction.
TEST(CodePage, HebrewAndVietnameseKeepALetterAndItsMarkApart) {
  struct Case {
    int Page;
    std::string Bytes;
    std::u16string Text;
  };
  const Case cases[] = {
      {1255, "\xE0\xC8", u"\u05D0\u05B8"},                               // alef, qamats (not U+FB2F)
      {1255, "\xF9\xD1\xEC\xE5\xED", u"\u05E9\u05C1\u05DC\u05D5\u05DD"}, // shin, shin dot
      {1258, "a\xCC", u"a\u0300"},                                       // not U+00E0
      {1258, "Vi\xEA\xF2t", u"Vi\u00EA\u0323t"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    EXPECT_EQ(CodePageToUnicode(c.Page, c.Bytes), c.Text);
    bool usedDefault = true;
    EXPECT_EQ(UnicodeToCodePage(c.Page, c.Text, &usedDefault), c.Bytes);
    EXPECT_FALSE(usedDefault);
    // Case mapping and comparison read the same characters.
    EXPECT_TRUE(AnsiSameText(c.Bytes, AnsiUpperCase(c.Bytes, c.Page), c.Page));
  }
  // Precomposed characters the page holds stay one byte.
  EXPECT_EQ(UnicodeToCodePage(1258, u"\u00E0"), "\xE0");
  EXPECT_EQ(CodePageToUnicode(1258, "\xE0"), u"\u00E0");
}

TEST(CodePage, UnicodePagesPassSurrogatePairs) {
  const std::u16string text = u"a\U0001F600\U00020000z";
  EXPECT_EQ(CodePageToUnicode(CP_UTF8, UnicodeToCodePage(CP_UTF8, text)), text);
  EXPECT_EQ(CodePageToUnicode(CP_UTF16LE, UnicodeToCodePage(CP_UTF16LE, text)), text);
  EXPECT_EQ(CodePageToUnicode(54936, UnicodeToCodePage(54936, text)), text);
  // Unpaired surrogates have no UTF-8 form.
  EXPECT_EQ(UnicodeToCodePage(CP_UTF8, u"\xD800"), "\xEF\xBF\xBD");
  EXPECT_EQ(CodePageToUnicode(CP_UTF8, "a\xFF"
                                       "b"),
            u"a\uFFFD"
            "b");
}

TEST(CodePage, OddUtf16ByteCountRaises) {
  EXPECT_THROW(CodePageToUnicode(CP_UTF16LE, "abc"), EConvertError);
  EXPECT_THROW(ConvertCodePage(CP_UTF16LE, CP_UTF8, "abc"), EConvertError);
  EXPECT_EQ(CodePageToUnicode(CP_UTF16LE, ""), u"");
}

TEST(CodePage, ConvertsBetweenPages) {
  bool usedDefault = true;
  EXPECT_EQ(ConvertCodePage(1251, 65001, "\xCF\xF0\xE8", &usedDefault), "\xD0\x9F\xD1\x80\xD0\xB8");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(ConvertCodePage(1251, 1252,
                            "\xCF"
                            "a",
                            &usedDefault),
            "?a");
  EXPECT_TRUE(usedDefault);
}

TEST(CodePage, CharsetsMapToPages) {
  const std::pair<int, int> table[] = {
      {0, 1252},   {1, CP_ACP}, {2, CP_ACP}, {77, CP_MACCP}, {128, 932},      {129, 949},   {130, 1361},
      {134, 936},  {136, 950},  {161, 1253}, {162, 1254},    {163, 1258},     {177, 1255},  {178, 1256},
      {186, 1257}, {204, 1251}, {222, 874},  {238, 1250},    {255, CP_OEMCP}, {99, CP_ACP},
  };
  for (const auto &[charset, page] : table) EXPECT_EQ(CodePageOfCharset(charset), page) << charset;
  EXPECT_TRUE(IsDBCSCodePage(932));
  EXPECT_TRUE(IsDBCSCodePage(950));
  EXPECT_FALSE(IsDBCSCodePage(1252));
  EXPECT_FALSE(IsDBCSCodePage(CP_UTF8));
  EXPECT_EQ(ResolveCodePage(CP_OEMCP), 437);
  EXPECT_EQ(ResolveCodePage(CP_MACCP), 10000);
  EXPECT_TRUE(IsCodePageSupported(10000));
  EXPECT_FALSE(IsCodePageSupported(12345));
}

TEST(CodePage, LocaleNamesGiveTheAnsiPage) {
  const std::pair<const char *, int> table[] = {
      {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},
      {"bg_BG.UTF-8", 1251}, {"pl_PL.UTF-8", 1250},
      {"cs_CZ", 1250},       {"el_GR.UTF-8", 1253},
      {"tr_TR.UTF-8", 1254}, {"he_IL", 1255},
      {"ar_EG.UTF-8", 1256}, {"fa_IR", 1256},
      {"lt_LT.UTF-8", 1257}, {"vi_VN", 1258},
      {"th_TH.UTF-8", 874},  {"ja_JP.UTF-8", 932},
      {"ko_KR.EUC-KR", 949}, {"zh_CN.UTF-8", 936},
      {"zh_SG", 936},        {"zh_TW.UTF-8", 950},
      {"zh_HK", 950},        {"en_US.UTF-8", 1252},
      {"de_DE@euro", 1252},  {"sr_RS@latin", 1251},
      {"C", 1252},           {"POSIX", 1252},
      {"C.UTF-8", 1252},     {"", 1252},
  };
  for (const auto &[name, page] : table) EXPECT_EQ(CodePageForLocale(name), page) << name;
}

TEST_F(CodePageEnvironment, SystemPageFollowsVariableThenLocale) {
  Set("FMREADER_ANSI_CODEPAGE", "1250");
  Set("LC_ALL", "ru_RU.UTF-8");
  SetSystemCodePage(0);
  EXPECT_EQ(SystemCodePage(), 1250);

  Set("FMREADER_ANSI_CODEPAGE", nullptr);
  SetSystemCodePage(0);
  EXPECT_EQ(SystemCodePage(), 1251);
  EXPECT_EQ(ResolveCodePage(CP_ACP), 1251);

  Set("LC_ALL", "");
  Set("LC_CTYPE", "ja_JP.UTF-8");
  Set("LANG", "ko_KR.UTF-8");
  SetSystemCodePage(0);
  EXPECT_EQ(SystemCodePage(), 932);

  Set("LC_CTYPE", "C");
  SetSystemCodePage(0);
  EXPECT_EQ(SystemCodePage(), 1252);

  Set("LC_CTYPE", nullptr);
  SetSystemCodePage(0);
  EXPECT_EQ(SystemCodePage(), 949);

  Set("FMREADER_ANSI_CODEPAGE", "banana"); // not a page: the locale rule holds
  SetSystemCodePage(0);
  EXPECT_EQ(SystemCodePage(), 949);

  SetSystemCodePage(1253);
  EXPECT_EQ(SystemCodePage(), 1253);
}

TEST_F(CodePageEnvironment, PageZeroAndUnsupportedPagesUseTheSystemPage) {
  SetSystemCodePage(1251);
  EXPECT_EQ(CodePageToUnicode(CP_ACP, "\xCF"), u"\u041F");
  EXPECT_EQ(CodePageToUnicode(12345, "\xCF"), u"\u041F");
  EXPECT_EQ(UnicodeToCodePage(12345, u"\u041F"), "\xCF");
  EXPECT_EQ(AnsiUpperCase("\xEF"), "\xCF"); // default page is the system page
}

TEST(CodePage, AnsiCaseMapsLettersOfThePage) {
  struct Case {
    int Page;
    std::string Lower, Upper;
  };
  const Case cases[] = {
      {1252, "abc \xE9\xE0\xF6 123", "ABC \xC9\xC0\xD6 123"},
      {1252, "\xFF\x9A\x9C", "\x9F\x8A\x8C"},         // ÿ š œ -> Ÿ Š Œ
      {1251, "\xE0\xFF\xB8\xA2", "\xC0\xDF\xA8\xA1"}, // а я ё ў
      {1253, "\xE1\xE2", "\xC1\xC2"},
      {932,
       "a\x82\x81"
       "b",
       "A\x82\x60"
       "B"}, // full-width a -> full-width A
      {65001, "\xC3\xA9z", "\xC3\x89Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    EXPECT_EQ(AnsiUpperCase(c.Lower, c.Page), c.Upper);
    EXPECT_EQ(AnsiLowerCase(c.Upper, c.Page), c.Lower);
  }
  // Bytes whose partner is not in the page, and non-letters, stay as they are.
  EXPECT_EQ(AnsiUpperCase("\xDF\xB5\x81", 1252), "\xDF\xB5\x81"); // ß µ and an undefined byte
  // A trail byte that looks like an ASCII letter is part of its character.
  EXPECT_EQ(AnsiUpperCase("\x83\x61\x82\xA0", 932), "\x83\x61\x82\xA0");
  EXPECT_EQ(AnsiUpperCase("a\xFF", 65001), "A\xFF"); // invalid UTF-8 kept
}

TEST(CodePage, AnsiCompareTextIgnoresCase) {
  struct Case {
    int Page;
    std::string A, B;
    int Sign;
  };
  const Case cases[] = {
      {1252, "abc", "ABC", 0},
      {1252, "\xE9t\xE9", "\xC9T\xC9", 0},
      {1252, "a", "B", -1},
      {1252, "b", "A", 1},
      {1252, "ab", "abc", -1},
      {1252, "", "", 0},
      {1251, "\xFF", "\xDF", 0},
      {1251, "\xE0", "\xE1", -1},
      {932, "\x82\x81", "\x82\x60", 0},
      {65001, "\xC3\xA9", "\xC3\x89", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.A + " / " + c.B);
    const int r = AnsiCompareText(c.A, c.B, c.Page);
    EXPECT_EQ((r > 0) - (r < 0), c.Sign);
    EXPECT_EQ(AnsiSameText(c.A, c.B, c.Page), c.Sign == 0);
  }
  EXPECT_EQ(WideUpperCase(u"stra\u00DFe \U00010428"), u"STRA\u00DFE \U00010400");
  EXPECT_EQ(WideLowerCase(u"\u0130X"), u"ix");
  EXPECT_EQ(WideCompareText(u"\u0444", u"\u0424"), 0);
}

TEST(CodePage, ConcurrentConversionsAgree) {
  // Several threads share the cached converters of the same pages.
  const std::string sjis = "a\x82\xA0\x88\x9F";
  const std::u16string expected = u"a\u3042\u4E9C";
  std::vector<std::thread> threads;
  bool agreed[4] = {true, true, true, true};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        agreed[t] = agreed[t] && CodePageToUnicode(932, sjis) == expected && UnicodeToCodePage(932, expected) == sjis &&
                    UnicodeToCodePage(1252, u"e\u0301") == "\xE9";
      }
    });
  }
  for (auto &th : threads) th.join();
  for (bool ok : agreed) EXPECT_TRUE(ok);
}

// Text of long ASCII runs with other bytes among them reads as each of its bytes alone, on every
// single-byte page (runs of eight ASCII bytes are widened as they are).
TEST(CodePage, LongTextReadsAsItsBytesAlone) {
  std::string text;
  for (int k = 0; k < 300; ++k) {
    text += "plain words of ascii text, ";
    text += static_cast<char>(0x80 + (k * 37) % 128);
    text += std::string(k % 9, 'x');
    text += static_cast<char>(k % 128);
  }
  for (int page : {437, 850, 874, 1250, 1251, 1252, 1253, 1254, 1256, 1257, 10000}) {
    SCOPED_TRACE(page);
    std::u16string alone;
    for (char c : text) alone += CodePageToUnicode(page, std::string(1, c));
    EXPECT_EQ(CodePageToUnicode(page, text), alone);
  }
}
