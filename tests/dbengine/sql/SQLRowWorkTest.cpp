// The per-row work of statements over base tables, counted: conditions are tested on the stored
// records without copying them and make no engine blocks per row, arithmetic on integers of any
// width answers as the value cells' arithmetic does (results, NULLs, overflow errors), and a
// scan's matches go into the cursor's record set without per-row allocations.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/storage/ACRPage.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

class SQLRowWork : public ACRSQLiteSideTest {
public:
  static void Exec(const std::string &SQL) { TACRScriptRunner().Exec(SQL); }
  // The rows of a query in one text ("a|b;c|d;"), or the error it raised.
  static std::string Answer(const std::string &SQL) {
    try {
      std::string Out;
      for (const std::string &R : Ours(SQL)) Out += R + ";";
      return Out;
    } catch (const std::exception &E) {
      return std::string("error: ") + E.what();
    }
  }
  // A table of Rows rows: id 0..Rows-1, w a permutation of them, n NULL on every seventh row.
  static void MakeRows(const std::string &Name, int32_t Rows) {
    Exec("create table " + Name + " (id integer, w integer, n integer, l largeint)");
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
    for (int32_t I = 0; I < Rows; ++I) {
      T.Append();
      T.FieldByName("id").SetAsInteger(I);
      T.FieldByName("w").SetAsInteger(static_cast<int32_t>(int64_t{I} * 7919 % Rows));
      if (I % 7 != 3) T.FieldByName("n").SetAsInteger(I - 50);
      T.FieldByName("l").SetAsLargeint(int64_t{I} * 3000000000LL);
      T.Post();
    }
    T.Close();
  }
  static TACRMemoryRecordManager &Store(const std::string &Name, TACRTable &T) {
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
    return *static_cast<TACRMemoryTableData *>(T.EngineCursor()->TableData())->RowStore();
  }
};

