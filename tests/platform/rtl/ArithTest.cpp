// Tests of rounding, MulDiv, the checked operations and the wrapping helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/rtl/Arith.h"

using namespace plat;

TEST(Arith, RoundIsHalfToEvenAndTruncGoesTowardZero) {
  struct Case {
    double X;
    int64_t Round, Trunc;
  };
  // Round sends halves to the even neighbour. 1e15 + 0.5 can be held exactly in a double, so it
  // rounds to the even 1e15.
  const Case cases[] = {
      {0.5, 0, 0},    {1.5, 2, 1},    {2.5, 2, 2},    {3.5, 4, 3},    {-0.5, 0, 0},
      {-1.5, -2, -1}, {-2.5, -2, -2}, {2.4999, 2, 2}, {-2.6, -3, -2}, {1e15 + 0.5, 1000000000000000, 1000000000000000},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Round(c.X), c.Round) << c.X;
    EXPECT_EQ(Trunc(c.X), c.Trunc) << c.X;
  }
  // NaN, infinity and ±9.3e18 all lie outside the int64 range (about ±9.22e18). Both functions
  // raise EIntOverflow for them.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 9.3e18, -9.3e18}) {
    EXPECT_THROW(Round(bad), EIntOverflow) << bad;
    EXPECT_THROW(Trunc(bad), EIntOverflow) << bad;
  }
  // -2147483648.4 rounds to exactly INT32_MIN. 2147483647.5 rounds half-to-even up to 2^31, which
  // does not fit. The 32-bit forms raise ERangeError rather than EIntOverflow.
  EXPECT_EQ(Round32(-2147483648.4), INT32_MIN);
  EXPECT_THROW(Round32(2147483647.5), ERangeError); // rounds to 2^31
  EXPECT_THROW(Trunc32(-2147483649.0), ERangeError);
}

TEST(Arith, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int32_t A, B, C, Want;
  };
  // Rows read as A * B / C = Want. The product is kept in 64 bits, so INT32_MAX * INT32_MAX /
  // INT32_MAX gives INT32_MAX back. A zero divisor returns -1. So does a quotient outside int32:
  // INT32_MAX * 2 or INT32_MIN * -1, which is 2^31.
  const Case cases[] = {
      {10, 3, 4, 8},                        // 7.5 -> 8
      {-10, 3, 4, -8},                      // -7.5 -> -8
      {10, -3, -4, 8},        {7, 1, 2, 4}, // 3.5 -> 4
      {5, 1, 2, 3},                         // 2.5 -> 3 (not to even)
      {1, 1, 3, 0},           {2, 1, 3, 1},
      {96, 120, 96, 120},     {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, // 64-bit intermediate
      {5, 7, 0, -1},                                                        // zero divisor
      {INT32_MAX, 2, 1, -1},                                                // result does not fit
      {INT32_MIN, -1, 1, -1},
  };
  for (const auto &c : cases) EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Want) << c.A << "*" << c.B << "/" << c.C;
}

TEST(Arith, CheckedOperationsRaiseOnOverflow) {
  EXPECT_EQ(CheckedAdd<int32_t>(INT32_MAX - 1, 1), INT32_MAX);
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  EXPECT_THROW(CheckedSub<int32_t>(INT32_MIN, 1), EIntOverflow);
  EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
  EXPECT_THROW(CheckedMul<int64_t>(INT64_MAX, 2), EIntOverflow);
  EXPECT_THROW(CheckedAdd<uint32_t>(UINT32_MAX, 1u), EIntOverflow);
  EXPECT_THROW(CheckedNeg<int32_t>(INT32_MIN), EIntOverflow);
  // Division truncates toward zero: -7 / 2 = -3. Both division by zero and INT32_MIN / -1 raise
  // EIntOverflow.
  EXPECT_EQ(CheckedDiv<int32_t>(-7, 2), -3);
  EXPECT_THROW(CheckedDiv<int32_t>(1, 0), EIntOverflow);
  EXPECT_THROW(CheckedDiv<int32_t>(INT32_MIN, -1), EIntOverflow);
  try {
    CheckedAdd<int32_t>(INT32_MAX, 1);
  } catch (const EIntOverflow &e) {
    EXPECT_STREQ(e.what(), "Integer overflow");
  }
}

TEST(Arith, CheckedCastAndIndexRaiseRangeError) {
  EXPECT_EQ(CheckedCast<uint8_t>(255), 255);
  EXPECT_THROW(CheckedCast<uint8_t>(256), ERangeError);
  // -1 cannot become unsigned, and 2^31 is one past INT32_MAX. Both raise ERangeError instead of
  // wrapping.
  EXPECT_THROW(CheckedCast<uint32_t>(-1), ERangeError);
  EXPECT_THROW(CheckedCast<int32_t>(int64_t{1} << 31), ERangeError);
  EXPECT_EQ(CheckedCast<int16_t>(-32768), -32768);
  // CheckIndex(index, count) accepts only 0 to count - 1. A negative index with an unsigned count
  // still fails instead of wrapping to a large value.
  EXPECT_NO_THROW(CheckIndex(0, 1));
  EXPECT_THROW(CheckIndex(1, 1), ERangeError);
  EXPECT_THROW(CheckIndex(-1, 5u), ERangeError);
  try {
    CheckedCast<int8_t>(200);
  } catch (const ERangeError &e) {
    EXPECT_STREQ(e.what(), "Range check error");
  }
}

TEST(Arith, WrappingHelpersWrapModulo2To32) {
  EXPECT_EQ(WrapAdd32(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapSub32(INT32_MIN, 1), INT32_MAX);
  // 0x10000 * 0x10000 = 2^32, which wraps to 0. 3 * 0x55555555 = 0xFFFFFFFF, so -3 times it is
  // -(2^32 - 1), which wraps to 1.
  EXPECT_EQ(WrapMul32(0x10000, 0x10000), 0);
  EXPECT_EQ(WrapMul32(-3, 0x55555555), 1);
  // INT32_MIN has no positive counterpart in int32, so negating it wraps back to itself.
  EXPECT_EQ(WrapNeg32(INT32_MIN), INT32_MIN);
}
