// List classes, similarity weights, shared routines and clipboard formats.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVClasses.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVMapWht.h"
#include "richdoc/model/RVStr.h"

namespace {

TEST(RVClassesLists, OwningListHandsOverObjects) {
  TRVList<std::string> l;
  l.Add(std::make_unique<std::string>("a"));
  l.Add(std::make_unique<std::string>("b"));
  std::unique_ptr<std::string> taken = l.DeleteWithoutFree(0);
  EXPECT_EQ(*taken, "a");
  EXPECT_EQ(l.Count(), 1);
  EXPECT_THROW(l.Items(5), EListError);
}

TEST(RVClassesLists, IntegerAndColourLists) {
  TRVIntegerList l = TRVIntegerList::CreateFilled(3, 7);
  EXPECT_EQ(l.Values(), (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(l.AddUnique(7), 0);
  EXPECT_EQ(l.AddUnique(9), 3);
  TRVIntegerList s;
  for (int32_t v : {5, INT32_MIN, INT32_MAX, -1, 0}) s.AddValue(v);
  s.SortAscending(); // values more than 2^31 apart still sort correctly
  EXPECT_EQ(s.Values(), (std::vector<int32_t>{INT32_MIN, -1, 0, 5, INT32_MAX}));
  TRVColorList c;
  c.AddUniqueColor(clNone);
  EXPECT_EQ(c.Count(), 0);
  c.AddUniqueColor(clRed);
  c.AddUniqueColor(clRed);
  EXPECT_EQ(c.Count(), 1);
}

TEST(RVMapWht, ValueAndColourScores) {
  const std::tuple<int32_t, int32_t, int32_t, int32_t> values[] = {
      {10, 5, 100, 50},
      {10, 10, 100, 100},
      {0, 0, 100, 100},
      {0, 3, 100, -200},
      {4, 5, 2, 2},                     // 1.5 rounds to 2 (halves to even)
      {4, 7, 2, 0},                     // 0.5 rounds to 0
      {0, INT32_MIN, 50000, INT32_MIN}, // limited, not wrapped
  };
  for (auto [o, n, w, r] : values) EXPECT_EQ(ValueSimilarity(o, n, w), r) << o << " " << n;
  EXPECT_EQ(ColorSimilarity(clRed, clRed, 3333, 3000), 3000);
  EXPECT_EQ(ColorSimilarity(clNone, clNone, 3333, 3000), 3 * 3333 + 3000);
  EXPECT_EQ(ColorSimilarity(clNone, clBlack, 3333, 3000), 0);
  // black vs white: all channels differ by 255, one light and one not
  EXPECT_EQ(ColorSimilarity(clBlack, clWhite, 255, 7), -3 * 255);
  EXPECT_EQ(ColorSimilarity(clWindowText, clBlack, 100, 9), 9); // system colour resolved
}

TEST(RVFuncs, ColourModes) {
  EXPECT_EQ(ForeColorForMode(clBtnFace, rvcmPrinterColor), 0xC0C0C0);
  EXPECT_EQ(ForeColorForMode(clRed, rvcmBlackOnWhite), 0);
  EXPECT_EQ(ForeColorForMode(clWhite, rvcmBlackAndWhite), 0xFFFFFF);
  EXPECT_EQ(BackColorForMode(clRed, rvcmBlackOnWhite), 0xFFFFFF);
  for (auto m : {rvcmColor, rvcmPrinterColor, rvcmGrayScale, rvcmBlackAndWhite, rvcmBlackOnWhite}) {
    EXPECT_EQ(ForeColorForMode(clNone, m), clNone);
    EXPECT_EQ(BackColorForMode(clNone, m), clNone);
  }
  EXPECT_EQ(GrayColor(clWhite), 0xFFFFFF);
  EXPECT_EQ(ColorLuminance(clRed), 76); // 76.5 rounds half to even
}

// A LOGPALETTE block of the given colours (version 0x300).
std::vector<uint8_t> LogPalette(const std::vector<TColor> &Colors) {
  std::vector<uint8_t> b = {0x00, 0x03, static_cast<uint8_t>(Colors.size()), static_cast<uint8_t>(Colors.size() >> 8)};
  for (TColor c : Colors)
    b.insert(b.end(), {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF), 0});
  return b;
}

// A JPEG picture takes the palette's colours; a 32-bit bitmap and a null palette change nothing.
TEST(RVFuncs, SetGraphicPaletteGivesJpegPicturesThePalettesColours) {
  const std::vector<uint8_t> pal = LogPalette({clBlack, clWhite, 0x0000C0});
  EXPECT_EQ(LogPaletteColors(pal.data()), (std::vector<TColor>{clBlack, clWhite, 0x0000C0}));
  EXPECT_TRUE(LogPaletteColors(nullptr).empty());
  TBitmap source(4, 2);
  QImage &px = source.Image();
  px.setPixelColor(0, 0, QColor(30, 30, 30));    // near black
  px.setPixelColor(1, 0, QColor(230, 220, 240)); // near white
  px.setPixelColor(2, 0, QColor(200, 10, 20));   // near the dark red entry
  auto jpeg = plat::CreateGraphic("TJPEGImage");
  ASSERT_NE(jpeg, nullptr);
  jpeg->Assign(source);
  SetGraphicPalette(*jpeg, nullptr);
  EXPECT_EQ(jpeg->Pixels()->pixelColor(0, 0), QColor(30, 30, 30));
  SetGraphicPalette(*jpeg, pal.data());
  EXPECT_EQ(jpeg->Width(), 4);
  EXPECT_EQ(jpeg->Pixels()->pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(jpeg->Pixels()->pixelColor(1, 0), QColor(255, 255, 255));
  EXPECT_EQ(jpeg->Pixels()->pixelColor(2, 0), QColor(192, 0, 0));
  TBitmap bitmap;
  bitmap.Assign(source);
  SetGraphicPalette(bitmap, pal.data());
  EXPECT_EQ(*bitmap.Pixels(), *source.Pixels());
}

// The copy is opaque 24-bit colour, or the display palette's colours, stretched to the box.
TEST(RVFuncs, DrawBitmapViaDIBDrawsAnOpaqueCopyStretched) {
  TBitmap source(3, 1);
  QImage &px = source.Image();
  px.setPixelColor(0, 0, QColor(200, 10, 20));
  px.setPixelColor(1, 0, QColor(10, 20, 200));
  px.setPixelColor(2, 0, QColor(10, 20, 200, 0)); // transparent: drawn opaque in its colour
  for (const bool palette : {false, true}) {
    SCOPED_TRACE(palette);
    TBitmap target(14, 6);
    target.Canvas().Brush().Color = clWhite;
    target.Canvas().FillRect({0, 0, 14, 6});
    const std::vector<uint8_t> pal = LogPalette({clBlack, clWhite, 0x0000FF, 0xFF0000});
    DrawBitmapViaDIB(target.Canvas(), 1, 2, source, 3, 12, palette ? pal.data() : nullptr);
    const QImage &out = *target.Pixels();
    EXPECT_EQ(out.pixelColor(0, 2), QColor(255, 255, 255)) << "left of the box";
    EXPECT_EQ(out.pixelColor(1, 1), QColor(255, 255, 255)) << "above the box";
    EXPECT_EQ(out.pixelColor(2, 3), palette ? QColor(255, 0, 0) : QColor(200, 10, 20));
    EXPECT_EQ(out.pixelColor(6, 4), palette ? QColor(0, 0, 255) : QColor(10, 20, 200));
    EXPECT_EQ(out.pixelColor(11, 4), palette ? QColor(0, 0, 255) : QColor(10, 20, 200)) << "not the white below";
    EXPECT_EQ(out.pixelColor(13, 4), QColor(255, 255, 255)) << "right of the box";
    EXPECT_EQ(out.pixelColor(6, 5), QColor(255, 255, 255)) << "below the box";
  }
  // Without the stretch flag a bitmap takes the same path; other pictures are not drawn.
  TBitmap target(4, 4);
  target.Canvas().Brush().Color = clWhite;
  target.Canvas().FillRect({0, 0, 4, 4});
  TRVDeviceScale scale;
  DrawGraphicScaled(target.Canvas(), 0, 0, false, source, scale, -1, -1);
  EXPECT_EQ(target.Pixels()->pixelColor(1, 0), QColor(10, 20, 200));
  EXPECT_EQ(target.Pixels()->pixelColor(2, 0), QColor(10, 20, 200));
}

TEST(RVFuncs, TextRoutines) {
  EXPECT_FALSE(IsUrl("www."));
  EXPECT_TRUE(IsUrl("WWW.x"));
  EXPECT_TRUE(IsUrl("mailto:a"));
  EXPECT_FALSE(IsEmailAddress("a.b@c"));
  EXPECT_TRUE(IsEmailAddress("a@b.c"));
  EXPECT_EQ(DecodePercentEscapes("%41%4a%4"), "AJ%4");
  EXPECT_EQ(RtfEscapeText("\xE9{", false, true), "\\'e9\\{");
  EXPECT_EQ(RtfEscapeText(std::string("\x95\xA0", 2), true, true), "\\bullet \\~");
  EXPECT_EQ(MakeHintAttribute(1, "a\"b"), "title=\"a'b\"");
  EXPECT_EQ(ExpandTabsAnsi("a\tb", 2), "a  b");
  EXPECT_EQ(FindCharInBuffer("abc", 'c', 2), 0);
  EXPECT_EQ(FindCharInBuffer(nullptr, 'c', 2), 0);
  TMemoryStream m;
  WriteRtfUnicodeText(m, std::string("\x2D\x4E\x01\xFF\x13\x20", 6), 1252, false, false);
  EXPECT_EQ(m.ToString(), "\\u20013 \\u-255 \\endash ");
}

TEST(RVFuncs, ScalingAndTags) {
  const TRVDeviceScale s{96, 96, 600, 300};
  EXPECT_EQ(ScreenToDeviceX(10, s), 63); // 62.5 rounds away from zero
  EXPECT_EQ(ScreenToDeviceY(10, s), 31);
  EXPECT_EQ(DeviceToScreenX(600, s), 96);
  TRVTag a, b;
  EXPECT_TRUE(TagsEqual(a, b, true));
  a.Str = "x";
  EXPECT_FALSE(TagsEqual(a, b, true));
  b.Str = "x";
  EXPECT_TRUE(TagsEqual(a, b, true));
}

TEST(RVStr, FormatsRegisterOnceByName) {
  RegisterRVClipboardFormats();
  const TClipboardFormat rvf = CFRV_RVF;
  RegisterRVClipboardFormats();
  EXPECT_EQ(CFRV_RVF, rvf);
  EXPECT_EQ(ClipboardFormatName(CFRV_RVF), "RichPane Format");
  EXPECT_EQ(ClipboardFormatName(CFRV_URL), "UniformResourceLocator");
  EXPECT_NE(CFRV_RTF, CFRV_HTML);
}

} // namespace

// Field text stays inside its instruction group: braces are escaped once for RTF, backslashes
// doubled for the field and again for RTF.
TEST(RVFuncs, FieldTextKeepsBracesInsideTheField) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"\\{", "\\\\\\\\\\{"},
      {"a}b{c", "a\\}b\\{c"},
      {"c:\\x", "c:\\\\\\\\x"},
      {"\xE9\x01", "\\'e9\\'01"},
  };
  for (const auto &c : cases) {
    const std::string r = RtfEscapeFieldText(c.In);
    EXPECT_EQ(r, c.Out) << c.In;
    // Every brace left in the output is escaped: the group structure is untouched.
    int depth = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r[i] == '\\') ++i;
      else if (r[i] == '{') ++depth;
      else if (r[i] == '}') --depth;
      EXPECT_EQ(depth, 0) << c.In;
    }
  }
}
