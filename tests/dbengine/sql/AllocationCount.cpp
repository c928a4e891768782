// The global operator new of this test program, counting what each thread allocates.
#include "tests/dbengine/sql/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int64_t Blocks = 0;
thread_local int64_t Bytes = 0;
} // namespace

TAllocationCount ThreadAllocations() { return {Blocks, Bytes}; }

void *operator new(std::size_t Size) {
  ++Blocks;
  Bytes += static_cast<int64_t>(Size);
  if (void *P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}

void operator delete(void *P) noexcept { std::free(P); }
void operator delete(void *P, std::size_t) noexcept { std::free(P); }
