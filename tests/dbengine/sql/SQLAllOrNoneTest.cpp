// A statement changes every row it names or none: a SELECT ... INTO that fails leaves its target
// (or its absence) as it was, a DELETE that a restricting foreign key or a SET NULL or SET DEFAULT
// action refuses deletes no row, an UPDATE whose SET NULL or SET DEFAULT fails changes none, and
// a self-referencing cascade deletes each row once without an error, however long the chain, and
// a row referring to itself keeps what its ON UPDATE action gives it, and is judged by the values
// it is about to hold when its key changes. Memo and BLOB columns compare by their values in
// conditions, filters and Locate.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/base/ACRExcept.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

// A script followed by more statements.
std::vector<std::string> With(std::vector<std::string> Script, const std::vector<std::string> &More) {
  Script.insert(Script.end(), More.begin(), More.end());
  return Script;
}
std::vector<std::string> With(const std::string &First, const std::vector<std::string> &More) {
  return With(std::vector<std::string>{First}, More);
}

class SQLAllOrNone : public ACRSQLiteSideTest {
protected:
  // The error code of opening a query (0 when it opens).
  static int32_t OpenErrorCode(const std::string &SQL) {
    try {
      Ours(SQL);
    } catch (const EACRException &E) {
      return E.NativeError;
    } catch (const EDatabaseError &E) {
      return E.NativeError;
    }
    return 0;
  }
  static bool TableExists(const std::string &Name) {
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
  static int32_t RowsAffectedBy(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.ExecSQL();
    return Q.RowsAffected();
  }
  // Runs Script on both engines (a pragma on SQLite alone: it lets SQLite leave a row dangling as
  // ours may) and gives the tables it makes, in the order made.
  std::vector<std::string> MakeOnBoth(const std::vector<std::string> &Script) {
    std::vector<std::string> Tables;
    for (const std::string &S : Script) {
      if (S.rfind("pragma ", 0) != 0) Exec(S);
      Lite(S);
      if (S.rfind("create table ", 0) == 0) Tables.push_back(S.substr(13, S.find(' ', 13) - 13));
    }
    return Tables;
  }
  // Our rows of each table, sorted.
  static std::vector<std::vector<std::string>> OurRows(const std::vector<std::string> &Tables) {
    std::vector<std::vector<std::string>> Rows;
    for (const std::string &T : Tables) Rows.push_back(Sorted(Ours("select * from " + T)));
    return Rows;
  }
  // Drops the tables on both engines, the last made first.
  void DropOnBoth(const std::vector<std::string> &Tables) {
    for (auto T = Tables.rbegin(); T != Tables.rend(); ++T) {
      Exec("drop table " + *T + " cascade");
      Lite("drop table " + *T);
    }
  }
};

// Sets the join memory budget for a test and puts the default back.
struct TJoinBudget {
  explicit TJoinBudget(int64_t Bytes) { ACRSetJoinMemoryBudget(Bytes); }
  ~TJoinBudget() { ACRSetJoinMemoryBudget(ACRDefaultJoinMemoryBudget); }
  TJoinBudget(const TJoinBudget &) = delete;
  TJoinBudget &operator=(const TJoinBudget &) = delete;
};

// A SELECT ... INTO fills a table of its own and puts it in the target's place only when every
// row is in: one that fails on a row (30128) or at the join budget (30376) leaves the old target
// with its rows and columns, or no target where there was none, and no table of its own behind.
TEST_F(SQLAllOrNone, AFailedSelectIntoLeavesItsTarget) {
  Exec("create table t (a integer)");
  for (int A : {1, 2, 3, 5, 6}) Exec("insert into t values (" + std::to_string(A) + ")");
  Exec("create table z (keep varchar(10))");
  Exec("insert into z values ('precious')");
  Exec("create table w (a integer)");
  Exec("insert into w values (1)");
  for (int I = 0; I < 10; ++I) Exec("insert into w (a) select a + 1 from w");
  const size_t Tables = MemoryTableCount();
  std::string Names;
  const std::vector<std::string> Precious{"precious"};
  for (const char *Target : {"z", "memory z"}) {
    SCOPED_TRACE(Target);
    EXPECT_EQ(OpenErrorCode(std::string("select a, 10 / (a - 5) as d into ") + Target + " from t"), 30128);
    EXPECT_EQ(Ours("select * from z", &Names), Precious);
    EXPECT_EQ(Names, "keep");
    {
      TJoinBudget Budget(1 << 20);
      EXPECT_EQ(OpenErrorCode(std::string("select w.a, x.a as b into ") + Target + " from w, w x"), 30376);
    }
    EXPECT_EQ(Ours("select * from z", &Names), Precious);
    EXPECT_EQ(Names, "keep");
    EXPECT_EQ(MemoryTableCount(), Tables);
  }
  // Without a target before, a failed statement makes none.
  EXPECT_EQ(OpenErrorCode("select a, 10 / (a - 5) as d into nz from t"), 30128);
  EXPECT_FALSE(TableExists("nz"));
  {
    TJoinBudget Budget(1 << 20);
    EXPECT_EQ(OpenErrorCode("select w.a, x.a as b into nz from w, w x"), 30376);
  }
  EXPECT_FALSE(TableExists("nz"));
  EXPECT_EQ(MemoryTableCount(), Tables);
  // One that succeeds replaces the target and shows its rows; a target that is one of its sources
  // is read whole before it is replaced.
  EXPECT_EQ(Ours("select a, 10 / (a - 4) as d into z from t where a < 4"),
            (std::vector<std::string>{"1|-3", "2|-5", "3|-10"}));
  EXPECT_EQ(Ours("select * from z", &Names), (std::vector<std::string>{"1|-3", "2|-5", "3|-10"}));
  EXPECT_EQ(Names, "a|d");
  EXPECT_EQ(Sorted(Ours("select a * 2 as b into z from z")), (std::vector<std::string>{"2", "4", "6"}));
  EXPECT_EQ(Sorted(Ours("select b from z")), (std::vector<std::string>{"2", "4", "6"}));
  EXPECT_EQ(Ours("select top 2 a into nz from t order by a desc"), (std::vector<std::string>{"6", "5"}));
  EXPECT_EQ(Sorted(Ours("select a from nz")), (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(MemoryTableCount(), Tables + 1);
}

// A DELETE that a restricting foreign key refuses deletes no row, whether the key refers to a
// chosen row or to a row a cascade of one reaches; the rows are followed in the order the delete
// takes them, so a row whose referencing row goes before it is deleted.
TEST_F(SQLAllOrNone, ARefusedDeleteDeletesNoRow) {
  Exec("create table fpar (id integer primary key)");
  Exec("create table fch (k integer, p integer, foreign key (p) references fpar)");
  for (int I : {1, 2, 3}) Exec("insert into fpar values (" + std::to_string(I) + ")");
  Exec("insert into fch values (1, 2)");
  const std::vector<std::string> All{"1", "2", "3"};
  for (const char *SQL : {"delete from fpar", "delete from fpar where id <= 2", "delete from fpar where id >= 2"}) {
    EXPECT_EQ(ExecErrorCode(SQL), 11455) << SQL;
    EXPECT_EQ(Ours("select id from fpar order by id"), All) << SQL;
  }
  EXPECT_EQ(RowsAffectedBy("delete from fpar where id <> 2"), 2);
  EXPECT_EQ(Ours("select id from fpar"), std::vector<std::string>{"2"});
  // Through a cascade: g1 -> g2 (cascade) -> g3 (restricting).
  Exec("create table g1 (id integer primary key)");
  Exec("create table g2 (id integer primary key, p integer, foreign key (p) references g1 on delete cascade)");
  Exec("create table g3 (k integer, p integer, foreign key (p) references g2)");
  for (int I : {1, 2, 3}) Exec("insert into g1 values (" + std::to_string(I) + ")");
  Exec("insert into g2 values (10, 1)");
  Exec("insert into g2 values (30, 3)");
  Exec("insert into g3 values (1, 30)");
  EXPECT_EQ(ExecErrorCode("delete from g1"), 11455);
  EXPECT_EQ(Ours("select id from g1 order by id"), All);
  EXPECT_EQ(Ours("select id from g2 order by id"), (std::vector<std::string>{"10", "30"}));
  EXPECT_EQ(RowsAffectedBy("delete from g1 where id < 3"), 2);
  EXPECT_EQ(Ours("select id from g1"), std::vector<std::string>{"3"});
  EXPECT_EQ(Ours("select id from g2"), std::vector<std::string>{"30"});
  // A self-referencing restricting key: the row refused is the one still referenced when its
  // turn comes.
  Exec("create table s (id integer primary key, p integer, foreign key (p) references s)");
  Exec("insert into s values (1, null)");
  Exec("insert into s values (2, null)");
  Exec("insert into s values (3, null)");
  Exec("insert into s values (4, 3)");
  Exec("update s set p = 2 where id = 1");
  EXPECT_EQ(ExecErrorCode("delete from s where id >= 3"), 11455); // 3 before 4, which refers to it
  EXPECT_EQ(Ours("select id from s order by id"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(RowsAffectedBy("delete from s where id <= 2"), 2); // 1 goes before 2
  EXPECT_EQ(Ours("select id from s order by id"), (std::vector<std::string>{"3", "4"}));
}

// A refusal that a restricting key of a table no action changes gives is known before any row
// goes: the statement and a table component's DeleteAllRecords write no index entry (the SET NULL
// children of the parents before the refused one are not changed and put back), however many
// rows come first.
TEST_F(SQLAllOrNone, ARestrictingKeyOfAnUnchangedTableRefusesBeforeAnyRowGoes) {
  Exec("create table hp (id integer primary key)");
  Exec("create table hc (id integer primary key, p integer, foreign key (p) references hp on delete set null)");
  Exec("create index hcp on hc (p)");
  Exec("create table hr (p integer, foreign key (p) references hp)");
  Exec("insert into hp values (1)");
  FillByDoubling("hp", 2001);
  Exec("insert into hc select id, id as p from hp");
  Exec("insert into hr values (2000)");
  const std::vector<std::string> Tables{"hp", "hc", "hr"};
  const auto Before = OurRows(Tables);
  const uint64_t Written = ACRBTreeEntriesWritten();
  EXPECT_EQ(ExecErrorCode("delete from hp where id > 0"), 11455);
  EXPECT_EQ(ACRBTreeEntriesWritten(), Written);
  int32_t Code = 0;
  try {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("hp");
    T.Open();
    T.DeleteAllRecords();
  } catch (const EACRException &E) {
    Code = E.NativeError;
  } catch (const EDatabaseError &E) {
    Code = E.NativeError;
  }
  EXPECT_EQ(Code, 11455);
  EXPECT_EQ(ACRBTreeEntriesWritten(), Written);
  EXPECT_EQ(OurRows(Tables), Before);
  // Without the referring row every parent goes and every child loses its key.
  Exec("delete from hr");
  EXPECT_EQ(RowsAffectedBy("delete from hp where id > 0"), 2000);
  EXPECT_EQ(Ours("select count(*) from hc where p is null"), std::vector<std::string>{"2000"});
}

// A DELETE that a restricting key of a table no action changes lets through asks that key once a
// row: the check before the rows go answers for the row-by-row delete. Index pages read by the
// DELETE of 2,000 parents beside the same DELETE without the referring table: a referring table
// of one row (read once, naming a parent kept) adds next to nothing, one larger than the parents
// deleted (asked for each row, its rows naming a parent kept) about one search of its index a row.
TEST_F(SQLAllOrNone, ARestrictingKeyThatRefusesNoRowIsAskedOnceARow) {
  const auto PagesRead = [](const std::string &Name, int32_t Referring) {
    Exec("create table " + Name + "p (id integer primary key)");
    Exec("insert into " + Name + "p values (1)");
    FillByDoubling(Name + "p", 2002);
    if (Referring > 0) {
      Exec("create table " + Name + "r (id integer primary key, p integer, foreign key (p) references " + Name + "p)");
      Exec("create index " + Name + "rp on " + Name + "r (p)");
      Exec("insert into " + Name + "r values (1, 1)");
      FillByDoubling(Name + "r", Referring + 1, ", p");
    }
    const uint64_t Before = ACRBTreePagesRead();
    EXPECT_EQ(RowsAffectedBy("delete from " + Name + "p where id > 1"), 2000);
    const uint64_t Read = ACRBTreePagesRead() - Before;
    EXPECT_EQ(Ours("select id from " + Name + "p"), std::vector<std::string>{"1"});
    return Read;
  };
  const uint64_t Alone = PagesRead("ra", 0), Small = PagesRead("rs", 1), Large = PagesRead("rl", 4000);
  // A search of the referring index reads its root and a leaf.
  EXPECT_LE(Small, Alone + 200) << Alone << " pages alone";
  EXPECT_LE(Large, Alone + 2000 * 5 / 2) << Alone << " pages alone";
  // The refusal stays: a referring row naming a parent deleted.
  Exec("insert into rlp values (2000)");
  Exec("insert into rlr values (5000, 2000)");
  EXPECT_EQ(ExecErrorCode("delete from rlp"), 11455);
}

// A DELETE or UPDATE that a SET NULL or SET DEFAULT action would make fail changes no row. A
// DELETE checks the rows those actions change as they are written, also when a cascade reaches
// them (a NOT NULL column set to NULL, 30026; a default key with no referenced row, 11420), and
// at its end the rows given a default key whose referenced row it deleted later (11420); their
// keys in a unique index (a UNIQUE constraint or a unique index, where two NULLs are equal keys)
// are checked against the rows the statement leaves as they are and against each other (30320),
// and every row deleted or changed before is put back. An UPDATE
// that fails puts back the referencing rows its actions changed; its SET DEFAULT refuses a default
// key that names no row once the updated row holds its new key (11420). Where SQLite, its foreign
// keys on, refuses the same statement too, the rows left agree; where it takes it (its unique
// indexes hold any number of NULLs; it checks foreign keys at the end of the statement), every
// table is as it was. The statements that run change the same rows on both sides.
TEST_F(SQLAllOrNone, AFailingSetNullOrSetDefaultDeletesNoRow) {
  Lite("pragma foreign_keys = on");
  const std::string Parent = "create table dp (id integer primary key)";
  const std::string SetNull = "create table dc (k integer, p integer not null, foreign key (p) references dp on "
                              "delete set null)";
  const std::string SetDefault = "create table dc (k integer, p integer default 99, foreign key (p) references dp on "
                                 "delete set default)";
  // Children whose key is unique, given NULL or the default 7 when their parent goes or changes
  // its key; the parents 1, 2 and 7.
  const std::string NullChild = "create table dc (k integer, p integer, foreign key (p) references dp on delete set "
                                "null on update set null)";
  const std::string DefaultChild = "create table dc (k integer, p integer default 7, foreign key (p) references dp on "
                                   "delete set default on update set default)";
  const std::string DefaultChildUnique = "create table dc (k integer, p integer default 7 unique, foreign key (p) "
                                         "references dp on delete set default on update set default)";
  const std::string OtherChild = "create table de (k integer, p integer default 7 unique, foreign key (p) "
                                 "references dp on delete set default on update set default)";
  const std::string UniqueIndex = "create unique index cu on dc (p)";
  const std::string SelfRef = "create table dt (id integer primary key, p integer, u integer, foreign key (p) "
                              "references dt on update set null)";
  const std::string SelfDefault = "create table ds (id integer primary key, p integer default 7, foreign key (p) "
                                  "references ds on update set default)";
  const std::vector<std::string> Parents{Parent, "insert into dp values (1)", "insert into dp values (2)",
                                         "insert into dp values (7)"};
  // 2,000 parents, the children of 1500 and 1999 given the default 7.
  std::vector<std::string> Many{Parent, "insert into dp values (1)"};
  for (int K = 1; K < 2000; K *= 2)
    Many.push_back("insert into dp select id + " + std::to_string(K) + " as id from dp where id + " +
                   std::to_string(K) + " <= 2000");
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    const char *Statement;
    int32_t Code;     // ours; 0: it runs (and SQLite runs it too)
    bool Lite = true; // false: SQLite takes the statement, which we refuse
  };
  const TCase Cases[] = {
      {"set null on a NOT NULL column",
       {Parent, SetNull, "insert into dp values (1)", "insert into dp values (2)", "insert into dp values (3)",
        "insert into dc values (1, 3)"},
       "delete from dp",
       30026},
      {"set null on a NOT NULL column, the referenced row kept",
       {Parent, SetNull, "insert into dp values (1)", "insert into dp values (2)", "insert into dp values (3)",
        "insert into dc values (1, 3)"},
       "delete from dp where id < 3",
       0},
      {"set default with no row of the default key",
       {Parent, SetDefault, "insert into dp values (1)", "insert into dp values (2)", "insert into dp values (3)",
        "insert into dc values (1, 3)"},
       "delete from dp",
       11420},
      {"set default onto a row of the default key",
       {Parent, SetDefault, "insert into dp values (1)", "insert into dp values (3)", "insert into dp values (99)",
        "insert into dc values (1, 3)", "insert into dc values (2, 1)"},
       "delete from dp where id < 50",
       0},
      {"set default onto a row deleted before",
       {Parent, SetDefault, "insert into dp values (99)", "insert into dp values (1)", "insert into dp values (3)",
        "insert into dc values (1, 3)"},
       "delete from dp",
       11420},
      {"set default onto a row deleted after",
       {Parent, SetDefault, "insert into dp values (1)", "insert into dp values (3)", "insert into dp values (99)",
        "insert into dc values (1, 3)"},
       "delete from dp where id >= 3",
       11420},
      {"set null reached through a cascade",
       {Parent, "create table mid (id integer primary key, p integer, foreign key (p) references dp on delete cascade)",
        "create table dc (k integer, m integer not null, foreign key (m) references mid on delete set null)",
        "insert into dp values (1)", "insert into dp values (2)", "insert into mid values (10, 1)",
        "insert into mid values (20, 2)", "insert into dc values (1, 20)"},
       "delete from dp",
       30026},
      // Keys a unique index or UNIQUE constraint holds.
      {"delete: two rows set to the default, unique index",
       With(Parents, {DefaultChild, UniqueIndex, "insert into dc values (1, 1)", "insert into dc values (2, 2)"}),
       "delete from dp where id <= 2", 30320},
      {"delete: two rows set to NULL, unique index",
       With(Parents, {NullChild, UniqueIndex, "insert into dc values (1, 1)", "insert into dc values (2, 2)"}),
       "delete from dp where id <= 2", 30320, false},
      {"delete: two rows set to the default, unique constraint",
       With(Parents, {DefaultChildUnique, "insert into dc values (1, 1)", "insert into dc values (2, 2)"}),
       "delete from dp where id <= 2", 30320},
      {"delete: a row set to the default of a row kept",
       With(Parents, {DefaultChild, OtherChild, UniqueIndex, "insert into dc values (1, 1)",
                      "insert into de values (2, 2)", "insert into de values (3, 7)"}),
       "delete from dp where id <= 2", 30320},
      {"delete: two rows among 2,000 set to the default",
       With(Many, {DefaultChild, UniqueIndex, "insert into dc values (1, 1500)", "insert into dc values (2, 1999)",
                   "insert into dc values (3, 5)"}),
       "delete from dp where id > 1000", 30320},
      // A restricting key of a table no action of the statement changes refuses it before any row
      // goes: here before the key clash the first row's action would meet.
      {"delete: a restricting key of a table no action changes, before a unique clash",
       With(Parents,
            {DefaultChild, UniqueIndex, "create table dr (k integer, p integer, foreign key (p) references dp)",
             "insert into dc values (1, 1)", "insert into dc values (2, 7)", "insert into dr values (1, 2)"}),
       "delete from dp where id <= 2", 11455},
      // Otherwise the rows go in the statement's order, each with its actions: the first refusal
      // met is the error, here a key clash at the first row before the restricting key of the
      // second (the restricting table loses rows through a cascade of its own).
      {"delete: a unique clash before a restricting key of a table an action changes",
       With(Parents,
            {DefaultChild, UniqueIndex,
             "create table dr (k integer, p integer, q integer, foreign key (p) references dp, "
             "foreign key (q) references dp on delete cascade)",
             "insert into dc values (1, 1)", "insert into dc values (2, 7)", "insert into dr values (1, 2, 7)"}),
       "delete from dp where id <= 2", 30320},
      {"delete: a row set to the default beside a NULL",
       With(Parents, {DefaultChild, UniqueIndex, "insert into dc values (1, 1)", "insert into dc values (2, null)"}),
       "delete from dp where id <= 2", 0},
      {"update: two rows set to NULL, unique index",
       With(Parents, {NullChild, UniqueIndex, "insert into dc values (1, 1)", "insert into dc values (2, 2)"}),
       "update dp set id = id + 10", 30320, false},
      {"update: two rows set to the default, unique index",
       With(Parents, {DefaultChild, UniqueIndex, "insert into dc values (1, 1)", "insert into dc values (2, 2)"}),
       "update dp set id = id + 10 where id <= 2", 30320},
      {"update: two rows set to the default, unique constraint",
       With(Parents, {DefaultChildUnique, "insert into dc values (1, 1)", "insert into dc values (2, 2)"}),
       "update dp set id = id + 10 where id <= 2", 30320},
      {"update: a row set to the default of a row kept",
       With(Parents, {DefaultChild, OtherChild, UniqueIndex, "insert into dc values (1, 1)",
                      "insert into de values (2, 2)", "insert into de values (3, 7)"}),
       "update dp set id = id + 10 where id <= 2", 30320},
      {"update: a row set to NULL, one kept at NULL",
       With(Parents,
            {NullChild,
             "create table de (k integer, p integer unique, foreign key (p) references dp on "
             "update set null)",
             "insert into dc values (1, 1)", "insert into de values (2, 2)", "insert into de values (3, null)"}),
       "update dp set id = id + 10", 30320, false},
      {"update: rows a cascade changed, then a default taken",
       With(Parents, {"create table dc (k integer, p integer, foreign key (p) references dp on update cascade)",
                      OtherChild, "insert into dc values (1, 1)", "insert into dc values (2, 2)",
                      "insert into de values (3, 2)", "insert into de values (4, 7)"}),
       "update dp set id = id + 10 where id <= 2", 30320},
      {"update: a row set to the default beside a NULL",
       With(Parents, {DefaultChild, UniqueIndex, "insert into dc values (1, 1)", "insert into dc values (2, null)"}),
       "update dp set id = id + 10 where id <= 2", 0},
      // An update's default key must name a row once the updated row holds its new key: not the
      // key the row leaves (now or when the statement reaches it later), unless the row itself
      // or one changed before it takes that key.
      {"update: the default names the key the row leaves",
       With(Parents, {DefaultChild, "insert into dc values (1, 7)"}), "update dp set id = 17 where id = 7", 11420},
      {"update: the default names a key a later row leaves",
       With(Parents, {DefaultChild, "insert into dc values (1, 2)"}), "update dp set id = id + 10", 11420},
      {"update: the default names a key an earlier row left",
       {Parent, DefaultChild, "insert into dp values (7)", "insert into dp values (2)", "insert into dc values (1, 2)"},
       "update dp set id = id + 10",
       11420},
      {"update: the default names the row's new key",
       {Parent, DefaultChild, "insert into dp values (9)", "insert into dp values (2)", "insert into dc values (1, 9)"},
       "update dp set id = 7 where id = 9",
       0},
      {"update: the default names the new key of an earlier row",
       {Parent, DefaultChild, "insert into dp values (9)", "insert into dp values (2)", "insert into dc values (1, 2)"},
       "update dp set id = 16 - id",
       0},
      {"update: the default names the new key of a later row",
       {Parent, DefaultChild, "insert into dp values (2)", "insert into dp values (9)", "insert into dc values (1, 2)"},
       "update dp set id = 16 - id",
       11420,
       false},
      {"update: the default names a row moved onto by a key clash",
       With(Parents, {DefaultChild, "insert into dc values (1, 2)"}), "update dp set id = 7 where id = 2", 30319},
      {"update: the default names the key a referenced row of the same table leaves",
       {SelfDefault, "insert into ds values (7, null)", "insert into ds values (1, 7)"},
       "update ds set id = 17 where id = 7",
       11420},
      {"update: the default names the key a row referring to itself leaves",
       {SelfDefault, "insert into ds values (7, null)", "update ds set p = 7"},
       "update ds set id = 17 where id = 7",
       11420},
      {"update: the default names the new key of a row referring to itself",
       {SelfDefault, "insert into ds values (9, null)", "update ds set p = 9"},
       "update ds set id = 7 where id = 9",
       0},
      // One table referring to itself: the statement changes a row an action changed before it,
      // or an action changes a row the statement changed before; the third row's key clashes.
      {"update: a row the action changed, changed again",
       {SelfRef, "create unique index du on dt (u)", "insert into dt values (1, null, 11)",
        "insert into dt values (2, 1, 21)", "insert into dt values (3, null, 30)",
        "insert into dt values (4, null, 60)"},
       "update dt set id = id + 10, p = p, u = u * 2 where id < 4",
       30320},
      {"update: a row changed, then changed by the action",
       {SelfRef, "create unique index du on dt (u)", "insert into dt values (2, null, 21)",
        "insert into dt values (1, 2, 11)", "insert into dt values (3, null, 30)",
        "insert into dt values (4, null, 60)"},
       "update dt set id = id + 10, p = p, u = u * 2 where id < 4",
       30320},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<std::string> Tables = MakeOnBoth(C.Script);
    const std::vector<std::vector<std::string>> Before = OurRows(Tables);
    EXPECT_EQ(ExecErrorCode(C.Statement), C.Code);
    const bool LiteRuns = sqlite3_exec(Db, C.Statement, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (C.Lite) EXPECT_EQ(LiteRuns, C.Code == 0);
    for (size_t I = 0; I < Tables.size(); ++I) {
      const std::string Q = "select * from " + Tables[I];
      if (C.Code != 0) EXPECT_EQ(Sorted(Ours(Q)), Before[I]) << Tables[I];
      if (C.Lite) EXPECT_EQ(Sorted(Ours(Q)), Sorted(Theirs(Q))) << Tables[I];
    }
    DropOnBoth(Tables);
  }
}

// The engine's error number of what Do raises; 0 when it raises nothing.
template <class F>
int32_t NativeErrorOf(F Do) {
  try {
    Do();
  } catch (const EACRException &E) {
    return E.NativeError;
  } catch (const EDatabaseError &E) {
    return E.NativeError;
  }
  return 0;
}

// T opened as the in-memory table Name.
void OpenInMemory(TACRTable &T, const char *Name) {
  T.SetInMemory(true);
  T.SetTableName(Name);
  T.Open();
}

// A row edited through a table component whose referencing rows cannot all take the update
// action (a default key that a unique index holds, 30320) is refused, and the referencing rows
// the actions changed before are put back.
TEST_F(SQLAllOrNone, ARefusedRowEditChangesNoReferencingRow) {
  for (const char *SQL :
       {"create table dp (id integer primary key)", "insert into dp values (1)", "insert into dp values (7)",
        "create table dc (k integer, p integer, foreign key (p) references dp on update set null)",
        "create table de (k integer, p integer default 7 unique, foreign key (p) references dp on update set default)",
        "insert into dc values (1, 1)", "insert into de values (2, 1)", "insert into de values (3, 7)"})
    Exec(SQL);
  TACRTable T;
  OpenInMemory(T, "dp");
  ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(1)}, 0));
  T.Edit();
  T.FieldByName("id").SetAsInteger(11);
  EXPECT_EQ(NativeErrorOf([&] { T.Post(); }), 30320);
  if (T.State() == dsEdit) T.Cancel();
  T.Close();
  EXPECT_EQ(Ours("select id from dp order by id"), (std::vector<std::string>{"1", "7"}));
  EXPECT_EQ(Ours("select k, p from dc"), std::vector<std::string>{"1|1"});
  EXPECT_EQ(Ours("select k, p from de order by k"), (std::vector<std::string>{"2|1", "3|7"}));
}

// A row edited through a table component whose SET DEFAULT gives a referencing row the key the
// edit moves away is refused (11420) with every row as it was; a default naming the edited row's
// new key is taken, as SQLite takes both statements.
TEST_F(SQLAllOrNone, ARowEditMovingTheDefaultKeyAwayIsRefused) {
  struct TCase {
    int32_t Parent, Child; // the parents are Parent and 9; the child refers to Child
    int32_t From, To;      // the edit
    int32_t Code;
    std::vector<std::string> Parents, Children; // afterwards
  } Cases[] = {
      {7, 7, 7, 17, 11420, {"7", "9"}, {"1|7"}}, // the default's row moves away
      {7, 9, 9, 19, 0, {"19", "7"}, {"1|7"}},    // the default's row stays
      {7, 9, 9, 7, 30319, {"7", "9"}, {"1|9"}},  // onto the default's row: a key clash
      {5, 9, 9, 7, 0, {"5", "7"}, {"1|7"}},      // the edited row takes the default key
      {5, 9, 9, 19, 11420, {"5", "9"}, {"1|9"}}, // no row holds the default key
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Parent) + ", child of " + std::to_string(C.Child) + ", " + std::to_string(C.From) +
                 " to " + std::to_string(C.To));
    Exec("create table dp (id integer primary key)");
    Exec("insert into dp values (9)");
    Exec("insert into dp values (" + std::to_string(C.Parent) + ")");
    Exec("create table dc (k integer, p integer default 7, foreign key (p) references dp on update set default)");
    Exec("insert into dc values (1, " + std::to_string(C.Child) + ")");
    TACRTable T;
    OpenInMemory(T, "dp");
    ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(C.From)}, 0));
    T.Edit();
    T.FieldByName("id").SetAsInteger(C.To);
    EXPECT_EQ(NativeErrorOf([&] { T.Post(); }), C.Code);
    if (T.State() == dsEdit) T.Cancel();
    T.Close();
    EXPECT_EQ(Sorted(Ours("select id from dp")), C.Parents);
    EXPECT_EQ(Ours("select k, p from dc"), C.Children);
    Exec("drop table dc cascade");
    Exec("drop table dp cascade");
  }
}

