// The stream family: the abstract byte stream with typed reads and writes, a growable memory
// stream, a read-only view over foreign memory, and file streams.
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <atomic>
#include <csignal>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/AtomicStreamWrite.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/WritePath.h"

// ---- TStream -------------------------------------------------------------------------

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream does not support resizing"); }

int64_t TStream::Remaining() {
  const int64_t pos = Position();
  const int64_t size = Size();
  return pos < size ? size - pos : 0;
}

void TStream::ReadBuffer(void *Buffer, std::size_t Count) {
  auto *p = static_cast<uint8_t *>(Buffer);
  while (Count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(Count, 1u << 30));
    const int32_t got = Read(p, chunk);
    if (got != chunk) throw EReadError(SReadError);
    p += got;
    Count -= static_cast<std::size_t>(got);
  }
}

void TStream::WriteBuffer(const void *Buffer, std::size_t Count) {
  const auto *p = static_cast<const uint8_t *>(Buffer);
  while (Count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(Count, 1u << 30));
    const int32_t put = Write(p, chunk);
    if (put != chunk) throw EWriteError(SWriteError);
    p += put;
    Count -= static_cast<std::size_t>(put);
  }
}

int64_t TStream::CopyFrom(TStream &Source, int64_t Count) {
  if (Count < 0) throw EReadError(SReadError);
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const int64_t total = Count;
  std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<int64_t>(Count, 1 << 16)));
  while (Count > 0) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(Count, static_cast<int64_t>(buf.size())));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= static_cast<int64_t>(n);
  }
  return total;
}

namespace {
template <class T>
T ReadLE(TStream &s) {
  uint8_t b[sizeof(T)];
  s.ReadBuffer(b, sizeof(T));
  return plat::GetLE<T>(b);
}
template <class T>
void WriteLE(TStream &s, T v) {
  uint8_t b[sizeof(T)];
  plat::PutLE<T>(b, v);
  s.WriteBuffer(b, sizeof(T));
}
} // namespace

uint8_t TStream::ReadByte() { return ReadLE<uint8_t>(*this); }
uint16_t TStream::ReadWord() { return ReadLE<uint16_t>(*this); }
int16_t TStream::ReadSmallInt() { return ReadLE<int16_t>(*this); }
int32_t TStream::ReadInt32() { return ReadLE<int32_t>(*this); }
uint32_t TStream::ReadUInt32() { return ReadLE<uint32_t>(*this); }
int64_t TStream::ReadInt64() { return ReadLE<int64_t>(*this); }
float TStream::ReadSingle() { return ReadLE<float>(*this); }
double TStream::ReadDouble() { return ReadLE<double>(*this); }
void TStream::WriteByte(uint8_t V) { WriteLE(*this, V); }
void TStream::WriteWord(uint16_t V) { WriteLE(*this, V); }
void TStream::WriteSmallInt(int16_t V) { WriteLE(*this, V); }
void TStream::WriteInt32(int32_t V) { WriteLE(*this, V); }
void TStream::WriteUInt32(uint32_t V) { WriteLE(*this, V); }
void TStream::WriteInt64(int64_t V) { WriteLE(*this, V); }
void TStream::WriteSingle(float V) { WriteLE(*this, V); }
void TStream::WriteDouble(double V) { WriteLE(*this, V); }

std::string TStream::ReadBytes(std::size_t Count) {
  // Check against what is left first, so a hostile count never allocates more than the input.
  const int64_t left = Remaining();
  if (static_cast<uint64_t>(left) < Count) throw EReadError(SReadError);
  std::string out(Count, '\0');
  ReadBuffer(out.data(), Count);
  return out;
}

void TStream::WriteBytes(std::string_view Bytes) { WriteBuffer(Bytes.data(), Bytes.size()); }

// ---- memory streams -----------------------------------------------------------------

