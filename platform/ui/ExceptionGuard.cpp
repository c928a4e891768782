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
