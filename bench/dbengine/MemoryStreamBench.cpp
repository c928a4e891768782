// Appending 1M small records to the engine memory stream next to std::vector<uint8_t>
// (goal: within 1.5x), and small guarded allocations next to malloc/free.
#include <benchmark/benchmark.h>

#include <cstring>
#include <cstdlib>
#include <vector>

#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/storage/ACRStreams.h"

namespace {

// Records appended per iteration; items processed counts records, so items per second compares the
// stream and the vector one for one.
constexpr int Records = 1000000;

void BM_EngineMemoryStreamAppend(benchmark::State &State) {
  const auto size = static_cast<int32_t>(State.range(0));
  std::vector<uint8_t> record(static_cast<std::size_t>(size), 0x5A);
  for (auto _ : State) {
    // A fresh stream each iteration, so every timing includes growth from empty, like the fresh
    // vector in BM_VectorAppend.
    TACRMemoryStream s;
    for (int i = 0; i < Records; ++i) s.Write(record.data(), size);
    benchmark::DoNotOptimize(s.Memory());
  }
  State.SetItemsProcessed(State.iterations() * Records);
}

void BM_VectorAppend(benchmark::State &State) {
  const auto size = static_cast<std::size_t>(State.range(0));
  std::vector<uint8_t> record(size, 0x5A);
  for (auto _ : State) {
    std::vector<uint8_t> v;
    // Range insert at the end is the vector's counterpart of Write; with Arg(21) each iteration
    // copies 21,000,000 bytes.
    for (int i = 0; i < Records; ++i) v.insert(v.end(), record.begin(), record.end());
    benchmark::DoNotOptimize(v.data());
  }
  State.SetItemsProcessed(State.iterations() * Records);
}

void BM_EngineGetMemFree(benchmark::State &State) {
  const auto size = static_cast<int32_t>(State.range(0));
  for (auto _ : State) {
    void *p = MemoryManager.GetMem(size);
    benchmark::DoNotOptimize(p);
    // Each block is freed in the same iteration it is taken, so only one is live at a time, as
    // with malloc/free below.
    MemoryManager.FreeAndNillMem(p);
  }
}

void BM_MallocFree(benchmark::State &State) {
  const auto size = static_cast<std::size_t>(State.range(0));
  for (auto _ : State) {
    void *p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

} // namespace

BENCHMARK(BM_EngineMemoryStreamAppend)->Arg(8)->Arg(21)->Arg(54)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorAppend)->Arg(8)->Arg(21)->Arg(54)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGetMemFree)->Arg(16)->Arg(256);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256);
