// Metafile playback: a WMF whose header declares the largest object table, followed by N
// pen-creating records (most of them finding the table full), played onto the test canvas.
// The time per record stays flat as N grows when placing an object does not scan the table.
// And a note's worth of pictures: twenty WMFs of one record each, a 5,792 x 5,792 run-length
// bitmap drawn one pixel to one pixel and clipped to its 100 x 100 frame, painted down a page
// 1,200 pixels wide (the pictures kept from paint to paint, or new at every paint).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Endian.h"
#include "platform/gfx/Graphics.h"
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

// A WMF of 118 bytes: a 5,792 x 5,792 RLE8 bitmap (two colours, three short rows of runs) that
// one StretchDIB draws at its own size; no window, so a placeable header's box of 100 x 100 is
// its frame.
std::string FramedRunLengthPicture() {
  std::string Dib;
  for (uint32_t V : {40u, 5792u, uint32_t(-5792)}) Put32(Dib, V); // top down
  Put16(Dib, 1);
  Put16(Dib, 8);
  for (uint32_t V : {1u, 18u, 0u, 0u, 2u, 0u, 0x0000FFu, 0x00FF00u}) Put32(Dib, V); // BI_RLE8
  for (int Row = 0; Row < 3; ++Row) Dib += std::string("\xFF\x00\xFF\x01\x00\x00", 6);
  std::string Body;
  Put32(Body, static_cast<uint32_t>((28 + Dib.size()) / 2));
  Put16(Body, 0x0F43); // StretchDIB: rop, usage, source h, w, y, x, destination h, w, y, x
  for (uint32_t V : {0x0020u, 0x00CCu, 0u, 5792u, 5792u, 0u, 0u, 5792u, 5792u, 0u, 0u}) Put16(Body, V);
  Body += Dib;
  Put32(Body, 3);
  Put16(Body, 0);
  std::string H;
  for (uint32_t V : {1u, 9u, 0x300u}) Put16(H, V);
  Put32(H, static_cast<uint32_t>((18 + Body.size()) / 2));
  Put16(H, 0);
  Put32(H, static_cast<uint32_t>((28 + Dib.size()) / 2)); // the largest record
  Put16(H, 0);
  std::string P;
  Put32(P, 0x9AC6CDD7u);
  for (uint32_t V : {0u, 0u, 0u, 100u, 100u, 96u}) Put16(P, V);
  Put32(P, 0);
  uint32_t Sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) Sum ^= static_cast<uint8_t>(P[i]) | static_cast<uint8_t>(P[i + 1]) << 8;
  Put16(P, Sum);
  return P + H + Body;
}

void BM_MetafilePicturesPastTheirFrames(benchmark::State &State) {
  const std::string Bytes = FramedRunLengthPicture();
  const bool Fresh = State.range(0) != 0;
  std::vector<std::unique_ptr<TMetafileGraphic>> Pictures;
  auto Load = [&] {
    Pictures.clear();
    for (int i = 0; i < 20; ++i) {
      Pictures.push_back(std::make_unique<TMetafileGraphic>());
      Pictures.back()->SetData(Bytes);
    }
  };
  Load();
  for (auto _ : State) {
    if (Fresh) Load();
    TTestCanvas Canvas(96, {1200, 20 * 110});
    for (int i = 0; i < 20; ++i) Pictures[static_cast<std::size_t>(i)]->Draw(Canvas, {0, i * 110, 100, i * 110 + 100});
    benchmark::DoNotOptimize(Canvas.Records().size());
  }
  State.SetItemsProcessed(State.iterations() * 20);
}
BENCHMARK(BM_MetafilePicturesPastTheirFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
