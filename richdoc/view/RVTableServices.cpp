// Table properties by name and the services the document asks of a table: neighbour cells,
// row blocks, heading rows, cells as sub-documents, effective colours, the extra property.
#include <algorithm>
#include <typeinfo>

#include "platform/rtl/Exceptions.h"
#include "richdoc/view/RVTable.h"

// =========================================================================================
// Neighbours and row blocks.

bool TRVTableItemInfo::GetNeighbourCell(int32_t &Row, int32_t &Col, TRVCellDirection Dir, bool Quiet) {
  // Moves Row and Col to the main cell next to the cell at (Row, Col) in direction Dir and returns
  // true. On any failure it returns false and leaves both unchanged, since they are written only
  // at the end.
  const int32_t rows = RowCount(), cols = ColCount();
  if (Row < 0 || Col < 0 || Row >= rows || Col >= cols) return false;
  int32_t mr = -1, mc = -1;
  // Every move starts from the main cell's top-left corner (mr, mc), so a merged cell is left
  // across its own edges rather than from the slot that was passed in.
  const TRVTableCellData *cell = RowList.GetMainCell(Row, Col, mr, mc);
  if (!cell) return false;
  // Steps through slots in reading order, wrapping at row ends, and skips slots that hold no cell
  // object. It returns false when it runs past either end of the table. For example, with 3
  // columns a forward step from (0, 2) lands on (1, 0).
  auto nextInOrder = [&](int32_t R, int32_t C, bool Forward, int32_t &OutR, int32_t &OutC) {
    for (;;) {
      if (Forward) {
        if (++C >= cols) {
          C = 0;
          if (++R >= rows) return false;
        }
      } else {
        if (--C < 0) {
          C = cols - 1;
          if (--R < 0) return false;
        }
      }
      if (RowList.GetRow(R).Cell(C)) {
        OutR = R;
        OutC = C;
        return true;
      }
    }
  };
  int32_t r = -1, c = -1;
  switch (Dir) {
  case rvcdLeft:
    // Left stays on the original Row, taking the cell just left of the main cell. At column 0 it
    // wraps to the previous cell in reading order, which is the end of the row above.
    if (mc > 0) {
      if (!RowList.GetMainCell(Row, mc - 1, r, c)) return false;
    } else if (!nextInOrder(mr, mc, false, r, c)) {
      return false;
    }
    break;
  case rvcdUp:
    // Up uses the original Col in the row just above the main cell's top row. It fails on the
    // first row.
    if (mr == 0 || !RowList.GetMainCell(mr - 1, Col, r, c)) return false;
    break;
  case rvcdRight:
    // Right takes the slot just past the cell's column span. At the right edge it wraps to the
    // next cell in reading order, but only if rows remain below the cell's row span. For example,
    // a cell at row 1 spanning 2 rows of a 3-row table gives 1 + 2 >= 3, so the move fails.
    if (mc + cell->ColSpan < cols) {
      if (!RowList.GetMainCell(Row, mc + cell->ColSpan, r, c)) return false;
    } else if (mr + cell->RowSpan >= rows || !nextInOrder(mr, cols - 1, true, r, c)) {
      return false;
    }
    break;
  case rvcdDown:
    // Down takes the row just below the cell's row span, in the original column.
    if (mr + cell->RowSpan >= rows || !RowList.GetMainCell(mr + cell->RowSpan, Col, r, c)) return false;
    break;
  case rvcdNext:
  case rvcdPrev:
    // Next and Prev run off the table's ends with a beep, unless Quiet is set or the table has no
    // owning document.
    if (!nextInOrder(mr, mc, Dir == rvcdNext, r, c)) {
      if (!Quiet && OwnerDocument()) OwnerDocument()->BeepIfAllowed();
      return false;
    }
    break;
  }
  Row = r;
  Col = c;
  return true;
}

