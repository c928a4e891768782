// Converts a widget's font into the canvas font the themed controls paint with.
#include "controls/WidgetCanvas.h"

TFont ToTFont(const QFont &Font, TColor Color) {
  TFont F;
  F.SetName(Font.family().toStdString());
  if (Font.pixelSize() > 0) F.SetHeight(-Font.pixelSize());
  else F.SetSize(Font.pointSize() > 0 ? Font.pointSize() : 8);
  TFontStyles S;
  if (Font.bold()) S.Include(fsBold);
  if (Font.italic()) S.Include(fsItalic);
  if (Font.underline()) S.Include(fsUnderline);
  if (Font.strikeOut()) S.Include(fsStrikeOut);
  F.SetStyle(S);
  F.SetColor(Color);
  return F;
}
