#include "search/SearchText.h"

#include <charconv>
#include <memory>
#include <mutex>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/rtl/CodePage.h"
#include "richdoc/model/RVDelimiters.h"

namespace {

// The folded form of one UTF-16 unit: a character the system code page holds goes through the
// page, is upper-cased there and widened; any other unit (a character outside the page, either
// half of a surrogate pair) stays the character it is, upper-cased by Unicode when that keeps it
// one unit. Folding never changes the length, and two characters the page cannot hold never
// fold alike.
char16_t FoldOutsidePage(char16_t C) {
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  const std::u16string upper = plat::WideUpperCase(std::u16string_view(&C, 1));
  return upper.size() == 1 ? upper[0] : C;
}

char16_t FoldUnitSlow(char16_t C) {
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  const std::u16string one(1, C);
  std::string bytes;
  bool usedDefault = false;
  try {
    bytes = plat::UnicodeToCodePage(plat::CP_ACP, one, &usedDefault);
  } catch (const std::exception &) {
    return FoldOutsidePage(C);
  }
  if (bytes.empty() || usedDefault) return FoldOutsidePage(C);
  std::u16string back;
  try {
    back = plat::CodePageToUnicode(plat::CP_ACP, plat::AnsiUpperCase(bytes));
  } catch (const std::exception &) {
    return FoldOutsidePage(C);
  }
  if (back.size() != 1) return FoldOutsidePage(C);
  // A letter the page holds whose capital it lacks folds as that capital does (outside the page).
  if (back[0] == C) {
    const char16_t upper = FoldOutsidePage(C);
    if (upper != C && !plat::UnicodeFitsCodePage(plat::CP_ACP, std::u16string_view(&upper, 1))) return upper;
  }
  return back[0];
}

// Unit-for-unit folding table of the current system code page, filled as units are met.
struct TFoldTable {
  std::mutex Lock;
  int Page = -1;
  std::vector<char16_t> Map; // 0: not known yet (unit 0 folds to itself)
  // The page folds ASCII as ASCII upper case ('a'..'z' to 'A'..'Z', the rest as it is): runs of
  // ASCII are then folded eight units at a time.
  bool AsciiPlain = false;
};

// Folds one unit through the table, filling it as units are met.
inline char16_t FoldUnit(TFoldTable &T, char16_t C) {
  if (C == 0) return C;
  char16_t &f = T.Map[C];
  if (!f) f = FoldUnitSlow(C);
  return f;
}

TFoldTable &FoldTable() {
  static TFoldTable t;
  return t;
}

// The delimiter characters of one code page, one bit per UTF-16 unit.
using TDelimiterSet = std::vector<bool>;

TDelimiterSet MakeDelimiterSet(int Page) {
  TDelimiterSet set(0x10000, false);
  for (const char b : RVDefaultDelimiters()) {
    const std::u16string u = plat::CodePageToUnicode(Page, std::string_view(&b, 1));
    if (u.size() == 1 && (u[0] != u'?' || b == '?')) set[u[0]] = true;
  }
  set[u'\r'] = set[u'\n'] = set[u'\t'] = true;
  return set;
}

// The set of the current system code page (made once per page).
const TDelimiterSet &DelimiterSet() {
  static std::mutex lock;
  static int page = -1;
  static std::unique_ptr<TDelimiterSet> set;
  thread_local const TDelimiterSet *last = nullptr;
  thread_local int lastPage = -1;
  const int now = plat::ResolveCodePage(plat::CP_ACP);
  if (last && lastPage == now) return *last;
  const std::lock_guard<std::mutex> guard(lock);
  if (!set || page != now) {
    // A set handed out before stays alive: sets of earlier pages are kept.
    static std::vector<std::unique_ptr<TDelimiterSet>> old;
    if (set) old.push_back(std::move(set));
    set = std::make_unique<TDelimiterSet>(MakeDelimiterSet(now));
    page = now;
  }
  last = set.get();
  lastPage = now;
  return *last;
}

// Words up to this length are found by a plain scan (at most this many comparisons per text
// unit); longer ones through their border table, in time linear in the text.
constexpr std::size_t ShortWord = 32;

thread_local int64_t GUnitsCompared = 0;

// The first index in [From, To) where T holds U, To when none: eight units at a time.
std::size_t FindUnit(const char16_t *T, std::size_t From, std::size_t To, char16_t U) {
  std::size_t i = From;
#ifdef __SSE2__
  const __m128i u = _mm_set1_epi16(static_cast<short>(U));
  for (; i + 8 <= To; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + i));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, u));
    if (mask) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
  }
#endif
  while (i < To && T[i] != U) ++i;
  return i;
}

bool IsTrimmed(char16_t C) { return C <= 0x20; }

std::u16string_view TrimView(std::u16string_view S) {
  while (!S.empty() && IsTrimmed(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsTrimmed(S.back())) S.remove_suffix(1);
  return S;
}

} // namespace

