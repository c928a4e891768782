// The window's parts as a user reaches them: toolbar buttons clicked with the mouse move through
// the notes, the history and the bookmarks; the drawn icons show; the theme palette is wired.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

const std::string Book = "version = 4.0\nfirst-note = 2\n" + Options + R"(
[note]
level = 0
id = 2
title = Soil
type = rich-text
body = text:soil body
[note]
level = 0
id = 3
title = Compost
type = rich-text
body = text:compost body
[note]
level = 0
id = 5
title = Tulips
type = rich-text
body = text:tulips body
)";

void Click(TMainReaderForm &Form, QAction *Action) {
  QWidget *button = Form.MainToolbar->widgetForAction(Action);
  ASSERT_TRUE(button) << Action->text().toStdString();
  ASSERT_TRUE(button->isVisible()) << Action->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

TEST(MainReaderFormUi, ToolbarClicksMoveThroughNotesHistoryAndBookmarks) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("book.fmp", Book)});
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
  auto again = w.MakeForm({w.Publication("book.fmp", Book)});
  EXPECT_EQ(again->vstBookmarks->topLevelItemCount(), 0);
}

// Pixels: each command's button shows its drawn icon (the exit button its red disc), and every
// button's picture differs from the others'.
TEST(MainReaderFormUi, ToolbarButtonsShowTheirDrawnIcons) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("book.fmp", Book)});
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

} // namespace
