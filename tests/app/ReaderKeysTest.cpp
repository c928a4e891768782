// The reader with the keyboard only: the navigator's Alt keys always reach their tab's view,
// Enter opens a bookmark, the lists and the note view show where the focus is, the focused
// combo boxes of the reader's dialogs are marked, and Enter in the page text search acts where
// the focus is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/uEB_eSearchForm.h"
#include "controls/SchemeForm.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

// The three notes' book whose first note asks for a password.
std::string LockedBook() {
  std::string b = ThreeNotesBook;
  b.replace(b.find("title = Soil\n"), 13, "title = Soil\npassword = rose\n");
  return b;
}

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Where the keyboard is in the main window, by name.
QString FocusName(TMainReaderForm &Form) {
  QWidget *f = QApplication::focusWidget();
  if (!f) return "nothing";
  if (f == Form.vstNotes) return "notes";
  if (f == Form.vstBookmarks) return "bookmarks";
  if (f == Form.cbAdvSearchFor) return "search box";
  if (f == Form.vstSearch) return "results";
  if (f == Form.NoteView()->Widget()) return "note view";
  return QString("other ") + f->metaObject()->className();
}

void FocusNoteView(TMainReaderForm &Form) { Form.NoteView()->Widget()->setFocus(); }

std::unique_ptr<TMainReaderForm> ShownForm(TShellWorld &W, const std::string &Description) {
  W.RealPane = true;
  auto form = W.MakeForm({W.Publication("book.fmp", Description)});
  form->show();
  form->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Settle();
  return form;
}