// Returns the last row of the block of rows that merged cells tie to Row. Because a covered slot
// resolves to its main cell, every cell crossing the row is seen. If a cell in row 2 spans rows
// 1–3, Row becomes 3; if row 3 then meets a cell spanning rows 3–5, the loop runs again and gives
// 5.
int32_t TRVTableItemInfo::ExpandRowDown(int32_t Row) const {
  for (bool moved = true; moved;) {
    moved = false;
    // An out-of-range Row is returned unchanged.
    if (Row < 0 || Row >= RowCount()) return Row;
    for (int32_t c = 0; c < ColCount(); ++c) {
      int32_t mr = -1, mc = -1;
      const TRVTableCellData *cell = RowList.GetMainCell(Row, c, mr, mc);
      if (cell && mr + cell->RowSpan - 1 > Row) {
        Row = mr + cell->RowSpan - 1;
        moved = true;
      }
    }
  }
  return Row;
}

// The upward mirror of ExpandRowDown: Row moves to the top row of any cell crossing it, and the
// loop repeats until no cell starts higher.
int32_t TRVTableItemInfo::ExpandRowUp(int32_t Row) const {
  for (bool moved = true; moved;) {
    moved = false;
    if (Row < 0 || Row >= RowCount()) return Row;
    for (int32_t c = 0; c < ColCount(); ++c) {
      int32_t mr = -1, mc = -1;
      if (RowList.GetMainCell(Row, c, mr, mc) && mr < Row) {
        Row = mr;
        moved = true;
      }
    }
  }
  return Row;
}

// Heading rows can repeat only when the last heading row closes every merged cell. No cell may
// span from inside the heading down into the body.
bool TRVTableItemInfo::CanRepeatHeadingRows() const {
  // HeadingRowCount is clipped to the real row count; zero or negative means there is no heading.
  const int32_t h = std::min(HeadingRowCount, RowCount());
  if (h <= 0) return false;
  const TRVTableRow &last = RowList.GetRow(h - 1);
  for (int32_t c = 0; c < ColCount(); ++c) {
    int32_t mr = -1, mc = -1;
    const TRVTableCellData *cell = RowList.GetMainCell(h - 1, c, mr, mc);
    if (cell && mr + cell->RowSpan - 1 > h - 1) return false;
  }
  (void)last;
  return true;
}

TRVTableCellData *TRVTableItemInfo::GetCellDocumentAt(int32_t X, int32_t Y) {
  int32_t r = -1, c = -1;
  // Returns null when no cell lies at the point.
  return GetCellAtCached(X, Y, r, c) ? GetCell(r, c) : nullptr;
}

int32_t TRVTableItemInfo::GetRowTop(int32_t Row) const {
  // Row equal to RowCount gives the table's bottom edge. This lets GetRowTop(r + 1) - GetRowTop(r)
  // give the height of the last row too. Other out-of-range rows give 0.
  if (Row == RowCount()) return FormattingInfo.TableHeight;
  if (Row < 0 || Row >= FormattingInfo.RowTopList.Count()) return 0;
  return FormattingInfo.RowTopList[Row];
}

// =========================================================================================
// Colours.

TColor TRVTableItemInfo::GetTableColor(bool UseDocumentColor) {
  // The table's own colour wins. After that comes the background of its paragraph style, then the
  // document background if UseDocumentColor is set; otherwise clNone.
  if (Color != clNone) return Color;
  auto *doc = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument());
  if (!doc) return clNone;
  if (TRVStyle *style = doc->GetRVStyle())
    if (ParaNo >= 0 && ParaNo < style->ParaStyles()->Count()) {
      const TColor pc = style->ParaStyles()->Items(ParaNo)->Background().Color;
      if (pc != clNone) return pc;
    }
  return UseDocumentColor ? doc->GetBackgroundColor() : clNone;
}

bool TRVTableItemInfo::IsCellTransparent(const TRVTableCellData &Cell) {
  // False is passed so that the document background does not count as filling the cell.
  return Cell.Color == clNone && GetTableColor(false) == clNone;
}

// =========================================================================================
// Cells as sub-documents.

namespace {
bool ValidSlot(const TRVTableItemInfo &T, int32_t Row, int32_t Col) {
  return Row >= 0 && Col >= 0 && Row < T.RowCount() && Col < T.ColCount();
}
} // namespace

