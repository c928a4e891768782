// Text search over item text and copying the selection onto a fake clipboard.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include "ViewTestSupport.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/view/RVRegex.h"
#include "richdoc/view/RVWordEnum.h"

using namespace viewtest;

namespace {

// Converts UTF-16 text to the raw byte form that FindText and the item helpers take.
std::string W(const std::u16string &S) { return WideToRawBytes(S); }

// Every hit of repeated searches as "item:offset length", Limit hits at the most.
std::vector<std::string> FindAll(TDoc &T, const std::u16string &Text, bool Down, bool MatchCase = false,
                                 bool WholeWord = false, bool RegExpr = false, size_t Limit = 50) {
  // Deselecting first makes the first search start where a search without a selection starts; each
  // hit becomes the selection, and the next search goes on from behind it.
  std::vector<std::string> r;
  T.D.Deselect();
  // FindText runs before the size check, so one search beyond Limit may still be made; its hit is
  // not recorded.
  while (T.D.FindText(Down, MatchCase, WholeWord, W(Text), RegExpr) && r.size() < Limit) {
    int32_t si, ei, so, eo;
    T.D.GetSelectionAsItems(si, ei, so, eo, true);
    // Records the 1-based start offset and the length: the first "abc" in "abc abc" gives "0:1 3".
    r.push_back(std::to_string(si) + ":" + std::to_string(so) + " " + std::to_string(eo - so));
  }
  return r;
}

// One search run over a fresh document: its items, the search options, and every hit expected in
// order.
struct TSearchCase {
  const char *Name;
  std::vector<std::u16string> Items; // text items, one paragraph each; Unicode style 1
  // True adds each item as Unicode text in style 1; false converts it to code page 1252
  // single-byte text in style 0.
  bool Unicode;
  std::u16string Text;
  bool Down, MatchCase, WholeWord, RegExpr;
  std::vector<std::string> Expected;
};

TEST(Search, Cases) {
  const std::vector<TSearchCase> cases = {
      {"forward hits continue behind each other",
       {u"abc abc", u"xabc"},
       false,
       u"abc",
       true,
       false,
       false,
       false,
       {"0:1 3", "0:5 3", "1:2 3"}},
      {"backward walks toward the start",
       {u"abc abc", u"xabc"},
       false,
       u"abc",
       false,
       false,
       false,
       false,
       {"1:2 3", "0:5 3", "0:1 3"}},
      {"backward, two equal letters in four: non-overlapping from the start",
       {u"aaaa"},
       false,
       u"aa",
       false,
       false,
       false,
       false,
       {"0:3 2", "0:1 2"}},
      {"case-insensitive", {u"Abc aBC"}, false, u"abc", true, false, false, false, {"0:1 3", "0:5 3"}},
      {"match case", {u"Abc abc"}, false, u"abc", true, true, false, false, {"0:5 3"}},
      {"whole word: not inside a longer word, found before a period and at both ends",
       {u"cat concat cat. cats cat"},
       false,
       u"cat",
       true,
       false,
       true,
       false,
       {"0:1 3", "0:12 3", "0:22 3"}},
      {"case-insensitive Cyrillic and Greek",
       {u"\u041c\u0418\u0420 \u03a3\u039f\u03a6\u0399\u0391"},
       true,
       u"\u043c\u0438\u0440 \u03c3\u03bf\u03c6\u03b9\u03b1",
       true,
       false,
       false,
       false,
       {"0:1 9"}},
      {"a low byte of another character does not match a Latin letter",
       {u"\u0461\u0441"},
       true,
       u"a",
       true,
       false,
       false,
       false,
       {}},
      {"never across UTF-16 units: the bytes 00 62 61 00 hold 62 61 at an odd offset",
       {u"\u6200\u0061"},
       true,
       u"\u6162",
       true,
       true,
       false,
       false,
       {}},
      {"half a surrogate pair is not a match",
       {u"x\U0001F600" + std::u16string(1, char16_t(0xDE00))},
       true,
       std::u16string(1, char16_t(0xDE00)),
       true,
       true,
       false,
       false,
       {"0:4 1"}},
      {"match case skips items without the text and finds it behind them",
       {u"abc", u"xyz", u"xAbc abc"},
       false,
       u"abc",
       true,
       true,
       false,
       false,
       {"0:1 3", "2:6 3"}},
      {"match case backward over several items",
       {u"abc", u"xyz", u"xAbc abc"},
       false,
       u"abc",
       false,
       true,
       false,
       false,
       {"2:6 3", "0:1 3"}},
      {"match case, accented text in a single-byte code page",
       {u"ete", u"l'\u00e9t\u00e9 \u00c9t\u00e9 \u00e9t\u00e9"},
       false,
       u"\u00e9t\u00e9",
       true,
       true,
       false,
       false,
       {"1:3 3", "1:11 3"}},
      {"match case, an accented pattern is not in plain ASCII text",
       {u"ete Ete"},
       false,
       u"\u00e9te",
       true,
       true,
       false,
       false,
       {}},
      {"match case on Unicode items",
       {u"\u00e9t\u00e9 abc", u"xyz", u"abc\u4e00abc"},
       true,
       u"abc",
       true,
       true,
       false,
       false,
       {"0:5 3", "2:1 3", "2:5 3"}},
      {"match case whole word", {u"cat", u"concat cat"}, false, u"cat", true, true, true, false, {"0:1 3", "1:8 3"}},
      {"'?' matches only itself", {u"a?b ab"}, false, u"?", true, false, false, false, {"0:2 1"}},
      {"a character the code page cannot hold is not a '?'",
       {u"what? yes"},
       false,
       u"\u4e00",
       true,
       false,
       false,
       false,
       {}},
      {"regular expression",
       {u"page pages paged"},
       false,
       u"pag[a-z]+",
       true,
       false,
       false,
       true,
       {"0:1 4", "0:6 5", "0:12 5"}},
      {"regular expression, match case honoured", {u"Page page"}, false, u"p.ge", true, true, false, true, {"0:6 4"}},
      {"regular expression on Unicode text gives character positions",
       {u"\u00e9t\u00e9 \u00e9t\u00e9s"},
       true,
       u"\u00e9t\u00e9s?",
       true,
       false,
       false,
       true,
       {"0:1 3", "0:5 4"}},
      {"regular expression backward and whole word",
       {u"ab abc ab"},
       false,
       u"a.",
       false,
       false,
       true,
       true,
       {"0:8 2", "0:1 2"}},
      {"upper-case escapes keep their meaning without match case",
       {u"ab, Cd 12"},
       false,
       u"\\W+\\S\\D",
       true,
       false,
       false,
       true,
       {"0:3 4"}},
      {"a range from an upper-case letter without match case",
       {u"xY_z"},
       false,
       u"[Z-a]+",
       true,
       false,
       false,
       true,
       {"0:3 2"}},
      {"a runaway expression that begins with a letter finds nothing",
       {std::u16string(60, u'a') + u"c"},
       false,
       u"a(a+)+b",
       true,
       false,
       false,
       true,
       {}},
      {"a bad expression finds nothing", {u"a(b"}, false, u"a(", true, false, false, true, {}},
      {"an expression that only matches empty selects nothing", {u"abc"}, false, u"x*", true, false, false, true, {}},
      {"whole word in curly quotes, single-byte text",
       {u"\u201ccaf\u00e9\u201d and \u2018caf\u00e9\u2019s"},
       false,
       u"caf\u00e9",
       true,
       false,
       true,
       false,
       {"0:2 4", "0:13 4"}},
      {"whole word in curly quotes, Unicode text",
       {u"\u201ccaf\u00e9\u201d and \u2018caf\u00e9\u2019"},
       true,
       u"caf\u00e9",
       true,
       false,
       true,
       false,
       {"0:2 4", "0:13 4"}},
      {"whole word in curly quotes, backward and match case",
       {u"\u2018Caf\u00e9\u2019 \u201cCaf\u00e9\u201d"},
       false,
       u"Caf\u00e9",
       false,
       true,
       true,
       false,
       {"0:9 4", "0:2 4"}},
      {"whole word in curly quotes, regular expression",
       {u"\u201ccaf\u00e9\u201d cafe\u0301s"},
       true,
       u"caf.",
       true,
       false,
       true,
       true,
       {"0:2 4"}},
      {"a no-break space separates words", {u"a\u00a0cat\u00a0b"}, true, u"cat", true, false, true, false, {"0:3 3"}},
  };
  for (const TSearchCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    // Tall enough that every item of a case is on screen, since a search without a selection
    // starts from the visible items.
    t.D.Height = 1000;
    // Style 1 holds Unicode text and style 0 stays single-byte, so both kinds of item can be
    // built.
    t.Text(1).Unicode = true;
    for (const std::u16string &s : c.Items) {
      if (c.Unicode) t.AddW(s, 0, 1);
      else t.Add(RawUnicodeToAnsi(1252, W(s)));
    }
    t.D.Format();
    EXPECT_EQ(FindAll(t, c.Text, c.Down, c.MatchCase, c.WholeWord, c.RegExpr), c.Expected);
  }
}

TEST(Search, EmptyTextOrEmptyDocumentFindsNothing) {
  TDoc t;
  t.D.Format();
  EXPECT_FALSE(t.D.FindText(true, false, false, W(u"a"), false));
  t.Add("abc");
  t.D.Format();
  // An empty pattern finds nothing even though the document has text.
  EXPECT_FALSE(t.D.FindText(true, false, false, "", false));
}

TEST(Search, AnEmptySelectionIsDroppedAndTheSearchStartsAtTheFirstVisibleItem) {
  TDoc t;
  t.Add("ab ab");
  t.D.Format();
  // An empty selection at offset 5 is dropped, so the search starts at the first visible item and
  // finds the "ab" at offset 1, not the one at 4.
  t.D.SelectRange(0, 5, 0, 5);
  ASSERT_TRUE(t.D.FindText(true, false, false, W(u"ab"), false));
  int32_t si, ei, so, eo;
  t.D.GetSelectionAsItems(si, ei, so, eo, true);
  EXPECT_EQ(so, 1);
}

TEST(Search, BackwardWithoutSelectionStartsAfterTheLastVisibleItem) {
  TDoc t;
  // Twenty one-line items in a view about four lines high leave most items off screen.
  for (int i = 0; i < 20; ++i) t.Add("hit");
  t.D.Height = 100; // about four lines visible
  t.D.Format();
  ASSERT_TRUE(t.D.FindText(false, false, false, W(u"hit"), false));
  int32_t si, ei, so, eo;
  t.D.GetSelectionAsItems(si, ei, so, eo, true);
  // A backward search starting behind item 19 would find item 19; a hit below 10 shows it started
  // behind the last visible item.
  EXPECT_LT(si, 10);
}

// The word walk over a document, for comparing its words with whole-word search.
class TWordList : public TRVWordEnumerator {
public:
  std::vector<std::string> Words;
  bool ProcessWord() override {
    Words.push_back(CurrentWord);
    return true;
  }
};

// Gives the word walk the document under test as the document it walks.
class TTopEditor : public TRVWordEnumEditor {
public:
  explicit TTopEditor(TCustomRVData &D) : Doc(D) {}
  TCustomRVData &Doc;
  TCustomRVData &TopDocument() override { return Doc; }
};

TEST(Search, WholeWordsAreTheWordsOfTheWordWalk) {
  // Every word the word walk gives is found as a whole word as often as the walk gives it,
  // in single-byte and in Unicode text, between every kind of default delimiter.
  const std::u16string text =
      u"\u201cGreen\u201d tomatoes, (green) \u2018beans\u2019; peas-and-beans \u00a0soil=green+water?"
      u" \u201cbeans\u201d [peas] {soil}";
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "Unicode" : "single-byte");
    TDoc t;
    t.Text(1).Unicode = true;
    if (unicode) t.AddW(text, 0, 1);
    else t.Add(RawUnicodeToAnsi(1252, W(text)));
    t.D.Format();
    TTopEditor editor(t.D);
    TWordList walk;
    ASSERT_TRUE(walk.Run(editor, true));
    // The hyphen in "peas-and-beans" splits it, so the text yields thirteen words, counting each
    // repeat.
    ASSERT_EQ(walk.Words.size(), 13u);
    std::map<std::string, int> counts;
    // With match case on, "Green" and "green" count as different words.
    for (const std::string &w : walk.Words) ++counts[w];
    for (const auto &[word, count] : counts) {
      SCOPED_TRACE(word);
      // Walk words come back as code page 1252 bytes and are turned back into UTF-16 for the
      // search.
      const std::u16string wide = RawToWide(AnsiToRawUnicode(1252, word));
      EXPECT_EQ(static_cast<int>(FindAll(t, wide, true, true, true).size()), count);
    }
  }
}

