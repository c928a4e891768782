// Printing a table: its print form splits it between rows over pages (inside a row taller
// than the room left when rvtoRowsSplit allows it), each page part repeating the heading rows; a part is drawn with the
// print colours (white backgrounds on request, colours for the colour mode) and its cells through the printing layer's
// document painter. The table is laid out for the device (DeviceScale set), so every
// length here is in device pixels.
#include <algorithm>
#include <functional>

#include "richdoc/model/RVFuncs.h"
#include "richdoc/view/RVTable.h"

std::function<void(TRVTableCellData &, TCanvas &, int32_t, int32_t, const TRect &, TRVColorMode)>
    TRVTableItemInfo::CellPrinter;

namespace {

bool LayoutComplete(const TRVTableItemInfo &T) {
  const TRVTableItemFormattingInfo &f = T.FormattingInfo;
  return !T.RowList.IsEmpty() && f.RowTopList.Count() == T.RowCount() && f.ColumnLeftList.Count() == T.ColCount();
}

TRect Intersect(const TRect &A, const TRect &B) {
  return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

bool IsEmptyRect(const TRect &R) { return R.Left >= R.Right || R.Top >= R.Bottom; }

TBackgroundStyle PlacementOf(TRVItemBackgroundStyle S) {
  switch (S) {
  case rvbsStretched: return bsStretched;
  case rvbsTiled: return bsTiled;
  case rvbsCentered: return bsCentered;
  default: return bsNoBitmap;
  }
}

// Calls Proc(top, bottom) for every line of text (or other item) of the cells reaching into
// the band Top..Bottom that starts a character left of Right, in table coordinates; a nested table gives
// the lines of its own cells, so that its borders and padding alone count as no line.
void ForEachLineIn(const TRVTableItemInfo &T, int32_t Top, int32_t Bottom, int32_t Right,
                   const std::function<void(int32_t, int32_t)> &Proc) {
  T.ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
    if (Bottom <= Cell.Top || Top >= Cell.Top + Cell.Height) return;
    const int32_t x0 = Cell.Left + T.HScale(T.CellPadding);
    const int32_t y0 = Cell.Top + T.VScale(T.CellPadding) + Cell.GetVAlignOffset();
    for (int32_t i = 0; i < Cell.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo *d = Cell.DrawLines[i];
      const int32_t left = x0 + d->Left, top = y0 + d->Top;
      const auto *nested = dynamic_cast<const TRVTableItemInfo *>(Cell.ItemAt(d->ItemNo));
      if (nested && LayoutComplete(*nested)) {
        if (left < Right && top < Bottom && top + d->Height > Top)
          ForEachLineIn(*nested, Top - top, Bottom - top, Right - left,
                        [&](int32_t LineTop, int32_t LineBottom) { Proc(top + LineTop, top + LineBottom); });
      } else if (left + d->Height / 2 < Right) {
        // A line whose first character (about half its height wide) does not fit left of
        // Right shows nothing readable.
        Proc(top, top + d->Height);
      }
    }
  });
}

// Whether a line starting left of Right shows in the band Top..Bottom, in a part at least.
bool BandShowsLine(const TRVTableItemInfo &T, int32_t Top, int32_t Bottom, int32_t Right) {
  bool found = false;
  ForEachLineIn(T, Top, Bottom, Right,
                [&](int32_t LineTop, int32_t LineBottom) { found = found || (LineTop < Bottom && LineBottom > Top); });
  return found;
}

// The lowest bottom of a line lying whole in the band Top..Bottom (of a nested table the band
// cuts, one of its own lines), or Top when none does.
int32_t LowestWholeLineEnd(const TRVTableItemInfo &T, int32_t Top, int32_t Bottom) {
  int32_t end = Top;
  T.ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
    if (Bottom <= Cell.Top || Top >= Cell.Top + Cell.Height) return;
    const int32_t y0 = Cell.Top + T.VScale(T.CellPadding) + Cell.GetVAlignOffset();
    for (int32_t i = 0; i < Cell.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo *d = Cell.DrawLines[i];
      const int32_t top = y0 + d->Top, bottom = top + d->Height;
      if (top >= Bottom || bottom <= Top) continue;
      if (top >= Top && bottom <= Bottom) end = std::max(end, bottom);
      else if (const auto *nested = dynamic_cast<const TRVTableItemInfo *>(Cell.ItemAt(d->ItemNo)))
        end = std::max(end, top + LowestWholeLineEnd(*nested, Top - top, Bottom - top));
    }
  });
  return end;
}

