// The themed panel: bevels drawn from its own colour (by default the parent's), an optional
// two-pixel border ring and a vertically centred caption.
#include "controls/ZerbPanel.h"

#include <QPainter>

#include "controls/ColorScheme.h"
#include "controls/DrawHelpers.h"
#include "controls/WidgetCanvas.h"
#include "platform/gfx/QtCanvas.h"

TzerbPanel::TzerbPanel(QWidget *Parent) : QWidget(Parent) {
  setGeometry(0, 0, 100, 90);
  // Opaque painting is possible because the ring covers the two outer pixels and Paint fills
  // everything inside.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TColor TzerbPanel::Color() const {
  if (!FParentColor) return FColor;
  const QWidget *P = parentWidget();
  // A panel without a parent uses its own palette's Window colour.
  return plat::QColorToTColor((P ? P : this)->palette().color(QPalette::Window));
}

void TzerbPanel::SetColor(TColor C) {
  FColor = C;
  // Setting an explicit colour turns ParentColor off.
  FParentColor = false;
  update();
}

void TzerbPanel::SetParentColor(bool On) {
  FParentColor = On;
  update();
}

void TzerbPanel::SetBorderStyle(bool Single) {
  FBorder = Single;
  update();
}

TRect TzerbPanel::ClientRect() const {
  TRect R{0, 0, width(), height()};
  // The 2-pixel inset matches the two one-pixel rings PaintBorderRing draws.
  if (FBorder) R.Inflate(-2, -2);
  return R;
}

void TzerbPanel::PaintBorderRing(TCanvas &Canvas) {
  if (!FBorder) return;
  const TColor C = Color();
  TRect R{0, 0, width(), height()};
  // The outer ring is shaded from the panel colour; the inner ring is plain panel colour.
  DrawEdgeFrame(Canvas, R, ColorShift(C, -48), ColorShift(C, +32));
  R.Inflate(-1, -1);
  DrawEdgeFrame(Canvas, R, C, C);
}

void TzerbPanel::Paint(TCanvas &Canvas, TRect R) {
  AdjustPaintRect(R);
  const TColor C = Color();
  const TColor Hi = ColorShift(C, +64), Lo = ColorShift(C, -48);
  // The outer bevel is drawn first, then the inner one. Each bevel other than bvNone shrinks R by
  // BevelWidth before the next step, and the fill covers what is left.
  for (TBevelCut B : {FBevelOuter, FBevelInner}) {
    switch (B) {
    case bvLowered: DrawEdgeFrame(Canvas, R, Lo, Hi); break;
    case bvRaised: DrawEdgeFrame(Canvas, R, Hi, Lo); break;
    case bvSpace: DrawEdgeFrame(Canvas, R, C, C); break;
    default: break;
    }
    if (B != bvNone) R.Inflate(-FBevelWidth, -FBevelWidth);
  }
  FillRectSolid(Canvas, R, C);
  if (FCaption.isEmpty()) return;

  // Indexed by TAlignment's values 0 to 2; any other value falls back to left.
  static const uint32_t Align[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  const uint32_t Flags = Align[FAlignment <= taCenter ? FAlignment : 0] | DT_VCENTER | DT_EXPANDTABS | DT_END_ELLIPSIS;
  // The caption is cut to 255 characters.
  std::u16string Text = ToU16(FCaption.left(255));
  Canvas.Font() = ToTFont(font(), plat::QColorToTColor(palette().color(QPalette::WindowText)));
  TRect Calc{R.Left + 1, R.Top, R.Right, R.Bottom};
  // DT_CALCRECT only measures; its height is used to centre vertically.
  Canvas.DrawText(Text, Calc, Flags | DT_CALCRECT);
  const int32_t H = Calc.Height();
  // Example: R.Top 2, R.Bottom 88 and H 14 give Top 38 and Bottom 52.
  TRect T{R.Left + 1, (R.Top + R.Bottom - H) / 2, R.Right, 0};
  T.Bottom = T.Top + H;
  Canvas.Brush().Style = bsClear;
  // A disabled caption is drawn twice: first in highlight offset by 1,1, then in grey text on top.
  if (!isEnabled()) {
    TRect Shadow = T;
    Shadow.Offset(1, 1);
    Canvas.Font().SetColor(clBtnHighlight);
    Canvas.DrawText(Text, Shadow, Flags);
    Canvas.Font().SetColor(clGrayText);
  }
  Canvas.DrawText(Text, T, Flags);
}

void TzerbPanel::paintEvent(QPaintEvent *) {
  QPainter P(this);
  TQtCanvas Canvas(P, TSize{width(), height()}, 96);
  // The ring is painted first, then the client area inside it.
  PaintBorderRing(Canvas);
  Paint(Canvas, ClientRect());
}
