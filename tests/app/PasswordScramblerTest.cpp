// The password scrambler: known values with the reader's default constants and with other
// constants, position dependence, and the settings read from the environment.
#include <gtest/gtest.h>

#include "app/PasswordScrambler.h"

namespace {

std::string Hex(const std::string &S) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : S) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(PasswordScrambler, KnownValues) {
  const TScramblerSettings defaults;
  const TScramblerSettings other{3, 7, 0x1234};
  const struct {
    const char *Text;
    const TScramblerSettings &Settings;
    const char *Expected;
  } cases[] = {
      {"", defaults, ""},
      {"a", defaults, "2c"},
      {"secret", defaults, "3e52cfff226a"},
      // Equal characters at different positions give different bytes.
      {"aaaa", defaults, "2cd513d5"},
      {"Password1", defaults, "1dfa4fabbb634d8a62"},
      {"abc", other, "7355cb"},
  };
  for (const auto &c : cases) EXPECT_EQ(Hex(ScramblePasswordWith(c.Text, c.Settings)), c.Expected) << c.Text;
}

TEST(PasswordScrambler, ScramblePasswordUsesTheReaderConstants) {
  AnsiString out = "stale";
  ScramblePassword("secret", ScramblerSettings().InitialKey, out);
  EXPECT_EQ(out, ScramblePasswordWith("secret", ScramblerSettings()));
  ScramblePassword("", 0x4D2E, out);
  EXPECT_TRUE(out.empty());
}

// Rows worked out by hand from the formula: out = in XOR (key >> 8), then
// key = (key + out) * multiplier + addend, modulo 2^16.
TEST(PasswordScrambler, RowsWorkedOutFromTheFormula) {
  const struct {
    const char *Text;
    size_t Size;
    TScramblerSettings Settings;
    const char *Expected;
  } cases[] = {
      // 'a' ^ 0x12 = 0x73; key (0x1234 + 0x73) * 3 + 7 = 0x37FC; 'b' ^ 0x37 = 0x55;
      // key (0x37FC + 0x55) * 3 + 7 = 0xA8FA; 'c' ^ 0xA8 = 0xCB.
      {"abc", 3, {3, 7, 0x1234}, "7355cb"},
      // 0x80 ^ 0x4D = 0xCD; key (0x4D2E + 0xCD) * 52845 + 22719 = 1054967454 = 0x869E (mod
      // 2^16); 0xFF ^ 0x86 = 0x79.
      {"\x80\xff", 2, {52845, 22719, 0x4D2E}, "cd79"},
      // Everything wraps: 0 ^ 0xFF = 0xFF; key (0xFFFF + 0xFF) * 0xFFFF + 0xFFFF = -65791 =
      // 0xFF01 (mod 2^16); 0 ^ 0xFF = 0xFF.
      {"\0\0", 2, {0xFFFF, 0xFFFF, 0xFFFF}, "ffff"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Hex(ScramblePasswordWith(std::string(c.Text, c.Size), c.Settings)), c.Expected) << c.Expected;
}

TEST(PasswordScrambler, SettingsFromEnvironmentValues) {
  const struct {
    const char *Mul, *Add, *Key;
    uint16_t ExpMul, ExpAdd, ExpKey;
  } cases[] = {
      {nullptr, nullptr, nullptr, 52845, 22719, 0x4D2E},
      {"3", "0x10", "65535", 3, 16, 65535},
      {"65536", "-1", "abc", 52845, 22719, 0x4D2E},
      {"", "12x", "0x", 52845, 22719, 0x4D2E},
  };
  for (const auto &c : cases) {
    const TScramblerSettings s = ScramblerSettingsFrom(c.Mul, c.Add, c.Key);
    EXPECT_EQ(s.Multiplier, c.ExpMul);
    EXPECT_EQ(s.Addend, c.ExpAdd);
    EXPECT_EQ(s.InitialKey, c.ExpKey);
  }
}

TEST(PasswordScrambler, SamePasswordComparesInFull) {
  EXPECT_TRUE(SamePassword("abc", "abc"));
  EXPECT_TRUE(SamePassword("", ""));
  EXPECT_FALSE(SamePassword("abc", "abd"));
  EXPECT_FALSE(SamePassword("abc", "abcd"));
  EXPECT_FALSE(SamePassword("abc", "ABC"));
  EXPECT_FALSE(SamePassword("", "a"));
}

} // namespace
