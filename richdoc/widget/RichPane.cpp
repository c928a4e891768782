/*
 * Connects a scrolling viewer control to its document model. TRichPaneRVData answers the
 * document's questions about margins, sizes, scrolling, callbacks and the chosen sub-document by
 * reading and writing its owner TCustomRichPane, and THost gives the mouse controller the pane's
 * cursor, focus and event handlers. The pane turns Qt events (paint, mouse, keys, focus, timers
 * and its two registered custom events) into calls on the document and the mouse controller, and
 * three QBasicTimers share one timerEvent: auto-scroll while selecting, picture animation, and
 * stepwise layout. FFormatting keeps layouts from nesting, and lines still waiting for layout are
 * laid out before painting, scrolling, presses and keys. Most owner callbacks are skipped once
 * FDestroying is set, and the destructor stops the timers before tearing down the controller, the
 * host and the document in that order.
 */
#include "richdoc/widget/RichPane.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShowEvent>
#include <QTimerEvent>
#include <QToolTip>

#include "platform/rtl/CodePage.h"
#include "platform/ui/PlainText.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/view/RVWordEnum.h"
#include "richdoc/widget/RVQtClipboard.h"

namespace {

// Units of the vertical range are kept at or below this many (the thumb position of a
// scroll request travels as a signed 16-bit number).
constexpr int32_t MaxScrollUnits = 32000;
// A bit of the document's StateFlags: while it is set, ScrollToY and ScrollToX below ignore the
// document's scroll requests.
constexpr uint32_t dsNoScrolling = 0x4000;

// Packs Qt's keyboard modifiers and held mouse buttons into the document's shift-state bits, each
// flag tested on its own; Ctrl+Shift with the left button held gives rvssShift | rvssCtrl |
// rvssLeft.
uint32_t ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B) {
  uint32_t s = 0;
  if (M & Qt::ShiftModifier) s |= rvssShift;
  if (M & Qt::AltModifier) s |= rvssAlt;
  if (M & Qt::ControlModifier) s |= rvssCtrl;
  if (B & Qt::LeftButton) s |= rvssLeft;
  if (B & Qt::RightButton) s |= rvssRight;
  if (B & Qt::MiddleButton) s |= rvssMiddle;
  return s;
}

// Right and middle map to themselves; every other button, including none or an extra button,
// counts as left.
TRVMouseButton ButtonOf(Qt::MouseButton B) {
  return B == Qt::RightButton ? rvmbRight : B == Qt::MiddleButton ? rvmbMiddle : rvmbLeft;
}

// The arrow of line selection: the standard arrow mirrored, pointing up and right.
QCursor FlipArrowCursor() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The outline's corners in the 32x32 pixmap; the first, (31, 0) at the top-right corner, is the
  // arrow's tip and also the hot spot given to QCursor below.
  const QPointF pts[] = {{31, 0}, {31, 17}, {27, 13}, {23, 21}, {20, 19}, {24, 12}, {18, 12}};
  path.moveTo(pts[0]);
  // The loop begins with a zero-length line back to the first point and then joins the rest;
  // closeSubpath returns to the tip.
  for (const QPointF &q : pts) path.lineTo(q);
  path.closeSubpath();
  p.fillPath(path, Qt::white);
  p.setPen(Qt::black);
  p.drawPath(path);
  p.end();
  return QCursor(pm, 31, 0);
}

// The cursors of row and column selection over a table's left and top borders: a small
// solid arrow pointing right (at the row) or down (at the column).
QCursor SelectArrowCursor(bool Down) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QPolygonF arrow;
  // Down rotates each point of the right-pointing arrow: (x, y) becomes (16 - y, x), so the tip
  // (15, 8) lands at (8, 15), the bottom middle, which is where the returned cursor's hot spot is
  // placed.
  for (const QPointF &q :
       {QPointF(1, 5), QPointF(9, 5), QPointF(9, 1), QPointF(15, 8), QPointF(9, 15), QPointF(9, 11), QPointF(1, 11)})
    arrow << (Down ? QPointF(16 - q.y(), q.x()) : q);
  p.setPen(Qt::white);
  p.setBrush(Qt::black);
  p.drawPolygon(arrow);
  p.end();
  return Down ? QCursor(pm, 8, 15) : QCursor(pm, 15, 8);
}

} // namespace

// Maps the document's cursor codes to Qt cursors. The three drawn cursors are built once, on first
// use, through function-local statics and then copied out; any code not listed gets the standard
// arrow.
QCursor RVCursorShape(TCursor Cursor) {
  switch (Cursor) {
  case crJump: return QCursor(Qt::PointingHandCursor);
  case crRVFlipArrow: {
    static const QCursor *const flip = new QCursor(FlipArrowCursor()); // outlives the application
    return *flip;
  }
  case crRVSelectRow: {
    static const QCursor *const row = new QCursor(SelectArrowCursor(false)); // outlives the application
    return *row;
  }
  case crRVSelectCol: {
    static const QCursor *const col = new QCursor(SelectArrowCursor(true));
    return *col;
  }
  case -4: return QCursor(Qt::IBeamCursor);
  default: return QCursor(Qt::ArrowCursor);
  }
}

// Each custom event type is registered once, on first call, through a function-local static, so
// every later call returns the same id that customEvent compares against.
QEvent::Type TRVDeferredEvent::EventType() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}
QEvent::Type TRVBeginDragEvent::EventType() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

// ---- the control's answers to its document ----

TRVOptions TRichPaneRVData::GetOptions() { return FOwner.Options; }
void TRichPaneRVData::SetOptions(TRVOptions Value) { FOwner.Options = Value; }
uint32_t TRichPaneRVData::GetFlags() { return FOwner.Flags; }
// Document properties belong only to the root document (rvflRoot in the owner's Flags); any other
// document that asks gets null.
TStringList *TRichPaneRVData::GetDocProperties() {
  return (FOwner.Flags & rvflRoot) ? FOwner.FDocProperties.get() : nullptr;
}
void TRichPaneRVData::SetFlags(uint32_t Value) { FOwner.Flags = Value; }
TRVStyle *TRichPaneRVData::GetRVStyle() { return FOwner.Style; }
TRVBiDiMode TRichPaneRVData::GetBiDiMode() { return FOwner.BiDiMode(); }
TRVBackground *TRichPaneRVData::GetBackground() { return FOwner.FBackground.get(); }
// An empty Delimiters on the owner falls back to the base class's word delimiters.
std::string TRichPaneRVData::GetDelimiters() {
  return FOwner.Delimiters.empty() ? TRVControlData::GetDelimiters() : FOwner.Delimiters;
}
TCanvas *TRichPaneRVData::GetCanvas() { return &FOwner.MeasureCanvas(); }

// The gap above a document shorter than the viewport: half the spare height for tlCenter, all of
// it for tlBottom. Example: client height 500 and DocHeight 300 give 100 when centred and 200 at
// the bottom; a document taller than the viewport gives a negative value that is clamped to 0.
int32_t TRichPaneRVData::GetVAlignOffset() {
  int32_t r = 0;
  if (FOwner.VAlign == tlCenter) r = (GetClientHeight() - DocHeight) / 2;
  else if (FOwner.VAlign == tlBottom) r = GetClientHeight() - DocHeight;
  return r < 0 ? 0 : r;
}

// X is always 0; Y is the alignment gap, so a short centred or bottom-aligned document is drawn
// lower.
void TRichPaneRVData::GetOrigin(int32_t &X, int32_t &Y) {
  X = 0;
  Y = GetVAlignOffset();
}

// FAreaWidth is the document width last passed to AdjustScrollBars; until one above 0 has been
// given, the viewport width is used.
int32_t TRichPaneRVData::GetAreaWidth() { return FOwner.FAreaWidth > 0 ? FOwner.FAreaWidth : GetClientWidth(); }
int32_t TRichPaneRVData::GetLeftMargin() { return FOwner.LeftMargin; }
int32_t TRichPaneRVData::GetRightMargin() { return FOwner.RightMargin; }
int32_t TRichPaneRVData::GetTopMargin() { return FOwner.TopMargin; }
int32_t TRichPaneRVData::GetBottomMargin() { return FOwner.BottomMargin; }
int32_t TRichPaneRVData::GetMinTextWidth() { return FOwner.MinTextWidth; }
int32_t TRichPaneRVData::GetMaxTextWidth() { return FOwner.MaxTextWidth; }
int32_t TRichPaneRVData::GetClientWidth() { return FOwner.viewport()->width(); }
int32_t TRichPaneRVData::GetClientHeight() { return FOwner.viewport()->height(); }

// The width goes on in pixels and the height as whole scroll units rounded up: a height of 1005
// with a unit of 10 gives 101 units, so the last partial unit can still be scrolled into view.
void TRichPaneRVData::AdjustScrollBars(int32_t DocWidth, int32_t ADocHeight, bool UpdateH) {
  FOwner.FAreaWidth = DocWidth;
  const int32_t step = FOwner.VSmallStep();
  FOwner.UpdateScrollRange(DocWidth, ADocHeight / step + (ADocHeight % step ? 1 : 0), true, UpdateH);
}

