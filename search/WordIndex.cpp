#include "search/WordIndex.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/rooms/ACRWorkers.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "search/DocumentWords.h"

namespace {

constexpr std::array<std::string_view, 21> StopWords{"and",  "any",   "are",  "for",  "have", "its",  "like",
                                                     "must", "not",   "only", "that", "the",  "this", "was",
                                                     "what", "where", "who",  "with", "you",  "your", "youre"};

} // namespace

bool TMemoryWordIndexTables::LocateWord(std::string_view Word, int32_t &Id) {
  // The rows may have been set directly (a load): key those not keyed yet; the first row of a
  // text wins, as a locate finds it.
  if (FKeyedRows > WordList.size()) {
    FByWordText.clear();
    FKeyedRows = 0;
  }
  for (; FKeyedRows < WordList.size(); ++FKeyedRows) {
    plat::AnsiCompareKey(WordList[FKeyedRows].WordText, FKey);
    FByWordText.emplace(FKey, WordList[FKeyedRows].Id);
  }
  plat::AnsiCompareKey(Word, FKey);
  const auto it = FByWordText.find(FKey);
  if (it == FByWordText.end()) return false;
  Id = it->second;
  return true;
}

int32_t TMemoryWordIndexTables::AppendWord(std::string_view Word) {
  WordList.push_back({++FLastWordId, std::string(Word), 1});
  return FLastWordId;
}

void TMemoryWordIndexTables::AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) {
  WordLex.push_back({++FLastLexId, NoteId, WordId, 0, WrdPosition});
}

void TMemoryWordIndexTables::LoadFromFiles(const std::string &WordFile, const std::string &LexFile) {
  FActive = false;
  if (!OnLoad) throw Exception("word index files cannot be read");
  FByWordText.clear();
  FKeyedRows = 0;
  OnLoad(*this, WordFile, LexFile);
  FLastWordId = WordList.empty() ? 0 : WordList.back().Id;
  FLastLexId = WordLex.empty() ? 0 : WordLex.back().Id;
}

void TMemoryWordIndexTables::SaveToFiles(const std::string &WordFile, const std::string &LexFile) {
  if (!OnSave) throw Exception("word index files cannot be written");
  OnSave(*this, WordFile, LexFile);
}

std::vector<int32_t> TMemoryWordIndexTables::OccurrenceNoteIds() {
  std::vector<int32_t> ids;
  for (const TWordLexRow &r : WordLex) ids.push_back(r.NoteId);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool TWordIndexContent::LocateWord(std::string_view Word, int32_t &Id) {
  // Words may have been set directly: key those not keyed yet; the first of a text wins.
  if (FKeyedWords > Words.size()) {
    FByWordText.clear();
    FKeyedWords = 0;
  }
  for (; FKeyedWords < Words.size(); ++FKeyedWords) {
    plat::AnsiCompareKey(Words[FKeyedWords], FKey);
    FByWordText.emplace(FKey, static_cast<int32_t>(FKeyedWords + 1));
  }
  plat::AnsiCompareKey(Word, FKey);
  const auto it = FByWordText.find(FKey);
  if (it == FByWordText.end()) return false;
  Id = it->second;
  return true;
}

int32_t TWordIndexContent::AppendWord(std::string_view Word) {
  Words.emplace_back(Word);
  return static_cast<int32_t>(Words.size());
}

void TWordIndexContent::AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) {
  if (OccurrenceLists.empty()) OccurrenceLists.emplace_back();
  OccurrenceLists.back().push_back({NoteId, WordId, WrdPosition});
}

int64_t TWordIndexContent::OccurrenceCount() const {
  int64_t n = 0;
  for (const auto &l : OccurrenceLists) n += static_cast<int64_t>(l.size());
  return n;
}

void TWordIndexContent::AppendInBulk(const std::vector<std::string> &NewWords,
                                     const std::vector<TWordIndexOccurrence> &NewOccurrences) {
  if (!Words.empty() || OccurrenceCount() != 0) {
    IWordIndexTables::AppendInBulk(NewWords, NewOccurrences);
    return;
  }
  Words = NewWords;
  OccurrenceLists.assign(1, NewOccurrences);
}

