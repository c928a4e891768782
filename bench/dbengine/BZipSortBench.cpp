// The block sort beside libbzip2's whole compression of the same pieces (block size digit 6, work
// factor 30), as the word index save cuts its table body: pieces of 474,000 bytes, each run-length
// coded as bzip2 does before its sort. The sample is the file named by FM_BENCH_BZIP_SAMPLE (a
// saved table body); without it, generated random bytes, text and sorted records.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/compress/ACRBZipSort.h"
#include "tests/dbengine/core/compress/BZipTestData.h"

namespace {

constexpr std::size_t PieceSize = 474000;
// Pieces timed per iteration, spread evenly over the sample.
constexpr std::size_t TimedPieces = 24;

struct TPiece {
  std::string Raw;
  std::vector<uint8_t> Block; // Run-length coded, then the overshoot.
  int32_t N = 0;
};

// Runs of 4 to 255 equal bytes become the 4 bytes and a count byte (0-251); longer runs are cut.
std::vector<uint8_t> RunLengthCoded(const std::string &Raw) {
  std::vector<uint8_t> out;
  out.reserve(Raw.size() + ACRBZipSortOvershoot);
  for (std::size_t i = 0; i < Raw.size();) {
    const char c = Raw[i];
    std::size_t run = 1;
    while (i + run < Raw.size() && Raw[i + run] == c && run < 255) ++run;
    if (run >= 4) {
      out.insert(out.end(), 4, static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(run - 4));
    } else {
      out.insert(out.end(), run, static_cast<uint8_t>(c));
    }
    i += run;
  }
  return out;
}

std::string Generated() {
  std::mt19937 rng(11);
  std::string s;
  for (std::size_t i = 0; i < 4 * PieceSize; ++i) s += static_cast<char>(rng());
  static const char *words[] = {"the ", "of ", "record ", "index ", "page\n", "word ", "table, ", "note "};
  while (s.size() < 8 * PieceSize) {
    s += words[rng() % 8];
    if (rng() % 9 == 0) s += static_cast<char>('0' + rng() % 10);
  }
  s.resize(8 * PieceSize);
  s += BZipSmallIntRecords((12 * PieceSize - s.size()) / 11 + 1, 11);
  s.resize(12 * PieceSize);
  return s;
}

const std::vector<TPiece> &AllPieces() {
  static const std::vector<TPiece> pieces = [] {
    std::string data;
    if (const char *path = std::getenv("FM_BENCH_BZIP_SAMPLE")) {
      std::ifstream f(path, std::ios::binary);
      if (f) data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    if (data.empty()) data = Generated();
    std::vector<TPiece> v;
    for (std::size_t at = 0; at < data.size(); at += PieceSize) {
      TPiece p;
      p.Raw = data.substr(at, PieceSize);
      p.Block = RunLengthCoded(p.Raw);
      p.N = static_cast<int32_t>(p.Block.size());
      for (int32_t i = 0; i < ACRBZipSortOvershoot; ++i) p.Block.push_back(p.Block[static_cast<std::size_t>(i % p.N)]);
      v.push_back(std::move(p));
    }
    return v;
  }();
  return pieces;
}

std::vector<const TPiece *> TimedSet() {
  const auto &all = AllPieces();
  std::vector<const TPiece *> v;
  const std::size_t count = std::min(TimedPieces, all.size());
  for (std::size_t i = 0; i < count; ++i) v.push_back(&all[i * all.size() / count]);
  return v;
}

int64_t RawBytes(const std::vector<const TPiece *> &Set) {
  int64_t n = 0;
  for (const auto *p : Set) n += static_cast<int64_t>(p->Raw.size());
  return n;
}

void BM_BlockSort(benchmark::State &State) {
  const auto set = TimedSet();
  TBZipSortWork work;
  std::vector<int32_t> ptr(PieceSize * 5 / 4 + 1); // Runs of 4 grow by a count byte.
  int64_t failed = 0;
  for (auto _ : State) {
    for (const auto *p : set) {
      if (!BZipSortRotations(p->Block.data(), p->N, ptr.data(), work)) ++failed;
      benchmark::DoNotOptimize(ptr.data());
    }
  }
  State.SetBytesProcessed(State.iterations() * RawBytes(set));
  State.counters["pieces"] = static_cast<double>(set.size());
  State.counters["failed"] = static_cast<double>(failed) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_BlockSort)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LibCompress(benchmark::State &State) {
  const auto set = TimedSet();
  std::vector<char> out(PieceSize + PieceSize / 100 + 600);
  for (auto _ : State) {
    for (const auto *p : set) {
      auto n = static_cast<unsigned>(out.size());
      if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(p->Raw.data()),
                                   static_cast<unsigned>(p->Raw.size()), 6, 0, 30) != BZ_OK)
        State.SkipWithError("compression failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  State.SetBytesProcessed(State.iterations() * RawBytes(set));
}
BENCHMARK(BM_LibCompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The sort and the library's compression of each piece in turn, so that a loaded machine slows
// both alike: the sort's CPU time as a share of the library's.
void BM_SortShareOfLibCompress(benchmark::State &State) {
  const auto set = TimedSet();
  TBZipSortWork work;
  std::vector<int32_t> ptr(PieceSize * 5 / 4 + 1);
  std::vector<char> out(PieceSize + PieceSize / 100 + 600);
  double sortTime = 0, libTime = 0;
  for (auto _ : State) {
    for (const auto *p : set) {
      const double t0 = ThreadSeconds();
      BZipSortRotations(p->Block.data(), p->N, ptr.data(), work);
      benchmark::DoNotOptimize(ptr.data());
      const double t1 = ThreadSeconds();
      auto n = static_cast<unsigned>(out.size());
      BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(p->Raw.data()), static_cast<unsigned>(p->Raw.size()),
                               6, 0, 30);
      benchmark::DoNotOptimize(out.data());
      sortTime += t1 - t0;
      libTime += ThreadSeconds() - t1;
    }
  }
  const double bytes = static_cast<double>(State.iterations() * RawBytes(set));
  State.counters["sort_share"] = sortTime / libTime;
  State.counters["sort_ns_per_byte"] = 1e9 * sortTime / bytes;
  State.counters["lib_ns_per_byte"] = 1e9 * libTime / bytes;
}
BENCHMARK(BM_SortShareOfLibCompress)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// Every piece of the sample once: how many the sort leaves to the library, and the work done.
void BM_BlockSortAllPieces(benchmark::State &State) {
  const auto &all = AllPieces();
  TBZipSortWork work;
  std::vector<int32_t> ptr(PieceSize * 5 / 4 + 1); // Runs of 4 grow by a count byte.
  int64_t failed = 0, loads = 0, bytes = 0;
  double maxLoads = 0;
  for (auto _ : State) {
    failed = loads = bytes = 0;
    maxLoads = 0;
    for (const auto &p : all) {
      if (!BZipSortRotations(p.Block.data(), p.N, ptr.data(), work)) ++failed;
      loads += work.Loads();
      bytes += p.N;
      maxLoads = std::max(maxLoads, static_cast<double>(work.Loads()) / p.N);
    }
  }
  State.SetBytesProcessed(State.iterations() * bytes);
  State.counters["pieces"] = static_cast<double>(all.size());
  State.counters["failed"] = static_cast<double>(failed);
  State.counters["loads_per_byte"] = static_cast<double>(loads) / static_cast<double>(bytes);
  State.counters["max_loads_per_byte"] = maxLoads;
}
BENCHMARK(BM_BlockSortAllPieces)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every piece of the sample once beside the library: pieces whose start row (the row of the
// unrotated block in the sorted order, 24 bits after the block header) differs from the sort's.
void BM_StartRowAgreesAllPieces(benchmark::State &State) {
  const auto &all = AllPieces();
  TBZipSortWork work;
  std::vector<int32_t> ptr(PieceSize * 5 / 4 + 1);
  std::vector<char> out(PieceSize + PieceSize / 100 + 600);
  int64_t differ = 0, unsorted = 0;
  for (auto _ : State) {
    differ = unsorted = 0;
    for (const auto &p : all) {
      if (!BZipSortRotations(p.Block.data(), p.N, ptr.data(), work)) {
        ++unsorted;
        continue;
      }
      auto n = static_cast<unsigned>(out.size());
      BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(p.Raw.data()), static_cast<unsigned>(p.Raw.size()), 6,
                               0, 30);
      uint32_t row = 0;
      for (int bit = 113; bit < 137; ++bit)
        row = row << 1 | ((static_cast<uint8_t>(out[static_cast<std::size_t>(bit >> 3)]) >> (7 - (bit & 7))) & 1);
      int32_t mine = 0;
      while (ptr[static_cast<std::size_t>(mine)] != 0) ++mine;
      if (row != static_cast<uint32_t>(mine)) ++differ;
    }
  }
  State.counters["pieces"] = static_cast<double>(all.size());
  State.counters["unsorted"] = static_cast<double>(unsorted);
  State.counters["start_row_differs"] = static_cast<double>(differ);
}
BENCHMARK(BM_StartRowAgreesAllPieces)->Unit(benchmark::kMillisecond)->Iterations(1);

// Long repeats, one piece each: the sort (which may give up past its budget) beside the library.
std::string RepeatPiece(int Kind) {
  std::string s;
  std::mt19937 rng(13);
  switch (Kind) {
  case 0: s.assign(PieceSize - 1, 'a'), s += 'b'; break;
  case 1:
    while (s.size() < PieceSize - 1) s += "ab";
    s += 'a';
    break;
  case 2: {
    std::string unit(1000, '\0');
    for (auto &c : unit) c = static_cast<char>('a' + rng() % 4);
    while (s.size() < PieceSize) s += unit;
    s.resize(PieceSize);
    s[PieceSize / 2] = 'z';
    break;
  }
  default: {
    std::string a = "a", b = "ab";
    while (b.size() < PieceSize) {
      std::string c = b + a;
      a = std::move(b);
      b = std::move(c);
    }
    s = b.substr(0, PieceSize);
    break;
  }
  }
  return s;
}

void BM_RepeatsSortAndLib(benchmark::State &State) {
  TPiece p;
  p.Raw = RepeatPiece(static_cast<int>(State.range(0)));
  p.Block = RunLengthCoded(p.Raw);
  p.N = static_cast<int32_t>(p.Block.size());
  for (int32_t i = 0; i < ACRBZipSortOvershoot; ++i) p.Block.push_back(p.Block[static_cast<std::size_t>(i % p.N)]);
  TBZipSortWork work;
  std::vector<int32_t> ptr(static_cast<std::size_t>(p.N));
  std::vector<char> out(PieceSize + PieceSize / 100 + 600);
  double sortTime = 0, libTime = 0;
  bool sorted = false;
  for (auto _ : State) {
    const double t0 = ThreadSeconds();
    sorted = BZipSortRotations(p.Block.data(), p.N, ptr.data(), work);
    const double t1 = ThreadSeconds();
    auto n = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &n, p.Raw.data(), static_cast<unsigned>(p.Raw.size()), 6, 0, 30);
    benchmark::DoNotOptimize(out.data());
    sortTime += t1 - t0;
    libTime += ThreadSeconds() - t1;
  }
  State.counters["sorted"] = sorted ? 1 : 0;
  State.counters["sort_ms"] = 1e3 * sortTime / static_cast<double>(State.iterations());
  State.counters["lib_ms"] = 1e3 * libTime / static_cast<double>(State.iterations());
  State.counters["loads_per_byte"] = static_cast<double>(work.Loads()) / p.N;
}
BENCHMARK(BM_RepeatsSortAndLib)->Unit(benchmark::kMillisecond)->DenseRange(0, 3)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
