// The word index of a 3,000-note publication (about 5 KB of text per note) built through the
// reader's tables (TACRWordIndexTables: Locate, Append, Post), next to SQLite in memory with the
// same tables and indexes (prepared statements, one transaction; an AUTOINCREMENT key and a plain
// integer key) and to a plain C++ posting list, all in turn within each iteration. The words of
// each note are split beforehand, so that the figures are those of the tables alone. A second
// side-by-side loads the two saved index files (bzip2 mode 6) next to bare bzip2 decompression
// of the same table bytes. The 10,000-note figures (build, save, load, search) are next to SQLite
// FTS5, below.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <cctype>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "dbengine/core/compress/ACRBZipChain.h"
#if __has_include("dbengine/core/compress/ACRBZipWriter.h")
#include "dbengine/core/compress/ACRBZipWriter.h"
#else
// Builds before the streamed writer: their compression is not counted apart.
inline int64_t ACRBZipWriterCompressNs() { return 0; }
#endif
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "search/PhraseSearch.h"
#include "search/PhraseSearchQuery.h"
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

template <bool AutoIncrement>
TCounts RunSQLite() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  const std::string key = AutoIncrement ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "INTEGER PRIMARY KEY";
  const std::string schema = "CREATE TABLE wordlist(id " + key +
                             ", WordText VARCHAR(60) COLLATE NOCASE, TotalCount INTEGER, Frequency INTEGER, "
                             "WordLength INTEGER, Syllables INTEGER);"
                             "CREATE INDEX ByWordText ON wordlist(WordText COLLATE NOCASE);"
                             "CREATE TABLE wordlex(id " +
                             key +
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

template <TRun Run>
void BM_Path(benchmark::State &State) {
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
  TPath paths[] = {{RunTables, "tables", 0, {}},
                   {RunSQLite<true>, "sqlite", 0, {}},
                   {RunSQLite<false>, "sqlite_plain", 0, {}},
                   {RunPostings, "postings", 0, {}}};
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
      t->SaveToStream(raw, caNone, 1, TACRPlainSizeField{100});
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

// ---- 10,000 notes of running text, next to SQLite FTS5 over the same note texts.
//
// The texts: sentences of words drawn from 30,000 made-up words with P(rank r) ~ 1/r (the shape
// of a natural language's word counts), stop words and short words among them, capitals at the
// start of sentences, 150 to 850 words a note. Ours: each note's text put into the index
// build's editor as one paragraph and indexed by the word enumerator through the reader's
// tables, then saved (bzip2 mode 6), loaded, and searched by the phrase search (postings). The
// peer: an FTS5 table (rowid = note id) filled in one transaction, and ranked MATCH queries
// reading every row. Side by side within each iteration.
constexpr int BigNotes = 10000;

struct TBigText {
  std::vector<std::string> Notes;
  std::string OneWord, CommonA, CommonB, ThreeA, ThreeB, ThreeC;
  int64_t Bytes = 0;
};

const TBigText &BigText() {
  static const TBigText T = [] {
    TBigText t;
    std::mt19937 rng(2026);
    std::vector<std::string> vocabulary;
    for (const char *w : {"the", "and",  "a",  "of", "to",  "is",   "in", "it", "for", "that",
                          "was", "with", "on", "as", "you", "this", "at", "by", "not", "are"})
      vocabulary.push_back(w);
    const char *syllables[] = {"ka", "ro",  "mi", "ten", "sa", "lo",  "ver", "den", "po", "ri", "gar", "ne",
                               "tu", "bel", "an", "mor", "is", "che", "pla", "nt",  "el", "wa", "ter", "os"};
    std::unordered_map<std::string, bool> seen;
    for (const auto &w : vocabulary) seen[w] = true;
    while (vocabulary.size() < 30000) {
      std::string w;
      const int n = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < n; ++k) w += syllables[rng() % std::size(syllables)];
      if (seen.emplace(w, true).second) vocabulary.push_back(w);
    }
    // P(rank r) ~ 1 / r through the inverse of the harmonic sums.
    std::vector<double> cumulative(vocabulary.size());
    double sum = 0;
    for (std::size_t r = 0; r < vocabulary.size(); ++r) cumulative[r] = sum += 1.0 / static_cast<double>(r + 1);
    std::unordered_map<std::string, int> notesOf;
    for (int i = 0; i < BigNotes; ++i) {
      std::string text;
      const int words = 150 + static_cast<int>(rng() % 701);
      std::unordered_map<std::string, bool> inNote;
      bool sentenceStart = true;
      for (int k = 0; k < words; ++k) {
        const double u = std::uniform_real_distribution<double>(0, sum)(rng);
        std::string w = vocabulary[static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u) -
                                                            cumulative.begin())];
        inNote[w] = true;
        if (sentenceStart) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        text += w;
        sentenceStart = rng() % 12 == 0;
        text += sentenceStart ? ". " : (rng() % 9 == 0 ? ", " : " ");
      }
      for (const auto &[w, _] : inNote) ++notesOf[w];
      t.Bytes += static_cast<int64_t>(text.size());
      t.Notes.push_back(std::move(text));
    }
    // The searched words (indexed ones: 3 letters or more, no stop word): one found in the
    // number of notes nearest to 3,577, the two most common, and three of falling frequency.
    std::vector<std::pair<int, std::string>> byNotes;
    for (const auto &[w, n] : notesOf)
      if (IsIndexedWord(w)) byNotes.emplace_back(n, w);
    std::sort(byNotes.rbegin(), byNotes.rend());
    int best = INT32_MAX;
    for (const auto &[n, w] : byNotes)
      if (std::abs(n - 3577) < best) best = std::abs(n - 3577), t.OneWord = w;
    t.CommonA = byNotes[0].second;
    t.CommonB = byNotes[1].second;
    t.ThreeA = byNotes[10].second;
    t.ThreeB = byNotes[40].second;
    t.ThreeC = byNotes[120].second;
    return t;
  }();
  return T;
}

