// Break items (horizontal rules) and tab items.
#include <algorithm>

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"

namespace {
// Text as the plain-text writer wants it: ASCII bytes, or UTF-16LE for Unicode output.
std::string AsciiOut(std::string_view S, bool Unicode) {
  // Non-Unicode output returns the bytes unchanged.
  if (!Unicode) return std::string(S);
  std::string r;
  r.reserve(S.size() * 2);
  // Each byte gets a zero high byte, which is UTF-16LE only for ASCII input; "-" becomes '-'
  // followed by '\0'.
  for (char c : S) {
    r.push_back(c);
    r.push_back('\0');
  }
  return r;
}
} // namespace

// =========================================================================================
// Breaks

TRVBreakItemInfo::TRVBreakItemInfo(TCustomRVData *RVData) : TRVFullLineItemInfo(RVData) { StyleNo = StyleNoBreak; }

TRVBreakItemInfo::TRVBreakItemInfo(TCustomRVData *RVData, uint8_t ALineWidth, uint8_t AStyle, TColor AColor)
    : TRVFullLineItemInfo(RVData), LineWidth(ALineWidth), Style(AStyle), Color(AColor) {
  // StyleNo is set after the base constructor runs, so the item always reports the break style
  // number.
  StyleNo = StyleNoBreak;
}

std::unique_ptr<TCustomRVItemInfo> TRVBreakItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVBreakItemInfo>(RVData);
}

bool TRVBreakItemInfo::QueryTrait(TRVItemTrait Trait) const {
  // Breaks report rvitReadsDataLines as false; every other trait is left to the full-line base.
  if (Trait == rvitReadsDataLines) return false;
  return TRVFullLineItemInfo::QueryTrait(Trait);
}

bool TRVBreakItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  // Rules are drawn with canvas calls, so they are never printed as a bitmap.
  if (Trait == rvstPrintAsBitmap) return false;
  return TRVFullLineItemInfo::QueryStyleTrait(Trait, S);
}

TColor TRVBreakItemInfo::RuleColor(const TRVStyle *S) const {
  // An explicit color wins; with clNone it falls back to clWindowText when no style is given,
  // otherwise to the color of text style 0.
  if (Color != clNone || !S) return Color == clNone ? clWindowText : Color;
  return S->TextStyles()->ItemAt(0)->Color;
}

void Draw3DFrame(TCanvas &Canvas, TRect R, TColor TopLeftColor, int32_t Lines, TColor BottomRightColor) {
  Lines = std::max(Lines, 1);
  // tall is fixed before the loop, so a rectangle shorter than Lines draws only top-left edges on
  // every pass, moving Top down and Bottom up by one each time; a tall one draws full frames, each
  // inset by one pixel.
  const bool tall = R.Bottom - R.Top >= Lines;
  for (int32_t i = 0; i < Lines; ++i) {
    Canvas.Pen().Color = TopLeftColor;
    Canvas.MoveTo(R.Left, R.Bottom);
    Canvas.LineTo(R.Left, R.Top);
    Canvas.LineTo(R.Right, R.Top);
    if (tall) {
      Canvas.Pen().Color = BottomRightColor;
      Canvas.LineTo(R.Right, R.Bottom);
      Canvas.LineTo(R.Left, R.Bottom);
      R.Inflate(-1, -1);
    } else {
      ++R.Top;
      --R.Bottom;
    }
  }
}

