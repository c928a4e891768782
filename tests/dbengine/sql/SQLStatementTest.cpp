// The SQL processor and its statements, run through the query component on in-memory tables.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/core/ACRCursor.h"
#include "dbengine/core/ACRExcept.h"
#include "dbengine/sql/ACRSQLProcessor.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// A query on the in-memory database.
struct TRunner {
  TACRQuery Q;
  TRunner() { Q.SetInMemory(true); }
  // Runs the script; the rows it reports as affected.
  int32_t Exec(const std::string &SQL) {
    Q.SetSQL(SQL);
    Q.ExecSQL();
    return Q.RowsAffected();
  }
  std::pair<int32_t, std::string> Error(const std::string &SQL) {
    return ACRErrorOf([&] { Exec(SQL); });
  }
};

// The rows of an in-memory table as "v|v;v|v", NULL as "NULL".
std::string Rows(const std::string &Table) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Table);
  T.Open();
  std::string Out;
  for (T.First(); !T.Eof(); T.Next()) {
    if (!Out.empty()) Out += ";";
    for (int32_t I = 0; I < T.FieldCount(); ++I) {
      if (I) Out += "|";
      TField &F = T.Fields(I);
      Out += F.IsNull() ? "NULL" : F.AsString();
    }
  }
  T.Close();
  return Out;
}

bool TableExists(const std::string &Name) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Name);
  return T.Exists();
}

class SQLStatement : public ACREngineTest {};

// Every parse error: the command, its native code and the text of the offending token (empty
// for the "Unexpected end" and other messages without one).
struct TParseError {
  const char *SQL;
  int32_t Code;
  const char *Token;
};

