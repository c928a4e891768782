// PPM block compression next to libbzip2 at the same mode on the same text: speed each way
// (bytes per second) and the ratio (compressed / original, lower is better) as counters.
// Goal at mode 5: compression at least 60% of bzip2's speed, with a lower ratio than bzip2.
// BM_DecompressSideBySide times both decompressions in turn within each iteration.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/core/compress/ACRPPM.h"

namespace {

constexpr int kOrders[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int kMemoryMB[10] = {0, 2, 3, 7, 16, 30, 30, 45, 100, 100};

// About 6 MB of English-like text: a word-pair chain learnt from the system's licence texts
// (or from a built-in sentence when they are missing), walked with a fixed seed.
const std::string &LongText() {
  static const std::string data = [] {
    std::string seed;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
      std::ifstream f(e.path(), std::ios::binary);
      seed.append(std::istreambuf_iterator<char>(f), {});
    }
    if (seed.size() < 10000)
      seed = "the reader opens a note book and shows the pages of the note in the order of the "
             "index; every page holds text, pictures and links to other pages of the book. ";
    std::vector<std::string> words;
    std::istringstream in(seed);
    for (std::string w; in >> w;) words.push_back(w);
    std::map<std::string, std::vector<size_t>> follow;
    for (size_t i = 0; i + 1 < words.size(); i++) follow[words[i]].push_back(i + 1);
    std::mt19937 rng(7);
    std::string s = seed;
    size_t at = 0, column = 0;
    while (s.size() < (6u << 20)) {
      const std::string &w = words[at];
      s += w;
      column += w.size() + 1;
      if (column > 72) {
        s += '\n';
        column = 0;
      } else {
        s += ' ';
      }
      const auto &next = follow[w];
      at = next.empty() || rng() % 16 == 0 ? rng() % words.size() : next[rng() % next.size()];
    }
    s.resize(6u << 20);
    return s;
  }();
  return data;
}

// Its first 4 MB.
const std::string &Corpus() {
  static const std::string data = LongText().substr(0, 4u << 20);
  return data;
}

// CPU time of the whole process (the decoding thread and any helper thread it starts), which
// a loaded machine disturbs less than the wall clock.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int32_t Capacity(size_t n) { return static_cast<int32_t>(n + n / 20 + 50); }

std::vector<char> PPMPacked(int mode) {
  const std::string &in = Corpus();
  std::vector<char> out(static_cast<size_t>(Capacity(in.size())));
  int32_t n = PPMCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                static_cast<int32_t>(out.size()), kMemoryMB[mode], kOrders[mode]);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<char> BzipPacked(int mode) {
  const std::string &in = Corpus();
  std::vector<char> out(in.size() + in.size() / 10 + 600);
  auto n = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(in.data()), static_cast<unsigned>(in.size()), mode, 0,
                               0) != BZ_OK)
    n = 0;
  out.resize(n);
  return out;
}

void Finish(benchmark::State &state, size_t packed) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Corpus().size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(Corpus().size());
}

void BM_PPMCompress(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const std::string &in = Corpus();
  std::vector<char> out(static_cast<size_t>(Capacity(in.size())));
  int32_t n = 0;
  for (auto _ : state) {
    n = PPMCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(), static_cast<int32_t>(out.size()),
                          kMemoryMB[mode], kOrders[mode]);
    if (n == 0) state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, static_cast<size_t>(n));
}

void BM_PPMDecompress(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const std::vector<char> packed = PPMPacked(mode);
  std::vector<char> out(Corpus().size());
  for (auto _ : state) {
    int32_t n = PPMDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), out.data(),
                                    static_cast<int32_t>(out.size()));
    if (n != static_cast<int32_t>(out.size())) state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, packed.size());
}

void BM_BzipCompress(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const std::string &in = Corpus();
  std::vector<char> out(in.size() + in.size() / 10 + 600);
  unsigned n = 0;
  for (auto _ : state) {
    n = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(in.data()), static_cast<unsigned>(in.size()), mode,
                                 0, 0) != BZ_OK)
      state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, n);
}