void TRichPaneRVData::AdjustVSmallStep() {
  const int32_t h = DocHeight, s = FOwner.VSmallStep();
  // The smallest unit that holds the document in MaxScrollUnits units.
  int32_t fit = std::max(h / MaxScrollUnits, 1);
  // One more unit of pixels when the integer division still leaves too many units: h = 100000
  // gives 100000 / 32000 = 3, but 100000 / 3 = 33333 is above MaxScrollUnits, so fit becomes 4
  // (25000 units).
  if (h / fit > MaxScrollUnits) ++fit;
  int32_t s2 = s;
  // A visible bar whose current unit would need more than MaxScrollUnits units takes fit; a hidden
  // bar keeps its unit in this branch. In the next branch, for instance, s = 40 with h = 200000
  // fits at a unit of 10 (20000 units), so s2 becomes max(7, 10) = 10.
  if (FOwner.VScrollVisible() && h / s > MaxScrollUnits) s2 = fit;
  // A unit larger than needed (kept from a taller layout: a narrower width, or lines laid out
  // in steps) comes down to what a layout from scratch gives, so that the view scrolls by
  // small steps and cannot be scrolled a whole unit past the last line.
  else if (s > 10 && (h / 10 <= MaxScrollUnits || (FOwner.VScrollVisible() && s > fit))) s2 = std::max(fit, 10);
  if (s2 == s) return;
  // The view keeps its place in the document (the scroll range follows this step); the steps
  // keep the owner's unit.
  FOwner.SetScrollUnitKeepingPlace(s2);
}

int32_t TRichPaneRVData::GetHScrollOffset() { return FOwner.HPos; }
// The document's pixel offset at the top of the viewport: whole units times the unit, plus the
// sub-unit pixels left by step scrolling, less the alignment gap. Example: VPos 12, unit 10,
// VSubPixels 4 and no gap give 124.
int32_t TRichPaneRVData::GetVScrollOffset() {
  return FOwner.VPos * FOwner.VSmallStep() + FOwner.VSubPixels() - GetVAlignOffset();
}

// Y is a document pixel offset; the owner divides it by the scroll unit, so the view lands on the
// start of the unit that holds Y. Redraw false moves the position without asking for a repaint.
void TRichPaneRVData::ScrollToY(int32_t Y, bool Redraw) {
  if (StateFlags & dsNoScrolling) return;
  if (Redraw) FOwner.ScrollToY(Y);
  else FOwner.ScrollToYNoRedraw(Y);
}

void TRichPaneRVData::ScrollToX(int32_t X) {
  if (!(StateFlags & dsNoScrolling)) FOwner.SetHPos(X);
}

int32_t TRichPaneRVData::GetVSmallStep() { return FOwner.VSmallStep(); }

void TRichPaneRVData::ScrollRectIntoView(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  RVScrollRectIntoView(*this, X, Y, Width, Height);
}

void TRichPaneRVData::DrawFocusRects(TCanvas &Canvas) { RVDrawFocusRects(*this, FOwner.FFocus, Canvas); }
TControl *TRichPaneRVData::GetParentControl() { return FOwner.FControlHost.get(); }
void TRichPaneRVData::ControlAction(int32_t Code, int32_t ItemNo, TControl *Control) {
  // Like the handlers below, this one is called only while it is set and the owner is not being
  // destroyed.
  if (!FOwner.OnControlAction || FOwner.FDestroying) return;
  TControl *ctrl = Control;
  FOwner.OnControlAction(Code, ItemNo, ctrl);
}
// The handler may fill graphic; without a handler, or while the owner is going, null is returned.
std::unique_ptr<TGraphic> TRichPaneRVData::RVFPictureNeeded(const std::string &ItemName, const TRVTag &Tag) {
  std::unique_ptr<TGraphic> graphic;
  if (FOwner.OnRVFPictureNeeded && !FOwner.FDestroying) FOwner.OnRVFPictureNeeded(ItemName, Tag, graphic);
  return graphic;
}
std::unique_ptr<TControl> TRichPaneRVData::RVFControlNeeded(const std::string &ItemName, const TRVTag &Tag) {
  std::unique_ptr<TControl> ctrl;
  if (FOwner.OnRVFControlNeeded && !FOwner.FDestroying) FOwner.OnRVFControlNeeded(ItemName, Tag, ctrl);
  return ctrl;
}
TCustomImageList *TRichPaneRVData::RVFImageListNeeded(int32_t ImageListTag) {
  TCustomImageList *list = nullptr;
  if (FOwner.OnRVFImageListNeeded && !FOwner.FDestroying) FOwner.OnRVFImageListNeeded(ImageListTag, list);
  return list;
}
void TRichPaneRVData::FireItemAction(int32_t ItemAction, TCustomRVItemInfo *Item, std::string &Text,
                                     TCustomRVData *Document) {
  if (FOwner.OnItemAction && !FOwner.FDestroying) FOwner.OnItemAction(ItemAction, Item, Text, Document);
}
void TRichPaneRVData::LiveSpellRestartAt(int32_t ItemNo) {
  if (FOwner.OnLiveSpellRestart && !FOwner.FDestroying) FOwner.OnLiveSpellRestart(ItemNo);
}
bool TRichPaneRVData::IsProgressWanted() { return FOwner.OnProgress && !FOwner.FDestroying; }
void TRichPaneRVData::DoProgress(int32_t Operation, int32_t Stage, int32_t Percent) {
  // Percent is clamped to 0..100 before it is narrowed to a byte, so 150 reports 100 and -5
  // reports 0.
  if (IsProgressWanted()) FOwner.OnProgress(Operation, Stage, static_cast<uint8_t>(std::clamp(Percent, 0, 100)));
}
// ImportPictureInvalid is an owner flag that the handler may set during the call; it is cleared
// before the call, copied to Invalid and cleared again, so one import's answer never reaches the
// next one.
std::unique_ptr<TGraphic> TRichPaneRVData::ImportPicture(const std::string &Location, int32_t Width, int32_t Height,
                                                         bool &Invalid) {
  std::unique_ptr<TGraphic> graphic;
  FOwner.ImportPictureInvalid = false;
  if (FOwner.OnImportPicture && !FOwner.FDestroying) FOwner.OnImportPicture(Location, Width, Height, graphic);
  Invalid = FOwner.ImportPictureInvalid;
  FOwner.ImportPictureInvalid = false;
  return graphic;
}
// The handler works on a copy of Text. Text is replaced, and true returned, only when the handler
// clears doDefault; otherwise Text is untouched and false means the default saving applies.
bool TRichPaneRVData::FireSaveItemToFile(const std::string &Path, TCustomRVData &Document, int32_t ItemNo,
                                         int32_t SaveFormat, bool Unicode, std::string &Text) {
  if (!FOwner.OnSaveItemToFile || FOwner.FDestroying) return false;
  std::string out = Text;
  bool doDefault = true;
  FOwner.OnSaveItemToFile(Path, Document, ItemNo, SaveFormat, Unicode, out, doDefault);
  if (doDefault) return false;
  Text = std::move(out);
  return true;
}
// Text is cleared first, so a handler that writes nothing yields an empty string; whenever a
// handler runs, true is returned.
bool TRichPaneRVData::FireSaveComponentToFile(TCustomRVData &, TControl *Control, int32_t SaveFormat, bool,
                                              std::string &Text) {
  if (!FOwner.OnSaveComponentToFile || FOwner.FDestroying) return false;
  Text.clear();
  // The items that ask know no file: the path is empty.
  FOwner.OnSaveComponentToFile({}, Control, SaveFormat, Text);
  return true;
}
void TRichPaneRVData::SaveHTMLExtra(int32_t Area, int32_t CSSVersion, std::string &HTMLCode) {
  // Cleared even when no handler runs, so the caller never writes stale extra code.
  HTMLCode.clear();
  if (FOwner.OnSaveHTMLExtra && !FOwner.FDestroying) FOwner.OnSaveHTMLExtra(Area, CSSVersion, HTMLCode);
}
void TRichPaneRVData::HTMLSaveImage(TCustomRVData &Document, int32_t ItemNo, const std::string &Path,
                                    TColor BackgroundColor, std::string &Location, bool &DoDefault) {
  // DoDefault starts true, so without a handler (or while the owner is going) the caller saves the
  // image its own way.
  DoDefault = true;
  if (FOwner.OnHTMLSaveImage && !FOwner.FDestroying)
    FOwner.OnHTMLSaveImage(Document, ItemNo, Path, BackgroundColor, Location, DoDefault);
}
void TRichPaneRVData::SaveImage2(TGraphic *Graphic, int32_t SaveFormat, const std::string &Path,
                                 const std::string &ImagePrefix, int32_t &ImageSaveNo, std::string &Location,
                                 bool &DoDefault) {
  // As in HTMLSaveImage: DoDefault stays true unless the handler clears it.
  DoDefault = true;
  if (FOwner.OnSaveImage2 && !FOwner.FDestroying)
    FOwner.OnSaveImage2(Graphic, SaveFormat, Path, ImagePrefix, ImageSaveNo, Location, DoDefault);
}
TColor TRichPaneRVData::GetBackgroundColor() { return FOwner.GetEffectiveColor(); }
TCursor TRichPaneRVData::GetNormalCursor() { return FOwner.Cursor; }
bool TRichPaneRVData::HasFocusInChain() { return FOwner.HasFocusInChain(); }
void TRichPaneRVData::InvalidateOwnerControl() { FOwner.viewport()->update(); }
void TRichPaneRVData::RefreshOwnerControl() { FOwner.viewport()->repaint(); }
void TRichPaneRVData::UpdateOwnerControl() { FOwner.viewport()->update(); }
void TRichPaneRVData::InvalidateClientRect(const TRect &R) {
  FOwner.viewport()->update(QRect(R.Left, R.Top, R.Width(), R.Height()));
}
// A different item that is already chosen is released first through UnassignChosenData below;
// choosing the same item again skips that. A null SubDocument clears the item as well.
void TRichPaneRVData::AssignChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item) {
  TCustomRVItemInfo *chosenItem = FOwner.ChosenItem();
  if (chosenItem && chosenItem != Item) UnassignChosenData(FOwner.ChosenDocument());
  FOwner.AssignChosenData(SubDocument, SubDocument ? Item : nullptr);
}

