// The formatting pass: widths, the line filling over all items, the document height, the
// scroll range (with one re-run when the scroll bars changed the client size), and keeping
// the reader's position and selection.
#include <algorithm>
#include <typeinfo>

#include "platform/rtl/Arith.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVLayoutPass.h"

// Measures against the document's own style sheet; the two-argument overload takes any style, and
// the font is chosen by the item's text style number.
std::string TCustomRVFormattedData::ItemDisplayText(int32_t ItemNo) { return ItemDisplayText(ItemNo, *GetRVStyle()); }

std::string TCustomRVFormattedData::ItemDisplayText(int32_t ItemNo, TRVStyle &Style) {
  TRVStyle *style = &Style;
  const TFontInfo *fi = style->TextStyles()->ItemAt(ItemStyleNo(ItemNo));
  return MakeDisplayText(ItemRawText(ItemNo), *fi, false, false, (GetOptions() & rvoShowSpecialCharacters) != 0);
}

// TextWidth is the client width less both margins, floored by MinDoc and by the scaled minimum
// text width. WrapWidth follows the client width when rvoClientTextWidth is set, floored only by
// the minimum text width, so it may be narrower than TextWidth. Otherwise the maximum width is
// used only when it is set (raw value at least 1), narrower than TextWidth and not below MinDoc.
// Example: client 800, margins 10 and 10, MinDoc 500 gives TextWidth 780; a maximum of 600 gives
// WrapWidth 600, while a maximum of 400 gives 780.
void TCustomRVFormattedData::LayoutWidths(const TRVFormatScale &Scale, int32_t Lm, int32_t Rm, int32_t ClientWidth,
                                          int32_t MinDoc, int32_t &NewTextWidth, int32_t &NewWrapWidth) {
  const int32_t lm = Lm, rm = Rm, clientWidth = ClientWidth;
  const int32_t minTW = ScreenToDeviceX(GetMinTextWidth(), Scale.Scale);
  const int32_t maxTWRaw = GetMaxTextWidth();
  const int32_t maxTW = ScreenToDeviceX(maxTWRaw, Scale.Scale);
  NewTextWidth = std::max(std::max(clientWidth - lm - rm, MinDoc), minTW);
  if (GetOptions() & rvoClientTextWidth) NewWrapWidth = std::max(clientWidth - lm - rm, minTW);
  else if (maxTWRaw < 1 || maxTW >= NewTextWidth || maxTW < MinDoc) NewWrapWidth = NewTextWidth;
  else NewWrapWidth = maxTW;
}

