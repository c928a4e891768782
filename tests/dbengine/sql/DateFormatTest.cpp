// Date format tokens, formatting, parsing and the longest text of a format.
#include <gtest/gtest.h>

#include <random>

#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/sql/ACRDateFormat.h"
#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/CodePage.h"

namespace {

// Each test runs with the system code page set to 1252 and the format settings replaced by a
// default TACRFormatSettings; TearDown undoes both in reverse order, so names such as "Friday" or
// "Nov" in the expected texts do not depend on the machine.
class DateFormatTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::SetSystemCodePage(1252);
    SetACRFormatSettings(TACRFormatSettings()); // English names
  }
  void TearDown() override {
    ResetACRFormatSettings();
    plat::SetSystemCodePage(0);
  }
};

// Renders a parsed format as tokens joined by "|": a literal as its text in quotes, any other
// token as its DateFormatWords entry, "=" and the text as written, so "Month dd" gives
// "MONTH=Month|' '|DD=dd".
std::string Describe(const TDateFormater &F) {
  std::string S;
  for (const auto &T : F.Tokens()) {
    if (!S.empty()) S += "|";
    S += T.Kind == dfLiteral ? "'" + T.Text + "'" : std::string(DateFormatWords[T.Kind]) + "=" + T.Text;
  }
  return S;
}

// A date's serial value plus the time of day; with no time given the result is midnight of that
// date.
TDateTime DT(int Y, int M, int D, int H = 0, int N = 0, int S = 0) {
  return plat::EncodeDate(Y, M, D) + plat::EncodeTime(H, N, S, 0);
}

} // namespace

// Token words are read case-insensitively and the longest word wins ("HH24" before "HH"); quoted
// text, in single or double quotes, becomes one literal, and unknown characters such as "x." stay
// literal.
TEST_F(DateFormatTest, Tokens) {
  struct Case {
    const char *Format, *Tokens;
  } Cases[] = {
      {"YYYYMMDD", "YYYY=YYYY|MM=MM|DD=DD"},      {"Month dd, yyyy", "MONTH=Month|' '|DD=dd|', '|YYYY=yyyy"},
      {"HH24:NN", "HH24=HH24|':'|NN=NN"},         {"'Q'Q", "'Q'|Q=Q"},
      {"\"it's\" D", "'it's'|' '|D=D"},           {"''YY", "''|YY=YY"},
      {"YY 'open", "YY=YY|' '|'open'"},           {"hh12h24ampm", "HH12=hh12|H24=h24|AMPM=ampm"},
      {"RMDWDYDDD", "RM=RM|DW=DW|DY=DY|DDD=DDD"}, {"x.", "'x.'"},
  };
  for (const auto &C : Cases) EXPECT_EQ(Describe(TDateFormater(C.Format)), C.Tokens) << C.Format;
}

// "HH" with AMPM shows the hour on a 12-hour clock counted from 00, so 12:30 gives "00:30 PM". DW
// counts Monday as 1, so Sunday 7 November 2004 gives 7; DDD of 31 December 2004 is 366 because
// 2004 is a leap year.
TEST_F(DateFormatTest, Format) {
  struct Case {
    const char *Format;
    TDateTime Value;
    const char *Text;
  } Cases[] = {
      {"DD.MM.YYYY", DT(2004, 11, 5), "05.11.2004"},
      {"D/M/YY", DT(2029, 1, 5), "5/1/29"},
      {"HH:NN AMPM", DT(2004, 1, 1, 12, 30), "00:30 PM"},
      {"HH:NN AMPM", DT(2004, 1, 1, 0, 30), "00:30 AM"},
      {"H12 H24 HH24:NN:SS", DT(2004, 1, 1, 15, 4, 5), "3 15 15:04:05"},
      {"N S", DT(2004, 1, 1, 15, 4, 5), "4 5"},
      {"YYYY Q", DT(2004, 8, 1), "2004 3"},
      {"RM", DT(2004, 9, 1), "IX"},
      {"DW", DT(2004, 11, 5), "5"},
      {"DW", DT(2004, 11, 7), "7"},
      {"DAY DY", DT(2004, 11, 5), "Friday Fri"},
      {"MONTH MON", DT(2004, 11, 5), "November Nov"},
      {"DDD", DT(2004, 12, 31), "366"},
      {"YEAR-M-D", DT(33, 2, 3), "0033-2-3"},
  };
  for (const auto &C : Cases) EXPECT_EQ(TDateFormater(C.Format).DateTimeToStr(C.Value), C.Text) << C.Format;
}

