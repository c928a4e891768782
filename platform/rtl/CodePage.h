#pragma once
// Code-page conversion (one converter for the whole program, on iconv) with the Windows
// behaviour where iconv differs: undefined single bytes map to U+00xx, each byte of a
// single-byte page reads as a character of its own (1255 and 1258 join no letter and mark),
// decomposed Latin letters compose before conversion where the page lacks the mark,
// unmappable characters become '?' and are reported, surrogate pairs pass as pairs. There is
// no best-fit mapping.
// Code page numbers are the Windows ones; 1200 is UTF-16LE, 65001 UTF-8, 0 the system
// ANSI page, 1 the OEM page (437), 2 the Mac page (10000).
#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"

namespace plat {

inline constexpr int CP_ACP = 0;
inline constexpr int CP_OEMCP = 1;
inline constexpr int CP_MACCP = 2;
inline constexpr int CP_UTF16LE = 1200;
inline constexpr int CP_UTF8 = 65001;

// The system ANSI code page: FMREADER_ANSI_CODEPAGE when set, else derived from the locale
// (LC_ALL / LC_CTYPE / LANG) as Windows derives it from the user's language.
int SystemCodePage();
void SetSystemCodePage(int CodePage);               // 0 returns to the environment/locale rule
int CodePageForLocale(std::string_view LocaleName); // "ru_RU.UTF-8" -> 1251
// Resolves 0/1/2 to real page numbers.
int ResolveCodePage(int CodePage);
bool IsCodePageSupported(int CodePage);
// Code page for a font charset (0 ANSI, 128 SHIFTJIS ...); 0 (system page) when none.
int CodePageOfCharset(int Charset);
bool IsDBCSCodePage(int CodePage);

// Bytes in CodePage to UTF-16. Never fails for a supported page: undefined single bytes map
// to U+00xx, broken double-byte sequences to '?'. An unsupported page falls back to the
// system page. CodePage 1200 takes UTF-16LE bytes (odd count raises EConvertError).
std::u16string CodePageToUnicode(int CodePage, std::string_view Bytes);
// UTF-16 to bytes in CodePage. Unmappable characters become '?' and set *UsedDefault.
std::string UnicodeToCodePage(int CodePage, std::u16string_view Text, bool *UsedDefault = nullptr);
// True when Text converts to CodePage without a default character.
bool UnicodeFitsCodePage(int CodePage, std::u16string_view Text);

// Conversion between any two pages through UTF-16 (fmtool codepage).
std::string ConvertCodePage(int FromPage, int ToPage, std::string_view Bytes, bool *UsedDefault = nullptr);

// ConvertCodePage over input that arrives in pieces, holding only a bounded tail: each call
// converts up to the last point where no character, byte pair or letter-and-mark pair is cut,
// so the output equals the conversion of the whole input. Only input that has no such point in
// MaxPending bytes is cut where it stands.
class TCodePageStreamConverter {
public:
  static constexpr std::size_t MaxPending = 1 << 20;
  TCodePageStreamConverter(int FromPage, int ToPage);
  std::string Convert(std::string_view Bytes, bool *UsedDefault = nullptr);
  // The rest at the end of the input; raises EConvertError for UTF-16 input of an odd length.
  std::string Finish(bool *UsedDefault = nullptr);
  std::size_t PendingSize() const { return FPending.size(); }

private:
  std::size_t SafeCut(std::string_view Bytes) const;
  int FFrom;
  int FTo;
  std::string FPending;
};

// Case mapping of ANSI text in the given page (0: system page), as the runtime's
// AnsiUpperCase/AnsiLowerCase: letters of the page change case, other bytes stay.
std::string AnsiUpperCase(std::string_view S, int CodePage = CP_ACP);
std::string AnsiLowerCase(std::string_view S, int CodePage = CP_ACP);
int AnsiCompareText(std::string_view A, std::string_view B, int CodePage = CP_ACP);
bool AnsiSameText(std::string_view A, std::string_view B, int CodePage = CP_ACP);
// What AnsiCompareText compares of a text: two texts have equal keys exactly when it calls them
// equal. Into Key (its old contents replaced), so that a caller can reuse one buffer.
void AnsiCompareKey(std::string_view S, std::u16string &Key, int CodePage = CP_ACP);
// For a page whose bytes are characters of their own: Table[b] the character AnsiCompareText
// compares for byte b (AnsiCompareKey maps each byte so), and true. False for other pages.
bool AnsiCompareKeyTable(char16_t (&Table)[256], int CodePage = CP_ACP);
std::u16string WideUpperCase(std::u16string_view S);
std::u16string WideLowerCase(std::u16string_view S);
int WideCompareText(std::u16string_view A, std::u16string_view B);

} // namespace plat
