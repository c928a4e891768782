// The word index built in bulk (the words gathered in memory, each table filled at once and its
// indexes made from sorted keys) against the same notes indexed row by row through the tables:
// the same rows byte for byte, the same order in every index, the same postings, files that load
// as the row-by-row files do; and the work of a build growing with the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRMain.h"
#include "search/WordIndex.h"
#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"
#include "tests/support/PrivateTempDir.h"

namespace {

struct TNote {
  TWordIndexNote Note;
  std::string Body;
};

class TNotes : public IWordIndexNoteSource {
public:
  std::vector<TNote> Notes;
  int32_t NoteCount() const override { return static_cast<int32_t>(Notes.size()); }
  TWordIndexNote IndexNote(int32_t I) const override { return Notes[static_cast<std::size_t>(I)].Note; }
  void LoadBodyIntoEditor(int32_t I, TWordIndexEditor &Editor) override {
    Editor.Document().AddTextRaw(Notes[static_cast<std::size_t>(I)].Body, 0, {}, 0);
  }
};

// Notes of made-up words with a skew: mixed letter case, accented letters of code page 1252 in
// both cases, stop words, words too short and too long to be indexed, note ids out of tree order,
// a note repeating one word, protected and empty notes.
TNotes MakeNotes(int32_t Count, uint32_t Seed) {
  std::mt19937 rng(Seed);
  const char *syllables[] = {"gar", "den", "ro",  "SE",    "caf\xE9", "CAF\xC9",
                             "mi",  "ten", "Bel", "\xF8r", "\xD8R",   "lo"};
  std::vector<std::string> vocabulary = {
      "the", "and", "of", "a", "for", "YOU", "With", std::string(30, 'x'), std::string(31, 'y')};
  while (vocabulary.size() < 400) {
    std::string w;
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) w += syllables[rng() % std::size(syllables)];
    vocabulary.push_back(w);
  }
  TNotes notes;
  for (int32_t i = 0; i < Count; ++i) {
    TNote n;
    n.Note = {(i * 7919) % (Count * 3) + 1, 2, i % 17 == 5, i % 23 != 7};
    const int words = 20 + static_cast<int>(rng() % 120);
    for (int k = 0; k < words; ++k) {
      const double u = std::uniform_real_distribution<double>(0, 1)(rng);
      n.Body += vocabulary[static_cast<std::size_t>(u * u * static_cast<double>(vocabulary.size()))];
      n.Body += rng() % 9 == 0 ? ", " : " ";
    }
    if (i % 11 == 3)
      for (int k = 0; k < 300; ++k) n.Body += "Garden ";
    notes.Notes.push_back(std::move(n));
  }
  return notes;
}

// The notes, and the threads their bodies were loaded on.
class TNotesSeen : public TNotes {
public:
  std::set<std::thread::id> Threads;
  void LoadBodyIntoEditor(int32_t I, TWordIndexEditor &Editor) override {
    Threads.insert(std::this_thread::get_id());
    TNotes::LoadBodyIntoEditor(I, Editor);
  }
};

// The old way: every word located and appended, every occurrence appended, in turn.
void BuildRowByRow(TNotes &Notes, IWordIndexTables &Tables) {
  TWordIndexEditor editor;
  for (int32_t i = 0; i < Notes.NoteCount(); ++i) {
    const TWordIndexNote note = Notes.IndexNote(i);
    if (!IsIndexedNote(note)) continue;
    editor.ClearDocument();
    Notes.LoadBodyIntoEditor(i, editor);
    TLEXWordEnumHelper helper;
    helper.NoteId = note.NoteId;
    helper.Tables = &Tables;
    helper.IndexEditor(editor);
  }
}

// The records of a table in the order of an index ("" for the table's own order), byte for byte.
std::vector<std::string> Records(TACRTable &T, const std::string &Index) {
  T.SetIndexName(Index);
  std::vector<std::string> r;
  const std::size_t size = static_cast<std::size_t>(T.EngineCursor()->RecordDataSize);
  for (T.First(); !T.Eof(); T.Next()) r.emplace_back(reinterpret_cast<const char *>(T.CurrentRecordData()), size);
  T.SetIndexName("");
  return r;
}

// The integer field of each record, in the order of an index.
std::vector<int32_t> Column(TACRTable &T, const std::string &Index, const char *Field) {
  T.SetIndexName(Index);
  std::vector<int32_t> r;
  TField &f = T.FieldByName(Field);
  for (T.First(); !T.Eof(); T.Next()) r.push_back(f.AsInteger());
  T.SetIndexName("");
  return r;
}