// The room for the band of a part starting at Y on a page of height PageH: the page less the
// table's borders and the heading rows the part repeats.
int32_t BandRoom(const TRVTableItemInfo &T, int32_t Y, int32_t PageH) {
  TRVTablePrintPart p;
  p.FirstRow = T.RowAtEdge(Y);
  p.Heading = T.CanRepeatHeadingRows() && p.FirstRow >= T.HeadingRowCount;
  p.SliceTop = p.SliceBottom = Y;
  return PageH - T.PrintPartHeight(p);
}

// Where a part of the rows from Top to Bottom with Room for its band starts so that it shows a
// line whole: at Top, unless only padding and borders lie above its first line and that line
// would end past the room; then so much lower that the line ends at the room's end. The strip
// passed over holds no line nor more than the descent of one (else the part starts at Top).
int32_t StartShowingLine(const TRVTableItemInfo &T, int32_t Top, int32_t Bottom, int32_t Room, int32_t Right) {
  int32_t first = INT32_MAX;
  bool crossed = false;
  ForEachLineIn(T, Top, Bottom, Right, [&](int32_t LineTop, int32_t LineBottom) {
    // A line cut with no more than a fifth of it below Top (its descent, under the baseline)
    // showed above.
    if (LineTop < Top) crossed = crossed || int64_t{LineBottom - Top} * 5 > LineBottom - LineTop;
    else if (LineTop < Bottom) first = std::min(first, LineBottom);
  });
  if (crossed || first == INT32_MAX || first > Bottom || first - Top <= Room) return Top;
  const int32_t start = first - Room;
  bool blank = true;
  ForEachLineIn(T, Top, start, Right,
                [&](int32_t LineTop, int32_t) { blank = blank && (LineTop < Top || LineTop >= start); });
  return blank ? start : Top;
}

// Whether a part of the rows from Top to Bottom starting a page with Room for its band shows a
// line whole there, once it starts where StartShowingLine puts it.
bool PartShowsWholeLine(const TRVTableItemInfo &T, int32_t Top, int32_t Bottom, int32_t Room, int32_t Right) {
  const int32_t start = StartShowingLine(T, Top, Bottom, Room, Right);
  const int32_t end = std::min(Bottom, start + Room);
  bool found = false;
  ForEachLineIn(T, start, end, Right, [&](int32_t LineTop, int32_t LineBottom) {
    found = found || (LineTop >= start && LineBottom <= end && LineBottom > LineTop);
  });
  return found;
}

