// The note map view: adding and arranging cells, extents and bars, hit tests, the press and
// release state machine with a manual clock, and offscreen render pixels.
#include <gtest/gtest.h>

#include <climits>

#include "controls/ColorScheme.h"
#include "noteobjects/MindscapeObj.h"
#include "platform/gfx/Colors.h"
#include "platform/rtl/Ticks.h"

namespace {
struct TView : TMindscape {
  explicit TView(int32_t W = 500, int32_t H = 400) { SetBounds(W, H); }
  using TMindscape::Resize;
};

// A cell with no text and no border, for pixel checks.
TmmObjectBase &PlainCell(TMindscape &M, int32_t L, int32_t T, int32_t W, int32_t H) {
  TmmObjectBase &c = M.AddCell(L, T);
  c.Width = W;
  c.Height = H;
  c.Title.clear();
  c.ShowBorder = false;
  return c;
}
} // namespace

TEST(Mindscape, AddCellCentresAndNumbers) {
  TView m(500, 400);
  TmmObjectBase &a = m.AddCell(-1, -1);
  EXPECT_EQ(a.Left, 200);
  EXPECT_EQ(a.Top, 162);
  EXPECT_EQ(a.Width, 100);
  EXPECT_EQ(a.Height, 75);
  EXPECT_EQ(a.Title, u"Cell 1");
  EXPECT_EQ(a.Id, 1);
  EXPECT_EQ(a.ImageIndex, 0);
  EXPECT_EQ(a.TitleFont.Name(), "Verdana");
  TmmObjectBase &b = m.AddCell(7, 9);
  EXPECT_EQ(b.Title, u"Cell 2");
  EXPECT_EQ(b.Id, 2);
  EXPECT_EQ(b.Left, 7);
  m.ClearCells();
  EXPECT_TRUE(m.Cells.empty());
  EXPECT_EQ(m.AddCell(0, 0).Id, 1); // the counter restarts
  TView odd(99, 74);
  EXPECT_EQ(odd.AddCell(-1, -1).Left, 0); // -1 div 2 truncates toward zero
}

TEST(Mindscape, ArrangeTable) {
  struct Case {
    int32_t ClientWidth;
    std::vector<std::pair<int32_t, int32_t>> Sizes;    // width, height
    std::vector<std::pair<int32_t, int32_t>> Expected; // left, top
  };
  const Case cases[] = {
      {340, {{100, 75}, {100, 75}, {100, 75}}, {{10, 10}, {120, 10}, {10, 95}}},
      {350, {{100, 75}, {100, 75}, {100, 75}}, {{10, 10}, {120, 10}, {10, 95}}},
      {360, {{100, 75}, {100, 75}, {100, 75}}, {{10, 10}, {120, 10}, {230, 10}}},
      {100, {{500, 40}, {50, 60}}, {{10, 10}, {10, 60}}},                        // too wide: a row of its own
      {400, {{100, 20}, {100, 50}, {300, 10}}, {{10, 10}, {120, 10}, {10, 70}}}, // tallest of the row
  };
  for (const Case &c : cases) {
    TView m(c.ClientWidth, 300);
    m.AutoArrange = false;
    for (auto [w, h] : c.Sizes) {
      TmmObjectBase &cell = m.AddCell(0, 0);
      cell.Width = w;
      cell.Height = h;
    }
    m.ArrangeCells();
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(m.Cells[i]->Left, c.Expected[i].first) << c.ClientWidth << " cell " << i;
      EXPECT_EQ(m.Cells[i]->Top, c.Expected[i].second) << c.ClientWidth << " cell " << i;
    }
  }
}

