// Laying out what is in view first: after a change of width the paragraphs in view are laid
// out again at once and the rest in steps. Lines not yet laid out again keep their places
// from the earlier width, so every item keeps its lines and the document's geometry stays
// whole (the scroll range is estimated from it); each step lays out whole paragraphs in
// place of their old lines through the partial reformatting, which moves what follows.
// Whatever needs places outside the laid-out part completes (or extends) it first.
#include <algorithm>

#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVLayoutPass.h"

namespace {

// Smaller documents are laid out whole at once: they take no longer than a step.
constexpr int32_t DeferMinItems = 200;
// A table or another non-text item counts as this many bytes of text in a step's budget.
constexpr int32_t NonTextWeight = 256;

} // namespace

int32_t TCustomRVFormattedData::FirstLineOfItem(int32_t ItemNo) const {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return -1;
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  const int32_t d = item->DrawItemNo;
  const TRVDrawLineInfo *line = d >= 0 && d < DrawLines.Count() ? DrawLines.StoredLine(d) : nullptr;
  if (line && line->ItemNo == ItemNo &&
      (d == 0 || !DrawLines.StoredLine(d - 1) || DrawLines.StoredLine(d - 1)->ItemNo != ItemNo))
    return d;
  const int32_t found = FindDrawItemOfItem(ItemNo);
  // A shared item list numbers its items for another document.
  if (found >= 0 && !const_cast<TCustomRVFormattedData *>(this)->SharesItemList() && !DrawLines.HoleOpen())
    item->DrawItemNo = found;
  return found;
}

int32_t TCustomRVFormattedData::ParagraphEndOf(int32_t ItemNo) const {
  const int32_t n = ItemCount();
  while (ItemNo + 1 < n && !ItemAt(ItemNo + 1)->StartsParagraph()) ++ItemNo;
  return ItemNo;
}

int32_t TCustomRVFormattedData::ChunkEnd(int32_t First, int32_t Budget) const {
  const int32_t n = ItemCount();
  int64_t bytes = 0;
  int32_t i = First;
  for (;;) {
    const TCustomRVItemInfo *item = ItemAt(i);
    bytes += item->IsText() ? static_cast<int64_t>(ItemRawText(i).size()) : NonTextWeight;
    if (i + 1 >= n) return i;
    if (ItemAt(i + 1)->StartsParagraph() && bytes >= Budget) return i;
    ++i;
  }
}

bool TCustomRVFormattedData::LayOutItems(int32_t First, int32_t Last) {
  const int32_t first = FirstLineOfItem(First);
  const int32_t last = Last + 1 < ItemCount() ? FirstLineOfItem(Last + 1) - 1 : DrawLines.Count() - 1;
  if (first < 0 || last < first) return false;
  TCanvas *canvas = GetCanvas();
  if (!canvas) return false;
  // The selection is kept as items: the draw items it names are renumbered.
  const bool selected = SelStartDrawItem >= 0;
  int32_t si = -1, ei = -1, so = 0, eo = 0;
  if (selected) GetSelectionAsItems(si, ei, so, eo, false);
  FDeferred.MinDocSeen = std::max(FDeferred.MinDocSeen, ItemsMinWidth(First, Last, First, nullptr, *canvas));
  FDeferred.InStep = true;
  try {
    FormatRange(first, last, 0, true);
  } catch (...) {
    FDeferred.InStep = false;
    throw;
  }
  FDeferred.InStep = false;
  if (selected) StoreSelection(si, ei, so, eo);
  // Hover and press name draw items; the next mouse move finds them again.
  HoverDrawItem = -1;
  PressedDrawItem = -1;
  return true;
}

void TCustomRVFormattedData::UpdateDeferredScrollRange() {
  TRVFormatScale scale;
  GetDeviceScale(*GetCanvas(), scale.Scale);
  const int32_t lm = ScreenToDeviceX(GetLeftMargin(), scale.Scale);
  const int32_t rm = ScreenToDeviceX(GetRightMargin(), scale.Scale);
  AdjustVSmallStep();
  InAdjustScrollBars = 1;
  AdjustScrollBars(lm + TextWidth + rm, DocHeight, true);
  InAdjustScrollBars = 0;
}

