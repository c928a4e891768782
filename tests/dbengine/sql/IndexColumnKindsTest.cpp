// Indexes over columns of each kind: memo and BLOB columns hold only a handle of their value and
// bytes values have no comparison, so no statement and no table component makes an index over
// one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "dbengine/sql/ACRTable.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class SQLIndexColumns : public ACREngineTest {
protected:
  static void Exec(const std::string &SQL) { TACRScriptRunner().Exec(SQL); }
  // "runs", or the code and message the statement is refused with.
  static std::string Outcome(const std::string &SQL) {
    try {
      Exec(SQL);
    } catch (const EACRException &E) {
      return std::to_string(E.NativeError) + " " + E.Message();
    }
    return "runs";
  }
  // The 30395 refusal of an index over Column of the declared type TypeName.
  static std::string Refusal(const std::string &Column, const std::string &TypeName) {
    return "30395 Column '" + Column + "' of type " + TypeName +
           " cannot be indexed: memo, BLOB and bytes values have no order - Native error: 30395";
  }
  // A table's columns ("name:type"), indexes ("name=fields+options") and rows.
  static std::string Contents(const std::string &Table) {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Table);
    T.Open();
    std::string Out;
    for (int32_t I = 0; I < T.AdvFieldDefs().GetCount(); ++I)
      Out += T.AdvFieldDefs().GetItem(I)->Name + ":" + std::to_string(T.AdvFieldDefs().GetItem(I)->FieldType) + " ";
    T.IndexDefs().Update();
    for (int32_t I = 0; I < T.IndexDefs().Count(); ++I)
      Out += "[" + T.IndexDefs().Items(I).Name + "=" + T.IndexDefs().Items(I).Fields + "+" +
             std::to_string(T.IndexDefs().Items(I).Options) + "]";
    T.Close();
    return Out + " " + TableRowsText(Table);
  }
};

// A column kind: its declaration and type, two values, and the type named when an index over it
// is refused (nullptr where it may be indexed).
struct TColumnKind {
  const char *Declared;
  TACRAdvFieldType Type;
  const char *Value, *Other;
  const char *Refused;
};

const TColumnKind Kinds[] = {
    {"integer", aftInteger, "7", "8", nullptr},
    {"varchar(10)", aftVarchar, "'abc'", "'abd'", nullptr},
    {"widevarchar(10)", aftWideVarchar, "'abc'", "'abd'", nullptr},
    {"memo", aftMemo, "'abc'", "'abd'", "MEMO"},
    {"clob", aftMemo, "'abc'", "'abd'", "MEMO"},
    {"formattedmemo", aftFormattedMemo, "'abc'", "'abd'", "FORMATTEDMEMO"},
    {"widememo", aftWideMemo, "'abc'", "'abd'", "WIDEMEMO"},
    {"wideclob", aftWideMemo, "'abc'", "'abd'", "WIDEMEMO"},
    {"blob", aftBLOB, "'abc'", "'abd'", "BLOB"},
    {"graphic", aftGraphic, "'abc'", "'abd'", "GRAPHIC"},
    // A statement writes no value but NULL into a bytes column.
    {"bytes(4)", aftBytes, "null", "null", "BYTES"},
    {"varbytes(4)", aftVarBytes, "null", "null", "VARBYTES"},
};

// CREATE INDEX, CREATE TABLE with a key or a unique column, and ALTER TABLE that adds such an
// index or turns an indexed column into a memo, BLOB or bytes column refuse an index over a memo,
// BLOB or bytes column with 30395, naming the column and its type, before anything changes: no table is
// made, the table named keeps its columns, indexes and rows, and rows are still added to it and
// deleted from it. Over the other kinds each statement runs (ALTER TABLE ... ADD with a unique
// column too, which failed to find the column it adds).
TEST_F(SQLIndexColumns, ColumnsWithoutAnOrderTakeNoIndex) {
  // {t} is the table of the case, {k} the column's declaration; the column an index names; the
  // rows of the table (a unique column added to two rows would hold two equal NULL keys).
  const struct {
    const char *SQL;
    const char *Column;
    int Rows;
  } Forms[] = {
      {"create index x on {t} (c)", "c", 2},
      {"create unique index x on {t} (id desc, c nocase)", "c", 2},
      {"create index if not exists x on {t} (c, id)", "c", 2},
      {"create table {t}n (id integer, c {k} unique)", "c", 2},
      {"create table {t}n (c {k} primary key, id integer)", "c", 2},
      {"create table {t}n (id integer, c {k}, primary key (id, c))", "c", 2},
      {"alter table {t} add (d {k} unique)", "d", 1},
      {"alter table {t} add column (e integer, d {k} unique)", "d", 1},
      {"alter table {t} add primary key (c)", "c", 2},
      {"alter table {t} alter (s {k})", "s", 2},
  };
  auto On = [](std::string SQL, const std::string &Table, const std::string &Kind) {
    for (size_t P; (P = SQL.find("{t}")) != std::string::npos;) SQL.replace(P, 3, Table);
    for (size_t P; (P = SQL.find("{k}")) != std::string::npos;) SQL.replace(P, 3, Kind);
    return SQL;
  };
  int Case = 0;
  for (const TColumnKind &K : Kinds)
    for (const auto &F : Forms) {
      const std::string T = "t" + std::to_string(++Case), SQL = On(F.SQL, T, K.Declared);
      SCOPED_TRACE(SQL);
      Exec("create table " + T + " (id integer, c " + std::string(K.Declared) + ", s varchar(10))");
      Exec("create index tid on " + T + " (id)");
      Exec("create index ts on " + T + " (s)");
      Exec("insert into " + T + " values (1, " + std::string(K.Value) + ", '1')");
      if (F.Rows == 2) Exec("insert into " + T + " values (2, " + std::string(K.Other) + ", '2')");
      const std::string Tables = MemoryTables(), Before = Contents(T);
      if (K.Refused) {
        EXPECT_EQ(Outcome(SQL), Refusal(F.Column, K.Refused));
        EXPECT_EQ(MemoryTables(), Tables);
        EXPECT_EQ(Contents(T), Before);
      } else {
        EXPECT_EQ(Outcome(SQL), "runs");
      }
      // The table gives up rows and takes them as before.
      EXPECT_EQ(Outcome("delete from " + T + " where id = 1"), "runs");
      EXPECT_EQ(Outcome("insert into " + T + " (id, c) values (3, " + std::string(K.Value) + ")"), "runs");
      EXPECT_EQ(Outcome("delete from " + T + " where id = 3"), "runs");
      Exec("drop table " + T);
      if (!K.Refused && std::string(F.SQL).find("{t}n") != std::string::npos) Exec("drop table " + T + "n");
    }
}

