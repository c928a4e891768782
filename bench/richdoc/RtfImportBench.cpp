// Importing a generated 5 MB text-heavy RTF document into a document and writing it back as
// RTF, next to the reader's bare event pass over the same bytes. The import reports the heap
// the finished document holds per input byte.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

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
    const std::string words = "The quick brown fox jumps over the lazy dog while the reader counts runs. ";
    for (int i = 0; s.size() < 5'000'000; ++i) {
      s += i % 20 == 0 ? "\\pard\\sb240\\sa120\\keepn\\b\\fs32 Heading " + std::to_string(i) + "\\b0\\fs24\\par\n"
                       : "\\pard\\plain\\fi360\\li0\\sa120\\f0\\fs24 ";
      s += words + "{\\b bold words} and {\\i\\cf2 coloured italics} " + words;
      s += "caf\\'e9 \\u8364?\\~100 {\\f1\\ul underlined} " + words + "\\par\n";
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

} // namespace