void TCustomRVFormattedData::FormatLines(bool KeepPosition, bool Force, bool NoScrollRestore, int32_t Depth,
                                         TCanvas *Canvas, bool AppendOnly, bool ForceItemLayout, bool RefreshEditors) {
  // A call that arrives while step 8 sets the scroll range returns at once and clears the flag.
  if (InAdjustScrollBars) {
    InAdjustScrollBars = 0;
    return;
  }
  // Depth 2 gets no style and returns, so the re-run at step 9 nests at most once.
  TRVStyle *const style = Depth > 1 ? nullptr : GetRVStyle();
  if (!style || (StateFlags & dsFormatting)) return;
  if (!Canvas) Canvas = GetCanvas();
  if (!Canvas) return;
  // Only the outermost call locks; TEnd then unlocks on every exit, including an exception, marks
  // all items formatted and sends the notification.
  if (Depth == 0) LockFormatting();

  struct TEnd {
    TCustomRVFormattedData *D;
    int32_t Depth;
    ~TEnd() {
      if (Depth != 0) return;
      D->UnlockFormatting();
      D->LastFormattedItem = D->ItemCount() - 1;
      D->ItemsFormatted(0, D->ItemCount() - 1, false);
    }
  } end{this, Depth};
  // The minimal widths asked for below are kept for the tables' layouts that follow. The pass
  // ends before the items-formatted notification, whose handlers may change documents.
  TRVLayoutPass pass;

  // Counted on every call, nested re-runs included.
  ++FPassCount;
  // 2. Position and selection as items.
  int32_t selSI = -1, selEI = -1, selSO = 0, selEO = 0;
  int32_t anchorItem = -1, anchorDist = 0, savedScroll = 0;
  if (Depth == 0) {
    if (KeepPosition) {
      GetSelectionAsItems(selSI, selEI, selSO, selEO, false);
      // The anchor is the draw item at the top of the view plus how far the view starts below its
      // top, so the same content comes back to the top after the lines move.
      if (!NoScrollRestore && DrawLines.Count() > 0) {
        const int32_t vs = GetVScrollOffset();
        const int32_t d = std::min(FindDrawItemAtY(vs, 1), DrawLines.Count() - 1);
        anchorItem = DrawLines[d]->ItemNo;
        anchorDist = vs - DrawLines[d]->Top;
      }
    }
    if (AppendOnly) savedScroll = GetVScrollOffset(); // read back only after appending
  }

  // 3. Widths.
  TRVFormatScale scale;
  GetDeviceScale(*Canvas, scale.Scale);
  const int32_t lm = ScreenToDeviceX(GetLeftMargin(), scale.Scale);
  const int32_t rm = ScreenToDeviceX(GetRightMargin(), scale.Scale);
  scale.Origin = lm;
  const int32_t minDoc = CalcMinDocWidth(&scale.Scale, *Canvas);
  int32_t newTextWidth = 0, newWrapWidth = 0;
  const int32_t clientWidth = GetClientWidth();
  // Margins are device units here, and Origin is the left margin because every line's left is
  // measured from it.
  LayoutWidths(scale, lm, rm, clientWidth, minDoc, newTextWidth, newWrapWidth);

  // A layout still waiting for its steps is replaced by this one.
  const bool wasPending = FDeferred.Active;
  if (Depth == 0) FDeferred.Active = false;
  if (wasPending) AppendOnly = false;
  // Layout is skipped only when the caller keeps the position, nothing forces it, no deferred
  // layout was waiting, and neither width changed.
  const bool unchanged =
      KeepPosition && !Force && !wasPending && newWrapWidth == WrapWidth && newTextWidth == TextWidth;
  TextWidth = newTextWidth;
  WrapWidth = newWrapWidth;

  if (!unchanged) {
    // 5. Start state.
    TRVLineFillState st;
    int32_t first = 0;
    const int32_t tm = ScreenToDeviceY(GetTopMargin(), scale.Scale);
    // Appending resumes after the last formatted item. Its baseline is rebuilt from DocHeight by
    // taking off the bottom margin and the last paragraph's space after, which step 7 added.
    if (AppendOnly && LastFormattedItem >= 0 && LastFormattedItem < ItemCount()) {
      first = LastFormattedItem + 1;
      st.Baseline =
          DocHeight - ScreenToDeviceY(GetBottomMargin(), scale.Scale) -
          ScreenToDeviceY(style->ParaStyles()->ItemAt(ItemAt(LastFormattedItem)->ParaNo)->SpaceAfter, scale.Scale);
    } else {
      // Anything else lays out from the top margin with no draw lines.
      AppendOnly = false;
      st.Baseline = tm;
      ClearDrawLines();
    }
    // New draw items are inserted at this index, after the kept ones.
    st.DrawItemCount = DrawLines.Count();
    st.ForceItemLayout = ForceItemLayout;
    st.RefreshEditors = RefreshEditors;
    BeginFormatting(*Canvas);
    st.FontCache = GetFontInfoCache(*Canvas, this);
    st.Canvas = Canvas;
    st.DC = Canvas;
    st.LineLeft = lm;
    st.LineWidth = WrapWidth;

    // 6. Items.
    // Whether every item is a plain text item without a hyperlink (most cells).
    FPlainTextPass = 0;
    // An appending pass never counts as plain.
    bool plain = first == 0;
    const bool showSpecial = (GetOptions() & rvoShowSpecialCharacters) != 0;
    try {
      const int32_t n = ItemCount();
      for (int32_t i = first; i < n; ++i) {
        TCustomRVItemInfo *item = ItemAt(i);
        if (item->StartsParagraph()) st.ParaStartItem = i;
        if (!item->IsText()) {
          plain = false;
          FormatItemPart(nullptr, nullptr, 0, 0, i, *Canvas, scale, st);
          continue;
        }
        const TFontInfo *fi = style->TextStyles()->ItemAt(item->ResolveStyleNo(style));
        if (plain && (fi->Jump || typeid(*item) != typeid(TRVTextItemInfo))) plain = false;
        // Justified text is placed word by word.
        if (style->ParaStyles()->ItemAt(item->ParaNo)->Alignment == rvaJustify) {
          FormatJustifiedText(i, *Canvas, scale, st);
        } else {
          const std::string &raw = ItemRawText(i);
          const std::string disp = MakeDisplayText(raw, *fi, false, false, showSpecial);
          FormatItemPart(&disp, &raw, 0, TextCharCount(raw, item->ItemOptions), i, *Canvas, scale, st);
        }
      }
      // 7. The last line and the height.
      FinishPendingTab(st);
      int32_t gap = 0;
      FinishLine(scale, st.LineLeft + st.LineWidth, *Canvas, st.FirstLine, gap, !(StateFlags & dsLastLineNotParaEnd),
                 st.DrawItemCount);
    } catch (...) {
      EndFormatting(st.FontCache);
      throw;
    }
    EndFormatting(st.FontCache);
    if (plain) FPlainTextPass = TRVLayoutPass::Current();
    int32_t lastGap = 0;
    if (DrawLines.Count() > 0 && DrawLines[DrawLines.Count() - 1]) lastGap = DrawLines[DrawLines.Count() - 1]->LineGap;
    // Example: bottom margin 10, baseline 400, descent 5 and last line gap 2 give 417; a final
    // space after of 6 makes it 423.
    DocHeight = ScreenToDeviceY(GetBottomMargin(), scale.Scale) + st.Baseline + st.Descent + lastGap;
    if (ItemCount() > 0)
      DocHeight +=
          ScreenToDeviceY(style->ParaStyles()->ItemAt(ItemAt(ItemCount() - 1)->ParaNo)->SpaceAfter, scale.Scale);
    AdjustVSmallStep();
    UpdateJumpRects();
    // Kept for laying out what is in view first after a later change of width.
    const bool screen =
        scale.Scale.DevicePpiX == scale.Scale.ScreenPpiX && scale.Scale.DevicePpiY == scale.Scale.ScreenPpiY;
    // The minimum width is kept only when the device and screen resolutions match; -1 marks it
    // unknown.
    FKnownMinDocWidth = screen ? minDoc : -1;
    FKnownMinDocItems = ItemCount();
    FKnownMinDocCanvas = Canvas;
  }

  // 8. The scroll range.
  const int32_t cw = clientWidth, ch = GetClientHeight(); // nothing changed the width since
  // Set so that formatting requested from inside AdjustScrollBars is swallowed at the start of
  // FormatLines.
  InAdjustScrollBars = 1;
  AdjustScrollBars(lm + TextWidth + rm, DocHeight, true);
  InAdjustScrollBars = 0;

  // 9. A scroll bar came or went: once more.
  if (cw != GetClientWidth() || ch != GetClientHeight()) {
    // The lock is released around the nested run and taken back after it.
    UnlockFormatting();
    FormatLines(KeepPosition, Force, false, Depth + 1, Canvas, false, ForceItemLayout, RefreshEditors);
    LockFormatting();
  }

  // 10. Restoring.
  if (Depth == 0) {
    if (KeepPosition && !NoScrollRestore) {
      int32_t y = 0;
      // When the anchor item is gone or has no draw item, the view goes to the top.
      if (anchorItem >= 0 && anchorItem < ItemCount()) {
        const int32_t d = FindDrawItemOfItem(anchorItem);
        if (d >= 0) y = DrawLines[d]->Top + anchorDist;
      }
      ScrollToY(y, false);
    }
    PlaceControls();
    // An append either follows the end of the document or returns to the offset read before
    // appending.
    if (AppendOnly) {
      if (GetOptions() & rvoScrollToEnd) ScrollToY(DocHeight, false);
      else ScrollToY(savedScroll, false);
    }
    if (KeepPosition) {
      // The selection is kept only while its item numbers still exist and something is laid out;
      // otherwise it is dropped.
      if (selSI < ItemCount() && selEI < ItemCount() && DrawLines.Count() > 0)
        StoreSelection(selSI, selEI, selSO, selEO);
      else Deselect();
    }
  }
}
