#pragma once
// The reader's own choice of a PDF file to print to: the file's name, the pages, the copies and
// whether they are collated. Every control has an access key of its own.
// The name is only looked at, never opened: on OK it is checked as the atomic writer checks its
// target (CheckWriteTarget), and a name the writer would refuse keeps the dialog open with the
// writer's message.
#include <QDialog>
#include <QPrinter>
#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TPdfPrintDialog : public QDialog {
  Q_OBJECT
public:
  // Pages: the pages the note prints on (at least 1).
  TPdfPrintDialog(int Pages, QWidget *Parent = nullptr);

  // The name offered; a relative name is taken in the home folder.
  void SetFileName(const QString &Name);
  // The accepted file, absolute.
  QString FileName() const { return FFileName; }
  // Takes the range, the copies and their collation from Printer (a selection or the current
  // page: all pages), and gives the chosen ones back.
  void TakeSettings(const QPrinter &Printer);
  void GiveSettings(QPrinter &Printer) const;

  // The file name as given: absolute, or relative to the home folder.
  static QString AbsoluteName(const QString &Name);

  void accept() override;

  QLineEdit *FileEdit;
  QPushButton *BrowseButton;
  QRadioButton *AllPages, *PageRange;
  QSpinBox *FromPage, *ToPage, *Copies;
  // Checked: whole copies one after another (1, 2, 3, 1, 2, 3); else each page's copies
  // together (1, 1, 2, 2, 3, 3).
  QCheckBox *Collate;
  QDialogButtonBox *Buttons;

private:
  void Browse();
  QString FFileName;
};
