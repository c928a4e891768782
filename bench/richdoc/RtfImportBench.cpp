// Importing a generated 5 MB text-heavy RTF document into a document and writing it back as
// RTF, next to the reader's bare event pass over the same bytes. The import reports the heap
// the finished document holds per input byte. Then shapes that once grew faster than their
// size, each next to its plain peer.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "RtfBenchText.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"

namespace {

const std::string &Document() {
  static const std::string bytes = [] {
    std::string s = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
                    "{\\f1\\fswiss\\fcharset0 Arial;}}"
                    "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n";
    for (int i = 0; s.size() < 5'000'000; ++i) {
      s += benchrtf::Paragraph(i, "");
    }
    s += "}";
    return s;
  }();
  return bytes;
}

struct TTarget {
  TRVStyle Style;
  TRVRootData Doc{&Style};
  TRVRTFReaderProperties Props;
  TTarget() {
    Props.PixelsPerInch = 96;
    Props.TextStyleMode = rvrsAddIfNeeded;
    Props.ParaStyleMode = rvrsAddIfNeeded;
    Doc.RTFReadProperties = &Props;
  }
};

void BM_RtfReadEventsBare(benchmark::State &State) {
  const std::string &bytes = Document();
  std::size_t chars = 0;
  for (auto _ : State) {
    TRVRTFReader reader;
    reader.PixelsPerInch = 96;
    reader.OnNewText = [&](TRVRTFReader &, const std::string &T, TRVRTFPosition) { chars += T.size(); };
    reader.OnUpdateMarker = [](TRVRTFReader &) {};
    TReadOnlyMemoryStream s(bytes);
    if (reader.ParseStream(s) != rtf_ec_OK) State.SkipWithError("the document did not read");
  }
  benchmark::DoNotOptimize(chars);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RtfReadEventsBare)->Unit(benchmark::kMillisecond);

void BM_RtfImportToDocument(benchmark::State &State) {
  const std::string &bytes = Document();
  double heapPerByte = 0;
  for (auto _ : State) {
    // The heap query walks the allocator's bins: it stays out of the timing.
    State.PauseTiming();
    const auto before = mallinfo2().uordblks;
    State.ResumeTiming();
    {
      TTarget t;
      TReadOnlyMemoryStream s(bytes);
      if (t.Doc.ImportRtf(s) != rtf_ec_OK) State.SkipWithError("the document did not import");
      State.PauseTiming();
      heapPerByte = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(bytes.size());
      State.ResumeTiming();
    }
  }
  State.counters["heap_per_input_byte"] = heapPerByte;
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RtfImportToDocument)->Unit(benchmark::kMillisecond);

void BM_RtfWriteDocument(benchmark::State &State) {
  const std::string &bytes = Document();
  TTarget t;
  TReadOnlyMemoryStream in(bytes);
  if (t.Doc.ImportRtf(in) != rtf_ec_OK) State.SkipWithError("the document did not import");
  int64_t written = 0;
  for (auto _ : State) {
    TMemoryStream out;
    if (!SaveRtfToStream(t.Doc, out)) State.SkipWithError("the document did not write");
    written = out.Size();
  }
  State.SetBytesProcessed(State.iterations() * written);
}
BENCHMARK(BM_RtfWriteDocument)->Unit(benchmark::kMillisecond);

// Shapes whose cost once grew with the square (or cube) of their size, next to the plain shape
// of the same size: numbered paragraphs next to plain ones (imported and freed), a table with
// a column merged down all rows next to the same table unmerged, a style sheet whose entries
// refer to earlier ones next to one whose entries refer to none. Complexity shows the growth.
std::string ShapeDocument(int Kind, int N) {
  std::string s = "{\\rtf1{\\fonttbl{\\f0 Arial;}}";
  switch (Kind) {
  case 0: // numbered paragraphs
  case 1: // plain paragraphs
    if (Kind == 0)
      s += "{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}}}"
           "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
    for (int i = 0; i < N; ++i) s += (Kind == 0 ? "\\pard\\ls1 item " : "\\pard item ") + std::to_string(i) + "\\par\n";
    break;
  case 2: // merged column
  case 3: // unmerged
    for (int i = 0; i < N; ++i) {
      const char *m = Kind == 3 ? "" : (i == 0 ? "\\clvmgf" : "\\clvmrg");
      s += std::string("\\trowd") + m + "\\cellx2000\\cellx4000\\pard\\intbl a\\cell r" + std::to_string(i) +
           "\\cell\\row\n";
    }
    break;
  default: // style sheets, 4 with references
    s += "{\\stylesheet";
    for (int i = 0; i < N; ++i) {
      const std::string k = std::to_string(i);
      s += "{\\s" + k + (Kind == 4 ? "\\sbasedon" + std::to_string(i / 2) + "\\snext" + k : std::string()) + " S" + k +
           ";}";
    }
    s += "}x\\par";
    break;
  }
  return s + "}";
}

void ImportShape(benchmark::State &State, int Kind) {
  const std::string bytes = ShapeDocument(Kind, static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TTarget t;
    TReadOnlyMemoryStream s(bytes);
    if (t.Doc.ImportRtf(s) != rtf_ec_OK) State.SkipWithError("the document did not import");
  }
  State.SetComplexityN(State.range(0));
}
void BM_RtfImportNumberedParagraphs(benchmark::State &State) { ImportShape(State, 0); }
void BM_RtfImportPlainParagraphs(benchmark::State &State) { ImportShape(State, 1); }
void BM_RtfImportMergedColumn(benchmark::State &State) { ImportShape(State, 2); }
void BM_RtfImportUnmergedColumn(benchmark::State &State) { ImportShape(State, 3); }
void BM_RtfImportStyleSheetWithReferences(benchmark::State &State) { ImportShape(State, 4); }
void BM_RtfImportStyleSheetPlain(benchmark::State &State) { ImportShape(State, 5); }
BENCHMARK(BM_RtfImportNumberedParagraphs)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfImportPlainParagraphs)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfImportMergedColumn)->RangeMultiplier(4)->Range(500, 8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfImportUnmergedColumn)
    ->RangeMultiplier(4)
    ->Range(500, 8000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfImportStyleSheetWithReferences)
    ->RangeMultiplier(4)
    ->Range(2000, 32000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfImportStyleSheetPlain)
    ->RangeMultiplier(4)
    ->Range(2000, 32000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace
