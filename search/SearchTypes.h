#pragma once
// The rows the searches hand on: a group of the phrase search, and a row of the search results
// tree.
#include <cstdint>
#include <string>

// One group of the phrase search: a note that holds every word of the search. The second SQL
// script gives it as its columns "a", "sm" and "cg" in this order; the postings give the same.
struct TPhraseGroupRow {
  int32_t NoteId = 0;
  // The combinations of the words' occurrences in the note: the product of the words' counts
  // in it (32-bit arithmetic that wraps).
  int32_t Matches = 0;
  // The smallest difference, over those combinations, of word 1's position minus word 2's: the
  // first position of word 1 minus the last of word 2 (32-bit arithmetic that wraps); for one
  // word, its first position.
  int32_t SmallestGap = 0;
  friend bool operator==(const TPhraseGroupRow &, const TPhraseGroupRow &) = default;
};

// One row of the search results tree: a note row (RowKind 0) or an occurrence row under it
// (RowKind 1).
struct TSearchResultData {
  int32_t NoteId = -1;
  std::u16string Title;
  int32_t ImageIndex = -1;
  int32_t NoteType = 0;
  int32_t RowKind = 0;   // 0 note, 1 occurrence
  int32_t MatchKind = 0; // 0 title, 1 further text 1, 2 further text 3, 3 further text 2, 4 body
  int32_t Score = 0;
  int32_t Position = -1;  // 1-based position of the occurrence in the body's plain text
  int32_t Occurrence = 1; // which occurrence of SearchText in the note the row stands for
  std::u16string Snippet;
  // The text the note view looks for when the row is shown.
  std::u16string SearchText;
};

inline constexpr int32_t srkNote = 0, srkOccurrence = 1;
inline constexpr int32_t smkTitle = 0, smkText2 = 1, smkText4 = 2, smkText3 = 3, smkBody = 4;
