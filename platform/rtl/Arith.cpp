// Integer arithmetic with explicit overflow behaviour, and the runtime's rounding rules.
#include "platform/rtl/Arith.h"

namespace plat {

void RaiseIntOverflow() { throw EIntOverflow(SIntOverflow); }
void RaiseRangeError() { throw ERangeError(SRangeError); }

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // Scaling by a ratio of 1 (screen to screen) is exact and needs no division.
  if (b == c) return a;
  const int64_t num = static_cast<int64_t>(a) * static_cast<int64_t>(b);
  const int64_t den = c;
  // Round half away from zero.
  int64_t q = num / den;
  const int64_t r = num % den;
  if (r != 0) {
    const bool negative = (num < 0) != (den < 0);
    const uint64_t twiceR = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
    const uint64_t absDen = static_cast<uint64_t>(den < 0 ? -den : den);
    if (twiceR >= absDen) q += negative ? -1 : 1;
  }
  if (q < INT32_MIN || q > INT32_MAX) return -1;
  return static_cast<int32_t>(q);
}

namespace {
void CheckRoundable(double x) {
  // 2^63 is the first value outside Int64.
  if (!std::isfinite(x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0) RaiseIntOverflow();
}
} // namespace

int64_t Round(double x) {
  CheckRoundable(x);
  const double r = std::nearbyint(x); // default rounding mode: half to even
  CheckRoundable(r);
  return static_cast<int64_t>(r);
}

int64_t Trunc(double x) {
  CheckRoundable(x);
  return static_cast<int64_t>(std::trunc(x));
}

int32_t Round32(double x) { return CheckedCast<int32_t>(Round(x)); }
int32_t Trunc32(double x) { return CheckedCast<int32_t>(Trunc(x)); }

} // namespace plat
