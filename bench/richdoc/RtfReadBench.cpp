// Reading a generated 5 MB text-heavy RTF document (styled paragraphs, a few tables) to the
// reader's event stream, next to copying the same bytes through a stream and, as a real
// reader, unrtf converting the same document to text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "RtfBenchText.h"
#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"

namespace {

// Built on first call and shared by every benchmark in this file, so the generation cost never
// falls inside a timed loop.
const std::string &Document() {
  static const std::string bytes = [] {
    std::string s = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
                    "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern\\fcharset204 Courier New Cyr;}}"
                    "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                    "{\\stylesheet{\\ql\\fs24 Normal;}{\\s1\\b\\fs32 heading 1;}}\n";
    // Growth stops once the text reaches 5,000,000 bytes, so the last paragraph or table can push
    // the size a little past that.
    for (int i = 0; s.size() < 5'000'000; ++i) {
      // Indices 199, 399 and so on each emit one 5-row, 3-column table, and the continue skips
      // that index's paragraph.
      if (i % 200 == 199) {
        // The three \cellx values end the cells at 3000, 6000 and 9000 twips, and the second cell
        // takes background colour 3 from the colour table.
        s += "\\trowd\\trgaph108\\trleft0\\clbrdrt\\brdrs\\brdrw10\\cellx3000\\clcbpat3\\cellx6000\\cellx9000\n";
        for (int row = 0; row < 5; ++row) {
          for (int cell = 0; cell < 3; ++cell)
            s += "\\pard\\intbl\\ql {\\b cell} text " + std::to_string(cell) + "\\cell ";
          s += "\\row\n";
        }
        // Resets paragraph properties so that the next paragraph is not read as part of the table.
        s += "\\pard\n";
        continue;
      }
      // Each twentieth index makes a heading that refers to \s1, the style sheet's heading entry.
      s += benchrtf::Paragraph(i, "\\s1");
    }
    s += "}";
    return s;
  }();
  return bytes;
}

// A fresh reader each iteration, so that no state carries over between parses.
void BM_RtfReadEvents(benchmark::State &State) {
  const std::string &bytes = Document();
  std::size_t runs = 0, chars = 0;
  for (auto _ : State) {
    TRVRTFReader reader;
    reader.PixelsPerInch = 96;
    // runs and chars add up over all iterations, and DoNotOptimize keeps the callbacks' work from
    // being discarded.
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

// Baseline: the same bytes moved through a stream with no parsing.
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

// A real reader as the peer: unrtf (when installed) converting the same document, written
// once to a private file, to plain text sent to /dev/null. Its process start is part of the
// time; next to a 5 MB parse it is small.
struct TDocumentFile {
  std::string Dir, File;
  TDocumentFile() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
    File = Dir + "/document.rtf";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before unrtf opens it.
    std::ofstream(File, std::ios::binary) << Document();
  }
  ~TDocumentFile() { std::filesystem::remove_all(Dir); }
};

// Returns true only if unrtf started, was waited for and exited with status 0.
bool RunUnrtf(const std::string &File) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv needs non-const char pointers, so these local strings supply writable buffers that
  // outlive the spawn.
  std::string program = "unrtf", option = "--text", file = File;
  char *argv[] = {program.data(), option.data(), file.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "unrtf", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Static, so the file is written once and removed at program exit.
void BM_UnrtfText(benchmark::State &State) {
  static const TDocumentFile f;
  // An untimed first run checks that unrtf can be found on PATH.
  if (!RunUnrtf(f.File)) {
    State.SkipWithError("unrtf is not installed (scripts/install-deps installs it)");
    return;
  }
  for (auto _ : State)
    if (!RunUnrtf(f.File)) State.SkipWithError("unrtf failed");
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document().size()));
}
// Real time, because the work runs in a child process whose CPU time this process does not count.
BENCHMARK(BM_UnrtfText)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
