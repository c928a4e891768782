// The relational operators next to SQLite in the same run, on 10,000 and 100,000 rows, with and
// without an index on the key: a two-table key join grouped by the key with COUNT and MIN (the
// phrase search's shape), and DISTINCT, ORDER BY and UNION. Each benchmark runs the engine's
// operator tree and SQLite's statement over the same rows; the counters report both times.
// DISTINCT is also run over few keys (long runs of equal keys on the index).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/ACRLexer.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRMain.h"

namespace {

struct TData {
  std::vector<int32_t> K1, P1, K2, P2;
  // Keys: how many key values the rows draw from.
  TData(int32_t Rows, int32_t Keys) {
    std::mt19937 Rng(7);
    for (int32_t I = 0; I < Rows; ++I) {
      K1.push_back(static_cast<int32_t>(Rng() % static_cast<uint32_t>(Keys)));
      P1.push_back(static_cast<int32_t>(Rng() % 1000));
      K2.push_back(static_cast<int32_t>(Rng() % static_cast<uint32_t>(Keys)));
      P2.push_back(static_cast<int32_t>(Rng() % 1000));
    }
  }
};

// The engine's two MEMORY tables and SQLite's, made once per size and index choice.
struct TSetup {
  std::string A, B;
  sqlite3 *Db = nullptr;
  TSetup(int32_t Rows, bool Indexed, int32_t Keys) {
    static bool Started = false;
    if (!Started) ACREngineStartup(), Started = true;
    const TData D(Rows, Keys);
    const std::string S = std::to_string(Rows) + (Indexed ? "i" : "n") + std::to_string(Keys);
    A = "a" + S, B = "b" + S;
    auto Make = [&](const std::string &Name, const std::vector<int32_t> &K, const std::vector<int32_t> &P) {
      TACRTable T;
      T.SetInMemory(true);
      T.SetTableName(Name);
      T.MemoryTableAllocBy = Rows;
      T.FieldDefs().Add("NoteId", ftInteger);
      T.FieldDefs().Add("WrdPosition", ftInteger);
      if (Indexed) T.IndexDefs().Add("ByNoteId", "NoteId", 0);
      T.CreateTable();
      T.Open();
      for (size_t I = 0; I < K.size(); ++I) {
        T.Append();
        T.FieldByName("NoteId").SetAsInteger(K[I]);
        T.FieldByName("WrdPosition").SetAsInteger(P[I]);
        T.Post();
      }
      T.Close();
    };
    Make(A, D.K1, D.P1);
    Make(B, D.K2, D.P2);
    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto &[Name, K, P] :
         {std::tuple{std::string("a"), &D.K1, &D.P1}, std::tuple{std::string("b"), &D.K2, &D.P2}}) {
      sqlite3_exec(Db, ("CREATE TABLE " + Name + " (NoteId INTEGER, WrdPosition INTEGER)").c_str(), nullptr, nullptr,
                   nullptr);
      if (Indexed)
        sqlite3_exec(Db, ("CREATE INDEX " + Name + "k ON " + Name + " (NoteId)").c_str(), nullptr, nullptr, nullptr);
      sqlite3_stmt *Ins = nullptr;
      sqlite3_prepare_v2(Db, ("INSERT INTO " + Name + " VALUES (?1, ?2)").c_str(), -1, &Ins, nullptr);
      for (size_t I = 0; I < K->size(); ++I) {
        sqlite3_bind_int(Ins, 1, (*K)[I]);
        sqlite3_bind_int(Ins, 2, (*P)[I]);
        sqlite3_step(Ins);
        sqlite3_reset(Ins);
      }
      sqlite3_finalize(Ins);
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

// Keys 0: a quarter of the rows.
TSetup &Setup(int32_t Rows, bool Indexed, int32_t Keys = 0) {
  if (Keys <= 0) Keys = Rows / 4;
  static std::map<std::tuple<int32_t, bool, int32_t>, std::unique_ptr<TSetup>> All;
  auto &S = All[{Rows, Indexed, Keys}];
  if (!S) S = std::make_unique<TSetup>(Rows, Indexed, Keys);
  return *S;
}

std::shared_ptr<TACRSQLExpression> Value(const std::string &Text) {
  TACRSQLParams Params;
  TACRLexer L(Text, &Params);
  L.NextCommand();
  auto E = std::make_shared<TACRSQLExpression>();
  E->ParseValueExpression(L);
  return E;
}

TACRSelectListItem Field(const std::string &Q, const std::string &N) {
  TACRSelectListItem I;
  I.TableName = Q, I.FieldName = N;
  return I;
}
TACRSelectListItem Expr(const std::string &Text, const std::string &Alias) {
  TACRSelectListItem I;
  I.IsExpression = true, I.Expression = Value(Text), I.Alias = Alias;
  return I;
}

std::unique_ptr<TACRAOTable> Table(const std::string &Name, const std::string &Alias) {
  return std::make_unique<TACRAOTable>("MEMORY", false, true, Alias, Name);
}

int64_t RunSQLite(sqlite3 *Db, const std::string &SQL) {
  sqlite3_stmt *S = nullptr;
  sqlite3_prepare_v2(Db, SQL.c_str(), -1, &S, nullptr);
  int64_t N = 0;
  while (sqlite3_step(S) == SQLITE_ROW) ++N;
  sqlite3_finalize(S);
  return N;
}

// Runs both sides per iteration and reports each side's mean time in milliseconds. The arguments
// are the rows and whether the key is indexed; Keys (0: a quarter of the rows) how many keys.
template <class Engine>
void SideBySide(benchmark::State &State, Engine &&RunEngine, const std::string &SQL, int32_t Keys = 0) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)), State.range(1) != 0, Keys);
  double EngineMs = 0, SQLiteMs = 0;
  int64_t EngineRows = 0, SQLiteRows = 0;
  for (auto _ : State) {
    auto T0 = std::chrono::steady_clock::now();
    EngineRows = RunEngine(S);
    auto T1 = std::chrono::steady_clock::now();
    SQLiteRows = RunSQLite(S.Db, SQL);
    auto T2 = std::chrono::steady_clock::now();
    EngineMs += std::chrono::duration<double, std::milli>(T1 - T0).count();
    SQLiteMs += std::chrono::duration<double, std::milli>(T2 - T1).count();
  }
  const double N = static_cast<double>(State.iterations());
  State.counters["engine_ms"] = EngineMs / N;
  State.counters["sqlite_ms"] = SQLiteMs / N;
  State.counters["ratio"] = SQLiteMs > 0 ? EngineMs / SQLiteMs : 0;
  if (EngineRows != SQLiteRows) State.SkipWithError("the two sides gave different row counts");
}

