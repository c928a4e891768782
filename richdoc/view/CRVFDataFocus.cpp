// Keyboard focus over the focusable items of a document (hyperlinks, hot pictures and
// hotspots, focusable controls), those inside sub-documents included.
#include "platform/gfx/Canvas.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVFocus.h"

namespace {

// An item takes keyboard focus when its style reports it as mouse-sensitive.
bool Focusable(TCustomRVFormattedData &Doc, int32_t I) {
  return Doc.ItemAt(I)->QueryStyleTrait(rvstMouseSensitive, Doc.GetRVStyle());
}

} // namespace

bool TCustomRVFormattedData::FocusNextItem(int32_t ItemNo, bool Backward, TCustomRVFormattedData *&Document,
                                           int32_t &InnerItemNo) {
  // The item itself walks its sub-documents (a table remembers the cell it is in).
  TCustomRVData *doc = Document;
  int32_t inner = InnerItemNo;
  // The item moves its own inner focus. Document and InnerItemNo change only if the result is a
  // formatted document with an item number in range.
  if (!ItemAt(ItemNo)->FocusNextItem(Backward, doc, inner)) return false;
  auto *fd = dynamic_cast<TCustomRVFormattedData *>(doc);
  if (!fd || inner < 0 || inner >= fd->ItemCount()) return false;
  Document = fd;
  InnerItemNo = inner;
  return true;
}

// Returns the top-level item that receives focus, or -1. Document and ItemNo name the focused
// document and item, which may lie inside a sub-document.
int32_t TCustomRVFormattedData::FindNextFocusableItem(int32_t StartItem, bool Forward,
                                                      TCustomRVFormattedData *&Document, int32_t &ItemNo) {
  // A FocusedItem left beyond the item count is cleared.
  if (FocusedItem >= ItemCount()) FocusedItem = -1;
  const int32_t count = ItemCount();
  auto candidate = [&](int32_t I) {
    if (Focusable(*this, I)) {
      Document = this;
      ItemNo = I;
      return true;
    }
    // An item that is not focusable itself may still hold focusable items inside it.
    return FocusNextItem(I, !Forward, Document, ItemNo);
  };
  if (Forward) {
    // Moving forward, the search starts after a focusable start item but at a non-focusable one. A
    // table that holds the focus inside it is thus asked again and continues from its cell. A
    // start of -1 begins at item 0.
    int32_t i = (StartItem < 0 || (StartItem < count && Focusable(*this, StartItem))) ? StartItem + 1 : StartItem;
    for (; i < count; ++i)
      if (candidate(i)) return i;
  } else {
    // Moving backward, -1 means starting after the last item.
    if (StartItem < 0) StartItem = count;
    int32_t i = (StartItem >= count || Focusable(*this, StartItem)) ? StartItem - 1 : StartItem;
    for (; i >= 0; --i)
      if (candidate(i)) return i;
  }
  return -1;
}

void TCustomRVFormattedData::ReleaseFocusedItem() {
  if (FocusedItem >= ItemCount()) FocusedItem = -1;
  if (FocusedItem >= 0) ItemAt(FocusedItem)->ReleaseFocus();
}

bool RVTabStep(TCustomRVFormattedData &Doc, bool Backward, TRVFocusState &Focus) {
  // The document holding the focused item lets go of it; a table on the way keeps its cell,
  // so that the walk goes on from there.
  if (Focus.FocusDocument) Focus.FocusDocument->ReleaseFocusedItem();
  if (Doc.FocusedItem >= Doc.ItemCount()) Doc.FocusedItem = -1;
  TCustomRVFormattedData *doc = Focus.FocusDocument;
  int32_t inner = Focus.FocusItemNo;
  const int32_t found = Doc.FindNextFocusableItem(Doc.FocusedItem, !Backward, doc, inner);
  // When nothing is found, both the document and the stored focus state are cleared.
  if (found < 0) {
    doc = nullptr;
    inner = -1;
  }
  Doc.SetFocusedItem(found, doc, inner);
  Focus.FocusDocument = doc;
  Focus.FocusItemNo = inner;
  if (found < 0) return false;
  // The newly focused item's control takes focus, and its first draw item is scrolled into view.
  doc->ItemAt(inner)->FocusControl();
  const int32_t d = doc->FirstLineOfItem(inner);
  if (d >= 0 && d < doc->DrawLines.Count()) {
    const TRVDrawLineInfo &dli = *doc->DrawLines[d];
    doc->ScrollRectIntoView(dli.Left, dli.Top, dli.Width, dli.Height);
  }
  return true;
}

