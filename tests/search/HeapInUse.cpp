// The global operator new of this test program, keeping the bytes held and their peak. Every
// form of new and delete that is not aligned is replaced, so that a block is always given back
// by the allocator that made it; a block counts its usable size both ways.
#include "tests/search/HeapInUse.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> InUse{0}, Peak{0};

void *Allocate(std::size_t Size) noexcept {
  void *p = std::malloc(Size ? Size : 1);
  if (!p) return nullptr;
  const int64_t now =
      InUse.fetch_add(static_cast<int64_t>(::malloc_usable_size(p))) + static_cast<int64_t>(::malloc_usable_size(p));
  int64_t peak = Peak.load(std::memory_order_relaxed);
  while (now > peak && !Peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Free(void *P) noexcept {
  if (!P) return;
  InUse.fetch_sub(static_cast<int64_t>(::malloc_usable_size(P)));
  std::free(P);
}

} // namespace

int64_t HeapInUse() { return InUse.load(); }

int64_t ResetHeapPeak() {
  const int64_t now = InUse.load();
  Peak.store(now);
  return now;
}

int64_t HeapPeak() { return Peak.load(); }

void *operator new(std::size_t Size) {
  if (void *P = Allocate(Size)) return P;
  throw std::bad_alloc();
}
void *operator new[](std::size_t Size) { return ::operator new(Size); }
void *operator new(std::size_t Size, const std::nothrow_t &) noexcept { return Allocate(Size); }
void *operator new[](std::size_t Size, const std::nothrow_t &) noexcept { return Allocate(Size); }

void operator delete(void *P) noexcept { Free(P); }
void operator delete(void *P, std::size_t) noexcept { Free(P); }
void operator delete(void *P, const std::nothrow_t &) noexcept { Free(P); }
void operator delete[](void *P) noexcept { Free(P); }
void operator delete[](void *P, std::size_t) noexcept { Free(P); }
void operator delete[](void *P, const std::nothrow_t &) noexcept { Free(P); }
