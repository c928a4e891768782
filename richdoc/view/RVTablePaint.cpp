// Table painting on a TCanvas (background, rules, the outer border, every cell's background,
// content and border), hit-testing in table coordinates and the rectangular cell selection.
// Screen lengths are not scaled (DeviceScale is null on screen); DrawBorder also draws the
// printed borders (RVTablePrint.cpp) in the print colour mode, scaled to the device.
#include <algorithm>

#include "richdoc/model/RVFuncs.h"
#include "richdoc/view/RVTable.h"

namespace {

// Document state bit of a selected cell.
constexpr uint32_t dsCellSelected = 0x40;
// Colour of the lines that stand in for invisible borders; DrawBorder draws them only when the
// grid style is dotted, that is, in edit mode.
constexpr TColor GridColor = clBtnFace;

// Rectangles are half-open, so one that only touches the clip (R.Right == Clip.Left, for example)
// counts as outside and is skipped.
bool Outside(const TRect &R, const TRect &Clip) {
  return R.Right <= Clip.Left || R.Left >= Clip.Right || R.Bottom <= Clip.Top || R.Top >= Clip.Bottom;
}

// LineTo on this canvas leaves out the end pixel, so each segment drawn here covers X1..X2-1 (or
// Y1..Y2-1), matching the half-open rectangles.
void Line(TCanvas &C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  C.MoveTo(X1, Y1);
  C.LineTo(X2, Y2);
}

// A vertical line from Y1 to Y2 (end excluded), clipped to one pixel beyond the clip.
void VLine(TCanvas &C, int32_t X, int32_t Y1, int32_t Y2, const TRect &Clip) {
  // Clamping to one pixel outside the clip keeps the line's ends out of view while avoiding very
  // long lines. With Clip.Top 100 and Y1 -5000, the line starts at 99.
  Y1 = std::max(Y1, Clip.Top - 1);
  Y2 = std::min(Y2, Clip.Bottom + 1);
  if (Y1 < Y2) Line(C, X, Y1, X, Y2);
}

// A background picture placed in R (stretched, tiled from R's corner or centred), drawn only
// inside R and the clip. rvbsColor draws no picture.
void DrawItemBackground(TCanvas &Canvas, TGraphic &Picture, TRVItemBackgroundStyle Style, const TRect &R,
                        const TRect &Clip) {
  // rvbsColor and an empty picture leave R to whatever colour fill was already drawn.
  if (Style == rvbsColor || Picture.Empty()) return;
  // The visible part of R. Every style draws only into it, and nothing is drawn when it is empty.
  const TRect area{std::max(R.Left, Clip.Left), std::max(R.Top, Clip.Top), std::min(R.Right, Clip.Right),
                   std::min(R.Bottom, Clip.Bottom)};
  if (area.Left >= area.Right || area.Top >= area.Bottom) return;
  // IntersectClipRect narrows the device clip so stretched or centred pictures larger than the
  // area are cut off. RestoreDC below undoes it, so the caller's clip is unchanged.
  const int32_t saved = Canvas.SaveDC();
  Canvas.IntersectClipRect(area);
  const int32_t w = Picture.Width(), h = Picture.Height();
  if (Style == rvbsStretched) {
    // Stretched: the whole of R is covered, even where only a part of it is visible.
    Picture.Draw(Canvas, R);
  } else if (Style == rvbsCentered) {
    // Centred: a picture wider than R gets a negative offset and is trimmed by the clip. R 100
    // wide and picture 40 wide give x = R.Left + 30.
    const int32_t x = R.Left + (R.Width() - w) / 2, y = R.Top + (R.Height() - h) / 2;
    Picture.Draw(Canvas, {x, y, x + w, y + h});
  } else if (w > 0 && h > 0) {
    // Tiles from R's corner, only those that reach the visible area.
    const int32_t firstX = R.Left + (area.Left - R.Left) / w * w, firstY = R.Top + (area.Top - R.Top) / h * h;
    // Tiles are drawn until they pass the visible area's right and bottom edges.
    for (int32_t y = firstY; y < area.Bottom; y += h)
      for (int32_t x = firstX; x < area.Right; x += w) Picture.Draw(Canvas, {x, y, x + w, y + h});
  }
  // Matches the SaveDC above. Return paths before SaveDC need no restore.
  Canvas.RestoreDC(saved);
}

} // namespace

// =========================================================================================
// Painting.

void TRVTableItemInfo::PaintFullWidth(int32_t Left, int32_t, int32_t Top, TCanvas &Canvas, TRVItemDrawStates State,
                                      TRVStyle &Style) {
  // The second coordinate is not used. The clip is the canvas's own clip rectangle.
  PaintTable(Left, Top, Canvas.ClipRect(), State, Canvas, Style);
}

