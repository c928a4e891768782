// Text comparison by per-character weights must give exactly the collator's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/values/ACRCollation.h"
#include "platform/rtl/CodePage.h"

namespace {

class CollationTest : public ::testing::Test {
protected:
  void TearDown() override {
    SetACRCollationLocale("");
    plat::SetSystemCodePage(0);
  }
};

// Random texts over an alphabet; a small alphabet makes ties and shared prefixes common.
std::string RandomText(std::mt19937 &Rng, const std::string &Alphabet, size_t MaxLength) {
  std::string S(Rng() % (MaxLength + 1), ' ');
  for (char &C : S) C = Alphabet[Rng() % Alphabet.size()];
  return S;
}

std::u16string Widen(const std::string &S) {
  std::u16string W;
  for (char C : S) W += static_cast<char16_t>(static_cast<unsigned char>(C));
  return W;
}

std::string AllPrintable() {
  std::string S;
  for (int C = 0x20; C <= 0x7E; ++C) S += static_cast<char>(C);
  return S;
}

// Compares many text pairs both ways; texts sometimes share a prefix or differ in one place.
void ExpectSameOrder(const std::vector<std::string> &Alphabets, int Pairs, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  for (int I = 0; I < Pairs; ++I) {
    const std::string &Alpha = Alphabets[static_cast<size_t>(I) % Alphabets.size()];
    const size_t MaxLength = I % 3 == 0 ? 40 : 12; // longer texts take the 16-byte steps
    std::string A = RandomText(Rng, Alpha, MaxLength), B;
    switch (Rng() % 4) {
    case 0: B = RandomText(Rng, Alpha, MaxLength); break;
    case 1: B = A + RandomText(Rng, Alpha, 3); break;
    case 2:
      B = A;
      if (!B.empty()) B[Rng() % B.size()] = Alpha[Rng() % Alpha.size()];
      break;
    default: B = A.substr(0, A.size() / 2) + RandomText(Rng, Alpha, 6); break;
    }
    for (bool IgnoreCase : {false, true}) {
      ASSERT_EQ(ACRCompareWide(Widen(A), Widen(B), IgnoreCase),
                ACRCompareWideByCollator(Widen(A), Widen(B), IgnoreCase))
          << "'" << A << "' '" << B << "' " << IgnoreCase << " " << ACRCollationLocale();
      ASSERT_EQ(ACRCompareAnsi(A, B, IgnoreCase), ACRCompareAnsiByCollator(A, B, IgnoreCase))
          << "'" << A << "' '" << B << "' " << IgnoreCase << " " << ACRCollationLocale() << " "
          << plat::SystemCodePage();
      // The same texts in fixed-size slots: ended by a NUL with leftovers behind it, or filling
      // the slot exactly.
      const size_t SA = A.size() + Rng() % 20, SB = B.size() + Rng() % 20;
      std::string BufA(SA, '\0'), BufB(SB, '\0');
      for (size_t J = A.size() + 1; J < SA; ++J) BufA[J] = static_cast<char>(Rng());
      for (size_t J = B.size() + 1; J < SB; ++J) BufB[J] = static_cast<char>(Rng());
      std::copy(A.begin(), A.end(), BufA.begin());
      std::copy(B.begin(), B.end(), BufB.begin());
      ASSERT_EQ(ACRCompareAnsiBounded(BufA.data(), SA, BufB.data(), SB, IgnoreCase),
                ACRCompareAnsiByCollator(A, B, IgnoreCase))
          << "'" << A << "' '" << B << "' " << IgnoreCase << " " << ACRCollationLocale() << " "
          << plat::SystemCodePage();
      // One slot prepared once and compared against others gives the same.
      ASSERT_EQ(TACRAnsiBoundedText(BufB.data(), SB, IgnoreCase).CompareFrom(BufA.data(), SA),
                ACRCompareAnsiByCollator(A, B, IgnoreCase))
          << "'" << A << "' '" << B << "' " << IgnoreCase << " " << ACRCollationLocale() << " "
          << plat::SystemCodePage();
    }
  }
}

const std::vector<std::string> &Alphabets() {
  static const std::vector<std::string> A = {
      AllPrintable(),
      "aAbB",
      "aA -_.,'1",
      "eE\xE9\xC9 fF", // with accented letters (code page 1252) to take the collator path
      "iIyY\\~ 09",
      "cChHsSzZ-",
      "oO0 \t!\x7F", // tab and DEL are outside the weighed characters
      "lL'-  ,.;:!?()[]{}@*/&#%`^+<=>|$",
  };
  return A;
}

TEST_F(CollationTest, WeightsAgreeWithTheCollator) {
  const char *Locales[] = {"C",     "en_US", "de_DE", "fr_FR", "ru_RU", "ja_JP", "zh_CN", "es_ES", "pl_PL", "sv_SE",
                           "fi_FI", "da_DK", "lt_LT", "tr_TR", "cs_CZ", "hu_HU", "cy_GB", "et_EE", "el_GR"};
  uint32_t Seed = 1;
  for (const char *L : Locales) {
    SetACRCollationLocale(L);
    for (int Page : {1252, 1251, 932, 1361, 65001}) {
      plat::SetSystemCodePage(Page);
      ExpectSameOrder(Alphabets(), 3000, Seed++);
    }
  }
}

TEST_F(CollationTest, WeightsOnlyWhereNoTailoringTouchesAscii) {
  for (const char *L : {"C", "en_US", "de_DE", "fr_FR", "ru_RU"}) {
    SetACRCollationLocale(L);
    EXPECT_TRUE(ACRCollationHasAsciiWeights()) << L;
  }
  // Contractions (ch, cs, aa, ll), letters moved (y, z, i) or case-sensitive letters of their own.
  for (const char *L : {"cs_CZ", "hu_HU", "da_DK", "cy_GB", "lt_LT", "tr_TR", "et_EE", "lv_LV"}) {
    SetACRCollationLocale(L);
    EXPECT_FALSE(ACRCollationHasAsciiWeights()) << L;
  }
}

TEST_F(CollationTest, KnownOrders) {
  SetACRCollationLocale("en_US");
  plat::SetSystemCodePage(1252);
  EXPECT_EQ(ACRCompareAnsi("abc", "ABC", true), 0);
  EXPECT_EQ(ACRCompareAnsi("abc", "ABC", false), -1);
  EXPECT_EQ(ACRCompareAnsi("a", "B", true), -1);
  EXPECT_EQ(ACRCompareAnsi("a-b", "a b", false), 1); // punctuation counts, after the blank
  EXPECT_EQ(ACRCompareAnsi("9", "a", false), -1);
  EXPECT_EQ(ACRCompareAnsi("", "", false), 0);
  EXPECT_EQ(ACRCompareAnsi("", " ", false), -1);
  EXPECT_EQ(ACRCompareWide(u"Ab", u"ab", false), 1);
  EXPECT_EQ(ACRCompareWide(u"Ab", u"abc", false), -1);
  SetACRCollationLocale("cs_CZ");
  EXPECT_EQ(ACRCompareAnsi("ch", "hz", true), 1); // ch sorts after h
  EXPECT_EQ(ACRCompareWide(u"ch", u"hz", true), 1);
}

} // namespace

