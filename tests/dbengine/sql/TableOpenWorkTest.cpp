// What opening a base table for a statement costs, counted: the heap blocks made while the
// operator of a named table opens and closes its table (per column, so that every copy of a
// column's definition shows), and those of a whole point lookup. Column names are longer than
// a short string holds, so each copy of a definition allocates its name. Before the table read
// its definitions once and built the lists only statements' readers skip, a column cost 32.8
// blocks, opening and closing an 8-column table 376 and the point lookup 620.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class TableOpenWork : public ACREngineTest {
protected:
  static void Exec(const std::string &SQL) { TACRScriptRunner().Exec(SQL); }
  // A table of Columns integer columns with long names, an index on the second, and three rows.
  static void MakeWide(const std::string &Name, int32_t Columns) {
    std::string SQL = "create table " + Name + " (";
    for (int32_t I = 0; I < Columns; ++I)
      SQL += (I ? ", " : "") + ColumnName(I) + (I == 0 ? " integer primary key" : " integer");
    Exec(SQL + ")");
    Exec("create index " + Name + "_second on " + Name + " (" + ColumnName(1) + ")");
    for (int32_t R = 0; R < 3; ++R) {
      std::string Values;
      for (int32_t I = 0; I < Columns; ++I) Values += (I ? ", " : "") + std::to_string(R * 100 + I);
      Exec("insert into " + Name + " values (" + Values + ")");
    }
  }
  static std::string ColumnName(int32_t I) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "a_column_with_a_long_name_%03d", I);
    return Buf;
  }
  // Blocks made by opening and closing the table as a statement's operator does.
  static TAllocationCount OpenAndClose(const std::string &Name) {
    { TACRAOTable Warm("MEMORY", false, true, Name, Name); } // the first open makes lasting things
    return AllocationsOf([&] { TACRAOTable T("MEMORY", false, true, Name, Name); });
  }
  static int64_t OpenAndCloseBlocks(const std::string &Name) { return OpenAndClose(Name).Blocks; }
  // The result of SQL opened in Q: the column names, then "|" and the values of each row.
  static std::string ResultRows(TACRQuery &Q, const std::string &SQL) {
    Q.SetSQL(SQL);
    Q.Open();
    std::string Out;
    for (int32_t I = 0; I < Q.FieldCount(); ++I) Out += (I ? "," : "") + ACRUpperName(Q.Fields(I).FieldName);
    for (Q.First(); !Q.Eof(); Q.Next()) {
      Out += "|";
      for (int32_t I = 0; I < Q.FieldCount(); ++I)
        Out += (I ? "," : "") + (Q.Fields(I).IsNull() ? std::string("NULL") : Q.Fields(I).AsString());
    }
    Q.Close();
    return Out;
  }
};

// Each column's definition is copied into the engine cursor, the dataset's field defs and a field,
// and the operator's column: 8.4 blocks a column (16.6 while each copy's default value was a block
// of its own, 14.7 while the cursor copied its visible columns and the dataset its engine list on
// every open). Opening and closing a table of 8 columns makes 87 blocks (174, then 110 before).
TEST_F(TableOpenWork, OpeningATableCopiesEachColumnFewTimes) {
  MakeWide("narrow_t", 8);
  MakeWide("wide_t", 40);
  const int64_t Narrow = OpenAndCloseBlocks("narrow_t"), Wide = OpenAndCloseBlocks("wide_t");
  const double PerColumn = static_cast<double>(Wide - Narrow) / 32.0;
  EXPECT_LE(PerColumn, 9.0) << Narrow << " and " << Wide << " blocks";
  EXPECT_LE(Narrow, 92);
}