// Request picks a cell. 0 is the first slot, 1 the last slot, 2 and 3 the bottom-right and
// top-left corners of the cell selection (or the chosen cell when nothing is selected), and 4 and
// 5 the next and previous cell from Location. Location receives the main cell's coordinates,
// except for Request 1, which stores the slot itself.
TRVTableCellData *TRVTableItemInfo::GetCellSubDocument(int32_t Request, TRVTableStoreSubRVData &Location) {
  if (RowList.IsEmpty()) return nullptr;
  int32_t r = -1, c = -1;
  switch (Request) {
  case 0: r = c = 0; break;
  case 1:
    r = RowCount() - 1;
    c = ColCount() - 1;
    break;
  case 2:
  case 3: {
    int32_t top, left, rows, cols;
    if (GetSelectionBounds(false, top, left, rows, cols)) {
      r = Request == 2 ? top + rows - 1 : top;
      c = Request == 2 ? left + cols - 1 : left;
    } else if (ValidSlot(*this, ChosenRow, ChosenCol)) {
      r = ChosenRow;
      c = ChosenCol;
    } else {
      return nullptr;
    }
    break;
  }
  case 4:
  case 5:
    r = Location.CellRow;
    c = Location.CellCol;
    // Quiet is set, so reaching either end of the table returns null without a beep.
    if (!GetNeighbourCell(r, c, Request == 4 ? rvcdNext : rvcdPrev, true)) return nullptr;
    break;
  default: return nullptr;
  }
  int32_t mr = -1, mc = -1;
  TRVTableCellData *cell = RowList.GetMainCell(r, c, mr, mc);
  if (!cell) return nullptr;
  Location.CellRow = Request == 1 ? r : mr;
  Location.CellCol = Request == 1 ? c : mc;
  return cell;
}

void TRVTableItemInfo::ChooseCell(int32_t Row, int32_t Col) {
  if (!ValidSlot(*this, Row, Col)) return;
  int32_t mr = -1, mc = -1;
  TRVTableCellData *cell = RowList.GetMainCell(Row, Col, mr, mc);
  // Choosing a slot of the cell that is already chosen does nothing, so the current cell is not
  // deselected and reattached.
  if (!cell || (mr == ChosenRow && mc == ChosenCol)) return;
  if (ChosenRow >= 0) DetachChosenCell();
  ChosenRow = mr;
  ChosenCol = mc;
  // Only an inserted table in edit mode goes on to start editing the cell.
  if ((TableState & rvtsInserted) && (TableState & rvtsEditMode)) EditCell(mr, mc);
}

bool TRVTableItemInfo::EditCell(int32_t Row, int32_t Col) {
  if (!(TableState & rvtsInserted) || !ValidSlot(*this, Row, Col)) return false;
  int32_t mr = -1, mc = -1;
  if (!RowList.GetMainCell(Row, Col, mr, mc)) return false;
  ChosenRow = mr;
  ChosenCol = mc;
  FocusedRow = mr;
  FocusedCol = mc;
  // Records the main cell as both chosen and focused but always reports false.
  return false; // no in-place editor in a viewer
}

void TRVTableItemInfo::DetachChosenCell() {
  if (ValidSlot(*this, ChosenRow, ChosenCol))
    if (TRVTableCellData *cell = GetCell(ChosenRow, ChosenCol)) cell->Deselect();
  // The chosen position is cleared even when it pointed at no valid slot.
  ChosenRow = ChosenCol = -1;
}

void TRVTableItemInfo::SetCellVisibleBorders(int32_t Row, int32_t Col, bool Left, bool Top, bool Right, bool Bottom) {
  if (!ValidSlot(*this, Row, Col)) return;
  TRVTableCellData *cell = GetCell(Row, Col);
  // MarkChanged runs only when the visible sides really change.
  if (!cell || cell->VisibleBorders.IsEqualToSides(Left, Top, Right, Bottom)) return;
  cell->VisibleBorders.SetSides(Left, Top, Right, Bottom);
  MarkChanged();
}

void TRVTableItemInfo::SetCellBackgroundImage(const TGraphic *Picture, int32_t Row, int32_t Col) {
  if (!ValidSlot(*this, Row, Col)) return;
  if (TRVTableCellData *cell = GetCell(Row, Col)) cell->SetBackgroundImage(Picture);
}

