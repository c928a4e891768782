// Table layout: column widths from content minimums, percentage, fixed and free shares;
// spans spread over their columns and rows; cell boxes placed and cell documents formatted.
// Integer arithmetic only: "/" truncates toward zero, proportional shares use MulDiv, the
// equalizing average rounds halves to even. Sums run in 64 bits; the table's and cells'
// lengths are bounded by RVMaxItemSize before they enter them.
#include <algorithm>
#include <vector>

#include "platform/rtl/Arith.h"
#include "richdoc/view/RVLayoutPass.h"
#include "richdoc/view/RVTable.h"

namespace {

// Clamps a length to ±RVMaxItemSize, the bound that every stored size passes through before it
// enters a sum.
int32_t Bound(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, -RVMaxItemSize, RVMaxItemSize)); }
// A result kept inside 32 bits with room for later additions.
int32_t C32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, -(int64_t{1} << 30), int64_t{1} << 30)); }

// A zero divisor gives 0 rather than a fault.
int64_t MulDiv64(int64_t A, int64_t B, int64_t C) {
  // A zero factor (a cell spanning one column or row takes no share of the spacing) is zero
  // without the extended-precision division.
  if (C == 0 || A == 0 || B == 0) return 0;
  // long double keeps A * B from overflowing 64 bits. 3 * 5 / 2 = 7.5 gives 8, and -7.5 gives -8.
  const long double q = static_cast<long double>(A) * static_cast<long double>(B) / static_cast<long double>(C);
  // Half away from zero, as the platform's MulDiv.
  return static_cast<int64_t>(q < 0 ? q - 0.5L : q + 0.5L);
}

// n / d rounded to the nearest integer, halves to even (d > 0).
int64_t RoundHalfEven(int64_t N, int64_t D) {
  // C++ division truncates toward zero, so a negative remainder is moved up to reach the floor: -7
  // / 2 gives q -4 and r 1. A remainder of exactly half rounds to the even neighbour: 7 / 2 gives
  // 4, 5 / 2 gives 2, and -7 / 2 gives -4.
  int64_t q = N / D, r = N % D;
  if (r < 0) {
    r += D;
    --q;
  }
  const int64_t twice = 2 * r;
  if (twice > D || (twice == D && (q & 1) != 0)) ++q;
  return q;
}

// Working values per column or row, made for every layout of every table: the first N live
// inside the object (most tables have a few columns), more on the heap.
template <class T, size_t N>
class TWorkValues {
public:
  TWorkValues() = default;
  TWorkValues(size_t Count, T Value) { assign(Count, Value); }
  // Copying is deleted because FData may point into the object's own FLocal, and a copy would keep
  // pointing at the source's buffer.
  TWorkValues(const TWorkValues &) = delete;
  TWorkValues &operator=(const TWorkValues &) = delete;
  // Every assign rewrites the first Count values and repoints FData, so values from an earlier
  // size are never read. Above N values, FHeap holds them.
  void assign(size_t Count, T Value) {
    if (Count > N) {
      FHeap.assign(Count, Value);
      FData = FHeap.data();
    } else {
      std::fill_n(FLocal, Count, Value);
      FData = FLocal;
    }
    FSize = Count;
  }
  T &operator[](size_t I) { return FData[I]; }
  const T &operator[](size_t I) const { return FData[I]; }
  T *begin() { return FData; }
  T *end() { return FData + FSize; }
  const T *begin() const { return FData; }
  const T *end() const { return FData + FSize; }
  size_t size() const { return FSize; }

private:
  // Left uninitialized until assign fills the part in use.
  T FLocal[N];
  std::vector<T> FHeap;
  // A default object is empty, with begin() equal to end().
  T *FData = FLocal;
  size_t FSize = 0;
};

} // namespace

// ---- per-layout working state ----

struct TRVTableItemInfo::TLayoutWork {
  // The content width of each column, paddings excluded; sums over a span add Pad2 or Gap back.
  TWorkValues<int64_t, 16> ColumnWidth;
  TWorkValues<uint8_t, 16> Kind; // 0 free, 1 fixed, 2 percentage
  // The sum of all column widths while minimums are measured, kept up to date when spans raise
  // columns in min mode.
  int64_t MinTotal = 0;
  // Width still unassigned at the target, starting as contentSpace minus the minimums;
  // SpreadSpanWidth draws from it outside min mode.
  int64_t Free = 0;
  // The columns with a nonzero Kind, and those among them with Kind 1.
  int32_t MarkedCount = 0, FixedCount = 0;
  // Set for an automatic table whose columns are all fixed: widths are taken as asked, and the
  // table width follows from them.
  bool FixedMode = false;
  // Pad2 is both paddings of a cell. Gap is what separates two columns' contents: one spacing, two
  // paddings and two borders. A span's sum starts at SpanBase, which removes the spacing and
  // border pair counted once too often, so SpanBase plus a Gap per column equals the columns, the
  // gaps between them and Pad2.
  int64_t Pad2 = 0, Gap = 0, SpanBase = 0;
};

// Converts screen units to device units when a scale is set, rounded half away from zero: 10 at 96
// screen and 600 device ppi gives 62.5, so 63.
int32_t TRVTableItemInfo::HScale(int64_t N) const {
  const int64_t v = DeviceScale ? MulDiv64(N, DeviceScale->DevicePpiX, DeviceScale->ScreenPpiX) : N;
  return C32(v);
}

int32_t TRVTableItemInfo::VScale(int64_t N) const {
  const int64_t v = DeviceScale ? MulDiv64(N, DeviceScale->DevicePpiY, DeviceScale->ScreenPpiY) : N;
  return C32(v);
}

