// Three-way comparison of values, the collation behind text comparison, and LIKE matching.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/rtl/CodePage.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "platform/rtl/Endian.h"

namespace {

// Fixture for the comparison tests: each test starts with code page 1252 and the en_US collation
// locale, and TearDown clears both again. The Like tests are plain TESTs, so the ones that need a
// locale set and clear it themselves.
class CompareTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::SetSystemCodePage(1252);
    SetACRCollationLocale("en_US");
  }
  void TearDown() override {
    // Clears in the reverse order of SetUp, so a later test in the same process does not inherit
    // this locale or code page.
    SetACRCollationLocale("");
    plat::SetSystemCodePage(0);
  }
};

// Packs V into a string of exactly sizeof(T) bytes written by PutLE; CompareValues reads these
// bytes as raw typed data, so B<int32_t>(5) is always four bytes long.
template <class T>
std::string B(T V) {
  std::string S(sizeof(T), '\0');
  plat::PutLE<T>(S.data(), V);
  return S;
}

// Calls CompareValues with both null flags false and passes the string sizes as the data lengths.
// Len limits how many characters of text are compared, so "abX" against "abY" is equal with Len 2
// and less with Len 3; the default -1 compares whole texts.
int Cmp(int LT, const std::string &L, int RT, const std::string &R, bool IgnoreCase = false, int32_t Len = -1) {
  return CompareValues(L.data(), R.data(), LT, RT, false, false, Len, IgnoreCase, LOCALE_USER_DEFAULT,
                       static_cast<int32_t>(L.size()), static_cast<int32_t>(R.size()));
}

// The recursive definition of LIKE, transcribed, with exact character equality.
bool RefLike(const std::string &T, std::size_t I, const std::string &P, std::size_t J) {
  // Each pass consumes one literal or '_' from both strings; only '%' recurses.
  while (true) {
    // The rest of the pattern is exactly one '%', which matches any remainder, even an empty one.
    if (P.compare(J, std::string::npos, "%") == 0) return true;
    // With the text used up, any pattern left fails, even "%%": "a" LIKE "a%%" reaches I=1 with
    // "%%" left and gives false.
    if (I == T.size()) return J == P.size();
    if (J < P.size() && P[J] == '%') {
      // K stops before T.size(), so a '%' that is not the last pattern character never takes the
      // whole remaining text; at least one character is left for what follows it.
      for (std::size_t K = I; K < T.size(); ++K)
        if (RefLike(T, K, P, J + 1)) return true;
      return false;
    }
    if (J == P.size()) return false;
    // '_' matches any single character; anything else must be the same byte.
    if (P[J] != '_' && P[J] != T[I]) return false;
    ++I;
    ++J;
  }
}

// The recursive definition with character equality given by the collation, memoised so that
// texts of a few hundred characters stay cheap.
template <class Str, class Eq>
bool RefLikeEq(const Str &T, const Str &P, Eq Equal) {
  const std::size_t N = T.size(), M = P.size();
  // One cell per (I, J) pair, stored at I*(M+1)+J: -1 means not yet computed, otherwise 0 or 1.
  // Each state is therefore solved once, at most (N+1)*(M+1) of them.
  std::vector<int8_t> Memo((N + 1) * (M + 1), -1);
  // Stored in a std::function so that the lambda can call itself.
  std::function<bool(std::size_t, std::size_t)> Rec = [&](std::size_t I, std::size_t J) -> bool {
    int8_t &R = Memo[I * (M + 1) + J];
    if (R >= 0) return R;
    bool V;
    // The cases are tested in the same order as RefLike, so both functions give the same answers;
    // only the character test differs.
    if (J + 1 == M && P[J] == '%') V = true;
    else if (I == N) V = J == M;
    else if (J == M) V = false;
    else if (P[J] == '%') {
      V = false;
      // Stops at the first K that matches. As in RefLike, K never reaches N.
      for (std::size_t K = I; K < N && !V; ++K) V = Rec(K, J + 1);
    } else V = (P[J] == '_' || Equal(T[I], P[J])) && Rec(I + 1, J + 1);
    R = V;
    return V;
  };
  return Rec(0, 0);
}

} // namespace

TEST_F(CompareTest, NullsAndSign) {
  int32_t V = 1;
  struct Case {
    bool LN, RN;
    TACRCompareResult R;
    int Sign;
  } Cases[] = {{true, true, crBothNull, 0}, {true, false, crLeftNull, -1}, {false, true, crRightNull, 1}};
  for (const auto &C : Cases) {
    // Nothing else is looked at: even incompatible types and nil data are fine.
    EXPECT_EQ(CompareValues(nullptr, &V, 18, 7, C.LN, C.RN, -1, false), C.R);
    EXPECT_EQ(CompareValuesSign(nullptr, &V, 18, 7, C.LN, C.RN, -1, false), C.Sign);
  }
  // Neither side is flagged null but one data pointer is nil; CodeOf must report 30140 in both
  // argument orders.
  EXPECT_EQ(CodeOf([&] { CompareValues(nullptr, &V, 7, 7, false, false, -1, false); }), 30140);
  EXPECT_EQ(CodeOf([&] { CompareValues(&V, nullptr, 7, 3, false, false, -1, false); }), 30140);
}

