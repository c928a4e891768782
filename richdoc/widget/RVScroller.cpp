// The scrolling control under the viewer: positions, scroll bars, keyboard and wheel scrolling,
// borders, and child widgets that keep their true position while far outside the window.
#include "richdoc/widget/RVScroller.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVTable.h"

namespace {
// This dynamic property holds a child widget's true top in viewport coordinates. The true top can
// lie beyond the place the widget is actually moved to.
constexpr const char *TagProperty = "rvTrueTop";
// Children are moved no further than ±10000 pixels from the viewport's origin. Their true tops are
// kept in the property.
constexpr int32_t ChildLimit = 10000;
} // namespace

TRVScroller::TRVScroller(QWidget *Parent) : QAbstractScrollArea(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  CreateThemeData();
  ApplyBorder();
}

// There are three looks: no frame, a themed styled panel, or a plain sunken panel 2 pixels wide.
void TRVScroller::ApplyBorder() {
  if (FBorderStyle == bsNone) {
    setFrameStyle(QFrame::NoFrame);
  } else if (FThemed) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  } else {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWidth(2);
  }
}

// Unlike SetBorderStyle, this applies the style without RecreateWnd, so the positions and the
// scroll unit are kept.
void TRVScroller::InitBorderStyle(TBorderStyle Value) {
  FBorderStyle = Value;
  ApplyBorder();
}

void TRVScroller::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  // A changed border goes through RecreateWnd, which scrolls back to the top and refits the range.
  RecreateWnd();
}

void TRVScroller::SetBiDiMode(TRVBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  RecreateWnd();
}

