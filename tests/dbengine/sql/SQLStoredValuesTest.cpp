// Values as SQL stores and reads them back: BLOB bytes, the length and parts of stored texts,
// time values, SELECT INTO targets, TOP numbers, statements that change all their rows or none,
// and the engine's code on the errors the dataset layer passes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "platform/dataset/DB.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLStoredValues : public ACRSQLiteSideTest {
protected:
  void Exec(const std::string &SQL) { Run.Exec(SQL); }
  // The native code of the error the script raises (0 when none), whichever layer raises it.
  int32_t ErrorCode(const std::string &SQL) {
    try {
      Run.Exec(SQL);
    } catch (const EACRException &E) {
      return E.NativeError;
    } catch (const EDatabaseError &E) {
      return E.NativeError;
    }
    return 0;
  }
  // The same for a query opened for its rows.
  static int32_t QueryErrorCode(const std::string &SQL) { return ACRSQLiteSideTest::ErrorCode(SQL); }
  TACRScriptRunner Run;
};

// Column Col of every row of a query, read with ReadFieldValue, as lower-case hex ("NULL").
std::vector<std::string> HexColumn(const std::string &SQL, int32_t Col) {
  static const char *Digits = "0123456789abcdef";
  std::vector<std::string> Out;
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL(SQL);
  Q.Open();
  TACRVariant V;
  for (Q.First(); !Q.Eof(); Q.Next()) {
    Q.ReadFieldValue(V, Col, true, false);
    if (V.IsNull()) {
      Out.push_back("NULL");
      continue;
    }
    std::string H;
    const auto *P = static_cast<const uint8_t *>(V.Data());
    for (int32_t I = 0; I < V.DataSize(); ++I) H += Digits[P[I] >> 4], H += Digits[P[I] & 15];
    Out.push_back(H);
  }
  Q.Close();
  return Out;
}

// BLOB bytes with and without trailing zeros, in the order of their ids 1..n.
const std::vector<std::string> kBlobs = {"4100", "00", "414243", "00410000", "0000", "ff"};

std::vector<std::string> Reversed(std::vector<std::string> V) { return {V.rbegin(), V.rend()}; }

TEST_F(SQLStoredValues, BlobBytesGoInAndOutUnchanged) {
  Exec("create table b (id integer, v blob); create table c (id integer, v blob); "
       "create table d (id integer, v blob); create table e (id integer, v blob)");
  for (size_t I = 0; I < kBlobs.size(); ++I) {
    const std::string Id = std::to_string(I + 1);
    Exec("insert into b values (" + Id + ", TOBLOB('" + kBlobs[I] + "', HEX))");
    Exec("insert into e values (" + Id + ", TOBLOB('99', HEX))");
    Exec("update e set v = TOBLOB('" + kBlobs[I] + "', HEX) where id = " + Id);
  }
  // INSERT VALUES, read in table order and through a sorted copy of the result.
  EXPECT_EQ(HexColumn("select id, v from b", 1), kBlobs);
  EXPECT_EQ(HexColumn("select id, v from b order by id desc", 1), Reversed(kBlobs));
  // INSERT ... SELECT by name and by a column list.
  Exec("insert into c select id, v from b");
  Exec("insert into d (id, v) select id, v from b where id > 0");
  EXPECT_EQ(HexColumn("select v from c", 0), kBlobs);
  EXPECT_EQ(HexColumn("select v from d", 0), kBlobs);
  // UPDATE.
  EXPECT_EQ(HexColumn("select v from e", 0), kBlobs);
  // A value copied from a stored BLOB, as a stored text does.
  Exec("update e set v = (select v from b where b.id = 4) where id = 1");
  EXPECT_EQ(HexColumn("select v from e where id = 1", 0), std::vector<std::string>{"00410000"});
}

TEST_F(SQLStoredValues, MemoTextsKeepNoTerminatorOfTheirOwn) {
  Exec("create table m (id integer, t memo, b blob); insert into m values (1, 'abc', 'abc')");
  EXPECT_EQ(Ours("select t from m"), std::vector<std::string>{"abc"});
  // A text written into a BLOB is its characters, without the text's terminator.
  EXPECT_EQ(HexColumn("select b from m", 0), std::vector<std::string>{"616263"});
  Exec("insert into m (id, b) select 2, t from m where id = 1");
  EXPECT_EQ(HexColumn("select b from m where id = 2", 0), std::vector<std::string>{"616263"});
}

