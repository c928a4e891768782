// SQL lexer: tokens with positions, commands, comments, quotes, numbers, parameters and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/base/ACRConst.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRLexer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"

namespace {

// "kind:text@line:col" per token, kinds abbreviated.
std::string Describe(const TSQLCommand &C) {
  // Kinds is indexed by TokenType, so its order must follow the token-type enumeration with "none"
  // at 0; the table has twelve entries, one per kind the tests meet.
  static const char *Kinds[] = {"none", "s", "q", "b", "i", "f", "k", "p", "(", ")", ",", "."};
  std::string S;
  for (const auto &T : C.Tokens) {
    // The separator goes only between tokens, so a command with no tokens describes as "", which
    // the empty-SQL case of Tokens expects.
    if (!S.empty()) S += " ";
    S += std::string(Kinds[T.TokenType]) + ":" + T.Text + "@" + std::to_string(T.LineNum) + ":" +
         std::to_string(T.ColumnNum);
  }
  return S;
}

// Only the first command is lexed and NextCommand's result is ignored: for empty input Command()
// holds no tokens and the description is "".
std::string Lex(const std::string &Sql, TACRSQLParams *Params = nullptr) {
  TACRLexer L(Sql, Params);
  L.NextCommand();
  return Describe(L.Command());
}

// Every command is read whole with NextCommand until it returns false; the first exception's text
// is the result, or "" when all commands lex.
std::string LexError(const std::string &Sql) {
  try {
    TACRLexer L(Sql, nullptr);
    while (L.NextCommand()) {
    }
  } catch (const EACRException &E) {
    return E.what();
  }
  return "";
}

// The error of the first command that raises one, its commands begun with StartCommand and read
// as far as their first token before the rest is passed over.
std::string LexErrorAsAsked(const std::string &Sql) {
  try {
    TACRLexer L(Sql, nullptr);
    while (!L.AtEnd()) {
      if (L.StartCommand()) L.SkipCommand();
    }
  } catch (const EACRException &E) {
    return E.what();
  }
  return "";
}

} // namespace

TEST(Lexer, Tokens) {
  struct Case {
    const char *Sql, *Tokens;
  } Cases[] = {
      {"select a, b from t where x = 'it''s'",
       "k:select@1:1 s:a@1:8 ,:,@1:9 s:b@1:11 k:from@1:13 s:t@1:18 k:where@1:20 s:x@1:26 s:=@1:28 q:it's@1:30"},
      {"[my table]", "b:my table@1:1"},
      {"\"a\"\"b\"", "q:a\"b@1:1"},
      {"[a]]b]", "b:a]b@1:1"},
      {"1.5e+3", "f:1.5e+3@1:1"},
      {"1+2", "i:1@1:1 s:+@1:2 i:2@1:3"},
      {"-5", "s:-@1:1 i:5@1:2"},
      {".5", "f:.5@1:1"},
      {"1e5 2E-3", "f:1e5@1:1 f:2E-3@1:5"},
      {"a.b", "s:a@1:1 .:.@1:2 s:b@1:3"},
      {"t.*", "s:t@1:1 .:.@1:2 s:*@1:3"},
      {"x<>y", "s:x@1:1 s:<>@1:2 s:y@1:4"},
      {"x>=y", "s:x@1:1 s:>=@1:2 s:y@1:4"},
      {"x<=y", "s:x@1:1 s:<=@1:2 s:y@1:4"},
      {"x||y", "s:x@1:1 s:||@1:2 s:y@1:4"},
      {"x<y", "s:x@1:1 s:<@1:2 s:y@1:3"},
      {"x>y", "s:x@1:1 s:>@1:2 s:y@1:3"},
      {"a-b", "s:a@1:1 s:-@1:2 s:b@1:3"},
      {"f(a,b)", "s:f@1:1 (:(@1:2 s:a@1:3 ,:,@1:4 s:b@1:5 ):)@1:6"},
      {"abc -- note\ndef", "s:abc@1:1 s:def@2:1"},
      {"ab--x\ncd", "s:abcd@1:1"},
      {"a /* x\ny */ b", "s:a@1:1 s:b@2:6"},
      {"a /* open", "s:a@1:1"},
      {"ab'c'", "s:ab'c'@1:1"},
      {"absolute", "k:absolute@1:1"},
      {"\tx\r\n  y", "s:x@1:2 s:y@2:3"},
      {"'a;b' c", "q:a;b@1:1 s:c@1:7"},
      {"'line\nbreak' z", "q:line\nbreak@1:1 s:z@2:8"},
      {"", ""},
      // Runs of word characters and digits, and what ends them, with the columns after them.
      {"a_long_name_1 b", "s:a_long_name_1@1:1 s:b@1:15"},
      {"caf\xE9_\xC3\xA9t\xC3\xA9 x", "s:caf\xE9_\xC3\xA9t\xC3\xA9@1:1 s:x@1:12"},
      {"12345,678901 x", "i:12345@1:1 ,:,@1:6 i:678901@1:7 s:x@1:14"},
      {"12.75e10+x", "f:12.75e10@1:1 s:+@1:9 s:x@1:10"},
      {"abc.def(ghi)", "s:abc@1:1 .:.@1:4 s:def@1:5 (:(@1:8 s:ghi@1:9 ):)@1:12"},
      {"word'tail' next", "s:word'tail'@1:1 k:next@1:12"},
      {"word\"x\" next", "s:word\"x\"@1:1 k:next@1:9"},
      {"name--c\nrest;x", "s:namerest@1:1"},
      {"abc/*c*/def", "s:abcdef@1:1"},
      {"ab+cd-ef", "s:ab@1:1 s:+@1:3 s:cd@1:4 s:-@1:6 s:ef@1:7"},
      {"x1y2z3<>abc", "s:x1y2z3@1:1 s:<>@1:7 s:abc@1:9"},
      {"SeLeCt _x FROM", "k:SeLeCt@1:1 s:_x@1:8 k:FROM@1:11"},
  };
  // Comments and quotes right after word characters do not end the word ("ab--x\ncd" is one token
  // "abcd", "ab'c'" keeps its quotes), a ';' ends the command even after such a join
  // ("name--c\nrest;x" gives only "namerest"), and columns count bytes: the ten-byte word before "
  // x" puts x at column 12.
  for (const auto &C : Cases) EXPECT_EQ(Lex(C.Sql), C.Tokens) << C.Sql;
}

