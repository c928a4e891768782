// Tests of the Qt canvas on pixels: line and rectangle ends, clipping and saved state, raster
// operations, fonts, and text drawn where it was measured.
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QRawFont>
#include <gtest/gtest.h>

#include "platform/gfx/FontKinds.h"
#include "platform/gfx/QtCanvas.h"

namespace {

// A white 32-bit image with a canvas on it, and a picture of its pixels as text rows
// ('.' white, '#' black, 'r' red, 'g' green, 'b' blue, '?' anything else).
struct Surface {
  QImage Image;
  std::unique_ptr<TQtCanvas> Canvas;
  Surface(int W, int H) : Image(W, H, QImage::Format_RGB32) {
    Image.fill(Qt::white);
    Canvas = std::make_unique<TQtCanvas>(Image);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> Out;
    for (int Y = 0; Y < Image.height(); ++Y) {
      std::string Row;
      for (int X = 0; X < Image.width(); ++X) {
        switch (Image.pixel(X, Y) & 0xFFFFFF) {
        case 0xFFFFFF: Row += '.'; break;
        case 0x000000: Row += '#'; break;
        case 0xFF0000: Row += 'r'; break;
        case 0x008000: Row += 'g'; break;
        case 0x0000FF: Row += 'b'; break;
        default: Row += '?';
        }
      }
      Out.push_back(Row);
    }
    return Out;
  }
  TColor At(int X, int Y) const { return plat::QColorToTColor(QColor::fromRgb(Image.pixel(X, Y))); }
};

} // namespace

TEST(QtCanvas, LinesLeaveOutTheirEndPoint) {
  Surface S(8, 6);
  TCanvas &C = *S.Canvas;
  C.MoveTo(1, 0);
  C.LineTo(5, 0); // 1..4
  C.MoveTo(0, 5);
  C.LineTo(0, 1); // upwards: 5..2
  C.MoveTo(3, 2);
  C.LineTo(6, 5); // diagonal: (3,2) (4,3) (5,4)
  C.MoveTo(7, 3);
  C.LineTo(7, 3); // zero length: nothing
  EXPECT_EQ(C.PenPos(), (TPoint{7, 3}));
  std::vector<std::string> Expected = {
      ".####...", "........", "#..#....", "#...#...", "#....#..", "#.......",
  };
  EXPECT_EQ(S.Rows(), Expected);
}

TEST(QtCanvas, RectanglesLeaveOutRightAndBottomEdges) {
  Surface S(12, 8);
  TCanvas &C = *S.Canvas;
  C.Pen().Color = clBlack;
  C.Brush() = {clRed, bsSolid};
  C.Rectangle(0, 0, 5, 4); // outline 0..4 x 0..3, red inside
  C.Brush() = {clBlue, bsSolid};
  C.FillRect(Rect(6, 0, 9, 2)); // 6..8 x 0..1
  C.Brush() = {clGreen, bsSolid};
  C.FrameRect(Rect(6, 3, 10, 7)); // frame 6..9 x 3..6
  C.Pen().Style = psClear;
  C.Brush() = {clBlack, bsSolid};
  C.Rectangle(0, 5, 4, 8); // no pen: fills 0..2 x 5..6
  std::vector<std::string> Expected = {
      "#####.bbb...", "#rrr#.bbb...", "#rrr#.......", "#####.gggg..",
      "......g..g..", "###...g..g..", "###...gggg..", "............",
  };
  EXPECT_EQ(S.Rows(), Expected);
  EXPECT_EQ(C.Pixels(4, 3), clBlack);
  EXPECT_EQ(C.Pixels(12, 0), -1);
}

