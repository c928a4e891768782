// Tests of the fixed-metrics canvas: its metrics, fit extents, the recorded display list,
// clipping, text layout flags and edges.
#include <gtest/gtest.h>

#include "platform/gfx/TestCanvas.h"

namespace {

// The style defaults to an empty set, so a call that passes only a height also clears any bold
// left over from an earlier case.
void SetFont(TCanvas &C, int32_t Height, TFontStyles Style = {}) {
  C.Font().SetHeight(Height);
  C.Font().SetStyle(Style);
}

} // namespace

TEST(TestCanvas, MetricsFollowTheFontHeight) {
  struct Case {
    int32_t Height;
    bool Bold;
    int32_t Ascent, Descent, Advance;
  };
  // Rows read as height, bold, ascent, descent and advance. Heights -13 and 13 give the same row,
  // so only the magnitude counts. Bold adds one pixel to the advance: at -10 the advance is 5
  // plain and 6 bold. Height 0 gives ascent 10 and descent 2.
  const Case Cases[] = {
      {-10, false, 8, 2, 5}, {-10, true, 8, 2, 6}, {-13, false, 11, 2, 6},  {13, false, 11, 2, 6},
      {-1, false, 1, 0, 1},  {-1, true, 1, 0, 2},  {-25, false, 20, 5, 12}, {0, false, 10, 2, 6},
  };
  TTestCanvas C;
  for (const Case &K : Cases) {
    SetFont(C, K.Height, K.Bold ? TFontStyles{fsBold} : TFontStyles{});
    TTextMetric TM = C.GetTextMetrics();
    SCOPED_TRACE(testing::Message() << "height " << K.Height << " bold " << K.Bold);
    EXPECT_EQ(TM.tmAscent, K.Ascent);
    EXPECT_EQ(TM.tmDescent, K.Descent);
    // For example, height -25 gives 20 + 5 = 25.
    EXPECT_EQ(TM.tmHeight, K.Ascent + K.Descent);
    EXPECT_EQ(TM.tmExternalLeading, 1);
    EXPECT_EQ(TM.tmAveCharWidth, K.Advance);
    // Three characters at the bold -10 advance of 6 give a width of 18 and the line height 10.
    EXPECT_EQ(C.TextExtent(u"abc"), (TSize{3 * K.Advance, TM.tmHeight}));
  }
  // This runs after the loop, so it reads the metrics of the last font set, which has height 0.
  int32_t Size = 0, Pos = 0;
  EXPECT_TRUE(C.GetUnderlineMetrics(Size, Pos));
  EXPECT_EQ(Size, 1);
  EXPECT_EQ(Pos, -2);
  TCharacterPlacement P;
  // The test canvas reports no character placement, so any caller has to be able to go without it.
  EXPECT_FALSE(C.GetCharacterPlacement(u"abc", 0, P));
}

TEST(TestCanvas, FitExtentsAreCumulativeAndIncludeCharacterExtra) {
  TTestCanvas C;
  SetFont(C, -10); // advance 5
  // The space is set to 3 and every character gets 1 extra. The extents are a=6, b=12, space=3+1
  // (16), c=22 and d=28.
  C.SetCharAdvance(u' ', 3);
  C.SetTextCharacterExtra(1);
  std::vector<int32_t> Ext;
  int32_t Fit = -1;
  TSize S = C.GetTextExtentExPoint(u"ab cd", 16, &Fit, &Ext);
  EXPECT_EQ(Ext, (std::vector<int32_t>{6, 12, 16, 22, 28}));
  // An extent equal to the maximum still counts as a fit: the third edge, 16, is at most 16.
  EXPECT_EQ(Fit, 3); // edge 16 still fits
  EXPECT_EQ(S, (TSize{28, 10}));
  EXPECT_EQ(C.TextWidth(u"ab cd"), 28);
  // The first extent, 6, is already past 5, so nothing fits; a negative maximum behaves the same
  // way.
  C.GetTextExtentExPoint(u"ab", 5, &Fit, nullptr);
  EXPECT_EQ(Fit, 0);
  C.GetTextExtentExPoint(u"ab", -1, &Fit, nullptr);
  EXPECT_EQ(Fit, 0);
  // A surrogate pair is one character: its advance sits on the first unit.
  C.SetTextCharacterExtra(0);
  C.GetTextExtentExPoint(u"a\U0001F600b", 100, &Fit, &Ext);
  // The four entries are a, the high surrogate, the low surrogate and b. The low surrogate repeats
  // the extent 10 because it adds no advance.
  EXPECT_EQ(Ext, (std::vector<int32_t>{5, 10, 10, 15}));
  // ANSI text is measured in the font's code page (here the system page 1252).
  EXPECT_EQ(C.DecodeAnsi("caf\xE9"), u"caf\u00e9");
  // The four bytes decode to four characters: 4 * 5 = 20.
  EXPECT_EQ(C.TextWidth(std::string_view("caf\xE9")), 20);
}

