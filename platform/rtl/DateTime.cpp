// Dates and times as days since 1899-12-30: encoding, decoding with range checks, the day of the
// week and the current time.
#include "platform/rtl/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace plat {

namespace {

// The integer form of MSecsPerDay, for exact day and millisecond arithmetic.
constexpr int64_t kMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int64_t kDateDelta = 693594;
// |D| beyond this cannot be a date of years 1..9999 (nor anything near).
constexpr double kMaxAbsDate = 1.0e8;

// Days of the year before each month, with row 1 for leap years. Index 0 is unused so that Month
// indexes directly, and CivilFromDayNumber reads index Month+1 up to 12.
const int kDaysBeforeMonth[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                     {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Splits a date-time into whole days (signed, relative to 1899-12-30) and milliseconds of
// the day; for negative values the fraction is the time of day, as stored. Rounds to the ms.
bool SplitDateTime(TDateTime D, int64_t &Days, int64_t &MSec) {
  // The bound keeps the product below int64 range. NaN, infinities and larger magnitudes make
  // every decoder give its zero result.
  if (!std::isfinite(D) || std::fabs(D) > kMaxAbsDate) return false;
  // Working on the magnitude keeps the sign out of the split: -1.25 gives total 108000000, Days -1
  // and MSec 21600000, which is 1899-12-29 06:00.
  const int64_t total = static_cast<int64_t>(std::nearbyint(std::fabs(D) * static_cast<double>(kMSecsPerDay)));
  Days = total / kMSecsPerDay;
  if (D < 0) Days = -Days;
  MSec = total % kMSecsPerDay;
  return true;
}

// The inverse of SplitDateTime: for negative days the fraction is subtracted, so (-1, 21600000)
// gives -1.25.
TDateTime JoinDateTime(int64_t Days, int64_t MSec) {
  const double frac = static_cast<double>(MSec) / static_cast<double>(kMSecsPerDay);
  return Days < 0 ? static_cast<double>(Days) - frac : static_cast<double>(Days) + frac;
}

// Day number counted from 0001-01-01 = 1 to year/month/day; false before year 1.
bool CivilFromDayNumber(int64_t T, int &Year, int &Month, int &Day) {
  if (T <= 0) return false;
  constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  --T;
  int64_t Y = 1;
  Y += (T / D400) * 400;
  T %= D400;
  int64_t I = T / D100, R = T % D100;
  // The last day of a 400-year cycle gives quotient 4. It belongs to the fourth century, so the
  // quotient drops to 3 and the remainder takes the century back. For example, T 146097 ends as
  // 0400-12-31 with R 365.
  if (I == 4) {
    --I;
    R += D100;
  }
  Y += I * 100;
  T = R;
  Y += (T / D4) * 4;
  T %= D4;
  I = T / D1;
  R = T % D1;
  // The same clamp applies to day 365 of the fourth year of a 4-year group, which is 31 December
  // of a leap year.
  if (I == 4) {
    --I;
    R += D1;
  }
  Y += I;
  const int leap = IsLeapYear(static_cast<int>(Y)) ? 1 : 0;
  int M = 1;
  while (M < 12 && R >= kDaysBeforeMonth[leap][M + 1]) ++M;
  Year = static_cast<int>(Y);
  Month = M;
  Day = static_cast<int>(R - kDaysBeforeMonth[leap][M]) + 1;
  return true;
}

} // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Out) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  const int64_t y = Year - 1;
  // Adds the days before the year, counted from 0001-01-01, to the day of the year, then subtracts
  // the delta. So 1900-01-01 gives 693595 + 1 - 693594 = 2.
  const int64_t days =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(Year) ? 1 : 0][Month] + Day - kDateDelta;
  Out = static_cast<double>(days);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime out;
  if (!TryEncodeDate(Year, Month, Day, out)) throw EConvertError("Invalid argument to date encode");
  return out;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Out) {
  if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 || MSec >= 1000) return false;
  Out = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime out;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, out)) throw EConvertError("Invalid argument to time encode");
  return out;
}

void DecodeDate(TDateTime D, int &Year, int &Month, int &Day) {
  int64_t days, msec;
  Year = Month = Day = 0; // what the runtime answers for dates it cannot express
  if (!SplitDateTime(D, days, msec)) return;
  // A day number of 0 or less (before year 1) leaves the zeros set above.
  CivilFromDayNumber(days + kDateDelta, Year, Month, Day);
}

void DecodeTime(TDateTime D, int &Hour, int &Min, int &Sec, int &MSec) {
  int64_t days, msec;
  Hour = Min = Sec = MSec = 0;
  if (!SplitDateTime(D, days, msec)) return;
  Hour = static_cast<int>(msec / 3600000);
  Min = static_cast<int>(msec / 60000 % 60);
  Sec = static_cast<int>(msec / 1000 % 60);
  MSec = static_cast<int>(msec % 1000);
}

int DayOfWeek(TDateTime D) {
  int64_t days, msec;
  if (!SplitDateTime(D, days, msec)) return 0;
  const int64_t t = days + kDateDelta; // 1 = 0001-01-01, a Monday
  // Adding 7 before the second modulo keeps the remainder non-negative for days before year 1.
  // 1899-12-30 gives t 693594, r 6, answer 7 (Saturday).
  const int64_t r = ((t % 7) + 7) % 7;
  return static_cast<int>(r) + 1;
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Floor division of the ms count, so a time before 1970 takes the earlier second; the positive
  // remainder added below is then its sub-second part.
  std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm local{};
  localtime_r(&secs, &local);
  TDateTime date;
  // A local date outside years 1..9999 gives 0.
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec; // leap second
  const int64_t msec = ((local.tm_hour * 60 + local.tm_min) * 60 + sec) * 1000 + ((ms % 1000) + 1000) % 1000;
  return JoinDateTime(static_cast<int64_t>(date), msec);
}

TDateTime Date() {
  const TDateTime now = Now();
  // Truncation toward zero keeps the day part of either sign, since a negative value carries its
  // time of day as a subtracted fraction.
  return now < 0 ? std::ceil(now) : std::floor(now);
}

TDateTime UnixMsToDateTime(int64_t UnixMs) {
  // Floor division again: UnixMs -1 gives unixDays -1 and msec 86399999, which is 1969-12-31
  // 23:59:59.999.
  const int64_t unixDays = UnixMs / kMSecsPerDay - ((UnixMs % kMSecsPerDay) < 0 ? 1 : 0);
  const int64_t msec = UnixMs - unixDays * kMSecsPerDay;
  return JoinDateTime(unixDays + static_cast<int64_t>(UnixDateDelta), msec);
}

int64_t DateTimeToUnixMs(TDateTime D) {
  int64_t days, msec;
  // A value that SplitDateTime rejects raises here instead of giving 0.
  if (!SplitDateTime(D, days, msec)) throw EConvertError("Invalid date-time value");
  return (days - static_cast<int64_t>(UnixDateDelta)) * kMSecsPerDay + msec;
}

std::string DateTimeToIsoString(TDateTime D) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(D, y, mo, d);
  DecodeTime(D, h, mi, s, ms);
  // A value that SplitDateTime rejects, or one before year 1, prints as zeros from DecodeDate and
  // DecodeTime. The .4 and .2 precisions pad with zeros.
  return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {y, mo, d, h, mi, s});
}

} // namespace plat
