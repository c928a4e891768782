// The focus look of the navigator's lists: a pale selection while the list lacks the focus, the
// highlight and a dotted frame on the current row while it has it.
#include "app/ItemFocusLook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

QColor Blend(const QColor &A, const QColor &B, int WeightOfA256) {
  const auto mix = [&](int X, int Y) { return (X * WeightOfA256 + Y * (256 - WeightOfA256)) / 256; };
  return QColor(mix(A.red(), B.red()), mix(A.green(), B.green()), mix(A.blue(), B.blue()));
}

// Sets the view's selection colours from the palette it would have of its own (its parent's,
// or the application's) for its focus state, and repaints it.
class TFocusSelectionLook : public QObject {
public:
  explicit TFocusSelectionLook(QAbstractItemView *View) : QObject(View), FView(View) {
    View->installEventFilter(this);
    Update();
  }

  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Watched == FView && (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut ||
                             Event->type() == QEvent::PaletteChange))
      Update();
    return false;
  }

private:
  QAbstractItemView *FView;

  void Update() {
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

// Draws the item, then a dotted frame just inside the current item's cell while its view has
// the focus (the style's own focus frame is hardly distinct from the selection).
class TFocusFrameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    if (!(Option.state & QStyle::State_HasFocus)) return;
    const QRect r = Option.rect.adjusted(0, 0, -1, -1);
    if (r.width() < 2 || r.height() < 2) return;
    const bool selected = Option.state & QStyle::State_Selected;
    const QColor c = Option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, false);
    for (int x = r.left(); x <= r.right(); x += 2) {
      Painter->fillRect(x, r.top(), 1, 1, c);
      Painter->fillRect(x, r.bottom(), 1, 1, c);
    }
    for (int y = r.top(); y <= r.bottom(); y += 2) {
      Painter->fillRect(r.left(), y, 1, 1, c);
      Painter->fillRect(r.right(), y, 1, 1, c);
    }
    Painter->restore();
  }
};

} // namespace

void ShowFocusInSelection(QAbstractItemView *View) {
  if (!View) return;
  View->setItemDelegate(new TFocusFrameDelegate(View));
  new TFocusSelectionLook(View);
}
