// The word-index build loop as the reader runs it: per word, a case-insensitive Locate in the
// word list (through its text index), a new word-list row when the word is new, and a row in
// the three-index occurrence table; 100,000 words, next to SQLite in memory with the same
// schema and indexes (prepared statements, one transaction), once with an AUTOINCREMENT key and
// once with a plain integer key. The build runs on the table data, through local cursors and
// through the table component the reader uses. Each path is reported on its own and, in one
// benchmark, all in turn with their ratios to SQLite. A second side-by-side saves and loads the
// two tables of the component path (bzip2 mode 6) next to bare bzip2 of the same bytes.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <tuple>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRExpression.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/Streams.h"

namespace {

// Words in each run, and the count each path's items-per-second figure is scaled by; at 500
// positions per note this makes 200 notes.
constexpr int Words = 100000;

// The words of the run: a vocabulary of 20,000 words drawn with a skew, in mixed letter case.
const std::vector<std::string> &Text() {
  // Built on the first call only and shared by every path, so each path indexes the same word
  // sequence; the fixed seed 5 gives the same sequence in every process.
  static const std::vector<std::string> W = [] {
    std::mt19937 Rng(5);
    std::vector<std::string> Vocabulary;
    for (int I = 0; I < 20000; ++I) {
      std::string S;
      // Word lengths run from 3 to 11 letters, all lower case at this point; vocabulary entries
      // may repeat.
      const int L = 3 + static_cast<int>(Rng() % 9);
      for (int K = 0; K < L; ++K) S += static_cast<char>('a' + Rng() % 26);
      Vocabulary.push_back(S);
    }
    std::vector<std::string> Out;
    for (int I = 0; I < Words; ++I) {
      // Squaring a uniform draw in [0, 1) skews the pick toward the front of the vocabulary. U =
      // 0.5 gives index 5,000, so half of all draws land in the first quarter, and the index
      // always stays below 20,000.
      const double U = std::uniform_real_distribution<double>(0, 1)(Rng);
      std::string S = Vocabulary[static_cast<size_t>(U * U * static_cast<double>(Vocabulary.size()))];
      // One word in four gets its first letter upper-cased ('a' - 32 is 'A' in ASCII). The same
      // word then turns up in two spellings, and a lookup that heeded case would add both to the
      // word list.
      if (Rng() % 4 == 0) S[0] = static_cast<char>(S[0] - 32);
      Out.push_back(S);
    }
    return Out;
  }();
  return W;
}

// "WordText = constant", compared without case, as the reader's Locate asks.
class TWordEquals : public TACRExpression {
public:
  // Holds the field definitions by reference, so they must outlive the expression; IndexID names
  // the index that ExtractIndexConditions hands to the scan.
  TWordEquals(TACRFieldDefs &F, int32_t IndexID) : FFields(F), FIndexID(IndexID) {}
  void SetWord(const std::string &W) { FWord = W; }
  void BindRecord(const uint8_t *R) override { FRecord = R; }
  // Once the condition has gone to the index, the check is skipped and every record passes.
  // Otherwise field 1 (WordText) of the bound record is compared with the word as a varchar, and a
  // null field never matches.
  bool EvaluateBoolean() override {
    if (FExtracted) return true;
    const TACRFieldDef &F = *FFields.GetFieldDef(1);
    if (IsFieldNull(FRecord, 1)) return false;
    return CompareValues(FRecord + F.MemoryOffset, FWord.c_str(), F.BaseType, bftVarChar, false, false, -1, true,
                         LOCALE_USER_DEFAULT, F.MemorySize) == crEqual;
  }
  // Builds an equality key for the text index and marks the condition as extracted until
  // RestoreIndexConditions clears it.
  void ExtractIndexConditions(TACRTableData &, std::vector<TACRExtractedCondition> &Out) override {
    TACRExtractedCondition X;
    X.IndexID = FIndexID;
    X.Kind = TACRScanConditionKind::Equal;
    // The key is a zeroed record of full size, so SetRecordFieldData can place the word at
    // WordText's offset while the other fields stay empty.
    X.Record.assign(static_cast<size_t>(FFields.RecordMemorySize()), 0);
    SetRecordFieldData(1, FFields, FWord.c_str(), X.Record.data());
    Out.push_back(std::move(X));
    FExtracted = true;
  }
  void RestoreIndexConditions() override { FExtracted = false; }
  // Sixty matches the varchar size MakeTable gives WordText; the generated words are at most 11
  // letters, so this stays false in these runs.
  bool HasOverlongStringConstant() override { return static_cast<int32_t>(FWord.size()) > 60; }

private:
  TACRFieldDefs &FFields;
  int32_t FIndexID;
  std::string FWord;
  const uint8_t *FRecord = nullptr;
  bool FExtracted = false;
};

// Names the cursor's table and its allocation step, gets the table data from the database, defines
// fields and single-column indexes, and creates the table. Each index tuple is name, column,
// primary (also made unique) and case-insensitive.
TACRMemoryTableData *MakeTable(TACRMemoryDatabaseData &DB, TACRTableCursor &C, const char *Name, int32_t AllocBy,
                               const std::vector<std::pair<const char *, TACRAdvFieldType>> &Fields,
                               const std::vector<std::tuple<const char *, const char *, bool, bool>> &Indexes) {
  C.TableName = Name;
  C.AllocBy = AllocBy;
  auto *T = static_cast<TACRMemoryTableData *>(DB.GetTableData(C));
  TACRFieldDefs F;
  for (const auto &[N, Type] : Fields) {
    TACRFieldDef *D = F.AddFieldDef();
    D->Name = N;
    // Varchar fields get 60 characters; other types pass 0 as their size.
    D->SetFieldType(Type, Type == aftVarchar ? 60 : 0);
  }
  TACRIndexDefs X;
  for (const auto &[N, Col, Primary, NoCase] : Indexes) {
    TACRIndexDef *D = X.AddIndexDef();
    D->Name = N;
    D->Primary = D->Unique = Primary;
    D->SetColumnCount(1);
    D->GetColumn(0)->Name = Col;
    D->GetColumn(0)->CaseInsensitive = NoCase;
  }
  T->CreateTable(C, F, X, TACRConstraintDefs());
  // Sizes the cursor's record buffer to one record, so callers can clear it with memset and fill
  // it field by field.
  C.RecordBuffer.assign(static_cast<size_t>(T->GetFieldDefs()->RecordMemorySize()), 0);
  return T;
}

// Each run builds the index of the whole text from nothing and answers the word-list size.
int64_t RunTable() {
  const auto &W = Text();
  {
    // Each call works in a database of its own, so it starts from empty tables.
    TACRMemoryDatabaseData DB;
    TACRTableCursor LC, XC;
    TACRMemoryTableData *List = MakeTable(DB, LC, "wordlist", 10000,
                                          {{"id", aftAutoInc},
                                           {"WordText", aftVarchar},
                                           {"TotalCount", aftInteger},
                                           {"Frequency", aftInteger},
                                           {"WordLength", aftInteger},
                                           {"Syllables", aftInteger}},
                                          {{"PrimaryKey", "id", true, false}, {"ByWordText", "WordText", false, true}});
    TACRMemoryTableData *Lex = MakeTable(
        DB, XC, "wordlex", 100000,
        {{"id", aftAutoInc},
         {"NoteId", aftInteger},
         {"WordId", aftInteger},
         {"ReleType", aftInteger},
         {"WrdPosition", aftInteger}},
        {{"PrimaryKey", "id", true, false}, {"ByWord", "WordId", false, false}, {"ByNote", "NoteId", false, false}});
    TACRFieldDefs &LF = *List->GetFieldDefs();
    TACRFieldDefs &XF = *Lex->GetFieldDefs();
    // The condition carries the text index's object id, looked up by name once before the loop, so
    // Locate can take the equality to ByWordText.
    TWordEquals Eq(LF, List->IndexManager()->IndexDefs().FindIndexDef("ByWordText")->ObjectID);
    int32_t Position = 0;
    for (const std::string &Word : W) {
      Eq.SetWord(Word);
      int32_t WordId = 0;
      // On a hit, the id (field 0) is read from LC's record buffer, which holds the located row.
      if (List->Locate(LC, &Eq)) {
        GetRecordFieldData(0, LF, &WordId, LC.Record());
      } else {
        // For a new word, the buffer is cleared and given the field defaults, then WordText,
        // TotalCount = 1 and WordLength are set. Frequency and Syllables keep their defaults, and
        // the id is read back from the buffer after the insert.
        std::memset(LC.Record(), 0, LC.RecordBuffer.size());
        List->ApplyFieldDefaults(LC, LC.Record(), true);
        SetRecordFieldData(1, LF, Word.c_str(), LC.Record());
        const int32_t Len = static_cast<int32_t>(Word.size()), One = 1;
        SetRecordFieldData(2, LF, &One, LC.Record());
        SetRecordFieldData(4, LF, &Len, LC.Record());
        List->InsertRecord(LC);
        GetRecordFieldData(0, LF, &WordId, LC.Record());
      }
      std::memset(XC.Record(), 0, XC.RecordBuffer.size());
      Lex->ApplyFieldDefaults(XC, XC.Record(), true);
      // Every 500 words make one note: Position 1,234 gives NoteId 2 and WrdPosition 234. ReleType
      // is always 1.
      const int32_t Note = Position / 500, Rele = 1, Pos = Position++ % 500;
      SetRecordFieldData(1, XF, &Note, XC.Record());
      SetRecordFieldData(2, XF, &WordId, XC.Record());
      SetRecordFieldData(3, XF, &Rele, XC.Record());
      SetRecordFieldData(4, XF, &Pos, XC.Record());
      Lex->InsertRecord(XC);
    }
    // The word-list size is the figure all paths must agree on in the side-by-side benchmark.
    return List->GetRecordCount();
  }
}

// The same loop through a session and local cursors, as the dataset layer drives it: Locate by
// field name and value (the cursor builds the condition), insert and post.
int64_t RunCursor() {
  const auto &W = Text();
  // Fills definitions the same way MakeTable does, but only fills them; the cursors receive them
  // in Open.
  auto Define = [](TACRFieldDefs &F, TACRIndexDefs &X,
                   const std::vector<std::pair<const char *, TACRAdvFieldType>> &Fields,
                   const std::vector<std::tuple<const char *, const char *, bool, bool>> &Indexes) {
    for (const auto &[N, Type] : Fields) {
      TACRFieldDef *D = F.AddFieldDef();
      D->Name = N;
      D->SetFieldType(Type, Type == aftVarchar ? 60 : 0);
    }
    for (const auto &[N, Col, Primary, NoCase] : Indexes) {
      TACRIndexDef *D = X.AddIndexDef();
      D->Name = N;
      D->Primary = D->Unique = Primary;
      D->SetColumnCount(1);
      D->GetColumn(0)->Name = Col;
      D->GetColumn(0)->CaseInsensitive = NoCase;
    }
  };
  {
    TACRMemoryDatabaseData DB;
    TACRLocalSession Session;
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    TACRLocalCursor List, Lex;
    // Each cursor points at the session and copies its id; the session is declared before them, so
    // it is destroyed after them.
    for (TACRLocalCursor *C : {&List, &Lex}) {
      C->Session = &Session;
      C->SessionID = Session.SessionID;
    }
    List.TableName = "wordlist";
    List.AllocBy = 10000;
    Lex.TableName = "wordlex";
    Lex.AllocBy = 100000;
    TACRFieldDefs LF, XF;
    TACRIndexDefs LI, XI;
    Define(LF, LI,
           {{"id", aftAutoInc},
            {"WordText", aftVarchar},
            {"TotalCount", aftInteger},
            {"Frequency", aftInteger},
            {"WordLength", aftInteger},
            {"Syllables", aftInteger}},
           {{"PrimaryKey", "id", true, false}, {"ByWordText", "WordText", false, true}});
    Define(XF, XI,
           {{"id", aftAutoInc},
            {"NoteId", aftInteger},
            {"WordId", aftInteger},
            {"ReleType", aftInteger},
            {"WrdPosition", aftInteger}},
           {{"PrimaryKey", "id", true, false}, {"ByWord", "WordId", false, false}, {"ByNote", "NoteId", false, false}});
    // The cursors take the definitions by pointer, and LF, XF, LI and XI live until after the
    // cursors close.
    List.Open(&LF, &LI, nullptr);
    Lex.Open(&XF, &XI, nullptr);
    std::vector<TACRVarValue> Key(1);
    int32_t Position = 0;
    for (const std::string &Word : W) {
      Key[0] = TACRVarValue{varString, Word};
      int32_t WordId = 0;
      // Locate builds the condition from the field name and value. When it fails, a row is begun,
      // initialised, filled as in RunTable and posted.
      if (!List.Locate("WordText", Key, true, false)) {
        List.BeginInsert();
        List.InitRecordBuffer(List.Record(), true);
        List.SetFieldData(1, Word.c_str(), List.Record());
        const int32_t Len = static_cast<int32_t>(Word.size()), One = 1;
        List.SetFieldData(2, &One, List.Record());
        List.SetFieldData(4, &Len, List.Record());
        List.PostRecord(true);
      }
      // Reached on both branches: after a hit the located row is current, after a post the new
      // one, so field 0 is the word's id either way.
      List.GetFieldData(0, &WordId, List.Record());
      Lex.BeginInsert();
      Lex.InitRecordBuffer(Lex.Record(), true);
      const int32_t Note = Position / 500, Rele = 1, Pos = Position++ % 500;
      Lex.SetFieldData(1, &Note, Lex.Record());
      Lex.SetFieldData(2, &WordId, Lex.Record());
      Lex.SetFieldData(3, &Rele, Lex.Record());
      Lex.SetFieldData(4, &Pos, Lex.Record());
      Lex.PostRecord(true);
    }
    // Counted before the cursors close.
    const int64_t Count = List.GetRecordCount();
    List.Close();
    Lex.Close();
    return Count;
  }
}

// The flag changes only the key declaration of both tables, so the two instantiations compare an
// AUTOINCREMENT key with a plain integer key on otherwise identical work.
template <bool AutoIncrement>
int64_t RunSQLiteKeyed() {
  const auto &W = Text();
  {
    sqlite3 *Db = nullptr;
    sqlite3_open(":memory:", &Db);
    const std::string Key = AutoIncrement ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "INTEGER PRIMARY KEY";
    // COLLATE NOCASE on the column makes "WordText = ?" compare without case, like the engine's
    // case-insensitive index. The index with the same collation can serve that lookup.
    const std::string Schema = "CREATE TABLE wordlist(id " + Key +
                               ", WordText TEXT COLLATE NOCASE, "
                               "TotalCount INTEGER, Frequency INTEGER, WordLength INTEGER, Syllables INTEGER);"
                               "CREATE INDEX ByWordText ON wordlist(WordText COLLATE NOCASE);"
                               "CREATE TABLE wordlex(id " +
                               Key +
                               ", NoteId INTEGER, WordId INTEGER, "
                               "ReleType INTEGER, WrdPosition INTEGER);"
                               "CREATE INDEX ByWord ON wordlex(WordId); CREATE INDEX ByNote ON wordlex(NoteId);";
    sqlite3_exec(Db, Schema.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt *Find = nullptr, *AddWord = nullptr, *AddLex = nullptr;
    // LIMIT 1 ends the lookup at the first match.
    sqlite3_prepare_v2(Db, "SELECT id FROM wordlist WHERE WordText = ? LIMIT 1", -1, &Find, nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO wordlist(WordText, TotalCount, WordLength) VALUES(?, 1, ?)", -1, &AddWord,
                       nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO wordlex(NoteId, WordId, ReleType, WrdPosition) VALUES(?,?,1,?)", -1, &AddLex,
                       nullptr);
    // One transaction around the whole loop, so SQLite commits once instead of after every insert.
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    int32_t Position = 0;
    for (const std::string &Word : W) {
      // SQLITE_STATIC is enough because Word outlives every step that reads the binding.
      sqlite3_bind_text(Find, 1, Word.c_str(), static_cast<int>(Word.size()), SQLITE_STATIC);
      int64_t WordId;
      if (sqlite3_step(Find) == SQLITE_ROW) {
        WordId = sqlite3_column_int64(Find, 0);
      } else {
        sqlite3_bind_text(AddWord, 1, Word.c_str(), static_cast<int>(Word.size()), SQLITE_STATIC);
        sqlite3_bind_int(AddWord, 2, static_cast<int>(Word.size()));
        sqlite3_step(AddWord);
        sqlite3_reset(AddWord);
        // Read before AddLex runs; after that insert, the connection's last rowid would be the
        // occurrence row's.
        WordId = sqlite3_last_insert_rowid(Db);
      }
      // Find is reset only after both branches, so it is ready for the next binding.
      sqlite3_reset(Find);
      // Same note and position scheme as the engine paths; ReleType 1 is written into the
      // statement text.
      sqlite3_bind_int(AddLex, 1, Position / 500);
      sqlite3_bind_int64(AddLex, 2, WordId);
      sqlite3_bind_int(AddLex, 3, Position++ % 500);
      sqlite3_step(AddLex);
      sqlite3_reset(AddLex);
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(Find);
    sqlite3_finalize(AddWord);
    sqlite3_finalize(AddLex);
    // The count comes from a separate statement, run after the loop's statements are finalized and
    // before the connection closes.
    int64_t Count = 0;
    sqlite3_stmt *Size = nullptr;
    sqlite3_prepare_v2(Db, "SELECT COUNT(*) FROM wordlist", -1, &Size, nullptr);
    if (sqlite3_step(Size) == SQLITE_ROW) Count = sqlite3_column_int64(Size, 0);
    sqlite3_finalize(Size);
    sqlite3_close(Db);
    return Count;
  }
}

// Plain functions, to fit the template's function-pointer parameter and the path table.
int64_t RunSQLite() { return RunSQLiteKeyed<true>(); }
int64_t RunSQLitePlainKey() { return RunSQLiteKeyed<false>(); }

// The reader's two tables as the main window sets them up: created when missing, emptied, open.
void SetUpTable(TACRTable &T, const char *Name, int32_t AllocBy,
                const std::vector<std::tuple<const char *, TFieldType, int32_t>> &Fields,
                const std::vector<std::tuple<const char *, const char *, TIndexOptions>> &Indexes) {
  // The table is in memory, named and given its allocation step. Fields and indexes are defined
  // and the table created only when it does not exist yet. It is emptied before every open, so a
  // build starts with no rows.
  T.SetInMemory(true);
  T.SetTableName(Name);
  T.MemoryTableAllocBy = AllocBy;
  if (!T.Exists()) {
    for (const auto &[N, Type, Size] : Fields) T.FieldDefs().Add(N, Type, Size);
    for (const auto &[N, Col, Options] : Indexes) T.IndexDefs().Add(N, Col, Options);
    T.CreateTable();
  }
  T.EmptyTable();
  T.Open();
}

void SetUpWordIndex(TACRTable &List, TACRTable &Lex) {
  // The static's initializer runs on the first call only, so the engine starts once per process.
  static const bool Started = [] {
    ACREngineStartup();
    return true;
  }();
  (void)Started;
  // wordlex is set up first, then wordlist; the index options come from ixPrimary and
  // ixCaseInsensitive instead of separate flags.
  SetUpTable(Lex, "wordlex", 100000,
             {{"id", ftAutoInc, 0},
              {"NoteId", ftInteger, 0},
              {"WordId", ftInteger, 0},
              {"ReleType", ftInteger, 0},
              {"WrdPosition", ftInteger, 0}},
             {{"PrimaryKey", "id", ixPrimary}, {"ByNoteId", "NoteId", 0}, {"ByWordId", "WordId", 0}});
  SetUpTable(List, "wordlist", 10000,
             {{"id", ftAutoInc, 0},
              {"WordText", ftString, 60},
              {"TotalCount", ftInteger, 0},
              {"Frequency", ftInteger, 0},
              {"WordLength", ftInteger, 0},
              {"Syllables", ftInteger, 0}},
             {{"PrimaryKey", "id", ixPrimary}, {"ByWordText", "WordText", ixCaseInsensitive}});
}

// The loop through the table component, as the reader's word-index builder drives it.
void BuildThroughComponent(TACRTable &List, TACRTable &Lex) {
  const auto &W = Text();
  // Fields are looked up by name once, before the loop, and used through these references for
  // every word.
  TField &Id = List.FieldByName("id"), &WordText = List.FieldByName("WordText");
  TField &Total = List.FieldByName("TotalCount"), &Length = List.FieldByName("WordLength");
  TField &Note = Lex.FieldByName("NoteId"), &WordId = Lex.FieldByName("WordId");
  TField &Rele = Lex.FieldByName("ReleType"), &Pos = Lex.FieldByName("WrdPosition");
  std::vector<TVariant> Key(1);
  int32_t Position = 0;
  for (const std::string &Word : W) {
    Key[0] = TVariant::FromString(Word);
    int32_t Found;
    // A hit leaves the located row current, so Id reads its id.
    if (List.Locate("WordText", Key, loCaseInsensitive)) {
      Found = Id.AsInteger();
    } else {
      // A new word is appended with TotalCount 1 and its length; after Post, its id comes from the
      // table's last auto-increment value for "id".
      List.Append();
      WordText.SetAsString(Word);
      Total.SetAsInteger(1);
      Length.SetAsInteger(static_cast<int32_t>(Word.size()));
      List.Post();
      Found = static_cast<int32_t>(List.GetLastAutoInc("id"));
    }
    Lex.Append();
    Note.SetAsInteger(Position / 500);
    WordId.SetAsInteger(Found);
    Rele.SetAsInteger(1);
    Pos.SetAsInteger(Position++ % 500);
    Lex.Post();
  }
}

int64_t RunComponent() {
  TACRTable List, Lex;
  SetUpWordIndex(List, Lex);
  BuildThroughComponent(List, Lex);
  // Counted before closing; both tables are deleted after they close.
  const int64_t Count = List.RecordCount();
  List.Close();
  Lex.Close();
  List.DeleteTable();
  Lex.DeleteTable();
  return Count;
}

// One path on its own, repeated; the median of the repetitions is the figure to read.
template <int64_t (*Run)()>
void BM_Path(benchmark::State &State) {
  // DoNotOptimize keeps each run's result. Items per iteration are Words, so the reported rate is
  // words per second.
  for (auto _ : State) benchmark::DoNotOptimize(Run());
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Words);
}

// The three paths in turn within every iteration, so that a change in the machine's load
// falls on all of them alike: the milliseconds of each and the ratios of the engine's paths
// to SQLite (below 1 is faster). The word lists must come out the same size.
void BM_WordIndexBuildSideBySide(benchmark::State &State) {
  using Clock = std::chrono::steady_clock;
  // Ms sums a path's time over all iterations; Count holds its latest word-list size.
  struct TPath {
    int64_t (*Run)();
    const char *Name;
    double Ms = 0;
    int64_t Count = 0;
  };
  TPath Paths[] = {{RunTable, "table"},
                   {RunCursor, "cursor"},
                   {RunComponent, "component"},
                   {RunSQLite, "sqlite"},
                   {RunSQLitePlainKey, "sqlite_plain"}};
  constexpr int N = static_cast<int>(std::size(Paths));
  int64_t Turn = 0;
  for (auto _ : State) {
    // The order turns round so that no path always runs first.
    for (int K = 0; K < N; ++K) {
      // With N = 5, iteration 0 runs table first, iteration 1 runs cursor first, and so on; the
      // sixth iteration starts with table again.
      TPath &P = Paths[(Turn + K) % N];
      const auto T0 = Clock::now();
      P.Count = P.Run();
      P.Ms += std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
    }
    ++Turn;
    // Sizes are checked after every iteration against the first path's; on a mismatch the
    // benchmark stops with an error and sets no counters.
    for (const TPath &P : Paths)
      if (P.Count != Paths[0].Count) {
        State.SkipWithError("the paths built word lists of different sizes");
        return;
      }
  }
  const double Iterations = static_cast<double>(State.iterations());
  for (const TPath &P : Paths) State.counters[std::string(P.Name) + "_ms"] = P.Ms / Iterations;
  // Indexes 3 and 4 are the two SQLite entries of Paths, so reordering the array changes what
  // these ratios mean. Ratios use the sums, so the iteration count cancels: 300 ms of table
  // against 600 ms of SQLite gives 0.5.
  const double SQLite = Paths[3].Ms, Plain = Paths[4].Ms;
  State.counters["table_vs_sqlite"] = Paths[0].Ms / SQLite;
  State.counters["cursor_vs_sqlite"] = Paths[1].Ms / SQLite;
  State.counters["component_vs_sqlite"] = Paths[2].Ms / SQLite;
  State.counters["component_vs_sqlite_plain"] = Paths[2].Ms / Plain;
}

// Saving and loading the component's two tables (bzip2 mode 6, the reader's arguments) next to
// bare bzip2 compressing and decompressing the same body bytes, in turn within each iteration.
void BM_WordIndexSaveLoadSideBySide(benchmark::State &State) {
  using Clock = std::chrono::steady_clock;
  // The tables are built once, before the timed loop, and closed before saving.
  TACRTable List, Lex;
  SetUpWordIndex(List, Lex);
  BuildThroughComponent(List, Lex);
  List.Close();
  Lex.Close();
  std::string Bodies[2];
  TACRTable *Tables[2] = {&List, &Lex};
  for (int I = 0; I < 2; ++I) {
    TMemoryStream Plain;
    // An uncompressed save, used only to cut out the body bytes for bare bzip2. For "wordlist" (8
    // characters), the body starts at the header size plus 16.
    Tables[I]->SaveToStream(Plain, caNone, 1, TACRPlainSizeField{100});
    // The body follows the head, the table name and the 8-byte object counter.
    Bodies[I] =
        Plain.ToString().substr(static_cast<size_t>(ACRTableStreamHeader::Size) + Tables[I]->TableName().size() + 8);
  }
  double Engine = 0, Bare = 0;
  for (auto _ : State) {
    // Engine time covers saving and reloading both tables. Each table is loaded back from its own
    // packed bytes, held in Packed until the load returns.
    auto T0 = Clock::now();
    for (TACRTable *T : Tables) {
      TMemoryStream S;
      T->SaveToStream(S, caBZip, 6, TACRPlainSizeField{100});
      const std::string Packed = S.ToString();
      TReadOnlyMemoryStream In(Packed);
      T->LoadFromStream(In);
    }
    Engine += std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
    T0 = Clock::now();
    for (const std::string &Body : Bodies) {
      // The buffer leaves room for input that does not shrink: body plus 1% plus 600 bytes. P goes
      // in as that capacity and comes back as the packed length.
      std::string Packed(Body.size() + Body.size() / 100 + 600, '\0');
      unsigned P = static_cast<unsigned>(Packed.size());
      BZ2_bzBuffToBuffCompress(Packed.data(), &P, const_cast<char *>(Body.data()), static_cast<unsigned>(Body.size()),
                               6, 0, 0);
      std::string Out(Body.size(), '\0');
      unsigned O = static_cast<unsigned>(Out.size());
      // Unpacks exactly what this iteration packed into a buffer of the body's size.
      BZ2_bzBuffToBuffDecompress(Out.data(), &O, Packed.data(), P, 0, 0);
      benchmark::DoNotOptimize(O);
    }
    Bare += std::chrono::duration<double, std::milli>(Clock::now() - T0).count();
  }
  const double Iterations = static_cast<double>(State.iterations());
  State.counters["engine_ms"] = Engine / Iterations;
  State.counters["bzip2_ms"] = Bare / Iterations;
  // A ratio of summed times, so it does not depend on the iteration count.
  State.counters["engine_vs_bzip2"] = Engine / Bare;
  List.DeleteTable();
  Lex.DeleteTable();
}

} // namespace

// Each path is registered with 3 iterations per repetition and 5 repetitions, 15 builds in all,
// and only the aggregates across repetitions are reported.
BENCHMARK_TEMPLATE(BM_Path, RunTable)
    ->Name("BM_EngineWordIndexBuild")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Path, RunCursor)
    ->Name("BM_EngineCursorWordIndexBuild")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Path, RunSQLite)
    ->Name("BM_SQLiteWordIndexBuild")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Path, RunComponent)
    ->Name("BM_ComponentWordIndexBuild")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Path, RunSQLitePlainKey)
    ->Name("BM_SQLitePlainKeyWordIndexBuild")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// One build through the component, for profilers (callgrind, perf) that need a short run.
BENCHMARK_TEMPLATE(BM_Path, RunComponent)
    ->Name("BM_ComponentWordIndexBuildOnce")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
// Four save-and-load rounds per repetition; the build before the loop runs once per repetition,
// outside the timed loop.
BENCHMARK(BM_WordIndexSaveLoadSideBySide)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// Six iterations let each of the five paths lead the rotation at least once per repetition.
BENCHMARK(BM_WordIndexBuildSideBySide)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
