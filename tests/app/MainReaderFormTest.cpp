// The main window: opening and showing a publication, the options of every version, failed
// loads, the Open command, and the hand-over of a later start's arguments.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <sys/stat.h>

#include "app/Compress_Zip.h"
#include "app/ReaderTexts.h"
#include "richdoc/rtf/RVRTFErrors.h"
#include "platform/ui/FileNames.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

// Garden holds one note map, Ground, with two text notes below it, and a top-level text note,
// Herbs. first-note = 3 opens Compost. Every option switch is on, so the tests below turn single
// ones off by replacing text.
const std::string Garden = R"(
version = 4.0
first-note = 3
[options]
title = Garden
toolbar = 1
navigator = 1
select-copy = 1
print = 1
navigator-toggle = 1
search = 1
bookmarks = 1
zoom = 1
[bookmark]
name = Start
note = 3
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
title = Herbs
type = rich-text
body = text:herbs body
)";

TEST(MainReaderForm, OpensTheSamplePublicationWithItsTreeAndFirstNote) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  TMainReaderForm form(env); // the real note pane
  form.show();
  ProcessEvents();
  // A leading space marks a note one level down in the outline.
  EXPECT_EQ(TreeOutline(form),
            (QStringList{"Welcome", "The ground", " Soil", " Making compost", "Growing", " Tomatoes", " Herbs",
                         " Garden calendar", " Planting plan", "Finding your way", "Notes with objects"}));
  EXPECT_EQ(FocusedTitle(form), "Welcome");
  EXPECT_TRUE(form.vstNotes->FocusedNode()->isSelected());
  EXPECT_TRUE(form.NoteView()->Text().startsWith("Welcome to the Little Garden Handbook."));
  EXPECT_EQ(form.NoteArea->currentWidget(), form.NoteView()->Widget());
  EXPECT_EQ(form.windowTitle(), "The Little Garden Handbook");
  EXPECT_EQ(form.PageStatus->text(), "1 of 9");
  EXPECT_EQ(form.Session().FileName(), FM_SAMPLE_PUB);
  EXPECT_EQ(form.vstBookmarks->topLevelItemCount(), 1);
  EXPECT_EQ(form.vstNotes->font().family(), "Verdana");
  EXPECT_EQ(form.vstNotes->font().pointSize(), 9);
  EXPECT_TRUE(w.Messages.empty());
}

// Every note's item: its place, its own font, whether it is expanded, and its icon (a map
// shows another icon while expanded with children).
TEST(MainReaderForm, FillsTheTreeWithEachNotesLookExpansionAndIcon) {
  TShellWorld w;
  const QString pub = w.Publication("looks.fmp", R"(
version = 4.0
first-note = 2
[note]
level = 0
id = 1
title = Open map
type = map
expanded = 1
[note]
level = 1
id = 2
title = Bold
type = rich-text
bold = 1
font-size = 14
body = text:b
[note]
level = 1
id = 3
title = Plain
type = rich-text
body = text:p
[note]
level = 0
id = 4
title = Closed map
type = map
[note]
level = 1
id = 5
title = Italic
type = rich-text
italic = 1
body = text:i
[note]
level = 0
id = 6
title = Open text
type = rich-text
expanded = 1
font-size = 12
underline = 1
body = text:o
[note]
level = 1
id = 7
title = Strike
type = rich-text
strikeout = 1
font-size = 12
underline = 1
body = text:s
)");
  auto form = w.MakeForm({pub});
  form->show();
  ProcessEvents();
  ASSERT_EQ(TreeOutline(*form),
            (QStringList{"Open map", " Bold", " Plain", "Closed map", " Italic", "Open text", " Strike"}));
  const QList<QTreeWidgetItem *> items = form->vstNotes->AllNodes();
  const QFont base = form->vstNotes->font();
  // want lists each item in tree order; a Size of 0 means the item keeps the tree's own point
  // size.
  const struct {
    bool Expanded, Bold, Italic, Underline, StrikeOut;
    int Size;
  } want[] = {
      {true, false, false, false, false, 0},  {false, true, false, false, false, 14},
      {false, false, false, false, false, 0}, {false, false, false, false, false, 0},
      {false, false, true, false, false, 0},  {true, false, false, true, false, 12},
      {false, false, false, true, true, 12},
  };
  for (int i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]->text(0).toStdString());
    const QFont f = items[i]->font(0);
    EXPECT_EQ(items[i]->isExpanded(), want[i].Expanded);
    EXPECT_EQ(f.bold(), want[i].Bold);
    EXPECT_EQ(f.italic(), want[i].Italic);
    EXPECT_EQ(f.underline(), want[i].Underline);
    EXPECT_EQ(f.strikeOut(), want[i].StrikeOut);
    EXPECT_EQ(f.pointSize(), want[i].Size ? want[i].Size : base.pointSize());
  }
  // Equal cache keys mean the same icon.
  const qint64 openMap = items[0]->icon(0).cacheKey(), closedMap = items[3]->icon(0).cacheKey();
  EXPECT_NE(openMap, closedMap);
  // Open text is expanded with a child and Strike is not, yet both show the same icon, so a text
  // note's icon does not follow its expansion.
  EXPECT_EQ(items[5]->icon(0).cacheKey(), items[6]->icon(0).cacheKey()); // a text note's icon
  // Collapsing and expanding the maps at run time swaps their icons, so the icon follows the
  // item's current state and not only the file's expanded flag.
  items[0]->setExpanded(false);
  EXPECT_EQ(items[0]->icon(0).cacheKey(), closedMap);
  items[3]->setExpanded(true);
  EXPECT_EQ(items[3]->icon(0).cacheKey(), openMap);
}

