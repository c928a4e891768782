// Formatting a generated document (paragraphs of styled text, some tabs and list markers)
// at width 800: our formatter on the Qt canvas next to QTextDocument laying out the same
// text with the same fonts at the same width, and on the fixed-metrics canvas to show the
// algorithm's own cost. Sizes: 1 MB and a 20 KB note.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <random>

#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"

#include "bench/richdoc/BenchSupport.h"

namespace {

// One run of a paragraph: text in a style, or a tab.
struct TRun {
  std::string Text; // empty: a tab
  int Style = 0;
};
// One generated paragraph; Bullet makes it a list item in both documents.
struct TPara {
  bool Bullet = false;
  std::vector<TRun> Runs;
};

// Paragraphs of words in four styles; every 7th paragraph a list item, every 5th has a tab.
std::vector<TPara> MakeText(size_t Bytes) {
  // Fixed seed: every call with the same Bytes yields the same paragraphs, so our formatter and
  // QTextDocument lay out identical text.
  std::mt19937 rng(42);
  static const char *const words[] = {"garden", "compost", "the",   "of",    "tomatoes",  "water", "soil",
                                      "a",      "layer",   "green", "brown", "seedlings", "and",   "sun"};
  std::vector<TPara> paras;
  size_t total = 0;
  while (total < Bytes) {
    TPara p;
    // paras.size() is the index this paragraph will get, so paragraphs 3, 10, 17 and so on are
    // list items.
    p.Bullet = paras.size() % 7 == 3;
    const int runs = 1 + static_cast<int>(rng() % 4);
    for (int r = 0; r < runs; ++r) {
      // Paragraphs 1, 6, 11 and so on get a tab before their second run; one drawn with a single
      // run gets none.
      if (paras.size() % 5 == 1 && r == 1) p.Runs.push_back({"", 0});
      TRun run;
      run.Style = static_cast<int>(rng() % 4);
      const int n = 5 + static_cast<int>(rng() % 30);
      for (int w = 0; w < n; ++w) {
        run.Text += words[rng() % (sizeof words / sizeof *words)];
        run.Text += ' ';
      }
      // Only run text counts toward Bytes and the check is per paragraph, so the text can
      // overshoot by up to one paragraph.
      total += run.Text.size();
      p.Runs.push_back(std::move(run));
    }
    paras.push_back(std::move(p));
  }
  return paras;
}

void Fill(TRVLayoutRootData &D, TRVStyle &Style, const std::vector<TPara> &Paras) {
  // The list level is added only when the style has no lists yet, so filling a second document
  // with the same style adds no second list.
  if (Style.ListStyles()->Count() == 0) {
    TRVListLevel *lv = Style.ListStyles()->AddItem()->Levels().AddItem();
    lv->LeftIndent = 24;
    lv->MarkerIndent = 6;
  }
  for (const TPara &p : Paras) {
    bool first = true;
    // A marker opens the paragraph with ParaNo 0, so the runs after it all pass -1; in each TPara
    // the first item gets 0 and the rest -1.
    if (p.Bullet) {
      auto m = TRVMarkerItemInfo::CreateForList(&D, 0, 0, 1, false);
      m->ParaNo = 0;
      D.AddItem("", std::move(m));
      first = false;
    }
    for (const TRun &r : p.Runs) {
      if (r.Text.empty()) {
        auto t = std::make_unique<TRVTabItemInfo>(&D);
        t->ParaNo = first ? 0 : -1;
        D.AddItem("", std::move(t));
      } else {
        D.AddTextRaw(r.Text, r.Style, {}, first ? 0 : -1);
      }
      first = false;
    }
  }
}

QTextDocument *MakeQtDocument(const std::vector<TPara> &Paras) {
  // The caller owns the returned document.
  auto *doc = new QTextDocument;
  QFont base(TQtCanvas::QtFamilyFor("Arial"));
  base.setPixelSize(13);
  base.setKerning(false);
  doc->setDefaultFont(base);
  doc->setDocumentMargin(5);
  QTextCursor c(doc);
  // Style 0 is plain, 1 and 2 bold, 3 italic, one format for each Style value 0 to 3 that MakeText
  // draws.
  QTextCharFormat fmts[4];
  for (int i = 0; i < 4; ++i) {
    fmts[i].setFont(base);
    if (i == 1 || i == 2) fmts[i].setFontWeight(QFont::Bold);
    if (i == 3) fmts[i].setFontItalic(true);
  }
  bool firstBlock = true;
  for (const TPara &p : Paras) {
    QTextBlockFormat bf;
    if (p.Bullet) bf.setIndent(1);
    // A new QTextDocument already holds one empty block, so the first paragraph takes that block's
    // format instead of inserting another, which would leave an empty paragraph at the top.
    if (firstBlock) c.setBlockFormat(bf);
    else c.insertBlock(bf);
    firstBlock = false;
    // Qt gets the list marker as a bullet character and a space of plain text in an indented
    // block, not as a Qt list.
    if (p.Bullet) c.insertText(QString(QChar(0x2022)) + " ", fmts[0]);
    for (const TRun &r : p.Runs)
      c.insertText(r.Text.empty() ? QString("\t") : QString::fromStdString(r.Text), fmts[r.Style]);
  }
  return doc;
}

// Each run counts its length plus one and a tab counts one, e.g. a run "sun " adds 5; both
// benchmarks report this figure, so throughputs compare.
size_t TextBytes(const std::vector<TPara> &Paras) {
  size_t n = 0;
  for (const TPara &p : Paras)
    for (const TRun &r : p.Runs) n += r.Text.size() + 1;
  return n;
}

template <class TCanvasKind>
void FormatOurs(benchmark::State &State, size_t Bytes) {
  benchdoc::EnsureApp<QGuiApplication>();
  const std::vector<TPara> text = MakeText(Bytes);
  TRVStyle style;
  QImage image(800, 1, QImage::Format_RGB32);
  // The canvas kind is chosen at compile time; the Qt one targets an 800 x 1 image, as nothing is
  // painted here.
  std::unique_ptr<TCanvas> canvas;
  if constexpr (std::is_same_v<TCanvasKind, TQtCanvas>) canvas = std::make_unique<TQtCanvas>(image);
  else canvas = std::make_unique<TTestCanvas>();
  TRVLayoutRootData doc(&style, canvas.get());
  doc.Width = 800;
  // Filling happens once; each iteration reformats the same items, so only Format is timed.
  Fill(doc, style, text);
  for (auto _ : State) {
    doc.Format();
    benchmark::DoNotOptimize(doc.DocHeight);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(TextBytes(text)));
  State.counters["lines"] = doc.DrawLines.Count();
}

void QtLayout(benchmark::State &State, size_t Bytes) {
  benchdoc::EnsureApp<QGuiApplication>();
  const std::vector<TPara> text = MakeText(Bytes);
  std::unique_ptr<QTextDocument> doc(MakeQtDocument(text));
  // Widths go 800, 801, 800 and so on, so each iteration's width differs from the last.
  int flip = 0;
  for (auto _ : State) {
    // A new width makes the layout run again over the whole document.
    doc->setTextWidth(800 + (flip++ & 1));
    benchmark::DoNotOptimize(doc->size().height());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(TextBytes(text)));
}

constexpr size_t kMB = 1 << 20;
constexpr size_t kNote = 20 * 1024;

void BM_Format1MB_QtCanvas(benchmark::State &S) { FormatOurs<TQtCanvas>(S, kMB); }
void BM_Format1MB_QTextDocument(benchmark::State &S) { QtLayout(S, kMB); }
void BM_Format1MB_TestCanvas(benchmark::State &S) { FormatOurs<TTestCanvas>(S, kMB); }
void BM_FormatNote20KB_QtCanvas(benchmark::State &S) { FormatOurs<TQtCanvas>(S, kNote); }
void BM_FormatNote20KB_QTextDocument(benchmark::State &S) { QtLayout(S, kNote); }

} // namespace

BENCHMARK(BM_Format1MB_QtCanvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format1MB_QTextDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format1MB_TestCanvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatNote20KB_QtCanvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatNote20KB_QTextDocument)->Unit(benchmark::kMillisecond);
