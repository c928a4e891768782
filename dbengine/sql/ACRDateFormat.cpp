/*
 * Splits a date format text into word and literal tokens once, then formats date-times to text and
 * parses text back by walking that token list in order. The constructor matches the longest format
 * word at each position, case-insensitively, and gathers everything else into literal tokens;
 * quoted runs are always literal. DateTimeToStr decodes the date-time once and appends one piece
 * per token. StrToDateTime consumes the input by position, one field per token. GetMaxLength sums
 * a worst-case width per token using the same locale settings as formatting.
 */
#include "dbengine/sql/ACRDateFormat.h"

#include <algorithm>
#include <cmath>

#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"

// The order must match TDateFormatType, since the constructor casts the matching index K straight
// to the token kind.
const char *const DateFormatWords[26] = {"YYYY", "YY",  "YEAR", "Q",  "MONTH", "MON", "MM",   "M",    "RM",
                                         "DDD",  "DD",  "DAY",  "DY", "DW",    "D",   "HH12", "HH24", "HH",
                                         "H12",  "H24", "H",    "NN", "N",     "SS",  "S",    "AMPM"};

namespace {
// This is the length of the longest entry, MONTH; the tokenizer never tries a longer slice.
constexpr std::size_t LongestWord = 5;

const char *const RomanMonths[12] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// Pads to at least two digits: 7 gives "07", and 123 stays "123".
std::string TwoDigits(int V) {
  std::string S = std::to_string(V);
  if (S.size() < 2) S.insert(0, 2 - S.size(), '0');
  return S;
}

[[noreturn]] void RaiseUnknownKind() { throw Exception("Unknown DateFormatType"); }

template <std::size_t N>
std::size_t LongestName(const std::array<std::string, N> &Names) {
  std::size_t L = 0;
  for (const auto &S : Names) L = std::max(L, S.size());
  return L;
}
} // namespace

TDateFormater::TDateFormater(std::string_view Format) {
  std::string Literal;
  auto FlushLiteral = [&] {
    if (!Literal.empty()) FTokens.push_back({dfLiteral, std::move(Literal)});
    Literal.clear();
  };
  std::size_t I = 0;
  while (I < Format.size()) {
    char C = Format[I];
    // Either quote kind opens a literal run that is closed by the same kind, and the run's text
    // without quotes becomes one token. Unquoted, the D of a word such as Date would become a day
    // token.
    if (C == '\'' || C == '"') {
      FlushLiteral();
      std::size_t E = Format.find(C, I + 1);
      if (E == std::string_view::npos) {
        // An unclosed run makes the rest of the format literal text.
        Literal = std::string(Format.substr(I + 1));
        break;
      }
      FTokens.push_back({dfLiteral, std::string(Format.substr(I + 1, E - I - 1))});
      I = E + 1;
      continue;
    }
    bool Found = false;
    // Slices are tried longest first, so "HH24" is taken whole rather than as "HH" followed by a
    // literal "24", and "MONTH" is taken before "MON" or "M".
    for (std::size_t N = std::min(LongestWord, Format.size() - I); N >= 1 && !Found; --N) {
      std::string Upper = plat::AnsiUpperCase(Format.substr(I, N));
      for (int K = 0; K < 26; ++K) {
        if (Upper == DateFormatWords[K]) {
          FlushLiteral();
          FTokens.push_back({static_cast<TDateFormatType>(K), std::string(Format.substr(I, N))});
          I += N;
          Found = true;
          break;
        }
      }
    }
    if (!Found) Literal += Format[I++];
  }
  FlushLiteral();
}

std::string TDateFormater::DateTimeToStr(TDateTime DT) const {
  const TACRFormatSettings &S = ACRFormatSettings();
  int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, Se = 0, Ms = 0;
  plat::DecodeDate(DT, Y, Mo, D);
  plat::DecodeTime(DT, H, Mi, Se, Ms);
  // DayOfWeek counts Sunday as 1, which is how the day-name arrays are indexed below.
  const int Sunday1 = plat::DayOfWeek(DT); // 1 = Sunday
  std::string Out;
  for (const auto &T : FTokens) {
    switch (T.Kind) {
    case dfYYYY:
    case dfYEAR: {
      std::string V = std::to_string(Y);
      if (V.size() < 4) V.insert(0, 4 - V.size(), '0');
      Out += V;
      break;
    }
    case dfYY: Out += TwoDigits(Y % 100); break;
    case dfQ: Out += std::to_string((Mo - 1) / 3 + 1); break;
    case dfMONTH: Out += S.LongMonthNames[Mo - 1]; break;
    case dfMON: Out += S.ShortMonthNames[Mo - 1]; break;
    case dfMM: Out += TwoDigits(Mo); break;
    case dfM: Out += std::to_string(Mo); break;
    case dfRM: Out += RomanMonths[Mo - 1]; break;
    case dfDDD: {
      TDateTime Jan1 = plat::EncodeDate(Y, 1, 1);
      // Day of the year from whole days since January 1: February 1 gives 31 + 1 = 32.
      Out += std::to_string(static_cast<int>(std::floor(DT) - Jan1) + 1);
      break;
    }
    case dfDD: Out += TwoDigits(D); break;
    case dfD: Out += std::to_string(D); break;
    case dfDAY: Out += S.LongDayNames[Sunday1 - 1]; break;
    case dfDY: Out += S.ShortDayNames[Sunday1 - 1]; break;
    // Shifts to a Monday-first week: Sunday (1) gives (1 + 5) % 7 + 1 = 7, and Monday (2) gives 1.
    case dfDW: Out += std::to_string((Sunday1 + 5) % 7 + 1); break;
    case dfHH12:
    case dfHH: Out += TwoDigits(H % 12); break;
    case dfH12:
    case dfH: Out += std::to_string(H % 12); break;
    case dfHH24: Out += TwoDigits(H); break;
    case dfH24: Out += std::to_string(H); break;
    case dfNN: Out += TwoDigits(Mi); break;
    case dfN: Out += std::to_string(Mi); break;
    case dfSS: Out += TwoDigits(Se); break;
    case dfS: Out += std::to_string(Se); break;
    case dfAMPM: Out += H > 11 ? "PM" : "AM"; break;
    case dfLiteral: Out += T.Text; break;
    default: RaiseUnknownKind();
    }
  }
  return Out;
}