// The 10,000 notes as the index build reads them: rich-text notes 1 .. 10,000, each body one
// paragraph put into the build's editor.
class TBigNotes : public IWordIndexNoteSource {
public:
  explicit TBigNotes(int32_t Count = BigNotes)
      : FCount(std::min(Count, static_cast<int32_t>(BigText().Notes.size()))) {}
  int32_t NoteCount() const override { return FCount; }
  TWordIndexNote IndexNote(int32_t I) const override { return {I + 1, 2, false, true}; }
  void LoadBodyIntoEditor(int32_t I, TWordIndexEditor &Editor) override {
    Editor.Document().AddTextRaw(BigText().Notes[static_cast<std::size_t>(I)], 0, {}, 0);
  }

private:
  int32_t FCount;
};

// Ours: the reader's build (BuildWordIndex: the editor and enumerator, the words gathered in
// memory, the tables filled in bulk).
void BuildBigIndex(IWordIndexTables &Tables, int32_t Count = BigNotes) {
  TBigNotes notes(Count);
  TWordIndexEditor editor;
  BuildWordIndex(notes, Tables, editor);
}

// Every note indexed by the helper, its words going to Tables (row by row) or to Gatherer.
void IndexBigNotes(IWordIndexTables *Tables, TWordIndexGatherer *Gatherer) {
  TWordIndexEditor editor;
  int32_t noteId = 0;
  for (const std::string &text : BigText().Notes) {
    editor.ClearDocument();
    editor.Document().AddTextRaw(text, 0, {}, 0);
    TLEXWordEnumHelper helper;
    helper.NoteId = ++noteId;
    helper.Tables = Tables;
    helper.Gatherer = Gatherer;
    helper.IndexEditor(editor);
  }
}

// The build before the bulk fill: every word located and appended, every occurrence appended
// through the table component, in turn.
void BuildBigIndexRowByRow(IWordIndexTables &Tables) { IndexBigNotes(&Tables, nullptr); }

sqlite3 *BuildFts5(int32_t Count = BigNotes) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE VIRTUAL TABLE fts USING fts5(body)", nullptr, nullptr, nullptr);
  sqlite3_stmt *add = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO fts(rowid, body) VALUES(?, ?)", -1, &add, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  int64_t id = 0;
  for (const std::string &text : BigText().Notes) {
    if (id == Count) break;
    sqlite3_bind_int64(add, 1, ++id);
    sqlite3_bind_text(add, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_step(add);
    sqlite3_reset(add);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(add);
  return db;
}

double MsSince(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count();
}

// Resident and peak memory of the process in KB (VmRSS, VmHWM).
std::pair<int64_t, int64_t> MemoryKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  int64_t rss = 0, hwm = 0;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stoll(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::stoll(line.substr(6));
  }
  return {rss, hwm};
}

