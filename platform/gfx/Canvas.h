#pragma once
// The drawing surface the document formatter and the painters see: font, brush and pen
// state, text output and measurement, GDI-style geometry, bitmaps, clipping and a saved
// state stack. TQtCanvas paints with Qt; TTestCanvas has fixed metrics and records.
//
// Geometry follows the Windows device rules that the layouts assume:
// - LineTo draws from the pen position up to, but not including, the end point;
// - Rectangle, Ellipse and FillRect leave out the right and bottom edges;
// - with a clear pen, Rectangle fills one pixel less to the right and bottom;
// - text width = the sum of the per-character advances + one character extra per
//   character, and text is drawn at exactly those positions.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Colors.h"
#include "platform/gfx/Geometry.h"
#include "platform/rtl/Strings.h"

class QImage;
class QRegion;
class TGraphic;

// ---------------------------------------------------------------------------------------
// Font, brush and pen.

enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };

// A set of TFontStyle (bit n = member n).
class TFontStyles {
public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> Members) {
    for (TFontStyle S : Members) FBits |= static_cast<uint8_t>(1u << S);
  }
  static constexpr TFontStyles FromBits(uint8_t Bits) {
    TFontStyles R;
    R.FBits = Bits & 0x0F;
    return R;
  }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool Contains(TFontStyle S) const { return (FBits >> S) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(TFontStyle S) { FBits |= static_cast<uint8_t>(1u << S); }
  constexpr void Exclude(TFontStyle S) { FBits &= static_cast<uint8_t>(~(1u << S)); }
  friend constexpr TFontStyles operator|(TFontStyles A, TFontStyles B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TFontStyles operator&(TFontStyles A, TFontStyles B) { return FromBits(A.FBits & B.FBits); }
  friend constexpr TFontStyles operator-(TFontStyles A, TFontStyles B) { return FromBits(A.FBits & ~B.FBits); }
  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

private:
  uint8_t FBits = 0;
};

using TFontCharset = uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };

// A logical font. Height is in pixels: negative = character (em) height, positive = cell
// height (ascent + descent), 0 = the default height (12 pixels cell). Size is in points
// and is derived through PixelsPerInch: Size = -MulDiv(Height, 72, PixelsPerInch).
// The default font is "Arial", 8 points at 96 pixels per inch (Height -11), black.
class TFont {
public:
  const std::string &Name() const { return FName; } // in the system code page
  void SetName(std::string Name) { FName = std::move(Name); }
  int32_t Size() const;
  void SetSize(int32_t Points);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Pixels) { FHeight = Pixels; }
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles S) { FStyle = S; }
  TColor Color() const { return FColor; }
  void SetColor(TColor C) { FColor = C; }
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset C) { FCharset = C; }
  // The code page of 8-bit text drawn in the default charset (or one without a page of its
  // own); 0 the system page. Text drawn as bytes is read in plat::TextCodePage of the two.
  int DefaultCodePage() const { return FDefaultCodePage; }
  void SetDefaultCodePage(int CodePage) { FDefaultCodePage = CodePage; }
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch P) { FPitch = P; }
  // Average character width in pixels; 0 = the face's natural width. A nonzero width
  // stretches or narrows every character in proportion.
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Pixels) { FWidth = Pixels > 0 ? Pixels : 0; }
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Ppi) { FPixelsPerInch = Ppi > 0 ? Ppi : 96; } // Height kept
  // Copies everything but PixelsPerInch; the size in points is kept.
  void Assign(const TFont &Source);
  bool SameLogicalFont(const TFont &Other) const; // name (ignoring case), height, width, style, charset, pitch
  friend bool operator==(const TFont &, const TFont &) = default;

private:
  std::string FName = "Arial";
  int32_t FHeight = -11;
  TFontStyles FStyle;
  TColor FColor = clBlack;
  TFontCharset FCharset = DEFAULT_CHARSET;
  int FDefaultCodePage = 0;
  TFontPitch FPitch = fpDefault;
  int32_t FWidth = 0;
  int32_t FPixelsPerInch = 96;
};

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  friend bool operator==(const TBrush &, const TBrush &) = default;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// The binary raster operation of the pen (what a pixel becomes from pen P and screen S).
enum TPenMode : uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  friend bool operator==(const TPen &, const TPen &) = default;
};

