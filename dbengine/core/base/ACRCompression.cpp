#include "dbengine/core/base/ACRCompression.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "dbengine/core/compress/ACRBZipBlocks.h"
#include "dbengine/core/compress/ACRBZipChain.h"
#include "dbengine/core/compress/ACRBZipPieces.h"
#include "dbengine/core/compress/ACRBZipWriter.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/compress/ACRPPM.h"
#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/rooms/ACRWorkers.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr const char *AlgorithmNames[4] = {"NONE", "ZLIB", "BZIP", "PPM"};

// Model order and memory (MB) of the PPM compressor for modes 1..9.
constexpr int32_t PPMMaxOrder[9] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int32_t PPMMemoryMB[9] = {2, 3, 7, 16, 30, 30, 45, 100, 100};

int64_t RoundUp256(int64_t N) { return (N + 255) / 256 * 256; }

// An output buffer from the engine allocator that frees itself unless released.
class TOutBuffer {
public:
  ~TOutBuffer() {
    if (FData) {
      try {
        MemoryManager.FreeAndNillMem(FData);
      } catch (...) {
      }
    }
  }
  // Any failure (size beyond int32, allocation) surfaces as an exception.
  void Resize(int64_t NewSize, bool Zeroed = false) {
    if (NewSize <= 0 || NewSize > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
    const auto n = static_cast<int32_t>(NewSize);
    if (!FData) FData = Zeroed ? MemoryManager.AllocMem(n) : MemoryManager.GetMem(n);
    else MemoryManager.ReallocMem(FData, n, Zeroed);
    FSize = n;
  }
  uint8_t *Data() { return static_cast<uint8_t *>(FData); }
  int32_t Size() const { return FSize; }
  void Reserve(int64_t Wanted) { Resize(Wanted); }
  void Grow() { Resize(static_cast<int64_t>(FSize) + 256); }
  void *Release() {
    void *p = FData;
    FData = nullptr;
    return p;
  }

private:
  void *FData = nullptr;
  int32_t FSize = 0;
};

// Where a compressor writes: Reserve sets the room to what is wanted (a fixed buffer gives what
// it has), Grow adds 256 bytes; both raise when no room can be had.
class TFixedOut {
public:
  TFixedOut(uint8_t *Data, int32_t Capacity) : FData(Data), FCapacity(Capacity) {}
  uint8_t *Data() { return FData; }
  int32_t Size() const { return FSize; }
  void Reserve(int64_t Wanted) {
    if (FCapacity <= 0) throw ERangeError(SRangeError);
    FSize = static_cast<int32_t>(std::min<int64_t>(Wanted, FCapacity));
  }
  void Grow() {
    if (FSize >= FCapacity) throw ERangeError(SRangeError);
    FSize = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(FSize) + 256, FCapacity));
  }

private:
  uint8_t *FData;
  int32_t FCapacity;
  int32_t FSize = 0;
};

