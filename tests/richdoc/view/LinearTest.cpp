// Linear positions over nested documents and the edit-control text queries.
#include <gtest/gtest.h>

#include <random>

#include "richdoc/view/RVLinear.h"
#include "tests/richdoc/view/NestedDocSupport.h"

using namespace nesteddoc;

namespace {

// A root document with its own style. GetChosenDocument returns Chosen, which the selection test
// points at a cell so the selection is looked up there.
class TTopDoc : public TRVRootData {
public:
  TTopDoc() : TRVRootData(&OwnStyle) {}
  TRVStyle OwnStyle;
  TCustomRVData *Chosen = nullptr;
  TCustomRVData *GetChosenDocument() override { return Chosen; }
  void AddText(const std::string &Text, int32_t ParaNo = 0) { AddTextRaw(Text, 0, {}, ParaNo); }
};

// A viewer stand-in keeping one selection (document and ends in selection order).
class TFakeHost : public TRVLinearSelectionHost {
public:
  // GetSelection answers only for the document last given to SelectRange. Any other document gets
  // StartNo -1, with its other outputs left untouched.
  explicit TFakeHost(TTopDoc &D) : Doc(D) {}
  TTopDoc &Doc;
  TCustomRVData *SelDoc = nullptr;
  int32_t SNo = -1, SOffs = 0, ENo = -1, EOffs = 0;
  int Invalidated = 0;
  TCustomRVData &TopDocument() override { return Doc; }
  void GetSelection(TCustomRVData &D, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs) override {
    if (&D != SelDoc) {
      StartNo = -1;
      return;
    }
    StartNo = SNo, StartOffs = SOffs, EndNo = ENo, EndOffs = EOffs;
  }
  void SelectRange(TCustomRVData &D, int32_t StartNo, int32_t StartOffs, int32_t EndNo, int32_t EndOffs) override {
    SelDoc = &D;
    SNo = StartNo, SOffs = StartOffs, ENo = EndNo, EOffs = EndOffs;
  }
  void Invalidate() override { ++Invalidated; }
};

// "a" then a one-row grid with cells "x" and "y", then a paragraph "z".
void BuildTableDoc(TTopDoc &D) {
  D.AddText("a");
  TGridItem &g = AddGrid(D);
  g.AddCell().AddText("x");
  g.AddCell().AddText("y");
  D.AddText("z");
}

// Each item that starts a paragraph, except the first, adds a CR. A box reads as a space and a tab
// item as a tab. A grid adds a CR before each cell and one after itself.
TEST(LinearText, FlatTextOfSmallDocuments) {
  struct TCase {
    const char *Name;
    void (*Build)(TTopDoc &);
    const char *Flat;
  };
  const TCase cases[] = {
      {"two paragraphs", [](TTopDoc &D) { D.AddText("ab"), D.AddText("cd"); }, "ab\rcd"},
      {"picture between words", [](TTopDoc &D) { D.AddText("ab"), AddBox(D, -1), D.AddText("cd", -1); }, "ab cd"},
      {"tab item", [](TTopDoc &D) { D.AddText("ab"), AddTab(D, -1), D.AddText("cd", -1); }, "ab\tcd"},
      {"table after a paragraph", BuildTableDoc, "a\r\rx\ry\r\rz"},
      {"table first", [](TTopDoc &D) { AddGrid(D).AddCell().AddText("q"); }, "\rq\r"},
      {"empty", [](TTopDoc &) {}, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTopDoc d;
    c.Build(d);
    // Max -1 reads to the end, and the length must equal the flat text's size.
    EXPECT_EQ(RVGetTextRange(d, 0, -1), c.Flat);
    EXPECT_EQ(RVGetTextLength(d), static_cast<int32_t>(std::string(c.Flat).size()));
    EXPECT_EQ(RVEditGetTextRange(d, 0, -1), c.Flat);
    EXPECT_EQ(RVEditGetTextRange(d, 1, 1), "");
  }
}

TEST(LinearText, PositionsAroundAParagraphBreak) {
  TTopDoc d;
  d.AddText("ab");
  d.AddText("cd");
  struct TCase {
    int32_t Pos, Item, Offset;
  };
  // 2 is the end of the first paragraph, 3 the start of the second; a negative position is
  // the start of the first item.
  const TCase cases[] = {{-4, 0, 1}, {0, 0, 1}, {2, 0, 3}, {3, 1, 1}, {5, 1, 3}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Pos);
    int32_t p = c.Pos, offs = -1, item = -1;
    TCustomRVData *doc = nullptr;
    ASSERT_TRUE(RVLinearToItem(d, p, offs, item, doc));
    EXPECT_EQ(doc, &d);
    EXPECT_EQ(item, c.Item);
    EXPECT_EQ(offs, c.Offset);
  }
  // "ab\rcd" has length 5, so position 6 is past the end and fails.
  int32_t p = 6, offs = 0, item = 0;
  TCustomRVData *doc = nullptr;
  EXPECT_FALSE(RVLinearToItem(d, p, offs, item, doc));
}

// Positions in a cell resolve to the cell document. Positions 2 and 7 fall on the grid item
// itself, at offset 0 before it and offset 1 after it.
TEST(LinearText, PositionsInsideCellsAndAroundTheTable) {
  TTopDoc d;
  BuildTableDoc(d);
  auto &g = static_cast<TGridItem &>(*d.ItemAt(1));
  struct TCase {
    int32_t Pos;
    TCustomRVData *Doc;
    int32_t Item, Offset;
  };
  // a | CR | CR x | CR y | CR | CR z
  const TCase cases[] = {{1, &d, 0, 2},
                         {2, &d, 1, 0},
                         {3, g.Cells[0].get(), 0, 1},
                         {4, g.Cells[0].get(), 0, 2},
                         {5, g.Cells[1].get(), 0, 1},
                         {6, g.Cells[1].get(), 0, 2},
                         {7, &d, 1, 1},
                         {8, &d, 2, 1},
                         {9, &d, 2, 2}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Pos);
    int32_t p = c.Pos, offs = -1, item = -1;
    TCustomRVData *doc = nullptr;
    ASSERT_TRUE(RVLinearToItem(d, p, offs, item, doc));
    EXPECT_EQ(doc, c.Doc);
    EXPECT_EQ(item, c.Item);
    EXPECT_EQ(offs, c.Offset);
    int32_t back = 0;
    ASSERT_TRUE(RVItemToLinear(d, *c.Doc, back, c.Offset, c.Item));
    // Mapping back yields the position plus RVLinearBreakLength, so that length is subtracted
    // before comparing.
    EXPECT_EQ(back - RVLinearBreakLength, c.Pos);
  }
  // This cell names d as its parent but is in no grid item of d, so it cannot be mapped.
  TCellDoc stranger;
  stranger.Parent = &d;
  stranger.AddText("w");
  int32_t pos = 0;
  EXPECT_FALSE(RVItemToLinear(d, stranger, pos, 1, 0));
}

