// Engine block compression next to bare zlib and libbzip2 on the same buffers (the wrapper
// should cost under 5%).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRMemory.h"

namespace {

// A 512 KiB block of word-like text with some noise, as table and BLOB data look.
const std::string &Input() {
  // The lambda runs once, on the first call; every later call returns the same string. The mt19937
  // seed of 1 makes the text identical from run to run, so every benchmark here compresses the
  // same bytes.
  static const std::string data = [] {
    static const char *words[] = {"record ", "index ", "note ", "page ", "the ", "and ", "stream ", "value\n"};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < 524288) {
      s += words[rng() % 8];
      // About one word in 16 is followed by a random byte, which may be any of 256 values
      // including zero. This noise keeps the text from compressing as well as the eight words
      // alone would.
      if (rng() % 16 == 0) s += static_cast<char>(rng());
    }
    // The last word usually overshoots, so the string is cut to exactly 524288 bytes.
    s.resize(524288);
    return s;
  }();
  return data;
}

// Runs the engine's compression once and copies its output into a string before freeing the
// engine's buffer. The decompression benchmarks then have their packed input ready outside the
// timed loop.
std::string EngineCompressed(uint8_t Alg, uint8_t Mode) {
  void *out = nullptr;
  int32_t n = 0;
  CompressBuffer(Alg, Mode, Input().data(), static_cast<int32_t>(Input().size()), out, n);
  std::string s(static_cast<const char *>(out), static_cast<std::size_t>(n));
  MemoryManager.FreeAndNillMem(out);
  return s;
}

// The benchmark argument is passed as the engine's mode byte. The registrations give it the same
// values as the bare peers' zlib level or bzip2 block digit.
void EngineCompress(benchmark::State &State, uint8_t Alg) {
  const auto mode = static_cast<uint8_t>(State.range(0));
  for (auto _ : State) {
    void *out = nullptr;
    int32_t n = 0;
    if (!CompressBuffer(Alg, mode, Input().data(), static_cast<int32_t>(Input().size()), out, n))
      State.SkipWithError("compression failed");
    benchmark::DoNotOptimize(out);
    // The buffer is freed inside the loop, so each timed iteration includes the engine's
    // allocation and release of its output.
    MemoryManager.FreeAndNillMem(out);
  }
  // Throughput counts the uncompressed 524288 bytes for compression and decompression alike, so
  // their rates can be compared directly.
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input().size()));
}

void EngineDecompress(benchmark::State &State, uint8_t Alg) {
  const std::string packed = EngineCompressed(Alg, static_cast<uint8_t>(State.range(0)));
  for (auto _ : State) {
    void *out = nullptr;
    // The size of the original input is passed in n before every call.
    int32_t n = static_cast<int32_t>(Input().size());
    if (!DecompressBuffer(Alg, packed.data(), static_cast<int32_t>(packed.size()), n, out))
      State.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out);
    MemoryManager.FreeAndNillMem(out);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input().size()));
}

// These thin wrappers fix the algorithm, so each pairing gets its own benchmark name.
void BM_EngineZLibCompress(benchmark::State &S) { EngineCompress(S, caZLib); }
void BM_EngineZLibDecompress(benchmark::State &S) { EngineDecompress(S, caZLib); }
void BM_EngineBZip2Compress(benchmark::State &S) { EngineCompress(S, caBZip); }
void BM_EngineBZip2Decompress(benchmark::State &S) { EngineDecompress(S, caBZip); }

// The peers: one library call each into a buffer sized for the worst case.
void BM_BareZLibCompress(benchmark::State &State) {
  const int level = static_cast<int>(State.range(0));
  // compressBound is zlib's worst-case deflate size for this input length, so compress2 never runs
  // short of room.
  std::vector<Bytef> out(compressBound(Input().size()));
  for (auto _ : State) {
    // compress2 overwrites n with the length it wrote, so n is reset to the capacity on each
    // iteration.
    uLongf n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef *>(Input().data()), Input().size(), level);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input().size()));
}

void BM_BareZLibDecompress(benchmark::State &State) {
  // Inflates the very bytes the engine packed in its mode 6, so the bare and engine decompression
  // runs read the same input.
  const std::string packed = EngineCompressed(caZLib, static_cast<uint8_t>(State.range(0)));
  std::vector<Bytef> out(Input().size());
  for (auto _ : State) {
    uLongf n = out.size();
    uncompress(out.data(), &n, reinterpret_cast<const Bytef *>(packed.data()), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input().size()));
}

void BM_BareBZip2Compress(benchmark::State &State) {
  // The argument is bzip2's block size digit, in units of 100,000 bytes. Verbosity is 0, and work
  // factor 0 selects the library's default.
  const int block = static_cast<int>(State.range(0));
  // Input plus 1% plus 600 bytes is room for incompressible data: 524288 + 5242 + 600 = 530130.
  std::vector<char> out(Input().size() + Input().size() / 100 + 600);
  for (auto _ : State) {
    unsigned n = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(Input().data()), static_cast<unsigned>(Input().size()),
                             block, 0, 0);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input().size()));
}

void BM_BareBZip2Decompress(benchmark::State &State) {
  const std::string packed = EngineCompressed(caBZip, static_cast<uint8_t>(State.range(0)));
  std::vector<char> out(Input().size());
  for (auto _ : State) {
    unsigned n = static_cast<unsigned>(out.size());
    // A small argument of 0 selects libbzip2's faster, larger-memory decompression; verbosity is
    // 0.
    BZ2_bzBuffToBuffDecompress(out.data(), &n, const_cast<char *>(packed.data()), static_cast<unsigned>(packed.size()),
                               0, 0);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input().size()));
}

} // namespace

// Each engine registration is followed by its bare peer with the same arguments, so results line
// up pair by pair.
BENCHMARK(BM_EngineZLibCompress)->Arg(1)->Arg(6)->Arg(9);
BENCHMARK(BM_BareZLibCompress)->Arg(1)->Arg(6)->Arg(9);
BENCHMARK(BM_EngineZLibDecompress)->Arg(6);
BENCHMARK(BM_BareZLibDecompress)->Arg(6);
BENCHMARK(BM_EngineBZip2Compress)->Arg(1)->Arg(9);
BENCHMARK(BM_BareBZip2Compress)->Arg(1)->Arg(9);
BENCHMARK(BM_EngineBZip2Decompress)->Arg(9);
BENCHMARK(BM_BareBZip2Decompress)->Arg(9);
