// Paths, atomic writes, dialog filters and the focus gate of the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "platform/ui/AppPaths.h"
#include "platform/ui/AtomicFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/TreeView.h"
#include "tests/support/ShownText.h"
#include "tests/support/FileModes.h"

namespace {

TEST(AppPaths, ExecutableNamesAndTheSettingsFolder) {
  const struct {
    const char *Argv0;
    const char *Base;
    const char *Lower;
    bool Stock;
  } cases[] = {
      {"/usr/bin/fmreader", "fmreader", "fmreader", true}, {"C/FMReader.EXE", "FMReader", "fmreader.exe", true},
      {"./My Book.exe", "My Book", "my book.exe", false},  {"garden", "garden", "garden", false},
      {"/x/.hidden", ".hidden", ".hidden", false},
  };
  for (const auto &c : cases) {
    TAppPaths p;
    p.Argv0 = c.Argv0;
    EXPECT_EQ(GetExeBaseName(p), c.Base) << c.Argv0;
    EXPECT_EQ(GetExeFileNameLower(p), c.Lower) << c.Argv0;
    EXPECT_EQ(IsStockExecutableName(p), c.Stock) << c.Argv0;
  }

  QTemporaryDir dir;
  TAppPaths p;
  p.ConfigHome = dir.filePath("deep/config");
  EXPECT_EQ(GetShellFolder(p, 5), p.ConfigHome + "/");
  EXPECT_EQ(GetShellFolder(p, 17), "");
  EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", false), "");
  {
    // The folders made for the settings are the user's alone, whatever the umask.
    const TUmask open(0);
    EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", true), p.ConfigHome + "/Zerb eBooks/");
  }
  EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", false), p.ConfigHome + "/Zerb eBooks/");
  for (const char *made : {"/deep", "/deep/config", "/deep/config/Zerb eBooks"})
    EXPECT_EQ(ModeOf(dir.path() + made), 0700u) << made;
}

// Every name under Dir (links not followed) with its bytes or a link's target, to see that
// nothing was made or changed there.
std::map<std::string, std::string> Contents(const QString &Dir) {
  std::map<std::string, std::string> r;
  QDirIterator it(Dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    QFile f(info.filePath());
    r[info.filePath().toStdString()] = info.isSymLink() ? "-> " + info.symLinkTarget().toStdString()
                                       : info.isFile() && f.open(QIODevice::ReadOnly) ? f.readAll().toStdString()
                                                                                      : "folder";
  }
  return r;
}

// Opens the reader's save dialog in Folder and cancels it (the print dialog's Browse... and
// Cancel): Qt keeps what its dialog saw in its own settings as the dialog goes.
void OpenAndCancelTheFileDialog(const QString &Folder) {
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget *w = QApplication::activeModalWidget()) w->close();
  });
  closer.start(20);
  TFileDialogRequest r;
  r.Title = "Print to file";
  r.InitialDir = Folder;
  r.Filter = "PDF files (*.pdf)|*.pdf";
  r.DefaultExt = "pdf";
  EXPECT_FALSE(TQtDialogs().SaveFile(nullptr, r));
}

