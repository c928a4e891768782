// A change of width of a viewer holding a long document lays out what is in view first and
// the rest in steps: the first visible item keeps its place, the steps end with the layout,
// scroll range and hyperlink areas of a full format, and whatever needs places outside the
// laid-out part gives the answers of a full format.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "richdoc/model/RVItem.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

constexpr int Paragraphs = 700;

std::string Utf16(const std::string &Ascii) {
  std::string r;
  for (char c : Ascii) r += c, r += '\0';
  return r;
}

// A shown viewer holding a long document: paragraphs of different lengths, hyperlinks,
// checkpoints, two small tables and one paragraph holding "needle".
struct TLong {
  TRVStyle Style;
  TRichPane Pane;
  explicit TLong(int W) {
    Pane.Style = &Style;
    Pane.Options |= rvoAllowSelection;
    int32_t link = -1;
    for (int32_t i = 0; i < Style.TextStyles()->Count(); ++i)
      if (Style.TextStyles()->ItemAt(i)->Jump) link = i;
    TRichPaneRVData &d = Pane.RVData();
    uint32_t seed = 12345;
    const char *const words[] = {"alpha", "be", "gamma", "delta", "epsilonic", "z", "layout", "of", "widths"};
    for (int p = 0; p < Paragraphs; ++p) {
      if (p % 97 == 13) d.AddCheckpoint("cp" + std::to_string(p), true, {});
      std::string text;
      const int n = 3 + static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 18;
      for (int w = 0; w < n; ++w) text += std::string(words[(seed = seed * 1103515245 + 12345) >> 16 & 7]) + " ";
      if (p == Paragraphs - 40) text += "needle ";
      d.AddTextRaw(text, 0, {}, 0);
      if (p % 50 == 7 && link >= 0) {
        TCustomRVItemInfo *li = nullptr;
        d.AddTextRaw("a link", link, {}, 0);
        li = d.ItemAt(d.ItemCount() - 1);
        li->ItemOptions |= rifContinuesPara;
      }
      if (p == 300 || p == 600) {
        auto t = TRVTableItemInfo::CreateWithSize(2, 2, &d);
        t->ForEachCell([](TRVTableCellData &cell, int32_t r, int32_t c) {
          cell.ClearDocument();
          cell.AddTextRaw("cell " + std::to_string(r) + " " + std::to_string(c) + " with some words", 0, {}, 0);
        });
        d.AddItem("", std::move(t));
      }
    }
    Pane.resize(W, 300);
    Pane.show();
    QApplication::processEvents();
    // Scroll units of one pixel: a place in the view is the same in both layouts, not only
    // within a unit.
    Pane.SetVSmallStep(1);
    Pane.Format();
  }
  TRichPaneRVData &D() { return Pane.RVData(); }
  int32_t FirstVisibleItem() {
    const int32_t d = std::min(D().FindDrawItemAtY(D().GetVScrollOffset(), 1), D().DrawLines.Count() - 1);
    return D().DrawLines[d]->ItemNo;
  }
  // Runs the layout timer until nothing waits.
  void RunSteps() {
    for (int i = 0; i < 10000 && Pane.FormatPending(); ++i) QApplication::processEvents();
  }
};

// The whole layout: lines, height, scroll place and range, hyperlink areas, selection.
void ExpectSameLayout(TLong &A, TLong &B) {
  TRichPaneRVData &a = A.D(), &b = B.D();
  ASSERT_FALSE(A.Pane.FormatPending());
  ASSERT_EQ(a.DrawLines.Count(), b.DrawLines.Count());
  for (int32_t i = 0; i < a.DrawLines.Count(); ++i) {
    const TRVDrawLineInfo &x = *a.DrawLines[i], &y = *b.DrawLines[i];
    ASSERT_EQ(x.ItemNo, y.ItemNo) << "line " << i;
    ASSERT_EQ(x.Offset, y.Offset) << "line " << i;
    ASSERT_EQ(x.Length, y.Length) << "line " << i;
    ASSERT_EQ(x.Left, y.Left) << "line " << i;
    ASSERT_EQ(x.Top, y.Top) << "line " << i;
    ASSERT_EQ(x.Width, y.Width) << "line " << i;
    ASSERT_EQ(x.Height, y.Height) << "line " << i;
  }
  EXPECT_EQ(a.DocHeight, b.DocHeight);
  EXPECT_EQ(a.TextWidth, b.TextWidth);
  EXPECT_EQ(A.Pane.GetMaxVPos(), B.Pane.GetMaxVPos());
  EXPECT_EQ(A.Pane.VSmallStep(), B.Pane.VSmallStep());
  ASSERT_EQ(a.JumpList.size(), b.JumpList.size());
  for (size_t i = 0; i < a.JumpList.size(); ++i) {
    EXPECT_EQ(a.JumpList[i].Top, b.JumpList[i].Top);
    EXPECT_EQ(a.JumpList[i].Left, b.JumpList[i].Left);
    EXPECT_EQ(a.JumpList[i].DrawItemNo, b.JumpList[i].DrawItemNo);
  }
  int32_t s1, e1, so1, eo1, s2, e2, so2, eo2;
  a.GetSelectionAsItems(s1, e1, so1, eo1, false);
  b.GetSelectionAsItems(s2, e2, so2, eo2, false);
  EXPECT_EQ(std::vector<int32_t>({s1, e1, so1, eo1}), std::vector<int32_t>({s2, e2, so2, eo2}));
}