TEST(TestCanvas, RecordsADisplayListWithState) {
  TTestCanvas C;
  SetFont(C, -10, {fsBold});
  C.Brush() = {clYellow, bsSolid};
  // The bold -10 advance is 6, so "ab" is 12 wide and the pen ends at 5 + 12 = 17.
  C.TextOut(5, 5, std::u16string_view(u"ab"));
  EXPECT_EQ(C.PenPos(), (TPoint{17, 5})); // TextOut moves the pen to the end of the text
  C.Brush().Style = bsClear;
  C.SetTextAlign(TA_BASELINE | TA_RIGHT);
  // With right and baseline alignment, x = 100 - 18 = 82 and y = 50 - ascent 8 = 42. The recorded
  // point is the top-left corner.
  C.ExtTextOut(100, 50, 0, nullptr, u"xyz");
  C.SetTextAlign(TA_TOP | TA_LEFT);

  int32_t Level = C.SaveDC();
  // Window origin 10,20 is subtracted from every logical point. The line becomes 0,0-30,0, the
  // clip 0,0,50,50 and the rectangle 10,10,30,30.
  C.SetWindowOrg({10, 20});
  C.IntersectClipRect(Rect(10, 20, 60, 70));
  C.Pen() = {clRed, 1, psDot, pmCopy};
  C.MoveTo(10, 20);
  C.LineTo(40, 20);
  C.Brush() = {clBlue, bsSolid};
  C.Rectangle(20, 30, 40, 50);
  // Restoring brings back the clear brush, the zero origin and the absence of a clip. No saved
  // level is left after that, so -1 fails.
  EXPECT_TRUE(C.RestoreDC(Level));
  EXPECT_FALSE(C.RestoreDC(-1));
  C.FillRect(Rect(0, 0, 4, 4)); // the brush is back to clear
  C.Brush() = {clWhite, bsSolid};
  // The given advances, 7 + 8 = 15, replace the font's own in both the recorded width and the
  // recorded advances.
  int32_t Dx[] = {7, 8};
  TRect Box = Rect(0, 0, 30, 12);
  C.ExtTextOut(1, 2, ETO_OPAQUE | ETO_CLIPPED, &Box, u"q\u00e9", Dx);

  std::vector<std::string> Expected = {
      "text 5,5 w12 \"ab\" font=Arial,-10,B fg=000000 bg=00FFFF",
      "text 82,42 w18 \"xyz\" font=Arial,-10,B fg=000000 bg=clear",
      "line 0,0-30,0 pen=0000FF,1,dot clip=0,0,50,50",
      "rect 10,10,30,30 pen=0000FF,1,dot brush=FF0000 clip=0,0,50,50",
      "fill 0,0,4,4 brush=clear",
      "text 1,2 w15 \"q\\u00E9\" font=Arial,-10,B fg=000000 bg=FFFFFF opaque=0,0,30,12 clipped=0,0,30,12",
  };
  EXPECT_EQ(C.RecordLines(), Expected);
  // Text drawn without given advances records the font's advance for each character.
  EXPECT_EQ(C.Records()[0].Advances, (std::vector<int32_t>{6, 6}));
}