// ---------------------------------------------------------------------------------------
// Text metrics and flags.

struct TTextMetric {
  int32_t tmHeight = 0; // ascent + descent
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmOverhang = 0;
  friend bool operator==(const TTextMetric &, const TTextMetric &) = default;
};

// Text alignment (SetTextAlign): the reference point of TextOut/ExtTextOut.
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_RIGHT = 2;
inline constexpr uint32_t TA_CENTER = 6;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t TA_BASELINE = 24;
inline constexpr uint32_t TA_RTLREADING = 256;

// ExtTextOut options.
inline constexpr uint32_t ETO_OPAQUE = 2;
inline constexpr uint32_t ETO_CLIPPED = 4;

// DrawText flags (the subset that is implemented).
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_EDITCONTROL = 0x2000;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr uint32_t DT_MODIFYSTRING = 0x10000;

// Raster operations of BitBlt/CopyRect (dest from source S, dest D and brush P).
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t SRCERASE = 0x00440328;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr uint32_t PATCOPY = 0x00F00021;
inline constexpr uint32_t PATINVERT = 0x005A0049;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;

// DrawEdge (the rectangle form).
inline constexpr uint32_t BDR_RAISEDOUTER = 0x1;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x2;
inline constexpr uint32_t BDR_RAISEDINNER = 0x4;
inline constexpr uint32_t BDR_SUNKENINNER = 0x8;
inline constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t BF_LEFT = 0x1;
inline constexpr uint32_t BF_TOP = 0x2;
inline constexpr uint32_t BF_RIGHT = 0x4;
inline constexpr uint32_t BF_BOTTOM = 0x8;
inline constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr uint32_t BF_ADJUST = 0x2000;

// The result of character placement: the visual order of the characters and their
// advances in visual order.
struct TCharacterPlacement {
  std::vector<int32_t> Order; // Order[logical index] = visual index
  std::vector<int32_t> Dx;    // advance of each visual position
};

// A clipping region in device pixels (a set of rectangles).
class TRegion {
public:
  TRegion();
  explicit TRegion(const TRect &R);
  TRegion(const TRegion &Other);
  TRegion &operator=(const TRegion &Other);
  ~TRegion();
  bool IsEmpty() const;
  TRect BoundingBox() const;
  bool Contains(int32_t X, int32_t Y) const;
  bool Intersects(const TRect &R) const;
  void Intersect(const TRect &R);
  void Subtract(const TRect &R);
  std::vector<TRect> Rects() const;
  const QRegion &Qt() const;
  friend bool operator==(const TRegion &A, const TRegion &B);

private:
  std::unique_ptr<QRegion> FRegion;
};

// ---------------------------------------------------------------------------------------

class TCanvas {
public:
  explicit TCanvas(int32_t PixelsPerInch = 96);
  virtual ~TCanvas();
  TCanvas(const TCanvas &) = delete;
  TCanvas &operator=(const TCanvas &) = delete;

  // Drawing state; takes effect at the next operation.
  TFont &Font() { return FState.Font; }
  const TFont &Font() const { return FState.Font; }
  TBrush &Brush() { return FState.Brush; }
  const TBrush &Brush() const { return FState.Brush; }
  TPen &Pen() { return FState.Pen; }
  const TPen &Pen() const { return FState.Pen; }
  TPoint PenPos() const { return FState.PenPos; }
  void SetPenPos(TPoint P) { FState.PenPos = P; }
  // Extra pixels after every character (SetTextCharacterExtra); returns the previous value.
  int32_t SetTextCharacterExtra(int32_t Extra);
  int32_t TextCharacterExtra() const { return FState.CharExtra; }
  // TA_* flags; returns the previous value.
  uint32_t SetTextAlign(uint32_t Flags);
  uint32_t TextAlign() const { return FState.TextAlign; }
  uint32_t CopyMode() const { return FState.CopyMode; } // raster op of CopyRect
  void SetCopyMode(uint32_t Rop) { FState.CopyMode = Rop; }
  // Brush pattern origin (hatched brushes), in device pixels.
  void SetBrushOrigin(TPoint P) { FState.BrushOrigin = P; }
  TPoint BrushOrigin() const { return FState.BrushOrigin; }

