// The note map widget: it shows the painted map, passes a click to the map (which focuses the
// cell and reports the release), shows the hand over a cell, and scrolls with its bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include "noteobjects/MindscapeWidget.h"
#include "platform/rtl/Ticks.h"

namespace {
void Send(QWidget &W, QEvent::Type Type, QPoint P, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
  QMouseEvent e(Type, QPointF(P), W.mapToGlobal(QPointF(P)), Button, Buttons, Qt::NoModifier);
  QApplication::sendEvent(&W, &e);
}
} // namespace

TEST(MindscapeWidget, ShowsClicksAndScrolls) {
  plat::TManualTicks clock(5000);
  TMindscapeWidget w;
  w.resize(300, 200);
  w.Map().AutoArrange = false;
  TmmObjectBase &cell = w.Map().AddCell(20, 20);
  cell.BodyColor = cell.TitleColor = 0xFF00FF00u;
  cell.Id = 77;
  TmmObjectBase &far = w.Map().AddCell(20, 900);
  far.BodyColor = far.TitleColor = 0xFFFF0000u;
  w.Map().UpdateView();
  w.MapChanged();
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(shot.pixel(60, 60), 0xFF00FF00u);

  int32_t opened = -1;
  w.Map().OnMouseUp = [&](TMindscape &M) { opened = M.FocusedCell ? M.FocusedCell->Id : -1; };
  Send(w, QEvent::MouseButtonPress, {60, 60}, Qt::LeftButton, Qt::LeftButton);
  Send(w, QEvent::MouseButtonRelease, {60, 60}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(opened, 77);
  Send(w, QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);

  // The vertical bar reaches the far cell.
  const auto bars = w.findChildren<QScrollBar *>();
  QScrollBar *vert = nullptr;
  for (QScrollBar *b : bars)
    if (b->orientation() == Qt::Vertical) vert = b;
  ASSERT_TRUE(vert);
  EXPECT_TRUE(vert->isEnabled());
  int scrolls = 0;
  w.Map().OnScroll = [&](TMindscape &) { ++scrolls; };
  vert->setValue(850);
  EXPECT_EQ(scrolls, 1);
  const QImage scrolled = w.grab().toImage();
  EXPECT_EQ(scrolled.pixel(60, 90), 0xFFFF0000u);
}

// The map shows its buffer as a device copy shows it: a background colour with a zero alpha
// byte (as publications store white, 0x00FFFFFF) shows its colour, not black.
TEST(MindscapeWidget, BackgroundShowsWhateverItsAlphaByte) {
  for (const TColor32 background : {0x00FFFFFFu, 0x00FF0000u, 0x7F0000FFu, 0xFF00FF00u}) {
    SCOPED_TRACE(testing::Message() << std::hex << background);
    TMindscapeWidget w;
    w.resize(300, 200);
    w.Map().AutoArrange = false;
    w.Map().BackgroundColor = background;
    TmmObjectBase &cell = w.Map().AddCell(20, 20);
    cell.BodyColor = cell.TitleColor = 0xFF000080u;
    w.Map().UpdateView();
    w.MapChanged();
    const QImage shot = w.grab().toImage();
    EXPECT_EQ(shot.pixel(200, 100), 0xFF000000u | background);
    EXPECT_EQ(shot.pixel(60, 60), 0xFF000080u);
  }
}
