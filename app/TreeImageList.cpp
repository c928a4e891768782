// The notes tree's icons as an image list that RVF bullets, hotspots and the note map draw from,
// read where the window keeps them so that icons notes bring are there at once.
#include "app/TreeImageList.h"

#include <QPainter>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Colors.h"

QImage TTreeImageList::Image(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  QImage img = FIcons[static_cast<std::size_t>(Index)].pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  if (FDepth != QImage::Format_ARGB32) {
    // The colours as the depth holds them; the transparency of the icon stays as its mask.
    const QImage alpha = img.convertToFormat(QImage::Format_Alpha8);
    img = img.convertToFormat(FDepth, Qt::ThresholdDither).convertToFormat(QImage::Format_ARGB32);
    img.setAlphaChannel(alpha);
  }
  return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TTreeImageList::Recreate(QImage::Format Depth) {
  FIcons.clear();
  FDepth = Depth;
}

void TTreeImageList::DrawEx(TCanvas &Canvas, int32_t Index, int32_t X, int32_t Y, TColor, TColor Foreground,
                            uint32_t Style) {
  QImage img = Image(Index);
  if (img.isNull()) return;
  if ((Style & ILD_BLEND50) && Foreground != clNone && Foreground != CLR_NONE) {
    // Half the foreground colour over the image's own pixels.
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setOpacity(0.5);
    const TColor rgb = ColorToRGB(Foreground);
    p.fillRect(img.rect(), QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
  }
  Canvas.StretchDrawImage(TRect{X, Y, X + 16, Y + 16}, img);
}
