// Laying out tables on the fixed-metrics canvas: a 200 x 10 table of short texts and a
// 3-deep nested table that fits the width, each next to formatting the same texts as plain
// paragraphs in the same run. The table's overhead over its own text is the ratio of the
// pairs (goal: within 3x). A 3-deep nested table too wide for the width (its innermost
// texts wrap) is reported as the overflow case, with its texts also wrapped at the
// innermost cells' width.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

struct TDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TDoc() { D.Width = 1200; }
};

std::string CellText(int R, int C) { return "cell " + std::to_string(R) + "." + std::to_string(C); }

// The tables of a document, nested ones included.
void CollectTables(TCustomRVData &Doc, std::vector<TRVTableItemInfo *> &Tables) {
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto *t = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(i))) {
      Tables.push_back(t);
      t->ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) { CollectTables(cell, Tables); });
    }
}

// One format of a fixture's document, each of its tables made to lay itself out again (a
// layout at an unchanged width is otherwise kept). Each fixture formats once before it is
// timed. Instruction counts are taken on this function, e.g. with
// --benchmark_min_time=0.000001 under
// valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*MeasuredFormat*'.
[[gnu::noinline]] void MeasuredFormat(TRVLayoutRootData &D, const std::vector<TRVTableItemInfo *> &Tables) {
  for (TRVTableItemInfo *t : Tables) t->TableState |= rvtsFormatWidthChanged;
  D.Format();
  benchmark::DoNotOptimize(D.DocHeight);
}

// Formats once and then times formatting.
void Run(benchmark::State &State, TDoc &Doc) {
  std::vector<TRVTableItemInfo *> tables;
  CollectTables(Doc.D, tables);
  Doc.D.Format();
  for (auto _ : State) MeasuredFormat(Doc.D, tables);
}

void SetText(TRVTableCellData &Cell, const std::string &Text) {
  Cell.ClearDocument();
  Cell.AddTextRaw(Text, 0, {}, 0);
}

void BM_Table200x10(benchmark::State &State) {
  TDoc d;
  auto t = TRVTableItemInfo::CreateWithSize(200, 10, &d.D);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 10; ++c) SetText(*t->GetCell(r, c), CellText(r, c));
  d.D.AddItem("", std::move(t));
  Run(State, d);
}
BENCHMARK(BM_Table200x10)->Unit(benchmark::kMillisecond);

void BM_Text200x10(benchmark::State &State) {
  TDoc d;
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 10; ++c) d.D.AddTextRaw(CellText(r, c), 0, {}, 0);
  Run(State, d);
}
BENCHMARK(BM_Text200x10)->Unit(benchmark::kMillisecond);

// A realistic nested table: three levels of 3 x 3 tables (an outer table whose cells hold
// tables whose cells hold tables of short labels, 729 in all) that fits the layout width,
// so no text wraps; next to the same labels as plain paragraphs.
const char *const Labels[] = {"Name", "Qty", "Price", "Total", "Mon", "Tue", "Wed", "12", "7.50", "yes", "no", "Date"};

void FillNested(TCustomRVData &Doc, int Depth, int Size, int &Counter, bool Short) {
  if (Depth == 0) {
    const int i = Counter++;
    Doc.AddTextRaw(Short ? std::string(Labels[i % std::size(Labels)]) : "text " + std::to_string(i), 0, {}, 0);
    return;
  }
  auto t = TRVTableItemInfo::CreateWithSize(Size, Size, &Doc);
  t->ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
    cell.ClearDocument();
    FillNested(cell, Depth - 1, Size, Counter, Short);
  });
  Doc.AddItem("", std::move(t));
}

// Whether every innermost cell (a cell without a table) holds one line.
bool NoCellWraps(TCustomRVFormattedData &Doc) {
  bool ok = true;
  for (int32_t i = 0; i < Doc.ItemCount() && ok; ++i)
    if (auto *t = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(i)))
      t->ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
        const bool inner = cell.ItemCount() > 0 && !dynamic_cast<TRVTableItemInfo *>(cell.ItemAt(0));
        ok = ok && (inner ? cell.DrawLines.Count() == 1 : NoCellWraps(cell));
      });
  return ok;
}

