// The reader as a real process: what its start switches do (unknown ones passed over, Qt's own
// options taken by Qt, "--" before file names), and the end signals, which close the window as
// a user's close does, so that the settings of the session are saved.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

#include "app/ReaderTexts.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/zerbRegistry.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

const std::string Garden = R"(
version = 4.0
first-note = 2
[options]
title = Garden
[note]
id = 1
title = Ground
type = rich-text
[note]
id = 2
title = Herbs
type = rich-text
)";

// A reader started in W's folders without a screen; Ready once it runs as the instance (its
// end signals are in place by then). Program: the reader under another name (a link to it);
// Home: the home folder, whose data folder then stands for W's.
struct TReaderProcess {
  TReaderProcess(const TShellWorld &W, const QStringList &Args, const QString &Program = FMREADER_BIN,
                 const QString &Home = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", W.Paths.RuntimeDir);
    env.insert("XDG_CONFIG_HOME", W.Paths.ConfigHome);
    if (Home.isEmpty()) {
      env.insert("XDG_DATA_HOME", W.Paths.DataHome);
    } else {
      env.remove("XDG_DATA_HOME");
      env.insert("HOME", Home);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    P.setProcessEnvironment(env);
    P.setWorkingDirectory(W.Dir.path());
    P.start(Program, Args);
    P.waitForStarted(10000);
    TSingleInstance probe(QFileInfo(Program).fileName().toLower() + ".mutex", W.Paths.RuntimeDir);
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(probe.SocketPath()) && P.state() == QProcess::Running && t.elapsed() < 20000)
      QTest::qWait(20);
    Ready = P.state() == QProcess::Running && QFile::exists(probe.SocketPath());
  }
  ~TReaderProcess() {
    if (P.state() != QProcess::NotRunning) {
      P.kill();
      P.waitForFinished(5000);
    }
  }
  // Sends Signal and waits for the end.
  bool EndWith(int Signal) {
    ::kill(static_cast<pid_t>(P.processId()), Signal);
    return P.waitForFinished(20000);
  }
  QProcess P;
  bool Ready = false;
};

// The window's settings as the reader saved them ("" when there are none); Program: the
// reader's name, which names its settings file.
QString SavedSetting(const TShellWorld &W, const char *Name, const QString &Program = "fmreader") {
  TzerbRegistry reg(W.Paths.ConfigHome + "/Zerb eBooks/" + Program + ".ini");
  if (!reg.OpenSection(SSettingsSection) || !reg.HasValue(Name)) return {};
  return QString::fromStdString(reg.ReadStr(Name));
}

