// The word index in the database engine's tables: letter case folded as the in-memory rows fold
// it, the two files saved and loaded again, and damaged or wrong files that leave the tables
// closed and empty.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>

#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/Endian.h"
#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"
#include "tests/search/HeapInUse.h"
#include "tests/search/WordIndexTablesSupport.h"
#include "tests/support/InChild.h"
#include "tests/support/PrivateTempDir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string FileBytes(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string &Path, const std::string &Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

// Words of the code page (1252) beyond ASCII.
TEST(WordIndexTables, LetterCaseFoldsAsTheMemoryRowsFoldIt) {
  struct TCase {
    std::string First, Second;
    bool SameRow;
  };
  const TCase cases[] = {
      {"Caf\xE9", "CAF\xC9", true},     // é / É
      {"na\xEFve", "NA\xCFVE", true},   // ï / Ï
      {"\xF8rsted", "\xD8RSTED", true}, // ø / Ø
      {"\x9C"
       "uvre",
       "\x8C"
       "UVRE",
       true}, // œ / Œ
      {"\x9A"
       "ala",
       "\x8A"
       "ALA",
       true},                         // š / Š
      {"\xFFlang", "\x9FLANG", true}, // ÿ / Ÿ
      {"caf\xE9", "cafe", false},     // an accent makes another word
      {"r\xE9sum\xE9", "resume", false},
      {"stra\xDF"
       "e",
       "STRASSE", false}, // ß has no capital of its own in the code page
      {"stra\xDF"
       "e",
       "STRA\xDF"
       "E",
       true},
      {"co\xAD"
       "op",
       "coop", false},             // a soft hyphen is a character of the word
      {"\xC6sir", "aesir", false}, // Æ is a letter of its own
      {"\xE6sir", "\xC6SIR", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.First + " / " + c.Second);
    for (TTablesKind kind : {TTablesKind::Memory, TTablesKind::Engine}) {
      SCOPED_TRACE(TablesKindName(kind));
      TTablesUnderTest under(kind);
      TLEXWordEnumHelper h;
      h.Tables = &under.Tables();
      const int32_t first = h.GetWordId(c.First), second = h.GetWordId(c.Second);
      EXPECT_EQ(first == second, c.SameRow);
      // The row keeps the text met first, byte for byte.
      EXPECT_EQ(under.WordList().front().WordText, c.First);
      EXPECT_EQ(h.GetWordId(c.First), first);
      EXPECT_EQ(h.GetWordId(c.Second), second);
    }
  }
}

struct WordIndexEngineTables : ::testing::Test {
  TPrivateTempDir Dir;
  std::string WordFile = Dir / "book.fk_wrd", LexFile = Dir / "book.fk_lex";
  std::unique_ptr<TTablesUnderTest> Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  TACRWordIndexTables &Tables() { return *Under->Engine(); }

  // 3,000 words and 500 notes of 300 occurrences each, the words drawn from Seed.
  static void ManyOccurrences(uint32_t Seed, std::vector<std::string> &Words,
                              std::vector<TWordIndexOccurrence> &Occurrences) {
    for (int32_t w = 0; w < 3000; ++w) Words.push_back("word" + std::to_string(w * 7919 % 100003));
    std::mt19937 rng(Seed);
    for (int32_t note = 1; note <= 500; ++note)
      for (int32_t position = 1; position <= 300; ++position)
        Occurrences.push_back({note, 1 + static_cast<int32_t>(rng() % 3000), position});
  }
  // The postings of words 1 to 3,000: each note's count and first and last positions.
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> AnswersOfManyWords() {
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> all;
    for (int32_t w = 1; w <= 3000; ++w)
      for (const TWordNoteSummary &n : Tables().Postings()->Notes(w))
        all.emplace_back(n.NoteId, n.Count, n.FirstPosition, n.LastPosition);
    return all;
  }