TEST(TestCanvas, ClipStateAndSaveLevels) {
  // A canvas at 96 pixels per inch with a 200x100 surface. Without a clip, ClipRect is the whole
  // surface.
  TTestCanvas C(96, {200, 100});
  EXPECT_FALSE(C.HasClip());
  EXPECT_EQ(C.ClipRect(), Rect(0, 0, 200, 100));
  int32_t L1 = C.SaveDC();
  C.IntersectClipRect(Rect(10, 10, 50, 50));
  int32_t L2 = C.SaveDC();
  // Cutting the top strip out of 10,10,50,50 leaves the bounding box 10,20,50,50. A rectangle that
  // reaches only the pixel at 10,20 is still visible.
  C.ExcludeClipRect(Rect(10, 10, 50, 20));
  EXPECT_EQ(C.ClipRect(), Rect(10, 20, 50, 50));
  EXPECT_FALSE(C.RectVisible(Rect(10, 10, 50, 20)));
  EXPECT_TRUE(C.RectVisible(Rect(0, 0, 11, 21)));
  // Save levels count from 1, so the second save returns 2.
  EXPECT_EQ(L2, 2);
  // Restoring to L1 discards both saves together, so the later RestoreDC(1) has no level left to
  // restore.
  EXPECT_TRUE(C.RestoreDC(L1)); // back two levels at once
  EXPECT_FALSE(C.HasClip());
  EXPECT_FALSE(C.RestoreDC(1));
  C.SelectClipRect(nullptr);
  C.SetWindowOrg({5, 5});
  // ClipRect is in logical units, so origin 5,5 shifts the whole surface to 5,5,205,105.
  EXPECT_EQ(C.ClipRect(), Rect(5, 5, 205, 105));
}

TEST(TestCanvas, DrawTextPlacesLinesByFlags) {
  TTestCanvas C;
  SetFont(C, -10); // advance 5, height 10
  C.Brush().Style = bsClear;
  struct Case {
    std::u16string Text;
    uint32_t Format;
    std::vector<std::string> Lines;
    int32_t Height;
  };
  const std::string Tail = " font=Arial,-10 fg=000000 bg=clear clipped=0,0,40,30";
  // Each case gives the text, the format, the expected lines and the expected returned height, all
  // in a 40x30 box. Centring 10-wide text gives x=(40-10)/2=15 and y=(30-10)/2=10. "&&" draws a
  // single "&" and a lone "&" is dropped, leaving 4 characters and width 20. "abcde..." is 8
  // characters, exactly 40 wide. With word breaks, the 50-wide word stays whole and the three
  // lines return 30.
  const Case Cases[] = {
      {u"ab", DT_CENTER | DT_VCENTER | DT_SINGLELINE, {"text 15,10 w10 \"ab\"" + Tail}, 10},
      {u"ab", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, {"text 30,20 w10 \"ab\"" + Tail}, 10},
      {u"a&&b&c", DT_SINGLELINE, {"text 0,0 w20 \"a&bc\"" + Tail}, 10},
      {u"abcdefghijk", DT_SINGLELINE | DT_END_ELLIPSIS, {"text 0,0 w40 \"abcde...\"" + Tail}, 10},
      {u"aa bbb cccccccccc d",
       DT_WORDBREAK,
       {"text 0,0 w30 \"aa bbb\"" + Tail, "text 0,10 w50 \"cccccccccc\"" + Tail, "text 0,20 w5 \"d\"" + Tail},
       30},
      {u"one\r\ntwo", 0, {"text 0,0 w15 \"one\"" + Tail, "text 0,10 w15 \"two\"" + Tail}, 20},
  };
  for (const Case &K : Cases) {
    // Each case starts from an empty record list, so it sees only its own lines.
    C.ClearRecords();
    TRect R = Rect(0, 0, 40, 30);
    SCOPED_TRACE(testing::Message() << "format " << K.Format);
    EXPECT_EQ(C.DrawText(K.Text, R, K.Format), K.Height);
    EXPECT_EQ(C.RecordLines(), K.Lines);
  }
  // Measuring only: the rectangle takes the text's size and nothing is drawn.
  C.ClearRecords();
  TRect R = Rect(0, 0, 40, 0);
  // Wrapping at 40 gives "aa bbb" (30 wide) and "cc". The rectangle takes the widest line and two
  // line heights: 30x20.
  EXPECT_EQ(C.DrawText(u"aa bbb cc", R, DT_WORDBREAK | DT_CALCRECT), 20);
  EXPECT_EQ(R, Rect(0, 0, 30, 20));
  EXPECT_TRUE(C.Records().empty());
  // An edit control breaks a long word and hides a partly visible last line.
  R = Rect(0, 0, 20, 25);
  // A width of 20 holds 4 characters, so the lines are "abcd", "efgh" and "ij". The third line
  // would end at 30, past the bottom at 25, so it is dropped.
  C.DrawText(u"abcdefghij", R, DT_WORDBREAK | DT_EDITCONTROL | DT_NOCLIP);
  ASSERT_EQ(C.Records().size(), 2u);
  EXPECT_EQ(C.Records()[1].Text, u"efgh");
}

