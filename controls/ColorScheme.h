#pragma once
// The program-wide colour scheme: 32 colours derived from one base colour. Every themed
// control, the gray style and the reader's windows read their colours from it. A base of
// exactly clBtnFace (the 32-bit value, not its RGB) is the system look.
//
// This file is pure arithmetic: no Qt. System colours are resolved through a resolver that
// defaults to the platform's ColorToRGB; tests pass their own table.
#include <array>
#include <cstdint>
#include <functional>

#include "platform/gfx/Colors.h"

enum TSchemeSlot : uint8_t {
  scBase,
  scFaceDark,
  scBtnHighlight,
  scBtnShadow,
  scBtnShadow2,
  sc3DDkShadow,
  sc3DLight,
  scMenu,
  scMenuText,
  scHighlightText,
  scHighlight,
  scScrollBar,
  scBackground,
  scActiveCaption,
  scInactiveCaption,
  scWindow,
  scWindowFrame,
  scWindowText,
  scCaptionText,
  scActiveBorder,
  scInactiveBorder,
  scAppWorkSpace,
  scGrayText,
  scBtnText,
  scInactiveCaptionText,
  scInfoText,
  scInfoBk,
  scHotLight,
  scGradientActiveCaption,
  scGradientInactiveCaption,
  scMenuHighlight,
  scMenuBar
};
inline constexpr int SchemeSlotCount = 32;

using TColorScheme = std::array<TColor, SchemeSlotCount>;

// Turns a system colour reference into its current RGB; plain colours pass through.
using TSystemColorResolver = std::function<TColor(TColor)>;

// The process-wide scheme. Holds the start-up values (every slot its system colour,
// scFaceDark = clBtnFace) until the first BuildColorScheme.
TColorScheme &ColorScheme();
inline TColor SchemeColor(TSchemeSlot Slot) { return ColorScheme()[Slot]; }
// The start-up values of the table.
TColorScheme StartupColorScheme();

// True when the scheme's base is the system button face (the system look).
inline bool IsSystemLook(const TColorScheme &Scheme) { return Scheme[scBase] == clBtnFace; }
inline bool IsSystemLook() { return IsSystemLook(ColorScheme()); }

// Adds N to each channel of X (resolved first) and clamps each to 0..255; always plain RGB.
TColor ColorShift(TColor X, int N, const TSystemColorResolver &Resolve = {});
// (max + min) div 2 of the resolved colour's channels: the HLS lightness on 0..255.
int ColorLightness(TColor Color, const TSystemColorResolver &Resolve = {});
// Per channel (a * W + b * (255 - W)) div 256, both colours resolved first; W (the weight
// of A) is clamped to 0..255. Not the identity for A = B: blend(255, 255, 128) = 254.
TColor ColorBlend(TColor A, TColor B, int W, const TSystemColorResolver &Resolve = {});

// Derives all 32 slots of Scheme from Base.
void BuildColorScheme(TColorScheme &Scheme, TColor Base, const TSystemColorResolver &Resolve);
// The same for the process-wide scheme, with the platform's system colours.
void BuildColorScheme(TColor Base);
