// A long note of list paragraphs resized: placing what the document embeds and moving the
// lines below what is laid out again cost the same whatever the length of the note, and
// lines, markers and controls far down are drawn, hit and placed where a viewer formatted at
// the new width has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <memory>
#include <string>

#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/DLines.h"
#include "richdoc/widget/RichPane.h"

namespace {

class TListProbe : public TControl {
public:
  TListProbe(TPersistent * = nullptr) {}
  FM_CLASS_META
};

const TClassMeta &TListProbe::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TListProbe>("TListProbe", TControl::StaticClassMeta()).Build();
  return M;
}

// A shown viewer holding Paragraphs list paragraphs (a bullet each), with an embedded
// control after paragraph ProbeAt.
struct TListNote {
  TRVStyle Style;
  TRichPane Pane;
  TListProbe *Probe = nullptr;
  int32_t ProbeItem = -1;
  TListNote(int Paragraphs, int ProbeAt, int Width) {
    static const bool registered = [] {
      RegisterClass(TListProbe::StaticClassMeta());
      RVRegisterControlWidgetFactory("listprobe", [](TControl &C, QWidget *Parent) -> QWidget * {
        return dynamic_cast<TListProbe *>(&C) ? new QLabel("probe", Parent) : nullptr;
      });
      return true;
    }();
    (void)registered;
    Pane.Style = &Style;
    TRVListLevel *level = Style.ListStyles()->AddItem()->Levels().AddItem();
    level->LeftIndent = 24;
    level->MarkerIndent = 6;
    TRichPaneRVData &d = Pane.RVData();
    const char *const words[] = {"soil", "compost", "of", "seedlings", "water", "a"};
    for (int p = 0; p < Paragraphs; ++p) {
      auto marker = TRVMarkerItemInfo::CreateForList(&d, 0, 0, 1, false);
      marker->ParaNo = 0;
      d.AddItem("", std::move(marker));
      std::string text;
      for (int w = 0; w < 4 + p % 9; ++w) text += std::string(words[(p + w) % 6]) + " ";
      d.AddTextRaw(text, 0, {}, -1);
      if (p == ProbeAt) {
        auto probe = std::make_unique<TListProbe>();
        probe->SetWidth(40);
        probe->SetHeight(16);
        Probe = probe.get();
        auto item = std::make_unique<TRVControlItemInfo>(&d);
        item->SetControl(std::move(probe), &d);
        d.AddItem("probe", std::move(item));
        ProbeItem = d.ItemCount() - 1;
      }
    }
    Pane.resize(Width, 300);
    Pane.show();
    QApplication::processEvents();
    Pane.SetVSmallStep(1);
    Pane.Format();
  }
  TRichPaneRVData &D() { return Pane.RVData(); }
  void RunSteps() {
    for (int i = 0; i < 10000 && Pane.FormatPending(); ++i) QApplication::processEvents();
  }
  const TRVDrawLineInfo &LineOf(int32_t ItemNo) { return *D().DrawLines[D().FindDrawItemOfItem(ItemNo)]; }
  // Scrolls so that item ItemNo's line is Offset pixels below the view's top.
  void ScrollToItem(int32_t ItemNo, int32_t Offset) {
    Pane.ScrollToVPos(LineOf(ItemNo).Top - Offset);
    QApplication::processEvents();
  }
};

TEST(ListResize, PlacingAfterAResizeDoesNotGrowWithTheListMarkers) {
  struct TCase {
    int Paragraphs;
    uint64_t Visits = 0;
  } cases[] = {{400}, {1600}};
  for (TCase &c : cases) {
    SCOPED_TRACE(c.Paragraphs);
    TListNote note(c.Paragraphs, c.Paragraphs / 2, 500);
    int width = 500;
    for (int r = 0; r < 4; ++r) {
      width = width == 500 ? 420 : 500;
      const uint64_t before = note.D().PlaceVisits();
      note.Pane.resize(width, 300);
      ASSERT_TRUE(note.Pane.FormatPending()) << "the resize lays out what is in view first";
      c.Visits += note.D().PlaceVisits() - before;
    }
  }
  // Four resizes, each placing the one embedded control once.
  EXPECT_EQ(cases[0].Visits, 4u);
  EXPECT_EQ(cases[1].Visits, cases[0].Visits);
}

