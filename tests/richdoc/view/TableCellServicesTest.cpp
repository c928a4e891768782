// Cell services of a table in a laid-out document: the outermost item holding a nested
// table, the table's client position, the focused cell, whether the chosen cell holds a
// selection, live spelling restarted at the top, and the viewer's undo bracketing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

// A root that records where live spelling was asked to restart.
struct TSpellRoot : TRVLayoutRootData {
  using TRVLayoutRootData::TRVLayoutRootData;
  std::vector<int32_t> Restarts;
  void LiveSpellRestartAt(int32_t ItemNo) override { Restarts.push_back(ItemNo); }
};

// "above", then a 2 x 2 table whose cell (1, 1) holds a 1 x 1 table with "inner words".
struct TNestedDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TSpellRoot D{&Style, &Canvas};
  TRVTableItemInfo *Outer = nullptr, *Inner = nullptr;
  TNestedDoc() {
    D.SetOptions(D.GetOptions() | rvoAllowSelection);
    D.TopMargin = 7;
    D.AddTextRaw("above", 0, {}, 0);
    auto outer = TRVTableItemInfo::CreateWithSize(2, 2, &D);
    TRVTableCellData &holder = *outer->GetCell(1, 1);
    holder.ClearDocument();
    holder.AddTextRaw("before", 0, {}, 0);
    auto inner = TRVTableItemInfo::CreateWithSize(1, 1, &holder);
    inner->GetCell(0, 0)->ClearDocument();
    inner->GetCell(0, 0)->AddTextRaw("inner words", 0, {}, 0);
    Inner = inner.get();
    holder.AddItem("", std::move(inner));
    Outer = outer.get();
    D.AddItem("", std::move(outer));
    D.Format();
  }
};

TEST(TableCellServices, TopItemIndexAndClientCoords) {
  TNestedDoc d;
  EXPECT_EQ(d.Outer->GetTopItemIndex(), 1);
  EXPECT_EQ(d.Inner->GetTopItemIndex(), 1);
  EXPECT_EQ(d.Inner->GetItemIndex(), 1); // in its cell, after "before"
  d.D.VScrollPos = 3;
  ASSERT_TRUE(d.Outer->GetClientCoords());
  const TRVDrawLineInfo &di = *d.D.DrawLines[d.Outer->DrawItemNo];
  EXPECT_EQ(d.Outer->DrawLeft, di.Left);
  EXPECT_EQ(d.Outer->DrawTop, di.Top - 3);
  TRVTableItemInfo orphan(nullptr);
  EXPECT_EQ(orphan.GetTopItemIndex(), -1);
  EXPECT_FALSE(orphan.GetClientCoords());
}

TEST(TableCellServices, FocusedCellAndChosenCellSelection) {
  TNestedDoc d;
  d.Outer->SetFocusedCell(1, 0);
  EXPECT_EQ(d.Outer->FocusedRow, 1);
  EXPECT_EQ(d.Outer->FocusedCol, 0);
  EXPECT_EQ(d.D.FocusedItem, 1);
  d.Outer->SetFocusedCell(5, 0); // no such cell: nothing changes
  EXPECT_EQ(d.Outer->FocusedRow, 1);
  EXPECT_FALSE(d.Outer->ChosenCellHasSelection());
  // A search hit inside the nested cell: the outer table's chosen cell holds a selection.
  ASSERT_TRUE(d.D.FindText(true, false, false, WideToRawBytes(u"words"), false));
  EXPECT_EQ(d.Outer->ChosenRow, 1);
  EXPECT_EQ(d.Outer->ChosenCol, 1);
  EXPECT_TRUE(d.Outer->ChosenCellHasSelection());
  EXPECT_TRUE(d.Inner->ChosenCellHasSelection());
  d.D.Deselect();
  EXPECT_FALSE(d.Outer->ChosenCellHasSelection());
}

TEST(TableCellServices, LiveSpellingRestartsAtTheOutermostItemAndUndoGroupsAreInert) {
  TNestedDoc d;
  d.Inner->RestartLiveSpelling();
  d.Outer->RestartLiveSpelling();
  EXPECT_EQ(d.D.Restarts, (std::vector<int32_t>{1, 1}));
  const uint16_t state = d.Outer->TableState;
  const int32_t saved = d.Outer->BeginUndoGroup(1);
  d.Outer->EndUndoGroup(1, saved);
  EXPECT_EQ(d.Outer->TableState, state);
}

} // namespace
