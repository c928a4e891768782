#pragma once
// The engine's guarded allocator. Every data block carries a packed header (data size, method
// byte, head signature) right before the data and a tail signature right after it, so foreign
// pointers and writes past the end are caught when a block is measured, resized or freed.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

// How a block was obtained from the system. On this platform every block comes from the C
// heap; the byte is kept in the header because the block layout carries it.
enum class TACRGetMemMethod : uint8_t { RuntimeHeap = 0, VirtualAlloc = 1, GlobalAlloc = 2 };

inline constexpr uint32_t ACRMemHeadSignature = 0xACCACCACu;
inline constexpr uint32_t ACRMemTailSignature = 0xACCEACCEu;
// Header bytes before the data (size 4 + method 1 + head signature 4) plus the tail signature.
inline constexpr int32_t ACRMemHeaderSize = 9;
inline constexpr int32_t ACRMemOverhead = 13;

class TACRMemoryManager {
public:
  constexpr TACRMemoryManager() = default;
  TACRMemoryManager(const TACRMemoryManager &) = delete;
  TACRMemoryManager &operator=(const TACRMemoryManager &) = delete;

  // Size bytes, not initialised. 30286 for 0, 30004 over the limit, 30015 otherwise.
  void *GetMem(int32_t Size);
  // GetMem, then the data is zero-filled.
  void *AllocMem(int32_t Size);
  // Frees the block and sets P to nullptr. 30001 for a foreign pointer (P unchanged);
  // 30137 after freeing when the tail guard was overwritten (P is nullptr).
  void FreeAndNillMem(void *&P);
  // Gives P a block of NewSize holding the old content (as much as fits); with ZeroFill the
  // bytes past the old size are zero. Every failure is raised as 30014.
  void ReallocMem(void *&P, int32_t NewSize, bool ZeroFill = false);
  void ReallocMemZero(void *&P, int32_t NewSize) { ReallocMem(P, NewSize, true); }
  // The block's data size; 0 for nullptr; 30005 for a foreign pointer.
  int32_t GetMemSize(const void *P) const;
  // Available physical memory in bytes (clamped to the int32 range), or the limit when smaller.
  // The system's figure is read at most once a second; readings in between reuse it.
  int32_t GetFreeMemory() const;
  // How many times the system's figure was read.
  int64_t FreeMemoryReads() const { return FFreeMemoryReads.load(std::memory_order_relaxed); }

  // Typed forms of the pointer-variable operations.
  template <class T>
  void FreeAndNillMem(T *&P) {
    void *V = const_cast<std::remove_cv_t<T> *>(P);
    try {
      FreeAndNillMem(V);
    } catch (...) {
      P = static_cast<T *>(V);
      throw;
    }
    P = nullptr;
  }
  template <class T>
  void ReallocMem(T *&P, int32_t NewSize, bool ZeroFill = false) {
    void *V = const_cast<std::remove_cv_t<T> *>(P);
    try {
      ReallocMem(V, NewSize, ZeroFill);
    } catch (...) {
      P = static_cast<T *>(V);
      throw;
    }
    P = static_cast<T *>(V);
  }
  template <class T>
  void ReallocMemZero(T *&P, int32_t NewSize) {
    ReallocMem(P, NewSize, true);
  }

  // Largest total of live data bytes allowed; 0 = no limit (the default).
  int32_t Limit() const { return FLimit.load(std::memory_order_relaxed); }
  void SetLimit(int32_t Value) { FLimit.store(Value, std::memory_order_relaxed); }
  // Sum of the data sizes of all live blocks.
  int64_t BytesInUse() const { return FBytesInUse.load(std::memory_order_relaxed); }
  // How many blocks GetMem and AllocMem have made.
  int64_t BlocksMade() const { return FBlocksMade.load(std::memory_order_relaxed); }

private:
  std::atomic<int32_t> FLimit{0};
  std::atomic<int64_t> FBytesInUse{0};
  std::atomic<int64_t> FBlocksMade{0};
  // The last reading of the system's available memory and when it was taken (steady clock,
  // nanoseconds; 0 = none yet).
  mutable std::atomic<int64_t> FFreeMemory{0};
  mutable std::atomic<int64_t> FFreeMemoryReadAt{0};
  mutable std::atomic<int64_t> FFreeMemoryReads{0};
};

// The one engine-wide instance (constant-initialised, usable from any static initialiser).
extern TACRMemoryManager MemoryManager;

// memmove semantics: the areas may overlap.
inline void MoveBytes(const void *Source, void *Dest, int32_t Count) {
  if (Count > 0) std::memmove(Dest, Source, static_cast<std::size_t>(Count));
}

// Always method 2: the table's last entry accepts every size.
TACRGetMemMethod SelectGetMemMethod(int32_t BlockSize);

// Owns one block of the engine allocator; frees it when it goes out of scope.
struct TACRMemDeleter {
  void operator()(void *P) const noexcept;
};
using TACRMemBlock = std::unique_ptr<uint8_t, TACRMemDeleter>;
inline TACRMemBlock ACRMakeBlock(int32_t Size, bool Zeroed = true) {
  return TACRMemBlock(static_cast<uint8_t *>(Zeroed ? MemoryManager.AllocMem(Size) : MemoryManager.GetMem(Size)));
}

// Typed access at arbitrary offsets inside record, key and page buffers (alignment-free,
// little-endian as stored).
template <class T>
inline T ACRLoad(const void *P) {
  static_assert(std::is_trivially_copyable_v<T>);
  T V;
  std::memcpy(&V, P, sizeof(T));
  return V;
}
template <class T>
inline void ACRStore(void *P, const T &V) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(P, &V, sizeof(T));
}