// Draws in this order: background colour and picture, vertical and horizontal rules, the outer
// border, then every cell that the clip reaches. X and Y are the table's top-left corner on the
// canvas, and every layout list is in table coordinates.
void TRVTableItemInfo::PaintTable(int32_t X, int32_t Y, const TRect &Clip, TRVItemDrawStates State, TCanvas &Canvas,
                                  TRVStyle &Style) {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  // Records where the table was last drawn.
  DrawLeft = X;
  DrawTop = Y;
  const TRect table{X, Y, X + f.TableWidth, Y + f.TableHeight};
  // The layout lists must have one entry per row and per column. Otherwise, or with no rows, only
  // the background and the outer border are drawn.
  const bool empty = RowList.IsEmpty() || f.ColumnLeftList.Count() != ColCount() || f.RowTopList.Count() != RowCount();
  // 2. Background: the colour, then the picture.
  if (Color != clNone) {
    // The fill covers only the part of the table inside the clip.
    const TRect r{std::max(table.Left, Clip.Left), std::max(table.Top, Clip.Top), std::min(table.Right, Clip.Right),
                  std::min(table.Bottom, Clip.Bottom)};
    if (r.Left < r.Right && r.Top < r.Bottom) {
      Canvas.Brush().Style = bsSolid;
      // Screen painting always uses the colour mode. Only DrawBorder switches to the print colour
      // mode.
      Canvas.Brush().Color = BackColorForMode(Color, rvcmColor);
      Canvas.FillRect(r);
    }
  }
  if (FBackgroundImage) DrawItemBackground(Canvas, *FBackgroundImage, FBackgroundStyle, table, Clip);
  // 3.
  Canvas.Pen().Width = 1;
  Canvas.Pen().Style = psSolid;
  Canvas.Pen().Mode = pmCopy;
  const int32_t bw = BorderWidth;
  if (!empty) {
    // Clip.Top is turned into table coordinates inside the outer border. FindRowIndexBefore then
    // returns the last row starting before it, so a row partly above the clip is still drawn.
    const int32_t firstRow = FindRowIndexBefore(Clip.Top - Y - bw, f.RowTopList);
    // Same search for columns, with the horizontal spacings before the first column also taken
    // off.
    const int32_t firstCol = FindRowIndexBefore(Clip.Left - X - (bw + CellHSpacing + BorderHSpacing), f.ColumnLeftList);
    // A rule is drawn only when it has both a width and a colour.
    const bool vRules = VRuleWidth != 0 && VRuleColor != clNone;
    const bool hRules = HRuleWidth != 0 && HRuleColor != clNone;
    // 4. Vertical rules.
    if (vRules) {
      const int32_t w = VRuleWidth;
      // With outermost horizontal rules, the vertical rules stop at them instead of running
      // through the outer border band.
      const int32_t inset = hRules && HOutermostRule ? bw + BorderVSpacing / 2 : 0;
      Canvas.Pen().Color = ForeColorForMode(VRuleColor, rvcmColor);
      // Draws w one-pixel lines centred on Rx. w = 3 covers Rx-1..Rx+1, and w = 4 covers
      // Rx-2..Rx+1.
      auto rule = [&](int32_t Rx) {
        for (int32_t k = 0; k < w; ++k) VLine(Canvas, Rx - w / 2 + k, table.Top + inset, table.Bottom - inset, Clip);
      };
      // The left outermost rule is drawn only when the clip starts in the first column, since it
      // lies left of every other column.
      if (VOutermostRule && firstCol == 0) rule(X + bw + BorderHSpacing / 2);
      // v is the gap between two columns: the spacing plus the borders of both cells. A rule sits
      // at its middle. CellHSpacing 2 and CellBorderWidth 1 give v = 4 and put the rule 2 pixels
      // left of the column's left edge.
      const int32_t v = CellHSpacing + 2 * CellBorderWidth;
      for (int32_t c = firstCol + 1; c < ColCount(); ++c) {
        const int32_t rx = X + f.ColumnLeftList[c] - (v + 1) / 2;
        // Columns go left to right, so once a rule lies past the clip, all later ones do too.
        if (rx - w > Clip.Right) break;
        rule(rx);
      }
      // Position of the right outermost rule. With bw 1, BorderHSpacing 4 and w 1, it lies
      // TableWidth - 3 - 1 from X.
      if (VOutermostRule) rule(X + f.TableWidth - (bw + BorderHSpacing / 2) - (w % 2 != 0 ? 1 : 0));
    }
    // 5. Horizontal rules.
    if (hRules) {
      const int32_t w = HRuleWidth;
      // Mirror of the vertical inset: horizontal rules stop at the outermost vertical rules.
      const int32_t inset = vRules && VOutermostRule ? bw + BorderHSpacing / 2 : 0;
      Canvas.Pen().Color = ForeColorForMode(HRuleColor, rvcmColor);
      auto rule = [&](int32_t Ry) {
        for (int32_t k = 0; k < w; ++k)
          Line(Canvas, table.Left + inset, Ry - w / 2 + k, table.Right - inset, Ry - w / 2 + k);
      };
      // The top outermost rule is drawn when the first drawn row is 0 or 1.
      if (HOutermostRule && firstRow <= 1) rule(Y + bw + BorderVSpacing / 2);
      // Gap between rows, as for columns: the vertical spacing plus two cell borders.
      const int32_t v = CellVSpacing + 2 * CellBorderWidth;
      for (int32_t r = firstRow + 1; r < RowCount(); ++r) {
        const int32_t ry = Y + f.RowTopList[r] - (v + 1) / 2;
        // Rows go top to bottom, so the first rule past the clip ends the loop.
        if (ry - w > Clip.Bottom) break;
        rule(ry);
      }
      // For odd widths the bottom rule sits one pixel higher than for even ones. With bw 1,
      // BorderVSpacing 2 and w 1, it is at table.Bottom - 3.
      if (HOutermostRule) rule(table.Bottom - (bw + BorderVSpacing / 2) - 1 + (w % 2 == 0 ? 1 : 0));
    }
  }
  // 6. The outer border.
  TColor docBack = clNone;
  // The document's background decides the 3D border colours in DrawBorder (a background equal to
  // the highlight colour switches to the face colour).
  if (auto *doc = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument())) docBack = doc->GetBackgroundColor();
  const bool editorGrid = (TableState & rvtsEditMode) != 0;
  // Row and Col of -1 mark the outer border, so DrawBorder's check for borders drawn by neighbours
  // always says no for it.
  DrawBorder(Canvas, table.Left, table.Top, table.Right, table.Bottom, bw, -1, -1, VisibleBorders, Clip, false,
             editorGrid, true, BorderStyle, docBack, BorderColor, BorderLightColor);
  // Without a matching layout the cells have no positions to paint at.
  if (empty) return;
  // 7. Cells: first those reaching into the first drawn row from above.
  const int32_t firstRow = FindRowIndexBefore(Clip.Top - Y - bw, f.RowTopList);
  // A cell whose main position is in an earlier row but which spans down into the first drawn row
  // would be missed by the row loop below. It is painted here from its main position.
  if (firstRow > 0) {
    // Going right to left, c jumps to the column before the span's main column, so a spanning cell
    // is painted once. A cell at (2,3) spanning columns 3..5, with firstRow 3, is met at c = 5 and
    // painted, and c becomes 2.
    for (int32_t c = ColCount() - 1; c >= 0;) {
      int32_t mr = -1, mc = -1;
      TRVTableCellData *cell = RowList.GetMainCell(firstRow, c, mr, mc);
      if (cell && mr < firstRow) {
        PaintCell(mr, mc, X, Y, Clip, State, Canvas, Style);
        c = mc - 1;
      } else {
        --c;
      }
    }
  }
  // Rows stop once a row's top border lies below the clip.
  for (int32_t r = firstRow; r < RowCount(); ++r) {
    if (Y + f.RowTopList[r] - CellBorderWidth > Clip.Bottom) break;
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c) {
      // Columns stop once a column's left border lies right of the clip.
      if (X + f.ColumnLeftList[c] - CellBorderWidth > Clip.Right) break;
      // Positions with a null cell are skipped.
      if (row.Cell(c)) PaintCell(r, c, X, Y, Clip, State, Canvas, Style);
    }
  }
}

