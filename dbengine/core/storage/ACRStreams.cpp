// The engine's streams: block-wise copies with progress and cancel, a memory stream on the engine
// allocator, file and spilling temporary streams, and the compressed BLOB stream.
#include "dbengine/core/storage/ACRStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/Endian.h"

namespace {

constexpr const char *SCannotRead =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char *SCannotWrite =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char *SCannotSeek = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char *SSizeTooSmall = "Stream size = %d too small. Should be at least = %d";
constexpr const char *SInvalidSize = "Invalid stream size = %d. Should be = %d";

// Restores a stream's position when a copy ends, also on error.
struct TPositionKeeper {
  // Reference to the stream being guarded. The keeper must not outlive that stream.
  TStream &S;
  int64_t Pos;
  // Captures the position at construction. Declaring a keeper before the first Seek in a copy is
  // what makes the restore return to the caller's position.
  explicit TPositionKeeper(TStream &Stream) : S(Stream), Pos(Stream.Position()) {}
  ~TPositionKeeper() {
    // A destructor that throws while an exception is already unwinding would terminate the
    // program, so a failed restore is swallowed.
    try {
      S.Seek(Pos, soBeginning);
    } catch (...) {
    }
  }
};

} // namespace

// ---- TACRStream -----------------------------------------------------------------------------

void TACRStream::DoProgress(double Percent) {
  // The handler may set Cancel through its reference, and the copy loops test that flag before the
  // next block.
  if (OnProgress) OnProgress(*this, Cancel, Percent);
}

// Copies the whole stream, whatever its current position, to Dest at Dest's current position, one
// CopyBlockSize block at a time. Afterwards both streams are back at their old positions. For
// example, Size 10 with block size 4 reads 4, 4 and 2 bytes and reports 40, 80 and 100 percent.
void TACRStream::SaveToStream(TStream &Dest) {
  if (CopyBlockSize <= 0) RaiseACR(10418, "Stream block size = 0 is not allowed");
  {
    // Both keepers live in this inner scope, so the positions are restored before the final 100
    // percent report.
    TPositionKeeper keepSelf(*this), keepDest(Dest);
    Seek(0, soBeginning);
    Cancel = false;
    DoProgress(0);
    const int64_t total = Size();
    TACRMemBlock buf = ACRMakeBlock(CopyBlockSize, false);
    int64_t copied = 0;
    // A short read or write raises rather than ending the loop, so a finished loop either copied
    // all `total` bytes or was cancelled.
    while (!Cancel && copied < total) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(CopyBlockSize, total - copied));
      const int64_t pos = Position();
      const int32_t got = Read(buf.get(), n);
      if (got != n) RaiseACRFmt(10146, {pos, Size(), n, got}, SCannotRead);
      const int64_t dpos = Dest.Position();
      const int32_t put = Dest.Write(buf.get(), n);
      if (put != n) RaiseACRFmt(10147, {dpos, Dest.Size(), n, put}, SCannotWrite);
      copied += n;
      DoProgress(static_cast<double>(copied) / static_cast<double>(total) * 100.0);
    }
  }
  // A cancelled copy gets no 100 percent report, and the bytes already written stay in Dest.
  if (!Cancel) DoProgress(100);
}

void TACRStream::LoadFromStream(TStream &Source) { LoadFromStreamPart(Source, Source.Size(), 0); }

// Replaces this stream's content with Count bytes of Source starting at From. If Count reaches
// past Source's end, the last Read comes up short and raises 10148.
void TACRStream::LoadFromStreamPart(TStream &Source, int64_t Count, int64_t From) {
  if (CopyBlockSize <= 0) RaiseACR(10419, "Stream block size = 0 is not allowed");
  {
    TPositionKeeper keepSelf(*this), keepSource(Source);
    Source.Seek(From, soBeginning);
    // Truncating first means the stream never keeps a tail of its earlier content.
    SetSize(0);
    Seek(0, soBeginning);
    Cancel = false;
    DoProgress(0);
    TACRMemBlock buf = ACRMakeBlock(CopyBlockSize, false);
    const int64_t end = From + Count;
    const int64_t sourceSize = Source.Size();
    while (!Cancel && Source.Position() < end) {
      const int64_t spos = Source.Position();
      const auto n = static_cast<int32_t>(std::min<int64_t>(CopyBlockSize, end - spos));
      const int32_t got = Source.Read(buf.get(), n);
      if (got != n) RaiseACRFmt(10148, {spos, sourceSize, n, got}, SCannotRead);
      const int64_t pos = Position();
      const int32_t put = Write(buf.get(), n);
      if (put != n) RaiseACRFmt(10149, {pos, Size(), n, put}, SCannotWrite);
      // Progress is measured against Source's total size, not against Count. With From 100, Count
      // 50 and a 200-byte Source, the copy reports 75 percent at its end before the closing 100.
      // An empty Source reports 100 straight away.
      DoProgress(sourceSize > 0 ? static_cast<double>(Source.Position()) / static_cast<double>(sourceSize) * 100.0
                                : 100.0);
    }
  }
  if (!Cancel) DoProgress(100);
}