// A home in a shared sticky folder (as root with HOME a 1777 folder) where another user made
// ".config" first: a link into a root-only folder, a folder holding a link "Zerb eBooks" into
// one, or folders holding links to a root file in place of the settings files. The settings
// folder is not made there, the writer writes nothing there, and Qt's own settings (the file
// dialog's history) are not written there either; each refusal gives the writer's reason. In a
// home that is no shared folder, the same ".config" is used, as a colleague's group folder
// would be. Needs the superuser to hand files to another user.
TEST(AppPaths, TheSettingsFolderIsMadeOnlyWhereTheWriterWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
  const uid_t nobody = 65534;
  QTemporaryDir temp;
  const QString dir = QFileInfo(temp.path()).canonicalFilePath();
  const auto local = [](const QString &Name) { return Name.toLocal8Bit(); };
  const auto give = [&](const QString &Name) { ASSERT_EQ(::lchown(local(Name).constData(), nobody, nobody), 0); };
  const auto link = [&](const QString &Target, const QString &Name) {
    ASSERT_EQ(::symlink(local(Target).constData(), local(Name).constData()), 0);
    give(Name);
  };
  const auto folder = [&](const QString &Name) {
    ASSERT_TRUE(QDir().mkpath(Name));
    give(Name);
  };
  // Qt's own settings go to the config home of the environment, as for the reader itself.
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  struct TCase {
    const char *Name;
    // Plants another user's ".config" (Config) that leads to Behind, in a root-only folder.
    std::function<void(const QString &Config, const QString &Behind)> Plant;
    const char *Refused; // the entry refused, under the home; its kind
    const char *Kind;
    const char *Used; // where the settings folder is, followed, relative to Behind ("" Behind)
  };
  const TCase cases[] = {
      {"another user's link to a root-only folder",
       [&](const QString &Config, const QString &Behind) {
         ASSERT_TRUE(QDir().mkpath(Behind + "/Zerb eBooks"));
         link(Behind, Config);
       },
       ".config", "link", "/Zerb eBooks"},
      {"another user's folder holding a link to a root-only folder",
       [&](const QString &Config, const QString &Behind) {
         folder(Config);
         link(Behind, Config + "/Zerb eBooks");
       },
       ".config", "folder", ""},
      {"another user's folders holding links to a root file",
       [&](const QString &Config, const QString &Behind) {
         folder(Config + "/Zerb eBooks");
         give(Config);
         for (const char *name : {"/fmreader.ini", "/Registry.ini", "/QtProject.conf"})
           link(Behind + "/root.ini", Config + "/Zerb eBooks" + name);
       },
       ".config", "folder", nullptr},
  };
  int i = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString home = dir + "/home" + QString::number(i), config = home + "/.config",
                  behind = dir + "/root-only" + QString::number(i++), settings = config + "/Zerb eBooks";
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(behind));
    ASSERT_EQ(::chmod(local(behind).constData(), 0700), 0);
    ASSERT_TRUE(WriteFileAtomically(behind + "/root.ini", "[root]\nmine=1\n"));
    c.Plant(config, behind);
    ASSERT_EQ(::chmod(local(home).constData(), 01777), 0);
    qputenv("XDG_CONFIG_HOME", local(config));
    const auto before = Contents(behind);
    const QString refused = QString("The %1 \"%2\" belongs to another user and lies in the shared folder \"%3\"; %4")
                                .arg(c.Kind, home + "/" + c.Refused, home,
                                     QString(c.Kind) == "link" ? "it is not followed" : "nothing is written into it");
    TAppPaths p;
    p.ConfigHome = config;
    QString error;
    EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", true, &error).toStdString(), "");
    EXPECT_EQ(error.toStdString(), ("Cannot create folder \"" + settings + "\". " + refused).toStdString());
    // Nothing is read from there either.
    const std::string unused = ("Cannot use folder \"" + settings + "\". " + refused).toStdString();
    EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", false, &error).toStdString(), "");
    EXPECT_EQ(error.toStdString(), unused);
    EXPECT_EQ(AppDataSubfolderRefusal(p, "Zerb eBooks").toStdString(), unused);
    // Neither settings writer writes there.
    for (const char *name : {"/fmreader.ini", "/Registry.ini"}) {
      EXPECT_FALSE(WriteFileAtomically(settings + name, "[Main]\nTop=1\n", &error));
      EXPECT_EQ(error.toStdString(), ("Cannot write file \"" + settings + name + "\". " + refused).toStdString());
    }
    // Nor does Qt keep the file dialog's history there.
    EXPECT_FALSE(KeepQtSettingsInAppDataSubfolder(p, "Zerb eBooks", &error));
    EXPECT_EQ(error.toStdString(), ("Cannot write file \"" + settings + "/QtProject.conf\". " + refused).toStdString());
    EXPECT_FALSE(PrepareQtSettingsFolder());
    OpenAndCancelTheFileDialog(dir);
    EXPECT_EQ(Contents(behind), before) << "written behind another user's " << c.Kind;

    // The same in a home that is no shared folder: the settings go where the way leads.
    ASSERT_EQ(::chmod(local(home).constData(), 0755), 0);
    const QString used = c.Used ? behind + c.Used : settings;
    EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", true, &error).toStdString(), (settings + "/").toStdString());
    EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", false, &error).toStdString(), (settings + "/").toStdString());
    EXPECT_EQ(AppDataSubfolderRefusal(p, "Zerb eBooks"), "");
    EXPECT_TRUE(KeepQtSettingsInAppDataSubfolder(p, "Zerb eBooks", &error)) << error.toStdString();
    OpenAndCancelTheFileDialog(dir);
    QSettings written(used + "/QtProject.conf", QSettings::IniFormat);
    EXPECT_TRUE(written.contains("FileDialog/history")) << used.toStdString();
    if (!c.Used) {
      EXPECT_TRUE(QFileInfo(settings + "/QtProject.conf").isSymLink()) << "written through this user's choice";
      EXPECT_TRUE(QFile::exists(behind + "/root.ini"));
    }
  }
  qputenv("XDG_CONFIG_HOME", configHome);
  ForgetQtSettingsFolder();
}

