#pragma once
// Walks the words of an editor's document, table cells included, in reading order, and the
// plain text of one document's items.
#include <cstdint>
#include <string>

class TCustomRVData;
class TFontInfo;

// What the word enumerator needs from the editor it walks.
class TRVWordEnumEditor {
public:
  virtual ~TRVWordEnumEditor() = default;
  virtual TCustomRVData &TopDocument() = 0;
  // The word delimiters (the document's by default).
  virtual std::string Delimiters();
  // The caret of the innermost editor (a cell editor when one is open): its document, item
  // and offset. The default: the top document's first item, no cell editor.
  virtual void GetCaret(TCustomRVData *&Document, int32_t &ItemNo, int32_t &Offset, bool &InCellEditor);
  // Replaces characters WordStart .. WordEnd - 1 of the item's ANSI text by Text.
  virtual void ReplaceWord(TCustomRVData &Document, int32_t ItemNo, int32_t WordStart, int32_t WordEnd,
                           const std::string &Text);
  // Closing the window that holds the editor is refused between these two calls.
  virtual void BeginRun() {}
  virtual void EndRun() {}
  // Lets the user interface process its pending events.
  virtual void ProcessMessages() {}
};

class TRVWordEnumerator {
public:
  TRVWordEnumerator() = default;
  virtual ~TRVWordEnumerator() = default;

  bool Running = false;
  std::string Delimiters;
  TCustomRVData *CurrentRVData = nullptr;
  int32_t CurrentItemNo = -1;
  // 1-based positions in the item's ANSI text; the word is WordStart .. WordEnd - 1.
  int32_t WordStart = 0, WordEnd = 0;
  std::string CurrentWord;
  TFontInfo *CurrentTextStyle = nullptr;
  bool ReplaceCurrentWord = false;
  bool RereadCaret = false;
  int32_t ProcessMessagesInterval = 500;
  // Bytes of item text the walks of this enumerator have read (each read of an item's text
  // counts its length): the work of a walk, which grows with the text walked.
  int64_t ItemTextBytesRead = 0;

  // Called for every word; false stops the run. The base goes on.
  virtual bool ProcessWord() { return true; }
  // Whether the words of an item are visited: a text item not in a symbol-charset style.
  virtual bool AcceptsItem(TCustomRVData &Document, int32_t ItemNo);

  // Enumerates the words of Editor's document, from the start or from the word under the
  // caret. False when a run of this enumerator is already active (nothing is done).
  bool Run(TRVWordEnumEditor &Editor, bool FromStart);

private:
  TRVWordEnumEditor *FEditor = nullptr;
  int32_t FCountdown = 0;
  // The last word was replaced or the caret read again: the item's text may differ.
  bool FTextChanged = false;
  // Delimiters as a table by byte, made when a run starts.
  bool FIsDelimiter[256] = {};
  bool IsDelimiter(char C) const;
  // The words of the current item from position P; false when ProcessWord stopped the run.
  bool EnumItemWords(int32_t P);
  // Items from CurrentItemNo on in CurrentRVData, sub-documents entered; false when stopped.
  bool EnumItems(TCustomRVData &Document, int32_t From);
  bool ProcessOneWord(TCustomRVData &Document, int32_t ItemNo, int32_t Start, int32_t End, const std::string &Text);
  // The item's ANSI text, counted in ItemTextBytesRead.
  std::string ReadItemText(TCustomRVData &Document, int32_t ItemNo);
};

// The text of Document's items as UTF-16: items joined by CR LF where an item starts a line
// (ParaBreaks) or by a space; cut to MaxLength characters when MaxLength > 0. Sub-documents
// are not entered.
std::u16string GetEditorPlainTextOfData(TCustomRVData &Document, int32_t MaxLength, bool ParaBreaks);
