#include "richdoc/view/RVMouse.h"

#include <algorithm>

#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVControlData.h"
#include "richdoc/view/RVTable.h"

void TRVMouseController::Clamp(int32_t &X, int32_t &Y) {
  if (FDoc.GetFlags() & NoClampFlag) return;
  X = std::clamp(X, 0, std::max(FDoc.GetClientWidth(), 0));
  Y = std::clamp(Y, 0, std::max(FDoc.GetClientHeight(), 0));
}

bool TRVMouseController::LineSelectionPossible() {
  TRVStyle *style = FDoc.GetRVStyle();
  return style && style->LineSelectCursor != -1 && FDoc.GetBiDiMode() != rvbdRightToLeft;
}

int32_t TRVMouseController::JumpAt(int32_t X, int32_t Y, int32_t OnlyId) {
  const int32_t px = X + FDoc.GetHScrollOffset(), py = Y + FDoc.GetVScrollOffset();
  for (const TRVJumpInfo &j : FDoc.JumpList) {
    if (OnlyId >= 0 && j.JumpId != OnlyId) continue;
    if (px >= j.Left && px <= j.Left + j.Width && py >= j.Top && py <= j.Top + j.Height) return j.JumpId;
  }
  return -1;
}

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
  if (item->UpdateItemHint(X + hs - d.Left, Y + vs - d.Top, &FDoc, d.ItemNo)) return;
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

