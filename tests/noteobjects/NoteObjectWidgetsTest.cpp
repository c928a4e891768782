// The note objects on screen (offscreen): the marker opens and closes its pop-up note, which
// keeps the user's size, reports links and closes when the marker's view is hidden; the hover
// timer hands the balloon over and takes it away when the pointer has gone; the nested
// document shows its text and reports links; the doodle pans with the mouse and its bars; the
// Flash box paints its placeholder; the viewer makes these widgets for the controls it holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "noteobjects/DoodleWidget.h"
#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/NoteObjectWidgets.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "platform/gfx/Colors.h"
#include "richdoc/model/CRVData.h"

namespace {

// Sixteen-pixel squares: image I is filled with colour 0xFF000000 + I.
struct TSquares : TCustomImageList {
  int32_t Width() const override { return 16; }
  int32_t Height() const override { return 16; }
  int32_t Count() const override { return 20; }
  void DrawEx(TCanvas &Canvas, int32_t Index, int32_t X, int32_t Y, TColor, TColor, uint32_t) override {
    Canvas.Brush() = TBrush{static_cast<TColor>(0x000010 * (Index + 1)), bsSolid};
    Canvas.FillRect(TRect{X, Y, X + 16, Y + 16});
  }
};

QWidget &Host() {
  static QWidget *host = [] {
    auto *w = new QWidget;
    w->resize(400, 300);
    w->show();
    // On a display server the window is mapped later: input sent before that is dropped.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }();
  return *host;
}

std::unique_ptr<TZerbRVAnnotate> Marker(TSquares &Images) {
  auto m = std::make_unique<TZerbRVAnnotate>();
  m->SetHeight(16);
  m->ImageIndexOpen = 2;
  m->LargeImages = &Images;
  m->LastWidth = 260;
  m->LastHeight = 140;
  m->SetTitleCaption("Title");
  m->Popup->Editor.Document().AddTextRaw("The annotation's own text.", 0, {}, 0);
  m->Popup->Editor.Changed();
  return m;
}

} // namespace

TEST(AnnotateWidget, ClickOpensThePopupNoteWhichKeepsTheUsersSize) {
  TSquares images;
  auto m = Marker(images);
  m->Popup->ReadOnly = true;
  std::vector<std::string> links;
  m->Popup->OnJump = [&](TCustomRVData &Doc, int32_t ItemNo) { links.push_back(Doc.ItemRawText(ItemNo)); };
  TAnnotateWidget w(*m, &Host());
  w.setGeometry(30, 40, 16, 16);
  w.show();
  // Closed icon 2, open icon 12.
  EXPECT_EQ(w.grab().toImage().pixel(8, 8), QColor(0x30, 0, 0).rgb());
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(m->PopupOpen);
  EXPECT_EQ(w.grab().toImage().pixel(8, 8), QColor(0xD0, 0, 0).rgb());
  TPopupNoteWindow *pop = w.PopupWindow();
  ASSERT_NE(pop, nullptr);
  ASSERT_TRUE(pop->isVisible());
  // A tool window of the note's window: above that window, never above the dialogs (an About
  // box, a message) that open over it.
  EXPECT_TRUE(pop->windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(pop->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(pop->size(), QSize(260, 140));
  EXPECT_EQ(pop->pos(), w.mapToGlobal(QPoint(0, 16))) << "at the marker's bottom-left corner";
  EXPECT_EQ(pop->TitleEdit().text(), "Title");
  EXPECT_TRUE(pop->TitleEdit().isReadOnly());
  EXPECT_EQ(pop->Editor().RVData().ItemCount(), 1);
  EXPECT_EQ(pop->Editor().RVData().ItemRawText(0), "The annotation's own text.");
  // A link of the pop-up's document is reported with its document and item.
  pop->Editor().OnLinkItem(pop->Editor().RVData(), 0);
  EXPECT_EQ(links, std::vector<std::string>{"The annotation's own text."});

  // The user resizes the window and closes it: the marker closes and keeps the size.
  pop->resize(300, 190);
  pop->close();
  EXPECT_FALSE(m->PopupOpen);
  EXPECT_FALSE(pop->isVisible());
  EXPECT_EQ(m->LastWidth, 300);
  EXPECT_EQ(m->LastHeight, 190);
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(pop->isVisible());
  EXPECT_EQ(pop->size(), QSize(300, 190));
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_FALSE(pop->isVisible());
}

// The pop-up's viewer asks the marker's owner for the image list of its bullets: answered,
// the bullet shows; unanswered, it is dropped.
TEST(AnnotateWidget, ThePopupNoteAsksForTheImageListOfItsBullets) {
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered);
    TSquares images;
    auto m = Marker(images);
    m->Popup->ReadOnly = true;
    m->Popup->Editor.LoadRvf("-8 1 3\r\n0 1 0 0 0 0\r\nWater \r\n-6 1 0 1 0 0 5 2\r\nb\r\n");
    std::vector<int32_t> asked;
    if (answered)
      m->Popup->OnRVFImageListNeeded = [&](int32_t Tag, TCustomImageList *&List) {
        asked.push_back(Tag);
        List = &images;
      };
    TAnnotateWidget w(*m, &Host());
    w.setGeometry(30, 40, 16, 16);
    w.show();
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
    TPopupNoteWindow *pop = w.PopupWindow();
    ASSERT_NE(pop, nullptr);
    TCustomRVData &doc = pop->Editor().RVData();
    EXPECT_EQ(doc.ItemCount(), answered ? 2 : 1);
    if (answered) {
      EXPECT_EQ(asked, std::vector<int32_t>{5});
      EXPECT_EQ(doc.ItemStyleNo(1), StyleNoBullet);
    }
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
  }
}

TEST(AnnotateWidget, HidingTheMarkersViewClosesItsPopupNote) {
  TSquares images;
  auto m = Marker(images);
  QWidget view(&Host()); // the viewer that shows the marker's document
  view.setGeometry(0, 0, 200, 100);
  view.show();
  TAnnotateWidget w(*m, &view);
  w.setGeometry(10, 10, 16, 16);
  w.show();
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
  TPopupNoteWindow *pop = w.PopupWindow();
  ASSERT_TRUE(pop->isVisible());
  pop->resize(280, 150);
  // The view goes (another panel takes the note area): the pop-up closes as if the user closed
  // it, and stays closed when the view comes back.
  view.hide();
  EXPECT_FALSE(pop->isVisible());
  EXPECT_FALSE(m->PopupOpen);
  EXPECT_EQ(m->LastWidth, 280);
  EXPECT_EQ(m->LastHeight, 150);
  view.show();
  EXPECT_FALSE(pop->isVisible());
  EXPECT_FALSE(m->PopupOpen);
  // A closed pop-up is left alone; the next click opens it with the kept size.
  view.hide();
  view.show();
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(pop->isVisible());
  EXPECT_EQ(pop->size(), QSize(280, 150));
  // The marker itself hidden by its document.
  w.hide();
  EXPECT_FALSE(pop->isVisible());
  EXPECT_FALSE(m->PopupOpen);
}

TEST(AnnotateWidget, TheTitleLineSetsTheCaptionWhenEditable) {
  TSquares images;
  auto m = Marker(images);
  TAnnotateWidget w(*m, &Host());
  w.setGeometry(0, 0, 16, 16);
  w.show();
  m->Click();
  TPopupNoteWindow *pop = w.PopupWindow();
  ASSERT_TRUE(pop->isVisible());
  EXPECT_FALSE(pop->TitleEdit().isReadOnly());
  pop->TitleEdit().selectAll();
  QTest::keyClicks(&pop->TitleEdit(), "New");
  EXPECT_EQ(m->TitleCaption(), "New");
}

TEST(AnnotateWidget, HoverTimerHandsTheBalloonOverAndTakesItAway) {
  TSquares images;
  auto a = Marker(images), b = Marker(images);
  TAnnotateWidget wa(*a, &Host()), wb(*b, &Host());
  // The second marker above and left of the first, where the first one's balloon (a window of
  // its own, which would take the pointer on a display server) does not cover it.
  wa.setGeometry(300, 250, 16, 16);
  wb.setGeometry(10, 10, 16, 16);
  wa.show();
  wb.show();
  QWidget *under = &wa;
  TAnnotateWidget::WidgetUnderPointer = [&] { return under; };

  // On a display server a simulated move may arrive through the server, after the call.
  auto arrived = [](const bool &Hovered) {
    for (int i = 0; i < 100 && !Hovered; ++i) QTest::qWait(10);
    return Hovered;
  };
  QTest::mouseMove(&wa, QPoint(5, 5));
  EXPECT_TRUE(arrived(a->Hovered));
  EXPECT_EQ(TZerbRVAnnotate::HoverMarker(), a.get());
  EXPECT_TRUE(TAnnotateWidget::HoverTimer().isActive());
  EXPECT_EQ(TAnnotateWidget::HoverTimer().interval(), 125);
  ASSERT_NE(wa.BalloonWindow(), nullptr);
  EXPECT_TRUE(wa.BalloonWindow()->isVisible());

  // Still under the pointer: a tick changes nothing.
  TAnnotateWidget::HoverTick();
  EXPECT_TRUE(a->Hovered);

  // Straight onto the other marker: the first one's balloon goes first.
  under = &wb;
  QTest::mouseMove(&wb, QPoint(5, 5));
  EXPECT_TRUE(arrived(b->Hovered));
  EXPECT_FALSE(a->Hovered);
  EXPECT_FALSE(wa.BalloonWindow()->isVisible());
  EXPECT_TRUE(b->Hovered);
  EXPECT_TRUE(wb.BalloonWindow()->isVisible());

  // The pointer leaves: the running timer notices within a tick or two.
  under = nullptr;
  for (int i = 0; i < 40 && b->Hovered; ++i) QTest::qWait(25);
  EXPECT_FALSE(b->Hovered);
  EXPECT_FALSE(wb.BalloonWindow()->isVisible());
  EXPECT_FALSE(TAnnotateWidget::HoverTimer().isActive());
  EXPECT_EQ(TZerbRVAnnotate::HoverMarker(), nullptr);
  TAnnotateWidget::WidgetUnderPointer = nullptr;
}

TEST(AnnotateWidget, AGoneMarkerLeavesTheWidgetInert) {
  TSquares images;
  auto m = Marker(images);
  auto w = std::make_unique<TAnnotateWidget>(*m, &Host());
  w->setGeometry(0, 0, 16, 16);
  w->show();
  m->Click();
  ASSERT_TRUE(w->PopupWindow()->isVisible());
  w->ControlGone();
  m.reset();
  EXPECT_FALSE(w->PopupWindow()->isVisible());
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(4, 4));
  QTest::mouseMove(w.get(), QPoint(3, 3));
  w->grab();
}