std::string FileBytes(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct WordIndexBulkBuild : ::testing::Test {
  WordIndexBulkBuild() { ACREngineStartup(); }
  ~WordIndexBulkBuild() override { ACREngineShutdown(); }
};

TEST_F(WordIndexBulkBuild, TablesEqualTheRowByRowBuild) {
  TNotes notes = MakeNotes(150, 7);
  TACRWordIndexTables bulk;
  TWordIndexEditor editor;
  BuildWordIndex(notes, bulk, editor);
  // The row-by-row build in its own MEMORY database tables: the first set is renamed away.
  bulk.Close();
  bulk.WordList().RenameTable("bulklist");
  bulk.WordLex().RenameTable("bulklex");
  bulk.Open();
  TACRWordIndexTables rows;
  BuildRowByRow(notes, rows);

  ASSERT_GT(rows.WordCount(), 100);
  ASSERT_GT(rows.OccurrenceCount(), 5000);
  EXPECT_EQ(bulk.WordListRows(), rows.WordListRows());
  EXPECT_EQ(bulk.WordLexRows(), rows.WordLexRows());
  EXPECT_EQ(bulk.WordList().GetLastAutoInc("id"), rows.WordList().GetLastAutoInc("id"));
  EXPECT_EQ(bulk.WordLex().GetLastAutoInc("id"), rows.WordLex().GetLastAutoInc("id"));
  // The stored records, byte for byte, in table order and in the order of the unique and the
  // case-insensitive indexes.
  for (const char *index : {"", "PrimaryKey", "ByWordText"})
    EXPECT_EQ(Records(bulk.WordList(), index), Records(rows.WordList(), index)) << index;
  for (const char *index : {"", "PrimaryKey"})
    EXPECT_EQ(Records(bulk.WordLex(), index), Records(rows.WordLex(), index)) << index;
  // Indexes with equal keys: the same keys in the same order; equal keys by row in the bulk build
  // (the row-by-row inserts put each among its equals wherever the search landed).
  for (const char *index : {"ByNoteId", "ByWordId"}) {
    const char *field = std::strcmp(index, "ByNoteId") == 0 ? "NoteId" : "WordId";
    EXPECT_EQ(Column(bulk.WordLex(), index, field), Column(rows.WordLex(), index, field)) << index;
    std::vector<std::pair<int32_t, int32_t>> byKey;
    for (const TWordLexRow &r : rows.WordLexRows())
      byKey.emplace_back(std::strcmp(index, "ByNoteId") == 0 ? r.NoteId : r.WordId, r.Id);
    std::sort(byKey.begin(), byKey.end());
    std::vector<int32_t> ids;
    for (const auto &[key, id] : byKey) ids.push_back(id);
    EXPECT_EQ(Column(bulk.WordLex(), index, "id"), ids) << index;
    std::vector<int32_t> rowIds = Column(rows.WordLex(), index, "id");
    std::sort(rowIds.begin(), rowIds.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(rowIds, ids) << index;
  }
  // The postings.
  const auto same = [](const TWordNoteSummary &A, const TWordNoteSummary &B) {
    return A.NoteId == B.NoteId && A.Count == B.Count && A.FirstPosition == B.FirstPosition &&
           A.LastPosition == B.LastPosition;
  };
  for (int32_t id = 1; id <= rows.WordCount(); ++id) {
    const auto &x = bulk.Postings()->Notes(id), &y = rows.Postings()->Notes(id);
    ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end(), same)) << id;
  }
  EXPECT_EQ(bulk.OccurrenceNoteIds(), rows.OccurrenceNoteIds());
  // A word is found by either; the bulk-built tables take more rows afterwards.
  int32_t a = 0, b = 0;
  ASSERT_TRUE(bulk.LocateWord("garden", a));
  ASSERT_TRUE(rows.LocateWord("GARDEN", b));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(bulk.LocateWord("absent", a));
  for (auto *t : {&bulk, &rows}) {
    const int32_t w = t->AppendWord("absent");
    for (int32_t k = 0; k < 700; ++k) t->AppendOccurrence(1000 + k % 5, w, k + 1);
  }
  EXPECT_EQ(bulk.WordLexRows(), rows.WordLexRows());
  EXPECT_EQ(Column(bulk.WordLex(), "ByWordId", "WordId"), Column(rows.WordLex(), "ByWordId", "WordId"));

  // Saved and loaded again as today's files are: the same rows.
  TPrivateTempDir dir;
  const std::string bulkWords = dir / "bulk.fk_wrd", bulkLex = dir / "bulk.fk_lex", rowWords = dir / "rows.fk_wrd",
                    rowLex = dir / "rows.fk_lex";
  rows.SaveToFiles(rowWords, rowLex);
  rows.WordList().DeleteTable(true);
  rows.WordLex().DeleteTable(true);
  bulk.Close();
  bulk.WordList().RenameTable("wordlist");
  bulk.WordLex().RenameTable("wordlex");
  bulk.SaveToFiles(bulkWords, bulkLex);
  // Full leaves make the occurrence file no larger than the row-by-row one.
  EXPECT_LE(FileBytes(bulkLex).size(), FileBytes(rowLex).size());
  std::vector<TWordListRow> words[2];
  std::vector<TWordLexRow> lex[2];
  for (int k = 0; k < 2; ++k) {
    TACRWordIndexTables loaded;
    loaded.LoadFromFiles(k ? rowWords : bulkWords, k ? rowLex : bulkLex);
    loaded.Open();
    words[k] = loaded.WordListRows();
    lex[k] = loaded.WordLexRows();
    EXPECT_EQ(Column(loaded.WordLex(), "ByNoteId", "NoteId").size(), lex[k].size());
  }
  EXPECT_EQ(words[0], words[1]);
  EXPECT_EQ(lex[0], lex[1]);
}

