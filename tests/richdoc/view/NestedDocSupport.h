#pragma once
// Plain (unformatted) documents with table-like items whose cells are documents, for the
// linear-position and word-walking tests.
#include <memory>
#include <string>
#include <vector>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

namespace nesteddoc {

// A cell: a document whose parent is the document holding the grid item.
class TCellDoc : public TCustomRVData {
public:
  TCustomRVData *Parent = nullptr;
  TCustomRVItemInfo *Owner = nullptr;
  uint32_t Flags = 0;
  uint32_t GetFlags() override { return Flags; }
  void SetFlags(uint32_t V) override { Flags = V; }
  TCustomRVData *GetParentDocument() override { return Parent; }
  TCustomRVData *GetRootDocument() override { return Parent->GetRootDocument(); }
  void GetParentInfo(int32_t &ItemNo, const TRVSubDocLocation *&Location) override {
    ItemNo = Parent->IndexOfItem(Owner);
    Location = nullptr;
  }
  void AddText(const std::string &Text, int32_t ParaNo = 0, int32_t StyleNo = 0) {
    AddTextRaw(Text, StyleNo, {}, ParaNo);
  }
};

// A full-line item whose cells are visited in order through GetSubDocument.
class TGridItem : public TRVFullLineItemInfo {
public:
  explicit TGridItem(TCustomRVData *RVData) : TRVFullLineItemInfo(RVData), FParent(RVData) { StyleNo = StyleNoTable; }
  std::vector<std::unique_ptr<TCellDoc>> Cells;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override {
    return std::make_unique<TGridItem>(RVData);
  }
  TCellDoc &AddCell() {
    Cells.push_back(std::make_unique<TCellDoc>());
    Cells.back()->Parent = FParent;
    Cells.back()->Owner = this;
    return *Cells.back();
  }
  TCustomRVData *GetSubDocument(int32_t &State) override {
    const size_t idx = static_cast<size_t>(State);
    if (idx >= Cells.size()) {
      State = 0;
      return nullptr;
    }
    State = idx + 1 < Cells.size() ? static_cast<int32_t>(idx + 1) : 0;
    return Cells[idx].get();
  }

private:
  TCustomRVData *FParent;
};

// Adds a grid item to Doc (starting a line) and returns it.
inline TGridItem &AddGrid(TCustomRVData &Doc) {
  auto g = std::make_unique<TGridItem>(&Doc);
  g->ParaNo = 0;
  TGridItem &ref = *g;
  Doc.AddItem("", std::move(g));
  return ref;
}

// Adds a one-character non-text item (a box) or a tab; ParaNo -1 continues the line.
inline void AddBox(TCustomRVData &Doc, int32_t ParaNo) {
  auto b = std::make_unique<TRVBulletItemInfo>(&Doc);
  b->ParaNo = ParaNo;
  Doc.AddItem("", std::move(b));
}
inline void AddTab(TCustomRVData &Doc, int32_t ParaNo) {
  auto t = std::make_unique<TRVTabItemInfo>(&Doc);
  t->ParaNo = ParaNo;
  Doc.AddItem("", std::move(t));
}

} // namespace nesteddoc
