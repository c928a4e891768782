#include "search/WordIndexTables.h"

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/core/engines/ACRIndexCheck.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/tables/ACRTableManagers.h"
#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "search/WordIndexErrors.h"

namespace {

// The bzip2 mode of the saved files' bodies.
constexpr uint8_t SaveMode = 6;

struct TColumn {
  const char *Name;
  TFieldType Type;
};

constexpr std::array<TColumn, 6> WordListColumns{{{"id", ftAutoInc},
                                                  {"WordText", ftString},
                                                  {"TotalCount", ftInteger},
                                                  {"Frequency", ftInteger},
                                                  {"WordLength", ftInteger},
                                                  {"Syllables", ftInteger}}};
constexpr std::array<TColumn, 5> WordLexColumns{{{"id", ftAutoInc},
                                                 {"NoteId", ftInteger},
                                                 {"WordId", ftInteger},
                                                 {"ReleType", ftInteger},
                                                 {"WrdPosition", ftInteger}}};

// The loaded stream held the table of that name with the reader's columns, in order.
template <std::size_t N>
void CheckLoadedTable(TACRTable &Table, const char *Name, const std::array<TColumn, N> &Columns) {
  const auto wrong = [Name] { throw Exception(std::string("The word index file does not hold table ") + Name); };
  if (Table.TableName() != Name) wrong();
  Table.Open();
  if (Table.FieldCount() != static_cast<int32_t>(N)) wrong();
  for (std::size_t i = 0; i < N; ++i) {
    const TField &f = Table.Fields(static_cast<int32_t>(i));
    if (f.FieldName != Columns[i].Name || f.DataType() != Columns[i].Type) wrong();
  }
  if (Name == std::string("wordlist") && Table.FieldByName("WordText").Size != 60) wrong();
}

// Each table as it was when last made from its definitions, by name: its table stream, what
// every later set-up and every failed load bring it back to. Emptying a table keeps what its life
// left (its AutoInc counter, its index pages' room and their old bytes, the definitions a load
// brought), and a save writes all of it: a build after a load would not write the files a build in
// a fresh start writes.
std::mutex FreshTablesLock;
std::map<std::string, std::string> &FreshTables() {
  static std::map<std::string, std::string> tables;
  return tables;
}

// Brings the closed table T back to the state its name's table had when it was made (replacing
// its definitions, rows, counters and index pages); false when none is kept.
bool RestoreFreshTable(TACRTable &T) {
  std::string fresh;
  {
    std::lock_guard<std::mutex> g(FreshTablesLock);
    const auto it = FreshTables().find(T.TableName());
    if (it == FreshTables().end()) return false;
    fresh = it->second;
  }
  TReadOnlyMemoryStream stream(fresh);
  T.LoadFromStream(stream);
  return true;
}

void DefineAndOpen(TACRTable &T, const std::string &Name, int32_t AllocBy,
                   const std::function<void(TACRTable &)> &Define) {
  T.SetInMemory(true);
  T.SetTableName(Name);
  T.MemoryTableAllocBy = AllocBy;
  if (!T.Exists()) {
    T.FieldDefs().Clear();
    T.IndexDefs().Clear();
    Define(T);
    T.CreateTable();
    TMemoryStream fresh;
    T.SaveToStream(fresh, caNone, 1, TACRPlainSizeField{100});
    std::lock_guard<std::mutex> g(FreshTablesLock);
    FreshTables()[Name] = std::string(fresh.View());
  } else {
    // Raises while another component has the table open.
    T.EmptyTable();
    RestoreFreshTable(T);
  }
  T.Open();
}

// The word ids met: a byte per id below a bound (ids are counted up from 1), a set above it.
class TWordIdSet {
public:
  // False when the id was there already.
  bool Insert(int32_t Id) {
    if (Id < 0 || Id >= DenseIds) return FOthers.insert(Id).second;
    const auto i = static_cast<std::size_t>(Id);
    if (i >= FSeen.size())
      FSeen.resize(std::min(std::max(i + 1, FSeen.size() * 2), static_cast<std::size_t>(DenseIds)));
    if (FSeen[i]) return false;
    FSeen[i] = 1;
    return true;
  }
  bool Contains(int32_t Id) const {
    if (Id < 0 || Id >= DenseIds) return FOthers.count(Id) > 0;
    return static_cast<std::size_t>(Id) < FSeen.size() && FSeen[static_cast<std::size_t>(Id)];
  }

private:
  static constexpr int32_t DenseIds = 1 << 22;
  std::vector<uint8_t> FSeen;
  std::unordered_set<int32_t> FOthers;
};

// Calls Row(Values) for every row of the open table T with the integer values of the fields
// Names (NULL as 0): straight from the row store of an in-memory table (a load's check reads
// millions of rows), else through the table's own walk.
template <std::size_t N, class TRow>
void ForEachRowOf(TACRTable &T, const std::array<const char *, N> &Names, TRow Row) {
  std::array<int32_t, N> values{};
  TACRLocalCursor *c = T.EngineCursor();
  auto *store =
      c && c->TableData() ? dynamic_cast<TACRMemoryRecordManager *>(c->TableData()->GetRecordManager()) : nullptr;
  std::array<int32_t, N> number{}, offset{};
  for (std::size_t i = 0; store && i < N; ++i) {
    number[i] = c->FieldDefs.IndexOfName(Names[i]);
    const TACRFieldDef *f = number[i] < 0 ? nullptr : c->FieldDefs.GetFieldDef(number[i]);
    if (!f || f->MemorySize < static_cast<int32_t>(sizeof(int32_t))) store = nullptr;
    else offset[i] = f->MemoryOffset;
  }
  if (store) {
    if (store->GetRecordCount() == 0) return;
    for (int32_t r = store->Lowest(); r <= store->Highest() && r < store->Capacity(); ++r) {
      if (store->IsDeleted(r)) continue;
      const uint8_t *record = store->RowAddress(r);
      for (std::size_t i = 0; i < N; ++i)
        values[i] = IsFieldNull(record, number[i]) ? 0 : ACRLoad<int32_t>(record + offset[i]);
      Row(values);
    }
    return;
  }
  std::array<TField *, N> fields{};
  for (std::size_t i = 0; i < N; ++i) fields[i] = &T.FieldByName(Names[i]);
  for (T.First(); !T.Eof(); T.Next()) {
    for (std::size_t i = 0; i < N; ++i) values[i] = fields[i]->AsInteger();
    Row(values);
  }
}

// Sets the 32-bit integer field Name of the open in-memory table T, row by row, to the value
// NewValue(RowValues) gives (RowValues: the integer values of Keys, NULL as 0; nothing for the
// current value), straight in the row store: the bytes an Edit and Post of each row leave there,
// without their per-row cost. False, and nothing changed, when the rows are not held in memory or
// an index covers the field (its entries would have to move).
template <std::size_t N, class TNewValue>
bool SetIntegersInPlace(TACRTable &T, const char *Name, const std::array<const char *, N> &Keys, TNewValue NewValue) {
  TACRLocalCursor *c = T.EngineCursor();
  auto *store =
      c && c->TableData() ? dynamic_cast<TACRMemoryRecordManager *>(c->TableData()->GetRecordManager()) : nullptr;
  if (!store) return false;
  // A field of 32-bit integers (AutoInc ones too): its number and offset in the record.
  const auto intField = [&](const char *F, int32_t &Number, int32_t &Offset) {
    Number = c->FieldDefs.IndexOfName(F);
    const TACRFieldDef *f = Number < 0 ? nullptr : c->FieldDefs.GetFieldDef(Number);
    if (!f || f->MemorySize != static_cast<int32_t>(sizeof(int32_t))) return false;
    Offset = f->MemoryOffset;
    return true;
  };
  int32_t number = 0, offset = 0;
  std::array<int32_t, N> keyNumber{}, keyOffset{};
  if (!intField(Name, number, offset) || c->FieldDefs.GetFieldDef(number)->AdvType != aftInteger) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (!intField(Keys[i], keyNumber[i], keyOffset[i])) return false;
  const TACRIndexDefs &indexes = c->TableData()->IndexManager()->IndexDefs();
  for (int32_t d = 0; d < indexes.GetCount(); ++d)
    for (const auto &column : indexes.GetIndexDef(d)->Columns)
      if (plat::AnsiCompareText(column->Name, Name) == 0) return false;
  if (store->GetRecordCount() == 0) return true;
  std::array<int32_t, N> values{};
  for (int32_t r = store->Lowest(); r <= store->Highest() && r < store->Capacity(); ++r) {
    if (store->IsDeleted(r)) continue;
    uint8_t *record = store->RowAddress(r);
    for (std::size_t i = 0; i < N; ++i)
      values[i] = IsFieldNull(record, keyNumber[i]) ? 0 : ACRLoad<int32_t>(record + keyOffset[i]);
    const int32_t current = IsFieldNull(record, number) ? 0 : ACRLoad<int32_t>(record + offset);
    const std::optional<int32_t> value = NewValue(values, current);
    if (!value) continue;
    ACRStore<int32_t>(record + offset, *value);
    SetFieldNull(record, number, false);
  }
  return true;
}

} // namespace

