// The self-pipe that turns the end signals into a close of the main window.
#include "app/EndSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gReceived = 0;

extern "C" void OnEndSignal(int Signal) {
  const int saved = errno;
  if (gReceived) {
    // Asked twice: the default, which ends the process.
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
  }
  gReceived = 1;
  const unsigned char byte = static_cast<unsigned char>(Signal);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[0], &byte, 1);
  errno = saved;
}
} // namespace

TEndSignals::TEndSignals(QObject *Parent) : QObject(Parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return; // the signals keep their defaults
  }
  gReceived = 0;
  FNotifier = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TEndSignals::ReadSignals);
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &sa, &FOld[i]);
}

TEndSignals::~TEndSignals() {
  if (!FNotifier) return;
  for (std::size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &FOld[i], nullptr);
  delete FNotifier;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TEndSignals::ReadSignals() {
  unsigned char bytes[16];
  ssize_t n = 0;
  while ((n = ::read(gPipe[1], bytes, sizeof bytes)) > 0) {
  }
  if (std::exchange(FEnding, true)) return;
  emit Ending();
  CloseWindow();
}

void TEndSignals::CloseWindow() {
  // As a user would: the dialogs on top first (a message, a password question), then the
  // window. What a closed dialog's caller opens next is closed in turn.
  const auto again = [this] { QTimer::singleShot(20, this, &TEndSignals::CloseWindow); };
  if (QWidget *popup = QApplication::activePopupWidget()) {
    popup->close();
    again();
    return;
  }
  if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != FWindow) {
    if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
    else modal->close();
    again();
    return;
  }
  // A signal that comes while the window is still being made waits until it is shown.
  if (!FWindow || !FWindow->isVisible()) {
    again();
    return;
  }
  FWindow->close();
  if (FWindow && FWindow->isVisible()) {
    again(); // the window kept itself open: asked again
    return;
  }
  // The window has closed and saved its settings: every event loop ends, so that nothing
  // queued before the signal (a message box of the start's switches) holds the end.
  QCoreApplication::exit(0);
}