// Paints one cell in this order: background colour or selection colour, picture, content as a
// document, border. X0 and Y0 are the table's corner on the canvas, and the cell's Left and Top
// are relative to it.
void TRVTableItemInfo::PaintCell(int32_t Row, int32_t Col, int32_t X0, int32_t Y0, const TRect &Clip,
                                 TRVItemDrawStates State, TCanvas &Canvas, TRVStyle &Style) {
  TRVTableCellData &cell = *GetCell(Row, Col);
  // The cell box inside its border, in canvas coordinates.
  const TRect box{X0 + cell.Left, Y0 + cell.Top, X0 + cell.Left + cell.Width, Y0 + cell.Top + cell.Height};
  // 2. Colour.
  TColor color = cell.Color;
  bool markedForPaint = false, paintedSelected = false;
  // When the whole table item is drawn selected, every cell gets the selection colour. A cell not
  // yet flagged as selected gets the flag for this paint only, so its content is drawn as
  // selected.
  if (State & rvidsSelected) {
    color = RVSelectionColor(Style, State);
    paintedSelected = true;
    if (!(cell.StateFlags & dsCellSelected)) {
      cell.StateFlags |= dsCellSelected;
      markedForPaint = true;
    }
  } else if (IsCellSelected(Row, Col)) {
    const TColor sel = RVSelectionColor(Style, State);
    if (sel != clNone) {
      color = sel;
      paintedSelected = true;
    }
  }
  // 3. Background.
  if (color != clNone) {
    TRect r = box;
    // The background also fills the band under the cell border, one CellBorderWidth on each side.
    if (Options & rvtoCellBelowBorders) {
      r.Left -= CellBorderWidth;
      r.Top -= CellBorderWidth;
      r.Right += CellBorderWidth;
      r.Bottom += CellBorderWidth;
    }
    Canvas.Brush().Style = bsSolid;
    Canvas.Brush().Color = BackColorForMode(color, rvcmColor);
    // The pen is given the brush colour too.
    Canvas.Pen().Color = Canvas.Brush().Color;
    Canvas.FillRect(r);
  }
  // A cell painted in the selection colour shows no picture.
  if (cell.GetBackgroundImage() && !paintedSelected)
    DrawItemBackground(Canvas, *cell.GetBackgroundImage(), cell.GetBackgroundStyle(), box, Clip);
  // 4. Content.
  const bool narrow = (Options & (rvtoIgnoreContentWidth | rvtoIgnoreContentHeight)) != 0;
  int32_t saved = 0;
  if (narrow) {
    saved = Canvas.SaveDC();
    Canvas.IntersectClipRect(box);
  }
  // The logical clip is narrowed the same way, so an empty intersection skips the content
  // entirely.
  TRect clip = Clip;
  if (narrow) {
    clip.Left = std::max(clip.Left, box.Left);
    clip.Top = std::max(clip.Top, box.Top);
    clip.Right = std::min(clip.Right, box.Right);
    clip.Bottom = std::min(clip.Bottom, box.Bottom);
  }
  // The cell draws itself as a document, with its selection: its scroll offsets put its
  // content origin (the box's corner inside the padding, vertically aligned) on this canvas,
  // so the rectangle starts at the canvas origin.
  if (clip.Left < clip.Right && clip.Top < clip.Bottom) cell.DrawDocument(Canvas, {0, 0, clip.Right, clip.Bottom});
  // Matches the SaveDC above, taken only in the narrow case.
  if (narrow) Canvas.RestoreDC(saved);
  // 5. Border.
  const TColor bc = cell.BorderColor != clNone ? cell.BorderColor : CellBorderColor;
  const TColor lc = cell.BorderLightColor != clNone ? cell.BorderLightColor : CellBorderLightColor;
  const int32_t b = CellBorderWidth;
  // The border surrounds the box, CellBorderWidth outside it. The table colour is passed as the
  // background for the 3D colour choice.
  DrawBorder(Canvas, box.Left - b, box.Top - b, box.Right + b, box.Bottom + b, CellBorderWidth, Row, Col,
             cell.VisibleBorders, Clip, false, (TableState & rvtsEditMode) != 0, true, CellBorderStyle, Color, bc, lc);
  // 6.
  if (markedForPaint) cell.StateFlags &= ~dsCellSelected;
}

