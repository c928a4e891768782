#pragma once
// The words of a search and the word test of the publication search: the search word list,
// the word find, MatchWords with its modes, snippets, the results caption, and the spans the
// page highlighting underlines. Qt-free.
//
// Case-insensitive matching follows the ANSI code page for what it holds: such characters pass
// through the system code page, are upper-cased there and widened again; characters outside the
// page keep their identity (Unicode upper case). The folding maps every UTF-16 unit to one unit,
// so positions in the folded text are positions in the original text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Colors.h"

using TSearchWords = std::vector<std::u16string>;

// The search box text as words: trimmed of characters up to U+0020 at both ends and split on
// runs of blanks and line breaks; no empty words.
TSearchWords BuildSearchWordList(std::u16string_view Text);
// The words one a line (joined by CR LF), as the word list's text.
std::u16string SearchWordListText(const TSearchWords &Words);

// The 1-based position of the first occurrence of Word in Text at or after StartPos,
// comparing UTF-16 units exactly; 0 when there is none, when either text is empty or when
// StartPos is 0 or beyond the text.
int32_t WordFind(std::u16string_view Word, std::u16string_view Text, int32_t StartPos);

// Text folded unit for unit: what the ANSI code page holds upper-cased there, the rest by Unicode.
std::u16string FoldSearchText(std::u16string_view Text);
// The same into Out (its old contents replaced), so that a caller folding many texts keeps one
// buffer.
void FoldSearchText(std::u16string_view Text, std::u16string &Out);

// Whether C separates words in the whole-word test: one of the note view's word delimiters
// (the viewer's default set, as the characters its bytes stand for in the ANSI code page), or
// CR, LF or TAB, which stand in a body's plain text for the ends of paragraphs and lines and
// for tabs, where the view's text items end.
bool IsSearchWordDelimiter(char16_t C);

// One search word, folded, as the whole-word test finds it in texts. Finding costs time linear
// in the text and the word, also for very long words.
class TSearchWordFinder {
public:
  explicit TSearchWordFinder(std::u16string_view FoldedWord);
  std::size_t Size() const { return FWord.size(); }
  // The 0-based start of the first occurrence in Folded at or after From; npos when none (also
  // for an empty word).
  std::size_t Find(std::u16string_view Folded, std::size_t From) const;
  // The first hit at or after From as the note view's whole-word search finds it from there:
  // occurrences in Folded (Text folded) count only with a delimiter of Text or a text end on
  // both sides (From counts as a start, as the view's search looks on from its last hit); an
  // occurrence that does not count is passed over whole. npos when none.
  std::size_t FindWhole(std::u16string_view Text, std::u16string_view Folded, std::size_t From) const;

private:
  std::u16string FWord;
  std::vector<uint32_t> FBorders; // for long words: the longest border of each prefix
};

// The hits of one word in one text, one after another as the view's whole-word search finds
// them from the text's start, each search beginning behind the last hit.
class TSearchWordHits {
public:
  TSearchWordHits(const TSearchWordFinder &Finder, std::u16string_view Text, std::u16string_view Folded);
  // The first hit that starts at or after From (0-based), npos when none; its 1-based number
  // among the hits in Ordinal. From only grows from call to call.
  std::size_t NextFrom(std::size_t From, int32_t &Ordinal);

private:
  const TSearchWordFinder &FFinder;
  std::u16string_view FText, FFolded;
  std::size_t FHit = 0;
  int32_t FOrdinal = 0; // 0: not searched yet
};

// Text units the word finders of this thread have compared so far (a measure of their work).
int64_t SearchUnitsCompared();

// Modes of MatchWords.
inline constexpr int32_t mwFirstWord = 0, mwAllWords = 1, mwAnyWord = 2;

// Mode 0: the position of the first word; 1: all words must be found, the position of the
// first (0 case-sensitive, -1 case-insensitive when one is missing); 2: the position of the
// first word in list order that is found, -1 when none. Case-insensitive modes 1 and 2 find
// whole words only (TSearchWordFinder::FindWhole from StartPos). -1 for no words or no text; a
// result above Limit (when Limit is not -1) is -1. StartPos is 1-based.
int32_t MatchWords(bool CaseSensitive, int32_t Mode, const TSearchWords &Words, std::u16string_view Text,
                   int32_t StartPos, int32_t Limit);

// The occurrence snippet: 50 characters of Text from the 1-based Position, CR as a blank, LF
// dropped, trimmed; "..." before it when Position > 1 and after it always.
std::u16string MakeSearchSnippet(std::u16string_view Text, int32_t Position);

// The results caption for a result counter: "Results", "1 result.", "n results.".
std::u16string SearchCaption(int32_t Counter);
// The caption's hint: caption + " (" + seconds with four decimals + " second/s)".
std::u16string SearchHint(std::u16string_view Caption, int64_t ElapsedMs);

// The colours the search words are underlined in, in turn (red, green, blue, olive, fuchsia).
inline constexpr std::array<TColor, 5> HighlightColors{0x0000FF, 0x008000, 0xFF0000, 0x008080, 0xFF00FF};

// One underline of the page highlighting: the 0-based start and length of the found word in
// the drawn text, and the index of the search word (its colour is HighlightColors[i mod 5]).
struct THighlightSpan {
  int32_t Start = 0;
  int32_t Length = 0;
  int32_t WordIndex = 0;
  friend bool operator==(const THighlightSpan &, const THighlightSpan &) = default;
};
// For each word in order, every hit of the whole-word test in the drawn text (its ends count
// as text ends), compared case-insensitively: the hits the linear search counts.
std::vector<THighlightSpan> FindHighlightSpans(std::u16string_view Text, const TSearchWords &Words);