TEST(MainReaderForm, ShowsTheFocusedNoteAndCountsPages) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("garden.fmp", Garden)});
  form->show();
  ProcessEvents();
  EXPECT_EQ(TreeOutline(*form), (QStringList{"Ground", " Soil", " Compost", "Herbs"}));
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_EQ(w.Pane->Body, "compost body");
  // Only the three text notes count as pages, and Compost is the second of them.
  EXPECT_EQ(form->PageStatus->text(), "2 of 3");
  EXPECT_EQ(form->windowTitle(), "Garden");

  form->vstNotes->setFocus();
  // Down moves the focus to the next item in the tree, and the pane and the page count follow the
  // focus.
  QTest::keyClick(form->vstNotes, Qt::Key_Down);
  EXPECT_EQ(FocusedTitle(*form), "Herbs");
  EXPECT_EQ(w.Pane->Body, "herbs body");
  EXPECT_EQ(form->PageStatus->text(), "3 of 3");
  // The title lookup ignores case: "ground" finds Ground.
  form->vstNotes->SetFocusedNode(form->FindNodeByTitle("ground"));
  EXPECT_EQ(form->NoteArea->currentWidget(), form->MapPanel) << "a map note is not shown in the text pane";
  // A note that is no page shows the count of the pages before it.
  EXPECT_EQ(form->PageStatus->text(), "0 of 3");
}

// Bodies are read from the publication file when a note is first shown: one the file no longer
// holds (cut after it was opened) shows an empty page after saying the file cannot be read;
// the others still show. The body is larger than the file stream's buffer.
TEST(MainReaderForm, ABodyTheFileNoLongerHoldsShowsEmptyAndSaysSo) {
  TShellWorld w;
  std::string desc = Garden;
  // The replaced text is 22 characters long, exactly the Herbs body line.
  desc.replace(desc.find("body = text:herbs body"), 22, "body = repeat:20000:text:herbs body");
  const QString name = w.Publication("garden.fmp", desc);
  auto form = w.MakeForm({name});
  form->show();
  ProcessEvents();
  ASSERT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_EQ(w.Pane->Body, "compost body");
  const auto size = std::filesystem::file_size(plat::EncodeFileName(name));
  // Removing the last 1000 bytes after the publication was opened cuts into the large Herbs body,
  // while Soil's body still reads.
  std::filesystem::resize_file(plat::EncodeFileName(name), size - 1000);
  // Clearing the messages first makes the count below cover only the message for the cut body.
  w.Messages.clear();
  form->vstNotes->SetFocusedNode(form->FindNodeByTitle("Herbs"));
  EXPECT_EQ(FocusedTitle(*form), "Herbs");
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Kind, 1);
  EXPECT_EQ(w.Messages[0].Text, QString(SPublicationUnreadable).arg(name));
  // The pane is shown empty rather than keeping the previous note's body.
  EXPECT_EQ(w.Pane->Body, "");
  w.Messages.clear();
  form->vstNotes->SetFocusedNode(form->FindNodeByTitle("Soil"));
  EXPECT_EQ(w.Pane->Body, "soil body");
  EXPECT_TRUE(w.Messages.empty());
}

