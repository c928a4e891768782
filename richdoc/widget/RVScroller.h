#pragma once
// The scrolling control under the viewer: vertical positions in units of VSmallStep pixels,
// horizontal positions in pixels, scroll bars, keyboard and wheel scrolling, and child
// widgets that keep their true vertical position while far outside the window.
#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <vector>

#include "richdoc/model/CRVData.h"

#include "platform/gfx/ScrollCodes.h"

// Scroll-bar request codes.
using TRVScrollCode = TScrollCode;

enum TBorderStyle : uint8_t { bsNone, bsSingle };

class TRVScroller : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TRVScroller(QWidget *Parent = nullptr);
  ~TRVScroller() override;

  int32_t VPos = 0; // units
  int32_t HPos = 0; // pixels
  bool Tracking = true;
  bool FixedBackground = false;
  bool KeyboardScroll = true;
  int32_t LineMultiplier = 1;
  int32_t WheelStep = 2;
  std::function<void()> OnVScrolled, OnHScrolled;

  // The vertical scroll unit in pixels: what VPos and the vertical bar count in.
  int32_t VSmallStep() const { return FVSmallStep; }
  // The owner's unit: the scroll unit, and what the units of a step (a line, a wheel notch,
  // ScrollVBySteps) stand for in pixels. Values below 1 are ignored. A control may keep a larger
  // scroll unit (a long document's, SetScrollUnit); the steps keep this one.
  void SetVSmallStep(int32_t Value);
  // The pixels a step's unit stands for (the owner's unit, or the default).
  int32_t StepUnit() const { return FStepUnit; }
  // The scroll unit alone (values below 1 are ignored); the view goes to the start of its unit.
  virtual void SetScrollUnit(int32_t Value);
  // The same keeping the view's place in the document to the pixel.
  void SetScrollUnitKeepingPlace(int32_t Value);
  // The pixels the view lies below the start of unit VPos: set by the steps alone, 0 after any
  // position given in units (or by a scroll bar) and at the last position.
  int32_t VSubPixels() const { return FVSubPixels; }
  // Moves the view by Units step units (StepUnit pixels each) up or down whatever the scroll
  // unit, so that a step moves as far in a long document as in a short one; VPos follows in whole
  // units. Stops at the first and the last position.
  void ScrollVBySteps(int32_t Units);
  bool VScrollVisible() const { return FVScrollVisible; }
  bool HScrollVisible() const { return FHScrollVisible; }
  void SetVScrollVisible(bool Value);
  void SetHScrollVisible(bool Value);

  void ScrollToVPos(int32_t Pos) { SetVPos(Pos, true); }
  virtual void SetVPos(int32_t Pos, bool Redraw);
  virtual void SetHPos(int32_t Pos);
  void ScrollToY(int32_t Y) { SetVPos(Y / FVSmallStep, true); }
  void ScrollToYNoRedraw(int32_t Y) { SetVPos(Y / FVSmallStep, false); }
  int32_t GetMaxVPos() const;
  int32_t GetMaxHPos() const;
  // Width in pixels, height in units.
  void UpdateScrollRange(int32_t Width, int32_t Height, bool DisableNoHide, bool UpdateH);
  // Scroll-bar requests; codes outside 0..7 are ignored.
  void VScrollRequest(int Code, int16_t Position = 0);
  void HScrollRequest(int Code, int16_t Position = 0);
  virtual void DoVScrolled();
  virtual void DoHScrolled();

  // Places a child of the viewport at its true position (y may lie far outside the window).
  void PlaceChild(QWidget *Child, int32_t X, int32_t Y);
  // The true vertical position of a child placed or moved by the scroller.
  static int32_t ChildTag(const QWidget *Child);
  void MoveChildren(int32_t DX, int32_t DY);
  // Units one wheel notch moves, from the system's lines per notch (negative: a page).
  int32_t WheelAmount(int LinesPerNotch) const;

  // ---- border and theme ----
  // None, or single: the style's own sunken edit frame while themes are used, else a sunken
  // 2-pixel edge. Changing it re-creates the control's window state (see RecreateWnd).
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool UseXPThemes() const { return FUseXPThemes; }
  void SetUseXPThemes(bool Value);
  // Reading direction of the control's documents. Right to left puts the vertical bar on the
  // left. Changing it re-creates the window state as a new border does (see RecreateWnd).
  TRVBiDiMode BiDiMode() const { return FBiDiMode; }
  virtual void SetBiDiMode(TRVBiDiMode Value);
  // Whether the themed border is in use (themes on).
  bool Themed() const { return FThemed; }
  // What a new window does: the border is framed again, the scroll unit returns to the
  // default, positions are reset and the range is fitted (the viewer keeps its place and
  // reformats when it holds a document).
  void RecreateWnd();

  // ---- the in-place editor of a chosen sub-document (a table cell) ----
  // The editor control of the chosen sub-document, or null.
  QWidget *GetInplaceEditor() const { return FInplaceEditor; }
  // Makes Editor (placed on the viewport, owned from now on) the open in-place editor; its
  // true top is kept as for every child.
  void SetInplaceEditor(QWidget *Editor);
  // Closes the editor (it goes once control returns to the event loop).
  void FreeInplaceEditor();
  TCustomRVData *ChosenDocument() const { return FChosenDocument; }
  TCustomRVItemInfo *ChosenItem() const { return FChosenItem; }
  // Chooses a sub-document and its item; choosing another one closes the open editor and
  // releases the previous choice first.
  void AssignChosenData(TCustomRVData *Document, TCustomRVItemInfo *Item);
  // Releases the choice when Document is the chosen one or the document that edits it: that
  // document loses its selection (without the selection event) and the chosen item is told
  // that its editing ended, unless the control is going.
  void UnassignChosenData(TCustomRVData *Document);
  // The chosen document and its items go away (the document is cleared): the editor closes
  // and the choice is dropped without touching them.
  void ForgetChosenData();
  // Lets go of the choice only: the editor stays open and the documents are not touched.
  void DropChosenData() {
    FChosenDocument = nullptr;
    FChosenItem = nullptr;
  }
  // This control, or the open in-place editor or anything inside it, has the keyboard focus.
  bool HasFocusInChain() const;

  // ---- palette of palette-based displays ----
  TRVPaletteAction DoInPaletteMode() const { return FDoInPaletteMode; }
  void SetDoInPaletteMode(TRVPaletteAction Value);
  // The 216-colour cube as a LOGPALETTE block: version 0x300, 216 entries of red, green, blue
  // and flags, red running fastest, each channel 0, 51 .. 255.
  static std::vector<uint8_t> BuildColorCube();
  // The palette block while one is kept (palette-based displays only), else null.
  const void *GetLogPalette() const { return FLogPalette.empty() ? nullptr : FLogPalette.data(); }
  virtual void UpdatePalette();
  // Whether the display shows colours through a palette (8 bits or fewer per pixel).
  virtual bool IsPaletteDisplay() const;

