// Partly selected runs in right-to-left paragraphs on the Qt canvas: the selected characters
// are painted where the character placement put them, and hit tests at every caret position
// give that position back.
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

using TSpans = std::vector<std::pair<int, int>>; // [left, right) x ranges

// Painted looks for the pixel qRgb(0, 0xC0, 0), so this value and that check must change together;
// white fill, black text and the spelling mark never produce it.
constexpr TColor kSel = 0x00C000; // a green nothing else paints

// Builds a one-item document with the given text, formatted into draw lines on a Qt canvas drawing
// into Image. Members are destroyed in reverse order, so D, Style, Canvas and Image are gone
// before App, which was declared first.
struct TRtlDoc {
  std::unique_ptr<QGuiApplication> App;
  QImage Image{420, 200, QImage::Format_RGB32};
  std::unique_ptr<TQtCanvas> Canvas;
  TRVStyle Style;
  std::unique_ptr<TRVLayoutRootData> D;
  // The paragraph direction given to the style; Apply reuses it so measuring uses the direction
  // the layout used.
  TRVBiDiMode Para;
  TRtlDoc(const std::u16string &Text, int Width = 420, TRVBiDiMode APara = rvbdRightToLeft) : Para(APara) {
    static int argc = 1;
    static char name[] = "test_richdoc_view";
    static char *argv[] = {name, nullptr};
    // A QGuiApplication is created only when none exists yet, and App owns only that one; the
    // static argc and argv live at least as long as the application object.
    if (!QGuiApplication::instance()) App = std::make_unique<QGuiApplication>(argc, argv);
    // The image starts white so that after drawing, only the selection background has the
    // selection colour.
    Image.fill(Qt::white);
    Canvas = std::make_unique<TQtCanvas>(Image);
    TFontInfo &f = *Style.TextStyles()->ItemAt(0);
    f.Unicode = true;
    f.Size = 14;
    Style.ParaStyles()->ItemAt(0)->BiDiMode = Para;
    // Active and inactive selections get the same colours, so the painted colour does not depend
    // on focus.
    Style.SelColor = Style.InactiveSelColor = kSel;
    Style.SelTextColor = Style.InactiveSelTextColor = clBlack;
    D = std::make_unique<TRVLayoutRootData>(&Style, Canvas.get());
    D->Width = Width;
    D->Height = 200;
    D->AddTextRaw(WideToRawBytes(Text), 0, {}, 0);
    // Format breaks the text into draw lines at Width; every test reads DrawLines after this.
    D->Format();
  }
  // Sets the canvas to text style 0 and the paragraph direction, so the placement and caret calls
  // that follow measure with the font used for drawing.
  void Apply() { Style.ApplyTextStyle(*Canvas, 0, Para, false); }
  // The display text of draw item J as raw bytes, the form the placement helpers take.
  std::string Text(int32_t J) {
    return MakeDisplayText(D->DrawLines.GetDrawItemText(J, *D), *Style.TextStyles()->ItemAt(0), false, false, false);
  }
};

// Selection-coloured spans of one pixel row.
TSpans Painted(const QImage &Img, int Y) {
  // Runs of adjacent selection-coloured pixels are merged into half-open spans: green at x 10, 11,
  // 12 and 15 gives {10,13} and {15,16}.
  TSpans r;
  for (int x = 0; x < Img.width(); ++x) {
    if (Img.pixel(x, Y) != qRgb(0, 0xC0, 0)) continue;
    if (!r.empty() && r.back().second == x) r.back().second = x + 1;
    else r.emplace_back(x, x + 1);
  }
  return r;
}

