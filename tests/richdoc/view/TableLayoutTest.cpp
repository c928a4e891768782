// Table layout: width distribution goldens, the edge cases of the layout rules, and
// invariants over random tables; tables formatted inside a document.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

// Text style 0 measures 10 pixels a character and 20 a line on the test canvas.
struct TLayoutDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TLayoutDoc() {
    Style.TextStyles()->ItemAt(0)->Size = 15;
    D.Width = 600;
    D.LeftMargin = D.RightMargin = 0;
  }
  TRVTableItemInfo &Add(std::unique_ptr<TRVTableItemInfo> T) {
    TRVTableItemInfo &ref = *T;
    D.AddItem("", std::move(T));
    return ref;
  }
  TRVTableItemInfo &Table(int32_t Rows, int32_t Cols) { return Add(TRVTableItemInfo::CreateWithSize(Rows, Cols, &D)); }
  void Layout(TRVTableItemInfo &T, int32_t Avail, bool Force = false) {
    T.LayoutTable(Avail, T.FormattingInfo, Canvas, Force, false);
  }
};

// An inline item whose minimal width is W.
class TMinItem : public TRVRectItemInfo {
public:
  TMinItem(TCustomRVData *RVData, int32_t AW) : TRVRectItemInfo(RVData), W(AW) { StyleNo = StyleNoPicture; }
  int32_t W;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override {
    return std::make_unique<TMinItem>(RVData, W);
  }
  int32_t GetMinWidth(const TRVDeviceScale *, TCanvas *, TCustomRVData *) override { return W; }
  int32_t GetWidth() const override { return W; }
  int32_t GetHeight() const override { return 10; }
};

void SetMin(TRVTableCellData &Cell, int32_t W) {
  Cell.ClearDocument();
  Cell.AddItem("", std::make_unique<TMinItem>(&Cell, W));
}

void SetText(TRVTableCellData &Cell, const std::string &Text) {
  Cell.ClearDocument();
  Cell.AddTextRaw(Text, 0, {}, 0);
}

std::vector<int32_t> Widths(const TRVTableItemInfo &T) {
  std::vector<int32_t> r;
  for (int i = 0; i < T.FormattingInfo.ColumnWidthList.Count(); ++i) r.push_back(T.FormattingInfo.ColumnWidthList[i]);
  return r;
}

TEST(TableLayout, TableWidthGoldens) {
  struct TCase {
    const char *Name;
    int32_t Cols, BestWidth, CellBest, Avail, TableWidth;
    std::vector<int32_t> ColumnWidths;
  };
  // Defaults: CellHSpacing 2, BorderHSpacing 2, CellPadding 1, no borders. Columns: horizontal
  // extra (cols - 1) * 2 + 4, padding 2 per column.
  const TCase cases[] = {
      {"minus 50 percent of 600 is 300", 1, -50, 0, 600, 300, {300 - 4 - 2}},
      {"an automatic table fills the width", 2, 0, 0, 600, 600, {295, 295}},
      {"ten free pixels over three columns: 3, 3, 4", 3, 0, 0, 24, 24, {3, 3, 4}},
      {"all-fixed columns give the natural width", 2, 0, 100, 600, 2 + 4 + 4 + 200, {100, 100}},
      {"a pixel width", 2, 100, 0, 600, 100, {45, 45}},
  };
  for (const TCase &c : cases) {
    TLayoutDoc d;
    TRVTableItemInfo &t = d.Table(1, c.Cols);
    t.BestWidth = c.BestWidth;
    for (int32_t k = 0; k < c.Cols; ++k) t.GetCell(0, k)->BestWidth = c.CellBest;
    d.Layout(t, c.Avail);
    EXPECT_EQ(t.FormattingInfo.TableWidth, c.TableWidth) << c.Name;
    EXPECT_EQ(Widths(t), c.ColumnWidths) << c.Name;
  }
}