// =========================================================================================
// Cell measures.

int32_t TRVTableCellData::GetMinContentWidth(const TRVDeviceScale *Scale, TCanvas *Canvas) {
  // MeasureMinContentWidth runs only when FMinWidth calls the lambda; FMinWidth is told whether a
  // device scale applies and which canvas is used.
  return FMinWidth.Get(Scale != nullptr, Canvas, [&] { return MeasureMinContentWidth(Scale, Canvas); });
}

// Formatting asks for the style (and, for the canvas, the font cache and the text direction,
// the root) at every line; in nested cells each question walks up through every enclosing
// document. Nothing moves documents or swaps style sheets while a layout pass runs. The
// questions come at every line, so the callers test FKeptPass themselves.
void TRVTableCellData::KeepForPass() {
  // Each value is asked of the base once per pass, and the accessors below return these until
  // TRVLayoutPass reports a different pass.
  FStyle = TRVItemFormattedData::GetRVStyle();
  FRoot = TRVItemFormattedData::GetRootDocument();
  // All the cells of a pass share a root: its formatted form is looked up once.
  static thread_local struct {
    uint64_t Pass = 0;
    TCustomRVData *Root = nullptr;
    TCustomRVFormattedData *Formatted = nullptr;
  } last;
  // The thread_local record is refreshed only when the pass number or the root changes, so one
  // dynamic_cast serves every cell of a pass on this thread.
  if (last.Pass != TRVLayoutPass::Number() || last.Root != FRoot)
    last = {TRVLayoutPass::Number(), FRoot, dynamic_cast<TCustomRVFormattedData *>(FRoot)};
  FFormattedRoot = last.Formatted;
  FTable = FindTable();
  // Stamped last, so the pass test in the accessors succeeds only after every value above is set.
  FKeptPass = TRVLayoutPass::Number();
}

// Outside a pass (Current() zero), the style is looked up through the enclosing documents every
// time.
TRVStyle *TRVTableCellData::GetRVStyle() {
  const uint64_t pass = TRVLayoutPass::Current();
  if (pass == 0) return TRVItemFormattedData::GetRVStyle();
  if (FKeptPass != pass) KeepForPass();
  return FStyle;
}

TCustomRVData *TRVTableCellData::GetRootDocument() {
  const uint64_t pass = TRVLayoutPass::Current();
  if (pass == 0) return TRVItemFormattedData::GetRootDocument();
  if (FKeptPass != pass) KeepForPass();
  return FRoot;
}

// During a pass the canvas comes from the root; a cell that is its own root, or a root that is not
// formatted data, yields null.
TCanvas *TRVTableCellData::GetCanvas() {
  const uint64_t pass = TRVLayoutPass::Current();
  if (pass == 0) return TRVItemFormattedData::GetCanvas();
  if (FKeptPass != pass) KeepForPass();
  return FFormattedRoot && FFormattedRoot != this ? FFormattedRoot->GetCanvas() : nullptr;
}

// During a pass the root's cache serves the cell; otherwise the base decides.
TRVFontInfoCache *TRVTableCellData::GetFontInfoCache(TCanvas &Canvas, TCustomRVFormattedData *Requester) {
  if (const uint64_t pass = TRVLayoutPass::Current(); pass != 0) {
    if (FKeptPass != pass) KeepForPass();
    if (FFormattedRoot && FFormattedRoot != this) return FFormattedRoot->GetFontInfoCache(Canvas, Requester);
  }
  return TRVItemFormattedData::GetFontInfoCache(Canvas, Requester);
}

// An empty cell needs no width. A cell holding one empty text item needs only its paragraph's
// indents: FirstIndent 10, LeftIndent 20 and RightIndent 5 give 35, which at 96 to 600 ppi is
// 218.75, so 219. A missing style or a paragraph index out of range gives 0.
int32_t TRVTableCellData::MeasureMinContentWidth(const TRVDeviceScale *Scale, TCanvas *Canvas) {
  TCustomRVData *doc = GetEditingDocument();
  if (doc->ItemCount() == 0) return 0;
  if (doc->ItemCount() == 1 && doc->ItemAt(0)->IsText() && doc->ItemRawText(0).empty()) {
    TRVStyle *style = GetRVStyle();
    const int32_t para = doc->ItemAt(0)->ParaNo;
    if (!style || para < 0 || para >= style->ParaStyles()->Count()) return 0;
    const TParaInfo &p = *style->ParaStyles()->Items(para);
    const int64_t sum = int64_t{p.FirstIndent} + p.LeftIndent + p.RightIndent;
    return Bound(Scale ? MulDiv64(sum, Scale->DevicePpiX, Scale->ScreenPpiX) : sum);
  }
  int32_t w = 0;
  TCanvas *canvas = Canvas ? Canvas : GetCanvas();
  if (canvas) w = CalcMinDocWidth(Scale, *canvas);
  // Content that measures 0, or no canvas at all, still claims 10.
  return w == 0 ? 10 : w;
}

// With BestOnly, a nonzero best height is the answer even below the content; otherwise the larger
// wins. BestHeight 50 and DocHeight 80 give 50 and 80.
int32_t TRVTableCellData::GetContentHeight(bool BestOnly) {
  const int32_t best = Bound(BestHeight);
  if (best != 0 && BestOnly) return best;
  return std::max(DocHeight, best);
}

// =========================================================================================
// Column and row measures.