void TRVScroller::ApplyBiDiMode() {
  // Only the bars' places follow the direction: the document area and the horizontal bar
  // keep left-to-right coordinates (the document lays out its own direction).
  setLayoutDirection(FBiDiMode == rvbdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  viewport()->setLayoutDirection(Qt::LeftToRight);
  horizontalScrollBar()->setLayoutDirection(Qt::LeftToRight);
}

void TRVScroller::SetUseXPThemes(bool Value) {
  if (Value == FUseXPThemes) return;
  FUseXPThemes = Value;
  // The theme data is rebuilt and the border applied again. Both the frame and the viewport are
  // then repainted.
  FreeThemeData();
  CreateThemeData();
  ApplyBorder();
  update();
  viewport()->update();
}

void TRVScroller::RecreateWnd() {
  FreeThemeData();
  // Recreation resets both the scroll unit and the step unit to the default and scrolls to the
  // top. It then applies the look and the direction again and refits the range to the viewport.
  FVSmallStep = FStepUnit = DefaultSmallStep();
  FVSubPixels = 0;
  ResetPositions();
  CreateThemeData();
  ApplyBorder();
  ApplyBiDiMode();
  FitRange();
  update();
  viewport()->update();
}

void TRVScroller::ResetPositions() {
  VPos = 0;
  HPos = 0;
  FVSubPixels = 0;
}

void TRVScroller::SetVSmallStep(int32_t Value) {
  if (Value <= 0) return;
  FStepUnit = Value;
  SetScrollUnit(Value);
}

void TRVScroller::SetScrollUnit(int32_t Value) {
  if (Value <= 0) return;
  FVSmallStep = Value;
  FVSubPixels = 0;
}

void TRVScroller::SetScrollUnitKeepingPlace(int32_t Value) {
  // Keeps the same pixel place under a new unit. For example, VPos 10 at unit 20 with 5 sub-pixels
  // is 205 px; at unit 30 it becomes VPos 6 with 25 sub-pixels. A unit of 0 or less leaves
  // everything as it was.
  const int64_t y = static_cast<int64_t>(VPos) * FVSmallStep + FVSubPixels;
  SetScrollUnit(Value);
  if (FVSmallStep != Value) return;
  VPos = static_cast<int32_t>(y / Value);
  FVSubPixels = static_cast<int32_t>(y % Value);
}

// The viewport itself is taken as the document: its width in pixels, and its height in units (600
// px at unit 20 gives 30).
void TRVScroller::FitRange() { UpdateScrollRange(ClientWidth(), ClientHeight() / FVSmallStep, true, true); }

TRVScroller::~TRVScroller() {
  // Editors (the open one and those waiting for their deferred deletion) are children of the
  // viewport and go after this object's members: their notices no longer reach it.
  for (QObject *c : viewport()->children()) c->disconnect(this);
}

void TRVScroller::SetInplaceEditor(QWidget *Editor) {
  if (Editor == FInplaceEditor) return;
  FreeInplaceEditor();
  FInplaceEditor = Editor;
  if (!Editor) return;
  // The editor is reparented to the viewport so that MoveChildren moves it when the view scrolls.
  // Its present top is recorded as its true top.
  if (Editor->parentWidget() != viewport()) Editor->setParent(viewport());
  Editor->setProperty(TagProperty, Editor->y());
  // A widget deleted elsewhere is forgotten.
  connect(Editor, &QObject::destroyed, this, [this, Editor] {
    if (FInplaceEditor == Editor) FInplaceEditor = nullptr;
  });
}

void TRVScroller::FreeInplaceEditor() {
  // The editor is cleared before it is hidden and deleted, so the destroyed notice and any focus
  // change find no editor here.
  QWidget *editor = FInplaceEditor;
  if (!editor) return;
  FInplaceEditor = nullptr;
  // The focus comes back to the control rather than wandering along the focus chain.
  const QWidget *f = QApplication::focusWidget();
  if (f && (f == editor || editor->isAncestorOf(f)) && !FScrollerDestroying) setFocus(Qt::OtherFocusReason);
  // The editor may be the one whose event is being handled: it goes later.
  editor->hide();
  editor->deleteLater();
}

void TRVScroller::AssignChosenData(TCustomRVData *Document, TCustomRVItemInfo *Item) {
  // A change of chosen document drops the editor and ends the old choice. Choosing the same
  // document again keeps both.
  if (Document != FChosenDocument) {
    FreeInplaceEditor();
    // An item that moves its own choice to another of its sub-documents has ended the old
    // one itself; another item's choice ends here.
    if (FChosenDocument) ReleaseChoice(FChosenItem != Item);
  }
  FChosenDocument = Document;
  FChosenItem = Item;
  // The editor's present top becomes its true top again, so later scrolls move it from where it is
  // now.
  if (FInplaceEditor) FInplaceEditor->setProperty(TagProperty, FInplaceEditor->y());
}

void TRVScroller::UnassignChosenData(TCustomRVData *Document) {
  if (!Document || !FChosenDocument) return;
  // Only the chosen document, or the document it is editing, can end the choice. Any other
  // document is ignored.
  if (Document != FChosenDocument && Document != FChosenDocument->GetEditingDocument()) return;
  ReleaseChoice(true);
}

void TRVScroller::ReleaseChoice(bool TellItem) {
  TCustomRVData *doc = FChosenDocument;
  TCustomRVItemInfo *item = FChosenItem;
  // Cleared first: what the item does on hearing of it cannot come back here.
  FChosenDocument = nullptr;
  FChosenItem = nullptr;
  if (!doc) return;
  // Deselecting and telling the item are both skipped while FScrollerDestroying is set.
  if (!FScrollerDestroying)
    if (auto *fd = dynamic_cast<TCustomRVFormattedData *>(doc->GetEditingDocument())) fd->Deselect(nullptr, false);
  if (TellItem && !FScrollerDestroying) EndItemEditing(item);
}

void TRVScroller::EndItemEditing(TCustomRVItemInfo *Item) {
  if (auto *table = dynamic_cast<TRVTableItemInfo *>(Item)) table->EndCellEditing();
}

// Forgets the choice without deselecting and without telling the item, unlike ReleaseChoice.
void TRVScroller::ForgetChosenData() {
  FreeInplaceEditor();
  FChosenDocument = nullptr;
  FChosenItem = nullptr;
}

bool TRVScroller::HasFocusInChain() const {
  const QWidget *f = QApplication::focusWidget();
  if (!f) return false;
  if (f == this || f == viewport()) return true;
  // Focus inside the open editor counts as focus within the control.
  return FInplaceEditor && (f == FInplaceEditor || FInplaceEditor->isAncestorOf(f));
}

void TRVScroller::focusInEvent(QFocusEvent *Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // Focus given to the control goes on to the open editor, with the same reason.
  if (FInplaceEditor && !FScrollerDestroying) FInplaceEditor->setFocus(Event->reason());
}

void TRVScroller::SetDoInPaletteMode(TRVPaletteAction Value) {
  if (Value == FDoInPaletteMode) return;
  FDoInPaletteMode = Value;
  UpdatePalette();
}

std::vector<uint8_t> TRVScroller::BuildColorCube() {
  // A 4-byte header followed by 216 entries of 4 bytes each. Each of the first three bytes of an
  // entry takes the levels 0, 51, 102, 153, 204 and 255, and the first byte varies fastest.
  std::vector<uint8_t> p(4 + 4 * 216, 0);
  p[0] = 0x00;
  p[1] = 0x03; // version 0x300
  p[2] = 216;
  p[3] = 0;
  size_t n = 4;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k) {
        p[n++] = static_cast<uint8_t>(k * 51);
        p[n++] = static_cast<uint8_t>(j * 51);
        p[n++] = static_cast<uint8_t>(i * 51);
        p[n++] = 0;
      }
  return p;
}

