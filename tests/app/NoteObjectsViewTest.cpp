// The note view with note objects and the reader window's details: the sample page's objects
// show as widgets set up by the window (marker icons, read-only documents whose links the
// window follows); arrows and the wheel scroll the note by their amounts; the focused note is
// bold only while several are selected; the pop-up note closes when the note area shows
// another panel or note; the note area's menu opens where it was asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <QWheelEvent>

#include "app/AnnotationImages.h"
#include "app/ViewerNoteView.h"
#include "app/uEB_eSearchForm.h"
#include "noteobjects/DoodleWidget.h"
#include "noteobjects/NoteObjectWidgets.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "richdoc/model/CRVData.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

std::string HexOf(const std::string &Bytes) {
  return QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())).toHex().toStdString();
}

// A plain RVF body of many short lines.
std::string LongBody(int Lines = 300) {
  TRVStyle style;
  TRVRootData doc(&style);
  for (int i = 0; i < Lines; ++i) doc.AddTextRaw("line " + std::to_string(i), 0, {}, 0);
  TMemoryStream s;
  doc.SaveRvf(s, false, nullptr, nullptr, clNone);
  return s.ToString();
}

std::unique_ptr<TMainReaderForm> RealForm(TShellWorld &W, const QString &Publication) {
  TReaderEnvironment env;
  env.Paths = W.Paths;
  env.Arguments = {Publication};
  auto form = std::make_unique<TMainReaderForm>(env); // the real note view
  form->resize(800, 500);
  form->show();
  ProcessEvents();
  return form;
}

template <class T>
std::vector<T *> WidgetsIn(TRichPane &Pane) {
  std::vector<T *> out;
  for (QObject *o : Pane.viewport()->children())
    if (auto *w = dynamic_cast<T *>(o)) out.push_back(w);
  return out;
}

} // namespace

