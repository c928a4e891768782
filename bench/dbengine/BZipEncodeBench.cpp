// One bzip2 block of a table body, compressed by the engine's block encoder and by libbz2 at the
// same block size (the same bytes come out). The input is the file named by FM_BENCH_BZIP_SAMPLE
// (a saved table body, raw), cut into the pieces the table writer makes; sorted records
// otherwise.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "dbengine/core/compress/ACRBZipEncode.h"
#include "tests/dbengine/core/compress/BZipTestData.h"

namespace {

constexpr std::size_t PieceSize = 6 * 79000;

const std::vector<std::vector<uint8_t>> &Pieces() {
  static const std::vector<std::vector<uint8_t>> pieces = [] {
    std::vector<uint8_t> all;
    if (const char *path = std::getenv("FM_BENCH_BZIP_SAMPLE")) {
      std::ifstream f(path, std::ios::binary);
      all.assign(std::istreambuf_iterator<char>(f), {});
    }
    if (all.empty()) all = BZipSortedRecords(8 * PieceSize, 1);
    std::vector<std::vector<uint8_t>> out;
    // At most 64 pieces, spread over the sample.
    const std::size_t count = std::min<std::size_t>(64, all.size() / PieceSize);
    const std::size_t stride = all.size() / std::max<std::size_t>(count, 1);
    for (std::size_t k = 0; k < count; ++k)
      out.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(k * stride),
                       all.begin() + static_cast<std::ptrdiff_t>(k * stride + PieceSize));
    return out;
  }();
  return pieces;
}

void BM_BZipPieceLibbz2(benchmark::State &State) {
  std::vector<char> out(PieceSize + PieceSize / 100 + 1000);
  std::size_t k = 0;
  for (auto _ : State) {
    const auto &p = Pieces()[k++ % Pieces().size()];
    auto size = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(reinterpret_cast<const char *>(p.data())),
                             static_cast<unsigned>(p.size()), 6, 0, 0);
    benchmark::DoNotOptimize(size);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(PieceSize));
}
BENCHMARK(BM_BZipPieceLibbz2)->Unit(benchmark::kMillisecond);

void BM_BZipPieceEncoder(benchmark::State &State) {
  std::vector<uint8_t> out(PieceSize + PieceSize / 100 + 1000);
  TBZipBlockEncoder e;
  std::size_t k = 0, taken = 0, tried = 0;
  for (auto _ : State) {
    const auto &p = Pieces()[k++ % Pieces().size()];
    const std::size_t n = e.Encode(6, p.data(), p.size(), out.data(), out.size());
    taken += n > 0;
    ++tried;
    benchmark::DoNotOptimize(n);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(PieceSize));
  State.counters["taken"] = static_cast<double>(taken) / static_cast<double>(std::max<std::size_t>(tried, 1));
}
BENCHMARK(BM_BZipPieceEncoder)->Unit(benchmark::kMillisecond);

} // namespace