// Tables that hold rows already take a build row by row: the words they have keep their ids.
TEST_F(WordIndexBulkBuild, TablesWithRowsTakeTheBuildRowByRow) {
  TNotes notes = MakeNotes(20, 3);
  TACRWordIndexTables tables;
  const int32_t garden = tables.AppendWord("GARDEN");
  tables.AppendOccurrence(99999, garden, 1);
  TWordIndexEditor editor;
  BuildWordIndex(notes, tables, editor);
  int32_t id = 0;
  ASSERT_TRUE(tables.LocateWord("Garden", id));
  EXPECT_EQ(id, garden);
  const std::vector<TWordListRow> words = tables.WordListRows();
  EXPECT_EQ(words.front().WordText, "GARDEN");
  int64_t gardens = 0;
  for (const TWordLexRow &r : tables.WordLexRows()) gardens += r.WordId == garden;
  EXPECT_GT(gardens, 300);
}

// The work of a build grows as its text: four times the notes write four times the index entries
// and read four times the text (a build that placed each key among all the others it had, or read
// the text again per word, would grow faster).
TEST_F(WordIndexBulkBuild, WorkGrowsLinearlyWithTheText) {
  struct TRun {
    int32_t Notes;
    uint64_t Entries = 0;
    int64_t TextBytes = 0, Occurrences = 0;
  } runs[] = {{100}, {400}};
  for (TRun &r : runs) {
    TNotes notes = MakeNotes(r.Notes, 11);
    TACRWordIndexTables tables;
    TWordIndexEditor editor;
    const uint64_t before = ACRBTreeEntriesWritten();
    BuildWordIndex(notes, tables, editor, &r.TextBytes);
    r.Entries = ACRBTreeEntriesWritten() - before;
    r.Occurrences = tables.OccurrenceCount();
    // Three indexes of the occurrences, two of the words: each entry written about once.
    EXPECT_LE(r.Entries, static_cast<uint64_t>(4 * r.Occurrences)) << r.Notes;
  }
  {
    // Row by row, each key is placed among those of its leaf: many more entries are moved.
    TNotes notes = MakeNotes(runs[0].Notes, 11);
    TACRWordIndexTables tables;
    const uint64_t before = ACRBTreeEntriesWritten();
    BuildRowByRow(notes, tables);
    EXPECT_EQ(tables.OccurrenceCount(), runs[0].Occurrences);
    EXPECT_GT(ACRBTreeEntriesWritten() - before, 10 * runs[0].Entries);
  }
  const double occurrences = static_cast<double>(runs[1].Occurrences) / static_cast<double>(runs[0].Occurrences);
  EXPECT_GT(occurrences, 3.5);
  EXPECT_LE(static_cast<double>(runs[1].Entries) / static_cast<double>(runs[0].Entries), 1.1 * occurrences);
  EXPECT_LE(static_cast<double>(runs[1].TextBytes) / static_cast<double>(runs[0].TextBytes), 1.1 * occurrences);
}

