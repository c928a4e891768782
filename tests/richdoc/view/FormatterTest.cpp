// The formatting pass around the line filling: widths, the vertical scroll unit, the
// scroll-bar re-run, the unchanged-width shortcut, positions, the line search, the hole of
// the draw-line list, right-to-left order, list indents and sub-documents.
#include <functional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/view/RVDataList.h"

using namespace viewtest;

namespace {

// Counts the measuring calls.
class TCountingCanvas : public TTestCanvas {
public:
  int Measures = 0;
  TTextMetric GetTextMetrics() override {
    ++Measures;
    return TTestCanvas::GetTextMetrics();
  }
  void GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) override {
    ++Measures;
    TTestCanvas::GetCharAdvances(Text, Advances);
  }
};

TEST(FormatWidths, TextWidthAndWrapWidth) {
  struct TCase {
    const char *Name;
    int32_t MinTW, MaxTW;
    bool ClientTextWidth, NoWrapLine;
    int32_t TextWidth, WrapWidth;
  };
  // Client 200, margins 5: 190 between the margins; the no-wrap line is 300 wide.
  const TCase cases[] = {
      {"no limits", 0, 0, false, false, 190, 190},
      {"a maximum below the text width wraps there", 0, 100, false, false, 190, 100},
      {"a maximum above the text width does nothing", 0, 300, false, false, 190, 190},
      {"a negative maximum is no maximum", 0, -5, false, false, 190, 190},
      {"the minimum raises both", 250, 0, false, false, 250, 250},
      {"a wide no-wrap line widens the text", 0, 0, false, true, 300, 300},
      {"a maximum below the minimal width still wraps at the text width", 0, 100, false, true, 300, 300},
      {"client text width wraps at the client", 0, 0, true, true, 300, 190},
  };
  for (const TCase &c : cases) {
    TDoc t;
    t.D.Width = 200;
    t.D.MinTextWidth = c.MinTW;
    t.D.MaxTextWidth = c.MaxTW;
    if (c.ClientTextWidth) t.D.SetOptions(t.D.GetOptions() | rvoClientTextWidth);
    if (c.NoWrapLine) {
      t.Para(2).Options.Include(rvpaoNoWrap);
      t.Add(std::string(30, 'a'), 2);
    } else {
      t.Add("ab");
    }
    t.D.Format();
    EXPECT_EQ(t.D.TextWidth, c.TextWidth) << c.Name;
    EXPECT_EQ(t.D.WrapWidth, c.WrapWidth) << c.Name;
  }
}

TEST(FormatWidths, KeptTextWidthsLayOutAsMeasuringEachPiece) {
  // Long texts sum the widths of their characters read once; the draw lines must be those
  // of measuring every piece: random long paragraphs with characters of several widths,
  // zero-width characters, soft hyphens, surrogate pairs, accented single-byte text, bold
  // and justified text, at several widths.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> pick(0, 999);
  const std::u16string pieces[] = {u"i",      u"m",      u"w",          u"a",      u" ",  u"-",
                                   u"\u200b", u"\u00ad", u"\U0001F600", u"\u00e9", u"  ", u"\u2060"};
  for (int doc = 0; doc < 40; ++doc) {
    SCOPED_TRACE(doc);
    const auto build = [&](TDoc &t, std::mt19937 R) {
      std::uniform_int_distribution<int> p(0, 999);
      t.Canvas.SetCharAdvance(u'i', 3);
      t.Canvas.SetCharAdvance(u'm', 15);
      t.Canvas.SetCharAdvance(u'\u200b', 7);
      t.Canvas.SetCharAdvance(0xD83D, 12);
      t.D.Width = 60 + p(R) % 400;
      t.Para(1).Alignment = rvaJustify;
      t.Text(1).Unicode = true;
      t.Text(2).Style = TFontStyles{fsBold};
      const int paras = 1 + p(R) % 4;
      for (int k = 0; k < paras; ++k) {
        std::u16string text;
        const int len = 40 + p(R) % 900;
        const int kind = p(R) % 4; // Unicode, single-byte, bold, single-byte ASCII
        const size_t choices = kind == 3 ? 6 : std::size(pieces);
        while (static_cast<int>(text.size()) < len) text += pieces[p(R) % choices];
        const int32_t para = p(R) % 2;
        if (kind == 0) t.AddW(text, para, 1);
        else t.Add(RawUnicodeToAnsi(1252, WideToRawBytes(text)), para, kind == 2 ? 2 : 0);
      }
    };
    const unsigned seed = static_cast<unsigned>(pick(rng));
    TDoc kept, measured;
    build(kept, std::mt19937(seed));
    build(measured, std::mt19937(seed));
    SetKeepTextWidths(false);
    const std::vector<std::string> expected = measured.Format();
    SetKeepTextWidths(true);
    EXPECT_EQ(kept.Format(), expected);
  }
}

