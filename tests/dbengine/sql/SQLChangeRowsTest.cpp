// UPDATE and DELETE find their rows as SELECT finds them: through the indexes the condition
// can use, with the rows read counted; the rows they change are those SQLite changes, whatever
// the condition's shape, and a statement that fails changes none. DELETE without a condition
// empties the table at once unless foreign keys need its rows; UPDATE of every row keeps a
// compact undo record per row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLChangeRows : public ACRSQLiteSideTest {
protected:
  // Runs a statement here and in SQLite.
  void Both(const std::string &SQL) {
    Exec(SQL);
    Lite(SQL);
  }
  // A table of Rows rows on both sides: id the primary key, v a permutation with an index, w the
  // same values without one, s a text with an index, n NULL on every fifth row.
  void MakeRows(const std::string &Name, int32_t Rows, bool SQLiteToo) {
    const std::string Create =
        "create table " + Name + " (id integer primary key, v integer, w integer, s varchar(8), n integer)";
    Exec(Create);
    if (SQLiteToo) Lite(Create);
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
    if (SQLiteToo) Lite("begin");
    for (int32_t I = 0; I < Rows; ++I) {
      const int32_t V = static_cast<int32_t>(int64_t{I} * 7919 % Rows);
      const std::string S = std::string(1, char('a' + I % 5)) + std::to_string(I % 13);
      T.Append();
      T.FieldByName("id").SetAsInteger(I);
      T.FieldByName("v").SetAsInteger(V);
      T.FieldByName("w").SetAsInteger(V);
      T.FieldByName("s").SetAsString(S);
      if (I % 5 != 2) T.FieldByName("n").SetAsInteger(I % 9);
      T.Post();
      if (SQLiteToo)
        Lite("insert into " + Name + " values (" + std::to_string(I) + ", " + std::to_string(V) + ", " +
             std::to_string(V) + ", '" + S + "', " + (I % 5 != 2 ? std::to_string(I % 9) : std::string("null")) + ")");
    }
    if (SQLiteToo) Lite("commit");
    T.Close();
    Exec("create index " + Name + "v on " + Name + " (v)");
    Exec("create index " + Name + "s on " + Name + " (s)");
    if (SQLiteToo) Lite("create index " + Name + "v on " + Name + " (v)");
  }
};

// Records read for a statement: those the search tests and those copied out of the store.
struct TReads {
  TACRTableData &Data;
  TACRMemoryRecordManager &Store;
  int64_t Now() const { return Data.SearchRecordReads() + Store.RecordCopies(); }
};

// A keyed UPDATE or DELETE reads a few records whatever the table's size: the key's index finds
// the row (before, every record was copied and tested: 16,000 reads on the larger table).
TEST_F(SQLChangeRows, KeyedChangesReadAFewRowsWhateverTheTableSize) {
  std::vector<int64_t> Work;
  for (int32_t Rows : {1000, 16000}) {
    const std::string Name = "k" + std::to_string(Rows);
    MakeRows(Name, Rows, false);
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
    TReads R{*T.EngineCursor()->TableData(),
             *static_cast<TACRMemoryTableData *>(T.EngineCursor()->TableData())->RowStore()};
    int64_t Most = 0;
    for (const char *SQL : {"update {t} set w = w + 1 where id = 77", "update {t} set n = 5 where v = 300",
                            "update {t} set w = 1, n = null where id = 78 and w > 0", "delete from {t} where id = 79",
                            "delete from {t} where v = 301"}) {
      const int64_t Before = R.Now();
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(On(SQL, Name));
      Q.ExecSQL();
      EXPECT_EQ(Q.RowsAffected(), 1) << SQL;
      Most = std::max(Most, R.Now() - Before);
    }
    Work.push_back(Most);
    EXPECT_EQ(Ours(On("select w, n from {t} where id = 77 or id = 78", Name)),
              (std::vector<std::string>{std::to_string(77 * 7919 % Rows + 1) + "|NULL", "1|NULL"}));
    EXPECT_EQ(Ours(On("select count(*) from {t}", Name)), std::vector<std::string>{std::to_string(Rows - 2)});
    T.Close();
  }
  EXPECT_LE(Work[0], 12);
  EXPECT_LE(Work[1], Work[0] + 2);
}

