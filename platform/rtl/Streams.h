#pragma once
// The stream family: an abstract byte stream with 64-bit positions, a memory stream that
// grows geometrically, a read-only view over foreign memory and a file stream.
// ReadBuffer/WriteBuffer raise on a short transfer; Read/Write report what they moved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/rtl/Exceptions.h"

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
inline constexpr TSeekOrigin soBeginning = TSeekOrigin::soBeginning;
inline constexpr TSeekOrigin soCurrent = TSeekOrigin::soCurrent;
inline constexpr TSeekOrigin soEnd = TSeekOrigin::soEnd;

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream &) = delete;
  TStream &operator=(const TStream &) = delete;

  // Reads up to Count bytes; returns how many were read (0 at or past the end).
  virtual int32_t Read(void *Buffer, int32_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int32_t Write(const void *Buffer, int32_t Count) = 0;
  // Moves the position; positions past the end are allowed. Returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  // Bytes from the position to the end (0 when the position is past the end).
  int64_t Remaining();

  // Exact transfers: raise EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void *Buffer, std::size_t Count);
  void WriteBuffer(const void *Buffer, std::size_t Count);
  // Copies Count bytes from Source (Count 0: the whole of Source from its start).
  int64_t CopyFrom(TStream &Source, int64_t Count);

  // Little-endian typed access built on ReadBuffer/WriteBuffer.
  uint8_t ReadByte();
  uint16_t ReadWord();
  int16_t ReadSmallInt();
  int32_t ReadInt32();
  uint32_t ReadUInt32();
  int64_t ReadInt64();
  float ReadSingle();
  double ReadDouble();
  std::string ReadBytes(std::size_t Count); // raises EReadError when fewer remain
  void WriteByte(uint8_t V);
  void WriteWord(uint16_t V);
  void WriteSmallInt(int16_t V);
  void WriteInt32(int32_t V);
  void WriteUInt32(uint32_t V);
  void WriteInt64(int64_t V);
  void WriteSingle(float V);
  void WriteDouble(double V);
  void WriteBytes(std::string_view Bytes);
};

// Memory stream base: a block of bytes with a size and a position.
class TCustomMemoryStream : public TStream {
public:
  int32_t Read(void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  const uint8_t *Memory() const { return FMemory; }
  uint8_t *Memory() { return FMemory; }
  void SaveToStream(TStream &Stream);
  void SaveToFile(const std::string &FileName);
  std::string_view View() const { return {reinterpret_cast<const char *>(FMemory), static_cast<std::size_t>(FSize)}; }

protected:
  void SetPointer(uint8_t *Ptr, int64_t Size);
  uint8_t *FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// Read-only stream over memory it does not own (the memory must outlive the stream).
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
  TReadOnlyMemoryStream(const void *Data, std::size_t Size);
  explicit TReadOnlyMemoryStream(std::string_view Data) : TReadOnlyMemoryStream(Data.data(), Data.size()) {}
  // A temporary string would be gone before the stream is read.
  explicit TReadOnlyMemoryStream(std::string &&) = delete;
  int32_t Write(const void *Buffer, int32_t Count) override; // raises EWriteError
};

// Owning memory stream; capacity grows geometrically so appending is amortised linear. Room
// gained by growth is not cleared: only bytes the stream exposes are ever written or zeroed.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view InitialBytes); // position 0
  ~TMemoryStream() override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  // Small appends that fit the room already there are copied in place, without the virtual
  // round trip; everything else goes the general way.
  void WriteBuffer(const void *Buffer, std::size_t Count) {
    if (FPosition <= FSize && Count <= static_cast<std::size_t>(FCapacity - FPosition)) {
      if (Count > 0) std::memcpy(FMemory + FPosition, Buffer, Count);
      FPosition += static_cast<int64_t>(Count);
      if (FPosition > FSize) FSize = FPosition;
    } else {
      TStream::WriteBuffer(Buffer, Count);
    }
  }
  void SetSize(int64_t NewSize) override; // new bytes are zero
  void Clear();
  void LoadFromStream(TStream &Stream); // whole stream from its start; position 0
  // Count bytes from Stream's position (EReadError when fewer remain); position 0.
  void LoadFromStream(TStream &Stream, int64_t Count);
  void LoadFromFile(const std::string &FileName);
  int64_t Capacity() const { return FCapacity; }
  void SetCapacity(int64_t NewCapacity);
  std::string ToString() const { return std::string(View()); }

private:
  void Grow(int64_t Needed);
  void Reallocate(int64_t NewCapacity);
  int64_t FCapacity = 0;
};

// File open modes (the low bits choose access; fmCreate creates or truncates).
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// File stream with one buffer: reads fill it ahead from the file, writes collect in it and go
// to the file when it is full, before a read, when the position moves away, when the size is
// set, on Flush and on destruction. The position and the size are kept here, so seeking and
// asking for them cost no system call.
class TFileStream : public TStream {
public:
  // Raises EFOpenError "Cannot open file \"NAME\". REASON" or
  // EFCreateError "Cannot create file \"NAME\". REASON".
  TFileStream(const std::string &FileName, uint16_t Mode);
  // Writes what is pending; a failure there cannot be reported (call Flush to see it).
  ~TFileStream() override;
  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  // Writes the pending bytes to the file; raises EWriteError "Stream write error" when the
  // file does not take them all.
  void Flush();
  const std::string &FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