// (keys, where the focus is) -> (what has the focus after, the current tab, the note shown).
TEST(ReaderKeys, NavigatorKeysReachTheirViewsAndEnterOpensABookmark) {
  struct TCase {
    const char *Name;
    bool Locked;                                   // the first note asks for its password
    std::function<void(TMainReaderForm &)> Before; // puts the focus (and the tabs) in place
    std::vector<std::pair<int, Qt::KeyboardModifiers>> Keys;
    QString Focus;
    int Tab;
    QString Note; // the focused note's title
    bool NavigatorShown = true;
  };
  const auto tab = [](int Tab, std::function<void(TMainReaderForm &)> Focus) {
    return [Tab, Focus](TMainReaderForm &F) {
      F.Navigator->setCurrentIndex(Tab);
      Settle();
      Focus(F);
    };
  };
  const Qt::KeyboardModifiers alt = Qt::AltModifier, none = Qt::NoModifier;
  const TCase cases[] = {
      {"Alt+C, Down from the note view on Contents",
       false,
       tab(0, FocusNoteView),
       {{Qt::Key_C, alt}, {Qt::Key_Down, none}},
       "notes",
       0,
       "Compost"},
      {"Alt+C from the search box",
       false,
       tab(2, [](TMainReaderForm &F) { F.cbAdvSearchFor->setFocus(); }),
       {{Qt::Key_C, alt}},
       "notes",
       0,
       "Soil"},
      {"Alt+B from the note view on Bookmarks",
       false,
       tab(1, FocusNoteView),
       {{Qt::Key_B, alt}},
       "bookmarks",
       1,
       "Soil"},
      {"Alt+S from the results list on Search",
       false,
       tab(2, [](TMainReaderForm &F) { F.vstSearch->setFocus(); }),
       {{Qt::Key_S, alt}},
       "search box",
       2,
       "Soil"},
      {"Alt+S from the note view on Search", false, tab(2, FocusNoteView), {{Qt::Key_S, alt}}, "search box", 2, "Soil"},
      {"Alt+B with the navigator hidden",
       false,
       [](TMainReaderForm &F) {
         F.SetNavigatorCollapsed(true);
         FocusNoteView(F);
       },
       {{Qt::Key_B, alt}},
       "bookmarks",
       1,
       "Soil"},
      {"Alt+C, Down after a refused note password",
       true,
       [](TMainReaderForm &F) {
         if (QWidget *f = QApplication::focusWidget()) f->clearFocus();
         ASSERT_FALSE(F.vstNotes->hasFocus());
       },
       {{Qt::Key_C, alt}, {Qt::Key_Down, none}},
       "notes",
       0,
       "Compost"},
      {"Enter on a bookmark",
       false,
       [](TMainReaderForm &F) {
         F.Session().AddBookmark(5, 0, "Tulips");
         F.Navigator->setCurrentIndex(1);
         Settle();
         F.vstBookmarks->setCurrentItem(F.vstBookmarks->topLevelItem(0));
       },
       {{Qt::Key_Return, none}},
       "bookmarks",
       1,
       "Tulips"},
      {"Enter (keypad) on a bookmark",
       false,
       [](TMainReaderForm &F) {
         F.Session().AddBookmark(3, 0, "Compost");
         F.Navigator->setCurrentIndex(1);
         Settle();
         F.vstBookmarks->setCurrentItem(F.vstBookmarks->topLevelItem(0));
       },
       {{Qt::Key_Enter, Qt::KeypadModifier}},
       "bookmarks",
       1,
       "Compost"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TShellWorld w;
    if (c.Locked) w.Answers = {"<cancel>"};
    auto form = ShownForm(w, c.Locked ? LockedBook() : ThreeNotesBook);
    c.Before(*form);
    Settle();
    const std::size_t asked = w.Asked.size();
    for (const auto &[key, modifiers] : c.Keys) {
      QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
      QTest::keyClick(to, Qt::Key(key), modifiers);
      Settle();
    }
    EXPECT_EQ(FocusName(*form), c.Focus);
    EXPECT_EQ(form->Navigator->currentIndex(), c.Tab);
    EXPECT_EQ(!form->NavigatorCollapsed(), c.NavigatorShown);
    EXPECT_EQ(FocusedTitle(*form), c.Note);
    if (c.Locked) {
      EXPECT_EQ(asked, 1u) << "the first note asked at the start";
      EXPECT_EQ(w.Asked.size(), asked) << "focusing the tree asks nothing again";
    }
  }
}

// A publication that hides the navigator and allows no toggle keeps it hidden: the Alt keys of
// its tabs do nothing.
TEST(ReaderKeys, AHiddenNavigatorThatMayNotBeShownStaysHidden) {
  std::string b = ThreeNotesBook;
  b.replace(b.find("navigator-toggle = 1"), 20, "navigator-toggle = 0");
  b.replace(b.find("navigator = 1"), 13, "navigator = 0");
  TShellWorld w;
  auto form = ShownForm(w, b);
  ASSERT_TRUE(form->NavigatorCollapsed());
  FocusNoteView(*form);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
  Settle();
  EXPECT_TRUE(form->NavigatorCollapsed());
  EXPECT_EQ(FocusName(*form), "note view");
}

// Colours that differ by more than a glance shows: the sum of the channel differences.
int Distance(const QColor &A, const QColor &B) {
  return qAbs(A.red() - B.red()) + qAbs(A.green() - B.green()) + qAbs(A.blue() - B.blue());
}

// The pixels of Rect in Image that differ between two grabs.
int DifferentPixels(const QImage &A, const QImage &B, const QRect &Rect) {
  int n = 0;
  for (int y = Rect.top(); y <= Rect.bottom(); ++y)
    for (int x = Rect.left(); x <= Rect.right(); ++x) n += A.pixel(x, y) != B.pixel(x, y);
  return n;
}

// What the user sees: the selected row of a list with the focus and without it, and the note
// view with the focus and without it, grabbed and compared.
TEST(ReaderKeys, TheListsAndTheNoteViewShowWhereTheFocusIs) {
  TShellWorld w;
  auto form = ShownForm(w, ThreeNotesBook);
  form->Session().AddBookmark(3, 0, "Compost");
  Settle();
  form->vstBookmarks->setCurrentItem(form->vstBookmarks->topLevelItem(0));
  form->vstBookmarks->topLevelItem(0)->setSelected(true);

  struct TList {
    const char *Name;
    int Tab;
    QTreeWidget *View;
  };
  for (const TList &l : {TList{"notes tree", 0, form->vstNotes}, TList{"bookmarks list", 1, form->vstBookmarks}}) {
    SCOPED_TRACE(l.Name);
    form->Navigator->setCurrentIndex(l.Tab);
    Settle();
    QTreeWidgetItem *row = l.View->currentItem();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isSelected());
    const QRect rect = l.View->visualItemRect(row).translated(l.View->viewport()->pos());
    l.View->setFocus();
    Settle();
    ASSERT_TRUE(l.View->hasFocus());
    const QImage focused = l.View->grab().toImage();
    FocusNoteView(*form);
    Settle();
    ASSERT_FALSE(l.View->hasFocus());
    const QImage unfocused = l.View->grab().toImage();
    if (const char *dir = std::getenv("FM_KEYS_PNG")) {
      focused.save(QString("%1/%2-focused.png").arg(dir, l.Name));
      unfocused.save(QString("%1/%2-unfocused.png").arg(dir, l.Name));
    }
    // The selection's fill, right of the title: the highlight with the focus, a paler colour
    // without it.
    const QPoint fill(rect.right() - 4, rect.center().y());
    EXPECT_LT(
        Distance(focused.pixelColor(fill), form->Navigator->palette().color(QPalette::Active, QPalette::Highlight)), 8);
    EXPECT_GT(Distance(focused.pixelColor(fill), unfocused.pixelColor(fill)), 90)
        << focused.pixelColor(fill).name().toStdString() << " against "
        << unfocused.pixelColor(fill).name().toStdString();
    EXPECT_GT(qGray(unfocused.pixel(fill)), qGray(focused.pixel(fill))) << "paler without the focus";
    // The focus frame: a dotted line along the row's top edge in the selected text's colour.
    int dots = 0;
    for (int x = rect.left() + 2; x < rect.right() - 2; ++x)
      dots += Distance(focused.pixelColor(x, rect.top()), Qt::white) < 30 &&
              Distance(unfocused.pixelColor(x, rect.top()), Qt::white) >= 30;
    EXPECT_GT(dots, rect.width() / 4) << "a focus frame on the current row";
    // Rows that are not selected look the same either way.
    EXPECT_EQ(DifferentPixels(focused, unfocused, QRect(0, rect.bottom() + 2, focused.width(), 2)), 0);
  }

  // The note view: its border in the highlight colour while it has the focus.
  QWidget *view = form->NoteView()->Widget();
  FocusNoteView(*form);
  Settle();
  ASSERT_TRUE(view->hasFocus());
  const QImage focused = view->grab().toImage();
  form->Navigator->setCurrentIndex(0);
  form->vstNotes->setFocus();
  Settle();
  ASSERT_FALSE(view->hasFocus());
  const QImage unfocused = view->grab().toImage();
  if (const char *dir = std::getenv("FM_KEYS_PNG")) {
    focused.save(QString("%1/note-view-focused.png").arg(dir));
    unfocused.save(QString("%1/note-view-unfocused.png").arg(dir));
  }
  const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
  const int w2 = view->width() / 2, h2 = view->height() / 2, r = view->width() - 1, b = view->height() - 1;
  const QPoint ring[] = {{0, h2}, {1, h2}, {w2, 0}, {w2, 1}, {r, h2}, {r - 1, h2}, {w2, b}, {w2, b - 1}};
  for (const QPoint at : ring) {
    EXPECT_EQ(focused.pixelColor(at), highlight) << at.x() << "," << at.y();
    EXPECT_NE(unfocused.pixelColor(at), highlight) << at.x() << "," << at.y();
  }
  EXPECT_EQ(DifferentPixels(focused, unfocused, view->rect().adjusted(4, 4, -20, -20)), 0)
      << "the note itself looks the same";
}

