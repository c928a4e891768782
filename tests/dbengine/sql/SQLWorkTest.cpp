// The work statements do, counted: IN over a sub-query reads the sub-query's rows once and looks
// each outer value up in them (and answers as Locate over the sub-query's rows answers, for every
// pair of column types); statements do not read the system's free-memory figure each time;
// comparisons and arithmetic of numbers of different types make no engine blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRExpressions.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLWork : public ACRSQLiteSideTest {
public:
  static void Exec(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.ExecSQL();
  }
  // Appends the rows (one value each) to a one-column table of the in-memory database.
  static void Fill(const std::string &Table, const std::vector<int32_t> &Values) {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Table);
    T.Open();
    TField &F = T.Fields(0);
    for (int32_t V : Values) {
      T.Append();
      F.SetAsInteger(V);
      T.Post();
    }
    T.Close();
  }
};

// Sorted ids as one text.
std::string IdList(std::vector<std::string> Ids) {
  std::sort(Ids.begin(), Ids.end());
  std::string Out;
  for (const std::string &R : Ids) Out += R + " ";
  return Out;
}

// The ids of the rows of o whose column X is IN (select Y from u), or "error".
std::string InResult(const std::string &X, const std::string &Y) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("select id from o where " + X + " in (select " + Y + " from u)");
  std::vector<std::string> Ids;
  try {
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) Ids.push_back(Q.Fields(0).AsString());
  } catch (const EACRException &) {
    return "error";
  }
  return IdList(Ids);
}

// The same answer from Locate over the sub-query's rows, one outer row after another (a NULL
// finds a NULL).
std::string LocateResult(const std::string &X, const std::string &Y) {
  TACRQuery Outer, Sub;
  Outer.SetInMemory(true);
  Sub.SetInMemory(true);
  Outer.SetSQL("select id, " + X + " from o");
  Sub.SetSQL("select " + Y + " from u");
  std::vector<std::string> Ids;
  try {
    Outer.Open();
    Sub.Open();
    for (Outer.First(); !Outer.Eof(); Outer.Next())
      if (Sub.Locate(Sub.Fields(0).FieldName, {Outer.Fields(1).Value()}, {})) Ids.push_back(Outer.Fields(0).AsString());
  } catch (const EACRException &) {
    return "error";
  }
  return IdList(Ids);
}

// Every pair of column types of the outer value and the sub-query's column, with NULLs,
// duplicates, negative numbers, fractions and texts that read as numbers.
TEST_F(SQLWork, InSubQueryAnswersAsLocateOverEveryPairOfTypes) {
  const std::string Columns = "(id integer, i integer, s shortint, w word, l largeint, c cardinal, g single, "
                              "f float, e extended, v varchar(10), x widestring(10))";
  Exec("create table o " + Columns);
  Exec("create table u " + Columns);
  const char *Outer[] = {
      "(1, 1, 1, 1, 1, 1, 1, 1, 1, '1', '1')",
      "(2, -3, -3, 3, -3, 3, -3.5, -3.5, -3.5, 'abc', 'abc')",
      "(3, null, null, null, null, null, null, null, null, null, null)",
      "(4, 7, 7, 7, 7000000000, 7, 2.5, 2.5, 2.5, '7', 'x')",
      "(5, 100, 100, 100, 100, 100, 0.1, 0.1, 0.1, '100', '100')",
      "(6, 0, 0, 0, 0, 0, 0, 0, 0, '0.0', '0')",
  };
  const char *Inner[] = {
      "(1, 1, 1, 1, 1, 1, 1, 1, 1, '1', '1')",
      "(2, 7, 7, 7, 7000000000, 7, 2.5, 2.5, 2.5, 'abc', 'x')",
      "(3, null, null, null, null, null, null, null, null, null, null)",
      "(4, 1, 1, 1, 1, 1, 1, 1, 1, '1', '1')",
      "(5, -3, -3, 9, -3, 9, 0.1, 0.1, 0.1, '0', 'abc')",
      "(6, 100, 5, 100, 100, 100, 100, 100, 100, '100', '100')",
  };
  for (const char *R : Outer) Exec(std::string("insert into o values ") + R);
  for (const char *R : Inner) Exec(std::string("insert into u values ") + R);
  const char *Names[] = {"i", "s", "w", "l", "c", "g", "f", "e", "v", "x"};
  for (const char *X : Names)
    for (const char *Y : Names) {
      SCOPED_TRACE(std::string(X) + " in " + Y);
      EXPECT_EQ(InResult(X, Y), LocateResult(X, Y));
    }
  // The values once more without NULLs and rows in another order: the sorted search starts anew.
  Exec("delete from u where id = 3");
  Exec("insert into u values (7, -100, -100, 0, -100, 0, -100, -100, -100, 'zz', 'zz')");
  for (const char *X : Names)
    for (const char *Y : Names) {
      SCOPED_TRACE(std::string(X) + " in " + Y + " (no NULL)");
      EXPECT_EQ(InResult(X, Y), LocateResult(X, Y));
    }
}