// Where the placement puts characters From..To (1-based) of Text, as merged x ranges from
// Origin: the boxes come from the placement's visual order and advances.
TSpans Expected(TCanvas &Canvas, const std::string &Text, int From, int To, int Origin) {
  // pl.Order[p] is the visual slot of logical character p, and pl.Dx holds advances in visual
  // order.
  const std::u16string w = RawToWide(Text);
  TCharacterPlacement pl;
  EXPECT_TRUE(Canvas.GetCharacterPlacement(w, 0, pl));
  std::vector<int> visualLeft(w.size() + 1, 0);
  std::vector<int> byVisual(w.size());
  for (size_t p = 0; p < w.size(); ++p) byVisual[static_cast<size_t>(pl.Order[p])] = static_cast<int>(p);
  // visualLeft is the prefix sum of the advances: Dx 5, 6, 7 give 0, 5, 11, 18, so the character
  // in visual slot 1 covers [5, 11).
  for (size_t v = 0; v < w.size(); ++v) visualLeft[v + 1] = visualLeft[v] + pl.Dx[v];
  TSpans boxes;
  for (int c = From; c <= To; ++c) {
    const auto v = static_cast<size_t>(pl.Order[static_cast<size_t>(c - 1)]);
    boxes.emplace_back(Origin + visualLeft[v], Origin + visualLeft[v + 1]);
  }
  // Boxes are sorted by left edge so that touching or overlapping ones end up next to each other
  // for merging.
  std::sort(boxes.begin(), boxes.end());
  TSpans r;
  for (const auto &b : boxes) {
    // A zero-width box adds no pixels, so it is dropped rather than allowed to split or start a
    // span.
    if (b.first == b.second) continue;
    // Boxes that touch (second equal to the next first) or overlap become one span, matching how
    // Painted sees contiguous pixels.
    if (!r.empty() && r.back().second >= b.first) r.back().second = std::max(r.back().second, b.second);
    else r.push_back(b);
  }
  return r;
}

TEST(RtlSelection, SelectedCharactersArePaintedAtTheirVisualPlaces) {
  struct TCase {
    const char *Name;
    std::u16string Text;
    int From, To; // draw-item characters, 1-based
    size_t Pieces;
    bool OneDirection; // the selection's ends are then its caret positions
    TRVBiDiMode Para = rvbdRightToLeft;
  };
  const std::vector<TCase> cases = {
      {"Hebrew, the middle letters", u"\u05E9\u05DC\u05D5\u05DD", 2, 3, 1, true},
      {"Hebrew, from the first letter over the space", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 1, 6, 1,
       true},
      {"Arabic, the last letters", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643", 4, 8, 1, true},
      {"a Latin word inside Hebrew: two pieces", u"\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD", 4, 7, 2,
       false},
      // The canvas places right-to-left characters in visual order in any paragraph.
      // (The caret before the word's first letter is the caret after the space.)
      {"a Hebrew word in a paragraph without a direction", u"abc \u05E9\u05DC\u05D5\u05DD", 5, 6, 1, false,
       rvbdUnspecified},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRtlDoc t(c.Text, 420, c.Para);
    ASSERT_EQ(t.D->DrawLines.Count(), 1);
    const TRVDrawLineInfo &d = *t.D->DrawLines[0];
    // Offsets are caret positions before characters, 1-based, so ending at To + 1 puts the end
    // after character To.
    t.D->SelectRange(0, c.From, 0, c.To + 1);
    t.D->DrawDocument(*t.Canvas, {0, 0, t.Image.width(), t.Image.height()});
    // One pixel below the line top lies inside the selection background of this single line.
    const TSpans painted = Painted(t.Image, d.Top + 1);
    t.Apply();
    const std::string text = t.Text(0);
    // The text of the draw item starts SpaceExtra pixels right of the line's left edge.
    const TSpans expected = Expected(*t.Canvas, text, c.From, c.To, d.Left + d.SpaceExtra);
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(painted.size(), c.Pieces);
    // In a run of one direction the selection is one box whose right edge is the caret before From
    // and left edge the caret after To: for From 2, To 3 that is caret[1] and caret[3].
    if (c.OneDirection && painted.size() == 1) {
      std::vector<int> caret;
      // The caret positions span the item's width without SpaceExtra, the same width the text is
      // drawn in.
      ASSERT_TRUE(GetCaretPositions(*t.Canvas, text, caret, d.Width - d.SpaceExtra, rifUnicode));
      EXPECT_EQ(painted[0].second, d.Left + d.SpaceExtra + caret[static_cast<size_t>(c.From - 1)]);
      EXPECT_EQ(painted[0].first, d.Left + d.SpaceExtra + caret[static_cast<size_t>(c.To)]);
    }
  }
}

// Characters 4..7 of this text (space, "abc") have a Latin word inside a right-to-left run, so
// their background must come out as two separate painted pieces.
TEST(RtlSelection, DrawTextRangePlacedPaintsEachPieceOpaque) {
  TRtlDoc t(u"x");
  t.Apply();
  const std::string text = WideToRawBytes(u"\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD");
  const int width = t.Canvas->TextWidth(RawToWide(text));
  // The image is cleared so only pixels from this call are counted.
  t.Image.fill(Qt::white);
  t.Canvas->Brush().Style = bsSolid;
  t.Canvas->Brush().Color = kSel;
  ASSERT_TRUE(DrawTextRangePlaced(20, 100, width, true, 4, 7, *t.Canvas, text, 20, rifUnicode));
  const TSpans painted = Painted(t.Image, 101);
  EXPECT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted, Expected(*t.Canvas, text, 4, 7, 20));
  // Given a width other than the text's measured width, the call returns false.
  EXPECT_FALSE(DrawTextRangePlaced(20, 100, width + 5, true, 4, 7, *t.Canvas, text, 20, rifUnicode));
}

