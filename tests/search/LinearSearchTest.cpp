// The linear search over a made-up notes tree: note rows, occurrence rows, scores, snippets,
// match kinds, the occurrence cap and the password rule; whole words as the view's search and
// the word walk find them; and the results' sort.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVWordEnum.h"
#include "search/LinearSearch.h"

namespace {

struct TFakeNote {
  TFakeNote(int32_t Id, int32_t Type, std::u16string Title_, std::u16string Text2_ = {}, std::u16string Text3_ = {},
            std::u16string Text4_ = {}, std::u16string Body_ = {}, bool Locked_ = false)
      : NoteId(Id), NoteType(Type), Title(std::move(Title_)), Text2(std::move(Text2_)), Text3(std::move(Text3_)),
        Text4(std::move(Text4_)), Body(std::move(Body_)), Locked(Locked_) {}
  int32_t NoteId;
  int32_t NoteType;
  std::u16string Title, Text2, Text3, Text4, Body;
  bool Locked;
  int32_t ImageIndex = 7;
};

class TFakeSource : public ISearchNoteSource {
public:
  std::vector<TFakeNote> Notes;
  std::vector<int32_t> BodiesRead;
  int32_t NoteCount() const override { return static_cast<int32_t>(Notes.size()); }
  bool NoteSearchable(int32_t I) const override { return !Notes[static_cast<std::size_t>(I)].Locked; }
  TSearchNote Note(int32_t I) const override {
    const TFakeNote &n = Notes[static_cast<std::size_t>(I)];
    return {n.NoteId, n.NoteType, n.ImageIndex, n.Title, n.Text2, n.Text3, n.Text4, !n.Body.empty()};
  }
  std::u16string BodyText(int32_t I) override {
    BodiesRead.push_back(I);
    return Notes[static_cast<std::size_t>(I)].Body;
  }
};

TSearchResults Search(TFakeSource &S, const std::u16string &Text) { return LinearSearch(S, BuildSearchWordList(Text)); }

TEST(LinearSearch, BodyOccurrencesWithPositionsScoreAndSnippets) {
  TFakeSource s;
  s.Notes.push_back({1, 2, u"Pets", u"", u"", u"", u"The cat sat. Cat!"});
  const TSearchResults r = Search(s, u"cat");
  ASSERT_EQ(r.Rows.size(), 1u);
  const TSearchResultNode &row = r.Rows[0];
  EXPECT_EQ(row.Data.NoteId, 1);
  EXPECT_EQ(row.Data.Title, u"Pets");
  EXPECT_EQ(row.Data.ImageIndex, 7);
  EXPECT_EQ(row.Data.RowKind, srkNote);
  EXPECT_EQ(row.Data.MatchKind, smkBody);
  EXPECT_EQ(row.Data.Score, 2);
  EXPECT_EQ(row.Data.Position, -1);
  EXPECT_EQ(row.Data.SearchText, u"cat");
  ASSERT_EQ(row.Occurrences.size(), 2u);
  EXPECT_EQ(row.Occurrences[0].Position, 5);
  EXPECT_EQ(row.Occurrences[0].Occurrence, 1);
  EXPECT_EQ(row.Occurrences[0].Snippet, u"...cat sat. Cat!...");
  EXPECT_EQ(row.Occurrences[1].Position, 14);
  EXPECT_EQ(row.Occurrences[1].Occurrence, 2);
  EXPECT_EQ(row.Occurrences[1].Snippet, u"...Cat!...");
  for (const auto &o : row.Occurrences) {
    EXPECT_EQ(o.RowKind, srkOccurrence);
    EXPECT_EQ(o.MatchKind, smkBody);
    EXPECT_EQ(o.NoteId, 1);
  }
  EXPECT_EQ(r.Counter, 2);
}

// Letters the system code page cannot hold are compared as the letters they are (without
// regard to case), never as its default character: under each page a word matches only itself.
TEST(LinearSearch, LettersOutsideTheCodePageMatchOnlyThemselves) {
  const int before = plat::SystemCodePage();
  const struct {
    const char16_t *Word;
    int32_t Note; // 0: none
  } cases[] = {
      {u"\u65E5\u672C\u8A9E", 3},    // Japanese
      {u"\u0416\u0423\u041A", 1},    // Russian, other case
      {u"\u0436\u043E\u043A", 0},    // as many letters, other ones
      {u"p\u0159\u00EDli\u0161", 2}, // Czech
      {u"p\u0159\u00EDla\u0161", 0},
      {u"\u0436\u0443\u043A \u043A\u043B\u0438\u0435\u043D\u0442", 1}, // all words in one note
      {u"\U0001F600", 0},                                              // a pair never matches what holds other pairs
  };
  for (int page : {1252, 1251, 932}) {
    plat::SetSystemCodePage(page);
    TFakeSource s;
    s.Notes.push_back({1, 2, u"Ru", u"", u"", u"", u"\u0436\u0443\u043A \u2013 \u041A\u043B\u0438\u0435\u043D\u0442."});
    s.Notes.push_back({2, 2, u"Cz", u"", u"", u"", u"P\u0159\u00EDli\u0161 \U0001F601"});
    s.Notes.push_back({3, 2, u"Ja", u"", u"", u"", u"\u65E5\u672C\u8A9E \u3067\u3059"});
    for (const auto &c : cases) {
      SCOPED_TRACE(plat::Utf16ToUtf8(c.Word) + " under " + std::to_string(page));
      const TSearchResults r = Search(s, c.Word);
      if (c.Note == 0) {
        EXPECT_TRUE(r.Rows.empty());
        continue;
      }
      ASSERT_EQ(r.Rows.size(), 1u);
      EXPECT_EQ(r.Rows[0].Data.NoteId, c.Note);
    }
  }
  plat::SetSystemCodePage(before);
}

TEST(LinearSearch, SnippetAtTheStartHasNoLeadingDots) {
  TFakeSource s;
  s.Notes.push_back({1, 2, u"Pets", u"", u"", u"", u"Cat\r\nfood"});
  const TSearchResults r = Search(s, u"cat");
  ASSERT_EQ(r.Rows.size(), 1u);
  ASSERT_EQ(r.Rows[0].Occurrences.size(), 1u);
  EXPECT_EQ(r.Rows[0].Occurrences[0].Snippet, u"Cat food...");
}

TEST(LinearSearch, AllWordsMustBeInOneText) {
  TFakeSource s;
  s.Notes.push_back({1, 2, u"cat", u"", u"", u"", u"a dog"});
  s.Notes.push_back({2, 2, u"cat and dog", u"", u"", u"", u""});
  const TSearchResults r = Search(s, u"cat  dog"); // two blanks between the words
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0].Data.NoteId, 2);
  EXPECT_EQ(r.Rows[0].Data.MatchKind, smkTitle);
  EXPECT_EQ(r.Rows[0].Data.SearchText, u"cat") << "going to a row looks for the first word";
}

