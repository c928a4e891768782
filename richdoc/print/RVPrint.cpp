// Printing: the copy of the document, its formatting for the device, the page splitting and
// the drawing of a page.
#include "richdoc/print/RVPrint.h"

#include <algorithm>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/view/RVTable.h"

// Clears rvflActiveJumps, rvflCanUseCustomPPI and the 0x800 bit from the viewer's flags and adds
// the three printing flags, so the result is the same whether or not the viewer had those bits
// set.
uint32_t RVPrintCompositionFlags(uint32_t ViewerFlags) {
  return (ViewerFlags & ~(rvflActiveJumps | rvflCanUseCustomPPI | 0x800u)) | rvflNoControlPlacing | rvflPrintDrawItems |
         rvflPrintMeasuring;
}

// Margins stay zero because FormatPages gives the copy a Width and Height of the printable area,
// and DrawPage offsets it by FContent. The canvas is not set here; FormatPages assigns it.
TRVPrintableRVData::TRVPrintableRVData(TRVStyle *AStyle, TCanvas *ACanvas, TRVPrint *AOwner)
    : TRVLayoutRootData(AStyle, ACanvas), FOwner(AOwner) {
  Flags = RVPrintCompositionFlags(rvflViewerDefault);
  LeftMargin = RightMargin = TopMargin = BottomMargin = 0;
  BackgroundColor = clNone;
  SetRVFOptions(rvfoIgnoreUnknownPicFmt | rvfoIgnoreUnknownCtrls | rvfoConvUnknownStylesToZero |
                rvfoConvLargeImageIdxToZero);
}

// With no owner there is no image. Otherwise ComponentImage tries the OnPrintComponent handler
// first and then the image captured from the source control.
std::unique_ptr<TBitmap> TRVPrintableRVData::FirePrintComponent(TControl &Control) {
  return FOwner ? FOwner->ComponentImage(Control) : nullptr;
}

namespace {

// Tables of the copy (nested ones too) are laid out for the device; their cells measure as
// the printed document does.
void PrepareTables(TCustomRVData &Doc, const TRVDeviceScale *Scale) {
  // Recurses into every cell, so nested tables get the same scale and row flags as top-level ones.
  for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
    auto *t = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(i));
    if (!t) continue;
    t->DeviceScale = Scale;
    // Marked as changed after the scale is set, so the next Format re-measures the table with the
    // device scale.
    t->MarkChanged();
    for (int32_t r = 0; r < t->RowCount(); ++r)
      t->RowList.GetRow(r).DocumentFlags =
          static_cast<uint16_t>((rvflSubDocument & ~rvflCanUseCustomPPI) | rvflNoControlPlacing | rvflPrintMeasuring);
    t->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) { PrepareTables(Cell, Scale); });
  }
}

// Negative margins count as 0. Millimetres become tenths of a millimetre, and 254 of those make an
// inch. For example, 20 mm at 600 ppi gives 200·600/254, about 472 pixels.
int32_t MMToPixels(int32_t MM, int32_t Ppi) { return plat::MulDiv(std::max(MM, 0) * 10, Ppi, 254); }

// The draw items of one line: [First, result).
int32_t LineEnd(const TRVDrawLines &Lines, int32_t First) {
  // First is expected to start a line. The result is always at least First+1, and it is Count when
  // the line is the last one.
  int32_t e = First + 1;
  while (e < Lines.Count() && !Lines[e]->StartsLine) ++e;
  return e;
}

// Width and height are at least 1, so the bitmap is never empty. For a part of a split image, the
// height is that part's height. Parts after the first skip the top spacing because they are drawn
// at the top of their page. If PrintToBitmap fails, nothing is drawn.
void DrawRectItemAsBitmap(TCustomRVFormattedData &Doc, TCanvas &Canvas, TRVRectItemInfo &Item, TRVDrawLineInfo *D,
                          int32_t X, int32_t Y, int32_t Part, TRVColorMode ColorMode, const TRVDeviceScale &Scale) {
  TRVStyle *style = Doc.GetRVStyle();
  const int32_t w = std::max(Item.GetImageWidth(style), 1);
  int32_t h = std::max(Item.GetImageHeight(style), 1);
  bool continued = false;
  if (auto *multi = dynamic_cast<TRVMultiImagePrintInfo *>(D); multi && Part >= 0) {
    if (auto *p = dynamic_cast<TRVImagePrintPart *>(multi->PartsList[static_cast<size_t>(Part)].get())) {
      h = std::max(p->ImgHeight, 1);
      continued = Part > 0;
    }
  }
  TBitmap bmp(w, h);
  if (!Item.PrintToBitmap(bmp, false, ColorMode, Part, D, &Doc)) return;
  const int32_t sx = ScreenToDeviceX(Item.Spacing, Scale), sy = continued ? 0 : ScreenToDeviceY(Item.Spacing, Scale);
  Canvas.StretchDraw(Bounds(X + sx, Y + sy, ScreenToDeviceX(bmp.Width(), Scale), ScreenToDeviceY(bmp.Height(), Scale)),
                     bmp);
}

