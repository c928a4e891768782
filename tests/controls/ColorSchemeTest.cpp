// Tests of the colour scheme: every slot derived from several base colours, the system look,
// shifting and blending, and re-colouring a window.
#include <QWidget>
#include <gtest/gtest.h>
#include <map>

#include "controls/ColorScheme.h"
#include "controls/SchemeForm.h"

namespace {

// A system-colour table of our own, so that the results do not depend on the platform's.
TColor FakeSystemColor(TColor C) {
  // Only four system references resolve to fixed colours. Any other colour comes back as RGB(77,
  // 77, 77), so a wrong lookup shows up as that grey in the failure output.
  static const std::map<TColor, TColor> Table = {{clBtnFace, RGB(10, 200, 250)},
                                                 {clMenuText, RGB(20, 30, 40)},
                                                 {clWindow, RGB(30, 30, 30)},
                                                 {clBtnShadow, RGB(1, 2, 3)}};
  auto It = Table.find(C);
  return It != Table.end() ? It->second : RGB(77, 77, 77);
}

// The slots a scheme derives by arithmetic; every other slot must hold its system colour.
struct TDerived {
  // ExpectScheme places each field in one or more slots. BtnShadow fills scBtnShadow, scBtnShadow2
  // and scBackground, and MenuText fills scMenuText, scWindowText and scBtnText.
  TColor FaceDark, BtnHighlight, BtnShadow, DkShadow, Light3D, MenuText, HighlightText, Highlight, Window, GrayText;
};

// Builds the whole expected scheme. The base goes into scBase, scMenu and scScrollBar unchanged,
// the derived values go into their slots, and every other slot must still hold its system
// reference (the cl value itself, not its RGB).
void ExpectScheme(const TColorScheme &S, TColor Base, const TDerived &D) {
  const std::map<int, TColor> Expected = {{scBase, Base},
                                          {scFaceDark, D.FaceDark},
                                          {scBtnHighlight, D.BtnHighlight},
                                          {scBtnShadow, D.BtnShadow},
                                          {scBtnShadow2, D.BtnShadow},
                                          {sc3DDkShadow, D.DkShadow},
                                          {sc3DLight, D.Light3D},
                                          {scMenu, Base},
                                          {scMenuText, D.MenuText},
                                          {scHighlightText, D.HighlightText},
                                          {scHighlight, D.Highlight},
                                          {scScrollBar, Base},
                                          {scBackground, D.BtnShadow},
                                          {scActiveCaption, clActiveCaption},
                                          {scInactiveCaption, clInactiveCaption},
                                          {scWindow, D.Window},
                                          {scWindowFrame, clWindowFrame},
                                          {scWindowText, D.MenuText},
                                          {scCaptionText, clCaptionText},
                                          {scActiveBorder, clActiveBorder},
                                          {scInactiveBorder, clInactiveBorder},
                                          {scAppWorkSpace, clAppWorkSpace},
                                          {scGrayText, D.GrayText},
                                          {scBtnText, D.MenuText},
                                          {scInactiveCaptionText, clInactiveCaptionText},
                                          {scInfoText, clInfoText},
                                          {scInfoBk, clInfoBk},
                                          {scHotLight, clHotLight},
                                          {scGradientActiveCaption, clGradientActiveCaption},
                                          {scGradientInactiveCaption, clGradientInactiveCaption},
                                          {scMenuHighlight, clMenuHighlight},
                                          {scMenuBar, clMenuBar}};
  // The map is keyed by slot, so a slot listed twice or left out makes the size differ from
  // SchemeSlotCount. A newly added slot therefore fails here until it gets an entry.
  ASSERT_EQ(Expected.size(), static_cast<size_t>(SchemeSlotCount));
  // Values are compared as uint32_t so that a failure prints plain numbers, with the slot and the
  // base in hex beside them.
  for (auto [Slot, Value] : Expected)
    EXPECT_EQ(static_cast<uint32_t>(S[Slot]), static_cast<uint32_t>(Value))
        << "slot " << Slot << " base " << std::hex << Base;
}

} // namespace

