// Item text helpers: counting, editing, conversion and line breaking.
#include "platform/gfx/Canvas.h"
#include "richdoc/model/RVStyle.h"
#include <cstdlib>
#include "richdoc/model/RVUni.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextCodePage.h"
#include "platform/vclstream/IdentMaps.h"

bool RVNT = true;

namespace {

// Byte offset and byte count of Count characters from the 1-based character From,
// clamped to the text as the runtime's Copy/Delete/Insert clamp.
void CharRangeToBytes(std::size_t Len, int From, int Count, TRVItemFlags Flags, std::size_t &Start,
                      std::size_t &Bytes) {
  // Positions are 1-based, and a character is 2 bytes with rifUnicode, otherwise 1. For example,
  // From 0, Count 3, Unicode, Len 10 gives s = -2 and n = 6. That becomes n = 4 and s = 0, so
  // Start is 0 and Bytes is 4: the part of the range before the text is cut off the count.
  const int64_t unit = (Flags & rifUnicode) ? 2 : 1;
  int64_t s = (static_cast<int64_t>(From) - 1) * unit;
  int64_t n = static_cast<int64_t>(Count) * unit;
  if (s < 0) {
    n += s;
    s = 0;
  }
  // A negative count, or a start at or past the end, gives an empty range at a clamped start, so
  // the later substr and erase stay in bounds.
  if (n < 0 || s >= static_cast<int64_t>(Len)) {
    Start = std::min<std::size_t>(static_cast<std::size_t>(std::max<int64_t>(s, 0)), Len);
    Bytes = 0;
    return;
  }
  Start = static_cast<std::size_t>(s);
  Bytes = static_cast<std::size_t>(std::min<int64_t>(n, static_cast<int64_t>(Len) - s));
}

// Raw Unicode text must have an even byte count; otherwise ERichPaneError is thrown.
void CheckEven(std::string_view Raw) {
  if (Raw.size() % 2 != 0) throw ERichPaneError(errRVUnicode);
}

} // namespace

// An odd trailing byte of Unicode text is dropped by the division, so 5 bytes count as 2
// characters.
int TextCharCount(std::string_view Text, TRVItemFlags Flags) {
  return static_cast<int>((Flags & rifUnicode) ? Text.size() / 2 : Text.size());
}

std::string CopyTextChars(std::string_view Text, int From, int Count, TRVItemFlags Flags) {
  std::size_t start, bytes;
  CharRangeToBytes(Text.size(), From, Count, Flags, start, bytes);
  return std::string(Text.substr(start, bytes));
}

// A start before position 1 makes the whole call do nothing, whereas CopyTextChars clips such a
// range instead.
void DeleteTextChars(std::string &Text, int From, int Count, TRVItemFlags Flags) {
  if (From < 1) return; // the runtime's Delete ignores positions before the start
  std::size_t start, bytes;
  CharRangeToBytes(Text.size(), From, Count, Flags, start, bytes);
  Text.erase(start, bytes);
}

// The 1-based position is clamped to [0, size], so a position past the end appends and one before
// the start prepends. For example, At 10 on 6-byte Unicode text gives 18, clamped to 6.
void InsertTextChars(std::string_view S, std::string &Text, int At, TRVItemFlags Flags) {
  const int64_t unit = (Flags & rifUnicode) ? 2 : 1;
  int64_t pos = (static_cast<int64_t>(At) - 1) * unit;
  pos = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(Text.size()));
  Text.insert(static_cast<std::size_t>(pos), S);
}

// In raw Unicode, a space is ' ' followed by a zero byte, low byte first as RawToWide reads it. A
// position out of range gives false.
bool IsSpaceAt(std::string_view Text, int Pos, TRVItemFlags Flags) {
  if (Pos < 1) return false;
  if (Flags & rifUnicode) {
    const std::size_t i = (static_cast<std::size_t>(Pos) - 1) * 2;
    return i + 1 < Text.size() && Text[i] == ' ' && Text[i + 1] == 0;
  }
  return static_cast<std::size_t>(Pos) <= Text.size() && Text[Pos - 1] == ' ';
}

// Searches only the first Count units. A null buffer or no match gives nullptr.
const char16_t *FindWideChar(const char16_t *Buffer, char16_t Unit, int Count) {
  if (!Buffer) return nullptr;
  for (int i = 0; i < Count; ++i)
    if (Buffer[i] == Unit) return Buffer + i;
  return nullptr;
}

