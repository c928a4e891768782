#pragma once
// The mouse handling of a control's document as a state machine: moving (selection by
// dragging, hyperlink hover, cursors), pressing (selection start, line selection in the left
// margin, drag start on selected text, the pressed hyperlink), releasing (selection end, the
// hyperlink click) and double clicking (word selection). Hit tests, selection changes and
// the control's events go through a host.
#include <cstdint>
#include <string>

#include "richdoc/model/RVStyle.h"

class TCustomRVFormattedData;
class TRVTableItemInfo;

// Shift state bits and buttons as the control hands them over.
inline constexpr uint32_t rvssShift = 0x1, rvssAlt = 0x2, rvssCtrl = 0x4, rvssLeft = 0x8, rvssRight = 0x10,
                          rvssMiddle = 0x20, rvssDouble = 0x40;
enum TRVMouseButton : uint8_t { rvmbLeft = 0, rvmbRight = 1, rvmbMiddle = 2 };
inline constexpr TCursor rvcrArrow = -2;

class TRVMouseHost {
public:
  virtual ~TRVMouseHost() = default;
  // ---- hit tests (document coordinates) ----
  virtual int32_t DrawItemAtPoint(int32_t X, int32_t Y) = 0; // -1: none
  // The draw item and offset nearest to the point (-1: none).
  virtual void FindDrawItemAt(int32_t X, int32_t Y, int32_t &DrawItemNo, int32_t &Offset) = 0;
  virtual bool IsDrawItemPosSelected(int32_t DrawItemNo, int32_t Offset) = 0;
  // A position before the normalised selection's start or after its end.
  virtual bool IsOutsideSelection(int32_t DrawItemNo, int32_t Offset) = 0;
  virtual bool HasSelection() = 0;      // a non-empty selection
  virtual bool HasSelectionStart() = 0; // a selection start exists (possibly empty)
  // ---- selection ----
  virtual void DropEmptySelection() {}
  // Sets the selection end to the position, and the start too unless KeepStart.
  virtual void SelectTo(int32_t DrawItemNo, int32_t Offset, bool KeepStart) = 0;
  virtual bool ExtendSelectionTo(int32_t X, int32_t Y) = 0;
  virtual bool ExtendLineSelectionTo(int32_t X, int32_t Y) = 0;
  virtual void ExpandSelectionToLines(bool FromStart) = 0;
  // Word-wise or paragraph-wise tracking from the current start.
  virtual void StartWordTracking(TRVSelectionMode Mode, bool Shift) {}
  virtual void StopWordTracking() {}
  // The word under a client point, its text style; false when there is none.
  virtual bool GetWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) = 0;
  // Selects the word (or a non-text item whole) under the client point.
  virtual bool SelectWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) = 0;
  // ---- the control ----
  virtual void SetCursor(TCursor Cursor) {}
  virtual void SetFocus() {}
  virtual void Invalidate() {}
  virtual void SelectionRedraw(bool OnlySelection) {}
  virtual bool CanStartDrag() { return false; }
  virtual void PostBeginDrag() {}
  virtual bool HasJumpHandler() { return true; }
  virtual bool HasDblClickHandler() { return false; }
  virtual bool HasRightClickHandler() { return false; }
  virtual bool HasMouseDownHandler() { return false; }
  virtual bool HasMouseUpHandler() { return false; }
  virtual void DoJump(int32_t Id) {}
  virtual void DoSelect() {}
  virtual void DoRVMouseDown(TRVMouseButton Button, uint32_t Shift, int32_t ItemNo, int32_t X, int32_t Y) {}
  virtual void DoRVMouseUp(TRVMouseButton Button, uint32_t Shift, int32_t ItemNo, int32_t X, int32_t Y) {}
  virtual void DoRVDblClick(const std::string &Word, int32_t StyleNo) {}
  virtual void DoRVRightClick(const std::string &Word, int32_t StyleNo, int32_t X, int32_t Y) {}
  // A click gave item ItemNo of the document the keyboard focus (focus on click).
  virtual void FocusItem(int32_t ItemNo) {}
};

class TRVMouseController {
public:
  // State bits kept in the document's StateFlags.
  static constexpr uint32_t WordSelectedByDblClick = 0x10;
  static constexpr uint32_t DragStartRequested = 0x2000000;
  static constexpr uint32_t DragUnderWay = 0x8000000;
  // Viewer flag: the mouse point is not clamped into the client area while selecting.
  static constexpr uint32_t NoClampFlag = 0x10;

  TRVMouseController(TCustomRVFormattedData &Doc, TRVMouseHost &Host) : FDoc(Doc), FHost(Host) {}
  // Client coordinates.
  void MouseMove(uint32_t Shift, int32_t X, int32_t Y);
  void MouseDown(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y);
  void MouseUp(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y);
  void DblClick(int32_t X, int32_t Y);
  // The table of the document whose cells the last presses selected (a drag from one cell
  // into another, a Shift+press, a click on a border), or null when no cells are selected.
  TRVTableItemInfo *CellSelectionTable();

private:
  TCustomRVFormattedData &FDoc;
  TRVMouseHost &FHost;
  // The table item the last press was on (its cells or borders), -1 none.
  int32_t FCellItemNo = -1;
  TRVTableItemInfo *CellAnchorTable();
  // Passes a drag to the table the press started in; true when its cell selection changed.
  bool TrackCells(uint32_t Shift, int32_t X, int32_t Y);
  void ItemStep(uint32_t Shift, int32_t X, int32_t Y);
  // The move without the overlay steps around it.
  void MoveSteps(uint32_t Shift, int32_t X, int32_t Y);
  void Clamp(int32_t &X, int32_t &Y);
  bool LineSelectionPossible();
  // The area number under the client point, all four edges inside; -1 none.
  int32_t JumpAt(int32_t X, int32_t Y, int32_t OnlyId = -1);
};

// The host over a formatted document's own hit tests and selection; the control overrides
// the event and control parts.
class TRVDocumentMouseHost : public TRVMouseHost {
public:
  explicit TRVDocumentMouseHost(TCustomRVFormattedData &Doc) : Doc(Doc) {}
  TCustomRVFormattedData &Doc;
  int32_t DrawItemAtPoint(int32_t X, int32_t Y) override;
  void FindDrawItemAt(int32_t X, int32_t Y, int32_t &DrawItemNo, int32_t &Offset) override;
  bool IsDrawItemPosSelected(int32_t DrawItemNo, int32_t Offset) override;
  bool IsOutsideSelection(int32_t DrawItemNo, int32_t Offset) override;
  bool HasSelection() override;
  bool HasSelectionStart() override;
  void SelectTo(int32_t DrawItemNo, int32_t Offset, bool KeepStart) override;
  bool ExtendSelectionTo(int32_t X, int32_t Y) override;
  bool ExtendLineSelectionTo(int32_t X, int32_t Y) override;
  void ExpandSelectionToLines(bool FromStart) override;
  void StartWordTracking(TRVSelectionMode Mode, bool Shift) override;
  void StopWordTracking() override;
  bool GetWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) override;
  bool SelectWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) override;
  void Invalidate() override;
  void SelectionRedraw(bool OnlySelection) override;
  void DoSelect() override;
};
