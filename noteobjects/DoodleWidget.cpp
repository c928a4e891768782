// The doodle canvas widget.
#include "noteobjects/DoodleWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "noteobjects/ZerbDoodle2.h"

// The dynamic_cast decides: any control other than a TZerbPaint gets no widget.
QWidget *MakeDoodleWidget(TControl &Control, QWidget *Parent) {
  auto *p = dynamic_cast<TZerbPaint *>(&Control);
  return p ? new TDoodleWidget(*p, Parent) : nullptr;
}

// ---- doodle ---------------------------------------------------------------------------------

TDoodleWidget::TDoodleWidget(TZerbPaint &Control, QWidget *Parent)
    : QWidget(Parent), FControl(&Control), FHorz(new QScrollBar(Qt::Horizontal, this)),
      FVert(new QScrollBar(Qt::Vertical, this)) {
  // paintEvent covers every pixel (the control's picture or the palette fill), so Qt need not
  // erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  // On actionTriggered, Qt has already moved sliderPosition for the action but has not yet set the
  // value, so BarAction sees the position the user asked for.
  QObject::connect(FHorz, &QScrollBar::actionTriggered, this, [this](int A) { BarAction(false, A); });
  QObject::connect(FVert, &QScrollBar::actionTriggered, this, [this](int A) { BarAction(true, A); });
  // The widget starts at the control's own size, so the control's first layout matches the box.
  resize(Control.Width(), Control.Height());
  // The canvas was read: centre the picture.
  Control.Loaded();
  Sync();
}

void TDoodleWidget::Sync() {
  if (!FControl) return;
  // FSyncing, together with the signal blockers, keeps the programmatic changes below from being
  // taken as user scrolling in BarAction.
  FSyncing = true;
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  auto place = [&](QScrollBar &Q, const TDoodleBarState &B, bool Vertical, bool OtherShown) {
    const QSignalBlocker block(&Q);
    Q.setVisible(B.Visible);
    if (!B.Visible) return;
    // When both bars are shown, each is shortened by one bar's thickness, which leaves the corner
    // square that paintEvent fills.
    if (Vertical) Q.setGeometry(width() - bar, 0, bar, height() - (OtherShown ? bar : 0));
    else Q.setGeometry(0, height() - bar, width() - (OtherShown ? bar : 0), bar);
    // Qt's range counts thumb positions, so it is the canvas maximum minus the page. Example: Max
    // 1000, Page 300 gives range 0 to 700 with page step 300. A page larger than Max gives range
    // 0, and the page step never drops below 1.
    Q.setRange(0, std::max(0, B.Max - B.Page));
    Q.setPageStep(std::max(1, B.Page));
    Q.setSingleStep(8);
    // The value is set after the range, so Qt clamps it into the new range.
    Q.setValue(B.Pos);
  };
  place(*FHorz, FControl->HorzBar, false, FControl->VertBar.Visible);
  place(*FVert, FControl->VertBar, true, FControl->HorzBar.Visible);
  FSyncing = false;
  update();
}

void TDoodleWidget::BarAction(bool Vertical, int Action) {
  if (!FControl || FSyncing) return;
  QScrollBar &bar = Vertical ? *FVert : *FHorz;
  int32_t code = -1;
  // Qt's slider actions become the scroll codes that TZerbPaint::Scroll takes; any other action is
  // ignored.
  switch (Action) {
  case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
  case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
  case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
  case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
  case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
  case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
  case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
  default: return;
  }
  FControl->Scroll(Vertical, code, bar.sliderPosition());
  // The bar shows the canvas's position, not the one Qt moved it to.
  QMetaObject::invokeMethod(this, &TDoodleWidget::Sync, Qt::QueuedConnection);
  update();
}

void TDoodleWidget::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (!FControl || width() <= 0 || height() <= 0) {
    p.fillRect(rect(), palette().window());
    return;
  }
  // A fresh buffer of the widget's full size is made on each paint; the control draws into it,
  // including the area beneath the bars.
  TBitmap32 buffer(width(), height());
  FControl->PaintTo(buffer);
  p.drawImage(0, 0, buffer.Image());
  if (FHorz->isVisible() && FVert->isVisible()) // the square where the bars meet
    p.fillRect(QRect(FVert->x(), FHorz->y(), FVert->width(), FHorz->height()), palette().button());
}

void TDoodleWidget::resizeEvent(QResizeEvent *Event) {
  // Resize runs before Sync so that the bars take their state from the canvas's new size.
  QWidget::resizeEvent(Event);
  if (!FControl) return;
  FControl->Resize();
  Sync();
}

void TDoodleWidget::mousePressEvent(QMouseEvent *Event) {
  if (!FControl) return;
  const QPoint p = Event->position().toPoint();
  // Only the left button counts as a press for the control; any other button is passed as false.
  FControl->MouseDown(Event->button() == Qt::LeftButton, p.x(), p.y());
  update();
}

void TDoodleWidget::mouseMoveEvent(QMouseEvent *Event) {
  if (!FControl) return;
  const QPoint p = Event->position().toPoint();
  // A move has no button of its own, so the held buttons decide whether the move counts as a drag.
  FControl->MouseMove((Event->buttons() & Qt::LeftButton) != 0, p.x(), p.y());
  // The bars follow the dragged picture.
  FControl->UpdateScrollBars();
  Sync();
}

void TDoodleWidget::mouseReleaseEvent(QMouseEvent *) {
  if (FControl) FControl->MouseUp();
}
