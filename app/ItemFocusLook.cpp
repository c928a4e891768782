// The focus look of the navigator's lists: a pale selection while the list lacks the focus, the
// highlight and a dotted frame on the current row while it has it, and a dotted frame inside
// an empty list that has it.
#include "app/ItemFocusLook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

QColor Blend(const QColor &A, const QColor &B, int WeightOfA256) {
  const auto mix = [&](int X, int Y) { return (X * WeightOfA256 + Y * (256 - WeightOfA256)) / 256; };
  return QColor(mix(A.red(), B.red()), mix(A.green(), B.green()), mix(A.blue(), B.blue()));
}

// A dotted rectangle along the inside of R: one pixel in two, starting at the corners.
void DrawDottedFrame(QPainter *Painter, const QRect &R, const QColor &Color) {
  if (R.width() < 2 || R.height() < 2) return;
  Painter->save();
  Painter->setRenderHint(QPainter::Antialiasing, false);
  for (int x = R.left(); x <= R.right(); x += 2) {
    Painter->fillRect(x, R.top(), 1, 1, Color);
    Painter->fillRect(x, R.bottom(), 1, 1, Color);
  }
  for (int y = R.top(); y <= R.bottom(); y += 2) {
    Painter->fillRect(R.left(), y, 1, 1, Color);
    Painter->fillRect(R.right(), y, 1, 1, Color);
  }
  Painter->restore();
}

// Covers the view's viewport and, while the view has the focus and no current item (an empty
// list), draws a dotted frame inside it; the view itself then draws nothing that shows the focus.
class TEmptyFocusFrame : public QWidget {
public:
  explicit TEmptyFocusFrame(QAbstractItemView *View) : QWidget(View->viewport()), FView(View) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(View->viewport()->rect());
    show();
  }

  bool Shows() const { return FView->hasFocus() && !FView->currentIndex().isValid(); }

protected:
  void paintEvent(QPaintEvent *) override {
    if (!Shows()) return;
    QPainter p(this);
    DrawDottedFrame(&p, rect().adjusted(1, 1, -1, -1), FView->palette().color(QPalette::Text));
  }

private:
  QAbstractItemView *FView;
};

// Sets the view's selection colours from the palette it would have of its own (its parent's,
// or the application's) for its focus state, and repaints it; keeps the empty list's frame
// over the viewport and up to date.
class TFocusSelectionLook : public QObject {
public:
  explicit TFocusSelectionLook(QAbstractItemView *View) : QObject(View), FView(View) {
    FEmptyFrame = new TEmptyFocusFrame(View);
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
    // The frame (their context: the connections go with it, before the view's model and
    // selection) follows the rows and the current row. A row's focus frame spans its columns,
    // while the view repaints only the current cell: the viewport is repainted.
    QWidget *frame = FEmptyFrame, *viewport = View->viewport();
    const auto repaint = [frame] { frame->update(); };
    if (QAbstractItemModel *m = View->model()) {
      connect(m, &QAbstractItemModel::rowsInserted, frame, repaint);
      connect(m, &QAbstractItemModel::rowsRemoved, frame, repaint);
      connect(m, &QAbstractItemModel::modelReset, frame, repaint);
      connect(m, &QAbstractItemModel::layoutChanged, frame, repaint);
    }
    const bool rows = View->model() && View->model()->columnCount() > 1;
    if (QItemSelectionModel *s = View->selectionModel())
      connect(s, &QItemSelectionModel::currentChanged, frame, [frame, viewport, rows] {
        frame->update();
        if (rows) viewport->update();
      });
    Update();
  }

  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Watched == FView && (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut ||
                             Event->type() == QEvent::PaletteChange))
      Update();
    if (FEmptyFrame && Watched == FView->viewport() && Event->type() == QEvent::Resize)
      FEmptyFrame->setGeometry(FView->viewport()->rect());
    return false;
  }

