#pragma once
// The phrase search's scripts run through the engine's query component on the in-memory
// database "MEMORY", where the word index tables live.
#include "search/PhraseSearch.h"

class TACRPhraseScriptRunner : public IPhraseScriptRunner {
public:
  // The first script, through ExecSQL; engine errors raise.
  void ExecScript(const std::string &Script) override;
  // The second script, through Open: its rows in order, up to the MaxPhraseResultRows-th row of
  // a note id above 0 (the rows after it are never shown). Engine errors raise.
  std::vector<TPhraseGroupRow> OpenGroups(const std::string &Script) override;
};
