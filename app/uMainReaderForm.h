#pragma once
// The reader's main window, the mediator between its parts: the widgets and actions it is made
// of (TMainReaderFormUi), the notes tree (TNotesTree), the history, the user bookmarks, the note
// links, the note view and the search. It takes their events and calls out: it loads and opens
// publications, runs the password gate, applies the publication's options and the settings,
// and carries out the window commands.
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/NoteHistory.h"
#include "app/NotesTree.h"
#include "app/Publication.h"
#include "app/PublicationLoader.h"
#include "app/RichPane.h"
#include "app/uMainReaderForm_Ui.h"
#include "controls/WinMagnetForm.h"
#include "platform/ui/AppPaths.h"
#include "search/PhraseSearch.h"
#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"

class QPrinter;
class TWordIndexLoader;

// What the window takes from its surroundings; tests put their own.
struct TReaderEnvironment {
  TAppPaths Paths;
  QStringList Arguments; // argument 1 onward
  std::function<TDateTime()> Now;
  std::function<std::unique_ptr<IRichPane>(QWidget *Parent)> MakeRichPane;
  // A steady clock in whole seconds (automatic scrolling turns the page by it).
  std::function<int64_t()> TickSeconds;
  // The print dialog on a set-up printer; false when cancelled. Tests answer it.
  std::function<bool(QPrinter &Printer, QWidget *Parent)> AskPrint;
  // The runner of the phrase search's scripts (none: the engine's query on MEMORY).
  std::function<std::unique_ptr<IPhraseSearchRunner>()> MakePhraseSearchRunner;
  // Runs on the loading thread before the saved word index is read (tests hold the load there).
  std::function<void()> OnWordIndexLoad;
};

// Decodes picture bytes by their format (100 BMP, 101 JPEG, 102 PNG, 103 GIF, 110 PSD, 111 PSP)
// into a 32-bit bitmap; other formats and empty bytes leave it as it is. Formats without a
// decoder give an empty bitmap. A decoding error raises.
void LoadPicture(TPictureFormat Format, const std::string &Bytes, QImage &Bitmap);

inline constexpr TColor DefaultThemeColor = 0xF5E6D6;

class TMainReaderForm : public TWinMagnetForm, public TMainReaderFormUi {
  Q_OBJECT
public:
  explicit TMainReaderForm(TReaderEnvironment Env, QWidget *Parent = nullptr);
  ~TMainReaderForm() override;

  // ---- publications ----
  bool LoadPublication(TStream *Stream);
  bool LoadPublicationFile(const QString &FileName);
  bool OpenPublicationFile(const QString &FileName) { return LoadPublicationFile(FileName); }
  bool HasAppendedPublication() const;
  // The running executable's real path (Paths.ExePath with its links followed, resolved once):
  // the word index files, the bookmarks' section and the registered file type derive from it.
  QString ExecutableFile() const { return FExeFile; }
  bool LoadAppendedPublication();
  void ApplyPublicationOptions();
  const TPublication &Publication() const { return FPub; }
  QString PublicationFileName() const { return FPublicationFileName; }
  // The notes tree of the loaded publication is not filled yet: the first note is shown and
  // the items follow once it is painted, or at once when anything asks the tree.
  bool NotesTreePending() const { return FNotes->Pending(); }
  void CompleteNotesTree();

  // ---- notes ----
  bool CheckNotePassword(QTreeWidgetItem *Node);
  void vstFocusChanging(QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed);
  void vstFocusChanged(QTreeWidgetItem *Node);
  // Selects and shows the note of the map box last clicked.
  void SelectMapNote();
  void HideNoteView(int Mode);
  void UpdatePageStatus();
  TNoteNode *NoteOf(QTreeWidgetItem *Node) const;
  QTreeWidgetItem *FindNodeById(int32_t NoteId) const;
  QTreeWidgetItem *FindNodeByTitle(const QString &Title, bool UnicodeTarget = false) const;
  // Follows a link target: note links select their note (and checkpoint), a missing title
  // warns; anything else opens outside through OpenLink.
  // A hyperlink's target (a single-byte text); UnicodeTarget for one that arrives as Unicode.
  void FollowLink(const QString &Target, bool UnicodeTarget = false);
  // A link made from the command line: its title arrives as Unicode.
  void FollowNoteLink(const QString &Link) { FollowLink(Link, true); }
  // The first note in tree order with that id and, when RichTextOnly, of type rich text.
  QTreeWidgetItem *FindNoteById(int32_t NoteId, bool RichTextOnly = false) const;
  QString GetNoteTitle(int32_t NoteId) const;
  // The hint of a hyperlink with that target, after the item's own hint; a note-id target
  // shows the note's title and its checkpoint. The part after "|" is the long hint.
  QString rvItemHint(const QString &Hint, const QString &Target) const;
  // Shows the focused note again (what the zoom commands do).
  void RedisplayNote() { vstFocusChanged(vstNotes->FocusedNode()); }
  bool NoteShown() const { return FNoteShown >= 0; }
  int32_t ShownNoteId() const;

