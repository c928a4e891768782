// Painting the formatted document: paragraph backgrounds and borders, text backgrounds,
// page-break and checkpoint marks, the draw items (text runs with their selection, other
// items through their own painting), misspelling painters, special-character symbols;
// the document background, the background behind one item, the XOR overlay and
// invalidation.
#include <algorithm>

#include "platform/gfx/Graphics.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"

namespace {

// Drawn after the last draw item of a paragraph when special characters are shown, and also after
// the document's last draw item.
constexpr char16_t kPilcrow = 0x00B6;
constexpr char16_t kLineBreakSymbol = 0x00BF; // in the "Symbol" font

// Selection ends as draw-item numbers and character offsets, filled by GetSelectionDrawBounds; -1
// in either number means there is no selection.
struct TSelBounds {
  int32_t StartNo = -1, EndNo = -1, StartOffs = 0, EndOffs = 0;
  // Also empty when both ends fall at the same offset of the same draw item; for example, StartNo
  // = EndNo = 3 with both offsets 2 selects nothing.
  bool Empty() const { return StartNo < 0 || EndNo < 0 || (StartNo == EndNo && StartOffs == EndOffs); }
};

// The live-spelling mark: a zigzag along the bottom of R.
void PaintMisspelling(TCanvas &Canvas, const TRect &R, TColor Color) {
  Canvas.Pen().Color = Color;
  Canvas.Pen().Width = 1;
  Canvas.Pen().Style = psSolid;
  // The zigzag runs between two and four pixels above the rectangle's bottom edge.
  const int32_t y = R.Bottom - 2;
  Canvas.MoveTo(R.Left, y);
  // Each step moves 2 pixels right and alternates between the upper and lower row. With Left 10
  // and Right 16 the pen goes (10,y) to (12,y-2), (14,y), (16,y-2). The loop stops once x passes
  // Right, so an odd width leaves the last pixel unmarked.
  for (int32_t x = R.Left + 2, up = 1; x <= R.Right; x += 2, up ^= 1) Canvas.LineTo(x, up ? y - 2 : y);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Background.

void TCustomRVFormattedData::ApplyBackgroundPalette(TRVBackground &Background) {
  // The flag is raised only while the background takes the palette; the guard's destructor clears
  // it again even if ApplyPalette throws.
  StateFlags |= dsPaletteApplying;
  struct TClear {
    uint32_t &Flags;
    ~TClear() { Flags &= ~dsPaletteApplying; }
  } clear{StateFlags};
  Background.ApplyPalette(GetDoInPaletteMode(), GetLogPalette());
}

// Paints the part R of the document background on Canvas, in canvas coordinates.
void TCustomRVFormattedData::DrawBackground(TCanvas &Canvas, const TRect &R) {
  TRVBackground *bg = GetBackground();
  const TColor color = GetBackgroundColor();
  int32_t ox = 0, oy = 0;
  GetOrigin(ox, oy);
  // Without a background object only the plain color is used; clNone leaves the canvas untouched.
  if (!bg) {
    if (color == clNone) return;
    Canvas.Brush().Style = bsSolid;
    Canvas.Brush().Color = ColorToRGB(color);
    Canvas.FillRect(R);
    return;
  }
  // The client size, the scroll offsets and the origin let the background place its image relative
  // to the document rather than relative to R.
  bg->Draw(Canvas, R, true, color, GetClientHeight(), GetClientWidth(), 0, 0, GetVScrollOffset() + oy,
           GetHScrollOffset() + ox);
}

// The paragraph's own background color takes priority and needs no bitmap. Otherwise Color becomes
// the document color, and a bitmap is made only when the background has an image. The caller's
// Bitmap is reused if one is given.
void TCustomRVFormattedData::PrepareItemBackground(int32_t ItemNo, TRect R, bool &UsesBitmap,
                                                   std::unique_ptr<TBitmap> &Bitmap, TColor &Color, bool FitToItem) {
  UsesBitmap = false;
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  const TColor paraColor = GetRVStyle()->ParaStyles()->ItemAt(item->ParaNo)->Background().Color;
  if (paraColor != clNone) {
    Color = paraColor;
    return;
  }
  Color = GetBackgroundColor();
  TRVBackground *bg = GetBackground();
  if (!bg || !bg->HasImage()) return;
  // With FitToItem, R is replaced by the item's content rectangle on its first draw line, inside
  // its border width and height.
  const int32_t first = FitToItem ? FirstLineOfItem(ItemNo) : -1;
  if (first >= 0) {
    const TRVDrawLineInfo *d = DrawLines[first];
    const int32_t l = d->Left + item->GetBorderWidth(), t = d->Top + item->GetBorderHeight();
    R = {l, t, l + item->GetImageWidth(GetRVStyle()), t + item->GetImageHeight(GetRVStyle())};
  }
  // The bitmap size is at least 1×1, so an empty R still yields a valid bitmap.
  const int32_t w = std::max(R.Right - R.Left, 1), h = std::max(R.Bottom - R.Top, 1);
  if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
  Bitmap->SetSize(w, h);
  TCanvas &bc = Bitmap->Canvas();
  if (Color != clNone) {
    bc.Brush().Style = bsSolid;
    bc.Brush().Color = ColorToRGB(Color);
    bc.FillRect({0, 0, w, h});
  }
  // The bitmap shows the background at the item's place on the screen.
  const int32_t x = R.Left - GetHScrollOffset(), y = R.Top - GetVScrollOffset();
  // Moving the window origin makes the bitmap's pixel (0,0) stand for client point (x,y). For
  // example, R.Left 300 with a horizontal scroll of 100 gives x = 200, and DrawBackground then
  // paints exactly that slice. The origin is put back to (0,0) afterwards for the caller.
  bc.SetWindowOrg({x, y});
  DrawBackground(bc, {x, y, x + w, y + h});
  bc.SetWindowOrg({0, 0});
  UsesBitmap = true;
}

// ---------------------------------------------------------------------------------------
// XOR overlay and invalidation.

void TCustomRVFormattedData::SetXorDrawer(TRVXorDrawer Drawer, void *Data) {
  // The old overlay is erased while the old drawer and data are still set, so its XOR image is
  // removed from the screen before the drawer is replaced.
  EraseXorOverlay();
  XorDrawer = Drawer;
  XorData = Data;
}

void TCustomRVFormattedData::RemoveXorDrawer(TRVXorDrawer Drawer, void *Data) {
  // Only the drawer that is currently installed can remove itself; any other call does nothing.
  if (XorDrawer != Drawer) return;
  // While the control is being destroyed there is no screen to erase from, so only the state is
  // reset.
  if (!IsDestroying()) EraseXorOverlay();
  XorDrawer = nullptr;
  XorData = nullptr;
  XorDrawn = 0;
}

void TCustomRVFormattedData::ToggleXorOverlay() {
  // XOR drawing is its own inverse: a second call at the same XorX, XorY removes what the first
  // one drew. XorDrawn flips even when no drawer is set.
  if (XorDrawer) XorDrawer(this, nullptr, XorX, XorY, XorData);
  XorDrawn = XorDrawn ? 0 : 1;
}

void TCustomRVFormattedData::MoveXorOverlay(int32_t X, int32_t Y) {
  // The new position is stored before drawing, so a later erase toggles at that same place.
  XorX = X;
  XorY = Y;
  ToggleXorOverlay();
}

bool TCustomRVFormattedData::EraseXorOverlay() {
  // Returns whether anything was erased; nothing happens when the overlay is not currently shown.
  if (!XorDrawn) return false;
  ToggleXorOverlay();
  return true;
}

void TCustomRVFormattedData::InvalidateDrawItem(int32_t DrawItemNo, int32_t Inflate) {
  // Draw item numbers out of range are ignored.
  if (DrawItemNo < 0 || DrawItemNo >= DrawLines.Count()) return;
  UpdateCachedOrigins();
  const TRVDrawLineInfo *d = DrawLines[DrawItemNo];
  const int32_t hs = GetHScrollOffset(), vs = GetVScrollOffset();
  // Document coordinates become client coordinates by subtracting the scroll offsets, and Inflate
  // grows every side. For example, Left 50, Width 20, Inflate 2 and a horizontal scroll of 10 give
  // client x from 38 to 62.
  InvalidateClientRect({d->Left - Inflate - hs, d->Top - Inflate - vs, d->Left + d->Width + Inflate - hs,
                        d->Top + d->Height + Inflate - vs});
}

// ---------------------------------------------------------------------------------------
// The document.

namespace {

// Everything one DrawDocument call shares.
struct TDrawContext {
  TDrawContext(TCustomRVFormattedData &D, TCanvas &C, TRVStyle &S) : Doc(D), Canvas(C), Style(S) {}
  TCustomRVFormattedData &Doc;
  TCanvas &Canvas;
  TRVStyle &Style;
  // Subtracting XOff and YOff turns document coordinates into canvas coordinates.
  int32_t XOff = 0, YOff = 0;
  TSelBounds Sel;
  bool DrawnSelected = false;
  bool Focused = false;
  TRVOptions Options = 0;
  bool CustomPPI = false;
  // The text style currently applied to the canvas. It is -1 after anything else changed the font,
  // which forces the next text run to apply its style again.
  int32_t AppliedStyle = -1;
  int32_t BandTop = 0, BandBottom = 0; // the line band of rvssLines, document coordinates
  // BandTop, BandBottom and BandValid are reset at every line start and recomputed only under the
  // rvssLines selection style.
  bool BandValid = false;

  // Bytes per character of the item's text: 2 for Unicode items, otherwise 1.
  int32_t CharSize(const TCustomRVItemInfo *Item) const { return (Item->ItemOptions & rifUnicode) ? 2 : 1; }

  // Count characters from the From-th (1-based) of draw item j, as drawn.
  // Without RemoveZeroWidth the characters keep their places (one display character each).
  std::string DisplayRange(int32_t J, int32_t From, int32_t Count, bool RemoveZeroWidth = true) {
    const TRVDrawLineInfo *d = Doc.DrawLines[J];
    TCustomRVItemInfo *item = Doc.ItemAt(d->ItemNo);
    const std::string raw = Doc.DrawLines.GetDrawItemSubText(J, Doc, From, Count);
    const TFontInfo &fi = *Style.TextStyles()->ItemAt(Doc.ItemStyleNo(d->ItemNo));
    // A line wrapped at a soft hyphen shows the hyphen.
    bool showLastHyphen = false;
    // A shown hyphen is considered only when the range reaches the draw item's last character. In
    // Unicode text the last character is read from the final two bytes, low byte first.
    if (From + Count - 1 >= d->Length && (item->ItemOptions & rifUnicode) && raw.size() >= 2) {
      const char16_t last = static_cast<char16_t>(static_cast<uint8_t>(raw[raw.size() - 2]) |
                                                  (static_cast<uint8_t>(raw[raw.size() - 1]) << 8));
      // The line wraps when the next draw item belongs to the same item and begins a new line.
      const bool wraps = J + 1 < Doc.DrawLines.Count() && Doc.DrawLines[J + 1]->ItemNo == d->ItemNo &&
                         Doc.DrawLines[J + 1]->StartsLine;
      showLastHyphen = last == 0x00AD && wraps;
    }
    return MakeDisplayText(raw, fi, showLastHyphen, RemoveZeroWidth, (Options & rvoShowSpecialCharacters) != 0);
  }
};

} // namespace

// Does nothing when there are no draw items or no style.
void TCustomRVFormattedData::DrawDocument(TCanvas &Canvas, const TRect &Rect) {
  const int32_t n = DrawLines.Count();
  TRVStyle *stylePtr = GetRVStyle();
  if (n == 0 || !stylePtr) return;
  TDrawContext c(*this, Canvas, *stylePtr);
  TRVStyle &style = *stylePtr;
  GetSelectionDrawBounds(c.Sel.StartNo, c.Sel.EndNo, c.Sel.StartOffs, c.Sel.EndOffs, true);
  const int32_t hs = GetHScrollOffset(), vs = GetVScrollOffset();
  // docRect is Rect in document coordinates. With a vertical scroll of 200 and Rect.Top 0,
  // document y 250 is painted at canvas y 50.
  const TRect docRect{Rect.Left + hs, Rect.Top + vs, Rect.Right + hs, Rect.Bottom + vs};
  c.XOff = hs + Rect.Left;
  c.YOff = vs + Rect.Top;
  c.DrawnSelected = (StateFlags & dsDrawnSelected) != 0;
  c.Focused = HasFocusInChain();
  c.Options = GetOptions();
  c.CustomPPI = (GetFlags() & rvflCanUseCustomPPI) != 0;
  // Text is drawn transparently, over the backgrounds painted first.
  Canvas.Brush().Style = bsClear;
  TRVTextDrawStates baseText;
  if (c.Focused) baseText.Include(rvtdsControlFocused);
  TRVItemDrawStates baseItem = c.Focused ? rvidsControlFocused : 0;
  if (c.CustomPPI) baseItem |= rvidsCanUseCustomPPI;
  const bool lines = style.SelectionStyle == rvssLines;
  const bool showSpecial = (c.Options & rvoShowSpecialCharacters) != 0;
  const int32_t clientWidth = GetClientWidth();

  // The first draw item at the top of the painted rectangle, clamped to the last draw item.
  int32_t first = std::min(FindDrawItemAtY(docRect.Top, 1), n - 1);
  int32_t last = n - 1;

  // Paragraph backgrounds and borders, whole paragraphs at a time.
  {
    int32_t j = first;
    // Steps back to the first draw item of the paragraph, so a paragraph that starts above the
    // rectangle still gets its whole background and border.
    while (j > 0 &&
           (DrawLines[j]->ItemNo == DrawLines[j - 1]->ItemNo || !ItemAt(DrawLines[j]->ItemNo)->StartsParagraph()))
      --j;
    const int32_t maxText = GetMaxTextWidth();
    while (j < n) {
      // The paragraph starting at draw item j ends before pe.
      int32_t pe = j + 1;
      // A paragraph ends where a new item begins that starts a paragraph; draw items of the same
      // item never split a paragraph.
      while (pe < n &&
             !(DrawLines[pe]->ItemNo != DrawLines[pe - 1]->ItemNo && ItemAt(DrawLines[pe]->ItemNo)->StartsParagraph()))
        ++pe;
      TCustomRVItemInfo *firstItem = ItemAt(DrawLines[j]->ItemNo);
      const int32_t paraNo = firstItem->ParaNo;
      const TParaInfo &p = *style.ParaStyles()->ItemAt(paraNo);
      const bool hasBack = p.Border().Style != rvbNone || p.Background().Color != clNone || style.OnDrawParaBack;
      // Page-break items take no paragraph background.
      if (hasBack && firstItem->StyleNo != StyleNoBreak) {
        TRect r;
        // A negative first-line indent (a hanging first line) pushes the left edge further left.
        r.Left = GetLeftMargin() + p.LeftIndent + std::min(p.FirstIndent, 0);
        if (c.Options & rvoClientTextWidth) r.Right = clientWidth - GetRightMargin() - p.RightIndent;
        else if (maxText < 1) r.Right = GetAreaWidth() - GetRightMargin() - p.RightIndent;
        else r.Right = GetLeftMargin() + maxText - p.RightIndent;
        r.Top = DrawLines[j]->Top;
        r.Bottom = DrawLines[j]->Top + DrawLines[j]->Height + DrawLines[j]->LineGap;
        // The rectangle grows to cover every draw item of the paragraph, including each line gap.
        for (int32_t k = j; k < pe; ++k) {
          const TRVDrawLineInfo *d = DrawLines[k];
          r.Right = std::max(r.Right, d->Left + d->Width);
          r.Top = std::min(r.Top, d->Top);
          r.Bottom = std::max(r.Bottom, d->Top + d->Height + d->LineGap);
        }
        r = {r.Left - c.XOff, r.Top - c.YOff, r.Right - c.XOff, r.Bottom - c.YOff};
        TRect grown = r;
        // Only the background is widened by its offsets; the border is drawn on the unexpanded
        // rectangle.
        p.Background().ExpandByOffsets(grown);
        // Tells an OnDrawParaBack handler which document and item are being painted: the
        // paragraph's last item.
        style.DrawingItemNo = DrawLines[pe - 1]->ItemNo;
        style.DrawingDocument = this;
        style.DrawParaBack(Canvas, paraNo, grown, false, rvcmColor);
        p.Border().Draw(r, Canvas);
      }
      // Stop at the first line start after a draw item below the rectangle.
      int32_t stop = -1;
      // The first draw item lying below the rectangle ends the painting at the next line start in
      // the same paragraph, but only when the maximal text width is 0.
      for (int32_t k = j; k < pe; ++k) {
        if (DrawLines[k]->Top > docRect.Bottom) {
          int32_t ls = k + 1;
          while (ls < pe && !DrawLines[ls]->StartsLine) ++ls;
          if (ls < pe && maxText == 0) stop = ls;
          break;
        }
      }
      // Otherwise, a paragraph whose last draw item is below the rectangle ends the painting at
      // the next paragraph. last then becomes the draw item just before the stop.
      if (stop < 0 && pe < n && DrawLines[pe - 1]->Top > docRect.Bottom) stop = pe;
      if (stop >= 0) {
        last = std::min(last, stop - 1);
        break;
      }
      j = pe;
    }
  }
  // At least the first draw item is always painted.
  last = std::max(last, first);
  auto isHover = [&](int32_t ItemNo) {
    TCustomRVItemInfo *item = ItemAt(ItemNo);
    const int32_t s = ItemStyleNo(ItemNo);
    // A text item is shown hovered only when its style is a jump, the hover state is drawn, and
    // its JumpId matches the hovered one.
    return item->IsText() && style.TextStyles()->ItemAt(s)->Jump && (StateFlags & dsHoverDrawn) &&
           item->JumpId == HoverJumpId;
  };

  // Text backgrounds.
  if (style.OnDrawTextBack) {
    for (int32_t j = first; j <= last; ++j) {
      const TRVDrawLineInfo *d = DrawLines[j];
      if (!ItemAt(d->ItemNo)->IsText()) continue;
      TRVTextDrawStates st;
      if (isHover(d->ItemNo)) st.Include(rvtdsHover);
      style.DrawTextBack(Canvas, d->ItemNo, ItemStyleNo(d->ItemNo), this, d->Left - c.XOff, d->Top - c.YOff, d->Width,
                         d->Height, st);
    }
  }

  auto lineTop = [&](int32_t J) {
    // Returns the smallest Top among the draw items of the line that holds J, so marks line up
    // with the line's highest item.
    int32_t s = J;
    while (s > 0 && !DrawLines[s]->StartsLine) --s;
    int32_t top = DrawLines[s]->Top;
    for (int32_t k = s; k < n && (k == s || !DrawLines[k]->StartsLine); ++k) top = std::min(top, DrawLines[k]->Top);
    return top;
  };

  // Page breaks of a print layout.
  if (PageBreakList && (c.Options & rvoShowPageBreaks)) {
    const int32_t firstItem = DrawLines[first]->ItemNo;
    for (const TRVPageBreakInfo &pb : *PageBreakList) {
      // Breaks in items above the first visible one, or past the item count, are skipped.
      if (pb.ItemNo < firstItem || pb.ItemNo >= ItemCount()) continue;
      int32_t offs = 0, dno = -1;
      ItemToDrawItemOffset(pb.ItemNo, pb.OffsetInItem, offs, dno);
      if (dno < 0) continue;
      // The loop stops at the first break lying past the last painted draw item.
      if (dno > last) break;
      // A break placed at the document's very first line is not marked.
      if (dno == 0 && pb.InnerPos < 0) continue;
      const int32_t y =
          pb.InnerPos < 0 ? lineTop(dno) : DrawLines[dno]->Top + GetPageBreakInnerY(pb.ItemNo, pb.InnerPos);
      style.DrawPageBreak(Canvas, y - c.YOff - 1, c.XOff, rvpbtSoft, nullptr, clientWidth);
    }
  }

  // The special-character symbol after the last draw item of an item before a line start,
  // or after the document's last draw item.
  auto drawSymbol = [&](int32_t J) {
    // paraEnd stays true at the document's last draw item, and there the pilcrow is drawn.
    if (!showSpecial || !(VisibleSpecialCharacters & rvscParagraph)) return;
    const TRVDrawLineInfo *d = DrawLines[J];
    bool paraEnd = true;
    if (J + 1 < n) {
      const TRVDrawLineInfo *next = DrawLines[J + 1];
      // Only where the next item starts a line of its own (not where a line wraps).
      if (next->ItemNo == d->ItemNo || ItemAt(next->ItemNo)->IsContinuation()) return;
      paraEnd = ItemAt(next->ItemNo)->StartsParagraph();
    }
    // The symbol is drawn in the text style that is already applied, or in style 0 when none is
    // applied.
    const int32_t s = c.AppliedStyle >= 0 ? c.AppliedStyle : 0;
    style.ApplyTextStyle(Canvas, s, rvbdUnspecified, c.CustomPPI);
    style.ApplyTextStyleColor(Canvas, s, {}, false, rvcmColor);
    c.AppliedStyle = s;
    const TFont &f = Canvas.Font();
    // Symbol fonts are replaced by Arial so the pilcrow shows as itself. The canvas font then no
    // longer matches a text style, so AppliedStyle is invalidated.
    if (f.Charset() == SYMBOL_CHARSET || f.Name() == "Symbol" || f.Name() == "Wingdings") {
      Canvas.Font().SetName("Arial");
      Canvas.Font().SetCharset(DEFAULT_CHARSET);
      c.AppliedStyle = -1;
    }
    // A line break inside a paragraph uses the line-break glyph of the Symbol font.
    if (!paraEnd) {
      Canvas.Font().SetName("Symbol");
      Canvas.Font().SetCharset(SYMBOL_CHARSET);
      c.AppliedStyle = -1;
    }
    const std::u16string sym(1, paraEnd ? kPilcrow : kLineBreakSymbol);
    const TSize sz = Canvas.TextExtent(sym);
    const bool rtl = ParaBiDiMode(ItemAt(d->ItemNo)->ParaNo) == rvbdRightToLeft;
    // In a right-to-left paragraph the symbol goes to the left of the draw item; otherwise it goes
    // to the right. It is aligned to the item's bottom.
    const int32_t x = rtl ? d->Left - sz.cx : d->Left + d->Width;
    Canvas.Brush().Style = bsClear;
    Canvas.TextOut(x - c.XOff, d->Top + d->Height - sz.cy - c.YOff, sym);
  };

  // The selection color depends on whether the control chain has focus.
  auto selectedText = [&]() { return c.Focused ? style.SelColor : style.InactiveSelColor; };

  // A text run of draw item J: X, Y canvas position; First the 1-based first character.
  auto textRun = [&](int32_t X, int32_t Y, int32_t Width, bool WidthHasExtra, bool Selected, bool AtEnd, bool AtStart,
                     const std::string &Text, int32_t J, int32_t First, bool Hover) {
    const TRVDrawLineInfo *d = DrawLines[J];
    TCustomRVItemInfo *item = ItemAt(d->ItemNo);
    const int32_t styleNo = ItemStyleNo(d->ItemNo);
    TRVTextDrawStates st = baseText;
    if (Selected) st.Include(rvtdsSelected);
    if (Hover) st.Include(rvtdsHover);
    if (style.OnDrawStyleText) {
      // Item start and end states are worked out only for an OnDrawStyleText handler. The end
      // state is set when the run reaches the item's last character.
      if (AtStart) {
        st.Include(rvtdsDrawItemStart);
        if (d->Offset == 1) st.Include(rvtdsItemStart);
      }
      if (AtEnd) {
        st.Include(rvtdsDrawItemEnd);
        if (d->Offset + d->Length - 1 >= ItemEndOffset(d->ItemNo) - 1) st.Include(rvtdsItemEnd);
      }
    }
    style.ApplyTextStyleColor(Canvas, styleNo, st, false, rvcmColor);
    int32_t spaceBefore = 0;
    // A run at the draw item's start owns the draw item's extra space before the text. Later runs
    // move right past that space instead.
    if (AtStart) {
      spaceBefore = d->SpaceExtra;
      if (!WidthHasExtra) Width += d->SpaceExtra;
    } else {
      X += d->SpaceExtra;
      if (WidthHasExtra) Width -= d->SpaceExtra;
    }
    if (showSpecial) st.Include(rvtdsSpecialCharacters);
    // Under rvssLines the selected run first gets a fill over the whole line band, 1 pixel wider
    // on each side.
    if (Selected && lines && Width > 0 && c.BandValid) {
      const TColor sc = selectedText();
      if (sc != clNone) {
        Canvas.Brush().Style = bsSolid;
        Canvas.Brush().Color = ColorToRGB(sc);
        Canvas.FillRect({X - 1, c.BandTop - c.YOff, X + Width + 1, c.BandBottom - c.YOff});
        Canvas.Brush().Style = bsClear;
      }
    }
    // First + d->Offset - 1 turns a draw-item character number into an item offset; for example,
    // First 3 in a draw item at Offset 11 gives 13.
    style.DrawTextRun(Text, Canvas, d->ItemNo, First + d->Offset - 1, styleNo, this, spaceBefore, X, Y, Width,
                      d->Height, st, false, false, rvcmColor, ParaBiDiMode(item->ParaNo));
  };

  const bool selEmpty = c.Sel.Empty();
  for (int32_t j = first; j <= last; ++j) {
    const TRVDrawLineInfo *d = DrawLines[j];
    TCustomRVItemInfo *item = ItemAt(d->ItemNo);
    const TParaInfo &p = *style.ParaStyles()->ItemAt(item->ParaNo);
    const TRVBiDiMode bidi = ParaBiDiMode(item->ParaNo);
    const bool firstOfItem = j == 0 || DrawLines[j - 1]->ItemNo != d->ItemNo;
    // The band from the previous line is never reused. It is rebuilt only for lines with a
    // non-empty selection in paragraphs without a direction.
    if (d->StartsLine) c.BandValid = false;
    if (lines && !selEmpty && bidi == rvbdUnspecified && d->StartsLine) {
      int32_t e = j + 1;
      while (e < n && !DrawLines[e]->StartsLine) ++e;
      c.BandTop = d->Top;
      c.BandBottom = d->Top + d->Height + d->LineGap;
      for (int32_t k = j; k < e; ++k) {
        c.BandTop = std::min(c.BandTop, DrawLines[k]->Top);
        c.BandBottom = std::max(c.BandBottom, DrawLines[k]->Top + DrawLines[k]->Height + DrawLines[k]->LineGap);
      }
      // The band reaches up into the paragraph's space before and, on a paragraph's last line,
      // down into its space after. This makes consecutive selected lines touch.
      if (item->StartsParagraph() && firstOfItem) c.BandTop -= p.SpaceBefore;
      if (e >= n || ItemAt(DrawLines[e]->ItemNo)->StartsParagraph())
        c.BandBottom += style.ParaStyles()->ItemAt(ItemAt(DrawLines[e - 1]->ItemNo)->ParaNo)->SpaceAfter;
      c.BandValid = true;
    }
    // The hard break mark goes once, above the item's first line. It may change the canvas font,
    // so AppliedStyle is reset.
    if (firstOfItem && item->HasPageBreakBefore() && (c.Options & rvoShowPageBreaks)) {
      style.DrawPageBreak(Canvas, lineTop(j) - c.YOff - 1, c.XOff, rvpbtHard, nullptr, clientWidth);
      c.AppliedStyle = -1;
    }
    if (firstOfItem && item->Checkpoint && (c.Options & rvoShowCheckpoints)) {
      style.DrawCheckpoint(Canvas, d->Left - c.XOff, d->Top - c.YOff, GetLeftMargin(),
                           clientWidth - GetLeftMargin() - GetRightMargin(), this, d->ItemNo, c.XOff,
                           item->Checkpoint->RaiseEvent, nullptr);
      c.AppliedStyle = -1;
    }
    const bool inSel = !selEmpty && j >= c.Sel.StartNo && j <= c.Sel.EndNo;
    if (!item->IsText()) {
      TRVItemDrawStates st = baseItem;
      // A non-text item counts as selected when the whole drawing is selected, or when the
      // selection covers it. It does not count when the selection ends in it at offset 0 or starts
      // in it at offset 1.
      if (c.DrawnSelected ||
          (inSel && !(j == c.Sel.EndNo && c.Sel.EndOffs == 0) && !(j == c.Sel.StartNo && c.Sel.StartOffs == 1)))
        st |= rvidsSelected;
      if (item == CurrentItem) st |= rvidsCurrent;
      if ((StateFlags & dsHoverDrawn) && item->JumpId == HoverJumpId && item->QueryStyleTrait(rvstJump, &style))
        st |= rvidsHover;
      if (bidi == rvbdRightToLeft) st |= rvidsRTL;
      if (showSpecial) st |= rvidsShowSpecialCharacters;
      if (item->QueryTrait(rvitFullLine)) {
        // A full-line item spans from its left edge to the right margin of the client or area
        // width. That width is capped by the maximal text width when one is set.
        int32_t r = (c.Options & rvoClientTextWidth) ? clientWidth : GetAreaWidth();
        const int32_t maxText = GetMaxTextWidth();
        if (maxText > 0) r = std::min(r, GetLeftMargin() + maxText + GetRightMargin());
        item->PaintFullWidth(d->Left - c.XOff, r - GetRightMargin() - c.XOff, d->Top - c.YOff, Canvas, st, style);
      } else {
        // List markers get no band fill.
        if (lines && (st & rvidsSelected) && item->StyleNo != StyleNoListMarker && c.BandValid) {
          const TColor sc = selectedText();
          if (sc != clNone) {
            Canvas.Brush().Style = bsSolid;
            Canvas.Brush().Color = ColorToRGB(sc);
            Canvas.FillRect({d->Left - c.XOff, c.BandTop - c.YOff, d->Left + d->Width - c.XOff, c.BandBottom - c.YOff});
            Canvas.Brush().Style = bsClear;
          }
        }
        item->Paint(d->Left - c.XOff, d->Top - c.YOff, Canvas, st, style, *DrawLines[j]);
      }
      drawSymbol(j);
      if (item->QueryTrait(rvitChangesCanvasFont)) c.AppliedStyle = -1;
      continue;
    }
    const int32_t styleNo = ItemStyleNo(d->ItemNo);
    // A text style is applied only when it differs from the one already on the canvas.
    if (styleNo != c.AppliedStyle) {
      style.ApplyTextStyle(Canvas, styleNo, bidi, c.CustomPPI);
      c.AppliedStyle = styleNo;
    }
    const bool hover = isHover(d->ItemNo);
    const int32_t x = d->Left - c.XOff, y = d->Top - c.YOff;
    // The whole draw item is selected when the selection starts before it (or at offset 1) and
    // ends after it (or past its length). For example, Length 5 with EndOffs 6 counts as whole.
    const bool whole = c.DrawnSelected || (inSel && (j > c.Sel.StartNo || c.Sel.StartOffs <= 1) &&
                                           (j < c.Sel.EndNo || c.Sel.EndOffs > d->Length));
    if (!inSel && !c.DrawnSelected) {
      textRun(x, y, d->Width, true, false, true, true, c.DisplayRange(j, 1, d->Length), j, 1, hover);
    } else if (whole) {
      textRun(x, y, d->Width, true, true, true, true, c.DisplayRange(j, 1, d->Length), j, 1, hover);
    } else {
      // A partly selected draw item is first drawn unselected, and then the selected part is drawn
      // over it.
      textRun(x, y, d->Width, true, false, true, true, c.DisplayRange(j, 1, d->Length), j, 1, hover);
      // q and h are the first and last selected characters, 1-based. For example, StartOffs 3 and
      // EndOffs 6 in a draw item of Length 10 give q = 3 and h = 5.
      const int32_t q = (j == c.Sel.StartNo && c.Sel.StartOffs > 1) ? c.Sel.StartOffs : 1;
      const int32_t h = (j == c.Sel.EndNo && c.Sel.EndOffs - 1 < d->Length) ? c.Sel.EndOffs - 1 : d->Length;
      const TRVItemFlags flags = item->ItemOptions;
      // In a paragraph with a direction the selected characters stand where the character
      // placement put them (reordered, possibly in several pieces): the whole draw item is
      // drawn selected once more, clipped to each piece.
      std::vector<std::pair<int, int>> pieces;
      // Zero-width characters are kept here so that the character positions match the placement.
      const std::string placedText = h >= q ? c.DisplayRange(j, 1, d->Length, false) : std::string();
      if (h >= q && (bidi != rvbdUnspecified || HoldsRightToLeftText(placedText, flags)) &&
          GetPlacedRanges(Canvas, placedText, d->Width - d->SpaceExtra, flags, q, h, pieces)) {
        const std::string shown = c.DisplayRange(j, 1, d->Length);
        for (const auto &[a, b] : pieces) {
          const int32_t saved = Canvas.SaveDC();
          // Each piece is offset by the draw item's extra space, the same shift textRun applies to
          // the text.
          Canvas.IntersectClipRect({x + d->SpaceExtra + a, y, x + d->SpaceExtra + b, y + d->Height});
          textRun(x, y, d->Width, true, true, true, true, shown, j, 1, hover);
          Canvas.RestoreDC(saved);
        }
      } else if (h >= q) {
        // Without a direction the selected run starts after the measured width of the characters
        // before it. It is drawn with its own measured width, and it counts as the run's start
        // only when q is 1.
        const int32_t prefix = q > 1 ? MeasureTextWidth(c.DisplayRange(j, 1, q - 1), Canvas, flags) : 0;
        const std::string run = c.DisplayRange(j, q, h - q + 1);
        const int32_t w = MeasureTextWidth(run, Canvas, flags);
        textRun(x + prefix, y, w, false, true, h == d->Length, q == 1, run, j, q, hover);
      }
    }
    drawSymbol(j);
  }

  // Misspelled words.
  for (int32_t j = first; j <= last; ++j) {
    const TRVDrawLineInfo *d = DrawLines[j];
    TCustomRVItemInfo *item = ItemAt(d->ItemNo);
    if (!item->IsText() || !item->WordPainters || item->WordPainters->empty()) continue;
    const int32_t styleNo = ItemStyleNo(d->ItemNo);
    // Misspellings are drawn after all the text so the marks lie on top. The text style is applied
    // for each draw item because the measuring depends on the font.
    style.ApplyTextStyle(Canvas, styleNo, ParaBiDiMode(item->ParaNo), c.CustomPPI);
    c.AppliedStyle = styleNo;
    for (const TRVWordPainter &wp : *item->WordPainters) {
      const int32_t from = std::max(wp.StartOffs, d->Offset);
      // This clips the word to the draw item. With Offset 11 and Length 10, a word at StartOffs 15
      // with Length 4 gives from 15 and to 19, so a = 5 and b = 8: the draw item's characters 5 to
      // 8.
      const int32_t to = std::min(wp.StartOffs + wp.Length, d->Offset + d->Length);
      if (to <= from) continue;
      const int32_t a = from - d->Offset + 1, b = to - d->Offset; // draw-item characters a..b
      const int32_t left = d->Left + d->SpaceExtra - c.XOff, top = d->Top - c.YOff;
      // With a direction the word's characters stand where the placement put them.
      std::vector<std::pair<int, int>> pieces;
      const std::string placedText = c.DisplayRange(j, 1, d->Length, false);
      if ((ParaBiDiMode(item->ParaNo) != rvbdUnspecified || HoldsRightToLeftText(placedText, item->ItemOptions)) &&
          GetPlacedRanges(Canvas, placedText, d->Width - d->SpaceExtra, item->ItemOptions, a, b, pieces)) {
        for (const auto &[pl, pr] : pieces)
          PaintMisspelling(Canvas, {left + pl, top, left + pr, top + d->Height}, style.LiveSpellingColor);
        continue;
      }
      // The mark spans from the width of the characters before a to the width of the characters up
      // to b.
      const int32_t l = a > 1 ? MeasureTextWidth(c.DisplayRange(j, 1, a - 1), Canvas, item->ItemOptions) : 0;
      const int32_t r = MeasureTextWidth(c.DisplayRange(j, 1, b), Canvas, item->ItemOptions);
      PaintMisspelling(Canvas, {left + l, top, left + r, top + d->Height}, style.LiveSpellingColor);
    }
  }

  // A checkpoint after the last item is drawn at the document's bottom, with no item number.
  if (PendingCP && (c.Options & rvoShowCheckpoints))
    style.DrawCheckpoint(Canvas, -1, DocHeight - c.YOff, GetLeftMargin(),
                         clientWidth - GetLeftMargin() - GetRightMargin(), this, -1, c.XOff, PendingCP->RaiseEvent,
                         nullptr);
  DrawOverlay(Canvas, c.XOff, last, first, c.YOff);
}
