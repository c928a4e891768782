/*
 * Compares texts by ICU collation for one locale. GetCollators builds the case-sensitive and
 * case-insensitive collators lazily under a lock and shares them as one read-only snapshot. The
 * locale is the requested one or, when none was set, the first non-empty of LC_ALL, LC_COLLATE and
 * LANG. SetACRCollationLocale drops the snapshot, so the next comparison builds a new one. Each
 * caller holds its own shared_ptr, so a snapshot still in use stays alive while it is replaced.
 * Ansi texts are converted from the system code page to UTF-16 and compared the same way.
 */
#include "dbengine/core/ACRCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace {

struct TCollators {
  std::string LocaleName;
  std::unique_ptr<icu::Collator> CaseSensitive;
  std::unique_ptr<icu::Collator> IgnoreCase;
};

std::mutex CollatorLock;
std::shared_ptr<const TCollators> Current;
std::string RequestedLocale;

// The POSIX locale of the C library (or of the environment) as an ICU locale id.
std::string ProcessLocaleName() {
  for (const char *Var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char *V = std::getenv(Var);
    if (V && *V) return V;
  }
  return "C";
}

// Codeset and modifier suffixes are cut off, so "de_DE.UTF-8@euro" becomes "de_DE". An empty name,
// "C" or "POSIX" gives ICU's root locale.
icu::Locale ToIcuLocale(std::string Name) {
  auto Cut = Name.find_first_of(".@");
  if (Cut != std::string::npos) Name.erase(Cut);
  if (Name.empty() || Name == "C" || Name == "POSIX") return icu::Locale::getRoot();
  return icu::Locale(Name.c_str());
}

std::unique_ptr<icu::Collator> MakeCollator(const icu::Locale &Loc, icu::Collator::ECollationStrength S) {
  UErrorCode Status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> C(icu::Collator::createInstance(Loc, Status));
  // A locale that ICU cannot open falls back to the root collator. Only when that fails too does
  // collation raise.
  if (U_FAILURE(Status) || !C) {
    Status = U_ZERO_ERROR;
    C.reset(icu::Collator::createInstance(icu::Locale::getRoot(), Status));
    if (U_FAILURE(Status) || !C) throw Exception("Text collation is not available");
  }
  C->setStrength(S);
  Status = U_ZERO_ERROR;
  // Punctuation and blanks take part in the order like every other character.
  C->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, Status);
  return C;
}

std::shared_ptr<const TCollators> GetCollators() {
  std::lock_guard<std::mutex> G(CollatorLock);
  // The pair is built inside the lock, so concurrent first callers build it only once.
  if (!Current) {
    auto C = std::make_shared<TCollators>();
    C->LocaleName = RequestedLocale.empty() ? ProcessLocaleName() : RequestedLocale;
    icu::Locale Loc = ToIcuLocale(C->LocaleName);
    C->CaseSensitive = MakeCollator(Loc, icu::Collator::TERTIARY);
    C->IgnoreCase = MakeCollator(Loc, icu::Collator::SECONDARY);
    Current = std::move(C);
  }
  return Current;
}

// ICU's three results are mapped to -1, 0 and 1.
int FromICU(UCollationResult R) { return R == UCOL_LESS ? -1 : R == UCOL_GREATER ? 1 : 0; }

} // namespace

int ACRCompareWide(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  auto C = GetCollators();
  UErrorCode Status = U_ZERO_ERROR;
  const icu::Collator &Coll = IgnoreCase ? *C->IgnoreCase : *C->CaseSensitive;
  UCollationResult R = Coll.compare(A.data(), static_cast<int32_t>(A.size()), B.data(),
                                    static_cast<int32_t>(B.size()), Status);
  if (U_FAILURE(Status)) throw Exception("Text collation failed");
  return FromICU(R);
}

int ACRCompareAnsi(std::string_view A, std::string_view B, bool IgnoreCase) {
  return ACRCompareWide(plat::CodePageToUnicode(plat::CP_ACP, A), plat::CodePageToUnicode(plat::CP_ACP, B),
                        IgnoreCase);
}

void SetACRCollationLocale(const std::string &LocaleName) {
  std::lock_guard<std::mutex> G(CollatorLock);
  RequestedLocale = LocaleName;
  Current.reset();
}

std::string ACRCollationLocale() { return GetCollators()->LocaleName; }
