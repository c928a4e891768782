// libFuzzer target: arbitrary bytes read as RVF and formatted on the fixed-metrics canvas at
// a width taken from the first byte. Formatting must end, keep every draw item inside its
// item's text, and give the same lines a second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char *>(Data) + 1, Size - 1);
  TRVStyle style;
  TTestCanvas canvas;
  TRVLayoutRootData doc(&style, &canvas);
  doc.Width = 1 + Data[0] * 3;
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  doc.LoadRvf(s, color, nullptr, nullptr);
  doc.Format();
  const int32_t lines = doc.DrawLines.Count();
  const int32_t height = doc.DocHeight;
  for (int32_t i = 0; i < lines; ++i) {
    const TRVDrawLineInfo *d = doc.DrawLines[i];
    if (!d || d->ItemNo < 0 || d->ItemNo >= doc.ItemCount()) std::abort();
    if (doc.ItemAt(d->ItemNo)->IsText() &&
        (d->Offset < 1 || d->Length < 0 || d->Offset - 1 + d->Length > doc.ItemLength(d->ItemNo)))
      std::abort();
  }
  doc.Format();
  if (doc.DrawLines.Count() != lines || doc.DocHeight != height) std::abort();
  return 0;
}
