// The mouse handling of a viewer's document as a state machine: selection by dragging, lines and
// words, hyperlink hover and clicks, cell selection in tables, and drag starts.
#include "richdoc/view/RVMouse.h"

#include <algorithm>

#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVControlData.h"
#include "richdoc/view/RVTable.h"

// Moves a client point into the rectangle from 0 to the client width and height, edges included,
// unless the viewer sets NoClampFlag. The std::max keeps the upper bound at 0 or above, because
// std::clamp needs lo <= hi. For example, with width 500 an X of -20 becomes 0 and an X of 620
// becomes 500. A drag that leaves the control therefore still extends the selection to the nearest
// edge.
void TRVMouseController::Clamp(int32_t &X, int32_t &Y) {
  if (FDoc.GetFlags() & NoClampFlag) return;
  X = std::clamp(X, 0, std::max(FDoc.GetClientWidth(), 0));
  Y = std::clamp(Y, 0, std::max(FDoc.GetClientHeight(), 0));
}

// Line selection needs a style, a line-select cursor other than -1, and a bidi mode that is not
// right-to-left, because the left margin is the line zone.
bool TRVMouseController::LineSelectionPossible() {
  TRVStyle *style = FDoc.GetRVStyle();
  return style && style->LineSelectCursor != -1 && FDoc.GetBiDiMode() != rvbdRightToLeft;
}

// Adds the scroll offsets to turn the client point into document coordinates, then returns the
// first area in JumpList order that contains it. For example, X 10 with a horizontal offset of 100
// gives px 110, which lies inside an area with Left 100 and Width 20 (100..120). A non-negative
// OnlyId skips every other area, so the release can be tested against the area that was pressed.
int32_t TRVMouseController::JumpAt(int32_t X, int32_t Y, int32_t OnlyId) {
  const int32_t px = X + FDoc.GetHScrollOffset(), py = Y + FDoc.GetVScrollOffset();
  for (const TRVJumpInfo &j : FDoc.JumpList) {
    if (OnlyId >= 0 && j.JumpId != OnlyId) continue;
    if (px >= j.Left && px <= j.Left + j.Width && py >= j.Top && py <= j.Top + j.Height) return j.JumpId;
  }
  return -1;
}

// Finds the hover item again unless an item holds the mouse and the cached index is still in
// range. The item under the mouse then gets first say over the cursor. Failing that, an arrow over
// selected text shows that a drag can start there.
void TRVMouseController::ItemStep(uint32_t Shift, int32_t X, int32_t Y) {
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  // The item that holds the mouse keeps it as the hovered one.
  if (!FDoc.CoordCacheItem || FDoc.HoverDrawItem < 0 || FDoc.HoverDrawItem >= FDoc.DrawLines.Count())
    FDoc.HoverDrawItem = FHost.DrawItemAtPoint(X + hs, Y + vs);
  if (FDoc.HoverDrawItem < 0) {
    FHost.SetCursor(FDoc.GetNormalCursor());
    return;
  }
  const TRVDrawLineInfo &d = *FDoc.DrawLines[FDoc.HoverDrawItem];
  TCustomRVItemInfo *item = FDoc.ItemAt(d.ItemNo);
  // The point is passed relative to the draw item's top-left corner. A true result ends the step,
  // so the normal cursor is not set over it.
  if (item->UpdateItemHint(Shift, X + hs - d.Left, Y + vs - d.Top, &FDoc, d.ItemNo)) return;
  // A Shift press extends the selection instead of dragging, so Shift never gets the drag arrow.
  if (!(Shift & rvssShift) && FHost.CanStartDrag()) {
    int32_t di = -1, offs = 0;
    FHost.FindDrawItemAt(X + hs, Y + vs, di, offs);
    if (di >= 0 && FHost.IsDrawItemPosSelected(di, offs)) {
      FHost.SetCursor(rvcrArrow);
      return;
    }
  }
  FHost.SetCursor(FDoc.GetNormalCursor());
}

