#pragma once
// 32-bit ARGB bitmaps, an off-screen paint box and a range bar model.
//
// Pixels are 0xAARRGGBB, not premultiplied (the memory layout of QImage::Format_ARGB32).
// Blending rule (draw mode blend, FillRectT, and master alpha):
//   a   := (SrcAlpha * MasterAlpha + 127) div 255     (MasterAlpha 255 leaves SrcAlpha as is)
//   C   := (Src.C * a + Dst.C * (255 - a) + 127) div 255   for R, G and B
//   A   := (255 * a + Dst.A * (255 - a) + 127) div 255
// so a = 0 leaves the destination unchanged, a = 255 replaces it, and an opaque destination
// stays opaque. Draw mode opaque copies the source pixels and ignores master alpha; FillRect
// writes the colour as given.
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>

#include "platform/gfx/Geometry.h"

using TColor32 = uint32_t;

inline constexpr TColor32 Color32(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 0xFF) {
  return (TColor32(A) << 24) | (TColor32(R) << 16) | (TColor32(G) << 8) | B;
}
inline constexpr uint8_t AlphaComponent(TColor32 C) { return static_cast<uint8_t>(C >> 24); }
inline constexpr uint8_t RedComponent(TColor32 C) { return static_cast<uint8_t>(C >> 16); }
inline constexpr uint8_t GreenComponent(TColor32 C) { return static_cast<uint8_t>(C >> 8); }
inline constexpr uint8_t BlueComponent(TColor32 C) { return static_cast<uint8_t>(C); }

// A TColor (0x00BBGGRR or a system colour, resolved through ColorToRGB) as an opaque TColor32.
TColor32 Color32(int32_t WinColor);

// One pixel of Src over Dst with the blending rule above.
TColor32 BlendPixel(TColor32 Src, TColor32 Dst, uint8_t MasterAlpha = 255);

enum class TDrawMode : uint8_t { dmOpaque, dmBlend };

class TBitmap32 {
public:
  TBitmap32() = default;
  TBitmap32(int32_t Width, int32_t Height) { SetSize(Width, Height); }

  // New pixels are 0 (transparent black). Negative sizes count as 0. Raises EOutOfMemory
  // when the image cannot be allocated.
  void SetSize(int32_t Width, int32_t Height);
  int32_t Width() const { return FImage.width(); }
  int32_t Height() const { return FImage.height(); }
  bool Empty() const { return FImage.isNull() || Width() == 0 || Height() == 0; }
  TRect BoundsRect() const { return {0, 0, Width(), Height()}; }

  TDrawMode DrawMode = TDrawMode::dmOpaque;
  uint8_t MasterAlpha = 255;

  TColor32 Pixel(int32_t X, int32_t Y) const;      // 0 outside the bitmap
  void SetPixel(int32_t X, int32_t Y, TColor32 C); // ignored outside the bitmap
  uint32_t *ScanLine(int32_t Y);
  const uint32_t *ScanLine(int32_t Y) const;

  void Clear(TColor32 C);
  // Rectangles are clipped to the bitmap; right and bottom edges lie outside.
  void FillRect(const TRect &R, TColor32 C);    // writes C
  void FillRectT(const TRect &R, TColor32 C);   // blends C by its alpha
  void FrameRectS(const TRect &R, TColor32 C);  // one-pixel frame, written
  void FrameRectTS(const TRect &R, TColor32 C); // one-pixel frame, blended
  // Draws this bitmap into Dst with its top-left at (X, Y), in this bitmap's draw mode and
  // master alpha, clipped to Dst and, when given, to Clip (Dst coordinates).
  void DrawTo(TBitmap32 &Dst, int32_t X, int32_t Y, const TRect *Clip = nullptr) const;
  // Draws this bitmap stretched over DstRect (nearest neighbour).
  void StretchTo(TBitmap32 &Dst, const TRect &DstRect) const;
  void Assign(const TBitmap32 &Source);

  // The pixels as an image, for painting through a TQtCanvas and for reading tests.
  QImage &Image() { return FImage; }
  const QImage &Image() const { return FImage; }
  void AssignImage(const QImage &Image); // converted to ARGB32

private:
  QImage FImage;
};

// A range bar (a scroll bar model): Range is the content size, Window the visible part
// (0: the bar's own length), Position the first visible unit, clamped to 0..Range - Window.
// OnUserChange fires only for UserSetPosition (the user moved the bar), never when the owner
// sets the position.
enum class TRangeBarKind : uint8_t { sbHorizontal, sbVertical };
enum class TRBStyle : uint8_t { rbsDefault, rbsMac };

class TRangeBar {
public:
  explicit TRangeBar(TRangeBarKind Kind) : Kind(Kind) {}
  TRangeBarKind Kind;
  TRBStyle Style = TRBStyle::rbsDefault;
  bool Enabled = true;
  bool Visible = true;
  uint16_t Increment = 8;
  int32_t BorderStyle = 0; // 0 none
  TColor32 BorderColor = 0, ButtonColor = 0, Color = 0, HandleColor = 0, HighLightColor = 0, ShadowColor = 0;
  TRect Bounds;

  int32_t Range() const { return FRange; }
  void SetRange(int32_t Value);
  int32_t Window() const { return FWindow; }
  void SetWindow(int32_t Value);
  float Position() const { return FPosition; }
  void SetPosition(float Value);
  void UserSetPosition(float Value);
  // The visible length that limits the position: Window, or the bar's length when 0.
  int32_t EffectiveWindow() const;

  std::function<void()> OnUserChange;

private:
  int32_t FRange = 0;
  int32_t FWindow = 0;
  float FPosition = 0;
  float Clamp(float Value) const;
};

// An off-screen 32-bit buffer of a view's size that a subclass paints in PaintBuffer.
// The Qt widget that shows it copies Buffer() to the screen.
class TPaintBox32 {
public:
  virtual ~TPaintBox32() = default;
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Resizes the view (and its buffer), then calls Resize.
  void SetBounds(int32_t Width, int32_t Height);
  // Paints the whole buffer now.
  void Repaint();
  void Invalidate() { FInvalid = true; }
  bool Invalidated() const { return FInvalid; }
  TBitmap32 &Buffer() { return FBuffer; }
  bool Focused = false;
  bool CanFocus = true;

protected:
  virtual void Resize() {}
  virtual void PaintBuffer() {}

private:
  int32_t FWidth = 0, FHeight = 0;
  bool FInvalid = true;
  TBitmap32 FBuffer;
};