TDateTime TDateFormater::StrToDateTime(std::string_view Text) const {
  int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, Se = 0;
  std::size_t Pos = 0;
  // Take advances Pos even past the end and then yields an empty view for any field read after a
  // short text.
  auto Take = [&](std::size_t N) {
    std::string_view F = Pos < Text.size() ? Text.substr(Pos, N) : std::string_view();
    Pos += N;
    return F;
  };
  auto IsDigitAt = [&](std::size_t P) { return P < Text.size() && Text[P] >= '0' && Text[P] <= '9'; };
  // One character when the character after it is not a digit, else two.
  auto Number12 = [&] { return plat::StrToInt(Take(IsDigitAt(Pos + 1) ? 2 : 1)); };
  auto Number = [&](std::size_t N) { return plat::StrToInt(Take(N)); };
  for (const auto &T : FTokens) {
    switch (T.Kind) {
    case dfYYYY:
    case dfYEAR: Y = Number(4); break;
    case dfYY: {
      int V = Number(2);
      // Two-digit years pivot at 30: "29" gives 2029 and "30" gives 1930.
      Y = V < 30 ? 2000 + V : 1900 + V;
      break;
    }
    case dfQ: {
      // The quarter gives its first month.
      int Q = Number(1);
      if (Q < 1 || Q > 4) throw EConvertError("'" + std::to_string(Q) + "' is not a valid quarter");
      // For example, quarter 3 gives month 7.
      Mo = 3 * Q - 2;
      break;
    }
    case dfMM: Mo = Number(2); break;
    case dfM: Mo = Number12(); break;
    case dfDD: D = Number(2); break;
    case dfD: D = Number12(); break;
    case dfHH12:
    case dfHH:
    case dfH12:
    case dfH:
    case dfHH24:
    case dfH24: H = Number12(); break;
    case dfNN: Mi = Number(2); break;
    case dfN: Mi = Number12(); break;
    case dfSS: Se = Number(2); break;
    case dfS: Se = Number12(); break;
    case dfAMPM: {
      std::string W(Take(2));
      std::string U = plat::AnsiUpperCase(W);
      if (U == "PM") H += 12;
      else if (U != "AM") RaiseACRFmt(30129, {W}, "AM/PM word expected, but '%s' found");
      break;
    }
    case dfMONTH:
    case dfMON:
    case dfRM:
    case dfDDD:
    case dfDAY:
    case dfDY:
    case dfDW:
    // Name words and literals are only skipped, by the length of the word or literal as written in
    // the format, not by the length of the matching input; they set no field.
    case dfLiteral: Pos += T.Text.size(); break;
    default: RaiseUnknownKind();
    }
  }
  // When any of year, month or day stayed 0, the date part is 0 and only the time is returned, as
  // with a format of only "HH24:NN".
  TDateTime Result = (Y == 0 || Mo == 0 || D == 0) ? 0.0 : plat::EncodeDate(Y, Mo, D);
  return Result + plat::EncodeTime(H, Mi, Se, 0);
}

int32_t TDateFormater::GetMaxLength() const {
  // The word lengths, or the locale's longest name where that is longer.
  const TACRFormatSettings &S = ACRFormatSettings();
  std::size_t L = 0;
  for (const auto &T : FTokens) {
    switch (T.Kind) {
    case dfYYYY:
    case dfYEAR: L += 4; break;
    case dfQ: L += 1; break;
    case dfMONTH: L += std::max<std::size_t>(9, LongestName(S.LongMonthNames)); break;
    case dfMON: L += std::max<std::size_t>(3, LongestName(S.ShortMonthNames)); break;
    case dfDDD: L += 3; break;
    case dfDAY: L += std::max<std::size_t>(12, LongestName(S.LongDayNames)); break;
    case dfDY: L += std::max<std::size_t>(2, LongestName(S.ShortDayNames)); break;
    // RM reserves 4 characters, the width of VIII.
    case dfRM: L += 4; break;
    case dfAMPM: L += 2; break;
    case dfLiteral: L += T.Text.size(); break;
    // Every remaining numeric word counts 2 characters; a kind past dfLiteral raises.
    default:
      if (T.Kind > dfLiteral) RaiseUnknownKind();
      L += 2;
      break;
    }
  }
  return static_cast<int32_t>(L);
}
