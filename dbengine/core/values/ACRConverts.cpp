// Byte values as hexadecimal and base-64 text, and the locale's text forms of numbers, dates and
// times that the engine's value conversions use.
#include "dbengine/core/values/ACRConverts.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

// ---------------------------------------------------------------------------------------------
// Raw bytes as text

namespace {

const char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}

[[noreturn]] void RaiseInvalidInput(const char *FormatName) {
  throw EConvertError(plat::Format("Input is not an valid %s Format.", {FormatName}));
}

void *BytesToBlock(const std::vector<uint8_t> &Bytes, int32_t &Size) {
  Size = 0;
  if (Bytes.empty()) return nullptr;
  int32_t N = plat::CheckedCast<int32_t>(Bytes.size());
  void *P = MemoryManager.GetMem(N);
  std::memcpy(P, Bytes.data(), Bytes.size());
  Size = N;
  return P;
}

} // namespace

std::string BufferToMIME64(const void *Data, int32_t Length) {
  const auto *B = static_cast<const uint8_t *>(Data);
  std::string Out;
  if (Length <= 0) return Out;
  Out.reserve((static_cast<std::size_t>(Length) + 2) / 3 * 4);
  for (int32_t I = 0; I < Length; I += 3) {
    uint32_t V = static_cast<uint32_t>(B[I]) << 16;
    int32_t N = std::min<int32_t>(3, Length - I);
    if (N > 1) V |= static_cast<uint32_t>(B[I + 1]) << 8;
    if (N > 2) V |= B[I + 2];
    Out += Base64Alphabet[(V >> 18) & 63];
    Out += Base64Alphabet[(V >> 12) & 63];
    Out += N > 1 ? Base64Alphabet[(V >> 6) & 63] : '=';
    Out += N > 2 ? Base64Alphabet[V & 63] : '=';
  }
  return Out;
}

void *MIME64ToBuffer(std::string_view Text, int32_t &Size) {
  Size = 0;
  if (Text.empty()) plat::RaiseRangeError();
  static constexpr std::string_view Separators = " \t\r\n$()[]{},;:-_*'\"";
  std::string Clean;
  Clean.reserve(Text.size() + 3);
  for (char C : Text) {
    if (Base64Value(C) >= 0 || C == '=') Clean += C;
    else if (Separators.find(C) == std::string_view::npos) RaiseInvalidInput("MIME Base 64");
  }
  while (Clean.size() % 4 != 0) Clean += '=';
  std::vector<uint8_t> Out;
  Out.reserve(Clean.size() / 4 * 3);
  int64_t Pads = 0;
  for (std::size_t I = 0; I < Clean.size(); I += 4) {
    uint32_t V = 0;
    for (int K = 0; K < 4; ++K) {
      int D = Base64Value(Clean[I + K]);
      if (D < 0) {
        ++Pads;
        D = 0;
      }
      V = (V << 6) | static_cast<uint32_t>(D);
    }
    Out.push_back(static_cast<uint8_t>(V >> 16));
    Out.push_back(static_cast<uint8_t>(V >> 8));
    Out.push_back(static_cast<uint8_t>(V));
  }
  // Each "=" shortens the output by one byte.
  Out.resize(Pads >= static_cast<int64_t>(Out.size()) ? 0 : Out.size() - static_cast<std::size_t>(Pads));
  return BytesToBlock(Out, Size);
}

