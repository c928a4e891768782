#include "app/ReaderApplication.h"

#include <QMessageBox>
#include <exception>

TReaderApplication::TReaderApplication(int &argc, char **argv) : QApplication(argc, argv) {
  setApplicationName("fmreader");
}

bool TReaderApplication::notify(QObject *Receiver, QEvent *Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception &e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown error");
  }
  return false;
}

void TReaderApplication::ShowException(const std::string &Message) {
  if (OnException) {
    OnException(Message);
    return;
  }
  QApplication::beep();
  QMessageBox::critical(activeWindow(), QString::fromUtf8(SErrorCaption), QString::fromUtf8(Message));
}
