// A canvas with fixed metrics that records what is drawn as text, so that layout and painting are
// tested exactly whatever fonts are installed.
#include "platform/gfx/TestCanvas.h"

#include "platform/rtl/Arith.h"

#include <QImage>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints six hex digits for an ordinary RGB value and eight for anything outside 0..0xFFFFFF. A
// negative value, such as the -1 that Pixels answers for an unwritten point, therefore prints as
// FFFFFFFF rather than in a short form.
std::string ColorText(TColor C) {
  char Buf[16];
  if (C >= 0 && C <= 0xFFFFFF) std::snprintf(Buf, sizeof Buf, "%06X", static_cast<unsigned>(C));
  else std::snprintf(Buf, sizeof Buf, "%08X", static_cast<unsigned>(C));
  return Buf;
}

std::string RectText(const TRect &R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

// The names are looked up by the numeric value of the pen's style and mode, so each array's order
// has to follow the order of those enumerations. The mode is printed only when it is not pmCopy,
// which keeps the common line short, e.g. " pen=000000,1,solid".
std::string PenText(const TPen &P) {
  static const char *Styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "clear", "insideframe"};
  static const char *Modes[] = {"black",       "white",      "nop",         "not",        "copy",  "notcopy",
                                "mergepennot", "maskpennot", "mergenotpen", "masknotpen", "merge", "notmerge",
                                "mask",        "notmask",    "xor",         "notxor"};
  std::string S = " pen=" + ColorText(P.Color) + "," + std::to_string(P.Width) + "," + Styles[P.Style];
  if (P.Mode != pmCopy) S += std::string(",") + Modes[P.Mode];
  return S;
}

// A clear brush prints no colour, since nothing is painted. A solid brush prints only its colour,
// and a hatch style adds its name after a comma.
std::string BrushText(const TBrush &B) {
  static const char *Styles[] = {"solid",     "clear",     "horizontal", "vertical",
                                 "fdiagonal", "bdiagonal", "cross",      "diagcross"};
  if (B.Style == bsClear) return " brush=clear";
  std::string S = " brush=" + ColorText(B.Color);
  if (B.Style != bsSolid) S += std::string(",") + Styles[B.Style];
  return S;
}

std::string Printable(std::u16string_view S) {
  // ASCII as is, anything else as \uXXXX, so that the lines stay plain.
  std::string Out;
  for (char16_t C : S) {
    if (C >= 0x20 && C < 0x7F && C != '"' && C != '\\') {
      Out += static_cast<char>(C);
    } else {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04X", static_cast<unsigned>(C));
      Out += Buf;
    }
  }
  return Out;
}

} // namespace

// Builds one line from the fields that matter for the operation. When the drawing was clipped, the
// clip box is appended after every kind of operation.
std::string TCanvasRecord::ToString() const {
  std::string S;
  switch (Op) {
  case TCanvasOp::Text: {
    S = "text " + std::to_string(Rect.Left) + "," + std::to_string(Rect.Top) + " w" + std::to_string(Rect.Width()) +
        " \"" + Printable(Text) + "\" font=" + Font.Name() + "," + std::to_string(Font.Height());
    // Style letters always come in the order B, I, U, S whatever order the styles were set in, so
    // bold italic reads ",BI" after the font height.
    TFontStyles St = Font.Style();
    if (!St.Empty()) {
      S += ",";
      if (St.Contains(fsBold)) S += "B";
      if (St.Contains(fsItalic)) S += "I";
      if (St.Contains(fsUnderline)) S += "U";
      if (St.Contains(fsStrikeOut)) S += "S";
    }
    S += " fg=" + ColorText(Font.Color());
    // Text records print their background as bg=, unlike shapes, which use the brush= form of
    // BrushText.
    S += Brush.Style == bsClear ? " bg=clear" : " bg=" + ColorText(Brush.Color);
    if (CharExtra) S += " extra=" + std::to_string(CharExtra);
    // Both options print the same OptionRect, so a run with both options shows it twice.
    if (Options & ETO_OPAQUE) S += " opaque=" + RectText(OptionRect);
    if (Options & ETO_CLIPPED) S += " clipped=" + RectText(OptionRect);
    break;
  }
  case TCanvasOp::Line:
    S = "line " + std::to_string(Points[0].X) + "," + std::to_string(Points[0].Y) + "-" + std::to_string(Points[1].X) +
        "," + std::to_string(Points[1].Y) + PenText(Pen);
    break;
  case TCanvasOp::Rectangle: S = "rect " + RectText(Rect) + PenText(Pen) + BrushText(Brush); break;
  case TCanvasOp::Ellipse: S = "ellipse " + RectText(Rect) + PenText(Pen) + BrushText(Brush); break;
  case TCanvasOp::FillRect: S = "fill " + RectText(Rect) + BrushText(Brush); break;
  case TCanvasOp::FrameRect: S = "frame " + RectText(Rect) + BrushText(Brush); break;
  case TCanvasOp::FocusRect: S = "focus " + RectText(Rect); break;
  case TCanvasOp::Polygon:
    S = "polygon";
    for (const TPoint &P : Points) S += " " + std::to_string(P.X) + "," + std::to_string(P.Y);
    S += PenText(Pen) + BrushText(Brush);
    break;
  case TCanvasOp::Pixel:
    S = "pixel " + std::to_string(Points[0].X) + "," + std::to_string(Points[0].Y) + " " + ColorText(Color);
    break;
  case TCanvasOp::Image:
    S = "image " + RectText(Rect) + " " + std::to_string(ImageSize.cx) + "x" + std::to_string(ImageSize.cy);
    break;
  case TCanvasOp::CopyRect: {
    char Buf[16];
    // The raster operation is printed as eight hex digits whatever its value.
    std::snprintf(Buf, sizeof Buf, "%08X", Options);
    S = "copy " + RectText(Rect) + " from " + RectText(OptionRect) + " rop=" + Buf;
    break;
  }
  }
  if (Clipped) S += " clip=" + RectText(ClipBox);
  return S;
}

