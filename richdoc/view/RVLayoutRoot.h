#pragma once
// A formatted document that is its own root, with fixed margins, a client area and a
// canvas given by its owner: what tools and tests format without a viewer control. It
// keeps a vertical scroll position in pixels and can take a vertical scroll bar of a given
// width out of its client area when the document is taller than the client height.
#include "richdoc/view/RVControlData.h"

class TRVLayoutRootData : public TRVControlData {
public:
  TRVLayoutRootData(TRVStyle *Style, TCanvas *Canvas) : Style(Style), Canvas(Canvas) {}
  TRVStyle *Style;
  TCanvas *Canvas;
  uint32_t Flags = rvflViewerDefault;
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  int32_t LeftMargin = 5, RightMargin = 5, TopMargin = 5, BottomMargin = 5;
  int32_t MinTextWidth = 0, MaxTextWidth = 0;
  int32_t Width = 400, Height = 300; // the control's size
  int32_t VScrollBarWidth = 0;       // 0: no vertical scroll bar ever
  int32_t VSmallStep = 10;
  int32_t VScrollPos = 0; // pixels
  bool VScrollVisible = false;
  TRVBackground *Background = nullptr; // not owned
  TColor BackgroundColor = clWindow;
  bool Focused = false;
  int32_t ScrollRangeX = 0, ScrollRangeY = 0; // as last handed over (units for Y)

  uint32_t GetFlags() override { return Flags; }
  void SetFlags(uint32_t Value) override { Flags = Value; }
  TRVStyle *GetRVStyle() override { return Style; }
  TRVBiDiMode GetBiDiMode() override { return BiDiMode; }
  TCanvas *GetCanvas() override { return Canvas; }
  int32_t GetAreaWidth() override { return GetClientWidth(); }
  int32_t GetLeftMargin() override { return LeftMargin; }
  int32_t GetRightMargin() override { return RightMargin; }
  int32_t GetTopMargin() override { return TopMargin; }
  int32_t GetBottomMargin() override { return BottomMargin; }
  int32_t GetMinTextWidth() override { return MinTextWidth; }
  int32_t GetMaxTextWidth() override { return MaxTextWidth; }
  int32_t GetClientWidth() override { return Width - (VScrollVisible ? VScrollBarWidth : 0); }
  int32_t GetClientHeight() override { return Height; }
  void AdjustScrollBars(int32_t DocWidth, int32_t ADocHeight, bool UpdateH) override;
  void AdjustVSmallStep() override;
  int32_t GetVScrollOffset() override { return VScrollPos; }
  void ScrollToY(int32_t Y, bool) override { VScrollPos = Y < 0 ? 0 : Y; }
  void ScrollToX(int32_t) override {}
  int32_t GetVSmallStep() override { return VSmallStep; }
  TRVBackground *GetBackground() override { return Background; }
  TColor GetBackgroundColor() override { return BackgroundColor; }
  bool HasFocusInChain() override { return Focused; }
  // The sub-document holding the selection (a cell where a search found its text).
  TCustomRVData *ChosenDocument = nullptr;
  TCustomRVItemInfo *ChosenItem = nullptr;
  TCustomRVData *GetChosenDocument() override { return ChosenDocument; }
  TCustomRVItemInfo *GetChosenItem() override { return ChosenItem; }
  void AssignChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item) override {
    RecordChosenData(SubDocument, Item, ChosenDocument, ChosenItem);
  }
  void UnassignChosenData(TCustomRVData *SubDocument) override {
    ReleaseChosenData(SubDocument, ChosenDocument, ChosenItem);
  }
  // Formats the whole document for the current size.
  void Format() { FormatLines(false, true, false, 0, Canvas, false, true, false); }
};
