// The note map view: cells, flow layout, content extents and bars, hit tests, the press and
// release state machine, and painting into the off-screen buffer.
#include "noteobjects/MindscapeObj.h"

#include <algorithm>
#include <cstdlib>

#include "controls/ColorScheme.h"
#include "noteobjects/G32_Blur.h"
#include "platform/gfx/Colors.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Ticks.h"
#include "richdoc/model/RVItem.h"

namespace {
// The two pointer shapes MouseMove chooses between; the widget shows a pointing hand for -21 and
// an arrow for anything else.
constexpr int32_t crDefault = 0, crHandPoint = -21;

// Limits a 64-bit value to plus or minus 2^30 (1073741824) instead of letting it wrap, so a
// computed edge of 5000000000 becomes 1073741824.
int32_t Clamp32(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, -(int64_t(1) << 30), int64_t(1) << 30));
}

// A rectangle from 64-bit edges, kept within a range that later arithmetic cannot overflow.
TRect SafeRect(int64_t L, int64_t T, int64_t R, int64_t B) { return {Clamp32(L), Clamp32(T), Clamp32(R), Clamp32(B)}; }

// Painting and the shadow cache use these instead of the raw fields: a negative width becomes 0
// and a width of 5000 becomes MaxCellSide (2048).
int32_t CellWidth(const TmmObjectBase &C) { return std::clamp(C.Width, 0, MaxCellSide); }
int32_t CellHeight(const TmmObjectBase &C) { return std::clamp(C.Height, 0, MaxCellSide); }

} // namespace

// ---- cells --------------------------------------------------------------------------------

int32_t &TmmObjectBase::CellCounter() {
  // One counter shared by every cell of every view; the view's constructor and ClearCells set it
  // back to 0.
  static int32_t Counter = 0;
  return Counter;
}

// Each new cell takes the next counter value as its Id, so after a reset the first cell gets 1;
// the increment wraps at the 32-bit limit instead of overflowing.
TmmObjectBase::TmmObjectBase() {
  CellCounter() = plat::WrapAdd32(CellCounter(), 1);
  Id = CellCounter();
}

TmmObjectBase::~TmmObjectBase() = default;

// Edges are computed in 64 bits so Left + Width cannot overflow. The interior is half-open, and
// each edge zone is a band reaching 4 pixels to either side of the edge. The bottom is tested
// before the top, so a cell under 10 pixels tall reports 8 near both edges. Example: Left 10, Top
// 20, Width 100, Height 50 gives b = 70, and the point (50, 73) falls in zone 8.
int32_t CellHitTest(const TmmObjectBase &Cell, int32_t X, int32_t Y) {
  const int64_t l = Cell.Left, t = Cell.Top, r = l + Cell.Width, b = t + Cell.Height;
  const bool inX = X >= l && X < r, inY = Y >= t && Y < b;
  if (inX && inY) return 1;
  if (inX && Y > b - 5 && Y < b + 5) return 8;
  if (inX && Y > t - 5 && Y < t + 5) return 3;
  if (inY && X > l - 5 && X < l + 5) return 5;
  if (inY && X > r - 5 && X < r + 5) return 6;
  return 0;
}

// ---- view ---------------------------------------------------------------------------------

TMindscape::TMindscape() {
  // Constructing a view resets the shared counter, so a second view's cells can repeat Ids already
  // given out.
  TmmObjectBase::CellCounter() = 0;
  // Both bars are 16 pixels thick; Resize sets their length and position.
  HorzBar.Bounds = {0, 0, 0, 16};
  VertBar.Bounds = {0, 0, 16, 0};
  // User moves of a bar reach HScrollChanged or VScrollChanged, which ignore changes made while
  // UpdatingBars is set.
  HorzBar.OnUserChange = [this] { HScrollChanged(); };
  VertBar.OnUserChange = [this] { VScrollChanged(); };
  ColourBars(TRBStyle::rbsDefault, false);
}

TMindscape::~TMindscape() = default;

void TMindscape::ColourBars(TRBStyle Style, bool OnlyChanged) {
  for (TRangeBar *bar : {&HorzBar, &VertBar}) {
    if (OnlyChanged && bar->ButtonColor == Color32(SchemeColor(scBase))) continue;
    bar->Style = Style;
    bar->BorderColor = Color32(SchemeColor(scBtnShadow));
    bar->ButtonColor = bar->Color = bar->HandleColor = bar->ShadowColor = Color32(SchemeColor(scBase));
    bar->HighLightColor = Color32(SchemeColor(scBtnHighlight));
  }
}

