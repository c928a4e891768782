// Line finishing: a pending right or centre tab, alignment, justification, line spacing
// and the visual order of right-to-left paragraphs.
#include <algorithm>
#include <vector>

#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"

namespace {
// True for non-text items that carry the rvitFullLine trait or are not rect items; FinishLine
// leaves a line ending in such an item untouched.
bool IsFullLine(const TCustomRVItemInfo *Item) {
  return !Item->IsText() && (Item->QueryTrait(rvitFullLine) || !dynamic_cast<const TRVRectItemInfo *>(Item));
}
} // namespace

// Widens the pending tab so the text after it ends at the tab position (right) or is centred on it
// (centre), clamped to the line's right edge. Centre example: pos 200, tab ending at 100 and text
// ending at 160 give w = (400-100-160)/2 = 70, so the text spans 170..230 with its middle at 200.
void TCustomRVFormattedData::FinishPendingTab(TRVLineFillState &State) {
  if (State.PendingTab < 0) return;
  TRVDrawLineInfo *t = DrawLines[State.PendingTab];
  const TRVDrawLineInfo *last = DrawLines[State.DrawItemCount - 1];
  const int32_t e = last->Left + last->Width;
  const int32_t pos = std::min(State.PendingTabPos, State.LineLeft + State.LineWidth);
  int32_t w = 0;
  if (State.PendingTabAlign == rvtaRight) w = pos - e;
  else if (State.PendingTabAlign == rvtaCenter) w = (2 * pos - (t->Left + t->Width) - e) / 2;
  // Text already past the tab position keeps the tab at its current width.
  if (w < 0) w = 0;
  t->Width += w;
  // Everything after the tab moves by the same amount, as does the fill position, so later items
  // continue from the new end.
  for (int32_t i = State.PendingTab + 1; i < State.DrawItemCount; ++i) DrawLines[i]->Left += w;
  State.X += w;
  State.PendingTab = -1;
}

void TCustomRVFormattedData::FinishLine(const TRVFormatScale &Scale, int32_t RightBoundary, TCanvas &Canvas,
                                        uint8_t &FirstLine, int32_t &Gap, bool LastLineOfPara, int32_t DrawItemCount) {
  Gap = 0;
  // The first call only clears the flag and does nothing else.
  if (FirstLine) {
    FirstLine = 0;
    return;
  }
  if (DrawItemCount <= 0) return;
  const int32_t lastNo = DrawItemCount - 1;
  TRVDrawLineInfo *last = DrawLines[lastNo];
  if (IsFullLine(ItemAt(last->ItemNo))) return;
  // Walks back to the draw item that starts this line, or to item 0.
  int32_t startNo = lastNo;
  while (startNo > 0 && !DrawLines[startNo]->StartsLine) --startNo;

  TRVStyle *style = GetRVStyle();
  const int32_t paraNo = ItemAt(last->ItemNo)->ParaNo;
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(paraNo);
  const TRVBiDiMode b = ParaBiDiMode(paraNo);
  TRVAlignment a = p->Alignment;
  // Justification applies only to paragraphs without a bidi mode; the others are laid out as
  // left-aligned.
  if (a == rvaJustify && b != rvbdUnspecified) a = rvaLeft;

  // Room.
  int32_t r = 0;
  // Room stays 0 for left alignment and for the last line of a justified paragraph; centring uses
  // half the room, never negative.
  if (a != rvaLeft && !(a == rvaJustify && LastLineOfPara)) {
    r = RightBoundary - (last->Left + last->Width);
    if (a == rvaCenter) r = std::max(r / 2, 0);
  }

  // Line spacing.
  if (p->LineSpacingType == rvlsSpaceBetween && p->LineSpacing >= 0) {
    Gap = ScreenToDeviceY(p->LineSpacing, Scale.Scale);
  } else if (p->LineSpacingType == rvlsPercent && p->LineSpacing >= 50) {
    bool any = false;
    int32_t top = 0, bottom = 0;
    for (int32_t i = lastNo; i >= startNo; --i) {
      const TRVDrawLineInfo *d = DrawLines[i];
      if (!ItemAt(d->ItemNo)->IsText()) continue;
      if (!any) {
        top = d->Top;
        bottom = d->Top + d->Height;
        any = true;
      } else {
        top = std::min(top, d->Top);
        bottom = std::max(bottom, d->Top + d->Height);
      }
    }
    // The 64-bit product keeps large heights times percentages from overflowing; with no text item
    // Gap stays 0.
    if (any) Gap = static_cast<int32_t>(static_cast<int64_t>(bottom - top) * (p->LineSpacing - 100) / 100);
  }
  if (Gap != 0)
    for (int32_t i = startNo; i <= lastNo; ++i) DrawLines[i]->LineGap = Gap;

  // Right, centre and last-line cases shift the whole line by the room.
  if (a != rvaJustify || LastLineOfPara) {
    if (r != 0)
      for (int32_t i = startNo; i <= lastNo; ++i) DrawLines[i]->Left += r;
  } else if (!last->StartsLine) {
    // Justification: the spaces after the last tab share the room, left to right.
    int32_t stop = lastNo;
    int32_t c = 0;
    auto startsWithSpace = [&](const TRVDrawLineInfo *d) {
      const TCustomRVItemInfo *item = ItemAt(d->ItemNo);
      return item->IsText() && d->Length > 0 && IsSpaceAt(ItemRawText(d->ItemNo), d->Offset, item->ItemOptions);
    };
    // Only spaces after the last tab on the line are counted, stopping at the line start.
    while (stop > startNo && !DrawLines[stop]->StartsLine && ItemAt(DrawLines[stop]->ItemNo)->StyleNo != StyleNoTab) {
      if (startsWithSpace(DrawLines[stop])) ++c;
      --stop;
    }
    for (int32_t i = stop + 1; i <= lastNo; ++i) {
      TRVDrawLineInfo *d = DrawLines[i];
      if (c > 0 && startsWithSpace(d)) {
        // Integer shares push the remainder to later spaces: room 10 over 3 spaces gives 3, 3, 4.
        const int32_t share = r / c;
        d->SpaceExtra = share;
        d->Width += share;
        r -= share;
        --c;
      }
      // Each item after the first is re-chained to its predecessor's right edge so widened spaces
      // push the rest along.
      if (!d->StartsLine) d->Left = DrawLines[i - 1]->Left + DrawLines[i - 1]->Width;
    }
  }
  if (b != rvbdUnspecified) ReorderRTL(startNo, lastNo, b, *p, Scale);
}

