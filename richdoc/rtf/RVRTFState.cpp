// Reset, copy and finalising rules of the RTF reader's property records.
#include "richdoc/rtf/RVRTFState.h"

#include <algorithm>
#include <limits>

void TRVRTFCharProperties::Reset(int32_t DefFontIndex, int32_t DefLanguage) {
  *this = TRVRTFCharProperties();
  // Starts from the type's defaults, then takes the reader's default font and language in place of
  // the zero defaults.
  FontIndex = DefFontIndex;
  Language = DefLanguage;
}

void TRVRTFCharProperties::Assign(const TRVRTFCharProperties &Source) {
  // The language and symbol font are kept aside before the whole-record copy overwrites them and
  // put back after it.
  const int32_t lang = Language;
  std::string symbolFont = std::move(FontName);
  *this = Source;
  Language = lang;
  FontName = std::move(symbolFont);
}

TRVRTFTab &TRVRTFParaProperties::PendingTab() {
  // Mut copies the list first when a saved group state still shares it, so tab keywords here leave
  // the enclosing groups' tabs untouched.
  TRVRTFTabList &tabs = Tabs.Mut();
  if (tabs.empty()) tabs.emplace_back();
  return tabs.back();
}

void TRVRTFParaProperties::Finalize() {
  // Zeroing Shading after mixing keeps a second Finalize from mixing the colour again.
  if (Shading != 0) {
    Color = RVRTFMixShading(Color, ForeColor, Shading);
    Shading = 0;
  }
  // TabsReady makes the tab clean-up run once per state, so a later call cannot pop a real tab.
  if (!TabsReady) {
    if (Tabs && !Tabs->empty()) {
      TRVRTFTabList &tabs = Tabs.Mut();
      tabs.pop_back(); // the pending tab
      std::erase_if(tabs, [](const TRVRTFTab &t) { return t.IsListTab; });
    }
    TabsReady = true;
  }
}

void TRVRTFRowProperties::Reset() {
  *this = TRVRTFRowProperties();
  // This spare cell gathers the keywords of the cell being described; FinalizeCells drops it at
  // the row's end.
  Cells.emplace_back();
  NeedShading = true;
  SpareCell = true;
}

void TRVRTFRowProperties::FinalizeCells() {
  if (SpareCell && !Cells.empty()) Cells.pop_back();
  if (NeedShading)
    for (TRVRTFCellProperties &c : Cells)
      if (c.Shading > 0) {
        c.Color = RVRTFMixShading(c.Color, c.ForeColor, c.Shading);
        c.Shading = 0;
      }
  // Clearing both flags keeps a second call from dropping a real cell or mixing shading twice.
  SpareCell = false;
  NeedShading = false;
}

void TRVRTFReaderState::RestoreFrom(const TRVRTFReaderState &Saved) {
  DefLanguage = Saved.DefLanguage;
  CharProps.Assign(Saved.CharProps);
  ParaProps = Saved.ParaProps;
  SectProps = Saved.SectProps;
  DocProps = Saved.DocProps;
  RowProps = Saved.RowProps;
  BorderTarget = Saved.BorderTarget;
  Dest = Saved.Dest;
  Mode = Saved.Mode;
  HFType = Saved.HFType;
  UCLength = Saved.UCLength;
}

TColor RVRTFMixShading(TColor Back, TColor Pattern, int32_t Shading) {
  const int32_t sh = std::clamp<int32_t>(Shading, 0, 10000);
  const TColor b = Back == clNone ? clWhite : ColorToRGB(Back);
  const TColor p = Pattern == clNone ? clWhite : ColorToRGB(Pattern);
  // Division truncates: Shading 2500 with a white back and a black pattern gives 255*7500/10000 =
  // 191 per channel.
  auto mix = [sh](int32_t x, int32_t y) { return static_cast<uint8_t>((x * (10000 - sh) + y * sh) / 10000); };
  return RGB(mix(GetRValue(b), GetRValue(p)), mix(GetGValue(b), GetGValue(p)), mix(GetBValue(b), GetBValue(p)));
}

int32_t RVRTFRoundDiv(int64_t Num, int64_t Den) {
  if (Den == 0) return 0;
  if (Den < 0) {
    Num = -Num;
    Den = -Den;
  }
  int64_t q = Num / Den, r = Num % Den;
  // Division truncates toward zero, so a negative remainder is moved up: -5/2 gives q -2, r -1,
  // then q -3, r 1, and the tie rounds to the even -2; 5/2 rounds to 2.
  if (r < 0) {
    --q;
    r += Den;
  }
  // Now Num = q * Den + r with 0 <= r < Den.
  if (2 * r > Den || (2 * r == Den && (q & 1) != 0)) ++q;
  return static_cast<int32_t>(
      std::clamp<int64_t>(q, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
