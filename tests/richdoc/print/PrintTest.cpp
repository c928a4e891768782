// Printing on the test canvas: page splitting (lines against page heights, hard page breaks,
// a picture taller than a page, a table split between rows with its heading rows), the
// display list of a printed page and the text colours of the colour modes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

// Text style 0 is 20 pixels high on the test canvas at 96 ppi (ascent 16, advance 10).
struct TSource {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TSource() { Style.TextStyles()->ItemAt(0)->Size = 15; }
  void Line(const std::string &Text, bool PageBreak = false) {
    D.AddTextRaw(Text, 0, {}, 0);
    if (PageBreak) D.ItemAt(D.ItemCount() - 1)->ItemOptions |= rifPageBreakBefore;
  }
};

struct TPrinted {
  TRVPrint Print;
  TTestCanvas Canvas;
  explicit TPrinted(int32_t Ppi = 96) : Canvas(Ppi, {2000, 4000}) {
    Print.LeftMarginMM = Print.TopMarginMM = Print.RightMarginMM = Print.BottomMarginMM = 0;
  }
  int32_t Run(TSource &S, int32_t W, int32_t H) {
    EXPECT_TRUE(Print.AssignSource(S.D, S.Style));
    return Print.FormatPages(Canvas, W, H);
  }
  // Per page: "first[.part]-last[.part]" in items of the printed document.
  std::vector<std::string> Ranges() {
    std::vector<std::string> r;
    TRVPrintableRVData &d = *Print.Document();
    for (const TRVPrintPage &p : Print.Pages()) {
      auto one = [&](int32_t DrawItem, int32_t Part) {
        std::string s = std::to_string(d.DrawLines[DrawItem]->ItemNo);
        if (Part >= 0) s += "." + std::to_string(Part);
        return s;
      };
      r.push_back(one(p.FirstDrawItem, p.FirstPart) + "-" + one(p.LastDrawItem, p.LastPart));
    }
    return r;
  }
  std::vector<std::string> Page(int32_t N) {
    Canvas.ClearRecords();
    Print.DrawPage(N, Canvas);
    return Canvas.RecordLines();
  }
};

std::vector<std::string> Texts(const std::vector<std::string> &Lines) {
  std::vector<std::string> r;
  for (const std::string &l : Lines)
    if (l.rfind("text", 0) == 0) r.push_back(l.substr(0, l.find(" font=")));
  return r;
}

TEST(PrintPages, LinesAgainstPageHeights) {
  struct TCase {
    int32_t Lines, PageHeight;
    std::vector<std::string> Pages;
  };
  const std::vector<TCase> cases = {
      {5, 100, {"0-4"}},
      {5, 50, {"0-1", "2-3", "4-4"}},
      {5, 39, {"0-0", "1-1", "2-2", "3-3", "4-4"}},
      {3, 60, {"0-2"}},
      {3, 59, {"0-1", "2-2"}},
      {1, 5, {"0-0"}}, // a line taller than the page still gets its page
  };
  for (const TCase &c : cases) {
    TSource s;
    for (int32_t i = 0; i < c.Lines; ++i) s.Line("line" + std::to_string(i));
    TPrinted p;
    EXPECT_EQ(p.Run(s, 400, c.PageHeight), static_cast<int32_t>(c.Pages.size())) << c.Lines << " / " << c.PageHeight;
    EXPECT_EQ(p.Ranges(), c.Pages) << c.Lines << " / " << c.PageHeight;
  }
}

// Margins that meet or pass each other on the paper leave no room: nothing is laid out and no
// page is made, rather than pages of slivers; a millimetre more prints.
TEST(PrintPages, APageNoLargerThanItsMarginsHasNoRoom) {
  struct TCase {
    int32_t Width, Height; // millimetres
    bool Room;
  };
  const TCase cases[] = {{40, 40, false}, {30, 30, false}, {100, 40, false}, {40, 100, false},
                         {1, 1, false},   {41, 41, true},  {100, 80, true}};
  auto dots = [](int32_t MM) { return static_cast<int32_t>(int64_t{MM} * 300 * 10 / 254); };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " mm");
    TSource s;
    for (int32_t i = 0; i < 50; ++i) s.Line("line" + std::to_string(i));
    TPrinted p(300);
    p.Print.LeftMarginMM = p.Print.TopMarginMM = p.Print.RightMarginMM = p.Print.BottomMarginMM = 20;
    EXPECT_EQ(p.Print.HasRoom(dots(c.Width), dots(c.Height), 300, 300), c.Room);
    const int32_t pages = p.Run(s, dots(c.Width), dots(c.Height));
    if (c.Room) {
      EXPECT_GE(pages, 1);
    } else {
      EXPECT_EQ(pages, 0);
      EXPECT_TRUE(p.Print.Pages().empty());
      p.Canvas.ClearRecords();
      p.Print.DrawPage(1, p.Canvas);
      EXPECT_TRUE(Texts(p.Canvas.RecordLines()).empty());
    }
  }
}

TEST(PrintPages, HardPageBreaksStartPages) {
  struct TCase {
    std::vector<bool> Breaks;
    std::vector<std::string> Pages;
  };
  const std::vector<TCase> cases = {
      {{false, false, true, false}, {"0-1", "2-3"}},
      {{true, false, false, false}, {"0-3"}}, // a break before the first line starts nothing
      {{false, true, true, false}, {"0-0", "1-1", "2-3"}},
  };
  for (const TCase &c : cases) {
    TSource s;
    for (size_t i = 0; i < c.Breaks.size(); ++i) s.Line("line" + std::to_string(i), c.Breaks[i]);
    TPrinted p;
    p.Run(s, 400, 1000);
    EXPECT_EQ(p.Ranges(), c.Pages);
  }
}

