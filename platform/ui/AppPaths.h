#pragma once
// Where the reader finds itself and keeps its per-user files. Every root is a plain field so
// that tests point them at a private folder; FromEnvironment fills them the XDG way.
#include <QString>

struct TAppPaths {
  QString ConfigHome; // $XDG_CONFIG_HOME, else ~/.config
  QString DataHome;   // $XDG_DATA_HOME, else ~/.local/share
  QString RuntimeDir; // $XDG_RUNTIME_DIR, else a private folder under the temporary folder
  QString ExePath;    // the file holding the running image (its bytes are read from here)
  QString Argv0;      // argument 0: the name the program was started under

  static TAppPaths FromEnvironment(const QString &Argv0);
};

// The file name of argument 0 without path and extension, case as given.
QString GetExeBaseName(const TAppPaths &Paths);
// The lower-cased file name of argument 0 (path removed, extension kept).
QString GetExeFileNameLower(const TAppPaths &Paths);
// True for the stock reader: "fmreader" or "fmreader.exe", in any case.
bool IsStockExecutableName(const TAppPaths &Paths);
// Kind 5 (application data) is the config home; 0 the desktop, 4 the documents folder and 19 the
// temporary folder; other kinds are empty. A non-empty result ends with "/".
QString GetShellFolder(const TAppPaths &Paths, int Kind);
// The application-data folder + Name + "/" when that folder exists (made, with any missing
// parents, first when Create is true, only where the atomic writer would write:
// plat::MakeWriteFolder); empty otherwise, and then Error (when given) says why: "Cannot create
// folder "NAME". REASON" (REASON as the writer gives it, e.g. for another user's link in a
// shared sticky folder).
QString GetAppDataSubfolder(const TAppPaths &Paths, const QString &Name, bool Create, QString *Error = nullptr);
// The file where Qt keeps its own user settings (what its file dialogs remember: the folders
// visited, the view), in the folder KeepQtSettingsInAppDataSubfolder points Qt at.
inline constexpr const char *QtSettingsFile = "QtProject.conf";
// Points Qt's own user settings at the application-data folder + Name when a save of
// QtSettingsFile there passes the settings writer's check (CheckWriteTarget: the way, the file,
// the folder, which must exist; nothing is made), so that Qt writes only where the settings
// writer would write. Otherwise at a place where no folder can be made, so that Qt reads and
// writes no such settings at all; false then, and Error (when given) gives the writer's reason:
// "Cannot write file "NAME". REASON".
bool KeepQtSettingsInAppDataSubfolder(const TAppPaths &Paths, const QString &Name, QString *Error = nullptr);
