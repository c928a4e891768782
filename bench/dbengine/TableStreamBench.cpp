// Table streams of a word-occurrence table (1,000,000 rows of five 32-bit columns, three
// integer indexes) saved and loaded with bzip2 mode 6, next to bare bzip2 compressing and
// decompressing the same body bytes; and appending those rows, next to SQLite in memory with
// the same columns and indexes (prepared inserts, one transaction), its key declared
// AUTOINCREMENT and, as well, a plain integer key.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr int32_t Rows = 1000000;

struct TRowValues {
  int32_t NoteId, WordId, ReleType, WrdPosition;
};

TRowValues ValuesOf(int32_t I) {
  const uint32_t H = static_cast<uint32_t>(I) * 2654435761u;
  return {I / 400, static_cast<int32_t>(H % 60000), I % 3, I % 400};
}

// A memory table shaped like the word-occurrence table, in a database of its own.
struct TWordLex {
  TACRMemoryDatabaseData Database;
  TACRTableCursor Cursor;
  TACRMemoryTableData *Table;

  TWordLex() {
    Cursor.TableName = "wordlex";
    Cursor.AllocBy = 100000;
    Table = static_cast<TACRMemoryTableData *>(Database.GetTableData(Cursor));
    TACRFieldDefs F;
    const char *Names[] = {"id", "NoteId", "WordId", "ReleType", "WrdPosition"};
    for (int I = 0; I < 5; ++I) {
      TACRFieldDef *D = F.AddFieldDef();
      D->Name = Names[I];
      D->SetFieldType(I == 0 ? aftAutoInc : aftInteger, 0);
    }
    TACRIndexDefs X;
    auto Add = [&](const char *Name, std::vector<const char *> Cols, bool Primary) {
      TACRIndexDef *D = X.AddIndexDef();
      D->Name = Name;
      D->Primary = D->Unique = Primary;
      D->SetColumnCount(static_cast<int32_t>(Cols.size()));
      for (size_t I = 0; I < Cols.size(); ++I) D->GetColumn(static_cast<int32_t>(I))->Name = Cols[I];
    };
    Add("PrimaryKey", {"id"}, true);
    Add("ByWord", {"WordId"}, false);
    Add("ByNote", {"NoteId"}, false);
    Table->CreateTable(Cursor, F, X, TACRConstraintDefs());
  }

  void Fill() {
    TACRFieldDefs &F = *Table->GetFieldDefs();
    Cursor.RecordBuffer.assign(static_cast<size_t>(F.RecordMemorySize()), 0);
    for (int32_t I = 0; I < Rows; ++I) {
      std::memset(Cursor.Record(), 0, Cursor.RecordBuffer.size());
      Table->ApplyFieldDefaults(Cursor, Cursor.Record(), true);
      const TRowValues V = ValuesOf(I);
      SetRecordFieldData(1, F, &V.NoteId, Cursor.Record());
      SetRecordFieldData(2, F, &V.WordId, Cursor.Record());
      SetRecordFieldData(3, F, &V.ReleType, Cursor.Record());
      SetRecordFieldData(4, F, &V.WrdPosition, Cursor.Record());
      Table->InsertRecord(Cursor);
    }
  }
};

// The filled table and its saved forms, made once.
struct TFixture {
  TWordLex Lex;
  std::string Packed; // the whole stream, bzip2 body
  std::string Body;   // the plain body bytes
  TFixture() {
    Lex.Fill();
    TMemoryStream P;
    Lex.Table->SaveToStream(P, caNone, 0, TACRPlainSizeField{100});
    Body = P.ToString().substr(58);
    TMemoryStream C;
    Lex.Table->SaveToStream(C, caBZip, 6, TACRPlainSizeField{100});
    Packed = C.ToString();
  }
};

TFixture &Fixture() {
  static TFixture F;
  return F;
}

void BM_TableSaveBZip6(benchmark::State &State) {
  TFixture &F = Fixture();
  for (auto _ : State) {
    TMemoryStream S;
    F.Lex.Table->SaveToStream(S, caBZip, 6, TACRPlainSizeField{100});
    benchmark::DoNotOptimize(S.Size());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(F.Body.size()));
}

void BM_BareBZip6Compress(benchmark::State &State) {
  TFixture &F = Fixture();
  std::string Out(F.Body.size() + F.Body.size() / 100 + 600, '\0');
  for (auto _ : State) {
    unsigned N = static_cast<unsigned>(Out.size());
    BZ2_bzBuffToBuffCompress(Out.data(), &N, F.Body.data(), static_cast<unsigned>(F.Body.size()), 6, 0, 0);
    benchmark::DoNotOptimize(N);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(F.Body.size()));
}

void BM_TableLoadBZip6(benchmark::State &State) {
  TFixture &F = Fixture();
  for (auto _ : State) {
    TWordLex Target;
    TReadOnlyMemoryStream In(F.Packed);
    Target.Table->LoadFromStream(In);
    benchmark::DoNotOptimize(Target.Table->GetRecordCount());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(F.Body.size()));
}

void BM_BareBZip6Decompress(benchmark::State &State) {
  TFixture &F = Fixture();
  std::string Out(F.Body.size(), '\0');
  const std::string_view In = std::string_view(F.Packed).substr(58);
  for (auto _ : State) {
    unsigned N = static_cast<unsigned>(Out.size());
    BZ2_bzBuffToBuffDecompress(Out.data(), &N, const_cast<char *>(In.data()), static_cast<unsigned>(In.size()), 0, 0);
    benchmark::DoNotOptimize(N);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(F.Body.size()));
}

void BM_TableAppendRows(benchmark::State &State) {
  for (auto _ : State) {
    TWordLex L;
    L.Fill();
    benchmark::DoNotOptimize(L.Table->GetRecordCount());
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Rows);
}

// Argument 1: the key is declared AUTOINCREMENT, like the engine's auto-increment column
// (SQLite then keeps its sequence table up to date at every insert); 0: a plain integer key,
// which SQLite numbers from the largest key, the cheaper way it would be written by hand.
void BM_SQLiteAppendRows(benchmark::State &State) {
  const std::string Create = std::string("CREATE TABLE wordlex(id INTEGER PRIMARY KEY") +
                             (State.range(0) ? " AUTOINCREMENT" : "") +
                             ", NoteId INTEGER, WordId INTEGER, ReleType INTEGER, WrdPosition INTEGER);"
                             "CREATE INDEX ByWord ON wordlex(WordId); CREATE INDEX ByNote ON wordlex(NoteId);";
  for (auto _ : State) {
    sqlite3 *Db = nullptr;
    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, Create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt *Ins = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO wordlex(NoteId, WordId, ReleType, WrdPosition) VALUES(?,?,?,?)", -1, &Ins,
                       nullptr);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t I = 0; I < Rows; ++I) {
      const TRowValues V = ValuesOf(I);
      sqlite3_bind_int(Ins, 1, V.NoteId);
      sqlite3_bind_int(Ins, 2, V.WordId);
      sqlite3_bind_int(Ins, 3, V.ReleType);
      sqlite3_bind_int(Ins, 4, V.WrdPosition);
      sqlite3_step(Ins);
      sqlite3_reset(Ins);
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(Ins);
    sqlite3_close(Db);
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Rows);
}

} // namespace

BENCHMARK(BM_TableSaveBZip6)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareBZip6Compress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TableLoadBZip6)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareBZip6Decompress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TableAppendRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SQLiteAppendRows)->ArgName("autoincrement")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);
