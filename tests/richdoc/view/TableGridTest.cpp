// Grid operations: the edge cases of inserting and deleting rows and columns across spans,
// and random operation sequences against the grid invariants.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "richdoc/view/RVTable.h"

namespace {

// Builds a bare Rows x Cols table with no document around it, so these tests see only the grid of
// cells and spans.
std::unique_ptr<TRVTableItemInfo> Grid(int32_t Rows, int32_t Cols) {
  return TRVTableItemInfo::CreateWithSize(Rows, Cols, nullptr);
}

// "r,c:RxC" for each cell, row by row.
std::string Shape(const TRVTableItemInfo &T) {
  std::string s;
  // Only cells that exist are visited; slots covered by a span add nothing, so a 2 x 3 table whose
  // first row is merged reads "0,0:1x3 1,0:1x1 1,1:1x1 1,2:1x1".
  T.ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
    s += (s.empty() ? "" : " ") + std::to_string(r) + "," + std::to_string(c) + ":" + std::to_string(cell.RowSpan) +
         "x" + std::to_string(cell.ColSpan);
  });
  return s;
}

TEST(TableGrid, InsertColumnInsideASpanWidensIt) {
  auto t = Grid(2, 3);
  // The arguments are row, column, column count, row count: here the whole first row, three wide
  // and one high.
  ASSERT_TRUE(t->MergeCellRange(0, 0, 3, 1, true));
  // Index 1 falls inside the 0..2 span, so the span grows to four columns while row 1 gets a plain
  // new cell.
  t->InsertColumns(1, 1, -1, false);
  EXPECT_EQ(t->ColCount(), 4);
  EXPECT_EQ(Shape(*t), "0,0:1x4 1,0:1x1 1,1:1x1 1,2:1x1 1,3:1x1");
  EXPECT_TRUE(t->RowList.CheckGrid());
  // Appending never widens a span.
  t->InsertColumns(4, 2, -1, false);
  EXPECT_EQ(t->GetCell(0, 0)->ColSpan, 4);
  EXPECT_NE(t->GetCell(0, 4), nullptr);
  EXPECT_TRUE(t->RowList.CheckGrid());
}

TEST(TableGrid, InsertRowsCopyingASpanningRow) {
  auto t = Grid(1, 3);
  ASSERT_TRUE(t->MergeCellRange(0, 0, 2, 1, true));
  t->GetCell(0, 0)->BestHeight = 40;
  t->GetCell(0, 0)->Color = 0x123456;
  // The new rows take row 0's 1x2 span, colour and best height, and the table's selection covers
  // rows 1 to 2 (start 1, delta 1).
  t->InsertRows(1, 2, 0, true);
  EXPECT_EQ(Shape(*t), "0,0:1x2 0,2:1x1 1,0:1x2 1,2:1x1 2,0:1x2 2,2:1x1");
  EXPECT_EQ(t->GetCell(1, 0)->Color, 0x123456);
  EXPECT_EQ(t->GetCell(2, 0)->BestHeight, 40);
  EXPECT_EQ(t->SelStartRow, 1);
  EXPECT_EQ(t->SelRowDelta, 1);
  EXPECT_TRUE(t->RowList.CheckGrid());
}

TEST(TableGrid, DeletingRowsShrinksAndSplitsSpans) {
  auto a = Grid(3, 2);
  ASSERT_TRUE(a->MergeCellRange(0, 0, 1, 3, true));
  // The three-row span loses its middle row, so the same cell is now two rows high.
  a->DeleteRows(1, 1, false);
  EXPECT_EQ(a->GetCell(0, 0)->RowSpan, 2);
  EXPECT_TRUE(a->RowList.CheckGrid());

  auto b = Grid(4, 2);
  ASSERT_TRUE(b->MergeCellRange(1, 0, 1, 3, true));
  b->GetCell(1, 0)->BestHeight = 90;
  // The span covering rows 1..3 loses row 1, so it moves to row 0 with two rows; its best height
  // of 90 becomes 60, which is 90 scaled by the 2 of 3 rows kept.
  b->DeleteRows(0, 2, false);
  EXPECT_EQ(Shape(*b), "0,0:2x1 0,1:1x1 1,1:1x1");
  EXPECT_EQ(b->GetCell(0, 0)->BestHeight, 60);
  EXPECT_TRUE(b->RowList.CheckGrid());
}

