// The colour decisions of the gray toolbar and menu style as pure functions of the scheme and an
// item description, so they can be tested without painting.
#include "controls/GrayTheme.h"

namespace {
// Uses the same rule as the colour scheme: non-negative values are RGB, negative values go to the
// resolver or ColorToRGB.
TColor Res(TColor C, const TSystemColorResolver &R) { return C >= 0 ? C : (R ? R(C) : ColorToRGB(C)); }
} // namespace

// A disabled item is hot only under keyboard hover, so keyboard navigation still marks disabled
// entries.
bool IsHot(const TGrayItem &I) { return (I.Enabled && I.Hover != hoNone) || (!I.Enabled && I.Hover == hoKeyboard); }
bool IsMenuBar(uint32_t ViewType) { return ViewType == VT_MENUBAR; }
bool IsOwnControl(uint32_t ViewType) { return (ViewType & VT_TOOLBAR) && (ViewType & VT_OWNCONTROL); }

// Order matters here. Toolbar-style items that are not on the menu bar use button text even when
// hot. A menu-bar item shows gray text while the application is inactive, unless it is hot.
TColor GetItemTextColor(const TGrayItem &I, const TColorScheme &S) {
  const bool ToolbarStyle = I.Options & IO_TOOLBARSTYLE;
  if (I.Enabled) {
    if (ToolbarStyle && !IsMenuBar(I.ViewType)) return S[scBtnText];
    if (IsHot(I)) return S[scHighlightText];
    if (IsMenuBar(I.ViewType) && !(I.Options & IO_APPACTIVE)) return S[scGrayText];
    return S[scMenuText];
  }
  // A disabled, keyboard-hovered item uses shadow instead of gray text, except in toolbar style.
  if (I.Hover == hoKeyboard && !ToolbarStyle) return S[scBtnShadow];
  return S[scGrayText];
}

// Floating toolbars and dock panels take the frame size by resizability; docked ones take 2.
// Popups take 3, except exactly VT_LISTBOX, which takes 2.
TSize GetViewBorder(uint32_t VT, TSize Frame, TSize DlgFrame) {
  if ((VT & VT_TOOLBAR) || (VT & VT_DOCKPANEL)) {
    if (VT & VT_FLOATING) return (VT & VT_RESIZABLE) ? Frame : DlgFrame;
    return {2, 2};
  }
  if (VT & VT_POPUP) return VT == VT_LISTBOX ? TSize{2, 2} : TSize{3, 3};
  return {0, 0};
}

TColor GetViewColor(uint32_t VT, const TColorScheme &S) {
  // Only popups without the toolbar bit can take the menu or window colour; everything else gets
  // the base.
  if ((VT & VT_POPUP) && !(VT & VT_TOOLBAR)) {
    if (VT == VT_POPUPMENU || VT == VT_CHEVRONMENU) return S[scMenu];
    if (VT == VT_LISTBOX || VT == VT_TOOLBOX) return S[scWindow];
  }
  return S[scBase];
}

TColor GrayFrameColor(const TColorScheme &S, const TSystemColorResolver &R) {
  // W = 210 gives the shadow about 82% of the mix against the base.
  return ColorBlend(S[scBtnShadow], S[scBase], 210, R);
}

TColor GradientColorAt(const TGradient &G, int I, int N, const TSystemColorResolver &R) {
  const TColor A = Res(G.From, R), B = Res(G.To, R);
  if (N <= 1 || I <= 0) return A;
  if (I >= N - 1) return B;
  auto Mix = [I, N](int a, int b) { return static_cast<uint8_t>(a + (b - a) * I / (N - 1)); };
  return RGB(Mix(GetRValue(A), GetRValue(B)), Mix(GetGValue(A), GetGValue(B)), Mix(GetBValue(A), GetBValue(B)));
}

TGradient MenuBarGradient(const TColorScheme &S, const TSystemColorResolver &R) {
  // The gradient runs from the menu colour darkened by a quarter-weight shadow down to the plain
  // menu colour.
  return {ColorBlend(S[scMenu], S[scBtnShadow], 64, R), S[scMenu]};
}

TGradient ToolbarGradient(const TColorScheme &S, const TSystemColorResolver &R) {
  // A base of clNone skips the shifting and returns the raw slot values.
  if (S[scBase] == clNone) return {S[scBase], S[scFaceDark]};
  return {ColorShift(S[scBase], +16, R), ColorShift(S[scBase], -16, R)};
}

// Hot lightens both ends by 32, and pushed reverses the direction.
TGradient ButtonFaceGradient(const TColorScheme &S, bool Pushed, bool Hot, const TSystemColorResolver &R) {
  TColor Light = S[scBtnHighlight], Dark = S[scFaceDark];
  if (Hot) {
    Light = ColorShift(Light, +32, R);
    Dark = ColorShift(Dark, +32, R);
  }
  return Pushed ? TGradient{Dark, Light} : TGradient{Light, Dark};
}

TGradient HeaderGradient(const TColorScheme &S, THeaderState State, const TSystemColorResolver &R) {
  const TColor B = S[scBase];
  switch (State) {
  case hsHot: return {ColorShift(B, +32, R), B};
  case hsPressed: return {ColorShift(B, +16, R), ColorShift(B, -16, R)};
  default: return {ColorShift(B, +32, R), ColorShift(B, +16, R)};
  }
}

TGradient StatusBarGradient(const TColorScheme &S) { return {S[scBase], S[scBtnHighlight]}; }
TGradient BarFaceGradient(const TColorScheme &S) { return {S[scBtnHighlight], S[scFaceDark]}; }

