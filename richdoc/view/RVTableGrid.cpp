// Grid operations: inserting and deleting rows and columns with the spans that cross them.
// Without an editing layer nothing is recorded for undo and removed cells are freed.
#include <algorithm>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "richdoc/view/RVTable.h"

namespace {
// Every bad index or count in the grid operations ends here, and it is thrown before the grid is
// touched.
[[noreturn]] void RaiseIndex() { throw ERichPaneError(errRVTableInvalidIndex); }
} // namespace

// Index may equal ColCount to append. CopyFrom -1 makes plain new cells; otherwise the cell in
// column CopyFrom lends its attributes. That cell is read in each row before the row's slots
// shift, so CopyFrom needs no adjusting for Index.
void TRVTableRows::InsertColumns(int32_t Index, int32_t Count, int32_t CopyFrom, bool DivideBestWidths) {
  const int32_t cols = ColCount(), rows = this->Count();
  if (Index < 0 || Index > cols || CopyFrom < -1 || CopyFrom >= cols || Count < 0) RaiseIndex();
  if (Count == 0) return;
  // Cells that straddle the insertion point widen; their rows get empty slots.
  std::vector<uint8_t> marked(static_cast<size_t>(rows), 0);
  // When appending after the last column, nothing can straddle the insertion point.
  if (Index < cols) {
    // Rows are scanned upwards, and after a widened cell the scan resumes above its top row r0, so
    // a cell spanning several rows is widened once.
    for (int32_t r = rows - 1; r >= 0;) {
      int32_t r0 = -1, c0 = -1;
      TRVTableCellData *cell = GetMainCell(r, Index, r0, c0);
      // Straddling means starting left of Index and reaching it. With c0 = 1 and ColSpan 3
      // (columns 1..3), Index 2 or 3 widens the cell, Index 1 only pushes it right, and Index 4
      // leaves it alone.
      if (cell && c0 < Index && Index <= c0 + cell->ColSpan - 1) {
        for (int32_t k = r0; k < r0 + cell->RowSpan && k < rows; ++k) marked[static_cast<size_t>(k)] = 1;
        cell->ColSpan += Count;
        r = r0 - 1;
      } else {
        --r;
      }
    }
  }
  for (int32_t r = 0; r < rows;) {
    TRVTableRow &row = GetRow(r);
    if (marked[static_cast<size_t>(r)]) {
      // The widened cell already covers these rows, so they get empty slots rather than cells.
      for (int32_t k = 0; k < Count; ++k) row.InsertSlot(Index);
      ++r;
      continue;
    }
    // Empty when slot CopyFrom is covered by a span; the new cells then take no attributes.
    TRVTableCellData *src = CopyFrom >= 0 ? row.Cell(CopyFrom) : nullptr;
    // The copied row span stops before a row that a widened cell already covers here.
    int32_t span = 1;
    // The copied row span is also cut at the table's end, and the rows it covers below r get empty
    // slots in the loop after the insertions.
    if (src) {
      while (span < src->RowSpan && r + span < rows && !marked[static_cast<size_t>(r + span)]) ++span;
      // The source keeps its share of the widened width: BestWidth 300 with ColSpan 1 and Count 2
      // becomes 300 * 1 / 3 = 100.
      if (DivideBestWidths)
        src->BestWidth = static_cast<int32_t>(int64_t{src->BestWidth} * src->ColSpan / (Count + src->ColSpan));
    }
    for (int32_t k = 0; k < Count; ++k) {
      row.InsertSlot(Index);
      // Each new cell enters at Index and pushes the ones inserted before it to the right, so the
      // Count cells end up at Index..Index+Count-1.
      TRVTableCellData *cell = row.PutCell(Index, std::make_unique<TRVTableCellData>(&row));
      if (src) {
        cell->AssignAttributesFrom(*src, true, 1, src->ColSpan);
        cell->BestHeight = src->BestHeight;
        cell->RowSpan = span;
      }
    }
    for (int32_t k = 1; k < span; ++k)
      for (int32_t n = 0; n < Count; ++n) GetRow(r + k).InsertSlot(Index);
    // The rows that the copied span covers already got their slots, so the scan skips them.
    r += span;
  }
}

