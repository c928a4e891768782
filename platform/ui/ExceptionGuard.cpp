// A widget application that catches every C++ exception in event dispatch, so that none crosses
// the Qt event loop, and hands the message on to be shown.
#include "platform/ui/ExceptionGuard.h"

#include <exception>

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject *Receiver, QEvent *Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception &e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown error");
  }
  return false;
}

void TGuardedApplication::ShowException(const std::string &Message) {
  if (OnException) OnException(Message);
}
