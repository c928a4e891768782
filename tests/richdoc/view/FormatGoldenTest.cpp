// Draw-line tables hand-computed from the layout rules on the test canvas: text style 0 is
// 20 pixels high (ascent 16, descent 4), 10 pixels a character; client width 100 with
// 5-pixel margins gives lines 90 pixels wide starting at x 5.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace viewtest;

namespace {

// One golden row: the case name, which also names the test, a setup that fills a fresh document,
// and the rows TDoc::Format is expected to return.
struct TGolden {
  const char *Name;
  // Receives an empty TDoc and may change its flags, styles and canvas before adding items, since
  // nothing is formatted until the test body runs.
  std::function<void(TDoc &)> Setup;
  // One string per draw item, then "height N". Offsets count from 1. "line" marks an item that
  // starts a line, and extra= and gap= appear only when they are set.
  std::vector<std::string> Expected;
};

// Built once on first call and shared by the test body, the name generator and the Range bound, so
// a row's index means the same row in all three.
const std::vector<TGolden> &Goldens() {
  static const std::vector<TGolden> cases = {
      {"wrap drops the space at the break",
       [](TDoc &t) { t.Add("aaaa bbbb cccc dddd"); },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line", "1 item=0 off=11 len=9 x=5 y=25 w=90 h=20 line", "height 50"}},
      {"without the space rule the space stays on the first line",
       [](TDoc &t) {
         // With the space kept, the first piece is 10 characters long and 100 pixels wide, wider
         // than the 90-pixel line, and the second piece still starts at offset 11.
         t.D.Flags = rvflViewerDefault & ~rvflDropWrapSpace;
         t.Add("aaaa bbbb cccc dddd");
       },
       {"0 item=0 off=1 len=10 x=5 y=5 w=100 h=20 line", "1 item=0 off=11 len=9 x=5 y=25 w=90 h=20 line", "height 50"}},
      {"a word longer than the line is cut",
       [](TDoc &t) { t.Add("abcdefghijkl"); },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line", "1 item=0 off=10 len=3 x=5 y=25 w=30 h=20 line", "height 50"}},
      {"a word that does not fit moves to a new line; the line's trailing space is trimmed",
       [](TDoc &t) {
         t.Add("x");
         // A paragraph of -1 continues the line, so this item has no "line" mark and starts at x
         // 15, right after the "x".
         t.Add(" aa ", -1);
         // Ten characters make 100 pixels, which does not fit even a fresh 90-pixel line, so the
         // word moves down and is then cut after 9 characters.
         t.Add("bbbbbbbbbb", -1);
       },
       {"0 item=0 off=1 len=1 x=5 y=5 w=10 h=20 line", "1 item=1 off=1 len=3 x=15 y=5 w=30 h=20",
        "2 item=2 off=1 len=9 x=5 y=25 w=90 h=20 line", "3 item=2 off=10 len=1 x=5 y=45 w=10 h=20 line", "height 70"}},
      {"without the space rule a trailing space is kept when the next word wraps",
       [](TDoc &t) {
         t.D.Flags = rvflViewerDefault & ~rvflDropWrapSpace;
         t.Add("x");
         t.Add(" aa ", -1);
         t.Add("bbbbbbbbbb", -1);
       },
       {"0 item=0 off=1 len=1 x=5 y=5 w=10 h=20 line", "1 item=1 off=1 len=4 x=15 y=5 w=40 h=20",
        "2 item=2 off=1 len=9 x=5 y=25 w=90 h=20 line", "3 item=2 off=10 len=1 x=5 y=45 w=10 h=20 line", "height 70"}},
      {"exact print measuring breaks Unicode text at the same places",
       [](TDoc &t) {
         // Should give exactly the rows of the first case, so print measuring must not move any
         // break.
         t.D.Flags = rvflViewerDefault | rvflPrintMeasuring;
         t.Text(6).Unicode = true;
         t.AddW(u"aaaa bbbb cccc dddd", 0, 6);
       },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line", "1 item=0 off=11 len=9 x=5 y=25 w=90 h=20 line", "height 50"}},
      {"a soft hyphen at the break shows as a hyphen",
       [](TDoc &t) {
         t.Text(6).Unicode = true;
         // The 6 characters plus the soft hyphen make 7 shown characters, 70 pixels. The second
         // line starts at offset 8 with the other 6.
         t.AddW(u"aaaaaa\u00ADbbbbbb", 0, 6);
       },
       {"0 item=0 off=1 len=7 x=5 y=5 w=70 h=20 line", "1 item=0 off=8 len=6 x=5 y=25 w=60 h=20 line", "height 50"}},
      {"a break at a double space drops one space",
       [](TDoc &t) { t.Add("aaaaaaaaa  bbb"); },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line", "1 item=0 off=11 len=4 x=5 y=25 w=40 h=20 line", "height 50"}},
      {"empty text items: a line of their own and inside a line",
       [](TDoc &t) {
         // An empty item still takes the style's 20-pixel height but has zero width.
         t.Add("");
         t.Add("ab");
         // Continuing the "ab" line, the empty item sits at x 25 = 5 + 20 and adds neither width
         // nor a line.
         t.Add("", -1);
       },
       {"0 item=0 off=1 len=0 x=5 y=5 w=0 h=20 line", "1 item=1 off=1 len=2 x=5 y=25 w=20 h=20 line",
        "2 item=2 off=1 len=0 x=25 y=25 w=0 h=20", "height 50"}},
      {"a baseline box raises the line by its height",
       [](TDoc &t) {
         t.Add("ab");
         // The box spans y 5 to 45 and the text baseline meets its bottom, so the text top is 45 -
         // 16 = 29, the text bottom 49, and the height 49 + 5 = 54.
         t.AddBox(30, 40);
       },
       {"0 item=0 off=1 len=2 x=5 y=29 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=30 h=40", "height 54"}},
      {"a middle-aligned box raises the line by half its height",
       [](TDoc &t) {
         t.Add("ab");
         // The baseline now meets the box middle at 25, so the text top is 25 - 16 = 9. The box
         // bottom at 45 then sets the height to 45 + 5 = 50.
         t.AddBox(30, 40).VAlign = 1;
       },
       {"0 item=0 off=1 len=2 x=5 y=9 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=30 h=40", "height 50"}},
      {"a shifted box raises the line by its shift too",
       [](TDoc &t) {
         t.Add("ab");
         // Compared with the baseline case, both the text top (29 to 49) and the height (54 to 74)
         // grow by 20 pixels.
         t.AddBox(30, 40).VShift = 50;
       },
       {"0 item=0 off=1 len=2 x=5 y=49 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=30 h=40", "height 74"}},
      {"a box wider than the rest of the line wraps",
       [](TDoc &t) {
         t.Add("abcdef");
         // "abcdef" ends at x 65, leaving 30 pixels, less than the box's 40, so the box starts the
         // next line at x 5.
         t.AddBox(40, 20, 4);
       },
       {"0 item=0 off=1 len=6 x=5 y=5 w=60 h=20 line", "1 item=1 off=0 len=0 x=5 y=25 w=40 h=20 line", "height 50"}},
      {"a rule takes a line of 2h+1 pixels",
       [](TDoc &t) {
         t.Add("ab");
         // The break's line is 90 wide and 11 high, so "cd" starts at 25 + 11 = 36 and the height
         // is 36 + 20 + 5 = 61.
         t.D.AddBreakEx(1, 0, clNone, {});
         t.Add("cd");
       },
       {"0 item=0 off=1 len=2 x=5 y=5 w=20 h=20 line", "1 item=1 off=0 len=0 x=5 y=25 w=90 h=11 line",
        "2 item=2 off=1 len=2 x=5 y=36 w=20 h=20 line", "height 61"}},
      {"a centred full-line item",
       [](TDoc &t) {
         t.Add("ab");
         // Paragraph 1 centres its lines: x = 5 + (90 - 40) / 2 = 30. The item is 30 high, so "cd"
         // starts at 25 + 30 = 55.
         t.AddItem(std::make_unique<TTestBlockItem>(&t.D, 40, 30), 1);
         t.Add("cd");
       },
       {"0 item=0 off=1 len=2 x=5 y=5 w=20 h=20 line", "1 item=1 off=0 len=0 x=30 y=25 w=40 h=30 line",
        "2 item=2 off=1 len=2 x=5 y=55 w=20 h=20 line", "height 80"}},
      {"a right-aligned full-line item",
       [](TDoc &t) {
         t.Para(2).Alignment = rvaRight;
         // Right-aligned: x = 5 + 90 - 40 = 55, and the height is 5 + 30 + 5 = 40.
         t.AddItem(std::make_unique<TTestBlockItem>(&t.D, 40, 30), 2);
       },
       {"0 item=0 off=0 len=0 x=55 y=5 w=40 h=30 line", "height 40"}},
      {"paragraph spacing before and after",
       [](TDoc &t) {
         t.Para(2).SpaceBefore = 7;
         t.Para(2).SpaceAfter = 3;
         // Each Add with paragraph 2 starts a new paragraph, so the spacing applies twice: 5 + 7 =
         // 12, then 12 + 20 + 3 + 7 = 42, and the height is 42 + 20 + 3 + 5 = 70.
         t.Add("ab", 2);
         t.Add("cd", 2);
       },
       {"0 item=0 off=1 len=2 x=5 y=12 w=20 h=20 line", "1 item=1 off=1 len=2 x=5 y=42 w=20 h=20 line", "height 70"}},
      {"paragraph indents: first line, left and right",
       [](TDoc &t) {
         t.Para(2).LeftIndent = 20;
         t.Para(2).FirstIndent = 10;
         t.Para(2).RightIndent = 15;
         // The first line starts at 5 + 20 + 10 = 35 and has 45 pixels, enough for "aaaa" only.
         // Later lines start at 25 and get 90 - 20 - 15 = 55 pixels, which fits "bbbbb".
         t.Add("aaaa bbbbb", 2);
       },
       {"0 item=0 off=1 len=4 x=35 y=5 w=40 h=20 line", "1 item=0 off=6 len=5 x=25 y=25 w=50 h=20 line", "height 50"}},
      {"a left tab",
       [](TDoc &t) {
         // Stop positions count from the left margin: the text after the tab starts at 5 + 60 =
         // 65.
         t.Para(2).Tabs().AddItem()->SetPosition(60);
         t.Add("ab", 2);
         t.AddTab();
         t.Add("cd", -1);
       },
       {"0 item=0 off=1 len=2 x=5 y=5 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=40 h=20",
        "2 item=2 off=1 len=2 x=65 y=5 w=20 h=20", "height 30"}},
      {"a right tab widens when the line is finished",
       [](TDoc &t) {
         TRVTabInfo *tab = t.Para(2).Tabs().AddItem();
         tab->SetPosition(80);
         // The right stop at 5 + 80 = 85 makes "cd" end there: it starts at 65, and the tab fills
         // 25..65.
         tab->Align = rvtaRight;
         t.Add("ab", 2);
         t.AddTab();
         t.Add("cd", -1);
       },
       {"0 item=0 off=1 len=2 x=5 y=5 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=40 h=20",
        "2 item=2 off=1 len=2 x=65 y=5 w=20 h=20", "height 30"}},
      {"a centre tab centres the text after it on the stop",
       [](TDoc &t) {
         TRVTabInfo *tab = t.Para(2).Tabs().AddItem();
         tab->SetPosition(60);
         // "cd" is centred on 65, so it starts at 65 - 10 = 55 and the tab is 30 wide.
         tab->Align = rvtaCenter;
         t.Add("ab", 2);
         t.AddTab();
         t.Add("cd", -1);
       },
       {"0 item=0 off=1 len=2 x=5 y=5 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=30 h=20",
        "2 item=2 off=1 len=2 x=55 y=5 w=20 h=20", "height 30"}},
      {"a right tab with nothing after it reaches its stop",
       [](TDoc &t) {
         TRVTabInfo *tab = t.Para(2).Tabs().AddItem();
         tab->SetPosition(80);
         tab->Align = rvtaRight;
         t.Add("ab", 2);
         // With nothing after it, the tab itself runs up to the stop: from 25 to 85, 60 pixels.
         t.AddTab();
       },
       {"0 item=0 off=1 len=2 x=5 y=5 w=20 h=20 line", "1 item=1 off=0 len=0 x=25 y=5 w=60 h=20", "height 30"}},
      {"a hanging indent acts as the first tab stop",
       [](TDoc &t) {
         t.Para(2).LeftIndent = 30;
         // The first line starts at 5 + 30 - 30 = 5. The left indent at 5 + 30 = 35 acts as the
         // stop, so the tab spans 15..35.
         t.Para(2).FirstIndent = -30;
         t.Add("a", 2);
         t.AddTab();
         t.Add("b", -1);
       },
       {"0 item=0 off=1 len=1 x=5 y=5 w=10 h=20 line", "1 item=1 off=0 len=0 x=15 y=5 w=20 h=20",
        "2 item=2 off=1 len=1 x=35 y=5 w=10 h=20", "height 30"}},
      {"justification hands out the remainder to the later spaces",
       [](TDoc &t) {
         t.Canvas.SetCharAdvance(u' ', 1);
         t.Para(2).Alignment = rvaJustify;
         // "aaa b cc dd" takes 80 + 3 = 83 pixels, leaving 7 to share among 3 spaces. 7 / 3 gives
         // 2 each, and the remainder of 1 goes to the last space: widths 13, 23 and 24 end at 95.
         t.Add("aaa b cc dd eeeee", 2);
       },
       {"0 item=0 off=1 len=3 x=5 y=5 w=30 h=20 line", "1 item=0 off=4 len=2 x=35 y=5 w=13 h=20 extra=2",
        "2 item=0 off=6 len=3 x=48 y=5 w=23 h=20 extra=2", "3 item=0 off=9 len=3 x=71 y=5 w=24 h=20 extra=3",
        "4 item=0 off=13 len=5 x=5 y=25 w=50 h=20 line", "height 50"}},
      {"centred and right-aligned lines",
       [](TDoc &t) {
         t.Para(2).Alignment = rvaRight;
         t.Add("ab", 1);
         t.Add("cd", 2);
         // Paragraph 1 centres "ab" at 5 + 35 = 40, and paragraph 2 puts "cd" at 95 - 20 = 75. The
         // 11-letter word is cut after 9, and its "jk" is centred at 40 too.
         t.Add("abcdefghijk", 1);
       },
       {"0 item=0 off=1 len=2 x=40 y=5 w=20 h=20 line", "1 item=1 off=1 len=2 x=75 y=25 w=20 h=20 line",
        "2 item=2 off=1 len=9 x=5 y=45 w=90 h=20 line", "3 item=2 off=10 len=2 x=40 y=65 w=20 h=20 line", "height 90"}},
      {"percent line spacing 150",
       [](TDoc &t) {
         t.Para(2).LineSpacing = 150;
         // 20 × 50 / 100 gives a gap of 10 after each line, the last one included: y 35, height 35
         // + 20 + 10 + 5 = 70.
         t.Add("aaaa bbbb cccc", 2);
       },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line gap=10", "1 item=0 off=11 len=4 x=5 y=35 w=40 h=20 line gap=10",
        "height 70"}},
      {"percent line spacing 75 pulls the next line up",
       [](TDoc &t) {
         t.Para(2).LineSpacing = 75;
         // The gap is 20 × -25 / 100 = -5, so the second line starts at 20 and the height is 20 +
         // 20 - 5 + 5 = 40.
         t.Add("aaaa bbbb cccc", 2);
       },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line gap=-5", "1 item=0 off=11 len=4 x=5 y=20 w=40 h=20 line gap=-5",
        "height 40"}},
      {"percent line spacing truncates toward zero",
       [](TDoc &t) {
         t.Text(1).Size = 8; // height 11 (bold: advance 6): 11 * -25 / 100 = -2
         t.Para(2).LineSpacing = 75;
         // Fifteen bold characters at 6 pixels fill the 90 exactly. The second line starts at 5 +
         // 11 - 2 = 14, and the height is 14 + 11 - 2 + 5 = 28.
         t.Add("aaaaaaaaaaaaaaaaaa bb", 2, 1);
       },
       {"0 item=0 off=1 len=15 x=5 y=5 w=90 h=11 line gap=-2", "1 item=0 off=16 len=6 x=5 y=14 w=36 h=11 line gap=-2",
        "height 28"}},
      {"percent line spacing 49 gives no gap",
       [](TDoc &t) {
         // The expected rows match single spacing exactly, with no gap= field.
         t.Para(2).LineSpacing = 49;
         t.Add("aaaa bbbb cccc", 2);
       },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line", "1 item=0 off=11 len=4 x=5 y=25 w=40 h=20 line", "height 50"}},
      {"space between lines",
       [](TDoc &t) {
         t.Para(2).LineSpacingType = rvlsSpaceBetween;
         // A fixed 6 pixels after each line: y 31, height 31 + 20 + 6 + 5 = 62.
         t.Para(2).LineSpacing = 6;
         t.Add("aaaa bbbb cccc", 2);
       },
       {"0 item=0 off=1 len=9 x=5 y=5 w=90 h=20 line gap=6", "1 item=0 off=11 len=4 x=5 y=31 w=40 h=20 line gap=6",
        "height 62"}},
      {"a box at the start of a paragraph does not make the next line a first line",
       [](TDoc &t) {
         t.Para(2).SpaceBefore = 7;
         t.Para(2).FirstIndent = 10;
         t.AddBox(10, 20, 4, 2);
         // The box takes the first indent (x 15) and the space before (y 12), and the text follows
         // it at 25. The wrapped line starts at x 5 with no indent, and the height is 32 + 20 + 5
         // = 57.
         t.Add("aaaaaaa bbbbb", -1);
       },
       {"0 item=0 off=0 len=0 x=15 y=12 w=10 h=20 line", "1 item=1 off=1 len=7 x=25 y=12 w=70 h=20",
        "2 item=1 off=9 len=5 x=5 y=32 w=50 h=20 line", "height 57"}},
  };
  return cases;
}

// Parameterised by the index of a row in Goldens().
class FormatGolden : public ::testing::TestWithParam<size_t> {};

TEST_P(FormatGolden, DrawLines) {
  const TGolden &g = Goldens()[GetParam()];
  TDoc t;
  // Each row gets its own TDoc, so flags and styles changed by one setup never reach another row.
  g.Setup(t);
  EXPECT_EQ(t.Format(), g.Expected) << g.Name;
}

// Each row is named after what it checks: its description in camel case ("a word longer than the
// line is cut" runs as Cases/FormatGolden.DrawLines/AWordLongerThanTheLineIsCut).
std::string GoldenName(const ::testing::TestParamInfo<size_t> &Info) {
  // Builds the test name from the row's name, starting each alphanumeric run with a capital
  // letter. For example, "a rule takes a line of 2h+1 pixels" gives ARuleTakesALineOf2h1Pixels.
  // Rows whose names reduce to the same string would clash as test names.
  std::string name;
  bool upper = true;
  for (const char *c = Goldens()[Info.param].Name; *c; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (ch == '\'') continue; // "the line's" reads TheLines
    // Spaces, punctuation and any other non-alphanumeric byte are dropped and capitalise the next
    // kept character.
    if (!std::isalnum(ch)) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
    upper = false;
  }
  return name;
}

// The half-open range runs one test per row, and the names come from GoldenName.
INSTANTIATE_TEST_SUITE_P(Cases, FormatGolden, ::testing::Range<size_t>(0, Goldens().size()), GoldenName);

} // namespace
