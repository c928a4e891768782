// Tests of the themed panel, bevel and edit: their colours, borders, captions and the edit's
// value properties.
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "SchemeScope.h"
#include "controls/SchemeForm.h"
#include "controls/ZerbBevel.h"
#include "controls/ZerbEdit.h"
#include "controls/ZerbPanel.h"
#include "controls/ZerbSimple.h"
#include "platform/gfx/TestCanvas.h"

namespace {
// Only line records are kept, each cut at ",1,solid" so the expectations leave out pen width and
// style. If that text is absent, find gives npos and the whole string stays.
std::vector<std::string> LinesOnly(const TTestCanvas &C) {
  std::vector<std::string> Out;
  for (const auto &R : C.Records())
    if (R.Op == TCanvasOp::Line) {
      std::string S = R.ToString();
      Out.push_back(S.substr(0, S.find(",1,solid")));
    }
  return Out;
}
} // namespace

// For RGB(40, 60, 120) the TColor reads 783C28. A lowered outer bevel draws 480C00 (120 - 48 = 72,
// 60 - 48 = 12, and 40 - 48 clamped to 0) on the top-left, then B87C68 (each channel plus 64) on
// the bottom-right. The bvSpace inner ring is drawn in the panel colour itself.
TEST(ZerbPanel, BevelColoursFollowThePanelColour) {
  struct Case {
    TColor Color;
    TBevelCut Outer, Inner;
    std::vector<std::string> Lines;
  };
  const Case Cases[] = {
      // Raised on the default base: +64 clamps to white, -48 gives (166, 182, 197).
      {0xF5E6D6,
       bvRaised,
       bvNone,
       {"line 0,8-0,0 pen=FFFFFF", "line 0,0-19,0 pen=FFFFFF", "line 19,0-19,9 pen=C5B6A6",
        "line 19,9--1,9 pen=C5B6A6"}},
      {RGB(40, 60, 120),
       bvLowered,
       bvSpace,
       {"line 0,8-0,0 pen=480C00", "line 0,0-19,0 pen=480C00", "line 19,0-19,9 pen=B87C68", "line 19,9--1,9 pen=B87C68",
        "line 1,7-1,1 pen=783C28", "line 1,1-18,1 pen=783C28", "line 18,1-18,8 pen=783C28",
        "line 18,8-0,8 pen=783C28"}},
      {0xF5E6D6, bvNone, bvNone, {}},
  };
  for (const Case &C : Cases) {
    TzerbPanel Panel;
    Panel.SetColor(C.Color);
    Panel.SetBevelOuter(C.Outer);
    Panel.SetBevelInner(C.Inner);
    TTestCanvas Canvas;
    Panel.Paint(Canvas, Rect(0, 0, 20, 10));
    EXPECT_EQ(LinesOnly(Canvas), C.Lines);
    // The fill is the last record, so the background is painted after all bevel lines.
    const TCanvasRecord &Fill = Canvas.Records().back();
    EXPECT_EQ(Fill.Op, TCanvasOp::FillRect);
    EXPECT_EQ(Fill.Brush.Color, C.Color);
    // Each drawn bevel insets the fill by one pixel. A raised outer bevel with no inner one gives
    // Rect(1, 1, 19, 9), and two bevels give Rect(2, 2, 18, 8).
    const int In = (C.Outer != bvNone) + (C.Inner != bvNone);
    EXPECT_EQ(Fill.Rect, Rect(In, In, 20 - In, 10 - In));
  }
}

// A new panel on a scheme form is 100 by 90 and takes the form's colour.
TEST(ZerbPanel, ParentColourAndBorderRing) {
  TSchemeScope Scope(0xF5E6D6);
  QWidget Form;
  ApplySchemeToForm(&Form);
  TzerbPanel *Panel = new TzerbPanel(&Form);
  EXPECT_EQ(Panel->width(), 100);
  EXPECT_EQ(Panel->height(), 90);
  EXPECT_EQ(Panel->Color(), static_cast<TColor>(0xF5E6D6));
  Panel->SetBorderStyle(true);
  Panel->SetBevelOuter(bvNone);
  // With a border and no outer bevel, the client area is inset by 2 on each side.
  EXPECT_EQ(Panel->ClientRect(), Rect(2, 2, 98, 88));
  QImage Img = Panel->grab().toImage();
  // (214, 230, 245) minus 48 gives (166, 182, 197). The inner pixel at (1, 1) already has the base
  // colour.
  EXPECT_EQ(Img.pixelColor(0, 0), QColor(166, 182, 197));   // shift -48
  EXPECT_EQ(Img.pixelColor(99, 89), QColor(246, 255, 255)); // shift +32
  EXPECT_EQ(Img.pixelColor(1, 1), QColor(214, 230, 245));
  EXPECT_EQ(Img.pixelColor(50, 45), QColor(214, 230, 245));
}

