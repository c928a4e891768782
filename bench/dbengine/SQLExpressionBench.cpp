// Parsed SQL conditions at work: a three-term condition filtering 1,000,000 rows of an
// in-memory engine table (no index) through a cursor, and through a table component's Filter
// with the filtered records walked and counted, each next to SQLite's
// "SELECT count(*) ... WHERE" over the same rows in memory, both in turn within each iteration;
// and the parse rate of 10,000 varied conditions.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/sql/ACRExpressions.h"
#include "dbengine/sql/ACRMain.h"

namespace {

// Shared by the engine table, the component table and the SQLite table, so their counts must
// match.
constexpr int32_t Rows = 1000000;
// The same text is parsed by the engine and appended to SQLite's query.
const char *const Condition = "a < 600 AND b >= 250 AND t <> 'abc'";
// TRowValues::T holds an index into this array (0 to 4); index 0 is the one row text the condition
// rejects.
const char *const Texts[] = {"abc", "abd", "xyz", "hello", "b"};

struct TRowValues {
  std::vector<int32_t> A, B;
  std::vector<int> T;
  // Seed 5 gives every run and every table the same rows. a and b fall in 0..999 and T in 0..4, so
  // the condition passes about 0.6 × 0.75 × 0.8, roughly 36% of rows.
  TRowValues() {
    std::mt19937 Rng(5);
    A.resize(Rows), B.resize(Rows), T.resize(Rows);
    for (int32_t I = 0; I < Rows; ++I) {
      A[static_cast<size_t>(I)] = static_cast<int32_t>(Rng() % 1000);
      B[static_cast<size_t>(I)] = static_cast<int32_t>(Rng() % 1000);
      T[static_cast<size_t>(I)] = static_cast<int>(Rng() % 5);
    }
  }
};
const TRowValues &Values() {
  // Built on the first call and shared by every table after it.
  static const TRowValues V;
  return V;
}

struct TEngineTable {
  TACRMemoryDatabaseData DB;
  TACRTableCursor C;
  TACRMemoryTableData *T = nullptr;
  TEngineTable() {
    C.TableName = "rows";
    C.AllocBy = Rows;
    T = static_cast<TACRMemoryTableData *>(DB.GetTableData(C));
    TACRFieldDefs F;
    const struct {
      const char *Name;
      TACRAdvFieldType Type;
      int32_t Size;
    } Fields[] = {{"a", aftInteger, 0}, {"b", aftInteger, 0}, {"t", aftVarchar, 8}};
    for (const auto &X : Fields) {
      TACRFieldDef *D = F.AddFieldDef();
      D->Name = X.Name;
      D->SetFieldType(X.Type, X.Size);
    }
    T->CreateTable(C, F, TACRIndexDefs(), TACRConstraintDefs());
    TACRFieldDefs &Defs = *T->GetFieldDefs();
    C.RecordBuffer.assign(static_cast<size_t>(Defs.RecordMemorySize()), 0);
    const TRowValues &V = Values();
    for (int32_t I = 0; I < Rows; ++I) {
      // Clears the whole record before each row, so a short text such as "b" after "hello" leaves
      // no bytes of the earlier row behind.
      std::memset(C.Record(), 0, C.RecordBuffer.size());
      // Field indexes 0, 1 and 2 follow the order of Fields above.
      SetRecordFieldData(0, Defs, &V.A[static_cast<size_t>(I)], C.Record());
      SetRecordFieldData(1, Defs, &V.B[static_cast<size_t>(I)], C.Record());
      SetRecordFieldData(2, Defs, Texts[V.T[static_cast<size_t>(I)]], C.Record());
      T->InsertRecord(C);
    }
  }
  // The rows that pass the condition, counted by a cursor filtered with it.
  int64_t Count() {
    // The condition is parsed on every call, so its parse time is part of each timing. E is local
    // and is pointed to by Cur.FilterExpression; it lives until GetCursorRecordCount returns.
    TACRTableFieldSource Source(*T->GetFieldDefs());
    TACRSQLExpression E;
    E.ParseFilterText(&Source, Condition, false, false);
    TACRTableCursor Cur;
    Cur.TableName = "rows";
    Cur.FilterExpression = &E;
    return T->GetCursorRecordCount(Cur);
  }
};

struct TSQLiteTable {
  sqlite3 *Db = nullptr;
  sqlite3_stmt *Count = nullptr;
  TSQLiteTable() {
    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, "CREATE TABLE rows (a INTEGER, b INTEGER, t VARCHAR(8))", nullptr, nullptr, nullptr);
    // All million inserts run in one transaction, committed below.
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *Ins = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO rows VALUES (?1, ?2, ?3)", -1, &Ins, nullptr);
    const TRowValues &V = Values();
    for (int32_t I = 0; I < Rows; ++I) {
      sqlite3_bind_int(Ins, 1, V.A[static_cast<size_t>(I)]);
      sqlite3_bind_int(Ins, 2, V.B[static_cast<size_t>(I)]);
      // SQLITE_STATIC holds because the Texts entries are string literals with static storage.
      sqlite3_bind_text(Ins, 3, Texts[V.T[static_cast<size_t>(I)]], -1, SQLITE_STATIC);
      sqlite3_step(Ins);
      sqlite3_reset(Ins);
    }
    sqlite3_finalize(Ins);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    // Prepared once and reused by every Run.
    sqlite3_prepare_v2(Db, (std::string("SELECT count(*) FROM rows WHERE ") + Condition).c_str(), -1, &Count, nullptr);
  }
  ~TSQLiteTable() {
    sqlite3_finalize(Count);
    sqlite3_close(Db);
  }
  int64_t Run() {
    // A count query yields a single row. The reset lets the next Run execute it again.
    sqlite3_step(Count);
    const int64_t N = sqlite3_column_int64(Count, 0);
    sqlite3_reset(Count);
    return N;
  }
};