void BM_BzipDecompress(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  std::vector<char> packed = BzipPacked(mode);
  std::vector<char> out(Corpus().size());
  for (auto _ : state) {
    auto n = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffDecompress(out.data(), &n, packed.data(), static_cast<unsigned>(packed.size()), 0, 0) != BZ_OK)
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, packed.size());
}

// PPM and bzip2 decompression of the same text at the same mode in turn within each
// iteration, so that the load of a shared machine moves both alike; "ratio" is PPM's time over
// bzip2's (goal: at most 3 at mode 9, at most 2 at mode 5), "cpu_ratio" the same of process CPU time.
void BM_DecompressSideBySide(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const std::vector<char> ppm = PPMPacked(mode);
  std::vector<char> bz = BzipPacked(mode);
  std::vector<char> out(Corpus().size());
  double ppmTime = 0, bzTime = 0, ppmCpu = 0, bzCpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessSeconds();
    int32_t n =
        PPMDecompressBuffer(ppm.data(), static_cast<int32_t>(ppm.size()), out.data(), static_cast<int32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessSeconds();
    auto m = static_cast<unsigned>(out.size());
    int rc = BZ2_bzBuffToBuffDecompress(out.data(), &m, bz.data(), static_cast<unsigned>(bz.size()), 0, 0);
    benchmark::DoNotOptimize(out.data());
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = ProcessSeconds();
    if (n != static_cast<int32_t>(out.size()) || rc != BZ_OK) state.SkipWithError("decompression failed");
    ppmTime += std::chrono::duration<double>(t1 - t0).count();
    bzTime += std::chrono::duration<double>(t2 - t1).count();
    ppmCpu += c1 - c0;
    bzCpu += c2 - c1;
  }
  state.counters["ppm_ms"] = 1000 * ppmTime / static_cast<double>(state.iterations());
  state.counters["bzip2_ms"] = 1000 * bzTime / static_cast<double>(state.iterations());
  state.counters["ratio"] = bzTime > 0 ? ppmTime / bzTime : 0;
  state.counters["cpu_ratio"] = bzCpu > 0 ? ppmCpu / bzCpu : 0;
}

// The block size of the engine's BLOB streams at a mode.
size_t EngineBlockSize(int mode) { return mode >= 7 ? 1572864 : mode >= 4 ? 1048576 : 524288; }

// The text cut into blocks of blockSize, each compressed alone at the mode.
std::vector<std::vector<char>> PackBlocks(const std::string &text, size_t blockSize, int mode) {
  std::vector<std::vector<char>> packed;
  for (size_t at = 0; at < text.size(); at += blockSize) {
    const size_t n = std::min(blockSize, text.size() - at);
    std::vector<char> out(static_cast<size_t>(Capacity(n)));
    const int32_t m = PPMCompressBuffer(text.data() + at, static_cast<int32_t>(n), out.data(),
                                        static_cast<int32_t>(out.size()), kMemoryMB[mode], kOrders[mode]);
    out.resize(static_cast<size_t>(m));
    packed.push_back(std::move(out));
  }
  return packed;
}

