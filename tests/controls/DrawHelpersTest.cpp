// Tests of the shared drawing primitives: edge frames, the scheme border, arrow glyphs and the
// PNG conversion.
#include <QImage>
#include <gtest/gtest.h>

#include "controls/ColorScheme.h"
#include "controls/DrawHelpers.h"
#include "SchemeScope.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"

TEST(DrawHelpers, EdgeFrameLinesAndCornerPixels) {
  TTestCanvas C;
  DrawEdgeFrame(C, Rect(0, 0, 10, 10), 0x111111, 0xEEEEEE);
  // The dark pen draws the left edge from the bottom-left corner upwards and then the top edge.
  // The light pen draws the right edge downwards and then the bottom edge back past x = 0.
  std::vector<std::string> Expected = {"line 0,8-0,0 pen=111111,1,solid", "line 0,0-9,0 pen=111111,1,solid",
                                       "line 9,0-9,9 pen=EEEEEE,1,solid", "line 9,9--1,9 pen=EEEEEE,1,solid"};
  auto Lines = C.RecordLines();
  ASSERT_EQ(Lines.size(), 4u);
  // Only the start of each record is compared, so anything a record carries after the pen is
  // ignored.
  for (size_t I = 0; I < Lines.size(); ++I) EXPECT_EQ(Lines[I].substr(0, Expected[I].size()), Expected[I]) << Lines[I];

  QImage Img(12, 12, QImage::Format_RGB32);
  Img.fill(Qt::white);
  {
    TQtCanvas Q(Img);
    DrawEdgeFrame(Q, Rect(0, 0, 10, 10), clBlack, RGB(200, 0, 0));
  }
  const QRgb Dark = qRgb(0, 0, 0), Light = qRgb(200, 0, 0);
  EXPECT_EQ(Img.pixel(0, 0), Dark);
  // The dark lines stop short of (9, 0) and (0, 9), so both of those corners are light. The light
  // right and bottom edges own (9, 9), and nothing is drawn at x = 10 or y = 10.
  EXPECT_EQ(Img.pixel(9, 0), Light);
  EXPECT_EQ(Img.pixel(0, 9), Light);
  EXPECT_EQ(Img.pixel(0, 8), Dark);
  EXPECT_EQ(Img.pixel(9, 9), Light);
  EXPECT_EQ(Img.pixel(10, 10), qRgb(255, 255, 255));
}

TEST(DrawHelpers, SchemeBorderUsesTheSchemeRings) {
  TSchemeScope Scope(0xF5E6D6);
  TTestCanvas C;
  // Two rings of four lines each. The outer ring uses shadow 0xC5B6A6 (the base 48 lower) and
  // highlight 0xFFFFF6. The inner ring, one pixel in, uses the base colour for all four sides.
  DrawSchemeBorder(C, Rect(0, 0, 20, 10));
  auto L = C.RecordLines();
  ASSERT_EQ(L.size(), 8u);
  EXPECT_NE(L[0].find("line 0,8-0,0 pen=C5B6A6"), std::string::npos) << L[0];
  EXPECT_NE(L[2].find("line 19,0-19,9 pen=FFFFF6"), std::string::npos) << L[2];
  EXPECT_NE(L[4].find("line 1,7-1,1 pen=F5E6D6"), std::string::npos) << L[4];
  EXPECT_NE(L[7].find("line 18,8-0,8 pen=F5E6D6"), std::string::npos) << L[7];
}