int64_t Count(TACRAO &Root) {
  int64_t N = 0;
  for (Root.First(); !Root.Eof(); Root.Next()) ++N;
  return N;
}

void BM_KeyJoinGroupCountMin(benchmark::State &State) {
  SideBySide(
      State,
      [](TSetup &S) {
        TACRFields K1, K2, G;
        K1.AddField("f1", "NoteId"), K2.AddField("f2", "NoteId"), G.AddField("f1", "NoteId");
        auto J = std::make_unique<TACRAOJoin>(Table(S.A, "f1"), &K1, &K2, false, 1, Table(S.B, "f2"));
        TACRAOGroupBy Gr(std::move(J), &G);
        Gr.SetProjection(
            {Field("f1", "NoteId"), Expr("count(*)", "sm"), Expr("min(f2.WrdPosition - f1.WrdPosition)", "cg")}, false);
        Gr.Execute(true);
        return Count(Gr);
      },
      "SELECT f1.NoteId, count(*), min(f2.WrdPosition - f1.WrdPosition) FROM a f1, b f2 WHERE f1.NoteId = f2.NoteId "
      "GROUP BY f1.NoteId");
}

// DISTINCT over the key column of table a.
int64_t DistinctNoteIds(TSetup &S) {
  TACRAOTable T("MEMORY", false, true, "a", S.A);
  T.SetProjection({Field("", "NoteId")}, true);
  T.Execute(true);
  return Count(T);
}

void BM_Distinct(benchmark::State &State) { SideBySide(State, DistinctNoteIds, "SELECT DISTINCT NoteId FROM a"); }

// 100,000 rows over 10 and 1,000 keys: runs of about 10,000 and 100 equal keys on the index.
void BM_DistinctFewKeys(benchmark::State &State) {
  SideBySide(State, DistinctNoteIds, "SELECT DISTINCT NoteId FROM a", static_cast<int32_t>(State.range(2)));
}

void BM_OrderBy(benchmark::State &State) {
  SideBySide(
      State,
      [](TSetup &S) {
        TACRAOTable T("MEMORY", false, true, "a", S.A);
        T.SetProjection({Field("", "NoteId"), Field("", "WrdPosition")}, false);
        T.SetOrderBy("WrdPosition", "", true, "", "");
        T.Execute(true);
        return Count(T);
      },
      "SELECT NoteId, WrdPosition FROM a ORDER BY WrdPosition");
}

void BM_Union(benchmark::State &State) {
  SideBySide(
      State,
      [](TSetup &S) {
        auto L = Table(S.A, "a");
        L->SetProjection({Field("", "NoteId"), Field("", "WrdPosition")}, false);
        auto R = Table(S.B, "b");
        R->SetProjection({Field("", "NoteId"), Field("", "WrdPosition")}, false);
        TACRAOUnion U(std::move(L), nullptr, true, false, TACRSetOperator::Union, std::move(R));
        U.Execute(true);
        return Count(U);
      },
      "SELECT NoteId, WrdPosition FROM a UNION SELECT NoteId, WrdPosition FROM b");
}

void Sizes(benchmark::internal::Benchmark *B) {
  for (int64_t Rows : {10000, 100000})
    for (int64_t Indexed : {1, 0}) B->Args({Rows, Indexed});
}
void BigSizes(benchmark::internal::Benchmark *B) {
  B->Args({100000, 1})->Args({100000, 0})->Args({10000, 1})->Args({10000, 0});
}

} // namespace

BENCHMARK(BM_KeyJoinGroupCountMin)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Distinct)->Apply(BigSizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DistinctFewKeys)
    ->Args({100000, 1, 10})
    ->Args({100000, 1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OrderBy)->Apply(BigSizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Union)->Apply(BigSizes)->Unit(benchmark::kMillisecond)->Iterations(3);
