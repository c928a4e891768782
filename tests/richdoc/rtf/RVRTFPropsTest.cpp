// The RTF document builder: style choice in its three modes, paragraph borders, lists,
// hyperlinks, hidden text, pictures, the insert hook and the import entry of documents.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RtfTestUtil.h"
#include "platform/gfx/FontKinds.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"

namespace {

struct TDoc : rtftest::TRtfDoc {
  std::string Text(int32_t I) { return plat::Utf16ToUtf8(D.GetItemTextW(I)); }
};

// What every import must leave: the first item starts a paragraph, styles exist, Unicode
// items hold whole UTF-16 units, markers stand first in their paragraph.
void CheckInvariants(TDoc &T) {
  TCustomRVData &d = T.D;
  rtftest::CheckTables(d);
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    TCustomRVItemInfo *it = d.ItemAt(i);
    SCOPED_TRACE(i);
    if (i == 0) EXPECT_FALSE(it->IsContinuation());
    EXPECT_GE(it->ParaNo, 0);
    EXPECT_LT(it->ParaNo, T.Style.ParaStyles()->Count());
    if (it->IsText()) {
      ASSERT_LT(it->StyleNo, T.Style.TextStyles()->Count());
      const bool uni = T.Style.TextStyles()->Items(it->StyleNo)->Unicode;
      EXPECT_EQ(uni, (it->ItemOptions & rifUnicode) != 0);
      if (uni) EXPECT_EQ(d.ItemRawText(i).size() % 2, 0u);
    }
    if (it->StyleNo == StyleNoListMarker) EXPECT_TRUE(it->StartsParagraph());
    if (it->IsContinuation() && i > 0) EXPECT_EQ(it->ParaNo, d.ItemAt(i - 1)->ParaNo);
  }
}

TEST(RtfBuilder, ImportEntryAndTextStyleNumberChecks) {
  TDoc t;
  t.P.TextStyleMode = rvrsUseSpecified;
  EXPECT_THROW(t.P.SetTextStyleNo(-1), ERichPaneError);
  EXPECT_THROW(t.P.SetParaStyleNo(-1), ERichPaneError);
  while (t.Style.TextStyles()->Count() < 4) t.Style.TextStyles()->AddItem();
  t.P.SetTextStyleNo(3);
  ASSERT_EQ(t.Import(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier;}}\b one\par \f1\i two\par})"), 0);
  ASSERT_EQ(t.D.ItemCount(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(t.D.ItemAt(i)->StyleNo, 3);
  EXPECT_EQ(t.Text(0), "one");
  EXPECT_EQ(t.Text(1), "two");
  CheckInvariants(t);
  // Without settings a document cannot import.
  TRVStyle st;
  TRVRootData plain(&st);
  TReadOnlyMemoryStream s(std::string_view("{\\rtf1 x}"));
  EXPECT_EQ(plain.ImportRtf(s), rtf_ec_NoReader);
}

TEST(RtfBuilder, ClosestTextStyleForEachRun) {
  TDoc t;
  TFontInfos &ts = *t.Style.TextStyles();
  while (ts.Count() > 1) ts.Delete(ts.Count() - 1);
  ts.Items(0)->FontName = "Arial";
  ts.Items(0)->Size = 10;
  auto add = [&](const char *Name, int Size, TFontStyles St, TColor C) {
    TFontInfo &f = *ts.AddItem();
    f.FontName = Name;
    f.Size = Size;
    f.Style = St;
    f.Color = C;
  };
  add("Arial", 10, {fsBold}, clWindowText);              // 1
  add("Times New Roman", 12, {fsItalic}, clWindowText);  // 2
  add("Courier New", 10, {}, static_cast<TColor>(0xFF)); // 3
  add("Arial", 10, {}, clWindowText);                    // 4 (same as 0: ties keep 0)
  ts.Items(4)->StyleEx.Include(rvfsAllCaps);             // 4 is all caps
  struct Case {
    const char *Run;
    int32_t Style;
  } cases[] = {
      {R"(\f0\fs20 plain)", 0},
      {R"(\f0\fs20\b bold)", 1},
      {R"(\f0\fs22\b bold11)", 1},
      {R"(\f1\fs24\i italic)", 2},
      {R"(\f2\fs20\cf1 red)", 3},
      // A style with an extra style scores a quarter: plain Arial wins over the caps one.
      {R"(\f0\fs20\caps caps)", 0},
  };
  for (const Case &c : cases) {
    TDoc u;
    u.Style.SetTextStyles(ts);
    const std::string rtf = std::string(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Times New Roman;}{\f2 Courier New;}})") +
                            R"({\colortbl;\red255\green0\blue0;})" + c.Run + "}";
    ASSERT_EQ(u.Import(rtf), 0) << c.Run;
    ASSERT_EQ(u.D.ItemCount(), 1) << c.Run;
    EXPECT_EQ(u.D.ItemAt(0)->StyleNo, c.Style) << c.Run;
    EXPECT_EQ(u.Style.TextStyles()->Count(), ts.Count());
  }
}

TEST(RtfBuilder, AddIfNeededAddsOnceIncludingCapsAndShifts) {
  TDoc t;
  t.P.TextStyleMode = rvrsAddIfNeeded;
  t.P.ParaStyleMode = rvrsAddIfNeeded;
  const std::string rtf =
      R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier;}}\f0\fs20 a{\caps B}{\sub c}{\super d}\par\qc\li1440 )"
      R"({\f1\b e}\par\pard\brdrt\brdrs\brdrw20 f\par})";
  ASSERT_EQ(t.Import(rtf), 0);
  const int32_t texts = t.Style.TextStyles()->Count(), paras = t.Style.ParaStyles()->Count();
  CheckInvariants(t);
  TFontInfos &ts = *t.Style.TextStyles();
  const TFontInfo &caps = *ts.Items(t.D.ItemAt(1)->StyleNo);
  EXPECT_TRUE(caps.StyleEx.Contains(rvfsAllCaps));
  EXPECT_EQ(ts.Items(t.D.ItemAt(2)->StyleNo)->VShift, -25);
  EXPECT_EQ(ts.Items(t.D.ItemAt(3)->StyleNo)->VShift, 45);
  EXPECT_EQ(ts.Items(t.D.ItemAt(3)->StyleNo)->Size, 5);
  const TParaInfo &centred = *t.Style.ParaStyles()->Items(t.D.ItemAt(4)->ParaNo);
  EXPECT_EQ(centred.Alignment, rvaCenter);
  EXPECT_EQ(centred.LeftIndent, 96);
  const TParaInfo &bordered = *t.Style.ParaStyles()->Items(t.D.ItemAt(5)->ParaNo);
  EXPECT_EQ(bordered.Border().Style, rvbSingle);
  EXPECT_TRUE(bordered.Border().VisibleBorders().IsEqualToSides(false, true, false, false));
  // The same text again adds no style.
  ASSERT_EQ(t.Import(rtf), 0);
  EXPECT_EQ(t.Style.TextStyles()->Count(), texts);
  EXPECT_EQ(t.Style.ParaStyles()->Count(), paras);
  CheckInvariants(t);
}

