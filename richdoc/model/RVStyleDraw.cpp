// Drawing with styles: fonts and colours on a canvas, text runs, borders, backgrounds and
// the style sheet's drawing entry points.
#include <cmath>

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {
// Unicode runs are stored as raw bytes, two per UTF-16 unit, so the length is rounded down to even
// and an odd trailing byte is dropped (7 bytes give 3 characters). Other runs are decoded with the
// canvas's ANSI decoding.
std::u16string RunText(std::string_view S, bool Unicode, const TCanvas &Canvas) {
  if (Unicode) return RawToWide(S.substr(0, S.size() & ~std::size_t(1)));
  return Canvas.DecodeAnsi(S);
}
} // namespace

// ---- putting a text style on a canvas ----

TFont TCustomRVFontInfo::FillLogFont(TCanvas &Canvas, bool CanUseCustomPPI) const {
  // The font is built without touching the canvas. The height is negative, meaning a pixel height
  // of points times PPI over 72: 10 pt at 96 PPI gives -MulDiv(10, 96, 72) = -13. A non-zero
  // custom PPI changes only this height; the font's own PPI stays the canvas's.
  TFont f;
  const int32_t r = CustomPPI(CanUseCustomPPI);
  f.SetHeight(-plat::MulDiv(Size, r ? r : Canvas.Font().PixelsPerInch(), 72));
  f.SetStyle(Style);
  f.SetCharset(Charset);
  f.SetName(FontName);
  f.SetPixelsPerInch(Canvas.Font().PixelsPerInch());
  return f;
}

void TCustomRVFontInfo::ApplyToCanvas(TCanvas &Canvas, TRVBiDiMode DefBiDiMode, bool CanUseCustomPPI) const {
  TFont &font = Canvas.Font();
  // Without character scaling, each property is set only when it differs from the canvas font, so
  // an unchanged font is left as is. Font names are compared case-insensitively.
  if (CharScale == 100) {
    font.SetStyle(Style);
    const int32_t r = CustomPPI(CanUseCustomPPI);
    // With a custom PPI the size goes in as a pixel height computed as in FillLogFont; otherwise
    // the point size is set directly.
    if (r != 0) {
      const int32_t h = -plat::MulDiv(Size, r, 72);
      if (font.Height() != h) font.SetHeight(h);
    } else if (font.Size() != Size) {
      font.SetSize(Size);
    }
    if (!plat::AnsiSameText(font.Name(), FontName)) font.SetName(FontName);
    if (font.Charset() != Charset) font.SetCharset(Charset);
  } else {
    // Select the unscaled font, read its average character width, then select it again
    // with that width scaled by CharScale percent.
    TFont f = FillLogFont(Canvas, CanUseCustomPPI);
    // Assign replaces the whole font, colour included, so the current colour is saved and put
    // back; colour is handled separately by ApplyColorToCanvas.
    const TColor c = font.Color();
    font.Assign(f);
    font.SetColor(c);
    // The average width of the unscaled font falls back to the width of "x" when the metric is not
    // positive. It is then scaled with integer division: 7 at CharScale 150 gives 7*150/100 = 10.
    int32_t w = Canvas.GetTextMetrics().tmAveCharWidth;
    if (w <= 0) w = Canvas.TextWidth(u"x");
    font.SetWidth(plat::WrapMul32(w, CharScale) / 100);
  }
  ApplyBiDiToCanvas(Canvas, DefBiDiMode);
}

// Only the explicit left-to-right and right-to-left modes clear the extra character spacing and
// set the alignment. Any other effective mode leaves the alignment as it is and applies
// CharSpacing, which PaintText later reads back from the canvas.
void TCustomRVFontInfo::ApplyBiDiToCanvas(TCanvas &Canvas, TRVBiDiMode DefBiDiMode) const {
  switch (EffectiveBiDiMode(DefBiDiMode)) {
  case rvbdLeftToRight:
    Canvas.SetTextCharacterExtra(0);
    Canvas.SetTextAlign(TA_LEFT | TA_TOP);
    break;
  case rvbdRightToLeft:
    Canvas.SetTextCharacterExtra(0);
    Canvas.SetTextAlign(TA_RTLREADING);
    break;
  default: Canvas.SetTextCharacterExtra(CharSpacing); break;
  }
}