// FocusedCell is cleared before the cells are destroyed so that it never points at a freed cell.
// UpdateView then recomputes the bars for an empty map, which disables both.
void TMindscape::ClearCells() {
  FocusedCell = nullptr;
  Cells.clear();
  BackgroundPicture.SetSize(0, 0);
  BackgroundColor = 0xFFFFFFFFu;
  BackgroundPlacement = 0;
  ShowBackgroundPicture = false;
  TmmObjectBase::CellCounter() = 0;
  UpdateView();
}

// X == -1 centres a 100 by 75 box in the view: a 600 by 400 view puts it at (250, 162). The title
// numbers the cell by the count before adding, so the third cell is "Cell 3". Every cell shares
// the view's image list pointer.
TmmObjectBase &TMindscape::AddCell(int32_t X, int32_t Y) {
  if (X == -1) {
    X = (Width() - 100) / 2;
    Y = (Height() - 75) / 2;
  }
  const auto count = static_cast<int32_t>(Cells.size());
  auto cell = std::make_unique<TmmObjectBase>();
  cell->Top = Y;
  cell->Left = X;
  cell->Width = DefaultCellWidth;
  cell->Height = DefaultCellHeight;
  cell->TitleFont.SetName("Verdana");
  cell->TitleFont.SetSize(8);
  cell->TitleFont.SetStyle(TFontStyles{});
  cell->Title = u"Cell " + std::u16string(plat::Utf8ToUtf16(std::to_string(int64_t(count) + 1)));
  cell->TextFont.SetName("Tahoma");
  cell->TextFont.SetSize(8);
  cell->Text.clear();
  cell->TitleColor = DefaultTitleColor;
  cell->BodyColor = DefaultBodyColor;
  cell->BorderColor = DefaultBorderColor;
  cell->BorderWidth = DefaultBorderWidth;
  cell->ShowBorder = DefaultShowBorder;
  cell->ShowShadow = DefaultShowShadow;
  cell->ShadowColor = DefaultShadowColor;
  cell->ShadowOffsetX = DefaultShadowOffsetX;
  cell->ShadowOffsetY = DefaultShadowOffsetY;
  cell->ShadowBlur = DefaultShadowBlur;
  cell->ShadowAlpha = DefaultShadowAlpha;
  cell->CellImages = CellImages;
  cell->ImageIndex = 0;
  cell->Dragging = false;
  Cells.push_back(std::move(cell));
  return *Cells.back();
}

// Flow layout in list order. A cell wraps to a new row when x + width + LeftMargin passes the
// limit, but the first cell of a row is always placed there, even when it is too wide. Example:
// Width 300 with margins of 10 gives a limit of 280. Cells 100 wide go at x 10 and 120, and the
// third wraps because 230 + 100 + 10 = 340. The next row starts at the old y plus the row's
// tallest height plus VertGap.
void TMindscape::ArrangeCells() {
  using plat::WrapAdd32;
  int32_t x = LeftMargin, y = TopMargin, rowHeight = 0;
  const int32_t limit = plat::WrapSub32(Width(), WrapAdd32(LeftMargin, RightMargin));
  for (auto &c : Cells) {
    if (!(x == LeftMargin || WrapAdd32(WrapAdd32(x, c->Width), LeftMargin) <= limit)) {
      x = LeftMargin;
      y = WrapAdd32(WrapAdd32(y, rowHeight), VertGap);
      rowHeight = std::max(0, c->Height);
    }
    c->Left = x;
    c->Top = y;
    x = WrapAdd32(WrapAdd32(x, c->Width), HorzGap);
    rowHeight = std::max(rowHeight, c->Height);
  }
}

void TMindscape::UpdateView() {
  Invalidate();
  UpdateScrollBars();
}

