#pragma once
// The search of a whole publication without a word index: every note of the notes tree in
// tree order is tested on its title, its three further texts and (rich-text notes) the plain
// text of its body; matching notes become note rows, body hits rows under them. Words are
// found as the note view's whole-word search finds them (TSearchWordFinder::FindWhole), so
// that going to a row selects its hit.
// Qt-free: the publication is seen through ISearchNoteSource.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/SearchText.h"
#include "search/SearchTypes.h"

// What the search reads of one note.
struct TSearchNote {
  int32_t NoteId = 0;
  int32_t NoteType = 0;
  int32_t ImageIndex = -1;
  std::u16string_view Title, Text2, Text3, Text4;
  // A rich-text note whose body is longer than 0 bytes.
  bool HasBody = false;
};

class ISearchNoteSource {
public:
  virtual ~ISearchNoteSource() = default;
  // The notes in tree order (pre-order).
  virtual int32_t NoteCount() const = 0;
  // False for a note the search must not read (its password is not the last one accepted).
  virtual bool NoteSearchable(int32_t Index) const = 0;
  virtual TSearchNote Note(int32_t Index) const = 0;
  // The body as UTF-16 plain text; empty when it cannot be read.
  virtual std::u16string BodyText(int32_t Index) = 0;
  // The same into Out (its old contents replaced). The search reads every body through this, so
  // that a source able to write into the one buffer the search keeps saves a text per note.
  virtual void ReadBodyText(int32_t Index, std::u16string &Out) { Out = BodyText(Index); }
};

// Note types the search reads: maps, rich text, pictures and drawings.
bool IsSearchedNoteType(int32_t NoteType);

// A note row and its occurrence rows.
struct TSearchResultNode {
  TSearchResultData Data;
  std::vector<TSearchResultData> Occurrences;
};

struct TSearchResults {
  std::vector<TSearchResultNode> Rows;
  // The result counter: one per occurrence row.
  int32_t Counter = 0;
};

// At most this many occurrence rows under one note.
inline constexpr int32_t MaxOccurrenceRows = 101;

// The linear search (case-insensitive, all words) for Words. No words: no rows.
TSearchResults LinearSearch(ISearchNoteSource &Source, const TSearchWords &Words);

// The results tree's comparison: column 1 the titles (their ANSI text, ASCII letters without
// regard to case), column 2 the scores; 0 for the other columns.
int32_t CompareSearchRows(const TSearchResultData &A, const TSearchResultData &B, int32_t Column);
// Sorts both levels by a column and direction; rows that compare equal keep their order.
void SortSearchResults(TSearchResults &Results, int32_t Column, bool Descending);
