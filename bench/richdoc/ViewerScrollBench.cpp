// Scrolling a formatted 1 MB document by one screen in an 800 x 600 viewer (scroll plus
// repaint, offscreen), next to a QTextEdit holding the same text scrolled by one page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTextEdit>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "richdoc/widget/RichPane.h"

#include "bench/richdoc/BenchSupport.h"

namespace {

struct TFixture {
  std::vector<std::string> Paras = benchdoc::MakeParagraphs(1 << 20, 11);
  TRVStyle Style;
  TRichPane *Pane = nullptr;
  QTextEdit *Edit = nullptr;
  TFixture() {
    benchdoc::EnsureApp<QApplication>();
    Pane = new TRichPane;
    Pane->Style = &Style;
    for (const std::string &p : Paras) Pane->RVData().AddTextRaw(p, 0, {}, 0);
    Pane->resize(800, 600);
    Pane->show();
    Pane->Format();
    QString all;
    for (const std::string &p : Paras) all += QString::fromStdString(p) + '\n';
    Edit = new QTextEdit;
    Edit->setPlainText(all);
    Edit->resize(800, 600);
    Edit->show();
    // Handles the pending show and resize events before any timing starts.
    QApplication::processEvents();
  }
};

TFixture &Fixture() {
  // The fixture is never deleted, so the widgets and the Style that Pane points to live until the
  // process ends, and both benchmarks share one build of it.
  static TFixture *f = new TFixture;
  return *f;
}

void BM_ViewerScrollOneScreen(benchmark::State &State) {
  TFixture &f = Fixture();
  TRichPane &pane = *f.Pane;
  // Starts halfway down. The check inside the loop jumps back to the top once the bottom is
  // reached, so a page-down never runs at the end, where it would not move.
  pane.ScrollToVPos(pane.GetMaxVPos() / 2);
  for (auto _ : State) {
    if (pane.VPos >= pane.GetMaxVPos()) pane.ScrollToVPos(0);
    pane.VScrollRequest(SB_PAGEDOWN);
    // repaint() paints at once, unlike update(), so the painting cost falls inside the timed loop.
    pane.viewport()->repaint();
  }
  // Reports the pane's vertical range beside the times.
  State.counters["units"] = pane.GetMaxVPos();
}
BENCHMARK(BM_ViewerScrollOneScreen)->Unit(benchmark::kMillisecond);

void BM_QTextEditScrollOneScreen(benchmark::State &State) {
  TFixture &f = Fixture();
  QScrollBar &bar = *f.Edit->verticalScrollBar();
  bar.setValue(bar.maximum() / 2);
  for (auto _ : State) {
    // Wraps to the top in the same way as the pane does.
    if (bar.value() >= bar.maximum()) bar.setValue(0);
    bar.setValue(bar.value() + bar.pageStep());
    f.Edit->viewport()->repaint();
  }
}
BENCHMARK(BM_QTextEditScrollOneScreen)->Unit(benchmark::kMillisecond);

} // namespace