// The XOR overlay is erased before any redraw this move causes and drawn again at the new point
// afterwards, so the two never overlap.
void TRVMouseController::MouseMove(uint32_t Shift, int32_t X, int32_t Y) {
  if (!FDoc.GetRVStyle()) return;
  // The document is still marked as selecting but the left button is up, so the release was lost.
  // The selection ends here, and the word tracking that belongs to it ends with it.
  if ((FDoc.StateFlags & dsMouseSelecting) && !(Shift & rvssLeft)) {
    FDoc.StateFlags &= ~dsMouseSelecting;
    FHost.StopWordTracking();
  }
  FDoc.EraseXorOverlay();
  // An item that holds the mouse (a resize under way) gets the move alone.
  if (FDoc.CoordCacheItem) ItemStep(Shift, X, Y);
  else MoveSteps(Shift, X, Y);
  FDoc.MoveXorOverlay(X, Y);
}

// While selecting, the clamped document point extends the selection, and redraws happen only when
// the host reports a change. Afterwards the cursor is chosen in priority order: the line zone,
// then a hovered hyperlink, then the item under the mouse.
void TRVMouseController::MoveSteps(uint32_t Shift, int32_t X, int32_t Y) {
  TRVStyle *style = FDoc.GetRVStyle();
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  if (FDoc.StateFlags & dsMouseSelecting) {
    int32_t cx = X, cy = Y;
    Clamp(cx, cy);
    if (FDoc.StateFlags & dsLineSelecting) {
      // Line selection re-expands to whole lines on each change, so the selection never ends in
      // the middle of a line.
      if (FHost.ExtendLineSelectionTo(cx + hs, cy + vs)) {
        FHost.ExpandSelectionToLines(false);
        FHost.SelectionRedraw(false);
        FHost.Invalidate();
      }
    } else if (FHost.ExtendSelectionTo(cx + hs, cy + vs)) {
      FHost.SelectionRedraw(true);
      FHost.Invalidate();
    }
    // Runs even when the text selection did not change, because a drag inside a table can change
    // only the cells.
    if (!(FDoc.StateFlags & dsLineSelecting) && TrackCells(Shift, cx + hs, cy + vs)) FHost.Invalidate();
  }
  // The zone is the part of the document left of its left margin. It is not shown during a drag,
  // so the cursor does not flicker while selecting.
  const bool inLineZone = LineSelectionPossible() && !(FDoc.StateFlags & dsMouseSelecting) &&
                          X + hs < FDoc.GetLeftMargin() && (FDoc.GetOptions() & rvoAllowSelection);
  if (inLineZone) {
    FHost.SetCursor(style->LineSelectCursor);
    return;
  }
  if (FDoc.GetFlags() & rvflActiveJumps) {
    // A true result means a hyperlink is hovered and owns the cursor. Otherwise any previous hover
    // is cleared before the item step.
    if (FDoc.UpdateJumpHover(X, Y)) return;
    FDoc.ClearJumpHover();
  }
  ItemStep(Shift, X, Y);
}

