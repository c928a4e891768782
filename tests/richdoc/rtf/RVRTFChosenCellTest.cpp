// Writing the selection as RTF while a table cell holds it: the writer writes the cell's
// selection (a cell of a nested table too) as a document of its own, byte for byte what the
// cell itself gives, and the whole document when not only the selection is asked for.
#include <gtest/gtest.h>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

// "Before", a 1 x 2 table ("carrot seeds" | a nested 1 x 1 table holding "bean rows"), "after".
struct TCellsDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TRVTableCellData *Outer = nullptr, *Inner = nullptr;
  TCellsDoc() {
    RegisterTableClasses();
    D.AddTextRaw("Before", 0, {}, 0);
    auto t = TRVTableItemInfo::CreateWithSize(1, 2, &D);
    Outer = t->GetCell(0, 0);
    Outer->ClearDocument();
    Outer->AddTextRaw("carrot seeds", 0, {}, 0);
    TRVTableCellData &holder = *t->GetCell(0, 1);
    holder.ClearDocument();
    auto inner = TRVTableItemInfo::CreateWithSize(1, 1, &holder);
    Inner = inner->GetCell(0, 0);
    Inner->ClearDocument();
    Inner->AddTextRaw("bean rows", 0, {}, 0);
    holder.AddItem("", std::move(inner));
    D.AddItem("", std::move(t));
    D.AddTextRaw("after", 0, {}, 0);
    D.Width = 500;
    D.Format();
  }
  std::string Rtf(TCustomRVData &Doc, bool SelectionOnly) {
    TMemoryStream s;
    EXPECT_TRUE(SaveRtfToStream(Doc, s, SelectionOnly));
    return std::string(s.View());
  }
};

TEST(RtfChosenCell, TheSelectionOfACellUnderEditingIsWhatIsWritten) {
  const struct {
    const char *Name;
    std::u16string Find;
    const char *Kept, *Left;
  } cases[] = {
      {"a cell of the table", u"seeds", "seeds", "carrot"},
      {"a cell of a nested table", u"rows", "rows", "bean"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TCellsDoc d;
    ASSERT_TRUE(d.D.FindText(true, false, false, WideToRawBytes(c.Find), false));
    ASSERT_NE(d.D.GetChosenDocument(), nullptr);
    TCustomRVData *holder = d.D.GetChosenDocument();
    while (TCustomRVData *inner = holder->GetChosenDocument()) holder = inner;
    const std::string selection = d.Rtf(d.D, true);
    // Written as the cell's own document: top level, not marked as table text.
    EXPECT_EQ(selection, d.Rtf(*holder, true));
    EXPECT_NE(selection.find(c.Kept), std::string::npos) << selection;
    EXPECT_EQ(selection.find(c.Left), std::string::npos) << selection;
    EXPECT_EQ(selection.find("Before"), std::string::npos) << selection;
    EXPECT_EQ(selection.find("\\intbl"), std::string::npos) << selection;
    EXPECT_EQ(selection.find("\\cell"), std::string::npos) << selection;
    // The whole document is still the whole document.
    const std::string all = d.Rtf(d.D, false);
    for (const char *word : {"Before", "carrot seeds", "bean rows", "after", "\\intbl"})
      EXPECT_NE(all.find(word), std::string::npos) << word;
    // Once the document's own selection takes over, it is written again.
    d.D.SelectRange(0, 1, 0, 4);
    EXPECT_EQ(d.D.GetChosenDocument(), nullptr);
    const std::string own = d.Rtf(d.D, true);
    EXPECT_NE(own.find("Bef"), std::string::npos) << own;
    EXPECT_EQ(own.find(c.Kept), std::string::npos) << own;
  }
}

} // namespace
