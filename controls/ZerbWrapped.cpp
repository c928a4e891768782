// Standard list, memo, grid and list-view controls given the scheme look: scheme scroll bars,
// a two-ring border, a corner square and middle-button panning.
#include "controls/ZerbWrapped.h"

#include <QScrollBar>

#include "controls/DrawHelpers.h"
#include "controls/SchemeForm.h"
#include "platform/gfx/QtCanvas.h"

TWrapLook ListBoxLook() {
  TWrapLook L;
  L.BackgroundSlot = scWindow;
  return L;
}

TWrapLook MemoLook() {
  TWrapLook L;
  L.InnerTL = L.InnerBR = scBase;
  L.Corner = clBtnFace;
  L.BackgroundSlot = scWindow;
  return L;
}

TWrapLook ListViewLook() {
  TWrapLook L = ListBoxLook();
  L.CornerIsBase = true;
  L.FillStrip = true;
  return L;
}

TWrapLook DrawGridLook() {
  TWrapLook L;
  L.CornerIsBase = true;
  L.BackgroundSlot = scBase;
  return L;
}

// The rings step inward one pixel each: the outer ring on R, the inner ring on R shrunk by 1, and
// with FillStrip a third ring in Strip on R shrunk by 2.
void PaintWrappedBorder(TCanvas &Canvas, TRect R, const TWrapLook &L, TColor Strip) {
  DrawEdgeFrame(Canvas, R, SchemeColor(L.OuterTL), SchemeColor(L.OuterBR));
  R.Inflate(-1, -1);
  DrawEdgeFrame(Canvas, R, SchemeColor(L.InnerTL), SchemeColor(L.InnerBR));
  if (L.FillStrip) {
    R.Inflate(-1, -1);
    DrawEdgeFrame(Canvas, R, Strip, Strip);
  }
}

namespace wrapped {

void Setup(QAbstractScrollArea &Area, const TWrapLook &L) {
  Area.setFrameStyle(QFrame::Box | QFrame::Plain);
  // The plain box frame's line width reserves the border pixels outside the viewport, 2 for the
  // two rings or 3 with the strip, and PaintFrame paints over them.
  Area.setLineWidth(L.FillStrip ? 3 : 2);
  ApplySchemeScrollBars(Area);
  // A BackgroundSlot of -1 leaves the palette unchanged.
  if (L.BackgroundSlot >= 0) {
    QPalette P = Area.palette();
    P.setColor(QPalette::Base, SchemeQColor(static_cast<TSchemeSlot>(L.BackgroundSlot)));
    P.setColor(QPalette::Text, SchemeQColor(scWindowText));
    Area.setPalette(P);
  }
}

void PaintFrame(QAbstractScrollArea &Area, const TWrapLook &L) {
  QPainter P(&Area);
  TQtCanvas Canvas(P, TSize{Area.width(), Area.height()}, 96);
  QScrollBar *V = Area.verticalScrollBar(), *H = Area.horizontalScrollBar();
  // The square is painted only when both bars show and a corner colour is set. It starts at the
  // vertical bar's left edge and the horizontal bar's top edge, one bar wide and one bar high.
  if (V->isVisible() && H->isVisible() && (L.Corner != clNone || L.CornerIsBase)) {
    // The bars sit in containers of their own: map them to the control.
    const QPoint VP = V->mapTo(&Area, QPoint(0, 0)), HP = H->mapTo(&Area, QPoint(0, 0));
    const QRect Square(VP.x(), HP.y(), V->width(), H->height());
    P.fillRect(Square, ToQColor(L.CornerIsBase ? SchemeColor(scBase) : L.Corner));
  }
  // The strip takes the palette's Base colour, which is the background Setup chose.
  PaintWrappedBorder(Canvas, TRect{0, 0, Area.width(), Area.height()}, L,
                     plat::QColorToTColor(Area.palette().color(QPalette::Base)));
}

} // namespace wrapped

QListWidgetItem *TzerbCheckListBox::AddItem(const QString &Text, bool Checked) {
  auto *Item = new QListWidgetItem(Text, this);
  // Without ItemIsUserCheckable, the check box would show its state but the user could not toggle
  // it.
  Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
  Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  return Item;
}
