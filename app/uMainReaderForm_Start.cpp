// The main window's start-up, the switches of the start and of later starts handed over, and
// its settings (the window's place, the navigator, the open file).
#include "app/uMainReaderForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <sys/stat.h>

#include "app/FMReader.h"
#include "app/NoteLinks.h"
#include "app/NotesTree.h"
#include "app/ReaderTexts.h"
#include "app/rdr_utils.h"
#include "app/ufmDynaMess.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/zerbRegistry.h"

namespace {

// The available areas of the screens, and of the primary one.
QList<QRect> AvailableScreenAreas() {
  QList<QRect> out;
  for (QScreen *s : QGuiApplication::screens()) out << s->availableGeometry();
  return out;
}
QRect PrimaryScreenArea() {
  QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? primary->availableGeometry() : QRect();
}

} // namespace

QRect FitInsideScreens(QRect Bounds, const QList<QRect> &Available, const QRect &PrimaryAvailable) {
  QRect area;
  int64_t shown = 0;
  for (const QRect &a : Available) {
    const QRect common = a.intersected(Bounds);
    if (common.width() < 50 || common.height() < 50) continue;
    const int64_t size = int64_t(common.width()) * common.height();
    if (size > shown) shown = size, area = a;
  }
  if (area.isEmpty()) area = PrimaryAvailable;
  if (area.isEmpty()) return Bounds;
  // Moved first, so that a window that fits is never shrunk; shrunk only where it is larger.
  Bounds.moveLeft(qMax(area.left(), qMin(Bounds.left(), area.right() + 1 - Bounds.width())));
  Bounds.moveTop(qMax(area.top(), qMin(Bounds.top(), area.bottom() + 1 - Bounds.height())));
  Bounds.setWidth(qMin(Bounds.width(), area.right() + 1 - Bounds.left()));
  Bounds.setHeight(qMin(Bounds.height(), area.bottom() + 1 - Bounds.top()));
  return Bounds;
}

// ---------------------------------------------------------------- start-up and hand-over

bool TMainReaderForm::HasCommandLineSwitch(const QString &Switch) const {
  // Names after "--" are files, never switches.
  return StartSwitches(FEnv.Arguments).contains(Switch);
}

void TMainReaderForm::showEvent(QShowEvent *Event) {
  TWinMagnetForm::showEvent(Event);
  // A modal splash must not run inside the show event: the options are applied right after.
  if (!Event->spontaneous() && !FReentry)
    QMetaObject::invokeMethod(this, &TMainReaderForm::FormShow, Qt::QueuedConnection);
}

void TMainReaderForm::FormShow() {
  if (FReentry) return;
  if (!FStartProblem.isEmpty()) {
    raise();
    activateWindow();
    ShowMessageBox(1, std::exchange(FStartProblem, QString()));
  }
  if (!FSettingsProblem.isEmpty()) ShowMessageBox(1, std::exchange(FSettingsProblem, QString()));
  KeepFrameOnScreen(20);
  FShowing = true;
  ApplyPublicationOptions();
  FShowing = false;
  ApplyThemeColor();
  QMetaObject::invokeMethod(this, &TMainReaderForm::WMPostShow, Qt::QueuedConnection);
}

void TMainReaderForm::KeepFrameOnScreen(int Tries) {
  if (!FBoundsRestored || isMaximized() || isFullScreen()) return;
  const QRect frame = frameGeometry();
  // A window manager reports its frame a moment after the window is shown: asked again a few
  // times until a frame shows; without one, the window's bounds were fitted already.
  if (frame == geometry() && Tries > 0) {
    QTimer::singleShot(100, this, [this, Tries] { KeepFrameOnScreen(Tries - 1); });
    return;
  }
  FBoundsRestored = false;
  const QRect fitted = FitInsideScreens(frame, AvailableScreenAreas(), PrimaryScreenArea());
  if (fitted == frame) return;
  resize(qMax(100, width() - (frame.width() - fitted.width())),
         qMax(100, height() - (frame.height() - fitted.height())));
  move(fitted.topLeft());
}

