#pragma once
// A canvas with fixed metrics that records what is drawn instead of painting pixels, so that
// layout, hit-testing and painting can be tested exactly whatever fonts are installed.
//
// Metrics, from the font alone (h = |Font.Height|, or 12 when the height is 0; the name
// plays no part):
//   tmHeight h, tmAscent h - h div 5, tmDescent h div 5, tmInternalLeading 0,
//   tmExternalLeading 1, tmOverhang 0;
//   advance of every character max(1, h div 2), or the value set with SetCharAdvance,
//   plus 1 when the font is bold; a font with a Width w > 0 scales each of those advances
//   by w / max(1, h div 2) (rounded, at least 1), so its default advance is w;
//   tmAveCharWidth and tmMaxCharWidth = the default advance (bold included);
//   a surrogate pair's advance sits on its first unit, the second has 0;
//   underscore size 1, position -2 (two pixels below the baseline);
//   no character placement (GetCharacterPlacement answers false).
// Examples: h 10 -> ascent 8, descent 2, advance 5 (bold 6); h 13 -> 11, 2, 6;
//   h 1 -> 1, 0, 1.
//
// Every drawing operation appends one TCanvasRecord (device coordinates, after the window
// origin) with the state it used; TCanvasRecord::ToString gives one readable line, e.g.
//   text 5,5 w20 "abcd" font=Arial,-10 fg=000000 bg=clear
// Pixels reads back what SetPixels wrote there, else -1.
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"

enum class TCanvasOp : uint8_t {
  Text,
  Line,
  Rectangle,
  FillRect,
  FrameRect,
  FocusRect,
  Ellipse,
  Polygon,
  Pixel,
  Image,
  CopyRect
};

struct TCanvasRecord {
  TCanvasOp Op = TCanvasOp::Text;
  // Text: the cell (left, top, left + width, top + tmHeight); shapes: their rectangle;
  // Line: the bounding points are in Points; Image/CopyRect: the destination.
  TRect Rect;
  std::vector<TPoint> Points;    // Line: start and end (end not drawn); Polygon: corners; Pixel: the point
  std::u16string Text;           // Text
  std::vector<int32_t> Advances; // Text: advance of each character (character extra included)
  uint32_t Options = 0;          // Text: ETO_* options; CopyRect: the raster operation
  TRect OptionRect;              // Text: the ETO rectangle; CopyRect: the source rectangle
  TSize ImageSize;               // Image: the picture's pixel size
  TColor Color = 0;              // Pixel
  TFont Font;
  TBrush Brush;
  TPen Pen;
  int32_t CharExtra = 0;
  bool Clipped = false;
  TRect ClipBox; // device, when Clipped
  std::string ToString() const;
};

class TTestCanvas : public TCanvas {
public:
  explicit TTestCanvas(int32_t PixelsPerInch = 96, TSize Size = {800, 600});

  TTextMetric GetTextMetrics() override;
  bool GetUnderlineMetrics(int32_t &Size, int32_t &Position) override;
  void GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) override;
  // A fixed advance for one character in every font (bold still adds 1); < 0 removes it.
  void SetCharAdvance(char16_t Ch, int32_t Advance);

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
  TSize SurfaceSize() const override { return FSize; }

  const std::vector<TCanvasRecord> &Records() const { return FRecords; }
  std::vector<std::string> RecordLines() const; // ToString of every record
  void ClearRecords() { FRecords.clear(); }

protected:
  void DrawTextRun(const TTextRun &Run) override;
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;

private:
  TCanvasRecord &Add(TCanvasOp Op);
  int32_t FontH() const;
  TSize FSize;
  std::map<char16_t, int32_t> FAdvances;
  std::map<std::pair<int32_t, int32_t>, TColor> FPixels;
  std::vector<TCanvasRecord> FRecords;
};
