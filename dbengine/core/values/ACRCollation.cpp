// Text ordering of the engine on ICU collation for the current locale, with a precomputed weight
// table for printable ASCII so that most comparisons never reach the collator.
#include "dbengine/core/values/ACRCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr char16_t kFirstPrintable = 0x20, kLastPrintable = 0x7E;
constexpr int kPrintableCount = kLastPrintable - kFirstPrintable + 1;
// Result of the weight comparison when a text holds a character it does not cover.
constexpr int kNotCovered = 2;

// Weights of the printable ASCII characters under one collator. Primary orders the characters
// as primary (and, checked, secondary) strength does; Tertiary orders characters of equal
// primary weight as tertiary strength does. 0 marks a character that is not covered.
struct TAsciiWeights {
  bool Enabled = false;
  uint8_t Primary[128] = {};
  uint8_t Tertiary[128] = {};
};

struct TCollators {
  std::string LocaleName;
  std::unique_ptr<icu::Collator> CaseSensitive;
  std::unique_ptr<icu::Collator> IgnoreCase;
  TAsciiWeights Ascii;
};

std::mutex CollatorLock;
// The collators in use. Every locale's collators are made once and kept, so that switching
// back is cheap and a comparison still running on replaced ones never meets freed collators.
std::atomic<const TCollators *> Current{nullptr};
std::map<std::string, std::unique_ptr<TCollators>> AllCollators;
std::string RequestedLocale;

// The POSIX locale of the C library (or of the environment) as an ICU locale id.
std::string ProcessLocaleName() {
  for (const char *Var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char *V = std::getenv(Var);
    if (V && *V) return V;
  }
  return "C";
}

icu::Locale ToIcuLocale(std::string Name) {
  auto Cut = Name.find_first_of(".@");
  if (Cut != std::string::npos) Name.erase(Cut);
  if (Name.empty() || Name == "C" || Name == "POSIX") return icu::Locale::getRoot();
  return icu::Locale(Name.c_str());
}

