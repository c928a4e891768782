#pragma once
// A shelf of freed blocks of one size, per thread, for objects that every statement makes and
// destroys (the table component of each table a statement reads, its engine cursor). They are
// larger than the C allocator's small sizes, and each fresh one of that size made the allocator
// first merge every small block freed since the last one (the statement's whole teardown);
// taking the block back from the shelf skips that. A class routes its operator new and delete
// here; blocks of another size (a derived class) go to the global operators. Capacity bounds
// the blocks a thread keeps. Watched (ACRRoomsWatched) nothing is shelved: every block goes to
// the global operators, so that a use of one after it is freed is reported.
#include <cstddef>
#include <new>

#include "dbengine/core/rooms/ACRRooms.h"

template <std::size_t Size, int Capacity = 8>
class TACRBlockShelf {
public:
  static void *Take(std::size_t N) {
    if (N == Size && !Gone && !ACRRoomsWatched) {
      TShelf &S = Shelf();
      if (S.Count > 0) return S.Blocks[--S.Count];
    }
    return ::operator new(N);
  }
  static void Put(void *P, std::size_t N) noexcept {
    if (!P) return;
    if (N == Size && !Gone && !ACRRoomsWatched) {
      TShelf &S = Shelf();
      if (S.Count < Capacity) {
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
      while (Count > 0) ::operator delete(Blocks[--Count]);
      Gone = true;
    }
  };
  static TShelf &Shelf() {
    thread_local TShelf S;
    return S;
  }
  static inline thread_local bool Gone = false;
};
