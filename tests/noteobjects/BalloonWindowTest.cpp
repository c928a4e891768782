// The balloon window follows the balloon's state: placed and shaped by the layout, painted in
// the info colour, hidden by a click and when its time is up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "noteobjects/BalloonWindow.h"
#include "platform/gfx/Bitmap32.h"
#include "platform/gfx/Colors.h"

TEST(BalloonWindow, FollowsTheBalloonState) {
  TBalloonWindow w;
  TBalloon b;
  const std::u16string title = u"Title", text = u"Line one\r\nLine two...";
  b.ShowBalloon(300, 300, 1, 30, 0, text, title, w.MeasureLabel(title, true), w.MeasureLabel(text, false),
                {0, 0, 1000, 800});
  w.Sync(b);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.geometry(),
            QRect(b.Layout.Window.Left, b.Layout.Window.Top, b.Layout.Window.Width(), b.Layout.Window.Height()));
  // The shape: the body and the pointer, not the corner beside the pointer.
  const int h = b.Layout.Window.Height();
  EXPECT_TRUE(w.mask().contains(QPoint(50, 10)));
  EXPECT_TRUE(w.mask().contains(QPoint(22, h - 3)));
  EXPECT_FALSE(w.mask().contains(QPoint(b.Layout.Window.Width() - 5, h - 3)));
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(shot.pixel(b.Layout.Window.Width() - 8, 40), Color32(clInfoBk));

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 10), QPointF(50, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
  EXPECT_FALSE(w.isVisible());

  b.HideTimerInterval = 20; // the time runs out
  w.Sync(b);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
  b.HideBalloon();
  w.Sync(b);
  EXPECT_FALSE(w.isVisible());
}
