#pragma once
// The reader's main window, the mediator between its parts: the widgets and actions it is made
// of (TMainReaderFormUi), the notes tree (TNotesTree), the bookmarks tree (TBookmarksTree), the
// note view and the search panel. The reader's state (publication, history, bookmarks, word
// index, search) is the session's (TReaderSession): the window observes it and draws from it,
// takes the user's events and calls out: it opens publications, runs the password gate, applies
// the publication's options and the settings, and carries out the window commands.
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/BookmarksTree.h"
#include "app/NotesTree.h"
#include "app/Publication.h"
#include "app/PublicationLoader.h"
#include "app/ReaderSession.h"
#include "app/NoteView.h"
#include "app/uMainReaderForm_Ui.h"
#include "controls/WinMagnetForm.h"
#include "platform/ui/AppPaths.h"
#include "search/PhraseSearch.h"

class QPrinter;

// What the window takes from its surroundings; tests put their own.
struct TReaderEnvironment {
  TAppPaths Paths;
  QStringList Arguments; // argument 1 onward
  std::function<TDateTime()> Now;
  std::function<std::unique_ptr<INoteView>(QWidget *Parent)> MakeNoteView;
  // A steady clock in whole seconds (automatic scrolling turns the page by it).
  std::function<int64_t()> TickSeconds;
  // The print dialog on a set-up printer; false when cancelled. Tests answer it.
  std::function<bool(QPrinter &Printer, QWidget *Parent)> AskPrint;
  // The runner of the phrase search's scripts (none: the engine's query on MEMORY).
  std::function<std::unique_ptr<IPhraseScriptRunner>()> MakePhraseScriptRunner;
  // Where the phrase search takes groups from postings (none: the word index tables' own).
  std::function<std::unique_ptr<IPhrasePostingsSource>()> MakePhrasePostingsSource;
  // Runs on the loading thread before the saved word index is read (tests hold the load there).
  std::function<void()> OnWordIndexLoad;
};

// Decodes picture bytes by their format (100 BMP, 101 JPEG, 102 PNG, 103 GIF, 110 PSD, 111 PSP)
// into a 32-bit bitmap; other formats and empty bytes leave it as it is. Formats without a
// decoder give an empty bitmap. A decoding error raises.
void LoadPicture(TPictureFormat Format, const std::string &Bytes, QImage &Bitmap);

inline constexpr TColor DefaultThemeColor = 0xF5E6D6;

// Saved window bounds brought inside the available area of a screen: the screen that shows
// most of them (the primary one when none shows at least 50 x 50 pixels of them), moved onto it
// and then shrunk to it where they are larger.
QRect FitInsideScreens(QRect Bounds, const QList<QRect> &Available, const QRect &PrimaryAvailable);

class TMainReaderForm : public TWinMagnetForm, public TMainReaderFormUi, private IReaderSessionObserver {
  Q_OBJECT
public:
  explicit TMainReaderForm(TReaderEnvironment Env, QWidget *Parent = nullptr);
  ~TMainReaderForm() override;

  // The reader's state, which the window shows.
  TReaderSession &Session() { return *FSession; }

  // ---- publications ----
  // Opens a publication (the shown one stays, and the user is told why, when it does not open).
  bool OpenPublicationStream(TStream *Stream);
  bool OpenPublicationFile(const QString &FileName);
  // The publication the running executable carries.
  bool OpenOwnPublication();
  // The running executable's real path (Paths.ExePath with its links followed, resolved once):
  // the word index files, the bookmarks' section and the registered file type derive from it.
  QString ExecutableFile() const { return FExeFile; }
  void ApplyPublicationOptions();
  // The window's title: the publication's, or the reader's name for one without a title.
  void ShowPublicationTitle();
  // The notes tree of the loaded publication is not filled yet: the first note is shown and
  // the items follow once it is painted, or when CompleteNotesTree is called (every command
  // that needs the items calls it; input reaching the tree completes it too).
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
  // Shows the note with that title ("-goto", a title handed over); a title no note has is
  // said so in plain words.
  void GoToNoteTitle(const QString &Title);
  // The first note in tree order with that id and, when RichTextOnly, of type rich text.
  QTreeWidgetItem *FindNoteById(int32_t NoteId, bool RichTextOnly = false) const;
  QString GetNoteTitle(int32_t NoteId) const;
  // The hint of a hyperlink with that target, after the item's own hint; a note-id target
  // shows the note's title and its checkpoint. The part after "|" is the long hint.
  QString rvItemHint(const QString &Hint, const QString &Target) const;
  // Shows the focused note again (what the zoom commands do).
  void RedisplayNote() {
    CompleteNotesTree();
    vstFocusChanged(vstNotes->FocusedNode());
  }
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
  const TBookmarksTree &BookmarksTree() const { return *FBookmarks; }

  // ---- printing ----
  void MMButton13Click(); // print the current page
  void TBItem81Click();   // printer setup
  QPrinter &Printer();
  // The print dialog for a note of Pages pages: a printer's settings from the system's dialog
  // (which offers no file), a PDF file's from the reader's own (TPdfPrintDialog). False when
  // cancelled.
  bool AskPrintTarget(QPrinter &P, int Pages);

