// Encoding through the per-character cache against the converter itself, and conversion of
// input that arrives in pieces against conversion of the whole.
#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

using namespace plat;

namespace {

struct TPageName {
  int Page;
  const char *IconvName;
};
const TPageName kPages[] = {{1252, "CP1252"}, {1251, "CP1251"},    {437, "CP437"},     {932, "CP932"},
                            {936, "CP936"},   {949, "CP949"},      {54936, "GB18030"}, {1255, "CP1255"},
                            {1258, "CP1258"}, {10000, "MACINTOSH"}};

// Characters from many scripts, none of them a combining mark or a C1 control (those take the
// page's own rules, checked elsewhere).
const char16_t kPool[] = {u'a',      u'Z',      u' ',      u'\n',     u'\u00e9', u'\u00c4', u'\u00ff', u'\u20ac',
                          u'\u0416', u'\u044f', u'\u3042', u'\u4e00', u'\u5b57', u'\uac00', u'\u05d0', u'\u0627',
                          u'\u1ea0', u'\u01b0', u'\ufffd', u'\u2603', u'\uff21', u'\u0101', u'\u2122', u'\u00a0'};

std::u16string RandomText(std::mt19937 &Rng, std::size_t Length) {
  std::u16string t;
  while (t.size() < Length) {
    const unsigned pick = Rng() % 100;
    if (pick == 0) {
      t += u"\U0001F600"; // a surrogate pair
    } else if (pick == 1) {
      t.push_back(u'\xD800'); // a lone surrogate
    } else {
      t.push_back(kPool[Rng() % std::size(kPool)]);
    }
  }
  return t;
}

// True when the converter knows no character for the single byte B (not even as a lead byte).
bool IsUndefinedByte(const char *IconvName, unsigned char B) {
  iconv_t cd = iconv_open("UTF-16LE", IconvName);
  char in[1] = {static_cast<char>(B)};
  char *ip = in;
  std::size_t inLeft = 1;
  char out[16];
  char *op = out;
  std::size_t outLeft = sizeof out;
  const bool undefined = iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1) && errno == EILSEQ;
  iconv_close(cd);
  return undefined;
}

// The converter over the whole text, restarted after each character it refuses: '?', or the
// byte itself for U+0080-U+00FF when the page leaves that byte undefined.
std::string ByConverter(const char *IconvName, const std::u16string &Text) {
  iconv_t cd = iconv_open(IconvName, "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string le;
  for (const char16_t c : Text) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  std::string out;
  char *in = le.data();
  std::size_t inLeft = le.size();
  while (inLeft > 0) {
    char buf[256];
    char *o = buf;
    std::size_t oLeft = sizeof buf;
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    const std::size_t unit = (le.size() - inLeft) / 2;
    const bool pair = Text[unit] >= 0xD800 && Text[unit] <= 0xDBFF && unit + 1 < Text.size() &&
                      Text[unit + 1] >= 0xDC00 && Text[unit + 1] <= 0xDFFF;
    const char16_t c = Text[unit];
    out.push_back(c >= 0x80 && c <= 0xFF && IsUndefinedByte(IconvName, static_cast<unsigned char>(c))
                      ? static_cast<char>(c)
                      : '?');
    const std::size_t skip = pair ? 4 : 2;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char buf[64];
  char *o = buf;
  std::size_t oLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buf, static_cast<std::size_t>(o - buf));
  iconv_close(cd);
  return out;
}

TEST(CodePageEncoding, CachedCharactersGiveTheConvertersBytes) {
  std::mt19937 rng(7);
  for (const TPageName &p : kPages) {
    for (int round = 0; round < 20; ++round) {
      const std::u16string text = RandomText(rng, 1 + rng() % 300);
      const std::string expected = ByConverter(p.IconvName, text);
      bool usedDefault = false;
      EXPECT_EQ(UnicodeToCodePage(p.Page, text, &usedDefault), expected) << "page " << p.Page;
      EXPECT_EQ(usedDefault, expected.find('?') != std::string::npos) << "page " << p.Page;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Input cut into pieces of random sizes (1 to 64 bytes) converts as the whole does.
std::string InPieces(int From, int To, const std::string &Bytes, std::mt19937 &Rng, bool &UsedDefault) {
  TCodePageStreamConverter c(From, To);
  std::string out;
  for (std::size_t pos = 0; pos < Bytes.size();) {
    const std::size_t n = std::min<std::size_t>(1 + Rng() % 64, Bytes.size() - pos);
    out += c.Convert(std::string_view(Bytes).substr(pos, n), &UsedDefault);
    pos += n;
  }
  return out + c.Finish(&UsedDefault);
}

TEST(CodePageStream, PiecesConvertAsTheWhole) {
  std::mt19937 rng(11);
  // Text with letters followed by combining marks, which must not be parted from them.
  std::u16string marked = u"Ae\u0301 o\u0302\u0301 u\u031b\u0300 A\u030a\n";
  struct Case {
    int From, To;
  };
  const Case cases[] = {{CP_UTF8, 1252},       {CP_UTF8, 1258}, {CP_UTF8, 932}, {CP_UTF16LE, 1252},
                        {CP_UTF16LE, CP_UTF8}, {1252, CP_UTF8}, {932, CP_UTF8}, {936, 1200},
                        {54936, CP_UTF8},      {1258, CP_UTF8}, {1255, 1200},   {949, 1252}};
  for (const Case &c : cases) {
    for (int round = 0; round < 30; ++round) {
      std::string bytes;
      if (round % 3 == 0) {
        // Random bytes: broken sequences and stray lead bytes at every possible cut.
        for (int i = 0; i < 400; ++i) bytes.push_back(static_cast<char>(rng() & 0xFF));
        if (c.From == CP_UTF16LE) bytes.resize(bytes.size() & ~std::size_t{1});
      } else {
        std::u16string text = RandomText(rng, 200);
        if (round % 3 == 1) text += marked + marked;
        bytes = UnicodeToCodePage(c.From, text);
      }
      bool wholeDefault = false, piecesDefault = false;
      const std::string whole = ConvertCodePage(c.From, c.To, bytes, &wholeDefault);
      EXPECT_EQ(InPieces(c.From, c.To, bytes, rng, piecesDefault), whole) << c.From << " -> " << c.To;
      EXPECT_EQ(piecesDefault, wholeDefault);
    }
  }
}

TEST(CodePageStream, InputWithoutACutPointIsHeldOnlyUpToTheLimit) {
  // Japanese text without a single space or line end: nothing is a safe cut in 932.
  const std::string kana = UnicodeToCodePage(932, std::u16string(600000, u'\u3042'));
  TCodePageStreamConverter c(932, CP_UTF8);
  std::string out;
  for (std::size_t pos = 0; pos < kana.size(); pos += 65536)
    out += c.Convert(std::string_view(kana).substr(pos, 65536));
  EXPECT_LT(c.PendingSize(), TCodePageStreamConverter::MaxPending + 65536);
  out += c.Finish();
  EXPECT_EQ(out, ConvertCodePage(932, CP_UTF8, kana));
}

TEST(CodePageStream, OddUtf16InputIsAnErrorAtTheEnd) {
  TCodePageStreamConverter c(CP_UTF16LE, CP_UTF8);
  EXPECT_EQ(c.Convert(std::string("a\0b\0c", 5)), "a");
  EXPECT_EQ(c.PendingSize(), 3u);
  EXPECT_THROW(c.Finish(), EConvertError);
}

} // namespace