TEST(Mindscape, ExtentsAndBars) {
  TView m(300, 200);
  m.UpdateScrollBars(); // no cells: the start values wrap negative, both bars disabled
  EXPECT_LT(m.ContentHeight, 0);
  EXPECT_FALSE(m.VertBar.Enabled);
  EXPECT_FALSE(m.HorzBar.Enabled);
  EXPECT_EQ(m.VertBar.Range(), 0);
  EXPECT_EQ(m.VertBar.Increment, 1);

  m.AutoArrange = false;
  TmmObjectBase &c = m.AddCell(20, 30);
  c.Width = 400;
  c.Height = 50;
  m.UpdateScrollBars();
  EXPECT_EQ(m.ContentWidth, 20 + 420 + 100);
  EXPECT_EQ(m.ContentHeight, 30 + 80 + 100);
  EXPECT_TRUE(m.HorzBar.Enabled);
  EXPECT_EQ(m.HorzBar.Range(), 540);
  EXPECT_EQ(m.HorzBar.Increment, 300);
  EXPECT_TRUE(m.VertBar.Enabled); // 210 >= 200
  c.Left = -50;                   // |left| counts
  m.UpdateScrollBars();
  EXPECT_EQ(m.ContentWidth, 50 + 350 + 100);
  c.Left = INT_MIN; // wraps, never undefined
  m.UpdateScrollBars();

  // Bars moved by the user report a scroll; set by the view they do not.
  int scrolls = 0;
  m.OnScroll = [&](TMindscape &) { ++scrolls; };
  c.Left = 0;
  m.UpdateScrollBars();
  EXPECT_EQ(scrolls, 0);
  m.HorzBar.UserSetPosition(40);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(m.HOffset(), 40);
}

TEST(Mindscape, ResizePlacesBarsAndArranges) {
  TView m(340, 200);
  for (int i = 0; i < 3; ++i) m.AddCell(0, 0);
  m.SetBounds(360, 200);
  EXPECT_EQ(m.Cells[2]->Left, 230);
  EXPECT_EQ(m.VertBar.Bounds, Bounds(344, 1, 16, 200 - 16 - 2));
  EXPECT_EQ(m.HorzBar.Bounds, Bounds(1, 200 - 16 - 1, 360 - 16 - 2, 16));
}

TEST(Mindscape, BarsTakeTheSchemeColours) {
  const TColorScheme saved = ColorScheme();
  TView m(100, 100); // coloured from the system look, default style
  EXPECT_EQ(m.HorzBar.Style, TRBStyle::rbsDefault);
  BuildColorScheme(0xD6E6F5);
  m.UpdateScrollBars();
  EXPECT_EQ(m.HorzBar.Style, TRBStyle::rbsMac);
  EXPECT_EQ(m.HorzBar.ButtonColor, Color32(SchemeColor(scBase)));
  EXPECT_EQ(m.VertBar.BorderColor, Color32(SchemeColor(scBtnShadow)));
  ColorScheme() = saved;
}

TEST(Mindscape, HitTestTable) {
  TmmObjectBase c;
  c.Left = 100;
  c.Top = 50;
  c.Width = 80;
  c.Height = 40;
  struct Case {
    int32_t X, Y, Zone;
  };
  const Case cases[] = {
      {100, 50, 1}, {179, 89, 1}, {150, 93, 8}, {150, 90, 8}, {150, 94, 8}, {150, 95, 0},
      {150, 47, 3}, {150, 46, 3}, {150, 45, 0}, {97, 60, 5},  {96, 60, 5},  {95, 60, 0},
      {183, 60, 6}, {184, 60, 6}, {185, 60, 0}, {97, 47, 0},  {180, 50, 6}, {100, 90, 8},
  };
  for (const Case &k : cases) EXPECT_EQ(CellHitTest(c, k.X, k.Y), k.Zone) << k.X << "," << k.Y;
}

TEST(Mindscape, PressAndReleaseStateMachine) {
  plat::TManualTicks clock(10000);
  TView m(500, 400);
  m.AutoArrange = false;
  TmmObjectBase &a = m.AddCell(10, 10);
  TmmObjectBase &b = m.AddCell(200, 10);
  int ups = 0, doubles = 0, corner = 0;
  m.OnMouseUp = [&](TMindscape &) { ++ups; };
  m.OnDoubleClick = [&](TMindscape &) { ++doubles; };
  m.OnFocusedCellChanged = [&](TMindscape &) { ++corner; };

  // A press 3 pixels below a cell's bottom edge selects it (zone 8).
  m.MouseDown(true, 50, 10 + 75 + 3);
  EXPECT_EQ(m.FocusedCell, &a);
  EXPECT_TRUE(a.Selected);
  m.MouseUp(true, 50, 88);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(corner, 0);

  // 500 ms later: a normal press on the other cell's top-left square.
  clock.Advance(500);
  m.MouseDown(true, 205, 15);
  EXPECT_EQ(m.FocusedCell, &b);
  EXPECT_FALSE(a.Selected);
  EXPECT_TRUE(b.Selected);
  m.MouseUp(true, 205, 15);
  EXPECT_EQ(corner, 1);

  // 499 ms later: a double click; focus unchanged, and its release is swallowed.
  clock.Advance(499);
  m.MouseDown(true, 50, 50);
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(m.FocusedCell, &b);
  m.MouseMove(false, 50, 50);
  m.MouseUp(true, 50, 50);
  EXPECT_EQ(ups, 2);
  EXPECT_FALSE(m.DoubleClickPending);

  // A press on empty space clears the selection and the focus.
  clock.Advance(1000);
  m.MouseDown(true, 450, 350);
  EXPECT_EQ(m.FocusedCell, nullptr);
  EXPECT_FALSE(b.Selected);
  m.MouseUp(true, 450, 350);

  // The pointer shape.
  m.MouseMove(false, 20, 20);
  EXPECT_EQ(m.Cursor, -21);
  m.MouseMove(false, 450, 350);
  EXPECT_EQ(m.Cursor, 0);
  m.MouseMove(true, 20, 20);
  EXPECT_EQ(m.Cursor, 0);
}

