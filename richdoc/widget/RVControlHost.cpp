// Embedded controls of a viewer as real child widgets of its viewport, made by registered
// factories and moved with the document as it scrolls and reformats.
#include "richdoc/widget/RVControlHost.h"

#include <mutex>
#include <string>
#include <vector>

#include <QApplication>

#include "richdoc/widget/RVScroller.h"

namespace {
struct TFactoryEntry {
  std::string Key;
  TRVControlWidgetFactory Make;
};
std::mutex FactoriesLock;
std::vector<TFactoryEntry> &Factories() {
  static std::vector<TFactoryEntry> list;
  return list;
}

// A control no factory knows: an empty, transparent box of the control's size.
class TRVPlainControlWidget : public QWidget {
public:
  using QWidget::QWidget;
};
} // namespace

void RVRegisterControlWidgetFactory(const char *Key, TRVControlWidgetFactory Factory) {
  std::lock_guard lock(FactoriesLock);
  auto &list = Factories();
  for (TFactoryEntry &e : list)
    if (e.Key == Key) {
      e.Make = std::move(Factory);
      return;
    }
  list.push_back({Key, std::move(Factory)});
}

TRVControlHost::TRVControlHost(TRVScroller &Scroller) : FScroller(Scroller) {}

TRVControlHost::~TRVControlHost() {
  for (auto &[control, widget] : FChildren) delete widget.data();
}

void TRVControlHost::ChildAttached(TControl &Child) { FChildren.emplace(&Child, nullptr); }

void TRVControlHost::ChildDetached(TControl &Child) {
  auto it = FChildren.find(&Child);
  if (it == FChildren.end()) return;
  if (QWidget *w = it->second.data()) {
    // The widget may be inside one of its own handlers (a link in a nested document that
    // shows another note): it goes once control returns to the event loop.
    if (auto *cw = dynamic_cast<IRVControlWidget *>(w)) cw->ControlGone();
    // A widget with the focus gives it back to the viewer first: hidden with the focus it
    // would pass it along the focus chain, into the viewer's walk over a document whose
    // items may be being deleted.
    const QWidget *f = QApplication::focusWidget();
    if (f && (f == w || w->isAncestorOf(f))) FScroller.setFocus(Qt::OtherFocusReason);
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  FChildren.erase(it);
}

QWidget *TRVControlHost::MakeWidget(TControl &Child) {
  std::vector<TRVControlWidgetFactory> makers;
  {
    std::lock_guard lock(FactoriesLock);
    for (const TFactoryEntry &e : Factories()) makers.push_back(e.Make);
  }
  QWidget *parent = FScroller.viewport();
  for (auto it = makers.rbegin(); it != makers.rend(); ++it)
    if (QWidget *w = (*it)(Child, parent)) return w;
  return new TRVPlainControlWidget(parent);
}

void TRVControlHost::ChildChanged(TControl &Child) {
  if (FSyncing) return;
  auto it = FChildren.find(&Child);
  if (it == FChildren.end()) return;
  if (QWidget *w = it->second.data()) Place(Child, *w);
}

void TRVControlHost::RealizeWidgets() {
  for (auto &[control, widget] : FChildren) {
    if (widget || !control->Visible()) continue;
    auto *c = const_cast<TControl *>(control);
    QWidget *w = MakeWidget(*c);
    if (w->parentWidget() != FScroller.viewport()) w->setParent(FScroller.viewport());
    widget = w;
    Place(*c, *w);
  }
}

void TRVControlHost::Place(TControl &Child, QWidget &W) {
  // The formatter keeps the true vertical place in Tag and the clamped one in Top.
  const int32_t y = ClampControlTag(Child.Tag()) == Child.Top() ? Child.Tag() : Child.Top();
  FScroller.PlaceChild(&W, Child.Left(), y);
  if (W.width() != Child.Width() || W.height() != Child.Height()) W.resize(Child.Width(), Child.Height());
  if (W.isVisibleTo(W.parentWidget()) != Child.Visible()) W.setVisible(Child.Visible());
}

QWidget *TRVControlHost::WidgetOf(const TControl &Child) const {
  auto it = FChildren.find(&Child);
  return it == FChildren.end() ? nullptr : it->second.data();
}

TControl *TRVControlHost::ControlOf(const QWidget *Widget) const {
  for (const auto &[control, widget] : FChildren)
    if (widget.data() == Widget) return const_cast<TControl *>(control);
  return nullptr;
}

void TRVControlHost::FollowWidgets() {
  FSyncing = true;
  for (auto &[control, widget] : FChildren) {
    if (!widget) continue;
    auto *c = const_cast<TControl *>(control);
    c->SetLeft(widget->x());
    c->SetTag(TRVScroller::ChildTag(widget.data()));
    c->SetTop(widget->y());
  }
  FSyncing = false;
}
