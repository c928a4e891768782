// The zlib block algorithm of the engine's compression, and the chunked note bodies: reads the
// block sequence back into one RVF stream, telling plain RVF apart by its "-8" start.
#include "app/Compress_Zip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <libdeflate.h>
#include <zlib.h>

#include "platform/rtl/Arith.h"

namespace {

int32_t Percent(int64_t Done, int64_t Count) {
  if (Count <= 0) return 0;
  return static_cast<int32_t>(plat::Round(static_cast<double>(Done) / static_cast<double>(Count) * 100.0));
}

void Report(const TProgressEvent &Event, int32_t Tag, int64_t Done, int64_t Count) {
  if (Event) Event(Tag, Percent(Done, Count));
}

[[noreturn]] void CannotUncompress() { throw ECompressionError(SCannotUncompress); }

// Copies the temporary result over the stream it was made from (keeping its memory block).
void ReplaceContents(TMemoryStream &Target, TMemoryStream &Temp) {
  Target.SetSize(0);
  Target.WriteBuffer(Temp.Memory(), static_cast<std::size_t>(Temp.Size()));
}

} // namespace

TZlibBlockDecoder::TZlibBlockDecoder() : FFast(libdeflate_alloc_decompressor()) {}

TZlibBlockDecoder::~TZlibBlockDecoder() {
  if (FFast) libdeflate_free_decompressor(FFast);
}

bool TZlibBlockDecoder::Decode(const uint8_t *In, std::size_t InLen, uint8_t *Out, std::size_t Capacity,
                               std::size_t &OutLen) {
  // zlib's uncompress stops at the end of the stream too, so trailing bytes are ignored by both.
  std::size_t used = 0, made = 0;
  if (FFast && libdeflate_zlib_decompress_ex(FFast, In, InLen, Out, Capacity, &used, &made) == LIBDEFLATE_SUCCESS) {
    OutLen = made;
    return true;
  }
  uLongf unpacked = static_cast<uLongf>(Capacity);
  if (uncompress(Out, &unpacked, In, static_cast<uLong>(InLen)) != Z_OK) return false;
  OutLen = unpacked;
  return true;
}

TCompAlgo_Zip::TCompAlgo_Zip(int32_t ATag) : TCompressAlgo(ATag) {}

int TCompAlgo_Zip::ZlibLevel() const {
  switch (FLevelCode) {
  case 0: return 9;
  case 2: return 5;
  case 3: return 1;
  default: return Z_DEFAULT_COMPRESSION;
  }
}

namespace {

// One pass over Count bytes of Input into Output, which may be the same stream: Step handles
// one block (reading it from Input, writing its result to Out) and returns the input bytes it
// took. Progress is reported before each block, after the last, and 0 when the pass ends,
// failed or not.
template <class TStep>
void RunBlockPass(TStream &Input, TMemoryStream &Output, int64_t Count, const TProgressEvent &Event, int32_t Tag,
                  TStep &&Step) {
  const bool inPlace = static_cast<TStream *>(&Output) == &Input;
  Input.SetPosition(0);
  TMemoryStream temp;
  TMemoryStream &out = inPlace ? temp : Output;
  if (!inPlace) Output.SetSize(0);
  struct TEndReport {
    const TProgressEvent &Event;
    int32_t Tag;
    ~TEndReport() {
      if (Event) Event(Tag, 0);
    }
  } endReport{Event, Tag};

  int64_t done = 0;
  while (done < Count) {
    Report(Event, Tag, done, Count);
    done += Step(out, Count - done);
  }
  if (inPlace) ReplaceContents(Output, temp);
  Report(Event, Tag, done, Count);
}

} // namespace

void TCompAlgo_Zip::NeedBuffers() {
  if (!FInBlock) FInBlock = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(FBlockSize));
  if (!FOutBlock) FOutBlock = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(FBlockSize));
}

void TCompAlgo_Zip::NeedDecoder() {
  NeedBuffers();
  if (!FDecoder) FDecoder = std::make_unique<TZlibBlockDecoder>();
}

void TCompAlgo_Zip::EncodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) {
  NeedBuffers();
  uint8_t *const inBuf = FInBlock.get();
  uint8_t *const outBuf = FOutBlock.get();
  RunBlockPass(Input, Output, Count, OnEncodeProgress, Tag, [&](TMemoryStream &out, int64_t left) -> int64_t {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(FBlockSize, left));
    Input.ReadBuffer(inBuf, static_cast<std::size_t>(n));
    uLongf packed = static_cast<uLongf>(FBlockSize);
    const int rc = compress2(outBuf, &packed, inBuf, static_cast<uLong>(n), ZlibLevel());
    if (rc != Z_OK || packed >= static_cast<uLongf>(n)) {
      out.WriteInt32(-n);
      out.WriteBuffer(inBuf, static_cast<std::size_t>(n));
    } else {
      out.WriteInt32(static_cast<int32_t>(packed));
      out.WriteBuffer(outBuf, packed);
    }
    return n;
  });
}

