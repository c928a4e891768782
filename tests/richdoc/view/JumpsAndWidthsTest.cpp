// Hyperlink areas built while formatting, control placement and minimal widths.
#include <functional>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace viewtest;

namespace {

// Formatting numbers links from zero, and NextJumpId ends one past the last id. Each area copies
// the rectangle and document of its draw item.
TEST(Jumps, AWrappedLinkKeepsOneNumberAndTheNextLinkTakesTheNext) {
  TDoc t;
  t.Text(6).Jump = true;
  t.Add("aaaa bbbb cccc", 0, 6);
  t.Add("x", -1, 0);
  t.Add("dd", -1, 6);
  t.D.Format();
  ASSERT_EQ(t.D.JumpList.size(), 3u);
  EXPECT_EQ(t.D.JumpList[0].JumpId, 0);
  EXPECT_EQ(t.D.JumpList[1].JumpId, 0);
  EXPECT_EQ(t.D.JumpList[2].JumpId, 1);
  EXPECT_EQ(t.D.ItemAt(0)->JumpId, 0);
  EXPECT_EQ(t.D.ItemAt(2)->JumpId, 1);
  EXPECT_EQ(t.D.NextJumpId, 2);
  for (const TRVJumpInfo &j : t.D.JumpList) {
    const TRVDrawLineInfo *d = t.D.DrawLines[j.DrawItemNo];
    EXPECT_EQ(j.Document, &t.D);
    EXPECT_EQ(j.Left, d->Left);
    EXPECT_EQ(j.Top, d->Top);
    EXPECT_EQ(j.Width, d->Width);
    EXPECT_EQ(j.Height, d->Height);
  }
}

// The justified link paragraph gives one area per word, three for "aa bb cc", and all keep id 0.
// The next link item takes 1.
TEST(Jumps, JustifiedLinkWordsShareTheirNumber) {
  TDoc t;
  t.Text(6).Jump = true;
  t.Para(2).Alignment = rvaJustify;
  t.Add("aa bb cc", 2, 6);
  t.Add("dd", -1, 6);
  t.D.Format();
  ASSERT_EQ(t.D.JumpList.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.D.JumpList[static_cast<size_t>(i)].JumpId, 0);
  EXPECT_EQ(t.D.JumpList[3].JumpId, 1);
}

// Without rvflActiveJumps no areas are made, but the items still get JumpIds. The empty link text
// item gets -3.
TEST(Jumps, NoAreasWithoutActiveLinksAndEmptyLinkText) {
  TDoc t;
  t.Text(6).Jump = true;
  t.D.Flags = rvflViewerDefault & ~rvflActiveJumps;
  t.Add("aa", 0, 6);
  t.Add("", 0, 6);
  t.D.Format();
  EXPECT_TRUE(t.D.JumpList.empty());
  EXPECT_EQ(t.D.ItemAt(0)->JumpId, 0);
  EXPECT_EQ(t.D.ItemAt(1)->JumpId, -3);
}

// Controls go to their draw item's left, and to its top minus VScrollPos: with scroll 4, y is Top
// - 4.
TEST(Controls, PlacedAtTheirDrawItemsMinusTheScrollOffset) {
  TDoc t;
  t.D.Height = 40;
  t.Add("ab");
  TTestBoxItem &box = t.AddBox(30, 40);
  t.D.VScrollPos = 4;
  t.D.FormatLines(false, true, true, 0, &t.Canvas, false, false, false);
  const TRVDrawLineInfo *d = t.D.DrawLines[box.DrawItemNo];
  EXPECT_EQ(box.PlacedX, d->Left);
  EXPECT_EQ(box.PlacedY, d->Top - 4);
  // Printing documents do not move controls.
  box.PlacedX = box.PlacedY = -1;
  // With rvflNoControlPlacing, PlaceControls leaves the box at the -1 values set just above.
  t.D.Flags |= rvflNoControlPlacing;
  t.D.PlaceControls();
  EXPECT_EQ(box.PlacedX, -1);
}

// Wrapping text counts 20 plus the indents. A negative first indent adds 0. A no-wrap line counts
// its full width plus indents. The test canvas gives 10 px a character here, as 80 for "abcdefgh"
// shows. Example: 7 + 3 + 5 + 20 = 35.
TEST(MinWidths, LinesWeighedByTheirKind) {
  struct TCase {
    const char *Name;
    std::function<void(TDoc &)> Setup;
    int32_t MinWidth;
  };
  const TCase cases[] = {
      {"empty document", [](TDoc &) {}, 0},
      {"text counts 20", [](TDoc &t) { t.Add("a very long text of many words"); }, 20},
      {"indents are added",
       [](TDoc &t) {
         t.Para(2).LeftIndent = 7;
         t.Para(2).RightIndent = 3;
         t.Para(2).FirstIndent = 5;
         t.Add("abc", 2);
       },
       35},
      {"a negative first indent is not added",
       [](TDoc &t) {
         t.Para(2).LeftIndent = 7;
         t.Para(2).FirstIndent = -5;
         t.Add("abc", 2);
       },
       27},
      {"a no-wrap line is its natural width",
       [](TDoc &t) {
         // Both items share the no-wrap paragraph, so "abc" + "de" is 5 characters: 50 plus left
         // indent 7 gives 57.
         t.Para(2).Options.Include(rvpaoNoWrap);
         t.Para(2).LeftIndent = 7;
         t.Add("abc", 2);
         t.Add("de", -1);
       },
       57},
      {"the widest line wins",
       [](TDoc &t) {
         t.Add("x");
         t.Para(2).Options.Include(rvpaoNoWrap);
         // Eight characters at 10 px give 80, which beats the 20 of the wrapping lines.
         t.Add("abcdefgh", 2);
         t.Add("y");
       },
       80},
  };
  for (const TCase &c : cases) {
    TDoc t;
    c.Setup(t);
    EXPECT_EQ(t.D.CalcMinDocWidth(nullptr, t.Canvas), c.MinWidth) << c.Name;
  }
}

} // namespace