std::unique_ptr<icu::Collator> MakeCollator(const icu::Locale &Loc, icu::Collator::ECollationStrength S) {
  UErrorCode Status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> C(icu::Collator::createInstance(Loc, Status));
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

int FromICU(UCollationResult R) { return R == UCOL_LESS ? -1 : R == UCOL_GREATER ? 1 : 0; }

int IcuCompare(const icu::Collator &Coll, const char16_t *A, size_t NA, const char16_t *B, size_t NB) {
  UErrorCode Status = U_ZERO_ERROR;
  UCollationResult R = Coll.compare(A, static_cast<int32_t>(NA), B, static_cast<int32_t>(NB), Status);
  if (U_FAILURE(Status)) throw Exception("Text collation failed");
  return FromICU(R);
}

// ---- Printable ASCII weights -----------------------------------------------------------------

bool IsPrintable(UChar32 C) { return C >= kFirstPrintable && C <= kLastPrintable; }

bool AllPrintable(const icu::UnicodeString &S) {
  for (int32_t I = 0; I < S.length(); ++I)
    if (!IsPrintable(S.charAt(I))) return false;
  return S.length() > 0;
}

// True when the set holds a printable ASCII character or a string made only of them.
bool TouchesPrintable(const icu::UnicodeSet &Set) {
  if (Set.containsSome(kFirstPrintable, kLastPrintable)) return true;
  for (icu::UnicodeSetIterator It(Set); It.next();)
    if (It.isString() && AllPrintable(It.getString())) return true;
  return false;
}

bool AttributeIs(const icu::Collator &C, UColAttribute A, UColAttributeValue V) {
  UErrorCode Status = U_ZERO_ERROR;
  const UColAttributeValue Got = C.getAttribute(A, Status);
  return U_SUCCESS(Status) && Got == V;
}

// Whether per-character weights can stand for the collator on printable ASCII: no tailoring,
// contraction, expansion or attribute changes how a run of those characters is weighed.
bool WeighsPrintablePerCharacter(const icu::Collator &C) {
  if (!AttributeIs(C, UCOL_NUMERIC_COLLATION, UCOL_OFF) || !AttributeIs(C, UCOL_CASE_LEVEL, UCOL_OFF) ||
      !AttributeIs(C, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE))
    return false;
  UErrorCode Status = U_ZERO_ERROR;
  std::unique_ptr<icu::UnicodeSet> Tailored(C.getTailoredSet(Status));
  if (U_FAILURE(Status) || !Tailored || TouchesPrintable(*Tailored)) return false;
  const auto *Rules = dynamic_cast<const icu::RuleBasedCollator *>(&C);
  if (!Rules) return false;
  icu::UnicodeSet Contractions, Expansions;
  Status = U_ZERO_ERROR;
  ucol_getContractionsAndExpansions(Rules->toUCollator(), Contractions.toUSet(), Expansions.toUSet(), true, &Status);
  return U_SUCCESS(Status) && !TouchesPrintable(Contractions) && !TouchesPrintable(Expansions);
}

// Sign matrix of the collator over single printable characters.
using TSigns = std::array<std::array<int8_t, kPrintableCount>, kPrintableCount>;

TSigns SingleCharSigns(const icu::Collator &C) {
  TSigns S{};
  for (int I = 0; I < kPrintableCount; ++I)
    for (int J = I; J < kPrintableCount; ++J) {
      const char16_t A = static_cast<char16_t>(kFirstPrintable + I), B = static_cast<char16_t>(kFirstPrintable + J);
      const int R = I == J ? 0 : IcuCompare(C, &A, 1, &B, 1);
      S[I][J] = static_cast<int8_t>(R);
      S[J][I] = static_cast<int8_t>(-R);
    }
  return S;
}

// Weight of every character: 1 + the number of characters ordered before it. Order-preserving
// when the signs form a total preorder, which the caller checks.
std::array<uint8_t, kPrintableCount> RanksOf(const TSigns &S) {
  std::array<uint8_t, kPrintableCount> R{};
  for (int I = 0; I < kPrintableCount; ++I) {
    int Below = 0;
    for (int J = 0; J < kPrintableCount; ++J) Below += S[J][I] < 0;
    R[I] = static_cast<uint8_t>(1 + Below);
  }
  return R;
}

int Sign(int V) { return V < 0 ? -1 : V > 0 ? 1 : 0; }

// Weights taken from the collators, kept only when they give exactly the collators' order on
// all pairs of characters and on all two-character texts against their reverse.
TAsciiWeights DeriveAsciiWeights(const icu::Collator &Tertiary, const icu::Collator &Secondary) {
  TAsciiWeights W;
  if (!WeighsPrintablePerCharacter(Tertiary) || !WeighsPrintablePerCharacter(Secondary)) return W;
  std::unique_ptr<icu::Collator> Primary(Tertiary.clone());
  if (!Primary) return W;
  Primary->setStrength(icu::Collator::PRIMARY);
  const TSigns SP = SingleCharSigns(*Primary), SS = SingleCharSigns(Secondary), ST = SingleCharSigns(Tertiary);
  const auto P = RanksOf(SP), T = RanksOf(ST);
  for (int I = 0; I < kPrintableCount; ++I) {
    // No printable character may be ignorable: each one must weigh more than nothing.
    const char16_t A = static_cast<char16_t>(kFirstPrintable + I);
    if (IcuCompare(*Primary, &A, 1, nullptr, 0) <= 0) return W;
    for (int J = 0; J < kPrintableCount; ++J) {
      const int PrimarySign = Sign(P[I] - P[J]);
      if (SP[I][J] != PrimarySign) return W;
      // Case-insensitive order adds nothing to the primary one on these characters.
      if (SS[I][J] != PrimarySign) return W;
      if (ST[I][J] != (PrimarySign ? PrimarySign : Sign(T[I] - T[J]))) return W;
    }
  }
  for (int I = 0; I < kPrintableCount; ++I)
    for (int J = I + 1; J < kPrintableCount; ++J) {
      const char16_t X = static_cast<char16_t>(kFirstPrintable + I), Y = static_cast<char16_t>(kFirstPrintable + J);
      const char16_t XY[2] = {X, Y}, YX[2] = {Y, X};
      const int PrimarySign = Sign(P[I] - P[J]);
      if (IcuCompare(Secondary, XY, 2, YX, 2) != PrimarySign) return W;
      if (IcuCompare(Tertiary, XY, 2, YX, 2) != (PrimarySign ? PrimarySign : Sign(T[I] - T[J]))) return W;
    }
  for (int I = 0; I < kPrintableCount; ++I) {
    W.Primary[kFirstPrintable + I] = P[static_cast<size_t>(I)];
    W.Tertiary[kFirstPrintable + I] = T[static_cast<size_t>(I)];
  }
  W.Enabled = true;
  return W;
}

// ---- Code-page identity on printable ASCII -----------------------------------------------------

using TSameTable = std::array<uint8_t, 128>;

// 0xFF for every printable byte that the page decodes to the same code unit, on its own and
// within a run of such bytes; 0 for the rest.
TSameTable BuildSameTable(int Page) {
  TSameTable Same{};
  std::string Run;
  for (int C = kFirstPrintable; C <= kLastPrintable; ++C) {
    try {
      const std::u16string U = plat::CodePageToUnicode(Page, std::string(1, static_cast<char>(C)));
      if (U.size() == 1 && U[0] == C) {
        Same[static_cast<size_t>(C)] = 0xFF;
        Run += static_cast<char>(C);
      }
    } catch (...) {
    }
  }
  bool RunSame = false;
  try {
    const std::u16string U = plat::CodePageToUnicode(Page, Run);
    RunSame = U.size() == Run.size() && std::equal(U.begin(), U.end(), Run.begin(), [](char16_t X, char Y) {
                return X == static_cast<unsigned char>(Y);
              });
  } catch (...) {
  }
  if (!RunSame) Same.fill(0);
  return Same;
}

// The page's table, or null when every printable byte decodes to itself.
const uint8_t *SameTableOf(int Page) {
  thread_local int CachedPage = -1;
  thread_local const uint8_t *CachedTable = nullptr;
  if (Page == CachedPage) return CachedTable;
  static std::mutex Lock;
  static std::map<int, std::unique_ptr<TSameTable>> Tables;
  const uint8_t *Table;
  {
    std::lock_guard<std::mutex> G(Lock);
    auto &Slot = Tables[Page];
    if (!Slot) Slot = std::make_unique<TSameTable>(BuildSameTable(Page));
    const bool Every = std::all_of(Slot->begin() + kFirstPrintable, Slot->begin() + kLastPrintable + 1,
                                   [](uint8_t V) { return V != 0; });
    Table = Every ? nullptr : Slot->data();
  }
  CachedPage = Page;
  CachedTable = Table;
  return Table;
}

// Index of the first unit that is not a printable ASCII character, or N.
size_t FirstNonPrintable(const char *S, size_t N) {
  size_t I = 0;
#if defined(__SSE2__)
  const __m128i Lo = _mm_set1_epi8(static_cast<char>(kFirstPrintable)),
                Hi = _mm_set1_epi8(static_cast<char>(kLastPrintable));
  for (; I + 16 <= N; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(S + I));
    // Printable bytes are the ones that clamping to the printable range leaves unchanged.
    const __m128i Clamped = _mm_min_epu8(_mm_max_epu8(V, Lo), Hi);
    const unsigned Inside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Clamped, V)));
    if (Inside != 0xFFFFu) return I + static_cast<size_t>(__builtin_ctz(~Inside));
  }
  // The tail through one load that overlaps bytes already known to be printable.
  if (I < N && N >= 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(S + N - 16));
    const __m128i Clamped = _mm_min_epu8(_mm_max_epu8(V, Lo), Hi);
    const unsigned Inside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Clamped, V)));
    return Inside != 0xFFFFu ? N - 16 + static_cast<size_t>(__builtin_ctz(~Inside)) : N;
  }