TEST(QtCanvas, ClippingOriginAndSavedState) {
  Surface S(10, 6);
  TCanvas &C = *S.Canvas;
  C.Brush() = {clBlack, bsSolid};
  int32_t Level = C.SaveDC();
  C.IntersectClipRect(Rect(1, 1, 9, 5));
  C.ExcludeClipRect(Rect(3, 2, 7, 4));
  C.FillRect(Rect(0, 0, 10, 6));
  C.RestoreDC(Level);
  C.SetWindowOrg({-8, -4});     // logical (0, 0) is device (8, 4)
  C.FillRect(Rect(0, 0, 5, 5)); // only device 8..9 x 4..5 exist
  std::vector<std::string> Expected = {
      "..........", ".########.", ".##....##.", ".##....##.",
      ".#########", // the second fill adds column 9 here
      "........##",
  };
  EXPECT_EQ(S.Rows(), Expected);
  EXPECT_EQ(C.ClipRect(), Rect(-8, -4, 2, 2)); // the surface, in logical coordinates
}

TEST(QtCanvas, XorPenFocusRectAndRasterOpsUndoThemselves) {
  Surface S(10, 10);
  TCanvas &C = *S.Canvas;
  C.Brush() = {RGB(10, 200, 30), bsSolid};
  C.FillRect(Rect(0, 0, 10, 5));
  QImage Before = S.Image.copy();

  C.Pen() = {clWhite, 1, psSolid, pmXor};
  C.MoveTo(0, 2);
  C.LineTo(10, 2);
  EXPECT_EQ(S.At(4, 2), RGB(245, 55, 225));
  C.MoveTo(0, 2);
  C.LineTo(10, 2);
  C.DrawFocusRect(Rect(1, 1, 9, 9));
  EXPECT_NE(S.Image, Before);
  C.DrawFocusRect(Rect(1, 1, 9, 9));
  EXPECT_EQ(S.Image, Before);

  C.Pen().Mode = pmNot;
  C.MoveTo(0, 0);
  C.LineTo(3, 0);
  EXPECT_EQ(S.At(0, 0), RGB(245, 55, 225));

  Surface Src(4, 4);
  Src.Canvas->Brush() = {clWhite, bsSolid};
  Src.Canvas->FillRect(Rect(0, 0, 4, 4));
  C.BitBlt(6, 6, 2, 2, *Src.Canvas, 0, 0, SRCINVERT);
  EXPECT_EQ(S.At(6, 6), clBlack); // white XOR white
  EXPECT_EQ(S.At(5, 6), clWhite);
  Src.Canvas->Brush() = {clRed, bsSolid};
  Src.Canvas->FillRect(Rect(1, 1, 2, 2));
  C.BitBlt(0, 6, 3, 3, *Src.Canvas, 0, 0, SRCCOPY);
  EXPECT_EQ(S.At(1, 7), clRed);
  EXPECT_EQ(S.At(0, 6), clWhite);
  C.BitBlt(0, 6, 3, 3, *Src.Canvas, 0, 0, DSTINVERT);
  EXPECT_EQ(S.At(1, 7), RGB(0, 255, 255));
}

