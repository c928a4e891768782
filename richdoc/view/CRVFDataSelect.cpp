// Hit tests from a point to a draw item and offset, item positions, the selection (kept as
// draw items and offsets) with its operations, word helpers and the tracking that makes a
// mouse selection grow by words, lines or paragraphs.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextCodePage.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVTable.h"

namespace {

// A list marker is recognised only by its style number; hit tests and SelectRange use this to move
// a position off the marker onto the item after it.
bool IsListMarker(const TCustomRVItemInfo *Item) { return Item->StyleNo == StyleNoListMarker; }

// The ends of D's selection in document order: the draw item and offset of the first end, then
// of the second, as references to D's start or end fields.
struct TSelectionEnds {
  // References into the document's own fields, so assigning through them moves the real selection
  // ends.
  int32_t &A, &AO, &B, &BO;
};
// The selection runs forward unless the end is on an earlier draw item, or on the same draw item
// at a smaller offset. For example, start (4, 2) and end (4, 1) come back swapped as A=4, AO=1,
// B=4, BO=2. Equal ends count as forward.
TSelectionEnds SelectionInOrder(TCustomRVFormattedData &D) {
  const bool forward = !(D.SelEndDrawItem < D.SelStartDrawItem ||
                         (D.SelEndDrawItem == D.SelStartDrawItem && D.SelEndOffset < D.SelStartOffset));
  if (forward) return {D.SelStartDrawItem, D.SelStartOffset, D.SelEndDrawItem, D.SelEndOffset};
  return {D.SelEndDrawItem, D.SelEndOffset, D.SelStartDrawItem, D.SelStartOffset};
}

// Whether position (No, Offset) lies in the selection from (S, SO) to (E, EO), both ends
// included; nothing lies in an empty or missing selection.
bool InSelection(int32_t No, int32_t Offset, int32_t S, int32_t E, int32_t SO, int32_t EO) {
  // A negative draw item or item number means there is no selection. Equal ends mean it is empty,
  // so even that position is reported as unselected.
  if (S < 0 || E < 0 || (S == E && SO == EO)) return false;
  const bool afterStart = No > S || (No == S && Offset >= SO);
  const bool beforeEnd = No < E || (No == E && Offset <= EO);
  return afterStart && beforeEnd;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Positions.

void TCustomRVFormattedData::GetItemDrawItemNo(int32_t ItemNo, int32_t &DrawItemNo) {
  // Only the first draw item of the item is returned; a negative item gives -1 without touching
  // the draw lines.
  DrawItemNo = ItemNo < 0 ? -1 : FirstLineOfItem(ItemNo);
}

bool TCustomRVFormattedData::GetItemCoords(int32_t ItemNo, int32_t &Left, int32_t &Top) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return false;
  // The whole layout is finished first, so that an item beyond the laid-out part still has a
  // position.
  CompleteFormat(); // places in the whole document
  const int32_t d = FirstLineOfItem(ItemNo);
  // An item with no draw item gives false and leaves Left and Top unchanged.
  if (d < 0) return false;
  Left = DrawLines[d]->Left;
  Top = DrawLines[d]->Top;
  return true;
}

bool TCustomRVFormattedData::GetItemClientCoords(int32_t ItemNo, int32_t &Left, int32_t &Top) {
  // Document coordinates minus the current scroll offsets give coordinates in the visible area.
  if (!GetItemCoords(ItemNo, Left, Top)) return false;
  Left -= GetHScrollOffset();
  Top -= GetVScrollOffset();
  return true;
}

int32_t TCustomRVFormattedData::GetDrawItemStartOffset(int32_t DrawItemNo) const {
  // Offsets in a text draw item count from 1, so 1 is the caret before its first character. Any
  // other item uses 0 for before it and 1 for after it.
  return ItemAt(DrawLines[DrawItemNo]->ItemNo)->IsText() ? 1 : 0;
}

int32_t TCustomRVFormattedData::GetDrawItemEndOffset(int32_t DrawItemNo) const {
  const TRVDrawLineInfo *d = DrawLines[DrawItemNo];
  // A text draw item of Length 5 ends at offset 6, after its fifth character.
  return ItemAt(d->ItemNo)->IsText() ? d->Length + 1 : 1;
}

// ---------------------------------------------------------------------------------------
// Hit tests.

void TCustomRVFormattedData::FindDrawItemAt(int32_t X, int32_t Y, int32_t &DrawItemNo, int32_t &Offset, bool Strict) {
  DrawItemNo = -1;
  Offset = -1;
  // Y is in document coordinates. Completing the layout may change the scroll offset, so Y is
  // shifted by that change to keep the same point on screen.
  if (!RangeLaidOut(Y, Y + 1)) {
    // A point outside the laid-out part: the layout is completed, and the point taken where
    // it was in the view.
    const int32_t vs = GetVScrollOffset();
    CompleteFormat();
    Y += GetVScrollOffset() - vs;
  }
  const int32_t n = DrawLines.Count();
  // With no draw items, both outputs stay -1.
  if (n == 0) return;
  // The line.
  int32_t found = 0;
  // If the first draw item already reaches below Y, it is taken at once. Otherwise a binary search
  // over 1..n-1 finds the last draw item whose Top is at or above Y.
  if (!(DrawLines[0]->Top + DrawLines[0]->Height > Y)) {
    int32_t low = 1, high = n - 1;
    while (high - low > 1) {
      const int32_t probe = (low + high) / 2;
      if (DrawLines[probe]->Top <= Y) low = probe;
      else high = probe;
    }
    // The loop stops with low and high next to each other, so only those two candidates are left
    // to check.
    found = DrawLines[high]->Top <= Y ? high : low;
  }
  int32_t ls = found;
  while (ls > 0 && !DrawLines[ls]->StartsLine) --ls;
  auto lineEnd = [&](int32_t S) {
    int32_t e = S + 1;
    while (e < n && !DrawLines[e]->StartsLine) ++e;
    return e; // one past
  };
  int32_t le = lineEnd(ls);
  // If any draw item of the next line already starts at or above Y, that line is used instead.
  // This covers lines whose items have different tops.
  if (le < n) {
    const int32_t ne = lineEnd(le);
    for (int32_t k = le; k < ne; ++k)
      if (DrawLines[k]->Top <= Y) {
        ls = le;
        le = ne;
        break;
      }
  }
  // Visual order of the line.
  const TRVBiDiMode bidi = ParaBiDiMode(ItemAt(DrawLines[ls]->ItemNo)->ParaNo);
  // The line's draw items in document order. They are re-sorted by Left only when the paragraph
  // has an explicit direction, so that the scan below can walk from left to right.
  std::vector<int32_t> order(static_cast<size_t>(le - ls));
  std::iota(order.begin(), order.end(), ls);
  if (bidi != rvbdUnspecified)
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t A, int32_t B) { return DrawLines[A]->Left < DrawLines[B]->Left; });
  int32_t hit = -1;
  if (Strict) {
    for (int32_t k : order) {
      const TRVDrawLineInfo *d = DrawLines[k];
      // The strict test includes the bottom edge. A point between boxes finds nothing and leaves
      // -1, -1.
      if (d->Left <= X && X < d->Left + d->Width && d->Top <= Y && Y <= d->Top + d->Height) {
        hit = k;
        break;
      }
    }
    if (hit < 0) return;
  } else {
    // Without Strict, the point takes the first draw item whose right-hand neighbour starts after
    // X, or else the last one. With Lefts 0, 50 and 100, X=70 gives the second item, X=-5 gives
    // the first and X=200 gives the last.
    hit = order.front();
    for (size_t i = 0; i < order.size(); ++i) {
      const bool lastInLine = i + 1 == order.size();
      if (lastInLine || X < DrawLines[order[i + 1]]->Left) {
        hit = order[i];
        if (DrawLines[order[i]]->Left <= X || i == 0) break;
      }
      if (!lastInLine && X < DrawLines[order[i + 1]]->Left) break;
    }
  }
  DrawItemNo = hit;
  const TRVDrawLineInfo *d = DrawLines[hit];
  TCustomRVItemInfo *item = ItemAt(d->ItemNo);
  if (!item->IsText()) {
    // For a non-text item, the offset is 1 when X is past its middle. With Left 10 and Width 20,
    // X=25 gives 1 and X=15 gives 0. In a right-to-left paragraph the result is flipped.
    Offset = X > d->Left + d->Width / 2 ? 1 : 0;
    if (bidi == rvbdRightToLeft) Offset = 1 - Offset;
  } else if (!GetRVStyle() || !GetCanvas()) {
    Offset = 1; // nothing to measure with
  } else {
    TRVStyle *style = GetRVStyle();
    const int32_t styleNo = ItemStyleNo(d->ItemNo);
    TCanvas &canvas = *GetCanvas();
    style->ApplyTextStyle(canvas, styleNo, bidi, (GetFlags() & rvflCanUseCustomPPI) != 0);
    const std::string disp =
        MakeDisplayText(DrawLines.GetDrawItemText(hit, *this), *style->TextStyles()->ItemAt(styleNo), false, false,
                        (GetOptions() & rvoShowSpecialCharacters) != 0);
    // Unicode items hold two bytes per character, so len counts characters and not bytes.
    const int32_t cs = (item->ItemOptions & rifUnicode) ? 2 : 1;
    const int32_t len = static_cast<int32_t>(disp.size()) / cs;
    if (len == 0) {
      Offset = 1;
    } else {
      // In 8-bit text of a double-byte page only positions between whole characters count.
      const std::vector<uint8_t> starts =
          cs == 1 ? DoubleByteCharStarts(d->ItemNo, DrawLines.GetDrawItemText(hit, *this)) : std::vector<uint8_t>();
      // Positions without a lead-byte table, and the position after the last character, always
      // count. Otherwise only a position that starts a character counts.
      auto between = [&](int32_t K) {
        return starts.size() != static_cast<size_t>(len) || K >= len || starts[static_cast<size_t>(K)];
      };
      int32_t best = 0;
      std::vector<int> caret;
      // Right-to-left text uses caret positions from the canvas. These are used only when there is
      // exactly one for each position from 0 to len; otherwise the text is measured instead.
      if ((bidi != rvbdUnspecified || HoldsRightToLeftText(disp, item->ItemOptions)) &&
          GetCaretPositions(canvas, disp, caret, d->Width - d->SpaceExtra, item->ItemOptions) &&
          caret.size() == static_cast<size_t>(len) + 1) {
        // The nearest caret position in visual order; the first found wins a tie.
        int32_t bestDist = std::abs(X - (d->Left + d->SpaceExtra + caret[0]));
        for (int32_t k = 1; k <= len; ++k) {
          if (!between(k)) continue;
          const int32_t dist = std::abs(X - (d->Left + d->SpaceExtra + caret[static_cast<size_t>(k)]));
          if (dist < bestDist) {
            best = k;
            bestDist = dist;
          }
        }
      } else {
        std::vector<int> edges;
        int fit = 0;
        // Measured with a width that nothing reaches, so edges is filled for the whole text.
        // edges[k-1] is taken as the pixel position after k characters.
        MeasureTextFit(canvas, disp, 1 << 30, item->ItemOptions, fit, &edges);
        const bool ltr = bidi != rvbdRightToLeft;
        int32_t bestDist = std::abs(X - d->Left);
        for (int32_t k = 1; k <= len && static_cast<size_t>(k) <= edges.size(); ++k) {
          if (!between(k)) continue;
          const int32_t pos = d->Left + d->SpaceExtra + edges[static_cast<size_t>(k - 1)];
          const int32_t dist = std::abs(X - pos);
          // On equal distances, a left-to-right item prefers the later position when X is at or
          // past it, and a right-to-left item when X is before it.
          if (dist < bestDist || (dist == bestDist && ((ltr && X >= pos) || (!ltr && X < pos)))) {
            best = k;
            bestDist = dist;
          }
        }
      }
      // Never inside a character (a surrogate pair).
      if (best > 0 && best < len && cs == 2) {
        const std::string raw = DrawLines.GetDrawItemText(hit, *this);
        const char16_t u = static_cast<char16_t>(static_cast<uint8_t>(raw[static_cast<size_t>(best) * 2]) |
                                                 (static_cast<uint8_t>(raw[static_cast<size_t>(best) * 2 + 1]) << 8));
        // A best position that falls on a low surrogate would split a pair, so it moves one place
        // on, after the pair.
        if (u >= 0xDC00 && u <= 0xDFFF) ++best;
      }
      // best counts the characters before the caret, and offsets start at 1. So best=3 gives
      // Offset 4, clamped to 1..Length+1.
      Offset = std::clamp(best + 1, 1, d->Length + 1);
    }
  }
  // A loose hit on a list marker is moved to the start of the next draw item, so the caret never
  // rests in the marker.
  if (!Strict && IsListMarker(item) && hit + 1 < n) {
    DrawItemNo = hit + 1;
    Offset = GetDrawItemStartOffset(hit + 1);
  }
}