void TRVBreakItemInfo::PaintFullWidth(int32_t Left, int32_t Right, int32_t Top, TCanvas &Canvas,
                                      TRVItemDrawStates State, TRVStyle &S) {
  const TColor c = RuleColor(&S);
  // The rule sits a fixed 5 pixels below Top and is inset 5 pixels from both sides.
  const int32_t y = Top + 5;
  const int32_t lw = LineWidth;
  Canvas.Pen() = TPen{c, 1, psInsideFrame, pmCopy};
  switch (Style) {
  case 1: {
    const TBrushStyle old = Canvas.Brush().Style;
    Canvas.Brush().Style = bsClear;
    // The box spans lw rows around y: lw=3 gives y-1 to y+2, lw=4 gives y-2 to y+2.
    Canvas.Rectangle(Left + 5, y - lw / 2, Right - 5, y + lw - lw / 2);
    Canvas.Brush().Style = old;
    break;
  }
  case 2:
    // Style 2 is a single 3D frame with shadow on the top-left edges and face on the bottom-right
    // edges.
    Draw3DFrame(Canvas, Rect(Left + 5, y - lw / 2, Right - 6, y + lw - lw / 2 - 1), clBtnShadow, 1, clBtnFace);
    break;
  default:
    // Any style other than 1 or 2 draws a plain line with pen width equal to LineWidth.
    Canvas.Pen().Width = lw;
    Canvas.MoveTo(Left + 5, y);
    Canvas.LineTo(Right - 5, y);
    break;
  }
  // Selection draws a line in the selection color at full LineWidth over whichever style was
  // drawn, unless the selection color is clNone.
  if (State & rvidsSelected) {
    const TColor sel = RVSelectionColor(S, State);
    if (sel != clNone) {
      Canvas.Pen() = TPen{sel, lw, psInsideFrame, pmCopy};
      Canvas.MoveTo(Left + 5, y);
      Canvas.LineTo(Right - 5, y);
    }
  }
  // The pen is reset so later drawing on the same canvas is not left with a wide or inside-frame
  // pen.
  Canvas.Pen().Width = 1;
  Canvas.Pen().Style = psSolid;
}

void TRVBreakItemInfo::Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode,
                             TRVDrawLineInfo *, TCustomRVData *RVData, const TRVDeviceScale &Scale) {
  const TColor c = ForeColorForMode(RuleColor(RVData ? RVData->GetRVStyle() : nullptr), ColorMode);
  // Screen PPI is clamped to at least 1 so the divisions below cannot divide by zero.
  const int32_t sx = std::max(Scale.ScreenPpiX, 1), sy = std::max(Scale.ScreenPpiY, 1);
  // Offsets are whole device pixels per screen pixel: 600 device PPI over 96 screen PPI gives 6.
  const int32_t dy = Scale.DevicePpiY / sy, dx = Scale.DevicePpiX / sx;
  const int32_t yc = Y + dy;
  // The height is computed in 64 bits and then clamped: LineWidth 3 at 600/96 gives 1800/96 = 18.
  const int64_t h64 = int64_t(LineWidth) * Scale.DevicePpiY / sy;
  const int32_t h = RVClampSize(h64);
  // The rounded ratio sets frame line counts and pen widths: 600/96 = 6.25 rounds to 6.
  const int32_t ratio = plat::Round32(double(Scale.DevicePpiY) / sy);
  Canvas.Pen() = TPen{c, 1, psInsideFrame, pmCopy};
  switch (Style) {
  case 1: {
    Canvas.Pen().Width = std::max(ratio, 1);
    const TBrushStyle old = Canvas.Brush().Style;
    Canvas.Brush().Style = bsClear;
    // The rectangle is h rows high, centred on yc.
    Canvas.Rectangle(X + dx, yc - h / 2, X2 - dx, yc - h / 2 + h);
    Canvas.Brush().Style = old;
    break;
  }
  case 2:
    // The 3D frame uses ratio nested lines, and its colors pass through the color mode like the
    // rule color.
    Draw3DFrame(Canvas, Rect(X + dx, yc - h / 2, X2 - dx - 1, yc - h / 2 + h - 1),
                ForeColorForMode(clBtnShadow, ColorMode), ratio, ForeColorForMode(clBtnFace, ColorMode));
    break;
  default:
    Canvas.Pen().Width = std::max(h, 1);
    Canvas.MoveTo(X + dx, yc);
    Canvas.LineTo(X2 - dx, yc);
    break;
  }
  Canvas.Pen().Style = psSolid;
  Canvas.Pen().Width = 1;
}

std::string TRVBreakItemInfo::GetRvfHeaderExtras(TCustomRVData *) const {
  // The extras are "color style width", separated by spaces, in the order ReadRvfHeaderExtras
  // parses them.
  return plat::IntToStr(Color) + " " + plat::IntToStr(Style) + " " + plat::IntToStr(LineWidth);
}

