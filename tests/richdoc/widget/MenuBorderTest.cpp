// The viewer's context menu path, its border styles and theme, window re-creation and the
// palette of palette-based displays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "richdoc/model/RVItem.h"
#include "richdoc/widget/RichPane.h"

namespace {

// A parent that records the context-menu requests that reach it.
class TMenuParent : public QWidget {
public:
  std::vector<std::string> *Log = nullptr;

protected:
  void contextMenuEvent(QContextMenuEvent *E) override {
    Log->push_back("parent menu");
    E->accept();
  }
};

struct TMenuPane {
  std::vector<std::string> Log;
  TRVStyle Style; // outlives the pane, which the parent deletes
  TMenuParent Parent;
  TRichPane *Pane = new TRichPane(&Parent);
  TMenuPane() {
    Parent.Log = &Log;
    auto *layout = new QVBoxLayout(&Parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pane);
    Pane->Style = &Style;
    Parent.resize(300, 200);
    Pane->RVData().AddTextRaw("Compost heaps need air", 0, {}, 0);
    Parent.show();
    QApplication::processEvents();
    Pane->Format();
    Pane->OnRVMouseUp = [this](TRVMouseButton B, uint32_t, int32_t Item, int32_t, int32_t) {
      Log.push_back("mouseup " + std::to_string(B) + " item " + std::to_string(Item));
    };
    Pane->OnRVRightClick = [this](const std::string &W, int32_t, int32_t, int32_t) {
      Log.push_back("rightclick " + W);
    };
    QObject::connect(Pane, &QWidget::customContextMenuRequested, [this](const QPoint &P) {
      Log.push_back("menu " + std::to_string(P.x()) + "," + std::to_string(P.y()));
    });
  }
  QPoint OnFirstWord() {
    const TRVDrawLineInfo &d = *Pane->RVData().DrawLines[0];
    return QPoint(d.Left + 3, d.Top + 3);
  }
};

TEST(ViewerMenu, RightReleaseShowsTheMenuLastAndOnlyOnce) {
  TMenuPane m;
  m.Pane->setContextMenuPolicy(Qt::CustomContextMenu);
  const QPoint at = m.OnFirstWord();
  // The press brings no menu (a request the window system makes with the mouse is dropped).
  QTest::mousePress(m.Pane->viewport(), Qt::RightButton, Qt::NoModifier, at);
  QContextMenuEvent systemRequest(QContextMenuEvent::Mouse, at, m.Pane->viewport()->mapToGlobal(at));
  QApplication::sendEvent(m.Pane->viewport(), &systemRequest);
  EXPECT_TRUE(m.Log.empty());
  QTest::mouseRelease(m.Pane->viewport(), Qt::RightButton, Qt::NoModifier, at);
  EXPECT_EQ(m.Log, (std::vector<std::string>{"mouseup 1 item 0", "rightclick Compost",
                                             "menu " + std::to_string(at.x()) + "," + std::to_string(at.y())}));
  // The left button brings none.
  m.Log.clear();
  QTest::mouseClick(m.Pane->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(m.Log, (std::vector<std::string>{"mouseup 0 item 0"}));
  // The menu key asks the control itself.
  m.Log.clear();
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(10, 10), m.Pane->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(m.Pane, &key);
  EXPECT_EQ(m.Log, (std::vector<std::string>{"menu 10,10"}));
}

TEST(ViewerMenu, WithoutAMenuOfItsOwnTheRequestGoesToTheParents) {
  TMenuPane m;
  const QPoint at = m.OnFirstWord();
  QTest::mouseClick(m.Pane->viewport(), Qt::RightButton, Qt::NoModifier, at);
  EXPECT_EQ(m.Log.back(), "parent menu");
  // Without a style sheet there is no menu on release.
  m.Log.clear();
  m.Pane->Style = nullptr;
  QTest::mouseClick(m.Pane->viewport(), Qt::RightButton, Qt::NoModifier, at);
  EXPECT_TRUE(m.Log.empty());
  // A request coming up from a child control under the pointer takes the usual way.
  m.Pane->Style = &m.Style;
  auto *child = new QLabel("box", m.Pane->viewport());
  m.Pane->PlaceChild(child, 150, 100);
  child->show();
  QContextMenuEvent fromChild(QContextMenuEvent::Mouse, QPoint(2, 2), child->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(child, &fromChild);
  EXPECT_EQ(m.Log, (std::vector<std::string>{"parent menu"}));
}

TEST(ViewerBorder, StylesThemesAndWindowRecreation) {
  TRVScroller bare;
  EXPECT_EQ(bare.BorderStyle(), bsNone);
  EXPECT_EQ(bare.frameWidth(), 0);
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(240, 120);
  EXPECT_EQ(pane.BorderStyle(), bsSingle);
  EXPECT_TRUE(pane.UseXPThemes());
  EXPECT_EQ(pane.frameShape(), QFrame::StyledPanel);
  pane.show();
  for (int i = 0; i < 40; ++i) pane.RVData().AddTextRaw("Line " + std::to_string(i), 0, {}, 0);
  pane.SetVSmallStep(1);
  pane.Format();
  pane.ScrollToVPos(150);
  ASSERT_EQ(pane.VPos, 150);
  // Without themes: a sunken edge of two pixels.
  pane.SetUseXPThemes(false);
  EXPECT_FALSE(pane.Themed());
  EXPECT_EQ(pane.frameShape(), QFrame::WinPanel);
  EXPECT_EQ(pane.frameWidth(), 2);
  EXPECT_EQ(pane.VSmallStep(), 1); // no new window for the theme
  // A new border style makes a new window: the unit is 10 again, a viewer holding a document
  // keeps its place (within the new range) and lays the document out again.
  pane.SetBorderStyle(bsNone);
  EXPECT_EQ(pane.frameWidth(), 0);
  EXPECT_EQ(pane.viewport()->width(),
            pane.width() - (pane.verticalScrollBar()->isVisible() ? pane.verticalScrollBar()->width() : 0));
  EXPECT_EQ(pane.VSmallStep(), 10);
  EXPECT_EQ(pane.VPos, std::min(150, pane.GetMaxVPos()));
  EXPECT_GT(pane.VPos, 0);
  pane.SetBorderStyle(bsSingle);
  EXPECT_EQ(pane.frameShape(), QFrame::WinPanel);
  // An empty viewer and a bare scroller start at the top.
  pane.Clear();
  pane.SetBorderStyle(bsNone);
  EXPECT_EQ(pane.VPos, 0);
  if (const char *keep = std::getenv("FM_KEEP_GRABS")) {
    pane.SetBorderStyle(bsSingle);
    pane.RVData().AddTextRaw("Framed", 0, {}, 0);
    pane.Format();
    pane.grab().save(QString::fromLocal8Bit(keep) + "/viewer-border.png");
  }
}

// A scroller on a display of 256 colours.
class TPaletteScroller : public TRichPane {
public:
  bool PaletteDisplay = true;
  bool IsPaletteDisplay() const override { return PaletteDisplay; }
};

TEST(ViewerPalette, ColourCubeKeptOnlyForPaletteDisplays) {
  const std::vector<uint8_t> cube = TRVScroller::BuildColorCube();
  ASSERT_EQ(cube.size(), 4u + 4 * 216);
  EXPECT_EQ(cube[0] | cube[1] << 8, 0x300);
  EXPECT_EQ(cube[2] | cube[3] << 8, 216);
  struct TCase {
    int Entry, R, G, B;
  };
  for (const TCase &c : {TCase{0, 0, 0, 0}, TCase{1, 51, 0, 0}, TCase{6, 0, 51, 0}, TCase{36, 0, 0, 51},
                         TCase{215, 255, 255, 255}, TCase{43, 51, 51, 51}}) {
    const uint8_t *e = &cube[4 + 4 * c.Entry];
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{c.R, c.G, c.B, 0})) << c.Entry;
  }
  TPaletteScroller s;
  EXPECT_EQ(s.DoInPaletteMode(), rvpaCreateCopies);
  EXPECT_EQ(s.RVData().GetLogPalette(), nullptr); // not built before the first palette step
  s.UpdatePalette();
  ASSERT_NE(s.RVData().GetLogPalette(), nullptr);
  EXPECT_EQ(std::memcmp(s.RVData().GetLogPalette(), cube.data(), cube.size()), 0);
  s.SetDoInPaletteMode(rvpaDoNothing);
  EXPECT_EQ(s.RVData().GetLogPalette(), nullptr);
  EXPECT_EQ(s.RVData().GetDoInPaletteMode(), rvpaDoNothing);
  s.SetDoInPaletteMode(rvpaCreateCopies);
  EXPECT_NE(s.RVData().GetLogPalette(), nullptr);
  s.PaletteDisplay = false;
  s.UpdatePalette();
  EXPECT_EQ(s.RVData().GetLogPalette(), nullptr);
}

} // namespace