// Draws a rectangular border band of Width pixels, or a grid line where borders are hidden. Right
// and Bottom are exclusive. With Printing set it uses the print colour mode and the device
// scaling.
void TRVTableItemInfo::DrawBorder(TCanvas &Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                                  int32_t Width, int32_t Row, int32_t Col, const TRVBooleanRect &Visible,
                                  const TRect &Clip, bool Printing, bool EditorGrid, bool DrawGrid,
                                  TRVTableBorderStyle Style, TColor BackColor, TColor Color, TColor LightColor) {
  // 1.
  if (Outside({Left, Top, Right, Bottom}, Clip)) return;
  // 2.
  if (OnDrawBorder) {
    // The handler may draw the border itself and clear doDefault to skip everything below.
    bool doDefault = true;
    OnDrawBorder(*this, Canvas, Left, Top, Right, Bottom, Width, LightColor, Color, BackColor, Style, Printing, Visible,
                 Row, Col, doDefault);
    if (!doDefault) return;
  }
  // 3.
  const TRVColorMode mode = Printing ? PrintColorMode : rvcmColor;
  // Printed borders: one thick ring; a finer device gets one more pixel, out to the left and top.
  const bool halftone = Printing && (PrintOptions & rvtoHalftoneBorders) != 0;
  // finer means the printer has more pixels per inch than the screen. Each band then gets one
  // extra pixel.
  const bool finer = Printing && DeviceScale && DeviceScale->DevicePpiY > DeviceScale->ScreenPpiY;
  // The grid is dotted in edit mode. Otherwise its style is clear, and drawGrid is false.
  const TPenStyle gridStyle = EditorGrid ? psDot : psClear;
  const bool drawGrid = DrawGrid && !(Options & rvtoHideGridLines) && !Printing && gridStyle != psClear;
  // A reference to the canvas's pen, so setting its fields changes the canvas directly.
  TPen &pen = Canvas.Pen();
  // A border band n pixels wide. Halftoned, it is one inside-frame line of pen width PenWidth
  // along the band's middle (n becomes 1); else n one-pixel lines. Gives how much longer than
  // the rectangle's sides the lines are drawn.
  auto bandPen = [&](int32_t &n, int32_t PenWidth) -> int32_t {
    // Without halftone, the band is drawn as n one-pixel solid lines, each lengthened by one pixel
    // because LineTo leaves out its end point.
    if (!halftone || n <= 0) {
      pen.Width = 1;
      pen.Style = psSolid;
      return 1;
    }
    // Halftone: the rectangle moves inward by n/2 onto the band's middle, and one inside-frame
    // line of width PenWidth replaces the n lines. With n = 4, Left grows by 2 and the loop runs
    // once.
    pen.Width = PenWidth;
    pen.Style = psInsideFrame;
    Left += n / 2;
    Top += n / 2;
    Right -= n / 2;
    Bottom -= n / 2;
    n = 1;
    return 0;
  };
  // A zero width has no band. Only the grid rectangle at the end can appear then.
  if (Width != 0) {
    // a. Grid lines for invisible sides not covered by a neighbour's visible border.
    if (drawGrid && !Visible.AllSidesAre(true)) {
      // Grid lines are one-pixel lines in the grid style, with a clear brush.
      pen.Width = 1;
      Canvas.Brush().Style = bsClear;
      pen.Style = gridStyle;
      pen.Color = GridColor;
      // Gives the main cell covering a position, so a spanning neighbour is found from any
      // position it covers. Positions outside the table give null.
      auto neighbour = [&](int32_t R, int32_t C) -> const TRVTableCellData * {
        if (R < 0 || C < 0 || R >= RowCount() || C >= ColCount()) return nullptr;
        int32_t mr = -1, mc = -1;
        return RowList.GetMainCell(R, C, mr, mc);
      };
      // The outer border has no cell of its own.
      const TRVTableCellData *self = Row >= 0 ? GetCell(Row, Col) : nullptr;
      // The last row and column covered by this cell's span.
      const int32_t lastRow = self ? Row + self->RowSpan - 1 : -1, lastCol = self ? Col + self->ColSpan - 1 : -1;
      // Side 0 is the top, 1 the bottom, 2 the left and 3 the right. A side counts as covered when
      // a negative spacing makes another visible border overlap it, so no grid line is needed
      // there.
      auto covered = [&](int Side) {
        if (Row < 0) return false;
        const bool tableEdge = (Side == 0 && Row == 0) || (Side == 1 && lastRow == RowCount() - 1) ||
                               (Side == 2 && Col == 0) || (Side == 3 && lastCol == ColCount() - 1);
        if (tableEdge) {
          const int32_t spacing = Side <= 1 ? BorderVSpacing : BorderHSpacing;
          const bool vis = Side == 0   ? VisibleBorders.Top
                           : Side == 1 ? VisibleBorders.Bottom
                           : Side == 2 ? VisibleBorders.Left
                                       : VisibleBorders.Right;
          // At the table edge, a negative border spacing puts the cell's side under the table's
          // own border, if that border has a width and is visible on that side.
          return spacing < 0 && BorderWidth > 0 && vis;
        }
        const int32_t spacing = Side <= 1 ? CellVSpacing : CellHSpacing;
        // With a spacing of zero or more, neighbouring borders do not overlap.
        if (spacing >= 0) return false;
        // The neighbour is looked up across the side at the span's first row or column only.
        const TRVTableCellData *n = Side == 0   ? neighbour(Row - 1, Col)
                                    : Side == 1 ? neighbour(lastRow + 1, Col)
                                    : Side == 2 ? neighbour(Row, Col - 1)
                                                : neighbour(Row, lastCol + 1);
        if (!n) return false;
        return Side == 0   ? n->VisibleBorders.Bottom
               : Side == 1 ? n->VisibleBorders.Top
               : Side == 2 ? n->VisibleBorders.Right
                           : n->VisibleBorders.Left;
      };
      // Bottom and right grid lines go one pixel inside, because the rectangle is exclusive there.
      if (!Visible.Top && !covered(0)) Line(Canvas, Left, Top, Right, Top);
      if (!Visible.Bottom && !covered(1)) Line(Canvas, Left, Bottom - 1, Right, Bottom - 1);
      if (!Visible.Left && !covered(2)) VLine(Canvas, Left, Top, Bottom, Clip);
      if (!Visible.Right && !covered(3)) VLine(Canvas, Right - 1, Top, Bottom, Clip);
      // Pen mode and style go back to the defaults before the band is drawn.
      pen.Mode = pmCopy;
      pen.Style = psSolid;
    }
    // b.
    Canvas.Brush().Style = bsClear;
    // Every style except the plain colour is drawn as nested rings, with one colour for top and
    // left and another for bottom and right.
    if (Style != rvtbColor) {
      // c. Three-dimensional rings.
      --Right;
      --Bottom;
      // n is the band width after VScale.
      int32_t n = VScale(Width);
      // When the background already has the highlight colour, the face colour takes the
      // highlight's place, so a light edge stays visible against it.
      const bool lightIsHighlight = ColorToRGB(BackColor) == ColorToRGB(clBtnHighlight) && BackColor != clNone;
      TColor tl = clBtnHighlight, br = clBtnShadow;
      switch (Style) {
      case rvtbRaised:
        tl = lightIsHighlight ? clBtnFace : clBtnHighlight;
        br = clBtnShadow;
        break;
      case rvtbLowered:
        tl = clBtnShadow;
        br = lightIsHighlight ? clBtnFace : clBtnHighlight;
        break;
      case rvtbRaisedColor:
        tl = LightColor;
        br = Color;
        break;
      default: // rvtbLoweredColor
        tl = Color;
        br = LightColor;
        break;
      }
      // In print mode the colours are mapped through the print colour mode.
      tl = ForeColorForMode(tl, mode);
      br = ForeColorForMode(br, mode);
      // On a finer printer, a halftoned ring grows one pixel outward at the left and top, as the
      // earlier comment says.
      if (halftone && n > 0 && finer) {
        --Left;
        --Top;
      }
      // A finer device gets a pen one pixel wider than the band.
      const int32_t longer = bandPen(n, finer ? n + 1 : n);
      // Ring i lies i pixels inside the outer edge. Each side is drawn only when it is visible.
      for (int32_t i = 0; i < n; ++i) {
        pen.Color = tl;
        if (Visible.Top) Line(Canvas, Left + i, Top + i, Right - i + longer, Top + i);
        if (Visible.Left) VLine(Canvas, Left + i, Top + i, Bottom - i + longer, Clip);
        pen.Color = br;
        if (Visible.Bottom) Line(Canvas, Left + i, Bottom - i, Right - i + longer, Bottom - i);
        if (Visible.Right) VLine(Canvas, Right - i, Top + i, Bottom - i + longer, Clip);
      }
    } else if (Color != clNone) {
      // d. One colour.
      pen.Color = ForeColorForMode(Color, mode);
      // With all four sides visible, one inside-frame rectangle with a pen as wide as the band
      // covers it in a single call. On a finer device it is one pixel wider and grows out to the
      // left and top.
      if (Visible.AllSidesAre(true)) {
        pen.Width = VScale(Width) + (finer ? 1 : 0);
        pen.Style = psInsideFrame;
        Canvas.Rectangle(Left - (finer ? 1 : 0), Top - (finer ? 1 : 0), Right, Bottom);
      } else {
        // With some sides hidden, each side is drawn line by line instead.
        int32_t n = VScale(Width);
        if (finer) {
          ++n;
          --Left;
          --Top;
        }
        // Halftoning turns n into a single line here too.
        const int32_t longer = bandPen(n, n);
        --Right;
        --Bottom;
        // With overlapping corners, every line runs the full length of its side. Otherwise line i
        // is shortened by i at both ends, so each corner pixel belongs to only one side.
        const bool overlap = (Options & rvtoOverlappingCorners) != 0;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t l = overlap ? Left : Left + i, r = overlap ? Right : Right - i;
          const int32_t t = overlap ? Top : Top + i, b = overlap ? Bottom : Bottom - i;
          if (Visible.Top) Line(Canvas, l, Top + i, r + longer, Top + i);
          if (Visible.Bottom) Line(Canvas, l, Bottom - i, r + longer, Bottom - i);
          if (Visible.Left) VLine(Canvas, Left + i, t, b + longer, Clip);
          if (Visible.Right) VLine(Canvas, Right - i, t, b + longer, Clip);
        }
      }
    }
  } else if (drawGrid) {
    // 5. No border: the grid rectangle.
    pen.Width = 1;
    pen.Style = gridStyle;
    pen.Color = GridColor;
    Canvas.Brush().Style = bsClear;
    Canvas.Rectangle(Left, Top, Right, Bottom);
    pen.Mode = pmCopy;
  }
  // 6.
  pen.Style = psSolid;
  // The pen and brush are left solid and one pixel wide for later drawing on this canvas.
  pen.Width = 1;
  Canvas.Brush().Style = bsSolid;
}

