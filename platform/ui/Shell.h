#pragma once
// What the reader asks of the desktop: open a URL or a file with the user's program, start a
// helper program with an argument list (never through a shell command string). Behind an
// interface so that tests record the calls instead.
#include <QString>
#include <QStringList>
#include <QUrl>

class IShell {
public:
  virtual ~IShell() = default;
  virtual bool OpenUrl(const QUrl &Url) = 0;
  virtual bool StartProgram(const QString &Program, const QStringList &Arguments) = 0;
};

// QDesktopServices and QProcess::startDetached.
class TDesktopShell : public IShell {
public:
  bool OpenUrl(const QUrl &Url) override;
  bool StartProgram(const QString &Program, const QStringList &Arguments) override;
};

// The shell in use (the desktop one unless a test put its own).
IShell &Shell();
// Installs a shell (not owned); null returns to the desktop one.
void SetShell(IShell *Shell);