void *HexToBuffer(std::string_view Text, int32_t &Size) {
  Size = 0;
  if (Text.empty()) plat::RaiseRangeError();
  static constexpr std::string_view Skipped = "hH \t\r\n()[]{},;:-_/*+'\"";
  std::vector<uint8_t> Out;
  int Pending = -1;
  bool Restarted = false;
  for (char C : Text) {
    int D = -1;
    if (C >= '0' && C <= '9') D = C - '0';
    else if (C >= 'a' && C <= 'f') D = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F') D = C - 'A' + 10;
    if (D >= 0) {
      if (Pending < 0) {
        Pending = D;
      } else {
        Out.push_back(static_cast<uint8_t>(Pending << 4 | D));
        Pending = -1;
      }
    } else if (C == '$' || C == 'x' || C == 'X') {
      if (!Restarted) {
        Restarted = true;
        Out.clear();
        Pending = -1;
      }
    } else if (Skipped.find(C) == std::string_view::npos) {
      RaiseInvalidInput("Hexadecimal");
    }
  }
  return BytesToBlock(Out, Size);
}

// ---------------------------------------------------------------------------------------------
// Locale settings

namespace {

std::unique_ptr<TACRFormatSettings> CurrentSettings;

std::string LocaleNameFromEnvironment(const char *Category) {
  for (const char *Var : {"LC_ALL", Category, "LANG"}) {
    const char *V = std::getenv(Var);
    if (V && *V) return V;
  }
  return "C";
}

// strftime conversion letters to the runtime's format letters.
std::string TranslateStrftime(std::string_view F, locale_t Loc, int Depth = 0) {
  std::string Out;
  for (std::size_t I = 0; I < F.size(); ++I) {
    char C = F[I];
    if (C != '%' || I + 1 >= F.size()) {
      if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')) Out += std::string("\"") + C + "\"";
      else Out += C;
      continue;
    }
    char K = F[++I];
    while ((K == 'E' || K == 'O' || K == '-' || K == '_' || K == '0' || K == '^' || K == '#') && I + 1 < F.size())
      K = F[++I];
    switch (K) {
    case 'd': Out += "dd"; break;
    case 'e': Out += "d"; break;
    case 'm': Out += "mm"; break;
    case 'y': Out += "yy"; break;
    case 'Y': Out += "yyyy"; break;
    case 'b':
    case 'h': Out += "mmm"; break;
    case 'B': Out += "mmmm"; break;
    case 'a': Out += "ddd"; break;
    case 'A': Out += "dddd"; break;
    case 'H':
    case 'I': Out += "hh"; break;
    case 'k':
    case 'l': Out += "h"; break;
    case 'M': Out += "nn"; break;
    case 'S': Out += "ss"; break;
    case 'p':
    case 'P': Out += "ampm"; break;
    case 'D': Out += "mm/dd/yy"; break;
    case 'F': Out += "yyyy-mm-dd"; break;
    case 'T': Out += "hh:nn:ss"; break;
    case 'R': Out += "hh:nn"; break;
    case 'r':
      if (Depth == 0) Out += TranslateStrftime(nl_langinfo_l(T_FMT_AMPM, Loc), Loc, 1);
      break;
    case 'n':
    case 't': Out += ' '; break;
    case '%': Out += '%'; break;
    default: break;
    }
  }
  return Out;
}

} // namespace

TACRFormatSettings ACRFormatSettingsForLocale(const std::string &LocaleName) {
  TACRFormatSettings S;
  if (LocaleName.empty() || LocaleName == "C" || LocaleName == "POSIX" || LocaleName.rfind("C.", 0) == 0) return S;
  locale_t Loc = newlocale(LC_ALL_MASK, LocaleName.c_str(), static_cast<locale_t>(nullptr));
  if (!Loc) return S;
  const bool Utf8 = plat::SameTextAscii(nl_langinfo_l(CODESET, Loc), "UTF-8");
  auto Text = [&](nl_item Item) -> std::string {
    std::string V = nl_langinfo_l(Item, Loc);
    return Utf8 ? plat::UnicodeToCodePage(plat::CP_ACP, plat::Utf8ToUtf16(V)) : V;
  };
  std::string Radix = nl_langinfo_l(RADIXCHAR, Loc);
  if (Radix.size() == 1) S.DecimalSeparator = Radix[0];
  std::string DF = TranslateStrftime(nl_langinfo_l(D_FMT, Loc), Loc);
  if (!DF.empty()) S.ShortDateFormat = DF;
  std::string TF = TranslateStrftime(nl_langinfo_l(T_FMT, Loc), Loc);
  if (!TF.empty()) S.LongTimeFormat = TF;
  if (std::string AM = Text(AM_STR); !AM.empty()) S.TimeAMString = AM;
  if (std::string PM = Text(PM_STR); !PM.empty()) S.TimePMString = PM;
  for (int I = 0; I < 12; ++I) {
    S.LongMonthNames[I] = Text(static_cast<nl_item>(MON_1 + I));
    S.ShortMonthNames[I] = Text(static_cast<nl_item>(ABMON_1 + I));
  }
  for (int I = 0; I < 7; ++I) {
    S.LongDayNames[I] = Text(static_cast<nl_item>(DAY_1 + I));
    S.ShortDayNames[I] = Text(static_cast<nl_item>(ABDAY_1 + I));
  }
  freelocale(Loc);
  return S;
}

