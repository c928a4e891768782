// What a reader meets on the sample: no stale link hint over a note marker and no "...." in its
// balloon; the page text search window keeps clear of the text it selects; message boxes are
// centred on their window and offer Help only with a help program; an empty reader offers no
// commands that need a publication; "--help" prints the start switches; the results list shows
// its columns and titles whole, drops the page's selection after a search without hits, and
// shows tabs in titles as blanks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "app/FMReader.h"
#include "app/ReaderTexts.h"
#include "app/ViewerNoteView.h"
#include "app/uEB_eSearchForm.h"
#include "noteobjects/NoteObjectWidgets.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

std::unique_ptr<TMainReaderForm> SampleForm(TShellWorld &W, const QStringList &More = {}) {
  TReaderEnvironment env;
  env.Paths = W.Paths;
  env.Arguments = QStringList{FM_SAMPLE_PUB} + More;
  auto form = std::make_unique<TMainReaderForm>(env); // the real note view
  form->show();
  ProcessEvents();
  return form;
}

TRichPane &Viewer(TMainReaderForm &Form) { return dynamic_cast<TViewerNoteView &>(*Form.NoteView()).Viewer(); }

void ShowNote(TMainReaderForm &Form, const QString &Title) {
  QTreeWidgetItem *node = Form.FindNodeByTitle(Title);
  ASSERT_NE(node, nullptr) << Title.toStdString();
  Form.vstNotes->SetFocusedNode(node);
  ProcessEvents();
  ASSERT_EQ(FocusedTitle(Form), Title);
}

// Pixels of the selection colour (a strong blue) inside Rect of the viewer's viewport.
int SelectedPixels(TRichPane &Pane, const QRect &Rect) {
  const QImage shot = Pane.viewport()->grab().toImage();
  int n = 0;
  for (int y = qMax(0, Rect.top()); y <= qMin(shot.height() - 1, Rect.bottom()); ++y)
    for (int x = qMax(0, Rect.left()); x <= qMin(shot.width() - 1, Rect.right()); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 100) ++n;
    }
  return n;
}

QRect ToViewport(TRichPane &Pane, const QRect &Global) {
  return QRect(Pane.viewport()->mapFromGlobal(Global.topLeft()), Global.size());
}

} // namespace

// After a web link's hint (the viewport's tooltip) the pointer rests on a note marker on
// another page: the marker shows its balloon only, with the note's text as it ends.
TEST(ReaderDetails, ANoteMarkerShowsItsBalloonWithoutAnOldLinkHint) {
  TShellWorld w;
  auto form = SampleForm(w);
  ShowNote(*form, "Finding your way");
  TRichPane &pane = Viewer(*form);
  // The web link's hint, as a pointer over it leaves it.
  TCustomRVFormattedData &doc = pane.RVData();
  int32_t link = -1;
  for (int32_t i = 0; i < doc.ItemCount() && link < 0; ++i)
    if (doc.GetItemTextA(i).find("on the web") != std::string::npos) link = i;
  ASSERT_GE(link, 0);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(doc.GetItemClientCoords(link, x, y));
  QTest::mouseMove(pane.viewport(), QPoint(x + 5, y + 5));
  ProcessEvents();
  EXPECT_TRUE(pane.viewport()->toolTip().contains("https://www.example.org/garden"))
      << pane.viewport()->toolTip().toStdString();

  ShowNote(*form, "Notes with objects");
  EXPECT_EQ(pane.viewport()->toolTip(), "") << "the hint went with its document";
  TAnnotateWidget *marker = nullptr;
  for (QObject *o : pane.viewport()->children())
    if (auto *m = dynamic_cast<TAnnotateWidget *>(o)) marker = m;
  ASSERT_NE(marker, nullptr);
  // A link hint of this page left on the viewport: the marker, which has no tooltip of its own,
  // passes the request up, and nothing is shown over it.
  pane.viewport()->setToolTip("Left Click to launch https://www.example.org/garden");
  QToolTip::hideText();
  QTest::qWait(400);
  QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), marker->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(marker, &help);
  EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();

  QTest::mouseMove(marker, QPoint(5, 5));
  ProcessEvents();
  ASSERT_TRUE(marker->Marker()->Balloon->Visible);
  const std::u16string text = marker->Marker()->Balloon->Text;
  EXPECT_TRUE(text.ends_with(u"mildew.")) << QString::fromStdU16String(text).toStdString();
  QTest::mouseMove(form->vstNotes, QPoint(5, 5));
  marker->Marker()->LeaveHover();
}

