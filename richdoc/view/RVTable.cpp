// Table items: rows of cells, each cell a nested document, with spans, merging, cell colours and
// backgrounds, and what the document asks of an item while it loads, styles and inserts.
#include "richdoc/view/RVTable.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "richdoc/view/RVLayoutPass.h"

namespace {
// Raises the grid's index error; the row class reaches it through TRVTableRow::RaiseIndexError,
// which its inline Cell calls from the header.
[[noreturn]] void RaiseIndex() { throw ERichPaneError(errRVTableInvalidIndex); }
} // namespace

// =========================================================================================
// Cells.

TRVTableCellData::TRVTableCellData(TRVTableRow *ARow) : TRVItemFormattedData(ARow) { AddEmptyItem(); }

// A cell freed on its own (a grid change, a table dropped while an import unwinds) takes its
// list markers out of the marker list of its document tree first: the list would keep
// pointers to them. Nothing is looked up when none of them is in a list.
TRVTableCellData::~TRVTableCellData() { RemoveMarkersFromList(0, ItemCount() - 1, true); }

// The owner list counts as a row only when AsTableRow answers one; any other owner, or none, gives
// null.
TRVTableRow *TRVTableCellData::Row() const { return OwnerList ? OwnerList->AsTableRow() : nullptr; }

void TRVTableCellData::SetRow(TRVTableRow *ARow) { OwnerList = ARow; }

TRVTableItemInfo *TRVTableCellData::GetTable() const {
  // Within a layout pass the table found at the pass's first question is kept: the layout
  // asks at every line, and the way there goes through the row and the row list.
  if (const uint64_t pass = TRVLayoutPass::Current(); pass != 0 && FKeptPass == pass) return FTable;
  // Outside a layout pass (Current is 0), or in a pass other than the kept one, the table is
  // looked up afresh each time; nothing is stored on this path.
  return FindTable();
}

TRVTableItemInfo *TRVTableCellData::FindTable() const {
  // A cell that has an undo owner answers no table, so everything asking through GetTable falls
  // back to its no-table values (no padding, own colour, zero origin).
  if (UndoOwner) return nullptr;
  TRVTableRow *row = Row();
  return row && row->OwnerRows ? row->OwnerRows->OwnerTable : nullptr;
}

void TRVTableCellData::AddEmptyItem() {
  auto item = RVTextItemClass(this);
  item->StyleNo = 0;
  item->ParaNo = 0;
  // A new cell always holds this one item, so HasData and the layout never see a cell without
  // items.
  AppendItemAsIs(std::string(), std::move(item));
}

void TRVTableCellData::SetColor(TColor Value) { Color = Value; }

void TRVTableCellData::SetBackgroundImage(const TGraphic *Picture) {
  // Passing the cell's own picture back changes nothing; any other non-empty picture is cloned, so
  // the caller keeps ownership of its own.
  if (Picture == FBackgroundImage.get()) return;
  if (!Picture || Picture->Empty()) FBackgroundImage.reset();
  else FBackgroundImage = Picture->Clone();
}

void TRVTableCellData::SetBackgroundStyle(TRVItemBackgroundStyle Value) { FBackgroundStyle = Value; }

// Copies look, borders and hint but not spans, box or content; with Divide the best sizes are
// split. For example, BestWidth 300 with ColDivisor 3 gives 100, and a percentage -60 gives -20. A
// divisor of 0 keeps the value.
void TRVTableCellData::AssignAttributesFrom(const TRVTableCellData &Source, bool Divide, int32_t RowDivisor,
                                            int32_t ColDivisor) {
  Color = Source.Color;
  BorderColor = Source.BorderColor;
  BorderLightColor = Source.BorderLightColor;
  VisibleBorders.Assign(Source.VisibleBorders);
  VAlign = Source.VAlign;
  SetBackgroundImage(Source.GetBackgroundImage());
  FBackgroundStyle = Source.FBackgroundStyle;
  BackgroundImageFileName = Source.BackgroundImageFileName;
  Hint = Source.Hint;
  if (Divide) {
    BestWidth = ColDivisor != 0 ? Source.BestWidth / ColDivisor : Source.BestWidth;
    BestHeight = RowDivisor != 0 ? Source.BestHeight / RowDivisor : Source.BestHeight;
  }
}