// =========================================================================================
// Hit-testing.

int32_t TRVTableItemInfo::FindRowIndexBefore(int32_t Value, const TRVIntegerList &List) {
  // Binary search of an ascending list for the last index whose value is below Value, with 0 for
  // lists shorter than two. For [0,50,100,150], 120 gives 2 and 100 gives 1. A value at or past
  // the last entry gives the last index.
  const int32_t n = List.Count();
  if (n < 2) return 0;
  if (Value >= List[n - 1]) return n - 1;
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (List[mid] < Value) lo = mid;
    else hi = mid;
  }
  return lo;
}

// Finds the cell whose interior holds the point (table coordinates). Row and Col may hold a cell
// even when the result is false, as the result also needs the point to be strictly inside that
// cell.
bool TRVTableItemInfo::GetCellAt(int32_t X, int32_t Y, int32_t &Row, int32_t &Col) const {
  Row = Col = -1;
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  // A layout that does not match the row and column counts gives no hit.
  if (RowList.IsEmpty() || f.RowTopList.Count() != RowCount() || f.ColumnLeftList.Count() != ColCount()) return false;
  int32_t mr = -1, mc = -1;
  const TRVTableCellData *first = RowList.GetMainCell(0, 0, mr, mc);
  // The first cell's corner sets the margin around the grid. Points within that margin of any edge
  // of the table are rejected, with the same margin used on the right and bottom.
  const int32_t innerL = first ? first->Left + 1 : 1, innerT = first ? first->Top + 1 : 1;
  if (X < innerL || Y < innerT || X >= f.TableWidth - (innerL) || Y >= f.TableHeight - (innerT)) return false;
  int32_t r = 0;
  while (r + 1 < RowCount() && f.RowTopList[r + 1] <= Y) ++r;
  int32_t c = 0;
  while (c + 1 < ColCount() && f.ColumnLeftList[c + 1] <= X) ++c;
  // A position covered by a spanning cell gives the main cell and its position.
  const TRVTableCellData *cell = RowList.GetMainCell(r, c, mr, mc);
  if (!cell) return false;
  Row = mr;
  Col = mc;
  // Points on the cell's outer pixels do not count. Left 10 and Width 50 accept X from 11 to 58.
  return X > cell->Left && X < cell->Left + cell->Width - 1 && Y > cell->Top && Y < cell->Top + cell->Height - 1;
}

// During mouse moves the point usually stays in the last cell hit, so that cell's interior is
// tested before the full scan. Only a hit replaces the cached cell.
bool TRVTableItemInfo::GetCellAtCached(int32_t X, int32_t Y, int32_t &Row, int32_t &Col) {
  if (HitRow >= 0 && HitRow < RowCount() && HitCol >= 0 && HitCol < ColCount()) {
    if (const TRVTableCellData *cell = GetCell(HitRow, HitCol)) {
      if (X > cell->Left && X < cell->Left + cell->Width - 1 && Y > cell->Top && Y < cell->Top + cell->Height - 1) {
        Row = HitRow;
        Col = HitCol;
        return true;
      }
    }
  }
  const bool hit = GetCellAt(X, Y, Row, Col);
  if (hit) {
    HitRow = Row;
    HitCol = Col;
  }
  return hit;
}

