// Draws the notes tree's own icons and the main toolbar's icons.
#include "app/ReaderIcons.h"

#include <QPainter>
#include <QPixmap>

#include "platform/ui/DeferredIcon.h"

QIcon DrawTreeIcon(int Index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Both the colour and the shape come from Index. For Index 10: hue 470%360=110, saturation
  // 150+1*35=185, and shape 10%4=2, an ellipse. For Index 3: hue 141, saturation 150, and the
  // diamond.
  const QColor c = QColor::fromHsv((Index * 47) % 360, 150 + (Index % 3) * 35, 200);
  p.setPen(c.darker(160));
  p.setBrush(c);
  switch (Index % 4) {
  case 0: p.drawRect(3, 1, 10, 14); break;              // page
  case 1: p.drawRoundedRect(1, 4, 14, 10, 2, 2); break; // folder
  case 2: p.drawEllipse(2, 2, 12, 12); break;           // mark
  // Every index with a remainder of 3 draws a diamond through the four edge midpoints.
  default: p.drawPolygon(QPolygon({{8, 1}, {15, 8}, {8, 15}, {1, 8}})); break;
  }
  return QIcon(pm);
}

QIcon DrawToolIcon(TToolIcon Kind) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 60, 90), accent(60, 130, 200), warm(220, 160, 40), red(200, 50, 40);
  p.setPen(QPen(ink, 1.2));
  // The helpers all draw on p, and pens they set stay in force for the rest of this icon. An arrow
  // spans X to X+6 across and 3 to 13 down, so X=5 gives 5 to 11.
  auto arrow = [&](bool Left, int X) { // a filled triangle pointing left or right
    p.setBrush(accent);
    p.drawPolygon(Left ? QPolygonF({{X + 6.0, 3}, {X + 6.0, 13}, {double(X), 8}})
                       : QPolygonF({{double(X), 3}, {double(X), 13}, {X + 6.0, 8}}));
  };
  auto upDown = [&](bool Up) {
    p.setBrush(accent);
    p.drawPolygon(Up ? QPolygonF({{3, 12}, {13, 12}, {8, 5}}) : QPolygonF({{3, 4}, {13, 4}, {8, 11}}));
    // The bar lies beyond the triangle's tip: y=2 above an apex at 5, or y=14 below one at 11.
    p.drawLine(3, Up ? 2 : 14, 13, Up ? 2 : 14);
  };
  auto page = [&](QColor Fill) {
    p.setBrush(Fill);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
  };
  auto magnifier = [&](const char *Sign) {
    p.setBrush(QColor(230, 240, 250));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(ink, 2.2));
    p.drawLine(QPointF(9, 9), QPointF(14.5, 14.5));
    p.setPen(QPen(accent, 1.6));
    // Only the first character is read. '+' draws a cross, '-' a bar and '=' two bars. Any other
    // character leaves the lens plain.
    if (*Sign == '+' || *Sign == '-') p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
    if (*Sign == '+') p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    if (*Sign == '=') {
      p.drawLine(QPointF(3.5, 5), QPointF(8.5, 5));
      p.drawLine(QPointF(3.5, 7.5), QPointF(8.5, 7.5));
    }
  };
  auto bookmark = [&](QColor Mark) {
    p.setBrush(Mark);
    p.drawPolygon(QPolygonF({{4, 1.5}, {12, 1.5}, {12, 14.5}, {8, 11}, {4, 14.5}}));
  };
  switch (Kind) {
  case TToolIcon::Open:
    p.setBrush(warm);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
    p.drawLine(QPointF(1.5, 6.5), QPointF(6, 6.5));
    break;
  case TToolIcon::Print:
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(170, 180, 195));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
    break;
  case TToolIcon::Back:
    arrow(true, 5);
    // A tail from 11 to 14 continues the arrow, which ends at x=11.
    p.drawLine(QPointF(11, 8), QPointF(14, 8));
    break;
  case TToolIcon::Forward:
    arrow(false, 5);
    p.drawLine(QPointF(2, 8), QPointF(5, 8));
    break;
  case TToolIcon::First:
    // The bar at x=3 stands just before the arrow's point at x=5.
    p.drawLine(3, 3, 3, 13);
    arrow(true, 5);
    break;
  case TToolIcon::Previous: arrow(true, 5); break;
  case TToolIcon::Next: arrow(false, 5); break;
  case TToolIcon::Last:
    arrow(false, 5);
    // The bar at x=13 stands past the arrow's point at x=11.
    p.drawLine(13, 3, 13, 13);
    break;
  case TToolIcon::Top: upDown(true); break;
  case TToolIcon::Bottom: upDown(false); break;
  case TToolIcon::Navigator:
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(accent);
    p.drawRect(QRectF(1.5, 2.5, 4, 11));
    break;
  case TToolIcon::Search:
    page(Qt::white);
    magnifier("");
    break;
  case TToolIcon::ZoomIn: magnifier("+"); break;
  case TToolIcon::ZoomOut: magnifier("-"); break;
  case TToolIcon::ZoomNormal: magnifier("="); break;
  case TToolIcon::BookmarkAdd:
    bookmark(warm);
    // A green plus over the bookmark marks adding, while deleting shows only the red bar.
    p.setPen(QPen(QColor(30, 140, 50), 2));
    p.drawLine(QPointF(8, 4), QPointF(8, 9));
    p.drawLine(QPointF(5.5, 6.5), QPointF(10.5, 6.5));
    break;
  case TToolIcon::BookmarkDelete:
    bookmark(warm);
    p.setPen(QPen(red, 2));
    p.drawLine(QPointF(5.5, 6.5), QPointF(10.5, 6.5));
    break;
  case TToolIcon::BookmarkRename:
    bookmark(warm);
    p.setPen(QPen(ink, 1.5));
    p.drawLine(QPointF(6, 4.5), QPointF(10, 4.5));
    p.drawLine(QPointF(6, 7), QPointF(10, 7));
    break;
  case TToolIcon::FullScreen:
  // Both kinds share the code: a window with an accent title strip, large for full screen and
  // small for a normal window.
  case TToolIcon::NormalWindow: {
    p.setBrush(Qt::white);
    const bool full = Kind == TToolIcon::FullScreen;
    p.drawRect(full ? QRectF(1.5, 2.5, 13, 11) : QRectF(4.5, 5.5, 7, 6));
    p.setBrush(accent);
    p.drawRect(full ? QRectF(1.5, 2.5, 13, 2) : QRectF(4.5, 5.5, 7, 1.5));
    break;
  }
  case TToolIcon::Exit:
    p.setBrush(red);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // A white cross drawn with a 2-pixel pen over the red disc.
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    break;
  }
  return QIcon(pm);
}

void LoadTreeIcons(std::vector<QIcon> &Icons) {
  // Only the icons that notes of an earlier publication added are dropped.
  if (static_cast<int>(Icons.size()) == TreeIconCount) return;
  Icons.clear();
  // The lambda captures i by value, so each deferred icon draws its own index later rather than
  // the loop's final value.
  for (int i = 0; i < TreeIconCount; ++i) Icons.push_back(plat::DeferredIcon([i] { return DrawTreeIcon(i); }));
}