// UpdatingBars is set so that the position changes made here do not trigger the scroll handlers.
// Right and bottom start at 0, so the extent always includes the origin. Example: cells spanning
// top 10 to bottom 300 give a ContentHeight of 10 + 300 + 100 = 410.
void TMindscape::UpdateScrollBars() {
  using plat::WrapAdd32;
  UpdatingBars = true;
  int32_t left = 2147483647, top = 2147483647, right = 0, bottom = 0;
  for (auto &c : Cells) {
    left = std::min(left, c->Left);
    top = std::min(top, c->Top);
    right = std::max(right, WrapAdd32(c->Left, c->Width));
    bottom = std::max(bottom, WrapAdd32(c->Top, c->Height));
  }
  // With no cells the start values wrap below zero, so both bars end up disabled.
  auto wrapAbs = [](int32_t v) { return v < 0 ? plat::WrapNeg32(v) : v; };
  ContentHeight = WrapAdd32(WrapAdd32(wrapAbs(top), bottom), 100);
  ContentWidth = WrapAdd32(WrapAdd32(wrapAbs(left), right), 100);
  if (!IsSystemLook()) ColourBars(TRBStyle::rbsMac, true);
  // Content smaller than the view resets the bar to 0 and disables it. Otherwise the range is the
  // content size and the step is the view size capped to 16 bits. With a Height of 400 and a
  // ContentHeight of 410, the bar is enabled with range 410 and increment 400.
  auto setBar = [](TRangeBar &Bar, int32_t Content, int32_t View) {
    if (Content < View) {
      Bar.SetPosition(0);
      Bar.SetRange(0);
      Bar.Increment = 1;
      Bar.Enabled = false;
    } else {
      Bar.SetRange(Content);
      Bar.Increment = static_cast<uint16_t>(std::clamp(View, 0, 65535));
      Bar.Enabled = true;
    }
  };
  setBar(VertBar, ContentHeight, Height());
  setBar(HorzBar, ContentWidth, Width());
  UpdatingBars = false;
}

// The bars hold float positions; the map works in whole pixels, rounded to the nearest.
int32_t TMindscape::HOffset() const { return static_cast<int32_t>(std::nearbyint(HorzBar.Position())); }
int32_t TMindscape::VOffset() const { return static_cast<int32_t>(std::nearbyint(VertBar.Position())); }

void TMindscape::SetAllSelected(bool Value) {
  for (auto &c : Cells) c->Selected = Value;
}

// With AutoArrange on, a width change reflows the cells. The bars sit along the right and bottom
// edges inside a 1-pixel inset, each shortened by the other's thickness. The bounds must be set
// before UpdateScrollBars reads Width() and Height() against the new content.
void TMindscape::Resize() {
  if (AutoArrange) {
    ArrangeCells();
    Invalidate();
  }
  VertBar.Bounds = Bounds(Width() - 16, 1, VertBar.Bounds.Width(), Height() - HorzBar.Bounds.Height() - 2);
  HorzBar.Bounds =
      Bounds(1, Height() - HorzBar.Bounds.Height() - 1, Width() - VertBar.Bounds.Width() - 2, HorzBar.Bounds.Height());
  UpdateScrollBars();
}

void TMindscape::HScrollChanged() {
  if (UpdatingBars) return;
  Invalidate();
  if (OnScroll) OnScroll(*this);
}

void TMindscape::VScrollChanged() {
  if (UpdatingBars) return;
  Invalidate();
  if (OnScroll) OnScroll(*this);
}

// ---- mouse --------------------------------------------------------------------------------

void TMindscape::MouseDown(bool, int32_t X, int32_t Y) {
  // A press within 500 ms of the previous one counts as a double click. The unsigned subtraction
  // stays correct when the tick count wraps. LastPressTick is still updated, so a third quick
  // press is another double click. DoubleClickPending makes the following moves and the release be
  // ignored.
  if (CanFocus) Focused = true;
  const uint32_t now = plat::GetTickCount();
  if (now - LastPressTick < 500) {
    DoubleClickPending = true;
    if (OnDoubleClick) OnDoubleClick(*this);
    LastPressTick = now;
    return;
  }
  LastPressTick = now;
  if (OnMouseDown) OnMouseDown(*this);
  FocusedCell = nullptr;
  MouseIsDown = true;
  // View coordinates become map coordinates by adding the scroll offsets.
  const int32_t mx = plat::WrapAdd32(X, HOffset()), my = plat::WrapAdd32(Y, VOffset());
  TmmObjectBase *hit = nullptr;
  // Cells are searched from last to first, the reverse of painting order, so the cell painted on
  // top wins.
  for (auto it = Cells.rbegin(); it != Cells.rend() && !hit; ++it) {
    const int32_t zone = CellHitTest(**it, mx, my);
    // Every non-zero zone counts, so a press up to 4 pixels outside an edge still picks the cell.
    // Pressing an already selected cell keeps the rest of the selection.
    if (zone == 1 || zone == 3 || zone == 5 || zone == 6 || zone == 8) hit = it->get();
  }
  if (hit) {
    if (!hit->Selected) {
      SetAllSelected(false);
      hit->Selected = true;
    }
    FocusedCell = hit;
  } else {
    SetAllSelected(false);
    FocusedCell = nullptr;
  }
  Invalidate();
}