// Backgrounds and borders of the paragraphs among draw items First..Last, in the colours of
// the colour mode; a paragraph that goes on from the previous page (or onto the next) is cut
// at the page.
void DrawParagraphBacks(TCustomRVFormattedData &Doc, TCanvas &Canvas, TRVStyle &Style, int32_t X, int32_t Y,
                        int32_t First, int32_t Last, int32_t DocY, TRVColorMode ColorMode,
                        const TRVDeviceScale &Scale) {
  // Groups draw items into paragraphs. e moves forward until a draw item belongs to a different
  // item that starts a paragraph, so j..e-1 is one paragraph (or the part of it within
  // First..Last).
  for (int32_t j = First; j <= Last;) {
    int32_t e = j + 1;
    auto startsPara = [&](int32_t K) {
      return Doc.DrawLines[K]->ItemNo != Doc.DrawLines[K - 1]->ItemNo &&
             Doc.ItemAt(Doc.DrawLines[K]->ItemNo)->StartsParagraph();
    };
    while (e <= Last && !startsPara(e)) ++e;
    TCustomRVItemInfo *item = Doc.ItemAt(Doc.DrawLines[j]->ItemNo);
    const int32_t paraNo = item->ParaNo;
    const TParaInfo &p = *Style.ParaStyles()->ItemAt(paraNo);
    // Nothing is drawn for a paragraph with neither border nor background, nor for a break item.
    if ((p.Border().Style != rvbNone || p.Background().Color != clNone) && item->StyleNo != StyleNoBreak) {
      TRect r;
      // A negative first indent moves the left edge out, so the back also covers a hanging first
      // line. The right edge is then widened to the rightmost draw item.
      r.Left = ScreenToDeviceX(Doc.GetLeftMargin() + p.LeftIndent + std::min(p.FirstIndent, 0), Scale);
      r.Right = std::max(Doc.WrapWidth, 0) + ScreenToDeviceX(Doc.GetLeftMargin() - p.RightIndent, Scale);
      r.Top = Doc.DrawLines[j]->Top;
      r.Bottom = r.Top;
      for (int32_t k = j; k < e; ++k) {
        const TRVDrawLineInfo *d = Doc.DrawLines[k];
        r.Right = std::max(r.Right, d->Left + d->Width);
        r.Top = std::min(r.Top, d->Top);
        r.Bottom = std::max(r.Bottom, d->Top + d->Height + d->LineGap);
      }
      // Converts from document to page coordinates. For example, Top 5000 on a page with DocY
      // 4800, drawn at Y 100, lands at 300.
      r = {X + r.Left, Y + r.Top - DocY, X + r.Right, Y + r.Bottom - DocY};
      TRect grown = r;
      // Only the background grows by its offsets; the border is drawn on the unexpanded rectangle.
      p.Background().ExpandByOffsetsScaled(grown, Scale);
      Style.DrawParaBack(Canvas, paraNo, grown, true, ColorMode);
      p.Border().DrawScaled(r, Canvas, ColorMode, Scale);
    }
    j = e;
  }
}

} // namespace

// Sets the static CellPrinter shared by all table items. Each call builds a device scale from the
// given canvas and draws all of the cell's lines with DocY 0 and no parts.
TRVPrint::TRVPrint() {
  TRVTableItemInfo::CellPrinter = [](TRVTableCellData &Cell, TCanvas &Canvas, int32_t X, int32_t Y, const TRect &,
                                     TRVColorMode Mode) {
    TRVDeviceScale s;
    InitDeviceScale(s, Canvas);
    DrawItems(Cell, Canvas, X, Y, 0, Cell.DrawLines.Count() - 1, -1, -1, 0, Mode, s);
  };
}