// Mirrors InsertColumns over rows: widened cells mark columns instead of rows, and the Count new
// rows are built complete before the columns are visited.
void TRVTableRows::InsertRows(int32_t Index, int32_t Count, int32_t CopyFrom, bool DivideBestHeights) {
  const int32_t rows = this->Count(), cols = ColCount();
  if (Index < 0 || Index > rows || CopyFrom < -1 || CopyFrom >= rows || Count < 0) RaiseIndex();
  if (Count == 0) return;
  std::vector<uint8_t> marked(static_cast<size_t>(cols), 0);
  if (Index < rows) {
    for (int32_t c = cols - 1; c >= 0;) {
      int32_t r0 = -1, c0 = -1;
      TRVTableCellData *cell = GetMainCell(Index, c, r0, c0);
      if (cell && r0 < Index && Index <= r0 + cell->RowSpan - 1) {
        for (int32_t k = c0; k < c0 + cell->ColSpan && k < cols; ++k) marked[static_cast<size_t>(k)] = 1;
        cell->RowSpan += Count;
        c = c0 - 1;
      } else {
        --c;
      }
    }
  }
  // Inserting shifts the source row down: Index 2, Count 3 and CopyFrom 4 read row 7. A source
  // above Index stays where it is.
  if (CopyFrom >= Index) CopyFrom += Count;
  for (int32_t k = 0; k < Count; ++k) {
    InsertRow(Index + k);
    TRVTableRow &row = GetRow(Index + k);
    // Every new row starts with a cell in each column; slots that a span covers lose their cell
    // below.
    for (int32_t c = 0; c < cols; ++c) row.AddCell();
  }
  for (int32_t c = 0; c < cols;) {
    if (marked[static_cast<size_t>(c)]) {
      // A column under a widened cell keeps no cell in the new rows.
      for (int32_t k = 0; k < Count; ++k) GetRow(Index + k).TakeCell(c);
      ++c;
      continue;
    }
    TRVTableCellData *src = CopyFrom >= 0 ? GetRow(CopyFrom).Cell(c) : nullptr;
    int32_t span = 1;
    if (src) {
      while (span < src->ColSpan && c + span < cols && !marked[static_cast<size_t>(c + span)]) ++span;
      if (DivideBestHeights)
        src->BestHeight = static_cast<int32_t>(int64_t{src->BestHeight} * src->RowSpan / (Count + src->RowSpan));
      for (int32_t k = 0; k < Count; ++k) {
        TRVTableRow &row = GetRow(Index + k);
        TRVTableCellData *cell = row.Cell(c);
        // Attributes follow the source with its row span but one column; the column span is set
        // apart because it is cut at marked columns.
        cell->AssignAttributesFrom(*src, true, src->RowSpan, 1);
        cell->BestWidth = src->BestWidth;
        cell->ColSpan = span;
        // The slots to the right that the new cell spans lose their own cells.
        for (int32_t n = 1; n < span; ++n) row.TakeCell(c + n);
      }
    }
    c += span;
  }
}

