// Whole SQL statements from their text, next to SQLite running the same text in memory in the
// same run: each statement is set up from its text, run to its last row and closed on both
// sides, the two in turn within every iteration. Table t has `Rows` rows (id the primary key,
// val a permutation of 0..Rows-1 with an index, w the same values without one, txt a text);
// table u has a tenth of the rows (k, indexed, and kn without an index). The counters report
// each side's mean CPU time of the running thread (steadier than the clock on a loaded machine)
// and the ratio ours / SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dbengine/sql/ACRMain.h"

namespace {

// The same rows for both engines: t (id, val, w, txt) and u (k, kn).
struct TSetup {
  int32_t Rows;
  sqlite3 *Db = nullptr;
  std::string T, U; // the engine's table names (sizes share one in-memory database)
  explicit TSetup(int32_t N) : Rows(N) {
    static bool Started = false;
    if (!Started) ACREngineStartup(), Started = true;
    T = "t" + std::to_string(N), U = "u" + std::to_string(N);
    std::vector<int32_t> Val(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) Val[static_cast<size_t>(I)] = static_cast<int32_t>((int64_t{I} * 7919) % N);
    std::mt19937 Rng(11);
    std::vector<std::string> Txt(static_cast<size_t>(N));
    for (auto &S : Txt) {
      S.clear();
      for (int C = 0; C < 8; ++C) S += static_cast<char>('a' + Rng() % 26);
    }
    std::vector<int32_t> K(static_cast<size_t>(N / 10));
    for (auto &X : K) X = static_cast<int32_t>(Rng() % static_cast<uint32_t>(N)) * 2; // half of them in t.val
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL("create table " + T + " (id integer primary key, val integer, w integer, txt varchar(20))");
    Q.ExecSQL();
    Q.SetSQL("create table " + U + " (k integer, kn integer)");
    Q.ExecSQL();
    {
      TACRTable Tb;
      Tb.SetInMemory(true);
      Tb.SetTableName(T);
      Tb.Open();
      TField &Id = Tb.FieldByName("id"), &V = Tb.FieldByName("val"), &W = Tb.FieldByName("w"),
             &X = Tb.FieldByName("txt");
      for (int32_t I = 0; I < N; ++I) {
        Tb.Append();
        Id.SetAsInteger(I);
        V.SetAsInteger(Val[static_cast<size_t>(I)]);
        W.SetAsInteger(Val[static_cast<size_t>(I)]);
        X.SetAsString(Txt[static_cast<size_t>(I)]);
        Tb.Post();
      }
      Tb.Close();
      Tb.SetTableName(U);
      Tb.Open();
      TField &Kf = Tb.FieldByName("k"), &Kn = Tb.FieldByName("kn");
      for (int32_t X2 : K) {
        Tb.Append();
        Kf.SetAsInteger(X2);
        Kn.SetAsInteger(X2);
        Tb.Post();
      }
      Tb.Close();
    }
    Q.SetSQL("create index " + T + "v on " + T + " (val)");
    Q.ExecSQL();
    Q.SetSQL("create index " + U + "k on " + U + " (k)");
    Q.ExecSQL();

    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "create table t (id integer primary key, val integer, w integer, txt varchar(20))", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(Db, "create table u (k integer, kn integer)", nullptr, nullptr, nullptr);
    sqlite3_stmt *Ins = nullptr;
    sqlite3_prepare_v2(Db, "insert into t values (?1, ?2, ?2, ?3)", -1, &Ins, nullptr);
    for (int32_t I = 0; I < N; ++I) {
      sqlite3_bind_int(Ins, 1, I);
      sqlite3_bind_int(Ins, 2, Val[static_cast<size_t>(I)]);
      sqlite3_bind_text(Ins, 3, Txt[static_cast<size_t>(I)].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(Ins);
      sqlite3_reset(Ins);
    }
    sqlite3_finalize(Ins);
    sqlite3_prepare_v2(Db, "insert into u values (?1, ?1)", -1, &Ins, nullptr);
    for (int32_t X : K) {
      sqlite3_bind_int(Ins, 1, X);
      sqlite3_step(Ins);
      sqlite3_reset(Ins);
    }
    sqlite3_finalize(Ins);
    sqlite3_exec(Db, "create index tv on t (val)", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "create index uk on u (k)", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

TSetup &Setup(int32_t Rows) {
  static std::map<int32_t, std::unique_ptr<TSetup>> All;
  auto &S = All[Rows];
  if (!S) S = std::make_unique<TSetup>(Rows);
  return *S;
}

// The text with {t} and {u} replaced by the table names.
std::string Named(std::string SQL, const std::string &T, const std::string &U) {
  for (const auto &[From, To] : {std::pair<std::string, const std::string *>{"{t}", &T}, {"{u}", &U}})
    for (size_t P; (P = SQL.find(From)) != std::string::npos;) SQL.replace(P, From.size(), *To);
  return SQL;
}

// A statement that changes rows (UPDATE, DELETE, INSERT): it gives no rows but a count.
bool ChangesRows(const std::string &SQL) { return SQL.rfind("select", 0) != 0; }

// Rows of the result plus the first column of the last row (a count is checked by its value);
// the rows affected for a statement that changes rows.
int64_t RunOurs(TACRQuery &Q, const std::string &SQL) {
  Q.SetSQL(SQL);
  if (ChangesRows(SQL)) {
    Q.ExecSQL();
    return Q.RowsAffected();
  }
  Q.Open();
  int64_t N = 0, Last = 0;
  for (Q.First(); !Q.Eof(); Q.Next()) ++N;
  if (N == 1) {
    Q.First();
    Last = Q.Fields(0).IsNull() ? 0 : Q.Fields(0).AsLargeint();
  }
  Q.Close();
  return N + Last;
}

int64_t RunSQLite(sqlite3 *Db, const std::string &SQL) {
  sqlite3_stmt *S = nullptr;
  sqlite3_prepare_v2(Db, SQL.c_str(), -1, &S, nullptr);
  int64_t N = 0, Last = 0;
  while (sqlite3_step(S) == SQLITE_ROW) ++N, Last = sqlite3_column_int64(S, 0);
  sqlite3_finalize(S);
  if (ChangesRows(SQL)) return sqlite3_changes(Db);
  return N + (N == 1 ? Last : 0);
}

// Runs the two sides in turn, each first every other round, so that a machine's load weighs on
// both alike.
template <typename Ours, typename Peer>
void InTurn(int64_t &Round, Ours &&TimeOurs, Peer &&TimeSQLite) {
  if (Round++ % 2) TimeOurs(), TimeSQLite();
  else TimeSQLite(), TimeOurs();
}

// Each side's milliseconds an iteration and their ratio.
void ReportSideBySide(benchmark::State &State, double OursMs, double SQLiteMs) {
  const double N = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = OursMs / N;
  State.counters["sqlite_ms"] = SQLiteMs / N;
  State.counters["ratio"] = SQLiteMs > 0 ? OursMs / SQLiteMs : 0;
}

// Statements(Rows, Round) gives the statements of one round (the same texts for both sides, with
// {t} and {u} for the tables); both sides run the round in turn, alternating which goes first.
double ThreadMs() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) * 1e3 + static_cast<double>(T.tv_nsec) / 1e6;
}

// Restore(Rows, Round), when given, gives statements each side runs after its timed run,
// untimed (the rows deleted put back).
template <class TMake, class TRestore = std::nullptr_t>
void SideBySide(benchmark::State &State, TMake &&Statements, TRestore &&Restore = nullptr) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  TACRQuery Q;
  Q.SetInMemory(true);
  double OursMs = 0, SQLiteMs = 0;
  int64_t Round = 0;
  for (auto _ : State) {
    const std::vector<std::string> Texts = Statements(S.Rows, Round);
    std::vector<std::string> Ours;
    for (const std::string &T : Texts) Ours.push_back(Named(T, S.T, S.U));
    std::vector<std::string> After;
    if constexpr (!std::is_same_v<std::decay_t<TRestore>, std::nullptr_t>) After = Restore(S.Rows, Round);
    int64_t A = 0, B = 0;
    auto TimeOurs = [&] {
      const double T0 = ThreadMs();
      for (const std::string &T : Ours) A += RunOurs(Q, T);
      OursMs += ThreadMs() - T0;
      for (const std::string &T : After) RunOurs(Q, Named(T, S.T, S.U));
    };
    auto TimeSQLite = [&] {
      const double T0 = ThreadMs();
      for (const std::string &T : Texts) B += RunSQLite(S.Db, Named(T, "t", "u"));
      SQLiteMs += ThreadMs() - T0;
      for (const std::string &T : After) RunSQLite(S.Db, Named(T, "t", "u"));
    };
    InTurn(Round, TimeOurs, TimeSQLite);
    if (A != B) {
      State.SkipWithError(("the two sides differ: " + std::to_string(A) + " vs " + std::to_string(B)).c_str());
      return;
    }
  }
  ReportSideBySide(State, OursMs, SQLiteMs);
}

// One statement, the same every round.
auto Once(const std::string &SQL) {
  return [SQL](int32_t, int64_t) { return std::vector<std::string>{SQL}; };
}

std::string Fmt(const char *F, int64_t A, int64_t B = 0) {
  char Buf[256];
  std::snprintf(Buf, sizeof Buf, F, static_cast<long long>(A), static_cast<long long>(B));
  return Buf;
}

void BM_InSubQuery(benchmark::State &State) {
  SideBySide(State, Once("select id from {t} where val in (select kn from {u})"));
}

// Tables {t}_memo (id, m memo) and {u}_memo (m memo) of Rows rows each, in both engines: texts
// "v<n>", half of {t}_memo's among {u}_memo's.
void MakeMemoTables(TSetup &S) {
  static std::set<int32_t> Made;
  if (!Made.insert(S.Rows).second) return;
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("create table " + S.T + "_memo (id integer, m memo)");
  Q.ExecSQL();
  Q.SetSQL("create table " + S.U + "_memo (m memo)");
  Q.ExecSQL();
  sqlite3_exec(S.Db, "create table t_memo (id integer, m memo)", nullptr, nullptr, nullptr);
  sqlite3_exec(S.Db, "create table u_memo (m memo)", nullptr, nullptr, nullptr);
  sqlite3_exec(S.Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *InsT = nullptr, *InsU = nullptr;
  sqlite3_prepare_v2(S.Db, "insert into t_memo values (?1, ?2)", -1, &InsT, nullptr);
  sqlite3_prepare_v2(S.Db, "insert into u_memo values (?1)", -1, &InsU, nullptr);
  TACRTable T, U;
  for (auto [Table, Name] : {std::pair<TACRTable *, std::string>{&T, S.T + "_memo"}, {&U, S.U + "_memo"}}) {
    Table->SetInMemory(true);
    Table->SetTableName(Name);
    Table->Open();
  }
  for (int32_t I = 0; I < S.Rows; ++I) {
    const std::string A = "v" + std::to_string((int64_t{I} * 7919) % (2 * int64_t{S.Rows}));
    const std::string B = "v" + std::to_string((int64_t{I} * 104729) % (2 * int64_t{S.Rows}));
    T.Append();
    T.Fields(0).SetAsInteger(I);
    T.Fields(1).SetAsString(A);
    T.Post();
    U.Append();
    U.Fields(0).SetAsString(B);
    U.Post();
    sqlite3_bind_int(InsT, 1, I);
    sqlite3_bind_text(InsT, 2, A.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(InsT);
    sqlite3_reset(InsT);
    sqlite3_bind_text(InsU, 1, B.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(InsU);
    sqlite3_reset(InsU);
  }
  sqlite3_finalize(InsT);
  sqlite3_finalize(InsU);
  sqlite3_exec(S.Db, "COMMIT", nullptr, nullptr, nullptr);
}

// IN over memo columns, as many rows a side: each look-up a binary search in texts sorted once.
void BM_InSubQueryMemo(benchmark::State &State) {
  MakeMemoTables(Setup(static_cast<int32_t>(State.range(0))));
  SideBySide(State, Once("select count(*) from {t}_memo where m in (select m from {u}_memo)"));
}

// 1,000 statements, each from its own text, each finding one row.
void BM_PointLookupPrimaryKey(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    std::vector<std::string> V;
    for (int64_t I = 0; I < 1000; ++I)
      V.push_back(Fmt("select val from {t} where id = %lld", (Round * 1000 + I) * 37 % Rows));
    return V;
  });
}
void BM_PointLookupIndex(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    std::vector<std::string> V;
    for (int64_t I = 0; I < 1000; ++I)
      V.push_back(Fmt("select id from {t} where val = %lld", (Round * 1000 + I) * 37 % Rows));
    return V;
  });
}

// A range of State.range(1) rows through the index on val, 20 statements a round.
std::vector<std::string> Ranges(const char *Shape, int32_t Rows, int64_t Round, int64_t Width) {
  std::vector<std::string> V;
  for (int64_t I = 0; I < 20; ++I) {
    const int64_t From = (Round * 20 + I) * 7919 % (Rows - Width);
    V.push_back(Fmt(Shape, From, From + Width - 1));
  }
  return V;
}
void BM_IndexRange(benchmark::State &State) {
  const int64_t W = State.range(1);
  SideBySide(State, [W](int32_t Rows, int64_t Round) {
    return Ranges("select id from {t} where val >= %lld and val <= %lld", Rows, Round, W);
  });
}
void BM_IndexRangeBetween(benchmark::State &State) {
  const int64_t W = State.range(1);
  SideBySide(State, [W](int32_t Rows, int64_t Round) {
    return Ranges("select id from {t} where val between %lld and %lld", Rows, Round, W);
  });
}
void BM_IndexRangeCount(benchmark::State &State) {
  const int64_t W = State.range(1);
  SideBySide(State, [W](int32_t Rows, int64_t Round) {
    return Ranges("select count(*) from {t} where val >= %lld and val <= %lld", Rows, Round, W);
  });
}
// The same range over the column without an index: BETWEEN and the two comparisons.
void BM_ScanBetween(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    return Ranges("select id from {t} where w between %lld and %lld", Rows, Round / 10, 1000);
  });
}
void BM_ScanTwoComparisons(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    return Ranges("select id from {t} where w >= %lld and w <= %lld", Rows, Round / 10, 1000);
  });
}

