// The reader at work: page moves over rich-text notes, history, zoom, automatic scrolling,
// links of every kind, bookmarks across a restart, picture notes and printing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ViewerNoteView.h"
#include "app/TreeImageList.h"
#include "app/ExeTrailer.h"
#include "app/ReaderTexts.h"
#include "app/rdr_utils.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/zerbRegistry.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/ViewerBodies.h"
#include "tests/support/SystemCodePage.h"

namespace {

using namespace shelltest;

// Rich-text pages: Soil 1, Compost 2, Herbs 3, Tulips 4.
const std::string Book = "version = 4.0\nfirst-note = 2\n" + Options + R"(
[bookmark]
name = Start
note = 3
[note]
level = 0
id = 1
title = Ground
type = map
image = 16
[note]
level = 1
id = 2
title = Soil
type = rich-text
body = text:soil body
[note]
level = 1
id = 3
title = Compost
type = rich-text
body = text:compost body
[note]
level = 0
id = 4
title = Photo
type = picture
picture-format = png
[note]
level = 0
id = 5
title = Herbs
type = rich-text
body = text:herbs body
[note]
level = 0
id = 6
title = Sketch
type = drawing
[note]
level = 0
id = 7
title = Tulips
type = rich-text
body = text:tulips body
)";

// Builds a reader form on one publication that the world writes under the name book.fmp, shows it
// and runs pending events, so the publication's first note is focused before any assertion.
// Description defaults to Book.
std::unique_ptr<TMainReaderForm> OpenBook(TShellWorld &W, const std::string &Description = Book) {
  auto form = W.MakeForm({W.Publication("book.fmp", Description)});
  form->show();
  ProcessEvents();
  return form;
}