TRVPrint::~TRVPrint() = default;

// Drops the pages, the captured control images and the copy; FormatPages then returns 0 until
// AssignSource runs again.
void TRVPrint::Clear() {
  FPages.clear();
  FControlImages.clear();
  FDoc.reset();
}

// A null result from the handler falls back to the captured image. The capture is copied rather
// than handed over, so it is still there for later pages or another FormatPages.
std::unique_ptr<TBitmap> TRVPrint::ComponentImage(TControl &Control) {
  if (OnPrintComponent) {
    if (auto image = OnPrintComponent(Control)) return image;
  }
  const auto it = FControlImages.find(&Control);
  if (it == FControlImages.end() || !it->second) return nullptr;
  auto image = std::make_unique<TBitmap>();
  image->Assign(*it->second);
  return image;
}

void TRVPrint::CaptureSourceControls(TCustomRVData &Source, TCustomRVData &Copy) {
  // The copy is read from the source's RVF: item for item the same, or nothing is paired.
  if (Source.ItemCount() != Copy.ItemCount()) return;
  for (int32_t i = 0; i < Source.ItemCount(); ++i) {
    TCustomRVItemInfo *from = Source.ItemAt(i), *to = Copy.ItemAt(i);
    if (auto *a = dynamic_cast<TRVControlItemInfo *>(from)) {
      auto *b = dynamic_cast<TRVControlItemInfo *>(to);
      // Pairs are skipped when either side lacks a control or the control classes differ.
      if (!b || !a->Control || !b->Control || a->Control->ClassName() != b->Control->ClassName()) continue;
      // The control as the source shows it: set up by its window, which the copy's is not.
      try {
        // The image is keyed by the copy's control, which is what ComponentImage is called with. A
        // null capture stores nothing.
        if (auto image = a->Control->Capture()) FControlImages[b->Control.get()] = std::move(image);
      } catch (const std::exception &) {
        // A control that cannot be drawn prints as its copy does.
      }
    } else if (auto *ta = dynamic_cast<TRVTableItemInfo *>(from)) {
      auto *tb = dynamic_cast<TRVTableItemInfo *>(to);
      if (!tb || ta->RowCount() != tb->RowCount() || ta->ColCount() != tb->ColCount()) continue;
      // Cells are paired only when both tables have the same row and column counts, and the pairs
      // are matched by position.
      for (int32_t r = 0; r < ta->RowCount(); ++r)
        for (int32_t c = 0; c < ta->ColCount(); ++c) {
          TRVTableCellData *ca = ta->GetCell(r, c), *cb = tb->GetCell(r, c);
          if (ca && cb) CaptureSourceControls(*ca, *cb);
        }
    }
  }
}

// Order matters: clear the old state, save the source as RVF, restore the source's options, load
// the copy, then capture controls. Returns false when either the save or the load fails or throws.
bool TRVPrint::AssignSource(TCustomRVData &Document, TRVStyle &Style, TColor BackgroundColor,
                            const TRVBackground *Background) {
  Clear();
  RegisterTableClasses();
  FStyle = &Style;
  FBackgroundColor = BackgroundColor;
  FBackground = Background;
  TMemoryStream stream;
  bool ok = false;
  {
    // The copy carries pictures and controls but no styles: the style sheet is shared.
    const TRVFOptions saved = Document.GetRVFOptions();
    Document.SetRVFOptions((saved | rvfoSavePicturesBody | rvfoSaveControlsBody | rvfoSaveBinary) &
                           ~(rvfoSaveTextStyles | rvfoSaveParaStyles | rvfoSaveBack | rvfoSaveLayout |
                             rvfoSaveDocProperties | rvfoUseStyleNames));
    try {
      ok = Document.SaveRvf(stream, false, nullptr, nullptr, clNone);
    } catch (const std::exception &) {
      ok = false;
    }
    // Restored in every case, because exceptions from SaveRvf are caught above.
    Document.SetRVFOptions(saved);
  }
  // Created before the save result is checked, so after a failure the object holds an empty copy,
  // and FormatPages yields no pages.
  FDoc = std::make_unique<TRVPrintableRVData>(&Style, nullptr, this);
  if (!ok) return false;
  // The copy reads the tags as the document wrote them: texts (link targets) or numbers.
  if (Document.TagsArePChars()) FDoc->SetOptions(FDoc->GetOptions() | rvoTagsArePChars);
  stream.SetPosition(0);
  TColor color = clNone;
  // The background colour read from the stream is not used. Printing takes FBackgroundColor and
  // FBackground from the arguments instead.
  try {
    ok = FDoc->LoadRvf(stream, color, nullptr, nullptr);
  } catch (const std::exception &) {
    ok = false;
  }
  // Only after a successful load, since pairing relies on the copy having the same items as the
  // source.
  if (ok) CaptureSourceControls(Document, *FDoc);
  return ok;
}

