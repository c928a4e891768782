// Backgrounds on paper: every placement of a picture converted to device pixels, and where
// the colour shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFuncs.h"

namespace {

// Each case draws the 10 x 5 picture into the same 60 x 30 area at 192 ppi against a 96 ppi
// screen, so the centred tile lands at (100 + (60 - 20) / 2, 100 + (30 - 10) / 2) = (120, 110).
TEST(BackgroundForPrinting, PlacementsInDevicePixels) {
  struct TCase {
    TBackgroundStyle Style;
    TColor Color;
    // Expected records in drawing order: where a fill appears it comes before the picture, and the
    // tiled case gets no fill although it has a colour.
    std::vector<std::string> Records; // without their clip
  };
  // A 10 x 5 picture on a device of twice the screen resolution is a 20 x 10 tile; the area
  // is 60 x 30 at (100, 100).
  const std::string tile = " 10x5";
  const std::vector<TCase> cases = {
      {bsStretched, clNone, {"image 100,100,160,130" + tile}},
      {bsTiled,
       0x00FF00,
       {"image 100,100,120,110" + tile, "image 120,100,140,110" + tile, "image 140,100,160,110" + tile,
        "image 100,110,120,120" + tile, "image 120,110,140,120" + tile, "image 140,110,160,120" + tile,
        "image 100,120,120,130" + tile, "image 120,120,140,130" + tile, "image 140,120,160,130" + tile}},
      {bsCentered, 0x00FF00, {"fill 100,100,160,130 brush=00FF00", "image 120,110,140,120" + tile}},
      {bsTopRight, clNone, {"image 140,100,160,110" + tile}},
      {bsBottomLeft, clNone, {"image 100,120,120,130" + tile}},
      {bsBottomRight, clNone, {"image 140,120,160,130" + tile}},
      {bsNoBitmap, 0x00FF00, {"fill 100,100,160,130 brush=00FF00"}},
  };
  const TRVDeviceScale scale{96, 96, 192, 192};
  const TRect area{100, 100, 160, 130};
  for (const TCase &c : cases) {
    TRVBackground bg;
    bg.Style = c.Style;
    bg.Bitmap = std::make_unique<TBitmap>(10, 5);
    TTestCanvas canvas(192);
    // The area is passed both as the rectangle to draw and as the area the placement is measured
    // in, so the whole background is drawn.
    bg.DrawForPrinting(canvas, area, c.Color, scale, area);
    std::vector<std::string> got;
    // The clip suffix is cut off so only the shape and the picture size are compared.
    for (const std::string &l : canvas.RecordLines()) got.push_back(l.substr(0, l.find(" clip=")));
    EXPECT_EQ(got, c.Records) << int(c.Style);
  }
}

TEST(BackgroundForPrinting, TilesOnlyWhereTheDrawRectangleReaches) {
  TRVBackground bg;
  bg.Style = bsTiledAndScrolled; // no scrolling on paper: tiled from the area's corner
  bg.Bitmap = std::make_unique<TBitmap>(10, 10);
  TTestCanvas canvas(96);
  // Tiles start at the corner (0, 0) of the 100 x 100 area in 10-pixel steps; the draw rectangle
  // 25..35 x 5..15 reaches columns 20 and 30 and rows 0 and 10, giving four tiles.
  bg.DrawForPrinting(canvas, {25, 5, 35, 15}, clNone, TRVDeviceScale{}, {0, 0, 100, 100});
  std::vector<std::string> got;
  for (const std::string &l : canvas.RecordLines()) got.push_back(l.substr(0, l.find(" clip=")));
  EXPECT_EQ(got, (std::vector<std::string>{"image 20,0,30,10 10x10", "image 30,0,40,10 10x10",
                                           "image 20,10,30,20 10x10", "image 30,10,40,20 10x10"}));
  TTestCanvas none(96);
  // Left and right are both 5, so the rectangle has no width.
  bg.DrawForPrinting(none, {5, 5, 5, 50}, 0xFF, TRVDeviceScale{}, {0, 0, 100, 100});
  EXPECT_TRUE(none.RecordLines().empty()) << "an empty rectangle draws nothing";
}

} // namespace