void SetUpWordListTable(TACRTable &T) {
  DefineAndOpen(T, "wordlist", 10000, [](TACRTable &T) {
    T.FieldDefs().Add("id", ftAutoInc);
    T.FieldDefs().Add("WordText", ftString, 60);
    T.FieldDefs().Add("TotalCount", ftInteger);
    T.FieldDefs().Add("Frequency", ftInteger);
    T.FieldDefs().Add("WordLength", ftInteger);
    T.FieldDefs().Add("Syllables", ftInteger);
    T.IndexDefs().Add("PrimaryKey", "id", ixPrimary);
    T.IndexDefs().Add("ByWordText", "WordText", ixCaseInsensitive);
  });
}

void SetUpWordLexTable(TACRTable &T) {
  T.Exclusive = false;
  DefineAndOpen(T, "wordlex", 100000, [](TACRTable &T) {
    T.FieldDefs().Add("id", ftAutoInc);
    T.FieldDefs().Add("NoteId", ftInteger);
    T.FieldDefs().Add("WordId", ftInteger);
    T.FieldDefs().Add("ReleType", ftInteger);
    T.FieldDefs().Add("WrdPosition", ftInteger);
    T.IndexDefs().Add("PrimaryKey", "id", ixPrimary);
    T.IndexDefs().Add("ByNoteId", "NoteId", 0);
    T.IndexDefs().Add("ByWordId", "WordId", 0);
  });
}

