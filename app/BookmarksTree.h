#pragma once
// The bookmarks tree: shows the session's bookmark list, one row per bookmark in the list's
// order, and hands an accepted rename back to the session. The list lives in the session; the
// rows hold nothing but what they show.
#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "app/ReaderSession.h"

class TBookmarksTree : public IReaderSessionObserver {
public:
  // UserIcon: the icon of bookmarks the user added.
  TBookmarksTree(QTreeWidget *Tree, TReaderSession &Session, std::function<QIcon()> UserIcon);
  ~TBookmarksTree() override;

  // The list's row of an item (-1 for none) and the bookmark it shows (null for none).
  int RowOf(QTreeWidgetItem *Item) const;
  const TReaderBookmark *BookmarkOf(QTreeWidgetItem *Item) const;
  // The rows of the selected items.
  std::vector<int> SelectedRows() const;
  // Makes the last row the current and only selected one, in the middle of the view.
  void SelectLast();

  void BookmarksChanged() override;

private:
  QTreeWidget *FTree;
  TReaderSession &FSession;
  std::function<QIcon()> FUserIcon;
};
