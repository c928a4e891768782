#pragma once
// The doodle canvas: a 32-bit picture shown at its stored scale, centred while smaller than
// the box, and panned by dragging or with the scroll bars. The picture travels as the
// "Bitmap.Data" binary property (TDoodlePixelData), the zoom as "Scale".
#include <cstdint>

#include "platform/gfx/Bitmap32.h"
#include "platform/gfx/ScrollCodes.h"
#include "platform/vclstream/Classes.h"
#include "richdoc/model/RVItem.h"

// The published Bitmap of the canvas: its pixels in the defined property "Data".
class TDoodleBitmap : public TPersistent {
public:
  TDoodleBitmap() = default;
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;
  TBitmap32 Bitmap;
  // Sizes as last read (kept so that an empty picture writes back what it read).
  int32_t StoredWidth = 0, StoredHeight = 0;
};

// Scroll codes of the bars.
using TDoodleScrollCode = TScrollCode;

// One native bar's state: hidden, or shown with range 0..Max, a page and a position.
struct TDoodleBarState {
  bool Visible = false;
  int32_t Max = 0, Page = 0, Pos = 0;
  friend bool operator==(const TDoodleBarState &, const TDoodleBarState &) = default;
};

class TZerbPaint : public TControl {
public:
  explicit TZerbPaint(TPersistent *Owner = nullptr);
  FM_CLASS_META

  TDoodleBitmap &BitmapProp() { return FBitmap; }
  TBitmap32 &Bitmap() { return FBitmap.Bitmap; }
  // The stored zoom (written back as read) and the one used for display: a finite value in
  // 0.01..64, else 1.
  float Scale() const { return FScale; }
  void SetScale(float Value);
  float EffectiveScale() const;

  int32_t ScrollX = 0, ScrollY = 0;
  bool CenterSmall = true;
  int32_t LastX = 0, LastY = 0;
  bool MouseIsDown = false;
  int32_t Tool = 2; // panning, the only tool
  int32_t Color = static_cast<int32_t>(0x8000000F);
  uint8_t Align = 0;
  int64_t Anchors = 3; // akLeft, akTop
  bool Ctl3D = true;
  // Where the picture's top-left lands in the box.
  int32_t OffsetHorz = 0, OffsetVert = 0;
  TDoodleBarState HorzBar, VertBar;

  // The picture's size at the display scale.
  int32_t ScaledWidth() const;
  int32_t ScaledHeight() const;
  void Loaded();
  void BitmapResized();
  void ScaleChanged();
  void Resize();
  void ScrollBy(int32_t DX, int32_t DY);
  void ScrollTo(int32_t X, int32_t Y);
  void CenterOn(int32_t X, int32_t Y);
  void ApplyScrollOffset();
  void UpdateScrollBars();
  // Left button only pans; OnLayer: the press hit a layer (none in this system).
  void MouseDown(bool LeftButton, int32_t X, int32_t Y, bool OnLayer = false);
  void MouseMove(bool LeftButton, int32_t X, int32_t Y);
  void MouseUp();
  // A bar message: Vertical picks the axis; TrackPos is the bar's track position.
  void Scroll(bool Vertical, int32_t Code, int32_t TrackPos);
  // The box as it looks: Color behind, the picture scaled at the offsets.
  void PaintTo(TBitmap32 &Buffer);
  // Prints as the box shows the picture, without the scroll bars.
  // The control's look for printing (null when it has no size).
  std::unique_ptr<TBitmap> Capture() override;

private:
  TDoodleBitmap FBitmap;
  float FScale = 1.0f;
};
