#pragma once
// TDateTime: a double counting days since 1899-12-30 (the fraction is the time of day).
#include <cstdint>
#include <string>

using TDateTime = double;

namespace plat {

inline constexpr double MSecsPerDay = 86400000.0;
// Days between 1899-12-30 and 1970-01-01.
inline constexpr double UnixDateDelta = 25569.0;

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);
// Raise EConvertError on an invalid date or time; the Try forms answer false instead.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Out);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Out);
void DecodeDate(TDateTime D, int &Year, int &Month, int &Day);
void DecodeTime(TDateTime D, int &Hour, int &Min, int &Sec, int &MSec);
int DayOfWeek(TDateTime D);                 // 1 = Sunday ... 7 = Saturday
TDateTime Now();                            // local time
TDateTime Date();                           // local date, no time part
TDateTime UnixMsToDateTime(int64_t UnixMs); // UTC
int64_t DateTimeToUnixMs(TDateTime D);      // UTC
// "yyyy-mm-dd hh:nn:ss" (fixed, locale independent); used in dumps and messages.
std::string DateTimeToIsoString(TDateTime D);

} // namespace plat
