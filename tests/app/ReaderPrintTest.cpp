// The reader's print command over the document printer: the pages offered, all pages or a
// range, copies, and a selection range that prints nothing; the printed file read back by the
// system's PDF tools: its title, page size, text and margins.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <map>

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <iostream>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/PdfPrintDialog.h"
#include "app/ReaderTexts.h"
#include "app/ViewerNoteView.h"
#include "controls/ColorScheme.h"
#include "controls/SchemeForm.h"
#include "controls/TBXZerbGrayTheme.h"
#include "platform/gfx/Graphics.h"
#include "platform/gfx/QtCanvas.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/ViewerBodies.h"

namespace {

using namespace shelltest;

// Runs Tool with Args; its standard output, or an empty text when it fails.
QString RunTool(const QString &Tool, const QStringList &Args) {
  QProcess p;
  p.start(Tool, Args);
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

bool HavePdfTools() {
  return !QStandardPaths::findExecutable("pdfinfo").isEmpty() && !QStandardPaths::findExecutable("pdftotext").isEmpty();
}

// A field of pdfinfo's report ("Title", "Pages", "Page size"); empty when it has none.
QString PdfInfoField(const QString &Info, const QString &Name) {
  const QRegularExpressionMatch m =
      QRegularExpression("^" + Name + ":\\s*(.*)$", QRegularExpression::MultilineOption).match(Info);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The pages of a PDF as pdfinfo counts them, or by their page objects without the tools.
int PdfPageCount(const QString &Path) {
  if (HavePdfTools()) {
    const QString pages = PdfInfoField(RunTool("pdfinfo", {Path}), "Pages");
    return pages.isEmpty() ? -1 : pages.toInt();
  }
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray b = f.readAll();
  return static_cast<int>(b.count("/Type /Page\n") + b.count("/Type /Page\r") + b.count("/Type /Page "));
}

// The sample publication in a shell world whose print command prints to *Pdf on *Paper: both
// are read when a print is asked for, so a test may change them between jobs.
TReaderEnvironment SamplePrintingToPdf(const TShellWorld &W, const QString *Pdf, const QPageSize *Paper) {
  TReaderEnvironment env;
  env.Paths = W.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  env.AskPrint = [Pdf, Paper](QPrinter &P, QWidget *) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(*Pdf);
    P.setPageSize(*Paper);
    return true;
  };
  return env;
}

// Shows the form and follows the link to the note of Title; returns the title then focused.
QString ShowNoteOf(TMainReaderForm &Form, const QString &Title) {
  Form.show();
  ProcessEvents();
  Form.FollowLink("folimark://go." + Title.toLower());
  return FocusedTitle(Form);
}

TEST(ReaderPrinting, PrintsTheTablesPageByPageRangesAndCopies) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  struct TCase {
    QPrinter::PrintRange Range;
    int From, To, Copies;
    bool Collate;
    int Pages; // pages of the range; -1 all of them, -2 from the second to the last
  };
  const std::vector<TCase> cases = {
      {QPrinter::AllPages, 0, 0, 1, true, -1},   {QPrinter::PageRange, 2, 2, 1, true, 1},
      {QPrinter::PageRange, 1, 2, 2, true, 2},   {QPrinter::PageRange, 1, 2, 2, false, 2},
      {QPrinter::PageRange, 2, 99, 1, true, -2}, {QPrinter::Selection, 0, 0, 1, true, 0},
  };
  const TCase *current = nullptr;
  QString pdf;
  int copiesPrinted = 1;
  env.AskPrint = [&](QPrinter &P, QWidget *) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(pdf);
    // A small card: the page's table is split between its rows.
    P.setPageSize(QPageSize(QSizeF(100, 80), QPageSize::Millimeter));
    P.setPrintRange(current->Range);
    P.setFromTo(current->From, current->To);
    P.setCopyCount(current->Copies);
    P.setCollateCopies(current->Collate);
    // Copies the printer makes itself are not repeated in the file.
    copiesPrinted = P.supportsMultipleCopies() ? 1 : current->Copies;
    return true;
  };
  TMainReaderForm form(env);
  form.show();
  ProcessEvents();
  form.TBItem9Click();
  for (int i = 0; i < 10 && FocusedTitle(form) != "Planting plan"; ++i) form.TBItem11Click();
  ASSERT_EQ(FocusedTitle(form), "Planting plan");
  auto *viewer = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(viewer, nullptr);
  for (size_t n = 0; n < cases.size(); ++n) {
    current = &cases[n];
    pdf = w.Dir.filePath(QString("print%1.pdf").arg(n));
    form.MMButton13Click();
    ASSERT_NE(viewer->Printing(), nullptr);
    const int all = viewer->Printing()->PagesCount();
    ASSERT_GE(all, 2) << "the table page does not fit one card";
    const int range = current->Pages == -1 ? all : current->Pages == -2 ? all - 1 : current->Pages;
    if (range == 0) {
      EXPECT_FALSE(QFile::exists(pdf)) << "a selection range prints nothing";
    } else {
      EXPECT_EQ(PdfPageCount(pdf), range * copiesPrinted) << "case " << n;
    }
  }
}

struct TPdfWord {
  int Page;
  double XMin, YMin, XMax, YMax;
  QString Text;
};

struct TPdfText {
  QSizeF PageSize; // points, of the first page
  std::vector<TPdfWord> Words;
};

// The words of a PDF with their boxes, in points from the page's top-left corner.
TPdfText PdfWords(const QString &Path) {
  TPdfText out;
  QXmlStreamReader xml(RunTool("pdftotext", {"-bbox", Path, "-"}));
  int page = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == u"page") {
      if (++page == 1) out.PageSize = {a.value("width").toDouble(), a.value("height").toDouble()};
    } else if (xml.name() == u"word") {
      out.Words.push_back({page, a.value("xMin").toDouble(), a.value("yMin").toDouble(), a.value("xMax").toDouble(),
                           a.value("yMax").toDouble(), xml.readElementText()});
    }
  }
  return out;
}

TEST(ReaderPrinting, APageWithLinksPrintsWithItsText) {
  TShellWorld w;
  const QString pdf = w.Dir.filePath("guide.pdf");
  const QPageSize a4(QPageSize::A4);
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &a4);
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Finding your way"), "Finding your way");
  form.MMButton13Click();
  auto *viewer = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(viewer->Printing(), nullptr);
  ASSERT_NE(viewer->Printing()->Document(), nullptr);
  EXPECT_EQ(viewer->Printing()->Document()->ItemCount(), viewer->Viewer().RVData().ItemCount())
      << "the print copy holds the whole page";
  EXPECT_EQ(PdfPageCount(pdf), 1);
  if (!HavePdfTools()) return;
  const QString text = RunTool("pdftotext", {pdf, "-"}).simplified();
  for (const char *part :
       {"Finding your way", "Using the finished compost: the end of a long page", "Happy gardening!"})
    EXPECT_TRUE(text.contains(part)) << part;
}

