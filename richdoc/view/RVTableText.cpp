// The plain-text form of a table.
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVTable.h"

// Joins cells with the column separator inside a row, but not after the row's last slot. Every row
// ends with the row separator, including the last one. A 2×2 table gives a, col, b, row, c, col,
// d, row. Slots without a cell still get their separator, so columns stay aligned. In Unicode mode
// the separators are converted using the style's default code page, or 0 when there is no style.
std::string TRVTableItemInfo::SaveText(TCustomRVData *RVData, int32_t, int32_t LineWidth, bool Unicode) const {
  std::string rowSep = TextRowSeparator, colSep = TextColSeparator;
  if (Unicode) {
    const TRVStyle *style = RVData ? RVData->GetRVStyle() : nullptr;
    const TRVCodePage cp = style ? style->DefCodePage : 0;
    rowSep = AnsiToRawUnicode(cp, rowSep);
    colSep = AnsiToRawUnicode(cp, colSep);
  }
  TMemoryStream out;
  for (int32_t r = 0; r < RowCount(); ++r) {
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c) {
      if (TRVTableCellData *cell = row.Cell(c))
        cell->WritePlainText(std::string(), out, LineWidth, false, true, Unicode, false);
      if (c + 1 < row.Count()) out.WriteBytes(colSep);
    }
    out.WriteBytes(rowSep);
  }
  return out.ToString();
}
