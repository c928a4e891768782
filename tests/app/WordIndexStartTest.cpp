// The word index at start: a renamed reader carrying its publication builds the index with
// "-build_lexicon" and writes the two files beside itself, a later start loads them, and the
// stock reader never touches them.
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

#include "app/ExeTrailer.h"
#include "app/ReaderTexts.h"
#include "search/PhraseSearchQuery.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

const std::string Book = R"(
version = 4.0
first-note = 5
[options]
title = Garden Book
[note]
id = 5
title = Seeds
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi Seeds need water and warm soil. Water the seeds daily.\\par}
[note]
id = 6
title = Roots
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi Roots drink WATER from the soil.\\par}
)";

// The check box's own state (the search tab may be off for the publication).
bool InstantResultsEnabled(TMainReaderForm &Form) {
  return Form.cbShowInstantResults->isEnabledTo(Form.cbShowInstantResults->parentWidget());
}

struct TCarrier {
  TShellWorld W;
  QString Exe;
  TCarrier() {
    const QString pub = W.Publication("book.fmp", Book);
    Exe = W.Dir.filePath("gardenbook.bin");
    SaveAppendedPublication(W.Paths.ExePath.toStdString(), pub.toStdString(), Exe.toStdString());
  }
  // A start of the carrier (or of the stock reader) with its arguments, shown; by default
  // once a saved index has loaded.
  std::unique_ptr<TMainReaderForm> Start(const QString &Argv0, const QStringList &Args, bool WaitForIndex = true) {
    W.Paths.ExePath = Exe;
    W.Paths.Argv0 = Argv0;
    auto form = W.MakeForm(Args);
    form->show();
    ProcessEvents();
    if (WaitForIndex) EXPECT_TRUE(WaitForIndexLoad(*form));
    // A build says where the files went (BuildThenLoadAndTheStockNameUsesNone pins the text);
    // the other messages stay for the tests.
    std::erase_if(W.Messages, [this](const TShellWorld::TMessage &M) {
      if (!M.Text.startsWith("The word index was built and saved")) return false;
      BuildMessages.push_back(M.Text);
      return true;
    });
    return form;
  }
  QStringList BuildMessages;
  static bool WaitForIndexLoad(TMainReaderForm &Form) {
    QElapsedTimer t;
    t.start();
    while (Form.Session().WordIndexLoading() && t.elapsed() < 30000) QTest::qWait(5);
    return !Form.Session().WordIndexLoading();
  }
  QString WordFile() const { return W.Dir.filePath("gardenbook.fk_wrd"); }
  QString LexFile() const { return W.Dir.filePath("gardenbook.fk_lex"); }
};

