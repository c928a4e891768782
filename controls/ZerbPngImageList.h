#pragma once
// An image list of PNG pictures with alpha, drawn blended over what lies beneath at full
// or reduced opacity. Each PNG is decoded once, on first use, and the result cached.
#include <QByteArray>
#include <QImage>
#include <vector>

#include "platform/gfx/Canvas.h"

class TZerbPngImageList {
public:
  // The number of PNG items.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Appends an item holding the PNG file bytes (not decoded yet); returns its index.
  int32_t AddPng(const QByteArray &Png);

  // The list's drawing operation: opacity 255 when enabled, else 96.
  void Draw(TCanvas &Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled);
  // Draws item Index at (X, Y) with Opacity 0..255. Nothing for an index outside the list,
  // an item of fewer than 2 bytes, or bytes that are not a PNG picture.
  void DrawItem(int32_t Index, TCanvas &Canvas, int32_t Opacity, int32_t X, int32_t Y);
  void DrawCached(int32_t CacheIndex, TCanvas &Canvas, int32_t Opacity, int32_t X, int32_t Y);
  // Stores a converted image; returns its cache index, or -1 for an empty image.
  int32_t AddToCache(const QImage &Image);
  int32_t CacheCount() const { return static_cast<int32_t>(FCache.size()); }

private:
  struct TItem {
    int32_t CacheIndex = -1;
    QByteArray Png;
  };
  std::vector<TItem> FItems;
  std::vector<QImage> FCache;
};