TEST(TableLayout, ContentWiderThanTheTargetGrowsTheTable) {
  TLayoutDoc d;
  TRVTableItemInfo &t = d.Table(1, 1);
  t.BestWidth = 50;
  SetMin(*t.GetCell(0, 0), 100);
  d.Layout(t, 600);
  EXPECT_EQ(Widths(t), std::vector<int32_t>{100});
  EXPECT_EQ(t.FormattingInfo.TableWidth, 4 + 2 + 100);
}

TEST(TableLayout, PercentColumnAlreadyWiderKeepsItsContentWidth) {
  TLayoutDoc d;
  TRVTableItemInfo &t = d.Table(1, 2);
  t.BestWidth = 206;                // column space 200, content space 196
  t.GetCell(0, 0)->BestWidth = -10; // wants 20 - 2 = 18
  SetMin(*t.GetCell(0, 0), 50);
  t.GetCell(0, 1)->BestWidth = -50; // wants 100 - 2 = 98
  d.Layout(t, 600);
  // Column 0 keeps 50 and counts as a percentage column; column 1 gets its 98 (the free 146
  // exceed what is wanted). The 48 left go by percentage weights 18 and 98: 7 and 41.
  EXPECT_EQ(Widths(t), (std::vector<int32_t>{57, 139}));
}

TEST(TableLayout, EmptyCellMinimumIsItsParagraphIndents) {
  TLayoutDoc d;
  TParaInfo &p = *d.Style.ParaStyles()->Items(0);
  p.FirstIndent = 3;
  p.LeftIndent = 5;
  p.RightIndent = 7;
  TRVTableItemInfo &t = d.Table(1, 2);
  EXPECT_EQ(t.GetCell(0, 0)->GetMinContentWidth(nullptr, &d.Canvas), 15);
  // A document whose minimal width is 0 needs 10.
  p.FirstIndent = p.LeftIndent = p.RightIndent = 0;
  SetMin(*t.GetCell(0, 1), 0);
  EXPECT_EQ(t.GetCell(0, 1)->GetMinContentWidth(nullptr, &d.Canvas), 10);
  SetMin(*t.GetCell(0, 1), 33);
  EXPECT_EQ(t.GetCell(0, 1)->GetMinContentWidth(nullptr, &d.Canvas), 33);
}

TEST(TableLayout, SameWidthAgainTouchesNothing) {
  TLayoutDoc d;
  TRVTableItemInfo &t = d.Table(2, 2);
  SetText(*t.GetCell(1, 1), "text");
  d.Layout(t, 300);
  TRVTableCellData &cell = *t.GetCell(1, 1);
  ASSERT_GT(cell.DrawLines.Count(), 0);
  cell.ClearDrawLines();
  d.Layout(t, 300);
  EXPECT_EQ(cell.DrawLines.Count(), 0);
  d.Layout(t, 301);
  EXPECT_GT(cell.DrawLines.Count(), 0);
  cell.ClearDrawLines();
  d.Layout(t, 301, true);
  EXPECT_GT(cell.DrawLines.Count(), 0);
}

TEST(TableLayout, ColumnOverheadIsSplitEvenly) {
  TLayoutDoc d;
  TRVTableItemInfo &t = d.Table(1, 3);
  d.Layout(t, 24);
  const TRVTableItemFormattingInfo &f = t.FormattingInfo;
  ASSERT_EQ(f.ColumnLeftList.Count(), 3);
  EXPECT_EQ(f.ColumnLeftList[0], 2);
  EXPECT_EQ(f.ColumnLeftList[1], 2 + 4 + 3);
  EXPECT_EQ(f.ColumnLeftList[2], 2 + 4 + 3 + 4 + 3);
}