// Enter in the page text search: (where the focus is) -> (searched, a warning, the window open).
TEST(ReaderKeys, EnterInThePageTextSearchActsWhereTheFocusIs) {
  struct TCase {
    const char *Focus;
    int Key;
    int Finds;
    bool Warned; // "No results were found in this current document."
    bool Open;
  };
  const TCase cases[] = {
      {"edit", Qt::Key_Return, 1, true, true},   {"edit", Qt::Key_Enter, 1, true, true},
      {"Find", Qt::Key_Return, 1, true, true},   {"Close", Qt::Key_Return, 0, false, false},
      {"Close", Qt::Key_Enter, 0, false, false}, {"Case Sensitive", Qt::Key_Return, 0, false, true},
      {"edit", Qt::Key_Escape, 0, false, false}, {"Find", Qt::Key_Escape, 0, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Focus) + " " + QKeySequence(c.Key).toString().toStdString());
    TShellWorld w;
    auto form = w.MakeForm({w.Publication("book.fmp", ThreeNotesBook)});
    form->show();
    Settle();
    form->MMButton17Click();
    QPointer<TeSearchForm> s = eSearchForm();
    ASSERT_NE(s, nullptr);
    s->UserSearch->setText("basil");
    s->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    QWidget *target = s->UserSearch;
    for (QAbstractButton *b : s->findChildren<QAbstractButton *>())
      if (b->text().remove('&') == c.Focus) target = b;
    ASSERT_TRUE(target == s->UserSearch || QString(c.Focus) != "edit");
    target->setFocus();
    Settle();
    ASSERT_TRUE(target->hasFocus());
    QTest::keyClick(target, Qt::Key(c.Key), c.Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    Settle();
    EXPECT_EQ(static_cast<int>(w.Pane->Finds.size()), c.Finds);
    EXPECT_EQ(!w.Messages.empty() && w.Messages.back().Text == SNoResults, c.Warned);
    EXPECT_EQ(static_cast<bool>(s), c.Open);
    if (s) s->close();
    Settle();
  }
}

