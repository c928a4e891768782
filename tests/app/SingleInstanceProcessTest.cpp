// The reader started twice, as real processes: the second start hands its arguments to the
// running window and ends with 0 without a window; a killed instance never blocks a start.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "platform/ui/SingleInstance.h"
#include "platform/ui/zerbRegistry.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

const std::string Garden = R"(
version = 4.0
first-note = 3
[options]
title = Garden
search = 1
[note]
id = 1
title = Ground
type = map
[note]
level = 1
id = 2
title = Soil
type = rich-text
[note]
level = 1
id = 3
title = Compost
type = rich-text
[note]
id = 4
title = Herbs
type = rich-text
)";

std::unique_ptr<QProcess> StartReader(const TShellWorld &W, const QStringList &Args) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", W.Paths.RuntimeDir);
  env.insert("XDG_CONFIG_HOME", W.Paths.ConfigHome);
  env.insert("XDG_DATA_HOME", W.Paths.DataHome);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p->setProcessEnvironment(env);
  p->setWorkingDirectory(W.Dir.path());
  p->start(FMREADER_BIN, Args);
  EXPECT_TRUE(p->waitForStarted(10000));
  return p;
}

// Waits while serving this process's events (the running instance lives here).
bool WaitForExit(QProcess &P, int TimeoutMs = 15000) {
  QElapsedTimer t;
  t.start();
  while (P.state() != QProcess::NotRunning && t.elapsed() < TimeoutMs) QTest::qWait(20);
  return P.state() == QProcess::NotRunning;
}

TEST(SingleInstanceProcess, SecondStartHandsOverAndEnds) {
  TShellWorld w;
  const QString garden = w.Publication("garden.fmp", Garden);
  const QString other = w.Publication("other.fmp", "version = 4.0\nfirst-note = 9\n[options]\ntitle = Other\n"
                                                   "[note]\nid = 9\ntitle = Only\ntype = rich-text\n");
  auto form = w.MakeForm({garden});
  form->show();
  ProcessEvents();
  TSingleInstance instance("fmreader.mutex", w.Paths.RuntimeDir);
  ASSERT_EQ(instance.Start({garden}), TSingleInstance::siPrimary);
  QObject::connect(&instance, &TSingleInstance::ParamsReceived, form.get(), &TMainReaderForm::HandleInstanceParams);

  const struct {
    QStringList Args;
    QString Focused;
    int Tab;
    QString Search;
    QString Caption;
  } cases[] = {
      {{"-goto", "Herbs"}, "Herbs", 0, "", "Garden"},
      {{"-id", "2"}, "Soil", 0, "", "Garden"},
      {{"-search", "compost heap"}, "Soil", 2, "compost heap", "Garden"},
      {{"other.fmp"}, "Only", 0, "compost heap", "Other"}, // relative to the second start's folder
  };
  for (const auto &c : cases) {
    auto second = StartReader(w, c.Args);
    ASSERT_TRUE(WaitForExit(*second)) << c.Args.join(' ').toStdString();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ProcessEvents();
    EXPECT_EQ(FocusedTitle(*form), c.Focused) << c.Args.join(' ').toStdString();
    EXPECT_EQ(form->Navigator->currentIndex(), c.Tab);
    EXPECT_EQ(form->SearchEdit->text(), c.Search);
    EXPECT_EQ(form->windowTitle(), c.Caption);
  }
  // The hand-over text is also kept where the running instance of old looked for it.
  TzerbRegistry reg(w.Paths.ConfigHome + "/Zerb eBooks/Registry.ini");
  ASSERT_TRUE(reg.OpenSection("Software\\Zerb\\eBook Reader\\"));
  EXPECT_EQ(reg.ReadStr("LastParams"), other.toStdString() + " ");
  EXPECT_TRUE(w.Messages.empty());
}

TEST(SingleInstanceProcess, KilledInstanceDoesNotBlockTheNextStart) {
  TShellWorld w;
  const QString garden = w.Publication("garden.fmp", Garden);
  auto first = StartReader(w, {garden, "-nosplash"});
  TSingleInstance probe("fmreader.mutex", w.Paths.RuntimeDir);
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(probe.SocketPath()) && t.elapsed() < 15000) QTest::qWait(20);
  ASSERT_TRUE(QFile::exists(probe.SocketPath()));
  first->kill();
  ASSERT_TRUE(first->waitForFinished(5000));
  ASSERT_TRUE(QFile::exists(probe.SocketPath())) << "the killed instance leaves its socket file";

  auto next = StartReader(w, {garden, "-nosplash"});
  EXPECT_FALSE(next->waitForFinished(1500)) << "the new start runs as the instance";
  auto third = StartReader(w, {"-goto", "Herbs"});
  EXPECT_TRUE(WaitForExit(*third));
  EXPECT_EQ(third->exitCode(), 0) << "and takes the next start's arguments";
  next->kill();
  next->waitForFinished(5000);
}

} // namespace
