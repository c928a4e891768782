// Painting a document, table or cell background: a colour and a picture in one of the
// placement styles, clipped to the part being painted.
#include "richdoc/model/CRVData.h"
#include "platform/gfx/Graphics.h"

// True only when no picture style is set and no picture is held; a picture held under bsNoBitmap
// still counts as not empty.
bool TRVBackground::IsEmpty() const { return Style == bsNoBitmap && (!Bitmap || Bitmap->Empty()); }

// Unlike IsEmpty, this needs both a picture style and a non-empty picture.
bool TRVBackground::HasImage() const { return Style != bsNoBitmap && Bitmap && !Bitmap->Empty(); }

// The test Style >= bsCentered is the same one Draw uses to decide that the colour fill is needed
// under the picture.
bool TRVBackground::LeavesGaps() const {
  return Bitmap && !Bitmap->Empty() && (Bitmap->Transparent() || Style >= bsCentered);
}

// Matches Draw, where only bsTiledAndScrolled shifts the picture by ScrollX and ScrollY.
bool TRVBackground::StaysFixedOnScroll() const {
  return Bitmap && !Bitmap->Empty() && Style != bsNoBitmap && Style != bsTiledAndScrolled;
}

void TRVBackground::FreeImages() {
  Bitmap.reset();
  PaletteCopy.reset();
}

// A null or empty Picture leaves no picture at all, because the null copy replaces Bitmap.
void TRVBackground::AssignImage(const TGraphic *Picture, TCustomRVData *Document, bool Copy) {
  // Assigning our own bitmap would free it in FreeImages before it could be copied.
  if (Picture && Picture == Bitmap.get()) return;
  // Always a copy of our own: a picture shared with the caller would be freed twice.
  std::unique_ptr<TBitmap> copy;
  // The copy is finished before FreeImages runs, so a Picture that is our own PaletteCopy is still
  // alive while it is being copied.
  if (Picture && !Picture->Empty()) {
    copy = std::make_unique<TBitmap>();
    if (Picture->Pixels()) {
      copy->Assign(*Picture);
    } else {
      // A picture without pixels of its own (a metafile) is drawn into a bitmap of its size.
      copy->SetSize(Picture->Width(), Picture->Height());
      const_cast<TGraphic *>(Picture)->Draw(copy->Canvas(), {0, 0, Picture->Width(), Picture->Height()});
    }
  }
  FreeImages();
  Bitmap = std::move(copy);
  // Without a Document the palette copy freed in FreeImages is not rebuilt.
  if (Document) ApplyPalette(Document->GetDoInPaletteMode(), Document->GetLogPalette());
}

void TRVBackground::ApplyPalette(TRVPaletteAction Action, const void *LogPalette) {
  // Any old copy is dropped first, so every return below leaves no stale copy behind.
  PaletteCopy.reset();
  if (!Bitmap || Bitmap->Empty() || !LogPalette) return;
  // Only these two actions keep a second bitmap; Draw uses it instead of Bitmap whenever it is
  // non-empty.
  if (Action == rvpaCreateCopies || Action == rvpaCreateCopiesEx) {
    PaletteCopy = std::make_unique<TBitmap>();
    PaletteCopy->Assign(*Bitmap);
  }
}

namespace {

// Floor division: tiles left of or above the area origin count from -1.
int32_t FloorDiv(int32_t A, int32_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

} // namespace

void TRVBackground::Draw(TCanvas &Canvas, const TRect &DrawRect, bool Clip, TColor Color, int32_t AreaHeight,
                         int32_t AreaWidth, int32_t AreaTop, int32_t AreaLeft, int32_t ScrollY, int32_t ScrollX) const {
  // A saved level of 0 means nothing was saved, and TRestore then leaves the canvas alone.
  int32_t saved = 0;
  if (Clip) {
    saved = Canvas.SaveDC();
    Canvas.IntersectClipRect(DrawRect);
    // All drawing below uses coordinates with DrawRect's top-left corner as 0,0; this shift makes
    // them land on DrawRect when Clip is set.
    Canvas.MoveWindowOrg(-DrawRect.Left, -DrawRect.Top);
  }
  // Restores the canvas on every exit, including the early return after the colour fill.
  struct TRestore {
    TCanvas &C;
    int32_t Level;
    ~TRestore() {
      if (Level) C.RestoreDC(Level);
    }
  } restore{Canvas, saved};

  // r is DrawRect in the area's own coordinates. For example, AreaLeft 100 and DrawRect.Left 130
  // give r.Left 30, so a blit at -r.Left = -30 puts the picture's left edge on the area's left
  // edge.
  const TRect r{DrawRect.Left - AreaLeft, DrawRect.Top - AreaTop, DrawRect.Right - AreaLeft, DrawRect.Bottom - AreaTop};
  const bool picture = Bitmap && !Bitmap->Empty();
  // The colour is painted only where the area can show through: no picture, a transparent one,
  // bsNoBitmap, or a style from bsCentered on.
  if (Color != clNone && (!picture || Bitmap->Transparent() || Style == bsNoBitmap || Style >= bsCentered)) {
    Canvas.Brush().Style = bsSolid;
    Canvas.Brush().Color = ColorToRGB(Color);
    Canvas.FillRect({0, 0, DrawRect.Right - DrawRect.Left, DrawRect.Bottom - DrawRect.Top});
  }
  if (!picture || Style == bsNoBitmap) return;
  TBitmap &bmp = PaletteCopy && !PaletteCopy->Empty() ? *PaletteCopy : *Bitmap;
  const int32_t w = bmp.Width(), h = bmp.Height();
  auto blit = [&](int32_t X, int32_t Y) { Canvas.BitBlt(X, Y, w, h, bmp.Canvas(), 0, 0, SRCCOPY); };
  switch (Style) {
  case bsStretched: Canvas.StretchDraw({-r.Left, -r.Top, -r.Left + AreaWidth, -r.Top + AreaHeight}, bmp); break;
  case bsTiled:
  case bsTiledAndScrolled: {
    const int32_t sx = Style == bsTiledAndScrolled ? ScrollX : 0;
    const int32_t sy = Style == bsTiledAndScrolled ? ScrollY : 0;
    // FloorDiv picks the tiles that overlap r, including partial ones. With h 50, sy 0 and r.Top
    // -20, j starts at -1 and that tile is blitted at y = -50 - 0 + 20 = -30, so it covers the
    // first 20 pixels of DrawRect.
    for (int32_t j = FloorDiv(sy + r.Top, h); j <= FloorDiv(sy + r.Bottom, h); ++j)
      for (int32_t i = FloorDiv(sx + r.Left, w); i <= FloorDiv(sx + r.Right, w); ++i)
        blit(i * w - sx - r.Left, j * h - sy - r.Top);
    break;
  }
  // Integer halving puts the odd pixel of a size difference on the right or bottom.
  case bsCentered: blit((AreaWidth - w) / 2 - r.Left, (AreaHeight - h) / 2 - r.Top); break;
  case bsTopLeft: blit(-r.Left, -r.Top); break;
  case bsTopRight: blit(AreaWidth - w - r.Left, -r.Top); break;
  case bsBottomLeft: blit(-r.Left, AreaHeight - h - r.Top); break;
  case bsBottomRight: blit(AreaWidth - w - r.Left, AreaHeight - h - r.Top); break;
  default: break;
  }
}
