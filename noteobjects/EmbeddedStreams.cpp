// Length-prefixed blobs, doodle pixel data and embedded RVF documents.
#include "noteobjects/EmbeddedStreams.h"

#include <cstring>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"

void TEmbeddedControlBlob::Write(TStream &Stream, const std::function<void(TStream &)> &WritePayload) {
  // Example: the length is at position 100 and the payload writes 20 bytes, so Position() is 124
  // and n = 124 - 100 - 4 = 20. That 20 is written at 100, and the stream returns to 124. The
  // stream must be seekable.
  const int64_t p = Stream.Position();
  Stream.WriteInt32(0);
  WritePayload(Stream);
  const int64_t n = Stream.Position() - p - 4;
  // When this raises, the stream is left at the end of the payload and the length field still
  // holds the placeholder 0.
  if (n > INT32_MAX) throw EWriteError(SEmbeddedBlobDamaged);
  Stream.SetPosition(p);
  Stream.WriteInt32(static_cast<int32_t>(n));
  Stream.SetPosition(p + n + 4);
}

void TEmbeddedControlBlob::WriteBytes(TStream &Stream, std::string_view Payload) {
  Write(Stream, [Payload](TStream &S) { S.WriteBytes(Payload); });
}

std::string TEmbeddedControlBlob::Read(TStream &Stream) {
  // Four bytes are needed for the length itself before anything can be read.
  if (Stream.Remaining() < 4) throw EReadError(SEmbeddedBlobDamaged);
  const int32_t n = Stream.ReadInt32();
  // The length is checked against what is left after the length field. Example: 10 bytes left
  // before the read leaves 6, so N up to 6 passes and 7 raises.
  if (n < 0 || n > Stream.Remaining()) throw EReadError(SEmbeddedBlobDamaged);
  return Stream.ReadBytes(static_cast<std::size_t>(n));
}

void TDoodlePixelData::Write(TStream &Stream, const TBitmap32 &Bitmap, int32_t Width, int32_t Height) {
  if (Bitmap.Empty()) {
    // An empty picture keeps the sizes it was read with (one side may be 0).
    Stream.WriteInt32(Width);
    Stream.WriteInt32(Height);
    return;
  }
  Stream.WriteInt32(Bitmap.Width());
  Stream.WriteInt32(Bitmap.Height());
  // The pixels are written row by row from the top. The reader rebuilds each one from four bytes,
  // lowest byte first.
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint32_t *row = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x) Stream.WriteUInt32(row[x]);
  }
}

void TDoodlePixelData::Read(TStream &Stream, TBitmap32 &Bitmap, int32_t &Width, int32_t &Height) {
  if (Stream.Remaining() < 8) throw EReadError(SDoodleDataDamaged);
  const int32_t w = Stream.ReadInt32(), h = Stream.ReadInt32();
  // The MaxSide cap keeps w * h * 4 below about 4.3e9, which the int64 product below holds without
  // overflow.
  if (w < 0 || h < 0 || w > MaxSide || h > MaxSide) throw EReadError(SDoodleDataDamaged);
  const int64_t bytes = int64_t(w) * h * 4;
  // The pixel bytes are checked before the bitmap is allocated, so damaged sizes cannot make a
  // large allocation. Example: 100 x 100 needs 40000 bytes left.
  if (bytes > Stream.Remaining()) throw EReadError(SDoodleDataDamaged);
  TBitmap32 b(w, h);
  // When a side is 0, the bitmap is empty and bytes is 0, so no pixel bytes are read.
  if (!b.Empty())
    for (int32_t y = 0; y < h; ++y) {
      const std::string row = Stream.ReadBytes(std::size_t(w) * 4);
      uint32_t *d = b.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const auto *p = reinterpret_cast<const uint8_t *>(row.data()) + 4 * x;
        d[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      }
    }
  // The bitmap is assigned only after every read has succeeded, so on an exception the caller's
  // Bitmap keeps its old content.
  Bitmap.Assign(b);
  Width = w;
  Height = h;
}

namespace {
// The counter is per thread, so reads running at once on different threads do not count against
// each other's depth.
thread_local int EmbeddedDepth = 0;
}

TEmbeddedDocumentDepth::TEmbeddedDocumentDepth() {
  // The check comes before the increment, so 16 nested levels are allowed and the 17th raises. A
  // throwing constructor runs no destructor, so the count stays balanced.
  if (EmbeddedDepth >= MaxEmbeddedDocumentDepth) throw EReadError(SEmbeddedTooDeep);
  ++EmbeddedDepth;
}

TEmbeddedDocumentDepth::~TEmbeddedDocumentDepth() { --EmbeddedDepth; }

TEmbeddedDocument::TEmbeddedDocument(uint32_t RVFOptions)
    : FStyle(std::make_unique<TRVStyle>()), FDocument(std::make_unique<TRVRootData>(FStyle.get())) {
  FDocument->SetRVFOptions(RVFOptions);
  FDocument->SetOptions(rvoAllowSelection | rvoScrollToEnd | rvoClientTextWidth | rvoShowCheckpoints |
                        rvoShowPageBreaks | rvoTagsArePChars | rvoAutoCopyText | rvoAutoCopyUnicodeText |
                        rvoAutoCopyRVF | rvoAutoCopyImage | rvoAutoCopyRTF | rvoFormatInvalidate |
                        rvoDblClickSelectsWord | rvoRClickDeselects);
}

TEmbeddedDocument::~TEmbeddedDocument() {
  FDocument.reset(); // before its style sheet
}

bool TEmbeddedDocument::LoadRvf(std::string_view Bytes) {
  // The guard lives for the whole load, so documents nested inside these bytes count one level
  // deeper. It is released on return or on exception.
  TEmbeddedDocumentDepth depth;
  // The document is cleared first so the load does not add to earlier content.
  FDocument->ClearDocument();
  TReadOnlyMemoryStream s(Bytes);
  TColor c = clNone;
  const bool ok = FDocument->LoadRvf(s, c, nullptr, nullptr);
  // The bytes are kept even when the model read fails, so a partly read document is still written
  // back exactly as it was read.
  FStored.assign(Bytes);
  FHasStored = true;
  return ok;
}

std::string TEmbeddedDocument::SaveRvf() {
  if (FHasStored) return FStored;
  TMemoryStream s;
  FDocument->SaveRvf(s, false, nullptr, nullptr, clNone);
  return s.ToString();
}

// LoadRvf's result is dropped: a damaged blob raises in Read, but RVF the model cannot fully read
// does not fail the property read.
void TEmbeddedDocument::ReadBlob(TStream &Stream) { LoadRvf(TEmbeddedControlBlob::Read(Stream)); }

void TEmbeddedDocument::WriteBlob(TStream &Stream) {
  if (FHasStored) {
    TEmbeddedControlBlob::WriteBytes(Stream, FStored);
    return;
  }
  // With no stored bytes, the model saves straight into the stream and Write patches the length
  // afterwards.
  TEmbeddedControlBlob::Write(Stream, [this](TStream &S) { FDocument->SaveRvf(S, false, nullptr, nullptr, clNone); });
}
