// Links inside table cells in the viewer: the Tab walk with its focus frame and scrolling,
// hover, hints and clicks, and cell selection with the mouse and its copy, over a sample
// document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

bool AnyDark(const QImage &Img, int Y, int X0, int X1) {
  if (Y < 0 || Y >= Img.height()) return false;
  for (int x = std::max(X0, 0); x <= std::min(X1, Img.width() - 1); ++x)
    if (qGray(Img.pixel(x, Y)) < 128) return true;
  return false;
}

// planting.rvf followed by "before" L0, a 1x2 table [nested table [L1]] [text L2], "after" L3.
struct TLinkTablePane {
  TRVStyle Style;
  TRichPane Pane;
  TRVTableCellData *Nested = nullptr, *Right = nullptr;
  explicit TLinkTablePane(int W, int H) {
    RegisterTableClasses();
    Pane.Style = &Style;
    Pane.resize(W, H);
    Pane.show();
    QApplication::processEvents();
    TRichPaneRVData &d = Pane.RVData();
    const std::string bytes = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf");
    TReadOnlyMemoryStream s(bytes);
    TColor color = clNone;
    EXPECT_TRUE(d.LoadRvf(s, color, nullptr, nullptr));
    Style.TextStyles()->AddItem()->Size = 12;
    const int32_t link = Style.TextStyles()->Count() - 1;
    Style.TextStyles()->Items(link)->Jump = true;
    d.AddTextRaw("before", link, {}, 0);
    auto t = TRVTableItemInfo::CreateWithSize(1, 2, &d);
    t->CellPadding = 4;
    Right = t->GetCell(0, 1);
    Right->ClearDocument();
    Right->AddTextRaw("plain text", 0, {}, 0);
    Right->AddTextRaw("right link", link, {}, -1);
    TRVTableCellData &holder = *t->GetCell(0, 0);
    holder.ClearDocument();
    auto inner = TRVTableItemInfo::CreateWithSize(1, 1, &holder);
    Nested = inner->GetCell(0, 0);
    Nested->ClearDocument();
    Nested->AddTextRaw("nested link", link, {}, 0);
    holder.AddItem("", std::move(inner));
    d.AddItem("", std::move(t));
    d.AddTextRaw("after", link, {}, 0);
    Pane.Format();
    QApplication::processEvents();
  }
  // Where jump K is on the viewport now.
  QRect JumpRect(size_t K) {
    TRichPaneRVData &d = Pane.RVData();
    const TRVJumpInfo &j = d.JumpList.at(K);
    return QRect(j.Left - d.GetHScrollOffset(), j.Top - d.GetVScrollOffset(), j.Width, j.Height);
  }
};