TEST(PrintPages, LongWrappedTextBreaksBetweenItsLines) {
  TSource s;
  s.Line("aaaa bbbb cccc dddd eeee"); // five lines of 20 at a width of 50 (advance 10)
  TPrinted p;
  ASSERT_EQ(p.Run(s, 50, 45), 3);
  EXPECT_EQ(Texts(p.Page(1)), (std::vector<std::string>{"text 0,0 w40 \"aaaa\"", "text 0,20 w40 \"bbbb\""}));
  EXPECT_EQ(Texts(p.Page(3)), (std::vector<std::string>{"text 0,0 w40 \"eeee\""}));
}

std::unique_ptr<TRVGraphicItemInfo> Picture(TCustomRVData &D, int32_t W, int32_t H, int32_t MinHeightOnPage) {
  auto g = TRVGraphicItemInfo::CreateWithImage(&D, std::make_unique<TBitmap>(W, H), 0);
  g->MinHeightOnPage = MinHeightOnPage;
  return g;
}

TEST(PrintPages, APictureTallerThanAPageIsSplitIntoParts) {
  TSource s;
  s.Line("before");
  auto g = Picture(s.D, 50, 250, 10);
  g->ParaNo = 0;
  s.D.AddItem("", std::move(g));
  s.Line("after");
  TPrinted p;
  // 20 of text, then 80, 100 and 70 rows of the picture; the last line follows its last part.
  ASSERT_EQ(p.Run(s, 400, 100), 3);
  EXPECT_EQ(p.Ranges(), (std::vector<std::string>{"0-1.0", "1.1-1.1", "1.2-2"}));
  auto images = [&](int32_t N) {
    std::vector<std::string> r;
    for (const std::string &l : p.Page(N))
      if (l.rfind("image", 0) == 0) r.push_back(l);
    return r;
  };
  ASSERT_EQ(images(1).size(), 1u);
  EXPECT_EQ(images(1)[0].substr(0, 25), "image 0,20,50,100 50x80 c") << "the top 80 rows below the line";
  ASSERT_EQ(images(2).size(), 1u);
  EXPECT_EQ(images(2)[0].substr(0, 25), "image 0,0,50,100 50x100 c") << "the next 100 rows at the page top";
  EXPECT_EQ(Texts(p.Page(3)), (std::vector<std::string>{"text 0,70 w50 \"after\""}));
}

TEST(PrintPages, APictureWithoutAPageMinimumMovesWhole) {
  TSource s;
  s.Line("before");
  auto g = Picture(s.D, 50, 90, 0);
  g->ParaNo = 0;
  s.D.AddItem("", std::move(g));
  TPrinted p;
  ASSERT_EQ(p.Run(s, 400, 100), 2);
  EXPECT_EQ(p.Ranges(), (std::vector<std::string>{"0-0", "1-1"}));
}

// A table of one column, each row a line of text "rN"; every row is 24 pixels apart.
TRVTableItemInfo &AddTable(TSource &S, int32_t Rows, int32_t HeadingRows) {
  auto t = TRVTableItemInfo::CreateWithSize(Rows, 1, &S.D);
  TRVTableItemInfo &ref = *t;
  ref.HeadingRowCount = HeadingRows;
  for (int32_t r = 0; r < Rows; ++r) {
    TRVTableCellData *cell = ref.GetCell(r, 0);
    cell->ClearDocument();
    cell->AddTextRaw("r" + std::to_string(r), 0, {}, 0);
  }
  t->ParaNo = 0;
  S.D.AddItem("", std::move(t));
  return ref;
}

TEST(PrintPages, ATableSplitsBetweenRowsWithItsHeadingRowsRepeated) {
  struct TCase {
    int32_t HeadingRows;
    std::vector<std::vector<std::string>> PageTexts;
  };
  const std::vector<TCase> cases = {
      {1, {{"r0", "r1", "r2", "r3"}, {"r0", "r4", "r5"}}},
      {0, {{"r0", "r1", "r2", "r3"}, {"r4", "r5"}}},
      {2, {{"r0", "r1", "r2", "r3"}, {"r0", "r1", "r4", "r5"}}},
  };
  for (const TCase &c : cases) {
    TSource s;
    AddTable(s, 6, c.HeadingRows);
    TPrinted p;
    ASSERT_EQ(p.Run(s, 400, 100), static_cast<int32_t>(c.PageTexts.size()));
    for (size_t n = 0; n < c.PageTexts.size(); ++n) {
      std::vector<std::string> got;
      for (const std::string &t : Texts(p.Page(static_cast<int32_t>(n) + 1)))
        got.push_back(t.substr(t.find('"') + 1, t.rfind('"') - t.find('"') - 1));
      EXPECT_EQ(got, c.PageTexts[n]) << "heading rows " << c.HeadingRows << ", page " << n + 1;
    }
  }
}