TEST(FormatWidths, EmptyDocument) {
  TDoc t;
  t.D.MinTextWidth = 150;
  t.D.TopMargin = 7;
  t.D.BottomMargin = 9;
  t.D.Format();
  EXPECT_EQ(t.D.DrawLines.Count(), 0);
  EXPECT_EQ(t.D.DocHeight, 16);
  EXPECT_EQ(t.D.TextWidth, 150);
}

TEST(FormatScroll, AdjustVSmallStep) {
  struct TCase {
    bool Visible;
    int32_t DocHeight, StepBefore, StepAfter;
  };
  const TCase cases[] = {
      {true, 400000, 10, 13},  // 400000 div 12 = 33333 > 32000: one more
      {true, 320000, 10, 10},  // exactly 32000 units
      {true, 320010, 10, 11},  // 320010 div 32000 = 10 still gives 32001 units: 11
      {true, 300000, 13, 10},  // back to 10
      {false, 400000, 10, 10}, // no bar, no change
      {false, 400000, 13, 13}, // stays while the range does not fit in 10
  };
  for (const TCase &c : cases) {
    TDoc t;
    t.D.VScrollVisible = c.Visible;
    t.D.VSmallStep = c.StepBefore;
    t.D.DocHeight = c.DocHeight;
    t.D.AdjustVSmallStep();
    EXPECT_EQ(t.D.VSmallStep, c.StepAfter) << c.DocHeight << " " << c.Visible;
  }
}

TEST(FormatScroll, ScrollBarThatComesUpReformatsOnceAtTheNarrowerWidth) {
  TDoc t;
  t.D.Width = 116;
  t.D.Height = 40;
  t.D.VScrollBarWidth = 16;
  t.Add("aaaa bbbb cccc dddd eeee ffff");
  t.D.Format();
  EXPECT_EQ(t.D.PassCount(), 2);
  EXPECT_TRUE(t.D.VScrollVisible);
  EXPECT_EQ(t.D.WrapWidth, 90);
  EXPECT_EQ(t.D.DrawLines[0]->Length, 9);
  EXPECT_EQ(t.D.ScrollRangeY, (t.D.DocHeight + 9) / 10);
}

TEST(FormatScroll, UnchangedWidthSkipsTheLayout) {
  TRVStyle style;
  style.TextStyles()->ItemAt(0)->Size = 15;
  TCountingCanvas canvas;
  TRVLayoutRootData d(&style, &canvas);
  d.Width = 100;
  d.AddTextRaw("aaaa bbbb cccc dddd", 0, {}, 0);
  d.Format();
  const int32_t lines = d.DrawLines.Count();
  canvas.Measures = 0;
  d.FormatLines(true, false, false, 0, &canvas, false, false, false);
  EXPECT_EQ(canvas.Measures, 0);
  EXPECT_EQ(d.DrawLines.Count(), lines);
  // A new width lays out again.
  d.Width = 60;
  d.FormatLines(true, false, false, 0, &canvas, false, false, false);
  EXPECT_GT(canvas.Measures, 0);
  EXPECT_GT(d.DrawLines.Count(), lines);
}