// An earlier print at Pdf, "the old print", with the mode Mode (as made when 0).
void PutOldPrint(const QString &Pdf, mode_t Mode = 0) {
  QFile old(Pdf);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("the old print");
  old.close();
  if (Mode) ASSERT_EQ(::chmod(Pdf.toLocal8Bit().constData(), Mode), 0);
}

TEST(ReaderPrinting, APdfThatCannotBeWrittenWholeKeepsTheOldFileAndSaysSo) {
  TShellWorld w;
  const QString pdf = w.Dir.filePath("guide.pdf");
  const QPageSize a4(QPageSize::A4);
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &a4);
  PutOldPrint(pdf);
  ASSERT_TRUE(QFile::setPermissions(pdf, QFile::ReadOwner | QFile::WriteOwner));
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Finding your way"), "Finding your way");
  auto readAll = [](const QString &Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  {
    // A disk that fills up after 2 KB: writes beyond the file-size limit fail as on a full disk.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    form.MMButton13Click();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(readAll(pdf), "the old print");
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_TRUE(w.Messages[0].Text.contains("\"" + pdf + "\"")) << w.Messages[0].Text.toStdString();
  EXPECT_EQ(QDir(w.Dir.path()).entryList({".fm*"}, QDir::Files | QDir::Hidden).size(), 0) << "no temporary is left";

  // With room on the disk the new print replaces the old file and keeps its mode.
  w.Messages.clear();
  form.MMButton13Click();
  EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
  EXPECT_TRUE(readAll(pdf).startsWith("%PDF"));
  EXPECT_EQ(PdfPageCount(pdf), 1);
  struct stat st {};
  ASSERT_EQ(::stat(pdf.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(w.Dir.path()).entryList({".fm*"}, QDir::Files | QDir::Hidden).size(), 0);
}

// The names of a folder, hidden ones included, in order.
QStringList FolderNames(const QString &Dir) {
  return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What happens to the names in one folder from now on, as the kernel reports it: "create NAME",
// "open NAME", "close NAME" and "moved-in NAME", in order. The closes keep two opens of a name
// apart (the kernel reports a repeated event once). Opening the folder itself is not counted.
class TFolderWatch {
public:
  explicit TFolderWatch(const QString &Dir) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FFd >= 0 &&
        ::inotify_add_watch(FFd, Dir.toLocal8Bit().constData(), IN_CREATE | IN_OPEN | IN_CLOSE | IN_MOVED_TO) < 0) {
      ::close(FFd);
      FFd = -1;
    }
  }
  ~TFolderWatch() {
    if (FFd >= 0) ::close(FFd);
  }
  TFolderWatch(const TFolderWatch &) = delete;
  TFolderWatch &operator=(const TFolderWatch &) = delete;
  bool Watching() const { return FFd >= 0; }
  QStringList Events() {
    QStringList out;
    alignas(inotify_event) char buf[16384];
    for (ssize_t n; (n = ::read(FFd, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->len == 0) continue;
        const QString name = QString::fromLocal8Bit(e->name);
        if (e->mask & IN_CREATE) out << "create " + name;
        if (e->mask & IN_OPEN) out << "open " + name;
        if (e->mask & IN_CLOSE) out << "close " + name;
        if (e->mask & IN_MOVED_TO) out << "moved-in " + name;
      }
    }
    return out;
  }

private:
  int FFd;
};

// What a save through the atomic writer does in the target's folder and nothing more: its
// temporary is made new by the one open that writes it, closed, then renamed to the target.
void ExpectOnlyTheWritersSave(const QStringList &Events, const QString &Target) {
  ASSERT_EQ(Events.size(), 4) << Events.join(", ").toStdString();
  const QString tmp = Events[0].mid(7);
  EXPECT_TRUE(QRegularExpression("^create \\.fmreader-save-[A-Za-z0-9]{12}\\.tmp$").match(Events[0]).hasMatch())
      << Events.join(", ").toStdString();
  EXPECT_EQ(Events[1], "open " + tmp);
  EXPECT_EQ(Events[2], "close " + tmp);
  EXPECT_EQ(Events[3], "moved-in " + Target);
}

// A PDF that the print wrote whole.
void ExpectAWholePdf(const QString &Path) {
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
  EXPECT_EQ(PdfPageCount(Path), 1);
}

mode_t ModeOf(const QString &Path) {
  struct stat st {};
  return ::stat(Path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Printing to a PDF file in a folder another user can change: the way to the target is checked
// as the atomic writer checks it before anything is made; the pages are printed where no other
// user reaches and handed to the writer. Behind another user's link in a shared sticky folder the
// print is refused with the writer's message and the folder the link leads to sees nothing; in a
// folder another user owns the print is saved as the writer saves there, and no name in that
// folder is opened but the writer's own new temporary, once. Needs the superuser to give folders
// and links away.
TEST(ReaderPrinting, APdfPrintOpensNoNameInAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand folders and links to another user";
  const uid_t nobody = 65534;
  TShellWorld w;
  // Spelled without links, as the messages name the links.
  const QString dir = QFileInfo(w.Dir.path()).canonicalFilePath();
  const QString sticky = dir + "/sticky", theirs = dir + "/theirs", link = sticky + "/link";
  ASSERT_TRUE(QDir().mkpath(sticky));
  ASSERT_TRUE(QDir().mkpath(theirs));
  ASSERT_EQ(::chmod(sticky.toLocal8Bit().constData(), 01777), 0);
  ASSERT_EQ(::chown(theirs.toLocal8Bit().constData(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(theirs.toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(::symlink(theirs.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  ASSERT_EQ(::lchown(link.toLocal8Bit().constData(), nobody, nobody), 0);
  {
    QFile kept(theirs + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("that user's");
  }
  ASSERT_EQ(::chown((theirs + "/kept.txt").toLocal8Bit().constData(), nobody, nobody), 0);

  QString pdf;
  const QPageSize a4(QPageSize::A4);
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &a4);
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Finding your way"), "Finding your way");
  const struct {
    const char *Name;
    QString Target;
    bool Refused; // else saved as the atomic writer saves in that folder
  } cases[] = {
      {"another user's link to that user's folder in a shared sticky folder", link + "/out.pdf", true},
      {"a folder another user owns", theirs + "/out.pdf", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    pdf = c.Target;
    w.Messages.clear();
    const QStringList before = FolderNames(theirs);
    TFolderWatch watch(theirs);
    ASSERT_TRUE(watch.Watching());
    form.MMButton13Click();
    const QStringList events = watch.Events();
    const QStringList after = FolderNames(theirs);
    if (c.Refused) {
      EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
      EXPECT_EQ(after, before);
      ASSERT_EQ(w.Messages.size(), 1u);
      EXPECT_EQ(w.Messages[0].Text, "Cannot write file \"" + pdf + "\". The link \"" + link +
                                        "\" belongs to another user and lies in the shared folder \"" + sticky +
                                        "\"; it is not followed");
    } else {
      EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
      ExpectOnlyTheWritersSave(events, "out.pdf");
      EXPECT_EQ(after, QStringList(before) << "out.pdf");
      ExpectAWholePdf(pdf);
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FolderNames(sticky), QStringList{"link"});
  }
}

// A print to a PDF file in the user's own folder writes a whole PDF: a new file gets 0666 less the
// umask, a replaced one keeps its mode, and the folder holds nothing else afterwards.
TEST(ReaderPrinting, APdfPrintInTheUsersOwnFolderIsWholeWithTheUsualMode) {
  TShellWorld w;
  const QString mine = w.Dir.filePath("mine");
  ASSERT_TRUE(QDir().mkpath(mine));
  const QString pdf = mine + "/out.pdf";
  const QPageSize a4(QPageSize::A4);
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &a4);
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Finding your way"), "Finding your way");
  const struct {
    const char *Name;
    mode_t Umask, Before, After; // Before 0: no file yet
  } cases[] = {
      {"a new file", 022, 0, 0644},
      {"a new file under a strict umask", 077, 0, 0600},
      {"a file replaced", 022, 0640, 0640},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(pdf);
    if (c.Before) PutOldPrint(pdf, c.Before);
    w.Messages.clear();
    TFolderWatch watch(mine);
    ASSERT_TRUE(watch.Watching());
    const mode_t saved = ::umask(c.Umask);
    form.MMButton13Click();
    ::umask(saved);
    EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
    ExpectOnlyTheWritersSave(watch.Events(), "out.pdf");
    EXPECT_EQ(FolderNames(mine), QStringList{"out.pdf"});
    ExpectAWholePdf(pdf);
    EXPECT_EQ(ModeOf(pdf), c.After);
  }
}

// The home folder is Home while it lives (the print dialog offers "eBook printing.pdf" there).
class THomeFolder {
public:
  explicit THomeFolder(const QString &Home) : FSaved(qgetenv("HOME")), FHad(qEnvironmentVariableIsSet("HOME")) {
    qputenv("HOME", Home.toLocal8Bit());
  }
  ~THomeFolder() {
    if (FHad) qputenv("HOME", FSaved);
    else qunsetenv("HOME");
  }
  THomeFolder(const THomeFolder &) = delete;
  THomeFolder &operator=(const THomeFolder &) = delete;

private:
  QByteArray FSaved;
  bool FHad;
};

// A user at the modal windows: each step acts on the modal window up at its turn (a message box
// opened by the step before runs its own loop, so the next step answers it from there). What is
// still open after the steps is cancelled, so that a test never waits on a window. Seen names
// each window acted on by its class, "cancel CLASS" for those cancelled.
class TModalUser {
public:
  using TStep = std::function<void(QWidget *Modal)>;
  explicit TModalUser(std::vector<TStep> Steps) : FSteps(std::move(Steps)) { Next(); }
  QStringList Seen;

private:
  // A timer of its own for each look: a timer does not fire again while its handler runs, and a
  // step's message box runs inside it.
  void Next() {
    QTimer::singleShot(10, &FContext, [this] { Poll(); });
  }
  void Poll() {
    Next();
    QWidget *modal = QApplication::activeModalWidget();
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!dialog) return;
    const QString name = modal->metaObject()->className();
    if (FNext < FSteps.size()) {
      Seen << name;
      FSteps[FNext++](modal);
    } else {
      Seen << "cancel " + name;
      dialog->reject();
    }
  }
  std::vector<TStep> FSteps;
  size_t FNext = 0;
  QObject FContext; // the pending look goes with it
};

// Return pressed where the keyboard is in the modal window (the window itself when nothing in it
// has the focus).
void PressReturn(QWidget *Modal) {
  if (const char *dir = std::getenv("FM_PRINT_PNG"))
    Modal->grab().save(QString(dir) + "/" + Modal->metaObject()->className() + ".png");
  QWidget *focus = QApplication::focusWidget();
  QTest::keyClick(focus && Modal->isAncestorOf(focus) ? focus : Modal, Qt::Key_Return);
}

// Clicks the message box's button of Which.
TModalUser::TStep Answer(QMessageBox::StandardButton Which) {
  return [Which](QWidget *Modal) {
    auto *box = qobject_cast<QMessageBox *>(Modal);
    ASSERT_NE(box, nullptr) << Modal->metaObject()->className();
    ASSERT_NE(box->button(Which), nullptr);
    box->button(Which)->click();
  };
}

// Ctrl+P and Return through the reader's real print dialog, which offers "eBook printing.pdf" in
// the home folder, where another user put something in its place: the dialog only looks at the
// name, refuses it with the writer's message and stays open for another name. Another user's
// dangling link in a shared sticky home folder is not followed (nothing is made where it points,
// and the link stays); a FIFO is refused, not opened, so the window does not wait for a reader
// (the test holds one open so that an open would return and be seen). The first needs the
// superuser to give the link away.
TEST(ReaderPrinting, ThePrintDialogOpensNoLinkNorFifoPutInPlaceOfThePdf) {
  const uid_t nobody = 65534;
  TShellWorld w;
  const QString dir = QFileInfo(w.Dir.path()).canonicalFilePath();
  const QString home = dir + "/home", rootOnly = dir + "/root-only", pdf = home + "/eBook printing.pdf";
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_TRUE(QDir().mkpath(rootOnly));
  ASSERT_EQ(::chmod(rootOnly.toLocal8Bit().constData(), 0700), 0);
  const QByteArray pdfBytes = pdf.toLocal8Bit();
  const struct {
    const char *Name;
    bool Fifo; // else another user's dangling link
    QString Message;
  } cases[] = {
      {"another user's dangling link in a shared sticky home folder", false,
       "Cannot write file \"" + pdf + "\". The link \"" + pdf +
           "\" belongs to another user and lies in the shared folder \"" + home + "\"; it is not followed"},
      {"a FIFO", true, "Cannot write file \"" + pdf + "\". Not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Fifo && ::geteuid() != 0) {
      std::cout << "skipped without the superuser: " << c.Name << "\n";
      continue;
    }
    QFile::remove(pdf);
    QFile::remove(rootOnly + "/made");
    int reader = -1;
    if (c.Fifo) {
      ASSERT_EQ(::chmod(home.toLocal8Bit().constData(), 0755), 0);
      ASSERT_EQ(::mkfifo(pdfBytes.constData(), 0644), 0);
      reader = ::open(pdfBytes.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    } else {
      ASSERT_EQ(::chmod(home.toLocal8Bit().constData(), 01777), 0);
      ASSERT_EQ(::symlink((rootOnly + "/made").toLocal8Bit().constData(), pdfBytes.constData()), 0);
      ASSERT_EQ(::lchown(pdfBytes.constData(), nobody, nobody), 0);
    }
    const THomeFolder homeFolder(home);
    TReaderEnvironment env;
    env.Paths = w.Paths;
    env.Arguments = {FM_SAMPLE_PUB};
    TMainReaderForm form(env);
    ASSERT_EQ(ShowNoteOf(form, "Finding your way"), "Finding your way");
    w.Messages.clear();
    TFolderWatch watchHome(home), watchRootOnly(rootOnly);
    ASSERT_TRUE(watchHome.Watching());
    ASSERT_TRUE(watchRootOnly.Watching());
    {
      TModalUser user({PressReturn});
      form.actPrint->trigger();
      EXPECT_EQ(user.Seen.size(), 2) << user.Seen.join(", ").toStdString();
      EXPECT_TRUE(user.Seen.size() == 2 && user.Seen[1].startsWith("cancel "))
          << "the dialog stays open for another name";
    }
    EXPECT_EQ(watchHome.Events(), QStringList());
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(watchRootOnly.Events(), QStringList());
    EXPECT_EQ(FolderNames(rootOnly), QStringList());
    EXPECT_EQ(w.Messages.size(), 1u);
    EXPECT_EQ(w.Messages.empty() ? QString() : w.Messages[0].Text, c.Message);
    struct stat st {};
    EXPECT_EQ(::lstat(pdfBytes.constData(), &st), 0) << "what was put there stays";
    EXPECT_TRUE(c.Fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    EXPECT_EQ(FolderNames(home), QStringList{"eBook printing.pdf"});
  }
}

// Ctrl+P and Return through the reader's real print dialog in the user's own home folder: the
// PDF is written whole through the atomic writer, the only one to make or open a name there (a
// new file 0666 less the umask). A file already there is replaced, keeping its mode, only when
// the user says so; else the dialog stays open and the file is kept.
TEST(ReaderPrinting, ThePrintDialogPrintsAWholePdfInTheUsersOwnFolder) {
  TShellWorld w;
  const QString home = QFileInfo(w.Dir.path()).canonicalFilePath() + "/mine", pdf = home + "/eBook printing.pdf";
  ASSERT_TRUE(QDir().mkpath(home));
  const THomeFolder homeFolder(home);
  const struct {
    const char *Name;
    mode_t Before; // 0: no file yet
    std::vector<TModalUser::TStep> Steps;
    int Seen;     // windows met: the print dialog, the question, the dialog again
    mode_t After; // 0: the old file kept
  } cases[] = {
      {"a new file", 0, {PressReturn}, 1, 0644},
      {"a file replaced", 0640, {PressReturn, Answer(QMessageBox::Yes)}, 2, 0640},
      {"a file kept", 0640, {PressReturn, Answer(QMessageBox::No)}, 3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(pdf);
    if (c.Before) PutOldPrint(pdf, c.Before);
    TReaderEnvironment env;
    env.Paths = w.Paths;
    env.Arguments = {FM_SAMPLE_PUB};
    TMainReaderForm form(env);
    ASSERT_EQ(ShowNoteOf(form, "Finding your way"), "Finding your way");
    w.Messages.clear();
    TFolderWatch watch(home);
    ASSERT_TRUE(watch.Watching());
    const mode_t saved = ::umask(022);
    {
      TModalUser user(c.Steps);
      form.actPrint->trigger();
      EXPECT_EQ(user.Seen.size(), c.Seen) << user.Seen.join(", ").toStdString();
    }
    ::umask(saved);
    EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
    EXPECT_EQ(FolderNames(home), QStringList{"eBook printing.pdf"});
    if (c.After) {
      ExpectOnlyTheWritersSave(watch.Events(), "eBook printing.pdf");
      ExpectAWholePdf(pdf);
      EXPECT_EQ(ModeOf(pdf), c.After);
    } else {
      EXPECT_EQ(watch.Events(), QStringList());
      QFile kept(pdf);
      ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
      EXPECT_EQ(kept.readAll(), "the old print");
    }
  }
}

TEST(ReaderPrinting, ThePrintedTablesPageReadsBackWithItsTitleSizeTextAndMargins) {
  if (!HavePdfTools()) GTEST_SKIP() << "pdfinfo and pdftotext are not installed";
  const struct {
    const char *Name;
    QPageSize Paper;
    int MinPages;
    QStringList Phrases; // runs of words the printed text holds (pdftotext reads cells by columns)
  } cases[] = {
      {"A5",
       QPageSize(QPageSize::A5),
       1,
       {"A planting plan for four small beds.", "Season", "What to grow", "North bed", "Peas and lettuce", "Radish",
        "Spinach", "6 weeks", "Tomatoes, basil and beans", "tomatoes never follow tomatoes."}},
      // A small card: the table is split between pages, so the bottom margin is crossed.
      {"card",
       QPageSize(QSizeF(100, 80), QPageSize::Millimeter),
       2,
       {"A planting plan for four small beds.", "Peas and lettuce", "tomatoes never follow tomatoes."}},
  };
  TShellWorld w;
  QString pdf;
  QPageSize paper;
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &paper);
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Planting plan"), "Planting plan");
  const double margin = 20.0 / 25.4 * 72.0, slack = 0.5;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    pdf = w.Dir.filePath(QString(c.Name) + ".pdf");
    paper = c.Paper;
    form.MMButton13Click();
    ASSERT_TRUE(QFile::exists(pdf));
    const QSizeF size = c.Paper.size(QPageSize::Point);

    // The document information: the job title, the pages and their size.
    const QString info = RunTool("pdfinfo", {pdf});
    ASSERT_FALSE(info.isEmpty());
    EXPECT_EQ(PdfInfoField(info, "Title"), "eBook printing");
    const int pages = PdfInfoField(info, "Pages").toInt();
    EXPECT_GE(pages, c.MinPages);
    const QRegularExpressionMatch m =
        QRegularExpression("^([0-9.]+) x ([0-9.]+) pts").match(PdfInfoField(info, "Page size"));
    ASSERT_TRUE(m.hasMatch()) << PdfInfoField(info, "Page size").toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), size.width(), 1.0);
    EXPECT_NEAR(m.captured(2).toDouble(), size.height(), 1.0);

    // The page's text, all of it inside the 20 mm margins of every page, its lines starting at
    // the left one.
    const TPdfText text = PdfWords(pdf);
    ASSERT_FALSE(text.Words.empty());
    EXPECT_NEAR(text.PageSize.width(), size.width(), 1.0);
    EXPECT_NEAR(text.PageSize.height(), size.height(), 1.0);
    EXPECT_EQ(text.Words.back().Page, pages) << "the last page has text";
    QStringList words;
    for (const TPdfWord &x : text.Words) words << x.Text;
    const QString all = words.join(' ');
    for (const QString &phrase : c.Phrases) EXPECT_TRUE(all.contains(phrase)) << phrase.toStdString();
    double left = size.width();
    for (const TPdfWord &x : text.Words) {
      SCOPED_TRACE(x.Text.toStdString() + " on page " + std::to_string(x.Page));
      EXPECT_GE(x.XMin, margin - slack);
      EXPECT_GE(x.YMin, margin - slack);
      EXPECT_LE(x.XMax, size.width() - margin + slack);
      EXPECT_LE(x.YMax, size.height() - margin + slack);
      left = std::min(left, x.XMin);
    }
    EXPECT_LT(left, margin + 3.0) << "the text starts at the left margin, not further in";
  }
}

// Pixels of page 1 of a PDF at Dpi (null without pdftoppm).
QImage PdfPageImage(const QString &Pdf, int Dpi = 50) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) return {};
  const QString base = Pdf + "-page";
  RunTool("pdftoppm", {"-png", "-r", QString::number(Dpi), "-f", "1", "-l", "1", "-singlefile", Pdf, base});
  return QImage(base + ".png");
}

// Dark pixels (text) and clearly green ones of an image.
struct TInk {
  int Dark = 0, Green = 0;
};
TInk InkOf(const QImage &Image) {
  TInk ink;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) {
      const QColor c = Image.pixelColor(x, y);
      if (c.green() > c.red() + 50 && c.green() > c.blue() + 50) ++ink.Green;
      else if (c.red() < 100 && c.green() < 100 && c.blue() < 100) ++ink.Dark;
    }
  return ink;
}

TEST(ReaderPrinting, EachJobStartsWithTheColoursOfItsOwnText) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  TShellWorld w;
  QString pdf;
  const QPageSize a5(QPageSize::A5);
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &a5);
  TMainReaderForm form(env);
  form.show();
  ProcessEvents();
  // Black text first, then a page that ends in green text, then black text again.
  const struct {
    const char *Link, *Title;
    bool Green;
  } jobs[] = {{"folimark://go.tomatoes", "Tomatoes", false},
              {"folimark://go.finding your way", "Finding your way", true},
              {"folimark://go.tomatoes", "Tomatoes", false},
              {"folimark://go.soil", "Soil", false}};
  for (size_t n = 0; n < std::size(jobs); ++n) {
    SCOPED_TRACE(jobs[n].Title + std::string(" as job ") + std::to_string(n));
    form.FollowLink(jobs[n].Link);
    ASSERT_EQ(FocusedTitle(form), jobs[n].Title);
    pdf = w.Dir.filePath(QString("job%1.pdf").arg(n));
    form.MMButton13Click();
    const TInk ink = InkOf(PdfPageImage(pdf));
    EXPECT_GT(ink.Dark, 100) << "the page's black text";
    if (jobs[n].Green) EXPECT_GT(ink.Green, 20) << "its green words";
    else EXPECT_EQ(ink.Green, 0) << "no colour left over from an earlier job";
  }
}

// A picture of a note printed to PDF keeps its colours: a 2 x 2 picture of red, green, blue and
// white, added to the shown note, prints as four squares of exactly those colours (Qt's PDF
// engine stored it as a JPEG, which gave shades of grey).
TEST(ReaderPrinting, APicturePrintsToPdfInItsOwnColours) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  TShellWorld w;
  const QString pdf = w.Dir.filePath("picture.pdf");
  const QPageSize a5(QPageSize::A5);
  TReaderEnvironment env = SamplePrintingToPdf(w, &pdf, &a5);
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Tomatoes"), "Tomatoes");
  auto *viewer = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(viewer, nullptr);
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(255, 0, 0));
  picture.setPixel(1, 0, qRgb(0, 255, 0));
  picture.setPixel(0, 1, qRgb(0, 0, 255));
  picture.setPixel(1, 1, qRgb(255, 255, 255));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  std::unique_ptr<TGraphic> graphic = plat::CreateGraphic("TPNGObject");
  TReadOnlyMemoryStream in(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
  graphic->LoadFromStream(in);
  // The note's body becomes one that holds only the picture.
  TViewerNoteView source(nullptr);
  TCustomRVData &doc = source.Viewer().RVData();
  auto item = TRVGraphicItemInfo::CreateWithImage(&doc, std::move(graphic), 0);
  item->ImageWidth = item->ImageHeight = 100;
  item->ParaNo = 0;
  doc.AddItem("", std::move(item));
  ASSERT_TRUE(viewer->LoadBody(TakeViewerBody(source), bfPlainRvf));
  form.MMButton13Click();
  const QImage page = PdfPageImage(pdf, 96);
  ASSERT_FALSE(page.isNull());
  if (const char *dir = std::getenv("FM_PRINT_PNG")) page.save(QString(dir) + "/reader-picture.png");
  // 100 pixels at 96 dpi: quadrants of 50.
  QRect boxes[3];
  const QRgb colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      for (int k = 0; k < 3; ++k)
        if ((page.pixel(x, y) & 0xFFFFFF) == colours[k]) boxes[k] |= QRect(x, y, 1, 1);
  for (const QRect &box : boxes) {
    EXPECT_NEAR(box.width(), 50, 3);
    EXPECT_NEAR(box.height(), 50, 3);
  }
  EXPECT_NEAR(boxes[1].left(), boxes[0].right() + 1, 2);
  EXPECT_NEAR(boxes[2].top(), boxes[0].bottom() + 1, 2);
}

TEST(ReaderPrinting, TheObjectsOfANotePrintWhereTheyStand) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  env.AskPrint = [&](QPrinter &P, QWidget *) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(w.Dir.filePath("objects.pdf"));
    return true;
  };
  TMainReaderForm form(env);
  form.resize(800, 500);
  form.show();
  ProcessEvents();
  form.TBItem10Click(); // the last page holds the objects
  ASSERT_EQ(FocusedTitle(form), "Notes with objects");
  ProcessEvents();
  auto *viewer = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(viewer, nullptr);
  form.MMButton13Click();
  ASSERT_NE(viewer->Printing(), nullptr);

  // The same print path laid out on a 96 dpi A4 page, so that each object's place is known.
  TRVPrint &print = *viewer->Printing();
  QImage probe(1, 1, QImage::Format_RGB32);
  TQtCanvas measuring(probe, 96);
  const int pages = print.FormatPages(measuring, 794, 1123);
  ASSERT_GE(pages, 1);
  TRVPrintableRVData &doc = *print.Document();
  std::map<std::string, int> inked; // class -> share of non-white pixels in its box, percent
  for (int n = 1; n <= pages; ++n) {
    QImage page(794, 1123, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      TQtCanvas canvas(page, 96);
      print.DrawPage(n, canvas);
    }
    const TRVPrintPage &p = print.Pages()[static_cast<size_t>(n - 1)];
    for (int32_t j = p.FirstDrawItem; j <= p.LastDrawItem; ++j) {
      const TRVDrawLineInfo *d = doc.DrawLines[j];
      auto *item = dynamic_cast<TRVControlItemInfo *>(doc.ItemAt(d->ItemNo));
      if (!item || !item->Control) continue;
      const QRect box =
          QRect(print.ContentRect().Left + d->Left, print.ContentRect().Top + d->Top - p.DocY, d->Width, d->Height)
              .intersected(page.rect());
      int ink = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ink += page.pixel(x, y) != qRgb(255, 255, 255);
      inked[item->Control->ClassName()] = box.isEmpty() ? 0 : 100 * ink / (box.width() * box.height());
    }
  }
  // The annotation marker, the nested document, the doodle and the movie holder.
  ASSERT_EQ(inked.size(), 4u);
  for (const auto &[cls, share] : inked) EXPECT_GE(share, 5) << cls << " printed as a blank gap";
}

