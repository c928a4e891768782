// A long unbroken word is split into full lines at the character that no longer fits, and
// filling its lines measures about the word's length in total: the rest of the word is not
// measured again for every line.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "richdoc/view/CRVFData.h"

using namespace viewtest;

namespace {

// Counts the characters measured.
class TCountingCanvas : public TTestCanvas {
public:
  int64_t Chars = 0;
  void GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) override {
    Chars += static_cast<int64_t>(Text.size());
    TTestCanvas::GetCharAdvances(Text, Advances);
  }
};

struct TWordDoc {
  TRVStyle Style;
  TCountingCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TWordDoc() {
    Style.TextStyles()->ItemAt(0)->Size = 15; // advance 10, 90 pixels between the margins
    D.Width = 100;
    D.Height = 1000;
    Canvas.SetCharAdvance(u'i', 3);
  }
};

// Draw items cover the text in order and each but the last is as full as it can be.
void ExpectFullLines(TRVLayoutRootData &D, const std::u16string &Text, bool CheckFill) {
  auto advance = [](char16_t C) { return C == u'i' ? 3 : 10; };
  int32_t next = 1;
  for (int32_t i = 0; i < D.DrawLines.Count(); ++i) {
    const TRVDrawLineInfo *d = D.DrawLines[i];
    ASSERT_EQ(d->Offset, next) << "draw item " << i;
    ASSERT_GT(d->Length, 0);
    const size_t from = static_cast<size_t>(d->Offset - 1);
    ASSERT_LE(from + static_cast<size_t>(d->Length), Text.size());
    EXPECT_FALSE(Text[from] >= 0xDC00 && Text[from] <= 0xDFFF) << "a pair split at draw item " << i;
    if (CheckFill) {
      int32_t w = 0;
      for (int32_t k = 0; k < d->Length; ++k) w += advance(Text[from + static_cast<size_t>(k)]);
      EXPECT_LE(w, 90) << "draw item " << i;
      if (i + 1 < D.DrawLines.Count())
        EXPECT_GT(w + advance(Text[from + static_cast<size_t>(d->Length)]), 90) << "draw item " << i;
    }
    next = d->Offset + d->Length;
  }
  EXPECT_EQ(static_cast<size_t>(next - 1), Text.size());
}

TEST(LongWord, SplitIntoFullLinesMeasuringAboutItsLength) {
  struct TCase {
    const char *Name;
    bool Unicode, PrintMeasuring;
  };
  const TCase cases[] = {
      {"code-page text", false, false},
      {"Unicode text", true, false},
      {"Unicode text measured for printing", true, true},
  };
  std::u16string word;
  while (word.size() < 20000) word += u"xxixi";
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWordDoc t;
    if (c.PrintMeasuring) t.D.Flags |= rvflPrintMeasuring;
    t.Style.TextStyles()->ItemAt(0)->Unicode = c.Unicode;
    if (c.Unicode) t.D.AddTextRaw(WideToRawBytes(word), 0, {}, 0);
    else t.D.AddTextRaw(std::string(word.begin(), word.end()), 0, {}, 0);
    t.D.Format();
    ExpectFullLines(t.D, word, true);
    EXPECT_LT(t.Canvas.Chars, 50 * static_cast<int64_t>(word.size()));
  }
}

TEST(LongWord, SurrogatePairsStayWholeAcrossMeasuringWindows) {
  std::u16string word;
  while (word.size() < 3000) word += u"x\U0001F600";
  for (bool print : {false, true}) {
    SCOPED_TRACE(print ? "printing" : "screen");
    TWordDoc t;
    if (print) t.D.Flags |= rvflPrintMeasuring;
    t.Style.TextStyles()->ItemAt(0)->Unicode = true;
    t.D.AddTextRaw(WideToRawBytes(word), 0, {}, 0);
    t.D.Format();
    ExpectFullLines(t.D, word, false);
  }
}

} // namespace