void TMainReaderForm::ApplySwitches(const QStringList &AllArgs) {
  const QStringList Args = StartSwitches(AllArgs);
  for (int i = 0; i + 1 < Args.size(); ++i) {
    const QString &v = Args[i + 1];
    if (v.isEmpty()) continue;
    if (Args[i] == SwitchId) {
      // A start switch that cannot be followed is said so, with what it named (an id link
      // goes to text notes only).
      const QString link = "folimark://id." + v;
      const int32_t id = LinkNoteId(SplitNoteLink(TrimLinkText(link.toStdU16String()), TNoteLinkKind::Id).Name);
      if (id < 0 || !FindNoteById(id, true)) {
        ShowMessageBox(1, QString(SNoteIdMissing).arg(v));
        return;
      }
      FollowNoteLink(link);
      return;
    }
    if (Args[i] == SwitchGoto) {
      GoToNoteTitle(v);
      return;
    }
    if (Args[i] == SwitchSearch) {
      Navigator->setCurrentIndex(2);
      cbAdvSearchFor->setText(v);
      btnSearchClick();
      if (FSession->WordIndexLoading()) FSession->KeepStartSearch(v);
      return;
    }
  }
}

void TMainReaderForm::GoToNoteTitle(const QString &Title) {
  // A title no note has is said in plain words, with the title as given (the link form is
  // internal).
  const QString link = "folimark://go." + Title;
  const std::u16string name = SplitNoteLink(TrimLinkText(link.toStdU16String()), TNoteLinkKind::Title).Name;
  CompleteNotesTree();
  if (!FindNodeByTitle(QString::fromStdU16String(name), true)) {
    ShowMessageBox(0, QString(SNoteTitleMissing).arg(Title));
    return;
  }
  FollowNoteLink(link);
}

void TMainReaderForm::WMPostShow() {
  // A build on this thread waits until the window system shows the window (at most two
  // seconds), so that the window it paints while it runs is on the screen.
  if (FSession->WordIndexWillBuild() && windowHandle() && !windowHandle()->isExposed() && FExposeWaits < 40) {
    ++FExposeWaits;
    QTimer::singleShot(50, this, &TMainReaderForm::WMPostShow);
    return;
  }
  {
    // A build shows itself (WordIndexBuilding); its wait cursor goes when it ends, however.
    struct TBuildEnd {
      TMainReaderForm &F;
      ~TBuildEnd() {
        if (!std::exchange(F.FIndexBuilding, false)) return;
        F.StatusBar->clearMessage();
        QApplication::restoreOverrideCursor();
      }
    } buildEnd{*this};
    FSession->PrepareWordIndex();
  }
  ApplySwitches(FEnv.Arguments);
}

void TMainReaderForm::HandleInstanceParams(const QStringList &Args) {
  // Arguments that arrive while a dialog runs (a password question inside a focus change, a
  // splash) wait until it has closed, so that the tree is never rebuilt under it.
  if (QApplication::activeModalWidget() || FLoading || FInsideGate || FReentry) {
    QTimer::singleShot(200, this, [this, Args] { HandleInstanceParams(Args); });
    return;
  }
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (Args.isEmpty()) return;
  const QString first = ReadStartArguments(Args).File;
  // Anything the name gives on the file system (a file, a folder, a FIFO) is taken as a file to
  // open, which says why it cannot be; only a name that gives nothing can be a note title.
  struct stat st {};
  const bool named = !first.isEmpty() && ::lstat(plat::EncodeFileName(first).c_str(), &st) == 0;
  if (named) {
    if (OpenPublicationFile(first)) {
      FSession->SetFileName(plat::AbsoluteFileName(first));
      ApplyPublicationOptions();
      FSession->LoadUserBookmarks();
    }
    UpdatePageStatus();
  } else if (Args.size() == 1 && !first.isEmpty()) {
    // A name written as a file name that gives nothing on the file system and is no note's
    // title is a missing file: said so, with its name and the reason.
    if (LooksLikeFileName(first) && !FindNodeByTitle(first, true)) {
      ShowMessageBox(1, QString(SFileCannotBeOpened).arg(first, plat::RegularFileProblem(first)));
      return;
    }
    // A lone word that names no file is a note title.
    GoToNoteTitle(first);
    return;
  } else if (!first.isEmpty()) {
    // A file named beside switches that gives nothing on the file system is said so; the
    // switches still apply to the publication shown.
    ShowMessageBox(1, QString(SFileCannotBeOpened).arg(first, plat::RegularFileProblem(first)));
  }
  ApplySwitches(Args);
}

// ---------------------------------------------------------------- settings

QString TMainReaderForm::SettingsFileName(bool Create) const {
  const QString folder = GetAppDataSubfolder(FEnv.Paths, SSettingsFolder, Create);
  return folder.isEmpty() ? QString() : folder + GetExeBaseName(FEnv.Paths) + ".ini";
}