// Computed in 64 bits so large pages or margins cannot wrap around. For example, a 2480-pixel
// width at 300 ppi with two 20 mm margins (236 each) leaves 2008.
bool TRVPrint::HasRoom(int32_t PageWidth, int32_t PageHeight, int32_t PpiX, int32_t PpiY) const {
  const int64_t w = int64_t{PageWidth} - MMToPixels(LeftMarginMM, PpiX) - MMToPixels(RightMarginMM, PpiX);
  const int64_t h = int64_t{PageHeight} - MMToPixels(TopMarginMM, PpiY) - MMToPixels(BottomMarginMM, PpiY);
  return w > 0 && h > 0;
}

// Returns the page count, or 0 when there is no copy or no room. The page size is clamped to at
// least 1.
int32_t TRVPrint::FormatPages(TCanvas &Canvas, int32_t PageWidth, int32_t PageHeight) {
  FPages.clear();
  if (!FDoc) return 0;
  InitDeviceScale(FScale, Canvas);
  FPageWidth = std::max(PageWidth, 1);
  FPageHeight = std::max(PageHeight, 1);
  const int32_t px = Canvas.PixelsPerInchX(), py = Canvas.PixelsPerInchY();
  // Margins that meet on the paper leave nowhere to print: no page rather than pages of
  // slivers clipped to nothing.
  if (!HasRoom(PageWidth, PageHeight, px, py)) {
    FContent = {};
    return 0;
  }
  // Left, Top, Right, Bottom of the printable area in device pixels.
  FContent = {MMToPixels(LeftMarginMM, px), MMToPixels(TopMarginMM, py), FPageWidth - MMToPixels(RightMarginMM, px),
              FPageHeight - MMToPixels(BottomMarginMM, py)};
  FDoc->Canvas = &Canvas;
  FDoc->Width = FContent.Right - FContent.Left;
  FDoc->Height = FContent.Bottom - FContent.Top;
  PrepareTables(*FDoc, &FScale);
  FDoc->Format();
  SplitPages();
  return PagesCount();
}

