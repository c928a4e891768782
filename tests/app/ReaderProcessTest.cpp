// The reader as a real process: what its start switches do (unknown ones passed over, Qt's own
// options taken by Qt, "--" before file names), and the end signals, which close the window as
// a user's close does, so that the settings of the session are saved.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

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
// end signals are in place by then).
struct TReaderProcess {
  TReaderProcess(const TShellWorld &W, const QStringList &Args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", W.Paths.RuntimeDir);
    env.insert("XDG_CONFIG_HOME", W.Paths.ConfigHome);
    env.insert("XDG_DATA_HOME", W.Paths.DataHome);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    P.setProcessEnvironment(env);
    P.setWorkingDirectory(W.Dir.path());
    P.start(FMREADER_BIN, Args);
    P.waitForStarted(10000);
    TSingleInstance probe("fmreader.mutex", W.Paths.RuntimeDir);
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

// The window's settings as the reader saved them ("" when there are none).
QString SavedSetting(const TShellWorld &W, const char *Name) {
  TzerbRegistry reg(W.Paths.ConfigHome + "/Zerb eBooks/fmreader.ini");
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

} // namespace