void TMainReaderForm::LoadSettings() {
  // A folder on the way that another user made in a shared sticky folder is neither written
  // into nor read from: the defaults apply, the bookmarks included.
  FSettingsRefusal = AppDataSubfolderRefusal(FEnv.Paths, SSettingsFolder);
  if (!FSettingsRefusal.isEmpty()) {
    FSettingsProblem = QString(SSettingsFolderRefused).arg(FSettingsRefusal);
    std::fprintf(stderr, "%s\n", FSettingsProblem.toLocal8Bit().constData());
    std::fflush(stderr);
    return;
  }
  TzerbRegistry reg(SettingsFileName(false));
  if (!reg.OpenSection(SSettingsSection)) return;
  bool maximized = false;
  if (reg.HasValue("Maximized")) maximized = reg.ReadBool("Maximized");
  if (reg.HasValue("VstShrunken")) SetNavigatorCollapsed(reg.ReadBool("VstShrunken"));
  if (reg.HasValue("LastVstPositionW2")) {
    FNavigatorWidth = qMax(0, reg.ReadInt("LastVstPositionW2"));
    if (!NavigatorCollapsed()) Splitter->setSizes({FNavigatorWidth, qMax(1, width() - FNavigatorWidth)});
  }
  if (!maximized) {
    // The position is the frame's: without a saved one the window manager places the window
    // as it places any other (a position asked for here would put the client area there and
    // the title bar above the screen).
    QRect r(pos(), size());
    const bool placed = reg.HasValue("Top") || reg.HasValue("Left");
    // Kept far from the ends of int, so that no corner of the rectangle overflows.
    const auto read = [&reg](const char *Name, int Least) { return qBound(Least, reg.ReadInt(Name), 1 << 24); };
    if (reg.HasValue("Top")) r.moveTop(read("Top", -(1 << 24)));
    if (reg.HasValue("Left")) r.moveLeft(read("Left", -(1 << 24)));
    if (reg.HasValue("Width")) r.setWidth(read("Width", 100));
    if (reg.HasValue("Height")) r.setHeight(read("Height", 100));
    r = FitInsideScreens(r, AvailableScreenAreas(), PrimaryScreenArea());
    resize(r.size());
    if (placed) move(r.topLeft());
    FBoundsRestored = placed;
  } else {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
  if (reg.HasValue("OpenDialog.FilterIndex")) OpenFilterIndex = reg.ReadInt("OpenDialog.FilterIndex");
  if (reg.HasValue("OpenFilename")) FSession->SetFileName(QString::fromStdString(reg.ReadStr("OpenFilename")));
  if (reg.HasValue("ThemeColor")) FThemeColor = reg.ReadInt("ThemeColor");
}

bool TMainReaderForm::SettingsFolderRefusalTold() const {
  return !FSettingsRefusal.isEmpty() && !AppDataSubfolderRefusal(FEnv.Paths, SSettingsFolder).isEmpty();
}

bool TMainReaderForm::SaveSettings(QString *Error) {
  const QString folder = GetAppDataSubfolder(FEnv.Paths, SSettingsFolder, true, Error);
  if (folder.isEmpty()) return false;
  TzerbRegistry reg(folder + GetExeBaseName(FEnv.Paths) + ".ini");
  reg.OpenSection(SSettingsSection);
  const bool fullScreen = windowState() & Qt::WindowFullScreen;
  if (isMaximized() && !fullScreen) {
    reg.WriteBool("Maximized", true);
  } else {
    // Full screen keeps the bounds the window had before it.
    const QRect r =
        fullScreen && FNormalBounds.isValid() ? QRect(FNormalFramePos, FNormalBounds.size()) : QRect(pos(), size());
    reg.WriteInt("Top", r.top());
    reg.WriteInt("Left", r.left());
    reg.WriteInt("Width", r.width());
    reg.WriteInt("Height", r.height());
    reg.WriteBool("Maximized", false);
  }
  reg.WriteInt("OpenDialog.FilterIndex", OpenFilterIndex);
  reg.WriteStr("OpenFilename", FSession->FileName().toStdString());
  reg.WriteBool("VstShrunken", NavigatorCollapsed());
  reg.WriteInt("LastVstPositionW2", NavigatorWidth());
  reg.WriteInt("ThemeColor", FThemeColor);
  return reg.UpdateFile(Error);
}

void TMainReaderForm::closeEvent(QCloseEvent *Event) {
  // Settings that cannot be written are said, as a failed save is: on the error output, and in
  // a message unless an end signal closes the window.
  // A folder refused at start was said then.
  if (QString error; !SaveSettings(&error) && !SettingsFolderRefusalTold()) {
    const QString message = QString(SSettingsNotSaved).arg(error);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!FEndingBySignal) ShowMessageBox(1, message);
  }
  TWinMagnetForm::closeEvent(Event);
}
