// Appending to TMemoryStream next to appending to std::string (the peer).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/Streams.h"

static void BM_MemoryStreamAppend(benchmark::State &state) {
  const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    TMemoryStream s;
    for (int i = 0; i < 4096; ++i) s.WriteBuffer(chunk.data(), chunk.size());
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * state.range(0));
}
BENCHMARK(BM_MemoryStreamAppend)->Arg(16)->Arg(256);

static void BM_StringAppend(benchmark::State &state) {
  const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 4096; ++i) s.append(chunk);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * state.range(0));
}
BENCHMARK(BM_StringAppend)->Arg(16)->Arg(256);
