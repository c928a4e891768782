// The phrase search through the word index: the two scripts byte for byte, the word lookup,
// and the rows and scores computed from what the scripts compute, here by a brute-force
// evaluator over the occurrence table.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <stdexcept>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRMain.h"
#include "search/PhraseSearch.h"
#include "search/PhraseSearchQuery.h"
#include "search/WordIndexTables.h"

namespace {

TEST(PhraseSearchScript, Goldens) {
  // Column list shared by every per-word scratch table; it is spliced right after each table name,
  // so its leading space and trailing "; \r\n" are part of the expected text.
  const std::string create = " (id AutoInc, NoteId Integer, WordId Integer, WrdPosition Integer); \r\n";
  // Builds the part every script shares: for the k-th id (k counted from 1, whatever the id) a
  // tmpSearchResk is dropped, created and filled from wordlex, then tmpFinalRes is recreated. For
  // {3, 1, 2}, table 1 takes id 3, table 2 id 1 and table 3 id 2.
  const auto words = [&](std::initializer_list<int32_t> ids) {
    std::string s;
    int k = 0;
    for (int32_t id : ids) {
      const std::string kk = std::to_string(++k);
      s += "drop table tmpSearchRes" + kk + "; \r\n" + "create table tmpSearchRes" + kk + create +
           "insert into tmpSearchRes" + kk +
           "  SELECT NoteId, WordId, WrdPosition FROM wordlex WHERE WordId=" + std::to_string(id) + "; \r\n";
    }
    return s + "drop table tmpFinalRes; \r\ncreate table tmpFinalRes (id AutoInc, a Integer, c Integer); \r\n";
  };
  // With one word there is no join and no where clause, and c is simply the word's position.
  EXPECT_EQ(BuildPhraseSearchScript({12}),
            words({12}) +
                "insert into tmpFinalRes select f1.NoteId as a, f1.WrdPosition as c from tmpSearchRes1 as f1 ");
  // The two-word script is spelled out in full, not through the helper, so a mistake shared by the
  // helper and the builder cannot hide here.
  EXPECT_EQ(BuildPhraseSearchScript({12, 40}),
            "drop table tmpSearchRes1; \r\n"
            "create table tmpSearchRes1 (id AutoInc, NoteId Integer, WordId Integer, WrdPosition Integer); \r\n"
            "insert into tmpSearchRes1  SELECT NoteId, WordId, WrdPosition FROM wordlex WHERE WordId=12; \r\n"
            "drop table tmpSearchRes2; \r\n"
            "create table tmpSearchRes2 (id AutoInc, NoteId Integer, WordId Integer, WrdPosition Integer); \r\n"
            "insert into tmpSearchRes2  SELECT NoteId, WordId, WrdPosition FROM wordlex WHERE WordId=40; \r\n"
            "drop table tmpFinalRes; \r\n"
            "create table tmpFinalRes (id AutoInc, a Integer, c Integer); \r\n"
            "insert into tmpFinalRes select f1.NoteId as a, f1.WrdPosition-f2.WrdPosition as c from "
            "tmpSearchRes1 as f1 , tmpSearchRes2 as f2 where f1.NoteId = f2.NoteId ");
  // A third word only adds a table and an "AND f1.NoteId = fk.NoteId" condition (note the double
  // space before AND); c still uses f1 and f2 alone.
  EXPECT_EQ(BuildPhraseSearchScript({3, 1, 2}),
            words({3, 1, 2}) + "insert into tmpFinalRes select f1.NoteId as a, f1.WrdPosition-f2.WrdPosition as c from "
                               "tmpSearchRes1 as f1 , tmpSearchRes2 as f2 , tmpSearchRes3 as f3 "
                               "where f1.NoteId = f2.NoteId  AND f1.NoteId = f3.NoteId ");
  // Five words and a seven-digit id: ids are written in plain decimal with no width limit.
  EXPECT_EQ(BuildPhraseSearchScript({5, 4, 3, 2, 1000000}),
            words({5, 4, 3, 2, 1000000}) +
                "insert into tmpFinalRes select f1.NoteId as a, f1.WrdPosition-f2.WrdPosition as c from "
                "tmpSearchRes1 as f1 , tmpSearchRes2 as f2 , tmpSearchRes3 as f3 , tmpSearchRes4 as f4 , "
                "tmpSearchRes5 as f5 where f1.NoteId = f2.NoteId  AND f1.NoteId = f3.NoteId  AND "
                "f1.NoteId = f4.NoteId  AND f1.NoteId = f5.NoteId ");
  // Per note a, sm counts the joined rows and cg is the smallest c among them.
  EXPECT_EQ(PhraseSearchGroupScript(), "select a, count(*) as sm, min(c) as cg from tmpFinalRes group by a; ");
}

// What the scripts compute, by joining every combination of one occurrence per word within a
// note: per note (ascending) the number of combinations and the smallest position of word 1
// minus that of word 2 (the position of word 1 for one word).
std::vector<TPhraseGroupRow> BruteForceGroups(const std::vector<TWordLexRow> &Lex, const std::vector<int32_t> &Ids) {
  // A std::map, so the groups come out in ascending note order; only notes holding at least one
  // listed word get an entry.
  std::map<int32_t, std::vector<std::vector<int32_t>>> perNote; // note -> positions per word
  for (const TWordLexRow &r : Lex)
    for (std::size_t k = 0; k < Ids.size(); ++k)
      if (r.WordId == Ids[k]) {
        // A row matching several slots (a repeated id such as {2, 2}) is pushed into each of them,
        // just as the script's self-join pairs the word with itself.
        auto &v = perNote[r.NoteId];
        // Keeps one slot per listed word; after the first row of a note this changes nothing.
        v.resize(Ids.size());
        v[k].push_back(r.WrdPosition);
      }
  std::vector<TPhraseGroupRow> out;
  for (const auto &[note, pos] : perNote) {
    int32_t count = 0;
    int32_t best = INT_MAX;
    // An odometer with one digit per word, indexing into that word's positions.
    std::vector<std::size_t> at(Ids.size(), 0);
    bool any = true;
    // A note lacking any of the words has no combinations; count stays 0 and the note is skipped
    // below, as the inner join drops it.
    for (const auto &p : pos) any = any && !p.empty();
    while (any) {
      ++count;
      // Only words 1 and 2 shape c, matching f1.WrdPosition-f2.WrdPosition in the script.
      const int32_t c = Ids.size() == 1 ? pos[0][at[0]] : pos[0][at[0]] - pos[1][at[1]];
      best = std::min(best, c);
      // Advance the odometer: a digit that wraps resets to 0 and carries to the next. With
      // position counts {2, 1}: {0,0} counts 1, {1,0} counts 2, then both digits wrap, k reaches 2
      // and the loop ends with count 2.
      std::size_t k = 0;
      while (k < at.size() && ++at[k] == pos[k].size()) at[k++] = 0;
      if (k == at.size()) break;
    }
    if (count) out.push_back({note, count, best});
  }
  return out;
}

// Reads the word ids back out of a script, in order, from the number after each "WHERE WordId=";
// std::stoi stops at the following ';'.
std::vector<int32_t> IdsInScript(const std::string &Script) {
  std::vector<int32_t> ids;
  const std::string key = "WHERE WordId=";
  // Resuming at p + 1 finds the next occurrence rather than the same one again.
  for (std::size_t p = Script.find(key); p != std::string::npos; p = Script.find(key, p + 1))
    ids.push_back(std::stoi(Script.substr(p + key.size())));
  return ids;
}

// Answers the two scripts without an engine: it records each script, can throw from either call,
// checks that every script is exactly what the builder makes for the ids it names, and answers the
// group query with BruteForceGroups over the memory tables.
class TBruteForceRunner : public IPhraseScriptRunner {
public:
  explicit TBruteForceRunner(const TMemoryWordIndexTables &T) : Tables(T) {}
  // Held by reference, so the tables must outlive the runner.
  const TMemoryWordIndexTables &Tables;
  std::vector<std::string> Scripts;
  // Set by ExecScript and read by OpenGroups, so groups are only right when ExecScript ran first
  // for the same search.
  std::vector<int32_t> Ids;
  bool FailExec = false, FailOpen = false;
  void ExecScript(const std::string &Script) override {
    // Recorded before the failure check, so a failing call still shows up in Scripts.
    Scripts.push_back(Script);
    if (FailExec) throw std::runtime_error("Table 'wordlex' not found - Native error: 30099");
    Ids = IdsInScript(Script);
    // Round trip: the ids read back must rebuild the very same text, so any extra or altered text
    // in the script fails here.
    EXPECT_EQ(Script, BuildPhraseSearchScript(Ids));
  }
  std::vector<TPhraseGroupRow> OpenGroups(const std::string &Script) override {
    Scripts.push_back(Script);
    if (FailOpen) throw std::runtime_error("group failed");
    EXPECT_EQ(Script, PhraseSearchGroupScript());
    // Groups are computed from the table rows directly, not from the script text.
    return BruteForceGroups(Tables.WordLex, Ids);
  }
};

// Five notes indexed word by word as the indexer does it (positions count every word).
struct TFiveNotes {
  TMemoryWordIndexTables Tables;
  // Positions are 1-based and count every word, so in note 1 "cat" sits at 2 and 4 and "dog" at 7.
  TFiveNotes() {
    const std::pair<int32_t, std::vector<std::string>> notes[] = {
        {1, {"The", "cat", "the", "CAT", "and", "a", "dog"}},
        {2, {"dog", "days"}},
        {3, {"a", "cat", "sat", "on", "the", "mat"}},
        {4, {"nothing", "here"}},
        {5, {"Dog", "and", "cat", "and", "dog"}},
    };
    for (const auto &[id, words] : notes) {
      TLEXWordEnumHelper h;
      h.Tables = &Tables;
      int32_t pos = 0;
      for (const auto &w : words) h.IndexWord(id, ++pos, w);
    }
  }
  // Runs the whole search with the given runner, or a fresh brute-force one; the lookup names each
  // note "Note n", sets image index n + 10 and reports every note found. The single-character
  // title only reads right for notes 0 to 9.
  TPhraseSearchOutcome Search(const std::u16string &Box, TBruteForceRunner *Runner = nullptr) {
    TBruteForceRunner own(Tables);
    TBruteForceRunner &r = Runner ? *Runner : own;
    TWordIndexPostingsSource postings;
    return IndexedPhraseSearch(Tables, postings, r, BuildSearchWordList(Box),
                               [](int32_t NoteId, TSearchResultData &Row) {
                                 Row.Title = u"Note " + std::u16string(1, static_cast<char16_t>(u'0' + NoteId));
                                 Row.ImageIndex = NoteId + 10;
                                 return TPhraseNote::Found;
                               });
  }
};

using TScores = std::vector<std::pair<int32_t, int32_t>>; // note, score

// Reduces results to (note, score) pairs in row order, which is the order the cases compare.
TScores Scores(const TSearchResults &R) {
  TScores s;
  for (const auto &row : R.Rows) s.emplace_back(row.Data.NoteId, row.Data.Score);
  return s;
}

TEST(PhraseSearch, ScoresOfTheFiveNotes) {
  TFiveNotes f;
  struct TCase {
    std::u16string Box;
    TScores Want;
  };
  // Each expected score fits Matches times the size of SmallestGap: "cat dog" in note 1 pairs cat
  // 2 and 4 with dog 7, giving 2 rows and smallest gap -5, so 10; note 5 pairs cat 3 with dog 1
  // and 5, smallest gap -2, so 4.
  const TCase cases[] = {
      {u"cat", {{1, 4}, {3, 2}, {5, 3}}},
      {u"CAT", {{1, 4}, {3, 2}, {5, 3}}},
      {u"cat dog", {{1, 10}, {5, 4}}},
      {u"  Cat   DOG ", {{1, 10}, {5, 4}}},
      {u"dog cat", {{1, 6}, {5, 4}}},
      {u"dog", {{1, 7}, {2, 1}, {5, 2}}},
      {u"cat dog mat", {}},
  };
  for (const auto &c : cases) {
    const TPhraseSearchOutcome o = f.Search(c.Box);
    ASSERT_EQ(o.Status, TPhraseSearchStatus::Filled);
    EXPECT_EQ(Scores(o.Results), c.Want);
    EXPECT_EQ(o.Results.Counter, static_cast<int32_t>(c.Want.size()));
  }
  // Checks the remaining fields of the first row: SearchText is the first word exactly as typed,
  // while title and image come from the lookup.
  const TPhraseSearchOutcome o = f.Search(u"Cat dog");
  ASSERT_EQ(o.Results.Rows.size(), 2u);
  const TSearchResultData &d = o.Results.Rows[0].Data;
  EXPECT_EQ(d.Title, u"Note 1");
  EXPECT_EQ(d.ImageIndex, 11);
  EXPECT_EQ(d.SearchText, u"Cat");
  EXPECT_EQ(d.MatchKind, smkBody);
  EXPECT_EQ(d.Occurrence, 1);
  EXPECT_EQ(d.RowKind, srkNote);
  EXPECT_EQ(d.NoteType, 0);
  EXPECT_EQ(d.Position, 0);
  EXPECT_TRUE(o.Results.Rows[0].Occurrences.empty());
}

TEST(PhraseSearch, WordsThatRunNoScript) {
  TFiveNotes f;
  struct TCase {
    std::u16string Box;
    TPhraseSearchStatus Status;
  };
  // Every box here either names a word not in the index, so the results are cleared, or has ten
  // words, so the results stay unchanged; in no case is a script run.
  const TCase cases[] = {
      {u"cat zebra", TPhraseSearchStatus::Cleared},
      {u"the cat", TPhraseSearchStatus::Cleared}, // a stop word is never indexed
      {u"a", TPhraseSearchStatus::Cleared},       // nor a short word
      {u"   ", TPhraseSearchStatus::Cleared},     // no words
      {u"cat'; drop table wordlex; --", TPhraseSearchStatus::Cleared},
      {u"cat dog cat dog cat dog cat dog cat dog", TPhraseSearchStatus::Unchanged},
  };
  for (const auto &c : cases) {
    TBruteForceRunner r(f.Tables);
    const TPhraseSearchOutcome o = f.Search(c.Box, &r);
    EXPECT_EQ(o.Status, c.Status);
    EXPECT_TRUE(o.Results.Rows.empty());
    EXPECT_TRUE(r.Scripts.empty());
  }
  // Nine words are searched.
  TBruteForceRunner r(f.Tables);
  // Nine words still run: "cat" five times and "dog" four.
  const TPhraseSearchOutcome o = f.Search(u"cat dog cat dog cat dog cat dog cat", &r);
  EXPECT_EQ(o.Status, TPhraseSearchStatus::Filled);
  // Repeated words are kept, one id each.
  EXPECT_EQ(r.Ids.size(), 9u);
  // Note 1: 2^5 combinations of 'cat', one of 'dog'; note 5: one 'cat', 2^4 of 'dog'.
  EXPECT_EQ(Scores(o.Results), (TScores{{1, 32 * 5}, {5, 16 * 2}}));
}

TEST(PhraseSearch, ScriptFailuresReportTheScriptAndTheMessage) {
  TFiveNotes f;
  TBruteForceRunner r(f.Tables);
  r.FailExec = true;
  TPhraseSearchOutcome o = f.Search(u"cat", &r);
  EXPECT_EQ(o.Status, TPhraseSearchStatus::Failed);
  // The failed script is the one that threw, and the message is the exception text unchanged.
  EXPECT_EQ(o.FailedScript, BuildPhraseSearchScript({1}));
  EXPECT_EQ(o.ErrorMessage, "Table 'wordlex' not found - Native error: 30099");

  TBruteForceRunner r2(f.Tables);
  // Here the first script succeeds and only the group query throws, so that query is the one
  // reported.
  r2.FailOpen = true;
  o = f.Search(u"cat", &r2);
  EXPECT_EQ(o.Status, TPhraseSearchStatus::Failed);
  EXPECT_EQ(o.FailedScript, PhraseSearchGroupScript());
  EXPECT_EQ(o.ErrorMessage, "group failed");
}

TEST(PhraseSearch, RowsFromGroups) {
  struct TCase {
    TPhraseGroupRow Row;
    int32_t Score;
  };
  // These fit Matches times the size of SmallestGap, wrapped to 32 bits: 65536 × 65536 = 2^32
  // wraps to 0, 3 × INT_MAX wraps to 2147483645, and the size of INT_MIN stays INT_MIN.
  const TCase scores[] = {
      {{1, 2, 2}, 4},
      {{1, 2, -5}, 10},
      {{1, 65536, 65536}, 0},
      {{1, 1, INT_MIN}, INT_MIN},
      {{1, 3, INT_MAX}, 2147483645},
      {{1, 0, 9}, 0},
  };
  for (const auto &c : scores) EXPECT_EQ(PhraseSearchScore(c.Row), c.Score);

  // At most 5001 rows; groups of note 0 or below give none; withheld notes give none.
  std::vector<TPhraseGroupRow> groups{{0, 1, 1}, {-3, 1, 1}};
  // 6,000 valid groups follow the two invalid ones, with note i having gap i.
  for (int32_t i = 1; i <= 6000; ++i) groups.push_back({i, 1, i});
  TSearchResults r = PhraseSearchResults(groups, {u"w"}, nullptr);
  // Rows keep group order and stop at 5,001, so notes 1 to 5001 appear and the rest are dropped.
  EXPECT_EQ(r.Counter, 5001);
  ASSERT_EQ(r.Rows.size(), 5001u);
  EXPECT_EQ(r.Rows.front().Data.NoteId, 1);
  EXPECT_EQ(r.Rows.back().Data.NoteId, 5001);

  // Odd notes are withheld and even ones reported missing: the 3,000 even notes still get rows,
  // under the cap, with their data left unfilled.
  r = PhraseSearchResults(groups, {u"w"}, [](int32_t NoteId, TSearchResultData &) {
    return NoteId % 2 ? TPhraseNote::Withheld : TPhraseNote::Missing;
  });
  EXPECT_EQ(r.Counter, 3000);
  EXPECT_EQ(r.Rows.front().Data.NoteId, 2);
  EXPECT_TRUE(r.Rows.front().Data.Title.empty());
}

// The scripts run through the engine's query component on tables built like the reader's
// wordlist and wordlex; the rows must be those of the brute-force evaluator.
class TEngineRunner : public IPhraseScriptRunner {
public:
  // One in-memory query object runs both scripts in turn.
  TACRQuery Q;
  TEngineRunner() { Q.SetInMemory(true); }
  void ExecScript(const std::string &Script) override {
    Q.SetSQL(Script);
    Q.ExecSQL();
  }
  std::vector<TPhraseGroupRow> OpenGroups(const std::string &Script) override {
    std::vector<TPhraseGroupRow> Out;
    Q.SetSQL(Script);
    Q.Open();
    // The columns "a", "sm" and "cg" are the row's NoteId, Matches and SmallestGap.
    for (Q.First(); !Q.Eof(); Q.Next())
      Out.push_back({Q.FieldByName("a").AsInteger(), Q.FieldByName("sm").AsInteger(), Q.FieldByName("cg").AsInteger()});
    // Closed so the next search can reuse the query.
    Q.Close();
    return Out;
  }
};

class PhraseSearchThroughTheEngine : public ::testing::Test {
protected:
  // Each test starts the engine and shuts it down afterwards.
  void SetUp() override { ACREngineStartup(); }
  void TearDown() override { ACREngineShutdown(); }
  // wordlist and wordlex as the reader creates them, holding the rows of the memory tables.
  static void BuildTables(const TMemoryWordIndexTables &From) {
    // wordlist is created but left empty; only wordlex is filled, since the scripts read only
    // wordlex.
    TACRTable L;
    L.SetInMemory(true);
    L.SetTableName("wordlist");
    L.FieldDefs().Clear();
    L.IndexDefs().Clear();
    L.FieldDefs().Add("id", ftAutoInc);
    L.FieldDefs().Add("WordText", ftString, 60);
    L.FieldDefs().Add("TotalCount", ftInteger);
    L.FieldDefs().Add("Frequency", ftInteger);
    L.FieldDefs().Add("WordLength", ftInteger);
    L.FieldDefs().Add("Syllables", ftInteger);
    L.IndexDefs().Add("PrimaryKey", "id", ixPrimary);
    L.IndexDefs().Add("ByWordText", "WordText", ixCaseInsensitive);
    L.CreateTable();
    TACRTable X;
    X.SetInMemory(true);
    X.SetTableName("wordlex");
    X.FieldDefs().Clear();
    X.IndexDefs().Clear();
    X.FieldDefs().Add("id", ftAutoInc);
    X.FieldDefs().Add("NoteId", ftInteger);
    X.FieldDefs().Add("WordId", ftInteger);
    X.FieldDefs().Add("ReleType", ftInteger);
    X.FieldDefs().Add("WrdPosition", ftInteger);
    X.IndexDefs().Add("PrimaryKey", "id", ixPrimary);
    X.IndexDefs().Add("ByNoteId", "NoteId", 0);
    X.IndexDefs().Add("ByWordId", "WordId", 0);
    X.CreateTable();
    X.Open();
    // Copies each occurrence row, ReleType included, though the scripts never read it.
    for (const TWordLexRow &R : From.WordLex) {
      X.Append();
      X.FieldByName("NoteId").SetAsInteger(R.NoteId);
      X.FieldByName("WordId").SetAsInteger(R.WordId);
      X.FieldByName("ReleType").SetAsInteger(R.ReleType);
      X.FieldByName("WrdPosition").SetAsInteger(R.WrdPosition);
      X.Post();
    }
    X.Close();
  }
};

TEST_F(PhraseSearchThroughTheEngine, GroupsEqualTheBruteForceOnes) {
  TFiveNotes f;
  BuildTables(f.Tables);
  // Word id lists: single words, pairs both ways, repeats, a word no note has, long lists.
  std::vector<std::vector<int32_t>> lists;
  // Word ids run 1 to the number of listed words.
  const int32_t words = static_cast<int32_t>(f.Tables.WordList.size());
  for (int32_t a = 1; a <= words; ++a) {
    lists.push_back({a});
    for (int32_t b = 1; b <= words; ++b) lists.push_back({a, b});
  }
  lists.push_back({1, 2, 3});
  lists.push_back({2, 2, 2, 2});
  // An id no note holds gives no groups, and together with a real word none either, since the join
  // needs every word.
  lists.push_back({words + 5});
  lists.push_back({1, words + 5});
  TEngineRunner r;
  for (const auto &ids : lists) {
    std::string label;
    for (int32_t id : ids) label += std::to_string(id) + " ";
    SCOPED_TRACE(label);
    // The script starts by dropping tables that do not exist yet on the first run; this must not
    // throw.
    ASSERT_NO_THROW(r.ExecScript(BuildPhraseSearchScript(ids)));
    std::vector<TPhraseGroupRow> got;
    ASSERT_NO_THROW(got = r.OpenGroups(PhraseSearchGroupScript()));
    EXPECT_EQ(got, BruteForceGroups(f.Tables.WordLex, ids));
  }
}

TEST_F(PhraseSearchThroughTheEngine, ScoresEqualTheBruteForceOnes) {
  TFiveNotes f;
  BuildTables(f.Tables);
  // The same boxes go through the engine and through the brute-force runner; both status and
  // scores must agree, including the cleared "cat zebra".
  for (const std::u16string box : {u"cat", u"CAT", u"cat dog", u"dog cat", u"dog", u"cat dog mat", u"days dog",
                                   u"cat dog cat dog cat dog cat dog cat", u"cat zebra"}) {
    SCOPED_TRACE(std::string(box.begin(), box.end()));
    TEngineRunner engine;
    TWordIndexPostingsSource postings;
    const auto lookup = [](int32_t, TSearchResultData &) { return TPhraseNote::Found; };
    const TPhraseSearchOutcome got = IndexedPhraseSearch(f.Tables, postings, engine, BuildSearchWordList(box), lookup);
    TBruteForceRunner brute(f.Tables);
    const TPhraseSearchOutcome want = IndexedPhraseSearch(f.Tables, postings, brute, BuildSearchWordList(box), lookup);
    EXPECT_EQ(got.Status, want.Status) << got.ErrorMessage;
    EXPECT_EQ(Scores(got.Results), Scores(want.Results));
  }
  // No temporary table may be left behind after all the searches.
  EXPECT_EQ(ACRTempTableCount(), 0);
}

TEST_F(PhraseSearchThroughTheEngine, TheReadersRunnerGivesTheBruteForceScores) {
  TFiveNotes f;
  BuildTables(f.Tables);
  const auto lookup = [](int32_t, TSearchResultData &) { return TPhraseNote::Found; };
  for (const std::u16string box : {u"cat", u"cat dog", u"dog cat", u"days dog", u"cat dog mat"}) {
    SCOPED_TRACE(std::string(box.begin(), box.end()));
    // The runner the reader itself uses, checked against the brute-force scores.
    TACRPhraseScriptRunner engine;
    TWordIndexPostingsSource postings;
    const TPhraseSearchOutcome got = IndexedPhraseSearch(f.Tables, postings, engine, BuildSearchWordList(box), lookup);
    TBruteForceRunner brute(f.Tables);
    const TPhraseSearchOutcome want = IndexedPhraseSearch(f.Tables, postings, brute, BuildSearchWordList(box), lookup);
    EXPECT_EQ(got.Status, TPhraseSearchStatus::Filled) << got.ErrorMessage;
    EXPECT_EQ(Scores(got.Results), Scores(want.Results));
  }
}

TEST_F(PhraseSearchThroughTheEngine, AMissingOccurrenceTableFailsWithTheFirstScript) {
  // The words are found in the word list, but the engine holds no wordlex.
  TFiveNotes f;
  // BuildTables is not called, so the engine has no wordlex.
  TACRPhraseScriptRunner engine;
  TWordIndexPostingsSource postings;
  const auto lookup = [](int32_t, TSearchResultData &) { return TPhraseNote::Found; };
  const TPhraseSearchOutcome got = IndexedPhraseSearch(f.Tables, postings, engine, BuildSearchWordList(u"cat"), lookup);
  EXPECT_EQ(got.Status, TPhraseSearchStatus::Failed);
  std::vector<int32_t> ids;
  // The ids the search used, to rebuild the first script it must report.
  ASSERT_TRUE(LookupPhraseWords(f.Tables, BuildSearchWordList(u"cat"), ids));
  EXPECT_EQ(got.FailedScript, BuildPhraseSearchScript(ids));
  EXPECT_FALSE(got.ErrorMessage.empty());
}

// Every one of 6,000 notes holds the word: the list shows exactly 5,001 of them.
TEST_F(PhraseSearchThroughTheEngine, SixThousandNotesGiveTheMostRows) {
  TMemoryWordIndexTables tables;
  TLEXWordEnumHelper h;
  h.Tables = &tables;
  // Every note holds "zebra" once, at position 2, so each score is 1 × 2.
  for (int32_t note = 1; note <= 6000; ++note) h.IndexWord(note, 2, "zebra");
  BuildTables(tables);
  TACRPhraseScriptRunner engine;
  TWordIndexPostingsSource postings;
  const auto lookup = [](int32_t, TSearchResultData &) { return TPhraseNote::Found; };
  const TPhraseSearchOutcome got = IndexedPhraseSearch(tables, postings, engine, BuildSearchWordList(u"zebra"), lookup);
  ASSERT_EQ(got.Status, TPhraseSearchStatus::Filled) << got.ErrorMessage;
  // The 6,000 matching notes are capped at 5,001 rows.
  EXPECT_EQ(got.Results.Rows.size(), 5001u);
  EXPECT_EQ(got.Results.Counter, 5001);
  for (const auto &row : got.Results.Rows) EXPECT_EQ(row.Data.Score, 2);
}

} // namespace

