// libFuzzer target: arbitrary bytes imported as RTF into a document (styles added as needed,
// tables included), the document written as RTF and as RVF, and both read back. Import and
// writing must end with a result, never crash or read outside the document.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVTable.h"

namespace {
struct TImported {
  TRVStyle Style;
  TRVRootData Doc{&Style};
  TRVRTFReaderProperties Props;
  TImported() {
    Style.SetName("RVStyle1");
    Props.PixelsPerInch = 96;
    Props.TextStyleMode = rvrsAddIfNeeded;
    Props.ParaStyleMode = rvrsAddIfNeeded;
    Props.UnicodeMode = rvruOnlyUnicode;
    Doc.RTFReadProperties = &Props;
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const bool registered = (RegisterTableClasses(), true);
  (void)registered;
  TImported d;
  TReadOnlyMemoryStream in(Data, Size);
  d.Doc.ImportRtf(in);
  TMemoryStream rtf;
  SaveRtfToStream(d.Doc, rtf);
  {
    TImported again;
    TReadOnlyMemoryStream back(rtf.View());
    again.Doc.ImportRtf(back);
  }
  d.Doc.SetRVFOptions(d.Doc.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles);
  TMemoryStream rvf;
  if (d.Doc.SaveRvf(rvf, false, nullptr, nullptr, clNone)) {
    TRVStyle style;
    TRVRootData doc(&style);
    TReadOnlyMemoryStream back(rvf.View());
    TColor color = clNone;
    doc.LoadRvf(back, color, nullptr, nullptr);
  }
  return 0;
}