// Unlike FindDrawItemAt, this returns only a draw item whose box holds the point, with the bottom
// edge excluded. It never lays out anything and never changes the Y it is given.
int32_t TCustomRVFormattedData::FindDrawItemAtPoint(int32_t X, int32_t Y) const {
  const int32_t n = DrawLines.Count();
  auto inBox = [&](int32_t I) {
    const TRVDrawLineInfo *d = DrawLines[I];
    return d->Left <= X && X < d->Left + d->Width && d->Top <= Y && Y < d->Top + d->Height;
  };
  if (n == 0) return -1;
  if (inBox(0)) return 0;
  if (n == 1) return -1;
  int32_t low = 1, high = n - 1;
  while (high - low > 1) {
    const int32_t probe = (low + high) / 2;
    if (DrawLines[probe]->Top <= Y) low = probe;
    else high = probe;
  }
  // Draw items that overlap it vertically can come before the found one, so the scan backs up
  // through them.
  int32_t i = DrawLines[high]->Top <= Y ? high : low;
  while (i > 0 && DrawLines[i - 1]->Top + DrawLines[i - 1]->Height > DrawLines[i]->Top) --i;
  // Scan two bands from there.
  for (int32_t band = 0; band < 2 && i < n; ++band) {
    const int32_t bottom = DrawLines[i]->Top + DrawLines[i]->Height;
    while (i < n && DrawLines[i]->Top < bottom) {
      if (inBox(i)) return i;
      ++i;
    }
  }
  return -1;
}

