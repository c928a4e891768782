// The formatted document: fields, the font metric cache, positions, minimal widths, the
// line search, hyperlink rectangles and control placement.
#include "richdoc/view/CRVFData.h"

#include <algorithm>
#include <typeinfo>

#include <unicode/uchar.h>

#include "platform/rtl/Arith.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutPass.h"
#include "richdoc/view/RVTable.h"

// ---------------------------------------------------------------------------------------
// Font metric cache.

TRVFontInfoCache::TRVFontInfoCache(TCanvas &ACanvas, TRVStyle &Style, bool ACanUseCustomPPI, TCustomRVData *AOwner)
    : Canvas(&ACanvas), RVStyle(&Style), CanUseCustomPPI(ACanUseCustomPPI), Owner(AOwner) {}

TRVFontInfoCacheItem &TRVFontInfoCache::Items(int32_t StyleNo) {
  // Styles outside the sheet resolve to its fallback style, which gets the last slot.
  const int32_t count = RVStyle->TextStyles()->Count();
  const int32_t key = (StyleNo < 0 || StyleNo >= count) ? count : StyleNo;
  if (static_cast<size_t>(key) >= FItems.size()) FItems.resize(static_cast<size_t>(count) + 1);
  auto &slot = FItems[static_cast<size_t>(key)];
  // Applying a style a second time leaves the canvas as the first application left it, so a
  // canvas still in that state (font, character extra and alignment compared) is not touched.
  // A style event may do anything and is always called.
  const bool applied = FAppliedStyle == StyleNo && FAppliedBiDiMode == CurParaBiDiMode && !RVStyle->OnApplyStyle &&
                       Canvas->TextCharacterExtra() == FAppliedCharExtra && Canvas->TextAlign() == FAppliedTextAlign &&
                       Canvas->Font() == FAppliedFont;
  if (!applied) {
    RVStyle->ApplyTextStyle(*Canvas, StyleNo, CurParaBiDiMode, CanUseCustomPPI);
    FAppliedStyle = RVStyle->OnApplyStyle ? -1 : StyleNo;
    FAppliedBiDiMode = CurParaBiDiMode;
    FAppliedFont = Canvas->Font();
    FAppliedCharExtra = Canvas->TextCharacterExtra();
    FAppliedTextAlign = Canvas->TextAlign();
  }
  LastTextStyle = StyleNo;
  if (!slot || slot->BiDiMode != CurParaBiDiMode) {
    slot = std::make_unique<TRVFontInfoCacheItem>();
    slot->BiDiMode = CurParaBiDiMode;
    slot->Canvas = Canvas;
    slot->StyleNo = StyleNo;
    slot->TextMetric = Canvas->GetTextMetrics();
    slot->VerticalOffs = plat::MulDiv(slot->TextMetric.tmHeight, RVStyle->TextStyles()->ItemAt(StyleNo)->VShift, 100);
    slot->EmptyStrSize = Canvas->TextExtent(std::u16string_view(u"-"));
  }
  return *slot;
}

// ---------------------------------------------------------------------------------------

// Formatted documents read tables: the table item class is registered before any read.
TCustomRVFormattedData::TCustomRVFormattedData() { RegisterTableClasses(); }

TCustomRVFormattedData::~TCustomRVFormattedData() {
  DrawLines.Clear();
  JumpList.clear();
}

void TCustomRVFormattedData::FreeItem(std::unique_ptr<TCustomRVItemInfo> Item, bool Clearing) {
  if (Item && Item.get() == CoordCacheItem) CoordCacheItem = nullptr;
  // The selection held inside the item goes with it.
  if (Item && Item.get() == GetChosenItem()) UnassignChosenData(GetChosenDocument());
  if (Item && Item.get() == PartialSelItem) PartialSelItem = nullptr;
  TCustomRVData::FreeItem(std::move(Item), Clearing);
}

void TCustomRVFormattedData::SetSubSelectionItem(TCustomRVItemInfo *Item) {
  if (PartialSelItem == Item) return;
  Deselect();
  PartialSelItem = Item;
}

void TCustomRVFormattedData::GetDeviceScale(TCanvas &Canvas, TRVDeviceScale &Scale) { InitDeviceScale(Scale, Canvas); }

