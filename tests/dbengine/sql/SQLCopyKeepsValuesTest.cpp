// Values copied from one column kind into another (ALTER TABLE's copy of the table, INSERT ...
// SELECT by name and with a column list) are kept or refused as UPDATE refuses them, every table
// left as it was; a foreign key's column changing kind keeps every key or is refused; a key
// cascaded into a column of another kind is converted as UPDATE converts it or refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

// A statement's outcome: "ok", or the error's native code, a space and its message without the
// code that ends it.
struct TOutcome {
  bool Ok = true;
  int32_t Code = 0;
  std::string Message;
};

TOutcome Outcome(const std::string &SQL) {
  TOutcome R;
  try {
    TACRScriptRunner().Exec(SQL);
  } catch (const EACRException &E) {
    R.Ok = false;
    R.Code = E.NativeError;
    R.Message = E.Message();
    const size_t At = R.Message.rfind(" - Native error:");
    if (At != std::string::npos) R.Message.resize(At);
  } catch (const std::exception &E) {
    R.Ok = false;
    R.Code = -1;
    R.Message = E.what();
  }
  return R;
}

std::string Shown(const TOutcome &O) { return O.Ok ? "ok" : std::to_string(O.Code) + " " + O.Message; }

// The columns of an in-memory table as "name:type:size,...".
std::string ColumnsText(const std::string &Table) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Table);
  T.Open();
  std::string Out;
  for (int32_t I = 0; I < T.FieldDefs().Count(); ++I) {
    const TFieldDef &D = T.FieldDefs().Items(I);
    Out += (I ? "," : "") + D.Name + ":" + std::to_string(static_cast<int>(D.DataType)) + ":" + std::to_string(D.Size);
  }
  T.Close();
  return Out;
}

// The rows of an in-memory table as "v|v;v|v" (NULL as "NULL"), a wide memo's text in UTF-8.
std::string RowsText(const std::string &Table) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Table);
  T.Open();
  std::string Out;
  for (T.First(); !T.Eof(); T.Next()) {
    if (!Out.empty()) Out += ";";
    for (int32_t I = 0; I < T.FieldCount(); ++I) {
      TField &F = T.Fields(I);
      Out += I ? "|" : "";
      const TACRAdvFieldDef *A = T.AdvFieldDefs().FindFieldDef(F.FieldName);
      const bool WideMemo = A && IsWideAdvFieldType(A->FieldType) && IsBLOBAdvFieldType(A->FieldType);
      Out += F.IsNull() ? "NULL" : WideMemo ? plat::Utf16ToUtf8(plat::LEBytesToUtf16(F.AsString())) : F.AsString();
    }
  }
  T.Close();
  return Out;
}

// A table's columns and rows.
std::string TableText(const std::string &Table) { return ColumnsText(Table) + " / " + RowsText(Table); }

// A text read as a number: truth values as 1 and 0; false when it is no number.
bool AsNumber(const std::string &S, long double &V) {
  const std::string U = plat::AsciiUpper(S);
  if (U == "TRUE" || U == "FALSE") {
    V = U == "TRUE" ? 1 : 0;
    return true;
  }
  if (S.empty()) return false;
  char *End = nullptr;
  V = std::strtold(S.c_str(), &End);
  return End && *End == 0;
}

// Whether two values shown as text are the same value: the same text (a truth value's in any
// case) or the same number.
bool SameThroughText(const std::string &A, const std::string &B) {
  if (A == B || plat::AsciiUpper(A) == plat::AsciiUpper(B)) return true;
  long double X = 0, Y = 0;
  return AsNumber(A, X) && AsNumber(B, Y) && X == Y;
}

// Whether a kind is a date, a time or a timestamp.
bool DateKind(const std::string &Kind) { return Kind.rfind("date", 0) == 0 || Kind.rfind("time", 0) == 0; }
bool TextKind(const std::string &Kind) {
  return Kind.find("char") != std::string::npos || Kind.find("memo") != std::string::npos || Kind == "blob";
}

