// The notes tree built after the first note is painted: the note shows at once, the tree
// follows the paint, and whatever asks the tree before then finds it as it would be after.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <functional>

#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

// Nested notes, the first one inside a collapsed branch, an expanded map, a bookmark.
const std::string Orchard = "version = 4.0\nfirst-note = 5\n" + Options + R"(
[bookmark]
name = Pears
note = 6
[note]
level = 0
id = 1
title = Trees
type = map
expanded = 1
[note]
level = 1
id = 2
title = Apples
type = rich-text
body = text:apples body
[note]
level = 0
id = 3
title = Care
type = map
[note]
level = 1
id = 4
title = Pruning
type = rich-text
body = text:pruning body
[note]
level = 1
id = 5
title = Feeding
type = rich-text
body = text:feeding body
[note]
level = 0
id = 6
title = Pears
type = rich-text
body = text:pears body
)";

// The tree as it stands, without building it: what the first paint shows.
QTreeWidget *TreeAsItStands(TMainReaderForm &Form) { return qobject_cast<QTreeWidget *>(Form.Navigator->widget(0)); }

// Everything a user sees of the tree and the note, and what the window remembers.
struct TSeen {
  QStringList Outline, Selected, Expanded;
  QString Focused, Body, Page;
  int32_t Shown = -1;
  std::vector<int32_t> History;
  int HistoryIndex = -1, Bookmarks = 0, Messages = 0, Asked = 0;
  bool operator==(const TSeen &) const = default;
};

void PrintTo(const TSeen &S, std::ostream *Os) {
  *Os << "outline [" << S.Outline.join("|").toStdString() << "] selected [" << S.Selected.join("|").toStdString()
      << "] expanded [" << S.Expanded.join("|").toStdString() << "] focused " << S.Focused.toStdString() << " body "
      << S.Body.toStdString() << " page " << S.Page.toStdString() << " shown " << S.Shown << " history "
      << S.History.size() << "@" << S.HistoryIndex << " bookmarks " << S.Bookmarks << " messages " << S.Messages
      << " asked " << S.Asked;
}

TSeen Seen(TMainReaderForm &Form, TShellWorld &W) {
  TSeen s;
  Form.CompleteNotesTree();
  s.Outline = TreeOutline(Form);
  for (QTreeWidgetItem *i : Form.vstNotes->AllNodes()) {
    if (i->isSelected()) s.Selected << i->text(0);
    if (i->isExpanded()) s.Expanded << i->text(0);
  }
  s.Focused = FocusedTitle(Form);
  s.Body = QString::fromStdString(W.Pane->Body);
  s.Page = Form.PageStatus->text();
  s.Shown = Form.ShownNoteId();
  s.History = Form.Session().History().Entries();
  s.HistoryIndex = Form.Session().History().Index();
  s.Bookmarks = Form.vstBookmarks->topLevelItemCount();
  s.Messages = static_cast<int>(W.Messages.size());
  s.Asked = static_cast<int>(W.Asked.size());
  return s;
}

TEST(NotesTreeFill, TheFirstNoteShowsAtOnceAndTheTreeFollowsItsPaint) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("orchard.fmp", Orchard)});
  // Loaded: the note is shown, the tree not built yet.
  ASSERT_TRUE(form->NotesTreePending());
  EXPECT_EQ(TreeAsItStands(*form)->topLevelItemCount(), 0);
  EXPECT_EQ(w.Pane->Body, "feeding body");
  EXPECT_EQ(form->ShownNoteId(), 5);
  EXPECT_EQ(form->PageStatus->text(), "3 of 4");
  EXPECT_EQ(form->Session().History().Entries(), std::vector<int32_t>{5});
  EXPECT_EQ(form->NoteArea->currentWidget(), w.Pane->Widget());
  // The tree's colours and font are there for the first paint.
  EXPECT_EQ(TreeAsItStands(*form)->font().pointSize(), 8);

  // Shown and painted: the tree is built without the note being shown again.
  form->show();
  ProcessEvents();
  EXPECT_FALSE(form->NotesTreePending());
  QTreeWidget *tree = TreeAsItStands(*form);
  EXPECT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(TreeOutline(*form), (QStringList{"Trees", " Apples", "Care", " Pruning", " Feeding", "Pears"}));
  EXPECT_EQ(FocusedTitle(*form), "Feeding");
  EXPECT_TRUE(tree->currentItem()->isSelected());
  EXPECT_EQ(tree->selectedItems().size(), 1);
  EXPECT_TRUE(tree->currentItem()->parent()->isExpanded()) << "the first note's branch is opened to show it";
  EXPECT_EQ(w.Pane->Loads, 1);
  EXPECT_EQ(form->Session().History().Entries(), std::vector<int32_t>{5});
  EXPECT_EQ(form->PageStatus->text(), "3 of 4");
}