protected:
  // The frame for the border style and theme.
  virtual void ApplyBorder();
  // The side of the vertical bar for the reading direction.
  void ApplyBiDiMode();
  virtual void CreateThemeData() { FThemed = FUseXPThemes; }
  virtual void FreeThemeData() { FThemed = false; }
  virtual int32_t DefaultSmallStep() const { return 10; }
  // Called before the range is read for a scroll to its end: an owner laying out in steps
  // finishes first, so that the end is the document's.
  virtual void WholeRangeNeeded() {}
  virtual void ResetPositions();
  virtual void FitRange();
  // The chosen item hears that editing its sub-document ended (a table lets go of its chosen
  // cell).
  virtual void EndItemEditing(TCustomRVItemInfo *Item);
  // Editors keep the vertical bar: shown disabled instead of hidden when nothing scrolls.
  void SetKeepVScrollBar(bool Value);
  bool KeepVScrollBar() const { return FKeepVBar; }
  // Sets the border style without re-creating anything (constructors).
  void InitBorderStyle(TBorderStyle Value);
  void scrollContentsBy(int DX, int DY) override;
  // The focus passes on to an open in-place editor.
  void focusInEvent(QFocusEvent *Event) override;
  bool FScrollerDestroying = false;
  void keyPressEvent(QKeyEvent *Event) override;
  void wheelEvent(QWheelEvent *Event) override;
  bool viewportEvent(QEvent *Event) override;
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;

private:
  int32_t FVSmallStep = 10;
  int32_t FStepUnit = 10;
  int32_t FVSubPixels = 0;
  // The bar's (or the stored range's) last position, without finishing a layout.
  int32_t LastVPos() const;
  // Moves the view from the pixel offset Old to where VPos and FVSubPixels now say.
  void MoveViewFrom(int64_t Old, bool Redraw);
  bool FVScrollVisible = true, FHScrollVisible = true;
  bool FInRangeUpdate = false;
  bool FSettingBars = false;
  int32_t FDocWidth = 0, FDocHeight = 0; // pixels, units
  int32_t FVPage = 0, FHPage = 0;
  int FWheelRemainder = 0;
  TBorderStyle FBorderStyle = bsNone;
  TRVBiDiMode FBiDiMode = rvbdUnspecified;
  bool FUseXPThemes = true, FThemed = true;
  bool FKeepVBar = false;
  TRVPaletteAction FDoInPaletteMode = rvpaCreateCopies;
  void ReleaseChoice(bool TellItem);
  std::vector<uint8_t> FLogPalette;
  QWidget *FInplaceEditor = nullptr;
  TCustomRVData *FChosenDocument = nullptr;
  TCustomRVItemInfo *FChosenItem = nullptr;
};
