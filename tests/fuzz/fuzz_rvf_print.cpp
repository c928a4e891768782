// libFuzzer target: arbitrary bytes read as RVF, copied into a print job, formatted for pages
// whose size comes from the first two bytes, and the first and last pages drawn on the
// fixed-metrics canvas. Page splitting must end, cover the draw items in order and draw
// without reading outside the printed copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/view/RVLayoutRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char *>(Data) + 2, Size - 2);
  TRVStyle style;
  TTestCanvas canvas;
  TRVLayoutRootData doc(&style, &canvas);
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  if (!doc.LoadRvf(s, color, nullptr, nullptr)) return 0;
  TRVPrint print;
  print.LeftMarginMM = print.TopMarginMM = print.RightMarginMM = print.BottomMarginMM = Data[1] % 4;
  if (!print.AssignSource(doc, style)) return 0;
  TTestCanvas printer(96, {2000, 2000});
  const int32_t pages = print.FormatPages(printer, 20 + Data[0] * 4, 20 + Data[1] * 4);
  if (pages != print.PagesCount()) std::abort();
  const int32_t lines = print.Document()->DrawLines.Count();
  int32_t next = 0;
  for (const TRVPrintPage &p : print.Pages()) {
    // A page starts where the previous ended, or on the same draw item when that is split.
    if (p.FirstDrawItem < 0 || p.LastDrawItem >= lines || p.FirstDrawItem > p.LastDrawItem || p.FirstDrawItem > next ||
        p.FirstDrawItem < next - 1)
      std::abort();
    next = p.LastDrawItem + 1;
  }
  if (pages > 0) {
    print.DrawPage(1, printer);
    printer.ClearRecords();
    print.DrawPage(pages, printer);
  }
  return 0;
}
