// Table services: properties by name, neighbour cells, row blocks, heading rows, cells as
// sub-documents, effective colours and the table's extra RVF property.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

struct TServicesDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TRVTableItemInfo &Table(int32_t Rows, int32_t Cols) {
    auto t = TRVTableItemInfo::CreateWithSize(Rows, Cols, &D);
    TRVTableItemInfo &ref = *t;
    D.AddItem("", std::move(t));
    return ref;
  }
};

TEST(TableServices, PropertiesByName) {
  TServicesDoc d;
  TRVTableItemInfo &t = d.Table(1, 1);
  t.FormattingInfo.TableWidth = 100;
  EXPECT_TRUE(t.SetPropertyByName("CellPadding", 5));
  EXPECT_EQ(t.CellPadding, 5);
  EXPECT_TRUE(t.TableState & rvtsFormatWidthChanged); // the next measurement lays it out again
  // Property names match without regard to case: "borderstyle" is accepted. A value outside the
  // enumeration, such as 9 for BorderStyle, is refused.
  EXPECT_TRUE(t.SetPropertyByName("borderstyle", rvtbColor));
  EXPECT_EQ(t.BorderStyle, rvtbColor);
  EXPECT_FALSE(t.SetPropertyByName("BorderStyle", 9));
  EXPECT_FALSE(t.SetPropertyByName("NoSuchProperty", 1));
  // String-valued properties go through their own overload and keep the text as given.
  EXPECT_TRUE(t.SetPropertyByName("TextColSeparator", std::string("\t")));
  EXPECT_EQ(t.TextColSeparator, "\t");
  int64_t v = 0;
  // The value is read into an int64_t. A fresh table's Color reads back as clWindow.
  ASSERT_TRUE(t.GetPropertyByName("Color", v));
  EXPECT_EQ(v, clWindow);
}

TEST(TableServices, ViewerEditingPathsApplyDirectly) {
  TServicesDoc d;
  TRVTableItemInfo &t = d.Table(2, 2);
  // TableState is reset before each change so that the flag checks afterwards show only that
  // change's effect.
  t.TableState = rvtsInserted;
  ASSERT_TRUE(t.SetPropertyByName("BorderWidth", 3));
  EXPECT_EQ(t.BorderWidth, 3);
  EXPECT_TRUE(t.TableState & rvtsFormatWidthChanged);
  t.TableState = rvtsInserted;
  // A negative best width is stored as given (-30), and the call still reports success.
  EXPECT_TRUE(t.SetCellBestWidth(1, 0, -30));
  EXPECT_EQ(t.GetCell(1, 0)->BestWidth, -30);
  EXPECT_TRUE(t.SetCellPropertyByName("VAlign", 0, 1, rvcBottom));
  EXPECT_EQ(t.GetCell(0, 1)->VAlign, rvcBottom);
  // An out-of-range VAlign value (7) and a row outside the 2x2 table (5) are both refused with
  // false.
  EXPECT_FALSE(t.SetCellPropertyByName("VAlign", 0, 1, 7));
  EXPECT_FALSE(t.SetCellBestHeight(5, 0, 10));
  t.TableState = rvtsInserted;
  t.SetCellVisibleBorders(0, 0, true, true, true, true); // unchanged: nothing happens
  EXPECT_FALSE(t.TableState & rvtsFormatWidthChanged);
  t.SetCellVisibleBorders(0, 0, false, true, true, true);
  EXPECT_FALSE(t.GetCell(0, 0)->VisibleBorders.Left);
  EXPECT_TRUE(t.TableState & rvtsFormatWidthChanged);
  // No editor: nothing opens, nothing is applied, but the cell becomes the chosen one.
  EXPECT_FALSE(t.ApplyToCells(1, 2, false));
  // EditCell fails here, but it still records (1, 1) as ChosenRow/ChosenCol.
  EXPECT_FALSE(t.EnterTable(0, 0));
  EXPECT_FALSE(t.EditCell(1, 1));
  EXPECT_EQ(t.ChosenRow, 1);
  EXPECT_EQ(t.ChosenCol, 1);
  int32_t r = 0, c = 0;
  // GetEditedCell reports -1 because no cell editor is open, even though a cell is chosen.
  t.GetEditedCell(r, c);
  EXPECT_EQ(r, -1);
  t.DetachChosenCell();
  EXPECT_EQ(t.ChosenRow, -1);
}

