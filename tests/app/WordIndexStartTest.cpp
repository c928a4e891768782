// The word index at start: a renamed reader carrying its publication builds the index with
// "-build_lexicon" and writes the two files beside itself, a later start loads them, and the
// stock reader never touches them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>

#include "app/ExeTrailer.h"
#include "app/ReaderTexts.h"
#include "search/PhraseSearchQuery.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/ShownText.h"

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
  QString StockExe; // the reader the e-books are written from
  explicit TCarrier(const std::string &Description = Book, const QString &ExeName = "gardenbook.bin") {
    StockExe = W.Paths.ExePath;
    Exe = W.Dir.filePath(ExeName);
    Rebuild(Description);
  }
  // The e-book written again (as "Save as an EXE..." writes it) with the publication described.
  void Rebuild(const std::string &Description) {
    const QString pub = W.Publication("book.fmp", Description);
    SaveAppendedPublication(StockExe.toStdString(), pub.toStdString(), Exe.toStdString());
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
  // A start whose saved index load is held on the loading thread (until Gate is released),
  // returned once the load has begun.
  QSemaphore Entered, Gate;
  std::unique_ptr<TMainReaderForm> StartHeld(const QStringList &Args) {
    W.OnWordIndexLoad = [this] {
      Entered.release();
      Gate.acquire();
    };
    auto form = Start(Exe, Args, false);
    QElapsedTimer t;
    t.start();
    while (!Entered.tryAcquire() && t.elapsed() < 30000) QTest::qWait(5);
    ProcessEvents();
    return form;
  }
  static bool WaitForIndexLoad(TMainReaderForm &Form) {
    QElapsedTimer t;
    t.start();
    while (Form.Session().WordIndexLoading() && t.elapsed() < 30000) QTest::qWait(5);
    return !Form.Session().WordIndexLoading();
  }
  // The executable's name without its extension, and the index files named after it.
  QString Stem() const { return Exe.left(Exe.lastIndexOf('.')); }
  QString WordFile() const { return Stem() + ".fk_wrd"; }
  QString LexFile() const { return Stem() + ".fk_lex"; }
  QString SignatureFile() const { return Stem() + ".fk_sig"; }
  // What follows the message of index files that cannot be used: the way to build them again.
  QString BuildAgain() const {
    const QString exe = QFileInfo(Exe).canonicalFilePath(), stem = exe.left(exe.lastIndexOf('.'));
    return QString(
               "\nTo build the index again, start \"%4\" with -build_lexicon: it replaces \"%1\", \"%2\" and \"%3\".")
        .arg(stem + ".fk_wrd", stem + ".fk_lex", stem + ".fk_sig", exe);
  }
};

// A publication of rich-text notes (id 1, 2, ...), one body text each.
std::string Notes(const std::vector<std::string> &Bodies) {
  std::string d = "version = 4.0\nfirst-note = 1\n";
  for (std::size_t i = 0; i < Bodies.size(); ++i)
    d += "[note]\nid = " + std::to_string(i + 1) + "\ntitle = N" + std::to_string(i + 1) +
         "\ntype = rich-text\nbody-format = rtf\nbody = text:{\\\\rtf1\\\\ansi " + Bodies[i] + "\\\\par}\n";
  return d;
}

// The note ids the search lists for Box, ascending.
std::vector<int32_t> SearchNotes(TMainReaderForm &Form, const QString &Box) {
  Form.cbAdvSearchFor->setText(Box);
  Form.btnSearchClick();
  std::vector<int32_t> notes;
  for (const auto &row : Form.SearchResults->Results().Rows) notes.push_back(row.Data.NoteId);
  std::sort(notes.begin(), notes.end());
  return notes;
}

