// Scheme-coloured scroll bars for scroll areas, the corner square where they meet, and
// middle-button panning with direction cursors.
#include "controls/ZerbScroll.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionSlider>
#include <QTimerEvent>
#include <cstdlib>

#include "controls/ColorScheme.h"
#include "controls/SchemePaint.h"
#include "controls/ZerbPanel.h"

TzerbScrollBar::TzerbScrollBar(Qt::Orientation Orientation, QWidget *Parent) : QScrollBar(Orientation, Parent) {}

void TzerbScrollBar::paintEvent(QPaintEvent *Event) {
  // When IsSystemLook() is true, the base class paints. Otherwise the style option QScrollBar
  // would use is filled in and handed to the scheme painter.
  if (IsSystemLook()) return QScrollBar::paintEvent(Event);
  QPainter P(this);
  QStyleOptionSlider Opt;
  initStyleOption(&Opt);
  scheme::PaintScrollBar(P, Opt, *style(), this);
}

// A bar is replaced only when it is not already a TzerbScrollBar, so a second call keeps the
// current bars. The area takes ownership of the new ones.
void ApplySchemeScrollBars(QAbstractScrollArea &Area) {
  if (!qobject_cast<TzerbScrollBar *>(Area.verticalScrollBar()))
    Area.setVerticalScrollBar(new TzerbScrollBar(Qt::Vertical));
  if (!qobject_cast<TzerbScrollBar *>(Area.horizontalScrollBar()))
    Area.setHorizontalScrollBar(new TzerbScrollBar(Qt::Horizontal));
}

// Within less than 8 pixels of the press point on both axes, the four-way cursor shows. Beyond 8
// pixels on an axis, that direction counts. For example, DX 20 and DY -20 give pcNE, DX 3 and DY
// 20 give pcS, and DX of exactly 8 falls through to north or south.
TPanCursor PanCursorFor(int DX, int DY) {
  if (std::abs(DX) < 8 && std::abs(DY) < 8) return pcMoveAll;
  if (DX < -8) return DY < -8 ? pcNW : DY > 8 ? pcSW : pcW;
  if (DX > 8) return DY < -8 ? pcNE : DY > 8 ? pcSE : pcE;
  return DY < 0 ? pcN : pcS;
}

// A VSmallStep of zero or less counts as 1. For example, Start (10,10), Current (40,70),
// VSmallStep 20, VPos 5 and HPos 3 give (60/20+5, 30+3) = (8, 33), with x carrying the vertical
// position.
QPoint PanStep(QPoint Start, QPoint Current, int VSmallStep, int VPos, int HPos) {
  const int Step = VSmallStep > 0 ? VSmallStep : 1;
  return QPoint((Current.y() - Start.y()) / Step + VPos, Current.x() - Start.x() + HPos);
}

namespace {
// Our own panning cursors: a ring with arrow heads pointing where the view moves.
QCursor PanCursor(TPanCursor Kind) {
  // The hot spot is the centre of the 32x32 pixmap. The white 3-pixel ring under the black 1-pixel
  // one shows on both dark and light backgrounds.
  QPixmap Pm(32, 32);
  Pm.fill(Qt::transparent);
  QPainter P(&Pm);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(Qt::white, 3));
  P.drawEllipse(QPointF(16, 16), 4, 4);
  P.setPen(QPen(Qt::black, 1));
  P.drawEllipse(QPointF(16, 16), 4, 4);
  auto Head = [&P](double DX, double DY) {
    // The tip lies 14 pixels and the base 8 pixels from the centre along the unit direction (DX,
    // DY). The base is widened 4 pixels each way along the perpendicular, and diagonals use 0.7071
    // so the direction keeps length 1.
    const QPointF Tip(16 + DX * 14, 16 + DY * 14), Base(16 + DX * 8, 16 + DY * 8);
    const QPointF Side(-DY * 4, DX * 4);
    const QPointF Pts[3] = {Tip, Base + Side, Base - Side};
    P.setPen(QPen(Qt::white, 1));
    P.setBrush(Qt::black);
    P.drawPolygon(Pts, 3);
  };
  switch (Kind) {
  case pcMoveAll:
    Head(0, -1);
    Head(0, 1);
    Head(-1, 0);
    Head(1, 0);
    break;
  case pcN: Head(0, -1); break;
  case pcS: Head(0, 1); break;
  case pcE: Head(1, 0); break;
  case pcW: Head(-1, 0); break;
  case pcNE: Head(0.7071, -0.7071); break;
  case pcNW: Head(-0.7071, -0.7071); break;
  case pcSE: Head(0.7071, 0.7071); break;
  case pcSW: Head(-0.7071, 0.7071); break;
  }
  return QCursor(Pm, 16, 16);
}
} // namespace

// The panner is parented to the area, so it is deleted with it. The filter sits on the viewport
// because that widget receives the mouse events.
TzerbPanner::TzerbPanner(QAbstractScrollArea &Area) : QObject(&Area), FArea(Area) {
  Area.viewport()->installEventFilter(this);
}

bool TzerbPanner::eventFilter(QObject *Watched, QEvent *Event) {
  switch (Event->type()) {
  case QEvent::MouseButtonPress: {
    auto *M = static_cast<QMouseEvent *>(Event);
    if (M->button() == Qt::MiddleButton && !FPanning) {
      FStart = FCurrent = M->position().toPoint();
      FPanning = true;
      // The press is consumed, and from now on the timer moves the view every 100 ms until a
      // release.
      FTimer.start(100, this);
      UpdateCursor();
      return true;
    }
    break;
  }
  case QEvent::MouseMove:
    FCurrent = static_cast<QMouseEvent *>(Event)->position().toPoint();
    if (FPanning) UpdateCursor();
    break;
  // The release of any button, not only the middle one, ends panning and is consumed.
  case QEvent::MouseButtonRelease:
    if (FPanning) {
      Stop();
      return true;
    }
    break;
  default: break;
  }
  return QObject::eventFilter(Watched, Event);
}

void TzerbPanner::timerEvent(QTimerEvent *Event) {
  if (Event->timerId() == FTimer.timerId()) Step();
}

void TzerbPanner::Step() {
  if (!FPanning) return;
  QScrollBar *V = FArea.verticalScrollBar(), *H = FArea.horizontalScrollBar();
  const QPoint Next = PanStep(FStart, FCurrent, VSmallStep, V->value(), H->value());
  V->setValue(Next.x());
  H->setValue(Next.y());
  UpdateCursor();
}

void TzerbPanner::UpdateCursor() {
  FArea.viewport()->setCursor(PanCursor(PanCursorFor(FCurrent.x() - FStart.x(), FCurrent.y() - FStart.y())));
}

void TzerbPanner::Stop() {
  FPanning = false;
  FTimer.stop();
  FArea.viewport()->unsetCursor();
}

TzerbScrollableControl::TzerbScrollableControl(QWidget *Parent) : QAbstractScrollArea(Parent) {
  resize(100, 30);
  ApplySchemeScrollBars(*this);
  auto *Corner = new TzerbPanel;
  Corner->setObjectName(QStringLiteral("CornerPanel"));
  Corner->SetBevelOuter(bvNone);
  setCornerWidget(Corner);
  SetScrollBars(0);
}

// Bit 1 enables the horizontal bar and bit 2 the vertical one, each shown only when needed. The
// constructor passes 0, so both bars start off.
void TzerbScrollableControl::SetScrollBars(int Value) {
  FScrollBars = Value;
  setHorizontalScrollBarPolicy((Value & 1) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy((Value & 2) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}
