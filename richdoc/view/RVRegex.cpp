// The matcher on the ICU regular-expression engine, with a work limit so that a pattern
// with catastrophic backtracking gives no match instead of hanging.
#include "richdoc/view/RVRegex.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace {

bool IsAsciiAlnum(char16_t C) {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9');
}

// Whether what stands at I of the expression cannot quantify the element before it: a
// letter, digit, space, '.', a set, '+', '$', an escape other than \Q, \E and \G, a group
// that is not a comment or an option setting, or the end.
bool PlainAfter(std::u16string_view P, size_t I) {
  const auto at = [&](size_t K) { return K < P.size() ? P[K] : char16_t(0); };
  const char16_t c = at(I);
  if (I >= P.size() || c == u'+' || c == u' ' || c == u'.' || c == u'[' || c == u'$' || IsAsciiAlnum(c)) return true;
  if (c == u'\\') return at(I + 1) != 0 && at(I + 1) != u'Q' && at(I + 1) != u'E' && at(I + 1) != u'G';
  if (c == u'(') return at(I + 1) != u'?' || at(I + 2) == u':' || at(I + 2) == u'=' || at(I + 2) == u'!';
  return false;
}

// Where an expression's matches can begin. Lead: the letter or digit every match begins
// with, when the expression starts with one that nothing can quantify away, there is no
// alternative anywhere and no \G (which depends on where the last match ended); else 0.
// Second: when the element right behind the lead is a letter, digit or space, or a set of
// those and ranges between them, that nothing can quantify away either, the ASCII units it
// takes (its own; without case, their capital and small forms as well).
struct TMatchStart {
  char16_t Lead = 0;
  bool HasSecond = false;
  uint64_t Second[2] = {0, 0};

  TMatchStart(std::u16string_view P, bool CaseInsensitive) {
    if (P.empty() || !IsAsciiAlnum(P[0]) || !PlainAfter(P, 1)) return;
    for (size_t i = 0; i < P.size(); ++i) {
      if (P[i] == u'|') return;
      if (P[i] == u'\\' && i + 1 < P.size() && P[i + 1] == u'G') return;
    }
    Lead = P[0];
    size_t end = 0; // behind the second element
    if (P.size() > 1 && (IsAsciiAlnum(P[1]) || P[1] == u' ')) {
      Take(P[1], P[1], CaseInsensitive);
      end = 2;
    } else if (P.size() > 1 && P[1] == u'[') {
      size_t i = 2;
      while (i < P.size() && P[i] != u']') {
        const char16_t a = P[i];
        if (!(IsAsciiAlnum(a) || a == u' ')) {
          Drop();
          return;
        }
        char16_t b = a;
        if (i + 2 < P.size() && P[i + 1] == u'-' && P[i + 2] != u']') {
          b = P[i + 2];
          if (!(IsAsciiAlnum(b) || b == u' ') || b < a) {
            Drop();
            return;
          }
          i += 2;
        }
        Take(a, b, CaseInsensitive);
        ++i;
      }
      if (i >= P.size() || i == 2) {
        Drop();
        return;
      }
      end = i + 1;
    }
    HasSecond = end > 0 && PlainAfter(P, end);
  }
  void Drop() { Second[0] = Second[1] = 0; }
  void Take(char16_t A, char16_t B, bool CaseInsensitive) {
    for (char16_t c = A; c <= B; ++c) {
      Second[c >> 6] |= uint64_t(1) << (c & 63);
      if (CaseInsensitive && (c | 0x20) >= u'a' && (c | 0x20) <= u'z') {
        const char16_t other = static_cast<char16_t>(c ^ 0x20);
        Second[other >> 6] |= uint64_t(1) << (other & 63);
      }
    }
  }
  // False when U, an ASCII unit right behind an ASCII lead, cannot continue a match.
  bool SecondTakes(char16_t U) const { return (Second[U >> 6] >> (U & 63)) & 1; }
};

