// The table item model: defaults, the grid and its main cells, cell data, colours and
// alignment, and merging.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

struct TFormattedDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  // The reference is taken before the move, because T is empty once ownership passes to D; the
  // table object itself stays where it is, so the reference stays usable for as long as the
  // document holds the item.
  TRVTableItemInfo &AddTable(std::unique_ptr<TRVTableItemInfo> T) {
    TRVTableItemInfo &ref = *T;
    D.AddItem("", std::move(T));
    return ref;
  }
};

// Replaces whatever the cell held with a single raw text item, passing 0 for both numeric
// arguments of AddTextRaw.
void SetText(TRVTableCellData &Cell, const std::string &Text) {
  Cell.ClearDocument();
  Cell.AddTextRaw(Text, 0, {}, 0);
}

TEST(TableModel, NewTableDefaults) {
  TRVTableItemInfo t(nullptr);
  EXPECT_EQ(t.StyleNo, StyleNoTable);
  ASSERT_EQ(t.RowCount(), 1);
  ASSERT_EQ(t.ColCount(), 1);
  TRVTableCellData *cell = t.GetCell(0, 0);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->ItemCount(), 1);
  EXPECT_EQ(cell->ItemAt(0)->StyleNo, 0);
  EXPECT_EQ(cell->ItemAt(0)->ParaNo, 0);
  EXPECT_EQ(cell->ItemRawText(0), "");
  EXPECT_EQ(t.Options, rvtoEditing | rvtoRowSizing | rvtoColSizing | rvtoRowSelect | rvtoColSelect);
  EXPECT_EQ(t.PrintOptions, rvtoHalftoneBorders | rvtoRowsSplit);
  EXPECT_EQ(t.TableState, rvtsJustCreated);
  EXPECT_EQ(t.Color, clWindow);
  EXPECT_EQ(t.CellPadding, 1);
  EXPECT_EQ(t.CellBorderStyle, rvtbLowered);
  EXPECT_EQ(t.TextRowSeparator, "\r\n");
  EXPECT_EQ(cell->VAlign, rvcVDefault);
  EXPECT_EQ(cell->Color, clNone);
  EXPECT_EQ(cell->RowSpan, 1);
  EXPECT_EQ(cell->ColSpan, 1);
  EXPECT_EQ(cell->GetTable(), &t);
  EXPECT_TRUE(t.QueryTrait(rvitFullLine));
  EXPECT_TRUE(t.QueryTrait(rvitReadsDataLines));
  EXPECT_TRUE(t.QueryTrait(4));
  EXPECT_FALSE(t.QueryTrait(rvitHoldsControl));
  EXPECT_FALSE(t.QueryStyleTrait(rvstPrintAsBitmap, nullptr));
}

// Merging a 2 x 2 block at (0, 0) leaves every slot it covers resolving to the corner cell, while
// slots outside the block resolve to themselves.
TEST(TableModel, MainCellOfSpannedSlots) {
  auto t = TRVTableItemInfo::CreateWithSize(3, 3, nullptr);
  t->RowList.MergeCells(0, 0, 2, 2, false, false);
  TRVTableCellData *corner = t->GetCell(0, 0);
  ASSERT_EQ(corner->ColSpan, 2);
  ASSERT_EQ(corner->RowSpan, 2);
  struct TCase {
    int32_t Row, Col, MRow, MCol;
  };
  for (TCase c : {TCase{1, 1, 0, 0}, TCase{0, 1, 0, 0}, TCase{1, 0, 0, 0}, TCase{2, 2, 2, 2}, TCase{1, 2, 1, 2}}) {
    // Starting at -9 shows that the call writes both outputs rather than leaving them untouched.
    int32_t mr = -9, mc = -9;
    TRVTableCellData *cell = t->RowList.GetMainCell(c.Row, c.Col, mr, mc);
    EXPECT_EQ(cell, t->GetCell(c.MRow, c.MCol)) << c.Row << "," << c.Col;
    EXPECT_EQ(mr, c.MRow);
    EXPECT_EQ(mc, c.MCol);
  }
}

