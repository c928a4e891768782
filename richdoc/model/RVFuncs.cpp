// Shared routines of the document engine.
#include "richdoc/model/RVFuncs.h"

#include <cctype>
#include <cstdlib>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TextCodePage.h"
#include "richdoc/model/RVUni.h"

// The screen resolution used for both axes by InitDeviceScale and ScreenPpiY.
int32_t RVScreenPpi = 96;

// Converts the rectangle in place, each edge on its own axis.
void DeviceToScreenRect(TRect &R, const TRVDeviceScale &S) {
  R.Left = DeviceToScreenX(R.Left, S);
  R.Right = DeviceToScreenX(R.Right, S);
  R.Top = DeviceToScreenY(R.Top, S);
  R.Bottom = DeviceToScreenY(R.Bottom, S);
}

void InitDeviceScale(TRVDeviceScale &Scale, const TCanvas &Canvas) {
  Scale.DevicePpiX = Canvas.PixelsPerInchX();
  Scale.DevicePpiY = Canvas.PixelsPerInchY();
  Scale.ScreenPpiX = RVScreenPpi;
  Scale.ScreenPpiY = RVScreenPpi;
}

int32_t ScreenPpiY() { return RVScreenPpi; }

bool PointInBox(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  // The sums are taken in 64 bits so Left + Width cannot overflow. The box is half-open: X == Left
  // + Width is outside.
  return X >= Left && static_cast<int64_t>(X) < static_cast<int64_t>(Left) + Width && Y >= Top &&
         static_cast<int64_t>(Y) < static_cast<int64_t>(Top) + Height;
}

int32_t ColorLuminance(TColor Color) {
  const TColor c = ColorToRGB(Color);
  // Weighted sum of the RGB parts; for example, white gives 0.3·255 + 0.59·255 + 0.11·255 = 255.
  return static_cast<int32_t>(plat::Round(0.3 * GetRValue(c) + 0.59 * GetGValue(c) + 0.11 * GetBValue(c)));
}

TColor GrayColor(TColor Color) {
  if (Color == clNone) return clNone;
  int32_t l = ColorLuminance(Color);
  if (l > 255) l = 255;
  return RGB(static_cast<uint8_t>(l), static_cast<uint8_t>(l), static_cast<uint8_t>(l));
}

// System colours become fixed RGB values for paper; every other colour is returned as it is.
TColor PrinterColor(TColor Color) {
  switch (Color) {
  case clScrollBar:
  case clBtnFace: return 0xC0C0C0;
  case clWindow:
  case clBtnHighlight: return 0xFFFFFF;
  case clWindowText: return 0;
  case clBtnShadow: return 0x808080;
  default: return Color;
  }
}

TColor ForeColorForMode(TColor Color, TRVColorMode Mode) {
  if (Color == clNone) return clNone;
  switch (Mode) {
  case rvcmColor: return Color;
  case rvcmPrinterColor: return PrinterColor(Color);
  case rvcmGrayScale: return GrayColor(PrinterColor(Color));
  // Any other mode is black and white: white stays white and every other colour becomes black.
  default: return Color == 0xFFFFFF ? 0xFFFFFF : 0;
  }
}

TColor BackColorForMode(TColor Color, TRVColorMode Mode) {
  if (Color == clNone) return clNone;
  switch (Mode) {
  case rvcmColor:
  case rvcmPrinterColor:
  case rvcmGrayScale: return ForeColorForMode(Color, Mode);
  // In the other modes every background is white.
  default: return 0xFFFFFF;
  }
}

bool GraphicMayBeTransparent(const TGraphic &Graphic) {
  // A bitmap reports its own flag, and a JPEG is treated as opaque; any other graphic is assumed
  // possibly transparent.
  if (const auto *b = dynamic_cast<const TBitmap *>(&Graphic)) return b->Transparent();
  if (Graphic.ClassName() == "TJPEGImage") return false;
  return true;
}

