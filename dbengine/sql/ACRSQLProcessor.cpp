// The step over a script and the script loop: one statement per command, dispatched on the
// command's first token.
#include "dbengine/sql/ACRSQLProcessor.h"

#include "dbengine/core/base/ACRConst.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRSQLDataSet.h"
#include "dbengine/sql/ACRSQLStatements.h"

// Only a reference to the query is kept, so the processor must not outlive it.
TACRSQLProcessor::TACRSQLProcessor(TACRSQLDataSet &Query) : FQuery(Query) {}
TACRSQLProcessor::~TACRSQLProcessor() = default;

// The base runs nothing: it only resets RowsAffected, which the local processor relies on before
// it adds up its commands.
TACRCursor *TACRSQLProcessor::ExecuteScript() {
  RowsAffected = 0;
  return nullptr;
}

TACRLocalSQLProcessor::TACRLocalSQLProcessor(TACRSQLDataSet &Query) : TACRSQLProcessor(Query) {}
TACRLocalSQLProcessor::~TACRLocalSQLProcessor() = default;

namespace {
// A plain token matches by exact length and ASCII word comparison. Otherwise only reserved words
// and plain identifiers can match, so a quoted or bracketed "SELECT" never starts a query.
bool IsWord(const TToken &T, std::string_view Word) {
  if (T.Plain) return T.Text.size() == Word.size() && SQLAsciiWordIs(T.Text, Word); // a plain word is one
  return (T.TokenType == tktReservedWord || T.TokenType == tktString) && SQLWordIs(T.Text, Word);
}

// Indexes NumTokens - 1, so the command must hold a token, as it does once its first token has
// been read.
[[noreturn]] void RaiseEndOfCommand(TACRLexer &Lexer, int32_t Code) {
  const TSQLCommand &C = Lexer.Command();
  const TToken &Last = C.Tokens[static_cast<size_t>(C.NumTokens - 1)];
  RaiseACRFmt(Code, {Last.LineNum, Last.ColumnNum}, "Unexpected end of SQL command found at line %d, column %d");
}
} // namespace

std::unique_ptr<TACRSQLCommand> TACRLocalSQLProcessor::ParseCommand(TACRLexer &Lexer, const TToken &First) {
  std::unique_ptr<TACRSQLCommand> C;
  // The null pointer only carries the statement type. Each statement is built on the shared lexer
  // and query, parsed at once, and returned as the base command.
  auto Make = [&](auto *Tag) {
    using T = std::remove_pointer_t<decltype(Tag)>;
    auto S = std::make_unique<T>(Lexer, FQuery);
    S->Parse();
    return S;
  };
  // Two-word commands: the lexer moves on to the object word.
  auto Second = [&](int32_t EndCode, int32_t WordCode) {
    TToken T;
    if (!Lexer.GetNextToken(T)) RaiseEndOfCommand(Lexer, EndCode);
    if (T.TokenType != tktReservedWord && T.TokenType != tktString)
      RaiseACRFmt(WordCode, {T.Text, T.LineNum, T.ColumnNum},
                  "Object type keyword expected, but '%s' found at line %d, column %d");
    return T;
  };
  auto WrongObject = [](int32_t Code, const TToken &T) {
    RaiseACRFmt(Code, {T.Text, T.LineNum, T.ColumnNum},
                "Object type keyword expected, but '%s' found at line %d, column %d");
  };
  // A command opening with "(" is parsed as a query, like SELECT.
  if (IsWord(First, "SELECT") || First.TokenType == tktLeftParenthesis) return Make((TACRSQLUnion *)nullptr);
  if (IsWord(First, "INSERT")) return Make((TACRSQLInsert *)nullptr);
  if (IsWord(First, "UPDATE")) return Make((TACRSQLUpdate *)nullptr);
  if (IsWord(First, "DELETE")) return Make((TACRSQLDelete *)nullptr);
  if (IsWord(First, "CREATE")) {
    const TToken T = Second(30148, 30147);
    if (IsWord(T, "TABLE")) return Make((TACRDDLCreateTable *)nullptr);
    // The index statement is made with the lexer standing on UNIQUE or INDEX, the word that Second
    // read.
    if (IsWord(T, "UNIQUE") || IsWord(T, "INDEX")) return Make((TACRDDLCreateIndex *)nullptr);
    WrongObject(30147, T);
  }
  if (IsWord(First, "DROP")) {
    const TToken T = Second(30150, 30149);
    if (IsWord(T, "TABLE")) return Make((TACRDDLDropTable *)nullptr);
    if (IsWord(T, "INDEX")) return Make((TACRDDLDropIndex *)nullptr);
    WrongObject(30149, T);
  }
  if (IsWord(First, "ALTER")) {
    const TToken T = Second(30152, 30151);
    if (IsWord(T, "TABLE")) return Make((TACRDDLAlterTable *)nullptr);
    WrongObject(30151, T);
  }
  // The TABLE word is optional and passed over, so the statement starts on the table name; the
  // command ending after RENAME, or after RENAME TABLE, raises 30353.
  if (IsWord(First, "RENAME")) {
    TToken T;
    if (!Lexer.GetNextToken(T)) RaiseEndOfCommand(Lexer, 30353);
    if (IsWord(T, "TABLE") && !Lexer.GetNextToken(T)) RaiseEndOfCommand(Lexer, 30353);
    return Make((TACRDDLRenameTable *)nullptr);
  }
  if (IsWord(First, "START")) return Make((TACRStartTransaction *)nullptr);
  if (IsWord(First, "COMMIT")) return Make((TACRCommit *)nullptr);
  if (IsWord(First, "ROLLBACK")) return Make((TACRRollback *)nullptr);
  // An unknown first token raises 30153 when it is a reserved word and 30154 otherwise.
  RaiseACRFmt(First.TokenType == tktReservedWord ? 30153 : 30154, {First.Text, First.LineNum, First.ColumnNum},
              "SQL token expected, but '%s' found at line %d, column %d");
}