TEST(LinearSearch, MatchKindPriorityAndTitleOnlyRows) {
  struct TCase {
    const char *Name;
    TFakeNote Note;
    int32_t Kind;
  } cases[] = {
      {"title", {1, 0, u"cat", u"", u"", u""}, smkTitle},
      {"text 1 over title", {1, 0, u"cat", u"cat", u"", u""}, smkText2},
      {"text 3 over text 1", {1, 0, u"cat", u"cat", u"", u"cat"}, smkText4},
      {"text 2 over text 3", {1, 0, u"cat", u"cat", u"cat", u"cat"}, smkText3},
      {"body over all", {1, 2, u"cat", u"cat", u"cat", u"cat", u"cat"}, smkBody},
      {"picture note", {1, 3, u"", u"cat", u"", u""}, smkText2},
      {"drawing note", {1, 5, u"", u"", u"", u"cat"}, smkText4},
  };
  for (const auto &c : cases) {
    TFakeSource s;
    s.Notes.push_back(c.Note);
    const TSearchResults r = Search(s, u"cat");
    ASSERT_EQ(r.Rows.size(), 1u) << c.Name;
    EXPECT_EQ(r.Rows[0].Data.MatchKind, c.Kind) << c.Name;
    if (c.Kind != smkBody) {
      EXPECT_EQ(r.Rows[0].Data.Score, 0) << c.Name;
      EXPECT_TRUE(r.Rows[0].Occurrences.empty()) << c.Name;
      EXPECT_EQ(r.Counter, 0) << c.Name;
    }
  }
}

TEST(LinearSearch, FrequentWordGives101Rows) {
  TFakeSource s;
  std::u16string body;
  for (int i = 0; i < 500; ++i) body += u"cat ";
  s.Notes.push_back({1, 2, u"Many", u"", u"", u"", body});
  const TSearchResults r = Search(s, u"cat");
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0].Occurrences.size(), 101u);
  EXPECT_EQ(r.Rows[0].Data.Score, 101);
  EXPECT_EQ(r.Counter, 101);
  EXPECT_EQ(r.Rows[0].Occurrences.back().Occurrence, 101);
  EXPECT_EQ(r.Rows[0].Occurrences.back().Position, 401);
}