void TRVMouseController::MouseDown(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y) {
  TRVStyle *style = FDoc.GetRVStyle();
  if (!style) return;
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  // A press starts afresh: an item that still held the mouse (its release was lost) lets go.
  FDoc.CoordCacheItem = nullptr;
  // The pressed draw item is recorded next to the hover item so that MouseUp can clear it when a
  // hyperlink press is released elsewhere.
  FDoc.HoverDrawItem = FHost.DrawItemAtPoint(X + hs, Y + vs);
  FDoc.PressedDrawItem = FDoc.HoverDrawItem;
  const bool dbl = (Shift & rvssDouble) != 0;
  int32_t itemNo = -1;
  TCustomRVItemInfo *item = nullptr;
  if (FDoc.HoverDrawItem < 0) {
    if (FDoc.GetOpenInplaceEditor()) FDoc.FreeInplaceEditor();
    if (!dbl) FHost.SetFocus();
  } else {
    const TRVDrawLineInfo &d = *FDoc.DrawLines[FDoc.HoverDrawItem];
    itemNo = d.ItemNo;
    item = FDoc.ItemAt(itemNo);
    // A press on any item other than the partly selected or chosen one drops the partial
    // selection, and the control takes the focus.
    if (item != FDoc.PartialSelItem && item != FDoc.GetChosenItem()) {
      FDoc.UnselectPartialItem(nullptr);
      if (!dbl) FHost.SetFocus();
    }
    // An open in-place editor closes unless the pressed item owns it.
    if (void *editor = FDoc.GetOpenInplaceEditor(); editor && !item->OwnsInplaceEditor(editor)) {
      FDoc.FreeInplaceEditor();
      if (!dbl) FHost.SetFocus();
    }
  }
  // A press elsewhere drops the cell selection of the table pressed before; a press on a
  // table (its cells or borders) lets the table choose its cells.
  TRVTableItemInfo *old = CellAnchorTable();
  auto *table = dynamic_cast<TRVTableItemInfo *>(item);
  // A press on a different table, a non-table item or empty space drops the old table's cell
  // selection.
  if (old && old != table) old->DeselectCells();
  FCellItemNo = table ? itemNo : -1;
  if (item) {
    const TRVDrawLineInfo &d = *FDoc.DrawLines[FDoc.HoverDrawItem];
    // The item may open an in-place editor or take the mouse through CoordCacheItem. Both are read
    // after this call.
    item->ItemMouseDown(Button, Shift, X + hs - d.Left, Y + vs - d.Top, itemNo, &FDoc);
  }
  const bool editorOpen = FDoc.GetOpenInplaceEditor() != nullptr;
  if (!editorOpen && FHost.HasMouseDownHandler()) FHost.DoRVMouseDown(Button, Shift, itemNo, X, Y);
  // The area under a left press is stored, or -1 when there is none. MouseUp fires the hyperlink
  // only if the release lands in the same area.
  if (Button == rvmbLeft && !editorOpen) FDoc.PressedJumpId = JumpAt(X, Y);
  if (FDoc.CoordCacheItem || editorOpen) {
    // The press belongs to the item holding the mouse or to the editor: the item is selected.
    if (FDoc.HoverDrawItem >= 0 && FDoc.HoverDrawItem < FDoc.DrawLines.Count()) {
      // Start and end are both set to offset 1 of the pressed draw item.
      FHost.SelectTo(FDoc.HoverDrawItem, 1, false);
      FHost.SelectionRedraw(true);
    }
    return;
  }
  if (Button != rvmbLeft) return;
  if (FDoc.StateFlags & WordSelectedByDblClick) return; // the press that follows a word double click
  TCustomRVData *root = FDoc.GetRootDocument();
  // The flag lives in the root document, so nested documents share it. While it is set, later
  // presses stop here.
  if (root->StateFlags & DragStartRequested) return;
  // In single-click mode the double-click event fires on the press itself.
  if ((FDoc.GetOptions() & rvoSingleClick) && FHost.HasDblClickHandler()) {
    std::string word;
    int32_t styleNo = -1;
    if (FHost.GetWordAt(X, Y, word, styleNo)) FHost.DoRVDblClick(word, styleNo);
  }
  if (!(FDoc.GetOptions() & rvoAllowSelection) || !(Shift & rvssLeft)) return;
  FDoc.StateFlags &= ~dsLineSelecting;
  FHost.DropEmptySelection();
  int32_t di = -1, offs = 0;
  FHost.FindDrawItemAt(X + hs, Y + vs, di, offs);
  const bool shift = (Shift & rvssShift) != 0;
  // A drag starts only on a plain press right of the margin, on a position inside the selection,
  // while no drag is under way and the host allows one. The drag begins later through
  // PostBeginDrag instead of inside this handler.
  if (!shift && X + hs >= FDoc.GetLeftMargin() && !(root->StateFlags & DragUnderWay) && di >= 0 &&
      FHost.IsDrawItemPosSelected(di, offs) && FHost.CanStartDrag()) {
    root->StateFlags |= DragStartRequested;
    FHost.PostBeginDrag();
    return;
  }
  // A fresh selection: a sub-document chosen by a search no longer holds it.
  // (Cells a table chose on this press keep their selection.)
  if (!shift && FDoc.GetChosenItem()) FDoc.UnassignChosenData(FDoc.GetChosenDocument());
  // Shift with an existing start keeps that start and moves the end, which extends the selection.
  // Otherwise the selection collapses at the pressed position.
  FHost.SelectTo(di, offs, shift && FHost.HasSelectionStart());
  if (di < 0) {
    FDoc.StateFlags &= ~dsMouseSelecting;
  } else {
    FDoc.StateFlags |= dsMouseSelecting;
    FHost.StopWordTracking();
    // A press in the left margin without Shift starts line-wise selection from the press, widened
    // to whole lines.
    if (LineSelectionPossible() && X + hs < FDoc.GetLeftMargin() && !shift) {
      FDoc.StateFlags |= dsLineSelecting;
      FHost.ExpandSelectionToLines(true);
    } else if (style->SelectionMode != rvsmChar) {
      FHost.StartWordTracking(style->SelectionMode, shift);
    }
  }
  FHost.SelectionRedraw(true);
  FHost.Invalidate();
}

