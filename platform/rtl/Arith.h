#pragma once
// Integer arithmetic with explicit overflow behaviour, and the runtime's rounding rules.
// Checked helpers raise EIntOverflow / ERangeError; wrapping helpers wrap modulo 2^32.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/rtl/Exceptions.h"

namespace plat {

[[noreturn]] void RaiseIntOverflow();
[[noreturn]] void RaiseRangeError();

template <class T>
inline T CheckedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
template <class T>
inline T CheckedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
template <class T>
inline T CheckedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
template <class T>
inline T CheckedNeg(T a) {
  return CheckedSub<T>(T(0), a);
}
// Delphi div: toward zero; zero divisor and MIN div -1 raise.
template <class T>
inline T CheckedDiv(T a, T b) {
  if (b == 0) throw EIntOverflow("Division by zero");
  if constexpr (std::is_signed_v<T>)
    if (a == std::numeric_limits<T>::min() && b == T(-1)) RaiseIntOverflow();
  return a / b;
}

// Converts to a narrower (or differently signed) type; raises ERangeError when it does not fit.
template <class To, class From>
inline To CheckedCast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (!std::in_range<To>(v)) RaiseRangeError();
  return static_cast<To>(v);
}

// Raises ERangeError unless 0 <= Index < Count.
template <class I, class C>
inline void CheckIndex(I Index, C Count) {
  if (Index < 0 || static_cast<long long>(Index) >= static_cast<long long>(Count)) RaiseRangeError();
}

// 32-bit wrap-around arithmetic where the stored behaviour relies on it.
inline int32_t WrapAdd32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapNeg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// (a * b) / c computed in 64 bits, rounded half away from zero; -1 for c == 0 or when the
// result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Round half to even (banker's rounding), as the runtime's Round. Raises EIntOverflow for
// NaN, infinities and values outside Int64.
int64_t Round(double x);
// Toward zero. Raises EIntOverflow for NaN, infinities and values outside Int64.
int64_t Trunc(double x);
// Round to a 32-bit integer; raises ERangeError when out of range.
int32_t Round32(double x);
int32_t Trunc32(double x);

} // namespace plat