// Acts only when SubDocument is the chosen document or the document editing it; a null argument,
// no choice, or any other document leaves the choice as it is.
void TRichPaneRVData::UnassignChosenData(TCustomRVData *SubDocument) {
  TCustomRVData *doc = FOwner.ChosenDocument();
  TCustomRVItemInfo *item = FOwner.ChosenItem();
  if (!doc || !SubDocument || (SubDocument != doc && SubDocument != doc->GetEditingDocument())) return;
  // The scroller lets go first, so the deselection below cannot come back here.
  FOwner.DropChosenData();
  ReleaseChosenData(SubDocument, doc, item);
}

// A table whose cells the mouse controller is selecting takes precedence over the base class's
// answer.
TRVTableItemInfo *TRichPaneRVData::GetCellSelectionTable() {
  if (TRVTableItemInfo *table = FOwner.FMouse ? FOwner.FMouse->CellSelectionTable() : nullptr) return table;
  return TRVControlData::GetCellSelectionTable();
}

void TRichPaneRVData::DoSelect() {
  if (!FOwner.FDestroying && FOwner.OnSelect) FOwner.OnSelect();
}
void TRichPaneRVData::SetControlCursor(TCursor Cursor) { FOwner.viewport()->setCursor(RVCursorShape(Cursor)); }
void TRichPaneRVData::DoJumpHover(int32_t Id) {
  if (FOwner.OnRVMouseMove) FOwner.OnRVMouseMove(Id);
}
bool TRichPaneRVData::IsCheckpointVisibleAssigned() { return static_cast<bool>(FOwner.OnCheckpointVisible); }
TCPEventKind TRichPaneRVData::GetCPEventKind() { return FOwner.CPEventKind; }
void TRichPaneRVData::DoCheckpointVisible(TRVCPInfo *Checkpoint) {
  if (FOwner.OnCheckpointVisible) FOwner.OnCheckpointVisible(Checkpoint);
}

// Hint arrives holding the caller's default. The item's own hint replaces it, OnItemHint may then
// change it, and an empty result or a negative ItemNo falls back to the default: with ItemNo -1,
// text set by the handler is still replaced by the caller's.
void TRichPaneRVData::GetItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &Hint, bool) {
  const std::string caller = Hint;
  Hint.clear();
  if (ItemNo >= 0 && ItemNo < Document.ItemCount()) Hint = Document.ItemAt(ItemNo)->Hint;
  if (FOwner.OnItemHint) FOwner.OnItemHint(Document, ItemNo, Hint);
  if (Hint.empty() || ItemNo < 0) Hint = caller;
}

const void *TRichPaneRVData::GetLogPalette() { return FOwner.TRVScroller::GetLogPalette(); }
TRVPaletteAction TRichPaneRVData::GetDoInPaletteMode() { return FOwner.DoInPaletteMode(); }

bool TRichPaneRVData::AllowAnimation() {
  // A control that is not shown (a hidden editor taking text) decodes no frames; its pictures
  // get their animators when it is shown.
  return FOwner.FAnimationMode != rvaniDisabled && FOwner.isVisible();
}

// Only frame animators are kept. The list is created with the first one, and when animation has
// been started StartAnimation is called, which does nothing while the list is already active.
void TRichPaneRVData::InsertAnimator(TRVAnimator &Animator) {
  auto *a = dynamic_cast<TRVFrameAnimator *>(&Animator);
  if (!a) return;
  if (!AnimatorList) AnimatorList = std::make_unique<TRVAnimatorList>(*this);
  AnimatorList->Add(*a);
  if (AnimationStarted) FOwner.StartAnimation();
}

void TRichPaneRVData::ResetAnimation() {
  if (AnimatorList) AnimatorList->Reset();
}

void TRichPaneRVData::ClearDocument() {
  // In rvaniOnFormat mode the animation stops with the document; Format starts it again after the
  // next layout.
  if (FOwner.FAnimationMode == rvaniOnFormat) FOwner.StopAnimation();
  // The chosen cell and its editor go with the items.
  FOwner.ForgetChosenData();
  TRVControlData::ClearDocument();
}

void *TRichPaneRVData::GetOpenInplaceEditor() { return FOwner.GetInplaceEditor(); }
void TRichPaneRVData::FreeInplaceEditor() { FOwner.TRVScroller::FreeInplaceEditor(); }
TCustomRVData *TRichPaneRVData::GetChosenDocument() { return FOwner.ChosenDocument(); }
TCustomRVItemInfo *TRichPaneRVData::GetChosenItem() { return FOwner.ChosenItem(); }

void TRichPaneRVData::ToggleXorOverlay() {
  // XorDrawn flips between 0 and 1; a repaint is asked for only when a drawer is set, and
  // PaintXorOverlay draws the overlay during that repaint while XorDrawn is 1.
  XorDrawn = XorDrawn ? 0 : 1;
  if (XorDrawer) FOwner.viewport()->update();
}

// Animation stops and the chosen cell is forgotten before the animator list is freed.
TRichPaneRVData::~TRichPaneRVData() {
  FOwner.StopAnimation();
  FOwner.ForgetChosenData();
  AnimatorList.reset();
}

// ---- the mouse host: the document's hit tests, the control's events ----

class TCustomRichPane::THost : public TRVDocumentMouseHost {
public:
  // The mouse controller's view of the pane. Each Has...Handler reports whether the matching pane
  // callback is set; the Do... methods call it without checking again, so they rely on that check
  // having returned true.
  THost(TCustomRichPane &P) : TRVDocumentMouseHost(P.RVData()), Pane(P) {}
  TCustomRichPane &Pane;
  void SetCursor(TCursor C) override { Pane.viewport()->setCursor(RVCursorShape(C)); }
  void SetFocus() override { Pane.setFocus(Qt::MouseFocusReason); }
  bool HasJumpHandler() override { return static_cast<bool>(Pane.OnJump); }
  bool HasDblClickHandler() override { return static_cast<bool>(Pane.OnRVDblClick); }
  bool HasRightClickHandler() override { return static_cast<bool>(Pane.OnRVRightClick); }
  bool HasMouseDownHandler() override { return static_cast<bool>(Pane.OnRVMouseDown); }
  bool HasMouseUpHandler() override { return static_cast<bool>(Pane.OnRVMouseUp); }
  void DoJump(int32_t Id) override { Pane.OnJump(Id); }
  void DoRVMouseDown(TRVMouseButton B, uint32_t S, int32_t I, int32_t X, int32_t Y) override {
    Pane.OnRVMouseDown(B, S, I, X, Y);
  }
  void DoRVMouseUp(TRVMouseButton B, uint32_t S, int32_t I, int32_t X, int32_t Y) override {
    Pane.OnRVMouseUp(B, S, I, X, Y);
  }
  void DoRVDblClick(const std::string &W, int32_t S) override { Pane.OnRVDblClick(W, S); }
  void DoRVRightClick(const std::string &W, int32_t S, int32_t X, int32_t Y) override {
    // The controller gives viewport coordinates; the right-click handler receives screen
    // coordinates.
    const QPoint g = Pane.viewport()->mapToGlobal(QPoint(X, Y));
    Pane.OnRVRightClick(W, S, g.x(), g.y());
  }
  void FocusItem(int32_t ItemNo) override { Pane.FocusItem(ItemNo); }
  // A drag may begin unless rvoDisallowDrag is set or a drag is already running.
  bool CanStartDrag() override { return !(Pane.Options & rvoDisallowDrag) && !Pane.IsDragging(); }
  // The drag begins later from the event loop (customEvent, then DoDrag), not inside the mouse
  // handler that asked for it.
  void PostBeginDrag() override { QCoreApplication::postEvent(&Pane, new TRVBeginDragEvent()); }
};

// ---- the control ----

namespace {
// RTF read into a viewer's document (or a cell of it) routes its hyperlinks to the viewer's
// OnReadHyperlink when that is set: a linked picture or bullet is made hot and a string tag
// takes the target first, as without a handler, and the handler may change them.
void RVInstallReadHyperlinkRouting() {
  // The static's initializer runs once per process, so every pane calls this but the routing is
  // installed a single time.
  static const bool Installed = [] {
    TRVRTFReaderProperties::SetDocumentReadHyperlink(
        [](TCustomRVData &Document) -> TRVRTFReaderProperties::TReadHyperlinkEvent {
          // A document whose root is not a pane, or whose pane has no OnReadHyperlink, gets an
          // empty event.
          auto *Root = dynamic_cast<TRichPaneRVData *>(Document.GetRootDocument());
          if (!Root || !Root->Owner().OnReadHyperlink) return {};
          return [Root](const std::string &Target, const std::string &Extras, std::string &Text, TRVTag &Tag,
                        int32_t &StyleNo) {
            if (StyleNo == StyleNoBullet) StyleNo = StyleNoHotspot;
            if (StyleNo == StyleNoPicture) StyleNo = StyleNoHotPicture;
            if (Root->TagsArePChars()) Tag.Str = Target;
            // Checked again at the call, since the returned event may run after the handler has
            // been cleared.
            if (Root->Owner().OnReadHyperlink)
              Root->Owner().OnReadHyperlink(Target, Extras, rvlfRTF, StyleNo, Tag, Text);
          };
        });
    return true;
  }();
  (void)Installed;
}
} // namespace

