// The RTF writer: byte-exact output for small documents, list tables, escaping of outside
// text, and documents that survive a trip through RTF and back.
#include <gtest/gtest.h>

#include <random>

#include "RtfTestUtil.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"

namespace {

// A style sheet with one text style (Arial 10, charset 0) and one plain paragraph style.
struct TDoc : rtftest::TRtfDoc {
  TDoc() {
    Style.DefCodePage = 1252;
    TFontInfos &ts = *Style.TextStyles();
    while (ts.Count() > 1) ts.Delete(ts.Count() - 1);
    ts.Items(0)->FontName = "Arial";
    ts.Items(0)->Size = 10;
    ts.Items(0)->Charset = 0;
    TParaInfos &ps = *Style.ParaStyles();
    while (ps.Count() > 1) ps.Delete(ps.Count() - 1);
    P.TextStyleMode = rvrsAddIfNeeded;
    P.ParaStyleMode = rvrsAddIfNeeded;
    P.UnicodeMode = rvruOnlyUnicode;
  }
  std::string Rtf(bool SelectionOnly = false) {
    TMemoryStream s;
    EXPECT_TRUE(SaveRtfToStream(D, s, SelectionOnly));
    return std::string(s.View());
  }
};

const std::string kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\deflang1033\\deflangfe1033{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;\\red0\\green255\\blue0;"
    "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;\\red255\\green255\\blue255;"
    "\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;\\red128\\green0\\blue128;"
    "\\red128\\green0\\blue0;\\red128\\green128\\blue0;\\red128\\green128\\blue128;\\red192\\green192\\blue192;}";

TEST(RtfWriter, GoldenDocuments) {
  {
    TDoc t;
    t.D.AddTextItem("Hi", 0, 0);
    EXPECT_EQ(t.Rtf(), kHeader + "\r\n\r\n\\uc1\r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\plain \\f0\\fs20 Hi}");
  }
  {
    TDoc t;
    t.Style.TextStyles()->Items(0)->VShift = -25;
    t.D.AddTextItem("x", 0, 0);
    EXPECT_EQ(t.Rtf(),
              kHeader + "\r\n\r\n\\uc1\r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\plain \\f0\\sub\\fs40 x}");
  }
  {
    // An empty document on its own is still a valid RTF document.
    TDoc t;
    EXPECT_EQ(t.Rtf(), kHeader + "\r\n\r\n\\uc1}");
    EXPECT_EQ(t.Rtf(true), "");
  }
  {
    // A break after a paragraph: the paragraph is ended, the break writes its own.
    TDoc t;
    t.D.AddTextItem("a", 0, 0);
    t.D.AddBreakEx(1, 0, clNone, TRVTag{});
    const std::string r = t.Rtf();
    EXPECT_NE(r.find(" a\r\n\\par \\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\pard\\plain\\fs6\\brdrb"),
              std::string::npos)
        << r;
  }
  {
    // No code page in the style sheet: the system's, never 0.
    TDoc t;
    t.Style.DefCodePage = 0;
    EXPECT_EQ(t.Rtf().find("\\ansicpg0"), std::string::npos);
  }
}

TEST(RtfWriter, ListTableHasNineLevelsAndFreshIds) {
  TDoc t;
  TRVListInfo &l = *t.Style.ListStyles()->AddItem();
  for (int i = 0; i < 3; ++i) {
    TRVListLevel &lv = *l.Levels().AddItem();
    lv.ListType = i == 2 ? rvlstLowerRoman : rvlstDecimal;
    lv.FormatString = i == 0 ? "%0:s." : "%0:s.%" + std::to_string(i) + ":s";
    lv.LeftIndent = 24 * (i + 1);
  }
  t.D.AddItem("", TRVMarkerItemInfo::CreateForList(&t.D, 0, 0, 1, false));
  t.D.AddTextItem("one", 0, -1);
  const std::string a = t.Rtf(), b = t.Rtf();
  std::size_t levels = 0;
  for (std::size_t p = a.find("{\\listlevel"); p != std::string::npos; p = a.find("{\\listlevel", p + 1)) ++levels;
  EXPECT_EQ(levels, 9u);
  // Levels 4-9 repeat level 3.
  const std::string third = "{\\listlevel\\levelnfc2\\leveljc0\\li1080";
  std::size_t repeats = 0;
  for (std::size_t p = a.find(third); p != std::string::npos; p = a.find(third, p + 1)) ++repeats;
  EXPECT_EQ(repeats, 7u);
  EXPECT_NE(a.find("{\\leveltext\\'03\\'00.\\'01;}{\\levelnumbers\\'01\\'03;}"), std::string::npos) << a;
  EXPECT_NE(a.find("\\ls1\\ilvl0 "), std::string::npos);
  auto ids = [](const std::string &S) { return S.substr(S.find("\\listtemplateid"), 40); };
  EXPECT_NE(ids(a), ids(b));
  // The list comes back as the same list style.
  TDoc u;
  ASSERT_EQ(u.Import(a), 0);
  ASSERT_EQ(u.Style.ListStyles()->Count(), 1);
  EXPECT_EQ(u.Style.ListStyles()->Items(0)->Levels().Items(1)->FormatString, "%s.%1:s");
}

// The formatting a trip through RTF keeps: text, item kinds, paragraph flags, the main
// character and paragraph properties. (Known losses: charsets of fonts the RTF names without
// one, styles' names and hover colours, tags other than hyperlink targets.)
std::string Normalised(TDoc &T) {
  std::string r;
  for (int32_t i = 0; i < T.D.ItemCount(); ++i) {
    TCustomRVItemInfo *it = T.D.ItemAt(i);
    r += it->IsContinuation() ? "+" : (it->HasLineBreakBefore() ? "/" : "\n");
    const TParaInfo &p = *T.Style.ParaStyles()->ItemAt(it->ParaNo);
    if (!it->IsContinuation())
      r += "[a" + std::to_string(p.Alignment) + " l" + std::to_string(p.LeftIndent) + " f" +
           std::to_string(p.FirstIndent) + " b" + std::to_string(p.SpaceBefore) + "]";
    if (it->IsText()) {
      const TFontInfo &f = *T.Style.TextStyles()->ItemAt(it->StyleNo);
      r += "<" + f.FontName + " " + std::to_string(f.Size) + " " + std::to_string(f.Style.Bits()) + " " +
           std::to_string(f.Color) + " " + std::to_string(f.VShift) + (f.Jump ? " jump" : "") + ">" +
           plat::Utf16ToUtf8(T.D.GetItemTextW(i));
      if (it->Tag.Str) r += "{" + *it->Tag.Str + "}";
    } else if (auto *m = dynamic_cast<TRVMarkerItemInfo *>(it)) {
      r += "#marker " + std::to_string(m->ListNo) + "/" + std::to_string(m->Level) + " " + m->MarkerText;
    } else {
      r += "#" + std::to_string(it->StyleNo);
    }
  }
  return r;
}

TEST(RtfWriter, DocumentsSurviveTheRoundTrip) {
  const char *const inputs[] = {
      R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier New;}}{\colortbl;\red255\green0\blue0;})"
      R"(\f0\fs20 plain {\b bold} {\i\cf1 red italic}\line next line\par)"
      R"(\pard\qc\li720\fi-360\sb120 {\f1\fs28 big} {\sub low}{\super high}\tab tab\par)"
      R"(\pard\qr right\par})",
      R"({\rtf1{\fonttbl{\f0 Arial;}}\f0 x\u1044?\u20013?y\par\par z\par})",
      R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Symbol;}})"
      R"({\*\listtable{\list\listtemplateid1)"
      R"({\listlevel\levelnfc0\levelstartat3{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720\f0})"
      R"({\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}{\levelnumbers;}\fi-360\li1440\f1}\listid7}})"
      R"({\*\listoverridetable{\listoverride\listid7\listoverridecount0\ls1}})"
      R"(\pard\fi-360\li720\ls1 one\par\pard\fi-360\li1440\ls1\ilvl1 two\par\pard\fi-360\li720\ls1 three\par)"
      R"(\pard {\field{\*\fldinst HYPERLINK "http://x/y"}{\fldrslt link}} after\par})",
  };
  for (const char *in : inputs) {
    TDoc a;
    a.D.SetOptions(a.D.GetOptions() | rvoTagsArePChars);
    ASSERT_EQ(a.Import(in), 0);
    const std::string rtf = a.Rtf();
    TDoc b;
    b.D.SetOptions(b.D.GetOptions() | rvoTagsArePChars);
    ASSERT_EQ(b.Import(rtf), 0) << rtf;
    EXPECT_EQ(Normalised(b), Normalised(a)) << rtf;
  }
}

