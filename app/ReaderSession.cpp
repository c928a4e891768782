// The reader's state without a window: publication, passwords, history, bookmarks, word index
// and search, with the observers told of each change.
#include "app/ReaderSession.h"

#include <QFileInfo>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "app/ExeTrailer.h"
#include "app/PasswordScrambler.h"
#include "app/PublicationSearch.h"
#include "app/ReaderTexts.h"
#include "app/UserBookmarks.h"
#include "app/WordIndexLoader.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/zerbRegistry.h"
#include "search/LinearSearch.h"
#include "search/PhraseSearchQuery.h"

namespace {

// Whether anything is under an index file's name (a file, a FIFO, a folder, a link, even a broken
// one): what makes the file present for the start's choice, so that what is there and cannot be
// loaded is named rather than passed over.
bool IndexNameTaken(const std::string &Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

// The bookmarks' section of the bookmarks file, opened.
class TRegistryBookmarkSection : public IBookmarkSection {
public:
  explicit TRegistryBookmarkSection(TzerbRegistry &Reg) : FReg(Reg) {}
  bool HasValue(const std::string &Key) override { return FReg.HasValue(Key); }
  int32_t ReadInt(const std::string &Key) override { return FReg.ReadInt(Key); }
  std::string ReadStr(const std::string &Key) override { return FReg.ReadStr(Key); }
  void WriteInt(const std::string &Key, int32_t Value) override { FReg.WriteInt(Key, Value); }
  void WriteStr(const std::string &Key, const std::string &Value) override { FReg.WriteStr(Key, Value); }

private:
  TzerbRegistry &FReg;
};

// A publication bookmark's stored name (system code page) as shown.
QString StoredName(const TBookmarkData &Data) {
  return QString::fromStdU16String(plat::CodePageToUnicode(plat::SystemCodePage(), Data.Name()));
}

// The publication's notes for the word index build, telling how far the build has come: at
// the first note, then at most ten times a second, and only on the thread that made it (a
// build that reads notes on threads of its own is told of by that thread's reads alone).
class TBuildProgressSource : public TPublicationWordIndexSource {
public:
  using TProgress = std::function<void(int32_t Done, int32_t Total)>;
  TBuildProgressSource(const TPublication &Pub, TProgress Progress)
      : TPublicationWordIndexSource(Pub), FProgress(std::move(Progress)), FTotal(NoteCount()) {}
  // The last note looked at: what is left is making the tables and writing the files.
  TWordIndexNote IndexNote(int32_t Index) const override {
    if (Index == FTotal - 1 && std::this_thread::get_id() == FThread) FProgress(FTotal, FTotal);
    return TPublicationWordIndexSource::IndexNote(Index);
  }
  void LoadBodyIntoEditor(int32_t Index, TWordIndexEditor &Editor) override {
    if (std::this_thread::get_id() == FThread) {
      const auto now = std::chrono::steady_clock::now();
      if (!FTold || now - FLast >= std::chrono::milliseconds(100)) {
        FTold = true;
        FLast = now;
        FProgress(Index, FTotal);
      }
    }
    TPublicationWordIndexSource::LoadBodyIntoEditor(Index, Editor);
  }

private:
  TProgress FProgress;
  int32_t FTotal;
  std::thread::id FThread = std::this_thread::get_id();
  bool FTold = false;
  std::chrono::steady_clock::time_point FLast;
};

} // namespace

TReaderSession::TReaderSession(TReaderSessionEnvironment Env) : FEnv(std::move(Env)), FFileName(SUntitledFile) {
  try {
    FWordIndex = std::make_unique<TACRWordIndexTables>();
  } catch (const std::exception &) {
    FWordIndex.reset();
  }
}

// A load still running ends before the tables go.
TReaderSession::~TReaderSession() { FWordIndexLoader.reset(); }

void TReaderSession::AddObserver(IReaderSessionObserver *Observer) {
  if (Observer && std::find(FObservers.begin(), FObservers.end(), Observer) == FObservers.end())
    FObservers.push_back(Observer);
}

void TReaderSession::RemoveObserver(IReaderSessionObserver *Observer) {
  FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), Observer), FObservers.end());
}

template <class F>
void TReaderSession::Tell(F Call) {
  // An observer may come or go while the others are told.
  const std::vector<IReaderSessionObserver *> observers = FObservers;
  for (IReaderSessionObserver *o : observers)
    if (std::find(FObservers.begin(), FObservers.end(), o) != FObservers.end()) Call(*o);
}

// ---------------------------------------------------------------- the publication

bool TReaderSession::Load(const TPublicationLoad &Load, const TPublicationLoadContext &Context, TLoadFailure *Failure) {
  return LoadAs(Load, Context, Failure, QString());
}

