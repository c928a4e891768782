#pragma once
// The word index: the words of the rich-text notes of a publication, one row per distinct word
// (table wordlist) and one row per indexed occurrence (table wordlex), and the walk that fills
// them. Qt-free. The tables are seen through IWordIndexTables.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVWordEnum.h"
#include "search/WordIndexPostings.h"

// One wordlex row as the build makes it ("ReleType" 0).
struct TWordIndexOccurrence {
  int32_t NoteId = 0;
  int32_t WordId = 0;
  int32_t WrdPosition = 0;
};

struct TWordListRow {
  int32_t Id = 0;
  std::string WordText;
  int32_t TotalCount = 1;
  friend bool operator==(const TWordListRow &, const TWordListRow &) = default;
};

struct TWordLexRow {
  int32_t Id = 0;
  int32_t NoteId = 0;
  int32_t WordId = 0;
  int32_t ReleType = 0;
  int32_t WrdPosition = 0;
  friend bool operator==(const TWordLexRow &, const TWordLexRow &) = default;
};

// The two tables of the word index, at the level the indexer and the phrase search use them.
class IWordIndexTables {
public:
  virtual ~IWordIndexTables() = default;
  // Both tables are open.
  virtual bool Active() const = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // wordlist: the id of the row whose "WordText" equals Word without regard to letter case.
  virtual bool LocateWord(std::string_view Word, int32_t &Id) = 0;
  // wordlist: appends "WordText" = Word, "TotalCount" = 1; the new row's AutoInc id.
  virtual int32_t AppendWord(std::string_view Word) = 0;
  // wordlex: appends one occurrence ("ReleType" 0).
  virtual void AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) = 0;
  // What the build gathered: Words[I] is word I + 1 of the occurrences' WordId (distinct without
  // regard to letter case). The tables end as LocateWord or AppendWord for each word in turn and
  // then AppendOccurrence for each occurrence in turn (with the word ids those gave) leave them,
  // which is what this base does; tables may do it in bulk.
  virtual void AppendInBulk(const std::vector<std::string> &Words,
                            const std::vector<TWordIndexOccurrence> &Occurrences);
  // AppendInBulk with the occurrences given over: tables may free them as soon as they hold what
  // they need of them (this base frees them afterwards).
  virtual void TakeInBulk(const std::vector<std::string> &Words, std::vector<TWordIndexOccurrence> &&Occurrences);
  // TakeInBulk with the occurrences given as lists to be taken in turn (a build's batches): this
  // base joins them into one list of the exact size, each freed once copied, and takes that.
  virtual void TakeListsInBulk(const std::vector<std::string> &Words,
                               std::vector<std::vector<TWordIndexOccurrence>> &&Lists);
  virtual int64_t WordCount() const = 0;
  virtual int64_t OccurrenceCount() const = 0;
  // The word index files: wordlist from/to WordFile, wordlex from/to LexFile. Loading raises
  // on any failure and leaves the tables closed.
  virtual void LoadFromFiles(const std::string &WordFile, const std::string &LexFile) = 0;
  virtual void SaveToFiles(const std::string &WordFile, const std::string &LexFile) = 0;
  // The occurrences summed up per word and note, kept with the tables (nullptr: these tables
  // keep none, and the phrase search runs its scripts).
  virtual TWordPostings *Postings() { return nullptr; }
  // The note ids of the occurrences, ascending, each once (the tables open).
  virtual std::vector<int32_t> OccurrenceNoteIds() = 0;
  // Every row of a table in table order, one at a time and none kept (the tables open): Row
  // answers false to stop.
  virtual void ForEachWordRow(const std::function<bool(const TWordListRow &)> &Row) = 0;
  virtual void ForEachOccurrenceRow(const std::function<bool(const TWordLexRow &)> &Row) = 0;
};

// What a build gives, held as it gives it: the words (Words[I] is word I + 1) and the
// occurrences (12 bytes each) in the lists they came in, with no table, index or postings. What
// a pair of files without a signature is compared with (SameWordIndexContent). The words are
// located without regard to letter case (AnsiCompareText), as in the tables; the file
// operations raise.
class TWordIndexContent : public IWordIndexTables {
public:
  bool Active() const override { return FActive; }
  void Open() override { FActive = true; }
  void Close() override { FActive = false; }
  bool LocateWord(std::string_view Word, int32_t &Id) override;
  int32_t AppendWord(std::string_view Word) override;
  void AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) override;
  // Into an empty content the words are copied and the occurrences kept as they come (given
  // over: not copied, nor joined).
  void AppendInBulk(const std::vector<std::string> &Words,
                    const std::vector<TWordIndexOccurrence> &Occurrences) override;
  void TakeInBulk(const std::vector<std::string> &Words, std::vector<TWordIndexOccurrence> &&Occurrences) override;
  void TakeListsInBulk(const std::vector<std::string> &Words,
                       std::vector<std::vector<TWordIndexOccurrence>> &&Lists) override;
  int64_t WordCount() const override { return static_cast<int64_t>(Words.size()); }
  int64_t OccurrenceCount() const override;
  void LoadFromFiles(const std::string &WordFile, const std::string &LexFile) override;
  void SaveToFiles(const std::string &WordFile, const std::string &LexFile) override;
  std::vector<int32_t> OccurrenceNoteIds() override;
  void ForEachWordRow(const std::function<bool(const TWordListRow &)> &Row) override;
  void ForEachOccurrenceRow(const std::function<bool(const TWordLexRow &)> &Row) override;

  std::vector<std::string> Words;
  // The occurrences, list after list.
  std::vector<std::vector<TWordIndexOccurrence>> OccurrenceLists;