namespace {
// The tolerance is half the border's width, but never less than 2 pixels: width 3 gives 2, and
// width 10 gives 5.
bool Near(int32_t V, int32_t Middle, int32_t Width) { return std::abs(V - Middle) <= std::max(2, Width / 2); }

// The border line near V across a run of Count cells starting at Starts (column lefts or row
// tops) in a table Extent long: its index (0 the outer border before the first cell, Count the
// one after the last), the start of the cell before it (-1 for the first border) and the
// border's middle; -1 when V is near none.
int32_t BorderNear(int32_t V, int32_t Extent, const TRVIntegerList &Starts, int32_t Count, int32_t Outer, int32_t Inner,
                   int32_t &Start, int32_t &Border) {
  // Out-of-range values and a layout that does not match Count give no border.
  if (V < 0 || V > Extent || Starts.Count() != Count || Count == 0) return -1;
  // The outer border before the first cell is tested before the inner ones, so it wins where they
  // overlap.
  if (Near(V, Outer / 2, Outer)) {
    Start = -1;
    Border = Outer / 2;
    return 0;
  }
  // The outer border after the last cell. Start is then the last cell's start.
  if (Near(V, Extent - Outer / 2, Outer)) {
    Start = Starts[Count - 1];
    Border = Extent - Outer / 2;
    return Count;
  }
  for (int32_t i = 1; i < Count; ++i) {
    // Inner border i lies between cells i-1 and i, centred Inner/2 before cell i's start.
    if (Near(V, Starts[i] - Inner / 2, Inner)) {
      Start = Starts[i - 1];
      // The reported middle rounds the other way. With Inner 3 and Starts[i] 100, points near 99
      // match and Border is 98.
      Border = Starts[i] - (Inner + 1) / 2;
      return i;
    }
  }
  return -1;
}
} // namespace

// Columns: the outer border is the table border, its spacing and a cell border. An inner border is
// two cell borders and the spacing between them.
int32_t TRVTableItemInfo::GetColumnBorderAt(int32_t X, int32_t &ColLeft, int32_t &BorderX) const {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  return BorderNear(X, f.TableWidth, f.ColumnLeftList, ColCount(), BorderWidth + BorderHSpacing + CellBorderWidth,
                    2 * CellBorderWidth + CellHSpacing, ColLeft, BorderX);
}

// The same for rows, with the vertical widths.
int32_t TRVTableItemInfo::GetRowBorderAt(int32_t Y, int32_t &RowTop, int32_t &BorderY) const {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  return BorderNear(Y, f.TableHeight, f.RowTopList, RowCount(), BorderWidth + BorderVSpacing + CellBorderWidth,
                    2 * CellBorderWidth + CellVSpacing, RowTop, BorderY);
}

// X in the gap before a column gives -1. A column's right edge (left + width) still belongs to it.
// Left 10 and width 20 cover X 10..30.
int32_t TRVTableItemInfo::GetColumnAtX(int32_t X) const {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  for (int32_t c = 0; c < f.ColumnLeftList.Count() && c < f.ColumnWidthList.Count(); ++c) {
    if (X < f.ColumnLeftList[c]) return -1;
    if (X <= f.ColumnLeftList[c] + f.ColumnWidthList[c]) return c;
  }
  return -1;
}

// The same test for rows against their tops and heights.
int32_t TRVTableItemInfo::GetRowAtY(int32_t Y) const {
  const TRVTableItemFormattingInfo &f = FormattingInfo;
  for (int32_t r = 0; r < f.RowTopList.Count() && r < f.RowHeightList.Count(); ++r) {
    if (Y < f.RowTopList[r]) return -1;
    if (Y <= f.RowTopList[r] + f.RowHeightList[r]) return r;
  }
  return -1;
}

// =========================================================================================
// Cell selection.

bool TRVTableItemInfo::GetSelectionBounds(bool, int32_t &TopRow, int32_t &LeftCol, int32_t &RowCnt, int32_t &ColCnt) {
  // Outputs are reset first, so on failure they are -1 and 0.
  TopRow = LeftCol = -1;
  RowCnt = ColCnt = 0;
  if (!(TableState & rvtsSelExists)) return false;
  // The opposite corner of the selection is the anchor plus the deltas.
  const int32_t r2 = SelStartRow + SelRowDelta, c2 = SelStartCol + SelColDelta;
  // When either corner lies outside the table, the cell selection and the mouse selecting are both
  // dropped.
  if (SelStartRow < 0 || SelStartCol < 0 || SelStartRow >= RowCount() || SelStartCol >= ColCount() || r2 < 0 ||
      c2 < 0 || r2 >= RowCount() || c2 >= ColCount()) {
    TableState &= static_cast<uint16_t>(~rvtsSelExists);
    MouseSelecting = false;
    return false;
  }
  int32_t ar = -1, ac = -1, br = -1, bc = -1;
  // Both corners are taken to their main cells, so spans at the corners widen the bounds.
  const TRVTableCellData *a = RowList.GetMainCell(SelStartRow, SelStartCol, ar, ac);
  const TRVTableCellData *b = RowList.GetMainCell(r2, c2, br, bc);
  if (!a || !b) return false;
  // The bounds enclose both corner cells with their spans. Anchor (1,1) with rowspan 2 and end
  // (0,3) give top 0, left 1, 3 rows and 3 columns.
  TopRow = std::min(ar, br);
  LeftCol = std::min(ac, bc);
  const int32_t bottom = std::max(ar + a->RowSpan, br + b->RowSpan);
  const int32_t right = std::max(ac + a->ColSpan, bc + b->ColSpan);
  RowCnt = bottom - TopRow;
  ColCnt = right - LeftCol;
  return true;
}

// A cell counts as selected when any part of its span overlaps the selection bounds, so a spanning
// cell that reaches in partly counts.
bool TRVTableItemInfo::IsCellSelected(int32_t Row, int32_t Col) {
  if (!(TableState & rvtsSelExists)) return false;
  int32_t top, left, rows, cols;
  if (!GetSelectionBounds(false, top, left, rows, cols)) return false;
  int32_t mr = -1, mc = -1;
  const TRVTableCellData *cell = RowList.GetMainCell(Row, Col, mr, mc);
  if (!cell) return false;
  return mr < top + rows && mr + cell->RowSpan > top && mc < left + cols && mc + cell->ColSpan > left;
}

void TRVTableItemInfo::UpdateCellSelection() {
  // Whole cells selected: a cell of this table no longer holds the document's selection.
  if (TableState & rvtsSelExists)
    if (auto *owner = dynamic_cast<TCustomRVFormattedData *>(OwnerDocument()); owner && owner->GetChosenItem() == this)
      owner->UnassignChosenData(owner->GetChosenDocument());
  // Flags follow the bounds. Cells leaving the selection also lose their text selection, except
  // the anchor, which may hold the text selection still being dragged.
  ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
    if (IsCellSelected(r, c)) {
      cell.StateFlags |= dsCellSelected;
    } else {
      cell.StateFlags &= ~dsCellSelected;
      if (r != SelStartRow || c != SelStartCol) cell.Deselect();
    }
  });
}