  // Three notes with words in mixed letter case, saved.
  void BuildAndSave() {
    TLEXWordEnumHelper h;
    h.Tables = &Tables();
    int32_t position = 0;
    for (const char *w : {"Garden", "seed", "WATER", "garden", "Seed",
                          "r\xE9"
                          "colte",
                          "R\xC9"
                          "COLTE",
                          "water"}) {
      ++position; // the word's position, and its note 10 + position % 3
      h.IndexWord(10 + position % 3, position, w);
    }
    Tables().SaveToFiles(WordFile, LexFile);
    EXPECT_FALSE(Tables().Active()); // saved closed
    Tables().Open();
  }
  void ExpectClosedAndEmpty() {
    EXPECT_FALSE(Tables().Active());
    EXPECT_EQ(Tables().WordCount(), 0);
    EXPECT_EQ(Tables().OccurrenceCount(), 0);
    EXPECT_EQ(Tables().WordList().TableName(), "wordlist");
    EXPECT_EQ(Tables().WordLex().TableName(), "wordlex");
    Tables().Open();
    EXPECT_EQ(Tables().WordCount(), 0);
    EXPECT_EQ(Tables().OccurrenceCount(), 0);
  }
};

TEST_F(WordIndexEngineTables, SavedIndexLoadsWithTheSameRows) {
  BuildAndSave();
  const auto words = Under->WordList();
  const auto lex = Under->WordLex();
  ASSERT_EQ(words.size(), 4u);
  ASSERT_EQ(lex.size(), 8u);
  // Both files are bzip2 table streams.
  EXPECT_NE(FileBytes(WordFile).find("BZh6"), std::string::npos);
  EXPECT_NE(FileBytes(LexFile).find("BZh6"), std::string::npos);

  // A fresh window's tables (set up again, emptied) load the files.
  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  EXPECT_EQ(Tables().WordCount(), 0);
  Tables().LoadFromFiles(WordFile, LexFile);
  EXPECT_FALSE(Tables().Active());
  Tables().Open();
  EXPECT_EQ(Under->WordList(), words);
  EXPECT_EQ(Under->WordLex(), lex);
  // The loaded index finds words in any letter case and numbers new ones on.
  int32_t id = 0;
  ASSERT_TRUE(Tables().LocateWord("R\xC9"
                                  "COLTE",
                                  id));
  EXPECT_EQ(id, 4);
  EXPECT_EQ(Tables().AppendWord("harvest"), 5);
  Tables().AppendOccurrence(12, 5, 9);
  EXPECT_EQ(Under->WordLex().back(), (TWordLexRow{9, 12, 5, 0, 9}));
}

// An index whose occurrence body is many pieces long, saved with its pieces compressed side by
// side: each file is one bzip2 stream that libbz2 reads in one call, and the files load with the
// same rows and answer every word as the built index did.
TEST_F(WordIndexEngineTables, ASideBySideSaveAnswersAsTheBuild) {
  std::vector<std::string> words;
  std::vector<TWordIndexOccurrence> occurrences;
  ManyOccurrences(3, words, occurrences);
  Tables().AppendInBulk(words, occurrences);
  const auto listRows = Under->WordList();
  const auto lexRows = Under->WordLex();
  const auto answers = [&] { return AnswersOfManyWords(); };
  const auto built = answers();
  Tables().SaveToFiles(WordFile, LexFile);
  for (const std::string &file : {WordFile, LexFile}) {
    SCOPED_TRACE(file);
    const std::string bytes = FileBytes(file);
    const auto raw = plat::GetLE<int64_t>(bytes.data() + 20);
    const auto packed = static_cast<std::size_t>(plat::GetLE<int32_t>(bytes.data() + 36));
    if (file == LexFile) EXPECT_GT(raw, 10 * 474000); // many pieces
    std::string out(static_cast<std::size_t>(raw) + 1, '\0');
    bz_stream b{};
    ASSERT_EQ(BZ2_bzDecompressInit(&b, 0, 0), BZ_OK);
    b.next_in = const_cast<char *>(bytes.data() + bytes.size() - packed);
    b.avail_in = static_cast<unsigned>(packed);
    b.next_out = out.data();
    b.avail_out = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzDecompress(&b), BZ_STREAM_END);
    EXPECT_EQ(b.avail_in, 0u);
    EXPECT_EQ(static_cast<int64_t>(out.size() - b.avail_out), raw);
    BZ2_bzDecompressEnd(&b);
  }
  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  Tables().LoadFromFiles(WordFile, LexFile);
  Tables().Open();
  EXPECT_TRUE(Under->WordLex() == lexRows);
  EXPECT_EQ(Under->WordList().size(), listRows.size());
  for (std::size_t i = 0; i < listRows.size() && i < Under->WordList().size(); ++i)
    EXPECT_EQ(Under->WordList()[i].WordText, listRows[i].WordText);
  EXPECT_TRUE(answers() == built);
}