void TRVTableCellData::AssignBoxFrom(const TRVTableCellData &Source) {
  Left = Source.Left;
  Top = Source.Top;
  Width = Source.Width;
  Height = Source.Height;
}

bool TRVTableCellData::HasData(bool Strict) {
  // The editing document is the one asked, so a cell being edited is judged by what is being
  // edited.
  TCustomRVData *doc = GetEditingDocument();
  if (doc->ItemCount() > 1) return true;
  if (doc->ItemCount() == 0) return false;
  const TCustomRVItemInfo *item = doc->ItemAt(0);
  // A single item that is not text, or text that is not empty, always counts as data in both
  // modes.
  if (!item->IsText() || !doc->ItemRawText(0).empty()) return true;
  // Strict mode still counts an empty item with a text style or paragraph other than 0 as data,
  // e.g. StyleNo 2 gives true.
  if (Strict) return !(item->StyleNo == 0 && item->ParaNo == 0);
  return false;
}

int32_t TRVTableCellData::GetVAlignOffset() {
  TRVCellVAlign v = VAlign;
  // An unset cell alignment takes the row's; an unset row alignment means middle, and a cell
  // without a row is top-aligned.
  if (v == rvcVDefault) {
    TRVTableRow *row = Row();
    v = row ? row->RowVAlign : rvcTop;
    if (v == rvcVDefault) v = rvcMiddle;
  }
  TRVTableItemInfo *table = GetTable();
  const int32_t pad = table ? table->CellPadding : 0;
  // The cell is its own editing document (no cell editor), so the padding is taken off.
  switch (v) {
  // Height includes the padding on both sides. With Height 100, DocHeight 40 and padding 1, middle
  // gives 30 - 1 = 29 and bottom gives 60 - 2 = 58.
  case rvcMiddle: return (Height - DocHeight) / 2 - pad;
  case rvcBottom: return Height - DocHeight - 2 * pad;
  default: return 0;
  }
}

// The owner's options apply with rvoClientTextWidth taken away.
TRVOptions TRVTableCellData::GetOptions() { return TRVItemFormattedData::GetOptions() & ~rvoClientTextWidth; }

void TRVTableCellData::GetParentInfo(int32_t &ItemNo, const TRVSubDocLocation *&Location) {
  ItemNo = -1;
  Location = nullptr;
  TRVTableItemInfo *table = GetTable();
  if (!table) return;
  int32_t r = -1, c = -1;
  // A cell outside a table, or not found in its table's slots, leaves ItemNo -1 and Location null.
  if (!table->FindCellPosition(this, r, c)) return;
  ItemNo = table->GetItemIndex();
  // The location is owned by the cell, so the pointer handed out stays valid until the next call
  // replaces it.
  FParentLocation = std::make_unique<TRVTableStoreSubRVData>(r, c);
  Location = FParentLocation.get();
}

void TRVTableCellData::GetOrigin(int32_t &X, int32_t &Y) {
  X = 0;
  Y = 0;
  TRVTableItemInfo *table = GetTable();
  if (!table) return;
  // Origins add up level by level: the owner document's own origin, then the table's place in it,
  // then the cell box and its padding.
  if (auto *owner = dynamic_cast<TCustomRVFormattedData *>(table->OwnerDocument())) owner->GetOrigin(X, Y);
  int32_t tx = 0, ty = 0;
  table->GetDocumentPosition(tx, ty);
  X += tx + Left + table->CellPadding;
  // Y also takes the vertical alignment offset, so content positions line up with where the
  // content is drawn.
  Y += ty + Top + table->CellPadding + GetVAlignOffset();
}

int32_t TRVTableCellData::GetAreaWidth() { return GetClientWidth(); }