// Runs that come back to a formatting met earlier (more formattings than are remembered at
// once) get the style that formatting got the first time, in every mode.
TEST(RtfBuilder, RecurringFormattingsKeepTheirStyles) {
  std::string rtf = R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier;}}{\colortbl;\red255\green0\blue0;})";
  const int kinds = 12;
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < kinds; ++k)
      rtf += "{\\f" + std::to_string(k % 2) + "\\fs" + std::to_string(16 + 2 * (k / 2)) + (k % 3 ? "\\b" : "") +
             (k % 4 == 1 ? "\\cf1" : "") + " r" + std::to_string(k) + "\\par}";
  rtf += "}";
  for (TRVReaderStyleMode mode : {rvrsAddIfNeeded, rvrsUseClosest}) {
    TDoc t;
    t.P.TextStyleMode = mode;
    ASSERT_EQ(t.Import(rtf), 0);
    // Each run is a paragraph of its own; the style of "rK" is the same in every round.
    std::map<std::string, int32_t> styleOf;
    ASSERT_EQ(t.D.ItemCount(), 3 * kinds);
    for (int32_t i = 0; i < t.D.ItemCount(); ++i) {
      const auto [it, fresh] = styleOf.emplace(t.Text(i), t.D.ItemAt(i)->StyleNo);
      EXPECT_EQ(it->second, t.D.ItemAt(i)->StyleNo) << t.Text(i);
    }
    EXPECT_EQ(styleOf.size(), static_cast<std::size_t>(kinds));
    if (mode == rvrsAddIfNeeded) {
      std::set<int32_t> distinct;
      for (const auto &e : styleOf) distinct.insert(e.second);
      EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kinds));
    }
    CheckInvariants(t);
  }
}

TEST(RtfBuilder, BorderStylesConvert) {
  // 30 twips at 96 ppi: ws = 2.
  struct Row {
    uint8_t Rtf;
    bool RightOrBottom;
    TRVBorderStyle Style;
    int32_t W, Inner;
  } rows[] = {
      {0, false, rvbNone, 0, 0},          {2, false, rvbSingle, 4, 0},        {4, false, rvbDouble, 2, 3},
      {22, false, rvbDouble, 2, 3},       {7, false, rvbSingle, 1, 0},        {11, false, rvbTriple, 2, 3},
      {12, false, rvbThickOutside, 1, 2}, {12, true, rvbThickInside, 1, 2},   {13, false, rvbThickInside, 2, 3},
      {14, false, rvbTriple, 1, 1},       {15, false, rvbThickOutside, 1, 3}, {16, true, rvbThickOutside, 1, 3},
      {17, false, rvbTriple, 1, 2},       {18, false, rvbThickOutside, 1, 3}, {19, false, rvbThickInside, 1, 3},
      {20, false, rvbTriple, 1, 2},       {1, false, rvbSingle, 2, 0},        {21, false, rvbSingle, 2, 0},
  };
  for (const Row &r : rows) {
    TRVBorderStyle s;
    int32_t w = -1, in = -1;
    RVRTFConvertBorderStyle(r.Rtf, 30, 96, r.RightOrBottom, s, w, in);
    EXPECT_EQ(s, r.Style) << int(r.Rtf);
    EXPECT_EQ(w, r.W) << int(r.Rtf);
    EXPECT_EQ(in, r.Inner) << int(r.Rtf);
  }
}

const char *const kListRtf =
    R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Symbol;}})"
    R"({\*\listtable{\list\listtemplateid1)"
    R"({\listlevel\levelnfc0\levelstartat1{\leveltext\'03\'00.\'01;}{\levelnumbers\'01\'03;}\fi-360\li720\f0})"
    R"({\listlevel\levelnfc23\levelstartat1{\leveltext\'01\u-3913 ?;}{\levelnumbers;}\fi-360\li1440\f1})"
    R"({\listlevel\levelnfc2\levelstartat1{\leveltext\'02\'02);}{\levelnumbers\'01;}\fi-360\li2160\f0})"
    R"(\listid7}})"
    R"({\*\listoverridetable{\listoverride\listid7\listoverridecount0\ls1}})"
    R"(\pard\ls1\ilvl0 one\par\pard\ls1\ilvl1 two\par\pard\ls1\ilvl2 three\par\pard plain\par})";

