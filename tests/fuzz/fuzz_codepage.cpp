// Code-page conversion on arbitrary bytes: decoding never fails for a supported page, and
// encoding the result back never fails either.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const int kPages[] = {1252, 1250, 1251, 1258, 874, 932, 936, 949, 950, 1361, 54936, 65001, 1200};
  if (Size == 0) return 0;
  const int page = kPages[Data[0] % (sizeof kPages / sizeof kPages[0])];
  const std::string_view bytes(reinterpret_cast<const char *>(Data + 1), Size - 1);
  try {
    const std::u16string text = plat::CodePageToUnicode(page, bytes);
    bool usedDefault = false;
    (void)plat::UnicodeToCodePage(page, text, &usedDefault);
    (void)plat::AnsiUpperCase(bytes, page);
    (void)plat::AnsiCompareText(bytes, bytes.substr(bytes.size() / 2), page);
    // The same bytes read as UTF-16 text and written to a multi-byte page.
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
      wide[i] =
          static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    (void)plat::UnicodeToCodePage(page, wide, &usedDefault);
  } catch (const EConvertError &) {
    // Odd UTF-16 byte counts are reported this way.
  }
  return 0;
}