TEST(TableServices, NeighbourCells) {
  TServicesDoc d;
  TRVTableItemInfo &t = d.Table(3, 3);
  ASSERT_TRUE(t.MergeCellRange(0, 1, 2, 2, true)); // (0, 1) covers rows 0..1, columns 1..2
  struct TCase {
    int32_t Row, Col;
    TRVTableItemInfo::TRVCellDirection Dir;
    bool Found;
    int32_t ToRow, ToCol;
  };
  using T = TRVTableItemInfo;
  // Cells covered by the merge are skipped. Right from (0, 1) passes its covered column 2 and goes
  // on to row 1. Down from (0, 1) lands on row 2, past its covered row 1. Left from (1, 0) and Up
  // from (2, 2) both reach the merged cell (0, 1). Moving from the covered (1, 2), or Prev/Next
  // past either end of the table, finds nothing.
  const TCase cases[] = {
      {0, 0, T::rvcdLeft, false, 0, 0}, {0, 0, T::rvcdUp, false, 0, 0},   {0, 0, T::rvcdRight, true, 0, 1},
      {0, 1, T::rvcdRight, true, 1, 0}, {0, 1, T::rvcdDown, true, 2, 1},  {1, 0, T::rvcdLeft, true, 0, 1},
      {2, 2, T::rvcdNext, false, 2, 2}, {0, 0, T::rvcdPrev, false, 0, 0}, {1, 2, T::rvcdUp, false, 1, 2},
      {2, 2, T::rvcdUp, true, 0, 1},
  };
  // GetNeighbourCell moves r and col in place, so each case works on copies of its start position.
  for (const TCase &c : cases) {
    int32_t r = c.Row, col = c.Col;
    EXPECT_EQ(t.GetNeighbourCell(r, col, c.Dir, true), c.Found) << c.Row << "," << c.Col << " dir " << int(c.Dir);
    if (c.Found) {
      EXPECT_EQ(r, c.ToRow) << c.Row << "," << c.Col << " dir " << int(c.Dir);
      EXPECT_EQ(col, c.ToCol) << c.Row << "," << c.Col << " dir " << int(c.Dir);
    }
  }
}

TEST(TableServices, RowBlocksAndHeadingRows) {
  TServicesDoc d;
  TRVTableItemInfo &t = d.Table(4, 2);
  ASSERT_TRUE(t.MergeCellRange(1, 0, 1, 2, true)); // rows 1..2 of column 0
  // Row 1 starts a block that runs to row 2, so each end expands to the other. Unmerged row 3
  // expands only to itself.
  EXPECT_EQ(t.ExpandRowDown(1), 2);
  EXPECT_EQ(t.ExpandRowUp(2), 1);
  EXPECT_EQ(t.ExpandRowDown(3), 3);
  // Two heading rows would end inside the merged block of rows 1..2, while one heading row ends
  // before it. Zero heading rows gives nothing to repeat.
  t.HeadingRowCount = 2;
  EXPECT_FALSE(t.CanRepeatHeadingRows());
  t.HeadingRowCount = 1;
  EXPECT_TRUE(t.CanRepeatHeadingRows());
  t.HeadingRowCount = 0;
  EXPECT_FALSE(t.CanRepeatHeadingRows());
}