// The build (and save) of ours next to FTS5's build; the index sizes on disk.
void BM_BigIndexBuildVsFts5(benchmark::State &State) {
  Engine();
  BigText();
  char name[] = "/tmp/bench_big_index.XXXXXX";
  if (!::mkdtemp(name)) std::abort();
  const std::string folder = name, wordFile = folder + "/i.fk_wrd", lexFile = folder + "/i.fk_lex",
                    ftsFile = folder + "/fts.db";
  double build = 0, save = 0, saveCpu = 0, fts = 0;
  int64_t occurrences = 0;
  int64_t turn = 0;
  for (auto _ : State) {
    const auto ours = [&] {
      auto t0 = std::chrono::steady_clock::now();
      TACRWordIndexTables tables;
      BuildBigIndex(tables);
      build += MsSince(t0);
      occurrences = tables.OccurrenceCount();
      t0 = std::chrono::steady_clock::now();
      const std::clock_t c0 = std::clock();
      tables.SaveToFiles(wordFile, lexFile);
      save += MsSince(t0);
      saveCpu += 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    };
    const auto peer = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      sqlite3 *db = BuildFts5();
      fts += MsSince(t0);
      ::unlink(ftsFile.c_str());
      sqlite3_exec(db, ("VACUUM INTO '" + ftsFile + "'").c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(db);
    };
    if (turn++ % 2 == 0) ours(), peer();
    else peer(), ours();
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["build_ms"] = build / n;
  State.counters["save_ms"] = save / n;
  State.counters["save_cpu_ms"] = saveCpu / n; // all threads: save_cpu_ms / save_ms cores busy
  State.counters["fts5_ms"] = fts / n;
  State.counters["build_vs_fts5"] = build / fts;
  State.counters["build_save_vs_fts5"] = (build + save) / fts;
  State.counters["occurrences"] = static_cast<double>(occurrences);
  State.counters["text_mb"] = static_cast<double>(BigText().Bytes) / 1e6;
  State.counters["files_mb"] = static_cast<double>(FileBytes(wordFile).size() + FileBytes(lexFile).size()) / 1e6;
  State.counters["fts5_file_mb"] = static_cast<double>(FileBytes(ftsFile).size()) / 1e6;
  for (const std::string &f : {wordFile, lexFile, ftsFile}) ::unlink(f.c_str());
  ::rmdir(folder.c_str());
}

// User and system CPU milliseconds of the whole process (every thread) so far.
std::pair<double, double> ProcessCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval &T) { return 1000.0 * static_cast<double>(T.tv_sec) + 1e-3 * T.tv_usec; };
  return {ms(u.ru_utime), ms(u.ru_stime)};
}