namespace {

// A prepared text compared without case takes its weights once when it is short enough, and
// compares as before when it is longer: texts on both sides of that length, differing at the
// start, in the middle, at the end, only in case, or one a prefix of the other.
TEST_F(CollationTest, PreparedTextsOfEveryLengthCompareAsTheCollator) {
  std::mt19937 Rng(11);
  const std::string Alpha = "aAbBzZ09 -~";
  for (const char *L : {"C", "de_DE", "tr_TR"}) {
    SetACRCollationLocale(L);
    for (size_t Length : {0, 1, 15, 16, 17, 63, 64, 65, 80}) {
      for (int I = 0; I < 200; ++I) {
        std::string A(Length, ' ');
        for (char &C : A) C = Alpha[Rng() % Alpha.size()];
        std::string B = A;
        switch (I % 5) {
        case 0: B = RandomText(Rng, Alpha, Length + 2); break;
        case 1:
          if (!B.empty()) B[Rng() % B.size()] = Alpha[Rng() % Alpha.size()];
          break;
        case 2:
          for (char &C : B) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
          break;
        case 3: B = B.substr(0, B.size() / 2); break;
        default: B += Alpha[Rng() % Alpha.size()]; break;
        }
        for (const auto &[X, Y] : {std::pair{A, B}, std::pair{B, A}}) {
          const std::string SX = X + '\0', SY = Y + std::string(3, '\0');
          ASSERT_EQ(TACRAnsiBoundedText(SY.data(), SY.size(), true).CompareFrom(SX.data(), SX.size()),
                    ACRCompareAnsiByCollator(X, Y, true))
              << "'" << X << "' '" << Y << "' " << L;
        }
      }
    }
  }
}

} // namespace
