#pragma once
// A shelf of freed blocks of one size, per thread, for objects that every statement makes and
// destroys (the table component of each table a statement reads, its engine cursor). They are
// larger than the C allocator's small sizes, and each fresh one of that size made the allocator
// first merge every small block freed since the last one (the statement's whole teardown);
// taking the block back from the shelf skips that. A class routes its operator new and delete
// here; blocks of another size (a derived class) go to the global operators. Capacity bounds
// the blocks a thread keeps. Watched (ACRRoomsWatched) a block is poisoned while it sits on the
// shelf, so that a use of it after it is freed is reported, and a block freed twice stops the
// process.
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
        void *P = S.Blocks[--S.Count];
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
        S.Blocks[S.Count++] = P;
        return;
      }
    }
    ::operator delete(P);
  }
  // Blocks on this thread's shelf (tests).
  static int Shelved() { return Gone ? 0 : Shelf().Count; }

private:
  struct TShelf {
    void *Blocks[Capacity] = {};
    int Count = 0;
    // The thread ends: its blocks go back, and objects destroyed later free theirs directly.
    ~TShelf() {
      while (Count > 0) {
        void *P = Blocks[--Count];
        FM_ROOMS_UNPOISON(P, Size);
        ::operator delete(P);
      }
      Gone = true;
    }
  };
  static TShelf &Shelf() {
    thread_local TShelf S;
    return S;
  }
  static inline thread_local bool Gone = false;
};