void TCustomRVFormattedData::ClearDrawLines() {
  DrawLines.Clear();
  FDeferred.Active = false;
  FKnownMinDocWidth = -1;
  JumpList.clear();
  if (HoverDocument && HoverDocument != this) {
    HoverDocument->HoverJumpId = -1;
    HoverDocument->StateFlags &= ~dsHoverDrawn;
  }
  HoverJumpId = -1;
  NextJumpId = 0;
  CurrentItem = nullptr;
  CoordCacheItem = nullptr;
  HoverDrawItem = -1;
  HoverDocument = nullptr;
  StateFlags &= ~(dsMouseSelecting | dsLineSelecting | dsHoverDrawn);
  LastVisibleCheckpoint = nullptr;
  PressedDrawItem = -1;
  SelectingInfo.reset();
  LastFormattedItem = -1;
  DocHeight = GetTopMargin() + GetBottomMargin();
}

TCanvas *TCustomRVFormattedData::GetCanvas() {
  auto *root = dynamic_cast<TCustomRVFormattedData *>(GetRootDocument());
  if (!root || root == this) return nullptr;
  return root->GetCanvas();
}

TRVFontInfoCache *TCustomRVFormattedData::GetFontInfoCache(TCanvas &Canvas, TCustomRVFormattedData *Requester) {
  if (TCustomRVData *top = GetRootDocument(); top != this)
    if (auto *root = dynamic_cast<TCustomRVFormattedData *>(top)) return root->GetFontInfoCache(Canvas, Requester);
  // A cache made for the root's running pass serves the sub-documents formatted inside it.
  if (FActiveCache && FActiveCache->Canvas == &Canvas && Requester != this) return FActiveCache;
  TRVStyle *style = Requester->GetRVStyle();
  auto *cache = new TRVFontInfoCache(Canvas, *style, (Requester->GetFlags() & rvflCanUseCustomPPI) != 0, Requester);
  if (Requester == this) FActiveCache = cache;
  return cache;
}

void TCustomRVFormattedData::EndFormatting(TRVFontInfoCache *Cache) {
  if (!Cache || Cache->Owner != this) return;
  if (FActiveCache == Cache) FActiveCache = nullptr;
  delete Cache;
}

int32_t TCustomRVFormattedData::GetFirstVisibleItem() {
  if (DrawLines.Count() == 0) return -1;
  int32_t d = std::min(FindDrawItemAtY(GetVScrollOffset(), 1), DrawLines.Count() - 1);
  return DrawLines[d]->ItemNo;
}

int32_t TCustomRVFormattedData::GetLastVisibleItem() {
  if (DrawLines.Count() == 0) return -1;
  int32_t d = std::min(FindDrawItemAtY(GetVScrollOffset() + GetClientHeight(), 3), DrawLines.Count() - 1);
  return DrawLines[d]->ItemNo;
}

void TCustomRVFormattedData::FormatFromScratch(bool ForceItemLayout) {
  FormatLines(false, true, false, 0, GetCanvas(), false, ForceItemLayout, false);
}

void TCustomRVFormattedData::ClearDocument() {
  const uint32_t saved = StateFlags & dsClearing;
  StateFlags |= dsClearing;
  PageBreakList.reset();
  Deselect();
  ClearDrawLines();
  TCustomRVData::ClearDocument();
  StateFlags = (StateFlags & ~dsClearing) | saved;
}

void TCustomRVFormattedData::DeleteItems(int32_t First, int32_t Count) {
  Deselect();
  TCustomRVData::DeleteItems(First, Count);
}

// ---------------------------------------------------------------------------------------
// Positions.

void TCustomRVFormattedData::DrawItemToItemOffset(int32_t DrawItemNo, int32_t Offset, int32_t &ItemNo,
                                                  int32_t &ItemOffset) {
  if (DrawItemNo < 0) {
    ItemNo = -1;
    ItemOffset = Offset;
    return;
  }
  const TRVDrawLineInfo *d = DrawLines[DrawItemNo];
  ItemNo = d->ItemNo;
  ItemOffset = ItemAt(ItemNo)->IsText() ? Offset + d->Offset - 1 : Offset;
}