bool TReaderSession::LoadAs(const TPublicationLoad &Load, const TPublicationLoadContext &Context, TLoadFailure *Failure,
                            const QString &OwnSection) {
  WipePassword(FAcceptedFilePassword);
  WipePassword(FLastNotePassword);
  TPublication pub;
  TLoadFailure failure = TLoadFailure::None;
  bool ok = false;
  try {
    ok = Load(pub, Context, &failure);
  } catch (const std::exception &) {
    failure = TLoadFailure::Damaged;
  }
  if (Failure) *Failure = ok ? TLoadFailure::None : failure;
  if (!ok) return false;
  FAcceptedFilePassword = pub.FilePassword;
  FPub = std::move(pub);
  // The publication inside the executable keeps its bookmarks in the executable's section and
  // owns the word index beside it.
  FOwnSection = OwnSection;
  FOwnPublicationLoaded = !OwnSection.isEmpty();
  FHistory.Clear();
  FBookmarks.clear();
  for (const TBookmarkData &b : FPub.Bookmarks) FBookmarks.push_back({b, StoredName(b)});
  FResultCounter = 0;
  Tell([](IReaderSessionObserver &O) { O.HistoryChanged(); });
  Tell([](IReaderSessionObserver &O) { O.BookmarksChanged(); });
  Tell([](IReaderSessionObserver &O) { O.PublicationLoaded(); });
  return true;
}

bool TReaderSession::OpenFile(const QString &FileName, const TPublicationLoadContext &Context, TLoadFailure *Failure) {
  const std::string name = plat::EncodeFileName(FileName);
  return Load([&name](TPublication &P, const TPublicationLoadContext &C,
                      TLoadFailure *F) { return ::LoadPublicationFile(name, P, C, F); },
              Context, Failure);
}

bool TReaderSession::OpenStream(TStream *Stream, const TPublicationLoadContext &Context, TLoadFailure *Failure) {
  return Load([Stream](TPublication &P, const TPublicationLoadContext &C,
                       TLoadFailure *F) { return ::LoadPublication(Stream, P, C, F); },
              Context, Failure);
}

bool TReaderSession::OpenOwnPublication(const TPublicationLoadContext &Context, TLoadFailure *Failure) {
  const std::string exe = FEnv.Paths.ExePath.toStdString();
  return LoadAs([&exe](TPublication &P, const TPublicationLoadContext &C,
                       TLoadFailure *F) { return ::LoadAppendedPublication(exe, P, C, F); },
                Context, Failure, QFileInfo(FEnv.ExeFile).fileName());
}

bool TReaderSession::ExecutableCarriesPublication() const {
  return ::HasAppendedPublication(FEnv.Paths.ExePath.toStdString());
}

bool TReaderSession::NotePasswordGiven(const TNoteData &Data) const {
  return Data.Password.empty() || (!FLastNotePassword.empty() && SamePassword(Data.Password, FLastNotePassword));
}

// ---------------------------------------------------------------- history

void TReaderSession::NoteShown(int32_t NoteId) {
  if (FHistory.Record(NoteId)) Tell([](IReaderSessionObserver &O) { O.HistoryChanged(); });
}

void TReaderSession::MoveInHistory(int Step) {
  FHistory.Move(Step, [this](int32_t NoteId) {
    if (GoToNote) return GoToNote(NoteId);
    return std::any_of(FPub.Notes.begin(), FPub.Notes.end(),
                       [NoteId](const auto &N) { return N->Data.NoteId == NoteId; });
  });
  Tell([](IReaderSessionObserver &O) { O.HistoryChanged(); });
}

void TReaderSession::ClearHistory() {
  FHistory.Clear();
  Tell([](IReaderSessionObserver &O) { O.HistoryChanged(); });
}

// ---------------------------------------------------------------- bookmarks

void TReaderSession::BookmarksChanged() {
  QString error;
  const bool saved = SaveUserBookmarks(&error);
  Tell([](IReaderSessionObserver &O) { O.BookmarksChanged(); });
  if (!saved) Tell([&error](IReaderSessionObserver &O) { O.BookmarksNotSaved(error); });
}

void TReaderSession::AddBookmark(int32_t NoteId, int32_t TopRow, const QString &Title) {
  FBookmarks.push_back({NewUserBookmark(NoteId, TopRow), Title.left(MaxBookmarkNameLength)});
  BookmarksChanged();
}

void TReaderSession::DeleteBookmarks(std::vector<int> Rows) {
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  for (auto r = Rows.rbegin(); r != Rows.rend(); ++r)
    if (*r >= 0 && *r < static_cast<int>(FBookmarks.size())) FBookmarks.erase(FBookmarks.begin() + *r);
  BookmarksChanged();
}