// Ten times the outer rows and ten times the sub-query's rows cost about ten times the work
// (reading the sub-query's rows once, then a binary search per outer row), not a hundred.
TEST_F(SQLWork, InSubQueryWorkGrowsLinearlyWithTheRows) {
  auto Steps = [](int32_t InnerRows, const std::string &Suffix) {
    Exec("create table o" + Suffix + " (a integer)");
    Exec("create table u" + Suffix + " (k integer)");
    std::vector<int32_t> O, U;
    for (int32_t I = 0; I < 10 * InnerRows; ++I) O.push_back(I);
    for (int32_t I = 0; I < InnerRows; ++I) U.push_back((I * 7) % (20 * InnerRows));
    Fill("o" + Suffix, O);
    Fill("u" + Suffix, U);
    const int64_t Before = TACRExprSubQuery::LookupSteps();
    const std::vector<std::string> Rows =
        Ours("select count(*) from o" + Suffix + " where a in (select k from u" + Suffix + ")");
    int32_t Expected = 0;
    for (int32_t V : U) Expected += V < 10 * InnerRows;
    EXPECT_EQ(Rows, std::vector<std::string>{std::to_string(Expected)});
    return TACRExprSubQuery::LookupSteps() - Before;
  };
  const int64_t Small = Steps(1000, "1"), Large = Steps(10000, "2");
  EXPECT_GT(Small, 10000);
  EXPECT_LE(Large, 15 * Small);
}

// Tables o<Suffix> (a Outer) of ten times InnerRows distinct texts and u<Suffix> (k Inner) of
// InnerRows distinct texts, each one of o's; gives the statement counting o's rows IN u.
std::string MakeTextTables(int32_t InnerRows, const std::string &Suffix, const char *Outer, const char *Inner) {
  SQLWork::Exec("create table o" + Suffix + " (a " + Outer + ")");
  SQLWork::Exec("create table u" + Suffix + " (k " + Inner + ")");
  auto FillTexts = [](const std::string &Table, int32_t N, int32_t Step) {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Table);
    T.Open();
    for (int32_t I = 0; I < N; ++I) {
      T.Append();
      T.Fields(0).SetAsString("v" + std::to_string((I * Step) % (20 * N)));
      T.Post();
    }
    T.Close();
  };
  FillTexts("o" + Suffix, 10 * InnerRows, 1);
  FillTexts("u" + Suffix, InnerRows, 7);
  return "select count(*) from o" + Suffix + " where a in (select k from u" + Suffix + ")";
}

const std::pair<const char *, const char *> TextKindPairs[] = {
    {"blob", "blob"}, {"memo", "varchar(12)"}, {"varchar(12)", "memo"}, {"widememo", "widememo"}, {"memo", "blob"}};

// The same over memo and BLOB columns on either side: their values are sought as the texts
// they compare as, by binary search, so ten times the rows cost about ten times the work.
TEST_F(SQLWork, InSubQueryOverMemosAndBLOBsGrowsLinearlyWithTheRows) {
  auto Steps = [](int32_t InnerRows, const std::string &Suffix, const char *Outer, const char *Inner) {
    const std::string SQL = MakeTextTables(InnerRows, Suffix, Outer, Inner);
    const int64_t Before = TACRExprSubQuery::LookupSteps();
    EXPECT_EQ(Ours(SQL).size(), 1u);
    return TACRExprSubQuery::LookupSteps() - Before;
  };
  int Table = 0;
  for (const auto &[Outer, Inner] : TextKindPairs) {
    SCOPED_TRACE(std::string(Outer) + " in " + Inner);
    const int64_t Small = Steps(200, std::to_string(++Table), Outer, Inner);
    const int64_t Large = Steps(2000, std::to_string(++Table), Outer, Inner);
    EXPECT_GT(Small, 2000);
    EXPECT_LE(Large, 15 * Small);
  }
}

