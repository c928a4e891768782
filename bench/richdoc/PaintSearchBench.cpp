// Painting one 800 x 600 screen of a formatted 1 MB document at a middle scroll position on
// the Qt canvas, next to QTextDocument::drawContents of the same text over the same
// rectangle; and searching the 1 MB document for a word it does not hold (a full scan),
// next to std::search and QString::indexOf over the same text.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"

#include "bench/richdoc/BenchSupport.h"

namespace {

// Members start in declaration order: Probe before Measuring, which is built on it, and Style and
// Measuring before Doc, which takes both; reordering them would hand out pointers to objects not
// yet built.
struct TFixture {
  std::vector<std::string> Paras = benchdoc::MakeParagraphs(1 << 20, 7);
  TRVStyle Style;
  QImage Probe{800, 1, QImage::Format_RGB32};
  TQtCanvas Measuring{Probe};
  TRVLayoutRootData Doc{&Style, &Measuring};
  TFixture() {
    benchdoc::EnsureApp<QGuiApplication>();
    for (const std::string &p : Paras) Doc.AddTextRaw(p, 0, {}, 0);
    Doc.Width = 800;
    Doc.Height = 600;
    Doc.Format();
  }
};

// Built on first use and never deleted, so its Qt objects are not torn down during static
// destruction; every benchmark here shares the one formatted document.
TFixture &Fixture() {
  static TFixture *f = new TFixture;
  return *f;
}

void BM_PaintScreen_QtCanvas(benchmark::State &State) {
  TFixture &f = Fixture();
  QImage screen(800, 600, QImage::Format_RGB32);
  TQtCanvas canvas(screen);
  // Half the document height puts the screen mid-document; the position is set back to 0
  // afterwards because later benchmarks share the fixture.
  f.Doc.VScrollPos = f.Doc.DocHeight / 2;
  for (auto _ : State) {
    f.Doc.DrawBackground(canvas, {0, 0, 800, 600});
    f.Doc.DrawDocument(canvas, {0, 0, 800, 600});
  }
  f.Doc.VScrollPos = 0;
}

void BM_PaintScreen_QTextDocument(benchmark::State &State) {
  TFixture &f = Fixture();
  QTextDocument doc;
  QFont base(TQtCanvas::QtFamilyFor("Arial"));
  base.setPixelSize(13);
  doc.setDefaultFont(base);
  doc.setDocumentMargin(5);
  QTextCursor c(&doc);
  bool first = true;
  // One block per paragraph, the first going into the document's initial block.
  for (const std::string &p : f.Paras) {
    if (!first) c.insertBlock();
    first = false;
    c.insertText(QString::fromStdString(p));
  }
  doc.setTextWidth(800);
  // Half the laid-out height, matching the scroll position of the other paint benchmark.
  const qreal y = doc.size().height() / 2;
  QImage screen(800, 600, QImage::Format_RGB32);
  for (auto _ : State) {
    QPainter painter(&screen);
    painter.fillRect(0, 0, 800, 600, Qt::white);
    // Shifting by -y puts document point y at the image's top, and the rectangle passed to
    // drawContents is in those document coordinates.
    painter.translate(0, -y);
    doc.drawContents(&painter, QRectF(0, y, 800, 600));
  }
}

void BM_SearchText_FindText(benchmark::State &State) {
  TFixture &f = Fixture();
  const std::string pattern = WideToRawBytes(u"zebra");
  for (auto _ : State) {
    // "zebra" is not in the paragraph vocabulary, so each call scans the whole document and finds
    // nothing; deselecting first makes every call start from the same state.
    f.Doc.Deselect();
    benchmark::DoNotOptimize(f.Doc.FindText(true, true, false, pattern, false));
  }
}

void BM_SearchText_FindTextIgnoreCase(benchmark::State &State) {
  TFixture &f = Fixture();
  const std::string pattern = WideToRawBytes(u"zebra");
  for (auto _ : State) {
    f.Doc.Deselect();
    // Differs from the benchmark above only in FindText's second argument.
    benchmark::DoNotOptimize(f.Doc.FindText(true, false, false, pattern, false));
  }
}

std::u16string WholeText() {
  std::u16string all;
  for (const std::string &p : Fixture().Paras) {
    // Each paragraph goes from code page 1252 to UTF-16 with a carriage return after it, once,
    // outside any timed loop.
    all += RawToWide(AnsiToRawUnicode(1252, p));
    all += u'\r';
  }
  return all;
}

void BM_SearchText_StdSearch(benchmark::State &State) {
  const std::u16string all = WholeText();
  const std::u16string pattern = u"zebra";
  // std::search compares exactly, while the indexOf peer below ignores case.
  for (auto _ : State) benchmark::DoNotOptimize(std::search(all.begin(), all.end(), pattern.begin(), pattern.end()));
}

void BM_SearchText_QStringIndexOf(benchmark::State &State) {
  const std::u16string all = WholeText();
  const QString text = QString::fromUtf16(all.data(), static_cast<qsizetype>(all.size()));
  for (auto _ : State) benchmark::DoNotOptimize(text.indexOf(QStringLiteral("zebra"), 0, Qt::CaseInsensitive));
}

} // namespace

BENCHMARK(BM_PaintScreen_QtCanvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintScreen_QTextDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchText_FindText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchText_FindTextIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchText_StdSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchText_QStringIndexOf)->Unit(benchmark::kMillisecond);