TEST(ReaderDetails, TheFindWindowPlaceLeavesTheHitInView) {
  const QRect screen(0, 0, 1280, 1024);
  const struct {
    QRect Window, Hit;
    QPoint At;
  } cases[] = {
      {{800, 100, 260, 110}, {100, 100, 50, 15}, {800, 100}},   // not covered: stays
      {{800, 100, 260, 110}, {850, 300, 50, 15}, {800, 100}},   // below it, past the gap: stays
      {{800, 100, 260, 110}, {850, 150, 50, 15}, {800, 32}},    // mostly above the hit: above it
      {{800, 100, 260, 110}, {850, 120, 50, 15}, {800, 143}},   // mostly below the hit: below it
      {{800, 30, 260, 110}, {850, 100, 50, 15}, {800, 123}},    // no room above: below
      {{800, 900, 260, 110}, {850, 950, 50, 15}, {800, 832}},   // no room below: above
      {{800, 100, 260, 110}, {850, 0, 50, 1000}, {908, 100}},   // a tall hit: beside it
      {{1100, 100, 260, 110}, {1100, 0, 50, 1000}, {832, 100}}, // beside it on the left
  };
  for (const auto &c : cases) EXPECT_EQ(FindWindowPlace(c.Window, c.Hit, screen), c.At) << c.Hit.y();
  // Nothing fits: it stays.
  EXPECT_EQ(FindWindowPlace({800, 100, 260, 110}, screen, screen), QPoint(800, 100));
}

// The page text search window opens at the note's top right corner and moves off every hit it
// selects; the hit stays painted as selected where the user sees it.
TEST(ReaderDetails, TheFindWindowStaysClearOfTheTextItSelects) {
  TShellWorld w;
  auto form = SampleForm(w);
  form->resize(900, 640);
  ProcessEvents();
  form->MMButton17Click();
  TeSearchForm *find = eSearchForm();
  ASSERT_NE(find, nullptr);
  ProcessEvents();
  const QRect area(form->NoteArea->mapToGlobal(QPoint(0, 0)), form->NoteArea->size());
  const QRect opened = find->frameGeometry();
  EXPECT_TRUE(area.contains(opened)) << "over the note area";
  EXPECT_GT(opened.left(), area.left() + area.width() / 4) << "towards its right";
  EXPECT_LE(opened.top() - area.top(), 20) << "at its top";

  TRichPane &pane = Viewer(*form);
  find->UserSearch->setText("the");
  int hits = 0;
  for (int i = 0; i < 12; ++i) {
    const std::size_t before = w.Messages.size();
    find->Button1Click();
    ProcessEvents();
    if (w.Messages.size() > before) break; // the end of the search
    const QRect hit = form->NoteView()->SelectionScreenRect();
    ASSERT_FALSE(hit.isEmpty());
    EXPECT_FALSE(find->frameGeometry().intersects(hit)) << "hit " << hits;
    EXPECT_GT(SelectedPixels(pane, ToViewport(pane, hit)), 20) << "hit " << hits;
    ++hits;
  }
  EXPECT_GE(hits, 3);
  ASSERT_FALSE(w.Messages.empty());
  // The end of a search is the warning of the page text search.
  EXPECT_EQ(w.Messages.back().Kind, 0);
  EXPECT_EQ(w.Messages.back().Text, SNoMoreResults);
  find->close();
  ProcessEvents();
}

