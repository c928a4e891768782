// The shared parts of the component-stream reader and writer: the 10-byte extended float form and
// the nesting depth guard.
#include "platform/vclstream/Filer.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/Endian.h"

namespace plat {

// Layout: bytes 0..7 the 64-bit significand with its explicit integer bit, bytes 8..9 the
// sign bit and the 15-bit exponent (bias 16383).
void ExtendedToBytes(long double Value, uint8_t Out[10]) {
  uint64_t mant = 0;
  uint16_t exp = 0;
  const bool neg = std::signbit(Value);
  long double a = neg ? -Value : Value;
  if (std::isnan(Value)) {
    exp = 0x7FFF;
    mant = 0xC000000000000000ull;
  } else if (std::isinf(Value)) {
    exp = 0x7FFF;
    mant = 0x8000000000000000ull;
  } else if (a != 0) {
    int e = 0;
    long double m = std::frexp(a, &e); // a = m * 2^e, 0.5 <= m < 1
    int biased = e - 1 + 16383;
    if (biased >= 1) {
      mant = static_cast<uint64_t>(std::ldexp(m, 64));
      exp = static_cast<uint16_t>(biased);
    } else {
      // Denormal: significand = a * 2^(16382 + 63), exponent field 0.
      mant = static_cast<uint64_t>(std::ldexp(a, 16382 + 63));
      exp = 0;
    }
  }
  PutLE<uint64_t>(Out, mant);
  PutLE<uint16_t>(Out + 8, static_cast<uint16_t>(exp | (neg ? 0x8000 : 0)));
}

long double BytesToExtended(const uint8_t In[10]) {
  const uint64_t mant = GetLE<uint64_t>(In);
  const uint16_t se = GetLE<uint16_t>(In + 8);
  const bool neg = (se & 0x8000) != 0;
  const int exp = se & 0x7FFF;
  long double v;
  if (exp == 0x7FFF) {
    v = (mant << 1) == 0 ? HUGE_VALL : std::nanl("");
  } else if (exp == 0) {
    v = std::ldexp(static_cast<long double>(mant), -16382 - 63);
  } else {
    v = std::ldexp(static_cast<long double>(mant), exp - 16383 - 63);
  }
  return neg ? -v : v;
}

} // namespace plat

TFiler::TDepthGuard::TDepthGuard(TFiler &Filer, bool Reading) : FFiler(Filer) {
  if (FFiler.FDepth >= FFiler.MaxDepth) {
    if (Reading) throw EReadError("Component stream nested too deeply");
    throw EWriteError("Component stream nested too deeply");
  }
  ++FFiler.FDepth;
}