// A row referring to itself whose key an update changes keeps what its ON UPDATE action gives it
// (NULL, the new key, the default) rather than the update's own values, which pointed at no row:
// by an UPDATE statement over one row or many, and by a table component's Post; rows an UPDATE
// sets to name the keys they leave take their action's values too, or are refused without one.
// Every case agrees with SQLite, its foreign keys on; a statement refused on a later row puts the
// row the action changed back whole.
TEST_F(SQLAllOrNone, ARowReferringToItselfKeepsItsUpdateAction) {
  auto Create = [](const std::string &Action, const std::string &Default) {
    return "create table s (id integer primary key, f integer" + Default + ", foreign key (f) references s on update " +
           Action + ")";
  };
  // A row is stored before it can refer to itself.
  const std::string Five = "update s set f = 5 where id = 5";
  const std::string SetNull = Create("set null", ""), Cascade = Create("cascade", "");
  const std::vector<std::string> Chain{"insert into s values (1, null)", "insert into s values (2, 1)",
                                       "insert into s values (3, null)", "update s set f = 3 where id = 3"};
  const std::vector<std::string> Pair{"insert into s values (1, null)", "insert into s values (2, null)"};
  const std::string NamingOwnOldKey = "update s set id = id + 10, f = id";
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    const char *Statement;
    int32_t Code; // 0: it runs
    bool Post;    // also through a component: row From given key To
    int32_t From = 0, To = 0;
  };
  const TCase Cases[] = {
      {"set null", With(SetNull, {"insert into s values (5, null)", Five}), "update s set id = 7", 0, true, 5, 7},
      {"cascade", With(Cascade, {"insert into s values (5, null)", Five}), "update s set id = 7", 0, true, 5, 7},
      {"set default naming another row",
       With(Create("set default", " default 9"),
            {"insert into s values (9, null)", "insert into s values (5, null)", Five}),
       "update s set id = 7 where id = 5", 0, true, 5, 7},
      {"set default naming the row's new key",
       With(Create("set default", " default 7"), {"insert into s values (5, null)", Five}), "update s set id = 7", 0,
       true, 5, 7},
      {"set default naming the key the row leaves",
       With(Create("set default", " default 5"), {"insert into s values (5, null)", Five}), "update s set id = 7",
       11420, true, 5, 7},
      {"set default onto a key a unique column holds",
       With(Create("set default", " default 9 unique"),
            {"insert into s values (9, null)", "update s set f = 9", "insert into s values (5, null)", Five}),
       "update s set id = 7 where id = 5", 30320, true, 5, 7},
      {"set null, many rows", With(SetNull, Chain), "update s set id = id + 10", 0, false},
      {"cascade, many rows", With(Cascade, Chain), "update s set id = id + 10", 0, false},
      {"set default, many rows", With(Create("set default", " default 11"), Chain), "update s set id = id + 10", 0,
       false},
      {"set null, a later row refused",
       With(SetNull, {"insert into s values (1, null)", "insert into s values (2, null)",
                      "insert into s values (12, null)", "update s set f = id where id <> 2"}),
       "update s set id = id + 10 where id < 10", 30319, false},
      {"cascade, a later row refused",
       With(Cascade, {"insert into s values (1, null)", "insert into s values (2, null)",
                      "insert into s values (12, null)", "update s set f = id where id <> 2"}),
       "update s set id = id + 10 where id < 10", 30319, false},
      // Every row set to name the key it leaves: the action gives it values of its own; without
      // one it names no row.
      {"restricting, rows naming the keys they leave",
       With("create table s (id integer primary key, f integer, foreign key (f) references s)", Pair),
       NamingOwnOldKey.c_str(), 11420, false},
      {"no action, rows naming the keys they leave", With(Create("no action", ""), Pair), NamingOwnOldKey.c_str(),
       11420, false},
      {"set null, rows naming the keys they leave", With(SetNull, Pair), NamingOwnOldKey.c_str(), 0, false},
      {"cascade, rows naming the keys they leave", With(Cascade, Pair), NamingOwnOldKey.c_str(), 0, false},
      {"set default, rows naming the keys they leave", With(Create("set default", " default 11"), Pair),
       NamingOwnOldKey.c_str(), 0, false},
  };
  Lite("pragma foreign_keys = on");
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const bool ByPost : {false, true}) {
      if (ByPost && !C.Post) continue;
      SCOPED_TRACE(ByPost ? "Post" : "statement");
      for (const std::string &S : C.Script) {
        Exec(S);
        Lite(S);
      }
      const std::vector<std::string> Before = Sorted(Ours("select * from s"));
      if (ByPost) {
        TACRTable T;
        OpenInMemory(T, "s");
        ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(C.From)}, 0));
        T.Edit();
        T.FieldByName("id").SetAsInteger(C.To);
        EXPECT_EQ(NativeErrorOf([&] { T.Post(); }), C.Code);
        if (T.State() == dsEdit) T.Cancel();
        // The component shows the row as stored.
        const std::string Shown = T.FieldByName("id").AsString() + "|" +
                                  (T.FieldByName("f").IsNull() ? "NULL" : T.FieldByName("f").AsString());
        EXPECT_EQ(Ours("select * from s where id = " + T.FieldByName("id").AsString()),
                  std::vector<std::string>{Shown});
        T.Close();
      } else EXPECT_EQ(ExecErrorCode(C.Statement), C.Code);
      EXPECT_EQ(sqlite3_exec(Db, C.Statement, nullptr, nullptr, nullptr) == SQLITE_OK, C.Code == 0);
      if (C.Code != 0) EXPECT_EQ(Sorted(Ours("select * from s")), Before);
      EXPECT_EQ(Sorted(Ours("select * from s")), Sorted(Theirs("select * from s")));
      Exec("drop table s cascade");
      Lite("drop table s");
    }
  }
}