// The area inside the padding on both sides; for example Width 100 and padding 1 give 98. Without
// a table no padding is taken off.
int32_t TRVTableCellData::GetClientWidth() {
  TRVTableItemInfo *table = GetTable();
  return Width - 2 * (table ? table->CellPadding : 0);
}

int32_t TRVTableCellData::GetClientHeight() {
  TRVTableItemInfo *table = GetTable();
  return Height - 2 * (table ? table->CellPadding : 0);
}

int32_t TRVTableCellData::GetHScrollOffset() {
  TRVTableItemInfo *table = GetTable();
  // The negative of where the cell's content starts among the table's drawn coordinates; with no
  // table there is no offset.
  return table ? -(table->DrawLeft + table->CellPadding + Left) : 0;
}

int32_t TRVTableCellData::GetVScrollOffset() {
  TRVTableItemInfo *table = GetTable();
  return table ? -(GetVAlignOffset() + table->DrawTop + table->CellPadding + Top) : 0;
}

TColor TRVTableCellData::GetBackgroundColor() {
  TRVTableItemInfo *table = GetTable();
  // The table decides the colour (cell, then table, then paragraph, then document); a cell without
  // a table answers its own colour.
  return table ? table->GetCellColor(*this) : Color;
}

// =========================================================================================
// Rows.

TCustomRVData *TRVTableRow::GetParentDocument() { return OwnerRows ? OwnerRows->OwnerDocument : nullptr; }

void TRVTableRow::RaiseIndexError() { RaiseIndex(); }

TRVTableCellData *TRVTableRow::AddCell() {
  // The cell is created linked to this row and owned by its slot.
  FSlots.push_back(std::make_unique<TRVTableCellData>(this));
  return FSlots.back().get();
}

void TRVTableRow::InsertSlot(int32_t Col) {
  // Col may equal Count, which appends; the new slot is empty (covered).
  if (Col < 0 || Col > Count()) RaiseIndex();
  FSlots.insert(FSlots.begin() + Col, nullptr);
}

void TRVTableRow::RemoveSlot(int32_t Col) {
  // Erasing the slot frees its cell, if any.
  if (Col < 0 || Col >= Count()) RaiseIndex();
  FSlots.erase(FSlots.begin() + Col);
}

TRVTableCellData *TRVTableRow::PutCell(int32_t Col, std::unique_ptr<TRVTableCellData> Cell) {
  // Any cell already in the slot is freed; the new one is relinked to this row first, so Row() on
  // it answers this row.
  if (Col < 0 || Col >= Count()) RaiseIndex();
  if (Cell) Cell->SetRow(this);
  FSlots[static_cast<size_t>(Col)] = std::move(Cell);
  return FSlots[static_cast<size_t>(Col)].get();
}

std::unique_ptr<TRVTableCellData> TRVTableRow::TakeCell(int32_t Col) {
  if (Col < 0 || Col >= Count()) RaiseIndex();
  // Leaves the slot null and hands the cell to the caller; the cell's row link is not cleared.
  return std::move(FSlots[static_cast<size_t>(Col)]);
}

// =========================================================================================
// The grid.

void TRVTableRows::Reset(int32_t Rows, int32_t Cols) {
  // All rows and their cells go first, so the new grid shares nothing with the old one.
  FRows.clear();
  for (int32_t r = 0; r < Rows; ++r) {
    TRVTableRow &row = AddRow();
    for (int32_t c = 0; c < Cols; ++c) row.AddCell();
  }
}

TRVTableRow &TRVTableRows::AddRow() {
  // The new row starts without slots.
  FRows.push_back(std::make_unique<TRVTableRow>(this));
  return *FRows.back();
}

void TRVTableRows::InsertRow(int32_t Index) {
  if (Index < 0 || Index > Count()) RaiseIndex();
  // The inserted row has no slots, so CheckGrid fails until ColCount slots are added to it.
  FRows.insert(FRows.begin() + Index, std::make_unique<TRVTableRow>(this));
}

