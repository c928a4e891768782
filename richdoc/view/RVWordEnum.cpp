// Walks the words of an editor's document in reading order, table cells included, so that a
// caller can check or replace each one.
#include "richdoc/view/RVWordEnum.h"

#include <vector>

#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {

// Items whose text style uses this charset are skipped by AcceptsItem.
constexpr int SYMBOL_CHARSET_ = 2;

// Collects an item's sub-documents in order. State is the cursor GetSubDocument advances, and a
// state of 0 after a call means no more follow.
std::vector<TCustomRVData *> SubDocuments(TCustomRVItemInfo &Item) {
  std::vector<TCustomRVData *> r;
  int32_t state = 0;
  TCustomRVData *doc = Item.GetSubDocument(state);
  while (doc) {
    r.push_back(doc);
    if (state == 0) break;
    doc = Item.GetSubDocument(state);
  }
  return r;
}

} // namespace

std::string TRVWordEnumEditor::Delimiters() { return TopDocument().GetDelimiters(); }

void TRVWordEnumEditor::GetCaret(TCustomRVData *&Document, int32_t &ItemNo, int32_t &Offset, bool &InCellEditor) {
  Document = &TopDocument();
  ItemNo = 0;
  // This editor always reports the start of the top document's first item, outside any cell.
  Offset = Document->ItemCount() > 0 ? Document->ItemStartOffset(0) : 0;
  InCellEditor = false;
}

// WordStart is 1-based and WordEnd is one past the word. In "the cat", "cat" has Start 5 and End
// 8, so replace(4, 3, Text) runs. The new text is stored back as raw Unicode, using the code page
// of the item's style, when the item is Unicode.
void TRVWordEnumEditor::ReplaceWord(TCustomRVData &Document, int32_t ItemNo, int32_t WordStart, int32_t WordEnd,
                                    const std::string &Text) {
  TCustomRVItemInfo *item = Document.ItemAt(ItemNo);
  std::string ansi = Document.GetItemTextA(ItemNo);
  ansi.replace(static_cast<size_t>(WordStart - 1), static_cast<size_t>(WordEnd - WordStart), Text);
  std::string &raw = Document.ItemList().Strings(ItemNo);
  raw = (item->ItemOptions & rifUnicode) ? AnsiToRawUnicode(Document.StyleCodePage(Document.ItemStyleNo(ItemNo)), ansi)
                                         : ansi;
}

bool TRVWordEnumerator::AcceptsItem(TCustomRVData &Document, int32_t ItemNo) {
  const int32_t styleNo = Document.ItemStyleNo(ItemNo);
  // Non-text items are refused. A style number beyond the style list is accepted.
  if (styleNo < 0) return false;
  TRVStyle *style = Document.GetRVStyle();
  if (!style || styleNo >= style->TextStyles()->Count()) return true;
  return style->TextStyles()->ItemAt(styleNo)->Charset != SYMBOL_CHARSET_;
}

std::string TRVWordEnumerator::ReadItemText(TCustomRVData &Document, int32_t ItemNo) {
  std::string text = Document.GetItemTextA(ItemNo);
  // Totals the bytes read, which shows how often item text is fetched.
  ItemTextBytesRead += static_cast<int64_t>(text.size());
  return text;
}

// Looks up the table that Run builds from the editor's delimiters.
bool TRVWordEnumerator::IsDelimiter(char C) const { return FIsDelimiter[static_cast<unsigned char>(C)]; }