// Only rich-text notes count as pages. Book's first-note = 2 opens on Soil, and the walk skips the
// map (1), the picture (4) and the drawing (6), so there are 4 pages: Soil, Compost, Herbs and
// Tulips.
TEST(ReaderNavigation, PageMovesVisitOnlyRichTextNotesAndSetThePageStatus) {
  TShellWorld w;
  auto form = OpenBook(w);
  ASSERT_EQ(FocusedTitle(*form), "Soil");
  // Each step calls a toolbar move through a member-function pointer, then checks the focus, the
  // status text and two enable flags: PrevEnabled covers both Previous and First, and NextEnabled
  // covers both Next and Last.
  struct {
    void (TMainReaderForm::*Move)();
    QString Focused, Status;
    bool PrevEnabled, NextEnabled;
  } steps[] = {
      {&TMainReaderForm::TBItem11Click, "Compost", "2 of 4", true, true},
      {&TMainReaderForm::TBItem11Click, "Herbs", "3 of 4", true, true}, // over the picture note
      {&TMainReaderForm::TBItem11Click, "Tulips", "4 of 4", true, false},
      {&TMainReaderForm::TBItem11Click, "Tulips", "4 of 4", true, false}, // the end
      {&TMainReaderForm::TBItem12Click, "Herbs", "3 of 4", true, true},
      {&TMainReaderForm::TBItem9Click, "Soil", "1 of 4", false, true},
      {&TMainReaderForm::TBItem12Click, "Soil", "1 of 4", false, true}, // the start
      {&TMainReaderForm::TBItem10Click, "Tulips", "4 of 4", true, false},
  };
  // The step counter only labels failure messages, so a failing row of the table can be found.
  int n = 0;
  for (const auto &s : steps) {
    (form.get()->*s.Move)();
    EXPECT_EQ(FocusedTitle(*form), s.Focused) << "step " << n;
    EXPECT_EQ(form->PageStatus->text(), s.Status) << "step " << n;
    EXPECT_EQ(form->actPrevNote->isEnabled(), s.PrevEnabled) << "step " << n;
    EXPECT_EQ(form->actFirstNote->isEnabled(), s.PrevEnabled) << "step " << n;
    EXPECT_EQ(form->actNextNote->isEnabled(), s.NextEnabled) << "step " << n;
    EXPECT_EQ(form->actLastNote->isEnabled(), s.NextEnabled) << "step " << n;
    ++n;
  }
  // The last step lands on Tulips, so the pane must hold that note's body. This shows that a page
  // move loads the body and does not just move the tree focus.
  EXPECT_EQ(w.Pane->Body, "tulips body");

  // These are the expected shortcuts. The three zoom actions sit on F9, F8 and F7 in index order.
  const std::pair<QAction *, QKeySequence> keys[] = {
      {form->actNextNote, QKeySequence("Ctrl+PgDown")}, {form->actPrevNote, QKeySequence("Ctrl+PgUp")},
      {form->actFirstNote, QKeySequence("Ctrl+Home")},  {form->actLastNote, QKeySequence("Ctrl+End")},
      {form->actHistoryBack, QKeySequence("Alt+Left")}, {form->actHistoryForward, QKeySequence("Alt+Right")},
      {form->actZoom[0], QKeySequence(Qt::Key_F9)},     {form->actZoom[1], QKeySequence(Qt::Key_F8)},
      {form->actZoom[2], QKeySequence(Qt::Key_F7)},     {form->actCopy, QKeySequence("Ctrl+C")},
      {form->actSelectAll, QKeySequence("Ctrl+A")},     {form->actPageDown, QKeySequence(Qt::Key_PageDown)}};
  // The action's text is streamed with each failure to name the action whose shortcut differs.
  for (const auto &[action, key] : keys) EXPECT_EQ(action->shortcut(), key) << action->text().toStdString();
  // The keys that scroll within the page act in the note area and leave the trees theirs.
  for (QAction *a : {form->actTopOfPage, form->actBottomOfPage, form->actPageUp, form->actPageDown}) {
    // The in-page scroll actions use a WidgetWithChildrenShortcut context and are added to
    // NoteArea. They fire only while focus is inside the note area, so the trees keep Home, End
    // and the page keys for their own use.
    EXPECT_EQ(a->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    EXPECT_TRUE(form->NoteArea->actions().contains(a));
  }
  // Triggering the QAction follows the same path as the shortcut key, unlike the direct TBItem
  // calls above.
  form->actNextNote->trigger(); // through the action as the key does
  form->actFirstNote->trigger();
  EXPECT_EQ(FocusedTitle(*form), "Soil");
  // Space sent to the pane's widget must turn to the next page, Compost.
  QTest::keyClick(w.Pane->Widget(), Qt::Key_Space); // Space in the note view turns the page
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  // Returns to Soil, so the in-page scroll checks below start from a known note.
  form->TBItem9Click();

  // Within the page: top, bottom, page up and down by the view's height.
  w.Pane->MaxPos = 500;
  // Height is the page step. From 0: page down gives 120, bottom gives MaxPos 500, page up gives
  // 500 - 120 = 380, and top gives 0.
  w.Pane->Height = 120;
  form->TBItem47Click();
  EXPECT_EQ(w.Pane->Pos, 120);
  form->TBItem8Click();
  EXPECT_EQ(w.Pane->Pos, 500);
  form->TBItem46Click();
  EXPECT_EQ(w.Pane->Pos, 380);
  form->TBItem7Click();
  EXPECT_EQ(w.Pane->Pos, 0);
}

// History starts with the note shown at open, {2}, and records each note that a link or the tree
// focus shows.
TEST(ReaderNavigation, HistoryGoesBackAndForwardAndKeepsTheLast1000) {
  TShellWorld w;
  auto form = OpenBook(w);
  // Each show goes through an id link, the same path a clicked link takes.
  auto show = [&](int Id) { form->FollowLink(QString("folimark://id.%1").arg(Id)); };
  EXPECT_EQ(form->Session().History().Entries(), (std::vector<int32_t>{2}));
  EXPECT_FALSE(form->actHistoryBack->isEnabled());
  EXPECT_EQ(form->actHistoryBack->toolTip(), "Back to Previous Item in History");
  EXPECT_EQ(form->actHistoryForward->toolTip(), "Forward to Next Item in History");
  show(3);
  show(5);
  form->actHistoryBackExecute();
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_TRUE(form->actHistoryForward->isEnabled());
  // Before this call the history is {2, 3, 5} with index 1 after Back. Showing 7 drops the forward
  // entry 5 and appends 7, giving {2, 3, 7} with index 2 and no forward step.
  show(7);
  EXPECT_EQ(form->Session().History().Entries(), (std::vector<int32_t>{2, 3, 7}));
  EXPECT_EQ(form->Session().History().Index(), 2);
  EXPECT_FALSE(form->actHistoryForward->isEnabled());
  EXPECT_TRUE(form->actHistoryBack->isEnabled());
  // Two Backs from index 2 reach index 0 (Soil), where Back becomes disabled.
  form->actHistoryBackExecute();
  form->actHistoryBackExecute();
  EXPECT_EQ(FocusedTitle(*form), "Soil");
  EXPECT_FALSE(form->actHistoryBack->isEnabled());
  form->actHistoryForwardExecute();
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  // Back and Forward only move the index; they never add entries.
  EXPECT_EQ(form->Session().History().Entries(), (std::vector<int32_t>{2, 3, 7}))
      << "moving through the history records nothing";

  // Picture, map and drawing notes are recorded too.
  form->vstNotes->SetFocusedNode(form->FindNoteById(4));
  // Focusing a non-rich-text note in the tree still appends it. Here the picture note with id 4 is
  // appended.
  EXPECT_EQ(form->Session().History().Entries().back(), 4);

  // 1001 shows keep the newest 1000, and Back still shows the note before.
  for (int i = 0; i < 1001; ++i) show(i % 2 ? 5 : 3);
  // The loop shows 3 at even i and 5 at odd i, and 1001 shows overflow the cap. The oldest entries
  // are dropped, the size stays at 1000 and the index sits at 999. The last show (i = 1000) is
  // note 3.
  EXPECT_EQ(form->Session().History().Entries().size(), 1000u);
  EXPECT_EQ(form->Session().History().Index(), 999);
  EXPECT_EQ(form->Session().History().Entries().back(), 3);
  form->actHistoryBackExecute();
  // Index 998 holds the show at i = 999, which is odd and therefore note 5, Herbs.
  EXPECT_EQ(FocusedTitle(*form), "Herbs");
  EXPECT_EQ(form->Session().History().Index(), 998);

  // A new publication starts a new history.
  ASSERT_TRUE(form->OpenPublicationFile(w.Publication("again.fmp", Book)));
  // Opening another publication replaces the history with just that publication's first note.
  EXPECT_EQ(form->Session().History().Entries(), (std::vector<int32_t>{2}));
}

// Rows are font size, zoom percent and expected size. Results never fall below 4 (5 at 50 %, 3 at
// 100 %, 10 at 20 % all give 4). Halves resolve as 13.5 to 14 and 16.5 to 16.
TEST(ReaderNavigation, ZoomStepsLimitsAndThePublicationSwitch) {
  const struct {
    int Size, Zoom, Result;
  } sizes[] = {{5, 50, 4}, {10, 110, 11}, {9, 150, 14}, {11, 150, 16}, {3, 100, 4}, {12, 1000, 120}, {10, 20, 4}};
  for (const auto &c : sizes) EXPECT_EQ(ZoomedFontSize(c.Size, c.Zoom), c.Result) << c.Size << " at " << c.Zoom;

  TShellWorld w;
  auto form = OpenBook(w);
  // This load count is taken after opening, so the nine zoom steps below can be checked to reload
  // the shown note once each.
  const int loads = w.Pane->Loads;
  // Nine zoom-out clicks from 100 reach the lower limit of 20. The tenth click, on the next lines,
  // leaves the zoom at 20.
  for (int i = 0; i < 9; ++i) form->MMButton20Click();
  EXPECT_EQ(form->Zoom, 20);
  EXPECT_EQ(w.Pane->Zoom, 20) << "the shown note is loaded again at the new zoom";
  EXPECT_EQ(w.Pane->Loads, loads + 9);
  form->MMButton20Click();
  EXPECT_EQ(form->Zoom, 20);
  // 120 zoom-in clicks exceed what is needed, so the zoom stops at its upper limit of 1000.
  // MMButton22Click then restores 100.
  for (int i = 0; i < 120; ++i) form->MMButton19Click();
  EXPECT_EQ(form->Zoom, 1000);
  EXPECT_EQ(w.Pane->Zoom, 1000);
  form->MMButton22Click();
  EXPECT_EQ(w.Pane->Zoom, 100);

  // A publication with the zoom switch off resets the zoom and disables the commands.
  form->MMButton19Click();
  std::string noZoom = Book;
  // The 8 is the length of "zoom = 1", the zoom switch inside Options. If that text were absent,
  // find would return npos and replace would throw.
  noZoom.replace(noZoom.find("zoom = 1"), 8, "zoom = 0");
  // Hands over arguments the way a second start would, which loads the other publication into this
  // form.
  form->HandleInstanceParams({w.Publication("nozoom.fmp", noZoom)});
  EXPECT_EQ(form->Zoom, 100);
  EXPECT_FALSE(form->actZoom[0]->isEnabled());
  EXPECT_FALSE(form->tbZoom[1]->isEnabled());
}

TEST(ReaderNavigation, AutomaticScrollingScrollsTurnsThePageAndStopsAtTheEnd) {
  TShellWorld w;
  auto form = OpenBook(w);
  // A MaxPos of 20 makes the third tick at speed 8 clamp: positions go 8, 16, then 20 (not 24),
  // then stay at 20.
  w.Pane->MaxPos = 20;
  // Starts scrolling at speed 8. The timer is expected to run every 50 ms, and only the speed-8
  // action is checked.
  form->TBItem3Click(8);
  EXPECT_TRUE(form->Scrolling());
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->Timer1->interval(), 50);
  std::vector<int> checked;
  for (QAction *a : form->actSpeed)
    if (a->isChecked()) checked.push_back(a->data().toInt());
  EXPECT_EQ(checked, std::vector<int>{8});
  EXPECT_EQ(form->actSpeed[0]->text(), "Snails Pace");
  // The speed actions carry their step in data(); the sixth one is expected to carry 32.
  EXPECT_EQ(form->actSpeed[5]->data().toInt(), 32);

  std::vector<int> positions;
  for (int i = 0; i < 4; ++i) {
    form->Timer1Timer();
    positions.push_back(w.Pane->Pos);
  }
  EXPECT_EQ(positions, (std::vector<int>{8, 16, 20, 20}));
  EXPECT_EQ(FocusedTitle(*form), "Soil") << "the page turns only after more than 2 seconds";
  // w.Seconds is the world's clock. Moving it past 2 seconds while the view sits at the bottom
  // lets the next tick turn the page, and scrolling continues on the new note.
  w.Seconds += 3;
  form->Timer1Timer();
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_TRUE(form->Scrolling());

  // On the last page, at the bottom and past the wait, a tick has no next page to turn to.
  // Scrolling stops, the timer stops and every speed action is unchecked.
  form->TBItem10Click();
  w.Pane->Pos = 20;
  w.Seconds += 3;
  form->Timer1Timer();
  EXPECT_EQ(FocusedTitle(*form), "Tulips");
  EXPECT_FALSE(form->Scrolling()) << "the end of the publication stops scrolling";
  EXPECT_FALSE(form->Timer1->isActive());
  for (QAction *a : form->actSpeed) EXPECT_FALSE(a->isChecked());

  form->actMouseMoveScrolling->setChecked(true);
  form->TBItem3Click(1);
  // The stop command also clears the speed and unchecks mouse-move scrolling, so scrolling of
  // either kind ends.
  form->TBItem13Click();
  EXPECT_FALSE(form->Scrolling());
  EXPECT_EQ(form->ScrollSpeed(), 0);
  EXPECT_FALSE(form->actMouseMoveScrolling->isChecked());

  // Mouse-move scrolling: the top third scrolls up, the middle stops, the bottom scrolls down.
  w.Pane->Widget()->resize(200, 300);
  // The widget is 300 high, so the thirds split at 100 and 200. Before the item is checked, a move
  // into the bottom third starts nothing.
  form->rvMouseMove(250);
  EXPECT_FALSE(form->Scrolling()) << "only while the item is checked";
  form->actMouseMoveScrolling->setChecked(true);
  const struct {
    int Y;
    bool Scrolling;
    int Speed;
  } moves[] = {{50, true, -1}, {250, true, -1}, {150, false, 0}, {250, true, 1}, {50, true, 1}, {150, false, 0}};
  for (const auto &m : moves) {
    form->rvMouseMove(m.Y);
    EXPECT_EQ(form->Scrolling(), m.Scrolling) << m.Y;
    EXPECT_EQ(form->ScrollSpeed(), m.Speed) << m.Y;
  }
  // Scrolling is started before unchecking the item, so the assertion that follows shows the
  // uncheck itself stops it.
  form->rvMouseMove(250);
  form->actMouseMoveScrolling->setChecked(false);
  EXPECT_FALSE(form->Scrolling()) << "unchecking the item stops scrolling";

  form->TBItem9Click();
  // Showing a note arms the timer even when no scrolling was started. A tick then leaves the
  // position unchanged.
  EXPECT_TRUE(form->Timer1->isActive()) << "showing a note arms the timer";
  const int pos = w.Pane->Pos;
  form->Timer1Timer();
  EXPECT_EQ(w.Pane->Pos, pos) << "ticks do nothing unless scrolling was started";
}

