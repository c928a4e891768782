// Display lists of the document painter on the test canvas (text style 0: 20 pixels high,
// 10 pixels a character; client width 100 with 5-pixel margins), the background tile
// tables and the buffered paint's error text.
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "platform/gfx/Graphics.h"

using namespace viewtest;

namespace {

// A box that records the draw state it was painted with, or fails when asked to.
class TPaintBox : public TTestBoxItem {
public:
  TPaintBox(TCustomRVData *RVData, int32_t W, int32_t H) : TTestBoxItem(RVData, W, H) {}
  // All bits are set until the first Paint, so a box that was never painted reads as having every
  // state, selected included.
  TRVItemDrawStates LastState = 0xFFFFFFFF;
  bool Fail = false;
  void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &, TRVDrawLineInfo &) override {
    LastState = State;
    // It throws before drawing anything, so the exception reaches whoever called Paint.
    // PaintBuffered catches it and reports this message.
    if (Fail) throw std::runtime_error("box is broken");
    // A clear brush makes the rectangle an outline only.
    Canvas.Brush().Style = bsClear;
    Canvas.Rectangle(X, Y, X + W, Y + H);
  }
};

// Records are cleared first so the list holds only this DrawDocument call. The default rectangle
// covers the 100-pixel client width.
std::vector<std::string> Paint(TDoc &T, TRect R = {0, 0, 100, 1000}) {
  T.Canvas.ClearRecords();
  T.D.DrawDocument(T.Canvas, R);
  return T.Canvas.RecordLines();
}

struct TDrawCase {
  const char *Name;
  // Setup may format and select on its own. DisplayLists formats afterwards only when there are
  // still no draw lines.
  std::function<void(TDoc &)> Setup;
  std::vector<std::string> Expected;
};

