// Hyperlink areas outside a formatting pass, the hover state that follows the mouse over
// them, and the checkpoint positions and visibility reports.
#include <algorithm>

#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/CRVFData.h"

namespace {

constexpr const char *errNilParameter = "Parameter can't be NIL";
constexpr const char *errNotFormatted = "RichPane must be formatted for this operation";

// The formatted root of Doc when it is another document, else null.
TCustomRVFormattedData *FormattedRoot(TCustomRVFormattedData &Doc) {
  // Null when this is itself the root, so the forwarding methods below never call themselves.
  auto *root = dynamic_cast<TCustomRVFormattedData *>(Doc.GetRootDocument());
  return root && root != &Doc ? root : nullptr;
}

} // namespace

// Draw items of one hyperlink item get one id. Example: JumpBase 10, item 3 wrapped over two draw
// items, then item 5 gives ids 10, 10, 11, and JumpBase ends at 12. Areas are appended to the
// list, which is not cleared here.
void TCustomRVFormattedData::BuildJumpList(int32_t &JumpBase, std::vector<TRVJumpInfo> *List) {
  TRVStyle *style = GetRVStyle();
  if (!style) return;
  // With no list given, the document's own JumpList is filled.
  std::vector<TRVJumpInfo> &list = List ? *List : JumpList;
  NextJumpId = 0;
  int32_t lastItem = -1;
  for (int32_t d = 0; d < DrawLines.Count(); ++d) {
    const TRVDrawLineInfo &dli = *DrawLines[d];
    TCustomRVItemInfo *item = ItemAt(dli.ItemNo);
    if (item->QueryStyleTrait(rvstJump, style)) {
      TRVJumpInfo j;
      j.Left = dli.Left;
      j.Top = dli.Top;
      j.Width = dli.Width;
      j.Height = dli.Height;
      // The draw items of one wrapped hyperlink share its number.
      j.JumpId = JumpBase + NextJumpId - (dli.ItemNo == lastItem ? 1 : 0);
      j.Document = this;
      j.DrawItemNo = d;
      // The item keeps the shared id for lookups outside this list.
      item->JumpId = j.JumpId;
      if (item->IsText()) {
        const int32_t styleNo = ResolveStyleNo(item);
        // A text hyperlink takes its cursor from its text style; other items supply their own.
        j.Cursor = static_cast<int16_t>(style->TextStyles()->ItemAt(styleNo)->JumpCursor);
      } else {
        j.Cursor = static_cast<int16_t>(item->GetJumpCursor(*style));
      }
      list.push_back(j);
      if (dli.ItemNo != lastItem) {
        ++NextJumpId;
        lastItem = dli.ItemNo;
      }
    }
  }
  // The next document continues the numbering after this one.
  JumpBase += NextJumpId;
}

void TCustomRVFormattedData::ClearJumpList() {
  JumpList.clear();
  ResetHover();
}

// The hover may belong to another document, whose state is cleared first and whose leave is
// reported as -1. This document's own hover and pressed ids are always cleared.
void TCustomRVFormattedData::ResetHover() {
  if (HoverDocument) {
    HoverDocument->StateFlags &= ~dsHoverDrawn;
    HoverDocument->HoverJumpId = -1;
    HoverDocument->PressedJumpId = -1;
    DoJumpHover(-1);
  }
  StateFlags &= ~dsHoverDrawn;
  HoverJumpId = -1;
  PressedJumpId = -1;
  HoverDocument = nullptr;
}

void TCustomRVFormattedData::InvalidateJump(int32_t JumpId) {
  TRVStyle *style = GetRVStyle();
  // FullRedraw repaints the whole control. Otherwise each area with this id is turned into client
  // coordinates and widened by 5 on every side. Example: area 100, 200, 50 by 20 with vertical
  // scroll 150 gives 95, 45, 60 by 30.
  if (style && style->FullRedraw) {
    InvalidateOwnerControl();
  } else {
    const int32_t h = GetHScrollOffset(), v = GetVScrollOffset();
    for (const TRVJumpInfo &j : JumpList)
      if (j.JumpId == JumpId) InvalidateClientRect(Bounds(j.Left - h - 5, j.Top - v - 5, j.Width + 10, j.Height + 10));
  }
  UpdateOwnerControl();
}