void TReaderSession::RenameBookmark(int Row, const QString &Name) {
  if (Row < 0 || Row >= static_cast<int>(FBookmarks.size())) return;
  FBookmarks[static_cast<std::size_t>(Row)].Name = Name.left(MaxBookmarkNameLength);
  BookmarksChanged();
}

QString TReaderSession::BookmarkSection() const {
  return QString::fromStdString(BookmarkSectionName(FFileName.toStdString(), FOwnSection.toStdString()));
}

bool TReaderSession::SaveUserBookmarks(QString *Error) const {
  const std::string section = BookmarkSection().toStdString();
  if (section.empty()) return true;
  const QString folder = GetAppDataSubfolder(FEnv.Paths, SSettingsFolder, true, Error);
  if (folder.isEmpty()) return false;
  TzerbRegistry reg(folder + SBookmarksFile);
  // The section is written whole, so entries of deleted bookmarks do not come back.
  if (reg.IniFile()) reg.IniFile()->EraseSection(section);
  if (reg.OpenSection(section)) {
    std::vector<TUserBookmark> list;
    for (const TReaderBookmark &b : FBookmarks)
      if (b.Data.IsUserBookmark()) list.push_back({b.Name.toStdString(), b.Data.NoteId(), b.Data.TopRow()});
    TRegistryBookmarkSection bookmarks(reg);
    WriteUserBookmarks(bookmarks, list);
  }
  return reg.UpdateFile(Error);
}

void TReaderSession::LoadUserBookmarks() {
  const QString folder = GetAppDataSubfolder(FEnv.Paths, SSettingsFolder, false);
  const std::string section = BookmarkSection().toStdString();
  if (folder.isEmpty() || section.empty()) return;
  TzerbRegistry reg(folder + SBookmarksFile);
  if (!reg.IniFile() || !reg.IniFile()->SectionExists(section) || !reg.OpenSection(section)) return;
  TRegistryBookmarkSection bookmarks(reg);
  for (const TUserBookmark &b : ReadUserBookmarks(bookmarks))
    FBookmarks.push_back({StoredUserBookmark(b), QString::fromStdString(b.Name).left(MaxBookmarkNameLength)});
  Tell([](IReaderSessionObserver &O) { O.BookmarksChanged(); });
}

// ---------------------------------------------------------------- word index and search

