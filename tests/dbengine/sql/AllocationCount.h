#pragma once
// Work counted as heap allocations: this test program replaces the global operator new and
// counts, per thread, the blocks it hands out and their bytes. Copies of texts, tokens, nodes
// and rows all allocate, so a statement whose allocations grow faster than its input does more
// than linear work.
#include <cstdint>

struct TAllocationCount {
  int64_t Blocks = 0;
  int64_t Bytes = 0;
};

// The allocations made on this thread so far.
TAllocationCount ThreadAllocations();

// The allocations made on this thread by F.
template <class F>
TAllocationCount AllocationsOf(F &&Run) {
  const TAllocationCount Before = ThreadAllocations();
  Run();
  const TAllocationCount After = ThreadAllocations();
  return {After.Blocks - Before.Blocks, After.Bytes - Before.Bytes};
}