// Unknown switches are named on the error output and passed over; Qt's options reach Qt in
// their spellings; a name after "--", or one beginning with a dash that names a file, opens.
// The stock-named reader shows its splash for "-NOSPLASH" and starts.
TEST(StartUp, UnknownSwitchesArePassedOverAndQtOptionsReachQt) {
  const struct {
    QStringList Args;
    QString Opened; // the file the window opened (relative to the world's folder)
    QStringList Unknown;
    QString QtSays; // how Qt shows it got a style it does not have
  } cases[] = {
      {{"-NOSPLASH", "garden.fmp"}, "garden.fmp", {"-NOSPLASH"}, ""},
      {{"-bogus", "garden.fmp", "-other"}, "garden.fmp", {"-bogus", "-other"}, ""},
      {{"-style=fusion", "-nosplash", "garden.fmp"}, "garden.fmp", {}, ""},
      {{"--style", "fusion", "-reverse", "--qwindowtitle", "x", "garden.fmp", "-nosplash"}, "garden.fmp", {}, ""},
      {{"-style=nostyle1", "-nosplash", "garden.fmp"}, "garden.fmp", {}, "'nostyle1'"},
      {{"--style", "nostyle2", "-nosplash", "garden.fmp"}, "garden.fmp", {}, "'nostyle2'"},
      {{"--style=nostyle3", "-nosplash", "garden.fmp"}, "garden.fmp", {}, "'nostyle3'"},
      {{"-nosplash", "--", "-garden.fmp"}, "-garden.fmp", {}, ""},
      {{"-nosplash", "--", "--"}, "--", {}, ""},
      {{"-garden.fmp", "-nosplash"}, "-garden.fmp", {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    TShellWorld w;
    const QString garden = w.Publication("garden.fmp", Garden);
    QFile::copy(garden, w.Dir.filePath("-garden.fmp"));
    QFile::copy(garden, w.Dir.filePath("--"));
    TReaderProcess r(w, c.Args);
    ASSERT_TRUE(r.Ready) << r.P.readAllStandardError().toStdString();
    ASSERT_TRUE(r.EndWith(SIGTERM));
    EXPECT_EQ(r.P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.P.exitCode(), 0);
    EXPECT_EQ(SavedSetting(w, "OpenFilename"), w.Dir.filePath(c.Opened));
    const QString err = QString::fromLocal8Bit(r.P.readAllStandardError());
    for (const QString &u : c.Unknown)
      EXPECT_TRUE(err.contains(QString(SUnknownSwitch).arg("fmreader", u))) << err.toStdString();
    EXPECT_EQ(err.count("unknown switch"), c.Unknown.size()) << err.toStdString();
    // Qt names the style it was given (and goes on with its own).
    if (!c.QtSays.isEmpty()) EXPECT_TRUE(err.contains(c.QtSays)) << err.toStdString();
  }
}

// SIGTERM, SIGINT and SIGHUP close the window as the user's close does: the session's settings
// are saved (the file it opened, its place), also while a message box is open, and the reader
// ends with status 0.
TEST(StartUp, EndSignalsCloseTheWindowAndKeepTheSettings) {
  const struct {
    int Signal;
    QStringList Switches;
    int WaitMs; // after the reader runs as the instance
  } cases[] = {
      {SIGTERM, {}, 1500},
      {SIGINT, {}, 1500},
      {SIGHUP, {}, 1500},
      {SIGTERM, {"-goto", "No such note"}, 1500}, // a message box is open
      {SIGTERM, {"-goto", "No such note"}, 0},    // the box comes after the signal
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Signal);
    SCOPED_TRACE(c.WaitMs);
    SCOPED_TRACE(c.Switches.join(' ').toStdString());
    TShellWorld w;
    const QString garden = w.Publication("garden.fmp", Garden);
    {
      // The settings of an earlier session.
      QDir().mkpath(w.Paths.ConfigHome + "/Zerb eBooks");
      TzerbRegistry reg(w.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini");
      ASSERT_TRUE(reg.OpenSection(SSettingsSection));
      reg.WriteStr("OpenFilename", "/earlier/book.fmp");
      reg.WriteInt("ThemeColor", 3);
    }
    TReaderProcess r(w, QStringList{garden, "-nosplash"} + c.Switches);
    ASSERT_TRUE(r.Ready) << r.P.readAllStandardError().toStdString();
    QTest::qWait(c.WaitMs); // the window is up (and the message box over it)
    ASSERT_TRUE(r.EndWith(c.Signal));
    EXPECT_EQ(r.P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.P.exitCode(), 0);
    EXPECT_EQ(SavedSetting(w, "OpenFilename"), garden);
    EXPECT_EQ(SavedSetting(w, "ThemeColor"), "3");
    EXPECT_FALSE(SavedSetting(w, "Width").isEmpty());
  }
}

// "-register" of a renamed reader whose files cannot be written: a FIFO where the type's
// package goes is neither read nor waited on, a folder at a file's name and a file where a
// folder goes are refused alike. Nothing is registered, the reason is said on the error output,
// and the reader starts and ends as usual.
TEST(StartUp, RegistrationThatCannotWriteIsSkippedAndTheReaderStarts) {
  const struct {
    const char *Planted; // under the home folder
    const char *Kind;    // "fifo", "folder" or "file"
    const char *Reason;
  } cases[] = {
      {".local/share/mime/packages/zerb-folimark.xml", "fifo", "Not a regular file"},
      {".local/share/applications/my-garden.desktop", "fifo", "Not a regular file"},
      {".local/share/applications/my-garden.desktop", "folder", "Is a directory"},
      {".local/share/mime/packages", "file", "Not a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " at " + c.Planted);
    TShellWorld w;
    const QString garden = w.Publication("garden.fmp", Garden);
    const QString home = w.Dir.filePath("home");
    const QString planted = home + "/" + c.Planted;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(planted).absolutePath()));
    const QString kind = c.Kind;
    if (kind == "fifo") ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
    if (kind == "folder") ASSERT_TRUE(QDir().mkpath(planted));
    if (kind == "file") ASSERT_TRUE(QFile(planted).open(QIODevice::WriteOnly));
    const QString renamed = w.Dir.filePath("My Garden");
    ASSERT_TRUE(QFile::link(FMREADER_BIN, renamed));
    TReaderProcess r(w, {"-register", "-nosplash", garden}, renamed, home);
    ASSERT_TRUE(r.Ready) << r.P.readAllStandardError().toStdString();
    // A reader held at the registration never takes the end signal.
    if (!r.EndWith(SIGTERM)) {
      ADD_FAILURE() << "the reader does not end";
      continue;
    }
    EXPECT_EQ(r.P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.P.exitCode(), 0);
    EXPECT_EQ(SavedSetting(w, "OpenFilename", "My Garden"), garden);
    const QString err = QString::fromLocal8Bit(r.P.readAllStandardError());
    EXPECT_TRUE(err.contains("My Garden: the file type is not registered: ")) << err.toStdString();
    EXPECT_TRUE(err.contains(c.Reason)) << err.toStdString();
    // Nothing registered, and what was planted is still there as it was.
    EXPECT_FALSE(QFileInfo(home + "/.local/share/mime/packages/zerb-folimark.xml").isFile());
    EXPECT_FALSE(QFileInfo(home + "/.local/share/applications/my-garden.desktop").isFile());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &st), 0);
    EXPECT_TRUE(kind == "fifo" ? S_ISFIFO(st.st_mode) : kind == "folder" ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  }
}

} // namespace