TEST(WordIndexStart, BuildThenLoadAndTheStockNameUsesNone) {
  TCarrier c;
  std::vector<TWordListRow> words;
  std::vector<TWordLexRow> lex;
  {
    SCOPED_TRACE("the stock name builds nothing, even with the switch");
    auto form = c.Start("/opt/fmreader/FMReader.EXE", {"-build_lexicon"});
    EXPECT_FALSE(QFileInfo::exists(c.WordFile()));
    EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 0);
    EXPECT_FALSE(InstantResultsEnabled(*form));
  }
  {
    SCOPED_TRACE("no files and no switch: nothing");
    auto form = c.Start(c.Exe, {});
    EXPECT_FALSE(QFileInfo::exists(c.WordFile()));
    EXPECT_FALSE(InstantResultsEnabled(*form));
  }
  {
    SCOPED_TRACE("the switch builds and writes both files");
    c.W.Seconds = 500;
    auto form = c.Start(c.Exe, {"-build_lexicon"});
    ASSERT_TRUE(QFileInfo(c.WordFile()).isFile());
    ASSERT_TRUE(QFileInfo(c.LexFile()).isFile());
    ASSERT_TRUE(form->Session().WordIndexTables());
    TACRWordIndexTables &t = *form->Session().WordIndexTables();
    EXPECT_TRUE(t.Active());
    words = t.WordListRows();
    lex = t.WordLexRows();
    // Seeds need water warm soil Water seeds daily / Roots drink WATER from soil
    EXPECT_EQ(t.WordCount(), 9);
    EXPECT_EQ(t.OccurrenceCount(), 13);
    EXPECT_EQ(words[2].WordText, "water");
    EXPECT_EQ(form->LogoImage->toolTip(), "(0 second/s) Words: 9  Lexicon Entries: 13 ");
    EXPECT_TRUE(InstantResultsEnabled(*form));
    EXPECT_TRUE(form->cbShowInstantResults->isChecked());
    EXPECT_TRUE(c.W.Messages.empty());
    // The maker learns where the index went.
    EXPECT_EQ(
        c.BuildMessages,
        QStringList{QString("The word index was built and saved in \"%1\" and \"%2\". (0 second/s) "
                            "Words: 9  Lexicon Entries: 13")
                        .arg(QFileInfo(c.WordFile()).canonicalFilePath(), QFileInfo(c.LexFile()).canonicalFilePath())});
  }
  {
    SCOPED_TRACE("a second start loads the files");
    auto form = c.Start(c.Exe, {"-build_lexicon"});
    ASSERT_TRUE(form->Session().WordIndexTables());
    TACRWordIndexTables &t = *form->Session().WordIndexTables();
    EXPECT_EQ(t.WordListRows(), words);
    EXPECT_EQ(t.WordLexRows(), lex);
    EXPECT_EQ(form->LogoImage->toolTip(), ""); // a load leaves the hint alone
    EXPECT_TRUE(InstantResultsEnabled(*form));
    EXPECT_TRUE(form->cbShowInstantResults->isChecked());
  }
  {
    SCOPED_TRACE("the stock name loads none");
    auto form = c.Start("/usr/bin/fmreader", {});
    EXPECT_EQ(form->Session().WordIndexTables()->WordCount(), 0);
    EXPECT_FALSE(InstantResultsEnabled(*form));
  }
  {
    SCOPED_TRACE("a damaged file: no index, and no rebuild over it");
    QFile f(c.LexFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a table stream");
    f.close();
    auto form = c.Start(c.Exe, {"-build_lexicon"});
    EXPECT_FALSE(form->Session().WordIndexTables()->Active());
    EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 0);
    EXPECT_FALSE(InstantResultsEnabled(*form));
    EXPECT_EQ(QFileInfo(c.LexFile()).size(), 18);
    EXPECT_TRUE(c.W.Messages.empty());
  }
}

// The system names the running image by a link ("/proc/self/exe"): the index files, the
// bookmarks' section and every other name come from the file the link leads to, while the
// publication is still read through the link.
TEST(WordIndexStart, AStartThroughALinkNamesItsFilesAfterTheTarget) {
  TCarrier c;
  ASSERT_TRUE(QDir(c.W.Dir.path()).mkpath("self"));
  const QString link = c.W.Dir.filePath("self/exe");
  ASSERT_TRUE(QFile::link(c.Exe, link));
  const auto start = [&](const QStringList &Args) {
    c.W.Paths.Argv0 = "gardenbook";
    auto form = c.W.MakeForm(Args);
    form->show();
    ProcessEvents();
    return form;
  };
  c.W.Paths.ExePath = link;
  {
    SCOPED_TRACE("-build_lexicon writes the files beside the target");
    auto form = start({"-build_lexicon"});
    EXPECT_EQ(form->ExecutableFile(), QFileInfo(c.Exe).canonicalFilePath());
    EXPECT_EQ(form->windowTitle(), "Garden Book");
    EXPECT_TRUE(QFileInfo(c.WordFile()).isFile());
    EXPECT_TRUE(QFileInfo(c.LexFile()).isFile());
    EXPECT_FALSE(QFileInfo::exists(c.W.Dir.filePath("self/exe.fk_wrd")));
    EXPECT_EQ(form->Session().BookmarkSection(), "gardenbook.bin");
    // One message: the files written beside the target.
    ASSERT_EQ(c.W.Messages.size(), 1u);
    EXPECT_EQ(c.W.Messages[0].Kind, 2);
    EXPECT_TRUE(c.W.Messages[0].Text.contains(QFileInfo(c.WordFile()).canonicalFilePath()))
        << c.W.Messages[0].Text.toStdString();
    c.W.Messages.clear();
  }
  {
    SCOPED_TRACE("a second start loads them and searches through them");
    auto form = start({});
    ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
    ASSERT_TRUE(form->Session().WordIndexTables());
    EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 13);
    EXPECT_TRUE(InstantResultsEnabled(*form));
    form->cbAdvSearchFor->setText("seeds water");
    form->btnSearchClick();
    ASSERT_EQ(form->SearchResults->Results().Rows.size(), 1u);
    const auto &row = form->SearchResults->Results().Rows[0];
    EXPECT_EQ(row.Data.NoteId, 5);
    EXPECT_EQ(row.Data.MatchKind, 4) << "a row of the indexed search";
    EXPECT_TRUE(row.Occurrences.empty());
    EXPECT_TRUE(c.W.Messages.empty());
  }
}