TEST(RtlSelection, AMisspelledWordIsMarkedUnderItsCharacters) {
  // The second Hebrew word (characters 6..9) is misspelled.
  TRtlDoc t(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D6\u05D4");
  // The mark is searched for below as the pixel qRgb(0xFF, 0, 0).
  t.Style.LiveSpellingColor = 0x0000FF;
  TCustomRVItemInfo *item = t.D->ItemAt(0);
  item->WordPainters = std::make_unique<std::vector<TRVWordPainter>>();
  // Start 6 and length 4 mark characters 6..9, the second Hebrew word.
  item->WordPainters->push_back({6, 4});
  t.D->DrawDocument(*t.Canvas, {0, 0, t.Image.width(), t.Image.height()});
  const TRVDrawLineInfo &d = *t.D->DrawLines[0];
  // Starting out of range means that if no mark pixel is found, lo stays at the image width and hi
  // at -1, and the checks fail.
  int lo = t.Image.width(), hi = -1;
  for (int y = d.Top; y < d.Top + d.Height; ++y)
    for (int x = 0; x < t.Image.width(); ++x)
      if (t.Image.pixel(x, y) == qRgb(0xFF, 0, 0)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  t.Apply();
  const TSpans word = Expected(*t.Canvas, t.Text(0), 6, 9, d.Left + d.SpaceExtra);
  ASSERT_EQ(word.size(), 1u);
  EXPECT_EQ(lo, word[0].first);
  // The right end of the mark may stop up to two pixels short of the word's right edge.
  EXPECT_GE(hi, word[0].second - 2);
  EXPECT_LE(hi, word[0].second);
}

TEST(RtlSelection, HitTestsGiveEveryCaretPositionBack) {
  // Names starting with "all" hold right-to-left words only: their caret positions then walk
  // from right to left without a step back (a space between the words is placed right to
  // left too).
  const std::vector<std::pair<const char *, std::u16string>> cases = {
      {"all Hebrew over several lines",
       u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D6\u05D4 \u05E1\u05E4\u05E8 \u05D8\u05D5\u05D1 "
       u"\u05DE\u05D0\u05D5\u05D3"},
      {"all Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A \u0627\u0644\u0643\u062A\u0627\u0628"},
      {"Latin words inside Hebrew", u"\u05E9\u05DC\u05D5\u05DD abc de \u05E2\u05D5\u05DC\u05DD"},
      {"Hebrew words in a paragraph without a direction", u"abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD de"},
  };
  for (const auto &[name, text] : cases) {
    SCOPED_TRACE(name);
    // Width 140 forces the long texts onto several lines; names containing "without" get a
    // paragraph with no direction.
    TRtlDoc t(text, 140, std::string(name).find("without") == std::string::npos ? rvbdRightToLeft : rvbdUnspecified);
    for (int32_t j = 0; j < t.D->DrawLines.Count(); ++j) {
      const TRVDrawLineInfo &d = *t.D->DrawLines[j];
      t.Apply();
      const std::string disp = t.Text(j);
      std::vector<int> caret;
      ASSERT_TRUE(GetCaretPositions(*t.Canvas, disp, caret, d.Width - d.SpaceExtra, rifUnicode)) << j;
      // Only for the right-to-left-only cases must each caret lie strictly left of the one before.
      if (std::string(name).rfind("all", 0) == 0)
        for (int32_t k = 0; k < d.Length; ++k)
          EXPECT_GT(caret[static_cast<size_t>(k)], caret[static_cast<size_t>(k + 1)]) << "draw item " << j;
      for (int32_t k = 0; k <= d.Length; ++k) {
        int32_t dn = -1, offs = -1;
        // A hit test at a caret's x must return that draw item and offset k + 1, offsets being
        // 1-based.
        t.D->FindDrawItemAt(d.Left + d.SpaceExtra + caret[static_cast<size_t>(k)], d.Top + 2, dn, offs, false);
        EXPECT_EQ(dn, j) << "caret " << k;
        EXPECT_EQ(offs, k + 1) << "draw item " << j << ", caret " << k;
      }
    }
  }
}

} // namespace