// Build and save of the first Arg notes next to FTS5's build and save (VACUUM INTO a file), in
// turn within each iteration: wall time, CPU time of every thread (user + system), the CPU time
// of bzip2 compression within it and the peak resident memory above what the process held
// before (VmHWM after clear_refs), against the raw bytes of the two table bodies written. Run
// pinned (taskset -c 0-3) for the 4-core figures.
void BM_BigIndexBuildSaveVsFts5(benchmark::State &State) {
  Engine();
  BigText();
  const auto count = static_cast<int32_t>(State.range(0));
  char name[] = "/tmp/bench_big_save.XXXXXX";
  if (!::mkdtemp(name)) std::abort();
  const std::string folder = name, wordFile = folder + "/i.fk_wrd", lexFile = folder + "/i.fk_lex",
                    ftsFile = folder + "/fts.db";
  struct TSide {
    double Wall = 0, Cpu = 0, Compress = 0, PeakMb = 0, Caller = 0;
  } ours, peer;
  const auto threadCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
  };
  const auto measured = [&](TSide &Side, const auto &Work) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = MemoryKb().first;
    const auto [u0, s0] = ProcessCpuMs();
    const int64_t z0 = ACRBZipWriterCompressNs();
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    Work();
    Side.Wall += MsSince(t0);
    Side.Caller += threadCpuMs() - c0;
    const auto [u1, s1] = ProcessCpuMs();
    Side.Cpu += u1 - u0 + s1 - s0;
    Side.Compress += static_cast<double>(ACRBZipWriterCompressNs() - z0) / 1e6;
    Side.PeakMb = std::max(Side.PeakMb, static_cast<double>(MemoryKb().second - before) / 1024);
  };
  int64_t turn = 0;
  for (auto _ : State) {
    const auto oursTurn = [&] {
      measured(ours, [&] {
        TACRWordIndexTables tables;
        BuildBigIndex(tables, count);
        tables.SaveToFiles(wordFile, lexFile);
      });
    };
    const auto peerTurn = [&] {
      measured(peer, [&] {
        sqlite3 *db = BuildFts5(count);
        ::unlink(ftsFile.c_str());
        sqlite3_exec(db, ("VACUUM INTO '" + ftsFile + "'").c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
      });
    };
    if (turn++ % 2 == 0) oursTurn(), peerTurn();
    else peerTurn(), oursTurn();
  }
  const double n = static_cast<double>(State.iterations());
  int64_t raw = 0;
  for (const std::string &f : {wordFile, lexFile}) raw += plat::GetLE<int64_t>(FileBytes(f).data() + 20);
  State.counters["wall_ms"] = ours.Wall / n;
  State.counters["cpu_ms"] = ours.Cpu / n;
  State.counters["compress_cpu_ms"] = ours.Compress / n;
  State.counters["other_cpu_ms"] = (ours.Cpu - ours.Compress) / n;
  // The calling thread's own CPU time: the part of the work that runs on one thread.
  State.counters["caller_cpu_ms"] = ours.Caller / n;
  State.counters["peak_mb"] = ours.PeakMb;
  State.counters["tables_raw_mb"] = static_cast<double>(raw) / (1 << 20);
  State.counters["peak_vs_raw"] = ours.PeakMb / (static_cast<double>(raw) / (1 << 20));
  State.counters["fts5_wall_ms"] = peer.Wall / n;
  State.counters["fts5_cpu_ms"] = peer.Cpu / n;
  State.counters["fts5_peak_mb"] = peer.PeakMb;
  State.counters["wall_vs_fts5"] = ours.Wall / peer.Wall;
  State.counters["other_cpu_vs_fts5"] = (ours.Cpu - ours.Compress) / peer.Cpu;
  State.counters["files_mb"] = static_cast<double>(FileBytes(wordFile).size() + FileBytes(lexFile).size()) / 1e6;
  // The bzip2 tool's work on the same bodies: one thread compressing them at mode 6.
  double bzip2 = 0;
  for (const std::string &f : {wordFile, lexFile}) {
    const std::string file = FileBytes(f);
    const auto size = static_cast<std::size_t>(plat::GetLE<int64_t>(file.data() + 20));
    const auto packedSize = static_cast<std::size_t>(plat::GetLE<int32_t>(file.data() + 36));
    std::string body(size, '\0'), packed(size + size / 100 + 600, '\0');
    auto n = static_cast<unsigned>(size);
    if (BZ2_bzBuffToBuffDecompress(body.data(), &n, const_cast<char *>(file.data() + file.size() - packedSize),
                                   static_cast<unsigned>(packedSize), 0, 0) != BZ_OK)
      std::abort();
    const double c0 = threadCpuMs();
    auto m = static_cast<unsigned>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &m, body.data(), n, 6, 0, 0);
    bzip2 += threadCpuMs() - c0;
  }
  State.counters["bzip2_cpu_ms"] = bzip2;
  for (const std::string &f : {wordFile, lexFile, ftsFile}) ::unlink(f.c_str());
  ::rmdir(folder.c_str());
}

