// SELECT ... INTO: the target holds what the statement's result shows (its columns under its
// names, in its order, with its rows in order), in the database written before its name or the
// query's own, and a statement that fails leaves nothing of its own behind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLSelectInto : public ACRSQLiteSideTest {
protected:
  // Runs a script here and in SQLite.
  void Both(const std::string &SQL) {
    Exec(SQL);
    Lite(SQL);
  }
  // The error a query raises when it is opened; Message gets its text.
  static int32_t OpenError(const std::string &SQL, std::string &Message) {
    Message.clear();
    try {
      Ours(SQL);
    } catch (const EACRException &E) {
      Message = E.Message();
      return E.NativeError;
    } catch (const EDatabaseError &E) {
      Message = E.Message();
      return E.NativeError;
    }
    return 0;
  }
  static bool MemoryTableExists(const std::string &Name) {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Name);
    return T.Exists();
  }
  static size_t MemoryTableCount() {
    std::vector<std::string> Names;
    if (TACRDatabaseData *D = TACRDatabaseDataList::Instance().Find("MEMORY")) D->GetTableNames(Names);
    return Names.size();
  }
};

// The shown result and the stored target agree with each other and with the table SQLite's
// CREATE TABLE ... AS makes of the same query: names, order of the columns, rows in order. The
// columns the query reads without showing them (a WHERE column, a GROUP BY key, a join's keys, an
// order column) are not stored, and an expression stored under the name of a source column holds
// the expression's values.
TEST_F(SQLSelectInto, TheTargetHoldsWhatTheResultShows) {
  Both("create table t (a integer, b integer, s varchar(10))");
  Both("insert into t values (1, 10, 'x')");
  Both("insert into t values (2, 20, 'y')");
  Both("create table u (a integer, c integer)");
  Both("insert into u values (1, 7)");
  Both("insert into u values (2, 8)");
  Both("create table m (id integer, t memo)");
  Both("insert into m values (1, 'one')");
  Both("insert into m values (2, 'two')");
  const struct {
    const char *Ours, *Theirs;
  } Cases[] = {
      {"select a + 100 as a into r from t", "select a + 100 as a from t"},
      {"select b as k into r from t", "select b as k from t"},
      {"select t.b as a into r from t join u on t.a = u.a", "select t.b as a from t join u on t.a = u.a"},
      {"select c, t.a into r from t, u where t.a = u.a and c > 7", "select c, t.a from t, u where t.a = u.a and c > 7"},
      {"select s, b into r from t order by b desc", "select s, b from t order by b desc"},
      {"select s into r from t order by b desc", "select s from t order by b desc"},
      {"select top 1 s into r from t order by b", "select s from t order by b limit 1"},
      {"select top 1 s into r from t order by b desc", "select s from t order by b desc limit 1"},
      {"select a into r from t where b > 10", "select a from t where b > 10"},
      {"select count(*) as n into r from t group by s", "select count(*) as n from t group by s"},
      {"select x.a into r from t x join t y on x.b = y.b", "select x.a from t x join t y on x.b = y.b"},
      {"select distinct s as d into r from t order by d desc", "select distinct s as d from t order by d desc"},
      {"select s, a * 2 as d into r from t where a > 5", "select s, a * 2 as d from t where a > 5"},
      {"select t as k, id into r from m order by id desc", "select t as k, id from m order by id desc"},
      {"select a, s, b into r from t", "select a, s, b from t"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Ours);
    std::string Shown, Stored, Want;
    const std::vector<std::string> ShownRows = Ours(C.Ours, &Shown);
    const std::vector<std::string> StoredRows = Ours("select * from r", &Stored);
    Lite(std::string("drop table if exists r; create table r as ") + C.Theirs);
    const std::vector<std::string> WantRows = Theirs("select * from r", &Want);
    EXPECT_EQ(Shown, Want);
    EXPECT_EQ(ShownRows, WantRows);
    EXPECT_EQ(Stored, Want);
    EXPECT_EQ(StoredRows, WantRows);
  }
  // The result's types: an AutoInc column is shown, and stored, as its plain integer type.
  Exec("create table ai (id autoinc, v integer)");
  Exec("insert into ai (v) values (7)");
  Exec("select id, v into r from ai");
  Exec("insert into r (v) values (8)");
  EXPECT_EQ(Ours("select * from r"), (std::vector<std::string>{"1|7", "NULL|8"}));
  // The target being its own source: read whole, then replaced by what the result shows.
  Exec("create table own (a integer, b integer)");
  Exec("insert into own values (1, 10)");
  Exec("insert into own values (2, 20)");
  std::string Names;
  EXPECT_EQ(Ours("select a + 100 as a into own from own"), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(Ours("select * from own", &Names), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(Names, "a");
  EXPECT_EQ(Ours("select a - 100 as b, a into own from own order by a desc"),
            (std::vector<std::string>{"2|102", "1|101"}));
  EXPECT_EQ(Ours("select * from own", &Names), (std::vector<std::string>{"2|102", "1|101"}));
  EXPECT_EQ(Names, "b|a");
}

// A database written before the target's name is taken as a source table's is: the query's
// tables are in memory, so TEMP.x and MEMORY.x are tables in memory, as MEMORY x is, and are read
// back under either name. A statement that fails leaves no table behind and the target as it was,
// and no message names a table of the statement's own.
TEST_F(SQLSelectInto, GoesIntoTheDatabaseNamed) {
  Exec("create table t (a integer)");
  Exec("insert into t values (1)");
  Exec("insert into t values (2)");
  const size_t Tables = MemoryTableCount();
  const std::vector<std::string> Rows{"1", "2"};
  const struct {
    const char *Into, *ReadAs;
  } Cases[] = {
      {"select a into temp.x3 from t", "temp.x3"},     {"select a into TEMP.x5 from t where a > 0", "TEMP.x5"},
      {"select a into memory.x6 from t", "memory.x6"}, {"select a into MEMORY.x7 from t", "x7"},
      {"select a into MEMORY x8 from t", "memory x8"}, {"select a into [temp].[x9] from t", "x9"},
  };
  size_t Made = 0;
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Into);
    std::string Names;
    EXPECT_EQ(Ours(C.Into), Rows);
    EXPECT_EQ(Ours(std::string("select * from ") + C.ReadAs, &Names), Rows);
    EXPECT_EQ(Names, "a");
    EXPECT_EQ(MemoryTableCount(), Tables + ++Made);
  }
  // A query of the temporary database puts its target there, a table of that database, which
  // goes when the last cursor that reads it lets go.
  auto TempRows = [](const std::string &SQL) {
    std::vector<std::string> Out;
    TACRQuery Q;
    Q.SetDatabaseName("TEMP");
    Q.SetSQL(SQL);
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) Out.push_back(Q.Fields(0).AsString());
    Q.Close();
    return Out;
  };
  EXPECT_EQ(TempRows("select a into tx from memory t"), Rows);
  EXPECT_EQ(TempRows("select * from tx"), Rows);
  EXPECT_EQ(ACRTempTableCount(), 0);
  EXPECT_EQ(MemoryTableCount(), Tables + Made);
  Exec("create table keep (k varchar(10))");
  Exec("insert into keep values ('precious')");
  const std::vector<std::string> Precious{"precious"};
  for (const char *Target : {"temp.", "TEMP.", "memory.", "MEMORY ", ""}) {
    for (const char *Name : {"keep", "gone"}) {
      const std::string Into = std::string(Target) + Name;
      SCOPED_TRACE(Into);
      const size_t Before = MemoryTableCount();
      std::string Message;
      EXPECT_EQ(OpenError("select a, 10 / (a - 2) as d into " + Into + " from t", Message), 30128);
      EXPECT_EQ(Message.find("INTO_WORK"), std::string::npos) << Message;
      EXPECT_EQ(MemoryTableCount(), Before);
      EXPECT_EQ(ACRTempTableCount(), 0);
      EXPECT_FALSE(MemoryTableExists("gone"));
      EXPECT_EQ(Ours("select * from keep"), Precious);
    }
  }
}

