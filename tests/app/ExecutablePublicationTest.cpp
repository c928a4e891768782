// "Save as an EXE..." and the publication carried by the executable itself.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ExeTrailer.h"
#include "app/ReaderTexts.h"
#include "platform/rtl/Endian.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

// A single rich-text note with id 5. It is used as the saved publication and, later, with its
// title replaced, as a second one.
const std::string Book = R"(
version = 4.0
first-note = 5
[options]
title = Carried Book
[note]
id = 5
title = Chapter
type = rich-text
body = text:chapter body
)";

// The open result is not checked, so a file that cannot be opened reads as an empty string.
std::string Read(const QString &Path) {
  QFile f(Path);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

TEST(ExecutablePublication, SaveAsExeOnlyWithTheSwitchAndOnlyForAFile) {
  TShellWorld w;
  const QString pub = w.Publication("book.fmp", Book);
  // The action stays hidden without the switch, and the switch is matched by case: "-CANEXE" does
  // not show it.
  EXPECT_FALSE(w.MakeForm({pub})->actSaveAsExe->isVisible());
  EXPECT_FALSE(w.MakeForm({pub, "-CANEXE"})->actSaveAsExe->isVisible());
  auto form = w.MakeForm({pub, "-canexe"});
  EXPECT_TRUE(form->actSaveAsExe->isVisible());

  // A form started with the switch but no publication file asks for no save dialog when the
  // command runs.
  auto untitled = w.MakeForm({"-canexe"});
  untitled->TBItem18Click();
  EXPECT_TRUE(w.Dialogs.Saved.empty()) << "nothing without a publication file";
}

TEST(ExecutablePublication, SavedCopyIsAtomicExecutableAndOpensItsOwnPublication) {
  TShellWorld w;
  const QString pub = w.Publication("book.fmp", Book);
  auto form = w.MakeForm({pub, "-canexe"});
  const QString out = w.Dir.filePath("book-reader");
  w.Dialogs.Next = out;
  form->TBItem18Click();
  ASSERT_EQ(w.Dialogs.Saved.size(), 1u);
  const TFileDialogRequest &r = w.Dialogs.Saved[0];
  // The dialog offers two filters joined by "|", with the executable filter first.
  EXPECT_EQ(r.Filter, QString(SExeFilter) + "|" + SProgramFilter);
  EXPECT_EQ(r.DefaultExt, "exe");
  EXPECT_TRUE(r.OverwritePrompt);
  // The proposed name is the publication's base name with ".exe", in the publication's folder.
  EXPECT_EQ(r.FileName, w.Dir.filePath("book.exe"));
  const QString written = out + ".exe"; // the default extension of the first filter
  // The user learns where the e-book went.
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Kind, 2);
  EXPECT_EQ(w.Messages[0].Text, QString("The e-book was written to \"%1\".").arg(written));

  // The e-book is exactly the running executable's bytes, the publication file's bytes and a
  // trailer, as ComposeAppendedPublication builds them.
  const std::string exe = Read(w.Paths.ExePath), bytes = Read(written), book = Read(pub);
  EXPECT_EQ(bytes, ComposeAppendedPublication(exe, book));
  struct stat st {};
  ASSERT_EQ(::stat(written.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // No temporary file is left in the folder after the write.
  EXPECT_EQ(QDir(w.Dir.path()).entryList({"*tmp*"}, QDir::Files).size(), 0);

  // The copy started with no arguments (or a first argument that is no file) opens its own.
  for (const QStringList &args : {QStringList{}, QStringList{"-id", "5"}}) {
    TShellWorld copy;
    // Only ExePath names the carrying copy; Argv0 points elsewhere, so the publication is found
    // through the executable path and not the command line.
    copy.Paths.ExePath = written;
    copy.Paths.Argv0 = "/opt/book/book.exe";
    auto reader = copy.MakeForm(args);
    reader->show();
    ProcessEvents();
    EXPECT_EQ(TreeOutline(*reader), QStringList{"Chapter"});
    EXPECT_EQ(copy.Pane->Body, "chapter body");
    EXPECT_EQ(reader->windowTitle(), "Carried Book");
    // The carried publication has no file of its own, so the session stays untitled.
    EXPECT_EQ(reader->Session().FileName(), SUntitledFile);
  }

  // Saving again from the carrying copy nests: the newest publication is read.
  std::string second = Book;
  // "Carried Book" is 12 characters long, so exactly the title is replaced.
  second.replace(second.find("Carried Book"), 12, "Second Book");
  const QString pub2 = w.Publication("second.fmp", second);
  TShellWorld nest;
  nest.Paths.ExePath = written;
  // This form runs from the carrying copy, so the new e-book's executable part already holds the
  // first publication and its trailer. Only the outermost trailer counts when opening.
  auto again = nest.MakeForm({pub2, "-canexe"});
  nest.Dialogs.Next = w.Dir.filePath("nested.exe");
  again->TBItem18Click();
  TShellWorld nested;
  nested.Paths.ExePath = w.Dir.filePath("nested.exe");
  auto n = nested.MakeForm();
  n->show();
  ProcessEvents();
  EXPECT_EQ(n->windowTitle(), "Second Book");
}

// The second filter keeps a name without ".exe" as the user wrote it; a failed write says why
// and nothing else.
TEST(ExecutablePublication, ANameWithoutExeUnderTheProgramsFilterAndAFailedWrite) {
  TShellWorld w;
  const QString pub = w.Publication("book.fmp", Book);
  auto form = w.MakeForm({pub, "-canexe"});
  w.Dialogs.Next = w.Dir.filePath("garden-book");
  // Filter 2 is the programs filter, under which no default extension is appended.
  w.Dialogs.NextFilter = 2;
  form->TBItem18Click();
  EXPECT_EQ(Read(w.Dir.filePath("garden-book")), ComposeAppendedPublication(Read(w.Paths.ExePath), Read(pub)));
  EXPECT_FALSE(QFile::exists(w.Dir.filePath("garden-book.exe")));
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Text, QString("The e-book was written to \"%1\".").arg(w.Dir.filePath("garden-book")));

  w.Messages.clear();
  // The folder does not exist, so the write fails and exactly one message reports it, of a
  // different kind from the success message.
  w.Dialogs.Next = w.Dir.filePath("no-such-folder/book");
  form->TBItem18Click();
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Kind, 1);
}

