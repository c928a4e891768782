// The rows a query gives: the row store they are kept in is defined field for field as a
// temporary table component defines it, the query component shows them to every kind of reader
// (navigation, record numbers, Locate, filters, fields by name, BLOB values, sub-queries), the
// table goes with the statement, and the work of a statement's result is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "dbengine/core/engines/ACRTempEngine.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "dbengine/sql/ACRQueryResult.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class QueryResult : public ACREngineTest {
protected:
  void SetUp() override {
    ACREngineTest::SetUp();
    TACRScriptRunner R;
    R.Exec("create table t (id integer primary key, a integer, b varchar(20), f double, m memo)");
    for (int32_t I = 1; I <= 40; ++I)
      R.Exec("insert into t values (" + std::to_string(I) + ", " + std::to_string(I % 7) + ", 'row" +
             std::to_string(I) + "', " + std::to_string(I) + ".5, " +
             (I % 5 == 0 ? std::string("null") : "'memo " + std::to_string(I) + "'") + ")");
  }
  void TearDown() override {
    EXPECT_EQ(ACRTempTableCount(), 0) << "a result table outlived its statement";
    ACREngineTest::TearDown();
  }
};

std::string StreamBytes(const TACRFieldDef &D) {
  TACRMemoryStream S;
  D.SaveToStream(S);
  const auto *P = S.Memory();
  return P ? std::string(reinterpret_cast<const char *>(P), static_cast<size_t>(S.Size())) : std::string();
}

TEST_F(QueryResult, FieldsAreDefinedAsATemporaryTableComponentDefinesThem) {
  // Every plain type (the result's columns never are AutoInc) and sizes that matter to texts.
  const std::vector<std::pair<TACRAdvFieldType, int32_t>> Cases = {
      {aftChar, 10},     {aftVarchar, 1},       {aftVarchar, 255}, {aftWideChar, 4}, {aftWideVarchar, 30},
      {aftShortInt, 0},  {aftSmallInt, 0},      {aftInteger, 0},   {aftLargeInt, 0}, {aftByte, 0},
      {aftWord, 0},      {aftCardinal, 0},      {aftSingle, 0},    {aftDouble, 0},   {aftExtended, 0},
      {aftBoolean, 0},   {aftCurrency, 0},      {aftDate, 0},      {aftTime, 0},     {aftDateTime, 0},
      {aftTimeStamp, 0}, {aftBytes, 16},        {aftVarBytes, 16}, {aftBLOB, 0},     {aftGraphic, 0},
      {aftMemo, 0},      {aftFormattedMemo, 0}, {aftWideMemo, 0}};
  TACRAdvFieldDefs Adv;
  TACRFieldDefs Direct;
  for (size_t I = 0; I < Cases.size(); ++I) {
    const std::string Name = "c" + std::to_string(I);
    TACRAdvFieldDef *A = Adv.AddFieldDef();
    A->Name = Name, A->FieldType = Cases[I].first, A->Size = Cases[I].second;
    AddPlainEngineFieldDef(Direct, Name, Cases[I].first, Cases[I].second);
  }
  TACRFieldDefs Through;
  TACRConstraintDefs Constraints;
  AdvFieldDefsToEngineDefs(Adv, Through, TACRIndexDefs(), true, Constraints);
  ASSERT_EQ(Through.GetCount(), Direct.GetCount());
  for (int32_t I = 0; I < Through.GetCount(); ++I)
    EXPECT_EQ(StreamBytes(*Through.GetFieldDef(I)), StreamBytes(*Direct.GetFieldDef(I))) << "field " << I;
}