// A growable buffer of the C heap; one per thread serves every CompressBuffer call that fits it,
// so repeated calls reuse memory that is already mapped.
class TScratchOut {
public:
  TScratchOut() = default;
  TScratchOut(const TScratchOut &) = delete;
  TScratchOut &operator=(const TScratchOut &) = delete;
  ~TScratchOut() { std::free(FData); }
  uint8_t *Data() { return FData; }
  int32_t Size() const { return FSize; }
  void Reserve(int64_t Wanted) { SetSize(Wanted); }
  void Grow() { SetSize(static_cast<int64_t>(FSize) + 256); }

private:
  void SetSize(int64_t N) {
    if (N <= 0 || N > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
    if (N > FCapacity) {
      void *p = std::realloc(FData, static_cast<std::size_t>(N));
      if (!p) throw ERangeError(SRangeError);
      FData = static_cast<uint8_t *>(p);
      FCapacity = N;
    }
    FSize = static_cast<int32_t>(N);
  }
  uint8_t *FData = nullptr;
  int64_t FCapacity = 0;
  int32_t FSize = 0;
};

// The largest scratch kept between calls; bigger inputs get a buffer of their own.
constexpr int64_t MaxKeptScratch = 4 << 20;

template <class TOut>
int32_t ZLibCompress(uint8_t Mode, const uint8_t *In, int32_t N, TOut &Out) {
  if (Mode > 9) return 0;
  z_stream z{};
  if (deflateInit2(&z, Mode, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  struct TEnd {
    z_stream *Z;
    ~TEnd() { deflateEnd(Z); }
  } end{&z};
  Out.Reserve(static_cast<int64_t>(deflateBound(&z, static_cast<uLong>(N))));
  z.next_in = const_cast<Bytef *>(In);
  z.avail_in = static_cast<uInt>(N);
  for (;;) {
    z.next_out = Out.Data() + z.total_out;
    z.avail_out = static_cast<uInt>(Out.Size() - static_cast<int64_t>(z.total_out));
    const int rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return 0;
    Out.Grow();
  }
  return static_cast<int32_t>(z.total_out);
}

template <class TOut>
int32_t BZipCompress(uint8_t Mode, const uint8_t *In, int32_t N, TOut &Out) {
  if (Mode < 1 || Mode > 9) return 0;
  bz_stream b{};
  if (BZ2_bzCompressInit(&b, Mode, 0, 0) != BZ_OK) return 0;
  struct TEnd {
    bz_stream *B;
    ~TEnd() { BZ2_bzCompressEnd(B); }
  } end{&b};
  Out.Reserve(CompressBufferBound(caBZip, N));
  b.next_in = const_cast<char *>(reinterpret_cast<const char *>(In));
  b.avail_in = static_cast<unsigned>(N);
  int64_t produced = 0;
  for (;;) {
    b.next_out = reinterpret_cast<char *>(Out.Data()) + produced;
    b.avail_out = static_cast<unsigned>(Out.Size() - produced);
    const int rc = BZ2_bzCompress(&b, BZ_FINISH);
    produced = (static_cast<int64_t>(b.total_out_hi32) << 32) | b.total_out_lo32;
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_FINISH_OK) return 0;
    Out.Grow();
  }
  return static_cast<int32_t>(produced);
}

// Large inputs are compressed by bzip2 in pieces of ACRBZipPieceSize() on several threads, each
// piece a stream of its own; their blocks are then joined bit by bit into one stream with one
// stream CRC, the stream a single compressor writes for the whole input (block boundaries aside).
std::atomic<int32_t> GBZipPieceSize{ACRDefaultBZipPieceSize};

int32_t BZipWorkers(std::size_t Pieces) {
  return static_cast<int32_t>(std::min<std::size_t>(Pieces, static_cast<std::size_t>(ACRWorkers(8))));
}

// Runs Work(0 .. Count - 1) on up to BZipWorkers(Count) threads (this one among them).
template <class TWork>
void RunPieces(std::size_t Count, TWork Work) {
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < Count;) Work(i);
  };
  std::vector<std::thread> threads;
  for (int32_t k = 1; k < BZipWorkers(Count); ++k) threads.emplace_back(worker);
  worker();
  for (std::thread &t : threads) t.join();
}

