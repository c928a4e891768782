// The table and the mouse in a viewer: cursors over the borders, presses that select cells,
// rows and columns, moves and presses passed into the cells' documents (so that nested tables
// answer too); the keyboard focus walking the cells' focusable items; the hints of cells.
#include <algorithm>

#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVMouse.h"
#include "richdoc/view/RVTable.h"

namespace {

// A document state bit: the press follows a double click that selected a word.
constexpr uint32_t dsWordSelectedByDblClick = 0x10;

TCustomRVFormattedData *Formatted(TCustomRVData *Doc) { return dynamic_cast<TCustomRVFormattedData *>(Doc); }

// Cells pass no invalidation on: the control of the outermost document is repainted.
void InvalidateControl(TCustomRVData *Doc) {
  if (!Doc) return;
  if (auto *root = Formatted(Doc->GetRootDocument())) root->InvalidateOwnerControl();
}

void SetCursor(TCustomRVData *Doc, TCursor Cursor) {
  if (auto *fd = Formatted(Doc)) fd->SetControlCursor(Cursor);
}

// The item of the cell under the point (cell document coordinates): its draw item, or null.
const TRVDrawLineInfo *CellDrawItemAt(TRVTableCellData &Cell, int32_t X, int32_t Y) {
  const int32_t d = Cell.FindDrawItemAtPoint(X, Y);
  if (d < 0 || d >= Cell.DrawLines.Count()) return nullptr;
  const TRVDrawLineInfo *dli = Cell.DrawLines[d];
  return dli && dli->ItemNo >= 0 && dli->ItemNo < Cell.ItemCount() ? dli : nullptr;
}

// The cell document's own mouse move: the item under the point answers it (a nested table
// chooses its cursor), else the normal cursor. Hyperlink hover is the root's work.
void CellMouseMove(TRVTableCellData &Cell, uint32_t Shift, int32_t X, int32_t Y) {
  if (const TRVDrawLineInfo *d = CellDrawItemAt(Cell, X, Y))
    if (Cell.ItemAt(d->ItemNo)->UpdateItemHint(Shift, X - d->Left, Y - d->Top, &Cell, d->ItemNo)) return;
  Cell.SetControlCursor(Cell.GetNormalCursor());
}

void CellMouseDown(TRVTableCellData &Cell, int32_t Button, uint32_t Shift, int32_t X, int32_t Y) {
  if (const TRVDrawLineInfo *d = CellDrawItemAt(Cell, X, Y))
    Cell.ItemAt(d->ItemNo)->ItemMouseDown(Button, Shift, X - d->Left, Y - d->Top, d->ItemNo, &Cell);
}

void CellMouseUp(TRVTableCellData &Cell, int32_t Button, uint32_t Shift, int32_t X, int32_t Y) {
  if (const TRVDrawLineInfo *d = CellDrawItemAt(Cell, X, Y))
    Cell.ItemAt(d->ItemNo)->ItemMouseUp(Button, Shift, X - d->Left, Y - d->Top, d->ItemNo, &Cell);
}

bool ValidCell(const TRVTableItemInfo &T, int32_t Row, int32_t Col) {
  return Row >= 0 && Col >= 0 && Row < T.RowCount() && Col < T.ColCount() && T.GetCell(Row, Col);
}

} // namespace

bool TRVTableItemInfo::CellContentPoint(const TRVTableCellData &Cell, int32_t X, int32_t Y, int32_t &CX,
                                        int32_t &CY) {
  const int32_t pad = CellPadding;
  if (X < Cell.Left + pad || X >= Cell.Left + Cell.Width - pad || Y < Cell.Top + pad ||
      Y >= Cell.Top + Cell.Height - pad)
    return false;
  CX = X - Cell.Left - pad;
  CY = Y - Cell.Top - pad - const_cast<TRVTableCellData &>(Cell).GetVAlignOffset();
  return true;
}