void TRVTableRows::DeleteRow(int32_t Index) {
  if (Index < 0 || Index >= Count()) RaiseIndex();
  // Frees the row and every cell starting in it; spans of cells above are not changed here.
  FRows.erase(FRows.begin() + Index);
}

TRVTableCellData *TRVTableRows::GetMainCell(int32_t Row, int32_t Col, int32_t &MRow, int32_t &MCol) const {
  MRow = -1;
  MCol = -1;
  if (Row < 0 || Row >= Count() || Col < 0 || Col >= GetRow(Row).Count()) return nullptr;
  // Upward from the slot's row: the nearest cell at or left of the column in each row; it
  // covers the slot when its spans reach it. Stops at row 0 (grids may have holes).
  for (int32_t r = Row; r >= 0; --r) {
    const TRVTableRow &row = GetRow(r);
    // A row shorter than Col is searched from its last slot.
    int32_t c = std::min(Col, row.Count() - 1);
    while (c > 0 && !row.Cell(c)) --c;
    TRVTableCellData *cell = c >= 0 ? row.Cell(c) : nullptr;
    // Example: a cell at (1,1) with ColSpan 3 and RowSpan 2 is found for slot (2,3). Row 2 holds
    // none reaching column 3, and in row 1 slots 3 and 2 are null, so c stops at 1: 3-1 < 3 and
    // 2-1 < 2.
    if (cell && Col - c < cell->ColSpan && Row - r < cell->RowSpan) {
      MRow = r;
      MCol = c;
      return cell;
    }
  }
  return nullptr;
}

bool TRVTableRows::CanMerge(int32_t TopRow, int32_t LeftCol, int32_t ColCnt, int32_t RowCnt,
                            bool AllowEmptyLines) const {
  int32_t mr = -1, mc = -1;
  TRVTableCellData *main = GetMainCell(TopRow, LeftCol, mr, mc);
  if (!main) return false;
  bool distinct = false;
  for (int32_t r = TopRow; r < TopRow + RowCnt; ++r) {
    for (int32_t c = LeftCol; c < LeftCol + ColCnt; ++c) {
      int32_t cr = -1, cc = -1;
      TRVTableCellData *cell = GetMainCell(r, c, cr, cc);
      if (!cell) return false;
      // Every slot of the range must be covered by a cell lying wholly inside it; a cell sticking
      // out of any side forbids the merge.
      if (cr < TopRow || cc < LeftCol || cr + cell->RowSpan > TopRow + RowCnt || cc + cell->ColSpan > LeftCol + ColCnt)
        return false;
      if (cell != main) distinct = true;
    }
  }
  // A range covered by one cell alone is never mergeable.
  if (AllowEmptyLines) return distinct;
  if (!distinct) return false;
  // Every column after the first must still be entered by a cell above or below the range.
  for (int32_t c = LeftCol + 1; c < LeftCol + ColCnt; ++c) {
    bool entered = false;
    for (int32_t r = 0; r < Count() && !entered; ++r)
      if ((r < TopRow || r >= TopRow + RowCnt) && GetRow(r).Cell(c)) entered = true;
    if (!entered) return false;
  }
  // Likewise each later row must keep a cell starting outside the range's columns.
  for (int32_t r = TopRow + 1; r < TopRow + RowCnt; ++r) {
    bool entered = false;
    const TRVTableRow &row = GetRow(r);
    for (int32_t c = 0; c < row.Count() && !entered; ++c)
      if ((c < LeftCol || c >= LeftCol + ColCnt) && row.Cell(c)) entered = true;
    if (!entered) return false;
  }
  return true;
}