// The global install calls run for every pane. THost reads the document in its constructor and the
// mouse controller needs both the document and the host, so the document is made before the host
// and the controller last.
TCustomRichPane::TCustomRichPane(QWidget *Parent) : TRVScroller(Parent) {
  RVInstallQtClipboard();
  RVInstallReadHyperlinkRouting();
  RVInstallAnimatorHook();
  RVInstallRtfSelectionWriter();
  FMeasureCanvas = std::make_unique<TQtCanvas>(FMeasureImage, 96);
  FControlHost = std::make_unique<TRVControlHost>(*this);
  FRVData = std::make_unique<TRichPaneRVData>(*this);
  FHost = std::make_unique<THost>(*this);
  FMouse = std::make_unique<TRVMouseController>(*FRVData, *FHost);
  FBackground = std::make_unique<TRVBackground>();
  InitBorderStyle(bsSingle);
  viewport()->setMouseTracking(true);
  viewport()->setAcceptDrops(false); // a reader takes no drops
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Both destroying flags are set first, so callbacks and scroller reactions set off during teardown
// are skipped; the timers stop, then the mouse controller and host go before the document they
// refer to.
TCustomRichPane::~TCustomRichPane() {
  FDestroying = true;
  FScrollerDestroying = true;
  StopAutoScroll();
  StopAnimation();
  FMouse.reset();
  FHost.reset();
  FRVData.reset();
  FControlHost.reset();
}

// clNone means no colour of its own: the style's colour, or clWindow without a style.
TColor TCustomRichPane::GetEffectiveColor() const {
  if (FColor != clNone) return FColor;
  return Style ? Style->Color : clWindow;
}

void TCustomRichPane::SetColor(TColor Value) {
  if (Value == FColor) return;
  // Moving pictures drawn over the old colour start again over the new one.
  if (FRVData->AnimatorList) FRVData->ResetAnimation();
  FColor = Value;
  viewport()->update();
}

void TCustomRichPane::SetBackgroundBitmap(const TGraphic *Picture) {
  FBackground->AssignImage(Picture, FRVData.get(), true);
  BackgroundChanged();
}

void TCustomRichPane::SetBackgroundStyle(TBackgroundStyle Value) {
  FBackground->Style = Value;
  BackgroundChanged();
}

// Skipped while the document has dsPaletteApplying set. Otherwise fixed-background scrolling
// follows the picture's style, the background palette is applied and moving pictures restart.
void TCustomRichPane::BackgroundChanged() {
  if (FRVData->StateFlags & dsPaletteApplying) return;
  FixedBackground = FBackground->StaysFixedOnScroll();
  FRVData->ApplyBackgroundPalette(*FBackground);
  if (Options & rvoFormatInvalidate) viewport()->update();
  FRVData->ResetAnimation();
}

// A new direction drops the selection and lays the document out again.
void TCustomRichPane::SetBiDiMode(TRVBiDiMode Value) {
  if (Value == BiDiMode()) return;
  TRVScroller::SetBiDiMode(Value);
  Deselect();
  Format();
}

// The colour handed to the reader starts as the current one, and whatever it holds afterwards is
// applied through SetColor, which returns at once when it is unchanged. A loaded layout is applied
// without formatting, and the colour is applied even when loading fails.
bool TCustomRichPane::LoadRvf(TStream &Stream) {
  TRVLayoutInfo layout;
  TColor color = FColor;
  const bool ok = FRVData->LoadRvf(Stream, color, FBackground.get(), &layout);
  if (layout.LayoutLoaded) ApplyLayoutInfo(layout);
  SetColor(color);
  return ok;
}

bool TCustomRichPane::InsertRvf(TStream &Stream, int32_t Index) {
  TColor color = FColor;
  const bool ok = FRVData->InsertRvf(Stream, Index, false, nullptr, FBackground.get(), color);
  SetColor(color);
  return ok;
}

// Hooks are set only for handlers that exist, and OnWriteHyperlink wins when both link handlers
// are set. The id passed is the item's JumpId plus FirstJumpNo (JumpId 2 with FirstJumpNo 10 gives
// 12). The lambdas capture this, so the hooks must not outlive the pane.
TRVRtfWriteHooks TCustomRichPane::RtfWriteHooks() {
  TRVRtfWriteHooks hooks;
  if (OnWriteHyperlink || OnURLNeeded)
    hooks.OnWriteHyperlink = [this](TCustomRVData &Doc, int32_t ItemNo, std::string &Target, std::string &Extras) {
      const int32_t id = Doc.ItemAt(ItemNo)->JumpId + FRVData->FirstJumpNo;
      if (OnWriteHyperlink) OnWriteHyperlink(id, Doc, ItemNo, Target, Extras);
      else OnURLNeeded(id, Target);
    };
  if (OnSaveRTFExtra)
    hooks.OnSaveRtfExtra = [this](TRVRTFSaveArea Area, const void *Obj, int32_t Index1, int32_t Index2,
                                  bool InStyleSheet, std::string &Extra) {
      // Extra is cleared so the handler starts from an empty string.
      Extra.clear();
      OnSaveRTFExtra(Area, Obj, Index1, Index2, InStyleSheet, Extra);
    };
  return hooks;
}

bool TCustomRichPane::SaveRtfToStream(TStream &Stream, bool SelectionOnly) {
  return ::SaveRtfToStream(*FRVData, Stream, SelectionOnly, GetEffectiveColor(), RtfWriteHooks());
}

TRVLayoutInfo TCustomRichPane::CreateLayoutInfo() const {
  TRVLayoutInfo layout;
  layout.LeftMargin = LeftMargin;
  layout.RightMargin = RightMargin;
  layout.TopMargin = TopMargin;
  layout.BottomMargin = BottomMargin;
  layout.MinTextWidth = MinTextWidth;
  layout.MaxTextWidth = MaxTextWidth;
  layout.BiDiMode = BiDiMode();
  return layout;
}

bool TCustomRichPane::SaveRvf(TStream &Stream, bool SelectionOnly) {
  const TRVLayoutInfo layout = CreateLayoutInfo();
  return FRVData->SaveRvf(Stream, SelectionOnly, &layout, FBackground.get(), FColor);
}

// Created on first need and kept in FRTFReadProperties; the document holds only a raw pointer to
// it, so the two are set and cleared together.
TRVRTFReaderProperties *TCustomRichPane::GetRTFReadProperties() {
  if (!FRVData->RTFReadProperties) {
    if (!FRTFReadProperties) {
      FRTFReadProperties = std::make_unique<TRVRTFReaderProperties>();
      // \uN characters are how most RTF stores text beyond its code page: they are kept.
      FRTFReadProperties->UnicodeMode = rvruMixed;
    }
    FRVData->RTFReadProperties = FRTFReadProperties.get();
  }
  return static_cast<TRVRTFReaderProperties *>(FRVData->RTFReadProperties);
}

// Null drops both the pointer and the pane's copy; otherwise the pane's own object takes Value's
// settings and the caller keeps Value.
void TCustomRichPane::SetRTFReadProperties(const TRVRTFReaderProperties *Value) {
  if (!Value) {
    FRVData->RTFReadProperties = nullptr;
    FRTFReadProperties.reset();
    return;
  }
  if (!FRTFReadProperties) FRTFReadProperties = std::make_unique<TRVRTFReaderProperties>();
  FRTFReadProperties->Assign(*Value);
  FRVData->RTFReadProperties = FRTFReadProperties.get();
}

bool TCustomRichPane::HasRTFReadProperties() const { return FRVData->RTFReadProperties != nullptr; }

bool TCustomRichPane::ImportRtf(TStream &Stream) {
  // Called for its side effect: the document has read properties before it reads. A reader result
  // of 0 counts as success.
  GetRTFReadProperties();
  return FRVData->ImportRtf(Stream) == 0;
}

bool TCustomRichPane::WritePlainText(const std::string &Path, TStream &Stream, int32_t LineWidth, bool SelectionOnly,
                                     bool TextOnly) {
  // The two writers differ only in the sixth argument, true for WritePlainTextW.
  return FRVData->WritePlainText(Path, Stream, LineWidth, SelectionOnly, TextOnly, false, false);
}

bool TCustomRichPane::WritePlainTextW(const std::string &Path, TStream &Stream, int32_t LineWidth, bool SelectionOnly,
                                      bool TextOnly) {
  return FRVData->WritePlainText(Path, Stream, LineWidth, SelectionOnly, TextOnly, true, false);
}

void TCustomRichPane::ApplyLayoutInfo(const TRVLayoutInfo &Layout) {
  LeftMargin = Layout.LeftMargin;
  RightMargin = Layout.RightMargin;
  TopMargin = Layout.TopMargin;
  BottomMargin = Layout.BottomMargin;
  MinTextWidth = Layout.MinTextWidth;
  MaxTextWidth = Layout.MaxTextWidth;
  // The scroller's step only: the caller formats.
  TRVScroller::SetBiDiMode(Layout.BiDiMode);
}

// Copies the listed handlers only; others, such as OnPaint, OnProgress and OnSaveRTFExtra, keep
// their values.
void TCustomRichPane::AssignEvents(const TCustomRichPane &Source) {
  OnSaveComponentToFile = Source.OnSaveComponentToFile;
  OnSaveItemToFile = Source.OnSaveItemToFile;
  OnImportPicture = Source.OnImportPicture;
  OnHTMLSaveImage = Source.OnHTMLSaveImage;
  OnSaveImage2 = Source.OnSaveImage2;
  OnURLNeeded = Source.OnURLNeeded;
  OnSelect = Source.OnSelect;
  OnRVRightClick = Source.OnRVRightClick;
  OnRVFPictureNeeded = Source.OnRVFPictureNeeded;
  OnRVFImageListNeeded = Source.OnRVFImageListNeeded;
  OnRVFControlNeeded = Source.OnRVFControlNeeded;
  OnRVDblClick = Source.OnRVDblClick;
  OnJump = Source.OnJump;
  OnRVMouseMove = Source.OnRVMouseMove;
  OnCopy = Source.OnCopy;
  OnRVMouseDown = Source.OnRVMouseDown;
  OnRVMouseUp = Source.OnRVMouseUp;
  OnControlAction = Source.OnControlAction;
  OnItemAction = Source.OnItemAction;
  OnClick = Source.OnClick;
  OnDblClick = Source.OnDblClick;
  OnItemHint = Source.OnItemHint;
  OnWriteHyperlink = Source.OnWriteHyperlink;
  OnReadHyperlink = Source.OnReadHyperlink;
}

void TCustomRichPane::Clear() {
  // A running auto-scroll ends with the lines it scrolled through.
  ClearFormatting();
  FRVData->ClearDocument();
  // The keyboard focus on an item is reset, since its item is gone.
  FFocus = {};
  // The hint belonged to an item of the document that is gone.
  viewport()->setToolTip({});
  viewport()->update();
}

// Full layout of the whole document; it does nothing without a style or while another layout runs.
// Child widgets are realized after layout so they take their laid-out places.
void TCustomRichPane::RunFormat() {
  if (!Style || FFormatting) return;
  FFormatting = true;
  FRVData->FormatLines(true, true, false, 0, FMeasureCanvas.get(), false, true, false);
  FFormatting = false;
  FControlHost->RealizeWidgets();
  viewport()->update();
}

// Lays out the lines in view first. When nothing was deferred a full RunFormat follows; otherwise
// LayoutStep lays out the rest on a zero-interval timer, which fires whenever the event loop is
// idle. FFormatting is reset before rethrowing, so a failed layout does not block later ones.
void TCustomRichPane::ResizeFormat() {
  if (!Style || FFormatting) return;
  FFormatting = true;
  bool deferred = false;
  try {
    deferred = FRVData->FormatVisibleFirst(FMeasureCanvas.get());
  } catch (...) {
    FFormatting = false;
    throw;
  }
  FFormatting = false;
  if (!deferred) {
    RunFormat();
    return;
  }
  FControlHost->RealizeWidgets();
  viewport()->update();
  if (FRVData->FormatPending()) FLayoutTimer.start(0, this);
  else FLayoutTimer.stop();
}

// A tick during another layout waits for the next tick while work is pending; the timer stops
// whenever nothing is pending.
void TCustomRichPane::LayoutStep() {
  if (FFormatting || !FRVData->FormatPending()) {
    if (!FRVData->FormatPending()) FLayoutTimer.stop();
    return;
  }
  // Steps of a few milliseconds, so that input and painting go on between them; each step
  // also moves the lines after it once, so steps are not made smaller.
  constexpr int32_t StepBytes = 768 * 1024;
  FFormatting = true;
  try {
    // Each tick lays out about StepBytes of the document; child widgets are realized once the last
    // step is done.
    FRVData->FormatNextStep(StepBytes);
  } catch (...) {
    FFormatting = false;
    FLayoutTimer.stop();
    throw;
  }
  FFormatting = false;
  if (!FRVData->FormatPending()) {
    FLayoutTimer.stop();
    FControlHost->RealizeWidgets();
  }
}

// Finishes any pending layout at once, for actions that need the whole document (presses, keys,
// Tab navigation); the step timer is then no longer needed.
void TCustomRichPane::CompleteFormat() {
  if (!FRVData || !FRVData->FormatPending() || FFormatting) return;
  FFormatting = true;
  try {
    FRVData->CompleteFormat();
  } catch (...) {
    FFormatting = false;
    throw;
  }
  FFormatting = false;
  FLayoutTimer.stop();
  FControlHost->RealizeWidgets();
  viewport()->update();
}

void TCustomRichPane::Format() {
  if (!Style || FFormatting) return;
  RunFormat();
  // Animators are set up only while animation is enabled and the control is visible; showEvent
  // does it for a control shown later.
  if (FAnimationMode == rvaniDisabled || !isVisible()) return;
  UpdateAnimators(*FRVData, 0);
  if (FAnimationMode == rvaniOnFormat) StartAnimation();
}

void TCustomRichPane::ReformatKeepingPosition() {
  if (!Style || FFormatting) return;
  FFormatting = true;
  try {
    // The same layout call as RunFormat but with the last argument true; repainting here depends
    // on rvoFormatInvalidate.
    FRVData->FormatLines(true, true, false, 0, FMeasureCanvas.get(), false, true, true);
  } catch (...) {
    FFormatting = false;
    throw;
  }
  FFormatting = false;
  FControlHost->RealizeWidgets();
  if (Options & rvoFormatInvalidate) viewport()->update();
}

void TCustomRichPane::SetStyle(TRVStyle *Value) {
  Style = Value;
  // Nothing is laid out again: the owner formats when it wants the new look.
  if (Options & rvoFormatInvalidate) viewport()->update();
}

void TCustomRichPane::ClearFormatting() {
  // Auto-scroll stops before the drawing lines go, since its ticks move through and select among
  // them.
  StopAutoScroll();
  FRVData->ClearDrawLines();
}

void TCustomRichPane::ClearPageBreaks() {
  if (FRVData->ClearPageBreaks()) viewport()->update();
}

void TCustomRichPane::UpdateAnimators(TCustomRVData &Document, int32_t Depth) {
  // Pictures of this document and of every nested one (table cells) that move get their
  // animators; those that have one are bound to where they are now.
  if (Depth > 64) return;
  for (int32_t i = 0; i < Document.ItemCount(); ++i) {
    TCustomRVItemInfo *item = Document.ItemAt(i);
    if (dynamic_cast<TRVGraphicItemInfo *>(item)) item->UpdateAnimator(&Document);
    int32_t state = 0;
    // Sub-documents come one by one through state; the loop ends when none is returned, or after
    // the first one when state stays 0.
    while (TCustomRVData *sub = item->GetSubDocument(state)) {
      UpdateAnimators(*sub, Depth + 1);
      if (state == 0) break;
    }
  }
}

void TCustomRichPane::UpdatePalette() {
  // The scroller's palette comes first, then the items' and the background's palettes are rebuilt
  // from it.
  TRVScroller::UpdatePalette();
  FRVData->RefreshItemPalettes();
  FRVData->ApplyBackgroundPalette(*FBackground);
  viewport()->update();
}

void TCustomRichPane::ResetPositions() {
  // Positions reset only for an empty document; a document with items keeps them.
  if (FRVData->ItemCount() == 0) TRVScroller::ResetPositions();
}

void TCustomRichPane::FitRange() {
  // With items the document is laid out again instead of fitting the range to an empty view.
  if (FRVData->ItemCount() > 0) RunFormat();
  else TRVScroller::FitRange();
}

void TCustomRichPane::SetAnimationMode(TRVAnimationMode Value) {
  FAnimationMode = Value;
  // Disabling frees every animator; enabling again waits for the next Format or show.
  if (Value == rvaniDisabled) ResetAnimation();
}

int32_t TCustomRichPane::AnimationInterval() const {
  // 0 without a document or an animator list.
  return FRVData && FRVData->AnimatorList ? FRVData->AnimatorList->LastInterval : 0;
}

// AnimationStarted records the request even when no animator exists yet, so InsertAnimator can
// start the timer later. The timer runs at the list's minimal interval.
void TCustomRichPane::StartAnimation() {
  FRVData->AnimationStarted = true;
  TRVAnimatorList *list = FRVData->AnimatorList.get();
  if (!list || list->Empty() || list->Active) return;
  list->Active = true;
  list->LastInterval = list->MinimalInterval();
  // A hidden control keeps its animation started; the timer runs once it is shown.
  if (isVisible()) FAnimationTimer.start(list->LastInterval, this);
}

void TCustomRichPane::StopAnimation() {
  // FRVData is already null while the document itself is destroyed (unique_ptr::reset clears the
  // pointer before deleting, and the document's destructor calls this), hence the check.
  if (!FRVData) return;
  FRVData->AnimationStarted = false;
  TRVAnimatorList *list = FRVData->AnimatorList.get();
  if (list && list->Active) list->Active = false;
  FAnimationTimer.stop();
}

void TCustomRichPane::ResetAnimation() {
  // Frees every animator as well as stopping them; the list is created again by the next
  // InsertAnimator.
  StopAnimation();
  if (FRVData->AnimatorList) {
    FRVData->AnimatorList->FreeAll();
    FRVData->AnimatorList.reset();
  }
}

void TCustomRichPane::AnimationTick() {
  TRVAnimatorList *list = FRVData->AnimatorList.get();
  // An empty or absent list ends the animation and stops the timer.
  if (!list || list->Empty()) {
    if (list) list->Active = false;
    FAnimationTimer.stop();
    return;
  }
  // Advances every animator by the interval that just elapsed; the timer is restarted only when
  // the minimal interval changes, say from 100 to 40 ms when a faster picture appears.
  list->TimerEvent(list->LastInterval);
  const int32_t next = list->MinimalInterval();
  if (next != list->LastInterval) {
    list->LastInterval = next;
    FAnimationTimer.start(next, this);
  }
}

void TCustomRichPane::showEvent(QShowEvent *Event) {
  TRVScroller::showEvent(Event);
  // Animators are bound again only once drawing lines exist; an animation started while hidden
  // gets its timer back here, at no less than 1 ms.
  if (FAnimationMode != rvaniDisabled && FRVData->DrawLines.Count() > 0) UpdateAnimators(*FRVData, 0);
  TRVAnimatorList *list = FRVData->AnimatorList.get();
  if (list && list->Active && !FAnimationTimer.isActive()) FAnimationTimer.start(std::max(list->LastInterval, 1), this);
}

void TCustomRichPane::hideEvent(QHideEvent *Event) {
  // Nothing is seen of a hidden control: its pictures rest until it is shown again.
  FAnimationTimer.stop();
  TRVScroller::hideEvent(Event);
}

// Zero or negative units are refused, and so is a unit that would need more than MaxScrollUnits
// units while the bar is shown: DocHeight 500000 with unit 10 gives 50000 units, so 10 is refused.
void TCustomRichPane::SetScrollUnit(int32_t Value) {
  if (Value <= 0) return;
  if (VScrollVisible() && FRVData && FRVData->DocHeight / Value > MaxScrollUnits) return;
  TRVScroller::SetScrollUnit(Value);
}

// Walks this pane and every widget above it; any pane in the chain without rvoAllowSelection
// forbids copying, so an editor pane inside such a viewer cannot copy either.
bool TCustomRichPane::CopyAllowed() const {
  for (const QWidget *w = this; w; w = w->parentWidget())
    if (auto *pane = qobject_cast<const TCustomRichPane *>(w); pane && !(pane->Options & rvoAllowSelection))
      return false;
  return true;
}

bool TCustomRichPane::CopySelection() {
  if (!CopyAllowed()) return false;
  return FRVData->CopySelection(GetEffectiveColor(), nullptr);
}

void TCustomRichPane::SelectAll() {
  FRVData->SelectWholeDocument();
  viewport()->update();
}

void TCustomRichPane::SelectRange(int32_t StartItem, int32_t StartOffset, int32_t EndItem, int32_t EndOffset) {
  FRVData->SelectRange(StartItem, StartOffset, EndItem, EndOffset);
  viewport()->update();
}

bool TCustomRichPane::FindText(const std::string &Text, uint32_t Flags) {
  // Each search option is a separate bit of Flags; rvsfDown clear searches backwards.
  const bool found = FRVData->FindText((Flags & rvsfDown) != 0, (Flags & rvsfMatchCase) != 0,
                                       (Flags & rvsfWholeWord) != 0, Text, (Flags & rvsfRegExpr) != 0);
  viewport()->update();
  return found;
}

void TCustomRichPane::Deselect() {
  FRVData->Deselect(nullptr, true);
  viewport()->update();
}

std::string TCustomRichPane::GetSelText() { return FRVData->GetSelectionText(false); }

bool TCustomRichPane::IsCopyShortcut(int Key, Qt::KeyboardModifiers M) {
  // Ctrl+C or Ctrl+Insert, without Alt; Shift is not looked at, so Ctrl+Shift+C also copies.
  return (M & Qt::ControlModifier) && !(M & Qt::AltModifier) && (Key == Qt::Key_C || Key == Qt::Key_Insert);
}

bool TCustomRichPane::IsCutShortcut(int Key, Qt::KeyboardModifiers M) {
  return (Key == Qt::Key_X && (M & Qt::ControlModifier) && !(M & Qt::AltModifier)) ||
         (Key == Qt::Key_Delete && (M & Qt::ShiftModifier));
}

bool TCustomRichPane::IsPasteShortcut(int Key, Qt::KeyboardModifiers M) {
  return (Key == Qt::Key_V && (M & Qt::ControlModifier) && !(M & Qt::AltModifier)) ||
         (Key == Qt::Key_Insert && (M & Qt::ShiftModifier));
}

// Lines in view that still wait for their layout (after a width change) are laid out now.
void TCustomRichPane::FormatWaitingLinesInView() {
  if (!FRVData->FormatPending() || FFormatting) return;
  // The range is the document pixels from the current offset to one viewport height below it.
  const int32_t vs = FRVData->GetVScrollOffset();
  FFormatting = true;
  try {
    FRVData->EnsureFormattedBetween(vs, vs + viewport()->height());
  } catch (...) {
    FFormatting = false;
    throw;
  }
  FFormatting = false;
}

// Lines newly in view are laid out before child widgets follow their items; then the scroller's
// own handling runs, the hover is recomputed for the text now under the pointer, checkpoints are
// checked and an inner editor repaints.
void TCustomRichPane::DoVScrolled() {
  FormatWaitingLinesInView();
  FControlHost->FollowWidgets();
  TRVScroller::DoVScrolled();
  ResendMouseMove();
  FRVData->CheckCheckpointVisibility();
  AfterScrollRepaint(false);
}

void TCustomRichPane::DoHScrolled() {
  FControlHost->FollowWidgets();
  TRVScroller::DoHScrolled();
  ResendMouseMove();
  AfterScrollRepaint(false);
}

// Refresh repaints at once. With a fixed background, an open in-place editor that is itself a pane
// is repainted at once too.
void TCustomRichPane::AfterScrollRepaint(bool Refresh) {
  if (Refresh) viewport()->repaint();
  if (FixedBackground)
    if (auto *inner = qobject_cast<TCustomRichPane *>(GetInplaceEditor())) inner->AfterScrollRepaint(true);
}

void TCustomRichPane::FocusItem(int32_t ItemNo) {
  // Item numbers outside the document are ignored.
  if (ItemNo < 0 || ItemNo >= FRVData->ItemCount()) return;
  FRVData->SetFocusedItem(ItemNo, FRVData.get(), ItemNo);
  FFocus.FocusDocument = FRVData.get();
  FFocus.FocusItemNo = ItemNo;
  FRVData->ItemAt(ItemNo)->FocusControl();
  viewport()->update();
}

void TCustomRichPane::CopyCommand() {
  QWidget *editor = GetInplaceEditor();
  if (!editor) {
    CopySelection();
    return;
  }
  // The editor copies its own selection once this event is over.
  if (auto *inner = qobject_cast<TCustomRichPane *>(editor)) {
    QMetaObject::invokeMethod(
        inner, [inner] { inner->CopyCommand(); }, Qt::QueuedConnection);
  } else if (editor->metaObject()->indexOfMethod("copy()") >= 0) {
    QMetaObject::invokeMethod(editor, "copy", Qt::QueuedConnection);
  }
}

void TCustomRichPane::ResendMouseMove() {
  // The text moved under a resting pointer: hover and an ongoing selection follow it.
  const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
  // Outside the viewport only an ongoing mouse selection gets the move, so auto-scroll keeps
  // extending the selection.
  if (!viewport()->rect().contains(p) && !(FRVData->StateFlags & dsMouseSelecting)) return;
  MouseMove(ShiftOf(QApplication::keyboardModifiers(), QApplication::mouseButtons()), p.x(), p.y());
}

void TCustomRichPane::DoTabNavigation(bool Backward) {
  RVTabStep(*FRVData, Backward, FFocus);
  viewport()->update();
}

// A link item fires OnJump with its id (FirstJumpNo + JumpId); any other item, or a link when no
// handler is set, runs its own ExecuteJump.
void TCustomRichPane::ExecuteFocusedItem() {
  TCustomRVFormattedData *doc = FFocus.FocusDocument;
  if (!doc || FFocus.FocusItemNo < 0 || FFocus.FocusItemNo >= doc->ItemCount()) return;
  TCustomRVItemInfo *item = doc->ItemAt(FFocus.FocusItemNo);
  if (item->QueryStyleTrait(rvstJump, Style) && OnJump) OnJump(doc->FirstJumpNo + item->JumpId);
  else item->ExecuteJump(FRVData.get());
}

namespace {
// The linear-selection host over a viewer's document (selections of formatted documents).
class TLinearHost : public TRVLinearSelectionHost {
public:
  explicit TLinearHost(TCustomRichPane &P) : Pane(P) {}
  TCustomRichPane &Pane;
  TCustomRVData &TopDocument() override { return Pane.RVData(); }
  void GetSelection(TCustomRVData &D, int32_t &SNo, int32_t &SOffs, int32_t &ENo, int32_t &EOffs) override {
    auto *fd = dynamic_cast<TCustomRVFormattedData *>(&D);
    // A document with no selection reports SNo = -1 and leaves the other outputs unset.
    if (!fd || fd->SelStartDrawItem < 0) {
      SNo = -1;
      return;
    }
    fd->GetSelectionAsItems(SNo, ENo, SOffs, EOffs, false);
  }
  void SelectRange(TCustomRVData &D, int32_t SNo, int32_t SOffs, int32_t ENo, int32_t EOffs) override {
    if (auto *fd = dynamic_cast<TCustomRVFormattedData *>(&D)) fd->SelectRange(SNo, SOffs, ENo, EOffs);
  }
  void Invalidate() override { Pane.viewport()->update(); }
};
} // namespace

void TCustomRichPane::GetLinearSel(int32_t &SelMin, int32_t &SelMax) {
  TLinearHost h(*this);
  RVEditGetSel(h, SelMin, SelMax);
}
void TCustomRichPane::SetLinearSel(int32_t StartPos, int32_t EndPos) {
  TLinearHost h(*this);
  RVEditSetSel(h, StartPos, EndPos);
}
std::string TCustomRichPane::GetLinearTextRange(int32_t CpMin, int32_t CpMax) {
  return RVEditGetTextRange(*FRVData, CpMin, CpMax);
}
std::string TCustomRichPane::GetLinearText(int32_t BufferSize) { return RVEditGetText(*FRVData, BufferSize); }
int32_t TCustomRichPane::GetLinearTextLength() { return RVGetTextLength(*FRVData); }
// Only a text that the document takes is laid out; a refused one leaves the layout as it was.
bool TCustomRichPane::SetLinearText(const std::string &Text, int32_t LengthPlusOne) {
  if (!RVEditSetText(*FRVData, Text, LengthPlusOne)) return false;
  Format();
  return true;
}

// The drag request is cleared first. DragUnderWay marks the drag for the document while
// QDrag::exec runs its own event loop, and only copying is offered; the flags and FDragging are
// cleared afterwards even when the drag throws.
void TCustomRichPane::DoDrag() {
  // A state bit set together with DragUnderWay for the length of the drag and cleared with it.
  constexpr uint32_t moveAllowed = 0x4000000;
  TCustomRVData *root = FRVData->GetRootDocument();
  root->StateFlags &= ~TRVMouseController::DragStartRequested;
  if (FDragging || !CopyAllowed()) return;
  root->StateFlags |= moveAllowed | TRVMouseController::DragUnderWay;
  FDragging = true;
  try {
    TRVQtClipboard formats;
    formats.Open();
    FRVData->CopyTextW(formats);
    FRVData->CopyRVF(formats, GetEffectiveColor(), nullptr);
    // Parented to the pane, so Qt deletes it with the pane.
    auto *drag = new QDrag(this);
    drag->setMimeData(formats.TakeData().release());
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (result == Qt::IgnoreAction && (root->StateFlags & TRVMouseController::DragUnderWay)) {
      // Cancelled or refused: the selection collapses to where the pointer is.
      const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
      bool onItem = false;
      int32_t offset = 0, itemNo = -1;
      TCustomRVFormattedData *doc = FRVData.get();
      // Viewport coordinates become document ones by adding the scroll offsets; doc may come back
      // as a nested cell's document.
      FRVData->FindItemAt(p.x() + FRVData->GetHScrollOffset(), p.y() + FRVData->GetVScrollOffset(), onItem, false,
                          offset, itemNo, doc);
      if (doc && itemNo >= 0) {
        doc->SelectRange(itemNo, offset, itemNo, offset);
        viewport()->update();
      }
    }
  } catch (...) {
    // A failed drag leaves no drag state behind.
  }
  root->StateFlags &= ~(moveAllowed | TRVMouseController::DragUnderWay);
  FDragging = false;
}

// Without a style only white is painted. With PaintDirect the document draws straight onto the
// viewport, and a thrown std::exception is kept in FLastPaintError and shown as red text in place
// of the document; otherwise the document's own buffered paint runs.
void TCustomRichPane::paintEvent(QPaintEvent *Event) {
  QPainter painter(viewport());
  const QRect r = Event->rect();
  if (!Style) {
    painter.fillRect(r, QColor(255, 255, 255));
    return;
  }
  FormatWaitingLinesInView();
  TQtCanvas canvas(painter, TSize{viewport()->width(), viewport()->height()}, 96);
  // TRect's right and bottom are exclusive, QRect's inclusive, hence the +1: a QRect from 0 to 99
  // becomes 0..100.
  const TRect clip{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  canvas.IntersectClipRect(clip);
  if (PaintDirect) {
    // The window system already buffers the viewport: draw straight onto it.
    try {
      FRVData->DrawBackground(canvas, clip);
      // The document draws the clip rectangle with its top-left corner at the canvas origin
      // (as into an off-screen bitmap of the clip's size): the origin moves to the clip.
      canvas.SetWindowOrg({-clip.Left, -clip.Top});
      FRVData->DrawDocument(canvas, clip);
      // The origin returns to the viewport's corner before focus rectangles and the overlay are
      // drawn in viewport coordinates.
      canvas.SetWindowOrg({0, 0});
      FRVData->DrawFocusRects(canvas);
      if (OnPaint) OnPaint(canvas, false);
      PaintXorOverlay(canvas);
      FLastPaintError.clear();
    } catch (const std::exception &e) {
      // An empty what() is shown as "unknown error".
      FLastPaintError = *e.what() ? e.what() : "unknown error";
      painter.fillRect(r, Qt::white);
      painter.setPen(Qt::red);
      painter.drawText(QPoint(0, painter.fontMetrics().ascent()), QString::fromStdString("Error: " + FLastPaintError));
    }
    return;
  }
  FRVData->PaintBuffered(canvas);
  if (OnPaint) OnPaint(canvas, false);
  PaintXorOverlay(canvas);
}

void TCustomRichPane::PaintXorOverlay(TCanvas &Canvas) {
  // The overlay is on screen: its drawer paints it over the document just painted.
  TRichPaneRVData &d = *FRVData;
  if (d.XorDrawn && d.XorDrawer) d.XorDrawer(&d, &Canvas, d.XorX, d.XorY, d.XorData);
}

void TCustomRichPane::resizeEvent(QResizeEvent *Event) {
  // The base class first, so the viewport already has its new size when the layout reads it.
  TRVScroller::resizeEvent(Event);
  ResizeFormat();
}

void TCustomRichPane::mousePressEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  MouseDown(ButtonOf(Event->button()), ShiftOf(Event->modifiers(), Event->buttons()), p.x(), p.y());
}

void TCustomRichPane::MouseDown(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y) {
  // A press may start a selection that follows the pointer anywhere.
  CompleteFormat();
  FMouse->MouseDown(Button, Shift, X, Y);
  if (OnMouseDown) OnMouseDown(Button, Shift, X, Y);
  // A left press starts auto-scroll at once (100 ms); MouseMove sets its direction while the
  // button is held.
  if (Button == rvmbLeft) StartAutoScroll(false);
}

void TCustomRichPane::StartAutoScroll(bool Delayed) {
  // Delayed uses 300 ms; a timer already running keeps its interval.
  if (!FAutoScrollTimer.isActive()) FAutoScrollTimer.start(Delayed ? 300 : 100, this);
}

void TCustomRichPane::StopAutoScroll() {
  FAutoScrollTimer.stop();
  // Directions are zeroed, so a later tick before the next MouseMove scrolls nothing.
  FAutoDX = FAutoDY = 0;
}

void TCustomRichPane::AutoScrollTick() {
  // Steps of the owner's unit, so that a long document does not fly past.
  if (FAutoDY != 0) ScrollVBySteps(FAutoDY);
  // Horizontally the step is in pixels.
  if (FAutoDX != 0) SetHPos(HPos + FAutoDX);
  if (FAutoDX != 0 || FAutoDY != 0) ResendMouseMove();
}

void TCustomRichPane::timerEvent(QTimerEvent *Event) {
  // The three timers share this handler; any other timer belongs to the scroller.
  if (Event->timerId() == FAutoScrollTimer.timerId()) AutoScrollTick();
  else if (Event->timerId() == FAnimationTimer.timerId()) AnimationTick();
  else if (Event->timerId() == FLayoutTimer.timerId()) LayoutStep();
  else TRVScroller::timerEvent(Event);
}

void TCustomRichPane::mouseReleaseEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  MouseUp(ButtonOf(Event->button()), ShiftOf(Event->modifiers(), Event->buttons()), p.x(), p.y());
}

