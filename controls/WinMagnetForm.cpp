// The reader's base window: the scheme's base colour, and edges that snap to the work area's
// edges while the window is moved.
#include "controls/WinMagnetForm.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>

#include "controls/SchemeForm.h"

// The right (bottom) test uses the proposed X0 (Y0), so it wins over a left (top) snap. With S 8,
// work area 0..1920 and CX 1915, X 5 first snaps left to 0; then 5+1915-1920 = 0 is near, so X
// ends at 1920-1915 = 5.
TPoint MagnetAdjust(const TMagnetMove &M, int32_t S, const TRect &WA, bool SnapToEdges, bool KeepInWorkArea) {
  int32_t X = M.X, Y = M.Y;
  // Design mode, a pure resize or a hidden window keeps the proposed position.
  if (M.DesignMode || M.NoMove || !M.Visible) return {X, Y};
  // The distance must be strictly below S on either side. The 64-bit difference cannot overflow
  // for any 32-bit coordinates.
  auto Near = [S](int64_t D) { return -S < D && D < S; };
  if (SnapToEdges) {
    const int32_t X0 = X, Y0 = Y;
    if (Near(int64_t(X) - WA.Left)) X = WA.Left;
    if (Near(int64_t(Y) - WA.Top)) Y = WA.Top;
    if (Near(int64_t(X0) + M.CX - WA.Right)) X = WA.Right - M.CX;
    if (Near(int64_t(Y0) + M.CY - WA.Bottom)) Y = WA.Bottom - M.CY;
  }
  if (KeepInWorkArea) {
    // The right (bottom) clamp is tested on the snapped position and runs last. A window wider
    // than the work area therefore ends left of it: with width 1920, CX 2000 and X -10, X becomes
    // 0, then 1920-2000 = -80.
    const int32_t X1 = X, Y1 = Y;
    if (X < WA.Left) X = WA.Left;
    if (Y < WA.Top) Y = WA.Top;
    if (int64_t(X1) + M.CX > WA.Right) X = WA.Right - M.CX;
    if (int64_t(Y1) + M.CY > WA.Bottom) Y = WA.Bottom - M.CY;
  }
  return {X, Y};
}

// Any platform whose name starts with "wayland" counts as one where the client cannot place
// windows.
bool ClientCanPlaceWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void TMagnetEdges::ReadWorkAreaOf(const QWidget &Window) {
  // With no screen at all, the earlier WorkArea is kept.
  QScreen *Screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
  if (!Screen) return;
  const QRect G = Screen->availableGeometry();
  // Right and Bottom are exclusive: left 0 and width 1920 give Right 1920.
  WorkArea = TRect{G.left(), G.top(), G.left() + G.width(), G.top() + G.height()};
}

void TMagnetEdges::SnapWindow(QWidget &Window) {
  // FAdjusting makes a move event that arrives during Window.move return at once, so the move does
  // not re-enter. Child widgets and Wayland are left alone.
  if (FAdjusting || !Window.isWindow() || !ClientCanPlaceWindows()) return;
  // The frame geometry is used, so the outer frame edges snap, not the client area.
  const QRect F = Window.frameGeometry();
  TMagnetMove M{F.x(), F.y(), F.width(), F.height(), false, Window.isVisible(), false};
  const TPoint P = MagnetAdjust(M, SnapDistance, WorkArea, SnapToEdges, KeepInWorkArea);
  // When nothing snapped, no move is issued.
  if (P.X == F.x() && P.Y == F.y()) return;
  FAdjusting = true;
  Window.move(P.X, P.Y);
  FAdjusting = false;
}

TWinMagnetForm::TWinMagnetForm(QWidget *Parent, Qt::WindowFlags Flags) : QWidget(Parent, Flags) {
  ReadWorkArea();
  // In the system look the default palette stays.
  if (!IsSystemLook()) {
    QPalette P = palette();
    P.setColor(QPalette::Window, SchemeQColor(scBase));
    setPalette(P);
  }
  // Auto-fill makes the Window role colour (the scheme base) paint the background.
  setAutoFillBackground(true);
  WatchScreen();
}

void TWinMagnetForm::WatchScreen() {
  // Called from the constructor and on every show. Dropping the old connection keeps a single
  // watch, on the current screen only.
  QObject::disconnect(FScreenWatch);
  if (QScreen *Screen = screen())
    FScreenWatch = connect(Screen, &QScreen::availableGeometryChanged, this, [this] { ReadWorkArea(); });
}

void TWinMagnetForm::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // The window may be shown on a different screen than the one it was built on.
  ReadWorkArea();
  WatchScreen();
}

void TWinMagnetForm::moveEvent(QMoveEvent *Event) {
  QWidget::moveEvent(Event);
  SnapWindow(*this);
}

// Parented to the window, so the magnet is destroyed with it.
TWinMagnet::TWinMagnet(QWidget *Window) : QObject(Window), FWindow(Window) {
  ReadWorkArea();
  Window->installEventFilter(this);
}

bool TWinMagnet::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != FWindow) return false;
  if (Event->type() == QEvent::Show) ReadWorkArea();
  else if (Event->type() == QEvent::Move) SnapWindow(*FWindow);
  // Events always pass on to the window.
  return false;
}
