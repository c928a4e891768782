// Hyperlink areas built while formatting, control placement and minimal widths.
#include <functional>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace viewtest;

namespace {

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
  t.D.Flags |= rvflNoControlPlacing;
  t.D.PlaceControls();
  EXPECT_EQ(box.PlacedX, -1);
}

TEST(MinWidths, LinesWeighedByTheirKind) {
  struct TCase {
    const char *Name;
    std::function<void(TDoc &)> Setup;
    int32_t MinWidth;
  };
  const TCase cases[] = {
      {"empty document", [](TDoc &) {}, 0},
      {"text counts 20", [](TDoc &t) { t.Add("a very long text of many words"); }, 20},
      {"indents are added", [](TDoc &t) {
         t.Para(2).LeftIndent = 7;
         t.Para(2).RightIndent = 3;
         t.Para(2).FirstIndent = 5;
         t.Add("abc", 2);
       }, 35},
      {"a negative first indent is not added", [](TDoc &t) {
         t.Para(2).LeftIndent = 7;
         t.Para(2).FirstIndent = -5;
         t.Add("abc", 2);
       }, 27},
      {"a no-wrap line is its natural width", [](TDoc &t) {
         t.Para(2).Options.Include(rvpaoNoWrap);
         t.Para(2).LeftIndent = 7;
         t.Add("abc", 2);
         t.Add("de", -1);
       }, 57},
      {"the widest line wins", [](TDoc &t) {
         t.Add("x");
         t.Para(2).Options.Include(rvpaoNoWrap);
         t.Add("abcdefgh", 2);
         t.Add("y");
       }, 80},
  };
  for (const TCase &c : cases) {
    TDoc t;
    c.Setup(t);
    EXPECT_EQ(t.D.CalcMinDocWidth(nullptr, t.Canvas), c.MinWidth) << c.Name;
  }
}

} // namespace
