// The words of a note as the word index takes them: positions, ids, the stored letter case,
// the length and stop-word rules, style runs, table cells, symbol-font text, and which notes
// of a publication are indexed.
#include <gtest/gtest.h>

#include "richdoc/view/RVTable.h"
#include "search/WordIndex.h"
#include "tests/search/WordIndexTablesSupport.h"

namespace {

// Indexes into the editor's list of text styles; the fixture's constructor makes sure at least
// three styles exist.
constexpr int32_t StyleNormal = 0, StyleBold = 1, StyleSymbol = 2;

// Holds one editor and one set of tables of the chosen kind; Add builds the note in the editor,
// Index runs the helper over it into the tables, and the readers return what the tables hold.
struct TIndexFixture {
  TWordIndexEditor Editor;
  TTablesUnderTest Under;
  IWordIndexTables &Tables;
  // Tables is declared after Under, so Under is built before Tables binds to the tables it holds.
  explicit TIndexFixture(TTablesKind Kind) : Under(Kind), Tables(Under.Tables()) {
    auto *styles = Editor.Style().TextStyles();
    while (styles->Count() < 3) styles->AddItem();
    // Style 2 is the style the symbol-font case adds its text in.
    styles->ItemAt(StyleSymbol)->Charset = 2; // SYMBOL_CHARSET
  }
  // ParaNo -1 continues the line.
  void Add(const std::string &Text, int32_t StyleNo = StyleNormal, int32_t ParaNo = 0) {
    Editor.Document().AddTextRaw(Text, StyleNo, {}, ParaNo);
  }
  // Returns the helper's count of positions, which includes words that are not indexed: seven for
  // "The cat the CAT and a dog".
  int32_t Index(int32_t NoteId) {
    TLEXWordEnumHelper h;
    h.NoteId = NoteId;
    h.Tables = &Tables;
    return h.IndexEditor(Editor);
  }
  std::vector<TWordListRow> WordList() { return Under.WordList(); }
  std::vector<TWordLexRow> WordLex() { return Under.WordLex(); }
  std::vector<std::pair<std::string, int32_t>> WordsAt() {
    std::vector<std::pair<std::string, int32_t>> r;
    const std::vector<TWordListRow> words = WordList();
    // WordId counts from 1, so WordId - 1 is the word's place in the word list; at() throws when
    // an id has no row. The pairs come in the order of the word-lex rows.
    for (const TWordLexRow &o : WordLex()) r.emplace_back(words.at(o.WordId - 1).WordText, o.WrdPosition);
    return r;
  }
};

// Each test runs against the in-memory rows and against the engine's tables.
class WordIndexHelper : public ::testing::TestWithParam<TTablesKind> {};
class WordIndexBuild : public ::testing::TestWithParam<TTablesKind> {};

using TWordsAt = std::vector<std::pair<std::string, int32_t>>;

TEST_P(WordIndexHelper, EveryWordCountsForThePositionAndCaseSharesOneRow) {
  TIndexFixture f(GetParam());
  f.Add("The cat the CAT and a dog");
  // The: 1, cat: 2, the: 3, CAT: 4, and: 5, a: 6, dog: 7, so seven positions in all.
  EXPECT_EQ(f.Index(7), 7);
  // The letter case met first.
  EXPECT_EQ(f.WordList(), (std::vector<TWordListRow>{{1, "cat", 1}, {2, "dog", 1}}));
  // "cat" and "CAT" both use word 1, at positions 2 and 4. "The", "the" and "and" are stop words,
  // and "a" is too short, so none of them has a row.
  const std::vector<TWordLexRow> want{{1, 7, 1, 0, 2}, {2, 7, 1, 0, 4}, {3, 7, 2, 0, 7}};
  EXPECT_EQ(f.WordLex(), want);

  // Letters of the code page beyond ASCII share a row too.
  f.Editor.ClearDocument();
  // The tables are kept but the editor is cleared, so word ids and row ids go on counting while
  // positions start again at 1.
  f.Add("\xE9t\xE9 \xC9T\xC9");
  EXPECT_EQ(f.Index(8), 2);
  ASSERT_EQ(f.WordList().size(), 3u);
  // This is row 5 after rows 1 to 3 and row 4. Both words fold into word 3 (the word list grows
  // from two to three), and the second word sits at position 2.
  EXPECT_EQ(f.WordLex().back(), (TWordLexRow{5, 8, 3, 0, 2}));
}

TEST_P(WordIndexHelper, LengthsAndStopWords) {
  struct TCase {
    std::string Word;
    bool Indexed;
  };
  // A word is indexed when it has 3 to 30 characters and is not a stop word. The stop-word check
  // ignores letter case ("THE", "Where", "Youre").
  const TCase cases[] = {
      {"ab", false},
      {"abc", true},
      {std::string(30, 'w'), true},
      {std::string(31, 'w'), false},
      {"you're", true}, // the apostrophe is part of the word; "youre" is the stop word
      {"Youre", false},
      {"THE", false},
      {"Where", false},
      {"wherever", true},
      {"\xE9t\xE9", true}, // three bytes in the code page
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsIndexedWord(c.Word), c.Indexed) << c.Word;
  }
  for (const char *w : {"and", "any",  "are", "for",  "have",  "its", "like", "must", "not",  "only", "that",
                        "the", "this", "was", "what", "where", "who", "with", "you",  "your", "youre"})
    EXPECT_TRUE(IsWordIndexStopWord(w)) << w;
  // "a" is left out only because it is too short, not because it is on the stop list.
  EXPECT_FALSE(IsWordIndexStopWord("a"));