// Without anything active (no window manager), a message box still belongs to the program's
// window and is centred on it; one asked for from a tool window is centred on the window the
// tool belongs to. Help shows only where the help program is.
TEST(ReaderDetails, MessageBoxesAreCentredOnTheirWindow) {
  TShellWorld w;
  SetMessageBoxHook(nullptr);
  QWidget main;
  main.setGeometry(40, 60, 700, 500);
  main.show();
  ProcessEvents();
  QApplication::setActiveWindow(nullptr);
  QRect shown;
  QWidget *owner = nullptr;
  bool help = true;
  QTimer::singleShot(0, [&] {
    auto *dlg = qobject_cast<TfmDynaMess *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    shown = dlg->frameGeometry();
    owner = dlg->parentWidget();
    help = dlg->MMButton4->isVisible();
    dlg->Button2->click();
  });
  ShowMessageBox(1, "The file cannot be read.");
  EXPECT_EQ(owner, &main);
  EXPECT_LE((shown.center() - main.frameGeometry().center()).manhattanLength(), 8);
  EXPECT_FALSE(help) << "no help program beside the executable";

  QWidget tool(&main, Qt::Tool);
  tool.setGeometry(600, 70, 200, 100);
  tool.show();
  TfmDynaMess dlg(&tool);
  dlg.Prepare(0, "No more results found.");
  CentreOnParent(&dlg);
  EXPECT_LE((dlg.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 8);
}

// An empty reader: no page, no history, nothing to print, search, zoom or bookmark; a
// publication opened later turns them on.
TEST(ReaderDetails, AnEmptyReaderOffersNoCommandsThatNeedAPublication) {
  TShellWorld w;
  auto form = w.MakeForm();
  form->show();
  ProcessEvents();
  for (QAction *a : {form->actPrint, form->tbPrint, form->actHistoryBack, form->actHistoryForward, form->actNextNote,
                     form->actPrevNote, form->actFirstNote, form->actLastNote, form->actPageSearch, form->tbSearch,
                     form->actDocInfo, form->actZoom[0], form->tbZoom[0], form->actBookmark[0], form->actCopy})
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(form->PageStatus->isEnabled());
  EXPECT_EQ(form->PageStatus->text(), "");
  EXPECT_TRUE(form->actOpen->isEnabled());

  const QString pub = w.Publication("book.fmp", "version = 4.0\nfirst-note = 1\n" + Options + R"(
[note]
id = 1
title = One
type = rich-text
body = text:one
[note]
id = 2
title = Two
type = rich-text
body = text:two
)");
  w.Dialogs.Next = pub;
  form->MMButton25Click(); // Open
  ProcessEvents();
  ASSERT_EQ(form->Session().FileName(), pub);
  for (QAction *a : {form->actPrint, form->tbPrint, form->actNextNote, form->actLastNote, form->actPageSearch,
                     form->tbSearch, form->actDocInfo, form->actZoom[0], form->tbZoom[0], form->actBookmark[0]})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_TRUE(form->PageStatus->isEnabled());
  EXPECT_EQ(form->PageStatus->text(), "1 of 2");
}

TEST(ReaderDetails, HelpPrintsTheStartSwitchesAndEnds) {
  const struct {
    QStringList Args;
    bool Help;
    QStringList Unknown;
    QString File;
  } cases[] = {
      {{"--help"}, true, {}, ""},
      {{"book.fmp", "-nosplash", "--help"}, true, {}, "book.fmp"},
      {{"-goto", "--help"}, false, {}, ""},
      {{"-search", "--help", "--help"}, true, {}, ""},
      {{"-help"}, true, {}, ""},
      {{"-h"}, true, {}, ""},
      {{}, false, {}, ""},
      {{"-nosplash", "book.fmp"}, false, {}, "book.fmp"},
      {{"-id", "4", "-goto", "a.fmp", "b.fmp", "c.fmp"}, false, {}, "b.fmp"},
      {{"-platform", "offscreen", "-reverse", "book.fmp"}, false, {}, "book.fmp"},
      {{"-bogus", "book.fmp", "-other"}, false, {"-bogus", "-other"}, "book.fmp"},
      {{"-", "book.fmp"}, false, {}, "-"},
      // Qt's options in their other spellings, with their values.
      {{"-style=fusion", "--style", "fusion", "--platform", "x", "--reverse", "book.fmp"}, false, {}, "book.fmp"},
      {{"-NOSPLASH", "book.fmp"}, false, {"-NOSPLASH"}, "book.fmp"},
      // "--" ends the switches: what follows is a name, a help switch or "--" included.
      {{"--", "-book.fmp"}, false, {}, "-book.fmp"},
      {{"-nosplash", "--", "--help", "b.fmp"}, false, {}, "--help"},
      {{"--", "--"}, false, {}, "--"},
      {{"-goto", "--", "b.fmp"}, false, {}, "b.fmp"}, // a value, not the end
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TStartArguments start = ReadStartArguments(c.Args);
    EXPECT_EQ(start.Help, c.Help);
    EXPECT_EQ(start.Unknown, c.Unknown);
    EXPECT_EQ(start.File, c.File);
    EXPECT_EQ(start.FileIndex, c.File.isEmpty() ? -1 : c.Args.lastIndexOf(c.File));
  }
  EXPECT_EQ(StartSwitches({"-nosplash", "--", "-goto", "x"}), QStringList{"-nosplash"});
  EXPECT_EQ(StartSwitches({"-goto", "--", "-canexe"}), (QStringList{"-goto", "--", "-canexe"}));

  // The reader itself, with no screen at all: the switches on stdout, status 0, no window (an
  // unknown switch beside them changes nothing).
  const struct {
    QStringList Switches;
    int Status;
    QString Out, Err;
  } runs[] = {
      {{"--help"}, 0, StartSwitchesText("fmreader"), ""},
      {{"-help"}, 0, StartSwitchesText("fmreader"), ""},
      {{"-h"}, 0, StartSwitchesText("fmreader"), ""},
      {{"-nosplsh", "-h"}, 0, StartSwitchesText("fmreader"), ""},
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  for (const auto &r : runs) {
    SCOPED_TRACE(r.Switches.join(' ').toStdString());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(FMREADER_BIN, r.Switches);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), r.Status);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()), r.Out);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()), r.Err);
  }
  const QString out = StartSwitchesText("fmreader");
  for (const char *s : {"-nosplash", "-id N", "-goto TITLE", "-search WORDS", "-canexe", "note view's context menu",
                        "-build_lexicon", "-register", "--help", "-- FILE", "does not know", "-style=NAME"})
    EXPECT_TRUE(out.contains(s)) << s;
}

