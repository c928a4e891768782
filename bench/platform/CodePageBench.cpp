// Code-page conversion of valid text next to input that is broken or does not fit the target
// page (random bytes as UTF-8, CJK text to 1252): the second kind should stay within a small
// factor of the first.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/rtl/CodePage.h"

namespace {

// Each input below is built to at least 4 << 20 = 4,194,304 bytes, so every case converts about
// the same amount.
constexpr std::size_t kSize = 4 << 20;

std::string Valid1252() {
  const std::string words = "The quick brown fox jumps over the lazy dog; caf\xe9 na\xefve \x80 5 \x93quoted\x94.\r\n";
  // Whole copies are appended, so the text ends at the first multiple of the phrase length at or
  // past kSize, overshooting by less than one copy.
  std::string s;
  while (s.size() < kSize) s += words;
  return s;
}

std::string RandomBytes() {
  // A fixed seed gives the same bytes on every run, so results stay comparable between runs.
  std::mt19937 rng(1);
  std::string s(kSize, '\0');
  for (char &c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string CjkUtf8() {
  // The multi-byte UTF-8 sequences here have no place in 1252 while the spaces and abc do, so
  // mappable and unmappable characters alternate.
  const std::string words = "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e abc ";
  std::string s;
  while (s.size() < kSize) s += words;
  return s;
}

void Run(benchmark::State &State, int From, int To, const std::string &Input) {
  for (auto _ : State) {
    bool usedDefault = false;
    benchmark::DoNotOptimize(plat::ConvertCodePage(From, To, Input, &usedDefault));
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Input.size()));
}

} // namespace

static void BM_Valid1252ToUtf8(benchmark::State &State) { Run(State, 1252, plat::CP_UTF8, Valid1252()); }
BENCHMARK(BM_Valid1252ToUtf8)->Unit(benchmark::kMillisecond);

static void BM_Valid1252ToUtf8AndBack(benchmark::State &State) {
  // The first leg runs once, before the timed loop, so only UTF-8 to 1252 is timed; the bytes
  // counted are the UTF-8 length, longer than the 1252 text because non-ASCII characters take two
  // or more bytes in UTF-8.
  Run(State, plat::CP_UTF8, 1252, plat::ConvertCodePage(1252, plat::CP_UTF8, Valid1252()));
}
BENCHMARK(BM_Valid1252ToUtf8AndBack)->Unit(benchmark::kMillisecond);

static void BM_RandomBytesUtf8To1252(benchmark::State &State) { Run(State, plat::CP_UTF8, 1252, RandomBytes()); }
BENCHMARK(BM_RandomBytesUtf8To1252)->Unit(benchmark::kMillisecond);

static void BM_UnmappableUtf8To1252(benchmark::State &State) { Run(State, plat::CP_UTF8, 1252, CjkUtf8()); }
BENCHMARK(BM_UnmappableUtf8To1252)->Unit(benchmark::kMillisecond);

static void BM_RandomBytesUtf8To932(benchmark::State &State) { Run(State, plat::CP_UTF8, 932, RandomBytes()); }
BENCHMARK(BM_RandomBytesUtf8To932)->Unit(benchmark::kMillisecond);

static void BM_RandomBytesUtf8To1258(benchmark::State &State) { Run(State, plat::CP_UTF8, 1258, RandomBytes()); }
BENCHMARK(BM_RandomBytesUtf8To1258)->Unit(benchmark::kMillisecond);
