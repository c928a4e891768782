// Metafile playback on arbitrary bytes: the first byte picks how the rest is wrapped (as it
// is, behind a WMF header, or behind an EMF header), the player draws onto the test canvas,
// and the canvas is left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gfx/Metafile.h"
#include "platform/gfx/TestCanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  std::string Bytes;
  switch (Data[0] % 3) {
  case 1: Bytes = std::string("\x01\x00\x09\x00\x00\x03\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00", 18); break;
  case 2: {
    // An EMF header of 88 bytes with a 100 x 100 frame on a 10-pixels-a-millimetre device.
    Bytes.assign(88, '\0');
    const uint32_t Values[22] = {1,       88, 0, 0, 99, 99, 0, 0,    1000, 1000, 0x464D4520u,
                                 0x10000, 0,  0, 8, 0,  0,  0, 1000, 1000, 100,  100};
    for (int i = 0; i < 22; ++i)
      for (int k = 0; k < 4; ++k) Bytes[4 * i + k] = static_cast<char>(Values[i] >> (8 * k));
    break;
  }
  default: break;
  }
  Bytes.append(reinterpret_cast<const char *>(Data + 1), Size - 1);
  TTestCanvas Canvas;
  plat::PlayMetafile(Canvas, {0, 0, 64, 48}, Bytes);
  if (Canvas.HasClip() || Canvas.SaveDC() != 1) std::abort();
  return 0;
}