void TCustomRVFontInfo::ApplyColorToCanvas(TCanvas &Canvas, const TRVStyle &S, TRVTextDrawStates DrawState,
                                           bool Printing, TRVColorMode ColorMode) const {
  TColor fore, back;
  // Colours are chosen in this order: selection, then hover, then the printing colour modes, then
  // the style's plain colours. Selected text uses the focused or inactive selection colours, and a
  // clNone text colour falls back to the style's Color.
  if (DrawState.Contains(rvtdsSelected)) {
    const bool focused = DrawState.Contains(rvtdsControlFocused);
    back = focused ? S.SelColor : S.InactiveSelColor;
    fore = focused ? S.SelTextColor : S.InactiveSelTextColor;
    if (fore == clNone) fore = Color;
  } else if (DrawState.Contains(rvtdsHover)) {
    fore = S.HoverColorOr(HoverColor);
    if (fore == clNone) fore = Color;
    back = HoverBackColor;
  } else if (Printing) {
    switch (ColorMode) {
    case rvcmColor:
      fore = Color;
      back = BackColor;
      break;
    case rvcmPrinterColor:
      fore = PrinterColor(Color);
      back = PrinterColor(BackColor);
      break;
    case rvcmGrayScale:
      fore = GrayColor(PrinterColor(Color));
      back = GrayColor(PrinterColor(BackColor));
      break;
    case rvcmBlackAndWhite:
      // With no background, only text whose printer colour is pure white stays white and all other
      // text prints black. With a background, the darker of text and background becomes black and
      // the other white, so the text stays readable.
      if (BackColor == clNone) {
        back = clNone;
        fore = ColorToRGB(PrinterColor(Color)) == 0xFFFFFF ? 0xFFFFFF : 0;
      } else {
        const int32_t a = ColorLuminance(PrinterColor(BackColor));
        const int32_t b = ColorLuminance(PrinterColor(Color));
        if (b < a) {
          back = 0xFFFFFF;
          fore = 0;
        } else {
          back = 0;
          fore = 0xFFFFFF;
        }
      }
      break;
    default:
      // Any other mode prints black text with no background.
      fore = 0;
      back = clNone;
      break;
    }
  } else {
    fore = Color;
    back = BackColor;
  }
  Canvas.Font().SetColor(fore);
  Canvas.Brush().Color = back;
  // A clNone background gives a clear brush, so text output paints no background.
  Canvas.Brush().Style = back == clNone ? bsClear : bsSolid;
}

// ---- drawing a run ----