// Reserved words are matched in any case ("Select", "DISTINCT"), each token carrying its keyword
// number in ReservedWordNo.
TEST(Lexer, KeywordNumbers) {
  TACRLexer L("Select DISTINCT top x rename", nullptr);
  ASSERT_TRUE(L.NextCommand());
  const auto &T = L.Command().Tokens;
  ASSERT_EQ(T.size(), 5u);
  EXPECT_EQ(T[0].ReservedWordNo, 183);
  EXPECT_EQ(T[1].ReservedWordNo, 68);
  EXPECT_EQ(T[2].ReservedWordNo, 207);
  // "x" lexes as a plain string yet still carries a reserved word number, and TokenIsKeyword
  // answers false for it even with SQLAnyKeyword, so the token type and not the number alone
  // decides whether a token is a keyword.
  EXPECT_EQ(T[3].TokenType, tktString);
  EXPECT_EQ(T[3].ReservedWordNo, 265);
  EXPECT_EQ(T[4].ReservedWordNo, 264);
  EXPECT_TRUE(TokenIsKeyword(T[0], 183));
  EXPECT_TRUE(TokenIsKeyword(T[0], SQLAnyKeyword));
  EXPECT_FALSE(TokenIsKeyword(T[0], 90));
  EXPECT_FALSE(TokenIsKeyword(T[3], SQLAnyKeyword));
}

TEST(Lexer, Commands) {
  TACRLexer L("select * from t; ; select 1", nullptr);
  // CommandNumber is -1 before the first read; NextCommand returns false both for the empty
  // command between the two semicolons and at the end, and the empty command is counted, which is
  // why the count reaches 3.
  EXPECT_EQ(L.CommandNumber(), -1);
  EXPECT_TRUE(L.NextCommand());
  EXPECT_EQ(L.Command().NumTokens, 4);
  EXPECT_FALSE(L.NextCommand());
  EXPECT_EQ(L.Command().NumTokens, 0);
  EXPECT_TRUE(L.NextCommand());
  EXPECT_EQ(L.Command().NumTokens, 2);
  EXPECT_FALSE(L.NextCommand());
  EXPECT_EQ(L.CommandNumber(), 3);

  // Positions count from the start of each command.
  TACRLexer M("select 1;\nselect x y", nullptr);
  ASSERT_TRUE(M.NextCommand());
  ASSERT_TRUE(M.NextCommand());
  EXPECT_EQ(Describe(M.Command()), "k:select@2:1 s:x@2:8 s:y@2:10");
}

