// RTF read as a note body is and laid out and painted on the test canvas: list markers and
// the gap after them, soft hyphens at line ends, table cells spaced by their half gap.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

// A document laid out on the test canvas (left margin 5), read with added styles.
struct TLaidOut {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TRVRTFReaderProperties P;
  explicit TLaidOut(std::string_view Rtf, int32_t Width = 400, TRVReaderUnicode Mode = rvruMixed) {
    RegisterTableClasses();
    P.PixelsPerInch = 96;
    P.ParaStyleMode = rvrsAddIfNeeded;
    P.TextStyleMode = rvrsAddIfNeeded;
    P.UnicodeMode = Mode;
    D.RTFReadProperties = &P;
    TReadOnlyMemoryStream s(Rtf);
    Result = D.ImportRtf(s);
    D.Width = Width;
    D.Format();
  }
  int Result = 0;
  // The text of draw item J, UTF-8 (8-bit items in code page 1252).
  std::string DrawText(int32_t J) {
    const std::string raw = D.DrawLines.GetDrawItemSubText(J, D, 1, 1 << 20);
    if (D.ItemAt(D.DrawLines[J]->ItemNo)->ItemOptions & rifUnicode) return plat::Utf16ToUtf8(RawToWide(raw));
    return plat::Utf16ToUtf8(plat::CodePageToUnicode(1252, raw));
  }
};

const std::string kListTable =
    "{\\rtf1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}"
    "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\leveljc0\\levelstartat1";