// Every hit of repeated searches in one direction, and the units of text they read.
int64_t UnitsToFindAll(TDoc &T, const std::u16string &Text, bool Down, bool MatchCase, bool WholeWord, bool RegExpr,
                       size_t Expected) {
  // TextSearchUnitsRead is a running counter, so the cost of this run is the difference taken
  // before and after it; the hits are counted without a limit.
  T.D.Deselect();
  const int64_t before = TextSearchUnitsRead();
  size_t hits = 0;
  while (T.D.FindText(Down, MatchCase, WholeWord, W(Text), RegExpr)) ++hits;
  EXPECT_EQ(hits, Expected);
  return TextSearchUnitsRead() - before;
}

TEST(Search, RepeatedSearchesThroughOneParagraphReadItOnce) {
  // Find-next through one long item reads from each hit to the next, not the rest of the
  // item each time: four times the matches take about four times the work, not sixteen.
  // Upwards this holds for texts whose occurrences cannot overlap.
  struct TCase {
    const char *Name;
    bool Down, Unicode, MatchCase, WholeWord, RegExpr;
    std::u16string Text;
  };
  const TCase cases[] = {
      {"plain", true, false, false, false, false, u"pea"},
      {"match case", true, false, true, false, false, u"pea"},
      {"whole words, Unicode", true, true, false, true, false, u"pea"},
      {"accented single-byte text", true, false, false, true, false, u"p\u00e9a"},
      {"regular expression", true, true, false, false, true, u"p.a"},
      {"up", false, false, false, false, false, u"pea"},
      {"up, whole words, Unicode, match case", false, true, true, true, false, u"pea"},
      {"up, accented single-byte text", false, false, false, true, false, u"p\u00e9a"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t units[2] = {0, 0};
    for (const int k : {0, 1}) {
      // The second paragraph holds four times as many words as the first.
      const size_t n = k == 0 ? 2000 : 8000;
      std::u16string para;
      // Even-numbered words are the pattern's word, plain or accented to match c.Text, so n words
      // hold (n + 1) / 2 hits: 2000 words give 1000.
      for (size_t i = 0; i < n; ++i) para += i % 2 ? u"bean " : (c.Text[1] == u'e' ? u"pea " : u"p\u00e9a ");
      const size_t hits = (n + 1) / 2;
      TDoc t;
      t.D.Width = 400;
      // A huge height keeps the whole paragraph visible, so a search without a selection starts at
      // its beginning.
      t.D.Height = 1 << 30;
      t.Text(1).Unicode = true;
      if (c.Unicode) t.AddW(para, 0, 1);
      else t.Add(RawUnicodeToAnsi(1252, W(para)));
      t.D.Format();
      units[k] = UnitsToFindAll(t, c.Text, c.Down, c.MatchCase, c.WholeWord, c.RegExpr, hits);
    }
    EXPECT_GT(units[0], 0);
    // Reading from each hit to the next grows about four-fold; reading the rest of the item for
    // each hit would grow about sixteen-fold. The bound of six leaves room for fixed costs.
    EXPECT_LT(units[1], units[0] * 6) << units[0] << " -> " << units[1];
  }
}

TEST(Search, AccentedLettersAnywhereInSingleByteTextAreFoundWhereTheyAre) {
  // An accented letter at every offset of a single-byte paragraph (ASCII text around it is
  // read in blocks, other text through the code page), short paragraphs read whole and long
  // ones in windows: the hits are where the text puts them, for plain text and expressions.
  for (const size_t length : {40u, 700u}) {
    // Stopping at 32 keeps the accented word, at at..at+3, clear of the plain "pea" placed near
    // the end of the 40-character paragraph.
    for (size_t at = 0; at + 8 <= 40; ++at) {
      SCOPED_TRACE("length " + std::to_string(length) + ", accent at " + std::to_string(at));
      std::u16string para(length, u'x');
      para.replace(at, 4, u"péa ");
      // The plain word fills 0-based positions length-4..length-2, which is 1-based offset
      // length-3, and one 'x' is left after it.
      para.replace(length - 4, 3, u"pea");
      TDoc t;
      t.D.Width = 400;
      t.D.Height = 1 << 30;
      t.Add(RawUnicodeToAnsi(1252, W(para)));
      t.D.Format();
      const std::string accented = "0:" + std::to_string(at + 1) + " 3",
                        plain = "0:" + std::to_string(length - 3) + " 3";
      EXPECT_EQ(FindAll(t, u"péa", true), std::vector<std::string>({accented}));
      // Without match case, the upper-case pattern finds the same accented word.
      EXPECT_EQ(FindAll(t, u"PÉA", true), std::vector<std::string>({accented}));
      // The expression matches both words, the accented one first since it always lies earlier.
      EXPECT_EQ(FindAll(t, u"p.a", true, false, false, true), std::vector<std::string>({accented, plain}));
      EXPECT_EQ(FindAll(t, u"pea", true), std::vector<std::string>({plain}));
    }
  }
}

// Every match of an expression by find-next as the search defines it: in each paragraph the
// first match that selects something in the text from the search start, searched afresh from
// behind each hit. The expression engine is asked directly, one piece at a time.
std::vector<std::string> FreshExpressionHits(const std::vector<std::u16string> &Paras, const std::u16string &Pattern) {
  // The second argument matches case-insensitively, like FindAll's default with match case off.
  std::vector<std::string> r;
  const auto matcher = CreateRegexMatcher(Pattern, true);
  for (size_t item = 0; item < Paras.size(); ++item) {
    // Each paragraph is searched in substrings beginning at from, so anchors and look-behinds see
    // the substring's start as the text's start, as a fresh search would.
    for (int32_t from = 0; from <= static_cast<int32_t>(Paras[item].size());) {
      const std::u16string piece = Paras[item].substr(static_cast<size_t>(from));
      int32_t start = 0, length = 0, pos = 0;
      bool found = false;
      // Empty matches are skipped by retrying one past their start; a piece with no non-empty
      // match ends the paragraph.
      while (pos <= static_cast<int32_t>(piece.size()) && (found = matcher->Find(piece, pos, start, length)) &&
             length == 0)
        pos = start + 1;
      if (!found || length == 0) break;
      // For "ab ab" and "a+": the piece from 0 gives start 0, "0:1 1", then from is 1 and the
      // piece "b ab" gives start 2, "0:4 1".
      r.push_back(std::to_string(item) + ":" + std::to_string(from + start + 1) + " " + std::to_string(length));
      from += start + length;
    }
  }
  return r;
}

TEST(Search, ExpressionHitsAreThoseOfFreshSearchesFromEachHit) {
  // Expressions that look only ahead go on from a hit to the next within the piece of the
  // paragraph read (short paragraphs whole, long ones in pieces, where matches that look at
  // the piece's end are searched again); anchors, word boundaries and look-behinds are
  // searched afresh from each hit. Either way the hits are those the search defines, in
  // single-byte and Unicode paragraphs.
  std::mt19937 rng(37);
  const std::u16string pieces[] = {u"ab", u"ba", u"b", u" ", u"a", u"é", u"x"};
  const std::u16string patterns[] = {u"a+",    u"b*",   u"(ab|ba)",     u"[a-z]+ ", u"x?",
                                     u"é.",    u"^a",   u"\\ba\\w",     u"(?<=b)a", u"a$",
                                     u"[^a]b", u"\\Bb", u"a(?=[^x]*x)", u"b.*a",    u"B[A ]"};
  for (int doc = 0; doc < 12; ++doc) {
    const bool unicode = doc % 2 == 0;
    std::vector<std::u16string> paras;
    for (int p = 0; p < 6; ++p) {
      std::u16string para;
      // Paragraphs 4 and 5 can reach 3000 and 900 characters, long enough to be read in pieces,
      // while the others stay short and are read whole.
      const size_t len = 1 + rng() % (p == 5 ? 900 : p == 4 ? 3000 : 120);
      while (para.size() < len) para += pieces[rng() % std::size(pieces)];
      paras.push_back(para);
    }
    TDoc t;
    t.D.Width = 300;
    t.D.Height = 1 << 30;
    t.Text(1).Unicode = true;
    for (const std::u16string &para : paras) {
      if (unicode) t.AddW(para, 0, 1);
      else t.Add(RawUnicodeToAnsi(1252, W(para)));
    }
    t.D.Format();
    for (const std::u16string &pattern : patterns) {
      SCOPED_TRACE("document " + std::to_string(doc) + ", pattern " + W(pattern));
      // Hits must equal those of fresh searches from behind each hit; the limit of 5000 is above
      // any count these paragraphs can give.
      EXPECT_EQ(FindAll(t, pattern, true, false, false, true, 5000), FreshExpressionHits(paras, pattern));
    }
  }
}

// Text for a trace: ASCII as it is, other units as \uXXXX.
std::string Shown(const std::u16string &S) {
  // Keeps traces readable: only printable ASCII is written as itself.
  std::string r;
  for (const char16_t c : S) {
    if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      r += hex;
    }
  }
  return r;
}

