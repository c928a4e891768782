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
// Empty when the way to the application-data folder + Name passes the settings writer's rule
// (plat::CheckFolderWay), whether or not the folder exists; otherwise why nothing is to be read
// from it or written into it: "Cannot use folder "NAME". REASON" (another user's link or folder
// in a shared sticky folder on the way, the folder itself included).
QString AppDataSubfolderRefusal(const TAppPaths &Paths, const QString &Name);
// The application-data folder + Name + "/" when that folder exists and the way to it passes the
// settings writer's rule (AppDataSubfolderRefusal), so that nothing is read from a folder the
// writer would not write into; made first, with any missing parents, when Create is true, only
// where the atomic writer would write (plat::MakeWriteFolder), the folders made there its user's
// alone (0700, whatever the umask). Empty otherwise, and then Error (when given) says why:
// "Cannot create folder "NAME". REASON" (REASON as the writer gives it, e.g. for another user's
// link in a shared sticky folder), or the refusal when Create is false. A folder made here that
// KeepQtSettingsInAppDataSubfolder named takes Qt's settings from then on.
QString GetAppDataSubfolder(const TAppPaths &Paths, const QString &Name, bool Create, QString *Error = nullptr);
// The file where Qt keeps its own user settings (what its file dialogs remember: the folders
// visited, the view), in the folder KeepQtSettingsInAppDataSubfolder points Qt at. Whenever Qt's
// settings are pointed there, and again before each file or colour dialog, the file is made
// when missing (0644 less the umask) and one that the group or others may write loses those
// bits; Qt's saves keep the bits of the file they replace, so that the file is its user's alone
// to change, whatever the umask, as the reader's own settings files are.
inline constexpr const char *QtSettingsFile = "QtProject.conf";
// Names the application-data folder + Name as the place of Qt's own user settings, kept there
// only when a save of QtSettingsFile there passes the settings writer's check (CheckWriteTarget:
// the way, the file, the folder). Qt uses the folder once it is there: at once when it exists,
// else as soon as it is made (GetAppDataSubfolder, PrepareQtSettingsFolder). Until then, and
// when the writer would refuse, Qt's settings point at a place where no folder can be made, so
// that Qt reads and writes no such settings at all. False when the writer refuses, and Error
// (when given) gives the writer's reason: "Cannot write file "NAME". REASON".
bool KeepQtSettingsInAppDataSubfolder(const TAppPaths &Paths, const QString &Name, QString *Error = nullptr);
// Before Qt reads or writes its own settings (a file or colour dialog is about to run): makes
// the folder KeepQtSettingsInAppDataSubfolder named when it is missing (as GetAppDataSubfolder
// makes it) and points Qt there, so that a first session keeps what its dialogs remember. True
// when Qt's settings are kept there; false (and nothing made) when no folder was named or the
// writer refuses it, Error (when given) saying why.
bool PrepareQtSettingsFolder(QString *Error = nullptr);
// Forgets the folder KeepQtSettingsInAppDataSubfolder named and gives Qt its own settings' place
// back (the config home of the environment), as before the reader named one.
void ForgetQtSettingsFolder();