void TCustomRVFontInfo::PaintText(std::string_view S, TCanvas &Canvas, int32_t StyleNo, int32_t SpaceBefore,
                                  int32_t Left, int32_t Top, int32_t Width, int32_t Height, const TRVStyle &RVStyle,
                                  TRVTextDrawStates DrawState, bool Printing, bool PreviewCorrection,
                                  TRVColorMode ColorMode, TRVBiDiMode DefBiDiMode) const {
  // Per-character advances are used only when printing with an unspecified BiDi mode; every other
  // case, and any case where the lambda declines, draws with a single plain ExtTextOut.
  const bool unicode = IsUnicode();
  const TRVBiDiMode m = EffectiveBiDiMode(DefBiDiMode);
  const std::u16string text = RunText(S, unicode, Canvas);
  const int32_t n = static_cast<int32_t>(text.size());
  bool drawn = false;

  // Output with per-character advances; Extra > 0 is the spacing mode, otherwise fit mode.
  auto drawWithAdvances = [&](bool fit, int32_t extra) {
    if (n <= 1) return false;
    std::vector<int32_t> edges;
    int32_t fitCount = 0;
    // Twice the width is computed in 64 bits and capped at INT32_MAX so that a large Width cannot
    // overflow.
    const int64_t maxW = std::min<int64_t>(2 * static_cast<int64_t>(Width), INT32_MAX);
    Canvas.GetTextExtentExPoint(text, static_cast<int32_t>(maxW), &fitCount, &edges);
    std::vector<int32_t> dx(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) dx[i] = edges[i] - (i ? edges[i - 1] : 0);
    if (fit) {
      const int32_t d = edges.empty() ? 0 : edges.back();
      const int32_t e = Width - SpaceBefore;
      if (d == e) return false;
      int32_t diff = e - d;
      for (int32_t i = 0; i < n && diff != 0; ++i) {
        const int32_t share = diff / (n - i);
        dx[i] += share;
        diff -= share;
      }
    } else {
      for (auto &a : dx) a += extra;
    }
    Canvas.ExtTextOut(Left + SpaceBefore, Top, 0, nullptr, text, dx.data());
    return true;
  };

  if (Printing && m == rvbdUnspecified) {
    // The background is filled once under the whole cell, including the space before, with the pen
    // cleared; the brush is then made clear so the text output does not paint it again.
    if (Canvas.Brush().Style != bsClear) {
      const TPenStyle ps = Canvas.Pen().Style;
      Canvas.Pen().Style = psClear;
      Canvas.FillRect(Bounds(Left, Top, Width, Height));
      Canvas.Pen().Style = ps;
      Canvas.Brush().Style = bsClear;
    }
    if (PreviewCorrection) {
      drawn = drawWithAdvances(true, 0);
    } else if (const int32_t e = Canvas.TextCharacterExtra(); e != 0) {
      Canvas.SetTextCharacterExtra(0);
      drawn = drawWithAdvances(false, e);
      Canvas.SetTextCharacterExtra(e);
    }
  }
  if (!drawn) {
    Canvas.ExtTextOut(Left + SpaceBefore, Top, 0, nullptr, text);
    // On screen only, visible spaces and non-breaking spaces get a mark. The edges, measured over
    // the whole text, give the left x of each character.
    if (DrawState.Contains(rvtdsSpecialCharacters) && !Printing &&
        (VisibleSpecialCharacters & (rvscSpace | rvscNBSP))) {
      // Spaces get a middle dot, non-breaking spaces a degree sign, centred over the cell.
      std::vector<int32_t> edges;
      Canvas.GetTextExtentExPoint(text, INT32_MAX, nullptr, &edges);
      // The brush is saved and restored, so the marks draw transparently and the caller's brush
      // survives.
      const TBrush brush = Canvas.Brush();
      Canvas.Brush().Style = bsClear;
      int32_t offDot = INT32_MIN, offDeg = INT32_MIN;
      for (int32_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        const bool sp = c == u' ' && (VisibleSpecialCharacters & rvscSpace);
        const bool nb = c == 0xA0 && (VisibleSpecialCharacters & rvscNBSP);
        if (!sp && !nb) continue;
        const char16_t mark = sp ? 0xB7 : 0xB0;
        int32_t &off = sp ? offDot : offDeg;
        // The centring offset is computed once per kind of mark, with INT32_MIN meaning not yet
        // known. A space 4 wide under a dot 2 wide gives Round((4-2)/2.0) = 1.
        if (off == INT32_MIN)
          off = static_cast<int32_t>(
              plat::Round((Canvas.TextWidth(std::u16string(1, c)) - Canvas.TextWidth(std::u16string(1, mark))) / 2.0));
        const int32_t x = Left + SpaceBefore + (i ? edges[i - 1] : 0) + off;
        Canvas.ExtTextOut(x, Top, 0, nullptr, std::u16string(1, mark));
      }
      Canvas.Brush() = brush;
    }
  }
  // On screen, the gap before the text is filled with the current brush. For an empty selected run
  // the colours are first reapplied as if unselected, so the gap shows the normal background.
  if (SpaceBefore != 0 && !Printing) {
    if (DrawState.Contains(rvtdsSelected) && n == 0) {
      TRVTextDrawStates st = DrawState;
      st.Exclude(rvtdsSelected);
      const_cast<TRVStyle &>(RVStyle).ApplyTextStyleColor(Canvas, StyleNo, st, Printing, ColorMode);
    }
    if (Canvas.Brush().Style != bsClear) Canvas.FillRect(Bounds(Left, Top, SpaceBefore, Height));
  }
  // The brush is cleared so the lines drawn below do not fill anything.
  Canvas.Brush().Style = bsClear;
  int32_t usize = 1, upos = 0;
  bool haveMetrics = false;
  // The underline is extended under the space before, because text output underlines only from
  // Left + SpaceBefore. Its y is Top - upos + ascent + half the thickness. It ends one pixel into
  // the text so the two lines meet.
  if (SpaceBefore != 0 && Canvas.Font().Style().Contains(fsUnderline)) {
    if (Canvas.GetUnderlineMetrics(usize, upos)) {
      haveMetrics = true;
      const TTextMetric tm = Canvas.GetTextMetrics();
      Canvas.Pen().Color = Canvas.Font().Color();
      Canvas.Pen().Width = usize;
      Canvas.Pen().Style = psInsideFrame;
      const int32_t y = Top - upos + tm.tmAscent + usize / 2;
      Canvas.MoveTo(Left, y);
      Canvas.LineTo(Left + SpaceBefore + 1, y);
    }
  }
  if (StyleEx.Contains(rvfsOverline)) {
    // The overline reuses the underline thickness when it is already known and otherwise queries
    // it, falling back to 1. It runs along Top across the full width.
    if (!haveMetrics && !Canvas.GetUnderlineMetrics(usize, upos)) usize = 1;
    Canvas.Pen().Width = usize;
    Canvas.Pen().Color = Canvas.Font().Color();
    Canvas.MoveTo(Left, Top);
    Canvas.LineTo(Left + Width, Top);
  }
}

