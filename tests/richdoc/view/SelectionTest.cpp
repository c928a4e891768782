// Hit tests, position round trips over random documents, selection operations, word helpers
// and the word-wise tracking of a mouse selection, on the fixed-metrics test canvas (text
// style 0: 20 pixels high, 10 pixels a character; lines from x 5, 90 pixels wide).
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "platform/gfx/Graphics.h"
#include "richdoc/model/RVMarker.h"

using namespace viewtest;

namespace {

// The x of a draw-item position as the hit test measures it.
int32_t PositionX(TDoc &T, int32_t D, int32_t O) {
  const TRVDrawLineInfo *d = T.D.DrawLines[D];
  if (!T.D.ItemAt(d->ItemNo)->IsText()) return O == 0 ? d->Left : d->Left + d->Width;
  if (O <= 1) return d->Left;
  return d->Left + d->SpaceExtra + 10 * (O - 1);
}

// A picture item with an image of its own size.
class TPictureBox : public TTestBoxItem {
public:
  TPictureBox(TCustomRVData *RVData, int32_t W, int32_t H) : TTestBoxItem(RVData, W, H), Image(W, H) {}
  TBitmap Image;
  TGraphic *GetImage() const override { return const_cast<TBitmap *>(&Image); }
};

void BuildRandom(TDoc &T, std::mt19937 &Rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  T.Para(3).Alignment = rvaJustify;
  const int items = 3 + pick(Rng) % 12;
  for (int i = 0; i < items; ++i) {
    const int kind = pick(Rng);
    const int32_t para = i == 0 || kind % 4 == 0 ? (pick(Rng) % 2 ? 3 : 0) : -1;
    if (kind < 20) {
      T.AddBox(5 + pick(Rng) % 30, 8 + pick(Rng) % 20, 0, para);
    } else {
      std::string s;
      const int words = 1 + pick(Rng) % 5;
      for (int w = 0; w < words; ++w) {
        if (w) s += ' ';
        s += std::string(static_cast<size_t>(1 + pick(Rng) % 7), static_cast<char>('a' + pick(Rng) % 26));
      }
      if (pick(Rng) % 3 == 0) s += ' ';
      T.Add(s, para);
    }
  }
}

TEST(HitTest, RoundTripOverEveryCaretPositionOfRandomDocuments) {
  std::mt19937 rng(20261212);
  for (int doc = 0; doc < 60; ++doc) {
    TDoc t;
    BuildRandom(t, rng);
    t.D.Format();
    for (int32_t i = 0; i < t.D.ItemCount(); ++i) {
      for (int32_t o = t.D.ItemStartOffset(i); o <= t.D.ItemEndOffset(i); ++o) {
        SCOPED_TRACE("doc " + std::to_string(doc) + " item " + std::to_string(i) + " offset " + std::to_string(o));
        int32_t d = -1, dof = -1;
        t.D.ItemToDrawItemOffset(i, o, dof, d);
        ASSERT_GE(d, 0);
        ASSERT_GE(dof, t.D.GetDrawItemStartOffset(d));
        ASSERT_LE(dof, t.D.GetDrawItemEndOffset(d));
        const TRVDrawLineInfo *line = t.D.DrawLines[d];
        const int32_t x = PositionX(t, d, dof), y = line->Top + line->Height / 2;
        int32_t hd = -1, ho = -1;
        t.D.FindDrawItemAt(x, y, hd, ho, false);
        ASSERT_GE(hd, 0);
        // The hit is the same place: the same point and line.
        EXPECT_EQ(PositionX(t, hd, ho), x);
        EXPECT_EQ(t.D.DrawLines[hd]->Top <= y && y <= t.D.DrawLines[hd]->Top + t.D.DrawLines[hd]->Height, true);
        // Strictly inside a draw item it is the same position.
        if (dof > t.D.GetDrawItemStartOffset(d) && dof < t.D.GetDrawItemEndOffset(d)) {
          int32_t hi = -1, hio = -1;
          t.D.DrawItemToItemOffset(hd, ho, hi, hio);
          EXPECT_EQ(hi, i);
          EXPECT_EQ(hio, o);
        }
      }
    }
  }
}

TEST(HitTest, ClicksBesideLinesAndOnPictureHalves) {
  TDoc t;
  t.Add("abc");
  t.AddBox(20, 10);
  t.Add("de");
  t.D.Format();
  // Line 1: "abc" 5..35, box 35..55; line 2: "de" at 5.
  struct TCase {
    const char *Name;
    int32_t X, Y, DrawItem, Offset;
  };
  const TCase cases[] = {
      {"left of the line", 0, 10, 0, 1},          {"right of the line", 99, 10, 1, 1},
      {"left half of the picture", 44, 10, 1, 0}, {"right half of the picture", 46, 10, 1, 1},
      {"between characters", 24, 10, 0, 3},       {"second line, right", 99, 30, 2, 3},
      {"below the document", 12, 500, 2, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t d = -1, o = -1;
    t.D.FindDrawItemAt(c.X, c.Y, d, o, false);
    EXPECT_EQ(d, c.DrawItem);
    EXPECT_EQ(o, c.Offset);
  }
  int32_t d = 0, o = 0;
  t.D.FindDrawItemAt(99, 10, d, o, true);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(t.D.FindDrawItemAtPoint(40, 15), 1); // the box stands on the baseline: 11..21
  EXPECT_EQ(t.D.FindDrawItemAtPoint(40, 7), -1);
  EXPECT_EQ(t.D.FindDrawItemAtPoint(60, 15), -1);
  EXPECT_EQ(t.D.FindDrawItemAtPoint(6, 30), 2);
}

TEST(HitTest, ListMarkerClicksAndSelectionEndsMoveToTheText) {
  TDoc t;
  TRVListInfo *list = t.Style.ListStyles()->AddItem();
  TRVListLevel *lv = list->Levels().AddItem();
  lv->LeftIndent = 30;
  lv->MarkerIndent = 5;
  t.AddItem(TRVMarkerItemInfo::CreateForList(&t.D, 0, 0, 1, false), 0);
  t.Add("abcd", -1);
  t.D.Format();
  const TRVDrawLineInfo *m = t.D.DrawLines[0];
  int32_t d = -1, o = -1;
  t.D.FindDrawItemAt(m->Left + 1, m->Top + 2, d, o, false);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(o, 1);
  t.D.SelectRange(0, 0, 1, 3);
  int32_t si, ei, so, eo;
  t.D.GetSelectionAsItems(si, ei, so, eo, false);
  EXPECT_EQ(si, 1);
  EXPECT_EQ(so, 1);
}

TEST(Positions, BoundaryAndDroppedSpace) {
  TDoc t;
  t.Add("aaaa bbbb cccc"); // "aaaa bbbb" | "cccc", the space at 10 dropped
  t.D.Format();
  ASSERT_EQ(t.D.DrawLines.Count(), 2);
  int32_t o = 0, d = 0;
  t.D.ItemToDrawItemOffset(0, 10, o, d); // the boundary: end of the first draw item
  EXPECT_EQ(d, 0);
  EXPECT_EQ(o, 10);
  t.D.ItemToDrawItemOffset(0, 11, o, d); // after the dropped space
  EXPECT_EQ(d, 1);
  EXPECT_EQ(o, 1);
}

TEST(Positions, EveryOffsetOfALongParagraphFindsItsLine) {
  // Hundreds of lines of one item: each offset goes to the line that holds it, a boundary
  // to the line it ends, and an offset behind a dropped space to the next line's start.
  TDoc t;
  std::string text;
  for (int i = 0; i < 600; ++i) text += i % 3 ? "bean " : "pea  ";
  t.Add(text);
  t.D.Format();
  ASSERT_GT(t.D.DrawLines.Count(), 200);
  for (int32_t o = t.D.ItemStartOffset(0); o <= t.D.ItemEndOffset(0); ++o) {
    SCOPED_TRACE(o);
    int32_t d = -1, dof = -1;
    t.D.ItemToDrawItemOffset(0, o, dof, d);
    ASSERT_GE(d, 0);
    const TRVDrawLineInfo *line = t.D.DrawLines[d];
    ASSERT_GE(dof, 1);
    ASSERT_LE(dof, line->Length + 1);
    if (line->Offset + dof - 1 != o) {
      // Only the position behind a space dropped at the end of the line before.
      EXPECT_EQ(dof, 1);
      ASSERT_GT(d, 0);
      EXPECT_LT(t.D.DrawLines[d - 1]->Offset + t.D.DrawLines[d - 1]->Length, o);
    } else if (dof == 1 && d > 0) {
      EXPECT_LT(t.D.DrawLines[d - 1]->Offset + t.D.DrawLines[d - 1]->Length, o) << "a boundary stays on its line";
    }
  }
}

TEST(Positions, ASearchStartedNearAnyDrawItemGivesTheSameAnswer) {
  // Every draw item as the place to search onward from (before, inside, behind the item's
  // lines, other items' lines, out of range): the answer is the one found without it.
  const auto check = [](TDoc &T, const std::string &Name) {
    const int32_t n = T.D.DrawLines.Count();
    for (int32_t i = 0; i < T.D.ItemCount(); ++i)
      for (int32_t o = T.D.ItemStartOffset(i); o <= T.D.ItemEndOffset(i); ++o) {
        int32_t d = -1, dof = -1;
        T.D.ItemToDrawItemOffset(i, o, dof, d);
        for (int32_t near = -2; near <= n + 1; ++near) {
          int32_t nd = -1, ndof = -1;
          T.D.ItemToDrawItemOffset(i, o, ndof, nd, near);
          ASSERT_EQ(nd, d) << Name << " item " << i << " offset " << o << " near " << near;
          ASSERT_EQ(ndof, dof) << Name << " item " << i << " offset " << o << " near " << near;
        }
      }
  };
  std::mt19937 rng(20261213);
  for (int doc = 0; doc < 40; ++doc) {
    TDoc t;
    BuildRandom(t, rng);
    t.D.Format();
    check(t, "doc " + std::to_string(doc));
  }
  TDoc t;
  std::string text;
  for (int i = 0; i < 150; ++i) text += i % 3 ? "bean " : "pea  ";
  t.Add(text);
  t.Add("after");
  t.D.Format();
  ASSERT_GT(t.D.DrawLines.Count(), 50);
  check(t, "long paragraph");
}

TEST(Selection, EmptySelectionAskedWithDropEmptyIsRemoved) {
  TDoc t;
  t.Add("abc");
  t.D.Format();
  t.D.SelectRange(0, 2, 0, 2);
  EXPECT_FALSE(t.D.HasSelection(false, false));
  EXPECT_EQ(t.D.SelStartDrawItem, 0);
  EXPECT_FALSE(t.D.HasSelection(true, false));
  EXPECT_EQ(t.D.SelStartDrawItem, -1);
  t.D.SelectRange(0, 2, 0, 3);
  EXPECT_TRUE(t.D.HasSelection(true, false));
  EXPECT_TRUE(t.D.IsItemPosSelected(0, 3));
  EXPECT_FALSE(t.D.IsItemPosSelected(0, 4));
  EXPECT_TRUE(t.D.IsDrawItemPosSelected(0, 2));
}

TEST(Selection, WholeDocumentAndOffsetsClamped) {
  TDoc t;
  t.Add("abc");
  t.AddBox(10, 10);
  t.D.Format();
  t.D.SelectWholeDocument();
  EXPECT_EQ(t.D.SelStartDrawItem, 0);
  EXPECT_EQ(t.D.SelStartOffset, 1);
  EXPECT_EQ(t.D.SelEndDrawItem, 1);
  EXPECT_EQ(t.D.SelEndOffset, 1);
  t.D.SelectRange(0, 0, 1, 7);
  EXPECT_EQ(t.D.SelStartOffset, 1);
  EXPECT_EQ(t.D.SelEndOffset, 1);
}

TEST(Selection, FoundTextBackwardEndsAtTheStart) {
  TDoc t;
  t.Add("abcdef");
  t.D.Format();
  t.D.SelectFoundText(0, 2, 3, true);
  int32_t si, ei, so, eo;
  t.D.GetSelectionAsItems(si, ei, so, eo, false);
  EXPECT_EQ(so, 5);
  EXPECT_EQ(eo, 2);
}

TEST(Selection, GetSelectedImageTable) {
  // Items: 0 "ab", 1 picture, 2 "cd".
  struct TCase {
    const char *Name;
    int32_t SI, SO, EI, EO;
    bool Picture;
  };
  const TCase cases[] = {
      {"the picture itself", 1, 0, 1, 1, true},
      {"from the end of the text before to the picture's end", 0, 3, 1, 1, true},
      {"from the picture's start to the start of the text after", 1, 0, 2, 1, true},
      {"from the end of the text before to the start of the text after", 0, 3, 2, 1, true},
      {"one character more before", 0, 2, 1, 1, false},
      {"one character more after", 1, 0, 2, 2, false},
      {"backwards over the picture", 1, 1, 1, 0, true},
      {"text only", 0, 1, 0, 3, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    t.Add("ab");
    auto &pic = t.AddItem(std::make_unique<TPictureBox>(&t.D, 20, 10), -1);
    t.Add("cd", -1);
    t.D.Format();
    t.D.StoreSelection(c.SI, c.EI, c.SO, c.EO);
    EXPECT_EQ(t.D.GetSelectedImage(), c.Picture ? &pic.Image : nullptr);
  }
}

TEST(Selection, ExpandToLinesAndParagraphs) {
  TDoc t;
  t.Add("aaaa bbbb cccc"); // two lines
  t.Add("dd");
  t.D.Format();
  ASSERT_EQ(t.D.DrawLines.Count(), 3);
  t.D.SelectRange(0, 12, 0, 13); // inside "cccc"
  t.D.ExpandSelectionToLines(false);
  EXPECT_EQ(t.D.SelStartDrawItem, 1);
  EXPECT_EQ(t.D.SelStartOffset, 1);
  EXPECT_EQ(t.D.SelEndDrawItem, 1);
  EXPECT_EQ(t.D.SelEndOffset, 5);
  t.D.ExpandSelectionToParagraphs(true); // within one paragraph: unchanged
  EXPECT_EQ(t.D.SelStartDrawItem, 1);
  t.D.SelectRange(0, 12, 1, 2);
  t.D.ExpandSelectionToParagraphs(true);
  EXPECT_EQ(t.D.SelStartDrawItem, 0);
  EXPECT_EQ(t.D.SelStartOffset, 1);
  EXPECT_EQ(t.D.SelEndDrawItem, 2);
  EXPECT_EQ(t.D.SelEndOffset, 3);
}

TEST(Words, BoundsAndInsideWord) {
  TDoc t;
  t.Add("ab cde.f");
  t.D.Format();
  EXPECT_TRUE(t.D.IsInsideWord(0, 5));  // c|d... -> inside "cde"
  EXPECT_FALSE(t.D.IsInsideWord(0, 3)); // right after "ab", before the space
  EXPECT_FALSE(t.D.IsInsideWord(0, 1));
  int32_t we = 0, ws = 0;
  t.D.GetWordBounds(0, 5, we, ws);
  EXPECT_EQ(ws, 4);
  EXPECT_EQ(we, 7);
  std::string word;
  TCustomRVFormattedData *doc = nullptr;
  int32_t offs = 0, item = 0, style = 0;
  ASSERT_TRUE(t.D.GetWordAt(5 + 45, 10, word, doc, offs, item, style)); // over 'd'
  EXPECT_EQ(word, "cde");
  EXPECT_EQ(offs, 4);
  ASSERT_TRUE(t.D.GetWordAt(5 + 25, 10, word, doc, offs, item, style)); // over the space
  EXPECT_EQ(word, "");
  EXPECT_EQ(offs, 3);
}

// In Unicode text the delimiters are the characters their bytes stand for in the text's code
// page (1252): curly quotes and the no-break space end a word as in single-byte text.
TEST(Words, UnicodeTextEndsWordsAtTheCharactersOfTheDelimiters) {
  const struct {
    std::u16string Text;
    int32_t Offset;     // a character inside the word
    int32_t Start, End; // the word's first character and the one after it
    std::u16string Word;
  } cases[] = {
      {u"\u201Ccaf\u00E9\u201D x", 3, 2, 6, u"caf\u00E9"},
      {u"\u2018ab\u2019s", 3, 2, 4, u"ab"},
      {u"ab\u00A0cd", 2, 1, 3, u"ab"},
      {u"x\u2014y", 2, 1, 4, u"x\u2014y"}, // a dash that is no delimiter byte stays inside
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    TDoc t;
    t.D.Width = 300;
    t.Text(0).Unicode = true;
    t.AddW(c.Text, 0, 0);
    t.D.Format();
    ASSERT_EQ(t.D.DrawLines.Count(), 1);
    int32_t we = 0, ws = 0;
    t.D.GetWordBounds(0, c.Offset, we, ws);
    EXPECT_EQ(ws, c.Start);
    EXPECT_EQ(we, c.End);
    EXPECT_FALSE(t.D.IsInsideWord(0, c.End));
    std::string word;
    TCustomRVFormattedData *doc = nullptr;
    int32_t offs = 0, item = 0, style = 0;
    ASSERT_TRUE(t.D.GetWordAt(5 + 10 * (c.Offset - 1) + 5, 10, word, doc, offs, item, style));
    EXPECT_EQ(word, WideToRawBytes(c.Word));
    EXPECT_EQ(offs, c.Start);
  }
}

// 8-bit text of a double-byte page (as old RVF files hold it): a lead or trail byte that equals
// a delimiter byte (0x5C, 0x91) is part of its character, and a click never lands between the
// two bytes of one. Shift-JIS "表示 送信能": 95 5C | 8E A6 | 20 | 91 97 | 90 4D | 94 5C.
TEST(Words, DoubleByteTextKeepsItsCharactersWhole) {
  TDoc t;
  t.D.Width = 300;
  t.Text(0).Charset = static_cast<TFontCharset>(128);
  const std::string text = "\x95\x5C\x8E\xA6 \x91\x97\x90\x4D\x94\x5C";
  t.Add(text);
  t.D.Format();
  ASSERT_EQ(t.D.DrawLines.Count(), 1);
  const struct { int32_t Offset, Start, End; } bounds[] = {{3, 1, 5}, {8, 6, 12}, {10, 6, 12}};
  for (const auto &b : bounds) {
    SCOPED_TRACE(b.Offset);
    EXPECT_TRUE(t.D.IsInsideWord(0, b.Offset));
    int32_t we = 0, ws = 0;
    t.D.GetWordBounds(0, b.Offset, we, ws);
    EXPECT_EQ(ws, b.Start);
    EXPECT_EQ(we, b.End);
  }
  std::string word;
  TCustomRVFormattedData *doc = nullptr;
  int32_t offs = 0, item = 0, style = 0;
  for (int32_t x = 5; x < 5 + 60; x += 3) {
    SCOPED_TRACE(x);
    ASSERT_TRUE(t.D.GetWordAt(x, 10, word, doc, offs, item, style));
    if (x < 5 + 20) EXPECT_EQ(word, text.substr(0, 4));
    if (x >= 5 + 30) EXPECT_EQ(word, text.substr(5));
  }
  // Every point of the line gives a position between whole characters.
  const std::set<int32_t> between = {1, 3, 5, 6, 8, 10, 12};
  for (int32_t x = 0; x < 5 + 80; ++x) {
    int32_t d = -1, o = -1;
    t.D.FindDrawItemAt(x, 10, d, o, false);
    ASSERT_EQ(d, 0);
    EXPECT_TRUE(between.count(o)) << "x " << x << " gives offset " << o;
  }
}

TEST(Tracking, WordModeStateTable) {
  // "aaaa bbbb cccc dddd" on one 190-pixel line: words at x 5..45, 55..95, 105..145, 155..195.
  TDoc t;
  t.D.Width = 300;
  t.Add("aaaa bbbb cccc dddd");
  t.D.Format();
  ASSERT_EQ(t.D.DrawLines.Count(), 1);
  t.Style.SelectionMode = rvsmWord;
  t.D.StartSelecting(0, 13, false); // inside "cccc" (offsets 11..15)
  t.D.SelStartDrawItem = t.D.SelEndDrawItem = 0;
  t.D.SelStartOffset = t.D.SelEndOffset = 13;
  ASSERT_TRUE(t.D.SelectingInfo);
  EXPECT_EQ(t.D.SelectingInfo->StartWordStart, 11);
  EXPECT_EQ(t.D.SelectingInfo->StartWordEnd, 15);
  struct TStep {
    const char *Name;
    int32_t X;
    int32_t SelStart, SelEnd, StartState;
  };
  const TStep steps[] = {
      {"inside the start word: nothing snaps", 135, 13, 14, 0},
      {"into the next word: whole words", 175, 11, 20, 1},
      // Whole words already: the anchor stays at the start word's start, the end snaps.
      {"back before the start word", 75, 11, 6, 1},
      {"back into the start word: character-wise from now on", 125, 13, 13, 2},
      {"out again: no snapping", 175, 13, 18, 2},
  };
  for (const TStep &s : steps) {
    SCOPED_TRACE(s.Name);
    t.D.ExtendSelectionTo(s.X, 10);
    EXPECT_EQ(t.D.SelStartOffset, s.SelStart);
    EXPECT_EQ(t.D.SelEndOffset, s.SelEnd);
    EXPECT_EQ(t.D.SelectingInfo->StartWordState, s.StartState);
  }
}

} // namespace