// ---- TACRMemoryStream -----------------------------------------------------------------------

TACRMemoryStream::TACRMemoryStream(void *Memory, int32_t Size) {
  // A null block leaves the stream empty, as default-initialised.
  if (!Memory) return;
  FMemory = static_cast<uint8_t *>(Memory);
  // The stream takes ownership of the block and frees it in the destructor. Its usable capacity is
  // whatever the memory manager recorded for it. A negative Size means the whole block holds data.
  const int32_t blockSize = MemoryManager.GetMemSize(Memory);
  FCapacity = blockSize;
  // A stated size larger than the block would let reads run past it.
  FSize = Size < 0 ? blockSize : std::min(Size, blockSize);
}

TACRMemoryStream::~TACRMemoryStream() {
  if (FMemory) {
    try {
      MemoryManager.FreeAndNillMem(FMemory);
    } catch (...) {
    }
  }
}

// Makes room for at least Needed bytes without changing FSize. It never shrinks, and it refuses
// sizes beyond the int32 range the memory manager works in.
void TACRMemoryStream::Reserve(int64_t Needed) {
  if (Needed > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
  const int32_t cap = FCapacity;
  if (Needed <= cap) return;
  // Geometric growth keeps long runs of small writes linear.
  const int64_t grown =
      std::min<int64_t>(std::max<int64_t>(Needed, cap + cap / 2 + 64), std::numeric_limits<int32_t>::max());
  if (FMemory) MemoryManager.ReallocMem(FMemory, static_cast<int32_t>(grown));
  else FMemory = static_cast<uint8_t *>(MemoryManager.GetMem(static_cast<int32_t>(grown)));
  FCapacity = static_cast<int32_t>(grown);
}

// Cuts capacity back to exactly FSize. An empty stream releases its block entirely, so FMemory
// becomes null.
void TACRMemoryStream::Trim() {
  if (FCapacity == FSize) return;
  if (FSize == 0) {
    MemoryManager.FreeAndNillMem(FMemory);
  } else {
    MemoryManager.ReallocMem(FMemory, FSize);
  }
  FCapacity = FSize;
}

uint8_t *TACRMemoryStream::Memory() {
  // Trimming first lets the caller treat the returned block as exactly Size() bytes long.
  Trim();
  return FMemory;
}

// Hands the trimmed block to the caller, who becomes responsible for freeing it, and leaves the
// stream empty. The returned pointer is null when the stream held no data.
uint8_t *TACRMemoryStream::ReleaseMemory() {
  Trim();
  uint8_t *block = FMemory;
  FMemory = nullptr;
  FSize = 0;
  FCapacity = 0;
  FPosition = 0;
  return block;
}

// Unlike Reserve, sets capacity to exactly NewSize, and zero or negative frees the memory. Bytes
// gained by growing are zeroed.
void TACRMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
  if (NewSize <= 0) {
    FCapacity = 0;
    FSize = 0;
    if (FMemory) MemoryManager.FreeAndNillMem(FMemory);
  } else {
    const auto n = static_cast<int32_t>(NewSize);
    if (!FMemory) FMemory = static_cast<uint8_t *>(MemoryManager.GetMem(n));
    else if (n != FCapacity) MemoryManager.ReallocMem(FMemory, n);
    FCapacity = n;
    if (n > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(n - FSize));
    FSize = n;
  }
  // The position is clamped to the new end, so a later Read starts inside the data.
  if (FPosition > FSize) FPosition = FSize;
}

