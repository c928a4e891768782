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

namespace {

// The application and the widgets live until the process ends: tearing Qt down during
// static destruction crashes.
void EnsureApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_viewer_scroll";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

std::vector<std::string> MakeParagraphs(size_t Bytes) {
  std::mt19937 rng(11);
  static const char *const words[] = {"garden", "compost", "the", "of", "tomatoes", "water", "soil",
                                      "a", "layer", "green", "brown", "seedlings", "and", "sun"};
  std::vector<std::string> r;
  size_t total = 0;
  while (total < Bytes) {
    std::string p;
    const int n = 20 + static_cast<int>(rng() % 80);
    for (int w = 0; w < n; ++w) {
      if (w) p += ' ';
      p += words[rng() % (sizeof words / sizeof *words)];
    }
    total += p.size() + 1;
    r.push_back(std::move(p));
  }
  return r;
}

struct TFixture {
  std::vector<std::string> Paras = MakeParagraphs(1 << 20);
  TRVStyle Style;
  TRichPane *Pane = nullptr;
  QTextEdit *Edit = nullptr;
  TFixture() {
    EnsureApp();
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
    QApplication::processEvents();
  }
};

TFixture &Fixture() {
  static TFixture *f = new TFixture;
  return *f;
}

void BM_ViewerScrollOneScreen(benchmark::State &State) {
  TFixture &f = Fixture();
  TRichPane &pane = *f.Pane;
  pane.ScrollToVPos(pane.GetMaxVPos() / 2);
  for (auto _ : State) {
    if (pane.VPos >= pane.GetMaxVPos()) pane.ScrollToVPos(0);
    pane.VScrollRequest(SB_PAGEDOWN);
    pane.viewport()->repaint();
  }
  State.counters["units"] = pane.GetMaxVPos();
}
BENCHMARK(BM_ViewerScrollOneScreen)->Unit(benchmark::kMillisecond);

void BM_QTextEditScrollOneScreen(benchmark::State &State) {
  TFixture &f = Fixture();
  QScrollBar &bar = *f.Edit->verticalScrollBar();
  bar.setValue(bar.maximum() / 2);
  for (auto _ : State) {
    if (bar.value() >= bar.maximum()) bar.setValue(0);
    bar.setValue(bar.value() + bar.pageStep());
    f.Edit->viewport()->repaint();
  }
}
BENCHMARK(BM_QTextEditScrollOneScreen)->Unit(benchmark::kMillisecond);

} // namespace