#endif
  for (; I < N; ++I) {
    const auto C = static_cast<unsigned char>(S[I]);
    if (C < kFirstPrintable || C > kLastPrintable) return I;
  }
  return N;
}

size_t FirstNonPrintable(const char16_t *S, size_t N) {
  for (size_t I = 0; I < N; ++I)
    if (S[I] < kFirstPrintable || S[I] > kLastPrintable) return I;
  return N;
}

// Index of the first unit where the texts differ, or N.
size_t FirstDifference(const char *A, const char *B, size_t N) {
  size_t I = 0;
#if defined(__SSE2__)
  for (; I + 16 <= N; I += 16) {
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i *>(A + I));
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(B + I));
    const unsigned Same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(X, Y)));
    if (Same != 0xFFFFu) return I + static_cast<size_t>(__builtin_ctz(~Same));
  }
  // The tail through one load that overlaps bytes already known to be equal.
  if (I < N && N >= 16) {
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i *>(A + N - 16));
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(B + N - 16));
    const unsigned Same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(X, Y)));
    return Same != 0xFFFFu ? N - 16 + static_cast<size_t>(__builtin_ctz(~Same)) : N;
  }
#endif
  while (I < N && A[I] == B[I]) ++I;
  return I;
}

size_t FirstDifference(const char16_t *A, const char16_t *B, size_t N) {
  size_t I = 0;
  while (I < N && A[I] == B[I]) ++I;
  return I;
}