TEST(RtfWriter, OutsideTextIsEscaped) {
  std::mt19937 rng(12345);
  auto randomUnits = [&](int N, bool Ascii) {
    std::u16string s;
    std::uniform_int_distribution<int> any(1, 0xD7FF), ascii(1, 0x7E);
    for (int i = 0; i < N; ++i) s.push_back(static_cast<char16_t>(Ascii ? ascii(rng) : any(rng)));
    return s;
  };
  for (int round = 0; round < 40; ++round) {
    TDoc a;
    a.D.SetOptions(a.D.GetOptions() | rvoTagsArePChars);
    // Any ASCII but the ';' that ends a font table entry however it is written.
    std::string font = plat::Utf16ToUtf8(randomUnits(6, true));
    for (char &c : font)
      if (c == ';') c = ':';
    a.Style.TextStyles()->Items(0)->FontName = font;
    TFontInfo &uni = *a.Style.TextStyles()->AddItem();
    uni.Assign(*a.Style.TextStyles()->Items(0));
    uni.Unicode = true;
    TFontInfo &jump = *a.Style.TextStyles()->AddItem();
    jump.Assign(uni);
    jump.Jump = true;
    a.Style.TextStyles()->Items(0)->SetStyleName(plat::Utf16ToUtf8(randomUnits(5, true)));
    std::u16string text = randomUnits(20, false);
    for (char16_t &c : text)
      if (c < 0x20) c = u'x'; // control characters are not text
    a.D.AddTextItem(plat::Utf16ToLEBytes(text), 1, 0);
    std::string target = plat::Utf16ToUtf8(randomUnits(12, true));
    for (char &c : target)
      if (c == '"' || c == '%' || c == ' ') c = '_'; // a quoted field argument ends at these
    a.D.AddTextItem(plat::Utf16ToLEBytes(u"link"), 2, -1);
    a.D.ItemAt(1)->Tag.Str = "http://" + target;
    a.D.SetRTFOptions(a.D.GetRTFOptions() | rvrtfSaveStyleSheet);
    const std::string rtf = a.Rtf();
    TDoc b;
    b.D.SetOptions(b.D.GetOptions() | rvoTagsArePChars);
    ASSERT_EQ(b.Import(rtf), 0) << rtf;
    ASSERT_GE(b.D.ItemCount(), 2) << rtf;
    EXPECT_EQ(b.D.GetItemTextW(0), text) << rtf;
    EXPECT_EQ(b.Style.TextStyles()->ItemAt(b.D.ItemAt(0)->StyleNo)->FontName, a.Style.TextStyles()->Items(0)->FontName)
        << rtf;
    ASSERT_TRUE(b.D.ItemAt(b.D.ItemCount() - 1)->Tag.Str) << rtf;
    EXPECT_EQ(*b.D.ItemAt(b.D.ItemCount() - 1)->Tag.Str, "http://" + target) << rtf;
  }
}