bool TRVTableItemInfo::ExtendCellSelectionFromAnchor(int32_t Row, int32_t Col) {
  if (!ValidCell(*this, SelStartRow, SelStartCol) || Row < 0 || Col < 0 || Row >= RowCount() || Col >= ColCount())
    return false;
  TCustomRVData *doc = OwnerDocument();
  if ((doc && !(doc->GetOptions() & rvoAllowSelection)) || (Options & rvtoNoCellSelect)) return false;
  MouseSelecting = true;
  ExtendCellSelection(Row, Col);
  return true;
}

void TRVTableItemInfo::EndMouseSelecting() {
  MouseSelecting = false;
  ForEachCell([](TRVTableCellData &Cell, int32_t, int32_t) {
    for (int32_t i = 0; i < Cell.ItemCount(); ++i)
      if (auto *inner = dynamic_cast<TRVTableItemInfo *>(Cell.ItemAt(i))) inner->EndMouseSelecting();
  });
}

bool TRVTableItemInfo::UpdateItemHint(uint32_t Shift, int32_t X, int32_t Y, TCustomRVData *RVData, int32_t) {
  if (RowList.IsEmpty()) return false;
  if (BusyCount >= 1) return true;
  int32_t r = -1, c = -1;
  if (GetCellAtCached(X, Y, r, c)) {
    if (MouseSelecting && (Shift & rvssLeft)) {
      const int32_t rd = r - SelStartRow, cd = c - SelStartCol;
      if (rd != SelRowDelta || cd != SelColDelta) {
        ExtendCellSelection(r, c);
        InvalidateControl(RVData);
      }
    }
    TRVTableCellData *cell = GetCell(r, c);
    int32_t cx = 0, cy = 0;
    if (cell && !(TableState & rvtsSelExists) && CellContentPoint(*cell, X, Y, cx, cy))
      CellMouseMove(*cell, Shift, cx, cy);
    return true;
  }
  int32_t a = 0, b = 0;
  TCursor cursor = rvcrArrow;
  const bool selecting = RVData && (RVData->GetOptions() & rvoAllowSelection);
  if ((Options & rvtoRowSelect) && selecting && GetColumnBorderAt(X, a, b) == 0) cursor = crRVSelectRow;
  else if ((Options & rvtoColSelect) && selecting && GetRowBorderAt(Y, a, b) == 0) cursor = crRVSelectCol;
  // Column and row borders are resized only in an editor.
  SetCursor(RVData, cursor);
  return true;
}

void TRVTableItemInfo::ItemMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t,
                                     TCustomRVData *RVData) {
  if (RowList.IsEmpty() || BusyCount > 0) return;
  if (auto *fd = Formatted(RVData); fd && (fd->StateFlags & dsWordSelectedByDblClick)) return;
  int32_t r = -1, c = -1;
  if (GetCellAtCached(X, Y, r, c)) {
    if (Button == rvmbLeft || Button == rvmbRight) {
      FocusedRow = r;
      FocusedCol = c;
    }
    TRVTableCellData *cell = GetCell(r, c);
    int32_t cx = 0, cy = 0;
    if (cell && CellContentPoint(*cell, X, Y, cx, cy)) CellMouseDown(*cell, Button, Shift, cx, cy);
    if (Button == rvmbLeft) {
      // Shift extends the cell selection from the anchor of the last press in this table.
      if (!((Shift & rvssShift) && ExtendCellSelectionFromAnchor(r, c))) StartCellSelection(r, c);
      InvalidateControl(RVData);
    }
    return;
  }
  if (Button == rvmbLeft && (Options & (rvtoRowSelect | rvtoColSelect))) {
    if (ClickBorder(X, Y)) InvalidateControl(RVData);
  }
}