// Publishes the word and its place in members before calling ProcessWord. The handler may set
// ReplaceCurrentWord or RereadCaret and change CurrentWord. Its result is returned, and false ends
// the whole walk.
bool TRVWordEnumerator::ProcessOneWord(TCustomRVData &Document, int32_t ItemNo, int32_t Start, int32_t End,
                                       const std::string &Text) {
  CurrentRVData = &Document;
  CurrentItemNo = ItemNo;
  WordStart = Start;
  WordEnd = End;
  CurrentWord = Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(End - Start));
  ReplaceCurrentWord = false;
  RereadCaret = false;
  TRVStyle *style = Document.GetRVStyle();
  const int32_t styleNo = Document.ItemStyleNo(ItemNo);
  CurrentTextStyle =
      style && styleNo >= 0 && styleNo < style->TextStyles()->Count() ? style->TextStyles()->ItemAt(styleNo) : nullptr;
  const bool goOn = ProcessWord();
  FTextChanged = false;
  if (goOn) {
    // The item is checked again because the handler may have changed the document or the position.
    if (ReplaceCurrentWord && CurrentRVData && CurrentItemNo >= 0 && CurrentItemNo < CurrentRVData->ItemCount()) {
      FEditor->ReplaceWord(*CurrentRVData, CurrentItemNo, WordStart, WordEnd, CurrentWord);
      FTextChanged = true;
    }
    if (RereadCaret) {
      FTextChanged = true;
      TCustomRVData *caretDoc = nullptr;
      int32_t caretItem = -1, caretOffs = 0;
      bool inCell = false;
      FEditor->GetCaret(caretDoc, caretItem, caretOffs, inCell);
      if (caretDoc) CurrentRVData = caretDoc;
      CurrentItemNo = caretItem;
      // The resume point is set so that WordStart plus the word's length equals the caret offset,
      // so the walk goes on at the caret.
      WordStart = caretOffs - static_cast<int32_t>(CurrentWord.size());
    }
    // The editor processes pending messages once every ProcessMessagesInterval words.
    if (--FCountdown <= 0) {
      FEditor->ProcessMessages();
      FCountdown = ProcessMessagesInterval;
    }
  }
  return goOn;
}

// Splits the current item's text into maximal runs of non-delimiters, starting at the 1-based
// position P (at least 1). With "ab cd" and a space delimiter, the word "ab" spans [1, 3) and "cd"
// spans [4, 6).
bool TRVWordEnumerator::EnumItemWords(int32_t P) {
  TCustomRVData *doc = CurrentRVData;
  int32_t itemNo = CurrentItemNo;
  if (!AcceptsItem(*doc, itemNo)) return true;
  std::string text = ReadItemText(*doc, itemNo);
  int32_t start = 0; // 0: no word open
  int32_t pos = std::max(P, 1);
  while (pos <= static_cast<int32_t>(text.size())) {
    if (IsDelimiter(text[static_cast<size_t>(pos - 1)])) {
      if (start > 0) {
        if (!ProcessOneWord(*doc, itemNo, start, pos, text)) return false;
        // The walk goes on where the (possibly replaced) word ends. The item's text is read
        // again only when a word was replaced or the walk moved: reading it after every word
        // made a long paragraph cost the square of its length.
        const bool moved = CurrentRVData != doc || CurrentItemNo != itemNo;
        doc = CurrentRVData;
        itemNo = CurrentItemNo;
        pos = WordStart + static_cast<int32_t>(CurrentWord.size());
        // An item number past the document's end gives empty text, which ends the loop.
        if (FTextChanged || moved) text = itemNo < doc->ItemCount() ? ReadItemText(*doc, itemNo) : std::string();
        start = 0;
        continue;
      }
    } else if (start == 0) {
      start = pos;
    }
    ++pos;
  }
  if (start > 0) {
    // A word running to the end of the text ends at its length plus one.
    if (!ProcessOneWord(*doc, itemNo, start, static_cast<int32_t>(text.size()) + 1, text)) return false;
  }
  CurrentRVData = doc;
  CurrentItemNo = itemNo;
  return true;
}

// Text items are walked word by word. Any other item is entered through its sub-documents, such as
// cells, each walked in its editing document.
bool TRVWordEnumerator::EnumItems(TCustomRVData &Document, int32_t From) {
  for (int32_t i = From; i < Document.ItemCount(); ++i) {
    if (Document.ItemStyleNo(i) >= 0) {
      CurrentRVData = &Document;
      CurrentItemNo = i;
      if (!EnumItemWords(1)) return false;
      continue;
    }
    for (TCustomRVData *sub : SubDocuments(*Document.ItemAt(i)))
      if (!EnumItems(*sub->GetEditingDocument(), 0)) return false;
  }
  return true;
}