TEST(FormatScroll, KeepPositionKeepsTheFirstVisibleItemAndTheSelection) {
  TDoc t;
  t.D.Height = 40;
  for (int i = 0; i < 10; ++i) t.Add("aaaa bbbb cccc");
  t.D.Format();
  // Scroll to item 6's first line plus 3 pixels; select inside item 7.
  const int32_t d6 = t.D.ItemAt(6)->DrawItemNo;
  t.D.ScrollToY(t.D.DrawLines[d6]->Top + 3, false);
  t.D.StoreSelection(7, 7, 2, 12);
  t.D.Width = 200;
  t.D.FormatLines(true, false, false, 0, &t.Canvas, false, false, false);
  // One line per paragraph now. The anchor was the line two lines above item 6's first
  // (item 5's second line, 23 pixels above the old offset); its item's first line is at 105.
  EXPECT_EQ(t.D.DrawLines.Count(), 10);
  EXPECT_EQ(t.D.VScrollPos, 105 + 23);
  int32_t si, ei, so, eo;
  t.D.GetSelectionAsItems(si, ei, so, eo, true);
  EXPECT_EQ(si, 7);
  EXPECT_EQ(ei, 7);
  EXPECT_EQ(so, 2);
  EXPECT_EQ(eo, 12);
}

TEST(FormatScroll, RememberedItemGoneScrollsToTop) {
  TDoc t;
  t.D.Height = 40;
  for (int i = 0; i < 8; ++i) t.Add("aaaa bbbb cccc");
  t.D.Format();
  t.D.ScrollToY(t.D.DrawLines[t.D.ItemAt(7)->DrawItemNo]->Top, false);
  t.D.DeleteItems(2, 6);
  t.D.FormatLines(true, true, false, 0, &t.Canvas, false, false, false);
  EXPECT_EQ(t.D.VScrollPos, 0);
}

TEST(DrawLines, HoleIsFilledBeforeInserting) {
  TRVDrawLines l;
  for (int i = 0; i < 5; ++i) l.Add(std::make_unique<TRVDrawLineInfo>(i, 0, 1, 1, i, true));
  l.OpenHole(1, 3);
  EXPECT_EQ(l.HoleStart, 1);
  EXPECT_EQ(l.HoleCount, 3);
  EXPECT_EQ(l.GetLine(2), nullptr);
  l.Insert(1, std::make_unique<TRVDrawLineInfo>(10, 0, 1, 1, 10, true));
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.GetLine(1)->ItemNo, 10);
  EXPECT_EQ(l.HoleStart, 2);
  EXPECT_EQ(l.HoleCount, 2);
  l.Delete(1); // joins the hole just before it
  EXPECT_EQ(l.HoleStart, 1);
  EXPECT_EQ(l.HoleCount, 3);
  l.DeleteHole();
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetLine(0)->ItemNo, 0);
  EXPECT_EQ(l.GetLine(1)->ItemNo, 4);
  l.Insert(1, std::make_unique<TRVDrawLineInfo>(7, 0, 1, 1, 7, true)); // no hole: a list insert
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.GetLine(2)->ItemNo, 4);
  // A hole filled up grows by a block; what is left of it goes with DeleteHole.
  l.OpenHole(1, 1);
  for (int i = 0; i < 100; ++i) l.Insert(1 + i, std::make_unique<TRVDrawLineInfo>(20 + i, 0, 1, 1, 20 + i, true));
  l.DeleteHole();
  ASSERT_EQ(l.Count(), 102);
  EXPECT_EQ(l.GetLine(0)->ItemNo, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(l.GetLine(1 + i)->ItemNo, 20 + i);
  EXPECT_EQ(l.GetLine(101)->ItemNo, 4);
  l.Insert(101, std::make_unique<TRVDrawLineInfo>(8, 0, 1, 1, 8, true)); // closed again: a list insert
  EXPECT_EQ(l.Count(), 103);
  EXPECT_EQ(l.GetLine(102)->ItemNo, 4);
}