TEST(PrintPages, ATableRowIsNotSplitAcrossARowSpan) {
  TSource s;
  TRVTableItemInfo &t = AddTable(s, 6, 0);
  t.MergeCellRange(3, 0, 1, 2, true); // rows 3 and 4 are one cell: no page ends between them
  TPrinted p;
  ASSERT_EQ(p.Run(s, 400, 100), 2);
  auto *info = dynamic_cast<TRVTablePrintInfo *>(p.Print.Document()->DrawLines[0]);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->PartsList.size(), 2u);
  EXPECT_EQ(static_cast<TRVTablePrintPart *>(info->PartsList[0].get())->RowCount, 3);
  EXPECT_EQ(static_cast<TRVTablePrintPart *>(info->PartsList[1].get())->FirstRow, 3);
}

TEST(PrintPages, MarginsAndTheDeviceResolution) {
  TSource s;
  s.Line("abc");
  TPrinted p(192); // twice the screen resolution: everything doubles
  p.Print.LeftMarginMM = 10;
  p.Print.TopMarginMM = 20;
  ASSERT_EQ(p.Run(s, 800, 800), 1);
  // 10 mm at 192 ppi = 76 pixels, 20 mm = 151.
  EXPECT_EQ(p.Print.ContentRect(), (TRect{76, 151, 800, 800}));
  EXPECT_EQ(Texts(p.Page(1)), (std::vector<std::string>{"text 76,151 w60 \"abc\""}));
}

TEST(PrintPage, DisplayListOfAPrintedPage) {
  TSource s;
  s.Line("one");
  s.Line("two");
  s.D.AddBreakEx(1, 0, clNone, {});
  TPrinted p;
  p.Print.LeftMarginMM = p.Print.TopMarginMM = 5; // 19 pixels
  ASSERT_EQ(p.Run(s, 200, 300), 1);
  // The page background, the lines at the margins clipped to the printable area, and the
  // break rule across the printable width (at 96 ppi one device pixel in from each side).
  const std::vector<std::string> want = {
      "fill 0,0,200,300 brush=FFFFFF",
      "text 19,19 w30 \"one\" font=Arial,-20 fg=000000 bg=clear clip=19,19,200,300",
      "text 19,39 w30 \"two\" font=Arial,-20 fg=000000 bg=clear clip=19,19,200,300",
      "line 20,60-199,60 pen=000000,1,insideframe clip=19,19,200,300",
  };
  EXPECT_EQ(p.Page(1), want);
  p.Print.TransparentBackground = true;
  EXPECT_EQ(p.Page(1).front().rfind("text", 0), 0u) << "nothing is painted behind the text";
}

TEST(PrintPage, TextColoursOfTheColourModes) {
  struct TCase {
    TColor Color;
    TRVColorMode Mode;
    std::string Fg;
  };
  const std::vector<TCase> cases = {
      {0x0000FF, rvcmColor, "0000FF"},
      {0x0000FF, rvcmPrinterColor, "0000FF"},
      {0x0000FF, rvcmGrayScale, "4C4C4C"},
      {0x0000FF, rvcmBlackAndWhite, "000000"},
      {clWindowText, rvcmPrinterColor, "000000"},
      {clWindow, rvcmPrinterColor, "FFFFFF"},
      {clBtnShadow, rvcmGrayScale, "808080"},
      {0xFFFFFF, rvcmBlackAndWhite, "FFFFFF"},
  };
  for (const TCase &c : cases) {
    TSource s;
    s.Style.TextStyles()->ItemAt(0)->Color = c.Color;
    s.Line("x");
    TPrinted p;
    p.Print.ColorMode = c.Mode;
    p.Print.TransparentBackground = true;
    p.Run(s, 200, 300);
    const std::vector<std::string> page = p.Page(1);
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page[0].find("fg=" + c.Fg), std::string::npos) << page[0] << " mode " << int(c.Mode);
  }
}

TEST(PrintPage, TablesPrintWhiteBackgroundsOnRequest) {
  TSource s;
  TRVTableItemInfo &t = AddTable(s, 1, 0);
  t.GetCell(0, 0)->Color = 0x00FFFF;
  t.Color = 0xFF0000;
  for (const bool white : {false, true}) {
    t.PrintOptions = white ? (RVTableDefaultPrintOptions | rvtoWhiteBackground) : RVTableDefaultPrintOptions;
    TPrinted p;
    p.Print.TransparentBackground = true;
    p.Print.ColorMode = rvcmColor;
    p.Run(s, 200, 300);
    std::vector<std::string> fills;
    for (const std::string &l : p.Page(1))
      if (l.rfind("fill ", 0) == 0) fills.push_back(l.substr(l.find("brush=") + 6, 6));
    EXPECT_EQ(fills,
              white ? (std::vector<std::string>{"FFFFFF", "FFFFFF"}) : (std::vector<std::string>{"FF0000", "00FFFF"}));
  }
}

TEST(PrintPage, TheSourceDocumentKeepsItsOwnLayout) {
  TSource s;
  AddTable(s, 3, 0);
  s.D.Width = 300;
  s.D.Format();
  const int32_t height = s.D.DocHeight;
  auto *t = static_cast<TRVTableItemInfo *>(s.D.ItemAt(0));
  const int32_t tableWidth = t->FormattingInfo.TableWidth;
  s.D.SetRVFOptions(rvfoSaveTextStyles);
  TPrinted p(300);
  p.Run(s, 2000, 3000);
  EXPECT_EQ(s.D.GetRVFOptions(), rvfoSaveTextStyles) << "the copy leaves the document's RVF options as they were";
  p.Page(1);
  EXPECT_EQ(t->FormattingInfo.TableWidth, tableWidth);
  EXPECT_EQ(t->DeviceScale, nullptr);
  s.D.Format();
  EXPECT_EQ(s.D.DocHeight, height);
}

