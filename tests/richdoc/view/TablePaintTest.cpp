// Table painting as display lists on the test canvas, hit-testing and the cell selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

struct TPaintDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TPaintDoc() { D.SetOptions(D.GetOptions() | rvoAllowSelection); }
  TRVTableItemInfo &Table(int32_t Rows, int32_t Cols, int32_t Avail) {
    auto t = TRVTableItemInfo::CreateWithSize(Rows, Cols, &D);
    TRVTableItemInfo &ref = *t;
    D.AddItem("", std::move(t));
    ref.Color = clNone;
    ref.LayoutTable(Avail, ref.FormattingInfo, Canvas, true, false);
    return ref;
  }
};

// Lines and shapes only (no text records).
std::vector<std::string> Shapes(const TTestCanvas &C) {
  std::vector<std::string> r;
  for (const std::string &l : C.RecordLines())
    if (l.rfind("text", 0) != 0) r.push_back(l);
  return r;
}

const TRect Clip{0, 0, 800, 600};

TEST(TablePaint, RaisedTableBorderAndLoweredCellBorders) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(1, 2, 30);
  t.BorderWidth = 1;
  t.CellBorderWidth = 1;
  // The border widths are set after the first layout, so the table is laid out again to get cell
  // positions that include them.
  t.LayoutTable(30, t.FormattingInfo, d.Canvas, true, false);
  // Clears what layout recorded, so the comparison sees only what PaintTable draws.
  d.Canvas.ClearRecords();
  t.PaintTable(10, 20, Clip, 0, d.Canvas, d.Style);
  // The document's background (clWindow) is white like clBtnHighlight: the raised light side
  // is drawn in clBtnFace. Every line is one pixel longer; vertical lines end past the box.
  const std::vector<std::string> want = {
      "line 10,20-40,20 pen=8000000F,1,solid", "line 10,20-10,43 pen=8000000F,1,solid",
      "line 10,42-40,42 pen=80000010,1,solid", "line 39,20-39,43 pen=80000010,1,solid",
      "line 13,23-24,23 pen=80000010,1,solid", "line 13,23-13,40 pen=80000010,1,solid",
      "line 13,39-24,39 pen=80000014,1,solid", "line 23,23-23,40 pen=80000014,1,solid",
      "line 26,23-37,23 pen=80000010,1,solid", "line 26,23-26,40 pen=80000010,1,solid",
      "line 26,39-37,39 pen=80000014,1,solid", "line 36,23-36,40 pen=80000014,1,solid",
  };
  EXPECT_EQ(Shapes(d.Canvas), want);
  // PaintTable keeps the origin it was given in DrawLeft and DrawTop; hit tests elsewhere can read
  // the painted position from them.
  EXPECT_EQ(t.DrawLeft, 10);
  EXPECT_EQ(t.DrawTop, 20);
}

// A colour border of width 2 takes two paths. With all four sides visible it is drawn as one
// framed rectangle. With a side hidden it becomes one-pixel lines, one ring per pixel of width,
// covering only the visible sides.
TEST(TablePaint, ColorBorderIsOneFrameOrRingsOfTheVisibleSides) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(1, 1, 20);
  t.BorderWidth = 2;
  t.BorderStyle = rvtbColor;
  t.BorderColor = clRed;
  t.LayoutTable(20, t.FormattingInfo, d.Canvas, true, false);
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  // Expected coordinates come from the laid-out size, so the test does not depend on how layout
  // splits the 20 pixels.
  const int32_t w = t.FormattingInfo.TableWidth, h = t.FormattingInfo.TableHeight;
  std::vector<std::string> shapes = Shapes(d.Canvas);
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes[0],
            "rect 0,0," + std::to_string(w) + "," + std::to_string(h) + " pen=0000FF,2,insideframe brush=clear");
  // Hiding only the left side is enough to leave the single-rectangle path.
  t.VisibleBorders.Left = false;
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  shapes = Shapes(d.Canvas);
  // Two rings of top, bottom and right lines, each ring one pixel inside the previous.
  const std::string W = std::to_string(w), R1 = std::to_string(w - 1), R2 = std::to_string(w - 2);
  const std::string B1 = std::to_string(h - 1), B2 = std::to_string(h - 2);
  const std::vector<std::string> want = {
      "line 0,0-" + W + ",0 pen=0000FF,1,solid",
      "line 0," + B1 + "-" + W + "," + B1 + " pen=0000FF,1,solid",
      "line " + R1 + ",0-" + R1 + "," + std::to_string(h) + " pen=0000FF,1,solid",
      "line 1,1-" + R1 + ",1 pen=0000FF,1,solid",
      "line 1," + B2 + "-" + R1 + "," + B2 + " pen=0000FF,1,solid",
      "line " + R2 + ",1-" + R2 + "," + B1 + " pen=0000FF,1,solid",
  };
  // Only the first six records are the border rings. Any cell drawing that follows is not part of
  // this check.
  EXPECT_EQ(std::vector<std::string>(shapes.begin(), shapes.begin() + 6), want);
}