TTestCanvas::TTestCanvas(int32_t PixelsPerInch, TSize Size) : TCanvas(PixelsPerInch), FSize(Size) {}

// Negative heights (character height) and positive ones give the same metrics through abs. A
// height of 0 falls back to 12, so a default font still measures.
int32_t TTestCanvas::FontH() const {
  int32_t H = std::abs(Font().Height());
  return H == 0 ? 12 : H;
}

// Example: h 12 gives ascent 10, descent 2 and, without a font width, an average width of 6 (7
// when bold). A Width of 9 makes the average 9 (10 when bold).
TTextMetric TTestCanvas::GetTextMetrics() {
  int32_t H = FontH();
  TTextMetric T;
  T.tmHeight = H;
  T.tmAscent = H - H / 5;
  T.tmDescent = H / 5;
  T.tmInternalLeading = 0;
  T.tmExternalLeading = 1;
  const int32_t W = Font().Width();
  T.tmAveCharWidth = (W > 0 ? W : std::max(1, H / 2)) + (Font().Style().Contains(fsBold) ? 1 : 0);
  T.tmMaxCharWidth = T.tmAveCharWidth;
  T.tmOverhang = 0;
  return T;
}

bool TTestCanvas::GetUnderlineMetrics(int32_t &Size, int32_t &Position) {
  Size = 1;
  Position = -2;
  return true;
}

// Stored by character, so the value holds in every font until it is removed. GetCharAdvances still
// scales it by a font width and adds the bold pixel.
void TTestCanvas::SetCharAdvance(char16_t Ch, int32_t Advance) {
  if (Advance < 0) FAdvances.erase(Ch);
  else FAdvances[Ch] = Advance;
}

// Advances must hold at least Text.size() entries. Character extra is not added here.
void TTestCanvas::GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) {
  const int32_t Natural = std::max(1, FontH() / 2);
  const int32_t Width = Font().Width();
  // A font width stretches every advance in proportion to the natural one.
  auto Scaled = [&](int32_t Adv) { return Width > 0 ? std::max(1, plat::MulDiv(Adv, Width, Natural)) : Adv; };
  int32_t Default = Natural;
  int32_t Bold = Font().Style().Contains(fsBold) ? 1 : 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char16_t C = Text[i];
    // The low half of a surrogate pair gets 0, so the pair measures as one character with its
    // advance on the high half; a lone low surrogate gets a normal advance.
    if (i > 0 && C >= 0xDC00 && C <= 0xDFFF && Text[i - 1] >= 0xD800 && Text[i - 1] <= 0xDBFF) {
      Advances[i] = 0;
      continue;
    }
    auto It = FAdvances.find(C);
    Advances[i] = Scaled(It != FAdvances.end() ? It->second : Default) + Bold;
  }
}