TEST(PrintPage, LinksWithTextTargetsPrintWithTheirTargets) {
  // Note bodies keep link targets as string tags; the print copy reads them back as such.
  TSource s;
  s.D.SetOptions(s.D.GetOptions() | rvoTagsArePChars);
  s.Line("before");
  s.D.AddTextRaw("a link", 0, {0, "folimark://id.4#Using"}, -1);
  s.Line("after");
  TPrinted p;
  ASSERT_EQ(p.Run(s, 2000, 3000), 1);
  TRVPrintableRVData &d = *p.Print.Document();
  ASSERT_EQ(d.ItemCount(), 3);
  ASSERT_TRUE(d.ItemTag(1).Str);
  EXPECT_EQ(*d.ItemTag(1).Str, "folimark://id.4#Using");
  EXPECT_EQ(Texts(p.Page(1)).size(), 3u);
}

TEST(PrintPage, PagesOutsideTheRangeDrawNothing) {
  TSource s;
  s.Line("a");
  TPrinted p;
  p.Run(s, 200, 300);
  EXPECT_TRUE(p.Page(0).empty());
  EXPECT_TRUE(p.Page(2).empty());
  TRVPrint empty;
  EXPECT_EQ(empty.FormatPages(p.Canvas, 100, 100), 0);
  empty.DrawPage(1, p.Canvas);
}

} // namespace

namespace {

// The border records of the first printed page (lines and rectangles).
std::vector<std::string> BorderShapes(TSource &S, int32_t Ppi, TRVColorMode Mode) {
  TPrinted p(Ppi);
  p.Print.TransparentBackground = true;
  p.Print.ColorMode = Mode;
  p.Run(S, 2000, 3000);
  std::vector<std::string> r;
  for (const std::string &l : p.Page(1))
    if (l.rfind("line", 0) == 0 || l.rfind("rect", 0) == 0) r.push_back(l.substr(0, l.find(" clip=")));
  return r;
}

TEST(PrintPage, TableBordersPrintAsOneThickRingInTheColourMode) {
  struct TCase {
    TRVTableBorderStyle Style;
    bool Halftone;
    TRVColorMode Mode;
    int32_t Ppi;
    std::vector<std::string> Shapes;
  };
  // A table border of width 2 around one cell without a border of its own; the table is at
  // (0, 0), 2 + 2 + 24 + 2 + 2 pixels high at 96 ppi.
  const std::vector<TCase> cases = {
      // One colour, all sides: one inside-frame rectangle in the mode's colour.
      {rvtbColor, true, rvcmBlackAndWhite, 96, {"rect 0,0,2000,30 pen=000000,2,insideframe brush=clear"}},
      // Raised 3-D, halftone: one ring of pen width 2 moved in by 1, lines not lengthened,
      // colours for the printer.
      {rvtbRaised,
       true,
       rvcmPrinterColor,
       96,
       {"line 1,1-1998,1 pen=FFFFFF,2,insideframe", "line 1,1-1,28 pen=FFFFFF,2,insideframe",
        "line 1,28-1998,28 pen=808080,2,insideframe", "line 1998,1-1998,28 pen=808080,2,insideframe"}},
      // Raised 3-D without halftone: two rings of one-pixel lines, each one pixel longer.
      {rvtbRaised,
       false,
       rvcmColor,
       96,
       {"line 0,0-2000,0 pen=80000014,1,solid", "line 0,0-0,30 pen=80000014,1,solid",
        "line 0,29-2000,29 pen=80000010,1,solid", "line 1999,0-1999,30 pen=80000010,1,solid",
        "line 1,1-1999,1 pen=80000014,1,solid", "line 1,1-1,29 pen=80000014,1,solid",
        "line 1,28-1999,28 pen=80000010,1,solid", "line 1998,1-1998,29 pen=80000010,1,solid"}},
      // A device finer than the screen: the one-colour rectangle one pixel wider, out to the
      // left and top (borders of 2 screen pixels are 4 device pixels at 192 ppi).
      {rvtbColor, true, rvcmColor, 192, {"rect -1,-1,2000,60 pen=0000FF,5,insideframe brush=clear"}},
  };
  for (const TCase &c : cases) {
    TSource s;
    TRVTableItemInfo &t = AddTable(s, 1, 0);
    t.BorderWidth = 2;
    t.BorderStyle = c.Style;
    t.BorderColor = 0x0000FF;
    t.PrintOptions = c.Halftone ? RVTableDefaultPrintOptions : rvtoRowsSplit;
    const std::vector<std::string> got = BorderShapes(s, c.Ppi, c.Mode);
    ASSERT_EQ(got.size(), c.Shapes.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.Shapes[i]);
  }
}

} // namespace

