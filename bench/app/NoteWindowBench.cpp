// Showing a note in the reader window (offscreen, the real note view) next to the bare load
// and format of the same body in a viewer of the same size, in the same run: the window's
// own overhead should stay within 1.5x. Two notes: about 20 KB of text, and the sample page
// with note objects (marker, nested document, doodle, Flash box).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/app/BenchEnvironment.h"
#include "app/PublicationWriter.h"
#include "app/NoteView.h"
#include "app/ViewerNoteView.h"
#include "app/uMainReaderForm.h"
#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/NoteObjectWidgets.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

std::string TextBody() {
  TRVStyle style;
  TRVRootData doc(&style);
  doc.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
  const std::string sentence = "The reader shows one note after another, formatted for its window. ";
  std::size_t size = 0;
  for (int i = 0; size < 20000; ++i) {
    doc.AddTextRaw(sentence, i % 3 == 0 ? 1 : 0, {}, i % 5 == 0 ? 0 : -1);
    size += sentence.size();
  }
  TMemoryStream s;
  doc.SaveRvf(s, false, nullptr, nullptr, clNone);
  return s.ToString();
}

std::string ObjectsBody() {
  std::ifstream in(FM_SAMPLES_DIR "/objects.rvf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TFixture {
  std::string Dir;
  std::string Bodies[2];
  std::string Publications[2];

  TFixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_note_window";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives to the end of the process
    Bodies[0] = TextBody();
    Bodies[1] = ObjectsBody();
    for (int k = 0; k < 2; ++k) {
      TPublication pub;
      pub.Version = pv40;
      pub.FirstNoteId = 1;
      auto node = std::make_unique<TNoteNode>();
      node->Data.NoteId = 1;
      node->Data.NoteType = ntRichText;
      node->Data.Title = u"Page";
      TMemoryStream body(Bodies[k]);
      node->Data.BodyStream->LoadFromStream(body);
      pub.Notes.push_back(std::move(node));
      Publications[k] = WritePublication(pub);
    }
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }

  TReaderEnvironment Env() const { return BenchReaderEnvironment(Dir); }
};

TFixture &Fixture() {
  static TFixture F;
  return F;
}

// The window: the focused note shown again (body load, zoom, format, clean-up, status, the
// objects' widgets made and the old ones deleted).
void BM_WindowShowsNote(benchmark::State &State) {
  TFixture &f = Fixture();
  const int kind = static_cast<int>(State.range(0));
  TMainReaderForm form(f.Env());
  form.resize(900, 600);
  form.show();
  TReadOnlyMemoryStream s(f.Publications[kind]);
  const bool opened = form.OpenPublicationStream(&s);
  if (opened) form.CompleteNotesTree();
  if (!opened || !form.vstNotes->FocusedNode()) {
    State.SkipWithError("the publication did not load");
    return;
  }
  QApplication::processEvents();
  State.counters["view_width"] = form.NoteView()->Widget()->width();
  for (auto _ : State) {
    form.RedisplayNote();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  State.SetLabel(kind == 0 ? "20 KB text" : "note objects");
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_WindowShowsNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: the same body loaded into a bare viewer of the note view's size and formatted.
void BM_BareLoadAndFormat(benchmark::State &State) {
  TFixture &f = Fixture();
  const int kind = static_cast<int>(State.range(0));
  QSize viewSize;
  {
    TMainReaderForm form(f.Env());
    form.resize(900, 600);
    form.show();
    TReadOnlyMemoryStream s(f.Publications[kind]);
    form.OpenPublicationStream(&s);
    QApplication::processEvents();
    viewSize = form.NoteView()->Widget()->size();
  }
  State.counters["view_width"] = viewSize.width();
  RegisterTableClasses();
  RegisterNoteObjectClasses();
  RegisterNoteObjectWidgets();
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(viewSize);
  pane.show();
  QApplication::processEvents();
  const std::string &body = f.Bodies[kind];
  for (auto _ : State) {
    pane.Clear();
    TReadOnlyMemoryStream s(body);
    TColor color = clNone;
    benchmark::DoNotOptimize(pane.RVData().LoadRvf(s, color, nullptr, nullptr));
    pane.Format();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  State.SetLabel(kind == 0 ? "20 KB text" : "note objects");
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_BareLoadAndFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