void TCustomRVFormattedData::DeferredFallBack() {
  FDeferred.Active = false;
  FormatLines(true, true, false, 0, GetCanvas(), false, true, false);
}

bool TCustomRVFormattedData::FormatVisibleFirst(TCanvas *Canvas) {
  if (!Canvas) Canvas = GetCanvas();
  if (!Canvas || Canvas != GetCanvas() || !GetRVStyle() || (StateFlags & dsFormatting) || InAdjustScrollBars)
    return false;
  const int32_t n = ItemCount();
  if (n < DeferMinItems || DrawLines.Count() == 0 || LastFormattedItem != n - 1) return false;
  if (FKnownMinDocWidth < 0 || FKnownMinDocItems != n || FKnownMinDocCanvas != Canvas) return false;
  if (FDeferred.Active && FDeferred.Items != n) return false;
  TRVFormatScale scale;
  GetDeviceScale(*Canvas, scale.Scale);
  if (scale.Scale.DevicePpiX != scale.Scale.ScreenPpiX || scale.Scale.DevicePpiY != scale.Scale.ScreenPpiY)
    return false;
  int32_t newTextWidth = 0, newWrapWidth = 0;
  LayoutWidths(scale, ScreenToDeviceX(GetLeftMargin(), scale.Scale), ScreenToDeviceX(GetRightMargin(), scale.Scale),
               GetClientWidth(), FKnownMinDocWidth, newTextWidth, newWrapWidth);
  if (newWrapWidth == WrapWidth && newTextWidth == TextWidth) {
    if (!FDeferred.Active) return false;
    // Back to the width being laid out: what is in view is laid out already.
    UpdateDeferredScrollRange();
    EnsureFormattedBetween(GetVScrollOffset(), GetVScrollOffset() + GetClientHeight());
    return true;
  }
  const int32_t clientWidth = GetClientWidth();
  LockFormatting();
  TRVLayoutPass pass;
  ++FPassCount;
  // The first visible item keeps its place, as in a full format.
  const int32_t vs = GetVScrollOffset();
  const int32_t d = std::min(FindDrawItemAtY(vs, 1), DrawLines.Count() - 1);
  const int32_t anchorItem = std::clamp(DrawLines[d]->ItemNo, 0, n - 1);
  const int32_t anchorDist = vs - DrawLines[d]->Top;
  TextWidth = newTextWidth;
  WrapWidth = newWrapWidth;
  const int32_t para = ParagraphStartOf(anchorItem);
  FDeferred = {};
  FDeferred.Active = true;
  FDeferred.Items = n;
  FDeferred.MinDocUsed = FKnownMinDocWidth;
  FDeferred.First = para;
  FDeferred.Last = para - 1;
  bool ok = true;
  try {
    // The paragraph of the anchor, then paragraphs below until the view is full.
    ok = LayOutItems(para, ParagraphEndOf(anchorItem));
    if (ok) {
      FDeferred.Last = ParagraphEndOf(anchorItem);
      const int32_t line = FirstLineOfItem(anchorItem);
      FDeferred.ViewY = (line >= 0 ? DrawLines[line]->Top : 0) + anchorDist;
      const int32_t want = FDeferred.ViewY + GetClientHeight();
      while (ok && FDeferred.Last < n - 1) {
        const int32_t next = FirstLineOfItem(FDeferred.Last + 1);
        if (next < 0) {
          ok = false;
          break;
        }
        if (DrawLines[next]->Top >= want) break;
        // Up to the paragraph the old lines show at the view's bottom, in one range: each
        // range moves every line after it once.
        const int32_t atBottom = DrawLines[std::min(FindDrawItemAtY(want, 1), DrawLines.Count() - 1)]->ItemNo;
        const int32_t end = ParagraphEndOf(std::max(atBottom, FDeferred.Last + 1));
        ok = LayOutItems(FDeferred.Last + 1, end);
        if (ok) FDeferred.Last = end;
      }
    }
  } catch (...) {
    UnlockFormatting();
    FDeferred.Active = false;
    throw;
  }
  UnlockFormatting();
  if (!ok) {
    DeferredFallBack();
    return true;
  }
  UpdateDeferredScrollRange();
  if (GetClientWidth() != clientWidth) {
    // A scroll bar came or went: the width changed again.
    DeferredFallBack();
    return true;
  }
  DeferredScrollTo(FDeferred.ViewY);
  PlaceControls();
  if (FDeferred.Last == n - 1 && FDeferred.First == 0) FinishDeferred();
  return true;
}