// The same statements counted by their heap allocations, which every copy makes: what the
// search needs is built once per opening of the sub-query, nothing of the size of the
// sub-query's rows for each look-up, so ten times the rows take about ten times the bytes.
TEST_F(SQLWork, InSubQueryOverMemosAndBLOBsAllocatesLinearlyWithTheRows) {
  auto Work = [](int32_t InnerRows, const std::string &Suffix, const char *Outer, const char *Inner) {
    const std::string SQL = MakeTextTables(InnerRows, Suffix, Outer, Inner);
    std::vector<std::string> Rows;
    const TAllocationCount A = AllocationsOf([&] { Rows = Ours(SQL); });
    EXPECT_EQ(Rows, std::vector<std::string>{std::to_string(InnerRows)});
    return A;
  };
  int Table = 0;
  for (const auto &[Outer, Inner] : TextKindPairs) {
    SCOPED_TRACE(std::string(Outer) + " in " + Inner);
    const TAllocationCount Small = Work(200, "a" + std::to_string(++Table), Outer, Inner);
    const TAllocationCount Large = Work(2000, "a" + std::to_string(++Table), Outer, Inner);
    EXPECT_LE(Large.Bytes, 15 * Small.Bytes);
    EXPECT_LE(Large.Blocks, 15 * Small.Blocks);
  }
}

// A statement asks for the free-memory figure as it sets up its result; the system's figure is
// read at most once a second however many statements run.
TEST_F(SQLWork, StatementsReadTheFreeMemoryFigureAtMostOnceASecond) {
  Exec("create table m (a integer)");
  Exec("insert into m values (1)");
  const auto Start = std::chrono::steady_clock::now();
  const int64_t Before = MemoryManager.FreeMemoryReads();
  for (int I = 0; I < 200; ++I)
    EXPECT_EQ(Ours("select a from m where a = 1 order by a"), std::vector<std::string>{"1"});
  const int64_t Reads = MemoryManager.FreeMemoryReads() - Before;
  const auto Seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_LE(Reads, Seconds + 1);
  EXPECT_GT(MemoryManager.GetFreeMemory(), 0);
}

// A range through an index reads no more records than the scan in row order it replaces: a
// tenth of the rows through the index, half of them by the scan. COUNT(*) over a range, and a
// range that is the whole condition, read no record: the index entries answer.
TEST_F(SQLWork, IndexRangesReadNoMoreRecordsThanAScan) {
  Exec("create table r (v integer)");
  std::vector<int32_t> V;
  for (int32_t I = 0; I < 10000; ++I) V.push_back((I * 7919) % 10000);
  Fill("r", V);
  Fill("r", {-1});
  Exec("insert into r values (null)");
  Exec("create index rv on r (v)");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("r");
  T.Open();
  TACRTableData &D = *T.EngineCursor()->TableData();
  auto Reads = [&](const std::string &SQL, const std::vector<std::string> &Expected) {
    const int64_t Before = D.SearchRecordReads();
    EXPECT_EQ(Sorted(Ours(SQL)), Expected) << SQL;
    return D.SearchRecordReads() - Before;
  };
  EXPECT_EQ(Reads("select count(*) from r where v >= 100 and v < 1100", {"1000"}), 0);
  EXPECT_EQ(Reads("select count(*) from r where v <= 99", {"101"}), 0); // NULL is not below 99
  EXPECT_EQ(Reads("select v from r where v > 9995", {"9996", "9997", "9998", "9999"}), 0);
  EXPECT_LE(Reads("select count(*) from r where v >= 100 and v < 1100 and v <> 500", {"999"}), 1000);
  EXPECT_LE(Reads("select count(*) from r where v >= 100 and v < 6100 and v <> 500", {"5999"}), 10002);
  EXPECT_LE(Reads("select count(*) from r where v >= 100 and v <> 500", {"9899"}), 10002);
  // COUNT(*) beside another aggregate, or under HAVING, still walks the rows.
  EXPECT_EQ(Ours("select count(*), max(v) from r where v >= 100 and v < 1100"), std::vector<std::string>{"1000|1099"});
  EXPECT_EQ(Ours("select count(*) from r where v >= 100 and v < 1100 having count(*) > 5"),
            std::vector<std::string>{"1000"});
  EXPECT_EQ(Ours("select count(*) from r"), std::vector<std::string>{"10002"});
  T.Close();
}

