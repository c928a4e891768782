// The engine's guarded allocator: a header and a tail signature around every block, so that
// foreign pointers and writes past the end are caught when a block is measured, resized or freed.
#include "dbengine/core/base/ACRMemory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/Endian.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

constinit TACRMemoryManager MemoryManager;

namespace {

// The system block starts with 7 bytes of padding so that the data, after the packed 9-byte
// header, is 16-byte aligned; the header still sits directly before the data.
constexpr std::size_t Padding = 7;
constexpr std::size_t Prefix = Padding + ACRMemHeaderSize; // 16
constexpr std::size_t TailSize = 4;

uint8_t *BaseOf(void *Data) { return static_cast<uint8_t *>(Data) - Prefix; }
const uint8_t *HeaderOf(const void *Data) { return static_cast<const uint8_t *>(Data) - ACRMemHeaderSize; }

bool HeadValid(const void *Data) { return plat::GetLE<uint32_t>(HeaderOf(Data) + 5) == ACRMemHeadSignature; }
int32_t StoredSize(const void *Data) { return plat::GetLE<int32_t>(HeaderOf(Data)); }
bool TailValid(const void *Data) {
  return plat::GetLE<uint32_t>(static_cast<const uint8_t *>(Data) + StoredSize(Data)) == ACRMemTailSignature;
}

void WriteGuards(uint8_t *Base, int32_t Size) {
  uint8_t *header = Base + Padding;
  plat::PutLE<int32_t>(header, Size);
  header[4] = static_cast<uint8_t>(TACRGetMemMethod::GlobalAlloc);
  plat::PutLE<uint32_t>(header + 5, ACRMemHeadSignature);
  plat::PutLE<uint32_t>(Base + Prefix + static_cast<std::size_t>(Size), ACRMemTailSignature);
}

// A size the allocator accepts besides 0: positive and size + 13 within int32.
void CheckBlockSize(int32_t Size) {
  if (Size < 0) throw Exception("Invalid block size " + std::to_string(Size));
  if (static_cast<int64_t>(Size) + ACRMemOverhead > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
}

void CheckLimit(const TACRMemoryManager &M, int32_t Size) {
  const int32_t limit = M.Limit();
  if (limit != 0 && M.BytesInUse() + Size > limit)
    RaiseACRFmt(30004, {limit}, "Memory limit exceeded (Limit = %d bytes)");
}

} // namespace

TACRGetMemMethod SelectGetMemMethod(int32_t BlockSize) {
  struct Entry {
    int32_t Limit;
    TACRGetMemMethod Method;
  };
  static constexpr Entry Table[4] = {{726, TACRGetMemMethod::RuntimeHeap},
                                     {64500, TACRGetMemMethod::GlobalAlloc},
                                     {1048576, TACRGetMemMethod::RuntimeHeap},
                                     {2147483647, TACRGetMemMethod::GlobalAlloc}};
  for (int i = 3; i >= 0; --i)
    if (Table[i].Limit >= BlockSize) return Table[i].Method;
  return TACRGetMemMethod::GlobalAlloc;
}

void *TACRMemoryManager::GetMem(int32_t Size) {
  if (Size == 0) RaiseACR(30286, "Cannot alocate 0 bytes");
  CheckLimit(*this, Size);
  uint8_t *base = nullptr;
  try {
    CheckBlockSize(Size);
    base = static_cast<uint8_t *>(std::malloc(Prefix + static_cast<std::size_t>(Size) + TailSize));
    if (!base) throw EOutOfMemory("Out of memory");
  } catch (const Exception &E) {
    RaiseACRFmt(30015, {E.Message()}, "GetMem error: %s");
  }
  WriteGuards(base, Size);
  FBytesInUse.fetch_add(Size, std::memory_order_relaxed);
  FBlocksMade.fetch_add(1, std::memory_order_relaxed);
  return base + Prefix;
}

void *TACRMemoryManager::AllocMem(int32_t Size) {
  void *p = GetMem(Size);
  std::memset(p, 0, static_cast<std::size_t>(Size));
  return p;
}

void TACRMemoryManager::FreeAndNillMem(void *&P) {
  // A nil variable is a caller's mistake; it is reported like any other foreign pointer.
  if (!P || !HeadValid(P)) RaiseACR(30001, "Invalid pointer");
  const bool overrun = !TailValid(P);
  FBytesInUse.fetch_sub(StoredSize(P), std::memory_order_relaxed);
  std::free(BaseOf(P));
  P = nullptr;
  if (overrun) RaiseACR(30137, "Memory overrun detected");
}

void TACRMemoryManager::ReallocMem(void *&P, int32_t NewSize, bool ZeroFill) {
  try {
    if (!P || !HeadValid(P)) RaiseACR(30002, "Invalid pointer");
    // The new size is checked before anything changes, so a refused size leaves the block.
    if (NewSize == 0) RaiseACR(30286, "Cannot alocate 0 bytes");
    CheckLimit(*this, NewSize);
    try {
      CheckBlockSize(NewSize);
    } catch (const Exception &E) {
      RaiseACRFmt(30015, {E.Message()}, "GetMem error: %s");
    }
    const int32_t oldSize = StoredSize(P);
    if (!TailValid(P)) FreeAndNillMem(P); // raises 30137 with P nil
    auto *base = static_cast<uint8_t *>(std::realloc(BaseOf(P), Prefix + static_cast<std::size_t>(NewSize) + TailSize));
    if (!base) RaiseACRFmt(30015, {std::string("Out of memory")}, "GetMem error: %s");
    WriteGuards(base, NewSize);
    if (ZeroFill && oldSize < NewSize)
      std::memset(base + Prefix + oldSize, 0, static_cast<std::size_t>(NewSize - oldSize));
    FBytesInUse.fetch_add(static_cast<int64_t>(NewSize) - oldSize, std::memory_order_relaxed);
    P = base + Prefix;
  } catch (const Exception &E) {
    RaiseACRFmt(30014, {E.Message()}, "ReallocMem error: %s");
  }
}

int32_t TACRMemoryManager::GetMemSize(const void *P) const {
  if (!P) return 0;
  if (!HeadValid(P)) RaiseACR(30005, "Invalid pointer");
  return StoredSize(P);
}

namespace {
// MemAvailable from /proc/meminfo in bytes (0 when it cannot be read).
int64_t ReadAvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t kb = 0;
  std::string unit;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kb * 1024;
  }
  return 0;
}
} // namespace

int32_t TACRMemoryManager::GetFreeMemory() const {
  // Statements ask for the figure as they set up their results: the file is read again only
  // when the last reading is a second old.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const int64_t at = FFreeMemoryReadAt.load(std::memory_order_acquire);
  int64_t freeBytes;
  if (at != 0 && now - at < 1'000'000'000) {
    freeBytes = FFreeMemory.load(std::memory_order_relaxed);
  } else {
    freeBytes = ReadAvailableMemory();
    FFreeMemoryReads.fetch_add(1, std::memory_order_relaxed);
    FFreeMemory.store(freeBytes, std::memory_order_relaxed);
    FFreeMemoryReadAt.store(now == 0 ? 1 : now, std::memory_order_release);
  }
  int64_t result = std::min<int64_t>(freeBytes, std::numeric_limits<int32_t>::max());
  const int32_t limit = Limit();
  if (limit != 0) result = std::min<int64_t>(result, limit);
  return static_cast<int32_t>(result);
}

void TACRMemDeleter::operator()(void *P) const noexcept {
  if (!P) return;
  try {
    MemoryManager.FreeAndNillMem(P);
  } catch (...) {
    // A damaged guard cannot be reported from a destructor; the block is already released.
  }
}
