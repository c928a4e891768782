// The word index of a 3,000-note publication (about 5 KB of text per note) built through the
// reader's tables (TACRWordIndexTables: Locate, Append, Post), next to SQLite in memory with the
// same tables and indexes (prepared statements, one transaction; an AUTOINCREMENT key and a plain
// integer key) and to a plain C++ posting list, all in turn within each iteration. The words of
// each note are split beforehand, so that the figures are those of the tables alone. A second
// side-by-side loads the two saved index files (bzip2 mode 6) next to bare bzip2 decompression
// of the same table bytes.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "search/WordIndex.h"
#include "search/WordIndexTables.h"

namespace {

constexpr int Notes = 3000;
constexpr std::size_t NoteBytes = 5000;

// The words of every note: a vocabulary of 40,000 words drawn with a skew, one in five capitalised,
// with short words and stop words among them (they only advance the position).
const std::vector<std::vector<std::string>> &Text() {
  static const std::vector<std::vector<std::string>> T = [] {
    std::mt19937 rng(11);
    std::vector<std::string> vocabulary;
    for (const char *s : {"the", "and", "a", "of", "to", "is", "with", "that", "for", "this"}) vocabulary.push_back(s);
    while (vocabulary.size() < 40000) {
      std::string s;
      const int len = 2 + static_cast<int>(rng() % 10);
      for (int k = 0; k < len; ++k) s += static_cast<char>('a' + rng() % 26);
      vocabulary.push_back(s);
    }
    std::vector<std::vector<std::string>> notes(Notes);
    for (auto &note : notes) {
      std::size_t bytes = 0;
      while (bytes < NoteBytes) {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        std::string w = vocabulary[static_cast<std::size_t>(u * u * u * static_cast<double>(vocabulary.size()))];
        if (rng() % 5 == 0) w[0] = static_cast<char>(w[0] - 32);
        bytes += w.size() + 1;
        note.push_back(std::move(w));
      }
    }
    return notes;
  }();
  return T;
}

int64_t WordCountOfText() {
  int64_t n = 0;
  for (const auto &note : Text()) n += static_cast<int64_t>(note.size());
  return n;
}

// Every path answers the number of distinct words and of occurrences.
struct TCounts {
  int64_t Words = 0, Occurrences = 0;
  bool operator==(const TCounts &) const = default;
};

void Engine() {
  static const bool started = [] {
    ACREngineStartup();
    return true;
  }();
  (void)started;
}

// The reader's path: the index helper over the engine's tables.
TCounts BuildThroughTables(TACRWordIndexTables &Tables) {
  TLEXWordEnumHelper helper;
  helper.Tables = &Tables;
  int32_t noteId = 0;
  for (const auto &note : Text()) {
    ++noteId;
    int32_t position = 0;
    for (const std::string &w : note) helper.IndexWord(noteId, ++position, w);
  }
  return {Tables.WordCount(), Tables.OccurrenceCount()};
}

TCounts RunTables() {
  Engine();
  TACRWordIndexTables tables;
  return BuildThroughTables(tables);
}

template <bool AutoIncrement> TCounts RunSQLite() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  const std::string key = AutoIncrement ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "INTEGER PRIMARY KEY";
  const std::string schema = "CREATE TABLE wordlist(id " + key +
                             ", WordText VARCHAR(60) COLLATE NOCASE, TotalCount INTEGER, Frequency INTEGER, "
                             "WordLength INTEGER, Syllables INTEGER);"
                             "CREATE INDEX ByWordText ON wordlist(WordText COLLATE NOCASE);"
                             "CREATE TABLE wordlex(id " + key +
                             ", NoteId INTEGER, WordId INTEGER, ReleType INTEGER, WrdPosition INTEGER);"
                             "CREATE INDEX ByNoteId ON wordlex(NoteId); CREATE INDEX ByWordId ON wordlex(WordId);";
  sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt *find = nullptr, *addWord = nullptr, *addLex = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM wordlist WHERE WordText = ? LIMIT 1", -1, &find, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO wordlist(WordText, TotalCount) VALUES(?, 1)", -1, &addWord, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO wordlex(NoteId, WordId, ReleType, WrdPosition) VALUES(?, ?, 0, ?)", -1, &addLex,
                     nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  int32_t noteId = 0;
  for (const auto &note : Text()) {
    ++noteId;
    int32_t position = 0;
    for (const std::string &w : note) {
      ++position;
      if (!IsIndexedWord(w)) continue;
      sqlite3_bind_text(find, 1, w.c_str(), static_cast<int>(w.size()), SQLITE_STATIC);
      int64_t wordId;
      if (sqlite3_step(find) == SQLITE_ROW) {
        wordId = sqlite3_column_int64(find, 0);
      } else {
        sqlite3_bind_text(addWord, 1, w.c_str(), static_cast<int>(w.size()), SQLITE_STATIC);
        sqlite3_step(addWord);
        sqlite3_reset(addWord);
        wordId = sqlite3_last_insert_rowid(db);
      }
      sqlite3_reset(find);
      sqlite3_bind_int(addLex, 1, noteId);
      sqlite3_bind_int64(addLex, 2, wordId);
      sqlite3_bind_int(addLex, 3, position);
      sqlite3_step(addLex);
      sqlite3_reset(addLex);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(find);
  sqlite3_finalize(addWord);
  sqlite3_finalize(addLex);
  TCounts c;
  sqlite3_stmt *count = nullptr;
  sqlite3_prepare_v2(db, "SELECT (SELECT COUNT(*) FROM wordlist), (SELECT COUNT(*) FROM wordlex)", -1, &count, nullptr);
  if (sqlite3_step(count) == SQLITE_ROW) c = {sqlite3_column_int64(count, 0), sqlite3_column_int64(count, 1)};
  sqlite3_finalize(count);
  sqlite3_close(db);
  return c;
}

// A hash of upper-cased words to ids, the word rows, and one posting list per word.
TCounts RunPostings() {
  struct TPosting {
    int32_t NoteId, Position;
  };
  std::unordered_map<std::string, int32_t> ids;
  std::vector<std::string> words;
  std::vector<std::vector<TPosting>> postings;
  int64_t occurrences = 0;
  int32_t noteId = 0;
  for (const auto &note : Text()) {
    ++noteId;
    int32_t position = 0;
    for (const std::string &w : note) {
      ++position;
      if (!IsIndexedWord(w)) continue;
      const auto [it, added] = ids.try_emplace(plat::AnsiUpperCase(w), static_cast<int32_t>(words.size()));
      if (added) {
        words.push_back(w);
        postings.emplace_back();
      }
      postings[static_cast<std::size_t>(it->second)].push_back({noteId, position});
      ++occurrences;
    }
  }
  return {static_cast<int64_t>(words.size()), occurrences};
}

using TRun = TCounts (*)();

template <TRun Run> void BM_Path(benchmark::State &State) {
  for (auto _ : State) benchmark::DoNotOptimize(Run());
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * WordCountOfText());
}

// The paths in turn within each iteration (the order turning round): milliseconds of each and
// the ratios to SQLite with the AUTOINCREMENT key (below 1 is faster).
void BM_WordIndexTablesBuildSideBySide(benchmark::State &State) {
  using Clock = std::chrono::steady_clock;
  struct TPath {
    TRun Run;
    const char *Name;
    double Ms = 0;
    TCounts Counts;
  };
  TPath paths[] = {{RunTables, "tables"}, {RunSQLite<true>, "sqlite"}, {RunSQLite<false>, "sqlite_plain"},
                   {RunPostings, "postings"}};
  constexpr int n = static_cast<int>(std::size(paths));
  int64_t turn = 0;
  for (auto _ : State) {
    for (int k = 0; k < n; ++k) {
      TPath &p = paths[(turn + k) % n];
      const auto t0 = Clock::now();
      p.Counts = p.Run();
      p.Ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    ++turn;
    for (const TPath &p : paths)
      if (!(p.Counts == paths[0].Counts)) {
        State.SkipWithError("the paths built indexes of different sizes");
        return;
      }
  }
  const double iterations = static_cast<double>(State.iterations());
  for (const TPath &p : paths) State.counters[std::string(p.Name) + "_ms"] = p.Ms / iterations;
  State.counters["tables_vs_sqlite"] = paths[0].Ms / paths[1].Ms;
  State.counters["tables_vs_sqlite_plain"] = paths[0].Ms / paths[2].Ms;
  State.counters["tables_vs_postings"] = paths[0].Ms / paths[3].Ms;
  State.counters["words"] = static_cast<double>(paths[0].Counts.Words);
  State.counters["occurrences"] = static_cast<double>(paths[0].Counts.Occurrences);
}

std::string FileBytes(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The saved index, once: the two files (bzip2 mode 6) and the same tables' bytes uncompressed,
// compressed again by bare bzip2 at the same block size.
struct TSaved {
  std::string Folder, WordFile, LexFile;
  std::vector<std::string> Packed;
  std::vector<std::size_t> RawSizes;
  TCounts Counts;
  TSaved() {
    Engine();
    char name[] = "/tmp/bench_word_index.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    Folder = name;
    WordFile = Folder + "/i.fk_wrd";
    LexFile = Folder + "/i.fk_lex";
    TACRWordIndexTables tables;
    Counts = BuildThroughTables(tables);
    tables.SaveToFiles(WordFile, LexFile);
    for (TACRTable *t : {&tables.WordList(), &tables.WordLex()}) {
      TMemoryStream raw;
      t->SaveToStream(raw, caNone, 1, 100);
      std::string bytes(raw.View());
      unsigned packedSize = static_cast<unsigned>(bytes.size() + bytes.size() / 100 + 600);
      std::string packed(packedSize, '\0');
      BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, bytes.data(), static_cast<unsigned>(bytes.size()), 6, 0, 0);
      packed.resize(packedSize);
      Packed.push_back(std::move(packed));
      RawSizes.push_back(bytes.size());
    }
  }
  ~TSaved() {
    ::unlink(WordFile.c_str());
    ::unlink(LexFile.c_str());
    ::rmdir(Folder.c_str());
  }
};

TSaved &Saved() {
  static TSaved s;
  return s;
}

int64_t LoadIndex() {
  TSaved &s = Saved();
  TACRWordIndexTables tables;
  tables.LoadFromFiles(s.WordFile, s.LexFile);
  tables.Open();
  return tables.OccurrenceCount();
}

int64_t Decompress() {
  TSaved &s = Saved();
  int64_t total = 0;
  for (std::size_t i = 0; i < s.Packed.size(); ++i) {
    std::string out(s.RawSizes[i], '\0');
    unsigned size = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char *>(s.Packed[i].data()),
                               static_cast<unsigned>(s.Packed[i].size()), 0, 0);
    total += size;
  }
  return total;
}

void BM_WordIndexLoadSideBySide(benchmark::State &State) {
  using Clock = std::chrono::steady_clock;
  TSaved &s = Saved();
  double load = 0, bzip = 0;
  int64_t turn = 0;
  for (auto _ : State) {
    const auto time = [](auto Run, double &Sum) {
      const auto t0 = Clock::now();
      const int64_t r = Run();
      Sum += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      return r;
    };
    int64_t rows = 0, bytes = 0;
    if (turn++ % 2 == 0) rows = time(LoadIndex, load), bytes = time(Decompress, bzip);
    else bytes = time(Decompress, bzip), rows = time(LoadIndex, load);
    if (rows != s.Counts.Occurrences || bytes <= 0) {
      State.SkipWithError("the index did not load whole");
      return;
    }
  }
  const double iterations = static_cast<double>(State.iterations());
  State.counters["load_ms"] = load / iterations;
  State.counters["bzip2_ms"] = bzip / iterations;
  State.counters["load_vs_bzip2"] = load / bzip;
  State.counters["file_bytes"] = static_cast<double>(FileBytes(s.WordFile).size() + FileBytes(s.LexFile).size());
}

} // namespace

BENCHMARK_TEMPLATE(BM_Path, RunTables)->Name("BM_WordIndexTablesBuild")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Path, RunSQLite<true>)->Name("BM_SQLiteBuild")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Path, RunPostings)->Name("BM_PostingListBuild")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WordIndexTablesBuildSideBySide)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WordIndexLoadSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);