// Both paths in turn within every iteration (alternating which goes first); the ratio
// ours / SQLite is the figure to read. Name prefixes the counters ("engine", "table").
template <class TOurs>
void CountSideBySide(benchmark::State &State, TOurs &Ours, TSQLiteTable &SQLite, const std::string &Name) {
  using Clock = std::chrono::steady_clock;
  // Totals over all iterations, divided by the iteration count at the end.
  double OursMs = 0, SQLiteMs = 0;
  int64_t Turn = 0;
  for (auto _ : State) {
    int64_t A = 0, B = 0;
    auto TimeOurs = [&] {
      const auto T0 = Clock::now();
      A = Ours.Count();
      OursMs += std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
    };
    auto TimeSQLite = [&] {
      const auto T0 = Clock::now();
      B = SQLite.Run();
      SQLiteMs += std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
    };
    // Turn 0 runs SQLite first, turn 1 ours first, and so on, so each order gets half the
    // iterations.
    if (Turn++ % 2) TimeOurs(), TimeSQLite();
    else TimeSQLite(), TimeOurs();
    // A mismatch stops at the first differing iteration and sets no counters.
    if (A != B) {
      State.SkipWithError(("the " + Name + " and SQLite counted different rows").c_str());
      return;
    }
  }
  const double N = static_cast<double>(State.iterations());
  State.counters[Name + "_ms"] = OursMs / N;
  State.counters["sqlite_ms"] = SQLiteMs / N;
  // Ratio of the totals; 60 ms against 20 ms gives 3.
  State.counters[Name + "_vs_sqlite"] = OursMs / SQLiteMs;
}

void BM_FilterMillionRowsSideBySide(benchmark::State &State) {
  // Statics, so the tables are built on the first run, before the timed loop. Each benchmark
  // function holds its own SQLite copy.
  static TEngineTable Engine;
  static TSQLiteTable SQLite;
  CountSideBySide(State, Engine, SQLite, "engine");
}

// The same rows in a table component of the in-memory database.
struct TComponentTable {
  TACRTable T;
  TComponentTable() {
    // Called before the component is configured or used.
    ACREngineStartup();
    T.SetInMemory(true);
    T.SetTableName("rows");
    T.MemoryTableAllocBy = Rows;
    T.FieldDefs().Add("a", ftInteger);
    T.FieldDefs().Add("b", ftInteger);
    T.FieldDefs().Add("t", ftString, 8);
    T.CreateTable();
    T.Open();
    const TRowValues &V = Values();
    TField &A = T.FieldByName("a"), &B = T.FieldByName("b"), &Txt = T.FieldByName("t");
    for (int32_t I = 0; I < Rows; ++I) {
      T.Append();
      A.SetAsInteger(V.A[static_cast<size_t>(I)]);
      B.SetAsInteger(V.B[static_cast<size_t>(I)]);
      Txt.SetAsString(Texts[V.T[static_cast<size_t>(I)]]);
      T.Post();
    }
    T.SetFilter(Condition);
  }
  // Filters anew and counts the records by walking the filtered dataset.
  int64_t Count() {
    // Filtering is turned off first, so switching it on filters the rows again on every call.
    T.SetFiltered(false);
    T.SetFiltered(true);
    int64_t N = 0;
    // The walk counts the records, so the cost of moving through them is part of the timing.
    for (T.First(); !T.Eof(); T.Next()) ++N;
    return N;
  }
};

void BM_TableFilterMillionRowsSideBySide(benchmark::State &State) {
  static TComponentTable Engine;
  static TSQLiteTable SQLite;
  CountSideBySide(State, Engine, SQLite, "table");
}

// 10,000 conditions of the kinds the engine parses (comparisons, AND/OR, IN, BETWEEN, LIKE,
// functions, arithmetic), each through its own lexer.
void BM_ParseConditions(benchmark::State &State) {
  std::vector<std::string> Texts;
  std::mt19937 Rng(9);
  // %% gives a literal % for LIKE. Shapes with one %d ignore the second number.
  const char *const Shapes[] = {
      "a = %d",
      "a > %d AND b <= %d",
      "t LIKE 'ab%%' OR a IN (%d, 2, 3)",
      "a BETWEEN %d AND 100 AND NOT b = 5",
      "UPPER(t) = 'X' AND a + b * 2 > %d",
      "(a = %d OR b = 2) AND t IS NOT NULL",
      "SUBSTRING(t FROM 2 FOR 3) = 'bc' AND LENGTH(t) > %d",
      "x.a <> %d AND x.[b] >= 1.5",
  };
  // I % 8 cycles through the shapes, so each appears 1,250 times.
  for (int I = 0; I < 10000; ++I) {
    char B[160];
    std::snprintf(B, sizeof B, Shapes[I % 8], static_cast<int>(Rng() % 1000), static_cast<int>(Rng() % 1000));
    Texts.emplace_back(B);
  }
  for (auto _ : State) {
    for (const std::string &T : Texts) {
      TACRLexer L(T, nullptr);
      L.NextCommand();
      TACRSQLExpression E;
      E.ParseCondition(L);
      benchmark::DoNotOptimize(E.Root.get());
    }
  }
  // Each iteration parses all 10,000 texts.
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * 10000);
}

} // namespace

// A fixed 6 iterations, each counting a million rows on both sides, gives three iterations in each
// order.
BENCHMARK(BM_FilterMillionRowsSideBySide)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_TableFilterMillionRowsSideBySide)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ParseConditions)->Unit(benchmark::kMillisecond);
