// 32-bit bitmaps: the blending rule, opaque and blended drawing with master alpha, clipping,
// frames and stretching; the range bar's clamping and its user-change event.
#include <gtest/gtest.h>

#include <climits>

#include "platform/gfx/Bitmap32.h"
#include "platform/gfx/Colors.h"

TEST(Bitmap32, BlendRuleTable) {
  struct Case {
    TColor32 Src, Dst;
    uint8_t Master;
    TColor32 Expected;
  };
  const Case cases[] = {
      {0x00FF0000, 0xFF0000FF, 255, 0xFF0000FF}, // transparent source: unchanged
      {0xFFFF0000, 0xFF0000FF, 255, 0xFFFF0000}, // opaque source: replaced
      {0x80FF0000, 0xFF0000FF, 255, 0xFF80007F}, // half: (255*128 + 127) div 255 = 128
      {0xFFFF0000, 0xFF0000FF, 128, 0xFF80007F}, // master alpha alone
      {0xFF000000, 0xFFFFFFFF, 128, 0xFF7F7F7F}, // black at half over white
      {0x80FFFFFF, 0x00000000, 255, 0x80808080}, // over transparent: alpha grows to a
      {0xFFFF0000, 0xFF0000FF, 0, 0xFF0000FF},   // master alpha 0: unchanged
  };
  for (const Case &c : cases)
    EXPECT_EQ(BlendPixel(c.Src, c.Dst, c.Master), c.Expected) << std::hex << c.Src << " over " << c.Dst;
}

TEST(Bitmap32, DrawModesAndMasterAlpha) {
  TBitmap32 dst(4, 1), src(2, 1);
  dst.Clear(0xFFFFFFFF);
  src.Clear(0x80000000);
  src.MasterAlpha = 0; // ignored by the opaque mode
  src.DrawTo(dst, 1, 0);
  EXPECT_EQ(dst.Pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(dst.Pixel(1, 0), 0x80000000u);
  EXPECT_EQ(dst.Pixel(3, 0), 0xFFFFFFFFu);

  dst.Clear(0xFFFFFFFF);
  src.Clear(0xFF000000);
  src.DrawMode = TDrawMode::dmBlend;
  src.MasterAlpha = 128;
  src.DrawTo(dst, 2, 0);
  EXPECT_EQ(dst.Pixel(2, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(dst.Pixel(1, 0), 0xFFFFFFFFu);
}

TEST(Bitmap32, DrawingIsClipped) {
  TBitmap32 dst(3, 3), src(2, 2);
  src.Clear(0xFF112233);
  src.DrawTo(dst, -1, -1);
  EXPECT_EQ(dst.Pixel(0, 0), 0xFF112233u);
  EXPECT_EQ(dst.Pixel(1, 0), 0u);
  src.DrawTo(dst, INT_MAX, INT_MIN); // far outside: nothing, no overflow
  TBitmap32 d2(4, 4);
  const TRect clip{1, 1, 2, 2};
  src.DrawTo(d2, 0, 0, &clip);
  EXPECT_EQ(d2.Pixel(0, 0), 0u);
  EXPECT_EQ(d2.Pixel(1, 1), 0xFF112233u);
  d2.FillRect({-5, -5, 100, 1}, 0xFF000001);
  EXPECT_EQ(d2.Pixel(3, 0), 0xFF000001u);
  EXPECT_EQ(d2.Pixel(3, 1), 0u);
}

TEST(Bitmap32, FramesAndStretch) {
  TBitmap32 b(5, 5);
  b.FrameRectS({1, 1, 4, 4}, 0xFF0000FF);
  EXPECT_EQ(b.Pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(b.Pixel(3, 3), 0xFF0000FFu);
  EXPECT_EQ(b.Pixel(2, 2), 0u);
  EXPECT_EQ(b.Pixel(4, 4), 0u);
  TBitmap32 s(2, 1);
  s.SetPixel(0, 0, 0xFF000001);
  s.SetPixel(1, 0, 0xFF000002);
  TBitmap32 d(4, 2);
  s.StretchTo(d, d.BoundsRect());
  EXPECT_EQ(d.Pixel(1, 1), 0xFF000001u);
  EXPECT_EQ(d.Pixel(2, 0), 0xFF000002u);
}

TEST(Bitmap32, SizesAndColours) {
  TBitmap32 b;
  EXPECT_TRUE(b.Empty());
  b.SetSize(-3, 4);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Pixel(0, 0), 0u);
  b.SetSize(2, 2);
  EXPECT_EQ(b.Pixel(1, 1), 0u);
  EXPECT_EQ(Color32(clRed), 0xFFFF0000u);
  EXPECT_EQ(Color32(RGB(1, 2, 3)), 0xFF010203u);
}

TEST(RangeBar, ClampsAndReportsOnlyUserChanges) {
  TRangeBar bar(TRangeBarKind::sbVertical);
  bar.Bounds = {0, 0, 16, 100};
  int fired = 0;
  bar.OnUserChange = [&] { ++fired; };
  bar.SetRange(300);
  bar.SetPosition(1000);
  EXPECT_EQ(bar.Position(), 200.0f); // range - bar length
  bar.SetWindow(50);
  bar.SetPosition(1000);
  EXPECT_EQ(bar.Position(), 250.0f);
  EXPECT_EQ(fired, 0);
  bar.UserSetPosition(10);
  EXPECT_EQ(fired, 1);
  bar.UserSetPosition(10); // no movement: no event
  EXPECT_EQ(fired, 1);
  bar.SetRange(0);
  EXPECT_EQ(bar.Position(), 0.0f);
}
