// Similarity scores for style matching.
#include "richdoc/model/RVMapWht.h"

#include <cmath>
#include <cstdlib>
#include <limits>

// Scores how alike two numbers or two colours are, where a higher score means closer.
// ClampSimilarity narrows a 64-bit sum to the 32-bit range. Both scoring functions pass their
// integer results through it, while ValueSimilarity's fractional path rounds and saturates on its
// own.
int32_t ClampSimilarity(int64_t Score) {
  if (Score > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Score < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Score);
}

int32_t ValueSimilarity(int32_t Old, int32_t New, int32_t Weight) {
  if (Old != 0) {
    const double diff = std::fabs(static_cast<double>(Old) - static_cast<double>(New));
    // The relative difference is scaled by Weight. Old 10, New 5, Weight 100 gives (1 - 5/10) *
    // 100 = 50, and New 25 gives -50.
    const double r = (1.0 - diff / std::fabs(static_cast<double>(Old))) * Weight;
    const double rounded = std::nearbyint(r); // halves to even
    if (rounded >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (rounded <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
  }
  // With Old 0, only New 0 gives the full Weight; New 2 with Weight 100 gives -100.
  return ClampSimilarity((1 - std::llabs(static_cast<int64_t>(New))) * static_cast<int64_t>(Weight));
}

int32_t ColorSimilarity(TColor Color1, TColor Color2, int32_t Weight, int32_t LightnessWeight) {
  const bool none1 = Color1 == clNone, none2 = Color2 == clNone;
  if (none1 && none2) return ClampSimilarity(3 * static_cast<int64_t>(Weight) + LightnessWeight);
  if (none1 || none2) return 0;
  const TColor c1 = ColorToRGB(Color1), c2 = ColorToRGB(Color2);
  const int r1 = GetRValue(c1), g1 = GetGValue(c1), b1 = GetBValue(c1);
  const int r2 = GetRValue(c2), g2 = GetGValue(c2), b2 = GetBValue(c2);
  int64_t score = 0;
  score -= std::abs(r1 - r2) * static_cast<int64_t>(Weight) / 255;
  score -= std::abs(g1 - g2) * static_cast<int64_t>(Weight) / 255;
  score -= std::abs(b1 - b2) * static_cast<int64_t>(Weight) / 255;
  const bool light1 = r1 > 64 || g1 > 64 || b1 > 64;
  const bool light2 = r2 > 64 || g2 > 64 || b2 > 64;
  // Identical colours lose nothing and score LightnessWeight. Black against white with Weight 255
  // scores -765, with no lightness bonus.
  if (light1 == light2) score += LightnessWeight;
  return ClampSimilarity(score);
}