// A single-table read opens its table's engine cursor alone: the columns' definitions are copied
// into the cursor and the operator's columns only, none into a table component's field
// definitions, fields or buffers. Opening and closing a table of 8 columns this way makes 52 blocks
// (87 through the component), 4.3 a column (8.4).
TEST_F(TableOpenWork, ASingleTableReadOpensTheEngineCursorAlone) {
  MakeWide("narrow_t", 8);
  MakeWide("wide_t", 40);
  auto Blocks = [](const std::string &Name) {
    { TACRAOTable Warm("MEMORY", false, true, Name, Name, "", true); }
    return AllocationsOf([&] {
             TACRAOTable T("MEMORY", false, true, Name, Name, "", true);
             ASSERT_NE(nullptr, T.ResultTable());
             EXPECT_TRUE(T.ResultTable()->EngineCursorOnly());
             EXPECT_FALSE(T.ResultTable()->Active());
           })
        .Blocks;
  };
  const int64_t Narrow = Blocks("narrow_t"), Wide = Blocks("wide_t");
  const double PerColumn = static_cast<double>(Wide - Narrow) / 32.0;
  const int64_t Component = OpenAndCloseBlocks("narrow_t");
  EXPECT_LE(PerColumn, 4.5) << Narrow << " and " << Wide << " blocks";
  EXPECT_LE(Narrow, 55);
  EXPECT_LE(Narrow + 30, Component) << "blocks through the table component";
}

// A single-table read answers as the table component did: the rows, NULLs, memo and BLOB
// values, AutoInc columns, the index the condition is served by, and the errors with their codes
// and texts. Each statement also runs as the same read in the table's order (ORDER BY id), which
// opens the component.
TEST_F(TableOpenWork, SingleTableReadsAnswerAsTheComponentDid) {
  Exec("create table sr (id integer primary key, a autoinc, n integer, s varchar(10), m memo, b blob)");
  Exec("create index sr_s on sr (s)");
  Exec("insert into sr (id, n, s, m, b) values (1, 10, 'one', 'a memo of one', 'bytes one')");
  Exec("insert into sr (id, n, s, m, b) values (2, null, 'two', null, null)");
  Exec("insert into sr (id, n, s, m, b) values (3, 30, null, '', 'b3')");
  Exec("insert into sr (id, n, s, m, b) values (4, 40, 'four', 'memo four', null)");
  auto Rows = [](const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    std::string Out;
    try {
      Out = ResultRows(Q, SQL);
    } catch (const std::exception &E) {
      Out = std::string("error: ") + E.what();
    }
    return Out;
  };
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"* from sr where id = 2", "ID,A,N,S,M,B|2,2,NULL,two,NULL,NULL"},
      {"m, b from sr where id = 1", "M,B|a memo of one,bytes one"},
      {"id, m, b from sr where id >= 3", "ID,M,B|3,NULL,b3|4,memo four,NULL"},
      {"id from sr where n is null", "ID|2"},
      {"id, n from sr where s = 'two'", "ID,N|2,NULL"},
      {"id from sr where s is null", "ID|3"},
      {"a, id from sr where a > 2", "A,ID|3,3|4,4"},
      {"id, id from sr where id < 3", "ID,ID_1|1,1|2,2"},
      {"s as x, n from sr where id > 2", "X,N|NULL,30|four,40"},
      {"sr.n from sr where sr.id = 3", "N|30"},
      {"x.n from sr x where x.id = 4", "N|40"},
      {"id from sr where n > 10 and s like 'f%'", "ID|4"},
      {"id from sr where n + 1 = 31 or upper(s) = 'TWO'", "ID|2|3"},
      {"id from sr where n in (10, 40) and n between 5 and 35", "ID|1"},
      {"n as x from sr where x = 10", "X|10"},
      {"id from sr x where sr.id = 1", "ID|1"},
      {"id from sr where count(*) > 1", "ID"},
      {"id from sr where id = 99", "ID"},
      {"nosuch from sr", "error: Cannot find field nosuch"},
      {"n from nosuch where id = 1", "error: Cannot open table nosuch, InMemory = 1"},
      {"n from sr where nosuch = 1", ""},
      {"n from sr where id = 'x1'", "N"},
      {"n from sr password 'p'", "error: PASSWORD clauses are not supported"},
  };
  for (const auto &[Text, Expected] : Cases) {
    SCOPED_TRACE(Text);
    const std::string Plain = Rows("select " + Text), Component = Rows("select " + Text + " order by id");
    if (!Expected.empty()) EXPECT_EQ(Expected, Plain.substr(0, Expected.size()));
    else EXPECT_EQ(0u, Plain.rfind("error: ", 0)) << Plain;
    EXPECT_EQ(Component, Plain);
  }
  EXPECT_EQ(0, ACRTempTableCount());
}

