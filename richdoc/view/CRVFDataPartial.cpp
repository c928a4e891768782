// Partial reformatting: after an edit the draw items of the changed paragraphs are laid out
// again into the hole of the draw lines, and everything below moves by the change in
// height.
#include <algorithm>

#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"

namespace {

bool ContinuesPara(const TCustomRVItemInfo *Item) {
  return (Item->ItemOptions & (rifContinuesPara | rifLineBreakBefore)) != 0;
}

} // namespace

void TCustomRVFormattedData::ExpandToParagraphs(int32_t FirstDrawItem, int32_t LastDrawItem, int32_t &NewFirst,
                                                int32_t &NewLast) {
  const int32_t n = DrawLines.Count();
  auto backToParaStart = [&](int32_t I) {
    while (I > 0 && (ContinuesPara(ItemAt(DrawLines[I]->ItemNo)) || DrawLines[I]->ItemNo == DrawLines[I - 1]->ItemNo))
      --I;
    return I;
  };
  NewFirst = backToParaStart(std::clamp(FirstDrawItem, 0, n - 1));
  if (NewFirst > 0) NewFirst = backToParaStart(NewFirst - 1);
  // Forward: to the end of the paragraph, then to the end of the next one.
  int32_t i = std::clamp(LastDrawItem, 0, n - 1);
  auto pastPara = [&](int32_t I) {
    const int32_t item = DrawLines[I]->ItemNo;
    while (I < n && DrawLines[I]->ItemNo == item) ++I;
    while (I < n && DrawLines[I]->ItemNo < ItemCount() && ContinuesPara(ItemAt(DrawLines[I]->ItemNo))) ++I;
    return I;
  };
  i = pastPara(i);
  if (i < n) i = pastPara(i);
  NewLast = i - 1;
}

void TCustomRVFormattedData::ReformatChangedItems(int32_t FirstDrawItem, int32_t LastDrawItem, int32_t ItemShift) {
  const int32_t n = DrawLines.Count();
  if (n == 0) {
    FormatFromScratch(false);
    return;
  }
  int32_t first = std::clamp(FirstDrawItem, 0, n - 1);
  while (first > 0 && (ItemAt(DrawLines[first]->ItemNo)->IsContinuation() ||
                       DrawLines[first]->ItemNo == DrawLines[first - 1]->ItemNo))
    --first;
  int32_t last = std::clamp(LastDrawItem, first, n - 1);
  const int32_t item = DrawLines[last]->ItemNo;
  if (item + ItemShift >= ItemCount() - 1) {
    last = n - 1;
  } else {
    int32_t j = last;
    while (j < n && DrawLines[j]->ItemNo == item) ++j;
    if (j >= n || DrawLines[j]->ItemNo + ItemShift >= ItemCount() - 1) {
      last = n - 1;
    } else {
      while (j < n) {
        const int32_t k = DrawLines[j]->ItemNo + ItemShift;
        if (k < 0 || k >= ItemCount() || !ItemAt(k)->IsContinuation()) break;
        ++j;
      }
      last = j >= n ? n - 1 : j - 1;
    }
  }
  FormatRange(first, last, ItemShift, false);
}

