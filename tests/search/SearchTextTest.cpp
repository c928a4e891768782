// The word list, the word find, MatchWords, snippets, captions and highlight spans.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "platform/rtl/Strings.h"
#include "search/SearchText.h"
#include "support/SystemCodePage.h"

namespace {

std::string U8(const std::u16string &S) { return plat::Utf16ToUtf8(S); }

TEST(SearchWordList, TrimsAndSplitsOnRunsOfBlanks) {
  struct TCase {
    std::u16string Text;
    TSearchWords Words;
  } cases[] = {
      {u"cat", {u"cat"}},
      {u"  cat dog  ", {u"cat", u"dog"}},
      {u"cat  dog", {u"cat", u"dog"}}, // two blanks make no empty word
      {u"\t cat\r\n", {u"cat"}},       // everything up to U+0020 is trimmed at the ends
      {u"cat\r\ndog", {u"cat", u"dog"}},
      {u"cat\tdog", {u"cat\tdog"}}, // a tab inside is part of the word
      {u"   ", {}},
      {u"", {}},
      {u"Ünïcødé wörd", {u"Ünïcødé", u"wörd"}}, // words keep their Unicode text
  };
  for (const auto &c : cases) EXPECT_EQ(BuildSearchWordList(c.Text), c.Words) << U8(c.Text);
  EXPECT_EQ(SearchWordListText({u"cat", u"dog"}), u"cat\r\ndog");
}

TEST(SearchWordFind, PositionsAndLimits) {
  EXPECT_EQ(WordFind(u"cat", u"a cat", 1), 3);
  EXPECT_EQ(WordFind(u"cat", u"a cat", 3), 3);
  EXPECT_EQ(WordFind(u"cat", u"a cat", 4), 0);
  EXPECT_EQ(WordFind(u"cat", u"a cat", 0), 0);
  EXPECT_EQ(WordFind(u"cat", u"a cat", 6), 0);
  EXPECT_EQ(WordFind(u"cat", u"", 1), 0);
  EXPECT_EQ(WordFind(u"", u"a cat", 1), 0);
  EXPECT_EQ(WordFind(u"Cat", u"a cat", 1), 0); // exact units
}

struct TMatchCase {
  const char *Name;
  bool CaseSensitive;
  int32_t Mode;
  TSearchWords Words;
  std::u16string Text;
  int32_t Start, Limit, Result;
};

TEST(MatchWords, Table) {
  const TMatchCase cases[] = {
      // mode 0: the first word only
      {"first word", false, mwFirstWord, {u"cat", u"dog"}, u"the CAT", 1, -1, 5},
      {"first word absent", false, mwFirstWord, {u"cow"}, u"the cat", 1, -1, 0},
      {"first word case-sensitive", true, mwFirstWord, {u"cat"}, u"the CAT", 1, -1, 0},
      // mode 1 case-sensitive: every word, the first word's position, 0 when one is missing
      {"all cs", true, mwAllWords, {u"dog", u"cat"}, u"cat and dog", 1, -1, 9},
      {"all cs missing", true, mwAllWords, {u"dog", u"cow"}, u"cat and dog", 1, -1, 0},
      {"all cs no end test", true, mwAllWords, {u"cat"}, u"cats", 1, -1, 1},
      // mode 1 case-insensitive: the end of a match must be a word end
      {"all ci", false, mwAllWords, {u"CAT"}, u"The cat sat", 1, -1, 5},
      {"all ci missing", false, mwAllWords, {u"cat", u"cow"}, u"cat", 1, -1, -1},
      {"inside a longer word", false, mwAllWords, {u"cat"}, u"cats", 1, -1, -1},
      {"the start is tested too", false, mwAllWords, {u"the"}, u"bathe.", 1, -1, -1},
      {"a later whole word", false, mwAllWords, {u"the"}, u"bathe. the", 1, -1, 8},
      {"the start position counts as a word start", false, mwAllWords, {u"cat"}, u"xcat", 2, -1, 2},
      {"end of text", false, mwAllWords, {u"cat"}, u"a cat", 1, -1, 3},
      {"whole text", false, mwAllWords, {u"cat"}, u"cat", 1, -1, 1},
      {"later occurrence counts", false, mwAllWords, {u"cat"}, u"cats and cat", 1, -1, 10},
      {"end characters", false, mwAllWords, {u"a", u"b", u"c", u"d"}, u"a/b;c,d.", 1, -1, 1},
      {"line end", false, mwAllWords, {u"cat"}, u"cat\r\n", 1, -1, 1},
      {"tab end", false, mwAllWords, {u"cat"}, u"cat\tx", 1, -1, 1},
      {"every delimiter of the view ends a word", false, mwAllWords, {u"cat"}, u"cat!", 1, -1, 1},
      {"a colon ends a word", false, mwAllWords, {u"often"}, u"Little and often: ten", 1, -1, 12},
      {"brackets and quotes", false, mwAllWords, {u"cat", u"dog"}, u"(cat) \u201cdog\u201d", 1, -1, 2},
      {"hyphen and no-break space", false, mwAllWords, {u"cat", u"dog"}, u"cat-and\u00a0dog", 1, -1, 1},
      {"inside a plural", false, mwAllWords, {u"green"}, u"greens, browns", 1, -1, -1},
      {"apostrophe and underscore join", false, mwAllWords, {u"cat"}, u"cat's cat_x", 1, -1, -1},
      {"a word holding a delimiter", false, mwAllWords, {u"peas-and"}, u"green peas-and-beans", 1, -1, 7},
      // mode 2: the first word in list order that is found, no end test
      {"any: list order", false, mwAnyWord, {u"dog", u"cat"}, u"cat dog", 1, -1, 5},
      {"any: not inside a longer word", false, mwAnyWord, {u"cow", u"cat"}, u"cats", 1, -1, -1},
      {"any: second word", false, mwAnyWord, {u"cow", u"cat"}, u"cats cat", 1, -1, 6},
      {"any: none", false, mwAnyWord, {u"cow"}, u"cats", 1, -1, -1},
      {"any cs", true, mwAnyWord, {u"Cat"}, u"cat Cat", 1, -1, 5},
      {"any from start", false, mwAnyWord, {u"cat"}, u"The cat sat. Cat!", 6, -1, 14},
      {"any: an occurrence that is no word is passed over whole", false, mwAnyWord, {u"a.a"}, u"xa.a.a", 1, -1, -1},
      // start and limit
      {"start 0", false, mwAllWords, {u"cat"}, u"cat", 0, -1, -1},
      {"start past the end", false, mwAnyWord, {u"cat"}, u"cat", 4, -1, -1},
      {"start past the end cs", true, mwAllWords, {u"cat"}, u"cat", 4, -1, 0},
      {"limit reached", false, mwAllWords, {u"cat"}, u"a cat", 1, 3, 3},
      {"limit passed", false, mwAllWords, {u"cat"}, u"a cat", 1, 2, -1},
      // empty list or text
      {"no words", false, mwAllWords, {}, u"cat", 1, -1, -1},
      {"no words cs", true, mwFirstWord, {}, u"cat", 1, -1, -1},
      {"no text", false, mwAnyWord, {u"cat"}, u"", 1, -1, -1},
      // case folding through the ANSI code page
      {"accented letters", false, mwAllWords, {u"émile"}, u"Dear ÉMILE,", 1, -1, 6},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchWords(c.CaseSensitive, c.Mode, c.Words, c.Text, c.Start, c.Limit), c.Result) << c.Name;
}

TEST(SearchWordDelimiters, TheViewsDelimitersAndLineBreaksAndTabs) {
  // The view's default set (as characters of the 1252 page) and the characters plain text
  // writes where items end.
  const std::u16string delimiters = u" .;,:(){}\"/\\<>!?[]\u2018\u2019\u201c\u201d-+*=\u00a0\r\n\t";
  for (char16_t c = 0; c < 0x3000; ++c)
    EXPECT_EQ(IsSearchWordDelimiter(c), delimiters.find(c) != std::u16string::npos) << static_cast<int>(c);
}

TEST(SearchWordFinder, LongWordsCostLinearWork) {
  // A word of many letters against a text of the same letter: a plain scan would compare
  // each position with the whole word. Four times the word and the text cost about four
  // times the work.
  const auto work = [](std::size_t Word, std::size_t Text) {
    const std::u16string word = FoldSearchText(std::u16string(Word, u'a') + u"b");
    const std::u16string text(Text, u'A');
    const int64_t before = SearchUnitsCompared();
    EXPECT_EQ(TSearchWordFinder(word).FindWhole(text, text, 0), std::u16string_view::npos);
    EXPECT_EQ(FindHighlightSpans(text, {word}).size(), 0u);
    return SearchUnitsCompared() - before;
  };
  const int64_t small = work(7500, 250000), large = work(30000, 1000000);
  EXPECT_LE(large, 5 * small);
  EXPECT_LE(large, 6 * 1000000) << "each unit of the text compared a bounded number of times";
  // Short words are compared unit by unit; a long one is still found where it is.
  const std::u16string longWord = FoldSearchText(std::u16string(40, u'a') + u"b");
  const std::u16string text =
      FoldSearchText(u"x " + std::u16string(45, u'a') + u"b " + std::u16string(40, u'a') + u"b");
  EXPECT_EQ(TSearchWordFinder(longWord).Find(text, 0), 7u);
  EXPECT_EQ(TSearchWordFinder(longWord).FindWhole(text, text, 0), 49u);
}

TEST(SearchFolding, KeepsLengthAndUsesTheCodePage) {
  EXPECT_EQ(FoldSearchText(u"émile, Cat"), u"ÉMILE, CAT");
  // Outside the page: the characters themselves (Unicode upper case), unit for unit.
  const std::u16string outside = u"a\u4E2D\U0001F600b\u0436";
  EXPECT_EQ(FoldSearchText(outside), u"A\u4E2D\U0001F600B\u0416");
  EXPECT_EQ(FoldSearchText(outside).size(), outside.size());
}

// A whole text folds as its units one by one, under pages that fold ASCII plainly and pages
// that do not (1254's "i"), for runs of ASCII of every length and position among other units;
// written into a buffer, the buffer's old text is gone.
TEST(SearchFolding, TextsFoldAsTheirUnitsOneByOne) {
  const std::u16string pieces[] = {
      u"a", u"Z", u"garden ", u"quick brown fox jumps", u"{|}~`@[", u"\u00e9", u"\u0436", u"\u0131", u"\u4E2D", u"\r\n",
      u"i", u"I", u"\x7F",    std::u16string(1, u'\0')};
  std::mt19937 rng(5);
  for (int page : {1252, 1251, 1254, 932}) {
    const TSystemPage system(page);
    for (int round = 0; round < 200; ++round) {
      std::u16string text;
      const int n = static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
      std::u16string oneByOne;
      for (const char16_t c : text) oneByOne += FoldSearchText(std::u16string_view(&c, 1));
      std::u16string buffer = u"a longer text that was folded before this one, and then some more";
      FoldSearchText(text, buffer);
      EXPECT_EQ(buffer, oneByOne) << page << " " << U8(text);
      EXPECT_EQ(FoldSearchText(text), oneByOne) << page << " " << U8(text);
    }
  }
}

TEST(SearchSnippet, LeadingDotsOnlyAfterTheStart) {
  EXPECT_EQ(MakeSearchSnippet(u"cat sat", 1), u"cat sat...");
  EXPECT_EQ(MakeSearchSnippet(u"The cat sat", 5), u"...cat sat...");
  EXPECT_EQ(MakeSearchSnippet(u"a cat\r\nsat  ", 3), u"...cat sat...");
  const std::u16string long_(100, u'x');
  EXPECT_EQ(MakeSearchSnippet(long_, 2), u"..." + std::u16string(50, u'x') + u"...");
  EXPECT_EQ(MakeSearchSnippet(u"Ärger über 中文", 1), u"Ärger über 中文..."); // no trip through the code page
}

TEST(SearchCaption, CountsAndHint) {
  EXPECT_EQ(SearchCaption(0), u"Results");
  EXPECT_EQ(SearchCaption(1), u"1 result.");
  EXPECT_EQ(SearchCaption(12), u"12 results.");
  EXPECT_EQ(SearchHint(u"1 result.", 1234), u"1 result. (1.2340 second/s)");
  EXPECT_EQ(SearchHint(u"Results", 0), u"Results (0.0000 second/s)");
}

TEST(SearchHighlightSpans, Table) {
  struct TCase {
    const char *Name;
    std::u16string Text;
    TSearchWords Words;
    std::vector<THighlightSpan> Spans;
  } cases[] = {
      {"followed by a comma", u"cat, cathedral", {u"cat"}, {{0, 3, 0}}},
      {"a later occurrence", u"Cathedral cat", {u"cat"}, {{10, 3, 0}}},
      {"none", u"Cathedral", {u"cat"}, {}},
      {"every hit", u"cat cat, cats; Cat", {u"CAT"}, {{0, 3, 0}, {4, 3, 0}, {15, 3, 0}}},
      {"the view's delimiters", u"Tomatoes: sowing", {u"tomatoes"}, {{0, 8, 0}}},
      {"not inside a longer word", u"greens", {u"green"}, {}},
      {"each word", u"dog and cat", {u"cat", u"dog"}, {{8, 3, 0}, {0, 3, 1}}},
      {"sixth word",
       u"a b c d e f",
       {u"a", u"b", u"c", u"d", u"e", u"f"},
       {{0, 1, 0}, {2, 1, 1}, {4, 1, 2}, {6, 1, 3}, {8, 1, 4}, {10, 1, 5}}},
      {"no words", u"cat", {}, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(FindHighlightSpans(c.Text, c.Words), c.Spans) << c.Name;
  EXPECT_EQ(HighlightColors[5 % HighlightColors.size()], 0x0000FF) << "the sixth word is red again";
}

} // namespace
