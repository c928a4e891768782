#pragma once
// The doodle canvas on screen: the picture at its scale and offsets, panned by dragging, with
// the canvas's two bars.
#include <QScrollBar>
#include <QWidget>

#include "richdoc/widget/RVControlHost.h"

class TZerbPaint;

// The widget for a doodle canvas; null for any other control.
QWidget *MakeDoodleWidget(TControl &Control, QWidget *Parent);

class TDoodleWidget : public QWidget, public IRVControlWidget {
  Q_OBJECT
public:
  TDoodleWidget(TZerbPaint &Control, QWidget *Parent);
  void ControlGone() override { FControl = nullptr; }
  QScrollBar &HorzBar() { return *FHorz; }
  QScrollBar &VertBar() { return *FVert; }
  // The bars follow the canvas's bar state; the box is repainted.
  void Sync();

protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;

private:
  TZerbPaint *FControl;
  QScrollBar *FHorz, *FVert;
  bool FSyncing = false;
  void BarAction(bool Vertical, int Action);
};
