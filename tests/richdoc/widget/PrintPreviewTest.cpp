// The print preview control offscreen: the page of a formatted job drawn on the desk, page
// stepping kept within the job, the zoom scaling the page and scrolling it when it is larger
// than the control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/widget/RVPrintPreview.h"

namespace {

bool HasDarkPixel(const QImage &Img, const QRect &R) {
  const QRect r = R.intersected(Img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(Img.pixel(x, y)) < 100) return true;
  return false;
}

TEST(PrintPreview, ShowsThePagesOfAJobAndStepsAndZooms) {
  QImage measure(10, 10, QImage::Format_RGB32);
  TQtCanvas canvas(measure, 96);
  TRVStyle style;
  TRVLayoutRootData doc(&style, &canvas);
  for (int i = 0; i < 40; ++i) doc.AddTextRaw("printed line " + std::to_string(i), 0, {}, 0);
  TRVPrint job;
  job.LeftMarginMM = job.TopMarginMM = job.RightMarginMM = job.BottomMarginMM = 5;
  ASSERT_TRUE(job.AssignSource(doc, style));
  QImage pageCanvas(300, 200, QImage::Format_RGB32);
  TQtCanvas pc(pageCanvas, 96);
  const int32_t pages = job.FormatPages(pc, 300, 200);
  ASSERT_GT(pages, 2);

  TRVPrintPreview preview;
  preview.resize(500, 400);
  preview.show();
  EXPECT_EQ(preview.PagesCount(), 0);
  EXPECT_TRUE(preview.PageRect().isEmpty());
  preview.SetRVPrint(&job);
  QApplication::processEvents();
  EXPECT_EQ(preview.PagesCount(), pages);
  const QRect page = preview.PageRect();
  EXPECT_EQ(page.size(), QSize(300, 200));
  QImage img = preview.viewport()->grab().toImage();
  EXPECT_EQ(img.pixelColor(2, 2), QColor(128, 128, 128)); // the desk
  EXPECT_TRUE(HasDarkPixel(img, page.adjusted(2, 2, -2, -2))); // the printed text
  const QImage first = img.copy(page);
  // Steps stay within the job's pages.
  preview.Next();
  EXPECT_EQ(preview.PageNo(), 2);
  EXPECT_NE(preview.viewport()->grab().toImage().copy(page), first);
  preview.Last();
  EXPECT_EQ(preview.PageNo(), pages);
  preview.Next();
  EXPECT_EQ(preview.PageNo(), pages);
  preview.SetPageNo(-3);
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(preview.viewport()->grab().toImage().copy(page), first);
  // Twice the size: larger than the control, so it scrolls.
  preview.SetZoomPercent(200);
  EXPECT_EQ(preview.PageRect().size(), QSize(600, 400));
  EXPECT_GT(preview.horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(preview.verticalScrollBar()->maximum(), 0);
  preview.SetZoomPercent(5000);
  EXPECT_EQ(preview.ZoomPercent(), 500);
}

} // namespace
