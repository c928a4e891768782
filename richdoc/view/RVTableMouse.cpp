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

// Text selection inside one cell with the mouse (cell document coordinates): the press
// places both ends (Shift keeps the start), a drag moves the end, word-wise when the style
// sheet selects by words.
void CellSelectFrom(TRVTableCellData &Cell, uint32_t Shift, int32_t X, int32_t Y) {
  TRVDocumentMouseHost host(Cell);
  int32_t di = -1, offs = 0;
  host.FindDrawItemAt(X, Y, di, offs);
  const bool shift = (Shift & rvssShift) && host.HasSelectionStart();
  host.SelectTo(di, offs, shift);
  host.StopWordTracking();
  if (di < 0) {
    Cell.StateFlags &= ~dsMouseSelecting;
    return;
  }
  Cell.StateFlags |= dsMouseSelecting;
  TRVStyle *style = Cell.GetRVStyle();
  if (style && style->SelectionMode != rvsmChar) host.StartWordTracking(style->SelectionMode, shift);
}

// Points outside the cell's content select to its nearest edge.
void CellSelectTo(TRVTableCellData &Cell, int32_t X, int32_t Y, bool Release) {
  if (!(Cell.StateFlags & dsMouseSelecting)) return;
  TRVDocumentMouseHost host(Cell);
  host.ExtendSelectionTo(std::clamp(X, 0, std::max(Cell.GetClientWidth(), 0)),
                         std::clamp(Y, 0, std::max(Cell.DocHeight, 0)));
  if (Release) {
    Cell.StateFlags &= ~dsMouseSelecting;
    host.StopWordTracking();
  }
}

// An item under the point that holds cells of its own (a nested table) answers the mouse
// there itself.
bool OnNestedTable(TRVTableCellData &Cell, int32_t X, int32_t Y) {
  const TRVDrawLineInfo *d = CellDrawItemAt(Cell, X, Y);
  return d && dynamic_cast<TRVTableItemInfo *>(Cell.ItemAt(d->ItemNo));
}

bool ValidCell(const TRVTableItemInfo &T, int32_t Row, int32_t Col) {
  return Row >= 0 && Col >= 0 && Row < T.RowCount() && Col < T.ColCount() && T.GetCell(Row, Col);
}

} // namespace

void TRVTableCellData::ChooseForSelection() {
  for (TRVTableCellData *cell = this; cell;) {
    TRVTableItemInfo *table = cell->GetTable();
    int32_t r = -1, c = -1;
    if (!table || !table->FindCellPosition(cell, r, c)) return;
    auto *owner = Formatted(table->OwnerDocument());
    if (!owner) return;
    table->ChooseCell(r, c);
    owner->SetSubSelectionItem(table);
    owner->AssignChosenData(cell, table);
    cell = dynamic_cast<TRVTableCellData *>(owner);
  }
}

bool TRVTableItemInfo::CellContentPoint(const TRVTableCellData &Cell, int32_t X, int32_t Y, int32_t &CX, int32_t &CY) {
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
    if (MouseSelecting && (Shift & rvssLeft) && ValidCell(*this, SelStartRow, SelStartCol)) {
      TRVTableCellData &anchor = *GetCell(SelStartRow, SelStartCol);
      const int32_t rd = r - SelStartRow, cd = c - SelStartCol;
      if (rd != SelRowDelta || cd != SelColDelta) {
        ExtendCellSelection(r, c);
        // Whole cells are selected now: the text selection in the anchor cell ends.
        if ((TableState & rvtsSelExists) && (anchor.StateFlags & dsMouseSelecting)) anchor.Deselect();
        InvalidateControl(RVData);
      }
      if (!(TableState & rvtsSelExists) && (anchor.StateFlags & dsMouseSelecting)) {
        CellSelectTo(anchor, X - anchor.Left - CellPadding, Y - anchor.Top - CellPadding - anchor.GetVAlignOffset(),
                     false);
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
    const bool inContent = cell && CellContentPoint(*cell, X, Y, cx, cy);
    if (inContent) CellMouseDown(*cell, Button, Shift, cx, cy);
    if (Button == rvmbLeft) {
      // Shift extends the cell selection from the anchor of the last press in this table;
      // otherwise the press anchors it and starts a text selection in the cell.
      if (!((Shift & rvssShift) && ExtendCellSelectionFromAnchor(r, c)) && StartCellSelection(r, c) && inContent &&
          !OnNestedTable(*cell, cx, cy)) {
        CellSelectFrom(*cell, Shift, cx, cy);
        cell->ChooseForSelection();
      }
      // The document hands the drag and the release to this table.
      if (auto *fd = Formatted(RVData)) fd->CoordCacheItem = this;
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
      const int32_t ax = X - anchor.Left - CellPadding, ay = Y - anchor.Top - CellPadding - anchor.GetVAlignOffset();
      if (!(TableState & rvtsSelExists)) CellSelectTo(anchor, ax, ay, true);
      CellMouseUp(anchor, Button, Shift, ax, ay);
    }
  } else if (overCell) {
    TRVTableCellData *cell = GetCell(r, c);
    if (cell && CellContentPoint(*cell, X, Y, cx, cy)) CellMouseUp(*cell, Button, Shift, cx, cy);
  }
  EndMouseSelecting();
  if (auto *fd = Formatted(RVData); fd && fd->CoordCacheItem == this) fd->CoordCacheItem = nullptr;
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