void BM_JoinThroughIndex(benchmark::State &State) {
  SideBySide(State, Once("select {u}.kn, {t}.id from {u} join {t} on {t}.val = {u}.kn"));
}
void BM_LeftJoinThroughIndex(benchmark::State &State) {
  SideBySide(State, Once("select {u}.kn, {t}.id from {u} left join {t} on {t}.val = {u}.kn"));
}
// A count, a filtered count and an aggregate over a product of 1,100 x 1,000 rows (10,000 rows
// in t): the aggregates take the pairs as they come.
void BM_ProductAggregates(benchmark::State &State) {
  SideBySide(State, [](int32_t, int64_t) {
    return std::vector<std::string>{"select count(*) from {t} x, {u} y where x.id < 1100",
                                    "select count(*) from {t} x, {u} y where x.id < 1100 and x.w + y.kn > 5000",
                                    "select max(x.w + y.kn) from {t} x, {u} y where x.id < 1100"};
  });
}
void BM_OrderByText(benchmark::State &State) { SideBySide(State, Once("select txt, id from {t} order by txt")); }
void BM_Exists(benchmark::State &State) {
  SideBySide(State, Once("select id from {t} where exists (select kn from {u} where kn = 4)"));
}
void BM_ScalarSubQuery(benchmark::State &State) {
  SideBySide(State, Once("select id from {t} where w > (select max(kn) from {u}) - 1000"));
}
void BM_ArithmeticSelect(benchmark::State &State) {
  SideBySide(State, Once("select count(*) from {t} where w * 3 + id - 5 > 2000"));
}
// Many result columns of one name through a join, `select x.id, x.id, ... from t x join t y on
// x.id = y.id`, with Columns of them (the second argument). SQLite runs it up to its limit of
// result columns (2,000 as built here); past that ours runs alone (sqlite_ms and ratio 0).
void BM_JoinedColumnsOfOneName(benchmark::State &State) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  const int64_t Columns = State.range(1);
  std::string SQL = "select x.id";
  for (int64_t I = 1; I < Columns; ++I) SQL += ", x.id";
  SQL += " from {t} x join {t} y on x.id = y.id";
  if (Columns <= sqlite3_limit(S.Db, SQLITE_LIMIT_COLUMN, -1)) {
    SideBySide(State, Once(SQL));
    return;
  }
  TACRQuery Q;
  Q.SetInMemory(true);
  double OursMs = 0;
  for (auto _ : State) {
    const double T0 = ThreadMs();
    const int64_t Rows = RunOurs(Q, Named(SQL, S.T, S.U));
    OursMs += ThreadMs() - T0;
    if (Rows != S.Rows) {
      State.SkipWithError(("rows: " + std::to_string(Rows)).c_str());
      return;
    }
  }
  State.counters["ours_ms"] = OursMs / static_cast<double>(State.iterations());
  State.counters["sqlite_ms"] = 0;
  State.counters["ratio"] = 0;
}