// LENGTH, SUBSTRING without a length and concatenation over stored values of several declared
// sizes, in every place an expression can stand; the rows are SQLite's.
TEST_F(SQLStoredValues, LengthAndPartsOfStoredTextsAgreeWithSQLite) {
  // Texts shorter than their columns, none empty (an empty text is stored as NULL here).
  for (const char *S :
       {"create table s (id integer, s varchar(20), w varchar(8))", "insert into s values (1, 'hello world', 'abc')",
        "insert into s values (2, 'abcd', 'abcdefgh')", "insert into s values (3, 'xyz', 'xy')"}) {
    Lite(S);
    Exec(S);
  }
  Exec("create table ws (id integer, w widestring(20)); insert into ws values (1, 'hello world')");
  struct TCase {
    const char *Ours;
    const char *Theirs;
    bool Ordered;
  };
  const TCase Cases[] = {
      {"select id, length(s), length(w) from s", "select id, length(s), length(w) from s", false},
      {"select max(length(s)), min(length(w)), sum(length(w)) from s",
       "select max(length(s)), min(length(w)), sum(length(w)) from s", false},
      {"select id from s where length(s) = 11", "select id from s where length(s) = 11", false},
      {"select id, substring(s from 3), substring(w, 2) from s", "select id, substr(s, 3), substr(w, 2) from s", false},
      {"select id, length(substring(s from 2)) from s", "select id, length(substr(s, 2)) from s", false},
      {"select id from s where substring(s from 3) = 'llo world'", "select id from s where substr(s, 3) = 'llo world'",
       false},
      {"select id, s || w, length(s || w) from s", "select id, s || w, length(s || w) from s", false},
      {"select id from s where length(s || w) = 8", "select id from s where length(s || w) = 8", false},
      {"select id, length(w) as l from s order by l desc", "select id, length(w) as l from s order by l desc", true},
      {"select w, max(length(s)) from s group by w", "select w, max(length(s)) from s group by w", false},
      {"select id, length(w) from s order by 2", "select id, length(w) from s order by 2", true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Ours);
    const auto Got = Ours(C.Ours), Want = Theirs(C.Theirs);
    if (C.Ordered) EXPECT_EQ(Got, Want) << C.Ours;
    else EXPECT_EQ(Sorted(Got), Sorted(Want)) << C.Ours;
  }
  EXPECT_EQ(Ours("select length(w), substring(w from 7) from ws"), std::vector<std::string>{"11|world"});
}

TEST_F(SQLStoredValues, SelectIntoTakesTheQuerysDatabase) {
  Exec("create table t (a integer); insert into t values (1); insert into t values (2)");
  // No MEMORY and no database written: the query's own (here the in-memory one).
  EXPECT_EQ(Ours("select a into t2 from t"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Ours("select a from memory t2"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Ours("select a * 10 as b into memory t3 from t"), (std::vector<std::string>{"10", "20"}));
  EXPECT_EQ(Ours("select b from t3"), (std::vector<std::string>{"10", "20"}));
}

// The type and value of the first column of a query's one row.
std::pair<TFieldType, double> FirstValue(const std::string &SQL) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL(SQL);
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 1) << SQL;
  const std::pair<TFieldType, double> R{Q.Fields(0).DataType(), Q.Fields(0).AsFloat()};
  Q.Close();
  return R;
}