int32_t TRVTableRows::GetColumnMinWidth(int32_t Col, const TRVDeviceScale *Scale, TCanvas *Canvas) const {
  // Only one-column cells starting in Col count; wider cells are spread over their columns by
  // SpreadSpanWidth.
  int32_t best = 0;
  for (int32_t r = 0; r < Count(); ++r)
    if (TRVTableCellData *cell = GetRow(r).Cell(Col); cell && cell->ColSpan <= 1)
      best = std::max(best, cell->GetMinContentWidth(Scale, Canvas));
  return best;
}

// Any percentage cell (negative BestWidth) in the column makes its fixed width 0, so such a column
// is never taken as fixed.
int32_t TRVTableRows::GetColumnBestWidth(int32_t Col) const {
  int32_t best = 0;
  for (int32_t r = 0; r < Count(); ++r) {
    const TRVTableCellData *cell = GetRow(r).Cell(Col);
    if (!cell || cell->ColSpan > 1) continue;
    if (cell->BestWidth < 0) return 0;
    best = std::max(best, Bound(cell->BestWidth));
  }
  return best;
}

// Percentages are of Base, truncated: Base 500 and BestWidth -30 give 150.
int32_t TRVTableRows::GetColumnPercentWidth(int32_t Col, int32_t Base) const {
  int64_t best = 0;
  for (int32_t r = 0; r < Count(); ++r) {
    const TRVTableCellData *cell = GetRow(r).Cell(Col);
    if (cell && cell->ColSpan <= 1 && cell->BestWidth < 0)
      best = std::max<int64_t>(best, int64_t{Base} * -int64_t{cell->BestWidth} / 100);
  }
  return C32(best);
}

// A column counts as percentage if a one-column cell in it asks a percentage, or if a multi-column
// percentage cell ends in it.
bool TRVTableRows::ColumnHasPercentWidth(int32_t Col) const {
  const int32_t cols = ColCount();
  for (int32_t r = 0; r < Count(); ++r) {
    const TRVTableRow &row = GetRow(r);
    const TRVTableCellData *cell = row.Cell(Col);
    if (cell && cell->ColSpan <= 1) {
      if (cell->BestWidth < 0) return true;
      continue;
    }
    int32_t mr = -1, mc = -1;
    const TRVTableCellData *main = GetMainCell(r, Col, mr, mc);
    if (!main || main->BestWidth >= 0 || main->ColSpan <= 1) continue;
    // The span ends in this column.
    bool ends = Col == cols - 1 || row.Cell(Col + 1) != nullptr;
    // The span also ends here when the next slot belongs to a different cell.
    if (!ends) {
      int32_t nr = -1, nc = -1;
      ends = GetMainCell(r, Col + 1, nr, nc) != main;
    }
    if (ends) return true;
  }
  return false;
}

// Negative best heights lose to the starting 0.
int32_t TRVTableRows::GetRowMaxBestHeight(int32_t Row) const {
  int32_t best = 0;
  const TRVTableRow &row = GetRow(Row);
  for (int32_t c = 0; c < row.Count(); ++c)
    if (const TRVTableCellData *cell = row.Cell(c); cell && cell->RowSpan <= 1)
      best = std::max(best, Bound(cell->BestHeight));
  return best;
}

// A row with no one-row cell, or only zero heights, still gets 10.
int32_t TRVTableRows::GetRowMinHeight(int32_t Row, bool IgnoreContent) const {
  int32_t best = 0;
  const TRVTableRow &row = GetRow(Row);
  for (int32_t c = 0; c < row.Count(); ++c)
    if (TRVTableCellData *cell = row.Cell(c); cell && cell->RowSpan <= 1)
      best = std::max(best, cell->GetContentHeight(IgnoreContent));
  return best == 0 ? 10 : best;
}

// True only for a table with columns in which each column has a cell starting in it, no cell asks
// a percentage, and each column has a cell with a positive best width ending in it.
bool TRVTableItemInfo::HasOnlyFixedColumns() const {
  const int32_t cols = ColCount();
  for (int32_t c = 0; c < cols; ++c) {
    bool starts = false;
    for (int32_t r = 0; r < RowCount() && !starts; ++r) starts = RowList.GetRow(r).Cell(c) != nullptr;
    if (!starts) return false;
  }
  for (int32_t c = 0; c < cols; ++c) {
    bool fixedEnd = false;
    for (int32_t r = 0; r < RowCount(); ++r) {
      int32_t mr = -1, mc = -1;
      const TRVTableCellData *cell = RowList.GetMainCell(r, c, mr, mc);
      if (!cell) continue;
      if (cell->BestWidth < 0) return false;
      if (mc + cell->ColSpan - 1 == c && cell->BestWidth > 0) fixedEnd = true;
    }
    if (!fixedEnd) return false;
  }
  return cols > 0;
}

// =========================================================================================
// Spreading a span's need.

