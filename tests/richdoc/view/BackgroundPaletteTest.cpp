// The background's picture: copies it takes of pictures handed to it, and the copies made
// for a palette that drawing then uses.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

// A document that answers a palette and a palette action.
class TPaletteDoc : public TRVLayoutRootData {
public:
  TPaletteDoc(TRVStyle *Style, TCanvas *Canvas) : TRVLayoutRootData(Style, Canvas) {}
  TRVPaletteAction Action = rvpaDoNothing;
  const void *Palette = nullptr;
  const void *GetLogPalette() override { return Palette; }
  TRVPaletteAction GetDoInPaletteMode() override { return Action; }
};

const char GPalette[] = "a logical palette";

TEST(BackgroundPalette, CopiesAreMadeOnlyForTheCopyingActionsWithAPalette) {
  struct TCase {
    const char *Name;
    TRVPaletteAction Action;
    bool WithPalette, WithPicture;
    bool Copy;
  };
  const std::vector<TCase> cases = {
      {"copies", rvpaCreateCopies, true, true, true},
      {"copies, bitmaps also for other pictures", rvpaCreateCopiesEx, true, true, true},
      {"assigning the palette changes nothing in 32-bit pixels", rvpaAssignPalette, true, true, false},
      {"nothing to do", rvpaDoNothing, true, true, false},
      {"no palette on this display", rvpaCreateCopies, false, true, false},
      {"no picture", rvpaCreateCopies, true, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRVStyle style;
    TTestCanvas canvas;
    TPaletteDoc doc(&style, &canvas);
    doc.Action = c.Action;
    doc.Palette = c.WithPalette ? GPalette : nullptr;
    TRVBackground b;
    b.Style = bsTiled;
    if (c.WithPicture) b.Bitmap = std::make_unique<TBitmap>(6, 4);
    b.PaletteCopy = std::make_unique<TBitmap>(1, 1); // a stale copy is always dropped
    doc.ApplyBackgroundPalette(b);
    EXPECT_EQ(b.PaletteCopy != nullptr, c.Copy);
    EXPECT_EQ(doc.StateFlags & dsPaletteApplying, 0u);
    if (c.Copy) {
      EXPECT_EQ(b.PaletteCopy->Width(), 6);
      EXPECT_EQ(b.PaletteCopy->Height(), 4);
      EXPECT_EQ(*b.PaletteCopy->Pixels(), *b.Bitmap->Pixels());
    }
  }
}

TEST(BackgroundPalette, DrawingUsesThePaletteCopy) {
  TRVBackground b;
  b.Style = bsTopLeft;
  b.Bitmap = std::make_unique<TBitmap>(10, 10);
  b.PaletteCopy = std::make_unique<TBitmap>(5, 5);
  TTestCanvas canvas;
  b.Draw(canvas, {0, 0, 20, 20}, true, clNone, 20, 20, 0, 0, 0, 0);
  EXPECT_EQ(canvas.RecordLines(), std::vector<std::string>{"copy 0,0,5,5 from 0,0,5,5 rop=00CC0020 clip=0,0,20,20"});
}

TEST(BackgroundPalette, AssignImageKeepsACopyOfItsOwn) {
  TRVStyle style;
  TTestCanvas canvas;
  TPaletteDoc doc(&style, &canvas);
  doc.Action = rvpaCreateCopies;
  doc.Palette = GPalette;
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "with Copy" : "without Copy");
    TRVBackground b;
    auto source = std::make_unique<TBitmap>(3, 2);
    source->Image().fill(qRgb(10, 20, 30));
    b.AssignImage(source.get(), &doc, copy);
    ASSERT_NE(b.GetImage(), nullptr);
    EXPECT_NE(b.GetImage(), source.get());
    EXPECT_EQ(*b.GetImage()->Pixels(), *source->Pixels());
    ASSERT_NE(b.PaletteCopy, nullptr);
    // The caller's picture goes away; the background's stays whole.
    source.reset();
    EXPECT_EQ(b.GetImage()->Width(), 3);
    // Its own picture handed back is kept as it is.
    TBitmap *own = b.GetImage();
    b.AssignImage(own, nullptr, copy);
    EXPECT_EQ(b.GetImage(), own);
    // A picture of another kind becomes a bitmap of its pixels; none removes the picture.
    std::unique_ptr<TGraphic> png = plat::CreateGraphic("TPNGObject");
    ASSERT_NE(png, nullptr);
    png->Assign(*own);
    b.AssignImage(png.get(), nullptr, copy);
    ASSERT_NE(b.GetImage(), nullptr);
    EXPECT_EQ(b.GetImage()->Width(), 3);
    EXPECT_EQ(b.PaletteCopy, nullptr); // no document, no palette copy
    b.AssignImage(nullptr, &doc, copy);
    EXPECT_EQ(b.GetImage(), nullptr);
    EXPECT_EQ(b.PaletteCopy, nullptr);
  }
}

} // namespace
