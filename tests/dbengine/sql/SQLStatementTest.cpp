// The SQL processor and its statements, run through the query component on in-memory tables.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRSQLProcessor.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// A query on the in-memory database.
struct TRunner : TACRScriptRunner {
  // The native code and message of the error the script raises; errors the dataset layer
  // passes on as database errors carry the code at the end of their message.
  std::pair<int32_t, std::string> Error(const std::string &SQL) {
    // The EACRException handler comes first, so an error of that type is read from its NativeError
    // field and Message(); any other Exception has its code recovered from the text of its message
    // instead.
    try {
      Exec(SQL);
    } catch (const EACRException &E) {
      return {E.NativeError, E.Message()};
    } catch (const Exception &E) {
      return NativeErrorInMessage(E.Message());
    }
    // A script that runs to its end yields code 0 and an empty message, which the tests read as
    // "no error" (for example EXPECT_NE(0, ...) on the code).
    return {0, ""};
  }
};

// The rows of an in-memory table as "v|v;v|v", NULL as "NULL".
std::string Rows(const std::string &Table) { return TableRowsText(Table); }

// Asks, without opening it, whether an in-memory table of that name exists; the rename and drop
// checks need this to turn false once the old name is gone.
bool TableExists(const std::string &Name) {
  TACRTable T;
  // The in-memory flag is set before the name, so the lookup and the later Open address the
  // in-memory database.
  T.SetInMemory(true);
  T.SetTableName(Name);
  return T.Exists();
}

// The table's columns ("name:adv type:size[:req]") and indexes ("name=fields[/desc][/nocase]+opts").
std::string Metadata(const std::string &Table) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Table);
  T.Open();
  std::string Out;
  // Each field is written as "name:type:size", then ":req" when it is required and ":def=value"
  // when it has a non-null default, each followed by a space; for example "c integer default 1 +
  // 2" shows as "c:7:0:def=3", which shows the default expression is stored already evaluated.
  for (int32_t I = 0; I < T.AdvFieldDefs().GetCount(); ++I) {
    const TACRAdvFieldDef &F = *T.AdvFieldDefs().GetItem(I);
    Out += F.Name + ":" + std::to_string(F.FieldType) + ":" + std::to_string(F.Size) + (F.Required ? ":req" : "") +
           (F.DefaultValue && !F.DefaultValue->IsNull() ? ":def=" + F.DefaultValue->GetAsString() : "") + " ";
  }
  // The index definitions are refreshed from the opened table before they are counted and read.
  T.IndexDefs().Update();
  for (int32_t I = 0; I < T.IndexDefs().Count(); ++I) {
    // Each index is written as "[name=fields/descfields/caseinsfields+options]"; for example the
    // unique index on (a desc nocase, b) begins "[ix=a;b/a/a+", because its fields are joined with
    // ';' and only a is descending and case-insensitive.
    const TIndexDef &X = T.IndexDefs().Items(I);
    Out += "[" + X.Name + "=" + X.Fields + "/" + X.DescFields + "/" + X.CaseInsFields + "+" +
           std::to_string(X.Options) + "]";
  }
  // The table is closed here, so each call to Metadata opens and closes the table on its own.
  T.Close();
  return Out;
}

// Has no members of its own; every test gets its engine set-up from ACREngineTest.
class SQLStatement : public ACREngineTest {};

// A query-expression node as a number: 0 a SELECT block, 1 UNION, 2 EXCEPT, 3 INTERSECT.
int NodeKind(const TACRQueryExprNode &N) {
  // SELECT blocks are tested first because Operator only has meaning on set-operation nodes; an
  // operator outside the three cases falls through to -1, which no expected value in these tests
  // uses.
  if (N.Kind == TACRQueryExprNode::TKind::Select) return 0;
  switch (N.Operator) {
  case TACRSetOperator::Union: return 1;
  case TACRSetOperator::Except: return 2;
  case TACRSetOperator::Intersect: return 3;
  }
  return -1;
}

// Every parse error: the command, its native code and the text of the offending token (empty
// for the "Unexpected end" and other messages without one).
struct TParseError {
  // The command text, run as a whole script.
  const char *SQL;
  // The expected native error code.
  int32_t Code;
  // The expected token, which must appear in single quotes in the message; an empty string skips
  // that check.
  const char *Token;
};