// Random documents: paragraphs of words, boxes, tabs and grids whose cells hold the same,
// nested up to two levels.
void Fill(TCustomRVData &D, std::mt19937 &Rng, int Depth) {
  const int n = 1 + static_cast<int>(Rng() % 5);
  for (int i = 0; i < n; ++i) {
    // The grid kind 5 can be drawn only while Depth is below 2, which bounds the recursion: at
    // Depth 2 only kinds 0 to 4 occur.
    const int kind = static_cast<int>(Rng() % (Depth < 2 ? 6 : 5));
    // The first item always starts a paragraph (0); later items continue the current one (-1) half
    // the time.
    const int32_t para = (i > 0 && Rng() % 2) ? -1 : 0;
    switch (kind) {
    case 0:
    // Kinds 0 and 1 both add text, so text is twice as likely: a run of 1 to 4 copies of one
    // lowercase letter.
    case 1: D.AddTextRaw(std::string(1 + Rng() % 4, static_cast<char>('a' + Rng() % 26)), 0, {}, para); break;
    // An empty text item, so zero-length items are covered too.
    case 2: D.AddTextRaw("", 0, {}, para); break;
    case 3: AddBox(D, para); break;
    case 4: AddTab(D, para); break;
    default: {
      TGridItem &g = AddGrid(D);
      const int cells = 1 + static_cast<int>(Rng() % 3);
      for (int c = 0; c < cells; ++c) Fill(g.AddCell(), Rng, Depth + 1);
    }
    }
  }
}

