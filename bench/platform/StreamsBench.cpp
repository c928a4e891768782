// Appending to TMemoryStream next to appending to std::vector (the peer; goal within 1.5x,
// measured side by side by BM_AppendSideBySide),
// and TFileStream reading a 50 MB file in the publication loader's pattern (counted fields
// with their length checked against what is left) next to std::ifstream reading the whole
// file (goal within 1.2x).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"

namespace {

void BM_MemoryStreamAppend(benchmark::State &State) {
  const std::string chunk(static_cast<std::size_t>(State.range(0)), 'x');
  for (auto _ : State) {
    TMemoryStream s;
    for (int i = 0; i < 100000; ++i) s.WriteBuffer(chunk.data(), chunk.size());
    benchmark::DoNotOptimize(s.Memory());
  }
  State.SetBytesProcessed(State.iterations() * 100000 * State.range(0));
}

void BM_VectorAppend(benchmark::State &State) {
  const std::string chunk(static_cast<std::size_t>(State.range(0)), 'x');
  for (auto _ : State) {
    std::vector<char> v;
    for (int i = 0; i < 100000; ++i) v.insert(v.end(), chunk.begin(), chunk.end());
    benchmark::DoNotOptimize(v.data());
  }
  State.SetBytesProcessed(State.iterations() * 100000 * State.range(0));
}

// The two appends in turn within each iteration, each timed on its own, so that the load of a
// shared machine moves both alike; "ratio" is the stream's time over the vector's.
void BM_AppendSideBySide(benchmark::State &State) {
  const std::string chunk(static_cast<std::size_t>(State.range(0)), 'x');
  double streamTime = 0, vectorTime = 0;
  for (auto _ : State) {
    auto t0 = std::chrono::steady_clock::now();
    {
      TMemoryStream s;
      for (int i = 0; i < 100000; ++i) s.WriteBuffer(chunk.data(), chunk.size());
      benchmark::DoNotOptimize(s.Memory());
    }
    auto t1 = std::chrono::steady_clock::now();
    {
      std::vector<char> v;
      for (int i = 0; i < 100000; ++i) v.insert(v.end(), chunk.begin(), chunk.end());
      benchmark::DoNotOptimize(v.data());
    }
    auto t2 = std::chrono::steady_clock::now();
    streamTime += std::chrono::duration<double>(t1 - t0).count();
    vectorTime += std::chrono::duration<double>(t2 - t1).count();
  }
  State.counters["ratio"] = vectorTime > 0 ? streamTime / vectorTime : 0;
  State.SetBytesProcessed(State.iterations() * 100000 * State.range(0));
}

// A 50 MB file of records as a publication lays them out: an int32 level, a fixed part,
// a dozen short counted texts and one counted body of a few kilobytes.
struct TLoaderFile {
  std::string Dir, File;
  int64_t Size = 0;
  TLoaderFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
    File = Dir + "/fields.bin";
    std::mt19937 rng(9);
    TMemoryStream m;
    while (m.Size() < 50 * 1000 * 1000) {
      m.WriteInt32(0);
      m.WriteBytes(std::string(183, 'f'));
      for (int k = 0; k < 12; ++k) {
        const auto n = static_cast<int32_t>(rng() % 40);
        m.WriteInt32(n);
        m.WriteBytes(std::string(static_cast<std::size_t>(n), 't'));
      }
      const auto body = static_cast<int32_t>(2000 + rng() % 6000);
      m.WriteInt32(body);
      m.WriteBytes(std::string(static_cast<std::size_t>(body), 'b'));
    }
    Size = m.Size();
    m.SaveToFile(File);
  }
  ~TLoaderFile() { std::filesystem::remove_all(Dir); }
};

const TLoaderFile &LoaderFile() {
  static const TLoaderFile F;
  return F;
}

void Need(TStream &S, int64_t N) {
  if (N < 0 || N > S.Remaining()) throw EReadError(SReadError);
}

void BM_FileStreamLoaderPattern(benchmark::State &State) {
  const TLoaderFile &f = LoaderFile();
  for (auto _ : State) {
    TFileStream s(f.File, fmOpenRead | fmShareDenyNone);
    const int64_t size = s.Size();
    TMemoryStream body;
    uint8_t fixed[183];
    int64_t total = 0;
    while (s.Position() < size) {
      Need(s, 4);
      total += s.ReadInt32();
      Need(s, sizeof fixed);
      s.ReadBuffer(fixed, sizeof fixed);
      for (int k = 0; k < 12; ++k) {
        Need(s, 4);
        const int32_t n = s.ReadInt32();
        Need(s, n);
        total += static_cast<int64_t>(s.ReadBytes(static_cast<std::size_t>(n)).size());
      }
      Need(s, 4);
      const int32_t n = s.ReadInt32();
      Need(s, n);
      body.LoadFromStream(s, n);
      total += body.Size();
    }
    benchmark::DoNotOptimize(total);
  }
  State.SetBytesProcessed(State.iterations() * f.Size);
}

void BM_IfstreamReadWhole(benchmark::State &State) {
  const TLoaderFile &f = LoaderFile();
  for (auto _ : State) {
    std::ifstream in(f.File, std::ios::binary);
    std::vector<char> all(static_cast<std::size_t>(f.Size));
    in.read(all.data(), static_cast<std::streamsize>(all.size()));
    benchmark::DoNotOptimize(all.data());
  }
  State.SetBytesProcessed(State.iterations() * f.Size);
}

} // namespace

BENCHMARK(BM_MemoryStreamAppend)->Arg(8)->Arg(21)->Arg(256);
BENCHMARK(BM_VectorAppend)->Arg(8)->Arg(21)->Arg(256);
BENCHMARK(BM_AppendSideBySide)->Arg(8)->Arg(21)->Arg(256);
BENCHMARK(BM_FileStreamLoaderPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfstreamReadWhole)->Unit(benchmark::kMillisecond);
