// Tab and Shift+Tab over the focusable items of a document, cells of a grid item included.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "richdoc/view/RVFocus.h"

using namespace viewtest;

namespace {

// A cell that is a formatted document of its own.
class TCell : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  std::string Name;
};

class TCellGrid : public TRVFullLineItemInfo {
public:
  // Setting the table style number makes the document treat the grid as a table item.
  explicit TCellGrid(TCustomRVData *D) : TRVFullLineItemInfo(D) { StyleNo = StyleNoTable; }
  std::vector<std::unique_ptr<TCell>> Cells;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *D) const override {
    return std::make_unique<TCellGrid>(D);
  }
  // Like a table: the walk goes on in the cell it is in, then in the cells after (before) it.
  int32_t FocusedCell = -1;
  bool FocusNextItem(bool Backward, TCustomRVData *&Document, int32_t &ItemNo) override {
    const int32_t n = static_cast<int32_t>(Cells.size());
    // The walk resumes in the cell holding the focus. Otherwise it enters from the last cell going
    // backward or the first going forward.
    int32_t c = FocusedCell >= 0 ? FocusedCell : (Backward ? n - 1 : 0);
    // goOn holds only for the first pass, and only when resuming. Cells after that are searched
    // from their start (−1).
    for (bool goOn = FocusedCell >= 0; c >= 0 && c < n; c += Backward ? -1 : 1, goOn = false) {
      TCell &cell = *Cells[static_cast<size_t>(c)];
      TCustomRVFormattedData *doc = nullptr;
      int32_t inner = -1;
      const int32_t found = cell.FindNextFocusableItem(goOn ? cell.FocusedItem : -1, !Backward, doc, inner);
      // FocusedItem is stored even when it is −1, so a cell the walk has left keeps no stale
      // focus.
      cell.FocusedItem = found;
      if (found >= 0) {
        FocusedCell = c;
        Document = doc;
        ItemNo = inner;
        return true;
      }
    }
    // With no more focusable items in any cell, the grid forgets its cell, so the next walk into
    // it starts from an end again.
    FocusedCell = -1;
    return false;
  }
  void ReleaseFocus() override {}
  // State works as a cursor: each call returns that cell and moves State to the next, wrapping to
  // 0 after the last. With two cells, 0 gives cell 0 and sets 1, then 1 gives cell 1 and sets 0.
  // An out-of-range State returns null and resets to 0.
  TCustomRVData *GetSubDocument(int32_t &State) override {
    const size_t i = static_cast<size_t>(State);
    if (i >= Cells.size()) return State = 0, nullptr;
    State = i + 1 < Cells.size() ? static_cast<int32_t>(i + 1) : 0;
    return Cells[i].get();
  }
};

class TScrollRecorder : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  std::vector<int32_t> ScrolledTo;
  // Only the requested top is kept. The call leaves VScrollPos untouched.
  void ScrollRectIntoView(int32_t, int32_t Y, int32_t, int32_t) override { ScrolledTo.push_back(Y); }
};

struct TFocusDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TScrollRecorder D{&Style, &Canvas};
  int32_t Link = 0;
  TCellGrid *Grid = nullptr;
  // "a" L0 | grid [ "b" L1 ] [ L2 ] | L3, where Ln are links.
  TFocusDoc() {
    // Every existing style is set to size 15, and the added style is the one links use.
    for (int32_t i = 0; i < Style.TextStyles()->Count(); ++i) Style.TextStyles()->ItemAt(i)->Size = 15;
    Style.TextStyles()->AddItem()->Size = 15;
    Link = Style.TextStyles()->Count() - 1;
    Style.TextStyles()->ItemAt(Link)->Jump = true;
    D.AddTextRaw("a", 0, {}, 0);
    // −1 keeps "L0" in the same paragraph as "a".
    D.AddTextRaw("L0", Link, {}, -1);
    auto g = std::make_unique<TCellGrid>(&D);
    g->ParaNo = 0;
    Grid = g.get();
    for (int c = 0; c < 2; ++c) Grid->Cells.push_back(std::make_unique<TCell>(&Style, &Canvas));
    Grid->Cells[0]->AddTextRaw("b", 0, {}, 0);
    Grid->Cells[0]->AddTextRaw("L1", Link, {}, -1);
    Grid->Cells[1]->AddTextRaw("L2", Link, {}, 0);
    // The grid becomes item 2 and "L3" item 3, which the "top:3" stops and the expected
    // FocusedItem of 2 rely on.
    D.AddItem("", std::move(g));
    D.AddTextRaw("L3", Link, {}, 0);
    D.Format();
  }
  // Where the focus is: "top:N" or "cellC:N".
  std::string Where(const TRVFocusState &F) {
    if (!F.FocusDocument) return "none";
    if (F.FocusDocument == &D) return "top:" + std::to_string(F.FocusItemNo);
    for (size_t c = 0; c < Grid->Cells.size(); ++c)
      if (F.FocusDocument == Grid->Cells[c].get())
        return "cell" + std::to_string(c) + ":" + std::to_string(F.FocusItemNo);
    return "?";
  }
};