TEST(ReaderLinks, KindsOfTargets) {
  const struct {
    const char *Text;
    TLinkKind Kind;
  } kinds[] = {
      {"http://example.com", lkHttp},
      {"HTTPS://example.com", lkHttps},
      {"ftp://example.com", lkFtp},
      {"file:///home/me/a.txt", lkFile},
      {"c:\\docs\\a.txt", lkFile},
      {"c|\\docs", lkFile},
      {"gopher://x", lkGopher},
      {"mailto:me@example.com", lkEmail},
      {"john.doe@example.com", lkEmail},
      {"http://user@example.com", lkEmail},
      {"news:comp.lang", lkNews},
      {"telnet:host", lkTelnet},
      {"wais:x", lkWais},
      {"WWW.example.com", lkWww},
      {"ftp.example.com", lkFtpHost},
      {"folimark://id.12#Intro", lkNoteId},
      {"FOLIMARK://GO.Contact a@b.com", lkNoteTitle},
      {"folimark://id.3#c:\\x", lkNoteId},
      {"plain word", lkNone},
      {"@example.com", lkNone},
  };
  for (const auto &c : kinds) EXPECT_EQ(GetLinkKind(c.Text), c.Kind) << c.Text;

  const struct {
    const char *Target, *Url;
  } urls[] = {
      {"www.example.com", "http://www.example.com"},
      {"  WWW.Example.com/a ", "http://www.example.com/a"},
      {"ftp.example.com", "http://ftp.example.com"},
      {"http://user@example.com", "http://user@example.com"},
      {"john.doe@example.com", "mailto:john.doe@example.com"},
      {"mailto:me@example.com", "mailto:me@example.com"},
      {"news:comp.lang", "news:comp.lang"},
      {"file:///home/me/a b.txt", "file:///home/me/a b.txt"},
      {"/home/me/a.txt", "file:///home/me/a.txt"},
  };
  for (const auto &c : urls) EXPECT_EQ(LinkUrl(c.Target).toString(), c.Url) << c.Target;
}

// Each case first returns to Soil through id.2 and clears the pane's checkpoints and the messages,
// so every row is checked on its own.
TEST(ReaderLinks, NoteLinksCheckpointsWarningsAndOutsideTargets) {
  TShellWorld w;
  auto form = OpenBook(w);
  const struct {
    const char *Target;
    const char *Focused;
    QStringList Checkpoints;
    int Messages;
  } cases[] = {
      {"folimark://id.3#Intro", "Compost", {"Intro"}, 0},
      {"  FOLIMARK://ID.5  ", "Herbs", {}, 0},
      {"folimark://go.tULIPS#Rows", "Tulips", {"Rows"}, 0},
      {"folimark://go.photo", "Photo", {}, 0}, // a title link reaches any note type
      {"folimark://id.1", "Soil", {}, 0},      // an id link reaches rich-text notes only
      {"folimark://id.99", "Soil", {}, 0},
      {"folimark://id.x", "Soil", {}, 0},
      {"plain word", "Soil", {}, 0},
      {"folimark://go.Nothing here", "Soil", {}, 1},
  };
  for (const auto &c : cases) {
    form->FollowLink("folimark://id.2");
    w.Pane->Checkpoints.clear();
    w.Messages.clear();
    form->FollowLink(c.Target);
    EXPECT_EQ(FocusedTitle(*form), c.Focused) << c.Target;
    EXPECT_EQ(w.Pane->Checkpoints, c.Checkpoints) << c.Target;
    // This is an ASSERT so the loop stops before reading past the messages. After the loop,
    // Messages[0] is the warning from the final row.
    ASSERT_EQ(static_cast<int>(w.Messages.size()), c.Messages) << c.Target;
  }
  EXPECT_EQ(w.Messages[0].Kind, 0);
  EXPECT_EQ(w.Messages[0].Text,
            "folimark://go.Nothing here\r\n\r\nUnable to find the item where this Hyperlink links to.");

  // A clicked link in the note view.
  w.Pane->OnJump("folimark://id.7");
  // OnJump is the pane callback for a clicked link; it must reach the same link handling.
  EXPECT_EQ(FocusedTitle(*form), "Tulips");

  // Web and mail go out at once; a file asks first and the refusal opens nothing.
  form->FollowLink("www.example.com");
  form->FollowLink("john.doe@example.com");
  // Web and e-mail targets are handed to the shell at once, in the order they were followed.
  EXPECT_EQ(w.Shell.Urls, (QStringList{"http://www.example.com", "mailto:john.doe@example.com"}));
  QString asked;
  // The single-shot timer is queued before FollowLink because the question box blocks inside its
  // own event loop. The timer runs inside that loop, records the text and answers No.
  QTimer::singleShot(0, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    asked = box->text();
    box->button(QMessageBox::No)->click();
  });
  const QString script = "file://" + w.Dir.filePath("run.sh");
  // Creates the file so the target exists; the refusal alone must keep it from opening. The URL
  // count stays at 2.
  QFile(w.Dir.filePath("run.sh")).open(QIODevice::WriteOnly);
  form->FollowLink(script);
  EXPECT_TRUE(asked.contains(script));
  EXPECT_EQ(w.Shell.Urls.size(), 2);
}