void DrawGraphicScaled(TCanvas &Canvas, int32_t X, int32_t Y, bool Stretch, TGraphic &Graphic,
                       const TRVDeviceScale &Scale, int32_t Height, int32_t Width) {
  // A negative size means the graphic's own size; both sizes are then converted from screen to
  // device pixels.
  if (Width < 0) Width = Graphic.Width();
  if (Height < 0) Height = Graphic.Height();
  Width = ScreenToDeviceX(Width, Scale);
  Height = ScreenToDeviceY(Height, Scale);
  if (Stretch) Canvas.StretchDraw(Bounds(X, Y, Width, Height), Graphic);
  else if (const auto *bitmap = dynamic_cast<const TBitmap *>(&Graphic))
    DrawBitmapViaDIB(Canvas, X, Y, *bitmap, Height, Width); // displays here have no palette
}

std::vector<TColor> LogPaletteColors(const void *LogPalette) {
  std::vector<TColor> colors;
  if (!LogPalette) return colors;
  const auto *p = static_cast<const uint8_t *>(LogPalette);
  // The buffer is laid out as a 4-byte header whose bytes 2 and 3 hold the entry count, low byte
  // first, followed by 4 bytes per entry. The first three bytes of each entry become the colour's
  // low, middle and high bytes.
  const int count = p[2] | (p[3] << 8);
  for (int i = 0; i < count; ++i) {
    const uint8_t *e = p + 4 + 4 * i;
    colors.push_back(static_cast<TColor>(e[0] | (e[1] << 8) | (e[2] << 16)));
  }
  return colors;
}

void SetGraphicPalette(TGraphic &Graphic, const void *LogPalette) {
  // Only non-empty JPEG images are converted, and only when a palette is given.
  if (!LogPalette || Graphic.ClassName() != "TJPEGImage" || Graphic.Empty()) return;
  const std::vector<TColor> table = LogPaletteColors(LogPalette);
  if (table.empty()) return;
  // The graphic is replaced by its device-independent copy built with the palette colours; when no
  // copy is made, it is left unchanged.
  if (std::unique_ptr<TBitmap> eight = plat::DeviceIndependentCopy(Graphic, &table)) Graphic.Assign(*eight);
}

void DrawBitmapViaDIB(TCanvas &Canvas, int32_t X, int32_t Y, const TBitmap &Bitmap, int32_t Height, int32_t Width,
                      const void *SystemPalette) {
  const std::vector<TColor> table = LogPaletteColors(SystemPalette);
  // Without palette colours the copy uses none; if no copy can be made, nothing is drawn.
  std::unique_ptr<TBitmap> copy = plat::DeviceIndependentCopy(Bitmap, table.empty() ? nullptr : &table);
  if (copy) Canvas.StretchDraw(Bounds(X, Y, Width, Height), *copy);
}

// A replaceable factory; by default it asks the platform for a graphic of the named class.
std::function<std::unique_ptr<TGraphic>(std::string_view)> RV_CreateGraphics = [](std::string_view ClassName) {
  return plat::CreateGraphic(ClassName);
};

TRVTag CopyTag(const TRVTag &Tag, bool StringTags) {
  TRVTag t;
  // Only the field of the current tag mode is copied; the other keeps its default.
  if (StringTags) t.Str = Tag.Str;
  else t.Int = Tag.Int;
  return t;
}

bool TagsEqual(const TRVTag &Tag1, const TRVTag &Tag2, bool StringTags) {
  if (!StringTags) return Tag1.Int == Tag2.Int;
  // Two missing texts are equal, but a missing text and an empty one are not.
  if (!Tag1.Str || !Tag2.Str) return !Tag1.Str && !Tag2.Str;
  return *Tag1.Str == *Tag2.Str;
}

std::string ExpandTabsAnsi(std::string_view Text, int N) {
  std::string r;
  for (char c : Text) {
    // Each tab becomes N spaces; a negative N removes tabs.
    if (c == '\t') r.append(static_cast<std::size_t>(std::max(N, 0)), ' ');
    else r.push_back(c);
  }
  return r;
}

