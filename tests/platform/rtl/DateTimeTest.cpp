// Tests of dates and times: encoding and decoding, negative values, invalid input, Unix time and
// the manual tick source.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Ticks.h"

using namespace plat;

TEST(DateTime, EncodeAndDecodeDates) {
  struct Case {
    int Y, M, D;
    double Days;
    // DayOfWeek counts from 1 for Sunday, so day 0 (1899-12-30, a Saturday) gives 7 and 2000-01-01
    // gives 7 as well.
    int DayOfWeek; // 1 = Sunday
  };
  // Serial days count from 1899-12-30 as 0. For example, 1970-01-01 is 25569 days later.
  // 1900-02-29 does not exist, so 1900-03-01 is day 61. Negative values run back to year 1.
  const Case cases[] = {
      {1899, 12, 30, 0, 7},    {2000, 1, 1, 36526, 7},  {1970, 1, 1, 25569, 5}, {1900, 3, 1, 61, 5},
      {1899, 12, 29, -1, 6},   {1800, 1, 1, -36522, 4}, {1, 1, 1, -693593, 2},  {9999, 12, 31, 2958465, 6},
      {2000, 2, 29, 36585, 3}, {2024, 1, 1, 45292, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Days);
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Days);
    int y, m, d;
    DecodeDate(c.Days, y, m, d);
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(m, c.M);
    EXPECT_EQ(d, c.D);
    EXPECT_EQ(DayOfWeek(c.Days), c.DayOfWeek);
  }
}

TEST(DateTime, NegativeValuesCarryTheTimeAsAbsoluteFraction) {
  // -1.25: the day before 1899-12-30, at 06:00.
  int y, m, d, h, n, s, ms;
  // The date comes from the integer part, truncated toward zero (-1), and the time from the
  // fraction's absolute value (0.25, or 06:00).
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DayOfWeek(-1.25), 6);
  // -0.75 truncates to day 0, still 1899-12-30, and its fraction 0.75 gives 18:00.
  DecodeTime(-0.75, h, n, s, ms); // day 0, 18:00
  EXPECT_EQ(h, 18);
  DecodeDate(-0.75, y, m, d);
  EXPECT_EQ(d, 30);
}

TEST(DateTime, InvalidDatesAndTimesRaise) {
  // 2000 is a leap year but 1900 and 2001 are not, so both of their February 29ths fail. Years 0
  // and 10000 lie outside the accepted range.
  const int dates[][3] = {{0, 1, 1},     {10000, 1, 1}, {2001, 2, 29}, {1900, 2, 29},
                          {2000, 13, 1}, {2000, 0, 1},  {2000, 1, 0},  {2000, 4, 31}};
  for (const auto &dt : dates) {
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(dt[0], dt[1], dt[2], out));
    // On failure TryEncodeDate leaves its output as it was, here 123.
    EXPECT_EQ(out, 123);
    try {
      EncodeDate(dt[0], dt[1], dt[2]);
      ADD_FAILURE() << dt[0] << "-" << dt[1] << "-" << dt[2];
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  const int times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto &t : times) {
    try {
      EncodeTime(t[0], t[1], t[2], t[3]);
      ADD_FAILURE() << t[0] << ":" << t[1] << ":" << t[2] << "." << t[3];
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), "Invalid argument to time encode");
    }
  }
}

TEST(DateTime, TimesRoundTripToTheMillisecond) {
  const int times[][4] = {{0, 0, 0, 0}, {12, 0, 0, 0}, {23, 59, 59, 999}, {6, 30, 15, 1}};
  for (const auto &t : times) {
    const TDateTime v = EncodeDate(2013, 7, 4) + EncodeTime(t[0], t[1], t[2], t[3]);
    int h, m, s, ms;
    DecodeTime(v, h, m, s, ms);
    // Packing the fields into one number compares all four at once. Each field's largest value
    // stays below the next field's place value (59 minutes give 5900000 < 10000000).
    EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, t[0] * 10000000 + t[1] * 100000 + t[2] * 1000 + t[3]);
    int y, mo, d;
    DecodeDate(v, y, mo, d);
    EXPECT_EQ(d, 4); // 23:59:59.999 stays on its day
  }
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(DateTimeToIsoString(EncodeDate(2000, 1, 2) + EncodeTime(3, 4, 5, 0)), "2000-01-02 03:04:05");
  int y, m, d;
  // NaN decodes to zeros for year, month and day.
  DecodeDate(std::nan(""), y, m, d); // not a date: zeros, no crash
  EXPECT_EQ(y + m + d, 0);
}

TEST(DateTime, UnixMillisecondsConvertBothWays) {
  EXPECT_EQ(UnixMsToDateTime(0), UnixDateDelta);
  const TDateTime noon = EncodeDate(2000, 1, 1) + EncodeTime(12, 0, 0, 0);
  // 2000-01-01 00:00 UTC is 946684800 seconds after 1970. Adding 43200 s for noon gives
  // 946728000000 ms.
  EXPECT_EQ(DateTimeToUnixMs(noon), 946728000000);
  EXPECT_EQ(UnixMsToDateTime(946728000000), noon);
  // Before 1970 and before 1899-12-30.
  const int64_t samples[] = {-1, -2209161600000 - 1, -5364662400000 + 23400000, 253402300799999};
  for (const int64_t ms : samples) EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(ms)), ms) << ms;
  int h, n, s, ms;
  DecodeTime(UnixMsToDateTime(-1), h, n, s, ms);
  // -1 ms lands on the previous day at 23:59:59.999.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
  int y, m, d;
  DecodeDate(UnixMsToDateTime(-5364662400000 + 23400000), y, m, d); // 1800-01-01 06:30 UTC
  EXPECT_EQ(y * 10000 + m * 100 + d, 18000101);
  DecodeTime(UnixMsToDateTime(-5364662400000 + 23400000), h, n, s, ms);
  EXPECT_EQ(h * 100 + n, 630);
  EXPECT_THROW(DateTimeToUnixMs(std::nan("")), EConvertError);
}

TEST(DateTime, NowIsAPlausibleLocalTime) {
  const TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LT(now, EncodeDate(2200, 1, 1));
  // Date() has no time part, so it equals its own floor.
  EXPECT_EQ(Date(), std::floor(Date()));
}

TEST(Ticks, ManualSourceDrivesTheCountAndWraps) {
  {
    TManualTicks clock(1000);
    EXPECT_EQ(GetTickCount64(), 1000u);
    clock.Advance(250);
    EXPECT_EQ(GetTickCount(), 1250u);
    // GetTickCount returns only the low 32 bits, so 2^32 + 5 wraps to 5, while GetTickCount64
    // keeps the full value.
    clock.Set((uint64_t{1} << 32) + 5);
    EXPECT_EQ(GetTickCount(), 5u);
    EXPECT_EQ(GetTickCount64(), (uint64_t{1} << 32) + 5);
  }
  // The system clock is back and monotonic.
  const uint64_t a = GetTickCount64();
  const uint64_t b = GetTickCount64();
  EXPECT_LE(a, b);
  EXPECT_LT(a, uint64_t{1} << 62);
  // A custom source replaces the tick count until SetTickSource is given an empty function, which
  // brings back the system clock.
  SetTickSource([] { return uint64_t{42}; });
  EXPECT_EQ(GetTickCount(), 42u);
  SetTickSource({});
  EXPECT_NE(GetTickCount64(), 42u);
}
