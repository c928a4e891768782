// Formats text from a format string and typed arguments (integers, floats, money, strings), done
// here rather than by printf so that a mismatched argument raises instead of misbehaving.
#include "platform/rtl/Format.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace plat {

// Text arguments are held as UTF-8, so %s sees the same std::string for 8-bit and UTF-16 input.
TFormatArg::TFormatArg(std::u16string_view v) : FValue(Utf16ToUtf8(v)) {}

namespace {

// A finite double as decimal digits: value = 0.<Digits> x 10^Exp. Zero has no digits.
struct TDecimal {
  bool Negative = false;
  // Significant digits with no leading or trailing zeros. Empty stands for zero, and RoundDecimal
  // may also leave it empty.
  std::string Digits;
  int Exp = 0;
};

// The value to 18 significant digits (the runtime's working precision), then trailing
// zeros dropped. Later rounding to fewer digits is decimal, half away from zero.
TDecimal ToDecimal(double v) {
  TDecimal d;
  d.Negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  // 17 digits after the point in scientific form give 18 significant digits. 1.5 prints as
  // 1.50000000000000000e+00, which ends as Digits 15 and Exp 1 once the zeros are dropped.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
  const std::string_view s(buf, res.ptr - buf);
  const std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.Digits.push_back(s[i]);
  int exp10 = 0;
  // from_chars accepts no leading '+', so it is skipped; a '-' is parsed.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
  // Scientific d.ddd x 10^e equals 0.dddd x 10^(e+1).
  d.Exp = exp10 + 1;
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

// Keeps Count significant digits, rounding half away from zero.
void RoundDecimal(TDecimal &d, int Count) {
  if (static_cast<int>(d.Digits.size()) <= Count) return;
  // A negative count means every digit lies below the kept position, so the value rounds to zero.
  // For example, 0.0004 fixed to 2 decimals has Exp -3 and count -1.
  if (Count < 0) {
    d.Digits.clear();
    return;
  }
  const bool up = d.Digits[Count] >= '5';
  d.Digits.resize(Count);
  if (up) {
    int i = Count - 1;
    while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {
      // Reached when all kept digits were 9, or none were kept: the result is 1 one place higher.
      // So 9.99 to 2 digits becomes 10, and 0.6 to 0 digits becomes 1.
      d.Digits.insert(d.Digits.begin(), '1');
      d.Digits.pop_back();
      if (d.Digits.empty()) d.Digits = "1";
      ++d.Exp;
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

std::string SpecialValue(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

std::string ExponentText(int e, int MinDigits, bool PlusSign) {
  std::string out = e < 0 ? "-" : (PlusSign ? "+" : "");
  std::string digits = IntToStr(e < 0 ? -static_cast<long long>(e) : e);
  if (static_cast<int>(digits.size()) < MinDigits) digits.insert(0, MinDigits - digits.size(), '0');
  return out + digits;
}

std::string GeneralText(double v, int Precision, int ExpDigits) {
  if (!std::isfinite(v)) return SpecialValue(v);
  TDecimal d = ToDecimal(v);
  RoundDecimal(d, Precision);
  if (d.Digits.empty()) return "0";
  std::string out = d.Negative ? "-" : "";
  // Scientific when the integer digits exceed the precision or the value is below 0.0001.
  if (d.Exp > Precision || d.Exp < -3) {
    out += d.Digits[0];
    if (d.Digits.size() > 1) out += "." + d.Digits.substr(1);
    return out + "E" + ExponentText(d.Exp - 1, ExpDigits, false);
  }
  if (d.Exp <= 0) return out + "0." + std::string(-d.Exp, '0') + d.Digits;
  if (static_cast<int>(d.Digits.size()) <= d.Exp) return out + d.Digits + std::string(d.Exp - d.Digits.size(), '0');
  return out + d.Digits.substr(0, d.Exp) + "." + d.Digits.substr(d.Exp);
}

std::string ExponentFormText(double v, int Precision) {
  if (!std::isfinite(v)) return SpecialValue(v);
  TDecimal d = ToDecimal(v);
  RoundDecimal(d, Precision);
  std::string digits = d.Digits;
  // The E form always shows Precision digits, padded with zeros. Zero gives all zeros with
  // exponent +000.
  digits.resize(Precision, '0');
  std::string out = d.Negative && !d.Digits.empty() ? "-" : "";
  out += digits[0];
  if (Precision > 1) out += "." + digits.substr(1);
  // For example, %.3e of 1234.5 rounds 12345 to 123 and prints 1.23E+003.
  return out + "E" + ExponentText(d.Digits.empty() ? 0 : d.Exp - 1, 3, true);
}

// Fixed notation with Decimals digits after the point; Thousands inserts ',' groups.
std::string FixedText(double v, int Decimals, bool Thousands) {
  if (!std::isfinite(v)) return SpecialValue(v);
  TDecimal d = ToDecimal(v);
  if (d.Exp > 18) return GeneralText(v, 15, 3); // too large for fixed notation
  // Rounding at Exp + Decimals digits keeps exactly the requested decimals. 1234.567 with 2
  // decimals keeps 123457, which splits into 1234 and 57.
  RoundDecimal(d, d.Exp + Decimals);
  std::string intPart;
  if (d.Exp <= 0 || d.Digits.empty()) {
    intPart = "0";
  } else {
    intPart = d.Digits.substr(0, std::min<std::size_t>(d.Exp, d.Digits.size()));
    // Pads integer digits that the trimmed Digits no longer hold; for example, 1200 is stored as
    // 12 with Exp 4.
    intPart.resize(d.Exp, '0');
  }
  std::string frac;
  for (int i = 0; i < Decimals; ++i) {
    const int pos = d.Exp + i; // index into Digits
    frac += (pos >= 0 && pos < static_cast<int>(d.Digits.size())) ? d.Digits[pos] : '0';
  }
  if (Thousands) {
    // Groups from the right: 1234 gets a comma at index 1, giving 1,234.
    for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3) intPart.insert(i, ",");
  }
  // No sign when rounding left no digits, so -0.001 with 2 decimals prints 0.00.
  std::string out = d.Negative && !d.Digits.empty() ? "-" : "";
  out += intPart;
  if (Decimals > 0) out += "." + frac;
  return out;
}

std::string Digits(unsigned long long m, int Base) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The do-while makes zero still yield one digit.
  do {
    out.insert(out.begin(), kDigits[m % Base]);
    m /= Base;
  } while (m != 0);
  return out;
}

class TFormatter {
public:
  // FArgs views the caller's initializer list, whose elements live only until the end of the full
  // expression in Format. So a formatter must run within that expression.
  TFormatter(std::string_view Fmt, std::initializer_list<TFormatArg> Args) : FFmt(Fmt), FArgs(Args) {}

  std::string Run() {
    std::string out;
    std::size_t i = 0;
    while (i < FFmt.size()) {
      const char c = FFmt[i++];
      if (c != '%') {
        out.push_back(c);
        continue;
      }
      if (i >= FFmt.size()) Fail();
      if (FFmt[i] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Anything after '%' other than a second '%' is a conversion, and Conversion moves i past
      // it.
      out += Conversion(i);
    }
    return out;
  }

private:
  [[noreturn]] void Fail() const {
    throw EConvertError("Format '" + std::string(FFmt) + "' invalid or incompatible with argument");
  }

  const TFormatArg::Value &NextArg() {
    // Too few arguments raise the same error as a type mismatch.
    if (FArgIndex >= FArgs.size()) Fail();
    return (FArgs.begin() + FArgIndex++)->Get();
  }

  int64_t IntArg() {
    const auto &v = NextArg();
    if (const auto *p = std::get_if<int64_t>(&v)) return *p;
    if (const auto *p = std::get_if<uint64_t>(&v)) return static_cast<int64_t>(*p);
    Fail();
  }

  // Digits or '*'; -1 when neither is there.
  long long Number(std::size_t &i) {
    if (i < FFmt.size() && FFmt[i] == '*') {
      ++i;
      const int64_t v = IntArg();
      // A width or precision given by '*' takes the next argument, which must be an integer within
      // int range.
      if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) Fail();
      return v;
    }
    if (i >= FFmt.size() || FFmt[i] < '0' || FFmt[i] > '9') return -1;
    long long v = 0;
    while (i < FFmt.size() && FFmt[i] >= '0' && FFmt[i] <= '9') {
      v = v * 10 + (FFmt[i++] - '0');
      if (v > std::numeric_limits<int>::max()) Fail();
    }
    return v;
  }

  // Parses [index ':'] ['-'] [width] ['.' precision] type. A leading number is read first and is
  // the index only when ':' follows; otherwise it is the width, so '-' is looked for only when no
  // number came first. %1:s takes argument 1, and later conversions continue from argument 2.
  std::string Conversion(std::size_t &i) {
    bool left = false;
    long long width = -1;
    long long prec = -1;
    long long n = -1;
    if (i < FFmt.size() && FFmt[i] != '-') n = Number(i);
    if (n >= 0 && i < FFmt.size() && FFmt[i] == ':') {
      FArgIndex = static_cast<std::size_t>(n);
      ++i;
      n = -1;
    }
    if (n < 0) {
      if (i < FFmt.size() && FFmt[i] == '-') {
        left = true;
        ++i;
      }
      n = Number(i);
    }
    width = n;
    if (i < FFmt.size() && FFmt[i] == '.') {
      ++i;
      prec = Number(i);
      // A '.' with no digits means precision 0.
      if (prec < 0) prec = 0;
    }
    if (i >= FFmt.size()) Fail();
    const char type = FFmt[i++];
    std::string text = Convert(type, prec);
    // Padding applies only for a positive width, and the text is never cut to the width.
    if (width > 0 && static_cast<long long>(text.size()) < width) {
      const std::string pad(width - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  std::string Convert(char type, long long prec) {
    switch (type) {
    case 'd':
    case 'D': {
      const auto &v = NextArg();
      std::string sign;
      std::string digits;
      if (const auto *p = std::get_if<int64_t>(&v)) {
        // Negating in unsigned arithmetic gives the magnitude even for the most negative int64.
        const unsigned long long m = *p < 0 ? 0ULL - static_cast<unsigned long long>(*p) : *p;
        sign = *p < 0 ? "-" : "";
        digits = Digits(m, 10);
      } else if (const auto *p = std::get_if<uint64_t>(&v)) {
        digits = Digits(*p, 10);
      } else {
        Fail();
      }
      // Precision is a minimum digit count, with the zeros going after the sign: -5 with %.3d
      // gives -005.
      if (prec > static_cast<long long>(digits.size())) digits.insert(0, prec - digits.size(), '0');
      return sign + digits;
    }
    case 'u':
    case 'U':
    case 'x':
    case 'X': {
      const unsigned long long m = UnsignedArg();
      std::string digits = Digits(m, (type == 'u' || type == 'U') ? 10 : 16);
      if (prec > static_cast<long long>(digits.size())) digits.insert(0, prec - digits.size(), '0');
      return digits;
    }
    case 'e':
    case 'E': return ExponentFormText(DoubleArg(), ClampPrec(prec, 15, 1));
    case 'f':
    case 'F': return FixedText(DoubleArg(), ClampPrec(prec, 2, 0), false);
    case 'g':
    case 'G': return GeneralText(DoubleArg(), ClampPrec(prec, 15, 1), 3);
    case 'n':
    case 'N':
    case 'm':
    case 'M': return FixedText(DoubleArg(), ClampPrec(prec, 2, 0), true);
    case 's':
    case 'S': {
      const auto *p = std::get_if<std::string>(&NextArg());
      if (!p) Fail();
      if (prec >= 0 && prec < static_cast<long long>(p->size())) return p->substr(0, prec);
      return *p;
    }
    case 'p':
    case 'P': {
      const auto *p = std::get_if<TFormatArg::TPointer>(&NextArg());
      if (!p) Fail();
      return IntToHex(p->Address, 8);
    }
    default: Fail();
    }
  }

  // Negative Integers print as their 32-bit pattern, larger negatives as 64-bit.
  unsigned long long UnsignedArg() {
    const auto &v = NextArg();
    if (const auto *p = std::get_if<uint64_t>(&v)) return *p;
    if (const auto *p = std::get_if<int64_t>(&v)) {
      // So -1 with %x gives FFFFFFFF, while a value below the int32 range keeps all 64 bits.
      if (*p < 0 && *p >= std::numeric_limits<int32_t>::min()) return static_cast<uint32_t>(*p);
      return static_cast<unsigned long long>(*p);
    }
    Fail();
  }

  double DoubleArg() {
    const auto *p = std::get_if<double>(&NextArg());
    if (!p) Fail();
    return *p;
  }

  static int ClampPrec(long long prec, int Default, int Min) {
    // With no precision, the conversion's default applies: 15 for e and g, 2 for f, n and m. The
    // cap of 18 matches the digits ToDecimal keeps.
    if (prec < 0) return Default;
    if (prec < Min) return Min;
    return prec > 18 ? 18 : static_cast<int>(prec);
  }

  std::string_view FFmt;
  std::initializer_list<TFormatArg> FArgs;
  std::size_t FArgIndex = 0;
};

} // namespace

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) { return TFormatter(Fmt, Args).Run(); }

// Uses precision 15 and an unpadded exponent: 1e20 gives 1E20 here, while %g gives 1E020.
std::string FloatToStr(double V) { return GeneralText(V, 15, 0); }

} // namespace plat