// A number of one storage type, in its stored bytes.
struct TNumber {
  TACRBaseFieldType Type;
  long double V;
  std::string Bytes() const {
    std::string B(16, '\0');
    switch (Type) {
    case bftInt8: ACRStore(B.data(), static_cast<int8_t>(V)); break;
    case bftInt16: ACRStore(B.data(), static_cast<int16_t>(V)); break;
    case bftInt32: ACRStore(B.data(), static_cast<int32_t>(V)); break;
    case bftInt64: ACRStore(B.data(), static_cast<int64_t>(V)); break;
    case bftUInt8: ACRStore(B.data(), static_cast<uint8_t>(V)); break;
    case bftUInt16: ACRStore(B.data(), static_cast<uint16_t>(V)); break;
    case bftUInt32: ACRStore(B.data(), static_cast<uint32_t>(V)); break;
    case bftSingle: ACRStore(B.data(), static_cast<float>(V)); break;
    case bftDouble: ACRStore(B.data(), static_cast<double>(V)); break;
    default: StoreExtended(B.data(), V); break;
    }
    B.resize(static_cast<size_t>(GetBaseTypeDataSize(Type, 0)));
    return B;
  }
};

// The comparison of two numbers of different types gives what comparing their conversions into
// the common type gives (the same error where a conversion fails), and makes no block.
TEST_F(SQLWork, MixedNumberComparisonsAgreeWithConvertedOnesAndMakeNoBlocks) {
  const TNumber Numbers[] = {{bftInt8, -3},         {bftInt8, 100},         {bftInt16, -300},    {bftInt32, -70000},
                             {bftInt32, 5},         {bftInt64, 7e9},        {bftInt64, -1},      {bftUInt8, 200},
                             {bftUInt16, 60000},    {bftUInt32, 4e9},       {bftUInt32, 5},      {bftSingle, 2.5},
                             {bftSingle, 16777217}, {bftDouble, -3.5},      {bftDouble, 1e300},  {bftDouble, 5},
                             {bftExtended, 0.1L},   {bftExtended, 1e4000L}, {bftInt64, 16777217}};
  auto Text = [](TACRCompareResult R) { return std::to_string(int(R)); };
  for (const TNumber &A : Numbers)
    for (const TNumber &B : Numbers) {
      if (A.Type == B.Type) continue;
      SCOPED_TRACE(std::to_string(A.Type) + " " + std::to_string(double(A.V)) + " vs " + std::to_string(B.Type) + " " +
                   std::to_string(double(B.V)));
      const std::string X = A.Bytes(), Y = B.Bytes();
      std::string Expected;
      try {
        const TACRBaseFieldType C = GetResultBaseFieldType(A.Type, B.Type);
        TACRVariant L, R;
        L.SetData(X.data(), int32_t(X.size()), 1, A.Type);
        R.SetData(Y.data(), int32_t(Y.size()), 1, B.Type);
        L.CastTo(C);
        R.CastTo(C);
        Expected = Text(L.Compare(R, true, false, false));
      } catch (const EACRException &E) {
        Expected = "error " + std::to_string(E.NativeError);
      }
      const int64_t Before = MemoryManager.BlocksMade();
      std::string Got;
      try {
        Got = Text(CompareValues(X.data(), Y.data(), A.Type, B.Type, false, false, -1, false, LOCALE_USER_DEFAULT,
                                 int32_t(X.size()), int32_t(Y.size())));
        EXPECT_EQ(MemoryManager.BlocksMade(), Before);
      } catch (const EACRException &E) {
        Got = "error " + std::to_string(E.NativeError);
      }
      EXPECT_EQ(Got, Expected);
    }
}

// Sums and products evaluated again reuse the value cells, of one type or of mixed widths.
TEST_F(SQLWork, ArithmeticEvaluatedAgainMakesNoBlocks) {
  for (const char *Text : {"7 * 3 + 2", "7 * 3000000000 + 2", "(2 + 3000000000) * 5 + 1", "4 * 2.5 + 1"}) {
    SCOPED_TRACE(Text);
    TParsed P;
    P.Value(Text);
    const std::string First = P.Result();
    const int64_t Before = MemoryManager.BlocksMade();
    for (int I = 0; I < 100; ++I) EXPECT_EQ(P.Result(), First);
    EXPECT_EQ(MemoryManager.BlocksMade(), Before);
  }
}

