// Loading or building the word index at start: the stock name, the file names, the decision
// over names, files, switch and publication, the load that falls back to no index, the build
// that saves, and the search command's choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "platform/rtl/Streams.h"
#include "search/WordIndexFiles.h"
#include "support/PrivateTempDir.h"

namespace {

// Stock names are matched without regard to letter case and with or without ".exe"; a longer name
// such as "fmreader2" or another extension such as ".sh" is not stock.
TEST(WordIndexFiles, StockNamesAndFileNames) {
  struct TName {
    const char *Name;
    bool Stock;
  };
  const TName names[] = {{"fmreader", true},     {"FMReader", true},    {"fmreader.exe", true},
                         {"FMREADER.EXE", true}, {"mybook", false},     {"fmreader2", false},
                         {"fmreader.sh", false}, {"mybook.exe", false}, {"", false}};
  for (const auto &n : names) EXPECT_EQ(IsStockReaderFileName(n.Name), n.Stock) << n.Name;

  struct TFiles {
    const char *Exe, *Word, *Lex;
  };
  // Each stem keeps its directory, even one with a dot such as "my.books". A trailing ".exe" is
  // dropped, and "/opt/a.b.c" shows that the last dot-part of any file name is dropped before
  // ".fk_wrd" or ".fk_lex" is added.
  const TFiles files[] = {
      {"/opt/books/mybook", "/opt/books/mybook.fk_wrd", "/opt/books/mybook.fk_lex"},
      {"/opt/books/mybook.exe", "/opt/books/mybook.fk_wrd", "/opt/books/mybook.fk_lex"},
      {"/opt/my.books/guide", "/opt/my.books/guide.fk_wrd", "/opt/my.books/guide.fk_lex"},
      {"/opt/a.b.c", "/opt/a.b.fk_wrd", "/opt/a.b.fk_lex"},
  };
  for (const auto &f : files) {
    const TWordIndexFileNames n = WordIndexFileNames(f.Exe);
    EXPECT_EQ(n.WordFile, f.Word);
    EXPECT_EQ(n.LexFile, f.Lex);
    // The signature file is the word file with its last three letters replaced by "sig", for
    // example "/opt/books/mybook.fk_sig". The expression uses the generated name's size on the
    // expected string, which only works because it already equals that string.
    EXPECT_EQ(n.SignatureFile, std::string(f.Word).replace(n.WordFile.size() - 3, 3, "sig"));
  }
}

// The fingerprint of bytes is that of the bytes, however they are cut; other bytes, an added
// zero byte or the same bytes moved give another.
TEST(WordIndexFiles, Fingerprints) {
  const std::string text = "apple banana cherry banana cherry date, and then some more bytes";
  // The reference value hashes the whole input in a single Add call, so every split below is
  // compared against it.
  const auto whole = [](std::string_view S) {
    TWordIndexFingerprint f;
    f.Add(S);
    return f.Value();
  };
  // For each step and head length the text is fed as a head of `first` bytes, then pieces of
  // `step` bytes. With first 0 the head is an empty view, so adding nothing must leave the value
  // unchanged. The last piece may be shorter because substr clamps at the end; with step 64 and
  // first 9, one 55-byte piece follows the head.
  for (std::size_t step : {1u, 3u, 7u, 8u, 9u, 64u})
    for (std::size_t first = 0; first < 10; ++first) {
      TWordIndexFingerprint f;
      f.Add(std::string_view(text).substr(0, first));
      for (std::size_t i = first; i < text.size(); i += step) f.Add(std::string_view(text).substr(i, step));
      EXPECT_EQ(f.Value(), whole(text)) << step << " " << first;
    }
  std::set<uint64_t> values;
  // Every input here must give a value not yet seen. Empty input and runs of 1, 2, 8 and 9 zero
  // bytes must all differ, as must swapped words and a one-letter change.
  for (const std::string &s :
       {std::string(), std::string(1, '\0'), std::string(2, '\0'), std::string(8, '\0'), std::string(9, '\0'),
        std::string("apple banana"), std::string("banana apple"), std::string("apple bananb"), text})
    EXPECT_TRUE(values.insert(whole(s)).second) << s;
  // AddNumber is order-sensitive: feeding 1 then 2 must differ from 2 then 1.
  TWordIndexFingerprint a, b;
  a.AddNumber(1);
  a.AddNumber(2);
  b.AddNumber(2);
  b.AddNumber(1);
  EXPECT_NE(a.Value(), b.Value());
}

TEST(WordIndexFiles, Decision) {
  using A = TWordIndexAction;
  // The columns are stock name, word file present, lex file present, build switch, and whether the
  // open publication is the executable's own.
  struct TCase {
    bool Stock, Wrd, Lex, Switch, Own;
    A Want;
  };
  const TCase cases[] = {
      // the stock name never uses an index
      {true, true, true, false, true, A::None},
      {true, true, true, true, true, A::None},
      {true, false, false, true, true, A::None},
      // another name: both files load, also with the switch
      {false, true, true, false, true, A::Load},
      {false, true, true, true, true, A::Load},
      // one file or none: built with the switch, else nothing
      {false, true, false, false, true, A::None},
      {false, false, true, false, true, A::None},
      {false, false, false, false, true, A::None},
      {false, true, false, true, true, A::Build},
      {false, false, true, true, true, A::Build},
      {false, false, false, true, true, A::Build},
      // another publication than the executable's own: no index
      {false, true, true, false, false, A::None},
      {false, false, false, true, false, A::None},
  };
  // Streaming the bools prints them as 0/1 digits, so a failing case shows as a key like "01110".
  for (const auto &c : cases)
    EXPECT_EQ(DecideWordIndexAction(c.Stock, c.Wrd, c.Lex, c.Switch, c.Own), c.Want)
        << c.Stock << c.Wrd << c.Lex << c.Switch << c.Own;
}

// The fixture replaces disk, clock, build, load and save with recorders. FileExists answers from
// Files. Build adds two words and three occurrences and advances Tick by 12, and these give the
// hint's 12 seconds, 2 words and 3 entries. Calls records the order of build, load and save.
struct TStartFixture {
  TMemoryWordIndexTables Tables;
  std::set<std::string> Files;
  std::vector<std::string> Calls;
  bool LoadFails = false;
  int64_t Tick = 100;
  TWordIndexEnvironment Env;
  TStartFixture() {
    Env.StartName = "/opt/books/mybook";
    Env.ExePath = "/opt/books/mybook";
    Env.OwnPublication = true;
    Env.FileExists = [this](const std::string &P) { return Files.count(P) > 0; };
    Env.TickSeconds = [this] { return Tick; };
    Env.Build = [this](IWordIndexTables &T) {
      Calls.push_back("build");
      T.AppendOccurrence(1, T.AppendWord("cat"), 2);
      T.AppendOccurrence(1, T.AppendWord("dog"), 3);
      T.AppendOccurrence(2, 1, 1);
      Tick += 12;
    };
    // The load fails on demand, before any row is set. Otherwise it yields one word row and one
    // occurrence row, so a successful load has occurrences.
    Tables.OnLoad = [this](TMemoryWordIndexTables &T, const std::string &W, const std::string &L) {
      Calls.push_back("load " + W + " " + L);
      if (LoadFails) throw std::runtime_error("damaged table stream");
      T.WordList = {{1, "cat", 1}};
      T.WordLex = {{1, 4, 1, 0, 2}};
    };
    // The save adds both names to Files, so later existence checks in the same fixture see the
    // saved pair.
    Tables.OnSave = [this](TMemoryWordIndexTables &T, const std::string &W, const std::string &L) {
      EXPECT_FALSE(T.Active()); // saved closed
      Calls.push_back("save " + W + " " + L);
      Files.insert(W);
      Files.insert(L);
    };
  }
};

TEST(WordIndexFiles, LoadOrBuild) {
  const std::string load = "load /opt/books/mybook.fk_wrd /opt/books/mybook.fk_lex";
  const std::string save = "save /opt/books/mybook.fk_wrd /opt/books/mybook.fk_lex";
  {
    SCOPED_TRACE("both files load, the switch builds nothing");
    TStartFixture f;
    f.Files = {"/opt/books/mybook.fk_wrd", "/opt/books/mybook.fk_lex"};
    f.Env.BuildSwitch = true;
    // Both files exist, so the switch is ignored: Calls holds the load alone, with no build and no
    // save.
    const TWordIndexOutcome o = LoadOrBuildWordIndex(f.Env, f.Tables);
    EXPECT_EQ(o.Action, TWordIndexAction::Load);
    EXPECT_TRUE(o.HasOccurrences);
    EXPECT_TRUE(f.Tables.Active());
    EXPECT_EQ(f.Calls, std::vector<std::string>{load});
    EXPECT_TRUE(UseIndexedSearch(&f.Tables, true));
  }
  {
    SCOPED_TRACE("a file that cannot be loaded is no index");
    TStartFixture f;
    f.Files = {"/opt/books/mybook.fk_wrd", "/opt/books/mybook.fk_lex"};
    f.LoadFails = true;
    f.Env.BuildSwitch = true;
    // A throwing load is caught. The action still reports Load, but the tables stay inactive with
    // no occurrences, so the indexed search is not chosen.
    const TWordIndexOutcome o = LoadOrBuildWordIndex(f.Env, f.Tables);
    EXPECT_EQ(o.Action, TWordIndexAction::Load);
    EXPECT_FALSE(o.HasOccurrences);
    EXPECT_FALSE(f.Tables.Active());
    EXPECT_EQ(f.Calls, std::vector<std::string>{load});
    EXPECT_FALSE(UseIndexedSearch(&f.Tables, true));
  }
  {
    SCOPED_TRACE("one file and the switch: built and both saved");
    TStartFixture f;
    f.Files = {"/opt/books/mybook.fk_lex"};
    f.Env.BuildSwitch = true;
    // Only the lex file exists and the switch is set, so the build runs first and then the save
    // writes both files.
    const TWordIndexOutcome o = LoadOrBuildWordIndex(f.Env, f.Tables);
    EXPECT_EQ(o.Action, TWordIndexAction::Build);
    EXPECT_TRUE(o.HasOccurrences);
    EXPECT_TRUE(f.Tables.Active());
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"build", save}));
    // The 12 seconds come from the fixture's Tick step; 2 and 3 are the words and occurrences the
    // fixture's Build appends.
    EXPECT_EQ(o.BuildHint, u"(12 second/s) Words: 2  Lexicon Entries: 3 ");
  }
  {
    SCOPED_TRACE("a failed save is not swallowed");
    TStartFixture f;
    f.Env.BuildSwitch = true;
    f.Tables.OnSave = [](TMemoryWordIndexTables &, const std::string &, const std::string &) {
      throw std::runtime_error("disk full");
    };
    // With no files and the switch on, the action is Build. Unlike a load failure, the exception
    // thrown by the save reaches the caller.
    EXPECT_THROW(LoadOrBuildWordIndex(f.Env, f.Tables), std::runtime_error);
  }
  struct TNothing {
    const char *Start;
    bool Switch, Own, Stock;
  };
  const TNothing nothing[] = {
      {"/usr/bin/fmreader", true, true, true}, // the stock name: no file is even looked at
      {"FMReader.exe", true, true, true},
      {"/opt/books/mybook", false, true, false}, // no files, no switch
      {"/opt/books/mybook", true, false, false}, // another publication is open
  };
  for (const auto &n : nothing) {
    TStartFixture f;
    f.Env.StartName = n.Start;
    f.Env.BuildSwitch = n.Switch;
    f.Env.OwnPublication = n.Own;
    int looked = 0;
    // Probes are counted so the stock-name cases can prove that the name is decided before any
    // file is looked at. For other names the count is not checked.
    f.Env.FileExists = [&looked](const std::string &) {
      ++looked;
      return false;
    };
    const TWordIndexOutcome o = LoadOrBuildWordIndex(f.Env, f.Tables);
    EXPECT_EQ(o.Action, TWordIndexAction::None) << n.Start;
    EXPECT_TRUE(f.Calls.empty());
    EXPECT_TRUE(f.Tables.WordLex.empty());
    if (n.Stock) EXPECT_EQ(looked, 0) << n.Start;
  }
  // The hint format is seconds in parentheses, then words and lexicon entries separated by two
  // spaces, with a trailing space.
  EXPECT_EQ(WordIndexBuildHint(12, 521, 812), u"(12 second/s) Words: 521  Lexicon Entries: 812 ");
}

