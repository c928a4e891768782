#pragma once
// Colours as the stored documents hold them: a TColor is an int32 in 0x00BBGGRR order, or
// 0x80000000 + index for a system colour (clWindowText = 0x80000008). clNone (0x1FFFFFFF)
// means "no colour"; clDefault (0x20000000) "the default of whoever paints".
#include <cstdint>

class QColor;

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

inline constexpr TColor RGB(uint8_t R, uint8_t G, uint8_t B) { return static_cast<TColor>(R | (G << 8) | (B << 16)); }
inline constexpr uint8_t GetRValue(TColor C) { return static_cast<uint8_t>(C & 0xFF); }
inline constexpr uint8_t GetGValue(TColor C) { return static_cast<uint8_t>((C >> 8) & 0xFF); }
inline constexpr uint8_t GetBValue(TColor C) { return static_cast<uint8_t>((C >> 16) & 0xFF); }

// A system colour (negative TColor) becomes its RGB value; any other value is returned
// unchanged (clNone stays clNone). Unknown system indices give black.
TColor ColorToRGB(TColor Color);

namespace plat {

// The system colours come from a fixed table of the current desktop defaults by default
// (tests and printing rely on it): clWindow white, clWindowText black, clBtnFace
// RGB(240,240,240), clBtnShadow RGB(160,160,160), clBtnHighlight white, cl3DDkShadow
// RGB(105,105,105), cl3DLight RGB(227,227,227), clHighlight RGB(0,120,215), clHighlightText
// white, clGrayText RGB(109,109,109), clInfoBk RGB(255,255,225), clScrollBar RGB(200,200,200)
// (the whole table is in Colors.cpp). With the switch on, the colours that have a Qt palette
// role are taken from the application palette instead (needs a QGuiApplication).
void UseQtPaletteForSystemColors(bool Use);
bool UsingQtPaletteForSystemColors();
// The fixed table entry for a system colour index (0..30), as RGB.
TColor DefaultSystemColor(int Index);

// Conversions at the Qt boundary. TColorToQColor resolves system colours; clNone and
// clDefault give an invalid (transparent) QColor.
QColor TColorToQColor(TColor Color);
TColor QColorToTColor(const QColor &Color);

} // namespace plat
