// The linear search of a publication of 10,000 rich-text notes (about 5,000 characters of text
// each, compressed bodies) for a word that half of them hold, next to `grep -rilw` over the
// same notes' texts written one file a note (UTF-8). Two publications: Latin text (ANSI text
// items) looked for "garden", Cyrillic text (Unicode text items) looked for a Cyrillic word.
// Both sides are timed alike, as a user runs them: each a whole process (`fmtool search BOOK
// --linear WORD` reading the publication file, grep its folder), under LC_ALL=C.UTF-8, in turn
// within each iteration, the order alternating. The figures are the children's CPU times (user
// and system), the wall times beside them. Goal: ours within 2x of grep.
// With FM_LINEAR_GREP_DIR set, the publications and texts are written there and kept
// (latin/book.fmp, latin/texts/, cyrillic/...), for timing and profiling both by hand.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Compress_Zip.h"
#include "bench/search/CompressedNoteBody.h"
#include "app/PublicationSearch.h"
#include "app/PublicationWriter.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "search/LinearSearch.h"
#include "tests/support/PrivateTempDir.h"

namespace {

constexpr int Notes = 10000;

const char16_t *const LatinWords[] = {u"the ",    u"soil ",  u"holds ",  u"water ", u"and ",   u"roots ",
                                      u"grow ",   u"deep ",  u"while ",  u"seeds ", u"wait, ", u"for ",
                                      u"spring ", u"rain. ", u"plants ", u"need "};
const char16_t *const CyrillicWords[] = {u"\u043F\u043E\u0447\u0432\u0430 ",
                                         u"\u0434\u0435\u0440\u0436\u0438\u0442 ",
                                         u"\u0432\u043E\u0434\u0443 ",
                                         u"\u0438 ",
                                         u"\u043A\u043E\u0440\u043D\u0438 ",
                                         u"\u0440\u0430\u0441\u0442\u0443\u0442 ",
                                         u"\u0433\u043B\u0443\u0431\u043E\u043A\u043E ",
                                         u"\u043F\u043E\u043A\u0430 ",
                                         u"\u0441\u0435\u043C\u0435\u043D\u0430 ",
                                         u"\u0436\u0434\u0443\u0442, ",
                                         u"\u0432\u0435\u0441\u043D\u044B ",
                                         u"\u0434\u043E\u0436\u0434\u044F. ",
                                         u"\u0440\u0430\u0441\u0442\u0435\u043D\u0438\u044F ",
                                         u"\u043D\u0443\u0436\u0434\u0430\u044E\u0442\u0441\u044F ",
                                         u"\u0432 ",
                                         u"\u0441\u0432\u0435\u0442\u0435 "};

struct TLanguage {
  const char16_t *const *Words;
  std::u16string Word; // the word half of the notes hold
  bool Unicode;
};

const TLanguage &Latin() {
  static const TLanguage l{LatinWords, u"garden", false};
  return l;
}

const TLanguage &Cyrillic() {
  static const TLanguage l{CyrillicWords, u"\u043E\u0433\u043E\u0440\u043E\u0434", true};
  return l;
}

std::string NoteBody(std::mt19937 &Rng, const TLanguage &Lang, bool WithWord) {
  TRVStyle style;
  if (Lang.Unicode) style.TextStyles()->ItemAt(0)->Unicode = true;
  TRVRootData doc(&style);
  doc.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
  std::size_t size = 0;
  int para = 0;
  while (size < 5000) {
    std::u16string s;
    while (s.size() < 300) s += Lang.Words[Rng() % 16];
    if (WithWord && para % 4 == 1) s += Lang.Word + u" ";
    if (Lang.Unicode) doc.AddTextRaw(WideToRawBytes(s), 0, {}, 0);
    else doc.AddTextRaw(plat::Utf16ToUtf8(s), 0, {}, 0);
    size += s.size();
    ++para;
  }
  return CompressedNoteBody(doc);
}

// A publication file and its notes' texts, one file a note, in a folder of their own.
struct TFixture {
  std::unique_ptr<TPrivateTempDir> Temp;
  std::string Dir, Book, Texts;
  std::string Word; // UTF-8
  TFixture(const TLanguage &Lang, const char *Name) : Word(plat::Utf16ToUtf8(Lang.Word)) {
    if (const char *keep = std::getenv("FM_LINEAR_GREP_DIR"); keep && *keep) {
      Dir = std::string(keep) + "/" + Name;
    } else {
      Temp = std::make_unique<TPrivateTempDir>();
      Dir = Temp->Path();
    }
    Book = Dir + "/book.fmp";
    Texts = Dir + "/texts";
    std::filesystem::create_directories(Texts);
    TPublication pub;
    pub.Version = pv40;
    std::mt19937 rng(7);
    for (int i = 0; i < Notes; ++i) {
      const std::string body = NoteBody(rng, Lang, i % 2 == 0);
      std::ofstream(Texts + "/note" + std::to_string(i) + ".txt", std::ios::binary)
          << plat::Utf16ToUtf8(NoteBodySearchText(body, bfChunkedRvf));
      pub.Notes.push_back(RichTextNote(i + 1, body));
    }
    plat::WriteFileAtomically(Book, WritePublication(pub));
  }
};

const TFixture &Fixture(const TLanguage &Lang) {
  static const TFixture latin(Latin(), "latin");
  static const TFixture cyrillic(Cyrillic(), "cyrillic");
  return &Lang == &Latin() ? latin : cyrillic;
}

double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TTimes {
  double Cpu = 0, Wall = 0;
};

// Runs Argv[0] (looked up on PATH) under LC_ALL=C.UTF-8 (and this process's
// FMREADER_ANSI_CODEPAGE) with its standard output read whole;
// adds its CPU time (user and system) and wall time to Sum. False when it could not run or
// did not exit 0.
bool RunChild(std::vector<std::string> Argv, TTimes &Sum, std::string &Out) {
  Out.clear();
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char *> argv;
  for (auto &a : Argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  // The single-byte code page this process reads and writes text in, when it was set.
  if (const char *page = std::getenv("FMREADER_ANSI_CODEPAGE"))
    env.push_back(std::string("FMREADER_ANSI_CODEPAGE=") + page);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const double w0 = WallMs();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) Out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Sum.Wall += WallMs() - w0;
  const auto ms = [](const timeval &T) { return static_cast<double>(T.tv_sec) * 1e3 + T.tv_usec / 1e3; };
  Sum.Cpu += ms(usage.ru_utime) + ms(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Notes `fmtool search --linear` lists (its note rows: "N. note=..."); -1 when it failed.
int64_t RunSearch(const std::string &Tool, const TLanguage &Lang, TTimes &Sum) {
  const TFixture &f = Fixture(Lang);
  std::string out;
  if (!RunChild({Tool, "search", f.Book, "--linear", f.Word}, Sum, out)) return -1;
  int64_t rows = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string_view line(out.data() + at, end - at);
    rows += !line.empty() && line[0] >= '0' && line[0] <= '9' && line.find(". note=") != line.npos;
    at = end + 1;
  }
  return rows;
}

// Files grep lists; -1 when it failed.
int64_t RunGrep(const TLanguage &Lang, TTimes &Sum) {
  const TFixture &f = Fixture(Lang);
  std::string out;
  if (!RunChild({"grep", "-rilw", f.Word, f.Texts}, Sum, out)) return -1;
  return std::count(out.begin(), out.end(), '\n');
}

void BM_LinearSearchBesideGrep(benchmark::State &State, const TLanguage &Lang) {
#ifdef FM_FMTOOL_PATH
  const std::string tool = FM_FMTOOL_PATH;
#else
  const std::string tool;
#endif
  if (tool.empty() || !std::filesystem::exists(tool)) {
    State.SkipWithError("fmtool (built in this build directory) is missing");
    return;
  }
  Fixture(Lang);
  TTimes ours, grep, warm;
  // The files into the page cache.
  RunGrep(Lang, warm);
  RunSearch(tool, Lang, warm);
  int64_t turn = 0;
  for (auto _ : State) {
    int64_t a, b;
    if (turn++ % 2 == 0) a = RunSearch(tool, Lang, ours), b = RunGrep(Lang, grep);
    else b = RunGrep(Lang, grep), a = RunSearch(tool, Lang, ours);
    if (a != b || a != Notes / 2) {
      State.SkipWithError(("the search found " + std::to_string(a) + " notes, grep " + std::to_string(b)).c_str());
      return;
    }
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["ours_ms"] = ours.Cpu / n;
  State.counters["grep_ms"] = grep.Cpu / n;
  State.counters["ratio"] = ours.Cpu / grep.Cpu;
  State.counters["ours_wall_ms"] = ours.Wall / n;
  State.counters["grep_wall_ms"] = grep.Wall / n;
  State.counters["wall_ratio"] = ours.Wall / grep.Wall;
}

} // namespace

BENCHMARK_CAPTURE(BM_LinearSearchBesideGrep, Latin, Latin())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_LinearSearchBesideGrep, Cyrillic, Cyrillic())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