// The saved index loads off the GUI thread: the window answers meanwhile, searches linearly
// with "Show Instant Results" off, and takes the index once it is in.
TEST(WordIndexStart, TheWindowAnswersWhileTheSavedIndexLoads) {
  TCarrier c;
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  ASSERT_TRUE(QFileInfo(c.WordFile()).isFile());
  QSemaphore entered, gate;
  c.W.OnWordIndexLoad = [&] {
    entered.release();
    gate.acquire(); // held until the window has shown it answers
  };
  auto form = c.Start(c.Exe, {}, false);
  QElapsedTimer t;
  t.start();
  while (!entered.tryAcquire() && t.elapsed() < 30000) QTest::qWait(5);
  ASSERT_TRUE(form->Session().WordIndexLoading());
  {
    SCOPED_TRACE("while loading");
    int ticks = 0;
    QTimer::singleShot(0, form.get(), [&ticks] { ++ticks; });
    QTimer::singleShot(20, form.get(), [&ticks] { ++ticks; });
    QTest::qWait(60);
    EXPECT_EQ(ticks, 2) << "the event loop runs";
    EXPECT_EQ(form->Session().WordIndexTables(), nullptr);
    EXPECT_FALSE(InstantResultsEnabled(*form));
    form->cbAdvSearchFor->setText("water");
    form->btnSearchClick();
    ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
    for (const auto &row : form->SearchResults->Results().Rows) EXPECT_FALSE(row.Occurrences.empty()) << "a linear row";
  }
  gate.release();
  ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
  {
    SCOPED_TRACE("once in");
    ASSERT_TRUE(form->Session().WordIndexTables());
    EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 13);
    EXPECT_TRUE(InstantResultsEnabled(*form));
    EXPECT_TRUE(form->cbShowInstantResults->isChecked());
    form->btnSearchClick();
    ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
    for (const auto &row : form->SearchResults->Results().Rows) EXPECT_EQ(row.Data.MatchKind, 4) << "an indexed row";
  }
  EXPECT_TRUE(c.W.Messages.empty());
}