TEST(TableModel, MainCellOnGridWithHolesIsNullNotAWalkOffTheGrid) {
  auto t = TRVTableItemInfo::CreateWithSize(2, 3, nullptr);
  // Empty the top row's slots: nothing covers them or the slots below.
  for (int32_t c = 0; c < 3; ++c) t->RowList.GetRow(0).TakeCell(c);
  t->RowList.GetRow(1).TakeCell(1);
  int32_t mr = 0, mc = 0;
  // Nothing to the left of or above (0, 2) covers it, so the result is null and both outputs are
  // set to -1.
  EXPECT_EQ(t->RowList.GetMainCell(0, 2, mr, mc), nullptr);
  EXPECT_EQ(mr, -1);
  EXPECT_EQ(mc, -1);
  // (1, 1) finds (1, 0), which does not cover it, then an empty row 0.
  EXPECT_EQ(t->RowList.GetMainCell(1, 1, mr, mc), nullptr);
  EXPECT_EQ(t->RowList.GetMainCell(1, 2, mr, mc), t->GetCell(1, 2));
  // Out-of-range coordinates make GetMainCell return null, while GetCell throws ERichPaneError for
  // the same kind of input.
  EXPECT_EQ(t->RowList.GetMainCell(5, 0, mr, mc), nullptr);
  EXPECT_EQ(t->RowList.GetMainCell(0, -1, mr, mc), nullptr);
  EXPECT_THROW(t->GetCell(0, 3), ERichPaneError);
  EXPECT_THROW(t->GetCell(-1, 0), ERichPaneError);
}

TEST(TableModel, HasDataStrictAndLoose) {
  struct TCase {
    const char *Name;
    int32_t StyleNo, ParaNo;
    std::string Text;
    int32_t Items;
    bool Strict, Loose;
  };
  // Strict checking counts any single empty item that does not use style 0 and paragraph 0 as
  // data. Loose checking needs text or a second item. With no items at all, both checks are false.
  const TCase cases[] = {
      {"one empty item of style 0", 0, 0, "", 1, false, false},
      {"one empty item of text style 1", 1, 0, "", 1, true, false},
      {"one empty item of paragraph 1", 0, 1, "", 1, true, false},
      {"one item with text", 0, 0, "a", 1, true, true},
      {"two items", 0, 0, "", 2, true, true},
      {"no item", 0, 0, "", 0, false, false},
  };
  for (const TCase &c : cases) {
    TRVTableItemInfo t(nullptr);
    TRVTableCellData &cell = *t.GetCell(0, 0);
    cell.ClearDocument();
    // Every item in a case is identical, so "two items" means two empty items of style 0 and
    // paragraph 0.
    for (int32_t i = 0; i < c.Items; ++i) {
      auto item = RVTextItemClass(&cell);
      item->StyleNo = c.StyleNo;
      item->ParaNo = c.ParaNo;
      cell.AppendItemAsIs(c.Text, std::move(item));
    }
    EXPECT_EQ(cell.HasData(true), c.Strict) << c.Name;
    EXPECT_EQ(cell.HasData(false), c.Loose) << c.Name;
  }
}