TEST(NoteObjectsInTheNoteView, TheSamplePageShowsItsObjectsSetUpByTheWindow) {
  TShellWorld w;
  auto form = RealForm(w, FM_SAMPLE_PUB);
  form->TBItem10Click(); // the last page: the one with the objects
  ASSERT_EQ(FocusedTitle(*form), "Notes with objects");
  auto *view = dynamic_cast<TViewerNoteView *>(form->NoteView());
  ASSERT_NE(view, nullptr);
  TRichPane &pane = view->Viewer();
  ProcessEvents();
  const auto markers = WidgetsIn<TAnnotateWidget>(pane);
  const auto nested = WidgetsIn<TNestedDocumentWidget>(pane);
  ASSERT_EQ(markers.size(), 1u);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(WidgetsIn<TDoodleWidget>(pane).size(), 1u);
  EXPECT_EQ(WidgetsIn<TFlashWidget>(pane).size(), 1u);
  for (QObject *o : pane.viewport()->children())
    if (auto *cw = qobject_cast<QWidget *>(o)) EXPECT_TRUE(cw->isVisible()) << o->metaObject()->className();

  // The window's icons, a read-only pop-up, and links that the window follows.
  TZerbRVAnnotate *marker = markers[0]->Marker();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->LargeImages, &AnnotationLargeImages());
  EXPECT_EQ(marker->SmallImages, &AnnotationSmallImages());
  EXPECT_TRUE(marker->Popup->ReadOnly);
  ASSERT_TRUE(marker->Popup->OnRVFImageListNeeded);
  TCustomImageList *bullets = nullptr;
  marker->Popup->OnRVFImageListNeeded(9, bullets); // the window's tree icons, whatever the number
  ASSERT_NE(bullets, nullptr);
  EXPECT_GE(bullets->Count(), 187);
  const QImage icon = markers[0]->grab().toImage();
  EXPECT_EQ(icon.pixelColor(5, 10), AnnotationLargeImages().Image(0)->pixelColor(5, 10));
  QTest::mouseClick(markers[0], Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(markers[0]->PopupWindow()->isVisible());
  EXPECT_TRUE(markers[0]->PopupWindow()->TitleEdit().isReadOnly());
  EXPECT_EQ(markers[0]->PopupWindow()->TitleEdit().text(), "Watering");
  EXPECT_EQ(markers[0]->PopupWindow()->size(), QSize(320, 180));
  TEmbeddedDocumentView &popupDoc = markers[0]->PopupWindow()->Editor();
  ASSERT_GT(popupDoc.RVData().ItemCount(), 0);
  QStringList targets;
  view->OnJump = [&](const QString &Target) { targets << Target; }; // the window's link handler
  popupDoc.OnLinkItem(popupDoc.RVData(), 0);
  ASSERT_EQ(targets.size(), 1);
  EXPECT_TRUE(targets[0].startsWith("Water in the morning"));
  QTest::mouseClick(markers[0], Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_FALSE(markers[0]->PopupWindow()->isVisible());

  EXPECT_EQ(nested[0]->RVData().ItemRawText(0), "Sowing calendar");
  nested[0]->OnLinkItem(nested[0]->RVData(), 0);
  EXPECT_EQ(targets.last(), "Sowing calendar");

  // The objects move with the note.
  form->resize(800, 300);
  ProcessEvents();
  ASSERT_GT(pane.GetMaxVPos(), 10);
  const QPoint before = nested[0]->pos();
  pane.ScrollToVPos(pane.VPos + 10);
  EXPECT_EQ(nested[0]->pos(), before - QPoint(0, 10 * pane.VSmallStep()));

  // Showing another note takes the objects away.
  QPointer<TAnnotateWidget> gone = markers[0];
  form->TBItem9Click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(gone);
  EXPECT_TRUE(WidgetsIn<TNestedDocumentWidget>(pane).empty());
}

TEST(NoteObjectsInTheNoteView, ThePopupNoteClosesWhenTheNoteAreaShowsAnotherPanelOrNote) {
  TShellWorld w;
  auto form = RealForm(w, FM_SAMPLE_PUB);
  form->TBItem10Click(); // the page with the objects
  auto *view = dynamic_cast<TViewerNoteView *>(form->NoteView());
  ASSERT_NE(view, nullptr);
  ProcessEvents();
  auto markers = WidgetsIn<TAnnotateWidget>(view->Viewer());
  ASSERT_EQ(markers.size(), 1u);
  TZerbRVAnnotate *marker = markers[0]->Marker();
  QTest::mouseClick(markers[0], Qt::LeftButton, {}, QPoint(4, 4));
  QPointer<TPopupNoteWindow> pop = markers[0]->PopupWindow();
  ASSERT_TRUE(pop && pop->isVisible());
  // Another panel (as for a picture, map or drawing note) takes the note area.
  for (QWidget *panel : std::initializer_list<QWidget *>{form->PicturePanel, form->MapPanel, form->DrawingPanel}) {
    form->NoteArea->setCurrentWidget(panel);
    EXPECT_FALSE(pop->isVisible()) << panel->metaObject()->className();
    EXPECT_FALSE(marker->PopupOpen);
    form->NoteArea->setCurrentWidget(view->Widget());
    EXPECT_FALSE(pop->isVisible());
    QTest::mouseClick(markers[0], Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(pop->isVisible());
  }
  // Another note: the marker, and its pop-up with it, go.
  form->TBItem9Click();
  EXPECT_TRUE(!pop || !pop->isVisible());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(pop);
}

TEST(ReaderWindow, ContextMenusOpenWhereTheyWereAskedFor) {
  TShellWorld w;
  auto form = RealForm(w, FM_SAMPLE_PUB);
  auto *view = dynamic_cast<TViewerNoteView *>(form->NoteView());
  ASSERT_NE(view, nullptr);
  TRichPane &pane = view->Viewer();
  // A frame puts the viewport off the control's corner, which is what the menu must follow.
  pane.setFrameStyle(QFrame::Box | QFrame::Plain);
  pane.setLineWidth(3);
  ProcessEvents();
  ASSERT_NE(pane.viewport()->pos(), QPoint(0, 0));
  const QPoint at(40, 30);
  // The document answers the right button's release itself; elsewhere the window system's
  // request comes up from the widget under the pointer. The menu key asks the widget with the
  // focus (the control's focus proxy when it has one) at a point of its own. Each request
  // answers the widget that received it.
  auto click = [&](QWidget *W) {
    QTest::mouseClick(W, Qt::RightButton, {}, at);
    return W;
  };
  auto ask = [&](QWidget *W) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, W->mapToGlobal(at));
    QApplication::sendEvent(W, &e);
    return W;
  };
  auto key = [&](QWidget *W) {
    while (W->focusProxy()) W = W->focusProxy();
    QContextMenuEvent e(QContextMenuEvent::Keyboard, at, W->mapToGlobal(at));
    QApplication::sendEvent(W, &e);
    return W;
  };
  struct TCase {
    const char *Name;
    QWidget *Panel, *Asked;
    std::function<QWidget *(QWidget *)> Request;
  };
  const TCase cases[] = {
      {"the note's document", view->Widget(), pane.viewport(), click},
      {"the note's menu key", view->Widget(), view->Widget(), key},
      {"the picture panel", form->PicturePanel, form->PicturePanel->viewport(), ask},
      {"the picture", form->PicturePanel, form->PictureView, ask},
      {"the drawing panel", form->DrawingPanel, form->DrawingPanel, ask},
  };
  for (const TCase &c : cases) {
    form->NoteArea->setCurrentWidget(c.Panel);
    ProcessEvents();
    form->NotePopup->hide();
    QWidget *received = c.Request(c.Asked);
    ProcessEvents();
    EXPECT_TRUE(form->NotePopup->isVisible()) << c.Name;
    EXPECT_EQ(form->NotePopup->pos(), received->mapToGlobal(at)) << c.Name;
    form->NotePopup->hide();
  }
}