// The cases show two-digit years 29 and lower going to 2000s and 30 and higher to 1900s.
TEST_F(DateFormatTest, Parse) {
  struct Case {
    const char *Format, *Text;
    TDateTime Value;
  } Cases[] = {
      {"DD.MM.YYYY", "05.11.2004", DT(2004, 11, 5)},
      {"D/M/YY", "5/1/29", DT(2029, 1, 5)},
      {"D/M/YY", "5/1/30", DT(1930, 1, 5)},
      {"D/M/YY", "15/12/99", DT(1999, 12, 15)},
      {"HH:NN AMPM", "00:30 PM", plat::EncodeTime(12, 30, 0, 0)},
      {"HH:NN AMPM", "01:30 AM", plat::EncodeTime(1, 30, 0, 0)},
      {"HH:NN AMPM", "01:30 am", plat::EncodeTime(1, 30, 0, 0)},
      {"HH24:NN:SS", "23:59:58", plat::EncodeTime(23, 59, 58, 0)},
      {"H:N:S", "7:5:9", plat::EncodeTime(7, 5, 9, 0)},
      {"DAY, DD.MM MON YYYY", "Fri, 05.11 Nov 2004", DT(2004, 11, 5)}, // names skip their word's length
      {"DD MON YYYY", "05 Nov 2004", 0.0},                             // a month name is not read: no month, zero date
      {"MM/YYYY", "11/2004", 0.0},                                     // no day: the date part is the zero date
      {"YYYY Q DD", "2004 3 01", DT(2004, 7, 1)},                      // a quarter gives its first month
  };
  for (const auto &C : Cases) EXPECT_DOUBLE_EQ(TDateFormater(C.Format).StrToDateTime(C.Text), C.Value) << C.Format;
}

TEST_F(DateFormatTest, ParseFailures) {
  // FAIL() runs only if parsing "XM" returns, so the catch block must see error 30129 with its
  // message.
  try {
    TDateFormater("HH:NN AMPM").StrToDateTime("10:30 XM");
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 30129);
    EXPECT_EQ(std::string(E.what()), "AM/PM word expected, but 'XM' found - Native error: 30129");
  }
  struct Case {
    const char *Format, *Text;
  } Cases[] = {{"DD.MM.YYYY", "05.13.2004"},
               {"HH24:NN", "24:00"},
               {"DD.MM.YYYY", "0x.11.2004"},
               {"YYYY", ""},
               {"YYYY Q", "2004 5"}};
  // Each text breaks a different rule: month 13, hour 24, a non-digit in the day, empty text and
  // quarter 5; every one raises EConvertError.
  for (const auto &C : Cases) EXPECT_THROW(TDateFormater(C.Format).StrToDateTime(C.Text), EConvertError) << C.Text;
}

TEST_F(DateFormatTest, MaxLengthCoversEveryText) {
  EXPECT_EQ(TDateFormater("YYYY-MM-DD").GetMaxLength(), 10);
  EXPECT_EQ(TDateFormater("DAY").GetMaxLength(), 12);
  EXPECT_EQ(TDateFormater("MONTH").GetMaxLength(), 9);
  // The maximum is the longest possible text, not the text of any one date.
  EXPECT_EQ(TDateFormater("RM").GetMaxLength(), 4); // "VIII"
  EXPECT_EQ(TDateFormater("DY").GetMaxLength(), 3); // "Wed"
  std::mt19937 Rng(3);
  // Each of the DateFormatWords entries 0 to 25 is followed by a literal, so the maximum must also
  // count the literal's length.
  for (int Word = 0; Word < 26; ++Word) {
    TDateFormater F(std::string(DateFormatWords[Word]) + "'lit'");
    for (int Round = 0; Round < 400; ++Round) {
      // Days from -100000 to 299999 plus a random fraction of a day; a negative value is flipped
      // to positive on the next line.
      TDateTime V = static_cast<double>(Rng() % 400000) - 100000 + (Rng() % 86400) / 86400.0;
      if (V < 0) V = -V;
      EXPECT_LE(static_cast<int32_t>(F.DateTimeToStr(V).size()), F.GetMaxLength()) << DateFormatWords[Word];
    }
  }
}
