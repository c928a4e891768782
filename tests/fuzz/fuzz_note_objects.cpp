// Arbitrary bytes through the readers of the note controls: the first byte picks the reader
// (blob, doodle pixel data, Flash movie, or a whole component stream of one of the four
// controls, which reads nested RVF documents too). Reading must end normally or with an
// EReadError, never crash, hang or allocate beyond the input; a control that was read writes
// a stream that reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "noteobjects/EmbeddedStreams.h"
#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "platform/vclstream/Filer.h"

namespace {
template <class T>
void ReadAndWrite(TStream &S) {
  T c;
  TReader r(S);
  r.ReadRootComponent(c);
  TMemoryStream out;
  {
    TWriter w(out);
    w.WriteRootComponent(c);
  }
  // What was read is written so that it reads back.
  T again;
  TReadOnlyMemoryStream back(out.View());
  TReader r2(back);
  try {
    r2.ReadRootComponent(again);
  } catch (const EReadError &) {
    __builtin_trap();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const bool registered = (RegisterNoteObjectClasses(), true);
  (void)registered;
  if (Size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char *>(Data) + 1, Size - 1);
  TReadOnlyMemoryStream s(bytes);
  try {
    switch (Data[0] % 7) {
    case 0: TEmbeddedControlBlob::Read(s); break;
    case 1: {
      TBitmap32 b;
      int32_t w = 0, h = 0;
      TDoodlePixelData::Read(s, b, w, h);
      break;
    }
    case 2: {
      TZerbFlashInner f;
      f.ReadMovie(s);
      break;
    }
    case 3: ReadAndWrite<TZerbRVAnnotate>(s); break;
    case 4: ReadAndWrite<TZerbRVE>(s); break;
    case 5: ReadAndWrite<TZerbPaint>(s); break;
    default: ReadAndWrite<TZerbFlashInner>(s); break;
    }
  } catch (const EReadError &) {
  }
  return 0;
}
