// The viewer's reading direction (the window state made again, the selection dropped, the
// document laid out again), its own mouse events in their places among the document's, and
// the end of a chosen cell's editing told to its table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "richdoc/model/RVItem.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

// Fixture that writes each mouse, hover, jump, click, select and scroll event as a string in Log,
// in the order it arrives. Link is the index of the last text style marked Jump, or -1 if there is
// none.
struct TLoggedPane {
  TRVStyle Style;
  TRichPane Pane;
  std::vector<std::string> Log;
  int32_t Link = -1;
  explicit TLoggedPane(int Lines = 1) {
    Pane.Style = &Style;
    Pane.resize(300, 160);
    for (int32_t i = 0; i < Style.TextStyles()->Count(); ++i)
      if (Style.TextStyles()->ItemAt(i)->Jump) Link = i;
    Pane.RVData().AddTextRaw("Water the seedlings", 0, {}, 0);
    // "compost" becomes item 1 in the link style. Tests that need it assert Link >= 0 first.
    Pane.RVData().AddTextRaw("compost", Link, {}, 0);
    // Extra items, one per line, give the scrolling tests something to scroll.
    for (int i = 1; i < Lines; ++i) Pane.RVData().AddTextRaw("line " + std::to_string(i), 0, {}, 0);
    // The pane is shown and pending events are processed before Format.
    Pane.show();
    QApplication::processEvents();
    Pane.Format();
    // Turns a button into its integer for the log text.
    auto b = [](TRVMouseButton B) { return std::to_string(static_cast<int>(B)); };
    Pane.OnMouseDown = [this, b](TRVMouseButton B, uint32_t, int32_t, int32_t) { Log.push_back("down " + b(B)); };
    Pane.OnMouseUp = [this, b](TRVMouseButton B, uint32_t, int32_t, int32_t) { Log.push_back("up " + b(B)); };
    Pane.OnMouseMove = [this](uint32_t, int32_t X, int32_t Y) {
      Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
    };
    Pane.OnRVMouseDown = [this, b](TRVMouseButton B, uint32_t, int32_t I, int32_t, int32_t) {
      Log.push_back("rv down " + b(B) + " #" + std::to_string(I));
    };
    Pane.OnRVMouseUp = [this, b](TRVMouseButton B, uint32_t, int32_t I, int32_t, int32_t) {
      Log.push_back("rv up " + b(B) + " #" + std::to_string(I));
    };
    Pane.OnRVMouseMove = [this](int32_t Id) { Log.push_back("hover " + std::to_string(Id)); };
    Pane.OnJump = [this](int32_t Id) { Log.push_back("jump " + std::to_string(Id)); };
    Pane.OnRVRightClick = [this](const std::string &W, int32_t, int32_t, int32_t) { Log.push_back("right " + W); };
    Pane.OnDblClick = [this] { Log.push_back("dbl"); };
    Pane.OnSelect = [this] { Log.push_back("select"); };

    Pane.OnVScrolled = [this] { Log.push_back("vscrolled"); };
  }
  // Finds the first draw line of the item and converts its document position to viewport
  // coordinates by subtracting the scroll offsets. It then moves DX, DY inward, 3,3 by default. If
  // the item has no draw line, the result is (0,0).
  QPoint At(int32_t ItemNo, int DX = 3, int DY = 3) {
    TRichPaneRVData &d = Pane.RVData();
    for (int32_t i = 0; i < d.DrawLines.Count(); ++i)
      if (d.DrawLines[i]->ItemNo == ItemNo)
        return QPoint(d.DrawLines[i]->Left - d.GetHScrollOffset() + DX,
                      d.DrawLines[i]->Top - d.GetVScrollOffset() + DY);
    return {};
  }
  // Hands back the log and empties it in one step.
  std::vector<std::string> Take() { return std::exchange(Log, {}); }
};

using TLog = std::vector<std::string>;

