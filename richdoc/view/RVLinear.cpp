// Linear positions: a nested document flattened into one character sequence, with conversions
// between those positions and (document, item, offset), for edit-control style text queries.
#include "richdoc/view/RVLinear.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"

namespace {

// The sub-documents of an item in order, each as the document that holds its items (an open
// cell editor's document when there is one).
std::vector<TCustomRVData *> SubDocuments(TCustomRVItemInfo &Item) {
  std::vector<TCustomRVData *> r;
  int32_t state = 0;
  TCustomRVData *doc = Item.GetSubDocument(state);
  while (doc) {
    // Text and positions come from the GetEditingDocument of each sub-document, so every walk in
    // this file counts the same documents.
    r.push_back(doc->GetEditingDocument());
    // A state of 0 after a call marks that sub-document as the last one; a null result also ends
    // the walk.
    if (state == 0) break;
    doc = Item.GetSubDocument(state);
  }
  return r;
}

bool HasSubDocuments(TCustomRVItemInfo &Item) {
  int32_t state = 0;
  // Only the first sub-document is asked for, since one is enough to treat the item as a
  // container.
  return Item.GetSubDocument(state) != nullptr;
}

int32_t BreakUnless(bool Continuation) { return Continuation ? 0 : RVLinearBreakLength; }

// Appends the flat text of Document to Out until Out holds Limit characters.
// Returns false once the limit is reached.
bool AppendFlat(TCustomRVData &Document, bool SkipFirstBreak, std::string &Out, size_t Limit) {
  // put keeps Out at no more than Limit characters. Example: Out holds 3, Limit is 5, S is "abc":
  // "ab" is appended and false is returned. Reaching exactly Limit also returns false.
  auto put = [&](std::string_view S) {
    if (Out.size() + S.size() >= Limit) {
      Out.append(S.substr(0, Limit - Out.size()));
      return false;
    }
    Out.append(S);
    return true;
  };
  // With one break unit the break is a lone CR, so flat string indices equal linear positions.
  static const std::string brk(RVLinearBreakLength == 2 ? "\r\n" : "\r");
  for (int32_t i = 0; i < Document.ItemCount(); ++i) {
    TCustomRVItemInfo *item = Document.ItemAt(i);
    // SkipFirstBreak is true only for the top document, whose leading break has no linear
    // position. Sub-documents keep their leading break.
    if (!item->IsContinuation() && !(SkipFirstBreak && i == 0))
      if (!put(brk)) return false;
    if (Document.ItemStyleNo(i) >= 0) {
      if (!put(Document.GetItemTextA(i))) return false;
    } else if (HasSubDocuments(*item)) {
      for (TCustomRVData *sub : SubDocuments(*item))
        if (!AppendFlat(*sub, false, Out, Limit)) return false;
      // This closing break matches the one RVItemLinearLength adds after the sub-documents.
      if (!put(brk)) return false;
    } else {
      // Each such item is one character, as counted in RVItemLinearLength.
      if (!put(std::string(1, item->StyleNo == StyleNoTab ? '\t' : RVLinearNonTextChar))) return false;
    }
  }
  return true;
}

} // namespace

int32_t RVItemLinearLength(TCustomRVData &Document, int32_t ItemNo) {
  TCustomRVItemInfo *item = Document.ItemAt(ItemNo);
  // Example: a text item "abc" that starts a line has length 1 + 3 = 4; as a continuation it has
  // length 3.
  int32_t r = BreakUnless(item->IsContinuation());
  if (Document.ItemStyleNo(ItemNo) >= 0) return r + Document.ItemLength(ItemNo);
  if (!HasSubDocuments(*item)) return r + 1;
  // Example: a table with two sub-documents, each holding one text item "ab", has length 1 + (1 +
  // 2) + (1 + 2) + 1 = 8.
  for (TCustomRVData *sub : SubDocuments(*item)) r += RVDocLinearLength(*sub);
  return r + RVLinearBreakLength;
}

int32_t RVDocLinearLength(TCustomRVData &Document) {
  int32_t r = 0;
  for (int32_t i = 0; i < Document.ItemCount(); ++i) r += RVItemLinearLength(Document, i);
  return r;
}

