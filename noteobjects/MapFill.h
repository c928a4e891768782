#pragma once
// What the note map shows of a map note and its children, as plain data. The reader's
// publication layer builds it (app/NoteMapFill.h); FillMindscape puts it into the view.
// This header stays free of the graphics headers so that both sides can include it.
#include <cstdint>
#include <string>
#include <vector>

struct TMapFillCell {
  int32_t NoteId = 0;
  int32_t NoteType = 2; // 0 map, 2 rich text, 3 picture, 4 PNG picture, 5 drawing
  int32_t BoxWidth = 0, BoxHeight = 0, BoxLeft = 0, BoxTop = 0;
  std::u16string Title, Text;
  std::string FontName; // system code page; empty: the tree's font
  int32_t FontSize = 0; // 1..499, else the tree's size
  int32_t FontColor = 0;
  bool FontBold = false, FontItalic = false, FontUnderline = false, FontStrikeOut = false;
  int32_t ImageIndex = 0;
  std::string PictureBytes;                               // a Windows bitmap, empty for none
  int32_t TitleColor = 0, BodyColor = 0, BorderColor = 0; // ARGB
  int32_t BorderWidth = 0;
  bool ShowBorder = false, ShowShadow = false;
  int32_t ShadowColor = 0, ShadowOffsetX = 0, ShadowOffsetY = 0, ShadowBlur = 0, ShadowAlpha = 0;
};

struct TMapFill {
  int32_t AutoArrange = 0;     // 1 = on
  int32_t BackgroundColor = 0; // ARGB; 0 = the scheme's window colour
  int32_t BackgroundPlacement = 0;
  std::string BackgroundPng;       // empty for none
  std::vector<TMapFillCell> Cells; // the children the map shows, in tree order
};

class TMindscape;

// Empties Map and fills it: background, one cell per entry (sizes, positions, border widths
// and shadow values brought into sane ranges; boxes without a position stacked at x 50),
// pictures decoded (undecodable ones ignored), then the layout and the bars.
void FillMindscape(TMindscape &Map, const TMapFill &Fill, const std::string &TreeFontName, int32_t TreeFontSize);