TEST(TestCanvas, DrawEdgeUsesTheSystemColoursAndAdjusts) {
  TTestCanvas C;
  TRect R = Rect(0, 0, 10, 10);
  // A sunken edge draws two one-pixel rings. The outer ring uses one colour on the top and left
  // and another on the bottom and right, and the inner ring does the same. Adjusting shrinks the
  // rectangle by 2 on each side.
  C.DrawEdge(R, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  EXPECT_EQ(R, Rect(2, 2, 8, 8));
  std::vector<std::string> Expected = {
      "fill 0,0,1,10 brush=80000010",  "fill 0,0,10,1 brush=80000010", "fill 9,0,10,10 brush=80000014",
      "fill 0,9,10,10 brush=80000014", "fill 1,1,2,9 brush=80000015",  "fill 1,1,9,2 brush=80000015",
      "fill 8,1,9,9 brush=80000016",   "fill 1,8,9,9 brush=80000016",
  };
  EXPECT_EQ(C.RecordLines(), Expected);
  EXPECT_EQ(C.Brush(), TBrush{}); // the canvas brush is left as it was
}

TEST(Font, SizeAndHeightFollowPixelsPerInch) {
  TFont F;
  // Moving from 10 points to 600 pixels per inch gives 10 * 600 / 72 = 83.3, so -83. Changing the
  // resolution alone leaves the height as it was; only the next SetSize uses the new resolution.
  EXPECT_EQ(F.Height(), -11);
  EXPECT_EQ(F.Size(), 8);
  F.SetSize(10);
  EXPECT_EQ(F.Height(), -13);
  F.SetPixelsPerInch(600);
  EXPECT_EQ(F.Height(), -13); // the height is what a font keeps
  F.SetSize(10);
  EXPECT_EQ(F.Height(), -83);
  TFont Screen;
  Screen.Assign(F); // keeps the size in points at its own resolution
  EXPECT_EQ(Screen.Height(), -13);
  TTestCanvas Printer(600);
  EXPECT_EQ(Printer.PixelsPerInchX(), 600);
  // The printer canvas's font keeps its default size in points, not its pixel height.
  EXPECT_EQ(Printer.Font().Size(), 8);
}

TEST(TestCanvas, FontWidthScalesEveryAdvance) {
  TTestCanvas C;
  SetFont(C, -10); // natural advance 5
  C.SetCharAdvance(u'W', 10);
  // A non-zero width scales every advance by width / natural advance, here 10/5. So 'a' becomes 10
  // and the 10-wide 'W' becomes 20.
  C.Font().SetWidth(10);
  EXPECT_EQ(C.GetTextMetrics().tmAveCharWidth, 10);
  EXPECT_EQ(C.TextWidth(u"ab"), 20);
  EXPECT_EQ(C.TextWidth(u"W"), 20);
  C.Font().SetWidth(2);
  // At width 2 the scale is 2/5: 'a' becomes 2 and 'W' becomes 10 * 2/5 = 4.
  EXPECT_EQ(C.TextWidth(u"aW"), 2 + 4);
  C.Font().SetWidth(0); // back to the natural width
  EXPECT_EQ(C.TextWidth(u"aW"), 5 + 10);
}