bool TRVScroller::IsPaletteDisplay() const {
  const QScreen *screen = this->screen();
  // A screen depth of 8 bits or less counts as a palette display. No screen counts as not a
  // palette display.
  return screen && screen->depth() <= 8;
}

void TRVScroller::UpdatePalette() {
  // The palette is dropped when it is not wanted or not needed. Otherwise it is built once and
  // kept.
  if (FDoInPaletteMode == rvpaDoNothing || !IsPaletteDisplay()) {
    FLogPalette.clear();
    return;
  }
  if (FLogPalette.empty()) FLogPalette = BuildColorCube();
}

int32_t TRVScroller::ClientWidth() const { return viewport()->width(); }
int32_t TRVScroller::ClientHeight() const { return viewport()->height(); }

void TRVScroller::SetVScrollVisible(bool Value) {
  FVScrollVisible = Value;
  // Hidden overrides kept: a hidden bar is always off, and a kept bar is always shown, even when
  // there is nothing to scroll.
  setVerticalScrollBarPolicy(!Value      ? Qt::ScrollBarAlwaysOff
                             : FKeepVBar ? Qt::ScrollBarAlwaysOn
                                         : Qt::ScrollBarAsNeeded);
  // The range is applied again with the stored document size, so the bar matches the new policy.
  UpdateScrollRange(FDocWidth, FDocHeight, false, true);
}

void TRVScroller::SetKeepVScrollBar(bool Value) {
  FKeepVBar = Value;
  SetVScrollVisible(FVScrollVisible);
}