// Each case runs on a fresh runner. In the query cases at the end, a command that parses fails
// with 10303 only when the table is looked up, which separates parse failures from run failures.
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
      {"insert into memory (a) values (1)", 30208, "("},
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
      {"update memory ()", 30218, "("},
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
      {"delete from memory ()", 30180, "("},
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
      {"create table t (a integer, foreign key (a) references u on delete cascade on delete cascade)", 11473, "delete"},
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
      // Conditions and values need their operators, commas and parentheses.
      {"delete from t where (a = 1 b = 2)", 30372, "b"},
      {"delete from t where a in (1 3)", 30066, "a"},
      {"update t set a = (1 2)", 30071, "2"},
      {"delete from t where (a = 1) (b = 2)", 30246, "("},
      {"delete from t where a = 1 or", 30070, ""},
      {"insert into t values ((1) (2))", 30212, "("},
      // Unclosed parentheses are the lexer's.
      {"delete from t where (a = 1 or (b = 2)", 30059, ""},
      {"insert into t values (1, 2", 30059, ""},
      // Queries: parsed, then run; the table does not exist here.
      {"select a from t", 10303, ""},
      {"select * from t", 10303, ""},
      {"(select a from t)", 10303, ""},
      {"insert into t select a from u", 10303, ""},
      {"select", 30161, ""},
      {"select top x a from t", 30158, "x"},
      {"select top 10, x a from t", 30159, "x"},
      {"select a b c from t", 30184, "c"},
      {"select a as 5 from t", 30162, "5"},
      {"select from t", 30164, "from"},
      {"select a, from t", 30163, "from"},
      {"select a into 5 from t", 30165, "5"},
      {"select a into memory 5 from t", 30165, "5"},
      {"select a from 5", 30180, "5"},
      {"select a from t, 5", 30181, "5"},
      {"select a from (5)", 30179, "5"},
      {"select a from t into b", 11337, ""},
      {"select a from t group x", 30185, "x"},
      {"select a from t group by a + 1", 10409, "a"},
      {"select a from t order x", 30188, "x"},
      {"select a from t order by index 5", 11244, "5"},
      {"select a from t order by ,", 30187, ","},
      {"select a from t order by a, (b)", 30189, "("},
      {"select a from t order by t. ,", 30186, ","},
      {"select a from t cross x", 30168, "x"},
      {"select a from t natural x", 30169, "x"},
      {"select a from t inner x", 30170, "x"},
      {"select a from t left x", 30171, "x"},
      {"select a from t right x", 30172, "x"},
      {"select a from t full x", 30173, "x"},
      {"select a from t left outer x", 30174, "x"},
      {"select a from t inner where", 30175, "where"},
      {"select a from t join 5", 30176, "5"},
      {"select a from t join u using x", 30167, "x"},
      {"select a from t as 5", 30177, "5"},
      {"select a from t password 'p'", 30377, ""},
      {"select a from t union corresponding by a select b from u", 30193, "a"},
      {"select a from t union 5", 30194, "5"},
      {"select a from t wher a = 1", 30246, "a"},
      {"select a from t where a = 1 x", 30246, "x"},
      {"select a from t order by a x", 30246, "x"},
      {"(select a from t) x", 30246, "x"},
      {"insert into t select a from u x y", 30246, "y"},
  };
  // A new runner per case keeps the effects and state of one command away from the next.
  for (const TParseError &C : Cases) {
    TRunner R;
    const auto [Code, Message] = R.Error(C.SQL);
    // The message is streamed with the failure so that a wrong code shows which error was actually
    // raised.
    EXPECT_EQ(C.Code, Code) << C.SQL << ": " << Message;
    // Testing the first character skips the check for empty tokens; otherwise "drop x" must
    // produce a message containing 'x' in quotes.
    if (*C.Token)
      EXPECT_NE(Message.find(std::string("'") + C.Token + "'"), std::string::npos) << C.SQL << ": " << Message;
  }
}

