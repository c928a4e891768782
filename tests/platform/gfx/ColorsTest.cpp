// Tests of colour values: system colours from the fixed table, byte order, and the Qt boundary.
#include <QColor>
#include <gtest/gtest.h>

#include "platform/gfx/Colors.h"

TEST(Colors, ColorToRGBResolvesSystemColoursFromTheFixedTable) {
  // Switched off first, so the system colours below come from the fixed table whose values the
  // cases list, not from the Qt palette.
  plat::UseQtPaletteForSystemColors(false);
  struct Case {
    TColor In;
    TColor Out;
  };
  // Each plain colour packs red in the low byte: RGB(1, 2, 3) is 0x030201, so clRed is 0x0000FF.
  const Case Cases[] = {
      {clWindow, RGB(255, 255, 255)},
      {clWindowText, RGB(0, 0, 0)},
      {clBtnFace, RGB(240, 240, 240)},
      {clBtnShadow, RGB(160, 160, 160)},
      {clBtnHighlight, RGB(255, 255, 255)},
      {clHighlight, RGB(0, 120, 215)},
      {clHighlightText, RGB(255, 255, 255)},
      {clGrayText, RGB(109, 109, 109)},
      {clInfoBk, RGB(255, 255, 225)},
      {clScrollBar, RGB(200, 200, 200)},
      {cl3DDkShadow, RGB(105, 105, 105)},
      {cl3DLight, RGB(227, 227, 227)},
      {clMenuBar, RGB(240, 240, 240)},
      // Plain colours and the special values pass through unchanged.
      {clRed, 0x0000FF},
      {RGB(1, 2, 3), 0x030201},
      {clNone, 0x1FFFFFFF},
      {clDefault, 0x20000000},
      // Unknown system indices give black.
      {static_cast<TColor>(0x80000000u | 25), clBlack},
      {static_cast<TColor>(0x80000000u | 31), clBlack},
  };
  // On failure the input prints in hex, e.g. 80000005 for clWindow.
  for (const Case &C : Cases) EXPECT_EQ(ColorToRGB(C.In), C.Out) << std::hex << C.In;
}

TEST(Colors, ConstantsAndChannelsUseWindowsByteOrder) {
  // A system colour is 0x80000000 plus its index: 8 for clWindowText, 5 for clWindow.
  EXPECT_EQ(clWindowText, static_cast<TColor>(0x80000008u));
  EXPECT_EQ(clWindow, static_cast<TColor>(0x80000005u));
  EXPECT_EQ(clSkyBlue, RGB(0xA6, 0xCA, 0xF0));
  EXPECT_EQ(clMoneyGreen, RGB(0xC0, 0xDC, 0xC0));
  // RGB(10, 20, 30) is 0x1E140A; each Get*Value reads its own byte back.
  TColor C = RGB(10, 20, 30);
  EXPECT_EQ(GetRValue(C), 10);
  EXPECT_EQ(GetGValue(C), 20);
  EXPECT_EQ(GetBValue(C), 30);
}

TEST(Colors, QtBoundary) {
  QColor Q = plat::TColorToQColor(RGB(10, 20, 30));
  EXPECT_EQ(Q.red(), 10);
  EXPECT_EQ(Q.green(), 20);
  EXPECT_EQ(Q.blue(), 30);
  EXPECT_EQ(plat::QColorToTColor(Q), RGB(10, 20, 30));
  // A system colour crossing to Qt resolves through the same table as ColorToRGB.
  EXPECT_EQ(plat::TColorToQColor(clHighlight), QColor(0, 120, 215));
  EXPECT_EQ(plat::TColorToQColor(clNone).alpha(), 0);
}