// A function-local static, built once on the first call and shared by every later call.
const std::vector<TDrawCase> &DrawCases() {
  static const std::vector<TDrawCase> cases = {
      {"an unselected run",
       [](TDoc &t) { t.Add("abcdef"); },
       {"text 5,5 w60 \"abcdef\" font=Arial,-20 fg=80000008 bg=clear"}},
      {"a partly selected run is drawn whole, then the selected characters over it",
       [](TDoc &t) {
         t.Add("abcdef");
         // Formatting here means DisplayLists will not format again, so the selection made next is
         // not touched before painting.
         t.D.Format();
         // Positions 3 and 5 select characters 3 and 4, "cd". They start at 5 + 2 × 10 = 25 and
         // are 20 wide, as the second record shows.
         t.D.SelectRange(0, 3, 0, 5);
       },
       {"text 5,5 w60 \"abcdef\" font=Arial,-20 fg=80000008 bg=clear",
        "text 25,5 w20 \"cd\" font=Arial,-20 fg=8000000E bg=8000000D"}},
      {"a mouse selection in 8-bit double-byte text covers whole characters",
       [](TDoc &t) {
         // The charset on text style 0 makes the bytes be read as double-byte text, which is drawn
         // as six characters, 60 pixels wide.
         t.Text(0).Charset = static_cast<TFontCharset>(128);
         t.Add("\x95\x5C\x8E\xA6 \x91\x97\x90\x4D\x94\x5C"); // Shift-JIS, 10 pixels a character
         t.D.Format();
         int32_t d = -1, from = -1, to = -1;
         // The second character spans x 15 to 25 and the fourth spans 35 to 45. So from lands
         // before the second and to lands after the fourth, and the selected run starts at 15 and
         // is 30 wide.
         t.D.FindDrawItemAt(17, 10, d, from, false); // near the left edge of the second character
         t.D.FindDrawItemAt(43, 10, d, to, false);   // near the right edge of the fourth
         t.D.SelectRange(0, from, 0, to);
       },
       {"text 5,5 w60 \"\\u8868\\u793A \\u9001\\u4FE1\\u80FD\" font=Arial,-20 fg=80000008 bg=clear",
        "text 15,5 w30 \"\\u793A \\u9001\" font=Arial,-20 fg=8000000E bg=8000000D"}},
      {"a selection made backwards is drawn the same",
       [](TDoc &t) {
         t.Add("abcdef");
         t.D.Format();
         // The ends are reversed; the records must match the forward case exactly.
         t.D.SelectRange(0, 5, 0, 3);
       },
       {"text 5,5 w60 \"abcdef\" font=Arial,-20 fg=80000008 bg=clear",
        "text 25,5 w20 \"cd\" font=Arial,-20 fg=8000000E bg=8000000D"}},
      {"a selection over the whole draw item gives one selected run",
       [](TDoc &t) {
         t.Add("abc");
         // With -1, "de" goes on the same line right after "abc", at x 35.
         t.Add("de", -1);
         t.D.Format();
         // Running from the start of item 0 to the start of item 1 covers all of "abc". It is then
         // drawn once as a selected run, with no unselected run under it.
         t.D.SelectRange(0, 1, 1, 1);
       },
       {"text 5,5 w30 \"abc\" font=Arial,-20 fg=8000000E bg=8000000D",
        "text 35,5 w20 \"de\" font=Arial,-20 fg=80000008 bg=clear"}},
      {"the whole-document-selected state selects every run",
       [](TDoc &t) {
         t.Add("ab");
         t.Add("cd");
         // The flag is set without any SelectRange, and each run is drawn once with the selection
         // colours.
         t.D.StateFlags |= dsDrawnSelected;
       },
       {"text 5,5 w20 \"ab\" font=Arial,-20 fg=8000000E bg=8000000D",
        "text 5,25 w20 \"cd\" font=Arial,-20 fg=8000000E bg=8000000D"}},
      {"line selection fills the line band under selected runs",
       [](TDoc &t) {
         // With line selection, a band is filled before each selected run and the selected text
         // keeps a clear background. Each band is one pixel wider on each side than its text: "bc"
         // spans 15 to 35 and its band 14 to 36.
         t.Style.SelectionStyle = rvssLines;
         t.Add("abc");
         t.Add("def");
         t.D.Format();
         // The selection runs from before "b" in the first item to after "d" in the second, so one
         // band lies on each line.
         t.D.SelectRange(0, 2, 1, 2);
       },
       {"text 5,5 w30 \"abc\" font=Arial,-20 fg=80000008 bg=clear", "fill 14,5,36,25 brush=D77800",
        "text 15,5 w20 \"bc\" font=Arial,-20 fg=8000000E bg=clear",
        "text 5,25 w30 \"def\" font=Arial,-20 fg=80000008 bg=clear", "fill 4,25,16,45 brush=D77800",
        "text 5,25 w10 \"d\" font=Arial,-20 fg=8000000E bg=clear"}},
      {"a paragraph background spans the line gap and reaches the right indent",
       [](TDoc &t) {
         t.Para(2).Background().Color = clYellow;
         t.Para(2).RightIndent = 10;
         t.Para(2).LineSpacing = 150;
         // The usable width is 100 − 5 − 5 − 10 = 80, or 8 characters. "aaaa bbbbb" is 10
         // characters, so it wraps after the space.
         t.Add("aaaa bbbbb", 2);
       },
       // Right edge 100 - 5 - 10, bottom: the second line at 35 (5 + 20 + gap 10), 20 high,
       // plus its own gap of 10; the fill covers its rectangle's last row and column too.
       {"fill 5,5,86,66 brush=00FFFF", "text 5,5 w40 \"aaaa\" font=Arial,-20 fg=80000008 bg=clear",
        "text 5,35 w50 \"bbbbb\" font=Arial,-20 fg=80000008 bg=clear"}},
      {"page break and checkpoint marks",
       [](TDoc &t) {
         // Options are read and combined so the options already set stay on.
         t.D.SetOptions(t.D.GetOptions() | rvoShowPageBreaks | rvoShowCheckpoints);
         t.Add("ab");
         // The checkpoint is drawn at the top of the following line (y 25): a small ellipse
         // centred on the left margin and a dotted line across the text width.
         t.D.AddCheckpoint("cp", false, {});
         t.Add("cd");
         // The page break is drawn as a line one pixel above the top of item 1's line, followed by
         // a triangle at the right edge.
         t.D.ItemAt(1)->ItemOptions |= rifPageBreakBefore;
       },
       {"text 5,5 w20 \"ab\" font=Arial,-20 fg=80000008 bg=clear", "line 0,24-92,24 pen=80000010,1,solid",
        "polygon 92,24 100,32 92,32 pen=80000010,1,solid brush=80000005",
        "ellipse 3,23,7,27 pen=008000,1,solid brush=clear", "line 5,25-95,25 pen=008000,1,dot",
        "text 5,25 w20 \"cd\" font=Arial,-20 fg=80000008 bg=clear"}},
      {"special symbols: a pilcrow at a paragraph end, the Symbol font at a line break",
       [](TDoc &t) {
         t.D.SetOptions(t.D.GetOptions() | rvoShowSpecialCharacters);
         t.Add("ab");
         t.Add("cd");
         // The line break before "cd" puts a Symbol-font mark after "ab". Both paragraph ends,
         // after "cd" and after "e", get the pilcrow.
         t.D.ItemAt(1)->ItemOptions |= rifLineBreakBefore;
         t.Add("e");
       },
       {"text 5,5 w20 \"ab\" font=Arial,-20 fg=80000008 bg=clear",
        "text 25,5 w10 \"\\u00BF\" font=Symbol,-20 fg=80000008 bg=clear",
        "text 5,25 w20 \"cd\" font=Arial,-20 fg=80000008 bg=clear",
        "text 25,25 w10 \"\\u00B6\" font=Arial,-20 fg=80000008 bg=clear",
        "text 5,45 w10 \"e\" font=Arial,-20 fg=80000008 bg=clear",
        "text 15,45 w10 \"\\u00B6\" font=Arial,-20 fg=80000008 bg=clear"}},
      {"no symbol where a line wraps between two items of a paragraph",
       [](TDoc &t) {
         t.D.SetOptions(t.D.GetOptions() | rvoShowSpecialCharacters);
         t.Add("aaaaaaa");
         // Each item is 70 wide and only 90 is usable, so the second wraps. The wrap inside the
         // paragraph gets no mark; only the paragraph's end does.
         t.Add("bbbbbbb", -1);
       },
       {"text 5,5 w70 \"aaaaaaa\" font=Arial,-20 fg=80000008 bg=clear",
        "text 5,25 w70 \"bbbbbbb\" font=Arial,-20 fg=80000008 bg=clear",
        "text 75,25 w10 \"\\u00B6\" font=Arial,-20 fg=80000008 bg=clear"}},
      {"scrolled: document points move up by the scroll offset",
       [](TDoc &t) {
         t.Add("ab");
         t.Add("cd");
         t.Add("ef");
         t.D.Format();
         // The first line, at 5 − 20 = −15, still reaches into the painted area (down to y 5), so
         // it is drawn as well.
         t.D.VScrollPos = 20;
       },
       {"text 5,-15 w20 \"ab\" font=Arial,-20 fg=80000008 bg=clear",
        "text 5,5 w20 \"cd\" font=Arial,-20 fg=80000008 bg=clear",
        "text 5,25 w20 \"ef\" font=Arial,-20 fg=80000008 bg=clear"}},
  };
  return cases;
}