// Line and column are those of the offending token; for an early end, of the command's last
// token.
TEST_F(SQLStatement, ErrorsNameTheirPlace) {
  // The whole message is compared, including the position and the " - Native error: N" suffix.
  // Columns count from 1: in "create table t (a varchar)" the ')' is the 26th character, so the
  // message says column 26.
  const struct {
    const char *SQL;
    const char *Message;
  } Cases[] = {
      {"delete from t\n  wher a = 1", "Unexpected token 'wher' found at line 2, column 3 - Native error: 30246"},
      {"drop x", "Object type keyword expected, but 'x' found at line 1, column 6 - Native error: 30149"},
      {"drop   ", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30150"},
      {"insert into t values (1,\n 2 3)",
       "')' or ',' symbol expected, but '3' found at line 2, column 4 - Native error: 30212"},
      {"create table t (a varchar)", "'(' symbol expected, but ')' found at line 1, column 26 - Native error: 30233"},
      {"select a,\n  s + from t", "Expression expected, but 's' found at line 2, column 3 - Native error: 30160"},
      {"insert into t values\n (1, )", "Error parsing parameter ')' at line 2, column 6 - Native error: 30357"},
  };
  // Only the message is compared here; the codes are covered by the previous test.
  for (const auto &C : Cases) {
    TRunner R;
    EXPECT_EQ(C.Message, R.Error(C.SQL).second) << C.SQL;
  }
}

// A script runs command by command: empty commands are passed over, the affected rows add up,
// and the first failing command ends the run with the earlier commands' effects kept.
TEST_F(SQLStatement, ScriptSemantics) {
  // One runner serves the whole test, so every step sees the table as the steps before it left it.
  TRunner R;
  EXPECT_EQ(0, R.Exec("create table t (a integer, b varchar(10))"));
  // Exec returns the rows affected summed over the script: three inserts give 3, and the empty
  // commands between the separators add nothing.
  EXPECT_EQ(3,
            R.Exec("insert into t values (1, 'x');; ;insert into t values (2, 'y');\n;insert into t (a) values (3);"));
  // The third insert names only a, so its b is NULL.
  EXPECT_EQ("1|x;2|y;3|NULL", Rows("t"));
  EXPECT_EQ(0, R.Exec(" ;; ; "));
  // The failing command changes nothing, the ones after it do not run.
  EXPECT_EQ(30246, R.Error("insert into t values (4, 'p'); delete from t wher a = 1; delete from t").first);
  EXPECT_EQ("1|x;2|y;3|NULL;4|p", Rows("t"));
  EXPECT_EQ(30246, R.Error("delete from t wher a = 1").first);
  EXPECT_EQ("1|x;2|y;3|NULL;4|p", Rows("t"));
  // Rows affected are kept after the processor is gone.
  EXPECT_EQ(2, R.Exec("delete from t where a > 2; update t set b = 'z' where a = 9"));
  EXPECT_FALSE(R.Q.Prepared());
  EXPECT_EQ(nullptr, R.Q.Processor()); // the last command went with the processor
  EXPECT_EQ(2, R.Q.RowsAffected());
  // Too short and empty texts.
  EXPECT_EQ(30142, R.Error(";").first);
  EXPECT_EQ(20034, R.Error("").first);
  // Opening a script without a result set.
  R.Q.SetSQL("insert into t values (7, 'o')");
  // Open on a command that returns no rows raises 30384 and leaves the query inactive. The delete
  // below still affects 1 row, which shows the row 7|o was inserted before the error was raised.
  EXPECT_EQ(30384, ACRErrorOf([&] { R.Q.Open(); }).first);
  EXPECT_FALSE(R.Q.Active());
  // A changed text unprepares; Prepare holds the processor across runs.
  R.Q.SetSQL("delete from t where a = 7");
  R.Q.Prepare();
  R.Q.ExecSQL();
  EXPECT_TRUE(R.Q.Prepared());
  EXPECT_EQ(1, R.Q.RowsAffected());
  // Unprepare releases the processor but keeps the affected count of the last run.
  R.Q.Unprepare();
  EXPECT_EQ(1, R.Q.RowsAffected());
  EXPECT_EQ("1|x;2|y", Rows("t"));
}

// Values reach SQL through parameters only: a text that looks like SQL is stored as text.
TEST_F(SQLStatement, ParametersCarryValues) {
  TRunner R;
  R.Exec("create table t (a integer, b varchar(40), c float)");
  // The three names :a, :b and :c in the text become three parameters.
  R.Q.SetSQL("insert into t (a, b, c) values (:a, :b, :c)");
  ASSERT_EQ(3, R.Q.Params().Count());
  R.Q.Params().ParamByName("a").SetValue(TVariant::FromInt(5));
  // The quote, semicolon and comment marker go in as a value, so they end up stored as text and no
  // second statement runs.
  R.Q.Params().ParamByName("b").SetValue(TVariant::FromString("x'); drop table t; --"));
  // A Null variant stores SQL NULL in c.
  R.Q.Params().ParamByName("c").SetValue(TVariant::Null());
  R.Q.ExecSQL();
  EXPECT_EQ("5|x'); drop table t; --|NULL", Rows("t"));
  // With ParamCheck the values of names that remain are kept.
  R.Q.SetSQL("update t set a = :a + 1 where b = :b");
  EXPECT_EQ("5", R.Q.Params().ParamByName("a").AsString());
  R.Q.ExecSQL();
  EXPECT_EQ(1, R.Q.RowsAffected());
  EXPECT_EQ("6|x'); drop table t; --|NULL", Rows("t"));
  // A value the engine has no type for is refused.
  R.Q.Params().ParamByName("a").SetValue(TVariant::FromArray({TVariant::FromInt(1)}));
  EXPECT_EQ(30382, R.Error("update t set a = :a + 1 where b = :b").first);
  EXPECT_EQ("6|x'); drop table t; --|NULL", Rows("t"));
}

struct TDMLCase {
  // Run through a fresh runner for each case.
  const char *SQL;
  // -1 together with Error means that any non-zero code is accepted.
  int32_t Rows; // rows affected, or the native error code when Error is set
  // When set, the command must fail and Rows holds the error instead of a count.
  bool Error;
  // Written in the index order of a, with NULL keys first, as "insert into t" shows by putting its
  // all-NULL row ahead of 1|x.
  const char *Table; // the rows of t afterwards
};

// INSERT, UPDATE and DELETE on a table of (a, b) holding 1|x, 2|y, 3|NULL, with an index on a
// so that changed rows move in the index order while the statement walks it.
TEST_F(SQLStatement, DataChangingStatements) {
  // For example, "update t set a = a + 1 where a < 3" turns 1 into 2 and 2 into 3 while walking
  // the index on a; the count of 2 and the result 2|x;3|y show that each matching row is changed
  // once, even though its new key lands further along the walk.
  const TDMLCase Cases[] = {
      {"insert into t values (4, 'w')", 1, false, "1|x;2|y;3|NULL;4|w"},
      {"insert into t (b, a) values ('q', 5)", 1, false, "1|x;2|y;3|NULL;5|q"},
      {"insert into t (a) values (9)", 1, false, "1|x;2|y;3|NULL;9|NULL"},
      {"insert into t", 1, false, "NULL|NULL;1|x;2|y;3|NULL"},
      {"insert into t values (1 + 6, 'a' || 'b')", 1, false, "1|x;2|y;3|NULL;7|ab"},
      {"insert into t values (4)", 1, false, "1|x;2|y;3|NULL;4|NULL"},
      {"insert into t (a) values (1, 2)", 30379, true, "1|x;2|y;3|NULL"},
      {"insert into t values (1, 'x', 3)", 30380, true, "1|x;2|y;3|NULL"},
      {"insert into t (nosuch) values (1)", 30259, true, "1|x;2|y;3|NULL"},
      {"insert into t values ('abc', 'x')", -1, true, "1|x;2|y;3|NULL"},
      {"update t set a = 'abc' where a = 2", -1, true, "1|x;2|y;3|NULL"},
      {"insert into nosuch values (1)", -1, true, "1|x;2|y;3|NULL"},
      {"update t set a = a + 1 where a < 3", 2, false, "2|x;3|y;3|NULL"},
      {"update t set a = a + 10", 3, false, "11|x;12|y;13|NULL"},
      {"update t set b = 'z'", 3, false, "1|z;2|z;3|z"},
      {"update t set b = null where a = 2", 1, false, "1|x;2|NULL;3|NULL"},
      {"update t set a = b where a = 9", 0, false, "1|x;2|y;3|NULL"},
      {"update t set b = 'k', a = a * 2 where b is null", 1, false, "1|x;2|y;6|k"},
      // Rows of one key in the order of their records, as SQLite's index keeps them by rowid.
      {"update t set a = a - 1, b = 'm' where a > 1 and b = 'y'", 1, false, "1|x;1|m;3|NULL"},
      {"update t set nosuch = 1", 30259, true, "1|x;2|y;3|NULL"},
      {"update nosuch set a = 1", -1, true, "1|x;2|y;3|NULL"},
      {"update t set a = 1 where nosuch = 1", -1, true, "1|x;2|y;3|NULL"},
      {"delete from t where a = 2", 1, false, "1|x;3|NULL"},
      {"delete from t where a >= 2 or b = 'x'", 3, false, ""},
      {"delete from t where b is null", 1, false, "1|x;2|y"},
      {"delete from t", 3, false, ""},
      {"delete from memory t where a in (1, 3)", 2, false, "2|y"},
      {"delete from nosuch", -1, true, "1|x;2|y;3|NULL"},
  };
  // Each case rebuilds t from nothing: the leading drop is no error when t is missing, then t gets
  // the index ia on a and its three rows.
  for (const TDMLCase &C : Cases) {
    TRunner R;
    R.Exec("drop table t; create table t (a integer, b varchar(10)); create index ia on memory t (a);"
           "insert into t values (1, 'x'); insert into t values (2, 'y'); insert into t (a) values (3)");
    if (C.Error) {
      const auto [Code, Message] = R.Error(C.SQL);
      // A case with a non-negative Rows must fail with exactly that code; with -1 any non-zero
      // code passes.
      if (C.Rows >= 0) EXPECT_EQ(C.Rows, Code) << C.SQL << ": " << Message;
      else EXPECT_NE(0, Code) << C.SQL;
    } else {
      EXPECT_EQ(C.Rows, R.Exec(C.SQL)) << C.SQL;
    }
    // Rows in the index order of a.
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("t");
    T.SetIndexName("ia");
    T.Open();
    std::string Got;
    for (T.First(); !T.Eof(); T.Next()) {
      if (!Got.empty()) Got += ";";
      // The rows use the same "v|v;v|v" form with "NULL" as Rows() produces, so that they compare
      // directly with C.Table.
      Got += (T.Fields(0).IsNull() ? "NULL" : T.Fields(0).AsString()) + "|" +
             (T.Fields(1).IsNull() ? "NULL" : T.Fields(1).AsString());
    }
    T.Close();
    EXPECT_EQ(C.Table, Got) << C.SQL;
  }
}

// The same statements run on SQLite give the same rows.
TEST_F(SQLStatement, DataChangesAgreeWithSQLite) {
  // Each step runs on both engines and is checked by count and rows. Traced: after the inserts and
  // the first two updates the rows are 2|x, 3|y, 3|w, 5|q; the doubling step changes 3 rows into
  // 6|y!, 6|w!, 10|q!; the delete removes 3 rows; and the table ends as 2|x;10|NULL.
  const char *Script[] = {
      "insert into t values (1, 'x')",          "insert into t values (2, 'y')",
      "insert into t (a) values (3)",           "insert into t (b, a) values ('q', 5)",
      "update t set a = a + 1 where a < 3",     "update t set b = 'w' where b is null",
      "insert into t values (10, 'ten')",       "update t set a = a * 2, b = b || '!' where a >= 3 and a <= 5",
      "delete from t where a = 6 or b = 'ten'", "update t set b = null where a > 8",
      "insert into t values (-4, 'neg')",       "update t set a = -a where a < 0",
      "delete from t where b like 'n%'",
  };
  sqlite3 *Db = nullptr;
  // The SQLite database lives in memory and is closed at the end of the test; the table create is
  // not checked, while every script step must return SQLITE_OK.
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &Db));
  sqlite3_exec(Db, "create table t (a integer, b varchar(10))", nullptr, nullptr, nullptr);
  TRunner R;
  R.Exec("create table t (a integer, b varchar(10))");
  for (const char *SQL : Script) {
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db, SQL, nullptr, nullptr, nullptr)) << SQL;
    const int32_t Ours = R.Exec(SQL);
    // sqlite3_changes counts the rows changed by the most recent statement, which matches Exec's
    // count for a single command.
    EXPECT_EQ(sqlite3_changes(Db), Ours) << SQL;
    std::vector<std::string> Theirs;
    sqlite3_stmt *St = nullptr;
    // SQLite's rows are read without ORDER BY, so the comparison with Rows("t") also requires both
    // engines to list the rows in the same order.
    sqlite3_prepare_v2(Db, "select a, b from t", -1, &St, nullptr);
    while (sqlite3_step(St) == SQLITE_ROW) {
      // The column type is tested first because sqlite3_column_text returns a null pointer for a
      // NULL value.
      auto Text = [&](int I) {
        return sqlite3_column_type(St, I) == SQLITE_NULL
                   ? std::string("NULL")
                   : std::string(reinterpret_cast<const char *>(sqlite3_column_text(St, I)));
      };
      Theirs.push_back(Text(0) + "|" + Text(1));
    }
    // Each step's statement is finalized before the next sqlite3_exec runs.
    sqlite3_finalize(St);
    std::string Expected;
    for (const auto &Row : Theirs) Expected += (Expected.empty() ? "" : ";") + Row;
    EXPECT_EQ(Expected, Rows("t")) << SQL;
  }
  sqlite3_close(Db);
}

