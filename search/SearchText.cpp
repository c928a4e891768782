#include "search/SearchText.h"

#include <charconv>
#include <mutex>

#include "platform/rtl/CodePage.h"

namespace {

// The folded form of one UTF-16 unit in the system code page: through the page, upper-cased
// there and widened. A unit the page cannot hold becomes the page's default character; a
// character that needs two units (a surrogate pair) folds to two default characters, so
// folding never changes the length.
char16_t FoldUnitSlow(char16_t C) {
  if (C >= 0xD800 && C <= 0xDFFF) return u'?';
  const std::u16string one(1, C);
  std::string bytes;
  try {
    bytes = plat::UnicodeToCodePage(plat::CP_ACP, one);
  } catch (const std::exception &) {
    return u'?';
  }
  if (bytes.empty()) return u'?';
  std::u16string back;
  try {
    back = plat::CodePageToUnicode(plat::CP_ACP, plat::AnsiUpperCase(bytes));
  } catch (const std::exception &) {
    return u'?';
  }
  return back.size() == 1 ? back[0] : u'?';
}

// Unit-for-unit folding table of the current system code page, filled as units are met.
struct TFoldTable {
  std::mutex Lock;
  int Page = -1;
  std::vector<char16_t> Map; // 0: not known yet (unit 0 folds to itself)
};

TFoldTable &FoldTable() {
  static TFoldTable t;
  return t;
}

int32_t FindAtWordEnd(std::u16string_view Word, std::u16string_view Text, int32_t StartPos) {
  int32_t p = WordFind(Word, Text, StartPos);
  while (p > 0) {
    const std::size_t end = static_cast<std::size_t>(p - 1) + Word.size();
    if (end >= Text.size() || IsSearchWordEnd(Text[end])) return p;
    p = WordFind(Word, Text, p + 1);
  }
  return p;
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
  std::u16string out(Text);
  TFoldTable &t = FoldTable();
  const std::lock_guard<std::mutex> lock(t.Lock);
  const int page = plat::ResolveCodePage(plat::CP_ACP);
  if (t.Page != page) {
    t.Page = page;
    t.Map.assign(0x10000, 0);
  }
  for (char16_t &c : out) {
    if (c == 0) continue;
    char16_t &f = t.Map[c];
    if (!f) f = FoldUnitSlow(c);
    c = f;
  }
  return out;
}

bool IsSearchWordEnd(char16_t C) {
  switch (C) {
  case u' ': case u'/': case u';': case u',': case u'.': case u'\r': case u'\t': case u'\n': case 0:
    return true;
  default:
    return false;
  }
}

int32_t MatchPreparedWords(bool CaseSensitive, int32_t Mode, const TSearchWords &Words, std::u16string_view Text,
                           int32_t StartPos, int32_t Limit) {
  if (Words.empty() || Text.empty()) return -1;
  int32_t result = -1;
  switch (Mode) {
  case mwFirstWord:
    result = WordFind(Words[0], Text, StartPos);
    break;
  case mwAllWords: {
    int32_t first = 0;
    bool all = true;
    for (std::size_t i = 0; i < Words.size(); ++i) {
      const int32_t p = CaseSensitive ? WordFind(Words[i], Text, StartPos) : FindAtWordEnd(Words[i], Text, StartPos);
      if (p <= 0) {
        all = false;
        break;
      }
      if (i == 0) first = p;
    }
    result = all ? first : (CaseSensitive ? 0 : -1);
    break;
  }
  case mwAnyWord:
    for (const auto &w : Words) {
      const int32_t p = WordFind(w, Text, StartPos);
      if (p > 0) {
        result = p;
        break;
      }
    }
    break;
  default:
    break;
  }
  if (Limit != -1 && result > Limit) result = -1;
  return result;
}

int32_t MatchWords(bool CaseSensitive, int32_t Mode, const TSearchWords &Words, std::u16string_view Text,
                   int32_t StartPos, int32_t Limit) {
  if (Words.empty() || Text.empty()) return -1;
  if (CaseSensitive) return MatchPreparedWords(true, Mode, Words, Text, StartPos, Limit);
  TSearchWords folded;
  folded.reserve(Words.size());
  for (const auto &w : Words) folded.push_back(FoldSearchText(w));
  return MatchPreparedWords(false, Mode, folded, FoldSearchText(Text), StartPos, Limit);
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
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(ElapsedMs) / 1000.0,
                               std::chars_format::fixed, 4);
  const std::string secs(buf, r.ptr);
  return std::u16string(Caption) + u" (" + std::u16string(secs.begin(), secs.end()) + u" second/s)";
}

std::vector<THighlightSpan> FindHighlightSpans(std::u16string_view Text, const TSearchWords &Words) {
  std::vector<THighlightSpan> spans;
  if (Words.empty() || Text.empty()) return spans;
  const std::u16string t = FoldSearchText(Text);
  for (std::size_t i = 0; i < Words.size(); ++i) {
    const std::u16string w = FoldSearchText(Words[i]);
    const int32_t p = FindAtWordEnd(w, t, 1);
    if (p > 0) spans.push_back({p - 1, static_cast<int32_t>(w.size()), static_cast<int32_t>(i)});
  }
  return spans;
}
