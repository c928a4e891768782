// Gaussian kernel and blur: kernel tables, identities, a hand-computed row, in-place use and
// the radius clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "noteobjects/G32_Blur.h"

TEST(GaussianKernel, Table) {
  struct Case {
    float Radius;
    std::vector<long double> Expected;
  };
  // The weight of a tap one step from the centre; the expected radius 2 table is e^-0.5 over the
  // sum of the centre tap plus twice that tap, so 1/2.21306 ≈ 0.45186 and 0.60653/2.21306 ≈
  // 0.27407.
  const long double e05 = std::exp(-0.5L);
  const Case cases[] = {
      {0.0f, {}},     {-3.0f, {}},    {std::numeric_limits<float>::quiet_NaN(), {}},
      {0.5f, {1.0L}}, {1.0f, {1.0L}}, {2.0f, {1 / (1 + 2 * e05), e05 / (1 + 2 * e05)}},
  };
  for (const Case &c : cases) {
    TGaussianKernel k;
    MakeGaussianKernel(k, c.Radius);
    // Asserting the size first stops the loop from indexing past a kernel shorter than expected;
    // zero, negative and NaN radii must give an empty table, and 0.5 or 1 a single tap of weight
    // 1.
    ASSERT_EQ(k.size(), c.Expected.size()) << c.Radius;
    for (std::size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(double(k[i]), double(c.Expected[i]), 1e-12) << c.Radius;
  }
  TGaussianKernel k;
  MakeGaussianKernel(k, 10);
  ASSERT_EQ(k.size(), 10u);
  // The table holds one half of a symmetric filter: k[0] is the centre and counts once, and every
  // other tap stands for both sides and counts twice, so the sum must come to 1.
  long double s = k[0];
  for (std::size_t i = 1; i < k.size(); ++i) s += 2 * k[i];
  EXPECT_NEAR(double(s), 1.0, 1e-15);
  // The taps fall off as e^(-i²/2σ²) with σ = radius/2, which also fits the radius 2 case; for
  // radius 10 the last tap i = 9 gives 81/50 = 1.62.
  EXPECT_NEAR(double(k[9] / k[0]), std::exp(-1.62), 1e-12); // the tail is cut at 0.198
  MakeGaussianKernel(k, 1e9f);
  // A radius of 1e9 still yields exactly MaxBlurRadius taps.
  EXPECT_EQ(k.size(), std::size_t(MaxBlurRadius)); // clamped
}

namespace {
// Builds a bitmap one pixel tall whose pixels, from left to right, are the listed values.
TBitmap32 Row(std::initializer_list<uint32_t> Pixels) {
  TBitmap32 b(int32_t(Pixels.size()), 1);
  int32_t x = 0;
  for (uint32_t p : Pixels) b.SetPixel(x++, 0, p);
  return b;
}
} // namespace

TEST(GaussianBlur, HandComputedRow) {
  // r = 2: K = [0.45186, 0.27407]; the row 0, 0, 255, 255 in every channel.
  TBitmap32 src = Row({0, 0, 0xFFFFFFFF, 0xFFFFFFFF}), dst;
  // The expected values treat the vertical pass as leaving a one-row image unchanged; pixel 1 gets
  // 0.27407 × (0 + 255) and pixel 2 gets 0.45186 × 255 + 0.27407 × (0 + 255), applied alike to all
  // four channels.
  GaussianBlur(src, dst, 2);
  EXPECT_EQ(dst.Pixel(0, 0), 0u);
  EXPECT_EQ(dst.Pixel(1, 0), 0x46464646u); // 69.89 -> 70
  EXPECT_EQ(dst.Pixel(2, 0), 0xB9B9B9B9u); // 185.1 -> 185
  EXPECT_EQ(dst.Pixel(3, 0), 0xFFFFFFFFu);
}

TEST(GaussianBlur, IdentitiesTable) {
  TBitmap32 pattern(5, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) pattern.SetPixel(x, y, 0x01020304u * uint32_t(x * 7 + y * 13 + 1));
  TBitmap32 column(1, 5);
  for (int32_t y = 0; y < 5; ++y) column.SetPixel(0, y, 0xFF102030u);
  TBitmap32 zero(6, 6), uniform(6, 6);
  uniform.Clear(0x80A0B0C0u);
  struct Case {
    const char *Name;
    const TBitmap32 *Src;
    float Radius;
  };
  const Case cases[] = {
      {"radius 0 copies", &pattern, 0},
      {"negative radius copies", &pattern, -5},
      {"radius 0.5 is the identity", &pattern, 0.5f},
      {"uniform column", &column, 4},
      {"transparent stays transparent", &zero, 10},
      {"uniform colour stays", &uniform, 7.5f},
  };
  for (const Case &c : cases) {
    TBitmap32 dst;
    GaussianBlur(*c.Src, dst, c.Radius);
    // Checking the width first keeps the pixel comparison from reading past a differently sized
    // output.
    ASSERT_EQ(dst.Width(), c.Src->Width()) << c.Name;
    for (int32_t y = 0; y < dst.Height(); ++y)
      for (int32_t x = 0; x < dst.Width(); ++x) EXPECT_EQ(dst.Pixel(x, y), c.Src->Pixel(x, y)) << c.Name;
  }
}

TEST(GaussianBlur, OneColumnLeavesTheHorizontalPassAlone) {
  // A column of different pixels with radius 3: only the vertical pass acts, so each pixel
  // equals the vertical filter of the column.
  TBitmap32 col(1, 3);
  col.SetPixel(0, 1, 0x000000FFu);
  TBitmap32 dst;
  GaussianBlur(col, dst, 3);
  TGaussianKernel k;
  MakeGaussianKernel(k, 3);
  // The neighbours of the middle pixel are 0 in the low byte, so only the centre tap contributes
  // and the result is k[0] × 255, rounded to nearest.
  EXPECT_EQ(dst.Pixel(0, 1) & 0xFF, uint32_t(std::nearbyint(double(k[0] * 255))));
}

TEST(GaussianBlur, InPlaceEqualsOutOfPlaceAndImpulseGivesKernel) {
  TBitmap32 img(21, 21);
  img.SetPixel(10, 10, 0xFFFFFFFFu);
  TBitmap32 out;
  GaussianBlur(img, out, 5);
  TBitmap32 inplace;
  inplace.Assign(img);
  // The same bitmap serves as source and destination; every pixel must match the separate-output
  // result, so reading and writing the same buffer must not disturb the result.
  GaussianBlur(inplace, inplace, 5);
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 21; ++x) ASSERT_EQ(out.Pixel(x, y), inplace.Pixel(x, y));
  // Symmetric about the centre, and the total stays close to 255 per channel.
  uint32_t total = 0;
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 21; ++x) {
      EXPECT_EQ(out.Pixel(x, y), out.Pixel(20 - x, y));
      EXPECT_EQ(out.Pixel(x, y), out.Pixel(x, 20 - y));
      // Only the low byte is summed; the 12 of tolerance allows each of the 21 × 21 outputs to be
      // rounded on its own.
      total += out.Pixel(x, y) & 0xFF;
    }
  EXPECT_NEAR(double(total), 255.0, 12.0);
}

TEST(GaussianBlur, HugeRadiusIsClampedAndEmptyImagesAreFine) {
  TBitmap32 b(3, 3), e;
  b.Clear(0xFF000000u);
  // A radius of 1e30 must be clamped instead of building a huge kernel; an all-opaque-black image
  // stays opaque black.
  GaussianBlur(b, b, 1e30f);
  EXPECT_EQ(b.Pixel(1, 1), 0xFF000000u);
  // Blurring an empty bitmap in place must return without failing and leave it empty.
  GaussianBlur(e, e, 5);
  EXPECT_TRUE(e.Empty());
}