TEST_F(QueryResult, ShowsItsRowsToEveryReader) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select id, a, b, f, m, a * 2 as x, a + 1, t.a, a - 1 as x from t where id <= 20 order by id");
  Q.Open();
  // Names made unique as before: the second a is "a_1", the second x "x_1".
  ASSERT_EQ(Q.FieldCount(), 9);
  EXPECT_EQ(Q.Fields(5).FieldName, "x");
  EXPECT_EQ(Q.Fields(6).FieldName.rfind("Expr", 0), 0u);
  EXPECT_EQ(Q.Fields(7).FieldName, "a_1");
  EXPECT_EQ(Q.Fields(8).FieldName, "x_1");
  EXPECT_TRUE(Q.ReadOnly());
  EXPECT_EQ(Q.RecordCount(), 20);
  int32_t N = 0;
  for (Q.First(); !Q.Eof(); Q.Next()) {
    ++N;
    EXPECT_EQ(Q.FieldByName("id").AsInteger(), N);
    EXPECT_EQ(Q.FieldByName("a").AsInteger(), N % 7);
    EXPECT_EQ(Q.FieldByName("b").AsString(), "row" + std::to_string(N));
    EXPECT_DOUBLE_EQ(Q.FieldByName("f").AsFloat(), N + 0.5);
    EXPECT_EQ(Q.FieldByName("m").IsNull(), N % 5 == 0);
    if (N % 5 != 0) EXPECT_EQ(Q.FieldByName("m").AsString(), "memo " + std::to_string(N));
    EXPECT_EQ(Q.FieldByName("x").AsInteger(), (N % 7) * 2);
    EXPECT_EQ(Q.Fields(6).AsInteger(), N % 7 + 1);
    EXPECT_EQ(Q.FieldByName("x_1").AsInteger(), N % 7 - 1);
    EXPECT_EQ(Q.FieldByName("a_1").AsInteger(), N % 7);
  }
  EXPECT_EQ(N, 20);
  Q.Last();
  EXPECT_EQ(Q.Fields(0).AsInteger(), 20);
  Q.Prior();
  EXPECT_EQ(Q.Fields(0).AsInteger(), 19);
  Q.SetRecNoValue(7);
  EXPECT_EQ(Q.Fields(0).AsInteger(), 7);
  EXPECT_EQ(Q.RecNo(), 7);
  EXPECT_TRUE(Q.Locate("b", {TVariant::FromString("row13")}, {}));
  EXPECT_EQ(Q.Fields(0).AsInteger(), 13);
  EXPECT_FALSE(Q.Locate("b", {TVariant::FromString("row99")}, {}));
  Q.SetFilterText("a = 3");
  Q.SetFiltered(true);
  std::vector<int32_t> Ids;
  for (Q.First(); !Q.Eof(); Q.Next()) Ids.push_back(Q.Fields(0).AsInteger());
  EXPECT_EQ(Ids, (std::vector<int32_t>{3, 10, 17}));
  Q.SetFiltered(false);
  EXPECT_THROW(Q.Edit(), Exception);
  Q.Close();
  // Opened again, the statement runs again into a new table.
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 20);
  Q.Close();
}

TEST_F(QueryResult, EmptyResultsAndSubQueriesKeepNoTable) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select id, b from t where id > 100");
  Q.Open();
  EXPECT_TRUE(Q.Eof());
  EXPECT_EQ(Q.RecordCount(), 0);
  Q.Close();
  Q.SetSQL("select id from t where a in (select a from t where id < 3) and exists (select id from t where id = 1)");
  Q.Open();
  int32_t N = 0;
  for (Q.First(); !Q.Eof(); Q.Next()) ++N;
  EXPECT_EQ(N, 12); // a in (1, 2): ids 1, 2, 8, 9, ... 36, 37
  Q.Close();
  // A failing statement leaves no table either.
  Q.SetSQL("select id, 1 / (a - a) from t");
  try {
    Q.Open();
  } catch (const Exception &) {
  }
  Q.Close();
}