// Grid lines depend on rvtsEditMode. Without it, a table with no borders and no colour records no
// shapes at all. With it, the table and each cell get one dotted frame each.
TEST(TablePaint, GridLinesOnlyInAWritableEditor) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(1, 2, 30);
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  EXPECT_TRUE(Shapes(d.Canvas).empty());
  t.TableState |= rvtsEditMode;
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  const std::vector<std::string> shapes = Shapes(d.Canvas);
  ASSERT_EQ(shapes.size(), 3u); // the table and its two cells
  for (const std::string &l : shapes) EXPECT_NE(l.find("pen=8000000F,1,dot"), std::string::npos) << l;
}

// A cell hides all its sides and the spacing is -1, so its left side falls under the right border
// of (0, 0). A dotted grid line is drawn only for sides that no neighbour's border covers.
TEST(TablePaint, HiddenSideCoveredByANeighboursBorderDrawsNoGridLine) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(1, 2, 40);
  t.TableState |= rvtsEditMode;
  t.CellBorderWidth = 1;
  // A negative horizontal spacing pulls the second cell one pixel left, onto the first cell's
  // border.
  t.CellHSpacing = -1;
  t.GetCell(0, 1)->VisibleBorders.SetAll(false);
  t.LayoutTable(40, t.FormattingInfo, d.Canvas, true, false);
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  int dots = 0;
  for (const std::string &l : Shapes(d.Canvas))
    if (l.find(",dot") != std::string::npos) ++dots;
  // The table's own grid frame, then top, bottom and right of cell (0, 1); its left side lies
  // under the right border of (0, 0).
  EXPECT_EQ(dots, 4);
}

// Cells with a colour get a fill record. Selected cells are filled with the style's SelColor
// instead, which is navy here.
TEST(TablePaint, CellBackgroundsAndSelectionColour) {
  TPaintDoc d;
  d.Style.SelColor = clNavy;
  TRVTableItemInfo &t = d.Table(2, 2, 40);
  t.GetCell(0, 1)->Color = clYellow;
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  const TRVTableCellData &c = *t.GetCell(0, 1);
  const std::string box = std::to_string(c.Left) + "," + std::to_string(c.Top) + "," +
                          std::to_string(c.Left + c.Width) + "," + std::to_string(c.Top + c.Height);
  // Only cell (0, 1) has a colour, so exactly one fill is recorded: the cell's own box with the
  // yellow brush, written as 00FFFF.
  EXPECT_EQ(Shapes(d.Canvas), std::vector<std::string>{"fill " + box + " brush=00FFFF"});
  // Selecting row 1 of a 2 x 2 table selects both of its cells. That adds two fills whose brush is
  // the navy SelColor, recorded as 800000.
  t.SelectRows(1, 1);
  d.Canvas.ClearRecords();
  t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
  EXPECT_EQ(Shapes(d.Canvas).size(), 3u); // the yellow cell and the two selected cells
  for (const std::string &l : Shapes(d.Canvas))
    if (l.find("00FFFF") == std::string::npos) EXPECT_NE(l.find("brush=800000"), std::string::npos) << l;
}

// Each case gives the one cell a 12 x 12 picture and counts the image records. Stretched and
// centred draw it once and tiled repeats it to cover the cell. With the colour style the picture
// is not drawn.
TEST(TablePaint, BackgroundPicturesStretchedTiledAndCentred) {
  struct TCase {
    TRVItemBackgroundStyle Style;
    size_t Images;
  };
  for (TCase c : {TCase{rvbsStretched, 1}, TCase{rvbsCentered, 1}, TCase{rvbsTiled, 6}, TCase{rvbsColor, 0}}) {
    TPaintDoc d;
    TRVTableItemInfo &t = d.Table(1, 1, 40);
    TRVTableCellData &cell = *t.GetCell(0, 0);
    // BestHeight is set before a second layout, so the cell height that the tile count depends on
    // is fixed.
    cell.BestHeight = 20;
    t.LayoutTable(40, t.FormattingInfo, d.Canvas, true, false);
    TBitmap pic(12, 12);
    cell.SetBackgroundImage(&pic);
    cell.SetBackgroundStyle(c.Style);
    d.Canvas.ClearRecords();
    t.PaintTable(0, 0, Clip, 0, d.Canvas, d.Style);
    size_t images = 0;
    std::string first;
    for (const std::string &l : Shapes(d.Canvas))
      if (l.rfind("image", 0) == 0) {
        // Remembers the first image record, because the stretched case checks where it starts.
        if (images++ == 0) first = l;
      }
    EXPECT_EQ(images, c.Images) << int(c.Style) << " cell " << cell.Width << "x" << cell.Height;
    // A stretched picture is drawn into the cell's full rectangle, from its left-top corner to
    // left + width, top + height.
    if (c.Style == rvbsStretched)
      EXPECT_EQ(first.rfind("image " + std::to_string(cell.Left) + "," + std::to_string(cell.Top) + "," +
                                std::to_string(cell.Left + cell.Width) + "," + std::to_string(cell.Top + cell.Height),
                            0),
                0u)
          << first;
  }
}

