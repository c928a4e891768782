// 8-bit text of a double-byte code page (as an RVF file may hold it) wraps between whole
// characters, and where the same text held as Unicode wraps.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "platform/rtl/CodePage.h"
#include "richdoc/view/CRVFData.h"

using namespace viewtest;

namespace {

// The text of each line, each draw item read on its own.
std::vector<std::u16string> LinesOf(TRVLayoutRootData &D) {
  // Each StartsLine draw item opens a new line, and the first item always opens one, so
  // lines.back() exists even if that item is not flagged.
  std::vector<std::u16string> lines;
  for (int32_t i = 0; i < D.DrawLines.Count(); ++i) {
    const TRVDrawLineInfo *d = D.DrawLines[i];
    if (d->StartsLine || lines.empty()) lines.emplace_back();
    const bool unicode = D.ItemAt(d->ItemNo)->ItemOptions & rifUnicode;
    const size_t unit = unicode ? 2 : 1;
    // Offset is 1-based and a Unicode item stores two bytes a character, so both Offset and Length
    // are scaled by unit. For example, Offset 3 and Length 2 in a Unicode item take bytes 4 to 7.
    const std::string piece = D.ItemRawText(d->ItemNo).substr(static_cast<size_t>(d->Offset - 1) * unit,
                                                              static_cast<size_t>(d->Length) * unit);
    // 8-bit pieces are decoded with the code page of the item's own text style, so a piece's bytes
    // are never read on their own.
    lines.back() += unicode ? plat::LEBytesToUtf16(piece)
                            : plat::CodePageToUnicode(D.StyleCodePage(D.ItemStyleNo(d->ItemNo)), piece);
  }
  return lines;
}

TEST(DoubleByteWrap, LinesHoldWholeCharactersAndBreakAsUnicodeText) {
  const struct {
    int Charset;
    std::u16string Text;
  } cases[] = {
      {128, u"\u65B0\u805E\u8A18\u8005\u306F\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3092\u66F8\u304D\u307E\u3059"
            u"\u3002 ABC def \u6E21\u90E8\u5BCC\u54C9\u3001\u8868\u73FE\u3068\u80FD\u529B\u3002"},
      {129, u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uC744 \uC501\uB2C8\uB2E4. \uB3C4\uC11C\uAD00\uC5D0\uC11C\uCC45\uC744"},
      {134, u"\u4E2D\u6587\u62A5\u7EB8\u8BB0\u8005\u5199\u6587\u7AE0\u3002\u6211\u4EEC\u5728\u56FE\u4E66\u9986"},
      {136, u"\u4E2D\u6587\u5831\u7D19\u8A18\u8005\u5BEB\u6587\u7AE0\u3002\u6211\u5011\u5728\u5716\u66F8\u9928"},
  };
  for (const auto &c : cases) {
    const int cp = plat::CodePageOfCharset(c.Charset);
    // Doubling the text with a space between the copies gives a longer text with a space to break
    // at.
    const std::u16string text = c.Text + u" " + c.Text;
    const std::string bytes = plat::UnicodeToCodePage(cp, text);
    // The round trip must give back exactly the same characters, so any difference between the two
    // layouts can only come from wrapping.
    ASSERT_EQ(plat::CodePageToUnicode(cp, bytes), text);
    for (int32_t width : {45, 67, 100, 153, 190}) {
      SCOPED_TRACE("charset " + std::to_string(c.Charset) + ", width " + std::to_string(width));
      // Indexed by the bool below: lines[0] is the 8-bit layout and lines[1] is the Unicode one.
      std::vector<std::u16string> lines[2];
      for (bool unicode : {false, true}) {
        TRVStyle style;
        TTestCanvas canvas;
        TRVLayoutRootData d(&style, &canvas);
        style.TextStyles()->ItemAt(0)->Charset = static_cast<TFontCharset>(c.Charset);
        style.TextStyles()->ItemAt(0)->Unicode = unicode;
        d.Width = width;
        d.Height = 1000;
        d.AddTextRaw(unicode ? WideToRawBytes(text) : bytes, 0, {}, 0);
        d.Format();
        lines[unicode] = LinesOf(d);
      }
      // More than one line proves that wrapping happened at this width.
      EXPECT_GT(lines[0].size(), 1u);
      EXPECT_EQ(lines[0], lines[1]);
      std::u16string joined;
      for (const std::u16string &l : lines[0]) joined += l;
      std::u16string want = text;
      // Spaces are dropped from both sides because a space at a wrap point may or may not stay on
      // a line. What is left checks that no character is lost, split or doubled across lines.
      std::erase(joined, u' ');
      std::erase(want, u' ');
      EXPECT_EQ(joined, want);
    }
  }
}

} // namespace