// Statements that change rows, each from its own text, their rows found by the primary key, by
// the index on val, by a range of either, or by a column without an index. The UPDATEs add one
// to w (no index) and take it off again in turn, so every round sees the same rows; the rows a
// DELETE takes are put back after each side's timed run (INSERTs, untimed).
std::vector<std::string> Keys(const char *Shape, int32_t Rows, int64_t Round, int64_t Count) {
  std::vector<std::string> V;
  for (int64_t I = 0; I < Count; ++I) V.push_back(Fmt(Shape, (Round * Count + I) * 7919 % Rows));
  return V;
}
const char *Turn(int64_t Round, const char *Up, const char *Down) { return Round % 2 ? Down : Up; }
void BM_UpdateByKey(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    return Keys(Turn(Round, "update {t} set w = w + 1 where id = %lld", "update {t} set w = w - 1 where id = %lld"),
                Rows, Round / 2, 200);
  });
}
void BM_UpdateByIndex(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    return Keys(Turn(Round, "update {t} set w = w + 1 where val = %lld", "update {t} set w = w - 1 where val = %lld"),
                Rows, Round / 2, 200);
  });
}
void BM_UpdateRange(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    return Ranges(Turn(Round, "update {t} set w = w + 1 where val between %lld and %lld",
                       "update {t} set w = w - 1 where val between %lld and %lld"),
                  Rows, Round / 2, 1000);
  });
}
void BM_UpdateScan(benchmark::State &State) {
  SideBySide(State, [](int32_t Rows, int64_t Round) {
    return Ranges(Turn(Round, "update {t} set val = val + 1 where w between %lld and %lld",
                       "update {t} set val = val - 1 where w between %lld and %lld"),
                  Rows, Round / 2, 100);
  });
}
// The rows of the ids as t holds them, inserted again.
std::vector<std::string> PutBack(int32_t Rows, const std::vector<int64_t> &Ids) {
  std::vector<std::string> V;
  for (int64_t Id : Ids) {
    const int64_t Val = Id * 7919 % Rows;
    V.push_back(Fmt("insert into {t} values (%lld, %lld, ", Id, Val) + std::to_string(Val) + ", 'back')");
  }
  return V;
}
void BM_DeleteByKey(benchmark::State &State) {
  SideBySide(
      State, [](int32_t Rows, int64_t Round) { return Keys("delete from {t} where id = %lld", Rows, Round, 200); },
      [](int32_t Rows, int64_t Round) {
        std::vector<int64_t> Ids;
        for (int64_t I = 0; I < 200; ++I) Ids.push_back((Round * 200 + I) * 7919 % Rows);
        return PutBack(Rows, Ids);
      });
}
// Twenty ranges of 100 ids a round, apart from each other.
int64_t RangeFrom(int32_t Rows, int64_t Round, int64_t I) { return (Round * 20 + I) % (Rows / 100) * 100; }
void BM_DeleteRange(benchmark::State &State) {
  SideBySide(
      State,
      [](int32_t Rows, int64_t Round) {
        std::vector<std::string> V;
        for (int64_t I = 0; I < 20; ++I) {
          const int64_t From = RangeFrom(Rows, Round, I);
          V.push_back(Fmt("delete from {t} where id between %lld and %lld", From, From + 99));
        }
        return V;
      },
      [](int32_t Rows, int64_t Round) {
        std::vector<int64_t> Ids;
        for (int64_t I = 0; I < 20; ++I)
          for (int64_t Id = RangeFrom(Rows, Round, I); Id < RangeFrom(Rows, Round, I) + 100; ++Id) Ids.push_back(Id);
        return PutBack(Rows, Ids);
      });
}