// A join on integer keys keeps its rows by record ID and key value, not by copying their
// records: the bytes kept stay far below the record size of wide rows, and the rows (order
// included, for an order on the leading key) are SQLite's.
TEST_F(SQLWork, JoinsOnIntegerKeysKeepNoCopyOfTheirRows) {
  const std::string Wide(200, 'w');
  for (const char *Script : {"create table jw (id integer primary key, k integer, txt varchar(250))",
                             "create table jn (k integer, tag varchar(10))"}) {
    Exec(Script);
    Lite(Script);
  }
  for (int32_t I = 0; I < 2000; ++I) {
    const std::string Row = "insert into jw values (" + std::to_string(I) + ", " + std::to_string(I % 500) + ", '" +
                            Wide + std::to_string(I) + "')";
    Exec(Row);
    Lite(Row);
  }
  for (int32_t I = 0; I < 40; ++I) {
    const std::string Row = "insert into jn values (" + (I % 7 == 3 ? std::string("null") : std::to_string(I * 13)) +
                            ", 't" + std::to_string(I) + "')";
    Exec(Row);
    Lite(Row);
  }
  // Entries of one key that the index holds out of row order (the updated rows come later).
  for (const char *Script : {"create index jwk on jw (k)", "update jw set k = 13 where id in (1900, 3, 1200)",
                             "update jw set k = 26 where id < 20 and id > 10"}) {
    Exec(Script);
    Lite(Script);
  }
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("jw");
  T.Open();
  TACRTableData &D = *T.EngineCursor()->TableData();
  // Each join, and the index entries it reads: all of them, or none where a condition on the
  // inner rows restricts them (they are then walked).
  const std::pair<std::string, int64_t> Joins[] = {
      {"select jn.tag, jw.id, jw.txt from jn join jw on jw.k = jn.k", 2000},
      {"select jn.tag, jw.id from jn left join jw on jw.k = jn.k", 2000},
      {"select jn.tag, jw.id from jw right join jn on jw.k = jn.k", 2000},
      {"select jw.id, jn.k, jn.tag from jn join jw on jw.k = jn.k and jw.id > 700", 2000},
      {"select jw.id, jn.k, jn.tag from jn join jw on jw.k = jn.k where jw.id > 700", 0},
  };
  for (const auto &[SQL, EntriesRead] : Joins) {
    SCOPED_TRACE(SQL);
    const int64_t Before = TACRAOJoin::KeptBytes(), Entries = D.KeyEntryReads();
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL)));
    const int64_t Kept = TACRAOJoin::KeptBytes() - Before;
    EXPECT_GT(Kept, 0);
    EXPECT_LE(Kept, 2040 * 32); // key and record ID per row, against 250 bytes and more a record
    // The inner rows come from the index's entries (a condition on them walks the rows instead).
    EXPECT_EQ(D.KeyEntryReads() - Entries, EntriesRead);
  }
  // In key order; rows of one key in row order (here the order of id).
  const std::string Ordered = "select jw.k, jw.id, jn.tag from jn join jw on jw.k = jn.k order by jw.k";
  std::vector<std::string> Rows = Ours(Ordered);
  EXPECT_EQ(Sorted(Rows), Sorted(Theirs(Ordered)));
  std::vector<std::pair<int, int>> Pairs;
  for (const std::string &R : Rows) Pairs.emplace_back(std::stoi(R), std::stoi(R.substr(R.find('|') + 1)));
  EXPECT_TRUE(std::is_sorted(Pairs.begin(), Pairs.end()));
  T.Close();
}

