#pragma once
// Documents for the formatter tests: a style sheet whose text style 0 has the test canvas
// metrics h 20 (ascent 16, descent 4, advance 10, external leading 1), a layout root of
// client width 100 with 5-pixel margins, boxes of fixed size, and a one-line-per-draw-item
// listing of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace viewtest {

// An inline box: W x H pixels, D of them below the baseline when baseline-aligned.
class TTestBoxItem : public TRVRectItemInfo {
public:
  TTestBoxItem(TCustomRVData *RVData, int32_t AW, int32_t AH, int32_t AD = 0)
      : TRVRectItemInfo(RVData), W(AW), H(AH), D(AD) {
    StyleNo = StyleNoPicture;
  }
  int32_t W, H, D;
  int32_t PlacedX = -1, PlacedY = -1; // the last SetDrawPosition
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override {
    return std::make_unique<TTestBoxItem>(RVData, W, H, D);
  }
  void SetDrawPosition(int32_t Left, int32_t Top, bool) override {
    PlacedX = Left;
    PlacedY = Top;
  }
  int32_t GetWidth() const override { return W; }
  int32_t GetHeight() const override { return H; }
  void MeasureItem(TRVDrawLineInfo &, int32_t, bool, TCanvas &, TCustomRVData *, const TRVDeviceScale *,
                   int32_t &XOffset, int32_t &Descent) override {
    XOffset = 0;
    Descent = D;
  }
};

// A full-line block of W x H pixels (the shape of a table).
class TTestBlockItem : public TRVFullLineItemInfo {
public:
  TTestBlockItem(TCustomRVData *RVData, int32_t AW, int32_t AH) : TRVFullLineItemInfo(RVData), W(AW), H(AH) {
    StyleNo = StyleNoTable;
  }
  int32_t W, H;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override {
    return std::make_unique<TTestBlockItem>(RVData, W, H);
  }
  int32_t GetWidth() const override { return W; }
  int32_t GetHeight() const override { return H; }
};

struct TDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TDoc() {
    Style.TextStyles()->ItemAt(0)->Size = 15; // -> height 20 at 96 ppi
    D.Width = 100;
    D.Height = 1000;
  }
  TParaInfo &Para(int32_t N) {
    while (Style.ParaStyles()->Count() <= N) Style.ParaStyles()->AddItem();
    return *Style.ParaStyles()->Items(N);
  }
  TFontInfo &Text(int32_t N) {
    while (Style.TextStyles()->Count() <= N) Style.TextStyles()->AddItem()->Size = 15;
    return *Style.TextStyles()->Items(N);
  }
  // ParaNo -1 continues the paragraph.
  void Add(const std::string &Text, int32_t ParaNo = 0, int32_t StyleNo = 0) {
    D.AddTextRaw(Text, StyleNo, {}, ParaNo);
  }
  void AddW(const std::u16string &Text, int32_t ParaNo, int32_t StyleNo) {
    D.AddTextRaw(WideToRawBytes(Text), StyleNo, {}, ParaNo);
  }
  template <class T>
  T &AddItem(std::unique_ptr<T> Item, int32_t ParaNo) {
    T &ref = *Item;
    Item->ParaNo = ParaNo;
    D.AddItem("", std::move(Item));
    return ref;
  }
  TTestBoxItem &AddBox(int32_t W, int32_t H, int32_t Desc = 0, int32_t ParaNo = -1) {
    return AddItem(std::make_unique<TTestBoxItem>(&D, W, H, Desc), ParaNo);
  }
  void AddTab(int32_t ParaNo = -1) {
    auto t = std::make_unique<TRVTabItemInfo>(&D);
    AddItem(std::move(t), ParaNo);
  }
  std::vector<std::string> Format() {
    D.Format();
    return Lines();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> r;
    for (int32_t i = 0; i < D.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo *d = D.DrawLines[i];
      std::string s = std::to_string(i) + " item=" + std::to_string(d->ItemNo) + " off=" + std::to_string(d->Offset) +
                      " len=" + std::to_string(d->Length) + " x=" + std::to_string(d->Left) +
                      " y=" + std::to_string(d->Top) + " w=" + std::to_string(d->Width) +
                      " h=" + std::to_string(d->Height);
      if (d->StartsLine) s += " line";
      if (d->SpaceExtra) s += " extra=" + std::to_string(d->SpaceExtra);
      if (d->LineGap) s += " gap=" + std::to_string(d->LineGap);
      r.push_back(s);
    }
    r.push_back("height " + std::to_string(D.DocHeight));
    return r;
  }
};

// The sample "planting.rvf" (tables, nested ones too) loaded and formatted 600 pixels wide.
struct TPlantingDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TPlantingDoc() {
    Style.SetName("RVStyle1");
    RegisterTableClasses();
    TMemoryStream s(plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf"));
    TColor c = clNone;
    EXPECT_TRUE(D.LoadRvf(s, c, nullptr, nullptr));
    D.Width = 600;
    D.Format();
    D.Height = std::max(D.DocHeight, 1);
  }
};

} // namespace viewtest