  // Device resolution: 96 on screen, the printer's for a printer canvas.
  int32_t PixelsPerInchX() const { return FPpiX; }
  int32_t PixelsPerInchY() const { return FPpiY; }

  // Logical coordinates: device = logical - WindowOrg.
  TPoint WindowOrg() const { return FState.WindowOrg; }
  void SetWindowOrg(TPoint P) { FState.WindowOrg = P; }
  void MoveWindowOrg(int32_t DX, int32_t DY) { FState.WindowOrg = {FState.WindowOrg.X + DX, FState.WindowOrg.Y + DY}; }

  // Clipping (logical coordinates in, device region kept).
  void IntersectClipRect(const TRect &R);
  void ExcludeClipRect(const TRect &R);
  void SelectClipRect(const TRect *R); // nullptr removes clipping
  // The smallest rectangle around the visible area, logical; the whole surface when not clipped.
  TRect ClipRect() const;
  bool RectVisible(const TRect &R) const;
  bool HasClip() const { return FState.HasClip; }
  const TRegion &ClipRegion() const { return FState.Clip; } // device, valid when HasClip

  // Saves the whole state (font, brush, pen, pen position, clip, origin, alignment,
  // character extra); returns the new level (1 for the first). RestoreDC(n): n > 0 returns to
  // level n, n < 0 goes back -n levels. Returns false when there is no such level.
  int32_t SaveDC();
  bool RestoreDC(int32_t Level);

  // ---- text measurement (the current font plus the character extra) ----
  virtual TTextMetric GetTextMetrics() = 0;
  // Underscore size and position (position relative to the baseline, negative below it).
  virtual bool GetUnderlineMetrics(int32_t &Size, int32_t &Position) = 0;
  // The advance of each UTF-16 unit in the current font, without the character extra.
  virtual void GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) = 0;
  // Visual order and advances of complex text; answers false when it cannot (the callers
  // then fall back to logical order).
  virtual bool GetCharacterPlacement(std::u16string_view Text, uint32_t Flags, TCharacterPlacement &Result);

  // Width = advances + character extra per character; height = tmHeight.
  TSize TextExtent(std::u16string_view Text);
  int32_t TextWidth(std::u16string_view Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(std::u16string_view Text) { return TextExtent(Text).cy; }
  // As GetTextExtentExPoint: Extents (resized to the text length) receives the cumulative
  // right edge of every character; Fit the largest k with Extents[k-1] <= MaxExtent
  // (Fit may be null; MaxExtent < 0 fits nothing).
  TSize GetTextExtentExPoint(std::u16string_view Text, int32_t MaxExtent, int32_t *Fit, std::vector<int32_t> *Extents);
  // Text in the font's code page (its charset, else the system page).
  TSize TextExtent(std::string_view AnsiText);
  int32_t TextWidth(std::string_view AnsiText) { return TextExtent(AnsiText).cx; }
  int32_t TextHeight(std::string_view AnsiText) { return TextExtent(AnsiText).cy; }
  std::u16string DecodeAnsi(std::string_view AnsiText) const;

  // ---- text output ----
  // At (X, Y) by the text alignment; with Dx, the advance of every character (the character
  // extra then does not apply). ETO_OPAQUE fills Rect with the brush colour first,
  // ETO_CLIPPED clips the text to Rect. A solid brush also fills the text cells.
  void ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect *Rect, std::u16string_view Text,
                  const int32_t *Dx = nullptr);
  // ExtTextOut without options; the pen position moves to the end of the text.
  void TextOut(int32_t X, int32_t Y, std::u16string_view Text);
  void TextOut(int32_t X, int32_t Y, std::string_view AnsiText) { TextOut(X, Y, DecodeAnsi(AnsiText)); }
  // The text clipped to Rect (opaque when the brush is solid).
  void TextRect(const TRect &Rect, int32_t X, int32_t Y, std::u16string_view Text);
  // Formatted text in a rectangle (DT_* subset). Returns the height of the text; with
  // DT_CALCRECT only measures and updates Rect. With DT_MODIFYSTRING and an ellipsis,
  // *Modified receives the shortened text.
  int32_t DrawText(std::u16string_view Text, TRect &Rect, uint32_t Format, std::u16string *Modified = nullptr);

  // ---- lines and shapes (pen outlines, brush fills) ----
  void MoveTo(int32_t X, int32_t Y) { FState.PenPos = {X, Y}; }
  void LineTo(int32_t X, int32_t Y);
  void Polyline(std::span<const TPoint> Points);
  virtual void Polygon(std::span<const TPoint> Points) = 0;
  virtual void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) = 0;
  void Rectangle(const TRect &R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  virtual void Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) = 0;
  void Ellipse(const TRect &R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  virtual void FillRect(const TRect &R) = 0;      // brush; nothing with a clear brush
  virtual void FrameRect(const TRect &R) = 0;     // one-pixel frame in the brush colour
  virtual void DrawFocusRect(const TRect &R) = 0; // dotted XOR frame; twice erases
  // The rectangle form of DrawEdge with the system colours; BF_ADJUST shrinks R.
  void DrawEdge(TRect &R, uint32_t Edge, uint32_t Flags);

  // A pixel; reading outside the surface gives -1 (CLR_INVALID).
  virtual TColor Pixels(int32_t X, int32_t Y) = 0;
  virtual void SetPixels(int32_t X, int32_t Y, TColor Color) = 0;

  // ---- pictures and blocks of pixels ----
  void Draw(int32_t X, int32_t Y, TGraphic &Graphic);
  void StretchDraw(const TRect &R, TGraphic &Graphic);
  // An image drawn (stretched) into Dest; TGraphic::Draw ends here. On a device that stores
  // images (a PDF) the pixels are kept as they are; FromJpeg: the picture came as a JPEG and may
  // be stored as one again.
  virtual void StretchDrawImage(const TRect &Dest, const QImage &Image, bool FromJpeg = false) = 0;
  // Copies W x H pixels from Source at (SX, SY) to (X, Y) with a raster operation: CopyRect
  // under Rop, the copy mode left as it was.
  void BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas &Source, int32_t SX, int32_t SY, uint32_t Rop);
  // Copies Source's SourceRect onto Dest (stretching) with CopyMode.
  virtual void CopyRect(const TRect &Dest, TCanvas &Source, const TRect &SourceRect) = 0;
  // The pixels behind this canvas, when it paints into an image (else null).
  virtual const QImage *Image() const { return nullptr; }
  // Size of the surface in pixels (0 x 0 when unbounded).
  virtual TSize SurfaceSize() const = 0;

