#pragma once
// The reader's main window: menus, logo bar, main toolbar, the navigator (contents, bookmarks
// and search tabs) beside the note area, the page status; loading and opening publications,
// the password gate, the publication's options, settings, and the window commands.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/Publication.h"
#include "app/PublicationLoader.h"
#include "app/RichPane.h"
#include "controls/WinMagnetForm.h"
#include "platform/ui/AppPaths.h"
#include "platform/ui/TreeView.h"

// What the window takes from its surroundings; tests put their own.
struct TReaderEnvironment {
  TAppPaths Paths;
  QStringList Arguments; // argument 1 onward
  std::function<TDateTime()> Now;
  std::function<std::unique_ptr<IRichPane>(QWidget *Parent)> MakeRichPane;
};

inline constexpr TColor DefaultThemeColor = 0xF5E6D6;

class TMainReaderForm : public TWinMagnetForm {
  Q_OBJECT
public:
  explicit TMainReaderForm(TReaderEnvironment Env, QWidget *Parent = nullptr);
  ~TMainReaderForm() override;

  // ---- publications ----
  bool LoadPublication(TStream *Stream);
  bool LoadPublicationFile(const QString &FileName);
  bool OpenPublicationFile(const QString &FileName) { return LoadPublicationFile(FileName); }
  bool HasAppendedPublication() const;
  bool LoadAppendedPublication();
  void ApplyPublicationOptions();
  const TPublication &Publication() const { return FPub; }
  QString PublicationFileName() const { return FPublicationFileName; }

  // ---- notes ----
  bool CheckNotePassword(QTreeWidgetItem *Node);
  void vstFocusChanging(QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed);
  void vstFocusChanged(QTreeWidgetItem *Node);
  void HideNoteView(int Mode);
  void UpdatePageStatus();
  TNoteNode *NoteOf(QTreeWidgetItem *Node) const;
  QTreeWidgetItem *FindNodeById(int32_t NoteId) const;
  QTreeWidgetItem *FindNodeByTitle(const QString &Title) const;
  // "folimark://id.N" and "folimark://go.TITLE": focus that note, or warn.
  void FollowNoteLink(const QString &Link);
  // Shows the focused note again (what the zoom commands do).
  void RedisplayNote() { vstFocusChanged(vstNotes->FocusedNode()); }
  bool NoteShown() const { return FNoteShown >= 0; }
  int32_t ShownNoteId() const;

  // ---- start-up and hand-over ----
  bool HasCommandLineSwitch(const QString &Switch) const;
  void FormShow();
  void WMPostShow();
  // Arguments of a later start of the same program.
  void HandleInstanceParams(const QStringList &Arguments);
  void btnSearchClick();

  // ---- settings ----
  QString SettingsFileName(bool Create) const;
  void LoadSettings();
  void SaveSettings();

  // ---- commands ----
  void MMButton25Click(); // Open
  void TBItem18Click();   // Save as an EXE...
  void MMButton14Click(); // Full Screen
  void MMButton15Click(); // Back to Normal Window
  void MMButton18Click(); // navigator
  void TBItem21Click();   // main toolbar
  void MMButton1Click();  // document information
  void MMButton7Click();  // about
  void MMButton17Click(); // page text search
  void TBItem54Click();   // web site
  void TBItem55Click();   // e-mail
  void PanelLogoClick();
  void ApplyThemeColor();
  void SetThemeColor(TColor Color);
  TColor ThemeColor() const { return FThemeColor; }
  bool NavigatorCollapsed() const;
  int NavigatorWidth() const;
  void SetNavigatorCollapsed(bool Collapsed);

  // ---- parts (public for the commands' tests) ----
  QMenuBar *MenuBar;
  QToolBar *MainToolbar, *LogoBar;
  QLabel *LogoImage;
  QTabWidget *Navigator;
  TFocusTree *vstNotes;
  QTreeWidget *vstBookmarks, *vstSearch;
  QLineEdit *SearchEdit;
  QSplitter *Splitter;
  QStackedWidget *NoteArea;
  QWidget *BlankPanel, *OtherNotePanel;
  QStatusBar *StatusBar;
  QLabel *PageStatus;
  IRichPane *RichPane() const { return FRichPane.get(); }

  QAction *actOpen, *actSaveAsExe, *actExit, *actPrint, *actPrinterSetup, *actFullScreen, *actNormalWindow,
      *actNavigator, *actShowToolbar, *actDocInfo, *actPageSearch, *actAbout, *actWebSite, *actEmail, *actCopy,
      *actSelectAll, *actThemeDefault, *actThemeWindows, *actThemeOther;
  std::array<QAction *, 3> actZoom{}, actBookmark{};
  QAction *pmCopy, *pmOpen;
  // Toolbar buttons that the publication's switches show or hide.
  QAction *tbOpen, *tbPrint, *tbNavigator, *tbSearch, *tbFullScreen, *tbNormalWindow;
  std::array<QAction *, 3> tbZoom{}, tbBookmark{};
  QAction *logoWeb, *logoEmail;
  QMenu *NotePopup;

  int Zoom = 100;
  int OpenFilterIndex = 1;
  QString OpenDialogDir;

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void BuildActions();
  void BuildLayout();
  bool LoadWith(const std::function<bool(TPublication &, const TPublicationLoadContext &, TLoadFailure *)> &Load,
                const QString &Source);
  void FillTrees();
  void ApplyTreeAppearance();
  void ShowNote(TNoteNode *Note, int32_t Index);
  void ApplySwitches(const QStringList &Arguments);
  TDateTime Now() const;

  TReaderEnvironment FEnv;
  TPublication FPub;
  std::unique_ptr<IRichPane> FRichPane;
  QString FPublicationFileName;
  AnsiString FAcceptedFilePassword, FLastNotePassword;
  bool FLoading = false, FBlocked = false, FInsideGate = false;
  bool FReentry = false, FShowing = false;
  int32_t FNoteShown = -1;
  TColor FThemeColor = DefaultThemeColor;
  QRect FNormalBounds;
  int FNavigatorWidth = 260;
};
