// Arbitrary bytes as a style collection block of RVF: the first byte picks the collection
// (text, paragraph or list styles) and the form (hex text or binary), the rest is the block.
// Reading must end with a result, never crash, hang or allocate beyond the input. List
// styles that were read then number a few markers, so their format strings meet the marker
// formatter, and every collection read is written back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  static constexpr int Kinds[] = {1, 2, 4};
  const int kind = Kinds[Data[0] % 3];
  const bool binary = (Data[0] & 0x80) != 0;
  const std::string_view payload(reinterpret_cast<const char *>(Data + 1), Size - 1);

  TRVStyle style;
  uint32_t warnings = 0;
  std::unique_ptr<TCustomRVInfos> result;
  if (!ReadStyleCollection(style, kind, payload, binary, rvf_sInsertMerge, warnings, result) || !result) return 0;
  (void)WriteStyleCollection(*result);

  if (auto *lists = dynamic_cast<TRVListInfos *>(result.get())) {
    style.SetListStyles(*lists);
    std::vector<std::unique_ptr<TRVMarkerItemInfo>> own;
    TRVMarkerList markers;
    for (int32_t listNo = 0; listNo < 3; ++listNo)
      for (int32_t level : {0, 1, 2, 1, 300, 0})
        own.push_back(TRVMarkerItemInfo::CreateForList(nullptr, listNo, level, 1, false));
    for (auto &m : own) markers.Add(m.get());
    for (int32_t i = 0; i < markers.Count(); ++i) markers.Renumber(i, &style);
  }
  return 0;
}
