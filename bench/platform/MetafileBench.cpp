// Metafile playback: a WMF whose header declares the largest object table, followed by N
// pen-creating records (most of them finding the table full), played onto the test canvas.
// The time per record stays flat as N grows when placing an object does not scan the table.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/Endian.h"
#include "platform/gfx/Metafile.h"
#include "platform/gfx/TestCanvas.h"

namespace {

void Put16(std::string &S, uint32_t V) { plat::AppendLE(S, static_cast<uint16_t>(V)); }
void Put32(std::string &S, uint32_t V) { plat::AppendLE(S, V); }

std::string ManyPens(int Count) {
  std::string Body;
  for (int i = 0; i < Count; ++i) {
    Put32(Body, 8);
    Put16(Body, 0x02FA); // CreatePenIndirect: style, width (x, y), colour
    for (uint32_t V : {0u, 1u, 0u, static_cast<uint32_t>(i) & 0xFFFF, 0u}) Put16(Body, V);
  }
  Put32(Body, 3);
  Put16(Body, 0);
  std::string H;
  Put16(H, 1);
  Put16(H, 9);
  Put16(H, 0x300);
  Put32(H, static_cast<uint32_t>((18 + Body.size()) / 2));
  Put16(H, 65535);
  Put32(H, 8);
  Put16(H, 0);
  return H + Body;
}

void BM_MetafileManyObjects(benchmark::State &State) {
  const std::string Bytes = ManyPens(static_cast<int>(State.range(0)));
  TTestCanvas Canvas;
  for (auto _ : State) benchmark::DoNotOptimize(plat::PlayMetafile(Canvas, {0, 0, 100, 100}, Bytes));
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_MetafileManyObjects)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

} // namespace