// The table component and the engine cursor each statement makes take their blocks from the
// thread's shelf once one of the size was freed.
TEST_F(TableOpenWork, TablesAndCursorsReuseTheirBlocks) {
  MakeWide("narrow_t", 8);
  { TACRAOTable Warm("MEMORY", false, true, "narrow_t", "narrow_t"); }
  const int Tables = TACRBlockShelf<sizeof(TACRTable)>::Shelved();
  const int Cursors = TACRBlockShelf<sizeof(TACRLocalCursor)>::Shelved();
  EXPECT_GE(Tables, 1);
  EXPECT_GE(Cursors, 1);
  {
    auto T = std::make_unique<TACRTable>();
    EXPECT_EQ(Tables - 1, (TACRBlockShelf<sizeof(TACRTable)>::Shelved()));
  }
  EXPECT_EQ(Tables, (TACRBlockShelf<sizeof(TACRTable)>::Shelved()));
  // Opening and closing again takes and gives back the same blocks: none is made or kept.
  const int64_t Bytes = AllocationsOf([] { TACRAOTable T("MEMORY", false, true, "narrow_t", "narrow_t"); }).Bytes;
  EXPECT_LT(Bytes, 16000);
  EXPECT_EQ(Tables, (TACRBlockShelf<sizeof(TACRTable)>::Shelved()));
  EXPECT_EQ(Cursors, (TACRBlockShelf<sizeof(TACRLocalCursor)>::Shelved()));
}

// The engine cursor's visible columns are its columns themselves until a projection gives it a
// list of its own; the dataset's engine list is copied from them when first asked for, or as the
// cursor goes, and reads as the columns stood at the last load either way.
TEST_F(TableOpenWork, VisibleColumnsAndTheEngineListAreReadInPlace) {
  MakeWide("narrow_t", 8);
  auto Names = [](const TACRFieldDefs &D) {
    std::string Out;
    for (int32_t I = 0; I < D.GetCount(); ++I) Out += (I ? "," : "") + D.GetFieldDef(I)->Name;
    return Out;
  };
  const std::string All = [&] {
    std::string Out;
    for (int32_t I = 0; I < 8; ++I) Out += (I ? "," : "") + ColumnName(I);
    return Out;
  }();
  for (const bool AskWhileOpen : {false, true}) {
    SCOPED_TRACE(AskWhileOpen ? "asked while open" : "asked after close");
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("narrow_t");
    T.Open();
    TACRLocalCursor &C = *T.EngineCursor();
    EXPECT_EQ(&C.FieldDefs, &C.VisibleFieldDefs.Defs());
    EXPECT_EQ(8, T.EngineFieldCount());
    if (AskWhileOpen) EXPECT_EQ(All, Names(T.EngineFieldDefs()));
    T.Close();
    EXPECT_EQ(All, Names(T.EngineFieldDefs()));
  }
  // A projection: the cursor shows its own list (aliases applied), the dataset its fields, and the
  // cursor's columns stay whole.
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("narrow_t");
  T.Open();
  T.SetProjection({ColumnName(3), ColumnName(0)}, {"", "x"});
  TACRLocalCursor &C = *T.EngineCursor();
  EXPECT_NE(&C.FieldDefs, &C.VisibleFieldDefs.Defs());
  EXPECT_EQ(ColumnName(3) + ",x", Names(C.VisibleFieldDefs));
  EXPECT_EQ(8, C.FieldDefs.GetCount());
  EXPECT_EQ(2, T.EngineFieldCount());
  EXPECT_EQ(ColumnName(3) + ",x", Names(T.EngineFieldDefs()));
  ASSERT_EQ(2, T.FieldCount());
  T.First();
  EXPECT_EQ(3, T.Fields(0).AsInteger());
  EXPECT_EQ(0, T.Fields(1).AsInteger());
  T.Close();
}

