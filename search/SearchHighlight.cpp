/*
 * Underlines search hits while the note view draws text. MakeSearchHighlighter wraps the word
 * source and the on/off switch into a draw-text event, which decodes the run's bytes and calls
 * DrawSearchHighlights. That function gets the hits from FindHighlightSpans and draws each span's
 * marks with the canvas pen, then restores the pen and its position.
 */
#include "search/SearchHighlight.h"

#include "platform/rtl/Strings.h"

void DrawSearchHighlights(TCanvas &Canvas, std::u16string_view Text, const TSearchWords &Words, int32_t Left,
                          int32_t Top, int32_t Height) {
  const std::vector<THighlightSpan> spans = FindHighlightSpans(Text, Words);
  if (spans.empty()) return;
  const TPen saved = Canvas.Pen();
  const TPoint savedPos = Canvas.PenPos();
  const int32_t y = Top + Height;
  for (const THighlightSpan &s : spans) {
    const auto start = static_cast<std::size_t>(s.Start);
    // Both ends are prefix widths from Left: a span at unit 4 of length 3 runs from the width of
    // the first 4 units to the width of the first 7.
    const int32_t x1 = Left + Canvas.TextWidth(Text.substr(0, start));
    const int32_t x2 = Left + Canvas.TextWidth(Text.substr(0, start + static_cast<std::size_t>(s.Length)));
    // WordIndex picks the colour, and the colours repeat when there are more words than colours.
    Canvas.Pen().Color = HighlightColors[static_cast<std::size_t>(s.WordIndex) % HighlightColors.size()];
    Canvas.Pen().Style = psSolid;
    Canvas.Pen().Mode = pmCopy;
    Canvas.Pen().Width = 1;
    Canvas.MoveTo(x1, y - 3);
    Canvas.LineTo(x1, y);
    Canvas.MoveTo(x2, y - 3);
    Canvas.LineTo(x2, y);
    Canvas.Pen().Width = 3;
    Canvas.MoveTo(x1, y);
    Canvas.LineTo(x2, y);
  }
  Canvas.Pen() = saved;
  Canvas.SetPenPos(savedPos);
}

TRVDrawStyleTextEvent MakeSearchHighlighter(std::function<const TSearchWords &()> Words,
                                            std::function<bool()> Enabled) {
  return [Words = std::move(Words), Enabled = std::move(Enabled)](TRVStyle &Sender, std::string_view S, TCanvas &Canvas,
                                                                  int32_t StyleNo, int32_t, int32_t Left, int32_t Top,
                                                                  int32_t, int32_t Height, TRVTextDrawStates, bool &) {
    if (!Enabled || !Enabled() || !Words) return;
    const TSearchWords &words = Words();
    if (words.empty() || S.empty()) return;
    TFontInfos *styles = Sender.TextStyles();
    const bool unicode = styles && StyleNo >= 0 && StyleNo < styles->Count() && styles->ItemAt(StyleNo)->Unicode;
    // UTF-16 needs an even byte count, so an odd-length run of a Unicode style is skipped instead
    // of being decoded.
    if (unicode && S.size() % 2 != 0) return;
    const std::u16string text = unicode ? plat::LEBytesToUtf16(S) : Canvas.DecodeAnsi(S);
    DrawSearchHighlights(Canvas, text, words, Left, Top, Height);
  };
}
