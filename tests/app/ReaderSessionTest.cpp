// The reader's session without any window: publications opened from a file or from the
// executable, the history, the bookmark list with the bookmarks file, and the search through
// every note or through the word index, as the window's commands drive them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "app/ExeTrailer.h"
#include "app/PublicationDescription.h"
#include "app/PasswordScrambler.h"
#include "app/ReaderSession.h"
#include "app/UserBookmarks.h"
#include "search/SearchText.h"
#include "tests/app/PubTestSupport.h"

namespace {

// Rich-text notes 2 Soil, 3 Compost (behind the password "rose"), 5 Herbs; 4 a picture.
const std::string Garden = R"(version = 4.0
first-note = 2
[bookmark]
name = Start
note = 5
top-row = 40
[note]
level = 0
id = 1
title = Ground
type = map
[note]
level = 1
id = 2
title = Soil
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi soil holds water and compost feeds the soil\\par}
[note]
level = 1
id = 3
title = Compost
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi compost heats up\\par}
password = rose
[note]
level = 0
id = 4
title = Photo
type = picture
[note]
level = 0
id = 5
title = Herbs
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi herbs like dry soil\\par}
)";

// A world of its own: the settings folder and the executable under one scratch folder.
struct TWorld {
  // Each world has its own scratch folder, and every path below lives in it, so settings and
  // bookmarks files never carry over from one world to the next.
  QTemporaryDir Dir;
  TAppPaths Paths;
  QString File;