void TMindscape::MouseMove(bool ButtonDown, int32_t X, int32_t Y) {
  if (DoubleClickPending) return;
  if (OnMouseMove) OnMouseMove(*this);
  if (ButtonDown) {
    Cursor = crDefault;
    return;
  }
  const int32_t mx = plat::WrapAdd32(X, HOffset()), my = plat::WrapAdd32(Y, VOffset());
  // The hand appears only over a cell's interior, not over the edge bands that MouseDown accepts.
  const bool over = std::any_of(Cells.begin(), Cells.end(), [&](auto &c) { return CellHitTest(*c, mx, my) == 1; });
  Cursor = over ? crHandPoint : crDefault;
}

void TMindscape::MouseUp(bool, int32_t X, int32_t Y) {
  // The release that ends a double-click press is swallowed; it resets the flag so the next press
  // and release work normally.
  if (DoubleClickPending) {
    DoubleClickPending = false;
    return;
  }
  if (OnMouseUp) OnMouseUp(*this);
  for (auto &c : Cells) c->Dragging = false;
  const int64_t mx = int64_t(X) + HOffset(), my = int64_t(Y) + VOffset();
  // The notification fires when the release lands in the 18 by 18 top-left corner of any cell, not
  // only the pressed one.
  const bool inCorner = std::any_of(Cells.begin(), Cells.end(), [&](auto &c) {
    return mx >= c->Left && mx < int64_t(c->Left) + 18 && my >= c->Top && my < int64_t(c->Top) + 18;
  });
  if (inCorner && OnFocusedCellChanged) OnFocusedCellChanged(*this);
  MouseIsDown = false;
  UpdateView();
}

// ---- painting -----------------------------------------------------------------------------

void TMindscape::PaintBuffer() { PaintMap(Buffer()); }

// Paint order: background colour, picture, cells in list order (later ones on top), selection
// frame, the square where the bars meet, and the sunken edge.
void TMindscape::PaintMap(TBitmap32 &Buffer) {
  if (Buffer.Empty()) return;
  Buffer.Clear(BackgroundColor);
  if (ShowBackgroundPicture && !BackgroundPicture.Empty()) PaintBackgroundPicture(Buffer);
  for (auto &c : Cells) PaintCell(Buffer, *c);
  // Selection frame around the selected cells.
  int64_t l = 2147483647, t = 2147483647, r = 0, b = 0;
  for (auto &c : Cells)
    if (c->Selected) {
      l = std::min<int64_t>(l, c->Left);
      t = std::min<int64_t>(t, c->Top);
      r = std::max<int64_t>(r, int64_t(c->Left) + c->Width);
      b = std::max<int64_t>(b, int64_t(c->Top) + c->Height);
    }
  // With nothing selected, left stays at the 32-bit maximum and right at 0, so the rectangle is
  // empty and no frame is drawn. Otherwise two frames are drawn, 5 and 6 pixels outside the
  // selected cells' bounding box.
  TRect sel = SafeRect(l - HOffset(), t - VOffset(), r - HOffset(), b - VOffset());
  if (!sel.IsEmpty()) {
    const TColor32 fc = Color32(Focused ? clHighlight : clBtnFace);
    sel.Inflate(5, 5);
    Buffer.FrameRectS(sel, fc);
    sel.Inflate(1, 1);
    Buffer.FrameRectS(sel, fc);
  }
  Buffer.FillRect({Buffer.Width() - 18, Buffer.Height() - 18, Buffer.Width(), Buffer.Height()}, Color32(clBtnFace));
  if (FrameWidth > 0) {
    TQtCanvas canvas(Buffer.Image());
    TRect edge = Buffer.BoundsRect();
    canvas.DrawEdge(edge, EDGE_SUNKEN, BF_RECT);
  }
}