bool TRVBreakItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *) {
  // A header with no extras yields the defaults: no color, style 0, width 1.
  if (Cursor.empty()) {
    Color = clNone;
    Style = 0;
    LineWidth = 1;
    return true;
  }
  int32_t c = 0, s = 0, w = 0;
  // Fields are assigned only after all three numbers parse, so a failure leaves the item
  // unchanged.
  if (!ParseRvfNumber(Cursor, c) || !ParseRvfNumber(Cursor, s) || !ParseRvfNumber(Cursor, w)) return false;
  Color = c;
  // Style and width are bytes in the item; out-of-range values keep their low byte.
  Style = static_cast<uint8_t>(s);
  LineWidth = static_cast<uint8_t>(w);
  return true;
}

void TRVBreakItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo, const std::string &,
                                bool, TRVStoreSubRVData *) {
  // Breaks ignore forced continuation: their stored flags are written.
  WriteRvfHeader(Stream, RVData, 0, ParaNo, rvfbtText, false);
}

void TRVBreakItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // Break properties are copied only from another break item; the base assignment runs for any
  // source.
  if (auto *s = dynamic_cast<const TRVBreakItemInfo *>(&Source)) {
    LineWidth = s->LineWidth;
    Color = s->Color;
    Style = s->Style;
  }
  TRVFullLineItemInfo::AssignItemProperties(Source);
}

std::string TRVBreakItemInfo::SaveText(TCustomRVData *, int32_t, int32_t Width, bool Unicode) const {
  // The width comes from the caller; a rule never exceeds a sane line length.
  const int32_t n = std::clamp(Width, 1, 65536);
  // LineWidth 0 or 1 writes '-', wider rules write '=': Width 80 with LineWidth 2 gives 80 '='
  // characters.
  return AsciiOut(std::string(static_cast<std::size_t>(n), LineWidth <= 1 ? '-' : '='), Unicode);
}

void TRVBreakItemInfo::SaveRtf(TStream &Stream, TCustomRVData *, int32_t, TRVRtfSaveContext &Context) {
  int32_t colorIndex = 0;
  // Index 0 is used when Color is clNone, there is no color list, or the color is not found, since
  // a negative IndexOf is raised to 0.
  if (Color != clNone && Context.ColorList) colorIndex = std::max(Context.ColorList->IndexOf(Color), 0);
  std::string suffix;
  // Nesting level 1 adds \intbl\itap1, deeper levels add \itapN, and level 0 adds nothing.
  if (Context.Level == 1) suffix = "\\intbl\\itap1";
  else if (Context.Level > 1) suffix = "\\itap" + plat::IntToStr(Context.Level);
  // The border width is in twips: LineWidth 2 at 15 twips per pixel gives \brdrw30.
  const int64_t w = plat::Round(LineWidth * Context.TwipsPerPixel);
  // The rule is written as an empty 3-point paragraph (\fs6 is in half-points) with a single
  // bottom border; the trailing \pard keeps the next paragraph from inheriting it.
  Stream.WriteBytes("\\pard" + suffix + "\\plain\\fs6\\brdrb\\brdrs\\brdrw" + plat::IntToStr(w) + "\\brdrcf" +
                    plat::IntToStr(colorIndex) + "\\par\\pard" + suffix);
}

void TRVBreakItemInfo::CollectRtfTables(TRVRtfSaveContext &Context) {
  // This adds the color so SaveRtf's IndexOf can find it; without this pass, that lookup falls
  // back to index 0.
  if (Context.ColorList) Context.ColorList->AddUniqueColor(Color);
}

// =========================================================================================
// Tabs

std::unique_ptr<TCustomRVItemInfo> TRVTabItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVTabItemInfo>(RVData);
}

bool TRVTabItemInfo::QueryTrait(TRVItemTrait Trait) const {
  // Tabs report these three traits as true; all others go to the rectangle base.
  if (Trait == rvitChangesCanvasFont || Trait == rvitTextInTextOnly || Trait == rvitEmptyStyledText) return true;
  return TRVRectItemInfo::QueryTrait(Trait);
}

bool TRVTabItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  // Tabs are drawn with canvas calls, so they are never printed as a bitmap.
  if (Trait == rvstPrintAsBitmap) return false;
  if (Trait == rvstWidthFollows) return true;
  return TRVRectItemInfo::QueryStyleTrait(Trait, S);
}