// What a copy of the value of row 1 of table src (id, v of kind From) into a column of kind To
// must give, by UPDATE assigning the same value (read from src by a sub-query) to a table peer of
// that kind: UPDATE's refusal, or the value UPDATE stores (Rows, "1|value") where it is the value
// copied, or 30398. A value is the one copied when both read back equal through their text; a
// date, time or timestamp (or a value turned into one) and a currency turned into a text also
// when the stored value compares equal to the one copied and UPDATE puts it back into a column
// of kind From as the row it came from.
struct TCopyExpected {
  TOutcome Peer;
  std::string Rows;
  bool Keeps = false;
};

TCopyExpected CopyExpected(const std::string &From, const std::string &To) {
  TCopyExpected E;
  const std::string SourceValue = RowsText("src").substr(2);
  EXPECT_TRUE(Outcome("create table peer (id integer, v " + To + ")").Ok);
  EXPECT_TRUE(Outcome("insert into peer (id) values (1)").Ok);
  E.Peer = Outcome("update peer set v = (select v from src where id = 1)");
  E.Rows = RowsText("peer");
  // A BLOB holds a wide text as the text's own bytes.
  const bool Wide = From.rfind("wide", 0) == 0;
  const std::string Stored = E.Rows.substr(2);
  E.Keeps = E.Peer.Ok && (SameThroughText(SourceValue, Stored) ||
                          (Wide && To == "blob" && Stored == plat::Utf16ToLEBytes(plat::Utf8ToUtf16(SourceValue))));
  // A text is read as the date, time or timestamp it names, as UPDATE reads it (the conversion
  // refuses a text that names none).
  if (E.Peer.Ok && TextKind(From) && DateKind(To)) E.Keeps = true;
  if (E.Peer.Ok && !E.Keeps && !TextKind(From) &&
      (DateKind(From) || DateKind(To) || (From == "currency" && TextKind(To)))) {
    EXPECT_TRUE(Outcome("create table back (id integer, v " + From + ")").Ok);
    EXPECT_TRUE(Outcome("insert into back (id) values (1)").Ok);
    E.Keeps = Outcome("update back set v = (select v from peer where id = 1)").Ok &&
              RowsText("back") == RowsText("src") &&
              Outcome("delete from back where v = (select v from peer where id = 1)").Ok && RowsText("back").empty();
    EXPECT_TRUE(Outcome("drop table back").Ok);
    // A time is a time of day (shown as the fraction of a day): 0 up to 1.
    long double Day = 0;
    if (To == "time") E.Keeps = E.Keeps && AsNumber(Stored, Day) && Day >= 0 && Day < 1;
  }
  EXPECT_TRUE(Outcome("drop table peer").Ok);
  return E;
}

class SQLCopyKeepsValues : public ACREngineTest {};

