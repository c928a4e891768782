#pragma once
// Embedded controls of a viewer as real widgets: the viewer is the parent control of the
// controls its document holds; each control that becomes visible gets a child widget of the
// viewport, made by the first registered factory that knows the control's class, and placed
// where the formatter put the control. Scrolling moves the widgets; the controls' positions
// follow them.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "richdoc/model/RVItem.h"

class TRVScroller;

// A widget that stands for a control: told when the control is gone (the widget itself is
// deleted a little later and must not touch the control from then on).
class IRVControlWidget {
public:
  virtual ~IRVControlWidget() = default;
  virtual void ControlGone() = 0;
};

// Makes the widget for a control (a child of Parent), or answers null for a control it does
// not know.
using TRVControlWidgetFactory = std::function<QWidget *(TControl &Control, QWidget *Parent)>;
// Factories registered later are asked first. Registering the same key again replaces it.
void RVRegisterControlWidgetFactory(const char *Key, TRVControlWidgetFactory Factory);

class TRVControlHost : public TControl {
public:
  explicit TRVControlHost(TRVScroller &Scroller);
  ~TRVControlHost() override;

  void ChildAttached(TControl &Child) override;
  void ChildDetached(TControl &Child) override;
  void ChildChanged(TControl &Child) override;

  // The widget of a control (null while the control has not been shown yet).
  QWidget *WidgetOf(const TControl &Child) const;
  // The control a widget stands for (null for other widgets).
  TControl *ControlOf(const QWidget *Widget) const;
  int ControlCount() const { return static_cast<int>(FChildren.size()); }
  // After the scroller moved the widgets: the controls take their widgets' positions.
  void FollowWidgets();
  // Makes the widgets of the controls that formatting has shown and that have none yet. A
  // control gets its widget only then: the document reader has read it whole (a stream may
  // show it while it is still being read) and the viewer's owner has set it up.
  void RealizeWidgets();

private:
  TRVScroller &FScroller;
  std::map<const TControl *, QPointer<QWidget>> FChildren;
  bool FSyncing = false;
  QWidget *MakeWidget(TControl &Child);
  void Place(TControl &Child, QWidget &W);
};