TEST_F(SQLStatement, ParseErrorsGiveTheirCodeAndToken) {
  const TParseError Cases[] = {
      // Dispatch on the first token.
      {"drop x", 30149, "x"},
      {"drop", 30150, ""},
      {"create view v", 30147, "view"},
      {"create", 30148, ""},
      {"alter index i", 30151, "index"},
      {"alter", 30152, ""},
      {"rename", 30353, ""},
      {"rename table", 30353, ""},
      {"where a = 1", 30153, "where"},
      {"frobnicate t", 30154, "frobnicate"},
      {"42", 30154, "42"},
      // INSERT.
      {"insert", 30205, ""},
      {"insert t values (1)", 30206, "t"},
      {"insert into", 30161, ""},
      {"insert into (a) values (1)", 30207, "("},
      {"insert into memory", 30161, ""},
      {"insert into t valuse (1)", 30246, "valuse"},
      {"insert into t values 1", 30214, "1"},
      {"insert into t values (1 2)", 30212, "2"},
      {"insert into t values (1, 2) 3", 30246, "3"},
      {"insert into t (a b) values (1)", 30212, "b"},
      {"insert into t (a, ) values (1)", 2156, ")"},
      {"insert into t (a)", 30213, ""},
      {"insert into t (a, b) values (1)", 30379, ""},
      {"insert into t values (1, )", 30357, ")"},
      {"insert into t password 'x' values (1)", 30377, ""},
      // UPDATE.
      {"update", 30161, ""},
      {"update ()", 30217, "("},
      {"update t a = 1", 30220, "a"},
      {"update t set a = 1, b", 30221, "b"},
      {"update t set a 1", 30221, "1"},
      {"update t set a = 1 b = 2", 30222, "b"},
      {"update t set a = 1,", 30223, ""},
      {"update t set a = 1 where a = 1 junk", 30246, "junk"},
      {"update t password 'x' set a = 1", 30377, ""},
      // DELETE.
      {"delete", 30224, ""},
      {"delete t", 30184, "t"},
      {"delete from t wher a = 1", 30246, "wher"},
      {"delete from t where a = 1 b", 30246, "b"},
      {"delete from ()", 30180, "("},
      // CREATE TABLE.
      {"create table", 30249, ""},
      {"create table 'q' (a integer)", 30230, "q"},
      {"create table memory (a integer)", 30231, "("},
      {"create table t a integer", 30226, "a"},
      {"create table t (a varchar)", 30233, ")"},
      {"create table t (a varchar(x))", 30235, "x"},
      {"create table t (a varchar(10 x))", 30236, "x"},
      {"create table t (a foo)", 30232, "foo"},
      {"create table t (a ())", 30228, "("},
      {"create table t (, a integer)", 30227, ","},
      {"create table t (a integer) x", 30246, "x"},
      {"create table t (a integer default 1 default 2)", 30299, ""},
      {"create table t (a integer not 5)", 30237, "5"},
      {"create table t (a integer not primary)", 2011, "primary"},
      {"create table t (a integer 5 6)", 30229, "5"},
      {"create table t (id autoinc(foo))", 30294, "foo"},
      {"create table t (id autoinc(float))", 30295, ""},
      {"create table t (id autoinc(increment x))", 30292, "x"},
      {"create table t (id autoinc(increment 99999999999999999999))", 30291, "99999999999999999999"},
      {"create table t (a integer, primary key x y)", 30327, "y"},
      {"create table t (a integer, primary key (5))", 30244, "5"},
      {"create table t (a integer, primary key (a b))", 30245, "b"},
      {"create table t (a integer, foreign x)", 11467, "x"},
      {"create table t (a integer, foreign key k a)", 11468, "a"},
      {"create table t (a integer, foreign key (5))", 11469, "5"},
      {"create table t (a integer, foreign key (a b))", 11470, "b"},
      {"create table t (a integer, foreign key (a) x)", 11477, "x"},
      {"create table t (a integer, foreign key (a) references 5)", 11478, "5"},
      {"create table t (a integer, foreign key (a) references u match x)", 11471, "x"},
      {"create table t (a integer, foreign key (a) references u on x)", 11472, "x"},
      {"create table t (a integer, foreign key (a) references u on delete cascade on delete cascade)", 11473,
       "delete"},
      {"create table t (a integer, foreign key (a) references u on delete set x)", 11474, "x"},
      {"create table t (a integer, foreign key (a) references u on delete no x)", 11475, "x"},
      {"create table t (a integer, foreign key (a) references u on delete x)", 11476, "x"},
      // DROP, ALTER, RENAME TABLE.
      {"drop table", 30251, ""},
      {"drop table t x", 30246, "x"},
      {"alter table", 30261, ""},
      {"alter table t 5", 30253, "5"},
      {"alter table t frob", 30252, "frob"},
      {"alter table t add c integer", 30226, "c"},
      {"alter table t drop constraint 5", 11495, "5"},
      {"alter table t drop constraint c x", 11496, "x"},
      {"alter table t drop 5", 10408, "5"},
      {"alter table t drop a, 5", 10406, "5"},
      {"alter table t rename a b", 30352, "b"},
      {"rename t u", 30355, "u"},
      {"rename table t to u v", 30246, "v"},
      // Indexes.
      {"create unique foo", 30267, "foo"},
      {"create unique table", 30268, "table"},
      {"create index ()", 30269, "("},
      {"create index if x", 11236, "x"},
      {"create index if table", 11237, "table"},
      {"create index if not x", 11238, "x"},
      {"create index if not table", 11239, "table"},
      {"create index ix x", 30270, "x"},
      {"create index ix table", 30271, "table"},
      {"create index ix on ()", 30272, "("},
      {"create index ix on memory ()", 11301, "("},
      {"create index ix on t a", 30273, "a"},
      {"create index ix on t (,)", 30274, ","},
      {"create index ix on t (a) x", 30246, "x"},
      {"create index ix on t (password 'p')", 30377, ""},
      {"drop index", 30278, ""},
      {"drop index if x", 11241, "x"},
      {"drop index if table", 11242, "table"},
      {"drop index if exists", 11243, ""},
      {"drop index memory ()", 11302, "("},
      {"drop index t", 30279, ""},
      {"drop index ix", 30279, ""},
      {"drop index t x", 30280, "x"},
      {"drop index t.", 30281, ""},
      {"drop index t.ix password 'p'", 30377, ""},
      {"drop index t.ix x", 30246, "x"},
      // Transactions.
      {"start", 10845, ""},
      {"start work", 10846, "work"},
      {"commit x", 30246, "x"},
      {"commit noflush x", 30246, "x"},
      {"rollback x", 30246, "x"},
      // Queries.
      {"select a from t", 30378, ""},
  };
  for (const TParseError &C : Cases) {
    TRunner R;
    const auto [Code, Message] = R.Error(C.SQL);
    EXPECT_EQ(C.Code, Code) << C.SQL << ": " << Message;
    if (*C.Token) EXPECT_NE(Message.find(std::string("'") + C.Token + "'"), std::string::npos) << C.SQL << ": " << Message;
  }
}

// Line and column are those of the offending token; for an early end, of the command's last
// token.
TEST_F(SQLStatement, ErrorsNameTheirPlace) {
  const struct {
    const char *SQL;
    const char *Message;
  } Cases[] = {
      {"delete from t\n  wher a = 1", "Unexpected token 'wher' found at line 2, column 3 - Native error: 30246"},
      {"drop x", "Object type keyword expected, but 'x' found at line 1, column 6 - Native error: 30149"},
      {"drop   ", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30150"},
      {"insert into t values (1,\n 2 3)", "')' or ',' symbol expected, but '3' found at line 2, column 4 - Native error: 30212"},
      {"create table t (a varchar)", "'(' symbol expected, but ')' found at line 1, column 26 - Native error: 30233"},
  };
  for (const auto &C : Cases) {
    TRunner R;
    EXPECT_EQ(C.Message, R.Error(C.SQL).second) << C.SQL;
  }
}

} // namespace
