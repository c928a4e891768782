#pragma once
// Sub-documents of items (table cells): formatted documents without a control of their
// own, kept in lists that give them their flags and their parent document.
#include <cstdint>
#include <memory>
#include <vector>

#include "richdoc/view/CRVFData.h"

class TRVItemFormattedData;
class TRVTableRow;

inline constexpr const char *errRVItemFormattedDataNotSupported =
    "This method is not supported for TRVItemFormattedData";

// An owning list of sub-documents.
class TRVDataList {
public:
  TRVDataList() = default;
  virtual ~TRVDataList();
  uint16_t DocumentFlags = rvflSubDocument;
  virtual TCustomRVData *GetParentDocument() { return nullptr; }
  // The list as a table row, or null (cells ask this often: cheaper than a dynamic cast).
  virtual TRVTableRow *AsTableRow() { return nullptr; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TRVItemFormattedData *Items(int32_t I) const { return FItems[static_cast<size_t>(I)].get(); }
  TRVItemFormattedData *Add(std::unique_ptr<TRVItemFormattedData> Item);

private:
  std::vector<std::unique_ptr<TRVItemFormattedData>> FItems;
};

class TRVItemFormattedData : public TCustomRVFormattedData {
public:
  explicit TRVItemFormattedData(TRVDataList *AOwnerList) : OwnerList(AOwnerList) {}
  TRVDataList *OwnerList;

  uint32_t GetFlags() override { return OwnerList ? OwnerList->DocumentFlags : rvflSubDocument; }
  void SetFlags(uint32_t) override;
  TCustomRVData *GetParentDocument() override { return OwnerList ? OwnerList->GetParentDocument() : nullptr; }
  TCustomRVData *GetOuterParentDocument() override { return GetParentDocument(); }
  // Control actions of a nested document reach the viewer through the document that holds
  // it, with the holding item's index.
  void ControlAction(int32_t ControlActionCode, int32_t ItemNo, TControl *Control) override {
    int32_t holder = -1;
    const TRVSubDocLocation *location = nullptr;
    GetParentInfo(holder, location);
    if (TCustomRVData *parent = GetParentDocument()) parent->ControlAction(ControlActionCode, holder, Control);
  }
  TCustomRVData *GetRootDocument() override;
  TCustomRVData *GetOuterRootDocument() override;
  int32_t GetAreaWidth() override { return 0; }
  int32_t GetLeftMargin() override { return 0; }
  int32_t GetRightMargin() override { return 0; }
  int32_t GetTopMargin() override { return 0; }
  int32_t GetBottomMargin() override { return 0; }
  int32_t GetMinTextWidth() override { return 0; }
  int32_t GetMaxTextWidth() override { return 0; }
  int32_t GetVSmallStep() override { return 0; }
  // The width it is formatted for and its height belong to the owning item.
  int32_t GetClientWidth() override { return FAvailWidth; }
  int32_t GetClientHeight() override { return 0; }
  void AdjustScrollBars(int32_t, int32_t, bool) override {}
  void AdjustVSmallStep() override {}
  void ScrollToY(int32_t, bool) override {}
  void ScrollToX(int32_t) override {}
  TRVBackground *GetBackground() override { return nullptr; }
  TColor GetBackgroundColor() override { return clNone; }
  int32_t GetFirstVisibleItem() override { return 0; }
  int32_t GetLastVisibleItem() override { return ItemCount() - 1; }
  std::string GetJumpUrl(int32_t ItemNo) override;
  // Asked of the root document, the rectangle moved by this document's origin.
  void ScrollRectIntoView(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  TCursor GetNormalCursor() override;
  // A sub-document shows its selection in the focused colours while its viewer has the focus.
  bool HasFocusInChain() override;
  // The owning item sets the width the document is laid out for.
  void SetAvailableWidth(int32_t Width) { FAvailWidth = Width; }

private:
  int32_t FAvailWidth = 0;
};