TEST(MindscapeRender, EmptyMapCornerAndEdge) {
  TView m(120, 100);
  m.BackgroundColor = 0xFF336699u;
  m.Repaint();
  TBitmap32 &b = m.Buffer();
  EXPECT_EQ(b.Pixel(50, 40), 0xFF336699u);
  EXPECT_EQ(b.Pixel(110, 90), Color32(clBtnFace)); // corner square (inside the edge)
  EXPECT_EQ(b.Pixel(102, 82), Color32(clBtnFace));
  EXPECT_EQ(b.Pixel(101, 82), 0xFF336699u);
  EXPECT_EQ(b.Pixel(0, 50), Color32(clBtnShadow)); // sunken edge, outer ring
  EXPECT_EQ(b.Pixel(1, 50), Color32(cl3DDkShadow));
}

TEST(MindscapeRender, CellBorderRingsAndFills) {
  TView m(200, 200);
  m.AutoArrange = false;
  m.BackgroundColor = 0xFFFFFFFFu;
  TmmObjectBase &c = PlainCell(m, 40, 40, 60, 50);
  c.ShowBorder = true;
  c.BorderWidth = 3;
  c.BorderColor = 0xFF0000FFu;
  c.TitleColor = 0xFFFFFF00u;
  c.BodyColor = 0x80FF0000u; // blended over the white background
  m.Repaint();
  TBitmap32 &b = m.Buffer();
  for (int ring = 1; ring <= 3; ++ring) EXPECT_EQ(b.Pixel(40 - ring, 60), 0xFF0000FFu) << ring;
  EXPECT_EQ(b.Pixel(36, 60), 0xFFFFFFFFu);
  EXPECT_EQ(b.Pixel(70, 41), 0xFFFFFF00u);  // title band
  EXPECT_EQ(b.Pixel(70, 85), 0xFFFF7F7Fu);  // body: half red over white
  EXPECT_EQ(b.Pixel(101, 60), 0xFF0000FFu); // right ring 2
}

TEST(MindscapeRender, CellCoveringTheWholeViewIsPainted) {
  TView m(100, 100);
  m.AutoArrange = false;
  TmmObjectBase &c = PlainCell(m, -50, -50, 300, 300);
  c.TitleColor = c.BodyColor = 0xFF00FF00u;
  m.Repaint();
  EXPECT_EQ(m.Buffer().Pixel(50, 50), 0xFF00FF00u);
}

TEST(MindscapeRender, BackgroundPlacements) {
  struct Case {
    int32_t Placement;
    TPoint Probe;
    bool Picture; // picture pixel expected at the probe
  };
  const Case cases[] = {
      {0, {5, 5}, true},  {0, {15, 15}, true}, {1, {25, 5}, true}, {2, {50, 40}, true},
      {2, {5, 5}, false}, {3, {60, 70}, true}, {7, {5, 5}, false},
  };
  for (const Case &k : cases) {
    TView m(100, 80);
    m.BackgroundColor = 0xFFFFFFFFu;
    m.BackgroundPicture.SetSize(10, 10);
    m.BackgroundPicture.Clear(0xFF102030u);
    m.BackgroundPlacement = k.Placement;
    m.Repaint();
    EXPECT_EQ(m.Buffer().Pixel(k.Probe.X, k.Probe.Y) == 0xFF102030u, k.Picture) << k.Placement;
  }
  // Placement 0 scrolls with the map; placement 1 does not.
  TView m(100, 80);
  m.BackgroundPicture.SetSize(10, 10);
  m.BackgroundPicture.Clear(0xFF000000u);
  m.BackgroundPicture.SetPixel(0, 0, 0xFFFF0000u);
  m.AutoArrange = false;
  PlainCell(m, 0, 0, 1000, 1000).TitleColor = 0; // content to scroll over
  m.Cells[0]->BodyColor = 0;
  m.UpdateScrollBars();
  m.HorzBar.UserSetPosition(3);
  m.Repaint();
  EXPECT_EQ(m.Buffer().Pixel(17, 10), 0xFFFF0000u);
  m.BackgroundPlacement = 1;
  m.Repaint();
  EXPECT_EQ(m.Buffer().Pixel(20, 10), 0xFFFF0000u);
  // ShowBackgroundPicture off: nothing drawn.
  m.ShowBackgroundPicture = false;
  m.Repaint();
  EXPECT_EQ(m.Buffer().Pixel(20, 10), m.BackgroundColor);
}

