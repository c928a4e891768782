// A tree that announces a change of its focused node before it happens and lets the handler
// refuse it, whether the mouse, the keyboard or code moves it.
#include "platform/ui/TreeView.h"

#include <QItemSelectionModel>
#include <QScrollBar>

namespace {
// Every change of the current index passes here, whoever asks for it.
class TGatedSelectionModel : public QItemSelectionModel {
public:
  TGatedSelectionModel(QAbstractItemModel *Model, TFocusTree *Tree) : QItemSelectionModel(Model, Tree), FTree(Tree) {}

  void setCurrentIndex(const QModelIndex &Index, QItemSelectionModel::SelectionFlags Command) override {
    if (Index != currentIndex() && FTree->OnFocusChanging) {
      bool allowed = true;
      FTree->OnFocusChanging(FTree->itemFromIndex(currentIndex()), FTree->itemFromIndex(Index), allowed);
      if (!allowed) return;
    }
    QItemSelectionModel::setCurrentIndex(Index, Command);
  }

private:
  TFocusTree *FTree;
};
} // namespace

TFocusTree::TFocusTree(QWidget *Parent) : QTreeWidget(Parent) {
  auto *old = selectionModel();
  setSelectionModel(new TGatedSelectionModel(model(), this));
  delete old;
  // The tree widget keeps its items' selected state and its own signals from these two.
  connect(selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
          SLOT(_q_emitCurrentItemChanged(QModelIndex, QModelIndex)));
  connect(selectionModel(), SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this,
          SLOT(_q_selectionChanged(QItemSelection, QItemSelection)));
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &Current) {
    if (OnFocusChanged) OnFocusChanged(itemFromIndex(Current));
  });
}

void TFocusTree::SetFocusedNode(QTreeWidgetItem *Node) {
  selectionModel()->setCurrentIndex(Node ? indexFromItem(Node) : QModelIndex(), QItemSelectionModel::ClearAndSelect);
}

void TFocusTree::ScrollIntoViewCentered(QTreeWidgetItem *Node) {
  if (!Node) return;
  for (QTreeWidgetItem *p = Node->parent(); p; p = p->parent()) p->setExpanded(true);
  // Centred in height only: sideways the tree stays where it was (centring a column wider than
  // the tree would move every title's left edge out of view), unless this title's left edge is
  // out of view; then the title is shown from one indentation before it.
  QScrollBar *sideways = horizontalScrollBar();
  const int keep = sideways->value();
  scrollToItem(Node, QAbstractItemView::PositionAtCenter);
  sideways->setValue(keep);
  const int left = visualItemRect(Node).left();
  if (left < 0 || left >= viewport()->width()) sideways->setValue(sideways->value() + left - indentation());
}

QList<QTreeWidgetItem *> TFocusTree::AllNodes() const {
  QList<QTreeWidgetItem *> out;
  for (QTreeWidgetItemIterator it(const_cast<TFocusTree *>(this)); *it; ++it) out << *it;
  return out;
}

QString ItemLineText(QString Text) {
  for (QChar &c : Text)
    if (c.unicode() < 32 || c.unicode() == 127) c = u' ';
  return Text;
}