// ---- conversion ----

int CodePageOfCharset(int Charset) { return plat::CodePageOfCharset(Charset); }

// Charsets not listed fall to the default value. The default, Arabic and Baltic charsets give 0.
int LanguageOfCharset(int Charset) {
  namespace cs = plat::idents;
  switch (Charset) {
  case cs::ANSI_CHARSET: return 1033;
  case cs::DEFAULT_CHARSET:
  case cs::ARABIC_CHARSET:
  case cs::BALTIC_CHARSET: return 0;
  case cs::SHIFTJIS_CHARSET: return 1041;
  case cs::HANGEUL_CHARSET: return 1042;
  case cs::JOHAB_CHARSET: return 2066;
  case cs::GB2312_CHARSET: return 2052;
  case cs::CHINESEBIG5_CHARSET: return 1028;
  case cs::GREEK_CHARSET: return 1032;
  case cs::TURKISH_CHARSET: return 1055;
  case cs::VIETNAMESE_CHARSET: return 1066;
  case cs::HEBREW_CHARSET: return 1037;
  case cs::RUSSIAN_CHARSET: return 1049;
  case cs::THAI_CHARSET: return 1054;
  default: return 1024;
  }
}

uint32_t MakeLocaleId(uint16_t Language) {
  // MAKELCID(MAKELANGID(Language, SUBLANG_DEFAULT), SORT_DEFAULT)
  return static_cast<uint32_t>(Language) | (1u << 10);
}

// Empty text returns empty without conversion. A nonzero page the converter lacks falls back to
// the system page. If that is unsupported too, the result is one '?' per input byte, as raw
// Unicode.
std::string AnsiToRawUnicode(TRVCodePage CodePage, std::string_view Text) {
  if (Text.empty()) return {};
  int cp = static_cast<int>(CodePage);
  // A page the converter does not know is retried as the system's ANSI page.
  if (cp != 0 && !plat::IsCodePageSupported(cp)) cp = plat::CP_ACP;
  if (!plat::IsCodePageSupported(cp)) return WideToRawBytes(std::u16string(Text.size(), u'?'));
  return WideToRawBytes(plat::CodePageToUnicode(cp, Text));
}

// An odd byte count throws before any conversion. An unsupported page, even after the fallback,
// gives one '?' per character.
std::string RawUnicodeToAnsi(TRVCodePage CodePage, std::string_view Raw) {
  if (Raw.empty()) return {};
  CheckEven(Raw);
  int cp = static_cast<int>(CodePage);
  if (cp != 0 && !plat::IsCodePageSupported(cp)) cp = plat::CP_ACP;
  const std::u16string wide = RawToWide(Raw);
  if (!plat::IsCodePageSupported(cp)) return std::string(wide.size(), '?');
  return plat::UnicodeToCodePage(cp, wide);
}

// There is no fallback to the system page here, so an unsupported page means the text does not
// fit. The text fits only if conversion gave output and no default character was substituted.
bool RawUnicodeFitsCodePage(TRVCodePage CodePage, std::string_view Raw) {
  if (Raw.empty()) return true;
  CheckEven(Raw);
  const int cp = static_cast<int>(CodePage);
  if (!plat::IsCodePageSupported(cp)) return false;
  bool usedDefault = false;
  const std::string r = plat::UnicodeToCodePage(cp, RawToWide(Raw), &usedDefault);
  return !r.empty() && !usedDefault;
}

// Raw Unicode holds little-endian 16-bit units. On little-endian machines they are copied as they
// are, and elsewhere each unit is built from its two bytes. Odd input throws.
std::u16string RawToWide(std::string_view Raw) {
  CheckEven(Raw);
  std::u16string w(Raw.size() / 2, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(w.data(), Raw.data(), w.size() * 2); // the units as they lie in memory
    return w;
  }
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(static_cast<uint8_t>(Raw[2 * i]) | (static_cast<uint8_t>(Raw[2 * i + 1]) << 8));
  return w;
}