const TACRFormatSettings &ACRFormatSettings() {
  if (!CurrentSettings) {
    auto S = ACRFormatSettingsForLocale(LocaleNameFromEnvironment("LC_TIME"));
    auto N = ACRFormatSettingsForLocale(LocaleNameFromEnvironment("LC_NUMERIC"));
    S.DecimalSeparator = N.DecimalSeparator;
    CurrentSettings = std::make_unique<TACRFormatSettings>(std::move(S));
  }
  return *CurrentSettings;
}

void SetACRFormatSettings(const TACRFormatSettings &Settings) {
  CurrentSettings = std::make_unique<TACRFormatSettings>(Settings);
}

void ResetACRFormatSettings() { CurrentSettings.reset(); }

// ---------------------------------------------------------------------------------------------
// Values to text

std::string ACRFloatToStr(long double V) {
  std::string S = plat::FloatToStr(static_cast<double>(V));
  char Sep = ACRFormatSettings().DecimalSeparator;
  if (Sep != '.')
    for (char &C : S)
      if (C == '.') C = Sep;
  return S;
}

std::string ACRCurrToStr(double V) {
  if (!std::isfinite(V) || std::fabs(V) > 922337203685477.5807) plat::RaiseRangeError();
  int64_t Scaled = plat::Round(V * 10000.0);
  bool Neg = Scaled < 0;
  uint64_t A = Neg ? 0 - static_cast<uint64_t>(Scaled) : static_cast<uint64_t>(Scaled);
  std::string S = (Neg ? "-" : "") + std::to_string(A / 10000);
  uint64_t Frac = A % 10000;
  if (Frac) {
    std::string F = std::to_string(Frac);
    F.insert(0, 4 - F.size(), '0');
    while (F.back() == '0') F.pop_back();
    S += ACRFormatSettings().DecimalSeparator;
    S += F;
  }
  return S;
}

namespace {
std::string Pad2(int V) { return (V < 10 && V >= 0 ? "0" : "") + std::to_string(V); }

bool FormatHasAmPm(std::string_view F) {
  std::string U = plat::AsciiUpper(F);
  return U.find("AMPM") != std::string::npos || U.find("AM/PM") != std::string::npos;
}
} // namespace