TEST(TableLayout, RowSpanGrowthIsProportionalOverAnchoredRows) {
  TLayoutDoc d;
  TRVTableItemInfo &t = d.Table(2, 2);
  t.GetCell(0, 1)->BestHeight = 60;
  t.GetCell(1, 1)->BestHeight = 30;
  d.Layout(t, 300);
  const int32_t h0 = t.FormattingInfo.RowHeightList[0], h1 = t.FormattingInfo.RowHeightList[1];
  ASSERT_EQ(h0, 60);
  ASSERT_EQ(h1, 30);
  const int32_t before = t.FormattingInfo.TableHeight;
  ASSERT_TRUE(t.MergeCellRange(0, 0, 1, 2, false));
  // The span's need: content + 2 paddings; its height: the rows, one spacing, four paddings.
  const int32_t spanHeight = h0 + h1 + 2 + 4;
  t.GetCell(0, 0)->BestHeight = spanHeight - 2 + 100;
  d.Layout(t, 300, true);
  EXPECT_EQ(t.FormattingInfo.TableHeight, before + 100);
  EXPECT_EQ(t.FormattingInfo.RowHeightList[0], 60 + 67); // MulDiv(60, 100, 90)
  EXPECT_EQ(t.FormattingInfo.RowHeightList[1], 30 + 33);
  EXPECT_EQ(t.GetCell(0, 0)->Height, t.FormattingInfo.RowHeightList[0] + t.FormattingInfo.RowHeightList[1] + 2 + 2 * 2);
}

// Random tables: the boxes follow the columns and rows, spans cover their region, the gaps
// between columns add up to the overhead, and an automatic table that fits is exactly as wide
// as its columns and extras.
// Lays out random tables of MinSize..MaxSize rows and columns and checks the column and row
// sums, the cell boxes and the table's size.
void CheckRandomTableLayouts(uint32_t Seed, int Rounds, int MinSize, int MaxSize) {
  std::mt19937 rng(Seed);
  auto pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
  for (int round = 0; round < Rounds; ++round) {
    TLayoutDoc d;
    const int32_t rows = pick(MinSize, MaxSize), cols = pick(MinSize, MaxSize);
    TRVTableItemInfo &t = d.Table(rows, cols);
    t.CellPadding = pick(0, 4);
    t.CellHSpacing = pick(0, 4);
    t.CellVSpacing = pick(0, 4);
    t.CellBorderWidth = pick(0, 2);
    t.BorderWidth = pick(0, 3);
    for (int m = pick(0, 3); m > 0; --m) {
      const int32_t r = pick(0, rows - 1), c = pick(0, cols - 1);
      t.MergeCellRange(r, c, pick(1, 3), pick(1, 3), true);
    }
    t.ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
      const int kind = pick(0, 5);
      if (kind == 1) cell.BestWidth = pick(10, 120);
      if (kind == 2) cell.BestWidth = -pick(5, 60);
      if (pick(0, 2) == 0) SetMin(cell, pick(0, 150));
    });
    std::string grid;
    ASSERT_TRUE(t.RowList.CheckGrid(&grid)) << grid;
    const int32_t avail = pick(50, 700);
    d.Layout(t, avail, true);
    std::string desc = "round " + std::to_string(round) + " avail " + std::to_string(avail) + ":";
    t.ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
      desc += " [" + std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(cell.RowSpan) + "x" +
              std::to_string(cell.ColSpan) + " bw" + std::to_string(cell.BestWidth) + " min" +
              std::to_string(cell.GetMinContentWidth(nullptr, &d.Canvas)) + "]";
    });
    SCOPED_TRACE(desc);
    const TRVTableItemFormattingInfo &f = t.FormattingInfo;
    ASSERT_EQ(f.ColumnWidthList.Count(), cols);
    ASSERT_EQ(f.RowHeightList.Count(), rows);
    const int32_t pad2 = 2 * t.CellPadding;
    const int32_t step = pad2 + 2 * t.CellBorderWidth + t.CellHSpacing;
    int64_t sum = 0, gaps = 0;
    for (int32_t c = 0; c < cols; ++c) {
      EXPECT_GE(f.ColumnWidthList[c], 0) << round;
      sum += f.ColumnWidthList[c];
      if (c + 1 < cols) gaps += f.ColumnLeftList[c + 1] - f.ColumnLeftList[c] - f.ColumnWidthList[c];
    }
    EXPECT_EQ(gaps, int64_t{step} * (cols - 1)) << round;
    const int32_t extra =
        (cols - 1) * t.CellHSpacing + 2 * (t.BorderWidth + t.BorderHSpacing) + cols * 2 * t.CellBorderWidth;
    EXPECT_LE(sum + extra + cols * pad2, f.TableWidth) << round;
    if (t.BestWidth == 0 && !t.HasOnlyFixedColumns()) EXPECT_EQ(sum + extra + cols * pad2, f.TableWidth) << round;
    t.ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
      int64_t w = pad2, h = 2 * t.CellPadding;
      for (int32_t k = c; k < c + cell.ColSpan; ++k) w += f.ColumnWidthList[k] + (k > c ? step : 0);
      for (int32_t k = r; k < r + cell.RowSpan; ++k)
        h += f.RowHeightList[k] + (k > r ? 2 * t.CellPadding + 2 * t.CellBorderWidth + t.CellVSpacing : 0);
      EXPECT_EQ(cell.Left, f.ColumnLeftList[c]) << round;
      EXPECT_EQ(cell.Top, f.RowTopList[r]) << round;
      EXPECT_EQ(cell.Width, w) << round << " cell " << r << "," << c;
      EXPECT_EQ(cell.Height, h) << round << " cell " << r << "," << c;
      EXPECT_LE(cell.Left + cell.Width, f.TableWidth) << round;
      EXPECT_LE(cell.Top + cell.Height, f.TableHeight) << round;
      EXPECT_GE(cell.Height - 2 * t.CellPadding, cell.DocHeight) << round;
    });
    const int32_t last = rows - 1;
    EXPECT_EQ(f.TableHeight - (f.RowTopList[last] + f.RowHeightList[last] + 2 * t.CellPadding),
              t.BorderWidth + t.BorderVSpacing + t.CellBorderWidth)
        << round;
  }
}