TEST(ReaderNavigation, ArrowsMoveTheNoteBy16AndTheWheelBy32ANotchBesideTheViewsOwnStep) {
  TShellWorld w;
  auto form = RealForm(w, w.Publication("long.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                        "[note]\nid = 1\ntitle = Long\ntype = rich-text\nbody = hex:" +
                                                        HexOf(LongBody()) + "\n"));
  auto *view = dynamic_cast<TViewerNoteView *>(form->NoteView());
  ASSERT_NE(view, nullptr);
  TRichPane &pane = view->Viewer();
  ASSERT_EQ(pane.VSmallStep(), 1);
  ASSERT_GT(pane.GetMaxVPos(), 200);
  pane.ScrollToVPos(100);
  pane.setFocus();
  QTest::keyClick(&pane, Qt::Key_Down);
  EXPECT_EQ(pane.VPos, 116) << "the view's own line step is not added: the key is consumed";
  QTest::keyClick(&pane, Qt::Key_Up);
  QTest::keyClick(&pane, Qt::Key_Up);
  EXPECT_EQ(pane.VPos, 84);

  const int own = pane.WheelAmount(QApplication::wheelScrollLines());
  auto wheel = [&](int Delta) {
    const QPointF at(20, 20);
    QWheelEvent e(at, pane.viewport()->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.viewport(), &e);
  };
  wheel(-120);
  EXPECT_EQ(pane.VPos, 84 + 32 + own) << "the event goes on to the view";
  wheel(120);
  EXPECT_EQ(pane.VPos, 84);
  wheel(-60); // half a notch moves nothing yet
  EXPECT_EQ(pane.VPos, 84);
  wheel(-60);
  EXPECT_EQ(pane.VPos, 84 + 32 + own);
}