// The list keeps its lines in blocks and moves those after a point lazily: random edits, holes
// refilled with more or fewer lines, and moves read back as a plain list of (top, id) does.
TEST(DrawLines, EditsHolesAndMovesAcrossBlocksReadAsAPlainList) {
  std::mt19937 rng(64);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  TRVDrawLines l;
  std::vector<std::pair<int32_t, int32_t>> want; // top, id
  int32_t nextId = 0;
  const auto line = [&](int32_t Top) {
    want.emplace_back(Top, nextId);
    return std::make_unique<TRVDrawLineInfo>(0, Top, 1, 1, nextId++, true);
  };
  for (int i = 0; i < 1500; ++i) {
    l.Add(line(i * 10));
  }
  const auto check = [&](const std::string &What) {
    SCOPED_TRACE(What);
    ASSERT_EQ(l.Count(), static_cast<int32_t>(want.size()));
    // Positions read without moving blocks first, from both ends (searches read so).
    for (int32_t k = l.Count() - 1; k >= 0; k -= 7) ASSERT_EQ(l.TopOf(k), want[static_cast<size_t>(k)].first) << k;
    for (int32_t k = 0; k < l.Count(); ++k) {
      ASSERT_EQ(l.StoredLine(k)->ItemNo, want[static_cast<size_t>(k)].second) << k;
      ASSERT_EQ(l.GetLine(k)->Top, want[static_cast<size_t>(k)].first) << k;
      ASSERT_EQ(l.TopOf(k), want[static_cast<size_t>(k)].first) << k;
    }
  };
  for (int round = 0; round < 120; ++round) {
    const int32_t n = l.Count();
    const int32_t at = pick(rng) % (n + 1);
    const int kind = pick(rng) % 5;
    std::string what = "round " + std::to_string(round) + " kind " + std::to_string(kind) + " at " + std::to_string(at);
    if (kind == 0) {
      // A move from some line on, up or down.
      const int32_t dy = pick(rng) % 41 - 20;
      l.MoveFrom(at, dy);
      for (size_t k = static_cast<size_t>(at); k < want.size(); ++k) want[k].first += dy;
    } else if (kind == 1 && at < n) {
      l.Delete(at);
      want.erase(want.begin() + at);
    } else if (kind == 2) {
      auto item = line(pick(rng) % 1000);
      want.pop_back();
      want.insert(want.begin() + at, {item->Top, item->ItemNo});
      l.Insert(at, std::move(item));
    } else if (n > 0) {
      // A range laid out again: its lines freed, new ones filled in (more or fewer, up to
      // several blocks), the rest moved by the change in height.
      const int32_t first = std::min(at, n - 1);
      const int32_t last = std::min(n - 1, first + pick(rng) % 300);
      const int32_t count = pick(rng) % (kind == 3 ? 40 : 700);
      l.OpenHole(first, last);
      want.erase(want.begin() + first, want.begin() + last + 1);
      std::vector<std::pair<int32_t, int32_t>> fresh;
      for (int32_t i = 0; i < count; ++i) {
        auto item = line(first * 10 + i);
        fresh.push_back(want.back());
        want.pop_back();
        l.Insert(first + i, std::move(item));
      }
      want.insert(want.begin() + first, fresh.begin(), fresh.end());
      l.DeleteHole();
      const int32_t dy = pick(rng) % 2001 - 1000;
      l.MoveFrom(first + count, dy);
      for (size_t k = static_cast<size_t>(first + count); k < want.size(); ++k) want[k].first += dy;
      what += " hole to " + std::to_string(last) + " refilled with " + std::to_string(count);
    }
    if (round % 10 == 9) check(what);
    else if (l.Count() > 0) {
      // A few reads between the checks, as painting does.
      const int32_t k = pick(rng) % l.Count();
      ASSERT_EQ(l.GetLine(k)->Top, want[static_cast<size_t>(k)].first) << what;
    }
  }
  check("the end");
  EXPECT_GT(l.Count(), 1000);
}

TEST(DrawLines, FindDrawItemAtY) {
  TDoc t;
  for (int i = 0; i < 6; ++i) t.Add("ab cd ef gh");
  t.D.Width = 60; // two draw items a line... one piece per line of 50
  t.D.Format();
  const TRVDrawLines &l = t.D.DrawLines;
  ASSERT_GT(l.Count(), 8);
  EXPECT_EQ(t.D.FindDrawItemAtY(0, 0), 0);
  EXPECT_EQ(t.D.FindDrawItemAtY(l[0]->Top, 3), 0);
  // Mode 3: the first draw item whose top reaches Y.
  for (int32_t i = 1; i < l.Count(); ++i) {
    EXPECT_EQ(t.D.FindDrawItemAtY(l[i]->Top, 3), i);
    EXPECT_EQ(t.D.FindDrawItemAtY(l[i]->Top - 1, 3), i);
  }
  EXPECT_EQ(t.D.FindDrawItemAtY(100000, 3), l.Count() - 1);
  // Mode 1 never starts below the line above the line above Y.
  for (int32_t y = 0; y < t.D.DocHeight; y += 7) {
    const int32_t d = t.D.FindDrawItemAtY(y, 1);
    EXPECT_LE(l[d]->Top, std::max(l[0]->Top, y - 20)) << y;
  }
}