// CREATE, ALTER, DROP and RENAME TABLE and the index statements, by the table's metadata.
TEST_F(SQLStatement, TableDefinitions) {
  TRunner R;
  // An AutoInc column shows type 12 and the Integer columns type 7, all with size 0.
  R.Exec("create table tmpSearchRes1 (id AutoInc, NoteId Integer, WordId Integer, WrdPosition Integer)");
  EXPECT_EQ("id:12:0 NoteId:7:0 WordId:7:0 WrdPosition:7:0 ", Metadata("tmpSearchRes1"));
  R.Exec("create table t (a integer primary key, b varchar(20) unique not null, c integer default 1 + 2)");
  const std::string M = Metadata("t");
  // find returning 0 means the metadata starts with this text: not null becomes ":req", the
  // default 1 + 2 is stored as 3, and the first index is the primary key on a, whose name starts
  // with C_PK$.
  EXPECT_EQ(0u, M.find("a:7:0 b:2:20:req c:7:0:def=3 [C_PK$a")) << M;
  // "=a//+1]" closes the primary-key index (field a, no descending or case-insensitive fields,
  // options 1), and the unique constraint on b follows it as its own index.
  EXPECT_NE(std::string::npos, M.find("=a//+1][C_Unique$b")) << M;
  // A second create with a name already in use fails with 30247, and its message names the table.
  EXPECT_EQ(30247, R.Error("create table t (x integer)").first);
  EXPECT_NE(std::string::npos, R.Error("create table t (x integer)").second.find("Table 't' already exists"));
  // AutoInc width and options.
  R.Exec("create table ai (id autoinc(largeint, increment 10, initialvalue 5), v integer);"
         "insert into ai (v) values (1); insert into ai (v) values (2)");
  // autoinc(largeint) gives type 16. With initialvalue 5 and increment 10 the first generated
  // value is 15, not 5, and the next is 25.
  EXPECT_EQ(0u, Metadata("ai").find("id:16:0 ")) << Metadata("ai");
  EXPECT_EQ("15|1;25|2", Rows("ai"));
  // Dropping a missing table is no error.
  EXPECT_EQ(0, R.Exec("drop table nosuch"));
  // ALTER TABLE.
  R.Exec("create table u (a integer, b integer, c integer, d integer); insert into u values (1, 2, 3, 4)");
  // The row that already exists gets the new column's default 'q'.
  R.Exec("alter table u add (e varchar(5) default 'q')");
  EXPECT_EQ("1|2|3|4|q", Rows("u"));
  // A single DROP removes both c and d.
  R.Exec("alter table u drop c, d");
  EXPECT_EQ("1|2|q", Rows("u"));
  R.Exec("alter table u rename a to aa");
  // The renamed column keeps its place and its type; e keeps varchar(5).
  EXPECT_EQ(0u, Metadata("u").find("aa:7:0 b:7:0 e:2:5")) << Metadata("u");
  EXPECT_NE(0, R.Error("alter table u add (b integer)").first);
  // MODIFY changes the type of b from 7 to 8 and keeps its data.
  R.Exec("alter table u modify (b largeint)");
  EXPECT_EQ(0u, Metadata("u").find("aa:7:0 b:8:0")) << Metadata("u");
  // Three forms of rename are covered, RENAME, RENAME TABLE and ALTER TABLE ... RENAME TO, and the
  // rows follow the table each time.
  R.Exec("rename u to v");
  EXPECT_FALSE(TableExists("u"));
  EXPECT_EQ("1|2|q", Rows("v"));
  R.Exec("rename table v to w; alter table w rename to x");
  EXPECT_EQ("1|2|q", Rows("x"));
  R.Exec("drop table x");
  EXPECT_FALSE(TableExists("x"));
  // Indexes: without MEMORY the index statements address the database of the query's own
  // name, with it the in-memory table.
  R.Exec("create table n (a varchar(10), b integer)");
  R.Exec("create unique index ix on memory n (a desc nocase, b)");
  EXPECT_NE(std::string::npos, Metadata("n").find("[ix=a;b/a/a+")) << Metadata("n");
  // A second index with the same name fails; with IF NOT EXISTS the same statement runs without
  // error and affects 0 rows.
  EXPECT_NE(0, R.Error("create index ix on memory n (b)").first);
  EXPECT_EQ(0, R.Exec("create index if not exists ix on memory n (b)"));
  R.Exec("drop index memory n.ix");
  EXPECT_EQ(std::string::npos, Metadata("n").find("[ix="));
  // IF EXISTS turns a missing index into no error, while the plain drop of the same index fails.
  EXPECT_EQ(0, R.Exec("drop index if exists memory n.nosuch"));
  EXPECT_NE(0, R.Error("drop index memory n.nosuch").first);
}