// The bytes of a multi-byte character are written as \'xx each, never as \bullet or \~ (a
// Shift-JIS character whose bytes hold 0x95 or 0xA0 is no bullet and no blank): in the
// fallback of \uN and in the text of an 8-bit style alike.
TEST(RtfWriter, MultiByteCharactersAreWrittenAsTheirBytes) {
  const std::u16string text = u"\u6E21\u90E8\u5BCC\u54C9\u8868\u3042";
  std::string escaped; // each byte of the text in Shift-JIS as \'xx
  for (char b : plat::UnicodeToCodePage(932, text)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(b));
    escaped += hex;
  }
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "Unicode text, 8-bit fallback" : "8-bit text");
    TDoc a;
    a.Style.DefCodePage = unicode ? 1252 : 932;
    a.Style.TextStyles()->Items(0)->Charset = 128;
    a.Style.TextStyles()->Items(0)->Unicode = unicode;
    a.D.SetRTFOptions(a.D.GetRTFOptions() | rvrtfDuplicateUnicode);
    a.D.AddTextItem(unicode ? plat::Utf16ToLEBytes(text) : plat::UnicodeToCodePage(932, text), 0, 0);
    const std::string rtf = a.Rtf();
    EXPECT_EQ(rtf.find("\\bullet"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("\\~"), std::string::npos) << rtf;
    std::string bytes; // the 8-bit text the output holds: \uN and its \ucN left out
    for (size_t i = 0; i < rtf.size();) {
      if (rtf.compare(i, 2, "\\'") == 0) {
        bytes += rtf.substr(i, 4);
        i += 4;
      } else {
        ++i;
      }
    }
    EXPECT_EQ(bytes, escaped) << rtf;
    TDoc b;
    ASSERT_EQ(b.Import(rtf), 0) << rtf;
    EXPECT_EQ(b.D.GetItemTextW(0), text) << rtf;
  }
}