// page.DocY is the document y shown at the page's top edge. A line fits when its bottom minus DocY
// is at most pageH. For example, with pageH 1000 and DocY 0, a line ending at 1020 does not fit.
void TRVPrint::SplitPages() {
  FPages.clear();
  TRVDrawLines &lines = FDoc->DrawLines;
  const int32_t n = lines.Count();
  const int32_t pageH = FContent.Bottom - FContent.Top;
  TRVPrintPage page;
  bool hasContent = false;
  auto closePage = [&](int32_t Last, int32_t LastPart) {
    page.LastDrawItem = Last;
    page.LastPart = LastPart;
    FPages.push_back(page);
    page = TRVPrintPage{};
    hasContent = false;
  };
  for (int32_t i = 0; i < n;) {
    const int32_t e = LineEnd(lines, i);
    // Top and bottom are taken over all draw items of the line, since items on one line can differ
    // in height.
    int32_t top = lines[i]->Top, bottom = lines[i]->Top + lines[i]->Height;
    for (int32_t k = i + 1; k < e; ++k) {
      top = std::min(top, lines[k]->Top);
      bottom = std::max(bottom, lines[k]->Top + lines[k]->Height);
    }
    TRVDrawLineInfo *d = lines[i];
    const TCustomRVItemInfo *item = FDoc->ItemAt(d->ItemNo);
    const bool firstOfItem = i == 0 || lines[i - 1]->ItemNo != d->ItemNo;
    // A page starts: at the first line, after a hard page break, or where the line does
    // not fit and cannot be split.
    auto startPage = [&](int32_t DocY) {
      if (hasContent) closePage(i - 1, -1);
      page.FirstDrawItem = i;
      page.DocY = DocY;
    };
    // The first page begins at the first line's top, not at 0.
    if (!hasContent && FPages.empty() && i == 0) {
      page.FirstDrawItem = 0;
      page.DocY = top;
    } else if (hasContent && firstOfItem && item->HasPageBreakBefore()) {
      startPage(top);
    }
    if (bottom - page.DocY <= pageH) {
      hasContent = true;
      i = e;
      continue;
    }
    // Only a line made of a single draw item of a multi-part kind can be split across pages.
    auto *multi = e == i + 1 ? dynamic_cast<TRVMultiDrawItemInfo *>(d) : nullptr;
    // A table wider than the page shows only what lies left of its right margin; its parts
    // after the first start pages of this height.
    if (auto *table = dynamic_cast<TRVTablePrintInfo *>(multi)) {
      table->VisibleWidth = FContent.Right - FContent.Left - d->Left;
      table->PageHeight = pageH;
    }
    if (multi && multi->InitSplit(FScale)) {
      // Height left below the item's top on this page. For example, DocY 0, pageH 1000 and Top 700
      // leave 300.
      int32_t free = page.DocY + pageH - d->Top;
      // When no piece fits in the space left, the whole item moves to a new page, which then
      // offers a full pageH.
      if (hasContent && !multi->CanSplitAt(free)) {
        startPage(d->Top);
        free = pageH;
      }
      // Part k stays on this page while the rest goes on.
      for (;;) {
        const int32_t k = static_cast<int32_t>(multi->PartsList.size()) - 1;
        if (multi->PartsList.back()->Height <= free || !multi->SplitLast(free)) break;
        closePage(i, k);
        page.FirstDrawItem = i;
        page.FirstPart = k + 1;
        free = pageH;
      }
      const int32_t lastPart = static_cast<int32_t>(multi->PartsList.size()) - 1;
      // Continued parts are drawn at the page top, so DocY is set to make the following lines come
      // right after the last part. For example, Top 700, Height 2500 and a last part of 500 give
      // DocY 2700, and a line at 3200 lands 500 down.
      if (lastPart > 0) page.DocY = d->Top + d->Height - multi->PartsList.back()->Height;
      hasContent = true;
      i = e;
      continue;
    }
    // A line that neither fits nor splits starts a new page. On an already empty page it stays
    // there and is cut by the clip when drawn.
    if (hasContent) startPage(top);
    hasContent = true;
    i = e;
  }
  // Ends the last page on the final draw item with no part limit.
  if (hasContent) closePage(n - 1, -1);
}

// PageNo is 1-based. SaveDC/RestoreDC keep the clip and brush changes from outliving the call. The
// background is painted over the whole paper before clipping.
void TRVPrint::DrawPage(int32_t PageNo, TCanvas &Canvas) {
  if (!FDoc || PageNo < 1 || PageNo > PagesCount()) return;
  const TRVPrintPage &p = FPages[static_cast<size_t>(PageNo - 1)];
  const int32_t saved = Canvas.SaveDC();
  if (!TransparentBackground) {
    const TColor c = BackColorForMode(FBackgroundColor, ColorMode);
    if (FBackground && FBackground->HasImage()) {
      // The picture belongs to the printable area; the colour covers the paper.
      FBackground->DrawForPrinting(Canvas, {0, 0, FPageWidth, FPageHeight}, c, FScale, FContent);
    } else if (c != clNone) {
      Canvas.Brush().Style = bsSolid;
      Canvas.Brush().Color = ColorToRGB(c);
      Canvas.FillRect({0, 0, FPageWidth, FPageHeight});
    }
  }
  // Clipping to the printable area cuts off lines that overflow a page.
  Canvas.IntersectClipRect(FContent);
  DrawItems(*FDoc, Canvas, FContent.Left, FContent.Top, p.FirstDrawItem, p.LastDrawItem, p.FirstPart, p.LastPart,
            p.DocY, ColorMode, FScale);
  Canvas.RestoreDC(saved);
}