TACRWordIndexTables::TACRWordIndexTables()
    : FWordLex(std::make_unique<TACRTable>()), FWordList(std::make_unique<TACRTable>()) {
  SetUpWordLexTable(*FWordLex);
  SetUpWordListTable(*FWordList);
}

TACRWordIndexTables::~TACRWordIndexTables() = default;

bool TACRWordIndexTables::Active() const { return FWordLex->Active() && FWordList->Active(); }

void TACRWordIndexTables::ForgetFields() {
  FWordText = FTotalCount = nullptr;
  FNoteId = FWordId = FReleType = FWrdPosition = nullptr;
}

void TACRWordIndexTables::Open() {
  ForgetFields();
  FWordLex->Open();
  FWordList->Open();
}

void TACRWordIndexTables::Close() {
  ForgetFields();
  FWordList->Close();
  FWordLex->Close();
}

bool TACRWordIndexTables::LocateWord(std::string_view Word, int32_t &Id) {
  TACRTable &t = *FWordList;
  if (!t.Locate("WordText", {TVariant::FromString(std::string(Word))}, loCaseInsensitive)) return false;
  TField &text = t.FieldByName("WordText"), &id = t.FieldByName("id");
  if (plat::AnsiCompareText(text.AsString(), Word) == 0) {
    Id = id.AsInteger();
    return true;
  }
  // The engine's collation passes over characters that the code page's letter folding keeps
  // (a soft hyphen, control characters): only a row that differs in letter case alone is the
  // word's row, the first one in table order as in the in-memory rows.
  for (t.First(); !t.Eof(); t.Next())
    if (plat::AnsiCompareText(text.AsString(), Word) == 0) {
      Id = id.AsInteger();
      return true;
    }
  return false;
}

int32_t TACRWordIndexTables::AppendWord(std::string_view Word) {
  if (!FWordText) {
    FWordText = &FWordList->FieldByName("WordText");
    FTotalCount = &FWordList->FieldByName("TotalCount");
  }
  FWordList->Append();
  FWordText->SetAsString(std::string(Word));
  FTotalCount->SetAsInteger(1);
  FWordList->Post();
  return static_cast<int32_t>(FWordList->GetLastAutoInc("id"));
}

void TACRWordIndexTables::AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) {
  if (!FNoteId) {
    FNoteId = &FWordLex->FieldByName("NoteId");
    FWordId = &FWordLex->FieldByName("WordId");
    FReleType = &FWordLex->FieldByName("ReleType");
    FWrdPosition = &FWordLex->FieldByName("WrdPosition");
  }
  FWordLex->Append();
  FNoteId->SetAsInteger(NoteId);
  FWordId->SetAsInteger(WordId);
  FReleType->SetAsInteger(0);
  FWrdPosition->SetAsInteger(WrdPosition);
  FWordLex->Post();
  FPostings.Add(NoteId, WordId, WrdPosition);
}