// Statements over every row: UPDATE of a column without an index (adding one and taking it off
// in turn), and DELETE without a condition of a copy of t (the same keys and index on val), filled
// again from t after each side's timed run (untimed).
void BM_UpdateAll(benchmark::State &State) {
  SideBySide(State, [](int32_t, int64_t Round) {
    return std::vector<std::string>{Turn(Round, "update {t} set w = w + 1", "update {t} set w = w - 1")};
  });
}
void BM_DeleteAll(benchmark::State &State) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  static std::map<int32_t, bool> Made;
  if (!Made[S.Rows]) {
    Made[S.Rows] = true;
    const char *Make[] = {"create table {t}d (id integer primary key, val integer, w integer, txt varchar(20))",
                          "create index {t}dv on {t}d (val)", "insert into {t}d select * from {t}"};
    TACRQuery Q;
    Q.SetInMemory(true);
    for (const char *M : Make) {
      RunOurs(Q, Named(M, S.T, S.U));
      RunSQLite(S.Db, Named(M, "t", "u"));
    }
  }
  SideBySide(State, Once("delete from {t}d"),
             [](int32_t, int64_t) { return std::vector<std::string>{"insert into {t}d select * from {t}"}; });
}

// INSERT ... SELECT of every row of t into an empty table like it (the primary key, the index on
// val, the text column), made again after each side's timed run (untimed): the table grows from
// nothing to Rows rows within the statement.
const std::vector<std::string> &InsertAllTable() {
  static const std::vector<std::string> Make = {
      "create table {t}i (id integer primary key, val integer, w integer, txt varchar(20))",
      "create index {t}iv on {t}i (val)"};
  return Make;
}
void BM_InsertSelectAll(benchmark::State &State) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  static std::map<int32_t, bool> Made;
  if (!Made[S.Rows]) {
    Made[S.Rows] = true;
    TACRQuery Q;
    Q.SetInMemory(true);
    for (const std::string &M : InsertAllTable()) {
      RunOurs(Q, Named(M, S.T, S.U));
      RunSQLite(S.Db, Named(M, "t", "u"));
    }
  }
  SideBySide(State, Once("insert into {t}i select * from {t}"), [](int32_t, int64_t) {
    std::vector<std::string> V{"drop table {t}i"};
    for (const std::string &M : InsertAllTable()) V.push_back(M);
    return V;
  });
}