TEST(RtfBuilder, ListsBecomeListStylesAndMarkers) {
  TDoc t;
  t.P.ParaStyleMode = rvrsAddIfNeeded;
  ASSERT_EQ(t.Import(kListRtf), 0);
  CheckInvariants(t);
  ASSERT_EQ(t.Style.ListStyles()->Count(), 1);
  TRVListInfo &l = *t.Style.ListStyles()->Items(0);
  ASSERT_EQ(l.Levels().Count(), 3);
  EXPECT_EQ(l.Levels().Items(0)->ListType, rvlstDecimal);
  EXPECT_EQ(l.Levels().Items(0)->FormatString, "%s.%1:s");
  EXPECT_EQ(l.Levels().Items(0)->LeftIndent, 48);
  EXPECT_EQ(l.Levels().Items(0)->MarkerIndent, 24);
  EXPECT_EQ(l.Levels().Items(1)->ListType, rvlstBullet); // Symbol F0B7 -> 8-bit B7
  EXPECT_EQ(l.Levels().Items(1)->FormatString, std::string(1, '\xB7'));
  EXPECT_EQ(l.Levels().Items(2)->ListType, rvlstLowerRoman);
  int markers = 0;
  for (int32_t i = 0; i < t.D.ItemCount(); ++i)
    if (auto *m = dynamic_cast<TRVMarkerItemInfo *>(t.D.ItemAt(i))) {
      EXPECT_EQ(m->ListNo, 0);
      EXPECT_EQ(m->Level, markers);
      ++markers;
    }
  EXPECT_EQ(markers, 3);
  // Imported again: the list style is reused.
  ASSERT_EQ(t.Import(kListRtf), 0);
  EXPECT_EQ(t.Style.ListStyles()->Count(), 1);
  CheckInvariants(t);
  // With the default paragraph mode no markers are made.
  TDoc d;
  ASSERT_EQ(d.Import(kListRtf), 0);
  for (int32_t i = 0; i < d.D.ItemCount(); ++i) EXPECT_NE(d.D.ItemAt(i)->StyleNo, StyleNoListMarker);
  EXPECT_EQ(d.Style.ListStyles()->Count(), 0);
}

TEST(RtfBuilder, HyperlinkTakesBasePathTipAndJumpStyle) {
  TDoc t;
  t.D.SetOptions(t.D.GetOptions() | rvoTagsArePChars);
  t.P.TextStyleMode = rvrsAddIfNeeded;
  t.P.BasePath = "c:\\x\\";
  ASSERT_EQ(t.Import(R"({\rtf1{\fonttbl{\f0 Arial;}}before {\field{\*\fldinst HYPERLINK "a.htm" \\o "tip"})"
                     R"({\fldrslt link}} {\field{\*\fldinst HYPERLINK "http://h/%41"}{\fldrslt abs}}})"),
            0);
  int found = 0;
  for (int32_t i = 0; i < t.D.ItemCount(); ++i) {
    TCustomRVItemInfo *it = t.D.ItemAt(i);
    if (t.Text(i) == "link") {
      ++found;
      ASSERT_TRUE(it->Tag.Str);
      EXPECT_EQ(*it->Tag.Str, "c:\\x\\a.htm");
      EXPECT_EQ(it->Hint, "tip");
      EXPECT_TRUE(t.Style.TextStyles()->Items(it->StyleNo)->Jump);
    } else if (t.Text(i) == "abs") {
      ++found;
      EXPECT_EQ(*it->Tag.Str, "http://h/A");
    } else if (it->IsText()) {
      EXPECT_FALSE(t.Style.TextStyles()->Items(it->StyleNo)->Jump) << t.Text(i);
    }
  }
  EXPECT_EQ(found, 2);
  CheckInvariants(t);
}

TEST(RtfBuilder, HiddenRunPassesItsBreakOn) {
  TDoc t;
  ASSERT_EQ(t.Import(R"({\rtf1{\fonttbl{\f0 Arial;}}first\par{\v secret} second\par third})"), 0);
  std::vector<std::string> paras;
  for (int32_t i = 0; i < t.D.ItemCount(); ++i) {
    if (!t.D.ItemAt(i)->IsContinuation()) paras.emplace_back();
    paras.back() += t.Text(i);
  }
  EXPECT_EQ(paras, (std::vector<std::string>{"first", " second", "third"}));
  TDoc shown;
  shown.P.SkipHiddenText = false;
  ASSERT_EQ(shown.Import(R"({\rtf1{\fonttbl{\f0 Arial;}}a{\v b}c})"), 0);
  EXPECT_EQ(plat::Utf16ToUtf8(shown.D.GetItemTextW(0)), "abc");
}

TEST(RtfBuilder, PicturesPlaceholderAndAlternative) {
  const std::string bmp = rtftest::BmpBytes(3, 2);
  const std::string dib = rtftest::Hex(bmp.substr(14));
  // An undecodable picture inside \shppict gives way to the \nonshppict one.
  TDoc t;
  ASSERT_NE(t.Import("{\\rtf1{\\*\\shppict{\\pict\\macpict 0102}}{\\nonshppict{\\pict\\dibitmap0 " + dib + "}}}"), 1);
  ASSERT_EQ(t.D.ItemCount(), 1);
  auto *g = dynamic_cast<TRVGraphicItemInfo *>(t.D.ItemAt(0));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Image->Width(), 3);
  // A lone undecodable picture becomes the placeholder.
  TDoc u;
  u.Import("{\\rtf1 a{\\pict\\macpict 0102}b}");
  int pictures = 0;
  for (int32_t i = 0; i < u.D.ItemCount(); ++i)
    if (u.D.ItemAt(i)->StyleNo == StyleNoPicture) ++pictures;
  EXPECT_EQ(pictures, 1);
  CheckInvariants(u);
}