// Copies font, brush, pen, character extra and clip as they are at drawing time, so later state
// changes never alter earlier records. The returned reference points into FRecords and lasts only
// until the next Add, which may reallocate the vector, so callers fill it in at once.
TCanvasRecord &TTestCanvas::Add(TCanvasOp Op) {
  TCanvasRecord &R = FRecords.emplace_back();
  R.Op = Op;
  R.Font = Font();
  R.Brush = Brush();
  R.Pen = Pen();
  R.CharExtra = TextCharacterExtra();
  R.Clipped = HasClip();
  if (R.Clipped) R.ClipBox = ClipRegion().BoundingBox();
  return R;
}

void TTestCanvas::DrawTextRun(const TTextRun &Run) {
  TCanvasRecord &R = Add(TCanvasOp::Text);
  // The cell's height is the current font's tmHeight, while its width comes from the run.
  R.Rect = {Run.Left, Run.Top, Run.Left + Run.Width, Run.Top + GetTextMetrics().tmHeight};
  R.Text = std::u16string(Run.Text);
  R.Advances = Run.Advances;
  R.Options = Run.Options;
  R.OptionRect = Run.Rect;
}

void TTestCanvas::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // Both ends go through DevX/DevY, so the record holds device coordinates after the window
  // origin.
  Add(TCanvasOp::Line).Points = {{DevX(X1), DevY(Y1)}, {DevX(X2), DevY(Y2)}};
}

void TTestCanvas::Polygon(std::span<const TPoint> Points) {
  TCanvasRecord &R = Add(TCanvasOp::Polygon);
  for (const TPoint &P : Points) R.Points.push_back({DevX(P.X), DevY(P.Y)});
}

void TTestCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Add(TCanvasOp::Rectangle).Rect = DevRect({Left, Top, Right, Bottom});
}

void TTestCanvas::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Add(TCanvasOp::Ellipse).Rect = DevRect({Left, Top, Right, Bottom});
}

void TTestCanvas::FillRect(const TRect &R) { Add(TCanvasOp::FillRect).Rect = DevRect(R); }
void TTestCanvas::FrameRect(const TRect &R) { Add(TCanvasOp::FrameRect).Rect = DevRect(R); }
void TTestCanvas::DrawFocusRect(const TRect &R) { Add(TCanvasOp::FocusRect).Rect = DevRect(R); }

// Only points written through SetPixels answer a colour. Everything else, including the area under
// drawn shapes, reads -1.
TColor TTestCanvas::Pixels(int32_t X, int32_t Y) {
  auto It = FPixels.find({DevX(X), DevY(Y)});
  return It == FPixels.end() ? -1 : It->second;
}

void TTestCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
  TCanvasRecord &R = Add(TCanvasOp::Pixel);
  R.Points = {{DevX(X), DevY(Y)}};
  R.Color = Color;
  // The write is always recorded, but the colour is stored only inside the clip region. A
  // clipped-out point therefore keeps reading -1, or the colour it had before.
  if (!HasClip() || ClipRegion().Contains(DevX(X), DevY(Y))) FPixels[{DevX(X), DevY(Y)}] = Color;
}

// Only the destination and the picture's pixel size are recorded; the third argument plays no
// part.
void TTestCanvas::StretchDrawImage(const TRect &Dest, const QImage &Image, bool) {
  TCanvasRecord &R = Add(TCanvasOp::Image);
  R.Rect = DevRect(Dest);
  R.ImageSize = {Image.width(), Image.height()};
}

void TTestCanvas::CopyRect(const TRect &Dest, TCanvas &Source, const TRect &SourceRect) {
  TCanvasRecord &R = Add(TCanvasOp::CopyRect);
  R.Rect = DevRect(Dest);
  // The source rectangle is in the source canvas's logical coordinates, and subtracting its window
  // origin puts it in device coordinates like the destination. E.g. origin (10,5) turns
  // (10,5,20,15) into (0,0,10,10).
  R.OptionRect = SourceRect;
  R.OptionRect.Offset(-Source.WindowOrg().X, -Source.WindowOrg().Y);
  // The copy mode in effect at the time is recorded as the raster operation.
  R.Options = CopyMode();
}

// One line per record, in drawing order.
std::vector<std::string> TTestCanvas::RecordLines() const {
  std::vector<std::string> Out;
  for (const auto &R : FRecords) Out.push_back(R.ToString());
  return Out;
}