TEST(TableLayout, InvariantsOverRandomTables) { CheckRandomTableLayouts(15, 500, 1, 5); }

TEST(TableLayout, InvariantsOverRandomWideAndLongTables) {
  // More columns and rows than the layout keeps inside its working values.
  CheckRandomTableLayouts(16, 40, 12, 24);
}

TEST(TableLayout, TableFormatsInsideItsDocument) {
  TLayoutDoc d;
  d.D.AddTextRaw("above", 0, {}, 0);
  TRVTableItemInfo &t = d.Table(1, 2);
  t.BestWidth = -50;
  SetText(*t.GetCell(0, 1), "cell");
  d.D.AddTextRaw("below", 0, {}, 0);
  d.D.Format();
  ASSERT_EQ(d.D.DrawLines.Count(), 3);
  const TRVDrawLineInfo &item = *d.D.DrawLines.GetLine(1);
  EXPECT_EQ(item.ItemNo, 1);
  EXPECT_EQ(item.Width, 300);
  EXPECT_EQ(item.Height, t.FormattingInfo.TableHeight);
  EXPECT_GT(d.D.DrawLines.GetLine(2)->Top, item.Top + item.Height - 1);
  EXPECT_EQ(t.GetCell(0, 1)->DrawLines.Count(), 1);
}

} // namespace

namespace {

// Marks every table of the document for a new layout at its next measuring.
void InvalidateTables(TCustomRVData &Doc) {
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto *t = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(i))) {
      t->TableState |= rvtsFormatWidthChanged;
      t->ForEachCell([](TRVTableCellData &Cell, int32_t, int32_t) { InvalidateTables(Cell); });
    }
}

} // namespace

