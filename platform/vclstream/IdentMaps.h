#pragma once
// Identifier tables for integer properties that streams carry by name: colours, font
// character sets and cursors. Writing uses the first entry with the value (so an alias
// placed after its main name is accepted on reading and never written); reading matches
// names case-insensitively.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TIdentMapEntry {
  int32_t Value;
  const char *Name;
};

struct TIdentMap {
  std::vector<TIdentMapEntry> Entries;
};

// The values the tables name. They sit in their own namespace so that they never collide
// with the graphics layer's TColor/charset constants of the same names and values.
namespace plat::idents {

// Colours in 0x00BBGGRR order; system colours are 0x80000000 | index.
inline constexpr int32_t clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                         clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                         clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                         clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                         clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
inline constexpr int32_t clNone = 0x1FFFFFFF;
inline constexpr int32_t clDefault = 0x20000000;
inline constexpr int32_t clSystemColor = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                         clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                         clMenu = clSystemColor | 4, clWindow = clSystemColor | 5, clWindowFrame = clSystemColor | 6,
                         clMenuText = clSystemColor | 7, clWindowText = clSystemColor | 8,
                         clCaptionText = clSystemColor | 9, clActiveBorder = clSystemColor | 10,
                         clInactiveBorder = clSystemColor | 11, clAppWorkSpace = clSystemColor | 12,
                         clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                         clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16,
                         clGrayText = clSystemColor | 17, clBtnText = clSystemColor | 18,
                         clInactiveCaptionText = clSystemColor | 19, clBtnHighlight = clSystemColor | 20,
                         cl3DDkShadow = clSystemColor | 21, cl3DLight = clSystemColor | 22,
                         clInfoText = clSystemColor | 23, clInfoBk = clSystemColor | 24,
                         clHotLight = clSystemColor | 26, clGradientActiveCaption = clSystemColor | 27,
                         clGradientInactiveCaption = clSystemColor | 28, clMenuHighlight = clSystemColor | 29,
                         clMenuBar = clSystemColor | 30;

inline constexpr int32_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, MAC_CHARSET = 77,
                         SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, JOHAB_CHARSET = 130, GB2312_CHARSET = 134,
                         CHINESEBIG5_CHARSET = 136, GREEK_CHARSET = 161, TURKISH_CHARSET = 162,
                         VIETNAMESE_CHARSET = 163, HEBREW_CHARSET = 177, ARABIC_CHARSET = 178, BALTIC_CHARSET = 186,
                         RUSSIAN_CHARSET = 204, THAI_CHARSET = 222, EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255;

inline constexpr int32_t crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                         crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                         crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                         crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                         crSizeAll = -22, crSize = -22;

} // namespace plat::idents

// clBlack .. clWindowText, with clNone and clDefault among them.
const TIdentMap &ColorIdents();
// ANSI_CHARSET .. OEM_CHARSET.
const TIdentMap &CharsetIdents();
// crDefault .. crSizeAll. crSize shares -22 with crSizeAll: "crSizeAll" is written (it is
// the name the cursor set keeps; crSize is the older alias), both names are read.
const TIdentMap &CursorIdents();

// First name of Value in Map; false when it has none.
bool IntToIdent(int32_t Value, std::string &Ident, const TIdentMap &Map);
// Value of a name (case-insensitive); false when Map has no such name.
bool IdentToInt(std::string_view Ident, int32_t &Value, const TIdentMap &Map);