void TRVTableRows::MergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColCnt, int32_t RowCnt, bool AllowEmptyLines,
                              bool SetBestWidth) {
  if (TopRow < 0 || TopRow >= Count() || LeftCol < 0 || LeftCol >= GetRow(TopRow).Count()) RaiseIndex();
  // Counts are clipped to the grid; for example TopRow 1 and RowCnt 5 in a 4-row grid give 3.
  RowCnt = std::min(RowCnt, Count() - TopRow);
  ColCnt = std::min(ColCnt, GetRow(TopRow).Count() - LeftCol);
  if (RowCnt <= 1 && ColCnt <= 1) return;
  // Reached only when one count is above 1 and the other is 0 or negative.
  if (RowCnt < 1 || ColCnt < 1) throw ERichPaneError(errRVTableMergeParams);
  TRVTableCellData *main = GetRow(TopRow).Cell(LeftCol);
  // The top-left slot must hold the cell itself; a cell that already spans the whole range needs
  // no merge.
  if (!main || (main->RowSpan >= RowCnt && main->ColSpan >= ColCnt)) return;
  if (!CanMerge(TopRow, LeftCol, ColCnt, RowCnt, AllowEmptyLines)) {
    if (OwnerDocument) OwnerDocument->BeepIfAllowed();
    return;
  }
  // Taken before any cell is removed, since the sum reads the range's cells.
  if (SetBestWidth) main->BestWidth = GetRangeBestWidth(TopRow, LeftCol, RowCnt, ColCnt);
  for (int32_t r = TopRow; r < TopRow + RowCnt; ++r) {
    TRVTableRow &row = GetRow(r);
    for (int32_t c = LeftCol; c < LeftCol + ColCnt; ++c) {
      TRVTableCellData *cell = row.Cell(c);
      if (!cell || cell == main) continue;
      // Each taken cell is freed at the end of its iteration, after its items, if it has any, have
      // moved into the main cell.
      std::unique_ptr<TRVTableCellData> taken = row.TakeCell(c);
      if (taken->HasData(false)) main->TakeItemsFrom(taken.get());
    }
  }
  // Spans are set last, once the covered slots are empty.
  main->ColSpan = ColCnt;
  main->RowSpan = RowCnt;
}

int32_t TRVTableRows::GetRangeBestWidth(int32_t TopRow, int32_t LeftCol, int32_t RowCnt, int32_t ColCnt) const {
  int32_t result = 0;
  for (int32_t r = TopRow; r < TopRow + RowCnt && r < Count(); ++r) {
    const TRVTableRow &row = GetRow(r);
    int32_t sum = 0;
    for (int32_t c = LeftCol; c < LeftCol + ColCnt && c < row.Count(); ++c) {
      const TRVTableCellData *cell = row.Cell(c);
      if (!cell) continue;
      const int32_t w = cell->BestWidth;
      // Pixel widths add up until a percentage appears; from then on only percentages add. For
      // example 50, -20, 30 gives -20.
      if (w > 0 && sum >= 0) sum += w;
      else if (w < 0) sum = std::min(sum, 0) + w;
    }
    // Between rows, a percentage beats any pixel width, the largest percentage (lowest value)
    // beats the others, and among pixel rows the widest wins. Zero means automatic and adds
    // nothing.
    if (sum >= 0 && result >= 0) result = std::max(result, sum);
    else if (sum < 0 && result >= 0) result = sum;
    else if (sum < 0 && result < 0) result = std::min(result, sum);
  }
  return result;
}

