// Single instance: the wire form, and real processes. This test program doubles as the other
// process: started with FM_SI_PROBE set it runs one instance and reports what it saw.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include "platform/ui/FileNames.h"
#include "platform/ui/SingleInstance.h"

namespace {

// Probe: FM_SI_PROBE=<runtime dir>, arguments after "--". Prints "primary", "handed-over" or
// "standalone"; a primary then prints each handed-over argument list on one line (joined by
// "|") and ends after FM_SI_PROBE_WAIT ms.
int RunProbe(int Argc, char **Argv) {
  QCoreApplication app(Argc, Argv);
  QStringList args = app.arguments().mid(1);
  TSingleInstance instance("probe.mutex", qEnvironmentVariable("FM_SI_PROBE"));
  const auto role = instance.Start(args);
  const char *names[] = {"primary", "handed-over", "standalone", "refused"};
  std::printf("%s\n", names[role]);
  std::fflush(stdout);
  if (role != TSingleInstance::siPrimary) return 0;
  QObject::connect(&instance, &TSingleInstance::ParamsReceived, [](const QStringList &A) {
    std::printf("got:%s\n", A.join('|').toUtf8().constData());
    std::fflush(stdout);
  });
  QTimer::singleShot(qEnvironmentVariableIntValue("FM_SI_PROBE_WAIT"), &app, &QCoreApplication::quit);
  return app.exec();
}

struct TProbeHook {
  TProbeHook() {
    if (!qEnvironmentVariableIsSet("FM_SI_PROBE")) return;
    // The program's own arguments are not reachable before main; /proc has them.
    QFile f("/proc/self/cmdline");
    f.open(QIODevice::ReadOnly);
    static QList<QByteArray> parts = f.readAll().split('\0');
    static std::vector<char *> argv;
    for (auto &p : parts)
      if (!p.isEmpty()) argv.push_back(p.data());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    std::exit(RunProbe(argc, argv.data()));
  }
} gProbeHook;

QProcess *StartProbe(const QString &Dir, const QStringList &Args, int WaitMs) {
  auto *p = new QProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FM_SI_PROBE", Dir);
  env.insert("FM_SI_PROBE_WAIT", QString::number(WaitMs));
  p->setProcessEnvironment(env);
  p->start(QCoreApplication::applicationFilePath(), Args);
  return p;
}

QString ReadLine(QProcess *P, int TimeoutMs = 10000) {
  while (!P->canReadLine())
    if (!P->waitForReadyRead(TimeoutMs)) return "<timeout>";
  return QString::fromUtf8(P->readLine()).trimmed();
}

TEST(SingleInstance, WireFormRoundTripsAndRejectsMalformedMessages) {
  const QStringList args{"-goto", "Tomatoes and herbs", "", "ünïcode"};
  const QByteArray wire = TSingleInstance::EncodeArguments(args);
  QStringList out;
  bool complete = false;
  ASSERT_TRUE(TSingleInstance::DecodeArguments(wire, out, complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(out, args);
  for (qsizetype cut = 0; cut < wire.size(); ++cut) {
    ASSERT_TRUE(TSingleInstance::DecodeArguments(wire.left(cut), out, complete)) << cut;
    EXPECT_FALSE(complete) << cut;
  }
  EXPECT_FALSE(TSingleInstance::DecodeArguments(wire + "x", out, complete)) << "trailing bytes";
  EXPECT_FALSE(TSingleInstance::DecodeArguments(QByteArray("\xff\xff\xff\x7f", 4), out, complete)) << "count";
  EXPECT_FALSE(TSingleInstance::DecodeArguments(QByteArray("\x01\0\0\0\xff\xff\xff\xff", 8), out, complete))
      << "length";

  // A file name that is no valid UTF-8 travels as its bytes.
  const QStringList odd{plat::DecodeFileName("/books/caf\xE9.fmp")};
  const QByteArray oddWire = TSingleInstance::EncodeArguments(odd);
  EXPECT_TRUE(oddWire.endsWith("/books/caf\xE9.fmp"));
  ASSERT_TRUE(TSingleInstance::DecodeArguments(oddWire, out, complete));
  EXPECT_EQ(out, odd);
  EXPECT_EQ(plat::EncodeFileName(out.value(0)), "/books/caf\xE9.fmp");
}

// Serves this thread's events for Ms milliseconds (the running instance lives here).
void Serve(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

TEST(SingleInstance, ALaterStartThatGaveUpWaitingIsNeverActedOn) {
  QTemporaryDir dir;
  TSingleInstance first("probe.mutex", dir.path());
  ASSERT_EQ(first.Start({}), TSingleInstance::siPrimary);
  QSignalSpy got(&first, &TSingleInstance::ParamsReceived);
  // The first is busy (this thread waits inside the later start): the later start gives up
  // and runs alone; the first, free again, finds the request and leaves it.
  TSingleInstance later("probe.mutex", dir.path());
  EXPECT_EQ(later.Start({"book.fmp"}, 300), TSingleInstance::siStandalone);
  Serve(500);
  EXPECT_EQ(got.count(), 0) << "both acted on one start";
}

TEST(SingleInstance, OversizeRequestsAreRefusedAndSaySo) {
  QTemporaryDir dir;
  TSingleInstance first("probe.mutex", dir.path());
  ASSERT_EQ(first.Start({}), TSingleInstance::siPrimary);
  QSignalSpy got(&first, &TSingleInstance::ParamsReceived);
  QStringList many;
  for (int i = 0; i <= TSingleInstance::MaxArguments; ++i) many << QString::number(i);
  const QStringList cases[] = {many, {"-goto", QString(TSingleInstance::MaxMessageBytes, 'x')}};
  for (const QStringList &args : cases) {
    EXPECT_FALSE(TSingleInstance::WithinLimits(args));
    TSingleInstance later("probe.mutex", dir.path());
    EXPECT_EQ(later.Start(args, 2000), TSingleInstance::siRefused) << args.size();
  }
  EXPECT_TRUE(TSingleInstance::WithinLimits(many.mid(1)));
  // A request beyond the limits that arrives anyway is answered with a refusal, not dropped.
  QLocalSocket raw;
  raw.connectToServer(first.SocketPath());
  ASSERT_TRUE(raw.waitForConnected(2000));
  raw.write(QByteArray("\xff\xff\xff\x7f", 4));
  raw.flush();
  QElapsedTimer t;
  t.start();
  while (raw.bytesAvailable() < 1 && t.elapsed() < 5000) Serve(20);
  EXPECT_EQ(raw.read(1), "\2");
  Serve(100);
  EXPECT_EQ(got.count(), 0);
}

TEST(SingleInstance, SecondProcessHandsItsArgumentsToTheFirst) {
  QTemporaryDir dir;
  std::unique_ptr<QProcess> first(StartProbe(dir.path(), {}, 60000));
  ASSERT_EQ(ReadLine(first.get()), "primary");
  std::unique_ptr<QProcess> second(StartProbe(dir.path(), {"-goto", "Two words"}, 0));
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), "handed-over");
  EXPECT_EQ(ReadLine(first.get()), "got:-goto|Two words");
  first->kill();
  first->waitForFinished(5000);
}

TEST(SingleInstance, KilledInstanceNeverBlocksTheNextStart) {
  QTemporaryDir dir;
  std::unique_ptr<QProcess> first(StartProbe(dir.path(), {}, 60000));
  ASSERT_EQ(ReadLine(first.get()), "primary");
  first->kill(); // leaves the lock file and the socket file behind
  first->waitForFinished(5000);
  TSingleInstance probe("probe.mutex", dir.path());
  ASSERT_TRUE(QFile::exists(probe.LockPath()));
  ASSERT_TRUE(QFile::exists(probe.SocketPath()));

  std::unique_ptr<QProcess> next(StartProbe(dir.path(), {}, 60000));
  EXPECT_EQ(ReadLine(next.get()), "primary");
  std::unique_ptr<QProcess> third(StartProbe(dir.path(), {"x"}, 0));
  ASSERT_TRUE(third->waitForFinished(10000));
  EXPECT_EQ(QString::fromUtf8(third->readAllStandardOutput()).trimmed(), "handed-over");
  EXPECT_EQ(ReadLine(next.get()), "got:x");
  next->kill();
  next->waitForFinished(5000);
}

TEST(SingleInstance, WithoutARuntimeFolderTheProgramRunsAlone) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  TSingleInstance instance("probe.mutex", dir.filePath("file/run"));
  EXPECT_EQ(instance.Start({"-goto", "x"}), TSingleInstance::siStandalone);
}

TEST(SingleInstance, SocketFolderIsPrivate) {
  QTemporaryDir dir;
  const QString runtime = dir.filePath("run");
  TSingleInstance instance("probe.mutex", runtime);
  ASSERT_EQ(instance.Start({}), TSingleInstance::siPrimary);
  EXPECT_EQ(QFile::permissions(runtime) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
  EXPECT_TRUE(instance.SocketPath().startsWith(runtime + "/probe.mutex-"));
}

// A runtime folder that is there already is used only when it is exactly a folder of this
// user with mode 0700: a link (to a folder someone else planted, or one of this user) or a
// folder with other bits makes the program run alone, and nothing it points to changes.
TEST(SingleInstance, ARuntimeFolderThatIsNotExactlyPrivateIsRefusedAndLeftAlone) {
  QTemporaryDir dir;
  const QByteArray target = QFile::encodeName(dir.filePath("target"));
  const struct {
    const char *Name;
    mode_t TargetMode;
    bool Link;
    TSingleInstance::TRole Role;
  } cases[] = {
      {"a link to an open folder", 0755, true, TSingleInstance::siStandalone},
      {"a link to a private folder", 0700, true, TSingleInstance::siStandalone},
      {"an open folder", 0755, false, TSingleInstance::siStandalone},
      {"a folder others may enter", 0711, false, TSingleInstance::siStandalone},
      {"a private folder", 0700, false, TSingleInstance::siPrimary},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString runtime = dir.filePath("run");
    ::unlink(QFile::encodeName(runtime).constData());
    ::rmdir(QFile::encodeName(runtime).constData());
    ::rmdir(target.constData());
    ASSERT_EQ(::mkdir(target.constData(), 0700), 0);
    ASSERT_EQ(::chmod(target.constData(), c.TargetMode), 0);
    if (c.Link) ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(runtime).constData()), 0);
    else ASSERT_EQ(::rename(target.constData(), QFile::encodeName(runtime).constData()), 0);
    {
      TSingleInstance instance("probe.mutex", runtime);
      EXPECT_EQ(instance.Start({}), c.Role);
    }
    struct stat st {};
    ASSERT_EQ(::stat(c.Link ? target.constData() : QFile::encodeName(runtime).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.TargetMode) << "the mode was changed";
    if (c.Link) EXPECT_TRUE(QDir(QString::fromLocal8Bit(target)).isEmpty()) << "files were made through the link";
  }
}

} // namespace
