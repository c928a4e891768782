// Balloon layout: labels, size, placement by pointer position, the desktop clamp and the
// outline (a rounded body and a pointer triangle).
#include "noteobjects/Balloon.h"

#include <algorithm>

// Only the labels, window size, desktop clamp and outline are computed here; measuring the labels
// and drawing are left to the caller, which passes the measured Title and Text sizes.
TBalloonLayout BalloonLayout(int32_t X, int32_t Y, int32_t Position, TSize Title, TSize Text, const TRect &Desktop) {
  TBalloonLayout L;
  // Only Position 2 or 3 counts as below: the labels then start 16 to 18 pixels lower, leaving the
  // top strip free for the pointer.
  const bool below = Position == 2 || Position == 3;
  L.TitlePos = {34, below ? 28 : 12};
  L.IconPos = {10, below ? 28 : 10};
  L.TextPos = {10, L.TitlePos.Y + Title.cy + 8};
  const int32_t textBottom = L.TextPos.Y + Text.cy;
  // The above-point variants add 30 rather than 10 because the pointer occupies the bottom 18
  // pixels of the window. Example: Title.cy 13, Text.cy 26, above gives TextPos.Y = 12 + 13 + 8 =
  // 33, textBottom 59, h = 89.
  const int32_t h = textBottom + (below ? 10 : 30);
  // The width is the wider of the title row (from x 34, right of the icon) and the text row (from
  // x 10), plus a 10-pixel margin. Example: Title.cx 100, Text.cx 150 gives max(134, 160) + 10 =
  // 170.
  const int32_t w = std::max(L.TitlePos.X + Title.cx, L.TextPos.X + Text.cx) + 10;
  int32_t left = 0, top = 0;
  // Each case puts the pointer tip on (X, Y). The left cases put the tip at w - 20, so left = X -
  // w + 20. The right cases put it at x 20, so left = X - 20. Above uses tip y = h, so top = Y -
  // h. Below uses tip y = 2, so top = Y - 2.
  switch (Position) {
  case 0:
    left = X - w + 20;
    top = Y - h;
    break;
  case 1:
    left = X - 20;
    top = Y - h;
    break;
  case 2:
    left = X - w + 20;
    top = Y - 2;
    break;
  default:
    left = X - 20;
    top = Y - 2;
    break;
  }
  // The near edges are clamped first and the far edges second, so a balloon taller or wider than
  // the desktop ends past its top or left. The pointer keeps its window coordinates, so after a
  // clamp its tip no longer meets (X, Y).
  top = std::max(top, Desktop.Top);
  left = std::max(left, Desktop.Left);
  if (h + top > Desktop.Height()) top = Desktop.Height() - h;
  if (w + left > Desktop.Width()) left = Desktop.Width() - w;
  L.Window = Bounds(left, top, w, h);
  switch (Position) {
  case 0:
    L.Body = {0, 0, w, h - 18};
    L.Pointer = {{w - 40, h - 20}, {w - 20, h}, {w - 20, h - 20}};
    break;
  case 1:
    L.Body = {0, 0, w, h - 18};
    L.Pointer = {{20, h - 20}, {20, h}, {40, h - 20}};
    break;
  case 2:
    L.Body = {0, 22, w, h};
    L.Pointer = {{w - 20, 2}, {w - 20, 22}, {w - 40, 22}};
    break;
  default:
    L.Body = {0, 22, w, h};
    L.Pointer = {{20, 2}, {20, 22}, {40, 22}};
    break;
  }
  return L;
}

const char *BalloonIconName(int32_t IconKind) {
  switch (IconKind) {
  case 1: return "ERROR";
  case 2: return "WARNING";
  default: return "INFO";
  }
}

// Only the state changes here: the layout is fixed at call time from the given sizes, and Seconds
// becomes milliseconds for a window that reads HideTimerInterval and HideTimerEnabled.
void TBalloon::ShowBalloon(int32_t X, int32_t Y, int32_t Position, int32_t Seconds, int32_t AIconKind,
                           const std::u16string &AText, const std::u16string &ATitle, TSize TitleSize, TSize TextSize,
                           const TRect &Desktop) {
  Title = ATitle;
  Text = AText;
  IconKind = AIconKind;
  Layout = BalloonLayout(X, Y, Position, TitleSize, TextSize, Desktop);
  Visible = true;
  HideTimerInterval = Seconds * 1000;
  HideTimerEnabled = true;
}

void TBalloon::HideBalloon() {
  Visible = false;
  HideTimerEnabled = false;
}
