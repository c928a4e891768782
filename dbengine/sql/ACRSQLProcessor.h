#pragma once
// The SQL processor: runs a script command by command, sums the rows the commands report as
// affected and gives back the result cursor of the last command.
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/sql/ACRLexer.h"

class TACRCursor;
class TACRSQLDataSet;
class TACRSQLCommand;

// The step over a script: hands out one command at a time and keeps the rest of the script for
// the next step. Each command is read once: its first token tells its kind, and the rest is read
// as the statement's parser asks for it, or passed over by a caller that runs the command's
// text itself (CommandText). Line and column numbers count from the command's start.
class TACRSQLScript {
public:
  // The parameter list is the caller's and must outlive the step.
  TACRSQLScript(std::string Text, TACRSQLParams *Params);

  // Starts the next command that has a token (empty commands are passed over); false at the end
  // of the script. The lexer's errors met on the way are raised (CommandStart tells where the
  // command that raised began).
  bool Next();
  // The command's first token.
  const TToken &First() const { return FFirst; }
  // A query (SELECT or "(" first): the command gives a result set.
  bool IsQuery() const;
  // Reads the rest of the command without keeping its tokens (raising the lexer's errors there)
  // and gives the command's text without the ";" that ends it.
  std::string CommandText();
  // Where the current command began in the script text, and where the rest begins (once the
  // command has been read to its end).
  int32_t CommandStart() const { return FCommandStart; }
  int32_t RestStart() const { return FLexer.ScanPosition(); }
  // Goes on with the script at Position (after a command the lexer refused).
  void ResumeAt(int32_t Position) { FLexer.SkipTo(Position); }
  const std::string &Text() const { return FLexer.Text(); }
  // The lexer, standing on the command's first token.
  TACRLexer &Lexer() { return FLexer; }

private:
  TACRLexer FLexer;
  TToken FFirst;
  int32_t FCommandStart = 0;
};

class TACRSQLProcessor {
public:
  explicit TACRSQLProcessor(TACRSQLDataSet &Query);
  virtual ~TACRSQLProcessor();
  TACRSQLProcessor(const TACRSQLProcessor &) = delete;
  TACRSQLProcessor &operator=(const TACRSQLProcessor &) = delete;

  void SetSQLText(const std::string &Text) { FScriptText = Text; }
  const std::string &SQLText() const { return FScriptText; }
  // Runs the whole script; the cursor belongs to the processor (nullptr when the last command
  // gives none).
  virtual TACRCursor *ExecuteScript();
  void ExecuteNoResult() { ExecuteScript(); }

  TACRSQLParams &Params() { return FParams; }
  int64_t RowsAffected = 0;
  bool ResultReadOnly = true;
  bool ResultDefinitionsFresh = false; // the last command's ResultDefinitionsFresh
  bool RequestLive = false;

protected:
  TACRSQLDataSet &FQuery;
  std::string FScriptText;
  TACRSQLParams FParams;
};

class TACRLocalSQLProcessor : public TACRSQLProcessor {
public:
  explicit TACRLocalSQLProcessor(TACRSQLDataSet &Query);
  ~TACRLocalSQLProcessor() override;
  TACRCursor *ExecuteScript() override;
  // The last command run (or the one that failed); nullptr before a run.
  TACRSQLCommand *CurrentCommand() const { return FCurrentCommand.get(); }

  // Makes the statement of the command the step stands on and reads the command to its end.
  // A failing parse reads the rest of the command first, so that the lexer's errors there come
  // before the parser's (as when the whole command is read before parsing).
  std::unique_ptr<TACRSQLCommand> PrepareCommand(TACRSQLScript &Script);

private:
  // Makes the statement of the command whose first token is Token; the lexer stands on it.
  std::unique_ptr<TACRSQLCommand> ParseCommand(TACRLexer &Lexer, const TToken &Token);

  // The current command; the last one of a run stays alive with its result until the next run
  // replaces it or the processor is freed (the query frees the processor when it lets go of
  // its result, so nothing of a run outlives the query's use of it).
  std::unique_ptr<TACRSQLCommand> FCurrentCommand;
};