void TCustomRVFormattedData::DeferredScrollTo(int32_t Y) {
  // The view follows its content: no laying out for the scroll itself.
  FDeferred.Scrolling = true;
  ScrollToY(Y, false);
  FDeferred.Scrolling = false;
  FDeferred.ViewScroll = GetVScrollOffset();
}

bool TCustomRVFormattedData::FormatNextStep(int32_t Budget) { return DeferredStep(Budget, false); }

bool TCustomRVFormattedData::DeferredStep(int32_t Budget, bool AboveOnly) {
  if (!FDeferred.Active) return false;
  const int32_t n = ItemCount();
  if (n != FDeferred.Items || DrawLines.Count() == 0 || (StateFlags & dsFormatting)) {
    // The document changed under the waiting layout: everything is laid out again.
    if (!(StateFlags & dsFormatting)) DeferredFallBack();
    return FDeferred.Active;
  }
  // A view the user moved is kept where it is now.
  if (GetVScrollOffset() != FDeferred.ViewScroll) FDeferred.ViewY = GetVScrollOffset();
  LockFormatting();
  TRVLayoutPass pass;
  bool ok = true;
  int32_t dy = 0;
  try {
    if (FDeferred.Last < n - 1 && !AboveOnly) {
      const int32_t end = ChunkEnd(FDeferred.Last + 1, Budget);
      ok = LayOutItems(FDeferred.Last + 1, end);
      if (ok) FDeferred.Last = end;
    } else if (FDeferred.First > 0) {
      const int32_t from = FDeferred.TopDone + 1;
      const int32_t end = std::min(ChunkEnd(from, Budget), FDeferred.First - 1);
      const int32_t before = FirstLineOfItem(FDeferred.First);
      const int32_t oldTop = before >= 0 ? DrawLines[before]->Top : 0;
      ok = before >= 0 && LayOutItems(from, end);
      if (ok) {
        const int32_t after = FirstLineOfItem(FDeferred.First);
        dy = after >= 0 ? DrawLines[after]->Top - oldTop : 0;
        FDeferred.TopDone = end;
        if (FDeferred.TopDone + 1 >= FDeferred.First) {
          FDeferred.First = 0;
          FDeferred.TopDone = -1;
        }
      }
    }
  } catch (...) {
    UnlockFormatting();
    throw;
  }
  UnlockFormatting();
  if (!ok) {
    DeferredFallBack();
    return false;
  }
  const int32_t clientWidth = GetClientWidth();
  UpdateDeferredScrollRange();
  if (GetClientWidth() != clientWidth) {
    DeferredFallBack();
    return false;
  }
  if (dy != 0) {
    // The part above changed height: the view moves with the content it shows.
    const int32_t oldScroll = GetVScrollOffset();
    FDeferred.ViewY += dy;
    DeferredScrollTo(FDeferred.ViewY);
    if (FDeferred.ViewScroll - oldScroll != dy) InvalidateOwnerControl();
  } else {
    FDeferred.ViewScroll = GetVScrollOffset();
  }
  PlaceControls();
  if (FDeferred.Last == n - 1 && FDeferred.First == 0) FinishDeferred();
  return FDeferred.Active;
}