// A picture scaled on either side takes both sides from one source, the goal size where the
// file gives it, so its shape stays; unscaled pictures show their own pixels, and a side at
// the picture's own size stays unstretched (what the writer's files read back).
TEST(RtfBuilder, ScaledPicturesTakeBothSidesFromOneSource) {
  const std::string png = rtftest::Hex(rtftest::PngBytes(100, 68));
  struct Case {
    const char *Name, *Words;
    int32_t Width, Height;         // shown
    int32_t ItemWidth, ItemHeight; // stored stretch, 0 for none
  };
  const Case cases[] = {
      {"100 by 99 with goals", "\\picscalex100\\picscaley99\\picwgoal600\\pichgoal408", 40, 27, 40, 27},
      {"one side scaled with goals", "\\picscalex50\\picwgoal1500\\pichgoal1020", 50, 68, 50, 0},
      {"one side scaled without goals", "\\picscaley50", 100, 34, 0, 34},
      {"both scaled with goals", "\\picscalex200\\picscaley50\\picwgoal600\\pichgoal408", 80, 14, 80, 14},
      {"unscaled with goals", "\\picwgoal600\\pichgoal408", 100, 68, 0, 0},
      {"the writer's stretch", "\\picscalex200\\picwgoal1500\\pichgoal1020", 200, 68, 200, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    ASSERT_EQ(t.Import(std::string("{\\rtf1{\\pict\\pngblip") + c.Words + " " + png + "}}"), 0);
    ASSERT_EQ(t.D.ItemCount(), 1);
    const auto *g = dynamic_cast<const TRVGraphicItemInfo *>(t.D.ItemAt(0));
    ASSERT_TRUE(g && g->Image);
    EXPECT_EQ(g->ImageWidth, c.ItemWidth);
    EXPECT_EQ(g->ImageHeight, c.ItemHeight);
    EXPECT_EQ(g->ImageWidth > 0 ? g->ImageWidth : g->Image->Width(), c.Width);
    EXPECT_EQ(g->ImageHeight > 0 ? g->ImageHeight : g->Image->Height(), c.Height);
  }
}

// \ansicpg naming a page that cannot hold 8-bit text (16-bit units, or one not known here) is
// a dropped value: the text reads in the page in force and the result says a value was
// dropped, instead of the import stopping with a handler's error.
TEST(RtfBuilder, AnsiCodePageThatCannotHoldBytesIsDropped) {
  for (const char *page : {"1200", "1201", "987654"}) {
    SCOPED_TRACE(page);
    for (TRVReaderUnicode mode : {rvruMixed, rvruOnlyUnicode}) {
      TDoc t;
      t.P.UnicodeMode = mode;
      t.P.TextStyleMode = rvrsAddIfNeeded;
      EXPECT_EQ(t.Import(std::string("{\\rtf1\\ansi\\ansicpg") + page + " Caf\\'e9 na\\u239?ve\\par}"),
                rtf_ec_Exception);
      EXPECT_EQ(plat::Utf16ToUtf8(rtftest::DocumentText(t.D)), "Caf\xC3\xA9 na\xC3\xAFve");
    }
  }
}

// The font table's family and pitch describe the kind of face each name stands for, so that a
// name the system lacks is drawn in a stand-in of its kind.
TEST(RtfBuilder, FontTableDescribesTheKindOfEachFace) {
  TDoc t;
  ASSERT_EQ(
      t.Import("{\\rtf1{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Fmreader Rtf Georgia;}"
               "{\\f1\\fswiss\\fprq1 Fmreader Rtf Consolas;}{\\f2\\fmodern Fmreader Rtf Courier;}"
               "{\\f3\\fswiss Fmreader Rtf Calibri;}{\\f4\\fscript Fmreader Rtf Brush;}"
               "{\\f5\\fdecor Fmreader Rtf Showcard;}{\\f6\\fnil Fmreader Rtf Nil;}"
               "{\\f7\\fmodern\\fprq2 Fmreader Rtf Modern Variable;}{\\f8\\fcharset204\\froman Fmreader Rtf Cyr Cyr;}}"
               "\\f0 a\\par}"),
      0);
  const std::pair<const char *, plat::TFontKind> kinds[] = {
      {"Fmreader Rtf Georgia", plat::TFontKind::Serif}, {"fmreader rtf consolas", plat::TFontKind::Fixed},
      {"Fmreader Rtf Courier", plat::TFontKind::Fixed}, {"Fmreader Rtf Calibri", plat::TFontKind::Sans},
      {"Fmreader Rtf Brush", plat::TFontKind::Script},  {"Fmreader Rtf Showcard", plat::TFontKind::Decorative},
      {"Fmreader Rtf Nil", plat::TFontKind::Unknown},   {"Fmreader Rtf Modern Variable", plat::TFontKind::Unknown},
      {"Fmreader Rtf Cyr", plat::TFontKind::Serif}, // the name without its charset suffix
  };
  for (const auto &[name, kind] : kinds) EXPECT_EQ(plat::DescribedFontKind(name), kind) << name;
}

// A symbol font's bytes (check marks of Wingdings, 0xFC) are glyphs of the font, not text of the
// document's code page: an 8-bit item keeps them as they are in a symbol-charset style, a Unicode
// item holds U+F000 + byte, in a single-byte and a double-byte document alike; a symbol font's
// \uN of that range comes back to its bytes in an 8-bit item. The text around keeps its page.
TEST(RtfBuilder, SymbolFontBytesAreGlyphsInEveryCodePage) {
  struct TCase {
    const char *Page, *Font0, *Text0, *Expected0;
  } const pages[] = {
      {"1252", "\\fcharset0 Arial", "caf\\'e9", "caf\xC3\xA9"},
      {"932", "\\fcharset128 MS Mincho", "\\'93\\'fa\\'96\\'7b", "\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const TCase &c : pages) {
    for (TRVReaderUnicode mode : {rvruMixed, rvruOnlyUnicode}) {
      for (const char *mark : {"\\'fc\\'fc", "\\u61692?\\u61692?"}) {
        SCOPED_TRACE(std::string(c.Page) + (mode == rvruMixed ? " mixed " : " only Unicode ") + mark);
        TDoc t;
        t.P.UnicodeMode = mode;
        t.P.TextStyleMode = rvrsAddIfNeeded;
        ASSERT_EQ(t.Import(std::string("{\\rtf1\\ansi\\ansicpg") + c.Page + "{\\fonttbl{\\f0\\fnil" + c.Font0 +
                           ";}{\\f1\\fnil\\fcharset2 Wingdings;}}\\f0 " + c.Text0 + " {\\f1 " + mark + "}\\par}"),
                  0);
        CheckInvariants(t);
        ASSERT_EQ(t.D.ItemCount(), 2);
        EXPECT_EQ(t.Text(0), std::string(c.Expected0) + " ");
        const TFontInfo &f = *t.Style.TextStyles()->Items(t.D.ItemAt(1)->StyleNo);
        EXPECT_EQ(f.FontName, "Wingdings");
        EXPECT_EQ(f.Charset, SYMBOL_CHARSET);
        if (mode == rvruMixed) {
          EXPECT_FALSE(f.Unicode);
          EXPECT_EQ(t.D.ItemRawText(1), "\xFC\xFC");
        } else {
          EXPECT_TRUE(f.Unicode);
          EXPECT_EQ(t.D.GetItemTextW(1), u"\uF0FC\uF0FC");
        }
      }
    }
  }
}

struct TRefusingDoc : TRVRootData {
  using TRVRootData::TRVRootData;
  bool InsertReadItem(int32_t &, std::string &, int32_t &, std::unique_ptr<TCustomRVItemInfo> &) override {
    return false;
  }
};

TEST(RtfBuilder, RefusedFirstItemAbortsAndInsertReportsLastIndex) {
  TRVStyle st;
  TRefusingDoc d(&st);
  TRVRTFReaderProperties p;
  d.RTFReadProperties = &p;
  TReadOnlyMemoryStream s(std::string_view("{\\rtf1 abc\\par def}"));
  EXPECT_EQ(d.ImportRtf(s), rtf_ec_Exception);
  EXPECT_EQ(d.ItemCount(), 0);

  TDoc t;
  t.D.AddTextItem("x", 0, 0);
  t.D.AddTextItem("y", 0, 0);
  int32_t index = 1;
  TReadOnlyMemoryStream s2(std::string_view("{\\rtf1 mid\\par}"));
  EXPECT_EQ(t.P.InsertToDocument(s2, t.D, index), 0);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(t.D.ItemCount(), 3);
  EXPECT_EQ(t.Text(1), "mid");
}

TEST(RtfBuilder, DamagedInputNeverCrashes) {
  const char *inputs[] = {"",
                          "{",
                          "}",
                          "{\\rtf1 {\\b",
                          "{\\rtf1\\ls99\\ilvl99 x\\par}",
                          "{\\rtf1{\\*\\listoverridetable{\\listoverride\\listid5\\ls1}}\\ls1 x\\par}",
                          "{\\rtf1\\f99\\fs-5 x\\cell\\row\\intbl y}"};
  for (const char *in : inputs) {
    TDoc t;
    t.P.ParaStyleMode = rvrsAddIfNeeded;
    t.P.TextStyleMode = rvrsAddIfNeeded;
    t.Import(in);
    CheckInvariants(t);
  }
}

TEST(RtfBuilder, EveryCutOfAListDocumentImports) {
  const std::string full = kListRtf;
  for (std::size_t n = 0; n <= full.size(); ++n) {
    TDoc t;
    t.P.ParaStyleMode = rvrsAddIfNeeded;
    t.P.TextStyleMode = rvrsAddIfNeeded;
    t.P.UnicodeMode = rvruMixed;
    t.Import(std::string_view(full).substr(0, n));
    SCOPED_TRACE(n);
    CheckInvariants(t);
  }
}

} // namespace

namespace {

TEST(RtfBuilder, UnicodeTextWithoutFontTableKeepsItsCharacters) {
  for (TRVReaderStyleMode mode : {rvrsUseClosest, rvrsAddIfNeeded}) {
    TDoc t;
    t.P.TextStyleMode = mode;
    t.P.UnicodeMode = rvruOnlyUnicode;
    if (mode == rvrsUseClosest) {
      TFontInfo &u = *t.Style.TextStyles()->AddItem();
      u.Unicode = true;
    }
    ASSERT_EQ(t.Import("{\\rtf1\\ansi \\u945a\\u1044?}"), 0);
    ASSERT_EQ(t.D.ItemCount(), 1);
    EXPECT_EQ(t.Text(0), "\xCE\xB1\xD0\x94") << int(mode);
    CheckInvariants(t);
  }
}

} // namespace

namespace {

TEST(RtfBuilder, OldStyleNumberingBecomesAListStyle) {
  const char *rtf =
      R"({\rtf1{\fonttbl{\f0 Arial;}})"
      R"({\pntext 1.\tab}{\*\pn\pnlvlbody\pndec\pnstart1\pnindent360\pnhang\pnf0\pnfs20{\pntxta .}})"
      R"(\fi-360\li360 one\par {\pntext 2.\tab}{\*\pn\pnlvlbody\pndec\pnstart1\pnindent360\pnhang\pnf0\pnfs20{\pntxta .}})"
      R"(two\par\pard three\par})";
  TDoc t;
  t.P.ParaStyleMode = rvrsAddIfNeeded;
  ASSERT_EQ(t.Import(rtf), 0);
  CheckInvariants(t);
  ASSERT_EQ(t.Style.ListStyles()->Count(), 1);
  const TRVListLevel &lv = *t.Style.ListStyles()->Items(0)->Levels().Items(0);
  EXPECT_EQ(lv.ListType, rvlstDecimal);
  EXPECT_EQ(lv.FormatString, "%s.");
  EXPECT_EQ(lv.LeftIndent, 24);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < t.D.ItemCount(); ++i)
    if (auto *m = dynamic_cast<TRVMarkerItemInfo *>(t.D.ItemAt(i))) {
      EXPECT_EQ(m->ListNo, 0);
      EXPECT_EQ(m->Level, 0);
      texts.push_back(m->MarkerText);
    }
  EXPECT_EQ(texts, (std::vector<std::string>{"1.", "2."}));
  // Imported again: the same list style serves.
  ASSERT_EQ(t.Import(rtf), 0);
  EXPECT_EQ(t.Style.ListStyles()->Count(), 1);
  CheckInvariants(t);
}

} // namespace

