// Keyboard focus over the focusable items of a document (hyperlinks, hot pictures and
// hotspots, focusable controls), those inside sub-documents included.
#include "platform/gfx/Canvas.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVFocus.h"

namespace {

bool Focusable(TCustomRVFormattedData &Doc, int32_t I) {
  return Doc.ItemAt(I)->QueryStyleTrait(rvstMouseSensitive, Doc.GetRVStyle());
}

// The focusable items inside item I of Doc in reading order, nested sub-documents entered.
void CollectInner(TCustomRVFormattedData &Doc, int32_t I,
                  std::vector<std::pair<TCustomRVFormattedData *, int32_t>> &Out) {
  TCustomRVItemInfo *item = Doc.ItemAt(I);
  int32_t state = 0;
  for (TCustomRVData *sub = item->GetSubDocument(state); sub; sub = state ? item->GetSubDocument(state) : nullptr) {
    auto *fd = dynamic_cast<TCustomRVFormattedData *>(sub->GetEditingDocument());
    if (!fd) continue;
    for (int32_t j = 0; j < fd->ItemCount(); ++j) {
      if (Focusable(*fd, j)) Out.emplace_back(fd, j);
      else CollectInner(*fd, j, Out);
    }
  }
}

} // namespace

bool TCustomRVFormattedData::FocusNextItem(int32_t ItemNo, bool Backward, TCustomRVFormattedData *&Document,
                                           int32_t &InnerItemNo) {
  std::vector<std::pair<TCustomRVFormattedData *, int32_t>> inner;
  CollectInner(*this, ItemNo, inner);
  if (inner.empty()) return false;
  const int32_t n = static_cast<int32_t>(inner.size());
  int32_t at = -1;
  for (int32_t k = 0; k < n; ++k)
    if (inner[static_cast<size_t>(k)].first == Document && inner[static_cast<size_t>(k)].second == InnerItemNo) at = k;
  const int32_t next = at < 0 ? (Backward ? n - 1 : 0) : at + (Backward ? -1 : 1);
  if (next < 0 || next >= n) return false;
  Document = inner[static_cast<size_t>(next)].first;
  InnerItemNo = inner[static_cast<size_t>(next)].second;
  return true;
}

int32_t TCustomRVFormattedData::FindNextFocusableItem(int32_t StartItem, bool Forward,
                                                      TCustomRVFormattedData *&Document, int32_t &ItemNo) {
  if (FocusedItem >= ItemCount()) FocusedItem = -1;
  const int32_t count = ItemCount();
  auto candidate = [&](int32_t I) {
    if (Focusable(*this, I)) {
      Document = this;
      ItemNo = I;
      return true;
    }
    return FocusNextItem(I, !Forward, Document, ItemNo);
  };
  if (Forward) {
    int32_t i = (StartItem < 0 || (StartItem < count && Focusable(*this, StartItem))) ? StartItem + 1 : StartItem;
    for (; i < count; ++i)
      if (candidate(i)) return i;
  } else {
    if (StartItem < 0) StartItem = count;
    int32_t i = (StartItem >= count || Focusable(*this, StartItem)) ? StartItem - 1 : StartItem;
    for (; i >= 0; --i)
      if (candidate(i)) return i;
  }
  return -1;
}

void TCustomRVFormattedData::ReleaseFocusedItem() {
  if (FocusedItem >= ItemCount()) FocusedItem = -1;
}

bool RVTabStep(TCustomRVFormattedData &Doc, bool Backward, TRVFocusState &Focus) {
  Doc.ReleaseFocusedItem();
  TCustomRVFormattedData *doc = Focus.FocusDocument;
  int32_t inner = Focus.FocusItemNo;
  const int32_t found = Doc.FindNextFocusableItem(Doc.FocusedItem, !Backward, doc, inner);
  if (found < 0) {
    doc = nullptr;
    inner = -1;
  }
  Doc.SetFocusedItem(found, doc, inner);
  Focus.FocusDocument = doc;
  Focus.FocusItemNo = inner;
  if (found < 0) return false;
  doc->ItemAt(inner)->FocusControl();
  const int32_t d = doc->ItemAt(inner)->DrawItemNo;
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
  dx -= rx + Root.GetHScrollOffset();
  dy -= ry + Root.GetVScrollOffset();
  Canvas.Font().SetColor(clBlack);
  Canvas.Brush().Style = bsSolid;
  for (int32_t d = doc->ItemAt(item)->DrawItemNo; d >= 0 && d < doc->DrawLines.Count(); ++d) {
    const TRVDrawLineInfo &dli = *doc->DrawLines[d];
    if (dli.ItemNo != item) break;
    const int32_t l = dli.Left - 1 + dx, t = dli.Top - 1 + dy;
    Canvas.DrawFocusRect(TRect{l, t, l + dli.Width + 2, t + dli.Height + 2});
  }
}

void RVScrollRectIntoView(TCustomRVFormattedData &Doc, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  const int32_t h = Doc.GetHScrollOffset(), v = Doc.GetVScrollOffset();
  const int32_t cw = Doc.GetClientWidth(), ch = Doc.GetClientHeight(), s = Doc.GetVSmallStep();
  if (X < h || h + cw < X + Width) Doc.ScrollToX(X - cw / 4);
  if (v + ch - 2 * s < Y + Height && Y < v + s) return; // already spans the view
  if (v + ch < Y + Height) Doc.ScrollToY(Y + Height + s - ch, true);
  else if (Y < v) Doc.ScrollToY(Y, true);
}