TEST(ListResize, MarkersAndControlsFarDownAreInPlaceOnceScrolledTo) {
  constexpr int Paragraphs = 1200;
  TListNote note(Paragraphs, Paragraphs - 20, 500);
  note.Pane.resize(380, 300);
  ASSERT_TRUE(note.Pane.FormatPending());
  // Far down while the layout waits: the control sits on its line, whatever is laid out yet.
  note.ScrollToItem(note.ProbeItem, 100);
  QWidget *probe = note.Pane.ControlHost().WidgetOf(*note.Probe);
  ASSERT_NE(probe, nullptr);
  const auto expectProbeOnItsLine = [&] {
    const TRVDrawLineInfo &line = note.LineOf(note.ProbeItem);
    // The control sits inside the item's spacing of one pixel.
    EXPECT_EQ(probe->y(), line.Top + 1 - note.D().GetVScrollOffset());
    EXPECT_EQ(probe->x(), line.Left + 1 - note.D().GetHScrollOffset());
  };
  expectProbeOnItsLine();
  note.RunSteps();
  note.ScrollToItem(note.ProbeItem, 100);
  expectProbeOnItsLine();
  // The markers in view are drawn where a viewer formatted at this width draws them.
  TListNote fresh(Paragraphs, Paragraphs - 20, 380);
  const int32_t marker = note.ProbeItem - 4; // the marker of the paragraph before the probe's
  ASSERT_EQ(note.D().ItemAt(marker)->StyleNo, StyleNoListMarker);
  fresh.ScrollToItem(marker, 60);
  note.ScrollToItem(marker, 60);
  const TRVDrawLineInfo &line = note.LineOf(marker);
  const QRect rect(0, 60, line.Left + line.Width + 4, line.Height);
  const QImage a = note.Pane.viewport()->grab().toImage().copy(rect);
  const QImage b = fresh.Pane.viewport()->grab().toImage().copy(rect);
  EXPECT_EQ(a, b);
  int ink = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) ink += qGray(a.pixel(x, y)) < 128;
  EXPECT_GT(ink, 0) << "the bullet is drawn";
}

// The view's pixels in Rect.
QImage Pixels(TListNote &Note, const QRect &Rect) { return Note.Pane.viewport()->grab().toImage().copy(Rect); }

// Every line of A where B has it, and every item's first line the same.
void ExpectSameLines(TListNote &A, TListNote &B) {
  ASSERT_EQ(A.D().DrawLines.Count(), B.D().DrawLines.Count());
  int differing = 0;
  for (int32_t k = 0; k < A.D().DrawLines.Count(); ++k) {
    const TRVDrawLineInfo &a = *A.D().DrawLines[k], &b = *B.D().DrawLines[k];
    const bool same = a.Top == b.Top && a.Left == b.Left && a.Width == b.Width && a.Height == b.Height &&
                      a.ItemNo == b.ItemNo && a.Offset == b.Offset && a.Length == b.Length;
    if (!same && differing++ < 3)
      ADD_FAILURE() << "line " << k << ": top " << a.Top << " / " << b.Top << ", item " << a.ItemNo << " / " << b.ItemNo
                    << ", offset " << a.Offset << " / " << b.Offset;
  }
  EXPECT_EQ(differing, 0);
  for (int32_t i = 0; i < A.D().ItemCount(); ++i)
    if (A.D().FirstLineOfItem(i) != B.D().ItemAt(i)->DrawItemNo && differing++ < 6)
      ADD_FAILURE() << "item " << i << ": first line " << A.D().FirstLineOfItem(i) << " / "
                    << B.D().ItemAt(i)->DrawItemNo;
  EXPECT_EQ(A.D().DocHeight, B.D().DocHeight);
}

TEST(ListResize, MovingTheLinesBelowAResizeDoesNotGrowWithTheNote) {
  struct TCase {
    int Paragraphs;
    uint64_t Moved = 0;
  } cases[] = {{400}, {1600}, {6400}};
  for (TCase &c : cases) {
    SCOPED_TRACE(c.Paragraphs);
    TListNote note(c.Paragraphs, -1, 500);
    int width = 500;
    for (int r = 0; r < 4; ++r) {
      width = width == 500 ? 420 : 500;
      const uint64_t before = TRVDrawLines::LinesMoved();
      note.Pane.resize(width, 300);
      note.Pane.viewport()->repaint();
      ASSERT_TRUE(note.Pane.FormatPending()) << "the resize lays out what is in view first";
      c.Moved += TRVDrawLines::LinesMoved() - before;
    }
  }
  // The lines of a block or two per resize, however many lines follow.
  EXPECT_GT(cases[0].Moved, 0u);
  EXPECT_LE(cases[0].Moved, 4u * 600);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Paragraphs);
    EXPECT_LE(c.Moved, cases[0].Moved + cases[0].Moved / 4);
    EXPECT_GE(c.Moved + c.Moved / 4, cases[0].Moved);
  }
}

