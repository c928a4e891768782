#pragma once
// SIGTERM, SIGINT and SIGHUP end the reader as a user's close does: the signal only writes a
// byte into a socket pair, and the event loop, woken by it, closes the open dialogs and then
// the main window, which saves its settings on the way; then every event loop ends. A second
// signal while that runs ends the process at once (the signal's default).
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <csignal>

class QSocketNotifier;

class TEndSignals : public QObject {
  Q_OBJECT
public:
  // Installs the handlers (one object at a time); the destructor puts back what was there.
  explicit TEndSignals(QObject *Parent = nullptr);
  ~TEndSignals() override;
  // The window a signal closes; until it is set and shown, a signal waits for it.
  void SetWindow(QWidget *Window) { FWindow = Window; }
  // The signals that end the reader.
  static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

signals:
  // The first end signal came: the window is about to be closed.
  void Ending();

private:
  void ReadSignals();
  void CloseWindow();

  QPointer<QWidget> FWindow;
  QSocketNotifier *FNotifier = nullptr;
  struct sigaction FOld[std::size(Signals)] = {};
  bool FEnding = false;
};