// At the default navigator width the results list shows "Num" and the sample's titles with
// their counts whole.
TEST(ReaderDetails, TheResultsListShowsItsColumnsAndTitlesWhole) {
  TShellWorld w;
  auto form = SampleForm(w);
  form->Navigator->setCurrentIndex(2);
  form->cbAdvSearchFor->setText("garden");
  form->btnSearchClick();
  ProcessEvents();
  QHeaderView *header = form->vstSearch->header();
  EXPECT_GE(header->sectionSize(0), header->sectionSizeHint(0)) << "\"Num\" whole";
  const QFontMetrics fm(form->vstSearch->font());
  const int rows = form->SearchResults->rowCount();
  ASSERT_GT(rows, 2);
  for (int r = 0; r < rows; ++r) {
    const QModelIndex name = form->SearchResults->index(r, 1);
    const QString text = name.data().toString() + " " + name.data(TSearchResultsModel::StaticTextRole).toString();
    const QRect cell = form->vstSearch->visualRect(name);
    // The icon, its gaps and the text with its count.
    EXPECT_LE(16 + 12 + fm.horizontalAdvance(text), cell.width()) << text.toStdString();
    EXPECT_LE(cell.right(), form->vstSearch->viewport()->width());
  }
}

// A search without hits takes the previous search's hit off the page.
TEST(ReaderDetails, ASearchWithoutHitsLeavesNothingSelectedOnThePage) {
  TShellWorld w;
  auto form = SampleForm(w);
  TRichPane &pane = Viewer(*form);
  form->Navigator->setCurrentIndex(2);
  form->cbAdvSearchFor->setText("compost");
  form->btnSearchClick();
  ProcessEvents();
  const QRect hit = form->NoteView()->SelectionScreenRect();
  ASSERT_FALSE(hit.isEmpty());
  const QRect onPage = ToViewport(pane, hit);
  EXPECT_GT(SelectedPixels(pane, onPage), 20);
  form->cbAdvSearchFor->setText("zzyzx");
  form->btnSearchClick();
  ProcessEvents();
  EXPECT_EQ(form->SearchResults->rowCount(), 0);
  EXPECT_TRUE(form->NoteView()->SelectionScreenRect().isEmpty());
  EXPECT_EQ(SelectedPixels(pane, onPage), 0);
}

// A tab in a title is a blank in the notes tree and in the results list (a font draws it as a
// box).
TEST(ReaderDetails, TabsInTitlesShowAsBlanks) {
  EXPECT_EQ(ItemLineText(QString("a\tb\r\nc") + QChar(0x7F) + "d"), "a b  c d");
  TShellWorld w;
  const QString pub = w.Publication("tabs.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                    "[note]\nid = 1\ntitle = Seeds\tand soil\ntype = rich-text\n"
                                                    "body = text:seeds here\n");
  auto form = w.MakeForm({pub});
  form->show();
  ProcessEvents();
  QTreeWidgetItem *node = form->vstNotes->AllNodes().value(0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(0), "Seeds and soil");
  form->cbAdvSearchFor->setText("seeds");
  form->btnSearchClick();
  ProcessEvents();
  ASSERT_EQ(form->SearchResults->rowCount(), 1);
  EXPECT_EQ(form->SearchResults->index(0, 1).data().toString(), "Seeds and soil");
}