TEST(ListResize, LinesFarDownAreWhereAFreshLayoutPutsThem) {
  constexpr int Paragraphs = 1200;
  TListNote fresh(Paragraphs, Paragraphs - 20, 380);
  const int32_t marker = fresh.ProbeItem - 4; // a marker far down
  ASSERT_EQ(fresh.D().ItemAt(marker)->StyleNo, StyleNoListMarker);
  const int32_t found = fresh.ProbeItem - 5; // a text item before it, for the selection
  struct TCase {
    const char *Name;
    int32_t ViewItem; // the item at the view's top when resized (-1: the start)
  } cases[] = {{"at the start", -1}, {"in the middle", 2 * Paragraphs / 2 + 1}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TListNote note(Paragraphs, Paragraphs - 20, 500);
    if (c.ViewItem >= 0) note.ScrollToItem(c.ViewItem, 40);
    note.Pane.SelectRange(found, 2, found, 6);
    const std::string selected = note.Pane.GetSelText();
    ASSERT_FALSE(selected.empty());
    for (const int width : {420, 460, 380}) {
      note.Pane.resize(width, 300);
      note.Pane.viewport()->repaint();
    }
    ASSERT_TRUE(note.Pane.FormatPending());
    if (c.ViewItem >= 0) {
      // The view keeps the item it showed at its top.
      EXPECT_EQ(note.LineOf(c.ViewItem).Top - note.D().GetVScrollOffset(), 40);
    }
    // Scrolled far down before the layout is done: drawn and hit as by the fresh viewer, the
    // selection too.
    fresh.Pane.SelectRange(found, 2, found, 6);
    fresh.ScrollToItem(marker, 60);
    note.ScrollToItem(marker, 60);
    const TRVDrawLineInfo &line = fresh.LineOf(marker);
    const QRect rect(0, 40, 380, 120);
    EXPECT_EQ(Pixels(note, rect), Pixels(fresh, rect));
    const int32_t x = line.Left + line.Width + 20, y = line.Top - fresh.D().GetVScrollOffset() + line.Height / 2;
    const int32_t hit = note.D().FindDrawItemAtPoint(x + note.D().GetHScrollOffset(), y + note.D().GetVScrollOffset());
    const int32_t hitFresh =
        fresh.D().FindDrawItemAtPoint(x + fresh.D().GetHScrollOffset(), y + fresh.D().GetVScrollOffset());
    ASSERT_GE(hit, 0);
    ASSERT_GE(hitFresh, 0);
    EXPECT_EQ(note.D().DrawLines[hit]->ItemNo, fresh.D().DrawLines[hitFresh]->ItemNo);
    EXPECT_EQ(note.D().DrawLines[hit]->Top - note.D().GetVScrollOffset(),
              fresh.D().DrawLines[hitFresh]->Top - fresh.D().GetVScrollOffset());
    EXPECT_EQ(note.Pane.GetSelText(), selected);
    // Done: every line and item where a layout at this width has them.
    note.RunSteps();
    ASSERT_FALSE(note.Pane.FormatPending());
    ExpectSameLines(note, fresh);
    // Find goes on from the selection to the same words.
    ASSERT_TRUE(note.D().FindText(true, false, false, WideToRawBytes(u"water"), false));
    ASSERT_TRUE(fresh.D().FindText(true, false, false, WideToRawBytes(u"water"), false));
    EXPECT_EQ(note.Pane.GetSelText(), fresh.Pane.GetSelText());
    int32_t sa = 0, so = 0, ea = 0, eo = 0, sb = 0, sob = 0, eb = 0, eob = 0;
    note.D().GetSelectionAsItems(sa, ea, so, eo, false);
    fresh.D().GetSelectionAsItems(sb, eb, sob, eob, false);
    EXPECT_EQ(std::make_pair(sa, so), std::make_pair(sb, sob));
    EXPECT_EQ(note.D().GetVScrollOffset(), fresh.D().GetVScrollOffset());
    fresh.Pane.Deselect();
  }
}

} // namespace
