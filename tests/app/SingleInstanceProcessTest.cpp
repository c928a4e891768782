// The reader started twice, as real processes: the second start hands its arguments to the
// running window and ends with 0 without a window; a killed instance never blocks a start.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

#include "app/ExeTrailer.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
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

std::unique_ptr<QProcess> StartReader(const TShellWorld &W, const QStringList &Args,
                                      const QString &Program = FMREADER_BIN) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", W.Paths.RuntimeDir);
  env.insert("XDG_CONFIG_HOME", W.Paths.ConfigHome);
  env.insert("XDG_DATA_HOME", W.Paths.DataHome);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p->setProcessEnvironment(env);
  p->setWorkingDirectory(W.Dir.path());
  p->start(Program, Args);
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
    EXPECT_EQ(form->cbAdvSearchFor->text(), c.Search);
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

// The running instance of the tests: a form of this process that takes what later starts hand over.
struct TRunningReader {
  explicit TRunningReader(TShellWorld &W, const QString &Publication)
      : Form(W.MakeForm({Publication})), Instance("fmreader.mutex", W.Paths.RuntimeDir) {
    Form->show();
    ProcessEvents();
    Started = Instance.Start({Publication}) == TSingleInstance::siPrimary;
    QObject::connect(&Instance, &TSingleInstance::ParamsReceived, Form.get(), &TMainReaderForm::HandleInstanceParams);
  }
  std::unique_ptr<TMainReaderForm> Form;
  TSingleInstance Instance;
  bool Started = false;
};

TEST(SingleInstanceProcess, ANameThatIsNoUtf8IsHandedOverAsAFile) {
  TShellWorld w;
  TRunningReader first(w, w.Publication("garden.fmp", Garden));
  ASSERT_TRUE(first.Started);
  const QString other = w.Publication("other.fmp", "version = 4.0\nfirst-note = 9\n[options]\ntitle = Other\n"
                                                   "[note]\nid = 9\ntitle = Only\ntype = rich-text\n");
  // "autre-\xE9t\xE9.fmp" in Latin-1: the name reaches the program only as bytes.
  TByteNamedFiles odd;
  ASSERT_EQ(
      ::rename(other.toLocal8Bit().constData(), odd.Add(w.Dir.path().toStdString() + "/autre-\xE9t\xE9.fmp").c_str()),
      0);
  auto second = StartReader(w, {"-c", "exec \"$0\" \"$(printf 'autre-\\351t\\351.fmp')\"", FMREADER_BIN}, "bash");
  ASSERT_TRUE(WaitForExit(*second));
  EXPECT_EQ(second->exitCode(), 0);
  ProcessEvents();
  EXPECT_EQ(first.Form->windowTitle(), "Other");
  EXPECT_EQ(FocusedTitle(*first.Form), "Only");
  for (const auto &m : w.Messages) ADD_FAILURE() << m.Text.toStdString();
}

TEST(SingleInstanceProcess, AnOversizeRequestIsRefusedWithAMessageAndOpensNoWindow) {
  TShellWorld w;
  TRunningReader first(w, w.Publication("garden.fmp", Garden));
  ASSERT_TRUE(first.Started);
  QSignalSpy got(&first.Instance, &TSingleInstance::ParamsReceived);
  QStringList many{"-goto", "Herbs"};
  for (int i = 0; i < TSingleInstance::MaxArguments; ++i) many << "x";
  auto second = StartReader(w, many);
  // The refusal is written out and shown in the error box, which waits for the user.
  QElapsedTimer t;
  t.start();
  QByteArray err;
  while (!err.contains("cannot take this request") && second->state() != QProcess::NotRunning && t.elapsed() < 15000) {
    QTest::qWait(20);
    err += second->readAllStandardError();
  }
  EXPECT_TRUE(err.contains("The running reader cannot take this request: it has more than 256 arguments"))
      << err.toStdString();
  ProcessEvents();
  EXPECT_EQ(got.count(), 0);
  EXPECT_EQ(FocusedTitle(*first.Form), "Compost");
  second->kill();
  second->waitForFinished(5000);
}

