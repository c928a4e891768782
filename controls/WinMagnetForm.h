#pragma once
// The base window of the reader: the scheme's base colour, and magnetic edges: while the
// window is moved, an edge closer than SnapDistance to an edge of the work area jumps
// onto it; optionally the window is kept inside the work area.
#include <QWidget>

#include "platform/gfx/Geometry.h"

// A proposed window position: x, y, width, height; NoMove for a pure resize.
struct TMagnetMove {
  int32_t X = 0, Y = 0, CX = 0, CY = 0;
  bool NoMove = false;
  bool Visible = true;
  bool DesignMode = false;
};

// The position after snapping and keeping inside. Snap targets are the work area's edges:
// an edge snaps when it is less than SnapDistance away on either side; the right (bottom)
// rule, tested on the proposed position, wins over the left (top) rule. Keeping inside
// clamps to the work area's left/top, and to its right/bottom (tested on the snapped
// position). The size never changes.
TPoint MagnetAdjust(const TMagnetMove &Move, int32_t SnapDistance, const TRect &WorkArea, bool SnapToEdges,
                    bool KeepInWorkArea);

// True when the window system lets a client place its own top-level windows (not Wayland).
bool ClientCanPlaceWindows();

// The magnetic edges of one top-level window: what snaps, and to which work area.
class TMagnetEdges {
public:
  int32_t SnapDistance = 8;
  bool SnapToEdges = true;
  bool KeepInWorkArea = false;
  TRect WorkArea;

protected:
  // Reads the work area of Window's screen (the screen minus panels and task bars); without a
  // screen the old rectangle stays.
  void ReadWorkAreaOf(const QWidget &Window);
  // Moves a window that was moved onto the position its edges snap to.
  void SnapWindow(QWidget &Window);

private:
  bool FAdjusting = false;
};

class TWinMagnetForm : public QWidget, public TMagnetEdges {
  Q_OBJECT
public:
  explicit TWinMagnetForm(QWidget *Parent = nullptr, Qt::WindowFlags Flags = {});

  // Reads the work area of the window's screen.
  void ReadWorkArea() { ReadWorkAreaOf(*this); }

protected:
  void moveEvent(QMoveEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

private:
  void WatchScreen();
  QMetaObject::Connection FScreenWatch;
};

// The same magnetic edges for any top-level window (dialogs and other windows that cannot
// derive from TWinMagnetForm): watches the window's move and show events. Owned by the window.
class TWinMagnet : public QObject, public TMagnetEdges {
  Q_OBJECT
public:
  explicit TWinMagnet(QWidget *Window);

  void ReadWorkArea() { ReadWorkAreaOf(*FWindow); }

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  QWidget *FWindow;
};