// Sums, products and negations over integer columns of every width, doubles and NULLs, the
// overflows of 32 and 64 bits among them, in a select list and in a condition: each answer as
// the value cells' arithmetic gave it (the texts were taken from it).
TEST_F(SQLRowWork, ArithmeticOnRowsAnswersAsTheValueCells) {
  Exec("create table ar (id integer, i integer, l largeint, s smallint, b byte, wd word, d double)");
  for (const char *Row :
       {"insert into ar values (1, 7, 3000000000, 12, 200, 60000, 2.5)",
        "insert into ar values (2, -2147483648, -9223372036854775807, -32768, 0, 0, -0.5)",
        "insert into ar values (3, 2147483647, 9223372036854775807, 32767, 255, 65535, 1e10)",
        "insert into ar values (4, null, null, null, null, null, null)", "insert into ar values (5, 0, 0, 0, 1, 1, 0)",
        "insert into ar values (6, 46341, 4611686018427387904, 300, 17, 4, 3)"})
    Exec(Row);
  const std::pair<const char *, const char *> Cases[] = {
      {"i * 3 + id - 5", "1|17;2|-6442450947;3|6442450939;4|NULL;5|0;6|139024;count 3;"},
      {"i + id - 5", "1|3;2|-2147483651;3|error: Integer overflow;4|NULL;5|0;6|46342;count error: Integer overflow"},
      {"-i", "1|-7;2|error: Integer overflow;3|-2147483647;4|NULL;5|0;6|-46341;count error: Integer overflow"},
      {"- - i", "1|7;2|error: Integer overflow;3|2147483647;4|NULL;5|0;6|46341;count error: Integer overflow"},
      {"-l", "1|-3000000000;2|9223372036854775807;3|-9223372036854775807;4|NULL;5|0;6|-4611686018427387904;count 1;"},
      {"i + l", "1|3000000007;2|error: Integer overflow;3|error: Integer "
                "overflow;4|NULL;5|0;6|4611686018427434245;count error: Integer overflow"},
      {"l - i * 2",
       "1|2999999986;2|-9223372032559808511;3|9223372032559808513;4|NULL;5|0;6|4611686018427295222;count 3;"},
      {"i * i", "1|49;2|error: Integer overflow;3|error: Integer overflow;4|NULL;5|0;6|error: Integer overflow;count "
                "error: Integer overflow"},
      {"l * 2", "1|6000000000;2|error: Integer overflow;3|error: Integer overflow;4|NULL;5|0;6|error: Integer "
                "overflow;count error: Integer overflow"},
      {"s + i",
       "1|19;2|error: Integer overflow;3|error: Integer overflow;4|NULL;5|0;6|46641;count error: Integer overflow"},
      {"s * 2 - 1", "1|23;2|-65537;3|65533;4|NULL;5|-1;6|599;count 3;"},
      {"s * s * s", "1|1728;2|error: Range check error;3|error: Range check error;4|NULL;5|0;6|error: Range check "
                    "error;count error: Range check error"},
      {"b + b",
       "1|error: Range check error;2|0;3|error: Range check error;4|NULL;5|2;6|34;count error: Range check error"},
      {"b * i", "1|1400;2|0;3|error: Integer overflow;4|NULL;5|0;6|787797;count error: Integer overflow"},
      {"wd + i", "1|60007;2|-2147483648;3|error: Integer overflow;4|NULL;5|1;6|46345;count error: Integer overflow"},
      {"wd * wd",
       "1|error: Range check error;2|0;3|error: Range check error;4|NULL;5|1;6|16;count error: Range check error"},
      {"-s", "1|-12;2|error: Range check error;3|-32767;4|NULL;5|0;6|-300;count error: Range check error"},
      {"-b", "1|error: Range check error;2|0;3|error: Range check error;4|NULL;5|error: Cannot cast from 'SIGNEDINT8' "
             "to 'UNSIGNEDINT8' - Native error: 30051;6|error: Cannot cast from 'SIGNEDINT8' to 'UNSIGNEDINT8' - "
             "Native error: 30051;count error: Range check error"},
      {"d * 2 - i", "1|-2;2|error: Integer overflow;3|17852516353;4|NULL;5|0;6|-46335;count error: Integer overflow"},
      {"i - d + l",
       "1|3000000004.5;2|-9.22337203900226E18;3|9.22337202900226E18;4|NULL;5|0;6|4.61168601842743E18;count 3;"},
      {"(i + 1) * -2", "1|-16;2|4294967294;3|-4294967296;4|NULL;5|-2;6|-92684;count error: Boolean expression "
                       "expected, but 'i' found at line 1, column 32 - Native error: 30066"},
      {"id * 1000000000", "1|1000000000;2|2000000000;3|3000000000;4|4000000000;5|5000000000;6|6000000000;count 6;"},
      {"id * 1000000000 * 3",
       "1|3000000000;2|6000000000;3|9000000000;4|12000000000;5|15000000000;6|18000000000;count 6;"},
      {"i + null",
       "1|error: Token 'FROM' expected, but 'null' found at line 1, column 16 - Native error: 30184;2|error: Token "
       "'FROM' expected, but 'null' found at line 1, column 16 - Native error: 30184;3|error: Token 'FROM' expected, "
       "but 'null' found at line 1, column 16 - Native error: 30184;4|error: Token 'FROM' expected, but 'null' found "
       "at line 1, column 16 - Native error: 30184;5|error: Token 'FROM' expected, but 'null' found at line 1, column "
       "16 - Native error: 30184;6|error: Token 'FROM' expected, but 'null' found at line 1, column 16 - Native error: "
       "30184;count error: Boolean expression expected, but 'i' found at line 1, column 31 - Native error: 30066"},
      {"null * i",
       "1|error: Token 'FROM' expected, but 'i' found at line 1, column 19 - Native error: 30184;2|error: Token 'FROM' "
       "expected, but 'i' found at line 1, column 19 - Native error: 30184;3|error: Token 'FROM' expected, but 'i' "
       "found at line 1, column 19 - Native error: 30184;4|error: Token 'FROM' expected, but 'i' found at line 1, "
       "column 19 - Native error: 30184;5|error: Token 'FROM' expected, but 'i' found at line 1, column 19 - Native "
       "error: 30184;6|error: Token 'FROM' expected, but 'i' found at line 1, column 19 - Native error: 30184;count "
       "error: Boolean expression expected, but 'null' found at line 1, column 31 - Native error: 30066"},
      {"i * 2 + s - l",
       "1|-2999999974;2|9223372032559775743;3|-9223372032559775746;4|NULL;5|0;6|-4611686018427294922;count 1;"},
      {"i / 2 + 1", "1|4;2|-1073741823;3|1073741824;4|NULL;5|1;6|23171;count 4;"},
      {"cast(i * 2 as largeint) + 1", "1|15;2|-4294967295;3|4294967295;4|NULL;5|1;6|92683;count 4;"},
  };
  for (const auto &[Expr, Expected] : Cases) {
    SCOPED_TRACE(Expr);
    // Row by row, so that an overflow on one row leaves the others answered.
    std::string Got;
    for (int Id = 1; Id <= 6; ++Id) {
      const std::string One = Answer("select id, " + std::string(Expr) + " from ar where id = " + std::to_string(Id));
      Got += One.rfind("error", 0) == 0 ? std::to_string(Id) + "|" + One + ";" : One;
    }
    Got += "count " + Answer("select count(*) from ar where " + std::string(Expr) + " > 0");
    EXPECT_EQ(Got, Expected);
  }
}