int32_t TACRMemoryStream::Read(void *Buffer, int32_t Count) {
  if (Count < 1 || FPosition >= FSize) return 0;
  // Example: FSize 10, position 7 and Count 5 copy 3 bytes and move the position to 10.
  const auto n = static_cast<int32_t>(std::min<int64_t>(Count, FSize - FPosition));
  std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int32_t TACRMemoryStream::WriteGrowing(const void *Buffer, int32_t Count) {
  if (Count < 1) return 0;
  // FPosition may lie past FSize after a Seek. A write there extends the data to FPosition +
  // Count. Example: size 10, position 15 and 5 bytes reserve 20, zero bytes 10 to 14 and set size
  // 20.
  const int64_t end = FPosition + Count;
  if (end > FSize) {
    // An end beyond the int32 range makes Reserve throw before anything is copied.
    Reserve(end);
    // The gap between the old end and a position past it reads as zeros.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
    FSize = static_cast<int32_t>(end);
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TACRMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = Offset;
  if (Origin == soCurrent) target = FPosition + Offset;
  else if (Origin == soEnd) target = FSize + Offset;
  // Positions past the end are allowed and only take effect on the next write. Negative targets,
  // and targets beyond the int32 range, throw instead.
  if (target < 0 || target > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
  FPosition = target;
  return FPosition;
}

// ---- TACRFileStream -------------------------------------------------------------------------

TACRFileStream::TACRFileStream(const std::string &FileName, uint16_t Mode) : FFileName(FileName), FMode(Mode) {
  // ACRFileCreate creates the file, or truncates an existing one, and opens it read-write. The
  // descriptor is not inherited across exec.
  if (Mode == ACRFileCreate) {
    // Never follows a symbolic link planted at the name.
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (FHandle < 0) RaiseACRFmt(10104, {FileName}, "Cannot create file. FileName = %s");
  } else {
    int flags = O_RDONLY;
    // The low two mode bits choose the access: 1 is write-only, 2 is read-write, and any other
    // value opens read-only.
    if ((Mode & 3) == 1) flags = O_WRONLY;
    else if ((Mode & 3) == 2) flags = O_RDWR;
    // Never blocks on a FIFO or device and takes regular files only.
    try {
      FHandle = plat::OpenRegularFile(FileName, flags);
    } catch (const EFOpenError &) {
      // The platform's open error is replaced by the engine's own coded exception carrying the
      // name and mode.
      RaiseACRFmt(10105, {FileName, static_cast<int>(Mode)}, "Cannot open file. FileName = %s, Mode = %d");
    }
  }
}

TACRFileStream::~TACRFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int32_t TACRFileStream::Read(void *Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    // Loops because read may return fewer bytes than asked. An interrupted call is retried, and
    // end of file or an error stops the loop. The return value is the count actually read, which
    // callers compare with Count.
    const ssize_t r = ::read(FHandle, static_cast<uint8_t *>(Buffer) + done, static_cast<std::size_t>(Count - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

int32_t TACRFileStream::Write(const void *Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    // Same loop as Read: partial writes continue from where they stopped, and a refused write
    // returns the shorter count.
    const ssize_t r =
        ::write(FHandle, static_cast<const uint8_t *>(Buffer) + done, static_cast<std::size_t>(Count - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

int64_t TACRFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  // A failed lseek leaves the offset where it was, and that offset is returned. Callers detect a
  // failed Seek by comparing the result with their target, as the BLOB stream does.
  return r < 0 ? ::lseek(FHandle, 0, SEEK_CUR) : static_cast<int64_t>(r);
}

void TACRFileStream::SetSize(int64_t NewSize) {
  // The position is read before truncating so it can be clamped to the new end afterwards;
  // ftruncate itself leaves the offset unchanged.
  const int64_t pos = Position();
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(std::string("Cannot set the file size: ") + std::strerror(errno));
  Seek(std::min(pos, NewSize), soBeginning);
}

// ---- TACRTemporaryStream --------------------------------------------------------------------

TACRTemporaryStream::TACRTemporaryStream() : FMemoryStream(std::make_unique<TACRMemoryStream>()) {}

// The spill file has no name in the folder any more (see Write), so closing it frees it.
TACRTemporaryStream::~TACRTemporaryStream() = default;

TACRStream &TACRTemporaryStream::Inner() {
  // FInMemory decides which of the two inner streams serves every call. After a spill the memory
  // stream is gone, so the flag must stay false from then on.
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

int32_t TACRTemporaryStream::Read(void *Buffer, int32_t Count) { return Inner().Read(Buffer, Count); }
int64_t TACRTemporaryStream::Seek(int64_t Offset, TSeekOrigin Origin) { return Inner().Seek(Offset, Origin); }
int64_t TACRTemporaryStream::Size() { return Inner().Size(); }
void TACRTemporaryStream::SetSize(int64_t NewSize) { Inner().SetSize(NewSize); }

int32_t TACRTemporaryStream::Write(const void *Buffer, int32_t Count) {
  // Spilling is triggered by the stored size plus the new bytes, not by the write position. The
  // check runs only while still in memory, so a spill happens at most once.
  if (FInMemory && FMemoryStream->Size() + Count > SpillThreshold) {
    FFileName = MakeTempFileName();
    // An empty name fails here with 10104 and the stream stays in memory.
    auto file = std::make_unique<TACRFileStream>(FFileName, ACRFileCreate);
    // Only the descriptor is used from here on: unlinking now means a killed process leaves
    // no file behind in the temporary folder.
    ::unlink(FFileName.c_str());
    // LoadFromStream restores both positions when it finishes, so the new file is back at 0 and
    // the memory stream still holds the caller's position. The Seek below therefore puts the file
    // at the caller's position.
    file->LoadFromStream(*FMemoryStream);
    file->Seek(FMemoryStream->Position(), soBeginning);
    // The memory stream is dropped only after the copy and the Seek have read from it. If anything
    // before this throws, the stream stays in memory unchanged.
    FFileStream = std::move(file);
    FMemoryStream.reset();
    FInMemory = false;
  }
  return Inner().Write(Buffer, Count);
}

// ---- TACRCompressedStreamBlockHeadersArray --------------------------------------------------

void TACRCompressedStreamBlockHeadersArray::SetCount(int64_t NewCount) {
  if (NewCount < 0) throw ERangeError(SRangeError);
  // Headers and positions are parallel arrays and always keep the same length. New entries are
  // value-initialised.
  FHeaders.resize(static_cast<std::size_t>(NewCount));
  FPositions.resize(static_cast<std::size_t>(NewCount));
  if (NewCount == 0) {
    // Emptying the array also gives back its storage, since LoadHeaders empties it before each
    // reload.
    FHeaders.shrink_to_fit();
    FPositions.shrink_to_fit();
  }
}

void TACRCompressedStreamBlockHeadersArray::Add(const TACRBlockHeader &Header, int64_t Position) {
  FHeaders.push_back(Header);
  FPositions.push_back(Position);
}

// Returns a reference after a bounds check, so callers such as CompressBlock and WriteBlock edit
// the stored header in place.
TACRBlockHeader &TACRCompressedStreamBlockHeadersArray::Headers(int64_t I) {
  if (I < 0 || I >= Count()) throw ERangeError(SRangeError);
  return FHeaders[static_cast<std::size_t>(I)];
}

int64_t &TACRCompressedStreamBlockHeadersArray::Positions(int64_t I) {
  if (I < 0 || I >= Count()) throw ERangeError(SRangeError);
  return FPositions[static_cast<std::size_t>(I)];
}

// ---- TACRCompressedBLOBStream ---------------------------------------------------------------

int32_t TACRCompressedBLOBStream::DefaultBlockSize(uint8_t Mode) {
  // Default block size per compression mode. Higher modes get larger blocks, for example mode 5
  // gives 1048576 bytes.
  if (Mode == 0) return 102400;
  if (Mode <= 3) return 524288;
  if (Mode <= 6) return 1048576;
  return 1572864;
}

// Wraps a BLOB stored in Stream at the descriptor's StartPosition, either as raw bytes or as a
// chain of header-plus-data blocks. TolerateShort lets a cut-off BLOB open with the blocks or
// bytes that are present, instead of raising.
TACRCompressedBLOBStream::TACRCompressedBLOBStream(TStream &Stream, bool TolerateShort, bool NewBLOB,
                                                   const TACRBLOBDescriptor &Descriptor)
    : FTolerateShort(TolerateShort), FStream(&Stream), FDescriptor(Descriptor) {
  FAlgorithm = Descriptor.Algorithm;
  FMode = Descriptor.Mode;
  const int64_t start = Descriptor.StartPosition;
  // A seek result that differs from the target means the underlying stream could not reach the
  // start, as TACRFileStream::Seek reports it.
  if (start < 0 || FStream->Seek(start, soBeginning) != start)
    RaiseACRFmt(10103, {start, FStream->Position(), FStream->Size()}, SCannotSeek);
  CopyBlockSize = Descriptor.BlockSize;
  FStartPosition = start;
  if (Compressed()) {
    FHeaders = std::make_unique<TACRCompressedStreamBlockHeadersArray>();
    if (NewBLOB) {
      // A new compressed BLOB picks a default block size when the descriptor gave none, and starts
      // with no blocks.
      if (CopyBlockSize == 0) CopyBlockSize = DefaultBlockSize(FMode);
      FDescriptor.BlockCount = 0;
    }
    // Every position maps to a block by division, so the block size must be usable.
    if (CopyBlockSize <= 0 || CopyBlockSize > ACRMaxDecompressedSize)
      RaiseACRFmt(10084, {CopyBlockSize}, "Invalid block size = %d");
    FDescriptor.BlockSize = CopyBlockSize;
    // LoadHeaders needs the underlying stream at FStartPosition, which the Seek above ensured.
    LoadHeaders();
    FPosition = 0;
    FCurrentBlock = 0;
  } else {
    if (FStream->Position() != start) RaiseACRFmt(10079, {start, FStream->Position(), FStream->Size()}, SCannotSeek);
    if (NewBLOB) {
      FUncompressedSize = 0;
    } else {
      FUncompressedSize = Descriptor.UncompressedSize;
      // Without TolerateShort, the stored bytes after start must cover the recorded size.
      if (!FTolerateShort && FStream->Size() - start < FUncompressedSize)
        RaiseACRFmt(10081, {FStream->Size(), start + FUncompressedSize}, SSizeTooSmall);
    }
    FCompressedSize = FUncompressedSize;
  }
  FDescriptor.UncompressedSize = FUncompressedSize;
}

TACRCompressedBLOBStream::~TACRCompressedBLOBStream() = default;

// Walks BlockCount headers starting at FStartPosition. Each header is followed by its compressed
// data, and the next header lies Distance bytes after this one. Example: a header at 1000 with
// Distance 300 puts the next header at 1300. The totals and the in-memory header list are rebuilt
// from scratch.
void TACRCompressedBLOBStream::LoadHeaders() {
  if (FStream->Position() != FStartPosition)
    RaiseACRFmt(10080, {FStartPosition, FStream->Position(), FStream->Size()}, SCannotSeek);
  FUncompressedSize = 0;
  FCompressedSize = 0;
  FHeaders->SetCount(0);
  const int64_t streamSize = FStream->Size();
  for (int64_t i = 0; i < FDescriptor.BlockCount; ++i) {
    const int64_t headerPos = FStream->Position();
    if (streamSize - headerPos < TACRBlockHeader::StoredSize) {
      if (FTolerateShort) {
        // With TolerateShort, the BLOB is cut back to the blocks read in full so far.
        FDescriptor.BlockCount = i;
        break;
      }
      RaiseACRFmt(10082, {streamSize, headerPos + TACRBlockHeader::StoredSize}, SSizeTooSmall);
    }
    uint8_t raw[TACRBlockHeader::StoredSize];
    ReadStreamChecked(raw, TACRBlockHeader::StoredSize, *FStream, 10082);
    const TACRBlockHeader h = TACRBlockHeader::Load(raw);
    // A header must step at least over itself and its data, so the chain cannot loop or
    // overlap; sizes must be positive.
    const int64_t next = h.Distance >= TACRBlockHeader::StoredSize + static_cast<int64_t>(h.CompSize) &&
                                 h.CompSize > 0 && h.UncompSize > 0 &&
                                 h.Distance <= std::numeric_limits<int64_t>::max() - headerPos
                             ? headerPos + h.Distance
                             : -1;
    if (next < 0)
      RaiseACRFmt(10083, {headerPos + h.Distance, headerPos + TACRBlockHeader::StoredSize, streamSize}, SCannotSeek);
    // A block whose data runs past the end of the stream is as incomplete as a cut header.
    if (next > streamSize) {
      if (FTolerateShort) {
        FDescriptor.BlockCount = i;
        break;
      }
      RaiseACRFmt(10082, {streamSize, next}, SSizeTooSmall);
    }
    FUncompressedSize += h.UncompSize;
    FCompressedSize += h.CompSize;
    FHeaders->Add(h, headerPos);
    // Moves to the next header. The data bytes are skipped here and read only when a block is
    // decompressed.
    if (FStream->Seek(next, soBeginning) != next)
      RaiseACRFmt(10083, {next, headerPos + TACRBlockHeader::StoredSize, streamSize}, SCannotSeek);
  }
  FDescriptor.UncompressedSize = FUncompressedSize;
  UpdateCompressionRate();
}

TACRMemBlock TACRCompressedBLOBStream::DecompressBlock(int64_t I, int32_t &Size) {
  const TACRBlockHeader h = FHeaders->Headers(I);
  const int64_t dataPos = FHeaders->Positions(I) + TACRBlockHeader::StoredSize;
  // The compressed bytes must be in the stream before they are allocated for.
  if (FStream->Seek(dataPos, soBeginning) != dataPos || FStream->Size() - dataPos < h.CompSize)
    RaiseACRFmt(10086, {dataPos, FStream->Size(), h.CompSize, int64_t{0}}, SCannotRead);
  TACRMemBlock in = ACRMakeBlock(h.CompSize, false);
  ReadStreamChecked(in.get(), h.CompSize, *FStream, 10086);
  // A block never holds more than the block size; a larger claim is refused before allocating.
  if (h.UncompSize > CopyBlockSize)
    RaiseACRFmt(10088, {int64_t{0}, h.UncompSize}, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d");
  int32_t size = h.UncompSize;
  void *out = nullptr;
  if (!DecompressBuffer(FAlgorithm, in.get(), h.CompSize, size, out))
    RaiseACRFmt(10087, {static_cast<int>(FAlgorithm), h.CompSize, h.UncompSize},
                "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d");
  // Ownership is taken before the size and CRC checks, so the buffer is freed if either raises.
  TACRMemBlock result(static_cast<uint8_t *>(out));
  if (size != h.UncompSize)
    RaiseACRFmt(10088, {size, h.UncompSize}, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d");
  const uint32_t crc = UpdateCRC32(0, result.get(), size);
  if (crc != h.Crc32)
    RaiseACRFmt(10089, {static_cast<int32_t>(crc), static_cast<int32_t>(h.Crc32)},
                "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d");
  Size = size;
  return result;
}

// Fills header I's UncompSize, Crc32 and CompSize for N bytes of Data. Its position and Distance
// are left alone. Out receives the compressed buffer, which the caller must free.
void TACRCompressedBLOBStream::CompressBlock(int64_t I, const uint8_t *Data, int32_t N, void *&Out) {
  TACRBlockHeader &h = FHeaders->Headers(I);
  h.UncompSize = N;
  h.Crc32 = UpdateCRC32(0, Data, N);
  int32_t outSize = 0;
  if (!CompressBuffer(FAlgorithm, FMode, Data, N, Out, outSize))
    RaiseACRFmt(10085, {static_cast<int>(FAlgorithm), static_cast<int>(FMode), N, 0},
                "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d");
  h.CompSize = outSize;
}

void TACRCompressedBLOBStream::WriteBlock(int64_t I, const uint8_t *Data, int32_t N) {
  void *out = nullptr;
  CompressBlock(I, Data, N, out);
  TACRMemBlock owned(static_cast<uint8_t *>(out));
  TACRBlockHeader &h = FHeaders->Headers(I);
  // Distance is exactly header plus data, so blocks are packed back to back and the next block's
  // start follows from this one.
  h.Distance = static_cast<int64_t>(h.CompSize) + TACRBlockHeader::StoredSize;
  const int64_t pos = FHeaders->Positions(I);
  // The header and data are written at the block's recorded position. For a rewritten last block
  // this overwrites it in place.
  if (FStream->Seek(pos, soBeginning) != pos)
    RaiseACRFmt(10099, {pos, FStream->Position(), FStream->Size()}, SCannotSeek);
  uint8_t raw[TACRBlockHeader::StoredSize];
  h.Store(raw);
  WriteStreamChecked(raw, TACRBlockHeader::StoredSize, *FStream, 10100);
  WriteStreamChecked(owned.get(), h.CompSize, *FStream, 10101);
}

// Recomputes the compressed total from the headers and sets the rate as the percentage saved.
// Example: 1000 bytes stored in 250 give 75. Raw or empty BLOBs report 0.
void TACRCompressedBLOBStream::UpdateCompressionRate() {
  if (Compressed() && FUncompressedSize > 0) {
    FCompressedSize = 0;
    for (int64_t i = 0; i < FHeaders->Count(); ++i) FCompressedSize += FHeaders->Headers(i).CompSize;
    FCompressionRate = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) * 100.0;
  } else {
    FCompressedSize = FUncompressedSize;
    FCompressionRate = 0;
  }
}

int32_t TACRCompressedBLOBStream::Read(void *Buffer, int32_t Count) {
  if (!Compressed()) {
    // Raw BLOBs read straight through at StartPosition + FPosition. Afterwards the position is
    // taken back from the underlying stream, so a short read leaves it where the read actually
    // stopped.
    if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
    FStream->Seek(FStartPosition + FPosition, soBeginning);
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, FUncompressedSize - FPosition));
    const int32_t got = FStream->Read(Buffer, n);
    FPosition = FStream->Position() - FStartPosition;
    return got;
  }
  if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
  const int64_t bs = CopyBlockSize;
  // Every block but the last holds exactly CopyBlockSize bytes, so the block and the offset inside
  // it follow by division. Example: block size 100, position 250 and Count 80 read 50 bytes from
  // block 2 at offset 50, then 30 bytes from block 3.
  FCurrentBlock = FPosition / bs;
  int32_t delivered = 0;
  auto *out = static_cast<uint8_t *>(Buffer);
  while (FPosition < FUncompressedSize && delivered < Count) {
    if (FCurrentBlock >= FHeaders->Count()) RaiseACRFmt(10090, {0}, "Cannot read from stream. ReadSize = %d");
    int32_t blockBytes = 0;
    // Each pass decompresses a whole block even when only part of it is copied.
    TACRMemBlock block = DecompressBlock(FCurrentBlock, blockBytes);
    const int64_t offset = FPosition % bs;
    const int64_t n = std::min({static_cast<int64_t>(blockBytes) - offset, static_cast<int64_t>(Count - delivered),
                                FUncompressedSize - FPosition});
    // A block holding fewer bytes than the offset inside it means the chain does not match the
    // recorded size, and reading stops with an error.
    if (n <= 0) RaiseACRFmt(10090, {n}, "Cannot read from stream. ReadSize = %d");
    std::memcpy(out + delivered, block.get() + offset, static_cast<std::size_t>(n));
    delivered += static_cast<int32_t>(n);
    FPosition += n;
    if (delivered < Count) ++FCurrentBlock;
  }
  return delivered;
}

// Fills the gap between the end and a position past it with zero blocks. GrowTo moves FPosition as
// it writes, so the target is put back afterwards.
void TACRCompressedBLOBStream::PadToPosition() {
  const int64_t target = FPosition;
  SetSize(target);
  FPosition = target;
  if (FPosition != target) RaiseACRFmt(10091, {target, FPosition, FUncompressedSize}, SCannotSeek);
  if (FUncompressedSize != target) RaiseACRFmt(10092, {FUncompressedSize, target}, SInvalidSize);
}

// Adds enough header slots for Remaining bytes, ceil(Remaining / block size): 250 bytes with block
// size 100 need 3. All new slots start at the byte after the last block, or at FStartPosition for
// an empty BLOB. The underlying stream is left there, so the first new block's position is set
// correctly.
void TACRCompressedBLOBStream::PrepareNewBlocks(int64_t Remaining) {
  const int64_t count = FHeaders->Count();
  const int64_t start =
      count > 0 ? FHeaders->Positions(count - 1) + FHeaders->Headers(count - 1).Distance : FStartPosition;
  FCurrentBlock = count;
  const int64_t added = (Remaining + CopyBlockSize - 1) / CopyBlockSize;
  FHeaders->SetCount(count + added);
  for (int64_t i = count; i < count + added; ++i) FHeaders->Positions(i) = start;
  if (FStream->Seek(start, soBeginning) != start)
    RaiseACRFmt(10102, {start, FStream->Position(), FStream->Size()}, SCannotSeek);
}

int32_t TACRCompressedBLOBStream::Write(const void *Buffer, int32_t Count) {
  if (!Compressed()) {
    if (Count < 1) return 0;
    FStream->Seek(FStartPosition + FPosition, soBeginning);
    const int32_t put = FStream->Write(Buffer, Count);
    FPosition = FStream->Position() - FStartPosition;
    FUncompressedSize = FStream->Size() - FStartPosition;
    FDescriptor.UncompressedSize = FUncompressedSize;
    UpdateCompressionRate();
    return put;
  }
  // Compressed BLOBs only append. A write starting inside the existing data writes nothing and
  // returns 0.
  if (Count < 1 || FPosition < FUncompressedSize) return 0;
  // A position past the end is padded with zeros first, so the data stays contiguous.
  if (FPosition > FUncompressedSize) PadToPosition();
  const auto *data = static_cast<const uint8_t *>(Buffer);
  const int32_t bs = CopyBlockSize;
  int64_t written = 0;
  FCurrentBlock = FHeaders->Count() > 0 ? FHeaders->Count() - 1 : 0;
  const auto r = static_cast<int32_t>(FPosition % bs);
  bool partialDone = false;
  // A partly filled last block is decompressed, topped up with new bytes and rewritten in place.
  // Example: block size 100, size 250 and 120 new bytes fill block 2 with 50 old and 50 new bytes.
  // The remaining 70 bytes go into one new block, giving size 370.
  if (r > 0) {
    int32_t blockBytes = 0;
    TACRMemBlock old = DecompressBlock(FCurrentBlock, blockBytes);
    if (blockBytes != r)
      RaiseACRFmt(10088, {blockBytes, r}, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d");
    TACRMemBlock merged = ACRMakeBlock(bs, false);
    std::memcpy(merged.get(), old.get(), static_cast<std::size_t>(r));
    const int32_t take = std::min(Count, bs - r);
    std::memcpy(merged.get() + r, data, static_cast<std::size_t>(take));
    WriteBlock(FCurrentBlock, merged.get(), r + take);
    written = take;
    ++FCurrentBlock;
    partialDone = true;
  }
  if (written < Count) {
    if (partialDone) --FCurrentBlock;
    // PrepareNewBlocks reads the last block's Distance, which WriteBlock has just updated, so the
    // new blocks follow the rewritten one.
    PrepareNewBlocks(Count - written);
    while (written < Count) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(bs, Count - written));
      // Each block starts where the previous write ended, because WriteBlock leaves the underlying
      // stream just past its data.
      FHeaders->Positions(FCurrentBlock) = FStream->Position();
      WriteBlock(FCurrentBlock, data + written, n);
      written += n;
      ++FCurrentBlock;
    }
  }
  FUncompressedSize += written;
  FPosition += written;
  FDescriptor.BlockCount = FHeaders->Count();
  FDescriptor.UncompressedSize = FUncompressedSize;
  UpdateCompressionRate();
  return static_cast<int32_t>(written);
}

int64_t TACRCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!Compressed()) {
    int64_t target = Offset;
    if (Origin == soCurrent) target = FPosition + Offset;
    else if (Origin == soEnd) target = FUncompressedSize + Offset;
    // Raw BLOBs clamp negative targets to 0, and the resulting position comes back from the
    // underlying stream's own Seek.
    FPosition = FStream->Seek(FStartPosition + std::max<int64_t>(target, 0), soBeginning) - FStartPosition;
    return FPosition;
  }
  int64_t target = FPosition;
  if (Origin == soBeginning) target = Offset;
  else if (Origin == soCurrent) target = FPosition + Offset;
  else if (Origin == soEnd) target = FUncompressedSize + Offset;
  // Compressed BLOBs only record the position, clamped at 0. A position past the end is allowed,
  // and a later Write pads up to it.
  FPosition = std::max<int64_t>(target, 0);
  return FPosition;
}

void TACRCompressedBLOBStream::SetSize(int64_t NewSize) {
  if (!Compressed()) {
    // The underlying stream is cut or grown to match, so anything stored after a raw BLOB is lost
    // when its size changes.
    FStream->SetSize(FStartPosition + std::max<int64_t>(NewSize, 0));
    FUncompressedSize = std::max<int64_t>(NewSize, 0);
    FDescriptor.UncompressedSize = FUncompressedSize;
    if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
    UpdateCompressionRate();
    return;
  }
  // Growing appends zero blocks and shrinking re-compresses the cut last block. An equal size
  // changes nothing.
  if (NewSize > FUncompressedSize) GrowTo(NewSize);
  else if (NewSize < FUncompressedSize) ShrinkTo(std::max<int64_t>(NewSize, 0));
}

// Appends zero bytes from the current end through Write, one block at a time. The first write tops
// up a partial last block. The position ends at NewSize.
void TACRCompressedBLOBStream::GrowTo(int64_t NewSize) {
  const int64_t extension = NewSize - FUncompressedSize;
  if (extension <= 0)
    RaiseACRFmt(10098, {NewSize, FUncompressedSize, extension},
                "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d");
  FPosition = FUncompressedSize;
  TACRMemBlock zeros = ACRMakeBlock(CopyBlockSize, true);
  int64_t left = extension;
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(CopyBlockSize, left));
    const int64_t pos = FPosition;
    // FPosition equals FUncompressedSize on each call, so Write appends and never pads.
    const int32_t put = Write(zeros.get(), n);
    if (put != n) RaiseACRFmt(10097, {pos, FUncompressedSize, n, put}, SCannotWrite);
    left -= n;
  }
}

// Keeps NewSize / block size full blocks plus one partial block for any remainder. Example: block
// size 100 and NewSize 250 keep blocks 0 and 1 whole and cut block 2 to 50 bytes, so three blocks
// remain.
void TACRCompressedBLOBStream::ShrinkTo(int64_t NewSize) {
  const int64_t bs = CopyBlockSize;
  const int64_t k = NewSize / bs;
  const auto r = static_cast<int32_t>(NewSize % bs);
  const int64_t kept = k + (r > 0 ? 1 : 0);
  TACRMemBlock compressed;
  if (r > 0) {
    int32_t blockBytes = 0;
    TACRMemBlock block = DecompressBlock(k, blockBytes);
    if (blockBytes < r) RaiseACRFmt(10090, {blockBytes}, "Cannot read from stream. ReadSize = %d");
    void *out = nullptr;
    // Compression runs before SetCount, while header k still holds the block's old sizes for
    // DecompressBlock.
    CompressBlock(k, block.get(), r, out);
    compressed.reset(static_cast<uint8_t *>(out));
  }
  FHeaders->SetCount(kept);
  FDescriptor.BlockCount = kept;
  if (r > 0) {
    TACRBlockHeader &h = FHeaders->Headers(k);
    const int64_t pos = FHeaders->Positions(k);
    // The underlying stream is cut at the partial block's header, and the shortened block is
    // appended there. Anything stored after it is dropped.
    FStream->SetSize(pos);
    if (FStream->Size() != pos) RaiseACRFmt(10093, {FStream->Size(), pos}, SInvalidSize);
    const int64_t end = FStream->Size();
    if (FStream->Seek(end, soBeginning) != end) RaiseACRFmt(10094, {end, FStream->Position(), end}, SCannotSeek);
    h.Distance = static_cast<int64_t>(h.CompSize) + TACRBlockHeader::StoredSize;
    FHeaders->Positions(k) = end;
    uint8_t raw[TACRBlockHeader::StoredSize];
    h.Store(raw);
    if (FStream->Write(raw, TACRBlockHeader::StoredSize) != TACRBlockHeader::StoredSize)
      RaiseACR(10095, "Error writing to stream");
    if (FStream->Write(compressed.get(), h.CompSize) != h.CompSize) RaiseACR(10096, "Error writing to stream");
  }
  FUncompressedSize = NewSize;
  FDescriptor.UncompressedSize = NewSize;
  UpdateCompressionRate();
  // The position is clamped so that a read after shrinking starts inside the data.
  if (FPosition > NewSize) FPosition = NewSize;
}