// Column options reach the field definitions and the table's checks.
TEST_F(SQLStatement, ColumnOptions) {
  TRunner R;
  // The blob options, the value bounds and the nullability all end up in the field definitions
  // checked below.
  R.Exec("create table o (p blob blobblocksize 4096 blobcompressionalgorithm zlib blobcompressionmode 5,"
         " m integer minvalue 2 maxvalue 10 not null, n integer null nominvalue,"
         " k autoinc(smallint minvalue 3 maxvalue 90 cycled increment 2) )");
  {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("o");
    T.Open();
    const TACRAdvFieldDef &P = *T.AdvFieldDefs().FindFieldDef("p");
    EXPECT_EQ(4096, P.BLOBBlockSize);
    EXPECT_EQ(caZLib, P.BLOBCompressionAlgorithm);
    EXPECT_EQ(5, P.BLOBCompressionMode);
    const TACRAdvFieldDef &M = *T.AdvFieldDefs().FindFieldDef("m");
    EXPECT_TRUE(M.Required);
    ASSERT_TRUE(M.MinValue && M.MaxValue);
    EXPECT_EQ(2, M.MinValue->GetAsLargeInt());
    EXPECT_EQ(10, M.MaxValue->GetAsLargeInt());
    EXPECT_FALSE(T.AdvFieldDefs().FindFieldDef("n")->Required);
    // A smallint autoinc with minvalue 3, maxvalue 90, cycled and increment 2 keeps all four
    // settings and becomes the small-integer autoinc type.
    const TACRAdvFieldDef &K = *T.AdvFieldDefs().FindFieldDef("k");
    EXPECT_EQ(aftAutoIncSmallInt, K.FieldType);
    EXPECT_EQ(3, K.AutoIncMinValue);
    EXPECT_EQ(90, K.AutoIncMaxValue);
    EXPECT_TRUE(K.AutoIncCycle);
    EXPECT_EQ(2, K.AutoIncIncrement);
    T.Close();
  }
  // 11 is above m's maxvalue of 10 and fails with 30030, while 10 itself is accepted, so the bound
  // is inclusive.
  EXPECT_EQ(30030, R.Error("insert into o (m) values (11)").first);
  EXPECT_EQ(1, R.Exec("insert into o (m) values (10)"));
}

