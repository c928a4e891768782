// Text search in the document's items (plain or regular expression, case-insensitive by
// Unicode simple case folding, whole words).
//
// Matching runs on UTF-16 code units of the item text (single-byte items decoded through
// their style's code page), so a match never starts inside a character and characters the
// code page cannot hold never match a '?'.
#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVRegex.h"
#include "richdoc/view/RVTable.h"

// The sets made last are kept (find-next and word selection ask for the same ones each time).
const std::u16string &RVDelimiterChars(const std::string &Bytes, TRVCodePage Cp) {
  struct TKept {
    std::string Bytes;
    TRVCodePage Cp;
    std::u16string Set;
  };
  thread_local std::deque<TKept> kept;
  for (const TKept &k : kept)
    if (k.Cp == Cp && k.Bytes == Bytes) return k.Set;
  std::u16string set;
  for (const char b : Bytes) {
    if (static_cast<unsigned char>(b) < 0x80) {
      set.push_back(static_cast<char16_t>(b));
      continue;
    }
    const std::u16string u = RawToWide(AnsiToRawUnicode(Cp, std::string_view(&b, 1)));
    if (u.size() == 1 && u[0] != u'?') set.push_back(u[0]);
  }
  if (kept.size() >= 8) kept.pop_back();
  kept.push_front({Bytes, Cp, std::move(set)});
  return kept.front().Set;
}