TEST(SingleInstanceProcess, AFifoInPlaceOfTheSettingsFilesHoldsNoStart) {
  TShellWorld w;
  const QString garden = w.Publication("garden.fmp", Garden);
  const QString folder = w.Paths.ConfigHome + "/Zerb eBooks";
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const char *name : {"/Registry.ini", "/fmreader.ini"})
    ASSERT_EQ(::mkfifo((folder + name).toLocal8Bit().constData(), 0600), 0);
  // The first start comes up and takes what a later start hands over (its event loop runs only
  // once its window has read the settings); the later one ends at once.
  auto first = StartReader(w, {garden, "-nosplash"});
  TSingleInstance probe("fmreader.mutex", w.Paths.RuntimeDir);
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(probe.SocketPath()) && t.elapsed() < 15000) QTest::qWait(20);
  ASSERT_TRUE(QFile::exists(probe.SocketPath()));
  auto second = StartReader(w, {"-goto", "Herbs"});
  EXPECT_TRUE(WaitForExit(*second)) << "the later start waits on the settings";
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(second->readAllStandardError().contains("Registry.ini\". Not a regular file"));
  first->kill();
  first->waitForFinished(5000);
  EXPECT_TRUE(first->readAllStandardError().contains("fmreader.ini\". Not a regular file"));
  struct stat st {};
  for (const char *name : {"/Registry.ini", "/fmreader.ini"}) {
    ASSERT_EQ(::lstat((folder + name).toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
  }
}

// The names of an ELF file's sections (empty when it is no 64-bit little-endian ELF file).
std::vector<std::string> ElfSectionNames(const std::string &Bytes) {
  if (Bytes.size() < 64 ||
      Bytes.compare(0, 4,
                    "\x7F"
                    "ELF") != 0 ||
      Bytes[4] != 2 || Bytes[5] != 1)
    return {};
  const auto u16 = [&](std::size_t At) { return plat::GetLE<uint16_t>(Bytes.data() + At); };
  const auto u32 = [&](std::size_t At) { return plat::GetLE<uint32_t>(Bytes.data() + At); };
  const auto u64 = [&](std::size_t At) { return plat::GetLE<uint64_t>(Bytes.data() + At); };
  const uint64_t table = u64(0x28);
  const uint16_t entry = u16(0x3A), count = u16(0x3C), names = u16(0x3E);
  if (entry < 64 || names >= count || table + uint64_t(entry) * count > Bytes.size()) return {};
  const uint64_t strings = u64(table + uint64_t(entry) * names + 0x18);
  std::vector<std::string> out;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = strings + u32(table + uint64_t(entry) * i);
    if (at >= Bytes.size()) return {};
    out.emplace_back(Bytes.c_str() + at);
  }
  return out;
}

// "Save as an EXE..." copies the running reader: it carries no debug information (kept apart,
// beside it), so an e-book is the reader's few megabytes plus its publication.
TEST(SingleInstanceProcess, TheReaderThatEbooksAreWrittenFromCarriesNoDebugInformation) {
  const std::string reader = plat::ReadFileBytes(FMREADER_BIN);
  const std::vector<std::string> sections = ElfSectionNames(reader);
  ASSERT_FALSE(sections.empty());
  EXPECT_NE(std::find(sections.begin(), sections.end(), ".text"), sections.end());
  for (const std::string &name : sections) EXPECT_FALSE(name.starts_with(".debug")) << name;
#ifndef FM_SANITIZED_BUILD // the sanitizers' instrumentation makes the reader several times larger
  EXPECT_LT(reader.size(), 40u << 20);
#endif
}

// An e-book written from the reader itself and started as a process: the system names its
// image by a link, yet "-build_lexicon" writes the index files beside the e-book, named after
// it, with no error.
TEST(SingleInstanceProcess, AnEbookBuildsItsIndexFilesBesideItself) {
  TShellWorld w;
  const QString pub = w.Publication("garden.fmp", Garden + R"(body-format = rtf
body = text:{\\rtf1\\ansi Herbs like sun and water.\\par}
)");
  const QString book = w.Dir.filePath("garden-book");
  SaveAppendedPublication(FMREADER_BIN, pub.toStdString(), book.toStdString());
  auto p = StartReader(w, {"-build_lexicon", "-nosplash"}, book);
  const QString word = w.Dir.filePath("garden-book.fk_wrd"), lex = w.Dir.filePath("garden-book.fk_lex");
  QElapsedTimer t;
  t.start();
  while (!(QFile::exists(word) && QFile::exists(lex)) && p->state() != QProcess::NotRunning && t.elapsed() < 30000)
    QTest::qWait(50);
  EXPECT_TRUE(QFile::exists(word));
  EXPECT_TRUE(QFile::exists(lex));
  EXPECT_EQ(p->state(), QProcess::Running);
  p->kill();
  p->waitForFinished(5000);
}

} // namespace