// A build and save through the start's path (word, occurrence and signature file) writes the same
// bytes whatever the number of workers: with one worker on one CPU (the save's compression on
// one thread too) and with 2, 4 and 7 workers. The bodies go through the editor on the building
// thread alone. The notes make many batches of texts and many compressed pieces.
TEST_F(WordIndexBulkBuild, OneAndFourWorkersWriteTheSameFiles) {
  TNotesSeen notes;
  static_cast<TNotes &>(notes) = MakeNotes(900, 5);
  TPrivateTempDir dir;
  const auto buildAndSave = [&](int32_t Workers, const std::string &Name) {
    // Each build in an engine of its own: the saved table headers carry the engine's counter.
    ACREngineShutdown();
    ACREngineStartup();
    TWordIndexEnvironment env;
    env.StartName = env.ExePath = dir / Name;
    env.BuildSwitch = true;
    env.OwnPublication = true;
    env.FileExists = [](const std::string &P) { return std::ifstream(P).good(); };
    env.TickSeconds = [] { return int64_t{0}; };
    env.PublicationFingerprint = 0x5eed1234abcdULL;
    env.Build = [&](IWordIndexTables &T) {
      TWordIndexEditor editor;
      BuildWordIndex(notes, T, editor, nullptr, nullptr, Workers);
    };
    TACRWordIndexTables tables;
    const TWordIndexOutcome out = LoadOrBuildWordIndex(env, tables);
    EXPECT_EQ(out.Action, TWordIndexAction::Build);
    EXPECT_GT(tables.OccurrenceCount(), 60000);
    const TWordIndexFileNames files = WordIndexFileNames(env.ExePath);
    return std::vector<std::string>{FileBytes(files.WordFile), FileBytes(files.LexFile),
                                    FileBytes(files.SignatureFile)};
  };
  std::vector<std::string> one;
  {
    // Pinned to one CPU: the build's and the save's work on one thread each.
    cpu_set_t before, single;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&single);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before)) {
        CPU_SET(c, &single);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof single, &single), 0);
    one = buildAndSave(1, "one");
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  }
  ASSERT_GT(one[1].size(), 200000u);
  ASSERT_FALSE(one[2].empty());
  EXPECT_EQ(notes.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
  for (int32_t workers : {2, 4, 7}) {
    const std::vector<std::string> many = buildAndSave(workers, "many" + std::to_string(workers));
    EXPECT_TRUE(many[0] == one[0]) << workers;
    EXPECT_TRUE(many[1] == one[1]) << workers;
    EXPECT_TRUE(many[2] == one[2]) << workers;
  }
  EXPECT_EQ(notes.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

} // namespace

// The batches' words joined into the build's by their comparison forms, their occurrences given
// the build's ids in place and copied once into one list (JoinWords, TakeOccurrences): the same
// words (in the letter case first met), ids and occurrences as Append, and as one gatherer that
// met every word itself. Batches share words in other letter cases, one batch has none.
TEST(WordIndexGatherer, WordsJoinedInPlaceEqualAppended) {
  const std::vector<std::vector<std::string>> batches = {
      {"apple", "Banana", "apple", "cherry"}, {}, {"BANANA", "date", "Apple", "elder"}, {"date", "fig", "CHERRY"}};
  TWordIndexGatherer whole, appended, joined;
  std::vector<TWordIndexGatherer> parts(batches.size());
  for (std::size_t b = 0; b < batches.size(); ++b)
    for (std::size_t w = 0; w < batches[b].size(); ++w) {
      const auto note = static_cast<int32_t>(b + 1), position = static_cast<int32_t>(w + 1);
      whole.Add(note, position, batches[b][w]);
      parts[b].Add(note, position, batches[b][w]);
    }
  std::vector<std::vector<TWordIndexOccurrence>> lists;
  for (TWordIndexGatherer &part : parts) {
    appended.Append(part);
    joined.JoinWords(part);
    lists.push_back(std::move(part.Occurrences));
  }
  joined.TakeOccurrences(lists);
  const auto same = [](const TWordIndexGatherer &A, const TWordIndexGatherer &B) {
    if (A.Words != B.Words || A.Occurrences.size() != B.Occurrences.size()) return false;
    for (std::size_t i = 0; i < A.Occurrences.size(); ++i) {
      const TWordIndexOccurrence &a = A.Occurrences[i], &b = B.Occurrences[i];
      if (a.NoteId != b.NoteId || a.WordId != b.WordId || a.WrdPosition != b.WrdPosition) return false;
    }
    return true;
  };
  EXPECT_EQ(whole.Words, (std::vector<std::string>{"apple", "Banana", "cherry", "date", "elder", "fig"}));
  EXPECT_TRUE(same(whole, appended));
  EXPECT_TRUE(same(whole, joined));
  EXPECT_EQ(joined.Occurrences.capacity(), joined.Occurrences.size());
  for (const auto &l : lists) EXPECT_EQ(l.capacity(), 0u);
}