void BM_NestedTable(benchmark::State &State) {
  TDoc d;
  int counter = 0;
  FillNested(d.D, 3, 3, counter, true);
  d.D.Format();
  if (!NoCellWraps(d.D)) {
    State.SkipWithError("the nested table does not fit the layout width");
    return;
  }
  Run(State, d);
}
BENCHMARK(BM_NestedTable)->Unit(benchmark::kMillisecond);

void BM_NestedText(benchmark::State &State) {
  TDoc d;
  for (int i = 0; i < 3 * 3 * 3 * 3 * 3 * 3; ++i) d.D.AddTextRaw(Labels[i % std::size(Labels)], 0, {}, 0);
  Run(State, d);
}
BENCHMARK(BM_NestedText)->Unit(benchmark::kMillisecond);

// The nested table and its labels as paragraphs formatted in turn within each iteration,
// each timed on its own, so that the load of a shared machine moves both alike; "ratio" is
// the table's time over the paragraphs' (goal: within 3x).
void BM_NestedSideBySide(benchmark::State &State) {
  TDoc table, text;
  int counter = 0;
  FillNested(table.D, 3, 3, counter, true);
  table.D.Format();
  if (!NoCellWraps(table.D)) {
    State.SkipWithError("the nested table does not fit the layout width");
    return;
  }
  for (int i = 0; i < 3 * 3 * 3 * 3 * 3 * 3; ++i) text.D.AddTextRaw(Labels[i % std::size(Labels)], 0, {}, 0);
  text.D.Format();
  std::vector<TRVTableItemInfo *> tables, none;
  CollectTables(table.D, tables);
  double tableTime = 0, textTime = 0;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    MeasuredFormat(table.D, tables);
    const auto t1 = std::chrono::steady_clock::now();
    MeasuredFormat(text.D, none);
    const auto t2 = std::chrono::steady_clock::now();
    tableTime += std::chrono::duration<double>(t1 - t0).count();
    textTime += std::chrono::duration<double>(t2 - t1).count();
  }
  State.counters["ratio"] = textTime > 0 ? tableTime / textTime : 0;
  // Each side's time per format, in microseconds.
  const double n = static_cast<double>(State.iterations());
  State.counters["table_us"] = n > 0 ? tableTime / n * 1e6 : 0;
  State.counters["text_us"] = n > 0 ? textTime / n * 1e6 : 0;
}
BENCHMARK(BM_NestedSideBySide)->Unit(benchmark::kMillisecond);

// The overflow case: three levels of 4 x 4 tables of "text N" (4096 texts) need 1658 px at
// least against the 1200 available, so every innermost cell gets its minimal width and its
// text wraps into several lines. Next to it the same texts as paragraphs at the full width,
// and at the innermost cells' width (the same lines as inside the table).
void BM_NestedOverflowTable(benchmark::State &State) {
  TDoc d;
  int counter = 0;
  FillNested(d.D, 3, 4, counter, false);
  Run(State, d);
}
BENCHMARK(BM_NestedOverflowTable)->Unit(benchmark::kMillisecond);

void BM_NestedOverflowText(benchmark::State &State) {
  TDoc d;
  for (int i = 0; i < 4096; ++i) d.D.AddTextRaw("text " + std::to_string(i), 0, {}, 0);
  Run(State, d);
}
BENCHMARK(BM_NestedOverflowText)->Unit(benchmark::kMillisecond);

void BM_NestedOverflowTextWrapped(benchmark::State &State) {
  int32_t cellWidth = 0;
  {
    TDoc nested;
    int counter = 0;
    FillNested(nested.D, 3, 4, counter, false);
    nested.D.Format();
    TCustomRVData *doc = &nested.D;
    for (int level = 0; level < 3; ++level) {
      auto *t = dynamic_cast<TRVTableItemInfo *>(doc->ItemAt(0));
      doc = t->GetCell(0, 0);
    }
    cellWidth = static_cast<TRVTableCellData *>(doc)->GetClientWidth();
  }
  TDoc d;
  d.D.Width = cellWidth + d.D.LeftMargin + d.D.RightMargin;
  for (int i = 0; i < 4096; ++i) d.D.AddTextRaw("text " + std::to_string(i), 0, {}, 0);
  Run(State, d);
}
BENCHMARK(BM_NestedOverflowTextWrapped)->Unit(benchmark::kMillisecond);

} // namespace
