// The underlines of the page highlighting: where they go on the test canvas, the pixels on a
// real canvas, and the style sheet event that decodes the drawn run.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Strings.h"
#include "search/SearchHighlight.h"

namespace {

// Keeps only the line records, in the order they were drawn, so each test can index the underlines
// by draw order.
std::vector<TCanvasRecord> Lines(const TTestCanvas &C) {
  std::vector<TCanvasRecord> v;
  for (const auto &r : C.Records())
    if (r.Op == TCanvasOp::Line) v.push_back(r);
  return v;
}

// Gives every listed character a 10-pixel advance, so a hit's x offset is ten times its index in
// the run; any other character needs its own SetCharAdvance.
TTestCanvas &TenPixelCanvas(TTestCanvas &C) {
  for (char16_t ch : std::u16string(u"abcdefghijklmnopqrstuvwxyzCATH ,")) C.SetCharAdvance(ch, 10);
  return C;
}

TEST(SearchHighlight, TicksAndLineUnderEachWordInItsColour) {
  TTestCanvas c;
  TenPixelCanvas(c);
  c.Pen().Color = 0x123456;
  // "cat" is the first listed word but sits at index 8, so its lines come first at x = 100 + 80 =
  // 180 to 210; "dog" follows at 100 to 130, each in its own word's colour.
  DrawSearchHighlights(c, u"dog and cat", {u"cat", u"dog"}, 100, 20, 16);
  const auto lines = Lines(c);
  // Each hit draws three lines: a 1-pixel tick from y = 33 to 36 at each end, then the 3-pixel
  // line along y = 20 + 16 = 36.
  ASSERT_EQ(lines.size(), 6u);
  struct TLine {
    int32_t X1, Y1, X2, Y2, Width;
    TColor Color;
  } expect[] = {
      {180, 33, 180, 36, 1, 0x0000FF}, {210, 33, 210, 36, 1, 0x0000FF}, {180, 36, 210, 36, 3, 0x0000FF},
      {100, 33, 100, 36, 1, 0x008000}, {130, 33, 130, 36, 1, 0x008000}, {100, 36, 130, 36, 3, 0x008000},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Points[0].X, expect[i].X1) << i;
    EXPECT_EQ(lines[i].Points[0].Y, expect[i].Y1) << i;
    EXPECT_EQ(lines[i].Points[1].X, expect[i].X2) << i;
    EXPECT_EQ(lines[i].Points[1].Y, expect[i].Y2) << i;
    EXPECT_EQ(lines[i].Pen.Width, expect[i].Width) << i;
    EXPECT_EQ(lines[i].Pen.Color, expect[i].Color) << i;
  }
  EXPECT_EQ(c.Pen().Color, 0x123456) << "the pen is restored";
  EXPECT_EQ(c.Pen().Width, 1);
}

TEST(SearchHighlight, LaterOccurrenceAndNone) {
  TTestCanvas c;
  TenPixelCanvas(c);
  // The "Cat" starting "Cathedral" is no whole word, so the only hit is the "cat" at index 10,
  // giving x = 100 to 130 in the third line.
  DrawSearchHighlights(c, u"Cathedral cat", {u"cat"}, 0, 0, 10);
  const auto lines = Lines(c);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].Points[0].X, 100);
  EXPECT_EQ(lines[2].Points[1].X, 130);
  // Clears the first call's records so the second call's lines are counted alone.
  c.ClearRecords();
  DrawSearchHighlights(c, u"Cathedral", {u"cat"}, 0, 0, 10);
  EXPECT_TRUE(Lines(c).empty());
}

TEST(SearchHighlight, EveryHitTheListCountsAndNoOther) {
  // The hits of the whole-word test, as the linear search counts them: a second hit in one
  // run, a link's run ended by its item, nothing inside a longer word.
  struct TCase {
    const char *Name;
    std::u16string Run;
    std::vector<std::pair<int32_t, int32_t>> Lines; // x1, x2 of each underline
  } cases[] = {
      {"two hits in one run", u"cat and cat, cats", {{0, 30}, {80, 110}}},
      {"a link's run", u"Cat", {{0, 30}}},
      {"followed by a colon", u"cat: x", {{0, 30}}},
      {"inside longer words", u"cats concat", {}},
  };
  for (const auto &k : cases) {
    TTestCanvas c;
    TenPixelCanvas(c);
    // The colon and exclamation mark need advances too, since TenPixelCanvas leaves them out.
    for (char16_t ch : std::u16string(u"!:")) c.SetCharAdvance(ch, 10);
    DrawSearchHighlights(c, k.Run, {u"cat"}, 0, 0, 10);
    std::vector<std::pair<int32_t, int32_t>> got;
    // Only the 3-pixel lines are kept, so the end ticks do not count as hits; in the first case
    // the second "cat" at index 8 gives 80 to 110.
    for (const auto &l : Lines(c))
      if (l.Pen.Width == 3) got.emplace_back(l.Points[0].X, l.Points[1].X);
    EXPECT_EQ(got, k.Lines) << k.Name;
  }
}

TEST(SearchHighlight, ThreePixelUnderlineOnScreen) {
  QImage image(120, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The block ends the canvas's life before any pixel of the image is read.
    TQtCanvas c(image);
    c.Font().SetName("Liberation Sans");
    c.Font().SetHeight(14);
    // With y = 5 and height 20 the line runs along y = 25.
    DrawSearchHighlights(c, u"cat, x", {u"cat"}, 10, 5, 20);
  }
  // The line runs along y = 25, three pixels thick, from x1 = 10 to x2 = 10 + width("cat").
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(image.pixel(14, 25), red);
  EXPECT_EQ(image.pixel(14, 24), red);
  EXPECT_EQ(image.pixel(14, 26), red);
  // The start tick reaches above the 3-pixel line, so (10, 23) is covered.
  EXPECT_EQ(image.pixel(10, 23), red) << "the tick at the start";
  EXPECT_EQ(image.pixel(14, 20), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(60, 25), qRgb(255, 255, 255)) << "nothing under the rest of the run";
}

TEST(SearchHighlight, StyleEventDecodesUnicodeRunsAndFollowsTheSwitch) {
  TRVStyle style;
  // Marks style 0 as Unicode, so the run's bytes are read as UTF-16LE text.
  style.TextStyles()->ItemAt(0)->Unicode = true;
  TSearchWords words{u"cat"};
  bool enabled = true;
  const TRVDrawStyleTextEvent hook =
      MakeSearchHighlighter([&words]() -> const TSearchWords & { return words; }, [&enabled] { return enabled; });
  TTestCanvas c;
  TenPixelCanvas(c);
  bool doDefault = true;
  // In "a cat" the hit is at index 2, so the underline starts at x = 20.
  hook(style, plat::Utf16ToLEBytes(u"a cat"), c, 0, 0, 0, 0, 50, 10, {}, doDefault);
  EXPECT_TRUE(doDefault) << "the run is still drawn";
  const auto lines = Lines(c);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].Points[0].X, 20);
  c.ClearRecords();
  enabled = false;
  hook(style, plat::Utf16ToLEBytes(u"a cat"), c, 0, 0, 0, 0, 50, 10, {}, doDefault);
  EXPECT_TRUE(Lines(c).empty());
}

} // namespace