// Occurrences given over (TakeInBulk, as the build gives them) make the tables, postings and
// files that AppendInBulk makes of a copy.
TEST_F(WordIndexEngineTables, GivenOccurrencesSaveTheSameFiles) {
  std::vector<std::string> words;
  std::vector<TWordIndexOccurrence> occurrences;
  ManyOccurrences(5, words, occurrences);
  const auto answers = [&] { return AnswersOfManyWords(); };
  Tables().AppendInBulk(words, occurrences);
  const auto copied = answers();
  const auto copiedLex = Under->WordLex();
  Tables().SaveToFiles(WordFile, LexFile);
  const std::string copiedWordFile = FileBytes(WordFile), copiedLexFile = FileBytes(LexFile);

  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  std::vector<TWordIndexOccurrence> given = occurrences;
  Tables().TakeInBulk(words, std::move(given));
  EXPECT_TRUE(given.empty());
  EXPECT_TRUE(answers() == copied);
  EXPECT_TRUE(Under->WordLex() == copiedLex);
  Tables().SaveToFiles(WordFile, LexFile);
  EXPECT_TRUE(FileBytes(WordFile) == copiedWordFile);
  EXPECT_TRUE(FileBytes(LexFile) == copiedLexFile);
}

// A load makes the postings word by word from the occurrence rows; they answer as the appends
// made them row by row: notes out of order, a word back in a note after other notes, a word
// numbered above the ids kept by id, a word without occurrences.
TEST_F(WordIndexEngineTables, LoadedPostingsAnswerAsTheRowsAddedInTurn) {
  const int32_t alpha = Tables().AppendWord("alpha"), beta = Tables().AppendWord("beta");
  Tables().AppendWord("idle");
  TACRLocalCursor &c = *Tables().WordList().EngineCursor();
  c.SetLastAutoInc(c.FieldDefs.IndexOfName("id"), (1 << 20) + 4);
  const int32_t gamma = Tables().AppendWord("gamma");
  ASSERT_EQ(gamma, (1 << 20) + 5);
  const std::array<std::array<int32_t, 3>, 11> rows{{{30, alpha, 1},
                                                     {30, beta, 2},
                                                     {30, alpha, 3},
                                                     {10, beta, 1},
                                                     {10, gamma, 2},
                                                     {20, alpha, 5},
                                                     {30, beta, 9},
                                                     {10, alpha, 4},
                                                     {40, gamma, 1},
                                                     {10, gamma, 7},
                                                     {30, alpha, 2}}};
  for (const auto &[note, word, position] : rows) Tables().AppendOccurrence(note, word, position);
  using TAnswers = std::vector<std::array<int32_t, 5>>;
  const auto answers = [&] {
    TAnswers all;
    for (int32_t w : {alpha, beta, 3, gamma, 4, (1 << 20) + 4})
      for (const TWordNoteSummary &n : Tables().Postings()->Notes(w))
        all.push_back({w, n.NoteId, n.Count, n.FirstPosition, n.LastPosition});
    return all;
  };
  const TAnswers built = answers();
  EXPECT_EQ(built, (TAnswers{{alpha, 10, 1, 4, 4},
                             {alpha, 20, 1, 5, 5},
                             {alpha, 30, 3, 1, 3},
                             {beta, 10, 1, 1, 1},
                             {beta, 30, 2, 2, 9},
                             {gamma, 10, 2, 2, 7},
                             {gamma, 40, 1, 1, 1}}));
  const std::vector<int32_t> notes = Tables().OccurrenceNoteIds();
  Tables().SaveToFiles(WordFile, LexFile);
  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  Tables().LoadFromFiles(WordFile, LexFile);
  Tables().Open();
  EXPECT_EQ(answers(), built);
  EXPECT_EQ(Tables().OccurrenceNoteIds(), notes);
  EXPECT_EQ(Tables().Postings()->OccurrenceCount(), static_cast<int64_t>(rows.size()));
  EXPECT_EQ(Tables().Postings()->Groups({alpha, beta}), (std::vector<TPhraseGroupRow>{{10, 1, 4 - 1}, {30, 6, 1 - 9}}));
}

