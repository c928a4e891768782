#pragma once
// Date formats of the TODATE and TOSTRING functions: a format text such as
// "YYYY-MM-DD HH24:NN:SS" is split into word and literal tokens once; texts are then parsed
// into and formatted from date-times (days since 1899-12-30) with that token list.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

enum TDateFormatType : uint8_t {
  dfYYYY = 0,
  dfYY = 1,
  dfYEAR = 2,
  dfQ = 3,
  dfMONTH = 4,
  dfMON = 5,
  dfMM = 6,
  dfM = 7,
  dfRM = 8,
  dfDDD = 9,
  dfDD = 10,
  dfDAY = 11,
  dfDY = 12,
  dfDW = 13,
  dfD = 14,
  dfHH12 = 15,
  dfHH24 = 16,
  dfHH = 17,
  dfH12 = 18,
  dfH24 = 19,
  dfH = 20,
  dfNN = 21,
  dfN = 22,
  dfSS = 23,
  dfS = 24,
  dfAMPM = 25,
  dfLiteral = 26,
};

// The format words, indexed by TDateFormatType (26 entries, without the literal).
extern const char *const DateFormatWords[26];

struct TDateFormatToken {
  TDateFormatType Kind = dfLiteral;
  std::string Text; // the word as written in the format, or the literal text
};

class TDateFormater {
public:
  explicit TDateFormater(std::string_view Format);

  // 30129 "AM/PM word expected, but '%s' found" for a bad AMPM field; EConvertError for a
  // field that is not a number or a date or time out of range.
  TDateTime StrToDateTime(std::string_view Text) const;
  std::string DateTimeToStr(TDateTime DT) const;
  // Longest text DateTimeToStr can produce with this format.
  int32_t GetMaxLength() const;

  const std::vector<TDateFormatToken> &Tokens() const { return FTokens; }

private:
  std::vector<TDateFormatToken> FTokens;
};