// The reader's tables keep the occurrences summed up per word and note, and the postings source
// computes the groups from them: the same groups as the scripts for every word list, occurrences added in
// any note order.
TEST_F(PhraseSearchThroughTheEngine, GroupsFromThePostingsEqualTheScriptGroups) {
  // A fixed seed keeps the random notes the same on every run.
  std::mt19937 rng(47);
  TMemoryWordIndexTables memory;
  // The reader's tables keep postings; the memory ones keep raw rows for the brute force. Both are
  // fed the same words.
  TACRWordIndexTables reader;
  TLEXWordEnumHelper toMemory, toReader;
  toMemory.Tables = &memory;
  toReader.Tables = &reader;
  const std::vector<std::string> vocabulary{"garden", "rose", "soil", "water", "spade", "seed"};
  // Notes in an order that is not that of their ids, some holding one word many times.
  for (int32_t note : {7, 3, 12, 1, 9, 4, 15, 2}) {
    const int32_t words = 5 + static_cast<int32_t>(rng() % 60);
    for (int32_t pos = 1; pos <= words; ++pos) {
      // Notes divisible by 3 (3, 12, 9, 15) draw only from the first two words, so those repeat
      // often.
      const std::string &w = vocabulary[rng() % (note % 3 == 0 ? 2 : vocabulary.size())];
      toMemory.IndexWord(note, pos, w);
      toReader.IndexWord(note, pos, w);
    }
  }
  std::vector<std::vector<int32_t>> lists;
  // Ids run to 7, past the six vocabulary words, alongside every ordered pair of them.
  for (int32_t a = 1; a <= 7; ++a) {
    lists.push_back({a});
    for (int32_t b = 1; b <= 7; ++b) lists.push_back({a, b});
  }
  lists.push_back({1, 1, 1});
  lists.push_back({2, 1, 3, 4});
  lists.push_back({5, 6, 1, 2, 3});
  TWordIndexPostingsSource postings;
  for (const auto &ids : lists) {
    std::string label;
    for (int32_t id : ids) label += std::to_string(id) + " ";
    SCOPED_TRACE(label);
    std::vector<TPhraseGroupRow> got;
    // True means the postings supplied the groups.
    ASSERT_TRUE(postings.PostingsGroups(reader, ids, got));
    EXPECT_EQ(got, BruteForceGroups(memory.WordLex, ids));
  }
  // The memory tables keep no postings: their searches run the scripts.
  std::vector<TPhraseGroupRow> none;
  EXPECT_FALSE(postings.PostingsGroups(memory, {1}, none));
}