// A whole point lookup by primary key, from its text to its closed result: 162 blocks (242 before
// the visible columns were read in place and record and key buffers came from the shelf, 209
// before the result's rows were kept in a store of their own, 198 before the table was read
// through its engine cursor alone).
TEST_F(TableOpenWork, PointLookupBlocks) {
  MakeWide("narrow_t", 8);
  TACRQuery Q;
  Q.SetInMemory(true);
  auto Lookup = [&](int32_t Id) {
    Q.SetSQL("select " + ColumnName(3) + " from narrow_t where " + ColumnName(0) + " = " + std::to_string(Id));
    Q.Open();
    EXPECT_FALSE(Q.Eof());
    EXPECT_EQ(Id + 3, Q.Fields(0).AsInteger());
    Q.Close();
  };
  Lookup(100);
  EXPECT_LE(AllocationsOf([&] { Lookup(200); }).Blocks, 168);
}

// A point lookup answers from the table as it is when the statement runs: one query component
// looks the row up before and after a change made by a statement of another thread (its own
// session), a change of the table's columns or indexes, or a change refused all-or-none.
TEST_F(TableOpenWork, PointLookupsSeeEveryChangeBetweenThem) {
  struct TCase {
    const char *What;
    std::vector<std::string> Change; // run on another thread, in order
    std::string Lookup;              // the lookup after the change
    std::string Expected;            // its rows: the columns' names, then the values
    bool Refused = false;            // the last change is refused
  };
  const std::vector<TCase> Cases = {
      {"update", {"update pl set v = 77 where id = 2"}, "select v from pl where id = 2", "V|77"},
      {"insert", {"insert into pl values (9, 90)"}, "select v from pl where id = 9", "V|90"},
      {"delete", {"delete from pl where id = 2"}, "select v from pl where id = 2", "V"},
      {"column added", {"alter table pl add (w integer)"}, "select * from pl where id = 2", "ID,V,W|2,20,NULL"},
      {"column dropped", {"alter table pl drop (v)"}, "select * from pl where id = 2", "ID|2"},
      {"index made", {"create index pl_v on pl (v)"}, "select id from pl where v = 20", "ID|2"},
      {"table made again",
       {"drop table pl", "create table pl (id integer primary key, v varchar(8))", "insert into pl values (2, 'two')"},
       "select v from pl where id = 2",
       "V|two"},
      {"refused update", {"update pl set id = 1"}, "select v from pl where id = 2", "V|20", true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.What);
    Exec("create table pl (id integer primary key, v integer)");
    Exec("insert into pl values (1, 10)");
    Exec("insert into pl values (2, 20)");
    TACRQuery Q;
    Q.SetInMemory(true);
    EXPECT_EQ("V|20", ResultRows(Q, "select v from pl where id = 2"));
    EXPECT_EQ("ID,V|2,20", ResultRows(Q, "select * from pl where id = 2"));
    std::vector<std::string> Errors;
    std::thread Other([&] {
      for (const std::string &SQL : C.Change) {
        try {
          TACRQuery W;
          W.SetInMemory(true);
          W.SetSQL(SQL);
          W.ExecSQL();
        } catch (const std::exception &E) {
          Errors.push_back(E.what());
        }
      }
    });
    Other.join();
    EXPECT_EQ(C.Refused ? 1u : 0u, Errors.size()) << (Errors.empty() ? "" : Errors.front());
    EXPECT_EQ(C.Expected, ResultRows(Q, C.Lookup));
    Exec("drop table pl");
  }
}

