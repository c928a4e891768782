// The bookmarks tree: rows drawn from the session's bookmark list, renames handed back to it.
#include "app/BookmarksTree.h"

#include <QSignalBlocker>

TBookmarksTree::TBookmarksTree(QTreeWidget *Tree, TReaderSession &Session, std::function<QIcon()> UserIcon)
    : FTree(Tree), FSession(Session), FUserIcon(std::move(UserIcon)) {
  FSession.AddObserver(this);
  // An accepted rename names the bookmark (the session cuts and saves it; the row follows).
  QObject::connect(FTree, &QTreeWidget::itemChanged, FTree,
                   [this](QTreeWidgetItem *Item) { FSession.RenameBookmark(RowOf(Item), Item->text(0)); });
}

TBookmarksTree::~TBookmarksTree() { FSession.RemoveObserver(this); }

int TBookmarksTree::RowOf(QTreeWidgetItem *Item) const {
  if (!Item || Item->treeWidget() != FTree) return -1;
  return FTree->indexOfTopLevelItem(Item);
}

const TReaderBookmark *TBookmarksTree::BookmarkOf(QTreeWidgetItem *Item) const {
  const int row = RowOf(Item);
  const auto &list = FSession.Bookmarks();
  return row >= 0 && row < static_cast<int>(list.size()) ? &list[static_cast<std::size_t>(row)] : nullptr;
}

std::vector<int> TBookmarksTree::SelectedRows() const {
  std::vector<int> rows;
  for (QTreeWidgetItem *i : FTree->selectedItems()) rows.push_back(RowOf(i));
  return rows;
}

void TBookmarksTree::SelectLast() {
  QTreeWidgetItem *item = FTree->topLevelItem(FTree->topLevelItemCount() - 1);
  if (!item) return;
  FTree->clearSelection();
  FTree->setCurrentItem(item);
  item->setSelected(true);
  FTree->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

void TBookmarksTree::BookmarksChanged() {
  const QSignalBlocker block(FTree);
  const auto &list = FSession.Bookmarks();
  const int rows = static_cast<int>(list.size());
  // Rows that go take the selection with them: the remaining rows are drawn afresh. Rows kept
  // (a rename, an added bookmark) keep their items, selection and current row.
  if (rows < FTree->topLevelItemCount()) FTree->clear();
  for (int i = 0; i < rows; ++i) {
    QTreeWidgetItem *item = FTree->topLevelItem(i);
    if (!item) {
      item = new QTreeWidgetItem(FTree);
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    const TReaderBookmark &b = list[static_cast<std::size_t>(i)];
    if (item->text(0) != b.Name) item->setText(0, b.Name);
    item->setIcon(0, b.Data.IsUserBookmark() ? FUserIcon() : QIcon());
  }
}