// Conditions of every shape (index equalities and ranges, OR, IN, LIKE, NULL tests, a column
// without an index, a sub-query, conditions on the column the statement changes) change the
// rows SQLite changes; the table is compared whole after each statement.
TEST_F(SQLChangeRows, RowsChangedAreThoseSQLiteChanges) {
  MakeRows("c", 300, true);
  const char *Statements[] = {
      "update c set w = w + 1000 where v between 10 and 40",
      "update c set v = v + 1 where v > 250",
      "update c set v = v - 1 where v >= 100 and v < 120",
      "update c set n = 7 where n is null and v < 150",
      "update c set s = 'zz' where s like 'b1%'",
      "update c set w = 0 where s = 'c3' or v in (5, 6, 7, 1000)",
      "update c set w = -w where w between 50 and 60 and id > 100",
      "update c set n = n + 1 where v = 17 or id = 18",
      "delete from c where v between 200 and 210",
      "delete from c where s = 'a4' and n > 3",
      "delete from c where n is null and id > 250",
      "delete from c where w < 0",
      "update c set v = id where id < 20",
      "delete from c where v = 3",
      "update c set w = 1",
  };
  for (const char *SQL : Statements) {
    SCOPED_TRACE(SQL);
    Both(SQL);
    EXPECT_EQ(Ours("select id, v, w, s, n from c order by id"), Theirs("select id, v, w, s, n from c order by id"));
  }
  Both("delete from c");
  EXPECT_EQ(Ours("select count(*) from c"), std::vector<std::string>{"0"});
}

// INSERT ... SELECT inserts the rows SQLite inserts, whether the rows are read straight from
// another table (its fields as they are, with or without a condition) or copied first (the
// table written to, a sub-query, some of the fields); a refused row leaves the table as it was.
TEST_F(SQLChangeRows, InsertSelectRowsAreThoseSQLiteInserts) {
  MakeRows("c", 300, true);
  const std::string Shape = " (id integer primary key, v integer, w integer, s varchar(8), n integer)";
  Both("create table d" + Shape);
  Both("create index dv on d (v)");
  Both("create table e (id integer, v integer, w integer, s varchar(8), n integer)");
  const char *Statements[] = {
      "insert into d select * from c where v < 100",
      "insert into e select * from c",
      "insert into e select * from e where id < 50",
      "insert into e select * from c where id in (select id from e where id < 20)",
      "insert into d select * from c where v >= 100 and n is not null",
      "insert into e select id, v, w, s, n from c where s = 'a4'",
      "insert into e (id, v) select id, v from c where v < 10",
  };
  auto Agree = [&] {
    EXPECT_EQ(Ours("select id, v, w, s, n from d order by id"), Theirs("select id, v, w, s, n from d order by id"));
    EXPECT_EQ(Sorted(Ours("select id, v, w, s, n from e")), Sorted(Theirs("select id, v, w, s, n from e")));
  };
  for (const char *SQL : Statements) {
    SCOPED_TRACE(SQL);
    Both(SQL);
    Agree();
  }
  // Rows whose keys d has already: the statement fails (SQLite refuses it too) and d keeps its rows.
  EXPECT_EQ(ExecErrorCode("insert into d select * from c where v between 150 and 310"), 11350);
  Agree();
  EXPECT_EQ(Ours("select count(*) from d where v >= 150"), Theirs("select count(*) from d where v >= 150"));
}

// A row that cannot take its new value fails the statement: every row keeps its value, the rows
// found through an index as much as the others.
TEST_F(SQLChangeRows, AFailingUpdateThroughAnIndexChangesNoRow) {
  MakeRows("f", 200, false);
  Exec("create unique index fw on f (w)");
  const std::vector<std::string> Before = Ours("select id, v, w from f order by id");
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("update f set w = 7 where v between 20 and 30");
  EXPECT_ANY_THROW(Q.ExecSQL());
  EXPECT_EQ(Ours("select id, v, w from f order by id"), Before);
}

int32_t RowsAffectedBy(const std::string &SQL) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL(SQL);
  Q.ExecSQL();
  return Q.RowsAffected();
}