// A disabled caption is drawn twice: first in the highlight colour, one pixel down and right, then
// in grey text on top of it.
TEST(ZerbPanel, DisabledCaptionIsEmbossed) {
  TzerbPanel Panel;
  Panel.SetCaption("Hi");
  Panel.SetBevelOuter(bvNone);
  TTestCanvas Enabled;
  Panel.Paint(Enabled, Rect(0, 0, 100, 30));
  std::vector<const TCanvasRecord *> Texts;
  for (const auto &R : Enabled.Records())
    if (R.Op == TCanvasOp::Text) Texts.push_back(&R);
  ASSERT_EQ(Texts.size(), 1u);

  Panel.setEnabled(false);
  TTestCanvas Disabled;
  Panel.Paint(Disabled, Rect(0, 0, 100, 30));
  Texts.clear();
  for (const auto &R : Disabled.Records())
    if (R.Op == TCanvasOp::Text) Texts.push_back(&R);
  ASSERT_EQ(Texts.size(), 2u);
  EXPECT_EQ(Texts[0]->Font.Color(), clBtnHighlight);
  EXPECT_EQ(Texts[1]->Font.Color(), clGrayText);
  EXPECT_EQ(Texts[0]->Rect.Left, Texts[1]->Rect.Left + 1);
  EXPECT_EQ(Texts[0]->Rect.Top, Texts[1]->Rect.Top + 1);
  // Vertically centred in the 30-pixel client area.
  const int H = Texts[1]->Rect.Height();
  // For example, a text height of 16 gives a top of (30 - 16) / 2 = 7.
  EXPECT_EQ(Texts[1]->Rect.Top, (30 - H) / 2);
}

// Shadow and highlight are the base minus 48 and plus 32. A lowered box puts the shadow on the
// top-left. A frame draws a highlight ring offset by one, then a shadow ring over it. Single-line
// shapes draw two lines, and a spacer draws none.
TEST(ZerbBevel, ShapesDrawTheirLines) {
  TSchemeScope Scope(0xF5E6D6); // shadow C5B6A6, highlight FFFFF6
  struct Case {
    TBevelStyle Style;
    TBevelShape Shape;
    std::vector<std::string> Lines;
  };
  const Case Cases[] = {
      {bsLowered,
       bsBox,
       {"line 0,9-0,0 pen=C5B6A6", "line 0,0-19,0 pen=C5B6A6", "line 19,0-19,9 pen=FFFFF6",
        "line 19,9-0,9 pen=FFFFF6"}},
      {bsLowered,
       bsFrame,
       {"line 1,9-1,1 pen=FFFFF6", "line 1,1-19,1 pen=FFFFF6", "line 19,1-19,9 pen=FFFFF6", "line 19,9-1,9 pen=FFFFF6",
        "line 0,8-0,0 pen=C5B6A6", "line 0,0-18,0 pen=C5B6A6", "line 18,0-18,8 pen=C5B6A6",
        "line 18,8-0,8 pen=C5B6A6"}},
      {bsRaised, bsTopLine, {"line 0,0-20,0 pen=FFFFF6", "line 0,1-20,1 pen=C5B6A6"}},
      {bsLowered, bsBottomLine, {"line 0,8-20,8 pen=C5B6A6", "line 0,9-20,9 pen=FFFFF6"}},
      {bsLowered, bsLeftLine, {"line 0,0-0,10 pen=C5B6A6", "line 1,0-1,10 pen=FFFFF6"}},
      {bsRaised, bsRightLine, {"line 18,0-18,10 pen=FFFFF6", "line 19,0-19,10 pen=C5B6A6"}},
      {bsLowered, bsSpacer, {}},
  };
  for (const Case &C : Cases) {
    TzerbBevel Bevel;
    // A new bevel is 50 wide, but Paint is given its own 20 by 10 size.
    EXPECT_EQ(Bevel.width(), 50);
    Bevel.SetStyle(C.Style);
    Bevel.SetShape(C.Shape);
    TTestCanvas Canvas;
    Bevel.Paint(Canvas, 20, 10);
    EXPECT_EQ(LinesOnly(Canvas), C.Lines) << int(C.Shape);
  }
}