TEST(FocusWalk, TabAndShiftTabVisitLinksInReadingOrder) {
  struct TCase {
    bool Backward;
    std::vector<std::string> Stops;
  };
  const TCase cases[] = {
      {false, {"top:1", "cell0:1", "cell1:0", "top:3", "none"}},
      {true, {"top:3", "cell1:0", "cell0:1", "top:1", "none"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Backward);
    TFocusDoc t;
    TRVFocusState f;
    std::vector<std::string> got;
    for (size_t i = 0; i < c.Stops.size(); ++i) {
      const bool moved = RVTabStep(t.D, c.Backward, f);
      got.push_back(t.Where(f));
      // A step reports movement exactly when it lands on a stop. The step after the last link
      // gives "none" and false.
      EXPECT_EQ(moved, got.back() != "none");
    }
    EXPECT_EQ(got, c.Stops);
    // Once the walk has run off the end, the document no longer keeps a focused item.
    EXPECT_EQ(t.D.FocusedItem, -1);
  }
}

TEST(FocusWalk, FocusedItemIsTheTopLevelItemAndTopLevelLinksScrollIntoView) {
  TFocusDoc t;
  TRVFocusState f;
  RVTabStep(t.D, false, f);
  EXPECT_EQ(t.D.FocusedItem, 1);
  ASSERT_EQ(t.D.ScrolledTo.size(), 1u);
  // The scroll target is the top of the link's first draw item.
  EXPECT_EQ(t.D.ScrolledTo[0], t.D.DrawLines[t.D.ItemAt(1)->DrawItemNo]->Top);
  RVTabStep(t.D, false, f);
  EXPECT_EQ(t.D.FocusedItem, 2); // the grid holds the focused cell link
  // Turning back from inside the grid goes to the link before it.
  RVTabStep(t.D, true, f);
  EXPECT_EQ(t.Where(f), "top:1");
  // An out-of-range focused item is forgotten before searching.
  t.D.FocusedItem = 99;
  TCustomRVFormattedData *doc = nullptr;
  int32_t item = -1;
  // A forward search from −1 finds item 1, the first link.
  EXPECT_EQ(t.D.FindNextFocusableItem(-1, true, doc, item), 1);
  EXPECT_EQ(t.D.FocusedItem, -1);
}

TEST(FocusWalk, ScrollRectIntoViewBringsInTheBottomOrTheTopOnly) {
  struct TCase {
    const char *Name;
    int32_t Y, Height, Expected;
  };
  // A view 100 high at 50, steps of 10.
  const TCase cases[] = {
      {"visible", 60, 20, 50},
      {"below", 200, 20, 130},
      {"above", 10, 20, 10},
      {"taller than the view, starting above the first step", 40, 300, 50},
      {"taller than the view, starting lower", 70, 300, 280},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRVStyle style;
    TTestCanvas canvas;
    // Each case gets a fresh document, so one case's scroll position never carries into the next.
    TRVLayoutRootData d(&style, &canvas);
    d.Height = 100;
    d.VSmallStep = 10;
    d.VScrollPos = 50;
    RVScrollRectIntoView(d, 10, c.Y, 20, c.Height);
    EXPECT_EQ(d.VScrollPos, c.Expected);
  }
}

TEST(FocusWalk, AWrappedLinkGetsOneFrameForEachOfItsLines) {
  TRVStyle style;
  for (int32_t i = 0; i < style.TextStyles()->Count(); ++i) style.TextStyles()->ItemAt(i)->Size = 15;
  style.TextStyles()->AddItem()->Size = 15;
  const int32_t link = style.TextStyles()->Count() - 1;
  style.TextStyles()->ItemAt(link)->Jump = true;
  TTestCanvas canvas;
  TRVLayoutRootData d(&style, &canvas);
  d.Width = 120;
  d.AddTextRaw("plain", 0, {}, 0);
  d.AddTextRaw("one two three four five six", link, {}, 0);
  d.Format();
  TRVFocusState f;
  TTestCanvas target;
  RVDrawFocusRects(d, f, target); // nothing focused
  EXPECT_TRUE(target.Records().empty());
  ASSERT_TRUE(RVTabStep(d, false, f));
  // The view is scrolled after focusing, so the frames must use the current scroll: each is moved
  // up by 7.
  d.VScrollPos = 7;
  RVDrawFocusRects(d, f, target);
  std::vector<TRect> want;
  // The item's draw items run on from its first one for as long as they still belong to item 1.
  // Each frame is its draw item grown by one pixel on every side.
  for (int32_t i = d.ItemAt(1)->DrawItemNo; i < d.DrawLines.Count() && d.DrawLines[i]->ItemNo == 1; ++i) {
    const TRVDrawLineInfo &l = *d.DrawLines[i];
    want.push_back(TRect{l.Left - 1, l.Top - 1 - 7, l.Left + l.Width + 1, l.Top + l.Height + 1 - 7});
  }
  // A width of 120 makes the link wrap, so there are at least two frames to compare.
  ASSERT_GE(want.size(), 2u);
  std::vector<TRect> got;
  for (const TCanvasRecord &r : target.Records()) {
    // Every record drawn for the focus must be a focus rectangle.
    EXPECT_EQ(r.Op, TCanvasOp::FocusRect);
    got.push_back(r.Rect);
  }
  EXPECT_EQ(got, want);
}

} // namespace
