// Partial reformatting after edits gives the draw lines of a full format, invalidates only
// the changed band, and moves what follows.
#include <random>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace viewtest;

namespace {

// Builds one to four words joined by single spaces, each word 1–7 copies of one random letter.
std::string RandomText(std::mt19937 &Rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string s;
  const int words = 1 + pick(Rng) % 4;
  for (int w = 0; w < words; ++w) {
    if (w) s += ' ';
    s += std::string(static_cast<size_t>(1 + pick(Rng) % 7), static_cast<char>('a' + pick(Rng) % 26));
  }
  return s;
}

// Paragraph styles 3–5 add justification, spacing and line spacing. The document gets 2–11 items;
// item 0 always starts a paragraph, and later items start one when k % 3 == 0.
void BuildDoc(TDoc &T, std::mt19937 &Rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  T.Para(3).Alignment = rvaJustify;
  T.Para(4).SpaceBefore = 4;
  T.Para(4).SpaceAfter = 6;
  T.Para(5).LineSpacing = 150;
  const int items = 2 + pick(Rng) % 10;
  for (int i = 0; i < items; ++i) {
    const int k = pick(Rng);
    const int32_t para =
        i == 0 || k % 3 == 0 ? std::array<int32_t, 4>{0, 3, 4, 5}[static_cast<size_t>(pick(Rng) % 4)] : -1;
    // k < 15 makes about 15% of items boxes; the rest are text.
    if (k < 15) T.AddBox(5 + pick(Rng) % 30, 8 + pick(Rng) % 20, 0, para);
    else T.Add(RandomText(Rng), para);
  }
}

// An item wrapped over several lines owns consecutive draw items; this walks forward from its
// first one.
int32_t LastDrawItemOf(TDoc &T, int32_t ItemNo) {
  int32_t d = T.D.ItemAt(ItemNo)->DrawItemNo;
  while (d + 1 < T.D.DrawLines.Count() && T.D.DrawLines[d + 1]->ItemNo == ItemNo) ++d;
  return d;
}

TEST(PartialFormat, GivesTheDrawLinesOfAFullFormatAfterRandomEdits) {
  // A fixed seed makes each round reproducible.
  std::mt19937 rng(1412);
  std::uniform_int_distribution<int> pick(0, 999);
  for (int round = 0; round < 300; ++round) {
    TDoc t;
    BuildDoc(t, rng);
    t.D.Format();
    const int32_t n = t.D.ItemCount();
    const int32_t k = pick(rng) % n;
    int32_t first = t.D.ItemAt(k)->DrawItemNo;
    const int32_t last = LastDrawItemOf(t, k);
    int32_t shift = 0;
    std::string what;
    const int kind = pick(rng) % 4;
    // Kind 0 on a non-text item falls through to the delete branch. Deletion takes only
    // continuation items, so no paragraph is merged; every other case skips the round.
    if (kind == 0 && t.D.ItemAt(k)->IsText()) {
      what = "retype";
      t.D.ItemList().Strings(k) = RandomText(rng);
    } else if (kind == 1) {
      what = "insert in the paragraph";
      auto item = std::make_unique<TRVTextItemInfo>(&t.D);
      item->StyleNo = 0;
      item->ParaNo = t.D.ItemAt(k)->ParaNo;
      // The new item continues item k's paragraph.
      item->ItemOptions |= rifContinuesPara;
      t.D.ItemList().Insert(k + 1, RandomText(rng), std::move(item));
      shift = 1;
    } else if (kind == 2) {
      what = "insert a paragraph";
      auto item = std::make_unique<TRVTextItemInfo>(&t.D);
      item->StyleNo = 0;
      // Without rifContinuesPara, this item starts a new paragraph after item k.
      item->ParaNo = 4;
      t.D.ItemList().Insert(k + 1, RandomText(rng), std::move(item));
      shift = 1;
    } else if (n > 1 && t.D.ItemAt(k)->IsContinuation()) {
      what = "delete";
      // The range holds a surviving item: the one before, whose index stays.
      first = LastDrawItemOf(t, k - 1);
      t.D.ItemList().Delete(k);
      shift = -1;
    } else {
      continue;
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + what + " at item " + std::to_string(k));
    // first and last are draw item numbers from the layout before the edit; shift is the change in
    // item count.
    t.D.ReformatChangedItems(first, last, shift);
    const std::vector<std::string> partial = t.Lines();
    // Every item's DrawItemNo must point back to a draw line of that same item.
    for (int32_t i = 0; i < t.D.ItemCount(); ++i) {
      const int32_t d = t.D.ItemAt(i)->DrawItemNo;
      ASSERT_TRUE(d >= 0 && d < t.D.DrawLines.Count() && t.D.DrawLines[d]->ItemNo == i) << "item " << i;
    }
    t.D.Format();
    // A full format must give exactly the lines the partial one produced.
    ASSERT_EQ(partial, t.Lines());
  }
}

TEST(PartialFormat, RetypingOneLineInvalidatesOnlyItsBand) {
  TDoc t;
  for (int i = 0; i < 5; ++i) t.Add("line");
  // Each one-line paragraph takes 20 px.
  t.D.Format(); // lines at 5, 25, 45, 65, 85
  t.D.ItemList().Strings(2) = "LINE";
  const std::vector<std::string> before = t.Lines();
  t.D.ReformatChangedItems(2, 2, 0);
  EXPECT_EQ(t.Lines(), before);
  const TRect &r = t.D.LastInvalidRect();
  // The band of item 2 (45–65), widened by 10 px on each side.
  EXPECT_EQ(r.Top, 45 - 10);
  EXPECT_EQ(r.Bottom, 65 + 10);
}

TEST(PartialFormat, AGrowingParagraphMovesAndRenumbersWhatFollows) {
  TDoc t;
  t.Add("aaaa");
  t.Add("bbbb");
  t.Add("cccc");
  t.D.Format();
  auto item = std::make_unique<TRVTextItemInfo>(&t.D);
  item->StyleNo = 0;
  item->ParaNo = 0;
  item->ItemOptions |= rifContinuesPara;
  // The item continues "bbbb", but at this width it wraps onto its own line.
  t.D.ItemList().Insert(2, "dddddddd", std::move(item)); // moves to a line of its own
  t.D.ReformatChangedItems(1, 1, 1);
  const auto &l = t.D.DrawLines;
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[3]->ItemNo, 3);
  // "cccc" is now item 3, on the fourth line at 5 + 3 × 20 = 65; the height adds 20 px of line and
  // a 5 px margin, giving 90.
  EXPECT_EQ(l[3]->Top, 65);
  EXPECT_EQ(t.D.DocHeight, 90);
}

