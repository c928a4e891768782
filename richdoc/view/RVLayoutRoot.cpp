// A formatted document that is its own root, for tools and tests that lay out without a viewer:
// its scroll range, and a vertical bar taken out of the client area when the text is too tall.
#include "richdoc/view/RVLayoutRoot.h"

void TRVLayoutRootData::AdjustScrollBars(int32_t DocWidth, int32_t ADocHeight, bool UpdateH) {
  if (UpdateH) ScrollRangeX = DocWidth;
  const int32_t step = VSmallStep > 0 ? VSmallStep : 1;
  ScrollRangeY = static_cast<int32_t>((static_cast<int64_t>(ADocHeight) + step - 1) / step);
  if (VScrollBarWidth > 0) VScrollVisible = ADocHeight > Height;
}

void TRVLayoutRootData::AdjustVSmallStep() {
  if (VScrollVisible && DocHeight / VSmallStep > 32000) {
    VSmallStep = DocHeight / 32000;
    if (DocHeight / VSmallStep > 32000) ++VSmallStep;
  } else if (VSmallStep > 10 && DocHeight / 10 <= 32000) {
    VSmallStep = 10;
  }
}