// Every kind into every kind, with values that fit and values that do not, through ALTER TABLE,
// INSERT ... SELECT by name and INSERT ... SELECT with a column list, against CopyExpected: where
// UPDATE refuses, each copy refuses with its error (ALTER within 30265) and every table stays as
// it was; where UPDATE stores the value copied, each copy stores the same; where it stores
// another value, each copy refuses with 30398.
TEST_F(SQLCopyKeepsValues, EveryKindIntoEveryKindKeepsTheValueOrRefuses) {
  struct TSource {
    const char *Kind;
    std::vector<const char *> Values;
  };
  const TSource Sources[] = {
      {"integer", {"42", "123456", "1", "9", "-5", "100000000"}},
      {"largeint", {"-7", "9007199254740993", "738950"}},
      {"float", {"2.5", "1e300", "42", "738950.5", "2.0"}},
      {"boolean", {"true", "false"}},
      {"varchar(10)", {"'42'", "'abcdefghij'", "'true'", "'v18'", "'2.5'", "'03/05/2024'", "'10:20:30'"}},
      {"widevarchar(10)", {"'wide'", "'12'", "'abcdefghij'", "'1'", "'03/05/2024'"}},
      {"memo", {"'a memo'", "'2.5'", "'0'"}},
      {"widememo", {"'v18'", "'false'", "'-7'"}},
      {"blob", {"'abc'", "'1'", "'abcdefghij'"}},
      {"date", {"'03/05/2024'", "'01/01/0001'"}},
      {"time", {"'10:20:30'", "'00:00:00.002'", "'23:59:59.999'"}},
      {"timestamp", {"'03/05/2024 10:20:30'", "'03/05/2024 00:00:00'", "'03/05/2024 12:00:00'"}},
      {"currency", {"1.5", "1.23456", "0.000001234", "42", "-922337203685477"}},
  };
  const char *const Targets[] = {"integer",        "largeint",  "float",    "boolean",    "varchar(4)",
                                 "widevarchar(4)", "memo",      "widememo", "blob",       "date",
                                 "time",           "timestamp", "currency", "varchar(20)"};
  int Kept = 0, Refused = 0, NotKept = 0;
  for (const TSource &S : Sources)
    for (const char *Value : S.Values)
      for (const char *To : Targets) {
        const std::string Case = std::string(S.Kind) + " " + Value + " -> " + To;
        SCOPED_TRACE(Case);
        ASSERT_TRUE(Outcome(std::string("create table src (id integer, v ") + S.Kind + ")").Ok);
        ASSERT_TRUE(Outcome(std::string("insert into src values (1, ") + Value + ")").Ok);
        const std::string Source = TableText("src");
        const TCopyExpected E = CopyExpected(S.Kind, To);
        const TOutcome &Peer = E.Peer;
        const std::string &PeerRows = E.Rows;
        const bool Keeps = E.Keeps;
        if (!Peer.Ok) ++Refused;
        else if (Keeps) ++Kept;
        else ++NotKept;
        const auto Check = [&](const TOutcome &Got, const std::string &Table, const std::string &Before, bool Alter) {
          if (Keeps) {
            EXPECT_TRUE(Got.Ok) << Shown(Got);
            EXPECT_EQ(PeerRows, RowsText(Table));
            return;
          }
          EXPECT_FALSE(Got.Ok) << RowsText(Table);
          EXPECT_EQ(Before, TableText(Table));
          if (Got.Ok) return;
          const std::string Wanted = Peer.Ok ? "cannot be kept in column 'v'" : Peer.Message;
          EXPECT_EQ(Alter ? 30265 : Peer.Ok ? 30398 : Peer.Code, Got.Code) << Shown(Got);
          EXPECT_NE(std::string::npos, Got.Message.find(Wanted)) << Shown(Got);
          if (Peer.Ok && Alter) EXPECT_NE(std::string::npos, Got.Message.find("30398")) << Shown(Got);
        };
        // INSERT ... SELECT, both forms, into an empty table of the target kind.
        for (const char *Insert :
             {"insert into dst select id, v from src", "insert into dst (id, v) select id, v from src"}) {
          SCOPED_TRACE(Insert);
          ASSERT_TRUE(Outcome(std::string("create table dst (id integer, v ") + To + ")").Ok);
          const std::string Before = TableText("dst");
          Check(Outcome(Insert), "dst", Before, false);
          EXPECT_EQ(Source, TableText("src"));
          ASSERT_TRUE(Outcome("drop table dst").Ok);
        }
        // ALTER TABLE turning the column into the target kind.
        Check(Outcome(std::string("alter table src alter (v ") + To + ")"), "src", Source, true);
        ASSERT_TRUE(Outcome("drop table src").Ok);
      }
  // A wide text with a character the code page cannot hold is not kept in an ansi text.
  ASSERT_TRUE(Outcome("create table src (id integer, v widevarchar(10))").Ok);
  {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("src");
    T.Open();
    T.Append();
    T.FieldByName("id").SetAsInteger(1);
    T.FieldByName("v").SetAsString("a\xCE\xA9"); // "a" and a capital omega
    T.Post();
    T.Close();
  }
  const std::string Source = TableText("src");
  ASSERT_TRUE(Outcome("create table dst (id integer, v varchar(4))").Ok);
  EXPECT_EQ(30398, Outcome("insert into dst select id, v from src").Code);
  EXPECT_EQ("", RowsText("dst"));
  const TOutcome Alter = Outcome("alter table src alter (v memo)");
  EXPECT_EQ(30265, Alter.Code);
  EXPECT_NE(std::string::npos, Alter.Message.find("30398")) << Shown(Alter);
  EXPECT_EQ(Source, TableText("src"));
  // The table holds cases of each outcome.
  EXPECT_GT(Kept, 40);
  EXPECT_GT(Refused, 40);
  EXPECT_GT(NotKept, 10);
}