// One word many times in long notes, searched as one, two and three words: the groups come
// from the counts and the first and last positions, never from the product of the occurrences
// (300 occurrences searched three times made 27 million joined rows), and no scratch table
// is made.
TEST_F(PhraseSearchThroughTheEngine, RepeatedWordsInLongNotesCostTheirOccurrences) {
  // 3,000 repeats make counts such as 3000³ that overflow 32 bits.
  for (const int32_t repeats : {300, 3000}) {
    SCOPED_TRACE(repeats);
    TACRWordIndexTables tables;
    TLEXWordEnumHelper h;
    h.Tables = &tables;
    // Note 1: "garden" at every other position with "common" between; note 2: "common" only;
    // note 3: both once.
    for (int32_t i = 0; i < repeats; ++i) {
      // Note 1 has "garden" at the odd positions 1 to 2r−1 and "common" at the even ones 2 to 2r.
      h.IndexWord(1, 2 * i + 1, "garden");
      h.IndexWord(1, 2 * i + 2, "common");
    }
    for (int32_t i = 1; i <= repeats; ++i) h.IndexWord(2, i, "common");
    h.IndexWord(3, 1, "common");
    h.IndexWord(3, 2, "garden");
    const auto lookup = [](int32_t, TSearchResultData &) { return TPhraseNote::Found; };
    TACRPhraseScriptRunner runner;
    TWordIndexPostingsSource postings;
    struct TCase {
      std::u16string Box;
      TScores Want;
    };
    const int64_t r = repeats;
    // Keeps only the low 32 bits of a count, as the group's 32-bit fields hold it.
    const auto wrap = [](int64_t V) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(V))); };
    const auto score = [&](int64_t Sm, int64_t Cg) { return PhraseSearchScore({1, wrap(Sm), wrap(Cg)}); };
    // The smallest gap is word 1's first position minus word 2's last: for r = 300, "garden
    // garden" in note 1 has 90,000 rows and gap 1 − 599 = −598; in note 3, "garden common" is 2 −
    // 1 = 1.
    const TCase cases[] = {
        {u"garden", {{1, score(r, 1)}, {3, score(1, 2)}}},
        {u"garden garden", {{1, score(r * r, 1 - (2 * r - 1))}, {3, score(1, 0)}}},
        {u"garden garden garden", {{1, score(r * r * r, 1 - (2 * r - 1))}, {3, score(1, 0)}}},
        {u"garden common", {{1, score(r * r, 1 - 2 * r)}, {3, score(1, 2 - 1)}}},
        {u"common garden common", {{1, score(r * r * r, 2 - (2 * r - 1))}, {3, score(1, 1 - 2)}}},
        {u"common common", {{1, score(r * r, 2 - 2 * r)}, {2, score(r * r, 1 - r)}, {3, score(1, 0)}}},
    };
    // The tables are opened before the searches run.
    tables.Open();
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Box.begin(), c.Box.end()));
      const TPhraseSearchOutcome got =
          IndexedPhraseSearch(tables, postings, runner, BuildSearchWordList(c.Box), lookup);
      ASSERT_EQ(got.Status, TPhraseSearchStatus::Filled) << got.ErrorMessage;
      EXPECT_EQ(Scores(got.Results), c.Want);
    }
    TACRTable scratch;
    scratch.SetInMemory(true);
    scratch.SetTableName("tmpFinalRes");
    // The postings path must leave no tmpFinalRes behind.
    EXPECT_FALSE(scratch.Exists());
  }
}
