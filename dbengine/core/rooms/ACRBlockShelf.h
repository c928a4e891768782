#pragma once
// A shelf of freed blocks of one size, per thread, for objects that every statement makes and
// destroys (the table component of each table a statement reads, its engine cursor). They are
// larger than the C allocator's small sizes, and each fresh one of that size made the allocator
// first merge every small block freed since the last one (the statement's whole teardown);
// taking the block back from the shelf skips that. A class routes its operator new and delete
// here; blocks of another size (a derived class) go to the global operators. Capacity bounds
// the blocks a thread keeps, and the shelf gives back the block freed last first.
//
// Watched (ACRRoomsWatched) a block is poisoned while it sits on the shelf, so that a use of it
// after it is freed is reported, and a block freed twice stops the process. The shelf also
// keeps blocks out of use for a while: it holds, besides the blocks it keeps, Spares more
// (QuarantineBytes of them, made with the shelf), and gives out the block that waited longest
// first, so that the block freed last is not handed out again at once and a touch through a
// pointer to it stays reported. Shelved() and the blocks taken from and put on the shelf
// count as in any other build.
#include <cstddef>
#include <new>

#include "dbengine/core/rooms/ACRRooms.h"

template <std::size_t Size, int Capacity = 8>
class TACRBlockShelf {
public:
  static void *Take(std::size_t N) {
    if (N == Size && !Gone) {
      TShelf &S = Shelf();
      if (S.Count > 0) {
        void *P = S.Pop();
        FM_ROOMS_UNPOISON(P, Size);
        return P;
      }
    }
    return ::operator new(N);
  }
  static void Put(void *P, std::size_t N) noexcept {
    if (!P) return;
    if (N == Size && !Gone) {
      FM_ROOMS_CHECK(!FM_ROOMS_POISONED(P), "a shelved block freed again");
      TShelf &S = Shelf();
      if (S.Count < Capacity) {
        FM_ROOMS_POISON(P, Size);
        S.Push(P);
        return;
      }
    }
    ::operator delete(P);
  }
  // Blocks on this thread's shelf (tests).
  static int Shelved() { return Gone ? 0 : Shelf().Count; }

private:
#if FM_ROOMS_WATCHED
  static constexpr std::size_t QuarantineBytes = 16384;
  static constexpr int Spares = QuarantineBytes / Size < 1    ? 1
                                : QuarantineBytes / Size > 64 ? 64
                                                              : static_cast<int>(QuarantineBytes / Size);
  // The blocks in the order they were put, the oldest at First: Count kept and Spares.
  struct TShelf {
    void *Blocks[Capacity + Spares] = {};
    int First = 0, Count = 0;
    TShelf() {
      for (int i = 0; i < Spares; ++i) {
        Blocks[i] = ::operator new(Size);
        FM_ROOMS_POISON(Blocks[i], Size);
      }
    }
    void *Pop() {
      void *P = Blocks[First];
      First = (First + 1) % (Capacity + Spares);
      --Count;
      return P;
    }
    void Push(void *P) { Blocks[(First + Count++ + Spares) % (Capacity + Spares)] = P; }
    // The thread ends: its blocks go back, and objects destroyed later free theirs directly.
    ~TShelf() {
      for (int i = 0; i < Count + Spares; ++i) {
        void *P = Blocks[(First + i) % (Capacity + Spares)];
        FM_ROOMS_UNPOISON(P, Size);
        ::operator delete(P);
      }
      Gone = true;
    }
  };
#else
  struct TShelf {
    void *Blocks[Capacity] = {};
    int Count = 0;
    void *Pop() { return Blocks[--Count]; }
    void Push(void *P) { Blocks[Count++] = P; }
    // The thread ends: its blocks go back, and objects destroyed later free theirs directly.
    ~TShelf() {
      while (Count > 0) ::operator delete(Blocks[--Count]);
      Gone = true;
    }
  };
#endif
  static TShelf &Shelf() {
    thread_local TShelf S;
    return S;
  }
  static inline thread_local bool Gone = false;
};
