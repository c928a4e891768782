// The program-wide colour scheme: 32 colours derived from one base colour by shifting and
// blending, with system colours resolved through a resolver so the arithmetic stays Qt-free.
#include "controls/ColorScheme.h"

#include <algorithm>

namespace {

// Non-negative values are plain RGB and pass through unchanged. Negative values go to the
// resolver, or to ColorToRGB when the resolver is an empty std::function, which is what the
// defaulted {} arguments pass.
TColor Resolved(TColor C, const TSystemColorResolver &Resolve) {
  if (C >= 0) return C;
  return Resolve ? Resolve(C) : ColorToRGB(C);
}

// Clamping before the narrowing cast saturates instead of wrapping: 250 + 16 = 266 becomes 255,
// not 10.
uint8_t Clamp255(int V) { return static_cast<uint8_t>(std::clamp(V, 0, 255)); }

// The system colour each slot names in the system look (and at start-up).
constexpr TColor kSystemSlots[SchemeSlotCount] = {clBtnFace,
                                                  clBtnFace,
                                                  clBtnHighlight,
                                                  clBtnShadow,
                                                  clBtnShadow,
                                                  cl3DDkShadow,
                                                  cl3DLight,
                                                  clMenu,
                                                  clMenuText,
                                                  clHighlightText,
                                                  clHighlight,
                                                  clScrollBar,
                                                  clBackground,
                                                  clActiveCaption,
                                                  clInactiveCaption,
                                                  clWindow,
                                                  clWindowFrame,
                                                  clWindowText,
                                                  clCaptionText,
                                                  clActiveBorder,
                                                  clInactiveBorder,
                                                  clAppWorkSpace,
                                                  clGrayText,
                                                  clBtnText,
                                                  clInactiveCaptionText,
                                                  clInfoText,
                                                  clInfoBk,
                                                  clHotLight,
                                                  clGradientActiveCaption,
                                                  clGradientInactiveCaption,
                                                  clMenuHighlight,
                                                  clMenuBar};

} // namespace

// scBase and scFaceDark both receive clBtnFace from the table, so IsSystemLook holds for the
// start-up scheme.
TColorScheme StartupColorScheme() {
  TColorScheme S;
  std::copy(std::begin(kSystemSlots), std::end(kSystemSlots), S.begin());
  return S;
}

// The static is initialised once, on the first call. Every caller then reads and writes this same
// array.
TColorScheme &ColorScheme() {
  static TColorScheme Scheme = StartupColorScheme();
  return Scheme;
}

// The shift is applied to the resolved colour, so even a system reference comes back as plain RGB.
// For example, RGB(200, 100, 10) shifted by +64 gives (255, 164, 74).
TColor ColorShift(TColor X, int N, const TSystemColorResolver &Resolve) {
  TColor C = Resolved(X, Resolve);
  return RGB(Clamp255(GetRValue(C) + N), Clamp255(GetGValue(C) + N), Clamp255(GetBValue(C) + N));
}

int ColorLightness(TColor Color, const TSystemColorResolver &Resolve) {
  TColor C = Resolved(Color, Resolve);
  int R = GetRValue(C), G = GetGValue(C), B = GetBValue(C);
  // Integer division truncates: (240, 128, 16) gives (240 + 16) / 2 = 128.
  return (std::max({R, G, B}) + std::min({R, G, B})) / 2;
}

TColor ColorBlend(TColor A, TColor B, int W, const TSystemColorResolver &Resolve) {
  TColor CA = Resolved(A, Resolve), CB = Resolved(B, Resolve);
  W = std::clamp(W, 0, 255);
  // The divisor is 256, not 255, so results fall slightly short. With a = 255, b = 0 and W = 128,
  // the result is 32640 / 256 = 127.
  auto Mix = [W](int a, int b) { return Clamp255((a * W + b * (255 - W)) / 256); };
  return RGB(Mix(GetRValue(CA), GetRValue(CB)), Mix(GetGValue(CA), GetGValue(CB)), Mix(GetBValue(CA), GetBValue(CB)));
}

void BuildColorScheme(TColorScheme &S, TColor Base, const TSystemColorResolver &Resolve) {
  auto Shift = [&Resolve](TColor X, int N) { return ColorShift(X, N, Resolve); };
  S[scBase] = Base;
  // The exact value clBtnFace selects the system look. Only scFaceDark and scGrayText are
  // computed; the loop starts at scBtnHighlight because slots 0 and 1 are already set.
  if (Base == clBtnFace) {
    S[scFaceDark] = Shift(clBtnFace, -16);
    for (int I = scBtnHighlight; I < SchemeSlotCount; ++I)
      if (I != scGrayText) S[I] = kSystemSlots[I];
    // scMenuText must already hold its system reference from the loop before this line runs;
    // ColorShift then resolves it.
    S[scGrayText] = Shift(S[scMenuText], +100);
    return;
  }
  // Custom look: the 3D edges, face and shadows are fixed offsets from Base, and scBackground and
  // scBtnShadow2 copy the shadow.
  S[sc3DDkShadow] = Shift(Base, -64);
  S[sc3DLight] = Shift(Base, +48);
  S[scFaceDark] = Shift(Base, -32);
  S[scBtnHighlight] = Shift(Base, +32);
  S[scBtnShadow] = Shift(Base, -48);
  S[scBtnShadow2] = S[scBtnShadow];
  S[scMenu] = Base;
  S[scScrollBar] = Base;
  S[scBackground] = S[scBtnShadow];
  // These three slots keep their system references, so captions and the window frame follow the
  // platform even under a custom base.
  S[scActiveCaption] = clActiveCaption;
  S[scInactiveCaption] = clInactiveCaption;
  S[scWindowFrame] = clWindowFrame;
  // Lightness 100 or more counts as light. Base (192, 192, 192) has lightness 192, so D = -200:
  // text becomes (0, 0, 0) and highlight text (255, 255, 255). Base (40, 40, 40) gives D = +200:
  // text (240, 240, 240) and highlight text (0, 0, 0).
  const bool Light = ColorLightness(Base, Resolve) >= 100;
  const int D = Light ? -200 : +200;
  S[scWindow] = Light ? Shift(Base, +200) : Shift(Base, +32);
  S[scWindowText] = Shift(Base, D);
  S[scHighlightText] = Shift(Base, -D);
  S[scHighlight] = Light ? Shift(Base, -100) : Shift(Base, +100);
  S[scMenuText] = Shift(Base, D);
  S[scBtnText] = S[scWindowText];
  // Gray text sits 100 steps from the menu text, towards the base.
  S[scGrayText] = Light ? Shift(S[scMenuText], +100) : Shift(S[scMenuText], -100);
  // With these twelve slots, both branches write all 32 slots, so nothing from an earlier scheme
  // survives a rebuild.
  for (int I : {scCaptionText, scActiveBorder, scInactiveBorder, scAppWorkSpace, scInactiveCaptionText, scInfoText,
                scInfoBk, scHotLight, scGradientActiveCaption, scGradientInactiveCaption, scMenuHighlight, scMenuBar})
    S[I] = kSystemSlots[I];
}

// The empty resolver makes every system colour go through ColorToRGB.
void BuildColorScheme(TColor Base) { BuildColorScheme(ColorScheme(), Base, {}); }