  static constexpr int32_t BufferSize = 65536;

private:
  bool FlushPending();
  int64_t FileRead(void *Buffer, int64_t Count, int64_t At);
  int64_t FileWrite(const void *Buffer, int64_t Count, int64_t At);
  std::string FFileName;
  int FHandle = -1;
  int64_t FPosition = 0;
  int64_t FFileSize = -1;             // the file's size as last seen; -1 until asked
  std::unique_ptr<uint8_t[]> FBuffer; // made on first use
  int64_t FBufferStart = 0;           // file offset of FBuffer[0]
  int32_t FReadLength = 0;            // bytes of the file held for reading
  int32_t FWriteLength = 0;           // bytes waiting to be written at FBufferStart
  int8_t FWritable = -1;              // whether the handle takes writes; -1 until the first write
};

// Reads a file through a window of it mapped into memory, moved along with the position: no
// copy through a buffer and no call to the system per read, and a pass that skips most bytes
// (a publication's records between the bodies) touches only the pages it reads, while at
// most one window is resident. The file is read as long as it was when the reader was made.
// A file cut while mapped does not stop the process: the pages past its new end read as
// zeros, Cut() tells so, and from then on every read gives nothing (like a file stream that
// meets the end). When the file cannot be mapped (empty, or a file system without mappings),
// Mapped() is false and nothing is read; a window that cannot be mapped later (no room) is
// read from the file instead.
// Read-only; the handle stays File's, which must outlive the reader.
class TMappedFileReader : public TStream {
public:
  static constexpr int64_t DefaultWindow = 4 << 20;
  // Starts at File's position. Window is rounded up to whole pages.
  explicit TMappedFileReader(TFileStream &File, int64_t Window = DefaultWindow);
  ~TMappedFileReader() override;
  bool Mapped() const { return FMapped; }
  bool Cut() const;
  // The next Count bytes in place, the position moved past them; null (position kept) when
  // they are not all in one window or past the end: read them with Read then. Bytes of a file
  // cut while mapped read as zeros here: ask Cut() once they were used.
  const uint8_t *Take(int64_t Count) {
    if (FView && !FFailed && Count >= 0 && FPosition >= FViewStart && FPosition + Count <= FViewStart + FViewLength) {
      const uint8_t *p = FView + (FPosition - FViewStart);
      FPosition += Count;
      return p;
    }
    return TakeSlow(Count);
  }
  int64_t Tell() const { return FPosition; }
  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override; // raises EWriteError
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }

private:
  const uint8_t *TakeSlow(int64_t Count);
  bool MapAt(int64_t Position);
  void Unmap();
  int FHandle = -1;
  int FSlot = -1; // where the window is registered for the cut-file guard
  bool FMapped = false;
  bool FFailed = false;
  int64_t FSize = 0, FPosition = 0, FWindow = 0;
  uint8_t *FView = nullptr;
  int64_t FViewStart = 0, FViewLength = 0;
};

namespace plat {
// Largest file read whole by default: every format here addresses its bytes with 32-bit sizes.
inline constexpr int64_t MaxWholeFileSize = 0x7FFFFFFF;

// Opens an existing file for reading and/or writing (O_RDONLY, O_WRONLY or O_RDWR). The open
// never blocks (a FIFO without a writer, a device) and anything but a regular file is refused:
// raises EFOpenError "Cannot open file \"NAME\". REASON".
int OpenRegularFile(const std::string &FileName, int AccessFlags);

// The whole file in one buffer, read once. Raises EFOpenError like OpenRegularFile, and
// EReadError "File \"NAME\" is too large (N bytes, at most M)" before reading anything when the
// file is larger than MaxSize.
std::string ReadFileBytes(const std::string &FileName, int64_t MaxSize = MaxWholeFileSize);

// Every file the program writes goes through here: the bytes go to a temporary file with a
// short name beside the target, are flushed to the disk and renamed over the target, so a
// failed write (full disk, size limit) leaves the old file intact. A symbolic link is written
// through (the file it points to is replaced, the link stays); a replaced file keeps its
// permission bits, a new one gets 0666 less the umask. The result never has a set-user-id,
// set-group-id or sticky bit, whatever the rule. The checks come first
// (plat::CheckWriteTarget, WritePath.h): a target that exists and is not a regular file
// (folder, FIFO, device) or that this user may not write (a read-only file) is refused, and so
// is a folder where no file can be made. Raises EFCreateError / EWriteError "Cannot write file
// \"NAME\". REASON"; no temporary file is left behind.
enum class TFileModeRule {
  Keep,       // a replaced file keeps its permission bits; a new one gets 0666 less the umask
  Executable, // a replaced file keeps its permission bits plus the execute bits its read bits
              // allow; a new one gets 0777 less the umask
  Exact,      // the permission bits given
  Private,    // as Keep, less the group's and others' write bits: a file its user alone changes
              // (settings), whatever the umask
};
void WriteFileAtomically(const std::string &FileName, std::string_view Bytes, TFileModeRule Rule = TFileModeRule::Keep,
                         mode_t ExactMode = 0);
} // namespace plat