TEST(Search, TheExpressionMatcherFindsWhatTheEngineFindsFromEveryPlace) {
  // The matcher tries expressions that begin with a letter or digit only where a match can
  // begin; from every start, and going on from each match, it finds what the engine's own
  // search finds, and says that it looked at the text's end whenever the engine did. The
  // texts hold the characters that fold to ASCII letters or begin with them when folded
  // (long s, Kelvin sign, sharp s, ligatures, dotted capital I), surrogate pairs and halves.
  std::mt19937 rng(20261213);
  const std::u16string pieces[] = {u"s",
                                   u"S",
                                   u"\u017f",
                                   u"t",
                                   u"T",
                                   u"k",
                                   u"K",
                                   u"\u212a",
                                   u"\u00df",
                                   u"\ufb06",
                                   u"\u0130",
                                   u"i",
                                   u"x",
                                   u"a",
                                   u"b",
                                   u" ",
                                   u"1",
                                   u"\U0001F600",
                                   std::u16string(1, char16_t(0xDC00)),
                                   u"\u1e97",
                                   u"e",
                                   u"\u0307"};
  const std::u16string patterns[] = {u"t[a-z]+s",    u"st",       u"ss",       u"k.",      u"s+",          u"a(?=b)",
                                     u"tat",         u"i",        u"K",        u"x\\b",    u"1[0-9]*",     u"t.*x",
                                     u"S\\w+",       u"a b",      u"a(?:b|x)", u"a*",      u"s(?<=ss)",    u"T\u0308",
                                     u"i\u0307",     u"a\\Qb\\E", u"b(?:a)+",  u"1+?a",    u"a{2}",        u"k\\G",
                                     u"s[a-z0-9 ]x", u"tA",       u"T[A-Z]+",  u"ab?",     u"a[b]{0}x",    u"s[k]",
                                     u"a[Z-a]",      u"k\\E?",    u"tt+",      u"s[st]*k", u"a[ab]\\Q?\\E"};
  std::vector<std::u16string> texts;
  for (int k = 0; k < 40; ++k) {
    std::u16string text;
    const size_t len = rng() % 40;
    while (text.size() < len) text += pieces[rng() % std::size(pieces)];
    texts.push_back(text);
  }
  // A long run of 'a' ending in 'b' exercises repetition over hundreds of characters.
  texts.push_back(std::u16string(300, u'a') + u"b");
  for (const bool caseless : {true, false}) {
    for (const std::u16string &pattern : patterns) {
      SCOPED_TRACE(Shown(pattern) + (caseless ? " without case" : " with case"));
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexPattern> compiled(
          icu::RegexPattern::compile(icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())),
                                     caseless ? UREGEX_CASE_INSENSITIVE : 0, status));
      const auto ours = CreateRegexMatcher(pattern, caseless);
      // Patterns the engine rejects must be invalid for the matcher as well, and valid ones valid.
      ASSERT_EQ(ours->Valid(), U_SUCCESS(status));
      if (!compiled) continue;
      std::unique_ptr<icu::RegexMatcher> engine(compiled->matcher(status));
      for (const std::u16string &text : texts) {
        SCOPED_TRACE(Shown(text));
        const icu::UnicodeString subject(text.data(), static_cast<int32_t>(text.size()));
        // Every start offset, including the text's end, is compared, and each chain of later
        // matches from there.
        for (int32_t from = 0; from <= static_cast<int32_t>(text.size()); ++from) {
          engine->reset(subject);
          status = U_ZERO_ERROR;
          bool found = engine->find(from, status), hitEnd = false;
          int32_t start = -1, length = -1;
          bool ok = ours->Find(text, from, start, length, &hitEnd);
          for (int step = 0;; ++step) {
            ASSERT_EQ(ok, found) << "from " << from << ", match " << step;
            // Only one direction is required: when the engine reached the text's end, the matcher
            // must say so too.
            if (engine->hitEnd()) EXPECT_TRUE(hitEnd) << "from " << from << ", match " << step;
            if (!found) break;
            ASSERT_EQ(start, engine->start(status)) << "from " << from << ", match " << step;
            ASSERT_EQ(start + length, engine->end(status)) << "from " << from << ", match " << step;
            // find without a start continues behind the previous match, as FindNext does from
            // start and length.
            found = engine->find(status);
            ok = ours->FindNext(start, length, &hitEnd);
          }
        }
      }
    }
  }
}