// DELETE without a condition frees the row store and the index trees whole: it reads no row
// whatever the table's size (before, every row was read and each of its keys taken out of each
// index: 16,000 reads on the larger table). The table is empty through every index afterwards and
// takes the same keys again, as SQLite's does.
TEST_F(SQLChangeRows, DeleteWithoutConditionEmptiesTheTableAtOnce) {
  for (int32_t Rows : {1000, 16000}) {
    SCOPED_TRACE(Rows);
    const std::string Name = "e" + std::to_string(Rows);
    MakeRows(Name, Rows, true);
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
    auto &Data = *static_cast<TACRMemoryTableData *>(T.EngineCursor()->TableData());
    TReads R{Data, *Data.RowStore()};
    const int64_t Before = R.Now();
    EXPECT_EQ(RowsAffectedBy(On("delete from {t}", Name)), Rows);
    Lite(On("delete from {t}", Name));
    EXPECT_LE(R.Now() - Before, 2); // the first row shown as the table opens for the delete
    T.Close();
    for (const char *Q : {"select count(*) from {t}", "select id from {t} where id = 7",
                          "select id from {t} where v between 10 and 20", "select id from {t} where s = 'b1'"})
      EXPECT_EQ(Ours(On(Q, Name)), Theirs(On(Q, Name))) << Q;
    for (const char *Q : {"insert into {t} values (7, 3, 3, 'b1', null)", "insert into {t} values (8, 2, 2, 'a0', 1)",
                          "insert into {t} values (1, 1, 1, 'b1', 2)", "update {t} set v = v + 10 where id = 8",
                          "delete from {t} where v = 1"}) {
      Both(On(Q, Name));
      EXPECT_EQ(Ours(On("select id, v, w, s, n from {t} order by id", Name)),
                Theirs(On("select id, v, w, s, n from {t} order by id", Name)))
          << Q;
    }
    EXPECT_EQ(ExecErrorCode(On("insert into {t} values (7, 0, 0, 'x', 0)", Name)), 30319); // the key is back
    EXPECT_EQ(Ours(On("select id from {t} where v = 12", Name)), std::vector<std::string>{"8"});
    EXPECT_EQ(Ours(On("select id from {t} where s = 'b1'", Name)), std::vector<std::string>{"7"});
  }
  // The blocks of a memo column go with the rows.
  Exec("create table em (id integer primary key, m memo)");
  for (int I = 0; I < 20; ++I)
    Exec("insert into em values (" + std::to_string(I) + ", 'text " + std::to_string(I) + "')");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("em");
  T.Open();
  TACRTableData &Data = *T.EngineCursor()->TableData();
  EXPECT_EQ(Data.LiveBLOBBlockCount(), 20);
  EXPECT_EQ(RowsAffectedBy("delete from em"), 20);
  EXPECT_EQ(Data.LiveBLOBBlockCount(), 0);
  T.Close();
  Exec("insert into em values (1, 'again')");
  EXPECT_EQ(Ours("select id, m from em"), std::vector<std::string>{"1|again"});
}

// A table that other tables reference with a delete action is emptied row by row, each row's
// action run: CASCADE takes the referencing rows along; a referenced row without an action refuses
// the statement and the referencing rows stay.
TEST_F(SQLChangeRows, DeleteWithoutConditionUnderForeignKeysGoesRowByRow) {
  Exec("create table fp (id integer primary key, a integer)");
  Exec("create table fc (k integer, p integer, foreign key (p) references fp on delete cascade)");
  Exec("create table gp (id integer primary key, a integer)");
  Exec("create table gc (k integer, p integer, foreign key (p) references gp)");
  for (int I = 0; I < 10; ++I) {
    const std::string N = std::to_string(I);
    for (const char *T : {"fp", "gp"}) Exec(std::string("insert into ") + T + " values (" + N + ", " + N + ")");
    if (I % 3 == 0)
      for (const char *T : {"fc", "gc"}) Exec(std::string("insert into ") + T + " values (" + N + ", " + N + ")");
  }
  Exec("insert into fc values (99, null)");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("fp");
  T.Open();
  auto &Data = *static_cast<TACRMemoryTableData *>(T.EngineCursor()->TableData());
  EXPECT_FALSE(Data.EmptiesAtOnce(*T.EngineCursor()));
  TReads R{Data, *Data.RowStore()};
  const int64_t Before = R.Now();
  EXPECT_EQ(RowsAffectedBy("delete from fp"), 10);
  EXPECT_GE(R.Now() - Before, 10); // each row read for its action
  T.Close();
  EXPECT_EQ(Ours("select count(*) from fp"), std::vector<std::string>{"0"});
  EXPECT_EQ(Ours("select k from fc"), std::vector<std::string>{"99"});
  EXPECT_EQ(ExecErrorCode("delete from gp"), 11455); // refused at its first row
  EXPECT_EQ(Ours("select count(*) from gp"), std::vector<std::string>{"10"});
  EXPECT_EQ(Ours("select k from gc order by k"), (std::vector<std::string>{"0", "3", "6", "9"}));
  // Without referencing rows every row goes.
  Exec("delete from gc");
  EXPECT_EQ(RowsAffectedBy("delete from gp"), 10);
  EXPECT_EQ(Ours("select count(*) from gp"), std::vector<std::string>{"0"});
}