void TRVTableItemInfo::SpreadSpanWidth(TLayoutWork &W, int32_t Row, int32_t Col, int64_t Need, int32_t Depth,
                                       bool MinMode, uint8_t MaxKind) {
  // Raises the columns of the span starting at (Row, Col) until their contents plus gaps reach
  // Need. Outside min mode, or past depth 30, one proportional pass settles it. In min mode the
  // columns are equalized and the loop measures again, until depth 30 turns it proportional.
  for (;;) {
    if (Need == 0) return;
    const TRVTableCellData *cell = GetCell(Row, Col);
    if (!cell) return;
    const int32_t first = Col, last = std::min(Col + cell->ColSpan, ColCount()) - 1;
    const bool proportional = !MinMode || Depth > 30;
    const int64_t target = Need + W.Pad2;
    std::vector<int32_t> eligible;
    if (MinMode) {
      for (int32_t c = first; c <= last; ++c) eligible.push_back(c);
    } else {
      // Outside min mode only the lowest kind present may grow: free columns first, then fixed
      // ones, then percentage ones, never past MaxKind. Kinds {2, 1, 0} let only the free column
      // grow; {2, 2} with MaxKind 1 let none grow, and the span stays short.
      for (uint8_t level = 0; eligible.empty() && level <= MaxKind; ++level)
        for (int32_t c = first; c <= last; ++c)
          if (W.Kind[static_cast<size_t>(c)] <= level) eligible.push_back(c);
    }
    int64_t spanWidth = W.SpanBase, total = 0;
    for (int32_t c = first; c <= last; ++c) spanWidth += W.ColumnWidth[static_cast<size_t>(c)] + W.Gap;
    for (int32_t c : eligible) {
      int64_t w = W.ColumnWidth[static_cast<size_t>(c)] + W.Pad2;
      if (proportional && w == 0) w = 1;
      total += w;
    }
    int64_t n = static_cast<int64_t>(eligible.size());
    // The span is already wide enough, or nothing may grow.
    if (spanWidth >= target || n == 0) return;
    int64_t shortfall = target - spanWidth;
    // At the target width the growth is paid from Free and stops when Free runs out; minimums and
    // fixed mode may go past it.
    if (!MinMode && !W.FixedMode) {
      shortfall = std::min(shortfall, W.Free);
      W.Free -= shortfall;
    }
    int64_t newTotal = total + shortfall;
    // Each column gets MulDiv of its width over running totals, so rounding leftovers fall to
    // later columns and the sum grows by exactly the shortfall. Widths 30 and 10 short by 20
    // become 45 (grows 15), then 15 (grows 5).
    if (proportional) {
      for (int32_t c : eligible) {
        int64_t &cw = W.ColumnWidth[static_cast<size_t>(c)];
        int64_t w = cw + W.Pad2;
        if (w == 0) w = 1;
        const int64_t x = total != 0 ? MulDiv64(w, newTotal, total) : w;
        // The column grows by its share (x - w): a zero-width column counted as 1 must not
        // also keep that 1, or the columns would outgrow the shortfall.
        cw += x - w;
        total -= w;
        newTotal -= x;
        if (MinMode) W.MinTotal += x - w;
      }
      return;
    }
    // Equalizing: columns at or above the average keep their width, the others rise to it.
    for (int32_t c : eligible) {
      if (n <= 0 || newTotal <= 0) break;
      const int64_t w = W.ColumnWidth[static_cast<size_t>(c)] + W.Pad2;
      // Columns already at the running average keep their widths and are set aside, and the
      // average is taken again after each. For widths 50 and 10 short by 20 (newTotal 80, n 2), 50
      // is at least 40 and leaves 30 for one column.
      if (w >= RoundHalfEven(newTotal, n)) {
        newTotal -= w;
        --n;
      }
    }
    for (int32_t c : eligible) {
      if (n <= 0 || newTotal <= 0) break;
      int64_t &cw = W.ColumnWidth[static_cast<size_t>(c)];
      const int64_t w = cw + W.Pad2;
      const int64_t avg = RoundHalfEven(newTotal, n);
      // Each column below the average then rises to it: 10 becomes 30, MinTotal grows by 20, and
      // the next round finds the span wide enough.
      if (w < avg) {
        cw = avg - W.Pad2;
        W.MinTotal += avg - w;
        newTotal -= avg;
        --n;
      }
    }
    // Rounding can leave the span short, so the next round measures again.
    ++Depth;
  }
}

// Content minimums (and, for the minimal width of an automatic table, best widths).
void TRVTableItemInfo::ColumnMinimums(TLayoutWork &W, TCanvas *Canvas, bool WithBest) {
  // rvtoIgnoreContentWidth sets content minimums to 0; with WithBest, each column also asks at
  // least its scaled fixed best width.
  const bool ignore = (Options & rvtoIgnoreContentWidth) != 0;
  const int32_t cols = ColCount();
  W.ColumnWidth.assign(static_cast<size_t>(cols), 0);
  W.Kind.assign(static_cast<size_t>(cols), 0);
  W.MinTotal = 0;
  for (int32_t c = 0; c < cols; ++c) {
    int64_t m = ignore ? 0 : RowList.GetColumnMinWidth(c, DeviceScale, Canvas);
    if (WithBest) m = std::max<int64_t>(m, HScale(RowList.GetColumnBestWidth(c)));
    W.ColumnWidth[static_cast<size_t>(c)] = m;
    W.MinTotal += m;
  }
  // Nothing is asked of any column, and every minimum stays 0.
  if (ignore && !WithBest) return;
  // Spans come after all single columns are measured, so they only add what their columns still
  // lack.
  ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
    if (cell.ColSpan <= 1) return;
    int64_t need = ignore ? 0 : cell.GetMinContentWidth(DeviceScale, Canvas);
    // A percentage span's negative best width scales to a negative value and leaves need
    // unchanged.
    if (WithBest) need = std::max<int64_t>(need, HScale(Bound(cell.BestWidth)));
    SpreadSpanWidth(W, r, c, need, 0, true, 0);
  });
}

namespace {
struct TFixed {
  int64_t HorzExtra, HorzPadding, Pad2, Gap, SpanBase;
};
} // namespace

int32_t TRVTableItemInfo::GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *) {
  // ComputeMinWidth runs only when FMinWidth calls the lambda.
  return FMinWidth.Get(Scale != nullptr, Canvas, [&] { return ComputeMinWidth(Scale, Canvas); });
}

