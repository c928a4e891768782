// B-tree index inserts, equality seeks and range scans, next to std::multimap with the same key
// comparison and SQLite in memory (prepared statements inside one transaction, rows in one
// B-tree keyed like the index).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/base/ACRMemory.h"
#include "tests/dbengine/core/IndexOnlyTestSupport.h"

namespace {

// The first benchmark argument is cast to this kind. kSeqInt makes keys 0 to N-1 in insertion
// order, kRandInt makes random values below 2,000,000,000, and kText makes 60 letters of random
// case under a case-insensitive index column.
enum TKind { kSeqInt, kRandInt, kText };

// Keys in the index's own layout, made from the workload's values.
struct TWorkload {
  TACRIndexOnlyTable Table;
  std::unique_ptr<TACRBTreeIndex> Index;
  // Keys back to back, as the peers' values are (one vector each side), so that picking a key
  // costs the same on both.
  std::vector<uint8_t> Flat;
  size_t Count = 0, KeyLen = 0;
  const uint8_t *Key(size_t I) const { return Flat.data() + I * KeyLen; }
  // Only one of these is filled: Ints for the integer kinds, Texts for kText. TSqlite tells the
  // two apart by whether Texts is empty.
  std::vector<int64_t> Ints;
  std::vector<std::string> Texts;

  // The field layout is calculated before the index is created on it. The fixed seed makes every
  // workload of the same kind and size produce the same keys. Flat is reserved up front, so
  // growing it never moves the key pointers handed out by Key.
  [[gnu::noinline]] TWorkload(TKind Kind, int64_t N) {
    TACRFieldDef *F = Table.Fields.AddFieldDef();
    F->Name = "K";
    F->SetFieldType(Kind == kText ? aftVarchar : aftInteger, Kind == kText ? 60 : 0);
    Table.Fields.CalculateRecordLayout();
    TACRIndexDef Def;
    Def.SetColumnCount(1);
    Def.GetColumn(0)->Name = "K";
    Def.GetColumn(0)->CaseInsensitive = Kind == kText;
    Index = std::make_unique<TACRBTreeIndex>(&Table);
    TACRNoRecordCursor C;
    Index->CreateIndex(C, Def);
    Table.Pages.CommitSession(1);
    std::mt19937_64 Rng(42);
    std::vector<uint8_t> Rec(static_cast<size_t>(Table.Fields.RecordMemorySize()), 0);
    const int32_t Off = F->MemoryOffset;
    KeyLen = static_cast<size_t>(Index->KeyRef().KeyLength);
    Flat.reserve(KeyLen * static_cast<size_t>(N));
    for (int64_t I = 0; I < N; ++I) {
      // The record is zeroed for each key, so bytes outside the field never carry over from the
      // previous key.
      std::fill(Rec.begin(), Rec.end(), 0);
      if (Kind == kText) {
        std::string S(60, 'a');
        // Each character independently picks a case and then a letter, so text keys differ in case
        // as well as in letters.
        for (char &Ch : S) Ch = static_cast<char>((Rng() % 2 ? 'a' : 'A') + Rng() % 26);
        Texts.push_back(S);
        std::memcpy(Rec.data() + Off, S.data(), S.size());
      } else {
        const int32_t V = Kind == kSeqInt ? static_cast<int32_t>(I) : static_cast<int32_t>(Rng() % 2000000000);
        Ints.push_back(V);
        ACRStore<int32_t>(Rec.data() + Off, V);
      }
      Flat.resize(Flat.size() + KeyLen);
      // The key is built straight into the KeyLen bytes just added at the end of Flat.
      Index->KeyRef().MakeKey(Rec.data(), Flat.data() + Flat.size() - KeyLen);
      ++Count;
    }
  }
  // Each key's record id is its position in the workload, and every insert uses session 1. A
  // single commit follows all inserts, and its cost is timed with them.
  void InsertAll() {
    for (size_t I = 0; I < Count; ++I) Index->InsertKey(1, Key(I), {static_cast<int32_t>(I), 0});
    Table.Pages.CommitSession(1);
  }
  // In BM_BTreeInsert this destructor runs while the timer is paused, so freeing the pages is not
  // measured.
  ~TWorkload() {
    Index->FreeIndex(1);
    Table.Pages.CommitSession(1);
  }
};

// The multimap orders raw key pointers by the index's own comparison, so both sides sort keys the
// same way, including ignoring case for text.
struct TKeyLess {
  const TACRBTreeKeyRef *Ref;
  bool operator()(const uint8_t *A, const uint8_t *B) const { return Ref->CompareKeys(A, B) < 0; }
};

// ---- SQLite peer ----

struct TSqlite {
  sqlite3 *Db = nullptr;
  explicit TSqlite(TKind Kind) {
    sqlite3_open(":memory:", &Db);
    // One B-tree holds the rows in key order, as the engine's index holds its keys: a seek or
    // a scan walks that tree alone. (A table with a separate index would look up twice.)
    Exec(Kind == kText ? "CREATE TABLE t(k TEXT COLLATE NOCASE, id INTEGER, PRIMARY KEY(k, id)) WITHOUT ROWID"
                       : "CREATE TABLE t(k INTEGER, id INTEGER, PRIMARY KEY(k, id)) WITHOUT ROWID");
  }
  ~TSqlite() { sqlite3_close(Db); }
  void Exec(const char *Sql) { sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr); }
  // SQLITE_STATIC tells SQLite not to copy the text, so each string in W.Texts must stay alive
  // until its step. All rows go in within one transaction.
  void Insert(const TWorkload &W) {
    sqlite3_stmt *St = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &St, nullptr);
    Exec("BEGIN");
    const size_t N = W.Count;
    for (size_t I = 0; I < N; ++I) {
      if (!W.Texts.empty()) sqlite3_bind_text(St, 1, W.Texts[I].c_str(), 60, SQLITE_STATIC);
      else sqlite3_bind_int64(St, 1, W.Ints[I]);
      sqlite3_bind_int64(St, 2, static_cast<int64_t>(I));
      sqlite3_step(St);
      sqlite3_reset(St);
    }
    Exec("COMMIT");
    sqlite3_finalize(St);
  }
};

