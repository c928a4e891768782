// Note map on screen: buffer copy, mouse forwarding, pointer shape and scroll bars.
#include "noteobjects/MindscapeWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {
void SyncBar(QScrollBar &Q, const TRangeBar &B) {
  const QSignalBlocker block(&Q);
  const int32_t page = std::max(1, B.EffectiveWindow());
  Q.setGeometry(B.Bounds.Left, B.Bounds.Top, B.Bounds.Width(), B.Bounds.Height());
  Q.setRange(0, std::max(0, B.Range() - page));
  Q.setPageStep(page);
  Q.setSingleStep(std::max<int>(1, B.Increment / 8));
  Q.setValue(static_cast<int>(B.Position()));
  Q.setEnabled(B.Enabled);
  Q.setVisible(B.Visible);
}
} // namespace

TMindscapeWidget::TMindscapeWidget(QWidget *Parent)
    : QWidget(Parent), FHorz(new QScrollBar(Qt::Horizontal, this)), FVert(new QScrollBar(Qt::Vertical, this)) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QObject::connect(FHorz, &QScrollBar::valueChanged, this, [this](int V) {
    FMap.HorzBar.UserSetPosition(static_cast<float>(V));
    update();
  });
  QObject::connect(FVert, &QScrollBar::valueChanged, this, [this](int V) {
    FMap.VertBar.UserSetPosition(static_cast<float>(V));
    update();
  });
}

TMindscapeWidget::~TMindscapeWidget() = default;

void TMindscapeWidget::SyncBars() {
  SyncBar(*FHorz, FMap.HorzBar);
  SyncBar(*FVert, FMap.VertBar);
}

void TMindscapeWidget::MapChanged() {
  SyncBars();
  update();
}

void TMindscapeWidget::resizeEvent(QResizeEvent *) {
  FMap.SetBounds(width(), height());
  MapChanged();
}

void TMindscapeWidget::paintEvent(QPaintEvent *) {
  FMap.Focused = hasFocus();
  FMap.Repaint();
  // The buffer is copied to the screen as it is, its alpha bytes ignored: publications store
  // background colours with a zero alpha byte (white as 0x00FFFFFF), which would otherwise
  // let the black behind the widget through.
  const QImage &buffer = FMap.Buffer().Image();
  const QImage opaque(buffer.constBits(), buffer.width(), buffer.height(), buffer.bytesPerLine(), QImage::Format_RGB32);
  QPainter p(this);
  p.drawImage(0, 0, opaque);
}

void TMindscapeWidget::mousePressEvent(QMouseEvent *E) {
  if (FMap.CanFocus) setFocus(Qt::MouseFocusReason);
  FMap.MouseDown(E->button() == Qt::LeftButton, E->position().toPoint().x(), E->position().toPoint().y());
  update();
}

void TMindscapeWidget::mouseMoveEvent(QMouseEvent *E) {
  FMap.MouseMove(E->buttons() != Qt::NoButton, E->position().toPoint().x(), E->position().toPoint().y());
  setCursor(FMap.Cursor == -21 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TMindscapeWidget::mouseReleaseEvent(QMouseEvent *E) {
  FMap.MouseUp(E->button() == Qt::LeftButton, E->position().toPoint().x(), E->position().toPoint().y());
  MapChanged();
}

// The map detects double presses itself: the second press arrives as a press.
void TMindscapeWidget::mouseDoubleClickEvent(QMouseEvent *E) { mousePressEvent(E); }

void TMindscapeWidget::focusInEvent(QFocusEvent *) { update(); }
void TMindscapeWidget::focusOutEvent(QFocusEvent *) { update(); }