void TCustomRVFormattedData::UpdateHoverDrawItem(int32_t X, int32_t Y, int32_t ScrollX, int32_t ScrollY) {
  // While CoordCacheItem is set, the hover draw item is left as it is.
  if (CoordCacheItem) return;
  if (!RangeLaidOut(Y + ScrollY, Y + ScrollY + 1)) {
    const int32_t vs = GetVScrollOffset();
    CompleteFormat();
    ScrollY += GetVScrollOffset() - vs;
  }
  const int32_t x = X + ScrollX, y = Y + ScrollY;
  // The current hover item is kept while the point stays in its box; any other case searches
  // again.
  if (HoverDrawItem >= 0 && HoverDrawItem < DrawLines.Count()) {
    const TRVDrawLineInfo *d = DrawLines[HoverDrawItem];
    if (!(d->Left <= x && x < d->Left + d->Width && d->Top <= y && y < d->Top + d->Height)) HoverDrawItem = -1;
  } else {
    HoverDrawItem = -1;
  }
  if (HoverDrawItem < 0) HoverDrawItem = FindDrawItemAtPoint(x, y);
}

namespace {
// Where a cell's content starts inside its table's box: the cell's place, the padding and the
// vertical alignment. A cell's scroll offsets are minus its content position in the root
// document, the table's DrawLeft and DrawTop its own position there.
void CellContentOffset(TRVTableItemInfo &Table, TRVTableCellData &Cell, int32_t &X, int32_t &Y) {
  // Only the scroll offsets and the table's draw position are used. Subtracting X and Y from
  // table-relative coordinates gives coordinates in the cell's own content.
  X = -Cell.GetHScrollOffset() - Table.DrawLeft;
  Y = -Cell.GetVScrollOffset() - Table.DrawTop;
}
} // namespace