void TCustomRVFormattedData::ReorderRTL(int32_t First, int32_t Last, TRVBiDiMode B, const TCustomRVParaInfo &P,
                                        const TRVFormatScale &Scale) {
  TRVStyle *style = GetRVStyle();
  // 1. The first indent of a right-to-left paragraph.
  if (B == rvbdRightToLeft) {
    const TRVDrawLineInfo *d0 = DrawLines[First];
    TCustomRVItemInfo *item = ItemAt(d0->ItemNo);
    // Only the paragraph's first line, whose first item starts at its item start and is not a
    // continuation, is shifted left by the first indent, or by the list marker's draw offset.
    if (!item->IsContinuation() && d0->Offset <= ItemStartOffset(d0->ItemNo)) {
      int32_t shift = ScreenToDeviceX(P.FirstIndent, Scale.Scale);
      if (item->StyleNo == StyleNoListMarker)
        shift = ScreenToDeviceX(-static_cast<TRVNonTextItemInfo *>(item)->GetDrawOffset(), Scale.Scale);
      if (shift != 0)
        for (int32_t i = First; i <= Last; ++i) DrawLines[i]->Left -= shift;
    }
  }
  // 2. Directions.
  if (First == Last) return;
  const int32_t n = Last - First + 1;
  std::vector<TRVBiDiMode> startDir(static_cast<size_t>(n), B), endDir(static_cast<size_t>(n), B);
  for (int32_t k = 0; k < n; ++k) {
    const TRVDrawLineInfo *d = DrawLines[First + k];
    TCustomRVItemInfo *item = ItemAt(d->ItemNo);
    if (!item->IsText() || d->Length == 0) continue;
    const int32_t styleNo = ItemStyleNo(d->ItemNo);
    const TFontInfo *ts = style->TextStyles()->ItemAt(styleNo);
    // Direction falls back from the paragraph mode to the text style's mode, then to the first and
    // last characters when those have a direction.
    if (ts->BiDiMode != rvbdUnspecified) startDir[k] = endDir[k] = ts->BiDiMode;
    std::string bytes = DrawLines.GetDrawItemText(First + k, *this);
    if (!(item->ItemOptions & rifUnicode)) bytes = AnsiToRawUnicode(StyleCodePage(styleNo), bytes);
    const std::u16string w = RawToWide(bytes);
    if (w.empty()) continue;
    const TRVBiDiMode s = CharDirection(w.front()), e = CharDirection(w.back());
    if (s != rvbdUnspecified) startDir[k] = s;
    if (e != rvbdUnspecified) endDir[k] = e;
  }
  // 3. Visual order.
  std::vector<int32_t> visual;
  visual.reserve(static_cast<size_t>(n));
  size_t ins = 0;
  TRVBiDiMode prevEnd = B;
  for (int32_t k = 0; k < n; ++k) {
    // An item continues the previous item's direction only when its start matches that item's end;
    // otherwise it takes the paragraph direction.
    const TRVBiDiMode d = prevEnd == startDir[k] ? prevEnd : B;
    prevEnd = endDir[k];
    // Left-to-right items go after the insertion point, others before it. With paragraph RTL,
    // items RTL, LTR, LTR give the order [1,2,0]: the LTR run keeps its order and stays left of
    // item 0.
    if (d == rvbdLeftToRight && ins < visual.size()) ++ins;
    visual.insert(visual.begin() + static_cast<std::ptrdiff_t>(ins), k);
  }
  // 4. Positions, keeping the gaps between logical neighbours.
  int32_t x = DrawLines[First]->Left;
  for (int32_t k : visual) {
    TRVDrawLineInfo *d = DrawLines[First + k];
    int32_t gap = 0;
    if (k > 0) {
      const TRVDrawLineInfo *prev = DrawLines[First + k - 1];
      // The space between this item and its logical predecessor is kept and added after the item's
      // new position.
      gap = d->Left - (prev->Left + prev->Width);
    }
    d->Left = x;
    x += d->Width + gap;
  }
}