// Inverse of RawToWide: each unit becomes its low byte followed by its high byte.
std::string WideToRawBytes(std::u16string_view Wide) {
  std::string r(Wide.size() * 2, '\0');
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(r.data(), Wide.data(), r.size());
    return r;
  }
  for (std::size_t i = 0; i < Wide.size(); ++i) {
    r[2 * i] = static_cast<char>(Wide[i] & 0xFF);
    r[2 * i + 1] = static_cast<char>(Wide[i] >> 8);
  }
  return r;
}

// Swaps the two bytes of each of the Count units in place.
void SwapByteOrder(char16_t *Units, int Count) {
  for (int i = 0; i < Count; ++i) Units[i] = static_cast<char16_t>((Units[i] >> 8) | (Units[i] << 8));
}

// A leading UNI_FF unit is skipped. A leading UNI_FFFE unit is skipped and the remaining units are
// byte-swapped in place. Units and Count are advanced through the references, so the caller sees
// the shortened text.
void SkipByteOrderMark(char16_t *&Units, int &Count) {
  if (Count <= 0 || !Units) return;
  if (Units[0] == UNI_FF) {
    ++Units;
    --Count;
  } else if (Units[0] == UNI_FFFE) {
    ++Units;
    --Count;
    SwapByteOrder(Units, Count);
  }
}

TRVCodePage KeyboardCodePage() {
  // There is no per-keyboard-layout locale here; the keyboard follows the system page.
  return static_cast<TRVCodePage>(plat::SystemCodePage());
}

std::string AnsiToRawUnicodeByKeyboard(std::string_view Text) { return AnsiToRawUnicode(KeyboardCodePage(), Text); }

// ---- line breaking ----

namespace {

// Pair table: row = class before the opportunity, column = class after it.
constexpr uint8_t kBreakPairs[20][20] = {
    // OP CL QU GL NS EX SY IS PR PO NU AL ID IN HY BA BB B2 ZW CM
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}, // OP
    {0, 2, 1, 1, 2, 2, 2, 2, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // CL
    {2, 2, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1}, // QU
    {1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1}, // GL
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // NS
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // EX
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // SY
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // IS
    {1, 2, 1, 1, 1, 2, 2, 2, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 2, 1}, // PR
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // PO
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 2, 1}, // NU
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 2, 1}, // AL
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 2, 1}, // ID
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 2, 1}, // IN
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // HY
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 1}, // BA
    {1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1}, // BB
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 2, 1}, // B2
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1}, // ZW
    {0, 2, 1, 1, 1, 2, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 2, 1}, // CM
};

struct TLineBreakRange {
  char16_t First, Last;
  uint8_t Class;
};

constexpr TLineBreakRange kLineBreakRanges[] = {
#include "richdoc/model/RVLineBreakData.inc"
};

// Classes code units up to 0xFF with a fixed switch. Control ranges are CM, digits are NU, and
// unlisted units are AL.
TRVLineBreakClass Latin1Class(char16_t c) {
  if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) return rvlbCM;
  switch (c) {
  case 0x09:
  case 0x7C:
  case 0xAD: return rvlbBA;
  case 0x21:
  case 0x3F: return rvlbEX;
  case 0x22:
  case 0x27:
  case 0xAB:
  case 0xBB: return rvlbQU;
  case 0x24:
  case 0x2B:
  case 0x5C:
  case 0xA3:
  case 0xA4:
  case 0xA5:
  case 0xB1: return rvlbPR;
  case 0x25:
  case 0xA2:
  case 0xB0: return rvlbPO;
  case 0x28:
  case 0x5B:
  case 0x7B: return rvlbOP;
  case 0x29:
  case 0x5D:
  case 0x7D: return rvlbCL;
  case 0x2C:
  case 0x2E:
  case 0x3A:
  case 0x3B: return rvlbIS;
  case 0x2D: return rvlbHY;
  case 0x2F: return rvlbSY;
  case 0xA0: return rvlbGL;
  case 0xB4: return rvlbBB;
  default: break;
  }
  if (c >= 0x30 && c <= 0x39) return rvlbNU;
  return rvlbAL;
}

} // namespace

