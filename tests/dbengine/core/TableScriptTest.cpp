// Tests of the SQL script that recreates a table, against golden text.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/tables/ACRTableScript.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// Each CRLF pair becomes "|\n" and each TAB becomes "~". A lone CR, or a CR as the last character,
// passes through unchanged. For example, "a\tb\r\n" becomes "a~b|\n".
std::string Lines(std::string S) {
  // Shown with "|" for CRLF and "~" for TAB, so a difference is easy to read.
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '\r' && I + 1 < S.size() && S[I + 1] == '\n') {
      R += "|\n";
      ++I;
    } else {
      R += S[I] == '\t' ? '~' : S[I];
    }
  }
  return R;
}

// The ']' in the table name shows how a bracketed name doubles it ("[it]]ems]"); the second,
// unbracketed script writes it as it]ems. O'Brien shows the doubled quote in string literals.
TEST(ACRTableScript, GoldenText) {
  TACRConstraintDefs K;
  // Naming "name" in the NOT NULL constraint is what puts NOT NULL after that column's type in the
  // script.
  K.AddNotNull()->Pairs[2].Name = "name";
  auto *Ck = K.AddCheck();
  Ck->Pairs[2].Name = "qty";
  // This minimum is the source of "MINVALUE 0" on qty.
  Ck->MinValue->SetAsInteger(0);
  // pk is primary, so it appears as PRIMARY KEY inside CREATE TABLE; byname, descending and
  // case-insensitive, gets its own DROP and CREATE INDEX with "DESC NOCASE".
  TTestTable T("it]ems", {{"id", aftAutoInc}, {"name", aftVarchar, 20}, {"qty", aftInteger}, {"pic", aftBLOB}},
               {{"pk", {"id"}, true, true}, {"byname", {"name"}, false, false, {true}, {true}}}, 1000, &K);
  T.NewRecord();
  T.SetText("name", "O'Brien");
  T.SetInt("qty", 3);
  // Field number 3 is pic; in the first script it is left out of the INSERT column list.
  T.Table->WriteBLOBBytes(T.Cursor, 3, "hi");
  ASSERT_TRUE(T.Post());
  T.NewRecord();
  T.SetText("name", "plain");
  // This row leaves qty NULL and takes id 2 from the AutoInc.
  ASSERT_TRUE(T.Post());
  std::string S;
  // S is reused by the next call, whose expected text holds none of this output, so GenerateScript
  // replaces S rather than appending.
  GenerateScript(*T.Table, T.Cursor, true, true, true, S, true, false, true, true, true);
  EXPECT_EQ(Lines("DROP TABLE MEMORY [it]]ems] CASCADE;\r\n"
                  "CREATE TABLE MEMORY [it]]ems] (\r\n"
                  "\t[id]  AUTOINC (AUTOINC INITIALVALUE 0 INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED),\r\n"
                  "\t[name] STRING (20) NOT NULL,\r\n"
                  "\t[qty] SIGNEDINT32 MINVALUE 0,\r\n"
                  "\t[pic] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,\r\n"
                  "PRIMARY KEY [pk] ([id])\r\n"
                  ");\r\n"
                  "DROP INDEX MEMORY [it]]ems].[byname];\r\n"
                  "CREATE INDEX [byname] ON MEMORY [it]]ems] (\r\n"
                  "\t[name] DESC NOCASE\r\n"
                  ");\r\n"
                  "INSERT INTO MEMORY [it]]ems] ([id], [name], [qty]) VALUES (\r\n"
                  "\t1,\r\n"
                  "\t'O''Brien',\r\n"
                  "\t3\r\n"
                  ");\r\n"
                  "INSERT INTO MEMORY [it]]ems] ([id], [name], [qty]) VALUES (\r\n"
                  "\t2,\r\n"
                  "\t'plain',\r\n"
                  "\tNULL\r\n"
                  ");\r\n"),
            Lines(S));
  // With BLOB values, and the rows only.
  GenerateScript(*T.Table, T.Cursor, false, false, false, S, false, true, true, false, false);
  EXPECT_EQ(Lines("INSERT INTO it]ems VALUES (\r\n\t1,\r\n\t'O''Brien',\r\n\t3,\r\n\tTOBLOB ('aGk=',MIME64)\r\n);\r\n"
                  "INSERT INTO it]ems VALUES (\r\n\t2,\r\n\t'plain',\r\n\tNULL,\r\n\tNULL\r\n);\r\n"),
            Lines(S));
}

TEST(ACRTableScript, EmptyTableAndLeadingBLOB) {
  TTestTable T("t", {{"b", aftBLOB}, {"a", aftInteger}});
  std::string S;
  GenerateScript(*T.Table, T.Cursor, false, false, false, S, false, false, true, false, false);
  // A table with no rows and no definition output gives an empty script.
  EXPECT_EQ("", S);
  T.NewRecord();
  T.Table->WriteBLOBBytes(T.Cursor, 0, "x");
  T.SetInt("a", 4);
  ASSERT_TRUE(T.Post());
  GenerateScript(*T.Table, T.Cursor, false, false, false, S, false, false, true, false, false);
  // The leading BLOB column is dropped from both lists, so the INSERT starts at a with no stray
  // comma.
  EXPECT_EQ("INSERT INTO t (a) VALUES (\r\n\t4\r\n);\r\n", S);
}

} // namespace

namespace {

// fkmFull gives MATCH FULL, rrNone on delete gives ON DELETE RESTRICT, and rrCascade on update
// gives ON UPDATE CASCADE; the expected text keeps the space before the CRLF.
TEST(ACRTableScript, ForeignKeyClause) {
  TParentChildTables T(fkmFull, rrNone, rrCascade);
  TACRMemoryTableData *C = T.C;
  TACRTableCursor &CC = T.CC;
  std::string S;
  GenerateScript(*C, CC, false, true, false, S, false, false, false, false, false);
  EXPECT_EQ("CREATE TABLE c (\r\n\tref SIGNEDINT32,\r\n"
            "FOREIGN KEY fk (ref) REFERENCES p MATCH FULL ON DELETE RESTRICT ON UPDATE CASCADE \r\n);\r\n",
            S);
}

} // namespace
