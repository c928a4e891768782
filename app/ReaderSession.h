#pragma once
// The reader's state without a window: the loaded publication and its accepted passwords, the
// history of shown notes, the bookmark list (the publication's own bookmarks and the user's,
// kept in the bookmarks file), the word index tables and the publication search. The window and
// its trees observe it (IReaderSessionObserver) and draw from it; nothing here shows anything.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/NoteHistory.h"
#include "app/Publication.h"
#include "app/PublicationLoader.h"
#include "platform/ui/AppPaths.h"
#include "search/PhraseSearch.h"
#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"

class TStream;
class TWordIndexLoader;

// One row of the bookmark list: the record (user flag, note id, saved position) and the name
// shown, at most MaxBookmarkNameLength characters.
struct TReaderBookmark {
  TBookmarkData Data;
  QString Name;
};

// What a session tells the window and the trees. Every call comes after the change is made.
class IReaderSessionObserver {
public:
  virtual ~IReaderSessionObserver() = default;
  // A publication replaced the loaded one (history emptied, bookmark list the publication's).
  virtual void PublicationLoaded() {}
  virtual void HistoryChanged() {}
  virtual void BookmarksChanged() {}
  // The bookmarks file could not be written after a change: why (the writer's words, naming the
  // file). The change stays in the list for this session.
  virtual void BookmarksNotSaved(const QString &Error) { (void)Error; }
  // The word index load or build finished (at once, or later when the saved index was loaded off
  // the GUI thread).
  virtual void WordIndexPrepared(const TWordIndexOutcome &Outcome) { (void)Outcome; }
  // The word index is being built on the GUI thread: Done of Total notes read (now and then
  // while the notes are read; Done == Total once they are, while the tables and files are made).
  virtual void WordIndexBuilding(int32_t Done, int32_t Total) {
    (void)Done;
    (void)Total;
  }
};

// What the session takes from its surroundings.
struct TReaderSessionEnvironment {
  TAppPaths Paths;                   // the settings folder (bookmarks file) and the name the reader runs under
  QString ExeFile;                   // the running executable's real path (word index files, its own section)
  bool BuildWordIndexSwitch = false; // "-build_lexicon"
  // A steady clock in whole seconds (the word index build's duration).
  std::function<int64_t()> TickSeconds;
  // The runner of the phrase search's scripts (none: the engine's query on MEMORY).
  std::function<std::unique_ptr<IPhraseScriptRunner>()> MakePhraseScriptRunner;
  // Where the phrase search takes groups from postings (none: the word index tables' own).
  std::function<std::unique_ptr<IPhrasePostingsSource>()> MakePhrasePostingsSource;
  // Runs on the loading thread before the saved word index is read (tests hold the load there).
  std::function<void()> OnWordIndexLoad;
};

// The outcome of one publication search.
struct TSessionSearch {
  bool Indexed = false; // answered through the word index (else by reading every note)
  // Filled for the linear search; the phrase search's status otherwise.
  TPhraseSearchStatus Status = TPhraseSearchStatus::Unchanged;
  TSearchResults Results;
  // A failed phrase search: the script and the engine's message.
  std::string FailedScript, ErrorMessage;
};

class TReaderSession {
public:
  using TPublicationLoad = std::function<bool(TPublication &, const TPublicationLoadContext &, TLoadFailure *)>;

  // The word index tables are made empty and open here: they are the process's in-memory
  // tables, so a second session of the same process (which the reader never makes) finds them
  // held by the first and goes without an index. The database engine must be started.
  explicit TReaderSession(TReaderSessionEnvironment Env);
  ~TReaderSession();
  TReaderSession(const TReaderSession &) = delete;
  TReaderSession &operator=(const TReaderSession &) = delete;

  void AddObserver(IReaderSessionObserver *Observer);
  void RemoveObserver(IReaderSessionObserver *Observer);

  // ---- the publication
  // Reads a publication with Load. On success it replaces the loaded one: the accepted
  // passwords, the history and the search's index use start afresh, the bookmark list holds the
  // publication's own bookmarks, and the observers are told. Otherwise the loaded one stays and
  // Failure says why (a load that raises is a damaged publication). The accepted passwords are
  // cleared either way.
  bool Load(const TPublicationLoad &Load, const TPublicationLoadContext &Context, TLoadFailure *Failure);
  bool OpenFile(const QString &FileName, const TPublicationLoadContext &Context, TLoadFailure *Failure);
  bool OpenStream(TStream *Stream, const TPublicationLoadContext &Context, TLoadFailure *Failure);
  // The publication the running executable carries; its bookmarks go to the executable's section.
  bool OpenOwnPublication(const TPublicationLoadContext &Context, TLoadFailure *Failure);
  bool ExecutableCarriesPublication() const;
  const TPublication &Publication() const { return FPub; }
  TPublication &Publication() { return FPub; }
  // The publication file's name (the untitled name, or the last file named in the settings,
  // until one is opened); the bookmarks' section derives from it.
  QString FileName() const { return FFileName; }
  void SetFileName(const QString &FileName) { FFileName = FileName; }
  // The loaded publication is the one the executable carries (the word index belongs to it).
  bool OwnPublicationLoaded() const { return FOwnPublicationLoaded; }

