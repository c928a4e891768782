// Balloon window: shape, colours, labels, hide timer and placement.
#include "noteobjects/BalloonWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QWindow>

#include "platform/gfx/Bitmap32.h"
#include "platform/gfx/Colors.h"

namespace {
// A QRegion cannot hold curves, so the rounded body (radius 3.5, the 7 x 7 corners) is flattened
// to a polygon and joined with the pointer triangle. The same region serves as the window mask and
// as the drawn outline.
QRegion Shape(const TBalloonLayout &L) {
  QPainterPath path;
  path.addRoundedRect(QRectF(L.Body.Left, L.Body.Top, L.Body.Width(), L.Body.Height()), 3.5, 3.5);
  QPolygon tri;
  for (const TPoint &p : L.Pointer) tri << QPoint(p.X, p.Y);
  return QRegion(path.toFillPolygon().toPolygon()).united(QRegion(tri));
}

// The conversion passes the explicit length, so the text need not be zero-terminated and any
// embedded zeros are kept.
QString Q(const std::u16string &S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }
} // namespace

TBalloonWindow::TBalloonWindow(QWidget *Anchor)
    : QWidget(Anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FAnchor(Anchor) {
  // Together with WindowDoesNotAcceptFocus, this stops showing the balloon from taking focus away
  // from the anchor's window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  QFont f("Tahoma");
  f.setPixelSize(11);
  setFont(f);
  // Single-shot, so the balloon hides once per Sync. The timeout clears the copied state as well
  // as the window, so that FState.Visible matches what is on screen.
  FHideTimer.setSingleShot(true);
  QObject::connect(&FHideTimer, &QTimer::timeout, this, [this] {
    FState.HideBalloon();
    hide();
  });
}

// The rectangle is a large bounding box without wrap flags, so each line break adds a line to the
// height while lines do not wrap. Bold must match paintEvent, which draws the title bold, or the
// layout's width will not fit the drawn title.
TSize TBalloonWindow::MeasureLabel(const std::u16string &Text, bool Bold) const {
  QFont f = font();
  f.setBold(Bold);
  const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, Q(Text));
  return {r.width(), r.height()};
}

void TBalloonWindow::Sync(const TBalloon &Balloon) {
  // The copy is taken before the visibility check so that paintEvent and the timeout always see
  // the latest state.
  FState = Balloon;
  if (!Balloon.Visible) {
    FHideTimer.stop();
    hide();
    return;
  }
  const TRect &w = Balloon.Layout.Window;
  // winId() forces a native window so that windowHandle() exists and can be given the anchor's
  // window as its transient parent.
  if (FAnchor && FAnchor->window()->windowHandle()) {
    winId();
    if (windowHandle()) windowHandle()->setTransientParent(FAnchor->window()->windowHandle());
  }
  setGeometry(w.Left, w.Top, w.Width(), w.Height());
  // The mask hides the part of the full window rectangle that lies outside the body and pointer,
  // including the rounded corners.
  setMask(Shape(Balloon.Layout));
  show();
  update();
  // start() restarts a running timer, so each Sync counts from zero again. An interval of 0 leaves
  // the balloon up until a click or a Sync with Visible false.
  if (Balloon.HideTimerEnabled && Balloon.HideTimerInterval > 0) FHideTimer.start(Balloon.HideTimerInterval);
}

void TBalloonWindow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const TColor32 back = Color32(clInfoBk), text = Color32(clInfoText);
  // The whole rectangle is filled; the mask set in Sync keeps only the shape visible.
  p.fillRect(rect(), QColor::fromRgba(back));
  // The outline: one pixel along the shape's edge.
  const QRegion shape = Shape(FState.Layout);
  p.setPen(Qt::black);
  QPainterPath outline;
  outline.addRegion(shape);
  p.drawPath(outline.simplified());
  // The icon: a small "i", "!" or "x" disc by kind.
  const char *name = BalloonIconName(FState.IconKind);
  // The colour follows the first letter of the resource name, so unknown kinds get the INFO blue.
  const QColor iconColour = name[0] == 'E'   ? QColor(200, 0, 0)
                            : name[0] == 'W' ? QColor(230, 160, 0)
                                             : QColor(0, 90, 200);
  const TPoint ip = FState.Layout.IconPos;
  p.setBrush(iconColour);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRect(ip.X, ip.Y, 16, 16));
  p.setPen(QColor::fromRgba(text));
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  const TPoint tp = FState.Layout.TitlePos, xp = FState.Layout.TextPos;
  // Each label's rectangle runs from its position with the full window size, so text past the edge
  // is clipped by the widget.
  p.drawText(QRect(tp.X, tp.Y, width(), height()), Qt::AlignLeft | Qt::AlignTop, Q(FState.Title));
  p.setFont(font());
  p.drawText(QRect(xp.X, xp.Y, width(), height()), Qt::AlignLeft | Qt::AlignTop, Q(FState.Text));
}

// A press anywhere on the balloon dismisses it and cancels the pending timeout.
void TBalloonWindow::mousePressEvent(QMouseEvent *) {
  FState.HideBalloon();
  FHideTimer.stop();
  hide();
}
