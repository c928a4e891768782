// The word list, the word find, MatchWords, snippets, captions and highlight spans.
#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "search/SearchText.h"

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
      {"start not tested", false, mwAllWords, {u"the"}, u"bathe.", 1, -1, 3},
      {"end of text", false, mwAllWords, {u"cat"}, u"a cat", 1, -1, 3},
      {"whole text", false, mwAllWords, {u"cat"}, u"cat", 1, -1, 1},
      {"later occurrence counts", false, mwAllWords, {u"cat"}, u"cats and cat", 1, -1, 10},
      {"end characters", false, mwAllWords, {u"a", u"b", u"c", u"d"}, u"a/b;c,d.", 1, -1, 1},
      {"line end", false, mwAllWords, {u"cat"}, u"cat\r\n", 1, -1, 1},
      {"tab end", false, mwAllWords, {u"cat"}, u"cat\tx", 1, -1, 1},
      {"exclamation is no end", false, mwAllWords, {u"cat"}, u"cat!", 1, -1, -1},
      // mode 2: the first word in list order that is found, no end test
      {"any: list order", false, mwAnyWord, {u"dog", u"cat"}, u"cat dog", 1, -1, 5},
      {"any: second word", false, mwAnyWord, {u"cow", u"cat"}, u"cats", 1, -1, 1},
      {"any: none", false, mwAnyWord, {u"cow"}, u"cats", 1, -1, -1},
      {"any cs", true, mwAnyWord, {u"Cat"}, u"cat Cat", 1, -1, 5},
      {"any from start", false, mwAnyWord, {u"cat"}, u"The cat sat. Cat!", 6, -1, 14},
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

TEST(SearchFolding, KeepsLengthAndUsesTheCodePage) {
  EXPECT_EQ(FoldSearchText(u"émile, Cat"), u"ÉMILE, CAT");
  const std::u16string outside = u"a\u4E2D\U0001F600b";
  EXPECT_EQ(FoldSearchText(outside), u"A???B"); // outside the page: the default character, unit for unit
  EXPECT_EQ(FoldSearchText(outside).size(), outside.size());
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
      {"first occurrence only", u"cat cat", {u"CAT"}, {{0, 3, 0}}},
      {"each word", u"dog and cat", {u"cat", u"dog"}, {{8, 3, 0}, {0, 3, 1}}},
      {"sixth word", u"a b c d e f", {u"a", u"b", u"c", u"d", u"e", u"f"},
       {{0, 1, 0}, {2, 1, 1}, {4, 1, 2}, {6, 1, 3}, {8, 1, 4}, {10, 1, 5}}},
      {"no words", u"cat", {}, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(FindHighlightSpans(c.Text, c.Words), c.Spans) << c.Name;
  EXPECT_EQ(HighlightColors[5 % HighlightColors.size()], 0x0000FF) << "the sixth word is red again";
}

} // namespace