namespace {

TEST(PrintPage, ParagraphBackgroundsAndBordersInTheColourMode) {
  TSource s;
  s.Style.ParaStyles()->AddItem();
  TParaInfo &p = *s.Style.ParaStyles()->Items(1);
  p.Background().Color = 0x00FF00;
  p.Border().Style = rvbSingle;
  p.Border().Color = 0x0000FF;
  s.D.AddTextRaw("boxed", 0, {}, 1);
  s.Line("plain");
  struct TCase {
    TRVColorMode Mode;
    std::vector<std::string> Shapes;
  };
  // The paragraph's band across the printable width (200), cut at nothing; its background a
  // pixel wider and taller, then the four sides of its border.
  const std::vector<TCase> cases = {
      {rvcmColor,
       {"fill 0,0,201,21 brush=00FF00", "line 0,0-200,0 pen=0000FF,1,insideframe",
        "line 0,0-0,20 pen=0000FF,1,insideframe"}},
      {rvcmGrayScale,
       {"fill 0,0,201,21 brush=969696", "line 0,0-200,0 pen=4C4C4C,1,insideframe",
        "line 0,0-0,20 pen=4C4C4C,1,insideframe"}},
      // Black and white: no background, a black border.
      {rvcmBlackAndWhite, {"line 0,0-200,0 pen=000000,1,insideframe", "line 0,0-0,20 pen=000000,1,insideframe"}},
  };
  for (const TCase &c : cases) {
    TPrinted p;
    p.Print.TransparentBackground = true;
    p.Print.ColorMode = c.Mode;
    p.Run(s, 200, 300);
    std::vector<std::string> got;
    for (const std::string &l : p.Page(1)) {
      const std::string shape = l.substr(0, l.find(" clip="));
      if (l.rfind("fill", 0) == 0 || l.rfind("line 0,0-", 0) == 0) got.push_back(shape);
    }
    EXPECT_EQ(got, c.Shapes) << int(c.Mode);
  }
}

} // namespace

namespace {

TEST(PrintPage, HorizontalRulesFollowTheRowsOfEachPart) {
  TSource s;
  TRVTableItemInfo &t = AddTable(s, 6, 1);
  t.HRuleWidth = 1;
  t.HRuleColor = 0x0000FF;
  TPrinted p;
  p.Print.TransparentBackground = true;
  ASSERT_EQ(p.Run(s, 400, 100), 2);
  auto rules = [&](int32_t N) {
    std::vector<std::string> r;
    for (const std::string &l : p.Page(N))
      if (l.find("pen=0000FF") != std::string::npos) r.push_back(l.substr(0, l.find(" pen=")));
    return r;
  };
  // Rows are 24 apart from y 2; a rule lies 1 above a row. Page 2 repeats row 0, then rows 4
  // and 5 follow it: a rule under the heading row and one between rows 4 and 5.
  EXPECT_EQ(rules(1), (std::vector<std::string>{"line 0,25-400,25", "line 0,49-400,49", "line 0,73-400,73"}));
  EXPECT_EQ(rules(2), (std::vector<std::string>{"line 0,25-400,25", "line 0,49-400,49"}));
  t.HOutermostRule = true;
  p.Run(s, 400, 100);
  EXPECT_EQ(rules(2).front(), "line 0,1-400,1") << "on paper every part has its top rule";
}

} // namespace