// A query asked for a live result (RequestLive) over one table that needs no copy shows the
// table itself: the rows its condition lets through, under the names of its select list, and an
// edit, an insert or a delete through the query changes the table. Where a copy is needed (a
// join, an expression, DISTINCT, an order no index gives, grouping, INTO) or without RequestLive,
// the result stays read-only.
TEST_F(QueryResult, ALiveResultEditsItsTable) {
  auto ReadB = [](int32_t Id) {
    TACRQuery R;
    R.SetInMemory(true);
    R.SetSQL("select b from t where id = " + std::to_string(Id));
    R.Open();
    const std::string B = R.Eof() ? "(none)" : R.Fields(0).AsString();
    R.Close();
    return B;
  };
  {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.RequestLive = true;
    Q.SetSQL("select b as name, id from t where a = 3 order by id");
    Q.Open();
    EXPECT_FALSE(Q.ReadOnly());
    ASSERT_EQ(Q.FieldCount(), 2);
    EXPECT_EQ(Q.Fields(0).FieldName, "name");
    EXPECT_EQ(Q.Fields(1).FieldName, "id");
    std::vector<int32_t> Ids;
    for (Q.First(); !Q.Eof(); Q.Next()) Ids.push_back(Q.FieldByName("id").AsInteger());
    EXPECT_EQ(Ids, (std::vector<int32_t>{3, 10, 17, 24, 31, 38}));
    ASSERT_TRUE(Q.Locate("id", {TVariant::FromInt(10)}, {}));
    EXPECT_EQ(Q.FieldByName("name").AsString(), "row10");
    Q.Edit();
    Q.FieldByName("name").SetAsString("edited");
    Q.Post();
    EXPECT_EQ(Q.FieldByName("name").AsString(), "edited");
    ASSERT_TRUE(Q.Locate("id", {TVariant::FromInt(17)}, {}));
    Q.Delete();
    Q.Close();
  }
  EXPECT_EQ(ReadB(10), "edited");
  EXPECT_EQ(ReadB(17), "(none)");
  EXPECT_EQ(ReadB(11), "row11");
  {
    // select * shows the table's fields as they are; an appended row goes into the table.
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.RequestLive = true;
    Q.SetSQL("select * from t where id > 38");
    Q.Open();
    EXPECT_FALSE(Q.ReadOnly());
    EXPECT_EQ(Q.FieldCount(), 5);
    EXPECT_EQ(Q.RecordCount(), 2);
    Q.Append();
    Q.FieldByName("id").SetAsInteger(41);
    Q.FieldByName("a").SetAsInteger(0);
    Q.FieldByName("b").SetAsString("added");
    Q.Post();
    Q.Close();
  }
  EXPECT_EQ(ReadB(41), "added");
  const char *ReadOnlyTexts[] = {
      "select b, id from t where a = 3",                    // RequestLive off (below)
      "select x.b, y.id from t x, t y where x.id = y.id",   // a join
      "select b, id + 1 from t",                            // an expression column
      "select distinct a from t",                           // DISTINCT
      "select b, id from t order by b",                     // an order no index gives
      "select a, count(*) from t group by a",               // grouping
      "select b from t where id < 3 union select b from t", // a set operation
  };
  {
    // With INTO the rows go into the new table, which the result shows.
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.RequestLive = true;
    Q.SetSQL("select b, id into x from t where a = 3");
    Q.Open();
    EXPECT_TRUE(Q.ReadOnly());
    EXPECT_EQ(Q.RecordCount(), 5);
    Q.Close();
    TACRQuery R;
    R.SetInMemory(true);
    R.SetSQL("select count(*) from x");
    R.Open();
    EXPECT_EQ(R.Fields(0).AsInteger(), 5);
    R.Close();
    R.SetSQL("drop table x");
    R.ExecSQL();
  }
  bool Live = false;
  for (const char *Text : ReadOnlyTexts) {
    SCOPED_TRACE(Text);
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.RequestLive = Live;
    Live = true;
    Q.SetSQL(Text);
    Q.Open();
    EXPECT_TRUE(Q.ReadOnly());
    EXPECT_THROW(Q.Edit(), Exception);
    Q.Close();
  }
}

