// Tests of magnetic window edges: the snapping arithmetic as a table, and windows moved near
// the work area's edges.
#include <gtest/gtest.h>

#include "SchemeScope.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"

TEST(MagnetAdjust, SnappingAndKeepingInsideTable) {
  // The work area runs from 0 to 1024 across and 0 to 738 down. The windows are 300 × 200 unless
  // the case says otherwise, and the snap distance is 8.
  const TRect WA{0, 0, 1024, 738};
  struct Case {
    const char *Name;
    TMagnetMove M;
    bool Snap, Keep;
    TPoint Out;
  };
  // Snapping takes effect only when a gap is less than 8: -7 and 5 snap, while 8 and -8 stay. For
  // the right edge, 720 + 300 = 1020 is 4 short of 1024, so x becomes 724; at the bottom, 532 +
  // 200 = 732 becomes 538. In "right wins", both edges are 2 away and the right edge's result, 4,
  // is kept. The three flagged cases expect no movement even though they lie near an edge.
  const Case Cases[] = {
      {"near left", {5, 100, 300, 200}, true, false, {0, 100}},
      {"just outside left", {-7, 100, 300, 200}, true, false, {0, 100}},
      {"8 right stays", {8, 100, 300, 200}, true, false, {8, 100}},
      {"8 left stays", {-8, 100, 300, 200}, true, false, {-8, 100}},
      {"8 above bottom stays", {100, 530, 300, 200}, true, false, {100, 530}},
      {"near top", {100, 7, 300, 200}, true, false, {100, 0}},
      {"right edge", {720, 100, 300, 200}, true, false, {724, 100}},
      {"bottom edge", {100, 532, 300, 200}, true, false, {100, 538}},
      {"full width", {3, 100, 1024, 200}, true, false, {0, 100}},
      {"right wins", {2, 100, 1020, 200}, true, false, {4, 100}},
      {"pure resize", {5, 5, 300, 200, true}, true, false, {5, 5}},
      {"hidden", {5, 5, 300, 200, false, false}, true, false, {5, 5}},
      {"design mode", {5, 5, 300, 200, false, true, true}, true, false, {5, 5}},
      {"snapping off", {5, 5, 300, 200}, false, false, {5, 5}},
      {"keep: left", {-50, -20, 300, 200}, false, true, {0, 0}},
      {"keep: right", {900, 600, 300, 200}, false, true, {724, 538}},
      {"keep: too wide", {10, 10, 1100, 200}, false, true, {-76, 10}},
      {"snap then keep", {-5, 600, 300, 200}, true, true, {0, 538}},
  };
  // With keep on, a 1100-wide window is lined up on its right edge, giving 1024 - 1100 = -76. In
  // "snap then keep", x snaps from -5 to 0 and y is pulled in to 738 - 200 = 538.
  for (const Case &C : Cases) EXPECT_EQ(MagnetAdjust(C.M, 8, WA, C.Snap, C.Keep), C.Out) << C.Name;
}

TEST(MagnetAdjust, WorkAreaAwayFromTheOriginUsesItsOwnEdges) {
  // The work area starts at y 40, so both snapping and keeping must measure from that top instead
  // of from 0.
  const TRect WA{0, 40, 1024, 768}; // a panel along the top
  EXPECT_EQ(MagnetAdjust({100, 45, 300, 200}, 8, WA, true, false), (TPoint{100, 40}));
  // The bottom edge at 565 + 200 = 765 is 3 short of 768, so the window snaps to 568. Keep pulls y
  // 10 down to 40 and y 600 up to 568.
  EXPECT_EQ(MagnetAdjust({100, 565, 300, 200}, 8, WA, true, false), (TPoint{100, 568}));
  EXPECT_EQ(MagnetAdjust({100, 10, 300, 200}, 8, WA, false, true), (TPoint{100, 40}));
  EXPECT_EQ(MagnetAdjust({100, 600, 300, 200}, 8, WA, false, true), (TPoint{100, 568}));
}

TEST(WinMagnetForm, DefaultsAndSchemeColour) {
  TSchemeScope Scope(0xF5E6D6);
  TWinMagnetForm Form;
  EXPECT_EQ(Form.SnapDistance, 8);
  EXPECT_TRUE(Form.SnapToEdges);
  EXPECT_FALSE(Form.KeepInWorkArea);
  EXPECT_FALSE(Form.WorkArea.IsEmpty());
  // The form's window background is the scheme's base colour, (214, 230, 245).
  EXPECT_EQ(Form.palette().color(QPalette::Window), QColor(214, 230, 245));
}

TEST(WinMagnetForm, MovingNearTheEdgeSnaps) {
  TWinMagnetForm Form;
  Form.resize(200, 100);
  Form.show();
  // The work area is set after show, so the moves below are measured against this fixed 800 × 600
  // area.
  Form.WorkArea = TRect{0, 0, 800, 600};
  Form.move(5, 300);
  EXPECT_EQ(Form.frameGeometry().topLeft(), QPoint(0, 300));
  Form.move(50, 300);
  EXPECT_EQ(Form.frameGeometry().topLeft(), QPoint(50, 300));
}

// The magnet is attached to a plain widget, not to a magnet form, and still snaps the widget's
// frame.
TEST(WinMagnet, AttachedToAnyWindowSnapsItsEdges) {
  QWidget Window;
  Window.resize(200, 100);
  Window.show();
  auto *Magnet = new TWinMagnet(&Window);
  Magnet->WorkArea = TRect{0, 0, 800, 600};
  // The right edge at 595 + 200 = 795 is 5 short of 800, so the frame moves right until its edge
  // is on 800, and y stays at 300.
  Window.move(595, 300);
  EXPECT_EQ(Window.frameGeometry().right() + 1, 800) << "right edge onto the work area's";
  EXPECT_EQ(Window.frameGeometry().top(), 300);
  Window.move(50, 3);
  EXPECT_EQ(Window.frameGeometry().topLeft(), QPoint(50, 0));
  // With snapping off, a move 4 pixels from both edges is left exactly where it was asked to go.
  Magnet->SnapToEdges = false;
  Window.move(4, 4);
  EXPECT_EQ(Window.frameGeometry().topLeft(), QPoint(4, 4));
}