// An RVF body: Lines lines, the checkpoints of Checkpoints before the lines they name, then a
// paragraph per link tag. Every text is single-byte and stored as it is.
std::string LinkBody(int Lines, const std::vector<std::pair<int, std::string>> &Checkpoints,
                     const std::vector<std::string> &Tags) {
  // Builds the body in a viewer note view. A new text style with Jump set is added, and its index
  // Count() - 1 marks each link paragraph, whose tag is {0, target}.
  TViewerNoteView source(nullptr);
  TRVStyle &style = source.Style();
  TFontInfo *link = style.TextStyles()->AddItem();
  link->Jump = true;
  TRichPaneRVData &d = source.Viewer().RVData();
  for (int i = 0; i < Lines; ++i) {
    for (const auto &[line, name] : Checkpoints)
      if (line == i) d.AddCheckpoint(name, false, {});
    d.AddTextRaw("line " + std::to_string(i), 0, {}, 0);
  }
  for (const std::string &tag : Tags) d.AddTextRaw("link", style.TextStyles()->Count() - 1, {0, tag}, 0);
  return TakeViewerBody(source);
}

// Links, checkpoints and command-line requests whose note titles or checkpoint names are not
// plain ASCII: single-byte targets read in the system code page and reach their notes.
TEST(ReaderLinks, AccentedTitlesAndCheckpointsAreReached) {
  const TSystemPage page(1252);
  TShellWorld w;
  TPublicationDescription d = ParsePublicationDescription(R"(
version = 4.0
first-note = 4
[note]
id = 1
title = Soil
type = rich-text
[note]
id = 2
title = Café
type = rich-text
[note]
id = 3
title = Привет
type = rich-text
[note]
id = 4
title = Links
type = rich-text
)",
                                                          w.Dir.path().toStdString(), ScramblerSettings());
  // Note is an index into Pub.Notes counted from 0, so body(0, ...) sets the body of id 1 and
  // body(3, ...) the Links note.
  auto body = [&](int Note, const std::string &Bytes) {
    d.Pub.Notes[static_cast<std::size_t>(Note)]->Data.BodyStream = std::make_unique<TMemoryStream>(Bytes);
  };
  body(0, LinkBody(3, {}, {}));
  body(1, LinkBody(200, {{20, "Caf\xE8"}, {150, "Caf\xE9"}}, {}));
  body(2, LinkBody(3, {}, {}));
  const std::vector<std::string> tags = {"folimark://go.SOIL", "folimark://go.caf\xE9",
                                         "folimark://go.\xCF\xF0\xE8\xE2\xE5\xF2", "folimark://id.2#Caf\xE9"};
  // The Links note's link paragraphs are added in tag order, so JumpList index i belongs to
  // tags[i].
  body(3, LinkBody(1, {}, tags));
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {w.WriteBytes("accents.fmp", BuildPublication(d))};
  TMainReaderForm form(env); // the real note pane
  form.resize(700, 400);
  form.show();
  ProcessEvents();
  // The cast fails unless the form built the real viewer pane, not the world's fake one.
  auto *pane = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(pane, nullptr);

  // Where the two checkpoints of "Café" lie.
  form.FollowLink("folimark://id.2");
  ASSERT_EQ(FocusedTitle(form), QString::fromUtf8("Caf\u00E9"));
  ASSERT_TRUE(pane->ScrollToCheckpoint(QString::fromUtf8("Caf\u00E8")));
  // The scroll positions of the two checkpoints are measured here and used below as the expected
  // positions.
  const int nearPos = pane->VPos();
  ASSERT_TRUE(pane->ScrollToCheckpoint(QString::fromUtf8("Caf\u00E9")));
  const int farPos = pane->VPos();
  ASSERT_GT(farPos, nearPos);

  // Link is an index into tags; -1 means the Arguments go through HandleInstanceParams instead.
  // Far selects farPos as the expected position, otherwise 0, the top of the note.
  const struct {
    const char *Name;
    int CodePage;
    int Link;              // the link clicked on the Links page, -1: the arguments instead
    QStringList Arguments; // of a later start
    const char *Focused;
    bool Far; // scrolled to the far checkpoint
  } cases[] = {
      {"ASCII title", 1252, 0, {}, "Soil", false},
      {"code page 1252 title", 1252, 1, {}, "Caf\u00E9", false},
      {"code page 1251 title", 1251, 2, {}, "\u041F\u0440\u0438\u0432\u0435\u0442", false},
      {"accented checkpoint", 1252, 3, {}, "Caf\u00E9", true},
      {"-id 2#Caf\u00E9", 1252, -1, {"-id", QString::fromUtf8("2#Caf\u00E9")}, "Caf\u00E9", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The code page is set before following the link, so the single-byte target is read in that
    // page; 1251 is used for the third tag only.
    plat::SetSystemCodePage(c.CodePage);
    w.Messages.clear();
    // Every case starts from the Links note, id 4, with its scroll at the top.
    form.FollowLink("folimark://id.4");
    ASSERT_EQ(FocusedTitle(form), "Links");
    if (c.Link >= 0) {
      TRichPaneRVData &rv = pane->Viewer().RVData();
      ASSERT_EQ(rv.JumpList.size(), tags.size());
      pane->Viewer().OnJump(rv.JumpList[static_cast<std::size_t>(c.Link)].JumpId);
    } else {
      form.HandleInstanceParams(c.Arguments);
    }
    EXPECT_EQ(FocusedTitle(form), QString::fromUtf8(c.Focused));
    // The message text, when there is one, is printed with the failure to say what went wrong.
    EXPECT_TRUE(w.Messages.empty()) << (w.Messages.empty() ? "" : w.Messages[0].Text.toStdString());
    EXPECT_EQ(pane->VPos(), c.Far ? farPos : 0);
  }
}

// Titles the system code page cannot hold (read in under another page): a title that arrives as
// Unicode on the command line, at start or handed over, reaches its own note, never the first
// title that reads as as many default characters.
TEST(ReaderLinks, CommandLineTitlesOutsideTheCodePageReachTheirNote) {
  // Titles are parsed while 1251 is the system code page. After the form is built, 1252 is set, a
  // page that cannot hold them.
  const TSystemPage page(1251);
  TShellWorld w;
  TPublicationDescription d = ParsePublicationDescription(R"(
version = 4.0
first-note = 3
[note]
id = 1
title = Мост
type = rich-text
[note]
id = 2
title = Кафе
type = rich-text
[note]
id = 3
title = Soil
type = rich-text
)",
                                                          w.Dir.path().toStdString(), ScramblerSettings());
  TReaderEnvironment env;
  env.Paths = w.Paths;
  // A -goto title given at start as Unicode must focus its note once the form shows.
  env.Arguments = {w.WriteBytes("titles.fmp", BuildPublication(d)), "-goto", QString::fromUtf8("Кафе")};
  TMainReaderForm form(env);
  plat::SetSystemCodePage(1252);
  form.resize(700, 400);
  form.show();
  ProcessEvents();
  EXPECT_EQ(FocusedTitle(form), QString::fromUtf8("Кафе")) << "at start";
  const struct {
    QStringList Arguments;
    const char *Focused;
  } cases[] = {
      {{"-goto", QString::fromUtf8("Мост")}, "Мост"},
      {{"-goto", QString::fromUtf8("Кафе")}, "Кафе"},
      {{QString::fromUtf8("Мост")}, "Мост"},
      {{QString::fromUtf8("Кафе")}, "Кафе"},
  };
  // Both the -goto form and a bare title argument are handed over after start, each time from
  // Soil.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    form.FollowLink("folimark://id.3");
    ASSERT_EQ(FocusedTitle(form), "Soil");
    w.Messages.clear();
    form.HandleInstanceParams(c.Arguments);
    EXPECT_EQ(FocusedTitle(form), QString::fromUtf8(c.Focused));
  }
}

