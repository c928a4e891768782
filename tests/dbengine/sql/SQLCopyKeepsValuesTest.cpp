// Values copied from one column kind into another (ALTER TABLE's copy of the table, INSERT ...
// SELECT by name and with a column list) are kept or refused as UPDATE refuses them, every table
// left as it was; a foreign key's column changing kind keeps every key or is refused.
#include <gtest/gtest.h>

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

class SQLCopyKeepsValues : public ACREngineTest {};

// Every kind into every kind, with values that fit and values that do not, through ALTER TABLE,
// INSERT ... SELECT by name and INSERT ... SELECT with a column list. UPDATE assigning the same
// value (read from the source column by a sub-query) is the peer: where it refuses, each copy
// refuses with its error (ALTER within 30265) and every table stays as it was; where it stores
// the value read back equal through their text, each copy stores the same; where it stores
// another value, each copy refuses with 30398.
TEST_F(SQLCopyKeepsValues, EveryKindIntoEveryKindKeepsTheValueOrRefuses) {
  struct TSource {
    const char *Kind;
    std::vector<const char *> Values;
  };
  const TSource Sources[] = {
      {"integer", {"42", "123456", "1", "9"}},
      {"largeint", {"-7", "9007199254740993"}},
      {"float", {"2.5", "1e300", "42"}},
      {"boolean", {"true", "false"}},
      {"varchar(10)", {"'42'", "'abcdefghij'", "'true'", "'v18'", "'2.5'"}},
      {"widevarchar(10)", {"'wide'", "'12'", "'abcdefghij'", "'1'"}},
      {"memo", {"'a memo'", "'2.5'", "'0'"}},
      {"widememo", {"'v18'", "'false'", "'-7'"}},
      {"blob", {"'abc'", "'1'", "'abcdefghij'"}},
  };
  const char *const Targets[] = {"integer",        "largeint", "float",    "boolean", "varchar(4)",
                                 "widevarchar(4)", "memo",     "widememo", "blob"};
  int Kept = 0, Refused = 0, NotKept = 0;
  for (const TSource &S : Sources)
    for (const char *Value : S.Values)
      for (const char *To : Targets) {
        const std::string Case = std::string(S.Kind) + " " + Value + " -> " + To;
        SCOPED_TRACE(Case);
        ASSERT_TRUE(Outcome(std::string("create table src (id integer, v ") + S.Kind + ")").Ok);
        ASSERT_TRUE(Outcome(std::string("insert into src values (1, ") + Value + ")").Ok);
        const std::string Source = TableText("src");
        const std::string SourceValue = RowsText("src").substr(2);
        ASSERT_TRUE(Outcome(std::string("create table peer (id integer, v ") + To + ")").Ok);
        ASSERT_TRUE(Outcome("insert into peer (id) values (1)").Ok);
        const TOutcome Peer = Outcome("update peer set v = (select v from src where id = 1)");
        const std::string PeerRows = RowsText("peer");
        ASSERT_TRUE(Outcome("drop table peer").Ok);
        // What each copy must give: the peer's refusal, the value kept, or 30398.
        // A BLOB holds a wide text as the text's own bytes.
        const bool Wide = std::string(S.Kind).rfind("wide", 0) == 0;
        const std::string Stored = PeerRows.substr(2);
        const bool Keeps =
            Peer.Ok &&
            (SameThroughText(SourceValue, Stored) ||
             (Wide && std::string(To) == "blob" && Stored == plat::Utf16ToLEBytes(plat::Utf8ToUtf16(SourceValue))));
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

} // namespace
