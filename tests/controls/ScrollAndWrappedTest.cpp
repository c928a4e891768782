// Tests of the scheme scroll bars, the wrapped standard controls' borders and corners, and
// middle-button panning.
#include <QImage>
#include <QMouseEvent>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "SchemeScope.h"
#include "controls/SchemeForm.h"
#include "controls/ZerbPanel.h"
#include "controls/ZerbScroll.h"
#include "controls/ZerbWrapped.h"
#include "platform/gfx/TestCanvas.h"

// Offsets from the press point pick the panning cursor. Small ones such as (5, 0) and (-7, 7) keep
// the all-directions cursor, 9 in both axes gives a diagonal, and a large offset in one axis gives
// that single direction.
TEST(Panning, CursorTable) {
  struct Case {
    int DX, DY;
    TPanCursor C;
  };
  const Case Cases[] = {{5, 0, pcMoveAll}, {-7, 7, pcMoveAll}, {9, -9, pcNE}, {9, 9, pcSE}, {9, 0, pcE},
                        {-9, -9, pcNW},    {-9, 9, pcSW},      {-9, 8, pcW},  {8, 0, pcS},  {0, -9, pcN},
                        {0, 9, pcS},       {8, -8, pcN},       {-8, 30, pcS}};
  // Streaming DX and DY names the failing row, since every case runs in one test.
  for (Case C : Cases) EXPECT_EQ(PanCursorFor(C.DX, C.DY), C.C) << C.DX << "," << C.DY;
}

// The result carries the new vertical value in x and the new horizontal value in y. The fourth and
// fifth arguments are the current vertical and horizontal positions.
TEST(Panning, StepTable) {
  // 30 below the press point with a step of 10: three steps down per tick.
  EXPECT_EQ(PanStep({10, 10}, {10, 40}, 10, 100, 0), QPoint(103, 0));
  // Division toward zero for negative distances; horizontal in pixels.
  EXPECT_EQ(PanStep({10, 10}, {-5, -15}, 10, 100, 50), QPoint(98, 35));
  // A step of 0 is expected to move by the raw distance: 1 + 7 = 8.
  EXPECT_EQ(PanStep({0, 0}, {0, 7}, 0, 1, 1), QPoint(8, 1));
}

// The panner lives in the memo, and a middle press on the viewport starts it. Step applies one
// tick of movement from the last mouse offset.
TEST(Panning, MiddleButtonPansUntilAnyRelease) {
  TzerbMemo Memo;
  Memo.resize(200, 100);
  QString Text;
  // There are 200 long lines with wrapping off, so both scroll bars have room to move 30 and 3.
  for (int I = 0; I < 200; ++I) Text += QString("line %1 with some more words to scroll sideways too\n").arg(I);
  Memo.setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo.setPlainText(Text);
  Memo.show();
  QWidget *VP = Memo.viewport();
  TzerbPanner &Pan = Memo.Panner();
  QTest::mousePress(VP, Qt::MiddleButton, {}, QPoint(50, 20));
  EXPECT_TRUE(Pan.Panning());
  // The move is sent with the middle button still held, 3 right and 30 below the press point at
  // (50, 20).
  QMouseEvent Move(QEvent::MouseMove, QPointF(53, 50), QPointF(53, 50), Qt::NoButton, Qt::MiddleButton, {});
  QApplication::sendEvent(VP, &Move);
  const int Before = Memo.verticalScrollBar()->value();
  Pan.Step();
  EXPECT_EQ(Memo.verticalScrollBar()->value(), Before + 30);
  EXPECT_EQ(Memo.horizontalScrollBar()->value(), 3);
  // Releasing the left button, not the middle one, must still end panning.
  QTest::mouseRelease(VP, Qt::LeftButton, {}, QPoint(53, 50));
  EXPECT_FALSE(Pan.Panning());
  Pan.Step(); // no longer moves
  EXPECT_EQ(Memo.verticalScrollBar()->value(), Before + 30);
}

// Each record of the test canvas is one edge line, so the pen colours list the rings in drawing
// order.
TEST(WrappedControls, BorderRingsTable) {
  TSchemeScope Scope(0xF5E6D6);
  struct Case {
    const char *Name;
    TWrapLook L;
    std::vector<TColor> Colours;
  };
  // Colours of the eight edge lines: outer TL, TL, BR, BR, inner TL, TL, BR, BR.
  const TColor Sh = 0xC5B6A6, Hi = 0xFFFFF6, Dk = 0xB5A696, Ba = 0xF5E6D6;
  // Only the list view draws a third ring, four lines in the colour passed to PaintWrappedBorder,
  // so the other looks ignore that argument.
  const Case Cases[] = {
      {"list box", ListBoxLook(), {Sh, Sh, Hi, Hi, Dk, Dk, Ba, Ba}},
      {"memo", MemoLook(), {Sh, Sh, Hi, Hi, Ba, Ba, Ba, Ba}},
      {"draw grid", DrawGridLook(), {Sh, Sh, Hi, Hi, Dk, Dk, Ba, Ba}},
      {"list view", ListViewLook(), {Sh, Sh, Hi, Hi, Dk, Dk, Ba, Ba, 0x123456, 0x123456, 0x123456, 0x123456}},
  };
  for (const Case &C : Cases) {
    TTestCanvas Canvas;
    PaintWrappedBorder(Canvas, Rect(0, 0, 30, 20), C.L, 0x123456);
    std::vector<TColor> Got;
    for (const auto &R : Canvas.Records()) Got.push_back(R.Pen.Color);
    EXPECT_EQ(Got, C.Colours) << C.Name;
    // The fifth record, the inner ring's first line, must start at (1, 17) in the 30 by 20
    // rectangle.
    EXPECT_EQ(Canvas.Records()[4].Points[0], (TPoint{1, 17})) << C.Name;
  }
}