std::array<TDotPixel, 7> GripDotPixels(const TColorScheme &S, bool StatusBarGrip, const TSystemColorResolver &R) {
  const TColor Base = S[scBase];
  TColor Shadow, Light;
  // W is Base's share of each blend, so a small W lies close to the shadow or light colour.
  // Status-bar grips take the slot colours and swap the weights of the first and fourth shadow
  // pixels.
  if (StatusBarGrip || Base == clNone) {
    Shadow = S[scBtnShadow];
    Light = S[scBtnHighlight];
  } else {
    Shadow = ColorShift(Base, -48, R);
    Light = ColorShift(Base, +32, R);
  }
  auto B = [&](TColor With, int W) { return ColorBlend(Base, With, W, R); };
  const int W00 = StatusBarGrip ? 16 : 64, W01 = 32, W10 = 48, W11 = StatusBarGrip ? 64 : 16;
  return {{{0, 0, B(Shadow, W00)},
           {0, 1, B(Shadow, W01)},
           {1, 0, B(Shadow, W10)},
           {1, 1, B(Shadow, W11)},
           {1, 2, B(Light, 72)},
           {2, 2, B(Light, 128)},
           {2, 1, B(Light, 96)}}};
}

TColor CheckTickColor(int State, const TColorScheme &S) {
  // Bit 4 takes precedence over bit 2, and with neither bit set the tick uses button text.
  if (State & 4) return S[scBase];
  if (State & 2) return S[scBtnShadow];
  return S[scBtnText];
}

TButtonLook ToolButtonLook(const TGrayItem &I, const TColorScheme &S, const TSystemColorResolver &R) {
  TButtonLook L;
  // Combo parts 3 and 2 set Corner and Cut; a non-toolbar style sets both.
  if (I.ComboPart == 3) L.Corner = 1;
  if (I.ComboPart == 2) L.Cut = 1;
  if (!(I.Options & IO_TOOLBARSTYLE)) L.Corner = L.Cut = 1;
  // Own controls and menu-bar items return early, so the pushed and hot rules below apply only to
  // other items.
  if (IsOwnControl(I.ViewType)) {
    const TGradient G = ButtonFaceGradient(S, I.Pushed, IsHot(I), R);
    L.Fill = fkGradient;
    L.Fill1 = G.From;
    L.Fill2 = G.To;
    L.Inset = true;
    L.Outline = S[scBtnShadow];
    return L;
  }
  if (IsMenuBar(I.ViewType)) {
    if ((I.Enabled && (I.Pushed || I.Selected)) || IsHot(I)) {
      L.Fill = fkPlain;
      L.Fill1 = S[scHighlight];
    }
    return L;
  }
  // Pushed or hovered items get a dither of highlight against a half blend. An unhovered selected
  // item with CustomValue 1000 gets a Base+32 to Base gradient; any other selected item gets a
  // plain scInfoBk fill.
  if (I.Enabled && (I.Pushed || I.Selected)) {
    L.Inset = true;
    if (I.Pushed || I.Hover != hoNone) {
      L.Fill = fkDither;
      L.Fill1 = S[scBtnHighlight];
      L.Fill2 = ColorBlend(S[scBtnHighlight], S[scBase], 128, R);
    } else if (I.CustomValue == 1000) {
      L.Fill = fkGradient;
      L.Fill1 = ColorShift(S[scBase], +32, R);
      L.Fill2 = S[scBase];
    } else {
      L.Fill = fkPlain;
      L.Fill1 = S[scInfoBk];
    }
    L.Outline = S[sc3DDkShadow];
  } else if (IsHot(I) || (I.Options & IO_OUTLINED)) {
    if (I.Hover != hoNone) {
      L.Fill = fkDither;
      L.Fill1 = S[scBase];
      L.Fill2 = ColorBlend(S[scBtnHighlight], S[scBase], 192, R);
      L.Inset = true;
    }
    L.Outline = ColorBlend(S[scBtnShadow], S[scBase], 192, R);
  }
  return L;
}

TColor SubmenuArrowColor(const TGrayItem &I, const TColorScheme &S, const TSystemColorResolver &R) {
  if (I.Enabled) return I.Hover != hoNone ? S[scHighlightText] : S[scMenuText];
  // A disabled arrow uses shadow under keyboard hover and the gray frame colour otherwise.
  if (I.Hover == hoKeyboard) return S[scBtnShadow];
  return GrayFrameColor(S, R);
}

TColor DropDownArrowColor(const TGrayItem &I, const TColorScheme &S) {
  if (!I.Enabled) return S[scGrayText];
  // Enabled arrows return the system references clBtnText and clMenuText, not scheme slots.
  return (I.Options & IO_TOOLBARSTYLE) ? clBtnText : clMenuText;
}

std::array<TPoint, 3> DropDownArrowPoints(const TRect &R, bool PushedOrSelected) {
  // For the rect (0,0,20,20) this gives the points (8,9), (12,9), (10,11). Pushed or selected
  // moves the triangle one pixel down and right.
  int32_t X = (R.Left + R.Right) / 2, Y = (R.Top + R.Bottom) / 2 - 1;
  if (PushedOrSelected) {
    ++X;
    ++Y;
  }
  return {{{X - 2, Y}, {X + 2, Y}, {X, Y + 2}}};
}

TGradient EditButtonGradient(const TColorScheme &S, bool Pressed, bool Hot, const TSystemColorResolver &R) {
  // Pressed wins over hot, so a hot, pressed button is not lightened.
  if (Pressed) return {S[scFaceDark], S[scBtnHighlight]};
  if (Hot) return {ColorShift(S[scBtnHighlight], +32, R), ColorShift(S[scFaceDark], +32, R)};
  return {S[scBtnHighlight], S[scFaceDark]};
}
