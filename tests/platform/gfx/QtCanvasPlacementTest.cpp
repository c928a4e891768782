// Character placement on the Qt canvas: visual order from the bidirectional layout, the
// canvas's own advances, and right-to-left runs drawn in that order.
#include <QImage>
#include <gtest/gtest.h>

#include "platform/gfx/QtCanvas.h"

namespace {

// One case: a string, whether the canvas reads right to left (TA_RTLREADING), and the visual
// position expected for each logical character.
struct TPlacementCase {
  const char *Name;
  std::u16string Text;
  bool RtlReading;
  std::vector<int32_t> Order; // Order[logical] = visual
};

// Checks both the visual order the placement returns and that its advances Dx add up to the width
// TextWidth measures for the whole string.
TEST(QtCanvasPlacement, VisualOrder) {
  const TPlacementCase cases[] = {
      {"left to right", u"abc", false, {0, 1, 2}},
      {"right to left", u"\u05D0\u05D1\u05D2", false, {2, 1, 0}},
      {"a right-to-left word after a left-to-right one", u"ab \u05D0\u05D1", false, {0, 1, 2, 4, 3}},
      {"a left-to-right word in right-to-left reading", u"\u05D0 ab", true, {3, 2, 0, 1}},
      {"two right-to-left words", u"\u05D0\u05D1 \u05D2\u05D3", false, {4, 3, 2, 1, 0}},
      {"two right-to-left words and a left-to-right one in right-to-left reading",
       u"\u05D0\u05D1 \u05D2\u05D3 ab",
       true,
       {7, 6, 5, 4, 3, 2, 0, 1}},
  };
  QImage image(50, 20, QImage::Format_RGB32);
  TQtCanvas canvas(image);
  canvas.Font().SetHeight(-14);
  for (const TPlacementCase &c : cases) {
    // The canvas is shared by all cases, so the alignment is set again each time and no earlier
    // case's reading direction carries over.
    canvas.SetTextAlign(c.RtlReading ? TA_RTLREADING : 0);
    TCharacterPlacement p;
    ASSERT_TRUE(canvas.GetCharacterPlacement(c.Text, 0, p)) << c.Name;
    EXPECT_EQ(p.Order, c.Order) << c.Name;
    int32_t sum = 0;
    for (int32_t d : p.Dx) sum += d;
    EXPECT_EQ(sum, canvas.TextWidth(c.Text)) << c.Name;
  }
}

TEST(QtCanvasPlacement, RightToLeftTextIsDrawnInVisualOrder) {
  const std::u16string a = u"\u05D0", b = u"\u05D1";
  QImage whole(60, 24, QImage::Format_RGB32), pieces(60, 24, QImage::Format_RGB32);
  whole.fill(Qt::white);
  pieces.fill(Qt::white);
  {
    TQtCanvas c(whole);
    c.Font().SetHeight(-16);
    c.Brush().Style = bsClear;
    // Drawn as one run, the pair should appear with the second letter on the left.
    c.TextOut(2, 2, a + b);
  }
  {
    TQtCanvas c(pieces);
    c.Font().SetHeight(-16);
    c.Brush().Style = bsClear;
    c.TextOut(2, 2, b);
    // Drawn by hand in visual order: b first at x 2, then a just after b's advance.
    c.TextOut(2 + c.TextWidth(b), 2, a);
  }
  EXPECT_TRUE(whole == pieces);
}

} // namespace
