#pragma once
// The print preview control: one page of a formatted print job at a time, scaled by a zoom
// factor, on a grey desk with the page's shadow; the page scrolls when it is larger than the
// control. The pages are drawn by the job (TRVPrint) at its own resolution.
#include <QAbstractScrollArea>
#include <QImage>
#include <cstdint>

class TRVPrint;

class TRVPrintPreview : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TRVPrintPreview(QWidget *Parent = nullptr);

  // The job shown (not owned; null: an empty desk). Its pages must be formatted; a new job
  // or new pages show page 1 again.
  TRVPrint *RVPrint() const { return FPrint; }
  void SetRVPrint(TRVPrint *Print);
  void PagesChanged();
  // The resolution the job's pages were formatted at (pixels per inch); 100% zoom shows a
  // page at its size on a 96-dpi screen.
  int32_t PagePixelsPerInch = 96;
  // The page shown, 1-based; kept within the job's pages.
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t Value);
  void First() { SetPageNo(1); }
  void Last();
  void Next() { SetPageNo(FPageNo + 1); }
  void Prev() { SetPageNo(FPageNo - 1); }
  int32_t PagesCount() const;
  // Percent, 10..500.
  int32_t ZoomPercent() const { return FZoom; }
  void SetZoomPercent(int32_t Value);
  // Room around the page, in pixels.
  static constexpr int32_t Margin = 10;
  // Where the page stands on the viewport (the page's rectangle, shadow excluded).
  QRect PageRect() const;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void scrollContentsBy(int DX, int DY) override;

private:
  TRVPrint *FPrint = nullptr;
  int32_t FPageNo = 1;
  int32_t FZoom = 100;
  QImage FPageImage; // the shown page at the job's resolution, drawn on demand
  int32_t FImagePage = 0;
  QSize ScaledPageSize() const;
  void UpdateBars();
};
