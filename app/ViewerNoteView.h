#pragma once
// The note view over the viewer control: bodies load into the viewer's document (tables and
// the controls notes embed are known to the reader), text styles are scaled by the zoom,
// links report their target text and checkpoints scroll into view.
#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/NoteView.h"
#include "richdoc/model/RVStyle.h"

class TRichPane;
class TRVRTFReaderProperties;
class TRVPrint;
class TQtCanvas;
class QImage;
class TCustomRVData;
class TControl;

class TViewerNoteView : public INoteView {
public:
  explicit TViewerNoteView(QWidget *Parent);
  ~TViewerNoteView() override;
  QWidget *Widget() override;
  TRichPane &Viewer() { return *FPane; }
  TRVStyle &Style() { return *FStyle; }
  void ClearDocument() override;
  void ShowTextWithRule(const QString &Above, const QString &Below) override;
  bool LoadBody(const std::string &Body, TBodyFormat Format) override;
  std::string LoadProblem() const override { return FLoadProblem; }
  void SetSelectionAllowed(bool Allowed) override;
  bool SelectionAllowed() const override { return FSelectionAllowed; }
  QString Text() const override;
  // Counted over the items of the shown document (table cells are not entered).
  TDocumentFigures Figures() const override;
  bool FindText(const QString &Text, const TFindOptions &Options) override;
  // The draw items the selection covers, in the document that holds it (a table cell where a
  // search found its text).
  QRect SelectionScreenRect() const override;
  void SetZoom(int Percent) override { FZoom = Percent; }
  void SetImageList(TCustomImageList *List) override { FImages = List; }
  int VPos() const override;
  int MaxVPos() const override;
  int ViewHeight() const override;
  void ScrollToVPos(int Pos) override;
  void ScrollVBySteps(int Units) override;
  bool ScrollToCheckpoint(const QString &Name) override;
  void CopySelection() override;
  void SelectAll() override;
  void ClearSelection() override;
  int PreparePrint(QPrinter &Printer) override;
  bool PrintHasRoom(const QPrinter &Printer) const override;
  bool Print(QPrinter &Printer) override;
  // The printed copy of the last PreparePrint (null before, and once another body loads).
  TRVPrint *Printing() { return FPrint.get(); }

  // The target text of a link item: its Tag text, or its own text when the Tag is empty.
  static QString LinkTarget(TCustomRVData &Document, int32_t ItemNo);

private:
  std::unique_ptr<TRVStyle> FStyle;
  std::string FLoadProblem;
  std::unique_ptr<TRVRTFReaderProperties> FRtfProps; // RTF note bodies read through these settings
  TRichPane *FPane;
  QPointer<QWidget> FPaneWidget; // FPane while it exists
  int FZoom = 100;
  TCustomImageList *FImages = nullptr; // the window's, for bullets and hotspots
  bool FSelectionAllowed = true;
  // Printing: the copy formatted for the printer and the canvas it measures on.
  std::unique_ptr<TRVPrint> FPrint;
  std::unique_ptr<QImage> FPrintProbe;
  std::unique_ptr<TQtCanvas> FPrintCanvas;
  void DropPrint();
  void Jump(int32_t Id);
  void ItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &Hint);
  void ControlAction(int32_t Action, TControl *Control);
};