TEST(ViewerMouse, ControlEventsComeInTheirPlacesAmongTheDocumentEvents) {
  TLoggedPane p;
  ASSERT_GE(p.Link, 0);
  const QPoint link = p.At(1), text = p.At(0);
  const std::string ml = std::to_string(link.x()) + "," + std::to_string(link.y());
  struct TStep {
    const char *Name;
    std::function<void()> Do;
    TLog Expected;
  };
  // Each step gives the exact log it must produce, in order.
  const std::vector<TStep> steps = {
      {"a move onto the link: the control's move, then the hover step",
       [&] { QTest::mouseMove(p.Pane.viewport(), link); },
       {"move " + ml, "hover 0"}},
      {"a press: the document's event, then the control's",
       [&] { QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, link); },
       {"rv down 0 #1", "down 0"}},
      {"a release: the control's event, then the document's and the jump",
       [&] { QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, link); },
       {"up 0", "select", "rv up 0 #1", "jump 0"}},
      {"the right button",
       [&] { QTest::mouseClick(p.Pane.viewport(), Qt::RightButton, Qt::NoModifier, text); },
       {"rv down 1 #0", "down 1", "up 1", "rv up 1 #0", "right Water"}},
      {"a mouse move posted by a nested document runs the control's move",
       [&] {
         auto *e = new TRVDeferredEvent(TRVDeferredEvent::rvdMouseMove);
         e->X = link.x();
         e->Y = link.y();
         QCoreApplication::postEvent(&p.Pane, e);
         QApplication::processEvents();
       },
       {"move " + ml}},
  };
  for (const TStep &s : steps) {
    SCOPED_TRACE(s.Name);
    // Drops whatever earlier steps left, so each step is checked alone.
    p.Take();
    s.Do();
    TLog log = p.Take();
    // Selection changes of the right button are the document's affair.
    if (s.Expected.back() == "right Water") std::erase(log, "select");
    EXPECT_EQ(log, s.Expected);
  }
  // A double click: the control's double click, the word, then the press it carries reaches
  // both the document and the control.
  p.Take();
  // The double click is sent straight to the viewport as a single event.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, text, p.Pane.viewport()->mapToGlobal(text), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(p.Pane.viewport(), &dbl);
  const TLog log = p.Take();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "dbl");
  // Only the first entry and the last two are fixed. What comes between them is not checked.
  EXPECT_EQ(log[log.size() - 2], "rv down 0 #0");
  EXPECT_EQ(log.back(), "down 0");
  // Ends the press that the double click started.
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, text);
}

TEST(ViewerMouse, TheMoveRepeatedAfterScrollingRaisesTheControlsMoveAfterTheScrollEvent) {
  TLoggedPane p(40);
  QApplication::setActiveWindow(&p.Pane);
  const QPoint middle(40, 60);
  QCursor::setPos(p.Pane.viewport()->mapToGlobal(middle));
  // Placing the pointer can fail on some platforms. The test is skipped then rather than failed.
  if (p.Pane.viewport()->mapFromGlobal(QCursor::pos()) != middle) GTEST_SKIP() << "the pointer cannot be placed here";
  p.Take();
  // The control's move comes after the scroll event and uses the pointer's viewport position,
  // 40,60.
  p.Pane.ScrollToVPos(p.Pane.VPos + 3);
  const TLog log = p.Take();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "vscrolled");
  EXPECT_EQ(log[1], "move 40,60");
}

