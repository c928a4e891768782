// Deleting every record a filtered table component shows (two rows of three), next to the same
// delete on an unfiltered component of as many rows and to SQLite's DELETE with the condition,
// in memory, in the same run. Counters: each side's CPU time of the running thread and the
// ratios of ours to the unfiltered delete and to SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>
#include <string>

#include "dbengine/sql/ACRMain.h"

namespace {

double ThreadMs() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) * 1e3 + static_cast<double>(T.tv_nsec) / 1e6;
}

// Table Name of Rows rows: id, n = id % 3 (Every, when set, gives every row n = 0).
void MakeTable(const std::string &Name, int32_t Rows, bool Every) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Name);
  T.FieldDefs().Add("id", ftInteger);
  T.FieldDefs().Add("n", ftInteger);
  T.CreateTable();
  T.Open();
  for (int32_t I = 0; I < Rows; ++I) {
    T.Append();
    T.FieldByName("id").SetAsInteger(I);
    T.FieldByName("n").SetAsInteger(Every ? 0 : I % 3);
    T.Post();
  }
}

void DropTable(const std::string &Name) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Name);
  T.DeleteTable();
}

// Ms to delete the records of the component on Name (filtered by "n <> 1" when Filter).
double DeleteAllMs(const std::string &Name, bool Filter) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Name);
  T.SetFilter(Filter ? "n <> 1" : "");
  T.SetFiltered(Filter);
  T.Open();
  T.First();
  const double Start = ThreadMs();
  T.DeleteAllRecords();
  return ThreadMs() - Start;
}

double SQLiteDeleteMs(int32_t Rows) {
  sqlite3 *Db = nullptr;
  sqlite3_open(":memory:", &Db);
  sqlite3_exec(Db, "create table t (id integer, n integer)", nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *Ins = nullptr;
  sqlite3_prepare_v2(Db, "insert into t values (?1, ?2)", -1, &Ins, nullptr);
  for (int32_t I = 0; I < Rows; ++I) {
    sqlite3_bind_int(Ins, 1, I);
    sqlite3_bind_int(Ins, 2, I % 3);
    sqlite3_step(Ins);
    sqlite3_reset(Ins);
  }
  sqlite3_finalize(Ins);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  const double Start = ThreadMs();
  sqlite3_exec(Db, "delete from t where n <> 1", nullptr, nullptr, nullptr);
  const double Ms = ThreadMs() - Start;
  sqlite3_close(Db);
  return Ms;
}

void BM_FilteredDeleteAll(benchmark::State &State) {
  static bool Started = false;
  if (!Started) ACREngineStartup(), Started = true;
  const int32_t Rows = static_cast<int32_t>(State.range(0));
  double Ours = 0, Plain = 0, Peer = 0;
  for (auto _ : State) {
    MakeTable("fd", Rows, false);
    MakeTable("fd_plain", Rows * 2 / 3, true);
    Ours += DeleteAllMs("fd", true);
    Plain += DeleteAllMs("fd_plain", false);
    DropTable("fd");
    DropTable("fd_plain");
    Peer += SQLiteDeleteMs(Rows);
  }
  const double N = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = Ours / N;
  State.counters["unfiltered_ms"] = Plain / N;
  State.counters["sqlite_ms"] = Peer / N;
  State.counters["vs_unfiltered"] = Plain > 0 ? Ours / Plain : 0;
  State.counters["vs_sqlite"] = Peer > 0 ? Ours / Peer : 0;
}
BENCHMARK(BM_FilteredDeleteAll)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