bool TRVTableRows::CheckGrid(std::string *Error) const {
  auto fail = [&](const std::string &Why) {
    if (Error) *Error = Why;
    return false;
  };
  // The column count of row 0 is the standard every row is held to.
  const int32_t cols = ColCount();
  // One flag per slot, row-major, set by the span of the cell covering it.
  std::vector<uint8_t> covered(static_cast<size_t>(Count()) * static_cast<size_t>(cols), 0);
  for (int32_t r = 0; r < Count(); ++r) {
    const TRVTableRow &row = GetRow(r);
    if (row.Count() != cols) return fail("row " + std::to_string(r) + " has " + std::to_string(row.Count()) + " slots");
    if (row.OwnerRows != this) return fail("row " + std::to_string(r) + " has another owner");
    for (int32_t c = 0; c < cols; ++c) {
      const TRVTableCellData *cell = row.Cell(c);
      if (!cell) continue;
      const std::string at = " at " + std::to_string(r) + "," + std::to_string(c);
      if (cell->Row() != &row) return fail("cell" + at + " is linked to another row");
      if (cell->RowSpan < 1 || cell->ColSpan < 1) return fail("span below 1" + at);
      if (cell->RowSpan > Count() - r || cell->ColSpan > cols - c) return fail("span leaves the grid" + at);
      for (int32_t rr = r; rr < r + cell->RowSpan; ++rr)
        for (int32_t cc = c; cc < c + cell->ColSpan; ++cc) {
          uint8_t &slot = covered[static_cast<size_t>(rr) * static_cast<size_t>(cols) + static_cast<size_t>(cc)];
          if (slot) return fail("spans overlap" + at);
          slot = 1;
        }
    }
  }
  // A slot left unset is a hole; i is turned back into row and column.
  for (size_t i = 0; i < covered.size(); ++i)
    if (!covered[i])
      return fail("slot " + std::to_string(i / cols) + "," + std::to_string(i % cols) + " is not covered");
  return true;
}

void TRVTableItemFormattingInfo::Clear() {
  // TableWidth and TableHeight keep their values.
  ColumnWidthList.Clear();
  RowHeightList.Clear();
  ColumnLeftList.Clear();
  RowTopList.Clear();
}

// =========================================================================================
// Stored positions.

std::unique_ptr<TRVStoreSubRVData> TRVTableStoreSubRVData::Duplicate() const {
  return std::make_unique<TRVTableStoreSubRVData>(CellRow, CellCol);
}

int32_t TRVTableStoreSubRVData::Compare(const TRVStoreSubRVData &Other) const {
  const auto *o = dynamic_cast<const TRVTableStoreSubRVData *>(&Other);
  if (!o) return 0;
  // Order is by row, then by column. A location of another kind compares as equal (0).
  return CellRow != o->CellRow ? CellRow - o->CellRow : CellCol - o->CellCol;
}

int32_t TRVTableStoreSubRVData::Compare(const TRVSubDocLocation &Other) const {
  const auto *o = dynamic_cast<const TRVTableStoreSubRVData *>(&Other);
  if (!o) return 0;
  return CellRow != o->CellRow ? CellRow - o->CellRow : CellCol - o->CellCol;
}

// =========================================================================================
// The table item.

TRVTableItemInfo::TRVTableItemInfo(TCustomRVData *RVData) : TRVFullLineItemInfo(RVData) { Init(1, 1); }

TRVTableItemInfo::TRVTableItemInfo(TCustomRVData *RVData, int32_t Rows, int32_t Cols) : TRVFullLineItemInfo(RVData) {
  Init(Rows, Cols);
}

void TRVTableItemInfo::Init(int32_t Rows, int32_t Cols) {
  StyleNo = StyleNoTable;
  // The product is taken in 64 bits so that large sizes cannot wrap. For example 1000 x 1000 =
  // 1,000,000 exceeds the limit and raises before any cell is made.
  if (Rows < 0 || Cols < 0 || static_cast<int64_t>(Rows) * Cols > RVTableMaxCells) RaiseIndex();
  RowList.Reset(Rows, Cols);
}

std::unique_ptr<TRVTableItemInfo> TRVTableItemInfo::CreateWithSize(int32_t Rows, int32_t Cols, TCustomRVData *RVData) {
  return std::make_unique<TRVTableItemInfo>(RVData, Rows, Cols);
}

TRVTableItemInfo::~TRVTableItemInfo() = default;

std::unique_ptr<TCustomRVItemInfo> TRVTableItemInfo::CreateInstance(TCustomRVData *RVData) const {
  // The new instance is a one-row, one-column table for the given document.
  return std::make_unique<TRVTableItemInfo>(RVData);
}

