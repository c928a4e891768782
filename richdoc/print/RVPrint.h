#pragma once
// Printing a rich document: a private copy of the document is formatted for a printer's
// resolution and paper (viewer flags for print composition: no hyperlink areas, no control
// placing, draw items made by the items, exact measuring), split into pages between lines
// (hard page breaks honoured, tall pictures and controls split through their page parts,
// tables split between rows with their heading rows repeated) and drawn page by page onto
// any TCanvas with the colours of a colour mode.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"

// Viewer flags of a document formatted for printing.
uint32_t RVPrintCompositionFlags(uint32_t ViewerFlags);

class TRVPrint;

// The document that is formatted for the printer: a root of its own with no margins, whose
// width is the printable width; its style sheet is the source document's.
class TRVPrintableRVData : public TRVLayoutRootData {
public:
  TRVPrintableRVData(TRVStyle *Style, TCanvas *Canvas, TRVPrint *Owner = nullptr);
  // Embedded controls print with the image the printing component has for them.
  std::unique_ptr<TBitmap> FirePrintComponent(TControl &Control) override;
  // Styles in the copied RVF are those of the shared style sheet: they are not read again.
  TRVFReaderStyleMode GetRVFTextStylesReadMode() override { return rvf_sIgnore; }
  TRVFReaderStyleMode GetRVFParaStylesReadMode() override { return rvf_sIgnore; }

private:
  TRVPrint *FOwner;
};

// One printed page: the draw items FirstDrawItem..LastDrawItem, the document y shown at the
// top of the printable area, and the page parts of split items at its two ends (-1: whole).
struct TRVPrintPage {
  int32_t FirstDrawItem = 0, LastDrawItem = -1;
  int32_t FirstPart = -1, LastPart = -1;
  int32_t DocY = 0;
};

class TRVPrint {
public:
  TRVPrint();
  ~TRVPrint();
  TRVPrint(const TRVPrint &) = delete;
  TRVPrint &operator=(const TRVPrint &) = delete;

  // Page margins in millimetres.
  int32_t LeftMarginMM = 20, TopMarginMM = 20, RightMarginMM = 20, BottomMarginMM = 20;
  // Nothing is painted behind the document (else the background colour fills the page).
  bool TransparentBackground = false;
  TRVColorMode ColorMode = rvcmPrinterColor;
  // The image of an embedded control of the copy (null: the control as the source document
  // showed it when it was assigned, else the copy's own capture).
  std::function<std::unique_ptr<TBitmap>(TControl &Control)> OnPrintComponent;

  // Takes a copy of Document's items; Style (the document's style sheet) is shared and must
  // outlive this object. False when the document could not be copied.
  // BackgroundColor and Background (not owned, may be null) are the document's background.
  bool AssignSource(TCustomRVData &Document, TRVStyle &Style, TColor BackgroundColor = clWindow,
                    const TRVBackground *Background = nullptr);
  // Whether the margins leave room on a page of PageWidth x PageHeight pixels at PpiX x PpiY
  // pixels per inch: a page no wider or no taller than its margins has none.
  bool HasRoom(int32_t PageWidth, int32_t PageHeight, int32_t PpiX, int32_t PpiY) const;
  // Formats the copy for pages of PageWidth x PageHeight pixels of Canvas (at its resolution)
  // and splits it into pages; answers the page count, 0 on a page without room (HasRoom),
  // where nothing is laid out. Canvas is kept for measuring until the next call.
  int32_t FormatPages(TCanvas &Canvas, int32_t PageWidth, int32_t PageHeight);
  int32_t PagesCount() const { return static_cast<int32_t>(FPages.size()); }
  const std::vector<TRVPrintPage> &Pages() const { return FPages; }
  // Draws page PageNo (1-based) with the page's top-left corner at (0, 0) of Canvas.
  void DrawPage(int32_t PageNo, TCanvas &Canvas);
  // The printable area of a page (device pixels) after the last FormatPages.
  TRect ContentRect() const { return FContent; }
  // The page size (device pixels) of the last FormatPages.
  TSize PageSize() const { return {FPageWidth, FPageHeight}; }
  const TRVDeviceScale &DeviceScale() const { return FScale; }
  // The formatted copy (null before AssignSource).
  TRVPrintableRVData *Document() { return FDoc.get(); }
  void Clear();
  // The image a control of the copy prints with: OnPrintComponent's, else the capture of its
  // source control taken when the source was assigned; null when there is neither.
  std::unique_ptr<TBitmap> ComponentImage(TControl &Control);

  // Draws the draw items First..Last of a document formatted for printing, item y less DocY,
  // everything moved by (X, Y); parts as in TRVPrintPage. Cells of tables use it too.
  static void DrawItems(TCustomRVFormattedData &Doc, TCanvas &Canvas, int32_t X, int32_t Y, int32_t First, int32_t Last,
                        int32_t FirstPart, int32_t LastPart, int32_t DocY, TRVColorMode ColorMode,
                        const TRVDeviceScale &Scale);

private:
  void SplitPages();
  // Captures the controls of Source for the controls of the copy Copy that stand for them.
  void CaptureSourceControls(TCustomRVData &Source, TCustomRVData &Copy);
  std::map<const TControl *, std::unique_ptr<TBitmap>> FControlImages;
  std::unique_ptr<TRVPrintableRVData> FDoc;
  TRVStyle *FStyle = nullptr;
  TColor FBackgroundColor = clWindow;
  const TRVBackground *FBackground = nullptr;
  TRVDeviceScale FScale;
  TRect FContent;
  int32_t FPageWidth = 0, FPageHeight = 0;
  std::vector<TRVPrintPage> FPages;
};