// Returns null when the stored index is out of range or the item at it is no longer a table.
TRVTableItemInfo *TRVMouseController::CellAnchorTable() {
  // The item index is kept rather than the table: the document may have been cleared since.
  if (FCellItemNo < 0 || FCellItemNo >= FDoc.ItemCount()) return nullptr;
  return dynamic_cast<TRVTableItemInfo *>(FDoc.ItemAt(FCellItemNo));
}

// Returns the anchor table only while it reports selection bounds.
TRVTableItemInfo *TRVMouseController::CellSelectionTable() {
  TRVTableItemInfo *table = CellAnchorTable();
  int32_t r = 0, c = 0, rc = 0, cc = 0;
  return table && table->GetSelectionBounds(false, r, c, rc, cc) ? table : nullptr;
}

bool TRVMouseController::TrackCells(uint32_t Shift, int32_t X, int32_t Y) {
  // The table the press started in follows the drag over its cells, also while the pointer
  // is over a hyperlink (the item step is skipped then).
  TRVTableItemInfo *table = CellAnchorTable();
  // Only a table that marks itself as selecting with the mouse takes part, and only while the
  // point is over the table's first draw item.
  if (!table || !table->MouseSelecting) return false;
  const int32_t d = FDoc.FirstLineOfItem(table->GetItemIndex());
  if (d < 0 || FDoc.FindDrawItemAtPoint(X, Y) != d) return false;
  const int32_t rd = table->SelRowDelta, cd = table->SelColDelta;
  const TRVDrawLineInfo &dli = *FDoc.DrawLines[d];
  // The left-button bit is forced on so the table handles the move as a drag. Comparing the row
  // and column deltas shows whether the cells changed, so a SelColDelta going from 0 to 1 returns
  // true.
  table->UpdateItemHint(Shift | rvssLeft, X - dli.Left, Y - dli.Top, &FDoc, FCellItemNo);
  return rd != table->SelRowDelta || cd != table->SelColDelta;
}

