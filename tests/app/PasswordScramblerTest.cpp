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

// Scrambling is a per-byte XOR with a key stream that depends only on earlier output, so the
// text comes back by running the key stream again; stored passwords rely on nothing else.
TEST(PasswordScrambler, KeyStreamRoundTrip) {
  const TScramblerSettings s;
  const std::string text = "long password with repeats aaaa bbbb \x80\xff";
  const std::string scrambled = ScramblePasswordWith(text, s);
  ASSERT_EQ(scrambled.size(), text.size());
  uint16_t key = s.InitialKey;
  std::string back;
  for (unsigned char b : scrambled) {
    back += static_cast<char>(b ^ (key >> 8));
    key = static_cast<uint16_t>((key + b) * s.Multiplier + s.Addend);
  }
  EXPECT_EQ(back, text);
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
