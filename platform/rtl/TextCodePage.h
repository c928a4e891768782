#pragma once
// The code page of 8-bit text in a font of a given charset, and its characters' byte lengths
// (defined with the converter, platform/rtl/CodePage.cpp).
#include <cstddef>
#include <string_view>

namespace plat {

// The code page 8-bit text in a font of Charset is in: the charset's own page; DefaultPage for
// the default charset and for charsets without a page of their own (0: the system page). The
// one rule for reading, storing and drawing such text.
int TextCodePage(int Charset, int DefaultPage);
// The number of bytes of the character that starts at byte I of S in CodePage: 2 (up to 4 in
// 54936) for a lead byte followed by more bytes, else 1.
std::size_t AnsiCharLength(int CodePage, std::string_view S, std::size_t I);

} // namespace plat