TEST(QtCanvas, FontsResolveToInstalledFamiliesWithConsistentMetrics) {
  struct Case {
    const char *Name;
    const char *Family;
  };
  const Case Cases[] = {
      {"Arial", "Liberation Sans"}, {"times new roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
  Surface S(4, 4);
  TCanvas &C = *S.Canvas;
  for (const Case &K : Cases) {
    C.Font().SetName(K.Name);
    C.Font().SetHeight(-13);
    EXPECT_EQ(QFontInfo(S.Canvas->QtFont()).family().toStdString(), K.Family);
    TTextMetric TM = C.GetTextMetrics();
    EXPECT_EQ(TM.tmHeight, TM.tmAscent + TM.tmDescent);
    EXPECT_GE(TM.tmHeight, 13);
    EXPECT_LE(TM.tmHeight, 17);
  }
  // A positive height is the cell height.
  C.Font().SetName("Arial");
  C.Font().SetHeight(20);
  EXPECT_NEAR(C.GetTextMetrics().tmHeight, 20, 1);
  // Monospaced: every character has the same advance.
  C.Font().SetName("Courier New");
  C.Font().SetHeight(-13);
  EXPECT_EQ(C.TextWidth(u"iiii"), C.TextWidth(u"WWWW"));
}

TEST(QtCanvas, TextExtentIsTheSumOfAdvancesPlusCharacterExtra) {
  Surface S(4, 4);
  TCanvas &C = *S.Canvas;
  C.Font().SetName("Arial");
  C.Font().SetHeight(-16);
  const std::u16string Text = u"AVAWaTo.,\u00e9\u0416";
  for (int32_t Extra : {0, 3}) {
    C.SetTextCharacterExtra(Extra);
    std::vector<int32_t> Ext;
    int32_t Sum = 0;
    for (char16_t Ch : Text) Sum += C.TextWidth(std::u16string(1, Ch));
    EXPECT_EQ(C.TextWidth(Text), Sum); // no kerning: "AV" measures as "A" + "V"
    C.GetTextExtentExPoint(Text, 1000, nullptr, &Ext);
    ASSERT_EQ(Ext.size(), Text.size());
    EXPECT_EQ(Ext.back(), Sum);
    for (std::size_t i = 0; i < Text.size(); ++i)
      EXPECT_EQ(Ext[i] - (i ? Ext[i - 1] : 0), C.TextWidth(Text.substr(i, 1)));
  }
}

TEST(QtCanvas, FontWidthStretchesTheFace) {
  Surface S(4, 4);
  TCanvas &C = *S.Canvas;
  C.Font().SetName("Arial");
  C.Font().SetHeight(-16);
  const int32_t Natural = C.GetTextMetrics().tmAveCharWidth;
  const int32_t NaturalText = C.TextWidth(u"abcdefgh");
  C.Font().SetWidth(Natural * 2);
  EXPECT_NEAR(C.GetTextMetrics().tmAveCharWidth, Natural * 2, 2);
  EXPECT_GT(C.TextWidth(u"abcdefgh"), NaturalText * 3 / 2);
  EXPECT_EQ(C.GetTextMetrics().tmHeight, (C.Font().SetWidth(0), C.GetTextMetrics().tmHeight));
}

TEST(QtCanvas, TextIsDrawnAtTheMeasuredPositions) {
  // Each glyph's ink lies inside the cell its advance gives it, with and without extra.
  for (int32_t Extra : {0, 4}) {
    Surface S(200, 40);
    TCanvas &C = *S.Canvas;
    C.Font().SetName("Courier New");
    C.Font().SetHeight(-20);
    C.Font().SetColor(clBlack);
    C.Brush().Style = bsClear;
    C.SetTextCharacterExtra(Extra);
    const std::u16string Text = u"HIHIH";
    std::vector<int32_t> Ext;
    C.GetTextExtentExPoint(Text, 1000, nullptr, &Ext);
    C.TextOut(10, 5, std::u16string_view(Text));
    int32_t Left = 10;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      int32_t Right = 10 + Ext[i];
      int Ink = 0, Outside = 0;
      for (int Y = 0; Y < 40; ++Y)
        for (int X = 0; X < 200; ++X) {
          if (qGray(S.Image.pixel(X, Y)) > 128) continue;
          bool InCell = X >= Left && X < Right;
          bool InText = X >= 10 && X < 10 + Ext.back();
          if (InCell) ++Ink;
          if (!InText) ++Outside;
        }
      EXPECT_GT(Ink, 10) << "character " << i << " extra " << Extra;
      EXPECT_EQ(Outside, 0);
      Left = Right;
    }
    // The run looks exactly like its characters drawn one by one at the measured edges.
    Surface One(200, 40);
    One.Canvas->Font().Assign(C.Font());
    One.Canvas->Brush().Style = bsClear;
    for (std::size_t i = 0; i < Text.size(); ++i)
      One.Canvas->TextOut(10 + (i ? Ext[i - 1] : 0), 5, std::u16string_view(Text).substr(i, 1));
    EXPECT_TRUE(One.Image == S.Image);
  }
}

TEST(QtCanvas, OpaqueTextFillsItsCellAndClipsToTheRect) {
  Surface S(60, 30);
  TCanvas &C = *S.Canvas;
  C.Font().SetName("Arial");
  C.Font().SetHeight(-12);
  C.Brush() = {clYellow, bsSolid};
  C.TextOut(2, 2, std::u16string_view(u"ab"));
  TSize E = C.TextExtent(u"ab");
  EXPECT_EQ(S.At(2, 2), clYellow);
  EXPECT_NE(S.At(2 + E.cx - 1, 2 + E.cy - 1), clWhite);
  EXPECT_EQ(S.At(2 + E.cx, 2), clWhite);
  EXPECT_EQ(S.At(2, 2 + E.cy), clWhite);
  TRect Box = Rect(30, 0, 40, 30);
  C.Brush() = {clAqua, bsSolid};
  C.ExtTextOut(30, 10, ETO_OPAQUE | ETO_CLIPPED, &Box, u"WWWW");
  EXPECT_EQ(S.At(30, 0), clAqua);
  EXPECT_EQ(S.At(39, 29), clAqua);
  for (int Y = 0; Y < 30; ++Y) EXPECT_EQ(S.At(40, Y), clWhite);
}

TEST(QtCanvas, VerticalLinesArePlottedAsTheirHorizontalTwins) {
  // Vertical runs of a one-pixel line are filled in one go as horizontal runs are: a vertical
  // line of every pen style, length and direction has the pixels of the same horizontal line
  // turned by a quarter.
  for (const TPenStyle style : {psSolid, psDash, psDot, psDashDot, psDashDotDot}) {
    for (int length = 1; length <= 40; ++length) {
      for (const bool backward : {false, true}) {
        SCOPED_TRACE("style " + std::to_string(style) + " length " + std::to_string(length) +
                     (backward ? " backward" : ""));
        Surface across(44, 1), down(1, 44);
        for (Surface *s : {&across, &down}) s->Canvas->Pen().Style = style;
        const int from = backward ? length + 1 : 1, to = backward ? 1 : length + 1;
        across.Canvas->MoveTo(from, 0);
        across.Canvas->LineTo(to, 0);
        down.Canvas->MoveTo(0, from);
        down.Canvas->LineTo(0, to);
        std::string turned;
        for (const std::string &row : down.Rows()) turned += row;
        ASSERT_EQ(turned, across.Rows()[0]);
      }
    }
  }
}

// A document of thousands of font names the system does not have: the first are matched by
// the system one by one, the rest take the family it gives an unknown name and share one
// resolved font, so that the fonts resolved stop growing with the names. Installed names and
// the common names mapped to installed families keep their own.
TEST(QtCanvas, FontNamesPastTheMatchedUnknownOnesShareOneFont) {
  Surface S(4, 4);
  TCanvas &C = *S.Canvas;
  C.Font().SetHeight(-13);
  auto measure = [&](int From, int Count) {
    const uint64_t before = TQtCanvas::FontsResolved();
    for (int i = From; i < From + Count; ++i) {
      C.Font().SetName("fmreader test face " + std::to_string(i));
      EXPECT_GT(C.GetTextMetrics().tmHeight, 0);
    }
    return TQtCanvas::FontsResolved() - before;
  };
  const int budget = TQtCanvas::kMatchedUnknownFamilies;
  EXPECT_LE(measure(0, budget + 10), static_cast<uint64_t>(budget + 2));
  EXPECT_LE(measure(budget + 10, 3 * budget), 2u); // all past the matched ones: one font
  C.Font().SetName("fmreader test face 1");
  const QString matched = QFontInfo(S.Canvas->QtFont()).family();
  C.Font().SetName("fmreader test face " + std::to_string(2 * budget));
  EXPECT_EQ(QFontInfo(S.Canvas->QtFont()).family(), matched);
  C.Font().SetName("Arial");
  EXPECT_EQ(QFontInfo(S.Canvas->QtFont()).family().toStdString(), "Liberation Sans");
  const QString installed = QFontInfo(QFont(QStringLiteral("Liberation Serif"))).family();
  C.Font().SetName("liberation serif");
  EXPECT_EQ(QFontInfo(S.Canvas->QtFont()).family(), installed);
}

// Past the matched unknown names, a name takes the stand-in of its kind as documents describe
// it (an RTF font table's family and pitch): a serif name a serif face, a fixed-pitch one a
// fixed-pitch face; names described as nothing, or not described, keep the common stand-in.
TEST(QtCanvas, FontNamesPastTheMatchedUnknownOnesKeepTheirKind) {
  Surface S(4, 4);
  TCanvas &C = *S.Canvas;
  C.Font().SetHeight(-13);
  // Fills the matched names whatever ran before.
  for (int i = 0; i <= TQtCanvas::kMatchedUnknownFamilies; ++i)
    TQtCanvas::QtFamilyFor("fmreader kind filler " + std::to_string(i));
  auto standIn = [](QFont::StyleHint Hint, bool Fixed) {
    QFont F(QStringLiteral("fmreader no such family"));
    F.setStyleHint(Hint);
    if (Fixed) F.setFixedPitch(true);
    return QFontInfo(F).family();
  };
  const QString serif = standIn(QFont::Serif, false), sans = standIn(QFont::AnyStyle, false);
  ASSERT_NE(serif, sans); // the system has a serif face apart from its common stand-in
  plat::DescribeFontName("Fmreader Georgia", plat::TFontKind::Serif);
  plat::DescribeFontName("Fmreader Consolas", plat::TFontKind::Fixed);
  plat::DescribeFontName("Fmreader Calibri", plat::TFontKind::Sans);
  plat::DescribeFontName("Fmreader Georgia", plat::TFontKind::Sans); // the first description stands
  struct {
    const char *Name;
    QString Family;
    bool Fixed;
  } const cases[] = {
      {"fmreader georgia", serif, false},
      {"Fmreader Consolas", standIn(QFont::TypeWriter, true), true},
      {"Fmreader Calibri", standIn(QFont::SansSerif, false), false},
      {"Fmreader Undescribed", sans, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    C.Font().SetName(c.Name);
    const QFontInfo info(S.Canvas->QtFont());
    EXPECT_EQ(info.family().toStdString(), c.Family.toStdString());
    // Fixed pitch as drawn: the font database's flag is not set for every monospaced face.
    const QFontMetrics metrics(S.Canvas->QtFont());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiiiii")) ==
                  metrics.horizontalAdvance(QStringLiteral("MMMMMMMM")),
              c.Fixed);
    EXPECT_GT(C.GetTextMetrics().tmHeight, 0);
  }
}

// A symbol font's bytes draw as its glyphs U+F000 + byte in every code page; where the font has
// no such glyph (the symbol font is not installed), the character shows as the byte itself, as
// a stand-in face shows a symbol font's bytes, measured and drawn alike.
TEST(QtCanvas, SymbolFontBytesAreGlyphsNotTextOfThePage) {
  for (int page : {1252, 932}) {
    SCOPED_TRACE(page);
    Surface Sym(40, 20), Byte(40, 20);
    for (Surface *s : {&Sym, &Byte}) {
      s->Canvas->Font().SetHeight(-13);
      s->Canvas->Font().SetDefaultCodePage(page);
    }
    Sym.Canvas->Font().SetName("Wingdings");
    Sym.Canvas->Font().SetCharset(SYMBOL_CHARSET);
    EXPECT_EQ(Sym.Canvas->DecodeAnsi("\xFC\tJ"), u"\uF0FC\t\uF04A");
    const QString family = QFontInfo(Sym.Canvas->QtFont()).family();
    QRawFont raw = QRawFont::fromFont(Sym.Canvas->QtFont());
    if (raw.supportsCharacter(QChar(0xF0FC))) GTEST_SKIP() << "a symbol font is installed";
    Byte.Canvas->Font().SetName(family.toStdString());
    Byte.Canvas->Font().SetCharset(ANSI_CHARSET);
    EXPECT_EQ(Sym.Canvas->TextWidth("\xFC\xFC"), Byte.Canvas->TextWidth("\xFC\xFC"));
    Sym.Canvas->TextOut(2, 2, std::string_view("\xFC\xFC"));
    Byte.Canvas->TextOut(2, 2, std::string_view("\xFC\xFC"));
    EXPECT_EQ(Sym.Rows(), Byte.Rows());
    EXPECT_NE(Sym.Rows(), Surface(40, 20).Rows()); // something was drawn
  }
}