TSearchWords BuildSearchWordList(std::u16string_view Text) {
  TSearchWords words;
  Text = TrimView(Text);
  std::size_t i = 0;
  while (i < Text.size()) {
    const auto isBreak = [](char16_t C) { return C == u' ' || C == u'\r' || C == u'\n'; };
    while (i < Text.size() && isBreak(Text[i])) ++i;
    const std::size_t start = i;
    while (i < Text.size() && !isBreak(Text[i])) ++i;
    if (i > start) words.emplace_back(Text.substr(start, i - start));
  }
  return words;
}

std::u16string SearchWordListText(const TSearchWords &Words) {
  std::u16string s;
  for (std::size_t i = 0; i < Words.size(); ++i) {
    if (i) s += u"\r\n";
    s += Words[i];
  }
  return s;
}

int32_t WordFind(std::u16string_view Word, std::u16string_view Text, int32_t StartPos) {
  if (Word.empty() || Text.empty() || StartPos < 1 || static_cast<std::size_t>(StartPos) > Text.size()) return 0;
  const std::size_t p = Text.find(Word, static_cast<std::size_t>(StartPos - 1));
  return p == std::u16string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::u16string FoldSearchText(std::u16string_view Text) {
  std::u16string out;
  FoldSearchText(Text, out);
  return out;
}

void FoldSearchText(std::u16string_view Text, std::u16string &Out) {
  Out.assign(Text);
  TFoldTable &t = FoldTable();
  const std::lock_guard<std::mutex> lock(t.Lock);
  const int page = plat::ResolveCodePage(plat::CP_ACP);
  if (t.Page != page) {
    t.Page = page;
    t.Map.assign(0x10000, 0);
    t.AsciiPlain = true;
    for (char16_t c = 1; c < 0x80; ++c)
      t.AsciiPlain = t.AsciiPlain && FoldUnit(t, c) == (c >= u'a' && c <= u'z' ? c - 0x20 : c);
  }
  char16_t *const u = Out.data();
  const std::size_t n = Out.size();
  std::size_t i = 0;
#ifdef __SSE2__
  if (t.AsciiPlain) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i beforeA = _mm_set1_epi16('a' - 1), afterZ = _mm_set1_epi16('z' + 1), caseBit = _mm_set1_epi16(0x20);
    while (i + 8 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) {
        // A unit outside ASCII: these eight through the table.
        for (const std::size_t end = i + 8; i < end; ++i) u[i] = FoldUnit(t, u[i]);
        continue;
      }
      const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(u + i), _mm_sub_epi16(v, _mm_and_si128(lower, caseBit)));
      i += 8;
    }
  }
#endif
  for (; i < n; ++i) u[i] = FoldUnit(t, u[i]);
}

bool IsSearchWordDelimiter(char16_t C) { return DelimiterSet()[C]; }

int64_t SearchUnitsCompared() { return GUnitsCompared; }

TSearchWordFinder::TSearchWordFinder(std::u16string_view FoldedWord) : FWord(FoldedWord) {
  if (FWord.size() <= ShortWord) return;
  FBorders.assign(FWord.size(), 0);
  uint32_t k = 0;
  for (std::size_t i = 1; i < FWord.size(); ++i) {
    while (k > 0 && FWord[i] != FWord[k]) k = FBorders[k - 1];
    if (FWord[i] == FWord[k]) ++k;
    FBorders[i] = k;
  }
}

std::size_t TSearchWordFinder::Find(std::u16string_view Folded, std::size_t From) const {
  const std::size_t m = FWord.size(), n = Folded.size();
  if (m == 0 || From >= n || n - From < m) return std::u16string_view::npos;
  const char16_t *t = Folded.data();
  const char16_t *w = FWord.data();
  int64_t work = 0;
  std::size_t found = std::u16string_view::npos;
  if (FBorders.empty()) {
    const char16_t first = w[0];
    const std::size_t last = n - m;
    std::size_t i = From;
    for (; i <= last; ++i) {
      i = FindUnit(t, i, last + 1, first);
      if (i > last) break;
      std::size_t k = 1;
      while (k < m && t[i + k] == w[k]) ++k;
      work += static_cast<int64_t>(k);
      if (k == m) {
        found = i;
        break;
      }
    }
    work += static_cast<int64_t>(std::min(i, last + 1) - From);
  } else {
    // Knuth-Morris-Pratt: every unit of the text is read once, the table steps back at most as
    // often as units were read.
    uint32_t k = 0;
    std::size_t i = From;
    for (; i < n; ++i) {
      while (k > 0 && t[i] != w[k]) {
        k = FBorders[k - 1];
        ++work;
      }
      if (t[i] == w[k]) ++k;
      if (k == m) {
        found = i + 1 - m;
        ++i;
        break;
      }
    }
    work += static_cast<int64_t>(i - From);
  }
  GUnitsCompared += work;
  return found;
}