// Above 0xFF, upper_bound finds the first range starting after Unit, and the range before it is
// checked. This relies on the table being sorted by First. A unit inside no range is AL.
TRVLineBreakClass LineBreakClassOf(char16_t Unit) {
  if (Unit <= 0xFF) return Latin1Class(Unit);
  const auto *end = std::end(kLineBreakRanges);
  const auto *it = std::upper_bound(std::begin(kLineBreakRanges), end, Unit,
                                    [](char16_t u, const TLineBreakRange &r) { return u < r.First; });
  if (it == std::begin(kLineBreakRanges)) return rvlbAL;
  --it;
  return Unit <= it->Last ? static_cast<TRVLineBreakClass>(it->Class) : rvlbAL;
}

// Before picks the row and After the column. There is no range check.
uint8_t LineBreakPair(TRVLineBreakClass Before, TRVLineBreakClass After) { return kBreakPairs[Before][After]; }

// Scans back from Index and returns the index of the last character that stays before a break, or
// -1 if there is no break. Spaces are skipped, and each non-space is paired with the class of the
// nearest non-space after it. A pair value below 2 gives a break. The index then moves forward
// over spaces, so spaces before Index stay on the line.
int FindLineBreakBefore(std::u16string_view Text, int Index, bool SkipSpaceAtIndex) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= Text.size()) return -1;
  if (SkipSpaceAtIndex && Text[Index] == UNI_SPACE) {
    --Index;
    if (Index <= 0) return -1;
  }
  TRVLineBreakClass after = LineBreakClassOf(Text[Index]);
  for (int i = Index - 1; i >= 0; --i) {
    if (Text[i] == UNI_SPACE) continue;
    const TRVLineBreakClass before = LineBreakClassOf(Text[i]);
    uint8_t v = kBreakPairs[before][after];
    // Value 1 allows a break only across spaces. Text[i+1] is the character right after the
    // earlier one, so without a space there the pair is treated as 2.
    if (v == 1 && Text[i + 1] != UNI_SPACE) v = 2;
    if (v < 2) {
      while (i + 1 < Index && Text[i + 1] == UNI_SPACE) ++i;
      return i;
    }
    after = before;
  }
  return -1;
}

// ---- measuring on a canvas ----

namespace {
// The three characters measured as taking no width.
bool IsZeroWidth(char16_t c) { return c == UNI_ZERO_WIDTH_SPACE || c == UNI_ZERO_WIDTH_JOINER || c == UNI_WORD_JOINER; }
// Unicode text is cut to an even byte count so an odd byte does not throw. ANSI text is decoded by
// the canvas.
std::u16string TextOf(std::string_view Text, TRVItemFlags Flags, const TCanvas &Canvas) {
  if (Flags & rifUnicode) return RawToWide(Text.substr(0, Text.size() & ~std::size_t(1)));
  return Canvas.DecodeAnsi(Text);
}
} // namespace

// Takes the canvas extent and subtracts the width of each zero-width character. Each kind is
// measured once and cached in zw. A negative Count counts as 0.
void MeasureTextW(TCanvas &Canvas, const char16_t *Text, int Count, TSize &Size) {
  const std::u16string_view t(Text, Count > 0 ? static_cast<std::size_t>(Count) : 0);
  Size = Canvas.TextExtent(t);
  int zw[3] = {-1, -1, -1};
  for (char16_t c : t) {
    if (!IsZeroWidth(c)) continue;
    const int k = c == UNI_ZERO_WIDTH_SPACE ? 0 : c == UNI_ZERO_WIDTH_JOINER ? 1 : 2;
    if (zw[k] < 0) zw[k] = Canvas.TextWidth(std::u16string(1, c));
    Size.cx -= zw[k];
  }
}

// ANSI text is measured directly, with no zero-width adjustment.
int MeasureTextWidth(std::string_view Text, TCanvas &Canvas, TRVItemFlags Flags) {
  if (Flags & rifUnicode) {
    const std::u16string w = TextOf(Text, Flags, Canvas);
    TSize sz;
    MeasureTextW(Canvas, w.data(), static_cast<int>(w.size()), sz);
    return sz.cx;
  }
  return Canvas.TextWidth(Text);
}