// A foreign key's column turned into another kind keeps every key's value (each still names the
// row it named) or is refused with every table as it was; the referenced table is refused as a
// whole. Keys 9 and 24, with and without a row 1 that a key turned TRUE would name.
TEST_F(SQLCopyKeepsValues, AForeignKeyColumnKeepsItsKeysOrIsRefused) {
  struct TCase {
    const char *To;
    bool RowOne;
    bool Ok;
  };
  const TCase Cases[] = {
      {"boolean", true, false}, {"boolean", false, false}, {"smallint", true, true},    {"smallint", false, true},
      {"float", true, true},    {"float", false, true},    {"varchar(4)", true, false}, {"varchar(4)", false, false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::string(C.To) + (C.RowOne ? " with row 1" : " without row 1"));
    ASSERT_TRUE(Outcome("create table p (id integer primary key, u integer)").Ok);
    for (const char *Id : {"1", "9", "24"})
      if (C.RowOne || std::string(Id) != "1")
        ASSERT_TRUE(Outcome(std::string("insert into p values (") + Id + ", " + Id + ")").Ok);
    ASSERT_TRUE(
        Outcome("create table c (k integer primary key, f integer, foreign key (f) references p on delete cascade)")
            .Ok);
    ASSERT_TRUE(Outcome("insert into c values (1, 9)").Ok);
    ASSERT_TRUE(Outcome("insert into c values (2, 24)").Ok);
    const std::string P = TableText("p"), Child = TableText("c");
    // The referenced side is refused whatever the kind.
    const TOutcome Parent = Outcome(std::string("alter table p alter (id ") + C.To + ")");
    EXPECT_EQ(30265, Parent.Code);
    EXPECT_NE(std::string::npos, Parent.Message.find("referenced by foreign key")) << Shown(Parent);
    EXPECT_EQ(P, TableText("p"));
    const TOutcome Got = Outcome(std::string("alter table c alter (f ") + C.To + ")");
    EXPECT_EQ(C.Ok, Got.Ok) << Shown(Got);
    EXPECT_EQ(P, TableText("p"));
    if (Got.Ok) {
      EXPECT_EQ("1|9;2|24", RowsText("c"));
      if (C.RowOne) {
        // Deleting row 1 takes no child; deleting row 9 takes the child that names it.
        EXPECT_TRUE(Outcome("delete from p where id = 1").Ok);
        EXPECT_EQ("1|9;2|24", RowsText("c"));
      }
      EXPECT_TRUE(Outcome("delete from p where id = 9").Ok);
      EXPECT_EQ("2|24", RowsText("c"));
    } else {
      EXPECT_EQ(30265, Got.Code);
      EXPECT_EQ(Child, TableText("c"));
    }
    ASSERT_TRUE(Outcome("drop table c cascade").Ok);
    ASSERT_TRUE(Outcome("drop table p cascade").Ok);
  }
}