// A hint has two parts joined by '|': one with "\r\n" before the target, one after "Left Click to
// launch: ". A note link names the note's title, with a checkpoint in parentheses. An unresolved
// link shows "this hyperlink" and nothing after the colon, and a given hint comes first.
TEST(ReaderLinks, HintsNameTheTargetOrTheNote) {
  TShellWorld w;
  auto form = OpenBook(w);
  const struct {
    const char *Hint, *Target, *Shown;
  } cases[] = {
      {"", "http://example.com",
       "Left Click to launch \r\nhttp://example.com|Left Click to launch: http://example.com"},
      {"Go", "", "Go Left Click to launch this hyperlink|Left Click to launch: "},
      {"", "folimark://id.5", "Left Click to launch \r\nHerbs|Left Click to launch: Herbs"},
      {"", "folimark://ID.3#Intro", "Left Click to launch \r\nCompost (Intro)|Left Click to launch: Compost (Intro)"},
      {"", "folimark://id.99", "Left Click to launch this hyperlink|Left Click to launch: "},
  };
  for (const auto &c : cases) EXPECT_EQ(form->rvItemHint(c.Hint, c.Target), c.Shown) << c.Target;
  // The pane's hint callback yields the same text as rvItemHint.
  EXPECT_EQ(w.Pane->OnLinkHint("", "folimark://id.7"), "Left Click to launch \r\nTulips|Left Click to launch: Tulips");
}

// The 16 x 16 PNG made here is pure green and becomes the own icon of note 2, stored as hex in the
// description.
TEST(ReaderTree, IconsColoursAndFontsOfTheNotes) {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  icon.save(&buffer, "PNG");
  TShellWorld w;
  auto form = OpenBook(w, "version = 4.0\nfirst-note = 2\n" + Options +
                              "[note]\nid = 1\ntitle = Map\ntype = map\nimage = 3\nexpanded = 1\n"
                              "tree-cell-color = 150\n"
                              "[note]\nlevel = 1\nid = 2\ntitle = Own icon\ntype = rich-text\nicon = hex:" +
                              png.toHex().toStdString() +
                              "\ntree-cell-color = 255\nfont = Courier\nfont-size = 14\nbold = 1\nfont-color = 255\n"
                              "[note]\nid = 3\ntitle = Plain\ntype = rich-text\nimage = 200\n");
  QTreeWidgetItem *map = form->FindNoteById(1), *own = form->FindNoteById(2), *plain = form->FindNoteById(3);
  // A note with its own icon reports image index 187, per the expectation and its message.
  EXPECT_EQ(form->NoteOf(own)->Data.ImageIndex, 187) << "a note's own icon follows the 187 of the tree";
  EXPECT_EQ(own->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::green));
  EXPECT_FALSE(map->icon(0).isNull());
  // An image index of 200 lies past the image list, so the Plain note shows no icon.
  EXPECT_TRUE(plain->icon(0).isNull()) << "an index past the list shows no icon";
  // In this publication a cell or font colour of 255 comes out as QColor(255, 0, 0). The map's
  // cell colour of 150 is at most 200, so its background brush stays NoBrush.
  EXPECT_EQ(own->background(0).color(), QColor(255, 0, 0));
  EXPECT_EQ(map->background(0).style(), Qt::NoBrush) << "a cell colour of 200 or less keeps the tree's own";
  EXPECT_EQ(own->foreground(0).color(), QColor(255, 0, 0));
  EXPECT_EQ(own->font(0).family(), "Courier");
  EXPECT_EQ(own->font(0).pointSize(), 14);
  EXPECT_TRUE(own->font(0).bold());
  // An expanded map note with children shows the icon 8 places on.
  const QImage expanded = map->icon(0).pixmap(16, 16).toImage();
  // The expanded image is grabbed before collapsing so the two icons can be compared.
  map->setExpanded(false);
  const QImage collapsed = map->icon(0).pixmap(16, 16).toImage();
  EXPECT_NE(expanded, collapsed);
  // Collapsing the map, which is not the focused node, moves the focus to it.
  EXPECT_EQ(FocusedTitle(*form), "Map") << "collapsing a node that is not the focused one shows it";
}

// The name mixes double quotes, a semicolon, apostrophes, accented and CJK characters and a
// trailing space, so storing and reading back must keep it exact.
TEST(ReaderBookmarks, AddRenameDeleteAndRestoreAcrossARestart) {
  TShellWorld w;
  const QString file = w.Publication("book.fmp", Book);
  const QString name = "He said \"hi\"; it's 'fine' \u00e9\u4e2d ";
  {
    // The scope ends with the first form destroyed, before the settings file is read and a new
    // form is made.
    auto form = w.MakeForm({file});
    form->show();
    ProcessEvents();
    ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 1);
    // The only bookmark at open comes from the publication's [bookmark] section and is not a user
    // bookmark.
    EXPECT_FALSE(form->BookmarksTree().BookmarkOf(form->vstBookmarks->topLevelItem(0))->Data.IsUserBookmark());

    form->FollowLink("folimark://id.3");
    w.Pane->MaxPos = 500;
    w.Pane->Pos = 120;
    // Adds a bookmark for the shown note at the pane's current position (120). The new item is
    // appended and becomes current.
    form->MMButton4Click();
    ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 2);
    QTreeWidgetItem *added = form->vstBookmarks->topLevelItem(1);
    EXPECT_EQ(added->text(0), "Compost");
    EXPECT_EQ(form->vstBookmarks->currentItem(), added);
    const TBookmarkData d = form->BookmarksTree().BookmarkOf(added)->Data;
    EXPECT_TRUE(d.IsUserBookmark());
    EXPECT_EQ(d.NoteId(), 3);
    EXPECT_EQ(d.TopRow(), 120);
    EXPECT_FALSE(added->icon(0).isNull());

    // Setting the text by hand stands for an accepted in-place rename.
    added->setText(0, name); // what an accepted in-place edit does

    form->FollowLink("folimark://id.5");
    form->MMButton4Click();
    form->FollowLink("folimark://go.Photo");
    // Photo is a picture note, so no bookmark is added. The count of 3 is Start, Compost and
    // Herbs, and deleting index 2 removes Herbs.
    form->MMButton4Click(); // not a rich-text note
    ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 3);
    form->vstBookmarks->clearSelection();
    form->vstBookmarks->topLevelItem(2)->setSelected(true);
    form->MMButton5Click();
    ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 2);
  }
  {
    // The section is named after the publication's file name. Its count of 1 shows only user
    // bookmarks are stored, and the deleted one leaves no Name.2.
    TzerbRegistry reg(GetAppDataSubfolder(w.Paths, SSettingsFolder, false) + "CustomBookmarks.ini");
    ASSERT_TRUE(reg.OpenSection("book.fmp"));
    EXPECT_EQ(reg.ReadInt("Bookmarks.Count"), 1);
    EXPECT_FALSE(reg.HasValue("Bookmarks.Name.2")) << "a deleted bookmark does not come back";
  }
  auto form = w.MakeForm({file});
  form->show();
  ProcessEvents();
  ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 2);
  QTreeWidgetItem *restored = form->vstBookmarks->topLevelItem(1);
  EXPECT_EQ(restored->text(0), name);
  // MaxPos must reach 120 for the saved top row to be restorable.
  w.Pane->MaxPos = 500;
  form->vstBookmarks->setCurrentItem(restored);
  // The double click shows the bookmarked note and scrolls to the saved top row, 120.
  form->vstBookmarksDblClick();
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_EQ(w.Pane->Pos, 120);

  // The publication's own bookmark shows its note from the saved position too.
  form->vstBookmarks->setCurrentItem(form->vstBookmarks->topLevelItem(0));
  // The publication's Start bookmark points at note 3.
  form->vstBookmarksDblClick();
  EXPECT_EQ(FocusedTitle(*form), "Compost");
}

