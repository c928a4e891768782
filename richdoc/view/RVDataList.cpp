#include "richdoc/view/RVDataList.h"

TRVDataList::~TRVDataList() = default;

TRVItemFormattedData *TRVDataList::Add(std::unique_ptr<TRVItemFormattedData> Item) {
  Item->OwnerList = this;
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

void TRVItemFormattedData::SetFlags(uint32_t) { throw ERichPaneError(errRVItemFormattedDataNotSupported); }

TCustomRVData *TRVItemFormattedData::GetRootDocument() {
  TCustomRVData *p = GetParentDocument();
  return p ? p->GetRootDocument() : this;
}

TCustomRVData *TRVItemFormattedData::GetOuterRootDocument() {
  TCustomRVData *p = GetOuterParentDocument();
  return p ? p->GetOuterRootDocument() : this;
}

std::string TRVItemFormattedData::GetJumpUrl(int32_t ItemNo) {
  TCustomRVData *root = GetRootDocument();
  return root && root != this ? root->GetJumpUrl(ItemNo) : std::string();
}