// Loading the saved files of the 10,000 notes until the index can search: wall time, CPU time
// of every thread (user and system), the memory the loaded tables keep and the peak the load
// reached above the memory before it (resident pages; the highest of the iterations). The
// tables are dropped after each load, so that every load starts as the reader's does: from
// empty tables, with nothing of an earlier load left in memory.
//
// Beside each load, what `bzip2 -dc` does with the same bodies: one thread decoding them with
// libbz2 (CPU time; nothing else running in the process), before the load in one iteration and
// after it in the next. This machine's single-thread speed moves by a third from minute to
// minute, so each load is set against the decode next to it: the ratio of the sums, the worst
// iteration's ratio, and the load's CPU split into the loading thread's and the decoding
// threads'.
void BM_BigIndexLoad(benchmark::State &State) {
  Engine();
  // FM_BENCH_BIG_INDEX names a folder that keeps the saved files between runs (the build takes
  // minutes); they are made there when missing. Unset: a temporary folder, removed afterwards.
  const char *kept_folder = std::getenv("FM_BENCH_BIG_INDEX");
  char name[] = "/tmp/bench_big_load.XXXXXX";
  if (!kept_folder && !::mkdtemp(name)) std::abort();
  const std::string folder = kept_folder ? kept_folder : name, wordFile = folder + "/i.fk_wrd",
                    lexFile = folder + "/i.fk_lex";
  if (!kept_folder || !std::ifstream(wordFile) || !std::ifstream(lexFile)) {
    TACRWordIndexTables tables;
    BuildBigIndex(tables);
    tables.SaveToFiles(wordFile, lexFile);
  }
  // The two bodies as the files hold them, and room for the larger decoded one (written once
  // before, so that the decode writes into memory it has touched, as `bzip2 -dc` writes into a
  // buffer it uses again).
  std::vector<std::string> files;
  std::size_t room = 0;
  for (const std::string &f : {wordFile, lexFile}) {
    files.push_back(FileBytes(f));
    room = std::max(room, static_cast<std::size_t>(plat::GetLE<int64_t>(files.back().data() + 20)));
  }
  std::string body(room, '\0');
  const auto threadCpuMs = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e6;
  };
  const auto decodeCpuMs = [&] {
    double ms = 0;
    for (const std::string &file : files) {
      const auto size = static_cast<unsigned>(plat::GetLE<int64_t>(file.data() + 20));
      const auto packedSize = static_cast<std::size_t>(plat::GetLE<int32_t>(file.data() + 36));
      auto n = size;
      const auto [u0, s0] = ProcessCpuMs();
      if (BZ2_bzBuffToBuffDecompress(body.data(), &n, const_cast<char *>(file.data() + file.size() - packedSize),
                                     static_cast<unsigned>(packedSize), 0, 0) != BZ_OK ||
          n != size)
        std::abort();
      const auto [u1, s1] = ProcessCpuMs();
      ms += u1 - u0 + s1 - s0;
    }
    return ms;
  };
  double load = 0, user = 0, sys = 0, own = 0, bare = 0, worst = 0;
  int64_t kept = 0, peak = 0, turn = 0;
  for (auto _ : State) {
    State.PauseTiming();
    double bareNow = turn % 2 == 0 ? decodeCpuMs() : 0;
    ::malloc_trim(0);                              // freed memory goes back: RSS is what is in use
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const int64_t before = MemoryKb().first;
    State.ResumeTiming();
    const auto [u0, s0] = ProcessCpuMs();
    const double own0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    TACRWordIndexTables tables;
    tables.LoadFromFiles(wordFile, lexFile);
    tables.Open();
    benchmark::DoNotOptimize(tables.Postings());
    load += MsSince(t0);
    own += threadCpuMs() - own0;
    const auto [u1, s1] = ProcessCpuMs();
    user += u1 - u0;
    sys += s1 - s0;
    const auto [rss, hwm] = MemoryKb();
    kept = rss - before;
    peak = std::max(peak, hwm - before);
    State.PauseTiming();
    tables.Close();
    tables.WordList().DeleteTable(true);
    tables.WordLex().DeleteTable(true);
    if (turn++ % 2 == 1) bareNow = decodeCpuMs();
    bare += bareNow;
    worst = std::max(worst, (u1 - u0 + s1 - s0) / bareNow);
    State.ResumeTiming();
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["load_ms"] = load / n;
  State.counters["load_cpu_ms"] = (user + sys) / n; // every thread of the process
  State.counters["load_user_ms"] = user / n;
  State.counters["load_sys_ms"] = sys / n;
  State.counters["loading_thread_cpu_ms"] = own / n;
  State.counters["decoders_cpu_ms"] = (user + sys - own) / n;
  State.counters["kept_mb"] = static_cast<double>(kept) / 1024;
  State.counters["peak_mb"] = static_cast<double>(peak) / 1024;
  State.counters["peak_vs_kept"] = static_cast<double>(peak) / static_cast<double>(std::max<int64_t>(kept, 1));
  State.counters["bzip2_dc_cpu_ms"] = bare / n;
  State.counters["load_cpu_vs_bzip2_dc"] = (user + sys) / bare;
  State.counters["worst_load_cpu_vs_bzip2_dc"] = worst;
  State.counters["loading_thread_vs_bzip2_dc"] = own / bare;
  State.counters["decoders_vs_bzip2_dc"] = (user + sys - own) / bare;
  if (kept_folder) return;
  ::unlink(wordFile.c_str());
  ::unlink(lexFile.c_str());
  ::rmdir(folder.c_str());
}