// PeekNextToken leaves the position where it is, GetNextToken advances first and then returns the
// token; past the last token the position is one beyond it (3 here), the token comes back as
// tktNone and GetCurrentToken fails, while SetTokenPosition(0) rewinds and a negative position is
// refused.
TEST(Lexer, TokenNavigation) {
  TACRLexer L("a b c", nullptr);
  ASSERT_TRUE(L.NextCommand());
  TToken T;
  EXPECT_TRUE(L.GetCurrentToken(T));
  EXPECT_EQ(T.Text, "a");
  EXPECT_TRUE(L.PeekNextToken(T));
  EXPECT_EQ(T.Text, "b");
  EXPECT_EQ(L.GetTokenPosition(), 0);
  EXPECT_TRUE(L.GetNextToken(T));
  EXPECT_EQ(T.Text, "b");
  EXPECT_EQ(L.GetTokenPosition(), 1);
  EXPECT_TRUE(L.GetNextToken(T));
  EXPECT_EQ(T.Text, "c");
  EXPECT_FALSE(L.GetNextToken(T));
  EXPECT_EQ(T.TokenType, tktNone);
  EXPECT_EQ(L.GetTokenPosition(), 3);
  EXPECT_FALSE(L.GetCurrentToken(T));
  EXPECT_TRUE(L.SetTokenPosition(0, T));
  EXPECT_EQ(T.Text, "a");
  EXPECT_FALSE(L.SetTokenPosition(-1, T));
}