// The cases the rule is about, each through ALTER and INSERT ... SELECT: a time of day, a
// fraction or a currency's digits are not dropped, a number that is no time of day makes no time;
// a midnight timestamp into a date and 2.0 into an integer are copied.
TEST_F(SQLCopyKeepsValues, DatesTimesAndCurrencyKeepTheirValueOrRefuse) {
  struct TCase {
    const char *From, *Value, *To;
    const char *Stored; // as the table component shows it (a date as days from 12/30/1899); nullptr: 30398
  };
  const TCase Cases[] = {
      {"timestamp", "'03/05/2024 10:20:30'", "date", nullptr},
      {"timestamp", "'03/05/2024 00:00:00'", "date", "45356"},
      {"timestamp", "'03/05/2024 10:20:30'", "integer", nullptr},
      {"timestamp", "'03/05/2024 10:20:30'", "time", nullptr},
      {"date", "'03/05/2024'", "timestamp", "45356"},
      {"date", "'03/05/2024'", "time", nullptr},
      {"time", "'10:20:30'", "date", nullptr},
      {"float", "2.5", "time", nullptr},
      {"integer", "-5", "time", nullptr},
      {"integer", "100000000", "time", nullptr},
      {"integer", "2", "time", "2.31481481481481E-8"},
      {"float", "2.5", "date", nullptr},
      {"float", "2.0", "integer", "2"},
      {"currency", "0.000001234", "varchar(20)", nullptr},
      {"currency", "1.23456", "varchar(20)", nullptr},
      {"currency", "1.23456", "widevarchar(20)", nullptr},
      {"currency", "1.5", "varchar(20)", "1.5"},
      {"currency", "2.5", "integer", nullptr},
      {"currency", "1.23456", "float", "1.23456"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::string(C.From) + " " + C.Value + " -> " + C.To);
    for (int Form = 0; Form < 3; ++Form) {
      ASSERT_TRUE(Outcome(std::string("create table src (id integer, v ") + C.From + ")").Ok);
      ASSERT_TRUE(Outcome(std::string("insert into src values (1, ") + C.Value + ")").Ok);
      const std::string Source = TableText("src");
      std::string Table = "src", Before = Source;
      TOutcome Got;
      if (Form == 0) {
        Got = Outcome(std::string("alter table src alter (v ") + C.To + ")");
      } else {
        ASSERT_TRUE(Outcome(std::string("create table dst (id integer, v ") + C.To + ")").Ok);
        Table = "dst", Before = TableText("dst");
        Got = Outcome(Form == 1 ? "insert into dst select id, v from src"
                                : "insert into dst (id, v) select id, v from src");
        EXPECT_EQ(Source, TableText("src"));
      }
      if (C.Stored) {
        EXPECT_TRUE(Got.Ok) << Form << " " << Shown(Got);
        EXPECT_EQ(std::string("1|") + C.Stored, RowsText(Table)) << Form;
      } else {
        EXPECT_EQ(Form == 0 ? 30265 : 30398, Got.Code) << Form << " " << Shown(Got);
        if (Form == 0) EXPECT_NE(std::string::npos, Got.Message.find("30398")) << Shown(Got);
        EXPECT_EQ(Before, TableText(Table)) << Form;
      }
      if (Form) ASSERT_TRUE(Outcome("drop table dst").Ok);
      ASSERT_TRUE(Outcome("drop table src").Ok);
    }
  }
  // A foreign key turned from timestamp into date keeps the row its key named: the child of the
  // 10:20:30 row is not made to name the midnight row.
  ASSERT_TRUE(Outcome("create table p (id timestamp primary key, u integer)").Ok);
  ASSERT_TRUE(Outcome("insert into p values ('03/05/2024 00:00:00', 1)").Ok);
  ASSERT_TRUE(Outcome("insert into p values ('03/05/2024 10:20:30', 2)").Ok);
  ASSERT_TRUE(
      Outcome("create table c (k integer primary key, f timestamp, foreign key (f) references p on delete cascade)")
          .Ok);
  ASSERT_TRUE(Outcome("insert into c values (1, '03/05/2024 10:20:30')").Ok);
  const std::string Child = TableText("c");
  const TOutcome Alter = Outcome("alter table c alter (f date)");
  EXPECT_EQ(30265, Alter.Code) << Shown(Alter);
  EXPECT_NE(std::string::npos, Alter.Message.find("30398")) << Shown(Alter);
  EXPECT_EQ(Child, TableText("c"));
  EXPECT_TRUE(Outcome("delete from p where u = 1").Ok);
  EXPECT_EQ(Child, TableText("c"));
  EXPECT_TRUE(Outcome("delete from p where u = 2").Ok);
  EXPECT_EQ("", RowsText("c"));
}