namespace {

TEST(RtfBuilder, ListOverrideWinsOverOldStyleNumbering) {
  std::string rtf = kListRtf;
  const std::string first = R"(\pard\ls1\ilvl0 one)";
  rtf.replace(rtf.find(first), first.size(), R"(\pard\ls1\ilvl0{\*\pn\pnlvlblt\pnf1\pnindent360{\pntxtb\'b7}} one)");
  TDoc t;
  t.P.ParaStyleMode = rvrsAddIfNeeded;
  ASSERT_EQ(t.Import(rtf), 0);
  EXPECT_EQ(t.Style.ListStyles()->Count(), 1);
  auto *m = dynamic_cast<TRVMarkerItemInfo *>(t.D.ItemAt(0));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ListNo, 0);
  EXPECT_EQ(m->Level, 0);
}

} // namespace

namespace {

TEST(RtfBuilder, HeaderAndFooterGoToTheirDocuments) {
  const char *rtf = R"({\rtf1{\fonttbl{\f0 Arial;}}\headery1440\footery360{\header head\par}{\footer foot}body\par})";
  TDoc t;
  TRVRootData header(&t.Style), footer(&t.Style);
  header.AddTextItem("old", 0, 0);
  t.P.HeaderDocument = &header;
  t.P.FooterDocument = &footer;
  ASSERT_EQ(t.Import(rtf), 0);
  ASSERT_EQ(header.ItemCount(), 1);
  EXPECT_EQ(plat::Utf16ToUtf8(header.GetItemTextW(0)), "head");
  ASSERT_EQ(footer.ItemCount(), 1);
  EXPECT_EQ(plat::Utf16ToUtf8(footer.GetItemTextW(0)), "foot");
  ASSERT_EQ(t.D.ItemCount(), 1);
  EXPECT_EQ(t.Text(0), "body");
  // The distances in millimetres, rounded: 1440 twips are 25.4 mm, 360 twips 6.35 mm.
  EXPECT_EQ(t.P.HeaderDistance, 25);
  EXPECT_EQ(t.P.FooterDistance, 6);
  // The section default of 720 twips when the RTF gives none.
  TDoc v;
  TRVRootData header2(&v.Style), footer2(&v.Style);
  v.P.HeaderDocument = &header2;
  v.P.FooterDocument = &footer2;
  ASSERT_EQ(v.Import(R"({\rtf1{\header h}{\footer f}x})"), 0);
  EXPECT_EQ(v.P.HeaderDistance, 13);
  EXPECT_EQ(v.P.FooterDistance, 13);
  // A later import without a header or footer leaves no distance from the earlier one.
  ASSERT_EQ(v.Import(R"({\rtf1 y})"), 0);
  EXPECT_EQ(v.P.HeaderDistance, 0);
  EXPECT_EQ(v.P.FooterDistance, 0);
  // Without the documents the header and footer are not part of the text.
  TDoc u;
  ASSERT_EQ(u.Import(rtf), 0);
  ASSERT_EQ(u.D.ItemCount(), 1);
  EXPECT_EQ(u.Text(0), "body");
}

TEST(RtfBuilder, ImportPictureHookSuppliesPicturesNamedByFields) {
  const std::string rtf = R"({\rtf1 a{\field{\*\fldinst INCLUDEPICTURE "pics/p.bmp"}{\fldrslt}}b})";
  std::vector<std::string> asked;
  auto hook = [&](const std::string &Location, std::unique_ptr<TGraphic> &Graphic, bool &Invalid) {
    asked.push_back(Location);
    Graphic = std::make_unique<TBitmap>(5, 4);
    Invalid = false;
  };
  TDoc t;
  t.P.OnImportPicture = hook;
  ASSERT_EQ(t.Import(rtf), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"pics/p.bmp"});
  int32_t pictures = 0;
  for (int32_t i = 0; i < t.D.ItemCount(); ++i)
    if (auto *g = dynamic_cast<TRVGraphicItemInfo *>(t.D.ItemAt(i))) {
      ++pictures;
      EXPECT_EQ(g->Image->Width(), 5);
    }
  EXPECT_EQ(pictures, 1);
  CheckInvariants(t);
  // Pictures ignored: the hook is not asked.
  TDoc u;
  asked.clear();
  u.P.OnImportPicture = hook;
  u.P.IgnorePictures = true;
  ASSERT_EQ(u.Import(rtf), 0);
  EXPECT_TRUE(asked.empty());
}