// A row that changes its own key and its foreign key to its own table at once is judged by the
// values it is about to hold: its ON UPDATE action reaches it only while they still name the key
// it leaves (a SET the action would overwrite is kept otherwise), and its foreign key must name a
// row of the table as it will stand (its own new key, not the key it leaves). Each rule, with
// the foreign key set to another row, NULL, the row's new key and the key it leaves, by an UPDATE
// statement and by a table component's Post, agrees with SQLite, its foreign keys on, except
// where this engine's NO ACTION lets go of a key another row still names.
TEST_F(SQLAllOrNone, ARowChangingItsKeyIsJudgedByTheValuesItWillHold) {
  struct TSetup {
    std::vector<std::string> Rows; // inserted as (id, par)
    int32_t From, To, Other;       // the row changed, its new key, another row's key
  };
  const TSetup Referred{{"1, null", "11, 11", "20, 11"}, 11, 16, 1}; // row 20 names the key row 11 leaves
  const TSetup Alone{{"9, null", "13, 9"}, 13, 5, 9};                // no other row names it
  // par's default, for SET DEFAULT, is 9.
  struct TOutcome {
    int32_t Code;     // 0: taken
    const char *Rows; // afterwards, when taken
    bool AsSQLite = true;
  };
  const TOutcome NoRowNamed{11420, ""}, StillNamed{11454, ""};
  struct TCase {
    const char *Rule; // the ON UPDATE action; "" for none given, the restricting default
    const TSetup &Setup;
    TOutcome To[4]; // the foreign key set to another row, NULL, the new key, the key it leaves
  };
  // What a row alone (no other row naming its key) ends as, whatever the rule, unless it names
  // the key it leaves.
  const TOutcome AloneToOther{0, "5|9 9|NULL"}, AloneToNull{0, "5|NULL 9|NULL"}, AloneToNewKey{0, "5|5 9|NULL"};
  const TCase Cases[] = {
      {"", Referred, {StillNamed, StillNamed, StillNamed, NoRowNamed}},
      {"", Alone, {AloneToOther, AloneToNull, AloneToNewKey, NoRowNamed}},
      {"no action",
       Referred,
       {{0, "1|NULL 16|1 20|11", false},
        {0, "1|NULL 16|NULL 20|11", false},
        {0, "1|NULL 16|16 20|11", false},
        NoRowNamed}},
      {"no action", Alone, {AloneToOther, AloneToNull, AloneToNewKey, NoRowNamed}},
      {"set null",
       Referred,
       {{0, "1|NULL 16|1 20|NULL"},
        {0, "1|NULL 16|NULL 20|NULL"},
        {0, "1|NULL 16|16 20|NULL"},
        {0, "1|NULL 16|NULL 20|NULL"}}},
      {"set null", Alone, {AloneToOther, AloneToNull, AloneToNewKey, {0, "5|NULL 9|NULL"}}},
      {"cascade",
       Referred,
       {{0, "1|NULL 16|1 20|16"}, {0, "1|NULL 16|NULL 20|16"}, {0, "1|NULL 16|16 20|16"}, {0, "1|NULL 16|16 20|16"}}},
      {"cascade", Alone, {AloneToOther, AloneToNull, AloneToNewKey, {0, "5|5 9|NULL"}}},
      // The default 9 names no row beside rows 1, 11 and 20: row 20 cannot take it.
      {"set default", Referred, {NoRowNamed, NoRowNamed, NoRowNamed, NoRowNamed}},
      {"set default", Alone, {AloneToOther, AloneToNull, AloneToNewKey, {0, "5|9 9|NULL"}}},
  };
  auto Split = [](const std::string &Rows) {
    std::vector<std::string> Out;
    for (size_t At = 0; At < Rows.size();) {
      const size_t End = std::min(Rows.find(' ', At), Rows.size());
      Out.push_back(Rows.substr(At, End - At));
      At = End + 1;
    }
    return Sorted(Out);
  };
  Lite("pragma foreign_keys = on");
  for (const TCase &C : Cases) {
    const TSetup &S = C.Setup;
    const char *Targets[] = {"another row", "NULL", "the new key", "the key it leaves"};
    const std::string Values[] = {std::to_string(S.Other), "null", std::to_string(S.To), std::to_string(S.From)};
    for (size_t T = 0; T < std::size(Targets); ++T) {
      const TOutcome &Want = C.To[T];
      const std::string Statement = "update s set par = " + Values[T] + ", id = " + std::to_string(S.To) +
                                    " where id = " + std::to_string(S.From);
      for (const bool ByPost : {false, true}) {
        SCOPED_TRACE(std::string(*C.Rule ? C.Rule : "restricting") + ", " + std::to_string(S.From) + " to " +
                     std::to_string(S.To) + ", foreign key to " + Targets[T] + (ByPost ? ", Post" : ", statement"));
        const std::string Create =
            "create table s (id integer primary key, par integer default 9, foreign key (par) references s" +
            (*C.Rule ? std::string(" on update ") + C.Rule : std::string()) + ")";
        Exec(Create);
        Lite(Create);
        for (const std::string &Row : S.Rows) {
          Exec("insert into s values (" + Row + ")");
          Lite("insert into s values (" + Row + ")");
        }
        const std::vector<std::string> Before = Sorted(Ours("select * from s"));
        if (ByPost) {
          TACRTable Table;
          OpenInMemory(Table, "s");
          ASSERT_TRUE(Table.Locate("id", {TVariant::FromInt(S.From)}, 0));
          Table.Edit();
          if (Values[T] == "null") Table.FieldByName("par").Clear();
          else Table.FieldByName("par").SetAsInteger(std::stoi(Values[T]));
          Table.FieldByName("id").SetAsInteger(S.To);
          EXPECT_EQ(NativeErrorOf([&] { Table.Post(); }), Want.Code);
          if (Table.State() == dsEdit) Table.Cancel();
          Table.Close();
        } else EXPECT_EQ(ExecErrorCode(Statement), Want.Code);
        EXPECT_EQ(Sorted(Ours("select * from s")), Want.Code ? Before : Split(Want.Rows));
        const bool LiteTakes = sqlite3_exec(Db, Statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (Want.AsSQLite) {
          EXPECT_EQ(LiteTakes, Want.Code == 0);
          EXPECT_EQ(Sorted(Ours("select * from s")), Sorted(Theirs("select * from s")));
        }
        Exec("drop table s cascade");
        Lite("drop table s");
      }
    }
  }
}

// Rows of a table referring to itself answer as SQLite, its foreign keys on, answers them. A row
// being deleted is no referencing row of its own delete: under the restricting default (SQLite's
// RESTRICT) a row that refers only to itself goes, one at a time or with others, and its SET NULL
// or SET DEFAULT leaves no mark on it; rows that refer to each other stay refused (11455). Under
// NO ACTION a row an UPDATE sets to name the key it leaves is checked when the statement ends:
// taken when a row holds that key then (the row itself, or another row the statement moved
// there), refused (11420) with every row as it was when none does; under the restricting default
// such an update stays refused, as SQLite's RESTRICT refuses it.
TEST_F(SQLAllOrNone, SelfReferencesAnswerAsSQLite) {
  // {rule} is the action clause: none for ours under the restricting default, RESTRICT for SQLite.
  auto Create = [](const std::string &Rule, const std::string &Column = "par integer") {
    return "create table s (id integer primary key, " + Column + ", foreign key (par) references s " + Rule + ")";
  };
  const std::string Restricting = Create("{restrict}"), NoAction = Create("on update no action");
  const std::vector<std::string> OwnRows{"insert into s values (8, 8)", "insert into s values (9, 9)",
                                         "insert into s values (20, 20)"};
  const std::vector<std::string> Ring{"insert into s values (1, null)", "insert into s values (2, 1)",
                                      "update s set par = 2 where id = 1"};
  const std::vector<std::string> Pair{"insert into s values (1, null)", "insert into s values (2, null)"};
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    const char *Statement;
    int32_t Code; // 0: it runs (and SQLite runs it too)
  };
  const TCase Cases[] = {
      {"restricting: a row referring to itself", With(Restricting, OwnRows), "delete from s where id = 8", 0},
      {"restricting: rows referring to themselves", With(Restricting, OwnRows), "delete from s", 0},
      {"restricting: rows referring to themselves, some", With(Restricting, OwnRows), "delete from s where id >= 9", 0},
      {"restricting: a row referring to itself and named by another",
       With(Restricting, {"insert into s values (8, 8)", "insert into s values (9, 8)"}), "delete from s where id = 8",
       11455},
      {"restricting: a row referring to itself, then the row naming it",
       With(Restricting, {"insert into s values (8, 8)", "insert into s values (9, 8)"}), "delete from s", 11455},
      {"restricting: rows referring to each other, one", With(Restricting, Ring), "delete from s where id = 1", 11455},
      {"restricting: rows referring to each other, both", With(Restricting, Ring), "delete from s", 11455},
      {"set null on a NOT NULL column: a row referring to itself",
       With(Create("on delete set null", "par integer not null"), OwnRows), "delete from s where id = 8", 0},
      {"set default naming no row: a row referring to itself",
       With(Create("on delete set default", "par integer default 99"), OwnRows), "delete from s where id = 8", 0},
      {"set default naming no row: a row referring to itself and named by another",
       With(Create("on delete set default", "par integer default 99"),
            {"insert into s values (8, 8)", "insert into s values (9, 8)"}),
       "delete from s where id = 8", 11420},
      {"cascade: a row referring to itself", With(Create("on delete cascade"), OwnRows), "delete from s where id = 8",
       0},
      {"no action: rows naming the keys they leave, each held by the other", With(NoAction, Pair),
       "update s set id = id - 1, par = 2 - id", 0},
      {"no action: a row naming the key it leaves, held by a later row",
       With(NoAction, {"insert into s values (2, null)", "insert into s values (3, null)"}),
       "update s set id = id - 1, par = 2", 0},
      {"no action: a row naming the key it leaves, held by none",
       With(NoAction, {"insert into s values (9, null)", "insert into s values (13, 9)"}),
       "update s set id = 5, par = 13 where id = 13", 11420},
      {"no action: rows naming the keys they leave, held by none", With(NoAction, Pair),
       "update s set id = id + 10, par = id", 11420},
      {"no action: the key a row leaves, held by a row that leaves its own",
       With(NoAction, {"insert into s values (2, null)", "insert into s values (3, null)"}),
       "update s set id = id - 1, par = id", 11420},
      {"restricting: rows naming the keys they leave, each held by the other", With(Restricting, Pair),
       "update s set id = id - 1, par = 2 - id", 11420},
  };
  Lite("pragma foreign_keys = on");
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    for (std::string S : C.Script) {
      const size_t At = S.find("{restrict}");
      if (At == std::string::npos) {
        Exec(S);
        Lite(S);
        continue;
      }
      Exec(std::string(S).erase(At, 10));
      Lite(S.replace(At, 10, "on delete restrict on update restrict"));
    }
    const std::vector<std::string> Before = Sorted(Ours("select * from s"));
    EXPECT_EQ(ExecErrorCode(C.Statement), C.Code);
    EXPECT_EQ(sqlite3_exec(Db, C.Statement, nullptr, nullptr, nullptr) == SQLITE_OK, C.Code == 0);
    if (C.Code != 0) EXPECT_EQ(Sorted(Ours("select * from s")), Before);
    EXPECT_EQ(Sorted(Ours("select * from s")), Sorted(Theirs("select * from s")));
    Exec("drop table s cascade");
    // SQLite's drop deletes the rows first, which RESTRICT may refuse.
    Lite("pragma foreign_keys = off");
    Lite("drop table s");
    Lite("pragma foreign_keys = on");
  }
}