// The engine's BLOB streams cut their data into blocks of 1.5 MB at modes 7-9 (1 MB at 4-6),
// each compressed alone. The 6 MB text is cut so and its blocks decompressed one after the
// other ("seq_ms") and in turn within one thread ("ppm_ms", Together = the second argument),
// next to bzip2 decompressing the whole text at the same mode ("bzip2_ms"); "ratio" is the
// interleaved time over bzip2's, "seq_ratio" the one-by-one time over bzip2's; "cpu_ratio" and
// "seq_cpu_ratio" are the same ratios of process CPU time.
void BM_BlocksSideBySide(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const auto together = static_cast<int32_t>(state.range(1));
  const std::string &text = LongText();
  const size_t blockSize = EngineBlockSize(mode);
  const std::vector<std::vector<char>> packed = PackBlocks(text, blockSize, mode);
  std::vector<char> bz(text.size() + text.size() / 10 + 600);
  auto bzSize = static_cast<unsigned>(bz.size());
  if (BZ2_bzBuffToBuffCompress(bz.data(), &bzSize, const_cast<char *>(text.data()), static_cast<unsigned>(text.size()),
                               mode, 0, 0) != BZ_OK)
    state.SkipWithError("compression failed");
  bz.resize(bzSize);
  std::vector<char> out(text.size());
  std::vector<TPPMBuffer> buffers(packed.size());
  for (size_t i = 0; i < packed.size(); i++) {
    buffers[i].In = packed[i].data();
    buffers[i].InSize = static_cast<int32_t>(packed[i].size());
    buffers[i].Out = out.data() + i * blockSize;
    buffers[i].OutSize = static_cast<int32_t>(std::min(blockSize, text.size() - i * blockSize));
  }
  // The interleaved decoding must give the text before it is timed.
  PPMDecompressBuffers(buffers.data(), static_cast<int32_t>(buffers.size()), together);
  bool ok = std::memcmp(out.data(), text.data(), text.size()) == 0;
  double seqTime = 0, ppmTime = 0, bzTime = 0, seqCpu = 0, ppmCpu = 0, bzCpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessSeconds();
    for (const TPPMBuffer &b : buffers) ok &= PPMDecompressBuffer(b.In, b.InSize, b.Out, b.OutSize) == b.OutSize;
    benchmark::DoNotOptimize(out.data());
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessSeconds();
    PPMDecompressBuffers(buffers.data(), static_cast<int32_t>(buffers.size()), together);
    benchmark::DoNotOptimize(out.data());
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = ProcessSeconds();
    auto m = static_cast<unsigned>(out.size());
    ok &= BZ2_bzBuffToBuffDecompress(out.data(), &m, bz.data(), static_cast<unsigned>(bz.size()), 0, 0) == BZ_OK;
    benchmark::DoNotOptimize(out.data());
    auto t3 = std::chrono::steady_clock::now();
    const double c3 = ProcessSeconds();
    for (const TPPMBuffer &b : buffers) ok &= b.Produced == b.OutSize;
    seqTime += std::chrono::duration<double>(t1 - t0).count();
    ppmTime += std::chrono::duration<double>(t2 - t1).count();
    bzTime += std::chrono::duration<double>(t3 - t2).count();
    seqCpu += c1 - c0;
    ppmCpu += c2 - c1;
    bzCpu += c3 - c2;
  }
  if (!ok || std::memcmp(out.data(), text.data(), text.size()) != 0) state.SkipWithError("decompression failed");
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["seq_ms"] = 1000 * seqTime / iterations;
  state.counters["ppm_ms"] = 1000 * ppmTime / iterations;
  state.counters["bzip2_ms"] = 1000 * bzTime / iterations;
  state.counters["ratio"] = bzTime > 0 ? ppmTime / bzTime : 0;
  state.counters["seq_ratio"] = bzTime > 0 ? seqTime / bzTime : 0;
  state.counters["cpu_ratio"] = bzCpu > 0 ? ppmCpu / bzCpu : 0;
  state.counters["seq_cpu_ratio"] = bzCpu > 0 ? seqCpu / bzCpu : 0;
}

// The 6 MB text cut into blocks of the second argument's KB (0: the engine's block size at the
// mode), each decompressed alone, PPM only: one run of it is what a profiler should look at.
void BM_PPMBlocksDecompress(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const std::string &text = LongText();
  const size_t blockSize = state.range(1) > 0 ? static_cast<size_t>(state.range(1)) << 10 : EngineBlockSize(mode);
  const std::vector<std::vector<char>> packed = PackBlocks(text, blockSize, mode);
  std::vector<char> out(text.size());
  bool ok = true;
  for (auto _ : state) {
    size_t at = 0;
    for (const auto &p : packed) {
      const auto n = static_cast<int32_t>(std::min(blockSize, text.size() - at));
      ok &= PPMDecompressBuffer(p.data(), static_cast<int32_t>(p.size()), out.data() + at, n) == n;
      at += blockSize;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (!ok || std::memcmp(out.data(), text.data(), text.size()) != 0) state.SkipWithError("decompression failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_PPMCompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BzipCompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMDecompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BzipDecompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressSideBySide)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksSideBySide)->ArgsProduct({{5, 9}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PPMBlocksDecompress)
    ->Args({5, 0})
    ->Args({9, 0})
    ->Args({9, 256})
    ->Args({9, 32})
    ->Args({1, 32})
    ->Unit(benchmark::kMillisecond);
