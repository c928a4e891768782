// The global operator new of this test program, counting what each thread allocates. Every
// form of new and delete that is not aligned is replaced, so that a block is always given back
// by the allocator that made it (the library's temporary buffers use the nothrow form).
#include "tests/dbengine/sql/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int64_t Blocks = 0;
thread_local int64_t Bytes = 0;

void *Allocate(std::size_t Size) noexcept {
  ++Blocks;
  Bytes += static_cast<int64_t>(Size);
  return std::malloc(Size ? Size : 1);
}
} // namespace

TAllocationCount ThreadAllocations() { return {Blocks, Bytes}; }

void *operator new(std::size_t Size) {
  if (void *P = Allocate(Size)) return P;
  throw std::bad_alloc();
}
void *operator new[](std::size_t Size) { return ::operator new(Size); }
void *operator new(std::size_t Size, const std::nothrow_t &) noexcept { return Allocate(Size); }
void *operator new[](std::size_t Size, const std::nothrow_t &) noexcept { return Allocate(Size); }

void operator delete(void *P) noexcept { std::free(P); }
void operator delete(void *P, std::size_t) noexcept { std::free(P); }
void operator delete(void *P, const std::nothrow_t &) noexcept { std::free(P); }
void operator delete[](void *P) noexcept { std::free(P); }
void operator delete[](void *P, std::size_t) noexcept { std::free(P); }
void operator delete[](void *P, const std::nothrow_t &) noexcept { std::free(P); }