TEST(DrawDocument, DisplayLists) {
  for (const TDrawCase &c : DrawCases()) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    c.Setup(t);
    // Formats only the cases whose Setup did not.
    if (t.D.DrawLines.Count() == 0) t.D.Format();
    EXPECT_EQ(Paint(t), c.Expected);
  }
}

TEST(DrawDocument, PictureSelectionEnds) {
  struct TCase {
    const char *Name;
    int32_t SI, SO, EI, EO;
    bool Selected;
  };
  // Items are 0 "a", 1 the box and 2 "b". A start index of −1 means no SelectRange call at all.
  const TCase cases[] = {
      {"selection over the picture", 0, 1, 2, 2, true},
      {"starting after the picture", 1, 1, 2, 2, false},
      {"ending before the picture", 0, 1, 1, 0, false},
      {"no selection", -1, 0, -1, 0, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    t.Add("a");
    // With −1 the box goes on the same line as "a", and "b" follows it there too.
    auto &box = t.AddItem(std::make_unique<TPaintBox>(&t.D, 20, 10), -1);
    t.Add("b", -1);
    t.D.Format();
    if (c.SI >= 0) t.D.SelectRange(c.SI, c.SO, c.EI, c.EO);
    Paint(t);
    // Paint stores the state that the painter passed for this item.
    EXPECT_EQ((box.LastState & rvidsSelected) != 0, c.Selected);
  }
}

TEST(DrawDocument, FocusAndCurrentItemStates) {
  TDoc t;
  auto &box = t.AddItem(std::make_unique<TPaintBox>(&t.D, 20, 10), 0);
  t.D.Format();
  t.D.Focused = true;
  // The box is made the current item of a focused document, so both state bits must reach its
  // Paint.
  t.D.CurrentItem = &box;
  Paint(t);
  EXPECT_EQ(box.LastState & (rvidsControlFocused | rvidsCurrent), rvidsControlFocused | rvidsCurrent);
}

TEST(DrawDocument, OnlyVisibleLinesArePainted) {
  TDoc t;
  for (int i = 0; i < 50; ++i) t.Add("line");
  t.D.Format();
  t.D.VScrollPos = 500; // lines at y 505, 525, ...
  const auto lines = Paint(t, {0, 0, 100, 40});
  ASSERT_FALSE(lines.empty());
  // A 40-pixel area crosses only two or three 20-pixel lines. The limit of 6 allows lines just
  // outside it but rules out painting all 50.
  EXPECT_LE(lines.size(), 6u);
  for (const std::string &l : lines) EXPECT_NE(l.find("\"line\""), std::string::npos);
}

TEST(PaintBuffered, ErrorInItemPaintIsShownAndTheCopyMade) {
  TDoc t;
  t.Add("ab");
  auto &box = t.AddItem(std::make_unique<TPaintBox>(&t.D, 20, 10), 0);
  box.Fail = true;
  t.D.Format();
  t.Canvas.ClearRecords();
  // The box's exception is caught inside PaintBuffered. The canvas then gets the buffer copy,
  // followed by the error text at 0,0 in a smaller font.
  t.D.PaintBuffered(t.Canvas);
  EXPECT_EQ(t.D.LastPaintError(), "box is broken");
  const auto lines = t.Canvas.RecordLines();
  ASSERT_EQ(lines.size(), 2u);
  // rfind at position 0 tests only that the record starts with "copy".
  EXPECT_EQ(lines[0].rfind("copy", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "text 0,0 w120 \"Error: box is broken\" font=Arial,-13 fg=0000FF bg=FFFFFF");
}

TEST(PaintBuffered, GoodPaintLeavesNoError) {
  TDoc t;
  t.Add("ab");
  t.D.Format();
  t.D.PaintBuffered(t.Canvas);
  // A paint with no failing item leaves the error text empty.
  EXPECT_EQ(t.D.LastPaintError(), "");
}

// ---- backgrounds ----

std::unique_ptr<TBitmap> Picture(int32_t W, int32_t H) {
  // Only the size matters: the expected records check the geometry, never the pixels.
  auto b = std::make_unique<TBitmap>(W, H);
  return b;
}

TEST(Background, TileTables) {
  struct TCase {
    const char *Name;
    TBackgroundStyle Style;
    TRect R;
    int32_t ScrollY;
    std::vector<std::string> Expected;
  };
  // A 10 x 10 picture over an area of 25 x 25 at (0, 0).
  // Records are in device coordinates: a tile at (x, y) of DrawRect lands at DrawRect's
  // top-left + (x, y).
  auto tile = [](int32_t X, int32_t Y, const char *Clip) {
    // One tile record: the whole 10 × 10 source copied to (X, Y), cut by the given clip.
    return "copy " + std::to_string(X) + "," + std::to_string(Y) + "," + std::to_string(X + 10) + "," +
           std::to_string(Y + 10) + " from 0,0,10,10 rop=00CC0020 clip=" + Clip;
  };
  // The clip of a full-area draw, and the colour fill that comes before the picture in each
  // non-tiling style.
  const char *all = "0,0,25,25";
  const std::string fill = "fill 0,0,25,25 brush=FFFFFF clip=0,0,25,25";
  // Tiling 25 pixels with 10-pixel tiles needs tiles at 0, 10 and 20 in each direction, nine in
  // all. A part of the area, such as 12,15 to 18,19, needs only the tiles it overlaps. 25 pixels
  // of scroll is 2 × 10 + 5, so the first tile row sits at y −5. Centred gives (25 − 10) / 2 = 7,
  // and the right and bottom positions give 25 − 10 = 15.
  const std::vector<TCase> cases = {
      {"tiled",
       bsTiled,
       {0, 0, 25, 25},
       0,
       {tile(0, 0, all), tile(10, 0, all), tile(20, 0, all), tile(0, 10, all), tile(10, 10, all), tile(20, 10, all),
        tile(0, 20, all), tile(10, 20, all), tile(20, 20, all)}},
      {"tiled, part of the area", bsTiled, {12, 15, 18, 19}, 0, {tile(10, 10, "12,15,18,19")}},
      {"tiled and scrolled by 25 starts at row 2, 5 pixels up",
       bsTiledAndScrolled,
       {0, 0, 10, 5},
       25,
       {tile(0, -5, "0,0,10,5"), tile(10, -5, "0,0,10,5"), tile(0, 5, "0,0,10,5"), tile(10, 5, "0,0,10,5")}},
      {"centered", bsCentered, {0, 0, 25, 25}, 0, {fill, tile(7, 7, all)}},
      {"top left", bsTopLeft, {0, 0, 25, 25}, 0, {fill, tile(0, 0, all)}},
      {"top right", bsTopRight, {0, 0, 25, 25}, 0, {fill, tile(15, 0, all)}},
      {"bottom left", bsBottomLeft, {0, 0, 25, 25}, 0, {fill, tile(0, 15, all)}},
      {"bottom right", bsBottomRight, {0, 0, 25, 25}, 0, {fill, tile(15, 15, all)}},
      {"stretched", bsStretched, {0, 0, 25, 25}, 0, {"image 0,0,25,25 10x10 clip=0,0,25,25"}},
      {"no picture style fills the colour only", bsNoBitmap, {0, 0, 25, 25}, 0, {fill}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRVBackground b;
    b.Style = c.Style;
    b.Bitmap = Picture(10, 10);
    TTestCanvas canvas;
    // The white fill in the expected records comes from the clWhite passed here, and the picture
    // positions come from the 25 × 25 area.
    b.Draw(canvas, c.R, true, clWhite, 25, 25, 0, 0, c.ScrollY, 0);
    EXPECT_EQ(canvas.RecordLines(), c.Expected);
  }
}

TEST(Background, CenteredPictureLargerThanTheAreaIsDrawnAtNegativeOffsets) {
  TRVBackground b;
  b.Style = bsCentered;
  b.Bitmap = Picture(40, 40);
  TTestCanvas canvas;
  // (20 − 40) / 2 = −10 on each axis. With clNone no fill record appears, only the clipped copy.
  b.Draw(canvas, {0, 0, 20, 20}, true, clNone, 20, 20, 0, 0, 0, 0);
  EXPECT_EQ(canvas.RecordLines(),
            std::vector<std::string>{"copy -10,-10,30,30 from 0,0,40,40 rop=00CC0020 clip=0,0,20,20"});
}

TEST(Background, Queries) {
  TRVBackground b;
  // A default background is empty. Setting any style makes it non-empty even without a picture,
  // while HasImage needs a bitmap.
  EXPECT_TRUE(b.IsEmpty());
  b.Style = bsStretched;
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_FALSE(b.HasImage());
  b.Bitmap = Picture(4, 4);
  EXPECT_TRUE(b.HasImage());
  EXPECT_FALSE(b.LeavesGaps());
  EXPECT_TRUE(b.StaysFixedOnScroll());
  b.Style = bsTiledAndScrolled;
  EXPECT_FALSE(b.StaysFixedOnScroll());
  b.Style = bsBottomRight;
  EXPECT_TRUE(b.LeavesGaps());
}

TEST(Background, DocumentBackgroundAndItemBackground) {
  TDoc t;
  TRVBackground b;
  b.Style = bsTiled;
  b.Bitmap = Picture(10, 10);
  t.D.Background = &b;
  t.Para(1).Background().Color = clYellow;
  t.Add("ab", 0);
  t.Add("cd", 1);
  t.D.Format();
  std::unique_ptr<TBitmap> bmp;
  bool usesBitmap = true;
  TColor color = clNone;
  // Item 1's paragraph has a yellow background, so the item gets that colour and no bitmap.
  t.D.PrepareItemBackground(1, {0, 0, 10, 10}, usesBitmap, bmp, color, false);
  EXPECT_FALSE(usesBitmap);
  EXPECT_EQ(color, clYellow);
  // Item 0 uses the document's picture. The bitmap is as wide as the rectangle (25 − 5 = 20), and
  // the colour falls back to clWindow.
  t.D.PrepareItemBackground(0, {5, 5, 25, 25}, usesBitmap, bmp, color, false);
  EXPECT_TRUE(usesBitmap);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->Width(), 20);
  EXPECT_EQ(color, clWindow);
}

} // namespace

namespace {

TEST(DrawDocument, SoftPageBreaksAndMisspellings) {
  TDoc t;
  t.D.SetOptions(t.D.GetOptions() | rvoShowPageBreaks);
  t.Add("ab");
  t.Add("cdef");
  // Misspelling offsets are 1-based within "cdef". The item starts its own line at x 5 and y 25,
  // so "de" spans x 15 to 35 and the line's bottom is at 45.
  t.D.ItemAt(1)->AddMisspelling(2, 2); // "de"
  t.D.Format();
  t.D.PageBreakList = std::make_unique<std::vector<TCustomRVFormattedData::TRVPageBreakInfo>>();
  // One entry places a soft page break at item 1.
  t.D.PageBreakList->push_back({1, 1, -1});
  const auto lines = Paint(t);
  ASSERT_GE(lines.size(), 4u);
  // The soft break sits one pixel above the line of item 1 (top 25).
  EXPECT_EQ(lines[0], "line 0,24-92,24 pen=8000000F,1,solid"); // SoftPageBreakColor clBtnFace
  // The misspelling zigzag runs under "de" (x 15..35 of the line at 25, 20 high).
  bool zigzag = false;
  // Only the start of the record is fixed; the rest of the pen description is left unchecked.
  for (const std::string &l : lines) zigzag = zigzag || l.rfind("line 15,43-17,41 pen=0000FF", 0) == 0;
  EXPECT_TRUE(zigzag);
}

TEST(Background, WithoutABackgroundObjectTheColourFills) {
  TDoc t;
  t.D.BackgroundColor = clYellow;
  // With no background object, one fill of BackgroundColor covers the rectangle.
  t.D.DrawBackground(t.Canvas, {0, 0, 30, 20});
  EXPECT_EQ(t.Canvas.RecordLines(), std::vector<std::string>{"fill 0,0,30,20 brush=00FFFF"});
}

} // namespace

namespace {

struct TXorLog {
  std::vector<std::string> Calls;
};

// "canvas" is appended only for a non-null canvas. The expected log has none, so every call in the
// test gets a null canvas.
void XorDraw(TCustomRVFormattedData *, TCanvas *Canvas, int32_t X, int32_t Y, void *Data) {
  static_cast<TXorLog *>(Data)->Calls.push_back(std::to_string(X) + "," + std::to_string(Y) +
                                                (Canvas ? " canvas" : ""));
}

void OtherDraw(TCustomRVFormattedData *, TCanvas *, int32_t, int32_t, void *) {}

TEST(XorOverlay, DrawMoveEraseRemove) {
  TDoc t;
  TXorLog log;
  t.D.SetXorDrawer(XorDraw, &log);
  EXPECT_TRUE(t.D.IsXorDrawer(XorDraw));
  // With nothing drawn, erasing returns false and does not call the drawer.
  EXPECT_FALSE(t.D.EraseXorOverlay()); // nothing drawn yet
  t.D.MoveXorOverlay(10, 20);          // drawn
  EXPECT_TRUE(t.D.XorDrawn);
  EXPECT_TRUE(t.D.EraseXorOverlay()); // erased at the same place
  t.D.MoveXorOverlay(30, 40);
  t.D.RemoveXorDrawer(OtherDraw, &log); // not the installed one: nothing
  EXPECT_TRUE(t.D.IsXorDrawer(XorDraw));
  t.D.RemoveXorDrawer(XorDraw, &log); // erases first
  EXPECT_FALSE(t.D.IsXorDrawer(XorDraw));
  // Drawing and erasing are the same call at the same point, since drawing twice cancels the
  // overlay. So two moves with their two erases give four calls, the last erase coming from
  // RemoveXorDrawer.
  EXPECT_EQ(log.Calls, (std::vector<std::string>{"10,20", "10,20", "30,40", "30,40"}));
}

class TInvalidatingRoot : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  std::vector<TRect> Rects;
  // Rectangles are recorded rather than repainted, so the test can check them.
  void InvalidateClientRect(const TRect &R) override { Rects.push_back(R); }
};

TEST(Invalidation, DrawItemRectangleGrownAndScrolled) {
  TRVStyle style;
  style.TextStyles()->ItemAt(0)->Size = 15;
  TTestCanvas canvas;
  TInvalidatingRoot d(&style, &canvas);
  d.Width = 100;
  d.Height = 1000;
  d.AddTextRaw("ab", 0, {}, 0);
  d.AddTextRaw("cd", 0, {}, 0);
  d.Format();
  d.VScrollPos = 10;
  d.InvalidateDrawItem(1, 2); // "cd" at 5,25 20 x 20
  ASSERT_EQ(d.Rects.size(), 1u);
  EXPECT_EQ(d.Rects[0].Left, 3);
  EXPECT_EQ(d.Rects[0].Top, 13);
  EXPECT_EQ(d.Rects[0].Right, 27);
  // The draw item spans 5,25 to 25,45. It is grown by 2 on each side and moved up by the scroll of
  // 10, giving 3,13 to 27,37.
  EXPECT_EQ(d.Rects[0].Bottom, 37);
}

} // namespace
