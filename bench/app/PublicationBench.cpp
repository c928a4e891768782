// Opening a 10,000-note version 4.0 publication (about 50 MB of compressed bodies) from a file,
// and opening it and decoding every body as pub-dump does, each next to zlib inflating the same
// bodies from memory (goal: both within 1.5x of it). The file is written once per run with the
// publication writer into a private temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/Compress_Zip.h"
#include "app/PublicationLoader.h"
#include "app/PublicationWriter.h"
#include "platform/rtl/Endian.h"

namespace {

constexpr int Notes = 10000;

// Prose-like text that zlib shrinks to about a third: words from a fixed vocabulary with
// random numbers mixed in.
std::string BodyText(std::mt19937 &Rng, std::size_t Size) {
  static const char *Words[] = {"the ", "reader ", "opens ",   "a ",      "note ",  "with ",   "its ",  "pictures ",
                                "and ", "links ",  "between ", "pages, ", "while ", "tables ", "hold ", "words.\n"};
  std::string S;
  S.reserve(Size + 16);
  while (S.size() < Size) {
    S += Words[Rng() % 16];
    if (Rng() % 3 == 0) S += std::to_string(Rng() % 100000) + ' ';
  }
  S.resize(Size);
  return S;
}

struct TFixture {
  std::string Dir, File;
  std::vector<std::string> Bodies; // the compressed bodies as stored
  std::size_t InflatedBytes = 0;

  TFixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
    File = Dir + "/pub.bin";
    std::mt19937 rng(42);
    TPublication pub;
    pub.Version = pv40;
    TCompAlgo_Zip zip(0);
    zip.SetCompressionLevel(3);
    for (int i = 0; i < Notes; ++i) {
      auto node = std::make_unique<TNoteNode>();
      node->Data.NoteId = i;
      node->Data.NoteType = ntRichText;
      node->Data.BodyFormat = bfChunkedRvf;
      node->Data.Title = u"Note " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      const std::string text = BodyText(rng, 9000 + rng() % 12000);
      InflatedBytes += text.size();
      TMemoryStream body(text);
      zip.EncodeStream(body, body, body.Size());
      Bodies.push_back(body.ToString());
      body.SetPosition(0);
      node->Data.BodyStream->LoadFromStream(body);
      pub.Notes.push_back(std::move(node));
    }
    plat::WriteFileAtomically(File, WritePublication(pub));
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

const TFixture &Fixture() {
  static const TFixture F;
  return F;
}

TPublicationLoadContext Context() {
  TPublicationLoadContext c;
  c.Now = [] { return 45000.0; };
  return c;
}

// The peer: every body's blocks inflated with zlib into one reused buffer.
void BM_ZlibInflateBodies(benchmark::State &State) {
  const TFixture &f = Fixture();
  std::vector<uint8_t> out(NoteBlockSize);
  for (auto _ : State) {
    std::size_t total = 0;
    for (const std::string &b : f.Bodies) {
      std::size_t pos = 0;
      while (pos + 4 <= b.size()) {
        const int32_t h = plat::GetLE<int32_t>(b.data() + pos);
        pos += 4;
        const std::size_t len = static_cast<std::size_t>(h < 0 ? -h : h);
        if (h >= 0) {
          uLongf n = static_cast<uLongf>(out.size());
          uncompress(out.data(), &n, reinterpret_cast<const Bytef *>(b.data() + pos), static_cast<uLong>(len));
          total += n;
        } else {
          std::memcpy(out.data(), b.data() + pos, len);
          total += len;
        }
        pos += len;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(f.InflatedBytes));
}

void BM_LoadPublicationFile(benchmark::State &State) {
  const TFixture &f = Fixture();
  for (auto _ : State) {
    TPublication pub;
    if (!LoadPublicationFile(f.File, pub, Context())) State.SkipWithError("load failed");
    benchmark::DoNotOptimize(pub.Notes.size());
  }
  State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.File)) / 1e6;
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(f.InflatedBytes));
}

// pub-dump's work: open the file, then decode every body into a memory stream of its own.
void BM_LoadAndDecodeAllBodies(benchmark::State &State) {
  const TFixture &f = Fixture();
  for (auto _ : State) {
    TPublication pub;
    if (!LoadPublicationFile(f.File, pub, Context())) State.SkipWithError("load failed");
    int64_t total = 0;
    for (const auto &n : pub.Notes) {
      TMemoryStream decoded;
      if (!DecompressNoteStream(n->Data.BodyStream.get(), decoded)) State.SkipWithError("decode failed");
      total += decoded.Size();
    }
    benchmark::DoNotOptimize(total);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(f.InflatedBytes));
}

} // namespace

BENCHMARK(BM_ZlibInflateBodies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPublicationFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndDecodeAllBodies)->Unit(benchmark::kMillisecond);
