// A long note loaded while the window is small and then shown at its size: once every waiting
// layout step has run, the document ends at its last line, and it scrolls in the units a note
// loaded at that size gets, so the end of the range shows the last lines and not a blank view.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "richdoc/widget/RichPane.h"

namespace {

// The bottom of the lowest line, plus the bottom margin.
int32_t LinesBottom(TRichPaneRVData &D, int32_t BottomMargin) {
  int32_t bottom = 0;
  for (int32_t i = 0; i < D.DrawLines.Count(); ++i) {
    const TRVDrawLineInfo *d = D.DrawLines[i];
    bottom = std::max(bottom, d->Top + d->Height + d->LineGap);
  }
  return bottom + BottomMargin;
}

// A shown viewer holding Lines paragraphs, formatted as the reader formats a note: in
// one-pixel units, at the size it has then.
struct TLongNote {
  TRVStyle Style;
  TRichPane Pane;
  TLongNote(int Lines, int W, int H) {
    Pane.Style = &Style;
    for (int i = 0; i < Lines; ++i)
      Pane.RVData().AddTextRaw("line " + std::to_string(i) + " of the long note", 0, {}, 0);
    Pane.resize(W, H);
    Pane.show();
    QApplication::processEvents();
    Pane.SetVSmallStep(1);
    Pane.Format();
    Pane.ScrollToVPos(0);
  }
  TRichPaneRVData &D() { return Pane.RVData(); }
  // What lies below the last line when the view is scrolled to the end of the range.
  int32_t BlankAtTheEnd() {
    Pane.ScrollToVPos(Pane.GetMaxVPos());
    return D().GetVScrollOffset() + Pane.viewport()->height() - D().DocHeight;
  }
};

TEST(DocumentHeight, ALongNoteFormattedNarrowThenShownEndsAtItsLastLine) {
  constexpr int Lines = 200000;
  // Loaded while the window is still small (each line wraps), then shown at its size.
  TLongNote note(Lines, 120, 60);
  note.Pane.resize(700, 500);
  for (int i = 0; i < 100000 && note.Pane.FormatPending(); ++i) QApplication::processEvents();
  ASSERT_FALSE(note.Pane.FormatPending());
  TRichPaneRVData &d = note.D();
  EXPECT_EQ(d.DocHeight, LinesBottom(d, note.Pane.BottomMargin));
  EXPECT_EQ(note.Pane.GetDocumentHeight(), d.DocHeight);
  // The scroll unit is the one a note loaded at this size gets, so the end of the range is the
  // end of the lines (within a unit) and each tick of automatic scrolling moves one unit.
  TLongNote whole(Lines, 700, 500);
  EXPECT_EQ(d.DocHeight, whole.D().DocHeight);
  const int32_t step = note.Pane.VSmallStep();
  EXPECT_EQ(step, whole.Pane.VSmallStep());
  EXPECT_LT(note.BlankAtTheEnd(), 2 * step);
  EXPECT_EQ(note.BlankAtTheEnd(), whole.BlankAtTheEnd());
  note.Pane.ScrollToVPos(0);
  for (int tick = 1; tick <= 5; ++tick) {
    const int32_t pos = note.Pane.VPos, max = note.Pane.GetMaxVPos();
    ASSERT_NE(pos, max);
    note.Pane.ScrollToVPos(pos + 1);
    EXPECT_EQ(d.GetVScrollOffset(), tick * step) << "tick " << tick;
  }
}

} // namespace