TEST(NestedDocumentWidget, ShowsItsDocumentAndReportsLinks) {
  TZerbRVE control;
  control.SetWidth(200);
  control.SetHeight(80);
  control.Document().AddTextRaw("first", 0, {}, 0);
  control.Document().AddTextRaw("second", 0, {}, 0);
  control.Doc().Changed();
  std::vector<std::string> links;
  control.OnJump = [&](TCustomRVData &Doc, int32_t ItemNo) { links.push_back(Doc.ItemRawText(ItemNo)); };
  TNestedDocumentWidget w(control, &Host());
  w.show();
  EXPECT_EQ(w.size(), QSize(200, 80));
  ASSERT_EQ(w.RVData().ItemCount(), 2);
  EXPECT_EQ(w.RVData().ItemRawText(1), "second");
  EXPECT_GT(w.RVData().DocHeight, 0) << "formatted";
  w.OnLinkItem(w.RVData(), 1);
  EXPECT_EQ(links, std::vector<std::string>{"second"});
  w.ControlGone();
  w.OnLinkItem(w.RVData(), 0);
  EXPECT_EQ(links.size(), 1u);
}

TEST(DoodleWidget, DraggingAndTheBarsPanThePicture) {
  TZerbPaint control;
  control.SetWidth(100);
  control.SetHeight(60);
  control.Bitmap().SetSize(300, 60);
  control.Bitmap().Clear(0xFF2040A0u);
  QWidget *made = MakeDoodleWidget(control, &Host());
  ASSERT_NE(made, nullptr);
  auto *w = static_cast<TDoodleWidget *>(made);
  w->show();
  QApplication::processEvents();
  // Wider than the box: a horizontal bar with the box width as its page; no vertical bar.
  EXPECT_TRUE(w->HorzBar().isVisible());
  EXPECT_FALSE(w->VertBar().isVisible());
  EXPECT_EQ(w->HorzBar().pageStep(), 100);
  const int32_t start = control.ScrollX;
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(50, 20));
  QTest::mouseMove(w, QPoint(30, 20));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(control.ScrollX, start + 20);
  EXPECT_EQ(w->HorzBar().value(), start + 20) << "the bar follows the drag";
  w->HorzBar().triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(control.ScrollX, start + 28);
  w->HorzBar().triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(control.ScrollX, start - 4);
  QApplication::processEvents();
  EXPECT_EQ(w->HorzBar().value(), std::max(0, start - 4));
  // The picture is drawn where the canvas says.
  EXPECT_EQ(w->grab().toImage().pixel(10, 10), QColor(0x20, 0x40, 0xA0).rgb());
  EXPECT_EQ(MakeDoodleWidget(*std::make_unique<TZerbFlashInner>(), &Host()), nullptr);
  w->ControlGone();
  w->grab();
  delete w;
}