// A damaged note says so in the note view, naming the note and the reason: a compressed body
// that inflates without end (refused at its first block, which is no document), an RTF body of
// 100,000 nested groups, an RVF body cut short. An empty note stays empty, and a good one after
// a damaged one shows as it is.
TEST(MainReaderForm, ADamagedNoteSaysSoInTheNoteView) {
  TShellWorld w;
  // RealPane replaces the recording pane with the real note view, whose text and painting are
  // checked here.
  w.RealPane = true;
  std::string desc = Garden;
  // Soil becomes a chunked compressed body of 8388608 repeated characters, Compost an RTF body of
  // 100000 opening braces, and Herbs plain text that is no document. The replaced lengths 21, 24
  // and 22 match the original body lines.
  desc.replace(desc.find("body = text:soil body"), 21, "body-format = chunked\nbody = zip:repeat:8388608:text:a");
  desc.replace(desc.find("body = text:compost body"), 24, "body-format = rtf\nbody = repeat:100000:text:{");
  desc.replace(desc.find("body = text:herbs body"), 22, "body = text:not a document");
  desc += "[note]\nlevel = 0\nid = 5\ntitle = Empty\ntype = rich-text\nbody = text:\n";
  const QString name = w.Publication("garden.fmp", desc);
  auto form = w.MakeForm({name});
  form->resize(900, 600);
  form->show();
  ProcessEvents();
  const QString rule = QString(40, QChar(0x2500));
  const struct {
    const char *Title;
    QString Reason; // empty: no message
  } cases[] = {
      {"Soil", SNoteBodyNotRvf},
      {"Compost", QString::fromStdString(RtfErrorReason(rtf_ec_StackOverflow))},
      {"Herbs", SNoteBodyUnreadable},
      {"Empty", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title);
    form->vstNotes->SetFocusedNode(form->FindNodeByTitle(c.Title));
    ProcessEvents();
    const QString text = form->NoteView()->Text();
    if (c.Reason.isEmpty()) {
      EXPECT_EQ(text.trimmed(), "");
      continue;
    }
    EXPECT_TRUE(text.contains(QString(SNoteDamaged).arg(c.Title))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.Reason)) << text.toStdString();
    // What the user sees: the message is painted, not only held.
    const QImage shot = form->NoteView()->Widget()->grab().toImage();
    // Counting pixels darker than gray 128 in the top 60 rows shows that the message was drawn;
    // more than 100 such pixels are required.
    int dark = 0;
    for (int y = 0; y < qMin(shot.height(), 60); ++y)
      for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);
  }
  // Messages are never cleared in the loop, so this proves that no message box was raised for any
  // of the damaged notes.
  EXPECT_TRUE(w.Messages.empty());
}

struct TSwitchCase {
  const char *Key;
  std::function<bool(TMainReaderForm &)> Hidden; // true when exactly this switch's items are off
};

// Items each switch governs: (visible, enabled) of every such item.
QList<bool> SwitchedItems(TMainReaderForm &F) {
  // Index map: 0 is the toolbar, 1 the navigator, 2 to 5 copying, 6 to 10 printing, 11 and 12 the
  // navigator toggle, and 13 to 16 search. The loop then adds four entries per slot i, starting at
  // 17 + 4i: the bookmark button and action, then the zoom button and action, for 29 entries in
  // all.
  QList<bool> s{F.MainToolbar->isVisibleTo(&F), !F.NavigatorCollapsed(),        F.pmCopy->isVisible(),
                F.actCopy->isEnabled(),         F.actSelectAll->isEnabled(),    F.NoteView()->SelectionAllowed(),
                F.tbPrint->isVisible(),         F.actPrint->isVisible(),        F.actPrinterSetup->isVisible(),
                F.actPrint->isEnabled(),        F.actPrinterSetup->isEnabled(), F.tbNavigator->isVisible(),
                F.actNavigator->isEnabled(),    F.tbSearch->isVisible(),        F.actPageSearch->isEnabled(),
                F.Navigator->isTabVisible(2),   F.Navigator->isTabEnabled(2)};
  for (int i = 0; i < 3; ++i)
    s << F.tbBookmark[i]->isVisible() << F.actBookmark[i]->isEnabled() << F.tbZoom[i]->isEnabled()
      << F.actZoom[i]->isEnabled();
  return s;
}

TEST(MainReaderForm, EachSwitchHidesOrDisablesExactlyItsItems) {
  // Indexes into SwitchedItems governed by each switch.
  const struct {
    const char *Key;
    QList<int> Items;
  } cases[] = {
      {"toolbar", {0}},
      {"navigator", {1}},
      {"select-copy", {2, 3, 4, 5}},
      {"print", {6, 7, 8, 9, 10}},
      {"navigator-toggle", {11, 12}},
      {"search", {13, 14, 15, 16}},
      {"bookmarks", {17, 18, 21, 22, 25, 26}},
      {"zoom", {19, 20, 23, 24, 27, 28}},
  };
  // Each of the versions 3.0, 3.6 and 4.0 is tried with one switch turned off and the rest left
  // on.
  for (const char *version : {"3.0", "3.6", "4.0"})
    for (const auto &c : cases) {
      TShellWorld w;
      std::string desc = Garden;
      desc.replace(desc.find("version = 4.0"), 13, std::string("version = ") + version);
      // Searching for "navigator = 1" does not match "navigator-toggle = 1", so each key text
      // finds just its own line; strlen(key) + 4 covers " = 1".
      desc.replace(desc.find(std::string(c.Key) + " = 1"), std::strlen(c.Key) + 4, std::string(c.Key) + " = 0");
      auto form = w.MakeForm({w.Publication("p.fmp", desc)});
      form->show();
      ProcessEvents();
      const QList<bool> items = SwitchedItems(*form);
      for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i], !c.Items.contains(i)) << version << " " << c.Key << " item " << i;
    }
}