// Anchors a selection of no cells yet at the pressed cell. It fails when the document or the table
// forbids selecting, or when the cell is out of range.
bool TRVTableItemInfo::StartCellSelection(int32_t Row, int32_t Col) {
  TCustomRVData *doc = OwnerDocument();
  if ((doc && !(doc->GetOptions() & rvoAllowSelection)) || (Options & rvtoNoCellSelect)) return false;
  if (Row < 0 || Col < 0 || Row >= RowCount() || Col >= ColCount()) return false;
  SelStartRow = Row;
  SelStartCol = Col;
  // Zero deltas with no selection flag mean only the anchor is current, with no whole cells
  // selected.
  SelRowDelta = SelColDelta = 0;
  TableState &= static_cast<uint16_t>(~rvtsSelExists);
  UpdateCellSelection();
  // Setting this is what lets ExtendCellSelection answer later moves.
  MouseSelecting = true;
  return true;
}

void TRVTableItemInfo::ExtendCellSelection(int32_t Row, int32_t Col) {
  // Works only during a mouse selection started by StartCellSelection.
  if (!MouseSelecting || SelStartRow < 0) return;
  const int32_t rd = Row - SelStartRow, cd = Col - SelStartCol;
  // Moves within the same end cell change nothing once cells are selected.
  if (rd == SelRowDelta && cd == SelColDelta && (TableState & rvtsSelExists)) return;
  SelRowDelta = rd;
  SelColDelta = cd;
  // Coming back to the anchor cell clears the cell selection, so text can be selected in the
  // anchor again.
  if (rd != 0 || cd != 0) TableState |= rvtsSelExists;
  else TableState &= static_cast<uint16_t>(~rvtsSelExists);
  UpdateCellSelection();
}

// Note the order of the parameters: column delta before row delta. The selection is set directly,
// without starting a mouse selection, and exists even with zero deltas.
void TRVTableItemInfo::SelectCells(int32_t Row, int32_t Col, int32_t ColDelta, int32_t RowDelta) {
  TCustomRVData *doc = OwnerDocument();
  // Nothing happens when the owner document does not allow selection.
  if (!doc || !(doc->GetOptions() & rvoAllowSelection)) return;
  // The document records the table as the item holding its selection.
  if (auto *f = dynamic_cast<TCustomRVFormattedData *>(doc)) f->SetSubSelectionItem(this);
  TableState |= rvtsSelExists;
  SelStartRow = Row;
  SelStartCol = Col;
  SelRowDelta = RowDelta;
  SelColDelta = ColDelta;
  UpdateCellSelection();
}

void TRVTableItemInfo::DeselectCells() {
  TableState &= static_cast<uint16_t>(~rvtsSelExists);
  SelStartRow = SelStartCol = -1;
  SelRowDelta = SelColDelta = 0;
  MouseSelecting = false;
  UpdateCellSelection();
  // A focused cell past the table's size is forgotten.
  if (FocusedRow >= RowCount() || FocusedCol >= ColCount()) FocusedRow = FocusedCol = -1;
}

// A click outside every cell, on the top outer border, selects the column under it. A click on the
// left outer border selects the row. The result tells whether a cell selection exists afterwards.
bool TRVTableItemInfo::ClickBorder(int32_t X, int32_t Y) {
  if (RowList.IsEmpty()) return false;
  int32_t r = -1, c = -1;
  // Points inside a cell are not border clicks.
  if (GetCellAt(X, Y, r, c)) return false;
  int32_t a = 0, b = 0;
  // Index 0 is the outer border before the first row, so only the top edge selects columns.
  if ((Options & rvtoColSelect) && GetRowBorderAt(Y, a, b) == 0) {
    const int32_t col = GetColumnAtX(X);
    if (col < 0) return false;
    SelectColumns(col, 1);
    return (TableState & rvtsSelExists) != 0;
  }
  // Index 0 here is the outer border before the first column, so only the left edge selects rows.
  if ((Options & rvtoRowSelect) && GetColumnBorderAt(X, a, b) == 0) {
    const int32_t row = GetRowAtY(Y);
    if (row < 0) return false;
    SelectRows(row, 1);
    return (TableState & rvtsSelExists) != 0;
  }
  return false;
}

// =========================================================================================
// The background under an item of a cell.

namespace {

// A picture placement that leaves parts of the box uncovered.
bool LeavesGaps(TRVItemBackgroundStyle Style) { return Style == rvbsCentered; }

// Marks the bitmap as used and makes it as large as R, at least 1x1. An existing bitmap is reused.
// With clNone it is not filled, so whatever is drawn into it later shows.
void PrepareBitmap(std::unique_ptr<TBitmap> &Bitmap, bool &UsesBitmap, const TRect &R, TColor Color) {
  UsesBitmap = true;
  if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
  const int32_t w = std::max(R.Right - R.Left, 1), h = std::max(R.Bottom - R.Top, 1);
  Bitmap->SetSize(w, h);
  TCanvas &bc = Bitmap->Canvas();
  bc.Brush().Style = bsSolid;
  if (Color != clNone) {
    bc.Brush().Color = ColorToRGB(Color);
    bc.FillRect({0, 0, w, h});
  }
}

// Draws a picture placed over the box (coordinates of R's space) into the bitmap showing R.
void DrawPictureInto(TBitmap &Bitmap, TGraphic &Picture, TRVItemBackgroundStyle Style, const TRect &Box,
                     const TRect &R) {
  // The box is moved into bitmap coordinates, where R's corner is (0,0).
  const TRect box{Box.Left - R.Left, Box.Top - R.Top, Box.Right - R.Left, Box.Bottom - R.Top};
  // The bitmap's bounds serve as the clip, so only the part of the picture inside R is drawn.
  DrawItemBackground(Bitmap.Canvas(), Picture, Style, box, {0, 0, Bitmap.Width(), Bitmap.Height()});
}

} // namespace