// Answers the modal dialog a command opens: Look runs on it, then it is cancelled.
void WithModal(const std::function<void()> &Open, const std::function<void(QDialog &)> &Look) {
  bool seen = false;
  QTimer::singleShot(50, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    Look(*dialog);
    dialog->reject();
  });
  Open();
  EXPECT_TRUE(seen) << "the dialog opened";
}

// The focused combo box of the reader's dialogs has the highlight ring inside its outline, the
// others not: every combo box of "Open a file" (Look in, Files of type) and of Page Setup
// (page size, units), grabbed with the focus and without it.
TEST(ReaderKeys, TheFocusedComboBoxOfTheDialogsIsMarked) {
  TShellWorld w;
  auto form = ShownForm(w, ThreeNotesBook);
  SetDialogs(nullptr); // the platform's own file dialog
  const QColor highlight = SchemeQColor(scHighlight);
  const auto check = [&](QDialog &Dialog) {
    int checked = 0;
    for (QComboBox *box : Dialog.findChildren<QComboBox *>()) {
      if (!box->isVisible() || !box->isEnabled()) continue;
      SCOPED_TRACE(Dialog.windowTitle().toStdString() + " " + box->objectName().toStdString());
      box->setFocus(Qt::TabFocusReason);
      Settle();
      if (!box->hasFocus()) continue;
      const QImage focused = box->grab().toImage();
      box->clearFocus();
      Settle();
      const QImage unfocused = box->grab().toImage();
      if (const char *dir = std::getenv("FM_KEYS_PNG"))
        focused.save(QString("%1/combo-%2-%3.png").arg(dir).arg(Dialog.metaObject()->className()).arg(checked));
      const QPoint ring[] = {{1, box->height() / 2}, {box->width() / 3, 1}, {box->width() / 3, box->height() - 2}};
      for (const QPoint at : ring) {
        EXPECT_EQ(focused.pixelColor(at), highlight) << at.x() << "," << at.y();
        EXPECT_NE(unfocused.pixelColor(at), highlight) << at.x() << "," << at.y();
      }
      ++checked;
    }
    EXPECT_GE(checked, 2) << "combo boxes checked";
  };
  WithModal([&] { form->actOpen->trigger(); }, check);
  WithModal([&] { form->actPrinterSetup->trigger(); }, check);
}

} // namespace