void TRVTableItemInfo::ItemMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t ItemNo,
                                   TCustomRVData *RVData) {
  if (RowList.IsEmpty() || BusyCount >= 1) return;
  int32_t r = -1, c = -1, cx = 0, cy = 0;
  const bool overCell = GetCellAtCached(X, Y, r, c);
  if (Button != rvmbLeft) {
    if (!overCell) return;
    TRVTableCellData *cell = GetCell(r, c);
    if (cell && CellContentPoint(*cell, X, Y, cx, cy)) CellMouseUp(*cell, Button, Shift, cx, cy);
    // A right click outside the selected cells and the focused cell leaves an empty
    // selection just after the table.
    auto *fd = Formatted(RVData);
    if (Button == rvmbRight && fd && (fd->GetOptions() & rvoRClickDeselects) && !IsCellSelected(r, c) &&
        (r != FocusedRow || c != FocusedCol) && !fd->HasSelection(true, false) && ItemNo >= 0 &&
        ItemNo < fd->ItemCount()) {
      fd->SelectRange(ItemNo, 1, ItemNo, 1);
      InvalidateControl(RVData);
    }
    return;
  }
  if (MouseSelecting) {
    if (ValidCell(*this, SelStartRow, SelStartCol)) {
      TRVTableCellData &anchor = *GetCell(SelStartRow, SelStartCol);
      CellMouseUp(anchor, Button, Shift, X - anchor.Left - CellPadding,
                  Y - anchor.Top - CellPadding - anchor.GetVAlignOffset());
    }
  } else if (overCell) {
    TRVTableCellData *cell = GetCell(r, c);
    if (cell && CellContentPoint(*cell, X, Y, cx, cy)) CellMouseUp(*cell, Button, Shift, cx, cy);
  }
  EndMouseSelecting();
}

// =========================================================================================
// Keyboard focus.

bool TRVTableItemInfo::FocusNextItem(bool Backward, TCustomRVData *&Document, int32_t &ItemNo) {
  if (RowList.IsEmpty()) return false;
  int32_t r = FocusedRow, c = FocusedCol;
  // The walk goes on in the cell it is in; a cell that is merely current (clicked) does not
  // hold the focus, and the walk then starts at the table's first (last) cell.
  const bool inCell = ValidCell(*this, r, c) && GetCell(r, c)->FocusedItem >= 0;
  if (!inCell) {
    if (!Backward) {
      r = c = 0;
    } else {
      r = RowCount() - 1;
      c = ColCount() - 1;
    }
    int32_t mr = -1, mc = -1;
    if (!RowList.GetMainCell(r, c, mr, mc)) return false;
    r = mr;
    c = mc;
  }
  for (bool goOn = inCell;; goOn = false) {
    TRVTableCellData &cell = *GetCell(r, c);
    TCustomRVFormattedData *doc = nullptr;
    int32_t inner = -1;
    const int32_t start = goOn ? cell.FocusedItem : -1;
    const int32_t found = cell.FindNextFocusableItem(start, !Backward, doc, inner);
    if (found >= 0 && doc) {
      cell.FocusedItem = found;
      FocusedRow = r;
      FocusedCol = c;
      Document = doc;
      ItemNo = inner;
      return true;
    }
    cell.FocusedItem = -1;
    if (!GetNeighbourCell(r, c, Backward ? rvcdPrev : rvcdNext, true)) break;
  }
  FocusedRow = FocusedCol = -1;
  return false;
}

void TRVTableItemInfo::ReleaseFocus() {
  if (ValidCell(*this, FocusedRow, FocusedCol)) {
    TRVTableCellData &cell = *GetCell(FocusedRow, FocusedCol);
    cell.ReleaseFocusedItem();
    cell.FocusedItem = -1;
  }
  FocusedRow = FocusedCol = -1;
}

// =========================================================================================
// Cell hints.

void TRVTableCellData::GetItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &HintText, bool Default) {
  // An inner cell's hint (the default coming up from a nested table) stays.
  if (HintText.empty()) HintText = Hint;
  TRVItemFormattedData::GetItemHint(Document, ItemNo, HintText, Default);
}