// Where the page ends inside Part for a band of room H, or -1 when it cannot end there: the
// lowest row boundary that fits, else (rows may be cut) a cut inside the rows. Every slice
// shows a line of its rows: a boundary below nothing but the empty rest of a row cut above
// is passed over; a cut inside rows that leaves no line above it goes through the lines at
// the room's end, and one that leaves no line of the rows below it moves above their last
// line, unless (Fresh) the part below shows a line whole on the next page, of height PageH: the
// rows' lines then stay together above the cut. With Fresh false (the part shares its page
// with what comes before it) a part that cannot be cut so goes whole to the next page instead.
// Lines starting right of Right (past the page's edge) show on no page.
int32_t PrintCut(const TRVTableItemInfo &T, const TRVTablePrintPart &Part, int32_t H, bool Fresh, int32_t Right,
                 int32_t PageH) {
  TRVTablePrintPart empty = Part;
  empty.SliceBottom = empty.SliceTop;
  const int32_t top = Part.SliceTop, limit = top + H - T.PrintPartHeight(empty);
  if (limit <= top) return -1;
  const int32_t endRow = Part.FirstRow + Part.RowCount;
  const bool atEdge = top == T.RowEdge(T.RowAtEdge(top));
  int32_t cut = -1;
  for (int32_t b = Part.FirstRow + 1; b < endRow; ++b) {
    const int32_t y = T.RowEdge(b);
    if (y > limit) break;
    if (y > top && T.CanBreakBeforeRow(b)) cut = y;
  }
  // A band of rows only grows with its bottom: when the lowest boundary shows no line, none does.
  if (cut >= 0 && !atEdge && !BandShowsLine(T, top, cut, Right)) cut = -1;
  if (cut >= 0 || !(T.PrintOptions & rvtoRowsSplit)) return cut;
  cut = T.PrintCutInRows(top, limit);
  if (LowestWholeLineEnd(T, top, cut) == top) {
    if (!Fresh) return -1;
    // No cut leaves a whole line above it without cutting another: the page ends under the
    // lowest line it holds whole, which cuts no line that the room's end would not cut.
    const int32_t under = LowestWholeLineEnd(T, top, limit);
    cut = under > top ? under : limit;
  }
  // The rows the cut goes through end at the next boundary a page may end at.
  int32_t end = Part.SliceBottom;
  for (int32_t b = T.RowAtEdge(cut) + 1; b < endRow; ++b)
    if (T.CanBreakBeforeRow(b)) {
      end = T.RowEdge(b);
      break;
    }
  if (!BandShowsLine(T, cut, end, Right)) {
    // Nothing of those rows would follow the cut. What follows it shows a line of the rows
    // below on the next page: the page keeps all the lines above the cut.
    if (Fresh && PartShowsWholeLine(T, cut, Part.SliceBottom, BandRoom(T, cut, PageH), Right)) return cut;
    // Else their last line goes on with the rest.
    int32_t last = top;
    ForEachLineIn(T, top, end, Right, [&](int32_t LineTop, int32_t) {
      if (LineTop < cut) last = std::max(last, LineTop);
    });
    const int32_t up = last > top ? T.PrintCutInRows(top, last) : top;
    if (up > top && LowestWholeLineEnd(T, top, up) > top) return up;
    if (!Fresh) return -1;
  }
  return cut;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Geometry of printed parts.

int32_t TRVTableItemInfo::RowEdge(int32_t Row) const {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  if (Row < f.RowTopList.Count()) return f.RowTopList[Row];
  // After the last row: the table's bottom less the spaces below the last cell box.
  return f.TableHeight - VScale(int64_t{BorderWidth} + BorderVSpacing) +
         VScale(int64_t{CellBorderWidth} + CellVSpacing);
}

int32_t TRVTableItemInfo::PrintHeadingCount(int32_t FirstRow, bool Heading) const {
  if (!Heading) return 0;
  return std::max(0, std::min({HeadingRowCount, FirstRow, RowCount()}));
}

int32_t TRVTableItemInfo::RowAtEdge(int32_t Y) const {
  int32_t r = 0;
  while (r + 1 < RowCount() && RowEdge(r + 1) <= Y) ++r;
  return r;
}

TRVTablePrintPart TRVTableItemInfo::MakePrintPart(int32_t FirstRow, int32_t Count, bool Heading) const {
  TRVTablePrintPart p;
  const int32_t rows = RowCount();
  p.FirstRow = std::clamp(FirstRow, 0, rows);
  p.RowCount = std::clamp(Count, 0, rows - p.FirstRow);
  p.Heading = Heading;
  if (LayoutComplete(*this)) {
    p.SliceTop = RowEdge(p.FirstRow);
    p.SliceBottom = RowEdge(p.FirstRow + p.RowCount);
  }
  p.Height = PrintPartHeight(p);
  return p;
}

int32_t TRVTableItemInfo::PrintPartHeight(const TRVTablePrintPart &Part) const {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  if (!LayoutComplete(*this)) return f.TableHeight;
  const int32_t h = PrintHeadingCount(Part.FirstRow, Part.Heading);
  const int32_t heading = h > 0 ? RowEdge(h) - RowEdge(0) : 0;
  const int32_t bottom = f.TableHeight - RowEdge(RowCount());
  return RowEdge(0) + heading + std::max(Part.SliceBottom - Part.SliceTop, 0) + bottom;
}

int32_t TRVTableItemInfo::PrintCutInRows(int32_t Top, int32_t Limit) const {
  int32_t cut = Limit;
  // Moving the cut above one cell's line may cut another cell's line: repeat until none is cut.
  for (int pass = 0; pass < 16; ++pass) {
    bool moved = false;
    ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
      if (cut <= Cell.Top || cut >= Cell.Top + Cell.Height) return;
      const int32_t y0 = Cell.Top + VScale(CellPadding) + Cell.GetVAlignOffset();
      for (int32_t i = 0; i < Cell.DrawLines.Count(); ++i) {
        const TRVDrawLineInfo *d = Cell.DrawLines[i];
        const int32_t top = y0 + d->Top, bottom = top + d->Height;
        if (top >= cut || cut >= bottom) continue;
        if (top > Top) {
          cut = top;
          moved = true;
        } else if (const auto *nested = dynamic_cast<const TRVTableItemInfo *>(Cell.ItemAt(d->ItemNo))) {
          // A nested table the band starts in cannot go above the cut: it is cut between its own lines.
          const int32_t inner = top + nested->PrintCutInRows(Top - top, cut - top);
          if (inner > Top && inner < cut) {
            cut = inner;
            moved = true;
          }
        }
      }
    });
    if (!moved) break;
  }
  return cut;
}