// The in-memory database keeps no transactions: the statements raise instead of pretending.
TEST_F(SQLStatement, TransactionsAreRefusedInMemory) {
  TRunner R;
  // Every statement runs on the same runner; any non-zero code passes, so the test does not depend
  // on which error each one raises.
  for (const char *SQL : {"start transaction", "commit", "commit noflush", "rollback"})
    EXPECT_NE(0, R.Error(SQL).first) << SQL;
}

// A table's generated script, run through the processor, gives the same columns, keys and rows.
TEST_F(SQLStatement, GeneratedScriptsRebuildTheirTables) {
  // "wordint" is written as "word" in the SQL and in Kinds, which is the name the parameter choice
  // below tests for.
  const char *Types[] = {"integer", "varchar(12)", "largeint", "smallint", "float", "boolean", "wordint"};
  // A fixed seed means the 12 rounds draw the same columns, types and values on every run.
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 12; ++Round) {
    TRunner R;
    // Each round has 1 to 5 columns after the AutoInc key.
    const int Columns = 1 + static_cast<int>(Rng() % 5);
    std::string Create = "drop table [r t]; create table [r t] (id autoinc primary key";
    std::vector<std::string> Kinds;
    for (int C = 0; C < Columns; ++C) {
      const char *Type = Types[Rng() % (sizeof Types / sizeof *Types)];
      if (std::string(Type) == "wordint") Type = "word";
      Kinds.push_back(Type);
      // The table name holds a space and column 1 is written with a doubled ']' inside its
      // brackets, so the generated script must reproduce that quoting for the rebuild to parse;
      // about one column in three is not null.
      Create += ", [c" + std::to_string(C) + (C == 1 ? "]]x" : "") + "] " + Type + (Rng() % 3 == 0 ? " not null" : "");
    }
    R.Exec(Create + ")");
    const std::string Before = Metadata("r t");
    // 0 to 5 rows, so some rounds rebuild an empty table.
    const int RowCount = static_cast<int>(Rng() % 6);
    for (int Row = 0; Row < RowCount; ++Row) {
      std::string Insert = "insert into [r t] (";
      std::string Values;
      for (int C = 0; C < Columns; ++C) {
        Insert += std::string(C ? ", " : "") + "[c" + std::to_string(C) + (C == 1 ? "]]x" : "") + "]";
        Values += std::string(C ? ", " : "") + ":p" + std::to_string(C);
      }
      // Values go in through the parameters :p0 onward; the strings contain an apostrophe ("it's
      // 42"), which the generated script then has to quote.
      R.Q.SetSQL(Insert + ") values (" + Values + ")");
      for (int C = 0; C < Columns; ++C) {
        TParam &P = R.Q.Params().ParamByName("p" + std::to_string(C));
        const std::string &K = Kinds[static_cast<size_t>(C)];
        // V runs from 0 to 199: floats become V / 8 - 3 (-3 to 21.875), word columns take V
        // unchanged, and the other integers take V - 100 (-100 to 99).
        const int V = static_cast<int>(Rng() % 200);
        if (K == "varchar(12)") P.SetValue(TVariant::FromString(std::string("it's ") + std::to_string(V)));
        else if (K == "float") P.SetValue(TVariant::FromFloat(V / 8.0 - 3));
        else if (K == "boolean") P.SetValue(TVariant::FromBool(V % 2 == 0));
        else if (K == "word") P.SetValue(TVariant::FromInt(V));
        else P.SetValue(TVariant::FromInt(V - 100));
      }
      R.Q.ExecSQL();
    }
    const std::string RowsBefore = Rows("r t");
    std::string Script;
    {
      TACRTable T;
      T.SetInMemory(true);
      T.SetTableName("r t");
      T.Open();
      // Script generation is reached through the local cursor, so the round stops if the table's
      // cursor is not a TACRLocalCursor.
      auto *C = dynamic_cast<TACRLocalCursor *>(T.Cursor());
      ASSERT_NE(nullptr, C);
      C->GenerateScript(true, true, Script, true, false, true, false, false);
      T.Close();
    }
    // The script runs on the same runner while "r t" still exists; the test then requires the
    // metadata and the rows to be what they were before.
    R.Exec(Script);
    EXPECT_EQ(Before, Metadata("r t")) << Script;
    EXPECT_EQ(RowsBefore, Rows("r t")) << Script;
  }
}