void TRVMouseController::MouseUp(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y) {
  if (!FDoc.GetRVStyle()) return;
  // Read before this release changes anything. A drag that selected text across a hyperlink
  // therefore does not fire it.
  const bool hadSelection = FHost.HasSelection();
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  // The mark from a word double click lasts until the next release, unless an item holds the
  // mouse.
  if (!FDoc.CoordCacheItem) FDoc.StateFlags &= ~WordSelectedByDblClick;
  // The left release ends the selection: one last clamped extension, then the flags clear, the
  // hover item is found again, and the control redraws and reports the selection.
  if ((FDoc.StateFlags & dsMouseSelecting) && Button == rvmbLeft) {
    int32_t cx = X, cy = Y;
    Clamp(cx, cy);
    if (FDoc.StateFlags & dsLineSelecting) {
      if (FHost.ExtendLineSelectionTo(cx + hs, cy + vs)) FHost.ExpandSelectionToLines(false);
    } else {
      FHost.ExtendSelectionTo(cx + hs, cy + vs);
    }
    FDoc.StateFlags &= ~(dsMouseSelecting | dsLineSelecting);
    FHost.StopWordTracking();
    FDoc.HoverDrawItem = FHost.DrawItemAtPoint(X + hs, Y + vs);
    FHost.SelectionRedraw(true);
    FHost.Invalidate();
    FHost.DoSelect();
  } else if ((FDoc.GetOptions() & rvoRClickDeselects) && Button == rvmbRight) {
    int32_t di = -1, offs = 0;
    FHost.FindDrawItemAt(X + hs, Y + vs, di, offs);
    if (di >= 0 && FHost.IsOutsideSelection(di, offs)) {
      FHost.SelectTo(di, offs, false);
      FHost.SelectionRedraw(true);
      FHost.Invalidate();
      FHost.DoSelect();
    }
  }
  int32_t itemNo = -1;
  if (FDoc.HoverDrawItem >= 0 && FDoc.HoverDrawItem < FDoc.DrawLines.Count()) {
    const TRVDrawLineInfo &d = *FDoc.DrawLines[FDoc.HoverDrawItem];
    itemNo = d.ItemNo;
    FDoc.ItemAt(itemNo)->ItemMouseUp(Button, Shift, X + hs - d.Left, Y + vs - d.Top, itemNo, &FDoc);
  }
  // A left release anywhere ends the drag over the cells of the table it started in.
  if (Button == rvmbLeft)
    if (TRVTableItemInfo *table = CellAnchorTable()) table->EndMouseSelecting();
  // While an item holds the mouse, no control events fire.
  if (FDoc.CoordCacheItem) return;
  // A click (no selection made) on an item that reacts to the mouse focuses it.
  const bool selectionMade = FDoc.SelStartDrawItem >= 0 &&
                             (FDoc.SelStartDrawItem != FDoc.SelEndDrawItem || FDoc.SelStartOffset != FDoc.SelEndOffset);
  // Only a click that left no selection focuses an item. It also needs a root document that is a
  // TRVControlData with FocusOnClick, and an item whose style has the mouse-sensitive trait.
  if (itemNo >= 0 && itemNo < FDoc.ItemCount() && (Button == rvmbLeft || Button == rvmbRight) && !selectionMade) {
    auto *control = dynamic_cast<TRVControlData *>(FDoc.GetRootDocument());
    if (control && control->FocusOnClick && FDoc.ItemAt(itemNo)->QueryStyleTrait(rvstMouseSensitive, FDoc.GetRVStyle()))
      FHost.FocusItem(itemNo);
  }
  if (FHost.HasMouseUpHandler()) FHost.DoRVMouseUp(Button, Shift, itemNo, X, Y);
  if (Button == rvmbRight && FHost.HasRightClickHandler()) {
    std::string word;
    int32_t styleNo = -1;
    if (FHost.GetWordAt(X, Y, word, styleNo)) FHost.DoRVRightClick(word, styleNo, X, Y);
  }
  // A hyperlink fires only for a left release inside the pressed area, with a handler present and
  // no selection before the release. The area id is shifted by FirstJumpNo, so id 3 with
  // FirstJumpNo 10 calls DoJump(13). A release elsewhere forgets the press.
  if (Button == rvmbLeft && FDoc.PressedJumpId != -1 && FHost.HasJumpHandler() && !hadSelection) {
    if (JumpAt(X, Y, FDoc.PressedJumpId) != -1) {
      const int32_t id = FDoc.PressedJumpId;
      FDoc.PressedJumpId = -1;
      FHost.DoJump(FDoc.FirstJumpNo + id);
    } else {
      FDoc.PressedJumpId = -1;
      FDoc.PressedDrawItem = -1;
    }
  }
}

void TRVMouseController::DblClick(int32_t X, int32_t Y) {
  const TRVOptions opts = FDoc.GetOptions();
  // Nothing to do when word selection is off and the double-click event either already fired on
  // the press (single-click mode) or has no handler.
  if (!(opts & rvoDblClickSelectsWord) && ((opts & rvoSingleClick) || !FHost.HasDblClickHandler())) return;
  std::string word;
  int32_t styleNo = -1;
  if ((opts & rvoDblClickSelectsWord) && (opts & rvoAllowSelection)) {
    if (!FHost.SelectWordAt(X, Y, word, styleNo)) return;
    // Selecting stops so that the following moves do not extend the word selection. The mark set
    // below makes MouseDown return early until the next release clears it.
    FDoc.StateFlags &= ~dsMouseSelecting;
    FHost.Invalidate();
    if (FHost.HasDblClickHandler()) FHost.DoRVDblClick(word, styleNo);
    FDoc.StateFlags |= WordSelectedByDblClick;
    return;
  }
  if (FHost.HasDblClickHandler() && FHost.GetWordAt(X, Y, word, styleNo)) FHost.DoRVDblClick(word, styleNo);
}

// ---- the host over a formatted document ----

int32_t TRVDocumentMouseHost::DrawItemAtPoint(int32_t X, int32_t Y) { return Doc.FindDrawItemAtPoint(X, Y); }

void TRVDocumentMouseHost::FindDrawItemAt(int32_t X, int32_t Y, int32_t &DrawItemNo, int32_t &Offset) {
  Doc.FindDrawItemAt(X, Y, DrawItemNo, Offset, false);
}