TEST(Lexer, Errors) {
  struct Case {
    const char *Sql, *Message;
  } Cases[] = {
      {"12ab", "Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
      {"(a", "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
      {"a)", "Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
      {"'abc", "Unterminated string at line 1, column 1 - Native error: 30061"},
      {"x\n  [abc", "Unterminated string at line 2, column 3 - Native error: 30061"},
      {"f((a)\n)(", "Missing symbol ')' at line 2, column 2 - Native error: 30059"},
      {"select 1;\n (x", "Missing symbol ')' at line 2, column 2 - Native error: 30059"},
      {"1.5x", "Invalid numeric symbol 'x' at line 1, column 4 - Native error: 30062"},
      {"(a; b)", "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
  };
  // The error must be the same whether each command is read whole or only its first token is taken
  // and the rest skipped.
  for (const auto &C : Cases) {
    EXPECT_EQ(LexError(C.Sql), C.Message) << C.Sql;
    EXPECT_EQ(LexErrorAsAsked(C.Sql), C.Message) << C.Sql;
  }
}

// TokensKept is a process-wide count of tokens the lexer has stored; StartCommand stores just the
// first, Peek one more, and SetTokenPosition(4) reads on to index 4, giving 5.
TEST(Lexer, ReadsTokensAsAskedFor) {
  TACRLexer L("select a b c d e f; select 1", nullptr);
  const int64_t Before = TACRLexer::TokensKept();
  ASSERT_TRUE(L.StartCommand());
  EXPECT_EQ(TACRLexer::TokensKept() - Before, 1);
  TToken T;
  EXPECT_TRUE(L.PeekNextToken(T));
  EXPECT_EQ(T.Text, "a");
  EXPECT_EQ(TACRLexer::TokensKept() - Before, 2);
  EXPECT_TRUE(L.SetTokenPosition(4, T));
  EXPECT_EQ(T.Text, "d");
  EXPECT_EQ(TACRLexer::TokensKept() - Before, 5);
  EXPECT_FALSE(L.AtEnd());
  // The whole command, as NextCommand reads it.
  EXPECT_EQ(Describe(L.Command()), "k:select@1:1 s:a@1:8 s:b@1:10 s:c@1:12 s:d@1:14 s:e@1:16 s:f@1:18");
  // Command() reads the rest of the command, 7 tokens in all, so position 7 lies past the end and
  // is refused.
  EXPECT_EQ(TACRLexer::TokensKept() - Before, 7);
  EXPECT_FALSE(L.SetTokenPosition(7, T));

  // Passed over: only the first token kept, and the next command starts after it.
  ASSERT_TRUE(L.StartCommand());
  // SkipCommand passes over the rest without storing tokens: only the second command's first token
  // adds to the count, 8.
  L.SkipCommand();
  EXPECT_TRUE(L.AtEnd());
  EXPECT_EQ(TACRLexer::TokensKept() - Before, 8);
  EXPECT_FALSE(L.StartCommand());

  // Tokens kept on other threads count too, those of a thread that has ended as well.
  const int64_t BeforeThreads = TACRLexer::TokensKept();
  // The count sums every thread's tokens and keeps those of a thread after it has ended: four for
  // "select x from y".
  std::thread A([] {
    TACRLexer M("select x from y", nullptr);
    M.NextCommand();
  });
  A.join();
  EXPECT_EQ(TACRLexer::TokensKept() - BeforeThreads, 4);

  TACRLexer M("a b; c", nullptr);
  ASSERT_TRUE(M.StartCommand());
  // FinishCommand reads the rest of the started command; ScanPosition 4 is the offset just after
  // the ';' in "a b; c", and SkipTo(5) moves the next StartCommand to the 'c'.
  M.FinishCommand();
  EXPECT_EQ(M.Command().NumTokens, 2);
  EXPECT_EQ(M.ScanPosition(), 4);
  M.SkipTo(5);
  ASSERT_TRUE(M.StartCommand());
  EXPECT_EQ(Describe(M.Command()), "s:c@1:1");
}

// ":p" finds the parameter named "P", so names match in any case; the token's Text drops the
// colon.
TEST(Lexer, Parameters) {
  TACRSQLParams Params;
  TACRSQLParam *P = Params.AddParam();
  P->Name = "P";
  P->SetAsInteger(42);
  TACRLexer L("select :p, :P", &Params);
  ASSERT_TRUE(L.NextCommand());
  const auto &T = L.Command().Tokens;
  ASSERT_EQ(T.size(), 4u);
  EXPECT_EQ(T[1].TokenType, tktParameter);
  EXPECT_EQ(T[1].Text, "p");
  ASSERT_NE(T[1].ParamValue, nullptr);
  EXPECT_NE(T[1].ParamValue, static_cast<TACRVariant *>(P)); // a copy owned by the lexer
  EXPECT_EQ(T[1].ParamValue->GetAsInteger(), 42);
  // The tokens hold the lexer's copies, so changing P afterwards leaves both at 42.
  P->SetAsInteger(1);
  EXPECT_EQ(T[3].ParamValue->GetAsInteger(), 42);

  // A parameter with no value raises 30358 while the command is read, and Params keeps its one
  // entry; Items out of range raises ERangeError.
  try {
    TACRLexer M("select :q", &Params);
    M.NextCommand();
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(std::string(E.what()), "Value for parameter 'q' not found - Native error: 30358");
  }
  EXPECT_EQ(Params.Count(), 1);
  EXPECT_EQ(Params.Items(0), P);
  EXPECT_THROW(Params.Items(1), ERangeError);
  Params.Clear();
  EXPECT_EQ(Params.Count(), 0);
}

TEST(Lexer, ParameterStreamForm) {
  TACRSQLParams Params;
  TACRSQLParam *P = Params.AddParam();
  // A fresh parameter is NULL with data type 0.
  EXPECT_TRUE(P->IsNull());
  EXPECT_EQ(P->DataType(), 0);
  P->Name = "pw";
  P->SetAsInteger(5);
  TMemoryStream M;
  P->SaveToStream(M);
  EXPECT_EQ(M.ToString(), std::string("\x02\x00\x00\x00pw\x07\x00\x04\x00\x00\x00\x05\x00\x00\x00", 16));
  M.SetPosition(0);
  TACRSQLParam Q;
  Q.LoadFromStream(M);
  EXPECT_EQ(Q.Name, "pw");
  EXPECT_EQ(Q.GetAsInteger(), 5);

  TACRSQLParam Unnamed;
  TMemoryStream Out;
  // A parameter without a name cannot be saved, and each malformed stream is refused with
  // ERangeError instead of being loaded.
  EXPECT_THROW(Unnamed.SaveToStream(Out), ERangeError);
  TMemoryStream Empty(std::string("\x00\x00\x00\x00\x07\xFF", 6));
  EXPECT_THROW(Unnamed.LoadFromStream(Empty), ERangeError);
  TMemoryStream Long(std::string("\x10\x00\x00\x00pw", 6));
  EXPECT_THROW(Unnamed.LoadFromStream(Long), ERangeError);

  TACRSQLParam Copy;
  Copy.Assign(*P);
  EXPECT_EQ(Copy.Name, "pw");
  EXPECT_EQ(Copy.GetAsInteger(), 5);
  // FindParam matches names in any case and gives nullptr when none matches.
  EXPECT_EQ(Params.FindParam("PW"), P);
  EXPECT_EQ(Params.FindParam("px"), nullptr);
}

// Words compared in any case answer as the upper case of the system ANSI page does, in pages
// where a letter outside ASCII upper-cases to an ASCII one (dotless i, long s) and in pages of
// more than one byte a character, and again after the page changes.
TEST(Lexer, WordsInAnyCaseAsThePageUpperCasesThem) {
  struct TPageCase {
    int Page;
    std::vector<std::string> Words;
  };
  const std::vector<TPageCase> Pages = {
      {1252, {"select", "SeLeCt", "sel", "selectx", "memory", "blobcompressionalgorithm", "x", "", "\xE9t\xE9", "_a"}},
      {1254, {"\xFDnsert", "\xFDNTO", "Insert", "into", "select", "\xFD", "i"}},
      {65001,
       {"\xC4\xB1nsert",
        "\xC5\xBF"
        "elect",
        "\xC3\xA9t\xC3\xA9", "Select",
        "\xFF"
        "abc"}},
      {932,
       {"select",
        "\x83\x5C"
        "elect",
        "from", "\x82\xA0"}},
      {1251, {"select", "\xE0\xE1", "Where"}},
  };
  const std::vector<std::string> Upper = {"SELECT", "INSERT", "INTO", "I", "FROM", "WHERE", "MEMORY", "\xC9T\xC9"};
  const int Before = plat::SystemCodePage();
  // Pages the platform does not support are skipped; in each other page every answer is checked
  // against plat::AnsiUpperCase of the word in that page.
  for (const TPageCase &P : Pages) {
    if (!plat::IsCodePageSupported(P.Page)) continue;
    plat::SetSystemCodePage(P.Page);
    ASSERT_EQ(plat::SystemCodePage(), P.Page);
    for (const std::string &W : P.Words) {
      SCOPED_TRACE(std::to_string(P.Page) + " " + W);
      const std::string U = plat::AnsiUpperCase(W);
      EXPECT_EQ(SQLKeywordOf(W), FindSQLKeyword(U));
      for (const std::string &X : Upper) EXPECT_EQ(SQLWordIs(W, X), U == X) << X;
      // The lexer reads a word's keyword the same way, and marks the words it may compare as
      // plain ASCII.
      TACRLexer L(W + " ", nullptr);
      // The lexer check runs only when the first token is the whole word; an empty word or one the
      // lexer splits is passed over, and Plain is true exactly when every byte is below 0x80.
      if (L.NextCommand() && L.Command().Tokens[0].Text == W) {
        const TToken &T = L.Command().Tokens[0];
        EXPECT_EQ(T.TokenType == tktReservedWord ? T.ReservedWordNo : -1, FindSQLKeyword(U));
        EXPECT_EQ(T.Plain,
                  std::all_of(W.begin(), W.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }));
      }
      // SQLSameText is tried against the words of all pages, so words written for one page are
      // also compared under every other page.
      for (const TPageCase &Q : Pages)
        for (const std::string &V : Q.Words) EXPECT_EQ(SQLSameText(W, V), U == plat::AnsiUpperCase(V)) << V;
    }
  }
  // Dotless i upper-cases to I in the Turkish page and in UTF-8: the word is the keyword there.
  plat::SetSystemCodePage(1254);
  EXPECT_EQ(SQLKeywordOf("\xFDnsert"), FindSQLKeyword("INSERT"));
  EXPECT_TRUE(SQLWordIs("\xFDnto", "INTO"));
  plat::SetSystemCodePage(65001);
  EXPECT_EQ(SQLKeywordOf("\xC4\xB1nsert"), FindSQLKeyword("INSERT"));
  // The same bytes give a different answer under UTF-8: the page current at the call decides, not
  // the page the word was written in.
  EXPECT_FALSE(SQLWordIs("\xFDnto", "INTO"));
  // The system page is process-wide, so the page in use before the test is set back.
  plat::SetSystemCodePage(Before);
  EXPECT_EQ(SQLKeywordOf("Select"), FindSQLKeyword("SELECT"));
  // Only the whole text is looked up: "select-" matches no keyword and gives -1.
  EXPECT_EQ(SQLKeywordOf("select-"), -1);
}
