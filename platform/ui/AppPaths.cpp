// Where the reader finds itself and keeps its per-user files, filled from the environment the XDG
// way, and the names derived from the executable.
#include "platform/ui/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/WritePath.h"
#include "platform/ui/AtomicFile.h"
#include "platform/ui/FileNames.h"

namespace {
QString EnvOr(const char *Name, const QString &Fallback) {
  const QString v = qEnvironmentVariable(Name);
  return v.isEmpty() ? Fallback : v;
}
} // namespace

TAppPaths TAppPaths::FromEnvironment(const QString &Argv0) {
  TAppPaths p;
  const QString home = QDir::homePath();
  p.ConfigHome = EnvOr("XDG_CONFIG_HOME", home + "/.config");
  p.DataHome = EnvOr("XDG_DATA_HOME", home + "/.local/share");
  p.RuntimeDir = EnvOr("XDG_RUNTIME_DIR", QDir::tempPath() + "/fmreader-runtime-" + QString::number(::getuid()));
  p.ExePath = "/proc/self/exe";
  p.Argv0 = Argv0;
  return p;
}

QString GetExeFileNameLower(const TAppPaths &Paths) { return QFileInfo(Paths.Argv0).fileName().toLower(); }

QString GetExeBaseName(const TAppPaths &Paths) {
  const QString name = QFileInfo(Paths.Argv0).fileName();
  const int dot = name.lastIndexOf('.');
  return dot > 0 ? name.left(dot) : name;
}

bool IsStockExecutableName(const TAppPaths &Paths) {
  const QString n = GetExeFileNameLower(Paths);
  return n == "fmreader" || n == "fmreader.exe";
}

QString GetShellFolder(const TAppPaths &Paths, int Kind) {
  QString r;
  switch (Kind) {
  case 0: r = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
  case 4: r = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
  case 5: r = Paths.ConfigHome; break;
  case 19: r = QDir::tempPath(); break;
  default: break;
  }
  if (!r.isEmpty() && !r.endsWith('/')) r += '/';
  return r;
}

namespace {
// The folder named for Qt's own settings (empty: none), and whether Qt uses it now.
struct TQtSettingsPlace {
  QString Folder;
  bool Kept = false;
};
TQtSettingsPlace &QtSettingsPlace() {
  static TQtSettingsPlace place;
  return place;
}

void PointQtSettingsAt(const QString &Folder) {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, Folder);
}

// Qt saves its settings file through a temporary that takes the permission bits of the file it
// replaces, and 0666 less the umask when there is none. So the file is made here before Qt can
// save it, with what the umask leaves of 0644, and one that the group or others may write loses
// those bits: every save of Qt's after that is its user's alone, as the reader's own settings
// files are (WriteSettingsFileAtomically). Where the way leads to is the writer's (links
// resolved as it resolves them); a file that is not this user's, or not a regular file, is left
// alone, as is anything that fails here: Qt's save then refuses or goes on as before.
void SecureQtSettingsFile(const QString &File) {
  std::string path;
  try {
    path = plat::ResolveWritePath(plat::EncodeFileName(File));
  } catch (const std::exception &) {
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)))
    ::fchmod(fd, st.st_mode & 0755);
  ::close(fd);
}

// Points Qt's settings at the named folder when it is there and a save of Qt's file there passes
// the writer's check (the file then made or secured: SecureQtSettingsFile); else at "/dev/null",
// which is no folder and in which none can be made: Qt's settings file there can be neither read
// nor written (an empty path would put it in "/").
bool PointQtSettings(QString *Error) {
  TQtSettingsPlace &place = QtSettingsPlace();
  const QString file = place.Folder + "/" + QtSettingsFile;
  place.Kept = !place.Folder.isEmpty() && QFileInfo(place.Folder).isDir() && CheckWriteTarget(file, Error);
  if (place.Kept) SecureQtSettingsFile(file);
  PointQtSettingsAt(place.Kept ? place.Folder : QString("/dev/null"));
  return place.Kept;
}
} // namespace

QString AppDataSubfolderRefusal(const TAppPaths &Paths, const QString &Name) {
  const QString base = GetShellFolder(Paths, 5);
  if (base.isEmpty()) return {};
  try {
    plat::CheckFolderWay(plat::EncodeFileName(base + Name));
  } catch (const std::exception &e) {
    return plat::DecodeFileName(e.what());
  }
  return {};
}

QString GetAppDataSubfolder(const TAppPaths &Paths, const QString &Name, bool Create, QString *Error) {
  const QString base = GetShellFolder(Paths, 5);
  const QString dir = base + Name;
  // Made only where the settings writer would write: not through another user's link in a
  // shared folder, which the writer refuses. Nor is anything read from behind such a link.
  if (!base.isEmpty() && Create) {
    try {
      plat::MakeWriteFolder(plat::EncodeFileName(dir), plat::TFolderModeRule::Private);
    } catch (const std::exception &e) {
      if (Error) *Error = plat::DecodeFileName(e.what());
      return {};
    }
    // Qt's settings go into the folder from the moment it is there.
    if (const TQtSettingsPlace &place = QtSettingsPlace(); !place.Kept && place.Folder == dir) PointQtSettings(nullptr);
  } else if (const QString refusal = AppDataSubfolderRefusal(Paths, Name); !refusal.isEmpty()) {
    if (Error) *Error = refusal;
    return {};
  }
  const QFileInfo info(dir);
  if (!base.isEmpty() && info.isDir()) return dir + "/";
  if (Error)
    *Error = QString("Cannot create folder \"%1\". %2")
                 .arg(dir, QString::fromLocal8Bit(std::strerror(info.exists() ? ENOTDIR : ENOENT)));
  return {};
}

bool KeepQtSettingsInAppDataSubfolder(const TAppPaths &Paths, const QString &Name, QString *Error) {
  const QString base = GetShellFolder(Paths, 5);
  const QString folder = base + Name;
  TQtSettingsPlace &place = QtSettingsPlace();
  place.Folder = base.isEmpty() ? QString() : folder;
  if (base.isEmpty() && Error)
    *Error = QString("Cannot write file \"%1\". %2").arg(folder + "/" + QtSettingsFile, std::strerror(ENOENT));
  if (PointQtSettings(Error)) return true;
  // A folder not made yet is used once it is made, where the writer would write into it; the
  // way to it is checked now as a save of Qt's file there would check it.
  if (place.Folder.isEmpty() || QFileInfo(folder).exists()) return false;
  return CheckWritePath(folder + "/" + QtSettingsFile, Error);
}

bool PrepareQtSettingsFolder(QString *Error) {
  const TQtSettingsPlace &place = QtSettingsPlace();
  // Made or secured again: the file may have gone or changed since.
  if (place.Kept) {
    SecureQtSettingsFile(place.Folder + "/" + QtSettingsFile);
    return true;
  }
  if (place.Folder.isEmpty()) return false;
  try {
    plat::MakeWriteFolder(plat::EncodeFileName(place.Folder), plat::TFolderModeRule::Private);
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  return PointQtSettings(Error);
}

void ForgetQtSettingsFolder() {
  QtSettingsPlace() = {};
  PointQtSettingsAt(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