bool TRVDocumentMouseHost::IsDrawItemPosSelected(int32_t DrawItemNo, int32_t Offset) {
  return Doc.IsDrawItemPosSelected(DrawItemNo, Offset);
}

// With no selection every position counts as outside. Pairs compare the draw item first and then
// the offset, so with a selection (2,5)-(4,0), (3,100) is inside and (4,1) is outside.
bool TRVDocumentMouseHost::IsOutsideSelection(int32_t DrawItemNo, int32_t Offset) {
  int32_t sd = -1, ed = -1, so = 0, eo = 0;
  Doc.GetSelectionDrawBounds(sd, ed, so, eo, true);
  if (sd < 0) return true;
  const std::pair<int32_t, int32_t> p{DrawItemNo, Offset};
  return p < std::make_pair(sd, so) || std::make_pair(ed, eo) < p;
}

bool TRVDocumentMouseHost::HasSelection() { return Doc.HasSelection(true, true); }
bool TRVDocumentMouseHost::HasSelectionStart() { return Doc.SelStartDrawItem >= 0; }

void TRVDocumentMouseHost::SelectTo(int32_t DrawItemNo, int32_t Offset, bool KeepStart) {
  Doc.SelEndDrawItem = DrawItemNo;
  Doc.SelEndOffset = Offset;
  if (!KeepStart) {
    Doc.SelStartDrawItem = DrawItemNo;
    Doc.SelStartOffset = Offset;
  }
}

bool TRVDocumentMouseHost::ExtendSelectionTo(int32_t X, int32_t Y) { return Doc.ExtendSelectionTo(X, Y); }

// Compares all four bounds before and after the document's call and reports whether any of them
// changed.
bool TRVDocumentMouseHost::ExtendLineSelectionTo(int32_t X, int32_t Y) {
  const int32_t s = Doc.SelStartDrawItem, so = Doc.SelStartOffset, e = Doc.SelEndDrawItem, eo = Doc.SelEndOffset;
  Doc.ExtendLineSelectionTo(X, Y);
  return s != Doc.SelStartDrawItem || so != Doc.SelStartOffset || e != Doc.SelEndDrawItem || eo != Doc.SelEndOffset;
}

void TRVDocumentMouseHost::ExpandSelectionToLines(bool FromStart) { Doc.ExpandSelectionToLines(FromStart); }

// The mode is not used here: tracking starts from the current selection end.
void TRVDocumentMouseHost::StartWordTracking(TRVSelectionMode, bool Shift) {
  Doc.StartSelecting(Doc.SelEndDrawItem, Doc.SelEndOffset, Shift);
}

void TRVDocumentMouseHost::StopWordTracking() { Doc.SelectingInfo.reset(); }

bool TRVDocumentMouseHost::GetWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) {
  TCustomRVFormattedData *doc = nullptr;
  int32_t offset = 0, itemNo = -1;
  return Doc.GetWordAt(X, Y, Word, doc, offset, itemNo, StyleNo);
}

// A non-text item (StyleNo < 0) is selected whole as offsets 0 to 1. A word is selected from its
// offset for its character count, so a five-character word at offset 3 gives 3 to 8. The call
// fails with no document, no item or an empty word.
bool TRVDocumentMouseHost::SelectWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) {
  TCustomRVFormattedData *doc = nullptr;
  int32_t offset = 0, itemNo = -1;
  if (!Doc.GetWordAt(X, Y, Word, doc, offset, itemNo, StyleNo) || !doc || itemNo < 0) return false;
  if (StyleNo < 0) {
    doc->SelectRange(itemNo, 0, itemNo, 1);
  } else {
    if (Word.empty()) return false;
    doc->SelectRange(itemNo, offset, itemNo, offset + TextCharCount(Word, doc->ItemAt(itemNo)->ItemOptions));
  }
  // A word in a cell: the cell holds the document's selection from now on.
  if (auto *cell = dynamic_cast<TRVTableCellData *>(doc)) cell->ChooseForSelection();
  return true;
}

void TRVDocumentMouseHost::Invalidate() { Doc.InvalidateOwnerControl(); }
void TRVDocumentMouseHost::SelectionRedraw(bool OnlySelection) { Doc.DoSelectionRedraw(OnlySelection); }
void TRVDocumentMouseHost::DoSelect() { Doc.DoSelect(); }