void TRVPrint::DrawItems(TCustomRVFormattedData &Doc, TCanvas &Canvas, int32_t X, int32_t Y, int32_t First,
                         int32_t Last, int32_t FirstPart, int32_t LastPart, int32_t DocY, TRVColorMode ColorMode,
                         const TRVDeviceScale &Scale) {
  TRVStyle *style = Doc.GetRVStyle();
  if (!style) return;
  First = std::max(First, 0);
  Last = std::min(Last, Doc.DrawLines.Count() - 1);
  DrawParagraphBacks(Doc, Canvas, *style, X, Y, First, Last, DocY, ColorMode, Scale);
  const TRect clip = Canvas.ClipRect();
  for (int32_t j = First; j <= Last; ++j) {
    TRVDrawLineInfo *d = Doc.DrawLines[j];
    TCustomRVItemInfo *item = Doc.ItemAt(d->ItemNo);
    // FirstPart applies to the first draw item and LastPart to the last; when they are the same
    // item, FirstPart wins.
    int32_t part = j == First && FirstPart >= 0 ? FirstPart : j == Last && LastPart >= 0 ? LastPart : -1;
    auto *multi = dynamic_cast<TRVMultiDrawItemInfo *>(d);
    // A part number is ignored for draw items that are not split or when it is out of range.
    if (!multi || part >= static_cast<int32_t>(multi->PartsList.size())) part = -1;
    // A continued part starts its page.
    const int32_t x = X + d->Left, y = part > 0 ? Y : Y + d->Top - DocY;
    // Lines clipped away (a cell cut by a page) are not drawn.
    if (y >= clip.Bottom || y + std::max(d->Height, 1) <= clip.Top) continue;
    const TRVBiDiMode bidi = Doc.ParaBiDiMode(item->ParaNo);
    if (item->IsText()) {
      const int32_t styleNo = Doc.ItemStyleNo(d->ItemNo);
      // Bytes per character: Unicode items store two.
      const size_t cs = (item->ItemOptions & rifUnicode) ? 2 : 1;
      const std::string disp = Doc.ItemDisplayText(d->ItemNo);
      // Offset is a 1-based character position. For example, Offset 4 and Length 3 in a Unicode
      // item take bytes 6 through 11.
      const size_t from = static_cast<size_t>(std::max(0, d->Offset - 1)) * cs;
      if (from > disp.size()) continue;
      const std::string run = disp.substr(from, static_cast<size_t>(std::max(0, d->Length)) * cs);
      style->ApplyTextStyle(Canvas, styleNo, bidi, false);
      style->ApplyTextStyleColor(Canvas, styleNo, {}, true, ColorMode);
      style->DrawTextRun(run, Canvas, d->ItemNo, d->Offset, styleNo, &Doc, d->SpaceExtra, x, y, d->Width, d->Height, {},
                         true, false, ColorMode, bidi);
      // Puts the brush back to clear after the run, so the brush state left by text drawing does
      // not carry over to the next item.
      Canvas.Brush().Style = bsClear;
      continue;
    }
    if (auto *table = dynamic_cast<TRVTableItemInfo *>(item)) {
      // A table split across pages prints only this page's part; otherwise it prints all its rows.
      if (auto *info = dynamic_cast<TRVTablePrintInfo *>(d); info && part >= 0) {
        auto *p = static_cast<TRVTablePrintPart *>(info->PartsList[static_cast<size_t>(part)].get());
        table->PrintPart(Canvas, x, y, ColorMode, *p, Canvas.ClipRect());
      } else {
        table->PrintRows(Canvas, x, y, ColorMode, 0, table->RowCount(), false, Canvas.ClipRect());
      }
      continue;
    }
    auto *rect = dynamic_cast<TRVRectItemInfo *>(item);
    // Parts of split images, controls, bullets and hotspots go through a bitmap stretched to
    // device size; other items print themselves.
    const bool asBitmap =
        rect && ((part >= 0 && dynamic_cast<TRVMultiImagePrintInfo *>(d)) || item->StyleNo == StyleNoControl ||
                 item->StyleNo == StyleNoBullet || item->StyleNo == StyleNoHotspot);
    if (asBitmap) {
      DrawRectItemAsBitmap(Doc, Canvas, *rect, d, x, y, part, ColorMode, Scale);
    } else {
      item->Print(Canvas, x, y, x + d->Width, ColorMode, d, &Doc, Scale);
    }
    if (item->QueryTrait(rvitChangesCanvasFont)) Canvas.Brush().Style = bsClear;
  }
}