void TCustomRVFormattedData::FinishDeferred() {
  FDeferred.Active = false;
  if (FDeferred.MinDocSeen != FDeferred.MinDocUsed) {
    // The widths were worked out with a minimal width the document no longer has.
    FormatLines(true, true, false, 0, GetCanvas(), false, true, false);
    return;
  }
  FKnownMinDocWidth = FDeferred.MinDocSeen;
  FKnownMinDocItems = ItemCount();
  LastFormattedItem = ItemCount() - 1;
  // The steps left the items below each range their old draw item numbers: set them again.
  if (!SharesItemList())
    for (int32_t k = 0, prev = -1; k < DrawLines.Count(); ++k) {
      const int32_t item = DrawLines.StoredLine(k)->ItemNo;
      if (item != prev) ItemAt(item)->DrawItemNo = k;
      prev = item;
    }
  UpdateJumpRects();
  UpdateDeferredScrollRange();
  PlaceControls();
  ItemsFormatted(0, ItemCount() - 1, false);
}

void TCustomRVFormattedData::CompleteFormat() {
  // Inside a pass (a handler called while formatting) the places are left as they are.
  while (FDeferred.Active && !(StateFlags & dsFormatting)) FormatNextStep(1 << 30);
}

bool TCustomRVFormattedData::RangeLaidOut(int32_t Top, int32_t Bottom) const {
  if (!FDeferred.Active) return true;
  const int32_t n = DrawLines.Count();
  if (n == 0) return true;
  // The island of laid-out lines around the view: its first line's top and the next
  // waiting line's top.
  if (FDeferred.First > 0) {
    const int32_t a = FirstLineOfItem(FDeferred.First);
    if (a < 0 || DrawLines[a]->Top > Top) return false;
  }
  if (FDeferred.Last < ItemCount() - 1) {
    const int32_t b = FirstLineOfItem(FDeferred.Last + 1);
    if (b < 0 || DrawLines[b]->Top < Bottom) return false;
  }
  return true;
}

void TCustomRVFormattedData::EnsureFormattedBetween(int32_t Top, int32_t Bottom) {
  if (!FDeferred.Active || FDeferred.Scrolling || (StateFlags & dsFormatting) || RangeLaidOut(Top, Bottom)) return;
  if (GetVScrollOffset() != FDeferred.ViewScroll) FDeferred.ViewY = GetVScrollOffset();
  // Above the laid-out part: the part above is laid out whole, the view kept on its content.
  if (FDeferred.First > 0) {
    const int32_t a = FirstLineOfItem(FDeferred.First);
    if (a < 0 || DrawLines[a]->Top > Top) {
      const int32_t vs = GetVScrollOffset();
      const int32_t d = std::min(FindDrawItemAtY(vs, 1), DrawLines.Count() - 1);
      const int32_t anchorItem = DrawLines[d]->ItemNo;
      const int32_t anchorDist = vs - DrawLines[d]->Top;
      while (FDeferred.Active && FDeferred.First > 0) DeferredStep(1 << 30, true);
      if (!FDeferred.Active) return;
      const int32_t line = FirstLineOfItem(anchorItem);
      if (line >= 0) {
        FDeferred.ViewY = DrawLines[line]->Top + anchorDist;
        DeferredScrollTo(FDeferred.ViewY);
        InvalidateOwnerControl();
        PlaceControls();
      }
      Bottom += GetVScrollOffset() - vs;
    }
  }
  // Below: the laid-out part grows until it covers Bottom.
  while (FDeferred.Active && FDeferred.Last < ItemCount() - 1) {
    const int32_t b = FirstLineOfItem(FDeferred.Last + 1);
    if (b >= 0 && DrawLines[b]->Top >= Bottom) break;
    if (!DeferredStep(16384, false)) break;
  }
  InvalidateOwnerControl();
}
