// LIKE on its worst case ("%a%a%a%a%a%b" over 10 kB of "a", no match) and on an ordinary
// search pattern, next to SQLite's LIKE on the same text and pattern (in-memory, prepared
// statement) and a hand-written single-backtrack wildcard matcher.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "dbengine/core/values/ACRVariant.h"

namespace {

// With no 'b' anywhere, a matcher that backtracks every '%' can try a vast number of ways to split
// the 10000 'a's among five wildcards before failing.
const std::string WorstText(10000, 'a');
const std::string WorstPattern = "%a%a%a%a%a%b";
// The sentence is 44 bytes long, so the loop stops after 228 copies, at 10032 bytes. The string is
// not trimmed to 10000.
const std::string PlainText = [] {
  std::string S;
  while (S.size() < 10000) S += "the quick brown fox jumps over the lazy dog ";
  return S;
}();
// The prose only ever has "lazy dog", so this pattern fails only after scanning the whole text.
const std::string PlainPattern = "%lazy cat%";

// Any argument other than 0 selects the prose case.
const std::string &Text(int Which) { return Which == 0 ? WorstText : PlainText; }
const std::string &Pattern(int Which) { return Which == 0 ? WorstPattern : PlainPattern; }

void BM_MatchLikePattern(benchmark::State &State) {
  const std::string &T = Text(static_cast<int>(State.range(0)));
  const std::string &P = Pattern(static_cast<int>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(MatchLikePattern(T, P, true));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(T.size()));
}

void BM_MatchLikePatternW(benchmark::State &State) {
  const std::string &A = Text(static_cast<int>(State.range(0)));
  const std::string &B = Pattern(static_cast<int>(State.range(0)));
  // Each byte is widened to one char16_t, which maps one to one for this ASCII text. The character
  // counts then equal the narrow byte counts, so the rates compare directly.
  std::u16string T(A.begin(), A.end()), P(B.begin(), B.end());
  for (auto _ : State) benchmark::DoNotOptimize(MatchLikePatternW(T, P, true));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(T.size()));
}

void BM_SQLiteLike(benchmark::State &State) {
  const std::string &T = Text(static_cast<int>(State.range(0)));
  const std::string &P = Pattern(static_cast<int>(State.range(0)));
  sqlite3 *Db = nullptr;
  sqlite3_open(":memory:", &Db);
  sqlite3_stmt *St = nullptr;
  // The statement is prepared and bound only once, so the timed loop covers evaluation alone.
  // SQLITE_STATIC means SQLite does not copy the text, which is fine because the strings outlive
  // the statement. sqlite3_reset keeps the bindings for the next step.
  sqlite3_prepare_v2(Db, "SELECT ?1 LIKE ?2", -1, &St, nullptr);
  sqlite3_bind_text(St, 1, T.data(), static_cast<int>(T.size()), SQLITE_STATIC);
  sqlite3_bind_text(St, 2, P.data(), static_cast<int>(P.size()), SQLITE_STATIC);
  for (auto _ : State) {
    sqlite3_step(St);
    benchmark::DoNotOptimize(sqlite3_column_int(St, 0));
    sqlite3_reset(St);
  }
  sqlite3_finalize(St);
  sqlite3_close(Db);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(T.size()));
}

// The usual greedy matcher: remembers the last "%" and retries from there.
bool GreedyLike(const std::string &T, const std::string &P) {
  std::size_t I = 0, J = 0, Star = std::string::npos, Mark = 0;
  while (I < T.size()) {
    if (J < P.size() && (P[J] == '_' || P[J] == T[I])) {
      ++I;
      ++J;
    } else if (J < P.size() && P[J] == '%') {
      Star = J++;
      Mark = I;
    } else if (Star != std::string::npos) {
      J = Star + 1;
      I = ++Mark;
    } else {
      return false;
    }
  }
  while (J < P.size() && P[J] == '%') ++J;
  // Once the text is used up, only trailing '%'s may remain for a match.
  return J == P.size();
}

void BM_GreedyWildcard(benchmark::State &State) {
  const std::string &T = Text(static_cast<int>(State.range(0)));
  const std::string &P = Pattern(static_cast<int>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(GreedyLike(T, P));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(T.size()));
}

} // namespace

// Argument 0: the worst case; 1: an ordinary search pattern over prose.
BENCHMARK(BM_MatchLikePattern)->Arg(0)->Arg(1);
BENCHMARK(BM_MatchLikePatternW)->Arg(0)->Arg(1);
BENCHMARK(BM_SQLiteLike)->Arg(0)->Arg(1);
BENCHMARK(BM_GreedyWildcard)->Arg(0)->Arg(1);