// The occurrence file's body (FM_BENCH_BIG_INDEX's files, which BM_BigIndexLoad makes) written
// and read as one bzip2 stream (the blocks of 16 MB pieces joined) against the chain of 16 MB
// streams earlier builds wrote, in turn within each iteration; reading is the table load's
// reader, every byte read once. Thread CPU of all threads is in the process clock.
void BM_BigIndexBodyOneStreamVsChain(benchmark::State &State) {
  const char *folder = std::getenv("FM_BENCH_BIG_INDEX");
  const std::string file = FileBytes(std::string(folder ? folder : "/nonexistent") + "/i.fk_lex");
  if (file.size() < 64) {
    State.SkipWithError("FM_BENCH_BIG_INDEX holds no saved index (run BM_BigIndexLoad first)");
    return;
  }
  const auto raw = static_cast<int32_t>(plat::GetLE<int64_t>(file.data() + 20));
  const auto packedSize = plat::GetLE<int32_t>(file.data() + 36);
  std::string body(static_cast<std::size_t>(raw), '\0');
  unsigned n = static_cast<unsigned>(raw);
  if (BZ2_bzBuffToBuffDecompress(body.data(), &n, const_cast<char *>(file.data() + file.size() - packedSize),
                                 static_cast<unsigned>(packedSize), 0, 0) != BZ_OK ||
      n != static_cast<unsigned>(raw)) {
    State.SkipWithError("the saved body does not decode as one stream");
    return;
  }
  constexpr int32_t Piece = 16 << 20;
  const auto cpuMs = [] { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; };
  // The chain: each 16 MB piece one stream, on up to eight threads (as the earlier writer).
  const auto writeChain = [&] {
    const int32_t pieces = (raw + Piece - 1) / Piece;
    std::vector<std::string> out(static_cast<std::size_t>(pieces));
    std::atomic<int32_t> next{0};
    const auto work = [&] {
      for (int32_t i; (i = next++) < pieces;) {
        void *p = nullptr;
        int32_t size = 0;
        const int32_t len = std::min(Piece, raw - i * Piece);
        if (!CompressBuffer(caBZip, 6, body.data() + static_cast<std::size_t>(i) * Piece, len, p, size)) std::abort();
        out[static_cast<std::size_t>(i)].assign(static_cast<const char *>(p), static_cast<std::size_t>(size));
        MemoryManager.FreeAndNillMem(p);
      }
    };
    std::vector<std::thread> threads;
    for (int32_t k = 1; k < std::min(pieces, 8); ++k) threads.emplace_back(work);
    work();
    for (std::thread &t : threads) t.join();
    std::string chain;
    for (const std::string &p : out) chain += p;
    return chain;
  };
  const auto writeOne = [&] {
    void *p = nullptr;
    int32_t size = 0;
    if (!CompressBuffer(caBZip, 6, body.data(), raw, p, size)) std::abort();
    std::string one(static_cast<const char *>(p), static_cast<std::size_t>(size));
    MemoryManager.FreeAndNillMem(p);
    return one;
  };
  const auto read = [&](const std::string &Packed) {
    TACRPageBuffer in(Packed.size());
    std::memcpy(in.Data(), Packed.data(), Packed.size());
    TACRBZipChainReader r(std::move(in), raw, [] { std::abort(); });
    std::vector<char> buf(1 << 16);
    int64_t sum = 0;
    while (const int32_t got = r.Read(buf.data(), static_cast<int32_t>(buf.size())))
      sum += buf[static_cast<std::size_t>(got - 1)];
    r.Finish();
    benchmark::DoNotOptimize(sum);
    return r.StreamCount();
  };
  double wChain = 0, wOne = 0, rChain = 0, rOne = 0, cwChain = 0, cwOne = 0, crChain = 0, crOne = 0;
  int32_t chainStreams = 0, oneRuns = 0;
  int64_t turn = 0;
  for (auto _ : State) {
    // Writes with Write, then reads back; wall and CPU times added to W, CW, R, CR.
    const auto timed = [&](const auto &Write, double &W, double &CW, double &R, double &CR, int32_t &Pieces) {
      auto t0 = std::chrono::steady_clock::now();
      double c0 = cpuMs();
      const std::string packed = Write();
      W += MsSince(t0), CW += cpuMs() - c0;
      t0 = std::chrono::steady_clock::now(), c0 = cpuMs();
      Pieces = read(packed);
      R += MsSince(t0), CR += cpuMs() - c0;
    };
    const auto chainTurn = [&] { timed(writeChain, wChain, cwChain, rChain, crChain, chainStreams); };
    const auto oneTurn = [&] { timed(writeOne, wOne, cwOne, rOne, crOne, oneRuns); };
    if (turn++ % 2 == 0) chainTurn(), oneTurn();
    else oneTurn(), chainTurn();
  }
  const double it = static_cast<double>(State.iterations());
  State.counters["body_mb"] = raw / 1e6;
  State.counters["write_chain_ms"] = wChain / it;
  State.counters["write_one_ms"] = wOne / it;
  State.counters["write_one_vs_chain"] = wOne / wChain;
  State.counters["write_cpu_one_vs_chain"] = cwOne / cwChain;
  State.counters["read_chain_ms"] = rChain / it;
  State.counters["read_one_ms"] = rOne / it;
  State.counters["read_one_vs_chain"] = rOne / rChain;
  State.counters["read_cpu_chain_ms"] = crChain / it;
  State.counters["read_cpu_one_ms"] = crOne / it;
  State.counters["chain_streams"] = chainStreams;
  State.counters["one_stream_runs"] = oneRuns;
}