  // ---- navigation ----
  void TBItem11Click(); // next note
  void TBItem12Click(); // previous note
  void TBItem9Click();  // first note
  void TBItem10Click(); // last note
  void TBItem7Click();  // top of page
  void TBItem8Click();  // bottom of page
  void TBItem46Click(); // page up
  void TBItem47Click(); // page down
  void actHistoryBackExecute();
  void actHistoryForwardExecute();
  void ClearHistory();
  const std::vector<int32_t> &History() const { return FHistory.Entries(); }
  int HistoryIndex() const { return FHistory.Index(); }
  void MMButton19Click(); // zoom in
  void MMButton20Click(); // zoom out
  void MMButton22Click(); // zoom normal
  // Automatic scrolling: a speed in units per tick, and stop.
  void TBItem3Click(int Speed);
  void TBItem13Click();
  void Timer1Timer();
  // The pointer moved to height Y of the note view (mouse-move scrolling).
  void rvMouseMove(int Y);
  bool Scrolling() const { return FScrolling; }
  int ScrollSpeed() const { return FScrollSpeed; }
  void TBItem17Click(); // copy
  void Paste2Click();   // select all

  // ---- bookmarks ----
  void MMButton4Click(); // add
  void MMButton5Click(); // delete the selected
  void MMButton6Click(); // rename the focused
  void vstBookmarksDblClick();
  void SaveUserBookmarks();
  void LoadUserBookmarks();
  // The settings section of the publication's bookmarks: its file name without the folder.
  QString BookmarkSection() const;
  TBookmarkData BookmarkOf(QTreeWidgetItem *Item) const;

  // ---- printing ----
  void MMButton13Click(); // print the current page
  void TBItem81Click();   // printer setup
  QPrinter &Printer();

  // ---- start-up and hand-over ----
  bool HasCommandLineSwitch(const QString &Switch) const;
  void FormShow();
  void WMPostShow();
  // The word index, once after the window is first shown: loaded from the files beside the
  // executable, or built and saved with "-build_lexicon".
  void PrepareWordIndex();
  void LoadOrBuildWordIndex();
  // Null in a window made while another window of the process holds the tables, and while the
  // saved index loads (off the GUI thread: searches are linear until it is in).
  TACRWordIndexTables *WordIndexTables() { return FWordIndex.get(); }
  bool WordIndexLoading() const;
  // Arguments of a later start of the same program.
  void HandleInstanceParams(const QStringList &Arguments);

  // ---- publication search ----
  void btnSearchClick();
  void LinearSearch();
  // The search through the word index; a failed script is shown in the note view.
  void IndexedPhraseSearch();
  // Shows the note of the focused result row and selects the found text.
  void GoToSearchResult();
  int32_t ResultCounter() const { return FResultCounter; }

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

  // ---- parts (public for the commands' tests; the widgets and actions are TMainReaderFormUi's) ----
  TNotesTreeRef vstNotes;
  IRichPane *RichPane() const { return FRichPane.get(); }
  QTimer *Timer1;

  int Zoom = 100;
  int OpenFilterIndex = 1;
  QString OpenDialogDir;

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  // Connects the parts' signals, events and hooks to the window's handlers.
  void ConnectParts();
  bool LoadWith(const std::function<bool(TPublication &, const TPublicationLoadContext &, TLoadFailure *)> &Load,
                const QString &Source);
  void FillTrees();
  void ShowNote(TNoteNode *Note, int32_t Index);
  void ApplySwitches(const QStringList &Arguments);
  TDateTime Now() const;
  int64_t TickSeconds() const;
  // Focuses the nearest rich-text note after (Step 1) or before (-1) the focused one.
  void StepToRichTextNote(int Step);
  void UpdateHistoryActions();
  void MoveInHistory(int Step);
  void StopScrolling();
  void AddBookmarkItem(const TBookmarkData &Data);
  void ShowMap(int32_t Index);
  bool PasswordGiven(const TNoteData &Data) const;
  void RepaintNoteView();

  TReaderEnvironment FEnv;
  QString FExeFile;
  QString FStartProblem; // why the file named at start could not be opened, told once shown
  TPublication FPub;
  std::unique_ptr<TNotesTree> FNotes; // the notes tree, over FPub
  std::unique_ptr<IRichPane> FRichPane;
  QString FPublicationFileName;
  AnsiString FAcceptedFilePassword, FLastNotePassword;
  bool FLoading = false, FBlocked = false, FInsideGate = false;
  bool FReentry = false, FShowing = false;
  int32_t FNoteShown = -1;
  TColor FThemeColor = DefaultThemeColor;
  QRect FNormalBounds;    // the window's client geometry before full screen
  QPoint FNormalFramePos; // and its frame's top-left corner
  // Wide enough for the results list's three columns with a title of about 20 characters.
  int FNavigatorWidth = 330;
  TNoteHistory FHistory;
  bool FScrolling = false, FNoteLoading = false;
  int FScrollSpeed = 0;
  int64_t FShownAt = 0;
  std::unique_ptr<QPrinter> FPrinter;
  QString FBookmarkSection; // set for a publication inside the executable
  // The loaded publication is the one the executable carries (the word index belongs to it).
  bool FOwnPublicationLoaded = false;
  std::unique_ptr<TACRWordIndexTables> FWordIndex;
  bool FWordIndexPrepared = false;
  // The words of the start's "-search" while the index was loading: searched again through the
  // index once it is in, unless the box holds others by then.
  QString FStartSearch;
  TWordIndexLoader *FWordIndexLoader = nullptr;
  void WordIndexLoaded();
  void ApplyWordIndexOutcome(const TWordIndexOutcome &Outcome);
  int FWheelRemainder = 0;
  // The part of the note view that received the last context-menu request: its point is in
  // that widget's coordinates (the viewport for the mouse, the control for the menu key).
  QPointer<QWidget> FMenuRequestedOf;
  int32_t FResultCounter = 0;
};
