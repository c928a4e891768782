// Printing to a PDF file through a file of this process's own and the atomic writer, so that a
// failed or empty print never leaves a truncated file where the old one was, and nothing is made
// or opened by name in a folder that others can change.
#include "app/PdfPrintFile.h"

#include <QPrinter>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/AtomicFile.h"

namespace {

// An anonymous file of this process's, with no name in any folder (memfd), closed with its
// holder. The printer reaches it through "/proc/self/fd/N", a name no other process can change.
class TPrivatePrintFile {
public:
  TPrivatePrintFile() : FFd(::memfd_create("fmprint", MFD_CLOEXEC)), FError(FFd < 0 ? errno : 0) {}
  ~TPrivatePrintFile() {
    if (FFd >= 0) ::close(FFd);
  }
  TPrivatePrintFile(const TPrivatePrintFile &) = delete;
  TPrivatePrintFile &operator=(const TPrivatePrintFile &) = delete;

  // The name the printer opens; empty (Reason set) when the file could not be made or that name
  // does not reach it.
  QString Name(QString &Reason) const {
    if (FFd < 0) {
      Reason = QString::fromLocal8Bit(std::strerror(FError));
      return {};
    }
    const QString name = QString("/proc/self/fd/%1").arg(FFd);
    struct stat mine {};
    struct stat named {};
    if (::fstat(FFd, &mine) != 0 || ::stat(name.toLocal8Bit().constData(), &named) != 0) {
      Reason = QString::fromLocal8Bit(std::strerror(errno));
      return {};
    }
    if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
      Reason = "The printer's file cannot be reached";
      return {};
    }
    return name;
  }

  // What the printer wrote, read through the descriptor kept open.
  QByteArray Bytes() const {
    QByteArray out;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(FFd, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, n);
      at += n;
    }
    return out;
  }

private:
  int FFd;
  int FError; // why the file could not be made
};

} // namespace

bool PrintPdfFile(const QPrinter &Printer, const std::function<bool(QPrinter &)> &Print, QString &Error) {
  const QString pdf = Printer.outputFileName();
  // The file is checked as the writer checks it before anything is printed: a link the writer
  // does not follow, or a target that is not a regular file, refuses the print with the
  // writer's message.
  if (!CheckWriteTarget(pdf, &Error)) return false;
  const TPrivatePrintFile file;
  QString reason;
  const QString name = file.Name(reason);
  if (name.isEmpty()) {
    Error = QString("Cannot write file \"%1\". %2").arg(pdf, reason);
    return false;
  }
  {
    // A printer of its own for each file: the PDF writer drops everything after one failed
    // write, also in later jobs of the same printer.
    QPrinter job(QPrinter::HighResolution);
    job.setOutputFormat(QPrinter::PdfFormat);
    job.setOutputFileName(name);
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
  const QByteArray bytes = file.Bytes();
  // A file cut short by a full disk lacks the trailer the writer ends with.
  if (!bytes.trimmed().endsWith("%%EOF")) {
    Error = QString("Cannot write file \"%1\". The printed pages could not be written completely").arg(pdf);
    return false;
  }
  return WriteFileAtomically(pdf, bytes, &Error);
}