// The table component refuses an index over a memo, BLOB or bytes column the same way: AddIndex on the
// open or the closed table (a pending insert stays pending, the table keeps its indexes and
// rows), and CreateTable whose index definitions name one, or Open making a missing in-memory
// table from them (no table is made).
TEST_F(SQLIndexColumns, TheTableComponentMakesNoIndexOverAColumnWithoutAnOrder) {
  int Case = 0;
  for (const TColumnKind &K : Kinds) {
    const std::string T = "c" + std::to_string(++Case);
    SCOPED_TRACE(K.Declared);
    Exec("create table " + T + " (id integer, c " + std::string(K.Declared) + ")");
    Exec("insert into " + T + " values (1, " + std::string(K.Value) + ")");
    Exec("insert into " + T + " values (2, " + std::string(K.Other) + ")");
    const std::string Before = Contents(T);
    auto AddIndex = [](TACRTable &Table, const std::string &Name, const std::string &Fields) {
      try {
        Table.AddIndex(Name, Fields, 0);
      } catch (const EACRException &E) {
        return std::to_string(E.NativeError) + " " + E.Message();
      }
      return std::string("runs");
    };
    {
      TACRTable Table;
      Table.SetInMemory(true);
      Table.SetTableName(T);
      Table.Open();
      Table.Insert();
      Table.FieldByName("id").SetAsInteger(3);
      if (K.Refused) {
        EXPECT_EQ(AddIndex(Table, "open", "id;c"), Refusal("c", K.Refused));
        EXPECT_EQ(Table.State(), dsInsert);
        Table.Cancel();
        Table.Close();
        EXPECT_EQ(Contents(T), Before);
        EXPECT_EQ(AddIndex(Table, "closed", "C"), Refusal("c", K.Refused));
        EXPECT_EQ(Contents(T), Before);
      } else {
        EXPECT_EQ(AddIndex(Table, "open", "id;c"), "runs");
        Table.Cancel();
        Table.Close();
        EXPECT_EQ(AddIndex(Table, "closed", "C"), "runs");
      }
    }
    EXPECT_EQ(Outcome("insert into " + T + " values (3, " + std::string(K.Value) + ")"), "runs");
    EXPECT_EQ(Outcome("delete from " + T + " where id < 3"), "runs");
    Exec("drop table " + T);

    const std::string Tables = MemoryTables();
    TACRTable Made;
    Made.SetInMemory(true);
    Made.SetTableName(T + "n");
    Made.AdvFieldDefs().Clear();
    TACRAdvFieldDef *Id = Made.AdvFieldDefs().AddFieldDef();
    Id->Name = "id";
    Id->FieldType = aftInteger;
    TACRAdvFieldDef *C = Made.AdvFieldDefs().AddFieldDef();
    C->Name = "c";
    C->FieldType = K.Type;
    C->Size = 10;
    Made.IndexDefs().Add("ic", "c", ixUnique);
    try {
      Made.CreateTable();
      EXPECT_EQ(K.Refused, nullptr);
      Made.DeleteTable();
    } catch (const EACRException &E) {
      ASSERT_NE(K.Refused, nullptr) << E.Message();
      EXPECT_EQ(std::to_string(E.NativeError) + " " + E.Message(), Refusal("c", K.Refused));
      EXPECT_EQ(MemoryTables(), Tables);
      EXPECT_FALSE(Made.Exists());
      // Nor is the missing in-memory table made from these definitions when it is opened (its
      // field definitions know a wide memo as a memo).
      try {
        Made.Open();
        ADD_FAILURE() << "opened";
      } catch (const EACRException &E) {
        EXPECT_EQ(E.NativeError, 30395);
        EXPECT_EQ(E.Message().rfind("Column 'c' of type ", 0), 0u) << E.Message();
      }
      EXPECT_EQ(MemoryTables(), Tables);
    }
  }
}

} // namespace
