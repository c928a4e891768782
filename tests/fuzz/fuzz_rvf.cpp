// libFuzzer target: arbitrary bytes read as RVF into a fresh document. Whatever the read
// answers, the document must stay consistent: UTF-16 items have even lengths, and what
// was read can be written, read again to as many items, and written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  TRVStyle style;
  TRVRootData doc(&style);
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  doc.LoadRvf(s, color, nullptr, nullptr);
  for (int32_t i = 0; i < doc.ItemCount(); ++i)
    if ((doc.ItemAt(i)->ItemOptions & rifUnicode) && doc.ItemRawText(i).size() % 2 != 0) std::abort();
  TMemoryStream out;
  if (!doc.SaveRvf(out, false, nullptr, nullptr, clNone)) return 0;
  TRVRootData again(&style);
  TReadOnlyMemoryStream back(out.View());
  if (!again.LoadRvf(back, color, nullptr, nullptr) || again.ItemCount() != doc.ItemCount()) std::abort();
  TMemoryStream out2;
  if (!again.SaveRvf(out2, false, nullptr, nullptr, clNone) || out2.View() != out.View()) std::abort();
  return 0;
}
