// Doodle canvas viewing (centring, panning, bars, scroll codes, the scale clamp), annotation
// markers (painting, opening and closing, hover hand-over, balloon text) and balloon layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "noteobjects/Balloon.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "platform/gfx/Colors.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"

namespace {
TZerbPaint &Doodle(TZerbPaint &P, int32_t BoxW, int32_t BoxH, int32_t PicW, int32_t PicH) {
  P.SetWidth(BoxW);
  P.SetHeight(BoxH);
  P.Bitmap().SetSize(PicW, PicH);
  P.Bitmap().Clear(0xFF0000FFu);
  P.Loaded();
  return P;
}

// Records which images are drawn where.
struct TListSpy : TCustomImageList {
  std::vector<std::pair<int32_t, TPoint>> Drawn;
  int32_t Width() const override { return 16; }
  int32_t Height() const override { return 16; }
  int32_t Count() const override { return 40; }
  void DrawEx(TCanvas &, int32_t Index, int32_t X, int32_t Y, TColor, TColor, uint32_t) override {
    Drawn.push_back({Index, {X, Y}});
  }
};
} // namespace

// The picture fits the box both ways, so it sits centred at (200 - 50) / 2 = 75 and (100 - 20) / 2
// = 40, no bar shows, and a drag leaves both offsets where they are.
TEST(ZerbPaint, SmallPictureStaysCentred) {
  TZerbPaint p;
  Doodle(p, 200, 100, 50, 20);
  EXPECT_EQ(p.OffsetHorz, 75);
  EXPECT_EQ(p.OffsetVert, 40);
  EXPECT_FALSE(p.HorzBar.Visible);
  EXPECT_FALSE(p.VertBar.Visible);
  p.MouseDown(true, 10, 10);
  p.MouseMove(true, 60, 70);
  p.MouseUp();
  EXPECT_EQ(p.OffsetHorz, 75); // whatever the drag
  EXPECT_EQ(p.OffsetVert, 40);
}

// A 300-wide picture in a 100-wide box gets a bar with Max 300 and Page 100, and starts at ScrollX
// (300 - 100) / 2 = 100; OffsetHorz is always the negated ScrollX here.
TEST(ZerbPaint, WidePictureScrollsAndShowsABar) {
  TZerbPaint p;
  Doodle(p, 100, 100, 300, 50);
  EXPECT_TRUE(p.HorzBar.Visible);
  EXPECT_EQ(p.HorzBar.Max, 300);
  EXPECT_EQ(p.HorzBar.Page, 100); // page = box width
  EXPECT_EQ(p.ScrollX, 100);      // centred on the middle
  EXPECT_EQ(p.OffsetHorz, -100);
  p.MouseDown(true, 50, 50);
  p.MouseMove(true, 30, 50); // dragging left by 20
  // The picture follows the pointer: moving it 20 to the left raises ScrollX by 20.
  EXPECT_EQ(p.ScrollX, 120);
  EXPECT_EQ(p.OffsetHorz, -120);
  // From x = 30 to x = -1000 is 1030 more, and 120 + 1030 = 1150, well past Max - Page, so a drag
  // is not clamped to the bar range.
  p.MouseMove(true, -1000, 50); // not limited
  EXPECT_EQ(p.ScrollX, 1150);
  p.MouseUp();
  // After MouseUp a move with the left flag set no longer pans.
  p.MouseMove(true, 0, 0);
  EXPECT_EQ(p.ScrollX, 1150);
  // A right-button press only records the point.
  p.MouseDown(false, 5, 5);
  p.MouseMove(false, 0, 0);
  EXPECT_EQ(p.ScrollX, 1150);
}

