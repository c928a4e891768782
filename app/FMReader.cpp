// The program's start: one instance per executable name (a second one hands its arguments over
// and quits), the stock splash, then the main window.
#include "app/FMReader.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/EndSignals.h"
#include "app/ReaderApplication.h"
#include "app/ReaderTexts.h"
#include "app/uMainReaderForm.h"
#include "app/ufmDynaMess.h"
#include "dbengine/sql/ACRSessionComponent.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/zerbRegistry.h"

#include <cstdio>
#include <vector>
#include <sys/stat.h>

QString RegistryFileName(const TAppPaths &Paths, bool Create) {
  const QString folder = GetAppDataSubfolder(Paths, SSettingsFolder, Create);
  return folder.isEmpty() ? QString() : folder + "Registry.ini";
}

namespace {
// True when Name names anything on the file system (links followed or not).
bool NameExists(const QString &Name) {
  struct stat st {};
  return ::lstat(plat::EncodeFileName(Name).c_str(), &st) == 0;
}
} // namespace

void WriteLastParams(const TAppPaths &Paths, const QStringList &Arguments) {
  TzerbRegistry reg(RegistryFileName(Paths, true));
  if (!reg.OpenSection("Software\\Zerb\\eBook Reader\\")) return;
  QString text;
  for (const QString &a : Arguments) text += a + " ";
  reg.WriteStr("LastParams", text.toStdString());
}

bool StockSplashShown(const TAppPaths &Paths, const QStringList &Arguments) {
  return IsStockExecutableName(Paths) && !StartSwitches(Arguments).contains(SwitchNoSplash);
}

TSplashForm::TSplashForm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFixedSize(329, 421);
  setAttribute(Qt::WA_DeleteOnClose);
  if (QScreen *s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TSplashForm::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  FShownAt = QDateTime::currentMSecsSinceEpoch();
}

void TSplashForm::CloseWhenDue() {
  const qint64 left = 1000 - (QDateTime::currentMSecsSinceEpoch() - FShownAt);
  QTimer::singleShot(static_cast<int>(qMax<qint64>(0, left)), this, &QWidget::close);
}

void TSplashForm::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, QColor(40, 70, 110));
  g.setColorAt(1, Qt::black);
  p.fillRect(rect().adjusted(12, 12, -12, -120), g);
  QFont f("Tahoma");
  f.setPointSize(8);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(16, height() - 100, width() - 32, 20), Qt::AlignLeft, SReaderCaption);
  p.drawText(QRect(16, height() - 76, width() - 32, 20), Qt::AlignLeft, "Version 4.5");
  p.drawText(QRect(16, height() - 52, width() - 32, 20), Qt::AlignLeft, "Loading...");
}

namespace {
// Qt's own start options, which the application object takes out of the arguments: with a
// value, and without. Qt takes them with one dash or two.
const QStringList QtValueOptions = {"-platform",     "-platformpluginpath", "-platformtheme", "-plugin",
                                    "-style",        "-stylesheet",         "-session",       "-display",
                                    "-geometry",     "-qwindowgeometry",    "-qwindowicon",   "-qwindowtitle",
                                    "-qmljsdebugger"};
const QStringList QtPlainOptions = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// The option with one dash when it has two ("--style" is "-style").
QString OneDash(const QString &A) { return A.startsWith("--") && A.size() > 2 ? A.mid(1) : A; }
bool IsQtValueOption(const QString &A) { return QtValueOptions.contains(OneDash(A)); }
bool IsQtOption(const QString &A) {
  const QString a = OneDash(A);
  if (QtPlainOptions.contains(a)) return true;
  // "-style=fusion", "-stylesheet=FILE", "-qmljsdebugger=...": the value after "=".
  const qsizetype eq = a.indexOf('=');
  return eq > 1 && QtValueOptions.contains(a.left(eq));
}
bool IsReaderSwitch(const QString &A) {
  return A == SwitchNoSplash || A == SwitchCanExe || A == SwitchBuildLexicon || A == SwitchRegister;
}
bool TakesValue(const QString &A) { return A == SwitchId || A == SwitchGoto || A == SwitchSearch; }
} // namespace

qsizetype StartSwitchesEnd(const QStringList &Arguments) {
  for (qsizetype i = 0; i < Arguments.size(); ++i) {
    if (Arguments[i] == SwitchesEnd) return i;
    if (TakesValue(Arguments[i]) || IsQtValueOption(Arguments[i])) ++i;
  }
  return -1;
}

QStringList StartSwitches(const QStringList &Arguments) {
  const qsizetype end = StartSwitchesEnd(Arguments);
  return end < 0 ? Arguments : Arguments.mid(0, end);
}

