// The doodle canvas: picture data, zoom, centring, panning and the bars.
#include "noteobjects/ZerbDoodle2.h"

#include <algorithm>
#include <cmath>

#include "noteobjects/EmbeddedStreams.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/Arith.h"
#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"

const TClassMeta &TDoodleBitmap::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TDoodleBitmap>("TBitmap32", TPersistent::StaticClassMeta()).Build();
  return M;
}

void TDoodleBitmap::DefineProperties(TFiler &Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](TStream &S) { TDoodlePixelData::Read(S, Bitmap, StoredWidth, StoredHeight); },
      [this](TStream &S) { TDoodlePixelData::Write(S, Bitmap, StoredWidth, StoredHeight); }, true);
}

TZerbPaint::TZerbPaint(TPersistent *) {}

const TClassMeta &TZerbPaint::StaticClassMeta() {
  static const TClassMeta M =
      TClassBuilder<TZerbPaint>("TZerbPaint", TControl::StaticClassMeta())
          .Enum("Align", Field(&TZerbPaint::Align),
                {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"}, 0)
          .Set("Anchors", Field(&TZerbPaint::Anchors), {"akLeft", "akTop", "akRight", "akBottom"}, 3)
          .Object("Bitmap", [](TZerbPaint &o) { return &o.FBitmap; })
          .Ident("Color", Field(&TZerbPaint::Color), ColorIdents(), static_cast<int32_t>(0x8000000F))
          .Bool("Ctl3D", Field(&TZerbPaint::Ctl3D), true)
          .Ignored("PopupMenu")
          .Float("Scale", Access(&TZerbPaint::Scale, &TZerbPaint::SetScale), TFloatType::Single, 1.0L)
          .Build();
  return M;
}

// Stores the value exactly as given, with no range check, so a stored scale is written back
// unchanged. Only EffectiveScale filters it. The bars and offsets are then recomputed through
// ScaleChanged.
void TZerbPaint::SetScale(float Value) {
  FScale = Value;
  ScaleChanged();
}

// Any value that is not finite or lies outside 0.01..64 shows at 1. For example, 0, NaN and 100
// each give 1, while 0.5 stays 0.5.
float TZerbPaint::EffectiveScale() const {
  return std::isfinite(FScale) && FScale >= 0.01f && FScale <= 64.0f ? FScale : 1.0f;
}

// lround rounds halves away from zero. A 101-pixel-wide picture at scale 0.5 gives 50.5, which
// becomes 51.
int32_t TZerbPaint::ScaledWidth() const {
  return static_cast<int32_t>(std::lround(double(FBitmap.Bitmap.Width()) * EffectiveScale()));
}
int32_t TZerbPaint::ScaledHeight() const {
  return static_cast<int32_t>(std::lround(double(FBitmap.Bitmap.Height()) * EffectiveScale()));
}

// The bars are computed first. When CenterSmall is set, CenterOn then scrolls to the picture's
// middle and applies the offsets. When it is clear, the offsets are not reapplied here.
void TZerbPaint::Loaded() {
  UpdateScrollBars();
  if (CenterSmall) CenterOn(FBitmap.Bitmap.Width() / 2, FBitmap.Bitmap.Height() / 2);
}

void TZerbPaint::BitmapResized() { Loaded(); }

// UpdateScrollBars reads ScrollX/ScrollY as they stand, then ApplyScrollOffset turns them into
// OffsetHorz/OffsetVert for painting.
void TZerbPaint::ScaleChanged() {
  UpdateScrollBars();
  ApplyScrollOffset();
}

void TZerbPaint::Resize() {
  UpdateScrollBars();
  ApplyScrollOffset();
}

// The additions wrap instead of overflowing. Nothing here clamps ScrollX/ScrollY to the bar range.
void TZerbPaint::ScrollBy(int32_t DX, int32_t DY) {
  ScrollX = plat::WrapAdd32(ScrollX, DX);
  ScrollY = plat::WrapAdd32(ScrollY, DY);
  ApplyScrollOffset();
}

void TZerbPaint::ScrollTo(int32_t X, int32_t Y) {
  ScrollX = X;
  ScrollY = Y;
  ApplyScrollOffset();
}

// Example: X = 100 at scale 2 in a box 150 wide gives 200 - 75 = 125, so point 100 lands mid-box.
// The clamp keeps the rounded double inside int32 before the cast.
void TZerbPaint::CenterOn(int32_t X, int32_t Y) {
  const double s = EffectiveScale();
  ScrollX = static_cast<int32_t>(std::clamp<double>(std::nearbyint(X * s - Width() / 2.0), INT32_MIN, INT32_MAX));
  ScrollY = static_cast<int32_t>(std::clamp<double>(std::nearbyint(Y * s - Height() / 2.0), INT32_MIN, INT32_MAX));
  ApplyScrollOffset();
}

// Example: a picture scaled to 300 in a box 400 wide sits at (400 - 300) / 2 = 50 whatever ScrollX
// is. A wider picture sits at -ScrollX, and that negation wraps.
void TZerbPaint::ApplyScrollOffset() {
  const int32_t sw = ScaledWidth(), sh = ScaledHeight();
  OffsetHorz = CenterSmall && sw < Width() ? (Width() - sw) / 2 : plat::WrapNeg32(ScrollX);
  OffsetVert = CenterSmall && sh < Height() ? (Height() - sh) / 2 : plat::WrapNeg32(ScrollY);
}

// A bar shows only when the box is smaller than the scaled picture on that axis. For example, a
// 500-wide picture in a 200-wide box gives {true, 500, 200, ScrollX}; otherwise the bar is hidden
// with zeros.
void TZerbPaint::UpdateScrollBars() {
  const int32_t sw = ScaledWidth(), sh = ScaledHeight();
  HorzBar = Width() < sw ? TDoodleBarState{true, sw, Width(), ScrollX} : TDoodleBarState{};
  VertBar = Height() < sh ? TDoodleBarState{true, sh, Height(), ScrollY} : TDoodleBarState{};
}

// The press point and down state are recorded for every button and layer hit. The move made at the
// press point scrolls by zero.
void TZerbPaint::MouseDown(bool LeftButton, int32_t X, int32_t Y, bool OnLayer) {
  LastX = X;
  LastY = Y;
  MouseIsDown = true;
  if (OnLayer || !LeftButton) return;
  MouseMove(true, X, Y);
}

// The scroll delta is last point minus current point. Dragging 10 pixels right lowers ScrollX by
// 10, so the picture follows the pointer.
void TZerbPaint::MouseMove(bool LeftButton, int32_t X, int32_t Y) {
  if (!MouseIsDown || !LeftButton) return;
  ScrollBy(plat::WrapSub32(LastX, X), plat::WrapSub32(LastY, Y));
  LastX = X;
  LastY = Y;
}

void TZerbPaint::MouseUp() { MouseIsDown = false; }

// Line codes step 8 pixels and page codes step 32. The thumb codes set the chosen axis to
// TrackPos. The bars are refreshed after every code, so their Pos follows ScrollX/ScrollY.
void TZerbPaint::Scroll(bool Vertical, int32_t Code, int32_t TrackPos) {
  int32_t d = 0;
  switch (Code) {
  case SB_LINEUP: d = -8; break;
  case SB_LINEDOWN: d = 8; break;
  case SB_PAGEUP: d = -32; break;
  case SB_PAGEDOWN: d = 32; break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK:
    if (Vertical) ScrollTo(ScrollX, TrackPos);
    else ScrollTo(TrackPos, ScrollY);
    break;
  default: break; // SB_TOP, SB_BOTTOM and SB_ENDSCROLL do not scroll
  }
  if (d != 0) {
    if (Vertical) ScrollBy(0, d);
    else ScrollBy(d, 0);
  }
  UpdateScrollBars();
}

std::unique_ptr<TBitmap> TZerbPaint::Capture() {
  if (Width() <= 0 || Height() <= 0) return nullptr;
  TBitmap32 buffer(Width(), Height());
  PaintTo(buffer);
  auto image = std::make_unique<TBitmap>();
  image->SetImage(buffer.Image());
  return image;
}

// The picture is copied, blended and stretched into the rectangle at the offsets with the scaled
// size. For example, offset 50 with scaled width 300 covers 50..350. An empty rectangle draws only
// the background.
void TZerbPaint::PaintTo(TBitmap32 &Buffer) {
  Buffer.Clear(Color32(Color));
  if (FBitmap.Bitmap.Empty()) return;
  TBitmap32 pic;
  pic.Assign(FBitmap.Bitmap);
  pic.DrawMode = TDrawMode::dmBlend;
  const TRect dest{OffsetHorz, OffsetVert, plat::WrapAdd32(OffsetHorz, ScaledWidth()),
                   plat::WrapAdd32(OffsetVert, ScaledHeight())};
  if (dest.IsEmpty()) return;
  pic.StretchTo(Buffer, dest);
}
