// String helpers: UTF-8 and UTF-16 conversion, little-endian UTF-16 bytes, ASCII case, trimming
// and checked number parsing.
#include "platform/rtl/Strings.h"

#include <array>
#include <bit>
#include <cstring>

#include <limits>

#include "platform/rtl/Exceptions.h"

namespace plat {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

[[noreturn]] void RaiseNotInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Parses the strict integer syntax; false on junk or overflow.
bool ParseInt64(std::string_view s, long long &out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  unsigned long long magnitude = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  constexpr unsigned long long kMaxPos = std::numeric_limits<long long>::max();
  if (base == 16 && !negative) {
    // Hex literals may spell the full 64-bit pattern ($FFFFFFFFFFFFFFFF = -1).
    out = static_cast<long long>(magnitude);
    return true;
  }
  if (negative) {
    if (magnitude > kMaxPos + 1) return false;
    out = magnitude == kMaxPos + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  } else {
    if (magnitude > kMaxPos) return false;
    out = static_cast<long long>(magnitude);
  }
  return true;
}

bool ParseInt32(std::string_view s, int &out) {
  long long v;
  if (!ParseInt64(s, v)) return false;
  // A hex literal of up to 32 bits may spell a negative Integer ($FFFFFFFF = -1).
  const bool hex = s.find('$') != std::string_view::npos || s.find('x') != std::string_view::npos ||
                   s.find('X') != std::string_view::npos;
  if (hex && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL && s[0] != '-' && s[0] != '+') {
    out = static_cast<int>(static_cast<uint32_t>(v));
    return true;
  }
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

} // namespace

namespace {

// Per byte: the length of the sequence it starts (1 for ASCII, 0: it starts none), the bits it
// gives and the smallest code point of that length (shorter forms are overlong).
struct TUtf8Lead {
  uint8_t Len;
  uint8_t Mask;
  uint32_t Min;
};
constexpr auto kUtf8Leads = [] {
  std::array<TUtf8Lead, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = {1, 0x7F, 0};
  for (int c = 0xC2; c <= 0xDF; ++c) t[c] = {2, 0x1F, 0x80};
  for (int c = 0xE0; c <= 0xEF; ++c) t[c] = {3, 0x0F, 0x800};
  for (int c = 0xF0; c <= 0xF4; ++c) t[c] = {4, 0x07, 0x10000};
  return t;
}();

} // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  // At most one UTF-16 unit per input byte: written through a pointer, then trimmed.
  std::u16string out(s.size(), u'\0');
  char16_t *w = out.data();
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    const TUtf8Lead lead = kUtf8Leads[c];
    // ASCII and bytes that start no sequence take one test (a selection, not a branch, picks
    // the unit): broken input, unpredictable to the processor, then costs little more than text.
    if (lead.Len <= 1) {
      *w++ = lead.Len ? c : kReplacement;
      ++i;
      continue;
    }
    const int len = lead.Len;
    char32_t cp = c & lead.Mask;
    const char32_t minimum = lead.Min;
    // A truncated or broken sequence becomes one U+FFFD for its valid prefix.
    int k = 1;
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (k < len || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *w++ = kReplacement;
      i += (k < len) ? k : len;
      continue;
    }
    if (cp < 0x10000) {
      *w++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += len;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string Utf16ToLEBytes(std::u16string_view s) {
  std::string out;
  out.resize(s.size() * 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    out[2 * i] = static_cast<char>(s[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return out;
}

std::u16string LEBytesToUtf16(std::string_view bytes) {
  if (bytes.size() % 2 != 0) throw EConvertError("Can't perform Unicode operation"); // odd byte count
  std::u16string out(bytes.size() / 2, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    // The units as they lie in memory; an empty view may have no data pointer at all.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = x - 'a' + 'A';
    if (y >= 'a' && y <= 'z') y = y - 'a' + 'A';
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

std::string Trim(std::string_view s) {
  // As the runtime's Trim: strips spaces and control characters (bytes <= ' ') at both ends.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string IntToStr(long long v) {
  char buf[24];
  int pos = sizeof buf;
  unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    buf[--pos] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) buf[--pos] = '-';
  return std::string(buf + pos, sizeof buf - pos);
}

std::string IntToHex(unsigned long long v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

long long StrToInt64(std::string_view s) {
  long long v;
  if (!ParseInt64(s, v)) RaiseNotInteger(s);
  return v;
}

int StrToInt(std::string_view s) {
  int v;
  if (!ParseInt32(s, v)) RaiseNotInteger(s);
  return v;
}

bool TryStrToInt(std::string_view s, int &out) { return ParseInt32(s, out); }

} // namespace plat