// Every (document, item, offset) of the tree.
void CollectCarets(TCustomRVData &D, std::vector<std::tuple<TCustomRVData *, int32_t, int32_t>> &Out) {
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    // Offsets run from ItemStartOffset to ItemEndOffset inclusive, so every caret position of the
    // item is collected.
    for (int32_t o = D.ItemStartOffset(i); o <= D.ItemEndOffset(i); ++o) Out.emplace_back(&D, i, o);
    int32_t state = 0;
    // GetSubDocument advances state. It is called again only while state is non-zero, so a zero
    // state after a call ends the walk over that item's cells.
    for (TCustomRVData *sub = D.ItemAt(i)->GetSubDocument(state); sub;
         sub = state ? D.ItemAt(i)->GetSubDocument(state) : nullptr)
      CollectCarets(*sub, Out);
  }
}

// For 40 seeds: each position 0..len maps to a caret and back, and len + 1 fails. Several carets
// may share a position, so a caret is checked by mapping it to a position and that position's
// caret back again.
TEST(LinearText, RoundTripOverGeneratedNestedDocuments) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TTopDoc d;
    Fill(d, rng, 0);
    const int32_t len = RVGetTextLength(d);
    ASSERT_EQ(len, static_cast<int32_t>(RVGetTextRange(d, 0, -1).size()));
    ASSERT_EQ(len + RVLinearBreakLength, RVDocLinearLength(d));
    // Every position maps to a caret that maps back to it.
    for (int32_t p = 0; p <= len; ++p) {
      int32_t rest = p, offs = 0, item = -1;
      TCustomRVData *doc = nullptr;
      ASSERT_TRUE(RVLinearToItem(d, rest, offs, item, doc)) << p;
      int32_t back = 0;
      ASSERT_TRUE(RVItemToLinear(d, *doc, back, offs, item));
      EXPECT_EQ(back - RVLinearBreakLength, p);
    }
    int32_t beyond = len + 1, offs = 0, item = 0;
    TCustomRVData *doc = nullptr;
    EXPECT_FALSE(RVLinearToItem(d, beyond, offs, item, doc));
    // Every caret lies inside the text, and its position's caret has that position too.
    std::vector<std::tuple<TCustomRVData *, int32_t, int32_t>> carets;
    CollectCarets(d, carets);
    for (auto [cd, ci, co] : carets) {
      int32_t pos = 0;
      ASSERT_TRUE(RVItemToLinear(d, *cd, pos, co, ci));
      pos -= RVLinearBreakLength;
      ASSERT_GE(pos, 0);
      ASSERT_LE(pos, len);
      int32_t rest = pos, o2 = 0, i2 = -1;
      TCustomRVData *d2 = nullptr;
      ASSERT_TRUE(RVLinearToItem(d, rest, o2, i2, d2));
      int32_t again = 0;
      // The return value is not checked; the test only requires the same position again.
      RVItemToLinear(d, *d2, again, o2, i2);
      EXPECT_EQ(again - RVLinearBreakLength, pos);
    }
  }
}

// Max is exclusive: (3, 6) takes characters 3..5, "x\ry". A negative Min counts from 0, and -1 or
// a Max past the end stops at the end. A Max not above Min, or a Min past the end, gives empty.
TEST(LinearText, TextRangesAndTheWholeText) {
  TTopDoc d;
  BuildTableDoc(d);
  struct TCase {
    int32_t Min, Max;
    const char *Text;
  };
  const TCase cases[] = {{0, -1, "a\r\rx\ry\r\rz"}, {3, 6, "x\ry"}, {4, 4, ""},   {6, 2, ""},
                         {7, 100, "\rz"},           {-3, 0, ""},    {-3, 1, "a"}, {50, -1, ""}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Min);
    EXPECT_EQ(RVEditGetTextRange(d, c.Min, c.Max), c.Text);
  }
  TTopDoc word;
  word.AddText("hello");
  // The count is one more than the characters returned: 4 gives "hel", 0 gives nothing, and 100
  // gives the whole word.
  EXPECT_EQ(RVEditGetText(word, 4), "hel");
  EXPECT_EQ(RVEditGetText(word, 0), "");
  EXPECT_EQ(RVEditGetText(word, 100), "hello");
  TTopDoc empty;
  EXPECT_EQ(RVEditGetText(empty, 10), "");
  EXPECT_EQ(RVGetTextLength(empty), 0);
}

