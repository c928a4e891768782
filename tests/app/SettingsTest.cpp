// The window's settings file: what survives a restart, hand-written lines that survive a
// save, a file that is not rewritten when nothing changed, and one that cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <functional>
#include <QScreen>
#include <sys/stat.h>
#include <unistd.h>

#include "app/FMReader.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/FileModes.h"

namespace {

using namespace shelltest;

std::string Read(const QString &Path) {
  QFile f(Path);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

struct timespec MTime(const QString &Path, ino_t *Inode = nullptr) {
  struct stat st {};
  ::stat(Path.toLocal8Bit().constData(), &st);
  if (Inode) *Inode = st.st_ino;
  return st.st_mtim;
}

TEST(ReaderSettings, WindowStateSurvivesARestart) {
  TShellWorld w;
  const QString pub = w.Publication("book;1.fmp", "version = 4.0\n[note]\nid = 1\ntitle = A\ntype = rich-text\n");
  {
    auto form = w.MakeForm({pub});
    form->setGeometry(40, 60, 700, 500);
    form->show();
    ProcessEvents();
    form->OpenFilterIndex = 2;
    form->SetThemeColor(0x00C0FFEE);
    form->SetNavigatorCollapsed(true);
    form->close();
  }
  const QString file = w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini";
  ASSERT_TRUE(QFile::exists(file));
  const std::string text = Read(file);
  EXPECT_EQ(text.find("[Main]\r\nTop="), 0u) << text;
  EXPECT_NE(text.find("\r\nMaximized=0\r\nOpenDialog.FilterIndex=2\r\nOpenFilename=\"" + pub.toStdString() +
                      "\"\r\nVstShrunken=1\r\nLastVstPositionW2="),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ThemeColor=12648430\r\n"), std::string::npos) << text;

  auto again = w.MakeForm();
  // The frame's place is saved and restored: the shown window is where it was.
  again->show();
  ProcessEvents();
  EXPECT_EQ(again->geometry(), QRect(40, 60, 700, 500));
  EXPECT_EQ(again->OpenFilterIndex, 2);
  EXPECT_EQ(again->ThemeColor(), 0x00C0FFEE);
  EXPECT_TRUE(again->NavigatorCollapsed());
  EXPECT_EQ(again->Session().FileName(), pub) << "a file name with \";\" comes back whole";
  EXPECT_EQ(again->OpenDialogDir, w.Dir.path());
}

TEST(ReaderSettings, HandWrittenLinesSurviveAndAnUnchangedFileIsNotRewritten) {
  TShellWorld w;
  QDir().mkpath(w.Paths.ConfigHome + "/Zerb eBooks");
  const QString file = w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini";
  {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("; my reader settings\n[main]\nMine=keep me\nWidth=640 ; narrow\n\n[Elsewhere]\nX=1\n");
  }
  {
    auto form = w.MakeForm();
    form->close();
  }
  const std::string text = Read(file);
  EXPECT_EQ(text.find("; my reader settings\r\n[main]\r\nMine=keep me\r\n"), 0u) << text;
  EXPECT_NE(text.find("; narrow"), std::string::npos) << text;
  EXPECT_NE(text.find("[Elsewhere]\r\nX=1\r\n"), std::string::npos) << text;

  ino_t before = 0, after = 0;
  const struct timespec t0 = MTime(file, &before);
  {
    auto form = w.MakeForm();
    form->close();
  }
  const struct timespec t1 = MTime(file, &after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(t0.tv_sec, t1.tv_sec);
  EXPECT_EQ(t0.tv_nsec, t1.tv_nsec);
}

TEST(ReaderSettings, MaximisedWindowWritesNoBoundsAndKeepsTheOldOnes) {
  TShellWorld w;
  {
    auto form = w.MakeForm();
    form->setGeometry(10, 20, 600, 400);
    form->close();
  }
  {
    auto form = w.MakeForm();
    form->showMaximized();
    ProcessEvents();
    form->close();
  }
  const std::string text = Read(w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini");
  EXPECT_NE(text.find("Top=20\r\nLeft=10\r\nWidth=600\r\nHeight=400\r\nMaximized=1\r\n"), std::string::npos) << text;
  auto again = w.MakeForm();
  EXPECT_TRUE(again->windowState() & Qt::WindowMaximized);
}

TEST(ReaderSettings, FullScreenSavesTheNormalBounds) {
  TShellWorld w;
  {
    auto form = w.MakeForm();
    form->setGeometry(30, 40, 640, 480);
    form->show();
    ProcessEvents();
    form->MMButton14Click();
    ProcessEvents();
    form->close();
  }
  auto again = w.MakeForm();
  again->show();
  ProcessEvents();
  EXPECT_EQ(again->geometry(), QRect(30, 40, 640, 480));
  EXPECT_FALSE(again->windowState() & Qt::WindowMaximized);
}

TEST(ReaderSettings, BoundsOutsideEveryScreenComeBackOntoTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char *Settings;
    bool TitleBarOnTop; // the frame's top edge comes down to the screen's top
  } cases[] = {
      {"[Main]\nTop=-90000\nLeft=70000\nWidth=2000000000\nHeight=7\nMaximized=0\n", false},
      // Mostly on the screen, but with the title bar above it.
      {"[Main]\nTop=-30\nLeft=10\nWidth=600\nHeight=400\nMaximized=0\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Settings);
    TShellWorld w;
    QDir().mkpath(w.Paths.ConfigHome + "/Zerb eBooks");
    {
      QFile f(w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini");
      f.open(QIODevice::WriteOnly);
      f.write(c.Settings);
    }
    auto form = w.MakeForm();
    EXPECT_TRUE(screen.intersects(form->geometry())) << form->geometry().x() << "," << form->geometry().y();
    EXPECT_LE(form->geometry().width(), QGuiApplication::primaryScreen()->virtualGeometry().width());
    EXPECT_GE(form->geometry().height(), 100);
    EXPECT_GE(form->pos().y(), screen.top()) << "the title bar stays on the screen";
    if (c.TitleBarOnTop) EXPECT_EQ(form->pos(), QPoint(10, screen.top()));
  }
}

// Saved bounds come back whole inside one screen's available area: moved first, then shrunk.
TEST(ReaderSettings, SavedBoundsAreFittedInsideTheScreen) {
  const QRect screen(0, 0, 1600, 1000), panel(0, 0, 1600, 960); // the latter above a task bar
  const QRect right(1600, 0, 1280, 800);
  const struct {
    QRect Saved;
    QList<QRect> Screens;
    QRect Fitted;
  } cases[] = {
      {{100, 100, 800, 600}, {screen}, {100, 100, 800, 600}},          // inside: as saved
      {{1000, 600, 1100, 800}, {screen}, {500, 200, 1100, 800}},       // partly off: moved back
      {{-200, -40, 700, 500}, {screen}, {0, 0, 700, 500}},             // off the top-left corner
      {{10, -30, 600, 400}, {screen}, {10, 0, 600, 400}},              // title bar above the screen
      {{300, 200, 2000, 1400}, {screen}, {0, 0, 1600, 1000}},          // larger: moved, then shrunk
      {{5000, 5000, 800, 600}, {screen}, {800, 400, 800, 600}},        // off every screen: onto the primary
      {{1000, 600, 1100, 800}, {panel}, {500, 160, 1100, 800}},        // clear of the task bar
      {{1500, 100, 900, 600}, {screen, right}, {1600, 100, 900, 600}}, // mostly on the second screen
      {{1570, 100, 900, 600}, {screen, right}, {1600, 100, 900, 600}},
      {{1100, 100, 900, 600}, {screen, right}, {700, 100, 900, 600}}, // mostly on the first
      {{1700, 100, 1400, 900}, {screen, right}, {1600, 0, 1280, 800}},
  };
  for (const auto &c : cases) {
    const QRect fitted = FitInsideScreens(c.Saved, c.Screens, c.Screens.first());
    EXPECT_EQ(fitted, c.Fitted) << c.Saved.x() << "," << c.Saved.y() << " " << c.Saved.width() << "x"
                                << c.Saved.height() << " -> " << fitted.x() << "," << fitted.y() << " "
                                << fitted.width() << "x" << fitted.height();
  }

  // The reader, on the test's screen: a window saved partly off it comes back whole.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  TShellWorld w;
  QDir().mkpath(w.Paths.ConfigHome + "/Zerb eBooks");
  {
    QFile f(w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini");
    f.open(QIODevice::WriteOnly);
    f.write(QString("[Main]\nTop=%1\nLeft=%2\nWidth=%3\nHeight=%4\nMaximized=0\n")
                .arg(available.bottom() - 150)
                .arg(available.right() - 200)
                .arg(available.width() / 2)
                .arg(available.height() / 2)
                .toUtf8());
  }
  auto form = w.MakeForm();
  form->show();
  ProcessEvents();
  EXPECT_TRUE(available.contains(form->frameGeometry()));
  EXPECT_EQ(form->size(), QSize(available.width() / 2, available.height() / 2)) << "moved, not shrunk";
}

TEST(ReaderSettings, WithoutSavedBoundsTheWindowManagerPlacesTheWindow) {
  TShellWorld w;
  auto form = w.MakeForm();
  EXPECT_FALSE(form->testAttribute(Qt::WA_Moved)) << "no position is asked for";
  form->show();
  ProcessEvents();
  form->MMButton14Click();
  ProcessEvents();
  form->MMButton15Click();
  ProcessEvents();
  EXPECT_FALSE(form->isFullScreen());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(form->pos().y(), screen.top()) << "back from full screen with the title bar on the screen";
}

TEST(ReaderSettings, NoSettingsFolderUntilTheFirstSave) {
  TShellWorld w;
  auto form = w.MakeForm();
  EXPECT_FALSE(QFile::exists(w.Paths.ConfigHome + "/Zerb eBooks"));
  form->close();
  EXPECT_TRUE(QFile::exists(w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini"));
}

// Settings and bookmarks that cannot be written are said, as a failed save is, with the file
// and the reason: the bookmarks once, at the first change that cannot be saved (the list keeps
// the changes for the session), the settings when the window closes.
TEST(ReaderSettings, SettingsAndBookmarksThatCannotBeWrittenAreSaid) {
  struct TCase {
    const char *Name;
    std::function<void(const QString &Folder)> Spoil; // given the settings folder
    // The reason after "The ... were not saved. " for the settings and for the bookmarks.
    std::function<QString(const QString &Folder)> Settings, Bookmarks;
  };
  const TCase cases[] = {
      {"the settings folder cannot be made: a file where a folder on its way should be",
       [](const QString &Folder) {
         QFile f(QFileInfo(Folder).path());
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
       },
       [](const QString &Folder) { return QString("Cannot create folder \"%1\". Not a directory").arg(Folder); },
       [](const QString &Folder) { return QString("Cannot create folder \"%1\". Not a directory").arg(Folder); }},
      {"the two files are folders",
       [](const QString &Folder) {
         ASSERT_TRUE(QDir().mkpath(Folder + "/fmreader.ini"));
         ASSERT_TRUE(QDir().mkpath(Folder + "/CustomBookmarks.ini"));
       },
       [](const QString &Folder) {
         return QString("Cannot open file \"%1/fmreader.ini\". Is a directory").arg(Folder);
       },
       [](const QString &Folder) {
         return QString("Cannot open file \"%1/CustomBookmarks.ini\". Is a directory").arg(Folder);
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TShellWorld w;
    const QString pub = w.Publication("book.fmp", "version = 4.0\n[note]\nid = 1\ntitle = A\ntype = rich-text\n");
    const QString folder = w.Paths.ConfigHome + "/Zerb eBooks";
    c.Spoil(folder);
    auto form = w.MakeForm({pub});
    form->show();
    ProcessEvents();
    ASSERT_TRUE(w.Messages.empty());
    form->FollowLink("folimark://id.1");
    form->MMButton4Click();
    form->MMButton4Click();
    EXPECT_EQ(form->vstBookmarks->topLevelItemCount(), 2) << "the list keeps what could not be saved";
    ASSERT_EQ(w.Messages.size(), 1u) << "said once";
    EXPECT_EQ(w.Messages[0].Kind, 1);
    EXPECT_EQ(w.Messages[0].Text, "The bookmarks were not saved. " + c.Bookmarks(folder) + ".");
    form->close();
    ASSERT_EQ(w.Messages.size(), 2u);
    EXPECT_EQ(w.Messages[1].Kind, 1);
    EXPECT_EQ(w.Messages[1].Text,
              "The settings (the window's place, the options, the open publication) were not saved. " +
                  c.Settings(folder) + ".");
  }
  // Closed by an end signal: the error output says it, no message box holds the end.
  TShellWorld w;
  QFile(w.Paths.ConfigHome).open(QIODevice::WriteOnly);
  auto form = w.MakeForm();
  form->show();
  ProcessEvents();
  form->EndingBySignal();
  testing::internal::CaptureStderr();
  form->close();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(w.Messages.empty());
  EXPECT_EQ(said, QString("The settings (the window's place, the options, the open publication) were not saved. Cannot "
                          "create folder \"%1/Zerb eBooks\". Not a directory.\n")
                      .arg(w.Paths.ConfigHome)
                      .toStdString());
}

// Root's reader in a home that is a shared sticky folder, where another user's folders
// ".config/Zerb eBooks" hold that user's settings and bookmarks: nothing is read from there (the
// window comes up with the defaults, no bookmark of that user's file), nothing is written there,
// and that is said once: in a message once the window is shown and on the error output, not again
// for a bookmark added or at close. The same folders in a home that is no shared folder are read.
// Needs the superuser to hand the folders to another user.
TEST(ReaderSettings, AnotherUsersSettingsFolderInASharedStickyHomeIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
  TShellWorld w;
  const QString home = QFileInfo(w.Dir.path()).canonicalFilePath() + "/home", config = home + "/.config",
                settings = config + "/Zerb eBooks";
  w.Paths.ConfigHome = config;
  const QString pub = w.Publication("book.fmp", "version = 4.0\n[note]\nid = 1\ntitle = A\ntype = rich-text\n");
  {
    // That user's session: a bookmark of the publication, then the window's place by hand.
    auto form = w.MakeForm({pub});
    form->FollowLink("folimark://id.1");
    form->MMButton4Click();
    form->close();
    QFile f(settings + "/fmreader.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Main]\nLeft=200\nTop=100\nWidth=333\nHeight=300\nThemeColor=255\nOpenDialog.FilterIndex=2\n");
  }
  ASSERT_TRUE(QFile::exists(settings + "/CustomBookmarks.ini"));
  QStringList theirs{config};
  for (QDirIterator it(config, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
       it.hasNext();)
    theirs << it.next();
  for (const QString &name : theirs) ASSERT_EQ(::lchown(name.toLocal8Bit().constData(), 65534, 65534), 0);
  const auto read = [&] {
    std::string r;
    for (const QString &name : theirs) r += name.toStdString() + ":" + Read(name) + "\n";
    return r;
  };
  const std::string before = read();
  const struct {
    const char *Name;
    mode_t Home;
    bool Read;
  } cases[] = {
      {"another user's folders in a shared sticky home", 01777, false},
      {"the same folders in a home that is no shared folder", 0755, true},
  };
  const QString said = QString("The settings (the window's place, the options, the open publication, the bookmarks) "
                               "are neither read nor saved. Cannot use folder \"%1\". The folder \"%2\" belongs to "
                               "another user and lies in the shared folder \"%3\"; nothing is written into it.")
                           .arg(settings, config, home);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(::chmod(home.toLocal8Bit().constData(), c.Home), 0);
    w.Messages.clear();
    testing::internal::CaptureStderr();
    auto form = w.MakeForm({pub});
    form->show();
    ProcessEvents();
    EXPECT_EQ(form->pos() == QPoint(200, 100), c.Read) << form->pos().x() << "," << form->pos().y();
    EXPECT_EQ(form->width() == 333, c.Read);
    EXPECT_EQ(form->ThemeColor() == 255, c.Read);
    EXPECT_EQ(form->OpenFilterIndex == 2, c.Read);
    EXPECT_EQ(form->vstBookmarks->topLevelItemCount(), c.Read ? 1 : 0);
    if (!c.Read) {
      ASSERT_EQ(w.Messages.size(), 1u);
      EXPECT_EQ(w.Messages[0].Kind, 1);
      EXPECT_EQ(w.Messages[0].Text, said);
      // Said once: not again when a bookmark is not saved, nor at close.
      form->FollowLink("folimark://id.1");
      form->MMButton4Click();
      EXPECT_EQ(form->vstBookmarks->topLevelItemCount(), 1);
    }
    form->close();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.Messages.size(), c.Read ? 0u : 1u);
    std::size_t told = 0;
    for (std::size_t at = errors.find(said.toStdString()); at != std::string::npos;
         at = errors.find(said.toStdString(), at + 1))
      ++told;
    EXPECT_EQ(told, c.Read ? 0u : 1u) << errors;
    if (!c.Read) EXPECT_EQ(read(), before) << "written into another user's folder";
  }
}

// A message at start shows over a window that has its title already, the one it keeps after
// the message: the publication's, when the settings folder is refused (another user's folder in
// a shared sticky home; needs the superuser to hand it over), or the reader's own name, when the
// file named cannot be opened and nothing is shown.
TEST(ReaderSettings, AMessageAtStartShowsOverTheTitledWindow) {
  const struct {
    const char *Name;
    bool Refused; // else a missing file is named
    const char *Title;
  } cases[] = {
      {"the settings folder refused", true, "Garden"},
      {"the file named cannot be opened", false, "Zerb eBook Reader"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Refused && ::geteuid() != 0) continue;
    TShellWorld w;
    const QString home = QFileInfo(w.Dir.path()).canonicalFilePath() + "/home", config = home + "/.config";
    w.Paths.ConfigHome = config;
    if (c.Refused) {
      ASSERT_TRUE(QDir().mkpath(config + "/Zerb eBooks"));
      for (const QString &name : {config, config + "/Zerb eBooks"})
        ASSERT_EQ(::lchown(name.toLocal8Bit().constData(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(home.toLocal8Bit().constData(), 01777), 0);
    }
    const QString file =
        c.Refused ? w.Publication("garden.fmp", "version = 4.0\n[options]\ntitle = Garden\n[note]\nid = 1\ntitle = "
                                                "A\ntype = rich-text\n")
                  : w.Dir.filePath("missing.fmp");
    std::unique_ptr<TMainReaderForm> form;
    QStringList shownOver;
    SetMessageBoxHook([&](int, const QString &Text) {
      shownOver << (form ? form->windowTitle() : QString("no window")) + ": " + Text.left(20);
      return mrOk;
    });
    testing::internal::CaptureStderr();
    form = w.MakeForm({file});
    form->show();
    ProcessEvents();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(shownOver.size(), 1);
    EXPECT_TRUE(shownOver[0].startsWith(QString(c.Title) + ": ")) << shownOver[0].toStdString();
    EXPECT_EQ(form->windowTitle(), c.Title);
    form.reset();
  }
}

// Under a umask of 000 the folders made for the settings ("home", ".config", "Zerb eBooks") are
// the user's alone and the settings files (the window's, the bookmarks, "Registry.ini") writable
// by no one else, new or replaced; an e-book the user saves keeps the umask's mode.
TEST(ReaderSettings, SettingsFoldersAndFilesAreTheUsersAloneWhateverTheUmask) {
  TShellWorld w;
  const QString home = w.Dir.filePath("home"), settings = home + "/.config/Zerb eBooks";
  w.Paths.ConfigHome = home + "/.config";
  const QString pub = w.Publication("book.fmp", "version = 4.0\n[note]\nid = 1\ntitle = A\ntype = rich-text\n");
  const TUmask open(0);
  for (const mode_t before : {mode_t(0), mode_t(0666)}) {
    SCOPED_TRACE(before ? "files replaced" : "new files");
    if (before)
      for (const char *file : {"/fmreader.ini", "/CustomBookmarks.ini", "/Registry.ini"})
        ASSERT_EQ(::chmod((settings + file).toLocal8Bit().constData(), before), 0);
    auto form = w.MakeForm({pub});
    form->show();
    ProcessEvents();
    form->FollowLink("folimark://id.1");
    form->MMButton4Click();
    form->SetThemeColor(before ? 0x00C0FFEE : 0x00BEEF00);
    w.Dialogs.Next = w.Dir.filePath(before ? "again.exe" : "book.exe");
    form->TBItem18Click();
    form->close();
    WriteLastParams(w.Paths, {pub, before ? "-nosplash" : ""});
    EXPECT_TRUE(w.Messages.size() == 1 && w.Messages[0].Kind == 2) << "only the e-book's message";
    w.Messages.clear();
    for (const QString &folder : {home, home + "/.config", settings})
      EXPECT_EQ(ModeOf(folder), 0700u) << folder.toStdString();
    for (const char *file : {"/fmreader.ini", "/CustomBookmarks.ini", "/Registry.ini"})
      EXPECT_EQ(ModeOf(settings + file), 0644u) << file;
    EXPECT_EQ(ModeOf(w.Dialogs.Next), 0777u) << "the e-book";
  }
}

} // namespace