QByteArray FileBytes(const QString &Path) {
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PutFileBytes(const QString &Path, const QByteArray &Bytes) {
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(Bytes);
}

TEST(WordIndexStart, BuildThenLoadAndTheStockNameUsesNone) {
  TCarrier c;
  std::vector<TWordListRow> words;
  std::vector<TWordLexRow> lex;
  {
    SCOPED_TRACE("the stock name builds nothing, even with the switch");
    auto form = c.Start("/opt/fmreader/FMReader.EXE", {"-build_lexicon"});
    EXPECT_FALSE(QFileInfo::exists(c.WordFile()));
    ASSERT_NE(form->Session().WordIndexTables(), nullptr) << "the session has its tables";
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
        QStringList{QString("The word index was built and saved in \"%1\", \"%2\" and \"%3\". The three files go "
                            "together: copy all of them beside the e-book. (0 second/s) Words: 9  Lexicon Entries: 13")
                        .arg(QFileInfo(c.WordFile()).canonicalFilePath(), QFileInfo(c.LexFile()).canonicalFilePath(),
                             QFileInfo(c.SignatureFile()).canonicalFilePath())});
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
    ASSERT_NE(form->Session().WordIndexTables(), nullptr) << "the session has its tables";
    EXPECT_EQ(form->Session().WordIndexTables()->WordCount(), 0);
    EXPECT_FALSE(InstantResultsEnabled(*form));
  }
  {
    SCOPED_TRACE("a damaged file without the switch: no index");
    PutFileBytes(c.LexFile(), "not a table stream");
    auto form = c.Start(c.Exe, {});
    ASSERT_NE(form->Session().WordIndexTables(), nullptr) << "the session has its tables";
    EXPECT_FALSE(form->Session().WordIndexTables()->Active());
    EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 0);
    EXPECT_FALSE(InstantResultsEnabled(*form));
    EXPECT_EQ(QFileInfo(c.LexFile()).size(), 18);
    EXPECT_TRUE(c.W.Messages.empty());
  }
}

// "-build_lexicon" over index files that cannot be used (damaged, signed for other files,
// another version's, signed or not) builds the index afresh, replaces them with the files a
// clean build writes and says so with why they could not be used; the next start loads the new
// files.
TEST(WordIndexStart, TheSwitchBuildsAfreshOverFilesThatCannotBeUsed) {
  struct TSpoil {
    const char *Name;
    std::function<void(TCarrier &)> Do;
    const char *Why; // what the message says of the files that were there
  };
  const TSpoil spoils[] = {
      {"the occurrence file overwritten", [](TCarrier &C) { PutFileBytes(C.LexFile(), "not a table stream"); },
       "(the word index files \""},
      {"the word file cut short", [](TCarrier &C) { PutFileBytes(C.WordFile(), FileBytes(C.WordFile()).left(40)); },
       "(the word index files \""},
      {"a signature of other files",
       [](TCarrier &C) {
         QByteArray sig = FileBytes(C.SignatureFile());
         const qsizetype at = sig.indexOf("wordlex=") + 8;
         sig[at] = sig[at] == '0' ? '1' : '0';
         PutFileBytes(C.SignatureFile(), sig);
       },
       "(the word index files are not the ones their signature file"},
      {"another version's pair",
       [](TCarrier &C) {
         const QByteArray words = FileBytes(C.WordFile()), lex = FileBytes(C.LexFile()),
                          sig = FileBytes(C.SignatureFile());
         C.Rebuild(Notes({"water only here"}));
         PutFileBytes(C.WordFile(), words);
         PutFileBytes(C.LexFile(), lex);
         PutFileBytes(C.SignatureFile(), sig);
       },
       "(the word index files were built from another publication"},
      {"another version's pair without its signature",
       [](TCarrier &C) {
         const QByteArray words = FileBytes(C.WordFile()), lex = FileBytes(C.LexFile());
         C.Rebuild(Notes({"water only here"}));
         PutFileBytes(C.WordFile(), words);
         PutFileBytes(C.LexFile(), lex);
         QFile::remove(C.SignatureFile());
       },
       "(the word index files have no signature file"},
  };
  // The files a build of each publication writes in a start that found none: what a build over
  // files that could not be used writes too, byte for byte (nothing of the failed load stays).
  const auto cleanBuild = [](const std::string &Description) {
    TCarrier clean(Description);
    clean.Start(clean.Exe, {"-build_lexicon"}).reset();
    return std::pair{FileBytes(clean.WordFile()), FileBytes(clean.LexFile())};
  };
  const std::string both = Notes({"seeds need water", "roots drink water"}), other = Notes({"water only here"});
  const auto cleanBoth = cleanBuild(both), cleanOther = cleanBuild(other);
  ASSERT_FALSE(cleanBoth.first.isEmpty());
  ASSERT_FALSE(cleanBoth.second.isEmpty());
  ASSERT_EQ(cleanBuild(both), cleanBoth) << "two clean builds write the same files";
  for (const TSpoil &k : spoils) {
    SCOPED_TRACE(k.Name);
    TCarrier c(both);
    c.Start(c.Exe, {"-build_lexicon"}).reset();
    ASSERT_EQ(c.BuildMessages.size(), 1);
    k.Do(c);
    const bool otherVersion = std::string(k.Name).rfind("another version's", 0) == 0;
    {
      auto form = c.Start(c.Exe, {"-build_lexicon"});
      EXPECT_TRUE(InstantResultsEnabled(*form));
      EXPECT_TRUE(c.W.Messages.empty()) << (c.W.Messages.empty() ? "" : c.W.Messages[0].Text.toStdString());
      ASSERT_EQ(c.BuildMessages.size(), 2) << "the build says where it wrote";
      const QString said = c.BuildMessages[1];
      EXPECT_TRUE(said.contains("\nThe files that were there could not be used " + QString(k.Why)))
          << said.toStdString();
      EXPECT_TRUE(said.endsWith("): they are replaced.")) << said.toStdString();
      EXPECT_EQ(form->Panel5->text(), "Results") << "no word of files that cannot be used";
    }
    const auto &clean = otherVersion ? cleanOther : cleanBoth;
    EXPECT_TRUE(FileBytes(c.WordFile()) == clean.first)
        << FileBytes(c.WordFile()).size() << " bytes, a clean build " << clean.first.size();
    EXPECT_TRUE(FileBytes(c.LexFile()) == clean.second)
        << FileBytes(c.LexFile()).size() << " bytes, a clean build " << clean.second.size();
    auto form = c.Start(c.Exe, {});
    EXPECT_TRUE(InstantResultsEnabled(*form)) << form->Panel5->text().toStdString();
    EXPECT_EQ(SearchNotes(*form, "water"), (otherVersion ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 2}));
    for (const auto &row : form->SearchResults->Results().Rows) EXPECT_EQ(row.Data.MatchKind, 4) << "indexed";
    EXPECT_TRUE(c.W.Messages.empty());
  }
}