// Placement 0 tiles and scrolls with the map, 1 tiles fixed to the view, 2 centres the picture
// once, 3 stretches it over the buffer, and any other value draws nothing.
void TMindscape::PaintBackgroundPicture(TBitmap32 &Buffer) {
  const int32_t pw = BackgroundPicture.Width(), ph = BackgroundPicture.Height();
  const int32_t bw = Buffer.Width(), bh = Buffer.Height();
  auto tile = [&](int32_t X0, int32_t Y0) {
    // The loop counters are 64-bit so that stepping past the buffer edge cannot overflow.
    for (int64_t y = Y0; y < bh; y += ph)
      for (int64_t x = X0; x < bw; x += pw) BackgroundPicture.DrawTo(Buffer, int32_t(x), int32_t(y));
  };
  switch (BackgroundPlacement) {
  case 0: {
    // Tiles at multiples of the picture size in map coordinates, scrolled with the map.
    auto start = [](int32_t Offset, int32_t Size) {
      // Gives the screen position of the tile covering the view's left or top edge. Offset 130
      // with size 100 starts at -30. Offset -30 starts at -70, which is map position -100.
      const int32_t m = Offset % Size;
      return m > 0 ? -m : (m < 0 ? -(m + Size) : 0);
    };
    tile(start(HOffset(), pw), start(VOffset(), ph));
    break;
  }
  case 1: tile(0, 0); break;
  case 2: BackgroundPicture.DrawTo(Buffer, (bw - pw) / 2, (bh - ph) / 2); break;
  case 3: BackgroundPicture.StretchTo(Buffer, Buffer.BoundsRect()); break;
  default: break;
  }
}