// With no style set, the frame is drawn lowered. At (18, 8) the shadow ring, drawn second, covers
// the highlight ring.
TEST(ZerbBevel, LoweredFrameIsAGroove) {
  TSchemeScope Scope(0xF5E6D6);
  TzerbBevel Bevel;
  Bevel.SetShape(bsFrame);
  Bevel.resize(20, 10);
  QImage Img = Bevel.grab().toImage();
  EXPECT_EQ(Img.pixelColor(0, 0), QColor(166, 182, 197));  // dark outer, up-left
  EXPECT_EQ(Img.pixelColor(1, 1), QColor(246, 255, 255));  // light line inside the dark one
  EXPECT_EQ(Img.pixelColor(18, 8), QColor(166, 182, 197)); // dark line over the light one
  EXPECT_EQ(Img.pixelColor(19, 9), QColor(246, 255, 255)); // light inner, down-right
  EXPECT_EQ(Img.pixelColor(1, 9), QColor(246, 255, 255));
}

// The edit's border is a shadow and highlight outer ring around a base-colour inner ring. Its
// interior has the window colour, 32 above the base.
TEST(ZerbEdit, WindowColourBorderAndEnter) {
  TSchemeScope Scope(RGB(40, 60, 120));
  TzerbEdit Edit;
  Edit.resize(80, 24);
  EXPECT_EQ(Edit.palette().color(QPalette::Base), QColor(72, 92, 152)); // scWindow of a dark base
  QImage Img = Edit.grab().toImage();
  EXPECT_EQ(Img.pixelColor(0, 0), QColor(0, 12, 72));     // scBtnShadow
  EXPECT_EQ(Img.pixelColor(79, 23), QColor(72, 92, 152)); // scBtnHighlight
  EXPECT_EQ(Img.pixelColor(1, 1), QColor(40, 60, 120));   // scBase inner ring
  EXPECT_EQ(Img.pixelColor(40, 12), QColor(72, 92, 152));

  Edit.setText("ab");
  QSignalSpy Returns(&Edit, &QLineEdit::returnPressed);
  // Return leaves the text unchanged and still emits returnPressed once.
  QTest::keyClick(&Edit, Qt::Key_Return);
  EXPECT_EQ(Edit.text(), QString("ab"));
  EXPECT_EQ(Returns.count(), 1); // key handlers still see Enter
}

TEST(ZerbEdit, ValueProperties) {
  TzerbEdit Edit;
  struct Case {
    const char *Text;
    int32_t Value;
  };
  // The expected values are: leading spaces are skipped, "$1F" reads as hex 31, and text that is
  // empty, malformed or beyond int32 gives 0.
  for (Case C : {Case{"12", 12}, Case{"12a", 0}, Case{"  -7", -7}, Case{"$1F", 31}, Case{"", 0}, Case{"99999999999", 0},
                 Case{"x", 0}}) {
    Edit.setText(C.Text);
    EXPECT_EQ(Edit.asinteger(), C.Value) << C.Text;
  }
  Edit.setText("5");
  QSignalSpy Changes(&Edit, &QLineEdit::textChanged);
  // Setting the value the edit already shows, as a number or as a string, emits no textChanged; a
  // different value emits it once.
  Edit.setAsinteger(5);
  Edit.setAsstring("5");
  EXPECT_EQ(Changes.count(), 0);
  Edit.setAsinteger(6);
  EXPECT_EQ(Edit.text(), QString("6"));
  EXPECT_EQ(Changes.count(), 1);
}

// Losing focus clears the selection, but a read-only edit keeps it.
TEST(ZerbEdit, LeavingClearsTheSelectionUnlessReadOnly) {
  TzerbEdit Edit;
  Edit.setText("hello");
  Edit.selectAll();
  QFocusEvent Out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(&Edit, &Out);
  EXPECT_FALSE(Edit.hasSelectedText());
  Edit.setReadOnly(true);
  Edit.selectAll();
  QApplication::sendEvent(&Edit, &Out);
  EXPECT_TRUE(Edit.hasSelectedText());
}

TEST(ZerbSimple, NamedSubclasses) {
  TzerbLabel L("a");
  TzerbButton B("b");
  TzerbCheckBox C("c");
  // className reports each subclass's own name, so each one has its own meta-object rather than
  // its Qt base's.
  EXPECT_STREQ(L.metaObject()->className(), "TzerbLabel");
  EXPECT_STREQ(B.metaObject()->className(), "TzerbButton");
  EXPECT_STREQ(C.metaObject()->className(), "TzerbCheckBox");
}