int32_t TRVTableItemInfo::ComputeMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas) {
  // DeviceScale is swapped for Scale so that HScale measures at the asked scale; TRestore puts it
  // back even when measuring throws.
  const TRVDeviceScale *saved = DeviceScale;
  DeviceScale = Scale;
  struct TRestore {
    TRVTableItemInfo &T;
    const TRVDeviceScale *S;
    ~TRestore() { T.DeviceScale = S; }
  } restore{*this, saved};
  const int64_t bw = Bound(BorderWidth), bhs = Bound(BorderHSpacing);
  // An empty table is only its outer borders and border spacing.
  if (RowList.IsEmpty()) return HScale(2 * (bw + bhs));
  const int64_t cols = ColCount();
  TLayoutWork w;
  w.Pad2 = HScale(2 * int64_t{Bound(CellPadding)});
  w.Gap = HScale(int64_t{Bound(CellHSpacing)} + 2 * Bound(CellPadding) + 2 * Bound(CellBorderWidth));
  w.SpanBase = HScale(-int64_t{Bound(CellHSpacing)} - 2 * Bound(CellBorderWidth));
  // An automatic table (BestWidth 0) also counts fixed best widths in its minimum.
  ColumnMinimums(w, Canvas, BestWidth == 0);
  const int64_t horzExtra =
      HScale((cols - 1) * Bound(CellHSpacing) + 2 * (bw + bhs) + cols * 2 * Bound(CellBorderWidth));
  const int64_t horzPadding = HScale(cols * 2 * Bound(CellPadding));
  // The result is the paddings, gaps and borders plus the column minimums, or the table's own
  // fixed width if larger; a percentage table's negative BestWidth never wins. Unscaled, 3 columns
  // with CellHSpacing 2, BorderWidth 1, BorderHSpacing 2, CellBorderWidth 1, CellPadding 3 and
  // MinTotal 100 give 16 + 18 + 100 = 134.
  return C32(std::max<int64_t>(horzPadding + horzExtra + w.MinTotal, HScale(Bound(BestWidth))));
}

void TRVTableItemInfo::MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool, TCanvas &Canvas,
                                   TCustomRVData *RVData, const TRVDeviceScale *, int32_t &XOffset, int32_t &Descent) {
  XOffset = 0;
  Descent = 0;
  // The flag from GridChanged is consumed here, and TableWidth at 0 keeps step 3 of LayoutTable
  // from reusing the old columns.
  if (TableState & rvtsFormatWidthChanged) {
    TableState &= static_cast<uint16_t>(~rvtsFormatWidthChanged);
    FormattingInfo.TableWidth = 0;
  }
  auto *owner = dynamic_cast<TCustomRVFormattedData *>(RVData);
  // Without a formatted owner, neither switch applies.
  const bool force = owner && owner->MeasureSwitches.ForceItemLayout;
  const bool refresh = owner && owner->MeasureSwitches.RefreshEditors;
  LayoutTable(AvailableWidth, FormattingInfo, Canvas, force, refresh);
  DrawItem.Width = FormattingInfo.TableWidth;
  DrawItem.Height = FormattingInfo.TableHeight;
  // A document with active hyperlinks numbers those of the cells after its own.
  if (owner && (owner->GetFlags() & rvflActiveJumps)) BuildJumpList(*owner);
}

// =========================================================================================
// The layout.

