// The reader's application object: exceptions that escape an event handler are shown in the
// reader's own message box.
#include "app/ReaderApplication.h"

#include "app/ufmDynaMess.h"

TReaderApplication::TReaderApplication(int &argc, char **argv) : TGuardedApplication(argc, argv) {
  setApplicationName("fmreader");
}

void TReaderApplication::ShowException(const std::string &Message) {
  if (OnException) {
    OnException(Message);
    return;
  }
  ShowMessageBox(1, QString::fromUtf8(Message));
}
