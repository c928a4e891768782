// The print preview control offscreen (the page of a formatted job on the desk, page stepping
// kept within the job, the zoom scaling and scrolling the page) and the scheme-look rich-text
// editor (one-pixel scroll steps) and print preview: their rings and corner on the pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <memory>
#include <string>

#include "app/RVPrintPreview.h"
#include "app/ZerbRichPane.h"
#include "controls/SchemeForm.h"
#include "platform/gfx/QtCanvas.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

// Lines of text formatted for pages of Width x Height pixels at 96 dpi.
struct TJob {
  QImage Measure{10, 10, QImage::Format_RGB32};
  TQtCanvas Canvas{Measure, 96};
  TRVStyle Style;
  TRVLayoutRootData Doc{&Style, &Canvas};
  TRVPrint Print;
  QImage PageImage;
  std::unique_ptr<TQtCanvas> PageCanvas;
  int32_t Pages = 0;
  TJob(int Lines, int Width, int Height) : PageImage(Width, Height, QImage::Format_RGB32) {
    for (int i = 0; i < Lines; ++i) Doc.AddTextRaw("printed line " + std::to_string(i), 0, {}, 0);
    Print.LeftMarginMM = Print.TopMarginMM = Print.RightMarginMM = Print.BottomMarginMM = 5;
    EXPECT_TRUE(Print.AssignSource(Doc, Style));
    PageCanvas = std::make_unique<TQtCanvas>(PageImage, 96);
    Pages = Print.FormatPages(*PageCanvas, Width, Height);
  }
};

bool HasDarkPixel(const QImage &Img, const QRect &R) {
  const QRect r = R.intersected(Img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(Img.pixel(x, y)) < 100) return true;
  return false;
}

void ExpectRings(const QImage &Img) {
  const int w = Img.width() - 1, h = Img.height() - 1;
  EXPECT_EQ(Img.pixelColor(0, 0), ToQColor(SchemeColor(scBtnShadow)));
  EXPECT_EQ(Img.pixelColor(w, h), ToQColor(SchemeColor(scBtnHighlight)));
  EXPECT_EQ(Img.pixelColor(1, 1), ToQColor(SchemeColor(scBase)));
  EXPECT_EQ(Img.pixelColor(w - 1, h - 1), ToQColor(SchemeColor(scBase)));
}

TEST(PrintPreview, ShowsThePagesOfAJobAndStepsAndZooms) {
  TJob job(40, 300, 200);
  ASSERT_GT(job.Pages, 2);
  TRVPrintPreview preview;
  preview.resize(500, 400);
  preview.show();
  EXPECT_EQ(preview.PagesCount(), 0);
  EXPECT_TRUE(preview.PageRect().isEmpty());
  preview.SetRVPrint(&job.Print);
  QApplication::processEvents();
  EXPECT_EQ(preview.PagesCount(), job.Pages);
  const QRect page = preview.PageRect();
  EXPECT_EQ(page.size(), QSize(300, 200));
  QImage img = preview.viewport()->grab().toImage();
  EXPECT_EQ(img.pixelColor(2, 2), QColor(128, 128, 128));      // the desk
  EXPECT_TRUE(HasDarkPixel(img, page.adjusted(2, 2, -2, -2))); // the printed text
  const QImage first = img.copy(page);
  // Steps stay within the job's pages.
  preview.Next();
  EXPECT_EQ(preview.PageNo(), 2);
  EXPECT_NE(preview.viewport()->grab().toImage().copy(page), first);
  preview.Last();
  EXPECT_EQ(preview.PageNo(), job.Pages);
  preview.Next();
  EXPECT_EQ(preview.PageNo(), job.Pages);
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

TEST(ZerbRichPaneEdit, ScrollsByOnePixelInsideSchemeRings) {
  TRVStyle style;
  TzerbRichPaneEdit edit;
  edit.Style = &style;
  EXPECT_EQ(edit.VSmallStep(), 1);
  for (int i = 0; i < 60; ++i) edit.RVData().AddTextRaw("line " + std::to_string(i), 0, {}, 0);
  edit.resize(140, 90);
  edit.show();
  edit.Format();
  QApplication::processEvents();
  ExpectRings(edit.grab().toImage());
  // One step of the vertical bar is one pixel of the document.
  edit.ScrollToVPos(7);
  EXPECT_EQ(edit.RVData().GetVScrollOffset(), 7);
}

TEST(ZerbRVPrintPreview, ShowsThePageInsideSchemeRings) {
  TJob job(1, 200, 150);
  ASSERT_EQ(job.Pages, 1);
  TzerbRVPrintPreview preview;
  preview.SetRVPrint(&job.Print);
  preview.resize(300, 250);
  preview.show();
  QApplication::processEvents();
  const QImage img = preview.grab().toImage();
  ExpectRings(img);
  // The white page stands inside the rings.
  const QRect page = preview.PageRect().translated(preview.viewport()->pos());
  EXPECT_EQ(img.pixelColor(page.center().x(), page.bottom() - 3), QColor(Qt::white));
}

} // namespace