TEST(DrawHelpers, ArrowGlyphPointsTable) {
  struct Case {
    TRect R;
    int Dir;
    std::array<TPoint, 3> P;
  };
  const Case Cases[] = {
      // 16 x 16: cx = cy = 7, a = 21, s = 4, o = 1 (left/up) or 1 (right/down).
      {Rect(0, 0, 16, 16), adDown, {{{11, 6}, {7, 10}, {3, 6}}}},
      {Rect(0, 0, 16, 16), adUp, {{{11, 8}, {7, 4}, {3, 8}}}},
      {Rect(0, 0, 16, 16), adLeft, {{{8, 11}, {4, 7}, {8, 3}}}},
      {Rect(0, 0, 16, 16), adRight, {{{6, 11}, {10, 7}, {6, 3}}}},
      // 6 x 6: cx = cy = 2, a = 6-s = 1; o = 0 for every direction.
      {Rect(0, 0, 6, 6), adDown, {{{3, 2}, {2, 3}, {1, 2}}}},
      {Rect(0, 0, 6, 6), adLeft, {{{2, 3}, {1, 2}, {2, 1}}}},
      // 4 x 4: a = 3-s = 3 div 4 - 1 = -1: the triangle turns over.
      {Rect(0, 0, 4, 4), adRight, {{{1, 0}, {0, 1}, {1, 2}}}},
      // Offset rectangle 20 x 10: cx = 19, cy = 9, a = 12, s = 2; o = 1 up, 0 down.
      {Rect(10, 5, 30, 15), adUp, {{{21, 10}, {19, 8}, {17, 10}}}},
      {Rect(10, 5, 30, 15), adDown, {{{21, 9}, {19, 11}, {17, 9}}}},
  };
  for (const Case &C : Cases) {
    std::array<TPoint, 3> P;
    ASSERT_TRUE(ArrowGlyphPoints(C.R, C.Dir, P));
    for (int I = 0; I < 3; ++I)
      EXPECT_EQ(P[I], C.P[I]) << "dir " << C.Dir << " point " << I << " got " << P[I].X << "," << P[I].Y;
  }
  std::array<TPoint, 3> P;
  // 4 is not one of the four directions, so the call reports failure.
  EXPECT_FALSE(ArrowGlyphPoints(Rect(0, 0, 16, 16), 4, P));
  TTestCanvas C;
  // An unknown direction (7) draws nothing. A valid one draws a single polygon, filled and
  // outlined in the given colour.
  DrawArrowGlyph(C, Rect(0, 0, 16, 16), 7, clRed);
  EXPECT_TRUE(C.Records().empty());
  DrawArrowGlyph(C, Rect(0, 0, 16, 16), adDown, clRed);
  ASSERT_EQ(C.Records().size(), 1u);
  EXPECT_EQ(C.Records()[0].Op, TCanvasOp::Polygon);
  EXPECT_EQ(C.Records()[0].Brush.Color, clRed);
  EXPECT_EQ(C.Records()[0].Pen.Color, clRed);
}

TEST(DrawHelpers, RectTestsAndPngConversion) {
  // A rectangle whose right edge is at or left of its left edge is empty. Width and height are
  // right − left and bottom − top, giving 8 and 4 here.
  EXPECT_TRUE(RectIsEmpty(Rect(5, 5, 5, 20)));
  EXPECT_TRUE(RectIsEmpty(Rect(5, 5, 4, 20)));
  EXPECT_FALSE(RectIsEmpty(Rect(5, 5, 6, 6)));
  EXPECT_EQ(RectWidth(Rect(2, 3, 10, 7)), 8);
  EXPECT_EQ(RectHeight(Rect(2, 3, 10, 7)), 4);

  QImage Opaque(2, 1, QImage::Format_RGB32);
  Opaque.fill(qRgb(10, 20, 30));
  QImage Out;
  // An opaque RGB32 image comes back as ARGB32 with alpha 255, and an existing alpha (77) is kept.
  PngToBitmap32(Opaque, &Out);
  EXPECT_EQ(Out.format(), QImage::Format_ARGB32);
  EXPECT_EQ(Out.pixel(1, 0), qRgba(10, 20, 30, 255));
  QImage Alpha(1, 1, QImage::Format_ARGB32);
  Alpha.setPixel(0, 0, qRgba(200, 100, 50, 77));
  PngToBitmap32(Alpha, &Out);
  EXPECT_EQ(Out.pixel(0, 0), qRgba(200, 100, 50, 77));
  // This call passes a null output image; the test only needs it to return.
  PngToBitmap32(Alpha, nullptr);
  EXPECT_GT(ScrollBarThickness(), 0);
}
