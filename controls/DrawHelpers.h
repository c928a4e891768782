#pragma once
// Frame, fill and glyph primitives shared by the themed controls and the gray style.
#include <array>
#include <cstdint>

#include "platform/gfx/Canvas.h"

class QImage;

// The thickness of the scheme scroll bars: the current style's scroll-bar extent.
int32_t ScrollBarThickness();

void FillRectSolid(TCanvas &Canvas, const TRect &R, TColor Colour);

// A one-pixel frame: left and top edges in TopLeft, right and bottom edges in BottomRight;
// the top-right and bottom-left corner pixels take BottomRight, the top-left TopLeft.
void DrawEdgeFrame(TCanvas &Canvas, const TRect &R, TColor TopLeft, TColor BottomRight);
// The sunken 2-pixel scheme border: scBtnShadow / scBtnHighlight outside, scBase inside.
void DrawSchemeBorder(TCanvas &Canvas, TRect R);

inline int32_t RectWidth(const TRect &R) { return R.Right - R.Left; }
inline int32_t RectHeight(const TRect &R) { return R.Bottom - R.Top; }
inline bool RectIsEmpty(const TRect &R) { return RectWidth(R) <= 0 || RectHeight(R) <= 0; }

enum TArrowDirection : int { adLeft = 0, adUp = 1, adRight = 2, adDown = 3 };

// The triangle of the scroll-button arrow for R; false for an unknown direction.
bool ArrowGlyphPoints(const TRect &R, int Direction, std::array<TPoint, 3> &Points);
// A filled triangle (pen and brush in Colour); an unknown direction draws nothing.
void DrawArrowGlyph(TCanvas &Canvas, const TRect &R, int Direction, TColor Colour);

// A decoded PNG as a 32-bit image with alpha (QImage::Format_ARGB32, not premultiplied);
// a picture without alpha comes out opaque. Does nothing when Bitmap is null.
void PngToBitmap32(const QImage &Png, QImage *Bitmap);
