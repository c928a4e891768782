// Embedded controls in the viewer: each shown control gets a widget of the viewport where the
// formatter placed it, the widget follows scrolling, the controls' actions reach the viewer's
// event, and a control's widget goes with the control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

// A control class of the test's own, shown as a label.
class TProbeControl : public TControl {
public:
  // Tests the widgets that the viewer makes for control items in its document. Each test registers
  // the probe class and a widget factory that turns probes into labels. It then builds a shown 300
  // x 200 pane, adds or loads a control item, and calls Format before it looks for a widget
  // through ControlHost. The tests check that the widget sits where formatting put the item and
  // follows scrolling, including past the 10000-pixel position limit. Control actions reach
  // OnControlAction with the item number, or -1 inside a table cell. Clearing the document raises
  // a destroy action and drops the control, and its widget is deleted later by deferred delete.
  TProbeControl(TPersistent * = nullptr) {}
  FM_CLASS_META
};

const TClassMeta &TProbeControl::StaticClassMeta() {
  // Built once, with TControl's meta as parent, so that a probe written to RVF reads back as a
  // TProbeControl, as the load tests check.
  static const TClassMeta M = TClassBuilder<TProbeControl>("TProbeControl", TControl::StaticClassMeta()).Build();
  return M;
}

void RegisterProbe() {
  RegisterClass(TProbeControl::StaticClassMeta());
  // The factory answers nullptr for any control that is not a probe, so only probes get a label.
  RVRegisterControlWidgetFactory("probe", [](TControl &C, QWidget *Parent) -> QWidget * {
    return dynamic_cast<TProbeControl *>(&C) ? new QLabel("probe", Parent) : nullptr;
  });
}

struct TPane {
  TRVStyle Style;
  TRichPane Pane;
  // The pane is shown and pending events run before any document is formatted, so the tests lay
  // out against a real viewport.
  TPane() {
    Pane.Style = &Style;
    Pane.resize(300, 200);
    Pane.show();
    QApplication::processEvents();
  }
  // Lines of text, the probe (W x H), then more lines.
  TProbeControl &AddProbe(int LinesBefore, int32_t W, int32_t H) {
    // Each line is one item, so the probe's item number equals LinesBefore; DrawItemOf(30) and
    // ItemAt(1) rely on that.
    TRichPaneRVData &d = Pane.RVData();
    for (int i = 0; i < LinesBefore; ++i) d.AddTextRaw("line " + std::to_string(i), 0, {}, 0);
    auto probe = std::make_unique<TProbeControl>();
    probe->SetWidth(W);
    probe->SetHeight(H);
    // The reference is taken before the move, because probe is empty once SetControl owns the
    // control.
    TProbeControl &ref = *probe;
    auto item = std::make_unique<TRVControlItemInfo>(&d);
    item->SetControl(std::move(probe), &d);
    d.AddItem("probe", std::move(item));
    for (int i = 0; i < 3; ++i) d.AddTextRaw("after " + std::to_string(i), 0, {}, 0);
    return ref;
  }
  const TRVDrawLineInfo &DrawItemOf(int32_t ItemNo) {
    TRichPaneRVData &d = Pane.RVData();
    // This takes the first draw line of the item and throws if the item was never formatted, so
    // call it only after Format.
    for (int32_t i = 0; i < d.DrawLines.Count(); ++i)
      if (d.DrawLines[i]->ItemNo == ItemNo) return *d.DrawLines[i];
    throw std::runtime_error("no draw item");
  }
};

} // namespace