// A line step is 8 and a page step 32, signed by direction; SB_ENDSCROLL, SB_TOP and SB_BOTTOM
// leave the position unchanged. After every code the vertical bar's Pos matches ScrollY.
TEST(ZerbPaint, ScrollCodesTable) {
  struct Case {
    bool Vertical;
    int32_t Code, Track, DX, DY;
  };
  const Case cases[] = {
      {true, SB_LINEDOWN, 0, 0, 8},  {true, SB_PAGEDOWN, 0, 0, 32}, {true, SB_LINEUP, 0, 0, -8},
      {true, SB_PAGEUP, 0, 0, -32},  {false, SB_LINEDOWN, 0, 8, 0}, {false, SB_PAGEUP, 0, -32, 0},
      {true, SB_ENDSCROLL, 0, 0, 0}, {true, SB_TOP, 0, 0, 0},       {false, SB_BOTTOM, 0, 0, 0},
  };
  for (const Case &c : cases) {
    TZerbPaint p;
    // A 400 by 400 picture in a 100 by 100 box starts at ScrollX = ScrollY = 150.
    Doodle(p, 100, 100, 400, 400);
    const int32_t x = p.ScrollX, y = p.ScrollY;
    p.Scroll(c.Vertical, c.Code, c.Track);
    EXPECT_EQ(p.ScrollX - x, c.DX) << c.Code;
    EXPECT_EQ(p.ScrollY - y, c.DY) << c.Code;
    EXPECT_EQ(p.VertBar.Pos, p.ScrollY);
  }
  TZerbPaint p;
  Doodle(p, 100, 100, 400, 400);
  // Thumb tracking sets ScrollY to the track value itself, and ScrollX stays at its centred 150.
  p.Scroll(true, SB_THUMBTRACK, 77);
  EXPECT_EQ(p.ScrollY, 77);
  EXPECT_EQ(p.ScrollX, 150);
}