// Reports throughput as iterations times Items.
void SetLabel(benchmark::State &S, int64_t Items) { S.SetItemsProcessed(S.iterations() * Items); }

// ---- inserts ----

void BM_BTreeInsert(benchmark::State &S) {
  const auto Kind = static_cast<TKind>(S.range(0));
  const int64_t N = S.range(1);
  for (auto _ : S) {
    // Building the workload (key generation and index creation) is excluded from the timing. Only
    // InsertAll is measured.
    S.PauseTiming();
    auto W = std::make_unique<TWorkload>(Kind, N);
    S.ResumeTiming();
    W->InsertAll();
    S.PauseTiming();
    W.reset();
    S.ResumeTiming();
  }
  SetLabel(S, N);
}

void BM_MultimapInsert(benchmark::State &S) {
  const auto Kind = static_cast<TKind>(S.range(0));
  const int64_t N = S.range(1);
  TWorkload W(Kind, N);
  for (auto _ : S) {
    // A fresh multimap is built in every iteration, so its construction and destruction are timed
    // along with the inserts.
    std::multimap<const uint8_t *, int32_t, TKeyLess> M(TKeyLess{&W.Index->KeyRef()});
    for (size_t I = 0; I < W.Count; ++I) M.emplace(W.Key(I), static_cast<int32_t>(I));
    benchmark::DoNotOptimize(M.size());
  }
  SetLabel(S, N);
}

void BM_SqliteInsert(benchmark::State &S) {
  const auto Kind = static_cast<TKind>(S.range(0));
  const int64_t N = S.range(1);
  TWorkload W(Kind, N);
  for (auto _ : S) {
    // Opening the database, creating the table and closing it all fall inside the timed iteration.
    TSqlite Db(Kind);
    Db.Insert(W);
  }
  SetLabel(S, N);
}

// ---- equality seeks and range scans ----

constexpr int kSeeks = 10000;

void BM_BTreeSeek(benchmark::State &S) {
  const auto Kind = static_cast<TKind>(S.range(0));
  TWorkload W(Kind, S.range(1));
  W.InsertAll();
  std::mt19937 Rng(7);
  int64_t Found = 0;
  for (auto _ : S) {
    // Every sought key is taken from the inserted set. All three seek benchmarks use seed 7 and
    // the same draw, so they look up the same sequence of keys.
    for (int I = 0; I < kSeeks; ++I) {
      TACRKeyPath P;
      // A new key path is used for each seek, and Seek's result counts as one found key.
      Found += W.Index->Seek(1, true, TACRScanConditionKind::Equal, W.Key(Rng() % W.Count), 0, P);
    }
  }
  benchmark::DoNotOptimize(Found);
  SetLabel(S, kSeeks);
}

void BM_MultimapSeek(benchmark::State &S) {
  const auto Kind = static_cast<TKind>(S.range(0));
  TWorkload W(Kind, S.range(1));
  std::multimap<const uint8_t *, int32_t, TKeyLess> M(TKeyLess{&W.Index->KeyRef()});
  for (size_t I = 0; I < W.Count; ++I) M.emplace(W.Key(I), static_cast<int32_t>(I));
  std::mt19937 Rng(7);
  int64_t Found = 0;
  for (auto _ : S)
    for (int I = 0; I < kSeeks; ++I) Found += M.find(W.Key(Rng() % W.Count)) != M.end();
  benchmark::DoNotOptimize(Found);
  SetLabel(S, kSeeks);
}

