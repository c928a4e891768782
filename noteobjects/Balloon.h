#pragma once
// The balloon tip of annotation markers: its layout as a pure function, and its shown/hidden
// state with the hide timer. The window that draws it is made by the GUI layer from the
// layout (on platforms that cannot place a top-level window, relative to its parent).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Geometry.h"

struct TBalloonLayout {
  TRect Window; // position and size on the desktop
  TPoint TitlePos, TextPos, IconPos;
  TRect Body;                  // the rounded rectangle (7 x 7 corners), window coordinates
  std::vector<TPoint> Pointer; // the pointer triangle, window coordinates
};

// Position: 0 above-left, 1 above-right, 2 below-left, 3 below-right of (X, Y). Title and
// Text are the measured label sizes; Desktop the work area the balloon must stay inside.
TBalloonLayout BalloonLayout(int32_t X, int32_t Y, int32_t Position, TSize Title, TSize Text, const TRect &Desktop);

// The balloon's icon resource by kind: "INFO" (0 and any unknown kind), "ERROR" (1),
// "WARNING" (2).
const char *BalloonIconName(int32_t IconKind);

class TBalloon {
public:
  void ShowBalloon(int32_t X, int32_t Y, int32_t Position, int32_t Seconds, int32_t IconKind,
                   const std::u16string &Text, const std::u16string &Title, TSize TitleSize, TSize TextSize,
                   const TRect &Desktop);
  void HideBalloon();
  bool Visible = false;
  bool HideTimerEnabled = false;
  int32_t HideTimerInterval = 0;
  std::u16string Title, Text;
  int32_t IconKind = 0;
  TBalloonLayout Layout;
};