// Conditions over every row read the stored records in place: no record is copied out of the
// store for them, no engine block is made and the heap is not asked per row (four times the rows cost
// the same allocations), and every record is read once.
TEST_F(SQLRowWork, ConditionsReadStoredRowsWithoutCopiesOrBlocks) {
  MakeRows("rs", 1000);
  MakeRows("rl", 4000);
  TACRTable TS, TL;
  TACRMemoryRecordManager &Small = Store("rs", TS), &Large = Store("rl", TL);
  TACRTableData &DS = *TS.EngineCursor()->TableData(), &DL = *TL.EngineCursor()->TableData();
  for (const char *Cond : {"w * 3 + id - 5 > 2000", "-w < -10", "w - 5 + l > 0", "-2 * (w + 1) < n", "n * 2 - w > 1",
                           "w > 100 and w < 900", "w + n - 5 between 10 and 3000"}) {
    SCOPED_TRACE(Cond);
    const std::string SQL = std::string("select count(*) from {t} where ") + Cond;
    struct TWork {
      int64_t Copies, Blocks, Heap;
    };
    auto Run = [&](const std::string &Table, TACRMemoryRecordManager &S, TACRTableData &D, int64_t Rows) {
      std::string Text = SQL;
      Text.replace(Text.find("{t}"), 3, Table);
      Ours(Text); // the statement's own set-up warmed
      const int64_t Copies = S.RecordCopies(), Reads = D.SearchRecordReads(), Blocks = MemoryManager.BlocksMade();
      TAllocationCount Heap = AllocationsOf([&] { Ours(Text); });
      EXPECT_EQ(D.SearchRecordReads() - Reads, Rows);
      return TWork{S.RecordCopies() - Copies, MemoryManager.BlocksMade() - Blocks, Heap.Blocks};
    };
    const TWork S = Run("rs", Small, DS, 1000), L = Run("rl", Large, DL, 4000);
    // What the statement copies besides (opening the table) does not depend on the rows.
    EXPECT_EQ(L.Copies, S.Copies);
    EXPECT_LE(L.Copies, 8);
    EXPECT_EQ(L.Blocks, S.Blocks);
    const int64_t SmallHeap = S.Heap, LargeHeap = L.Heap;
    // The record set grows by doubling: a few more blocks for four times the rows.
    EXPECT_LE(LargeHeap, SmallHeap + 8);
  }
  // The answers are SQLite's.
  Lite("create table rl (id integer, w integer, n integer, l integer)");
  for (int32_t I = 0; I < 4000; ++I)
    Lite("insert into rl values (" + std::to_string(I) + ", " + std::to_string(int64_t{I} * 7919 % 4000) + ", " +
         (I % 7 != 3 ? std::to_string(I - 50) : std::string("null")) + ", " +
         std::to_string(int64_t{I} * 3000000000LL) + ")");
  for (const char *Cond : {"w * 3 + id - 5 > 2000", "-w < -10", "-2 * (w + 1) < n", "n * 2 - w > 1"}) {
    const std::string SQL = std::string("select count(*) from rl where ") + Cond;
    EXPECT_EQ(Ours(SQL), Theirs(SQL)) << SQL;
  }
}

