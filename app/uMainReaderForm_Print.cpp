// The main window's printing: the printer (a PDF file without one), the print dialog over the
// note's pages, and the page setup.
#include "app/uMainReaderForm.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "app/NotesTree.h"
#include "app/PdfPrintDialog.h"
#include "app/PdfPrintFile.h"
#include "app/ReaderTexts.h"
#include "app/ufmDynaMess.h"

namespace {
constexpr const char *SPrintJobTitle = "eBook printing";
// The margins every page is printed with (those of the document printer), in millimetres.
const QMarginsF PrintMargins(20, 20, 20, 20);
} // namespace

// ---------------------------------------------------------------- printing

QPrinter &TMainReaderForm::Printer() {
  if (!FPrinter) {
    FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (QPrinterInfo::availablePrinters().isEmpty()) {
      // Without a printer the pages go to a PDF file.
      FPrinter->setOutputFormat(QPrinter::PdfFormat);
      const QString dir = QDir::homePath();
      FPrinter->setOutputFileName(dir + "/" + SPrintJobTitle + ".pdf");
    }
  }
  return *FPrinter;
}

void TMainReaderForm::MMButton13Click() {
  CompleteNotesTree();
  TNoteNode *n = NoteOf(vstNotes->FocusedNode());
  if (!n || ShownNoteId() != n->Data.NoteId) return;
  // A note that does not print says so rather than doing nothing visible.
  if (n->Data.NoteType != ntRichText) {
    ShowMessageBox(2, SPrintTextPagesOnly);
    return;
  }
  QPrinter &printer = Printer();
  printer.setDocName(SPrintJobTitle);
  printer.setPageMargins(PrintMargins, QPageLayout::Millimeter);
  printer.setPrintRange(QPrinter::AllPages);
  printer.setFromTo(0, 0);
  // Paper no larger than its margins has nowhere to print: said before the dialog, and again
  // after it when the paper chosen there has no room; nothing is printed or written.
  if (!FNoteView->PrintHasRoom(printer)) {
    ShowMessageBox(1, SPrintNoRoom);
    return;
  }
  // The document is formatted for the printer first: the dialog offers its pages (an empty
  // note prints one blank page; a note that cannot be laid out says so and prints nothing).
  const int prepared = FNoteView->PreparePrint(printer);
  if (prepared < 0) {
    ShowMessageBox(1, SPrintNotPrepared);
    return;
  }
  const int pages = qMax(1, prepared);
  const bool accepted = FEnv.AskPrint ? FEnv.AskPrint(printer, this) : AskPrintTarget(printer, pages);
  if (!accepted || printer.printRange() == QPrinter::Selection) return;
  if (!FNoteView->PrintHasRoom(printer)) {
    ShowMessageBox(1, SPrintNoRoom);
    return;
  }
  if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) {
    if (!FNoteView->Print(printer)) ShowMessageBox(1, SPrintNotPrepared);
    return;
  }
  // A PDF file is replaced only by a complete one; a failure is reported.
  QString error;
  if (!PrintPdfFile(
          printer, [this](QPrinter &P) { return FNoteView->Print(P); }, error))
    ShowMessageBox(1, error.isEmpty() ? QString(SPrintNotPrepared) : error);
}

bool TMainReaderForm::AskPrintTarget(QPrinter &P, int Pages) {
  // The system's print dialog serves the installed printers only. Its own file choice would open
  // the named file (following links, and waiting on a FIFO) before any check of ours, so a PDF
  // file is chosen in the reader's dialog, where the name is only looked at.
  if (!QPrinterInfo::availablePrinters().isEmpty()) {
    if (P.outputFormat() == QPrinter::PdfFormat) P.setOutputFormat(QPrinter::NativeFormat);
    QPrintDialog dialog(&P, this);
    dialog.setMinMax(1, Pages);
    // Printing a selection is not offered: the pages are printed whole.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    constexpr int ToPdfFile = 2;
    const QList<QDialogButtonBox *> boxes = dialog.findChildren<QDialogButtonBox *>(Qt::FindDirectChildrenOnly);
    if (!boxes.isEmpty()) {
      QPushButton *pdf = boxes.first()->addButton("PDF &File...", QDialogButtonBox::ActionRole);
      pdf->setObjectName("pdfFile");
      connect(pdf, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(ToPdfFile); });
    }
    const int result = dialog.exec();
    if (result == QDialog::Accepted) return true;
    if (result != ToPdfFile) return false;
  }
  TPdfPrintDialog dialog(Pages, this);
  QString name = FPdfFile;
  if (name.isEmpty() && P.outputFormat() == QPrinter::PdfFormat) name = P.outputFileName();
  if (name.isEmpty()) name = QDir::homePath() + "/" + SPrintJobTitle + ".pdf";
  dialog.SetFileName(name);
  dialog.TakeSettings(P);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GiveSettings(P);
  FPdfFile = dialog.FileName();
  return true;
}

void TMainReaderForm::TBItem81Click() {
  // Paper and orientation are chosen here; the margins are those printing uses, shown but not
  // offered for change.
  QPrinter &printer = Printer();
  printer.setPageMargins(PrintMargins, QPageLayout::Millimeter);
  QPageSetupDialog dialog(&printer, this);
  for (QDoubleSpinBox *field : dialog.findChildren<QDoubleSpinBox *>())
    if (field->objectName().endsWith("Margin")) field->setEnabled(false);
  dialog.exec();
  printer.setPageMargins(PrintMargins, QPageLayout::Millimeter);
}