TEST_F(CompareTest, ByCommonType) {
  struct Case {
    int LT;
    std::string L;
    int RT;
    std::string R;
    int Expected;
  };
  // Rows with a two-int32 value are ordered by their first int32 and then by their second: (5,1)
  // against (4,9) is greater, and (5,1) against (5,9) is less.
  const std::vector<Case> Cases = {
      {7, B<int32_t>(5), 3, std::string("5\0", 2), crEqual}, // both as text
      {7, B<int32_t>(-1), 7, B<int32_t>(1), crLess},
      {11, B<uint32_t>(4000000000u), 11, B<uint32_t>(1), crGreater},
      {5, B<int8_t>(-1), 9, B<uint8_t>(255), crLess}, // common Int16
      {8, B<int64_t>(INT64_MIN), 8, B<int64_t>(INT64_MAX), crLess},
      {13, B<double>(1.5), 7, B<int32_t>(1), crGreater},
      {13, B<double>(NAN), 13, B<double>(1), crEqual}, // unordered counts as equal
      {12, B<float>(0.5f), 13, B<double>(0.5), crEqual},
      {22, B<double>(2), 22, B<double>(3), crLess},
      {15, B<int32_t>(10), 15, B<int32_t>(9), crGreater},
      {16, B<int32_t>(10), 16, B<int32_t>(10), crEqual},
      {17, B<int32_t>(5) + B<int32_t>(1), 17, B<int32_t>(4) + B<int32_t>(9), crGreater},
      {17, B<int32_t>(5) + B<int32_t>(1), 17, B<int32_t>(5) + B<int32_t>(9), crLess},
      {15, B<int32_t>(5), 17, B<int32_t>(5) + B<int32_t>(1), crLess}, // date as a stamp at midnight
      {21, B<int16_t>(0), 21, B<int16_t>(-1), crLess},
      {21, B<int16_t>(1), 21, B<int16_t>(-1), crEqual},
  };
  // On failure, both type codes are printed, so the failing row can be found.
  for (const auto &C : Cases) EXPECT_EQ(Cmp(C.LT, C.L, C.RT, C.R), C.Expected) << C.LT << " " << C.RT;
}

TEST_F(CompareTest, Failures) {
  std::string I = B<int32_t>(5), Blob("x\0", 2);
  try {
    Cmp(7, I, 18, Blob);
    // Reached only when Cmp returns instead of throwing.
    FAIL();
  } catch (const EACRException &E) {
    // The whole message is checked, type names and native error included.
    EXPECT_EQ(std::string(E.what()),
              "Cannot compare Incompatible DataTypes: 'SIGNEDINT32' and 'BLOB' - Native error: 30044");
  }
  EXPECT_EQ(CodeOf([&] { Cmp(19, Blob, 19, Blob); }), 30047);
  EXPECT_EQ(CodeOf([&] { Cmp(18, Blob, 18, Blob); }), 30047);
  EXPECT_EQ(CodeOf([&] { Cmp(3, std::string("x\0", 2), 15, B<int32_t>(1)); }), 30051); // "x" is no date
}