TEST_F(WordIndexEngineTables, DamagedFilesLeaveTheTablesClosedAndEmpty) {
  BuildAndSave();
  const std::string wrd = FileBytes(WordFile), lex = FileBytes(LexFile);
  ASSERT_GT(wrd.size(), 64u);
  ASSERT_GT(lex.size(), 64u);
  const auto flipped = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x5A);
    return s;
  };
  struct TCase {
    const char *Name;
    std::string Word, Lex;
  };
  const TCase cases[] = {
      {"empty word file", "", lex},
      {"empty lexicon file", wrd, ""},
      {"word file cut short", wrd.substr(0, wrd.size() / 2), lex},
      {"lexicon file cut short", wrd, lex.substr(0, lex.size() - 9)},
      {"header byte flipped", flipped(wrd, 2), lex},
      {"compressed byte flipped", wrd, flipped(lex, lex.size() / 2)},
      {"files swapped", lex, wrd},
      {"word table in both", wrd, wrd},
      {"lexicon table in both", lex, lex},
      {"not a table stream", std::string(300, 'x'), lex},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(WordFile, c.Word);
    WriteBytes(LexFile, c.Lex);
    Tables().Open();
    EXPECT_THROW(Tables().LoadFromFiles(WordFile, LexFile), std::exception);
    ExpectClosedAndEmpty();
    // The start-up treats it as no index: linear search.
    TWordIndexEnvironment env;
    env.StartName = env.ExePath = Dir / "book";
    env.OwnPublication = true;
    env.FileExists = [](const std::string &P) { return std::filesystem::exists(P); };
    const TWordIndexOutcome out = LoadOrBuildWordIndex(env, Tables());
    EXPECT_EQ(out.Action, TWordIndexAction::Load);
    EXPECT_FALSE(out.HasOccurrences);
    EXPECT_FALSE(UseIndexedSearch(&Tables(), true));
  }
  // A missing file raises too.
  std::filesystem::remove(LexFile);
  EXPECT_THROW(Tables().LoadFromFiles(WordFile, LexFile), std::exception);
  ExpectClosedAndEmpty();
  // And the good files still load afterwards.
  WriteBytes(WordFile, wrd);
  WriteBytes(LexFile, lex);
  Tables().LoadFromFiles(WordFile, LexFile);
  Tables().Open();
  EXPECT_EQ(Tables().WordCount(), 4);
  EXPECT_EQ(Tables().OccurrenceCount(), 8);
}

// A table stream of another table (the right name, other columns) is not an index.
TEST_F(WordIndexEngineTables, OtherColumnsUnderTheTableNameAreRefused) {
  BuildAndSave();
  Under.reset();
  ACREngineStartup();
  {
    TACRTable other;
    other.SetInMemory(true);
    other.SetTableName("wordlist");
    other.FieldDefs().Add("id", ftAutoInc);
    other.FieldDefs().Add("WordText", ftInteger);
    other.CreateTable();
    other.SaveToFile(WordFile, caBZip, 6, TACRPlainSizeField{100});
  }
  ACREngineShutdown();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  EXPECT_THROW(Tables().LoadFromFiles(WordFile, LexFile), std::exception);
  ExpectClosedAndEmpty();
}