TEST(TableModel, VerticalAlignmentOffsets) {
  TRVTableItemInfo t(nullptr);
  t.CellPadding = 3;
  TRVTableCellData &cell = *t.GetCell(0, 0);
  cell.Height = 51;
  cell.DocHeight = 20;
  struct TCase {
    TRVCellVAlign Cell, Row;
    int32_t Offset;
  };
  // With Height 51, DocHeight 20 and padding 3, the middle offset is (51 - 20) / 2 - 3 = 15 - 3 =
  // 12, and the bottom offset is 51 - 20 - 2 * 3 = 25. A default cell takes its row's alignment,
  // while a cell's own alignment overrides a bottom row.
  for (TCase c :
       {TCase{rvcVDefault, rvcVDefault, (51 - 20) / 2 - 3}, TCase{rvcVDefault, rvcTop, 0},
        TCase{rvcBottom, rvcTop, 51 - 20 - 6}, TCase{rvcMiddle, rvcBottom, 12}, TCase{rvcTop, rvcBottom, 0}}) {
    cell.VAlign = c.Cell;
    t.RowList.GetRow(0).RowVAlign = c.Row;
    EXPECT_EQ(cell.GetVAlignOffset(), c.Offset) << int(c.Cell) << "/" << int(c.Row);
  }
  // A new row starts with rvcTop, so a default cell in a fresh row sits at offset 0.
  EXPECT_EQ(TRVTableRow(nullptr).RowVAlign, rvcTop);
}

TEST(TableModel, CellColourFallsBackToTableParagraphAndDocument) {
  TFormattedDoc f;
  TRVTableItemInfo &t = f.AddTable(std::make_unique<TRVTableItemInfo>(&f.D));
  std::string text;
  // The table is prepared for insertion into f.D before any colour is asked for, because the
  // fallbacks below read that document's paragraph style and background.
  t.BeforeInsert(&f.D, text, false);
  TRVTableCellData &cell = *t.GetCell(0, 0);
  cell.Color = clNone;
  t.Color = clNone;
  EXPECT_EQ(t.GetCellColor(cell), clWindow); // the document's background
  // Paragraph 0's background colour ranks above the document colour but below the table and cell
  // colours.
  f.Style.ParaStyles()->Items(0)->Background().Color = clBlue;
  EXPECT_EQ(t.GetCellColor(cell), clBlue);
  t.Color = clRed;
  EXPECT_EQ(t.GetCellColor(cell), clRed);
  cell.Color = clLime;
  EXPECT_EQ(t.GetCellColor(cell), clLime);
  EXPECT_EQ(cell.GetBackgroundColor(), clLime);
}

TEST(TableModel, CellBackgroundIsMadeOnlyForAPictureOrAStyle) {
  TRVTableItemInfo t(nullptr);
  TRVTableCellData &cell = *t.GetCell(0, 0);
  TBitmap empty;
  // An empty bitmap gives no background, and neither does adding the colour style afterwards. Only
  // the 2 x 2 picture makes HasBackground possible.
  cell.SetBackgroundImage(&empty);
  EXPECT_FALSE(cell.HasBackground());
  cell.SetBackgroundStyle(rvbsColor);
  EXPECT_FALSE(cell.HasBackground());
  TBitmap pic(2, 2);
  cell.SetBackgroundImage(&pic);
  ASSERT_NE(cell.GetBackgroundImage(), nullptr);
  // The cell keeps its own copy, so the caller's bitmap need not outlive it.
  EXPECT_NE(cell.GetBackgroundImage(), &pic); // a private copy
  cell.SetBackgroundImage(nullptr);
  EXPECT_FALSE(cell.HasBackground());
}