namespace {

// Appends Count rows to the open, empty table T in bulk: each row is the record an Append begins
// (every field NULL, the defaults, the next AutoInc value of field AutoIncField), Fill(I, Record)
// writes its other fields. The AutoInc counter ends as Count appends leave it. False when the
// table cannot take rows so (nothing changed). First: the AutoInc value of the first row.
bool AppendTableRowsInBulk(TACRTable &T, int32_t AutoIncField, int32_t Count,
                           const std::function<void(int32_t, uint8_t *)> &Fill, int64_t &First) {
  TACRLocalCursor *c = T.EngineCursor();
  if (!c || !T.CanAppendDirect() || T.RecordCount() != 0) return false;
  const int64_t before = c->GetLastAutoInc(AutoIncField);
  const TACRFieldDef &autoInc = *c->FieldDefs.GetFieldDef(AutoIncField);
  const std::vector<uint8_t> record = [&] {
    const uint8_t *r = T.BeginDirectAppend();
    std::vector<uint8_t> copy(r, r + c->RecordDataSize);
    T.CancelDirectAppend();
    return copy;
  }();
  const int64_t first = ACRLoad<int32_t>(record.data() + autoInc.MemoryOffset);
  First = first;
  if (first + Count - 1 > INT32_MAX) {
    c->SetLastAutoInc(AutoIncField, before);
    return false;
  }
  bool done = false;
  try {
    done = c->AppendRecordsInBulk(Count, [&](int32_t I, uint8_t *Record) {
      std::memcpy(Record, record.data(), record.size());
      ACRStore<int32_t>(Record + autoInc.MemoryOffset, static_cast<int32_t>(first + I));
      Fill(I, Record);
    });
  } catch (...) {
    c->SetLastAutoInc(AutoIncField, before);
    T.EndDirectAppend();
    throw;
  }
  c->SetLastAutoInc(AutoIncField, done && Count > 0 ? first + Count - 1 : before);
  if (done) T.EndDirectAppend();
  return done;
}

} // namespace

bool TACRWordIndexTables::AppendRowsInBulk(const std::vector<std::string> &Words,
                                           const std::vector<TWordIndexOccurrence> &Occurrences,
                                           const std::function<void(int32_t)> &WordsIn,
                                           const std::function<void()> &RowsMade) {
  if (Words.size() > static_cast<std::size_t>(INT32_MAX) || Occurrences.size() > static_cast<std::size_t>(INT32_MAX))
    return false;
  const auto field = [](TACRTable &T, const char *Name) {
    TACRLocalCursor &c = *T.EngineCursor();
    const int32_t p = c.FieldDefs.IndexOfName(Name);
    return std::pair<int32_t, const TACRFieldDef *>(p, p < 0 ? nullptr : c.FieldDefs.GetFieldDef(p));
  };
  const auto setInt = [](uint8_t *Record, const std::pair<int32_t, const TACRFieldDef *> &F, int32_t V) {
    ACRStore<int32_t>(Record + F.second->MemoryOffset, V);
    SetFieldNull(Record, F.first, false);
  };
  if (!FWordList->EngineCursor() || !FWordLex->EngineCursor() || FWordLex->RecordCount() != 0) return false;
  const auto id = field(*FWordList, "id"), text = field(*FWordList, "WordText"),
             total = field(*FWordList, "TotalCount");
  const auto lexId = field(*FWordLex, "id"), note = field(*FWordLex, "NoteId"), word = field(*FWordLex, "WordId"),
             rele = field(*FWordLex, "ReleType"), pos = field(*FWordLex, "WrdPosition");
  for (const auto &f : {id, text, total, lexId, note, word, rele, pos})
    if (!f.second) return false;
  for (const std::string &w : Words)
    if (w.empty() || w.size() >= static_cast<std::size_t>(text.second->MemorySize) || w.find('\0') != std::string::npos)
      return false;
  const int64_t wordIdsBefore = FWordList->EngineCursor()->GetLastAutoInc(id.first);
  int64_t firstWord = 0, firstLex = 0;
  if (!AppendTableRowsInBulk(
          *FWordList, id.first, static_cast<int32_t>(Words.size()),
          [&](int32_t I, uint8_t *Record) {
            const std::string &w = Words[static_cast<std::size_t>(I)];
            uint8_t *slot = Record + text.second->MemoryOffset;
            std::memset(slot, 0, static_cast<std::size_t>(text.second->MemorySize));
            std::memcpy(slot, w.data(), w.size());
            SetFieldNull(Record, text.first, false);
            setInt(Record, total, 1);
          },
          firstWord))
    return false;
  // Word I + 1 of the occurrences is the row of id firstWord + I.
  const int32_t shift = static_cast<int32_t>(firstWord) - 1;
  try {
    WordsIn(static_cast<int32_t>(firstWord));
    if (AppendTableRowsInBulk(
            *FWordLex, lexId.first, static_cast<int32_t>(Occurrences.size()),
            [&](int32_t I, uint8_t *Record) {
              const TWordIndexOccurrence &o = Occurrences[static_cast<std::size_t>(I)];
              setInt(Record, note, o.NoteId);
              setInt(Record, word, o.WordId + shift);
              setInt(Record, rele, 0);
              setInt(Record, pos, o.WrdPosition);
              if (static_cast<std::size_t>(I) + 1 == Occurrences.size() && RowsMade) RowsMade();
            },
            firstLex))
      return true;
  } catch (...) {
    FWordList->EmptyTable();
    throw;
  }
  // The word list took its rows and the occurrences could not follow: back to the start.
  FWordList->EmptyTable();
  FWordList->EngineCursor()->SetLastAutoInc(id.first, wordIdsBefore);
  return false;
}