TEST(ResizeLayout, TheViewIsLaidOutFirstAndTheStepsEndWithAFullLayout) {
  struct TCase {
    const char *Name;
    int From, To;
    double Place;  // where the view is, as a share of the scroll range
    bool KeepsTop; // false: at the end of the range, which shrinks below the view
  };
  const TCase cases[] = {
      {"narrower at the top", 500, 380, 0.0, true}, {"narrower in the middle", 500, 380, 0.5, true},
      {"wider in the middle", 380, 520, 0.5, true}, {"narrower near the end", 500, 300, 0.97, true},
      {"wider at the end", 300, 500, 1.0, false},   {"wider past the first table", 420, 640, 0.45, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLong a(c.From), b(c.From);
    a.D().SelectRange(5, 1, 650, 1);
    b.D().SelectRange(5, 1, 650, 1);
    const int32_t v = static_cast<int32_t>(a.Pane.GetMaxVPos() * c.Place);
    a.Pane.ScrollToVPos(v);
    b.Pane.ScrollToVPos(v);
    const int32_t top = a.FirstVisibleItem();
    const int32_t lines = a.D().DrawLines.Count();
    const int32_t passes = a.D().PassCount();

    a.Pane.resize(c.To, 300);
    ASSERT_TRUE(a.Pane.FormatPending());
    // Only the paragraphs in view were laid out: no full pass ran.
    EXPECT_EQ(a.D().PassCount(), passes + 1);
    if (c.KeepsTop) EXPECT_EQ(a.FirstVisibleItem(), top);
    EXPECT_GT(lines, 0);

    b.Pane.resize(c.To, 300);
    b.Pane.Format();
    ASSERT_FALSE(b.Pane.FormatPending());
    if (c.KeepsTop) EXPECT_EQ(b.FirstVisibleItem(), top);
    // What is in view is what a full format shows.
    if (c.KeepsTop)
      EXPECT_EQ(
          a.Pane.VPos * a.Pane.VSmallStep() - a.D().DrawLines[a.D().FindDrawItemAtY(a.D().GetVScrollOffset(), 1)]->Top,
          b.Pane.VPos * b.Pane.VSmallStep() - b.D().DrawLines[b.D().FindDrawItemAtY(b.D().GetVScrollOffset(), 1)]->Top);

    a.RunSteps();
    EXPECT_EQ(a.FirstVisibleItem(), b.FirstVisibleItem());
    ExpectSameLayout(a, b);
    EXPECT_EQ(a.Pane.VPos, b.Pane.VPos);
  }
}

TEST(ResizeLayout, ResizesDuringTheStepsEndWithTheLastWidthsLayout) {
  TLong a(500), b(500);
  a.Pane.ScrollToVPos(a.Pane.GetMaxVPos() / 3);
  b.Pane.ScrollToVPos(b.Pane.GetMaxVPos() / 3);
  for (int w : {480, 460, 470, 350, 450}) {
    a.Pane.resize(w, 300);
    for (int i = 0; i < 3; ++i) QApplication::processEvents(); // a few steps, not all
  }
  b.Pane.resize(450, 300);
  b.Pane.Format();
  a.RunSteps();
  ExpectSameLayout(a, b);
}

// Each operation runs on a viewer whose layout waits and on one formatted whole at the same
// width and place; the answers must agree, and afterwards so must the layouts.
TEST(ResizeLayout, OperationsNeedingPlacesGiveTheAnswersOfAFullLayout) {
  struct TCase {
    const char *Name;
    std::function<std::string(TLong &)> Run;
  };
  const auto hit = [](TLong &L, int X, int Y) {
    bool on = false;
    int32_t offset = -1, item = -1;
    TCustomRVFormattedData *doc = nullptr;
    L.D().FindItemAt(X + L.D().GetHScrollOffset(), Y + L.D().GetVScrollOffset(), on, false, offset, item, doc);
    return std::to_string(item) + ":" + std::to_string(offset) + (doc == &L.D() ? "" : " in a cell");
  };
  const TCase cases[] = {
      {"hit test in view", [&](TLong &L) { return hit(L, 60, 40); }},
      {"hit test far below the view", [&](TLong &L) { return hit(L, 60, 2500); }},
      {"hit test above the view", [&](TLong &L) { return hit(L, 60, -1500); }},
      {"item coordinates far below",
       [](TLong &L) {
         int32_t x = 0, y = 0;
         const bool ok = L.D().GetItemClientCoords(L.D().ItemCount() - 3, x, y);
         return std::to_string(ok) + " " + std::to_string(x) + "," + std::to_string(y);
       }},
      {"item coordinates above",
       [](TLong &L) {
         int32_t x = 0, y = 0;
         const bool ok = L.D().GetItemCoords(2, x, y);
         return std::to_string(ok) + " " + std::to_string(x) + "," + std::to_string(y);
       }},
      {"checkpoint top",
       [](TLong &L) {
         std::string r;
         for (TRVCPInfo *cp = L.D().CPHead; cp; cp = cp->CPNext) r += std::to_string(L.D().CheckpointTop(cp)) + " ";
         return r;
       }},
      {"find selects and scrolls to the match",
       [](TLong &L) {
         L.D().Deselect();
         const bool found = L.D().FindText(true, false, false, Utf16("needle"), false);
         int32_t s, e, so, eo;
         L.D().GetSelectionAsItems(s, e, so, eo, true);
         return std::to_string(found) + " " + std::to_string(s) + ":" + std::to_string(so) + " v" +
                std::to_string(L.Pane.VPos);
       }},
      {"select and copy the text",
       [](TLong &L) {
         L.D().SelectRange(3, 2, 640, 4);
         return L.Pane.GetSelText();
       }},
      {"scroll to the end",
       [](TLong &L) {
         L.Pane.ScrollToVPos(L.Pane.GetMaxVPos());
         return std::to_string(L.Pane.VPos) + " " + std::to_string(L.FirstVisibleItem());
       }},
      {"word at a point below the view",
       [](TLong &L) {
         std::string word;
         TCustomRVFormattedData *doc = nullptr;
         int32_t offset = 0, item = 0, style = 0;
         L.D().GetWordAt(30, 1900, word, doc, offset, item, style);
         return word + " " + std::to_string(item) + ":" + std::to_string(offset);
       }},
      {"hyperlink under the pointer in view",
       [](TLong &L) {
         std::string r;
         for (int y = 0; y < 300; y += 4)
           for (int x = 0; x < 300; x += 20) r += L.D().UpdateJumpHover(x, y) ? "1" : "0";
         return r;
       }},
      {"the End key",
       [](TLong &L) {
         QTest::keyClick(&L.Pane, Qt::Key_End);
         return std::to_string(L.Pane.VPos) + " " + std::to_string(L.FirstVisibleItem());
       }},
      {"page down twice",
       [](TLong &L) {
         QTest::keyClick(&L.Pane, Qt::Key_PageDown);
         QTest::keyClick(&L.Pane, Qt::Key_PageDown);
         return std::to_string(L.FirstVisibleItem());
       }},
      {"a scroll into the middle of what waits",
       [](TLong &L) {
         L.Pane.ScrollToVPos(L.Pane.VPos + 400);
         L.Pane.viewport()->repaint();
         return std::to_string(L.FirstVisibleItem());
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLong a(520), b(520);
    const int32_t v = a.Pane.GetMaxVPos() / 2;
    a.Pane.ScrollToVPos(v);
    b.Pane.ScrollToVPos(v);
    a.Pane.resize(360, 300);
    ASSERT_TRUE(a.Pane.FormatPending());
    b.Pane.resize(360, 300);
    b.Pane.Format();
    const std::string got = c.Run(a), want = c.Run(b);
    EXPECT_EQ(got, want);
    a.Pane.CompleteFormat();
    ExpectSameLayout(a, b);
  }
}

// What happens to the document while steps wait ends them: the viewer is then laid out whole
// as a full format of the same document leaves it.
TEST(ResizeLayout, ChangesWhileStepsWaitEndThemWithAFullLayout) {
  struct TCase {
    const char *Name;
    std::function<void(TLong &)> Change;
  };
  const TCase cases[] = {
      {"a full format", [](TLong &L) { L.Pane.Format(); }},
      {"an edited item laid out again in place",
       [](TLong &L) {
         TRichPaneRVData &d = L.D();
         d.ItemList().Strings(400) = "a changed paragraph that is now rather longer than it was before the change";
         const int32_t line = d.ItemAt(400)->DrawItemNo;
         d.ReformatChangedItems(line, line, 0);
       }},
      {"items added and the tail formatted",
       [](TLong &L) {
         for (int i = 0; i < 30; ++i) L.D().AddTextRaw("added paragraph " + std::to_string(i), 0, {}, 0);
         L.Pane.FormatTail();
       }},
      {"the document cleared and filled again",
       [](TLong &L) {
         L.Pane.Clear();
         for (int i = 0; i < 300; ++i)
           L.D().AddTextRaw("paragraph " + std::to_string(i) + " of the new text", 0, {}, 0);
         L.Pane.Format();
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLong a(500), b(500);
    a.Pane.ScrollToVPos(a.Pane.GetMaxVPos() / 2);
    b.Pane.ScrollToVPos(b.Pane.GetMaxVPos() / 2);
    a.Pane.resize(370, 300);
    ASSERT_TRUE(a.Pane.FormatPending());
    b.Pane.resize(370, 300);
    b.Pane.Format();
    c.Change(a);
    c.Change(b);
    b.Pane.Format(); // the reference: the changed document formatted whole
    EXPECT_FALSE(a.Pane.FormatPending());
    QApplication::processEvents(); // a timer step left over finds nothing waiting
    ExpectSameLayout(a, b);
  }
}

} // namespace
