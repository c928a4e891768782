// The window's parts as a user reaches them: toolbar buttons clicked with the mouse move through
// the notes, the history and the bookmarks; the drawn icons show; the theme palette is wired.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <map>

#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

void Click(TMainReaderForm &Form, QAction *Action) {
  QWidget *button = Form.MainToolbar->widgetForAction(Action);
  ASSERT_TRUE(button) << Action->text().toStdString();
  ASSERT_TRUE(button->isVisible()) << Action->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

TEST(MainReaderFormUi, ToolbarClicksMoveThroughNotesHistoryAndBookmarks) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("book.fmp", ThreeNotesBook)});
  form->show();
  ProcessEvents();
  ASSERT_EQ(FocusedTitle(*form), "Soil");

  Click(*form, form->actNextNote);
  Click(*form, form->actNextNote);
  EXPECT_EQ(FocusedTitle(*form), "Tulips");
  EXPECT_EQ(w.Pane->Body, "tulips body");
  EXPECT_EQ(form->Session().History().Entries(), (std::vector<int32_t>{2, 3, 5}));
  Click(*form, form->actHistoryBack);
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_TRUE(form->actHistoryForward->isEnabled());

  // A bookmark of Compost at its position, then Back to Soil, Forward to Compost.
  w.Pane->MaxPos = 500;
  w.Pane->Pos = 90;
  Click(*form, form->tbBookmark[0]);
  ASSERT_EQ(form->vstBookmarks->topLevelItemCount(), 1);
  QTreeWidgetItem *mark = form->vstBookmarks->topLevelItem(0);
  EXPECT_EQ(mark->text(0), "Compost");
  EXPECT_EQ(form->BookmarksTree().BookmarkOf(mark)->Data.TopRow(), 90);
  Click(*form, form->actHistoryBack);
  EXPECT_EQ(FocusedTitle(*form), "Soil");
  EXPECT_FALSE(form->actHistoryBack->isEnabled());
  Click(*form, form->actHistoryForward);
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  Click(*form, form->actFirstNote);
  EXPECT_EQ(FocusedTitle(*form), "Soil");

  // A double click on the bookmark shows its note at the saved position.
  form->Navigator->setCurrentIndex(1);
  ProcessEvents();
  const QPoint at = form->vstBookmarks->visualItemRect(mark).center();
  QTest::mouseClick(form->vstBookmarks->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(form->vstBookmarks->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(FocusedTitle(*form), "Compost");
  EXPECT_EQ(w.Pane->Pos, 90);
  EXPECT_EQ(form->Session().History().Entries(), (std::vector<int32_t>{2, 3, 2, 3}));

  // Deleted with the toolbar, and gone from the bookmarks file as well.
  mark->setSelected(true);
  Click(*form, form->tbBookmark[1]);
  EXPECT_EQ(form->vstBookmarks->topLevelItemCount(), 0);
  form.reset();
  auto again = w.MakeForm({w.Publication("book.fmp", ThreeNotesBook)});
  EXPECT_EQ(again->vstBookmarks->topLevelItemCount(), 0);
}

// Pixels: each command's button shows its drawn icon (the exit button its red disc), and every
// button's picture differs from the others'.
TEST(MainReaderFormUi, ToolbarButtonsShowTheirDrawnIcons) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("book.fmp", ThreeNotesBook)});
  form->show();
  ProcessEvents();
  const QImage exit = form->MainToolbar->widgetForAction(form->tbExit)->grab().toImage();
  int red = 0;
  for (int y = 0; y < exit.height(); ++y)
    for (int x = 0; x < exit.width(); ++x)
      if (const QColor c = exit.pixelColor(x, y); c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
  EXPECT_GT(red, 40) << "the exit button shows a red disc";
  std::vector<QImage> icons;
  for (QAction *a : form->MainToolbar->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    ASSERT_FALSE(a->icon().isNull()) << a->text().toStdString();
    const QImage icon = a->icon().pixmap(16, 16).toImage();
    for (const QImage &other : icons) EXPECT_NE(icon, other) << a->text().toStdString();
    icons.push_back(icon);
  }
  EXPECT_EQ(icons.size(), 20u);
}

TEST(MainReaderFormUi, EveryPaletteColourSetsTheTheme) {
  TShellWorld w;
  auto form = w.MakeForm();
  ASSERT_EQ(form->actThemeColors.size(), 37u);
  for (const auto &[action, color] : form->actThemeColors) {
    action->trigger();
    EXPECT_EQ(form->ThemeColor(), color) << action->text().toStdString();
    const QColor shown = action->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
    EXPECT_EQ(static_cast<TColor>(shown.red() | (shown.green() << 8) | (shown.blue() << 16)), color);
  }
  EXPECT_EQ(form->actThemeColors[0].first->text(), "RGB 214, 230, 245");
}

// Every Alt key of the main window leads to one place: the menu titles, the navigator's tabs,
// the buttons (toolbars and the search panel included) and the labels that lead to a field all
// have different access keys. Alt+B chooses the Bookmarks tab and Alt+K opens the Bookmarks menu.
TEST(MainReaderFormUi, EveryAltKeyOfTheWindowIsItsOwn) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("book.fmp", ThreeNotesBook)});
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ProcessEvents();

  std::map<QString, QStringList> keys; // access key -> what carries it
  auto add = [&](const QString &Where, const QString &Text) {
    const QString key = QKeySequence::mnemonic(Text).toString();
    if (!key.isEmpty()) keys[key] << Where + " \"" + QString(Text).remove('&') + "\"";
  };
  for (QAction *a : form->MenuBar->actions()) add("menu", a->text());
  for (int i = 0; i < form->Navigator->count(); ++i) add("tab", form->Navigator->tabText(i));
  for (QAbstractButton *b : form->findChildren<QAbstractButton *>()) add("button", b->text());
  for (QLabel *l : form->findChildren<QLabel *>())
    if (l->buddy()) add("label", l->text());
  ASSERT_GE(keys.size(), 8u);
  for (const auto &[key, owners] : keys)
    EXPECT_EQ(owners.size(), 1) << key.toStdString() << " is shared by " << owners.join(", ").toStdString();

  // The two former twins at work.
  form->Navigator->setCurrentIndex(0);
  QTest::keyClick(form.get(), Qt::Key_B, Qt::AltModifier);
  ProcessEvents();
  EXPECT_EQ(form->Navigator->currentIndex(), 1) << "Alt+B chooses the Bookmarks tab";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(form.get(), Qt::Key_K, Qt::AltModifier);
  ProcessEvents();
  auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
  ASSERT_NE(open, nullptr) << "Alt+K opens a menu";
  EXPECT_EQ(open->title(), "Boo&kmarks");
  open->close();
  ProcessEvents();
}

} // namespace