std::size_t TSearchWordFinder::FindWhole(std::u16string_view Text, std::u16string_view Folded, std::size_t From) const {
  const TDelimiterSet &delimiter = DelimiterSet();
  const std::size_t m = FWord.size();
  for (std::size_t pos = From;;) {
    const std::size_t s = Find(Folded, pos);
    if (s == std::u16string_view::npos) return s;
    const std::size_t e = s + m;
    if ((s == From || delimiter[Text[s - 1]]) && (e == Text.size() || delimiter[Text[e]])) return s;
    pos = e;
  }
}

TSearchWordHits::TSearchWordHits(const TSearchWordFinder &Finder, std::u16string_view Text, std::u16string_view Folded)
    : FFinder(Finder), FText(Text), FFolded(Folded) {}

std::size_t TSearchWordHits::NextFrom(std::size_t From, int32_t &Ordinal) {
  constexpr std::size_t none = std::u16string_view::npos;
  if (FOrdinal == 0) {
    FHit = FFinder.FindWhole(FText, FFolded, 0);
    FOrdinal = 1;
  }
  while (FHit != none && FHit < From) {
    FHit = FFinder.FindWhole(FText, FFolded, FHit + FFinder.Size());
    ++FOrdinal;
  }
  Ordinal = FOrdinal;
  return FHit;
}

int32_t MatchWords(bool CaseSensitive, int32_t Mode, const TSearchWords &Words, std::u16string_view Text,
                   int32_t StartPos, int32_t Limit) {
  if (Words.empty() || Text.empty()) return -1;
  int32_t result = -1;
  if (Mode == mwFirstWord) {
    result = CaseSensitive ? WordFind(Words[0], Text, StartPos)
                           : WordFind(FoldSearchText(Words[0]), FoldSearchText(Text), StartPos);
  } else if (CaseSensitive) {
    // Plain finds, no word test.
    for (std::size_t i = 0; i < Words.size(); ++i) {
      const int32_t p = WordFind(Words[i], Text, StartPos);
      if (Mode == mwAnyWord && p > 0) {
        result = p;
        break;
      }
      if (Mode == mwAllWords) {
        if (p <= 0) {
          result = 0;
          break;
        }
        if (i == 0) result = p;
      }
    }
  } else if (StartPos >= 1 && static_cast<std::size_t>(StartPos) <= Text.size()) {
    const std::u16string folded = FoldSearchText(Text);
    const auto from = static_cast<std::size_t>(StartPos - 1);
    for (std::size_t i = 0; i < Words.size(); ++i) {
      const std::size_t p = TSearchWordFinder(FoldSearchText(Words[i])).FindWhole(Text, folded, from);
      const bool found = p != std::u16string_view::npos;
      if (Mode == mwAnyWord && found) {
        result = static_cast<int32_t>(p + 1);
        break;
      }
      if (Mode == mwAllWords) {
        if (!found) {
          result = -1;
          break;
        }
        if (i == 0) result = static_cast<int32_t>(p + 1);
      }
    }
  }
  if (Limit != -1 && result > Limit) result = -1;
  return result;
}

std::u16string MakeSearchSnippet(std::u16string_view Text, int32_t Position) {
  std::u16string s;
  if (Position >= 1 && static_cast<std::size_t>(Position) <= Text.size()) {
    for (char16_t c : Text.substr(static_cast<std::size_t>(Position - 1), 50)) {
      if (c == u'\n') continue;
      s += c == u'\r' ? u' ' : c;
    }
  }
  std::u16string out = Position > 1 ? u"..." : u"";
  out += TrimView(s);
  out += u"...";
  return out;
}

std::u16string SearchCaption(int32_t Counter) {
  if (Counter == 0) return u"Results";
  if (Counter == 1) return u"1 result.";
  const std::string n = std::to_string(Counter);
  return std::u16string(n.begin(), n.end()) + u" results.";
}

std::u16string SearchHint(std::u16string_view Caption, int64_t ElapsedMs) {
  // Always a point as the decimal separator, whatever the locale.
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(ElapsedMs) / 1000.0, std::chars_format::fixed, 4);
  const std::string secs(buf, r.ptr);
  return std::u16string(Caption) + u" (" + std::u16string(secs.begin(), secs.end()) + u" second/s)";
}

std::vector<THighlightSpan> FindHighlightSpans(std::u16string_view Text, const TSearchWords &Words) {
  std::vector<THighlightSpan> spans;
  if (Words.empty() || Text.empty()) return spans;
  const std::u16string t = FoldSearchText(Text);
  for (std::size_t i = 0; i < Words.size(); ++i) {
    const TSearchWordFinder finder(FoldSearchText(Words[i]));
    const auto length = static_cast<int32_t>(finder.Size());
    for (std::size_t p = finder.FindWhole(Text, t, 0); p != std::u16string_view::npos;
         p = finder.FindWhole(Text, t, p + finder.Size()))
      spans.push_back({static_cast<int32_t>(p), length, static_cast<int32_t>(i)});
  }
  return spans;
}