// A font of the default charset holds bytes of the header's code page, and the font table
// says which charset that is: a reader that takes charset 1 by its own system's page (or by
// none) would read other letters. Fonts with a charset of their own keep it.
TEST(RtfWriter, DefaultCharsetIsWrittenAsTheHeaderPagesCharset) {
  struct TCase {
    int DefCodePage, Charset;
    std::string Bytes, Font, Escaped;
  } const cases[] = {
      {1252, 1, "\x93hi\x94", "\\fcharset0 Arial;", "\\'93hi\\'94"},
      {1251, 1, "\xc4\xe0", "\\fcharset204 Arial;", "\\'c4\\'e0"},
      {1250, 1, "\x8a", "\\fcharset238 Arial;", "\\'8a"},
      {932, 1, "\x82\xa0", "\\fcharset128 Arial;", "\\'82\\'a0"},
      {1252, 2, "\xb7", "\\fcharset2 Arial;", "\\'b7"},
      {1252, 0, "\xe9", "\\fcharset0 Arial;", "\\'e9"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.DefCodePage) + ", charset " + std::to_string(c.Charset));
    TDoc a;
    a.Style.DefCodePage = c.DefCodePage;
    a.Style.TextStyles()->Items(0)->Charset = c.Charset;
    a.D.AddTextItem(c.Bytes, 0, 0);
    const std::string rtf = a.Rtf();
    EXPECT_NE(rtf.find("{\\f0\\fnil" + c.Font + "}"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("\\fcharset1 "), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\f0\\fs20 " + c.Escaped + "}"), std::string::npos) << rtf;
    TDoc b;
    b.Style.DefCodePage = c.DefCodePage;
    ASSERT_EQ(b.Import(rtf), 0) << rtf;
    // A symbol font's byte reads back as the font's glyph U+F000 + byte, in any code page.
    const std::u16string expected =
        c.Charset == SYMBOL_CHARSET
            ? std::u16string(1, static_cast<char16_t>(0xF000 + static_cast<uint8_t>(c.Bytes[0])))
            : RawToWide(AnsiToRawUnicode(c.DefCodePage, c.Bytes));
    EXPECT_EQ(b.D.GetItemTextW(0), expected) << rtf;
  }
}

// UTF-16 text may hold a surrogate without its partner (an RTF body can give one): it is
// written as U+FFFD, which every reader takes as one character, where a lone surrogate makes
// some readers drop the letter after it. Pairs are written as they are.
TEST(RtfWriter, UnpairedSurrogatesAreWrittenAsReplacementCharacters) {
  struct TCase {
    std::u16string Text;
    std::string Body;
  } const cases[] = {
      {u"a\xD835unpaired", "a\\u-3 ?unpaired"},
      {u"a\xDC3B"
       u"b",
       "a\\u-3 ?b"},
      {u"\xD835\xDC3B\xD835", "\\u-10187 ?\\u-9157 ?\\u-3 ?"},
      {u"\xDC3B\xD835z", "\\u-3 ?\\u-3 ?z"},
  };
  for (const TCase &c : cases) {
    TDoc a;
    a.Style.TextStyles()->Items(0)->Unicode = true;
    a.D.SetRTFOptions(a.D.GetRTFOptions() | rvrtfDuplicateUnicode);
    a.D.AddTextItem(plat::Utf16ToLEBytes(c.Text), 0, 0);
    const std::string rtf = a.Rtf();
    EXPECT_NE(rtf.find("\\f0\\fs20 " + c.Body + "}"), std::string::npos) << rtf;
  }
}

} // namespace