TEST(FlashWidget, PaintsThePlaceholder) {
  TZerbFlashInner control;
  control.SetWidth(200);
  control.SetHeight(40);
  control.MovieStream.WriteBytes(std::string(3000, 'x'));
  TFlashWidget w(control, &Host());
  w.resize(200, 40);
  w.show();
  const QImage img = w.grab().toImage();
  EXPECT_EQ(img.pixel(100, 2), plat::TColorToQColor(clBtnFace).rgb());
  EXPECT_EQ(img.pixel(0, 0), plat::TColorToQColor(clBtnShadow).rgb());
}

TEST(NoteObjectWidgets, TheViewerMakesTheWidgetOfEachNoteObject) {
  RegisterNoteObjectClasses();
  RegisterNoteObjectWidgets();
  TRVStyle style;
  TRichPane pane(&Host());
  pane.Style = &style;
  pane.resize(380, 280);
  pane.show();
  TSquares images;
  std::vector<TControl *> controls;
  auto add = [&](std::unique_ptr<TControl> C) {
    C->SetWidth(std::max(C->Width(), 40));
    C->SetHeight(std::max(C->Height(), 16));
    controls.push_back(C.get());
    auto item = std::make_unique<TRVControlItemInfo>(&pane.RVData());
    item->SetControl(std::move(C), &pane.RVData());
    pane.RVData().AddItem("", std::move(item));
  };
  add(Marker(images));
  add(std::make_unique<TZerbRVE>());
  add(std::make_unique<TZerbPaint>());
  add(std::make_unique<TZerbFlashInner>());
  pane.Format();
  EXPECT_TRUE(dynamic_cast<TAnnotateWidget *>(pane.ControlHost().WidgetOf(*controls[0])));
  EXPECT_TRUE(dynamic_cast<TNestedDocumentWidget *>(pane.ControlHost().WidgetOf(*controls[1])));
  EXPECT_TRUE(dynamic_cast<TDoodleWidget *>(pane.ControlHost().WidgetOf(*controls[2])));
  EXPECT_TRUE(dynamic_cast<TFlashWidget *>(pane.ControlHost().WidgetOf(*controls[3])));
  // Clearing the document while the pop-up is open takes the windows away safely.
  static_cast<TZerbRVAnnotate *>(controls[0])->Click();
  pane.Clear();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(pane.ControlHost().ControlCount(), 0);
}