TEST(Search, ExpressionHitsFollowAParagraphChangedBetweenSearches) {
  // What find-next keeps of a paragraph serves only while the paragraph holds the same text
  // in the same way; a change between two searches is searched as it now reads.
  struct TCase {
    const char *Name;
    const char *Text;
    std::function<void(TDoc &)> Change;
    std::vector<std::string> Next; // the hits after the first, once changed
  };
  const TCase cases[] = {
      {"nothing changed", "tas tbs tcs", [](TDoc &) {}, {"0:5 3", "0:9 3", "1:1 3"}},
      {"a match taken away in place",
       "tas tbs tcs",
       [](TDoc &T) { T.D.ItemList().Strings(0)[6] = 'x'; },
       {"0:9 3", "1:1 3"}},
      {"a match made in place",
       "tas tbx tcs",
       [](TDoc &T) { T.D.ItemList().Strings(0)[6] = 's'; },
       {"0:5 3", "0:9 3", "1:1 3"}},
      {"another expression searched in between",
       "tas tbs tcs",
       [](TDoc &T) { T.D.FindText(true, false, false, W(u"zzz"), true); },
       {"0:5 3", "0:9 3", "1:1 3"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    t.D.Width = 300;
    t.D.Height = 1 << 30;
    t.Add(c.Text);
    t.Add("tes");
    t.D.Format();
    t.D.Deselect();
    // This first hit, "0:1 3", is taken before the change and is not part of Next.
    ASSERT_TRUE(t.D.FindText(true, false, false, W(u"t.s"), true));
    c.Change(t);
    std::vector<std::string> hits;
    while (t.D.FindText(true, false, false, W(u"t.s"), true) && hits.size() < 10) {
      int32_t si, ei, so, eo;
      t.D.GetSelectionAsItems(si, ei, so, eo, true);
      hits.push_back(std::to_string(si) + ":" + std::to_string(so) + " " + std::to_string(eo - so));
    }
    EXPECT_EQ(hits, c.Next);
  }
  // A paragraph longer than the piece read at once: matches taken away in place near the
  // first hit and far behind it.
  std::string text;
  // Three hundred copies of "tas " make 1200 characters, more than is read in one piece.
  for (int i = 0; i < 300; ++i) text += "tas ";
  TDoc t;
  t.D.Width = 300;
  t.D.Height = 1 << 30;
  t.Add(text);
  t.Add("tes");
  t.D.Format();
  t.D.Deselect();
  ASSERT_TRUE(t.D.FindText(true, false, false, W(u"t.s"), true));
  // Index 6 breaks the second match; index 802 is the 's' of match 200 (0-based), far behind the
  // first hit.
  t.D.ItemList().Strings(0)[6] = 'x';
  t.D.ItemList().Strings(0)[4 * 200 + 2] = 'x';
  std::vector<std::string> hits, expected;
  for (int k = 2; k < 300; ++k)
    if (k != 200) expected.push_back("0:" + std::to_string(4 * k + 1) + " 3");
  expected.push_back("1:1 3");
  while (t.D.FindText(true, false, false, W(u"t.s"), true) && hits.size() < 400) {
    int32_t si, ei, so, eo;
    t.D.GetSelectionAsItems(si, ei, so, eo, true);
    hits.push_back(std::to_string(si) + ":" + std::to_string(so) + " " + std::to_string(eo - so));
  }
  EXPECT_EQ(hits, expected);
}

TEST(Search, BackwardFindsTheMatchesOfForward) {
  // Texts whose occurrences cannot overlap: searching up finds the matches searching down
  // finds, in reverse order, in long random paragraphs of short words.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> pick(0, 999);
  const std::u16string pieces[] = {u"ab", u"ba", u"b", u" ", u"\u00e9", u"A", u"\U0001F600", u"\u201c"};
  for (int doc = 0; doc < 30; ++doc) {
    SCOPED_TRACE(doc);
    const bool unicode = doc % 2 == 0;
    std::u16string para;
    // Paragraphs run from 50 to 3049 characters, so both short and long reading are used.
    const int len = 50 + pick(rng) % 3000;
    while (static_cast<int>(para.size()) < len) para += pieces[static_cast<size_t>(pick(rng)) % std::size(pieces)];
    TDoc t;
    t.D.Width = 300;
    t.D.Height = 1 << 30;
    t.Text(1).Unicode = true;
    if (unicode) t.AddW(para, 0, 1);
    else t.Add(RawUnicodeToAnsi(1252, W(para)));
    t.D.Format();
    // None of these can overlap with itself, so searching down and up must find the same set.
    for (const std::u16string text : {u"ab", u"a b", u"b\u00e9"}) {
      for (const bool matchCase : {false, true}) {
        SCOPED_TRACE(std::string(matchCase ? "match case " : "") + RawUnicodeToAnsi(1252, W(text)));
        const auto all = [&](bool Down) {
          std::vector<std::string> r;
          t.D.Deselect();
          while (t.D.FindText(Down, matchCase, false, W(text), false)) {
            int32_t si, ei, so, eo;
            t.D.GetSelectionAsItems(si, ei, so, eo, true);
            r.push_back(std::to_string(si) + ":" + std::to_string(so) + " " + std::to_string(eo - so));
          }
          return r;
        };
        std::vector<std::string> down = all(true), up = all(false);
        // "ab" is one of the pieces, so it is expected to occur; this keeps the comparison from
        // passing on two empty lists.
        if (text == u"ab") EXPECT_FALSE(down.empty());
        std::reverse(up.begin(), up.end());
        EXPECT_EQ(up, down);
      }
    }
  }
}

// ---- copying ----

class TFakeClipboard : public TClipboard {
public:
  // Every clipboard call in order, so tests can check both which formats were set and the sequence
  // around them.
  std::vector<std::string> Calls;
  // The bytes last set for each format name.
  std::map<std::string, std::string> Formats;
  // When set, Assign throws before recording, so a failed picture leaves no "picture" entry.
  bool FailPicture = false;
  void Clear() override {
    Calls.push_back("clear");
    // Clearing also drops the stored formats, like a real clipboard clear.
    Formats.clear();
  }
  void Open() override { Calls.push_back("open"); }
  void Close() override { Calls.push_back("close"); }
  void SetTextBuf(const std::string &Text) override {
    Calls.push_back("text");
    // Plain text is stored under the name "CF_TEXT".
    Formats["CF_TEXT"] = Text;
  }
  void SetAsHandle(const std::string &Format, const std::string &Bytes) override {
    Calls.push_back(Format);
    Formats[Format] = Bytes;
  }
  void Assign(const TGraphic &) override {
    if (FailPicture) throw std::runtime_error("no picture");
    Calls.push_back("picture");
  }
};

struct TClipboardScope {
  TFakeClipboard Fake;
  // Installs the fake as the platform clipboard for this scope and removes it again in the
  // destructor, so each case starts with an empty record.
  TClipboardScope() { plat::SetClipboard(&Fake); }
  ~TClipboardScope() { plat::SetClipboard(nullptr); }
};

// Writes a fixed RTF body so the test can compare the clipboard's RTF bytes exactly.
bool FakeRtf(TCustomRVData &, TStream &Stream, TColor, const TRVBackground *) {
  Stream.WriteBytes("{\\rtf1 x}");
  return true;
}

TEST(Copy, FormatsByOption) {
  struct TCase {
    const char *Name;
    TRVOptions Options;
    std::vector<std::string> Calls;
  };
  // The image option adds nothing when the selection holds only text, and text plus Unicode text
  // sets only the Unicode format.
  const std::vector<TCase> cases = {
      {"text only", rvoAutoCopyText, {"clear", "open", "text", "close"}},
      {"text and Unicode text: only Unicode text",
       rvoAutoCopyText | rvoAutoCopyUnicodeText,
       {"clear", "open", "CF_UNICODETEXT", "close"}},
      {"every format, in order",
       rvoAutoCopyText | rvoAutoCopyUnicodeText | rvoAutoCopyRVF | rvoAutoCopyRTF | rvoAutoCopyImage,
       {"clear", "open", "RichPane Format", "CF_UNICODETEXT", "Rich Text Format", "close"}},
  };
  // The RTF writer is installed for these cases and removed afterwards so other tests do not see
  // it.
  SetRtfSelectionWriter(FakeRtf);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TClipboardScope clip;
    TDoc t;
    t.D.SetOptions(c.Options);
    t.Add("hello world");
    t.D.Format();
    // Offsets 1 to 6 select the first five characters, "hello".
    t.D.SelectRange(0, 1, 0, 6);
    EXPECT_TRUE(t.D.CopySelection(clNone, nullptr));
    EXPECT_EQ(clip.Fake.Calls, c.Calls);
    if (clip.Fake.Formats.count("CF_TEXT")) EXPECT_EQ(clip.Fake.Formats["CF_TEXT"], "hello");
    if (clip.Fake.Formats.count("CF_UNICODETEXT"))
      EXPECT_EQ(clip.Fake.Formats["CF_UNICODETEXT"], W(u"hello") + std::string(2, '\0'));
    if (clip.Fake.Formats.count("Rich Text Format")) EXPECT_EQ(clip.Fake.Formats["Rich Text Format"], "{\\rtf1 x}");
  }
  SetRtfSelectionWriter(nullptr);
}

TEST(Copy, RvfBlockStartsWithItsLength) {
  TClipboardScope clip;
  TDoc t;
  t.D.SetOptions(rvoAutoCopyRVF);
  t.Add("hello world");
  t.D.Format();
  t.D.SelectRange(0, 1, 0, 6);
  ASSERT_TRUE(t.D.CopySelection(clNone, nullptr));
  const std::string &block = clip.Fake.Formats["RichPane Format"];
  ASSERT_GE(block.size(), 4u);
  // The first four bytes are read as a little-endian length; the top byte is widened to uint32_t
  // before the 24-bit shift so a value of 0x80 or more cannot overflow int.
  const uint32_t n = static_cast<uint8_t>(block[0]) | (static_cast<uint8_t>(block[1]) << 8) |
                     (static_cast<uint8_t>(block[2]) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(block[3])) << 24);
  // The length counts only the bytes after the four-byte prefix.
  EXPECT_EQ(n + 4, block.size());
  // The block reads back as the selected text.
  TDoc back;
  // Loading starts behind the length prefix, at the RVF data itself.
  TReadOnlyMemoryStream s(std::string_view(block).substr(4));
  TColor color = clNone;
  ASSERT_TRUE(back.D.LoadRvf(s, color, nullptr, nullptr));
  ASSERT_EQ(back.D.ItemCount(), 1);
  EXPECT_EQ(back.D.ItemRawText(0), "hello");
}

