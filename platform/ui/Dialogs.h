#pragma once
// File and colour dialogs as the reader asks for them: filters in the "description|patterns|..."
// form with a 1-based filter index, a default extension, a starting folder. Behind an interface
// so that tests answer them without a window.
#include <QColor>
#include <QString>
#include <QWidget>

struct TFileDialogRequest {
  QString Title;
  QString InitialDir;
  QString FileName;    // proposed name
  QString Filter;      // "desc|*.a|desc|*.b;*.c"
  int FilterIndex = 1; // 1-based; updated with the chosen filter
  QString DefaultExt;  // without the dot
  bool OverwritePrompt = false;
};

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // True and Request.FileName (absolute) and FilterIndex set when the user chose a file.
  virtual bool OpenFile(QWidget *Parent, TFileDialogRequest &Request) = 0;
  virtual bool SaveFile(QWidget *Parent, TFileDialogRequest &Request) = 0;
  // The full colour dialog starting at Color; false when cancelled.
  virtual bool PickColor(QWidget *Parent, QColor &Color) = 0;
};

class TQtDialogs : public IDialogs {
public:
  bool OpenFile(QWidget *Parent, TFileDialogRequest &Request) override;
  bool SaveFile(QWidget *Parent, TFileDialogRequest &Request) override;
  bool PickColor(QWidget *Parent, QColor &Color) override;
};

IDialogs &Dialogs();
void SetDialogs(IDialogs *D); // not owned; null returns to the Qt dialogs

// "desc|*.a|desc2|*.b;*.c" as Qt name filters ("desc (*.a)", "desc2 (*.b *.c)"); a description
// that already ends with its patterns in parentheses is kept as it is.
QStringList VclFilterToQt(const QString &Filter);
// The file name with DefaultExt appended when it has no extension.
QString WithDefaultExt(const QString &FileName, const QString &DefaultExt);
// The extension a name without one takes under filter Index (1-based) of Filter: DefaultExt
// when that filter's patterns name "*.DefaultExt" or there is no such filter, else none (a
// filter such as "All Files (*)" keeps a name without an extension as it is).
QString DefaultExtUnderFilter(const QString &Filter, int Index, const QString &DefaultExt);
// The name the dialog chose, with the extension its chosen filter calls for.
QString ChosenFileName(const TFileDialogRequest &Request);
// The name a save dialog offers after its filter changed to Index: Name with ".DefaultExt"
// under a filter that calls for it, without it under one that does not.
QString NameUnderFilter(const QString &Name, const QString &Filter, int Index, const QString &DefaultExt);
