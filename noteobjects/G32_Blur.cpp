// Gaussian blur of cell shadows: a normalised one-sided kernel applied along rows, then
// along columns, every channel rounded half to even.
#include "noteobjects/G32_Blur.h"

#include <algorithm>
#include <cmath>

void MakeGaussianKernel(TGaussianKernel &Kernel, float Radius) {
  Kernel.clear();
  // Written as !(Radius > 0) so that a NaN radius also gives an empty kernel.
  if (!(Radius > 0)) return;
  const long double r = std::min(Radius, MaxBlurRadius);
  // Example: Radius 2.5 gives n = 3 with raw weights 1, e^-0.32 ≈ 0.726 and e^-1.28 ≈ 0.278.
  // Radius 0.5 gives n = 1, a single weight that normalises to 1, so the blur changes nothing.
  const auto n = static_cast<std::size_t>(std::ceil(r));
  Kernel.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const long double q = static_cast<long double>(i) / r;
    Kernel[i] = std::exp(-2.0L * q * q);
  }
  long double s = 0;
  // Each side weight is applied on both sides, so it counts twice. In the 2.5 example, s = 1 + 2 ×
  // 1.004 ≈ 3.008 and the centre becomes about 0.332.
  for (std::size_t i = 1; i < n; ++i) s += Kernel[i];
  s = Kernel[0] + 2 * s;
  for (long double &k : Kernel) k /= s;
}

namespace {
inline uint32_t Channel(uint32_t P, int Shift) { return (P >> Shift) & 0xFF; }

// One pass: Line(i) reads pixel i of the current row or column (Length pixels), Out(i, v)
// writes the filtered pixel.
template <class Read, class Write>
void FilterLine(const TGaussianKernel &K, int32_t Length, Read Line, Write Out) {
  const int32_t n = static_cast<int32_t>(K.size());
  for (int32_t x = 0; x < Length; ++x) {
    double sum[4];
    const uint32_t c = Line(x);
    // The loop takes four channels at shifts 0, 8, 16 and 24, so alpha is blurred like the
    // colours.
    for (int ch = 0; ch < 4; ++ch) sum[ch] = static_cast<double>(K[0] * Channel(c, ch * 8));
    for (int32_t j = 1; j < n; ++j) {
      // Indices past either end are clamped to the first or last pixel, which repeats the edge
      // pixels.
      const uint32_t a = Line(std::max(x - j, 0)), b = Line(std::min(x + j, Length - 1));
      for (int ch = 0; ch < 4; ++ch) sum[ch] += static_cast<double>(K[j] * (Channel(a, ch * 8) + Channel(b, ch * 8)));
    }
    uint32_t v = 0;
    for (int ch = 0; ch < 4; ++ch) {
      // nearbyint rounds with the current rounding mode, which is round-half-to-even by default;
      // the result is clamped to a byte.
      const double r = std::clamp(std::nearbyint(sum[ch]), 0.0, 255.0);
      v |= static_cast<uint32_t>(r) << (ch * 8);
    }
    Out(x, v);
  }
}
} // namespace

void GaussianBlur(const TBitmap32 &Src, TBitmap32 &Dst, float Radius) {
  if (!(Radius > 0)) {
    // When Dst is Src, nothing is done; otherwise Dst becomes a copy.
    if (&Dst != &Src) Dst.Assign(Src);
    return;
  }
  const int32_t w = Src.Width(), h = Src.Height();
  if (Src.Empty()) {
    Dst.SetSize(0, 0);
    return;
  }
  TGaussianKernel k;
  MakeGaussianKernel(k, Radius);
  // The row pass reads only Src and writes temp, and the column pass reads only temp. So Dst may
  // be Src, and resizing Dst loses nothing.
  TBitmap32 temp(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t *s = Src.ScanLine(y);
    uint32_t *t = temp.ScanLine(y);
    FilterLine(
        k, w, [s](int32_t i) { return s[i]; }, [t](int32_t i, uint32_t v) { t[i] = v; });
  }
  Dst.SetSize(w, h);
  for (int32_t x = 0; x < w; ++x)
    FilterLine(
        k, h, [&temp, x](int32_t i) { return temp.ScanLine(i)[x]; },
        [&Dst, x](int32_t i, uint32_t v) { Dst.ScanLine(i)[x] = v; });
}