  // ---- start-up and hand-over ----
  bool HasCommandLineSwitch(const QString &Switch) const;
  void FormShow();
  // Brings the whole frame of restored bounds inside the screen once the window manager's frame
  // (title bar, borders) is known: moved, then the window shrunk by what still overhangs. Asks
  // again up to Tries times, 100 ms apart, while no frame shows.
  void KeepFrameOnScreen(int Tries);
  // After the window is first shown: the word index (the session's), then the start switches.
  void WMPostShow();
  // Arguments of a later start of the same program.
  void HandleInstanceParams(const QStringList &Arguments);

  // ---- publication search ----
  // Searches for the words of the box (through the session) and shows the results; a failed
  // phrase search shows its script in the note view.
  void btnSearchClick();
  // Shows the note of the focused result row and selects the found text.
  void GoToSearchResult();

  // ---- settings ----
  QString SettingsFileName(bool Create) const;
  // Reads the window's settings; a settings folder the writer refuses is not read, and that is
  // said once (on the error output now, in a message once the window is shown).
  void LoadSettings();
  // True while the settings folder refused at start is still refused: what cannot be saved
  // there was said then, and is not said again.
  bool SettingsFolderRefusalTold() const;
  // False, with Error saying why (naming the file), when the settings could not be written.
  bool SaveSettings(QString *Error = nullptr);
  // The window is being closed by an end signal: a settings file that cannot be written is
  // then said on the error output only (a message box would hold the end).
  void EndingBySignal() { FEndingBySignal = true; }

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
  INoteView *NoteView() const { return FNoteView.get(); }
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
  // Gives the focus to the view of navigator tab Tab (0 the notes tree, 1 the bookmarks list,
  // 2 the search box, its text selected) when it is shown.
  void FocusNavigatorView(int Tab);
  // Takes a hidden navigator's parts out of the Tab chain, and a focus inside it to the note
  // area; puts a shown one's parts back.
  void NavigatorKeysFollowItsShowing();
  // A tab's access key: shows the navigator and the tab and focuses its view (nothing while the
  // navigator is hidden and may not be shown); false when Key is no key of a usable tab.
  bool NavigatorTabKey(const QKeySequence &Key);
  // Opens a publication through the session; a failure is told (Source names it).
  bool OpenWith(const std::function<bool(const TPublicationLoadContext &, TLoadFailure *)> &Open,
                const QString &Source);
  TPublication &Pub() { return FSession->Publication(); }
  const TPublication &Pub() const { return FSession->Publication(); }
  // Gives back the wait cursor of a publication being read.
  void EndReading();
  // The session's changes.
  void PublicationLoaded() override;
  void HistoryChanged() override;
  void BookmarksNotSaved(const QString &Error) override;
  void WordIndexPrepared(const TWordIndexOutcome &Outcome) override;
  void WordIndexBuilding(int32_t Done, int32_t Total) override;
  void FillTrees();
  void ShowNote(TNoteNode *Note, int32_t Index);
  void ApplySwitches(const QStringList &Arguments);
  TDateTime CurrentDateTime() const;
  int64_t TickSeconds() const;
  // Focuses the nearest rich-text note after (Step 1) or before (-1) the focused one.
  void StepToRichTextNote(int Step);
  void UpdateHistoryActions();
  void StopScrolling();
  void ShowMap(int32_t Index);
  void RepaintNoteView();

  TReaderEnvironment FEnv;
  QString FExeFile;
  QString FStartProblem; // why the file named at start could not be opened, told once shown
  // Why the settings folder is not used, found at start (empty: it is); FSettingsProblem is it
  // as the message still to show once the window is shown.
  QString FSettingsRefusal, FSettingsProblem;
  // A failed bookmarks save is told once a session; an end signal closes the window.
  bool FBookmarksNotSavedTold = false, FEndingBySignal = false;
  bool FIndexBuilding = false; // a word index build runs (the wait cursor shows)
  int FExposeWaits = 0;        // times the build at start waited for the window to be shown
  std::unique_ptr<TReaderSession> FSession;
  std::unique_ptr<TNotesTree> FNotes; // the notes tree, over the session's publication
  std::unique_ptr<TBookmarksTree> FBookmarks;
  std::unique_ptr<INoteView> FNoteView;
  bool FReading = false; // a publication is being read (the wait cursor shows)
  bool FLoading = false, FBlocked = false, FInsideGate = false;
  bool FReentry = false, FShowing = false;
  int32_t FNoteShown = -1;
  TColor FThemeColor = DefaultThemeColor;
  QRect FNormalBounds;    // the window's client geometry before full screen
  QPoint FNormalFramePos; // and its frame's top-left corner
  bool FBoundsRestored = false; // saved bounds were applied; the frame is fitted once shown
  // Wide enough for the results list's three columns with a title of about 20 characters.
  int FNavigatorWidth = 330;
  bool FScrolling = false, FNoteLoading = false;
  int FScrollSpeed = 0;
  int64_t FShownAt = 0;
  std::unique_ptr<QPrinter> FPrinter;
  QString FPdfFile; // the PDF file printed to last; empty: none yet
  int FWheelRemainder = 0;
  // The part of the note view that received the last context-menu request: its point is in
  // that widget's coordinates (the viewport for the mouse, the control for the menu key).
  QPointer<QWidget> FMenuRequestedOf;
};