void TReaderSession::PrepareWordIndex() {
  if (FWordIndexPrepared) return;
  FWordIndexPrepared = true;
  if (!FWordIndex) return;
  TWordIndexEnvironment env;
  env.StartName = FEnv.Paths.Argv0.toStdString();
  env.ExePath = plat::EncodeFileName(FEnv.ExeFile);
  env.BuildSwitch = FEnv.BuildWordIndexSwitch;
  env.OwnPublication = FOwnPublicationLoaded;
  // Anything under an index name counts: a FIFO or a folder there is named as a damaged index
  // by the load, not passed over in silence.
  env.FileExists = IndexNameTaken;
  // The publication's rich-text note ids, copied: the loading thread never reads the publication.
  env.IsIndexableNote = IsRichTextNoteOf(FPub);
  // What the index must have been built from (the signature file says what it was).
  if (env.OwnPublication) env.PublicationFingerprint = PublicationIndexFingerprint(FPub);
  // A saved index is loaded off the GUI thread: searches are linear meanwhile and the tables
  // come back in WordIndexLoaded. (Building one stays here: it reads the publication and is a
  // one-time step of whoever makes the e-book. With the build switch saved files are loaded
  // here too, and built afresh when they cannot be used.)
  const TWordIndexFileNames files = WordIndexFileNames(env.ExePath);
  if (!env.BuildSwitch && DecideWordIndexAction(IsStockExecutableName(FEnv.Paths), env.FileExists(files.WordFile),
                                                env.FileExists(files.LexFile), env.BuildSwitch,
                                                env.OwnPublication) == TWordIndexAction::Load) {
    // Files that went away meanwhile give no index, never a build on the loading thread.
    env.BuildSwitch = false;
    // A pair without a signature file answers only once it is found to be this publication's
    // index: built again on the loading thread from a copy of the notes, and compared.
    if (env.PublicationFingerprint && !env.FileExists(files.SignatureFile))
      env.CheckBuild = WordIndexCheckBuildOf(FPub);
    FWordIndexLoader = std::make_unique<TWordIndexLoader>();
    QObject::connect(FWordIndexLoader.get(), &TWordIndexLoader::Finished, FWordIndexLoader.get(),
                     [this] { WordIndexLoaded(); });
    FWordIndexLoader->Start(std::move(FWordIndex), [env, hook = FEnv.OnWordIndexLoad](IWordIndexTables &Tables) {
      if (hook) hook();
      return ::LoadOrBuildWordIndex(env, Tables);
    });
    return;
  }
  env.TickSeconds = [tick = FEnv.TickSeconds]() -> int64_t {
    if (tick) return tick();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  int64_t leftOut = 0;
  env.Build = [this, &leftOut](IWordIndexTables &Tables) {
    TBuildProgressSource source(FPub, [this](int32_t Done, int32_t Total) {
      Tell([Done, Total](IReaderSessionObserver &O) { O.WordIndexBuilding(Done, Total); });
    });
    TWordIndexEditor editor;
    BuildWordIndex(source, Tables, editor, nullptr, &leftOut);
  };
  // Build and save failures travel on to the caller.
  TWordIndexOutcome outcome = ::LoadOrBuildWordIndex(env, *FWordIndex);
  if (outcome.Action == TWordIndexAction::Load && !outcome.LoadError.empty()) {
    // "-build_lexicon" over files that cannot be used (damaged, another publication's, not
    // signed): the index is built afresh into empty tables and replaces them.
    const std::string why = outcome.LoadError;
    FWordIndex.reset();
    FWordIndex = std::make_unique<TACRWordIndexTables>();
    env.FileExists = [](const std::string &) { return false; };
    outcome = ::LoadOrBuildWordIndex(env, *FWordIndex);
    outcome.ReplacedLoadError = why;
  }
  outcome.WordsOutsideCodePage = leftOut;
  Tell([&outcome](IReaderSessionObserver &O) { O.WordIndexPrepared(outcome); });
}

bool TReaderSession::WordIndexWillBuild() const {
  if (FWordIndexPrepared || !FWordIndex) return false;
  const TWordIndexFileNames files = WordIndexFileNames(plat::EncodeFileName(FEnv.ExeFile));
  const auto exists = IndexNameTaken;
  // With the switch, files that load may still be built afresh (when they cannot be used).
  return DecideWordIndexAction(IsStockExecutableName(FEnv.Paths), exists(files.WordFile), exists(files.LexFile),
                               FEnv.BuildWordIndexSwitch, FOwnPublicationLoaded) != TWordIndexAction::None &&
         FEnv.BuildWordIndexSwitch;
}

bool TReaderSession::WordIndexLoading() const { return FWordIndexLoader && FWordIndexLoader->Running(); }

void TReaderSession::WordIndexLoaded() {
  FWordIndex = FWordIndexLoader->TakeTables();
  const TWordIndexOutcome outcome = FWordIndexLoader->Outcome();
  Tell([&outcome](IReaderSessionObserver &O) { O.WordIndexPrepared(outcome); });
}

bool TReaderSession::IndexCouldAnswer(const TSearchWords &Words) const {
  return (FWordIndex || WordIndexLoading()) && WordIndexCanHold(Words);
}

void TReaderSession::KeepStartSearch(const QString &Text) {
  FStartSearch = IndexCouldAnswer(BuildSearchWordList(Text.toStdU16String())) ? Text : QString();
}

QString TReaderSession::TakeStartSearch() {
  QString words = std::exchange(FStartSearch, QString());
  if (WordIndexLoading() || !UseIndexedSearch(FWordIndex.get(), FOwnPublicationLoaded)) return {};
  return words;
}

bool TReaderSession::SearchesIndexed(const TSearchWords &Words) const {
  return UseIndexedSearch(FWordIndex.get(), FOwnPublicationLoaded) && WordIndexCanHold(Words);
}

TSessionSearch TReaderSession::Search(const TSearchWords &Words) {
  TSessionSearch out;
  FResultCounter = 0;
  out.Indexed = SearchesIndexed(Words);
  if (!out.Indexed) {
    TPublicationSearchSource source(FPub, FLastNotePassword);
    out.Results = ::LinearSearch(source, Words);
    out.Status = TPhraseSearchStatus::Filled;
    FResultCounter = out.Results.Counter;
    return out;
  }
  const std::unique_ptr<IPhrasePostingsSource> postings =
      FEnv.MakePhrasePostingsSource ? FEnv.MakePhrasePostingsSource() : std::make_unique<TWordIndexPostingsSource>();
  const std::unique_ptr<IPhraseScriptRunner> scripts =
      FEnv.MakePhraseScriptRunner ? FEnv.MakePhraseScriptRunner() : std::make_unique<TACRPhraseScriptRunner>();
  TPhraseSearchOutcome phrase =
      ::IndexedPhraseSearch(*FWordIndex, *postings, *scripts, Words, TPhraseNoteFinder(FPub, FLastNotePassword));
  out.Status = phrase.Status;
  out.Results = std::move(phrase.Results);
  out.FailedScript = std::move(phrase.FailedScript);
  out.ErrorMessage = std::move(phrase.ErrorMessage);
  if (out.Status == TPhraseSearchStatus::Filled) FResultCounter = out.Results.Counter;
  return out;
}
