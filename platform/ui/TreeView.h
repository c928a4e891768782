#pragma once
// A tree whose current node ("focus") is announced before it moves: OnFocusChanging runs for
// every change, made by the mouse, the keyboard or code, and may refuse it. The focused node is
// distinct from the selection.
#include <QTreeWidget>
#include <functional>

class TFocusTree : public QTreeWidget {
  Q_OBJECT
public:
  explicit TFocusTree(QWidget *Parent = nullptr);

  // Old is null when nothing was focused. Allowed enters true.
  std::function<void(QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed)> OnFocusChanging;
  // After the focus moved.
  std::function<void(QTreeWidgetItem *Node)> OnFocusChanged;

  QTreeWidgetItem *FocusedNode() const { return currentItem(); }
  // Moves the focus through the same gate as the user does.
  void SetFocusedNode(QTreeWidgetItem *Node);
  // Expands the node's ancestors and scrolls it to the middle of the view.
  void ScrollIntoViewCentered(QTreeWidgetItem *Node);
  // Every node in tree order.
  QList<QTreeWidgetItem *> AllNodes() const;
};

// A text as one line of a tree or list row: tabs, line breaks and the other control characters
// become blanks (a font draws them as boxes).
QString ItemLineText(QString Text);