TEST(LinearSearch, SkipsLockedNotesAndUnsearchedTypesInTreeOrder) {
  TFakeSource s;
  s.Notes.push_back({1, 2, u"cat one"});
  s.Notes.push_back({2, 2, u"cat locked", u"", u"", u"", u"cat", true});
  s.Notes.push_back({3, 1, u"cat of an unknown type"});
  s.Notes.push_back({4, 4, u"cat picture"});
  s.Notes.push_back({5, 0, u"cat map", u"", u"", u"", u"cat"}); // a map's body is not read
  const TSearchResults r = Search(s, u"cat");
  std::vector<int32_t> ids;
  for (const auto &row : r.Rows) ids.push_back(row.Data.NoteId);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 4, 5}));
  EXPECT_TRUE(s.BodiesRead.empty()) << "no body read: locked, or not rich text";
}

TEST(LinearSearch, NoWordsNoRows) {
  TFakeSource s;
  s.Notes.push_back({1, 2, u"cat"});
  EXPECT_TRUE(Search(s, u"   ").Rows.empty());
}

TEST(LinearSearch, WordsEndAtTheViewsDelimitersOnBothSides) {
  // The sample's "Little and often:" and its compost page, where "green" stands once as a
  // word and often inside "greens".
  TFakeSource s;
  s.Notes.push_back({1, 2, u"Good habits", u"", u"", u"", u"Little and often: ten minutes a day."});
  s.Notes.push_back(
      {2, 2, u"Compost", u"", u"", u"", u"green scraps.\r\nLayer 1: greens, browns.\r\nevergreen (green)"});
  s.Notes.push_back({3, 2, u"Title: often", u"", u"", u"", u"x"});
  const TSearchResults often = Search(s, u"often");
  ASSERT_EQ(often.Rows.size(), 2u);
  EXPECT_EQ(often.Rows[0].Data.NoteId, 1);
  ASSERT_EQ(often.Rows[0].Occurrences.size(), 1u);
  EXPECT_EQ(often.Rows[0].Occurrences[0].Position, 12);
  EXPECT_EQ(often.Rows[1].Data.MatchKind, smkTitle);
  const TSearchResults green = Search(s, u"green");
  ASSERT_EQ(green.Rows.size(), 1u);
  std::vector<int32_t> at;
  for (const auto &o : green.Rows[0].Occurrences) at.push_back(o.Position);
  EXPECT_EQ(at, (std::vector<int32_t>{1, 53})) << "not inside \"greens\" or \"evergreen\"";
  EXPECT_EQ(green.Rows[0].Data.Score, 2);
  EXPECT_EQ(green.Counter, 2);
}

TEST(LinearSearch, EachRowCarriesItsWordAndTheNumberOfItsHit) {
  // "cat dog": the rows are the cat hits, then the dog hits behind the last cat; going to a
  // row finds its word that many times from the start.
  TFakeSource s;
  s.Notes.push_back({1, 2, u"Pets", u"", u"", u"", u"dog cat dog cats cat dog. Dog"});
  const TSearchResults r = Search(s, u"cat dog");
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0].Data.SearchText, u"cat");
  struct TRow {
    int32_t Position;
    std::u16string Word;
    int32_t Occurrence;
  };
  const std::vector<TRow> expect{{5, u"cat", 1}, {18, u"cat", 2}, {22, u"dog", 3}, {27, u"dog", 4}};
  ASSERT_EQ(r.Rows[0].Occurrences.size(), expect.size());
  for (std::size_t i = 0; i < expect.size(); ++i) {
    const TSearchResultData &o = r.Rows[0].Occurrences[i];
    EXPECT_EQ(o.Position, expect[i].Position) << i;
    EXPECT_EQ(o.SearchText, expect[i].Word) << i;
    EXPECT_EQ(o.Occurrence, expect[i].Occurrence) << i;
  }
  EXPECT_EQ(r.Rows[0].Data.Score, 4);
}