TEST_F(CompareTest, TextsByCollation) {
  // Appends the NUL that ends the text, and that NUL is counted in the length Cmp passes.
  auto A = [](const char *S) { return std::string(S) + '\0'; };
  EXPECT_EQ(Cmp(3, A("abc"), 3, A("ABC"), true), crEqual);
  EXPECT_NE(Cmp(3, A("abc"), 3, A("ABC"), false), crEqual);
  EXPECT_EQ(Cmp(3, A("abX"), 3, A("abY"), false, 2), crEqual);
  EXPECT_EQ(Cmp(3, A("abX"), 3, A("abY"), false, 3), crLess);
  // Byte order would put 'B' (0x42) before 'a' (0x61); the collation puts 'a' first.
  EXPECT_EQ(Cmp(3, A("a"), 3, A("B"), true), crLess);    // not byte order
  EXPECT_EQ(Cmp(3, A("b"), 3, A("\xE9"), true), crLess); // é sorts with e
  EXPECT_EQ(Cmp(3, A("\xE9"), 3, A("f"), true), crLess);
  // With case ignored, "ÉTÉ" and "été" compare equal in code page 1252.
  EXPECT_EQ(Cmp(3, A("\xC9T\xC9"), 3, A("\xE9t\xE9"), true), crEqual);
  EXPECT_NE(Cmp(3, A("e"), 3, A("\xE9"), true), crEqual); // accents still count
  EXPECT_EQ(Cmp(3, A("ab"), 3, A("abc"), false), crLess);
  // Writes each UTF-16 code unit as two bytes with B, then adds a two-byte terminator.
  auto W = [](std::u16string S) {
    std::string R;
    for (char16_t C : S) R += B<uint16_t>(C);
    return R + std::string(2, '\0');
  };
  // Cyrillic capital and small Zhe compare equal when case is ignored.
  EXPECT_EQ(Cmp(4, W(u"\u0416"), 4, W(u"\u0436"), true), crEqual);
  EXPECT_EQ(Cmp(4, W(u"xyz1"), 4, W(u"xyz2"), false, 3), crEqual);
  // Mixed ansi and wide: compared as wide text.
  EXPECT_EQ(Cmp(3, A("caf\xE9"), 4, W(u"CAF\u00C9"), true), crEqual);
  // The third argument of ACRCompareWide is the ignore-case flag; false here, and lower case sorts
  // before upper case.
  EXPECT_EQ(ACRCompareWide(u"a", u"A", false), -1); // tertiary: lower case first
}

TEST(Like, Table) {
  struct Case {
    const char *Text, *Pattern;
    bool Match;
  } Cases[] = {{"abc", "a%", true},    {"abc", "%c", true},     {"abc", "a_c", true},  {"abc", "a%%", true},
               {"a", "a%%", false},    {"", "%", true},         {"", "_", false},      {"", "", true},
               {"a", "", false},       {"abc", "%b%", true},    {"abc", "%d%", false}, {"abc", "___", true},
               {"abc", "____", false}, {"abc", "%", true},      {"abc", "%%", true},   {"ab", "a%b", true},
               {"ab", "a%%b", true},   {"abcbc", "a%bc", true}, {"aXb", "a%b%", true}, {"aXb", "a%c%", false},
               {"ABC", "abc", false}};
  // The narrow flag true and the wide flag false both mean case-sensitive, so both calls must
  // reject "ABC" LIKE "abc".
  for (const auto &C : Cases) {
    EXPECT_EQ(MatchLikePattern(C.Text, C.Pattern, true), C.Match) << C.Text << " LIKE " << C.Pattern;
    // Widens each byte to one char16_t; every text in the table is ASCII.
    std::u16string T(C.Text, C.Text + std::strlen(C.Text)), P(C.Pattern, C.Pattern + std::strlen(C.Pattern));
    EXPECT_EQ(MatchLikePatternW(T, P, false), C.Match) << C.Text << " LIKE " << C.Pattern;
  }
}

TEST(Like, CaseFlagsAreOpposite) {
  SetACRCollationLocale("en_US");
  plat::SetSystemCodePage(1252);
  // The two functions read their flag in opposite senses: the narrow one is case-sensitive when it
  // is true, the wide one ignores case when it is true.
  EXPECT_FALSE(MatchLikePattern("ABC", "abc", true));
  EXPECT_TRUE(MatchLikePattern("ABC", "abc", false));
  EXPECT_TRUE(MatchLikePatternW(u"ABC", u"abc", true));
  EXPECT_FALSE(MatchLikePatternW(u"ABC", u"abc", false));
  // Case is ignored: É matches é, t matches T and '_' takes the last É.
  EXPECT_TRUE(MatchLikePattern("\xC9t\xC9", "\xE9T_", false));
  EXPECT_TRUE(MatchLikePatternW(u"\u0416\u0416", u"\u0436%", true));
  SetACRCollationLocale("");
  plat::SetSystemCodePage(0);
}

TEST(Like, AgreesWithTheRecursiveDefinition) {
  // A fixed seed makes every round reproducible.
  std::mt19937 Rng(12345);
  const char Alphabet[] = "ab%_";
  for (int Round = 0; Round < 20000; ++Round) {
    std::string T(Rng() % 8, 'a'), P(Rng() % 7, 'a');
    // Text is drawn only from 'a' and 'b', so it has no wildcards; the pattern may also draw '%'
    // and '_'.
    for (char &C : T) C = Alphabet[Rng() % 2];
    for (char &C : P) C = Alphabet[Rng() % 4];
    bool Expected = RefLike(T, 0, P, 0);
    ASSERT_EQ(MatchLikePattern(T, P, true), Expected) << "'" << T << "' LIKE '" << P << "'";
    ASSERT_EQ(MatchLikePatternW(std::u16string(T.begin(), T.end()), std::u16string(P.begin(), P.end()), false),
              Expected)
        << "'" << T << "' LIKE '" << P << "'";
  }
}