// Reading the waiting tree's widget builds nothing: only an explicit completion (or the paint,
// or input reaching the tree) does, and it shows nothing again.
TEST(NotesTreeFill, ReadingTheWaitingTreeBuildsNothingUntilItIsCompleted) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("orchard.fmp", Orchard)});
  ASSERT_TRUE(form->NotesTreePending());
  EXPECT_EQ(form->vstNotes->FocusedNode(), nullptr);
  EXPECT_TRUE(form->vstNotes->AllNodes().isEmpty());
  EXPECT_EQ(form->vstNotes->topLevelItemCount(), 0);
  EXPECT_TRUE(form->NotesTreePending()) << "reading the tree has no side effect";
  form->CompleteNotesTree();
  EXPECT_FALSE(form->NotesTreePending());
  ASSERT_NE(form->vstNotes->FocusedNode(), nullptr);
  EXPECT_EQ(form->vstNotes->FocusedNode()->text(0), "Feeding");
  EXPECT_EQ(form->vstNotes->AllNodes().size(), 6);
  EXPECT_EQ(w.Pane->Loads, 1);
  EXPECT_EQ(form->Session().History().Entries(), std::vector<int32_t>{5});
}

// Each request made while the tree waits gives what it gives once the tree is built.
TEST(NotesTreeFill, RequestsBeforeTheTreeIsBuiltActAsAfterIt) {
  // A request may give an answer as well.
  using TRequest = std::function<void(TMainReaderForm & F, QTreeWidget & Tree, QString & Answer)>;
  const struct {
    const char *Name;
    TRequest Request;
  } cases[] = {
      {"none", [](TMainReaderForm &, QTreeWidget &, QString &) {}},
      {"title by id", [](TMainReaderForm &F, QTreeWidget &, QString &A) { A = F.GetNoteTitle(4); }},
      {"node by title", [](TMainReaderForm &F, QTreeWidget &, QString &A) { A = F.FindNodeByTitle("PEARS")->text(0); }},
      {"node by id", [](TMainReaderForm &F, QTreeWidget &, QString &A) { A = F.FindNoteById(2, true)->text(0); }},
      {"hint of a note link",
       [](TMainReaderForm &F, QTreeWidget &, QString &A) { A = F.rvItemHint("", "folimark://id.6#top"); }},
      {"note link by id", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.FollowLink("folimark://id.2"); }},
      {"note link by title", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.FollowLink("folimark://go.pears"); }},
      {"missing title", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.FollowLink("folimark://go.plums"); }},
      {"next note", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.TBItem11Click(); }},
      {"previous note", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.TBItem12Click(); }},
      {"first note", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.TBItem9Click(); }},
      {"last note", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.TBItem10Click(); }},
      {"next then back",
       [](TMainReaderForm &F, QTreeWidget &, QString &) {
         F.TBItem11Click();
         F.actHistoryBackExecute();
       }},
      {"hand-over -id",
       [](TMainReaderForm &F, QTreeWidget &, QString &) {
         F.HandleInstanceParams({"-id", "4"});
       }},
      {"hand-over title", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.HandleInstanceParams({"Apples"}); }},
      {"add bookmark", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.MMButton4Click(); }},
      {"open bookmark",
       [](TMainReaderForm &F, QTreeWidget &, QString &) {
         F.vstBookmarks->setCurrentItem(F.vstBookmarks->topLevelItem(0));
         F.vstBookmarksDblClick();
       }},
      {"zoom", [](TMainReaderForm &F, QTreeWidget &, QString &) { F.MMButton19Click(); }},
      // Input reaching the tree itself, not through vstNotes.
      {"key down in the tree", [](TMainReaderForm &, QTreeWidget &T, QString &) { QTest::keyClick(&T, Qt::Key_Down); }},
      {"key home in the tree", [](TMainReaderForm &, QTreeWidget &T, QString &) { QTest::keyClick(&T, Qt::Key_Home); }},
      {"click on the top row", [](TMainReaderForm &, QTreeWidget &T,
                                  QString &) { QTest::mouseClick(T.viewport(), Qt::LeftButton, {}, QPoint(40, 5)); }},
  };
  for (const auto &c : cases) {
    // Each form in a world of its own: a bookmark one adds is saved where the other would read it.
    TShellWorld ww;
    auto waiting = ww.MakeForm({ww.Publication("orchard.fmp", Orchard)});
    ASSERT_TRUE(waiting->NotesTreePending()) << c.Name;
    QString waitingAnswer, builtAnswer;
    c.Request(*waiting, *TreeAsItStands(*waiting), waitingAnswer);
    EXPECT_EQ(waiting->NotesTreePending(), std::string(c.Name) == "none") << c.Name;
    const int waitingLoads = ww.Pane->Loads;
    const TSeen afterWaiting = Seen(*waiting, ww);

    TShellWorld wb;
    auto built = wb.MakeForm({wb.Publication("orchard.fmp", Orchard)});
    built->CompleteNotesTree();
    ASSERT_FALSE(built->NotesTreePending()) << c.Name;
    c.Request(*built, *TreeAsItStands(*built), builtAnswer);
    EXPECT_EQ(builtAnswer, waitingAnswer) << c.Name;
    EXPECT_EQ(Seen(*built, wb), afterWaiting) << c.Name;
    EXPECT_EQ(wb.Pane->Loads, waitingLoads) << c.Name;
  }
}

