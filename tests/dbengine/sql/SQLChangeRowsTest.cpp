// UPDATE and DELETE find their rows as SELECT finds them: through the indexes the condition
// can use, with the rows read counted; the rows they change are those SQLite changes, whatever
// the condition's shape, and a statement that fails changes none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/ACRExcept.h"
#include "dbengine/core/ACRLocalEngine.h"
#include "dbengine/core/ACRMemEngine.h"
#include "dbengine/core/ACRTableData.h"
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

} // namespace