// ---- borders and backgrounds ----

void TRVBorder::DoDraw(TRect R, TCanvas &Canvas, int32_t W, int32_t IW, int32_t U, TRVColorMode Mode) const {
  // W is the line width, IW the gap between rings, and U one unit (1 on screen, the device size of
  // one screen pixel when scaled). Black-and-white and any other modes draw in black.
  Canvas.Pen().Width = W;
  Canvas.Pen().Style = psInsideFrame;
  switch (Mode) {
  case rvcmColor: Canvas.Pen().Color = Color; break;
  case rvcmPrinterColor: Canvas.Pen().Color = PrinterColor(Color); break;
  case rvcmGrayScale: Canvas.Pen().Color = GrayColor(PrinterColor(Color)); break;
  default: Canvas.Pen().Color = 0; break;
  }
  int rings = 1;
  switch (Style) {
  case rvbDouble:
  case rvbThickInside:
  case rvbThickOutside: rings = 2; break;
  case rvbTriple: rings = 3; break;
  default: break;
  }
  const TRVBooleanRect &v = FVisibleBorders;
  // Rings are drawn from the innermost outward, and the rectangle grows by IW + U on every side
  // after each ring. Ring 1 is therefore the outermost, which is why ThickOutside thickens ring 1
  // and ThickInside thickens ring 2.
  for (int ring = rings; ring >= 1; --ring) {
    const bool thick = (Style == rvbThickInside && ring == 2) || (Style == rvbThickOutside && ring == 1);
    Canvas.Pen().Width = thick ? 2 * W : W;
    // Going back along the segment also paints its end point, which a single LineTo leaves out.
    auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      Canvas.MoveTo(x1, y1);
      Canvas.LineTo(x2, y2);
      Canvas.LineTo(x1, y1);
    };
    if (v.Top) line(R.Left, R.Top, R.Right, R.Top);
    if (v.Right) line(R.Right, R.Top, R.Right, R.Bottom);
    if (v.Bottom) line(R.Right, R.Bottom, R.Left, R.Bottom);
    if (v.Left) line(R.Left, R.Bottom, R.Left, R.Top);
    R.Inflate(IW + U, IW + U);
    // With a one-unit width, the gap is widened by one more U on the side where the line is
    // doubled: right and bottom for ThickOutside, left and top for ThickInside.
    if (Width == 1) {
      if (Style == rvbThickOutside) {
        R.Right += U;
        R.Bottom += U;
      } else if (Style == rvbThickInside) {
        R.Left -= U;
        R.Top -= U;
      }
    }
  }
  Canvas.Pen().Width = 1;
}

void TRVBorder::Draw(TRect R, TCanvas &Canvas) const {
  if (Style == rvbNone) return;
  // The border offsets push each edge outward from the content rectangle.
  R.Left -= FBorderOffsets.Left;
  R.Top -= FBorderOffsets.Top;
  R.Right += FBorderOffsets.Right;
  R.Bottom += FBorderOffsets.Bottom;
  DoDraw(R, Canvas, Width, InternalWidth, 1, rvcmColor);
}

