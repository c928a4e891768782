#pragma once
// What the document benchmarks share: a Qt application that lives until the process ends
// (tearing Qt down during static destruction crashes), and generated paragraphs of words.
#include <QGuiApplication>
#include <random>
#include <string>
#include <vector>

namespace benchdoc {

// Makes an application of kind TApp (QGuiApplication or QApplication) once, offscreen unless a
// platform is set; it is never destroyed.
template <class TApp>
void EnsureApp() {
  if (QGuiApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench";
  static char *argv[] = {name, nullptr};
  new TApp(argc, argv);
}

// Paragraphs of words from a small garden vocabulary, about Bytes long in all.
inline std::vector<std::string> MakeParagraphs(size_t Bytes, unsigned Seed) {
  std::mt19937 rng(Seed);
  static const char *const words[] = {"garden", "compost", "the",   "of",    "tomatoes",  "water", "soil",
                                      "a",      "layer",   "green", "brown", "seedlings", "and",   "sun"};
  std::vector<std::string> r;
  size_t total = 0;
  while (total < Bytes) {
    std::string p;
    const int n = 20 + static_cast<int>(rng() % 80);
    for (int w = 0; w < n; ++w) {
      if (w) p += ' ';
      p += words[rng() % (sizeof words / sizeof *words)];
    }
    total += p.size() + 1;
    r.push_back(std::move(p));
  }
  return r;
}

} // namespace benchdoc