// The phrase search on the index next to FTS5's ranked MATCH, each reading every row. The index
// is built here, or loaded from FM_BENCH_BIG_INDEX's files when they are there (BM_BigIndexLoad
// makes them): the postings a load makes.
void BM_BigIndexSearchVsFts5(benchmark::State &State) {
  Engine();
  const TBigText &text = BigText();
  static TACRWordIndexTables *tables = [] {
    auto *t = new TACRWordIndexTables;
    const char *folder = std::getenv("FM_BENCH_BIG_INDEX");
    const std::string wordFile = folder ? std::string(folder) + "/i.fk_wrd" : "",
                      lexFile = folder ? std::string(folder) + "/i.fk_lex" : "";
    if (folder && std::ifstream(wordFile) && std::ifstream(lexFile)) {
      t->LoadFromFiles(wordFile, lexFile);
      t->Open();
    } else {
      BuildBigIndex(*t);
    }
    return t;
  }();
  static sqlite3 *db = BuildFts5();
  std::vector<std::string> words;
  switch (State.range(0)) {
  case 0: words = {text.OneWord}; break;
  case 1: words = {text.CommonA, text.CommonB}; break;
  default: words = {text.ThreeA, text.ThreeB, text.ThreeC}; break;
  }
  TSearchWords search;
  std::string match;
  for (const auto &w : words) {
    search.push_back(std::u16string(w.begin(), w.end()));
    match += (match.empty() ? "" : " ") + w;
  }
  State.SetLabel(match);
  std::unordered_map<int32_t, std::u16string> titles;
  for (int32_t i = 1; i <= BigNotes; ++i) titles.emplace(i, u"Note " + std::u16string(1, u'a' + i % 26));
  const auto finder = [&titles](int32_t Id, TSearchResultData &Row) {
    const auto it = titles.find(Id);
    if (it == titles.end()) return TPhraseNote::Missing;
    Row.Title = it->second;
    return TPhraseNote::Found;
  };
  sqlite3_stmt *query = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid, rank FROM fts WHERE fts MATCH ? ORDER BY rank", -1, &query, nullptr);
  double ours = 0, peer = 0;
  int64_t ourRows = 0, peerRows = 0, turn = 0;
  TWordIndexPostingsSource postings;
  TACRPhraseScriptRunner scripts;
  for (auto _ : State) {
    const auto runOurs = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      const TPhraseSearchOutcome out = IndexedPhraseSearch(*tables, postings, scripts, search, finder);
      ours += MsSince(t0);
      ourRows = out.Results.Counter;
    };
    const auto runPeer = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      sqlite3_bind_text(query, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_STATIC);
      int64_t rows = 0;
      while (sqlite3_step(query) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(query, 0) + sqlite3_column_double(query, 1));
        ++rows;
      }
      sqlite3_reset(query);
      peer += MsSince(t0);
      peerRows = rows;
    };
    if (turn++ % 2 == 0) runOurs(), runPeer();
    else runPeer(), runOurs();
  }
  sqlite3_finalize(query);
  const double n = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = ours / n;
  State.counters["fts5_ms"] = peer / n;
  State.counters["ratio"] = ours / peer;
  State.counters["ours_rows"] = static_cast<double>(ourRows);
  State.counters["fts5_rows"] = static_cast<double>(peerRows);
}

} // namespace

