// Pictures read from RTF, laid out, printed and written back: a run-length bitmap (kept as a
// metafile for its player) takes the size the same bitmap uncompressed takes, everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

void Put16(std::string &S, uint32_t V) {
  S.push_back(static_cast<char>(V & 0xFF));
  S.push_back(static_cast<char>((V >> 8) & 0xFF));
}
void Put32(std::string &S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

std::string Hex(std::string_view B) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (char c : B) {
    r.push_back(d[static_cast<uint8_t>(c) >> 4]);
    r.push_back(d[static_cast<uint8_t>(c) & 15]);
  }
  return r;
}

// A packed 6 x 4 bitmap of 8 bits a pixel (four colours), run-length encoded or not; both
// hold the same pixels.
std::string Dib(bool RunLength) {
  const std::string runs("\x06\x02\x00\x00\x06\x01\x00\x00\x06\x03\x00\x00\x06\x00\x00\x01", 16);
  std::string bits;
  for (int8_t c : {2, 1, 3, 0}) bits += std::string(6, static_cast<char>(c)) + std::string(2, '\0');
  const std::string &data = RunLength ? runs : bits;
  std::string d;
  for (uint32_t v : {40u, 6u, 4u}) Put32(d, v);
  Put16(d, 1);
  Put16(d, 8);
  for (uint32_t v : {RunLength ? 1u : 0u, uint32_t(data.size()), 0u, 0u, 4u, 0u}) Put32(d, v);
  for (uint32_t v : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0u}) Put32(d, v);
  return d + data;
}

// A WMF (no placeable header) whose only drawing record stretches Dib over 0,0 - 6,4 of a
// window of that size.
std::string Wmf(const std::string &Dib) {
  std::string win, rec;
  Put32(win, 5);
  for (uint32_t v : {0x020Cu, 4u, 6u}) Put16(win, v); // SetWindowExt, height then width
  Put32(rec, static_cast<uint32_t>((28 + Dib.size() + 1) / 2));
  Put16(rec, 0x0F43);
  for (uint32_t v : {0x0020u, 0x00CCu, 0u, 4u, 6u, 0u, 0u, 4u, 6u, 0u, 0u}) Put16(rec, v);
  rec += Dib;
  if (rec.size() % 2) rec.push_back('\0');
  const std::string body = win + rec;
  std::string w;
  for (uint32_t v : {1u, 9u, 0x300u}) Put16(w, v);
  Put32(w, static_cast<uint32_t>((18 + body.size() + 6) / 2));
  Put16(w, 0);
  Put32(w, static_cast<uint32_t>(rec.size() / 2));
  Put16(w, 0);
  w += body;
  for (uint32_t v : {3u, 0u, 0u}) Put16(w, v);
  return w;
}

// The picture read into a laid-out document (96 ppi) and printed at 192 ppi.
struct TShown {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TRVRTFReaderProperties P;
  TRVPrint Print;
  TTestCanvas Printer{192, {4000, 4000}};
  int Result = -1;
  explicit TShown(std::string_view Rtf) {
    P.PixelsPerInch = 96;
    D.RTFReadProperties = &P;
    TReadOnlyMemoryStream s(Rtf);
    Result = D.ImportRtf(s);
    D.Width = 400;
    D.Format();
    Print.LeftMarginMM = Print.TopMarginMM = Print.RightMarginMM = Print.BottomMarginMM = 0;
    if (Print.AssignSource(D, Style)) Print.FormatPages(Printer, 2000, 2000);
  }
  TRVGraphicItemInfo *Item() { return D.ItemCount() == 1 ? dynamic_cast<TRVGraphicItemInfo *>(D.ItemAt(0)) : nullptr; }
  // Width x height of the item, of its draw item on screen and of its draw item in print.
  std::string Sizes() {
    TRVGraphicItemInfo *g = Item();
    if (!g || D.DrawLines.Count() != 1 || !Print.Document() || Print.Document()->DrawLines.Count() != 1) return "?";
    auto wh = [](int32_t W, int32_t H) { return std::to_string(W) + "x" + std::to_string(H); };
    const TRVDrawLineInfo &screen = *D.DrawLines[0], &printed = *Print.Document()->DrawLines[0];
    return "item " + wh(g->GetImageWidth(&Style), g->GetImageHeight(&Style)) + " screen " +
           wh(screen.Width, screen.Height) + " print " + wh(printed.Width, printed.Height);
  }
  // The scale words of the picture written back as RTF.
  std::string WrittenScale() {
    TMemoryStream s;
    if (!SaveRtfToStream(D, s)) return "?";
    const std::string rtf(s.View());
    std::string r;
    for (std::size_t at = rtf.find("\\picscale"); at != std::string::npos; at = rtf.find("\\picscale", at + 1))
      r += rtf.substr(at, rtf.find_first_not_of("0123456789", at + 10) - at);
    return r;
  }
  std::string Written() {
    TMemoryStream s;
    return SaveRtfToStream(D, s) ? std::string(s.View()) : std::string();
  }
};

} // namespace

// A run-length bitmap given on its own or inside a one-record metafile, with and without goal
// sizes (and scaled), shows on screen and in print at the size the same bitmap uncompressed
// shows at, and is written back without a stretch the bitmap does not have; what is written
// back reads in at that size again.
TEST(RtfPictureSizes, RunLengthBitmapsTakeTheUncompressedBitmapsSize) {
  struct TCase {
    const char *Name, *Kind, *Words;
    bool Wmf;
  };
  const TCase cases[] = {
      {"dib", "\\dibitmap0", "\\picw6\\pich4", false},
      {"dib with goals", "\\dibitmap0", "\\picw6\\pich4\\picwgoal900\\pichgoal600", false},
      {"wmf", "\\wmetafile8", "\\picw159\\pich106", true},
      {"wmf with goals", "\\wmetafile8", "\\picw159\\pich106\\picwgoal900\\pichgoal600", true},
      {"dib scaled", "\\dibitmap0", "\\picscalex200\\picscaley50", false},
      {"wmf scaled with goals", "\\wmetafile8", "\\picscalex200\\picwgoal900\\pichgoal600", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto rtf = [&](bool RunLength) {
      const std::string dib = Dib(RunLength);
      return std::string("{\\rtf1{\\pict") + c.Kind + c.Words + " " + Hex(c.Wmf ? Wmf(dib) : dib) + "}}";
    };
    TShown plain(rtf(false)), rle(rtf(true));
    ASSERT_EQ(plain.Result, 0);
    ASSERT_EQ(rle.Result, 0);
    ASSERT_TRUE(plain.Item() && rle.Item());
    EXPECT_EQ(plain.Item()->Image->ClassName(), "TBitmap");
    EXPECT_EQ(rle.Item()->Image->ClassName(), "TMetafile");
    EXPECT_EQ(rle.Sizes(), plain.Sizes());
    EXPECT_EQ(rle.WrittenScale(), plain.WrittenScale());
    TShown again(rle.Written());
    ASSERT_EQ(again.Result, 0);
    EXPECT_EQ(again.Sizes(), plain.Sizes());
  }
}