template <class TOut>
int32_t BZipCompressPieces(uint8_t Mode, const uint8_t *In, int32_t N, TOut &Out) {
  if (Mode < 1 || Mode > 9) return 0;
  const int32_t BZipPieceSize = ACRBZipPieceSize();
  const std::size_t pieces = (static_cast<std::size_t>(N) + BZipPieceSize - 1) / BZipPieceSize;
  std::vector<TOutBuffer> packed(pieces);
  std::vector<int32_t> sizes(pieces, 0);
  RunPieces(pieces, [&](std::size_t i) {
    const int64_t at = static_cast<int64_t>(i) * BZipPieceSize;
    const auto n = static_cast<int32_t>(std::min<int64_t>(BZipPieceSize, N - at));
    try {
      sizes[i] = BZipCompress(Mode, In + at, n, packed[i]);
    } catch (...) {
      sizes[i] = 0;
    }
  });
  int64_t total = 0;
  std::vector<const uint8_t *> streams;
  std::vector<std::size_t> streamSizes;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (sizes[i] <= 0) return 0;
    total += sizes[i];
    streams.push_back(packed[i].Data());
    streamSizes.push_back(static_cast<std::size_t>(sizes[i]));
  }
  if (total > std::numeric_limits<int32_t>::max()) return 0;
  // The joined stream is shorter than the pieces: each loses its header and end.
  Out.Reserve(total);
  const std::size_t joined = JoinBZipStreams(streams, streamSizes, Out.Data());
  // A piece whose blocks could not be told apart for certain: one compressor for the whole.
  if (joined == 0) return BZipCompress(Mode, In, N, Out);
  return static_cast<int32_t>(joined);
}

// A large body decoded side by side: the chain reader cuts it into streams or runs of blocks and
// decodes them on several threads straight into an output of the Expected size. False (nothing
// to be trusted in Out) when the input cannot be cut so or does not come to exactly Expected
// bytes; the caller then decodes stream after stream.
bool BZipDecompressPieces(const uint8_t *In, int32_t N, int32_t Expected, TOutBuffer &Out) {
  if (Expected <= ACRBZipPieceSize()) return false;
  try {
    TACRPageBuffer packed(static_cast<std::size_t>(N));
    std::memcpy(packed.Data(), In, static_cast<std::size_t>(N));
    TACRBZipChainReader reader(std::move(packed), Expected, {});
    if (reader.StreamCount() < 2) return false;
    Out.Resize(Expected);
    if (reader.Read(Out.Data(), Expected) != Expected) return false;
    reader.Finish();
    return true;
  } catch (...) {
    return false;
  }
}

// The next output size while decompressing with an unknown or too small expected size: at least
// one step, and geometric so that large outputs cost linear time. 0 when the cap is reached.
int64_t NextOutSize(int64_t Current, int64_t Step) {
  if (Current >= ACRMaxDecompressedSize) return 0;
  return std::min<int64_t>(std::max(Current + Step, Current + Current / 2), ACRMaxDecompressedSize);
}

int64_t FirstOutSize(int32_t Expected, int64_t Step) {
  return std::min<int64_t>(Expected > 0 ? Expected : Step, ACRMaxDecompressedSize);
}

int32_t ZLibDecompress(const uint8_t *In, int32_t N, int32_t Expected, TOutBuffer &Out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  struct TEnd {
    z_stream *Z;
    ~TEnd() { inflateEnd(Z); }
  } end{&z};
  const int64_t step = RoundUp256(N);
  Out.Resize(FirstOutSize(Expected, step));
  z.next_in = const_cast<Bytef *>(In);
  z.avail_in = static_cast<uInt>(N);
  for (;;) {
    z.next_out = Out.Data() + z.total_out;
    z.avail_out = static_cast<uInt>(Out.Size() - static_cast<int64_t>(z.total_out));
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with output room left means the input ended before the stream did.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) return 0;
    if (z.avail_out != 0) return 0; // no progress possible: truncated input
    const int64_t next = NextOutSize(Out.Size(), step);
    if (next == 0) return 0;
    Out.Resize(next);
  }
  return static_cast<int32_t>(z.total_out);
}