// "-search WORDS" at a start whose index is still loading is answered linearly (the caption
// says so), and once the index is in, again through it.
TEST(WordIndexStart, TheStartsSearchGoesThroughTheIndexOnceItIsIn) {
  TCarrier c;
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  QSemaphore entered, gate;
  c.W.OnWordIndexLoad = [&] {
    entered.release();
    gate.acquire();
  };
  auto form = c.Start(c.Exe, {"-search", "water"}, false);
  QElapsedTimer t;
  t.start();
  while (!entered.tryAcquire() && t.elapsed() < 30000) QTest::qWait(5);
  ProcessEvents();
  ASSERT_TRUE(form->Session().WordIndexLoading());
  ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
  for (const auto &row : form->SearchResults->Results().Rows) EXPECT_FALSE(row.Occurrences.empty()) << "a linear row";
  EXPECT_TRUE(form->Panel5->text().endsWith(" results. (every note, index loading)"))
      << form->Panel5->text().toStdString();
  EXPECT_TRUE(form->Panel5->toolTip().endsWith(" second/s) reading every note"));
  gate.release();
  ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
  ProcessEvents();
  ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
  for (const auto &row : form->SearchResults->Results().Rows) {
    EXPECT_EQ(row.Data.MatchKind, 4) << "an indexed row";
    EXPECT_TRUE(row.Occurrences.empty());
  }
  EXPECT_EQ(form->Panel5->text(), "2 results.");
  EXPECT_TRUE(form->Panel5->toolTip().endsWith(" second/s) through the word index"));
  // Words the reader typed meanwhile stay as they are.
  c.W.OnWordIndexLoad = [&] {
    entered.release();
    gate.acquire();
  };
  auto other = c.Start(c.Exe, {"-search", "water"}, false);
  t.restart();
  while (!entered.tryAcquire() && t.elapsed() < 30000) QTest::qWait(5);
  ProcessEvents();
  other->cbAdvSearchFor->setText("roots");
  other->btnSearchClick();
  gate.release();
  ASSERT_TRUE(TCarrier::WaitForIndexLoad(*other));
  ProcessEvents();
  ASSERT_EQ(other->SearchResults->Results().Rows.size(), 1u);
  EXPECT_FALSE(other->SearchResults->Results().Rows[0].Occurrences.empty()) << "the reader's own linear search stays";
  EXPECT_TRUE(c.W.Messages.empty());
}

// A window closed while its index loads waits for the load and goes without a trace.
TEST(WordIndexStart, AWindowClosedWhileItsIndexLoadsEndsCleanly) {
  TCarrier c;
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  QSemaphore entered, gate;
  c.W.OnWordIndexLoad = [&] {
    entered.release();
    gate.acquire();
  };
  auto form = c.Start(c.Exe, {}, false);
  QElapsedTimer t;
  t.start();
  while (!entered.tryAcquire() && t.elapsed() < 30000) QTest::qWait(5);
  ASSERT_TRUE(form->Session().WordIndexLoading());
  gate.release();
  form.reset();
  ProcessEvents();
  c.W.OnWordIndexLoad = nullptr;
  auto again = c.Start(c.Exe, {});
  ASSERT_TRUE(again->Session().WordIndexTables()) << "the tables were given back to the engine";
  EXPECT_EQ(again->Session().WordIndexTables()->OccurrenceCount(), 13);
}

// With the index in use, the search goes through it: one note row per note that holds every
// word, without occurrence rows (the linear search gives them, and -1 positions).
TEST(WordIndexStart, TheSearchGoesThroughTheIndex) {
  TCarrier c;
  auto form = c.Start(c.Exe, {"-build_lexicon"});
  ASSERT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 13);
  struct TCase {
    QString Box;
    std::vector<int32_t> Notes; // in note id order
    QString Caption;
  };
  const TCase cases[] = {
      {"water", {5, 6}, "2 results."},
      {"WATER soil", {5, 6}, "2 results."},
      {"soil water", {5, 6}, "2 results."},
      {"seeds water", {5}, "1 result."},
      {"drink", {6}, "1 result."},
      {"water giraffe", {}, "Results"},
      {"the", {}, "Results"}, // a stop word is never indexed
  };
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.Box.toStdString());
    form->cbAdvSearchFor->setText(k.Box);
    form->btnSearchClick();
    std::vector<int32_t> notes;
    for (const auto &row : form->SearchResults->Results().Rows) {
      notes.push_back(row.Data.NoteId);
      EXPECT_TRUE(row.Occurrences.empty());
      EXPECT_EQ(row.Data.Position, 0);
      EXPECT_EQ(row.Data.MatchKind, 4);
      EXPECT_GT(row.Data.Score, 0);
    }
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, k.Notes);
    EXPECT_EQ(form->Panel5->text(), k.Caption);
  }
  EXPECT_TRUE(c.W.Messages.empty());
}

