// Paging through 1,000 rich-text notes of about 20 KB each in the reader window (offscreen,
// 900 x 600, the real note view), next to the bare RVF load of the same bodies and, the fair
// peer, their load and format in a bare viewer of the note view's size, in the same run: the
// window's own overhead should stay within 1.5x of the latter and a page turn under 50 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/app/BenchEnvironment.h"
#include "app/PublicationWriter.h"
#include "app/NoteView.h"
#include "app/ViewerNoteView.h"
#include "app/uMainReaderForm.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

constexpr int Notes = 1000;

std::string NoteBody(int Index) {
  TRVStyle style;
  TRVRootData doc(&style);
  doc.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
  const std::string sentence = "Note " + std::to_string(Index) + ": the reader turns one page after another. ";
  std::size_t size = 0;
  for (int i = 0; size < 20000; ++i) {
    doc.AddTextRaw(sentence, i % 3 == 0 ? 1 : 0, {}, i % 5 == 0 ? 0 : -1);
    size += sentence.size();
  }
  TMemoryStream s;
  doc.SaveRvf(s, false, nullptr, nullptr, clNone);
  return s.ToString();
}

struct TFixture {
  std::string Dir;
  std::vector<std::string> Bodies;
  std::string Publication;

  TFixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_reader";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives to the end of the process
    TPublication pub;
    pub.Version = pv40;
    pub.FirstNoteId = 0;
    for (int i = 0; i < Notes; ++i) {
      auto node = std::make_unique<TNoteNode>();
      node->Data.NoteId = i;
      node->Data.NoteType = ntRichText;
      node->Data.Title = u"Page";
      Bodies.push_back(NoteBody(i));
      TMemoryStream body(Bodies.back());
      node->Data.BodyStream->LoadFromStream(body);
      pub.Notes.push_back(std::move(node));
    }
    Publication = WritePublication(pub);
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

TFixture &Fixture() {
  static TFixture F;
  return F;
}

// The reader window: a page turn loads the next note's body into the note pane.
void BM_ReaderPageTurn(benchmark::State &State) {
  TFixture &f = Fixture();
  TReaderEnvironment env = BenchReaderEnvironment(f.Dir);
  TMainReaderForm form(env);
  form.resize(900, 600);
  form.show();
  TReadOnlyMemoryStream s(f.Publication);
  if (!form.OpenPublicationStream(&s)) {
    State.SkipWithError("the publication did not load");
    return;
  }
  QApplication::processEvents();
  State.counters["view_width"] = form.NoteView()->Widget()->width();
  int page = 0;
  for (auto _ : State) {
    if (++page == Notes) {
      form.TBItem9Click();
      page = 0;
    } else {
      form.TBItem11Click();
    }
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ReaderPageTurn)->Unit(benchmark::kMillisecond);

// The peer: reading the same bodies as RVF and taking their text, without the window.
void BM_BareRvfLoad(benchmark::State &State) {
  TFixture &f = Fixture();
  std::size_t i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(NoteBodyPlainText(f.Bodies[i], bfPlainRvf));
    i = (i + 1) % f.Bodies.size();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_BareRvfLoad)->Unit(benchmark::kMillisecond);

// The fair peer: each body loaded into a bare viewer of the note view's size and formatted,
// which is what a page turn has to do at the least.
void BM_BareLoadAndFormat(benchmark::State &State) {
  TFixture &f = Fixture();
  QSize viewSize;
  {
    TReaderEnvironment env = BenchReaderEnvironment(f.Dir);
    TMainReaderForm form(env);
    form.resize(900, 600);
    form.show();
    TReadOnlyMemoryStream s(f.Publication);
    form.OpenPublicationStream(&s);
    QApplication::processEvents();
    viewSize = form.NoteView()->Widget()->size();
  }
  State.counters["view_width"] = viewSize.width();
  RegisterTableClasses();
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(viewSize);
  pane.show();
  QApplication::processEvents();
  std::size_t i = 0;
  for (auto _ : State) {
    pane.Clear();
    TReadOnlyMemoryStream s(f.Bodies[i]);
    TColor color = clNone;
    benchmark::DoNotOptimize(pane.RVData().LoadRvf(s, color, nullptr, nullptr));
    pane.Format();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    i = (i + 1) % f.Bodies.size();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_BareLoadAndFormat)->Unit(benchmark::kMillisecond);

} // namespace