void TRVBorder::DrawScaled(TRect R, TCanvas &Canvas, TRVColorMode ColorMode, const TRVDeviceScale &S) const {
  if (Style == rvbNone) return;
  // The offsets and widths are converted to device units; all widths and the unit go through the Y
  // conversion.
  R.Left -= ScreenToDeviceX(FBorderOffsets.Left, S);
  R.Top -= ScreenToDeviceY(FBorderOffsets.Top, S);
  R.Right += ScreenToDeviceX(FBorderOffsets.Right, S);
  R.Bottom += ScreenToDeviceY(FBorderOffsets.Bottom, S);
  DoDraw(R, Canvas, ScreenToDeviceY(Width, S), ScreenToDeviceY(InternalWidth, S), ScreenToDeviceY(1, S), ColorMode);
}

void TRVBackgroundRect::Draw(TRect R, TCanvas &Canvas, bool Printing, TRVColorMode ColorMode) const {
  // No background is drawn for clNone or for the two black modes.
  if (Color == clNone || ColorMode == rvcmBlackAndWhite || ColorMode == rvcmBlackOnWhite) return;
  Canvas.Brush().Style = bsSolid;
  Canvas.Brush().Color = ColorMode == rvcmColor          ? Color
                         : ColorMode == rvcmPrinterColor ? PrinterColor(Color)
                                                         : GrayColor(PrinterColor(Color));
  Canvas.Pen().Style = psClear;
  // The rectangle is extended by one on the right and bottom because FillRect leaves out those
  // edges.
  R.Right += 1;
  R.Bottom += 1;
  Canvas.FillRect(R);
  Canvas.Pen().Style = psSolid;
  Canvas.Brush().Style = bsClear;
}

// ---- the style sheet's entry points ----

void TRVStyle::ApplyTextStyle(TCanvas &Canvas, int32_t StyleNo, TRVBiDiMode DefBiDiMode, bool CanUseCustomPPI) {
  // The code page is set before the handler, so the handler and the default path both see it. The
  // handler can clear doDefault to replace the default styling.
  bool doDefault = true;
  // 8-bit text of the default charset is in the style sheet's default page, as stored.
  Canvas.Font().SetDefaultCodePage(static_cast<int>(DefCodePage));
  if (OnApplyStyle) OnApplyStyle(*this, Canvas, StyleNo, doDefault);
  if (doDefault) FTextStyles->ItemAt(StyleNo)->ApplyToCanvas(Canvas, DefBiDiMode, CanUseCustomPPI);
}

void TRVStyle::ApplyTextStyleColor(TCanvas &Canvas, int32_t StyleNo, TRVTextDrawStates DrawState, bool Printing,
                                   TRVColorMode ColorMode) {
  bool doDefault = true;
  // The same handler pattern applies to colours: a handler that clears doDefault stops the style's
  // own colours from being applied.
  if (OnApplyStyleColor) OnApplyStyleColor(*this, Canvas, StyleNo, DrawState, doDefault);
  if (doDefault) FTextStyles->ItemAt(StyleNo)->ApplyColorToCanvas(Canvas, *this, DrawState, Printing, ColorMode);
}

void TRVStyle::DrawTextRun(std::string_view S, TCanvas &Canvas, int32_t ItemNo, int32_t OffsetInItem, int32_t StyleNo,
                           TCustomRVData *RVData, int32_t SpaceBefore, int32_t Left, int32_t Top, int32_t Width,
                           int32_t Height, TRVTextDrawStates DrawState, bool Printing, bool PreviewCorrection,
                           TRVColorMode ColorMode, TRVBiDiMode DefBiDiMode) {
  // The Drawing* fields are set only when a handler exists, so it can tell which item, offset and
  // document is being drawn; they are not reset afterwards. A handler that clears doDefault
  // suppresses all default drawing.
  if (OnDrawStyleText) {
    DrawingItemNo = ItemNo;
    DrawingOffsetInItem = OffsetInItem;
    DrawingDocument = RVData;
    bool doDefault = true;
    OnDrawStyleText(*this, S, Canvas, StyleNo, SpaceBefore, Left, Top, Width, Height, DrawState, doDefault);
    if (!doDefault) return;
  }
  FTextStyles->ItemAt(StyleNo)->PaintText(S, Canvas, StyleNo, SpaceBefore, Left, Top, Width, Height, *this, DrawState,
                                          Printing, PreviewCorrection, ColorMode, DefBiDiMode);
}