// An empty note prints one blank page; a note that cannot be laid out for the printer says
// so and prints nothing, nor replaces a PDF file.
TEST(ReaderPrinting, AnEmptyNotePrintsABlankPageAndAFailedLayoutSaysSo) {
  TShellWorld w;
  const QString pdf = w.Dir.filePath("note.pdf");
  auto printToPdf = [&](QPrinter &P) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(pdf);
    return true;
  };
  {
    TReaderEnvironment env;
    env.Paths = w.Paths;
    env.Arguments = {w.Publication("empty.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                    "[note]\nid = 1\ntitle = Empty\ntype = rich-text\n")};
    env.AskPrint = [&](QPrinter &P, QWidget *) { return printToPdf(P); };
    TMainReaderForm form(env);
    form.show();
    ProcessEvents();
    ASSERT_EQ(form.ShownNoteId(), 1);
    auto *viewer = dynamic_cast<TViewerNoteView *>(form.NoteView());
    ASSERT_NE(viewer, nullptr);
    QPrinter printer;
    EXPECT_EQ(viewer->PreparePrint(printer), 0);
    form.MMButton13Click();
    EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
    EXPECT_EQ(PdfPageCount(pdf), 1);
  }

  auto form = w.MakeForm({w.Publication("book.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                        "[note]\nid = 1\ntitle = Text\ntype = rich-text\n")});
  form->show();
  ProcessEvents();
  ASSERT_NE(w.Pane, nullptr);
  ASSERT_EQ(form->ShownNoteId(), 1);
  bool asked = false;
  w.AskPrint = [&](QPrinter &P) {
    asked = true;
    return printToPdf(P);
  };
  PutOldPrint(pdf);
  const struct {
    int Prepared;
    bool Printable;
    bool Asked;
  } cases[] = {{-1, true, false}, {2, false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Prepared);
    w.Messages.clear();
    asked = false;
    w.Pane->PreparedPages = c.Prepared;
    w.Pane->Printable = c.Printable;
    form->MMButton13Click();
    EXPECT_EQ(asked, c.Asked);
    ASSERT_EQ(w.Messages.size(), 1u);
    EXPECT_EQ(w.Messages[0].Text, SPrintNotPrepared);
    QFile kept(pdf);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the old print");
  }
  EXPECT_EQ(QDir(w.Dir.path()).entryList({".fm*"}, QDir::Files | QDir::Hidden).size(), 0) << "no temporary is left";
}

// Paper no larger than its 20 mm margins has nowhere to print: the print is refused in words,
// before the dialog when the printer has such paper and after it when it is chosen there;
// nothing is printed and an old PDF stays.
TEST(ReaderPrinting, PaperWithoutRoomInsideTheMarginsIsRefusedInWords) {
  TShellWorld w;
  const QString pdf = w.Dir.filePath("card.pdf");
  const struct {
    const char *Name;
    QSizeF Before, Chosen; // the printer's paper, and the paper chosen in the dialog (mm)
    bool Asked;
  } cases[] = {
      {"40 x 40 mm chosen in the dialog", {148, 210}, {40, 40}, true},
      {"30 x 30 mm chosen in the dialog", {148, 210}, {30, 30}, true},
      {"a page as wide as its margins", {148, 210}, {40, 100}, true},
      {"the printer's paper of 40 x 40 mm", {40, 40}, {40, 40}, false},
  };
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  QSizeF chosen;
  bool asked = false;
  env.AskPrint = [&](QPrinter &P, QWidget *) {
    asked = true;
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(pdf);
    P.setPageSize(QPageSize(chosen, QPageSize::Millimeter));
    return true;
  };
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Planting plan"), "Planting plan");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    PutOldPrint(pdf);
    w.Messages.clear();
    asked = false;
    chosen = c.Chosen;
    form.Printer().setPageSize(QPageSize(c.Before, QPageSize::Millimeter));
    form.MMButton13Click();
    EXPECT_EQ(asked, c.Asked);
    ASSERT_EQ(w.Messages.size(), 1u);
    EXPECT_EQ(w.Messages[0].Text, SPrintNoRoom);
    QFile kept(pdf);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the old print");
  }
  // A card with room prints.
  w.Messages.clear();
  chosen = {100, 46};
  form.Printer().setPageSize(QPageSize(QSizeF(148, 210), QPageSize::Millimeter));
  form.MMButton13Click();
  EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
  EXPECT_GE(PdfPageCount(pdf), 2);
}

// Printer Setup (Ctrl+Shift+P) chooses the paper and its orientation, which the next print
// takes; its margin fields show the 20 mm every page prints with and take no typing, so that the
// setup never promises margins the print does not keep.
TEST(ReaderPrinting, PrinterSetupShowsTheMarginsPrintingUsesAndOffersNoOther) {
  TShellWorld w;
  const QString pdf = w.Dir.filePath("setup.pdf");
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  env.AskPrint = [&](QPrinter &P, QWidget *) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(pdf);
    return true;
  };
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Planting plan"), "Planting plan");
  ASSERT_TRUE(form.actPrinterSetup->isEnabled());
  QStringList shown, editable;
  TModalUser user({[&](QWidget *Modal) {
    for (QDoubleSpinBox *field : Modal->findChildren<QDoubleSpinBox *>()) {
      if (!field->objectName().endsWith("Margin")) continue;
      // A user types 5 mm into each margin field.
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(field, "5");
      QTest::keyClick(field, Qt::Key_Tab);
      shown << field->text();
      if (field->isEnabled() && !field->isReadOnly()) editable << field->objectName();
    }
    auto *size = Modal->findChild<QComboBox *>("pageSizeCombo");
    auto *landscape = Modal->findChild<QRadioButton *>("landscape");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(landscape, nullptr);
    const int a5 = size->findText("A5", Qt::MatchStartsWith);
    ASSERT_GE(a5, 0);
    size->setCurrentIndex(a5);
    landscape->click();
    if (const char *dir = std::getenv("FM_PRINT_PNG")) Modal->grab().save(QString(dir) + "/printer-setup.png");
    qobject_cast<QDialog *>(Modal)->accept();
  }});
  form.actPrinterSetup->trigger();
  EXPECT_EQ(user.Seen, QStringList{"QPageSetupDialog"});
  EXPECT_EQ(shown, QStringList(4, "20.00mm")) << "the margin fields show the margins printing uses";
  EXPECT_EQ(editable, QStringList()) << "no margin field takes typing";
  const QMarginsF margins = form.Printer().pageLayout().margins(QPageLayout::Millimeter);
  EXPECT_EQ(margins, QMarginsF(20, 20, 20, 20));
  EXPECT_EQ(form.Printer().pageLayout().pageSize().id(), QPageSize::A5);
  EXPECT_EQ(form.Printer().pageLayout().orientation(), QPageLayout::Landscape);
  // The next print is on the paper chosen there.
  w.Messages.clear();
  form.MMButton13Click();
  EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
  if (!HavePdfTools()) return;
  const QRegularExpressionMatch m =
      QRegularExpression("^([0-9.]+) x ([0-9.]+) pts").match(PdfInfoField(RunTool("pdfinfo", {pdf}), "Page size"));
  ASSERT_TRUE(m.hasMatch());
  const QSizeF a5 = QPageSize(QPageSize::A5).size(QPageSize::Point);
  EXPECT_NEAR(m.captured(1).toDouble(), a5.height(), 1.0);
  EXPECT_NEAR(m.captured(2).toDouble(), a5.width(), 1.0);
}

TEST(ReaderPrinting, ANoteThatCannotBePrintedSaysSo) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {w.Publication("book.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                 "[note]\nid = 1\ntitle = Map\ntype = map\n"
                                                 "[note]\nid = 2\ntitle = Picture\ntype = png\n"
                                                 "[note]\nid = 3\ntitle = Drawing\ntype = drawing\n")};
  bool asked = false;
  env.AskPrint = [&](QPrinter &, QWidget *) { return asked = true; };
  auto form = std::make_unique<TMainReaderForm>(env);
  form->show();
  ProcessEvents();
  for (int id : {1, 2, 3}) {
    form->vstNotes->SetFocusedNode(form->FindNodeById(id));
    ASSERT_EQ(form->ShownNoteId(), id);
    w.Messages.clear();
    form->MMButton13Click();
    ASSERT_EQ(w.Messages.size(), 1u) << id;
    EXPECT_EQ(w.Messages[0].Kind, 2);
    EXPECT_EQ(w.Messages[0].Text, SPrintTextPagesOnly) << id;
  }
  EXPECT_FALSE(asked) << "no print dialog for what cannot be printed";
}

// The texts of a PDF's pages in order, as pdftotext reads them (a form feed ends each page).
QStringList PdfPageTexts(const QString &Path) {
  QStringList pages = RunTool("pdftotext", {"-layout", Path, "-"}).split('\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  for (QString &p : pages) p = p.simplified();
  return pages;
}

// The reader's own PDF print dialog prints the copies as chosen: collated, whole copies one after
// another; not collated, each page's copies together. It opens collated and then offers the
// choice printed last. The pages are told apart by their text, read back from the PDF.
TEST(ReaderPrinting, ThePdfPrintDialogPrintsTheCopiesCollatedOrNot) {
  if (!HavePdfTools()) GTEST_SKIP() << "pdfinfo and pdftotext are not installed";
  TShellWorld w;
  const QString home = QFileInfo(w.Dir.path()).canonicalFilePath() + "/mine";
  ASSERT_TRUE(QDir().mkpath(home));
  const THomeFolder homeFolder(home);
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  TMainReaderForm form(env);
  ASSERT_EQ(ShowNoteOf(form, "Planting plan"), "Planting plan");
  // A small card: the page prints on several.
  form.Printer().setPageSize(QPageSize(QSizeF(100, 80), QPageSize::Millimeter));
  const struct {
    const char *Name;
    int From, To; // 0: all pages
    int Copies;
    bool Collate;
    bool Offered;           // the collation the dialog opens with
    std::vector<int> Pages; // empty: each page once
  } cases[] = {
      {"all pages once", 0, 0, 1, true, true, {}},
      {"pages 2-3, two copies, not collated", 2, 3, 2, false, true, {2, 2, 3, 3}},
      {"pages 2-3, two copies, collated", 2, 3, 2, true, false, {2, 3, 2, 3}},
      {"pages 1-3, three copies, not collated", 1, 3, 3, false, true, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
      {"pages 1-2, three copies, collated", 1, 2, 3, true, false, {1, 2, 1, 2, 1, 2}},
  };
  QStringList single; // the text of each page, from the first print
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto &c = cases[n];
    SCOPED_TRACE(c.Name);
    const QString pdf = home + QString("/print%1.pdf").arg(n);
    bool offered = !c.Offered;
    auto choose = [&](QWidget *Modal) {
      auto *dialog = qobject_cast<TPdfPrintDialog *>(Modal);
      ASSERT_NE(dialog, nullptr) << Modal->metaObject()->className();
      auto *collate = dialog->findChild<QCheckBox *>("collate");
      ASSERT_NE(collate, nullptr) << "the dialog offers collation";
      offered = collate->isChecked();
      dialog->FileEdit->setText(pdf);
      (c.From ? dialog->PageRange : dialog->AllPages)->setChecked(true);
      if (c.From) {
        dialog->ToPage->setValue(c.To);
        dialog->FromPage->setValue(c.From);
      }
      dialog->Copies->setValue(c.Copies);
      collate->setChecked(c.Collate);
      PressReturn(Modal);
    };
    w.Messages.clear();
    {
      TModalUser user({choose});
      form.actPrint->trigger();
      EXPECT_EQ(user.Seen, QStringList{"TPdfPrintDialog"});
    }
    EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
    EXPECT_EQ(offered, c.Offered);
    const QStringList texts = PdfPageTexts(pdf);
    if (c.Pages.empty()) {
      single = texts;
      ASSERT_GE(single.size(), 3) << "the page does not fill three cards";
      ASSERT_EQ(PdfPageCount(pdf), single.size());
      for (int a = 0; a < 3; ++a) {
        EXPECT_FALSE(single[a].isEmpty()) << "page " << a + 1;
        for (int b = a + 1; b < 3; ++b) EXPECT_NE(single[a], single[b]) << "pages " << a + 1 << " and " << b + 1;
      }
      continue;
    }
    QStringList expected;
    for (int page : c.Pages) expected << single.value(page - 1);
    EXPECT_EQ(PdfPageCount(pdf), static_cast<int>(c.Pages.size()));
    EXPECT_EQ(texts, expected);
  }
}

// Whether Done holds, the events processed until it does (a button's access key clicks it as the
// mouse would, the release following a moment later); false when it does not within 5 s.
bool Eventually(const std::function<bool()> &Done) {
  for (int i = 0; i < 500 && !Done(); ++i) QTest::qWait(10);
  return Done();
}

// Every control of the reader's PDF print dialog answers an access key of its own: the letters
// of the buttons (radio and check boxes too) and of the labels that lead to a field are all
// different, and each key does what its control does. The collation box shows with its text.
TEST(ReaderPrinting, EveryControlOfThePdfPrintDialogHasItsOwnAccessKey) {
  TPdfPrintDialog dialog(5);
  dialog.SetFileName("out.pdf");
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  std::map<QString, QStringList> keys; // access key -> the controls' texts
  std::map<QString, QWidget *> target; // control's text without '&' -> what its key reaches
  auto add = [&](const QString &Text, QWidget *Reached) {
    QString plain = Text;
    plain.remove('&');
    target[plain] = Reached;
    const QString key = QKeySequence::mnemonic(Text).toString();
    if (!key.isEmpty()) keys[key] << plain;
  };
  for (QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
    if (b->isVisibleTo(&dialog)) add(b->text(), b);
  for (QLabel *l : dialog.findChildren<QLabel *>())
    if (l->buddy()) add(l->text(), l->buddy());
  for (const auto &[key, controls] : keys)
    EXPECT_EQ(controls.size(), 1) << key.toStdString() << " is shared by " << controls.join(", ").toStdString();
  QStringList keyed;
  for (const auto &[key, controls] : keys) keyed << controls;
  for (const char *control :
       {"File:", "Browse...", "All pages", "Pages from", "to", "Copies:", "Collate", "Print", "Cancel"})
    EXPECT_TRUE(keyed.contains(control)) << control << " has no access key";

  // The keys at work: a field's label moves the focus there, a radio or check box is chosen.
  auto press = [&](const QString &Control) {
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto &K) { return K.second.contains(Control); });
    if (it == keys.end()) return false;
    const QKeySequence key(it->first);
    QTest::keyClick(&dialog, Qt::Key(key[0].key()), Qt::AltModifier);
    return true;
  };
  ASSERT_TRUE(press("Pages from"));
  EXPECT_TRUE(Eventually([&] { return dialog.PageRange->isChecked(); }));
  ASSERT_TRUE(press("to"));
  EXPECT_TRUE(dialog.ToPage->hasFocus());
  ASSERT_TRUE(press("Copies:"));
  EXPECT_TRUE(dialog.Copies->hasFocus());
  auto *collate = dialog.findChild<QCheckBox *>("collate");
  ASSERT_NE(collate, nullptr);
  EXPECT_TRUE(collate->isChecked()) << "collated by default";
  ASSERT_TRUE(press("Collate"));
  EXPECT_TRUE(Eventually([&] { return !collate->isChecked(); }));
  ASSERT_TRUE(press("All pages"));
  EXPECT_TRUE(Eventually([&] { return dialog.AllPages->isChecked(); }));
  ASSERT_TRUE(press("File:"));
  EXPECT_TRUE(dialog.FileEdit->hasFocus());

  // The box is drawn inside the window, with its text in dark pixels.
  const QRect box(collate->mapTo(&dialog, QPoint(0, 0)), collate->size());
  EXPECT_TRUE(dialog.rect().contains(box));
  EXPECT_GE(box.width(), collate->sizeHint().width()) << "its text is not cut";
  const QImage picture = dialog.grab(box).toImage();
  int dark = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 100;
  EXPECT_GT(dark, 20);
  if (const char *dir = std::getenv("FM_PRINT_PNG")) dialog.grab().save(QString(dir) + "/pdf-print-dialog.png");

  // Print, with its own key, takes the name and closes the dialog.
  TShellWorld w;
  const QString pdf = QFileInfo(w.Dir.path()).canonicalFilePath() + "/out.pdf";
  dialog.SetFileName(pdf);
  ASSERT_TRUE(press("Print"));
  EXPECT_TRUE(Eventually([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.FileName(), pdf);
}

// Tab moves through the PDF print dialog as it reads on the screen: the file and its button, the
// copies and their collation, the range, then Print and Cancel. In the gray theme a button with
// the focus shows a ring in the highlight colour and the default button a darker outline, so a
// keyboard user sees where Tab went and what Enter presses.
TEST(ReaderPrinting, ThePdfPrintDialogTabsInScreenOrderAndMarksTheFocusedButton) {
  const TColorScheme saved = ColorScheme();
  BuildColorScheme(0xF5E6D6);
  auto style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  {
    TPdfPrintDialog dialog(5);
    dialog.setStyle(style.get());
    for (QWidget *c : dialog.findChildren<QWidget *>()) c->setStyle(style.get());
    dialog.SetFileName("out.pdf");
    dialog.PageRange->setChecked(true); // the range's numbers take the focus too
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QPushButton *print = dialog.Buttons->button(QDialogButtonBox::Ok);
    QPushButton *cancel = dialog.Buttons->button(QDialogButtonBox::Cancel);
    const QList<QWidget *> screen = {
        dialog.FileEdit,  dialog.BrowseButton, dialog.Copies, dialog.Collate, dialog.AllPages,
        dialog.PageRange, dialog.FromPage,     dialog.ToPage, print,          cancel};
    // A spin box's text field stands for the spin box.
    const auto control = [](QWidget *W) -> QWidget * {
      if (auto *spin = qobject_cast<QAbstractSpinBox *>(W->parentWidget())) return spin;
      return W;
    };
    const auto names = [](const QList<QWidget *> &Ws) {
      QStringList out;
      for (QWidget *w : Ws) {
        QString text = w->objectName();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) text = b->text().remove('&');
        if (auto *s = qobject_cast<QSpinBox *>(w)) text = QString("spin box %1").arg(s->value());
        out << text;
      }
      return out.join(", ").toStdString();
    };
    QList<QWidget *> chain;
    for (QWidget *w = dialog.FileEdit->nextInFocusChain(); w != dialog.FileEdit && chain.size() < 100;
         w = w->nextInFocusChain())
      if ((w->focusPolicy() & Qt::TabFocus) && (chain.isEmpty() || chain.last() != control(w))) chain << control(w);
    chain.prepend(dialog.FileEdit);
    EXPECT_EQ(names(chain), names(screen));

    // The keys themselves: Tab from the file name visits every control in that order and comes
    // back to the name. Tab enters the range's radio buttons once (the arrow keys move between
    // them), so either one stands for both.
    QList<QWidget *> reachable = screen;
    reachable.removeAll(dialog.PageRange);
    reachable << dialog.FileEdit;
    dialog.FileEdit->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited = {control(QApplication::focusWidget())};
    while (visited.size() < reachable.size()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget *now = control(QApplication::focusWidget());
      visited << (now == dialog.PageRange ? dialog.AllPages : now);
    }
    EXPECT_EQ(names(visited), names(reachable));

    // The marks, seen on the grabbed window.
    const QColor dark = SchemeQColor(sc3DDkShadow), highlight = SchemeQColor(scHighlight);
    const auto marks = [&](QPushButton *B) {
      const QImage shot = dialog.grab().toImage();
      const QPoint top = B->mapTo(&dialog, QPoint(B->width() / 2, 0));
      return std::pair(shot.pixelColor(top + QPoint(0, 1)) == dark, shot.pixelColor(top + QPoint(0, 2)) == highlight);
    };
    dialog.Collate->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(marks(print), std::pair(true, false)) << "Print is the default, the focus is elsewhere";
    EXPECT_EQ(marks(cancel), std::pair(false, false));
    dialog.ToPage->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(print->hasFocus());
    EXPECT_EQ(marks(print), std::pair(true, true)) << "Print has the focus and stays the default";
    EXPECT_EQ(marks(cancel), std::pair(false, false));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(cancel->hasFocus());
    EXPECT_EQ(marks(print), std::pair(false, false)) << "Enter now presses Cancel";
    EXPECT_EQ(marks(cancel), std::pair(true, true));
    if (const char *dir = std::getenv("FM_PRINT_PNG")) dialog.grab().save(QString(dir) + "/pdf-print-dialog-focus.png");
    dialog.hide();
    dialog.setStyle(nullptr);
    for (QWidget *c : dialog.findChildren<QWidget *>()) c->setStyle(nullptr);
  }
  ColorScheme() = saved;
}

} // namespace
