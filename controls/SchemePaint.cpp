// Pixel-exact QPainter primitives of the scheme look: gradients, dither, frames and outlines,
// arrow buttons and the scheme scroll bar.
#include "controls/SchemePaint.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "controls/DrawHelpers.h"
#include "controls/SchemeForm.h"

namespace scheme {

void GradientFill(QPainter &P, const QRect &R, const TGradient &G, bool Vertical) {
  if (R.isEmpty()) return;
  const int N = Vertical ? R.height() : R.width();
  for (int I = 0; I < N; ++I) {
    const QColor C = ToQColor(GradientColorAt(G, I, N));
    if (Vertical) P.fillRect(R.left(), R.top() + I, R.width(), 1, C);
    else P.fillRect(R.left() + I, R.top(), 1, R.height(), C);
  }
}

void DitherFill(QPainter &P, const QRect &R, TColor C1, TColor C2) {
  // A 2x2 image tiled as a brush: A at (0,0) and (1,1), B at (1,0) and (0,1), so neighbouring
  // pixels always differ.
  QImage Pattern(2, 2, QImage::Format_RGB32);
  const QRgb A = ToQColor(C1).rgb(), B = ToQColor(C2).rgb();
  Pattern.setPixel(0, 0, A);
  Pattern.setPixel(1, 1, A);
  Pattern.setPixel(1, 0, B);
  Pattern.setPixel(0, 1, B);
  P.fillRect(R, QBrush(Pattern));
}

void PlainFill(QPainter &P, const QRect &R, TColor C) { P.fillRect(R, ToQColor(C)); }

void Frame3D(QPainter &P, QRect &R, TColor TL, TColor BR, bool Shrink) {
  if (R.isEmpty()) return;
  const QColor A = ToQColor(TL), B = ToQColor(BR);
  // The top row and left column go first, then the bottom row and right column, so the bottom-left
  // and top-right corner pixels end up in BR.
  P.fillRect(R.left(), R.top(), R.width(), 1, A);
  P.fillRect(R.left(), R.top(), 1, R.height(), A);
  P.fillRect(R.left(), R.bottom(), R.width(), 1, B);
  P.fillRect(R.right(), R.top(), 1, R.height(), B);
  // R is shrunk in place so that a following Frame3D call draws the next ring just inside this
  // one.
  if (Shrink) R.adjust(1, 1, -1, -1);
}

void NinePointOutline(QPainter &P, const QRect &R, int Corner, int Cut, TColor C) {
  const int L = R.left(), T = R.top(), Rt = R.right(), B = R.bottom();
  // Nine points, the first repeated last to close the shape; both left corners are cut by Corner
  // and both right corners by Cut.
  const QPoint Pts[9] = {{L + Corner, T}, {Rt - Cut, T},   {Rt, T + Cut},   {Rt, B - Cut},  {Rt - Cut, B},
                         {L + Corner, B}, {L, B - Corner}, {L, T + Corner}, {L + Corner, T}};
  P.save();
  P.setRenderHint(QPainter::Antialiasing, false);
  // A width-0 pen is a cosmetic one-pixel pen; with antialiasing off the lines fall on whole
  // pixels.
  P.setPen(QPen(ToQColor(C), 0));
  P.setBrush(Qt::NoBrush);
  P.drawPolyline(Pts, 9);
  P.restore();
}

void FilledTriangle(QPainter &P, QPoint A, QPoint B, QPoint C, TColor Colour) {
  P.save();
  P.setRenderHint(QPainter::Antialiasing, false);
  P.setPen(QPen(ToQColor(Colour), 0));
  P.setBrush(ToQColor(Colour));
  const QPoint Pts[3] = {A, B, C};
  P.drawPolygon(Pts, 3);
  P.restore();
}

void SchemeBorder(QPainter &P, const QRect &R) {
  QRect X = R;
  // Outer ring sunken (shadow top-left, highlight bottom-right), inner ring scBase; X is local, so
  // the caller's rectangle is untouched.
  Frame3D(P, X, SchemeColor(scBtnShadow), SchemeColor(scBtnHighlight), true);
  Frame3D(P, X, SchemeColor(scBase), SchemeColor(scBase), false);
}

void PaintButtonLook(QPainter &P, const QRect &R, const TButtonLook &L) {
  // The fill may be inset, but the outline is always drawn on the full R.
  QRect F = L.Inset ? R.adjusted(1, 1, -1, -1) : R;
  switch (L.Fill) {
  case fkDither: DitherFill(P, F, L.Fill1, L.Fill2); break;
  case fkPlain: PlainFill(P, F, L.Fill1); break;
  case fkGradient: GradientFill(P, F, {L.Fill1, L.Fill2}, true); break;
  default: break;
  }
  if (L.Outline != clNone) NinePointOutline(P, R, L.Corner, L.Cut, L.Outline);
}

void GripDot(QPainter &P, int X, int Y, bool StatusBarGrip) {
  // Pixels are painted in the order GripDotPixels returns them, so a later pixel at the same
  // offset overwrites an earlier one.
  for (const TDotPixel &D : GripDotPixels(ColorScheme(), StatusBarGrip))
    P.fillRect(X + D.DX, Y + D.DY, 1, 1, ToQColor(D.Color));
}

namespace {
void PaintArrowButton(QPainter &P, QRect R, int Direction, bool Pressed, bool Enabled) {
  if (R.isEmpty()) return;
  // An all-shadow outer ring, then a bevel: inverted with a flat scBase face when pressed, raised
  // with the gradient face otherwise; R shrinks by two pixels in total.
  Frame3D(P, R, SchemeColor(scBtnShadow), SchemeColor(scBtnShadow), true);
  if (Pressed) {
    Frame3D(P, R, SchemeColor(scBtnShadow), SchemeColor(scBtnHighlight), true);
    PlainFill(P, R, SchemeColor(scBase));
  } else {
    Frame3D(P, R, SchemeColor(scBtnHighlight), SchemeColor(scBtnShadow), true);
    GradientFill(P, R, BarFaceGradient(ColorScheme()), true);
  }
  std::array<TPoint, 3> Pts;
  // Growing R back by 2 on each side gives the button's full rectangle; TRect takes left plus
  // width, so its right and bottom are exclusive. No glyph is drawn when ArrowGlyphPoints fails.
  const QRect G = R.adjusted(-2, -2, 2, 2);
  if (ArrowGlyphPoints(TRect{G.left(), G.top(), G.left() + G.width(), G.top() + G.height()}, Direction, Pts))
    FilledTriangle(P, {Pts[0].X, Pts[0].Y}, {Pts[1].X, Pts[1].Y}, {Pts[2].X, Pts[2].Y},
                   Enabled ? SchemeColor(scBtnShadow) : SchemeColor(scFaceDark));
}
} // namespace

void PaintScrollBar(QPainter &P, const QStyleOptionSlider &Opt, const QStyle &Base, const QWidget *W) {
  const bool Horizontal = Opt.orientation == Qt::Horizontal;
  const bool Enabled = Opt.state & QStyle::State_Enabled;
  PlainFill(P, Opt.rect, SchemeColor(scBase));
  const QRect Sub = Base.subControlRect(QStyle::CC_ScrollBar, &Opt, QStyle::SC_ScrollBarSubLine, W);
  const QRect Add = Base.subControlRect(QStyle::CC_ScrollBar, &Opt, QStyle::SC_ScrollBarAddLine, W);
  const bool Sunken = Opt.state & QStyle::State_Sunken;
  // A button looks pressed only while the bar is sunken and this button is the active sub-control.
  PaintArrowButton(P, Sub, Horizontal ? adLeft : adUp, Sunken && Opt.activeSubControls == QStyle::SC_ScrollBarSubLine,
                   Enabled);
  PaintArrowButton(P, Add, Horizontal ? adRight : adDown,
                   Sunken && Opt.activeSubControls == QStyle::SC_ScrollBarAddLine, Enabled);
  // A disabled bar or one with no range (maximum not above minimum) shows only its face and
  // arrows, no handle.
  if (!Enabled || Opt.maximum <= Opt.minimum) return;
  QRect H = Base.subControlRect(QStyle::CC_ScrollBar, &Opt, QStyle::SC_ScrollBarSlider, W);
  if (H.isEmpty()) return;
  // Handle: a one-pixel shadow ring, then a raised bevel inside it, then the face.
  Frame3D(P, H, SchemeColor(scBtnShadow), SchemeColor(scBtnShadow), true);
  Frame3D(P, H, SchemeColor(scBtnHighlight), SchemeColor(scBtnShadow), true);
  // The handle face runs across the bar: top to bottom on a horizontal bar.
  GradientFill(P, H, BarFaceGradient(ColorScheme()), Horizontal);
}

} // namespace scheme