BENCHMARK_TEMPLATE(BM_Path, RunTables)->Name("BM_WordIndexTablesBuild")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Path, RunSQLite<true>)->Name("BM_SQLiteBuild")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Path, RunPostings)->Name("BM_PostingListBuild")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WordIndexTablesBuildSideBySide)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WordIndexLoadSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BigIndexBuildVsFts5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BigIndexBuildSaveVsFts5)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BigIndexLoad)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BigIndexBodyOneStreamVsChain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BigIndexSearchVsFts5)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

namespace {

// CPU milliseconds of this thread (the build runs on it alone; a loaded machine stretches wall
// times far more).
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1000.0 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// Where the build's time goes (CPU time of the building thread), one part after another: the walk of the editor alone
// (the notes put into it and enumerated), the walk with the words gathered in memory, the whole build through the
// reader's tables, and the build before the bulk fill (row by row through the table component).
void BM_BigIndexBuildParts(benchmark::State &State) {
  Engine();
  BigText();
  struct TWalkOnly : TRVWordEnumerator {
    int64_t Words = 0;
    bool ProcessWord() override {
      ++Words;
      return true;
    }
  };
  double walk = 0, gather = 0, build = 0, rows = 0;
  for (auto _ : State) {
    double t0 = ThreadCpuMs();
    {
      TWordIndexEditor editor;
      TWalkOnly w;
      for (const std::string &text : BigText().Notes) {
        editor.ClearDocument();
        editor.Document().AddTextRaw(text, 0, {}, 0);
        w.Run(editor, true);
      }
      benchmark::DoNotOptimize(w.Words);
    }
    walk += ThreadCpuMs() - t0;
    t0 = ThreadCpuMs();
    {
      TWordIndexGatherer gatherer;
      IndexBigNotes(nullptr, &gatherer);
      benchmark::DoNotOptimize(gatherer.Occurrences.size());
    }
    gather += ThreadCpuMs() - t0;
    t0 = ThreadCpuMs();
    {
      TACRWordIndexTables tables;
      BuildBigIndex(tables);
      benchmark::DoNotOptimize(tables.OccurrenceCount());
    }
    build += ThreadCpuMs() - t0;
    if (State.range(0)) {
      t0 = ThreadCpuMs();
      TACRWordIndexTables tables;
      BuildBigIndexRowByRow(tables);
      benchmark::DoNotOptimize(tables.OccurrenceCount());
      rows += ThreadCpuMs() - t0;
    }
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["walk_ms"] = walk / n;
  State.counters["gather_ms"] = gather / n;
  State.counters["build_ms"] = build / n;
  if (State.range(0)) State.counters["row_by_row_ms"] = rows / n;
}

} // namespace

// Arg 1: the row-by-row build too (half a minute or more).
BENCHMARK(BM_BigIndexBuildParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