TEST(TableModel, CellAnswersTheDocumentOperations) {
  TFormattedDoc f;
  f.D.AddTextRaw("before", 0, {}, 0);
  TRVTableItemInfo &t = f.AddTable(TRVTableItemInfo::CreateWithSize(2, 2, &f.D));
  std::string text;
  t.BeforeInsert(&f.D, text, false);
  // The cell's content origin is the table's draw position plus the padding plus the cell offset:
  // 10 + 2 + 30 = 42 and 100 + 2 + 40 = 142. The scroll offsets are the negatives of these values,
  // and the client size is the box minus two paddings (50 - 4 = 46, 20 - 4 = 16).
  t.DrawLeft = 10;
  t.DrawTop = 100;
  t.CellPadding = 2;
  TRVTableCellData &cell = *t.GetCell(1, 1);
  cell.Left = 30;
  cell.Top = 40;
  cell.Width = 50;
  cell.Height = 20;
  // Top alignment keeps the vertical alignment offset at 0, so the origin's y value needs no
  // shift.
  cell.VAlign = rvcTop;
  EXPECT_EQ(cell.GetClientWidth(), 46);
  EXPECT_EQ(cell.GetClientHeight(), 16);
  EXPECT_EQ(cell.GetHScrollOffset(), -(10 + 2 + 30));
  EXPECT_EQ(cell.GetVScrollOffset(), -(100 + 2 + 40));
  int32_t x = 0, y = 0;
  cell.GetOrigin(x, y);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(y, 142);
  EXPECT_FALSE(cell.AllowsPageBreaks());
  EXPECT_EQ(cell.GetRVStyle(), &f.Style);
  int32_t itemNo = -1;
  const TRVSubDocLocation *loc = nullptr;
  cell.GetParentInfo(itemNo, loc);
  // The table is item 1 because the "before" text is item 0.
  EXPECT_EQ(itemNo, 1);
  const auto *pos = dynamic_cast<const TRVTableStoreSubRVData *>(loc);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->CellRow, 1);
  EXPECT_EQ(pos->CellCol, 1);
  int32_t r = -1, c = -1;
  EXPECT_TRUE(t.FindCellPosition(&cell, r, c));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 1);
  TRVTableStoreSubRVData a(1, 3), b(1, 1), d(2, 0);
  // The results match the column difference within one row (3 - 1 = 2) and the row difference
  // across rows (1 - 2 = -1).
  EXPECT_EQ(a.Compare(static_cast<const TRVStoreSubRVData &>(b)), 2);
  EXPECT_EQ(b.Compare(static_cast<const TRVStoreSubRVData &>(d)), -1);
}

TEST(TableModel, AttributesAndBoxCopy) {
  TRVTableItemInfo t(nullptr, 1, 2);
  TRVTableCellData &a = *t.GetCell(0, 0), &b = *t.GetCell(0, 1);
  a.Color = clRed;
  a.BestWidth = 101;
  a.BestHeight = -7;
  a.VAlign = rvcBottom;
  a.Hint = "h";
  a.VisibleBorders.Left = false;
  a.Left = 4;
  a.Height = 9;
  // The expected values match BestWidth divided by 3 (101 gives 33) and BestHeight divided by 2
  // (-7 gives -3.5, truncated to -3). The other attributes are copied unchanged.
  b.AssignAttributesFrom(a, true, 2, 3);
  EXPECT_EQ(b.Color, clRed);
  EXPECT_EQ(b.BestWidth, 33);
  EXPECT_EQ(b.BestHeight, -3); // truncation toward zero
  EXPECT_EQ(b.VAlign, rvcBottom);
  EXPECT_EQ(b.Hint, "h");
  EXPECT_FALSE(b.VisibleBorders.Left);
  // The box copy carries over position and size, which the attribute copy does not.
  b.AssignBoxFrom(a);
  EXPECT_EQ(b.Left, 4);
  EXPECT_EQ(b.Height, 9);
}

TEST(TableModel, DocumentWalksVisitEveryCell) {
  TFormattedDoc f;
  TRVTableItemInfo &t = f.AddTable(TRVTableItemInfo::CreateWithSize(2, 3, &f.D));
  ASSERT_TRUE(t.MergeCellRange(0, 1, 2, 2, true)); // 3 of 6 slots covered: 3 cells left
  SetText(*t.GetCell(1, 0), "x");
  std::vector<std::string> seen;
  // The table item of the top document comes first, followed by the single item of each of the
  // three remaining cells in row order, with (1, 0) and its "x" last.
  f.D.ForEachItem(
      nullptr,
      [&](void *, TCustomRVData &Doc, int32_t ItemNo, bool &, void *) {
        seen.push_back(std::to_string(Doc.ItemAt(ItemNo)->StyleNo) + ":" + Doc.ItemRawText(ItemNo));
      },
      nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"-60:", "0:", "0:", "0:x"}));
}

