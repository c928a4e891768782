#pragma once
// The window's two image lists for annotation markers: 16 x 16 icons for markers 16 pixels
// high and 16 x 10 ones for the others. Indexes 0-9 are closed notes in ten colours, 10-19 the
// same notes opened.
#include <QImage>
#include <vector>

#include "richdoc/model/RVItem.h"

class TDrawnImageList : public TCustomImageList {
public:
  TDrawnImageList(int32_t Width, int32_t Height, std::vector<QImage> Images);
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  int32_t Count() const override { return static_cast<int32_t>(FImages.size()); }
  void DrawEx(TCanvas &Canvas, int32_t Index, int32_t X, int32_t Y, TColor Background, TColor Foreground,
              uint32_t Style) override;
  const QImage *Image(int32_t Index) const;

private:
  int32_t FWidth, FHeight;
  std::vector<QImage> FImages;
};

TDrawnImageList &AnnotationLargeImages();
TDrawnImageList &AnnotationSmallImages();