void TCustomRVFormattedData::MouseLeave() {
  if (!(GetFlags() & rvflActiveJumps)) return;
  // Read before ResetHover clears it, so the old area can still be repainted.
  const int32_t old = HoverDocument ? HoverDocument->HoverJumpId : -1;
  ResetHover();
  if (old != -1) InvalidateJump(old);
}

bool TCustomRVFormattedData::UpdateJumpHover(int32_t X, int32_t Y) {
  // The row under the mouse is laid out first, so the areas there exist.
  if (!RangeLaidOut(Y + GetVScrollOffset(), Y + GetVScrollOffset() + 1)) CompleteFormat();
  const int32_t px = X + GetHScrollOffset(), py = Y + GetVScrollOffset();
  auto it = std::find_if(JumpList.begin(), JumpList.end(), [&](const TRVJumpInfo &j) {
    return px >= j.Left && px < j.Left + j.Width && py >= j.Top && py < j.Top + j.Height;
  });
  // Outside every area the hover state is left as it was.
  if (it == JumpList.end()) return false;
  const TRVJumpInfo &j = *it;
  SetControlCursor(j.Cursor);
  // The hover event is sent only when the id changes, offset by FirstJumpNo.
  if (!HoverDocument || HoverDocument->HoverJumpId != j.JumpId) DoJumpHover(FirstJumpNo + j.JumpId);
  // A different area that was drawn highlighted is repainted plain.
  if (HoverDocument && (HoverDocument->StateFlags & dsHoverDrawn) && HoverDocument->HoverJumpId != j.JumpId) {
    HoverDocument->StateFlags &= ~dsHoverDrawn;
    InvalidateJump(HoverDocument->HoverJumpId);
  }
  TCustomRVFormattedData &doc = *j.Document;
  doc.HoverJumpId = j.JumpId;
  const int32_t itemNo = doc.DrawLines[j.DrawItemNo]->ItemNo;
  TCustomRVItemInfo *item = doc.ItemAt(itemNo);
  item->UpdateItemHint(0, px - j.Left, py - j.Top, &doc, itemNo);
  HoverDocument = &doc;
  // An area already drawn highlighted is not repainted again.
  if (doc.StateFlags & dsHoverDrawn) return true;
  if (item->QueryStyleTrait(rvstHoverRedraw, GetRVStyle())) {
    doc.StateFlags |= dsHoverDrawn;
    InvalidateJump(j.JumpId);
  }
  return true;
}

// Unlike ResetHover, the pressed id is kept, and the old area is repainted only if it was drawn
// highlighted.
void TCustomRVFormattedData::ClearJumpHover() {
  if (!HoverDocument) return;
  TCustomRVFormattedData *old = HoverDocument;
  const int32_t oldId = old->HoverJumpId;
  const bool drawn = (old->StateFlags & dsHoverDrawn) != 0;
  old->StateFlags &= ~dsHoverDrawn;
  old->HoverJumpId = -1;
  HoverDocument = nullptr;
  if (drawn && oldId != -1) InvalidateJump(oldId);
  DoJumpHover(-1);
}

void TCustomRVFormattedData::LocateJump(int32_t JumpId, TCustomRVData *&Document, int32_t &ItemNo) {
  // The chosen inner document is asked first; its answer wins when it finds the id.
  if (auto *chosen = dynamic_cast<TCustomRVFormattedData *>(GetChosenDocument())) {
    chosen->LocateJump(JumpId, Document, ItemNo);
    if (ItemNo >= 0) return;
  }
  Document = nullptr;
  ItemNo = -1;
  for (const TRVJumpInfo &j : JumpList)
    if (j.JumpId == JumpId - FirstJumpNo) {
      Document = j.Document;
      ItemNo = j.Document->DrawLines[j.DrawItemNo]->ItemNo;
      return;
    }
}

int32_t TCustomRVFormattedData::CheckpointTop(const TRVCPInfo *Checkpoint) {
  if (!Checkpoint) throw ERichPaneError(errNilParameter);
  CompleteFormat(); // a place in the whole document
  // The pending checkpoint is placed at the document's full height.
  if (Checkpoint == PendingCP.get()) return DocHeight;
  if (Checkpoint->OwnerItem && Checkpoint->OwnerItem->DrawItemNo >= 0 &&
      Checkpoint->OwnerItem->DrawItemNo < DrawLines.Count())
    return DrawLines[Checkpoint->OwnerItem->DrawItemNo]->Top;
  throw ERichPaneError(errNotFormatted);
}

