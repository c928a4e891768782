// The reader's choice of a PDF file to print to, checked as the atomic writer checks its target.
#include "app/PdfPrintDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ufmDynaMess.h"
#include "platform/ui/AtomicFile.h"
#include "platform/ui/Dialogs.h"

TPdfPrintDialog::TPdfPrintDialog(int Pages, QWidget *Parent) : QDialog(Parent) {
  setWindowTitle("Print to PDF File");
  const int pages = std::max(1, Pages);

  FileEdit = new QLineEdit(this);
  FileEdit->setObjectName("fileName");
  FileEdit->setMinimumWidth(320);
  BrowseButton = new QPushButton("&Browse...", this);
  BrowseButton->setAutoDefault(false);
  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(FileEdit, 1);
  fileRow->addWidget(BrowseButton);

  AllPages = new QRadioButton("&All pages", this);
  PageRange = new QRadioButton("Pages f&rom", this);
  FromPage = new QSpinBox(this);
  ToPage = new QSpinBox(this);
  for (QSpinBox *s : {FromPage, ToPage}) s->setRange(1, pages);
  FromPage->setValue(1);
  ToPage->setValue(pages);
  AllPages->setChecked(true);
  auto *rangeRow = new QHBoxLayout;
  rangeRow->addWidget(PageRange);
  rangeRow->addWidget(FromPage);
  auto *toLabel = new QLabel("&to", this);
  toLabel->setBuddy(ToPage);
  rangeRow->addWidget(toLabel);
  rangeRow->addWidget(ToPage);
  rangeRow->addStretch(1);
  auto *range = new QGroupBox(QString("Pages (%1 in all)").arg(pages), this);
  auto *rangeBox = new QVBoxLayout(range);
  rangeBox->addWidget(AllPages);
  rangeBox->addLayout(rangeRow);

  Copies = new QSpinBox(this);
  Copies->setRange(1, 999);
  Copies->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Collate = new QCheckBox("Co&llate", this);
  Collate->setObjectName("collate");
  Collate->setChecked(true);
  auto *copiesRow = new QHBoxLayout;
  copiesRow->addWidget(Copies);
  copiesRow->addSpacing(12);
  copiesRow->addWidget(Collate);
  copiesRow->addStretch(1);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Each control answers its own access key: the buttons' texts are set here, not left to the
  // platform's (whose Cancel may have none, or share one).
  Buttons->button(QDialogButtonBox::Ok)->setText("&Print");
  Buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");

  auto *form = new QFormLayout;
  auto *fileLabel = new QLabel("&File:", this);
  fileLabel->setBuddy(FileEdit);
  form->addRow(fileLabel, fileRow);
  auto *copiesLabel = new QLabel("C&opies:", this);
  copiesLabel->setBuddy(Copies);
  form->addRow(copiesLabel, copiesRow);
  auto *all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(range);
  all->addWidget(Buttons);

  // A range is edited where it is chosen; its ends stay in order.
  const auto enableRange = [this] {
    FromPage->setEnabled(PageRange->isChecked());
    ToPage->setEnabled(PageRange->isChecked());
  };
  connect(PageRange, &QRadioButton::toggled, this, enableRange);
  enableRange();
  connect(FromPage, &QSpinBox::valueChanged, this, [this](int V) {
    if (ToPage->value() < V) ToPage->setValue(V);
  });
  connect(ToPage, &QSpinBox::valueChanged, this, [this](int V) {
    if (FromPage->value() > V) FromPage->setValue(V);
  });
  // Nothing to print to without a name.
  connect(FileEdit, &QLineEdit::textChanged, this,
          [this](const QString &T) { Buttons->button(QDialogButtonBox::Ok)->setEnabled(!T.isEmpty()); });
  connect(BrowseButton, &QPushButton::clicked, this, &TPdfPrintDialog::Browse);
  connect(Buttons, &QDialogButtonBox::accepted, this, &TPdfPrintDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TPdfPrintDialog::reject);
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  // Tab follows the screen, top to bottom and left to right; the controls were made in
  // another order.
  QWidget *chain[] = {FileEdit,
                      BrowseButton,
                      Copies,
                      Collate,
                      AllPages,
                      PageRange,
                      FromPage,
                      ToPage,
                      Buttons->button(QDialogButtonBox::Ok),
                      Buttons->button(QDialogButtonBox::Cancel)};
  for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
  FileEdit->setFocus();
}

QString TPdfPrintDialog::AbsoluteName(const QString &Name) {
  if (Name.isEmpty() || QDir::isAbsolutePath(Name)) return Name;
  return QDir::homePath() + "/" + Name;
}

void TPdfPrintDialog::SetFileName(const QString &Name) { FileEdit->setText(Name); }

void TPdfPrintDialog::TakeSettings(const QPrinter &Printer) {
  const bool range = Printer.printRange() == QPrinter::PageRange;
  (range ? PageRange : AllPages)->setChecked(true);
  if (range) {
    ToPage->setValue(Printer.toPage());
    FromPage->setValue(Printer.fromPage());
  }
  Copies->setValue(std::max(1, Printer.copyCount()));
  Collate->setChecked(Printer.collateCopies());
}

void TPdfPrintDialog::GiveSettings(QPrinter &Printer) const {
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(FFileName);
  if (PageRange->isChecked()) {
    Printer.setPrintRange(QPrinter::PageRange);
    Printer.setFromTo(FromPage->value(), ToPage->value());
  } else {
    Printer.setPrintRange(QPrinter::AllPages);
    Printer.setFromTo(0, 0);
  }
  Printer.setCopyCount(Copies->value());
  Printer.setCollateCopies(Collate->isChecked());
}

void TPdfPrintDialog::Browse() {
  TFileDialogRequest r;
  r.Title = "Print to PDF File";
  const QFileInfo typed(AbsoluteName(FileEdit->text()));
  r.InitialDir = typed.absolutePath();
  r.FileName = typed.fileName();
  r.Filter = "PDF files (*.pdf)|*.pdf|All files|*";
  r.DefaultExt = "pdf";
  // Replacing a file is asked when the print is confirmed.
  r.OverwritePrompt = false;
  if (Dialogs().SaveFile(this, r)) FileEdit->setText(ChosenFileName(r));
}

void TPdfPrintDialog::accept() {
  const QString name = AbsoluteName(FileEdit->text());
  if (name.isEmpty()) return;
  // The name is checked as the writer will check it; nothing is made or opened here, so a link
  // or a FIFO put in its place is refused without being followed or waited on.
  QString error;
  bool exists = false;
  if (!CheckWriteTarget(name, &error, &exists)) {
    ShowMessageBox(1, error);
    FileEdit->setFocus();
    return;
  }
  if (exists) {
    QMessageBox question(QMessageBox::Question, windowTitle(),
                         QString("\"%1\" already exists.\nDo you want to replace it?").arg(name),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) {
      FileEdit->setFocus();
      return;
    }
  }
  FFileName = name;
  QDialog::accept();
}
