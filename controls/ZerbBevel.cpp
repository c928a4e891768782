// A bevel line, box or frame painted in the scheme's shadow and highlight colours.
#include "controls/ZerbBevel.h"

#include <QPainter>

#include "controls/ColorScheme.h"
#include "platform/gfx/QtCanvas.h"

namespace {
// Only the pen colour is set. Width, style and mode come from the pen that Paint resets.
void Line(TCanvas &C, TColor Colour, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  C.Pen().Color = Colour;
  C.MoveTo(X1, Y1);
  C.LineTo(X2, Y2);
}

// Left and top edges in C1, right and bottom edges in C2.
void BevelRect(TCanvas &C, const TRect &R, TColor C1, TColor C2) {
  // A runs bottom-left, top-left, top-right. B runs top-right, bottom-right, bottom-left. B is
  // drawn second, at the two shared corners.
  C.Pen().Color = C1;
  const TPoint A[] = {{R.Left, R.Bottom}, {R.Left, R.Top}, {R.Right, R.Top}};
  C.Polyline(A);
  C.Pen().Color = C2;
  const TPoint B[] = {{R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}};
  C.Polyline(B);
}
} // namespace

TzerbBevel::TzerbBevel(QWidget *Parent) : QWidget(Parent) { resize(50, 50); }

void TzerbBevel::SetStyle(TBevelStyle S) {
  // An unchanged value causes no repaint.
  if (S == FStyle) return;
  FStyle = S;
  update();
}

void TzerbBevel::SetShape(TBevelShape S) {
  if (S == FShape) return;
  FShape = S;
  update();
}

void TzerbBevel::Paint(TCanvas &C, int32_t W, int32_t H) const {
  // Each paint starts from a solid one-pixel copy pen, whatever the canvas held before.
  C.Pen() = TPen{clBlack, 1, psSolid, pmCopy};
  TColor First = SchemeColor(scBtnShadow), Second = SchemeColor(scBtnHighlight);
  // Lowered puts the shadow on the left/top and the highlight on the right/bottom; raised swaps
  // them.
  if (FStyle == bsRaised) std::swap(First, Second);
  switch (FShape) {
  case bsBox: BevelRect(C, Rect(0, 0, W - 1, H - 1), First, Second); break;
  case bsFrame:
    // Two one-pixel-offset rectangles, highlight below and shadow above, form a groove. For 50x50
    // the highlight spans 1..49 and the shadow 0..48.
    BevelRect(C, Rect(1, 1, W - 1, H - 1), Second, Second);
    BevelRect(C, Rect(0, 0, W - 2, H - 2), First, First);
    break;
  case bsTopLine:
    Line(C, First, 0, 0, W, 0);
    Line(C, Second, 0, 1, W, 1);
    break;
  case bsBottomLine:
    // The bottom and right lines use the last two rows or columns: H-2 and H-1.
    Line(C, First, 0, H - 2, W, H - 2);
    Line(C, Second, 0, H - 1, W, H - 1);
    break;
  case bsLeftLine:
    Line(C, First, 0, 0, 0, H);
    Line(C, Second, 1, 0, 1, H);
    break;
  case bsRightLine:
    Line(C, First, W - 2, 0, W - 2, H);
    Line(C, Second, W - 1, 0, W - 1, H);
    break;
  // bsSpacer paints nothing.
  default: break;
  }
}

void TzerbBevel::paintEvent(QPaintEvent *) {
  QPainter P(this);
  TQtCanvas Canvas(P, TSize{width(), height()}, 96);
  Paint(Canvas, width(), height());
}