void TACRWordIndexTables::AppendInBulk(const std::vector<std::string> &Words,
                                       const std::vector<TWordIndexOccurrence> &Occurrences) {
  AppendInBulk(Words, Occurrences, nullptr);
}

void TACRWordIndexTables::TakeInBulk(const std::vector<std::string> &Words,
                                     std::vector<TWordIndexOccurrence> &&Occurrences) {
  std::vector<TWordIndexOccurrence> taken = std::move(Occurrences);
  AppendInBulk(Words, taken, &taken);
}

void TACRWordIndexTables::AppendInBulk(const std::vector<std::string> &Words,
                                       const std::vector<TWordIndexOccurrence> &Occurrences,
                                       std::vector<TWordIndexOccurrence> *Owned) {
  if (!Active() || WordCount() != 0 || OccurrenceCount() != 0) {
    IWordIndexTables::AppendInBulk(Words, Occurrences);
    return;
  }
  // The postings are made on a thread of their own while the occurrence rows go into their table:
  // they share nothing but the (unchanged) occurrences.
  std::thread postings;
  bool postingsStarted = false;
  std::exception_ptr postingsError;
  // Owned occurrences go once every occurrence row is made and the postings are made from them,
  // on whichever thread ends last, so that the indexes are built without them held (the bulk fill
  // either ends or fails once the rows are made, so the row-by-row way, which would need them, is
  // not taken).
  std::mutex ownedLock;
  int32_t ownedUsers = 2; // the rows and the postings
  const auto doneWithOwned = [&] {
    std::lock_guard<std::mutex> g(ownedLock);
    if (--ownedUsers == 0 && Owned) std::vector<TWordIndexOccurrence>().swap(*Owned);
  };
  const auto startPostings = [&](int32_t FirstWordId) {
    postingsStarted = true;
    postings = std::thread([&, FirstWordId] {
      try {
        AddPostingsByWord(Words.size(), Occurrences, FirstWordId);
      } catch (...) {
        postingsError = std::current_exception();
      }
      doneWithOwned();
    });
  };
  const auto endPostings = [&] {
    if (postings.joinable()) postings.join();
    return postingsStarted;
  };
  // Once every row is made, the postings are waited for: the occurrences and the postings' sorting
  // room go before the indexes are built (when the build holds the most).
  const auto rowsMade = [&] {
    doneWithOwned();
    if (postings.joinable()) postings.join();
  };
  bool done = false;
  try {
    done = AppendRowsInBulk(Words, Occurrences, startPostings, rowsMade);
  } catch (...) {
    if (endPostings()) FPostings.Clear();
    throw;
  }
  if (endPostings() && (!done || postingsError)) FPostings.Clear();
  if (postingsError) {
    FWordList->EmptyTable();
    FWordLex->EmptyTable();
    std::rethrow_exception(postingsError);
  }
  if (!done) IWordIndexTables::AppendInBulk(Words, Occurrences);
}