  // Words that are not indexed still advance the position.
  TIndexFixture f(GetParam());
  // The positions are ab 1, abc 2, x*30 3, y*31 4, the 5, end 6.
  f.Add("ab abc " + std::string(30, 'x') + " " + std::string(31, 'y') + " the end");
  EXPECT_EQ(f.Index(1), 6);
  EXPECT_EQ(f.WordsAt(), (TWordsAt{{"abc", 2}, {std::string(30, 'x'), 3}, {"end", 6}}));
}

TEST_P(WordIndexHelper, RunsCellsAndSymbolText) {
  {
    SCOPED_TRACE("a word runs on across a change of style, not across a paragraph start");
    TIndexFixture f(GetParam());
    f.Add("el");
    f.Add("ephant", StyleBold, -1);
    f.Add("s run", StyleNormal, -1);
    // ParaNo 0 starts a new paragraph. This splits "run" from "ning" even though no space
    // separates them.
    f.Add("ning", StyleNormal, 0);
    EXPECT_EQ(f.Index(1), 3);
    EXPECT_EQ(f.WordsAt(), (TWordsAt{{"elephants", 1}, {"run", 2}, {"ning", 3}}));
  }
  {
    SCOPED_TRACE("table cells are entered in reading order");
    // The table classes are registered before a table is created.
    RegisterTableClasses();
    TIndexFixture f(GetParam());
    f.Add("before");
    auto t = TRVTableItemInfo::CreateWithSize(1, 2, &f.Editor.Document());
    // Each cell is cleared first, so it holds only the text added next.
    t->GetCell(0, 0)->ClearDocument();
    t->GetCell(0, 0)->AddTextRaw("cellone", 0, {}, 0);
    t->GetCell(0, 1)->ClearDocument();
    t->GetCell(0, 1)->AddTextRaw("celltwo word", 0, {}, 0);
    // ParaNo 0 puts the table at the start of a paragraph, between "before" and "after".
    t->ParaNo = 0;
    f.Editor.Document().AddItem("", std::move(t));
    f.Add("after");
    EXPECT_EQ(f.Index(1), 5);
    EXPECT_EQ(f.WordsAt(), (TWordsAt{{"before", 1}, {"cellone", 2}, {"celltwo", 3}, {"word", 4}, {"after", 5}}));
  }
  {
    SCOPED_TRACE("symbol-font text gives no words and no positions");
    TIndexFixture f(GetParam());
    f.Add("first");
    // Because the symbol style is used, neither word gets a position, so "second" is counted at 2.
    f.Add("dingbats here", StyleSymbol);
    f.Add("second");
    EXPECT_EQ(f.Index(1), 2);
    EXPECT_EQ(f.WordsAt(), (TWordsAt{{"first", 1}, {"second", 2}}));
  }
  {
    SCOPED_TRACE("without tables nothing is done");
    TIndexFixture f(GetParam());
    f.Add("some words");
    TLEXWordEnumHelper h;
    // The helper has no Tables set, so it returns 0 and writes no rows.
    EXPECT_EQ(h.IndexEditor(f.Editor), 0);
    EXPECT_TRUE(f.WordLex().empty());
  }
}

// Notes with bodies of plain text.
class TFakeNotes : public IWordIndexNoteSource {
public:
  struct TNote {
    TWordIndexNote Note;
    std::string Body;
  };
  std::vector<TNote> Notes;
  // Holds the note indexes (not NoteIds) passed to LoadBodyIntoEditor, in the order of the calls.
  std::vector<int32_t> Loaded;
  int32_t NoteCount() const override { return static_cast<int32_t>(Notes.size()); }
  TWordIndexNote IndexNote(int32_t I) const override { return Notes[static_cast<std::size_t>(I)].Note; }
  // Adds the body as one paragraph in style 0.
  void LoadBodyIntoEditor(int32_t I, TWordIndexEditor &Editor) override {
    Loaded.push_back(I);
    Editor.Document().AddTextRaw(Notes[static_cast<std::size_t>(I)].Body, 0, {}, 0);
  }
};

TEST_P(WordIndexBuild, OnlyRichTextBodiesWithoutAPassword) {
  TFakeNotes src;
  // NoteId, NoteType, Protected, HasBody
  src.Notes = {
      {{1, 0, false, false}, "map words"},    {{2, 2, false, true}, "alpha beta"},
      {{3, 3, false, true}, "picture words"}, {{4, 4, false, true}, "drawing words"},
      {{5, 5, false, true}, "other words"},   {{6, 2, false, false}, "empty body"},
      {{7, 2, true, true}, "secret words"},   {{8, 2, false, true}, "beta gamma"},
  };
  TTablesUnderTest under(GetParam());
  TWordIndexEditor editor;
  BuildWordIndex(src, under.Tables(), editor);
  // Indexes 1 and 7 are NoteIds 2 and 8, the only notes with type 2, a body, and no protection.
  EXPECT_EQ(src.Loaded, (std::vector<int32_t>{1, 7}));
  // Each note starts at position 1 in a cleared editor.
  const std::vector<TWordLexRow> want{{1, 2, 1, 0, 1}, {2, 2, 2, 0, 2}, {3, 8, 2, 0, 1}, {4, 8, 3, 0, 2}};
  EXPECT_EQ(under.WordLex(), want);
  ASSERT_EQ(under.WordList().size(), 3u);
  EXPECT_EQ(under.WordList()[2].WordText, "gamma");
}

// Names each instantiation after its table kind.
const auto KindName = [](const ::testing::TestParamInfo<TTablesKind> &I) { return TablesKindName(I.param); };
INSTANTIATE_TEST_SUITE_P(Tables, WordIndexHelper, ::testing::Values(TTablesKind::Memory, TTablesKind::Engine),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Tables, WordIndexBuild, ::testing::Values(TTablesKind::Memory, TTablesKind::Engine), KindName);

} // namespace
