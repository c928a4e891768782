// Paths, atomic writes, dialog filters and the focus gate of the tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "platform/ui/AppPaths.h"
#include "platform/ui/AtomicFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/TreeView.h"

namespace {

TEST(AppPaths, ExecutableNamesAndTheSettingsFolder) {
  const struct {
    const char *Argv0;
    const char *Base;
    const char *Lower;
    bool Stock;
  } cases[] = {
      {"/usr/bin/fmreader", "fmreader", "fmreader", true},
      {"C/FMReader.EXE", "FMReader", "fmreader.exe", true},
      {"./My Book.exe", "My Book", "my book.exe", false},
      {"garden", "garden", "garden", false},
      {"/x/.hidden", ".hidden", ".hidden", false},
  };
  for (const auto &c : cases) {
    TAppPaths p;
    p.Argv0 = c.Argv0;
    EXPECT_EQ(GetExeBaseName(p), c.Base) << c.Argv0;
    EXPECT_EQ(GetExeFileNameLower(p), c.Lower) << c.Argv0;
    EXPECT_EQ(IsStockExecutableName(p), c.Stock) << c.Argv0;
  }

  QTemporaryDir dir;
  TAppPaths p;
  p.ConfigHome = dir.filePath("deep/config");
  EXPECT_EQ(GetShellFolder(p, 5), p.ConfigHome + "/");
  EXPECT_EQ(GetShellFolder(p, 17), "");
  EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", false), "");
  EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", true), p.ConfigHome + "/Zerb eBooks/");
  EXPECT_EQ(GetAppDataSubfolder(p, "Zerb eBooks", false), p.ConfigHome + "/Zerb eBooks/");
}

TEST(AtomicFile, ReplacesKeepingTheModeOrFailsLeavingTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.bin");
  ASSERT_TRUE(WriteFileAtomically(path, "one"));
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "two"));
  struct stat st{};
  ::stat(path.toLocal8Bit().constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(WriteFileAtomically(path, "three", nullptr, 0755));
  ::stat(path.toLocal8Bit().constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  QString error;
  EXPECT_FALSE(WriteFileAtomically(dir.filePath("no/such/dir/f"), "x", &error));
  EXPECT_TRUE(error.contains("no/such/dir/f"));
  // A folder in the way of the rename: the write fails and nothing is left behind.
  QDir(dir.path()).mkdir("taken");
  QFile(dir.filePath("taken/inner")).open(QIODevice::WriteOnly);
  EXPECT_FALSE(WriteFileAtomically(dir.filePath("taken"), "x", &error));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "three");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(Dialogs, FilterStrings) {
  EXPECT_EQ(VclFilterToQt("Folimark Publication files (*.fmp)|*.fmp|Folimark files (*.fmn)|*.fmn"),
            (QStringList{"Folimark Publication files (*.fmp)", "Folimark files (*.fmn)"}));
  EXPECT_EQ(VclFilterToQt("EXE Files (*.exe)|*.exe"), QStringList{"EXE Files (*.exe)"});
  EXPECT_EQ(VclFilterToQt("Pictures|*.png;*.jpg|All|*"), (QStringList{"Pictures (*.png *.jpg)", "All (*)"}));
  EXPECT_EQ(VclFilterToQt("dangling"), QStringList{});
  EXPECT_EQ(WithDefaultExt("/a/book", "exe"), "/a/book.exe");
  EXPECT_EQ(WithDefaultExt("/a/book.bin", "exe"), "/a/book.bin");
}

TEST(FocusTree, FocusChangingRunsBeforeEveryMoveAndMayRefuse) {
  TFocusTree tree;
  auto *a = new QTreeWidgetItem(&tree, {"A"});
  auto *b = new QTreeWidgetItem(&tree, {"B"});
  auto *c = new QTreeWidgetItem(&tree, {"C"});
  tree.resize(200, 200);
  tree.show();
  using TMove = std::pair<QTreeWidgetItem *, QTreeWidgetItem *>;
  std::vector<TMove> seen;
  QTreeWidgetItem *refuse = nullptr;
  tree.OnFocusChanging = [&](QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed) {
    EXPECT_EQ(tree.FocusedNode(), Old) << "runs before the move";
    seen.push_back({Old, New});
    Allowed = New != refuse;
  };
  QTreeWidgetItem *changed = nullptr;
  QSignalSpy itemSignals(&tree, &QTreeWidget::currentItemChanged);
  tree.OnFocusChanged = [&](QTreeWidgetItem *N) { changed = N; };

  tree.SetFocusedNode(a); // by code
  EXPECT_EQ(tree.FocusedNode(), a);
  EXPECT_EQ(changed, a);
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_Down); // by keyboard
  EXPECT_EQ(tree.FocusedNode(), b);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(c).center()); // by mouse
  EXPECT_EQ(tree.FocusedNode(), c);
  EXPECT_TRUE(c->isSelected());
  EXPECT_FALSE(b->isSelected());
  EXPECT_EQ(tree.currentItem(), c);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], TMove(nullptr, a));
  EXPECT_EQ(seen[1], TMove(a, b));
  EXPECT_EQ(seen[2], TMove(b, c));

  EXPECT_EQ(itemSignals.count(), 3);
  refuse = a;
  tree.setCurrentItem(a);
  EXPECT_EQ(tree.FocusedNode(), c);
  EXPECT_EQ(tree.AllNodes(), (QList<QTreeWidgetItem *>{a, b, c}));
}

} // namespace