void BM_SqliteSeek(benchmark::State &S) {
  const auto Kind = static_cast<TKind>(S.range(0));
  TWorkload W(Kind, S.range(1));
  TSqlite Db(Kind);
  Db.Insert(W);
  sqlite3_stmt *St = nullptr;
  // LIMIT 1 is needed because random integer keys may repeat. Stopping at the first match keeps
  // the work equal to one equality seek.
  sqlite3_prepare_v2(Db.Db, "SELECT id FROM t WHERE k = ? LIMIT 1", -1, &St, nullptr);
  std::mt19937 Rng(7);
  int64_t Found = 0;
  // One transaction spans every timed read, so no seek pays for starting its own.
  Db.Exec("BEGIN");
  for (auto _ : S)
    for (int I = 0; I < kSeeks; ++I) {
      const size_t J = Rng() % W.Count;
      if (!W.Texts.empty()) sqlite3_bind_text(St, 1, W.Texts[J].c_str(), 60, SQLITE_STATIC);
      else sqlite3_bind_int64(St, 1, W.Ints[J]);
      Found += sqlite3_step(St) == SQLITE_ROW;
      sqlite3_reset(St);
    }
  Db.Exec("COMMIT");
  sqlite3_finalize(St);
  benchmark::DoNotOptimize(Found);
  SetLabel(S, kSeeks);
}

// Scans of 100 consecutive entries from a random start.
void BM_BTreeRangeScan(benchmark::State &S) {
  TWorkload W(kSeqInt, S.range(1));
  W.InsertAll();
  std::mt19937 Rng(9);
  int64_t Seen = 0;
  for (auto _ : S) {
    // Drawing below Count - 100 leaves at least 100 keys after the start. This requires more than
    // 100 keys.
    const uint8_t *Lo = W.Key(Rng() % (W.Count - 100));
    TACRScanSearchCondition Start;
    Start.Kind = TACRScanConditionKind::GreaterEqual;
    Start.KeyBuffer = Lo;
    auto State = W.Index->NewScanState();
    TACRRecordID ID;
    bool First = true;
    // The first ScanNext positions the scan from Start, and later calls continue from State. The
    // loop stops early if the index runs out of entries.
    for (int I = 0; I < 100 && W.Index->ScanNext(1, First, State.get(), ID, nullptr, nullptr, &Start, true); ++I) {
      First = false;
      ++Seen;
    }
  }
  benchmark::DoNotOptimize(Seen);
  SetLabel(S, 100);
}

void BM_SqliteRangeScan(benchmark::State &S) {
  TWorkload W(kSeqInt, S.range(1));
  TSqlite Db(kSeqInt);
  Db.Insert(W);
  sqlite3_stmt *St = nullptr;
  sqlite3_prepare_v2(Db.Db, "SELECT id FROM t WHERE k >= ? ORDER BY k LIMIT 100", -1, &St, nullptr);
  std::mt19937 Rng(9);
  int64_t Seen = 0;
  Db.Exec("BEGIN");
  for (auto _ : S) {
    // Seed 9 matches the B-tree scan. With kSeqInt, Ints[J] equals J, so both scans start at the
    // same key.
    sqlite3_bind_int64(St, 1, W.Ints[Rng() % (W.Ints.size() - 100)]);
    while (sqlite3_step(St) == SQLITE_ROW) ++Seen;
    sqlite3_reset(St);
  }
  Db.Exec("COMMIT");
  sqlite3_finalize(St);
  benchmark::DoNotOptimize(Seen);
  SetLabel(S, 100);
}

// Produces five argument pairs: both integer kinds at 100,000 and at 1,000,000 keys, plus text at
// 100,000 keys only.
void InsertArgs(benchmark::internal::Benchmark *B) {
  for (int64_t N : {100000, 1000000}) {
    B->Args({kSeqInt, N});
    B->Args({kRandInt, N});
  }
  B->Args({kText, 100000});
  B->Unit(benchmark::kMillisecond);
}
void SeekArgs(benchmark::internal::Benchmark *B) {
  B->Args({kRandInt, 1000000});
  B->Args({kText, 100000});
}

BENCHMARK(BM_BTreeInsert)->Apply(InsertArgs);
BENCHMARK(BM_MultimapInsert)->Apply(InsertArgs);
BENCHMARK(BM_SqliteInsert)->Apply(InsertArgs);
BENCHMARK(BM_BTreeSeek)->Apply(SeekArgs);
BENCHMARK(BM_MultimapSeek)->Apply(SeekArgs);
BENCHMARK(BM_SqliteSeek)->Apply(SeekArgs);
BENCHMARK(BM_BTreeRangeScan)->Args({kSeqInt, 1000000});
BENCHMARK(BM_SqliteRangeScan)->Args({kSeqInt, 1000000});

} // namespace

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
