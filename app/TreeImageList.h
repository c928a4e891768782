#pragma once
// The notes tree's icons (16 x 16) as an image list: the list that RVF bullets and hotspots
// and the note map's boxes draw from. It reads the icons where the window keeps them, so the
// icons that notes bring are in it as soon as they are in the tree.
#include <QIcon>
#include <vector>

#include "richdoc/model/RVItem.h"

class TTreeImageList : public TCustomImageList {
public:
  explicit TTreeImageList(std::vector<QIcon> &Icons) : FIcons(Icons) {}
  int32_t Width() const override { return 16; }
  int32_t Height() const override { return 16; }
  int32_t Count() const override { return static_cast<int32_t>(FIcons.size()); }
  // Image Index at its size; ILD_BLEND50 blends it half with Foreground (a selected hotspot).
  void DrawEx(TCanvas &Canvas, int32_t Index, int32_t X, int32_t Y, TColor Background, TColor Foreground,
              uint32_t Style) override;
  // Image Index as a 16 x 16 picture (null when out of range): its colours in the list's
  // colour depth, its transparent parts kept (the mask).
  QImage Image(int32_t Index) const;
  // The colour depth of the images: 8 bits (a colour table), 16, 24 or 32 bits a pixel.
  QImage::Format ColorDepth() const { return FDepth; }
  // Empties the list; its images have that depth from then on.
  void Recreate(QImage::Format Depth);

private:
  std::vector<QIcon> &FIcons;
  QImage::Format FDepth = QImage::Format_ARGB32;
};