int32_t BZipDecompress(const uint8_t *In, int32_t N, int32_t Expected, TOutBuffer &Out) {
  if (BZipDecompressPieces(In, N, Expected, Out)) return Expected;
  bz_stream b{};
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return 0;
  struct TEnd {
    bz_stream *B;
    ~TEnd() { BZ2_bzDecompressEnd(B); }
  } end{&b};
  const int64_t step = RoundUp256(N);
  Out.Resize(FirstOutSize(Expected, step));
  b.next_in = const_cast<char *>(reinterpret_cast<const char *>(In));
  b.avail_in = static_cast<unsigned>(N);
  int64_t produced = 0, base = 0; // base: the output of the streams before this one
  for (;;) {
    b.next_out = reinterpret_cast<char *>(Out.Data()) + produced;
    b.avail_out = static_cast<unsigned>(Out.Size() - produced);
    const int rc = BZ2_bzDecompress(&b);
    produced = base + ((static_cast<int64_t>(b.total_out_hi32) << 32) | b.total_out_lo32);
    if (rc == BZ_STREAM_END) {
      // Another stream right after this one belongs to the input (streams compressed apart and
      // written one after the other); anything else after the end is left alone, as before.
      if (!BZipStreamStartsAt(reinterpret_cast<const uint8_t *>(b.next_in), b.avail_in)) break;
      const char *rest = b.next_in;
      const unsigned restSize = b.avail_in;
      BZ2_bzDecompressEnd(&b);
      b = bz_stream{};
      if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return 0;
      b.next_in = const_cast<char *>(rest);
      b.avail_in = restSize;
      base = produced;
      if (produced < Out.Size()) continue;
    } else {
      if (rc != BZ_OK) return 0;
      if (b.avail_out != 0) return 0; // input used up before the stream end: truncated
    }
    const int64_t next = NextOutSize(Out.Size(), step);
    if (next == 0) return 0;
    Out.Resize(next);
  }
  return static_cast<int32_t>(produced);
}

// A build may cap the model memory (FM_PPM_MEMORY_CAP_MB, set for fuzzing, where every input
// could otherwise ask for up to 256 MB of zeroed model): the coded form then differs from an
// uncapped build, so such a build is for testing only.
int32_t PPMMemoryFor(int32_t MemoryMB) {
#ifdef FM_PPM_MEMORY_CAP_MB
  return std::min<int32_t>(MemoryMB, FM_PPM_MEMORY_CAP_MB);
#else
  return MemoryMB;
#endif
}

int32_t PPMCompress(uint8_t Mode, const uint8_t *In, int32_t N, TOutBuffer &Out) {
  if (Mode < 1 || Mode > 9) return 0;
  Out.Resize(static_cast<int64_t>(N) + N / 20 + 50, true);
  return PPMCompressBuffer(In, N, Out.Data(), Out.Size(), PPMMemoryFor(PPMMemoryMB[Mode - 1]), PPMMaxOrder[Mode - 1]);
}

int32_t PPMDecompress(const uint8_t *In, int32_t N, int32_t Expected, TOutBuffer &Out) {
  if (Expected <= 0 || Expected > ACRMaxDecompressedSize) return 0;
  Out.Resize(Expected);
#ifdef FM_PPM_MEMORY_CAP_MB
  // The parameter word's memory field (bits 4-11, MB - 1) lowered to the cap.
  if (N >= 4) {
    const uint32_t word = plat::GetLE<uint32_t>(In);
    const int32_t asked = static_cast<int32_t>((word >> 4) & 0xFF) + 1;
    if (asked > PPMMemoryFor(asked)) {
      std::vector<uint8_t> capped(In, In + N);
      plat::PutLE<uint32_t>(capped.data(),
                            (word & ~(uint32_t{0xFF} << 4)) | (static_cast<uint32_t>(PPMMemoryFor(asked) - 1) << 4));
      return PPMDecompressBuffer(capped.data(), N, Out.Data(), Expected);
    }
  }
#endif
  return PPMDecompressBuffer(In, N, Out.Data(), Expected);
}

// Shrinks the buffer to Produced bytes and hands it over; false (and nothing kept) for 0.
bool Finish(TOutBuffer &Buf, int32_t Produced, void *&Out, int32_t &OutSize) {
  if (Produced <= 0 || Produced > Buf.Size()) return false;
  if (Produced != Buf.Size()) Buf.Resize(Produced);
  OutSize = Produced;
  Out = Buf.Release();
  return true;
}

} // namespace