std::string ExpandTabsUnicode(std::string_view Raw, int N) {
  std::string r;
  // Raw is read as two-byte units, low byte first, so a tab is 09 00 and each space is written as
  // " \0".
  for (std::size_t i = 0; i + 1 < Raw.size(); i += 2) {
    if (Raw[i] == '\t' && Raw[i + 1] == 0) {
      for (int k = 0; k < N; ++k) r.append(" \0", 2);
    } else {
      r.append(Raw.substr(i, 2));
    }
  }
  // A trailing odd byte is kept as it is.
  if (Raw.size() % 2) r.push_back(Raw.back());
  return r;
}

int FindCharInBuffer(const char *Buffer, char C, int Length) {
  if (!Buffer) return 0;
  // Returns the 1-based position of the first match; 0 means not found or no buffer. For example,
  // 'c' in "abc" gives 3.
  for (int i = 0; i < Length; ++i)
    if (Buffer[i] == C) return i + 1;
  return 0;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}
} // namespace

std::string DecodePercentEscapes(std::string_view Text) {
  std::string r;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // Only a % followed by two hex digits is decoded; for example, "a%20b" gives "a b". Any other
    // % is kept literally.
    if (Text[i] == '%' && i + 2 < Text.size() && HexDigit(Text[i + 1]) >= 0 && HexDigit(Text[i + 2]) >= 0) {
      r.push_back(static_cast<char>(HexDigit(Text[i + 1]) * 16 + HexDigit(Text[i + 2])));
      i += 2;
    } else {
      r.push_back(Text[i]);
    }
  }
  return r;
}

bool IsUrl(std::string_view Text) {
  static const char *const prefixes[] = {"http://", "ftp://",  "file://", "gopher://", "mailto:", "https://",
                                         "news:",   "telnet:", "wais:",   "www.",      "ftp."};
  const std::string s = LowerAscii(Text);
  for (const char *p : prefixes) {
    const std::string_view pv(p);
    if (s.size() > pv.size() && s.compare(0, pv.size(), pv) == 0) return true;
  }
  return false;
}

bool IsEmailAddress(std::string_view Text) {
  const auto at = Text.find('@');
  if (at == std::string_view::npos) return false;
  const auto dot = Text.rfind('.');
  return dot != std::string_view::npos && dot > at;
}

void EscapeRtfBytes(std::string &Text, bool Special) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  r.reserve(Text.size());
  for (char ch : Text) {
    const auto b = static_cast<uint8_t>(ch);
    // With Special set, these two bytes become RTF control words instead of hex escapes.
    if (Special && b == 0x95) r += "\\bullet ";
    else if (Special && b == 0xA0) r += "\\~";
    else if (b < 0x20 || b >= 0x80) {
      r += "\\'";
      r.push_back(digits[b >> 4]);
      r.push_back(digits[b & 15]);
    } else r.push_back(ch);
  }
  Text = std::move(r);
}

std::string RtfEscapeText(std::string_view Text, bool NoBackslash, bool Special) {
  std::string r;
  for (char c : Text) {
    // Escapes are added before EscapeRtfBytes runs; the backslashes they add are ASCII, so they
    // pass through it unchanged.
    if (!NoBackslash && (c == '\\' || c == '{' || c == '}')) r.push_back('\\');
    r.push_back(c);
  }
  EscapeRtfBytes(r, Special);
  return r;
}

std::string RtfEscapeAnsiText(std::string_view Text, int CodePage) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  r.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    // The code page decides how many bytes the character at i takes.
    const std::size_t n = plat::AnsiCharLength(CodePage, Text, i);
    if (n == 1) {
      r += RtfEscapeText(Text.substr(i, 1), false, true);
    } else {
      // Every byte of a multi-byte character as \'xx: none of them is a character of its own.
      for (std::size_t k = i; k < i + n; ++k) {
        const auto b = static_cast<uint8_t>(Text[k]);
        r += "\\'";
        r.push_back(digits[b >> 4]);
        r.push_back(digits[b & 15]);
      }
    }
    i += n;
  }
  return r;
}

std::string RtfEscapeFieldText(std::string_view Text) {
  // A backslash is doubled for the field and each again for RTF (four in all); a brace only
  // needs the RTF escape, so it stays inside the instruction group.
  std::string r;
  for (char c : Text) {
    if (c == '\\') r += "\\\\\\\\";
    else if (c == '{' || c == '}') {
      r.push_back('\\');
      r.push_back(c);
    } else r.push_back(c);
  }
  EscapeRtfBytes(r, false);
  return r;
}

