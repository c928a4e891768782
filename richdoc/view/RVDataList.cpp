// Sub-documents of items such as table cells: formatted documents without a control of their
// own, which ask their parent document for what a control would answer.
#include "richdoc/view/RVDataList.h"

TRVDataList::~TRVDataList() = default;

TRVItemFormattedData *TRVDataList::Add(std::unique_ptr<TRVItemFormattedData> Item) {
  // The owner is set before the item is stored, because the item's GetFlags and GetParentDocument
  // answer through this list. The list keeps ownership and returns a plain pointer.
  Item->OwnerList = this;
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

// Flags come from the owning list's DocumentFlags, so setting them on one sub-document is refused
// with an exception.
void TRVItemFormattedData::SetFlags(uint32_t) { throw ERichPaneError(errRVItemFormattedDataNotSupported); }

TCustomRVData *TRVItemFormattedData::GetRootDocument() {
  TCustomRVData *p = GetParentDocument();
  // Climbs the parent documents; the first one without a parent is the root.
  return p ? p->GetRootDocument() : this;
}

TCustomRVData *TRVItemFormattedData::GetOuterRootDocument() {
  TCustomRVData *p = GetOuterParentDocument();
  return p ? p->GetOuterRootDocument() : this;
}

std::string TRVItemFormattedData::GetJumpUrl(int32_t ItemNo) {
  TCustomRVData *root = GetRootDocument();
  // A document that is its own root has no viewer above it to ask, so it gives an empty URL.
  return root && root != this ? root->GetJumpUrl(ItemNo) : std::string();
}

void TRVItemFormattedData::ScrollRectIntoView(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  auto *root = dynamic_cast<TCustomRVFormattedData *>(GetRootDocument());
  if (!root || root == this) return;
  int32_t ox = 0, oy = 0;
  GetOrigin(ox, oy);
  // Example: with origin (20, 100), a rectangle at (5, 7) is passed to the root as (25, 107).
  root->ScrollRectIntoView(X + ox, Y + oy, Width, Height);
}

bool TRVItemFormattedData::HasFocusInChain() {
  auto *root = dynamic_cast<TCustomRVFormattedData *>(GetRootDocument());
  return root && root != this && root->HasFocusInChain();
}

TCursor TRVItemFormattedData::GetNormalCursor() {
  auto *root = dynamic_cast<TCustomRVFormattedData *>(GetRootDocument());
  // Gives cursor 0 when there is no other root to ask.
  return root && root != this ? root->GetNormalCursor() : 0;
}