TEST(EmbeddedControlWidgets, PlacedWhereFormattedAndMovedByScrolling) {
  RegisterProbe();
  TPane p;
  TProbeControl &probe = p.AddProbe(30, 50, 20);
  EXPECT_EQ(p.Pane.ControlHost().WidgetOf(probe), nullptr) << "no widget before the control is shown";
  p.Pane.Format();
  QWidget *w = p.Pane.ControlHost().WidgetOf(probe);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(qobject_cast<QLabel *>(w));
  EXPECT_EQ(w->parentWidget(), p.Pane.viewport());
  EXPECT_EQ(p.Pane.ControlHost().ControlOf(w), &probe);
  const TRVDrawLineInfo &di = p.DrawItemOf(30);
  // The widget starts 1 pixel right of and below the draw item because of the item's spacing.
  const int32_t x = di.Left + 1, y = di.Top + 1; // the item's spacing of 1
  EXPECT_EQ(w->geometry(), QRect(x, y, 50, 20));
  EXPECT_TRUE(w->isVisibleTo(p.Pane.viewport()));

  struct TCase {
    int32_t VPos, HPos;
  };
  // With a small step of 1, VPos counts pixels, so the shown y is y - VPos; the case y - 10 puts
  // the widget at 10, and y + 5 puts it at -5, partly above the viewport.
  p.Pane.SetVSmallStep(1);
  for (const TCase c : {TCase{40, 0}, TCase{y - 10, 0}, TCase{0, 0}, TCase{y + 5, 0}}) {
    p.Pane.ScrollToVPos(c.VPos);
    const int32_t shown = y - p.Pane.VPos;
    EXPECT_EQ(w->pos(), QPoint(x, shown)) << c.VPos;
    // The control takes its widget's place.
    EXPECT_EQ(probe.Left(), x);
    // The control's Tag and Top follow the scrolled widget position, not the document position.
    EXPECT_EQ(probe.Tag(), shown);
    EXPECT_EQ(probe.Top(), shown);
  }
  // Formatting again (a resize) places it from the document once more.
  p.Pane.resize(280, 200);
  QApplication::processEvents();
  EXPECT_EQ(w->y(), p.DrawItemOf(30).Top + 1 - p.Pane.VPos);
}

TEST(EmbeddedControlWidgets, FarDownWidgetsKeepTheirTruePlace) {
  RegisterProbe();
  TPane p;
  TProbeControl &probe = p.AddProbe(1200, 40, 10); // far beyond 10000 pixels
  p.Pane.Format();
  QWidget *w = p.Pane.ControlHost().WidgetOf(probe);
  ASSERT_NE(w, nullptr);
  const int32_t trueY = p.DrawItemOf(1200).Top + 1;
  ASSERT_GT(trueY, 10000);
  // The widget is held at y = 10000 while ChildTag and the control's Tag keep the true document y.
  EXPECT_EQ(w->y(), 10000);
  EXPECT_EQ(TRVScroller::ChildTag(w), trueY);
  EXPECT_EQ(probe.Tag(), trueY);
  p.Pane.ScrollToY(trueY - 50);
  // After ScrollToY, VPos counts small steps, so the shown y is the true y minus VPos times
  // VSmallStep.
  EXPECT_EQ(w->y(), trueY - p.Pane.VPos * p.Pane.VSmallStep());
  EXPECT_LT(w->y(), 200);
}

TEST(EmbeddedControlWidgets, ControlActionsReachTheEventAndWidgetsGoWithTheirControls) {
  RegisterProbe();
  std::string rvf;
  {
    TPane src;
    src.AddProbe(2, 30, 12);
    // Without rvfoSaveControlsBody the control itself is not written, and the load could not
    // recreate the probe.
    src.Pane.RVData().SetRVFOptions(src.Pane.RVData().GetRVFOptions() | rvfoSaveControlsBody);
    TMemoryStream s;
    ASSERT_TRUE(src.Pane.RVData().SaveRvf(s, false, nullptr, nullptr, clNone));
    rvf = s.ToString();
  }
  TPane p;
  struct TAction {
    int32_t Code, ItemNo;
    TControl *Control;
  };
  std::vector<TAction> actions;
  // The handler gets the control by reference to a pointer and records it. It also checks that the
  // host owns the control.
  p.Pane.OnControlAction = [&](int32_t Code, int32_t ItemNo, TControl *&C) {
    actions.push_back({Code, ItemNo, C});
    EXPECT_EQ(C->Parent(), &p.Pane.ControlHost()) << "the viewer is the control's parent";
  };
  TReadOnlyMemoryStream in(rvf);
  TColor color = clNone;
  ASSERT_TRUE(p.Pane.RVData().LoadRvf(in, color, nullptr, nullptr));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].Code, rvcaAfterRVFLoad);
  // The probe is item 2 because AddProbe wrote two lines before it.
  EXPECT_EQ(actions[0].ItemNo, 2);
  auto *probe = dynamic_cast<TProbeControl *>(actions[0].Control);
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(probe->Visible()) << "hidden until formatting places it";
  p.Pane.Format();
  QPointer<QWidget> w = p.Pane.ControlHost().WidgetOf(*probe);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->size(), QSize(30, 12));

  actions.clear();
  // Clear raises exactly one rvcaDestroy and empties the host, but the widget is only hidden until
  // deferred deletes run.
  p.Pane.Clear();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].Code, rvcaDestroy);
  EXPECT_EQ(p.Pane.ControlHost().ControlCount(), 0);
  ASSERT_TRUE(w) << "deleted once control returns to the event loop";
  EXPECT_FALSE(w->isVisible());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
}