// Fit receives the number of characters that fit in MaxWidth, counted in bytes for multi-byte ANSI
// pages. Positions receives each unit's right edge. Fit and Size are zeroed first, so empty or
// null text returns zeros.
void MeasureTextFitRaw(TCanvas &Canvas, const char *Text, int Count, TSize &Size, TRVItemFlags Flags, int *Positions,
                       int &Fit, int MaxWidth) {
  Fit = 0;
  Size = {};
  if (Count <= 0 || !Text) return;
  const std::size_t bytes = static_cast<std::size_t>(Count) * ((Flags & rifUnicode) ? 2 : 1);
  const std::u16string w = TextOf(std::string_view(Text, bytes), Flags, Canvas);
  std::vector<int32_t> edges;
  int32_t fit = 0;
  Size = Canvas.GetTextExtentExPoint(w, MaxWidth, &fit, &edges);
  if (Flags & rifUnicode) {
    // Zero-width characters take no room: their widths come off their own and later edges.
    int32_t shift = 0;
    int32_t prevRaw = 0;
    // For example, raw edges 10, 15, 25 with the second character zero-width shift it by 5, giving
    // 10, 10, 20, and Size.cx drops by 5.
    for (std::size_t i = 0; i < w.size(); ++i) {
      const int32_t raw = edges[i];
      if (IsZeroWidth(w[i])) shift += raw - prevRaw;
      prevRaw = raw;
      edges[i] = raw - shift;
    }
    // Removing zero-width room can let more characters fit, so fit grows while the next shifted
    // edge is within MaxWidth.
    if (shift) {
      Size.cx -= shift;
      while (fit < static_cast<int32_t>(w.size()) && edges[static_cast<std::size_t>(fit)] <= MaxWidth) ++fit;
    }
  }
  // Multi-byte when decoding the ANSI text gave a different number of units than bytes.
  const bool multiByte = !(Flags & rifUnicode) && w.size() != bytes;
  const int page = multiByte ? plat::TextCodePage(Canvas.Font().Charset(), Canvas.Font().DefaultCodePage()) : 0;
  if (multiByte && (plat::IsDBCSCodePage(page) || plat::ResolveCodePage(page) == 54936)) {
    // 8-bit text of a multi-byte page: the canvas measured characters; positions and the fit
    // are per byte. A character's bytes before its last take the edge before it, its last byte
    // the edge after it, and only whole characters fit.
    const std::string_view raw(Text, bytes);
    std::vector<std::size_t> ends;
    // ends[k] is the byte offset just past character k. The end is clamped to the text, so a
    // truncated last character ends at the last byte.
    for (std::size_t i = 0; i < bytes; i += plat::AnsiCharLength(page, raw, i))
      ends.push_back(std::min(bytes, i + plat::AnsiCharLength(page, raw, i)));
    if (ends.size() != w.size()) {
      // Characters the decoder joined or split: each measured as it decodes alone.
      std::u16string chars;
      std::size_t from = 0;
      for (std::size_t e : ends) {
        const std::u16string c = plat::CodePageToUnicode(page, raw.substr(from, e - from));
        chars.push_back(c.empty() ? u'?' : c[0]);
        from = e;
      }
      Size = Canvas.GetTextExtentExPoint(chars, MaxWidth, &fit, &edges);
    }
    // For example, a 2-byte character then a 1-byte character with edges 12 and 18 give Positions
    // 0, 12, 18. If one character fits, Fit is 2 bytes.
    std::size_t from = 0, fitBytes = 0;
    for (std::size_t c = 0; c < ends.size(); ++c) {
      const int32_t before = c ? edges[c - 1] : 0;
      if (Positions)
        for (std::size_t b = from; b < ends[c]; ++b) Positions[b] = b + 1 == ends[c] ? edges[c] : before;
      if (static_cast<int32_t>(c) < fit) fitBytes = ends[c];
      from = ends[c];
    }
    Fit = static_cast<int>(fitBytes);
    return;
  }
  // Fit is capped at Count. Only as many positions are written as there are edges.
  Fit = std::min<int>(fit, Count);
  if (Positions)
    for (int i = 0; i < Count && i < static_cast<int>(edges.size()); ++i)
      Positions[i] = edges[static_cast<std::size_t>(i)];
}

// Positions is sized to the character count and zero-filled, so entries without an edge stay 0.
void MeasureTextFit(TCanvas &Canvas, std::string_view Text, int MaxWidth, TRVItemFlags Flags, int &Fit,
                    std::vector<int> *Positions) {
  const int n = TextCharCount(Text, Flags);
  if (Positions) Positions->assign(static_cast<std::size_t>(n), 0);
  TSize sz;
  MeasureTextFitRaw(Canvas, Text.data(), n, sz, Flags, Positions ? Positions->data() : nullptr, Fit, MaxWidth);
}

