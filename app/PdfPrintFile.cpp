// Printing to a PDF file through a temporary file and the atomic writer, so that a failed or
// empty print never leaves a truncated file where the old one was.
#include "app/PdfPrintFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryFile>

#include "platform/ui/AtomicFile.h"

bool PrintPdfFile(const QPrinter &Printer, const std::function<bool(QPrinter &)> &Print, QString &Error) {
  const QString pdf = Printer.outputFileName();
  QTemporaryFile tmp(QFileInfo(pdf).absolutePath() + "/.fmprint-XXXXXX.pdf");
  if (!tmp.open()) {
    Error = QString("Cannot write file \"%1\". %2").arg(pdf, tmp.errorString());
    return false;
  }
  {
    // A printer of its own for each file: the PDF writer drops everything after one failed
    // write, also in later jobs of the same printer.
    QPrinter job(QPrinter::HighResolution);
    job.setOutputFormat(QPrinter::PdfFormat);
    job.setOutputFileName(tmp.fileName());
    job.setResolution(Printer.resolution());
    job.setPageLayout(Printer.pageLayout());
    job.setFullPage(Printer.fullPage());
    job.setDocName(Printer.docName());
    job.setCreator(Printer.creator());
    job.setPdfVersion(Printer.pdfVersion());
    job.setColorMode(Printer.colorMode());
    job.setPageOrder(Printer.pageOrder());
    job.setPrintRange(Printer.printRange());
    job.setFromTo(Printer.fromPage(), Printer.toPage());
    job.setCopyCount(Printer.copyCount());
    job.setCollateCopies(Printer.collateCopies());
    if (!Print(job)) return false;
  }
  QFile printed(tmp.fileName());
  const QByteArray bytes = printed.open(QIODevice::ReadOnly) ? printed.readAll() : QByteArray();
  // A file cut short by a full disk lacks the trailer the writer ends with.
  if (!bytes.trimmed().endsWith("%%EOF")) {
    Error = QString("Cannot write file \"%1\". The printed pages could not be written completely").arg(pdf);
    return false;
  }
  return WriteFileAtomically(pdf, bytes, &Error);
}