void TRVTableItemInfo::LayoutTable(int32_t AvailWidth, TRVTableItemFormattingInfo &Layout, TCanvas &Canvas,
                                   bool ForceAll, bool) {
  TRVLayoutPass pass;
  const int64_t bw = Bound(BorderWidth), bhs = Bound(BorderHSpacing), bvs = Bound(BorderVSpacing);
  const int64_t pad = Bound(CellPadding), chs = Bound(CellHSpacing), cbw = Bound(CellBorderWidth);
  // 1.
  if (RowList.IsEmpty()) {
    Layout.Clear();
    Layout.TableWidth = HScale(2 * (bw + bhs));
    Layout.TableHeight = VScale(2 * (bw + bvs));
    return;
  }
  const int32_t cols = ColCount();
  TLayoutWork w;
  // The same Pad2, Gap and SpanBase as in ComputeMinWidth, for SpreadSpanWidth.
  w.Pad2 = HScale(2 * pad);
  w.Gap = HScale(chs + 2 * pad + 2 * cbw);
  w.SpanBase = HScale(-chs - 2 * cbw);
  const int64_t horzExtra = HScale((int64_t{cols} - 1) * chs + 2 * (bw + bhs) + int64_t{cols} * 2 * cbw);
  const int64_t horzPadding = HScale(int64_t{cols} * 2 * pad);
  // 2.
  int64_t target = 0;
  // A fixed table takes its scaled best width. A percentage table takes a share of AvailWidth,
  // which is already in device units: -50 of 600 gives 300. An automatic table fills AvailWidth
  // but never drops below its minimum, unless all its columns are fixed, in which case target
  // stays 0.
  if (BestWidth > 0) {
    target = HScale(Bound(BestWidth));
  } else if (BestWidth < 0) {
    target = C32(int64_t{AvailWidth} * -int64_t{BestWidth} / 100);
  } else {
    w.FixedMode = HasOnlyFixedColumns();
    if (!w.FixedMode) target = std::max<int64_t>(GetMinWidth(DeviceScale, &Canvas, nullptr), AvailWidth);
  }
  // 3.
  if (target != 0 && target == Layout.TableWidth && !ForceAll && Layout.ColumnWidthList.Count() == cols) return;
  // 4.
  int64_t tableWidth = target;
  // columnSpace is what the columns and their paddings share, and contentSpace is only their
  // contents. Target 300 with horzExtra 16 and horzPadding 18 gives 284 and 266. Fixed mode needs
  // neither.
  const int64_t columnSpace = w.FixedMode ? 0 : target - horzExtra;
  const int64_t contentSpace = w.FixedMode ? 0 : columnSpace - horzPadding;
  w.Free = 0;
  Layout.Clear();
  // 5.
  ColumnMinimums(w, &Canvas, false);
  // 6.
  if (!w.FixedMode && w.MinTotal >= contentSpace) {
    tableWidth += w.MinTotal - contentSpace;
  } else {
    // 7a. Percentage columns.
    if (!w.FixedMode) {
      w.Free = contentSpace - w.MinTotal;
      TWorkValues<int64_t, 16> wanted(static_cast<size_t>(cols), 0);
      int64_t sumWanted = 0, sumCurrent = 0;
      for (int32_t c = 0; c < cols; ++c) {
        // Percentages are of columnSpace, which includes paddings, so Pad2 comes off: 25% of 284
        // is 71, less 6 gives 65.
        const int64_t want = std::max<int64_t>(0, RowList.GetColumnPercentWidth(c, C32(columnSpace)) - w.Pad2);
        wanted[static_cast<size_t>(c)] = want;
        // A column wanting more than its minimum returns the minimum to Free and competes for it;
        // sumCurrent keeps the minimums still to be covered.
        if (want > w.ColumnWidth[static_cast<size_t>(c)]) {
          sumWanted += want;
          sumCurrent += w.ColumnWidth[static_cast<size_t>(c)];
          w.Free += w.ColumnWidth[static_cast<size_t>(c)];
        }
      }
      if (sumWanted != 0) {
        // If Free covers every want, scaling by Free / sumWanted would overshoot, so each want is
        // given in full.
        if (w.Free > sumWanted) sumWanted = w.Free;
        for (int32_t c = 0; c < cols; ++c) {
          const int64_t want = wanted[static_cast<size_t>(c)];
          if (want == 0) continue;
          int64_t &cw = w.ColumnWidth[static_cast<size_t>(c)];
          // A percentage already met by the minimum keeps the minimum and spends nothing.
          if (want <= cw) {
            w.Kind[static_cast<size_t>(c)] = 2;
            ++w.MarkedCount;
            continue;
          }
          sumCurrent -= cw;
          // Running sums pass rounding on to later columns, and each column leaves room for the
          // minimums of the rest. With contents 100, minimums 10, 20 and 30, and the first two
          // wanting 80 and 60: Free 40 + 30 = 70, the first gets 40, the second 30, and the third
          // keeps 30, 100 in all.
          int64_t x = MulDiv64(want, w.Free, sumWanted);
          sumWanted -= want;
          if (x > 0) {
            w.Kind[static_cast<size_t>(c)] = 2;
            ++w.MarkedCount;
          }
          x = std::min(x, w.Free - sumCurrent);
          cw = std::max(cw, x);
          w.Free -= cw;
          // Stops once nothing is left to give and no minimum is owed.
          if (w.Free == 0 && sumCurrent == 0) break;
        }
      }
    }
    // 7b. Percentage spans.
    if (!w.FixedMode && w.Free > 0) {
      ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
        if (cell.ColSpan <= 1 || cell.BestWidth >= 0) return;
        // A percentage span grows its lowest-kind columns out of Free toward its share of
        // columnSpace; then the free columns under it become percentage columns.
        SpreadSpanWidth(w, r, c, MulDiv64(-int64_t{Bound(cell.BestWidth)}, columnSpace, 100) - w.Pad2, 0, false, 2);
        for (int32_t k = c; k < std::min(c + cell.ColSpan, cols); ++k)
          if (w.Kind[static_cast<size_t>(k)] == 0) {
            w.Kind[static_cast<size_t>(k)] = 2;
            ++w.MarkedCount;
          }
      });
    }
    // 7c/7d. Fixed columns. A column not yet marked whose best width is > 0 is marked fixed;
    // gives that width.
    auto fixedWidth = [&](int32_t c) {
      // A column with a percentage cell returns 0 here and stays unmarked.
      const int64_t fw = HScale(RowList.GetColumnBestWidth(c));
      if (fw > 0) {
        w.Kind[static_cast<size_t>(c)] = 1;
        ++w.MarkedCount;
        ++w.FixedCount;
      }
      return fw;
    };
    // In fixed mode nothing was marked before, so every column takes the larger of its minimum and
    // its fixed width.
    if (w.FixedMode) {
      for (int32_t c = 0; c < cols; ++c) {
        if (w.Kind[static_cast<size_t>(c)] != 0) continue;
        const int64_t fw = fixedWidth(c);
        w.ColumnWidth[static_cast<size_t>(c)] = std::max(w.ColumnWidth[static_cast<size_t>(c)], fw);
      }
    } else if (w.Free > 0) {
      TWorkValues<int64_t, 16> want(static_cast<size_t>(cols), 0);
      int64_t sumWant = 0;
      for (int32_t c = 0; c < cols; ++c) {
        if (w.Kind[static_cast<size_t>(c)] != 0) continue;
        const int64_t fw = fixedWidth(c);
        if (fw > w.ColumnWidth[static_cast<size_t>(c)]) {
          want[static_cast<size_t>(c)] = fw;
          w.Free += w.ColumnWidth[static_cast<size_t>(c)];
          sumWant += fw;
        }
      }
      // If Free holds every fixed width, num equals sumWant and each column gets its width;
      // otherwise all are scaled down by Free / sumWant.
      int64_t num = std::min(w.Free, sumWant);
      // The minimums of the wanting columns went back to Free; each column leaves room for
      // those still to come, so that raising a column to its minimum never overdraws Free.
      int64_t restMin = 0;
      for (int32_t c = 0; c < cols; ++c)
        if (want[static_cast<size_t>(c)] != 0) restMin += w.ColumnWidth[static_cast<size_t>(c)];
      if (sumWant > 0) {
        for (int32_t c = 0; c < cols; ++c) {
          if (w.Kind[static_cast<size_t>(c)] != 1 || want[static_cast<size_t>(c)] == 0) continue;
          int64_t &cw = w.ColumnWidth[static_cast<size_t>(c)];
          restMin -= cw;
          int64_t x = MulDiv64(want[static_cast<size_t>(c)], num, sumWant);
          // The share is capped to leave the minimums of later columns, then raised to this
          // column's own minimum. With Free 40 holding returned minimums 10 and 20, and fixed
          // widths 100 and 50, the first would get 27 but is capped at 20, and the second gets 20.
          x = std::min(x, w.Free - restMin);
          x = std::max(x, cw);
          w.Free -= x;
          cw = x;
          sumWant -= want[static_cast<size_t>(c)];
          num -= x;
        }
      }
    }
    // 7e. Fixed spans.
    if (w.FixedMode || w.Free > 0) {
      // A fixed span grows free or fixed columns, never percentage ones; in fixed mode
      // SpreadSpanWidth does not draw on Free.
      ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
        if (cell.ColSpan <= 1 || cell.BestWidth <= 0) return;
        SpreadSpanWidth(w, r, c, HScale(Bound(cell.BestWidth)), 0, false, 1);
        for (int32_t k = c; k < std::min(c + cell.ColSpan, cols); ++k)
          if (w.Kind[static_cast<size_t>(k)] == 0) {
            w.Kind[static_cast<size_t>(k)] = 1;
            ++w.MarkedCount;
            ++w.FixedCount;
          }
      });
    }
    // 8. What is left.
    if (w.FixedMode) {
      // Fixed mode had no target, so the table is its columns plus paddings, gaps and borders.
      int64_t sum = 0;
      for (int64_t cw : w.ColumnWidth) sum += cw;
      tableWidth = horzExtra + horzPadding + sum;
    } else if (w.Free > 0) {
      // Unmarked columns split Free evenly. Each takes Free over the unmarked columns left, so the
      // last absorbs the remainder: 10 over three columns gives 3, 3, 4.
      if (w.MarkedCount < cols) {
        for (int32_t c = 0; c < cols && w.Free >= 1; ++c) {
          if (w.Kind[static_cast<size_t>(c)] != 0) continue;
          const int64_t share = w.Free / (cols - w.MarkedCount);
          w.ColumnWidth[static_cast<size_t>(c)] += share;
          w.Free -= share;
          ++w.MarkedCount;
        }
      } else {
        TWorkValues<int64_t, 16> weight(static_cast<size_t>(cols), 0);
        int64_t sum = 0;
        // With every column marked: if none is fixed, Free goes to percentage columns weighted by
        // their percentage widths. Otherwise it goes to the columns without a percentage, weighted
        // by their best widths, at least 1 each.
        const bool allPercent = w.FixedCount < 1;
        for (int32_t c = 0; c < cols; ++c) {
          int64_t wt = 0;
          if (allPercent) {
            if (RowList.ColumnHasPercentWidth(c))
              wt = std::max<int64_t>(1, RowList.GetColumnPercentWidth(c, C32(columnSpace)) - w.Pad2);
          } else if (!RowList.ColumnHasPercentWidth(c)) {
            wt = std::max<int64_t>(1, RowList.GetColumnBestWidth(c));
          }
          weight[static_cast<size_t>(c)] = wt;
          sum += wt;
        }
        for (int32_t c = 0; c < cols && w.Free >= 1; ++c) {
          const int64_t wt = weight[static_cast<size_t>(c)];
          if (wt == 0 || sum <= 0) continue;
          // With running weights, the last weighted column takes what rounding left.
          int64_t x = MulDiv64(w.Free, wt, sum);
          if (allPercent) x = std::min(x, w.Free);
          w.ColumnWidth[static_cast<size_t>(c)] += x;
          w.Free -= x;
          sum -= wt;
        }
      }
    }
  }
  Layout.TableWidth = C32(tableWidth);
  for (int64_t cw : w.ColumnWidth) Layout.ColumnWidthList.AddValue(C32(cw));
  // 9-12.
  PlaceColumns(w, Layout, ForceAll);
  PlaceRows(Layout);
}

