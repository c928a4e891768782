// The reader with the keyboard only: the navigator's Alt keys always reach their tab's view,
// Enter opens a bookmark, a hidden navigator keeps no keys, the lists and the note view show
// where the focus is, the focused combo boxes of the reader's dialogs are marked, and Enter and
// the Alt keys in the page text search act in that window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitterHandle>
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

// Whether the keyboard is in the navigator or one of its parts.
bool FocusInNavigator(TMainReaderForm &Form) {
  QWidget *f = QApplication::focusWidget();
  return f && (f == Form.Navigator || Form.Navigator->isAncestorOf(f));
}

// Presses a key where the keyboard is (the window when nothing has it) and lets it act.
void Press(QWidget *Window, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Window, Qt::Key(Key), Modifiers);
  Settle();
}

// A hidden navigator keeps no keys: F2 moves a focus inside it to the note view, so Down moves
// the note, not the tree out of sight; and Tab and Shift+Tab stop nowhere inside it, whether
// F2 (from any tab) or the publication hid it.
TEST(ReaderKeys, AHiddenNavigatorKeepsNoKeys) {
  {
    SCOPED_TRACE("Alt+C, Home, F2, Down x3");
    TShellWorld w;
    auto form = ShownForm(w, ThreeNotesBook);
    Press(form.get(), Qt::Key_C, Qt::AltModifier);
    Press(form.get(), Qt::Key_Home);
    ASSERT_EQ(FocusName(*form), "notes");
    Press(form.get(), Qt::Key_F2);
    EXPECT_TRUE(form->NavigatorCollapsed());
    EXPECT_EQ(FocusName(*form), "note view");
    for (int i = 0; i < 3; ++i) Press(form.get(), Qt::Key_Down);
    EXPECT_EQ(FocusedTitle(*form), "Soil");
    EXPECT_EQ(form->PageStatus->text(), "1 of 3");
    // F2 shows it again and leaves the keyboard where it is.
    Press(form.get(), Qt::Key_F2);
    EXPECT_FALSE(form->NavigatorCollapsed());
    EXPECT_EQ(FocusName(*form), "note view");
    Press(form.get(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(FocusName(*form), "notes") << "a shown navigator takes the keys again";
  }
  enum THow { ByF2, ByDragging, ByPublication };
  struct TCase {
    const char *Name;
    THow How; // F2 or the splitter dragged shut from the tab's view, or the publication
    int Tab;
  };
  const TCase cases[] = {{"F2 from Contents", ByF2, 0},
                         {"F2 from Bookmarks", ByF2, 1},
                         {"F2 from Search", ByF2, 2},
                         {"the splitter dragged shut from Contents", ByDragging, 0},
                         {"hidden by the publication for good", ByPublication, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string b = ThreeNotesBook;
    if (c.How == ByPublication) {
      b.replace(b.find("navigator-toggle = 1"), 20, "navigator-toggle = 0");
      b.replace(b.find("navigator = 1"), 13, "navigator = 0");
    }
    TShellWorld w;
    auto form = ShownForm(w, b);
    if (c.How != ByPublication) {
      form->Navigator->setCurrentIndex(c.Tab);
      Settle();
      Press(form.get(), "CBS"[c.Tab], Qt::AltModifier);
      ASSERT_TRUE(FocusInNavigator(*form));
    }
    if (c.How == ByF2) Press(form.get(), Qt::Key_F2);
    if (c.How == ByDragging) {
      QSplitterHandle *handle = form->Splitter->handle(1);
      const QPoint middle(handle->width() / 2, handle->height() / 2);
      QTest::mousePress(handle, Qt::LeftButton, {}, middle);
      QTest::mouseMove(handle, middle - QPoint(handle->x() + 20, 0));
      QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(handle->x() + 20, 0));
      Settle();
    }
    ASSERT_TRUE(form->NavigatorCollapsed());
    EXPECT_FALSE(FocusInNavigator(*form)) << FocusName(*form).toStdString();
    FocusNoteView(*form);
    Settle();
    for (const Qt::KeyboardModifiers m : {Qt::NoModifier, Qt::ShiftModifier})
      for (int i = 0; i < 4; ++i) {
        Press(form.get(), Qt::Key_Tab, m);
        EXPECT_FALSE(FocusInNavigator(*form)) << "Tab stop " << i << ": " << FocusName(*form).toStdString();
      }
    EXPECT_EQ(FocusName(*form), "note view");
  }
}

// The page text search's Alt keys press its own buttons (Find, Find next, Close); the main
// window's menus and tabs, whose keys its tool windows share, stay as they were, and no
// letter goes into the text box.
TEST(ReaderKeys, ThePageTextSearchsAltKeysAreItsOwn) {
  struct TCase {
    const char *Name;
    QString Text;
    const char *Keys; // each with Alt
    int Finds;
    bool Open;
    bool FromACheckBox = false; // else from the text box
  };
  const TCase cases[] = {
      {"Alt+F finds", "basil", "F", 1, true},
      {"Alt+F, Alt+N finds the next", "basil", "FN", 2, true},
      {"Alt+F without a text", "", "F", 0, true},
      {"Alt+C closes", "basil", "C", 0, false},
      {"the main window's menus and tabs", "basil", "EVKHBS", 0, true},
      {"Alt+F from a check box", "basil", "F", 1, true, true},
      {"Alt+C from a check box", "basil", "C", 0, false, true},
      {"the main window's menus and tabs from a check box", "basil", "EVKHBS", 0, true, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TShellWorld w;
    auto form = w.MakeForm({w.Publication("book.fmp", ThreeNotesBook)});
    form->show();
    Settle();
    w.Pane->FindResults = {true, true};
    form->Navigator->setCurrentIndex(1);
    Settle();
    form->MMButton17Click();
    QPointer<TeSearchForm> s = eSearchForm();
    ASSERT_NE(s, nullptr);
    s->UserSearch->setText(c.Text);
    s->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    if (c.FromACheckBox) s->search_incase->setFocus();
    else s->UserSearch->setFocus();
    Settle();
    for (const char *k = c.Keys; *k; ++k) {
      SCOPED_TRACE(std::string("Alt+") + *k);
      Press(s, *k, Qt::AltModifier);
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
      if (QWidget *menu = QApplication::activePopupWidget()) menu->close();
      Settle();
      EXPECT_EQ(form->Navigator->currentIndex(), 1) << "the navigator's tab changed";
    }
    EXPECT_EQ(static_cast<int>(w.Pane->Finds.size()), c.Finds);
    EXPECT_EQ(static_cast<bool>(s), c.Open);
    EXPECT_TRUE(w.Messages.empty());
    if (s) {
      EXPECT_EQ(s->UserSearch->text(), c.Text);
      s->close();
    }
    Settle();
  }
}

// The Enter (either key) that ends a bookmark's rename ends only the rename; an Enter on the
// list then opens the bookmark.
TEST(ReaderKeys, TheEnterThatEndsABookmarksRenameOnlyEndsIt) {
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    TShellWorld w;
    auto form = ShownForm(w, ThreeNotesBook);
    form->Session().AddBookmark(5, 0, "Tulips");
    form->Navigator->setCurrentIndex(1);
    Settle();
    form->vstBookmarks->setCurrentItem(form->vstBookmarks->topLevelItem(0));
    form->actBookmark[2]->trigger(); // Rename Selected Bookmark
    Settle();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Spring");
    QTest::keyClick(editor, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    Settle();
    ASSERT_EQ(form->Session().Bookmarks().size(), 1u);
    EXPECT_EQ(form->Session().Bookmarks()[0].Name, "Spring");
    EXPECT_EQ(FocusedTitle(*form), "Soil");
    EXPECT_EQ(FocusName(*form), "bookmarks");
    Press(form.get(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(FocusedTitle(*form), "Tulips");
  }
}

// Alt+S selects the search box's text wherever the keyboard was, so that what is typed next
// replaces the last search instead of lengthening it.
TEST(ReaderKeys, AltSSelectsTheSearchBoxsText) {
  struct TCase {
    const char *Name;
    int Tab;
    bool FromTheBox;
  };
  const TCase cases[] = {
      {"from the note view on Contents", 0, false},
      {"from the note view on Search", 2, false},
      {"from the search box", 2, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TShellWorld w;
    auto form = ShownForm(w, ThreeNotesBook);
    form->cbAdvSearchFor->setText("compost");
    form->Navigator->setCurrentIndex(c.Tab);
    Settle();
    if (c.FromTheBox) {
      form->cbAdvSearchFor->setFocus();
      form->cbAdvSearchFor->end(false);
    } else {
      FocusNoteView(*form);
    }
    Settle();
    Press(form.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(FocusName(*form), "search box");
    EXPECT_EQ(form->cbAdvSearchFor->selectedText(), "compost");
    QTest::keyClicks(form->cbAdvSearchFor, "tulips");
    EXPECT_EQ(form->cbAdvSearchFor->text(), "tulips");
  }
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

// The search results list shows the focus as the other lists do: its selected row in the
// highlight colour with a dotted frame around the whole row while it has the focus, and paler
// without it. An empty list (bookmarks, results) with the focus has a dotted frame inside its
// border.
TEST(ReaderKeys, TheResultsListAndEmptyListsShowWhereTheFocusIs) {
  // The three notes with bodies the publication search reads.
  std::string b = ThreeNotesBook;
  for (const char *word : {"soil", "compost", "tulips"}) {
    const std::string plain = std::string("body = text:") + word + " body\n";
    b.replace(b.find(plain), plain.size(),
              std::string("body-format = rtf\nbody = text:{\\\\rtf1\\\\ansi ") + word + " body\\\\par}\n");
  }
  TShellWorld w;
  auto form = ShownForm(w, b);
  const auto grabBoth = [&](QAbstractItemView *View, const QString &Name) {
    View->setFocus();
    Settle();
    EXPECT_TRUE(View->hasFocus());
    const QImage focused = View->grab().toImage();
    FocusNoteView(*form);
    Settle();
    EXPECT_FALSE(View->hasFocus());
    const QImage unfocused = View->grab().toImage();
    if (const char *dir = std::getenv("FM_KEYS_PNG")) {
      focused.save(QString("%1/%2-focused.png").arg(dir, Name));
      unfocused.save(QString("%1/%2-unfocused.png").arg(dir, Name));
    }
    return std::make_pair(focused, unfocused);
  };

  // Empty lists: a dotted frame in the text colour along the inside of the border.
  struct TEmpty {
    const char *Name;
    int Tab;
    QAbstractItemView *View;
  };
  for (const TEmpty &e :
       {TEmpty{"empty bookmarks list", 1, form->vstBookmarks}, TEmpty{"empty results list", 2, form->vstSearch}}) {
    SCOPED_TRACE(e.Name);
    form->Navigator->setCurrentIndex(e.Tab);
    Settle();
    ASSERT_EQ(e.View->model()->rowCount(), 0);
    const auto [focused, unfocused] = grabBoth(e.View, e.Name);
    const QRect inside = e.View->viewport()->geometry();
    const QColor text = e.View->palette().color(QPalette::Text);
    const auto marked = [&](int X, int Y) {
      return Distance(focused.pixelColor(X, Y), text) < 60 && focused.pixel(X, Y) != unfocused.pixel(X, Y);
    };
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = inside.left(); x <= inside.right(); ++x) {
      top += marked(x, inside.top()) || marked(x, inside.top() + 1);
      bottom += marked(x, inside.bottom()) || marked(x, inside.bottom() - 1);
    }
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      left += marked(inside.left(), y) || marked(inside.left() + 1, y);
      right += marked(inside.right(), y) || marked(inside.right() - 1, y);
    }
    EXPECT_GT(top, inside.width() / 4);
    EXPECT_GT(bottom, inside.width() / 4);
    EXPECT_GT(left, inside.height() / 4);
    EXPECT_GT(right, inside.height() / 4);
    EXPECT_EQ(DifferentPixels(focused, unfocused, inside.adjusted(4, 4, -4, -4)), 0);
    EXPECT_EQ(DifferentPixels(focused, unfocused, QRect(0, 0, focused.width(), inside.top() - 2)), 0)
        << "the header and the border look the same";
  }

  // The results of a search: the first row is selected and current.
  form->cbAdvSearchFor->setText("body");
  form->btnSearchClick();
  Settle();
  QTreeView *view = form->vstSearch;
  ASSERT_GE(view->model()->rowCount(), 2);
  const QModelIndex current = view->currentIndex();
  ASSERT_TRUE(current.isValid());
  ASSERT_TRUE(view->selectionModel()->isRowSelected(current.row(), current.parent()));
  QRect row;
  for (int c = 0; c < view->model()->columnCount(); ++c)
    if (!view->isColumnHidden(c)) row |= view->visualRect(current.sibling(current.row(), c));
  row.translate(view->viewport()->pos());
  const auto [focused, unfocused] = grabBoth(view, "results list");
  // The selection's fill at the right end of the title's column.
  const QRect name = view->visualRect(current.sibling(current.row(), 1)).translated(view->viewport()->pos());
  const QPoint fill(name.right() - 4, name.center().y());
  EXPECT_LT(Distance(focused.pixelColor(fill), form->Navigator->palette().color(QPalette::Active, QPalette::Highlight)),
            8);
  EXPECT_GT(Distance(focused.pixelColor(fill), unfocused.pixelColor(fill)), 90)
      << focused.pixelColor(fill).name().toStdString() << " against "
      << unfocused.pixelColor(fill).name().toStdString();
  EXPECT_GT(qGray(unfocused.pixel(fill)), qGray(focused.pixel(fill))) << "paler without the focus";
  // The dotted frame in the selected text's colour: along the top and bottom of the whole row
  // and down its two ends.
  const auto dot = [&](int X, int Y) {
    return Distance(focused.pixelColor(X, Y), Qt::white) < 30 && Distance(unfocused.pixelColor(X, Y), Qt::white) >= 30;
  };
  int top = 0, bottom = 0, left = 0, right = 0;
  for (int x = row.left(); x <= row.right(); ++x) {
    top += dot(x, row.top()) || dot(x, row.top() + 1);
    bottom += dot(x, row.bottom()) || dot(x, row.bottom() - 1);
  }
  for (int y = row.top(); y <= row.bottom(); ++y) {
    left += dot(row.left(), y) || dot(row.left() + 1, y);
    right += dot(row.right(), y) || dot(row.right() - 1, y);
  }
  EXPECT_GT(top, row.width() * 2 / 5);
  EXPECT_GT(bottom, row.width() * 2 / 5);
  EXPECT_GT(left, row.height() / 4);
  EXPECT_GT(right, row.height() / 4);
  // Rows that are not selected look the same either way.
  EXPECT_EQ(DifferentPixels(focused, unfocused, QRect(0, row.bottom() + 2, focused.width(), row.height() - 2)), 0);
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