  // The publication is built once from Garden and written twice: as garden.fmp, and appended to
  // stub bytes as the executable garden-book. The "open" and "own" steps therefore read the same
  // five notes.
  TWorld() {
    Paths.ConfigHome = Dir.filePath("config");
    Paths.DataHome = Dir.filePath("data");
    Paths.RuntimeDir = Dir.filePath("run");
    Paths.ExePath = Dir.filePath("garden-book");
    Paths.Argv0 = Paths.ExePath;
    const std::string bytes = BuildPublication(ParsePublicationDescription(Garden, "", ScramblerSettings()));
    File = Write("garden.fmp", bytes);
    Write("garden-book", ComposeAppendedPublication("stub-executable-bytes", bytes));
  }
  // Writes Bytes into the scratch folder and returns the full path. A failed open is recorded as a
  // non-fatal failure, and the name is still returned.
  QString Write(const QString &Name, const std::string &Bytes) {
    QFile f(Dir.filePath(Name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    return f.fileName();
  }
  // Every call gives a new session over the same Paths, so a "restart" reads the bookmarks file an
  // earlier session wrote. TickSeconds always answers zero, so no step depends on the clock.
  std::unique_ptr<TReaderSession> Make(bool BuildIndex) {
    TReaderSessionEnvironment env;
    env.Paths = Paths;
    env.ExeFile = Paths.ExePath;
    env.BuildWordIndexSwitch = BuildIndex;
    env.TickSeconds = [] { return int64_t{0}; };
    return std::make_unique<TReaderSession>(env);
  }
};

// What the observers were told, in order.
struct TTold : IReaderSessionObserver {
  // Names are appended in the order the session calls back, and the observer test compares the
  // whole list.
  QStringList Calls;
  void PublicationLoaded() override { Calls << "publication"; }
  void HistoryChanged() override { Calls << "history"; }
  void BookmarksChanged() override { Calls << "bookmarks"; }
  void WordIndexPrepared(const TWordIndexOutcome &) override { Calls << "index"; }
};

// Shows the history as note ids with the current one in brackets; entries 2, 3, 4 at index 2 read
// "2 3 [4]". An empty history reads "".
QString HistoryText(const TReaderSession &S) {
  QStringList out;
  const auto &e = S.History().Entries();
  for (int i = 0; i < static_cast<int>(e.size()); ++i) {
    const QString id = QString::number(e[static_cast<std::size_t>(i)]);
    out << (i == S.History().Index() ? "[" + id + "]" : id);
  }
  return out.join(' ');
}

// Each bookmark reads "name@note:row", with "*" added for a user's bookmark, joined by " | ". For
// example: "Start@5:40 | Soil@2:10*".
QString BookmarksText(const TReaderSession &S) {
  QStringList out;
  for (const TReaderBookmark &b : S.Bookmarks())
    out << QString("%1@%2:%3%4")
               .arg(b.Name)
               .arg(b.Data.NoteId())
               .arg(b.Data.TopRow())
               .arg(b.Data.IsUserBookmark() ? "*" : "");
  return out.join(" | ");
}

// Shows whether the index or the pass over every note answered, the result rows' note ids in
// order, and the session's result counter after "#". For example: "linear [2 3] #2".
QString SearchText(const TSessionSearch &R, const TReaderSession &S) {
  QStringList ids;
  for (const TSearchResultNode &n : R.Results.Rows) ids << QString::number(n.Data.NoteId);
  return QString(R.Indexed ? "indexed" : "linear") + " [" + ids.join(' ') + "] #" + QString::number(S.ResultCounter());
}

// Runs one step on the session; "restart" makes a new one (the bookmarks file stays).
void RunStep(TWorld &W, std::unique_ptr<TReaderSession> &S, TTold &Told, bool BuildIndex, const QString &Step,
             QString &LastSearch) {
  // rest is everything after the verb, so search words and passwords may hold spaces.
  const QStringList w = Step.split(' ');
  const QString verb = w[0], rest = Step.section(' ', 1);
  // The new session knows no observers, so Told is added again.
  if (verb == "restart") {
    S = W.Make(BuildIndex);
    S->AddObserver(&Told);
  } else if (verb == "open") {
    // The file is opened, the session is given its name, and only then are the user's bookmarks
    // loaded; the cases' "*" entries come from this load.
    ASSERT_TRUE(S->OpenFile(W.File, pubtest::Context(), nullptr));
    S->SetFileName(W.File);
    S->LoadUserBookmarks();
  } else if (verb == "own") {
    // The publication appended to garden-book is used; the step fails first if the executable is
    // found to carry none.
    ASSERT_TRUE(S->ExecutableCarriesPublication());
    ASSERT_TRUE(S->OpenOwnPublication(pubtest::Context(), nullptr));
    S->LoadUserBookmarks();
  } else if (verb == "index") {
    S->PrepareWordIndex();
  } else if (verb == "password") {
    // The password is scrambled with the same ScramblerSettings the publication was built with, so
    // "password rose" unlocks note 3.
    S->AcceptNotePassword(ScramblePasswordWith(rest.toStdString(), ScramblerSettings()));
  } else if (verb == "show") {
    // A word that is not a number gives note 0.
    S->NoteShown(w[1].toInt());
  } else if (verb == "back" || verb == "forward") {
    // back is a step of -1 and forward a step of +1; the history test expects a step before the
    // first entry to stay on it.
    S->MoveInHistory(verb == "back" ? -1 : 1);
  } else if (verb == "add") {
    // The name is everything from the fourth word on. With "add 5 0" and the 90-character title,
    // the session receives the whole title.
    S->AddBookmark(w[1].toInt(), w[2].toInt(), Step.section(' ', 3));
  } else if (verb == "rename") {
    S->RenameBookmark(w[1].toInt(), Step.section(' ', 2));
  } else if (verb == "delete") {
    std::vector<int> rows;
    // The rows are all the words after the verb, in the order given; "delete 3 1 7" passes {3, 1,
    // 7}, and 7 lies beyond the three added bookmarks.
    for (int i = 1; i < w.size(); ++i) rows.push_back(w[i].toInt());
    S->DeleteBookmarks(rows);
  } else if (verb == "keep") {
    S->KeepStartSearch(rest);
  } else if (verb == "take") {
    LastSearch = "start words: " + S->TakeStartSearch();
  } else if (verb == "search") {
    // The words after the verb are turned into a search word list, and the outcome is kept as the
    // case's last search.
    LastSearch = SearchText(S->Search(BuildSearchWordList(rest.toStdU16String())), *S);
  } else {
    // FAIL only returns from RunStep; the caller sees the fatal failure and stops the case.
    FAIL() << "unknown step " << Step.toStdString();
  }
}

// Each case runs its steps on a fresh world and then compares the history, the bookmarks and the
// last search or "take" against the expected strings.
TEST(ReaderSession, StepsGiveTheirHistoryBookmarksAndResults) {
  // 90 characters, longer than the 80 the case name gives bookmark names.
  const QString longTitle = QString(90, 'x');
  struct TCase {
    const char *Name;
    bool BuildIndex;
    QStringList Steps;
    QString History, Bookmarks, Search;
  } cases[] = {
      {"history: back and forward, a new note cuts the newer entries",
       false,
       {"open", "show 2", "show 3", "show 5", "back", "back", "forward", "show 4"},
       "2 3 [4]",
       "Start@5:40",
       ""},
      {"history: an entry whose note the publication lacks is passed over",
       false,
       {"open", "show 2", "show 99", "show 5", "back"},
       "[2] 99 5",
       "Start@5:40",
       ""},
      {"history: going back from the first entry stays",
       false,
       {"open", "show 2", "back", "back"},
       "[2]",
       "Start@5:40",
       ""},
      {"a new publication empties the history and keeps the user's bookmarks of its file",
       false,
       {"open", "show 2", "add 2 10 Soil", "open"},
       "",
       "Start@5:40 | Soil@2:10*",
       ""},
      {"bookmarks: added, named within 80 characters, renamed and deleted, kept across a restart",
       false,
       {"open", "add 3 120 Compost", "add 5 0 " + longTitle, "rename 2 Mine", "delete 0", "restart", "open"},
       "",
       "Start@5:40 | Compost@3:120* | Mine@5:0*",
       ""},
      {"bookmarks: the deleted ones do not come back; rows out of range are passed over",
       false,
       {"open", "add 2 1 A", "add 3 2 B", "add 5 3 C", "delete 3 1 7", "restart", "open"},
       "",
       "Start@5:40 | B@3:2*",
       ""},
      {"the publication inside the executable keeps its bookmarks under the executable's name",
       false,
       {"own", "add 2 5 Inside", "open", "restart", "own"},
       "",
       "Start@5:40 | Inside@2:5*",
       ""},
      {"search: every note, a protected one withheld until its password is given",
       false,
       {"open", "search compost"},
       "",
       "Start@5:40",
       "linear [2] #1"},
      {"search: with the password the protected note is read as well",
       false,
       {"open", "password rose", "search compost"},
       "",
       "Start@5:40",
       "linear [2 3] #2"},
      {"search: words no note holds", false, {"open", "search zzyzx"}, "", "Start@5:40", "linear [] #0"},
      {"search: the start's index built for the executable's publication answers",
       true,
       {"own", "index", "search soil"},
       "",
       "Start@5:40",
       "indexed [2 5] #2"},
      {"the start's search words are given once, when the index answers",
       true,
       {"own", "index", "keep soil", "take", "take"},
       "",
       "Start@5:40",
       "start words: "},
      {"the start's search words are not given while searches read every note",
       true,
       {"open", "index", "keep soil", "take"},
       "",
       "Start@5:40",
       "start words: "},
      {"the start's search words once the index answers",
       true,
       {"own", "index", "keep soil", "take"},
       "",
       "Start@5:40",
       "start words: soil"},
      {"search: the index is not used for a publication opened from a file",
       true,
       {"open", "index", "search soil"},
       "",
       "Start@5:40",
       "linear [2 5] #3"},
  };
  // A new world per case keeps each case's bookmarks file apart from the others.
  for (const TCase &c : cases) {
    TWorld w;
    TTold told;
    std::unique_ptr<TReaderSession> s = w.Make(c.BuildIndex);
    s->AddObserver(&told);
    QString lastSearch;
    for (const QString &step : c.Steps) {
      RunStep(w, s, told, c.BuildIndex, step, lastSearch);
      // A failed ASSERT inside RunStep does not end the test, so the loop breaks here instead of
      // running later steps on a missing session.
      if (::testing::Test::HasFatalFailure()) break;
    }
    // Checked even after a broken step, so the messages show where the case stopped.
    EXPECT_EQ(HistoryText(*s), c.History) << c.Name;
    EXPECT_EQ(BookmarksText(*s), c.Bookmarks) << c.Name;
    EXPECT_EQ(lastSearch, c.Search) << c.Name;
  }
}

// Every change is told after it is made: a load tells history, bookmarks and publication; a
// history move and a bookmark change tell theirs; a failed load tells nothing and keeps what
// was loaded.
TEST(ReaderSession, ObserversAreToldOfEachChangeAndAFailedLoadKeepsTheShownPublication) {
  TWorld w;
  TTold told;
  auto s = w.Make(false);
  s->AddObserver(&told);
  // The load tells history, bookmarks and publication, in that order.
  ASSERT_TRUE(s->OpenFile(w.File, pubtest::Context(), nullptr));
  s->NoteShown(2);
  s->NoteShown(5);
  s->MoveInHistory(-1);
  s->AddBookmark(2, 0, "Soil");
  // After the load's three calls, each NoteShown and the MoveInHistory tell history once, and
  // AddBookmark tells bookmarks. That makes three history calls in a row.
  EXPECT_EQ(told.Calls,
            (QStringList{"history", "bookmarks", "publication", "history", "history", "history", "bookmarks"}));

  told.Calls.clear();
  // Bytes that do not form a publication.
  const QString junk = w.Write("junk.fmp", "not a publication");
  // It starts at None, so the check below shows that OpenFile set a reason.
  TLoadFailure failure = TLoadFailure::None;
  EXPECT_FALSE(s->OpenFile(junk, pubtest::Context(), &failure));
  EXPECT_NE(failure, TLoadFailure::None);
  EXPECT_TRUE(told.Calls.isEmpty());
  // The history from before the failed load remains: entries 2 and 5, with the move back leaving
  // the current entry on 2.
  EXPECT_EQ(HistoryText(*s), "[2] 5");
  // Garden's five notes are still the loaded publication.
  EXPECT_EQ(s->Publication().Notes.size(), 5u);

  // Once removed, the observer hears nothing of a later change.
  s->RemoveObserver(&told);
  s->NoteShown(3);
  EXPECT_TRUE(told.Calls.isEmpty());
}

} // namespace