TEST(Copy, EmptySelectionLeavesTheClipboardButIsEnabled) {
  TClipboardScope clip;
  TDoc t;
  t.D.SetOptions(rvoAutoCopyText | rvoAutoCopyRVF | rvoAutoCopyImage | rvoAutoCopyRTF | rvoAutoCopyUnicodeText);
  t.Add("abc");
  t.D.Format();
  // With nothing selected, copying reports success but touches the clipboard not at all.
  EXPECT_TRUE(t.D.CopySelection(clNone, nullptr));
  EXPECT_TRUE(clip.Fake.Calls.empty());
  t.D.SetOptions(0);
  t.D.SelectRange(0, 1, 0, 3);
  // With a selection but no copy options, copying returns false and still writes nothing.
  EXPECT_FALSE(t.D.CopySelection(clNone, nullptr));
  EXPECT_TRUE(clip.Fake.Calls.empty());
}

TEST(Copy, PictureAndAFailingPictureCopy) {
  class TPic : public TTestBoxItem {
  public:
    // A 10 by 10 box item whose image is a 10 by 10 bitmap.
    TPic(TCustomRVData *D) : TTestBoxItem(D, 10, 10), Image(10, 10) {}
    TBitmap Image;
    // GetImage is const but returns a non-const pointer, hence the cast on the member.
    TGraphic *GetImage() const override { return const_cast<TBitmap *>(&Image); }
  };
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "placed");
    TClipboardScope clip;
    clip.Fake.FailPicture = fail;
    TDoc t;
    t.D.SetOptions(rvoAutoCopyImage | rvoAutoCopyUnicodeText);
    t.AddItem(std::make_unique<TPic>(&t.D), 0);
    t.D.Format();
    // For this non-text item, offsets 0 and 1 select the whole item.
    t.D.SelectRange(0, 0, 0, 1);
    EXPECT_TRUE(t.D.CopySelection(clNone, nullptr));
    // A failing picture copy drops only the picture: the Unicode text is still set, the clipboard
    // is closed, and CopySelection still returns true.
    const std::vector<std::string> expected =
        fail ? std::vector<std::string>{"clear", "open", "CF_UNICODETEXT", "close"}
             : std::vector<std::string>{"clear", "open", "picture", "CF_UNICODETEXT", "close"};
    EXPECT_EQ(clip.Fake.Calls, expected);
  }
}

} // namespace
