// Rows written straight into the engine record (result tables, INSERT ... SELECT) against the
// dataset path they replace: the same rows, defaults, AutoInc values, NULLs and errors, for
// every pair of column types in the case table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

struct TCopyCase {
  const char *Name;
  const char *SourceType;
  const char *TargetType;           // with column options (DEFAULT, NOT NULL)
  std::vector<const char *> Values; // SQL literals
  const char *TargetIndex = "";     // "unique" for a unique index on the target column
};

const std::vector<TCopyCase> &Cases() {
  static const std::vector<TCopyCase> C = {
      {"integer", "integer", "integer", {"0", "-2147483647", "2147483647", "NULL", "5"}},
      {"smallint", "smallint", "smallint", {"-32768", "32767", "NULL"}},
      {"shortint", "shortint", "shortint", {"-128", "127", "0"}},
      {"cardinal", "cardinal", "cardinal", {"0", "4294967295", "NULL"}},
      {"word", "word", "word", {"65535", "1"}},
      {"byte", "byte", "byte", {"255", "NULL", "1"}},
      {"largeint", "largeint", "largeint", {"-9223372036854775807", "9223372036854775807", "NULL"}},
      {"double", "double", "double", {"1.5", "-2.25e300", "0", "NULL", "0.1"}},
      {"boolean", "boolean", "boolean", {"true", "false", "NULL"}},
      {"char", "char(3)", "char(3)", {"'abc'", "'x'", "NULL", "' y'"}},
      {"varchar", "varchar(5)", "varchar(5)", {"'hello'", "'a b'", "NULL", "'z'"}},
      {"wide text", "widevarchar(4)", "widevarchar(4)", {"'wide'", "'w'", "NULL"}},
      {"wide fixed text", "widechar(3)", "widechar(3)", {"'abc'", "NULL", "'z'"}},
      {"memo", "memo", "memo", {"'a text longer than the reference a record holds'", "NULL", "'short'"}},
      {"wide memo", "widememo", "widememo", {"'wide memo text'", "NULL"}},
      {"varchar to memo", "varchar(8)", "memo", {"'to memo'", "NULL"}},
      {"date", "date", "date", {"TODATE('2024-02-29', 'yyyy-mm-dd')", "NULL", "TODATE('1999-12-31', 'yyyy-mm-dd')"}},
      {"integer to largeint", "integer", "largeint", {"7", "-7", "NULL"}},
      {"integer to double", "integer", "double", {"7", "NULL"}},
      {"smallint to integer", "smallint", "integer", {"-3", "NULL"}},
      {"integer to varchar", "integer", "varchar(10)", {"42", "NULL", "-1"}},
      {"varchar to shorter", "varchar(5)", "varchar(3)", {"'hello'", "'ab'", "NULL"}},
      {"default kept for NULL", "integer", "integer default 7", {"1", "NULL", "3"}},
      {"text default kept for NULL", "varchar(4)", "varchar(4) default 'dflt'", {"'a'", "NULL"}},
      {"not null refuses a row mid-copy", "integer", "integer not null", {"1", "NULL", "3"}},
      {"unique index refuses a duplicate", "integer", "integer", {"1", "2", "1", "4"}, "unique"},
  };
  return C;
}

