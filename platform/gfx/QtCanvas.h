#pragma once
// TCanvas on QPainter. Over a QImage (the usual case: off-screen buffers and bitmaps) every
// operation works, including pen modes and raster operations; over another paint device
// (a widget, a printer) the raster operations and pixel reads are not available.
//
// Fonts: Height < 0 is the character height (QFont pixel size); Height > 0 the cell height,
// converted to the pixel size whose ascent + descent comes closest. Arial, Helvetica, Tahoma,
// Verdana and MS Sans Serif use Liberation Sans; Times New Roman and Times Liberation Serif;
// Courier New and Courier Liberation Mono. Kerning is off and every character has an integer
// advance, so text extents add up and text is drawn at exactly the measured positions.
// Underline and strike-out are drawn as lines over the whole run. Needs a QGuiApplication.
#include <memory>
#include <string_view>

#include "platform/gfx/Canvas.h"

class QFont;
class QPainter;
class QPaintDevice;
class QString;

class TQtCanvas : public TCanvas {
public:
  // Paints into Image, which must outlive the canvas and keep its size meanwhile.
  explicit TQtCanvas(QImage &Image, int32_t PixelsPerInch = 96);
  // Paints on any device (no raster operations, no pixel reads).
  TQtCanvas(QPaintDevice &Device, int32_t PixelsPerInch);
  // Paints through a painter that someone else has begun (e.g. a printer's); Size is the
  // page or surface size in pixels.
  TQtCanvas(QPainter &Painter, TSize Size, int32_t PixelsPerInch);
  ~TQtCanvas() override;

  TTextMetric GetTextMetrics() override;
  bool GetUnderlineMetrics(int32_t &Size, int32_t &Position) override;
  void GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) override;
  // Visual order from Qt's bidirectional layout of the text (TA_RTLREADING sets the base
  // direction); the advances are the canvas's own, so placed text measures as it is drawn.
  // Right-to-left runs are also drawn in this visual order.
  bool GetCharacterPlacement(std::u16string_view Text, uint32_t Flags, TCharacterPlacement &Result) override;

  void Polygon(std::span<const TPoint> Points) override;
  using TCanvas::Rectangle;
  void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override;
  using TCanvas::Ellipse;
  void Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override;
  void FillRect(const TRect &R) override;
  void FrameRect(const TRect &R) override;
  void DrawFocusRect(const TRect &R) override;
  TColor Pixels(int32_t X, int32_t Y) override;
  void SetPixels(int32_t X, int32_t Y, TColor Color) override;
  void StretchDrawImage(const TRect &Dest, const QImage &Image, bool FromJpeg = false) override;
  void CopyRect(const TRect &Dest, TCanvas &Source, const TRect &SourceRect) override;
  const QImage *Image() const override { return FImage; }
  TSize SurfaceSize() const override { return FSize; }

  // Paints into another image from now on (the canvas's own painter only); the drawing
  // state stays. Used when a bitmap changes size.
  void Retarget(QImage &Image);

  // The Qt font the current Font resolves to, and the family a font name maps to (Fixed: of a
  // fixed-pitch font).
  QFont QtFont();
  static QString QtFamilyFor(std::string_view FontName, bool Fixed = false);
  // Font names not installed that are left to the system's font matching; further ones take
  // the family the system gives a name it does not know.
  static constexpr int kMatchedUnknownFamilies = 256;
  // Qt fonts resolved so far by all canvases (for tests that check how the work grows with
  // the font names).
  static uint64_t FontsResolved();

protected:
  void DrawTextRun(const TTextRun &Run) override;
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;

private:
  struct TFontEntry;
  TFontEntry &CurrentFont();
  static char16_t ShownChar(TFontEntry &E, char16_t C);
  bool DrawGlyphRun(TFontEntry &E, const TTextRun &Run);
  void Prepare(int Mode, const TRect *ExtraClip = nullptr);
  void FillDev(const TRect &D, TColor Color);
  void FillBrush(const TRect &D);
  void PlotLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool LastPixel, int &PatternPos);
  int PenCompositionMode() const;
  bool PenVisible() const;

  std::unique_ptr<QPainter> FOwnedPainter;
  QPainter *FPainter = nullptr;
  QImage *FImage = nullptr;
  TSize FSize;
  TFontEntry *FFont = nullptr;
  TFont FFontKey;
};
