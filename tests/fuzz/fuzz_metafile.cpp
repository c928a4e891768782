// Metafile playback on arbitrary bytes: the first byte picks how the rest is wrapped (as it
// is, behind a WMF header, behind an EMF header, or as an EMF carried in a WMF's comment, its
// checksum made right), the player draws onto the test canvas, and the canvas is left as it was.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gfx/Metafile.h"
#include "platform/gfx/TestCanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  std::string Bytes;
  auto Put = [&](std::string &S, uint32_t V, int Size) {
    for (int k = 0; k < Size; ++k) S.push_back(static_cast<char>(V >> (8 * k)));
  };
  switch (Data[0] % 4) {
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
  case 3: {
    // A WMF of one comment carrying the rest as an EMF (when it is one), then the end record.
    const std::string Emf(reinterpret_cast<const char *>(Data + 1), std::min<std::size_t>(Size - 1, 60000));
    std::string Rec;
    Put(Rec, static_cast<uint32_t>((44 + Emf.size() + 1) / 2), 4);
    Put(Rec, 0x0626, 2);
    Put(Rec, 15, 2);
    Put(Rec, static_cast<uint32_t>(34 + Emf.size()), 2);
    for (uint32_t V : {0x43464D57u, 1u, 0x10000u}) Put(Rec, V, 4);
    Put(Rec, 0, 2); // checksum, set below
    for (uint32_t V : {0u, 1u, static_cast<uint32_t>(Emf.size()), 0u, static_cast<uint32_t>(Emf.size())})
      Put(Rec, V, 4);
    Rec += Emf;
    if (Rec.size() % 2) Rec.push_back('\0');
    Put(Rec, 3, 4);
    Put(Rec, 0, 2);
    Put(Bytes, 1, 2);
    Put(Bytes, 9, 2);
    Put(Bytes, 0x300, 2);
    Put(Bytes, static_cast<uint32_t>((18 + Rec.size()) / 2), 4);
    Put(Bytes, 8, 2);
    Put(Bytes, 0, 4);
    Put(Bytes, 0, 2);
    Bytes += Rec;
    uint32_t Sum = 0;
    for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2)
      Sum += static_cast<uint8_t>(Bytes[i]) | static_cast<uint8_t>(Bytes[i + 1]) << 8;
    const uint32_t Check = (0x10000 - (Sum & 0xFFFF)) & 0xFFFF;
    Bytes[18 + 22] = static_cast<char>(Check & 0xFF);
    Bytes[18 + 23] = static_cast<char>(Check >> 8);
    TTestCanvas Canvas;
    plat::PlayMetafile(Canvas, {0, 0, 64, 48}, Bytes);
    if (Canvas.HasClip() || Canvas.SaveDC() != 1) std::abort();
    return 0;
  }
  default: break;
  }
  Bytes.append(reinterpret_cast<const char *>(Data + 1), Size - 1);
  TTestCanvas Canvas;
  plat::PlayMetafile(Canvas, {0, 0, 64, 48}, Bytes);
  if (Canvas.HasClip() || Canvas.SaveDC() != 1) std::abort();
  return 0;
}