void TACRWordIndexTables::AddPostingsByWord(std::size_t WordCount, const std::vector<TWordIndexOccurrence> &Occurrences,
                                            int32_t FirstWordId) {
  // The occurrences of each word in their order.
  std::vector<std::size_t> start(WordCount + 2, 0);
  for (const TWordIndexOccurrence &o : Occurrences) ++start[static_cast<std::size_t>(o.WordId) + 1];
  for (std::size_t w = 1; w < start.size(); ++w) start[w] += start[w - 1];
  std::vector<TWordPostings::TNotePosition> byWord(Occurrences.size());
  std::vector<std::size_t> at(start.begin(), start.end() - 1);
  for (const TWordIndexOccurrence &o : Occurrences)
    byWord[at[static_cast<std::size_t>(o.WordId)]++] = {o.NoteId, o.WrdPosition};
  // Each word's list made once at its size, all in one block mapped in huge pages where it can:
  // grown by doubling, the lists were copied at every step and their pages faulted in one by one.
  // The notes of a word are counted as its occurrences change note (at least as many as it has).
  std::vector<int32_t> notesOf(static_cast<std::size_t>(std::max(FirstWordId, 1)) + WordCount, 0);
  for (std::size_t w = 1; w <= WordCount; ++w) {
    int32_t notes = 0;
    for (std::size_t i = start[w]; i < start[w + 1]; ++i)
      notes += i == start[w] || byWord[i].NoteId != byWord[i - 1].NoteId;
    const int64_t id = static_cast<int64_t>(w) + FirstWordId - 1;
    if (id >= 0 && id < static_cast<int64_t>(notesOf.size())) notesOf[static_cast<std::size_t>(id)] = notes;
  }
  FPostings.Reserve(notesOf);
  for (std::size_t w = 1; w <= WordCount; ++w)
    FPostings.AddOfWord(static_cast<int32_t>(w) + FirstWordId - 1, byWord.data() + start[w], start[w + 1] - start[w]);
}

TWordPostings *TACRWordIndexTables::Postings() {
  if (!Active()) return nullptr;
  FPostings.Finish();
  return &FPostings;
}

void TACRWordIndexTables::CheckRowsAndRebuildPostings() {
  FPostings.Clear();
  const auto damaged = [](const std::string &Why) { throw EWordIndexDamaged(Why); };
  // wordlist: positive ids, each once, the count the table gives, the AutoInc counter at or
  // above every id (else new words would take ids that are there already).
  TWordIdSet wordIds;
  int64_t maxWordId = 0, words = 0;
  std::vector<std::pair<int32_t, int32_t>> totals; // id, TotalCount
  bool allOnes = true;
  {
    TACRTable &t = *FWordList;
    ForEachRowOf(t, std::array<const char *, 2>{"id", "TotalCount"}, [&](const std::array<int32_t, 2> &Row) {
      const int32_t v = Row[0];
      if (v <= 0 || !wordIds.Insert(v)) damaged("the word id " + std::to_string(v) + " is not valid");
      maxWordId = std::max<int64_t>(maxWordId, v);
      ++words;
      totals.emplace_back(v, Row[1]);
      allOnes = allOnes && Row[1] == 1;
    });
    if (words != t.RecordCount())
      damaged("the word list counts " + std::to_string(t.RecordCount()) + " rows and holds " + std::to_string(words));
    if (t.GetLastAutoInc("id") < maxWordId) damaged("the word counter is below the word ids");
    // A word is looked up through the list's index on its text ("ByWordText"): the load takes
    // index pages as saved and checks only their order, so the engine checks each index of the
    // list against its rows. The occurrence table's indexes are not read by the search (the
    // postings are made from its rows), and checking them would cost a walk of every occurrence
    // three times.
    if (TACRLocalCursor *c = t.EngineCursor())
      for (int32_t i = 0; i < c->IndexDefs.GetCount(); ++i)
        if (const std::optional<std::string> wrong = ACRCheckIndexAgainstRows(*c, c->IndexDefs.GetIndexDef(i)->Name))
          damaged(*wrong);
  }
  // wordlex: words of the list at positions from 1 on, the count, the counter. The first pass
  // checks the rows and counts each word's notes; the second writes the postings in place
  // (TWordPostings::TLoader).
  TACRTable &t = *FWordLex;
  TWordPostings::TLoader postings(FPostings);
  int64_t maxId = 0, rows = 0;
  ForEachRowOf(t, std::array<const char *, 4>{"id", "NoteId", "WordId", "WrdPosition"},
               [&](const std::array<int32_t, 4> &Row) {
                 const int32_t w = Row[2], p = Row[3];
                 if (!wordIds.Contains(w))
                   damaged("an occurrence names the word id " + std::to_string(w) + ", which is not in the word list");
                 if (p <= 0) damaged("an occurrence stands at the position " + std::to_string(p));
                 maxId = std::max<int64_t>(maxId, Row[0]);
                 ++rows;
                 postings.Count(Row[1], w);
               });
  postings.StartFill();
  ForEachRowOf(t, std::array<const char *, 3>{"NoteId", "WordId", "WrdPosition"},
               [&](const std::array<int32_t, 3> &Row) { postings.Fill(Row[0], Row[1], Row[2]); });
  postings.End();
  if (rows != t.RecordCount())
    damaged("the occurrence table counts " + std::to_string(t.RecordCount()) + " rows and holds " +
            std::to_string(rows));
  if (t.GetLastAutoInc("id") < maxId) damaged("the occurrence counter is below the occurrence ids");
  FPostings.Finish();
  // Both files of one save: each word's total in the word list is its number of occurrence rows
  // (a list whose totals are all 1 comes from an earlier build: each word has a row at least).
  // A word list saved beside another save's occurrences gives other totals.
  for (const auto &[w, total] : totals) {
    int64_t rows = 0;
    for (const TWordNoteSummary &n : FPostings.Notes(w)) rows += n.Count;
    if (allOnes ? rows > 0 : rows == total) continue;
    std::string text;
    if (FWordList->Locate("id", {TVariant::FromInt(w)}, {})) text = FWordList->FieldByName("WordText").AsString();
    throw Exception("The word index files do not belong together: the word list counts " + std::to_string(total) +
                    " occurrences of \"" + text + "\", the occurrence file holds " + std::to_string(rows));
  }
}

