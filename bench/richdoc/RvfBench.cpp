// Loading and saving a generated 1 MB RVF document (text in two styles, paragraphs,
// a few pictures), next to copying the same bytes through a TMemoryStream (the format is this
// reader's own: no other reader of it exists to compare with).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

namespace {

// A 1x1 24-bit BMP file.
std::string SmallBmp() {
  return HexToBytes("424D3A000000000000003600000028000000010000000100000001001800000000000400000000000000000000"
                    "000000000000000000FFFFFF00");
}

// The bytes of a document of about 1 MB, written by the writer itself.
const std::string &Document() {
  static const std::string bytes = [] {
    TRVStyle style;
    TRVRootData doc(&style);
    doc.SetRVFOptions(rvfoSaveBinary | rvfoSavePicturesBody | rvfoSaveTextStyles | rvfoSaveParaStyles);
    const std::string sentence = "The quick brown fox jumps over the lazy dog, again and again. ";
    for (int i = 0; doc.ItemCount() < 1000000 / 64; ++i) {
      doc.AddTextRaw(sentence, i % 3 == 0 ? 1 : 0, {}, i % 4 == 0 ? 0 : -1);
      if (i % 2000 == 0) {
        auto pic = std::make_unique<TRVGraphicItemInfo>(&doc);
        pic->StyleNo = StyleNoPicture;
        pic->Image = std::make_unique<TBitmap>();
        const std::string bmp = SmallBmp();
        TReadOnlyMemoryStream bs(bmp);
        pic->Image->LoadFromStream(bs);
        pic->ParaNo = -1;
        doc.AddItem("picture", std::move(pic));
      }
    }
    TMemoryStream s;
    doc.SaveRvf(s, false, nullptr, nullptr, clNone);
    return s.ToString();
  }();
  return bytes;
}

void BM_RvfLoad(benchmark::State &State) {
  const std::string &bytes = Document();
  for (auto _ : State) {
    TRVStyle style;
    TRVRootData doc(&style);
    TReadOnlyMemoryStream s(bytes);
    TColor color = clNone;
    benchmark::DoNotOptimize(doc.LoadRvf(s, color, nullptr, nullptr));
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RvfLoad)->Unit(benchmark::kMillisecond);

void BM_RvfSave(benchmark::State &State) {
  const std::string &bytes = Document();
  TRVStyle style;
  TRVRootData doc(&style);
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  doc.LoadRvf(s, color, nullptr, nullptr);
  doc.SetRVFOptions(rvfoSaveBinary | rvfoSavePicturesBody | rvfoSaveTextStyles | rvfoSaveParaStyles);
  for (auto _ : State) {
    TMemoryStream out;
    doc.SaveRvf(out, false, nullptr, nullptr, clNone);
    benchmark::DoNotOptimize(out.Size());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RvfSave)->Unit(benchmark::kMillisecond);

// The peer: moving the same bytes through a memory stream.
void BM_MemoryStreamCopy(benchmark::State &State) {
  const std::string &bytes = Document();
  for (auto _ : State) {
    TReadOnlyMemoryStream in(bytes);
    TMemoryStream out;
    out.CopyFrom(in, 0);
    benchmark::DoNotOptimize(out.Size());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemoryStreamCopy)->Unit(benchmark::kMillisecond);

} // namespace