// True when every unit is covered: printable, and, for code-page text, decoded to itself
// (Same is null when the page does that for every printable byte).
template <class Ch>
bool AllCovered(const uint8_t *Same, const Ch *S, size_t N) {
  if (FirstNonPrintable(S, N) != N) return false;
  if (Same)
    for (size_t I = 0; I < N; ++I)
      if (!Same[static_cast<std::make_unsigned_t<Ch>>(S[I])]) return false;
  return true;
}

// -1, 0, 1 from the weights of covered texts.
template <class Ch>
int CompareWeighed(const TAsciiWeights &W, const Ch *A, size_t NA, const Ch *B, size_t NB, bool IgnoreCase) {
  using U = std::make_unsigned_t<Ch>;
  const size_t N = std::min(NA, NB);
  int RT = 0;
  // Equal characters weigh the same; the first primary difference decides.
  for (size_t I = FirstDifference(A, B, N); I < N; ++I) {
    if (A[I] == B[I]) continue;
    const U X = static_cast<U>(A[I]), Y = static_cast<U>(B[I]);
    if (W.Primary[X] != W.Primary[Y]) return W.Primary[X] < W.Primary[Y] ? -1 : 1;
    if (RT == 0 && W.Tertiary[X] != W.Tertiary[Y]) RT = W.Tertiary[X] < W.Tertiary[Y] ? -1 : 1;
  }
  if (NA != NB) return NA < NB ? -1 : 1;
  return IgnoreCase ? 0 : RT;
}

// -1, 0, 1 from the weights, or kNotCovered when a character of either text has none.
template <class Ch>
int CompareByWeights(const TAsciiWeights &W, const uint8_t *Same, const Ch *A, size_t NA, const Ch *B, size_t NB,
                     bool IgnoreCase) {
  if (!AllCovered(Same, A, NA) || !AllCovered(Same, B, NB)) return kNotCovered;
  return CompareWeighed(W, A, NA, B, NB, IgnoreCase);
}

// Length of a text that ends at its first NUL or after Max bytes; Printable tells whether all
// of its bytes are printable. Reads up to Max bytes.
size_t BoundedLength(const char *S, size_t Max, bool &Printable) {
  const size_t I = FirstNonPrintable(S, Max);
  Printable = I == Max || S[I] == 0;
  return Printable ? I : I + strnlen(S + I, Max - I);
}

const TCollators &GetCollators() {
  if (const TCollators *C = Current.load(std::memory_order_acquire)) return *C;
  std::lock_guard<std::mutex> G(CollatorLock);
  if (const TCollators *C = Current.load(std::memory_order_acquire)) return *C;
  const std::string Name = RequestedLocale.empty() ? ProcessLocaleName() : RequestedLocale;
  std::unique_ptr<TCollators> &Slot = AllCollators[Name];
  if (!Slot) {
    auto C = std::make_unique<TCollators>();
    C->LocaleName = Name;
    icu::Locale Loc = ToIcuLocale(Name);
    C->CaseSensitive = MakeCollator(Loc, icu::Collator::TERTIARY);
    C->IgnoreCase = MakeCollator(Loc, icu::Collator::SECONDARY);
    C->Ascii = DeriveAsciiWeights(*C->CaseSensitive, *C->IgnoreCase);
    Slot = std::move(C);
  }
  Current.store(Slot.get(), std::memory_order_release);
  return *Slot;
}

int CompareWideBy(const TCollators &C, std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  return IcuCompare(IgnoreCase ? *C.IgnoreCase : *C.CaseSensitive, A.data(), A.size(), B.data(), B.size());
}

int CompareAnsiBy(const TCollators &C, std::string_view A, std::string_view B, bool IgnoreCase) {
  return CompareWideBy(C, plat::CodePageToUnicode(plat::CP_ACP, A), plat::CodePageToUnicode(plat::CP_ACP, B),
                       IgnoreCase);
}

} // namespace

int ACRCompareWide(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  const TCollators &C = GetCollators();
  if (C.Ascii.Enabled) {
    const int R = CompareByWeights(C.Ascii, nullptr, A.data(), A.size(), B.data(), B.size(), IgnoreCase);
    if (R != kNotCovered) return R;
  }
  return CompareWideBy(C, A, B, IgnoreCase);
}

int ACRCompareAnsi(std::string_view A, std::string_view B, bool IgnoreCase) {
  const TCollators &C = GetCollators();
  if (C.Ascii.Enabled) {
    const uint8_t *Same = SameTableOf(plat::ResolveCodePage(plat::CP_ACP));
    const int R = CompareByWeights(C.Ascii, Same, A.data(), A.size(), B.data(), B.size(), IgnoreCase);
    if (R != kNotCovered) return R;
  }
  return CompareAnsiBy(C, A, B, IgnoreCase);
}