void TCustomRichPane::MouseUp(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y) {
  // OnMouseUp runs before the document's own release handling, and auto-scroll ends with the left
  // button.
  if (OnMouseUp) OnMouseUp(Button, Shift, X, Y);
  if (Button == rvmbLeft) StopAutoScroll();
  FMouse->MouseUp(Button, Shift, X, Y);
  // The menu comes last, after the document's release handling and its events.
  if (Button == rvmbRight && Style) ContextPopup(QPoint(X, Y));
}

void TCustomRichPane::ContextPopup(const QPoint &ClientPoint) {
  QPoint pt = ClientPoint;
  AdjustPopupMenuPos(pt);
  // Sent through the viewport, as Qt's scroll areas take mouse requests (the point is in
  // viewport coordinates there).
  QContextMenuEvent e(QContextMenuEvent::Mouse, pt, viewport()->mapToGlobal(pt), QApplication::keyboardModifiers());
  // FOwnPopup tells viewportEvent that this request is the pane's own, so it passes through
  // instead of being dropped.
  FOwnPopup = true;
  QApplication::sendEvent(viewport(), &e);
  FOwnPopup = false;
}

bool TCustomRichPane::viewportEvent(QEvent *Event) {
  // A context-menu request made by the mouse over the document is answered on the button's
  // release (ContextPopup); the one the window system makes as well is dropped, unless it
  // came up from a child control under the pointer. Keyboard requests reach the control
  // itself and take the usual way.
  if (Event->type() == QEvent::ContextMenu) {
    auto *e = static_cast<QContextMenuEvent *>(Event);
    if (!FOwnPopup && e->reason() == QContextMenuEvent::Mouse && !viewport()->childAt(e->pos())) {
      e->accept();
      return true;
    }
  }
  // The viewport's tooltip is the hint of the item last under the pointer on the document; a
  // child control (a note marker with its balloon) that shows no tooltip of its own passes the
  // request up here, where that hint would be stale: nothing is shown over a child.
  if (Event->type() == QEvent::ToolTip) {
    auto *e = static_cast<QHelpEvent *>(Event);
    if (viewport()->childAt(e->pos())) {
      QToolTip::hideText();
      e->accept();
      return true;
    }
  }
  return TRVScroller::viewportEvent(Event);
}