void TACRWordIndexTables::WriteWordTotals() {
  TACRTable &t = *FWordList;
  FPostings.Finish();
  // The new total of a word, when it is another.
  const auto newTotal = [this](int32_t Id, int32_t Total) -> std::optional<int32_t> {
    int64_t rows = 0;
    for (const TWordNoteSummary &n : FPostings.Notes(Id)) rows += n.Count;
    if (rows == Total || rows > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(rows);
  };
  if (SetIntegersInPlace(t, "TotalCount", std::array<const char *, 1>{"id"},
                         [&](const std::array<int32_t, 1> &Id, int32_t Total) { return newTotal(Id[0], Total); }))
    return;
  TField &id = t.FieldByName("id"), &total = t.FieldByName("TotalCount");
  for (t.First(); !t.Eof(); t.Next()) {
    const std::optional<int32_t> rows = newTotal(id.AsInteger(), total.AsInteger());
    if (!rows) continue;
    t.Edit();
    total.SetAsInteger(*rows);
    t.Post();
  }
}

int64_t TACRWordIndexTables::WordCount() const { return FWordList->Active() ? FWordList->RecordCount() : 0; }

int64_t TACRWordIndexTables::OccurrenceCount() const { return FWordLex->Active() ? FWordLex->RecordCount() : 0; }

void TACRWordIndexTables::ResetAfterFailedLoad() {
  // A stream of the wrong table renames the component that loaded it: both go back to their
  // names, and whatever either name holds now is replaced by an empty table.
  ForgetFields();
  FPostings.Clear();
  for (TACRTable *t : {FWordList.get(), FWordLex.get()}) {
    try {
      t->Close();
    } catch (const std::exception &) {
    }
  }
  const std::pair<TACRTable *, const char *> tables[] = {{FWordLex.get(), "wordlex"}, {FWordList.get(), "wordlist"}};
  for (const auto &[t, name] : tables) {
    try {
      // A table the stream brought under a name of its own goes as well.
      if (t->TableName() != "wordlex" && t->TableName() != "wordlist" && t->Exists()) t->DeleteTable(true);
    } catch (const std::exception &) {
    }
    try {
      t->SetTableName(name);
      // The table as it was made, when it is kept; made again from its definitions otherwise.
      bool restored = false;
      try {
        restored = t->Exists() && RestoreFreshTable(*t);
      } catch (const std::exception &) {
      }
      if (!restored && t->Exists()) t->DeleteTable(true);
    } catch (const std::exception &) {
    }
  }
  try {
    SetUpWordLexTable(*FWordLex);
    SetUpWordListTable(*FWordList);
  } catch (const std::exception &) {
  }
  for (TACRTable *t : {FWordList.get(), FWordLex.get()}) {
    try {
      t->Close();
    } catch (const std::exception &) {
    }
  }
}

void TACRWordIndexTables::LoadFromFiles(const std::string &WordFile, const std::string &LexFile) {
  try {
    Close();
    FWordList->LoadFromFile(WordFile);
    FWordLex->LoadFromFile(LexFile);
    CheckLoadedTable(*FWordList, "wordlist", WordListColumns);
    CheckLoadedTable(*FWordLex, "wordlex", WordLexColumns);
    CheckRowsAndRebuildPostings();
    Close();
  } catch (...) {
    ResetAfterFailedLoad();
    throw;
  }
}

void TACRWordIndexTables::SaveToFiles(const std::string &WordFile, const std::string &LexFile) {
  if (!Active()) Open();
  WriteWordTotals();
  const int64_t occurrences = OccurrenceCount();
  Close();
  // Both streams are made in memory first; each file is then replaced through the atomic
  // writer, the small word file first. When the occurrence file cannot be written, the word
  // file gets its old bytes back (or goes, when there was none), so the old pair stays whole.
  TMemoryStream words, lex;
  // Room for the occurrence file as it comes out (about 11 bytes an occurrence at mode 6): grown
  // by doubling, each step would copy it and hold the old copy beside it.
  lex.SetCapacity(occurrences * 16 + (1 << 20));
  ACRAdviseHugePages(lex.Memory(), static_cast<std::size_t>(lex.Capacity()));
  FWordList->SaveToStream(words, caBZip, SaveMode, TACRPlainSizeField{100});
  FWordLex->SaveToStream(lex, caBZip, SaveMode, TACRPlainSizeField{100});
  std::optional<std::string> oldWords;
  struct stat st {};
  if (::stat(WordFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) oldWords = plat::ReadFileBytes(WordFile);
  plat::WriteFileAtomically(WordFile, words.View());
  try {
    plat::WriteFileAtomically(LexFile, lex.View());
  } catch (...) {
    try {
      if (oldWords) plat::WriteFileAtomically(WordFile, *oldWords);
      else ::unlink(WordFile.c_str());
    } catch (const std::exception &) {
      // The error of the occurrence file is the one to report.
    }
    throw;
  }
}

std::vector<TWordListRow> TACRWordIndexTables::WordListRows() {
  std::vector<TWordListRow> rows;
  TACRTable &t = *FWordList;
  TField &id = t.FieldByName("id"), &text = t.FieldByName("WordText"), &total = t.FieldByName("TotalCount");
  for (t.First(); !t.Eof(); t.Next()) rows.push_back({id.AsInteger(), text.AsString(), total.AsInteger()});
  return rows;
}

std::vector<TWordLexRow> TACRWordIndexTables::WordLexRows() {
  std::vector<TWordLexRow> rows;
  TACRTable &t = *FWordLex;
  TField &id = t.FieldByName("id"), &note = t.FieldByName("NoteId"), &word = t.FieldByName("WordId"),
         &rele = t.FieldByName("ReleType"), &pos = t.FieldByName("WrdPosition");
  for (t.First(); !t.Eof(); t.Next())
    rows.push_back({id.AsInteger(), note.AsInteger(), word.AsInteger(), rele.AsInteger(), pos.AsInteger()});
  return rows;
}

void TACRWordIndexTables::ForEachWordRow(const std::function<bool(const TWordListRow &)> &Row) {
  TACRTable &t = *FWordList;
  TField &id = t.FieldByName("id"), &text = t.FieldByName("WordText"), &total = t.FieldByName("TotalCount");
  for (t.First(); !t.Eof(); t.Next())
    if (!Row({id.AsInteger(), text.AsString(), total.AsInteger()})) return;
}

void TACRWordIndexTables::ForEachOccurrenceRow(const std::function<bool(const TWordLexRow &)> &Row) {
  bool going = true;
  ForEachRowOf(*FWordLex, std::array<const char *, 5>{"id", "NoteId", "WordId", "ReleType", "WrdPosition"},
               [&](const std::array<int32_t, 5> &R) {
                 if (going) going = Row({R[0], R[1], R[2], R[3], R[4]});
               });
}