int ACRCompareAnsiBounded(const char *A, size_t MaxA, const char *B, size_t MaxB, bool IgnoreCase) {
  const TCollators &C = GetCollators();
  bool PA = false, PB = false;
  const size_t LA = BoundedLength(A, MaxA, PA), LB = BoundedLength(B, MaxB, PB);
  if (C.Ascii.Enabled && PA && PB) {
    const uint8_t *Same = SameTableOf(plat::ResolveCodePage(plat::CP_ACP));
    if (!Same || (AllCovered(Same, A, LA) && AllCovered(Same, B, LB)))
      return CompareWeighed(C.Ascii, A, LA, B, LB, IgnoreCase);
  }
  return CompareAnsiBy(C, std::string_view(A, LA), std::string_view(B, LB), IgnoreCase);
}

size_t ACRAnsiWeighedKey(const char *Text, size_t Max, bool IgnoreCase, char *Key) {
  const TCollators &C = GetCollators();
  bool Printable = false;
  const size_t L = BoundedLength(Text, Max, Printable);
  if (!C.Ascii.Enabled || !Printable) return ACRNotWeighed;
  if (const uint8_t *Same = SameTableOf(plat::ResolveCodePage(plat::CP_ACP)); Same && !AllCovered(Same, Text, L))
    return ACRNotWeighed;
  // CompareWeighed's order: the primary weights (each at least 1, so a shorter text whose weights
  // start the other's comes first), then, with case, the tertiary weights after a 0 that sorts
  // below any primary weight.
  for (size_t I = 0; I < L; ++I) Key[I] = static_cast<char>(C.Ascii.Primary[static_cast<unsigned char>(Text[I])]);
  if (IgnoreCase) return L;
  Key[L] = 0;
  for (size_t I = 0; I < L; ++I)
    Key[L + 1 + I] = static_cast<char>(C.Ascii.Tertiary[static_cast<unsigned char>(Text[I])]);
  return 2 * L + 1;
}

TACRAnsiBoundedText::TACRAnsiBoundedText(const char *Text, size_t Max, bool IgnoreCase)
    : FText(Text), FIgnoreCase(IgnoreCase) {
  const TCollators &C = GetCollators();
  FCollators = &C;
  bool Printable = false;
  FLength = BoundedLength(Text, Max, Printable);
  if (C.Ascii.Enabled && Printable) {
    FSame = SameTableOf(plat::ResolveCodePage(plat::CP_ACP));
    FWeighed = !FSame || AllCovered(FSame, Text, FLength);
  }
  if (FWeighed && IgnoreCase && FLength <= FoldedMax) {
    for (size_t I = 0; I < FLength; ++I) FPrimary[I] = C.Ascii.Primary[static_cast<unsigned char>(Text[I])];
    FFolded = true;
  }
}

int TACRAnsiBoundedText::CompareFrom(const char *Other, size_t MaxOther) const {
  const auto &C = *static_cast<const TCollators *>(FCollators);
  bool Printable = false;
  const size_t L = BoundedLength(Other, MaxOther, Printable);
  if (FWeighed && Printable && (!FSame || AllCovered(FSame, Other, L))) {
    if (!FFolded) return CompareWeighed(C.Ascii, Other, L, FText, FLength, FIgnoreCase);
    // CompareWeighed without case: the first primary difference decides, then the length.
    const size_t N = std::min(L, FLength);
    for (size_t I = 0; I < N; ++I) {
      const uint8_t W = C.Ascii.Primary[static_cast<unsigned char>(Other[I])];
      if (W != FPrimary[I]) return W < FPrimary[I] ? -1 : 1;
    }
    return L == FLength ? 0 : L < FLength ? -1 : 1;
  }
  return CompareAnsiBy(C, std::string_view(Other, L), std::string_view(FText, FLength), FIgnoreCase);
}

int ACRCompareWideByCollator(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  return CompareWideBy(GetCollators(), A, B, IgnoreCase);
}

int ACRCompareAnsiByCollator(std::string_view A, std::string_view B, bool IgnoreCase) {
  return CompareAnsiBy(GetCollators(), A, B, IgnoreCase);
}

bool ACRCollationHasAsciiWeights() { return GetCollators().Ascii.Enabled; }

void SetACRCollationLocale(const std::string &LocaleName) {
  std::lock_guard<std::mutex> G(CollatorLock);
  RequestedLocale = LocaleName;
  Current.store(nullptr, std::memory_order_release);
}

std::string ACRCollationLocale() { return GetCollators().LocaleName; }
