// Text search walking into table cells (nested tables too) and out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"
#include "ViewTestSupport.h"

namespace {

struct TPlanting : viewtest::TPlantingDoc {
  // The selected match: "table@row,col/" per table on the way down, then "item:offset length".
  std::string Found() {
    std::string path;
    TCustomRVFormattedData *d = &D;
    while (auto *t = dynamic_cast<TRVTableItemInfo *>(d->PartialSelItem)) {
      if (t->ChosenRow < 0) break;
      path += std::to_string(d->IndexOfItem(t)) + "@" + std::to_string(t->ChosenRow) + "," +
              std::to_string(t->ChosenCol) + "/";
      d = t->GetCell(t->ChosenRow, t->ChosenCol);
    }
    int32_t si, ei, so, eo;
    d->GetSelectionAsItems(si, ei, so, eo, true);
    return path + std::to_string(si) + ":" + std::to_string(so) + " " + std::to_string(eo - so);
  }
  bool Find(const std::u16string &Text, bool Down) {
    return D.FindText(Down, false, false, WideToRawBytes(Text), false);
  }
};

// Directions: 'd' down, 'u' up; each step's expected hit, "" for none.
struct TStepCase {
  const char *Name;
  std::u16string Text;
  std::string Steps;
  std::vector<std::string> Expected;
};

TEST(CellSearch, StepsInAndOutOfCells) {
  const std::vector<TStepCase> cases = {
      {"down from the top text into the cells and out behind the table",
       u"bed",
       "ddddddd",
       {"0:32 3", "0:38 3", "1@0,1/0:1 3", "1@1,1/0:7 3", "1@2,1/0:7 3", "1@3,1/0:6 3", "2:12 3"}},
      {"up from the end through the cells in reverse", u"bed", "uuu", {"2:12 3", "1@3,1/0:6 3", "1@2,1/0:7 3"}},
      // Turning starts at the selection's far end, as outside tables: the same match first.
      {"turning inside a cell, then on into the previous cell",
       u"bed",
       "dddduu",
       {"0:32 3", "0:38 3", "1@0,1/0:1 3", "1@1,1/0:7 3", "1@1,1/0:7 3", "1@0,1/0:1 3"}},
      {"turning back out of the table", u"bed", "ddduu", {"0:32 3", "0:38 3", "1@0,1/0:1 3", "1@0,1/0:1 3", "0:38 3"}},
      {"nested table cells in order, then none", u"weeks", "ddd", {"1@2,2/0@0,1/0:3 5", "1@2,2/0@1,1/0:3 5", ""}},
      {"nested table cells turning",
       u"weeks",
       "dduu",
       {"1@2,2/0@0,1/0:3 5", "1@2,2/0@1,1/0:3 5", "1@2,2/0@1,1/0:3 5", "1@2,2/0@0,1/0:3 5"}},
      {"a cell spanning two rows is searched once", u"spring", "dd", {"1@1,0/0:1 6", ""}},
      {"a cell spanning two rows is searched once going up", u"spring", "uu", {"1@1,0/0:1 6", ""}},
  };
  for (const TStepCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPlanting p;
    std::vector<std::string> got;
    for (char step : c.Steps) got.push_back(p.Find(c.Text, step == 'd') ? p.Found() : "");
    EXPECT_EQ(got, c.Expected);
  }
}

// A new search down after the last cell match with a stale hit left in another cell from an
// earlier search up still finds every cell match.
TEST(CellSearch, StaleCellSelectionDoesNotHideMatches) {
  TPlanting p;
  ASSERT_TRUE(p.Find(u"bed", false));
  ASSERT_TRUE(p.Find(u"bed", false)); // in cell (3,1)
  p.D.Deselect();
  p.D.PartialSelItem = nullptr;
  std::vector<std::string> got;
  while (p.Find(u"bed", true) && got.size() < 20) got.push_back(p.Found());
  EXPECT_EQ(got, (std::vector<std::string>{"0:32 3", "0:38 3", "1@0,1/0:1 3", "1@1,1/0:7 3", "1@2,1/0:7 3",
                                           "1@3,1/0:6 3", "2:12 3"}));
}

// Points inside cells are looked up in the cell documents, nested tables included.
TEST(CellHitTest, FindItemAtAndGetWordAtEnterCells) {
  TPlanting p;
  auto *plan = dynamic_cast<TRVTableItemInfo *>(p.D.ItemAt(1));
  ASSERT_NE(plan, nullptr);
  auto *inner = dynamic_cast<TRVTableItemInfo *>(plan->GetCell(2, 2)->ItemAt(0));
  ASSERT_NE(inner, nullptr);
  struct TCase {
    const char *Name;
    TCustomRVFormattedData *Cell;
    std::string Word;
  };
  const std::vector<TCase> cases = {
      {"a plain cell", plan->GetCell(1, 1), "North"},
      {"a cell spanning two rows", plan->GetCell(1, 0), "Spring"},
      {"a cell of the nested table", inner->GetCell(1, 0), "Spinach"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A point a little inside the cell's text, in the root document's coordinates (a cell's
    // scroll offsets are minus its content position there).
    const int32_t x = 3 - c.Cell->GetHScrollOffset(), y = 3 - c.Cell->GetVScrollOffset();
    bool onItem = false;
    int32_t offset = -1, itemNo = -1;
    TCustomRVFormattedData *doc = nullptr;
    p.D.FindItemAt(x, y, onItem, false, offset, itemNo, doc);
    EXPECT_EQ(doc, c.Cell);
    EXPECT_EQ(itemNo, 0);
    std::string word;
    int32_t styleNo = -1;
    doc = nullptr;
    ASSERT_TRUE(p.D.GetWordAt(x, y, word, doc, offset, itemNo, styleNo));
    EXPECT_EQ(doc, c.Cell);
    EXPECT_EQ(word, c.Word);
    EXPECT_EQ(offset, 1);
  }
}

// A position in a cell counts as selected when the table is selected in its document.
TEST(CellHitTest, CellPositionsAreSelectedWithTheirTable) {
  TPlanting p;
  auto *plan = dynamic_cast<TRVTableItemInfo *>(p.D.ItemAt(1));
  ASSERT_NE(plan, nullptr);
  TCustomRVFormattedData *cell = plan->GetCell(1, 1);
  auto *inner = dynamic_cast<TRVTableItemInfo *>(plan->GetCell(2, 2)->ItemAt(0));
  ASSERT_NE(inner, nullptr);
  TCustomRVFormattedData *nested = inner->GetCell(0, 0);
  EXPECT_FALSE(cell->IsItemPosSelected(0, 2));
  p.D.SelectRange(0, 5, 2, 3);
  EXPECT_TRUE(cell->IsItemPosSelected(0, 2));
  EXPECT_TRUE(nested->IsItemPosSelected(0, 2));
  p.D.SelectRange(2, 1, 2, 3);
  EXPECT_FALSE(cell->IsItemPosSelected(0, 2));
  EXPECT_FALSE(nested->IsItemPosSelected(0, 2));
}

} // namespace
