#pragma once
// String aliases: AnsiString holds bytes in a code page, WideString/UnicodeString UTF-16.
// UTF-8 appears only at the Qt boundary and in messages.
#include <string>
#include <string_view>

using AnsiString = std::string;
using RawByteString = std::string;
using WideString = std::u16string;
using UnicodeString = std::u16string;
using WideChar = char16_t;

namespace plat {

// Strict UTF-8 <-> UTF-16 (no code page involved). Invalid UTF-8 sequences become U+FFFD;
// unpaired surrogates become U+FFFD in the UTF-8 output.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// UTF-16 text as little-endian bytes and back; an odd byte count raises EConvertError.
std::string Utf16ToLEBytes(std::u16string_view s);
std::u16string LEBytesToUtf16(std::string_view bytes);

// ASCII-only case helpers (locale independent).
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
int CompareTextAscii(std::string_view a, std::string_view b);

std::string Trim(std::string_view s);
std::string IntToStr(long long v);
std::string IntToHex(unsigned long long v, int digits);
// Strict decimal (optional sign, or $/0x hex); raises EConvertError "'X' is not a valid integer value".
long long StrToInt64(std::string_view s);
int StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, int &out);

} // namespace plat