void TCustomRVFormattedData::CheckCheckpointVisibility() {
  const TCPEventKind kind = GetCPEventKind();
  if (!IsCheckpointVisibleAssigned() || kind == cpeNone) return;
  CompleteFormat(); // checkpoints above and below the view are compared with it
  const int32_t v = GetVScrollOffset();
  const int32_t b = v + GetClientHeight();
  auto report = [&](TRVCPInfo *CP) {
    LastVisibleCheckpoint = CP;
    DoCheckpointVisible(CP);
  };
  // The y of a checkpoint; false when its item has no draw item.
  auto yOf = [&](const TRVCPInfo *CP, int32_t &Y) {
    if (!CP->OwnerItem || CP->OwnerItem->DrawItemNo < 0 || CP->OwnerItem->DrawItemNo >= DrawLines.Count()) return false;
    Y = DrawLines[CP->OwnerItem->DrawItemNo]->Top;
    return true;
  };
  TRVCPInfo *endCP = PendingCP.get();
  const bool endVisible = endCP && endCP->RaiseEvent && DocHeight < b;
  // Checkpoints are visited in document order, skipping those that raise no event; one without a
  // draw item ends the check. The first one at or below the view top decides. Example: checkpoints
  // at 0, 500 and 1200 with the view from 600 to 900: the first is at 1200, below the view, so
  // cpeWhenVisible reports null, and the other kind reports the one at 500.
  for (TRVCPInfo *cp = CPHead; cp; cp = cp->CPNext) {
    if (!cp->RaiseEvent) continue;
    int32_t y = 0;
    if (!yOf(cp, y)) return;
    if (y < v) continue;
    if (kind == cpeWhenVisible) {
      if (y <= b) {
        // Events are sent only when the answer differs from the last one reported.
        if (cp != LastVisibleCheckpoint) report(cp);
      } else if (LastVisibleCheckpoint) {
        report(nullptr);
      }
      return;
    }
    TRVCPInfo *candidate = cp;
    if (y > b) {
      candidate = nullptr;
      for (TRVCPInfo *p = cp->CPPrev; p; p = p->CPPrev)
        if (p->RaiseEvent) {
          candidate = p;
          break;
        }
      if (!candidate) return;
    }
    if (candidate != LastVisibleCheckpoint) report(candidate);
    return;
  }
  // Every checkpoint lies above the band.
  if (endVisible) {
    if (endCP != LastVisibleCheckpoint) report(endCP);
    return;
  }
  if (kind == cpeWhenVisible) {
    if (LastVisibleCheckpoint) report(nullptr);
    return;
  }
  // Otherwise the last checkpoint that raises events, which lies above the view, is reported.
  for (TRVCPInfo *p = CPTail; p; p = p->CPPrev)
    if (p->RaiseEvent) {
      if (p != LastVisibleCheckpoint) report(p);
      return;
    }
}

// Each method below forwards to the formatted root; without one it does nothing or returns null,
// false or cpeNone.
void TCustomRVFormattedData::SetControlCursor(TCursor Cursor) {
  if (auto *root = FormattedRoot(*this)) root->SetControlCursor(Cursor);
}
void TCustomRVFormattedData::DoJumpHover(int32_t Id) {
  if (auto *root = FormattedRoot(*this)) root->DoJumpHover(Id);
}
void *TCustomRVFormattedData::GetOpenInplaceEditor() {
  auto *root = FormattedRoot(*this);
  return root ? root->GetOpenInplaceEditor() : nullptr;
}
void TCustomRVFormattedData::FreeInplaceEditor() {
  if (auto *root = FormattedRoot(*this)) root->FreeInplaceEditor();
}
bool TCustomRVFormattedData::IsCheckpointVisibleAssigned() {
  auto *root = FormattedRoot(*this);
  return root && root->IsCheckpointVisibleAssigned();
}
TCPEventKind TCustomRVFormattedData::GetCPEventKind() {
  auto *root = FormattedRoot(*this);
  return root ? root->GetCPEventKind() : cpeNone;
}
void TCustomRVFormattedData::DoCheckpointVisible(TRVCPInfo *Checkpoint) {
  if (auto *root = FormattedRoot(*this)) root->DoCheckpointVisible(Checkpoint);
}