void TMindscape::PaintCell(TBitmap32 &Buffer, TmmObjectBase &Cell) {
  {
    TQtCanvas measure(Buffer.Image());
    measure.Font() = Cell.TitleFont;
    // The title height is re-measured from the title font on every paint, never below 20, and
    // stored on the cell for the icon placement.
    Cell.TitleHeight = std::max(20, measure.TextHeight(std::u16string_view(u"Wy")));
  }
  const int32_t w = CellWidth(Cell), h = CellHeight(Cell);
  const int64_t sx = int64_t(Cell.Left) - HOffset(), sy = int64_t(Cell.Top) - VOffset();
  const int32_t th = std::min(Cell.TitleHeight, h);
  const TRect cell = SafeRect(sx, sy, sx + w, sy + h);
  const TRect title = SafeRect(sx, sy, sx + w, sy + th);
  const TRect body = SafeRect(sx, sy + th, sx + w, sy + h);
  // Painted when the cell grown by 4 meets the buffer at all (a cell wider and taller than
  // the view has no corner inside it but still shows).
  TRect grown = cell;
  grown.Inflate(4, 4);
  if (IntersectRect(grown, Buffer.BoundsRect()).IsEmpty()) return;

  if (Cell.ShowShadow) PaintCellShadow(Buffer, Cell);
  if (Cell.ShowBorder) {
    TRect frame = cell;
    // Rings are drawn outward one pixel each, so a BorderWidth of 3 frames the cell at 1, 2 and 3
    // pixels outside it. The width is capped at 64.
    const int32_t rings = std::clamp(Cell.BorderWidth, 0, MaxCellBorderWidth);
    for (int32_t i = 0; i < rings; ++i) {
      frame.Inflate(1, 1);
      Buffer.FrameRectS(frame, Cell.BorderColor);
    }
  }
  Buffer.FillRectT(title, Cell.TitleColor);
  Buffer.FillRectT(body, Cell.BodyColor);
  TRect textRect = body;
  textRect.Inflate(-3, -3);
  if (Cell.HasPicture && Cell.Picture && !Cell.Picture->Empty()) {
    TRect inner = body;
    inner.Inflate(-3, -3);
    const TBitmap32 &pic = *Cell.Picture;
    // Placement 2 centres the picture at the top of the body and moves the text below it.
    // Otherwise the picture sits at the left and the text starts 3 pixels past it. In both cases
    // the picture is clipped to the body inset by 3.
    if (Cell.PicturePlacement == 2) {
      pic.DrawTo(Buffer, Clamp32(int64_t(body.Left) + (body.Width() - pic.Width()) / 2), inner.Top, &inner);
      textRect.Top = Clamp32(int64_t(textRect.Top) + pic.Height() + 3);
    } else {
      pic.DrawTo(Buffer, inner.Left, inner.Top, &inner);
      textRect.Left = Clamp32(int64_t(textRect.Left) + pic.Width() + 3);
    }
  }
  TQtCanvas canvas(Buffer.Image());
  canvas.Brush().Style = bsClear;
  int32_t iconOffset = 0;
  // An ImageIndex of -1 means no icon. The icon is centred vertically assuming a 16-pixel height,
  // and the title text then starts 19 pixels further in.
  if (Cell.CellImages && Cell.ImageIndex != -1) {
    Cell.CellImages->DrawEx(canvas, Cell.ImageIndex, title.Left + 2, title.Top + (Cell.TitleHeight - 16) / 2, CLR_NONE,
                            CLR_NONE, ILD_TRANSPARENT);
    iconOffset = 19;
  }
  TRect titleText{title.Left + 2 + iconOffset, title.Top, title.Right - 2, title.Bottom};
  canvas.Font() = Cell.TitleFont;
  if (!titleText.IsEmpty())
    canvas.DrawText(Cell.Title, titleText, DT_VCENTER | DT_SINGLELINE | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
  canvas.Font() = Cell.TextFont;
  if (!textRect.IsEmpty())
    canvas.DrawText(Cell.Text, textRect, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TMindscape::PaintCellShadow(TBitmap32 &Buffer, TmmObjectBase &Cell) {
  const int32_t w = CellWidth(Cell), h = CellHeight(Cell);
  // The shadow is built once and reused until ShadowValid is cleared, so later changes to colour,
  // blur or cell size show only after that. The 25-pixel margin on each side leaves room for the
  // blur to spread.
  if (!Cell.ShadowValid) {
    // A colour without colour part would be masked out entirely below: black becomes 0x010101
    // (0 itself an opaque 0xFF010101).
    TColor32 colour = Cell.ShadowColor;
    if ((colour & 0xFFFFFF) == 0) colour = (colour == 0 ? 0xFF000000u : colour) | 0x010101u;
    if (!Cell.ShadowCache) Cell.ShadowCache = std::make_unique<TBitmap32>();
    TBitmap32 &cache = *Cell.ShadowCache;
    cache.SetSize(w + 50, h + 50);
    cache.DrawMode = TDrawMode::dmBlend;
    cache.Clear(0);
    cache.FillRect({25, 25, 25 + w, 25 + h}, colour);
    for (int32_t y = 0; y < cache.Height(); ++y) {
      uint32_t *p = cache.ScanLine(y);
      // Pixels whose colour part is zero become fully zero; the rest are ANDed with the shadow
      // colour.
      for (int32_t x = 0; x < cache.Width(); ++x) p[x] = (p[x] & 0xFFFFFF) == 0 ? (p[x] & 0xFFFFFF) : p[x] & colour;
    }
    // The blur radius is kept within 0..64 (MaxCellShadowBlur), which bounds the cost on the
    // 50-pixel-larger cache.
    GaussianBlur(cache, cache, float(std::clamp(Cell.ShadowBlur, 0, MaxCellShadowBlur)));
    Cell.ShadowValid = true;
  }
  // Alpha is applied at each draw, so changing ShadowAlpha needs no rebuild.
  Cell.ShadowCache->MasterAlpha = static_cast<uint8_t>(std::clamp(Cell.ShadowAlpha, 0, 255));
  // Subtracting 25 cancels the cache margin. Left 100 with ShadowOffsetX 15 and no scroll draws
  // the cache at 90, putting the shadow body at 115.
  const int64_t x = int64_t(Cell.Left) - HOffset() + Cell.ShadowOffsetX - 25;
  const int64_t y = int64_t(Cell.Top) - VOffset() + Cell.ShadowOffsetY - 25;
  Cell.ShadowCache->DrawTo(Buffer, Clamp32(x), Clamp32(y));
}