TEST(MainReaderForm, OldVersionsRunWithEverySwitchOff) {
  for (const char *version : {"1.0", "1.5", "2.1", "2.5", "3.0"}) {
    TShellWorld w;
    std::string desc = Garden;
    desc.replace(desc.find("version = 4.0"), 13, std::string("version = ") + version);
    // Version 3.0 has its whole options section removed, up to the bookmark section. The older
    // versions keep it, yet still run with every switch off.
    if (std::string(version) == "3.0")
      desc.erase(desc.find("[options]"), desc.find("[bookmark]") - desc.find("[options]"));
    auto form = w.MakeForm({w.Publication("old.fmp", desc)});
    // A zoom set before showing is reset to 100 for these versions.
    form->Zoom = 140;
    form->show();
    ProcessEvents();
    const QList<bool> items = SwitchedItems(*form);
    EXPECT_FALSE(items.contains(true)) << version;
    EXPECT_EQ(form->Zoom, 100) << version;
    EXPECT_EQ(form->windowTitle(), SReaderCaption) << version;
    EXPECT_EQ(TreeOutline(*form).size(), 4) << version;
    // Version 1.0 leaves no note focused.
    if (std::string(version) == "1.0") EXPECT_EQ(FocusedTitle(*form), "<none>");
  }
}

TEST(MainReaderForm, AFailedLoadKeepsTheShownPublicationAndSaysWhy) {
  TShellWorld w;
  const QString good = w.Publication("good.fmp", Garden);
  auto form = w.MakeForm({good});
  form->show();
  ProcessEvents();
  std::string bytes;
  {
    // The good publication's bytes are the base for the cut case and the huge-count case;
    // huge-count keeps the first 160 bytes (23 + 129 + 4 + 4) and follows them with the largest
    // positive 32-bit value, lowest byte first.
    QFile f(good);
    f.open(QIODevice::ReadOnly);
    bytes = f.readAll().toStdString();
  }
  const struct {
    const char *Name;
    std::string Bytes;
    const char *Says;
  } cases[] = {
      {"banner.fmp", "Not a publication at all, just some text.", "is not a publication"},
      {"short.fmp", bytes.substr(0, 20), "is not a publication"},
      {"cut.fmp", bytes.substr(0, bytes.size() - 9), "is damaged"},
      {"huge-count.fmp", bytes.substr(0, 23 + 129 + 4 + 4) + std::string("\xff\xff\xff\x7f", 4), "is damaged"},
  };
  for (const auto &c : cases) {
    w.Messages.clear();
    // Each case is opened through the Open command, with the dialog answering with the case's
    // file.
    w.Dialogs.Next = w.WriteBytes(c.Name, c.Bytes);
    form->MMButton25Click();
    ASSERT_EQ(w.Messages.size(), 1u) << c.Name;
    EXPECT_EQ(w.Messages[0].Kind, 1);
    EXPECT_TRUE(w.Messages[0].Text.contains(c.Says)) << c.Name << ": " << w.Messages[0].Text.toStdString();
    EXPECT_TRUE(w.Messages[0].Text.contains(c.Name)) << c.Name;
    // A failed load leaves the tree, file name, shown body and caption of the good publication
    // untouched.
    EXPECT_EQ(TreeOutline(*form), (QStringList{"Ground", " Soil", " Compost", "Herbs"})) << c.Name;
    EXPECT_EQ(form->Session().FileName(), good) << c.Name;
    EXPECT_EQ(w.Pane->Body, "compost body") << c.Name;
    EXPECT_EQ(form->windowTitle(), "Garden") << c.Name;
  }
}

// A chain of Count notes, each one level below the last and expanded, the deepest shown first.
std::string Chain(int Count) {
  // first-note is Count, the id of the deepest note, so the form opens at the bottom of the chain.
  // Note i has level i and the body "level i".
  std::string d = "version = 4.0\nfirst-note = " + std::to_string(Count) + "\n";
  for (int i = 0; i < Count; ++i)
    d += "[note]\nlevel = " + std::to_string(i) + "\nid = " + std::to_string(i + 1) + "\ntitle = N" +
         std::to_string(i + 1) + "\ntype = rich-text\nexpanded = 1\nbody = text:level " + std::to_string(i) + "\n";
  return d;
}

