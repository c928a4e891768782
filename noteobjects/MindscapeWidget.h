#pragma once
// The widget that shows a note map: it sizes the map's off-screen buffer to itself, copies the
// painted buffer to the screen, passes mouse presses, moves and releases on, shows the map's
// pointer shape, and keeps two scroll bars in step with the map's range bars.
#include <QWidget>

#include "noteobjects/MindscapeObj.h"

class QScrollBar;

class TMindscapeWidget : public QWidget {
public:
  explicit TMindscapeWidget(QWidget *Parent = nullptr);
  ~TMindscapeWidget() override;
  TMindscape &Map() { return FMap; }
  // Call after changing the map from outside (filling it): bars and repaint follow.
  void MapChanged();

protected:
  void resizeEvent(QResizeEvent *Event) override;
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;

private:
  void SyncBars();
  TMindscape FMap;
  QScrollBar *FHorz, *FVert;
  bool FSyncing = false;
};