// A save that fails on either file leaves the old pair as it was and says why: a full disk
// under the occurrence file (after the word file was replaced), an occurrence file name that
// is a folder, a word file in a missing folder.
TEST_F(WordIndexEngineTables, AFailedSaveLeavesTheOldPairWhole) {
  BuildAndSave();
  const std::string oldWords = FileBytes(WordFile), oldLex = FileBytes(LexFile);
  TLEXWordEnumHelper h;
  h.Tables = &Tables();
  uint32_t seed = 7;
  for (int32_t i = 1; i <= 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    h.IndexWord(1 + i / 500, i, "word" + std::to_string(seed % 40));
  }
  Tables().SaveToFiles(Dir / "probe.fk_wrd", Dir / "probe.fk_lex");
  Tables().Open();
  const std::size_t newWords = FileBytes(Dir / "probe.fk_wrd").size(), newLex = FileBytes(Dir / "probe.fk_lex").size();
  ASSERT_LT(newWords * 2, newLex);
  const rlim_t limit = (newWords + newLex) / 2;
  {
    SCOPED_TRACE("a full disk under the occurrence file");
    const int code = InChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit l{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &l);
      try {
        Tables().SaveToFiles(WordFile, LexFile);
      } catch (const std::exception &e) {
        const std::string m = e.what();
        return m.find("Cannot write file") != std::string::npos && m.find("File too large") != std::string::npos ? 0
                                                                                                                 : 4;
      }
      return 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(FileBytes(WordFile), oldWords);
    EXPECT_EQ(FileBytes(LexFile), oldLex);
  }
  {
    SCOPED_TRACE("the occurrence file's name is a folder");
    const std::string folder = Dir / "folder.fk_lex";
    std::filesystem::create_directory(folder);
    try {
      Tables().SaveToFiles(WordFile, folder);
      ADD_FAILURE() << "saved";
    } catch (const std::exception &e) {
      EXPECT_NE(std::string(e.what()).find("Cannot write file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(FileBytes(WordFile), oldWords);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Without an old word file, none is left.
    try {
      Tables().SaveToFiles(Dir / "fresh.fk_wrd", folder);
      ADD_FAILURE() << "saved";
    } catch (const std::exception &) {
    }
    EXPECT_FALSE(std::filesystem::exists(Dir / "fresh.fk_wrd"));
  }
  {
    SCOPED_TRACE("the word file's folder is missing");
    try {
      Tables().SaveToFiles(Dir / "missing/book.fk_wrd", LexFile);
      ADD_FAILURE() << "saved";
    } catch (const std::exception &e) {
      EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_EQ(FileBytes(LexFile), oldLex);
  }
  // No temporary file is left, and a save that can be made replaces both.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(Dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"book.fk_lex", "book.fk_wrd", "folder.fk_lex", "probe.fk_lex", "probe.fk_wrd"}));
  Tables().SaveToFiles(WordFile, LexFile);
  EXPECT_EQ(FileBytes(LexFile).size(), newLex);
}

// Files whose rows do not agree (an occurrence of a word the list lacks, a position below 1, a
// counter below the ids) or that hold another publication's notes are refused when loaded: the
// tables stay closed, the searches linear, and the start-up says why.
// A pair without a signature file is checked against the publication's build holding the build's
// content as it comes (one list, or the lists of the build's batches) and a bit per occurrence:
// the pair's rows are read where they stand and never copied (a copy of them alone, 12 bytes a
// row, is 1.8 MB here). Rows in another order than the build's take the build's lists joined
// into one (a copy of the build's occurrences, unless they were one list). The answers stay: the
// same rows load and are signed, one occurrence elsewhere is refused.
TEST_F(WordIndexEngineTables, AnUnsignedPairIsCheckedWithoutACopyOfItsRows) {
  std::vector<std::string> words;
  std::vector<TWordIndexOccurrence> occurrences;
  ManyOccurrences(7, words, occurrences);
  const TWordIndexFileNames files = WordIndexFileNamesOfStem(Dir / "book");
  const std::size_t n = occurrences.size();
  struct TCase {
    const char *Name;
    bool Shuffled, Moved; // the pair's rows in another order; one occurrence of the build elsewhere
    std::size_t Lists;    // the lists the build gives
  };
  const TCase cases[] = {
      {"the build's order", false, false, 1},
      {"the build's order, in lists", false, false, 16},
      {"another order", true, false, 1},
      {"another order, in lists", true, false, 16},
      {"the build's order, one occurrence moved", false, true, 1},
      {"another order, one occurrence moved", true, true, 1},
      {"the build's order, in lists, one occurrence moved", false, true, 16},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TWordIndexOccurrence> saved = occurrences;
    if (c.Shuffled) std::shuffle(saved.begin(), saved.end(), std::mt19937(11));
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    Tables().AppendInBulk(words, saved);
    Tables().SaveToFiles(files.WordFile, files.LexFile);
    std::filesystem::remove(files.SignatureFile);
    saved.clear();
    saved.shrink_to_fit();
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    int64_t before = 0;
    const auto build = [&](IWordIndexTables &Built) {
      std::vector<std::vector<TWordIndexOccurrence>> given(c.Lists);
      for (std::size_t i = 0; i < n; ++i) given[i * c.Lists / n].push_back(occurrences[i]);
      if (c.Moved) given.back().back().WrdPosition = 301;
      for (auto &l : given) l.shrink_to_fit();
      before = ResetHeapPeak();
      Built.TakeListsInBulk(words, std::move(given));
    };
    bool loaded = true;
    try {
      LoadSignedWordIndex(Tables(), files, 0x77, build);
    } catch (const std::runtime_error &e) {
      loaded = false;
      EXPECT_STREQ(e.what(), "the word index files have no signature file and were not built from this version "
                             "of the publication");
    }
    EXPECT_EQ(loaded, !c.Moved);
    EXPECT_EQ(std::filesystem::exists(files.SignatureFile), !c.Moved);
    const bool joined = c.Lists > 1 && (c.Shuffled || c.Moved);
    const int64_t added = HeapPeak() - before;
    EXPECT_LE(added, static_cast<int64_t>(n / 8 + (joined ? n * sizeof(TWordIndexOccurrence) : 0) + (1 << 20)))
        << "the check held " << added << " bytes beside the build's " << n << " occurrences";
  }
}

// The word list of one save beside the occurrences of another (a save stopped between its two
// renames) is refused: each word's "TotalCount" is its number of occurrence rows. A list whose
// totals are all 1 (written by earlier builds) loads while every word has a row.
TEST_F(WordIndexEngineTables, APairFromTwoSavesIsRefused) {
  BuildAndSave();
  const std::string oldLex = FileBytes(LexFile);
  EXPECT_EQ(Under->WordList().front(), (TWordListRow{1, "Garden", 2}));
  Tables().AppendOccurrence(11, 1, 9); // one more "garden": the same words, other totals
  Tables().SaveToFiles(WordFile, LexFile);
  WriteBytes(LexFile, oldLex);
  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  try {
    Tables().LoadFromFiles(WordFile, LexFile);
    ADD_FAILURE() << "a mixed pair loaded";
  } catch (const std::exception &e) {
    EXPECT_STREQ(e.what(), "The word index files do not belong together: the word list counts 3 occurrences of "
                           "\"Garden\", the occurrence file holds 2");
  }
  ExpectClosedAndEmpty();
  // Totals of 1 throughout: the earlier builds' lists.
  for (const bool everyWordHasARow : {true, false}) {
    SCOPED_TRACE(everyWordHasARow ? "every word has a row" : "a word without rows");
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    BuildAndSave();
    if (!everyWordHasARow) Tables().AppendWord("harvest");
    TACRTable &list = Tables().WordList();
    for (list.First(); !list.Eof(); list.Next()) {
      list.Edit();
      list.FieldByName("TotalCount").SetAsInteger(1);
      list.Post();
    }
    Tables().Close();
    list.SaveToFile(WordFile, caBZip, 6);
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    if (everyWordHasARow) {
      Tables().LoadFromFiles(WordFile, LexFile);
      Tables().Open();
      EXPECT_EQ(Tables().OccurrenceCount(), 8);
    } else {
      EXPECT_THROW(Tables().LoadFromFiles(WordFile, LexFile), std::exception);
    }
  }
}

TEST_F(WordIndexEngineTables, InconsistentOrForeignFilesAreRefusedWithAReason) {
  struct TCase {
    const char *Name;
    std::function<void(TACRWordIndexTables &)> Damage;
    const char *Reason;
  };
  // A start of the carrier "book" whose publication has the text notes 10 to 12.
  const auto Start = [this] {
    TWordIndexEnvironment env;
    env.StartName = env.ExePath = Dir / "book";
    env.OwnPublication = true;
    env.FileExists = [](const std::string &P) { return std::filesystem::exists(P); };
    env.IsIndexableNote = [](int32_t Id) { return Id >= 10 && Id <= 12; };
    return env;
  };
  const TCase cases[] = {
      {"an occurrence of a word the list lacks", [](TACRWordIndexTables &T) { T.AppendOccurrence(10, 99, 3); },
       "which is not in the word list"},
      {"a position below 1", [](TACRWordIndexTables &T) { T.AppendOccurrence(10, 1, 0); }, "at the position 0"},
      {"a note the publication does not have", [](TACRWordIndexTables &T) { T.AppendOccurrence(77, 1, 5); },
       "note id 77"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Under.reset();
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    TLEXWordEnumHelper h;
    h.Tables = &Tables();
    int32_t position = 0;
    for (const char *w : {"Garden", "seed", "WATER", "garden"}) {
      ++position;
      h.IndexWord(10 + position % 3, position, w);
    }
    c.Damage(Tables());
    Tables().SaveToFiles(WordFile, LexFile);
    Under.reset();
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    const TWordIndexOutcome out = LoadOrBuildWordIndex(Start(), Tables());
    EXPECT_EQ(out.Action, TWordIndexAction::Load);
    EXPECT_FALSE(out.HasOccurrences);
    EXPECT_NE(out.LoadError.find(c.Reason), std::string::npos) << out.LoadError;
    EXPECT_FALSE(UseIndexedSearch(&Tables(), true));
    EXPECT_NE(WordIndexLoadMessage(out.LoadError).find(u"the search reads every note"), std::u16string::npos);
  }
  // A record count lowered in a file's header (the rows after it are not read, while the
  // index pages still name them).
  for (const bool wordFile : {true, false}) {
    SCOPED_TRACE(wordFile ? "word file counter" : "occurrence file counter");
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    BuildAndSave();
    const std::string path = wordFile ? WordFile : LexFile;
    std::string bytes = FileBytes(path);
    bytes[12] = static_cast<char>(bytes[12] - 1);
    WriteBytes(path, bytes);
    Under.reset();
    Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
    const TWordIndexOutcome out = LoadOrBuildWordIndex(Start(), Tables());
    EXPECT_FALSE(out.HasOccurrences);
    EXPECT_FALSE(out.LoadError.empty());
    EXPECT_FALSE(UseIndexedSearch(&Tables(), true));
  }
  // The same files of the right publication load.
  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  BuildAndSave();
  Under.reset();
  Under = std::make_unique<TTablesUnderTest>(TTablesKind::Engine);
  const TWordIndexOutcome out = LoadOrBuildWordIndex(Start(), Tables());
  EXPECT_TRUE(out.HasOccurrences) << out.LoadError;
  EXPECT_TRUE(out.LoadError.empty());
  EXPECT_TRUE(UseIndexedSearch(&Tables(), true));
}

} // namespace