class TIcuRegexMatcher : public TRVRegexMatcher {
public:
  TIcuRegexMatcher(std::u16string_view Pattern, bool CaseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString p(Pattern.data(), static_cast<int32_t>(Pattern.size()));
    FPattern.reset(icu::RegexPattern::compile(p, CaseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status));
    if (U_FAILURE(status)) FPattern.reset();
    // A match can start only where its leading literal stands; without case, at its capital
    // or small form too. Other characters may fold to it (the Kelvin sign to k, a ligature
    // to "st"), so every unit outside ASCII stays a place to try as well.
    const TMatchStart m(Pattern, CaseInsensitive);
    if (m.Lead) {
      FLeadA = FLeadB = m.Lead;
      if (CaseInsensitive && ((m.Lead | 0x20) >= u'a' && (m.Lead | 0x20) <= u'z')) {
        FLeadA = static_cast<char16_t>(m.Lead | 0x20);
        FLeadB = static_cast<char16_t>(m.Lead & ~0x20);
      }
      if (m.HasSecond) FStart = m;
    }
  }
  ~TIcuRegexMatcher() override { utext_close(&FSubject); }
  bool Valid() const override { return FPattern != nullptr; }
  bool Find(std::u16string_view Text, int32_t From, int32_t &Start, int32_t &Length, bool *HitEnd) override {
    if (HitEnd) *HitEnd = false;
    FCanContinue = false;
    if (!FPattern || From < 0 || From > static_cast<int32_t>(Text.size())) return false;
    UErrorCode status = U_ZERO_ERROR;
    // One matcher serves every call; it reads the subject in place through FSubject, which
    // refers to Text for this call only (a text the engine takes as unchanging, so that it
    // does not check its length again at each search).
    if (!FMatcher) {
      FMatcher.reset(FPattern->matcher(status));
      if (U_FAILURE(status)) {
        FMatcher.reset();
        return false;
      }
      FMatcher->setStackLimit(kStackLimit, status);
      if (U_FAILURE(status)) {
        FMatcher.reset();
        return false;
      }
    }
    utext_openUChars(&FSubject, Text.data(), static_cast<int64_t>(Text.size()), &status);
    if (U_FAILURE(status)) return false;
    FMatcher->reset(&FSubject);
    FText = Text;
    FBlock = kNoBlock;
    if (FLeadA) return TryLeads(From, Start, Length, HitEnd);
    return EngineFind(From, Start, Length, HitEnd);
  }
  bool FindNext(int32_t &Start, int32_t &Length, bool *HitEnd) override {
    if (HitEnd) *HitEnd = false;
    if (!FCanContinue) return false;
    FCanContinue = false;
    // Matches that begin with a literal are never empty: the next one is the first behind
    // the last, as the engine would go on.
    if (FLeadA) return TryLeads(FEnd, Start, Length, HitEnd);
    UErrorCode status = U_ZERO_ERROR;
    FMatcher->setTimeLimit(kWorkLimit, status);
    const bool found = FMatcher->find(status);
    if (HitEnd) *HitEnd = U_SUCCESS(status) && FMatcher->hitEnd();
    if (!found || U_FAILURE(status)) return false;
    Start = static_cast<int32_t>(FMatcher->start64(status));
    FEnd = static_cast<int32_t>(FMatcher->end64(status));
    Length = FEnd - Start;
    FCanContinue = U_SUCCESS(status);
    return FCanContinue;
  }

private:
  // The engine's own search from From in the subject, under the whole work limit.
  bool EngineFind(int32_t From, int32_t &Start, int32_t &Length, bool *HitEnd) {
    UErrorCode status = U_ZERO_ERROR;
    FMatcher->setTimeLimit(kWorkLimit, status);
    const bool found = FMatcher->find(From, status);
    if (HitEnd) *HitEnd = U_SUCCESS(status) && FMatcher->hitEnd();
    if (!found || U_FAILURE(status)) return false;
    Start = FMatcher->start(status);
    FEnd = FMatcher->end(status);
    Length = FEnd - Start;
    FCanContinue = U_SUCCESS(status);
    return FCanContinue;
  }