TEST(ReaderBookmarks, AStaleNoteIdAndTheSameFileNameElsewhere) {
  TShellWorld w;
  {
    // Seeds three stored entries: one names a missing note, one has no name, and one points at
    // Herbs.
    TzerbRegistry reg(GetAppDataSubfolder(w.Paths, SSettingsFolder, true) + "CustomBookmarks.ini");
    reg.OpenSection("book.fmp");
    reg.WriteInt("Bookmarks.Count", 3);
    reg.WriteStr("Bookmarks.Name.1", "Gone");
    reg.WriteInt("Bookmarks.NoteId.1", 99);
    reg.WriteInt("Bookmarks.NoteId.2", 5); // no name: skipped
    reg.WriteStr("Bookmarks.Name.3", "Herbs");
    reg.WriteInt("Bookmarks.NoteId.3", 5);
  }
  auto form = w.MakeForm({w.Publication("book.fmp", Book)});
  form->show();
  ProcessEvents();
  // Three items are the publication's Start plus the two named entries; the nameless entry 2 is
  // skipped.
  ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 3);
  form->vstBookmarks->setCurrentItem(form->vstBookmarks->topLevelItem(1));
  form->vstBookmarksDblClick();
  EXPECT_EQ(FocusedTitle(*form), "Soil") << "a bookmark whose note is gone does nothing";
  form->vstBookmarks->setCurrentItem(form->vstBookmarks->topLevelItem(2));
  form->vstBookmarksDblClick();
  EXPECT_EQ(FocusedTitle(*form), "Herbs");
}

// The publication is appended to the executable's bytes, and the form gets no arguments, so it
// opens from ExePath.
TEST(ReaderBookmarks, APublicationInsideTheExecutableKeepsThemUnderItsOwnName) {
  TShellWorld w;
  QFile pub(w.Publication("book.fmp", Book));
  ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
  const std::string carrier = ComposeAppendedPublication("stub-executable-bytes", pub.readAll().toStdString());
  w.Paths.ExePath = w.WriteBytes("garden-book", carrier);
  {
    auto form = w.MakeForm();
    form->show();
    ProcessEvents();
    ASSERT_EQ(FocusedTitle(*form), "Soil");
    form->MMButton4Click();
    // Bookmarks are filed under the executable's file name.
    EXPECT_EQ(form->Session().BookmarkSection(), "garden-book");
  }
  auto form = w.MakeForm();
  form->show();
  ProcessEvents();
  ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 2);
  EXPECT_EQ(form->vstBookmarks->topLevelItem(1)->text(0), "Soil");
  TzerbRegistry reg(GetAppDataSubfolder(w.Paths, SSettingsFolder, false) + "CustomBookmarks.ini");
  // No section is created under the untitled name.
  EXPECT_FALSE(reg.IniFile()->SectionExists(SUntitledFile));
}