TEST(ColorScheme, EverySlotForSeveralBases) {
  struct Case {
    TColor Base;
    TDerived D;
  };
  // TColor keeps red in the low byte, so 0xF5E6D6 is (214, 230, 245). Traced on base 100: FaceDark
  // 68 is 32 lower, BtnShadow 52 is 48 lower, DkShadow 36 is 64 lower, BtnHighlight 132 is 32
  // higher and Light3D 148 is 48 higher. Each channel is clamped to 0..255, as the black and white
  // rows show.
  const Case Cases[] = {
      // The reader's default (214, 230, 245): light.
      {0xF5E6D6, {0xD5C6B6, 0xFFFFF6, 0xC5B6A6, 0xB5A696, 0xFFFFFF, 0x2D1E0E, 0xFFFFFF, 0x918272, 0xFFFFFF, 0x918272}},
      {clWhite, {0xDFDFDF, 0xFFFFFF, 0xCFCFCF, 0xBFBFBF, 0xFFFFFF, 0x373737, 0xFFFFFF, 0x9B9B9B, 0xFFFFFF, 0x9B9B9B}},
      {clBlack, {0x000000, 0x202020, 0x000000, 0x000000, 0x303030, 0xC8C8C8, 0x000000, 0x646464, 0x202020, 0x646464}},
      // max + min = 200: light, text clamps to black.
      {RGB(100, 100, 100),
       {0x444444, 0x848484, 0x343434, 0x242424, 0x949494, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x646464}},
      // max + min = 199: dark, text clamps to white.
      {RGB(99, 100, 100),
       {0x444443, 0x848483, 0x343433, 0x242423, 0x949493, 0xFFFFFF, 0x000000, 0xC8C8C7, 0x848483, 0x9B9B9B}},
      // A coloured dark base: every channel clamps on its own.
      {RGB(40, 60, 120),
       {0x581C08, 0x985C48, 0x480C00, 0x380000, 0xA86C58, 0xFFFFF0, 0x000000, 0xDCA08C, 0x985C48, 0x9B9B8C}},
  };
  for (const Case &C : Cases) {
    // Each case starts from the startup scheme, whose slots hold the system references that
    // ExpectScheme wants in the slots the build does not derive.
    TColorScheme S = StartupColorScheme();
    BuildColorScheme(S, C.Base, FakeSystemColor);
    // Text rules from the table: a light base has MenuText 200 below it, Highlight 100 below it, a
    // white window and white highlight text. A dark base has MenuText 200 above it, Highlight 100
    // above it, a window 32 above it and black highlight text. GrayText lies 100 from MenuText
    // towards the base, for example 45 + 100 = 145 for 0xF5E6D6.
    ExpectScheme(S, C.Base, C.D);
  }
}

TEST(ColorScheme, SystemLookKeepsSystemReferencesButTwoComputedSlots) {
  // The scheme starts all zero, so matching the startup scheme proves that the system-look build
  // writes every slot itself.
  TColorScheme S{};
  BuildColorScheme(S, clBtnFace, FakeSystemColor);
  TColorScheme Expected = StartupColorScheme();
  Expected[scFaceDark] = RGB(0, 184, 234);   // the fake button face, 16 lower, clamped
  Expected[scGrayText] = RGB(120, 130, 140); // the fake menu text, 100 higher
  for (int I = 0; I < SchemeSlotCount; ++I)
    EXPECT_EQ(static_cast<uint32_t>(S[I]), static_cast<uint32_t>(Expected[I])) << "slot " << I;
  EXPECT_TRUE(IsSystemLook(S));
}

TEST(ColorScheme, OtherSystemColourOrSameRgbAsButtonFaceIsAScheme) {
  TColorScheme S{};
  // (30, 30, 30) has lightness 30, so the scheme is dark. The window becomes 30 + 32 = 62 and the
  // window text 30 + 200 = 230.
  BuildColorScheme(S, clWindow, FakeSystemColor); // (30, 30, 30): dark
  EXPECT_FALSE(IsSystemLook(S));
  // The base, menu and scroll-bar slots keep the reference clWindow itself, not the RGB it
  // resolves to.
  EXPECT_EQ(S[scBase], clWindow);
  EXPECT_EQ(S[scMenu], clWindow);
  EXPECT_EQ(S[scScrollBar], clWindow);
  EXPECT_EQ(S[scWindow], RGB(62, 62, 62));
  EXPECT_EQ(S[scWindowText], RGB(230, 230, 230));

  // The face's own RGB is not the clBtnFace reference, so it builds a light scheme. (10, 200, 250)
  // + 32 gives (42, 232, 255) after clamping.
  BuildColorScheme(S, FakeSystemColor(clBtnFace), FakeSystemColor);
  EXPECT_FALSE(IsSystemLook(S));
  EXPECT_EQ(S[scBtnHighlight], RGB(42, 232, 255));
}

