// Tables as items under the mouse and in the focus walk: border cursors and clicks, cell
// presses, drags and Shift-extension over spans, the Tab walk through cells and nested
// tables, the background behind a cell's item, and forced re-layout.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVFocus.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVMouse.h"
#include "richdoc/view/RVTable.h"

namespace {

// A root that records the cursor it is given.
class TCursorRoot : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  TCursor Cursor = 0;
  int Invalidations = 0;
  TRVOptions Options = 0xFD25;
  void SetControlCursor(TCursor C) override { Cursor = C; }
  void InvalidateOwnerControl() override { ++Invalidations; }
  TRVOptions GetOptions() override { return Options; }
};

struct TMouseDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TCursorRoot D{&Style, &Canvas};
  int32_t Link = 0;
  TMouseDoc() {
    RegisterTableClasses();
    Style.TextStyles()->ItemAt(0)->Size = 15;
    Style.TextStyles()->AddItem()->Size = 15;
    Link = Style.TextStyles()->Count() - 1;
    Style.TextStyles()->ItemAt(Link)->Jump = true;
    D.Width = 400;
    D.LeftMargin = D.RightMargin = 0;
  }
  TRVTableItemInfo &Table(int32_t Rows, int32_t Cols, TCustomRVData *Owner = nullptr) {
    if (!Owner) Owner = &D;
    auto t = TRVTableItemInfo::CreateWithSize(Rows, Cols, Owner);
    TRVTableItemInfo &ref = *t;
    t->ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
      cell.ClearDocument();
      cell.AddTextRaw("c" + std::to_string(r) + std::to_string(c), 0, {}, 0);
    });
    Owner->AddItem("", std::move(t));
    return ref;
  }
};

// The middle of a cell's content, in table coordinates.
int32_t MidX(const TRVTableCellData &C) { return C.Left + C.Width / 2; }
int32_t MidY(const TRVTableCellData &C) { return C.Top + C.Height / 2; }

std::string Selected(TRVTableItemInfo &T) {
  std::string s;
  for (int32_t r = 0; r < T.RowCount(); ++r) {
    if (r) s += '/';
    for (int32_t c = 0; c < T.ColCount(); ++c) s += T.IsCellSelected(r, c) ? 'x' : '.';
  }
  return s;
}