// A range through an index reads its keys from the scan's copy of each leaf: the pages are
// fetched (and the fetches counted as changes of the pages) per leaf, not per entry, also when
// the NULL rule of a comparison is checked on every key.
TEST_F(SQLRowWork, IndexRangesFetchPagesPerLeafNotPerEntry) {
  MakeRows("ri", 4000);
  Exec("create index riw on ri (w)");
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("ri");
  T.Open();
  TACRTableData &D = *T.EngineCursor()->TableData();
  TACRPageManager &Pages = *D.GetIndexPageManager(false);
  for (const char *Shape :
       {"select count(*) from ri where w >= %d and w <= %d", "select id from ri where w between %d and %d",
        "select id from ri where w > %d and w < %d"}) {
    SCOPED_TRACE(Shape);
    auto Changes = [&](int32_t Width, size_t &Rows) {
      char SQL[200];
      std::snprintf(SQL, sizeof SQL, Shape, 500, 500 + Width - 1);
      Ours(SQL);
      const uint64_t Before = Pages.ChangeCount();
      Rows = Ours(SQL).size();
      return static_cast<int64_t>(Pages.ChangeCount() - Before);
    };
    size_t SmallRows = 0, LargeRows = 0;
    // Both ranges are narrow enough for the index to drive them (a third of the rows at most).
    const int64_t Small = Changes(50, SmallRows), Large = Changes(1250, LargeRows);
    EXPECT_GE(LargeRows, SmallRows);
    EXPECT_LT(Large - Small, 1200 / 8);
  }
  // The rows of a range come in row order (ids ascending here), sorted from the index's order.
  for (const auto &[From, To] : {std::pair{500, 1749}, std::pair{0, 40}, std::pair{3990, 3999}, std::pair{1, 3000}}) {
    std::vector<std::string> Expected;
    for (int32_t I = 0; I < 4000; ++I) {
      const int64_t W = int64_t{I} * 7919 % 4000;
      if (W >= From && W <= To) Expected.push_back(std::to_string(I));
    }
    EXPECT_EQ(Ours("select id from ri where w >= " + std::to_string(From) + " and w <= " + std::to_string(To)),
              Expected)
        << From << ".." << To;
  }
}

// A DELETE over a table no foreign key refers to takes its rows last first, so that each index
// entry whose place follows the row order goes from the end of its leaf: here the primary key's
// and those of one key held by every row. The entries written on the way (those of leaves merged
// as they empty) stay a few a row, where taken first to last each delete moves the rest of its
// leaf in both indexes (about 500 entries a row here). The same rows go either way.
TEST_F(SQLRowWork, ADeleteMovesNoIndexEntryBehindTheDeletedOnes) {
  Exec("create table rd (id integer primary key, k integer)");
  Exec("create index rdk on rd (k)");
  Exec("insert into rd values (0, 1)");
  FillByDoubling("rd", 4000, ", k");
  const uint64_t Before = ACRBTreeEntriesWritten();
  Exec("delete from rd where id >= 1000");
  EXPECT_LT(ACRBTreeEntriesWritten() - Before, 4u * 3000u);
  EXPECT_EQ(Answer("select count(*), min(id), max(id) from rd where k = 1"), "1000|0|999;");
}