// UPDATE of every row keeps one undo record of the changed fields' bytes per row and reads its
// rows without a bookmark block each: the heap blocks it takes grow by far less than one per row
// (before: a bookmark, the undo's field list, value list and value, and the new value's list and
// value, six or more blocks a row).
TEST_F(SQLChangeRows, UpdateOfEveryRowTakesNoBlocksPerRow) {
  std::vector<TAllocationCount> Work;
  for (int32_t Rows : {1000, 8000}) {
    const std::string Name = "a" + std::to_string(Rows);
    MakeRows(Name, Rows, false);
    int32_t Changed = 0;
    Work.push_back(AllocationsOf([&] { Changed = RowsAffectedBy(On("update {t} set w = w + 1, n = 7", Name)); }));
    EXPECT_EQ(Changed, Rows);
    EXPECT_EQ(Ours(On("select count(*) from {t} where n = 7 and w = v + 1", Name)),
              std::vector<std::string>{std::to_string(Rows)});
  }
  EXPECT_LT(Work[1].Blocks - Work[0].Blocks, 7000 / 10);
  // The undo and the row ids: 8 + 5 + 5 bytes a row, doubled at worst by the vectors' growth.
  EXPECT_LT(Work[1].Bytes - Work[0].Bytes, 7000 * 64);
}

// An UPDATE of every row that fails part way (a unique index refuses a new value) puts every row
// back, NULLs as NULLs, and the indexes with them: the keys are found again and a second update
// of every row through the same index succeeds. A table with a memo column takes the dataset's
// path and comes back the same way.
TEST_F(SQLChangeRows, AFailingUpdateOfEveryRowRestoresEveryRowAndIndex) {
  // w = 2 id, but row 250 takes 201: adding one to every row in row order meets it at row 100.
  MakeRows("g", 300, false);
  Exec("update g set w = id * 2");
  Exec("update g set w = 201 where id = 250");
  Exec("create unique index gw on g (w)");
  const std::vector<std::string> Before = Ours("select id, v, w, s, n from g order by id");
  const std::vector<std::string> ByIndex = Ours("select id from g where w between 40 and 60 order by w");
  EXPECT_EQ(ExecErrorCode("update g set n = 1, w = w + 1"), 30320);
  EXPECT_EQ(Ours("select id, v, w, s, n from g order by id"), Before);
  EXPECT_EQ(Ours("select id from g where w between 40 and 60 order by w"), ByIndex);
  EXPECT_EQ(Ours("select count(*) from g where n is null"), std::vector<std::string>{"60"});
  EXPECT_EQ(RowsAffectedBy("update g set w = w + 1000"), 300);
  EXPECT_EQ(Ours("select count(*) from g where w >= 1000"), std::vector<std::string>{"300"});
  EXPECT_EQ(Ours("select id from g where w = 1034"), std::vector<std::string>{"17"});

  Exec("create table gm (id integer primary key, w integer, m memo)");
  Exec("create unique index gmw on gm (w)");
  for (int I = 0; I < 30; ++I)
    Exec("insert into gm values (" + std::to_string(I) + ", " + std::to_string(I == 20 ? 21 : 2 * I) + ", 'm" +
         std::to_string(I) + "')");
  const std::vector<std::string> Memo = Ours("select id, w, m from gm order by id");
  EXPECT_EQ(ExecErrorCode("update gm set m = 'new', w = w + 1"), 30320);
  EXPECT_EQ(Ours("select id, w, m from gm order by id"), Memo);
  EXPECT_EQ(Ours("select id from gm where w = 6"), std::vector<std::string>{"3"});
}

// A row whose foreign key names its own key refers to itself once stored, as in SQLite: an
// INSERT, an INSERT ... SELECT, an UPDATE and a component's Post may write one; a key naming no
// row is refused on both sides and leaves the table as it was.
TEST_F(SQLChangeRows, ARowMayReferToItselfAsItIsWritten) {
  Lite("pragma foreign_keys = on");
  Both("create table sr (id integer primary key, f integer, foreign key (f) references sr)");
  struct TCase {
    const char *SQL;
    bool Refused;
  };
  const TCase Cases[] = {
      {"insert into sr values (5, 5)", false},
      {"insert into sr values (6, 7)", true},
      {"insert into sr values (7, 5)", false},
      {"insert into sr (id, f) select id + 10, id + 10 from sr", false},
      {"insert into sr (id, f) select id + 20, id + 30 from sr where id = 5", true},
      {"update sr set id = 9, f = 9 where id = 7", false},
      {"update sr set f = 8 where id = 5", true},
      {"update sr set f = id where id > 10", false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.SQL);
    const bool LiteRefused = sqlite3_exec(Db, C.SQL, nullptr, nullptr, nullptr) != SQLITE_OK;
    EXPECT_EQ(LiteRefused, C.Refused);
    EXPECT_EQ(ExecErrorCode(C.SQL), C.Refused ? 11420 : 0);
    EXPECT_EQ(Ours("select id, f from sr order by id"), Theirs("select id, f from sr order by id"));
  }
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("sr");
  T.Open();
  T.Append();
  T.FieldByName("id").SetAsInteger(40);
  T.FieldByName("f").SetAsInteger(40);
  T.Post();
  T.Close();
  EXPECT_EQ(Ours("select f from sr where id = 40"), std::vector<std::string>{"40"});
}

} // namespace