TEST(MainReaderForm, ADeepTreeOpensAndClosesAndADeeperOneIsRefusedAsDamaged) {
  TShellWorld w;
  const QString deep = w.Publication("deep.fmp", Chain(MaxNoteLevels));
  {
    auto form = w.MakeForm({deep});
    form->show();
    ProcessEvents();
    EXPECT_TRUE(w.Messages.empty());
    ASSERT_EQ(form->vstNotes->AllNodes().size(), MaxNoteLevels);
    EXPECT_EQ(FocusedTitle(*form), QString("N%1").arg(MaxNoteLevels));
    EXPECT_EQ(w.Pane->Body, "level " + std::to_string(MaxNoteLevels - 1));
    form->TBItem9Click(); // first note: the top of the chain
    EXPECT_EQ(FocusedTitle(*form), "N1");
    form->close();
    ProcessEvents();
  }
  // One level more, and a chain far beyond what a tree view can lay out: refused, the shown
  // publication stays, and the message says why.
  auto form = w.MakeForm({w.Publication("garden.fmp", Garden)});
  form->show();
  ProcessEvents();
  // Both MaxNoteLevels + 1 levels and 30000 levels are refused with the same message, which names
  // the limit.
  for (int count : {MaxNoteLevels + 1, 30000}) {
    w.Messages.clear();
    w.Dialogs.Next = w.Publication("deeper.fmp", Chain(count));
    form->MMButton25Click();
    ASSERT_EQ(w.Messages.size(), 1u) << count;
    EXPECT_EQ(w.Messages[0].Kind, 1);
    EXPECT_TRUE(w.Messages[0].Text.contains("deeper.fmp\" is damaged")) << w.Messages[0].Text.toStdString();
    // The reason follows the damage message after an empty line written as two CR LF pairs.
    EXPECT_TRUE(w.Messages[0].Text.endsWith(
        QString("\r\n\r\nIts notes are nested more than %1 levels deep.").arg(MaxNoteLevels)))
        << w.Messages[0].Text.toStdString();
    EXPECT_EQ(TreeOutline(*form), (QStringList{"Ground", " Soil", " Compost", "Herbs"})) << count;
  }
}

TEST(MainReaderForm, OpenCommandUsesTheDialogAndAppliesTheNewOptions) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("first.fmp", Garden)});
  form->show();
  ProcessEvents();
  std::string second = Garden;
  // Fourteen characters cover "title = Garden"; the second publication also hides the toolbar.
  second.replace(second.find("title = Garden"), 14, "title = Second");
  second.replace(second.find("toolbar = 1"), 11, "toolbar = 0");
  const QString path = w.Publication("second.fmp", second);
  w.Dialogs.Next = path;
  // The dialog reports that the second filter was picked. The form remembers it in
  // OpenFilterIndex, while this request was made with index 1.
  w.Dialogs.NextFilter = 2;
  form->MMButton25Click();
  ASSERT_EQ(w.Dialogs.Opened.size(), 1u);
  const TFileDialogRequest &r = w.Dialogs.Opened[0];
  EXPECT_EQ(r.Title, SOpenDialogTitle);
  EXPECT_EQ(r.Filter, SOpenFilter);
  EXPECT_EQ(r.DefaultExt, "fmp");
  EXPECT_EQ(r.FilterIndex, 1);
  // The dialog starts in the folder of the publication being shown.
  EXPECT_EQ(r.InitialDir, w.Dir.path());
  EXPECT_EQ(form->windowTitle(), "Second");
  EXPECT_FALSE(form->MainToolbar->isVisibleTo(form.get()));
  // The session stores the absolute path.
  EXPECT_EQ(form->Session().FileName(), QFileInfo(path).absoluteFilePath());
  EXPECT_EQ(form->OpenFilterIndex, 2);

  w.Dialogs.Next.clear(); // cancel: nothing changes
  form->MMButton25Click();
  EXPECT_EQ(form->windowTitle(), "Second");
}