namespace {

// An enhanced metafile that draws more than a bitmap keeps its records: it goes as \emfblip
// even when old-style metafiles are asked for, and comes back byte for byte.
TEST(RtfWriter, EnhancedMetafileKeepsItsRecords) {
  std::string emf;
  auto put32 = [&emf](uint32_t v) {
    for (int i = 0; i < 4; ++i) emf.push_back(char((v >> (8 * i)) & 0xFF));
  };
  put32(1); // header record
  put32(88);
  for (uint32_t v : {0u, 0u, 95u, 47u, 0u, 0u, 2540u, 1270u}) put32(v); // bounds, frame (0.01 mm)
  put32(0x464D4520);                                                    // " EMF"
  for (int i = 0; i < 11; ++i) put32(0);
  for (uint32_t v : {27u, 16u, 10u, 10u}) put32(v);    // MoveToEx: a vector record
  for (uint32_t v : {14u, 20u, 0u, 0u, 20u}) put32(v); // end of file
  TDoc t;
  ASSERT_EQ(t.Import("{\\rtf1{\\pict\\emfblip " + rtftest::Hex(emf) + "}}"), 0);
  ASSERT_EQ(t.D.ItemCount(), 1);
  ASSERT_EQ(t.D.GetRTFOptions() & rvrtfSaveEMFAsWMF, rvrtfSaveEMFAsWMF);
  const std::string rtf = t.Rtf();
  EXPECT_NE(rtf.find("\\emfblip\\picw2540\\pich1270 010000005800"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("\\wmetafile"), std::string::npos) << rtf;
  TDoc u;
  ASSERT_EQ(u.Import(rtf), 0);
  ASSERT_EQ(u.D.ItemCount(), 1);
  auto *g = dynamic_cast<TRVGraphicItemInfo *>(u.D.ItemAt(0));
  ASSERT_TRUE(g && g->Image);
  EXPECT_EQ(g->Image->ClassName(), "TMetafile");
  TMemoryStream out;
  g->Image->SaveToStream(out);
  EXPECT_EQ(out.ToString(), emf);
}

// Markers of picture and image-list levels write their image instead of a list text; a
// counter level writes the image its number picks.
TEST(RtfWriter, PictureMarkersWriteTheirImage) {
  struct TList : TCustomImageList {
    int32_t Width() const override { return 4; }
    int32_t Height() const override { return 2; }
    int32_t Count() const override { return 3; }
    void DrawEx(TCanvas &, int32_t, int32_t, int32_t, TColor, TColor, uint32_t) override {}
    std::unique_ptr<TBitmap> GetBitmap(int32_t Index) override {
      asked.push_back(Index);
      return std::make_unique<TBitmap>(4 + Index, 2);
    }
    mutable std::vector<int32_t> asked;
  } images;
  const struct {
    TRVListType Type;
    int32_t Counter;
    const char *Size;
    std::vector<int32_t> Asked;
  } cases[] = {
      {rvlstPicture, 1, "\\picw3\\pich2", {}},
      {rvlstImageList, 2, "\\picw5\\pich2", {1}},
      {rvlstImageListCounter, 2, "\\picw6\\pich2", {2}},
  };
  for (const auto &c : cases) {
    TDoc t;
    TRVListLevel &lv = *t.Style.ListStyles()->AddItem()->Levels().AddItem();
    lv.ListType = c.Type;
    lv.ImageList = &images;
    lv.ImageIndex = 1;
    TPicture pic;
    pic.SetGraphic(std::make_unique<TBitmap>(3, 2));
    lv.SetPicture(&pic);
    images.asked.clear();
    auto m = TRVMarkerItemInfo::CreateForList(&t.D, 0, 0, 1, false);
    m->Counter = c.Counter;
    t.D.AddItem("", std::move(m));
    t.D.AddTextItem("x", 0, -1);
    const std::string rtf = t.Rtf();
    EXPECT_EQ(rtf.find("\\listtext"), std::string::npos) << rtf;
    const std::size_t at = rtf.find("{\\pict");
    ASSERT_NE(at, std::string::npos) << rtf;
    EXPECT_NE(rtf.find(c.Size, at), std::string::npos) << rtf;
    EXPECT_EQ(images.asked, c.Asked);
  }
}

TEST(RtfWriter, PicturesGoAsDibAndComeBack) {
  TDoc t;
  auto bmp = std::make_unique<TBitmap>(3, 2);
  auto item = TRVGraphicItemInfo::CreateWithImage(&t.D, std::move(bmp), 0);
  item->ImageWidth = 6; // stretched twice as wide
  t.D.AddItem("", std::move(item));
  const std::string rtf = t.Rtf();
  const std::size_t at = rtf.find("{\\pict");
  ASSERT_NE(at, std::string::npos) << rtf;
  EXPECT_EQ(rtf.substr(at, 19), "{\\pict\\picscalex200") << rtf;
  EXPECT_NE(rtf.find("\\picw3\\pich2\\picwgoal45\\pichgoal30 ", at), std::string::npos) << rtf;
  TDoc u;
  ASSERT_EQ(u.Import(rtf), 0);
  ASSERT_EQ(u.D.ItemCount(), 1);
  auto *g = dynamic_cast<TRVGraphicItemInfo *>(u.D.ItemAt(0));
  ASSERT_TRUE(g && g->Image);
  EXPECT_EQ(g->Image->Width(), 3);
  EXPECT_EQ(g->Image->Height(), 2);
  EXPECT_EQ(g->ImageWidth, 6);
  // No graphic: nothing.
  TMemoryStream s;
  WriteRtfPicture(s, nullptr, 0, 0, 0, 15);
  EXPECT_EQ(s.Size(), 0);
}

// A document with a selection of its own and an application that answers for controls.
struct TAppDoc : TRVRootData {
  using TRVRootData::TRVRootData;
  int32_t SelStart = -1, SelStartOffs = 0, SelEnd = -1, SelEndOffs = 0;
  std::string ControlRtf;
  std::vector<int32_t> FormatsAsked;
  void GetSelectionBounds(int32_t, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs,
                          TRVStoreSubRVData *&StartPart, TRVStoreSubRVData *&EndPart) override {
    StartNo = SelStart;
    StartOffs = SelStartOffs;
    EndNo = SelEnd;
    EndOffs = SelEndOffs;
    StartPart = EndPart = nullptr;
  }
  bool FireSaveComponentToFile(TCustomRVData &, TControl *, int32_t SaveFormat, bool, std::string &Text) override {
    FormatsAsked.push_back(SaveFormat);
    Text = ControlRtf;
    return !Text.empty();
  }
};

struct TAppFixture {
  TRVStyle Style;
  TAppDoc D{&Style};
  TAppFixture() {
    Style.DefCodePage = 1252;
    TFontInfos &ts = *Style.TextStyles();
    while (ts.Count() > 1) ts.Delete(ts.Count() - 1);
    ts.Items(0)->FontName = "Arial";
    ts.Items(0)->Size = 10;
    TParaInfos &ps = *Style.ParaStyles();
    while (ps.Count() > 1) ps.Delete(ps.Count() - 1);
  }
  std::string Rtf(bool SelectionOnly = false) {
    TMemoryStream s;
    EXPECT_TRUE(SaveRtfToStream(D, s, SelectionOnly));
    return std::string(s.View());
  }
};

TEST(RtfWriter, ControlWritesTheRtfTheApplicationGives) {
  const struct {
    std::string Answer, Body;
  } cases[] = {
      {"{\\b ctl}", "\\plain \\f0\\fs20 a{\\b ctl}\\plain \\f0\\fs20 b}"},
      // No answer: the control leaves nothing behind.
      {"", "\\plain \\f0\\fs20 a\\plain \\f0\\fs20 b}"},
  };
  for (const auto &c : cases) {
    TAppFixture t;
    t.D.ControlRtf = c.Answer;
    t.D.AddTextItem("a", 0, 0);
    auto ci = std::make_unique<TRVControlItemInfo>(&t.D);
    ci->Control = std::make_unique<TControl>();
    ci->ParaNo = -1; // continues the paragraph
    t.D.AddItem("ctl", std::move(ci));
    t.D.AddTextItem("b", 0, -1);
    const std::string r = t.Rtf();
    EXPECT_EQ(r.substr(r.size() - c.Body.size()), c.Body) << r;
    EXPECT_EQ(t.D.FormatsAsked, std::vector<int32_t>{2});
    // The plain-text form asks for format 0.
    t.D.FormatsAsked.clear();
    t.D.ItemAt(1)->SaveText(&t.D, 1, 80, false);
    EXPECT_EQ(t.D.FormatsAsked, std::vector<int32_t>{0});
  }
}

TEST(RtfWriter, SelectionInsideAListParagraphKeepsItsMarker) {
  auto make = [](TAppFixture &T) {
    TRVListInfo &l = *T.Style.ListStyles()->AddItem();
    TRVListLevel &lv = *l.Levels().AddItem();
    lv.ListType = rvlstBullet;
    lv.FormatString = "*";
    T.D.AddItem("", TRVMarkerItemInfo::CreateForList(&T.D, 0, 0, 1, false));
    T.D.AddTextItem("one", 0, -1);
    T.D.AddTextItem("two", 0, 0);
  };
  const struct {
    int32_t Start, StartOffs;
    std::size_t Markers;
    const char *Text;
  } cases[] = {
      {1, 2, 1, " ne"},  // starts inside the paragraph: its marker comes first
      {0, 0, 1, " one"}, // starts at the marker: written once, as part of the body
      {2, 1, 0, " tw"},  // a paragraph without a marker
  };
  for (const auto &c : cases) {
    TAppFixture t;
    make(t);
    t.D.SelStart = c.Start;
    t.D.SelStartOffs = c.StartOffs;
    t.D.SelEnd = 2;
    t.D.SelEndOffs = 3;
    const std::string r = t.Rtf(true);
    std::size_t markers = 0;
    for (std::size_t p = r.find("{\\listtext"); p != std::string::npos; p = r.find("{\\listtext", p + 1)) ++markers;
    EXPECT_EQ(markers, c.Markers) << r;
    const std::size_t text = r.find(c.Text);
    ASSERT_NE(text, std::string::npos) << r;
    if (c.Markers) EXPECT_LT(r.find("\\ls1\\ilvl0 "), text) << r;
    // Read back, the selected part of the list paragraph is a list paragraph again.
    TDoc u;
    ASSERT_EQ(u.Import(r), 0);
    EXPECT_EQ(u.D.ItemAt(0)->StyleNo == StyleNoListMarker, c.Markers == 1) << r;
    // The paragraph after a partly selected one stays a paragraph of its own.
    if (c.Start < 2) {
      int32_t paragraphs = 0;
      for (int32_t i = 0; i < u.D.ItemCount(); ++i)
        if (u.D.ItemAt(i)->StartsParagraph()) ++paragraphs;
      EXPECT_EQ(paragraphs, 2) << r;
    }
  }
}

TEST(RtfWriter, ExtraRtfGoesToItsArea) {
  TDoc t;
  t.D.AddTextItem("Hi", 0, 0);
  struct TCall {
    TRVRTFSaveArea Area;
    int32_t I1, I2;
    bool InSheet;
  };
  std::vector<TCall> calls;
  TRVRtfWriteHooks hooks;
  hooks.OnSaveRtfExtra = [&](TRVRTFSaveArea Area, const void *Obj, int32_t I1, int32_t I2, bool InSheet,
                             std::string &Extra) {
    calls.push_back({Area, I1, I2, InSheet});
    if (Area == rv_rtfs_TextStyle) EXPECT_EQ(Obj, t.Style.TextStyles()->Items(0));
    if (Area == rv_rtfs_ParaStyle) EXPECT_EQ(Obj, t.Style.ParaStyles()->Items(0));
    Extra = "\\x" + std::to_string(Area) + (InSheet ? "s" : "");
  };
  TMemoryStream s;
  ASSERT_TRUE(SaveRtfToStream(t.D, s, false, clNone, hooks));
  const std::string r(s.View());
  EXPECT_NE(r.find("}\r\n\\x4\r\n\\uc1"), std::string::npos) << r;
  EXPECT_NE(r.find("\\itap0\\x1 \\plain \\f0\\fs20\\x0 Hi}"), std::string::npos) << r;
  for (const TCall &c : calls) {
    EXPECT_FALSE(c.InSheet);
    if (c.Area != rv_rtfs_Doc) EXPECT_EQ(c.I1, 0);
    EXPECT_EQ(c.I2, -1);
  }
  // Styles written to the style sheet say so.
  t.D.SetRTFOptions(t.D.GetRTFOptions() | rvrtfSaveStyleSheet);
  TMemoryStream s2;
  ASSERT_TRUE(SaveRtfToStream(t.D, s2, false, clNone, hooks));
  const std::string r2(s2.View());
  EXPECT_NE(r2.find("{\\s0"), std::string::npos) << r2;
  EXPECT_NE(r2.find("\\x1s "), std::string::npos) << r2;
  EXPECT_NE(r2.find("\\x0s "), std::string::npos) << r2;
}

} // namespace
