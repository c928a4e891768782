// The step over a script: one command at a time with its kind and text, each command's tokens
// read once and only as far as the parser asks, and the lexer's errors still before the parser's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRLexer.h"
#include "dbengine/sql/ACRSQLProcessor.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class SQLScriptStep : public ACREngineTest {};

// The tokens of the script as a lexer that reads every command whole keeps them.
int64_t TokensOfScript(const std::string &Script) {
  const int64_t Before = TACRLexer::TokensKept();
  TACRLexer L(Script, nullptr);
  while (!L.AtEnd()) L.NextCommand();
  return TACRLexer::TokensKept() - Before;
}

// Runs the script as the tool does: the step hands out each command, which runs through a query
// of its own text. The tokens kept meanwhile.
int64_t TokensOfToolRun(const std::string &Script) {
  TACRScriptRunner R;
  const int64_t Before = TACRLexer::TokensKept();
  TACRSQLScript Steps(Script, nullptr);
  while (Steps.Next()) {
    const std::string Text = Steps.CommandText();
    try {
      R.Q.SetSQL(Text);
      if (Steps.IsQuery()) {
        R.Q.Open();
        R.Q.Close();
      } else {
        R.Q.ExecSQL();
      }
    } catch (const Exception &) {
      // The tool reports it and goes on (--keep-going).
    }
  }
  return TACRLexer::TokensKept() - Before;
}

std::string Inserts(int N) {
  std::string S;
  for (int I = 0; I < N; ++I) S += "insert into w values (" + std::to_string(I) + ", 'x');\n";
  return S;
}

// The native code of the error the script raises through a query (0 for none).
int32_t ErrorCode(const std::string &Script) {
  TACRScriptRunner R;
  try {
    R.Exec(Script);
  } catch (const EACRException &E) {
    return E.NativeError;
  } catch (const Exception &E) {
    return NativeErrorInMessage(E.Message()).first;
  }
  return 0;
}

} // namespace

TEST_F(SQLScriptStep, HandsOutEachCommandWithItsKindAndText) {
  TACRSQLScript S("create table s (a integer);; select * from s;\n-- note\n(select a from s) ;insert into s values (1)",
                  nullptr);
  struct Want {
    bool IsQuery;
    const char *Text;
    const char *First;
  } Wants[] = {{false, "create table s (a integer)", "create"},
               {true, " select * from s", "select"},
               {true, "\n-- note\n(select a from s) ", "("},
               {false, "insert into s values (1)", "insert"}};
  for (const Want &W : Wants) {
    ASSERT_TRUE(S.Next()) << W.Text;
    EXPECT_EQ(S.First().Text, W.First);
    EXPECT_EQ(S.IsQuery(), W.IsQuery) << W.Text;
    EXPECT_EQ(S.CommandText(), W.Text);
  }
  EXPECT_FALSE(S.Next());
  EXPECT_FALSE(S.Next());

  // A command the lexer refuses tells where it began; the step goes on where it is told.
  TACRSQLScript E("select 1; select 'a; select 2", nullptr);
  ASSERT_TRUE(E.Next());
  EXPECT_EQ(E.CommandText(), "select 1");
  ASSERT_TRUE(E.Next());
  EXPECT_THROW(E.CommandText(), EACRException);
  EXPECT_EQ(E.CommandStart(), 9);
  E.ResumeAt(19);
  ASSERT_TRUE(E.Next());
  EXPECT_EQ(E.CommandText(), " select 2");
  EXPECT_FALSE(E.Next());
}

TEST_F(SQLScriptStep, EachCommandIsTokenisedOnce) {
  TACRScriptRunner R;
  R.Exec("create table w (a integer, b varchar(5))");
  for (int N : {50, 100, 200}) {
    const std::string Script = Inserts(N);
    const int64_t Tokens = TokensOfScript(Script);
    EXPECT_EQ(Tokens, 9 * N);
    // Through the query's own script loop: every token once.
    const int64_t Before = TACRLexer::TokensKept();
    R.Exec(Script);
    EXPECT_EQ(TACRLexer::TokensKept() - Before, Tokens) << N;
    // As the tool runs it: the step keeps each command's first token, the query reads the rest.
    EXPECT_EQ(TokensOfToolRun(Script), Tokens + N) << N;
  }
}

TEST_F(SQLScriptStep, ALongCommandRefusedEarlyIsNotTokenisedWhole) {
  // 20,000 nested parentheses: the parser gives up at its nesting limit, long before the end.
  const std::string Deep = "select " + std::string(20000, '(') + "1" + std::string(20000, ')');
  const int64_t Before = TACRLexer::TokensKept();
  EXPECT_EQ(ErrorCode(Deep), 30370);
  const int64_t Kept = TACRLexer::TokensKept() - Before;
  EXPECT_LT(Kept, 20000);
  EXPECT_GT(Kept, 0);

  // Likewise through the step of the tool: the step keeps only the first token.
  EXPECT_LT(TokensOfToolRun("create table d (a integer); " + Deep + "; select a from d") -
                TokensOfScript("create table d (a integer); select a from d"),
            20000);
}

TEST_F(SQLScriptStep, LexerErrorsStillComeBeforeParserErrors) {
  // The parser would refuse the first "from"; the lexer refuses the command as a whole first.
  struct Case {
    const char *SQL;
    int32_t Code;
  } Cases[] = {
      {"select from from (1", 30059},
      {"select from from 1)", 30060},
      {"select from from 'abc", 30061},
      {"select from from 12ab", 30062},
  };
  for (const Case &C : Cases) EXPECT_EQ(ErrorCode(C.SQL), C.Code) << C.SQL;
}