void TCompAlgo_Zip::DecodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) {
  NeedDecoder();
  uint8_t *const inBuf = FInBlock.get();
  uint8_t *const outBuf = FOutBlock.get();
  RunBlockPass(Input, Output, Count, OnDecodeProgress, Tag, [&](TMemoryStream &out, int64_t) -> int64_t {
    if (Input.Remaining() < 4) CannotUncompress();
    const int32_t h = Input.ReadInt32();
    // abs(H) in 64 bits: INT32_MIN has no 32-bit magnitude.
    const int64_t len = h < 0 ? -static_cast<int64_t>(h) : static_cast<int64_t>(h);
    if (len > FBlockSize || len > Input.Remaining()) CannotUncompress();
    Input.ReadBuffer(inBuf, static_cast<std::size_t>(len));
    const uint8_t *block = inBuf;
    std::size_t n = static_cast<std::size_t>(len);
    if (h >= 0) {
      if (!FDecoder->Decode(inBuf, n, outBuf, static_cast<std::size_t>(FBlockSize), n)) CannotUncompress();
      block = outBuf;
    }
    // Checked before the block is written, so the output never holds more than the limit.
    if (static_cast<int64_t>(n) > DecodeLimit - out.Size()) throw EDecodeTooLarge("Decoded size limit passed");
    if (out.Size() == 0 && n > 0 && AcceptsStart &&
        !AcceptsStart(std::string_view(reinterpret_cast<const char *>(block), n)))
      throw EDecodeBadStart("Decoded data does not start as expected");
    out.WriteBuffer(block, n);
    return len + 4;
  });
}

bool IsCompressedNoteStream(TStream *Stream) {
  if (Stream == nullptr) return true;
  if (Stream->Size() <= 2) return true;
  Stream->SetPosition(0);
  char head[2];
  Stream->ReadBuffer(head, 2);
  if (head[0] == '-' && head[1] == '8') {
    Stream->SetPosition(0);
    return false;
  }
  return true;
}

namespace {

// The first byte of an RVF document: a record header starts with its style number (a digit,
// or '-' for the special records) or a quoted style name.
bool BeginsAsRvf(std::string_view Bytes) {
  const char c = Bytes.front();
  return c == '-' || c == '"' || (c >= '0' && c <= '9');
}

// A memory block larger than this is given back after a body instead of kept for the next.
constexpr int64_t KeptDecodeCapacity = int64_t{4} << 20;

} // namespace

bool DecompressNoteStream(TStream *Source, TMemoryStream &Dest, std::string *Problem, int64_t Limit) {
  if (Problem) Problem->clear();
  TMemoryStream empty;
  TStream &src = Source ? *Source : static_cast<TStream &>(empty);
  const bool same = &src == static_cast<TStream *>(&Dest);
  if (!IsCompressedNoteStream(Source)) {
    if (!same) {
      src.SetPosition(0);
      Dest.CopyFrom(src, 0);
    }
    return false;
  }
  const int64_t destPos = Dest.Position();
  // The block buffers and the in-place result stream serve every body this thread decodes.
  thread_local TCompAlgo_Zip zip(0);
  thread_local TMemoryStream decoded;
  zip.DecodeLimit = Limit;
  zip.AcceptsStart = BeginsAsRvf;
  struct TTrim {
    ~TTrim() {
      decoded.SetSize(0);
      if (decoded.Capacity() > KeptDecodeCapacity) decoded.Clear();
    }
  } trim;
  try {
    if (same) {
      // Decoded aside, so a failure leaves the raw body where it is.
      zip.DecodeStream(src, decoded, src.Size());
      Dest.SetSize(0);
      Dest.WriteBuffer(decoded.Memory(), static_cast<std::size_t>(decoded.Size()));
    } else {
      zip.DecodeStream(src, Dest, src.Size());
    }
    return true;
  } catch (const Exception &e) {
    if (Problem) {
      if (dynamic_cast<const EDecodeTooLarge *>(&e))
        *Problem = SNoteBodyTooLarge + std::to_string(Limit >> 20) + " MB.";
      else if (dynamic_cast<const EDecodeBadStart *>(&e)) *Problem = SNoteBodyNotRvf;
      else *Problem = SNoteBodyDamaged;
    }
    if (same) {
      Dest.SetPosition(destPos);
    } else {
      // The raw body, then the raw body again at the position Dest had.
      Dest.Clear();
      src.SetPosition(0);
      Dest.CopyFrom(src, 0);
      src.SetPosition(0);
      Dest.SetPosition(destPos);
      Dest.CopyFrom(src, 0);
    }
    return false;
  }
}
