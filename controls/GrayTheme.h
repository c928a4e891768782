#pragma once
// The colour decisions of the gray toolbar and menu style, as pure functions of the scheme
// and of an item description. No Qt: the style (TBXZerbGrayTheme.h) maps Qt's options onto
// these descriptions and paints what they answer.
#include <array>
#include <cstdint>

#include "controls/ColorScheme.h"
#include "platform/gfx/Geometry.h"

// View types.
inline constexpr uint32_t VT_TOOLBAR = 0x1000, VT_POPUP = 0x2000, VT_DOCKPANEL = 0x4000, VT_FLOATING = 0x0800,
                          VT_RESIZABLE = 0x0400, VT_OWNCONTROL = 0x0200;
inline constexpr uint32_t VT_NORMALTOOLBAR = 0x1001, VT_MENUBAR = 0x1002, VT_POPUPMENU = 0x2001, VT_LISTBOX = 0x2002,
                          VT_TOOLBOX = 0x2004, VT_CHEVRONMENU = 0x2008;
// Item options.
inline constexpr uint32_t IO_TOOLBARSTYLE = 0x01, IO_SUBMENUITEM = 0x04, IO_SPLIT = 0x08, IO_OUTLINED = 0x10,
                          IO_APPACTIVE = 0x20;

enum THover : uint8_t { hoNone = 0, hoKeyboard = 1, hoMouse = 2 };

struct TGrayItem {
  uint32_t ViewType = VT_POPUPMENU;
  uint32_t Options = 0;
  bool Enabled = true;
  bool Pushed = false;
  THover Hover = hoNone;
  bool Selected = false; // checked
  int ComboPart = 0;     // 2 drop-down button part, 3 split right part
  bool Vertical = false;
  int CustomValue = 0; // 1000: the background of a tab set
};

// Enabled and hovered in any way, or disabled and keyboard-hovered.
bool IsHot(const TGrayItem &Item);
bool IsMenuBar(uint32_t ViewType);
bool IsOwnControl(uint32_t ViewType); // the descriptions of own buttons, check boxes and tabs

TColor GetItemTextColor(const TGrayItem &Item, const TColorScheme &S);
// Border of a view; FrameX/Y and DlgFrameX/Y are the system's frame metrics.
TSize GetViewBorder(uint32_t ViewType, TSize Frame, TSize DlgFrame);
TColor GetViewColor(uint32_t ViewType, const TColorScheme &S);
// The cached frame colour: blend(scBtnShadow, scBase, 210).
TColor GrayFrameColor(const TColorScheme &S, const TSystemColorResolver &R = {});

struct TGradient {
  TColor From = clBlack, To = clBlack; // top to bottom (or left to right)
  friend bool operator==(const TGradient &, const TGradient &) = default;
};
// Colour of row (or column) I of N in a gradient: exact ends, integer steps between.
TColor GradientColorAt(const TGradient &G, int I, int N, const TSystemColorResolver &R = {});

TGradient MenuBarGradient(const TColorScheme &S, const TSystemColorResolver &R = {});
TGradient ToolbarGradient(const TColorScheme &S, const TSystemColorResolver &R = {});
// The face of own buttons (and the gray theme's buttons of own controls).
TGradient ButtonFaceGradient(const TColorScheme &S, bool Pushed, bool Hot, const TSystemColorResolver &R = {});
enum THeaderState : uint8_t { hsNormal, hsHot, hsPressed };
TGradient HeaderGradient(const TColorScheme &S, THeaderState State, const TSystemColorResolver &R = {});
TGradient StatusBarGradient(const TColorScheme &S);
// Splitter handle, range-bar handle and Mac-style arrow buttons: scBtnHighlight to scFaceDark.
TGradient BarFaceGradient(const TColorScheme &S);

// The seven pixels of a grip dot at (0, 0): offsets and colours, in painting order.
struct TDotPixel {
  int DX, DY;
  TColor Color;
};
std::array<TDotPixel, 7> GripDotPixels(const TColorScheme &S, bool StatusBarGrip, const TSystemColorResolver &R = {});

// Check-box states: bits 1 checked, 2 mixed, 4 disabled.
TColor CheckTickColor(int State, const TColorScheme &S);

// How a tool button (or a menu item's image column) is filled and outlined.
enum TFillKind : uint8_t { fkNone, fkDither, fkPlain, fkGradient };
struct TButtonLook {
  TFillKind Fill = fkNone;
  TColor Fill1 = clNone, Fill2 = clNone; // dither colours, plain colour, or gradient ends
  bool Inset = false;                    // the fill lies one pixel inside the outline
  TColor Outline = clNone;               // clNone: no outline
  int Corner = 2, Cut = 2;               // nine-point outline corners
  friend bool operator==(const TButtonLook &, const TButtonLook &) = default;
};
TButtonLook ToolButtonLook(const TGrayItem &Item, const TColorScheme &S, const TSystemColorResolver &R = {});

// The drop-down arrow: enabled toolbar-style items clBtnText, other enabled items
// clMenuText, disabled items scGrayText.
TColor DropDownArrowColor(const TGrayItem &Item, const TColorScheme &S);
// The downward triangle of a horizontal item's drop-down arrow in R (right and bottom
// exclusive), one pixel further right and down when the item is pushed or selected.
std::array<TPoint, 3> DropDownArrowPoints(const TRect &R, bool PushedOrSelected);
// The edit-button gradient of combo boxes: pressed, hot or released.
TGradient EditButtonGradient(const TColorScheme &S, bool Pressed, bool Hot, const TSystemColorResolver &R = {});

// The right-pointing triangle of a menu item with a submenu.
TColor SubmenuArrowColor(const TGrayItem &Item, const TColorScheme &S, const TSystemColorResolver &R = {});