// Copying a list of definitions makes each definition (a field's with its default value: two
// blocks, each taken from the thread's shelf of its size while it holds one; short names make
// none) and one block for the whole list, not a list grown step by step. A long list checks its
// names through one more block, a sorted order.
TEST_F(TableOpenWork, CopyingDefinitionsMakesOneBlockForTheList) {
  using TShelf = TACRBlockShelf<sizeof(TACRFieldDef), TACRFieldDef::ShelvedBlocks>;
  using TValueShelf = TACRBlockShelf<sizeof(TACRVariant), TACRVariant::ShelvedBlocks>;
  for (const auto &[Count, Extra] : {std::pair{1, 0}, {2, 0}, {12, 0}, {16, 0}, {17, 1}, {40, 1}}) {
    TACRFieldDefs Source;
    for (int32_t I = 0; I < Count; ++I) Source.AddFieldDef()->Name = "c" + std::to_string(I);
    TACRFieldDefs Copy;
    const int Shelved = TShelf::Shelved(), ValuesShelved = TValueShelf::Shelved();
    const int64_t Blocks = AllocationsOf([&] { Copy.Assign(Source); }).Blocks;
    const int FromShelf = Shelved - TShelf::Shelved(), ValuesFromShelf = ValuesShelved - TValueShelf::Shelved();
    EXPECT_EQ(std::min(Count, Shelved), FromShelf) << Count << " columns";
    EXPECT_EQ(std::min(Count, ValuesShelved), ValuesFromShelf) << Count << " columns";
    EXPECT_EQ(2 * Count + 1 + Extra - FromShelf - ValuesFromShelf, Blocks) << Count << " columns";
    EXPECT_EQ(Count, Copy.GetCount());
  }
}

// Definitions of fields freed go to the thread's shelf (up to its capacity) and the next ones
// made take them from there: a copy of a list as wide as the shelf makes no block for them.
TEST_F(TableOpenWork, FieldDefinitionsReuseTheirBlocks) {
  using TShelf = TACRBlockShelf<sizeof(TACRFieldDef), TACRFieldDef::ShelvedBlocks>;
  const int32_t Count = TACRFieldDef::ShelvedBlocks;
  TACRFieldDefs Source;
  for (int32_t I = 0; I < Count; ++I) Source.AddFieldDef()->Name = "c" + std::to_string(I);
  {
    TACRFieldDefs Warm;
    Warm.Assign(Source);
  }
  EXPECT_EQ(Count, TShelf::Shelved());
  // The default values come from their own shelf, which holds at least as many.
  EXPECT_GE((TACRBlockShelf<sizeof(TACRVariant), TACRVariant::ShelvedBlocks>::Shelved()), Count);
  TACRFieldDefs Copy;
  // The list and the sorted order its names are checked through.
  EXPECT_EQ(2, AllocationsOf([&] { Copy.Assign(Source); }).Blocks);
  EXPECT_EQ(0, TShelf::Shelved());
  Copy.Clear();
  EXPECT_EQ(Count, TShelf::Shelved());
  {
    TACRFieldDefs More;
    More.Assign(Source);
    More.Assign(Source);
  } // more than it keeps
  EXPECT_EQ(Count, TShelf::Shelved());
}

// Built with AddressSanitizer, a record or key buffer in a shelf's block (256 or 1,024 bytes) is
// poisoned past its size: a touch of the block's bytes past the buffer is reported.
TEST(ACRRoomsWatched, ABufferBlockPastItsBufferIsReported) {
  if (!ACRRoomsWatched) GTEST_SKIP() << "blocks are watched only in a sanitizer build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const size_t Size : {size_t{1}, size_t{100}, size_t{200}, size_t{600}}) {
    EXPECT_DEATH(
        {
          TBufferBlock B = ACRNewBufferBlock(Size);
          std::memset(B.get(), 1, Size);
          static_cast<volatile uint8_t *>(B.get())[Size] = 1;
        },
        "use-after-poison")
        << Size;
  }
}

} // namespace

