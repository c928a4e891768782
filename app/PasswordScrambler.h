#pragma once
// The 16-bit running-key scrambler that stored file and note passwords go through. The reader
// never unscrambles: it scrambles what the user typed and compares the scrambled bytes.
// This only gates the reader's views; it protects nothing in the file itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"

struct TScramblerSettings {
  uint16_t Multiplier = 52845;
  uint16_t Addend = 22719;
  uint16_t InitialKey = 0x4D2E;
};

// The reader's constants: the defaults, overridden by FMREADER_SCRAMBLE_MUL,
// FMREADER_SCRAMBLE_ADD and FMREADER_SCRAMBLE_KEY (decimal or 0x hex, 0..65535; anything
// else keeps the default). Read once, on first use.
const TScramblerSettings &ScramblerSettings();
// The same rule over explicit values (null = unset); used by ScramblerSettings and tests.
TScramblerSettings ScramblerSettingsFrom(const char *Mul, const char *Add, const char *Key);

// Scrambles Text byte by byte: out = in XOR (key >> 8); key = (key + out) * Multiplier +
// Addend, modulo 2^16. The result has the length of the text.
void ScramblePassword(std::string_view Text, uint16_t InitialKey, AnsiString &Scrambled);
AnsiString ScramblePasswordWith(std::string_view Text, const TScramblerSettings &Settings);

// Compares two scrambled passwords in full, in time independent of where they differ.
bool SamePassword(std::string_view A, std::string_view B);
// Overwrites a string that held an entered password, then empties it.
void WipePassword(std::string &S);