void TCustomRichPane::mouseDoubleClickEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  // The double click first (the control's own event, then the document's handling), then the
  // press it carries.
  if (Event->button() == Qt::LeftButton) {
    if (OnDblClick) OnDblClick();
    FMouse->DblClick(p.x(), p.y());
  }
  // rvssDouble marks the press as the second of a double click.
  MouseDown(ButtonOf(Event->button()), ShiftOf(Event->modifiers(), Event->buttons()) | rvssDouble, p.x(), p.y());
}

void TCustomRichPane::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  MouseMove(ShiftOf(Event->modifiers(), Event->buttons()), p.x(), p.y());
}

void TCustomRichPane::MouseMove(uint32_t Shift, int32_t X, int32_t Y) {
  // Auto-scroll direction from where the pointer lies outside the viewport: more than 20 pixels
  // past an edge gives 10, up to 20 gives 1. With height 400, Y = 430 gives 10 steps down, Y = 410
  // gives 1 and Y = -5 gives -1; inside the viewport both are 0.
  auto step = [](int V, int Extent) { return V < -20 ? -10 : V < 0 ? -1 : V > Extent + 20 ? 10 : V > Extent ? 1 : 0; };
  FAutoDY = step(Y, viewport()->height());
  FAutoDX = step(X, viewport()->width());
  if (OnMouseMove) OnMouseMove(Shift, X, Y);
  FMouse->MouseMove(Shift, X, Y);
  if (Options & rvoShowItemHints) UpdateHint(QPoint(X, Y));
}