TEST(MainReaderForm, ArgumentsOfALaterStartAct) {
  TShellWorld w;
  const QString other = w.Publication("other.fmp", R"(
version = 4.0
first-note = 7
[options]
title = Other
[note]
id = 7
title = Only
type = rich-text
body = text:only body
)");
  // -id wins over -goto in either order, and a bare -id does nothing. -search switches to tab 2
  // and fills the search box. A bare word is a title, and a single argument with spaces is taken
  // whole as a title.
  const struct {
    QStringList Args;
    QString Focused;
    int Tab;
    QString SearchText;
    int Warnings;
    QString Caption;
  } cases[] = {
      {{"-goto", "herbs"}, "Herbs", 0, "", 0, "Garden"},
      {{"-id", "2"}, "Soil", 0, "", 0, "Garden"},
      {{"-id", "2", "-goto", "Herbs"}, "Soil", 0, "", 0, "Garden"},
      {{"-id"}, "Compost", 0, "", 0, "Garden"},
      {{"-search", "compost heap"}, "Compost", 2, "compost heap", 0, "Garden"},
      {{"-goto", "No such note"}, "Compost", 0, "", 1, "Garden"},
      {{"Herbs"}, "Herbs", 0, "", 0, "Garden"},
      {{"title -search x"}, "Compost", 0, "", 1, "Garden"},
      {{}, "Compost", 0, "", 0, "Garden"},
      {{other}, "Only", 0, "", 0, "Other"},
      {{other, "-goto", "only"}, "Only", 0, "", 0, "Other"},
  };
  for (const auto &c : cases) {
    // Every case starts from a fresh form on Garden, so one case's focus cannot carry into the
    // next.
    auto form = w.MakeForm({w.Publication("garden.fmp", Garden)});
    form->show();
    ProcessEvents();
    w.Messages.clear();
    form->HandleInstanceParams(c.Args);
    const std::string name = c.Args.join(' ').toStdString();
    EXPECT_EQ(FocusedTitle(*form), c.Focused) << name;
    EXPECT_EQ(form->Navigator->currentIndex(), c.Tab) << name;
    EXPECT_EQ(form->cbAdvSearchFor->text(), c.SearchText) << name;
    EXPECT_EQ(static_cast<int>(w.Messages.size()), c.Warnings) << name;
    if (c.Warnings) {
      // In plain words, with the title as given: the link form stays inside.
      const QString title = c.Args.size() == 1 ? c.Args[0] : c.Args.value(1);
      EXPECT_EQ(w.Messages[0].Kind, 0) << name;
      EXPECT_EQ(w.Messages[0].Text, QString(SNoteTitleMissing).arg(title)) << name;
      EXPECT_FALSE(w.Messages[0].Text.contains("folimark://")) << name;
    }
    EXPECT_EQ(form->windowTitle(), c.Caption) << name;
  }
}

TEST(MainReaderForm, NamedFilesOpenWhateverTheirBytesOrSayWhyNot) {
  TShellWorld w;
  const std::string dir = w.Dir.path().toStdString();
  // Names that are no valid UTF-8 (Latin-1 bytes), as another system may have written them.
  TByteNamedFiles odd;
  // Copies a publication to a file whose name is the given raw bytes, and returns that name
  // decoded as the form would receive it.
  auto copyTo = [&](const QString &From, const std::string &Bytes) {
    std::filesystem::copy_file(From.toStdString(), odd.Add(Bytes));
    return plat::DecodeFileName(Bytes);
  };
  const QString garden = copyTo(w.Publication("garden.fmp", Garden), dir + "/jard\xEDn.fmp");
  const QString other = copyTo(w.Publication("other.fmp", "version = 4.0\nfirst-note = 7\n[options]\ntitle = Other\n"
                                                          "[note]\nid = 7\ntitle = Only\ntype = rich-text\n"),
                               dir + "/autre \xE9t\xE9.fmp");
  {
    auto form = w.MakeForm({garden});
    form->show();
    ProcessEvents();
    EXPECT_EQ(form->windowTitle(), "Garden");
    EXPECT_EQ(form->Session().FileName(), garden);
    EXPECT_TRUE(w.Messages.empty());
    // A handed-over argument that names an existing file opens it, even though it could also be
    // read as a title.
    form->HandleInstanceParams({other});
    EXPECT_EQ(form->windowTitle(), "Other") << "handed over, the name is a file, not a note title";
    // Encoding the stored name gives back the exact Latin-1 bytes, so the name round-trips.
    EXPECT_EQ(plat::EncodeFileName(form->Session().FileName()), dir + "/autre \xE9t\xE9.fmp");
    EXPECT_TRUE(w.Messages.empty());
  }

  // A FIFO, a folder and a missing name are three ways a named file cannot be opened, each with
  // its own reason text.
  ASSERT_EQ(::mkfifo((dir + "/fifo.fmp").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir + "/folder.fmp").c_str(), 0700), 0);
  const struct {
    QString Name;
    QString Reason;
  } cases[] = {
      {w.Dir.filePath("folder.fmp"), "Is a directory"},
      {w.Dir.filePath("fifo.fmp"), "Not a regular file"},
      {w.Dir.filePath("missing.fmp"), "No such file or directory"},
  };
  for (const auto &c : cases) {
    const QString expected = QString(SFileCannotBeOpened).arg(c.Name, c.Reason);
    w.Messages.clear();
    auto empty = w.MakeForm({c.Name});
    // The form is still built, untitled, when its named file cannot be opened.
    EXPECT_EQ(empty->Session().FileName(), SUntitledFile) << c.Name.toStdString();
    // Told once the window is shown (a splash covers the screen until then), in front of it.
    EXPECT_TRUE(w.Messages.empty()) << c.Name.toStdString();
    bool shownWhenTold = false;
    // When the message arrives, the hook records whether the form is visible and among the
    // top-level widgets.
    SetMessageBoxHook([&](int Kind, const QString &Text) {
      shownWhenTold = empty->isVisible() && QApplication::topLevelWidgets().contains(empty.get());
      w.Messages.push_back({Kind, Text});
      return mrOk;
    });
    empty->show();
    ProcessEvents();
    ASSERT_EQ(w.Messages.size(), 1u) << c.Name.toStdString();
    EXPECT_EQ(w.Messages[0].Text, expected);
    EXPECT_TRUE(shownWhenTold);
    // Restores a hook that only records, so later messages do not touch this case's form.
    SetMessageBoxHook([&](int Kind, const QString &Text) {
      w.Messages.push_back({Kind, Text});
      return mrOk;
    });
    auto form = w.MakeForm({garden});
    form->show();
    ProcessEvents();
    w.Messages.clear();
    // Handed over to a form already showing Garden, the same message appears and Garden stays.
    form->HandleInstanceParams({c.Name});
    ASSERT_EQ(w.Messages.size(), 1u) << c.Name.toStdString();
    EXPECT_EQ(w.Messages[0].Text, expected);
    EXPECT_EQ(form->windowTitle(), "Garden");
  }
  // Handed over, a missing name written as a file name is a missing file, not a note title.
  auto form = w.MakeForm({garden});
  form->show();
  ProcessEvents();
  // Names with an extension or a folder part are taken as files, so each gives the missing-file
  // message rather than the missing-title one.
  for (const QString name : {"gone.FMN", "elsewhere/book", "book.exe"}) {
    w.Messages.clear();
    form->HandleInstanceParams({name});
    ASSERT_EQ(w.Messages.size(), 1u) << name.toStdString();
    EXPECT_EQ(w.Messages[0].Text, QString(SFileCannotBeOpened).arg(name, "No such file or directory"));
  }
}

