#pragma once
// The balloon on screen: a frameless tool-tip window shaped by the balloon layout (rounded
// body and pointer), in the info colours, hidden by a click or when its time is up. Where the
// platform does not let a program place its own top-level windows, the window is a transient
// of the anchor's window, which the platform places relative to its parent.
#include <QTimer>
#include <QWidget>

#include "noteobjects/Balloon.h"

class TBalloonWindow : public QWidget {
public:
  explicit TBalloonWindow(QWidget *Anchor = nullptr);
  // Shows or hides the window as Balloon says (layout, texts, timer).
  void Sync(const TBalloon &Balloon);
  // Label sizes for the layout, in the window's fonts (title bold).
  TSize MeasureLabel(const std::u16string &Text, bool Bold) const;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;

private:
  QWidget *FAnchor;
  QTimer FHideTimer;
  TBalloon FState;
};