// Count past the end is clipped to the rows from Index down, except that starting at row 0 it
// raises; Count 0 does nothing. Cells are reshaped in two passes before any row is removed, so
// every GetMainCell still sees the old grid.
void TRVTableRows::DeleteRows(int32_t Index, int32_t Count, bool DivideBestHeights) {
  const int32_t rows = this->Count(), cols = ColCount();
  if (Index < 0 || Index >= rows || Count < 0 || (Index == 0 && Count > rows)) RaiseIndex();
  if (Count == 0) return;
  Count = std::min(Count, rows - Index);
  const int32_t last = Index + Count - 1;
  // Cells that start inside the range and reach below it leave an empty lower part.
  for (int32_t c = cols - 1; c >= 0;) {
    int32_t r0 = -1, c0 = -1;
    TRVTableCellData *cell = GetMainCell(last, c, r0, c0);
    // A cell that begins in the deleted rows but ends below them survives as a new cell in the
    // first row below the range, holding the rows past last. With r0 = 2, RowSpan 4 (rows 2..5),
    // Index 1 and Count 3, newSpan is 2 (rows 4..5) and the new cell gets half the best height.
    if (cell && r0 >= Index && r0 + cell->RowSpan - 1 > last) {
      const int32_t oldSpan = cell->RowSpan, oldBest = cell->BestHeight;
      const int32_t newSpan = r0 + oldSpan - (Index + Count);
      // Index + Count is a valid row here, since the cell reaches below last.
      TRVTableRow &below = GetRow(Index + Count);
      TRVTableCellData *part = below.PutCell(c0, std::make_unique<TRVTableCellData>(&below));
      part->AssignAttributesFrom(*cell, false, 1, 1);
      part->BestWidth = cell->BestWidth;
      part->ColSpan = cell->ColSpan;
      part->RowSpan = newSpan;
      part->BestHeight = static_cast<int32_t>(int64_t{newSpan} * oldBest / oldSpan);
      if (DivideBestHeights) cell->BestHeight = static_cast<int32_t>(int64_t{oldSpan - newSpan} * oldBest / oldSpan);
      // The original keeps only deleted rows and is removed with them.
      cell->RowSpan -= newSpan;
      c = c0 - 1;
    } else {
      --c;
    }
  }
  // Cells that start above the range and reach into it shrink.
  for (int32_t c = cols - 1; c >= 0;) {
    int32_t r0 = -1, c0 = -1;
    TRVTableCellData *cell = GetMainCell(Index, c, r0, c0);
    // A cell starting above the range shrinks by Count if it also reaches below the range;
    // otherwise it ends just above Index. With rows 1..3 deleted, r0 = 0 and RowSpan 5 keep 2
    // rows, and RowSpan 3 keeps 1.
    if (cell && r0 < Index && r0 + cell->RowSpan - 1 >= Index) {
      const int32_t oldSpan = cell->RowSpan;
      const int32_t newSpan = r0 + oldSpan - 1 > last ? oldSpan - Count : Index - r0;
      if (DivideBestHeights) cell->BestHeight = static_cast<int32_t>(int64_t{newSpan} * cell->BestHeight / oldSpan);
      cell->RowSpan = newSpan;
      c = c0 - 1;
    } else {
      --c;
    }
  }
  // Each call removes the row now at Index, so Count calls remove the whole range.
  for (int32_t k = 0; k < Count; ++k) DeleteRow(Index);
}

// Mirrors DeleteRows with rows and columns exchanged; the same clipping and the same two passes
// apply.
void TRVTableRows::DeleteColumns(int32_t Index, int32_t Count, bool DivideBestWidths) {
  const int32_t rows = this->Count(), cols = ColCount();
  if (Index < 0 || Index >= cols || Count < 0 || (Index == 0 && Count > cols)) RaiseIndex();
  if (Count == 0) return;
  Count = std::min(Count, cols - Index);
  const int32_t last = Index + Count - 1;
  for (int32_t r = rows - 1; r >= 0;) {
    int32_t r0 = -1, c0 = -1;
    TRVTableCellData *cell = GetMainCell(r, last, r0, c0);
    if (cell && c0 >= Index && c0 + cell->ColSpan - 1 > last) {
      const int32_t oldSpan = cell->ColSpan, oldBest = cell->BestWidth;
      const int32_t newSpan = c0 + oldSpan - (Index + Count);
      // The surviving part goes into the cell's own top row at the first column right of the
      // range, a slot the cell used to cover.
      TRVTableRow &row = GetRow(r0);
      TRVTableCellData *part = row.PutCell(Index + Count, std::make_unique<TRVTableCellData>(&row));
      part->AssignAttributesFrom(*cell, false, 1, 1);
      part->BestHeight = cell->BestHeight;
      part->RowSpan = cell->RowSpan;
      part->ColSpan = newSpan;
      part->BestWidth = static_cast<int32_t>(int64_t{newSpan} * oldBest / oldSpan);
      if (DivideBestWidths) cell->BestWidth = static_cast<int32_t>(int64_t{oldSpan - newSpan} * oldBest / oldSpan);
      cell->ColSpan -= newSpan;
      r = r0 - 1;
    } else {
      --r;
    }
  }
  for (int32_t r = rows - 1; r >= 0;) {
    int32_t r0 = -1, c0 = -1;
    TRVTableCellData *cell = GetMainCell(r, Index, r0, c0);
    if (cell && c0 < Index && c0 + cell->ColSpan - 1 >= Index) {
      const int32_t oldSpan = cell->ColSpan;
      const int32_t newSpan = c0 + oldSpan - 1 > last ? oldSpan - Count : Index - c0;
      if (DivideBestWidths) cell->BestWidth = static_cast<int32_t>(int64_t{newSpan} * cell->BestWidth / oldSpan);
      cell->ColSpan = newSpan;
      r = r0 - 1;
    } else {
      --r;
    }
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t k = 0; k < Count; ++k) GetRow(r).RemoveSlot(Index);
}