// Values the engines do not share are refused with the engine's own error, never stored or shown
// as something else: a number taken as a date outside the calendar (it showed "0000-00-00"), a
// floating-point sum or product past the type's range (it gave "inf"), a text longer than its
// column (it was cut), and a concatenation without its operand (it was taken without it).
TEST_F(SQLStoredValues, ValuesOutsideTheirTypeAreRefused) {
  Exec("create table ov (x integer, f double, d date, s varchar(3), w widevarchar(2))");
  Exec("insert into ov (x, f) values (0, 1e308)");
  const auto Error = [](const std::string &SQL) {
    try {
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(SQL);
      if (SQL.rfind("select", 0) == 0) Q.Open();
      else Q.ExecSQL();
      return std::string("no error");
    } catch (const EACRException &E) {
      return std::to_string(E.NativeError) + " " + E.what();
    } catch (const std::exception &E) {
      return std::string(E.what());
    }
  };
  const std::pair<const char *, const char *> Cases[] = {
      {"select cast(x as date) from ov", "30051 Cannot cast from 'SIGNEDINT32' to 'DATE' - Native error: 30051"},
      {"select cast(x - 5 as timestamp) from ov",
       "30051 Cannot cast from 'SIGNEDINT64' to 'DATETIME' - Native error: 30051"},
      {"select cast(3652060 as date) from ov", "30051 Cannot cast from 'SIGNEDINT64' to 'DATE' - Native error: 30051"},
      {"select cast(0.5 as date) from ov", "30051 Cannot cast from 'FLOAT' to 'DATE' - Native error: 30051"},
      {"update ov set d = x", "30051 Cannot cast from 'SIGNEDINT32' to 'DATE' - Native error: 30051"},
      {"select f * 10 from ov", "30386 Floating point overflow - Native error: 30386"},
      {"select f + f from ov", "30386 Floating point overflow - Native error: 30386"},
      {"select -f - f from ov", "30386 Floating point overflow - Native error: 30386"},
      {"select sum(f) + f from ov", "30386 Floating point overflow - Native error: 30386"},
      {"insert into ov (s) values ('abcd')",
       "30385 Text of 4 characters is too long for column 's' of 3 - Native error: 30385"},
      {"update ov set s = 'abcd'", "30385 Text of 4 characters is too long for column 's' of 3 - Native error: 30385"},
      {"update ov set s = x - 1000",
       "30385 Text of 5 characters is too long for column 's' of 3 - Native error: 30385"},
      {"update ov set w = 'abc'", "30385 Text of 3 characters is too long for column 'w' of 2 - Native error: 30385"},
  };
  for (const auto &[SQL, Expected] : Cases) EXPECT_EQ(Error(SQL), Expected) << SQL;
  for (const char *SQL : {"select 'a' || from ov", "select x, 'a' || 'b' || from ov", "select s + from ov"})
    EXPECT_EQ(Error(SQL).substr(0, 6), "30160 ") << SQL;
  // Within the ranges the values are kept (dates shown as the dataset's day numbers: the first
  // and the last day of the calendar).
  Exec("update ov set d = x + 1, s = 'abc', w = 'ab'");
  EXPECT_EQ(Ours("select d, s, w, cast(3652059 as date), f * 1, f + 1 from ov"),
            std::vector<std::string>{"-693593|abc|ab|2958465|1E308|1E308"});
  EXPECT_EQ(Ours("select count(*) from ov where s || 'x' || s = 'abcxabc'"), std::vector<std::string>{"1"});
}

