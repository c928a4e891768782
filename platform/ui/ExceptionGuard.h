#pragma once
// A widget application whose event dispatch catches every C++ exception, so none crosses the
// Qt event loop; the error goes to OnException (the program shows it in its error box).
#include <QApplication>
#include <functional>
#include <string>

class TGuardedApplication : public QApplication {
public:
  TGuardedApplication(int &argc, char **argv);
  bool notify(QObject *Receiver, QEvent *Event) override;

  std::function<void(const std::string &Message)> OnException;

protected:
  virtual void ShowException(const std::string &Message);
};
