// The word-index tables through the table component: their life cycle, the stored name a load takes,
// and the case-insensitive Locate against the collator.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/values/ACRCollation.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "search/WordIndexTables.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/support/PrivateTempDir.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Every row in table order, every field as text ("<null>" for NULL).
TRows RowsOf(TACRTable &T) {
  TRows Rows;
  for (T.First(); !T.Eof(); T.Next()) {
    std::vector<std::string> Row;
    for (int32_t I = 0; I < T.FieldCount(); ++I)
      Row.push_back(T.Fields(I).IsNull() ? "<null>" : T.Fields(I).AsString());
    Rows.push_back(Row);
  }
  return Rows;
}

std::vector<std::string> IndexesOf(TACRTable &T) {
  std::vector<std::string> Out;
  T.IndexDefs().Updated = false;
  T.IndexDefs().Update();
  for (int32_t I = 0; I < T.IndexDefs().Count(); ++I) {
    const TIndexDef &D = T.IndexDefs().Items(I);
    Out.push_back(D.Name + "|" + D.Fields + "|" + D.CaseInsFields + "|" + D.DescFields + "|" +
                  std::to_string(D.Options));
  }
  return Out;
}

std::string FileBytes(const std::string &Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

// A text of notes with repeated words in mixed letter case.
std::vector<std::vector<std::string>> Notes() {
  const std::vector<std::string> Words = {"Garden", "seed", "water", "Sunlight", "soil",  "garden", "SEED",   "root",
                                          "leaf",   "Leaf", "stem",  "flower",   "Water", "ROOT",   "compost"};
  std::vector<std::vector<std::string>> N;
  for (int Note = 0; Note < 12; ++Note) {
    std::vector<std::string> W;
    for (int I = 0; I < 40; ++I) W.push_back(Words[static_cast<size_t>((Note * 7 + I * 3) % Words.size())]);
    N.push_back(W);
  }
  return N;
}

class WordIndexTable : public ACREngineTest {};

// The reader's word index through the table component: created when missing, emptied,
// filled word by word, saved with bzip2 and loaded into fresh components.
TEST_F(WordIndexTable, LifeCycle) {
  TPrivateTempDir Dir;
  const std::string WrdFile = Dir / "reader.fk_wrd", LexFile = Dir / "reader.fk_lex";
  TRows ListRows, LexRows;
  std::vector<std::string> ListIndexes, LexIndexes;
  int64_t ListAutoInc = 0, LexAutoInc = 0;
  {
    TACRTable Lex, List;
    SetUpWordLexTable(Lex);
    SetUpWordListTable(List);
    EXPECT_TRUE(List.Exists());
    EXPECT_EQ(0, List.RecordCount());
    std::set<std::string> Distinct;
    int32_t Occurrences = 0;
    int32_t NoteId = 100;
    for (const auto &Note : Notes()) {
      int32_t Position = 0;
      for (const std::string &Word : Note) {
        ++Position;
        const int32_t Id = GetWordId(List, Word);
        ASSERT_GT(Id, 0);
        AddOccurrence(Lex, NoteId, Id, Position);
        ++Occurrences;
        Distinct.insert(plat::AsciiLower(Word));
      }
      ++NoteId;
    }
    EXPECT_EQ(static_cast<int32_t>(Distinct.size()), List.RecordCount());
    EXPECT_EQ(Occurrences, Lex.RecordCount());
    // Words that differ in letter case share a row, which keeps the case met first.
    ASSERT_TRUE(List.Locate("WordText", {TVariant::FromString("GARDEN")}, loCaseInsensitive));
    EXPECT_EQ("Garden", List.FieldByName("WordText").AsString());
    EXPECT_FALSE(List.Locate("WordText", {TVariant::FromString("GARDEN")}, 0));
    EXPECT_EQ(GetWordId(List, "garden"), GetWordId(List, "GaRdEn"));
    ListAutoInc = List.GetLastAutoInc("id");
    LexAutoInc = Lex.GetLastAutoInc("id");
    EXPECT_EQ(static_cast<int64_t>(Distinct.size()), ListAutoInc);
    EXPECT_EQ(Occurrences, LexAutoInc);
    ListRows = RowsOf(List);
    LexRows = RowsOf(Lex);
    ListIndexes = IndexesOf(List);
    LexIndexes = IndexesOf(Lex);
    EXPECT_EQ((std::vector<std::string>{"PrimaryKey|id|||1", "ByWordText|WordText|WordText||0"}), ListIndexes);
    List.Close();
    Lex.Close();
    List.SaveToFile(WrdFile, caBZip, 6, TACRPlainSizeField{100});
    Lex.SaveToFile(LexFile, caBZip, 6, TACRPlainSizeField{100});
    // Saving again writes the same bytes.
    List.SaveToFile(Dir / "again", caBZip, 6, TACRPlainSizeField{100});
    EXPECT_EQ(FileBytes(WrdFile), FileBytes(Dir / "again"));
    // What a later load replaces is gone first.
    List.EmptyTable();
    Lex.DeleteTable();
  }
  {
    TACRTable Lex, List;
    SetUpWordLexTable(Lex);
    SetUpWordListTable(List);
    List.Close();
    Lex.Close();
    List.LoadFromFile(WrdFile);
    Lex.LoadFromFile(LexFile);
    Lex.Open();
    List.Open();
    EXPECT_EQ(ListRows, RowsOf(List));
    EXPECT_EQ(LexRows, RowsOf(Lex));
    EXPECT_EQ(ListIndexes, IndexesOf(List));
    EXPECT_EQ(LexIndexes, IndexesOf(Lex));
    EXPECT_EQ(ListAutoInc, List.GetLastAutoInc("id"));
    EXPECT_EQ(LexAutoInc, Lex.GetLastAutoInc("id"));
    // The sequence goes on where it stood, and the loaded index still finds words by text.
    EXPECT_EQ(GetWordId(List, "seed"), GetWordId(List, "Seed"));
    EXPECT_EQ(ListAutoInc + 1, GetWordId(List, "harvest"));
    List.Close();
    List.SaveToFile(Dir / "one", caBZip, 6, TACRPlainSizeField{100});
    List.SaveToFile(Dir / "two", caBZip, 6, TACRPlainSizeField{100});
    EXPECT_EQ(FileBytes(Dir / "one"), FileBytes(Dir / "two"));
    EXPECT_NE(FileBytes(WrdFile), FileBytes(Dir / "one"));
  }
}

// A stream saved under another name loads under that name.
TEST_F(WordIndexTable, LoadTakesTheStoredName) {
  TPrivateTempDir Dir;
  TACRTable List;
  SetUpWordListTable(List);
  GetWordId(List, "alpha");
  List.Close();
  List.SaveToFile(Dir / "w", caNone, 1, TACRPlainSizeField{100});
  TACRTable Other;
  Other.SetInMemory(true);
  Other.SetTableName("elsewhere");
  List.DeleteTable();
  Other.LoadFromFile(Dir / "w");
  EXPECT_EQ("wordlist", Other.TableName());
  Other.Open();
  EXPECT_EQ(1, Other.RecordCount());
  EXPECT_EQ("alpha", Other.FieldByName("WordText").AsString());
}

// The word list's case-insensitive Locate finds exactly the words that the collator itself
// takes as equal without case, the first of them in the list's order: plain ASCII words in
// mixed case, accented ones of the code page, blanks, punctuation and control characters, words
// that fill the field, and one word written hundreds of times in three cases (its entries
// fill several index leaves), under locales whose collation the character weights stand for
// and one whose tailoring sends every comparison to the collator.
TEST_F(WordIndexTable, CaseInsensitiveLocateFindsWhatTheCollatorCallsEqual) {
  const std::string Long(60, 'q'), LongUpper(60, 'Q');
  std::vector<std::string> Words = {"apple",
                                    "Apple",
                                    "APPLE",
                                    "apples",
                                    "appl",
                                    "b",
                                    "B",
                                    " a",
                                    "a ",
                                    "a-b",
                                    "ab",
                                    "a b",
                                    "a\tb",
                                    "0x",
                                    "x0",
                                    "~",
                                    "{}",
                                    "Istanbul",
                                    "istanbul",
                                    "ISTANBUL",
                                    "\xE9t\xE9",
                                    "\xC9T\xC9",
                                    "ete",
                                    "ETE",
                                    "\xE6on",
                                    "AEON",
                                    "\xDF",
                                    "ss",
                                    "SS",
                                    "stra\xDF"
                                    "e",
                                    "STRASSE",
                                    "na\xEFve",
                                    "NAIVE",
                                    "\xC5sa",
                                    "aasa",
                                    Long.substr(0, 59),
                                    Long,
                                    LongUpper,
                                    "Zebra",
                                    "zEBRA"};
  for (int I = 0; I < 300; ++I)
    Words.insert(Words.begin() + 7 + I % 30, I % 3 == 0 ? "dup" : I % 3 == 1 ? "DUP" : "Dup");
  Words.push_back("dupe");
  std::vector<std::string> Probes = Words;
  for (const std::string &W : Words) {
    std::string Up = W, Low = W;
    for (char &C : Up) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    for (char &C : Low) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    Probes.push_back(Up);
    Probes.push_back(Low);
  }
  for (const char *Absent : {"applf", "app", "zzz", "\xE9", "a\x01", "Long", "QQQ"}) Probes.push_back(Absent);
  plat::SetSystemCodePage(1252);
  for (const char *Locale : {"C", "sv_SE", "tr_TR"}) {
    SCOPED_TRACE(Locale);
    SetACRCollationLocale(Locale);
    TACRTable List;
    SetUpWordListTable(List);
    for (const std::string &W : Words) {
      List.Append();
      List.FieldByName("WordText").SetAsString(W);
      List.Post();
    }
    // The list in its own order: ids and words.
    std::vector<std::pair<int32_t, std::string>> Rows;
    for (List.First(); !List.Eof(); List.Next())
      Rows.push_back({List.FieldByName("id").AsInteger(), List.FieldByName("WordText").AsString()});
    ASSERT_EQ(Words.size(), Rows.size());
    for (const std::string &P : Probes) {
      SCOPED_TRACE("'" + P + "'");
      int32_t First = -1;
      for (const auto &[Id, Text] : Rows)
        if (ACRCompareAnsiByCollator(Text, P, true) == 0) {
          First = Id;
          break;
        }
      ASSERT_EQ(First != -1, List.Locate("WordText", {TVariant::FromString(P)}, loCaseInsensitive));
      if (First != -1) EXPECT_EQ(First, List.FieldByName("id").AsInteger());
    }
    List.Close();
    List.DeleteTable();
  }
  SetACRCollationLocale("");
  plat::SetSystemCodePage(0);
}

} // namespace
