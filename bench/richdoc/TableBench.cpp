// Laying out tables on the fixed-metrics canvas: a 200 x 10 table of short texts and a
// 3-deep nested table, each next to formatting the same texts as plain paragraphs in the
// same run. The table's overhead over its own text is the ratio of the pairs (goal: within
// 3x). The innermost cells of the nested table are narrow, so their texts wrap: a third pair
// formats the plain texts at that width.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

// Makes every table of the document lay itself out again at its next measuring (a layout
// at an unchanged width is otherwise kept).
void Invalidate(TCustomRVData &Doc) {
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto *t = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(i))) {
      t->TableState |= rvtsFormatWidthChanged;
      t->ForEachCell([](TRVTableCellData &cell, int32_t, int32_t) { Invalidate(cell); });
    }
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
  for (auto _ : State) {
    Invalidate(d.D);
    d.D.Format();
    benchmark::DoNotOptimize(d.D.DocHeight);
  }
}
BENCHMARK(BM_Table200x10)->Unit(benchmark::kMillisecond);

void BM_Text200x10(benchmark::State &State) {
  TDoc d;
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 10; ++c) d.D.AddTextRaw(CellText(r, c), 0, {}, 0);
  for (auto _ : State) {
    d.D.Format();
    benchmark::DoNotOptimize(d.D.DocHeight);
  }
}
BENCHMARK(BM_Text200x10)->Unit(benchmark::kMillisecond);

// Three levels: a 4 x 4 table whose cells hold 4 x 4 tables whose cells hold 4 x 4 tables of
// short texts (4096 texts).
void FillNested(TCustomRVData &Doc, int Depth, int &Counter) {
  if (Depth == 0) {
    Doc.AddTextRaw("text " + std::to_string(Counter++), 0, {}, 0);
    return;
  }
  auto t = TRVTableItemInfo::CreateWithSize(4, 4, &Doc);
  t->ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
    cell.ClearDocument();
    FillNested(cell, Depth - 1, Counter);
  });
  Doc.AddItem("", std::move(t));
}

void BM_NestedTable3Deep(benchmark::State &State) {
  TDoc d;
  int counter = 0;
  FillNested(d.D, 3, counter);
  for (auto _ : State) {
    Invalidate(d.D);
    d.D.Format();
    benchmark::DoNotOptimize(d.D.DocHeight);
  }
}
BENCHMARK(BM_NestedTable3Deep)->Unit(benchmark::kMillisecond);

void BM_NestedText(benchmark::State &State) {
  TDoc d;
  for (int i = 0; i < 4 * 4 * 4 * 4 * 4 * 4 / 16 * 16; ++i) d.D.AddTextRaw("text " + std::to_string(i), 0, {}, 0);
  for (auto _ : State) {
    d.D.Format();
    benchmark::DoNotOptimize(d.D.DocHeight);
  }
}
BENCHMARK(BM_NestedText)->Unit(benchmark::kMillisecond);

// The same texts as plain paragraphs at the width of the innermost cells, so that they wrap
// into the same lines as inside the nested table: the pair with BM_NestedTable3Deep shows
// the cost of the tables themselves, without the extra lines narrow cells make.
void BM_NestedTextWrapped(benchmark::State &State) {
  int32_t cellWidth = 0;
  {
    TDoc nested;
    int counter = 0;
    FillNested(nested.D, 3, counter);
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
  for (auto _ : State) {
    d.D.Format();
    benchmark::DoNotOptimize(d.D.DocHeight);
  }
}
BENCHMARK(BM_NestedTextWrapped)->Unit(benchmark::kMillisecond);

} // namespace