// In a new home Qt's settings wait for the settings folder, which nothing makes before it is
// needed: the first file dialog makes it (its user's alone, whatever the umask) and keeps its
// history there, and a folder the first save of the settings made takes Qt's settings at once.
TEST(AppPaths, QtKeepsTheFileDialogsHistoryFromTheFirstSession) {
  const struct {
    const char *Name;
    bool SavedFirst; // the settings are saved before the dialog runs
  } cases[] = {{"the first file dialog makes the folder", false}, {"the first save makes the folder", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    TAppPaths p;
    p.ConfigHome = dir.filePath("home/.config");
    const QString settings = p.ConfigHome + "/Zerb eBooks";
    const TUmask open(0);
    QString error;
    EXPECT_TRUE(KeepQtSettingsInAppDataSubfolder(p, "Zerb eBooks", &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.ConfigHome)) << "nothing made before it is needed";
    if (c.SavedFirst) {
      ASSERT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", true), settings + "/");
      EXPECT_EQ(QSettings(QSettings::UserScope, "QtProject").fileName(), settings + "/QtProject.conf");
    }
    OpenAndCancelTheFileDialog(dir.path());
    QSettings written(settings + "/QtProject.conf", QSettings::IniFormat);
    EXPECT_TRUE(written.contains("FileDialog/history")) << settings.toStdString();
    EXPECT_EQ(ModeOf(p.ConfigHome), 0700u);
    EXPECT_EQ(ModeOf(settings), 0700u);
  }
  ForgetQtSettingsFolder();
}

// Under a umask of 000 Qt's own settings file is its user's alone to change, as the reader's own
// settings files are: one Qt makes and one whose group and others could write it, whether the
// reader's file dialog or a file dialog Qt opens by itself (the print dialog's) saves it, in a
// settings folder made now or one that was there already (0755).
TEST(AppPaths, QtsSettingsFileIsTheUsersAloneWhateverTheUmask) {
  const struct {
    const char *Name;
    mode_t Folder; // 0: no settings folder yet
    mode_t File;   // 0: no file of Qt's settings yet
    bool ReadersDialog;
  } cases[] = {
      {"a first session: the reader's file dialog makes the folder", 0, 0, true},
      {"a folder there already: Qt's own file dialog saves first", 0755, 0, false},
      {"a file others may write: saved by Qt's own file dialog", 0755, 0666, false},
      {"a file others may write: saved by the reader's file dialog", 0755, 0666, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    TAppPaths p;
    p.ConfigHome = dir.filePath("home/.config");
    const QString settings = p.ConfigHome + "/Zerb eBooks", file = settings + "/QtProject.conf";
    const TUmask open(0);
    if (c.Folder) {
      ASSERT_TRUE(QDir().mkpath(settings));
      ASSERT_EQ(::chmod(settings.toLocal8Bit().constData(), c.Folder), 0);
    }
    if (c.File) {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("[Kept]\nmine=1\n");
      f.close();
      ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), c.File), 0);
    }
    ASSERT_TRUE(KeepQtSettingsInAppDataSubfolder(p, "Zerb eBooks"));
    if (c.ReadersDialog) {
      OpenAndCancelTheFileDialog(dir.path());
    } else {
      QTimer closer;
      QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
      });
      closer.start(20);
      QFileDialog qts(nullptr, "Print to file", dir.path());
      qts.setAcceptMode(QFileDialog::AcceptSave);
      qts.exec();
    }
    const QSettings written(file, QSettings::IniFormat);
    EXPECT_TRUE(written.contains("FileDialog/history"));
    EXPECT_EQ(written.contains("Kept/mine"), c.File != 0);
    EXPECT_EQ(ModeOf(file), 0644u);
    EXPECT_EQ(ModeOf(settings), c.Folder ? c.Folder : 0700u) << "a folder that was there keeps its mode";
  }
  ForgetQtSettingsFolder();
}

