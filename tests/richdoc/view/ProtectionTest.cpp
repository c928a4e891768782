// The protection queries asked before text changes: paragraph options, item protection by
// text style (and a non-text item's own delete protection), sticking items and where text
// may be inserted; dropping the page breaks of a print layout.
#include <gtest/gtest.h>

#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

// Items: 0 "free" (style 0), 1 "stuck" and 2 "glued" (Sticky: sticking, modify-protected),
// 3 a tab in Ends (to the top and bottom, delete-protected) in the read-only paragraph, 4 a
// rule.
struct TProtectedDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  int32_t Sticky = 0, Ends = 0, ReadOnly = 0;
  TProtectedDoc() {
    TFontInfo &sticky = *Style.TextStyles()->AddItem();
    sticky.Protection = TRVProtectOptions{rvprSticking, rvprModifyProtect};
    Sticky = Style.TextStyles()->Count() - 1;
    TFontInfo &ends = *Style.TextStyles()->AddItem();
    ends.Protection = TRVProtectOptions{rvprStickToTop, rvprStickToBottom, rvprDeleteProtect};
    Ends = Style.TextStyles()->Count() - 1;
    Style.ParaStyles()->AddItem()->Options = TRVParaOptions{rvpaoReadOnly};
    ReadOnly = Style.ParaStyles()->Count() - 1;
    D.AddTextRaw("free", 0, {}, 0);
    D.AddTextRaw("stuck", Sticky, {}, -1);
    D.AddTextRaw("glued", Sticky, {}, -1);
    AddTab(D);
    D.AddDefaultBreak({});
  }
  void AddTab(TRVLayoutRootData &Doc) {
    auto tab = std::make_unique<TRVTabItemInfo>(&Doc);
    tab->TextStyleNo = Ends;
    tab->ParaNo = ReadOnly;
    Doc.AddItem("", std::move(tab));
  }
};

TEST(Protection, ParagraphOptionsAndItemProtection) {
  TProtectedDoc p;
  TRVLayoutRootData &d = p.D;
  EXPECT_TRUE(d.ParaHasOption(p.ReadOnly, rvpaoReadOnly));
  EXPECT_FALSE(d.ParaHasOption(0, rvpaoReadOnly));
  EXPECT_FALSE(d.ParaHasOption(p.ReadOnly, static_cast<TRVParaOption>(8)));
  EXPECT_FALSE(d.IsParaReadOnly(0));
  EXPECT_TRUE(d.IsParaReadOnly(3));
  EXPECT_FALSE(d.IsParaReadOnly(99));
  const struct {
    int32_t ItemNo;
    TRVProtectOption Option;
    bool Protected;
  } cases[] = {
      {0, rvprModifyProtect, false}, {1, rvprModifyProtect, true},  {1, rvprSticking, true},
      {1, rvprDeleteProtect, false}, {3, rvprDeleteProtect, true},  // through the tab's text style
      {3, rvprStickToTop, true},     {4, rvprDeleteProtect, false}, // a rule has no text style
      {-1, rvprSticking, false},     {5, rvprSticking, false},      {1, static_cast<TRVProtectOption>(16), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(d.IsItemProtected(c.ItemNo, c.Option), c.Protected) << c.ItemNo << " " << int(c.Option);
  // A non-text item's own delete protection counts for deleting only.
  static_cast<TRVNonTextItemInfo *>(d.ItemAt(4))->DeleteProtect = true;
  EXPECT_TRUE(d.IsItemProtected(4, rvprDeleteProtect));
  EXPECT_FALSE(d.IsItemProtected(4, rvprModifyProtect));
}

TEST(Protection, StickingItemsAndInsertionPoints) {
  TProtectedDoc p;
  TRVLayoutRootData &d = p.D;
  EXPECT_FALSE(d.IsSticking(-1, true)); // "free" does not stick to the top
  EXPECT_FALSE(d.IsSticking(0, true));  // "free" then a sticking item
  EXPECT_TRUE(d.IsSticking(1, true));   // two sticking items
  EXPECT_FALSE(d.IsSticking(2, true));  // a sticking item then the tab
  EXPECT_FALSE(d.IsSticking(4, true));  // the last item (a rule) does not stick to the bottom
  // Between two sticking items nothing goes; inside a modify-protected item neither; the
  // read-only paragraph takes nothing.
  EXPECT_TRUE(d.CanInsertHere(0, 1));
  EXPECT_TRUE(d.CanInsertHere(1, 1));  // between "free" and "stuck"
  EXPECT_FALSE(d.CanInsertHere(1, 3)); // inside "stuck"
  EXPECT_FALSE(d.CanInsertHere(1, 6)); // between "stuck" and "glued"
  EXPECT_FALSE(d.CanInsertHere(2, 1));
  EXPECT_TRUE(d.CanInsertHere(2, 6));  // between "glued" and the tab
  EXPECT_FALSE(d.CanInsertHere(3, 0)); // the read-only paragraph
  EXPECT_FALSE(d.CanInsertHere(-1, 0));
  // An item sticking to the top (bottom) as the first (last) item.
  TRVLayoutRootData e(&p.Style, &p.Canvas);
  p.AddTab(e);
  EXPECT_TRUE(e.IsSticking(-1, true));
  EXPECT_TRUE(e.IsSticking(0, true));
  EXPECT_FALSE(e.CanInsertHere(0, 0)); // and a read-only paragraph
  p.Style.ParaStyles()->Items(p.ReadOnly)->Options = {};
  EXPECT_FALSE(e.CanInsertHere(0, 0));
  EXPECT_FALSE(e.CanInsertHere(0, 1));
}

TEST(Protection, ClearPageBreaksTellsWhetherThereWereAny) {
  TProtectedDoc p;
  EXPECT_FALSE(p.D.ClearPageBreaks());
  p.D.PageBreakList = std::make_unique<std::vector<TCustomRVFormattedData::TRVPageBreakInfo>>();
  p.D.PageBreakList->push_back({});
  EXPECT_TRUE(p.D.ClearPageBreaks());
  EXPECT_EQ(p.D.PageBreakList, nullptr);
  EXPECT_FALSE(p.D.ClearPageBreaks());
}

} // namespace
