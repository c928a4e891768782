// Stored colours to and from Qt: RGB values, system colours resolved through the palette (with
// fixed defaults when there is no application), clNone and clDefault.
#include "platform/gfx/Colors.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <atomic>

namespace {

// Default system colours of the current desktop (index = system colour number).
constexpr TColor kSystemColors[31] = {
    RGB(200, 200, 200), // 0 scroll bar
    RGB(0, 0, 0),       // 1 desktop background
    RGB(153, 180, 209), // 2 active caption
    RGB(191, 205, 219), // 3 inactive caption
    RGB(240, 240, 240), // 4 menu
    RGB(255, 255, 255), // 5 window
    RGB(100, 100, 100), // 6 window frame
    RGB(0, 0, 0),       // 7 menu text
    RGB(0, 0, 0),       // 8 window text
    RGB(0, 0, 0),       // 9 caption text
    RGB(180, 180, 180), // 10 active border
    RGB(244, 247, 252), // 11 inactive border
    RGB(171, 171, 171), // 12 application workspace
    RGB(0, 120, 215),   // 13 highlight
    RGB(255, 255, 255), // 14 highlight text
    RGB(240, 240, 240), // 15 button face
    RGB(160, 160, 160), // 16 button shadow
    RGB(109, 109, 109), // 17 grey text
    RGB(0, 0, 0),       // 18 button text
    RGB(0, 0, 0),       // 19 inactive caption text
    RGB(255, 255, 255), // 20 button highlight
    RGB(105, 105, 105), // 21 3D dark shadow
    RGB(227, 227, 227), // 22 3D light
    RGB(0, 0, 0),       // 23 info text
    RGB(255, 255, 225), // 24 info background
    RGB(0, 0, 0),       // 25 (no colour)
    RGB(0, 102, 204),   // 26 hot light
    RGB(185, 209, 234), // 27 gradient active caption
    RGB(215, 228, 242), // 28 gradient inactive caption
    RGB(51, 153, 255),  // 29 menu highlight
    RGB(240, 240, 240), // 30 menu bar
};

std::atomic<bool> gUseQtPalette{false};

bool PaletteRole(int Index, QPalette::ColorGroup &Group, QPalette::ColorRole &Role) {
  Group = QPalette::Active;
  switch (Index) {
  case 4:
  case 30: Role = QPalette::Window; return true;
  case 5: Role = QPalette::Base; return true;
  case 7: Role = QPalette::WindowText; return true;
  case 8: Role = QPalette::Text; return true;
  case 13:
  case 29: Role = QPalette::Highlight; return true;
  case 14: Role = QPalette::HighlightedText; return true;
  case 15: Role = QPalette::Button; return true;
  case 16: Role = QPalette::Mid; return true;
  case 17:
    Group = QPalette::Disabled;
    Role = QPalette::Text;
    return true;
  case 18: Role = QPalette::ButtonText; return true;
  case 20: Role = QPalette::Light; return true;
  case 21: Role = QPalette::Shadow; return true;
  case 22: Role = QPalette::Midlight; return true;
  case 23: Role = QPalette::ToolTipText; return true;
  case 24: Role = QPalette::ToolTipBase; return true;
  case 26: Role = QPalette::Link; return true;
  default: return false;
  }
}

} // namespace

TColor ColorToRGB(TColor Color) {
  if (Color >= 0) return Color;
  int Index = Color & 0xFF;
  if ((Color & 0x7FFFFF00) != 0 || Index > 30) return clBlack;
  if (gUseQtPalette.load(std::memory_order_relaxed) && qGuiApp) {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
    if (PaletteRole(Index, Group, Role)) return plat::QColorToTColor(QGuiApplication::palette().color(Group, Role));
  }
  return kSystemColors[Index];
}

namespace plat {

void UseQtPaletteForSystemColors(bool Use) { gUseQtPalette.store(Use); }
bool UsingQtPaletteForSystemColors() { return gUseQtPalette.load(); }

TColor DefaultSystemColor(int Index) { return Index >= 0 && Index <= 30 ? kSystemColors[Index] : clBlack; }

QColor TColorToQColor(TColor Color) {
  if (Color == clNone || Color == clDefault) return QColor(Qt::transparent);
  TColor C = ColorToRGB(Color);
  return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

TColor QColorToTColor(const QColor &Color) {
  return RGB(static_cast<uint8_t>(Color.red()), static_cast<uint8_t>(Color.green()),
             static_cast<uint8_t>(Color.blue()));
}

} // namespace plat