// Gives the background under a cell item as a colour or a bitmap. The first of these that shows
// wins: the item's paragraph colour, the selection colour, the cell's colour or picture, the
// table's colour, picture or paragraph colour, and finally the owner document's background under
// the table. Centred pictures without a colour let the next layer show around them.
void TRVTableCellData::PrepareItemBackground(int32_t ItemNo, TRect R, bool &UsesBitmap,
                                             std::unique_ptr<TBitmap> &Bitmap, TColor &Color, bool ComputeRect) {
  // Callers read UsesBitmap to choose between Color and Bitmap, so it starts false.
  UsesBitmap = false;
  TRVStyle *style = GetRVStyle();
  // Without a style or a valid item, the result is clNone.
  if (!style || ItemNo < 0 || ItemNo >= ItemCount()) {
    Color = clNone;
    return;
  }
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  // The item's own paragraph background hides everything else.
  Color = style->ParaStyles()->ItemAt(item->ParaNo)->Background().Color;
  if (Color != clNone) return;
  TRVTableItemInfo *table = GetTable();
  // A selected cell (or a table selected whole) shows the selection colour.
  bool tableSelected = false;
  // The table counts as selected whole when the owner's selection starts before it (or at its
  // offset 0) and ends after it (or at offset 1 or more).
  if (table) {
    auto *owner = dynamic_cast<TCustomRVFormattedData *>(table->OwnerDocument());
    const int32_t index = table->GetItemIndex();
    if (owner && index >= 0 && owner->SelStartDrawItem >= 0) {
      int32_t si = -1, ei = -1, so = 0, eo = 0;
      owner->GetSelectionAsItems(si, ei, so, eo, true);
      tableSelected = si >= 0 && (si < index || (si == index && so == 0)) && (ei > index || (ei == index && eo >= 1));
    }
  }
  if ((StateFlags & dsCellSelected) || tableSelected) {
    // A style with no selection colour falls through to the normal layers.
    Color = style->SelColor;
    if (Color != clNone) return;
  }
  Color = this->Color;
  const int32_t pad = table ? table->CellPadding : 0;
  // With ComputeRect, R is replaced by the item's own rectangle in cell coordinates: its draw
  // position plus the padding and the item's border.
  const int32_t first = ComputeRect ? FirstLineOfItem(ItemNo) : -1;
  if (first >= 0) {
    const TRVDrawLineInfo &d = *DrawLines[first];
    const int32_t l = item->GetBorderWidth() + d.Left + pad, t = item->GetBorderHeight() + d.Top + pad;
    R = {l, t, l + item->GetImageWidth(style), t + item->GetImageHeight(style)};
  }
  // The cell box in the coordinates of R.
  const TRect cellBox{0, 0, Width, Height};
  TGraphic *cellPicture = GetBackgroundImage();
  const bool cellPictured = cellPicture && !cellPicture->Empty() && GetBackgroundStyle() != rvbsColor;
  // Cell layers: 0 nothing, 1 colour only, 2 a picture that hides what lies beneath, and 3 a
  // centred picture with no colour, through which the table shows.
  const int cellMode =
      cellPictured ? (Color == clNone && LeavesGaps(GetBackgroundStyle()) ? 3 : 2) : (Color != clNone ? 1 : 0);
  // Draws the cell's picture last, over what has been prepared. A bitmap is made first only when
  // none exists yet.
  auto finish = [&](TColor With) {
    if (!UsesBitmap) PrepareBitmap(Bitmap, UsesBitmap, R, With);
    DrawPictureInto(*Bitmap, *cellPicture, GetBackgroundStyle(), cellBox, R);
  };
  // The cell's colour alone: Color already holds it, and no bitmap is needed.
  if (cellMode == 1) return;
  if (cellMode == 2) {
    // The cell's colour fills the bitmap first, so it shows around a centred picture.
    PrepareBitmap(Bitmap, UsesBitmap, R, Color);
    finish(Color);
    return;
  }
  // Without a table there is nothing beneath the cell.
  if (!table) return;
  // The cell lets the table show through.
  const TColor tableColor = table->Color;
  TColor paraColor = clNone;
  if (table->ParaNo >= 0 && table->ParaNo < style->ParaStyles()->Count())
    paraColor = style->ParaStyles()->ItemAt(table->ParaNo)->Background().Color;
  TGraphic *tablePicture = table->GetBackgroundImage();
  const bool tablePictured = tablePicture && !tablePicture->Empty() && table->GetBackgroundStyle() != rvbsColor;
  const bool noColors = tableColor == clNone && paraColor == clNone;
  const int tableMode =
      tablePictured ? (noColors && LeavesGaps(table->GetBackgroundStyle()) ? 3 : 2) : (noColors ? 0 : 1);
  // The table box in the coordinates of R.
  const TRect tableBox{-Left, -Top, -Left + table->FormattingInfo.TableWidth, -Top + table->FormattingInfo.TableHeight};
  if (tableMode == 1 || tableMode == 2) {
    Color = tableColor != clNone ? tableColor : paraColor;
    // A table colour with nothing on the cell needs no bitmap: Color holds the table's colour.
    if (tableMode == 1 && cellMode == 0) return;
    PrepareBitmap(Bitmap, UsesBitmap, R, Color);
    if (tableMode == 2) DrawPictureInto(*Bitmap, *tablePicture, table->GetBackgroundStyle(), tableBox, R);
    // A centred cell picture goes over the table's background. Only the colour case fills the
    // bitmap again first.
    if (cellMode == 3) finish(tableMode == 2 ? clNone : Color);
    return;
  }
  // Modes 0 and 3: what lies under the table item in its document.
  auto *owner = dynamic_cast<TCustomRVFormattedData *>(table->OwnerDocument());
  const int32_t index = table->GetItemIndex();
  // When the table has no line in its document, nothing is asked of the owner, and only the
  // pictures below are drawn.
  const int32_t tableLine = owner && index >= 0 ? owner->FirstLineOfItem(index) : -1;
  if (tableLine >= 0) {
    const TRVDrawLineInfo &d = *owner->DrawLines[tableLine];
    // R is moved into the owner's coordinates: the cell's place in the table plus the table item's
    // draw position. ComputeRect false makes the owner keep this rectangle.
    const TRect shifted{R.Left + Left + d.Left, R.Top + Top + d.Top, R.Right + Left + d.Left, R.Bottom + Top + d.Top};
    // The owner can itself be a cell, so nested tables pass the question outward until some layer
    // answers it.
    owner->PrepareItemBackground(index, shifted, UsesBitmap, Bitmap, Color, false);
  }
  // The table's centred picture is drawn over what the owner gave. A colour result is turned into
  // a bitmap first.
  if (tableMode == 3) {
    if (!UsesBitmap) PrepareBitmap(Bitmap, UsesBitmap, R, Color);
    DrawPictureInto(*Bitmap, *tablePicture, table->GetBackgroundStyle(), tableBox, R);
  }
  // Finally the cell's centred picture goes on top of every layer beneath it.
  if (cellMode == 3) finish(clNone);
}