TEST(Positions, ItemAndDrawItemOffsetsRoundTrip) {
  TDoc t;
  t.Add("aaaa bbbb cccc dddd"); // draw items: 1..9 and 11..19; the space 10 was dropped
  t.D.Format();
  struct TCase {
    int32_t ItemOffset, DrawItem, Offset;
  };
  const TCase cases[] = {{1, 0, 1}, {5, 0, 5}, {10, 0, 10}, {11, 1, 1}, {15, 1, 5}, {20, 1, 10}};
  for (const TCase &c : cases) {
    int32_t off, dno;
    t.D.ItemToDrawItemOffset(0, c.ItemOffset, off, dno);
    EXPECT_EQ(dno, c.DrawItem) << c.ItemOffset;
    EXPECT_EQ(off, c.Offset) << c.ItemOffset;
    int32_t item, ioff;
    t.D.DrawItemToItemOffset(dno, off, item, ioff);
    EXPECT_EQ(item, 0);
    EXPECT_EQ(ioff, c.ItemOffset);
  }
}

TEST(RightToLeft, VisualOrderOfRuns) {
  struct TCase {
    const char *Name;
    std::vector<std::u16string> Runs;
    std::vector<int32_t> Lefts;
  };
  const TCase cases[] = {
      {"a left-to-right run after a right-to-left one", {u"abc", u"\u05D0\u05D1"}, {25, 5}},
      {"two left-to-right runs keep their order", {u"ab", u"cd"}, {5, 25}},
      {"right-to-left runs around a left-to-right one", {u"\u05D0\u05D1", u"ab", u"\u05D2\u05D3"}, {45, 25, 5}},
  };
  for (const TCase &c : cases) {
    TDoc t;
    t.Text(6).Unicode = true;
    t.Para(3).BiDiMode = rvbdRightToLeft;
    for (size_t i = 0; i < c.Runs.size(); ++i) t.AddW(c.Runs[i], i == 0 ? 3 : -1, 6);
    t.D.Format();
    ASSERT_EQ(t.D.DrawLines.Count(), static_cast<int32_t>(c.Lefts.size())) << c.Name;
    for (size_t i = 0; i < c.Lefts.size(); ++i)
      EXPECT_EQ(t.D.DrawLines[static_cast<int32_t>(i)]->Left, c.Lefts[i]) << c.Name << " run " << i;
  }
}

TEST(RightToLeft, JustifiedIsLaidOutLeftAligned) {
  TDoc t;
  t.Para(3).BiDiMode = rvbdLeftToRight;
  t.Para(3).Alignment = rvaJustify;
  t.Add("aaaa bbbb cccc", 3);
  t.D.Format();
  for (int32_t i = 0; i < t.D.DrawLines.Count(); ++i) EXPECT_EQ(t.D.DrawLines[i]->SpaceExtra, 0);
}

TEST(Lists, FollowingLinesStartAtTheLevelIndent) {
  TDoc t;
  TRVListInfo *list = t.Style.ListStyles()->AddItem();
  TRVListLevel *lv = list->Levels().AddItem();
  lv->LeftIndent = 30;
  lv->FirstIndent = 10;
  lv->MarkerIndent = 5;
  t.AddItem(TRVMarkerItemInfo::CreateForList(&t.D, 0, 0, 1, false), 0);
  t.Add("aaaa bbbb cccc", -1);
  t.D.Format();
  const TRVDrawLines &l = t.D.DrawLines;
  ASSERT_GE(l.Count(), 3);
  EXPECT_EQ(l[0]->ItemNo, 0);
  EXPECT_TRUE(l[0]->StartsLine);
  EXPECT_GE(l[0]->Left, 10); // marker indent from the margin
  EXPECT_EQ(l[1]->Left, l[0]->Left + l[0]->Width);
  EXPECT_FALSE(l[1]->StartsLine);
  for (int32_t i = 2; i < l.Count(); ++i) {
    EXPECT_TRUE(l[i]->StartsLine);
    EXPECT_EQ(l[i]->Left, 35); // margin + level LeftIndent
  }
}

// A document list whose documents belong to a formatted root.
class TTestRowList : public TRVDataList {
public:
  explicit TTestRowList(TCustomRVData *Parent) : FParent(Parent) {}
  TCustomRVData *GetParentDocument() override { return FParent; }

private:
  TCustomRVData *FParent;
};

