/*
 * Turns the search words into word-index ids and then into scored note rows. IndexedPhraseSearch
 * checks the word limit and looks up every word, where a missing word clears the results. It then
 * asks the postings source for per-note groups, and only when that source has none does it run the
 * scratch-table script and then the grouping query. Both paths end in PhraseSearchResults, which
 * scores each group and asks the lookup whether its note may be shown.
 */
#include "search/PhraseSearch.h"

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"

namespace {

// Ends every statement of both scripts, so each statement sits on its own line.
constexpr const char *StatementEnd = "; \r\n";

} // namespace

std::string BuildPhraseSearchScript(const std::vector<int32_t> &WordIds) {
  std::string s;
  const std::size_t n = WordIds.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string kk = std::to_string(k);
    // For each word k, tmpSearchRes<k> is dropped and recreated before wordlex's rows for that
    // word's id are copied in.
    s += "drop table tmpSearchRes" + kk + StatementEnd;
    s += "create table tmpSearchRes" + kk + " (id AutoInc, NoteId Integer, WordId Integer, WrdPosition Integer)" +
         StatementEnd;
    s += "insert into tmpSearchRes" + kk + " " +
         " SELECT NoteId, WordId, WrdPosition FROM wordlex WHERE WordId=" + std::to_string(WordIds[k - 1]) +
         StatementEnd;
  }
  s += std::string("drop table tmpFinalRes") + StatementEnd;
  s += std::string("create table tmpFinalRes (id AutoInc, a Integer, c Integer)") + StatementEnd;
  s += "insert into tmpFinalRes ";
  // With one word, c is its own position; with two or more, c is word 1's position minus word 2's,
  // e.g. 7 and 5 in one note give c = 2, and later words only narrow the join to notes holding
  // them.
  s += n >= 2 ? "select f1.NoteId as a, f1.WrdPosition-f2.WrdPosition as c from "
              : "select f1.NoteId as a, f1.WrdPosition as c from ";
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string kk = std::to_string(k);
    if (k > 1) s += ", ";
    s += "tmpSearchRes" + kk + " as f" + kk + " ";
  }
  // Every table after the first is tied to f1's note, so only notes holding all the words yield
  // rows.
  if (n >= 2) {
    s += "where ";
    s += "f1.NoteId = f2.NoteId ";
    for (std::size_t k = 3; k <= n; ++k) s += " AND f1.NoteId = f" + std::to_string(k) + ".NoteId ";
  }
  return s;
}

// The columns "a", "sm" and "cg" are the script's own; a group row carries them as NoteId,
// Matches and SmallestGap.
std::string PhraseSearchGroupScript() { return "select a, count(*) as sm, min(c) as cg from tmpFinalRes group by a; "; }

int32_t PhraseSearchScore(const TPhraseGroupRow &Row) {
  // E.g. Matches 3 and SmallestGap -2 give -6, so the score is 6.
  const int32_t p = plat::WrapMul32(Row.Matches, Row.SmallestGap);
  return p < 0 ? plat::WrapNeg32(p) : p;
}

bool LookupPhraseWords(IWordIndexTables &Tables, const TSearchWords &Words, std::vector<int32_t> &WordIds) {
  WordIds.clear();
  if (Words.empty()) return false;
  for (const auto &w : Words) {
    int32_t id = -1;
    if (!Tables.LocateWord(plat::UnicodeToCodePage(plat::CP_ACP, w), id)) return false;
    WordIds.push_back(id);
  }
  return true;
}

bool WordIndexCanHold(const TSearchWords &Words) {
  for (const auto &w : Words) {
    bool usedDefault = false;
    const std::string ansi = plat::UnicodeToCodePage(plat::CP_ACP, w, &usedDefault);
    // E.g. "ab" is 2 bytes and fails the 3-byte minimum; usedDefault is set when a character has
    // no form in the page.
    if (usedDefault || ansi.size() < MinIndexedWordLength || ansi.size() > MaxIndexedWordLength) return false;
  }
  return true;
}

TSearchResults PhraseSearchResults(const std::vector<TPhraseGroupRow> &Groups, const TSearchWords &Words,
                                   const TPhraseNoteLookup &FindNote) {
  TSearchResults results;
  for (const TPhraseGroupRow &g : Groups) {
    // Counter grows only for rows actually added, so skipped groups do not count toward the limit.
    if (results.Counter >= MaxPhraseResultRows) break;
    if (g.NoteId <= 0) continue;
    TSearchResultNode row;
    TSearchResultData &d = row.Data;
    d.RowKind = srkNote;
    d.NoteId = g.NoteId;
    d.NoteType = 0;
    d.Position = 0;
    // NoteId and RowKind are preset so the lookup sees them, and set again afterwards so a lookup
    // cannot alter them.
    if (FindNote && FindNote(g.NoteId, d) == TPhraseNote::Withheld) continue;
    d.NoteId = g.NoteId;
    d.RowKind = srkNote;
    d.Score = PhraseSearchScore(g);
    d.SearchText = Words.empty() ? std::u16string() : Words[0];
    d.MatchKind = smkBody;
    d.Occurrence = 1;
    results.Rows.push_back(std::move(row));
    ++results.Counter;
  }
  return results;
}

bool TWordIndexPostingsSource::PostingsGroups(IWordIndexTables &Tables, const std::vector<int32_t> &WordIds,
                                              std::vector<TPhraseGroupRow> &Groups) {
  TWordPostings *postings = Tables.Postings();
  if (!postings) return false;
  Groups = postings->Groups(WordIds);
  return true;
}

TPhraseSearchOutcome IndexedPhraseSearch(IWordIndexTables &Tables, IPhrasePostingsSource &Postings,
                                         IPhraseScriptRunner &Scripts, const TSearchWords &Words,
                                         const TPhraseNoteLookup &FindNote) {
  TPhraseSearchOutcome out;
  // Status stays Unchanged and Results empty.
  if (Words.size() >= PhraseSearchWordLimit) return out;
  std::vector<int32_t> ids;
  if (!LookupPhraseWords(Tables, Words, ids)) {
    out.Status = TPhraseSearchStatus::Cleared;
    return out;
  }
  std::vector<TPhraseGroupRow> groups;
  std::string script;
  try {
    if (Postings.PostingsGroups(Tables, ids, groups)) {
      out.Status = TPhraseSearchStatus::Filled;
      out.Results = PhraseSearchResults(groups, Words, FindNote);
      return out;
    }
    // script holds whichever script is running, so FailedScript names the one that threw; it is
    // still empty if the postings call threw.
    script = BuildPhraseSearchScript(ids);
    Scripts.ExecScript(script);
    script = PhraseSearchGroupScript();
    groups = Scripts.OpenGroups(script);
  } catch (const std::exception &e) {
    out.Status = TPhraseSearchStatus::Failed;
    out.FailedScript = script;
    out.ErrorMessage = e.what();
    return out;
  }
  out.Status = TPhraseSearchStatus::Filled;
  out.Results = PhraseSearchResults(groups, Words, FindNote);
  return out;
}