// A row deleted through a table component whose referencing rows cannot all take the delete
// actions (a cascade, then a SET NULL on a NOT NULL column) is refused, and the rows the cascade
// deleted are put back.
TEST_F(SQLAllOrNone, ARefusedRowDeleteDeletesNoReferencingRow) {
  for (const char *SQL :
       {"create table dp (id integer primary key)", "insert into dp values (1)", "insert into dp values (2)",
        "create table dc (k integer, p integer, foreign key (p) references dp on delete cascade)",
        "create table de (k integer, p integer not null, foreign key (p) references dp on delete set null)",
        "insert into dc values (1, 1)", "insert into dc values (2, 2)", "insert into de values (3, 1)"})
    Exec(SQL);
  TACRTable T;
  OpenInMemory(T, "dp");
  ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(1)}, 0));
  EXPECT_EQ(NativeErrorOf([&] { T.Delete(); }), 30026);
  // The row without the refused action still goes, with its cascade.
  ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(2)}, 0));
  T.Delete();
  T.Close();
  EXPECT_EQ(Ours("select id from dp"), std::vector<std::string>{"1"});
  EXPECT_EQ(Ours("select k, p from dc"), std::vector<std::string>{"1|1"});
  EXPECT_EQ(Ours("select k, p from de"), std::vector<std::string>{"3|1"});
}

