// The reader's phrase search (BuildPhraseSearchScript and PhraseSearchGroupScript from word ids,
// run through TACRPhraseScriptRunner on wordlist and wordlex in the engine's memory database)
// next to SQLite in memory with the same schema, indexes and scripts, in turn within each
// iteration. Two generated indexes: 200 notes x 300 words and 5,000 notes x 500 words, drawn
// from 20,000 words with a Zipf-like skew (word id 1 the most common). The SQLite scripts differ
// from the reader's only where the dialects do: "drop table if exists" (SQLite fails on a
// missing table), "id INTEGER PRIMARY KEY" for "id AutoInc", and column lists on the two
// "insert into ... select" (SQLite does not fill the key column from a shorter select list).
// A third side computes the same groups in plain C++ from posting lists (per word id its
// (note, position) pairs in order), built with the index, as the floor the two engines work
// against.
// A second side-by-side: INSERT ... SELECT of 100,000 rows into a table with 0, 1 and 3 indexes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "dbengine/sql/ACRMain.h"
#include "search/PhraseSearch.h"
#include "search/PhraseSearchQuery.h"
#include "search/WordIndexTables.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Vocabulary = 20000;

void Engine() {
  static const bool started = [] {
    ACREngineStartup();
    return true;
  }();
  (void)started;
}