std::string MakeSafeName(std::string_view Text) {
  std::string r(Text);
  for (char &c : r)
    if (c == '\\' || c == '{' || c == '}') c = '_';
  EscapeRtfBytes(r, false);
  return r;
}

std::string MakeAlnumName(std::string_view Text) {
  // Letters of the system code page count as alphanumeric.
  const std::u16string w = plat::CodePageToUnicode(plat::CP_ACP, Text);
  std::string r(Text);
  // The index-by-index mapping below holds only when each byte gave exactly one UTF-16 unit;
  // otherwise the C library's isalnum decides.
  if (w.size() == r.size()) {
    const std::u16string up = plat::WideUpperCase(w), low = plat::WideLowerCase(w);
    for (std::size_t i = 0; i < r.size(); ++i) {
      const char16_t c = w[i];
      // A character counts as a letter only when its upper and lower case forms differ.
      const bool alnum = (c >= u'0' && c <= u'9') || up[i] != low[i];
      if (!alnum) r[i] = '_';
    }
  } else {
    for (char &c : r)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  EscapeRtfBytes(r, false);
  return r;
}

std::string MakeHintAttribute(int Kind, std::string_view Hint) {
  if (Hint.empty()) return {};
  std::string h(Hint);
  // Quotes become apostrophes so the hint cannot end the quoted value early.
  for (char &c : h)
    if (c == '"') c = '\'';
  // Kind 1 gives an HTML title attribute and Kind 2 an RTF \o switch; any other Kind gives
  // nothing.
  if (Kind == 1) return "title=\"" + h + "\"";
  if (Kind == 2) return "\\o \"" + MakeSafeName(h) + "\"";
  return {};
}

void WriteRtfUnicodeText(TStream &Stream, std::string_view Raw, int CodePage, bool NoBackslash, bool Duplicate) {
  const std::u16string w = RawToWide(Raw);
  auto high = [&w](std::size_t i) { return i < w.size() && w[i] >= 0xD800 && w[i] <= 0xDBFF; };
  auto low = [&w](std::size_t i) { return i < w.size() && w[i] >= 0xDC00 && w[i] <= 0xDFFF; };
  for (std::size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    // A surrogate without its partner is no character: it goes as U+FFFD, which every reader
    // takes as one (some drop the letter after a lone surrogate). Pairs go as they are.
    if ((high(i) && !low(i + 1)) || (low(i) && (i == 0 || !high(i - 1)))) c = 0xFFFD;
    if (c > 0 && c < 128) {
      Stream.WriteBytes(RtfEscapeText(std::string(1, static_cast<char>(c)), NoBackslash, true));
      continue;
    }
    if (!NoBackslash) {
      const char *cw = nullptr;
      switch (c) {
      case 0x95: cw = "\\bullet "; break;
      case 0xA0: cw = "\\~"; break;
      case 0xAD: cw = "\\-"; break;
      case 0x2013: cw = "\\endash "; break;
      case 0x2014: cw = "\\emdash "; break;
      case 0x2018: cw = "\\lquote "; break;
      case 0x2019: cw = "\\rquote "; break;
      case 0x201C: cw = "\\ldblquote "; break;
      case 0x201D: cw = "\\rdblquote "; break;
      default: break;
      }
      if (cw) {
        Stream.WriteBytes(cw);
        continue;
      }
    }
    std::string ansi;
    if (Duplicate) {
      ansi = plat::UnicodeToCodePage(CodePage, std::u16string(1, c));
      if (ansi.size() != 1) Stream.WriteBytes("\\uc" + std::to_string(ansi.size()));
    }
    Stream.WriteBytes("\\u" + std::to_string(static_cast<int16_t>(c)) + " ");
    if (Duplicate) {
      Stream.WriteBytes(RtfEscapeAnsiText(ansi, CodePage));
      if (ansi.size() != 1) Stream.WriteBytes("\\uc1 ");
    }
  }
}
