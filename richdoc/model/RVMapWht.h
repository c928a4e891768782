#pragma once
// Similarity scores with which inserted styles are matched against existing ones.
#include <cstdint>

#include "platform/gfx/Colors.h"

// Round((1 - |Old - New| / |Old|) * Weight) for a nonzero Old (halves to even),
// (1 - |New|) * Weight for Old 0. Equal values give Weight, distant ones negative scores.
// Computed in 64 bits and limited to the 32-bit range.
int32_t ValueSimilarity(int32_t Old, int32_t New, int32_t Weight);
// Weight2 + 3 * Weight when both colours are clNone, 0 when exactly one is; otherwise minus
// |channel difference| * Weight div 255 per RGB channel, plus LightnessWeight when both
// colours are light (a channel above 64) or both are not.
int32_t ColorSimilarity(TColor Color1, TColor Color2, int32_t Weight, int32_t LightnessWeight);

// Sums of scores are kept in 64 bits and limited to 32 bits at the end.
int32_t ClampSimilarity(int64_t Score);