TEST(FileNames, EveryNameComesBackAsItsBytes) {
  const struct {
    std::string Bytes;
    QString Text; // what the GUI shows
  } cases[] = {
      {"plain.fmp", "plain.fmp"},
      {"gr\xC3\xBCn.fmp", QString::fromUtf8("gr\xC3\xBCn.fmp")},
      {"\xF0\x9F\x8C\xB1 seed", QString::fromUtf8("\xF0\x9F\x8C\xB1 seed")},
      {"latin1 \xE9t\xE9.fmp", QString("latin1 ") + QChar(0xDCE9) + "t" + QChar(0xDCE9) + ".fmp"},
      {"\xC3", QString(QChar(0xDCC3))},                                         // cut sequence
      {"\xC0\xAF", QString(QChar(0xDCC0)) + QChar(0xDCAF)},                     // overlong "/"
      {"\xED\xB2\x80", QString(QChar(0xDCED)) + QChar(0xDCB2) + QChar(0xDC80)}, // a surrogate
      {"\xF4\x90\x80\x80", QString(QChar(0xDCF4)) + QChar(0xDC90) + QChar(0xDC80) + QChar(0xDC80)},
      {"\xFF\x80x", QString(QChar(0xDCFF)) + QChar(0xDC80) + "x"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(plat::DecodeFileName(c.Bytes), c.Text) << c.Bytes;
    EXPECT_EQ(plat::EncodeFileName(plat::DecodeFileName(c.Bytes)), c.Bytes) << c.Bytes;
  }
  // Text that no name decodes to still encodes to something openable.
  EXPECT_EQ(plat::EncodeFileName(QString(QChar(0xD800)) + "a"), "\xEF\xBF\xBD"
                                                                "a");

  QTemporaryDir dir;
  const std::string odd = dir.path().toStdString() + "/caf\xE9.fmp";
  const int fd = ::open(odd.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::mkfifo((dir.path().toStdString() + "/fifo").c_str(), 0600), 0);
  const struct {
    QString Name;
    QString Problem;
  } files[] = {
      {plat::DecodeFileName(odd), ""},   {dir.filePath("missing"), "No such file or directory"},
      {dir.path(), "Is a directory"},    {dir.filePath("fifo"), "Not a regular file"},
      {"", "No such file or directory"},
  };
  for (const auto &f : files) EXPECT_EQ(plat::RegularFileProblem(f.Name), f.Problem) << f.Name.toStdString();
  // Made absolute byte for byte, against the current folder.
  const QString here = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  EXPECT_EQ(plat::EncodeFileName(plat::AbsoluteFileName(plat::DecodeFileName("caf\xE9.fmp"))), odd);
  EXPECT_EQ(plat::AbsoluteFileName("/abs/x"), "/abs/x");
  QDir::setCurrent(here);
  ::unlink(odd.c_str()); // QTemporaryDir removes only names that are valid UTF-8
}

TEST(AtomicFile, ReplacesKeepingTheModeOrFailsLeavingTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.bin");
  ASSERT_TRUE(WriteFileAtomically(path, "one"));
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "two"));
  struct stat st {};
  ::stat(path.toLocal8Bit().constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(WriteFileAtomically(path, "three", nullptr, 0755));
  ::stat(path.toLocal8Bit().constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  QString error;
  EXPECT_FALSE(WriteFileAtomically(dir.filePath("no/such/dir/f"), "x", &error));
  EXPECT_TRUE(error.contains("no/such/dir/f"));
  // A folder in the way of the rename: the write fails and nothing is left behind.
  QDir(dir.path()).mkdir("taken");
  QFile(dir.filePath("taken/inner")).open(QIODevice::WriteOnly);
  EXPECT_FALSE(WriteFileAtomically(dir.filePath("taken"), "x", &error));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "three");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// The check before a write refuses what the write refuses on the way to the file, with the same
// message, and touches nothing; a path the write may take passes.
TEST(AtomicFile, TheCheckBeforeAWriteRefusesAsTheWriteDoes) {
  QTemporaryDir dir;
  QFile::link("loop", dir.filePath("loop"));
  const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
  for (const QString &path : {dir.filePath("loop"), dir.filePath("loop/f.pdf")}) {
    SCOPED_TRACE(path.toStdString());
    QString checked, written;
    EXPECT_FALSE(CheckWritePath(path, &checked));
    EXPECT_FALSE(WriteFileAtomically(path, "x", &written));
    EXPECT_EQ(checked, written);
    EXPECT_TRUE(checked.startsWith("Cannot write file \"" + path + "\"")) << checked.toStdString();
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
  QString error;
  EXPECT_TRUE(CheckWritePath(dir.filePath("new.pdf"), &error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(dir.filePath("new.pdf")));
}

// The whole check before a write refuses every target the write refuses, with the same message,
// and only looks: a FIFO is refused without waiting for a reader, and nothing is made. A new
// name and a writable regular file pass, the latter as one that would be replaced.
TEST(AtomicFile, TheTargetCheckRefusesWhatTheWriteRefusesWithoutOpeningIt) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo.pdf"), folder = dir.filePath("folder.pdf"),
                readOnly = dir.filePath("read-only.pdf"), file = dir.filePath("file.pdf");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString &path : {readOnly, file}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  ASSERT_EQ(::chmod(readOnly.toLocal8Bit().constData(), 0444), 0);
  const bool superuser = ::geteuid() == 0; // writes a read-only file all the same
  const struct {
    QString Path;
    bool Passes, Exists;
    const char *Reason; // the end of the message; empty: the write's own is compared only
  } cases[] = {
      {fifo, false, false, "Not a regular file"},
      {folder, false, false, "Is a directory"},
      {dir.filePath("no/such/folder/f.pdf"), false, false, ""},
      {dir.filePath("file.pdf/f.pdf"), false, false, "Not a directory"},
      {readOnly, superuser, superuser, "Permission denied"},
      {file, true, true, ""},
      {dir.filePath("new.pdf"), true, false, ""},
  };
  const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    QString checked;
    bool exists = !c.Exists;
    EXPECT_EQ(CheckWriteTarget(c.Path, &checked, &exists), c.Passes) << checked.toStdString();
    EXPECT_EQ(exists, c.Exists);
    if (c.Passes) {
      EXPECT_TRUE(checked.isEmpty());
      continue;
    }
    EXPECT_TRUE(checked.startsWith("Cannot write file \"" + c.Path + "\". ")) << checked.toStdString();
    EXPECT_TRUE(checked.endsWith(c.Reason)) << checked.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    QString written;
    EXPECT_FALSE(WriteFileAtomically(c.Path, "x", &written));
    EXPECT_EQ(checked, written);
  }
}

TEST(Dialogs, FilterStrings) {
  EXPECT_EQ(VclFilterToQt("Folimark Publication files (*.fmp)|*.fmp|Folimark files (*.fmn)|*.fmn"),
            (QStringList{"Folimark Publication files (*.fmp)", "Folimark files (*.fmn)"}));
  EXPECT_EQ(VclFilterToQt("EXE Files (*.exe)|*.exe"), QStringList{"EXE Files (*.exe)"});
  EXPECT_EQ(VclFilterToQt("Pictures|*.png;*.jpg|All|*"), (QStringList{"Pictures (*.png *.jpg)", "All (*)"}));
  EXPECT_EQ(VclFilterToQt("dangling"), QStringList{});
  EXPECT_EQ(WithDefaultExt("/a/book", "exe"), "/a/book.exe");
  EXPECT_EQ(WithDefaultExt("/a/book.bin", "exe"), "/a/book.bin");
}

// A save dialog with an "EXE Files" filter and one for any name: the default extension goes
// only with the filter that names it, and a filter change offers the name to match.
TEST(Dialogs, TheDefaultExtensionFollowsTheChosenFilter) {
  const QString filter = "EXE Files (*.exe)|*.exe|Programs (*)|*";
  EXPECT_EQ(DefaultExtUnderFilter(filter, 1, "exe"), "exe");
  EXPECT_EQ(DefaultExtUnderFilter(filter, 2, "exe"), "");
  EXPECT_EQ(DefaultExtUnderFilter(filter, 3, "exe"), "exe") << "no such filter";
  EXPECT_EQ(DefaultExtUnderFilter("Pictures|*.png;*.EXE", 1, "exe"), "exe");
  TFileDialogRequest r;
  r.Filter = filter;
  r.DefaultExt = "exe";
  r.FileName = "/a/book";
  EXPECT_EQ(ChosenFileName(r), "/a/book.exe");
  r.FilterIndex = 2;
  EXPECT_EQ(ChosenFileName(r), "/a/book");
  const struct {
    const char *Name;
    int Index;
    const char *Offered;
  } cases[] = {{"/a/book.exe", 2, "/a/book"},     {"/a/book", 1, "/a/book.exe"}, {"/a/book.EXE", 2, "/a/book"},
               {"/a/book.exe", 1, "/a/book.exe"}, {"/a/book", 2, "/a/book"},     {"/a/.exe", 2, "/a/.exe"},
               {"/a/book.bin", 1, "/a/book.bin"}};
  for (const auto &c : cases)
    EXPECT_EQ(NameUnderFilter(c.Name, filter, c.Index, "exe"), c.Offered) << c.Name << " " << c.Index;
}

TEST(FocusTree, FocusChangingRunsBeforeEveryMoveAndMayRefuse) {
  TFocusTree tree;
  auto *a = new QTreeWidgetItem(&tree, {"A"});
  auto *b = new QTreeWidgetItem(&tree, {"B"});
  auto *c = new QTreeWidgetItem(&tree, {"C"});
  tree.resize(200, 200);
  tree.show();
  using TMove = std::pair<QTreeWidgetItem *, QTreeWidgetItem *>;
  std::vector<TMove> seen;
  QTreeWidgetItem *refuse = nullptr;
  tree.OnFocusChanging = [&](QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed) {
    EXPECT_EQ(tree.FocusedNode(), Old) << "runs before the move";
    seen.push_back({Old, New});
    Allowed = New != refuse;
  };
  QTreeWidgetItem *changed = nullptr;
  QSignalSpy itemSignals(&tree, &QTreeWidget::currentItemChanged);
  tree.OnFocusChanged = [&](QTreeWidgetItem *N) { changed = N; };

  tree.SetFocusedNode(a); // by code
  EXPECT_EQ(tree.FocusedNode(), a);
  EXPECT_EQ(changed, a);
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_Down); // by keyboard
  EXPECT_EQ(tree.FocusedNode(), b);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(c).center()); // by mouse
  EXPECT_EQ(tree.FocusedNode(), c);
  EXPECT_TRUE(c->isSelected());
  EXPECT_FALSE(b->isSelected());
  EXPECT_EQ(tree.currentItem(), c);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], TMove(nullptr, a));
  EXPECT_EQ(seen[1], TMove(a, b));
  EXPECT_EQ(seen[2], TMove(b, c));

  EXPECT_EQ(itemSignals.count(), 3);
  refuse = a;
  tree.setCurrentItem(a);
  EXPECT_EQ(tree.FocusedNode(), c);
  EXPECT_EQ(tree.AllNodes(), (QList<QTreeWidgetItem *>{a, b, c}));
}

} // namespace

