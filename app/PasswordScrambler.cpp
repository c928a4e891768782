// The running-key scrambler for file and note passwords: the reader scrambles what the user typed
// and compares scrambled bytes, and wipes plain passwords once they are no longer needed.
#include "app/PasswordScrambler.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Target is left unchanged when Text is null, empty, begins with '-', has trailing characters,
// overflows or exceeds 0xFFFF. Base 0 makes strtoul take decimal, 0x hex, and a leading 0 as
// octal.
void ApplyValue(const char *Text, uint16_t &Target) {
  if (Text == nullptr || *Text == '\0') return;
  // errno is cleared first so that only an ERANGE set by this strtoul call rejects the value.
  errno = 0;
  char *end = nullptr;
  const unsigned long v = std::strtoul(Text, &end, 0);
  if (errno != 0 || end == Text || *end != '\0' || v > 0xFFFF || Text[0] == '-') return;
  Target = static_cast<uint16_t>(v);
}

// The key's high byte masks each input byte. The masked output byte, not the input, feeds the next
// key, so every output byte depends on all earlier ones. The cast wraps the key modulo 2^16.
AnsiString Scramble(std::string_view Text, uint16_t Key, uint16_t Mul, uint16_t Add) {
  AnsiString out(Text.size(), '\0');
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(static_cast<uint8_t>(Text[i]) ^ (Key >> 8));
    out[i] = static_cast<char>(b);
    Key = static_cast<uint16_t>((static_cast<uint32_t>(Key) + b) * Mul + Add);
  }
  return out;
}

} // namespace

TScramblerSettings ScramblerSettingsFrom(const char *Mul, const char *Add, const char *Key) {
  TScramblerSettings s;
  ApplyValue(Mul, s.Multiplier);
  ApplyValue(Add, s.Addend);
  ApplyValue(Key, s.InitialKey);
  return s;
}

const TScramblerSettings &ScramblerSettings() {
  static const TScramblerSettings settings = ScramblerSettingsFrom(
      std::getenv("FMREADER_SCRAMBLE_MUL"), std::getenv("FMREADER_SCRAMBLE_ADD"), std::getenv("FMREADER_SCRAMBLE_KEY"));
  return settings;
}

void ScramblePassword(std::string_view Text, uint16_t InitialKey, AnsiString &Scrambled) {
  const auto &s = ScramblerSettings();
  Scrambled = Scramble(Text, InitialKey, s.Multiplier, s.Addend);
}

AnsiString ScramblePasswordWith(std::string_view Text, const TScramblerSettings &Settings) {
  return Scramble(Text, Settings.InitialKey, Settings.Multiplier, Settings.Addend);
}

// diff starts at 1 when the lengths differ, and the loop runs over the longer length with zeros
// standing in for the shorter side. Every position is therefore visited wherever the first
// difference lies.
bool SamePassword(std::string_view A, std::string_view B) {
  const std::size_t n = A.size() > B.size() ? A.size() : B.size();
  unsigned diff = A.size() == B.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = i < A.size() ? static_cast<uint8_t>(A[i]) : 0u;
    const unsigned b = i < B.size() ? static_cast<uint8_t>(B[i]) : 0u;
    diff |= a ^ b;
  }
  return diff == 0;
}

void WipePassword(std::string &S) {
  // The zeros are written through a volatile pointer so the stores are not dropped as dead before
  // clear().
  volatile char *p = S.data();
  for (std::size_t i = 0; i < S.size(); ++i) p[i] = 0;
  S.clear();
}
