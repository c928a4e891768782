// Frame, fill and arrow-glyph primitives on the canvas, shared by the themed controls and the
// gray style.
#include "controls/DrawHelpers.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <algorithm>

#include "controls/ColorScheme.h"

int32_t ScrollBarThickness() {
  // When no application style exists yet, the thickness falls back to 16.
  return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

// The brush keeps this solid colour after the fill.
void FillRectSolid(TCanvas &Canvas, const TRect &R, TColor Colour) {
  Canvas.Brush().Style = bsSolid;
  Canvas.Brush().Color = Colour;
  Canvas.FillRect(R);
}

void DrawEdgeFrame(TCanvas &Canvas, const TRect &R, TColor TopLeft, TColor BottomRight) {
  TPen &Pen = Canvas.Pen();
  Pen.Style = psSolid;
  Pen.Width = 1;
  Pen.Mode = pmCopy;
  Canvas.Brush().Style = bsClear;
  Pen.Color = TopLeft;
  // Starting one row above the bottom and finishing the last line at Left - 1 gives the
  // bottom-left pixel to BottomRight, as the header describes.
  Canvas.MoveTo(R.Left, R.Bottom - 2);
  Canvas.LineTo(R.Left, R.Top);
  Canvas.LineTo(R.Right - 1, R.Top);
  Pen.Color = BottomRight;
  Canvas.LineTo(R.Right - 1, R.Bottom - 1);
  Canvas.LineTo(R.Left - 1, R.Bottom - 1);
}

// R is taken by value, so the inflate does not affect the caller. The inner ring in scBase sits
// one pixel inside the outer ring.
void DrawSchemeBorder(TCanvas &Canvas, TRect R) {
  DrawEdgeFrame(Canvas, R, SchemeColor(scBtnShadow), SchemeColor(scBtnHighlight));
  R.Inflate(-1, -1);
  DrawEdgeFrame(Canvas, R, SchemeColor(scBase), SchemeColor(scBase));
}

bool ArrowGlyphPoints(const TRect &R, int Direction, std::array<TPoint, 3> &P) {
  if (Direction < adLeft || Direction > adDown) return false;
  // cx and cy are the centre pixels, and a is three times the smaller half-extent. a from 4 to 7
  // forces a half-size s of 1. For a 16x16 rect: cx = cy = 7, a = 21, s = 4, o = 1, and the left
  // arrow is (8,11), (4,7), (8,3).
  const int32_t cx = (R.Left + R.Right - 1) / 2, cy = (R.Top + R.Bottom - 1) / 2;
  const int32_t a = 3 * std::min(cx - R.Left, cy - R.Top);
  const int32_t s = (a >= 4 && a <= 7) ? 1 : a / 4 - 1;
  const int32_t o = (Direction == adLeft || Direction == adUp) ? (s + 1) / 3 : s / 3;
  switch (Direction) {
  case adLeft: P = {{{cx + o, cy + s}, {cx + o - s, cy}, {cx + o, cy - s}}}; break;
  case adUp: P = {{{cx + s, cy + o}, {cx, cy + o - s}, {cx - s, cy + o}}}; break;
  case adRight: P = {{{cx - o, cy + s}, {cx - o + s, cy}, {cx - o, cy - s}}}; break;
  default: P = {{{cx + s, cy - o}, {cx, cy - o + s}, {cx - s, cy - o}}}; break;
  }
  return true;
}

void DrawArrowGlyph(TCanvas &Canvas, const TRect &R, int Direction, TColor Colour) {
  std::array<TPoint, 3> P;
  if (!ArrowGlyphPoints(R, Direction, P)) return;
  // Pen and brush are replaced outright, so the canvas keeps these settings after the call.
  Canvas.Pen() = TPen{Colour, 1, psSolid, pmCopy};
  Canvas.Brush() = TBrush{Colour, bsSolid};
  Canvas.Polygon(P);
}

void PngToBitmap32(const QImage &Png, QImage *Bitmap) {
  if (!Bitmap) return;
  *Bitmap = Png.convertToFormat(QImage::Format_ARGB32);
}