// Numbers at the end of the 32-bit range give sizes held to that range, in the document and
// in the RTF written from it (a sanitizer build stops at any overflow on the way).
TEST(RtfBuilder, ExtremeNumbersGiveSizesInTheirRange) {
  const std::string png = rtftest::Hex(rtftest::PngBytes(2, 2));
  const std::string M = "2147483647";
  struct Case {
    const char *Name;
    std::string Rtf;
    std::function<void(TDoc &, const std::string &)> Check;
  };
  auto written = [](TDoc &T) {
    TMemoryStream s;
    EXPECT_TRUE(SaveRtfToStream(T.D, s));
    return std::string(s.View());
  };
  auto fontSize = [](TDoc &T, const std::string &W, int Factor) {
    ASSERT_GE(T.D.ItemCount(), 1);
    const int64_t size = T.Style.TextStyles()->Items(T.D.ItemAt(0)->StyleNo)->Size;
    EXPECT_GE(size * Factor, 2147483646); // at the end of the 32-bit range, doubled or quadrupled
    EXPECT_NE(W.find("\\fs" + std::to_string(size * Factor)), std::string::npos);
  };
  const Case cases[] = {
      {"largest font size", "{\\rtf1\\fs" + M + " a\\par}", [&](TDoc &T, const std::string &W) { fontSize(T, W, 2); }},
      {"largest font size, superscript", "{\\rtf1\\fs" + M + "\\super a\\par}",
       [&](TDoc &T, const std::string &W) { fontSize(T, W, 4); }},
      {"picture scaled beyond the range",
       "{\\rtf1{\\pict\\pngblip\\picw" + M + "\\pich" + M + "\\picwgoal" + M + "\\pichgoal" + M + "\\picscalex" + M +
           "\\picscaley" + M + " " + png + "}}",
       [](TDoc &T, const std::string &W) {
         ASSERT_EQ(T.D.ItemCount(), 1);
         const auto *g = static_cast<const TRVGraphicItemInfo *>(T.D.ItemAt(0));
         EXPECT_EQ(g->ImageWidth, 2147483647);
         EXPECT_EQ(g->ImageHeight, 2147483647);
         EXPECT_NE(W.find("\\picscalex"), std::string::npos);
       }},
      {"multiple line spacing", "{\\rtf1\\sl" + M + "\\slmult1 a\\par}",
       [](TDoc &T, const std::string &) {
         ASSERT_EQ(T.D.ItemCount(), 1);
         EXPECT_EQ(T.Style.ParaStyles()->Items(T.D.ItemAt(0)->ParaNo)->LineSpacing, 894784852);
       }},
      {"cells past the last boundary", "{\\rtf1\\trowd\\cellx" + M + "\\intbl a\\cell b\\cell\\row}",
       [](TDoc &T, const std::string &) { EXPECT_EQ(T.D.ItemAt(0)->StyleNo, StyleNoTable); }},
      {"row starting at the last boundary", "{\\rtf1\\trowd\\trleft" + M + "\\cellx" + M + "\\intbl a\\cell\\row}",
       [](TDoc &T, const std::string &) { EXPECT_EQ(T.D.ItemAt(0)->StyleNo, StyleNoTable); }},
      {"widest gaps and paddings",
       "{\\rtf1\\trowd\\trgaph" + M + "\\trpaddl" + M + "\\trpaddfl3\\trpaddr" + M + "\\trpaddfr3\\trleft" + M +
           "\\cellx100\\cellx" + M + "\\intbl a\\cell b\\cell\\row}",
       [](TDoc &T, const std::string &) { EXPECT_EQ(T.D.ItemAt(0)->StyleNo, StyleNoTable); }},
      {"widest cells",
       "{\\rtf1\\trowd\\clwWidth" + M + "\\clftsWidth3\\cellx100\\clwWidth" + M + "\\clftsWidth3\\cellx200\\clwWidth" +
           M + "\\clftsWidth3\\cellx300\\intbl a\\cell b\\cell c\\cell\\row}",
       [](TDoc &, const std::string &W) { EXPECT_NE(W.find("\\cellx"), std::string::npos); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    t.P.ParaStyleMode = rvrsAddIfNeeded;
    t.P.TextStyleMode = rvrsAddIfNeeded;
    t.P.UnicodeMode = rvruOnlyUnicode;
    t.Import(c.Rtf);
    CheckInvariants(t);
    const std::string w = written(t);
    c.Check(t, w);
  }
}

} // namespace

namespace {

// Characters written as \uN arrive in mixed mode with the closest-style choice on a style
// sheet without Unicode styles (the reader's note bodies): what the code page holds (of the
// run's font, or the document's without a font) as 8-bit text, the rest in a Unicode twin of
// the closest style, with its formatting; the plain text is the whole text.
TEST(RtfBuilder, MixedModeKeepsEveryUnicodeCharacterOnAnAnsiStyleSheet) {
  const struct {
    const char *Rtf;
    const char *Text;
    bool NeedsUnicodeStyle;
  } cases[] = {
      {"{\\rtf1\\ansi\\uc1 cr\\u232?me caf\\u233? \\u8364? euro\\par}", "cr\xC3\xA8me caf\xC3\xA9 \xE2\x82\xAC euro",
       false},
      {"{\\rtf1\\ansi\\uc0 cr\\u232 me caf\\u233  \\u8364  euro\\par}", "cr\xC3\xA8me caf\xC3\xA9 \xE2\x82\xAC euro",
       false},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 a \\u945?\\u946? {\\b \\u947?} b\\par}",
       "a \xCE\xB1\xCE\xB2 \xCE\xB3 b", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Rtf);
    TDoc t;
    t.P.UnicodeMode = rvruMixed;
    const int32_t before = t.Style.TextStyles()->Count();
    ASSERT_EQ(t.Import(c.Rtf), 0);
    std::string text;
    for (int32_t i = 0; i < t.D.ItemCount(); ++i) text += t.Text(i);
    EXPECT_EQ(text, c.Text);
    CheckInvariants(t);
    EXPECT_EQ(t.Style.TextStyles()->Count() > before, c.NeedsUnicodeStyle);
    // Text the code page holds stays one item, so that a search finds its words.
    if (!c.NeedsUnicodeStyle) {
      EXPECT_EQ(t.D.ItemCount(), 1);
      continue;
    }
    // The bold Greek letter keeps its bold in a twin of its own.
    bool boldUnicode = false;
    for (int32_t i = 0; i < t.D.ItemCount(); ++i) {
      const TFontInfo &f = *t.Style.TextStyles()->Items(t.D.ItemAt(i)->StyleNo);
      if (t.Text(i) == "\xCE\xB3") boldUnicode = f.Unicode && f.Style.Contains(fsBold);
    }
    EXPECT_TRUE(boldUnicode);
  }
  // A sheet that has Unicode styles keeps the stated choice among them: nothing is added.
  TDoc t;
  t.P.UnicodeMode = rvruMixed;
  t.Style.TextStyles()->AddItem()->Unicode = true;
  const int32_t before = t.Style.TextStyles()->Count();
  ASSERT_EQ(t.Import("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 \\u945?\\par}"), 0);
  EXPECT_EQ(t.Style.TextStyles()->Count(), before);
  EXPECT_EQ(t.Text(0), "\xCE\xB1");
}

} // namespace