void TRVTableItemInfo::AssignCellAttributes(int32_t Row, int32_t Col, const TRVTableCellData &Source, bool Divide,
                                            int32_t ColSpan, int32_t RowSpan) {
  if (!ValidSlot(*this, Row, Col)) return;
  TRVTableCellData *cell = GetCell(Row, Col);
  if (!cell) return;
  cell->AssignAttributesFrom(Source, Divide, RowSpan, ColSpan);
  MarkChanged();
}

// =========================================================================================
// The extra property.

int32_t TRVTableItemInfo::GetExtraPropertyCount() const {
  // The background image file name adds a property only when it is non-empty, which matches
  // WriteExtraProperties writing its line only in that case.
  return TRVFullLineItemInfo::GetExtraPropertyCount() + (BackgroundImageFileName.empty() ? 0 : 1);
}

void TRVTableItemInfo::WriteExtraProperties(TStream &Stream) const {
  TRVFullLineItemInfo::WriteExtraProperties(Stream);
  if (!BackgroundImageFileName.empty()) WriteStrPropertyLine(Stream, rvespImageFileName, BackgroundImageFileName);
}

bool TRVTableItemInfo::SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) {
  // Every other property goes to the base class; this class handles only the image file name.
  if (Prop != rvespImageFileName) return TRVFullLineItemInfo::SetStrProperty(Prop, Value);
  BackgroundImageFileName = Value;
  return true;
}

bool TRVTableItemInfo::GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const {
  if (Prop != rvespImageFileName) return TRVFullLineItemInfo::GetStrProperty(Prop, Value);
  Value = BackgroundImageFileName;
  return true;
}

// =========================================================================================
// Position and hyperlinks.

void TRVTableItemInfo::SetDrawPosition(int32_t Left, int32_t Top, bool) {
  // Stores where the table is painted, then re-places the controls of every cell so they follow
  // the table.
  DrawLeft = Left;
  DrawTop = Top;
  ForEachCell([](TRVTableCellData &cell, int32_t, int32_t) { cell.PlaceControls(); });
}

namespace {
// Appends a jump rectangle for each draw item of every hyperlink item in the table's cells to
// Owner.JumpList, recursing into nested tables. X and Y are the table's origin in document
// coordinates.
void AddCellJumps(TRVTableItemInfo &Table, TCustomRVFormattedData &Owner, int32_t X, int32_t Y) {
  TRVStyle *style = Owner.GetRVStyle();
  Table.ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
    // A cell just formatted to plain text has no links (most cells): its lines are not read.
    if (cell.PlainTextInPass()) return;
    // The cell's origin is worked out at its first link or table (most cells have none).
    int32_t cx = 0, cy = 0;
    bool placed = false;
    auto place = [&] {
      if (placed) return;
      // The cell's content origin is the table origin plus the cell's offset and padding.
      // Vertically, the cell's alignment offset is added as well.
      cx = X + cell.Left + Table.CellPadding;
      cy = Y + cell.Top + Table.CellPadding + cell.GetVAlignOffset();
      placed = true;
    };
    // A wrapped item has several draw items in a row: its kind is found once.
    int32_t lastItem = -1, seenItem = -1;
    TCustomRVItemInfo *item = nullptr;
    TRVTableItemInfo *inner = nullptr;
    bool jump = false;
    for (int32_t i = 0; i < cell.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo *d = cell.DrawLines[i];
      if (!d) continue;
      if (d->ItemNo != seenItem) {
        seenItem = d->ItemNo;
        item = cell.ItemAt(d->ItemNo);
        // Plain text items are the most common: their exact type rules them out cheaply.
        inner = typeid(*item) == typeid(TRVTextItemInfo) ? nullptr : dynamic_cast<TRVTableItemInfo *>(item);
        jump = !inner && item->QueryStyleTrait(rvstJump, style);
      }
      if (inner) {
        place();
        // A nested table's origin is the cell origin plus its draw item's offset.
        AddCellJumps(*inner, Owner, cx + d->Left, cy + d->Top);
        continue;
      }
      if (!jump) continue;
      place();
      // One id per item; its further draw items share it.
      if (d->ItemNo != lastItem) item->JumpId = Owner.NextJumpId++;
      lastItem = d->ItemNo;
      TRVJumpInfo j;
      j.Document = &cell;
      j.Left = cx + d->Left;
      j.Top = cy + d->Top;
      j.Width = d->Width;
      j.Height = d->Height;
      j.JumpId = item->JumpId;
      j.DrawItemNo = i;
      // Without a style the cursor is 0.
      j.Cursor = static_cast<int16_t>(style ? item->GetJumpCursor(*style) : 0);
      Owner.JumpList.push_back(j);
    }
  });
}
} // namespace