TEST(ExecutablePublication, AReplacedTargetKeepsItsModeAndGainsTheExecuteBitsItsReadBitsAllow) {
  TShellWorld w;
  const QString pubPath = w.Publication("book.fmp", Book);
  const std::string exe = w.Paths.ExePath.toStdString(), pub = pubPath.toStdString();
  const std::string dir = w.Dir.path().toStdString();
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  auto modeOf = [](const std::string &P) {
    struct stat st {};
    EXPECT_EQ(::stat(P.c_str(), &st), 0) << P;
    return st.st_mode & 07777;
  };
  // Each read bit of the old mode grants the matching execute bit: 0640 becomes 0750, and 0604
  // becomes 0705 because the group has no read bit there. A mode that already has them, 0755,
  // stays the same.
  const struct {
    mode_t Before, After;
    bool ThroughLink;
  } cases[] = {{0600, 0700, false}, {0640, 0750, false}, {0644, 0755, false},
               {0604, 0705, false}, {0600, 0700, true},  {0755, 0755, true}};
  int n = 0;
  for (const auto &c : cases) {
    const std::string target = dir + "/t" + std::to_string(n++) + ".exe";
    std::string named = target;
    // Opening the temporary QFile for writing creates the empty target. The file is closed when
    // the temporary is destroyed at the end of the statement.
    QFile(QString::fromStdString(target)).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(target.c_str(), c.Before), 0);
    if (c.ThroughLink) {
      named = target + ".link";
      ASSERT_EQ(::symlink(target.c_str(), named.c_str()), 0);
    }
    // Through a link, the link's target is rewritten and its mode changed, while the link itself
    // stays a symbolic link.
    SaveAppendedPublication(exe, pub, named);
    EXPECT_EQ(modeOf(target), c.After) << std::oct << c.Before << (c.ThroughLink ? " through a link" : "");
    EXPECT_EQ(Read(QString::fromStdString(target)), ComposeAppendedPublication(Read(w.Paths.ExePath), Read(pubPath)));
    if (c.ThroughLink) {
      struct stat st {};
      ASSERT_EQ(::lstat(named.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    }
  }
  // A file made read-only is not replaced.
  const std::string locked = dir + "/locked.exe";
  QFile f(QString::fromStdString(locked));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("keep");
  f.close();
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  if (::access(locked.c_str(), W_OK) != 0) { // not when running with root's rights
    // A read-only target makes the save throw EFCreateError and leaves its bytes and its mode 0444
    // as they were.
    EXPECT_THROW(SaveAppendedPublication(exe, pub, locked), EFCreateError);
    EXPECT_EQ(Read(QString::fromStdString(locked)), "keep");
    EXPECT_EQ(modeOf(locked), 0444u);
  }
}

TEST(ExecutablePublication, TrailersPointingOutsideTheFileAreRefused) {
  TShellWorld w;
  const std::string book = Read(w.Publication("book.fmp", Book));
  const std::string stub = "stub-executable-bytes";
  auto trailer = [](int32_t Offset, uint32_t Magic) {
    std::string t;
    plat::AppendLE<int32_t>(t, Offset);
    plat::AppendLE<uint32_t>(t, Magic);
    return t;
  };
  // size is the offset where the trailer begins, so size + 3 falls inside the eight-byte trailer
  // and size + 100 lies past the end of the file. An offset of stub.size() points at the start of
  // the publication.
  const int32_t size = static_cast<int32_t>(stub.size() + book.size());
  const struct {
    const char *Name;
    std::string Bytes;
    bool Opens;
  } cases[] = {
      {"written magic", stub + book + trailer(static_cast<int32_t>(stub.size()), 0x3D6B222E), true},
      {"older magic", stub + book + trailer(static_cast<int32_t>(stub.size()), 0x3D6B222D), true},
      {"negative offset", stub + book + trailer(-5, 0x3D6B222E), false},
      {"offset past the end", stub + book + trailer(size + 100, 0x3D6B222E), false},
      {"offset inside the trailer", stub + book + trailer(size + 3, 0x3D6B222E), false},
      {"no trailer", stub + book, false},
      {"too short", "ab", false},
  };
  for (const auto &c : cases) {
    TShellWorld run;
    // Each case gets its own world whose executable is a file of these bytes, so the form decides
    // at start whether it carries a publication.
    run.Paths.ExePath = run.WriteBytes("carrier", c.Bytes);
    auto form = run.MakeForm();
    EXPECT_EQ(form->Session().ExecutableCarriesPublication(), c.Opens) << c.Name;
    // A refused trailer leaves the tree empty instead of opening anything.
    EXPECT_EQ(TreeOutline(*form), c.Opens ? QStringList{"Chapter"} : QStringList{}) << c.Name;
  }
}

} // namespace
