// The print preview control: one page of a formatted print job at a time, zoomed, on a grey desk
// with the page's shadow, scrolling when the page is larger than the control.
#include "app/RVPrintPreview.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/print/RVPrint.h"

TRVPrintPreview::TRVPrintPreview(QWidget *Parent) : QAbstractScrollArea(Parent) {
  // The viewport is not auto-filled because paintEvent fills it grey itself.
  viewport()->setAutoFillBackground(false);
}

void TRVPrintPreview::SetRVPrint(TRVPrint *Print) {
  FPrint = Print;
  PagesChanged();
}

void TRVPrintPreview::PagesChanged() {
  FPageNo = 1;
  // Zero never equals a 1-based page number, so the next paint redraws the cached image.
  FImagePage = 0;
  FPageImage = QImage();
  UpdateBars();
  viewport()->update();
}

// A null job has 0 pages.
int32_t TRVPrintPreview::PagesCount() const { return FPrint ? FPrint->PagesCount() : 0; }

void TRVPrintPreview::SetPageNo(int32_t Value) {
  // With 0 pages the upper bound is max(0,1)=1, so the page stays 1. With 5 pages, Next from 5
  // asks for 6, which clamps to 5, and the method returns without a repaint.
  Value = std::clamp(Value, 1, std::max(PagesCount(), 1));
  if (Value == FPageNo) return;
  FPageNo = Value;
  viewport()->update();
}

void TRVPrintPreview::Last() { SetPageNo(PagesCount()); }

void TRVPrintPreview::SetZoomPercent(int32_t Value) {
  Value = std::clamp(Value, 10, 500);
  if (Value == FZoom) return;
  FZoom = Value;
  // The zoom changes the scaled page size, so the scroll ranges must be reset. The cached image
  // stays valid because it is at the job's resolution.
  UpdateBars();
  viewport()->update();
}

QSize TRVPrintPreview::ScaledPageSize() const {
  if (!FPrint || PagesCount() == 0) return {};
  const TSize page = FPrint->PageSize();
  // Suppose the job is at 300 ppi and zoom is 100%: k=0.32, and a 2480-pixel width gives
  // 793.6+0.5, truncated to 794. The max guards against dividing by zero, and each side is at
  // least 1.
  const double k = FZoom / 100.0 * 96.0 / std::max(PagePixelsPerInch, 1);
  return {std::max(1, static_cast<int>(page.cx * k + 0.5)), std::max(1, static_cast<int>(page.cy * k + 0.5))};
}

void TRVPrintPreview::UpdateBars() {
  const QSize page = ScaledPageSize();
  const QSize view = viewport()->size();
  // The range is how far the page plus both margins exceeds the viewport. For example, 794+20 on a
  // 600-wide view gives 214, and it is 0 when the page fits.
  horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * Margin - view.width()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setRange(0, std::max(0, page.height() + 2 * Margin - view.height()));
  verticalScrollBar()->setPageStep(view.height());
}

QRect TRVPrintPreview::PageRect() const {
  const QSize page = ScaledPageSize();
  if (page.isEmpty()) return {};
  const QSize view = viewport()->size();
  // Centred while it fits, else from the margin, moved by the scroll position.
  const int x = page.width() + 2 * Margin <= view.width() ? (view.width() - page.width()) / 2
                                                          : Margin - horizontalScrollBar()->value();
  const int y = page.height() + 2 * Margin <= view.height() ? (view.height() - page.height()) / 2
                                                            : Margin - verticalScrollBar()->value();
  return {QPoint(x, y), page};
}

void TRVPrintPreview::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
  const QRect r = PageRect();
  if (r.isEmpty()) return;
  // The job draws a page only when the shown page changed or nothing is cached. It draws at full
  // job resolution, and drawImage scales the result to r.
  if (FImagePage != FPageNo || FPageImage.isNull()) {
    const TSize size = FPrint->PageSize();
    FPageImage = QImage(size.cx, size.cy, QImage::Format_RGB32);
    FPageImage.fill(Qt::white);
    {
      TQtCanvas canvas(FPageImage, PagePixelsPerInch);
      FPrint->DrawPage(FPageNo, canvas);
    }
    FImagePage = FPageNo;
  }
  // The shadow is drawn first and offset 3 pixels, so the page covers all of it except a strip on
  // the right and bottom.
  painter.fillRect(r.translated(3, 3), QColor(64, 64, 64));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(r, FPageImage);
  painter.setPen(Qt::black);
  // A 1-pixel outline would extend one pixel past the right and bottom, so shrinking by one keeps
  // it inside r.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
}

void TRVPrintPreview::resizeEvent(QResizeEvent *Event) {
  QAbstractScrollArea::resizeEvent(Event);
  // The viewport's size changed, which changes how far the page overhangs it.
  UpdateBars();
}

// PageRect reads the scroll values directly, so a repaint is all that is needed and the deltas go
// unused.
void TRVPrintPreview::scrollContentsBy(int, int) { viewport()->update(); }