void TRVStyle::DrawTextBack(TCanvas &Canvas, int32_t ItemNo, int32_t StyleNo, TCustomRVData *RVData, int32_t Left,
                            int32_t Top, int32_t Width, int32_t Height, TRVTextDrawStates DrawState) {
  // There is no default text background. Without a handler nothing happens, and the handler's
  // doDefault is ignored.
  if (!OnDrawTextBack) return;
  DrawingItemNo = ItemNo;
  DrawingDocument = RVData;
  bool doDefault = true;
  OnDrawTextBack(*this, Canvas, StyleNo, Left, Top, Width, Height, DrawState, doDefault);
}

void TRVStyle::DrawCheckpoint(TCanvas &Canvas, int32_t X, int32_t Y, int32_t LineLeft, int32_t LineWidth,
                              TCustomRVData *RVData, int32_t ItemNo, int32_t XShift, bool RaiseEvent,
                              TControl *Control) {
  bool doDefault = true;
  if (OnDrawCheckpoint) {
    DrawingDocument = RVData;
    DrawingItemNo = ItemNo;
    OnDrawCheckpoint(*this, Canvas, X, Y, ItemNo, XShift, RaiseEvent, Control, doDefault);
  }
  // The default draws a small circle only for a real item (ItemNo not -1), then a dotted line
  // across the line width, shifted by XShift. The pen and brush are reset whether or not the
  // default ran.
  if (doDefault) {
    Canvas.Pen().Width = 1;
    Canvas.Pen().Color = RaiseEvent ? CheckpointEvColor : CheckpointColor;
    Canvas.Pen().Style = psSolid;
    Canvas.Brush().Style = bsClear;
    if (ItemNo != -1) Canvas.Ellipse(X - 2, Y - 2, X + 2, Y + 2);
    Canvas.Pen().Style = psDot;
    Canvas.MoveTo(LineLeft - XShift, Y);
    Canvas.LineTo(LineLeft + LineWidth - XShift, Y);
  }
  Canvas.Pen().Style = psSolid;
  Canvas.Brush().Style = bsClear;
}

void TRVStyle::DrawPageBreak(TCanvas &Canvas, int32_t Y, int32_t XShift, TRVPageBreakType PageBreakType,
                             TControl *Control, int32_t ClientWidth) {
  bool doDefault = true;
  if (OnDrawPageBreak) OnDrawPageBreak(*this, Canvas, Y, XShift, PageBreakType, Control, doDefault);
  if (doDefault) {
    // The default draws a line from the left edge to 8 units before the client width. It then
    // draws a filled 8-by-8 triangle at the right end, in the hard or soft page-break colour.
    Canvas.Pen().Color = PageBreakType == rvpbtHard ? PageBreakColor : SoftPageBreakColor;
    Canvas.Pen().Width = 1;
    Canvas.Pen().Style = psSolid;
    const int32_t w = ClientWidth;
    Canvas.MoveTo(-XShift, Y);
    Canvas.LineTo(w - XShift - 8, Y);
    Canvas.Brush().Color = clWindow;
    Canvas.Brush().Style = bsSolid;
    const TPoint pts[] = {{w - XShift - 8, Y}, {w - XShift, Y + 8}, {w - XShift - 8, Y + 8}};
    Canvas.Polygon(pts);
  }
  Canvas.Pen().Style = psSolid;
  Canvas.Brush().Style = bsClear;
}

void TRVStyle::DrawParaBack(TCanvas &Canvas, int32_t ParaNo, const TRect &ARect, bool Printing,
                            TRVColorMode ColorMode) {
  bool doDefault = true;
  if (OnDrawParaBack) OnDrawParaBack(*this, Canvas, ParaNo, ARect, doDefault);
  // The paragraph's own background style draws the rectangle unless the handler cleared doDefault.
  if (doDefault) FParaStyles->ItemAt(ParaNo)->Background().Draw(ARect, Canvas, Printing, ColorMode);
}