void TRVTableItemInfo::BuildJumpList(TCustomRVFormattedData &Owner) {
  int32_t x = 0, y = 0;
  // Link rectangles are measured from the table's place in the document, not from where it was
  // last painted.
  GetDocumentPosition(x, y);
  AddCellJumps(*this, Owner, x, y);
}

void TRVTableItemInfo::GetDocumentPosition(int32_t &X, int32_t &Y) {
  X = DrawLeft;
  Y = DrawTop;
  // DrawLeft and DrawTop are where the table was last painted, in client coordinates of a
  // scrolled control: the draw item's place is the one that does not move with scrolling.
  auto *owner = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument());
  // If the draw item number is out of range or no longer refers to this table, the last painted
  // position is kept.
  if (!owner || DrawItemNo < 0 || DrawItemNo >= owner->DrawLines.Count()) return;
  const TRVDrawLineInfo *d = owner->DrawLines[DrawItemNo];
  if (!d || d->ItemNo < 0 || d->ItemNo >= owner->ItemCount() || owner->ItemAt(d->ItemNo) != this) return;
  X = d->Left;
  Y = d->Top;
}

// =========================================================================================
// Position, focus and live spelling.

namespace {

// The table whose document holds no table above it (walking up through the cells), or null
// when a cell on the way belongs to no table.
TRVTableItemInfo *OutermostTable(TRVTableItemInfo *Table) {
  while (auto *cell = dynamic_cast<TRVTableCellData *>(Table->OwnerDocument()))
    if (!(Table = cell->GetTable())) return nullptr;
  return Table;
}

} // namespace

// Returns the item index of the outermost table in its own document, or -1 when a cell on the way
// belongs to no table.
int32_t TRVTableItemInfo::GetTopItemIndex() {
  TRVTableItemInfo *table = OutermostTable(this);
  return table ? table->GetItemIndex() : -1;
}

bool TRVTableItemInfo::GetClientCoords() {
  auto *owner = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument());
  const int32_t itemNo = GetItemIndex();
  if (!owner || itemNo < 0) return false;
  int32_t left = 0, top = 0;
  // On failure DrawLeft and DrawTop keep their previous values.
  if (!owner->GetItemClientCoords(itemNo, left, top)) return false;
  DrawLeft = left;
  DrawTop = top;
  return true;
}

void TRVTableItemInfo::SetFocusedCell(int32_t Row, int32_t Col) {
  int32_t mr = -1, mc = -1;
  if (!ValidSlot(*this, Row, Col) || !RowList.GetMainCell(Row, Col, mr, mc)) return;
  FocusedRow = mr;
  FocusedCol = mc;
  // The table also becomes the focused item of its owning document.
  if (auto *owner = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument())) owner->FocusedItem = GetItemIndex();
}

bool TRVTableItemInfo::ChosenCellHasSelection() {
  if (!ValidSlot(*this, ChosenRow, ChosenCol)) return false;
  TRVTableCellData *cell = GetCell(ChosenRow, ChosenCol);
  return cell && cell->HasSelection(false, true);
}

void TRVTableItemInfo::RestartLiveSpelling() {
  TRVTableItemInfo *table = OutermostTable(this);
  const int32_t itemNo = table ? table->GetItemIndex() : -1;
  // Live spelling restarts at the outermost table's item in the top document, so the item a nested
  // cell restarts from is the whole table.
  if (auto *top = table ? dynamic_cast<TCustomRVFormattedData *>(table->OwnerDocument()) : nullptr; top && itemNo >= 0)
    top->LiveSpellRestartAt(itemNo);
}