void TCustomRVFormattedData::ItemToDrawItemOffset(int32_t ItemNo, int32_t ItemOffset, int32_t &Offset,
                                                  int32_t &DrawItemNo, int32_t Near) {
  if (ItemNo < 0) {
    DrawItemNo = -1;
    Offset = ItemOffset;
    return;
  }
  const int32_t d = FirstLineOfItem(ItemNo);
  DrawItemNo = d;
  if (!ItemAt(ItemNo)->IsText() || d < 0) {
    Offset = ItemOffset;
    return;
  }
  const int32_t n = DrawLines.Count();
  // The item's draw items follow each other with growing offsets (right-to-left lines move
  // them, never reorder them). The answer is the draw item before the first one behind d
  // that leaves the item or starts at or behind the offset right after a draw item that
  // reaches it; whether a draw item is such a stop grows monotonically along the item.
  const auto stops = [&](int32_t I) {
    if (I >= n) return true;
    const TRVDrawLineInfo *cur = DrawLines[I];
    if (cur->ItemNo != ItemNo) return true;
    const TRVDrawLineInfo *prev = DrawLines[I - 1];
    return cur->Offset >= ItemOffset && prev->Offset + prev->Length >= ItemOffset;
  };
  // The search starts at Near when that is one of the item's draw items at or before the
  // answer (successive hits of find-next lie on the same or the next lines), else at d;
  // it gallops forward from there and halves the last step.
  int32_t lo = d;
  if (Near > d && Near < n && DrawLines[Near] && DrawLines[Near]->ItemNo == ItemNo && !stops(Near)) lo = Near;
  int32_t hi = lo + 1;
  for (int32_t step = 1; !stops(hi); step *= 2) {
    lo = hi;
    hi = lo + step > n ? n : lo + step;
  }
  while (hi - lo > 1) { // !stops(lo) or lo is d; stops(hi)
    const int32_t mid = lo + (hi - lo) / 2;
    if (stops(mid)) hi = mid;
    else lo = mid;
  }
  const int32_t found = lo;
  const TRVDrawLineInfo *f = DrawLines[found];
  DrawItemNo = found;
  Offset = ItemOffset - f->Offset + 1;
  if (Offset > f->Length + 1) {
    // A space dropped at a wrap after the item's last draw item.
    if (found + 1 < n) {
      const TRVDrawLineInfo *next = DrawLines[found + 1];
      if (next->Offset <= ItemStartOffset(next->ItemNo)) {
        DrawItemNo = found + 1;
        Offset = next->Offset;
        return;
      }
    }
    Offset = f->Length + 1;
  }
}

void TCustomRVFormattedData::GetSelectionDrawBounds(int32_t &StartDrawItem, int32_t &EndDrawItem, int32_t &StartOffset,
                                                    int32_t &EndOffset, bool Normalize) {
  StartDrawItem = SelStartDrawItem;
  EndDrawItem = SelEndDrawItem;
  StartOffset = SelStartOffset;
  EndOffset = SelEndOffset;
  if (Normalize && (StartDrawItem > EndDrawItem || (StartDrawItem == EndDrawItem && StartOffset > EndOffset))) {
    std::swap(StartDrawItem, EndDrawItem);
    std::swap(StartOffset, EndOffset);
  }
}

void TCustomRVFormattedData::GetSelectionAsItems(int32_t &StartItem, int32_t &EndItem, int32_t &StartOffset,
                                                 int32_t &EndOffset, bool Normalize) {
  int32_t sd, ed, so, eo;
  GetSelectionDrawBounds(sd, ed, so, eo, Normalize);
  DrawItemToItemOffset(sd, so, StartItem, StartOffset);
  DrawItemToItemOffset(ed, eo, EndItem, EndOffset);
}

void TCustomRVFormattedData::StoreSelection(int32_t StartItem, int32_t EndItem, int32_t StartOffset,
                                            int32_t EndOffset) {
  // Find-next selects each hit behind the last: the old end and the new start are where the
  // searches for the new start and end begin.
  ItemToDrawItemOffset(StartItem, StartOffset, SelStartOffset, SelStartDrawItem, SelEndDrawItem);
  ItemToDrawItemOffset(EndItem, EndOffset, SelEndOffset, SelEndDrawItem, SelStartDrawItem);
}

// ---------------------------------------------------------------------------------------
// Line search, hyperlink rectangles, controls.

int32_t TCustomRVFormattedData::FindDrawItemOfItem(int32_t ItemNo) const {
  if (ItemNo < 0) return -1;
  const int32_t n = DrawLines.Count();
  if (DrawLines.HoleOpen()) {
    // Empty slots, and during an edit item numbers not yet shifted: line by line.
    for (int32_t i = 0; i < n; ++i)
      if (DrawLines[i] && DrawLines[i]->ItemNo == ItemNo) return i;
    return -1;
  }
  // The lines follow the items: the first line of an item number at least ItemNo.
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (DrawLines.StoredLine(mid)->ItemNo < ItemNo) lo = mid + 1;
    else hi = mid;
  }
  return lo < n && DrawLines.StoredLine(lo)->ItemNo == ItemNo ? lo : -1;
}