// A numbered list level with \fi-360\li720: the marker stands at 24 px, and the text after it
// at the place the level's follow character and tab stop give.
TEST(RtfLayout, ListTextStartsWhereTheLevelSays) {
  struct Case {
    const char *Name, *Level;
    int32_t TextLeft; // from the margin; -1: right behind the marker
  } cases[] = {
      {"tab, hanging indent as the stop", "\\levelfollow0", 48},
      {"tab, the level's own stop", "\\levelfollow0\\jclisttab\\tx1080", 72},
      {"nothing after the marker", "\\levelfollow2", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TLaidOut t(kListTable + c.Level +
               "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}"
               "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
               "\\pard\\ls1\\fi-360\\li720\\f0\\fs20 One\\par}");
    ASSERT_EQ(t.Result, 0);
    ASSERT_GE(t.D.DrawLines.Count(), 2);
    const TRVDrawLineInfo &marker = *t.D.DrawLines[0], &text = *t.D.DrawLines[1];
    EXPECT_EQ(t.D.ItemAt(marker.ItemNo)->StyleNo, StyleNoListMarker);
    EXPECT_EQ(t.DrawText(1), "One");
    EXPECT_EQ(marker.Left, 5 + 24);
    EXPECT_EQ(text.Left, c.TextLeft < 0 ? marker.Left + marker.Width : 5 + c.TextLeft);
  }
}

// A level without a font of its own draws its marker in the font of the text it stands before;
// a level's \f wins.
TEST(RtfLayout, MarkerFontIsTheLevelsElseTheTexts) {
  struct Case {
    const char *Name, *LevelFont, *Font;
  } cases[] = {
      {"no font in the level", "", "Times New Roman"},
      {"the level's font", "\\f1", "Arial"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TLaidOut t(kListTable + "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}" + c.LevelFont +
               "\\fi-360\\li720}\\listid1}}"
               "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
               "\\pard\\ls1\\fi-360\\li720\\f0\\fs20 One\\par}");
    ASSERT_EQ(t.Result, 0);
    ASSERT_EQ(t.Style.ListStyles()->Count(), 1);
    TRVMarkerFont &f = *t.Style.ListStyles()->Items(0)->Levels().Items(0)->GetFont();
    EXPECT_EQ(f.Name(), c.Font);
    EXPECT_EQ(f.Size(), 10);
    // Painted in that font.
    t.Canvas.ClearRecords();
    t.D.DrawDocument(t.Canvas, TRect{0, 0, 400, 300});
    bool found = false;
    for (const TCanvasRecord &r : t.Canvas.Records())
      if (r.Op == TCanvasOp::Text && r.Text == u"1.") {
        found = true;
        EXPECT_EQ(r.Font.Name(), c.Font);
      }
    EXPECT_TRUE(found);
  }
}

// A line breaks after a soft hyphen where the word's first part and the hyphen fit, and the
// hyphen is drawn there; in 8-bit text (byte 0xAD of code page 1252) as in Unicode text.
TEST(RtfLayout, LinesBreakAtSoftHyphensAndDrawTheHyphen) {
  const struct {
    const char *Name;
    TRVReaderUnicode Mode;
  } cases[] = {{"8-bit text", rvruMixed}, {"Unicode text", rvruOnlyUnicode}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // 10 points at 96 ppi: 13 px high, 6 px a character; the line is 70 px wide, room for
    // "An extra" and its hyphen (60 px) but not for "extraordinarily".
    TLaidOut t("{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 An extra\\-ordinarily\\par}", 80, c.Mode);
    ASSERT_EQ(t.Result, 0);
    ASSERT_EQ(t.D.DrawLines.Count(), 2);
    EXPECT_EQ(t.DrawText(0), "An extra\u00AD");
    EXPECT_EQ(t.DrawText(1), "ordinarily");
    EXPECT_TRUE(t.D.DrawLines[1]->StartsLine);
    EXPECT_LE(t.D.DrawLines[0]->Left + t.D.DrawLines[0]->Width, 75);
    // The first line is painted with its soft hyphen last (the canvas draws it as a hyphen).
    t.Canvas.ClearRecords();
    t.D.DrawDocument(t.Canvas, TRect{0, 0, 80, 300});
    std::vector<std::u16string> texts;
    for (const TCanvasRecord &r : t.Canvas.Records())
      if (r.Op == TCanvasOp::Text) texts.push_back(r.Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"An extra\u00AD");
    EXPECT_EQ(texts[1], u"ordinarily");
  }
}

// A row's half gap (\\trgaph) pads cells that have no padding of their own: right-aligned text
// in one cell and left-aligned text in the next stand apart; a bottom border of the heading
// cells given without a width is drawn.
TEST(RtfLayout, HalfGapPadsTheCellsAndThinBordersAreDrawn) {
  auto table = [](const char *Border) {
    return std::string("{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20"
                       "\\trowd\\trgaph120") +
           Border + "\\cellx1440" + Border +
           "\\cellx2880\\intbl\\qr Code\\cell\\ql Error\\cell\\row"
           "\\trowd\\trgaph120\\cellx1440\\cellx2880\\intbl\\qr 3\\cell\\ql PandocFail\\cell\\row}";
  };
  auto paint = [](TLaidOut &T) {
    T.Canvas.ClearRecords();
    T.D.DrawDocument(T.Canvas, TRect{0, 0, 400, 300});
    return T.Canvas.Records();
  };
  TLaidOut ruled(table("\\clbrdrb\\brdrs"), 400), plain(table(""), 400);
  ASSERT_EQ(ruled.Result, 0);
  ASSERT_EQ(plain.Result, 0);
  ASSERT_EQ(ruled.D.ItemAt(0)->StyleNo, StyleNoTable);
  const auto *t = static_cast<const TRVTableItemInfo *>(ruled.D.ItemAt(0));
  EXPECT_EQ(t->CellPadding, 4); // 120 twips on two of the four sides
  EXPECT_EQ(t->CellBorderWidth, 1);
  const auto records = paint(ruled);
  const TCanvasRecord *three = nullptr, *name = nullptr;
  for (const TCanvasRecord &r : records) {
    if (r.Op == TCanvasOp::Text && r.Text == u"3") three = &r;
    if (r.Op == TCanvasOp::Text && r.Text == u"PandocFail") name = &r;
  }
  ASSERT_TRUE(three && name);
  EXPECT_GE(name->Rect.Left - three->Rect.Right, 8);
  // The rule is what the ruled table draws more than the plain one.
  auto shapes = [](const std::vector<TCanvasRecord> &R) {
    int n = 0;
    for (const TCanvasRecord &r : R)
      if (r.Op != TCanvasOp::Text) ++n;
    return n;
  };
  EXPECT_GT(shapes(records), shapes(paint(plain)));
}

} // namespace
