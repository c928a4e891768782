// What the main window leaves for later while it starts (icons drawn when first shown, the
// note tree's shared looks) works as soon as the window is there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "controls/TBXZerbGrayTheme.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

QImage Picture(const QIcon &Icon) { return Icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(ReaderStart, MenusToolbarsAndTreeIconsWorkRightAfterTheWindowIsBuilt) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("start.fmp", R"(
version = 4.0
first-note = 2
[options]
toolbar = 1
navigator = 1
[note]
level = 0
id = 1
title = Map
type = map
[note]
level = 0
id = 2
title = Text
type = rich-text
body = text:first
[note]
level = 0
id = 3
title = More text
type = rich-text
body = text:second
)")});
  // The reader's style is in place before anything is shown.
  ASSERT_NE(qobject_cast<TTBXZerbGrayTheme *>(QApplication::style()), nullptr);

  // A menu command used at once: the colour swatches of View > Theme draw and apply.
  QMenu *view = nullptr;
  for (QAction *a : form->MenuBar->actions())
    if (a->text() == "&View") view = a->menu();
  ASSERT_NE(view, nullptr);
  QAction *swatch = nullptr;
  for (QAction *a : view->actions())
    if (a->text() == "Theme")
      for (QAction *b : a->menu()->actions())
        if (b->text() == "Colours 1") swatch = b->menu()->actions().value(1);
  ASSERT_NE(swatch, nullptr);
  EXPECT_FALSE(swatch->icon().pixmap(16, 16).isNull());
  swatch->trigger();
  EXPECT_EQ(form->ThemeColor(), 248 | (248 << 8) | (248 << 16));

  // The notes' icons, drawn when first shown: notes of one kind share one, and it is drawn.
  form->CompleteNotesTree();
  const QList<QTreeWidgetItem *> items = form->vstNotes->AllNodes();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[1]->icon(0).cacheKey(), items[2]->icon(0).cacheKey());
  for (QTreeWidgetItem *item : items) {
    const QImage picture = Picture(item->icon(0));
    ASSERT_EQ(picture.size(), QSize(16, 16));
    EXPECT_NE(picture.pixelColor(8, 8).alpha(), 0) << item->text(0).toStdString();
  }

  // In a window too narrow for them, the menu bar and the toolbar show their extension
  // buttons with the base style's icons.
  form->resize(120, 400);
  form->show();
  ProcessEvents();
  auto *toolbarMore = form->MainToolbar->findChild<QToolButton *>("qt_toolbar_ext_button");
  auto *menuMore = form->MenuBar->findChild<QToolButton *>("qt_menubar_ext_button");
  ASSERT_NE(toolbarMore, nullptr);
  ASSERT_NE(menuMore, nullptr);
  EXPECT_TRUE(toolbarMore->isVisible());
  QStyle *base = static_cast<QProxyStyle *>(QApplication::style())->baseStyle();
  EXPECT_EQ(Picture(toolbarMore->icon()), Picture(base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
  EXPECT_EQ(Picture(menuMore->icon()), Picture(base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
  EXPECT_FALSE(toolbarMore->icon().isNull());
}

} // namespace