int32_t TCustomRVFormattedData::FindDrawItemAtY(int32_t Y, int32_t Mode) const {
  const int32_t n = DrawLines.Count();
  if (n == 0 || DrawLines.TopOf(0) >= Y) return 0;
  if (Mode == 3 && DrawLines.TopOf(n - 1) < Y) return n - 1;
  int32_t low = 1, high = n - 1;
  int32_t probe = (low + high) / 2;
  while (high - low > 1) {
    probe = (low + high) / 2;
    if (Y > DrawLines.TopOf(probe)) low = probe;
    else if (Y > DrawLines.TopOf(probe - 1)) break;
    else high = probe;
  }
  probe = std::min(probe, n - 1);
  if (Mode == 1) {
    auto lineStart = [&](int32_t i) {
      while (i > 0 && !DrawLines[i]->StartsLine) --i;
      return i;
    };
    probe = lineStart(probe);
    if (probe > 0) probe = lineStart(probe - 1);
    if (probe > 0) --probe;
  } else if (Mode == 3) {
    // The search can stop one past the answer when it narrows down to two neighbours.
    while (probe > 1 && DrawLines.TopOf(probe - 1) >= Y) --probe;
    while (probe < n - 1 && DrawLines.TopOf(probe) < Y) ++probe;
  }
  return std::max(probe, 0);
}

void TCustomRVFormattedData::UpdateJumpRects() {
  for (TRVJumpInfo &j : JumpList) {
    int32_t ox = 0, oy = 0;
    j.Document->GetOrigin(ox, oy);
    oy -= GetVAlignOffset();
    const TRVDrawLineInfo *d = j.Document->DrawLines[j.DrawItemNo];
    j.Left = d->Left + ox;
    j.Top = d->Top + oy;
  }
}

void TCustomRVFormattedData::PlaceControls() {
  if (StateFlags & dsNoControlMoves) return;
  if (PlainTextInPass()) {
    FPlacedItems.clear();
    FPlacedItemsFor = ItemCount();
    return;
  }
  // The flags and the scroll offsets (which nested cells work out through their tables) are
  // asked for only when a line holds something to place: most documents and cells hold text.
  bool asked = false;
  int32_t hs = 0, vs = 0;
  const int32_t lines = DrawLines.Count();
  if (SharesItemList()) {
    // The items' draw item numbers are another document's: the lines are walked.
    for (int32_t i = 0; i < lines; ++i) {
      const TRVDrawLineInfo *d = DrawLines[i];
      if (!d) continue;
      TCustomRVItemInfo *item = ItemAt(d->ItemNo);
      if (typeid(*item) == typeid(TRVTextItemInfo)) continue;
      auto *nt = dynamic_cast<TRVNonTextItemInfo *>(item);
      if (!nt) continue;
      if (!asked) {
        if (GetFlags() & rvflNoControlPlacing) return;
        hs = GetHScrollOffset();
        vs = GetVScrollOffset();
        asked = true;
      }
      nt->SetDrawPosition(d->Left - hs, d->Top - vs, true);
    }
    return;
  }
  bool stop = false; // a document that places nothing (printing)
  const auto place = [&](int32_t i, TRVNonTextItemInfo *nt) {
    int32_t k = FirstLineOfItem(i);
    if (k < 0) return;
    if (!asked) {
      if (GetFlags() & rvflNoControlPlacing) {
        stop = true;
        return;
      }
      hs = GetHScrollOffset();
      vs = GetVScrollOffset();
      asked = true;
    }
    for (; k < lines && DrawLines[k] && DrawLines[k]->ItemNo == i; ++k)
      nt->SetDrawPosition(DrawLines[k]->Left - hs, DrawLines[k]->Top - vs, true);
  };
  if (FDeferred.Active && FPlacedItemsFor == ItemCount()) {
    // A waiting layout keeps the items it started with: only those with something to place
    // are placed again, however many list markers, pictures or tabs the document holds.
    for (const int32_t i : FPlacedItems) {
      ++FPlaceVisits;
      place(i, static_cast<TRVNonTextItemInfo *>(ItemAt(i)));
      if (stop) return;
    }
    return;
  }
  // Items are walked rather than lines (a text item has several), each non-text item placed
  // at its lines in turn; plain text items are ruled out cheaply by their exact type, and so
  // are list markers, tabs and breaks, which have nothing to place.
  FPlacedItems.clear();
  FPlacedItemsFor = -1;
  const int32_t n = ItemCount();
  for (int32_t i = 0; i < n; ++i) {
    ++FPlaceVisits;
    TCustomRVItemInfo *item = ItemAt(i);
    const std::type_info &type = typeid(*item);
    if (type == typeid(TRVTextItemInfo) || type == typeid(TRVMarkerItemInfo) || type == typeid(TRVTabItemInfo) ||
        type == typeid(TRVBreakItemInfo))
      continue;
    // A table (the other common item in cells) is found by its exact type as well.
    auto *nt = type == typeid(TRVTableItemInfo) ? static_cast<TRVTableItemInfo *>(item)
                                                : dynamic_cast<TRVNonTextItemInfo *>(item);
    if (!nt) continue;
    FPlacedItems.push_back(i);
    place(i, nt);
    if (stop) return;
  }
  FPlacedItemsFor = n;
}

