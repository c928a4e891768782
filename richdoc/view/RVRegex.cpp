// The matcher on the ICU regular-expression engine, with a work limit so that a pattern
// with catastrophic backtracking gives no match instead of hanging.
#include "richdoc/view/RVRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace {

class TIcuRegexMatcher : public TRVRegexMatcher {
public:
  TIcuRegexMatcher(std::u16string_view Pattern, bool CaseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString p(Pattern.data(), static_cast<int32_t>(Pattern.size()));
    FPattern.reset(icu::RegexPattern::compile(p, CaseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status));
    if (U_FAILURE(status)) FPattern.reset();
  }
  bool Valid() const override { return FPattern != nullptr; }
  bool Find(std::u16string_view Text, int32_t From, int32_t &Start, int32_t &Length, bool *HitEnd) override {
    if (HitEnd) *HitEnd = false;
    FCanContinue = false;
    if (!FPattern || From < 0 || From > static_cast<int32_t>(Text.size())) return false;
    UErrorCode status = U_ZERO_ERROR;
    // One matcher serves every call; it reads the subject in place through FSubject, which
    // refers to Text for this call only.
    if (!FMatcher) {
      FMatcher.reset(FPattern->matcher(status));
      if (U_FAILURE(status)) {
        FMatcher.reset();
        return false;
      }
      FMatcher->setTimeLimit(kWorkLimit, status);
      FMatcher->setStackLimit(kStackLimit, status);
      if (U_FAILURE(status)) {
        FMatcher.reset();
        return false;
      }
    }
    FSubject.setTo(false, Text.data(), static_cast<int32_t>(Text.size()));
    FMatcher->reset(FSubject);
    const bool found = FMatcher->find(From, status);
    if (HitEnd) *HitEnd = U_SUCCESS(status) && FMatcher->hitEnd();
    if (!found || U_FAILURE(status)) return false;
    Start = FMatcher->start(status);
    Length = FMatcher->end(status) - Start;
    FCanContinue = U_SUCCESS(status);
    return FCanContinue;
  }
  bool FindNext(int32_t &Start, int32_t &Length, bool *HitEnd) override {
    if (HitEnd) *HitEnd = false;
    if (!FCanContinue) return false;
    FCanContinue = false;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = FMatcher->find(status);
    if (HitEnd) *HitEnd = U_SUCCESS(status) && FMatcher->hitEnd();
    if (!found || U_FAILURE(status)) return false;
    Start = static_cast<int32_t>(FMatcher->start64(status));
    Length = static_cast<int32_t>(FMatcher->end64(status)) - Start;
    FCanContinue = U_SUCCESS(status);
    return FCanContinue;
  }

private:
  static constexpr int32_t kWorkLimit = 1000;         // ICU time-limit steps (~millions of operations)
  static constexpr int32_t kStackLimit = 8 * 1024 * 1024;
  std::unique_ptr<icu::RegexPattern> FPattern;
  std::unique_ptr<icu::RegexMatcher> FMatcher;
  icu::UnicodeString FSubject;
  bool FCanContinue = false; // the last call found a match that FindNext may go on from
};

} // namespace

std::unique_ptr<TRVRegexMatcher> CreateRegexMatcher(std::u16string_view Pattern, bool CaseInsensitive) {
  return std::make_unique<TIcuRegexMatcher>(Pattern, CaseInsensitive);
}
