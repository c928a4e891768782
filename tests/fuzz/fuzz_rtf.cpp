// libFuzzer target: arbitrary bytes read as RTF with every handler attached. The reader must
// answer with a result code, never crash, and its run positions must stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  TRVRTFReader reader;
  reader.PixelsPerInch = 96;
  auto checkPos = [](TRVRTFPosition P) {
    if (P > rtf_ts_NewPara) std::abort();
  };
  reader.OnNewText = [&](TRVRTFReader &, const std::string &, TRVRTFPosition P) { checkPos(P); };
  reader.OnNewUnicodeText = [&](TRVRTFReader &, const std::u16string &, TRVRTFPosition P) { checkPos(P); };
  reader.OnNewPicture = [&](TRVRTFReader &, TRVRTFPicture *, std::unique_ptr<TGraphic> &G, TRVRTFPosition P,
                            const std::string &, bool &Inserted) {
    checkPos(P);
    Inserted = G != nullptr;
  };
  reader.OnNewObject = [&](TRVRTFReader &, TRVRTFObject &, TRVRTFPosition P, bool &Inserted) {
    checkPos(P);
    Inserted = (Size & 1) != 0;
  };
  reader.OnTable = [](TRVRTFReader &R, TRVRTFTableEventKind) {
    if (R.TableLevel() < 0 || R.TableLevel() > RVRTF_MaxTableNesting) std::abort();
  };
  reader.OnUpdateMarker = [](TRVRTFReader &) {};
  reader.OnHeaderFooter = [](TRVRTFReader &, TRVRTFHeaderFooterType, bool, bool &Supported) { Supported = true; };
  TReadOnlyMemoryStream s(Data, Size);
  const TRVRTFErrorCode r = reader.ParseStream(s);
  if (r > rtf_ec_Aborted) std::abort();
  return 0;
}
