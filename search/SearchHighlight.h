#pragma once
// The page highlighting: while the note view draws a run of text, the search words found in
// it are underlined, each word in its colour. Drawn on any TCanvas.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/gfx/Canvas.h"
#include "richdoc/model/RVStyle.h"
#include "search/SearchText.h"

// Underlines the words of FindHighlightSpans in Text, a run drawn from Left with the canvas's
// current font, Top and Height its cell: a tick of 1 pixel at each end (3 pixels high) and a
// line of 3 pixels along the bottom (Top + Height). The pen is restored afterwards.
void DrawSearchHighlights(TCanvas &Canvas, std::u16string_view Text, const TSearchWords &Words, int32_t Left,
                          int32_t Top, int32_t Height);

// The style sheet's text-drawing event (rvsDrawStyleText) that underlines the words Words()
// answers while Enabled() is true; the default drawing still happens. A run's bytes are taken
// as UTF-16 for Unicode styles and in the canvas font's code page otherwise.
TRVDrawStyleTextEvent MakeSearchHighlighter(std::function<const TSearchWords &()> Words, std::function<bool()> Enabled);
