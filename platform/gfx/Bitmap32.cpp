// 32-bit ARGB bitmaps with the opaque and blend drawing rules, the range bar model and the
// off-screen paint box.
#include "platform/gfx/Bitmap32.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/gfx/Colors.h"
#include "platform/rtl/Exceptions.h"

// ColorToRGB runs first so that a system colour becomes plain RGB. The result is always opaque,
// because Color32's alpha defaults to 0xFF.
TColor32 Color32(int32_t WinColor) {
  const TColor c = ColorToRGB(WinColor);
  return Color32(GetRValue(c), GetGValue(c), GetBValue(c));
}

namespace {
// Weighted average of S and D by A out of 255, rounded to nearest by the +127. For example S =
// 200, D = 100, A = 128 gives (25600 + 12700 + 127) / 255 = 150.
inline uint32_t Mix(uint32_t S, uint32_t D, uint32_t A) { return (S * A + D * (255 - A) + 127) / 255; }
} // namespace

TColor32 BlendPixel(TColor32 Src, TColor32 Dst, uint8_t MasterAlpha) {
  // Source alpha scaled by master alpha, with rounding. Source alpha 255 at master alpha 128 gives
  // (32640 + 127) / 255 = 128.
  const uint32_t a = (uint32_t(AlphaComponent(Src)) * MasterAlpha + 127) / 255;
  // Fully transparent after scaling: the destination pixel comes back unchanged.
  if (a == 0) return Dst;
  if (a == 255) return Src | 0xFF000000u;
  const uint32_t r = Mix(RedComponent(Src), RedComponent(Dst), a);
  const uint32_t g = Mix(GreenComponent(Src), GreenComponent(Dst), a);
  const uint32_t b = Mix(BlueComponent(Src), BlueComponent(Dst), a);
  // The new alpha mixes 255 with the destination alpha, so a destination alpha of 255 stays 255
  // for any a.
  const uint32_t al = Mix(255, AlphaComponent(Dst), a);
  return (al << 24) | (r << 16) | (g << 8) | b;
}

void TBitmap32::SetSize(int32_t W, int32_t H) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  // An unchanged size on a live image returns here and keeps its pixels. Any real change allocates
  // a new image and drops the old contents.
  if (W == Width() && H == Height() && !FImage.isNull()) return;
  // A zero side leaves a null image, so Empty() is true and the drawing calls return early.
  if (W == 0 || H == 0) {
    FImage = QImage();
    return;
  }
  QImage img(W, H, QImage::Format_ARGB32);
  // QImage reports a failed allocation as a null image; this turns it into EOutOfMemory rather
  // than a silently empty bitmap.
  if (img.isNull()) throw EOutOfMemory("Out of memory");
  img.fill(0u);
  FImage = std::move(img);
}

// No range check here: Y must lie in 0..Height() - 1. Pixel and SetPixel check their own
// coordinates.
uint32_t *TBitmap32::ScanLine(int32_t Y) { return reinterpret_cast<uint32_t *>(FImage.scanLine(Y)); }
const uint32_t *TBitmap32::ScanLine(int32_t Y) const {
  return reinterpret_cast<const uint32_t *>(FImage.constScanLine(Y));
}

TColor32 TBitmap32::Pixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
  return ScanLine(Y)[X];
}

void TBitmap32::SetPixel(int32_t X, int32_t Y, TColor32 C) {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
  ScanLine(Y)[X] = C;
}

void TBitmap32::Clear(TColor32 C) {
  if (!Empty()) FImage.fill(C);
}

void TBitmap32::FillRect(const TRect &R, TColor32 C) {
  // Clipping first keeps every row and column index inside the image. An empty intersection makes
  // the loop run zero times.
  const TRect r = IntersectRect(R, BoundsRect());
  for (int32_t y = r.Top; y < r.Bottom; ++y) std::fill(ScanLine(y) + r.Left, ScanLine(y) + r.Right, C);
}

void TBitmap32::FillRectT(const TRect &R, TColor32 C) {
  const TRect r = IntersectRect(R, BoundsRect());
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint32_t *p = ScanLine(y);
    // Uses BlendPixel's default master alpha of 255, so only C's own alpha matters and DrawMode is
    // ignored.
    for (int32_t x = r.Left; x < r.Right; ++x) p[x] = BlendPixel(C, p[x]);
  }
}

namespace {
// The four sides of R's one-pixel frame, each pixel in one side only.
std::array<TRect, 4> FrameSides(const TRect &R) {
  // The left and right columns stop short of the top and bottom rows, so a corner is not covered
  // by two sides.
  return {TRect{R.Left, R.Top, R.Right, R.Top + 1}, TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom},
          TRect{R.Left, R.Top + 1, R.Left + 1, R.Bottom - 1}, TRect{R.Right - 1, R.Top + 1, R.Right, R.Bottom - 1}};
}
} // namespace

void TBitmap32::FrameRectS(const TRect &R, TColor32 C) {
  if (R.IsEmpty()) return;
  for (const TRect &Side : FrameSides(R)) FillRect(Side, C);
}

void TBitmap32::FrameRectTS(const TRect &R, TColor32 C) {
  if (R.IsEmpty()) return;
  for (const TRect &Side : FrameSides(R)) FillRectT(Side, C);
}