// A query is parsed into its clauses, ready for the operators.
TEST_F(SQLStatement, QueriesParseIntoTheirPieces) {
  TACRQuery Q;
  TACRSQLParams Params;
  // The lexer shares Params and is moved to the first command before one union is parsed; the
  // lexer and the union are returned together, which keeps the lexer alive while the parse tree is
  // read.
  auto Parse = [&](const std::string &SQL) {
    auto L = std::make_unique<TACRLexer>(SQL, &Params);
    EXPECT_TRUE(L->NextCommand());
    auto U = std::make_unique<TACRSQLUnion>(*L, Q);
    U->Parse();
    return std::make_pair(std::move(L), std::move(U));
  };
  {
    // "top 10, 5" gives a TopCount of 10 and a TopFirstRow of 5; the select list that follows is
    // a, b + 1 as c and x.y.
    auto [L, U] = Parse("select distinct top 10, 5 a, b + 1 as c, x.y from memory t as x left outer join u "
                        "on x.a = u.a join v using (k, l), db.w where a > 1 group by a, x.b having count(*) > 1 "
                        "order by 2 desc nocase, x.a");
    ASSERT_EQ(0, NodeKind(*U->Query));
    const TACRSQLSelect &S = *U->Query->Select;
    EXPECT_TRUE(S.Distinct);
    EXPECT_EQ(10, S.TopCount);
    EXPECT_EQ(5, S.TopFirstRow);
    // A plain column has IsExpression false, while the aliased b + 1 is an expression with its own
    // entry in SelectExpressions.
    ASSERT_EQ(3u, S.SelectList.size());
    EXPECT_EQ("a", S.SelectList[0].FieldName);
    EXPECT_FALSE(S.SelectList[0].IsExpression);
    EXPECT_EQ("c", S.SelectList[1].Alias);
    EXPECT_TRUE(S.SelectList[1].IsExpression);
    EXPECT_NE(nullptr, S.SelectExpressions[1]);
    EXPECT_EQ("x", S.SelectList[2].TableName);
    EXPECT_EQ("y", S.SelectList[2].FieldName);
    // The comma splits the FROM clause into two references, the chain of joins and db.w.
    ASSERT_EQ(2u, S.TableReferences.size());
    // ((t LEFT u), v)
    const TACRTableReference &J = *S.TableReferences[0];
    // The joins nest to the left: the USING join (JoinKind 1) has the LEFT OUTER join (JoinKind 2,
    // with its ON condition) as its Left.
    EXPECT_EQ(1, J.ReferenceKind);
    EXPECT_EQ(1, J.JoinKind);
    EXPECT_EQ((std::vector<std::string>{"k", "l"}), J.UsingList);
    EXPECT_EQ("v", J.Right->TableName);
    EXPECT_EQ(2, J.Left->JoinKind);
    EXPECT_NE(nullptr, J.Left->OnCondition);
    EXPECT_EQ("t", J.Left->Left->TableName);
    EXPECT_EQ("x", J.Left->Left->Alias);
    EXPECT_TRUE(J.Left->Left->InMemory);
    EXPECT_EQ("db", S.TableReferences[1]->DatabaseName);
    EXPECT_EQ("w", S.TableReferences[1]->TableName);
    EXPECT_NE(nullptr, S.Where);
    ASSERT_EQ(2u, S.GroupBy.size());
    EXPECT_EQ("x", S.GroupBy[1].TableName);
    EXPECT_NE(nullptr, S.Having);
    ASSERT_EQ(2u, S.OrderBy.size());
    // An ORDER BY item given by number keeps that number, along with DESC and NOCASE; a qualified
    // item keeps its qualifier and its field name apart.
    EXPECT_EQ(2, S.OrderBy[0].ColumnNumber);
    EXPECT_TRUE(S.OrderBy[0].Descending);
    EXPECT_TRUE(S.OrderBy[0].CaseInsensitive);
    EXPECT_EQ("x", S.OrderBy[1].TableQualifier);
    EXPECT_EQ("a", S.OrderBy[1].FieldName);
  }
  {
    // INTERSECT binds tighter: t UNION (u INTERSECT v).
    auto [L, U] = Parse("select a from t union all select a from u intersect select a from v");
    // ALL is recorded on the UNION node itself.
    EXPECT_EQ(1, NodeKind(*U->Query));
    EXPECT_TRUE(U->Query->All);
    EXPECT_EQ(0, NodeKind(*U->Query->Left));
    EXPECT_EQ(3, NodeKind(*U->Query->Right));
    // v is reached as the right operand of the INTERSECT node that forms the union's right side.
    EXPECT_EQ("v", U->Query->Right->Right->Select->TableReferences[0]->TableName);
  }
  {
    // MINUS parses as EXCEPT, and the two operators group from the left, so CORRESPONDING BY
    // belongs to the inner left node.
    auto [L, U] = Parse("select a from t except corresponding by (a, b) select a from u minus select a from v");
    EXPECT_EQ(2, NodeKind(*U->Query));
    EXPECT_EQ(2, NodeKind(*U->Query->Left));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), U->Query->Left->CorrespondingList);
  }
  {
    // A query in parentheses still takes INTO MEMORY, which records the target table on the union.
    auto [L, U] = Parse("(select a into memory b from t)");
    EXPECT_EQ("b", U->IntoTable);
    EXPECT_TRUE(U->InMemoryTarget);
  }
  {
    // SELECT * sets SelectAll, and ORDER BY INDEX stores the index's name instead of any ORDER BY
    // items.
    auto [L, U] = Parse("select * from t order by index ix");
    EXPECT_TRUE(U->Query->Select->SelectAll);
    EXPECT_EQ("ix", U->Query->Select->OrderByIndex);
  }
}

} // namespace