// A pair without a signature file answers only once it is found to index the publication: the
// pair loaded is compared with an index built from the publication (note, position and word of
// every occurrence, whatever the ids, the letter case and the row order), refused otherwise, and
// signed when it agrees, so that the next load needs no check.
TEST(WordIndexFiles, AnUnsignedPairAnswersOnlyOnceItMatchesThePublication) {
  using TWords = std::vector<TWordListRow>;
  using TLex = std::vector<TWordLexRow>;
  // What the publication's build gives: "apple" at 1 and "cherry" at 2 of note 1, "Apple" at 3 of
  // note 2.
  const auto build = [](IWordIndexTables &T) {
    // The publication's content is apple at note 1 position 1, cherry at note 1 position 2, and
    // apple again at note 2 position 3.
    const int32_t apple = T.AppendWord("apple"), cherry = T.AppendWord("cherry");
    T.AppendOccurrence(1, apple, 1);
    T.AppendOccurrence(1, cherry, 2);
    T.AppendOccurrence(2, apple, 3);
  };
  struct TCase {
    const char *Name;
    TWords Words;
    TLex Lex;
    bool Same;
  };
  // Each lexicon row reads row id, note, word id, a field that is zero in every row here, and
  // position. The cases that change one field at a time bear this out: note, position or word id.
  // The word rows carry id, text and a count. "APPLE" beside "apple" is refused even though the
  // occurrences match.
  const TCase cases[] = {
      {"the same rows", {{1, "apple", 2}, {2, "cherry", 1}}, {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 1, 0, 3}}, true},
      {"other ids, letter case and order",
       {{7, "CHERRY", 1}, {3, "Apple", 2}},
       {{5, 2, 3, 0, 3}, {9, 1, 7, 0, 2}, {2, 1, 3, 0, 1}},
       true},
      {"a word without occurrences besides",
       {{1, "apple", 2}, {2, "cherry", 1}, {3, "unused", 0}},
       {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 1, 0, 3}},
       true},
      {"a word in another note",
       {{1, "apple", 2}, {2, "cherry", 1}},
       {{1, 1, 1, 0, 1}, {2, 2, 2, 0, 2}, {3, 2, 1, 0, 3}},
       false},
      {"a word at another position",
       {{1, "apple", 2}, {2, "cherry", 1}},
       {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 4}, {3, 2, 1, 0, 3}},
       false},
      {"words swapped",
       {{1, "apple", 2}, {2, "cherry", 1}},
       {{1, 1, 2, 0, 1}, {2, 1, 1, 0, 2}, {3, 2, 2, 0, 3}},
       false},
      {"a word the publication lacks",
       {{1, "apple", 2}, {2, "zanzibar", 1}},
       {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 1, 0, 3}},
       false},
      {"an occurrence missing", {{1, "apple", 2}, {2, "cherry", 1}}, {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}}, false},
      {"an occurrence more",
       {{1, "apple", 2}, {2, "cherry", 1}},
       {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 1, 0, 3}, {4, 3, 1, 0, 1}},
       false},
      {"one word twice in the list",
       {{1, "apple", 1}, {2, "cherry", 1}, {3, "APPLE", 1}},
       {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 3, 0, 3}},
       false},
      {"an occurrence of no word",
       {{1, "apple", 2}, {2, "cherry", 1}},
       {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 9, 0, 3}},
       false},
  };
  // The signature records this value as 16 zero-padded hex digits, as checked below.
  constexpr uint64_t Publication = 0x1234;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh directory, so a signature written by a matching case cannot carry
    // over into the next one.
    const TPrivateTempDir dir;
    const TWordIndexFileNames files = WordIndexFileNamesOfStem(dir / "book");
    // The pair must exist on disk, but their bytes are never read because OnLoad supplies the
    // rows.
    plat::WriteFileAtomically(files.WordFile, "words");
    plat::WriteFileAtomically(files.LexFile, "occurrences");
    TMemoryWordIndexTables tables;
    tables.OnLoad = [&c](TMemoryWordIndexTables &T, const std::string &, const std::string &) {
      T.WordList = c.Words;
      T.WordLex = c.Lex;
    };
    int builds = 0;
    // Only calls made by LoadSignedWordIndex are counted here. The direct comparison below calls
    // build without going through check.
    const auto check = [&](IWordIndexTables &T) {
      ++builds;
      build(T);
    };
    {
      TMemoryWordIndexTables built;
      build(built);
      tables.LoadFromFiles("", "");
      tables.Open();
      // Comparing in both directions shows the equality is symmetric, independent of which side
      // was loaded.
      EXPECT_EQ(SameWordIndexContent(tables, built), c.Same);
      EXPECT_EQ(SameWordIndexContent(built, tables), c.Same);
    }
    if (c.Same) {
      // The first load of the unsigned pair runs the check once and writes the signature. The
      // second load finds the signature and skips the check. A different fingerprint is refused
      // against that signature.
      LoadSignedWordIndex(tables, files, Publication, check);
      EXPECT_FALSE(tables.Active()) << "loading leaves the tables closed";
      EXPECT_EQ(tables.WordLex, c.Lex);
      EXPECT_TRUE(plat::ReadFileBytes(files.SignatureFile).find("publication=0000000000001234") != std::string::npos);
      // Signed now: the next load compares nothing.
      LoadSignedWordIndex(tables, files, Publication, check);
      EXPECT_EQ(builds, 1);
      EXPECT_THROW(LoadSignedWordIndex(tables, files, Publication + 1, check), std::runtime_error);
    } else {
      try {
        LoadSignedWordIndex(tables, files, Publication, check);
        ADD_FAILURE() << "loaded";
      } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "the word index files have no signature file and were not built from this version "
                               "of the publication");
      }
      EXPECT_FALSE(tables.Active());
      EXPECT_EQ(builds, 1);
      EXPECT_FALSE(std::filesystem::exists(files.SignatureFile)) << "a refused pair is not signed";
    }
  }

  // This directory has no files at all, so these cases depend only on the check function and the
  // fingerprint.
  const TPrivateTempDir dir;
  const TWordIndexFileNames files = WordIndexFileNamesOfStem(dir / "book");
  TMemoryWordIndexTables tables;
  tables.OnLoad = [](TMemoryWordIndexTables &T, const std::string &, const std::string &) {
    T.WordList = {{1, "apple", 2}, {2, "cherry", 1}};
    T.WordLex = {{1, 1, 1, 0, 1}, {2, 1, 2, 0, 2}, {3, 2, 1, 0, 3}};
  };
  {
    SCOPED_TRACE("nothing to check against: refused");
    // An empty function means nothing can be built to compare against, so the pair is refused.
    EXPECT_THROW(LoadSignedWordIndex(tables, files, Publication, {}), std::runtime_error);
    EXPECT_FALSE(tables.Active());
  }
  {
    SCOPED_TRACE("a check that fails: refused, the tables closed");
    EXPECT_THROW(LoadSignedWordIndex(tables, files, Publication,
                                     [](IWordIndexTables &) { throw std::runtime_error("unreadable body"); }),
                 std::runtime_error);
    EXPECT_FALSE(tables.Active());
  }
  {
    SCOPED_TRACE("no publication to compare: loaded as it is");
    int builds = 0;
    // Without a fingerprint, neither the check nor the signature is involved and the rows load as
    // given.
    LoadSignedWordIndex(tables, files, std::nullopt, [&builds](IWordIndexTables &) { ++builds; });
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(tables.WordLex.size(), 3u);
  }
  {
    // The fixture's loaded "cat" row cannot match a check build that yields "date". The refusal is
    // reported as a Load with no occurrences and an error text, not as an exception.
    SCOPED_TRACE("at start: another version's unsigned pair is no index");
    TStartFixture f;
    f.Env.ExePath = dir / "book";
    f.Files = {files.WordFile, files.LexFile};
    f.Env.PublicationFingerprint = Publication;
    f.Env.CheckBuild = [](IWordIndexTables &T) { T.AppendOccurrence(1, T.AppendWord("date"), 1); };
    const TWordIndexOutcome o = LoadOrBuildWordIndex(f.Env, f.Tables);
    EXPECT_EQ(o.Action, TWordIndexAction::Load);
    EXPECT_FALSE(o.HasOccurrences);
    EXPECT_FALSE(f.Tables.Active());
    EXPECT_NE(o.LoadError.find("no signature file"), std::string::npos) << o.LoadError;
  }
}

TEST(WordIndexFiles, SearchCommandChoice) {
  struct TCase {
    bool Active;
    int64_t Count;
    bool ForLoaded, Indexed;
  };
  // The indexed search is chosen only when the tables are active, the count is above zero and the
  // search targets the loaded publication.
  const TCase cases[] = {
      {true, 1, true, true},   {true, 0, true, false},   {false, 5, true, false},
      {true, 5, false, false}, {false, 0, false, false},
  };
  for (const auto &c : cases) EXPECT_EQ(UseIndexedSearch(c.Active, c.Count, c.ForLoaded), c.Indexed);
  // A null table pointer never selects the indexed search.
  EXPECT_FALSE(UseIndexedSearch(nullptr, true));
}

} // namespace