namespace {

// The restructure lists hold the advanced and foreign-key lists as the last open loaded them,
// whatever is done to either side afterwards, open or closed.
TEST_F(TableOpenWork, RestructureListsHoldTheDefinitionsAsLoaded) {
  Exec("create table r (id integer primary key, s varchar(10), n integer not null)");
  struct TCase {
    const char *What;
    std::function<void(TACRTable &)> WhileOpen, AfterClose;
    std::vector<std::string> Expected; // the restructure list's names after both steps
    int32_t AdvCountAfter;             // the advanced list's count after both steps
  };
  const std::vector<TCase> Cases = {
      {"open and closed", [](TACRTable &) {}, [](TACRTable &) {}, {"id", "s", "n"}, 0},
      {"advanced list changed while open",
       [](TACRTable &T) { T.AdvFieldDefs().DeleteFieldDef("s"); },
       [](TACRTable &) {},
       {"id", "s", "n"},
       0},
      {"restructure list changed while open",
       [](TACRTable &T) { T.RestructureFieldDefs().DeleteFieldDef("n"); },
       [](TACRTable &) {},
       {"id", "s"},
       0},
      {"advanced list read while open, restructure changed after close",
       [](TACRTable &T) { EXPECT_EQ(3, T.AdvFieldDefs().GetCount()); },
       [](TACRTable &T) { T.RestructureFieldDefs().DeleteFieldDef("id"); },
       {"s", "n"},
       0},
      {"advanced list filled after close",
       [](TACRTable &) {},
       [](TACRTable &T) { T.AdvFieldDefs().AddFieldDef()->Name = "x"; },
       {"id", "s", "n"},
       1},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.What);
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("r");
    T.Open();
    C.WhileOpen(T);
    T.Close();
    C.AfterClose(T);
    std::vector<std::string> Names;
    for (int32_t I = 0; I < T.RestructureFieldDefs().GetCount(); ++I)
      Names.push_back(T.RestructureFieldDefs().GetItem(I)->Name);
    EXPECT_EQ(C.Expected, Names);
    EXPECT_EQ(C.AdvCountAfter, T.AdvFieldDefs().GetCount());
    if (const TACRAdvFieldDef *N = T.RestructureFieldDefs().FindFieldDef("n")) EXPECT_TRUE(N->Required);
  }
  // The index lists: the restructure list is the index list as the open left it, the engine
  // list the cursor's while open, both whatever is done to the index list afterwards.
  {
    Exec("create index r_s on r (s)");
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("r");
    T.Open();
    const int32_t Indexes = T.IndexDefs().Count();
    ASSERT_GE(Indexes, 2);
    EXPECT_EQ(Indexes, T.EngineIndexDefs().GetCount());
    T.AddIndex("r_n", "n", 0);
    EXPECT_EQ(Indexes, T.EngineIndexDefs().GetCount()); // until the list is read again
    EXPECT_EQ(Indexes, T.IndexDefs().Count());
    T.IndexDefs().Update();
    EXPECT_EQ(Indexes + 1, T.IndexDefs().Count());
    EXPECT_EQ(Indexes + 1, T.EngineIndexDefs().GetCount());
    T.Close();
    EXPECT_EQ(0, T.EngineIndexDefs().GetCount());
    T.IndexDefs().Clear();
    EXPECT_EQ(Indexes + 1, T.RestructureIndexDefs().Count());
    T.Open();
    T.Close();
    T.RestructureIndexDefs().Clear();
    EXPECT_EQ(Indexes + 1, T.IndexDefs().Count());
    T.DeleteIndex("r_n");
    T.DeleteIndex("r_s");
  }
  // Opened twice: the second load is what the lists hold; a restructure from them keeps the rows.
  Exec("insert into r values (1, 'a', 5)");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("r");
  T.Open();
  T.Close();
  Exec("alter table r add (k integer)");
  T.Open();
  T.Close();
  ASSERT_NE(nullptr, T.RestructureFieldDefs().FindFieldDef("k"));
  T.RestructureFieldDefs().DeleteFieldDef("s");
  std::string Log;
  ASSERT_TRUE(T.RestructureTable(Log)) << Log;
  T.Open();
  EXPECT_EQ(1, T.RecordCount());
  EXPECT_EQ(nullptr, T.FindField("s"));
  EXPECT_EQ(5, T.FieldByName("n").AsInteger());
  T.Close();
}

} // namespace