// A table component's DeleteAllRecords and UpdateAllRecords change every row they reach or none:
// one refused part way (a restricting key, a unique key, a row an action cannot write, a default
// key whose row goes later) puts back every row deleted or changed before, in every table, with
// its memo value, and the component shows the table as it was. SQLite, its foreign keys on,
// refuses the same statements.
TEST_F(SQLAllOrNone, AComponentsWriteOfEveryRowIsWholeOrRefused) {
  Lite("pragma foreign_keys = on");
  const std::string Parent = "create table p (id integer primary key, u integer, m memo)";
  const std::vector<std::string> Parents{Parent, "insert into p values (1, 10, 'first memo')",
                                         "insert into p values (2, 20, 'second memo')",
                                         "insert into p values (3, 30, 'third memo')"};
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    const char *Filter;               // the component's filter (nullptr: every row)
    std::vector<const char *> Fields; // UpdateAllRecords of these fields; none: DeleteAllRecords
    std::vector<int32_t> Values;      // their values (the same for every row)
    const char *Lite;                 // what SQLite runs for it
    int32_t Code;
  };
  const TCase Cases[] = {
      {"delete: a restricting key on the last row",
       With(Parents,
            {"create table c (k integer, p integer, foreign key (p) references p)", "insert into c values (1, 3)"}),
       nullptr,
       {},
       {},
       "delete from p",
       11455},
      {"delete: a restricting key under a cascade of the last row",
       With(Parents, {"create table c (id integer primary key, p integer, foreign key (p) references p on delete "
                      "cascade)",
                      "create table g (k integer, c integer, foreign key (c) references c)",
                      "insert into c values (10, 1)", "insert into c values (30, 3)", "insert into g values (1, 30)"}),
       nullptr,
       {},
       {},
       "delete from p",
       11455},
      {"delete: rows set to the default clash in a unique index",
       With(Parents, {"create table c (k integer, p integer default 3 unique, foreign key (p) references p on delete "
                      "set default)",
                      "insert into c values (1, 1)", "insert into c values (2, 2)"}),
       nullptr,
       {},
       {},
       "delete from p",
       30320},
      {"delete: a row set to NULL in a NOT NULL column",
       With(Parents, {"create table c (k integer, p integer not null, foreign key (p) references p on delete set "
                      "null)",
                      "create table d (k integer, p integer, foreign key (p) references p on delete cascade)",
                      "insert into d values (1, 1)", "insert into c values (1, 2)"}),
       nullptr,
       {},
       {},
       "delete from p",
       30026},
      {"delete: a default key whose row goes later",
       With(Parents, {"create table c (k integer, p integer default 3, foreign key (p) references p on delete set "
                      "default)",
                      "insert into c values (1, 1)"}),
       nullptr,
       {},
       {},
       "delete from p",
       11420},
      {"delete: a filtered component, a restricting key on its last row",
       With(Parents,
            {"insert into p values (4, 40, 'fourth memo')",
             "create table c (k integer, p integer, foreign key (p) references p)", "insert into c values (1, 4)"}),
       "id >= 2",
       {},
       {},
       "delete from p where id >= 2",
       11455},
      {"update: a unique key on the second row",
       With(Parents, {"create unique index pu on p (u)"}),
       nullptr,
       {"u"},
       {5},
       "update p set u = 5",
       30320},
      {"update: the actions of a row, then a key clash",
       With(Parents, {"create unique index pu on p (u)",
                      "create table c (k integer, p integer, foreign key (p) references p on update set null)",
                      "insert into c values (1, 1)", "insert into c values (2, 2)"}),
       "id <= 2",
       {"id"},
       {50},
       "update p set id = 50 where id <= 2",
       30319},
      {"update: a restricting key on the only row of a filtered component",
       With(Parents,
            {"create table c (k integer, p integer, foreign key (p) references p)", "insert into c values (1, 3)"}),
       "id >= 3",
       {"id"},
       {60},
       "update p set id = 60 where id >= 3",
       11454},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<std::string> Tables = MakeOnBoth(C.Script);
    const std::vector<std::vector<std::string>> Before = OurRows(Tables);
    TACRTable T;
    OpenInMemory(T, "p");
    if (C.Filter) {
      T.SetFilter(C.Filter);
      T.SetFiltered(true);
    }
    const int64_t Seen = T.RecordCount();
    std::deque<TACRVariant> Values; // not moved as it grows
    for (int32_t V : C.Values) {
      Values.emplace_back(bftInt32);
      Values.back().SetAsInteger(V);
    }
    std::vector<std::string> Names;
    std::vector<const TACRVariant *> Given;
    for (size_t I = 0; I < C.Fields.size(); ++I) {
      Names.push_back(C.Fields[I]);
      Given.push_back(&Values[I]);
    }
    EXPECT_EQ(NativeErrorOf([&] {
                if (Names.empty()) T.DeleteAllRecords();
                else T.UpdateAllRecords(Names, Given);
              }),
              C.Code);
    // The component sees its rows again, from the first.
    T.First();
    EXPECT_EQ(T.RecordCount(), Seen);
    std::vector<std::string> Shown;
    for (; !T.Eof(); T.Next()) Shown.push_back(T.FieldByName("id").AsString() + "|" + T.FieldByName("m").AsString());
    EXPECT_EQ(Shown.size(), static_cast<size_t>(Seen));
    T.Close();
    EXPECT_NE(sqlite3_exec(Db, C.Lite, nullptr, nullptr, nullptr), SQLITE_OK);
    for (size_t I = 0; I < Tables.size(); ++I) {
      const std::string Q = "select * from " + Tables[I];
      EXPECT_EQ(Sorted(Ours(Q)), Before[I]) << Tables[I];
      EXPECT_EQ(Sorted(Ours(Q)), Sorted(Theirs(Q))) << Tables[I];
    }
    DropOnBoth(Tables);
  }
}