// CURRENT_TIME and a TODATE of time words give time values: selected, formatted and compared.
TEST_F(SQLStoredValues, TimesCanBeSelectedFormattedAndCompared) {
  Exec("create table t (a integer); insert into t values (1)");
  EXPECT_EQ(FirstValue("select todate('12:30', 'HH24:NN') as x from t"), std::make_pair(ftTime, 0.5 + 1.0 / 48));
  const auto Now = FirstValue("select current_time from t");
  EXPECT_EQ(Now.first, ftTime);
  EXPECT_TRUE(Now.second >= 0 && Now.second < 1) << Now.second;
  // A date format still gives a date-time.
  EXPECT_EQ(FirstValue("select todate('2006-01-02 06:00', 'YYYY-MM-DD HH24:NN') from t").first, ftDateTime);
  EXPECT_EQ(Ours("select tostring(todate('07:05', 'HH24:NN'), 'HH24.NN') from t"), std::vector<std::string>{"07.05"});
  EXPECT_EQ(Ours("select tostring(todate('2006-01-02', 'YYYY-MM-DD'), 'DD/MM/YYYY') from t"),
            std::vector<std::string>{"02/01/2006"});
  EXPECT_EQ(Ours("select a from t where todate('12:30', 'HH24:NN') < todate('13:30', 'HH24:NN')"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Ours("select a from t where current_time >= todate('00:00', 'HH24:NN')"), std::vector<std::string>{"1"});
  const auto Hours = Ours("select tostring(current_time, 'HH24') from t");
  ASSERT_EQ(Hours.size(), 1u);
  EXPECT_EQ(Hours[0].size(), 2u) << Hours[0];
  // Stored by SELECT INTO in a time column.
  Exec("select todate('08:15', 'HH24:NN') as t1 into memory tt from t");
  EXPECT_EQ(Ours("select tostring(t1, 'HH24:NN') from tt"), std::vector<std::string>{"08:15"});
}

// A TOP number beyond 32 bits is refused by the parser; the rows never change.
TEST_F(SQLStoredValues, TopNumbersOutOfRangeAreErrors) {
  Exec("create table t (a integer); insert into t values (1)");
  EXPECT_EQ(QueryErrorCode("select top 99999999999 a from t"), 30158);
  EXPECT_EQ(QueryErrorCode("select top 1, 99999999999 a from t"), 30159);
  EXPECT_EQ(QueryErrorCode("select top 2147483647 a from t"), 0);
}

// A statement changes every row it names or none: a value out of the column's range or a
// refused key in a later row leaves the earlier rows as they were.
TEST_F(SQLStoredValues, FailingStatementsLeaveNoRowChanged) {
  Exec("create table u (id integer, n smallint, b integer); insert into u values (1, 1, 10); "
       "insert into u values (2, 2, 40000); insert into u values (3, 3, 20)");
  EXPECT_NE(ErrorCode("update u set n = b"), 0);
  EXPECT_EQ(TableRowsText("u"), "1|1|10;2|2|40000;3|3|20");
  EXPECT_NE(ErrorCode("update u set b = 0, n = b"), 0);
  EXPECT_EQ(TableRowsText("u"), "1|1|10;2|2|40000;3|3|20");

  Exec("create table v (id integer, n smallint)");
  EXPECT_EQ(ErrorCode("insert into v select id, b as n from u"), 30051);
  EXPECT_EQ(TableRowsText("v"), "");
  EXPECT_NE(ErrorCode("insert into v (id, n) select id, b from u"), 0);
  EXPECT_EQ(TableRowsText("v"), "");
  Exec("insert into v select id, n from u");
  EXPECT_EQ(TableRowsText("v"), "1|1;2|2;3|3");

  Exec("create table k (id integer, n integer, primary key pk (id)); insert into k values (1, 1); "
       "insert into k values (3, 3); insert into k values (4, 4)");
  EXPECT_EQ(ErrorCode("update k set id = id + 1"), 30319);
  EXPECT_EQ(TableRowsText("k"), "1|1;3|3;4|4");
  EXPECT_EQ(ErrorCode("insert into k select id + 1, n from k"), 11350);
  EXPECT_EQ(TableRowsText("k"), "1|1;3|3;4|4");
  // Memo and BLOB values get their old bytes back.
  Exec("create table mb (id integer, n smallint, t memo, b blob); "
       "insert into mb values (1, 1, 'one', TOBLOB('0100', HEX)); insert into mb values (2, 2, 'two', TOBLOB('02', "
       "HEX))");
  EXPECT_NE(ErrorCode("update mb set t = 'new', b = TOBLOB('ff', HEX), n = n * 30000"), 0);
  EXPECT_EQ(Ours("select id, n, t from mb"), (std::vector<std::string>{"1|1|one", "2|2|two"}));
  EXPECT_EQ(HexColumn("select b from mb", 0), (std::vector<std::string>{"0100", "02"}));
}

// The dataset layer's errors carry the engine's native code of the error they pass on.
TEST_F(SQLStoredValues, DatasetErrorsCarryTheEngineCode) {
  Exec("create table o (m integer maxvalue 10); create table k (id integer, primary key pk (id)); "
       "insert into k values (1)");
  struct TCase {
    const char *SQL;
    int32_t Code;
  };
  for (const TCase &C : {TCase{"insert into o values (11)", 30030}, TCase{"insert into k values (1)", 30319}}) {
    try {
      Exec(C.SQL);
      ADD_FAILURE() << C.SQL << " raised nothing";
    } catch (const EDatabaseError &E) {
      EXPECT_EQ(E.NativeError, C.Code) << C.SQL;
      EXPECT_NE(E.Message().find("Native error: " + std::to_string(C.Code)), std::string::npos) << E.Message();
    }
  }
  EXPECT_EQ(DatabaseErrorOf([] { DatabaseError("Dataset is closed"); }), "Dataset is closed");
}

// The rows of an open dataset as "v|v;v|v".
std::string OpenRows(TDataSet &D) {
  std::string Out;
  for (D.First(); !D.Eof(); D.Next()) {
    if (!Out.empty()) Out += ";";
    for (int32_t I = 0; I < D.FieldCount(); ++I) Out += (I ? "|" : "") + D.Fields(I).AsString();
  }
  return Out;
}

std::string Names(const std::vector<TField *> &Fields) {
  std::string Out;
  for (const TField *F : Fields) Out += (Out.empty() ? "" : ",") + F->FieldName;
  return Out;
}

// A query whose parameters follow the current record of a master dataset.
TEST_F(SQLStoredValues, QueryParametersFollowTheMastersRecord) {
  Exec("create table m (id integer, name varchar(10)); create table d (mid integer, v integer); "
       "insert into m values (1, 'a'); insert into m values (2, 'b'); insert into m values (3, 'c'); "
       "insert into d values (1, 10); insert into d values (2, 20); insert into d values (1, 11)");
  TACRTable Master;
  Master.SetInMemory(true);
  Master.SetTableName("m");
  Master.Open();
  TDataSource Source;
  Source.SetDataSet(&Master);
  TACRQuery Detail;
  Detail.SetInMemory(true);
  Detail.SetSQL("select mid as id, v from d where mid = :id order by v");
  Detail.SetDataSource(&Source);
  EXPECT_EQ(Detail.DataSource(), &Source);
  Detail.Open();
  EXPECT_EQ(OpenRows(Detail), "1|10;1|11");
  // Moving the master runs the query again with the new record's values.
  Master.Next();
  EXPECT_EQ(OpenRows(Detail), "2|20");
  Master.Next();
  EXPECT_EQ(OpenRows(Detail), "");
  Master.First();
  EXPECT_EQ(OpenRows(Detail), "1|10;1|11");
  std::vector<TField *> MasterFields, DetailFields;
  Detail.GetDetailLinkFields(MasterFields, DetailFields);
  EXPECT_EQ(Names(MasterFields), "id");
  EXPECT_EQ(Names(DetailFields), "id");
  // A parameter the caller binds keeps its value.
  Detail.Close();
  Detail.Params().ParamByName("id").SetValue(TVariant::FromInt(2));
  Detail.Open();
  EXPECT_EQ(OpenRows(Detail), "2|20");
  Master.Next();
  EXPECT_EQ(OpenRows(Detail), "2|20");
  // The master closing leaves the query as it is; opening again refreshes it.
  Detail.Close();
  Detail.SetSQL("select v from d where mid = :id");
  Detail.Params().ParamByName("id").Bound = false; // the new text kept the bound value
  Detail.Open();
  Master.Close();
  EXPECT_TRUE(Detail.Active());
  Master.Open();
  EXPECT_EQ(OpenRows(Detail), "10;11");
  Detail.GetDetailLinkFields(MasterFields, DetailFields);
  EXPECT_EQ(Names(MasterFields), "id");
  EXPECT_EQ(Names(DetailFields), "");
  // A parameter the master lacks is an error.
  Detail.Close();
  Detail.SetSQL("select v from d where mid = :nosuch");
  EXPECT_NE(DatabaseErrorOf([&] { Detail.Open(); }), "");
  // A master that would follow its own detail, or a query that would follow itself, is refused.
  TDataSource Back;
  Back.SetDataSet(&Detail);
  EXPECT_EQ(DatabaseErrorOf([&] { Master.SetMasterSource(&Back); }), "Circular datalinks are not allowed");
  EXPECT_EQ(DatabaseErrorOf([&] { Detail.SetDataSource(&Back); }), "Circular datalinks are not allowed");
  Detail.SetDataSource(nullptr);
}

} // namespace
