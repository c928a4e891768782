#pragma once
// Program entry: one instance per executable name, the stock splash, the main window.
#include <QStringList>
#include <QWidget>

#include "platform/ui/AppPaths.h"

// Runs the reader; the process's exit code.
int ReaderMain(int argc, char **argv);

// Writes the hand-over text (the arguments, each followed by one blank) to the registry
// stand-in: "LastParams" in section "Software\Zerb\eBook Reader\" of the registry file.
void WriteLastParams(const TAppPaths &Paths, const QStringList &Arguments);
QString RegistryFileName(const TAppPaths &Paths, bool Create);

// The stock splash: borderless, black, centred, 329 x 421, kept at least 1000 ms.
class TSplashForm : public QWidget {
  Q_OBJECT
public:
  TSplashForm();
  // Closes once 1000 ms have passed since it was shown.
  void CloseWhenDue();

protected:
  void paintEvent(QPaintEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

private:
  qint64 FShownAt = 0;
};

// What a start's arguments ask for. The values of "-id", "-goto" and "-search" are taken as
// values whatever they look like; "--" ends the switches (every argument after it is a name).
struct TStartArguments {
  // The publication to open: the first argument that is neither a switch nor a switch's value
  // (empty when there is none); one that begins with a dash when it names something on the file
  // system or follows "--". FileIndex is its place in the arguments.
  QString File;
  qsizetype FileIndex = -1;
  bool Help = false;   // "--help", "-help" or "-h"
  QStringList Unknown; // the switches that neither the reader nor Qt knows (passed over)
};
TStartArguments ReadStartArguments(const QStringList &Arguments);
// The place of the "--" that ends the switches (not a switch's value); -1 when there is none.
qsizetype StartSwitchesEnd(const QStringList &Arguments);
// The arguments before that "--" (all of them without one).
QStringList StartSwitches(const QStringList &Arguments);
// The start switches, for a reader started as Program: what "--help" prints.
QString StartSwitchesText(const QString &Program);

// True when the stock splash shows for these arguments.
bool StockSplashShown(const TAppPaths &Paths, const QStringList &Arguments);