int32_t ACRBZipPieceSize() { return GBZipPieceSize.load(std::memory_order_relaxed); }

int32_t ACRSetBZipPieceSize(int32_t Bytes) { return GBZipPieceSize.exchange(Bytes); }

uint8_t CompressionAlgorithmFromName(const std::string &Name) {
  std::string upper = Name;
  for (char &c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (uint8_t i = 0; i < 4; ++i)
    if (upper == AlgorithmNames[i]) return i;
  return caNone;
}

std::string CompressionAlgorithmToName(uint8_t Algorithm) {
  if (Algorithm > 3) throw ERangeError(SRangeError);
  return AlgorithmNames[Algorithm];
}

int64_t CompressBufferBound(uint8_t Algorithm, int32_t InSize) {
  const int64_t n = std::max<int32_t>(InSize, 0);
  switch (Algorithm) {
  case caZLib: return static_cast<int64_t>(compressBound(static_cast<uLong>(n)));
  case caBZip: return n + n / 100 + 600;
  case caPPM: return n + n / 20 + 50;
  default: return 0;
  }
}

bool CompressBuffer(uint8_t Algorithm, uint8_t Mode, const void *In, int32_t InSize, void *&Out, int32_t &OutSize) {
  Out = nullptr;
  if (Algorithm == caNone || InSize <= 0 || !In) return false;
  try {
    const auto *in = static_cast<const uint8_t *>(In);
    // Inputs compressed in pieces never take the scratch (they are small only when a test
    // lowers the piece size).
    const bool pieces = Algorithm == caBZip && InSize > ACRBZipPieceSize();
    if ((Algorithm == caZLib || Algorithm == caBZip) && !pieces &&
        CompressBufferBound(Algorithm, InSize) <= MaxKeptScratch) {
      // Compressed into this thread's scratch, then copied into a block of exactly its size.
      thread_local TScratchOut scratch;
      const int32_t produced =
          Algorithm == caZLib ? ZLibCompress(Mode, in, InSize, scratch) : BZipCompress(Mode, in, InSize, scratch);
      if (produced <= 0 || produced > scratch.Size()) return false;
      Out = MemoryManager.GetMem(produced);
      std::memcpy(Out, scratch.Data(), static_cast<std::size_t>(produced));
      OutSize = produced;
      return true;
    }
    TOutBuffer buf;
    int32_t produced = 0;
    switch (Algorithm) {
    case caZLib: produced = ZLibCompress(Mode, in, InSize, buf); break;
    case caBZip:
      produced = pieces ? BZipCompressPieces(Mode, in, InSize, buf) : BZipCompress(Mode, in, InSize, buf);
      break;
    case caPPM: produced = PPMCompress(Mode, in, InSize, buf); break;
    default: return false;
    }
    return Finish(buf, produced, Out, OutSize);
  } catch (...) {
    if (Out) MemoryManager.FreeAndNillMem(Out);
    Out = nullptr;
    return false;
  }
}

bool CompressBufferTo(uint8_t Algorithm, uint8_t Mode, const void *In, int32_t InSize, void *Out, int32_t OutCapacity,
                      int32_t &OutSize) {
  OutSize = 0;
  if (Algorithm == caNone || InSize <= 0 || !In || !Out || OutCapacity <= 0) return false;
  try {
    const auto *in = static_cast<const uint8_t *>(In);
    TFixedOut out(static_cast<uint8_t *>(Out), OutCapacity);
    int32_t produced = 0;
    switch (Algorithm) {
    case caZLib: produced = ZLibCompress(Mode, in, InSize, out); break;
    case caBZip: produced = BZipCompress(Mode, in, InSize, out); break;
    case caPPM:
      if (Mode < 1 || Mode > 9) return false;
      produced = PPMCompressBuffer(in, InSize, Out, OutCapacity, PPMMemoryMB[Mode - 1], PPMMaxOrder[Mode - 1]);
      break;
    default: return false;
    }
    if (produced <= 0 || produced > OutCapacity) return false;
    OutSize = produced;
    return true;
  } catch (...) {
    OutSize = 0;
    return false;
  }
}

bool DecompressBuffer(uint8_t Algorithm, const void *In, int32_t InSize, int32_t &Size, void *&Out) {
  Out = nullptr;
  const int32_t expected = Size;
  Size = 0;
  if (Algorithm == caNone || InSize <= 0 || !In || expected < 0) return false;
  try {
    TOutBuffer buf;
    const auto *in = static_cast<const uint8_t *>(In);
    int32_t produced = 0;
    switch (Algorithm) {
    case caZLib: produced = ZLibDecompress(in, InSize, expected, buf); break;
    case caBZip: produced = BZipDecompress(in, InSize, expected, buf); break;
    case caPPM: produced = PPMDecompress(in, InSize, expected, buf); break;
    default: return false;
    }
    return Finish(buf, produced, Out, Size);
  } catch (...) {
    Out = nullptr;
    Size = 0;
    return false;
  }
}

TACRBlockHeader TACRBlockHeader::Load(const void *P) {
  const auto *b = static_cast<const uint8_t *>(P);
  TACRBlockHeader h;
  h.CompSize = plat::GetLE<int32_t>(b);
  h.UncompSize = plat::GetLE<int32_t>(b + 4);
  h.Crc32 = plat::GetLE<uint32_t>(b + 8);
  h.Distance = plat::GetLE<int64_t>(b + 12);
  return h;
}

void TACRBlockHeader::Store(void *P) const {
  auto *b = static_cast<uint8_t *>(P);
  plat::PutLE<int32_t>(b, CompSize);
  plat::PutLE<int32_t>(b + 4, UncompSize);
  plat::PutLE<uint32_t>(b + 8, Crc32);
  plat::PutLE<int64_t>(b + 12, Distance);
}

uint32_t UpdateCRC32(uint32_t Crc, const void *Buffer, int32_t Length) {
  if (!Buffer || Length <= 0) return Crc;
  // zlib's crc32 inverts on entry and exit; undoing both gives the uninverted chain.
  return ~static_cast<uint32_t>(
      crc32(~Crc & 0xFFFFFFFFu, static_cast<const Bytef *>(Buffer), static_cast<uInt>(Length)));
}

const std::string &InitTempDirectory() {
  static const std::string dir = [] {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    if (ec) p = "/tmp";
    return p.string();
  }();
  return dir;
}

std::string MakeTempFileName() {
  std::string name = (std::filesystem::path(InitTempDirectory()) / "ACRXXXXXX").string();
  // mkstemp creates the file exclusively with mode 0600 and an unpredictable name.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

void WriteStreamChecked(const void *Buffer, int32_t Count, TStream &Stream, int32_t Code) {
  const int64_t pos = Stream.Position();
  const int32_t written = Stream.Write(Buffer, Count);
  if (written != Count)
    RaiseACRFmt(Code, {pos, Stream.Size(), Count, written},
                "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d");
}

void ReadStreamChecked(void *Buffer, int32_t Count, TStream &Stream, int32_t Code) {
  const int64_t pos = Stream.Position();
  const int32_t read = Stream.Read(Buffer, Count);
  if (read != Count)
    RaiseACRFmt(Code, {pos, Stream.Size(), Count, read},
                "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
}

void SeekStreamChecked(TStream &Stream, int32_t Code, int64_t Target) {
  const int64_t pos = Stream.Position();
  const int64_t now = Stream.Seek(Target, soBeginning);
  if (now != Target)
    RaiseACRFmt(Code, {Target, pos, Stream.Size()}, "Cannot set stream position to %d. Position = %d, Size = %d");
}
