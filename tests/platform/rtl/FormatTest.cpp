// Tests of Format: integers, floats, strings, widths and indexes, and mismatched or missing
// arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace plat;

namespace {
// Got holds Format's output, computed when the list is built; Want is the text expected from it.
struct Case {
  std::string Got;
  std::string Want;
};
// Uses EXPECT_EQ, not ASSERT, so every row is checked even after a failure. Each failure names its
// zero-based row index, counted in list order.
void ExpectCases(std::initializer_list<Case> cases) {
  int row = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(c.Got, c.Want) << "row " << row;
    ++row;
  }
}
} // namespace

// "%5.3d" with 7 shows precision and width working together: precision pads the digits to "007",
// then width pads that on the left with spaces to five characters. "%u" with -1 expects
// 4294967295, so an int argument is read as 32-bit unsigned. Hex output is upper case.
TEST(Format, Integers) {
  ExpectCases({
      {Format("%d", {42}), "42"},
      {Format("%d", {-42}), "-42"},
      {Format("%d", {std::numeric_limits<long long>::min()}), "-9223372036854775808"},
      {Format("%d", {18446744073709551615ULL}), "18446744073709551615"},
      {Format("%.5d", {42}), "00042"},
      {Format("%.5d", {-42}), "-00042"},
      {Format("%5d", {2156}), " 2156"},
      {Format("%-6d|", {2156}), "2156  |"},
      {Format("%5.3d", {7}), "  007"},
      {Format("%2d", {12345}), "12345"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%u", {3000000000u}), "3000000000"},
      {Format("%x", {255}), "FF"},
      {Format("%.4x", {255}), "00FF"},
      {Format("%X", {-1}), "FFFFFFFF"},
      {Format("%x", {0x123456789ABCULL}), "123456789ABC"},
      {Format("%p", {reinterpret_cast<const void *>(0x1234)}), "00001234"},
  });
}

// With no precision, %f expects two decimals and %e expects fifteen significant digits. Exponents
// from %e and %g are written with at least three digits, as in "1E-005". %g switches to exponent
// form between 0.0001 and 0.00001.
TEST(Format, FloatingPoint) {
  ExpectCases({
      {Format("%f", {3.14159}), "3.14"},
      {Format("%f", {2.0}), "2.00"},
      {Format("%.0f", {2.5}), "3"}, // decimal rounding, half away from zero
      {Format("%f", {0.125}), "0.13"},
      {Format("%f", {-1.005}), "-1.00"}, // the double is just below 1.005
      {Format("%.3f", {-0.0005}), "-0.001"},
      {Format("%8.2f|", {-3.5}), "   -3.50|"},
      {Format("%e", {1.5}), "1.50000000000000E+000"},
      {Format("%.3e", {12345.678}), "1.23E+004"},
      {Format("%e", {-0.00012}), "-1.20000000000000E-004"},
      {Format("%e", {0.0}), "0.00000000000000E+000"},
      {Format("%g", {0.1 + 0.2}), "0.3"},
      {Format("%g", {123.456}), "123.456"},
      {Format("%g", {1e20}), "1E020"},
      {Format("%g", {0.0001}), "0.0001"},
      {Format("%g", {0.00001}), "1E-005"},
      {Format("%.3g", {1234.5}), "1.23E003"},
      {Format("%n", {1234567.891}), "1,234,567.89"},
      {Format("%n", {-1234.5}), "-1,234.50"},
      {Format("%.0n", {999.5}), "1,000"},
      {Format("%n", {12.0}), "12.00"},
      {Format("%m", {1234.5}), "1,234.50"},
      {Format("%f", {std::nan("")}), "NAN"},
      {Format("%g", {-std::numeric_limits<double>::infinity()}), "-INF"},
  });
}

// After an explicit index, a plain specifier takes the next argument. In "%1:s %s" with
// {"a","b","c"}, the second specifier takes index 2, giving "b c". Each star reads the next
// argument in order: "%*.*d" with {6,4,42} gets width 6 and precision 4, so "0042" is padded to "
// 0042".
TEST(Format, StringsWidthsAndIndexes) {
  ExpectCases({
      {Format("%s", {"abc"}), "abc"},
      {Format("%s", {std::u16string_view(u"h\u00E9llo")}), "h\xC3\xA9llo"},
      {Format("%.3s", {"abcdef"}), "abc"},
      {Format("%5s|", {"ab"}), "   ab|"},
      {Format("%-5s|", {"ab"}), "ab   |"},
      {Format("[%*d]", {5, 42}), "[   42]"},
      {Format("[%-*d]", {4, 7}), "[7   ]"},
      {Format("%.*f", {3, 3.14159}), "3.142"},
      {Format("%*.*d", {6, 4, 42}), "  0042"},
      {Format("%1:s %0:s", {"a", "b"}), "b a"},
      {Format("%1:s %s", {"a", "b", "c"}), "b c"},
      {Format("%0:s%0:s", {"x"}), "xx"},
      {Format("100%% %s", {"done"}), "100% done"},
      {Format("no arguments", {}), "no arguments"},
      {Format("%S %D", {"up", 1}), "up 1"},
  });
}

TEST(Format, MismatchesAndMissingArgumentsRaise) {
  // Entry i is paired with case i of call, so the two must stay in the same order. "%d" appears at
  // both 0 and 3, with different arguments.
  const char *formats[] = {"%d", "%f", "%s", "%d", "%", "abc%", "%z", "%*d", "%1:d", "%p", "%99999999999d", "%x"};
  // Every branch returns Format's result so the lambda has one return type. The result itself is
  // discarded.
  const auto call = [](int i, const char *fmt) {
    switch (i) {
    case 0: return Format(fmt, {1.5});    // double to %d
    case 1: return Format(fmt, {1});      // integer to %f
    case 2: return Format(fmt, {1});      // integer to %s
    case 3: return Format(fmt, {});       // missing
    case 4: return Format(fmt, {1});      // lone percent
    case 5: return Format(fmt, {});       // trailing percent
    case 6: return Format(fmt, {1});      // unknown type
    case 7: return Format(fmt, {"5", 1}); // width from a string
    case 8: return Format(fmt, {1});      // index past the end
    case 9: return Format(fmt, {"p"});    // not a pointer
    case 10: return Format(fmt, {1});     // width overflows
    default: return Format(fmt, {"ff"});  // string to %x
    }
  };
  for (int i = 0; i < static_cast<int>(std::size(formats)); ++i) {
    try {
      call(i, formats[i]);
      // Reached only when call returned normally, so every entry must raise.
      ADD_FAILURE() << "no exception for " << formats[i];
    } catch (const EConvertError &e) {
      // The message quotes the whole format string, not only the failing specifier.
      EXPECT_EQ(e.Message(), std::string("Format '") + formats[i] + "' invalid or incompatible with argument");
    }
  }
}

TEST(Format, FloatToStrUsesFifteenSignificantDigits) {
  // Unlike Format's %e and %g, FloatToStr writes exponents unpadded, as in "1E15". Rounding to
  // fifteen significant digits turns 9.999999999999999e22 into "1E23".
  const std::pair<double, const char *> table[] = {
      {0.0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {-2.5e-10, "-2.5E-10"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {9.999999999999999e22, "1E23"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  // The expected string is streamed as the failure label so a failing row can be identified.
  for (const auto &[v, s] : table) EXPECT_EQ(FloatToStr(v), s) << s;
}