class DirectAppend : public ACREngineTest {
protected:
  void Exec(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.ExecSQL();
  }
  // The message of what running SQL raises ("" when nothing).
  std::string ErrorOf(const std::string &SQL) {
    try {
      Exec(SQL);
    } catch (const Exception &E) {
      return E.Message();
    }
    return "";
  }
  // A message about the reference table d2 as it reads for d1.
  static std::string AsD1(std::string M) {
    for (size_t P; (P = M.find("d2")) != std::string::npos;) M[P + 1] = '1';
    return M;
  }
  static std::string Text(TField &F) { return F.IsNull() ? std::string("NULL") : F.AsString(); }
  std::vector<std::string> Rows(TDataSet &D) {
    std::vector<std::string> Out;
    for (D.First(); !D.Eof(); D.Next()) {
      std::string R;
      for (int32_t I = 0; I < D.FieldCount(); ++I) R += (I ? "|" : "") + Text(D.Fields(I));
      Out.push_back(R);
    }
    return Out;
  }
  std::vector<std::string> Query(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.Open();
    auto R = Rows(Q);
    Q.Close();
    return R;
  }
  std::vector<std::string> TableRows(const std::string &Name) {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
    auto R = Rows(T);
    T.Close();
    return R;
  }
  void MakeTables(const TCopyCase &C) {
    for (const char *T : {"src", "d1", "d2"}) {
      TACRTable X;
      X.SetInMemory(true);
      X.SetTableName(T);
      if (X.Exists()) X.DeleteTable();
    }
    Exec(std::string("create table src (n integer, v ") + C.SourceType + ")");
    for (size_t I = 0; I < C.Values.size(); ++I)
      Exec("insert into src values (" + std::to_string(I) + ", " + C.Values[I] + ")");
    for (const char *T : {"d1", "d2"}) {
      Exec(std::string("create table ") + T + " (id autoinc, v " + C.TargetType + ")");
      if (std::string(C.TargetIndex) == "unique") Exec(std::string("create unique index ") + T + "v on " + T + " (v)");
    }
  }
  // Opens the two ends of a copy done through the datasets: the source's values and table "d2".
  static void OpenCopyEnds(TACRQuery &Source, TACRTable &Target) {
    Source.SetInMemory(true);
    Source.SetSQL("select v from src");
    Source.Open();
    Target.SetInMemory(true);
    Target.SetTableName("d2");
    Target.Open();
  }
};