namespace {

// The character placement of a text checked against the width it was laid out with: for
// each logical character its box (left, right) from the text's origin. False when the
// placement is unavailable or its width differs from ExpectedWidth by more than 1 pixel.
struct TPlacedText {
  std::u16string Text;
  TCharacterPlacement Placement;
  std::vector<int> Left, Right; // by logical index
  // Order maps a logical index to a visual index. Sizes that do not match, or a visual index out
  // of range or repeated, reject the placement. Walking in visual order sums the Dx advances into
  // each logical character's Left and Right, with zero-width characters given width 0.
  bool Place(TCanvas &Canvas, std::string_view Raw, int ExpectedWidth, TRVItemFlags Flags) {
    Text = TextOf(Raw, Flags, Canvas);
    if (Text.empty() || !Canvas.GetCharacterPlacement(Text, 0x112, Placement)) return false;
    const std::size_t n = Text.size();
    if (Placement.Order.size() != n || Placement.Dx.size() != n) return false;
    std::vector<int> logicalAt(n, -1); // visual index -> logical index
    for (std::size_t p = 0; p < n; ++p) {
      const int v = Placement.Order[p];
      if (v < 0 || static_cast<std::size_t>(v) >= n || logicalAt[static_cast<std::size_t>(v)] >= 0) return false;
      logicalAt[static_cast<std::size_t>(v)] = static_cast<int>(p);
    }
    Left.assign(n, 0);
    Right.assign(n, 0);
    int x = 0;
    for (std::size_t v = 0; v < n; ++v) {
      const auto p = static_cast<std::size_t>(logicalAt[v]);
      const int w = IsZeroWidth(Text[p]) ? 0 : Placement.Dx[v];
      Left[p] = x;
      Right[p] = x + w;
      x += w;
    }
    return std::abs(x - ExpectedWidth) <= 1 && Canvas.GetTextMetrics().tmHeight >= 1;
  }
  // Placed right to left: a character of a right-to-left script, or any other character
  // that the placement put in reversed order next to a logical neighbour (a space between
  // right-to-left words).
  bool RightToLeft(std::size_t P) const {
    // Strong right-to-left classes count as right to left and strong left-to-right as left to
    // right. Other characters count as right to left when a logical neighbour's visual index runs
    // backwards, e.g. a visual order of 5 then 4.
    const QChar::Direction dir = QChar(Text[P]).direction();
    if (dir == QChar::DirR || dir == QChar::DirAL) return true;
    if (dir == QChar::DirL) return false;
    const auto &o = Placement.Order;
    return (P + 1 < Text.size() && o[P + 1] == o[P] - 1) || (P > 0 && o[P - 1] == o[P] + 1);
  }
};

} // namespace

// pos[p+1] is the caret just after logical character p. That is the character's left edge when it
// runs right to left, and its right edge plus 1 otherwise. pos[0] is the start of the first
// character in its own direction. On failure, Positions is left unchanged.
bool GetCaretPositions(TCanvas &Canvas, std::string_view Text, std::vector<int> &Positions, int ExpectedWidth,
                       TRVItemFlags Flags) {
  TPlacedText t;
  if (!t.Place(Canvas, Text, ExpectedWidth, Flags)) return false;
  const std::size_t n = t.Text.size();
  std::vector<int> pos(n + 1, 0);
  for (std::size_t p = 0; p < n; ++p) {
    if (t.RightToLeft(p)) {
      pos[p + 1] = t.Left[p];
      if (p == 0) pos[0] = t.Right[p];
    } else {
      pos[p + 1] = t.Right[p] + 1;
      if (p == 0) pos[0] = t.Left[p];
    }
  }
  Positions = std::move(pos);
  return true;
}

// From is 1-based. The range uses the caret before From and the caret after From+Count-1; for
// example From 2, Count 3 uses pos[1] and pos[4]. The two are swapped when right-to-left text
// makes Right smaller than Left.
bool GetCharRangeBounds(TCanvas &Canvas, std::string_view Text, int From, int &Left, int &Right, int ExpectedWidth,
                        TRVItemFlags Flags, int Count) {
  std::vector<int> pos;
  if (!GetCaretPositions(Canvas, Text, pos, ExpectedWidth, Flags)) return false;
  if (From < 1 || From + Count - 1 >= static_cast<int>(pos.size()) || Count < 0) return false;
  Left = pos[static_cast<std::size_t>(From - 1)];
  Right = pos[static_cast<std::size_t>(From + Count - 1)];
  if (Right < Left) std::swap(Left, Right);
  return true;
}