// Centring a note in the tree moves it up or down only: the titles' left edge stays in view
// (a column wider than the tree made the centring scroll sideways, titles out of view), and a
// title further right than the tree is wide is brought in from its left edge.
TEST(FocusTree, CentringKeepsTheTitlesLeftEdgeInView) {
  TFocusTree tree;
  tree.setHeaderHidden(true);
  tree.setIndentation(20);
  QTreeWidgetItem *top = new QTreeWidgetItem(&tree, {"Top"});
  QTreeWidgetItem *deep = top;
  for (int level = 1; level <= 14; ++level) deep = new QTreeWidgetItem(deep, {QString("Level %1").arg(level)});
  for (int i = 0; i < 40; ++i) new QTreeWidgetItem(&tree, {QString("Below %1").arg(i)});
  tree.resize(200, 150);
  tree.show();
  tree.header()->setStretchLastSection(false);
  tree.header()->resizeSection(0, 700);
  QCoreApplication::processEvents();
  ASSERT_GT(tree.horizontalScrollBar()->maximum(), 0);
  const int width = tree.viewport()->width();
  struct TCase {
    const char *Name;
    QTreeWidgetItem *Item;
  };
  for (const TCase &c : {TCase{"top", top}, TCase{"deep", deep}, TCase{"top again", top}}) {
    SCOPED_TRACE(c.Name);
    tree.ScrollIntoViewCentered(c.Item);
    const QRect r = tree.visualItemRect(c.Item);
    EXPECT_GE(r.left(), 0);
    EXPECT_LT(r.left(), width / 2);
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), tree.viewport()->height());
  }
  tree.ScrollIntoViewCentered(top);
  EXPECT_EQ(tree.horizontalScrollBar()->value(), 0) << "a top-level title: the tree's left edge";
}