// Index files that cannot be read as an index are named under the search box, with the search
// that goes on without them (through every note) and the way to build them again, which builds
// them. The caption's tool tip shows the message as it stands, whatever the names hold.
TEST(WordIndexStart, ADamagedIndexIsNamedWithTheWayToBuildItAgain) {
  struct TDamage {
    const char *Name;
    bool WordFile, Signed;
    std::function<QByteArray(const QByteArray &)> Bytes;
  };
  const TDamage damages[] = {
      {"the occurrence file overwritten", false, true, [](const QByteArray &) { return QByteArray("not a table"); }},
      {"the word file cut short", true, true, [](const QByteArray &B) { return B.left(B.size() / 2); }},
      {"the word file emptied, no signature", true, false, [](const QByteArray &) { return QByteArray(); }},
  };
  for (const QString exeName : {"gardenbook.bin", "<i>garden & co.bin"})
    for (const TDamage &d : damages) {
      SCOPED_TRACE(exeName.toStdString() + ": " + d.Name);
      TCarrier c(Book, exeName);
      c.Start(c.Exe, {"-build_lexicon"}).reset();
      ASSERT_TRUE(QFileInfo(c.SignatureFile()).isFile());
      const QString damaged = d.WordFile ? c.WordFile() : c.LexFile();
      PutFileBytes(damaged, d.Bytes(FileBytes(damaged)));
      if (!d.Signed) ASSERT_TRUE(QFile::remove(c.SignatureFile()));
      {
        auto form = c.Start(c.Exe, {});
        EXPECT_FALSE(InstantResultsEnabled(*form));
        EXPECT_TRUE(c.W.Messages.empty()) << "said under the search box, not in a box";
        const QString exe = QFileInfo(c.Exe).canonicalFilePath(), stem = exe.left(exe.lastIndexOf('.'));
        const QString message = form->Panel5->text();
        EXPECT_TRUE(message.startsWith(QString("The word index cannot be used (the word index files \"%1\" and \"%2\" "
                                               "are damaged: ")
                                           .arg(stem + ".fk_wrd", stem + ".fk_lex")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith("); the search reads every note." + c.BuildAgain())) << message.toStdString();
        // The whole message in the caption's tool tip, as it stands.
        form->Navigator->setCurrentIndex(2);
        ProcessEvents();
        QLabel *tip = showntext::ShowToolTip(form->Panel5);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(showntext::Shown(tip), message);
        QToolTip::hideText();
        // The search goes on through every note.
        EXPECT_EQ(SearchNotes(*form, "water"), (std::vector<int32_t>{5, 6}));
        for (const auto &row : form->SearchResults->Results().Rows) EXPECT_FALSE(row.Occurrences.empty());
      }
      // As the message says: a start with the switch builds them again.
      c.Start(c.Exe, {"-build_lexicon"}).reset();
      EXPECT_EQ(c.BuildMessages.size(), 2);
      auto form = c.Start(c.Exe, {});
      EXPECT_TRUE(InstantResultsEnabled(*form));
      EXPECT_EQ(SearchNotes(*form, "water"), (std::vector<int32_t>{5, 6}));
      for (const auto &row : form->SearchResults->Results().Rows) EXPECT_EQ(row.Data.MatchKind, 4) << "indexed";
    }
}

// A FIFO or a folder under an index file's name is an index that cannot be used: named under the
// search box as damaged files are (the start never waits on the FIFO); once it is gone, a start
// with the switch builds the file.
TEST(WordIndexStart, AnIndexNameThatIsNoRegularFileIsNamedAsDamaged) {
  struct TCase {
    const char *Name;
    bool WordFile, Fifo;
  };
  for (const TCase &k : {TCase{"the occurrence file a FIFO", false, true}, TCase{"the word file a FIFO", true, true},
                         TCase{"the word file a folder", true, false}}) {
    SCOPED_TRACE(k.Name);
    TCarrier c;
    c.Start(c.Exe, {"-build_lexicon"}).reset();
    const QString name = k.WordFile ? c.WordFile() : c.LexFile();
    ASSERT_TRUE(QFile::remove(name));
    if (k.Fifo) ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    else ASSERT_TRUE(QDir().mkdir(name));
    {
      auto form = c.Start(c.Exe, {});
      EXPECT_FALSE(InstantResultsEnabled(*form));
      const QString exe = QFileInfo(c.Exe).canonicalFilePath(), stem = exe.left(exe.lastIndexOf('.'));
      const QString named = stem + (k.WordFile ? ".fk_wrd" : ".fk_lex");
      EXPECT_EQ(form->Panel5->text(),
                QString("The word index cannot be used (the word index files \"%1\" and \"%2\" are damaged: \"%3\" "
                        "is not a regular file); the search reads every note.")
                        .arg(stem + ".fk_wrd", stem + ".fk_lex", named) +
                    c.BuildAgain());
      EXPECT_EQ(SearchNotes(*form, "water"), (std::vector<int32_t>{5, 6}));
    }
    // The build writes regular files only: what is there goes first.
    if (k.Fifo) ASSERT_TRUE(QFile::remove(name));
    else ASSERT_TRUE(QDir().rmdir(name));
    c.Start(c.Exe, {"-build_lexicon"}).reset();
    EXPECT_EQ(c.BuildMessages.size(), 2);
    EXPECT_TRUE(QFileInfo(name).isFile());
    auto form = c.Start(c.Exe, {});
    EXPECT_TRUE(InstantResultsEnabled(*form));
    EXPECT_EQ(SearchNotes(*form, "water"), (std::vector<int32_t>{5, 6}));
    for (const auto &row : form->SearchResults->Results().Rows) EXPECT_EQ(row.Data.MatchKind, 4) << "indexed";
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
    // Both timers fire while the load is held at the gate (waited for without a deadline a busy
    // machine could miss).
    int ticks = 0;
    QTimer::singleShot(0, form.get(), [&ticks] { ++ticks; });
    QTimer::singleShot(20, form.get(), [&ticks] { ++ticks; });
    QElapsedTimer waited;
    waited.start();
    while (ticks < 2 && waited.elapsed() < 30000) QTest::qWait(5);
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
// says so), and once the index is in, again through it; words the reader searched for meanwhile
// stay as they are.
TEST(WordIndexStart, TheStartsSearchGoesThroughTheIndexOnceItIsIn) {
  TCarrier c;
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  {
    auto form = c.StartHeld({"-search", "water"});
    ASSERT_TRUE(form->Session().WordIndexLoading());
    ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
    for (const auto &row : form->SearchResults->Results().Rows) EXPECT_FALSE(row.Occurrences.empty()) << "a linear row";
    EXPECT_TRUE(form->Panel5->text().endsWith(" results. (every note, index loading)"))
        << form->Panel5->text().toStdString();
    EXPECT_TRUE(form->Panel5->toolTip().endsWith(" second/s) reading every note"));
    c.Gate.release();
    ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
    ProcessEvents();
    ASSERT_EQ(form->SearchResults->Results().Rows.size(), 2u);
    for (const auto &row : form->SearchResults->Results().Rows) {
      EXPECT_EQ(row.Data.MatchKind, 4) << "an indexed row";
      EXPECT_TRUE(row.Occurrences.empty());
    }
    EXPECT_EQ(form->Panel5->text(), "2 results.");
    EXPECT_TRUE(form->Panel5->toolTip().endsWith(" second/s) through the word index"));
  }
  {
    SCOPED_TRACE("words the reader searched for meanwhile stay as they are");
    auto form = c.StartHeld({"-search", "water"});
    ASSERT_TRUE(form->Session().WordIndexLoading());
    form->cbAdvSearchFor->setText("roots");
    form->btnSearchClick();
    c.Gate.release();
    ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
    ProcessEvents();
    EXPECT_TRUE(InstantResultsEnabled(*form)) << "the index is in";
    ASSERT_EQ(form->SearchResults->Results().Rows.size(), 1u);
    EXPECT_FALSE(form->SearchResults->Results().Rows[0].Occurrences.empty()) << "the reader's own linear search stays";
    EXPECT_EQ(form->cbAdvSearchFor->text(), "roots");
  }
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
  ASSERT_NE(form->Session().WordIndexTables(), nullptr) << "the session has its tables";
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
  ASSERT_NE(form->Session().WordIndexTables(), nullptr) << "the session has its tables";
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
  // The reader's tables keep postings: once failing, the search is sent to the scripts.
  struct TNoPostings : IPhrasePostingsSource {
    bool PostingsGroups(IWordIndexTables &, const std::vector<int32_t> &, std::vector<TPhraseGroupRow> &) override {
      return false;
    }
  };
  struct TFailing : IPhraseScriptRunner {
    void ExecScript(const std::string &) override { throw std::runtime_error("forced engine failure"); }
    std::vector<TPhraseGroupRow> OpenGroups(const std::string &) override { return {}; }
  };
  TCarrier c;
  bool fail = false;
  c.W.MakePhrasePostingsSource = [&fail]() -> std::unique_ptr<IPhrasePostingsSource> {
    if (fail) return std::make_unique<TNoPostings>();
    return std::make_unique<TWordIndexPostingsSource>();
  };
  c.W.MakePhraseScriptRunner = [&fail]() -> std::unique_ptr<IPhraseScriptRunner> {
    if (fail) return std::make_unique<TFailing>();
    return std::make_unique<TACRPhraseScriptRunner>();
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
  ASSERT_NE(form->Session().WordIndexTables(), nullptr) << "the session has its tables";
  EXPECT_EQ(form->Session().WordIndexTables()->OccurrenceCount(), 0);
}

// An index answers only for the publication it was built from: an e-book written again with
// other notes beside the index files of the first (kept, or put back after the new e-book
// removed them) refuses them, whatever their word totals say, and every search lists exactly
// the notes that hold its words.
TEST(WordIndexStart, AnIndexOfAnotherVersionNeverListsANoteWithoutTheWord) {
  struct TCase {
    const char *Name;
    std::vector<std::string> Built, Loaded; // the notes the index was built from, and the ones loaded
    std::vector<std::pair<QString, std::vector<int32_t>>> Searches; // words, the notes holding them
  };
  const TCase cases[] = {
      {"a word removed from every note",
       {"the zanzibar spice", "zanzibar again", "plain words"},
       {"the spice", "again", "plain words"},
       {{"zanzibar", {}}, {"spice", {1}}, {"plain words", {3}}}},
      {"words moved, every total the same",
       {"apple banana cherry", "banana cherry", "date"},
       {"apple banana cherry banana cherry", "date"},
       {{"banana", {1}}, {"banana cherry", {1}}, {"date", {2}}, {"cherry", {1}}}},
      {"words swapped between notes, every total 1",
       {"banana date", "apple cherry"},
       {"apple date", "banana cherry"},
       {{"banana", {2}}, {"banana cherry", {2}}, {"apple", {1}}, {"date", {1}}}},
      {"the same notes: the index answers",
       {"apple banana cherry", "banana cherry", "date"},
       {"apple banana cherry", "banana cherry", "date"},
       {{"banana", {1, 2}}, {"banana cherry", {1, 2}}, {"date", {3}}}},
  };
  // With the signature file, and without it (lost in a copy, or never written by an earlier
  // build): such a pair is checked against the publication before it answers.
  for (const TCase &k : cases)
    for (const bool signedPair : {true, false}) {
      SCOPED_TRACE(std::string(k.Name) + (signedPair ? "" : ", without the signature file"));
      TCarrier c(Notes(k.Built));
      c.Start(c.Exe, {"-build_lexicon"}).reset();
      ASSERT_TRUE(QFileInfo(c.SignatureFile()).isFile());
      const QByteArray words = FileBytes(c.WordFile()), lex = FileBytes(c.LexFile()),
                       sig = FileBytes(c.SignatureFile());
      c.Rebuild(Notes(k.Loaded));
      // Writing the e-book removed the index files of the one it replaced.
      EXPECT_FALSE(QFileInfo::exists(c.WordFile()));
      EXPECT_FALSE(QFileInfo::exists(c.LexFile()));
      EXPECT_FALSE(QFileInfo::exists(c.SignatureFile()));
      PutFileBytes(c.WordFile(), words);
      PutFileBytes(c.LexFile(), lex);
      if (signedPair) PutFileBytes(c.SignatureFile(), sig);
      auto form = c.Start(c.Exe, {});
      const bool same = k.Built == k.Loaded;
      EXPECT_EQ(InstantResultsEnabled(*form), same);
      if (!same) {
        EXPECT_EQ(form->Panel5->text(),
                  (signedPair ? "The word index cannot be used (the word index files were built from another "
                                "publication, or from another version of this one); the search reads every note."
                              : "The word index cannot be used (the word index files have no signature file and were "
                                "not built from this version of the publication); the search reads every note.") +
                      c.BuildAgain());
      }
      // A pair found to be this publication's is signed; another's stays unsigned.
      EXPECT_EQ(QFileInfo::exists(c.SignatureFile()), signedPair || same);
      for (const auto &[box, notes] : k.Searches) {
        SCOPED_TRACE(box.toStdString());
        EXPECT_EQ(SearchNotes(*form, box), notes);
        for (const auto &row : form->SearchResults->Results().Rows)
          EXPECT_EQ(row.Occurrences.empty(), same) << "indexed rows only from the publication's own index";
      }
      EXPECT_TRUE(c.W.Messages.empty());
    }
}

// Files of earlier builds carry no signature: they load once they are found to index this
// publication, and are signed then. A pair that is not the one its signature was written for
// (a file of another save) is refused.
TEST(WordIndexStart, UnsignedPairsLoadAndForeignPairsAreRefused) {
  TCarrier c(Notes({"apple banana", "cherry date"}));
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  ASSERT_TRUE(QFile::remove(c.SignatureFile()));
  {
    SCOPED_TRACE("no signature");
    auto form = c.Start(c.Exe, {});
    EXPECT_TRUE(InstantResultsEnabled(*form));
    EXPECT_EQ(SearchNotes(*form, "cherry"), std::vector<int32_t>{2});
    EXPECT_TRUE(QFileInfo(c.SignatureFile()).isFile()) << "the checked pair is signed";
  }

  {
    SCOPED_TRACE("a build writes the signature again");
    ASSERT_TRUE(QFile::remove(c.WordFile()));
    c.Start(c.Exe, {"-build_lexicon"}).reset();
    ASSERT_TRUE(QFileInfo(c.SignatureFile()).isFile());
  }
  {
    SCOPED_TRACE("a signature of other files");
    QByteArray sig = FileBytes(c.SignatureFile());
    const qsizetype at = sig.indexOf("wordlex=") + 8;
    sig[at] = sig[at] == '0' ? '1' : '0';
    PutFileBytes(c.SignatureFile(), sig);
    auto form = c.Start(c.Exe, {});
    EXPECT_FALSE(InstantResultsEnabled(*form));
    EXPECT_TRUE(form->Panel5->text().contains("are not the ones their signature file"))
        << form->Panel5->text().toStdString();
  }
  {
    SCOPED_TRACE("a damaged signature");
    PutFileBytes(c.SignatureFile(), "garbage");
    auto form = c.Start(c.Exe, {});
    EXPECT_FALSE(InstantResultsEnabled(*form));
    EXPECT_TRUE(form->Panel5->text().contains("is damaged")) << form->Panel5->text().toStdString();
  }
}

// A word the index cannot hold is searched linearly at once: the start's search does not wait
// for the index (the caption never says it is loading) and is not searched again once it is in.
// After an index without occurrences has loaded, the caption no longer says it is loading.
TEST(WordIndexStart, WordsTheIndexCannotHoldNeverWaitForIt) {
  TCarrier c(Notes({"water \\\\u1082?\\\\u1074?\\\\u1072?\\\\u1088?\\\\u1094? here", "dry land"}));
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  const QString word = QString::fromUtf8("\xd0\xba\xd0\xb2\xd0\xb0\xd1\x80\xd1\x86");
  auto form = c.StartHeld({"-search", word});
  ASSERT_TRUE(form->Session().WordIndexLoading());
  ASSERT_EQ(form->SearchResults->Results().Rows.size(), 1u);
  EXPECT_EQ(form->Panel5->text(), "1 result.");
  c.Gate.release();
  ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
  ProcessEvents();
  ASSERT_EQ(form->SearchResults->Results().Rows.size(), 1u);
  EXPECT_FALSE(form->SearchResults->Results().Rows[0].Occurrences.empty()) << "still the linear rows";
  EXPECT_EQ(form->Panel5->text(), "1 result.");
}

TEST(WordIndexStart, TheLoadingCaptionGoesWithALoadWithoutOccurrences) {
  TCarrier c(Notes({"a an of"})); // stop words and short ones only: no occurrences
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  ASSERT_TRUE(QFileInfo(c.WordFile()).isFile());
  auto form = c.StartHeld({"-search", "water"});
  EXPECT_EQ(form->Panel5->text(), "Results (every note, index loading)");
  c.Gate.release();
  ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
  ProcessEvents();
  EXPECT_EQ(form->Panel5->text(), "Results");
  EXPECT_FALSE(InstantResultsEnabled(*form));
}

// Captions and messages never resize the window or the splitter: a long caption is cut in the
// search panel, and the window's size, the splitter's sizes and the saved position stay.
TEST(WordIndexStart, LongCaptionsLeaveTheWindowAsItWas) {
  TCarrier c(Notes({"apple banana", "cherry date"}));
  c.Start(c.Exe, {"-build_lexicon"}).reset();
  const QString settings = c.W.Paths.ConfigHome + "/Zerb eBooks/gardenbook.ini";
  const auto saved = [&] {
    QFile f(settings);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QString word(400, QChar('w'));
  struct TCase {
    const char *Name;
    std::function<void(TMainReaderForm &)> Do;
  };
  const TCase cases[] = {
      {"a refused pair's message at start", [&](TMainReaderForm &) {}},
      {"a long caption", [&](TMainReaderForm &F) { F.Panel5->setText(QString("x").repeated(3000)); }},
      {"lines", [&](TMainReaderForm &F) { F.Panel5->setText(QString("line\n").repeated(40)); }},
      {"a long word searched",
       [&](TMainReaderForm &F) {
         F.cbAdvSearchFor->setText(word);
         F.btnSearchClick();
       }},
      {"the load message again",
       [&](TMainReaderForm &F) {
         F.Panel5->setText(QString::fromStdU16String(WordIndexLoadMessage(std::string(500, 'r'))));
       }},
  };
  // The layout a start without any message saves (twice: a start with saved settings fits
  // them to the screen as every later start does).
  for (int i = 0; i < 2; ++i) {
    auto form = c.W.MakeForm({});
    form->resize(900, 600);
    form->show();
    ProcessEvents();
    ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
    form->close();
  }
  const QByteArray before = saved();
  ASSERT_FALSE(before.isEmpty());
  // From now on the pair is refused at start: a signature of other files.
  QByteArray sig = FileBytes(c.SignatureFile());
  const qsizetype at = sig.indexOf("wordlist=") + 9;
  sig[at] = sig[at] == '0' ? '1' : '0';
  PutFileBytes(c.SignatureFile(), sig);
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.Name);
    auto form = c.W.MakeForm({});
    form->resize(900, 600);
    form->show();
    ProcessEvents();
    ASSERT_TRUE(TCarrier::WaitForIndexLoad(*form));
    ProcessEvents();
    form->Navigator->setCurrentIndex(2);
    ProcessEvents();
    const QSize size = form->size();
    const QList<int> sizes = form->Splitter->sizes();
    k.Do(*form);
    ProcessEvents();
    EXPECT_FALSE(form->Panel5->text().isEmpty());
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(form->Splitter->sizes(), sizes);
    EXPECT_LE(form->minimumSizeHint().width(), 900);
    EXPECT_LE(form->Panel5->width(), form->Navigator->width());
    form->close();
    EXPECT_EQ(saved(), before);
  }
}

// "-build_lexicon" shows that the index is being built: the tree is filled first, the status bar
// says how far the build has come and the wait cursor shows; the message after it says how many
// words the system code page could not hold and how to build under another.
TEST(WordIndexStart, ABuildShowsItselfAndSaysWhatItLeftOut) {
  struct TProbe : IReaderSessionObserver {
    TMainReaderForm *Form = nullptr;
    std::vector<QString> Status;
    int TreeItems = -1;
    bool WaitCursor = false;
    void WordIndexBuilding(int32_t, int32_t) override {
      Status.push_back(Form->StatusBar->currentMessage());
      if (TreeItems < 0) TreeItems = Form->vstNotes->topLevelItemCount();
      WaitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
  };
  // Two Russian words (one twice, once capitalised: one word), one too short to be indexed
  // anyway, and an English one. The message counts words, not their occurrences.
  TCarrier c(Notes({"\\\\u1082?\\\\u1074?\\\\u1072?\\\\u1088?\\\\u1094? rock \\\\u1080?",
                    "\\\\u1050?\\\\u1074?\\\\u1072?\\\\u1088?\\\\u1094? \\\\u1076?\\\\u1086?\\\\u1084?"}));
  c.W.Paths.ExePath = c.Exe;
  c.W.Paths.Argv0 = c.Exe;
  auto form = c.W.MakeForm({"-build_lexicon"});
  TProbe probe;
  probe.Form = form.get();
  form->Session().AddObserver(&probe);
  form->show();
  ProcessEvents();
  ASSERT_FALSE(probe.Status.empty());
  EXPECT_TRUE(probe.Status[0].startsWith("Building the word index: note ")) << probe.Status[0].toStdString();
  EXPECT_TRUE(probe.Status[0].endsWith(" of 2...")) << probe.Status[0].toStdString();
  EXPECT_EQ(probe.Status.back(), "Building the word index: 2 notes read, writing the index files...");
  EXPECT_EQ(probe.TreeItems, 2) << "the tree is filled before the build";
  EXPECT_TRUE(probe.WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor goes with the build";
  EXPECT_EQ(form->StatusBar->currentMessage(), "");
  ASSERT_EQ(c.W.Messages.size(), 1u);
  EXPECT_TRUE(c.W.Messages[0].Text.startsWith(
      "2 words were left out: their letters are outside the system code page (1252). Build under another: "
      "LANG=ru_RU.UTF-8 or FMREADER_ANSI_CODEPAGE=1251 for Russian.\nThe word index was built and saved in \""))
      << c.W.Messages[0].Text.toStdString();
  form->Session().RemoveObserver(&probe);
}

} // namespace