  // The first match from From, tried only where the leading literal (or a unit outside
  // ASCII) stands, each place matched by the engine on its own: the engine's own search tries
  // every unit in turn. Each try has a small work limit; a try that passes it, or more tries
  // than kMaxTries, hands the rest to the engine's own search from there, so that the work
  // stays within the engine's limit and a little more.
  bool TryLeads(int32_t From, int32_t &Start, int32_t &Length, bool *HitEnd) {
    UErrorCode status = U_ZERO_ERROR;
    FMatcher->setTimeLimit(kTryLimit, status);
    const int32_t n = static_cast<int32_t>(FText.size());
    bool hitEnd = false; // a place tried looked at the text's end
    // The engine's own search from Pos on; a place tried before that looked at the end
    // still counts.
    const auto engine = [&](int32_t Pos) {
      const bool found = EngineFind(Pos, Start, Length, HitEnd);
      if (HitEnd) *HitEnd = *HitEnd || hitEnd;
      return found;
    };
    for (int32_t pos = From, tries = 0;; ++pos) {
      pos = NextLead(pos, n);
      if (pos >= n) {
        if (HitEnd) *HitEnd = true; // more text could hold a match
        return false;
      }
      // An ASCII lead is one character; the ASCII unit behind it must begin the second
      // element (a unit outside ASCII may fold to more than one character and is tried).
      const char16_t behind = pos + 1 < n ? FText[static_cast<size_t>(pos + 1)] : char16_t(0x80);
      if (FStart.HasSecond && FText[static_cast<size_t>(pos)] < 0x80 && behind < 0x80 && !FStart.SecondTakes(behind))
        continue;
      if (tries++ == kMaxTries) return engine(pos);
      status = U_ZERO_ERROR;
      const bool found = FMatcher->lookingAt(pos, status);
      if (status == U_REGEX_TIME_OUT) return engine(pos);
      if (U_FAILURE(status)) return false;
      if (HitEnd) hitEnd = hitEnd || FMatcher->hitEnd();
      if (!found) continue;
      const int32_t end = FMatcher->end(status);
      if (U_FAILURE(status) || end <= pos) return engine(pos);
      if (HitEnd) *HitEnd = hitEnd;
      Start = pos;
      Length = end - pos;
      FEnd = end;
      FCanContinue = true;
      return true;
    }
  }

  // The first place at or after Pos where the leading literal or a unit outside ASCII stands.
  // Text is looked at in blocks of 16 units; the places found in the last block are kept
  // for the next call, which usually asks for the next of them.
  int32_t NextLead(int32_t Pos, int32_t N) {
    const char16_t *t = FText.data();
#ifdef __SSE2__
    if (Pos >= FBlock && Pos < FBlock + 16) {
      const uint32_t rest = FBlockPlaces & (~uint32_t(0) << (Pos - FBlock));
      if (rest) return FBlock + __builtin_ctz(rest);
      Pos = FBlock + 16;
    }
    const __m128i a = _mm_set1_epi16(static_cast<short>(FLeadA)), b = _mm_set1_epi16(static_cast<short>(FLeadB));
    const __m128i top = _mm_set1_epi16(0x7F), zero = _mm_setzero_si128(), ones = _mm_cmpeq_epi16(zero, zero);
    const auto places = [&](const char16_t *P) { // one lane of all ones for each place among 8 units
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P));
      const __m128i lead = _mm_or_si128(_mm_cmpeq_epi16(v, a), _mm_cmpeq_epi16(v, b));
      const __m128i other = _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, top), zero), ones);
      return _mm_or_si128(lead, other);
    };
    for (; Pos + 16 <= N; Pos += 16) {
      const uint32_t found =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(places(t + Pos), places(t + Pos + 8))));
      if (found) {
        FBlock = Pos;
        FBlockPlaces = found;
        return Pos + __builtin_ctz(found);
      }
    }
#endif
    for (; Pos < N; ++Pos) {
      const char16_t u = t[Pos];
      if (u == FLeadA || u == FLeadB || u >= 0x80) return Pos;
    }
    return N;
  }

  static constexpr int32_t kWorkLimit = 1000; // ICU time-limit steps (~millions of operations)
  static constexpr int32_t kTryLimit = 1;     // the same for one place tried on its own
  static constexpr int kMaxTries = 256;       // places tried on their own in one search
  static constexpr int32_t kStackLimit = 8 * 1024 * 1024;
  std::unique_ptr<icu::RegexPattern> FPattern;
  std::unique_ptr<icu::RegexMatcher> FMatcher;
  UText FSubject = UTEXT_INITIALIZER;
  std::u16string_view FText;                        // the subject of the last Find
  char16_t FLeadA = 0, FLeadB = 0;                  // the forms of the leading literal; 0 when there is none
  TMatchStart FStart{std::u16string_view(), false}; // what may follow the lead
  int32_t FEnd = 0;                                 // where the last match ended
  static constexpr int32_t kNoBlock = -32;
  int32_t FBlock = kNoBlock; // the block of FText whose places NextLead found last
  uint32_t FBlockPlaces = 0; // those places, a bit for each unit
  bool FCanContinue = false; // the last call found a match that FindNext may go on from
};

} // namespace

std::unique_ptr<TRVRegexMatcher> CreateRegexMatcher(std::u16string_view Pattern, bool CaseInsensitive) {
  return std::make_unique<TIcuRegexMatcher>(Pattern, CaseInsensitive);
}
