#include "search/WordIndexTables.h"

#include <array>
#include <optional>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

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
  }
  T.EmptyTable();
  T.Open();
}

// The word ids met: a byte per id below a bound (ids are counted up from 1), a set above it.
class TWordIdSet {
public:
  // False when the id was there already.
  bool Insert(int32_t Id) {
    if (Id < 0 || Id >= DenseIds) return FOthers.insert(Id).second;
    const auto i = static_cast<std::size_t>(Id);
    if (i >= FSeen.size()) FSeen.resize(std::min(std::max(i + 1, FSeen.size() * 2), static_cast<std::size_t>(DenseIds)));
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

TWordPostings *TACRWordIndexTables::Postings() {
  if (!Active()) return nullptr;
  FPostings.Finish();
  return &FPostings;
}

void TACRWordIndexTables::CheckRowsAndRebuildPostings() {
  FPostings.Clear();
  const auto damaged = [](const std::string &Why) {
    throw Exception("The word index files are damaged: " + Why);
  };
  // wordlist: positive ids, each once, the count the table gives, the AutoInc counter at or
  // above every id (else new words would take ids that are there already).
  TWordIdSet wordIds;
  int64_t maxWordId = 0, words = 0;
  {
    TACRTable &t = *FWordList;
    TField &id = t.FieldByName("id");
    for (t.First(); !t.Eof(); t.Next()) {
      const int32_t v = id.AsInteger();
      if (v <= 0 || !wordIds.Insert(v)) damaged("the word id " + std::to_string(v) + " is not valid");
      maxWordId = std::max<int64_t>(maxWordId, v);
      ++words;
    }
    if (words != t.RecordCount()) damaged("the word list counts " + std::to_string(t.RecordCount()) + " rows and holds " + std::to_string(words));
    if (t.GetLastAutoInc("id") < maxWordId) damaged("the word counter is below the word ids");
  }
  // wordlex: words of the list at positions from 1 on, the count, the counter.
  TACRTable &t = *FWordLex;
  TField &id = t.FieldByName("id"), &note = t.FieldByName("NoteId"), &word = t.FieldByName("WordId"),
         &pos = t.FieldByName("WrdPosition");
  int64_t maxId = 0, rows = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    const int32_t w = word.AsInteger(), p = pos.AsInteger();
    if (!wordIds.Contains(w)) damaged("an occurrence names the word id " + std::to_string(w) + ", which is not in the word list");
    if (p <= 0) damaged("an occurrence stands at the position " + std::to_string(p));
    maxId = std::max<int64_t>(maxId, id.AsInteger());
    FPostings.Add(note.AsInteger(), w, p);
    ++rows;
  }
  if (rows != t.RecordCount()) damaged("the occurrence table counts " + std::to_string(t.RecordCount()) + " rows and holds " + std::to_string(rows));
  if (t.GetLastAutoInc("id") < maxId) damaged("the occurrence counter is below the occurrence ids");
  FPostings.Finish();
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
      if (t->Exists()) t->DeleteTable(true);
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
  Close();
  // Both streams are made in memory first; each file is then replaced through the atomic
  // writer, the small word file first. When the occurrence file cannot be written, the word
  // file gets its old bytes back (or goes, when there was none), so the old pair stays whole.
  TMemoryStream words, lex;
  FWordList->SaveToStream(words, caBZip, 6, 100);
  FWordLex->SaveToStream(lex, caBZip, 6, 100);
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