// DELETEs of a block of rows among live and deleted ones, by statements and by a table
// component deleting its range from the last record: each row's delete steps to the live row
// shown after it at a cost that does not grow with the rows deleted before it (those of the
// statement, taken last first, and those of earlier ones), so the bitmap words the steps read
// grow as the rows do: at most five times on four times the rows, where each step walking over
// the deleted block made them grow sixteen times. The rows left agree with SQLite's.
TEST_F(SQLRowWork, ADeleteOfABlockStepsOverItsDeletedRowsOnce) {
  struct TCase {
    const char *Name;
    std::vector<std::string> Before; // {q} a quarter of the rows
    std::string Timed;
    // Ours deletes through a table component on its index {t}i instead (the rows of Timed).
    bool Component = false;
  };
  const TCase Cases[] = {
      {"the middle half", {}, "delete from {t} where id >= {q} and id < {q3}"},
      {"the middle half, a plain index",
       {"create index {t}x on {t} (x)"},
       "delete from {t} where id >= {q} and id < {q3}"},
      {"beside an earlier deleted run",
       {"delete from {t} where id >= {q2} and id < {q3}"},
       "delete from {t} where id >= {q} and id < {q2}"},
      {"beside an earlier deleted run, a plain index",
       {"create index {t}x on {t} (x)", "delete from {t} where id >= {q2} and id < {q3}"},
       "delete from {t} where id >= {q} and id < {q2}"},
      {"the older half", {}, "delete from {t} where id < {q2}"},
      {"through an index after deletes above",
       {"create index {t}k on {t} (k)", "delete from {t} where id >= {q2} and id < {q3}",
        "delete from {t} where id >= {q3} and x = 3"},
       "delete from {t} where k = 1 and id > {q}"},
      {"first to last, a table a key refers to",
       {"create table {t}c (pid integer, foreign key (pid) references {t})"},
       "delete from {t} where id >= {q} and id < {q3}"},
      {"a table component's range, its last record first",
       {"create index {t}i on {t} (id)"},
       "delete from {t} where id >= {q} and id < {q3}",
       true},
  };
  int Made = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    int64_t Work[2] = {0, 0};
    for (int Size = 0; Size < 2; ++Size) {
      const int32_t Rows = Size ? 16000 : 4000;
      const std::string T = "bd" + std::to_string(Made++);
      auto Text = [&](std::string SQL) {
        for (const auto &[From, To] : {std::pair<std::string, std::string>{"{t}", T},
                                       {"{q}", std::to_string(Rows / 4)},
                                       {"{q2}", std::to_string(Rows / 2)},
                                       {"{q3}", std::to_string(Rows / 4 * 3)}})
          for (size_t P; (P = SQL.find(From)) != std::string::npos;) SQL.replace(P, From.size(), To);
        return SQL;
      };
      // id 0..Rows-1 in row order, x the number of bits set in id, k 1.
      for (const std::string &S : {Text("create table {t} (id integer primary key, x integer, k integer)"),
                                   Text("insert into {t} values (0, 0, 1)")}) {
        Exec(S);
        Lite(S);
      }
      for (int32_t K = 1; K < Rows; K *= 2) {
        const std::string S =
            Text("insert into {t} select id + " + std::to_string(K) + " as id, x + 1 as x, k from {t} where id + " +
                 std::to_string(K) + " < " + std::to_string(Rows));
        Exec(S);
        Lite(S);
      }
      for (const std::string &B : C.Before) {
        Exec(Text(B));
        Lite(Text(B));
      }
      TACRTable Tb;
      TACRMemoryRecordManager &S = Store(T, Tb);
      const int64_t Start = S.BitmapWordsRead();
      if (C.Component) {
        Tb.SetIndexName(T + "i");
        Tb.SetRange({TVariant::FromInt(Rows / 4)}, {TVariant::FromInt(Rows / 4 * 3 - 1)});
        for (Tb.Last(); !Tb.IsEmpty();) Tb.Delete();
        Tb.CancelRange();
      } else {
        Exec(Text(C.Timed));
      }
      Work[Size] = S.BitmapWordsRead() - Start;
      Lite(Text(C.Timed));
      const std::string Left = Text("select count(*), sum(id), sum(x), min(id), max(id) from {t}");
      EXPECT_EQ(Ours(Left), Theirs(Left)) << Rows;
      const std::string Each = Text("select id from {t} where id >= {q} - 2 and id < {q3} + 2 order by id");
      EXPECT_EQ(Ours(Each), Theirs(Each)) << Rows;
    }
    EXPECT_LE(Work[1], 5 * Work[0] + 64) << Work[0] << " -> " << Work[1];
  }
}