// Picture bytes of a 3 x 2 picture, red but blue at the bottom right, in a Qt-written format.
std::string PictureBytes(const char *Format) {
  // A 3 x 2 image, red except a blue pixel at (2, 1). Checks read pixel (0, 0) only, with
  // tolerances that lossy JPEG still meets.
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(Qt::red);
  img.setPixel(2, 1, qRgb(0, 0, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, Format);
  return bytes.toStdString();
}

// Writes two lowercase hex digits per byte, high nibble first; for example, byte 0x4A becomes
// "4a".
std::string Hex(const std::string &Bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(ReaderNoteDisplay, EveryNoteTypeShowsInItsPanel) {
  // A 1 x 1 GIF whose only pixel is red.
  const std::string gif = "474946383961010001008000 00ff0000000000 2c00000000010001000002024401003b";
  const struct {
    const char *Format;
    std::string BodyHex;
    QSize Size;
  } pictures[] = {
      {"bmp", Hex(PictureBytes("BMP")), {3, 2}},     {"jpeg", Hex(PictureBytes("JPEG")), {3, 2}},
      {"png", Hex(PictureBytes("PNG")), {3, 2}},     {"gif", gif, {1, 1}},
      {"psd", "38425053000100000000000000", {0, 0}}, // kept as bytes, nothing to draw
      {"png", "89504e470d0a1a0a0000", {0, 0}},       // damaged
  };
  for (const auto &p : pictures) {
    // Each picture gets a fresh world and form, so no picture's state reaches the next.
    TShellWorld w;
    auto form =
        OpenBook(w, "version = 4.0\nfirst-note = 1\n" + Options + "[note]\nid = 1\ntitle = P\ntype = picture\n" +
                        "picture-format = " + p.Format + "\nbody = hex:" + p.BodyHex + "\n");
    // The label joins the format and the first 8 hex digits, which tells the two png rows apart.
    const std::string name = std::string(p.Format) + " " + p.BodyHex.substr(0, 8);
    // Every picture note shows the picture panel, even one whose bytes cannot be drawn. Such a
    // note has an empty bitmap, so the pixel check is skipped.
    EXPECT_EQ(form->NoteArea->currentWidget(), form->PicturePanel) << name;
    const QImage &shown = form->PictureView->Bitmap();
    EXPECT_EQ(shown.size(), p.Size) << name;
    if (!p.Size.isEmpty()) {
      const QRgb px = shown.pixel(0, 0);
      EXPECT_GT(qRed(px), 200) << name;
      EXPECT_LT(qGreen(px), 60) << name;
      EXPECT_LT(qBlue(px), 60) << name;
    }
  }

  TShellWorld w;
  // A note of type png is shown on a 400 x 400 canvas with the picture at the top-left; pixel
  // (399, 399) is expected to be 0.
  auto form = OpenBook(w, "version = 4.0\nfirst-note = 1\n" + Options +
                              "[note]\nid = 1\ntitle = P\ntype = png\nbody = hex:" + Hex(PictureBytes("PNG")) +
                              "\n[note]\nid = 2\ntitle = D\ntype = drawing\n[note]\nid = 3\ntitle = M\ntype = map\n"
                              "[note]\nid = 4\ntitle = X\ntype = 7\n[note]\nid = 5\ntitle = T\ntype = rich-text\n"
                              "body = text:t\n");
  const QImage &png = form->PictureView->Bitmap();
  EXPECT_EQ(png.size(), QSize(400, 400));
  EXPECT_EQ(qRed(png.pixel(0, 0)), 255);
  EXPECT_EQ(png.pixel(399, 399), 0u) << "the rest of the canvas stays transparent black";
  const struct {
    int Id;
    QWidget *Panel;
  } panels[] = {{2, form->DrawingPanel}, {3, form->MapPanel}, {4, form->BlankPanel}, {5, form->NoteView()->Widget()}};
  for (const auto &p : panels) {
    form->vstNotes->SetFocusedNode(form->FindNoteById(p.Id));
    EXPECT_EQ(form->NoteArea->currentWidget(), p.Panel) << p.Id;
  }
}

// Pixels of Image inside Rect that differ from the colour at Rect's top-left corner minus one.
int InkIn(const QImage &Image, const QRect &Rect) {
  // The background is read just above and left of Rect, clamped to 0, so a rectangle on the
  // image's edge uses a pixel on that edge. Points outside the image are not counted.
  const QRgb ground = Image.pixel(qMax(0, Rect.left() - 1), qMax(0, Rect.top() - 1));
  int ink = 0;
  for (int y = Rect.top(); y <= Rect.bottom(); ++y)
    for (int x = Rect.left(); x <= Rect.right(); ++x)
      if (Image.rect().contains(x, y) && Image.pixel(x, y) != ground) ++ink;
  return ink;
}

// Bullets and hotspots of a note draw the window's tree icons, whatever list number the body
// names, and a click on the hotspot follows its link.
TEST(ReaderNoteDisplay, BulletsAndHotspotsShowTreeIconsAndTheHotspotFollowsItsLink) {
  TShellWorld w;
  TPublicationDescription d = ParsePublicationDescription(R"(
version = 4.0
first-note = 1
[note]
id = 1
title = Icons
type = rich-text
[note]
id = 2
title = Target
type = rich-text
)",
                                                          w.Dir.path().toStdString(), ScramblerSettings());
  {
    // The body names list 7, whose images the writer had.
    std::vector<QIcon> icons(40, QIcon(QPixmap(16, 16)));
    // The overridden Tag makes the saved body name list 7. The test then expects the reader to
    // draw the window's tree icons regardless.
    struct TList7 : TTreeImageList {
      using TTreeImageList::TTreeImageList;
      int32_t Tag() const override { return 7; }
    } list(icons);
    TViewerNoteView source(nullptr);
    TRichPaneRVData &rv = source.Viewer().RVData();
    rv.AddTextRaw("a bullet ", 0, {}, 0);
    auto bullet = std::make_unique<TRVBulletItemInfo>(&rv);
    bullet->ImageList = &list;
    bullet->ImageIndex = 20;
    bullet->ParaNo = -1;
    rv.AddItem("b", std::move(bullet));
    rv.AddTextRaw("and a hotspot ", 0, {}, 0);
    auto hot = std::make_unique<TRVHotspotItemInfo>(&rv);
    hot->ImageList = &list;
    hot->ImageIndex = 30;
    hot->HotImageIndex = 31;
    hot->Tag = {0, "folimark://id.2"};
    hot->ParaNo = -1;
    rv.AddItem("h", std::move(hot));
    // Saving the text and paragraph styles makes the body carry its own style tables.
    rv.SetRVFOptions(rv.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles);
    TMemoryStream s;
    ASSERT_TRUE(rv.SaveRvf(s, false, nullptr, nullptr, clNone));
    d.Pub.Notes[0]->Data.BodyStream = std::make_unique<TMemoryStream>(s.ToString());
    // The view was made without a parent, and its widget is deleted here once the body bytes are
    // taken.
    delete source.Widget();
  }
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {w.WriteBytes("icons.fmp", BuildPublication(d))};
  TMainReaderForm form(env); // the real note pane
  form.resize(700, 400);
  form.show();
  ProcessEvents();
  ASSERT_EQ(FocusedTitle(form), "Icons");
  auto *pane = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(pane, nullptr);
  TRichPaneRVData &rv = pane->Viewer().RVData();
  std::vector<int32_t> styles;
  for (int32_t i = 0; i < rv.ItemCount(); ++i) styles.push_back(rv.ItemStyleNo(i));
  // The loaded body must still hold a bullet at index 1 and a hotspot at index 3, between plain
  // text items.
  ASSERT_EQ(styles, (std::vector<int32_t>{0, StyleNoBullet, 0, StyleNoHotspot}));

  // Both draw an icon where the layout puts them.
  QWidget *vp = pane->Viewer().viewport();
  const QImage shot = vp->grab().toImage();
  for (int32_t item : {1, 3}) {
    const TRVDrawLineInfo *drawn = nullptr;
    // The last draw line of the item is used. Its box is moved into viewport coordinates by
    // subtracting both scroll offsets.
    for (int32_t k = 0; k < rv.DrawLines.Count(); ++k)
      if (rv.DrawLines[k]->ItemNo == item) drawn = rv.DrawLines[k];
    ASSERT_NE(drawn, nullptr) << item;
    const QRect box(drawn->Left - rv.GetHScrollOffset(), drawn->Top - rv.GetVScrollOffset(), drawn->Width,
                    drawn->Height);
    EXPECT_GE(box.width(), 16) << item;
    // More than a quarter of a 16 x 16 icon (64 pixels) must differ from the background next to
    // the box.
    EXPECT_GT(InkIn(shot, box), 16 * 16 / 4) << item;
  }

  ASSERT_EQ(rv.JumpList.size(), 1u);
  const TRVJumpInfo &j = rv.JumpList[0];
  // The click lands 8 pixels inside the jump's rectangle. Only the vertical scroll offset is
  // subtracted.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(j.Left + 8, j.Top - rv.GetVScrollOffset() + 8));
  ProcessEvents();
  EXPECT_EQ(FocusedTitle(form), "Target");
}

// The note map's boxes show their notes' icons from the tree's image list: a child with an
// icon of its own (pure green, which nothing else on the map uses) and one with a tree icon.
TEST(ReaderNoteDisplay, MapBoxesShowTheirNotesIcons) {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  icon.save(&buffer, "PNG");
  TShellWorld w;
  auto form = OpenBook(w, "version = 4.0\nfirst-note = 1\n" + Options +
                              "[note]\nid = 1\ntitle = Map\ntype = map\nmap-color = 0xFFFFFFFF\n"
                              "[note]\nlevel = 1\nid = 2\ntitle = Own icon\ntype = rich-text\n"
                              "box-title-color = 0xFFFFFFFF\nicon = hex:" +
                              png.toHex().toStdString() +
                              "\n[note]\nlevel = 1\nid = 3\ntitle = Tree icon\ntype = rich-text\nimage = 16\n"
                              "box-title-color = 0xFFFFFFFF\n");
  form->resize(700, 500);
  ProcessEvents();
  ASSERT_EQ(form->NoteArea->currentWidget(), form->MapPanel);
  const auto &cells = form->MapView->Map().Cells;
  ASSERT_EQ(cells.size(), 2u);
  // The own-icon child reports 187 and the tree-icon child its image index of 16.
  EXPECT_EQ(cells[0]->ImageIndex, 187);
  EXPECT_EQ(cells[1]->ImageIndex, 16);
  const QImage shot = form->MapView->grab().toImage();
  int green = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) green += shot.pixelColor(x, y) == QColor(Qt::green);
  // Exactly 256 pure-green pixels means the own icon is drawn once and unscaled.
  EXPECT_EQ(green, 16 * 16) << "the own icon, once";
  // The tree icon at the left of the second box's white title: the only other colour there.
  int ink = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Box titles and map are white, so pixels with saturation above 60 other than pure green are
      // counted as the tree icon.
      ink += c.saturation() > 60 && c != QColor(Qt::green);
    }
  EXPECT_GT(ink, 40) << "the tree icon's coloured pixels";
}