// Cells keep the style sheet they found for one layout pass only: a sheet swapped on the
// root between formats reaches the nested cells at the next format, and a cell formatted on
// its own (outside a pass) asks afresh.
TEST(TableLayout, NestedCellsFollowAStyleSheetSwappedBetweenFormats) {
  TLayoutDoc d;
  TRVStyle big;
  big.TextStyles()->ItemAt(0)->Size = 30;
  big.ParaStyles()->ItemAt(0)->LeftIndent = 7;
  TRVTableItemInfo &outer = d.Table(1, 1);
  TRVTableCellData &outerCell = *outer.GetCell(0, 0);
  outerCell.ClearDocument();
  auto innerTable = TRVTableItemInfo::CreateWithSize(1, 1, &outerCell);
  TRVTableCellData &inner = *innerTable->GetCell(0, 0);
  SetText(inner, "deep");
  outerCell.AddItem("", std::move(innerTable));

  d.D.Format();
  ASSERT_EQ(inner.DrawLines.Count(), 1);
  const int32_t smallHeight = inner.DrawLines.GetLine(0)->Height;
  const int32_t smallWidth = inner.DrawLines.GetLine(0)->Width;
  const int32_t smallLeft = inner.DrawLines.GetLine(0)->Left;

  d.D.Style = &big;
  InvalidateTables(d.D);
  d.D.Format();
  ASSERT_EQ(inner.DrawLines.Count(), 1);
  EXPECT_GT(inner.DrawLines.GetLine(0)->Height, smallHeight);
  EXPECT_GT(inner.DrawLines.GetLine(0)->Width, smallWidth);
  EXPECT_EQ(inner.DrawLines.GetLine(0)->Left, smallLeft + 7);
  EXPECT_EQ(inner.GetRVStyle(), &big);
  EXPECT_EQ(inner.GetRootDocument(), &d.D);

  d.D.Style = &d.Style;
  inner.FormatFromScratch(false);
  ASSERT_EQ(inner.DrawLines.Count(), 1);
  EXPECT_EQ(inner.DrawLines.GetLine(0)->Height, smallHeight);
  EXPECT_EQ(inner.DrawLines.GetLine(0)->Width, smallWidth);
  EXPECT_EQ(inner.DrawLines.GetLine(0)->Left, smallLeft);
}

namespace {

// Three levels of 3 x 3 tables whose innermost cells hold a short text.
void FillNested(TCustomRVData &Doc, int Depth) {
  if (Depth == 0) {
    Doc.AddTextRaw("ab", 0, {}, 0);
    return;
  }
  auto t = TRVTableItemInfo::CreateWithSize(3, 3, &Doc);
  t->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
    Cell.ClearDocument();
    FillNested(Cell, Depth - 1);
  });
  Doc.AddItem("", std::move(t));
}

// The formatting passes of the cells at each nesting level (level 0: the outer table's).
void CountPasses(TCustomRVData &Doc, size_t Level, std::vector<int32_t> &Passes) {
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto *t = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(i)))
      t->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
        if (Passes.size() <= Level) Passes.resize(Level + 1);
        Passes[Level] += Cell.PassCount();
        CountPasses(Cell, Level + 1, Passes);
      });
}

} // namespace

// Formatting a document lays each nested table out once: every cell at every level is
// formatted once per format of the document, so the work grows with the cells, not with
// the depth.
TEST(TableLayout, NestedTablesAreLaidOutOncePerFormat) {
  TLayoutDoc d;
  FillNested(d.D, 3);
  for (int format = 1; format <= 2; ++format) {
    InvalidateTables(d.D);
    d.D.Format();
    std::vector<int32_t> passes;
    CountPasses(d.D, 0, passes);
    EXPECT_EQ(passes, (std::vector<int32_t>{9 * format, 81 * format, 729 * format})) << "format " << format;
  }
}