TEST(TableMerge, MergingMovesItemsOfCellsWithData) {
  auto t = TRVTableItemInfo::CreateWithSize(2, 3, nullptr);
  SetText(*t->GetCell(0, 1), "b");
  SetText(*t->GetCell(1, 0), "c");
  ASSERT_TRUE(t->MergeCellRange(0, 0, 2, 2, true));
  TRVTableCellData &main = *t->GetCell(0, 0);
  EXPECT_EQ(main.ColSpan, 2);
  EXPECT_EQ(main.RowSpan, 2);
  // The main cell keeps its own empty item first, followed by "b" and then "c". The empty cell at
  // (1, 1) has no data, so it adds nothing.
  ASSERT_EQ(main.ItemCount(), 3);
  EXPECT_EQ(main.ItemRawText(1), "b");
  EXPECT_EQ(main.ItemRawText(2), "c");
  EXPECT_EQ(t->GetCell(0, 1), nullptr);
  EXPECT_EQ(t->GetCell(1, 1), nullptr);
  EXPECT_NE(t->GetCell(1, 2), nullptr);
}

TEST(TableMerge, EmptyLinesNeedPermission) {
  auto column = TRVTableItemInfo::CreateWithSize(3, 2, nullptr);
  // Merging the first column of a 3 x 2 table leaves every row and column with a cell of its own,
  // so no permission is needed.
  EXPECT_TRUE(column->MergeCellRange(0, 0, 1, 3, false));
  auto all = TRVTableItemInfo::CreateWithSize(2, 2, nullptr);
  // Merging the whole 2 x 2 table would leave row 1 and column 1 without a cell of their own, so
  // the merge is refused and the spans stay as they were.
  EXPECT_FALSE(all->MergeCellRange(0, 0, 2, 2, false));
  EXPECT_EQ(all->GetCell(0, 0)->ColSpan, 1);
  EXPECT_TRUE(all->MergeCellRange(0, 0, 2, 2, true));
  // Not whole cells: refused.
  auto part = TRVTableItemInfo::CreateWithSize(3, 3, nullptr);
  ASSERT_TRUE(part->MergeCellRange(0, 1, 2, 2, true));
  // This range cuts through the 2 x 2 span made above, taking only part of it, so CanMerge refuses
  // it. MergeCells throws on its range instead of returning false.
  EXPECT_FALSE(part->RowList.CanMerge(0, 0, 2, 1, true));
  EXPECT_THROW(part->RowList.MergeCells(1, 0, 0, 3, true, false), ERichPaneError);
}

TEST(TableMerge, RangeBestWidth) {
  struct TCase {
    const char *Name;
    int32_t W00, W01, W10, W11, Result;
  };
  // Positive widths are pixels and negative widths are percentages. Row sums of 30 and 45 give 45.
  // Any percentage in the range replaces an absolute sum. Of two percentages, the one with the
  // larger magnitude wins. An absolute width that follows a percentage in the same row is ignored.
  const TCase cases[] = {
      {"absolute widths add up per row, the widest row wins", 10, 20, 5, 40, 45},
      {"a percentage wipes out an absolute sum", 10, -20, 5, 5, -20},
      {"of two percentages the larger", -10, -5, -30, 0, -30},
      {"absolute after a percentage does not count", -10, 50, 0, 0, -10},
  };
  for (const TCase &c : cases) {
    auto t = TRVTableItemInfo::CreateWithSize(2, 2, nullptr);
    t->GetCell(0, 0)->BestWidth = c.W00;
    t->GetCell(0, 1)->BestWidth = c.W01;
    t->GetCell(1, 0)->BestWidth = c.W10;
    t->GetCell(1, 1)->BestWidth = c.W11;
    EXPECT_EQ(t->RowList.GetRangeBestWidth(0, 0, 2, 2), c.Result) << c.Name;
  }
}

} // namespace