// INTO is the copy of a single SELECT's result: in a set operation (either operand, any
// depth), in INSERT ... SELECT or in a sub-query it is refused with 30390, and nothing is made
// or changed, where the statement ran without it and no target appeared.
TEST_F(SQLSelectInto, IsRefusedOutsideASingleSelect) {
  Both("create table t (a integer)");
  Both("insert into t values (1)");
  Both("create table u (c integer)");
  Both("insert into u values (2)");
  const size_t Tables = MemoryTableCount();
  const struct {
    const char *SQL;
    const char *Where;
  } Cases[] = {
      {"select a into x1 from t union select c from u", "a set operation"},
      {"select a from t union select c into x1 from u", "a set operation"},
      {"select a from t union all select c from u except select a into x1 from t", "a set operation"},
      {"select a from t intersect (select c into x1 from u union select a from t)", "a set operation"},
      {"select a from t where a in (select c into x1 from u)", "a sub-query"},
      {"select a from t where exists (select c into x1 from u)", "a sub-query"},
      {"insert into t select c into x1 from u", "INSERT ... SELECT"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.SQL);
    std::string Message;
    const bool Insert = std::string(C.SQL).rfind("insert", 0) == 0;
    int32_t Code = 0;
    if (Insert) {
      try {
        Exec(C.SQL);
      } catch (const EACRException &E) {
        Code = E.NativeError, Message = E.Message();
      }
    } else {
      Code = OpenError(C.SQL, Message);
    }
    EXPECT_EQ(Code, 30390);
    EXPECT_NE(Message.find(std::string("INTO is allowed only in a single SELECT, not in ") + C.Where),
              std::string::npos)
        << Message;
    EXPECT_FALSE(MemoryTableExists("x1"));
    EXPECT_EQ(MemoryTableCount(), Tables);
  }
  EXPECT_EQ(Ours("select a from t"), std::vector<std::string>{"1"});
  // A single SELECT, parenthesised or not, still copies its result.
  Exec("(select a into x1 from t)");
  EXPECT_EQ(Ours("select * from x1"), std::vector<std::string>{"1"});
}

} // namespace