void TRVTabItemInfo::MeasureItem(TRVDrawLineInfo &DrawItem, int32_t, bool, TCanvas &Canvas, TCustomRVData *RVData,
                                 const TRVDeviceScale *, int32_t &XOffset, int32_t &Descent) {
  // All outputs are zeroed first, so a missing style leaves a zero-sized item; Width is never set
  // here.
  XOffset = 0;
  Descent = 0;
  DrawItem.Width = 0;
  DrawItem.Height = 0;
  TRVStyle *s = RVData ? RVData->GetRVStyle() : nullptr;
  if (!s) return;
  // The flag bit passed here is the same one that Print passes to PaintTab as CanUseCustomPPI.
  s->ApplyTextStyle(Canvas, TextStyleNo, rvbdUnspecified, (RVData->StateFlags & 0x400) != 0);
  const TTextMetric tm = Canvas.GetTextMetrics();
  Descent = tm.tmDescent;
  DrawItem.Height = tm.tmHeight;
}

void TRVTabItemInfo::PaintTab(TCanvas &Canvas, int32_t X, int32_t Y, const TRVDrawLineInfo &DrawItem, TRVStyle &S,
                              TRVTextDrawStates TextState, TRVColorMode ColorMode, bool Printing, bool CanUseCustomPPI,
                              bool SpecialCharacters, bool RTL) {
  // Color is applied before the font; the box is then filled only when the brush has a color and
  // is not clear.
  S.ApplyTextStyleColor(Canvas, TextStyleNo, TextState, Printing, ColorMode);
  S.ApplyTextStyle(Canvas, TextStyleNo, rvbdUnspecified, CanUseCustomPPI);
  const int32_t w = DrawItem.Width, h = DrawItem.Height;
  if (Canvas.Brush().Color != clNone && Canvas.Brush().Style != bsClear) Canvas.FillRect(Bounds(X, Y, w, h));
  const TColor fontColor = Canvas.Font().Color();
  int32_t usize = 0, upos = 0;
  // The underline is drawn by hand across the tab, 1 pixel past each side: ascent 12, upos 2 and
  // usize 2 give ly = Y+11.
  if (Canvas.Font().Style().Contains(fsUnderline) && Canvas.GetUnderlineMetrics(usize, upos)) {
    const int32_t ascent = Canvas.GetTextMetrics().tmAscent;
    const int32_t ly = Y + ascent + usize / 2 - upos;
    Canvas.Pen() = TPen{fontColor, std::max(usize, 1), psInsideFrame, pmCopy};
    Canvas.MoveTo(X - 1, ly);
    Canvas.LineTo(X + w + 1, ly);
  }
  // The tab arrow appears only on screen with special characters shown.
  if (SpecialCharacters && !Printing) {
    const int32_t left = X, top = Y, right = X + w, bottom = Y + h;
    // The arrow length is held between 5 and 10: a 30-pixel tab gives a=10 and cx 5 pixels right
    // of centre.
    const int32_t a = std::clamp(right - left, 5, 10);
    Canvas.Pen() = TPen{fontColor, 1, psSolid, pmCopy};
    const int32_t cx = (left + right + a) / 2, cy = (top + bottom) / 2;
    Canvas.MoveTo(cx, cy);
    Canvas.LineTo(cx - a - 1, cy);
    // The head is three short vertical strokes at the right end, or at the left end when RTL.
    const int32_t x1 = RTL ? cx - a + 1 : cx - 1;
    const int32_t x2 = RTL ? cx - a + 2 : cx - 2;
    const int32_t x3 = RTL ? cx - a + 3 : cx - 3;
    Canvas.MoveTo(x1, cy - 1);
    Canvas.LineTo(x1, cy + 2);
    Canvas.MoveTo(x2, cy - 2);
    Canvas.LineTo(x2, cy + 3);
    Canvas.MoveTo(x3, cy - 2);
    Canvas.LineTo(x3, cy + 3);
  }
  if (!Leader.empty()) {
    S.ApplyTextStyle(Canvas, TextStyleNo, rvbdUnspecified, CanUseCustomPPI);
    // A leader with zero text width is skipped, which keeps the loop below from stepping by zero.
    const int32_t lw = Canvas.TextWidth(std::string_view(Leader));
    if (lw > 0) {
      // The box is already filled; the leader copies draw without a background.
      const TBrushStyle old = Canvas.Brush().Style;
      Canvas.Brush().Style = bsClear;
      // Copies start one leader width in and stop one width before the right edge: X=0, w=50,
      // lw=10 draws at 10, 20 and 30.
      for (int64_t x = int64_t(X) + lw; x + lw <= int64_t(X) + w - lw; x += lw)
        Canvas.TextOut(static_cast<int32_t>(x), Y, std::string_view(Leader));
      Canvas.Brush().Style = old;
    }
  }
  Canvas.Pen().Width = 1;
  Canvas.Pen().Style = psSolid;
}