private:
  bool FActive = true;
  // Word text as AnsiCompareText compares it -> id, for the first FKeyedWords words.
  std::unordered_map<std::u16string, int32_t> FByWordText;
  std::u16string FKey;
  std::size_t FKeyedWords = 0;
};

// True when the open tables index the same words at the same positions of the same notes as
// Built: each occurrence's note, position and word (letter case aside, AnsiCompareText) alike,
// whatever the word ids and the order of the rows. Words without occurrences are not compared;
// a list holding one word twice (in two letter cases), or an occurrence of no word, differs. The
// tables' rows are read as they stand and not kept: rows in Built's order are compared in one
// pass holding nothing more; rows in another order are matched with Built's occurrences joined
// into one list (a copy, unless they are one list already) and sorted, and a bit per occurrence.
// Rows that agree must also answer as the search asks them: every word of Built that occurs is
// looked up through the tables (LocateWord) and must be found at its own row; the first word that
// is not goes to NotFound (when given), and the tables differ. Built is used up.
bool SameWordIndexContent(IWordIndexTables &Tables, TWordIndexContent &&Built, std::string *NotFound = nullptr);
// The same for two open tables: A's rows are gathered into a content first.
bool SameWordIndexContent(IWordIndexTables &A, IWordIndexTables &B);

// The tables held in memory: letter case compared in the ANSI code page. The file operations
// go to the hooks (empty: they raise).
class TMemoryWordIndexTables : public IWordIndexTables {
public:
  bool Active() const override { return FActive; }
  void Open() override { FActive = true; }
  void Close() override { FActive = false; }
  bool LocateWord(std::string_view Word, int32_t &Id) override;
  int32_t AppendWord(std::string_view Word) override;
  void AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) override;
  int64_t WordCount() const override { return static_cast<int64_t>(WordList.size()); }
  int64_t OccurrenceCount() const override { return static_cast<int64_t>(WordLex.size()); }
  void LoadFromFiles(const std::string &WordFile, const std::string &LexFile) override;
  void SaveToFiles(const std::string &WordFile, const std::string &LexFile) override;
  std::vector<int32_t> OccurrenceNoteIds() override;
  void ForEachWordRow(const std::function<bool(const TWordListRow &)> &Row) override {
    for (const TWordListRow &r : WordList)
      if (!Row(r)) return;
  }
  void ForEachOccurrenceRow(const std::function<bool(const TWordLexRow &)> &Row) override {
    for (const TWordLexRow &r : WordLex)
      if (!Row(r)) return;
  }

  // Rows are added by AppendWord and AppendOccurrence, or replaced as a whole by OnLoad.
  std::vector<TWordListRow> WordList;
  std::vector<TWordLexRow> WordLex;
  std::function<void(TMemoryWordIndexTables &, const std::string &, const std::string &)> OnLoad, OnSave;

private:
  bool FActive = true;
  int32_t FLastWordId = 0, FLastLexId = 0;
  // Word text as AnsiCompareText compares it -> id, for the rows of WordList counted in FKeyedRows.
  std::unordered_map<std::u16string, int32_t> FByWordText;
  std::u16string FKey;
  std::size_t FKeyedRows = 0;
};

// Indexed words are 3 to 30 bytes long (in the ANSI code page).
inline constexpr std::size_t MinIndexedWordLength = 3, MaxIndexedWordLength = 30;
// True for the words never indexed: their ASCII-lower-cased form is one of the 21 stop words.
bool IsWordIndexStopWord(std::string_view Word);
// True when a word goes into the index: 3 to 30 bytes and not a stop word.
bool IsIndexedWord(std::string_view Word);

// The hidden editor the bodies are loaded into for indexing: one document with its own style
// sheet; the word walk goes over its document, table cells included.
class TWordIndexEditor : public TRVWordEnumEditor {
public:
  TWordIndexEditor();
  TCustomRVData &TopDocument() override { return FDoc; }
  TRVRootData &Document() { return FDoc; }
  TRVStyle &Style() { return FStyle; }
  void ClearDocument() { FDoc.ClearDocument(); }

private:
  TRVStyle FStyle;
  TRVRootData FDoc{&FStyle};
};