// A run keeps its characters whatever text style it lands in: a style of another code page
// than the run's gets the run's characters in its own page, or its Unicode twin when that page
// cannot hold them; the RTF written back names the letters so that any reader reads them.
TEST(RtfBuilder, TextKeepsItsCharactersInAStyleOfAnotherCodePage) {
  const int before = plat::SystemCodePage();
  plat::SetSystemCodePage(1252);
  const char *rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1\\fcharset2 Symbol;}}"
                    "\\f0 \\'ea\\'eb\\'e8\\'e5\\'ed\\'f2 \\u1082?\\par\\f1 \\'b7\\par}";
  for (const TRVReaderStyleMode mode : {rvrsUseClosest, rvrsAddIfNeeded}) {
    SCOPED_TRACE(int(mode));
    TDoc t;
    t.P.UnicodeMode = rvruMixed;
    t.P.TextStyleMode = t.P.ParaStyleMode = mode;
    ASSERT_EQ(t.Import(rtf), 0);
    CheckInvariants(t);
    ASSERT_GE(t.D.ItemCount(), 2);
    EXPECT_EQ(t.Text(0), "\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82 \xD0\xBA");
    // The symbol font's byte is a glyph and stays the byte it was.
    const int32_t last = t.D.ItemCount() - 1;
    EXPECT_EQ(t.D.GetItemTextA(last), "\xB7");
    TMemoryStream out;
    ASSERT_TRUE(SaveRtfToStream(t.D, out));
    const std::string written = out.ToString();
    EXPECT_NE(written.find("\\u1082"), std::string::npos) << written;
  }
  plat::SetSystemCodePage(before);
}