void TCustomRVFormattedData::FindItemAt(int32_t X, int32_t Y, bool &OnItem, bool Strict, int32_t &Offset,
                                        int32_t &ItemNo, TCustomRVFormattedData *&Document) {
  int32_t d = -1, o = -1;
  // The draw item and offset are turned into an item number and an item offset before a table is
  // looked for.
  FindDrawItemAt(X, Y, d, o, Strict);
  DrawItemToItemOffset(d, o, ItemNo, Offset);
  Document = this;
  // A point inside a table cell is looked up in the cell's document.
  if (d >= 0 && ItemNo >= 0)
    if (auto *table = dynamic_cast<TRVTableItemInfo *>(ItemAt(ItemNo))) {
      const TRVDrawLineInfo *dl = DrawLines[d];
      if (TRVTableCellData *cell = table->GetCellDocumentAt(X - dl->Left, Y - dl->Top)) {
        int32_t cx = 0, cy = 0;
        CellContentOffset(*table, *cell, cx, cy);
        cell->FindItemAt(X - dl->Left - cx, Y - dl->Top - cy, OnItem, Strict, Offset, ItemNo, Document);
        return;
      }
    }
  // OnItem comes from the item's own trait query and is false when no item was found.
  OnItem = ItemNo >= 0 && ItemAt(ItemNo)->QueryTrait(10);
}

bool TCustomRVFormattedData::IsDrawItemPosSelected(int32_t DrawItemNo, int32_t Offset) {
  int32_t sd, ed, so, eo;
  // The selection bounds are asked for as draw items in document order. The last argument is
  // passed through to GetSelectionDrawBounds.
  GetSelectionDrawBounds(sd, ed, so, eo, true);
  return InSelection(DrawItemNo, Offset, sd, ed, so, eo);
}

bool TCustomRVFormattedData::IsItemPosSelected(int32_t ItemNo, int32_t Offset) {
  // Inside a selected item of the parent (a table among selected items) everything counts.
  if (auto *parent = dynamic_cast<TCustomRVFormattedData *>(GetParentDocument()); parent && parent != this) {
    int32_t at = -1;
    const TRVSubDocLocation *loc = nullptr;
    GetParentInfo(at, loc);
    if (at >= 0 && parent->IsItemPosSelected(at, 0)) return true;
  }
  int32_t si, ei, so, eo;
  GetSelectionAsItems(si, ei, so, eo, true);
  return InSelection(ItemNo, Offset, si, ei, so, eo);
}

// ---------------------------------------------------------------------------------------
// Selection operations.

void TCustomRVFormattedData::UnselectPartialItem(TCustomRVItemInfo *NewItem) {
  // The old partial item is cleared before its cells are dropped, so nothing reached from
  // DeselectCells sees it as still current.
  if (PartialSelItem && PartialSelItem != NewItem) {
    // The item drops its own selection: a table its selected cells.
    auto *table = dynamic_cast<TRVTableItemInfo *>(PartialSelItem);
    PartialSelItem = nullptr;
    if (table && (table->TableState & rvtsSelExists)) table->DeselectCells();
  }
  // A sub-document chosen by another item stops holding the selection.
  TCustomRVItemInfo *chosenItem = GetChosenItem();
  // This step is skipped while the document is being destroyed.
  if (chosenItem && chosenItem != NewItem && !IsDestroying()) UnassignChosenData(GetChosenDocument());
}

TCustomRVFormattedData *TCustomRVFormattedData::GetChosenFormattedDocument() {
  auto *f = dynamic_cast<TCustomRVFormattedData *>(GetChosenDocument());
  // The chosen document is returned only when it is formatted and is not this document; otherwise
  // nullptr.
  return f != this ? f : nullptr;
}

TRVTableItemInfo *TCustomRVFormattedData::GetCellSelectionTable() {
  auto *table = dynamic_cast<TRVTableItemInfo *>(PartialSelItem);
  int32_t top = 0, left = 0, rows = 0, cols = 0;
  // The result is non-null only when the partially selected item is a table that reports selection
  // bounds for its cells.
  return table && table->GetSelectionBounds(false, top, left, rows, cols) ? table : nullptr;
}

void TCustomRVFormattedData::RecordChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item, TCustomRVData *&Doc,
                                              TCustomRVItemInfo *&ChosenItem) {
  // Choosing another item first releases the old one. Passing Doc as the sub-document makes that
  // release match.
  if (ChosenItem && ChosenItem != Item) ReleaseChosenData(Doc, Doc, ChosenItem);
  Doc = SubDocument;
  ChosenItem = SubDocument ? Item : nullptr;
}

void TCustomRVFormattedData::ReleaseChosenData(TCustomRVData *SubDocument, TCustomRVData *&Doc,
                                               TCustomRVItemInfo *&Item) {
  // The release happens only when SubDocument is the recorded document or that document's editing
  // document. Any other call is ignored.
  if (!Doc || !SubDocument || (SubDocument != Doc && SubDocument != Doc->GetEditingDocument())) return;
  TCustomRVData *doc = Doc;
  TCustomRVItemInfo *item = Item;
  // Doc and Item are cleared before the calls below, so both run with the record already empty.
  Doc = nullptr;
  Item = nullptr;
  if (auto *f = dynamic_cast<TCustomRVFormattedData *>(doc->GetEditingDocument())) f->Deselect(nullptr, false);
  if (auto *table = dynamic_cast<TRVTableItemInfo *>(item)) table->EndCellEditing();
}

void TCustomRVFormattedData::Deselect(TCustomRVItemInfo *NewPartialSelItem, bool Notify) {
  // A bit in StateFlags is set for the length of the call, so a nested Deselect returns at once
  // without notifying.
  if (StateFlags & 0x1000) return;
  StateFlags |= 0x1000;
  StateFlags &= ~(dsMouseSelecting | dsLineSelecting);
  SelStartDrawItem = SelEndDrawItem = -1;
  SelStartOffset = SelEndOffset = 0;
  // The focused item is reset only when it is an index inside this document.
  if (FocusedItem >= 0 && FocusedItem < ItemCount()) FocusedItem = -1;
  UnselectPartialItem(NewPartialSelItem);
  StateFlags &= ~0x1000u;
  if (Notify) DoSelect();
}