void TBitmap32::DrawTo(TBitmap32 &Dst, int32_t X, int32_t Y, const TRect *Clip) const {
  if (Empty() || Dst.Empty()) return;
  // Destination area in 64 bits first: positions come from outside data.
  const int64_t l = std::max<int64_t>(X, 0), t = std::max<int64_t>(Y, 0);
  int64_t r = std::min<int64_t>(int64_t(X) + Width(), Dst.Width());
  int64_t b = std::min<int64_t>(int64_t(Y) + Height(), Dst.Height());
  TRect area{int32_t(l), int32_t(t), int32_t(std::max(r, l)), int32_t(std::max(b, t))};
  if (Clip) area = IntersectRect(area, *Clip);
  if (area.IsEmpty()) return;
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    // The source row is y - Y; it stays in range because the area was limited to where the source
    // overlaps Dst.
    const uint32_t *s = ScanLine(int32_t(int64_t(y) - Y));
    uint32_t *d = Dst.ScanLine(y);
    for (int32_t x = area.Left; x < area.Right; ++x) {
      const uint32_t sp = s[int64_t(x) - X];
      d[x] = DrawMode == TDrawMode::dmOpaque ? sp : BlendPixel(sp, d[x], MasterAlpha);
    }
  }
}

// A non-empty DstRect guarantees dw and dh are positive for the divisions below.
void TBitmap32::StretchTo(TBitmap32 &Dst, const TRect &DstRect) const {
  if (Empty() || Dst.Empty() || DstRect.IsEmpty()) return;
  const TRect area = IntersectRect(DstRect, Dst.BoundsRect());
  const int64_t dw = int64_t(DstRect.Right) - DstRect.Left, dh = int64_t(DstRect.Bottom) - DstRect.Top;
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    // Nearest neighbour: the offset inside DstRect is scaled by Height() / dh and floored. A 4-row
    // source over dh = 8 maps rows 0..7 to 0,0,1,1,2,2,3,3. The mapping uses the whole DstRect, so
    // a part clipped off Dst stays aligned.
    const int32_t sy = int32_t((int64_t(y) - DstRect.Top) * Height() / dh);
    const uint32_t *s = ScanLine(sy);
    uint32_t *d = Dst.ScanLine(y);
    for (int32_t x = area.Left; x < area.Right; ++x) {
      const uint32_t sp = s[(int64_t(x) - DstRect.Left) * Width() / dw];
      d[x] = DrawMode == TDrawMode::dmOpaque ? sp : BlendPixel(sp, d[x], MasterAlpha);
    }
  }
}

void TBitmap32::Assign(const TBitmap32 &Source) {
  // copy() detaches from QImage's implicit sharing, so later writes to either bitmap do not affect
  // the other.
  FImage = Source.FImage.copy();
  DrawMode = Source.DrawMode;
  MasterAlpha = Source.MasterAlpha;
}

void TBitmap32::AssignImage(const QImage &Image) {
  // Conversion to ARGB32 keeps ScanLine's 32-bit pixel access valid for any input format.
  FImage = Image.isNull() ? QImage() : Image.convertToFormat(QImage::Format_ARGB32);
}

// ---- range bar --------------------------------------------------------------------------

int32_t TRangeBar::EffectiveWindow() const {
  // FWindow 0 means the bar's own length along its axis.
  if (FWindow != 0) return FWindow;
  return Kind == TRangeBarKind::sbHorizontal ? Bounds.Width() : Bounds.Height();
}

float TRangeBar::Clamp(float Value) const {
  // NaN or an infinity becomes 0 before clamping.
  if (!std::isfinite(Value)) Value = 0;
  // The upper limit is Range - Window, computed in 64 bits and floored at 0. Range 1000 with
  // window 200 allows 0..800; a window larger than the range pins the position to 0.
  const float hi = std::max(0.0f, float(int64_t(FRange) - EffectiveWindow()));
  return std::clamp(Value, 0.0f, hi);
}

void TRangeBar::SetRange(int32_t Value) {
  FRange = std::max(Value, 0);
  // The position is re-clamped so it stays within the new limits.
  FPosition = Clamp(FPosition);
}

void TRangeBar::SetWindow(int32_t Value) {
  FWindow = std::max(Value, 0);
  FPosition = Clamp(FPosition);
}

// Owner-side setter: never fires OnUserChange.
void TRangeBar::SetPosition(float Value) { FPosition = Clamp(Value); }

void TRangeBar::UserSetPosition(float Value) {
  const float p = Clamp(Value);
  // No event when clamping leaves the position where it was, for example when dragging past an
  // end.
  if (p == FPosition) return;
  FPosition = p;
  if (OnUserChange) OnUserChange();
}

// ---- paint box ----------------------------------------------------------------------------

void TPaintBox32::SetBounds(int32_t W, int32_t H) {
  FWidth = std::max(W, 0);
  FHeight = std::max(H, 0);
  FBuffer.SetSize(FWidth, FHeight);
  // Invalidate comes before Resize, so the subclass's Resize sees the new size, the new buffer and
  // the invalid flag.
  Invalidate();
  Resize();
}

void TPaintBox32::Repaint() {
  FBuffer.SetSize(FWidth, FHeight);
  // SetSize does nothing when the size is unchanged. PaintBuffer is skipped for an empty buffer,
  // but the invalid flag is cleared either way.
  if (!FBuffer.Empty()) PaintBuffer();
  FInvalid = false;
}