TEST(MainReaderForm, HandOverWaitsForAnOpenDialog) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("garden.fmp", Garden)});
  form->show();
  ProcessEvents();
  QDialog dialog(form.get());
  dialog.setModal(true);
  dialog.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
  // While a modal dialog is open, the hand-over does not act yet.
  form->HandleInstanceParams({"-goto", "Herbs"});
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  dialog.close();
  // After the dialog closes, 400 ms of event processing lets the held-back hand-over run.
  QTest::qWait(400);
  EXPECT_EQ(FocusedTitle(*form), "Herbs");
}

TEST(MainReaderForm, SwitchesOfTheFirstStartActAfterTheWindowIsShown) {
  TShellWorld w;
  const QString pub = w.Publication("garden.fmp", Garden);
  // A switch without a value, or with an empty title, is skipped, and a later -goto still acts.
  // -id wins over -goto. An id that names a note map counts as missing, like an id that no note
  // has.
  const struct {
    QStringList Args;
    QString Focused;
    QString Message; // what the start says of a switch it cannot follow
  } cases[] = {
      {{pub, "-id", "4"}, "Herbs", ""},
      {{pub, "-id", "2", "-goto", "Herbs"}, "Soil", ""},
      {{pub, "-goto"}, "Compost", ""},
      {{pub, "-goto", "", "-goto", "soil"}, "Soil", ""},
      // The publication is the first argument that is no switch.
      {{"-nosplash", pub}, "Compost", ""},
      {{"-nosplash", "-id", "4", pub}, "Herbs", ""},
      // Ids no text note has.
      {{pub, "-id", "999"}, "Compost", QString(SNoteIdMissing).arg("999")},
      {{pub, "-id", "1"}, "Compost", QString(SNoteIdMissing).arg("1")}, // a note map
      {{pub, "-id", "four"}, "Compost", QString(SNoteIdMissing).arg("four")},
      {{pub, "-id", "999#top"}, "Compost", QString(SNoteIdMissing).arg("999#top")},
      // A title no note has.
      {{pub, "-goto", "NOPE"}, "Compost", QString(SNoteTitleMissing).arg("NOPE")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    w.Messages.clear();
    auto form = w.MakeForm(c.Args);
    EXPECT_EQ(form->Session().FileName(), pub);
    // Before the window is shown the switches have not acted, so the first note is focused.
    EXPECT_EQ(FocusedTitle(*form), "Compost");
    form->show();
    ProcessEvents();
    EXPECT_EQ(FocusedTitle(*form), c.Focused);
    if (c.Message.isEmpty()) EXPECT_TRUE(w.Messages.empty());
    else {
      ASSERT_EQ(w.Messages.size(), 1u);
      EXPECT_EQ(w.Messages[0].Text, c.Message);
    }
  }
  // Handed over: a file after a switch opens; a missing one beside switches is said so.
  const QString other = w.Publication("other.fmp", "version = 4.0\nfirst-note = 7\n[options]\ntitle = Other\n"
                                                   "[note]\nid = 7\ntitle = Only\ntype = rich-text\n");
  auto form = w.MakeForm({pub});
  form->show();
  ProcessEvents();
  w.Messages.clear();
  form->HandleInstanceParams({"-nosplash", other});
  EXPECT_EQ(form->windowTitle(), "Other");
  EXPECT_TRUE(w.Messages.empty());
  const QString gone = w.Dir.filePath("gone.fmp");
  // The missing file is reported once, and the publication already shown stays, with its focus.
  form->HandleInstanceParams({"-nosplash", gone, "-id", "7"});
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Text, QString(SFileCannotBeOpened).arg(gone, "No such file or directory"));
  EXPECT_EQ(FocusedTitle(*form), "Only");
}