// The first column of a query's first row in SQLite, as text ("NULL" for none).
std::string SQLiteValue(sqlite3 *Db, const std::string &SQL) {
  sqlite3_stmt *St = nullptr;
  std::string Out = "NULL";
  if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr) == SQLITE_OK && sqlite3_step(St) == SQLITE_ROW &&
      sqlite3_column_type(St, 0) != SQLITE_NULL)
    Out = reinterpret_cast<const char *>(sqlite3_column_text(St, 0));
  sqlite3_finalize(St);
  return Out;
}

// ON UPDATE CASCADE from a key of each kind into a referencing column of each kind: the new key
// is converted to the child's kind as UPDATE converts it and kept, or the parent's update is
// refused as a copy of the same value is refused (the conversion's error, 30385, 30398) with every
// table as it was. A child kept names its parent: deleting the parent takes it. Where SQLite
// (which keeps every value as given) has the kinds, a child kept holds the value SQLite's does.
TEST_F(SQLCopyKeepsValues, ACascadedKeyIsConvertedOrRefused) {
  struct TKey {
    const char *Kind;
    const char *First;              // the key the child names first
    std::vector<const char *> News; // the keys the parent is updated to
  };
  const TKey Keys[] = {
      {"smallint", "1", {"7", "-300"}},
      {"integer", "1", {"7", "100000", "-5"}},
      {"largeint", "1", {"7", "3000000000", "9007199254740993"}},
      {"float", "1", {"2.5", "7", "1e300"}},
      {"currency", "1", {"7", "1.23456", "2.5"}},
      {"varchar(20)", "'1'", {"'7'", "'abcdefghij'", "'2.5'", "'03/05/2024'"}},
      {"widevarchar(20)", "'1'", {"'abcdefghij'", "'7'"}},
      {"date", "'03/05/2024'", {"'04/05/2024'"}},
      {"time", "'00:00:01'", {"'10:20:30'", "'00:00:00.002'"}},
      {"timestamp", "'03/05/2024 00:00:00'", {"'03/05/2024 10:20:30'", "'04/05/2024 00:00:00'"}},
  };
  const char *const Children[] = {"smallint",    "integer",         "largeint", "float", "currency", "varchar(5)",
                                  "varchar(20)", "widevarchar(20)", "date",     "time",  "timestamp"};
  // The kinds SQLite has, by their declared names.
  const auto InSQLite = [](const std::string &Kind) {
    return Kind == "smallint" || Kind == "integer" || Kind == "largeint" || Kind == "float" ||
           Kind.rfind("varchar", 0) == 0;
  };
  int Cascaded = 0, RefusedCascades = 0;
  for (const TKey &K : Keys)
    for (const char *New : K.News)
      for (const char *Child : Children) {
        SCOPED_TRACE(std::string(K.Kind) + " " + K.First + " -> " + New + " into " + Child);
        // What a copy of the new key into the child's kind gives.
        ASSERT_TRUE(Outcome(std::string("create table src (id integer, v ") + K.Kind + ")").Ok);
        ASSERT_TRUE(Outcome(std::string("insert into src values (1, ") + New + ")").Ok);
        const TCopyExpected E = CopyExpected(K.Kind, Child);
        ASSERT_TRUE(Outcome("drop table src").Ok);
        ASSERT_TRUE(Outcome(std::string("create table p (id ") + K.Kind + " primary key, u integer)").Ok);
        ASSERT_TRUE(Outcome(std::string("insert into p values (") + K.First + ", 1)").Ok);
        // A text key pairs only with a text key, and a date kind with no currency (11446).
        const TOutcome Made = Outcome(std::string("create table c (k integer primary key, f ") + Child +
                                      ", foreign key (f) references p on update cascade on delete cascade)");
        if (!Made.Ok) {
          EXPECT_NE(std::string::npos, Made.Message.find("11446")) << Shown(Made);
          ASSERT_TRUE(Outcome("drop table p cascade").Ok);
          continue;
        }
        // A child kind that cannot hold the first key has no row to cascade to.
        if (!Outcome("insert into c (k, f) select 1, id from p").Ok || RowsText("c").empty()) {
          ASSERT_TRUE(Outcome("drop table c cascade").Ok);
          ASSERT_TRUE(Outcome("drop table p cascade").Ok);
          continue;
        }
        const std::string P = TableText("p"), C = TableText("c");
        const TOutcome Got = Outcome(std::string("update p set id = ") + New + " where u = 1");
        if (E.Keeps) {
          ++Cascaded;
          EXPECT_TRUE(Got.Ok) << Shown(Got);
          EXPECT_EQ(E.Rows, RowsText("c"));
          if (InSQLite(K.Kind) && InSQLite(Child)) {
            sqlite3 *Db = nullptr;
            ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &Db));
            for (const std::string &SQL : std::vector<std::string>{
                     "pragma foreign_keys = on", // "int": SQLite's INTEGER PRIMARY KEY is the row id, which a REAL key
                                                 // cannot name.
                     "create table p (id " + (std::string(K.Kind) == "integer" ? std::string("int") : K.Kind) +
                         " primary key, u integer)",
                     std::string("create table c (k integer primary key, f ") + Child +
                         ", foreign key (f) references p on update cascade on delete cascade)",
                     std::string("insert into p values (") + K.First + ", 1)",
                     std::string("insert into c values (1, ") + K.First + ")",
                     std::string("update p set id = ") + New + " where u = 1"})
              EXPECT_EQ(SQLITE_OK, sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, nullptr)) << SQL;
            EXPECT_TRUE(SameThroughText(SQLiteValue(Db, "select f from c"), E.Rows.substr(2)))
                << SQLiteValue(Db, "select f from c") << " / " << E.Rows;
            sqlite3_close(Db);
          }
          // The child names its parent's new key.
          EXPECT_TRUE(Outcome("delete from p where u = 1").Ok);
          EXPECT_EQ("", RowsText("c"));
        } else {
          ++RefusedCascades;
          EXPECT_FALSE(Got.Ok) << RowsText("c");
          if (!Got.Ok) EXPECT_EQ(E.Peer.Ok ? 30398 : E.Peer.Code, Got.Code) << Shown(Got) << " / " << Shown(E.Peer);
          EXPECT_EQ(P, TableText("p"));
          EXPECT_EQ(C, TableText("c"));
        }
        ASSERT_TRUE(Outcome("drop table c cascade").Ok);
        ASSERT_TRUE(Outcome("drop table p cascade").Ok);
      }
  EXPECT_GT(Cascaded, 30);
  EXPECT_GT(RefusedCascades, 30);
  // A table component's Post of the parent is refused the same way, every table as it was.
  ASSERT_TRUE(Outcome("create table p (id float primary key, u integer)").Ok);
  ASSERT_TRUE(Outcome("insert into p values (1, 1)").Ok);
  ASSERT_TRUE(
      Outcome("create table c (k integer primary key, f integer, foreign key (f) references p on update cascade)").Ok);
  ASSERT_TRUE(Outcome("insert into c values (1, 1)").Ok);
  const std::string P = TableText("p"), C = TableText("c");
  {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("p");
    T.Open();
    T.Edit();
    T.FieldByName("id").SetAsFloat(2.5);
    int32_t Code = 0;
    try {
      T.Post();
    } catch (const EACRException &E) {
      Code = E.NativeError;
    }
    EXPECT_EQ(30398, Code);
    if (T.State() != dsBrowse) T.Cancel();
    T.Close();
  }
  EXPECT_EQ(P, TableText("p"));
  EXPECT_EQ(C, TableText("c"));
  ASSERT_TRUE(Outcome("drop table c cascade").Ok);
  ASSERT_TRUE(Outcome("drop table p cascade").Ok);
}

} // namespace
