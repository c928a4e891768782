// A long note of list paragraphs resized: placing what the document embeds costs the same
// whatever the number of list markers, and markers and controls far down are drawn and placed
// where their lines are once scrolled into view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <memory>
#include <string>

#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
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

} // namespace
