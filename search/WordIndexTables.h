#pragma once
// The word index tables of the reader: wordlist and wordlex as in-memory tables of the database
// engine (database "MEMORY"), made with the reader's session (TReaderSession) and kept for its
// life, lent to the loading thread while a load runs. The word index files are their table
// streams, bzip2-compressed. The engine must be started (ACREngineStartup) before they are made.
// Qt-free.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/WordIndex.h"

class TACRTable;
class TField;

class TACRWordIndexTables : public IWordIndexTables {
public:
  // Sets up wordlex and then wordlist: created when missing, emptied, opened. Raises what the
  // table component raises.
  TACRWordIndexTables();
  ~TACRWordIndexTables() override;

  bool Active() const override;
  // Opens wordlex, then wordlist.
  void Open() override;
  // Closes wordlist, then wordlex.
  void Close() override;
  // A case-insensitive Locate on "WordText" (index "ByWordText").
  bool LocateWord(std::string_view Word, int32_t &Id) override;
  int32_t AppendWord(std::string_view Word) override;
  void AppendOccurrence(int32_t NoteId, int32_t WordId, int32_t WrdPosition) override;
  // Into empty open tables: the rows made as Append makes them and filled as the appends fill
  // them, each table's rows added at once and its indexes built from sorted keys
  // (TACRTable's engine cursor, AppendRecordsInBulk), the postings made per word. Otherwise (or
  // when the engine cannot) row by row, as the base does.
  void AppendInBulk(const std::vector<std::string> &Words,
                    const std::vector<TWordIndexOccurrence> &Occurrences) override;
  // The same; the occurrences are freed as soon as the rows and postings are made from them.
  void TakeInBulk(const std::vector<std::string> &Words, std::vector<TWordIndexOccurrence> &&Occurrences) override;
  // Record counts; 0 while a table is closed.
  int64_t WordCount() const override;
  int64_t OccurrenceCount() const override;
  // Loads both table streams and checks that each holds its table with the reader's fields and
  // rows that agree (word ids of the list, positions from 1, the counts and counters, each
  // word's "TotalCount" against its occurrence rows: files of two saves are refused); on any
  // failure both tables are left empty and closed, and the error is raised.
  void LoadFromFiles(const std::string &WordFile, const std::string &LexFile) override;
  // Writes each word's number of occurrence rows into its "TotalCount", closes the tables and
  // saves them (bzip2, mode 6) through the atomic writer; they stay
  // closed. On any failure the files are as they were before (both old, or none), and the
  // error says why ("Cannot write file ...").
  void SaveToFiles(const std::string &WordFile, const std::string &LexFile) override;
  // Kept with every append and made again from the rows by a load; nullptr while the tables
  // are closed.
  TWordPostings *Postings() override;
  std::vector<int32_t> OccurrenceNoteIds() override { return FPostings.NoteIds(); }
  // The word list through the table's walk, the occurrences straight from its row store.
  void ForEachWordRow(const std::function<bool(const TWordListRow &)> &Row) override;
  void ForEachOccurrenceRow(const std::function<bool(const TWordLexRow &)> &Row) override;

  TACRTable &WordList() { return *FWordList; }
  TACRTable &WordLex() { return *FWordLex; }
  // Every row in table order (the tables must be open).
  std::vector<TWordListRow> WordListRows();
  std::vector<TWordLexRow> WordLexRows();

private:
  void ForgetFields();
  // The rows of AppendInBulk, both tables or neither; false when the engine cannot take them
  // in bulk (nothing changed). WordsIn(id of Words[0]) is called once the word rows are in,
  // before the occurrence rows go in; RowsMade once the last occurrence row is made (the
  // occurrences are not read afterwards).
  bool AppendRowsInBulk(const std::vector<std::string> &Words, const std::vector<TWordIndexOccurrence> &Occurrences,
                        const std::function<void(int32_t)> &WordsIn, const std::function<void()> &RowsMade);
  // AppendInBulk; Owned, when given, is the occurrences' vector, freed once they are not needed.
  void AppendInBulk(const std::vector<std::string> &Words, const std::vector<TWordIndexOccurrence> &Occurrences,
                    std::vector<TWordIndexOccurrence> *Owned);
  // The postings of Occurrences (word ids 1 .. WordCount), word by word; word 1 is FirstWordId.
  void AddPostingsByWord(std::size_t WordCount, const std::vector<TWordIndexOccurrence> &Occurrences,
                         int32_t FirstWordId);
  // After a failed load: both tables made again, empty and closed.
  void ResetAfterFailedLoad();
  // After a load (the tables open): checks that the rows agree with each other and with the
  // tables' counters, and makes the postings of wordlex; raises what is wrong.
  void CheckRowsAndRebuildPostings();
  // Sets each word's "TotalCount" to its number of occurrence rows (the tables open): what ties
  // the saved word list to the occurrences saved with it.
  void WriteWordTotals();

  std::unique_ptr<TACRTable> FWordLex, FWordList;
  // The fields the appends write, looked up once per opening.
  TField *FWordText = nullptr, *FTotalCount = nullptr;
  TField *FNoteId = nullptr, *FWordId = nullptr, *FReleType = nullptr, *FWrdPosition = nullptr;
  TWordPostings FPostings;
};

// The word index tables' set-up as the reader's tables do it (created when missing, emptied,
// opened), for callers that hold their own table components.
void SetUpWordListTable(TACRTable &Table);
void SetUpWordLexTable(TACRTable &Table);