// A focused tree with no focused note focuses its first one, built first if it waits.
TEST(NotesTreeFill, FocusReachingAWaitingTreeWithoutAFirstNoteFocusesItsFirstNode) {
  std::string none = Orchard;
  none.replace(none.find("first-note = 5"), 14, "first-note = 99");
  TShellWorld w;
  const QString pub = w.Publication("none.fmp", none);
  std::vector<TSeen> seen;
  for (const bool buildFirst : {false, true}) {
    auto form = w.MakeForm({pub});
    ASSERT_TRUE(form->NotesTreePending());
    if (buildFirst) form->CompleteNotesTree();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(TreeAsItStands(*form), &in);
    EXPECT_FALSE(form->NotesTreePending());
    seen.push_back(Seen(*form, w));
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0].Focused, "Trees");
}

TEST(NotesTreeFill, AnotherLoadWhileTheTreeWaitsBuildsOnlyTheNewTree) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("orchard.fmp", Orchard)});
  form->show();
  ASSERT_TRUE(form->NotesTreePending());
  const QString other = w.Publication("other.fmp", R"(
version = 4.0
first-note = 8
[note]
id = 7
title = Berries
type = rich-text
body = text:berries body
[note]
id = 8
title = Nuts
type = rich-text
body = text:nuts body
)");
  ASSERT_TRUE(form->OpenPublicationFile(other));
  EXPECT_TRUE(form->NotesTreePending());
  EXPECT_EQ(w.Pane->Body, "nuts body");
  ProcessEvents();
  EXPECT_FALSE(form->NotesTreePending());
  EXPECT_EQ(TreeOutline(*form), (QStringList{"Berries", "Nuts"}));
  EXPECT_EQ(FocusedTitle(*form), "Nuts");
  EXPECT_EQ(form->Session().History().Entries(), std::vector<int32_t>{8});
}

// A note without a font of its own is written in the publication's tree font (the tree's
// font is set before the items take their looks from it), also after another publication.
TEST(NotesTreeFill, ANoteWithoutAFontOfItsOwnTakesThePublicationsTreeFont) {
  const auto publication = [](const std::string &TreeFont, int TreeSize) {
    return "version = 4.0\nfirst-note = 1\n[tree]\nfont = " + TreeFont + "\nsize = " + std::to_string(TreeSize) +
           "\n[note]\nid = 1\ntitle = Plain\ntype = rich-text\nfont-size = 0\nbody = text:p\n"
           "[note]\nid = 2\ntitle = Own\ntype = rich-text\nfont = Own Face\nfont-size = 14\nbody = text:o\n";
  };
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("first.fmp", publication("First Face", 12))});
  const auto fontOf = [&](const QString &Title) { return form->FindNodeByTitle(Title)->font(0); };
  EXPECT_EQ(fontOf("Plain").family(), "First Face");
  EXPECT_EQ(fontOf("Plain").pointSize(), 12);
  EXPECT_EQ(fontOf("Own").family(), "Own Face");
  EXPECT_EQ(fontOf("Own").pointSize(), 14);
  ASSERT_TRUE(form->OpenPublicationFile(w.Publication("second.fmp", publication("Second Face", 10))));
  EXPECT_EQ(fontOf("Plain").family(), "Second Face");
  EXPECT_EQ(fontOf("Plain").pointSize(), 10);
  EXPECT_EQ(fontOf("Own").pointSize(), 14);
}

// A first note behind a password is asked for with the tree built and the note focused.
TEST(NotesTreeFill, AProtectedFirstNoteIsAskedForWithTheTreeBuilt) {
  std::string locked = Orchard;
  locked.replace(locked.find("body = text:feeding body"), 24, "body = text:feeding body\npassword = rose");
  TShellWorld w;
  w.Answers = {"<cancel>"};
  auto form = w.MakeForm({w.Publication("locked.fmp", locked)});
  EXPECT_FALSE(form->NotesTreePending());
  EXPECT_EQ(TreeAsItStands(*form)->topLevelItemCount(), 3);
  EXPECT_EQ(w.Asked.size(), 1u);
  EXPECT_EQ(FocusedTitle(*form), "Feeding");
  EXPECT_EQ(w.Pane->Body, "");
  EXPECT_FALSE(form->NoteShown());
}

} // namespace