namespace {

// Units of item text the search has read (decoded and compared); tests watch its growth.
thread_local int64_t GUnitsRead = 0;

// Simple case folding per code point; a code point whose folding would change the number
// of code units keeps its own value, so that positions stay put.
void AppendFolded(std::u16string &r, std::u16string_view S) {
  // A leading run of ASCII folds to lower case in one pass without branches.
  size_t ascii = 0;
  while (ascii < S.size() && S[ascii] < 0x80) ++ascii;
  const size_t base = r.size();
  r.resize(base + ascii);
  char16_t *out = r.data() + base;
  for (size_t k = 0; k < ascii; ++k) {
    const char16_t u = S[k];
    out[k] = static_cast<char16_t>(u + (static_cast<char16_t>(u - u'A') < 26 ? 32 : 0));
  }
  const int32_t n = static_cast<int32_t>(S.size());
  for (int32_t i = static_cast<int32_t>(ascii); i < n;) {
    if (S[static_cast<size_t>(i)] < 0x80) {
      const char16_t u = S[static_cast<size_t>(i++)];
      r.push_back(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
      continue;
    }
    UChar32 c;
    const int32_t start = i;
    U16_NEXT(S.data(), i, n, c);
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (U16_LENGTH(f) == i - start) {
      if (U16_LENGTH(f) == 1) {
        r.push_back(static_cast<char16_t>(f));
      } else {
        r.push_back(static_cast<char16_t>(U16_LEAD(f)));
        r.push_back(static_cast<char16_t>(U16_TRAIL(f)));
      }
    } else {
      r.append(S.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
}

// Widens ASCII bytes to UTF-16 units at Out (room for In.size() units); false, with Out
// partly written, when a byte is not ASCII.
bool WidenAscii(std::string_view In, char16_t *Out) {
  const auto *p = reinterpret_cast<const unsigned char *>(In.data());
  const size_t n = In.size();
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    if (_mm_movemask_epi8(v) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  unsigned char acc = 0;
  for (; i < n; ++i) {
    acc |= p[i];
    Out[i] = p[i];
  }
  return acc < 0x80;
}

std::u16string FoldCase(std::u16string_view S) {
  std::u16string r;
  AppendFolded(r, S);
  return r;
}

bool IsAscii(std::string_view S) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(S.data());
  const size_t n = S.size();
  size_t i = 0;
  // Blocks of 32 bytes or'ed together (vectorised), then the rest one by one.
  for (; i + 32 <= n; i += 32) {
    unsigned char acc = 0;
    for (size_t k = 0; k < 32; ++k) acc |= p[i + k];
    if (acc & 0x80) return false;
  }
  unsigned char acc = 0;
  for (; i < n; ++i) acc |= p[i];
  return !(acc & 0x80);
}

// The text of one item as UTF-16 with the mapping between code units and item characters,
// decoded whole (items whose characters may take other than one code unit each).
struct TItemText {
  std::u16string Wide;
  std::u16string Folded;
  bool OneToOne = true;
  TRVCodePage CodePage = 0;

  TItemText(TCustomRVData &D, int32_t ItemNo, bool Fold) {
    TCustomRVItemInfo *item = D.ItemAt(ItemNo);
    const std::string &raw = D.ItemRawText(ItemNo);
    if (item->ItemOptions & rifUnicode) {
      Wide = RawToWide(std::string_view(raw).substr(0, raw.size() & ~size_t(1)));
    } else {
      // ASCII is the same in every single-byte code page: widen it directly.
      if (IsAscii(raw)) {
        Wide.assign(raw.begin(), raw.end());
      } else {
        CodePage = D.StyleCodePage(D.ItemStyleNo(ItemNo));
        Wide = RawToWide(AnsiToRawUnicode(CodePage, raw));
        OneToOne = Wide.size() == raw.size();
      }
    }
    GUnitsRead += static_cast<int64_t>(Wide.size());
    if (Fold) Folded = FoldCase(Wide);
  }
  // 0-based unit index of the 0-based item character index, and back.
  int32_t ToUnit(TCustomRVData &D, int32_t ItemNo, int32_t Char) const {
    if (OneToOne) return Char;
    const std::string &raw = D.ItemRawText(ItemNo);
    return static_cast<int32_t>(
        RawToWide(AnsiToRawUnicode(CodePage, std::string_view(raw).substr(0, static_cast<size_t>(Char)))).size());
  }
  int32_t ToChar(int32_t Unit) const {
    if (OneToOne) return Unit;
    return static_cast<int32_t>(
        RawUnicodeToAnsi(CodePage, WideToRawBytes(std::u16string_view(Wide).substr(0, static_cast<size_t>(Unit))))
            .size());
  }
};

// A stretch of one item's text decoded piece by piece from a fixed start, for items whose
// characters are one code unit each (Unicode items, single-byte code pages): unit k is
// character k. Searching down from a position reads only as far as the next match.
class TItemWindow {
public:
  TItemWindow(TCustomRVData &D, int32_t ItemNo, TRVCodePage CodePage)
      : Wide(Buffers().first), FRaw(D.ItemRawText(ItemNo)), FUnicode((D.ItemAt(ItemNo)->ItemOptions & rifUnicode) != 0),
        FCodePage(CodePage), FFolded(Buffers().second) {
    Wide.clear();
    FFolded.clear();
    if (FUnicode) {
      FLength = static_cast<int32_t>(FRaw.size() / 2);
      FDirect = true;
    } else {
      FLength = static_cast<int32_t>(FRaw.size());
      // Double-byte pages and pages whose converter composes characters map bytes to
      // code units otherwise than one to one.
      const int cp = plat::ResolveCodePage(static_cast<int>(CodePage));
      FDirect = !plat::IsDBCSCodePage(cp) && cp != 1255 && cp != 1258;
    }
  }
  bool Direct() const { return FDirect; }
  // Empties the window, to be read again from another start.
  void Reset() {
    Wide.clear();
    FFolded.clear();
    FStarted = false;
    FAscii = true;
  }
  int32_t Length() const { return FLength; }
  int32_t Start() const { return FStart; }
  int32_t End() const { return FStart + static_cast<int32_t>(Wide.size()); }
  // Decodes units [Start, To) (the first call sets Start); false when a piece did not decode
  // to one unit a byte (the caller decodes the item whole instead).
  bool Extend(int32_t From, int32_t To) {
    if (!FStarted) {
      FStart = From;
      FStarted = true;
    }
    const int32_t end = End();
    if (To <= end) return true;
    if (FUnicode) {
      // UTF-16LE units, read in place.
      const unsigned char *p = reinterpret_cast<const unsigned char *>(FRaw.data()) + static_cast<size_t>(end) * 2;
      const size_t base = Wide.size(), count = static_cast<size_t>(To - end);
      Wide.resize(base + count);
      char16_t any = 0;
      for (size_t k = 0; k < count; ++k) any |= Wide[base + k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
      FAscii = FAscii && any < 0x80;
    } else {
      const std::string_view bytes =
          std::string_view(FRaw).substr(static_cast<size_t>(end), static_cast<size_t>(To - end));
      const size_t base = Wide.size();
      Wide.resize(base + bytes.size());
      if (!WidenAscii(bytes, Wide.data() + base)) {
        Wide.resize(base);
        const std::u16string w = RawToWide(AnsiToRawUnicode(FCodePage, bytes));
        if (w.size() != bytes.size()) return false;
        Wide += w;
        FAscii = false;
      }
    }
    GUnitsRead += To - end;
    return true;
  }
  // True while every unit read is ASCII: a case-insensitive search then compares ASCII
  // letters without folding the text first.
  bool Ascii() const { return FAscii; }
  // The units read, case-folded (folded on demand, up to what has been read).
  std::u16string_view Folded() {
    if (FFolded.size() < Wide.size()) {
      // A surrogate pair cut at the old end is folded again whole.
      size_t keep = FFolded.size();
      if (keep > 0 && U16_IS_LEAD(Wide[keep - 1])) --keep;
      FFolded.resize(keep);
      AppendFolded(FFolded, std::u16string_view(Wide).substr(keep));
    }
    return FFolded;
  }
  std::u16string &Wide;

private:
  // One pair of buffers serves every window of the thread (one window is open at a time),
  // so that find-next allocates nothing for the text it reads.
  static std::pair<std::u16string, std::u16string> &Buffers() {
    thread_local std::pair<std::u16string, std::u16string> buffers;
    return buffers;
  }
  const std::string &FRaw;
  bool FUnicode;
  TRVCodePage FCodePage;
  bool FDirect = false, FStarted = false, FAscii = true;
  int32_t FLength = 0, FStart = 0;
  std::u16string &FFolded;
};

// A search text prepared for matching, kept for the next search with the same text and
// options (find-next prepares and compiles nothing again): one for plain searches, one for
// expressions, so that the plain searches of table cells during an expression search keep
// the expression.
struct TPrepared {
  bool Valid = false, MatchCase = false;
  std::string Text;         // the search text as given (UTF-16LE bytes)
  std::u16string Pattern;   // folded unless MatchCase
  std::string Bytes;        // the pattern as UTF-16LE bytes (case-sensitive plain search only)
  std::string Narrow;       // the pattern as ASCII bytes, when it is all ASCII (the same)
  bool Ascii = false;       // Narrow is there
  bool AsciiFolded = false; // Pattern is all ASCII
  bool Borderless = false;  // no proper prefix of Pattern is also its suffix
  std::unique_ptr<TRVRegexMatcher> Regex;
  // The expression cannot look before where a match starts (no anchor, word boundary or
  // look-behind): its matches in a text are the same whether the search starts afresh behind
  // the previous match or goes on from it.
  bool LooksOnlyAhead = false;
  uint64_t Generation = 0; // tells one preparation from the next
};

// Whether an expression cannot look before a match's start; unsure is no.
bool LooksOnlyAhead(std::u16string_view Pattern) {
  for (size_t i = 0; i < Pattern.size(); ++i) {
    const char16_t c = Pattern[i];
    if (c == u'^') return false;
    if (c == u'(' && i + 2 < Pattern.size() && Pattern[i + 1] == u'?' && Pattern[i + 2] == u'<') return false;
    if (c == u'\\' && i + 1 < Pattern.size()) {
      const char16_t e = Pattern[++i];
      if (e == u'b' || e == u'B' || e == u'A' || e == u'G' || e == u'y' || e == u'Y') return false;
    }
  }
  return true;
}

const TPrepared &Prepare(const std::string &Text, bool MatchCase, bool RegExpr) {
  thread_local TPrepared kept[2];
  thread_local uint64_t generation = 0;
  TPrepared &p = kept[RegExpr ? 1 : 0];
  if (p.Valid && p.MatchCase == MatchCase && p.Text == Text) return p;
  p = TPrepared();
  p.Generation = ++generation;
  p.Text = Text;
  p.MatchCase = MatchCase;
  const std::u16string wide = RawToWide(std::string_view(Text).substr(0, Text.size() & ~size_t(1)));
  p.Pattern = MatchCase ? wide : FoldCase(wide);
  p.AsciiFolded = std::all_of(p.Pattern.begin(), p.Pattern.end(), [](char16_t C) { return C < 0x80; });
  // The longest proper border (prefix function of the last position) is empty.
  std::vector<size_t> border(p.Pattern.size(), 0);
  for (size_t i = 1; i < p.Pattern.size(); ++i) {
    size_t k = border[i - 1];
    while (k > 0 && p.Pattern[i] != p.Pattern[k]) k = border[k - 1];
    border[i] = p.Pattern[i] == p.Pattern[k] ? k + 1 : k;
  }
  p.Borderless = !p.Pattern.empty() && border.back() == 0;
  if (RegExpr) {
    // The expression reaches the engine as written, its case-insensitive mode doing the
    // folding: folded text would turn escapes such as \W, \S, \D or \B into their opposites.
    p.Regex = CreateRegexMatcher(wide, !MatchCase);
    p.LooksOnlyAhead = LooksOnlyAhead(wide);
  }
  if (MatchCase && !RegExpr) {
    p.Bytes = WideToRawBytes(p.Pattern);
    p.Ascii = p.AsciiFolded;
    if (p.Ascii) p.Narrow.assign(p.Pattern.begin(), p.Pattern.end());
  }
  p.Valid = true;
  return p;
}

// The further matches of an expression in the piece of a paragraph that find-next read to
// find a match, found by going on from that match: the next find-next from behind it takes
// them from here instead of reading and matching the text again. Kept with the paragraph's
// bytes from behind the match to the end of the piece, and used only while those are
// unchanged. A piece that ends before the paragraph keeps only matches the engine found
// without looking at the piece's end; once they are taken the search goes on from the last.
struct TKeptMatches {
  const TCustomRVData *Doc = nullptr;
  int32_t ItemNo = -1;
  const char *Raw = nullptr;
  size_t RawSize = 0;
  uint64_t Generation = 0;
  TRVCodePage Cp = 0;                            // the code page the item was read in
  size_t UnitBytes = 1;                          // bytes of the item per character
  int32_t From = -1;                             // where the next search must start (item character)
  int32_t BytesFrom = 0;                         // item character at which Bytes begins
  std::string Bytes;                             // the item's bytes from BytesFrom to the piece's end
  bool ToEnd = false;                            // the piece reached the item's end
  std::vector<std::pair<int32_t, int32_t>> Hits; // item character and length of each match left
  size_t Next = 0;
  void Clear() { Doc = nullptr; }
};
thread_local TKeptMatches GKept;

class TSearch {
public:
  TSearch(TCustomRVFormattedData &D, const std::string &Text, bool MatchCase, bool WholeWord, bool RegExpr)
      : FDoc(D), FMatchCase(MatchCase), FWholeWord(WholeWord), FPrepared(Prepare(Text, MatchCase, RegExpr)),
        FPattern(FPrepared.Pattern), FRegex(FPrepared.Regex.get()), FPatternBytes(FPrepared.Bytes),
        FPatternNarrow(FPrepared.Narrow), FPatternAscii(FPrepared.Ascii), FPatternAsciiFolded(FPrepared.AsciiFolded) {}

  // The first (Down) or last match in characters [FromChar, ToChar) of the item's text
  // (ToChar -1: to the end); Start and Length in item characters (Start 1-based).
  bool Match(int32_t ItemNo, int32_t FromChar, int32_t ToChar, bool Down, int32_t &Start, int32_t &Length) {
    if (!MayHold(ItemNo, FromChar, ToChar)) return false;
    const TRVCodePage cp = FDoc.StyleCodePage(FDoc.ItemStyleNo(ItemNo));
    if (Down && ToChar < 0 && KeepsMatches()) {
      const int r = TakeKept(ItemNo, FromChar, cp, Start, Length);
      if (r >= 0) return r > 0;
    }
    TItemWindow w(FDoc, ItemNo, cp);
    if (w.Direct()) {
      const int32_t n = w.Length();
      const int32_t from = std::clamp(FromChar, 0, n);
      const int32_t to = std::clamp(ToChar < 0 ? n : ToChar, from, n);
      const int r = Down ? MatchDown(w, ItemNo, from, to, cp, Start, Length) : MatchUp(w, from, to, cp, Start, Length);
      if (r >= 0) return r > 0;
    }
    return MatchWhole(ItemNo, FromChar, ToChar, Down, cp, Start, Length);
  }

  // A whole-word search over the text items First .. Last of one paragraph, where a word runs
  // on across items: the first (Down) or last match in the paragraph's units [From, To) (To -1:
  // to the end), From given as item FromItem's character FromChar and To as item ToItem's
  // character ToChar. The match as its first item and character and its last item and the
  // character behind it (0-based item characters).
  bool MatchRun(int32_t First, int32_t Last, int32_t FromItem, int32_t FromChar, int32_t ToItem, int32_t ToChar,
                bool Down, int32_t &StartItem, int32_t &StartChar, int32_t &EndItem, int32_t &EndChar) {
    std::vector<TItemText> texts;
    std::vector<int32_t> starts; // unit where each item starts; one more for the end
    std::u16string wide, folded;
    const bool fold = !FMatchCase;
    texts.reserve(static_cast<size_t>(Last - First + 1));
    for (int32_t k = First; k <= Last; ++k) {
      starts.push_back(static_cast<int32_t>(wide.size()));
      texts.emplace_back(FDoc, k, fold);
      wide += texts.back().Wide;
      folded += fold ? texts.back().Folded : texts.back().Wide;
    }
    starts.push_back(static_cast<int32_t>(wide.size()));
    const auto unitOf = [&](int32_t Item, int32_t Char) {
      const size_t k = static_cast<size_t>(Item - First);
      const int32_t n = starts[k + 1] - starts[k];
      return starts[k] + std::clamp(texts[k].ToUnit(FDoc, Item, Char), 0, n);
    };
    // The item that holds unit U (for an end, the one that holds the unit before it).
    const auto itemAt = [&](int32_t U, bool End) {
      size_t k =
          static_cast<size_t>(std::upper_bound(starts.begin(), starts.end() - 1, End ? U - 1 : U) - starts.begin());
      k = std::clamp<size_t>(k, 1, texts.size());
      return static_cast<int32_t>(k - 1);
    };
    const auto delimiterAt = [&](int32_t U) {
      const int32_t k = itemAt(U, false);
      return IsDelimiter(wide[static_cast<size_t>(U)], FDoc.StyleCodePage(FDoc.ItemStyleNo(First + k)));
    };
    const int32_t n = static_cast<int32_t>(wide.size());
    const int32_t from = std::clamp(unitOf(FromItem, FromChar), 0, n);
    const int32_t to = ToItem < 0 ? n : std::clamp(unitOf(ToItem, ToChar), from, n);
    const int32_t m = static_cast<int32_t>(FPattern.size());
    GUnitsRead += to - from;
    int32_t found = -1;
    for (int32_t pos = from; m > 0 && pos + m <= to;) {
      const size_t at =
          std::u16string_view(folded).substr(0, static_cast<size_t>(to)).find(FPattern, static_cast<size_t>(pos));
      if (at == std::u16string_view::npos) break;
      const int32_t s = static_cast<int32_t>(at), e = s + m;
      const bool pairCut =
          (s > 0 && U16_IS_LEAD(wide[static_cast<size_t>(s - 1)]) && U16_IS_TRAIL(wide[static_cast<size_t>(s)])) ||
          (e < n && U16_IS_LEAD(wide[static_cast<size_t>(e - 1)]) && U16_IS_TRAIL(wide[static_cast<size_t>(e)]));
      const bool okStart = s == from || delimiterAt(s - 1);
      const bool okEnd = e == to || delimiterAt(e);
      if (!pairCut && okStart && okEnd) {
        found = s;
        if (Down) break;
      }
      // A match that does not count is passed over whole, as in an item.
      pos = pairCut ? s + 1 : e;
    }
    if (found < 0) return false;
    const int32_t a = itemAt(found, false), b = itemAt(found + m, true);
    StartItem = First + a;
    StartChar = texts[static_cast<size_t>(a)].ToChar(found - starts[static_cast<size_t>(a)]);
    EndItem = First + b;
    EndChar = texts[static_cast<size_t>(b)].ToChar(found + m - starts[static_cast<size_t>(b)]);
    return true;
  }

  bool Plain() const { return !FRegex; }

private:
  // Expressions that look only ahead, down, without whole words, keep what follows a match.
  bool KeepsMatches() const { return FRegex && FPrepared.LooksOnlyAhead && !FWholeWord; }

  // The kept match for a search from From in the item: 1 found (Start 1-based), 0 none left,
  // -1 nothing kept for it.
  int TakeKept(int32_t ItemNo, int32_t From, TRVCodePage Cp, int32_t &Start, int32_t &Length) {
    TKeptMatches &k = GKept;
    if (k.Doc != &FDoc || k.ItemNo != ItemNo || k.Generation != FPrepared.Generation || k.From != From || k.Cp != Cp ||
        k.UnitBytes != ((FDoc.ItemAt(ItemNo)->ItemOptions & rifUnicode) ? 2u : 1u))
      return -1;
    const std::string &raw = FDoc.ItemRawText(ItemNo);
    const size_t at = static_cast<size_t>(From - k.BytesFrom) * k.UnitBytes;
    if (raw.data() != k.Raw || raw.size() != k.RawSize || at > k.Bytes.size() ||
        std::string_view(raw).substr(static_cast<size_t>(k.BytesFrom) * k.UnitBytes + at, k.Bytes.size() - at) !=
            std::string_view(k.Bytes).substr(at)) {
      k.Clear();
      return -1;
    }
    if (k.Next >= k.Hits.size()) {
      const bool toEnd = k.ToEnd;
      k.Clear();
      return toEnd ? 0 : -1;
    }
    const auto [s, l] = k.Hits[k.Next++];
    k.From = s + l;
    Start = s + 1;
    Length = l;
    return 1;
  }

  // After a match [S, S + L) in Piece (the item's text from From on; ToEnd: to the item's
  // end): the matches that follow it there, kept for the next search from behind it.
  void KeepFollowing(std::u16string_view Piece, bool ToEnd, int32_t From, int32_t S, int32_t L, int32_t ItemNo,
                     TRVCodePage Cp) {
    TKeptMatches &k = GKept;
    k.Clear();
    k.Hits.clear();
    int32_t s = 0, l = 0, end = S + L;
    bool hitEnd = false;
    // Where the piece ends before the item, a match the engine found looking at that end
    // could differ in the whole text: it and those behind it are searched for again.
    while (FRegex->FindNext(s, l, ToEnd ? nullptr : &hitEnd) && !hitEnd) {
      GUnitsRead += s + l - end;
      end = s + l;
      if (l > 0) k.Hits.emplace_back(From + s, l);
    }
    GUnitsRead += static_cast<int32_t>(Piece.size()) - end;
    const std::string &raw = FDoc.ItemRawText(ItemNo);
    k.Doc = &FDoc;
    k.ItemNo = ItemNo;
    k.Raw = raw.data();
    k.RawSize = raw.size();
    k.Generation = FPrepared.Generation;
    k.UnitBytes = (FDoc.ItemAt(ItemNo)->ItemOptions & rifUnicode) ? 2 : 1;
    k.From = From + S + L;
    k.BytesFrom = k.From;
    const size_t a = std::min(raw.size(), static_cast<size_t>(k.From) * k.UnitBytes);
    const size_t b =
        std::clamp(static_cast<size_t>(From + static_cast<int32_t>(Piece.size())) * k.UnitBytes, a, raw.size());
    k.Bytes.assign(std::string_view(raw).substr(a, b - a));
    k.ToEnd = ToEnd;
    k.Cp = Cp;
    k.Next = 0;
  }

  // 1 found, 0 not found, -1 the item must be decoded whole.
  int MatchDown(TItemWindow &W, int32_t ItemNo, int32_t From, int32_t To, TRVCodePage Cp, int32_t &Start,
                int32_t &Length) {
    const bool fold = !FMatchCase && !FRegex;
    const int32_t len = To - From;
    // A short rest is read whole: a paragraph's next match is then found in one pass of the
    // matcher, never looked for again in a longer window. Searches that keep the matches
    // behind a hit read longer rests in pieces of that length too.
    int32_t step = len <= kWholeRest ? len : KeepsMatches() ? kWholeRest : kFirstWindow, pos = 0;
    if (!W.Extend(From, std::min(To, From + step))) return -1;
    for (;;) {
      const int32_t have = W.End() - From;
      const bool complete = have >= len;
      // ASCII text is compared letter by letter without case; other text is folded first.
      const bool asciiNoCase = fold && W.Ascii();
      const std::u16string_view piece = (fold && !asciiNoCase ? W.Folded() : std::u16string_view(W.Wide))
                                            .substr(0, static_cast<size_t>(std::min(have, len)));
      bool more = false;
      for (;;) {
        int32_t s = 0, l = 0, resume = pos;
        if (!FindFirst(piece, pos, complete, s, l, more, resume, asciiNoCase)) {
          pos = resume;
          break;
        }
        if (FWholeWord) {
          // Counts as a word only at delimiters or the piece's ends.
          const bool okStart = s == 0 || IsDelimiter(W.Wide[static_cast<size_t>(s - 1)], Cp);
          bool okEnd = s + l == len;
          if (!okEnd) {
            if (s + l >= have) { // the character behind is not read yet
              more = true;
              break;
            }
            okEnd = IsDelimiter(W.Wide[static_cast<size_t>(s + l)], Cp);
          }
          if (!(okStart && okEnd)) {
            pos = s + std::max(l, 1);
            continue;
          }
        }
        Start = From + s + 1;
        Length = l;
        if (To == W.Length() && KeepsMatches()) KeepFollowing(piece, complete, From, s, l, ItemNo, Cp);
        return 1;
      }
      if (!more || complete) return 0;
      step *= 4;
      if (!W.Extend(From, From + std::min<int64_t>(len, static_cast<int64_t>(have) + step))) return -1;
    }
  }

  // Up: the last of the non-overlapping matches from the piece's start.
  int MatchUp(TItemWindow &W, int32_t From, int32_t To, TRVCodePage Cp, int32_t &Start, int32_t &Length) {
    const bool fold = !FMatchCase && !FRegex;
    if (!FRegex && FPrepared.Borderless) {
      // Occurrences of a text without a border (no proper prefix that is also a suffix)
      // never overlap, so every one belongs to the matches taken from the start: the last
      // one is found reading back from the end, in windows growing four-fold.
      for (int64_t step = kFirstWindow;; step *= 4) {
        const int32_t a = static_cast<int32_t>(std::max<int64_t>(From, To - step));
        const int32_t context = a > From ? a - 1 : a; // the unit before, for word and pair tests
        W.Reset();
        if (!W.Extend(context, To)) return -1;
        const bool asciiNoCase = fold && W.Ascii();
        const std::u16string_view piece = fold && !asciiNoCase ? W.Folded() : std::u16string_view(W.Wide);
        int32_t found = -1, foundLen = 0;
        for (int32_t pos = a - context;;) {
          int32_t s = 0, l = 0, resume = 0;
          bool more = false;
          if (!FindFirst(piece, pos, true, s, l, more, resume, asciiNoCase)) break;
          const auto okStart = [&] {
            return context + s == From || IsDelimiter(W.Wide[static_cast<size_t>(s - 1)], Cp);
          };
          const auto okEnd = [&] {
            return context + s + l == To || IsDelimiter(W.Wide[static_cast<size_t>(s + l)], Cp);
          };
          if (!FWholeWord || (okStart() && okEnd())) {
            found = s;
            foundLen = l;
          }
          pos = s + std::max(l, 1);
        }
        if (found >= 0) {
          Start = context + found + 1;
          Length = foundLen;
          return 1;
        }
        if (a == From) return 0;
      }
    }
    if (!W.Extend(From, To)) return -1;
    const std::u16string_view piece = fold ? W.Folded() : std::u16string_view(W.Wide);
    const int32_t found = LastMatch(piece, W.Wide, Cp, Length);
    if (found < 0) return 0;
    Start = From + found + 1;
    return 1;
  }

  // The last whole-word-checked match in Piece (Wide: its unfolded text), or -1.
  int32_t LastMatch(std::u16string_view Piece, std::u16string_view Wide, TRVCodePage Cp, int32_t &Length) {
    int32_t found = -1;
    for (int32_t pos = 0;;) {
      int32_t s = 0, l = 0, resume = 0;
      bool more = false;
      if (!FindFirst(Piece, pos, true, s, l, more, resume)) break;
      if (!FWholeWord || IsWord(Wide, s, l, Cp)) {
        found = s;
        Length = l;
      }
      pos = s + std::max(l, 1);
    }
    return found;
  }

  // Items decoded whole: the mapping between characters and units is worked out by
  // conversion.
  bool MatchWhole(int32_t ItemNo, int32_t FromChar, int32_t ToChar, bool Down, TRVCodePage Cp, int32_t &Start,
                  int32_t &Length) {
    TItemText t(FDoc, ItemNo, !FMatchCase && !FRegex);
    const int32_t n = static_cast<int32_t>(t.Wide.size());
    const int32_t from = std::clamp(t.ToUnit(FDoc, ItemNo, FromChar), 0, n);
    const int32_t to = std::clamp(ToChar < 0 ? n : t.ToUnit(FDoc, ItemNo, ToChar), from, n);
    if (from >= to && !FRegex) return false;
    const auto cut = [&](const std::u16string &S) {
      return std::u16string_view(S).substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    };
    const std::u16string_view piece = cut(FRegex || FMatchCase ? t.Wide : t.Folded);
    int32_t found = -1, foundLen = 0;
    if (Down) {
      for (int32_t pos = 0;;) {
        int32_t s = 0, l = 0, resume = 0;
        bool more = false;
        if (!FindFirst(piece, pos, true, s, l, more, resume)) break;
        if (!FWholeWord || IsWord(cut(t.Wide), s, l, Cp)) {
          found = s;
          foundLen = l;
          break;
        }
        pos = s + std::max(l, 1);
      }
    } else {
      found = LastMatch(piece, cut(t.Wide), Cp, foundLen);
    }
    if (found < 0) return false;
    const int32_t a = t.ToChar(from + found), b = t.ToChar(from + found + foundLen);
    Start = a + 1;
    Length = b - a;
    return true;
  }

  // Units [S, S + L) of Wide are a whole word: delimiters or Wide's ends on both sides.
  bool IsWord(std::u16string_view Wide, int32_t S, int32_t L, TRVCodePage Cp) {
    return (S == 0 || IsDelimiter(Wide[static_cast<size_t>(S - 1)], Cp)) &&
           (S + L == static_cast<int32_t>(Wide.size()) || IsDelimiter(Wide[static_cast<size_t>(S + L)], Cp));
  }

  // The delimiters as characters: what each delimiter byte stands for in the item's code
  // page (the word walk reads item text in that code page), so that curly quotes and the
  // no-break space separate words in single-byte and in Unicode items alike.
  bool IsDelimiter(char16_t U, TRVCodePage Cp) {
    if (FDelimiterBytes.empty()) FDelimiterBytes = FDoc.GetDelimiters();
    return DelimiterSet(FDelimiterBytes, Cp).find(U) != std::u16string::npos;
  }
  static const std::u16string &DelimiterSet(const std::string &Bytes, TRVCodePage Cp) {
    return RVDelimiterChars(Bytes, Cp);
  }

  // False when the item's characters [FromChar, ToChar) cannot hold the pattern anywhere; a
  // cheap test on the stored bytes for case-sensitive plain searches, which spares decoding
  // text without a match.
  bool MayHold(int32_t ItemNo, int32_t FromChar, int32_t ToChar) {
    if (FPatternBytes.empty()) return true;
    std::string_view raw = FDoc.ItemRawText(ItemNo);
    if (FDoc.ItemAt(ItemNo)->ItemOptions & rifUnicode) {
      raw = raw.substr(0, raw.size() & ~size_t(1));
      const size_t a = std::min(raw.size(), static_cast<size_t>(std::max(FromChar, 0)) * 2);
      const size_t b = ToChar < 0 ? raw.size() : std::clamp(static_cast<size_t>(ToChar) * 2, a, raw.size());
      raw = raw.substr(a, b - a);
      // A match is a run of whole UTF-16LE code units: at an even byte offset.
      for (size_t at = raw.find(FPatternBytes); at != std::string_view::npos; at = raw.find(FPatternBytes, at + 1))
        if (at % 2 == 0) return true;
      return false;
    }
    // Offsets of single-byte items are bytes.
    const size_t a = std::min(raw.size(), static_cast<size_t>(std::max(FromChar, 0)));
    const size_t b = ToChar < 0 ? raw.size() : std::clamp(static_cast<size_t>(ToChar), a, raw.size());
    raw = raw.substr(a, b - a);
    // ASCII text decodes to itself; other single-byte text may decode to anything.
    if (FPatternAscii && raw.find(FPatternNarrow) != std::string_view::npos) return true;
    return !IsAscii(raw);
  }

  // The first match at or after From in Piece. When Piece is not Complete (more text
  // follows it), a match that more text could change is not given: More is set instead,
  // and Resume tells where the search may go on once more text is there.
  bool FindFirst(std::u16string_view Piece, int32_t From, bool Complete, int32_t &Start, int32_t &Length, bool &More,
                 int32_t &Resume, bool AsciiNoCase = false) {
    const int32_t n = static_cast<int32_t>(Piece.size());
    More = false;
    Resume = From;
    if (FRegex) {
      // An empty match selects nothing: look on behind it.
      for (int32_t pos = From; pos <= n;) {
        bool hitEnd = false;
        if (!FRegex->Valid()) return false;
        const bool found = FRegex->Find(Piece, pos, Start, Length, Complete ? nullptr : &hitEnd);
        GUnitsRead += (found ? Start + Length : n) - pos;
        if (hitEnd) {
          More = true;
          Resume = pos;
          return false;
        }
        if (!found) return false;
        if (Length > 0) return true;
        pos = Start + 1;
      }
      return false;
    }
    const int32_t m = static_cast<int32_t>(FPattern.size());
    for (int32_t pos = From; pos + m <= n;) {
      const size_t at = AsciiNoCase ? FindAsciiNoCase(Piece, static_cast<size_t>(pos))
                                    : Piece.find(FPattern, static_cast<size_t>(pos));
      if (at == std::u16string_view::npos) break;
      const int32_t s = static_cast<int32_t>(at);
      GUnitsRead += s + m - pos;
      if (!Complete && s + m >= n) { // the unit behind decides about a surrogate pair
        More = true;
        Resume = s;
        return false;
      }
      // Never between the two units of a surrogate pair.
      const bool badStart =
          s > 0 && U16_IS_LEAD(Piece[static_cast<size_t>(s - 1)]) && U16_IS_TRAIL(Piece[static_cast<size_t>(s)]);
      const bool badEnd = s + m < n && U16_IS_LEAD(Piece[static_cast<size_t>(s + m - 1)]) &&
                          U16_IS_TRAIL(Piece[static_cast<size_t>(s + m)]);
      if (!badStart && !badEnd) {
        Start = s;
        Length = m;
        return true;
      }
      pos = s + 1;
    }
    if (!Complete) {
      More = true;
      Resume = std::max(From, n - m + 1);
    }
    return false;
  }

  // The first occurrence at or after From of the (folded) pattern in ASCII text, ASCII
  // letters compared without case. A pattern with other characters is not in ASCII text.
  size_t FindAsciiNoCase(std::u16string_view Text, size_t From) const {
    const size_t m = FPattern.size(), n = Text.size();
    if (!FPatternAsciiFolded || m == 0 || m > n) return std::u16string_view::npos;
    const auto lower = [](char16_t U) {
      return static_cast<char16_t>(U + (static_cast<char16_t>(U - u'A') < 26 ? 32 : 0));
    };
    const char16_t first = FPattern[0];
    // A lower-case letter and its capital differ only in bit 0x20.
    const char16_t mask = first >= u'a' && first <= u'z' ? 0x20 : 0;
    for (size_t i = From; i + m <= n; ++i) {
      if (static_cast<char16_t>(Text[i] | mask) != first) continue;
      size_t k = 1;
      while (k < m && lower(Text[i + k]) == FPattern[k]) ++k;
      if (k == m) return i;
    }
    return std::u16string_view::npos;
  }

  static constexpr int32_t kFirstWindow = 128;            // units read first; each further read takes four times more
  static constexpr int32_t kWholeRest = 4 * kFirstWindow; // a rest up to this long is read at once

  TCustomRVFormattedData &FDoc;
  bool FMatchCase, FWholeWord;
  const TPrepared &FPrepared;
  const std::u16string &FPattern;
  TRVRegexMatcher *FRegex;
  const std::string &FPatternBytes;  // the pattern as UTF-16LE bytes (case-sensitive plain search only)
  const std::string &FPatternNarrow; // the pattern as ASCII bytes, when it is all ASCII
  bool FPatternAscii;
  bool FPatternAsciiFolded;    // the pattern (folded unless MatchCase) is all ASCII
  std::string FDelimiterBytes; // the document's delimiters, asked for at the first whole-word test
};

} // namespace

int64_t TextSearchUnitsRead() { return GUnitsRead; }

// ---------------------------------------------------------------------------------------
// Search.

void TCustomRVFormattedData::GetSearchStart(bool Down, int32_t &ItemNo, int32_t &Offset) {
  if (HasSelection(true, false)) {
    // The selection's end point as made, not normalised (a backward hit is selected from
    // its end to its start); only that end is mapped to an item position.
    DrawItemToItemOffset(SelEndDrawItem, SelEndOffset, ItemNo, Offset);
  } else if (Down) {
    ItemNo = GetFirstVisibleItem();
    Offset = ItemNo >= 0 ? ItemStartOffset(ItemNo) : 0;
  } else {
    ItemNo = GetLastVisibleItem();
    Offset = ItemNo >= 0 ? ItemEndOffset(ItemNo) + 1 : 0;
  }
  if (ItemNo < 0) ItemNo = 0;
}

namespace {

// Searches the cells of Table from Cell (at Loc) on, in reading order (Down) or backwards.
// Cells entered afresh lose a selection left over from an earlier search, so that each is
// searched whole; only the starting cell of a continued search (KeepFirst) keeps its own.
// A cell is searched once, even when the walk comes back to it through a spanned position.
// On a hit the table chooses the cell and the document remembers the table as the item
// holding the selection.
bool SearchCells(TCustomRVFormattedData &Doc, TRVTableItemInfo &Table, TRVTableStoreSubRVData &Loc,
                 TRVTableCellData *Cell, bool KeepFirst, bool Down, bool MatchCase, bool WholeWord,
                 const std::string &Text) {
  std::vector<TRVTableCellData *> seen;
  for (bool first = true; Cell; Cell = Table.GetCellSubDocument(Down ? 4 : 5, Loc), first = false) {
    if (std::find(seen.begin(), seen.end(), Cell) != seen.end()) continue;
    seen.push_back(Cell);
    auto *target = dynamic_cast<TCustomRVFormattedData *>(Cell->GetEditingDocument());
    if (!target) continue;
    if (!(first && KeepFirst)) target->Deselect();
    if (target->FindText(Down, MatchCase, WholeWord, Text, false)) {
      int32_t mr = -1, mc = -1;
      Table.RowList.GetMainCell(Loc.CellRow, Loc.CellCol, mr, mc);
      Table.ChooseCell(mr, mc);
      Doc.SetSubSelectionItem(&Table);
      // The cell holds the selection now: copying and further searches go there.
      Doc.AssignChosenData(Cell, &Table);
      return true;
    }
  }
  return false;
}

} // namespace

bool TCustomRVFormattedData::FindText(bool Down, bool MatchCase, bool WholeWord, const std::string &Text,
                                      bool RegExpr) {
  if (Text.size() < 2 || ItemCount() == 0) return false;
  TSearch search(*this, Text, MatchCase, WholeWord, RegExpr);
  const int32_t step = Down ? 1 : -1;
  int32_t start = 0, length = 0;
  int32_t i = -1, o = 0;
  // A whole word runs on across the text items of one paragraph (a change of style inside a
  // word): an item that shares its paragraph with other text items is searched with them. The
  // run of such items around item I in First .. Last; false when I stands alone.
  const bool runs = WholeWord && search.Plain();
  int32_t runFirst = 0, runLast = 0;
  const auto inRun = [&](int32_t I) {
    if (!runs) return false;
    runFirst = runLast = I;
    while (runFirst > 0 && !ItemStartsLine(runFirst) && ItemAt(runFirst - 1)->IsText()) --runFirst;
    while (runLast + 1 < ItemCount() && !ItemStartsLine(runLast + 1) && ItemAt(runLast + 1)->IsText()) ++runLast;
    return runLast > runFirst;
  };
  // Searches the run from item I's character C on (Down) or up to it; on a hit selects it.
  const auto searchRun = [&](int32_t I, int32_t C, bool WholeRun) {
    int32_t si = 0, sc = 0, ei = 0, ec = 0;
    const bool hit =
        Down
            ? search.MatchRun(runFirst, runLast, WholeRun ? runFirst : I, WholeRun ? 0 : C, -1, 0, true, si, sc, ei, ec)
            : search.MatchRun(runFirst, runLast, runFirst, 0, WholeRun ? -1 : I, C, false, si, sc, ei, ec);
    if (hit) SelectFoundRange(si, sc + 1, ei, ec + 1, !Down);
    return hit;
  };
  // A search continued inside a table: the cells from the chosen one on, then the items
  // behind (before) the table.
  TCustomRVItemInfo *holder = GetChosenItem();
  if (!holder) holder = PartialSelItem;
  if (auto *table = dynamic_cast<TRVTableItemInfo *>(holder)) {
    const int32_t at = IndexOfItem(table);
    if (at >= 0) {
      TRVTableStoreSubRVData loc(0, 0);
      TRVTableCellData *cell = table->GetCellSubDocument(Down ? 3 : 2, loc);
      if (cell && SearchCells(*this, *table, loc, cell, true, Down, MatchCase, WholeWord, Text)) return true;
      i = at + step;
      if (i < 0 || i >= ItemCount()) return false;
    }
  }
  if (i < 0) {
    GetSearchStart(Down, i, o);
    if (i < 0 || i >= ItemCount()) return false;
    if (ItemAt(i)->IsText() && inRun(i)) {
      if (searchRun(i, std::max(o - 1, 0), false)) return true;
      i = Down ? runLast + 1 : runFirst - 1;
    } else if (ItemAt(i)->IsText()) {
      const int32_t from = Down ? std::max(o - 1, 0) : 0;
      const int32_t to = Down ? -1 : std::max(o - 1, 0);
      if (search.Match(i, from, to, Down, start, length)) {
        SelectFoundText(i, start, length, !Down);
        return true;
      }
      i += step;
    }
  }
  for (; i >= 0 && i < ItemCount(); i += step) {
    TCustomRVItemInfo *item = ItemAt(i);
    if (!item->IsText()) {
      if (auto *table = dynamic_cast<TRVTableItemInfo *>(item)) {
        TRVTableStoreSubRVData loc(0, 0);
        if (TRVTableCellData *cell = table->GetCellSubDocument(Down ? 0 : 1, loc))
          if (SearchCells(*this, *table, loc, cell, false, Down, MatchCase, WholeWord, Text)) return true;
      }
      continue;
    }
    if (inRun(i)) {
      if (searchRun(i, 0, true)) return true;
      i = Down ? runLast : runFirst;
      continue;
    }
    if (search.Match(i, 0, -1, Down, start, length)) {
      SelectFoundText(i, start, length, !Down);
      return true;
    }
  }
  return false;
}