// A self-referencing ON DELETE CASCADE deletes each row once: the rows a cascade took are passed
// over, with no error, and the statement counts the rows it deletes itself, as SQLite does.
TEST_F(SQLAllOrNone, ASelfReferencingCascadeDeletesEachRowOnce) {
  const std::string Create =
      "create table tree (id integer primary key, par integer, foreign key (par) references tree on delete cascade)";
  Exec(Create);
  Lite("pragma foreign_keys = on");
  Lite(Create);
  const char *Rows[] = {"(1, null)", "(2, 1)", "(3, 2)", "(4, null)", "(5, 4)", "(6, null)"};
  for (const char *Delete : {"delete from tree", "delete from tree where id >= 1", "delete from tree where id <> 4",
                             "delete from tree where id in (2, 5, 3)", "delete from tree where par is not null"}) {
    SCOPED_TRACE(Delete);
    for (const char *R : Rows) {
      Exec(std::string("insert into tree values ") + R);
      Lite(std::string("insert into tree values ") + R);
    }
    int32_t Affected = -1;
    EXPECT_NO_THROW(Affected = RowsAffectedBy(Delete));
    Lite(Delete);
    EXPECT_EQ(Affected, sqlite3_changes(Db));
    EXPECT_EQ(Ours("select id, par from tree order by id"), Theirs("select id, par from tree order by id"));
    Exec("delete from tree");
    Lite("delete from tree");
  }
  // Rows that refer to each other: the cascade passes over the row whose delete is running (it
  // went round the cycle without end and overflowed the stack).
  for (const char *Delete : {"delete from tree where id = 1", "delete from tree where id = 3", "delete from tree"}) {
    SCOPED_TRACE(Delete);
    for (const char *SQL :
         {"insert into tree values (1, null)", "insert into tree values (2, 1)", "insert into tree values (3, 2)",
          "update tree set par = 3 where id = 1", "insert into tree values (4, null)",
          "update tree set par = 4 where id = 4", "insert into tree values (5, null)"}) {
      Exec(SQL);
      Lite(SQL);
    }
    int32_t Affected = -1;
    EXPECT_NO_THROW(Affected = RowsAffectedBy(Delete));
    Lite(Delete);
    EXPECT_EQ(Affected, sqlite3_changes(Db));
    EXPECT_EQ(Ours("select id, par from tree order by id"), Theirs("select id, par from tree order by id"));
    Exec("delete from tree");
    Lite("delete from tree");
  }
}