// The words and occurrences of a build, gathered in memory before they go into the tables.
class TWordIndexGatherer {
public:
  TWordIndexGatherer();
  // The word's id: 1, 2, ... in the order words are first met, one for all the forms of a word
  // that differ in letter case (AnsiCompareText), kept in the case first met.
  int32_t WordId(std::string_view Word);
  void Add(int32_t NoteId, int32_t WrdPosition, std::string_view Word) {
    Occurrences.push_back({NoteId, WordId(Word), WrdPosition});
  }
  // Adds what Later gathered from the notes after these: its words in the order it met them, its
  // occurrences with their ids here. The same as adding Later's occurrences here one by one.
  void Append(const TWordIndexGatherer &Later);
  // Adds Later's words as Append does, and gives Later's occurrences their ids here in place
  // (they stay in Later, to be added after those here: TakeOccurrences).
  void JoinWords(TWordIndexGatherer &Later);
  // Adds the occurrences of the joined gatherers after those here, in the order given, each
  // list freed once copied; the occurrences' room is the exact count.
  void TakeOccurrences(std::vector<std::vector<TWordIndexOccurrence>> &Lists);
  std::vector<std::string> Words;
  std::vector<TWordIndexOccurrence> Occurrences;

private:
  // FKey: Word's comparison form.
  void MakeKey(std::string_view Word);
  // The id of the word of comparison form Key (hash Hash), added as Word when new.
  int32_t IdOfKey(std::string_view Word, const std::string &Key, uint32_t Hash);
  // Later's ids (index: its id) as ids here.
  std::vector<int32_t> JoinedIds(const TWordIndexGatherer &Later);
  // The words by their comparison form (FKeys[id - 1]): with a byte table, each byte replaced by
  // the first byte of its form; else AnsiCompareKey's characters. FSlots: an open-addressing
  // table of (32-bit hash << 32 | id), 0 for a free slot, at most half full.
  std::vector<std::string> FKeys;
  std::vector<uint32_t> FHashes; // of FKeys
  std::vector<uint64_t> FSlots;
  std::string FKey;
  std::u16string FWideKey;
  unsigned char FCanonical[256] = {};
  bool FHasTable = false;
};

// Indexes the words of one note: every word the enumerator yields advances the position; the
// words that qualify become wordlex rows (in the gatherer when there is one, else in the tables).
class TLEXWordEnumHelper : public TRVWordEnumerator {
public:
  int32_t Position = 0;
  int32_t NoteId = 0;
  IWordIndexTables *Tables = nullptr;
  TWordIndexGatherer *Gatherer = nullptr;
  // Words long enough to be indexed that were left out because the system code page cannot hold
  // their letters (IndexEditor counts them): every occurrence, and the words themselves
  // (lower-cased), so that a build can say how many different words it left out.
  int64_t WordsOutsideCodePage = 0;
  std::unordered_set<std::u16string> WordsLeftOut;

  // Indexes the words of Editor's document from its start (the words of DocumentSearchText);
  // the number of words seen. Nothing is done without tables or a gatherer.
  int32_t IndexEditor(TRVWordEnumEditor &Editor);
  // The same for a document's text as DocumentSearchText gives it.
  int32_t IndexText(std::u16string_view Text);
  bool ProcessWord() override;
  // Adds the occurrence when the word qualifies.
  void IndexWord(int32_t NoteId, int32_t Position, const std::string &Word);
  // The word's id in wordlist, added when it is new (letter case as first met).
  int32_t GetWordId(const std::string &Word);
};

// What the index build reads of one note.
struct TWordIndexNote {
  int32_t NoteId = 0;
  int32_t NoteType = 0;
  // The note has a password of its own.
  bool Protected = false;
  // A rich-text note whose body is longer than 0 bytes.
  bool HasBody = false;
};

class IWordIndexNoteSource {
public:
  virtual ~IWordIndexNoteSource() = default;
  // The notes in tree order (pre-order).
  virtual int32_t NoteCount() const = 0;
  virtual TWordIndexNote IndexNote(int32_t Index) const = 0;
  // Appends the note's body to the (cleared) editor.
  virtual void LoadBodyIntoEditor(int32_t Index, TWordIndexEditor &Editor) = 0;
};

// True for a note whose words go into the index: rich text with a body, and no password.
bool IsIndexedNote(const TWordIndexNote &Note);

// Indexes every qualifying note of Source into Tables, in tree order: the words are gathered in
// memory and go into the tables at once (AppendInBulk). The characters of item text the walks
// read are added to TextBytesRead when given, and the number of different words (case aside) left
// out because the system code page cannot hold their letters to WordsOutsideCodePage.
// Source and Editor are used on the calling thread alone (the note bodies go through the document
// engine there); the words of the texts they give are split, converted and gathered by Workers
// threads (0: ACRWorkers(8); 1: on the calling thread), batch by batch, and joined in note order,
// so the tables are the same whatever the number of workers.
void BuildWordIndex(IWordIndexNoteSource &Source, IWordIndexTables &Tables, TWordIndexEditor &Editor,
                    int64_t *TextBytesRead = nullptr, int64_t *WordsOutsideCodePage = nullptr, int32_t Workers = 0);