// Length 0 changes nothing and returns false. As with RVEditGetText, 7 takes six characters,
// "ab\r\ncd", dropping "XX", and the CR LF becomes a single paragraph break.
TEST(LinearText, SetTextReplacesTheContentOnlyWithALength) {
  TTopDoc d;
  d.AddText("old");
  EXPECT_FALSE(RVEditSetText(d, "new", 0));
  EXPECT_EQ(RVGetTextRange(d, 0, -1), "old");
  EXPECT_TRUE(RVEditSetText(d, "ab\r\ncdXX", 7));
  EXPECT_EQ(RVGetTextRange(d, 0, -1), "ab\rcd");
}

// No selection gives 0, 0. A selects from offset 1 and z ends at offset 2, spanning 0..9.
// Backwards, RVGetLinearSelection gives start 9 and length -9, while RVEditGetSel still returns
// the ordered pair.
TEST(LinearSelection, ForwardAndBackwardSelectionsGiveTheSamePair) {
  TTopDoc d;
  BuildTableDoc(d);
  TFakeHost h(d);
  int32_t lo = -1, hi = -1;
  RVEditGetSel(h, lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  h.SelectRange(d, 0, 1, 2, 2); // a .. z forwards
  RVEditGetSel(h, lo, hi);
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 9));
  int32_t start = 0, length = 0;
  RVGetLinearSelection(h, start, length);
  EXPECT_EQ(length, 9);
  h.SelectRange(d, 2, 2, 0, 1); // backwards
  RVGetLinearSelection(h, start, length);
  EXPECT_EQ(start, 9);
  EXPECT_EQ(length, -9);
  RVEditGetSel(h, lo, hi);
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 9));
  // A selection inside a cell is found through the chosen document.
  auto &g = static_cast<TGridItem &>(*d.ItemAt(1));
  // With Chosen set to cell 1, the selection is read there; "y" spans positions 5..6.
  d.Chosen = g.Cells[1].get();
  h.SelectRange(*g.Cells[1], 0, 1, 0, 2);
  RVEditGetSel(h, lo, hi);
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(5, 6));
}

// Both ends must resolve to one document. 3..4 lies in cell 0, so "x" is selected there at offsets
// 1..2. 9..8 stays backwards in d.
TEST(LinearSelection, SetSelectionNeedsBothEndsInOneDocument) {
  TTopDoc d;
  BuildTableDoc(d);
  auto &g = static_cast<TGridItem &>(*d.ItemAt(1));
  TFakeHost h(d);
  RVEditSetSel(h, 3, 4); // x inside the first cell
  EXPECT_EQ(h.SelDoc, g.Cells[0].get());
  EXPECT_EQ(std::make_tuple(h.SNo, h.SOffs, h.ENo, h.EOffs), std::make_tuple(0, 1, 0, 2));
  RVEditSetSel(h, 9, 8); // backwards in the last paragraph
  EXPECT_EQ(h.SelDoc, &d);
  EXPECT_EQ(std::make_tuple(h.SNo, h.SOffs, h.ENo, h.EOffs), std::make_tuple(2, 2, 2, 1));
  // Across two cells, or beyond the end: nothing changes.
  RVEditSetSel(h, 3, 6);
  EXPECT_EQ(h.SelDoc, &d);
  RVEditSetSel(h, 0, 50);
  EXPECT_EQ(h.SelDoc, &d);
  EXPECT_EQ(std::make_tuple(h.SNo, h.SOffs, h.ENo, h.EOffs), std::make_tuple(2, 2, 2, 1));
}

} // namespace