TEST(PartialFormat, DeletingTheLastParagraphsItemsSetsTheHeight) {
  TDoc t;
  t.Add("aaaa");
  t.Add("bbbb");
  t.Add("cc", -1);
  t.D.Format();
  t.D.ItemList().Delete(2);
  // "cc" shares "bbbb"'s line, so the range covers draw items 1 and 2, and the height comes to two
  // lines plus the margins.
  t.D.ReformatChangedItems(1, 2, -1);
  EXPECT_EQ(t.D.DocHeight, 5 + 40 + 5);
}

TEST(PartialFormat, ExpandToParagraphsTakesOneParagraphOnEachSide) {
  TDoc t;
  for (int i = 0; i < 5; ++i) t.Add("p");
  t.Add("q", -1);
  t.D.Format();
  int32_t a = 0, b = 0;
  // Item 5 continues item 4's paragraph. (2,2) widens to the single-item paragraphs on each side;
  // at the start nothing lies before item 0; for (4,4) there is no paragraph after, so the range
  // ends at item 4's own last item, 5.
  t.D.ExpandToParagraphs(2, 2, a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  t.D.ExpandToParagraphs(0, 0, a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  t.D.ExpandToParagraphs(4, 4, a, b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 5);
}

} // namespace

namespace {

TEST(PartialFormat, HyperlinkAreasFollowTheirDrawItems) {
  TDoc t;
  t.Text(1).Jump = true;
  t.Add("aaaa");
  t.Add("link", 0, 1);
  t.D.Format();
  ASSERT_EQ(t.D.JumpList.size(), 1u);
  t.D.ItemList().Strings(0) = "aaaa bbbb cccc"; // one line more above the link
  t.D.ReformatChangedItems(0, 0, 0);
  ASSERT_EQ(t.D.JumpList.size(), 1u);
  const TRVJumpInfo &j = t.D.JumpList[0];
  EXPECT_EQ(t.D.DrawLines[j.DrawItemNo]->ItemNo, 1);
  EXPECT_EQ(j.Top, t.D.DrawLines[j.DrawItemNo]->Top);
  // The longer first item takes two lines, so the link moves to 5 + 2 × 20 = 45.
  EXPECT_EQ(j.Top, 45);
}

TEST(PartialFormat, AnInvalidRangeFormatsEverything) {
  TDoc t;
  t.Add("aaaa");
  t.D.ReformatChangedItems(0, 0, 0); // never formatted
  EXPECT_EQ(t.D.DrawLines.Count(), 1);
  // A reversed range (3 to 1) also formats everything; the height is 5 + 20 + 5.
  t.D.FormatRange(3, 1, 0, false);
  EXPECT_EQ(t.D.DrawLines.Count(), 1);
  EXPECT_EQ(t.D.DocHeight, 30);
}

} // namespace