int32_t TCustomMemoryStream::Read(void *Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min<int64_t>(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  switch (Origin) {
  case soBeginning: base = 0; break;
  case soCurrent: base = FPosition; break;
  case soEnd: base = FSize; break;
  }
  int64_t pos;
  if (__builtin_add_overflow(base, Offset, &pos) || pos < 0) throw EStreamError("Invalid stream position");
  FPosition = pos;
  return FPosition;
}

void TCustomMemoryStream::SetPointer(uint8_t *Ptr, int64_t Size) {
  FMemory = Ptr;
  FSize = Size;
}

void TCustomMemoryStream::SaveToStream(TStream &Stream) {
  if (FSize > 0) Stream.WriteBuffer(FMemory, static_cast<std::size_t>(FSize));
}

void TCustomMemoryStream::SaveToFile(const std::string &FileName) { plat::WriteFileAtomically(FileName, View()); }

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void *Data, std::size_t Size) {
  SetPointer(const_cast<uint8_t *>(static_cast<const uint8_t *>(Data)), static_cast<int64_t>(Size));
}

int32_t TReadOnlyMemoryStream::Write(const void *, int32_t) { throw EWriteError("Stream is read-only"); }

TMemoryStream::TMemoryStream(std::string_view InitialBytes) {
  SetSize(static_cast<int64_t>(InitialBytes.size()));
  if (!InitialBytes.empty()) std::memcpy(FMemory, InitialBytes.data(), InitialBytes.size());
}

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

void TMemoryStream::Reallocate(int64_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  if (NewCapacity < 0 || static_cast<uint64_t>(NewCapacity) > std::numeric_limits<std::size_t>::max() / 2)
    throw EOutOfMemory("Out of memory while expanding memory stream");
  void *p = std::realloc(FMemory, static_cast<std::size_t>(NewCapacity));
  if (p == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
  FMemory = static_cast<uint8_t *>(p);
  FCapacity = NewCapacity;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity < FSize) NewCapacity = FSize;
  Reallocate(NewCapacity);
}

void TMemoryStream::Grow(int64_t Needed) {
  if (Needed <= FCapacity) return;
  int64_t cap = std::max<int64_t>(FCapacity, 256);
  while (cap < Needed) cap = cap > std::numeric_limits<int64_t>::max() / 2 ? Needed : cap * 2;
  Reallocate(cap);
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  Grow(NewSize);
  if (NewSize > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(NewSize - FSize));
  FSize = NewSize;
  if (FPosition > FSize) FPosition = FSize;
}