TEST(SubDocuments, FormatInsideTheirItemWithTheirListsFlags) {
  TDoc t;
  t.D.Flags = rvflViewerDefault | rvflExternalLeading;
  TTestRowList row(&t.D);
  TRVItemFormattedData *cell = row.Add(std::make_unique<TRVItemFormattedData>(nullptr));
  EXPECT_EQ(cell->GetFlags(), rvflSubDocument);
  EXPECT_EQ(cell->GetRootDocument(), &t.D);
  EXPECT_EQ(cell->GetRVStyle(), &t.Style);
  EXPECT_EQ(cell->GetCanvas(), &t.Canvas);
  EXPECT_THROW(cell->SetFlags(0), ERichPaneError);
  cell->AddTextRaw("aaaa bbbb", 0, {}, 0);
  cell->SetAvailableWidth(50);
  cell->FormatFromScratch(false);
  // No margins: the text starts at 0; the sub-document's flags drop the space at the wrap.
  ASSERT_EQ(cell->DrawLines.Count(), 2);
  EXPECT_EQ(cell->DrawLines[0]->Left, 0);
  EXPECT_EQ(cell->DrawLines[0]->Top, 0);
  EXPECT_EQ(cell->DrawLines[0]->Length, 4);
  EXPECT_EQ(cell->DrawLines[1]->Offset, 6);
  EXPECT_EQ(cell->DocHeight, 40);
  EXPECT_EQ(cell->GetFirstVisibleItem(), 0);
  EXPECT_EQ(cell->GetLastVisibleItem(), 0);
}

// ---- properties over random texts ----

std::string RandomText(std::mt19937 &Rng) {
  std::uniform_int_distribution<int> len(0, 60), kind(0, 9);
  std::string s;
  const int n = len(Rng);
  for (int i = 0; i < n; ++i) s += kind(Rng) < 2 ? ' ' : static_cast<char>('a' + kind(Rng));
  return s;
}

TEST(FormatProperties, PiecesGiveBackTheTextAndFit) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    TDoc t;
    t.D.Width = 40 + static_cast<int32_t>(rng() % 120);
    const int items = 1 + static_cast<int>(rng() % 4);
    std::vector<std::string> texts;
    for (int i = 0; i < items; ++i) {
      texts.push_back(RandomText(rng));
      t.Add(texts.back(), (i == 0 || rng() % 3 == 0) ? 0 : -1);
    }
    const std::vector<std::string> first = t.Format();
    const TRVDrawLines &l = t.D.DrawLines;
    const int32_t lineWidth = t.D.WrapWidth;
    for (int item = 0; item < items; ++item) {
      // Pieces in order, with at most one space between two of them that no piece shows.
      std::string rebuilt;
      for (int32_t i = 0; i < l.Count(); ++i) {
        const TRVDrawLineInfo *d = l[i];
        if (d->ItemNo != item) continue;
        const std::string piece =
            texts[item].substr(static_cast<size_t>(d->Offset - 1), static_cast<size_t>(d->Length));
        ASSERT_LE(static_cast<int32_t>(rebuilt.size()) + 1, d->Offset) << "round " << round;
        if (static_cast<int32_t>(rebuilt.size()) + 1 < d->Offset) {
          ASSERT_EQ(d->Offset - 1 - static_cast<int32_t>(rebuilt.size()), 1) << "round " << round;
          ASSERT_EQ(texts[item][rebuilt.size()], ' ') << "round " << round;
          rebuilt += ' ';
        }
        rebuilt += piece;
        // A piece fits its line, or it is one word (or part of one) alone on its line, or a
        // single character.
        const bool fits = d->Left + d->Width <= 5 + lineWidth;
        const bool singleWord = d->StartsLine && piece.find(' ') == std::string::npos;
        EXPECT_TRUE(fits || singleWord || d->Length == 1 || piece.back() == ' ')
            << "round " << round << " piece '" << piece << "'";
      }
      if (rebuilt.size() < texts[item].size()) {
        ASSERT_EQ(texts[item].size() - rebuilt.size(), 1u) << "round " << round;
        EXPECT_EQ(texts[item].back(), ' ');
      } else {
        EXPECT_EQ(rebuilt, texts[item]) << "round " << round;
      }
    }
    EXPECT_EQ(t.Format(), first) << "round " << round;
  }
}

} // namespace

