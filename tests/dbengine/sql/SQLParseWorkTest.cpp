// The fixed work of a statement, counted as heap allocations on this thread: a point lookup and a
// one-row INSERT are parsed with a small, fixed number of blocks (the tokens' list made once, no
// copies of words to compare them), and a table or database is found by name without copies of
// the names it is compared with.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/sql/ACRLexer.h"
#include "dbengine/sql/ACRQuery.h"
#include "dbengine/sql/ACRSQLProcessor.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "platform/rtl/CodePage.h"
#include "tests/dbengine/sql/AllocationCount.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class SQLParseWork : public ACREngineTest {};

// The blocks the processor allocates to make the statement of Text (parsed to its end, nothing
// run).
TAllocationCount ParseAllocations(const std::string &Text) {
  TACRQuery Q;
  Q.SetInMemory(true);
  TACRLocalSQLProcessor P(Q);
  TACRSQLScript Script(Text, &P.Params());
  return AllocationsOf([&] {
    EXPECT_TRUE(Script.Next());
    EXPECT_TRUE(P.PrepareCommand(Script) != nullptr);
  });
}

// The blocks of each parse: the statement's own pieces (its objects, expressions and names) and
// one list of tokens. The token list used to grow token by token (four or five blocks), a list
// of terms was made for every value (one term), the select list was copied to resolve its
// aliases and the values of a row grew one by one.
TEST_F(SQLParseWork, PointLookupAndInsertParseWithFixedBlocks) {
  struct TCase {
    const char *Text;
    int64_t MaxBlocks;
  };
  const TCase Cases[] = {
      {"select val from t where id = 37", 16},
      {"SELECT Id FROM T WHERE Val = 37", 16},
      {"insert into bulk values (17, 4711, 'row17')", 9},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Text);
    ParseAllocations(C.Text); // the first use builds the engine's tables of words once
    EXPECT_LE(ParseAllocations(C.Text).Blocks, C.MaxBlocks);
  }
}

// A number written in a statement is set in its constant's own engine block: one block per
// value of a row (a number used to make a block of its own, copied into the constant's).
TEST_F(SQLParseWork, NumbersWrittenMakeOneEngineBlockEach) {
  const std::string Text = "insert into bulk values (17, 4711, 2.5, 'row17')";
  ParseAllocations(Text);
  const int64_t Before = MemoryManager.BlocksMade();
  ParseAllocations(Text);
  EXPECT_EQ(MemoryManager.BlocksMade() - Before, 4);
}

// Keywords are still read as the system page upper-cases them where a letter past ASCII
// upper-cases to an ASCII one (dotless i in the Turkish page), also where a statement tests one
// word against many.
TEST_F(SQLParseWork, KeywordsWithLettersPastAsciiReadAsThePageUpperCasesThem) {
  const int Before = plat::SystemCodePage();
  plat::SetSystemCodePage(1254);
  TACRScriptRunner R;
  R.Exec("create table w (a integer)");
  EXPECT_EQ(R.Exec("\xFDnsert \xFDnto w values (7)"), 1);
  EXPECT_EQ(R.Exec("delete from w where a = 8 or a \xFDn (9)"), 0);
  EXPECT_EQ(TableRowsText("w"), "7");
  plat::SetSystemCodePage(65001);
  EXPECT_EQ(R.Exec("\xC4\xB1nsert \xC4\xB1nto w values (8)"), 1);
  EXPECT_EQ(TableRowsText("w"), "7;8");
  plat::SetSystemCodePage(Before);
  EXPECT_THROW(R.Exec("insert \xFDnto w values (9)"), Exception);
  EXPECT_EQ(TableRowsText("w"), "7;8");
}

// Long names (past the length kept inside a string) among many tables: finding one by name, in
// any case, makes no block (each table's name used to be upper-cased into a copy).
TEST_F(SQLParseWork, TablesAndDatabasesFoundByNameWithoutCopies) {
  TACRScriptRunner R;
  for (int I = 0; I < 40; ++I) R.Exec("create table a_long_table_name_number_" + std::to_string(I) + " (a integer)");
  TACRDatabaseData *D = TACRDatabaseDataList::Instance().Find("MEMORY");
  ASSERT_NE(D, nullptr);
  const std::string Name = "A_Long_Table_Name_Number_39";
  TACRTableData *Found = nullptr;
  const TAllocationCount A = AllocationsOf([&] {
    Found = D->FindTableByName(Name);
    D = TACRDatabaseDataList::Instance().Find("Memory");
  });
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(Found->TableName(), "a_long_table_name_number_39");
  EXPECT_EQ(D, TACRDatabaseDataList::Instance().Find("MEMORY"));
  EXPECT_EQ(A.Blocks, 0);
  EXPECT_TRUE(D->TableExists("A_LONG_TABLE_NAME_NUMBER_7"));
  EXPECT_FALSE(D->TableExists("a_long_table_name_number_70"));
  EXPECT_EQ(D->FindTableByName("a_long_table_name_number_"), nullptr);
}

} // namespace
