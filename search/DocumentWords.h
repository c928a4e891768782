#pragma once
// The words of a note's document as every search takes them: the index build, the linear
// search and (through the same word rule) the note view's whole-word search. A word is a run of
// characters between word delimiters (IsSearchWordDelimiter) over the text items of one
// paragraph: it runs on across a change of style. Paragraph and line starts, items that are
// not text (pictures, tabs, list markers, tables) and symbol-font text end a word; table cells
// are read in reading order. Qt-free.
#include <cstdint>
#include <string>
#include <string_view>

class TCustomRVData;

// The document's text as the searches read it: its plain text (the text items of each paragraph
// one after the other, CR LF where an item starts a line, other items as the plain text shows
// them), except that symbol-font text reads as a blank and an item that shows nothing between
// two letters as a blank. Units read from items are added to UnitsRead when given.
std::u16string DocumentSearchText(TCustomRVData &Doc, int64_t *UnitsRead = nullptr);
// The same into Out (its old contents replaced), so that a caller reading many documents keeps
// one buffer: each text item is appended straight from its stored bytes.
void DocumentSearchText(TCustomRVData &Doc, std::u16string &Out, int64_t *UnitsRead = nullptr);

// Calls Word(start, length) for each word of Text (runs between search word delimiters).
template <typename F>
void ForEachSearchWord(std::u16string_view Text, F &&Word);

#include "search/SearchText.h"

template <typename F>
void ForEachSearchWord(std::u16string_view Text, F &&Word) {
  std::size_t start = 0;
  bool open = false;
  for (std::size_t i = 0; i <= Text.size(); ++i) {
    const bool delimiter = i == Text.size() || IsSearchWordDelimiter(Text[i]);
    if (delimiter) {
      if (open) Word(start, i - start);
      open = false;
    } else if (!open) {
      open = true;
      start = i;
    }
  }
}
