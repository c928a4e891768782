// Opening URLs and files with the user's programs and starting helper programs with an argument
// list, never through a shell command string.
#include "platform/ui/Shell.h"

#include <QDesktopServices>
#include <QProcess>

bool TDesktopShell::OpenUrl(const QUrl &Url) { return QDesktopServices::openUrl(Url); }

bool TDesktopShell::StartProgram(const QString &Program, const QStringList &Arguments) {
  return QProcess::startDetached(Program, Arguments);
}

namespace {
IShell *gShell = nullptr;
}

IShell &Shell() {
  static TDesktopShell desktop;
  return gShell ? *gShell : desktop;
}

void SetShell(IShell *S) { gShell = S; }