namespace {

// Random documents with odd flags, styles and paragraphs outside the sheet, inline and
// full-line items, tabs, empty text, surrogates and soft hyphens, at widths down to 1:
// formatting ends, stays inside the item texts, and gives the same lines twice.
TEST(FormatProperties, OddDocumentsFormatSafely) {
  std::mt19937 rng(99);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    TDoc t;
    t.Text(6).Unicode = true;
    t.Para(2).Alignment = static_cast<TRVAlignment>(pick(4));
    t.Para(2).BiDiMode = static_cast<TRVBiDiMode>(pick(3));
    t.Para(2).LineSpacing = pick(200);
    t.Para(2).FirstIndent = pick(60) - 30;
    t.Para(2).LeftIndent = pick(40);
    t.Para(2).RightIndent = pick(40);
    if (pick(4) == 0) t.Para(2).Options.Include(rvpaoNoWrap);
    t.Para(2).Tabs().AddItem()->SetPosition(pick(120));
    t.D.Width = 1 + pick(160);
    t.D.Flags = static_cast<uint32_t>(rvflViewerDefault ^ (pick(2) ? rvflDropWrapSpace : 0) ^
                                      (pick(2) ? rvflExternalLeading : 0));
    const int items = 1 + pick(8);
    for (int i = 0; i < items; ++i) {
      const int para = pick(3) == 0 ? -1 : (pick(5) == 0 ? 17 : pick(3));
      switch (pick(6)) {
      case 0: t.AddBox(pick(80), pick(50), pick(10), para).VAlign = static_cast<uint8_t>(pick(2)); break;
      case 1: t.AddItem(std::make_unique<TTestBlockItem>(&t.D, pick(200), pick(30)), para < 0 ? 0 : para); break;
      case 2: t.AddTab(para); break;
      case 3: {
        std::u16string w;
        const int n = pick(20);
        for (int k = 0; k < n; ++k) {
          const int c = pick(6);
          if (c == 0) w += u' ';
          else if (c == 1) w += u'\u00AD';
          else if (c == 2) w += u"\U0001F600";
          else if (c == 3) w += u'\u05D0';
          else w += static_cast<char16_t>(u'a' + pick(26));
        }
        t.AddW(w, para, 6);
        break;
      }
      default: t.Add(RandomText(rng).substr(0, static_cast<size_t>(pick(40))), para, pick(9) == 0 ? 40 : pick(4));
      }
      if (pick(6) == 0) t.D.ItemAt(t.D.ItemCount() - 1)->ItemOptions ^= rifContinuesPara;
    }
    const std::vector<std::string> first = t.Format();
    for (int32_t i = 0; i < t.D.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo *d = t.D.DrawLines[i];
      ASSERT_GE(d->ItemNo, 0);
      ASSERT_LT(d->ItemNo, t.D.ItemCount());
      if (t.D.ItemAt(d->ItemNo)->IsText()) {
        EXPECT_GE(d->Offset, 1);
        EXPECT_LE(d->Offset - 1 + d->Length, t.D.ItemLength(d->ItemNo)) << "round " << round;
      }
    }
    EXPECT_EQ(t.Format(), first) << "round " << round;
  }
}

} // namespace

namespace {

// A root that records what its sub-documents pass up.
class TRecordingRoot : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  TRect Asked;
  void ScrollRectIntoView(int32_t X, int32_t Y, int32_t W, int32_t H) override { Asked = Bounds(X, Y, W, H); }
  TCursor GetNormalCursor() override { return 7; }
};

// A sub-document placed at (100, 50) in its root.
class TPlacedCell : public TRVItemFormattedData {
public:
  using TRVItemFormattedData::TRVItemFormattedData;
  void GetOrigin(int32_t &X, int32_t &Y) override {
    X = 100;
    Y = 50;
  }
};

