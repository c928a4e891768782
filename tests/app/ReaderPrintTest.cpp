// The reader's print command over the document printer: the pages offered, all pages or a
// range, copies, and a selection range that prints nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPrinter>

#include "app/RichViewPane.h"
#include "richdoc/print/RVPrint.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

int PdfPageCount(const QString &Path) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray b = f.readAll();
  return static_cast<int>(b.count("/Type /Page\n") + b.count("/Type /Page\r") + b.count("/Type /Page "));
}

TEST(ReaderPrinting, PrintsTheTablesPageByPageRangesAndCopies) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  struct TCase {
    QPrinter::PrintRange Range;
    int From, To, Copies;
    bool Collate;
    int Pages; // pages of the range; -1 all of them, -2 from the second to the last
  };
  const std::vector<TCase> cases = {
      {QPrinter::AllPages, 0, 0, 1, true, -1},
      {QPrinter::PageRange, 2, 2, 1, true, 1},
      {QPrinter::PageRange, 1, 2, 2, true, 2},
      {QPrinter::PageRange, 1, 2, 2, false, 2},
      {QPrinter::PageRange, 2, 99, 1, true, -2},
      {QPrinter::Selection, 0, 0, 1, true, 0},
  };
  const TCase *current = nullptr;
  QString pdf;
  int copiesPrinted = 1;
  env.AskPrint = [&](QPrinter &P, QWidget *) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(pdf);
    // A small card: the page's table is split between its rows.
    P.setPageSize(QPageSize(QSizeF(100, 80), QPageSize::Millimeter));
    P.setPrintRange(current->Range);
    P.setFromTo(current->From, current->To);
    P.setCopyCount(current->Copies);
    P.setCollateCopies(current->Collate);
    // Copies the printer makes itself are not repeated in the file.
    copiesPrinted = P.supportsMultipleCopies() ? 1 : current->Copies;
    return true;
  };
  TMainReaderForm form(env);
  form.show();
  ProcessEvents();
  form.TBItem9Click();
  for (int i = 0; i < 10 && FocusedTitle(form) != "Planting plan"; ++i) form.TBItem11Click();
  ASSERT_EQ(FocusedTitle(form), "Planting plan");
  auto *viewer = dynamic_cast<TRichViewPane *>(form.RichPane());
  ASSERT_NE(viewer, nullptr);
  for (size_t n = 0; n < cases.size(); ++n) {
    current = &cases[n];
    pdf = w.Dir.filePath(QString("print%1.pdf").arg(n));
    form.MMButton13Click();
    ASSERT_NE(viewer->Printing(), nullptr);
    const int all = viewer->Printing()->PagesCount();
    ASSERT_GE(all, 2) << "the table page does not fit one card";
    const int range = current->Pages == -1 ? all : current->Pages == -2 ? all - 1 : current->Pages;
    if (range == 0) {
      EXPECT_FALSE(QFile::exists(pdf)) << "a selection range prints nothing";
    } else {
      EXPECT_EQ(PdfPageCount(pdf), range * copiesPrinted) << "case " << n;
    }
  }
}

} // namespace