void TCustomRichPane::UpdateHint(const QPoint &At) {
  // The hint of the item under the pointer, or of no item, as the viewport's tooltip.
  std::string hint;
  const int32_t d = FRVData->HoverDrawItem;
  TCustomRVData *jumpDoc = nullptr;
  int32_t jumpItem = -1;
  // The pointer on a link (also one inside a cell) shows that link item's hint; a link in a
  // cell marks the cell's document as the hovered one.
  const TCustomRVFormattedData *hovered = FRVData->HoverDocument ? FRVData->HoverDocument : FRVData.get();
  // A hovered link is looked up by id to find its item and the document holding it.
  if (hovered->HoverJumpId >= 0) FRVData->LocateJump(hovered->HoverJumpId, jumpDoc, jumpItem);
  if (jumpDoc && jumpItem >= 0) {
    jumpDoc->GetItemHint(*jumpDoc, jumpItem, hint, false);
  } else if (d >= 0 && d < FRVData->DrawLines.Count()) {
    // The innermost item under the pointer: tables are entered through the cell at the point.
    TCustomRVFormattedData *doc = FRVData.get();
    int32_t itemNo = FRVData->DrawLines[d]->ItemNo;
    int32_t x = At.x() + FRVData->GetHScrollOffset(), y = At.y() + FRVData->GetVScrollOffset();
    // Descends through at most 64 nested tables; each pass moves x and y into the cell's own
    // coordinates by removing the table line's position, the cell's offset, the padding and,
    // vertically, the cell's alignment gap.
    for (int32_t depth = 0; depth < 64; ++depth) {
      auto *table = dynamic_cast<TRVTableItemInfo *>(doc->ItemAt(itemNo));
      const int32_t di = table ? doc->FirstLineOfItem(itemNo) : -1;
      if (di < 0 || di >= doc->DrawLines.Count()) break;
      const TRVDrawLineInfo &dli = *doc->DrawLines[di];
      int32_t row = -1, col = -1;
      // A point where GetCellAt finds no cell stops the descent at the table item itself.
      if (!table->GetCellAt(x - dli.Left, y - dli.Top, row, col)) break;
      TRVTableCellData *cell = table->GetCell(row, col);
      if (!cell) break;
      x -= dli.Left + cell->Left + table->CellPadding;
      y -= dli.Top + cell->Top + table->CellPadding + cell->GetVAlignOffset();
      const int32_t inner = cell->FindDrawItemAtPoint(x, y);
      doc = cell;
      // Over a cell where no item is, the cell's own hint.
      itemNo = inner >= 0 && inner < cell->DrawLines.Count() ? cell->DrawLines[inner]->ItemNo : -1;
      if (itemNo < 0) break;
    }
    // Through the item's document: a cell gives its hint as the default of its items.
    doc->GetItemHint(*doc, itemNo, hint, false);
  } else {
    FRVData->GetItemHint(*FRVData, -1, hint, false);
  }
  // Hints are single-byte texts in the system code page, like the items' own.
  // A hint comes from the document: it shows as given, never as markup.
  const QString text = PlainToolTip(QString::fromStdU16String(plat::CodePageToUnicode(plat::SystemCodePage(), hint)));
  // The tooltip is set only when its text changes.
  if (text != viewport()->toolTip()) viewport()->setToolTip(text);
}