// ---------------------------------------------------------------------------------------
// Minimal widths.

int32_t TCustomRVFormattedData::LineIndentWidth(int32_t ItemNo, int32_t ParaStart, const TRVDeviceScale *Scale) {
  TRVStyle *style = GetRVStyle();
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(ItemAt(ItemNo)->ParaNo);
  auto sx = [&](int32_t v) { return Scale ? ScreenToDeviceX(v, *Scale) : v; };
  const TRVListLevel *level = nullptr;
  if (ParaStart >= 0 && ItemAt(ParaStart)->StyleNo == StyleNoListMarker)
    level = static_cast<TRVMarkerItemInfo *>(ItemAt(ParaStart))->GetLevelInfo(style);
  else if (ParaStart == 0 && (StateFlags & dsContinuesList)) {
    int32_t listNo, levelNo;
    bool cont;
    GetContinuedListLevel(listNo, levelNo, cont);
    level = FindListLevel(style, listNo, levelNo);
  }
  if (level) {
    const bool rtl = ParaBiDiMode(ItemAt(ItemNo)->ParaNo) == rvbdRightToLeft;
    return sx(level->LeftIndent + std::max(level->FirstIndent, 0) + (rtl ? p->LeftIndent : p->RightIndent));
  }
  int32_t w = p->LeftIndent + p->RightIndent;
  if (p->FirstIndent >= 1 && !ItemAt(ItemNo)->QueryTrait(rvitFullLine)) w += p->FirstIndent;
  return sx(w);
}

int32_t TCustomRVFormattedData::LineMinWidth(int32_t First, int32_t Last, int32_t ParaStart,
                                             const TRVDeviceScale *Scale, TCanvas &Canvas, int32_t WeighFrom,
                                             int32_t WeighTo) {
  TRVStyle *style = GetRVStyle();
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(ItemAt(First)->ParaNo);
  const int32_t indent = LineIndentWidth(First, ParaStart, Scale);
  if (p->Options.Contains(rvpaoNoWrap)) {
    int64_t w = indent;
    for (int32_t i = First; i <= Last; ++i) {
      TCustomRVItemInfo *item = ItemAt(i);
      if (!item->IsText()) {
        w += item->GetMinWidth(Scale, &Canvas, this);
        continue;
      }
      style->ApplyTextStyle(Canvas, ItemStyleNo(i), ParaBiDiMode(item->ParaNo),
                            (GetFlags() & rvflCanUseCustomPPI) != 0);
      const std::string &t = ItemRawText(i);
      if (item->ItemOptions & rifUnicode) {
        const std::u16string u = RawToWide(t);
        TSize sz;
        MeasureTextW(Canvas, u.data(), static_cast<int>(u.size()), sz);
        w += sz.cx;
      } else {
        w += Canvas.TextWidth(std::string_view(t));
      }
    }
    return static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
  }
  int32_t best = 0;
  for (int32_t i = std::max(First, WeighFrom); i <= std::min(Last, WeighTo); ++i) {
    TCustomRVItemInfo *item = ItemAt(i);
    int32_t w = indent + item->GetMinWidth(Scale, &Canvas, this);
    if (i > 0 && item->IsContinuation() && ItemAt(i - 1)->StyleNo == StyleNoListMarker)
      w += ItemAt(i - 1)->GetMinWidth(Scale, &Canvas, this);
    best = std::max(best, w);
  }
  return best;
}

