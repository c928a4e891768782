// Printing with real fonts: the sample publication's tables page and a long document written
// to PDF offscreen, and a printed page painted into an image.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

constexpr int32_t Dpi = 300;

int32_t MMToDots(int32_t MM) { return static_cast<int32_t>(int64_t{MM} * Dpi * 10 / 254); }

struct TQtPrintFixture : ::testing::Test {
  QImage Probe{1, 1, QImage::Format_RGB32};
  std::unique_ptr<TQtCanvas> Measuring;
  TRVStyle Style;
  std::unique_ptr<TRVLayoutRootData> Doc;
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test";
    static char *argv[] = {name, nullptr};
    // One application for the whole run: Qt's font caches do not survive a second one.
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    Measuring = std::make_unique<TQtCanvas>(Probe, Dpi);
    Doc = std::make_unique<TRVLayoutRootData>(&Style, Measuring.get());
    RegisterTableClasses();
  }
  void LoadSample(const std::string &Name) {
    TMemoryStream s(plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/" + Name));
    TColor color = clNone;
    ASSERT_TRUE(Doc->LoadRvf(s, color, nullptr, nullptr));
  }
  // Prints every page of P on paper of W x H mm into a PDF; answers the PDF's bytes.
  QByteArray WritePdf(TRVPrint &P, int32_t W, int32_t H) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    {
      QPdfWriter writer(path);
      writer.setResolution(Dpi);
      writer.setPageSize(QPageSize(QSizeF(W, H), QPageSize::Millimeter));
      writer.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter painter(&writer);
      TQtCanvas canvas(painter, {MMToDots(W), MMToDots(H)}, Dpi);
      P.FormatPages(canvas, MMToDots(W), MMToDots(H));
      for (int32_t n = 1; n <= P.PagesCount(); ++n) {
        if (n > 1) writer.newPage();
        P.DrawPage(n, canvas);
      }
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
};

int PdfPageCount(const QByteArray &Pdf) {
  return static_cast<int>(Pdf.count("/Type /Page\n") + Pdf.count("/Type /Page\r") + Pdf.count("/Type /Page "));
}

TEST_F(TQtPrintFixture, TheTablesPageOfTheSamplePrintsOnOnePageOrSplitsBetweenRows) {
  LoadSample("planting.rvf");
  TRVPrint p;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  // A5 holds the whole page; on a small card the table is split between its rows.
  EXPECT_EQ(p.FormatPages(*Measuring, MMToDots(148), MMToDots(210)), 1);
  const QByteArray a5 = WritePdf(p, 148, 210);
  EXPECT_TRUE(a5.startsWith("%PDF"));
  EXPECT_EQ(PdfPageCount(a5), 1);
  const int32_t small = p.FormatPages(*Measuring, MMToDots(100), MMToDots(80));
  EXPECT_GE(small, 2);
  const TRVPrintPage &first = p.Pages().front();
  EXPECT_GE(first.LastPart, 0) << "the table's first rows end the first page";
  EXPECT_EQ(PdfPageCount(WritePdf(p, 100, 80)), small);
}

TEST_F(TQtPrintFixture, ALongDocumentGivesAMultiPagePdf) {
  for (int i = 0; i < 200; ++i) Doc->AddTextRaw("Line " + std::to_string(i) + " of a long printed document.", 0, {}, 0);
  TRVPrint p;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  const QByteArray pdf = WritePdf(p, 148, 210);
  EXPECT_GT(p.PagesCount(), 2);
  EXPECT_EQ(PdfPageCount(pdf), p.PagesCount());
  // Every line is printed once: the pages follow each other without gaps or repeats.
  for (int32_t n = 1; n < p.PagesCount(); ++n) EXPECT_EQ(p.Pages()[n].FirstDrawItem, p.Pages()[n - 1].LastDrawItem + 1);
  EXPECT_EQ(p.Pages().back().LastDrawItem, p.Document()->DrawLines.Count() - 1);
}

TEST_F(TQtPrintFixture, APrintedPageInAnImageShowsTheTextInsideTheMargins) {
  LoadSample("planting.rvf");
  TRVPrint p;
  p.TransparentBackground = true;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  const int32_t w = MMToDots(148), h = MMToDots(210);
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    TQtCanvas canvas(image, Dpi);
    ASSERT_EQ(p.FormatPages(canvas, w, h), 1);
    p.DrawPage(1, canvas);
  }
  // Ink only inside the 20 mm margins; the table's first row has its green cells.
  const int32_t margin = MMToDots(20);
  int inkOutside = 0, inkInside = 0, green = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const QRgb c = image.pixel(x, y);
      if (c == qRgb(255, 255, 255)) continue;
      const bool inside = x >= margin && x < w - margin && y >= margin && y < h - margin;
      (inside ? inkInside : inkOutside)++;
      if (c == qRgb(0xD8, 0xEE, 0xD8)) ++green;
    }
  EXPECT_EQ(inkOutside, 0);
  EXPECT_GT(inkInside, 1000);
  EXPECT_GT(green, 1000);
}

} // namespace