int32_t TRVTableItemInfo::GetItemIndex() {
  TCustomRVData *doc = OwnerDocument();
  if (!doc) return -1;
  // The cached index is trusted only while the document still holds this item there; otherwise a
  // search runs and its result, -1 included, is cached.
  if (CachedItemNo >= 0 && CachedItemNo < doc->ItemCount() && doc->ItemAt(CachedItemNo) == this) return CachedItemNo;
  CachedItemNo = doc->IndexOfItem(this);
  return CachedItemNo;
}

bool TRVTableItemInfo::FindCellPosition(const TCustomRVData *Cell, int32_t &Row, int32_t &Col) const {
  for (int32_t r = 0; r < RowCount(); ++r) {
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c) {
      // Cells are matched by pointer only; a null slot never matches.
      if (row.Cell(c) && row.Cell(c) == Cell) {
        Row = r;
        Col = c;
        return true;
      }
    }
  }
  Row = -1;
  Col = -1;
  return false;
}

TColor TRVTableItemInfo::GetCellColor(const TRVTableCellData &Cell) {
  // A cell colour wins, then the table colour, then the background of the table's paragraph style,
  // then the document's background. A table outside a formatted document stops at clNone.
  if (Cell.Color != clNone) return Cell.Color;
  if (Color != clNone) return Color;
  auto *doc = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument());
  if (!doc) return clNone;
  if (TRVStyle *style = doc->GetRVStyle()) {
    if (ParaNo >= 0 && ParaNo < style->ParaStyles()->Count()) {
      const TColor pc = style->ParaStyles()->Items(ParaNo)->Background().Color;
      if (pc != clNone) return pc;
    }
  }
  return doc->GetBackgroundColor();
}

void TRVTableItemInfo::SetBackgroundImage(const TGraphic *Picture) {
  if (Picture == FBackgroundImage.get()) return;
  if (!Picture || Picture->Empty()) FBackgroundImage.reset();
  else FBackgroundImage = Picture->Clone();
}

bool TRVTableItemInfo::MergeCellRange(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                                      bool AllowEmptyLines) {
  TRVTableCellData *cell = nullptr;
  if (TopRow >= 0 && TopRow < RowCount() && LeftCol >= 0 && LeftCol < ColCount()) cell = GetCell(TopRow, LeftCol);
  // The spans are read first, because MergeCells does not report whether it merged; it may return
  // quietly or beep.
  const int32_t oldCol = cell ? cell->ColSpan : 0, oldRow = cell ? cell->RowSpan : 0;
  RowList.MergeCells(TopRow, LeftCol, ColSpan, RowSpan, AllowEmptyLines, true);
  const bool changed = cell && (cell->ColSpan != oldCol || cell->RowSpan != oldRow);
  if (changed) {
    // After a real merge the old layout lists no longer fit the grid, so they are cleared and the
    // width is marked for measuring again.
    TableState |= rvtsFormatWidthChanged;
    FormattingInfo.Clear();
  }
  return changed;
}

bool TRVTableItemInfo::QueryTrait(TRVItemTrait Trait) const {
  switch (Trait) {
  case 4:
  case 5:
  case 6:
  case 10:
  case 12: return true;
  default: return TRVFullLineItemInfo::QueryTrait(Trait);
  }
}

void TRVTableItemInfo::BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe) {
  RowList.OwnerDocument = RVData;
  // Edit mode is always cleared; the inserted bit is set exactly when there is a document to
  // insert into.
  TableState = static_cast<uint16_t>((TableState & ~(rvtsInserted | rvtsEditMode)) | (RVData ? rvtsInserted : 0));
  ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t) {
    if (cell.ItemCount() == 0) cell.AddEmptyItem();
    // Each cell is relinked to the row it now stands in before its items are told of the
    // insertion.
    cell.SetRow(&RowList.GetRow(r));
    cell.NotifyItemsBeforeInsert(&cell, Safe);
  });
  TRVFullLineItemInfo::BeforeInsert(RVData, Text, Safe);
}

