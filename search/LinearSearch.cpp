#include "search/LinearSearch.h"

#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"

bool IsSearchedNoteType(int32_t NoteType) {
  switch (NoteType) {
  case 0:
  case 2:
  case 3:
  case 4:
  case 5: return true;
  default: return false;
  }
}

namespace {

// The search words, folded once, as finders.
struct TPreparedWords {
  std::vector<TSearchWordFinder> Finders;
  explicit TPreparedWords(const TSearchWords &Words) {
    Finders.reserve(Words.size());
    for (const auto &w : Words) Finders.emplace_back(FoldSearchText(w));
  }
};

// The 0-based start of the first word's first hit when every word has a hit in Text; npos
// otherwise.
std::size_t MatchAllWords(const TPreparedWords &Words, std::u16string_view Text, std::u16string_view Folded) {
  std::size_t first = std::u16string_view::npos;
  for (std::size_t i = 0; i < Words.Finders.size(); ++i) {
    const std::size_t p = Words.Finders[i].FindWhole(Text, Folded, 0);
    if (p == std::u16string_view::npos) return p;
    if (i == 0) first = p;
  }
  return first;
}

// Folded: a buffer of the caller's, kept from text to text.
bool Matches(const TPreparedWords &Words, std::u16string_view Text, std::u16string &Folded) {
  if (Text.empty()) return false;
  FoldSearchText(Text, Folded);
  return MatchAllWords(Words, Text, Folded) != std::u16string_view::npos;
}

} // namespace

TSearchResults LinearSearch(ISearchNoteSource &Source, const TSearchWords &Words) {
  TSearchResults results;
  if (Words.empty()) return results;
  const TPreparedWords prepared(Words);
  constexpr std::size_t none = std::u16string_view::npos;

  // The texts of one note at a time, in buffers kept from note to note (a fresh body text and
  // its folded copy for each note were most of the search's allocations).
  std::u16string body, foldedBody;
  const int32_t count = Source.NoteCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!Source.NoteSearchable(i)) continue;
    const TSearchNote note = Source.Note(i);
    if (!IsSearchedNoteType(note.NoteType)) continue;
    const bool inTitle = Matches(prepared, note.Title, foldedBody);
    const bool inText2 = Matches(prepared, note.Text2, foldedBody);
    const bool inText4 = Matches(prepared, note.Text4, foldedBody);
    const bool inText3 = Matches(prepared, note.Text3, foldedBody);
    body.clear();
    std::size_t bodyPos = none;
    if (note.NoteType == 2 && note.HasBody) {
      Source.ReadBodyText(i, body);
      if (!body.empty()) {
        FoldSearchText(body, foldedBody);
        bodyPos = MatchAllWords(prepared, body, foldedBody);
      }
    }
    const bool inBody = bodyPos != none;
    if (!inTitle && !inText2 && !inText4 && !inText3 && !inBody) continue;

    TSearchResultNode row;
    TSearchResultData &d = row.Data;
    d.NoteId = note.NoteId;
    d.Title = std::u16string(note.Title);
    d.ImageIndex = note.ImageIndex;
    d.NoteType = note.NoteType;
    d.RowKind = srkNote;
    d.Score = 0;
    d.Position = -1;
    d.Occurrence = 1;
    // Going to the note row looks for the first word: the words joined by line breaks would
    // never be found in a document.
    d.SearchText = Words[0];
    d.MatchKind = inBody ? smkBody : inText3 ? smkText3 : inText4 ? smkText4 : inText2 ? smkText2 : smkTitle;
    if (inBody) {
      // Each row is a hit of one word, as the view's whole-word search finds that word; from
      // behind it, the next row is the next hit of the first word in list order that has one.
      // A row carries its word and the number of its hit, so that going to it finds that hit.
      std::vector<TSearchWordHits> hits;
      hits.reserve(prepared.Finders.size());
      for (const auto &f : prepared.Finders) hits.emplace_back(f, body, foldedBody);
      std::size_t p = bodyPos, word = 0;
      int32_t ordinal = 1;
      do {
        TSearchResultData o;
        o.NoteId = d.NoteId;
        o.Title = d.Title;
        o.ImageIndex = d.ImageIndex;
        o.NoteType = d.NoteType;
        o.RowKind = srkOccurrence;
        o.MatchKind = smkBody;
        o.Occurrence = ordinal;
        o.Position = static_cast<int32_t>(p + 1);
        o.SearchText = Words[word];
        o.Snippet = MakeSearchSnippet(body, o.Position);
        row.Occurrences.push_back(std::move(o));
        ++d.Score;
        ++results.Counter;
        const std::size_t from = p + prepared.Finders[word].Size();
        p = none;
        for (word = 0; word < hits.size(); ++word) {
          p = hits[word].NextFrom(from, ordinal);
          if (p != none) break;
        }
      } while (p != none && d.Score < MaxOccurrenceRows);
    }
    results.Rows.push_back(std::move(row));
  }
  return results;
}

int32_t CompareSearchRows(const TSearchResultData &A, const TSearchResultData &B, int32_t Column) {
  if (Column == 1) {
    const int c = plat::CompareTextAscii(plat::UnicodeToCodePage(plat::CP_ACP, A.Title),
                                         plat::UnicodeToCodePage(plat::CP_ACP, B.Title));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (Column == 2) return A.Score < B.Score ? -1 : A.Score > B.Score ? 1 : 0;
  return 0;
}

void SortSearchResults(TSearchResults &Results, int32_t Column, bool Descending) {
  if (Column != 1 && Column != 2) return;
  const auto less = [Column, Descending](const TSearchResultData &A, const TSearchResultData &B) {
    const int32_t c = CompareSearchRows(A, B, Column);
    return Descending ? c > 0 : c < 0;
  };
  std::stable_sort(Results.Rows.begin(), Results.Rows.end(),
                   [&less](const TSearchResultNode &A, const TSearchResultNode &B) { return less(A.Data, B.Data); });
  for (auto &row : Results.Rows) std::stable_sort(row.Occurrences.begin(), row.Occurrences.end(), less);
}