TEST(TableMouse, BorderCursorsAndClicksSelectRowsAndColumns) {
  struct TCase {
    const char *Name;
    TRVTableOptions Options;
    bool AllowSelection;
    bool LeftBorder; // else the top border
    TCursor Cursor;
    const char *Selection;
  };
  const TCase cases[] = {
      {"left border selects the row", RVTableDefaultOptions, true, true, crRVSelectRow, ".../xxx/..."},
      {"top border selects the column", RVTableDefaultOptions, true, false, crRVSelectCol, "..x/..x/..x"},
      {"no row selection", rvtoColSelect, true, true, rvcrArrow, ".../.../..."},
      {"no column selection", rvtoRowSelect, true, false, rvcrArrow, ".../.../..."},
      {"document without selection", RVTableDefaultOptions, false, true, rvcrArrow, ".../.../..."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TMouseDoc d;
    if (!c.AllowSelection) d.D.Options &= ~rvoAllowSelection;
    TRVTableItemInfo &t = d.Table(3, 3);
    t.BorderWidth = 4;
    t.Options = c.Options;
    d.D.Format();
    const int32_t b = (t.BorderWidth + t.BorderHSpacing + t.CellBorderWidth) / 2;
    const int32_t x = c.LeftBorder ? b : MidX(*t.GetCell(0, 2));
    const int32_t y = c.LeftBorder ? MidY(*t.GetCell(1, 0)) : b;
    EXPECT_TRUE(t.UpdateItemHint(0, x, y, &d.D, 0));
    EXPECT_EQ(d.D.Cursor, c.Cursor);
    t.ItemMouseDown(rvmbLeft, rvssLeft, x, y, 0, &d.D);
    t.ItemMouseUp(rvmbLeft, 0, x, y, 0, &d.D);
    EXPECT_EQ(Selected(t), c.Selection);
  }
}

TEST(TableMouse, PressDragAndShiftPressSelectCellsOverSpans) {
  TMouseDoc d;
  TRVTableItemInfo &t = d.Table(3, 3);
  ASSERT_TRUE(t.MergeCellRange(1, 1, 2, 2, false));
  d.D.Format();
  // The middle of the cell covering (R, C).
  auto at = [&](int32_t R, int32_t C) {
    int32_t mr = -1, mc = -1;
    const TRVTableCellData &cell = *t.RowList.GetMainCell(R, C, mr, mc);
    return std::make_pair(MidX(cell), MidY(cell));
  };
  auto press = [&](int32_t R, int32_t C, uint32_t Shift) {
    const auto [x, y] = at(R, C);
    t.ItemMouseDown(rvmbLeft, Shift | rvssLeft, x, y, 0, &d.D);
  };
  auto move = [&](int32_t R, int32_t C) {
    const auto [x, y] = at(R, C);
    EXPECT_TRUE(t.UpdateItemHint(rvssLeft, x, y, &d.D, 0));
  };
  auto release = [&](int32_t R, int32_t C) {
    const auto [x, y] = at(R, C);
    t.ItemMouseUp(rvmbLeft, 0, x, y, 0, &d.D);
  };
  // A press anchors a cell; moving inside it selects no cells.
  press(0, 0, 0);
  move(0, 0);
  EXPECT_EQ(Selected(t), ".../.../...");
  // Dragging into the merged cell takes in its whole span.
  move(1, 1);
  EXPECT_EQ(Selected(t), "xxx/xxx/xxx");
  move(2, 0);
  EXPECT_EQ(Selected(t), "x../x../x..");
  release(2, 0);
  EXPECT_FALSE(t.MouseSelecting);
  // A move with the button up after the release changes nothing.
  move(0, 2);
  EXPECT_EQ(Selected(t), "x../x../x..");
  // Shift+press extends from the anchor of the last press.
  press(0, 2, rvssShift);
  EXPECT_EQ(Selected(t), "xxx/.../...");
  release(0, 2);
  press(1, 2, rvssShift);
  EXPECT_EQ(Selected(t), "xxx/xxx/xxx");
  // Dragging on after a Shift+press keeps extending.
  move(0, 1);
  EXPECT_EQ(Selected(t), "xx./.../...");
  release(0, 1);
  // A press without Shift anchors anew.
  press(2, 2, 0);
  EXPECT_EQ(Selected(t), ".../.../...");
  EXPECT_EQ(t.SelStartRow, 1); // the merged cell covering (2, 2)
  EXPECT_EQ(t.SelStartCol, 1);
  release(2, 2);
  // With cell selection switched off a press selects nothing, and Shift has no anchor to use.
  t.DeselectCells();
  t.Options |= rvtoNoCellSelect;
  press(0, 0, 0);
  press(2, 0, rvssShift);
  EXPECT_EQ(Selected(t), ".../.../...");
}

TEST(TableMouse, MovesAndPressesReachNestedTables) {
  TMouseDoc d;
  TRVTableItemInfo &outer = d.Table(1, 2);
  TRVTableCellData &holder = *outer.GetCell(0, 0);
  holder.ClearDocument();
  TRVTableItemInfo &inner = d.Table(2, 2, &holder);
  inner.BorderWidth = 4;
  d.D.Format();
  // The inner table's left border beside its row 1, in outer table coordinates.
  const TRVDrawLineInfo &id = *holder.DrawLines[inner.DrawItemNo];
  const int32_t ox = holder.Left + outer.CellPadding + id.Left, oy = holder.Top + outer.CellPadding + id.Top;
  const int32_t x = ox + (inner.BorderWidth + inner.BorderHSpacing) / 2, y = oy + MidY(*inner.GetCell(1, 0));
  EXPECT_TRUE(outer.UpdateItemHint(0, x, y, &d.D, 0));
  EXPECT_EQ(d.D.Cursor, crRVSelectRow);
  outer.ItemMouseDown(rvmbLeft, rvssLeft, x, y, 0, &d.D);
  EXPECT_EQ(Selected(inner), "../xx");
  // Over plain text of a cell: the normal cursor.
  d.D.Cursor = 77;
  EXPECT_TRUE(outer.UpdateItemHint(0, MidX(*outer.GetCell(0, 1)), MidY(*outer.GetCell(0, 1)), &d.D, 0));
  EXPECT_EQ(d.D.Cursor, d.D.GetNormalCursor());
}

// "L0" | table [ "a" ] [ L1 ] / [ nested [ L2 ] [ L3 ] ] [ "b" ] | L4, Ln links.
struct TFocusTableDoc : TMouseDoc {
  TRVTableItemInfo *T = nullptr, *Nested = nullptr;
  TFocusTableDoc() {
    D.AddTextRaw("L0", Link, {}, 0);
    T = &Table(2, 2);
    auto link = [&](TRVTableCellData &Cell, const char *Text) {
      Cell.ClearDocument();
      Cell.AddTextRaw(Text, Link, {}, 0);
    };
    link(*T->GetCell(0, 1), "L1");
    TRVTableCellData &holder = *T->GetCell(1, 0);
    holder.ClearDocument();
    Nested = &Table(1, 2, &holder);
    link(*Nested->GetCell(0, 0), "L2");
    link(*Nested->GetCell(0, 1), "L3");
    D.AddTextRaw("L4", Link, {}, 0);
    D.Format();
  }
  std::string Where(const TRVFocusState &F) {
    if (!F.FocusDocument) return "none";
    return F.FocusDocument->ItemRawText(F.FocusItemNo);
  }
};

TEST(TableFocus, TabWalksCellsInReadingOrderIntoNestedTables) {
  struct TCase {
    const char *Name;
    bool Backward;
    bool ClickedCellFirst;
    std::vector<std::string> Stops;
  };
  const TCase cases[] = {
      {"forward", false, false, {"L0", "L1", "L2", "L3", "L4", "none", "L0"}},
      {"backward", true, false, {"L4", "L3", "L2", "L1", "L0", "none", "L4"}},
      // A cell made current by a click holds no focus: the walk still enters at the first cell.
      {"after a click in the last cell", false, true, {"L0", "L1", "L2", "L3", "L4", "none", "L0"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TFocusTableDoc d;
    if (c.ClickedCellFirst) {
      const TRVTableCellData &cell = *d.T->GetCell(1, 1);
      d.T->ItemMouseDown(rvmbLeft, rvssLeft, MidX(cell), MidY(cell), 1, &d.D);
      d.T->ItemMouseUp(rvmbLeft, 0, MidX(cell), MidY(cell), 1, &d.D);
      ASSERT_EQ(d.T->FocusedRow, 1);
    }
    TRVFocusState f;
    std::vector<std::string> got;
    for (size_t i = 0; i < c.Stops.size(); ++i) {
      RVTabStep(d.D, c.Backward, f);
      got.push_back(d.Where(f));
      // The top document's focused item is the table while the focus is inside it.
      if (got.back() >= "L1" && got.back() <= "L3") EXPECT_EQ(d.D.FocusedItem, 1);
    }
    EXPECT_EQ(got, c.Stops);
  }
  // Releasing the focus lets go of the cell (and of the nested table's cell).
  TFocusTableDoc d;
  TRVFocusState f;
  for (int i = 0; i < 3; ++i) RVTabStep(d.D, false, f);
  ASSERT_EQ(d.Where(f), "L2");
  EXPECT_EQ(d.T->FocusedRow, 1);
  d.D.ReleaseFocusedItem();
  EXPECT_EQ(d.T->FocusedRow, -1);
  EXPECT_EQ(d.Nested->FocusedRow, -1);
}

TEST(TableBackground, AnItemSeesThroughTheCellToTheTableAndTheDocument) {
  struct TCase {
    const char *Name;
    TColor CellColor, TableColor;
    bool CellSelected;
    bool CellPicture;
    TColor Expected;
    bool UsesBitmap;
  };
  const TCase cases[] = {
      {"cell colour", clRed, clGreen, false, false, clRed, false},
      {"table colour through a clear cell", clNone, clGreen, false, false, clGreen, false},
      {"document colour through both", clNone, clNone, false, false, clWindow, false},
      {"selected cell", clRed, clNone, true, false, clHighlight, false},
      {"cell picture over the cell colour", clRed, clNone, false, true, clRed, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TMouseDoc d;
    TRVTableItemInfo &t = d.Table(1, 2);
    t.Color = c.TableColor;
    TRVTableCellData &cell = *t.GetCell(0, 1);
    cell.Color = c.CellColor;
    if (c.CellPicture) {
      TBitmap blue(2, 2);
      blue.Canvas().Brush().Color = clBlue;
      blue.Canvas().FillRect({0, 0, 2, 2});
      cell.SetBackgroundImage(&blue);
      cell.SetBackgroundStyle(rvbsTiled);
    }
    d.D.Format();
    if (c.CellSelected) t.SelectCells(0, 0, 1, 0);
    bool uses = false;
    std::unique_ptr<TBitmap> bitmap;
    TColor color = clNone;
    cell.PrepareItemBackground(0, {0, 0, 6, 4}, uses, bitmap, color, false);
    EXPECT_EQ(color, c.Expected);
    EXPECT_EQ(uses, c.UsesBitmap);
    if (c.UsesBitmap) {
      ASSERT_TRUE(bitmap && bitmap->Pixels());
      EXPECT_EQ(bitmap->Width(), 6);
      EXPECT_EQ(bitmap->Pixels()->pixel(3, 2) & 0xFFFFFFu, 0x0000FFu);
    }
  }
}

TEST(TableLayout, ForcedItemLayoutLaysATableOutAgainAtTheSameWidth) {
  TMouseDoc d;
  TRVTableItemInfo &t = d.Table(1, 2);
  d.D.Format();
  TRVTableCellData &cell = *t.GetCell(0, 1);
  ASSERT_GT(cell.DrawLines.Count(), 0);
  // Formatting the lines again without forcing the items keeps the table's layout.
  cell.ClearDrawLines();
  d.D.FormatLines(false, true, false, 0, &d.Canvas, false, false, false);
  EXPECT_EQ(cell.DrawLines.Count(), 0);
  // Forcing them lays the table and its cells out again.
  d.D.FormatLines(false, true, false, 0, &d.Canvas, false, true, false);
  EXPECT_GT(cell.DrawLines.Count(), 0);
}

TEST(TableHints, ACellsHintIsTheDefaultAndAnInnerCellsHintStays) {
  TMouseDoc d;
  TRVTableItemInfo &outer = d.Table(1, 1);
  TRVTableCellData &holder = *outer.GetCell(0, 0);
  holder.ClearDocument();
  TRVTableItemInfo &inner = d.Table(1, 1, &holder);
  TRVTableCellData &cell = *inner.GetCell(0, 0);
  holder.Hint = "outer cell";
  struct TCase {
    const char *Name;
    const char *InnerHint;
    int32_t ItemNo;
    const char *Expected;
  };
  const TCase cases[] = {
      {"inner cell's hint", "inner cell", 0, "inner cell"},
      {"inner cell without a hint", "", 0, "outer cell"},
      {"no item in the inner cell", "inner cell", -1, "inner cell"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    cell.Hint = c.InnerHint;
    std::string hint;
    cell.GetItemHint(cell, c.ItemNo, hint, false);
    EXPECT_EQ(hint, c.Expected);
  }
}

} // namespace