// Many records of one key, each side's tables made for the round and dropped after it (untimed):
// kind 0 `delete from e where k = 1` and kind 1 `update e set k = 2` over Rows records of k = 1
// (an index on k); kinds 2 and 3 the DELETE of the one parent of Rows children whose key, indexed,
// is ON DELETE SET NULL (2) or CASCADE (3); kind 4 `delete from p where id > 0` over Rows parents,
// each with one SET NULL child, refused at the last parent by a row of another table that refers
// to it (every child put back). SQLite's foreign keys are on for these. A check query after the
// statement must give the same on both sides. The rows are copied from t, each column named as
// the column it fills. Our tables that foreign keys join cannot be dropped: each round makes
// its tables under names of its own (u in the texts).
struct TEqualKeysCase {
  std::vector<std::string> Make;
  std::string Timed, Check;
  std::vector<std::string> Drop;
};
TEqualKeysCase EqualKeysCase(int64_t Kind, int32_t Rows) {
  const std::string Child = std::string("create table {u}c (id integer primary key, pid integer, foreign key (pid) "
                                        "references {u}p on delete ") +
                            (Kind == 3 ? "cascade)" : "set null)");
  const std::vector<std::string> Drops{"drop table {u}c", "drop table {u}p"};
  switch (Kind) {
  case 0:
  case 1:
    return {{"create table {u}e (id integer primary key, k integer)", "create index {u}ek on {u}e (k)",
             "insert into {u}e select id, 1 as k from {t}"},
            Kind == 0 ? "delete from {u}e where k = 1" : "update {u}e set k = 2",
            Kind == 0 ? "select count(*) from {u}e" : "select count(*) from {u}e where k = 2",
            {"drop table {u}e"}};
  case 2:
  case 3:
    return {{"create table {u}p (id integer primary key)", "insert into {u}p values (1)", Child,
             "create index {u}cp on {u}c (pid)", "insert into {u}c select id, 1 as pid from {t}"},
            "delete from {u}p where id = 1",
            Kind == 2 ? "select count(*) from {u}c where pid is null" : "select count(*) from {u}c",
            Drops};
  default:
    return {{"create table {u}p (id integer primary key)", "insert into {u}p select id + 1 as id from {t}", Child,
             "create index {u}cp on {u}c (pid)", "insert into {u}c select id, id + 1 as pid from {t}",
             "create table {u}r (pid integer, foreign key (pid) references {u}p)",
             "insert into {u}r values (" + std::to_string(Rows) + ")"},
            "delete from {u}p where id > 0",
            "select count(*) from {u}c where pid is null",
            {"drop table {u}r", "drop table {u}c", "drop table {u}p"}};
  }
}
// Rows a statement changed, -1 when it failed.
int64_t RunSQLiteOrFail(sqlite3 *Db, const std::string &SQL) {
  sqlite3_stmt *S = nullptr;
  if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &S, nullptr) != SQLITE_OK) return -1;
  int Rc;
  while ((Rc = sqlite3_step(S)) == SQLITE_ROW) {
  }
  sqlite3_finalize(S);
  return Rc == SQLITE_DONE ? sqlite3_changes(Db) : -1;
}
void BM_EqualKeys(benchmark::State &State) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  const TEqualKeysCase C = EqualKeysCase(State.range(1), S.Rows);
  sqlite3_exec(S.Db, "pragma foreign_keys = on", nullptr, nullptr, nullptr);
  TACRQuery Q;
  Q.SetInMemory(true);
  double OursMs = 0, SQLiteMs = 0;
  int64_t Round = 0;
  for (auto _ : State) {
    int64_t A = 0, B = 0;
    bool RefusedA = false, RefusedB = false;
    const std::string Mine = S.T + "k" + std::to_string(State.range(1)) + "r" + std::to_string(Round);
    auto TimeOurs = [&] {
      for (const std::string &M : C.Make) RunOurs(Q, Named(M, S.T, Mine));
      const double T0 = ThreadMs();
      try {
        RunOurs(Q, Named(C.Timed, S.T, Mine));
      } catch (...) {
        RefusedA = true;
      }
      OursMs += ThreadMs() - T0;
      A = RunOurs(Q, Named(C.Check, S.T, Mine));
      for (const std::string &D : C.Drop) try {
          RunOurs(Q, Named(D, S.T, Mine));
        } catch (...) {
        }
    };
    auto TimeSQLite = [&] {
      for (const std::string &M : C.Make) RunSQLite(S.Db, Named(M, "t", "k"));
      const double T0 = ThreadMs();
      RefusedB = RunSQLiteOrFail(S.Db, Named(C.Timed, "t", "k")) < 0;
      SQLiteMs += ThreadMs() - T0;
      B = RunSQLite(S.Db, Named(C.Check, "t", "k"));
      for (const std::string &D : C.Drop) RunSQLite(S.Db, Named(D, "t", "k"));
    };
    InTurn(Round, TimeOurs, TimeSQLite);
    if (A != B || RefusedA != RefusedB) {
      State.SkipWithError(("the two sides differ: " + std::to_string(A) + (RefusedA ? " refused" : "") + " vs " +
                           std::to_string(B) + (RefusedB ? " refused" : ""))
                              .c_str());
      break;
    }
  }
  sqlite3_exec(S.Db, "pragma foreign_keys = off", nullptr, nullptr, nullptr);
  ReportSideBySide(State, OursMs, SQLiteMs);
}

