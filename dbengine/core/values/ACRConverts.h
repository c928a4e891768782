#pragma once
// Raw byte values as hexadecimal and base-64 text, and the locale's text forms of numbers,
// dates and times that the value conversions use.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

// MIME base-64 of the bytes, groups of four characters, "=" padding, no line breaks.
std::string BufferToMIME64(const void *Data, int32_t Length);
// Decodes base-64 text into a new block of the engine allocator (nullptr and size 0 when no
// bytes result). Separators are skipped; other characters raise EConvertError
// "Input is not an valid MIME Base 64 Format."; an empty text raises ERangeError.
void *MIME64ToBuffer(std::string_view Text, int32_t &Size);
// Decodes hexadecimal text the same way ("Input is not an valid Hexadecimal Format."). The
// first "$", "x" or "X" starts the output afresh; a trailing odd digit is dropped.
void *HexToBuffer(std::string_view Text, int32_t &Size);

// The user's locale settings for the text forms of values. Texts are in the system code page.
// Date and time formats use the runtime's letters: d dd ddd dddd, m mm mmm mmmm, yy yyyy,
// h hh, n nn, s ss, z zzz, ampm; quoted text is literal; other characters are copied.
struct TACRFormatSettings {
  char DecimalSeparator = '.';
  std::string ShortDateFormat = "mm/dd/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The settings in force: those of the process locale (LC_ALL / LC_TIME / LC_NUMERIC / LANG),
// read once, unless replaced. Replace only at start-up or in tests, not while other threads
// convert values.
const TACRFormatSettings &ACRFormatSettings();
void SetACRFormatSettings(const TACRFormatSettings &Settings);
void ResetACRFormatSettings();
// Settings read from a C library locale name ("de_DE.UTF-8"); "C" gives the defaults above.
TACRFormatSettings ACRFormatSettingsForLocale(const std::string &LocaleName);

// Value to text (general format with 15 significant digits; currency rounded to 4 decimals,
// no thousands separator; date-time omits a zero time part).
std::string ACRFloatToStr(long double V);
std::string ACRCurrToStr(double V);
std::string ACRFormatDateTime(std::string_view Format, TDateTime DT);
std::string ACRDateToStr(TDateTime DT);
std::string ACRTimeToStr(TDateTime DT);
std::string ACRDateTimeToStr(TDateTime DT);

// Text to value; raise EConvertError for a text that does not parse.
double ACRStrToFloat(std::string_view S); // always "." as the decimal separator
double ACRStrToCurr(std::string_view S);  // the locale's decimal separator
TDateTime ACRStrToDate(std::string_view S);
TDateTime ACRStrToTime(std::string_view S);
TDateTime ACRStrToDateTime(std::string_view S);