int32_t TCustomRVFormattedData::CalcMinDocWidth(const TRVDeviceScale *Scale, TCanvas &Canvas) {
  if (Scale && Scale->DevicePpiX == Scale->ScreenPpiX && Scale->DevicePpiY == Scale->ScreenPpiY) Scale = nullptr;
  // Within a layout pass the document does not change: a table asks for its cells' minimal
  // widths and then formats them, which asks again (a width is kept only when there was a
  // style sheet to measure with).
  const bool cacheable = TRVLayoutPass::Running() && !Scale;
  if (cacheable && FMinDocWidthPass == TRVLayoutPass::Number() && FMinDocWidthCanvas == &Canvas) return FMinDocWidth;
  if (!GetRVStyle()) return 0;
  const int32_t best = ItemsMinWidth(0, ItemCount() - 1, -1, Scale, Canvas);
  if (cacheable) {
    FMinDocWidthPass = TRVLayoutPass::Number();
    FMinDocWidthCanvas = &Canvas;
    FMinDocWidth = best;
  }
  return best;
}

int32_t TCustomRVFormattedData::ItemsMinWidth(int32_t First, int32_t Last, int32_t ParaStart,
                                              const TRVDeviceScale *Scale, TCanvas &Canvas) {
  int32_t best = 0;
  const int32_t n = ItemCount();
  int32_t i = First;
  while (i <= Last) {
    int32_t last = i + 1;
    while (last < n && !ItemStartsLine(last)) ++last;
    --last;
    if (ItemStartsParagraph(i)) ParaStart = i;
    best = std::max(best, LineMinWidth(i, last, ParaStart, Scale, Canvas, i, last));
    i = last + 1;
  }
  return best;
}

int32_t TCustomRVFormattedData::CalcLineMinWidth(int32_t ItemNo) {
  TCanvas *c = GetCanvas();
  if (!c || ItemNo < 0 || ItemNo >= ItemCount()) return 0;
  int32_t first, last;
  ExpandToWholeLines(ItemNo, ItemNo, first, last);
  return LineMinWidth(first, last, ParagraphStartOf(first), nullptr, *c, first, last);
}

int32_t TCustomRVFormattedData::CalcLinesMinWidth(int32_t First, int32_t Last) {
  TCanvas *c = GetCanvas();
  if (!c || ItemCount() == 0) return 0;
  ClampItemIndex(First);
  ClampItemIndex(Last);
  int32_t best = 0;
  int32_t i = LineStartOf(First);
  while (i <= Last) {
    int32_t first, last;
    ExpandToWholeLines(i, i, first, last);
    best = std::max(best, LineMinWidth(first, last, ParagraphStartOf(first), nullptr, *c, first, last));
    i = last + 1;
  }
  return best;
}

int32_t TCustomRVFormattedData::CalcEditedLinesMinWidth(int32_t First, int32_t Last) {
  TCanvas *c = GetCanvas();
  if (!c || ItemCount() == 0) return 0;
  ClampItemIndex(First);
  ClampItemIndex(Last);
  int32_t f1, l1, f2, l2;
  ExpandToWholeLines(First, First, f1, l1);
  ExpandToWholeLines(Last, Last, f2, l2);
  int32_t best = LineMinWidth(f1, l1, ParagraphStartOf(f1), nullptr, *c, First, std::min(l1, Last));
  if (f2 != f1) best = std::max(best, LineMinWidth(f2, l2, ParagraphStartOf(f2), nullptr, *c, f2, Last));
  if (l1 + 1 <= f2 - 1) best = std::max(best, CalcLinesMinWidth(l1 + 1, f2 - 1));
  return best;
}

// ---------------------------------------------------------------------------------------

TRVBiDiMode CharDirection(char16_t Ch) {
  switch (u_charDirection(Ch)) {
  case U_LEFT_TO_RIGHT: return rvbdLeftToRight;
  case U_RIGHT_TO_LEFT:
  case U_RIGHT_TO_LEFT_ARABIC: return rvbdRightToLeft;
  default: return rvbdUnspecified;
  }
}

bool HoldsRightToLeftText(const std::string &DisplayText, TRVItemFlags Flags) {
  if (!(Flags & rifUnicode)) return false;
  for (size_t i = 0; i + 1 < DisplayText.size(); i += 2) {
    const auto u =
        static_cast<char16_t>(static_cast<uint8_t>(DisplayText[i]) | (static_cast<uint8_t>(DisplayText[i + 1]) << 8));
    if (u >= 0x0590 && CharDirection(u) == rvbdRightToLeft) return true;
  }
  return false;
}