// A widget that has the focus when its control goes (the document is cleared) gives the
// focus back to the viewer instead of passing it on through the half-deleted document.
TEST(EmbeddedControlWidgets, AFocusedWidgetGivesTheFocusBackWhenItsControlGoes) {
  RegisterProbe();
  TPane p;
  TProbeControl &probe = p.AddProbe(0, 50, 20);
  p.Pane.TabNavigation = rvtnTab;
  p.Pane.Format();
  QPointer<QWidget> w = p.Pane.ControlHost().WidgetOf(probe);
  ASSERT_TRUE(w);
  w->setFocusPolicy(Qt::StrongFocus);
  QApplication::setActiveWindow(&p.Pane);
  w->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(w->hasFocus());
  // Clearing while the probe's widget has focus must leave the focus on the pane.
  p.Pane.Clear();
  EXPECT_TRUE(p.Pane.hasFocus());
  EXPECT_EQ(p.Pane.RVData().ItemCount(), 0);
}

TEST(EmbeddedControlWidgets, HiddenControlItemsHideTheirWidgets) {
  RegisterProbe();
  TPane p;
  TProbeControl &probe = p.AddProbe(1, 20, 20);
  p.Pane.Format();
  QWidget *w = p.Pane.ControlHost().WidgetOf(probe);
  ASSERT_NE(w, nullptr);
  auto *item = static_cast<TRVControlItemInfo *>(p.Pane.RVData().ItemAt(1));
  // The item is hidden and formatted again; the widget stays in the host and is only made
  // invisible.
  item->Visible = false;
  p.Pane.Format();
  EXPECT_FALSE(w->isVisibleTo(p.Pane.viewport()));
}

TEST(EmbeddedControlWidgets, ControlsInTableCellsReachTheViewerThroughTheTable) {
  RegisterProbe();
  RegisterTableClasses();
  std::string rvf;
  {
    TRVStyle style;
    TRVRootData doc(&style);
    doc.SetRVFOptions(doc.GetRVFOptions() | rvfoSaveControlsBody);
    doc.AddTextRaw("before", 0, {}, 0);
    auto table = TRVTableItemInfo::CreateWithSize(1, 2, &doc);
    TRVTableCellData &cell = *table->GetCell(0, 1);
    cell.ClearDocument();
    auto probe = std::make_unique<TProbeControl>();
    probe->SetWidth(24);
    probe->SetHeight(12);
    auto item = std::make_unique<TRVControlItemInfo>(&cell);
    item->SetControl(std::move(probe), &cell);
    // The control is visible when written, yet no widget may exist until Format runs after the
    // read.
    item->Control->SetVisible(true); // written shown: the widget still waits for the whole read
    cell.AddItem("probe", std::move(item));
    doc.AddItem("", std::move(table));
    TMemoryStream s;
    ASSERT_TRUE(doc.SaveRvf(s, false, nullptr, nullptr, clNone));
    rvf = s.ToString();
  }
  TPane p;
  std::vector<std::pair<int32_t, TControl *>> actions;
  int widgetsDuringRead = 0;
  p.Pane.OnControlAction = [&](int32_t Code, int32_t ItemNo, TControl *&C) {
    if (Code != rvcaAfterRVFLoad) return;
    actions.push_back({ItemNo, C});
    widgetsDuringRead += p.Pane.ControlHost().WidgetOf(*C) != nullptr;
  };
  TReadOnlyMemoryStream in(rvf);
  TColor color = clNone;
  ASSERT_TRUE(p.Pane.RVData().LoadRvf(in, color, nullptr, nullptr));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_NE(dynamic_cast<TProbeControl *>(actions[0].second), nullptr);
  // Controls inside a cell report item number -1 during the read.
  EXPECT_EQ(actions[0].first, -1) << "the table is not in the document while it is read";
  EXPECT_EQ(widgetsDuringRead, 0);
  p.Pane.Format();
  QWidget *w = p.Pane.ControlHost().WidgetOf(*actions[0].second);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisibleTo(p.Pane.viewport()));
  const TRVDrawLineInfo &table = p.DrawItemOf(1);
  // The widget lies right of the table's left edge because the probe is in the second cell, and
  // vertically within the table's draw item.
  EXPECT_GT(w->x(), table.Left) << "in the second cell";
  EXPECT_GE(w->y(), table.Top);
  EXPECT_LT(w->y(), table.Top + table.Height);
}