// SetScale keeps what it is given, while EffectiveScale falls back to 1 for 0, negative, 1e9 and
// NaN and passes 0.01 and 64 through unchanged.
TEST(ZerbPaint, ScaleIsClampedForDisplayOnly) {
  struct Case {
    float Stored, Effective;
  };
  const Case cases[] = {
      {2.0f, 2.0f},   {0.0f, 1.0f},  {-3.0f, 1.0f}, {1e9f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
      {0.01f, 0.01f}, {64.0f, 64.0f}};
  for (const Case &c : cases) {
    TZerbPaint p;
    p.SetScale(c.Stored);
    EXPECT_EQ(p.EffectiveScale(), c.Effective) << c.Stored;
  }
  TZerbPaint p;
  // At scale 2 a 30-wide picture is 60 wide and centred at (100 - 60) / 2 = 20, so pixels 20 to 79
  // carry the fill colour and 80 does not.
  Doodle(p, 100, 100, 30, 30);
  p.SetScale(2.0f);
  EXPECT_EQ(p.ScaledWidth(), 60);
  EXPECT_EQ(p.OffsetHorz, 20);
  TBitmap32 buf(100, 100);
  p.PaintTo(buf);
  EXPECT_EQ(buf.Pixel(20, 20), 0xFF0000FFu);
  EXPECT_EQ(buf.Pixel(79, 79), 0xFF0000FFu);
  EXPECT_NE(buf.Pixel(80, 80), 0xFF0000FFu);
}

// With both lists null, Paint draws nothing. A height of 10 picks the small list; at height 16
// with the pop-up open the large list draws index 13, ten past ImageIndexOpen.
TEST(ZerbRVAnnotate, PaintsFromTheListOfItsHeight) {
  TListSpy large, small;
  TTestCanvas canvas;
  TZerbRVAnnotate a;
  a.ImageIndexOpen = 3;
  a.Paint(canvas); // no lists: nothing
  a.LargeImages = &large;
  a.SmallImages = &small;
  a.Paint(canvas); // height 10: the small list
  ASSERT_EQ(small.Drawn.size(), 1u);
  EXPECT_EQ(small.Drawn[0].first, 3);
  a.SetHeight(16);
  a.PopupOpen = true;
  a.Paint(canvas);
  ASSERT_EQ(large.Drawn.size(), 1u);
  EXPECT_EQ(large.Drawn[0].first, 13);
}

// The pop-up's position is the marker's client point (0, 10), at the default height of 10, mapped
// through ClientToScreen to (100, 210); the first opening uses width 200. Closing keeps the user's
// 333 by 222 for the next opening. The two Click calls and the pop-up's own Close give three
// OnClick calls in all.
TEST(ZerbRVAnnotate, OpeningKeepsTheUsersSize) {
  TZerbRVAnnotate a;
  a.SetLeft(30);
  a.ClientToScreen = [&](TPoint P) { return TPoint{P.X + 100, P.Y + 200}; };
  int clicks = 0;
  a.OnClick = [&](TZerbRVAnnotate &) { ++clicks; };
  a.Click();
  EXPECT_TRUE(a.PopupOpen);
  EXPECT_TRUE(a.Popup->Visible);
  EXPECT_EQ(a.Popup->Position, (TPoint{100, 210})); // bottom-left corner of the marker
  EXPECT_EQ(a.Popup->Width, 200);
  a.Popup->Width = 333; // the user resizes the window and closes it
  a.Popup->Height = 222;
  a.Popup->Close();
  EXPECT_FALSE(a.PopupOpen);
  EXPECT_FALSE(a.Popup->Visible);
  EXPECT_EQ(a.LastWidth, 333);
  a.Click();
  EXPECT_EQ(a.Popup->Width, 333);
  EXPECT_EQ(a.Popup->Height, 222);
  EXPECT_EQ(clicks, 3);
}

// With TitleCaption empty, the balloon title falls back to the pop-up caption. Hovering a second
// marker hides the first one's balloon, and the hovered marker's balloon has a 30000 hide
// interval. No balloon shows while the pop-up is open, and editing the pop-up's title line writes
// back to TitleCaption.
TEST(ZerbRVAnnotate, TitleAndHoverHandOver) {
  TZerbRVAnnotate a, b;
  a.Popup->Caption = u"Window caption";
  a.MouseMove(true, false);
  EXPECT_TRUE(a.Hovered);
  EXPECT_EQ(TZerbRVAnnotate::HoverMarker(), &a);
  EXPECT_TRUE(a.Balloon->Visible);
  EXPECT_EQ(a.Balloon->Title, u"Window caption"); // empty TitleCaption
  EXPECT_EQ(a.Balloon->Text, u"");                // an empty annotation
  // Straight onto the other marker: the first one's balloon goes first.
  b.SetTitleCaption("Second");
  b.MouseMove(true, false);
  EXPECT_FALSE(a.Hovered);
  EXPECT_FALSE(a.Balloon->Visible);
  EXPECT_TRUE(b.Balloon->Visible);
  EXPECT_EQ(b.Balloon->Title, u"Second");
  EXPECT_EQ(b.Balloon->HideTimerInterval, 30000);
  // A tick with false ends the hover and clears the static HoverMarker.
  b.HoverTimerTick(false);
  EXPECT_FALSE(b.Hovered);
  EXPECT_EQ(TZerbRVAnnotate::HoverMarker(), nullptr);
  // No balloon while the pop-up is open.
  b.Click();
  b.MouseMove(true, false);
  EXPECT_FALSE(b.Balloon->Visible);
  b.LeaveHover();
  // The title line follows the title caption, and back.
  b.Popup->TitleText = u"Edited";
  b.Popup->TitleChanged();
  EXPECT_EQ(b.TitleCaption(), "Edited");
}

// ClientToScreen shifts the marker only 5 to the right, next to the desktop's left edge; the
// expected window left is clamped at 0, and the first pointer point lies 20 in from the left and
// 20 up from the bottom.
TEST(ZerbRVAnnotate, BalloonSideByScreenPosition) {
  TZerbRVAnnotate a;
  a.ClientToScreen = [](TPoint P) { return TPoint{P.X + 5, P.Y + 300}; };
  a.SetTitleCaption("T");
  a.MouseMove(true, false);
  // Near the left edge: to the right of the point (position 1 puts the tip at left + 20).
  EXPECT_EQ(a.Balloon->Layout.Window.Left, 9 - 20 < 0 ? 0 : 9 - 20);
  EXPECT_EQ(a.Balloon->Layout.Pointer[0], (TPoint{20, a.Balloon->Layout.Window.Height() - 20}));
  a.LeaveHover();
}

// The text is trimmed of blanks and CR LF at both ends and cut at 250 characters. "..." is added
// only when non-blank text follows the cut. Lines wrap with CR LF after a space or hyphen, and
// that character stays at the end of the line; here the wrapped lines are 50 and 49 characters
// long.
TEST(BalloonText, CutTrimWrapAndEllipsis) {
  struct Case {
    std::u16string In, Out;
  };
  const std::u16string longWord(300, u'x');
  // "..." only where the text goes on: a note shown in full ends as it ends (no "...." after
  // its last full stop).
  const Case cases[] = {
      {u"", u""},
      {u"  short text \r\n", u"short text"},
      {u"A whole note.", u"A whole note."},
      {longWord, std::u16string(250, u'x') + u"..."},                     // cut at 250, no break character
      {std::u16string(250, u'y') + u"  \r\n", std::u16string(250, u'y')}, // only blanks after 250
      {std::u16string(250, u'y') + u" z", std::u16string(250, u'y') + u"..."},
      {u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll",
       u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj \r\nkkkk llll"},
      {u"one-two-three-four-five-six-seven-eight-nine-ten-eleven",
       u"one-two-three-four-five-six-seven-eight-nine-ten-\r\neleven"},
  };
  for (const Case &c : cases) EXPECT_EQ(MakeBalloonText(c.In), c.Out);
}

// Positions 0 and 1 put the window above the point: it is 89 tall and its body the top 71, with
// left edges at x - 100 and x - 20. Positions 2 and 3 put the window at y - 2: it is 85 tall and
// its body runs from 22 down to 85, with left edges at x - 100 and x - 20. Points near the corners
// are pushed back onto the desktop. Icon index 0 is INFO, 1 is ERROR, 2 is WARNING, and anything
// out of range is INFO.
TEST(Balloon, LayoutTable) {
  const TRect desk{0, 0, 1000, 800};
  const TSize title{60, 13}, text{100, 26};
  // Label height: title bottom + 8 + text; width: text right (110) vs title right (94), + 10.
  struct Case {
    int32_t Pos, X, Y;
    TRect Window;
    TRect Body;
  };
  const Case cases[] = {
      {0, 500, 400, Bounds(500 - 120 + 20, 400 - 89, 120, 89), {0, 0, 120, 71}},
      {1, 500, 400, Bounds(480, 400 - 89, 120, 89), {0, 0, 120, 71}},
      {2, 500, 400, Bounds(400, 398, 120, 85), {0, 22, 120, 85}},
      {3, 500, 400, Bounds(480, 398, 120, 85), {0, 22, 120, 85}},
      {1, 5, 5, Bounds(0, 0, 120, 89), {0, 0, 120, 71}}, // kept on the desktop
      {3, 990, 790, Bounds(1000 - 120, 800 - 85, 120, 85), {0, 22, 120, 85}},
  };
  for (const Case &c : cases) {
    const TBalloonLayout l = BalloonLayout(c.X, c.Y, c.Pos, title, text, desk);
    EXPECT_EQ(l.Window, c.Window) << c.Pos << " at " << c.X;
    EXPECT_EQ(l.Body, c.Body) << c.Pos;
    EXPECT_EQ(l.Pointer.size(), 3u);
  }
  EXPECT_STREQ(BalloonIconName(0), "INFO");
  EXPECT_STREQ(BalloonIconName(1), "ERROR");
  EXPECT_STREQ(BalloonIconName(2), "WARNING");
  EXPECT_STREQ(BalloonIconName(9), "INFO");
}

TEST(ZerbFlashInner, PlaceholderPaints) {
  TZerbFlashInner f;
  f.SetWidth(200);
  f.SetHeight(60);
  // 1025 bytes is reported as 2 KB, so the size is rounded up to whole kilobytes.
  f.MovieStream.WriteBytes(std::string(1025, 'x'));
  EXPECT_EQ(f.PlaceholderText(), u"Flash movie (2 KB) - cannot be played");
  QImage img(200, 60, QImage::Format_ARGB32);
  img.fill(0u);
  {
    TQtCanvas c(img);
    f.Paint(c);
  }
  // Pixel (0, 0) is the border's shadow colour and (100, 2) already the face colour.
  EXPECT_EQ(img.pixel(100, 2), Color32(clBtnFace));
  EXPECT_EQ(img.pixel(0, 0), Color32(clBtnShadow));
}