// A note long enough to need a larger scroll unit scrolls by the same pixels a step as a short
// one: an arrow key, a wheel notch and a tick of the slowest automatic scrolling.
TEST(ReaderNavigation, StepsMoveTheSamePixelsInShortAndLongNotes) {
  struct TMoves {
    int Unit = 0, Key = 0, Notch = 0, Tick = 0;
  };
  auto measure = [](int Lines) {
    TShellWorld w;
    auto form =
        RealForm(w, w.Publication("book.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                  "[note]\nid = 1\ntitle = Long\ntype = rich-text\nbody = hex:" +
                                                  HexOf(LongBody(Lines)) + "\n"));
    TMoves m;
    auto *view = dynamic_cast<TViewerNoteView *>(form->NoteView());
    if (!view) {
      ADD_FAILURE() << "no viewer";
      return m;
    }
    TRichPane &pane = view->Viewer();
    m.Unit = pane.VSmallStep();
    pane.ScrollToVPos(pane.GetMaxVPos() / 2);
    pane.setFocus();
    const auto offset = [&pane] { return pane.RVData().GetVScrollOffset(); };
    int at = offset();
    QTest::keyClick(&pane, Qt::Key_Down);
    m.Key = offset() - at;
    at = offset();
    const QPointF p(20, 20);
    QWheelEvent e(p, pane.viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.viewport(), &e);
    m.Notch = offset() - at;
    form->TBItem3Click(1); // "Snails Pace"
    at = offset();
    form->Timer1Timer();
    m.Tick = offset() - at;
    form->TBItem13Click();
    return m;
  };
  const TMoves small = measure(300), large = measure(40000);
  EXPECT_EQ(small.Unit, 1);
  EXPECT_GE(large.Unit, 10) << "the long note needs a larger scroll unit";
  const int own = TRichPane().WheelAmount(QApplication::wheelScrollLines());
  for (const TMoves &m : {small, large}) {
    SCOPED_TRACE("unit " + std::to_string(m.Unit));
    EXPECT_EQ(m.Key, 16);
    EXPECT_EQ(m.Notch, 32 + own);
    EXPECT_EQ(m.Tick, 1);
  }
}

TEST(ReaderTree, TheFocusedNoteIsBoldOnlyWhileSeveralAreSelected) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("tree.fmp", "version = 4.0\nfirst-note = 1\n" + Options +
                                                        "[note]\nid = 1\ntitle = One\ntype = rich-text\nitalic = 1\n"
                                                        "underline = 1\n"
                                                        "[note]\nid = 2\ntitle = Two\ntype = rich-text\n")});
  form->show();
  ProcessEvents();
  QTreeWidgetItem *one = form->FindNoteById(1), *two = form->FindNoteById(2);
  ASSERT_EQ(form->vstNotes->FocusedNode(), one);
  EXPECT_FALSE(one->font(0).bold());
  EXPECT_TRUE(one->font(0).italic());
  two->setSelected(true);
  ASSERT_EQ(form->vstNotes->selectedItems().size(), 2);
  EXPECT_TRUE(one->font(0).bold());
  EXPECT_FALSE(one->font(0).italic());
  EXPECT_FALSE(one->font(0).underline());
  EXPECT_FALSE(two->font(0).bold()) << "only the focused note";
  two->setSelected(false);
  EXPECT_FALSE(one->font(0).bold());
  EXPECT_TRUE(one->font(0).italic());
  EXPECT_TRUE(one->font(0).underline());
}