// GetCellAt answers true only inside a cell's content area. The cell's one-pixel frame and points
// outside the table give false.
TEST(TableHit, CellAtAndBorders) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(2, 2, 60);
  const TRVTableCellData &c = *t.GetCell(1, 1);
  int32_t r = -1, col = -1;
  EXPECT_TRUE(t.GetCellAt(c.Left + 2, c.Top + 2, r, col));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(col, 1);
  EXPECT_FALSE(t.GetCellAt(c.Left, c.Top + 2, r, col)); // its one-pixel frame
  EXPECT_FALSE(t.GetCellAt(c.Left + c.Width - 1, c.Top + 2, r, col));
  EXPECT_FALSE(t.GetCellAt(-5, 3, r, col));
  int32_t a = 0, b = 0;
  // GetColumnBorderAt returns the index of the vertical border line under x. With two columns: 0
  // is the left edge, 1 is the line between them and 2 is the right edge. Inside a cell it returns
  // -1.
  EXPECT_EQ(t.GetColumnBorderAt(1, a, b), 0);
  EXPECT_EQ(t.GetColumnBorderAt(t.FormattingInfo.TableWidth - 1, a, b), 2);
  EXPECT_EQ(t.GetColumnBorderAt(c.Left - 1, a, b), 1);
  EXPECT_EQ(t.GetColumnBorderAt(c.Left + 10, a, b), -1);
  EXPECT_EQ(t.GetRowBorderAt(1, a, b), 0);
  TRVIntegerList list;
  for (int v : {0, 10, 20, 30}) list.AddValue(v);
  // FindRowIndexBefore returns the index of the last list value not above y. For 25 in {0, 10, 20,
  // 30} that is 2, and for 35 it is 3. Values before the first entry give 0.
  EXPECT_EQ(TRVTableItemInfo::FindRowIndexBefore(25, list), 2);
  EXPECT_EQ(TRVTableItemInfo::FindRowIndexBefore(35, list), 3);
  EXPECT_EQ(TRVTableItemInfo::FindRowIndexBefore(-3, list), 0);
}

// Dragging from (0, 0) to (2, 1) lands on a slot covered by the merged cell at (1, 1). The
// selection grows to hold that whole cell, whose span reaches column 2, so the bounds become 3 x
// 3.
TEST(TableSelection, DragWithSpansCoversWholeCells) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(3, 3, 90);
  ASSERT_TRUE(t.MergeCellRange(1, 1, 2, 2, true)); // (1,1) spans rows 1..2 and columns 1..2
  ASSERT_TRUE(t.StartCellSelection(0, 0));
  t.ExtendCellSelection(2, 1);
  int32_t top, left, rows, cols;
  ASSERT_TRUE(t.GetSelectionBounds(false, top, left, rows, cols));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 3); // the corner cell's span reaches column 2
  EXPECT_TRUE(t.IsCellSelected(0, 2));
  EXPECT_TRUE(t.IsCellSelected(2, 2)); // covered by (1, 1)
  // While selected, the merged cell carries the 0x40 bit in StateFlags. DeselectCells clears it
  // again.
  EXPECT_TRUE(t.GetCell(1, 1)->StateFlags & 0x40);
  t.DeselectCells();
  EXPECT_FALSE(t.IsCellSelected(0, 0));
  EXPECT_FALSE(t.GetCell(1, 1)->StateFlags & 0x40);
  // With rvtoNoCellSelect set, StartCellSelection refuses to start.
  t.Options |= rvtoNoCellSelect;
  EXPECT_FALSE(t.StartCellSelection(0, 0));
}

// ClickBorder on the table's left edge, at a y inside row 1, selects that whole row. On the top
// edge, at an x inside column 1, it selects that whole column. A click inside a cell selects
// nothing and returns false.
TEST(TableSelection, BorderClicksSelectRowsAndColumns) {
  TPaintDoc d;
  TRVTableItemInfo &t = d.Table(3, 2, 60);
  const TRVTableCellData &c = *t.GetCell(1, 0);
  ASSERT_TRUE(t.ClickBorder(1, c.Top + 3));
  int32_t top, left, rows, cols;
  ASSERT_TRUE(t.GetSelectionBounds(false, top, left, rows, cols));
  EXPECT_EQ(top, 1);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
  ASSERT_TRUE(t.ClickBorder(t.GetCell(0, 1)->Left + 3, 1));
  ASSERT_TRUE(t.GetSelectionBounds(false, top, left, rows, cols));
  EXPECT_EQ(left, 1);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 1);
  EXPECT_FALSE(t.ClickBorder(c.Left + 3, c.Top + 3)); // inside a cell
}

} // namespace