// With a base of (40, 60, 120), the window colour adds 32 to each channel. The shadow subtracts
// 48, so 40 - 48 clamps to 0, and the dark shadow subtracts 64.
TEST(WrappedControls, ControlsPaintRingsCornerAndBackground) {
  TSchemeScope Scope(RGB(40, 60, 120));
  TzerbListBox List;
  List.resize(120, 80);
  for (int I = 0; I < 40; ++I) List.addItem(QString("Item %1 with a long text that needs a horizontal bar").arg(I));
  List.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  List.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  List.show();
  // The list box has taken the scheme's window colour as its palette's base.
  EXPECT_EQ(List.palette().color(QPalette::Base), QColor(72, 92, 152)); // scWindow
  EXPECT_TRUE(qobject_cast<TzerbScrollBar *>(List.verticalScrollBar()));
  QImage Img = List.grab().toImage();
  EXPECT_EQ(Img.pixelColor(0, 0), QColor(0, 12, 72));      // scBtnShadow
  EXPECT_EQ(Img.pixelColor(119, 79), QColor(72, 92, 152)); // scBtnHighlight
  EXPECT_EQ(Img.pixelColor(1, 1), QColor(0, 0, 56));       // sc3DDkShadow
  EXPECT_EQ(Img.pixelColor(118, 78), QColor(40, 60, 120)); // scBase

  TzerbDrawGrid Grid;
  Grid.setRowCount(50);
  Grid.setColumnCount(20);
  Grid.resize(150, 100);
  Grid.show();
  QImage G = Grid.grab().toImage();
  QScrollBar *V = Grid.verticalScrollBar(), *H = Grid.horizontalScrollBar();
  ASSERT_TRUE(V->isVisible() && H->isVisible());
  // Two pixels past the top-left of the two bars lands inside the corner square where they meet.
  const QPoint Corner(V->mapTo(&Grid, QPoint(0, 0)).x() + 2, H->mapTo(&Grid, QPoint(0, 0)).y() + 2);
  EXPECT_EQ(G.pixelColor(Corner), QColor(40, 60, 120)); // corner square in scBase
}

TEST(SchemeScrollBar, PaintsTheSchemeOrTheStyle) {
  // Fusion fixes the geometry, so the thumb rectangle can be asked of the same style that painted
  // it.
  std::unique_ptr<QStyle> Fusion(QStyleFactory::create("Fusion"));
  auto Make = [&](QScrollBar &B) {
    B.setStyle(Fusion.get());
    B.setRange(0, 100);
    B.setPageStep(50);
    B.resize(200, 16);
  };
  {
    TSchemeScope Scope(0xF5E6D6);
    TzerbScrollBar Bar(Qt::Horizontal);
    Make(Bar);
    QImage Img = Bar.grab().toImage();
    // The option copies the bar's range and page step, so subControlRect returns the thumb the bar
    // painted. With a range of 0 to 100 and a page of 50, the thumb covers half the track.
    QStyleOptionSlider Opt;
    Opt.initFrom(&Bar);
    Opt.orientation = Qt::Horizontal;
    Opt.maximum = 100;
    Opt.pageStep = 50;
    QRect Thumb = Fusion->subControlRect(QStyle::CC_ScrollBar, &Opt, QStyle::SC_ScrollBarSlider, &Bar);
    // A horizontal bar's handle runs top to bottom, highlight to face dark.
    EXPECT_EQ(Img.pixelColor(Thumb.center().x(), Thumb.top() + 2), QColor(246, 255, 255));
    EXPECT_EQ(Img.pixelColor(Thumb.center().x(), Thumb.bottom() - 2), QColor(182, 198, 213));
    // The face beyond the handle is scBase.
    EXPECT_EQ(Img.pixelColor(Thumb.right() + 3, 8), QColor(214, 230, 245));
    // Setting the style to nullptr detaches the bar from the Fusion style, which the unique_ptr
    // owns, not the bar.
    Bar.setStyle(nullptr);
  }
  {
    // On a clBtnFace base, the scheme bar must paint pixel for pixel like a plain QScrollBar,
    // leaving the look to the style.
    TSchemeScope Scope(clBtnFace);
    TzerbScrollBar Own(Qt::Horizontal);
    QScrollBar Plain(Qt::Horizontal);
    Make(Own);
    Make(Plain);
    EXPECT_TRUE(Own.grab().toImage() == Plain.grab().toImage());
    Own.setStyle(nullptr);
    Plain.setStyle(nullptr);
  }
}

// The control starts with no bars. A value of 3 turns both policies to as-needed, and the bars and
// the corner widget are the scheme's own types.
TEST(ScrollableControl, BarsAndCornerPanel) {
  TzerbScrollableControl C;
  EXPECT_EQ(C.ScrollBars(), 0);
  EXPECT_EQ(C.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  C.SetScrollBars(3);
  EXPECT_EQ(C.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(C.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_TRUE(qobject_cast<TzerbScrollBar *>(C.horizontalScrollBar()));
  EXPECT_TRUE(qobject_cast<TzerbPanel *>(C.cornerWidget()));
}