TEST(ViewerDirection, ANewDirectionRemakesTheWindowDropsTheSelectionAndLaysOutAgain) {
  TLoggedPane p(30);
  TCustomRichPane &pane = p.Pane;
  // Set so the reset to 10 can be seen. The position of 4 must survive it.
  pane.SetVSmallStep(3);
  pane.ScrollToVPos(4);
  ASSERT_EQ(pane.VSmallStep(), 3);
  pane.SelectAll();
  ASSERT_TRUE(pane.RVData().HasSelection(false, false));
  EXPECT_EQ(pane.RVData().GetBiDiMode(), rvbdUnspecified);
  p.Take();
  // Formatting passes so far. A higher count afterwards shows the document was laid out again.
  const int32_t passes = pane.RVData().PassCount();
  pane.SetBiDiMode(rvbdRightToLeft);
  EXPECT_EQ(pane.BiDiMode(), rvbdRightToLeft);
  EXPECT_EQ(pane.RVData().GetBiDiMode(), rvbdRightToLeft);
  // The window state is made again: the default unit; a document with items keeps its place
  // as far as the new unit allows.
  EXPECT_EQ(pane.VSmallStep(), 10);
  EXPECT_EQ(pane.VPos, 4);
  EXPECT_FALSE(pane.RVData().HasSelection(false, false));
  // The dropped selection raises exactly one select.
  EXPECT_EQ(std::count(p.Log.begin(), p.Log.end(), "select"), 1);
  // Laid out again.
  EXPECT_GT(pane.RVData().PassCount(), passes);
  // The vertical bar moves to the left; the document area keeps left-to-right coordinates.
  QApplication::processEvents();
  ASSERT_TRUE(pane.verticalScrollBar()->isVisible());
  // X of the vertical scroll bar's origin in pane coordinates. It is compared with the viewport's
  // left edge to tell which side the bar is on.
  auto barX = [&] { return pane.verticalScrollBar()->mapTo(&pane, QPoint(0, 0)).x(); };
  EXPECT_LT(barX(), pane.viewport()->geometry().x());
  EXPECT_EQ(pane.viewport()->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(pane.horizontalScrollBar()->layoutDirection(), Qt::LeftToRight);
  // The same direction again changes nothing.
  pane.SetVSmallStep(3);
  pane.SelectAll();
  pane.SetBiDiMode(rvbdRightToLeft);
  EXPECT_EQ(pane.VSmallStep(), 3);
  EXPECT_TRUE(pane.RVData().HasSelection(false, false));
  // Back to left to right: the bar returns to the right.
  pane.SetBiDiMode(rvbdLeftToRight);
  QApplication::processEvents();
  EXPECT_GT(barX(), pane.viewport()->geometry().x());
}

TEST(ViewerChoice, ReleasingAChosenCellEndsTheTablesEditingOfIt) {
  RegisterTableClasses();
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(400, 200);
  TRichPaneRVData &d = pane.RVData();
  // Builds a 1x2 table, empties each cell and gives it one word. It returns a raw pointer taken
  // before the document takes ownership.
  auto add = [&](const char *A, const char *B) {
    auto t = TRVTableItemInfo::CreateWithSize(1, 2, &d);
    for (int c = 0; c < 2; ++c) {
      t->GetCell(0, c)->ClearDocument();
      t->GetCell(0, c)->AddTextRaw(c == 0 ? A : B, 0, {}, 0);
    }
    TRVTableItemInfo *ref = t.get();
    d.AddItem("", std::move(t));
    return ref;
  };
  TRVTableItemInfo *first = add("tomato", "basil");
  TRVTableItemInfo *second = add("onion", "leek");
  pane.show();
  QApplication::processEvents();
  pane.Format();
  // Choosing takes both steps: the table marks the cell, then the pane records the cell's document
  // and the table as the chosen data.
  auto choose = [&](TRVTableItemInfo *T, int Col) {
    T->ChooseCell(0, Col);
    pane.AssignChosenData(T->GetCell(0, Col), T);
  };
  const struct {
    const char *Name;
    std::function<void()> Then;
    int FirstChosenCol; // -1: the first table's editing ended
  } cases[] = {
      {"released by the control", [&] { pane.UnassignChosenData(first->GetCell(0, 0)); }, -1},
      {"released through the document", [&] { d.UnassignChosenData(first->GetCell(0, 0)); }, -1},
      {"another table's cell chosen", [&] { choose(second, 1); }, -1},
      {"the table's other cell chosen: the table moved its choice itself", [&] { choose(first, 1); }, 1},
  };
  // Each case starts with the first table's cell (0,0) chosen. ChosenRow is -1 exactly when
  // ChosenCol is -1.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    choose(first, 0);
    ASSERT_EQ(first->ChosenCol, 0);
    c.Then();
    EXPECT_EQ(first->ChosenCol, c.FirstChosenCol);
    EXPECT_EQ(first->ChosenRow, c.FirstChosenCol < 0 ? -1 : 0);
    // Releases whatever document is chosen so the next case starts with nothing chosen. The second
    // table must then have no chosen row.
    pane.UnassignChosenData(pane.ChosenDocument());
    EXPECT_EQ(pane.ChosenDocument(), nullptr);
    EXPECT_EQ(second->ChosenRow, -1);
  }
  // A document that is not the chosen one releases nothing.
  choose(first, 0);
  // Releasing a cell that is not chosen leaves the first table and its chosen cell in place.
  pane.UnassignChosenData(second->GetCell(0, 0));
  EXPECT_EQ(pane.ChosenItem(), first);
  EXPECT_EQ(first->ChosenCol, 0);
}

} // namespace