void TWordIndexContent::TakeInBulk(const std::vector<std::string> &NewWords,
                                   std::vector<TWordIndexOccurrence> &&NewOccurrences) {
  if (!Words.empty() || OccurrenceCount() != 0) {
    IWordIndexTables::AppendInBulk(NewWords, NewOccurrences);
    return;
  }
  Words = NewWords;
  OccurrenceLists.clear();
  OccurrenceLists.push_back(std::move(NewOccurrences));
}

void TWordIndexContent::TakeListsInBulk(const std::vector<std::string> &NewWords,
                                        std::vector<std::vector<TWordIndexOccurrence>> &&Lists) {
  if (!Words.empty() || OccurrenceCount() != 0) {
    TWordIndexGatherer joined;
    joined.TakeOccurrences(Lists);
    IWordIndexTables::AppendInBulk(NewWords, joined.Occurrences);
    return;
  }
  Words = NewWords;
  OccurrenceLists = std::move(Lists);
}

void TWordIndexContent::LoadFromFiles(const std::string &, const std::string &) {
  throw Exception("a word index build's content is not read from files");
}

void TWordIndexContent::SaveToFiles(const std::string &, const std::string &) {
  throw Exception("a word index build's content is not written to files");
}

std::vector<int32_t> TWordIndexContent::OccurrenceNoteIds() {
  std::vector<int32_t> ids;
  ids.reserve(static_cast<std::size_t>(OccurrenceCount()));
  for (const auto &l : OccurrenceLists)
    for (const TWordIndexOccurrence &o : l) ids.push_back(o.NoteId);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void TWordIndexContent::ForEachWordRow(const std::function<bool(const TWordListRow &)> &Row) {
  for (std::size_t i = 0; i < Words.size(); ++i)
    if (!Row({static_cast<int32_t>(i + 1), Words[i], 1})) return;
}

void TWordIndexContent::ForEachOccurrenceRow(const std::function<bool(const TWordLexRow &)> &Row) {
  int32_t id = 0;
  for (const auto &l : OccurrenceLists)
    for (const TWordIndexOccurrence &o : l)
      if (!Row({++id, o.NoteId, o.WordId, 0, o.WrdPosition})) return;
}

namespace {

// The words of both sides of a comparison by their comparison form (AnsiCompareText): a number
// per form, counted from 0 in the order met.
class TWordForms {
public:
  // The form's number, and whether it was met before.
  int32_t Of(std::string_view Word, bool &Met) {
    plat::AnsiCompareKey(Word, FKey);
    const auto [it, added] = FForms.emplace(FKey, static_cast<int32_t>(FForms.size()));
    Met = !added;
    return it->second;
  }

private:
  std::unordered_map<std::u16string, int32_t> FForms;
  std::u16string FKey;
};

// An occurrence as compared: the word as its form's number.
bool ComparedLess(const TWordIndexOccurrence &A, const TWordIndexOccurrence &B) {
  if (A.NoteId != B.NoteId) return A.NoteId < B.NoteId;
  if (A.WrdPosition != B.WrdPosition) return A.WrdPosition < B.WrdPosition;
  return A.WordId < B.WordId;
}

bool ComparedEqual(const TWordIndexOccurrence &A, const TWordIndexOccurrence &B) {
  return A.NoteId == B.NoteId && A.WrdPosition == B.WrdPosition && A.WordId == B.WordId;
}

} // namespace

bool SameWordIndexContent(IWordIndexTables &Tables, TWordIndexContent &&Built, std::string *NotFound) {
  std::vector<std::vector<TWordIndexOccurrence>> &lists = Built.OccurrenceLists;
  const int64_t count = Built.OccurrenceCount();
  if (Tables.OccurrenceCount() != count) return false;
  // Each side's words by form; a form twice in one list differs (a locate finds one of them only).
  TWordForms forms;
  bool met = false;
  for (std::size_t i = 0; i < Built.Words.size(); ++i)
    if (forms.Of(Built.Words[i], met) != static_cast<int32_t>(i) || met) return false;
  std::unordered_map<int32_t, int32_t> formOfId; // the tables' word id -> form
  std::vector<bool> tableForms;                  // by form: met in the tables' list
  bool same = true;
  Tables.ForEachWordRow([&](const TWordListRow &W) {
    const int32_t form = forms.Of(W.WordText, met);
    if (static_cast<std::size_t>(form) >= tableForms.size()) tableForms.resize(static_cast<std::size_t>(form) + 1);
    same = !tableForms[static_cast<std::size_t>(form)] && formOfId.emplace(W.Id, form).second;
    tableForms[static_cast<std::size_t>(form)] = true;
    return same;
  });
  if (!same) return false;
  // The build's occurrences with their words as forms, in place; the words that occur.
  std::vector<bool> occurs(Built.Words.size());
  for (auto &l : lists)
    for (TWordIndexOccurrence &o : l) {
      if (o.WordId < 1 || static_cast<std::size_t>(o.WordId) > Built.Words.size()) return false;
      o.WordId -= 1;
      occurs[static_cast<std::size_t>(o.WordId)] = true;
    }
  // With the rows alike, each word that occurs must be found as the search finds it (LocateWord,
  // through the tables' index on the word text) at its own row: a damaged page of that index can
  // hide a word from the search while every row agrees.
  const auto foundAsSearched = [&] {
    for (std::size_t i = 0; i < Built.Words.size(); ++i) {
      if (!occurs[i]) continue;
      int32_t id = 0;
      const auto it = Tables.LocateWord(Built.Words[i], id) ? formOfId.find(id) : formOfId.end();
      if (it != formOfId.end() && it->second == static_cast<int32_t>(i)) continue;
      if (NotFound) *NotFound = Built.Words[i];
      return false;
    }
    return true;
  };
  const auto compared = [&](const TWordLexRow &R, TWordIndexOccurrence &Out) {
    const auto it = formOfId.find(R.WordId);
    if (it == formOfId.end()) return false;
    Out = {R.NoteId, it->second, R.WrdPosition};
    return true;
  };
  // The rows in the build's order (a pair of this build): one pass, nothing more held.
  std::size_t list = 0, at = 0;
  int64_t rows = 0;
  bool inOrder = true;
  Tables.ForEachOccurrenceRow([&](const TWordLexRow &R) {
    TWordIndexOccurrence o;
    if (!compared(R, o)) return same = false;
    while (list < lists.size() && at == lists[list].size()) {
      ++list;
      at = 0;
    }
    inOrder = list < lists.size() && ComparedEqual(o, lists[list][at]);
    at += inOrder;
    rows += inOrder;
    return inOrder;
  });
  if (!same) return false;
  if (inOrder && rows == count) return foundAsSearched();
  // In another order: each row is matched with an equal occurrence of the build not matched yet,
  // found in the build's occurrences joined and sorted; the counts are equal, so all matched is
  // the same.
  std::vector<TWordIndexOccurrence> built;
  if (lists.size() == 1) {
    built.swap(lists.front());
  } else {
    built.reserve(static_cast<std::size_t>(count));
    for (auto &l : lists) {
      built.insert(built.end(), l.begin(), l.end());
      std::vector<TWordIndexOccurrence>().swap(l);
    }
  }
  std::sort(built.begin(), built.end(), ComparedLess);
  std::vector<bool> matched(built.size());
  rows = 0;
  Tables.ForEachOccurrenceRow([&](const TWordLexRow &R) {
    TWordIndexOccurrence o;
    if (!compared(R, o)) return same = false;
    auto it = std::lower_bound(built.begin(), built.end(), o, ComparedLess);
    while (it != built.end() && ComparedEqual(*it, o) && matched[static_cast<std::size_t>(it - built.begin())]) ++it;
    if (it == built.end() || !ComparedEqual(*it, o)) return same = false;
    matched[static_cast<std::size_t>(it - built.begin())] = true;
    ++rows;
    return true;
  });
  return same && rows == count && foundAsSearched();
}

bool SameWordIndexContent(IWordIndexTables &A, IWordIndexTables &B) {
  TWordIndexContent a;
  std::unordered_map<int32_t, int32_t> idOf; // A's word id -> a's
  bool whole = true;
  A.ForEachWordRow([&](const TWordListRow &W) {
    a.Words.push_back(W.WordText);
    return whole = idOf.emplace(W.Id, static_cast<int32_t>(a.Words.size())).second;
  });
  std::vector<TWordIndexOccurrence> &occurrences = a.OccurrenceLists.emplace_back();
  occurrences.reserve(static_cast<std::size_t>(std::max<int64_t>(A.OccurrenceCount(), 0)));
  if (whole)
    A.ForEachOccurrenceRow([&](const TWordLexRow &R) {
      const auto it = idOf.find(R.WordId);
      if (it == idOf.end()) return whole = false;
      occurrences.push_back({R.NoteId, it->second, R.WrdPosition});
      return true;
    });
  return whole && A.OccurrenceCount() == B.OccurrenceCount() && SameWordIndexContent(B, std::move(a));
}

bool IsWordIndexStopWord(std::string_view Word) {
  // The stop words are 3 to 5 letters long.
  if (Word.size() < 3 || Word.size() > 5) return false;
  char lower[5];
  for (std::size_t i = 0; i < Word.size(); ++i) {
    const char c = Word[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view w(lower, Word.size());
  for (std::string_view s : StopWords)
    if (w == s) return true;
  return false;
}

void IWordIndexTables::AppendInBulk(const std::vector<std::string> &Words,
                                    const std::vector<TWordIndexOccurrence> &Occurrences) {
  std::vector<int32_t> ids(Words.size());
  for (std::size_t i = 0; i < Words.size(); ++i)
    if (!LocateWord(Words[i], ids[i])) ids[i] = AppendWord(Words[i]);
  for (const TWordIndexOccurrence &o : Occurrences)
    AppendOccurrence(o.NoteId, ids[static_cast<std::size_t>(o.WordId - 1)], o.WrdPosition);
}

void IWordIndexTables::TakeInBulk(const std::vector<std::string> &Words,
                                  std::vector<TWordIndexOccurrence> &&Occurrences) {
  const std::vector<TWordIndexOccurrence> taken = std::move(Occurrences);
  AppendInBulk(Words, taken);
}

void IWordIndexTables::TakeListsInBulk(const std::vector<std::string> &Words,
                                       std::vector<std::vector<TWordIndexOccurrence>> &&Lists) {
  TWordIndexGatherer joined;
  joined.TakeOccurrences(Lists);
  TakeInBulk(Words, std::move(joined.Occurrences));
}

TWordIndexGatherer::TWordIndexGatherer() {
  char16_t fold[256];
  FHasTable = plat::AnsiCompareKeyTable(fold);
  if (!FHasTable) return;
  for (int b = 0; b < 256; ++b) {
    int first = 0;
    while (fold[first] != fold[b]) ++first;
    FCanonical[b] = static_cast<unsigned char>(first);
  }
}

std::vector<int32_t> TWordIndexGatherer::JoinedIds(const TWordIndexGatherer &Later) {
  std::vector<int32_t> ids(Later.Words.size() + 1, 0);
  // The comparison forms and their hashes come with Later's words (made alike in one process).
  const bool sameForms = Later.FHasTable == FHasTable && Later.FKeys.size() == Later.Words.size() &&
                         Later.FHashes.size() == Later.Words.size();
  for (std::size_t i = 0; i < Later.Words.size(); ++i) {
    if (sameForms) {
      ids[i + 1] = IdOfKey(Later.Words[i], Later.FKeys[i], Later.FHashes[i]);
      continue;
    }
    ids[i + 1] = WordId(Later.Words[i]);
  }
  return ids;
}

void TWordIndexGatherer::Append(const TWordIndexGatherer &Later) {
  const std::vector<int32_t> ids = JoinedIds(Later);
  for (const TWordIndexOccurrence &o : Later.Occurrences)
    Occurrences.push_back({o.NoteId, ids[static_cast<std::size_t>(o.WordId)], o.WrdPosition});
}

void TWordIndexGatherer::JoinWords(TWordIndexGatherer &Later) {
  const std::vector<int32_t> ids = JoinedIds(Later);
  for (TWordIndexOccurrence &o : Later.Occurrences) o.WordId = ids[static_cast<std::size_t>(o.WordId)];
}

void TWordIndexGatherer::TakeOccurrences(std::vector<std::vector<TWordIndexOccurrence>> &Lists) {
  std::size_t total = Occurrences.size();
  for (const auto &l : Lists) total += l.size();
  std::vector<TWordIndexOccurrence> all;
  all.reserve(total);
  // Mapped in at once (in huge pages where it can be), not a page fault every 340 occurrences.
  ACRPrefaultForWrite(all.data(), total * sizeof(TWordIndexOccurrence));
  all.insert(all.end(), Occurrences.begin(), Occurrences.end());
  std::vector<TWordIndexOccurrence>().swap(Occurrences);
  for (auto &l : Lists) {
    all.insert(all.end(), l.begin(), l.end());
    std::vector<TWordIndexOccurrence>().swap(l);
  }
  Occurrences.swap(all);
}

void TWordIndexGatherer::MakeKey(std::string_view Word) {
  if (FHasTable) {
    FKey.resize(Word.size());
    for (std::size_t i = 0; i < Word.size(); ++i)
      FKey[i] = static_cast<char>(FCanonical[static_cast<unsigned char>(Word[i])]);
  } else {
    plat::AnsiCompareKey(Word, FWideKey);
    FKey.assign(reinterpret_cast<const char *>(FWideKey.data()), FWideKey.size() * sizeof(char16_t));
  }
}

int32_t TWordIndexGatherer::WordId(std::string_view Word) {
  MakeKey(Word);
  return IdOfKey(Word, FKey, static_cast<uint32_t>(std::hash<std::string>{}(FKey)));
}

int32_t TWordIndexGatherer::IdOfKey(std::string_view Word, const std::string &Key, uint32_t Hash) {
  if (FSlots.size() < 2 * (FKeys.size() + 1)) {
    // Twice the room; every word placed again.
    std::vector<uint64_t> slots(std::max<std::size_t>(1 << 12, 2 * FSlots.size()), 0);
    const std::size_t mask = slots.size() - 1;
    for (uint64_t e : FSlots)
      if (e) {
        std::size_t i = static_cast<std::size_t>(e >> 32) & mask;
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = e;
      }
    FSlots.swap(slots);
  }
  const uint64_t hash = Hash;
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t e = FSlots[i];
    if (e == 0) {
      FKeys.push_back(Key);
      FHashes.push_back(Hash);
      Words.emplace_back(Word);
      const auto id = static_cast<int32_t>(Words.size());
      FSlots[i] = hash << 32 | static_cast<uint32_t>(id);
      return id;
    }
    if ((e >> 32) == hash) {
      const auto id = static_cast<int32_t>(static_cast<uint32_t>(e));
      if (FKeys[static_cast<std::size_t>(id - 1)] == Key) return id;
    }
  }
}

bool IsIndexedWord(std::string_view Word) {
  return Word.size() >= MinIndexedWordLength && Word.size() <= MaxIndexedWordLength && !IsWordIndexStopWord(Word);
}

TWordIndexEditor::TWordIndexEditor() = default;

int32_t TLEXWordEnumHelper::IndexEditor(TRVWordEnumEditor &Editor) {
  if (!Tables && !Gatherer) return Position;
  // The words as the linear search and the note view's search take them (DocumentSearchText).
  return IndexText(DocumentSearchText(Editor.TopDocument(), &ItemTextBytesRead));
}

int32_t TLEXWordEnumHelper::IndexText(std::u16string_view Text) {
  if (!Tables && !Gatherer) return Position;
  Position = 0;
  // Each word in the system code page; a word the page cannot hold counts for the position but
  // is not indexed: a search for it never asks the index (WordIndexCanHold).
  // A word of ASCII characters is its own bytes in a code page that keeps ASCII as it is (most
  // do): it is copied, not converted.
  const bool asciiAsIs = [] {
    std::u16string ascii(0x80, u'\0');
    for (char16_t c = 0; c < 0x80; ++c) ascii[c] = c;
    bool usedDefault = false;
    const std::string bytes = plat::UnicodeToCodePage(plat::CP_ACP, ascii, &usedDefault);
    return !usedDefault && std::equal(bytes.begin(), bytes.end(), ascii.begin(), ascii.end(),
                                      [](char B, char16_t C) { return static_cast<unsigned char>(B) == C; });
  }();
  std::string word;
  ForEachSearchWord(Text, [&](std::size_t Start, std::size_t Length) {
    Position = plat::WrapAdd32(Position, 1);
    const std::u16string_view units = Text.substr(Start, Length);
    if (asciiAsIs && std::all_of(units.begin(), units.end(), [](char16_t C) { return C < 0x80; })) {
      word.resize(units.size());
      std::transform(units.begin(), units.end(), word.begin(), [](char16_t C) { return static_cast<char>(C); });
      IndexWord(NoteId, Position, word);
      return;
    }
    bool usedDefault = false;
    word = plat::UnicodeToCodePage(plat::CP_ACP, units, &usedDefault);
    if (!usedDefault) IndexWord(NoteId, Position, word);
    else if (IsIndexedWord(word)) {
      ++WordsOutsideCodePage;
      WordsLeftOut.insert(plat::WideLowerCase(units));
    }
  });
  return Position;
}

bool TLEXWordEnumHelper::ProcessWord() {
  // Every word counts for the position, also one that is not indexed. The counter wraps as the
  // 32-bit counter it stands for.
  Position = plat::WrapAdd32(Position, 1);
  IndexWord(NoteId, Position, CurrentWord);
  return true;
}

void TLEXWordEnumHelper::IndexWord(int32_t ANoteId, int32_t APosition, const std::string &Word) {
  if (Gatherer) {
    if (IsIndexedWord(Word)) Gatherer->Add(ANoteId, APosition, Word);
    return;
  }
  if (!Tables || !IsIndexedWord(Word)) return;
  const int32_t wordId = GetWordId(Word);
  Tables->AppendOccurrence(ANoteId, wordId, APosition);
}

int32_t TLEXWordEnumHelper::GetWordId(const std::string &Word) {
  if (!Tables) return -1;
  int32_t id = 0;
  if (Tables->LocateWord(Word, id)) return id;
  return Tables->AppendWord(Word);
}

bool IsIndexedNote(const TWordIndexNote &Note) { return Note.NoteType == 2 && Note.HasBody && !Note.Protected; }

namespace {

// A batch ends after this many notes or UTF-16 units of text: small enough to keep every worker
// busy and little text held, large enough that handing it on costs nothing to speak of.
constexpr std::size_t BatchNotes = 32, BatchUnits = 1 << 18;

// The texts of a few notes in tree order, and what was gathered from them (with word ids of the
// batch's own, joined into the build's by TWordIndexGatherer::Append).
struct TNoteBatch {
  std::vector<std::pair<int32_t, std::u16string>> Texts; // note id, text
  std::size_t Units = 0;
  TWordIndexGatherer Words;
  std::unordered_set<std::u16string> WordsLeftOut; // outside the system code page, lower-cased
  std::exception_ptr Error;
  bool Gathered = false; // under the workers' lock while they run

  void Gather() {
    try {
      for (const auto &[noteId, text] : Texts) {
        TLEXWordEnumHelper helper;
        helper.NoteId = noteId;
        helper.Gatherer = &Words;
        helper.IndexText(text);
        WordsLeftOut.merge(helper.WordsLeftOut);
      }
    } catch (...) {
      Error = std::current_exception();
    }
    Texts = {};
    // Held until the build's end (TWordIndexGatherer::TakeOccurrences): without the slack.
    Words.Occurrences.shrink_to_fit();
  }
};

// Gathers batches on worker threads (none: on the adding thread) and hands them back in the
// order they were added. The batches touch nothing but themselves and the code page tables.
class TBatchGatherers {
public:
  explicit TBatchGatherers(int32_t Threads) {
    for (int32_t k = 0; k < Threads; ++k) FThreads.emplace_back([this] { Work(); });
  }
  ~TBatchGatherers() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    for (std::thread &t : FThreads) t.join();
  }
  // Twice as many batches held as there are workers: the adding thread waits for the oldest.
  bool Full() const { return FBatches.size() >= 2 * std::max<std::size_t>(FThreads.size(), 1); }
  void Add(std::unique_ptr<TNoteBatch> Batch) {
    if (FThreads.empty()) {
      Batch->Gather();
      Batch->Gathered = true;
      FBatches.push_back(std::move(Batch));
      return;
    }
    {
      std::lock_guard<std::mutex> g(FLock);
      FWaiting.push_back(Batch.get());
      FBatches.push_back(std::move(Batch));
    }
    FChanged.notify_all();
  }
  // The oldest batch once gathered (waiting for it when Wait); nullptr when none is held, or
  // without Wait when the oldest is not gathered yet.
  std::unique_ptr<TNoteBatch> TakeOldest(bool Wait) {
    std::unique_lock<std::mutex> g(FLock);
    if (FBatches.empty()) return nullptr;
    if (Wait) FChanged.wait(g, [this] { return FBatches.front()->Gathered; });
    if (!FBatches.front()->Gathered) return nullptr;
    std::unique_ptr<TNoteBatch> b = std::move(FBatches.front());
    FBatches.pop_front();
    return b;
  }

private:
  void Work() {
    for (;;) {
      TNoteBatch *b = nullptr;
      {
        std::unique_lock<std::mutex> g(FLock);
        FChanged.wait(g, [this] { return FStop || !FWaiting.empty(); });
        if (FStop) return;
        b = FWaiting.front();
        FWaiting.pop_front();
      }
      b->Gather();
      {
        std::lock_guard<std::mutex> g(FLock);
        b->Gathered = true;
      }
      FChanged.notify_all();
    }
  }

  std::vector<std::thread> FThreads;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStop = false;
  std::deque<std::unique_ptr<TNoteBatch>> FBatches; // in note order
  std::deque<TNoteBatch *> FWaiting;                // not yet taken by a worker
};

} // namespace

void BuildWordIndex(IWordIndexNoteSource &Source, IWordIndexTables &Tables, TWordIndexEditor &Editor,
                    int64_t *TextBytesRead, int64_t *WordsOutsideCodePage, int32_t Workers) {
  const int32_t workers = Workers > 0 ? Workers : ACRWorkers(4);
  TWordIndexGatherer gatherer;
  std::unordered_set<std::u16string> outside;
  // Each batch's occurrences, given the build's word ids in place, in note order: copied once
  // into one list of the exact size at the end (one list grown by doubling copied them again
  // and again and kept up to half its room as slack).
  std::vector<std::vector<TWordIndexOccurrence>> lists;
  {
    TBatchGatherers batches(workers > 1 ? workers : 0);
    const auto join = [&](std::unique_ptr<TNoteBatch> Batch) {
      if (Batch->Error) std::rethrow_exception(Batch->Error);
      gatherer.JoinWords(Batch->Words);
      lists.push_back(std::move(Batch->Words.Occurrences));
      outside.merge(Batch->WordsLeftOut);
    };
    auto batch = std::make_unique<TNoteBatch>();
    const auto handOn = [&] {
      if (batch->Texts.empty()) return;
      batches.Add(std::exchange(batch, std::make_unique<TNoteBatch>()));
      while (std::unique_ptr<TNoteBatch> b = batches.TakeOldest(batches.Full())) join(std::move(b));
    };
    const int32_t count = Source.NoteCount();
    for (int32_t i = 0; i < count; ++i) {
      const TWordIndexNote note = Source.IndexNote(i);
      if (!IsIndexedNote(note)) continue;
      Editor.ClearDocument();
      Source.LoadBodyIntoEditor(i, Editor);
      int64_t read = 0;
      std::u16string text = DocumentSearchText(Editor.TopDocument(), &read);
      if (TextBytesRead) *TextBytesRead += read;
      batch->Units += text.size();
      batch->Texts.emplace_back(note.NoteId, std::move(text));
      if (batch->Texts.size() >= BatchNotes || batch->Units >= BatchUnits) handOn();
    }
    handOn();
    while (std::unique_ptr<TNoteBatch> b = batches.TakeOldest(true)) join(std::move(b));
  }
  if (WordsOutsideCodePage) *WordsOutsideCodePage += static_cast<int64_t>(outside.size());
  // The occurrences are all in the batches' lists (the gatherer joined their words only).
  Tables.TakeListsInBulk(gatherer.Words, std::move(lists));
}
