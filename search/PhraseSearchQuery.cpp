/*
 * Runs the phrase search's scripts on a fresh in-memory query each: ExecScript executes one, and
 * OpenGroups opens one and copies its rows out before closing it.
 */
#include "search/PhraseSearchQuery.h"

#include "dbengine/sql/ACRMain.h"

void TACRPhraseScriptRunner::ExecScript(const std::string &Script) {
  TACRQuery q;
  q.SetInMemory(true);
  q.SetSQL(Script);
  q.ExecSQL();
}

std::vector<TPhraseGroupRow> TACRPhraseScriptRunner::OpenGroups(const std::string &Script) {
  TACRQuery q;
  q.SetInMemory(true);
  q.SetSQL(Script);
  q.Open();
  std::vector<TPhraseGroupRow> rows;
  int32_t shown = 0;
  for (q.First(); !q.Eof() && shown < MaxPhraseResultRows; q.Next()) {
    // The script's columns "a", "sm" and "cg" are the row's NoteId, Matches and SmallestGap.
    const TPhraseGroupRow r{q.FieldByName("a").AsInteger(), q.FieldByName("sm").AsInteger(),
                            q.FieldByName("cg").AsInteger()};
    rows.push_back(r);
    // Only rows with a positive note id count toward MaxPhraseResultRows; the other rows are still
    // kept and never end the loop.
    if (r.NoteId > 0) ++shown;
  }
  q.Close();
  return rows;
}
