#pragma once
// The application object: a QApplication whose event dispatch catches every C++ exception,
// so none crosses the Qt event loop; the error is shown in the reader's error message box.
#include <QApplication>
#include <functional>
#include <string>

class TReaderApplication : public QApplication {
public:
  TReaderApplication(int &argc, char **argv);
  bool notify(QObject *Receiver, QEvent *Event) override;

  // Shows an error that escaped an event handler. Replaceable (tests record instead).
  std::function<void(const std::string &Message)> OnException;

private:
  void ShowException(const std::string &Message);
};

// Caption of the error message box.
inline constexpr const char *SErrorCaption = "vUdar Erivad 4.5 - Error";
