#pragma once
// What the bzip2 compressors and decoders share: libbz2's work areas kept for a thread's next
// stream.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "dbengine/core/rooms/ACRRooms.h"

// libbz2's work areas (its allocation hooks: opaque is the arena) kept for the next stream of the
// same thread: it asks for the same few blocks for every stream (its state and, at the large
// block sizes, several MB for the block), and fresh ones would be mapped in page by page each
// time. Memory gives and takes the blocks: static void *Get(std::size_t Size, std::size_t &Held)
// (nullptr when there is none) and static void Put(void *Data, std::size_t Held). Watched
// (ACRRoomsWatched) a kept block is poisoned until libbz2 asks for it again.
template <class Memory>
class TBZipWorkArena {
public:
  TBZipWorkArena() = default;
  TBZipWorkArena(const TBZipWorkArena &) = delete;
  TBZipWorkArena &operator=(const TBZipWorkArena &) = delete;
  ~TBZipWorkArena() {
    for (TBlock &b : FBlocks) {
      FM_ROOMS_UNPOISON(b.Data, b.Size);
      Memory::Put(b.Data, b.Held);
    }
  }
  static void *Alloc(void *Opaque, int Items, int Size) {
    auto &a = *static_cast<TBZipWorkArena *>(Opaque);
    const auto n = static_cast<std::size_t>(Items) * static_cast<std::size_t>(Size);
    for (TBlock &b : a.FBlocks)
      if (!b.InUse && b.Size == n) {
        b.InUse = true;
        FM_ROOMS_UNPOISON(b.Data, b.Size);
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
    auto &blocks = static_cast<TBZipWorkArena *>(Opaque)->FBlocks;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].Data == P) {
        blocks[i].InUse = false;
        FM_ROOMS_POISON(blocks[i].Data, blocks[i].Size);
        return;
      }
  }

private:
  struct TBlock {
    void *Data;
    std::size_t Size, Held;
    bool InUse;
  };
  std::vector<TBlock> FBlocks;
};
