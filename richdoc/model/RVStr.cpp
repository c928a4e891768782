// Clipboard format registration.
#include "richdoc/model/RVStr.h"

#include <vector>

TClipboardFormat CFRV_RVF = 0;
TClipboardFormat CFRV_RTF = 0;
TClipboardFormat CFRV_HTML = 0;
TClipboardFormat CFRV_URL = 0;

namespace {
// Identifiers start where registered Windows formats start, so that they never collide
// with the predefined ones.
constexpr TClipboardFormat kFirstRegistered = 0xC000;

// A function-local static, so the table exists on first use whatever order other files build their
// statics in; index i stands for identifier kFirstRegistered + i.
std::vector<std::string> &Names() {
  static std::vector<std::string> names;
  return names;
}
} // namespace

// Looks the name up with an exact, case-sensitive comparison. For example, registering three names
// gives 0xC000, 0xC001 and 0xC002, and a repeat of the second returns 0xC001 without growing the
// table.
TClipboardFormat RegisterClipboardFormat(const std::string &Name) {
  auto &names = Names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == Name) return kFirstRegistered + static_cast<TClipboardFormat>(i);
  names.push_back(Name);
  return kFirstRegistered + static_cast<TClipboardFormat>(names.size() - 1);
}

void RegisterRVClipboardFormats() {
  CFRV_RVF = RegisterClipboardFormat(RVFORMATNAME);
  CFRV_RTF = RegisterClipboardFormat(RTFORMATNAME);
  CFRV_HTML = RegisterClipboardFormat(HTMLFORMATNAME);
  CFRV_URL = RegisterClipboardFormat(URLFORMATNAME);
}

std::string ClipboardFormatName(TClipboardFormat Format) {
  const auto &names = Names();
  // Checking the lower bound first keeps the unsigned subtraction from wrapping; with four names,
  // 0xC004 is past the end.
  if (Format < kFirstRegistered || Format - kFirstRegistered >= names.size()) return {};
  return names[Format - kFirstRegistered];
}

std::string ClipboardFormatMimeType(TClipboardFormat Format) {
  const std::string name = ClipboardFormatName(Format);
  if (name.empty()) return {};
  return "application/x-qt-windows-mime;value=\"" + name + "\"";
}
