#pragma once
// The piece size of whole-buffer bzip2 compression (CompressBuffer, DecompressBuffer): inputs
// larger than it are compressed in pieces of it on several threads and joined into one stream;
// bodies expected larger are decoded side by side.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

inline constexpr int32_t ACRDefaultBZipPieceSize = 16 << 20;
int32_t ACRBZipPieceSize();
// Sets the piece size (tests, so that a few MB show what pieces do); returns the one before.
int32_t ACRSetBZipPieceSize(int32_t Bytes);

// libbz2's work areas (its allocation hooks: opaque is the arena) kept for the next stream of the
// same thread: it asks for the same few blocks for every stream (its state and, at the large
// block sizes, several MB for the block), and fresh ones would be mapped in page by page each
// time. Memory gives and takes the blocks: static void *Get(std::size_t Size, std::size_t &Held)
// (nullptr when there is none) and static void Put(void *Data, std::size_t Held).
template <class Memory>
class TBZipWorkArena {
public:
  TBZipWorkArena() = default;
  TBZipWorkArena(const TBZipWorkArena &) = delete;
  TBZipWorkArena &operator=(const TBZipWorkArena &) = delete;
  ~TBZipWorkArena() {
    for (TBlock &b : FBlocks) Memory::Put(b.Data, b.Held);
  }
  static void *Alloc(void *Opaque, int Items, int Size) {
    auto &a = *static_cast<TBZipWorkArena *>(Opaque);
    const auto n = static_cast<std::size_t>(Items) * static_cast<std::size_t>(Size);
    for (TBlock &b : a.FBlocks)
      if (!b.InUse && b.Size == n) {
        b.InUse = true;
        return b.Data;
      }
    std::size_t held = 0;
    void *p = Memory::Get(n, held);
    if (!p) return nullptr;
    // Nothing may leave a C library's hook by an exception: no room to keep it is no block.
    try {
      a.FBlocks.push_back({p, n, held, true});
    } catch (const std::bad_alloc &) {
      Memory::Put(p, held);
      return nullptr;
    }
    return p;
  }
  static void Free(void *Opaque, void *P) {
    for (TBlock &b : static_cast<TBZipWorkArena *>(Opaque)->FBlocks)
      if (b.Data == P) b.InUse = false;
  }

private:
  struct TBlock {
    void *Data;
    std::size_t Size, Held;
    bool InUse;
  };
  std::vector<TBlock> FBlocks;
};

// A compressor's work room, mapped straight from the system and given back whole when it ends:
// the C heap would keep a thread's freed blocks resident in that thread's arena after it ends.
// Reserve keeps the room when it is large enough, else maps a new one (the contents are not
// kept); throws std::bad_alloc when nothing can be mapped.
class TBZipRoom {
public:
  TBZipRoom() = default;
  TBZipRoom(const TBZipRoom &) = delete;
  TBZipRoom &operator=(const TBZipRoom &) = delete;
  ~TBZipRoom();
  void *Reserve(std::size_t Bytes);
  template <class T>
  T *Reserve(std::size_t Count) {
    return static_cast<T *>(Reserve(Count * sizeof(T)));
  }

private:
  void *FData = nullptr;
  std::size_t FBytes = 0;
};