// A tool tip shows its text as given, whatever it holds: one set through PlainToolTip, and the
// whole text of a cut caption. A text Qt shows as it is goes to the tool tip unchanged.
TEST(PlainTexts, ToolTipsShowTheirTextAsGiven) {
  using namespace showntext;
  TPictureFile picture;
  const QStringList texts = MarkupTexts(picture.Path) + QStringList{"plain words", "two\nlines", "a < b",
                                                                    "<b>long</b> " + QString("line ").repeated(60)};
  for (const QString &text : texts) {
    SCOPED_TRACE(text.toStdString());
    QWidget tipped;
    tipped.resize(100, 30);
    tipped.setToolTip(PlainToolTip(text));
    tipped.show();
    const QString cut = text + QString(200, 'x');
    TElidedLabel caption(cut);
    caption.resize(60, 20);
    caption.show();
    QCoreApplication::processEvents();
    for (const auto &[widget, expected] : {std::pair<QWidget *, QString>{&tipped, text}, {&caption, cut}}) {
      QLabel *tip = ShowToolTip(widget);
      ASSERT_NE(tip, nullptr);
      EXPECT_EQ(Shown(tip).toStdString(), expected.toStdString());
      EXPECT_FALSE(TPictureFile::DrawnIn(tip->grab())) << "a picture was loaded from the disk";
    }
    QToolTip::hideText();
    if (!Qt::mightBeRichText(text)) EXPECT_EQ(PlainToolTip(text), text);
  }
}