namespace {

// A part of a document that continues a list from an earlier part.
class TContinuedRoot : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  // Always reports list 0, level 0, continued, so the document's first paragraph is laid out as a
  // continuation of that list.
  void GetContinuedListLevel(int32_t &ListNo, int32_t &Level, bool &Continued) override {
    ListNo = 0;
    Level = 0;
    Continued = true;
  }
};

// The plain paragraph sits at 5, so the list lines sit at 5 + 30 = 35; the first indent 10 is not
// applied to the continued first line. The minimal width is 30 + 10 + 0 + 20 = 60.
TEST(Lists, AContinuedListIndentsItsFirstParagraphAtTheLevel) {
  TRVStyle style;
  style.TextStyles()->ItemAt(0)->Size = 15;
  TRVListLevel *lv = style.ListStyles()->AddItem()->Levels().AddItem();
  lv->LeftIndent = 30;
  lv->FirstIndent = 10;
  TTestCanvas canvas;
  TContinuedRoot d(&style, &canvas);
  d.Width = 100;
  d.StateFlags |= dsContinuesList;
  d.AddTextRaw("aaaa bbbb", 0, {}, 0);
  d.AddTextRaw("cc", 0, {}, 0);
  d.Format();
  ASSERT_EQ(d.DrawLines.Count(), 3);
  EXPECT_EQ(d.DrawLines[0]->Left, 35); // a following line of the continued list
  EXPECT_EQ(d.DrawLines[1]->Left, 35);
  EXPECT_EQ(d.DrawLines[2]->Left, 5); // the next paragraph is not in the list
  // Minimal width: level indent + max(first indent, 0) + right indent + 20.
  EXPECT_EQ(d.CalcMinDocWidth(nullptr, canvas), 60);
}

// An item with rifLineBreakBefore stays in the same paragraph but starts a new line, so the line
// that ends "aa bb" is not widened by justification.
TEST(Justify, TheLineBeforeALineBreakKeepsLeftAlignment) {
  TDoc t;
  t.Para(2).Alignment = rvaJustify;
  t.Add("aa bb", 2);
  auto item = std::make_unique<TRVTextItemInfo>(&t.D);
  item->ParaNo = 2;
  item->ItemOptions = rifLineBreakBefore;
  t.D.AppendItemAsIs("cc dd ee ff gg", std::move(item));
  t.D.Format();
  for (int32_t i = 0; i < t.D.DrawLines.Count(); ++i)
    if (t.D.DrawLines[i]->ItemNo == 0) EXPECT_EQ(t.D.DrawLines[i]->SpaceExtra, 0);
  // The wrapped line of the second item is widened, its last line is not.
  int32_t widened = 0;
  for (int32_t i = 0; i < t.D.DrawLines.Count(); ++i) widened += t.D.DrawLines[i]->SpaceExtra;
  EXPECT_GT(widened, 0);
}

// The text wraps into "aaaa bbbb" and "cccc dddd". GetDrawItemSubText takes a 1-based start and a
// length, clipped at the end: (3, 4) gives "cc d" and (8, 10) gives "dd".
TEST(DrawLines, TextOfADrawItem) {
  TDoc t;
  t.Add("aaaa bbbb cccc dddd");
  t.D.Format();
  EXPECT_EQ(t.D.DrawLines.GetDrawItemText(1, t.D), "cccc dddd");
  EXPECT_EQ(t.D.DrawLines.GetDrawItemSubText(1, t.D, 3, 4), "cc d");
  EXPECT_EQ(t.D.DrawLines.GetDrawItemSubText(1, t.D, 8, 10), "dd");
}

} // namespace