TEST(TableGrid, DeletingColumnsShrinksAndSplitsSpans) {
  auto t = Grid(2, 4);
  ASSERT_TRUE(t->MergeCellRange(0, 1, 3, 1, true));
  // The span over columns 1..3 loses column 1 and now starts at column 0 with a width of 2.
  t->DeleteColumns(0, 2, false);
  EXPECT_EQ(Shape(*t), "0,0:1x2 1,0:1x1 1,1:1x1");
  EXPECT_TRUE(t->RowList.CheckGrid());
  t->DeleteColumns(0, 2, false);
  EXPECT_EQ(t->RowCount(), 0);
  t->DeleteColumns(0, 1, false); // an empty table ignores deletes
}

TEST(TableGrid, BadArgumentsChangeNothing) {
  auto t = Grid(2, 2);
  const std::string before = Shape(*t);
  // Each call below throws, and the shape is compared afterwards to show that a refused call
  // leaves the grid as it was.
  EXPECT_THROW(t->InsertColumns(3, 1, -1, false), ERichPaneError);
  EXPECT_THROW(t->InsertColumns(0, -1, -1, false), ERichPaneError); // would shrink spans
  EXPECT_THROW(t->InsertRows(0, 1, 2, false), ERichPaneError);
  EXPECT_THROW(t->DeleteRows(0, 3, false), ERichPaneError);
  EXPECT_THROW(t->DeleteColumns(2, 1, false), ERichPaneError);
  // A count of zero is accepted and changes nothing.
  t->InsertRows(1, 0, -1, false);
  EXPECT_EQ(Shape(*t), before);
}

TEST(TableGrid, DeleteEmptyRowsKeepsSpansConsistent) {
  auto t = Grid(4, 2);
  // Rows 1 and 2 end up with no cell of their own.
  ASSERT_TRUE(t->MergeCellRange(0, 0, 2, 3, true));
  t->DeleteEmptyRows();
  EXPECT_EQ(Shape(*t), "0,0:1x2 1,0:1x1 1,1:1x1");
  EXPECT_TRUE(t->RowList.CheckGrid());
}

// Random operation sequences: after every operation the grid is whole (every slot covered
// once, spans inside the grid).
TEST(TableGrid, RandomOperationSequencesKeepTheInvariants) {
  std::mt19937 rng(1515);
  auto pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    auto t = Grid(pick(1, 4), pick(1, 4));
    std::string log;
    for (int step = 0; step < 25; ++step) {
      // With no rows, rows - 1 would be -1 and the inclusive ranges given to pick below would be
      // empty.
      if (t->RowList.IsEmpty()) break;
      const int32_t rows = t->RowCount(), cols = t->ColCount();
      const int op = pick(0, 6);
      try {
        switch (op) {
        case 0:
        case 1:
          log += " merge";
          // The result is ignored because every merge, whether it succeeds or is refused, must
          // leave a whole grid.
          t->MergeCellRange(pick(0, rows - 1), pick(0, cols - 1), pick(1, 3), pick(1, 3), pick(0, 1) == 1);
          break;
        case 2:
          log += " inscol";
          t->InsertColumns(pick(0, cols), pick(1, 2), pick(-1, cols - 1), false);
          break;
        case 3:
          log += " insrow";
          t->InsertRows(pick(0, rows), pick(1, 2), pick(-1, rows - 1), false);
          break;
        case 4:
          log += " delrow";
          t->DeleteRows(pick(0, rows - 1), pick(1, 2), pick(0, 1) == 1);
          break;
        case 5:
          log += " delcol";
          t->DeleteColumns(pick(0, cols - 1), pick(1, 2), pick(0, 1) == 1);
          break;
        default:
          log += " delempty";
          t->DeleteEmptyRows();
          break;
        }
      } catch (const ERichPaneError &) {
        log += "(refused)";
      }
      std::string why;
      // The fixed seed and the logged operations let a failing round be replayed.
      ASSERT_TRUE(t->RowList.CheckGrid(&why)) << "round " << round << log << ": " << why << " | " << Shape(*t);
    }
  }
}

} // namespace