void TRVTableItemInfo::PlaceColumns(TLayoutWork &W, TRVTableItemFormattingInfo &Layout, bool ForceAll) {
  const int32_t cols = ColCount();
  const int64_t pad = Bound(CellPadding), cbw = Bound(CellBorderWidth);
  // Everything between column contents (two paddings, two cell borders and one spacing per column)
  // is spread in whole steps of left / (columns left), so remainders fall to later columns: 20
  // over 3 columns gives 6, 7, 7.
  const int64_t overhead = HScale(int64_t{cols} * (2 * (pad + cbw) + Bound(CellHSpacing)));
  // The first column starts after the outer border, its spacing and one cell border.
  int64_t x = HScale(int64_t{Bound(BorderWidth)} + Bound(BorderHSpacing) + cbw);
  int64_t left = overhead;
  for (int32_t c = 0; c < cols; ++c) {
    Layout.ColumnLeftList.AddValue(C32(x));
    const int64_t step = left / (cols - c);
    left -= step;
    x += step + W.ColumnWidth[static_cast<size_t>(c)];
  }
  ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t c) {
    int64_t box = W.ColumnWidth[static_cast<size_t>(c)] + W.Pad2;
    const int32_t last = std::min(c + cell.ColSpan, cols);
    for (int32_t k = c + 1; k < last; ++k) box += W.ColumnWidth[static_cast<size_t>(k)];
    // A spanning cell adds its inner columns' widths and its share of the overhead: ColSpan 2 with
    // overhead 20 over 3 columns adds MulDiv(20, 1, 3) = 7.
    box += MulDiv64(overhead, last - c - 1, cols);
    cell.Left = Layout.ColumnLeftList[c];
    cell.Width = C32(box);
    // dsNoControlMoves holds only while the cell formats, and it is cleared on the way out whether
    // formatting returns or throws.
    cell.StateFlags |= dsNoControlMoves;
    try {
      cell.FormatFromScratch(ForceAll);
    } catch (...) {
      cell.StateFlags &= ~dsNoControlMoves;
      throw;
    }
    cell.StateFlags &= ~dsNoControlMoves;
  });
}