// A cascade follows a chain of any length on a work list of its own, not the stack: a chain of
// 100,000 rows referring each to the one before goes whole from its first row, or not at all
// when a restricting key holds its last row (11455; every row deleted before is put back), and so
// do two chains of 50,000 rows in two tables, each row of the second referring to the row before
// it and to its row in the first. 7,000 rows overflowed the stack. Chains SQLite can follow (it
// stops at 1,000 levels), a ring among them, leave the rows SQLite leaves and count the rows it
// counts. (Two tables cannot refer to each other here: a table that another refers to is not
// altered, 11492, and a foreign key names a table that exists.)
TEST_F(SQLAllOrNone, CascadesOfAnyLengthDeleteEveryRow) {
  // The layouts, made alike on both sides from the numbers 1 .. N: the self-referencing chain
  // ch (1 <- 2 <- ... <- N, closed into a ring when asked) and the chains a2 (1 <- 2 <- ...) and
  // b2 (1 <- 2 <- ..., row k referring to row k of a2 too), of N / 2 rows each.
  auto Make = [&](int N, bool Ring, bool InLite) {
    auto Run = [&](const std::string &SQL) { InLite ? Lite(SQL) : Exec(SQL); };
    const std::string Half = std::to_string(N / 2);
    Run("create table n (i integer)");
    Run("insert into n values (1)");
    for (int K = 1; K < N; K *= 2)
      Run("insert into n select i + " + std::to_string(K) + " as i from n where i + " + std::to_string(K) +
          " <= " + std::to_string(N));
    Run("create table ch (id integer primary key, p integer, foreign key (p) references ch on delete cascade)");
    Run("create table a2 (id integer primary key, p integer, foreign key (p) references a2 on delete cascade)");
    Run("create table b2 (id integer primary key, a integer, p integer, foreign key (a) references a2 on delete "
        "cascade, foreign key (p) references b2 on delete cascade)");
    for (const char *Index : {"create index chp on ch (p)", "create index a2p on a2 (p)", "create index b2a on b2 (a)",
                              "create index b2p on b2 (p)"})
      Run(Index);
    Run("insert into ch values (1, null)");
    Run("insert into ch (id, p) select i, i - 1 from n where i > 1");
    if (Ring) Run("update ch set p = " + std::to_string(N) + " where id = 1");
    Run("insert into a2 values (1, null)");
    Run("insert into a2 (id, p) select i, i - 1 from n where i > 1 and i <= " + Half);
    Run("insert into b2 values (1, 1, null)");
    Run("insert into b2 (id, a, p) select i, i, i - 1 from n where i > 1 and i <= " + Half);
  };
  auto Drop = [&](bool InLite) {
    for (const char *T : {"ch", "b2", "a2", "n"})
      InLite ? Lite(std::string("drop table ") + T) : Exec(std::string("drop table ") + T + " cascade");
  };
  auto Count = [](const std::string &Table) { return Ours("select count(*) from " + Table).at(0); };
  const int Long = 100000;
  Make(Long, false, false);
  ASSERT_EQ(Count("ch"), std::to_string(Long));
  ASSERT_EQ(Count("a2"), std::to_string(Long / 2));
  ASSERT_EQ(Count("b2"), std::to_string(Long / 2));
  // A restricting key on the last row refuses the delete before any row goes.
  Exec("create table r (k integer, p integer, foreign key (p) references ch)");
  Exec("insert into r values (1, " + std::to_string(Long) + ")");
  EXPECT_EQ(ExecErrorCode("delete from ch where id = 1"), 11455);
  EXPECT_EQ(Count("ch"), std::to_string(Long));
  Exec("drop table r cascade");
  EXPECT_EQ(RowsAffectedBy("delete from ch where id = 1"), 1);
  EXPECT_EQ(Count("ch"), "0");
  EXPECT_EQ(RowsAffectedBy("delete from a2 where id = 1"), 1);
  EXPECT_EQ(Count("a2"), "0");
  EXPECT_EQ(Count("b2"), "0");
  Drop(false);
  // Against SQLite on chains it can follow.
  Lite("pragma foreign_keys = on");
  for (const bool Ring : {false, true}) {
    for (const char *Delete :
         {"delete from ch where id = 1", "delete from ch where id = 200", "delete from ch where id in (100, 300)",
          "delete from ch where id > 350", "delete from ch", "delete from a2 where id = 1",
          "delete from b2 where id = 100", "delete from a2 where id in (50, 150)", "delete from b2 where id = 1",
          "delete from a2"}) {
      SCOPED_TRACE(std::string(Delete) + (Ring ? " (ring)" : ""));
      Make(400, Ring, false);
      Make(400, Ring, true);
      int32_t Affected = -1;
      EXPECT_NO_THROW(Affected = RowsAffectedBy(Delete));
      Lite(Delete);
      EXPECT_EQ(Affected, sqlite3_changes(Db));
      for (const char *T : {"ch", "a2", "b2"})
        EXPECT_EQ(Ours(std::string("select id, p from ") + T + " order by id"),
                  Theirs(std::string("select id, p from ") + T + " order by id"))
            << T;
      Drop(false);
      Drop(true);
    }
  }
}

// Whatever refuses a statement or a row edit part way, a row's own check as it is written (a
// foreign key it breaks by then, a unique key) included, every row the statement and its actions
// changed before, in every table, is put back: rows updated, rows a cascade deleted (with their
// memo values), rows set NULL. A row edit is a table component's Post or Delete of the row whose
// key is Key. Where SQLite, its foreign keys on, refuses the same change too, the rows agree.
TEST_F(SQLAllOrNone, ARowRefusedAsItIsWrittenChangesNoTable) {
  Lite("pragma foreign_keys = on");
  enum TKind { Statement, Post, Delete };
  const std::string SelfRef = "create table s (id integer primary key, par integer, foreign key (par) references s "
                              "on update no action)";
  const std::vector<std::string> Dangling{
      "create table p (id integer primary key)",
      "create table c (k integer primary key, f integer, g integer, foreign key (f) references p on update no "
      "action on delete no action)",
      "insert into p values (11)",
      "insert into p values (12)",
      "insert into p values (13)",
      "insert into c values (1, 11, 0)",
      "insert into c values (2, 13, 0)",
      "insert into c values (3, 12, 0)",
      "pragma foreign_keys = off",
      "delete from p where id = 13",
      "pragma foreign_keys = on"};
  // A p row deleted, or its key changed: its cascade takes or moves its q row before the SET NULL
  // on its c row, whose other key refers to that q row (no action: the q row may go, the c row
  // cannot be written).
  const std::vector<std::string> LeftDangling{
      "create table p (id integer primary key)",
      "create table q (id integer primary key, m memo, foreign key (id) references p on delete cascade on update "
      "cascade)",
      "create table c (k integer primary key, f integer, g integer, foreign key (f) references p on delete set null "
      "on update set null, foreign key (g) references q on delete no action on update no action)",
      "insert into p values (1)",
      "insert into p values (2)",
      "insert into q values (1, 'kept text')",
      "insert into q values (2, 'other text')",
      "insert into c values (1, 1, 1)",
      "insert into c values (2, 2, 2)"};
  // Children given NULL by their parent's change, then a unique key that clashes.
  const std::vector<std::string> Unique{
      "create table p (id integer primary key, u integer unique)",
      "create table c (k integer primary key, f integer, foreign key (f) references p on update set null on delete "
      "set null)",
      "insert into p values (1, 10)",
      "insert into p values (2, 20)",
      "insert into p values (3, 40)",
      "insert into c values (1, 1)",
      "insert into c values (2, 2)"};
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    TKind Kind;
    const char *Change; // a statement; for a row edit, the statement SQLite runs for it
    const char *Table;  // a row edit's table, its key's value and the values Post sets
    int32_t Key;
    std::vector<std::pair<const char *, int32_t>> Sets;
    int32_t Code;
    bool Lite; // SQLite refuses it too
  };
  const TCase Cases[] = {
      {"update: self-reference, a row refers to the row moved before",
       {SelfRef, "insert into s values (1, null)", "insert into s values (4, 1)"},
       Statement,
       "update s set id = id + 1",
       nullptr,
       0,
       {},
       11420,
       true},
      {"update: a row dangling before", Dangling, Statement, "update c set g = g + 1", nullptr, 0, {}, 11420, false},
      {"delete: a row left dangling by a cascade",
       LeftDangling,
       Statement,
       "delete from p",
       nullptr,
       0,
       {},
       11420,
       true},
      {"update: a row left dangling by a cascade",
       LeftDangling,
       Statement,
       "update p set id = id + 10",
       nullptr,
       0,
       {},
       11420,
       true},
      {"update: actions, then a unique clash",
       Unique,
       Statement,
       "update p set id = id + 10, u = u * 2",
       nullptr,
       0,
       {},
       30320,
       true},
      {"post: a row left dangling by a cascade",
       LeftDangling,
       Post,
       "update p set id = 21 where id = 1",
       "p",
       1,
       {{"id", 21}},
       11420,
       true},
      {"post: a row dangling before",
       Dangling,
       Post,
       "update c set g = 1 where k = 2",
       "c",
       2,
       {{"g", 1}},
       11420,
       false},
      {"post: actions, then a unique clash",
       Unique,
       Post,
       "update p set id = 12, u = 20 where id = 1",
       "p",
       1,
       {{"id", 12}, {"u", 20}},
       30320,
       true},
      {"delete: component, a row left dangling by a cascade",
       LeftDangling,
       Delete,
       "delete from p where id = 1",
       "p",
       1,
       {},
       11420,
       true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<std::string> Tables = MakeOnBoth(C.Script);
    const std::vector<std::vector<std::string>> Before = OurRows(Tables);
    if (C.Kind == Statement) {
      EXPECT_EQ(ExecErrorCode(C.Change), C.Code);
    } else {
      TACRTable T;
      OpenInMemory(T, C.Table);
      ASSERT_TRUE(T.Locate(T.Fields(0).FieldName, {TVariant::FromInt(C.Key)}, 0));
      EXPECT_EQ(NativeErrorOf([&] {
                  if (C.Kind == Delete) return T.Delete();
                  T.Edit();
                  for (const auto &[Field, Value] : C.Sets) T.FieldByName(Field).SetAsInteger(Value);
                  T.Post();
                }),
                C.Code);
      if (T.State() == dsEdit) T.Cancel();
      T.Close();
    }
    const bool LiteRuns = sqlite3_exec(Db, C.Change, nullptr, nullptr, nullptr) == SQLITE_OK;
    EXPECT_EQ(LiteRuns, !C.Lite);
    for (size_t I = 0; I < Tables.size(); ++I) {
      const std::string Q = "select * from " + Tables[I];
      EXPECT_EQ(Sorted(Ours(Q)), Before[I]) << Tables[I];
      if (C.Lite) EXPECT_EQ(Sorted(Ours(Q)), Sorted(Theirs(Q))) << Tables[I];
    }
    DropOnBoth(Tables);
  }
}