TStartArguments ReadStartArguments(const QStringList &Arguments) {
  TStartArguments out;
  const auto take = [&out](const QString &A, qsizetype I) {
    if (out.FileIndex >= 0 || A.isEmpty()) return false;
    out.File = A;
    out.FileIndex = I;
    return true;
  };
  const qsizetype end = StartSwitchesEnd(Arguments);
  for (qsizetype i = 0; i < Arguments.size(); ++i) {
    const QString &a = Arguments[i];
    if (end >= 0 && i >= end) {
      // After "--" every argument is a name, whatever it begins with.
      if (i > end) take(a, i);
    } else if (TakesValue(a) || IsQtValueOption(a)) {
      ++i;
    } else if (a == SwitchHelp || a == SwitchHelpWord || a == SwitchHelpShort) {
      out.Help = true;
    } else if (IsReaderSwitch(a) || IsQtOption(a)) {
      continue;
    } else if (a.startsWith('-') && a.size() > 1) {
      // A name that begins with a dash and names something on the file system is the file
      // (when none came before); anything else is a switch the reader does not know.
      if (!(out.FileIndex < 0 && NameExists(a) && take(a, i))) out.Unknown << a;
    } else {
      take(a, i);
    }
  }
  return out;
}

QString StartSwitchesText(const QString &Program) { return QString(SStartSwitches).arg(Program); }

int ReaderMain(int argc, char **argv) {
  // "--help" is answered on the terminal before anything else: no window, no display needed,
  // nothing handed to a running reader.
  QStringList given;
  for (int i = 1; i < argc; ++i) given << plat::DecodeFileName(argv[i]);
  if (ReadStartArguments(given).Help) {
    std::fputs(StartSwitchesText(QFileInfo(argc > 0 ? plat::DecodeFileName(argv[0]) : QString("fmreader")).fileName())
                   .toLocal8Bit()
                   .constData(),
               stdout);
    std::fflush(stdout);
    return 0;
  }
  // Qt takes its own options (in every spelling it accepts) from the arguments before "--";
  // what follows "--" is the reader's alone (file names that begin with a dash).
  const qsizetype end = StartSwitchesEnd(given);
  int qtArgc = end < 0 ? argc : static_cast<int>(end) + 1;
  std::vector<char *> qtArgv(argv, argv + qtArgc);
  qtArgv.push_back(nullptr);
  TReaderApplication app(qtArgc, qtArgv.data());
  // The arguments as the system gave them (what Qt left of argv): a file name that is no valid
  // UTF-8 keeps its bytes.
  QStringList args;
  for (int i = 1; i < qtArgc; ++i) args << plat::DecodeFileName(qtArgv[static_cast<std::size_t>(i)]);
  if (end >= 0)
    for (int i = static_cast<int>(end) + 1; i < argc; ++i) args << plat::DecodeFileName(argv[i]);
  // SIGTERM, SIGINT and SIGHUP close the window as a user's close does (its settings are saved).
  TEndSignals endSignals;
  const QString program = QFileInfo(argc > 0 ? plat::DecodeFileName(argv[0]) : QString("fmreader")).fileName();
  // A switch that neither the reader nor Qt knows is named and passed over; the reader starts.
  for (const QString &unknown : ReadStartArguments(args).Unknown)
    std::fputs(QString(SUnknownSwitch).arg(program, unknown).toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  TAppPaths paths = TAppPaths::FromEnvironment(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString("fmreader"));
  // Qt's file dialogs keep their history beside the reader's settings (the folder made when
  // the first dialog runs), and nowhere where the writer would refuse that folder (the window
  // says why).
  KeepQtSettingsInAppDataSubfolder(paths, SSettingsFolder);
  // A file named relative to this start's folder must still be found by the running one.
  if (const TStartArguments start = ReadStartArguments(args); start.FileIndex >= 0 && NameExists(start.File))
    args[start.FileIndex] = plat::AbsoluteFileName(start.File);
  if (!args.value(0).isEmpty()) WriteLastParams(paths, args);
  TSingleInstance instance(GetExeFileNameLower(paths) + ".mutex", paths.RuntimeDir);
  switch (instance.Start(args)) {
  case TSingleInstance::siHandedOver: return 0;
  case TSingleInstance::siRefused: {
    // Nothing was handed over and no second window opens: the user learns why.
    const QString why =
        QString(SHandOverRefused).arg(TSingleInstance::MaxArguments).arg(TSingleInstance::MaxMessageBytes);
    std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    ShowMessageBox(1, why);
    return 1;
  }
  default: break;
  }

  TSplashForm *splash = nullptr;
  if (StockSplashShown(paths, args)) {
    splash = new TSplashForm;
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();
  }
  // The database engine holds the word index tables the window's session makes.
  ACREngineStartup();
  TReaderEnvironment env;
  env.Paths = paths;
  env.Arguments = args;
  TMainReaderForm form(env);
  endSignals.SetWindow(&form);
  QObject::connect(&endSignals, &TEndSignals::Ending, &form, &TMainReaderForm::EndingBySignal);
  QObject::connect(&instance, &TSingleInstance::ParamsReceived, &form, &TMainReaderForm::HandleInstanceParams);
  if (splash) {
    // The main window appears once the splash, kept at least 1000 ms, is gone.
    QObject::connect(splash, &QObject::destroyed, &form, [&form] { form.show(); });
    splash->CloseWhenDue();
  } else {
    form.show();
  }
  return app.exec();
}
