// Listing every match in a 1 MB document by repeated find-next (each hit selected, the next
// search going on from it), next to what a Qt program would run over the same text: a
// QString::indexOf loop for a word, QRegularExpression::globalMatch for an expression.
// Both paths run in turn within each iteration and the ratio is reported, so that the load
// of a shared machine falls on both alike. A third pair puts the same number of matches
// into one paragraph and into separate paragraphs (find-next inside one long item).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <chrono>
#include <string>
#include <vector>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVRegex.h"

#include "bench/richdoc/BenchSupport.h"

namespace {

struct TDocument {
  TRVStyle Style;
  QImage Probe{800, 1, QImage::Format_RGB32};
  TQtCanvas Measuring{Probe};
  TRVLayoutRootData Doc{&Style, &Measuring};
  QString Text; // the paragraphs joined by line breaks, for the peers
  explicit TDocument(const std::vector<std::string> &Paras) {
    benchdoc::EnsureApp<QGuiApplication>();
    for (const std::string &p : Paras) {
      Doc.AddTextRaw(p, 0, {}, 0);
      Text += QString::fromStdString(p);
      Text += QChar('\n');
    }
    Doc.Width = 800;
    Doc.Height = 600;
    Doc.Format();
  }
  // Every match by find-next from the top; the number of matches.
  int64_t FindAll(const std::u16string &Pattern, bool WholeWord, bool RegExpr) {
    Doc.Deselect();
    Doc.VScrollPos = 0;
    const std::string pattern = WideToRawBytes(Pattern);
    int64_t n = 0;
    while (Doc.FindText(true, false, WholeWord, pattern, RegExpr)) ++n;
    return n;
  }
};

TDocument &Megabyte() {
  static TDocument *d = new TDocument(benchdoc::MakeParagraphs(1 << 20, 7));
  return *d;
}

int64_t PeerIndexOf(const QString &Text, const QString &Word) {
  int64_t n = 0;
  for (qsizetype at = Text.indexOf(Word, 0, Qt::CaseInsensitive); at >= 0;
       at = Text.indexOf(Word, at + Word.size(), Qt::CaseInsensitive))
    ++n;
  return n;
}

int64_t PeerGlobalMatch(const QString &Text, const QRegularExpression &Re) {
  int64_t n = 0;
  for (QRegularExpressionMatchIterator it = Re.globalMatch(Text); it.hasNext(); it.next()) ++n;
  return n;
}

// Runs Ours and Peer in turn (the order alternating) and reports both times and their ratio.
template <class TOurs, class TPeer>
void SideBySide(benchmark::State &State, TOurs Ours, TPeer Peer) {
  using Clock = std::chrono::steady_clock;
  double ours = 0, peer = 0;
  const auto time = [](auto &Run, double &Sum) {
    const auto t0 = Clock::now();
    const int64_t n = Run();
    Sum += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return n;
  };
  int64_t turn = 0, matches = 0;
  for (auto _ : State) {
    int64_t a, b;
    if (turn++ % 2 == 0) a = time(Ours, ours), b = time(Peer, peer);
    else b = time(Peer, peer), a = time(Ours, ours);
    if (a != b) {
      State.SkipWithError(
          ("the paths found different numbers of matches: " + std::to_string(a) + " and " + std::to_string(b)).c_str());
      return;
    }
    matches = a;
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["matches"] = static_cast<double>(matches);
  State.counters["ours_ms"] = ours / n;
  State.counters["peer_ms"] = peer / n;
  State.counters["ratio"] = ours / peer;
}

void BM_FindNextWord_vs_IndexOf(benchmark::State &State) {
  TDocument &d = Megabyte();
  const QString word = QStringLiteral("tomatoes");
  SideBySide(
      State, [&] { return d.FindAll(u"tomatoes", true, false); }, [&] { return PeerIndexOf(d.Text, word); });
}

void BM_FindNextRegex_vs_GlobalMatch(benchmark::State &State) {
  TDocument &d = Megabyte();
  const QRegularExpression re(QStringLiteral("t[a-z]+s"), QRegularExpression::CaseInsensitiveOption);
  const int64_t units = TextSearchUnitsRead();
  SideBySide(
      State, [&] { return d.FindAll(u"t[a-z]+s", false, true); }, [&] { return PeerGlobalMatch(d.Text, re); });
  // Units the search decoded and matched per unit of text: 2 when each is read once.
  State.counters["units_read_per_unit"] =
      static_cast<double>(TextSearchUnitsRead() - units) / static_cast<double>(State.iterations()) / d.Text.size();
}

// The same matches by an expression that begins with a set: the engine's own search looks
// for where a match begins.
void BM_FindNextRegexSetFirst_vs_GlobalMatch(benchmark::State &State) {
  TDocument &d = Megabyte();
  const QRegularExpression re(QStringLiteral("[t][a-z]+s"), QRegularExpression::CaseInsensitiveOption);
  SideBySide(
      State, [&] { return d.FindAll(u"[t][a-z]+s", false, true); }, [&] { return PeerGlobalMatch(d.Text, re); });
}

// The floor of the expression search: the search's expression engine alone listing every match
// of the whole text in one pass, next to the peer.
void BM_RegexEngineScan_vs_GlobalMatch(benchmark::State &State) {
  TDocument &d = Megabyte();
  const QRegularExpression re(QStringLiteral("t[a-z]+s"), QRegularExpression::CaseInsensitiveOption);
  const std::u16string text(reinterpret_cast<const char16_t *>(d.Text.utf16()), static_cast<size_t>(d.Text.size()));
  const std::unique_ptr<TRVRegexMatcher> matcher = CreateRegexMatcher(u"t[a-z]+s", true);
  SideBySide(
      State,
      [&] {
        int64_t n = 0;
        int32_t start = 0, length = 0;
        for (int32_t at = 0; matcher->Find(text, at, start, length); at = start + std::max(length, 1)) ++n;
        return n;
      },
      [&] { return PeerGlobalMatch(d.Text, re); });
}

// The engine alone listing every match paragraph by paragraph, each widened into one reused
// buffer: what find-next would cost without finding its place, keeping and selecting.
void BM_RegexEngineParagraphs_vs_GlobalMatch(benchmark::State &State) {
  TDocument &d = Megabyte();
  const QRegularExpression re(QStringLiteral("t[a-z]+s"), QRegularExpression::CaseInsensitiveOption);
  const std::unique_ptr<TRVRegexMatcher> matcher = CreateRegexMatcher(u"t[a-z]+s", true);
  std::u16string piece;
  SideBySide(
      State,
      [&] {
        int64_t n = 0;
        for (int32_t i = 0; i < d.Doc.ItemCount(); ++i) {
          const std::string &raw = d.Doc.ItemRawText(i);
          piece.assign(raw.begin(), raw.end());
          int32_t start = 0, length = 0;
          if (!matcher->Find(piece, 0, start, length)) continue;
          ++n;
          while (matcher->FindNext(start, length)) ++n;
        }
        return n;
      },
      [&] { return PeerGlobalMatch(d.Text, re); });
}

// The same words once as one paragraph and once as a paragraph each (Range(0) matches).
void BM_FindNextOneParagraph_vs_Paragraphs(benchmark::State &State) {
  const int count = static_cast<int>(State.range(0));
  std::vector<std::string> separate;
  std::string one;
  for (int i = 0; i < count; ++i) {
    separate.push_back("green peas and beans");
    one += (i ? " " : "") + separate.back();
  }
  TDocument together({one}), apart(separate);
  SideBySide(
      State, [&] { return together.FindAll(u"peas", true, false); },
      [&] { return apart.FindAll(u"peas", true, false); });
}

} // namespace

BENCHMARK(BM_FindNextWord_vs_IndexOf)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(BM_FindNextRegex_vs_GlobalMatch)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(BM_FindNextRegexSetFirst_vs_GlobalMatch)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(BM_RegexEngineScan_vs_GlobalMatch)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(BM_RegexEngineParagraphs_vs_GlobalMatch)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(BM_FindNextOneParagraph_vs_Paragraphs)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3);