// =========================================================================================
// Table level.

namespace {
// Marks the layout stale. MeasureItem clears this flag with TableWidth at zero, which never equals
// a nonzero target, so the next layout is not skipped.
void GridChanged(TRVTableItemInfo &T) {
  T.TableState |= rvtsFormatWidthChanged;
  T.FormattingInfo.Clear();
  T.FormattingInfo.TableWidth = 0;
}
// -1 rows and columns mean no cell is selected and no cell is hit; after a grid change the old
// indices may point at moved or removed cells.
void ClearCellSelection(TRVTableItemInfo &T) {
  T.SelStartRow = T.SelStartCol = -1;
  T.SelRowDelta = T.SelColDelta = 0;
  T.HitRow = T.HitCol = -1;
}
} // namespace

// New columns never divide the copied best widths. With SelectNew the new columns become the
// selection from the top row to the bottom: Index 2 and Count 3 in a 4-row table select from (0,
// 2) with deltas 3 and 2.
void TRVTableItemInfo::InsertColumns(int32_t Index, int32_t Count, int32_t CopyFrom, bool SelectNew) {
  RowList.InsertColumns(Index, Count, CopyFrom, false);
  ClearCellSelection(*this);
  if (SelectNew && Count > 0 && RowCount() > 0) {
    SelStartRow = 0;
    SelStartCol = Index;
    SelRowDelta = RowCount() - 1;
    SelColDelta = Count - 1;
  }
  GridChanged(*this);
}

// With SelectNew the new rows become the selection across all columns.
void TRVTableItemInfo::InsertRows(int32_t Index, int32_t Count, int32_t CopyFrom, bool SelectNew) {
  RowList.InsertRows(Index, Count, CopyFrom, false);
  ClearCellSelection(*this);
  if (SelectNew && Count > 0 && ColCount() > 0) {
    SelStartRow = Index;
    SelStartCol = 0;
    SelRowDelta = Count - 1;
    SelColDelta = ColCount() - 1;
  }
  GridChanged(*this);
}

// An empty table ignores deletes instead of raising.
void TRVTableItemInfo::DeleteRows(int32_t Index, int32_t Count, bool DivideBestHeights) {
  if (RowList.IsEmpty()) return;
  RowList.DeleteRows(Index, Count, DivideBestHeights);
  ClearCellSelection(*this);
  GridChanged(*this);
}

void TRVTableItemInfo::DeleteColumns(int32_t Index, int32_t Count, bool DivideBestWidths) {
  if (RowList.IsEmpty()) return;
  RowList.DeleteColumns(Index, Count, DivideBestWidths);
  // Rows left without slots are no rows.
  if (RowList.ColCount() == 0) RowList.Clear();
  ClearCellSelection(*this);
  GridChanged(*this);
}

// The loop runs bottom-up, so deleting a row leaves the indices still to test unchanged. A row is
// empty when every slot is covered by a cell from above; DeleteRows then shortens those cells by
// one row.
void TRVTableItemInfo::DeleteEmptyRows() {
  for (int32_t r = RowCount() - 1; r >= 0; --r) {
    const TRVTableRow &row = RowList.GetRow(r);
    bool hasCell = false;
    for (int32_t c = 0; c < row.Count() && !hasCell; ++c) hasCell = row.Cell(c) != nullptr;
    if (!hasCell) DeleteRows(r, 1, false);
  }
}