std::string ACRFormatDateTime(std::string_view F, TDateTime DT) {
  const TACRFormatSettings &S = ACRFormatSettings();
  int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, Se = 0, Ms = 0;
  plat::DecodeDate(DT, Y, Mo, D);
  plat::DecodeTime(DT, H, Mi, Se, Ms);
  const bool Twelve = FormatHasAmPm(F);
  std::string Out;
  bool AfterHour = false;
  std::size_t I = 0;
  auto Run = [&](char L) {
    std::size_t N = 0;
    while (I + N < F.size() && (F[I + N] | 0x20) == L) ++N;
    return N;
  };
  while (I < F.size()) {
    char C = F[I];
    char L = static_cast<char>((C >= 'A' && C <= 'Z') ? C | 0x20 : C);
    if (C == '"' || C == '\'') {
      std::size_t E = F.find(C, I + 1);
      if (E == std::string_view::npos) E = F.size();
      Out.append(F.substr(I + 1, E - I - 1));
      I = E + 1;
      continue;
    }
    std::size_t N = 1;
    switch (L) {
    case 'y':
      N = Run('y');
      Out += N <= 2 ? Pad2(Y % 100) : std::to_string(Y);
      break;
    case 'm':
      N = Run('m');
      if (AfterHour && N <= 2) {
        Out += N == 1 ? std::to_string(Mi) : Pad2(Mi);
      } else if (N >= 4) {
        Out += S.LongMonthNames[Mo - 1];
      } else if (N == 3) {
        Out += S.ShortMonthNames[Mo - 1];
      } else {
        Out += N == 1 ? std::to_string(Mo) : Pad2(Mo);
      }
      break;
    case 'd':
      N = Run('d');
      if (N == 1) Out += std::to_string(D);
      else if (N == 2) Out += Pad2(D);
      else if (N == 3) Out += S.ShortDayNames[plat::DayOfWeek(DT) - 1];
      else if (N == 4) Out += S.LongDayNames[plat::DayOfWeek(DT) - 1];
      else Out += ACRFormatDateTime(S.ShortDateFormat, DT);
      break;
    case 'h': {
      N = Run('h');
      int HH = Twelve ? (H % 12 == 0 ? 12 : H % 12) : H;
      Out += N == 1 ? std::to_string(HH) : Pad2(HH);
      break;
    }
    case 'n':
      N = Run('n');
      Out += N == 1 ? std::to_string(Mi) : Pad2(Mi);
      break;
    case 's':
      N = Run('s');
      Out += N == 1 ? std::to_string(Se) : Pad2(Se);
      break;
    case 'z': {
      N = Run('z');
      std::string Z = std::to_string(Ms);
      if (N >= 3) Z.insert(0, 3 - Z.size(), '0');
      Out += Z;
      break;
    }
    case 'a':
      if (plat::SameTextAscii(F.substr(I, 4), "ampm")) {
        N = 4;
        Out += H < 12 ? S.TimeAMString : S.TimePMString;
      } else if (plat::SameTextAscii(F.substr(I, 5), "am/pm")) {
        N = 5;
        std::string_view W = F.substr(I, 5);
        Out += std::string(H < 12 ? W.substr(0, 2) : W.substr(3, 2));
      } else {
        Out += C;
      }
      break;
    default: Out += C; break;
    }
    if (L == 'h') AfterHour = true;
    else if (L != ' ' && L != ':' && !(L == 'm' && AfterHour)) AfterHour = (L == 'h');
    I += N;
  }
  return Out;
}

std::string ACRDateToStr(TDateTime DT) { return ACRFormatDateTime(ACRFormatSettings().ShortDateFormat, DT); }
std::string ACRTimeToStr(TDateTime DT) { return ACRFormatDateTime(ACRFormatSettings().LongTimeFormat, DT); }
std::string ACRDateTimeToStr(TDateTime DT) {
  std::string S = ACRDateToStr(DT);
  if (DT - std::trunc(DT) != 0) S += " " + ACRTimeToStr(DT);
  return S;
}

// ---------------------------------------------------------------------------------------------
// Text to values

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

[[noreturn]] void RaiseNotFloat(std::string_view S) {
  throw EConvertError(plat::Format("'%s' is not a valid floating point value", {S}));
}

