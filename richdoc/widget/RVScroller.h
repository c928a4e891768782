#pragma once
// The scrolling control under the viewer: vertical positions in units of VSmallStep pixels,
// horizontal positions in pixels, scroll bars, keyboard and wheel scrolling, and child
// widgets that keep their true vertical position while far outside the window.
#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>

#include "platform/gfx/ScrollCodes.h"

// Scroll-bar request codes.
using TRVScrollCode = TScrollCode;

class TRVScroller : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TRVScroller(QWidget *Parent = nullptr);

  int32_t VPos = 0; // units
  int32_t HPos = 0; // pixels
  bool Tracking = true;
  bool FixedBackground = false;
  bool KeyboardScroll = true;
  int32_t LineMultiplier = 1;
  int32_t WheelStep = 2;
  std::function<void()> OnVScrolled, OnHScrolled;

  int32_t VSmallStep() const { return FVSmallStep; }
  virtual void SetVSmallStep(int32_t Value) { FVSmallStep = Value; }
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

protected:
  void scrollContentsBy(int DX, int DY) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void wheelEvent(QWheelEvent *Event) override;
  bool viewportEvent(QEvent *Event) override;
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;

private:
  int32_t FVSmallStep = 10;
  bool FVScrollVisible = true, FHScrollVisible = true;
  bool FInRangeUpdate = false;
  bool FSettingBars = false;
  int32_t FDocWidth = 0, FDocHeight = 0; // pixels, units
  int32_t FVPage = 0, FHPage = 0;
  int FWheelRemainder = 0;
};