// The rows of a result are kept in a store of the result's own, read through its one cursor: no
// table of TEMP is made for them (the store is counted beside TEMP's tables, so that none may
// outlive its statement), and the store goes when the query lets go of its result: at Close, at
// a new text and at Unprepare.
TEST_F(QueryResult, RowsAreKeptInAStoreOfTheResultsOwn) {
  TACRDatabaseData *Temp = TACRDatabaseDataList::Instance().Find("TEMP");
  ASSERT_NE(Temp, nullptr);
  auto TempTables = [&] {
    std::vector<std::string> Names;
    Temp->GetTableNames(Names);
    return Names.size();
  };
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select id, m, b from t where id <= 10");
  Q.Open();
  EXPECT_EQ(TempTables(), 0u);
  EXPECT_EQ(ACRQueryResultStoreCount(), 1);
  EXPECT_EQ(ACRTempTableCount(), 1);
  std::vector<std::string> Memos;
  for (Q.First(); !Q.Eof(); Q.Next()) Memos.push_back(Q.Fields(1).IsNull() ? "NULL" : Q.Fields(1).AsString());
  EXPECT_EQ(Memos, (std::vector<std::string>{"memo 1", "memo 2", "memo 3", "memo 4", "NULL", "memo 6", "memo 7",
                                             "memo 8", "memo 9", "NULL"}));
  // The store is a statement's result, not a table: it is not saved as one.
  TACRMemoryStream S;
  ASSERT_NE(Q.EngineCursor(), nullptr);
  try {
    Q.EngineCursor()->TableData()->SaveToStream(S, 0, 0, {});
    ADD_FAILURE() << "the result's rows were saved as a table";
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 11393);
  }
  Q.First();
  EXPECT_EQ(Q.Fields(0).AsInteger(), 1);
  Q.Close();
  EXPECT_EQ(ACRQueryResultStoreCount(), 0);
  // Held by Prepare, the result goes with a new text, and with Unprepare.
  Q.Prepare();
  Q.Open();
  EXPECT_EQ(ACRQueryResultStoreCount(), 1);
  Q.SetSQL("select b from t where id = 2");
  EXPECT_EQ(ACRQueryResultStoreCount(), 0);
  Q.Prepare();
  Q.Open();
  EXPECT_EQ(Q.Fields(0).AsString(), "row2");
  Q.Close();
  Q.Unprepare();
  EXPECT_EQ(ACRQueryResultStoreCount(), 0);
  // Two results open at once keep a store each.
  TACRQuery R;
  R.SetInMemory(true);
  R.SetSQL("select id from t where id > 38");
  Q.Open();
  R.Open();
  EXPECT_EQ(ACRQueryResultStoreCount(), 2);
  EXPECT_EQ(R.RecordCount(), 2);
  EXPECT_EQ(Q.Fields(0).AsString(), "row2");
  R.Close();
  Q.Close();
  EXPECT_EQ(ACRQueryResultStoreCount(), 0);
  // Past the rows kept in memory, memos with NULLs come back from the row and BLOB files, in
  // either direction.
  auto *TempData = dynamic_cast<TACRTemporaryDatabaseData *>(Temp);
  ASSERT_NE(TempData, nullptr);
  const int32_t Was = TempData->MemoryRowLimit;
  TempData->MemoryRowLimit = 3;
  Q.SetSQL("select m, id from t where id <= 10");
  Q.Open();
  std::vector<std::string> Back;
  for (Q.Last(); !Q.Bof(); Q.Prior()) Back.push_back(Q.Fields(0).IsNull() ? "NULL" : Q.Fields(0).AsString());
  EXPECT_EQ(Back, (std::vector<std::string>{"NULL", "memo 9", "memo 8", "memo 7", "memo 6", "NULL", "memo 4", "memo 3",
                                            "memo 2", "memo 1"}));
  Q.Close();
  TempData->MemoryRowLimit = Was;
  EXPECT_EQ(TempTables(), 0u);
}

// A short result holds memory for a few rows, not for a thousand: the rows its store keeps in
// memory grow from 16 by doubling, up to the TEMP database's limit (past it they go to the row
// file).
TEST_F(QueryResult, AShortResultHoldsMemoryForFewRows) {
  TACRScriptRunner R;
  R.Exec("create table wide (id integer, s varchar(4000))");
  R.Exec("insert into wide values (1, 'one')");
  R.Exec("insert into wide values (2, 'two')");
  TACRQuery Q;
  Q.SetInMemory(true);
  for (const char *Where : {"id = 1", "id > 0"}) {
    Q.SetSQL(std::string("select s, id from wide where ") + Where);
    const int64_t Before = MemoryManager.BytesInUse();
    Q.Open();
    EXPECT_EQ(ACRQueryResultStoreCount(), 1);
    // A row of the result is over 4,000 bytes: a thousand of them would be 4 MB.
    EXPECT_LT(MemoryManager.BytesInUse() - Before, 16 * 4100 + 4096) << Where;
    EXPECT_EQ(Q.Fields(0).AsString(), "one");
    Q.Close();
  }
  Q.SetSQL("select s from wide");
  Q.Open();
  Q.Last();
  EXPECT_EQ(Q.Fields(0).AsString(), "two");
  Q.Close();
}

