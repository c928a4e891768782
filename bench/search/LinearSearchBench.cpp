// The linear search of a publication of 10,000 rich-text notes (about 5 KB of text each,
// compressed bodies) for a word that half of them hold, next to a plain scan of the same
// bodies (decompress, then QString::indexOf without regard to case) in the same run. Goal:
// the search within 1.5x of the scan. Both paths run in turn within each iteration, the
// publication made before the first; the ratio of their CPU times is the figure to read.
#include <benchmark/benchmark.h>

#include <QString>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "app/Compress_Zip.h"
#include "bench/search/CompressedNoteBody.h"
#include "app/PublicationSearch.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "search/LinearSearch.h"

namespace {

constexpr int Notes = 10000;

std::string NoteBody(std::mt19937 &Rng, bool WithWord) {
  static const char *Words[] = {"the ",   "soil ",  "holds ", "water ", "and ",    "roots ", "grow ",   "deep ",
                                "while ", "seeds ", "wait, ", "for ",   "spring ", "rain. ", "plants ", "need "};
  TRVStyle style;
  TRVRootData doc(&style);
  doc.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
  std::size_t size = 0;
  int para = 0;
  while (size < 5000) {
    std::string s;
    while (s.size() < 300) s += Words[Rng() % 16];
    if (WithWord && para % 4 == 1) s += "garden ";
    doc.AddTextRaw(s, para % 3 == 0 ? 1 : 0, {}, 0);
    size += s.size();
    ++para;
  }
  return CompressedNoteBody(doc);
}

struct TFixture {
  TPublication Pub;
  TFixture() {
    std::mt19937 rng(7);
    for (int i = 0; i < Notes; ++i) {
      Pub.Notes.push_back(RichTextNote(i, NoteBody(rng, i % 2 == 0)));
    }
  }
};

const TFixture &Fixture() {
  static const TFixture F;
  return F;
}

// Notes the search lists.
int64_t RunSearch() {
  TPublicationSearchSource source(Fixture().Pub, {});
  return static_cast<int64_t>(LinearSearch(source, {u"garden"}).Rows.size());
}

// Notes whose decompressed body holds the word anywhere.
int64_t RunScan() {
  int64_t found = 0;
  for (const auto &n : Fixture().Pub.Notes) {
    TMemoryStream &body = *n->Data.BodyStream;
    body.SetPosition(0);
    TMemoryStream out;
    DecompressNoteStream(&body, out);
    const QString text = QString::fromLatin1(out.View().data(), static_cast<qsizetype>(out.Size()));
    if (text.indexOf(QStringLiteral("garden"), 0, Qt::CaseInsensitive) >= 0) ++found;
  }
  return found;
}

template <int64_t (*Run)()>
void BM_Path(benchmark::State &State) {
  Fixture();
  for (auto _ : State) benchmark::DoNotOptimize(Run());
}

// Both paths in turn within every iteration, so that the machine's load falls on both alike.
void BM_LinearSearchSideBySide(benchmark::State &State) {
  // The thread's CPU time: on a loaded machine the wall clock measures the other work too.
  const auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  double search = 0, scan = 0;
  auto time = [&cpuMs](int64_t (*Run)(), double &Sum) {
    const double t0 = cpuMs();
    const int64_t n = Run();
    Sum += cpuMs() - t0;
    return n;
  };
  Fixture();
  int64_t turn = 0;
  for (auto _ : State) {
    int64_t a, b;
    if (turn++ % 2 == 0) a = time(RunSearch, search), b = time(RunScan, scan);
    else b = time(RunScan, scan), a = time(RunSearch, search);
    if (a != b || a != Notes / 2) {
      State.SkipWithError("the paths found different notes");
      return;
    }
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["search_ms"] = search / n;
  State.counters["scan_ms"] = scan / n;
  State.counters["search_vs_scan"] = search / scan;
}

} // namespace

BENCHMARK_TEMPLATE(BM_Path, RunSearch)
    ->Name("BM_LinearSearch")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Path, RunScan)
    ->Name("BM_PlainScan")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LinearSearchSideBySide)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