void TRVMouseController::MouseMove(uint32_t Shift, int32_t X, int32_t Y) {
  if (!FDoc.GetRVStyle()) return;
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

void TRVMouseController::MoveSteps(uint32_t Shift, int32_t X, int32_t Y) {
  TRVStyle *style = FDoc.GetRVStyle();
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  if (FDoc.StateFlags & dsMouseSelecting) {
    int32_t cx = X, cy = Y;
    Clamp(cx, cy);
    if (FDoc.StateFlags & dsLineSelecting) {
      if (FHost.ExtendLineSelectionTo(cx + hs, cy + vs)) {
        FHost.ExpandSelectionToLines(false);
        FHost.SelectionRedraw(false);
        FHost.Invalidate();
      }
    } else if (FHost.ExtendSelectionTo(cx + hs, cy + vs)) {
      FHost.SelectionRedraw(true);
      FHost.Invalidate();
    }
    if (!(FDoc.StateFlags & dsLineSelecting) && TrackCells(cx + hs, cy + vs)) FHost.Invalidate();
  }
  const bool inLineZone = LineSelectionPossible() && !(FDoc.StateFlags & dsMouseSelecting) &&
                          X + hs < FDoc.GetLeftMargin() && (FDoc.GetOptions() & rvoAllowSelection);
  if (inLineZone) {
    FHost.SetCursor(style->LineSelectCursor);
    return;
  }
  if (FDoc.GetFlags() & rvflActiveJumps) {
    if (FDoc.UpdateJumpHover(X, Y)) return;
    FDoc.ClearJumpHover();
  }
  ItemStep(Shift, X, Y);
}

void TRVMouseController::MouseDown(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y) {
  TRVStyle *style = FDoc.GetRVStyle();
  if (!style) return;
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  FDoc.HoverDrawItem = FHost.DrawItemAtPoint(X + hs, Y + vs);
  FDoc.PressedDrawItem = FDoc.HoverDrawItem;
  const bool dbl = (Shift & rvssDouble) != 0;
  int32_t itemNo = -1;
  if (FDoc.HoverDrawItem < 0) {
    if (FDoc.GetOpenInplaceEditor()) FDoc.FreeInplaceEditor();
    if (!dbl) FHost.SetFocus();
  } else {
    const TRVDrawLineInfo &d = *FDoc.DrawLines[FDoc.HoverDrawItem];
    itemNo = d.ItemNo;
    const int32_t ix = X + hs - d.Left, iy = Y + vs - d.Top;
    TCustomRVItemInfo *item = FDoc.ItemAt(itemNo);
    if (item != FDoc.PartialSelItem && item != FDoc.GetChosenItem()) {
      FDoc.UnselectPartialItem(nullptr);
      if (!dbl) FHost.SetFocus();
    }
    if (void *editor = FDoc.GetOpenInplaceEditor(); editor && !item->OwnsInplaceEditor(editor)) {
      FDoc.FreeInplaceEditor();
      if (!dbl) FHost.SetFocus();
    }
    item->ItemMouseDown(static_cast<uint8_t>(Button), Shift, ix, iy, itemNo, &FDoc);
  }
  const bool editorOpen = FDoc.GetOpenInplaceEditor() != nullptr;
  if (!editorOpen && FHost.HasMouseDownHandler()) FHost.DoRVMouseDown(Button, Shift, itemNo, X, Y);
  if (Button == rvmbLeft && !editorOpen) FDoc.PressedJumpId = JumpAt(X, Y);
  if (FDoc.CoordCacheItem || editorOpen) {
    // The press belongs to the item holding the mouse or to the editor: the item is selected.
    if (FDoc.HoverDrawItem >= 0 && FDoc.HoverDrawItem < FDoc.DrawLines.Count()) {
      FHost.SelectTo(FDoc.HoverDrawItem, 1, false);
      FHost.SelectionRedraw(true);
    }
    return;
  }
  if (Button != rvmbLeft) return;
  if (FDoc.StateFlags & WordSelectedByDblClick) return; // the press that follows a word double click
  TCustomRVData *root = FDoc.GetRootDocument();
  if (root->StateFlags & DragStartRequested) return;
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
  if (!shift && X + hs >= FDoc.GetLeftMargin() && !(root->StateFlags & DragUnderWay) && di >= 0 &&
      FHost.IsDrawItemPosSelected(di, offs) && FHost.CanStartDrag()) {
    root->StateFlags |= DragStartRequested;
    FHost.PostBeginDrag();
    return;
  }
  // A fresh selection: a sub-document chosen by a search no longer holds it.
  if (!shift) FDoc.UnselectPartialItem(nullptr);
  FHost.SelectTo(di, offs, shift && FHost.HasSelectionStart());
  if (!shift) StartCellTracking(X + hs, Y + vs);
  if (di < 0) {
    FDoc.StateFlags &= ~dsMouseSelecting;
  } else {
    FDoc.StateFlags |= dsMouseSelecting;
    FHost.StopWordTracking();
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

TRVTableItemInfo *TRVMouseController::TableCellAt(int32_t X, int32_t Y, int32_t &ItemNo, int32_t &Row,
                                                  int32_t &Col) {
  ItemNo = Row = Col = -1;
  const int32_t d = FDoc.FindDrawItemAtPoint(X, Y);
  if (d < 0 || d >= FDoc.DrawLines.Count()) return nullptr;
  const TRVDrawLineInfo &dli = *FDoc.DrawLines[d];
  auto *table = dynamic_cast<TRVTableItemInfo *>(FDoc.ItemAt(dli.ItemNo));
  if (!table || !table->GetCellAt(X - dli.Left, Y - dli.Top, Row, Col)) return nullptr;
  ItemNo = dli.ItemNo;
  return table;
}

TRVTableItemInfo *TRVMouseController::CellAnchorTable() {
  // The item index is kept rather than the table: the document may have been cleared since.
  if (FCellItemNo < 0 || FCellItemNo >= FDoc.ItemCount()) return nullptr;
  return dynamic_cast<TRVTableItemInfo *>(FDoc.ItemAt(FCellItemNo));
}

TRVTableItemInfo *TRVMouseController::CellSelectionTable() {
  TRVTableItemInfo *table = CellAnchorTable();
  int32_t r = 0, c = 0, rc = 0, cc = 0;
  return table && table->GetSelectionBounds(false, r, c, rc, cc) ? table : nullptr;
}

void TRVMouseController::StartCellTracking(int32_t X, int32_t Y) {
  if (TRVTableItemInfo *old = CellAnchorTable()) old->DeselectCells();
  TableCellAt(X, Y, FCellItemNo, FCellRow, FCellCol);
}

bool TRVMouseController::TrackCells(int32_t X, int32_t Y) {
  TRVTableItemInfo *table = CellAnchorTable();
  if (!table) return false;
  int32_t item = -1, row = -1, col = -1;
  if (TableCellAt(X, Y, item, row, col) != table) return false;
  // The drag leaves the anchor cell: the selection becomes one of whole cells.
  if (!table->MouseSelecting) {
    if (row == FCellRow && col == FCellCol) return false;
    if (!table->StartCellSelection(FCellRow, FCellCol)) return false;
  }
  table->ExtendCellSelection(row, col);
  return true;
}

void TRVMouseController::MouseUp(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y) {
  if (!FDoc.GetRVStyle()) return;
  const bool hadSelection = FHost.HasSelection();
  const int32_t hs = FDoc.GetHScrollOffset(), vs = FDoc.GetVScrollOffset();
  if (!FDoc.CoordCacheItem) FDoc.StateFlags &= ~WordSelectedByDblClick;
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
    FDoc.ItemAt(itemNo)->ItemMouseUp(static_cast<uint8_t>(Button), Shift, X + hs - d.Left, Y + vs - d.Top, itemNo,
                                     &FDoc);
  }
  if (FDoc.CoordCacheItem) return;
  // A click (no selection made) on an item that reacts to the mouse focuses it.
  const bool selectionMade = FDoc.SelStartDrawItem >= 0 && (FDoc.SelStartDrawItem != FDoc.SelEndDrawItem ||
                                                            FDoc.SelStartOffset != FDoc.SelEndOffset);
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
  if (!(opts & rvoDblClickSelectsWord) && ((opts & rvoSingleClick) || !FHost.HasDblClickHandler())) return;
  std::string word;
  int32_t styleNo = -1;
  if ((opts & rvoDblClickSelectsWord) && (opts & rvoAllowSelection)) {
    if (!FHost.SelectWordAt(X, Y, word, styleNo)) return;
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

bool TRVDocumentMouseHost::ExtendLineSelectionTo(int32_t X, int32_t Y) {
  const int32_t s = Doc.SelStartDrawItem, so = Doc.SelStartOffset, e = Doc.SelEndDrawItem, eo = Doc.SelEndOffset;
  Doc.ExtendLineSelectionTo(X, Y);
  return s != Doc.SelStartDrawItem || so != Doc.SelStartOffset || e != Doc.SelEndDrawItem || eo != Doc.SelEndOffset;
}

void TRVDocumentMouseHost::ExpandSelectionToLines(bool FromStart) { Doc.ExpandSelectionToLines(FromStart); }

void TRVDocumentMouseHost::StartWordTracking(TRVSelectionMode, bool Shift) {
  Doc.StartSelecting(Doc.SelEndDrawItem, Doc.SelEndOffset, Shift);
}

void TRVDocumentMouseHost::StopWordTracking() { Doc.SelectingInfo.reset(); }

bool TRVDocumentMouseHost::GetWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) {
  TCustomRVFormattedData *doc = nullptr;
  int32_t offset = 0, itemNo = -1;
  return Doc.GetWordAt(X, Y, Word, doc, offset, itemNo, StyleNo);
}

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
  return true;
}

void TRVDocumentMouseHost::Invalidate() { Doc.InvalidateOwnerControl(); }
void TRVDocumentMouseHost::SelectionRedraw(bool OnlySelection) { Doc.DoSelectionRedraw(OnlySelection); }
void TRVDocumentMouseHost::DoSelect() { Doc.DoSelect(); }
