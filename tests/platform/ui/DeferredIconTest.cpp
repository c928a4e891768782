// Icons made on first use.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/DeferredIcon.h"

namespace {

// Builds a solid-colour icon, used both as the deferred factory's result and as the reference to
// compare against.
QIcon Square(QColor Colour, int Side) {
  QPixmap pm(Side, Side);
  pm.fill(Colour);
  return QIcon(pm);
}

TEST(DeferredIcon, MadeOnceOnFirstUseAndThenLikeTheIconItMade) {
  int made = 0;
  // The counter shows whether the factory has run, and how often.
  const QIcon icon = plat::DeferredIcon([&] {
    ++made;
    return Square(Qt::red, 16);
  });
  // The copy is taken before any use, so it must share whatever the first use makes.
  const QIcon copy = icon;
  EXPECT_EQ(made, 0) << "nothing is made before the icon is used";
  const QIcon direct = Square(Qt::red, 16);
  // Each way of using an icon, on the icon and on a copy made before the first use.
  EXPECT_EQ(icon.pixmap(16, 16).toImage(), direct.pixmap(16, 16).toImage());
  EXPECT_EQ(copy.pixmap(32, 32).toImage(), direct.pixmap(32, 32).toImage());
  EXPECT_EQ(icon.actualSize(QSize(48, 48)), direct.actualSize(QSize(48, 48)));
  EXPECT_EQ(copy.availableSizes(), direct.availableSizes());
  EXPECT_FALSE(icon.isNull());
  QImage painted(20, 20, QImage::Format_ARGB32), want(20, 20, QImage::Format_ARGB32);
  painted.fill(Qt::white);
  want.fill(Qt::white);
  {
    QPainter p(&painted), q(&want);
    icon.paint(&p, QRect(2, 2, 16, 16));
    direct.paint(&q, QRect(2, 2, 16, 16));
  }
  EXPECT_EQ(painted, want);
  // Pixmaps at two sizes, the size queries and painting, on both the icon and its copy, together
  // ran the factory once.
  EXPECT_EQ(made, 1) << "made once for the icon and its copies";
  // The icon and its copy share one cache key.
  EXPECT_EQ(icon.cacheKey(), copy.cacheKey());
}

TEST(DeferredIcon, ANullIconStaysNull) {
  // A factory that returns a null icon yields an icon that reports itself null.
  const QIcon icon = plat::DeferredIcon([] { return QIcon(); });
  EXPECT_TRUE(icon.isNull());
  EXPECT_TRUE(icon.pixmap(16, 16).isNull());
  // A null factory gives an icon without sizes.
  EXPECT_TRUE(plat::DeferredIcon(nullptr).availableSizes().isEmpty());
}

} // namespace
