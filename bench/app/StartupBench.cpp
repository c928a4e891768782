// Starting the reader on a 10,000-note publication until its first note is painted, next to a
// bare QTextBrowser painting the same first note's text, in the same run: goal within 1.5x in
// time, and a peak memory within the peer's plus 1.5x the file size.
//
// Each start is a process of its own (this program run again, told its part by the
// environment), so that its time includes loading and its peak resident memory is its own.
// Each iteration starts the reader and the peer in turn and times both from the start of the
// process: to the first note painted, and for the reader also to its notes tree built and
// painted (the reader builds the tree after the first note is painted). The peak memory is
// taken after both. The counters give the ratios and the peak memory of each.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTextBrowser>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/app/BenchEnvironment.h"
#include "app/Compress_Zip.h"
#include "app/PublicationWriter.h"
#include "app/NoteView.h"
#include "app/uMainReaderForm.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"

extern char **environ;

namespace {

constexpr int Notes = 10000;
constexpr const char *RoleVariable = "FMBENCH_STARTUP_ROLE";
constexpr const char *FileVariable = "FMBENCH_STARTUP_FILE";
constexpr const char *ResultVariable = "FMBENCH_STARTUP_RESULT";

// A rich-text body of Size bytes or so: paragraphs of words from a fixed vocabulary with
// random numbers mixed in (zlib shrinks it to about a third).
std::string NoteBody(std::mt19937 &Rng, std::size_t Size) {
  static const char *Words[] = {"the ", "reader ", "opens ",   "a ",      "note ",  "with ",   "its ",  "pictures ",
                                "and ", "links ",  "between ", "pages, ", "while ", "tables ", "hold ", "words. "};
  TRVStyle style;
  TRVRootData doc(&style);
  doc.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
  std::size_t size = 0;
  for (int p = 0; size < Size; ++p) {
    std::string s;
    while (s.size() < 400) {
      s += Words[Rng() % 16];
      if (Rng() % 3 == 0) s += std::to_string(Rng() % 100000) + ' ';
    }
    doc.AddTextRaw(s, p % 3 == 0 ? 1 : 0, {}, 0);
    size += s.size();
  }
  TMemoryStream out;
  doc.SaveRvf(out, false, nullptr, nullptr, clNone);
  return out.ToString();
}

struct TFixture {
  std::string Dir, File, FirstText;
  int64_t FileBytes = 0;

  TFixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
    File = Dir + "/pub.fmp";
    FirstText = Dir + "/first.txt";
    std::mt19937 rng(42);
    TPublication pub;
    pub.Version = pv40;
    pub.FirstNoteId = 0;
    TCompAlgo_Zip zip(0);
    zip.SetCompressionLevel(3);
    for (int i = 0; i < Notes; ++i) {
      auto node = std::make_unique<TNoteNode>();
      node->Data.NoteId = i;
      node->Data.NoteType = ntRichText;
      node->Data.BodyFormat = bfChunkedRvf;
      node->Data.Title = u"Note " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      const std::string rvf = NoteBody(rng, 9000 + rng() % 12000);
      if (i == 0) {
        const QString text = NoteBodyPlainText(rvf, bfPlainRvf);
        std::ofstream(FirstText, std::ios::binary) << text.toStdString();
      }
      TMemoryStream body(rvf);
      zip.EncodeStream(body, body, body.Size());
      body.SetPosition(0);
      node->Data.BodyStream->LoadFromStream(body);
      pub.Notes.push_back(std::move(node));
    }
    plat::WriteFileAtomically(File, WritePublication(pub));
    FileBytes = static_cast<int64_t>(std::filesystem::file_size(File));
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

const TFixture &Fixture() {
  static const TFixture F;
  return F;
}

// --- the started processes ----------------------------------------------------------------

// The system's monotonic clock in ns, the same in the started process and in the benchmark.
int64_t MonotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Once all is painted: writes the peak resident memory of this process image in kB (the
// parent's rusage would also count the pages it shared before the start), then when the first
// note and when everything was painted, and ends at once, so neither start is timed tearing
// down.
int Finish(int64_t NotePaintedNs, int64_t AllPaintedNs) {
  if (const char *result = std::getenv(ResultVariable)) {
    std::ifstream status("/proc/self/status");
    int64_t kb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) kb = std::stoll(line.substr(6)); // "  123456 kB"
    std::ofstream(result) << kb << ' ' << NotePaintedNs << ' ' << AllPaintedNs;
  }
  std::fflush(nullptr);
  ::_exit(0);
}

// With FMBENCH_PHASES set, a started reader prints when each phase of its start ended (ms from
// before the application object), for profiling one start by hand.
std::chrono::steady_clock::time_point T0;
void Mark(const char *What) {
  if (std::getenv("FMBENCH_PHASES"))
    std::fprintf(stderr, "%s %.2f\n", What,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count());
}
int ReaderRole(const std::string &File, const std::string &Dir) {
  Mark("app");
  TReaderEnvironment env = BenchReaderEnvironment(Dir);
  TMainReaderForm form(env);
  Mark("form");
  form.resize(900, 600);
  form.show();
  Mark("show");
  if (!form.OpenPublicationFile(QString::fromStdString(File))) return 2;
  Mark("load");
  QApplication::processEvents();
  Mark("events");
  form.NoteView()->Widget()->repaint();
  const int64_t notePainted = MonotonicNs();
  Mark("repaint");
  // The tree, built by the event loop as the user would see it, or when asked at last.
  QApplication::processEvents();
  form.vstNotes->viewport()->repaint();
  Mark("tree");
  return Finish(notePainted, MonotonicNs());
}

int BrowserRole(const std::string &TextFile) {
  QFile f(QString::fromStdString(TextFile));
  if (!f.open(QIODevice::ReadOnly)) return 2;
  QTextBrowser browser;
  browser.resize(900, 600);
  browser.show();
  browser.setPlainText(QString::fromUtf8(f.readAll()));
  QApplication::processEvents();
  browser.viewport()->repaint();
  const int64_t painted = MonotonicNs();
  return Finish(painted, painted);
}

// Runs before main when this program was started for one part.
const int ChildRole = [] {
  const char *role = std::getenv(RoleVariable);
  const char *file = std::getenv(FileVariable);
  if (!role || !file) return 0;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_startup";
  static char *argv[] = {name, nullptr};
  T0 = std::chrono::steady_clock::now();
  QApplication app(argc, argv);
  const std::string what = role;
  const std::string path = file;
  const int rc =
      what == "reader" ? ReaderRole(path, std::filesystem::path(path).parent_path().string()) : BrowserRole(path);
  std::fflush(nullptr);
  ::_exit(rc);
}();

struct TRun {
  double Seconds = 0;    // to the first note painted
  double AllSeconds = 0; // to everything painted
  int64_t PeakBytes = 0;
  bool Ok = false;
};

TRun Start(const char *Role, const std::string &File, const std::string &Result) {
  std::vector<std::string> vars;
  for (char **e = environ; *e; ++e) vars.emplace_back(*e);
  vars.push_back(std::string(RoleVariable) + "=" + Role);
  vars.push_back(std::string(FileVariable) + "=" + File);
  vars.push_back(std::string(ResultVariable) + "=" + Result);
  std::vector<char *> envp;
  for (auto &v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  char *argv[] = {self.data(), nullptr};
  TRun run;
  std::filesystem::remove(Result);
  const int64_t t0 = MonotonicNs();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return run;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  int64_t kb = 0, notePainted = 0, allPainted = 0;
  std::ifstream(Result) >> kb >> notePainted >> allPainted;
  run.Seconds = static_cast<double>(notePainted - t0) / 1e9;
  run.AllSeconds = static_cast<double>(allPainted - t0) / 1e9;
  run.PeakBytes = kb * 1024;
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && kb > 0 && notePainted > t0 && allPainted >= notePainted;
  return run;
}

void BM_StartReaderSideBySide(benchmark::State &State) {
  const TFixture &f = Fixture();
  double reader = 0, readerAll = 0, browser = 0;
  int64_t readerPeak = 0, browserPeak = 0;
  for (auto _ : State) {
    const TRun r = Start("reader", f.File, f.Dir + "/peak");
    const TRun b = Start("browser", f.FirstText, f.Dir + "/peak");
    if (!r.Ok || !b.Ok) {
      State.SkipWithError("a start failed");
      return;
    }
    reader += r.Seconds;
    readerAll += r.AllSeconds;
    browser += b.Seconds;
    readerPeak = std::max(readerPeak, r.PeakBytes);
    browserPeak = std::max(browserPeak, b.PeakBytes);
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["reader_ms"] = 1000 * reader / n;
  State.counters["browser_ms"] = 1000 * browser / n;
  State.counters["time_ratio"] = reader / browser;
  // The reader with its notes tree built and painted too.
  State.counters["reader_tree_ms"] = 1000 * readerAll / n;
  State.counters["tree_time_ratio"] = readerAll / browser;
  State.counters["reader_MB"] = static_cast<double>(readerPeak) / 1e6;
  State.counters["browser_MB"] = static_cast<double>(browserPeak) / 1e6;
  State.counters["file_MB"] = static_cast<double>(f.FileBytes) / 1e6;
  State.counters["memory_ratio"] = static_cast<double>(readerPeak) / static_cast<double>(browserPeak);
  // Goal: at most 1.5 (the reader's peak above the peer's, per byte of the file).
  State.counters["extra_per_file_byte"] =
      static_cast<double>(readerPeak - browserPeak) / static_cast<double>(f.FileBytes);
}
BENCHMARK(BM_StartReaderSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace
