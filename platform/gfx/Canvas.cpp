// The device-independent parts of the canvas: fonts, regions, clipping, the saved state stack,
// and the text and drawing calls built on each device's primitive ones.
#include "platform/gfx/Canvas.h"

#include <QRegion>
#include <algorithm>
#include <climits>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextCodePage.h"

// ---- TFont -------------------------------------------------------------------------------

int32_t TFont::Size() const { return -plat::MulDiv(FHeight, 72, FPixelsPerInch); }

// The height is stored negative, in pixels at FPixelsPerInch. For example, 8 points at 144 ppi
// gives -16.
void TFont::SetSize(int32_t Points) { FHeight = -plat::MulDiv(Points, FPixelsPerInch, 72); }

void TFont::Assign(const TFont &Source) {
  // The point size is read at the source's resolution before any field is overwritten.
  int32_t Points = Source.Size();
  FName = Source.FName;
  FStyle = Source.FStyle;
  FColor = Source.FColor;
  FCharset = Source.FCharset;
  FDefaultCodePage = Source.FDefaultCodePage;
  FPitch = Source.FPitch;
  FWidth = Source.FWidth;
  // The height is copied as is when the resolutions match or the height is positive. Otherwise the
  // point size is carried over: a 12-point font at 96 ppi (-16) assigned to a 144-ppi font becomes
  // -24.
  if (Source.FPixelsPerInch == FPixelsPerInch || Source.FHeight > 0) FHeight = Source.FHeight;
  else SetSize(Points);
}

// Colour and default code page are not compared. The name match ignores case for A-Z only.
bool TFont::SameLogicalFont(const TFont &Other) const {
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
  return FHeight == Other.FHeight && FWidth == Other.FWidth && FStyle == Other.FStyle && FCharset == Other.FCharset &&
         FPitch == Other.FPitch && FName.size() == Other.FName.size() &&
         std::equal(FName.begin(), FName.end(), Other.FName.begin(),
                    [&](char A, char B) { return Lower(A) == Lower(B); });
}

// ---- TRegion -----------------------------------------------------------------------------

static QRect ToQRect(const TRect &R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

TRegion::TRegion() : FRegion(std::make_unique<QRegion>()) {}
// An empty rect gives an empty region instead of converting an inverted rectangle.
TRegion::TRegion(const TRect &R) : FRegion(std::make_unique<QRegion>(R.IsEmpty() ? QRegion() : QRegion(ToQRect(R)))) {}
TRegion::TRegion(const TRegion &Other) : FRegion(std::make_unique<QRegion>(*Other.FRegion)) {}
// Copies the region's contents into this object's own QRegion; the allocation is not shared.
TRegion &TRegion::operator=(const TRegion &Other) {
  *FRegion = *Other.FRegion;
  return *this;
}
TRegion::~TRegion() = default;
bool TRegion::IsEmpty() const { return FRegion->isEmpty(); }
TRect TRegion::BoundingBox() const {
  QRect B = FRegion->boundingRect();
  // Converts QRect's width and height back to an exclusive right and bottom; an empty region
  // yields TRect{}.
  return B.isEmpty() ? TRect{} : TRect{B.left(), B.top(), B.left() + B.width(), B.top() + B.height()};
}
bool TRegion::Contains(int32_t X, int32_t Y) const { return FRegion->contains(QPoint(X, Y)); }
bool TRegion::Intersects(const TRect &R) const { return !R.IsEmpty() && FRegion->intersects(ToQRect(R)); }
// Intersecting with an empty rect clears the region.
void TRegion::Intersect(const TRect &R) { *FRegion = R.IsEmpty() ? QRegion() : FRegion->intersected(ToQRect(R)); }
void TRegion::Subtract(const TRect &R) {
  // Subtracting an empty rect changes nothing.
  if (!R.IsEmpty()) *FRegion = FRegion->subtracted(ToQRect(R));
}
std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> Out;
  for (const QRect &Q : *FRegion) Out.push_back({Q.left(), Q.top(), Q.left() + Q.width(), Q.top() + Q.height()});
  return Out;
}
const QRegion &TRegion::Qt() const { return *FRegion; }
bool operator==(const TRegion &A, const TRegion &B) { return *A.FRegion == *B.FRegion; }

// ---- TCanvas: state ----------------------------------------------------------------------

TCanvas::TCanvas(int32_t PixelsPerInch) { SetPixelsPerInch(PixelsPerInch, PixelsPerInch); }
TCanvas::~TCanvas() = default;

void TCanvas::SetPixelsPerInch(int32_t X, int32_t Y) {
  // A non-positive resolution falls back to 96. The font is then reset to 8 points at the vertical
  // resolution, so its earlier size is lost.
  FPpiX = X > 0 ? X : 96;
  FPpiY = Y > 0 ? Y : 96;
  FState.Font.SetPixelsPerInch(FPpiY);
  FState.Font.SetSize(8);
}

// Returns the previous spacing.
int32_t TCanvas::SetTextCharacterExtra(int32_t Extra) { return std::exchange(FState.CharExtra, Extra); }

uint32_t TCanvas::SetTextAlign(uint32_t Flags) { return std::exchange(FState.TextAlign, Flags); }

void TCanvas::IntersectClipRect(const TRect &R) {
  TRect D = DevRect(R);
  // The first clip operation starts from the whole surface. If the surface size is unknown it
  // starts from a huge rect, whose quarter-range corners keep its width and height within int32.
  if (!FState.HasClip) {
    TSize S = SurfaceSize();
    FState.Clip = (S.cx > 0 && S.cy > 0) ? TRegion(TRect{0, 0, S.cx, S.cy})
                                         : TRegion(TRect{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4});
    FState.HasClip = true;
  }
  FState.Clip.Intersect(D);
}

void TCanvas::ExcludeClipRect(const TRect &R) {
  if (!FState.HasClip) {
    TSize S = SurfaceSize();
    FState.Clip = (S.cx > 0 && S.cy > 0) ? TRegion(TRect{0, 0, S.cx, S.cy})
                                         : TRegion(TRect{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4});
    FState.HasClip = true;
  }
  // Starts from the same full area, then removes R.
  FState.Clip.Subtract(DevRect(R));
}

void TCanvas::SelectClipRect(const TRect *R) {
  // A null rect removes clipping altogether.
  if (!R) {
    FState.HasClip = false;
    FState.Clip = TRegion();
    return;
  }
  FState.HasClip = true;
  // Replaces any earlier clip rather than narrowing it.
  FState.Clip = TRegion(DevRect(*R));
}

TRect TCanvas::ClipRect() const {
  TRect B;
  if (FState.HasClip) {
    // Only the clip's bounding box is reported, not its exact shape.
    B = FState.Clip.BoundingBox();
  } else {
    TSize S = SurfaceSize();
    B = (S.cx > 0 && S.cy > 0) ? TRect{0, 0, S.cx, S.cy} : TRect{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4};
  }
  // The box is shifted by the window origin; an empty box is returned unshifted.
  if (!B.IsEmpty()) B.Offset(FState.WindowOrg.X, FState.WindowOrg.Y);
  return B;
}

bool TCanvas::RectVisible(const TRect &R) const {
  TRect D = DevRect(R);
  if (FState.HasClip) return FState.Clip.Intersects(D);
  TSize S = SurfaceSize();
  // With no clip and an unknown surface size, any non-empty rect counts as visible.
  if (S.cx <= 0 || S.cy <= 0) return !D.IsEmpty();
  return !IntersectRect(D, TRect{0, 0, S.cx, S.cy}).IsEmpty();
}

int32_t TCanvas::SaveDC() {
  FSaved.push_back(FState);
  // Returns the new depth, 1 after the first save, which RestoreDC accepts as a level.
  return static_cast<int32_t>(FSaved.size());
}

bool TCanvas::RestoreDC(int32_t Level) {
  int32_t Count = static_cast<int32_t>(FSaved.size());
  // Negative levels count back from the top. With three saves, -1 becomes 3, restoring the newest
  // save and popping it. Level 1 restores the oldest save and empties the stack. An out-of-range
  // level returns false and leaves the state alone.
  if (Level < 0) Level = Count + 1 + Level;
  if (Level < 1 || Level > Count) return false;
  FState = FSaved[Level - 1];
  FSaved.resize(Level - 1);
  return true;
}

// ---- TCanvas: measuring ------------------------------------------------------------------

bool TCanvas::GetCharacterPlacement(std::u16string_view, uint32_t, TCharacterPlacement &) { return false; }

std::u16string TCanvas::DecodeAnsi(std::string_view AnsiText) const {
  if (FState.Font.Charset() == SYMBOL_CHARSET) {
    // A symbol font's bytes are its glyph numbers, not text of a code page: the private-use
    // characters U+F000 + byte, as a symbol font maps them (control bytes stay).
    std::u16string Glyphs(AnsiText.size(), u'\0');
    for (std::size_t i = 0; i < AnsiText.size(); ++i) {
      const auto B = static_cast<unsigned char>(AnsiText[i]);
      Glyphs[i] = static_cast<char16_t>(B < 0x20 ? B : 0xF000 + B);
    }
    return Glyphs;
  }
  bool Ascii =
      std::all_of(AnsiText.begin(), AnsiText.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
  // Pure ASCII is widened byte by byte, skipping code page conversion.
  if (Ascii) return std::u16string(AnsiText.begin(), AnsiText.end());
  // Other text is decoded with the code page chosen from the font's charset and default code page.
  return plat::CodePageToUnicode(plat::TextCodePage(FState.Font.Charset(), FState.Font.DefaultCodePage()), AnsiText);
}

TSize TCanvas::GetTextExtentExPoint(std::u16string_view Text, int32_t MaxExtent, int32_t *Fit,
                                    std::vector<int32_t> *Extents) {
  // Short texts (nearly every measured piece) use a buffer on the stack: layout measures
  // text pieces many times, and a heap buffer per call dominated the cost.
  int32_t Local[256];
  std::vector<int32_t> Heap;
  std::span<int32_t> Adv;
  // Adv views the stack or the heap buffer; GetCharAdvances fills one entry per UTF-16 unit.
  if (Text.size() <= std::size(Local)) {
    Adv = std::span<int32_t>(Local, Text.size());
  } else {
    Heap.resize(Text.size());
    Adv = Heap;
  }
  GetCharAdvances(Text, Adv);
  int32_t Extra = FState.CharExtra;
  int64_t Sum = 0;
  int32_t Fitted = 0;
  if (Extents) Extents->resize(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // Each unit adds its advance plus the character spacing, summed in 64 bits.
    Sum += Adv[i] + Extra;
    int32_t Edge = static_cast<int32_t>(std::clamp<int64_t>(Sum, INT32_MIN, INT32_MAX));
    if (Extents) (*Extents)[i] = Edge;
    // Fitted grows only while every earlier unit also fit, so it counts the leading run. Advances
    // 5, 5, 5 with MaxExtent 12 give edges 5, 10, 15 and a fit of 2, even if a later edge drops
    // back under the limit.
    if (Edge <= MaxExtent && Fitted == static_cast<int32_t>(i)) Fitted = static_cast<int32_t>(i) + 1;
  }
  // A negative limit reports that nothing fits.
  if (Fit) *Fit = MaxExtent < 0 ? 0 : Fitted;
  return {static_cast<int32_t>(std::clamp<int64_t>(Sum, INT32_MIN, INT32_MAX)), GetTextMetrics().tmHeight};
}

TSize TCanvas::TextExtent(std::u16string_view Text) { return GetTextExtentExPoint(Text, INT32_MAX, nullptr, nullptr); }

TSize TCanvas::TextExtent(std::string_view AnsiText) { return TextExtent(DecodeAnsi(AnsiText)); }

// ---- TCanvas: text output ----------------------------------------------------------------

void TCanvas::ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect *Rect, std::u16string_view Text,
                         const int32_t *Dx) {
  TTextRun Run;
  Run.Text = Text;
  // Options apply only when a rect is given, and only the opaque and clipped bits are kept.
  Run.Options = Rect ? (Options & (ETO_OPAQUE | ETO_CLIPPED)) : 0;
  Run.OrigX = X;
  Run.OrigY = Y;
  Run.Advances.resize(Text.size());
  if (Dx) {
    // Caller-supplied advances need Text.size() entries and are used without adding the character
    // spacing.
    std::copy(Dx, Dx + Text.size(), Run.Advances.begin());
  } else {
    GetCharAdvances(Text, Run.Advances);
    for (int32_t &A : Run.Advances) A += FState.CharExtra;
  }
  int64_t W = 0;
  for (int32_t A : Run.Advances) W += A;
  // The width is clamped to half the int32 range before it enters the alignment arithmetic.
  Run.Width = static_cast<int32_t>(std::clamp<int64_t>(W, INT32_MIN / 2, INT32_MAX / 2));
  TTextMetric TM = GetTextMetrics();
  uint32_t Align = FState.TextAlign;
  int32_t Left = X;
  // TA_CENTER is tested first and as a full mask because, in the Windows values, it shares a bit
  // with TA_RIGHT. TA_BASELINE and TA_BOTTOM below relate the same way.
  if ((Align & TA_CENTER) == TA_CENTER) Left = X - Run.Width / 2;
  else if (Align & TA_RIGHT) Left = X - Run.Width;
  int32_t Top = Y;
  if ((Align & TA_BASELINE) == TA_BASELINE) Top = Y - TM.tmAscent;
  else if (Align & TA_BOTTOM) Top = Y - TM.tmHeight;
  // Alignment is resolved in logical units before conversion to device coordinates; the baseline
  // lies one ascent below the top.
  Run.Left = DevX(Left);
  Run.Top = DevY(Top);
  Run.Baseline = Run.Top + TM.tmAscent;
  if (Rect) Run.Rect = DevRect(*Rect);
  DrawTextRun(Run);
}

void TCanvas::TextOut(int32_t X, int32_t Y, std::u16string_view Text) {
  ExtTextOut(X, Y, 0, nullptr, Text);
  // The pen moves to the end of the drawn text.
  MoveTo(X + TextWidth(Text), Y);
}

void TCanvas::TextRect(const TRect &Rect, int32_t X, int32_t Y, std::u16string_view Text) {
  // Always clipped to Rect; the background is filled only when the brush is not clear.
  uint32_t Options = ETO_CLIPPED | (FState.Brush.Style != bsClear ? ETO_OPAQUE : 0);
  ExtTextOut(X, Y, Options, &Rect, Text);
}

std::u16string TCanvas::DrawTextLine(std::u16string_view Line, int32_t Width, uint32_t Format) {
  // Returned unchanged when there is no ellipsis flag or the line already fits.
  if (!(Format & DT_END_ELLIPSIS) || TextWidth(Line) <= Width) return std::u16string(Line);
  static constexpr std::u16string_view Dots = u"...";
  // The units that fit in the width left after the dots are kept. A negative remainder keeps none,
  // leaving only "...".
  int32_t Avail = Width - TextWidth(Dots);
  int32_t Fit = 0;
  GetTextExtentExPoint(Line, Avail, &Fit, nullptr);
  std::u16string Out(Line.substr(0, static_cast<std::size_t>(Fit)));
  Out += Dots;
  return Out;
}

int32_t TCanvas::DrawText(std::u16string_view Text, TRect &Rect, uint32_t Format, std::u16string *Modified) {
  // Prefix characters: "&&" is a literal ampersand, a single "&" is dropped.
  std::u16string Work;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char16_t C = Text[i];
    // "&&" emits one ampersand; a lone or trailing "&" is dropped.
    if (C == u'&' && !(Format & DT_NOPREFIX)) {
      if (i + 1 < Text.size() && Text[i + 1] == u'&') Work += u'&', ++i;
      continue;
    }
    if (C == u'\t' && (Format & DT_EXPANDTABS)) {
      // The column is counted from the last CR or LF written so far, then padded to the next
      // multiple of 8. Column 3 gets 5 spaces; column 8 gets a full 8.
      std::size_t LineStart = Work.find_last_of(u"\r\n");
      std::size_t Col = Work.size() - (LineStart == std::u16string::npos ? 0 : LineStart + 1);
      Work.append(8 - Col % 8, u' ');
      continue;
    }
    Work += C;
  }
  int32_t W = Rect.Width();
  std::vector<std::u16string> Lines;
  if (Format & DT_SINGLELINE) {
    // Single-line mode keeps any CR or LF inside the one line.
    Lines.push_back(DrawTextLine(Work, W, Format));
  } else {
    std::size_t Pos = 0;
    while (true) {
      // Paragraphs split at each CR or LF.
      std::size_t End = Work.find_first_of(u"\r\n", Pos);
      std::u16string_view Para =
          std::u16string_view(Work).substr(Pos, End == std::u16string::npos ? std::u16string::npos : End - Pos);
      if (!(Format & DT_WORDBREAK)) {
        Lines.push_back(DrawTextLine(Para, W, Format));
      } else {
        // Break between words; a word wider than the line stays whole, except for the
        // edit-control style, which breaks it between characters.
        std::size_t Start = 0;
        do {
          std::vector<int32_t> Ext;
          std::u16string_view Rest = Para.substr(Start);
          int32_t Fit = 0;
          GetTextExtentExPoint(Rest, W, &Fit, &Ext);
          std::size_t Take = Rest.size();
          std::size_t Next = Rest.size();
          if (static_cast<std::size_t>(Fit) < Rest.size()) {
            // Searches the first Fit + 1 units, so a space just past the fitting part still serves
            // as the break.
            std::size_t Sp = Rest.substr(0, static_cast<std::size_t>(Fit) + 1).find_last_of(u' ');
            // A space at position 0 is not used, since breaking there would produce an empty line
            // and make no progress.
            if (Sp != std::u16string_view::npos && Sp > 0) {
              Take = Sp;
              Next = Sp;
            } else if (Format & DT_EDITCONTROL) {
              // At least one unit is taken, so the loop always advances even when nothing fits.
              Take = Next = std::max<std::size_t>(1, static_cast<std::size_t>(Fit));
            } else {
              // The overlong word stays whole up to the next space after it, or to the end.
              std::size_t Sp2 = Rest.find(u' ', 1);
              Take = Next = Sp2 == std::u16string_view::npos ? Rest.size() : Sp2;
            }
            while (Next < Rest.size() && Rest[Next] == u' ') ++Next;
          }
          // A wrapped line can still be shortened with an ellipsis.
          Lines.push_back(DrawTextLine(Rest.substr(0, Take), W, Format));
          Start += Next;
        } while (Start < Para.size());
      }
      if (End == std::u16string::npos) break;
      Pos = End + 1;
      // CR followed by LF counts as one break.
      if (Work[End] == u'\r' && Pos < Work.size() && Work[Pos] == u'\n') ++Pos;
    }
  }
  int32_t LineH = GetTextMetrics().tmHeight;
  if ((Format & DT_EDITCONTROL) && !(Format & DT_CALCRECT)) {
    // An edit control shows no partly visible last line.
    std::size_t Whole = LineH > 0 ? static_cast<std::size_t>(std::max(0, Rect.Height()) / LineH) : Lines.size();
    if (Lines.size() > Whole) Lines.resize(std::max<std::size_t>(Whole, 1));
  }
  if (Modified) {
    Modified->clear();
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      // Lines are rejoined with CR LF.
      if (i) *Modified += u"\r\n";
      *Modified += Lines[i];
    }
  }
  int32_t TotalH = LineH * static_cast<int32_t>(Lines.size());
  // Measures only: Rect is resized to the widest line and the total height, and nothing is drawn.
  if (Format & DT_CALCRECT) {
    int32_t MaxW = 0;
    for (const auto &L : Lines) MaxW = std::max(MaxW, TextWidth(L));
    Rect.Right = Rect.Left + MaxW;
    Rect.Bottom = Rect.Top + TotalH;
    return TotalH;
  }
  int32_t Y = Rect.Top;
  if (Format & DT_SINGLELINE) {
    // Vertical placement applies only to single-line text.
    if (Format & DT_VCENTER) Y = Rect.Top + (Rect.Height() - LineH) / 2;
    else if (Format & DT_BOTTOM) Y = Rect.Bottom - LineH;
  }
  // Alignment is forced to left and top so X and Y are each line's top-left; it is restored after
  // the loop.
  uint32_t OldAlign = SetTextAlign(TA_LEFT | TA_TOP);
  uint32_t Options = (Format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (const auto &L : Lines) {
    int32_t Lw = TextWidth(L);
    int32_t X = Rect.Left;
    if (Format & DT_CENTER) X = Rect.Left + (W - Lw) / 2;
    else if (Format & DT_RIGHT) X = Rect.Right - Lw;
    // Rect is passed only when clipping, since ExtTextOut keeps options only with a rect.
    ExtTextOut(X, Y, Options, Options ? &Rect : nullptr, L);
    Y += LineH;
  }
  SetTextAlign(OldAlign);
  return TotalH;
}