// A DELETE (or a count) whose whole condition is a range of one index finds its rows through
// that index however much of the table the range holds: the search reads no record, where a scan
// of the table read every one. Rows with a NULL key stay out of a comparison's range. The rows
// left agree with SQLite's.
TEST_F(SQLRowWork, ARangeThatIsTheWholeConditionReadsNoRecord) {
  constexpr int32_t Rows = 20000;
  struct TCase {
    const char *Name;
    std::string Statement;
  };
  const TCase Cases[] = {
      {"the middle half", "delete from {t} where id >= 5000 and id < 15000"},
      {"the older half", "delete from {t} where id < 10000"},
      {"all but a few", "delete from {t} where id > 100"},
      {"between, a plain index", "delete from {t} where x between 2 and 8"},
      {"a column with NULLs, a plain index", "delete from {t} where n >= 0"},
      {"a count of half the rows", "select count(*) from {t} where id >= 5000 and id < 15000"},
  };
  int Made = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string T = "rw" + std::to_string(Made++);
    auto Text = [&](std::string SQL) {
      for (size_t P; (P = SQL.find("{t}")) != std::string::npos;) SQL.replace(P, 3, T);
      return SQL;
    };
    // id 0..Rows-1 in row order, x = id % 10, n NULL on every seventh row.
    for (const std::string &S : {Text("create table {t} (id integer primary key, x integer, n integer)"),
                                 Text("create index {t}x on {t} (x)"), Text("create index {t}n on {t} (n)")}) {
      Exec(S);
      Lite(S);
    }
    std::string Values;
    for (int32_t I = 0; I < Rows; ++I) {
      Values += (Values.empty() ? "" : ",") + std::string("(") + std::to_string(I) + "," + std::to_string(I % 10) +
                "," + (I % 7 == 3 ? std::string("null") : std::to_string(I - 50)) + ")";
      if (Values.size() > 20000 || I + 1 == Rows) {
        Lite(Text("insert into {t} values " + Values));
        Values.clear();
      }
    }
    TACRTable Tb;
    Tb.SetInMemory(true);
    Tb.SetTableName(T);
    Tb.Open();
    for (int32_t I = 0; I < Rows; ++I) {
      Tb.Append();
      Tb.FieldByName("id").SetAsInteger(I);
      Tb.FieldByName("x").SetAsInteger(I % 10);
      if (I % 7 != 3) Tb.FieldByName("n").SetAsInteger(I - 50);
      Tb.Post();
    }
    TACRTableData &D = *Tb.EngineCursor()->TableData();
    const int64_t Before = D.SearchRecordReads();
    const std::string S = Text(C.Statement);
    if (S.rfind("select", 0) == 0) {
      EXPECT_EQ(Ours(S), Theirs(S));
    } else {
      Exec(S);
      Lite(S);
    }
    EXPECT_EQ(D.SearchRecordReads() - Before, 0);
    Tb.Close();
    const std::string Left = Text("select count(*), sum(id), sum(x), sum(n), min(id), max(id) from {t}");
    EXPECT_EQ(Ours(Left), Theirs(Left));
  }
}

} // namespace

namespace {
// The B-tree entries written (shifts within pages included) and the row store's bytes moved
// while Fn runs on the table Name.
struct TInsertWork {
  uint64_t Entries;
  int64_t BytesMoved;
};
template <class F>
TInsertWork InsertWorkOf(TACRMemoryRecordManager &Store, F &&Fn) {
  const uint64_t Entries = ACRBTreeEntriesWritten();
  const int64_t Moved = Store.RowBytesMoved();
  Fn();
  return {ACRBTreeEntriesWritten() - Entries, Store.RowBytesMoved() - Moved};
}
} // namespace