bool RVItemToLinear(TCustomRVData &Walked, TCustomRVData &Target, int32_t &Position, int32_t Offset, int32_t ItemNo) {
  if (&Walked == &Target) {
    for (int32_t i = 0; i < ItemNo; ++i) Position += RVItemLinearLength(Walked, i);
    if (Walked.ItemStyleNo(ItemNo) >= 0) {
      if (Walked.ItemStartsLine(ItemNo)) Position += RVLinearBreakLength;
      // Offset counts from 1 in text items, so Offset - 1 characters lie before it. Example: 10
      // before the item, item "abc" starting a line, Offset 3 gives 10 + 1 + 2 = 13.
      Position += Offset - 1;
    } else if (Offset > 0) {
      // An offset after a non-text item counts the whole item; offset 0 counts only its break
      // unit.
      Position += RVItemLinearLength(Walked, ItemNo);
    } else if (Walked.ItemStartsLine(ItemNo)) {
      Position += RVLinearBreakLength;
    }
    return true;
  }
  for (int32_t i = 0; i < Walked.ItemCount(); ++i) {
    TCustomRVItemInfo *item = Walked.ItemAt(i);
    if (Walked.ItemStyleNo(i) < 0 && HasSubDocuments(*item)) {
      Position += BreakUnless(item->IsContinuation());
      for (TCustomRVData *sub : SubDocuments(*item)) {
        int32_t inner = 0;
        // If Target is not inside sub, inner ends as sub's full length, because every item gets
        // added. So the outer count stays correct either way.
        const bool found = RVItemToLinear(*sub, Target, inner, Offset, ItemNo);
        Position += inner;
        if (found) return true;
      }
      Position += RVLinearBreakLength;
    } else {
      Position += RVItemLinearLength(Walked, i);
    }
  }
  return false;
}

bool RVLinearToItem(TCustomRVData &Walked, int32_t &Position, int32_t &Offset, int32_t &ItemNo,
                    TCustomRVData *&Document) {
  for (int32_t i = 0; i < Walked.ItemCount(); ++i) {
    TCustomRVItemInfo *item = Walked.ItemAt(i);
    if (Walked.ItemStyleNo(i) < 0 && HasSubDocuments(*item)) {
      // The first item has no break unit to consume, because Position starts after the walked
      // document's first break.
      if (i > 0 && !item->IsContinuation()) Position -= RVLinearBreakLength;
      // A position on the container's own break maps to the container item at offset 0.
      if (Position == 0) {
        Document = &Walked;
        ItemNo = i;
        Offset = 0;
        return true;
      }
      for (TCustomRVData *sub : SubDocuments(*item)) {
        // Consumes each sub-document's leading break before searching inside it.
        Position -= RVLinearBreakLength;
        if (RVLinearToItem(*sub, Position, Offset, ItemNo, Document)) return true;
      }
      // One remaining break unit lies on the closing break, which is answered as the container
      // item at offset 1.
      if (Position == RVLinearBreakLength) {
        Document = &Walked;
        ItemNo = i;
        Offset = 1;
        return true;
      }
      Position -= RVLinearBreakLength;
      continue;
    }
    int32_t len = RVItemLinearLength(Walked, i);
    // The walked document's first break unit is not part of Position, so it is dropped from the
    // first item's length.
    if (i == 0) len -= BreakUnless(item->IsContinuation());
    // The comparison is >=, so a position at an item's end stays in that item instead of moving to
    // the next one.
    if (len >= Position) {
      if (i > 0 && !item->IsContinuation()) Position -= RVLinearBreakLength;
      // Example: item "abc" after other items, Position 3 becomes 2 after its break, which gives
      // offset 3, before "c". The clamp sends a Position below 0 to the item's start offset.
      int32_t offs = Position + (Walked.ItemStyleNo(i) >= 0 ? 1 : 0);
      offs = std::clamp(offs, Walked.ItemStartOffset(i), Walked.ItemEndOffset(i));
      Document = &Walked;
      ItemNo = i;
      Offset = offs;
      return true;
    }
    Position -= len;
  }
  return false;
}

std::string RVGetTextRange(TCustomRVData &Top, int32_t Start, int32_t Count) {
  // A range starting before the text is cut at its beginning.
  if (Start < 0) {
    // Examples: Start -2 with Count 5 becomes 0 with Count 3; Start -3 with Count 1 becomes Count
    // 0, which is empty. A negative Count stays negative and means "to the end".
    if (Count > 0) Count = Count + Start > 0 ? Count + Start : 0;
    Start = 0;
  }
  if (Count == 0) return {};
  // Flattening stops at Start + Count characters, so text past the range is never built.
  const size_t limit =
      Count < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(Start) + static_cast<size_t>(Count);
  std::string flat;
  AppendFlat(Top, true, flat, limit);
  if (static_cast<size_t>(Start) >= flat.size()) return {};
  return flat.substr(static_cast<size_t>(Start));
}