// ---- the step over a script ----------------------------------------------------------------------

TACRSQLScript::TACRSQLScript(std::string Text, TACRSQLParams *Params) : FLexer(std::move(Text), Params) {}

bool TACRSQLScript::Next() {
  // Empty commands (";;") give no tokens: they are passed over and the script goes on.
  while (!FLexer.AtEnd()) {
    // The position is taken before each attempt, so FCommandStart is that of the command actually
    // returned and not of an empty one before it.
    FCommandStart = FLexer.ScanPosition();
    if (FLexer.StartCommand()) {
      FLexer.GetCurrentToken(FFirst);
      return true;
    }
  }
  return false;
}

bool TACRSQLScript::IsQuery() const {
  // Stricter than ParseCommand: a SELECT counts only when the token is of reserved word type.
  return FFirst.TokenType == tktLeftParenthesis || (FFirst.TokenType == tktReservedWord && IsWord(FFirst, "SELECT"));
}

std::string TACRSQLScript::CommandText() {
  // Reads to the command's end, so RestStart now lies past it; "SELECT 1;" gives "SELECT 1", with
  // only that one final ";" removed.
  FLexer.SkipCommand();
  std::string T = Text().substr(static_cast<size_t>(FCommandStart), static_cast<size_t>(RestStart() - FCommandStart));
  if (!T.empty() && T.back() == ';') T.pop_back();
  return T;
}

// ---- the script loop -------------------------------------------------------------------------------

std::unique_ptr<TACRSQLCommand> TACRLocalSQLProcessor::PrepareCommand(TACRSQLScript &Script) {
  TACRLexer &Lexer = Script.Lexer();
  std::unique_ptr<TACRSQLCommand> C;
  try {
    C = ParseCommand(Lexer, Script.First());
  } catch (...) {
    // The rest is read before the parse error is rethrown; should the skip raise, its error
    // replaces the parser's.
    Lexer.SkipCommand();
    throw;
  }
  Lexer.FinishCommand();
  return C;
}

TACRCursor *TACRLocalSQLProcessor::ExecuteScript() {
  TACRSQLProcessor::ExecuteScript();
  TACRCursor *Result = nullptr;
  // Reset before the loop, so an empty script returns nullptr with no fresh definitions.
  ResultDefinitionsFresh = false;
  TACRSQLScript Script(FScriptText, &FParams);
  while (Script.Next()) {
    // The previous command and its result cursor are freed before the next is parsed, so only the
    // last command's cursor is ever returned; a parse failure leaves no current command.
    FCurrentCommand.reset();
    FCurrentCommand = PrepareCommand(Script);
    // Each command starts read-only; Execute may clear the flag, and the last command's value is
    // the one kept.
    bool ReadOnly = true;
    FCurrentCommand->Execute(FQuery, true, ReadOnly, RequestLive);
    ResultReadOnly = ReadOnly;
    RowsAffected += FCurrentCommand->RowsAffected;
    Result = FCurrentCommand->GetResultCursor();
    ResultDefinitionsFresh = Result && FCurrentCommand->ResultDefinitionsFresh();
    // Each result cursor is rewound, though only the last one survives the loop.
    if (Result) Result->SetToBegin();
  }
  return Result;
}