TEST(MindscapeRender, ShadowIsBlurredCachedAndNearlyBlackForColourZero) {
  TView m(300, 300);
  m.AutoArrange = false;
  m.BackgroundColor = 0xFFFFFFFFu;
  TmmObjectBase &c = PlainCell(m, 50, 50, 100, 80);
  c.ShowShadow = true;
  c.ShadowColor = 0;
  c.ShadowAlpha = 255;
  c.ShadowBlur = 10;
  m.Repaint();
  TBitmap32 &b = m.Buffer();
  ASSERT_TRUE(c.ShadowValid);
  EXPECT_EQ(c.ShadowCache->Width(), 150);
  // Well inside the shadow (outside the cell): close to 0x010101.
  const TColor32 deep = b.Pixel(152, 100);
  EXPECT_LE(RedComponent(deep), 0x08);
  // The blur fades towards the shadow's edge.
  const TColor32 edge = b.Pixel(50 + 15 + 100 + 8, 100);
  EXPECT_GT(RedComponent(edge), RedComponent(deep));
  EXPECT_LT(RedComponent(edge), 0xFF);
  // Cached: a later paint reuses it, only the master alpha changes.
  const TBitmap32 *cache = c.ShadowCache.get();
  c.ShadowAlpha = 0;
  m.Repaint();
  EXPECT_EQ(c.ShadowCache.get(), cache);
  EXPECT_EQ(m.Buffer().Pixel(160, 140), 0xFFFFFFFFu);
  // Opaque black and half-transparent black are shadows too, not masked away.
  for (TColor32 black : {0xFF000000u, 0x80000000u}) {
    c.ShadowColor = black;
    c.ShadowValid = false;
    c.ShadowAlpha = 255;
    m.Repaint();
    EXPECT_LT(RedComponent(m.Buffer().Pixel(152, 100)), 0x90) << std::hex << black;
    EXPECT_EQ(AlphaComponent(c.ShadowCache->Pixel(75, 65)), AlphaComponent(black)) << std::hex << black;
  }
}

TEST(MindscapeRender, HostileCellValuesAreClamped) {
  TView m(100, 100);
  m.AutoArrange = false;
  TmmObjectBase &c = m.AddCell(INT_MAX - 5, INT_MIN);
  c.Width = INT_MAX;
  c.Height = -7;
  c.BorderWidth = INT_MAX;
  c.ShowShadow = true;
  c.ShadowBlur = INT_MAX;
  c.ShadowOffsetX = INT_MIN;
  c.ShadowBlur = 0;
  TmmObjectBase &d = m.AddCell(0, 0);
  d.Width = 100000;
  d.Height = 100000;
  d.ShowShadow = true;
  d.ShadowBlur = 0;
  TmmObjectBase &e = m.AddCell(10, 10);
  e.Width = e.Height = 4;
  e.ShowShadow = true;
  e.ShadowBlur = 1000000;
  e.ShadowColor = 0xFF000000u;
  m.UpdateScrollBars();
  m.Repaint(); // no crash, no endless loop, no huge allocation
  EXPECT_EQ(d.ShadowCache->Width(), MaxCellSide + 50);
  // The radius was clamped: the 4 x 4 block spread over the whole 54 x 54 cache at most.
  EXPECT_EQ(e.ShadowCache->Width(), 54);
  EXPECT_EQ(AlphaComponent(e.ShadowCache->Pixel(0, 0)), AlphaComponent(e.ShadowCache->Pixel(53, 53)));
}