int32_t TRVTableItemInfo::PrintRowHeight(int32_t Row) const {
  const bool ignore = (Options & rvtoIgnoreContentHeight) != 0;
  int32_t h = VScale(RowList.GetRowMaxBestHeight(Row));
  if (h == 0 || !ignore) {
    const TRVTableRow &row = RowList.GetRow(Row);
    for (int32_t c = 0; c < row.Count(); ++c) {
      const TRVTableCellData *cell = row.Cell(c);
      if (!cell || cell->RowSpan > 1 || (ignore && cell->BestHeight != 0)) continue;
      h = std::max(h, cell->DocHeight);
    }
  }
  return h == 0 ? 10 : h;
}

int32_t TRVTableItemInfo::PrintSpanNeed(const TRVTableCellData &Cell) const {
  int32_t need = VScale(Cell.BestHeight);
  if (Cell.BestHeight == 0 || !(Options & rvtoIgnoreContentHeight)) need = std::max(need, Cell.DocHeight);
  return need + VScale(2 * int64_t{CellPadding});
}

bool TRVTableItemInfo::CanBreakBeforeRow(int32_t Row) const {
  if (Row <= 0 || Row >= RowCount()) return false;
  for (int32_t r = 0; r < Row; ++r) {
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c)
      if (const TRVTableCellData *cell = row.Cell(c); cell && r + cell->RowSpan - 1 >= Row) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The print form.

std::unique_ptr<TRVDrawLineInfo> TRVTableItemInfo::CreatePrintInfo(TCustomRVData *, const TRVDeviceScale &Scale) {
  return std::make_unique<TRVTablePrintInfo>(this, Scale);
}

bool TRVTablePrintInfo::InitSplit(const TRVDeviceScale &) {
  PartsList.clear();
  if (!Table || !LayoutComplete(*Table)) return false;
  PartsList.push_back(std::make_unique<TRVTablePrintPart>(Table->MakePrintPart(0, Table->RowCount(), false)));
  return true;
}

bool TRVTablePrintInfo::CanSplitAt(int32_t H) {
  if (!Table || H <= 0 || !LayoutComplete(*Table)) return false;
  // The rows up to the first place a page may end must fit, unless rows may be cut where
  // lines stay on both sides of the cut.
  if (Table->PrintOptions & rvtoRowsSplit)
    return PrintCut(*Table, Table->MakePrintPart(0, Table->RowCount(), false), H, false, VisibleWidth,
                    PageHeight > 0 ? PageHeight : H) >= 0;
  int32_t n = 1;
  while (n < Table->RowCount() && !Table->CanBreakBeforeRow(n)) ++n;
  return Table->MakePrintPart(0, n, false).Height <= H;
}

bool TRVTablePrintInfo::SplitLast(int32_t H) {
  if (PartsList.empty()) throw ERichPaneError(errRVPrint);
  auto *last = dynamic_cast<TRVTablePrintPart *>(PartsList.back().get());
  if (!last || !Table) throw ERichPaneError(errRVPrint);
  // The room for the band is the page less the borders and the heading rows.
  const int32_t pageH = PageHeight > 0 ? PageHeight : H;
  int32_t cut = PrintCut(*Table, *last, H, true, VisibleWidth, pageH);
  if (cut <= last->SliceTop || cut >= last->SliceBottom) return false;
  if (!BandShowsLine(*Table, cut, last->SliceBottom, VisibleWidth)) {
    // Nothing below the cut to the table's end shows a line (only the padding and borders
    // under its last lines): the part ends the table at the cut rather than leave a page
    // holding that strip alone.
    last->SliceBottom = cut;
    last->RowCount = Table->RowAtEdge(cut - 1) - last->FirstRow + 1;
    last->Height = Table->PrintPartHeight(*last);
    return false;
  }
  // A part that would start its page with padding and borders alone, its first line ending
  // past the room, passes over that blank strip so that the line ends at the room's end; this
  // part takes what of the strip its own room holds.
  const int32_t start = StartShowingLine(*Table, cut, last->SliceBottom, BandRoom(*Table, cut, pageH), VisibleWidth);
  if (start > cut) {
    TRVTablePrintPart empty = *last;
    empty.SliceBottom = empty.SliceTop;
    cut = std::clamp(last->SliceTop + H - Table->PrintPartHeight(empty), cut, start);
  }
  auto next = std::make_unique<TRVTablePrintPart>();
  next->SliceTop = start;
  next->SliceBottom = last->SliceBottom;
  next->FirstRow = Table->RowAtEdge(start);
  next->RowCount = last->FirstRow + last->RowCount - next->FirstRow;
  next->Heading = Table->CanRepeatHeadingRows() && next->FirstRow >= Table->HeadingRowCount;
  next->Height = Table->PrintPartHeight(*next);
  last->SliceBottom = cut;
  last->RowCount = Table->RowAtEdge(cut - 1) - last->FirstRow + 1;
  last->Height = Table->PrintPartHeight(*last);
  PartsList.push_back(std::move(next));
  return true;
}

// ---------------------------------------------------------------------------------------
// Drawing.

void TRVTableItemInfo::Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t, TRVColorMode ColorMode, TRVDrawLineInfo *,
                             TCustomRVData *, const TRVDeviceScale &) {
  PrintRows(Canvas, X, Y, ColorMode, 0, RowCount(), false, Canvas.ClipRect());
}