// Going to a row of the indexed search opens its note with the word selected, as a linear row
// does: the row carries the note's type (rich text), which the selection asks for.
TEST(WordIndexStart, GoingToAnIndexedRowSelectsItsWord) {
  TCarrier c;
  auto form = c.Start(c.Exe, {"-build_lexicon"});
  ASSERT_GT(form->Session().WordIndexTables()->OccurrenceCount(), 0);
  form->cbAdvSearchFor->setText("drink");
  form->btnSearchClick();
  ASSERT_EQ(form->SearchResults->Results().Rows.size(), 1u);
  EXPECT_EQ(form->SearchResults->Results().Rows[0].Data.NoteType, ntRichText);
  c.W.Pane->Finds.clear();
  c.W.Pane->FindResults = {true};
  form->vstSearch->setCurrentIndex(QModelIndex());
  form->vstSearch->setCurrentIndex(form->vstSearch->model()->index(0, 0));
  ProcessEvents();
  // The note view is asked for the word, from the start, as a whole word.
  ASSERT_EQ(c.W.Pane->Finds.size(), 1u);
  EXPECT_EQ(c.W.Pane->Finds[0].Text, "drink");
  EXPECT_TRUE(c.W.Pane->Finds[0].Options.WholeWords);
  EXPECT_TRUE(c.W.Pane->Finds[0].Options.FromStart);
  EXPECT_TRUE(c.W.Messages.empty());
}

// A script that fails inside the engine: the note view shows the script, a rule and the
// message; the results stay and no message box comes.
TEST(WordIndexStart, AFailedScriptIsShownInTheNoteView) {
  struct TFailing : IPhraseSearchRunner {
    void ExecScript(const std::string &) override { throw std::runtime_error("forced engine failure"); }
    std::vector<TPhraseGroupRow> OpenGroups(const std::string &) override { return {}; }
  };
  TCarrier c;
  bool fail = false;
  c.W.MakePhraseSearchRunner = [&fail]() -> std::unique_ptr<IPhraseSearchRunner> {
    if (fail) return std::make_unique<TFailing>();
    return std::make_unique<TACRPhraseSearchRunner>();
  };
  auto form = c.Start(c.Exe, {"-build_lexicon"});
  form->cbAdvSearchFor->setText("water");
  form->btnSearchClick();
  ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
  fail = true;
  form->cbAdvSearchFor->setText("soil");
  form->btnSearchClick();
  EXPECT_EQ(form->SearchResults->Results().Rows.size(), 2u);
  std::vector<int32_t> ids;
  ASSERT_TRUE(LookupPhraseWords(*form->Session().WordIndexTables(), BuildSearchWordList(u"soil"), ids));
  EXPECT_EQ(QString::fromStdString(c.W.Pane->Body),
            QString::fromStdString(BuildPhraseSearchScript(ids)) + "\n----\nforced engine failure");
  EXPECT_TRUE(c.W.Messages.empty());
}

// A second window of the process finds the tables held by the first: no index, no failure.
TEST(WordIndexStart, ASecondWindowGoesWithoutAnIndex) {
  TCarrier c;
  auto first = c.Start(c.Exe, {"-build_lexicon"});
  ASSERT_TRUE(first->Session().WordIndexTables());
  auto second = c.Start(c.Exe, {});
  EXPECT_EQ(second->Session().WordIndexTables(), nullptr);
  EXPECT_FALSE(InstantResultsEnabled(*second));
  EXPECT_EQ(first->Session().WordIndexTables()->OccurrenceCount(), 13);
}

// Another publication opened at start is not the one the index belongs to.
TEST(WordIndexStart, AnotherPublicationAtStartBuildsNothing) {
  TCarrier c;
  const QString other = c.W.Publication("other.fmp", Book);
  auto form = c.Start(c.Exe, {other, "-build_lexicon"});
  EXPECT_FALSE(QFileInfo::exists(c.WordFile()));
  EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 0);
}

} // namespace