void TCustomRVFormattedData::SelectRange(int32_t StartItem, int32_t StartOffset, int32_t EndItem, int32_t EndOffset) {
  UnselectPartialItem(nullptr);
  if (StartItem >= 0 && EndItem >= 0) {
    // Ends that fall on a list marker move to the start of the next item. A marker that is the
    // last item stays as it is.
    if (IsListMarker(ItemAt(StartItem)) && StartItem + 1 < ItemCount()) {
      ++StartItem;
      StartOffset = ItemStartOffset(StartItem);
    }
    if (IsListMarker(ItemAt(EndItem)) && EndItem + 1 < ItemCount()) {
      ++EndItem;
      EndOffset = ItemStartOffset(EndItem);
    }
  }
  StoreSelection(StartItem, EndItem, StartOffset, EndOffset);
  // Stored offsets are kept inside their draw item. For a text draw item of Length 4 they lie in
  // 1..5, and for other draw items in 0..1.
  if (SelStartDrawItem >= 0)
    SelStartOffset =
        std::clamp(SelStartOffset, GetDrawItemStartOffset(SelStartDrawItem), GetDrawItemEndOffset(SelStartDrawItem));
  if (SelEndDrawItem >= 0)
    SelEndOffset =
        std::clamp(SelEndOffset, GetDrawItemStartOffset(SelEndDrawItem), GetDrawItemEndOffset(SelEndDrawItem));
  DoSelectionRedraw(true);
  DoSelect();
}

void TCustomRVFormattedData::SelectWholeDocument() {
  // An empty or unformatted document keeps its current selection unchanged.
  if (ItemCount() == 0 || DrawLines.Count() == 0) return;
  UnselectPartialItem(nullptr);
  SelStartDrawItem = 0;
  SelStartOffset = GetDrawItemStartOffset(0);
  SelEndDrawItem = DrawLines.Count() - 1;
  SelEndOffset = GetDrawItemEndOffset(SelEndDrawItem);
  DoSelectionRedraw(false);
  DoSelect();
}

bool TCustomRVFormattedData::HasSelection(bool DropEmpty, bool AskPartialItem) {
  // When a sub-document is chosen, the question goes to it, so a table cell's selection is the one
  // reported.
  if (TCustomRVData *chosen = GetChosenDocument())
    if (auto *f = dynamic_cast<TCustomRVFormattedData *>(chosen); f && f != this)
      return f->HasSelection(DropEmpty, AskPartialItem);
  int32_t sd, ed, so, eo;
  GetSelectionDrawBounds(sd, ed, so, eo, true);
  // A selection whose ends meet counts as none. If DropEmpty is set and no mouse selection is in
  // progress, it is also cleared and reported through Deselect.
  if (sd >= 0 && sd == ed && so == eo) {
    if (DropEmpty && !(StateFlags & dsMouseSelecting)) Deselect(PartialSelItem, true);
    return false;
  }
  return sd >= 0 && ed >= 0;
}

void TCustomRVFormattedData::GetSelStartDrawItem(int32_t &DrawItemNo, int32_t &Offset) {
  // Called first so that an empty selection is cleared, and the returned start is then -1.
  HasSelection(true, false);
  DrawItemNo = SelStartDrawItem;
  Offset = SelStartOffset;
}

void TCustomRVFormattedData::SelectFoundText(int32_t ItemNo, int32_t Offset, int32_t Length, bool Backward) {
  // Found text lies within one item, so its end is the start offset plus the length.
  SelectFoundRange(ItemNo, Offset, ItemNo, Offset + Length, Backward);
}

void TCustomRVFormattedData::SelectFoundRange(int32_t StartItem, int32_t StartOffs, int32_t EndItem, int32_t EndOffs,
                                              bool Backward) {
  CompleteFormat(); // the found text is scrolled into view
  UnselectPartialItem(nullptr);
  // Backward stores the ends swapped, so the selection's start, which is scrolled into view, is
  // the end of the found text.
  if (!Backward) StoreSelection(StartItem, EndItem, StartOffs, EndOffs);
  else StoreSelection(EndItem, StartItem, EndOffs, StartOffs);
  if (SelStartDrawItem >= 0) {
    const TRVDrawLineInfo *d = DrawLines[SelStartDrawItem];
    ScrollRectIntoView(d->Left, d->Top, d->Width, d->Height);
  }
  InvalidateOwnerControl();
  DoSelectionRedraw(true);
  DoSelect();
}

