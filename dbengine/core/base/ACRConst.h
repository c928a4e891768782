#pragma once
// The SQL keyword table and the text constants shared by the lexer and the script writer.
#include <cstdint>
#include <string>
#include <string_view>

// Number of entries of SQLReservedWords; a keyword number of this value stands for any keyword.
inline constexpr int32_t SQLReservedWordCount = 265;
inline constexpr int32_t SQLAnyKeyword = 265;

// Upper-case keywords; a word's index is its keyword number.
extern const char *const SQLReservedWords[SQLReservedWordCount];

// The keyword text of Number (0-264); any other number raises ERangeError.
std::string GetSQLKeyword(int32_t Number);
// Keyword number of an upper-case word (exact match), or -1 when it is no keyword.
int32_t FindSQLKeyword(std::string_view UpperWord);

inline constexpr const char *ACR_LF = "\n";
inline constexpr const char *ACR_CR = "\r";
inline constexpr const char *ACR_CRLF = "\r\n";
inline constexpr const char *ACR_TAB = "\t";