protected:
  // A text run after alignment: Left is the left edge, Top the cell top, Baseline the
  // baseline (device coordinates); Advances include the character extra.
  struct TTextRun {
    int32_t Left = 0, Top = 0, Baseline = 0;
    std::u16string_view Text;
    std::vector<int32_t> Advances;
    int32_t Width = 0;
    uint32_t Options = 0;
    TRect Rect;                   // device; valid with ETO_OPAQUE / ETO_CLIPPED
    int32_t OrigX = 0, OrigY = 0; // the logical point as the caller gave it
  };
  virtual void DrawTextRun(const TTextRun &Run) = 0;
  // The pixels of a one-pixel-wide line from (X1, Y1) up to but not including (X2, Y2),
  // logical; wide pens are the subclass's own.
  virtual void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;

  int32_t DevX(int32_t X) const { return X - FState.WindowOrg.X; }
  int32_t DevY(int32_t Y) const { return Y - FState.WindowOrg.Y; }
  TRect DevRect(const TRect &R) const { return {DevX(R.Left), DevY(R.Top), DevX(R.Right), DevY(R.Bottom)}; }
  void SetPixelsPerInch(int32_t X, int32_t Y);

private:
  struct TState {
    TFont Font;
    TBrush Brush;
    TPen Pen;
    TPoint PenPos;
    TPoint WindowOrg;
    TPoint BrushOrigin;
    int32_t CharExtra = 0;
    uint32_t TextAlign = 0;
    uint32_t CopyMode = SRCCOPY;
    bool HasClip = false;
    TRegion Clip;
  };
  std::u16string DrawTextLine(std::u16string_view Line, int32_t Width, uint32_t Format);
  TState FState;
  std::vector<TState> FSaved;
  int32_t FPpiX = 96, FPpiY = 96;
};
