// The annotation marker icons, drawn at start-up rather than shipped as files: ten colours of
// closed and opened notes in the two sizes the marker heights need.
#include "app/AnnotationImages.h"

#include <QPainter>

#include "platform/gfx/Canvas.h"

namespace {
const QColor NoteColours[10] = {
    QColor(250, 220, 60),  QColor(90, 150, 230),  QColor(110, 190, 90), QColor(230, 90, 80),   QColor(245, 160, 60),
    QColor(160, 110, 200), QColor(160, 160, 160), QColor(80, 200, 210), QColor(240, 140, 190), QColor(170, 120, 80)};

// A note sheet with a folded corner; opened, it shows its lines and a pale face.
QImage DrawNote(int W, int H, int Index) {
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QColor c = NoteColours[Index % 10];
  const bool open = Index >= 10;
  const int fold = std::max(2, H / 3);
  QPolygon sheet;
  sheet << QPoint(0, 0) << QPoint(W - 1 - fold, 0) << QPoint(W - 1, fold) << QPoint(W - 1, H - 1) << QPoint(0, H - 1);
  p.setPen(c.darker(170));
  p.setBrush(open ? c.lighter(150) : c);
  p.drawPolygon(sheet);
  p.drawLine(W - 1 - fold, 0, W - 1 - fold, fold);
  p.drawLine(W - 1 - fold, fold, W - 1, fold);
  if (open)
    for (int y = 3; y < H - 2; y += 3) p.drawLine(2, y, W - 4, y);
  return img;
}

std::vector<QImage> DrawNotes(int W, int H) {
  std::vector<QImage> list;
  for (int i = 0; i < 20; ++i) list.push_back(DrawNote(W, H, i));
  return list;
}
} // namespace

TDrawnImageList::TDrawnImageList(int32_t Width, int32_t Height, std::vector<QImage> Images)
    : FWidth(Width), FHeight(Height), FImages(std::move(Images)) {}

const QImage *TDrawnImageList::Image(int32_t Index) const {
  return Index >= 0 && Index < Count() ? &FImages[static_cast<std::size_t>(Index)] : nullptr;
}

void TDrawnImageList::DrawEx(TCanvas &Canvas, int32_t Index, int32_t X, int32_t Y, TColor, TColor, uint32_t) {
  if (const QImage *img = Image(Index)) Canvas.StretchDrawImage(TRect{X, Y, X + FWidth, Y + FHeight}, *img);
}

TDrawnImageList &AnnotationLargeImages() {
  static TDrawnImageList list(16, 16, DrawNotes(16, 16));
  return list;
}

TDrawnImageList &AnnotationSmallImages() {
  static TDrawnImageList list(16, 10, DrawNotes(16, 10));
  return list;
}