// INSERT ... SELECT of every row into an empty table builds each index once from its sorted keys
// and writes the rows into a store made as large as they need at once: the entries written are
// about one per key, not a shift of half a page for every key that lands among others, and no
// row is moved. Into a table with rows, the store makes room for the new rows at once (the rows
// held move once, not a few times as it grows). The rows are the source's either way, and a
// failing row leaves the empty table empty with the statement's usual error.
TEST_F(SQLRowWork, InsertSelectBuildsIndexesOnceAndMovesRowsOnce) {
  MakeRows("isrc", 20000);
  const std::string Columns = " (id integer primary key, w integer, n integer, l largeint)";
  for (const int32_t Rows : {5000, 20000}) {
    SCOPED_TRACE(Rows);
    const std::string Name = "idst" + std::to_string(Rows);
    Exec("create table " + Name + Columns);
    Exec("create index " + Name + "w on " + Name + " (w)");
    TACRTable T;
    TACRMemoryRecordManager &S = Store(Name, T);
    const TInsertWork Work = InsertWorkOf(
        S, [&] { Exec("insert into " + Name + " select * from isrc where id < " + std::to_string(Rows)); });
    EXPECT_LE(Work.Entries, 2 * 2 * static_cast<uint64_t>(Rows));
    EXPECT_EQ(Work.BytesMoved, 0);
    EXPECT_EQ(Answer("select count(*), sum(w), sum(n), max(l) from " + Name),
              Answer("select count(*), sum(w), sum(n), max(l) from isrc where id < " + std::to_string(Rows)));
    EXPECT_EQ(Answer("select id, n from " + Name + " where w = 1234"),
              Answer("select id, n from isrc where w = 1234 and id < " + std::to_string(Rows)));
  }
  // A table with rows: its 1,000 rows move once as 19,000 more come in.
  Exec("create table imore" + Columns);
  Exec("insert into imore select * from isrc where id < 1000");
  TACRTable T;
  TACRMemoryRecordManager &S = Store("imore", T);
  const TInsertWork More = InsertWorkOf(S, [] { Exec("insert into imore select * from isrc where id >= 1000"); });
  EXPECT_LE(More.BytesMoved, int64_t{1000} * S.GetRecordSize());
  EXPECT_EQ(Answer("select count(*), sum(w) from imore"), Answer("select count(*), sum(w) from isrc"));
  // A repeated key (the source's 101st row): the statement fails with the row's error and the
  // empty table stays empty.
  MakeRows("idup", 100);
  Exec("insert into idup select * from isrc where id = 7");
  Exec("create table ifail" + Columns);
  const std::string Error = Answer("insert into ifail select * from idup");
  EXPECT_NE(Error.find("INSERT from SELECT failed"), std::string::npos) << Error;
  EXPECT_NE(Error.find("Record #101 was not imported"), std::string::npos) << Error;
  EXPECT_EQ(Error.find("Record #100 "), std::string::npos) << Error;
  EXPECT_EQ(Answer("select count(*) from ifail"), "0;");
}

// A statement that changes many rows notes them in its journal's blocks; the largest blocks a
// finished statement let go are taken again by the next one on the thread, so a run of long
// DELETEs and UPDATEs takes the memory for its notes once, not once a statement. What each
// statement leaves is checked against SQLite.
TEST_F(SQLRowWork, AStatementsJournalTakesTheBlocksOfTheOneBefore) {
  // id 0..15999, x the number of bits set in id, k 1.
  for (const std::string S :
       {"create table jr (id integer primary key, x integer, k integer)", "insert into jr values (0, 0, 1)"}) {
    Exec(S);
    Lite(S);
  }
  for (int32_t K = 1; K < 16000; K *= 2) {
    const std::string S = "insert into jr select id + " + std::to_string(K) +
                          " as id, x + 1 as x, k from jr where id + " + std::to_string(K) + " < 16000";
    Exec(S);
    Lite(S);
  }
  const char *Statements[] = {
      "delete from jr where id < 4000",
      "delete from jr where id >= 4000 and id < 8000",
      "update jr set x = x + 1, k = k + id where id >= 12000",
      "delete from jr where id >= 8000 and id < 12000",
  };
  int64_t AfterFirst = -1;
  for (const char *S : Statements) {
    SCOPED_TRACE(S);
    Exec(S);
    Lite(S);
    if (AfterFirst < 0) AfterFirst = TACRStatementJournal::LargestBlocksAllocated();
    const std::string Left = "select count(*), sum(id), sum(x), sum(k), min(id), max(id) from jr";
    EXPECT_EQ(Ours(Left), Theirs(Left));
  }
  // The statements after the first note no more rows than it did (4,000 rows each, the UPDATE a
  // few bytes of each): their notes go into the blocks it let go.
  EXPECT_EQ(TACRStatementJournal::LargestBlocksAllocated(), AfterFirst);
}