// What a point lookup allocates from its text to its last row. Its result's TEMP table used to
// be created and opened through a table component (field objects, record and key buffers, the
// definitions converted three ways) and closed again for every statement; it is now made at the
// engine level and read through its one cursor. Measured: 365 heap blocks (34,277 bytes) before,
// 316 (28,622 bytes) after; the rest is the parse, the base table's set-up and the query
// component's own fields and buffers. Engine blocks: 4 before and after (the one row's block).
// Since the definitions' default values come from the thread's shelf and the query takes the
// result's definitions as its cursor loaded them: 121 blocks. With the cursors' visible columns
// read in place, the engine list of a table operator's dataset not copied, and record and key
// buffers taken from the thread's shelf: 105. With the rows kept in a store of the result's own
// (no table of TEMP made, named and dropped, the definitions not copied into its cursor): 96.
// With the base table read through its engine cursor alone as well (no table component): 82.
TEST_F(QueryResult, APointLookupAllocatesLittleForItsResult) {
  TACRQuery Q;
  Q.SetInMemory(true);
  auto Run = [&](int32_t Id) {
    Q.SetSQL("select b from t where id = " + std::to_string(Id));
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) {
    }
    Q.Close();
  };
  Run(1); // the first statement makes what later ones reuse
  const int64_t EngineBefore = MemoryManager.BlocksMade();
  const TAllocationCount A = AllocationsOf([&] { Run(2); });
  EXPECT_LE(A.Blocks, 86) << "heap blocks of one point lookup";
  EXPECT_LE(MemoryManager.BlocksMade() - EngineBefore, 4) << "engine blocks of one point lookup";
}

// The rows of a result cost no heap block each: copied record to record into the TEMP table
// (the copier's plan and the value cell made once a statement) and read back through its cursor.
TEST_F(QueryResult, RowsCostNoBlockEach) {
  TACRScriptRunner R;
  R.Exec("create table big (id integer, v integer, s varchar(30))");
  {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("big");
    T.Open();
    for (int32_t I = 0; I < 8000; ++I) {
      T.Append();
      T.Fields(0).SetAsInteger(I);
      T.Fields(1).SetAsInteger(I * 3);
      T.Fields(2).SetAsString("text of row " + std::to_string(I));
      T.Post();
    }
    T.Close();
  }
  TACRQuery Q;
  Q.SetInMemory(true);
  auto Blocks = [&](int32_t Rows) {
    Q.SetSQL("select id, s, v * 2 from big where id < " + std::to_string(Rows));
    return AllocationsOf([&] {
             Q.Open();
             int32_t N = 0;
             for (Q.First(); !Q.Eof(); Q.Next()) ++N;
             EXPECT_EQ(N, Rows);
             Q.Close();
           })
        .Blocks;
  };
  Blocks(10);
  const int64_t Few = Blocks(1000), Many = Blocks(8000);
  EXPECT_LE(Many - Few, 64) << Few << " blocks for 1,000 rows, " << Many << " for 8,000";
}

// A query still open (and a prepared sub-query's result) when the engine shuts down: closing the
// sessions disconnects the query, which frees its processor and the result table before the
// TEMP database goes; the query destroyed afterwards touches nothing.
TEST_F(QueryResult, AResultOpenAtShutdownGoesWithItsQuery) {
  auto Q = std::make_unique<TACRQuery>();
  Q->SetInMemory(true);
  Q->SetSQL("select id, b from t where a in (select a from t where id < 4)");
  Q->Prepare();
  Q->Open();
  Q->Next();
  EXPECT_EQ(ACRTempTableCount(), 1);
  ACREngineShutdown();
  Q.reset();
  ACREngineStartup();
}

// A result longer than the rows TEMP keeps in memory: the rest go to the row file (its write
// buffer made on the first such row) and read back in either direction.
TEST_F(QueryResult, RowsPastTheMemoryRowsGoToTheRowFile) {
  auto *Temp = dynamic_cast<TACRTemporaryDatabaseData *>(TACRDatabaseDataList::Instance().Find("TEMP"));
  ASSERT_NE(Temp, nullptr);
  const int32_t Was = Temp->MemoryRowLimit;
  Temp->MemoryRowLimit = 3;
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select id, b from t where id > 10");
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 30);
  int32_t N = 10;
  for (Q.First(); !Q.Eof(); Q.Next()) {
    ++N;
    EXPECT_EQ(Q.Fields(0).AsInteger(), N);
    EXPECT_EQ(Q.Fields(1).AsString(), "row" + std::to_string(N));
  }
  EXPECT_EQ(N, 40);
  for (Q.Last(); !Q.Bof(); Q.Prior()) {
    EXPECT_EQ(Q.Fields(0).AsInteger(), N);
    --N;
  }
  EXPECT_EQ(N, 10);
  EXPECT_TRUE(Q.Locate("id", {TVariant::FromInt(37)}, {}));
  EXPECT_EQ(Q.Fields(1).AsString(), "row37");
  Q.Close();
  Temp->MemoryRowLimit = Was;
}

} // namespace