TEST(SubDocuments, PassScrollingAndCursorToTheRoot) {
  TRVStyle style;
  TTestCanvas canvas;
  TRecordingRoot root(&style, &canvas);
  TTestRowList row(&root);
  TRVItemFormattedData *cell = row.Add(std::make_unique<TPlacedCell>(nullptr));
  cell->ScrollRectIntoView(1, 2, 3, 4);
  EXPECT_EQ(root.Asked, Bounds(101, 52, 3, 4));
  EXPECT_EQ(cell->GetNormalCursor(), 7);
  EXPECT_EQ(cell->GetLeftMargin(), 0);
  EXPECT_EQ(cell->GetVSmallStep(), 0);
  EXPECT_EQ(cell->GetBackground(), nullptr);
}

} // namespace

namespace {

TEST(FormatAppend, AppendingLaysOutTheNewItemsAsAFullPassWould) {
  auto build = [](TDoc &t, bool All) {
    t.Para(2).LineSpacing = 150;
    t.Para(2).SpaceAfter = 3;
    t.Para(3).SpaceBefore = 4;
    t.Add("aaaa bbbb cccc", 2);
    t.Add("dd", 2);
    if (All) {
      t.Add("eeee ffff gggg", 3);
      t.Add("hh", -1);
    }
  };
  TDoc full;
  build(full, true);
  const std::vector<std::string> expected = full.Format();

  TDoc t;
  build(t, false);
  t.D.Format();
  t.Add("eeee ffff gggg", 3);
  t.Add("hh", -1);
  t.D.FormatLines(false, false, false, 0, &t.Canvas, true, false, false);
  EXPECT_EQ(t.Lines(), expected);
  EXPECT_EQ(t.D.LastFormattedItem, 3);
}

TEST(FontInfoCache, AStyleIsAppliedAgainWheneverTheCanvasLeftItsState) {
  // Fetching a style's entry leaves the canvas in the style's font and direction, also when
  // the same style was fetched last but the canvas was changed in between.
  TRVStyle style;
  style.TextStyles()->ItemAt(0)->Style = TFontStyles{fsItalic};
  TFontInfo &other = *style.TextStyles()->AddItem();
  other.FontName = "Courier New";
  other.Size = 14;
  other.Style = TFontStyles{fsBold};
  TTestCanvas canvas;
  TRVFontInfoCache cache(canvas, style, false, nullptr);
  // Left to right sets the character extra and the alignment.
  cache.CurParaBiDiMode = rvbdLeftToRight;
  cache.Items(0);
  const TFont font0 = canvas.Font();
  const int32_t extra0 = canvas.TextCharacterExtra();
  const uint32_t align0 = canvas.TextAlign();
  const std::pair<const char *, std::function<void(TCanvas &)>> changes[] = {
      {"name", [](TCanvas &c) { c.Font().SetName("Times New Roman"); }},
      {"height", [](TCanvas &c) { c.Font().SetHeight(-30); }},
      {"style",
       [](TCanvas &c) {
         c.Font().SetStyle(TFontStyles{fsBold, fsUnderline});
       }},
      {"charset", [](TCanvas &c) { c.Font().SetCharset(SYMBOL_CHARSET); }},
      {"character extra", [](TCanvas &c) { c.SetTextCharacterExtra(3); }},
      {"alignment", [](TCanvas &c) { c.SetTextAlign(TA_RTLREADING); }},
      {"another style", [&](TCanvas &c) { style.ApplyTextStyle(c, 1, rvbdUnspecified, false); }},
      {"nothing", [](TCanvas &) {}},
  };
  for (const auto &[name, change] : changes) {
    change(canvas);
    const TTextMetric &tm = cache.Items(0).TextMetric;
    EXPECT_EQ(canvas.Font(), font0) << name;
    EXPECT_EQ(canvas.TextCharacterExtra(), extra0) << name;
    EXPECT_EQ(canvas.TextAlign(), align0) << name;
    EXPECT_EQ(tm, canvas.GetTextMetrics()) << name;
  }
  // A change of direction applies the style's direction.
  cache.CurParaBiDiMode = rvbdRightToLeft;
  cache.Items(0);
  EXPECT_EQ(canvas.TextAlign(), TA_RTLREADING);
  cache.CurParaBiDiMode = rvbdLeftToRight;
  cache.Items(0);
  EXPECT_EQ(canvas.TextAlign(), align0);
  // A style event is called at every fetch.
  int calls = 0;
  style.OnApplyStyle = [&](TRVStyle &, TCanvas &, int32_t, bool &) { ++calls; };
  cache.Items(0);
  cache.Items(0);
  EXPECT_EQ(calls, 2);
}

} // namespace