void RVDrawFocusRects(TCustomRVFormattedData &Root, const TRVFocusState &Focus, TCanvas &Canvas) {
  TCustomRVFormattedData *doc = Focus.FocusDocument;
  const int32_t item = Focus.FocusItemNo;
  if (!doc || item < 0 || item >= doc->ItemCount()) return;
  if (!doc->ItemAt(item)->QueryStyleTrait(rvstMouseSensitive, doc->GetRVStyle())) return;
  int32_t dx = 0, dy = 0, rx = 0, ry = 0;
  doc->GetOrigin(dx, dy);
  Root.GetOrigin(rx, ry);
  // Moves coordinates from the focused sub-document into the root's canvas: the sub-document's
  // origin minus the root's origin and scroll offsets.
  dx -= rx + Root.GetHScrollOffset();
  dy -= ry + Root.GetVScrollOffset();
  Canvas.Font().SetColor(clBlack);
  Canvas.Brush().Style = bsSolid;
  // Draws one rectangle per draw item of the item, 1 pixel larger on every side, and stops at the
  // first draw item of another item.
  for (int32_t d = doc->FirstLineOfItem(item); d >= 0 && d < doc->DrawLines.Count(); ++d) {
    const TRVDrawLineInfo &dli = *doc->DrawLines[d];
    if (dli.ItemNo != item) break;
    const int32_t l = dli.Left - 1 + dx, t = dli.Top - 1 + dy;
    Canvas.DrawFocusRect(TRect{l, t, l + dli.Width + 2, t + dli.Height + 2});
  }
}

void RVScrollRectIntoView(TCustomRVFormattedData &Doc, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  const int32_t h = Doc.GetHScrollOffset(), v = Doc.GetVScrollOffset();
  const int32_t cw = Doc.GetClientWidth(), ch = Doc.GetClientHeight(), s = Doc.GetVSmallStep();
  // If the rectangle is not fully visible horizontally, the view scrolls so that X lands a quarter
  // of the client width from the left edge.
  if (X < h || h + cw < X + Width) Doc.ScrollToX(X - cw / 4);
  // A rectangle taller than the view that already covers it, less the margins of one small step,
  // is left alone.
  if (v + ch - 2 * s < Y + Height && Y < v + s) return; // already spans the view
  // Otherwise the bottom is brought into view with one small step of space below. For example,
  // view 0 to 400, step 20, Y 390 and Height 30 scroll to 40. A rectangle above the view is
  // scrolled to its top.
  if (v + ch < Y + Height) Doc.ScrollToY(Y + Height + s - ch, true);
  else if (Y < v) Doc.ScrollToY(Y, true);
}

// ---------------------------------------------------------------------------------------
// Page breaks and protection.

bool TCustomRVFormattedData::ClearPageBreaks() {
  // Returns whether there were page breaks to clear.
  const bool had = PageBreakList != nullptr;
  PageBreakList.reset();
  return had;
}

bool TCustomRVFormattedData::ParaHasOption(int32_t ParaNo, TRVParaOption Option) {
  TRVStyle *style = GetRVStyle();
  // Without a style, or for option values above 7, this answers false.
  if (!style || static_cast<int>(Option) > 7) return false;
  return style->ParaStyles()->ItemAt(ParaNo)->Options.Contains(Option);
}

bool TCustomRVFormattedData::IsParaReadOnly(int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return false;
  return ParaHasOption(ItemAt(ItemNo)->ParaNo, rvpaoReadOnly);
}

bool TCustomRVFormattedData::IsItemProtected(int32_t ItemNo, TRVProtectOption Option) {
  TRVStyle *style = GetRVStyle();
  if (!style || ItemNo < 0 || ItemNo >= ItemCount() || static_cast<int>(Option) > 15) return false;
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  // A text item is protected by its text style.
  if (item->IsText()) return style->TextStyles()->ItemAt(ItemStyleNo(ItemNo))->Protection.Contains(Option);
  // A non-text item's own DeleteProtect flag is consulted only for delete protection. Otherwise an
  // associated text style, if any, decides.
  if (Option == rvprDeleteProtect)
    if (auto *nonText = dynamic_cast<TRVNonTextItemInfo *>(item); nonText && nonText->DeleteProtect) return true;
  const int32_t textStyle = item->GetAssociatedTextStyleNo();
  return textStyle >= 0 && style->TextStyles()->ItemAt(textStyle)->Protection.Contains(Option);
}

bool TCustomRVFormattedData::IsSticking(int32_t ItemNo, bool Silent) {
  const int32_t n = ItemCount();
  bool sticking = false;
  // ItemNo -1 stands for the place before the first item and the last item for the place after the
  // end. Any other item sticks to the next one only when both carry rvprSticking. Numbers out of
  // range never stick.
  if (ItemNo == -1) sticking = n > 0 && IsItemProtected(0, rvprStickToTop);
  else if (ItemNo == n - 1) sticking = IsItemProtected(ItemNo, rvprStickToBottom);
  else if (ItemNo >= 0 && ItemNo < n - 1)
    sticking = IsItemProtected(ItemNo, rvprSticking) && IsItemProtected(ItemNo + 1, rvprSticking);
  // The beep sounds only when sticking is found and Silent is off.
  if (sticking && !Silent) BeepIfAllowed();
  return sticking;
}

bool TCustomRVFormattedData::CanInsertHere(int32_t ItemNo, int32_t Offset) {
  if (ItemNo < 0 || ItemNo >= ItemCount() || IsParaReadOnly(ItemNo)) return false;
  // At an item's start the gap before it is checked, inside the item its modify protection, and at
  // its end the gap after it.
  if (Offset <= ItemStartOffset(ItemNo)) return !IsSticking(ItemNo - 1, true);
  if (Offset < ItemEndOffset(ItemNo)) return !IsItemProtected(ItemNo, rvprModifyProtect);
  return !IsSticking(ItemNo, true);
}