bool TRVWordEnumerator::Run(TRVWordEnumEditor &Editor, bool FromStart) {
  // A run already in progress refuses a second one. This is the only case in which Run returns
  // false; a walk stopped by the handler still returns true.
  if (Running) return false;
  struct TRunGuard {
    TRVWordEnumerator &E;
    TRVWordEnumEditor &Ed;
    ~TRunGuard() {
      E.Running = false;
      E.FEditor = nullptr;
      Ed.EndRun();
    }
  };
  Editor.BeginRun();
  FCountdown = ProcessMessagesInterval;
  Running = true;
  FEditor = &Editor;
  // The guard clears Running and FEditor and calls EndRun on every return path after this point.
  TRunGuard guard{*this, Editor};
  Delimiters = Editor.Delimiters();
  for (bool &d : FIsDelimiter) d = false;
  for (char c : Delimiters) FIsDelimiter[static_cast<unsigned char>(c)] = true;

  TCustomRVData *doc = &Editor.TopDocument();
  int32_t itemNo = 0;
  int32_t offset = 0;
  if (doc->ItemCount() == 0) return true;
  offset = doc->ItemStartOffset(0);
  if (!FromStart) {
    bool inCell = false;
    TCustomRVData *caretDoc = nullptr;
    Editor.GetCaret(caretDoc, itemNo, offset, inCell);
    if (!caretDoc || itemNo < 0 || itemNo >= caretDoc->ItemCount()) {
      caretDoc = doc;
      itemNo = 0;
      offset = doc->ItemStartOffset(0);
    }
    doc = caretDoc;
    // A caret at the end of an item starts at the next item. At the end of the top document's last
    // item, the walk starts over from the top.
    if (offset >= doc->ItemEndOffset(itemNo)) {
      if (itemNo < doc->ItemCount() - 1) {
        ++itemNo;
        offset = doc->ItemStartOffset(itemNo);
      } else if (!inCell) {
        doc = &Editor.TopDocument();
        itemNo = 0;
        offset = doc->ItemStartOffset(0);
      }
    }
  }

  // The starting item.
  int32_t next = itemNo;
  if (offset < doc->ItemEndOffset(itemNo) && doc->ItemStyleNo(itemNo) >= 0) {
    CurrentRVData = doc;
    CurrentItemNo = itemNo;
    if (AcceptsItem(*doc, itemNo)) {
      const std::string text = ReadItemText(*doc, itemNo);
      // Backs the offset up to the start of the word the caret stands in, so that word is walked
      // whole.
      while (offset > 1 && offset - 1 <= static_cast<int32_t>(text.size()) &&
             !IsDelimiter(text[static_cast<size_t>(offset - 2)]))
        --offset;
    }
    if (!EnumItemWords(offset)) return true;
    doc = CurrentRVData;
    next = CurrentItemNo + 1;
  } else if (offset >= doc->ItemEndOffset(itemNo)) {
    next = itemNo + 1; // the caret stands at the end of a cell's last item
  }
  if (!EnumItems(*doc, next)) return true;

  // Outward: the rest of each owning document.
  for (;;) {
    int32_t parentItem = -1;
    const TRVSubDocLocation *location = nullptr;
    doc->GetParentInfo(parentItem, location);
    TCustomRVData *parent = doc->GetParentDocument();
    if (parentItem < 0 || !parent) break;
    parent = parent->GetEditingDocument();
    if (parentItem >= parent->ItemCount()) break;
    bool after = false;
    for (TCustomRVData *sub : SubDocuments(*parent->ItemAt(parentItem))) {
      if (after) {
        if (!EnumItems(*sub->GetEditingDocument(), 0)) return true;
      } else if (sub == doc || sub->GetEditingDocument() == doc) {
        after = true;
      }
    }
    if (!EnumItems(*parent, parentItem + 1)) return true;
    doc = parent;
  }
  return true;
}

// Joins item texts with a space, or with CRLF before items that start a line when ParaBreaks is
// set. Non-text items add text only with the rvitTextInTextOnly trait, saved at width 80 in
// Unicode. A MaxLength above 0 truncates the result as soon as it is passed; 0 or less means no
// limit.
std::u16string GetEditorPlainTextOfData(TCustomRVData &Document, int32_t MaxLength, bool ParaBreaks) {
  std::u16string r;
  auto itemText = [&](int32_t I) -> std::u16string {
    TCustomRVItemInfo *item = Document.ItemAt(I);
    if (item->IsText()) return Document.GetItemTextW(I);
    if (!item->QueryTrait(rvitTextInTextOnly)) return {};
    return RawToWide(item->SaveText(&Document, I, 80, true));
  };
  auto cut = [&]() {
    if (MaxLength > 0 && static_cast<int32_t>(r.size()) > MaxLength) {
      r.resize(static_cast<size_t>(MaxLength));
      return true;
    }
    return false;
  };
  if (Document.ItemCount() == 0) return r;
  r = itemText(0);
  if (cut()) return r;
  for (int32_t i = 1; i < Document.ItemCount(); ++i) {
    r += ParaBreaks && Document.ItemStartsLine(i) ? u"\r\n" : u" ";
    r += itemText(i);
    if (cut()) return r;
  }
  return r;
}