// BETWEEN over an indexed column drives an index range as ">= AND <=" does: COUNT(*) and a
// range that is the whole condition read no record; the rows are SQLite's, also where the
// index cannot serve (a NULL or inexact bound, text, NOT BETWEEN, bounds the wrong way round).
TEST_F(SQLWork, BetweenDrivesAnIndexRange) {
  for (const char *Script : {"create table b (v integer, d float, t varchar(10))"}) {
    Exec(Script);
    Lite(Script);
  }
  for (int32_t I = 0; I < 3000; ++I) {
    const std::string Row = "insert into b values (" + std::to_string((I * 7919) % 3000) + ", " +
                            std::to_string(I % 50) + ".5, '" + std::string(1, char('a' + I % 26)) +
                            std::string(1, char('A' + I % 7)) + "')";
    Exec(Row);
    Lite(Row);
  }
  for (const char *Script : {"insert into b values (null, null, null)", "create index bv on b (v)",
                             "create index bd on b (d desc)", "create index bt on b (t)"}) {
    Exec(Script);
    Lite(Script);
  }
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("b");
  T.Open();
  TACRTableData &D = *T.EngineCursor()->TableData();
  auto Reads = [&](const std::string &SQL) {
    const int64_t Before = D.SearchRecordReads();
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(SQL))) << SQL;
    return D.SearchRecordReads() - Before;
  };
  EXPECT_EQ(Reads("select count(*) from b where v between 100 and 1099"), 0);
  EXPECT_EQ(Reads("select v from b where v between 2990 and 3100"), 0);
  EXPECT_EQ(Reads("select count(*) from b where d between 10 and 20"), 0);
  EXPECT_LE(Reads("select v, t from b where v between 100 and 199 and t like 'a%'"), 100);
  EXPECT_LE(Reads("select v from b where t <> 'zz' and v between 500 and 509"), 10);
  for (const char *SQL :
       {"select count(*) from b where v between 1099 and 100", "select count(*) from b where v between null and 100",
        "select count(*) from b where v between 10.5 and 20", "select count(*) from b where v not between 100 and 2900",
        "select count(*) from b where t between 'b' and 'dZ'", "select count(*) from b where d between -5 and 0.5",
        "select count(*) from b where v between 100 and 1099 or v between 2000 and 2001"}) {
    SCOPED_TRACE(SQL);
    EXPECT_EQ(Ours(SQL), Theirs(SQL));
  }
  T.Close();
}

// IN over an integer column of a sub-query looks each value up in a set of the column's values:
// duplicates, NULLs in the sub-query, negative and large values, an empty sub-query and values
// of other types answer as SQLite answers; every look-up costs a few steps whatever the count.
TEST_F(SQLWork, InSubQueryOverIntegersAnswersAsSQLite) {
  for (const char *Script : {"create table io (id integer, x integer, s shortint, f float)",
                             "create table iu (k integer, b shortint, w word)"}) {
    Exec(Script);
    Lite(Script);
  }
  for (int32_t I = 0; I < 300; ++I) {
    const std::string O = "insert into io values (" + std::to_string(I) + ", " + std::to_string((I - 150) * 1000003) +
                          ", " + std::to_string(I % 200 - 100) + ", " + std::to_string(I) + ".5)";
    Exec(O);
    Lite(O);
  }
  for (int32_t I = 0; I < 120; ++I) {
    const std::string U = "insert into iu values (" +
                          (I % 11 == 0 ? std::string("null") : std::to_string((I % 60 - 30) * 2 * 1000003)) + ", " +
                          std::to_string(I % 50) + ", " + std::to_string(I * 500) + ")";
    Exec(U);
    Lite(U);
  }
  // The operands are never NULL: a NULL among iu's rows is never found, as SQLite finds none
  // among its non-NULL rows.
  const struct {
    const char *SQL, *SQLite;
  } Cases[] = {{"select id from io where x in (select k from iu)", nullptr},
               {"select id from io where x not in (select k from iu where k is not null)", nullptr},
               {"select id from io where x not in (select k from iu)",
                "select id from io where x not in (select k from iu where k is not null)"},
               {"select id from io where s not in (select b from iu)", nullptr},
               {"select id from io where s in (select b from iu)", nullptr},
               {"select id from io where id in (select w from iu)", nullptr},
               {"select id from io where f in (select b from iu)", nullptr},
               {"select id from io where x in (select k from iu where k > 2000000000)", nullptr},
               {"select id from io where 30000009 in (select k from iu) and id < 5", nullptr}};
  for (const auto &C : Cases) {
    const char *SQL = C.SQL;
    SCOPED_TRACE(SQL);
    const int64_t Before = TACRExprSubQuery::LookupSteps();
    EXPECT_EQ(Sorted(Ours(SQL)), Sorted(Theirs(C.SQLite ? C.SQLite : SQL)));
    EXPECT_LE(TACRExprSubQuery::LookupSteps() - Before, 300 * 20 + 120 * 2);
  }
}

} // namespace