// The plain shapes ("abc", "abc%", "%abc", "%abc%") are matched directly and the rest through
// bit sets of text positions; both must agree with the definition, with letters that are equal
// only when case is ignored, accented letters, texts longer than one 64-bit word and patterns
// of every shape.
TEST(Like, ShapesAndLongTextsAgreeWithTheDefinition) {
  SetACRCollationLocale("en_US");
  plat::SetSystemCodePage(1252);
  std::mt19937 Rng(777);
  // In code page 1252 these are a, A, b, B, é and É, so some letters are equal only when case is
  // ignored.
  const char Letters[] = "aAbB\xE9\xC9";
  auto RandomText = [&](std::size_t N) {
    std::string S(N, 'a');
    for (char &C : S) C = Letters[Rng() % 6];
    return S;
  };
  for (int Round = 0; Round < 3000; ++Round) {
    // One round in four uses a text of up to 199 characters, longer than a 64-bit word; the rest
    // stay under 10.
    const std::string T = RandomText(Rng() % 4 == 0 ? Rng() % 200 : Rng() % 10);
    std::string L = RandomText(1 + Rng() % 3);
    std::string P;
    switch (Rng() % 5) {
    case 0: P = L; break;
    case 1: P = L + "%"; break;
    case 2: P = "%" + L; break;
    case 3: P = "%" + L + "%"; break;
    default:
      P = RandomText(Rng() % 7);
      for (char &C : P)
        if (Rng() % 3 == 0) C = Rng() % 2 ? '%' : '_';
    }
    // One round in six the pattern becomes a suffix of the text, optionally wrapped in '%', so
    // long texts also get patterns that can match.
    if (Rng() % 6 == 0 && !T.empty()) {
      const bool Lead = Rng() % 2, Trail = Rng() % 2;
      P.assign(Lead ? "%" : "");
      P.append(T, Rng() % T.size());
      if (Trail) P.push_back('%');
    }
    for (bool CaseSensitive : {true, false}) {
      auto Equal = [&](char A, char B) {
        return ACRCompareAnsi(std::string_view(&A, 1), std::string_view(&B, 1), !CaseSensitive) == 0;
      };
      ASSERT_EQ(MatchLikePattern(T, P, CaseSensitive), RefLikeEq(T, P, Equal))
          << "'" << T << "' LIKE '" << P << "' case " << CaseSensitive;
      std::u16string WT, WP;
      // Going through uint8_t turns 0xE9 into U+00E9 instead of sign-extending it.
      for (char C : T) WT += static_cast<char16_t>(static_cast<uint8_t>(C));
      for (char C : P) WP += static_cast<char16_t>(static_cast<uint8_t>(C));
      // Wide letters beyond the first 256 characters take the other path.
      // A fullwidth letter equals its plain form when case is ignored.
      for (char16_t &C : WT)
        if (C == u'b') C = u'\u0142';
        else if (C == u'A') C = u'\uFF21';
      // A pattern 'B' becomes capital L with stroke and a text 'b' becomes its small form, so the
      // two match only when case is ignored.
      for (char16_t &C : WP)
        if (C == u'B') C = u'\u0141';
      // The reference and MatchLikePatternW take the same flag, so in this wide half CaseSensitive
      // true means case is ignored.
      auto EqualW = [&](char16_t A, char16_t B) {
        return ACRCompareWide(std::u16string_view(&A, 1), std::u16string_view(&B, 1), CaseSensitive) == 0;
      };
      ASSERT_EQ(MatchLikePatternW(WT, WP, CaseSensitive), RefLikeEq(WT, WP, EqualW))
          << "'" << T << "' LIKE '" << P << "' wide, case flag " << CaseSensitive;
    }
  }
  SetACRCollationLocale("");
  plat::SetSystemCodePage(0);
}

TEST(Like, WorstCasePatternsStayPolynomial) {
  // Exponential for the recursive definition; linear in the text per pattern character here.
  std::string Text(20000, 'a');
  // The text holds no 'b', so the final 'b' fails after every way of placing the ten '%'.
  EXPECT_FALSE(MatchLikePattern(Text, "%a%a%a%a%a%a%a%a%a%a%b", true));
  EXPECT_TRUE(MatchLikePattern(Text + "b", "%a%a%a%a%a%a%a%a%a%a%b", true));
  // A long text never recurses: no stack depth proportional to its length.
  std::string Long(2000000, 'x');
  // The text starts with 'x' and ends with at least "x_x", so it matches.
  EXPECT_TRUE(MatchLikePattern(Long, "x%x_x", true));
  std::u16string WLong(200000, u'y');
  // The text holds no 'z', so the match fails.
  EXPECT_FALSE(MatchLikePatternW(WLong, u"%y%y%y%z%", false));
}