  // ---- passwords (in their stored, scrambled form)
  const AnsiString &LastNotePassword() const { return FLastNotePassword; }
  void AcceptNotePassword(const AnsiString &Stored) { FLastNotePassword = Stored; }
  // The note has no password or the last accepted one is its own.
  bool NotePasswordGiven(const TNoteData &Data) const;

  // ---- history
  // A note was shown (not recorded while the history itself moves).
  void NoteShown(int32_t NoteId);
  // Steps back (-1) or forward (+1) to the nearest entry whose note GoToNote shows; without
  // GoToNote, to the nearest whose note the publication has.
  void MoveInHistory(int Step);
  void ClearHistory();
  std::function<bool(int32_t NoteId)> GoToNote;
  const TNoteHistory &History() const { return FHistory; }

  // ---- bookmarks
  const std::vector<TReaderBookmark> &Bookmarks() const { return FBookmarks; }
  // A user bookmark on note NoteId at position TopRow, named after Title (cut to the longest
  // name), appended and saved.
  void AddBookmark(int32_t NoteId, int32_t TopRow, const QString &Title);
  // Removes the bookmarks at these rows (any order; rows out of range are passed over) and saves.
  void DeleteBookmarks(std::vector<int> Rows);
  // Names the bookmark at Row (cut to the longest name) and saves.
  void RenameBookmark(int Row, const QString &Name);
  // The user's bookmarks of the loaded publication, appended from / written to its section of
  // the bookmarks file (the section is written whole, so deleted ones do not come back). A save
  // that fails is false, with Error saying why.
  void LoadUserBookmarks();
  bool SaveUserBookmarks(QString *Error = nullptr) const;
  // The section of the publication's bookmarks: its file name without the folder.
  QString BookmarkSection() const;

  // ---- word index and search
  // The word index, once: loaded from the files beside the executable (off the GUI thread:
  // searches are linear until it is in), or built and saved with the build switch.
  void PrepareWordIndex();
  // Whether PrepareWordIndex will build the index (on the GUI thread) rather than load or skip it.
  bool WordIndexWillBuild() const;
  // Null in a session made while another session of the process holds the tables, and while the
  // saved index loads.
  TACRWordIndexTables *WordIndexTables() { return FWordIndex.get(); }
  bool WordIndexLoading() const;
  // Whether a search for Words now goes through the word index: its occurrence table is open,
  // has rows and belongs to the loaded publication, and it can hold the words.
  bool SearchesIndexed(const TSearchWords &Words) const;
  // Searches the publication for Words, through the word index or by reading every note.
  TSessionSearch Search(const TSearchWords &Words);
  // The result counter of the last search (0 unless it filled the results).
  int32_t ResultCounter() const { return FResultCounter; }
  // Whether the index, once loaded, could answer a search for Words (a word it cannot hold is
  // searched linearly whatever it holds): what decides whether a search waits for the load.
  bool IndexCouldAnswer(const TSearchWords &Words) const;
  // The start's "-search" words, kept while the index loads to be searched again through it
  // (unless the index could not answer them).
  void KeepStartSearch(const QString &Text);
  // The kept words, once the index is in and answers (empty otherwise); they are given once.
  QString TakeStartSearch();

private:
  template <class F>
  void Tell(F Call);
  bool LoadAs(const TPublicationLoad &Load, const TPublicationLoadContext &Context, TLoadFailure *Failure,
              const QString &OwnSection);
  void WordIndexLoaded();
  void BookmarksChanged();

  TReaderSessionEnvironment FEnv;
  std::vector<IReaderSessionObserver *> FObservers;
  TPublication FPub;
  QString FFileName;
  QString FOwnSection; // set for the publication inside the executable
  bool FOwnPublicationLoaded = false;
  AnsiString FAcceptedFilePassword, FLastNotePassword;
  TNoteHistory FHistory;
  std::vector<TReaderBookmark> FBookmarks;
  std::unique_ptr<TACRWordIndexTables> FWordIndex;
  std::unique_ptr<TWordIndexLoader> FWordIndexLoader;
  bool FWordIndexPrepared = false;
  QString FStartSearch;
  int32_t FResultCounter = 0;
};