// Sign, digits with at most one point, optional exponent; nothing else.
bool ParseDecimal(std::string_view S, double &Out) {
  std::size_t I = 0;
  bool Neg = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Neg = S[I++] == '-';
  std::size_t Start = I, Digits = 0;
  bool Point = false;
  while (I < S.size() && ((S[I] >= '0' && S[I] <= '9') || (S[I] == '.' && !Point))) {
    if (S[I] == '.') Point = true;
    else ++Digits;
    ++I;
  }
  if (Digits == 0) return false;
  if (I < S.size() && (S[I] == 'e' || S[I] == 'E')) {
    ++I;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) ++I;
    std::size_t E = I;
    while (I < S.size() && S[I] >= '0' && S[I] <= '9') ++I;
    if (I == E) return false;
  }
  if (I != S.size()) return false;
  std::string Body(S.substr(Start));
  double V = 0;
  auto R = std::from_chars(Body.data(), Body.data() + Body.size(), V, std::chars_format::general);
  if (R.ec != std::errc() || R.ptr != Body.data() + Body.size() || !std::isfinite(V)) return false;
  Out = Neg ? -V : V;
  return true;
}

struct TNumberRun {
  int Value;
  std::size_t Digits;
};

// Splits a date text into its numbers; separators are any non-alphanumeric characters.
bool SplitNumbers(std::string_view S, std::vector<TNumberRun> &Out, std::size_t Max, std::size_t &End) {
  std::size_t I = 0;
  while (I < S.size() && Out.size() < Max) {
    char C = S[I];
    if (C >= '0' && C <= '9') {
      std::size_t J = I;
      while (J < S.size() && S[J] >= '0' && S[J] <= '9' && J - I < 9) ++J;
      if (J < S.size() && S[J] >= '0' && S[J] <= '9') return false;
      Out.push_back({std::stoi(std::string(S.substr(I, J - I))), J - I});
      I = J;
    } else if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || static_cast<unsigned char>(C) >= 0x80 || C == ':') {
      return false; // letters and the time separator never belong to a date
    } else {
      if (IsBlank(C) && Out.size() == Max) break;
      ++I;
    }
  }
  End = I;
  return true;
}

// The order of day, month and year in the short date format ("dmy", "mdy", "ymd" ...).
std::string DateOrder(std::string_view F) {
  std::string Order;
  bool Quoted = false;
  char Q = 0;
  for (char C : F) {
    if (Quoted) {
      if (C == Q) Quoted = false;
      continue;
    }
    if (C == '"' || C == '\'') {
      Quoted = true;
      Q = C;
      continue;
    }
    char L = static_cast<char>(C | 0x20);
    if ((L == 'd' || L == 'm' || L == 'y') && Order.find(L) == std::string::npos) Order += L;
  }
  for (char L : std::string("mdy"))
    if (Order.find(L) == std::string::npos) Order += L;
  return Order;
}

bool TryParseDate(std::string_view S, TDateTime &Out, std::size_t &End) {
  std::vector<TNumberRun> N;
  if (!SplitNumbers(S, N, 3, End) || N.size() < 2) return false;
  std::string Order = DateOrder(ACRFormatSettings().ShortDateFormat);
  int Y = 0, M = 0, D = 0;
  bool TwoDigitYear = false;
  if (N.size() == 2) {
    // Day and month only: the current year.
    int CY = 0, CM = 0, CD = 0;
    plat::DecodeDate(plat::Date(), CY, CM, CD);
    Y = CY;
    Order.erase(Order.find('y'), 1);
  }
  for (std::size_t K = 0; K < N.size(); ++K) {
    switch (Order[K]) {
    case 'd': D = N[K].Value; break;
    case 'm': M = N[K].Value; break;
    default:
      Y = N[K].Value;
      TwoDigitYear = N[K].Digits <= 2;
      break;
    }
  }
  if (TwoDigitYear) {
    // Two-digit years fall into the 100 years that end 50 years after the current one.
    int CY = 0, CM = 0, CD = 0;
    plat::DecodeDate(plat::Date(), CY, CM, CD);
    int Pivot = CY - 50;
    Y += Pivot / 100 * 100;
    if (Y < Pivot) Y += 100;
  }
  return plat::TryEncodeDate(Y, M, D, Out);
}