namespace {

// RTF of N distinct formattings of one kind, each used once: text in N fonts, paragraphs of
// N indents, N lists of the list table, old-style numbering of N indents.
std::string ManyFormattings(const std::string &Kind, int N) {
  std::string rtf = R"({\rtf1{\fonttbl)";
  const int fonts = Kind == "fonts" ? N : 1;
  for (int i = 0; i < fonts; ++i) rtf += "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}";
  rtf += "}";
  if (Kind == "lists") {
    rtf += R"({\*\listtable)";
    for (int i = 0; i < N; ++i)
      rtf += R"({\list{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'00.;}{\levelnumbers\'01;}\li)" +
             std::to_string(30 * (i + 1)) + "\\f0}\\listid" + std::to_string(i + 1) + "}";
    rtf += R"(}{\*\listoverridetable)";
    for (int i = 0; i < N; ++i)
      rtf +=
          "{\\listoverride\\listid" + std::to_string(i + 1) + "\\listoverridecount0\\ls" + std::to_string(i + 1) + "}";
    rtf += "}";
  }
  for (int i = 0; i < N; ++i) {
    const std::string n = std::to_string(i);
    if (Kind == "fonts") rtf += "{\\f" + n + " w" + n + " }\\par ";
    else if (Kind == "paragraphs") rtf += "\\pard\\li" + std::to_string(30 * (i + 1)) + " w" + n + "\\par ";
    else if (Kind == "lists") rtf += "\\pard\\ls" + std::to_string(i + 1) + "\\ilvl0 w" + n + "\\par ";
    else
      rtf += "\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnindent" + std::to_string(400 + 30 * i) +
             "\\pnhang\\pnf0{\\pntxta .}}\\fi-360\\li360 w" + n + "\\par\\pard plain\\par ";
  }
  return rtf + "}";
}

// Each run, paragraph and list is compared with the styles that may equal it, not with every
// style added before it: the work grows as the formattings do (four times the formattings, about
// four times the comparisons), and the styles are those the comparison with every style gave.
TEST(RtfBuilder, AddingStylesAsNeededCostsLinearWork) {
  for (const std::string kind : {"fonts", "paragraphs", "lists", "old-style numbering"}) {
    SCOPED_TRACE(kind);
    auto run = [&](int N) {
      TDoc t;
      t.P.TextStyleMode = t.P.ParaStyleMode = rvrsAddIfNeeded;
      const int32_t texts = t.Style.TextStyles()->Count(), paras = t.Style.ParaStyles()->Count();
      uint64_t &work = TRVRTFReaderProperties::StyleMatchSteps();
      work = 0;
      EXPECT_EQ(t.Import(ManyFormattings(kind, N)), 0);
      if (kind == "fonts") EXPECT_EQ(t.Style.TextStyles()->Count(), texts + N);
      if (kind == "paragraphs") EXPECT_EQ(t.Style.ParaStyles()->Count(), paras + N);
      if (kind == "lists" || kind == "old-style numbering") EXPECT_EQ(t.Style.ListStyles()->Count(), N);
      // Read again into the same document (counted too): every formatting finds the style it got
      // the first time.
      const int32_t items = t.D.ItemCount();
      std::vector<std::pair<int32_t, int32_t>> first;
      for (int32_t i = 0; i < items; ++i) first.emplace_back(t.D.ItemAt(i)->StyleNo, t.D.ItemAt(i)->ParaNo);
      const int32_t allTexts = t.Style.TextStyles()->Count(), allParas = t.Style.ParaStyles()->Count(),
                    allLists = t.Style.ListStyles()->Count();
      EXPECT_EQ(t.Import(ManyFormattings(kind, N)), 0);
      EXPECT_EQ(t.Style.TextStyles()->Count(), allTexts);
      EXPECT_EQ(t.Style.ParaStyles()->Count(), allParas);
      EXPECT_EQ(t.Style.ListStyles()->Count(), allLists);
      for (int32_t i = 0; i < items && items + i < t.D.ItemCount(); ++i) {
        EXPECT_EQ(t.D.ItemAt(items + i)->StyleNo, first[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(t.D.ItemAt(items + i)->ParaNo, first[static_cast<std::size_t>(i)].second) << i;
      }
      CheckInvariants(t);
      return work;
    };
    const uint64_t small = run(300);
    const uint64_t large = run(1200);
    EXPECT_GT(small, 0u);
    EXPECT_LE(large, 5 * small) << small; // four times the formattings; quadratic work would be 16 times
  }
}

// Of several styles a run may take, the first in the style sheet is taken: font names compare
// without regard to case, and a style of the default character set serves any character set.
TEST(RtfBuilder, FirstMatchingStyleWinsWhenStylesAreAddedAsNeeded) {
  TDoc t;
  t.P.TextStyleMode = rvrsAddIfNeeded;
  TFontInfos &ts = *t.Style.TextStyles();
  const int32_t before = ts.Count();
  auto add = [&](const char *Name, TFontCharset Charset) {
    TFontInfo &f = *ts.AddItem();
    f.FontName = Name;
    f.Charset = Charset;
    f.Size = 10;
    return ts.Count() - 1;
  };
  const int32_t upper = add("GEORGIA", DEFAULT_CHARSET);
  add("Georgia", 204);
  const int32_t cyrillic = add("Courier", 204);
  add("courier", DEFAULT_CHARSET);
  ASSERT_EQ(t.Import(R"({\rtf1{\fonttbl{\f0\fcharset204 Georgia;}{\f1\fcharset204 Courier;}}\f0\fs20 a{\f1 b}})"), 0);
  ASSERT_EQ(t.D.ItemCount(), 2);
  EXPECT_EQ(t.D.ItemAt(0)->StyleNo, upper);
  EXPECT_EQ(t.D.ItemAt(1)->StyleNo, cyrillic);
  EXPECT_EQ(ts.Count(), before + 4);
}

} // namespace