// A note body as the view holds it: one Unicode text item per paragraph.
struct TViewBody {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData Doc{&Style, &Canvas};
  std::vector<std::u16string> Paragraphs;
  explicit TViewBody(std::vector<std::u16string> Paras) : Paragraphs(std::move(Paras)) {
    Style.TextStyles()->ItemAt(0)->Unicode = true;
    Doc.Width = 400;
    Doc.Height = 1000;
    for (const auto &p : Paragraphs) Doc.AddTextRaw(WideToRawBytes(p), 0, {}, 0);
    Doc.Format();
  }
  // The plain text the search reads.
  std::u16string PlainText() {
    TMemoryStream text;
    EXPECT_TRUE(Doc.WritePlainText("", text, 80, false, false, true, false));
    return plat::LEBytesToUtf16(text.View());
  }
  // The 1-based plain-text positions of the view's whole-word hits of Word, found one after
  // another from the start.
  std::vector<int32_t> ViewHits(const std::u16string &Word) {
    std::vector<int32_t> hits;
    Doc.Deselect();
    while (Doc.FindText(true, false, true, WideToRawBytes(Word), false)) {
      int32_t si, ei, so, eo;
      Doc.GetSelectionAsItems(si, ei, so, eo, true);
      int32_t pos = so;
      for (int32_t i = 0; i < si; ++i) pos += static_cast<int32_t>(Paragraphs[static_cast<std::size_t>(i)].size()) + 2;
      hits.push_back(pos);
    }
    return hits;
  }
};

class TWordWalk : public TRVWordEnumerator {
public:
  std::map<std::string, int32_t> Counts;
  bool ProcessWord() override {
    ++Counts[plat::AnsiUpperCase(CurrentWord)];
    return true;
  }
};

class TWalkEditor : public TRVWordEnumEditor {
public:
  explicit TWalkEditor(TCustomRVData &D) : Doc(D) {}
  TCustomRVData &Doc;
  TCustomRVData &TopDocument() override { return Doc; }
};

TEST(LinearSearch, RowsAreTheHitsOfTheViewsWholeWordSearchAndTheWordsOfTheWordWalk) {
  // Random paragraphs of words, parts of words and every kind of delimiter and non-delimiter.
  // Each row leads to its hit: going to it (its word, that many whole-word searches from the
  // start) selects the text at its position, and every hit of the view is a row; every word
  // of the word walk is found as often as the walk gives it.
  const std::vector<std::u16string> pieces{
      u"green",  u"Green",  u"greens", u"evergreen", u"often", u"peas-and", u"caf\u00e9", u"x",      u"a.a",
      u" ",      u" ",      u" ",      u".",         u":",     u";",        u",",         u"(",      u")",
      u"\"",     u"/",      u"\\",     u"!",         u"?",     u"[",        u"]",         u"{",      u"}",
      u"<",      u">",      u"-",      u"+",         u"*",     u"=",        u"\u00a0",    u"\u2018", u"\u2019",
      u"\u201c", u"\u201d", u"'",      u"_",         u"#",     u"&",        u"1",         u"\u00e9"};
  const std::vector<std::u16string> words{u"green", u"often", u"peas-and", u"CAF\u00c9", u"x", u"a.a", u"greens"};
  std::mt19937 rng(43);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::u16string> paras;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int p = 0; p < count; ++p) {
      std::u16string t;
      const int n = static_cast<int>(rng() % 30);
      for (int k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
      paras.push_back(t);
    }
    TViewBody body(paras);
    TFakeSource s;
    s.Notes.push_back({1, 2, u"Note", u"", u"", u"", body.PlainText()});
    for (const auto &word : words) {
      SCOPED_TRACE(plat::Utf16ToUtf8(word) + " in round " + std::to_string(round));
      const std::vector<int32_t> view = body.ViewHits(word);
      const TSearchResults r = LinearSearch(s, {word});
      if (view.empty()) {
        EXPECT_TRUE(r.Rows.empty());
        continue;
      }
      ASSERT_EQ(r.Rows.size(), 1u);
      std::vector<int32_t> rows;
      for (const auto &o : r.Rows[0].Occurrences) {
        rows.push_back(o.Position);
        EXPECT_EQ(o.SearchText, word);
        ASSERT_LE(o.Occurrence, static_cast<int32_t>(view.size()));
        EXPECT_EQ(view[static_cast<std::size_t>(o.Occurrence - 1)], o.Position) << "going to the row selects its hit";
      }
      EXPECT_EQ(rows, view);
    }
    TWordWalk walk;
    TWalkEditor editor(body.Doc);
    ASSERT_TRUE(walk.Run(editor, true));
    for (const auto &[word, times] : walk.Counts) {
      const std::u16string wide = plat::CodePageToUnicode(plat::CP_ACP, word);
      if (wide.find(u'?') != std::u16string::npos) continue; // a character the page cannot hold
      SCOPED_TRACE(word + " of the word walk in round " + std::to_string(round));
      const TSearchResults r = LinearSearch(s, {wide});
      ASSERT_EQ(r.Rows.size(), 1u);
      EXPECT_EQ(r.Rows[0].Data.Score, times);
    }
  }
}