void SQL(sqlite3 *Db, const std::string &Script) {
  char *error = nullptr;
  if (sqlite3_exec(Db, Script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

struct TOccurrence {
  int32_t NoteId, WordId, WrdPosition;
};

// The occurrences of Notes notes of Words words each, word ids drawn with P(rank r) ~ 1/r.
std::vector<TOccurrence> Generate(int Notes, int Words) {
  std::vector<double> cdf(Vocabulary);
  double sum = 0;
  for (int r = 0; r < Vocabulary; ++r) cdf[static_cast<std::size_t>(r)] = sum += 1.0 / (r + 1);
  std::mt19937 rng(static_cast<unsigned>(Notes));
  std::uniform_real_distribution<double> u(0, sum);
  std::vector<TOccurrence> out;
  out.reserve(static_cast<std::size_t>(Notes) * static_cast<std::size_t>(Words));
  for (int n = 1; n <= Notes; ++n)
    for (int p = 1; p <= Words; ++p) {
      const auto it = std::lower_bound(cdf.begin(), cdf.end(), u(rng));
      out.push_back({n, static_cast<int32_t>(it - cdf.begin()) + 1, p});
    }
  return out;
}

struct TPosting {
  int32_t NoteId, WrdPosition;
};
using TPostingList = std::vector<TPosting>;

// One index in both databases and as posting lists, with the words the cases search for.
struct TIndex {
  int Notes = 0, Words = 0;
  std::unique_ptr<TACRWordIndexTables> Tables;
  sqlite3 *Db = nullptr;
  // Indexed by word id; the occurrences come in note and position order, so each list is sorted.
  std::vector<TPostingList> Postings;
  int32_t Rare1 = 0, Rare2 = 0, Common1 = 1, Common2 = 2, Mid1 = 30, Mid2 = 100;
  int64_t Occurrences = 0;

  TIndex(int N, int W) : Notes(N), Words(W) {
    Engine();
    const std::vector<TOccurrence> occ = Generate(N, W);
    Occurrences = static_cast<int64_t>(occ.size());
    Tables = std::make_unique<TACRWordIndexTables>();
    for (int w = 1; w <= Vocabulary; ++w) Tables->AppendWord("w" + std::to_string(w));
    for (const TOccurrence &o : occ) Tables->AppendOccurrence(o.NoteId, o.WordId, o.WrdPosition);
    sqlite3_open(":memory:", &Db);
    SQL(Db, "CREATE TABLE wordlist(id INTEGER PRIMARY KEY AUTOINCREMENT, WordText VARCHAR(60) COLLATE NOCASE, "
            "TotalCount INTEGER, Frequency INTEGER, WordLength INTEGER, Syllables INTEGER);"
            "CREATE INDEX ByWordText ON wordlist(WordText COLLATE NOCASE);"
            "CREATE TABLE wordlex(id INTEGER PRIMARY KEY AUTOINCREMENT, NoteId INTEGER, WordId INTEGER, "
            "ReleType INTEGER, WrdPosition INTEGER);"
            "CREATE INDEX ByNoteId ON wordlex(NoteId); CREATE INDEX ByWordId ON wordlex(WordId);");
    SQL(Db, "BEGIN");
    sqlite3_stmt *addWord = nullptr, *addLex = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO wordlist(WordText, TotalCount) VALUES(?, 1)", -1, &addWord, nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO wordlex(NoteId, WordId, ReleType, WrdPosition) VALUES(?, ?, 0, ?)", -1, &addLex,
                       nullptr);
    for (int w = 1; w <= Vocabulary; ++w) {
      const std::string s = "w" + std::to_string(w);
      sqlite3_bind_text(addWord, 1, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(addWord);
      sqlite3_reset(addWord);
    }
    for (const TOccurrence &o : occ) {
      sqlite3_bind_int(addLex, 1, o.NoteId);
      sqlite3_bind_int(addLex, 2, o.WordId);
      sqlite3_bind_int(addLex, 3, o.WrdPosition);
      sqlite3_step(addLex);
      sqlite3_reset(addLex);
    }
    sqlite3_finalize(addWord);
    sqlite3_finalize(addLex);
    SQL(Db, "COMMIT");
    Postings.resize(Vocabulary + 1);
    for (const TOccurrence &o : occ) Postings[static_cast<std::size_t>(o.WordId)].push_back({o.NoteId, o.WrdPosition});
    // Rare: the two words whose counts come nearest to one in 20,000 occurrences (at least 3).
    std::vector<int64_t> count(Vocabulary + 1);
    for (const TOccurrence &o : occ) ++count[static_cast<std::size_t>(o.WordId)];
    const int64_t target = std::max<int64_t>(3, Occurrences / 20000);
    std::vector<int32_t> ids;
    for (int32_t w = 1; w <= Vocabulary; ++w)
      if (count[static_cast<std::size_t>(w)] > 0) ids.push_back(w);
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
      return std::llabs(count[static_cast<std::size_t>(a)] - target) <
             std::llabs(count[static_cast<std::size_t>(b)] - target);
    });
    Rare1 = ids[0];
    Rare2 = ids[1];
  }
  ~TIndex() { sqlite3_close(Db); }
};

// The index of the running case; the engine holds one wordlist and one wordlex at a time.
TIndex &Index(int Notes, int Words) {
  static std::unique_ptr<TIndex> current;
  if (!current || current->Notes != Notes || current->Words != Words) {
    current.reset();
    current = std::make_unique<TIndex>(Notes, Words);
  }
  return *current;
}

std::string ForSQLite(const std::string &Script) {
  std::string s = std::regex_replace(Script, std::regex("drop table "), "drop table if exists ");
  s = std::regex_replace(s, std::regex("id AutoInc"), "id INTEGER PRIMARY KEY");
  s = std::regex_replace(s, std::regex("insert into (tmpSearchRes[0-9]+) "),
                         "insert into $1 (NoteId, WordId, WrdPosition) ");
  s = std::regex_replace(s, std::regex("insert into tmpFinalRes "), "insert into tmpFinalRes (a, c) ");
  return s;
}

// The rows as TACRPhraseScriptRunner gives them: up to the 5001st of a note id above 0.
std::vector<TPhraseGroupRow> SQLiteGroups(sqlite3 *Db, const std::string &Script) {
  std::vector<TPhraseGroupRow> rows;
  sqlite3_stmt *q = nullptr;
  if (sqlite3_prepare_v2(Db, Script.c_str(), -1, &q, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(Db));
  int32_t shown = 0;
  while (shown < MaxPhraseResultRows && sqlite3_step(q) == SQLITE_ROW) {
    // The columns "a", "sm" and "cg" are the row's NoteId, Matches and SmallestGap.
    const TPhraseGroupRow r{sqlite3_column_int(q, 0), sqlite3_column_int(q, 1), sqlite3_column_int(q, 2)};
    rows.push_back(r);
    if (r.NoteId > 0) ++shown;
  }
  sqlite3_finalize(q);
  return rows;
}

// The first entry of List at or after From whose note is not below Note: galloping steps, then
// a binary search within the last step.
std::size_t SkipTo(const TPostingList &List, std::size_t From, int32_t Note) {
  std::size_t lo = From, hi = From, step = 1;
  while (hi < List.size() && List[hi].NoteId < Note) {
    lo = hi + 1;
    hi += step;
    step *= 2;
  }
  hi = std::min(hi, List.size());
  return static_cast<std::size_t>(std::lower_bound(List.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   List.begin() + static_cast<std::ptrdiff_t>(hi), Note,
                                                   [](const TPosting &p, int32_t n) { return p.NoteId < n; }) -
                                  List.begin());
}

// The groups of the two scripts from the words' posting lists, in note order. The first script
// joins every word's occurrences on the note alone, so a note has a group when it holds every
// word, with count(*) the product of the words' counts in it and min(c) the smallest position
// of word 1 minus the largest of word 2 (of one word: its smallest position). Counts multiply in
// 32 bits that wrap, as the rows' integers are read. Up to the MaxPhraseResultRows-th group, as
// the runner reads them (every note id here is above 0).
std::vector<TPhraseGroupRow> PostingGroups(const std::vector<const TPostingList *> &Lists) {
  std::vector<TPhraseGroupRow> rows;
  const std::size_t n = Lists.size();
  if (n == 0 || Lists[0]->empty()) return rows;
  std::vector<std::size_t> at(n, 0);
  int32_t note = (*Lists[0])[0].NoteId;
  while (static_cast<int32_t>(rows.size()) < MaxPhraseResultRows) {
    // Leapfrog until every list stands on the same note.
    for (bool agreed = false; !agreed;) {
      agreed = true;
      for (std::size_t k = 0; k < n; ++k) {
        const TPostingList &l = *Lists[k];
        at[k] = SkipTo(l, at[k], note);
        if (at[k] == l.size()) return rows;
        if (l[at[k]].NoteId != note) {
          note = l[at[k]].NoteId;
          agreed = false;
        }
      }
    }
    uint32_t count = 1;
    int32_t first = 0, lastOfSecond = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const TPostingList &l = *Lists[k];
      std::size_t end = at[k];
      while (end < l.size() && l[end].NoteId == note) ++end;
      count *= static_cast<uint32_t>(end - at[k]);
      if (k == 0) first = l[at[k]].WrdPosition;
      if (k == 1) lastOfSecond = l[end - 1].WrdPosition;
      at[k] = end;
    }
    rows.push_back({note, static_cast<int32_t>(count), n >= 2 ? first - lastOfSecond : first});
    if (at[0] == Lists[0]->size()) break;
    note = (*Lists[0])[at[0]].NoteId;
  }
  return rows;
}

enum TCase { OneRare, OneCommon, RareRare, RareCommon, CommonCommon, ThreeWords };
const char *const CaseNames[] = {"rare", "common", "rare_rare", "rare_common", "common_common", "mid_mid_common"};

std::vector<int32_t> CaseWords(const TIndex &I, int Case) {
  switch (Case) {
  case OneRare: return {I.Rare1};
  case OneCommon: return {I.Common1};
  case RareRare: return {I.Rare1, I.Rare2};
  case RareCommon: return {I.Rare1, I.Common1};
  case CommonCommon: return {I.Common1, I.Common2};
  default: return {I.Mid2, I.Mid1, I.Common1 + 2};
  }
}

std::vector<TPhraseGroupRow> Sorted(std::vector<TPhraseGroupRow> Rows) {
  std::sort(Rows.begin(), Rows.end(), [](const auto &x, const auto &y) { return x.NoteId < y.NoteId; });
  return Rows;
}

// Args: notes, words per note, case. The three paths in turn within each iteration (the order
// turning round); milliseconds of each, ours over SQLite's and ours over the posting lists'.
void BM_PhraseSearchSideBySide(benchmark::State &State) {
  TIndex &index = Index(static_cast<int>(State.range(0)), static_cast<int>(State.range(1)));
  const std::vector<int32_t> ids = CaseWords(index, static_cast<int>(State.range(2)));
  const std::string script = BuildPhraseSearchScript(ids), group = PhraseSearchGroupScript();
  const std::string liteScript = ForSQLite(script);
  std::vector<const TPostingList *> lists;
  for (const int32_t id : ids) lists.push_back(&index.Postings[static_cast<std::size_t>(id)]);
  TACRPhraseScriptRunner runner;
  double ours = 0, lite = 0, plain = 0;
  std::vector<TPhraseGroupRow> a, b, c;
  int64_t turn = 0;
  for (auto _ : State) {
    const auto runOurs = [&] {
      const auto t0 = Clock::now();
      runner.ExecScript(script);
      a = runner.OpenGroups(group);
      ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    const auto runLite = [&] {
      const auto t0 = Clock::now();
      SQL(index.Db, liteScript);
      b = SQLiteGroups(index.Db, group);
      lite += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    const auto runPlain = [&] {
      const auto t0 = Clock::now();
      c = PostingGroups(lists);
      benchmark::DoNotOptimize(c.data());
      plain += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    switch (turn++ % 3) {
    case 0: runOurs(), runLite(), runPlain(); break;
    case 1: runLite(), runPlain(), runOurs(); break;
    default: runPlain(), runOurs(), runLite(); break;
    }
    const std::vector<TPhraseGroupRow> ourGroups = Sorted(a);
    if (ourGroups != Sorted(b)) {
      State.SkipWithError("the engine and SQLite gave different groups");
      return;
    }
    if (ourGroups != c) {
      State.SkipWithError("the engine and the posting lists gave different groups");
      return;
    }
  }
  const double n = static_cast<double>(State.iterations());
  State.SetLabel(CaseNames[State.range(2)]);
  State.counters["ours_ms"] = ours / n;
  State.counters["sqlite_ms"] = lite / n;
  State.counters["ratio"] = ours / lite;
  State.counters["postings_ms"] = plain / n;
  State.counters["ours_vs_postings"] = ours / plain;
  State.counters["groups"] = static_cast<double>(a.size());
  State.counters["occurrences"] = static_cast<double>(index.Occurrences);
}

// INSERT ... SELECT of 100,000 rows from a source table into a fresh table with 0, 1 or 3
// indexes (NoteId; NoteId, WordId, WrdPosition), in both databases.
constexpr int InsertRows = 100000;

struct TInsertSource {
  sqlite3 *Db = nullptr;
  TInsertSource() {
    Engine();
    std::mt19937 rng(3);
    TACRTable src;
    src.SetInMemory(true);
    src.SetTableName("benchsrc");
    src.FieldDefs().Clear();
    src.IndexDefs().Clear();
    src.FieldDefs().Add("id", ftAutoInc);
    src.FieldDefs().Add("NoteId", ftInteger);
    src.FieldDefs().Add("WordId", ftInteger);
    src.FieldDefs().Add("WrdPosition", ftInteger);
    src.IndexDefs().Add("PrimaryKey", "id", ixPrimary);
    src.CreateTable();
    src.Open();
    sqlite3_open(":memory:", &Db);
    SQL(Db, "CREATE TABLE benchsrc(id INTEGER PRIMARY KEY, NoteId INTEGER, WordId INTEGER, WrdPosition INTEGER)");
    SQL(Db, "BEGIN");
    sqlite3_stmt *add = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO benchsrc(NoteId, WordId, WrdPosition) VALUES(?, ?, ?)", -1, &add, nullptr);
    for (int k = 0; k < InsertRows; ++k) {
      const int32_t note = static_cast<int32_t>(rng() % 5000) + 1, word = static_cast<int32_t>(rng() % 20000) + 1,
                    pos = static_cast<int32_t>(rng() % 500) + 1;
      src.Append();
      src.FieldByName("NoteId").SetAsInteger(note);
      src.FieldByName("WordId").SetAsInteger(word);
      src.FieldByName("WrdPosition").SetAsInteger(pos);
      src.Post();
      sqlite3_bind_int(add, 1, note);
      sqlite3_bind_int(add, 2, word);
      sqlite3_bind_int(add, 3, pos);
      sqlite3_step(add);
      sqlite3_reset(add);
    }
    sqlite3_finalize(add);
    SQL(Db, "COMMIT");
    src.Close();
  }
};

TInsertSource &InsertSource() {
  static TInsertSource s;
  return s;
}

void BM_InsertSelectSideBySide(benchmark::State &State) {
  TInsertSource &src = InsertSource();
  const int indexes = static_cast<int>(State.range(0));
  std::string make = "create table benchdst (id AutoInc, NoteId Integer, WordId Integer, WrdPosition Integer); ";
  std::string makeLite =
      "create table benchdst (id INTEGER PRIMARY KEY, NoteId Integer, WordId Integer, WrdPosition Integer); ";
  const char *const columns[] = {"NoteId", "WordId", "WrdPosition"};
  for (int k = 0; k < indexes; ++k) {
    const std::string ix = std::string("create index benchdst") + columns[k] + " on benchdst (" + columns[k] + "); ";
    make += ix;
    makeLite += ix;
  }
  const std::string insert =
      "insert into benchdst (NoteId, WordId, WrdPosition) select NoteId, WordId, WrdPosition from benchsrc; ";
  TACRQuery q;
  q.SetInMemory(true);
  double ours = 0, lite = 0;
  int64_t turn = 0;
  for (auto _ : State) {
    State.PauseTiming();
    q.SetSQL("drop table benchdst; " + make);
    q.ExecSQL();
    SQL(src.Db, "drop table if exists benchdst; " + makeLite);
    State.ResumeTiming();
    const auto runOurs = [&] {
      const auto t0 = Clock::now();
      q.SetSQL(insert);
      q.ExecSQL();
      ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    const auto runLite = [&] {
      const auto t0 = Clock::now();
      SQL(src.Db, insert);
      lite += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    if (turn++ % 2 == 0) runOurs(), runLite();
    else runLite(), runOurs();
  }
  // Both tables hold every row.
  q.SetSQL("select count(*) as n from benchdst");
  q.Open();
  const int32_t ourRows = q.FieldByName("n").AsInteger();
  q.Close();
  sqlite3_stmt *c = nullptr;
  sqlite3_prepare_v2(src.Db, "select count(*) from benchdst", -1, &c, nullptr);
  sqlite3_step(c);
  const int liteRows = sqlite3_column_int(c, 0);
  sqlite3_finalize(c);
  if (ourRows != InsertRows || liteRows != InsertRows) State.SkipWithError("a table did not get every row");
  const double n = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = ours / n;
  State.counters["sqlite_ms"] = lite / n;
  State.counters["ratio"] = ours / lite;
}

template <int Notes, int Words>
void PhraseCases(benchmark::internal::Benchmark *B) {
  for (int c = OneRare; c <= ThreeWords; ++c) B->Args({Notes, Words, c});
}

} // namespace

BENCHMARK(BM_PhraseSearchSideBySide)->Apply(PhraseCases<200, 300>)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_PhraseSearchSideBySide)->Apply(PhraseCases<5000, 500>)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_InsertSelectSideBySide)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(4);
