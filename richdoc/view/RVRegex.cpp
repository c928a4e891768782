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
  bool Find(std::u16string_view Text, int32_t From, int32_t &Start, int32_t &Length) override {
    if (!FPattern || From < 0 || From > static_cast<int32_t>(Text.size())) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a pointer to the subject: it lives for this call only.
    const icu::UnicodeString subject(false, Text.data(), static_cast<int32_t>(Text.size()));
    std::unique_ptr<icu::RegexMatcher> m(FPattern->matcher(subject, status));
    if (U_FAILURE(status)) return false;
    m->setTimeLimit(kWorkLimit, status);
    m->setStackLimit(kStackLimit, status);
    if (!m->find(From, status) || U_FAILURE(status)) return false;
    Start = m->start(status);
    Length = m->end(status) - Start;
    return U_SUCCESS(status);
  }

private:
  static constexpr int32_t kWorkLimit = 1000;         // ICU time-limit steps (~millions of operations)
  static constexpr int32_t kStackLimit = 8 * 1024 * 1024;
  std::unique_ptr<icu::RegexPattern> FPattern;
};

} // namespace

std::unique_ptr<TRVRegexMatcher> CreateRegexMatcher(std::u16string_view Pattern, bool CaseInsensitive) {
  return std::make_unique<TIcuRegexMatcher>(Pattern, CaseInsensitive);
}