namespace {

TEST(PrintPages, ARowTallerThanThePageIsCutBetweenItsLines) {
  struct TCase {
    TRVTablePrintOptions Options;
    std::vector<std::vector<std::string>> PageTexts;
  };
  // One cell of ten lines of 20 pixels from y 3; pages of 100.
  const std::vector<TCase> cases = {
      {RVTableDefaultPrintOptions, {{"l0", "l1", "l2", "l3"}, {"l4", "l5", "l6", "l7"}, {"l8", "l9"}}},
      // Rows kept whole: the row stays on one page and what does not fit is cut off.
      {rvtoHalftoneBorders, {{"l0", "l1", "l2", "l3"}}},
  };
  for (const TCase &c : cases) {
    TSource s;
    TRVTableItemInfo &t = AddTable(s, 1, 0);
    t.PrintOptions = c.Options;
    TRVTableCellData *cell = t.GetCell(0, 0);
    cell->ClearDocument();
    for (int i = 0; i < 10; ++i) cell->AddTextRaw("l" + std::to_string(i), 0, {}, 0);
    TPrinted p;
    ASSERT_EQ(p.Run(s, 400, 100), static_cast<int32_t>(c.PageTexts.size()));
    for (size_t n = 0; n < c.PageTexts.size(); ++n) {
      std::vector<std::string> got;
      for (const std::string &l : p.Page(static_cast<int32_t>(n) + 1)) {
        if (l.rfind("text", 0) != 0) continue;
        // Only what the page's clip shows.
        const size_t q = l.find('"');
        const int y = std::stoi(l.substr(l.find(',') + 1));
        if (y + 20 <= 100) got.push_back(l.substr(q + 1, l.find('"', q + 1) - q - 1));
      }
      EXPECT_EQ(got, c.PageTexts[n]) << "page " << n + 1;
    }
  }
}

// The texts a printed page shows: "t" when its whole line is inside the clip, "~t" when
// only a part of it is.
std::vector<std::string> ShownTexts(TPrinted &P, int32_t N) {
  P.Canvas.ClearRecords();
  P.Print.DrawPage(N, P.Canvas);
  std::vector<std::string> r;
  for (const TCanvasRecord &c : P.Canvas.Records()) {
    if (c.Op != TCanvasOp::Text) continue;
    const TRect clip = c.Clipped ? c.ClipBox : TRect{0, 0, 1 << 20, 1 << 20};
    if (c.Rect.Bottom <= clip.Top || c.Rect.Top >= clip.Bottom) continue;
    const bool whole = c.Rect.Top >= clip.Top && c.Rect.Bottom <= clip.Bottom;
    r.push_back((whole ? "" : "~") + std::string(c.Text.begin(), c.Text.end()));
  }
  return r;
}

// A table of one row per entry; its cells hold lines of text style 0, a line written with a
// leading "*" in the taller style 1 (32 pixels), and "#nested" a nested table.
TRVTableItemInfo &AddLinesTable(TSource &S, const std::vector<std::vector<std::vector<std::string>>> &Rows) {
  if (S.Style.TextStyles()->Count() < 2) S.Style.TextStyles()->AddItem()->Size = 24;
  auto t =
      TRVTableItemInfo::CreateWithSize(static_cast<int32_t>(Rows.size()), static_cast<int32_t>(Rows[0].size()), &S.D);
  for (size_t r = 0; r < Rows.size(); ++r)
    for (size_t c = 0; c < Rows[r].size(); ++c) {
      TRVTableCellData *cell = t->GetCell(static_cast<int32_t>(r), static_cast<int32_t>(c));
      cell->ClearDocument();
      for (const std::string &l : Rows[r][c]) {
        if (l.rfind("#nested", 0) == 0) {
          // A nested table of one column, rows n0..n9 ("#nestedK": n0 to nK-1).
          const int32_t rows = l.size() > 7 ? std::stoi(l.substr(7)) : 10;
          auto n = TRVTableItemInfo::CreateWithSize(rows, 1, cell);
          for (int32_t k = 0; k < rows; ++k) {
            n->GetCell(k, 0)->ClearDocument();
            n->GetCell(k, 0)->AddTextRaw("n" + std::to_string(k), 0, {}, 0);
          }
          n->ParaNo = 0;
          cell->AddItem("", std::move(n));
        } else {
          cell->AddTextRaw(l[0] == '*' ? l.substr(1) : l, l[0] == '*' ? 1 : 0, {}, 0);
        }
      }
    }
  TRVTableItemInfo &ref = *t;
  t->ParaNo = 0;
  S.D.AddItem("", std::move(t));
  return ref;
}

std::vector<std::string> Numbered(const std::string &Prefix, int From, int To) {
  std::vector<std::string> r;
  for (int i = From; i <= To; ++i) r.push_back(Prefix + std::to_string(i));
  return r;
}

// Rows are 24 apart and a line ends 3 above the next row; a page cut in those 3 pixels leaves
// nothing of the row but its padding and borders below it.
TEST(PrintPages, EveryPageOfACutTableShowsLinesOfItsRows) {
  struct TCase {
    const char *Name;
    bool LineBefore; // a 20-pixel line above the table
    std::vector<std::vector<std::vector<std::string>>> Rows;
    int32_t PageHeight;
    std::vector<std::vector<std::string>> PageTexts;
  };
  std::vector<std::string> staggered = Numbered("b", 1, 8);
  staggered.insert(staggered.begin(), "*B");
  const std::vector<TCase> cases = {
      // The room ends below r0's line: the table goes whole to the next page, as a row that
      // fits would, and the tall row's last line goes with its padding.
      {"one-line row after a line",
       true,
       {{{"r0"}}, {Numbered("l", 0, 9)}},
       44,
       {{"before"}, {"r0"}, {"l0", "l1"}, {"l2", "l3"}, {"l4", "l5"}, {"l6", "l7"}, {"l8"}, {"l9"}}},
      // At the top of a page the row's lines stay together, the room ending in its padding:
      // the rest of the padding goes on with the next row's lines.
      {"four-line row at the top",
       false,
       {{Numbered("r", 0, 3)}, {Numbered("l", 0, 9)}},
       84,
       {{"r0", "r1", "r2", "r3"}, {"l0", "l1", "l2"}, {"l3", "l4", "l5", "l6"}, {"l7", "l8", "l9"}}},
      // Lines of 20 beside lines of 32 then 20: every place below the first lines cuts one, so
      // the page ends under the lowest line it holds whole (b4), through a4 only.
      {"staggered lines at the top",
       false,
       {{Numbered("a", 0, 9), staggered}},
       100,
       {{"a0", "a1", "a2", "a3", "~a4", "B", "b1", "b2", "b3", "b4"},
        {"~a4", "a5", "a6", "a7", "a8", "b5", "b6", "b7", "b8"},
        {"a9"}}},
      // Sharing its page, the table rather goes to the next one than be cut through a line.
      {"staggered lines after a line",
       true,
       {{Numbered("a", 0, 9), staggered}},
       100,
       {{"before"},
        {"a0", "a1", "a2", "a3", "~a4", "B", "b1", "b2", "b3", "b4"},
        {"~a4", "a5", "a6", "a7", "a8", "b5", "b6", "b7", "b8"},
        {"a9"}}},
      // A nested table taller than the page is cut between its own rows, even where it
      // starts at the top of the page's band and cannot move to the next page.
      {"nested table",
       false,
       {{{"#nested"}, {"x"}}},
       100,
       {{"n0", "n1", "n2", "n3", "x"}, {"n4", "n5", "n6", "n7"}, {"n8", "n9"}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TSource s;
    if (c.LineBefore) s.Line("before");
    AddLinesTable(s, c.Rows);
    TPrinted p;
    ASSERT_EQ(p.Run(s, 400, c.PageHeight), static_cast<int32_t>(c.PageTexts.size()));
    for (size_t n = 0; n < c.PageTexts.size(); ++n)
      EXPECT_EQ(ShownTexts(p, static_cast<int32_t>(n) + 1), c.PageTexts[n]) << "page " << n + 1;
  }
}

// A row whose lines fit the page's room stays on it with them, whether its padding and borders
// fit too or the page ends in them: on a page exactly as high as the row's part and on one a
// pixel lower, the row's lines (a nested table's among them) are on one page, and what comes
// below the row starts the next.
TEST(PrintPages, ARowWhoseLinesFitThePageStaysOnItWhole) {
  struct TCase {
    const char *Name;
    std::vector<std::vector<std::vector<std::string>>> Rows;
    std::vector<std::vector<std::string>> PageTexts;
  };
  const std::vector<TCase> cases = {
      {"lines", {{{"a0"}}, {Numbered("b", 0, 2)}, {{"c0"}}}, {{"a0"}, {"b0", "b1", "b2"}, {"c0"}}},
      {"a nested table beside a line",
       {{{"a0"}, {"a1"}}, {{"#nested2"}, {"x"}}, {{"c0"}, {"c1"}}},
       {{"a0", "a1"}, {"n0", "n1", "x"}, {"c0", "c1"}}},
      {"lines and a nested table", {{{"a0"}}, {{"b0", "#nested2"}}, {{"c0"}}}, {{"a0"}, {"b0", "n0", "n1"}, {"c0"}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TSource s;
    AddLinesTable(s, c.Rows);
    // The height of the middle row's part: the row with the table's borders.
    TPrinted measure;
    ASSERT_EQ(measure.Run(s, 400, 1000), 1);
    auto *table = dynamic_cast<TRVTableItemInfo *>(measure.Print.Document()->ItemAt(0));
    ASSERT_NE(table, nullptr);
    const int32_t row = table->MakePrintPart(1, 1, false).Height;
    for (const int32_t h : {row, row - 1}) {
      SCOPED_TRACE("a page of " + std::to_string(h) + " for a row of " + std::to_string(row));
      TPrinted p;
      ASSERT_EQ(p.Run(s, 400, h), static_cast<int32_t>(c.PageTexts.size()));
      for (size_t n = 0; n < c.PageTexts.size(); ++n)
        EXPECT_EQ(ShownTexts(p, static_cast<int32_t>(n) + 1), c.PageTexts[n]) << "page " << n + 1;
    }
  }
}

// Rows of one line with 15 pixels of padding on pages with room for a line and one padding:
// a page ends under a row's line, and the next would open with that row's bottom padding and
// the next row's top padding, its line past the room. It passes over as much of that blank
// strip as it must: every page shows one row's line whole, none shows padding alone.
TEST(PrintPages, APageThatWouldOpenOnPaddingAloneStartsLowerToShowALine) {
  for (const int32_t h : {40, 45, 50}) {
    SCOPED_TRACE("a page of " + std::to_string(h));
    TSource s;
    TRVTableItemInfo &t = AddLinesTable(s, {{{"a0"}}, {{"b0"}}, {{"c0"}}, {{"d0"}}});
    t.CellPadding = 15;
    TPrinted p;
    ASSERT_EQ(p.Run(s, 400, h), 4);
    for (int32_t n = 1; n <= 4; ++n)
      EXPECT_EQ(ShownTexts(p, n), std::vector<std::string>{std::string(1, static_cast<char>('a' + n - 1)) + "0"})
          << "page " << n;
  }
}

// The first row's last line does not fit the page and goes on to the next one; the part
// above ends at the line above it, and so do the borders of the cells it cuts, which go on on
// the next page.
TEST(PrintPage, TheBordersOfACutCellStopAtTheEdgeOfItsPart) {
  TSource s;
  TRVTableItemInfo &t = AddLinesTable(s, {{Numbered("r", 0, 3)}, {Numbered("l", 0, 9)}});
  t.CellBorderWidth = 1;
  TPrinted p;
  ASSERT_GT(p.Run(s, 400, 75), 2);
  auto *info = dynamic_cast<TRVTablePrintInfo *>(p.Print.Document()->DrawLines[0]);
  ASSERT_NE(info, nullptr);
  const int32_t bottom = info->PartsList[0]->Height;
  EXPECT_EQ(ShownTexts(p, 1), (std::vector<std::string>{"r0", "r1", "r2"}));
  for (const TCanvasRecord &c : p.Canvas.Records()) {
    if (c.Op != TCanvasOp::Line) continue;
    // What the clip lets through of the line.
    const int32_t y1 = std::max(std::min(c.Points[0].Y, c.Points[1].Y), c.ClipBox.Top);
    const int32_t y2 = std::min(std::max(c.Points[0].Y, c.Points[1].Y), c.ClipBox.Bottom - 1);
    if (y1 <= y2) EXPECT_LE(y2, bottom) << c.ToString();
  }
}

// The sample's planting plan (a row-spanning cell, a nested table) on small cards: every
// page shows text, and every line of text is shown whole exactly as often as on one tall
// page. On the tightest cards (10 and 15 mm of printable height, a line is 5) the centred
// line of the spanning cell overlaps the lines beside it wherever a page could end, so some
// lines are cut through: each still shows, in parts, and none is shown whole twice.
TEST(PrintPages, TheSamplePlanShowsEachLineOnceOnSmallCards) {
  RegisterTableClasses();
  TSource s;
  TMemoryStream in(plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf"));
  TColor color = clNone;
  ASSERT_TRUE(s.D.LoadRvf(in, color, nullptr, nullptr));
  auto dots = [](int32_t MM) { return static_cast<int32_t>(int64_t{MM} * 300 * 10 / 254); };
  // Per text: how often it is shown whole, and how often in a part.
  auto shown = [](TPrinted &P) {
    std::map<std::string, std::pair<int, int>> r;
    for (int32_t n = 1; n <= P.Print.PagesCount(); ++n) {
      const std::vector<std::string> texts = ShownTexts(P, n);
      EXPECT_FALSE(texts.empty()) << "page " << n << " shows no text";
      for (const std::string &t : texts) {
        if (t[0] == '~') ++r[t.substr(1)].second;
        else ++r[t].first;
      }
    }
    return r;
  };
  struct TCase {
    int32_t Width, Height;
    bool Tight;
  };
  const TCase cases[] = {{100, 60, false}, {120, 70, false}, {105, 148, false},
                         {110, 65, false}, {90, 50, true},   {100, 55, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " mm");
    auto print = [&](TPrinted &P, int32_t H) {
      P.Print.LeftMarginMM = P.Print.TopMarginMM = P.Print.RightMarginMM = P.Print.BottomMarginMM = 20;
      return P.Run(s, dots(c.Width), dots(H));
    };
    TPrinted tall(300), card(300);
    ASSERT_EQ(print(tall, 300), 1);
    const auto want = shown(tall);
    ASSERT_GT(want.size(), 10u);
    EXPECT_GE(print(card, c.Height), 2);
    const auto got = shown(card);
    if (!c.Tight) {
      EXPECT_EQ(got, want);
      continue;
    }
    for (const auto &[text, count] : want) {
      const auto it = got.find(text);
      ASSERT_NE(it, got.end()) << text << " is not shown";
      EXPECT_LE(it->second.first, count.first) << text;
      EXPECT_GE(it->second.first + it->second.second, count.first) << text;
    }
  }
}

} // namespace

namespace {

// A control whose look is a bitmap of its size.
class TPictureControl : public TControl {
public:
  std::unique_ptr<TBitmap> Capture() override { return std::make_unique<TBitmap>(Width(), Height()); }
};

// A 1000 x 1000 document holding one 30 x 12 picture control.
void AddPictureControl(TRVPrintableRVData &Doc) {
  Doc.Width = 1000;
  Doc.Height = 1000;
  auto item = std::make_unique<TRVControlItemInfo>(&Doc);
  auto control = std::make_unique<TPictureControl>();
  control->SetWidth(30);
  control->SetHeight(12);
  item->SetControl(std::move(control), &Doc);
  item->ParaNo = 0;
  Doc.AddItem("", std::move(item));
}

// The images the formatted document draws at (X, Y) on the canvas's device: "image L,T,R,B WxH".
std::vector<std::string> PrintedImages(TRVPrintableRVData &Doc, TTestCanvas &Canvas, int32_t X, int32_t Y) {
  Doc.Format();
  TRVDeviceScale scale;
  InitDeviceScale(scale, Canvas);
  TRVPrint::DrawItems(Doc, Canvas, X, Y, 0, Doc.DrawLines.Count() - 1, -1, -1, 0, rvcmColor, scale);
  std::vector<std::string> images;
  for (const std::string &l : Canvas.RecordLines())
    if (l.rfind("image", 0) == 0) images.push_back(l.substr(0, l.find(" clip=")));
  return images;
}

TEST(PrintPage, ControlsPrintTheirCapturedLookAtTheDeviceSize) {
  EXPECT_EQ(RVPrintCompositionFlags(rvflViewerDefault), 0x0166u) << "no links, no custom PPI; print flags on";
  TRVStyle style;
  style.TextStyles()->ItemAt(0)->Size = 15;
  TTestCanvas canvas(192, {2000, 2000});
  TRVPrintableRVData doc(&style, &canvas);
  AddPictureControl(doc);
  const std::vector<std::string> images = PrintedImages(doc, canvas, 10, 20);
  // 30 x 12 screen pixels are 60 x 24 on the device, after the item's spacing of 1 (2).
  ASSERT_EQ(images.size(), 1u);
  const TRVDrawLineInfo *d = doc.DrawLines[0];
  const int32_t x = 10 + d->Left + 2, y = 20 + d->Top + 2;
  EXPECT_EQ(images[0], "image " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + 60) + "," +
                           std::to_string(y + 24) + " 30x12");
}

TEST(PrintPage, ThePrintingComponentsImageOfAControlComesBeforeItsCapture) {
  const struct {
    int32_t EventWidth, EventHeight; // 0: no image from the event
    const char *Printed;             // the bitmap that reaches the page
  } cases[] = {{0, 0, "30x12"}, {40, 16, "40x16"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Printed);
    TRVStyle style;
    TTestCanvas canvas(192, {2000, 2000});
    TRVPrint print;
    int asked = 0;
    if (c.EventWidth)
      print.OnPrintComponent = [&](TControl &) {
        ++asked;
        return std::make_unique<TBitmap>(c.EventWidth, c.EventHeight);
      };
    TRVPrintableRVData doc(&style, &canvas, &print);
    AddPictureControl(doc);
    const std::vector<std::string> images = PrintedImages(doc, canvas, 0, 0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].substr(images[0].rfind(' ') + 1), c.Printed);
    EXPECT_EQ(asked, c.EventWidth ? 1 : 0);
  }
}

} // namespace