// A DELETE or UPDATE of many rows of a table that no foreign key refers to or from holds the
// table's lock from its first row to its end, its undo included: another session reading the
// table under its lock sees every row of the statement changed or none, and after a statement
// refused at a late row, none (here the count and the bytes of the live rows, read over and over
// on another thread while the statement runs).
TEST_F(SQLAllOrNone, AnotherSessionSeesAStatementsRowsAllChangedOrNone) {
  struct TCase {
    const char *Statement;
    bool Refused;
  };
  const TCase Cases[] = {
      {"delete from hs where id >= 5000 and id < 35000", false},
      {"delete from hs where k = 1", false},
      {"update hs set x = x + 1", false},
      {"update hs set u = u + 1", true}, // refused at row 39,500, whose new key the last row holds
      {"update hs set x = x + 1 where id < 20000", false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Statement);
    Exec("create table hs (id integer primary key, x integer, k integer, u integer)");
    Exec("create index hsx on hs (x)");
    Exec("insert into hs values (0, 0, 1, 0)");
    FillByDoubling("hs", 40000, ", x + 1 as x, k, u");
    // u unique: odd and falling with id, but 1,000 on the last row.
    Exec("update hs set u = 2 * (39999 - id) + 1");
    Exec("update hs set u = 1000 where id = 39999");
    Exec("create unique index hsu on hs (u)");
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("hs");
    T.Open();
    auto &Data = *static_cast<TACRMemoryTableData *>(T.EngineCursor()->TableData());
    // The live rows' count and a sum of their bytes, read under the table's lock.
    struct TLocked {
      TACRTableData &T;
      explicit TLocked(TACRTableData &A) : T(A) { T.Lock(); }
      ~TLocked() { T.Unlock(); }
    };
    auto Read = [&Data] {
      const TLocked G(Data);
      const TACRMemoryRecordManager &S = *Data.RowStore();
      uint64_t Sum = 0;
      int32_t Row = S.Lowest();
      for (uint8_t R = S.GetRecordCount() > 0 ? grrOK : grrEOF; R == grrOK; R = S.StepRow(grmNext, Row))
        for (int32_t I = 0; I < S.GetRecordSize(); ++I) Sum = Sum * 31 + S.RowAddress(Row)[I];
      return std::pair<int64_t, uint64_t>{S.GetRecordCount(), Sum};
    };
    const auto Before = Read();
    std::set<std::pair<int64_t, uint64_t>> Seen;
    std::atomic<int> Reads{0};
    std::atomic<bool> Done{false};
    std::thread Reader([&] {
      while (!Done.load()) {
        Seen.insert(Read());
        Reads.fetch_add(1);
        // Room for the statement to take the lock between two reads.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
    while (Reads.load() == 0) std::this_thread::yield();
    std::string Error;
    try {
      Exec(C.Statement);
    } catch (const std::exception &E) {
      Error = E.what();
    }
    const int Until = Reads.load() + 3;
    while (Reads.load() < Until) std::this_thread::yield();
    Done = true;
    Reader.join();
    EXPECT_EQ(C.Refused, !Error.empty()) << Error;
    const auto After = Read();
    EXPECT_EQ(C.Refused, After == Before);
    std::set<std::pair<int64_t, uint64_t>> Expected{Before, After};
    EXPECT_EQ(Seen, Expected) << Seen.size() << " states seen";
    T.Close();
    Exec("drop table hs");
  }
}

// Memo, wide memo and BLOB columns compare by their values, as SQLite compares them: =, <>, LIKE,
// IN, BETWEEN, IS NULL and IS NOT NULL in SELECT, UPDATE and DELETE conditions, in a result's
// filter and in Locate, with texts and with each other (a memo with a wide memo raised 30047, IN
// and BETWEEN over them 30044); IS [NOT] NULL answers from the NULL flag.
TEST_F(SQLAllOrNone, MemoAndBLOBColumnsCompareByValue) {
  const std::string Create = "create table mb (id integer, m memo, w widememo, b blob)";
  const std::string Fill[] = {"insert into mb values (1, 'mm', 'mm', 'mm')",
                              "insert into mb values (2, null, null, null)",
                              "insert into mb values (3, 'other text', 'other text', 'other text')",
                              "insert into mb values (4, 'mm', 'MM', 'm')"};
  auto Make = [&] {
    Exec(Create);
    Lite(Create);
    for (const std::string &F : Fill) Exec(F), Lite(F);
  };
  auto Drop = [&] {
    Exec("drop table mb");
    Lite("drop table mb");
  };
  Make();
  // Each condition with SQLite's form of it: a comparison with NULL is false here except "<>",
  // which is true (the engine's rule for conditions), so NULL rows are added where that differs.
  const std::pair<const char *, const char *> Conditions[] = {
      {"m = 'mm'", nullptr},
      {"w = 'mm'", nullptr},
      {"b = 'mm'", nullptr},
      {"m <> 'mm'", "m <> 'mm' or m is null"},
      {"w <> 'mm'", "w <> 'mm' or w is null"},
      {"b <> 'mm'", "b <> 'mm' or b is null"},
      {"m like 'o%'", nullptr},
      {"w like '%text'", nullptr},
      {"b like 'm%'", nullptr},
      {"m is null", nullptr},
      {"w is null", nullptr},
      {"b is null", nullptr},
      {"m is not null", nullptr},
      {"w is not null", nullptr},
      {"b is not null", nullptr},
      {"m = 'mm' and b = 'm'", nullptr},
      {"not (m = 'other text')", "not (m = 'other text') or m is null"},
      // IN and BETWEEN compare as = does; they ignore case, which SQLite is told with NOCASE.
      {"m in ('mm', 'zz')", nullptr},
      {"w in ('other text', 'zz')", nullptr},
      {"b in ('m', 'other text')", nullptr},
      {"m not in ('mm')", nullptr},
      {"b not in ('mm', 'm')", nullptr},
      {"w in ('mm')", "w collate nocase in ('mm')"},
      {"m between 'a' and 'n'", nullptr},
      {"b between 'm' and 'mz'", nullptr},
      {"w between 'n' and 'p'", nullptr},
      {"m not between 'a' and 'n'", nullptr},
      {"b not between 'a' and 'n'", nullptr},
      // Two columns of these kinds compare as texts.
      {"m = w", nullptr},
      {"m <> w", "m <> w or m is null or w is null"},
      {"w = m", nullptr},
      {"b = m", nullptr},
      {"b = w", nullptr},
      {"b = b", nullptr},
      {"m = m and w = w", nullptr},
      {"b in (m, w)", nullptr},
      {"m in (w)", "m collate nocase in (w)"},
      {"m between w and w", "m collate nocase between w and w"},
      {"b between m and w", "b collate nocase between m and w"},
  };
  for (const auto &[C, Lites] : Conditions) {
    SCOPED_TRACE(C);
    const std::string Select = std::string("select id from mb where ") + C + " order by id";
    const std::string LiteSelect = std::string("select id from mb where ") + (Lites ? Lites : C) + " order by id";
    EXPECT_EQ(Ours(Select), Theirs(LiteSelect));
    // UPDATE and DELETE change the rows the condition names.
    const std::string Update = std::string("update mb set id = id + 10 where ") + C;
    EXPECT_EQ(RowsAffectedBy(Update), static_cast<int32_t>(Theirs(LiteSelect).size()));
    Lite(std::string("update mb set id = id + 10 where ") + (Lites ? Lites : C));
    EXPECT_EQ(Ours("select id from mb order by id"), Theirs("select id from mb order by id"));
    const std::string Delete = std::string("delete from mb where ") + C;
    EXPECT_EQ(RowsAffectedBy(Delete), static_cast<int32_t>(Theirs(LiteSelect).size()));
    Lite(std::string("delete from mb where ") + (Lites ? Lites : C));
    EXPECT_EQ(Ours("select id, m, b from mb order by id"), Theirs("select id, m, b from mb order by id"));
    Drop();
    Make();
    // A result's filter.
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL("select id, m, w, b from mb");
    Q.Open();
    Q.SetFilter(C);
    Q.SetFiltered(true);
    std::vector<std::string> Filtered;
    for (Q.First(); !Q.Eof(); Q.Next()) Filtered.push_back(Q.FieldByName("id").AsString());
    Q.Close();
    EXPECT_EQ(Filtered, Theirs(LiteSelect));
  }
  // Locate finds a memo, wide memo or BLOB value, and NULL.
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("mb");
  T.Open();
  struct TLocate {
    const char *Field;
    TVariant Value;
    const char *Id; // nullptr: not found
  } Cases[] = {
      {"m", TVariant::FromString("other text"), "3"}, {"w", TVariant::FromString("MM"), "4"},
      {"b", TVariant::FromString("m"), "4"},          {"m", TVariant::Null(), "2"},
      {"b", TVariant::FromString("absent"), nullptr},
  };
  for (const TLocate &L : Cases) {
    SCOPED_TRACE(L.Field);
    T.First();
    const bool Found = T.Locate(L.Field, {L.Value}, 0);
    EXPECT_EQ(Found, L.Id != nullptr);
    if (Found && L.Id) EXPECT_EQ(T.FieldByName("id").AsString(), L.Id);
  }
  T.Close();
}

} // namespace
