// An image list of PNG pictures with alpha, decoded once on first use and drawn blended at full
// or reduced opacity.
#include "controls/ZerbPngImageList.h"

#include <algorithm>

#include "controls/DrawHelpers.h"

// Only the bytes are stored. Decoding waits for the first DrawItem, and the returned index is the
// new last position.
int32_t TZerbPngImageList::AddPng(const QByteArray &Png) {
  FItems.push_back(TItem{-1, Png});
  return Count() - 1;
}

// A disabled item is drawn at opacity 96 of 255, about 38 percent.
void TZerbPngImageList::Draw(TCanvas &Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) {
  DrawItem(Index, Canvas, Enabled ? 255 : 96, X, Y);
}

void TZerbPngImageList::DrawItem(int32_t Index, TCanvas &Canvas, int32_t Opacity, int32_t X, int32_t Y) {
  if (Index < 0 || Index >= Count()) return;
  TItem &Item = FItems[static_cast<size_t>(Index)];
  if (Item.Png.size() < 2) return;
  // CacheIndex starts at -1, so the first draw decodes, converts and caches the picture. If
  // AddToCache rejects an empty image, the index stays -1 and the picture is decoded again on the
  // next draw.
  if (Item.CacheIndex < 0 || Item.CacheIndex >= CacheCount()) {
    QImage Png;
    if (!Png.loadFromData(Item.Png, "PNG")) return; // damaged picture: nothing to draw
    QImage Converted;
    PngToBitmap32(Png, &Converted);
    Item.CacheIndex = AddToCache(Converted);
  }
  DrawCached(Item.CacheIndex, Canvas, Opacity, X, Y);
}

void TZerbPngImageList::DrawCached(int32_t CacheIndex, TCanvas &Canvas, int32_t Opacity, int32_t X, int32_t Y) {
  if (CacheIndex < 0 || CacheIndex >= CacheCount()) return;
  const QImage &Source = FCache[static_cast<size_t>(CacheIndex)];
  if (Source.isNull()) return;
  Opacity = std::clamp(Opacity, 0, 255);
  if (Opacity == 255) {
    Canvas.StretchDrawImage(Bounds(X, Y, Source.width(), Source.height()), Source);
    return;
  }
  // The master opacity scales every pixel's alpha before blending.
  QImage S = Source;
  // S shares the cached image, and the non-const scanLine call detaches it, so the cache keeps its
  // full alpha. The pixels are non-premultiplied ARGB32, so only alpha needs scaling: alpha 200 at
  // opacity 96 becomes 200*96/255 = 75.
  for (int Row = 0; Row < S.height(); ++Row) {
    QRgb *Line = reinterpret_cast<QRgb *>(S.scanLine(Row));
    for (int Col = 0; Col < S.width(); ++Col)
      Line[Col] = qRgba(qRed(Line[Col]), qGreen(Line[Col]), qBlue(Line[Col]), qAlpha(Line[Col]) * Opacity / 255);
  }
  Canvas.StretchDrawImage(Bounds(X, Y, S.width(), S.height()), S);
}

int32_t TZerbPngImageList::AddToCache(const QImage &Image) {
  if (Image.isNull()) return -1;
  // Converting to 32-bit ARGB lets DrawCached read every scan line as QRgb values.
  FCache.push_back(Image.convertToFormat(QImage::Format_ARGB32));
  return CacheCount() - 1;
}
