// fmtool rvf-table-sample: writes the sample publication's page with tables (a planting plan
// with merged cells, a coloured cell and a table inside a cell) as text RVF.
#include <iostream>
#include <memory>
#include <string>

#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVTable.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

// Clears the cell before adding, so the cell ends up holding just this one text item.
void SetText(TRVTableCellData &Cell, const std::string &Text) {
  Cell.ClearDocument();
  Cell.AddTextRaw(Text, 0, {}, 0);
}

int TableSample(const fmtool::TArgs &Args) {
  // Exactly one argument, the output path, is accepted; a usage error exits with 2, the same code
  // main uses for an unknown command.
  if (Args.size() != 1) {
    std::cerr << "usage: fmtool rvf-table-sample OUT\n";
    return 2;
  }
  RegisterTableClasses();
  TRVStyle style;
  TRVRootData doc(&style);
  // Only the binary-save bit is cleared, so the document is written as text RVF and every other
  // option keeps its value.
  doc.SetRVFOptions(static_cast<TRVFOptions>(doc.GetRVFOptions() & ~rvfoSaveBinary));
  doc.AddTextRaw("A planting plan for four small beds. Beds that share a season share a row.", 0, {}, 0);

  // The table is four rows by three columns and is created against doc.
  auto plan = TRVTableItemInfo::CreateWithSize(4, 3, &doc);
  plan->BorderWidth = 1;
  plan->CellBorderWidth = 1;
  plan->CellPadding = 4;
  plan->BestWidth = -90;
  // Cells [2][0] and [2][2] are empty on purpose: the first is covered by the "Spring" merge and
  // the second is cleared for the inner table.
  static const char *const cells[4][3] = {{"Season", "Bed", "What to grow"},
                                          {"Spring", "North bed", "Peas and lettuce"},
                                          {"", "South bed", ""},
                                          {"Summer", "Both beds", "Tomatoes, basil and beans"}};
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 3; ++c) SetText(*plan->GetCell(r, c), cells[r][c]);
  // Every cell of the header row gets the same background colour.
  for (int32_t c = 0; c < 3; ++c) plan->GetCell(0, c)->Color = 0xD8EED8;
  // The merge runs after all the text is set, so it swallows only the empty text of the south
  // bed's Season cell.
  plan->MergeCellRange(1, 0, 1, 2, false); // "Spring" covers both spring beds
  plan->GetCell(1, 0)->VAlign = rvcMiddle;
  plan->GetCell(3, 2)->Color = 0x80C0FF; // the coloured cell
  // The south bed's crops, as a small table inside the cell.
  TRVTableCellData &south = *plan->GetCell(2, 2);
  // Removes the empty text the loop put here, so the cell holds only the inner table.
  south.ClearDocument();
  // The inner table is created against the cell, not against doc.
  auto inner = TRVTableItemInfo::CreateWithSize(2, 2, &south);
  inner->Color = clNone;
  inner->CellBorderWidth = 1;
  SetText(*inner->GetCell(0, 0), "Radish");
  SetText(*inner->GetCell(0, 1), "4 weeks");
  SetText(*inner->GetCell(1, 0), "Spinach");
  SetText(*inner->GetCell(1, 1), "6 weeks");
  // Every property is set before each std::move, because the moved-from pointers cannot be used
  // afterwards; the inner table goes into its cell before plan goes into doc.
  south.AddItem("", std::move(inner));
  doc.AddItem("", std::move(plan));
  doc.AddTextRaw("Rotate the beds every year, so that tomatoes never follow tomatoes.", 0, {}, 0);

  // Exits with 0 on success and 1 when WriteDocument reports failure.
  return WriteDocument(doc, Args[0]) ? 0 : 1;
}

} // namespace

FM_TOOL_COMMAND("rvf-table-sample", "rvf-table-sample OUT", "write the sample page with tables as RVF", TableSample);