void TCustomRichPane::leaveEvent(QEvent *Event) {
  // The document drops its hover state before the scroller handles the leave.
  FRVData->MouseLeave();
  TRVScroller::leaveEvent(Event);
}

bool TCustomRichPane::event(QEvent *Event) {
  // Ctrl+C is claimed in ShortcutOverride so that an application shortcut bound to it does not
  // take the key before keyPressEvent sees it.
  if (Event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(Event);
    if (IsCopyShortcut(key->key(), key->modifiers())) {
      Event->accept();
      return true;
    }
  }
  return TRVScroller::event(Event);
}

void TCustomRichPane::keyPressEvent(QKeyEvent *Event) {
  // Keys move the focus between links and scroll to them: places in the whole document.
  CompleteFormat();
  if (IsCopyShortcut(Event->key(), Event->modifiers())) {
    CopyCommand();
    Event->accept();
    return;
  }
  // With rvtnCtrlTab, Ctrl+Tab walks the links; Backtab or Shift walks backwards, and Alt leaves
  // the key to the scroller.
  if (TabNavigation == rvtnCtrlTab && (Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab) &&
      (Event->modifiers() & Qt::ControlModifier) && !(Event->modifiers() & Qt::AltModifier)) {
    DoTabNavigation(Event->key() == Qt::Key_Backtab || (Event->modifiers() & Qt::ShiftModifier));
    Event->accept();
    return;
  }
  // Enter on either keyboard runs the focused link or item.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    ExecuteFocusedItem();
    Event->accept();
    return;
  }
  TRVScroller::keyPressEvent(Event);
}

void TCustomRichPane::focusInEvent(QFocusEvent *Event) {
  TRVScroller::focusInEvent(Event);
  if (FDestroying) return;
  // A click or a window activation gives the control the focus without moving it to an item.
  const bool byTab = Event->reason() == Qt::TabFocusReason || Event->reason() == Qt::BacktabFocusReason;
  if (byTab && TabNavigation != rvtnNone && !GetInplaceEditor()) {
    CompleteFormat();
    // The walk into the document starts at its beginning (its end going backwards).
    FFocus = {};
    FRVData->FocusedItem = -1;
    RVTabStep(*FRVData, Event->reason() == Qt::BacktabFocusReason, FFocus);
    viewport()->update();
  }
  // The selection is repainted on a focus change only when the style's active and inactive
  // selection colours differ.
  if (Style && (Style->SelColor != Style->InactiveSelColor || Style->SelTextColor != Style->InactiveSelTextColor))
    viewport()->update();
}

void TCustomRichPane::focusOutEvent(QFocusEvent *Event) {
  TRVScroller::focusOutEvent(Event);
  if (Style && (Style->SelColor != Style->InactiveSelColor || Style->SelTextColor != Style->InactiveSelTextColor))
    viewport()->update();
}

bool TCustomRichPane::focusNextPrevChild(bool Next) {
  // Plain Tab and Shift+Tab walk over the document's links first.
  if (TabNavigation == rvtnTab) {
    CompleteFormat();
    RVTabStep(*FRVData, !Next, FFocus);
    viewport()->update();
    if (FFocus.FocusDocument) return true;
  }
  return TRVScroller::focusNextPrevChild(Next);
}

void TCustomRichPane::customEvent(QEvent *Event) {
  if (Event->type() == TRVDeferredEvent::EventType()) {
    Dispatch(*static_cast<TRVDeferredEvent *>(Event));
  } else if (Event->type() == TRVBeginDragEvent::EventType()) {
    DoDrag();
  } else {
    TRVScroller::customEvent(Event);
  }
}

// Deferred events posted for the pane are replayed here from the event loop; each fires its
// handler only when one is set. A deferred double click uses the pointer's position now, not one
// stored in the event.
void TCustomRichPane::Dispatch(TRVDeferredEvent &E) {
  switch (E.Kind) {
  case TRVDeferredEvent::rvdDblClickWord:
    if (OnRVDblClick) OnRVDblClick(E.Word, E.StyleNo);
    break;
  case TRVDeferredEvent::rvdJump:
    if (OnJump) OnJump(E.Id);
    break;
  case TRVDeferredEvent::rvdMouseUp:
    if (OnRVMouseUp) OnRVMouseUp(E.Button, E.Shift, E.ItemNo, E.X, E.Y);
    break;
  case TRVDeferredEvent::rvdMouseDown:
    if (OnRVMouseDown) OnRVMouseDown(E.Button, E.Shift, E.ItemNo, E.X, E.Y);
    break;
  case TRVDeferredEvent::rvdClick:
    if (OnClick) OnClick();
    break;
  case TRVDeferredEvent::rvdDblClick: {
    if (OnDblClick) OnDblClick();
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    FMouse->DblClick(p.x(), p.y());
    break;
  }
  case TRVDeferredEvent::rvdMouseMove: MouseMove(E.Shift, E.X, E.Y); break;
  default: // drops are refused by a reader; unknown kinds are dropped
    break;
  }
}
