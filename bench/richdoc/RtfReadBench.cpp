// Reading a generated 5 MB text-heavy RTF document (styled paragraphs, a few tables) to the
// reader's event stream, next to copying the same bytes through a stream.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"

namespace {

const std::string &Document() {
  static const std::string bytes = [] {
    std::string s = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
                    "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern\\fcharset204 Courier New Cyr;}}"
                    "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                    "{\\stylesheet{\\ql\\fs24 Normal;}{\\s1\\b\\fs32 heading 1;}}\n";
    const std::string words = "The quick brown fox jumps over the lazy dog while the reader counts runs. ";
    for (int i = 0; s.size() < 5'000'000; ++i) {
      if (i % 200 == 199) {
        s += "\\trowd\\trgaph108\\trleft0\\clbrdrt\\brdrs\\brdrw10\\cellx3000\\clcbpat3\\cellx6000\\cellx9000\n";
        for (int row = 0; row < 5; ++row) {
          for (int cell = 0; cell < 3; ++cell) s += "\\pard\\intbl\\ql {\\b cell} text " + std::to_string(cell) + "\\cell ";
          s += "\\row\n";
        }
        s += "\\pard\n";
        continue;
      }
      s += i % 20 == 0 ? "\\pard\\s1\\sb240\\sa120\\keepn\\b\\fs32 Heading " + std::to_string(i) + "\\b0\\fs24\\par\n"
                       : "\\pard\\plain\\fi360\\li0\\sa120\\f0\\fs24 ";
      s += words + "{\\b bold words} and {\\i\\cf2 coloured italics} " + words;
      s += "caf\\'e9 \\u8364?\\~100 {\\f1\\ul underlined} " + words + "\\par\n";
    }
    s += "}";
    return s;
  }();
  return bytes;
}

void BM_RtfReadEvents(benchmark::State &State) {
  const std::string &bytes = Document();
  std::size_t runs = 0, chars = 0;
  for (auto _ : State) {
    TRVRTFReader reader;
    reader.PixelsPerInch = 96;
    reader.OnNewText = [&](TRVRTFReader &, const std::string &T, TRVRTFPosition) {
      ++runs;
      chars += T.size();
    };
    reader.OnNewUnicodeText = [&](TRVRTFReader &, const std::u16string &T, TRVRTFPosition) {
      ++runs;
      chars += T.size();
    };
    reader.OnTable = [&](TRVRTFReader &, TRVRTFTableEventKind) { ++runs; };
    reader.OnUpdateMarker = [](TRVRTFReader &) {};
    TReadOnlyMemoryStream s(bytes);
    if (reader.ParseStream(s) != rtf_ec_OK) State.SkipWithError("the document did not read");
  }
  benchmark::DoNotOptimize(runs);
  benchmark::DoNotOptimize(chars);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RtfReadEvents)->Unit(benchmark::kMillisecond);

void BM_CopySameBytes(benchmark::State &State) {
  const std::string &bytes = Document();
  for (auto _ : State) {
    TReadOnlyMemoryStream in(bytes);
    TMemoryStream out;
    out.CopyFrom(in, static_cast<int64_t>(bytes.size()));
    benchmark::DoNotOptimize(out.Memory());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