bool TryParseTime(std::string_view S, TDateTime &Out) {
  const TACRFormatSettings &Set = ACRFormatSettings();
  S = TrimBlanks(S);
  int AmPm = 0; // 1 = AM, 2 = PM
  auto TakeWord = [&](bool Suffix) {
    for (int K = 1; K <= 2; ++K) {
      std::string_view W = K == 1 ? std::string_view(Set.TimeAMString) : std::string_view(Set.TimePMString);
      for (std::string_view Alt : {W, K == 1 ? std::string_view("AM") : std::string_view("PM")}) {
        if (Alt.empty() || S.size() < Alt.size()) continue;
        std::string_view Part = Suffix ? S.substr(S.size() - Alt.size()) : S.substr(0, Alt.size());
        if (plat::AnsiSameText(Part, Alt)) {
          AmPm = K;
          S = TrimBlanks(Suffix ? S.substr(0, S.size() - Alt.size()) : S.substr(Alt.size()));
          return;
        }
      }
    }
  };
  TakeWord(true);
  if (!AmPm) TakeWord(false);
  int Parts[4] = {0, 0, 0, 0};
  int Count = 0;
  std::size_t I = 0;
  while (I < S.size()) {
    std::size_t J = I;
    while (J < S.size() && S[J] >= '0' && S[J] <= '9' && J - I < 4) ++J;
    if (J == I || Count == 4) return false;
    Parts[Count++] = std::stoi(std::string(S.substr(I, J - I)));
    if (J == S.size()) break;
    char Sep = S[J];
    if (!(Sep == ':' || (Sep == '.' && Count == 3))) return false;
    I = J + 1;
    if (I == S.size()) return false;
  }
  if (Count == 0) return false;
  int H = Parts[0];
  if (AmPm) {
    if (H < 1 || H > 12) return false;
    H = H % 12 + (AmPm == 2 ? 12 : 0);
  }
  return plat::TryEncodeTime(H, Parts[1], Parts[2], Parts[3], Out);
}

} // namespace

double ACRStrToFloat(std::string_view S) {
  double V = 0;
  if (!ParseDecimal(TrimBlanks(S), V)) RaiseNotFloat(S);
  return V;
}

double ACRStrToCurr(std::string_view S) {
  std::string T(TrimBlanks(S));
  char Sep = ACRFormatSettings().DecimalSeparator;
  if (Sep != '.') {
    if (T.find('.') != std::string::npos) RaiseNotFloat(S);
    for (char &C : T)
      if (C == Sep) C = '.';
  }
  double V = 0;
  if (!ParseDecimal(T, V) || std::fabs(V) > 922337203685477.5807) RaiseNotFloat(S);
  return V;
}

TDateTime ACRStrToDate(std::string_view S) {
  TDateTime D = 0;
  std::size_t End = 0;
  std::string_view T = TrimBlanks(S);
  if (!TryParseDate(T, D, End) || !TrimBlanks(T.substr(End)).empty())
    throw EConvertError(plat::Format("'%s' is not a valid date", {S}));
  return D;
}

TDateTime ACRStrToTime(std::string_view S) {
  TDateTime T = 0;
  if (!TryParseTime(S, T)) throw EConvertError(plat::Format("'%s' is not a valid time", {S}));
  return T;
}

TDateTime ACRStrToDateTime(std::string_view S) {
  std::string_view T = TrimBlanks(S);
  TDateTime D = 0, Tm = 0;
  std::size_t End = 0;
  if (TryParseDate(T, D, End)) {
    std::string_view Rest = TrimBlanks(T.substr(End));
    if (Rest.empty()) return D;
    if (TryParseTime(Rest, Tm)) return D < 0 ? D - Tm : D + Tm;
  } else if (TryParseTime(T, Tm)) {
    return Tm;
  }
  throw EConvertError(plat::Format("'%s' is not a valid date and time", {S}));
}