TGraphic *TCustomRVFormattedData::GetSelectedImage() {
  if (TCustomRVData *chosen = GetChosenDocument())
    if (auto *f = dynamic_cast<TCustomRVFormattedData *>(chosen); f && f != this) return f->GetSelectedImage();
  int32_t s, e, o1, o2;
  GetSelectionAsItems(s, e, o1, o2, true);
  // An image is returned only when the selection covers exactly one whole item, and only from that
  // item.
  if (s < 0 || e < 0) return nullptr;
  int32_t one = -1;
  if (s == e) {
    // Within one item, non-text offsets run from 0 to 1, so o1<=0<o2 covers it whole.
    if (o1 <= 0 && 0 < o2) one = s;
  } else if (e == s + 1) {
    // Over two items, either the selection starts at the end of the first item and covers all of
    // the second, or it starts at the start of the first and stops at the start of the second.
    if (o1 > ItemStartOffset(s) && o1 >= ItemEndOffset(s) && o2 >= ItemEndOffset(e)) one = e;
    else if (o1 <= ItemStartOffset(s) && o2 < ItemEndOffset(e) && o2 <= ItemStartOffset(e)) one = s;
  } else if (e == s + 2) {
    // Over three items, only the middle item counts, and then only when the two outer items
    // contribute nothing.
    if (o1 >= ItemEndOffset(s) && o2 <= ItemStartOffset(e)) one = s + 1;
  }
  return one >= 0 ? ItemAt(one)->GetImage() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Words.

bool TCustomRVFormattedData::IsInsideWord(int32_t DrawItemNo, int32_t Offset) {
  const TRVDrawLineInfo *d = DrawLines[DrawItemNo];
  TCustomRVItemInfo *item = ItemAt(d->ItemNo);
  if (!item->IsText()) return false;
  // A position at either end of the draw item is never inside a word.
  if (!(GetDrawItemStartOffset(DrawItemNo) < Offset && Offset < GetDrawItemEndOffset(DrawItemNo))) return false;
  const std::string text = DrawLines.GetDrawItemText(DrawItemNo, *this);
  const std::vector<uint8_t> starts = DoubleByteCharStarts(d->ItemNo, text);
  // The caret at Offset lies between character Offset-1 and character Offset. Neither may be a
  // delimiter.
  return !IsWordDelimiterAt(d->ItemNo, text, Offset - 1, starts) && !IsWordDelimiterAt(d->ItemNo, text, Offset, starts);
}

std::vector<uint8_t> TCustomRVFormattedData::DoubleByteCharStarts(int32_t ItemNo, std::string_view Text) {
  std::vector<uint8_t> starts;
  // An empty table means no lead-byte checks are needed. This is the result for Unicode items and
  // for single-byte code pages.
  if (ItemAt(ItemNo)->ItemOptions & rifUnicode) return starts;
  const int page = StyleCodePage(ItemStyleNo(ItemNo));
  if (!plat::IsDBCSCodePage(page)) return starts;
  starts.assign(Text.size(), 0);
  // Only the byte that starts each character is marked. Trail bytes keep 0, so a delimiter byte
  // found inside a two-byte character can be rejected.
  for (size_t i = 0; i < Text.size(); i += plat::AnsiCharLength(page, Text, i)) starts[i] = 1;
  return starts;
}

bool TCustomRVFormattedData::IsWordDelimiterAt(int32_t ItemNo, std::string_view Text, int32_t Pos,
                                               const std::vector<uint8_t> &Starts) {
  if (!(ItemAt(ItemNo)->ItemOptions & rifUnicode)) {
    if (!IsDelimiterAt(Text, Pos, false)) return false;
    const size_t i = static_cast<size_t>(Pos - 1);
    // In 8-bit text, a delimiter byte counts only when it is a one-byte character. That means it
    // starts a character and the next byte starts one too, or it is the last byte.
    return Starts.empty() || (i < Starts.size() && Starts[i] && (i + 1 >= Starts.size() || Starts[i + 1]));
  }
  // Pos is a 1-based character index. A position outside the text is never a delimiter.
  if (Pos < 1 || static_cast<size_t>(Pos) * 2 > Text.size()) return false;
  const size_t p = static_cast<size_t>(Pos - 1) * 2;
  const auto u = static_cast<char16_t>(static_cast<uint8_t>(Text[p]) | (static_cast<uint8_t>(Text[p + 1]) << 8));
  return RVDelimiterChars(GetDelimiters(), StyleCodePage(ItemStyleNo(ItemNo))).find(u) != std::u16string::npos;
}

// Note the output order: the end comes first. The results are draw item offsets, so for "ab cd"
// with Offset 5 (before d), WordStart is 4 (before c) and WordEnd is 6 (after d).
void TCustomRVFormattedData::GetWordBounds(int32_t DrawItemNo, int32_t Offset, int32_t &WordEnd, int32_t &WordStart) {
  const TRVDrawLineInfo *d = DrawLines[DrawItemNo];
  const std::string text = DrawLines.GetDrawItemText(DrawItemNo, *this);
  const std::vector<uint8_t> starts = DoubleByteCharStarts(d->ItemNo, text);
  WordStart = Offset - 1;
  while (WordStart >= 2 && !IsWordDelimiterAt(d->ItemNo, text, WordStart - 1, starts)) --WordStart;
  WordStart = std::max(WordStart, 1);
  WordEnd = Offset;
  while (WordEnd <= d->Length && !IsWordDelimiterAt(d->ItemNo, text, WordEnd, starts)) ++WordEnd;
}

bool TCustomRVFormattedData::GetWordAt(int32_t X, int32_t Y, std::string &Word, TCustomRVFormattedData *&Document,
                                       int32_t &Offset, int32_t &ItemNo, int32_t &StyleNo) {
  Document = this;
  Word.clear();
  // The laid-out range is checked in document coordinates; X and Y themselves are client
  // coordinates.
  if (!RangeLaidOut(Y + GetVScrollOffset(), Y + GetVScrollOffset() + 1)) CompleteFormat();
  const int32_t hs = GetHScrollOffset(), vs = GetVScrollOffset();
  const int32_t j = FindDrawItemAtPoint(X + hs, Y + vs);
  if (j < 0) return false;
  const TRVDrawLineInfo *d = DrawLines[j];
  ItemNo = d->ItemNo;
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  StyleNo = item->StyleNo;
  // Set before the text checks, so a non-text item returns its raw text with Offset 0.
  Word = ItemRawText(ItemNo);
  if (!item->IsText() || !GetRVStyle() || !GetCanvas()) {
    // In a table cell the word is looked up in the cell's document.
    // The cell turns its client coordinates into its own by its scroll offsets.
    if (auto *table = dynamic_cast<TRVTableItemInfo *>(item))
      if (TRVTableCellData *cell = table->GetCellDocumentAt(X + hs - d->Left, Y + vs - d->Top)) {
        int32_t cx = 0, cy = 0;
        CellContentOffset(*table, *cell, cx, cy);
        // The cell's scroll offsets are taken away once more here, because the nested call adds
        // them back as its own.
        return cell->GetWordAt(X + hs - d->Left - cx - cell->GetHScrollOffset(),
                               Y + vs - d->Top - cy - cell->GetVScrollOffset(), Word, Document, Offset, ItemNo,
                               StyleNo);
      }
    Offset = 0;
    return true;
  }
  TRVStyle *style = GetRVStyle();
  const int32_t styleNo = ItemStyleNo(ItemNo);
  TCanvas &canvas = *GetCanvas();
  style->ApplyTextStyle(canvas, styleNo, ParaBiDiMode(item->ParaNo), (GetFlags() & rvflCanUseCustomPPI) != 0);
  const std::string disp = MakeDisplayText(DrawLines.GetDrawItemText(j, *this), *style->TextStyles()->ItemAt(styleNo),
                                           false, false, (GetOptions() & rvoShowSpecialCharacters) != 0);
  int fit = 0;
  // fit is the number of characters that fit left of X. Adding the draw item's Offset makes it an
  // index into the whole item's text.
  MeasureTextFit(canvas, disp, X + hs - d->Left - d->SpaceExtra, item->ItemOptions, fit, nullptr);
  const std::string &text = ItemRawText(ItemNo);
  const int32_t len = ItemEndOffset(ItemNo) - 1;
  const int32_t ch = std::clamp(fit + d->Offset, 1, std::max(len, 1)); // the character under X
  const std::vector<uint8_t> starts = DoubleByteCharStarts(ItemNo, text);
  // A delimiter under X gives an empty word at that character.
  if (IsWordDelimiterAt(ItemNo, text, ch, starts)) {
    Word.clear();
    Offset = ch;
    return true;
  }
  int32_t a = ch, b = ch;
  while (a > 1 && !IsWordDelimiterAt(ItemNo, text, a - 1, starts)) --a;
  while (b < len && !IsWordDelimiterAt(ItemNo, text, b + 1, starts)) ++b;
  Word = CopyTextChars(text, a, b - a + 1, item->ItemOptions);
  Offset = a;
  return true;
}

// ---------------------------------------------------------------------------------------
// Mouse selection tracking.

void TCustomRVFormattedData::StartSelecting(int32_t DrawItemNo, int32_t Offset, bool Shift) {
  // Any earlier tracking is dropped. Without word or paragraph mode, or with no draw item, the
  // selection grows character by character.
  SelectingInfo.reset();
  const TRVSelectionMode mode = GetRVStyle()->SelectionMode;
  if (DrawItemNo < 0 || (mode != rvsmWord && mode != rvsmParagraph)) return;
  auto info = std::make_unique<TRVSelectingInfo>();
  info->StartDrawItem = DrawItemNo;
  info->StartOffset = Offset;
  if (mode == rvsmParagraph) {
    // State 3 marks paragraph tracking. State 0 is a start inside a word, with that word's bounds
    // kept. State 2 means the start tracks characters only.
    info->StartWordState = info->EndWordState = 3;
  } else if (IsInsideWord(DrawItemNo, Offset)) {
    GetWordBounds(DrawItemNo, Offset, info->StartWordEnd, info->StartWordStart);
    info->StartWordState = info->EndWordState = 0;
  } else {
    info->StartWordState = 2;
    info->EndWordState = 0;
  }
  info->EndDrawItem = info->StartDrawItem;
  info->EndOffset = info->StartOffset;
  info->EndWordStart = info->StartWordStart;
  info->EndWordEnd = info->StartWordEnd;
  SelectingInfo = std::move(info);
  // With Shift, an existing selection across paragraphs grows to whole paragraphs at once.
  if (mode == rvsmParagraph && Shift) ExpandSelectionToParagraphs(true);
}

bool TCustomRVFormattedData::ExtendSelectionTo(int32_t X, int32_t Y) {
  int32_t d = -1, o = -1;
  FindDrawItemAt(X, Y, d, o, false);
  if (d < 0) return false;
  const int32_t oldS = SelStartDrawItem, oldSO = SelStartOffset, oldE = SelEndDrawItem, oldEO = SelEndOffset;
  auto changed = [&] {
    return oldS != SelStartDrawItem || oldSO != SelStartOffset || oldE != SelEndDrawItem || oldEO != SelEndOffset;
  };
  TRVSelectingInfo *si = SelectingInfo.get();
  // With no tracking info, only the end moves, to the point.
  if (!si) {
    SelEndDrawItem = d;
    SelEndOffset = o;
    return changed();
  }
  // In paragraph mode each move resets the selection to run from the anchor to the point, then
  // widens it to paragraphs.
  if (si->StartWordState == 3) {
    si->EndDrawItem = d;
    si->EndOffset = o;
    SelStartDrawItem = si->StartDrawItem;
    SelStartOffset = si->StartOffset;
    SelEndDrawItem = d;
    SelEndOffset = o;
    ExpandSelectionToParagraphs(true);
    return changed();
  }
  auto before = [&](int32_t D, int32_t O, int32_t RD, int32_t RO) { return D < RD || (D == RD && O < RO); };
  // Positions are compared as draw item and offset pairs. A start in state 2 has no word, so
  // neither test holds.
  const bool beforeStartWord = si->StartWordState != 2 && before(d, o, si->StartDrawItem, si->StartWordStart);
  const bool afterStartWord = si->StartWordState != 2 && before(si->StartDrawItem, si->StartWordEnd, d, o);
  bool doContinue = true;
  switch (si->StartWordState) {
  case 0:
    // Leaving the start word fixes the start at its far side. Moving backward makes the start the
    // word's end, and moving forward makes it the word's start, so the whole word stays selected.
    if (beforeStartWord) {
      si->StartWordState = 1;
      SelStartDrawItem = si->StartDrawItem;
      SelStartOffset = si->StartWordEnd;
    } else if (afterStartWord) {
      si->StartWordState = 1;
      SelStartDrawItem = si->StartDrawItem;
      SelStartOffset = si->StartWordStart;
    } else {
      doContinue = false;
    }
    break;
  case 1:
    // Coming back inside the start word returns the start to the first press. From then on the
    // start is character-wise, with state 2.
    if (!beforeStartWord && !afterStartWord) {
      SelStartDrawItem = si->StartDrawItem;
      SelStartOffset = si->StartOffset;
      si->StartWordState = 2;
    }
    break;
  default: break;
  }
  if (doContinue) {
    // Only state 1 snaps the end to word bounds. This is after the start word was left, and before
    // coming back into it.
    bool snap = si->StartWordState == 1;
    if (IsInsideWord(d, o)) {
      int32_t we = 0, ws = 0;
      GetWordBounds(d, o, we, ws);
      // A point inside the same end word as before does not reset the end word. A new word,
      // further on, is recorded fresh and snapped.
      if (d == si->EndDrawItem && ws == si->EndWordStart && we == si->EndWordEnd) {
        if (si->EndWordState == 2) {
          snap = false;
        } else {
          // Moving back toward the anchor inside the end word makes it character-wise.
          const bool towardAnchor = before(si->StartDrawItem, si->StartOffset, d, o) ? before(d, o, d, si->EndOffset)
                                                                                     : before(d, si->EndOffset, d, o);
          if (towardAnchor) {
            si->EndWordState = 2;
            snap = false;
          }
          si->EndOffset = o;
        }
      } else {
        si->EndDrawItem = d;
        si->EndWordStart = ws;
        si->EndWordEnd = we;
        si->EndWordState = 0;
        si->EndOffset = o;
      }
      if (snap) {
        // Before the anchor, the end goes to the word's start; otherwise to its end. So dragging
        // forward into "cd" at any offset selects through the d.
        if (before(d, o, si->StartDrawItem, si->StartOffset)) o = si->EndWordStart;
        else o = si->EndWordEnd;
      }
    } else {
      // Outside a word, the end follows the point exactly and the end word is forgotten.
      si->EndWordStart = si->EndWordEnd = -1;
      si->EndWordState = 0;
    }
  }
  // After Deselect, the start is -1. The anchor from StartSelecting fills it in again.
  if (SelStartDrawItem < 0) {
    SelStartDrawItem = si->StartDrawItem;
    SelStartOffset = si->StartOffset;
  }
  SelEndDrawItem = d;
  SelEndOffset = o;
  return changed();
}

void TCustomRVFormattedData::ExtendLineSelectionTo(int32_t X, int32_t Y) {
  int32_t d = -1, o = -1;
  FindDrawItemAt(X, Y, d, o, false);
  if (d < 0) return;
  SelEndDrawItem = d;
  SelEndOffset = o;
  // The end moves to the point, and then both ends are widened to the lines they lie on.
  ExpandSelectionToLines(false);
  if (GetRVStyle()->SelectionMode == rvsmParagraph) ExpandSelectionToParagraphs(true);
}

void TCustomRVFormattedData::ExpandSelectionToLines(bool FromStart) {
  if (SelStartDrawItem < 0 || SelEndDrawItem < 0) return;
  if (FromStart) {
    // With FromStart, the end is first set to the start, so only the start's line is selected.
    SelEndDrawItem = SelStartDrawItem;
    SelEndOffset = SelStartOffset;
  }
  // The names bind to the ends of this document's selection, so the writes below move SelStart or
  // SelEnd fields, whichever end is first.
  auto [a, ao, b, bo] = SelectionInOrder(*this);
  while (a > 0 && !DrawLines[a]->StartsLine) --a;
  ao = GetDrawItemStartOffset(a);
  while (b + 1 < DrawLines.Count() && !DrawLines[b + 1]->StartsLine) ++b;
  bo = GetDrawItemEndOffset(b);
}

void TCustomRVFormattedData::ExpandSelectionToParagraphs(bool OnlyWhenSpanning) {
  if (SelStartDrawItem < 0 || SelEndDrawItem < 0) return;
  // An empty selection is never widened.
  if (SelStartDrawItem == SelEndDrawItem && SelStartOffset == SelEndOffset) return;
  auto [a, ao, b, bo] = SelectionInOrder(*this);
  auto startsPara = [&](int32_t I) {
    // A paragraph starts at draw item 0. Otherwise it starts only where a new item begins, and
    // that item starts a paragraph. A draw item that continues the previous item never does.
    return I == 0 ||
           (DrawLines[I]->ItemNo != DrawLines[I - 1]->ItemNo && ItemAt(DrawLines[I]->ItemNo)->StartsParagraph());
  };
  if (OnlyWhenSpanning) {
    bool spans = false;
    // With OnlyWhenSpanning, the selection is widened only if a paragraph starts after its first
    // draw item, up to and including its last.
    for (int32_t i = a + 1; i <= b && !spans; ++i) spans = startsPara(i);
    if (!spans) return;
  }
  while (a > 0 && !startsPara(a)) --a;
  ao = GetDrawItemStartOffset(a);
  while (b + 1 < DrawLines.Count() && !startsPara(b + 1)) ++b;
  bo = GetDrawItemEndOffset(b);
}