void TRVTableItemInfo::PrintRows(TCanvas &Canvas, int32_t X, int32_t Y, TRVColorMode ColorMode, int32_t FirstRow,
                                 int32_t Count, bool Heading, const TRect &Clip) {
  PrintPart(Canvas, X, Y, ColorMode, MakePrintPart(FirstRow, Count, Heading), Clip);
}

void TRVTableItemInfo::PrintPart(TCanvas &Canvas, int32_t X, int32_t Y, TRVColorMode ColorMode,
                                 const TRVTablePrintPart &Part, const TRect &Clip) {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  const bool white = (PrintOptions & rvtoWhiteBackground) != 0;
  auto backColor = [&](TColor C) { return C == clNone ? clNone : white ? clWhite : BackColorForMode(C, ColorMode); };
  const TRect table{X, Y, X + f.TableWidth, Y + PrintPartHeight(Part)};
  DrawLeft = X;
  DrawTop = Y;
  PrintColorMode = ColorMode;
  // Background.
  if (const TColor c = backColor(Color); c != clNone) {
    const TRect r = Intersect(table, Clip);
    if (!IsEmptyRect(r)) {
      Canvas.Brush().Style = bsSolid;
      Canvas.Brush().Color = c;
      Canvas.FillRect(r);
    }
  }
  const TRVDeviceScale scale = DeviceScale ? *DeviceScale : TRVDeviceScale{};
  if (FBackgroundImage)
    DrawBackgroundForPrinting(Canvas, Intersect(table, Clip), FBackgroundImage.get(), PlacementOf(FBackgroundStyle),
                              clNone, scale, table);
  Canvas.Pen().Width = 1;
  Canvas.Pen().Style = psSolid;
  Canvas.Pen().Mode = pmCopy;
  const bool complete = LayoutComplete(*this);
  const int32_t rows = RowCount();
  const int32_t FirstRow = std::clamp(Part.FirstRow, 0, rows);
  const int32_t end = std::clamp(FirstRow + Part.RowCount, FirstRow, rows);
  const int32_t h = complete ? PrintHeadingCount(FirstRow, Part.Heading) : 0;
  // The part's band follows the heading rows.
  const int32_t partTop = complete ? RowEdge(0) + (h > 0 ? RowEdge(h) - RowEdge(0) : 0) : 0;
  const int32_t shift = complete ? partTop - Part.SliceTop : 0;
  const bool vRules = VRuleWidth != 0 && VRuleColor != clNone;
  const bool hRules = HRuleWidth != 0 && HRuleColor != clNone;
  auto line = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    Canvas.MoveTo(X1, Y1);
    Canvas.LineTo(X2, Y2);
  };
  // Vertical rules over the whole printed part.
  if (complete && vRules) {
    const int32_t w = HScale(VRuleWidth);
    const int32_t inset = hRules && HOutermostRule ? VScale(int64_t{BorderWidth} + BorderVSpacing / 2) : 0;
    Canvas.Pen().Color = ForeColorForMode(VRuleColor, ColorMode);
    auto rule = [&](int32_t Rx) {
      const int32_t y1 = std::max(table.Top + inset, Clip.Top - 1),
                    y2 = std::min(table.Bottom - inset, Clip.Bottom + 1);
      if (y1 < y2)
        for (int32_t k = 0; k < w; ++k) line(Rx - w / 2 + k, y1, Rx - w / 2 + k, y2);
    };
    if (VOutermostRule) rule(X + HScale(int64_t{BorderWidth} + BorderHSpacing / 2));
    const int32_t v = HScale(CellHSpacing + 2 * int64_t{CellBorderWidth});
    for (int32_t c = 1; c < ColCount(); ++c) rule(X + f.ColumnLeftList[c] - (v + 1) / 2);
    if (VOutermostRule)
      rule(X + f.TableWidth - HScale(int64_t{BorderWidth} + BorderHSpacing / 2) - (w % 2 != 0 ? 1 : 0));
  }
  // Horizontal rules: the top one always on paper, between the heading rows, after them, and
  // between the part's rows.
  if (complete && hRules) {
    const int32_t w = VScale(HRuleWidth);
    const int32_t inset = vRules && VOutermostRule ? HScale(int64_t{BorderWidth} + BorderHSpacing / 2) : 0;
    Canvas.Pen().Color = ForeColorForMode(HRuleColor, ColorMode);
    auto rule = [&](int32_t Ry) {
      for (int32_t k = 0; k < w; ++k) line(table.Left + inset, Ry - w / 2 + k, table.Right - inset, Ry - w / 2 + k);
    };
    const int32_t v = VScale(CellVSpacing + 2 * int64_t{CellBorderWidth});
    if (HOutermostRule) rule(Y + VScale(int64_t{BorderWidth} + BorderVSpacing / 2));
    for (int32_t r = 1; r < h; ++r) rule(Y + f.RowTopList[r] - (v + 1) / 2);
    if (h > 0 && FirstRow < end) rule(Y + partTop - (v + 1) / 2);
    for (int32_t r = FirstRow + 1; r < end; ++r) {
      const int32_t ry = Y + shift + f.RowTopList[r] - (v + 1) / 2;
      if (ry - w > Clip.Bottom) break;
      rule(ry);
    }
    if (HOutermostRule)
      rule(table.Bottom - VScale(int64_t{BorderWidth} + BorderVSpacing / 2) - 1 + (w % 2 == 0 ? 1 : 0));
  }
  DrawBorder(Canvas, table.Left, table.Top, table.Right, table.Bottom, BorderWidth, -1, -1, VisibleBorders, Clip, true,
             false, false, BorderStyle, clNone, BorderColor, BorderLightColor);
  if (!complete) return;
  const int32_t cbw = VScale(CellBorderWidth);
  // The band; at a row boundary it takes in the cell borders above it.
  const int32_t bandTop = Y + partTop - (Part.SliceTop == RowEdge(FirstRow) ? cbw : 0);
  const TRect partClip =
      Intersect(Clip, {table.Left, bandTop, table.Right, Y + partTop + std::max(Part.SliceBottom - Part.SliceTop, 0)});
  // Where the band cuts through rows, the borders of the cells it cuts stop at its edge: the
  // cells go on on the next page.
  TRect borderClip = Clip;
  if (Part.SliceTop != RowEdge(FirstRow)) borderClip.Top = std::max(Clip.Top, partClip.Top);
  if (Part.SliceBottom != RowEdge(end)) borderClip.Bottom = std::min(Clip.Bottom, partClip.Bottom);

  auto printCell = [&](int32_t Row, int32_t Col, int32_t DY, const TRect &CellClip, const TRect &BorderClip) {
    TRVTableCellData &cell = *GetCell(Row, Col);
    const TRect box{X + cell.Left, Y + DY + cell.Top, X + cell.Left + cell.Width, Y + DY + cell.Top + cell.Height};
    if (const TColor c = backColor(cell.Color); c != clNone) {
      TRect r = box;
      if (Options & rvtoCellBelowBorders) {
        r = {r.Left - HScale(CellBorderWidth), r.Top - cbw, r.Right + HScale(CellBorderWidth), r.Bottom + cbw};
      }
      r = Intersect(r, CellClip);
      if (!IsEmptyRect(r)) {
        Canvas.Brush().Style = bsSolid;
        Canvas.Brush().Color = c;
        Canvas.FillRect(r);
      }
    }
    if (cell.GetBackgroundImage())
      DrawBackgroundForPrinting(Canvas, Intersect(CellClip, box), cell.GetBackgroundImage(),
                                PlacementOf(cell.GetBackgroundStyle()), clNone, scale, box);
    const int32_t saved = Canvas.SaveDC();
    const TRect contentClip = Intersect(CellClip, box);
    Canvas.IntersectClipRect(contentClip);
    if (CellPrinter && !IsEmptyRect(contentClip))
      CellPrinter(cell, Canvas, box.Left + HScale(CellPadding), box.Top + VScale(CellPadding) + cell.GetVAlignOffset(),
                  contentClip, ColorMode);
    Canvas.RestoreDC(saved);
    Canvas.Brush().Style = bsSolid;
    const TColor bc = cell.BorderColor != clNone ? cell.BorderColor : CellBorderColor;
    const TColor lc = cell.BorderLightColor != clNone ? cell.BorderLightColor : CellBorderLightColor;
    const int32_t bx = HScale(CellBorderWidth);
    const bool cut = BorderClip != Clip;
    const int32_t savedBorder = cut ? Canvas.SaveDC() : 0;
    if (cut) Canvas.IntersectClipRect(BorderClip);
    DrawBorder(Canvas, box.Left - bx, box.Top - cbw, box.Right + bx, box.Bottom + cbw, CellBorderWidth, Row, Col,
               cell.VisibleBorders, CellClip, true, false, false, CellBorderStyle, Color, bc, lc);
    if (cut) Canvas.RestoreDC(savedBorder);
  };

  // Heading rows in their own place.
  for (int32_t r = 0; r < h; ++r) {
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c)
      if (row.Cell(c)) printCell(r, c, 0, Clip, Clip);
  }
  // Cells reaching into the part from rows above it.
  for (int32_t c = 0; c < ColCount() && FirstRow < end; ++c) {
    int32_t mr = -1, mc = -1;
    if (RowList.GetMainCell(FirstRow, c, mr, mc) && mr < FirstRow && mc == c)
      printCell(mr, mc, shift, partClip, borderClip);
  }
  for (int32_t r = FirstRow; r < end; ++r) {
    if (Y + shift + f.RowTopList[r] - cbw > Clip.Bottom) break;
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c)
      if (row.Cell(c)) printCell(r, c, shift, partClip, borderClip);
  }
}