void TRVTableItemInfo::AfterInsert(TCustomRVData *RVData, int32_t ItemNo) {
  TRVFullLineItemInfo::AfterInsert(RVData, ItemNo);
  // Only a freshly created table registers its cells' items; the guard clears the just-created bit
  // on every way out, the early return and exceptions included.
  if (!(TableState & rvtsJustCreated)) return;
  struct TClear {
    uint16_t &S;
    ~TClear() { S &= static_cast<uint16_t>(~rvtsJustCreated); }
  } clear{TableState};
  // A nested document that is not yet placed in a parent (ItemNo -1) skips the registration.
  if (RVData && !(RVData->GetFlags() & rvflRoot)) {
    int32_t idx = -1;
    const TRVSubDocLocation *loc = nullptr;
    RVData->GetParentInfo(idx, loc);
    if (idx < 0) return;
  }
  ForEachCell([](TRVTableCellData &cell, int32_t, int32_t) {
    for (int32_t i = 0; i < cell.ItemCount(); ++i) {
      cell.AddMarkerToList(i);
      cell.ItemAt(i)->AfterInsert(&cell, i);
    }
  });
}

void TRVTableItemInfo::BeforeLoading(int32_t LoadFormat) {
  // For load formats 2, 3 and 5 the just-created bit is dropped, so AfterInsert then skips its
  // registration.
  if (LoadFormat == 2 || LoadFormat == 3 || LoadFormat == 5) TableState &= static_cast<uint16_t>(~rvtsJustCreated);
}

void TRVTableItemInfo::AfterLoading(int32_t LoadFormat) {
  // After loading, every item of every cell is added to the marker list and told that loading has
  // ended.
  ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
    for (int32_t i = 0; i < cell.ItemCount(); ++i) {
      cell.AddMarkerToList(i);
      cell.ItemAt(i)->AfterLoading(LoadFormat);
    }
  });
}

TCustomRVData *TRVTableItemInfo::GetSubDocument(int32_t &State) {
  // State: the linear slot index to look from (0 at the start); 0 again after the last slot.
  const int64_t slots = static_cast<int64_t>(RowCount()) * ColCount();
  for (int64_t k = State; k < slots; ++k) {
    const int32_t r = static_cast<int32_t>(k / ColCount()), c = static_cast<int32_t>(k % ColCount());
    if (TRVTableCellData *cell = RowList.GetRow(r).Cell(c)) {
      // After the last slot State returns to 0, the same as a fresh start.
      State = k + 1 < slots ? static_cast<int32_t>(k + 1) : 0;
      return cell;
    }
  }
  State = 0;
  return nullptr;
}

void TRVTableItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  TRVFullLineItemInfo::AssignItemProperties(Source);
  const auto *s = dynamic_cast<const TRVTableItemInfo *>(&Source);
  // A source of another kind, or the table itself, gets only the base properties.
  if (!s || s == this) return;
  // A copy goes through the record: the published properties, the grid and the cells.
  const std::string bytes = const_cast<TRVTableItemInfo *>(s)->SaveComponentBytes();
  // An unreadable copy leaves a 1 x 1 grid rather than a half-read one.
  if (!LoadComponentBytes(bytes, s->OwnerDocument())) RowList.Reset(1, 1);
}

void TRVTableItemInfo::MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const {
  TRVFullLineItemInfo::MarkUsedStyles(Data);
  ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) { cell.MarkUsedStyles(Data); });
}

void TRVTableItemInfo::RenumberStyles(const TRVDeleteUnusedStylesData &Data) {
  TRVFullLineItemInfo::RenumberStyles(Data);
  ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
    // The cells take the data as non-const, so constness is cast away here.
    cell.RenumberStyles(const_cast<TRVDeleteUnusedStylesData &>(Data));
  });
}

bool TRVTableItemInfo::OwnsControl(const TControl *Control) const {
  bool found = false;
  ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
    // ForEachCell cannot stop early; once found, the flag skips the lookups in the remaining
    // cells.
    if (!found && cell.IndexOfControl(Control) >= 0) found = true;
  });
  return found;
}
