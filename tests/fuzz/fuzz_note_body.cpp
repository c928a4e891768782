// libFuzzer target: decoding compressed note bodies, into another stream and in place.
// A body that does not decode must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Compress_Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string body(reinterpret_cast<const char *>(Data), Size);
  TReadOnlyMemoryStream src(body);
  TMemoryStream dest;
  if (!DecompressNoteStream(&src, dest) && dest.ToString() != body) std::abort();

  TMemoryStream inPlace(body);
  if (!DecompressNoteStream(&inPlace, inPlace) && inPlace.ToString() != body) std::abort();
  return 0;
}
