// The scheme-look rich-text editor (one-pixel scroll steps) and print preview: their rings
// and corner square on the pixels, the editor's scroll step, the preview's page inside.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ZerbRichPane.h"
#include "controls/SchemeForm.h"
#include "platform/gfx/QtCanvas.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

void ExpectRings(const QImage &Img) {
  const int w = Img.width() - 1, h = Img.height() - 1;
  EXPECT_EQ(Img.pixelColor(0, 0), ToQColor(SchemeColor(scBtnShadow)));
  EXPECT_EQ(Img.pixelColor(w, h), ToQColor(SchemeColor(scBtnHighlight)));
  EXPECT_EQ(Img.pixelColor(1, 1), ToQColor(SchemeColor(scBase)));
  EXPECT_EQ(Img.pixelColor(w - 1, h - 1), ToQColor(SchemeColor(scBase)));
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
  QImage measure(10, 10, QImage::Format_RGB32);
  TQtCanvas canvas(measure, 96);
  TRVStyle style;
  TRVLayoutRootData doc(&style, &canvas);
  doc.AddTextRaw("a printed line", 0, {}, 0);
  TRVPrint job;
  ASSERT_TRUE(job.AssignSource(doc, style));
  QImage pageImage(200, 150, QImage::Format_RGB32);
  TQtCanvas pc(pageImage, 96);
  ASSERT_EQ(job.FormatPages(pc, 200, 150), 1);
  TzerbRVPrintPreview preview;
  preview.SetRVPrint(&job);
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
