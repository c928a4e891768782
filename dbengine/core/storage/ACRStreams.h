#pragma once
// The engine's streams: block-wise copies with progress and cancel, a memory stream on the
// engine allocator, a file stream, a temporary stream that spills to a private file past 1 MiB,
// and the compressed BLOB stream over a chain of compressed blocks inside another stream.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Streams.h"

class TACRStream : public TStream {
public:
  // Called with the stream, the cancel flag (set it to stop a copy) and the percentage done.
  using TProgressEvent = std::function<void(TACRStream &Sender, bool &Cancel, double Percent)>;

  // Copies the whole stream from its first byte into Dest at Dest's position.
  void SaveToStream(TStream &Dest);
  void LoadFromStream(TStream &Source);
  // Empties this stream and fills it with Count bytes of Source read from offset From.
  void LoadFromStreamPart(TStream &Source, int64_t Count, int64_t From);
  void DoProgress(double Percent);
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

  int32_t CopyBlockSize = 102400;
  TProgressEvent OnProgress;
  bool Cancel = false;

private:
  std::mutex FLock;
};

// Bytes in one block of the engine allocator. Growing writes enlarge the block geometrically;
// the bytes between the old end and a write past it are zero. The spare room is private: the
// block is cut to the stream's size before it is handed out, so its size as the memory manager
// reports it is always the data size.
class TACRMemoryStream : public TACRStream {
public:
  TACRMemoryStream() = default;
  // Adopts Memory (a MemoryManager block, freed by this stream); a negative Size takes the
  // block's data size.
  TACRMemoryStream(void *Memory, int32_t Size);
  ~TACRMemoryStream() override;

  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override {
    // Writes that fit the block as it is are copied in place.
    if (Count > 0 && FPosition <= FSize && Count <= FCapacity - FPosition) {
      std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(Count));
      FPosition += Count;
      if (FPosition > FSize) FSize = static_cast<int32_t>(FPosition);
      return Count;
    }
    return WriteGrowing(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  // Sizes beyond int32 raise ERangeError; n <= 0 frees the block.
  void SetSize(int64_t NewSize) override;
  // The block, cut to exactly the size (nullptr when the stream is empty).
  uint8_t *Memory();
  // Hands the block, cut to exactly the size, to the caller (who frees it or lets another
  // stream adopt it); the stream is left empty.
  uint8_t *ReleaseMemory();
  int32_t Capacity() const { return FCapacity; }

private:
  void Reserve(int64_t Needed);
  void Trim();
  int32_t WriteGrowing(const void *Buffer, int32_t Count);
  uint8_t *FMemory = nullptr;
  int32_t FSize = 0;
  int32_t FCapacity = 0; // data size of the block
  int64_t FPosition = 0;
};

// Mode 0xFFFF creates or truncates; otherwise the low bits choose the access (0 read, 1 write,
// 2 read-write). Sharing bits (0x10, 0x20, 0x40) are accepted and not enforced.
inline constexpr uint16_t ACRFileCreate = 0xFFFF;

class TACRFileStream : public TACRStream {
public:
  // 10104 when creating fails, 10105 when opening fails.
  TACRFileStream(const std::string &FileName, uint16_t Mode);
  ~TACRFileStream() override;

  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  const std::string &FileName() const { return FFileName; }
  uint16_t Mode() const { return FMode; }

private:
  int FHandle = -1;
  std::string FFileName;
  uint16_t FMode;
};

// Starts in memory; the write that would make it larger than SpillThreshold moves it into a
// new private "ACR" file in the temporary folder, which is deleted with the stream.
class TACRTemporaryStream : public TACRStream {
public:
  TACRTemporaryStream();
  ~TACRTemporaryStream() override;

  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  bool InMemory() const { return FInMemory; }
  const std::string &SpillFileName() const { return FFileName; }

  int32_t SpillThreshold = 1048576;

private:
  TACRStream &Inner();
  std::unique_ptr<TACRMemoryStream> FMemoryStream;
  std::unique_ptr<TACRFileStream> FFileStream;
  std::string FFileName;
  bool FInMemory = true;
};

// What the owner of a BLOB keeps between openings.
struct TACRBLOBDescriptor {
  int32_t BlockSize = 0; // uncompressed bytes per block; 0 = choose by mode
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  uint8_t Algorithm = caNone;
  uint8_t Mode = 0;
};

// The headers of a compressed BLOB and where each lies in the underlying stream.
class TACRCompressedStreamBlockHeadersArray {
public:
  int64_t Count() const { return static_cast<int64_t>(FHeaders.size()); }
  void SetCount(int64_t NewCount);
  void Add(const TACRBlockHeader &Header, int64_t Position);
  TACRBlockHeader &Headers(int64_t I);
  int64_t &Positions(int64_t I);

private:
  std::vector<TACRBlockHeader> FHeaders;
  std::vector<int64_t> FPositions;
};

class TACRCompressedBLOBStream : public TACRStream {
public:
  TACRCompressedBLOBStream(TStream &Stream, bool TolerateShort, bool NewBLOB, const TACRBLOBDescriptor &Descriptor);
  ~TACRCompressedBLOBStream() override;

  int32_t Read(void *Buffer, int32_t Count) override;
  // Appends only: a write before the end writes nothing; a write past the end pads with zeros.
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FUncompressedSize; }
  void SetSize(int64_t NewSize) override;

  static int32_t DefaultBlockSize(uint8_t Mode);
  int64_t GetCompressedSize() { return FStream->Size(); }
  const TACRBLOBDescriptor &Descriptor() const { return FDescriptor; }
  double CompressionRate() const { return FCompressionRate; }
  int64_t CompressedSize() const { return FCompressedSize; }
  int32_t BlockSize() const { return CopyBlockSize; }
  int64_t HeaderCount() const { return FHeaders ? FHeaders->Count() : 0; }
  TACRBlockHeader BlockHeader(int64_t I) const { return FHeaders->Headers(I); }
  int64_t BlockPosition(int64_t I) const { return FHeaders->Positions(I); }

private:
  bool Compressed() const { return FAlgorithm != caNone; }
  void LoadHeaders();
  // The decompressed bytes of block I; Size receives the header's uncompressed size.
  TACRMemBlock DecompressBlock(int64_t I, int32_t &Size);
  void CompressBlock(int64_t I, const uint8_t *Data, int32_t N, void *&Out);
  void WriteBlock(int64_t I, const uint8_t *Data, int32_t N);
  void PadToPosition();
  void PrepareNewBlocks(int64_t Remaining);
  void GrowTo(int64_t NewSize);
  void ShrinkTo(int64_t NewSize);
  void UpdateCompressionRate();

  bool FTolerateShort;
  std::unique_ptr<TACRCompressedStreamBlockHeadersArray> FHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;
  int64_t FStartPosition = 0;
  int64_t FCurrentBlock = 0;
  int64_t FPosition = 0;
  uint8_t FMode = 0;
  uint8_t FAlgorithm = caNone;
  double FCompressionRate = 0;
  TStream *FStream;
  TACRBLOBDescriptor FDescriptor;
};