void TRVScroller::SetHScrollVisible(bool Value) {
  FHScrollVisible = Value;
  setHorizontalScrollBarPolicy(Value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  UpdateScrollRange(FDocWidth, FDocHeight, true, true);
}

void TRVScroller::UpdateScrollRange(int32_t Width, int32_t Height, bool, bool UpdateH) {
  // The guard stops reentry, since setting the bars can lead back here. FSettingBars makes
  // scrollContentsBy ignore the bar changes made below.
  if (FInRangeUpdate) return;
  FInRangeUpdate = true;
  FSettingBars = true;
  if (UpdateH) {
    FDocWidth = Width;
    FHPage = ClientWidth();
    // The horizontal position is clamped only while the bar is shown. For example, width 1000 with
    // client 400 turns HPos 700 into 600.
    if (FHScrollVisible) HPos = std::max(0, std::min(HPos, Width - ClientWidth()));
    horizontalScrollBar()->setRange(0, FHScrollVisible ? std::max(0, Width - FHPage) : 0);
    horizontalScrollBar()->setPageStep(std::max(FHPage, 1));
    horizontalScrollBar()->setValue(HPos);
  }
  FDocHeight = Height;
  // Vertical sizes are in scroll units: a 600 px viewport at unit 20 is a page of 30 units. VPos
  // is clamped to 0 .. Height − page.
  FVPage = ClientHeight() / FVSmallStep;
  VPos = std::max(0, std::min(VPos, Height - FVPage));
  // At the last position the leftover sub-pixels are dropped, so the view cannot pass the end.
  if (VPos >= Height - FVPage) FVSubPixels = 0;
  verticalScrollBar()->setRange(0, FVScrollVisible ? std::max(0, Height - FVPage) : 0);
  verticalScrollBar()->setPageStep(std::max(FVPage, 1));
  verticalScrollBar()->setSingleStep(LineMultiplier);
  verticalScrollBar()->setTracking(Tracking);
  verticalScrollBar()->setValue(VPos);
  // A kept bar is disabled while the whole document fits in the page.
  if (FKeepVBar) verticalScrollBar()->setEnabled(Height - FVPage > 0);
  FSettingBars = false;
  FInRangeUpdate = false;
}

int32_t TRVScroller::GetMaxVPos() const {
  // WholeRangeNeeded is called first, so the maximum below is read after it.
  const_cast<TRVScroller *>(this)->WholeRangeNeeded();
  if (FVScrollVisible) return verticalScrollBar()->maximum();
  return FDocHeight - FVPage;
}

int32_t TRVScroller::GetMaxHPos() const {
  if (FHScrollVisible) return horizontalScrollBar()->maximum();
  return FDocWidth - FHPage;
}

void TRVScroller::SetVPos(int32_t Pos, bool Redraw) {
  // The old place in pixels is the position in units times the unit, plus the sub-pixels, in 64
  // bits.
  const int64_t old = static_cast<int64_t>(VPos) * FVSmallStep + FVSubPixels;
  if (FVScrollVisible) {
    FSettingBars = true;
    verticalScrollBar()->setValue(Pos);
    FSettingBars = false;
    // The value is read back from the bar, which clamps it to its range.
    VPos = verticalScrollBar()->value();
  } else {
    VPos = std::max(0, std::min(Pos, FDocHeight - FVPage));
  }
  // A position in units is the start of that unit.
  FVSubPixels = 0;
  MoveViewFrom(old, Redraw);
}

int32_t TRVScroller::LastVPos() const {
  return std::max(0, FVScrollVisible ? verticalScrollBar()->maximum() : FDocHeight - FVPage);
}

void TRVScroller::MoveViewFrom(int64_t Old, bool Redraw) {
  const int64_t now = static_cast<int64_t>(VPos) * FVSmallStep + FVSubPixels;
  if (now == Old) return;
  // The pixel shift is the old place minus the new one, so scrolling down gives a negative dy and
  // moves the content up. The shift is clamped to 32 bits.
  const auto dy = static_cast<int32_t>(std::clamp<int64_t>(Old - now, INT32_MIN, INT32_MAX));
  MoveChildren(0, dy);
  if (Redraw) {
    // With a fixed background the whole viewport is repainted. Otherwise its pixels are shifted,
    // and Qt repaints only the exposed strip.
    if (FixedBackground) viewport()->update();
    else viewport()->scroll(0, dy, viewport()->rect());
  }
  DoVScrolled();
}

void TRVScroller::ScrollVBySteps(int32_t Units) {
  if (Units == 0) return;
  const int64_t unit = FVSmallStep;
  const int64_t old = static_cast<int64_t>(VPos) * unit + FVSubPixels;
  // Moves by FStepUnit pixels and keeps the remainder within the unit. With unit 100 and step 20,
  // VPos 3 (300 px) scrolled 2 steps down reaches 340 px, which is VPos 3 with 40 sub-pixels. The
  // target is clamped to 0 .. LastVPos in units.
  const int64_t target = std::clamp<int64_t>(old + static_cast<int64_t>(Units) * FStepUnit, 0, LastVPos() * unit);
  const auto pos = static_cast<int32_t>(target / unit);
  if (FVScrollVisible) {
    FSettingBars = true;
    verticalScrollBar()->setValue(pos);
    FSettingBars = false;
    VPos = verticalScrollBar()->value();
  } else {
    VPos = pos;
  }
  // When the bar settles on a different position than pos, the remainder is dropped.
  FVSubPixels = VPos == pos ? static_cast<int32_t>(target % unit) : 0;
  MoveViewFrom(old, true);
}

void TRVScroller::SetHPos(int32_t Pos) {
  const int32_t old = HPos;
  if (FHScrollVisible) {
    FSettingBars = true;
    horizontalScrollBar()->setValue(Pos);
    FSettingBars = false;
    HPos = horizontalScrollBar()->value();
  } else {
    HPos = std::max(0, std::min(Pos, FDocWidth - FHPage));
  }
  // When nothing moved, there is no repaint and no notice.
  if (HPos == old) return;
  const int32_t dx = old - HPos;
  MoveChildren(dx, 0);
  if (FixedBackground) viewport()->update();
  else viewport()->scroll(dx, 0, viewport()->rect());
  DoHScrolled();
}

void TRVScroller::DoVScrolled() {
  if (OnVScrolled) OnVScrolled();
}
void TRVScroller::DoHScrolled() {
  if (OnHScrolled) OnHScrolled();
}

void TRVScroller::VScrollRequest(int Code, int16_t Position) {
  switch (Code) {
  // A line is the owner's unit whatever the scroll unit (a long document's may be far larger).
  case SB_LINEUP: ScrollVBySteps(-LineMultiplier); break;
  case SB_LINEDOWN: ScrollVBySteps(LineMultiplier); break;
  // A page is the client height in units.
  case SB_PAGEUP: ScrollToVPos(VPos - ClientHeight() / FVSmallStep); break;
  case SB_PAGEDOWN: ScrollToVPos(VPos + ClientHeight() / FVSmallStep); break;
  case SB_THUMBTRACK:
    // Dragging the thumb scrolls only when Tracking is set. Otherwise only the final position
    // counts.
    if (!Tracking) break;
    [[fallthrough]];
  case SB_THUMBPOSITION: ScrollToVPos(Position); break;
  case SB_TOP: ScrollToVPos(0); break;
  case SB_BOTTOM:
    WholeRangeNeeded();
    ScrollToVPos(FDocHeight);
    break;
  default: break;
  }
}

void TRVScroller::HScrollRequest(int Code, int16_t Position) {
  switch (Code) {
  // A horizontal line is FStepUnit × LineMultiplier pixels.
  case SB_LINEUP: SetHPos(HPos - FStepUnit * LineMultiplier); break;
  case SB_LINEDOWN: SetHPos(HPos + FStepUnit * LineMultiplier); break;
  case SB_PAGEUP: SetHPos(HPos - ClientWidth()); break;
  case SB_PAGEDOWN: SetHPos(HPos + ClientWidth()); break;
  case SB_THUMBTRACK:
    if (!Tracking) break;
    [[fallthrough]];
  case SB_THUMBPOSITION: SetHPos(Position); break;
  case SB_TOP: SetHPos(0); break;
  // FDocWidth lies past the last position. SetHPos clamps it, either through the bar or through
  // the min.
  case SB_BOTTOM: SetHPos(FDocWidth); break;
  default: break;
  }
}

void TRVScroller::scrollContentsBy(int, int) {
  // The user moved a scroll bar: take its position.
  if (FSettingBars) return;
  // Each axis is taken only when its bar differs from the stored position.
  if (verticalScrollBar()->value() != VPos) SetVPos(verticalScrollBar()->value(), true);
  if (horizontalScrollBar()->value() != HPos) SetHPos(horizontalScrollBar()->value());
}

void TRVScroller::PlaceChild(QWidget *Child, int32_t X, int32_t Y) {
  // The unclamped Y is kept as the true top, while the widget itself sits within ±ChildLimit: a Y
  // of 25000 is placed at 10000.
  Child->setProperty(TagProperty, Y);
  Child->move(X, std::clamp(Y, -ChildLimit, ChildLimit));
}

int32_t TRVScroller::ChildTag(const QWidget *Child) {
  const QVariant v = Child->property(TagProperty);
  // A widget that was never placed here falls back to its actual top.
  return v.isValid() ? v.toInt() : Child->y();
}

void TRVScroller::MoveChildren(int32_t DX, int32_t DY) {
  for (QObject *o : viewport()->children()) {
    auto *w = qobject_cast<QWidget *>(o);
    if (!w) continue;
    int32_t y = w->y();
    if (DY != 0) {
      // True tops add up the shifts, so a widget whose true top is 12000 is shown at 10000, and
      // scrolling it up by 3000 places it correctly at 9000. Horizontal moves are not clamped.
      const int32_t tag = ChildTag(w) + DY;
      w->setProperty(TagProperty, tag);
      y = std::clamp(tag, -ChildLimit, ChildLimit);
    }
    w->move(w->x() + DX, y);
  }
}

int32_t TRVScroller::WheelAmount(int LinesPerNotch) const {
  // A negative number of lines per notch means page mode, and the amount is a page in units.
  if (LinesPerNotch < 0) return ClientHeight() / FVSmallStep;
  // WheelStep is scaled by the lines per notch over 3: WheelStep 6 with 5 lines gives 10.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(WheelStep) * LinesPerNotch / 3.0));
}

void TRVScroller::wheelEvent(QWheelEvent *Event) {
  // Deltas add up until they reach a 120-unit notch. For example, 40, 40 and 50 make one notch
  // with 10 left over. For negative deltas both the quotient and the remainder keep the sign: −130
  // gives −1 notch and −10 left over.
  FWheelRemainder += Event->angleDelta().y();
  const int notches = FWheelRemainder / 120;
  FWheelRemainder %= 120;
  const int lines = QApplication::wheelScrollLines();
  // A page a notch in page mode; else steps of the owner's unit, whatever the scroll unit.
  if (notches != 0 && WheelStep != 0) {
    // A positive delta scrolls toward the top, hence the minus.
    if (lines < 0) ScrollToVPos(VPos - notches * WheelAmount(lines));
    else ScrollVBySteps(-notches * WheelAmount(lines));
  }
  // A WheelStep of 0 turns wheel scrolling off and leaves the event unaccepted.
  Event->setAccepted(WheelStep != 0);
}

bool TRVScroller::viewportEvent(QEvent *Event) {
  // Wheel events go to wheelEvent even when they reach the viewport.
  if (Event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent *>(Event));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

void TRVScroller::keyPressEvent(QKeyEvent *Event) {
  // With keyboard scrolling off, every key goes to the base class.
  if (!KeyboardScroll) {
    QAbstractScrollArea::keyPressEvent(Event);
    return;
  }
  switch (Event->key()) {
  case Qt::Key_PageUp: VScrollRequest(SB_PAGEUP); break;
  case Qt::Key_PageDown: VScrollRequest(SB_PAGEDOWN); break;
  case Qt::Key_End: VScrollRequest(SB_BOTTOM); break;
  case Qt::Key_Home: VScrollRequest(SB_TOP); break;
  case Qt::Key_Up: VScrollRequest(SB_LINEUP); break;
  case Qt::Key_Down: VScrollRequest(SB_LINEDOWN); break;
  // The left and right arrows scroll horizontally by one line.
  case Qt::Key_Left: HScrollRequest(SB_LINEUP); break;
  case Qt::Key_Right: HScrollRequest(SB_LINEDOWN); break;
  default: QAbstractScrollArea::keyPressEvent(Event); return;
  }
  // Only the keys handled above are accepted. Other keys went to the base class and returned
  // before this line.
  Event->accept();
}