private:
  QAbstractItemView *FView;
  QPointer<TEmptyFocusFrame> FEmptyFrame; // goes with the viewport

  void Update() {
    if (FEmptyFrame) FEmptyFrame->update();
    const QPalette from = FView->parentWidget() ? FView->parentWidget()->palette() : QApplication::palette(FView);
    QPalette p = FView->palette();
    const bool focused = FView->hasFocus();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      const QColor highlight = from.color(g, QPalette::Highlight);
      p.setColor(g, QPalette::Highlight, focused ? highlight : Blend(highlight, p.color(g, QPalette::Base), 96));
      p.setColor(g, QPalette::HighlightedText,
                 focused ? from.color(g, QPalette::HighlightedText) : p.color(g, QPalette::Text));
    }
    if (p == FView->palette()) return;
    FView->setPalette(p);
    FView->viewport()->update();
  }
};

// Has the view's own delegate draw and size the items, then draws a dotted frame while the
// view has the focus (the style's own focus frame is hardly distinct from the selection): just
// inside the current item's cell, or, in a view that selects rows of several columns, around
// the whole current row.
class TFocusFrameDelegate : public QStyledItemDelegate {
public:
  TFocusFrameDelegate(QAbstractItemView *View, QAbstractItemDelegate *Inner)
      : QStyledItemDelegate(View), FView(View), FInner(Inner) {}

  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    const int last = LastColumn();
    if (last < 0) {
      PaintItem(Painter, Option, Index);
      if (Option.state & QStyle::State_HasFocus) DrawFrame(Painter, Option, Option.rect);
      return;
    }
    // The row's frame replaces the style's frame around the current cell.
    QStyleOptionViewItem option = Option;
    option.state &= ~QStyle::State_HasFocus;
    PaintItem(Painter, option, Index);
    const QModelIndex current = FView->currentIndex();
    if (!FView->hasFocus() || Index.column() != last || !current.isValid() || current.row() != Index.row() ||
        current.parent() != Index.parent())
      return;
    // The last cell drawn of the row draws the row's frame, from the first column's left edge.
    const QRect first = FView->visualRect(Index.sibling(Index.row(), FirstColumn()));
    QRect row = Option.rect;
    row.setLeft(qMin(first.left(), row.left()));
    DrawFrame(Painter, Option, row);
  }

  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    return FInner ? FInner->sizeHint(Option, Index) : QStyledItemDelegate::sizeHint(Option, Index);
  }

private:
  QAbstractItemView *FView;
  QPointer<QAbstractItemDelegate> FInner;

  void PaintItem(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const {
    if (FInner) FInner->paint(Painter, Option, Index);
    else QStyledItemDelegate::paint(Painter, Option, Index);
  }

  static void DrawFrame(QPainter *Painter, const QStyleOptionViewItem &Option, const QRect &Rect) {
    const bool selected = Option.state & QStyle::State_Selected;
    DrawDottedFrame(Painter, Rect.adjusted(0, 0, -1, -1),
                    Option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  }

  // The header of a tree view with rows of several columns selected whole, else null.
  const QHeaderView *RowHeader() const {
    const auto *tree = qobject_cast<const QTreeView *>(FView);
    if (!tree || tree->selectionBehavior() != QAbstractItemView::SelectRows || !tree->model() ||
        tree->model()->columnCount() < 2)
      return nullptr;
    return tree->header();
  }
  // The logical columns shown first and last (-1 without a row frame).
  int FirstColumn() const {
    const QHeaderView *h = RowHeader();
    if (!h) return -1;
    for (int v = 0; v < h->count(); ++v)
      if (!h->isSectionHidden(h->logicalIndex(v))) return h->logicalIndex(v);
    return -1;
  }
  int LastColumn() const {
    const QHeaderView *h = RowHeader();
    if (!h) return -1;
    for (int v = h->count() - 1; v >= 0; --v)
      if (!h->isSectionHidden(h->logicalIndex(v))) return h->logicalIndex(v);
    return -1;
  }
};

} // namespace

void ShowFocusInSelection(QAbstractItemView *View) {
  if (!View) return;
  // The view's own delegate (its default one, or one that draws more) keeps drawing the items.
  QAbstractItemDelegate *inner = View->itemDelegate();
  View->setItemDelegate(new TFocusFrameDelegate(View, inner));
  new TFocusSelectionLook(View);
}
