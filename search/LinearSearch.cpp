#include "search/LinearSearch.h"

#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"

bool IsSearchedNoteType(int32_t NoteType) {
  switch (NoteType) {
  case 0: case 2: case 3: case 4: case 5:
    return true;
  default:
    return false;
  }
}

namespace {

bool Matches(const TSearchWords &Folded, std::u16string_view Text) {
  if (Text.empty()) return false;
  return MatchPreparedWords(false, mwAllWords, Folded, FoldSearchText(Text), 1, -1) > 0;
}

} // namespace

TSearchResults LinearSearch(ISearchNoteSource &Source, const TSearchWords &Words) {
  TSearchResults results;
  if (Words.empty()) return results;
  TSearchWords folded;
  folded.reserve(Words.size());
  for (const auto &w : Words) folded.push_back(FoldSearchText(w));
  // Going to a row looks for the first word: the words joined by line breaks would never be
  // found in a document.
  const std::u16string searchText = Words[0];

  const int32_t count = Source.NoteCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!Source.NoteSearchable(i)) continue;
    const TSearchNote note = Source.Note(i);
    if (!IsSearchedNoteType(note.NoteType)) continue;
    const bool inTitle = Matches(folded, note.Title);
    const bool inText2 = Matches(folded, note.Text2);
    const bool inText4 = Matches(folded, note.Text4);
    const bool inText3 = Matches(folded, note.Text3);
    std::u16string body, foldedBody;
    int32_t bodyPos = -1;
    if (note.NoteType == 2 && note.HasBody) {
      body = Source.BodyText(i);
      if (!body.empty()) {
        foldedBody = FoldSearchText(body);
        bodyPos = MatchPreparedWords(false, mwAllWords, folded, foldedBody, 1, -1);
      }
    }
    const bool inBody = bodyPos > 0;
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
    d.SearchText = searchText;
    d.MatchKind = inBody ? smkBody : inText3 ? smkText3 : inText4 ? smkText4 : inText2 ? smkText2 : smkTitle;
    if (inBody) {
      int32_t p = bodyPos;
      int32_t n = 1;
      do {
        TSearchResultData o;
        o.NoteId = d.NoteId;
        o.Title = d.Title;
        o.ImageIndex = d.ImageIndex;
        o.NoteType = d.NoteType;
        o.RowKind = srkOccurrence;
        o.MatchKind = smkBody;
        o.Occurrence = n++;
        o.Position = p;
        o.SearchText = searchText;
        o.Snippet = MakeSearchSnippet(body, p);
        row.Occurrences.push_back(std::move(o));
        ++d.Score;
        ++results.Counter;
        p = MatchPreparedWords(false, mwAnyWord, folded, foldedBody, p + 1, -1);
      } while (p > 0 && d.Score < MaxOccurrenceRows);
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
