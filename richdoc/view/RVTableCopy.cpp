// What a table gives for copying: its selected block of cells as text and as a table of
// its own, and the cell's record of a nested sub-document that holds the selection.
#include <algorithm>

#include "platform/rtl/Streams.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVTable.h"

void TRVTableCellData::AssignChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item) {
  RecordChosenData(SubDocument, Item, ChosenDocument, ChosenItem);
}

void TRVTableCellData::UnassignChosenData(TCustomRVData *SubDocument) {
  ReleaseChosenData(SubDocument, ChosenDocument, ChosenItem);
}

namespace {

// The selection bounds grown until no cell reaches out of them, so that the block holds
// whole cells: Top, Left inclusive, Bottom, Right exclusive. False without a cell selection.
bool SelectedBlock(TRVTableItemInfo &T, int32_t &Top, int32_t &Left, int32_t &Bottom, int32_t &Right) {
  int32_t rows = 0, cols = 0;
  if (!T.GetSelectionBounds(false, Top, Left, rows, cols) || rows < 1 || cols < 1) return false;
  Bottom = std::min(Top + rows, T.RowCount());
  Right = std::min(Left + cols, T.ColCount());
  for (bool grown = true; grown;) {
    grown = false;
    for (int32_t r = Top; r < Bottom; ++r)
      for (int32_t c = Left; c < Right; ++c) {
        int32_t mr = -1, mc = -1;
        const TRVTableCellData *cell = T.RowList.GetMainCell(r, c, mr, mc);
        if (!cell) continue;
        const int32_t t = std::min(Top, mr), l = std::min(Left, mc);
        const int32_t b = std::min(std::max(Bottom, mr + cell->RowSpan), T.RowCount());
        const int32_t rt = std::min(std::max(Right, mc + cell->ColSpan), T.ColCount());
        if (t != Top || l != Left || b != Bottom || rt != Right) {
          Top = t;
          Left = l;
          Bottom = b;
          Right = rt;
          grown = true;
        }
      }
  }
  return Top >= 0 && Left >= 0 && Top < Bottom && Left < Right;
}

// The cell's whole content as plain text without the line break that ends it.
std::string CellText(TRVTableCellData &Cell, bool Unicode) {
  TMemoryStream ms;
  if (!Cell.WritePlainText("", ms, 80, false, true, Unicode, false)) return {};
  std::string s(ms.View());
  const size_t unit = Unicode ? 2 : 1;
  auto endsWith = [&](char C) {
    return s.size() >= unit && s[s.size() - unit] == C && (!Unicode || s[s.size() - 1] == '\0');
  };
  while (endsWith('\n') || endsWith('\r')) s.resize(s.size() - unit);
  return s;
}

} // namespace

std::string TRVTableItemInfo::GetSelectedCellsText(bool Unicode) {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  if (!SelectedBlock(*this, top, left, bottom, right)) return {};
  const std::string tab = Unicode ? std::string("\t\0", 2) : std::string("\t");
  const std::string line = Unicode ? std::string("\r\0\n\0", 4) : std::string("\r\n");
  std::string text;
  for (int32_t r = top; r < bottom; ++r) {
    if (r > top) text += line;
    bool first = true;
    for (int32_t c = left; c < right; ++c) {
      // A cell spanning several slots is written once, at its own slot.
      TRVTableCellData *cell = GetCell(r, c);
      if (!cell) continue;
      if (!first) text += tab;
      first = false;
      text += CellText(*cell, Unicode);
    }
  }
  return text;
}

std::unique_ptr<TRVTableItemInfo> TRVTableItemInfo::CreateSelectedCellsTable(TCustomRVData *RVData) {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  if (!SelectedBlock(*this, top, left, bottom, right)) return nullptr;
  // A copy of the whole table (through its record), cut down to the block.
  auto t = CreateWithSize(1, 1, RVData);
  t->AssignItemProperties(*this);
  if (t->RowCount() != RowCount() || t->ColCount() != ColCount()) return nullptr;
  if (bottom < t->RowCount()) t->DeleteRows(bottom, t->RowCount() - bottom, false);
  if (top > 0) t->DeleteRows(0, top, false);
  if (right < t->ColCount()) t->DeleteColumns(right, t->ColCount() - right, false);
  if (left > 0) t->DeleteColumns(0, left, false);
  t->HeadingRowCount = std::min(std::max(HeadingRowCount - top, 0), t->RowCount());
  if (t->RowCount() != bottom - top || t->ColCount() != right - left || !t->RowList.CheckGrid()) return nullptr;
  return t;
}