TEST(ReaderNoteDisplay, AMapNoteShowsABoxPerChildAndAChosenBoxShowsItsNote) {
  TShellWorld w;
  auto form = OpenBook(w, "version = 4.0\nfirst-note = 1\n" + Options + R"(
[note]
id = 1
title = Ground
type = map
[note]
level = 1
id = 2
title = Soil
type = rich-text
text4 = loam and clay
body = text:soil body
[note]
level = 1
id = 3
title = Secret
type = rich-text
password = abc
text4 = hidden words
[note]
level = 1
id = 4
title = Folder
type = 1
[note]
level = 1
id = 5
title = Photo
type = picture
)");
  ASSERT_EQ(form->NoteArea->currentWidget(), form->MapPanel);
  const auto &cells = form->MapView->Map().Cells;
  // The type-1 child gets no box, while the picture child does.
  ASSERT_EQ(cells.size(), 3u) << "a child of type 1 gets no box";
  EXPECT_EQ(cells[0]->Title, u"Soil");
  EXPECT_EQ(cells[0]->Text, u"loam and clay");
  EXPECT_EQ(cells[1]->Title, u"Secret");
  EXPECT_TRUE(cells[1]->Text.empty()) << "a protected note's box shows its title only";
  EXPECT_EQ(cells[2]->Id, 5);
  // All boxes share Left 50 and stack downward in child order.
  for (const auto &c : cells) EXPECT_EQ(c->Left, 50);
  EXPECT_LT(cells[0]->Top, cells[1]->Top);
  EXPECT_LT(cells[1]->Top, cells[2]->Top);

  form->MapView->Map().FocusedCell = cells[0].get();
  // With a focused cell, SelectMapNote shows that cell's note and its body.
  form->SelectMapNote();
  EXPECT_EQ(FocusedTitle(*form), "Soil");
  EXPECT_EQ(w.Pane->Body, "soil body");
  form->vstNotes->SetFocusedNode(form->FindNoteById(1));
  // Refocusing the map note fills its cells again.
  EXPECT_EQ(form->MapView->Map().Cells.size(), 3u) << "the map is filled again";
  form->MapView->Map().FocusedCell = nullptr;
  // With no focused cell, SelectMapNote leaves the map note focused.
  form->SelectMapNote();
  EXPECT_EQ(FocusedTitle(*form), "Ground");
}

TEST(ReaderPrinting, PrintsTheShownNoteToPdfWithTheMarginsAndJobTitle) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {w.Publication("book.fmp", Book)};
  const QString pdf = w.Dir.filePath("out.pdf");
  int asked = 0;
  QMarginsF margins;
  QString docName;
  // AskPrint stands in for the print dialog. It records the margins and job name, then sends the
  // output to a PDF file and accepts.
  env.AskPrint = [&](QPrinter &P, QWidget *) {
    ++asked;
    margins = P.pageLayout().margins(QPageLayout::Millimeter);
    docName = P.docName();
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(pdf);
    return true;
  };
  TMainReaderForm form(env); // the reader's own note view
  form.show();
  ProcessEvents();

  form.vstNotes->SetFocusedNode(form.FindNoteById(1));
  // A map note is not printed: the dialog is never asked for and no file is written.
  form.MMButton13Click();
  EXPECT_EQ(asked, 0) << "a map note does not print (it says so)";
  EXPECT_FALSE(QFile::exists(pdf));

  form.FollowLink("folimark://id.3");
  form.actPrint->trigger();
  ASSERT_EQ(asked, 1);
  EXPECT_EQ(docName, "eBook printing");
  EXPECT_NEAR(margins.left(), 20, 0.01);
  EXPECT_NEAR(margins.top(), 20, 0.01);
  EXPECT_NEAR(margins.right(), 20, 0.01);
  EXPECT_NEAR(margins.bottom(), 20, 0.01);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The three endings count "/Type /Page" page objects and leave "/Type /Pages" out.
  EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
  QByteArray title;
  // Builds the title as bytes with a zero before each ASCII character, so a title stored as UTF-16
  // big-endian text is found as well as a plain one.
  for (QChar c : QString("eBook printing")) title += '\0', title += static_cast<char>(c.unicode());
  EXPECT_TRUE(bytes.contains(title) || bytes.contains("eBook printing")) << "the job title is the document title";
}

TEST(ReaderScenario, TheSamplePublicationReadsEndToEnd) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  // FM_SAMPLE_PUB names the sample publication, whose bodies are plain, chunked and RTF.
  env.Arguments = {FM_SAMPLE_PUB};
  TMainReaderForm form(env); // the real note pane: plain, chunked and RTF bodies
  form.show();
  ProcessEvents();
  form.TBItem9Click();
  QStringList titles, statuses;
  // The loop records nine pages, stepping with Next after each check. Each shown note must have
  // non-blank text.
  for (int i = 0; i < 9; ++i) {
    titles << FocusedTitle(form);
    statuses << form.PageStatus->text();
    EXPECT_FALSE(form.NoteView()->Text().trimmed().isEmpty()) << titles.last().toStdString();
    form.TBItem11Click();
  }
  EXPECT_EQ(titles, (QStringList{"Welcome", "Soil", "Making compost", "Tomatoes", "Herbs", "Garden calendar",
                                 "Planting plan", "Finding your way", "Notes with objects"}));
  EXPECT_EQ(statuses,
            (QStringList{"1 of 9", "2 of 9", "3 of 9", "4 of 9", "5 of 9", "6 of 9", "7 of 9", "8 of 9", "9 of 9"}));
  // No override cursor may be left once the bodies are loaded.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor of compressed bodies is restored";

  // Each Back retraces the page walk, since every Next recorded its note.
  form.actHistoryBackExecute();
  EXPECT_EQ(FocusedTitle(form), "Finding your way");
  form.actHistoryBackExecute();
  EXPECT_EQ(FocusedTitle(form), "Planting plan");
  form.actHistoryBackExecute();
  EXPECT_EQ(FocusedTitle(form), "Garden calendar");
  form.actHistoryBackExecute();
  EXPECT_EQ(FocusedTitle(form), "Herbs");
  // The zoom scales the text styles of the shown body.
  auto *viewer = dynamic_cast<TViewerNoteView *>(form.NoteView());
  ASSERT_NE(viewer, nullptr);
  const int size = viewer->Style().TextStyles()->ItemAt(0)->Size;
  form.MMButton19Click();
  form.MMButton19Click();
  // Two zoom steps up from 100 reach 120 here, and the shown body's first text style scales to
  // match.
  EXPECT_EQ(viewer->Style().TextStyles()->ItemAt(0)->Size, ZoomedFontSize(size, 120));
  EXPECT_EQ(FocusedTitle(form), "Herbs");
  // Title links match regardless of letter case.
  form.FollowLink("folimark://go.making COMPOST");
  EXPECT_EQ(FocusedTitle(form), "Making compost");
  EXPECT_TRUE(w.Messages.empty());
}

} // namespace
