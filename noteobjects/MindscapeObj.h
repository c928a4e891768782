#pragma once
// The note map view: a read-only diagram of a map note's children, one box (cell) per child,
// each with a title band, a body with an optional picture and text, a border and a blurred
// drop shadow, on a scrollable canvas with an optional background picture. The whole map is
// painted into the view's off-screen 32-bit buffer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Bitmap32.h"
#include "platform/gfx/Canvas.h"

class TCustomImageList;

// Sane limits for values that come from publications (a cell's shadow cache is its size plus
// 50 on each axis, blurred at the radius).
inline constexpr int32_t MaxCellSide = 2048;
inline constexpr int32_t MaxCellBorderWidth = 64;
inline constexpr int32_t MaxCellShadowBlur = 64;
inline constexpr int32_t MaxCellCoordinate = 1 << 24;

class TmmObjectBase {
public:
  TmmObjectBase();
  virtual ~TmmObjectBase();
  int32_t Id;
  bool Selected = false, Dragging = false;
  std::u16string Title, Text;
  TColor32 BorderColor = 0xFF000000u;
  int32_t BorderWidth = 2;
  bool ShowBorder = true;
  TColor32 TitleColor = 0xFFFFFF00u, BodyColor = 0xFFFFFFFFu;
  int32_t ImageIndex = -1;
  TCustomImageList *CellImages = nullptr;
  TFont TitleFont, TextFont;
  int32_t PicturePlacement = 0; // 0 left of the body, 2 at its top
  bool HasPicture = false;
  int32_t Top = 0, Left = 0, Width = 0, Height = 0;
  bool ShadowValid = false, ShowShadow = false;
  int32_t ShadowOffsetX = 15, ShadowOffsetY = 15, ShadowAlpha = 128;
  TColor32 ShadowColor = 0xFF7F7F7Fu;
  int32_t ShadowBlur = 10;
  std::unique_ptr<TBitmap32> ShadowCache, Picture;
  int32_t TitleHeight = 20;

  // The process-wide counter that numbers new cells.
  static int32_t &CellCounter();
};

// The zone of a cell under a point: 1 inside, 8 bottom edge, 3 top, 5 left, 6 right, 0 none.
int32_t CellHitTest(const TmmObjectBase &Cell, int32_t X, int32_t Y);

class TMindscape : public TPaintBox32 {
public:
  TMindscape();
  ~TMindscape() override;

  std::vector<std::unique_ptr<TmmObjectBase>> Cells;
  int32_t DefaultCellWidth = 100, DefaultCellHeight = 75;
  TColor32 DefaultTitleColor = 0xFFFFFF00u, DefaultBodyColor = 0xFFFFFFFFu, DefaultBorderColor = 0xFF000000u;
  int32_t DefaultBorderWidth = 2;
  bool DefaultShowBorder = true, DefaultShowShadow = false;
  TColor32 DefaultShadowColor = 0xFF7F7F7Fu;
  int32_t DefaultShadowOffsetX = 15, DefaultShadowOffsetY = 15, DefaultShadowBlur = 10, DefaultShadowAlpha = 128;
  int32_t FrameWidth = 2;
  uint32_t LastPressTick = 0;
  bool DoubleClickPending = false;
  TRangeBar HorzBar{TRangeBarKind::sbHorizontal}, VertBar{TRangeBarKind::sbVertical};
  bool UpdatingBars = false;
  bool MouseIsDown = false;
  int32_t ContentHeight = 0, ContentWidth = 0;
  TmmObjectBase *FocusedCell = nullptr;
  bool AutoArrange = true;
  bool ReadOnly = true; // cells can never be moved or resized here
  int32_t LeftMargin = 10, RightMargin = 10, TopMargin = 10, HorzGap = 10, VertGap = 10;
  TColor32 BackgroundColor = 0xFFFFFFFFu;
  TBitmap32 BackgroundPicture;
  int32_t BackgroundPlacement = 0;
  bool ShowBackgroundPicture = true;
  TCustomImageList *CellImages = nullptr;
  // The pointer shape: crDefault (0) or crHandPoint (-21).
  int32_t Cursor = 0;

  std::function<void(TMindscape &)> OnDoubleClick, OnFocusedCellChanged, OnScroll, OnMouseDown, OnMouseUp, OnMouseMove;

  void ClearCells();
  TmmObjectBase &AddCell(int32_t X, int32_t Y);
  void ArrangeCells();
  void UpdateView();
  void UpdateScrollBars();
  // Scroll offsets: the rounded bar positions.
  int32_t HOffset() const;
  int32_t VOffset() const;
  // Selects or deselects every cell.
  void SetAllSelected(bool Value);

  // Mouse input in view coordinates; Left tells the button.
  void MouseDown(bool Left, int32_t X, int32_t Y);
  void MouseMove(bool ButtonDown, int32_t X, int32_t Y);
  void MouseUp(bool Left, int32_t X, int32_t Y);

  void PaintMap(TBitmap32 &Buffer);
  void PaintCell(TBitmap32 &Buffer, TmmObjectBase &Cell);
  void PaintCellShadow(TBitmap32 &Buffer, TmmObjectBase &Cell);
  void PaintBackgroundPicture(TBitmap32 &Buffer);

protected:
  void Resize() override;
  void PaintBuffer() override;

private:
  void HScrollChanged();
  void VScrollChanged();
  // Scheme colours for the bars; OnlyChanged skips a bar whose button already has scBase.
  void ColourBars(TRBStyle Style, bool OnlyChanged);
};