int32_t RVGetTextLength(TCustomRVData &Top) {
  if (Top.ItemCount() == 0) return 0;
  const int32_t last = Top.ItemCount() - 1;
  int32_t pos = 0;
  // The end of the last item is counted with the top document's leading break, and subtracting 1
  // removes that break.
  RVItemToLinear(Top, Top, pos, Top.ItemEndOffset(last), last);
  return pos > 0 ? pos - 1 : pos;
}

void RVGetLinearSelection(TRVLinearSelectionHost &Host, int32_t &Start, int32_t &Length) {
  TCustomRVData &top = Host.TopDocument();
  TCustomRVData *inner = &top;
  while (TCustomRVData *chosen = inner->GetChosenDocument()) inner = chosen;
  int32_t sNo = -1, sOffs = 0, eNo = -1, eOffs = 0;
  Host.GetSelection(*inner, sNo, sOffs, eNo, eOffs);
  if (sNo < 0) {
    Start = 0;
    Length = 0;
    return;
  }
  int32_t s = 0, e = 0;
  // Both ends are counted from the top including its leading break, which is then subtracted from
  // each. The end is not reordered, so a backward selection gives a negative Length.
  RVItemToLinear(top, *inner, s, sOffs, sNo);
  RVItemToLinear(top, *inner, e, eOffs, eNo);
  Start = s - RVLinearBreakLength;
  Length = (e - RVLinearBreakLength) - Start;
}

void RVSetLinearSelection(TRVLinearSelectionHost &Host, int32_t Start, int32_t Length) {
  TCustomRVData &top = Host.TopDocument();
  int32_t p1 = Start, p2 = Start + Length;
  int32_t o1 = 0, o2 = 0, i1 = -1, i2 = -1;
  TCustomRVData *d1 = nullptr, *d2 = nullptr;
  // p1 and p2 are copies because RVLinearToItem consumes them. A range whose ends lie in different
  // documents leaves the selection as it is.
  if (!RVLinearToItem(top, p1, o1, i1, d1) || !RVLinearToItem(top, p2, o2, i2, d2) || d1 != d2) return;
  TCustomRVData &taker = Host.SelectionTaker(*d1);
  Host.SelectRange(taker, i1, o1, i2, o2);
  Host.Invalidate();
}

void RVEditGetSel(TRVLinearSelectionHost &Host, int32_t &SelMin, int32_t &SelMax) {
  int32_t start = 0, length = 0;
  RVGetLinearSelection(Host, start, length);
  SelMin = std::min(start, start + length);
  SelMax = std::max(start, start + length);
}

void RVEditSetSel(TRVLinearSelectionHost &Host, int32_t StartPos, int32_t EndPos) {
  RVSetLinearSelection(Host, StartPos, EndPos - StartPos);
  Host.Invalidate();
}

std::string RVEditGetTextRange(TCustomRVData &Top, int32_t CpMin, int32_t CpMax) {
  if (CpMax < 0) return RVGetTextRange(Top, CpMin, -1);
  if (CpMax <= CpMin) return {};
  return RVGetTextRange(Top, CpMin, CpMax - CpMin);
}

std::string RVEditGetText(TCustomRVData &Top, int32_t BufferSize) {
  if (BufferSize < 1 || Top.ItemCount() == 0) return {};
  // Example: BufferSize 10 gives at most 9 characters, leaving one place, as in a buffer with a
  // terminator.
  return RVGetTextRange(Top, 0, BufferSize - 1);
}

bool RVEditSetText(TCustomRVData &Top, const std::string &Text, int32_t LengthPlusOne) {
  if (LengthPlusOne < 1) return false;
  // Example: Text "hello" with LengthPlusOne 3 keeps "he".
  const size_t n = std::min(Text.size(), static_cast<size_t>(LengthPlusOne - 1));
  Top.ClearDocument();
  Top.AddTextBlockConverted(std::string_view(Text).substr(0, n), 0, TRVTag{}, 0, 0);
  return true;
}
