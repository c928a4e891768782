// Resizing an 800 x 600 viewer that holds a 1 MB or 10 MB note and repainting it (offscreen),
// next to a QTextEdit holding the same text resized the same way. The width goes back and
// forth by 20 pixels, so every resize lays the text out again. Both run in turn within each
// iteration and the ratio is reported, so that the load of a shared machine falls on both.
// Both lay out what is in view at once and the rest later (no events are processed between
// the resizes). BM_ViewerResizeSettled times the whole of our layout after a resize, the
// steps run by the event loop until none waits, next to a full format of the same pane.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextEdit>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "richdoc/widget/RichPane.h"

#include "bench/richdoc/BenchSupport.h"

namespace {

struct TFixture {
  TRVStyle Style;
  TRichPane *Pane = nullptr;
  QTextEdit *Edit = nullptr;
  explicit TFixture(size_t Bytes) {
    benchdoc::EnsureApp<QApplication>();
    const std::vector<std::string> paras = benchdoc::MakeParagraphs(Bytes, 11);
    Pane = new TRichPane;
    Pane->Style = &Style;
    for (const std::string &p : paras) Pane->RVData().AddTextRaw(p, 0, {}, 0);
    Pane->resize(800, 600);
    Pane->show();
    Pane->Format();
    QString all;
    for (const std::string &p : paras) all += QString::fromStdString(p) + '\n';
    Edit = new QTextEdit;
    Edit->setPlainText(all);
    Edit->resize(800, 600);
    Edit->show();
    QApplication::processEvents();
  }
};

TFixture &Fixture(size_t Bytes) {
  static std::map<size_t, TFixture *> fixtures;
  TFixture *&f = fixtures[Bytes];
  if (!f) f = new TFixture(Bytes);
  return *f;
}

void BM_ViewerResize_vs_QTextEdit(benchmark::State &State) {
  TFixture &f = Fixture(static_cast<size_t>(State.range(0)) << 20);
  using Clock = std::chrono::steady_clock;
  double ours = 0, peer = 0;
  int turn = 0;
  const auto resizeOurs = [&](int W) {
    const auto t0 = Clock::now();
    f.Pane->resize(W, 600);
    f.Pane->viewport()->repaint();
    ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  const auto resizePeer = [&](int W) {
    const auto t0 = Clock::now();
    f.Edit->resize(W, 600);
    f.Edit->viewport()->repaint();
    peer += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  for (auto _ : State) {
    const int w = turn % 2 ? 800 : 780;
    if (turn++ % 4 < 2) resizeOurs(w), resizePeer(w);
    else resizePeer(w), resizeOurs(w);
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = ours / n;
  State.counters["peer_ms"] = peer / n;
  State.counters["ratio"] = ours / peer;
  State.counters["lines"] = f.Pane->RVData().DrawLines.Count();
}

void BM_ViewerResizeSettled(benchmark::State &State) {
  TFixture &f = Fixture(static_cast<size_t>(State.range(0)) << 20);
  using Clock = std::chrono::steady_clock;
  double steps = 0, full = 0;
  int turn = 0;
  // The QTextEdit of the fixture lays its text out in the event loop too: that ends first.
  const auto settle = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - settle).count() < 2.0) QApplication::processEvents();
  for (auto _ : State) {
    const int w = turn++ % 2 ? 800 : 780;
    auto t0 = Clock::now();
    f.Pane->resize(w, 600);
    f.Pane->viewport()->repaint();
    while (f.Pane->FormatPending()) QApplication::processEvents();
    steps += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    f.Pane->Format();
    f.Pane->viewport()->repaint();
    full += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["steps_ms"] = steps / n;
  State.counters["full_ms"] = full / n;
  State.counters["ratio"] = steps / full;
}

} // namespace

BENCHMARK(BM_ViewerResizeSettled)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);
BENCHMARK(BM_ViewerResize_vs_QTextEdit)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);
