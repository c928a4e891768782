// Map fill data -> note map view.
#include "noteobjects/MapFill.h"

#include <algorithm>

#include <QImage>

#include "controls/ColorScheme.h"
#include "noteobjects/MindscapeObj.h"
#include "platform/rtl/Arith.h"

namespace {
// Decodes Bytes into Out; false (Out untouched) when they do not decode or are too large.
bool Decode(const std::string &Bytes, const char *Format, TBitmap32 &Out) {
  // Empty bytes fail before the image decoder is asked.
  if (Bytes.empty()) return false;
  QImage img;
  if (!img.loadFromData(reinterpret_cast<const uchar *>(Bytes.data()), static_cast<int>(Bytes.size()), Format))
    return false;
  // The size limit is applied after decoding, so an image larger than 8 × MaxCellSide on either
  // side is decoded and then refused.
  if (img.width() > 8 * MaxCellSide || img.height() > 8 * MaxCellSide) return false;
  Out.AssignImage(img);
  return !Out.Empty();
}
} // namespace

void FillMindscape(TMindscape &Map, const TMapFill &Fill, const std::string &TreeFontName, int32_t TreeFontSize) {
  Map.ClearCells();
  // Only the value 1 turns auto-arrange on; any other value leaves it off.
  Map.AutoArrange = Fill.AutoArrange == 1;
  Map.BackgroundColor =
      Fill.BackgroundColor != 0 ? static_cast<TColor32>(Fill.BackgroundColor) : Color32(SchemeColor(scWindow));
  Map.BackgroundPlacement = Fill.BackgroundPlacement;
  // The picture flag is only ever set to true here; a background that does not decode leaves the
  // flag as it was.
  if (Decode(Fill.BackgroundPng, "PNG", Map.BackgroundPicture)) Map.ShowBackgroundPicture = true;
  int32_t n = 0;
  for (const TMapFillCell &c : Fill.Cells) {
    // The cell is added at (-1, -1); its real position is set from the fill data below.
    TmmObjectBase &cell = Map.AddCell(-1, -1);
    cell.Id = c.NoteId;
    cell.Width = std::clamp(c.BoxWidth, 0, MaxCellSide);
    cell.Height = std::clamp(c.BoxHeight, 0, MaxCellSide);
    cell.Left = std::clamp(c.BoxLeft, -MaxCellCoordinate, MaxCellCoordinate);
    cell.Top = std::clamp(c.BoxTop, -MaxCellCoordinate, MaxCellCoordinate);
    // A cell with Left or Top below 1 is stacked at Left 50 with Top = n × (Height + 10) + 5,
    // wrapping on overflow. n counts every cell read so far. Example: Height 40 for the third cell
    // (n = 2) gives Top 105.
    if (cell.Left < 1 || cell.Top < 1) {
      cell.Top = plat::WrapAdd32(plat::WrapMul32(cell.Height + 10, n), 5);
      cell.Left = 50;
    }
    cell.TitleFont.SetName(c.FontName.empty() ? TreeFontName : c.FontName);
    // Font sizes outside 1 to 499 fall back to the tree's size.
    cell.TitleFont.SetSize(c.FontSize >= 1 && c.FontSize <= 499 ? c.FontSize : TreeFontSize);
    cell.TitleFont.SetColor(c.FontColor);
    TFontStyles style;
    if (c.FontBold) style.Include(fsBold);
    if (c.FontItalic) style.Include(fsItalic);
    if (c.FontUnderline) style.Include(fsUnderline);
    if (c.FontStrikeOut) style.Include(fsStrikeOut);
    cell.TitleFont.SetStyle(style);
    cell.Title = c.Title;
    cell.Text = c.Text;
    cell.ImageIndex = c.ImageIndex;
    // Note types 3 and 4 set picture placement 2; other types keep the cell's default.
    if (c.NoteType == 3 || c.NoteType == 4) cell.PicturePlacement = 2;
    if (!c.PictureBytes.empty()) {
      // The bitmap is allocated whenever picture bytes are present, but HasPicture is set only
      // when they decode.
      if (!cell.Picture) cell.Picture = std::make_unique<TBitmap32>();
      if (Decode(c.PictureBytes, "BMP", *cell.Picture)) cell.HasPicture = true;
    }
    cell.TitleColor = static_cast<TColor32>(c.TitleColor);
    cell.BodyColor = static_cast<TColor32>(c.BodyColor);
    cell.BorderColor = static_cast<TColor32>(c.BorderColor);
    cell.BorderWidth = std::clamp(c.BorderWidth, 0, MaxCellBorderWidth);
    cell.ShowBorder = c.ShowBorder;
    cell.ShowShadow = c.ShowShadow;
    cell.ShadowColor = static_cast<TColor32>(c.ShadowColor);
    cell.ShadowOffsetX = std::clamp(c.ShadowOffsetX, -MaxCellSide, MaxCellSide);
    cell.ShadowOffsetY = std::clamp(c.ShadowOffsetY, -MaxCellSide, MaxCellSide);
    cell.ShadowBlur = std::clamp(c.ShadowBlur, 0, MaxCellShadowBlur);
    // Width, offsets, blur and alpha are clamped to their limits before the view uses them.
    cell.ShadowAlpha = std::clamp(c.ShadowAlpha, 0, 255);
    ++n;
  }
  // Arranging runs once, after all cells are in place, and the view is refreshed last.
  if (Map.AutoArrange) Map.ArrangeCells();
  Map.UpdateView();
}