// The publisher's "no copy" switch holds on every copy path: the note view's keys after a
// page search selected a hit, the copy command, the note area's menu item, and the viewers of
// the pop-up note and the nested document. With the switch on they all copy.
TEST(ReaderCopy, TheNoCopySwitchHoldsOnEveryCopyPath) {
  std::string desc = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/sample.pubdesc");
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    TShellWorld w;
    std::string d = desc;
    if (!allowed) d.replace(d.find("select-copy = 1"), 15, "select-copy = 0");
    const TPublicationDescription pd =
        ParsePublicationDescription(d, std::string(FM_SOURCE_DIR) + "/samples", ScramblerSettings());
    auto form = RealForm(w, w.WriteBytes("garden.fmp", BuildPublication(pd)));
    auto *view = dynamic_cast<TViewerNoteView *>(form->NoteView());
    ASSERT_NE(view, nullptr);
    TRichPane &pane = view->Viewer();
    EXPECT_EQ(form->pmCopy->isVisible(), allowed);

    // A page search selects a hit even where selecting is not allowed.
    form->FollowLink("folimark://go.Finding your way");
    form->MMButton17Click();
    ASSERT_NE(eSearchForm(), nullptr);
    eSearchForm()->UserSearch->setText("coloured");
    eSearchForm()->Button1Click();
    ASSERT_EQ(pane.GetSelText(), "coloured");
    eSearchForm()->close();
    ProcessEvents();
    auto copied = [&](const std::function<void()> &Copy) {
      QApplication::clipboard()->setText("before");
      Copy();
      ProcessEvents();
      return QApplication::clipboard()->text();
    };
    const QString hit = allowed ? "coloured" : "before";
    EXPECT_EQ(copied([&] { QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier); }), hit);
    EXPECT_EQ(copied([&] { QTest::keyClick(&pane, Qt::Key_Insert, Qt::ControlModifier); }), hit);
    EXPECT_EQ(copied([&] { form->TBItem17Click(); }), hit);
    EXPECT_EQ(copied([&] { form->pmCopy->trigger(); }), hit);

    // The objects page: the nested document and the pop-up note.
    form->TBItem10Click();
    ASSERT_EQ(FocusedTitle(*form), "Notes with objects");
    ProcessEvents();
    const auto nested = WidgetsIn<TNestedDocumentWidget>(pane);
    const auto markers = WidgetsIn<TAnnotateWidget>(pane);
    ASSERT_EQ(nested.size(), 1u);
    ASSERT_EQ(markers.size(), 1u);
    QTest::mouseClick(markers[0], Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(markers[0]->PopupWindow()->isVisible());
    // The pop-up's read-only title line cannot be selected either.
    QLineEdit &title = markers[0]->PopupWindow()->TitleEdit();
    EXPECT_EQ(title.focusPolicy() == Qt::NoFocus, !allowed);
    EXPECT_EQ(title.testAttribute(Qt::WA_TransparentForMouseEvents), !allowed);
    EXPECT_EQ(title.contextMenuPolicy() == Qt::NoContextMenu, !allowed);
    for (TEmbeddedDocumentView *inner :
         {static_cast<TEmbeddedDocumentView *>(nested[0]), &markers[0]->PopupWindow()->Editor()}) {
      inner->SelectAll();
      const QString text = QString::fromStdString(inner->GetSelText());
      ASSERT_FALSE(text.isEmpty());
      EXPECT_EQ(copied([&] { inner->CopyCommand(); }), allowed ? text : QString("before"));
      // The key as the viewer receives it.
      if (!allowed)
        EXPECT_EQ(copied([&] {
                    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
                    QApplication::sendEvent(inner, &key);
                  }),
                  "before");
      // The key typed into the focused viewer, past the shortcuts of its window (the pop-up is
      // a tool window of the main window and shares its copy shortcut): the viewer's own
      // selection is copied, not the note's.
      for (int i = 0; i < 50 && QApplication::activeWindow() != inner->window(); ++i) {
        inner->window()->activateWindow();
        QTest::qWait(10);
      }
      ASSERT_EQ(QApplication::activeWindow(), inner->window());
      inner->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), inner);
      for (const Qt::Key key : {Qt::Key_C, Qt::Key_Insert})
        EXPECT_EQ(copied([&] { QTest::keyClick(inner, key, Qt::ControlModifier); }), allowed ? text : "before")
            << inner->window()->metaObject()->className();
    }
    QTest::mouseClick(markers[0], Qt::LeftButton, {}, QPoint(4, 4));
  }
}

TEST(ReaderWindow, TheToolbarShowsIconsWithTheLabelsAsTooltips) {
  TShellWorld w;
  auto form = RealForm(w, FM_SAMPLE_PUB);
  QToolBar &bar = *form->MainToolbar;
  EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonIconOnly);
  QStringList labels;
  for (QAction *a : bar.actions()) {
    if (a->isSeparator()) continue;
    labels << a->text();
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    QString label = a->text();
    label.remove('&');
    EXPECT_TRUE(a->toolTip() == label || a->toolTip() == a->statusTip()) << a->text().toStdString();
  }
  // The page commands stand beside Back and Forward; the last button closes the reader.
  const QStringList moves = {"Back",      "Forward",   "First Note",        "Previous Note",
                             "Next Note", "Last Note", "Go to Top of Page", "Go to Bottom of Page"};
  const qsizetype at = labels.indexOf("Back");
  ASSERT_GE(at, 0);
  EXPECT_EQ(labels.mid(at, moves.size()), moves);
  ASSERT_EQ(labels.last(), "Close and Exit the Reader");
  // The buttons move through the notes as the menu items do.
  form->TBItem9Click();
  const QString first = FocusedTitle(*form);
  bar.actions()[bar.actions().indexOf(form->actNextNote)]->trigger();
  EXPECT_NE(FocusedTitle(*form), first);
  bar.actions().last()->trigger();
  EXPECT_FALSE(form->isVisible()) << "the reader's window closed";
}