int32_t TMemoryStream::Write(const void *Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t end;
  if (__builtin_add_overflow(FPosition, static_cast<int64_t>(Count), &end)) return 0;
  if (end > FSize) {
    Grow(end);
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::Clear() {
  Reallocate(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &Stream) {
  Stream.SetPosition(0);
  if (&Stream == this) return;
  LoadFromStream(Stream, Stream.Size());
}

void TMemoryStream::LoadFromStream(TStream &Stream, int64_t Count) {
  if (Count < 0 || Count > Stream.Remaining()) throw EReadError(SReadError);
  // The bytes are read straight into the block: nothing is cleared first. A block too small
  // is made exactly Count long (later writes grow it geometrically), so that many loaded
  // streams held at once take no more than their bytes.
  FSize = 0;
  FPosition = 0;
  if (Count > FCapacity) Reallocate(Count);
  if (Count > 0) Stream.ReadBuffer(FMemory, static_cast<std::size_t>(Count));
  FSize = Count;
}

void TMemoryStream::LoadFromFile(const std::string &FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// ---- file stream --------------------------------------------------------------------

TFileStream::TFileStream(const std::string &FileName, uint16_t Mode) : FFileName(FileName) {
  if (Mode == fmCreate) {
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    return;
  }
  int flags = O_RDONLY;
  switch (Mode & 3) {
  case fmOpenWrite: flags = O_WRONLY; break;
  case fmOpenReadWrite: flags = O_RDWR; break;
  default: break;
  }
  FHandle = plat::OpenRegularFile(FileName, flags);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) {
    FlushPending();
    ::close(FHandle);
  }
}

// Reads at a file offset until Count bytes, the end of the file or an error (then what was
// read so far; 0 when nothing).
int64_t TFileStream::FileRead(void *Buffer, int64_t Count, int64_t At) {
  auto *p = static_cast<uint8_t *>(Buffer);
  int64_t total = 0;
  while (total < Count) {
    const ssize_t n =
        ::pread(FHandle, p + total, static_cast<std::size_t>(Count - total), static_cast<off_t>(At + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TFileStream::FileWrite(const void *Buffer, int64_t Count, int64_t At) {
  const auto *p = static_cast<const uint8_t *>(Buffer);
  int64_t total = 0;
  while (total < Count) {
    const ssize_t n =
        ::pwrite(FHandle, p + total, static_cast<std::size_t>(Count - total), static_cast<off_t>(At + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  if (FFileSize >= 0) FFileSize = std::max(FFileSize, At + total);
  return total;
}

// Writes the pending bytes; they are dropped also when the file refuses them, so a failure is
// reported once and never replayed over later writes.
bool TFileStream::FlushPending() {
  if (FWriteLength == 0) return true;
  const int64_t n = FileWrite(FBuffer.get(), FWriteLength, FBufferStart);
  const bool ok = n == FWriteLength;
  FWriteLength = 0;
  return ok;
}

void TFileStream::Flush() {
  if (!FlushPending()) throw EWriteError(SWriteError);
}

int32_t TFileStream::Read(void *Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  Flush();
  auto *p = static_cast<uint8_t *>(Buffer);
  int32_t total = 0;
  while (total < Count) {
    const int64_t inBuffer = FBufferStart + FReadLength - FPosition;
    if (FReadLength > 0 && FPosition >= FBufferStart && inBuffer > 0) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(inBuffer, Count - total));
      std::memcpy(p + total, FBuffer.get() + (FPosition - FBufferStart), static_cast<std::size_t>(n));
      total += n;
      FPosition += n;
      continue;
    }
    const int32_t wanted = Count - total;
    if (wanted >= BufferSize) {
      // Large reads go straight to the caller's memory.
      const int64_t n = FileRead(p + total, wanted, FPosition);
      total += static_cast<int32_t>(n);
      FPosition += n;
      break;
    }
    if (!FBuffer) FBuffer = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
    FBufferStart = FPosition;
    FReadLength = static_cast<int32_t>(FileRead(FBuffer.get(), BufferSize, FPosition));
    if (FReadLength == 0) break;
  }
  return total;
}

int32_t TFileStream::Write(const void *Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  // A handle opened for reading refuses at once, not later when the buffer is written.
  if (FWritable < 0) FWritable = (::fcntl(FHandle, F_GETFL) & O_ACCMODE) != O_RDONLY;
  if (!FWritable) return 0;
  FReadLength = 0;
  // Pending bytes are kept only while the writes follow one another.
  if (FWriteLength > 0 && (FPosition != FBufferStart + FWriteLength || FWriteLength + Count > BufferSize))
    if (!FlushPending()) return 0;
  if (Count >= BufferSize) {
    const int64_t n = FileWrite(Buffer, Count, FPosition);
    FPosition += n;
    return static_cast<int32_t>(n);
  }
  if (!FBuffer) FBuffer = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
  if (FWriteLength == 0) FBufferStart = FPosition;
  std::memcpy(FBuffer.get() + FWriteLength, Buffer, static_cast<std::size_t>(Count));
  FWriteLength += Count;
  FPosition += Count;
  return Count;
}

int64_t TFileStream::Size() {
  if (FFileSize < 0) {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) throw EStreamError("Invalid stream position");
    FFileSize = static_cast<int64_t>(st.st_size);
  }
  return FWriteLength > 0 ? std::max(FFileSize, FBufferStart + FWriteLength) : FFileSize;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = FPosition;
  if (Origin == soEnd) base = Size();
  int64_t pos;
  if (__builtin_add_overflow(base, Offset, &pos) || pos < 0) throw EStreamError("Invalid stream position");
  if (pos != FPosition) {
    Flush();
    FPosition = pos;
  }
  return FPosition;
}

void TFileStream::SetSize(int64_t NewSize) {
  Flush();
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EWriteError(SWriteError);
  FFileSize = NewSize;
  FReadLength = 0;
  if (FPosition > NewSize) FPosition = NewSize;
}

// ---- mapped file reader ----------------------------------------------------------------

namespace {

// The windows of the mapped readers, for the bus-error handler: a read past the end of a file
// cut while mapped raises SIGBUS; inside a registered window the page is replaced by zeros and
// the window marked cut, anything else goes on to the handler that was there before.
struct TViewSlot {
  std::atomic<uintptr_t> Lo{0}, Hi{0};
  std::atomic<bool> Used{false}, Cut{false};
};
constexpr int ViewSlots = 64;
TViewSlot GViews[ViewSlots];
struct sigaction GPreviousBusAction;
uintptr_t GPageSize = 4096;

void OnBusError(int Signal, siginfo_t *Info, void *Context) {
  const auto at = reinterpret_cast<uintptr_t>(Info->si_addr);
  for (TViewSlot &v : GViews) {
    if (at >= v.Lo.load(std::memory_order_relaxed) && at < v.Hi.load(std::memory_order_relaxed)) {
      void *p = reinterpret_cast<void *>(at & ~(GPageSize - 1));
      if (::mmap(p, GPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        v.Cut.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }
  if ((GPreviousBusAction.sa_flags & SA_SIGINFO) && GPreviousBusAction.sa_sigaction) {
    GPreviousBusAction.sa_sigaction(Signal, Info, Context);
  } else if (GPreviousBusAction.sa_handler != SIG_DFL && GPreviousBusAction.sa_handler != SIG_IGN) {
    GPreviousBusAction.sa_handler(Signal);
  } else {
    // The fault comes back once this returns, now with the default action.
    ::signal(SIGBUS, SIG_DFL);
  }
}

int TakeViewSlot() {
  static std::once_flag installed;
  static bool ok = false;
  std::call_once(installed, [] {
    GPageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction a {};
    a.sa_sigaction = OnBusError;
    a.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    ok = ::sigaction(SIGBUS, &a, &GPreviousBusAction) == 0;
  });
  if (!ok) return -1;
  for (int i = 0; i < ViewSlots; ++i) {
    bool expected = false;
    if (GViews[i].Used.compare_exchange_strong(expected, true)) {
      GViews[i].Cut.store(false);
      return i;
    }
  }
  return -1;
}

} // namespace

TMappedFileReader::TMappedFileReader(TFileStream &File, int64_t Window)
    : FHandle(File.Handle()), FSize(File.Size()), FPosition(File.Position()) {
  const auto page = static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
  FWindow = std::max<int64_t>(page, (Window + page - 1) / page * page);
  if (FSize <= 0 || FHandle < 0) return;
  FSlot = TakeViewSlot();
  // A file system that cannot map files leaves the reading to the file stream.
  FMapped = FSlot >= 0 && MapAt(std::min(std::max<int64_t>(FPosition, 0), FSize - 1));
  if (!FMapped && FSlot >= 0) {
    GViews[FSlot].Used.store(false);
    FSlot = -1;
  }
}

TMappedFileReader::~TMappedFileReader() {
  Unmap();
  if (FSlot >= 0) GViews[FSlot].Used.store(false);
}

bool TMappedFileReader::Cut() const { return FSlot >= 0 && GViews[FSlot].Cut.load(std::memory_order_relaxed); }

void TMappedFileReader::Unmap() {
  if (!FView) return;
  GViews[FSlot].Lo.store(0);
  GViews[FSlot].Hi.store(0);
  ::munmap(FView, static_cast<std::size_t>(FViewLength));
  FView = nullptr;
  FViewLength = 0;
}

// Maps the window holding Position (below the size).
bool TMappedFileReader::MapAt(int64_t Position) {
  Unmap();
  const int64_t start = Position / FWindow * FWindow;
  const int64_t length = std::min(FWindow, FSize - start);
  void *p =
      ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, FHandle, static_cast<off_t>(start));
  if (p == MAP_FAILED) return false;
  FView = static_cast<uint8_t *>(p);
  FViewStart = start;
  FViewLength = length;
  const auto lo = reinterpret_cast<uintptr_t>(p);
  GViews[FSlot].Lo.store(lo);
  GViews[FSlot].Hi.store(lo + static_cast<uintptr_t>(length));
  return true;
}

int32_t TMappedFileReader::Read(void *Buffer, int32_t Count) {
  if (!FMapped || FFailed || Count <= 0 || FPosition >= FSize) return 0;
  auto *out = static_cast<uint8_t *>(Buffer);
  int32_t total = 0;
  while (total < Count && FPosition < FSize) {
    if (!FView || FPosition < FViewStart || FPosition >= FViewStart + FViewLength) {
      if (!MapAt(FPosition)) {
        // No room to map the window now: read the rest of the request from the file.
        while (total < Count && FPosition < FSize) {
          const ssize_t n = ::pread(FHandle, out + total,
                                    static_cast<std::size_t>(std::min<int64_t>(Count - total, FSize - FPosition)),
                                    static_cast<off_t>(FPosition));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          total += static_cast<int32_t>(n);
          FPosition += n;
        }
        break;
      }
    }
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count - total, FViewStart + FViewLength - FPosition));
    std::memcpy(out + total, FView + (FPosition - FViewStart), static_cast<std::size_t>(n));
    total += n;
    FPosition += n;
  }
  if (Cut()) FFailed = true;
  return FFailed ? 0 : total;
}

const uint8_t *TMappedFileReader::TakeSlow(int64_t Count) {
  if (!FMapped || FFailed || Count < 0 || FPosition < 0 || Count > FSize - FPosition) return nullptr;
  // Bytes across a window's end, or a request longer than a window, are left to Read.
  if (FPosition / FWindow != (FPosition + Count - (Count > 0 ? 1 : 0)) / FWindow || !MapAt(FPosition)) return nullptr;
  const uint8_t *p = FView + (FPosition - FViewStart);
  FPosition += Count;
  return p;
}

int32_t TMappedFileReader::Write(const void *, int32_t) { throw EWriteError("Stream is read-only"); }

int64_t TMappedFileReader::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = FPosition;
  if (Origin == soEnd) base = FSize;
  int64_t pos;
  if (__builtin_add_overflow(base, Offset, &pos) || pos < 0) throw EStreamError("Invalid stream position");
  FPosition = pos;
  return FPosition;
}

namespace plat {

namespace {

std::string OpenErrorText(const std::string &FileName, const std::string &Reason) {
  return "Cannot open file \"" + FileName + "\". " + Reason;
}

// "Cannot ACTION \"NAME\". REASON": ACTION is "write file" for a save, "create folder" for a
// folder made where saves go.
std::string ErrorText(std::string_view Action, const std::string &FileName, const std::string &Reason) {
  return "Cannot " + std::string(Action) + " \"" + FileName + "\". " + Reason;
}

constexpr std::string_view WriteFileAction = "write file";
constexpr std::string_view CreateFolderAction = "create folder";
constexpr std::string_view UseFolderAction = "use folder";

std::string WriteErrorText(const std::string &FileName, const std::string &Reason) {
  return ErrorText(WriteFileAction, FileName, Reason);
}

// write(2) until done; false with errno set on a failure (a full disk, a size limit).
bool WriteAll(int Fd, const char *P, std::size_t Left) {
  while (Left > 0) {
    const ssize_t n = ::write(Fd, P, Left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    P += n;
    Left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string &Path) {
  const std::size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

// The links a path may pass, as the kernel allows.
constexpr int MaxFollowedLinks = 40;

// A link or folder that lies in a folder every user may write and that keeps others' files (the
// sticky bit) is passed on the way only when it belongs to this user, to the folder's owner or to
// root: anyone may plant a link there, or make a folder there and put links into it (and its
// owner may swap them at any time), and a save that passed it would replace whatever file of this
// user a link points to, or write into whatever folder of this user it points to. The system's
// own guard for such folders cannot act on links resolved here (and is off on some systems), and
// guards no folder.
void CheckSharedFolderEntry(std::string_view Action, const std::string &FileName, const std::string &Entry,
                            const struct stat &EntryStat) {
  const uid_t user = ::geteuid();
  if (EntryStat.st_uid == user || EntryStat.st_uid == 0) return;
  const std::string folder = FolderOf(Entry);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) throw EFCreateError(ErrorText(Action, FileName, std::strerror(errno)));
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH) || EntryStat.st_uid == dir.st_uid) return;
  const bool link = S_ISLNK(EntryStat.st_mode);
  throw EFCreateError(ErrorText(Action, FileName,
                                std::string(link ? "The link \"" : "The folder \"") + Entry +
                                    "\" belongs to another user and lies in the shared folder \"" + folder +
                                    (link ? "\"; it is not followed" : "\"; nothing is written into it")));
}

// The components of Path, in order; empty ones (doubled and trailing slashes) are dropped.
std::vector<std::string> PathComponents(std::string_view Path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= Path.size()) {
    const std::size_t slash = std::min(Path.find('/', start), Path.size());
    if (slash > start) parts.emplace_back(Path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string JoinPath(const std::string &Folder, const std::string &Name) {
  if (Folder.empty()) return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// ResolveWritePath, its refusals worded for Action.
std::string ResolveWay(std::string_view Action, const std::string &FileName) {
  if (FileName.empty()) return FileName;
  // The components still to walk, the next one last, so that a link's target goes on top.
  std::vector<std::string> rest;
  const auto push = [&rest](std::string_view Path) {
    std::vector<std::string> parts = PathComponents(Path);
    rest.insert(rest.end(), std::make_move_iterator(parts.rbegin()), std::make_move_iterator(parts.rend()));
  };
  push(FileName);
  // What is walked so far, naming no link: the kernel follows none in it.
  std::string resolved = FileName[0] == '/' ? "/" : "";
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.back());
    rest.pop_back();
    if (name == ".") continue;
    const std::string path = JoinPath(resolved, name);
    struct stat st {};
    if (name == "..") {
      resolved = path;
      continue;
    }
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) CheckSharedFolderEntry(Action, FileName, path, st);
      resolved = path;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      // Missing (a file to create, or a folder whose absence the write reports) or not to be
      // looked at: the rest as written.
      resolved = path;
      while (!rest.empty()) {
        resolved = JoinPath(resolved, rest.back());
        rest.pop_back();
      }
      break;
    }
    if (++links > MaxFollowedLinks) throw EFCreateError(ErrorText(Action, FileName, std::strerror(ELOOP)));
    CheckSharedFolderEntry(Action, FileName, path, st);
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw EFCreateError(ErrorText(Action, FileName, std::strerror(errno)));
    if (static_cast<std::size_t>(n) >= target.size()) {
      // The link changed meanwhile: looked at again.
      rest.push_back(name);
      continue;
    }
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/') resolved = "/";
    push(target);
  }
  if (resolved.empty()) resolved = ".";
  // A name written as a folder stays one ("file/" is no file).
  if (FileName.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

} // namespace

std::string ResolveWritePath(const std::string &FileName) { return ResolveWay(WriteFileAction, FileName); }

TWriteTarget CheckWriteTarget(const std::string &FileName) {
  TWriteTarget t;
  t.Path = ResolveWritePath(FileName);
  // The target, as it is about to be replaced. A FIFO or a device is only looked at.
  if (::stat(t.Path.c_str(), &t.Stat) == 0) {
    if (!S_ISREG(t.Stat.st_mode))
      throw EFCreateError(
          WriteErrorText(FileName, S_ISDIR(t.Stat.st_mode) ? std::strerror(EISDIR) : "Not a regular file"));
    // The rename would replace a file its owner made read-only; it is refused as an open would.
    if (::faccessat(AT_FDCWD, t.Path.c_str(), W_OK, AT_EACCESS) != 0)
      throw EFCreateError(WriteErrorText(FileName, std::strerror(errno)));
    t.Exists = true;
  } else if (errno != ENOENT) {
    throw EFCreateError(WriteErrorText(FileName, std::strerror(errno)));
  }
  // The folder the temporary is made in: refused as a failed create there is worded.
  t.Folder = FolderOf(t.Path);
  struct stat dir {};
  int err = 0;
  if (::stat(t.Folder.c_str(), &dir) != 0) err = errno;
  else if (!S_ISDIR(dir.st_mode)) err = ENOTDIR;
  else if (::faccessat(AT_FDCWD, t.Folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) err = errno;
  if (err)
    throw EFCreateError(WriteErrorText(FileName, std::string(std::strerror(err)) + " (folder \"" + t.Folder + "\")"));
  return t;
}

namespace {
// Gives the folder just made mode 0700 whatever the umask: through a handle of the folder itself,
// so that no link put in its place meanwhile is followed (by its name, looked at first, when a
// umask left the folder unreadable).
template <class Fail>
void SetPrivateMode(const std::string &Folder, const Fail &fail) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    struct stat st {};
    if (::lstat(Folder.c_str(), &st) != 0) fail(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) fail(EPERM);
    if (::chmod(Folder.c_str(), 0700) != 0) fail(errno);
    return;
  }
  if (fd < 0) fail(errno);
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (st.st_uid != ::geteuid()) err = EPERM;
  else if (::fchmod(fd, 0700) != 0) err = errno;
  ::close(fd);
  if (err) fail(err);
}
} // namespace

void CheckFolderWay(const std::string &Folder) {
  if (Folder.empty()) throw EFCreateError(ErrorText(UseFolderAction, Folder, std::strerror(ENOENT)));
  ResolveWay(UseFolderAction, Folder);
}

void MakeWriteFolder(const std::string &Folder, TFolderModeRule Rule) {
  const auto fail = [&Folder](int Err) {
    throw EFCreateError(ErrorText(CreateFolderAction, Folder, std::strerror(Err)));
  };
  if (Folder.empty()) fail(ENOENT);
  // Each round resolves the way again: a name that appeared meanwhile (a folder another process
  // made, or a link) is looked at under the same rule as every other.
  for (int round = 0; round <= MaxFollowedLinks; ++round) {
    // Names no link up to its first missing folder; from there on every folder is made here.
    const std::string path = ResolveWay(CreateFolderAction, Folder);
    std::string walked = path[0] == '/' ? "/" : "";
    bool again = false;
    for (const std::string &name : PathComponents(path)) {
      walked = JoinPath(walked, name);
      struct stat st {};
      if (::lstat(walked.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          // Also one that another user made meanwhile where the way was missing.
          CheckSharedFolderEntry(CreateFolderAction, Folder, walked, st);
          continue;
        }
        if (S_ISLNK(st.st_mode)) {
          again = true;
          break;
        }
        fail(ENOTDIR);
      }
      if (errno != ENOENT) fail(errno);
      mode_t made = 0777;
      if (Rule == TFolderModeRule::Private) made = 0700;
      else if (Rule == TFolderModeRule::OwnerWriteOnly) made = 0755;
      if (::mkdir(walked.c_str(), made) == 0) {
        if (Rule == TFolderModeRule::Private) SetPrivateMode(walked, fail);
        continue;
      }
      if (errno != EEXIST) fail(errno);
      again = true;
      break;
    }
    if (!again) return;
  }
  fail(ELOOP);
}

namespace {

// Temporary files of a save are named ".fmreader-save-", 12 letters or digits and ".tmp"
// (CreateTemporaryBeside): a prefix and a suffix of this program's own, so that no other
// program's file can match. Names of other patterns are never touched.
constexpr std::string_view TemporaryPrefix = ".fmreader-save-";
constexpr std::string_view TemporarySuffix = ".tmp";
constexpr std::size_t TemporaryRandomLength = 12;

bool IsTemporaryName(const char *Leaf) {
  const std::string_view leaf(Leaf);
  if (leaf.size() != TemporaryPrefix.size() + TemporaryRandomLength + TemporarySuffix.size()) return false;
  if (leaf.substr(0, TemporaryPrefix.size()) != TemporaryPrefix) return false;
  if (leaf.substr(leaf.size() - TemporarySuffix.size()) != TemporarySuffix) return false;
  for (const char c : leaf.substr(TemporaryPrefix.size(), TemporaryRandomLength))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A temporary file not changed for this long belongs to no save running now.
constexpr int StaleTemporaryAge = 3600;

// Removes what saves killed before their rename left in Folder: regular files of the temporary
// name pattern, owned by this user, not changed for StaleTemporaryAge (a save running now
// keeps writing its file). Nothing else is touched, no link is followed, and a failure here
// never stops the save.
void RemoveStaleTemporaries(const std::string &Folder) {
  DIR *dir = ::opendir(Folder.c_str());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  const time_t before = ::time(nullptr) - StaleTemporaryAge;
  while (const dirent *e = ::readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime > before) continue;
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);
}

// Creates a new file with a short unpredictable name in Folder; the kernel applies the umask
// to Mode. Answers the descriptor and the name.
int CreateTemporaryBeside(const std::string &Folder, mode_t Mode, std::string &Name) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string leaf(TemporaryPrefix);
    for (std::size_t i = 0; i < TemporaryRandomLength; ++i) leaf.push_back(kChars[rd() % 62]);
    leaf += TemporarySuffix;
    Name = (Folder == "/" ? std::string() : Folder) + "/" + leaf;
    const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

} // namespace

int OpenRegularFile(const std::string &FileName, int AccessFlags) {
  const int fd = ::open(FileName.c_str(), AccessFlags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw EFOpenError(OpenErrorText(FileName, std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw EFOpenError(OpenErrorText(FileName, std::strerror(err)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EFOpenError(OpenErrorText(FileName, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file"));
  }
  // Reads and writes of a regular file wait as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string ReadFileBytes(const std::string &FileName, int64_t MaxSize) {
  const int fd = OpenRegularFile(FileName, O_RDONLY);
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EFOpenError(OpenErrorText(FileName, std::strerror(errno)));
  const int64_t size = st.st_size;
  if (size > MaxSize)
    throw EReadError("File \"" + FileName + "\" is too large (" + std::to_string(size) + " bytes, at most " +
                     std::to_string(MaxSize) + ")");
  std::string out(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Cannot read file \"" + FileName + "\". " + std::strerror(errno));
    if (n == 0) break; // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

void WriteFileAtomically(const std::string &FileName, std::string_view Bytes, TFileModeRule Rule, mode_t ExactMode) {
  WriteFileAtomically(
      FileName, [Bytes](const TByteSink &Write) { Write(Bytes); }, Rule, ExactMode);
}

void WriteFileAtomically(const std::string &FileName, const std::function<void(const TByteSink &)> &Produce,
                         TFileModeRule Rule, mode_t ExactMode) {
  const TWriteTarget checked = CheckWriteTarget(FileName);
  const std::string &target = checked.Path;
  const mode_t old = checked.Stat.st_mode;
  // The bits to set after writing; a new file under Keep takes what the umask leaves of 0666.
  // Only permission bits are set: a set-user-id, set-group-id or sticky bit would give the new
  // content (and its new owner) rights that belonged to the file replaced.
  std::optional<mode_t> mode;
  if (Rule == TFileModeRule::Exact) mode = ExactMode & 0777;
  else if (checked.Exists && Rule == TFileModeRule::Executable) mode = (old & 0777) | ((old & 0444) >> 2);
  else if (checked.Exists && Rule == TFileModeRule::Private) mode = old & 0755;
  else if (checked.Exists) mode = old & 0777;
  const std::string &folder = checked.Folder;
  RemoveStaleTemporaries(folder);
  std::string tmp;
  const int fd = CreateTemporaryBeside(folder, mode ? 0600 : Rule == TFileModeRule::Executable ? 0777 : 0666, tmp);
  if (fd < 0) {
    const int err = errno;
    throw EFCreateError(WriteErrorText(FileName, std::string(std::strerror(err)) + " (folder \"" + folder + "\")"));
  }
  // A new private file: what the umask left of 0666, less the write bits of others.
  if (!mode && Rule == TFileModeRule::Private) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) mode = st.st_mode & 0755;
    else mode = 0600;
  }
  // A failed write stops the producer at once: the sink raises, the temporary goes.
  try {
    Produce([&](std::string_view Bytes) {
      if (!WriteAll(fd, Bytes.data(), Bytes.size())) throw EWriteError(WriteErrorText(FileName, std::strerror(errno)));
    });
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // A replaced file keeps its permission bits (see TFileModeRule).
  bool ok = !mode || ::fchmod(fd, *mode) == 0;
  ok = ok && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    throw EWriteError(WriteErrorText(FileName, std::strerror(err)));
  }
  // The rename itself reaches the disk with the folder.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

} // namespace plat