// Writes through indexes of few values, each side's tables made for the round and dropped after it
// (untimed). A source table f (id, k3, k10, k100, m7: the id modulo 3, 10, 100 and 7) is made once
// per size. Kind 0 posts Rows rows (k = id % 3, indexed) through a table component, beside SQLite
// inserting them by one prepared statement in one transaction; kind 1 `insert into e select ...`
// the same rows; kinds 2 to 4 `update e set k = k + 1` over an index of 10 or 100 values, or of
// (k, m) with 10 x 7 values; kinds 5 to 7 `delete from e where k > 0` over the same (the rows of
// all values but one); kind 8 `delete from p where id > 0` over Rows parents, which a table of
// Rows rows naming parent 0 refers to under the restricting default (it succeeds). A check query
// after the statement must give the same on both sides.
struct TFewKeysCase {
  std::vector<std::string> Make;
  std::string Timed, Check;
  std::vector<std::string> Drop;
};
TFewKeysCase FewKeysCase(int64_t Kind) {
  const std::vector<std::string> Drop{"drop table {u}e"};
  const auto Filled = [](const char *Columns, const char *From, const char *Index) {
    return std::vector<std::string>{std::string("create table {u}e (id integer primary key, k integer") + Columns + ")",
                                    std::string("create index {u}ek on {u}e (") + Index + ")",
                                    std::string("insert into {u}e select id, ") + From + " from {t}f"};
  };
  switch (Kind) {
  case 0:
    return {{"create table {u}e (id integer primary key, k integer)", "create index {u}ek on {u}e (k)"},
            "",
            "select count(*) from {u}e where k = 2",
            Drop};
  case 1:
    return {{"create table {u}e (id integer primary key, k integer)", "create index {u}ek on {u}e (k)"},
            "insert into {u}e select id, k3 as k from {t}f",
            "select count(*) from {u}e where k = 2",
            Drop};
  case 2:
  case 3:
  case 5:
  case 6: {
    const bool Ten = Kind == 2 || Kind == 5;
    return {Filled("", Ten ? "k10 as k" : "k100 as k", "k"),
            Kind < 5 ? "update {u}e set k = k + 1" : "delete from {u}e where k > 0",
            Kind < 5 ? "select count(*) from {u}e where k = 1" : "select count(*) from {u}e", Drop};
  }
  case 4:
  case 7:
    return {Filled(", m integer", "k10 as k, m7 as m", "k, m"),
            Kind == 4 ? "update {u}e set k = k + 1" : "delete from {u}e where k > 0",
            Kind == 4 ? "select count(*) from {u}e where k = 1" : "select count(*) from {u}e", Drop};
  default:
    return {{"create table {u}p (id integer primary key)", "insert into {u}p select id from {t}f",
             "create table {u}r (id integer primary key, pid integer, foreign key (pid) references {u}p)",
             "create index {u}rp on {u}r (pid)", "insert into {u}r select id, 0 as pid from {t}f"},
            "delete from {u}p where id > 0",
            "select count(*) from {u}p",
            {"drop table {u}r", "drop table {u}p"}};
  }
}
// Makes the integer table {t}<Name> (Columns, the first its primary key) on both sides, once for
// each size, and fills it with S.Rows rows, Values(I, V) giving row I's values in order.
template <class TValues>
void MakeIntegerRows(TSetup &S, const std::string &Name, const std::vector<std::string> &Columns, TValues Values) {
  static std::set<std::pair<std::string, int32_t>> Made;
  if (!Made.emplace(Name, S.Rows).second) return;
  std::string Make = "create table {t}" + Name + " (", Params;
  for (size_t C = 0; C < Columns.size(); ++C) {
    Make += (C ? ", " : "") + Columns[C] + (C ? " integer" : " integer primary key");
    Params += (C ? ", ?" : "?") + std::to_string(C + 1);
  }
  Make += ")";
  TACRQuery Q;
  Q.SetInMemory(true);
  RunOurs(Q, Named(Make, S.T, S.U));
  RunSQLite(S.Db, Named(Make, "t", "u"));
  TACRTable Tb;
  Tb.SetInMemory(true);
  Tb.SetTableName(S.T + Name);
  Tb.Open();
  std::vector<TField *> Fields;
  for (const std::string &C : Columns) Fields.push_back(&Tb.FieldByName(C));
  sqlite3_exec(S.Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *Ins = nullptr;
  sqlite3_prepare_v2(S.Db, ("insert into t" + Name + " values (" + Params + ")").c_str(), -1, &Ins, nullptr);
  std::vector<int32_t> V(Columns.size());
  for (int32_t I = 0; I < S.Rows; ++I) {
    Values(I, V);
    Tb.Append();
    for (size_t C = 0; C < V.size(); ++C) {
      Fields[C]->SetAsInteger(V[C]);
      sqlite3_bind_int(Ins, static_cast<int>(C + 1), V[C]);
    }
    Tb.Post();
    sqlite3_step(Ins);
    sqlite3_reset(Ins);
  }
  sqlite3_finalize(Ins);
  sqlite3_exec(S.Db, "COMMIT", nullptr, nullptr, nullptr);
  Tb.Close();
}
// The source table f of every size, on both sides.
void MakeFewKeysSource(TSetup &S) {
  MakeIntegerRows(S, "f", {"id", "k3", "k10", "k100", "m7"}, [](int32_t I, std::vector<int32_t> &V) {
    V = {I, I % 3, I % 10, I % 100, I % 7};
  });
}
void BM_FewKeys(benchmark::State &State) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  MakeFewKeysSource(S);
  const int64_t Kind = State.range(1);
  const TFewKeysCase C = FewKeysCase(Kind);
  sqlite3_exec(S.Db, "pragma foreign_keys = on", nullptr, nullptr, nullptr);
  TACRQuery Q;
  Q.SetInMemory(true);
  double OursMs = 0, SQLiteMs = 0;
  int64_t Round = 0;
  for (auto _ : State) {
    int64_t A = 0, B = 0;
    const std::string Mine = S.T + "f" + std::to_string(Kind) + "r" + std::to_string(Round);
    auto TimeOurs = [&] {
      for (const std::string &M : C.Make) RunOurs(Q, Named(M, S.T, Mine));
      const double T0 = ThreadMs();
      if (Kind == 0) {
        TACRTable Tb;
        Tb.SetInMemory(true);
        Tb.SetTableName(Mine + "e");
        Tb.Open();
        TField &Id = Tb.FieldByName("id"), &K = Tb.FieldByName("k");
        for (int32_t I = 0; I < S.Rows; ++I) {
          Tb.Append();
          Id.SetAsInteger(I);
          K.SetAsInteger(I % 3);
          Tb.Post();
        }
        Tb.Close();
      } else {
        RunOurs(Q, Named(C.Timed, S.T, Mine));
      }
      OursMs += ThreadMs() - T0;
      A = RunOurs(Q, Named(C.Check, S.T, Mine));
      for (const std::string &D : C.Drop) try {
          RunOurs(Q, Named(D, S.T, Mine));
        } catch (...) {
        }
    };
    auto TimeSQLite = [&] {
      for (const std::string &M : C.Make) RunSQLite(S.Db, Named(M, "t", "k"));
      const double T0 = ThreadMs();
      if (Kind == 0) {
        sqlite3_exec(S.Db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *Ins = nullptr;
        sqlite3_prepare_v2(S.Db, "insert into ke values (?1, ?2)", -1, &Ins, nullptr);
        for (int32_t I = 0; I < S.Rows; ++I) {
          sqlite3_bind_int(Ins, 1, I);
          sqlite3_bind_int(Ins, 2, I % 3);
          sqlite3_step(Ins);
          sqlite3_reset(Ins);
        }
        sqlite3_finalize(Ins);
        sqlite3_exec(S.Db, "COMMIT", nullptr, nullptr, nullptr);
      } else {
        RunSQLite(S.Db, Named(C.Timed, "t", "k"));
      }
      SQLiteMs += ThreadMs() - T0;
      B = RunSQLite(S.Db, Named(C.Check, "t", "k"));
      for (const std::string &D : C.Drop) RunSQLite(S.Db, Named(D, "t", "k"));
    };
    InTurn(Round, TimeOurs, TimeSQLite);
    if (A != B) {
      State.SkipWithError(("the two sides differ: " + std::to_string(A) + " vs " + std::to_string(B)).c_str());
      break;
    }
  }
  sqlite3_exec(S.Db, "pragma foreign_keys = off", nullptr, nullptr, nullptr);
  ReportSideBySide(State, OursMs, SQLiteMs);
}

// Single-row INSERT statements, each set up from its own text and run on its own (no
// transaction around them), into an empty table made for the round.
std::vector<std::string> InsertTexts(const std::string &Table, int64_t N) {
  std::vector<std::string> V;
  V.reserve(static_cast<size_t>(N));
  for (int64_t I = 0; I < N; ++I)
    V.push_back("insert into " + Table + " values (" + std::to_string(I) + ", " + std::to_string(I * 7919 % N) +
                ", 'row" + std::to_string(I) + "')");
  return V;
}
constexpr const char *BulkCreate = "create table bulk (id integer, v integer, txt varchar(20))";

void BM_BulkInsert(benchmark::State &State) {
  Setup(10); // starts the engine
  const int64_t N = State.range(0);
  const std::vector<std::string> Texts = InsertTexts("bulk", N);
  TACRQuery Q;
  Q.SetInMemory(true);
  double OursMs = 0, SQLiteMs = 0;
  int64_t Round = 0;
  for (auto _ : State) {
    auto TimeOurs = [&] {
      const double T0 = ThreadMs();
      Q.SetSQL(BulkCreate);
      Q.ExecSQL();
      for (const std::string &T : Texts) {
        Q.SetSQL(T);
        Q.ExecSQL();
      }
      OursMs += ThreadMs() - T0;
      Q.SetSQL("select count(*) from bulk");
      Q.Open();
      const int64_t Count = Q.Fields(0).AsLargeint();
      Q.Close();
      Q.SetSQL("drop table bulk");
      Q.ExecSQL();
      if (Count != N) State.SkipWithError("our table lacks rows");
    };
    auto TimeSQLite = [&] {
      sqlite3 *Db = nullptr;
      sqlite3_open(":memory:", &Db);
      const double T0 = ThreadMs();
      sqlite3_exec(Db, BulkCreate, nullptr, nullptr, nullptr);
      for (const std::string &T : Texts) sqlite3_exec(Db, T.c_str(), nullptr, nullptr, nullptr);
      SQLiteMs += ThreadMs() - T0;
      if (RunSQLite(Db, "select count(*) from bulk") != N + 1) State.SkipWithError("SQLite's table lacks rows");
      sqlite3_close(Db);
    };
    InTurn(Round, TimeOurs, TimeSQLite);
  }
  ReportSideBySide(State, OursMs, SQLiteMs);
}

// CPU time (user + system, ms) of a child running Argv with its standard input from InPath and
// its output thrown away; -1 when it cannot be run or fails.
double ChildMs(const std::vector<std::string> &Argv, const std::string &InPath) {
  const pid_t Pid = fork();
  if (Pid < 0) return -1;
  if (Pid == 0) {
    if (!freopen(InPath.c_str(), "rb", stdin) || !freopen("/dev/null", "wb", stdout)) _exit(127);
    std::vector<char *> A;
    for (const std::string &S : Argv) A.push_back(const_cast<char *>(S.c_str()));
    A.push_back(nullptr);
    execv(A[0], A.data());
    _exit(127);
  }
  int Status = 0;
  rusage U{};
  if (wait4(Pid, &Status, 0, &U) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
  auto Ms = [](const timeval &T) { return static_cast<double>(T.tv_sec) * 1e3 + static_cast<double>(T.tv_usec) / 1e3; };
  return Ms(U.ru_utime) + Ms(U.ru_stime);
}

// The same statements as one script through "fmtool sql" (standard input) and through the
// sqlite3 shell, each a process of its own; CPU time of the child.
void BM_BulkInsertTool(benchmark::State &State) {
#ifdef FM_FMTOOL_PATH
  const std::string Tool = FM_FMTOOL_PATH, Shell = "/usr/bin/sqlite3";
#else
  const std::string Tool, Shell;
#endif
  if (Tool.empty() || !std::filesystem::exists(Tool) || !std::filesystem::exists(Shell)) {
    State.SkipWithError("fmtool (build it in this build directory) or /usr/bin/sqlite3 is missing");
    return;
  }
  const int64_t N = State.range(0);
  char Dir[] = "/tmp/fm_bulk_insert_XXXXXX";
  if (!mkdtemp(Dir)) {
    State.SkipWithError("no private temp folder");
    return;
  }
  const std::string Script = std::string(Dir) + "/insert.sql";
  {
    std::ofstream Out(Script, std::ios::binary);
    Out << BulkCreate << ";\n";
    for (const std::string &T : InsertTexts("bulk", N)) Out << T << ";\n";
  }
  double OursMs = 0, SQLiteMs = 0;
  int64_t Round = 0;
  for (auto _ : State) {
    double A = 0, B = 0;
    auto TimeOurs = [&] { A = ChildMs({Tool, "sql"}, Script); };
    auto TimeSQLite = [&] { B = ChildMs({Shell, ":memory:"}, Script); };
    InTurn(Round, TimeOurs, TimeSQLite);
    if (A < 0 || B < 0) {
      State.SkipWithError("a child failed");
      break;
    }
    OursMs += A, SQLiteMs += B;
  }
  std::filesystem::remove_all(Dir);
  ReportSideBySide(State, OursMs, SQLiteMs);
}

// DELETEs of a block of rows, each side's table made for the round from t and dropped after it
// (untimed): m (id the primary key, x = id % 10, indexed in the odd kinds, k) of Rows rows.
// Kinds 0 and 1 delete the middle half; kinds 2 and 3 the second quarter, beside the third
// quarter deleted before (untimed); kind 4 `delete from m where k = 1 and id > Rows / 4` over a
// table whose k is 1 everywhere (indexed), the third quarter and then every tenth row above it
// deleted before; kind 5 the older half, live rows after it. The rows left must agree.
struct TBlockCase {
  std::vector<std::string> Make;
  std::string Timed;
};
TBlockCase BlockCase(int64_t Kind, int32_t Rows) {
  const int64_t Q = Rows / 4;
  const std::string Table = "create table {u}m (id integer primary key, x integer, k integer)";
  std::vector<std::string> Make{Table, "insert into {u}m select * from {t}x"};
  if (Kind % 2 == 1 && Kind < 4) Make.push_back("create index {u}mx on {u}m (x)");
  switch (Kind) {
  case 0:
  case 1: return {Make, Fmt("delete from {u}m where id >= %lld and id < %lld", Q, 3 * Q)};
  case 2:
  case 3:
    Make.push_back(Fmt("delete from {u}m where id >= %lld and id < %lld", 2 * Q, 3 * Q));
    return {Make, Fmt("delete from {u}m where id >= %lld and id < %lld", Q, 2 * Q)};
  case 4:
    Make.push_back("create index {u}mk on {u}m (k)");
    Make.push_back(Fmt("delete from {u}m where id >= %lld and id < %lld", 2 * Q, 3 * Q));
    Make.push_back(Fmt("delete from {u}m where id >= %lld and x = 0", 3 * Q));
    return {Make, Fmt("delete from {u}m where k = 1 and id > %lld", Q)};
  default: return {Make, Fmt("delete from {u}m where id < %lld", 2 * Q)};
  }
}
// The rows the tables m are made from: {t}x (id 0..Rows-1, x = id % 10, k = 1), once for each size.
void MakeBlockRows(TSetup &S) {
  MakeIntegerRows(S, "x", {"id", "x", "k"}, [](int32_t I, std::vector<int32_t> &V) { V = {I, I % 10, 1}; });
}
void BM_DeleteBlock(benchmark::State &State) {
  TSetup &S = Setup(static_cast<int32_t>(State.range(0)));
  MakeBlockRows(S);
  const TBlockCase C = BlockCase(State.range(1), S.Rows);
  const std::string Check = "select sum(id) + count(*) from {u}m";
  TACRQuery Q;
  Q.SetInMemory(true);
  double OursMs = 0, SQLiteMs = 0;
  int64_t Round = 0;
  for (auto _ : State) {
    int64_t A = 0, B = 0;
    const std::string Mine = S.T + "b";
    auto TimeOurs = [&] {
      for (const std::string &M : C.Make) RunOurs(Q, Named(M, S.T, Mine));
      const double T0 = ThreadMs();
      A = RunOurs(Q, Named(C.Timed, S.T, Mine));
      OursMs += ThreadMs() - T0;
      A += RunOurs(Q, Named(Check, S.T, Mine));
      RunOurs(Q, Named("drop table {u}m", S.T, Mine));
    };
    auto TimeSQLite = [&] {
      for (const std::string &M : C.Make) RunSQLite(S.Db, Named(M, "t", ""));
      const double T0 = ThreadMs();
      B = RunSQLite(S.Db, Named(C.Timed, "t", ""));
      SQLiteMs += ThreadMs() - T0;
      B += RunSQLite(S.Db, Named(Check, "t", ""));
      RunSQLite(S.Db, Named("drop table {u}m", "t", ""));
    };
    InTurn(Round, TimeOurs, TimeSQLite);
    if (A != B) {
      State.SkipWithError(("the two sides differ: " + std::to_string(A) + " vs " + std::to_string(B)).c_str());
      break;
    }
  }
  ReportSideBySide(State, OursMs, SQLiteMs);
}

} // namespace

BENCHMARK(BM_InSubQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InSubQueryMemo)->Arg(6250)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PointLookupPrimaryKey)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_PointLookupIndex)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_IndexRange)
    ->Args({100000, 10})
    ->Args({100000, 100})
    ->Args({100000, 1000})
    ->Args({100000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_IndexRangeBetween)->Args({100000, 1000})->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_IndexRangeCount)
    ->Args({100000, 1000})
    ->Args({100000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_ScanBetween)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ScanTwoComparisons)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_JoinThroughIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_LeftJoinThroughIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ProductAggregates)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OrderByText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Exists)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ScalarSubQuery)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ArithmeticSelect)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_JoinedColumnsOfOneName)->Args({10, 2000})->Args({10, 8000})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulkInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulkInsertTool)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateByKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_UpdateByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_UpdateRange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_UpdateScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_DeleteByKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_DeleteRange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_UpdateAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_DeleteAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_InsertSelectAll)->Arg(10000)->Arg(100000)->Arg(160000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EqualKeys)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"rows", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DeleteBlock)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"rows", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FewKeys)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3, 4, 5, 6, 7, 8}})
    ->ArgNames({"rows", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