// From and To are clamped to [1, n], and From > To gives no ranges. Consecutive characters join
// one range while their visual indices keep stepping by the same +1 or -1. A change of direction
// or a jump starts a new range.
bool GetPlacedRanges(TCanvas &Canvas, std::string_view Text, int ExpectedWidth, TRVItemFlags Flags, int FromChar,
                     int ToChar, std::vector<std::pair<int, int>> &Ranges) {
  TPlacedText t;
  if (!t.Place(Canvas, Text, ExpectedWidth, Flags)) return false;
  Ranges.clear();
  const int n = static_cast<int>(t.Text.size());
  FromChar = std::max(FromChar, 1);
  ToChar = std::min(ToChar, n);
  int step = 0; // the visual step of the run being grown: +1, -1, or 0 while it has one character
  for (int c = FromChar; c <= ToChar; ++c) {
    const auto p = static_cast<std::size_t>(c - 1);
    const int d = c > FromChar ? t.Placement.Order[p] - t.Placement.Order[p - 1] : 0;
    if (c > FromChar && (d == 1 || d == -1) && (step == 0 || step == d)) {
      step = d;
      Ranges.back().first = std::min(Ranges.back().first, t.Left[p]);
      Ranges.back().second = std::max(Ranges.back().second, t.Right[p]);
    } else {
      step = 0;
      Ranges.emplace_back(t.Left[p], t.Right[p]);
    }
  }
  return true;
}

// For each range, the whole text is drawn opaquely and clipped to that range's box, so only the
// chosen characters appear. False means nothing was drawn.
bool DrawTextRangePlaced(int X, int Y, int ExpectedWidth, bool UsePlacement, int FromChar, int ToChar, TCanvas &Canvas,
                         std::string_view Text, int Height, TRVItemFlags Flags) {
  if (!UsePlacement) return false;
  std::vector<std::pair<int, int>> ranges;
  if (!GetPlacedRanges(Canvas, Text, ExpectedWidth, Flags, FromChar, ToChar, ranges)) return false;
  const std::u16string w = TextOf(Text, Flags, Canvas);
  for (const auto &[a, b] : ranges) {
    const TRect r{X + a, Y, X + b, Y + Height};
    Canvas.ExtTextOut(X, Y, ETO_CLIPPED | ETO_OPAQUE, &r, w);
  }
  return true;
}

// AllCaps uppercases first, with Unicode text cut to an even byte count, and ANSI text returns
// right after. In Unicode, soft hyphens become UNI_NOT_SIGN when marking is on and soft hyphens
// are visible. Otherwise they become zero-width spaces, except a final one kept when ExcludeLast
// is set. RemoveZeroWidth then also drops those converted hyphens.
std::string MakeDisplayText(std::string_view Text, const TFontInfo &TextStyle, bool ExcludeLast, bool RemoveZeroWidth,
                            bool MarkSoftHyphens) {
  const bool unicode = TextStyle.Unicode;
  std::string r(Text);
  if (TextStyle.StyleEx.Contains(rvfsAllCaps)) {
    if (unicode) r = WideToRawBytes(plat::WideUpperCase(RawToWide(r.substr(0, r.size() & ~std::size_t(1)))));
    else r = plat::AnsiUpperCase(r);
  }
  if (!unicode) return r;
  std::u16string w = RawToWide(r.substr(0, r.size() & ~std::size_t(1)));
  const bool mark = MarkSoftHyphens && (VisibleSpecialCharacters & rvscSoftHyphen);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != UNI_SOFT_HYPHEN) continue;
    if (mark) w[i] = UNI_NOT_SIGN;
    else if (!(ExcludeLast && i + 1 == w.size())) w[i] = UNI_ZERO_WIDTH_SPACE;
  }
  if (RemoveZeroWidth) std::erase_if(w, IsZeroWidth);
  return WideToRawBytes(w);
}