void TRVTabItemInfo::Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &S,
                           TRVDrawLineInfo &DrawItem) {
  TRVTextDrawStates ts;
  // Only selection, hover and focus carry over into text states; screen painting always uses
  // rvcmColor and is not printing.
  if (State & rvidsSelected) ts.Include(rvtdsSelected);
  if (State & rvidsHover) ts.Include(rvtdsHover);
  if (State & rvidsControlFocused) ts.Include(rvtdsControlFocused);
  PaintTab(Canvas, X, Y, DrawItem, S, ts, rvcmColor, false, (State & rvidsCanUseCustomPPI) != 0,
           (State & rvidsShowSpecialCharacters) != 0, (State & rvidsRTL) != 0);
}

void TRVTabItemInfo::Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t, TRVColorMode ColorMode,
                           TRVDrawLineInfo *DrawItem, TCustomRVData *RVData, const TRVDeviceScale &) {
  TRVStyle *s = RVData ? RVData->GetRVStyle() : nullptr;
  // Nothing is printed without a style or draw item; printing passes no text states, no special
  // characters and left-to-right.
  if (!s || !DrawItem) return;
  PaintTab(Canvas, X, Y, *DrawItem, *s, TRVTextDrawStates(), ColorMode, true, (RVData->StateFlags & 0x400) != 0, false,
           false);
}

// The extras hold only the text style number.
std::string TRVTabItemInfo::GetRvfHeaderExtras(TCustomRVData *) const { return plat::IntToStr(TextStyleNo); }

bool TRVTabItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *) {
  // With no extras, the current TextStyleNo is kept.
  if (Cursor.empty()) return true;
  return ParseRvfNumber(Cursor, TextStyleNo);
}

void TRVTabItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo, const std::string &,
                              bool, TRVStoreSubRVData *) {
  // Tabs ignore forced continuation: their stored flags are written.
  WriteRvfHeader(Stream, RVData, 0, ParaNo, rvfbtText, false);
}

void TRVTabItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // The style number and leader are copied only from another tab item.
  if (auto *s = dynamic_cast<const TRVTabItemInfo *>(&Source)) {
    TextStyleNo = s->TextStyleNo;
    Leader = s->Leader;
  }
  TRVRectItemInfo::AssignItemProperties(Source);
}

std::string TRVTabItemInfo::SaveText(TCustomRVData *, int32_t, int32_t, bool Unicode) const {
  // A tab is saved as one tab character, which is "\t\0" in Unicode output.
  return AsciiOut("\t", Unicode);
}

void TRVTabItemInfo::SaveRtf(TStream &Stream, TCustomRVData *, int32_t, TRVRtfSaveContext &) {
  // The trailing space ends the \tab control word.
  Stream.WriteBytes("\\tab ");
}

void TRVTabItemInfo::MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const {
  TRVRectItemInfo::MarkUsedStyles(Data);
  // The text style is marked only when text styles are being processed.
  if (Data.Texts) TRVDeleteUnusedStylesData::Mark(Data.UsedTextStyles, TextStyleNo);
}

void TRVTabItemInfo::RenumberStyles(const TRVDeleteUnusedStylesData &Data) {
  TRVRectItemInfo::RenumberStyles(Data);
  if (Data.Texts) {
    const int32_t n = TRVDeleteUnusedStylesData::NewNo(Data.UsedTextStyles, TextStyleNo);
    // A text style with no new number, reported as negative, falls back to style 0.
    TextStyleNo = n < 0 ? 0 : n;
  }
}