// ---- TCanvas: shapes ---------------------------------------------------------------------

void TCanvas::LineTo(int32_t X, int32_t Y) {
  DrawLine(FState.PenPos.X, FState.PenPos.Y, X, Y);
  // Polyline, unlike LineTo, leaves the pen position untouched.
  FState.PenPos = {X, Y};
}

void TCanvas::Polyline(std::span<const TPoint> Points) {
  for (std::size_t i = 1; i < Points.size(); ++i) DrawLine(Points[i - 1].X, Points[i - 1].Y, Points[i].X, Points[i].Y);
}

void TCanvas::DrawEdge(TRect &R, uint32_t Edge, uint32_t Flags) {
  struct Ring {
    uint32_t Raised, Sunken;
    TColor RaisedTL, RaisedBR, SunkenTL, SunkenBR;
  };
  static constexpr Ring Rings[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, cl3DLight, cl3DDkShadow, clBtnShadow, clBtnHighlight},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, clBtnHighlight, clBtnShadow, cl3DDkShadow, cl3DLight},
  };
  TBrush Saved = FState.Brush;
  TRect Cur = R;
  // The outer ring is drawn first, then the inner ring, each one pixel wide inside the sides
  // already drawn.
  for (const Ring &G : Rings) {
    TColor TL, BR;
    // Raised wins when both bits of a ring are set; a ring with neither bit is skipped without
    // shrinking.
    if (Edge & G.Raised) TL = G.RaisedTL, BR = G.RaisedBR;
    else if (Edge & G.Sunken) TL = G.SunkenTL, BR = G.SunkenBR;
    else continue;
    if (Cur.IsEmpty()) break;
    FState.Brush = {TL, bsSolid};
    // Left and top are drawn first, so the right and bottom sides overwrite the shared corners in
    // the second colour.
    if (Flags & BF_LEFT) FillRect({Cur.Left, Cur.Top, Cur.Left + 1, Cur.Bottom});
    if (Flags & BF_TOP) FillRect({Cur.Left, Cur.Top, Cur.Right, Cur.Top + 1});
    FState.Brush = {BR, bsSolid};
    if (Flags & BF_RIGHT) FillRect({Cur.Right - 1, Cur.Top, Cur.Right, Cur.Bottom});
    if (Flags & BF_BOTTOM) FillRect({Cur.Left, Cur.Bottom - 1, Cur.Right, Cur.Bottom});
    // Only the flagged sides move inward.
    if (Flags & BF_LEFT) ++Cur.Left;
    if (Flags & BF_TOP) ++Cur.Top;
    if (Flags & BF_RIGHT) --Cur.Right;
    if (Flags & BF_BOTTOM) --Cur.Bottom;
  }
  FState.Brush = Saved;
  // With BF_ADJUST, R becomes the area left inside the drawn edges.
  if (Flags & BF_ADJUST) R = Cur;
}

void TCanvas::BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas &Source, int32_t SX, int32_t SY,
                     uint32_t Rop) {
  const uint32_t Saved = CopyMode();
  // The copy mode is swapped for Rop around CopyRect, and both rects are W by H, so the copy is
  // unscaled.
  SetCopyMode(Rop);
  CopyRect(Bounds(X, Y, W, H), Source, Bounds(SX, SY, W, H));
  SetCopyMode(Saved);
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic &Graphic) {
  if (Graphic.Empty()) return;
  // Drawn at the graphic's own size; StretchDraw instead fits it to R.
  Graphic.Draw(*this, Bounds(X, Y, Graphic.Width(), Graphic.Height()));
}

void TCanvas::StretchDraw(const TRect &R, TGraphic &Graphic) {
  if (Graphic.Empty()) return;
  Graphic.Draw(*this, R);
}