// A source that writes each body into the buffer the search keeps (as the publication's does).
class TBufferSource : public TFakeSource {
public:
  void ReadBodyText(int32_t I, std::u16string &Out) override { Out = BodyText(I); }
};

// Rows compared field by field, as far as a search of one note and of many can differ.
std::string RowsText(const TSearchResults &R) {
  std::string s;
  for (const auto &row : R.Rows) {
    const auto one = [&s](const TSearchResultData &D) {
      s += std::to_string(D.NoteId) + " " + plat::Utf16ToUtf8(D.Title) + " kind=" + std::to_string(D.MatchKind) +
           " score=" + std::to_string(D.Score) + " at=" + std::to_string(D.Position) +
           " n=" + std::to_string(D.Occurrence) + " " + plat::Utf16ToUtf8(D.SearchText) + " \"" +
           plat::Utf16ToUtf8(D.Snippet) + "\"\n";
    };
    one(row.Data);
    for (const auto &o : row.Occurrences) one(o);
  }
  return s + "counter " + std::to_string(R.Counter);
}

// The search keeps one body buffer and one folded buffer from note to note: each note is still
// searched in its own texts alone, whether its body is longer or shorter than the one before,
// empty or missing, and whether the source writes into the search's buffer or hands a text back.
TEST(LinearSearch, EachNoteIsSearchedInItsOwnTextsWhenBuffersAreKept) {
  const std::vector<std::u16string> pieces{u"green", u"Green", u"greens", u" ", u" ",      u".", u"\r\n",
                                           u"often", u"x",     u"peas",   u"-", u"\u00e9", u"(", u"GREEN"};
  std::mt19937 rng(17);
  const auto text = [&](int MaxPieces) {
    std::u16string t;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(MaxPieces + 1));
    for (int k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
    return t;
  };
  TFakeSource plain;
  TBufferSource buffered;
  for (int32_t id = 1; id <= 60; ++id) {
    // Bodies from empty to a few thousand units, in no order of size.
    const int bodyPieces = std::array<int, 4>{0, 3, 40, 1500}[rng() % 4];
    TFakeNote note(id, rng() % 3 == 0 ? 0 : 2, text(4), text(2), text(2), text(2), text(bodyPieces));
    plain.Notes.push_back(note);
    buffered.Notes.push_back(note);
  }
  for (const auto &words : std::vector<TSearchWords>{{u"green"}, {u"often", u"x"}, {u"peas"}, {u"GREENS", u"green"}}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(SearchWordListText(words)));
    // Each note searched alone is the reference.
    TSearchResults alone;
    for (const TFakeNote &n : plain.Notes) {
      TFakeSource one;
      one.Notes.push_back(n);
      TSearchResults r = LinearSearch(one, words);
      for (auto &row : r.Rows) alone.Rows.push_back(std::move(row));
      alone.Counter += r.Counter;
    }
    EXPECT_FALSE(alone.Rows.empty());
    EXPECT_EQ(RowsText(LinearSearch(plain, words)), RowsText(alone));
    EXPECT_EQ(RowsText(LinearSearch(buffered, words)), RowsText(alone));
  }
}

TEST(SearchResultsSort, StableOnBothLevels) {
  TSearchResults r;
  auto note = [](int32_t Id, const char16_t *Title, int32_t Score) {
    TSearchResultNode n;
    n.Data.NoteId = Id;
    n.Data.Title = Title;
    n.Data.Score = Score;
    for (int32_t i = 1; i <= Score; ++i) {
      TSearchResultData o = n.Data;
      o.RowKind = srkOccurrence;
      o.Score = 0;
      o.Occurrence = i;
      n.Occurrences.push_back(o);
    }
    return n;
  };
  r.Rows = {note(1, u"beta", 2), note(2, u"Alpha", 3), note(3, u"gamma", 2)};
  const auto ids = [&r] {
    std::vector<int32_t> v;
    for (const auto &n : r.Rows) v.push_back(n.Data.NoteId);
    return v;
  };
  SortSearchResults(r, 2, true);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 1, 3}));
  SortSearchResults(r, 2, false);
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3, 2})) << "equal scores keep their order";
  SortSearchResults(r, 1, false);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 1, 3})) << "titles without regard to case";
  SortSearchResults(r, 0, true);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 1, 3})) << "column 0 does not sort";
  for (const auto &n : r.Rows)
    for (std::size_t i = 0; i < n.Occurrences.size(); ++i)
      EXPECT_EQ(n.Occurrences[i].Occurrence, static_cast<int32_t>(i + 1));
}

} // namespace