TEST(ColorScheme, StartupValuesAreTheSystemColours) {
  TColorScheme S = StartupColorScheme();
  EXPECT_EQ(S[scBase], clBtnFace);
  EXPECT_EQ(S[scFaceDark], clBtnFace);
  EXPECT_EQ(S[scGrayText], clGrayText);
  EXPECT_EQ(S[scWindow], clWindow);
  EXPECT_EQ(S[scMenuBar], clMenuBar);
}

TEST(ColorScheme, ShiftLightnessAndBlend) {
  // Each channel is shifted on its own and clamped: 250 + 10 stops at 255 and 5 - 10 stops at 0.
  EXPECT_EQ(ColorShift(RGB(250, 5, 128), 10), RGB(255, 15, 138));
  EXPECT_EQ(ColorShift(RGB(250, 5, 128), -10), RGB(240, 0, 118));
  // The lookup resolves the reference to (1, 2, 3) before shifting.
  EXPECT_EQ(ColorShift(clBtnShadow, +1, FakeSystemColor), RGB(2, 3, 4));

  struct L {
    TColor C;
    int Lightness;
  };
  // Lightness is (max + min) / 2, truncated: (255 + 0) / 2 = 127, (250 + 10) / 2 = 130 and (99 +
  // 100) / 2 = 99.
  for (L Case : {L{clBlack, 0}, L{clWhite, 255}, L{RGB(100, 100, 100), 100}, L{RGB(99, 100, 100), 99},
                 L{RGB(255, 0, 0), 127}, L{RGB(10, 200, 250), 130}})
    EXPECT_EQ(ColorLightness(Case.C), Case.Lightness) << std::hex << Case.C;
  EXPECT_EQ(ColorLightness(clBtnFace, FakeSystemColor), 130);

  struct B {
    TColor A, Bc;
    int W;
    TColor Out;
  };
  // Each channel is (A·W + B·(255 − W)) / 256, truncated. Red of the fifth row: 255·64 / 256 = 63.
  // Green: 255·191 / 256 = 190. Blue: (100·64 + 50·191) / 256 = 62. White with white gives 255·255
  // / 256 = 254.
  const B Blends[] = {
      {clWhite, clWhite, 128, RGB(254, 254, 254)}, // not the identity
      {clWhite, clBlack, 255, RGB(254, 254, 254)},
      {clWhite, clBlack, 0, RGB(0, 0, 0)},
      {clBlack, clWhite, 0, RGB(254, 254, 254)},
      {RGB(255, 0, 100), RGB(0, 255, 50), 64, RGB(63, 190, 62)},
      // The gray theme's frame colour for the default base: blend(scBtnShadow, scBase, 210).
      {RGB(166, 182, 197), RGB(214, 230, 245), 210, RGB(173, 189, 204)},
      // Weights outside 0..255 are clamped.
      {clWhite, clBlack, 300, RGB(254, 254, 254)},
      {clWhite, clBlack, -5, RGB(0, 0, 0)},
  };
  for (const B &Case : Blends) EXPECT_EQ(ColorBlend(Case.A, Case.Bc, Case.W), Case.Out) << Case.W;
  // Both references resolve to (1, 2, 3). Each channel c gives c·255 / 256, truncated, which is
  // (0, 1, 2).
  EXPECT_EQ(ColorBlend(clBtnShadow, clBtnShadow, 255, FakeSystemColor), RGB(0, 1, 2));
}

TEST(ColorScheme, ApplySchemeToFormSetsPaletteAndSystemLookRestoresIt) {
  ApplySchemeToForm(nullptr); // nothing happens
  // The global scheme is saved here and put back at the end, so that later tests in the program
  // see the scheme they started with.
  TColorScheme Saved = ColorScheme();
  QWidget Form;
  BuildColorScheme(0xF5E6D6);
  ApplySchemeToForm(&Form); // hidden: colours change, nothing else
  EXPECT_EQ(Form.palette().color(QPalette::Window), QColor(214, 230, 245));
  // The window text is the base 200 lower per channel: (214, 230, 245) gives (14, 30, 45).
  EXPECT_EQ(Form.palette().color(QPalette::WindowText), QColor(14, 30, 45));
  QPoint Pos = Form.pos();

  // Once the form is registered, SetColorScheme re-colours it. Going back to the system look gives
  // it the default palette, and the later check shows its position is kept. The form is
  // unregistered before it is destroyed.
  SetSchemeMainForm(&Form);
  SetColorScheme(clBtnFace);
  EXPECT_EQ(Form.palette().color(QPalette::Window), QPalette().color(QPalette::Window));
  EXPECT_EQ(Form.pos(), Pos);
  SetSchemeMainForm(nullptr);
  ColorScheme() = Saved;
}
