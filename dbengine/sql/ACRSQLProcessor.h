#pragma once
// The SQL processor: runs a script command by command, sums the rows the commands report as
// affected and gives back the result cursor of the last command.
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/sql/ACRLexer.h"

class TACRCursor;
class TACRQuery;
class TACRSQLCommand;

class TACRSQLProcessor {
public:
  explicit TACRSQLProcessor(TACRQuery &Query);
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
  bool RequestLive = false;

protected:
  TACRQuery &FQuery;
  std::string FScriptText;
  TACRSQLParams FParams;
};

class TACRLocalSQLProcessor : public TACRSQLProcessor {
public:
  explicit TACRLocalSQLProcessor(TACRQuery &Query);
  ~TACRLocalSQLProcessor() override;
  TACRCursor *ExecuteScript() override;
  // The last command run (or the one that failed); nullptr before a run.
  TACRSQLCommand *CurrentCommand() const { return FCurrentCommand.get(); }

private:
  // Makes the statement of the command whose first token is Token; the lexer stands on it.
  std::unique_ptr<TACRSQLCommand> ParseCommand(TACRLexer &Lexer, const TToken &Token);

  // The current command; the last one of a run stays alive with its result until the next run
  // replaces it or the processor is freed (the query frees the processor when it lets go of
  // its result, so nothing of a run outlives the query's use of it).
  std::unique_ptr<TACRSQLCommand> FCurrentCommand;
};