void TCustomRVFormattedData::FormatRange(int32_t First, int32_t Last, int32_t ItemShift, bool ForceItemLayout) {
  TCanvas *canvas = GetCanvas();
  TRVStyle *style = GetRVStyle();
  const int32_t oldCount = DrawLines.Count();
  if (!canvas || !style || ItemCount() == 0 || oldCount == 0 || First < 0 || Last < First || Last >= oldCount) {
    FormatFromScratch(ForceItemLayout);
    return;
  }
  // An edit may change the minimal widths: the next change of width measures them again.
  if (!FDeferred.InStep) FKnownMinDocWidth = -1;
  FPlainTextPass = 0;
  const int32_t firstItem = std::clamp(DrawLines[First]->ItemNo, 0, ItemCount() - 1);
  const int32_t lastItem = std::clamp(DrawLines[Last]->ItemNo + ItemShift, firstItem, ItemCount() - 1);
  TRVFormatScale scale;
  GetDeviceScale(*canvas, scale.Scale);
  const int32_t lm = ScreenToDeviceX(GetLeftMargin(), scale.Scale);
  scale.Origin = lm;
  const int32_t tm = ScreenToDeviceY(GetTopMargin(), scale.Scale);
  const int32_t bm = ScreenToDeviceY(GetBottomMargin(), scale.Scale);

  // Where the range starts and where the content after it starts now.
  int32_t startY = tm;
  if (First > 0) {
    int32_t k = First - 1;
    int32_t bottom = 0;
    for (;; --k) {
      const TRVDrawLineInfo *d = DrawLines[k];
      bottom = std::max(bottom, d->Top + d->Height + d->LineGap);
      if (d->StartsLine || k == 0) break;
    }
    startY = std::max(startY, bottom);
  }
  int32_t oldNextTop = -1;
  if (Last < oldCount - 1) {
    oldNextTop = DrawLines[Last + 1]->Top;
    for (int32_t k = Last + 2; k < oldCount && !DrawLines[k]->StartsLine; ++k)
      oldNextTop = std::min(oldNextTop, DrawLines[k]->Top);
  }
  const int32_t vs = GetVScrollOffset();
  TRect inv{0, startY - vs - 10, GetClientWidth(), 0};

  // Hyperlink areas of the old draw items go; those after them are renumbered below.
  JumpList.erase(std::remove_if(JumpList.begin(), JumpList.end(),
                                [&](const TRVJumpInfo &J) {
                                  return J.Document == this && J.DrawItemNo >= First && J.DrawItemNo <= Last;
                                }),
                 JumpList.end());
  const size_t keptJumps = JumpList.size();

  TRVLineFillState st;
  st.Baseline = startY;
  st.DrawItemCount = First;
  st.ForceItemLayout = ForceItemLayout;
  st.RefreshEditors = 0;
  st.LineLeft = lm;
  st.LineWidth = WrapWidth;
  DrawLines.OpenHole(First, Last);
  BeginFormatting(*canvas);
  st.FontCache = GetFontInfoCache(*canvas, this);
  st.Canvas = canvas;
  st.DC = canvas;
  try {
    for (int32_t i = firstItem; i <= lastItem; ++i) {
      TCustomRVItemInfo *item = ItemAt(i);
      if (item->StartsParagraph()) st.ParaStartItem = i;
      if (!item->IsText()) {
        FormatItemPart(nullptr, nullptr, 0, 0, i, *canvas, scale, st);
      } else if (style->ParaStyles()->ItemAt(item->ParaNo)->Alignment == rvaJustify) {
        FormatJustifiedText(i, *canvas, scale, st);
      } else {
        const std::string disp = ItemDisplayText(i);
        const std::string &raw = ItemRawText(i);
        FormatItemPart(&disp, &raw, 0, TextCharCount(raw, item->ItemOptions), i, *canvas, scale, st);
      }
    }
    FinishPendingTab(st);
    int32_t gap = 0;
    FinishLine(scale, st.LineLeft + st.LineWidth, *canvas, st.FirstLine, gap, true, st.DrawItemCount);
  } catch (...) {
    EndFormatting(st.FontCache);
    DrawLines.DeleteHole();
    throw;
  }
  EndFormatting(st.FontCache);
  const int32_t newLast = st.DrawItemCount - 1;
  int32_t y = st.Baseline + st.Descent;
  if (newLast >= 0 && newLast >= First) y += DrawLines[newLast]->LineGap;
  DrawLines.DeleteHole();
  const int32_t newCount = DrawLines.Count();

  // Spacing below the range.
  int32_t spacing = 0;
  const bool lastOfDoc = lastItem == ItemCount() - 1;
  const bool nextStartsPara = !lastOfDoc && ItemAt(lastItem + 1)->StartsParagraph();
  if (lastOfDoc || nextStartsPara) spacing += style->ParaStyles()->ItemAt(ItemAt(lastItem)->ParaNo)->SpaceAfter;
  if (nextStartsPara) spacing += style->ParaStyles()->ItemAt(ItemAt(lastItem + 1)->ParaNo)->SpaceBefore;
  const int32_t newNextTop = y + spacing;
  inv.Bottom = newNextTop - vs + 10;

  const int32_t after = newLast + 1; // the first draw item after the new ones
  const int32_t countDelta = newCount - oldCount;
  if (ItemShift != 0 || countDelta != 0 || newNextTop != oldNextTop) {
    const int32_t dy = oldNextTop < 0 ? 0 : newNextTop - oldNextTop;
    int32_t contentEnd = newNextTop;
    // The lines after the range move by dy: those of its block now, the rest when reached.
    DrawLines.MoveFrom(after, dy);
    if (ItemShift != 0 || !FDeferred.InStep) {
      // An edit: the lines after the range and their items are numbered again.
      // The lines of an item follow each other: its start offset is looked up once.
      int32_t prevItem = -1, prevStart = 0;
      bool prevText = false;
      TCustomRVItemInfo *item = nullptr;
      for (int32_t k = after; k < newCount; ++k) {
        TRVDrawLineInfo *d = DrawLines[k];
        d->ItemNo += ItemShift;
        if (d->ItemNo != prevItem) {
          prevItem = d->ItemNo;
          item = ItemAt(prevItem);
          prevText = item->IsText();
          prevStart = ItemStartOffset(prevItem);
        }
        if (d->Offset <= prevStart || !prevText) item->DrawItemNo = k;
        contentEnd = std::max(contentEnd, d->Top + d->Height + d->LineGap);
      }
    } else {
      // A step of a waiting layout: the items after the range keep their draw item numbers as
      // hints, checked when read (FirstLineOfItem) and set again when the layout ends. The
      // content ends with the last line.
      for (int32_t k = newCount - 1; k >= after; --k) {
        const TRVDrawLineInfo *d = DrawLines.StoredLine(k); // its top read without moving its block
        contentEnd = std::max(contentEnd, DrawLines.TopOf(k) + d->Height + d->LineGap);
        if (d->StartsLine) break;
      }
    }
    if (after < newCount) contentEnd += style->ParaStyles()->ItemAt(ItemAt(ItemCount() - 1)->ParaNo)->SpaceAfter;
    else contentEnd = y + (lastOfDoc ? spacing : 0);
    for (size_t j = 0; j < keptJumps; ++j) {
      TRVJumpInfo &jump = JumpList[j];
      if (jump.Document == this && jump.DrawItemNo > Last) {
        jump.DrawItemNo += countDelta;
        jump.Top += dy;
      }
    }
    inv.Bottom = std::min(std::max(contentEnd - vs + 10, DocHeight - bm + 10), GetClientHeight());
    if (bm + contentEnd != DocHeight) {
      DocHeight = bm + contentEnd;
      AdjustVSmallStep();
      if (InAdjustScrollBars) {
        AdjustScrollBars(GetAreaWidth(), DocHeight, false);
        if (GetVScrollOffset() != vs) inv = {0, 0, GetClientWidth(), GetClientHeight()};
      }
    }
  }
  std::stable_sort(JumpList.begin(), JumpList.end(),
                   [](const TRVJumpInfo &A, const TRVJumpInfo &B) { return A.DrawItemNo < B.DrawItemNo; });
  UpdateJumpRects();
  if (!FDeferred.InStep) PlaceControls(); // a waiting layout places them once per step
  LastFormattedItem = ItemCount() - 1;
  FLastInvalidRect = inv;
  if (FDeferred.InStep) return; // the steps of a waiting layout repaint what they change
  InvalidateClientRect(inv);
  UpdateOwnerControl();
  ItemsFormatted(firstItem, lastItem, true);
  // An edit during a waiting layout: everything is laid out for the current width now.
  if (FDeferred.Active) DeferredFallBack();
}
