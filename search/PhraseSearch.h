#pragma once
// The search of a whole publication through the word index: the words of the search box are
// looked up in wordlist, and one group per note that holds every word (its note, matches and
// smallest gap) becomes a note row. The groups come by one of two paths: from the postings the
// word index tables keep (IPhrasePostingsSource; the reader's and fmtool's tables keep them),
// or, where the tables keep none, from two SQL scripts built from the words' ids (never from
// the search text) and run through the engine (IPhraseScriptRunner). The scripts are the
// reference the postings are tested against. Qt-free.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/LinearSearch.h"
#include "search/SearchText.h"
#include "search/SearchTypes.h"
#include "search/WordIndex.h"

// A search of this many words or more does nothing.
inline constexpr std::size_t PhraseSearchWordLimit = 10;
// At most this many note rows.
inline constexpr int32_t MaxPhraseResultRows = 5001;

// The first script for the words' ids in search order: one scratch table of occurrences per
// word, joined on the note into tmpFinalRes (note, position of word 1 minus that of word 2, or
// the position of the only word).
std::string BuildPhraseSearchScript(const std::vector<int32_t> &WordIds);
// The second script: per note, the number of joined rows and the smallest difference, as the
// columns "a", "sm" and "cg" that TPhraseGroupRow's NoteId, Matches and SmallestGap carry.
std::string PhraseSearchGroupScript();

// The score of a group: |Matches * SmallestGap| in 32-bit arithmetic that wraps.
int32_t PhraseSearchScore(const TPhraseGroupRow &Row);

// The words' ids in wordlist, found without regard to letter case (each word through the ANSI
// code page). False when a word is missing or there are no words.
bool LookupPhraseWords(IWordIndexTables &Tables, const TSearchWords &Words, std::vector<int32_t> &WordIds);

// Whether the word index can hold every word: the index keeps words in the system code page, 3 to
// 30 bytes long there, so a word with a character outside the page (never matched as "?"s) and a
// shorter or longer word (a one-letter Japanese word is two bytes under 932) are searched
// linearly instead. A stop word is left to the index, which finds nothing for it.
bool WordIndexCanHold(const TSearchWords &Words);

// Answers a phrase search's groups from the postings the word index tables keep (count, first
// and last position per word and note), without running any SQL.
class IPhrasePostingsSource {
public:
  virtual ~IPhrasePostingsSource() = default;
  // The groups the two scripts would give for the words' ids; false when there are no
  // postings to answer from.
  virtual bool PostingsGroups(IWordIndexTables &Tables, const std::vector<int32_t> &WordIds,
                              std::vector<TPhraseGroupRow> &Groups) = 0;
};

// The postings of the tables themselves (IWordIndexTables::Postings); false where they keep none.
class TWordIndexPostingsSource : public IPhrasePostingsSource {
public:
  bool PostingsGroups(IWordIndexTables &Tables, const std::vector<int32_t> &WordIds,
                      std::vector<TPhraseGroupRow> &Groups) override;
};

// Runs the two SQL scripts of a phrase search on the database that holds the word index.
class IPhraseScriptRunner {
public:
  virtual ~IPhraseScriptRunner() = default;
  // The first script (BuildPhraseSearchScript); errors raise.
  virtual void ExecScript(const std::string &Script) = 0;
  // The rows of the second, query script (PhraseSearchGroupScript), in the order the query
  // gives them; errors raise.
  virtual std::vector<TPhraseGroupRow> OpenGroups(const std::string &Script) = 0;
};

// How a group's note is shown: found (title and image filled in), missing from the publication
// (the row stays, without title), or withheld (a note the search must not show; no row).
enum class TPhraseNote { Found, Missing, Withheld };
using TPhraseNoteLookup = std::function<TPhraseNote(int32_t NoteId, TSearchResultData &Row)>;

enum class TPhraseSearchStatus {
  Unchanged, // ten words or more: the results stay as they are
  Cleared,   // a word is not in the index: no rows, counter 0
  Filled,    // the rows of the groups
  Failed     // a script failed: FailedScript and ErrorMessage tell which and why
};

struct TPhraseSearchOutcome {
  TPhraseSearchStatus Status = TPhraseSearchStatus::Unchanged;
  TSearchResults Results;
  std::string FailedScript;
  std::string ErrorMessage;
};

// The note rows of the groups, in their order: groups of a note id above 0, at most
// MaxPhraseResultRows; SearchText is the first word.
TSearchResults PhraseSearchResults(const std::vector<TPhraseGroupRow> &Groups, const TSearchWords &Words,
                                   const TPhraseNoteLookup &FindNote);

// The phrase search for Words (the search word list): the groups from Postings when it answers,
// else from the two scripts run by Scripts.
TPhraseSearchOutcome IndexedPhraseSearch(IWordIndexTables &Tables, IPhrasePostingsSource &Postings,
                                         IPhraseScriptRunner &Scripts, const TSearchWords &Words,
                                         const TPhraseNoteLookup &FindNote);