TEST(TableServices, CellsAsSubDocuments) {
  TServicesDoc d;
  TRVTableItemInfo &t = d.Table(2, 2);
  // loc is updated by each call and carries the position into the next. The sequence therefore
  // walks (0,0), (0,1), (1,0), (1,1) and then runs off the end, returning nullptr.
  TRVTableStoreSubRVData loc(0, 0);
  EXPECT_EQ(t.GetCellSubDocument(0, loc), t.GetCell(0, 0));
  EXPECT_EQ(t.GetCellSubDocument(4, loc), t.GetCell(0, 1));
  EXPECT_EQ(loc.CellCol, 1);
  EXPECT_EQ(t.GetCellSubDocument(4, loc), t.GetCell(1, 0));
  EXPECT_EQ(t.GetCellSubDocument(1, loc), t.GetCell(1, 1));
  EXPECT_EQ(t.GetCellSubDocument(4, loc), nullptr);
  EXPECT_EQ(t.GetCellSubDocument(2, loc), nullptr); // no cell selection
}

TEST(TableServices, TransparentCellTakesTheDocumentColour) {
  TServicesDoc d;
  TRVTableItemInfo &t = d.Table(1, 1);
  // With the table set to clNone and the cell left without a colour, the cell falls back to the
  // document colour. GetTableColor(true) resolves the table colour the same way, while
  // GetTableColor(false) returns it as set.
  t.Color = clNone;
  TRVTableCellData &cell = *t.GetCell(0, 0);
  EXPECT_TRUE(t.IsCellTransparent(cell));
  EXPECT_EQ(t.GetCellColor(cell), clWindow);
  EXPECT_EQ(t.GetTableColor(false), clNone);
  EXPECT_EQ(t.GetTableColor(true), clWindow);
  // A colour of the cell's own makes it opaque, whatever the table colour is.
  cell.Color = clRed;
  EXPECT_FALSE(t.IsCellTransparent(cell));
}

