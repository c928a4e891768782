// Backgrounds on paper: the picture is converted from screen to device pixels and drawn
// scaled; tiles start at the area's corner because paper does not scroll.
#include <algorithm>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Graphics.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFuncs.h"

void DrawBackgroundForPrinting(TCanvas &Canvas, const TRect &DrawRect, TGraphic *Picture, TBackgroundStyle Style,
                               TColor Color, const TRVDeviceScale &Scale, const TRect &AreaRect) {
  // An empty or inverted rectangle returns before SaveDC, so no RestoreDC is owed.
  if (DrawRect.Left >= DrawRect.Right || DrawRect.Top >= DrawRect.Bottom) return;
  const int32_t saved = Canvas.SaveDC();
  Canvas.IntersectClipRect(DrawRect);
  const bool hasPicture = Picture && !Picture->Empty() && Style != bsNoBitmap;
  // The colour shows where the picture does not cover the area.
  if (Color != clNone && (!hasPicture || Style >= bsCentered)) {
    Canvas.Brush().Style = bsSolid;
    Canvas.Brush().Color = ColorToRGB(Color);
    Canvas.FillRect(DrawRect);
  }
  if (hasPicture) {
    // A picture that may be transparent is drawn over the colour it is given.
    std::unique_ptr<TBitmap> backed;
    TGraphic *g = Picture;
    // Without a colour the picture is drawn as it is, transparent parts included.
    if (Color != clNone && GraphicMayBeTransparent(*Picture)) {
      backed = std::make_unique<TBitmap>(Picture->Width(), Picture->Height());
      TCanvas &bc = backed->Canvas();
      bc.Brush().Style = bsSolid;
      bc.Brush().Color = ColorToRGB(Color);
      bc.FillRect({0, 0, Picture->Width(), Picture->Height()});
      bc.StretchDraw({0, 0, Picture->Width(), Picture->Height()}, *Picture);
      g = backed.get();
    }
    // Tile sizes are kept at least 1 so the tiling loops always advance, even on a very small
    // device scale.
    const int32_t tw = std::max(ScreenToDeviceX(g->Width(), Scale), 1);
    const int32_t th = std::max(ScreenToDeviceY(g->Height(), Scale), 1);
    const int32_t aw = AreaRect.Right - AreaRect.Left, ah = AreaRect.Bottom - AreaRect.Top;
    auto tile = [&](int32_t X, int32_t Y) { DrawGraphicScaled(Canvas, X, Y, true, *g, Scale, -1, -1); };
    switch (Style) {
    // The stretched picture fills the whole AreaRect; the clip limits it to DrawRect.
    case bsStretched: Canvas.StretchDraw(AreaRect, *g); break;
    case bsTiled:
    case bsTiledAndScrolled: {
      const TRect r{DrawRect.Left - AreaRect.Left, DrawRect.Top - AreaRect.Top, DrawRect.Right - AreaRect.Left,
                    DrawRect.Bottom - AreaRect.Top};
      // Tiles start only at the area's corner, never before it. With th 300, r.Top 450 and
      // r.Bottom 900, j runs 1 and 2, drawing at AreaRect.Top + 300 and + 600; j 3 starts at 900
      // and is not drawn.
      for (int32_t j = std::max(r.Top, 0) / th; j * th < r.Bottom; ++j)
        for (int32_t i = std::max(r.Left, 0) / tw; i * tw < r.Right; ++i)
          tile(AreaRect.Left + i * tw, AreaRect.Top + j * th);
      break;
    }
    // Passing -1 sizes to DrawGraphicScaled draws each placement at the picture's own size
    // converted to device pixels, the same tw by th used for positioning.
    case bsCentered: tile(AreaRect.Left + (aw - tw) / 2, AreaRect.Top + (ah - th) / 2); break;
    case bsTopLeft: tile(AreaRect.Left, AreaRect.Top); break;
    case bsTopRight: tile(AreaRect.Right - tw, AreaRect.Top); break;
    case bsBottomLeft: tile(AreaRect.Left, AreaRect.Bottom - th); break;
    case bsBottomRight: tile(AreaRect.Right - tw, AreaRect.Bottom - th); break;
    default: break;
    }
  }
  Canvas.RestoreDC(saved);
}

void TRVBackground::DrawForPrinting(TCanvas &Canvas, const TRect &DrawRect, TColor Color, const TRVDeviceScale &Scale,
                                    const TRect &AreaRect) const {
  // The print path always uses Bitmap, never the palette copy.
  DrawBackgroundForPrinting(Canvas, DrawRect, Bitmap.get(), Style, Color, Scale, AreaRect);
}