TEST(TableLinks, TabWalksCellLinksInOrderScrollsThemInAndFramesThem) {
  TLinkTablePane p(420, 160);
  TRichPaneRVData &d = p.Pane.RVData();
  const size_t n = d.JumpList.size();
  ASSERT_GE(n, 4u);
  // The sample's own links come first; the four added ones close the list.
  EXPECT_EQ(d.JumpList[n - 3].Document, p.Nested);
  EXPECT_EQ(d.JumpList[n - 2].Document, p.Right);
  std::vector<int32_t> jumps;
  p.Pane.OnJump = [&](int32_t Id) { jumps.push_back(Id); };
  p.Pane.setFocus();
  for (size_t k = 0; k < n; ++k) {
    QTest::keyClick(&p.Pane, Qt::Key_Tab);
    QTest::keyClick(&p.Pane, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(jumps.size(), k + 1);
    EXPECT_EQ(jumps.back(), static_cast<int32_t>(k));
    // The focused link is inside the viewport and framed one pixel outside its box.
    const QRect r = p.JumpRect(k);
    const QRect view = p.Pane.viewport()->rect();
    EXPECT_TRUE(view.contains(r)) << "link " << k << " at " << r.top();
    const QImage img = p.Pane.viewport()->grab().toImage();
    EXPECT_TRUE(AnyDark(img, r.top() - 1, r.left(), r.right())) << "link " << k;
    EXPECT_TRUE(AnyDark(img, r.bottom() + 1, r.left(), r.right())) << "link " << k;
  }
  // Backwards from the last link: the nested one comes after the right cell's.
  QTest::keyClick(&p.Pane, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(&p.Pane, Qt::Key_Return);
  QTest::keyClick(&p.Pane, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(&p.Pane, Qt::Key_Return);
  EXPECT_EQ(jumps[n], static_cast<int32_t>(n - 2));
  EXPECT_EQ(jumps[n + 1], static_cast<int32_t>(n - 3));
}

TEST(TableLinks, HoverClickAndHintsOnCellLinksAlsoWhenScrolled) {
  struct TCase {
    const char *Name;
    int Height;
  };
  const TCase cases[] = {{"whole document in view", 2000}, {"scrolled down to the table", 160}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLinkTablePane p(420, c.Height);
    TRichPaneRVData &d = p.Pane.RVData();
    const size_t n = d.JumpList.size();
    ASSERT_GE(n, 4u);
    // The table's top row in the lower part of the view.
    d.ScrollToY(std::max(0, d.JumpList[n - 3].Top - c.Height / 2), true);
    QApplication::processEvents();
    p.Nested->ItemAt(0)->Hint = "a nested link";
    p.Pane.Options |= rvoShowItemHints;
    std::vector<std::string> log;
    p.Pane.OnJump = [&](int32_t Id) { log.push_back("jump " + std::to_string(Id)); };
    p.Pane.OnRVMouseMove = [&](int32_t Id) { log.push_back("hover " + std::to_string(Id)); };
    for (size_t k : {n - 3, n - 2}) {
      SCOPED_TRACE(k);
      log.clear();
      const QPoint at = p.JumpRect(k).center();
      ASSERT_TRUE(p.Pane.viewport()->rect().contains(at));
      QTest::mouseMove(p.Pane.viewport(), at);
      EXPECT_EQ(p.Pane.viewport()->cursor().shape(), Qt::PointingHandCursor);
      EXPECT_EQ(p.Pane.viewport()->toolTip().toStdString(), k == n - 3 ? "a nested link" : "");
      QTest::mouseClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, at);
      const std::string id = std::to_string(k);
      EXPECT_NE(std::find(log.begin(), log.end(), "hover " + id), log.end());
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "jump " + id);
    }
    // Off the links, on the right cell's plain text: the normal cursor and that item's hint.
    p.Right->ItemAt(0)->Hint = "plain words";
    QTest::mouseMove(p.Pane.viewport(), p.JumpRect(n - 2).topLeft() - QPoint(10, -3));
    EXPECT_NE(p.Pane.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(p.Pane.viewport()->toolTip().toStdString(), "plain words");
  }
}

TEST(TableLinks, ADragFromCellToCellSelectsTheCellsAndCopiesTheirText) {
  TLinkTablePane p(420, 160);
  TRichPaneRVData &d = p.Pane.RVData();
  const size_t n = d.JumpList.size();
  d.ScrollToY(std::max(0, d.JumpList[n - 3].Top - 80), true);
  QApplication::processEvents();
  auto *table = dynamic_cast<TRVTableItemInfo *>(d.ItemAt(d.ItemCount() - 2));
  ASSERT_NE(table, nullptr);
  std::vector<int32_t> jumps;
  p.Pane.OnJump = [&](int32_t Id) { jumps.push_back(Id); };
  auto drag = [&](QPoint From, QPoint To) {
    QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, From);
    QMouseEvent move(QEvent::MouseMove, To, p.Pane.viewport()->mapToGlobal(To), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(p.Pane.viewport(), &move);
    QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, To);
  };
  // Within one cell: no cell selection.
  const QPoint right = p.JumpRect(n - 2).center();
  drag(right - QPoint(40, 0), right);
  EXPECT_FALSE(table->IsCellSelected(0, 1));
  // From the left cell (on the nested table) into the right one: both cells, no jump.
  drag(p.JumpRect(n - 3).center(), right);
  EXPECT_TRUE(table->IsCellSelected(0, 0));
  EXPECT_TRUE(table->IsCellSelected(0, 1));
  EXPECT_TRUE(jumps.empty());
  QApplication::clipboard()->clear();
  QTest::keyClick(&p.Pane, Qt::Key_C, Qt::ControlModifier);
  const std::string copied = QApplication::clipboard()->text().toStdString();
  EXPECT_NE(copied.find('\t'), std::string::npos) << copied;
  EXPECT_NE(copied.find("plain text"), std::string::npos) << copied;
  EXPECT_NE(copied.find("right link"), std::string::npos) << copied;
  // A new press elsewhere drops the cell selection.
  QTest::mouseClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(table->IsCellSelected(0, 0));
}

// A 3 x 3 table of texts "cRC" after one paragraph, in a viewer.
struct TGridPane {
  TRVStyle Style;
  TRichPane Pane;
  TRVTableItemInfo *Table = nullptr;
  TGridPane() {
    RegisterTableClasses();
    Pane.Style = &Style;
    Pane.resize(420, 300);
    Pane.show();
    QApplication::processEvents();
    TRichPaneRVData &d = Pane.RVData();
    d.AddTextRaw("above the table", 0, {}, 0);
    auto t = TRVTableItemInfo::CreateWithSize(3, 3, &d);
    t->BorderWidth = 4;
    t->ForEachCell([](TRVTableCellData &Cell, int32_t R, int32_t C) {
      Cell.ClearDocument();
      Cell.AddTextRaw("c" + std::to_string(R) + std::to_string(C), 0, {}, 0);
    });
    Table = t.get();
    d.AddItem("", std::move(t));
    Pane.Format();
    QApplication::processEvents();
  }
  // The table's top-left on the viewport.
  QPoint Origin() {
    TRichPaneRVData &d = Pane.RVData();
    const TRVDrawLineInfo &dli = *d.DrawLines[Table->DrawItemNo];
    return QPoint(dli.Left - d.GetHScrollOffset(), dli.Top - d.GetVScrollOffset());
  }
  QPoint Cell(int32_t R, int32_t C) {
    const TRVTableCellData &cell = *Table->GetCell(R, C);
    return Origin() + QPoint(cell.Left + cell.Width / 2, cell.Top + cell.Height / 2);
  }
  int32_t Border() { return (Table->BorderWidth + Table->BorderHSpacing + Table->CellBorderWidth) / 2; }
  QPoint LeftBorder(int32_t R) { return QPoint(Origin().x() + Border(), Cell(R, 0).y()); }
  QPoint TopBorder(int32_t C) { return QPoint(Cell(0, C).x(), Origin().y() + Border()); }
  std::string Selected() {
    std::string s;
    for (int32_t r = 0; r < 3; ++r) {
      if (r) s += '/';
      for (int32_t c = 0; c < 3; ++c) s += Table->IsCellSelected(r, c) ? 'x' : '.';
    }
    return s;
  }
};

TEST(TableLinks, BorderClicksSelectRowsAndColumnsAndShiftClicksExtendCells) {
  TGridPane p;
  QWidget *vp = p.Pane.viewport();
  // Over the left border the row-selection arrow; a click selects the row under the pointer.
  QTest::mouseMove(vp, p.LeftBorder(1));
  EXPECT_EQ(vp->cursor().shape(), Qt::BitmapCursor);
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, p.LeftBorder(1));
  EXPECT_EQ(p.Selected(), ".../xxx/...");
  QTest::mouseMove(vp, p.TopBorder(2));
  EXPECT_EQ(vp->cursor().shape(), Qt::BitmapCursor);
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, p.TopBorder(2));
  EXPECT_EQ(p.Selected(), "..x/..x/..x");
  // A click in a cell, then Shift+click in another: the rectangle between them.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, p.Cell(0, 0));
  EXPECT_EQ(p.Selected(), ".../.../...");
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, p.Cell(2, 1));
  EXPECT_EQ(p.Selected(), "xx./xx./xx.");
  QApplication::clipboard()->clear();
  QTest::keyClick(&p.Pane, Qt::Key_C, Qt::ControlModifier);
  const std::string copied = QApplication::clipboard()->text().toStdString();
  EXPECT_NE(copied.find("c00\tc01"), std::string::npos) << copied;
  EXPECT_NE(copied.find("c20\tc21"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("c02"), std::string::npos) << copied;
  // Dragging from cell to cell still selects.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, p.Cell(1, 1));
  QMouseEvent move(QEvent::MouseMove, p.Cell(2, 2), vp->mapToGlobal(p.Cell(2, 2)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, p.Cell(2, 2));
  EXPECT_EQ(p.Selected(), ".../.xx/.xx");
  // A press above the table drops the cell selection.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
  EXPECT_EQ(p.Selected(), ".../.../...");
  // A drag released outside the table ends there: moving back over the cells with the button
  // up selects nothing more.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, p.Cell(0, 0));
  QMouseEvent over(QEvent::MouseMove, p.Cell(1, 0), vp->mapToGlobal(p.Cell(1, 0)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &over);
  EXPECT_EQ(p.Selected(), "x../x../...");
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
  EXPECT_FALSE(p.Table->MouseSelecting);
  QTest::mouseMove(vp, p.Cell(2, 2));
  EXPECT_EQ(p.Selected(), "x../x../...");
}

TEST(TableLinks, CellHintsAreTheDefaultOfTheirItems) {
  TGridPane p;
  QWidget *vp = p.Pane.viewport();
  p.Pane.Options |= rvoShowItemHints;
  TRVTableCellData &cell = *p.Table->GetCell(1, 1);
  cell.Hint = "cell hint";
  // Beside the cell's short text: no item there, the cell's hint.
  QTest::mouseMove(vp, p.Cell(1, 1));
  EXPECT_EQ(vp->toolTip().toStdString(), "cell hint");
  // On the cell's text (its start), the item's own hint wins.
  cell.ItemAt(0)->Hint = "item hint";
  const QPoint onText = p.Origin() + QPoint(cell.Left + p.Table->CellPadding + 2,
                                            cell.Top + p.Table->CellPadding + cell.GetVAlignOffset() + 4);
  QTest::mouseMove(vp, onText);
  EXPECT_EQ(vp->toolTip().toStdString(), "item hint");
  QTest::mouseMove(vp, p.Cell(1, 1));
  EXPECT_EQ(vp->toolTip().toStdString(), "cell hint");
  QTest::mouseMove(vp, p.Cell(0, 0));
  EXPECT_EQ(vp->toolTip().toStdString(), "");
  // A hint that looks like markup shows as given: no tag changes the type, no picture loads.
  for (const char *given : {"<b>bold</b> <i>x</i>", "<img src=\"/tmp/picture.png\"> x", "a &amp; b"}) {
    cell.Hint = given;
    QTest::mouseMove(vp, p.Cell(0, 0));
    QTest::mouseMove(vp, p.Cell(1, 1));
    // Qt shows a tool tip as rich text only when it looks like markup.
    const QString tip = vp->toolTip();
    QTextDocument shown;
    if (Qt::mightBeRichText(tip)) shown.setHtml(tip);
    else shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText().toStdString(), given);
  }
}

} // namespace