TEST(TableServices, FileNameIsTheTablesExtraPropertyLine) {
  RegisterTableClasses();
  TRVStyle style;
  TRVRootData doc(&style);
  // Binary saving is cleared so the RVF comes out as text and the property line can be found with
  // a string search.
  doc.SetRVFOptions(static_cast<TRVFOptions>(doc.GetRVFOptions() & ~rvfoSaveBinary));
  auto t = std::make_unique<TRVTableItemInfo>(&doc);
  t->BackgroundImageFileName = "paper.png";
  doc.AddItem("", std::move(t));
  TMemoryStream s;
  ASSERT_TRUE(doc.SaveRvf(s, false, nullptr, nullptr, clNone));
  const std::string saved = s.ToString();
  EXPECT_NE(saved.find("-60 4 0 0 0 0 \r\n\r\nfilename=paper.png\r\n1\r\n"), std::string::npos) << saved;
  TRVRootData back(&style);
  TMemoryStream in(saved);
  TColor c = clNone;
  // Loading the saved text back restores BackgroundImageFileName from that line.
  ASSERT_TRUE(back.LoadRvf(in, c, nullptr, nullptr));
  auto *read = dynamic_cast<TRVTableItemInfo *>(back.ItemAt(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->BackgroundImageFileName, "paper.png");
}

TEST(TableServices, UnusedStylesLookIntoCells) {
  TServicesDoc d;
  while (d.Style.TextStyles()->Count() < 4) d.Style.TextStyles()->AddItem();
  d.Style.TextStyles()->Items(3)->FontName = "Cell font";
  TRVTableItemInfo &t = d.Table(1, 1);
  t.GetCell(0, 0)->ClearDocument();
  t.GetCell(0, 0)->AddTextRaw("in a cell", 3, {}, 0);
  // Style 3 is used only by text inside a cell. The cell item's StyleNo is read again afterwards
  // because the styles may have been renumbered.
  d.D.DeleteUnusedStyles(true, false, false);
  const int32_t kept = t.GetCell(0, 0)->ItemAt(0)->StyleNo;
  ASSERT_LT(kept, d.Style.TextStyles()->Count());
  EXPECT_EQ(d.Style.TextStyles()->Items(kept)->FontName, "Cell font");
}

TEST(TableServices, HyperlinksInCellsContinueTheDocumentsNumbering) {
  TServicesDoc d;
  while (d.Style.TextStyles()->Count() < 2) d.Style.TextStyles()->AddItem();
  // Text style 1 is the hyperlink style used by each link below.
  d.Style.TextStyles()->Items(1)->Jump = true;
  d.D.AddTextRaw("before", 1, {}, 0);
  TRVTableItemInfo &t = d.Table(1, 2);
  TRVTableCellData &cell = *t.GetCell(0, 1);
  cell.ClearDocument();
  cell.AddTextRaw("inside", 1, {}, 0);
  // A link inside a nested table of cell (0, 0).
  TRVTableCellData &holder = *t.GetCell(0, 0);
  holder.ClearDocument();
  auto inner = TRVTableItemInfo::CreateWithSize(1, 1, &holder);
  inner->GetCell(0, 0)->ClearDocument();
  inner->GetCell(0, 0)->AddTextRaw("nested", 1, {}, 0);
  // The inner cell pointer is taken before ownership of the nested table moves into holder.
  TRVTableCellData *innerCell = inner->GetCell(0, 0);
  holder.AddItem("", std::move(inner));
  d.D.AddTextRaw("after", 1, {}, 0);
  // Format numbers the links in document order: "before" gets 0, the nested cell in (0, 0) gets 1,
  // cell (0, 1) gets 2, and "after" gets 3. Each entry records the document that holds the link.
  d.D.Format();
  ASSERT_EQ(d.D.JumpList.size(), 4u);
  EXPECT_EQ(d.D.JumpList[0].JumpId, 0);
  EXPECT_EQ(d.D.JumpList[1].Document, innerCell);
  EXPECT_EQ(d.D.JumpList[1].JumpId, 1);
  EXPECT_EQ(d.D.JumpList[2].Document, &cell);
  EXPECT_EQ(d.D.JumpList[2].JumpId, 2);
  EXPECT_EQ(d.D.JumpList[3].JumpId, 3);
  EXPECT_EQ(d.D.JumpList[3].Document, &d.D);
}

TEST(TableServices, HyperlinksOfCellsKeptFromAnEarlierFormatAreGathered) {
  // Cells laid out to plain text are not read for links in the format that laid them out; a
  // later format that keeps their layout (the same width) reads them as they are then.
  TServicesDoc d;
  while (d.Style.TextStyles()->Count() < 2) d.Style.TextStyles()->AddItem();
  d.Style.TextStyles()->Items(1)->Jump = true;
  TRVTableItemInfo &t = d.Table(1, 2);
  // Both cells start with non-link style 0, so the first Format finds no links.
  for (int32_t c = 0; c < 2; ++c) {
    t.GetCell(0, c)->ClearDocument();
    t.GetCell(0, c)->AddTextRaw("text", 0, {}, 0);
  }
  d.D.Format();
  EXPECT_TRUE(d.D.JumpList.empty());
  TRVTableCellData &cell = *t.GetCell(0, 1);
  // A format that does not make the items lay themselves out again.
  const auto formatKeepingTables = [&] { d.D.FormatLines(false, true, false, 0, &d.Canvas, false, false, false); };
  // The item becomes a link only after layout, so any link found must come from reading the kept
  // cell as it stands now.
  cell.ItemAt(0)->StyleNo = 1;
  cell.DrawLines[0]->Width = 1234; // shows whether the cell was laid out again
  formatKeepingTables();
  // The width is unchanged, so the cell was not laid out again, yet its new link is still
  // gathered.
  ASSERT_EQ(cell.DrawLines[0]->Width, 1234);
  ASSERT_EQ(d.D.JumpList.size(), 1u);
  EXPECT_EQ(d.D.JumpList[0].Document, &cell);
  // Going back to style 0 empties the list, so the list is rebuilt on each format rather than
  // added to.
  cell.ItemAt(0)->StyleNo = 0;
  formatKeepingTables();
  EXPECT_TRUE(d.D.JumpList.empty());
}

} // namespace