void TRVTableItemInfo::PlaceRows(TRVTableItemFormattingInfo &Layout) {
  const int32_t rows = RowCount(), cols = ColCount();
  const int64_t pad = Bound(CellPadding), cbw = Bound(CellBorderWidth), cvs = Bound(CellVSpacing);
  const bool ignore = (Options & rvtoIgnoreContentHeight) != 0;
  // 10.
  int64_t tableHeight = VScale(2 * (pad * rows + Bound(BorderWidth) + Bound(BorderVSpacing)) + cvs * (rows - 1) +
                               int64_t{rows} * 2 * cbw);
  TWorkValues<int64_t, 16> heights(static_cast<size_t>(rows), 0);
  for (int32_t r = 0; r < rows; ++r) {
    // With a device scale, row heights come from PrintRowHeight; on screen they come from the
    // tallest one-row cell, scaled.
    heights[static_cast<size_t>(r)] = DeviceScale ? PrintRowHeight(r) : VScale(RowList.GetRowMinHeight(r, ignore));
    tableHeight += heights[static_cast<size_t>(r)];
  }
  // 11. Rows under a taller spanning cell grow.
  ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
    if (cell.RowSpan <= 1) return;
    const int32_t last = std::min(r + cell.RowSpan, rows) - 1;
    // As with columns, spanHeight is the rows' heights, the gaps between them and Pad2, and need
    // is the content plus both paddings.
    const int64_t need = DeviceScale ? PrintSpanNeed(cell) : VScale(int64_t{cell.GetContentHeight(ignore)} + 2 * pad);
    int64_t spanHeight = VScale(-cvs - 2 * cbw);
    for (int32_t k = r; k <= last; ++k) spanHeight += heights[static_cast<size_t>(k)] + VScale(cvs + 2 * pad + 2 * cbw);
    if (spanHeight >= need) return;
    std::vector<int32_t> growing;
    // Rows after the first grow unless a cell starting there ends within the span; if every such
    // row is anchored, all rows of the span grow.
    for (int32_t k = r + 1; k <= last; ++k) {
      bool anchored = false;
      const TRVTableRow &row = RowList.GetRow(k);
      for (int32_t cc = 0; cc < cols && !anchored; ++cc)
        if (const TRVTableCellData *o = row.Cell(cc)) anchored = k + o->RowSpan - 1 <= last;
      if (!anchored) growing.push_back(k);
    }
    if (growing.empty())
      for (int32_t k = r; k <= last; ++k) growing.push_back(k);
    // tableHeight takes the whole extra before extra is used up below.
    int64_t extra = need - spanHeight, base = 0;
    tableHeight += extra;
    for (int32_t k : growing) base += heights[static_cast<size_t>(k)];
    for (int32_t k : growing) {
      int64_t &h = heights[static_cast<size_t>(k)];
      const int64_t old = h;
      // Running sums share extra by height; if all growing rows are at height 0, the first takes
      // it all.
      const int64_t x = base != 0 ? MulDiv64(h, extra, base) : extra;
      h += x;
      extra -= x;
      base -= old;
    }
  });
  Layout.TableHeight = C32(tableHeight);
  for (int64_t h : heights) Layout.RowHeightList.AddValue(C32(h));
  // 12.
  const int64_t overhead = VScale(int64_t{rows} * (2 * (pad + cbw) + cvs));
  int64_t left = overhead;
  int64_t y = VScale(int64_t{Bound(BorderWidth)} + Bound(BorderVSpacing) + cbw);
  for (int32_t r = 0; r < rows; ++r) {
    Layout.RowTopList.AddValue(C32(y));
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c) {
      TRVTableCellData *cell = row.Cell(c);
      if (!cell) continue;
      const int32_t last = std::min(r + cell->RowSpan, rows);
      int64_t box = VScale(2 * pad);
      for (int32_t k = r; k < last; ++k) box += heights[static_cast<size_t>(k)];
      box += MulDiv64(overhead, last - r - 1, rows);
      cell->Top = C32(y);
      cell->Height = C32(box);
    }
    const int64_t step = left / (rows - r);
    y += heights[static_cast<size_t>(r)] + step;
    left -= step;
  }
}