// INSERT ... SELECT by name gives what the dataset's field copy gives: rows, AutoInc values,
// defaults for NULLs, the same 11350 log for rows a constraint refuses and the same error for a
// value the copy cannot keep; a statement that fails keeps none of its rows.
TEST_F(DirectAppend, InsertSelectByNameEqualsTheFieldCopy) {
  for (const TCopyCase &C : Cases()) {
    SCOPED_TRACE(C.Name);
    MakeTables(C);
    const std::string Error = ErrorOf("insert into d1 select v from src");
    TACRQuery Source;
    TACRTable Target;
    OpenCopyEnds(Source, Target);
    std::string Log, Thrown;
    try {
      CopyDataSet(Source, Target, false, Log, toInsertSelect);
    } catch (const Exception &E) {
      Thrown = E.Message();
    }
    Target.Close();
    Source.Close();
    EXPECT_EQ(Error.empty(), Log.empty() && Thrown.empty()) << Error;
    if (!Thrown.empty()) EXPECT_EQ(Error, AsD1(Thrown));
    if (!Log.empty()) EXPECT_NE(Error.find(AsD1(Log)), std::string::npos) << Error << " / " << Log;
    EXPECT_EQ(TableRows("d1"), Error.empty() ? TableRows("d2") : std::vector<std::string>{});
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

// With a column list the values go by position and are converted as the engine converts them,
// each checked to be kept; the first refused row stops the statement with its error, and the rows
// before it go again.
TEST_F(DirectAppend, InsertSelectByColumnListEqualsAppendAndPost) {
  for (const TCopyCase &C : Cases()) {
    SCOPED_TRACE(C.Name);
    MakeTables(C);
    const std::string Error = ErrorOf("insert into d1 (v) select v from src");
    TACRQuery Source;
    TACRTable Target;
    OpenCopyEnds(Source, Target);
    const int32_t V = Target.FieldByName("v").FieldNo - 1;
    const int32_t Physical = Target.EngineCursor()->VisiblePhysical.at(static_cast<size_t>(V));
    std::string Expected;
    TACRVariant Value;
    for (Source.First(); !Source.Eof(); Source.Next()) {
      Target.Insert();
      try {
        Source.ReadFieldValue(Value, 0, true, false);
        if (!Value.IsNull()) {
          ACRCheckValueKept(*Target.EngineCursor()->FieldDefs.GetFieldDef(Physical), Value);
          Target.WriteFieldValue(Value, Physical, true);
        }
        Target.Post();
      } catch (const Exception &E) {
        Target.Cancel();
        Expected = E.Message();
        break;
      }
    }
    Target.Close();
    Source.Close();
    EXPECT_EQ(Error, AsD1(Expected));
    EXPECT_EQ(TableRows("d1"), Error.empty() ? TableRows("d2") : std::vector<std::string>{});
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

// Result tables hold the values of the stored rows unchanged, through every operator that
// copies rows: a sorted copy, DISTINCT, a join with itself and UNION ALL.
TEST_F(DirectAppend, ResultTablesKeepEveryValue) {
  auto Sorted = [](std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  };
  for (const TCopyCase &C : Cases()) {
    SCOPED_TRACE(C.Name);
    MakeTables(C);
    const auto Stored = TableRows("src"); // n|v, in insertion order
    std::vector<std::string> Values, Distinct;
    for (const std::string &R : Stored) Values.push_back(R.substr(R.find('|') + 1));
    Distinct = Sorted(Values);
    Distinct.erase(std::unique(Distinct.begin(), Distinct.end()), Distinct.end());
    EXPECT_EQ(Query("select n, v from src order by n desc"), std::vector<std::string>(Stored.rbegin(), Stored.rend()));
    EXPECT_EQ(Sorted(Query("select a.v from src a, src b where a.n = b.n")), Sorted(Values));
    // BLOB columns take no index: DISTINCT over them is refused (30394) and UNION ALL leaves them
    // out.
    const bool Blob = std::string(C.SourceType).find("memo") != std::string::npos;
    if (!Blob)
      EXPECT_EQ(Sorted(Query("select n, v from src union all select n, v from src where n >= 0")), Sorted([&] {
                  auto Twice = Stored;
                  Twice.insert(Twice.end(), Stored.begin(), Stored.end());
                  return Twice;
                }()));
    if (!Blob) EXPECT_EQ(Sorted(Query("select distinct v from src")), Distinct);
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

// Memo values written by statements are stored as BLOBs and read back whole: VALUES, UPDATE (the
// old value replaced), INSERT ... SELECT and a sorted copy.
TEST_F(DirectAppend, MemoValuesThroughStatements) {
  Exec("create table m (n integer, v memo)");
  Exec("insert into m values (1, 'first text, longer than a record reference')");
  Exec("insert into m values (2, 'second')");
  Exec("insert into m (n) values (3)");
  Exec("update m set v = 'changed' where n = 2");
  Exec("create table m2 (id autoinc, n integer, v memo)");
  Exec("insert into m2 (n, v) select n, v from m where n >= 2");
  EXPECT_EQ(Query("select n, v from m order by n desc"),
            (std::vector<std::string>{"3|NULL", "2|changed", "1|first text, longer than a record reference"}));
  EXPECT_EQ(Query("select id, n, v from m2 order by id"), (std::vector<std::string>{"1|2|changed", "2|3|NULL"}));
  EXPECT_EQ(ACRTempTableCount(), 0);
}

// The dataset's direct appends: only where Append and Post would run nothing more, and a row
// that a constraint refuses raises Post's error and leaves nothing behind.
TEST_F(DirectAppend, DirectAppendsOnlyWhereNothingElseRuns) {
  Exec("create table t (id autoinc, a integer not null, b integer default 9)");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("t");
  EXPECT_FALSE(T.CanAppendDirect()); // closed
  T.Open();
  EXPECT_TRUE(T.CanAppendDirect());
  T.AfterPost = [](TDataSet &) {};
  EXPECT_FALSE(T.CanAppendDirect());
  T.AfterPost = nullptr;
  TDataSource S;
  S.SetDataSet(&T);
  EXPECT_FALSE(T.CanAppendDirect());
  S.SetDataSet(nullptr);
  T.Append();
  EXPECT_FALSE(T.CanAppendDirect()); // inserting
  T.Cancel();

  TACRLocalCursor &C = *T.EngineCursor();
  const int32_t A = C.VisiblePhysical.at(1);
  uint8_t *R = T.BeginDirectAppend();
  TACRVariant Five;
  Five.SetAsInteger(5);
  TACRFieldCopier::Write(Five, T, A, R, true);
  T.PostDirectAppend();
  R = T.BeginDirectAppend();
  std::string Error;
  try {
    T.PostDirectAppend(); // a is NULL
  } catch (const Exception &E) {
    Error = E.Message();
    T.CancelDirectAppend();
  }
  T.EndDirectAppend();
  // Append and Post raise the same for the same row.
  T.Append();
  const std::string PostError = DatabaseErrorOf([&] { T.Post(); });
  T.Cancel();
  EXPECT_FALSE(Error.empty());
  EXPECT_EQ(Error, PostError);
  // Every record begun takes an AutoInc value, as with Append (the cancelled Append above took 1).
  EXPECT_EQ(Rows(T), (std::vector<std::string>{"2|5|9"}));
  T.Close();
}

} // namespace