TEST(MainReaderForm, WindowCommands) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("garden.fmp", Garden)});
  form->show();
  ProcessEvents();
  EXPECT_FALSE(form->NavigatorCollapsed());
  // MMButton18 toggles the navigator and keeps the check mark of actNavigator in step.
  form->MMButton18Click();
  EXPECT_TRUE(form->NavigatorCollapsed());
  EXPECT_FALSE(form->actNavigator->isChecked());
  form->MMButton18Click();
  EXPECT_FALSE(form->NavigatorCollapsed());
  EXPECT_TRUE(form->actNavigator->isChecked());

  form->TBItem21Click();
  EXPECT_FALSE(form->MainToolbar->isVisibleTo(form.get()));
  EXPECT_FALSE(form->actShowToolbar->isChecked());

  // The full-screen and normal-window actions are shown one at a time, so only the action that
  // leads back stays visible.
  form->MMButton14Click();
  EXPECT_FALSE(form->actFullScreen->isVisible());
  EXPECT_TRUE(form->actNormalWindow->isVisible());
  form->MMButton15Click();
  EXPECT_TRUE(form->actFullScreen->isVisible());
  EXPECT_FALSE(form->actNormalWindow->isVisible());

  w.Dialogs.Color = QColor(10, 20, 30);
  form->actThemeOther->trigger();
  // The chosen color (red 10, green 20, blue 30) is stored with red in the low byte: 0x1E is 30,
  // 0x14 is 20 and 0x0A is 10.
  EXPECT_EQ(form->ThemeColor(), 0x1E140A);
  form->actThemeDefault->trigger();
  EXPECT_EQ(form->ThemeColor(), 0xF5E6D6);
}

TEST(MainReaderForm, LinksOfTheOptionsGoToTheShell) {
  TShellWorld w;
  std::string desc = Garden;
  // The first link has spaces around it, which are trimmed before it reaches the shell.
  // logo-action = 2 makes a logo click open the second link.
  desc.insert(desc.find("toolbar"),
              "url1 =  http://www.example.com/garden \nurl2 = mailto:me@example.com\nlogo-action = 2\n");
  auto form = w.MakeForm({w.Publication("garden.fmp", desc)});
  form->show();
  ProcessEvents();
  EXPECT_TRUE(form->logoWeb->isVisible());
  EXPECT_TRUE(form->logoEmail->isVisible());
  form->actWebSite->trigger();
  form->PanelLogoClick();
  EXPECT_EQ(w.Shell.Urls, (QStringList{"http://www.example.com/garden", "mailto:me@example.com"}));
  // The logo's tooltip shows the link it opens.
  EXPECT_EQ(form->LogoImage->toolTip(), "mailto:me@example.com");
}

TEST(MainReaderForm, SplashClosedWithCloseEndsTheReader) {
  TShellWorld w;
  std::string desc = Garden;
  desc.insert(desc.find("toolbar"), "splash = hex:FFD8FFE000104A46\n");
  // Result 1 keeps the reader running and shows the window; result 2, the splash closed with
  // Close, leaves it hidden.
  for (int result : {1, 2}) {
    w.SplashResult = result;
    w.Splashes.clear();
    auto form = w.MakeForm({w.Publication("garden.fmp", desc)});
    form->show();
    ProcessEvents();
    // One splash is recorded per start, under the publication's title.
    EXPECT_EQ(w.Splashes, QStringList{"Garden"});
    EXPECT_EQ(form->isVisible(), result == 1) << result;
  }
}

} // namespace
