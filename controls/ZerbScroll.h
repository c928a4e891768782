#pragma once
// Scheme-coloured scroll bars for scroll areas, a corner square where they meet, and
// middle-button panning with direction cursors.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QScrollBar>

// A scroll bar painted in the scheme (face scBase, Mac-style arrow buttons, gradient
// handle); in the system look the current style paints it.
class TzerbScrollBar : public QScrollBar {
  Q_OBJECT
public:
  explicit TzerbScrollBar(Qt::Orientation Orientation, QWidget *Parent = nullptr);

protected:
  void paintEvent(QPaintEvent *Event) override;
};

// Gives Area scheme scroll bars.
void ApplySchemeScrollBars(QAbstractScrollArea &Area);

// The cursor shown while panning, from the mouse's distance to the press point.
enum TPanCursor : uint8_t { pcMoveAll, pcN, pcS, pcE, pcW, pcNE, pcNW, pcSE, pcSW };
TPanCursor PanCursorFor(int DX, int DY);
// One pan step: the new vertical and horizontal positions. The vertical distance counts in
// VSmallStep units (division toward zero), the horizontal in pixels.
QPoint PanStep(QPoint Start, QPoint Current, int VSmallStep, int VPos, int HPos);

// Middle-button panning of a scroll area: from a middle-button press to the release of any
// button, every 100 ms the view moves by the mouse's distance from the press point.
class TzerbPanner : public QObject {
  Q_OBJECT
public:
  explicit TzerbPanner(QAbstractScrollArea &Area);
  int VSmallStep = 1;
  bool Panning() const { return FPanning; }
  // Runs one timer step (the timer calls it).
  void Step();

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void timerEvent(QTimerEvent *Event) override;

private:
  void UpdateCursor();
  void Stop();
  QAbstractScrollArea &FArea;
  QBasicTimer FTimer;
  bool FPanning = false;
  QPoint FStart, FCurrent;
};

// The base of own scrolling controls: scheme scroll bars and a square corner panel in
// the scheme base where they meet.
class TzerbScrollableControl : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TzerbScrollableControl(QWidget *Parent = nullptr);
  // 0 none, 1 horizontal, 2 vertical, 3 both (shown when there is something to scroll).
  int ScrollBars() const { return FScrollBars; }
  void SetScrollBars(int Value);

private:
  int FScrollBars = 0;
};
