// Resizing an 800 x 600 viewer that holds a 1 MB or 10 MB note and repainting it (offscreen),
// next to a QTextEdit holding the same text resized the same way. The width goes back and
// forth by 20 pixels, so every resize lays the text out again. Both run in turn within each
// iteration and the ratio is reported, so that the load of a shared machine falls on both.
// Both lay out what is in view at once and the rest later (no events are processed between
// the resizes). BM_ViewerResizeSettled times the whole of our layout after a resize, the
// steps run by the event loop until none waits, next to a full format of the same pane.
// BM_ViewerResizeLists_vs_QTextEdit does the same with four paragraphs in seven list items
// (a bullet each), the QTextEdit given the same document as HTML.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextEdit>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "richdoc/model/RVMarker.h"
#include "richdoc/widget/RichPane.h"

#include "bench/richdoc/BenchSupport.h"

namespace {

// Paragraph I is a list item when Lists is set and I % 7 < 4.
bool IsListItem(bool Lists, size_t I) { return Lists && I % 7 < 4; }

struct TFixture {
  TRVStyle Style;
  TRichPane *Pane = nullptr;
  QTextEdit *Edit = nullptr;
  TFixture(size_t Bytes, bool Lists) {
    benchdoc::EnsureApp<QApplication>();
    const std::vector<std::string> paras = benchdoc::MakeParagraphs(Bytes, 11);
    Pane = new TRichPane;
    Pane->Style = &Style;
    if (Lists) {
      TRVListLevel *level = Style.ListStyles()->AddItem()->Levels().AddItem();
      level->LeftIndent = 24;
      level->MarkerIndent = 6;
    }
    TRichPaneRVData &d = Pane->RVData();
    for (size_t i = 0; i < paras.size(); ++i) {
      if (IsListItem(Lists, i)) {
        auto marker = TRVMarkerItemInfo::CreateForList(&d, 0, 0, 1, false);
        marker->ParaNo = 0;
        d.AddItem("", std::move(marker));
        d.AddTextRaw(paras[i], 0, {}, -1);
      } else {
        d.AddTextRaw(paras[i], 0, {}, 0);
      }
    }
    Pane->resize(800, 600);
    Pane->show();
    Pane->Format();
    Edit = new QTextEdit;
    if (Lists) {
      QString html = "<html><body>";
      bool inList = false;
      for (size_t i = 0; i < paras.size(); ++i) {
        const bool item = IsListItem(Lists, i);
        if (item != inList) html += item ? "<ul>" : "</ul>";
        inList = item;
        html += QString(item ? "<li>%1</li>" : "<p>%1</p>").arg(QString::fromStdString(paras[i]));
      }
      html += inList ? "</ul></body></html>" : "</body></html>";
      Edit->setHtml(html);
    } else {
      QString all;
      for (const std::string &p : paras) all += QString::fromStdString(p) + '\n';
      Edit->setPlainText(all);
    }
    Edit->resize(800, 600);
    Edit->show();
    QApplication::processEvents();
  }
};

TFixture &Fixture(size_t Bytes, bool Lists = false) {
  static std::map<std::pair<size_t, bool>, TFixture *> fixtures;
  TFixture *&f = fixtures[{Bytes, Lists}];
  if (!f) f = new TFixture(Bytes, Lists);
  return *f;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time (ours_ms, peer_ms, ratio) and the thread's CPU time (cpu_ratio: what a loaded
// machine moves least; everything runs on this thread).
void ResizeSideBySide(benchmark::State &State, TFixture &f) {
  using Clock = std::chrono::steady_clock;
  double ours = 0, peer = 0, oursCpu = 0, peerCpu = 0;
  int turn = 0;
  const auto resize = [&](QAbstractScrollArea *Area, int W, double &Wall, double &Cpu) {
    const auto t0 = Clock::now();
    const double c0 = ThreadCpuMs();
    Area->resize(W, 600);
    Area->viewport()->repaint();
    Cpu += ThreadCpuMs() - c0;
    Wall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  const auto resizeOurs = [&](int W) { resize(f.Pane, W, ours, oursCpu); };
  const auto resizePeer = [&](int W) { resize(f.Edit, W, peer, peerCpu); };
  for (auto _ : State) {
    const int w = turn % 2 ? 800 : 780;
    if (turn++ % 4 < 2) resizeOurs(w), resizePeer(w);
    else resizePeer(w), resizeOurs(w);
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = ours / n;
  State.counters["peer_ms"] = peer / n;
  State.counters["ratio"] = ours / peer;
  State.counters["ours_cpu_ms"] = oursCpu / n;
  State.counters["peer_cpu_ms"] = peerCpu / n;
  State.counters["cpu_ratio"] = oursCpu / peerCpu;
  State.counters["lines"] = f.Pane->RVData().DrawLines.Count();
}

void BM_ViewerResize_vs_QTextEdit(benchmark::State &State) {
  ResizeSideBySide(State, Fixture(static_cast<size_t>(State.range(0)) << 20));
}

void BM_ViewerResizeLists_vs_QTextEdit(benchmark::State &State) {
  TFixture &f = Fixture(static_cast<size_t>(State.range(0)) << 20, true);
  ResizeSideBySide(State, f);
  int markers = 0;
  for (int32_t i = 0; i < f.Pane->ItemCount(); ++i) markers += f.Pane->RVData().ItemAt(i)->StyleNo == StyleNoListMarker;
  State.counters["markers"] = markers;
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
BENCHMARK(BM_ViewerResizeLists_vs_QTextEdit)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Repetitions(3);
