// The viewer control offscreen: scroll units, alignment, wheel and keys, child widgets far
// down, event order, and the sample documents painted, clicked, selected and copied.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/widget/RichPane.h"

namespace {

// A shown viewer of a given client size holding Style.
struct TPane {
  // The pane keeps a pointer to this style sheet, so it is declared before Pane: it is built first
  // and destroyed after the pane that points at it.
  TRVStyle Style;
  TRichPane Pane;
  // The style pointer is set before the pane is sized and shown, so the first layout and paint
  // already have a style sheet. processEvents then delivers the show and resize events, so
  // viewport sizes read by the tests are final.
  explicit TPane(int W = 300, int H = 200) {
    Pane.Style = &Style;
    Pane.resize(W, H);
    Pane.show();
    QApplication::processEvents();
  }
  // Adds a raw text item with the given text style and paragraph style numbers. The tests call
  // Pane.Format() after adding lines and before reading draw lines, heights or scroll positions.
  void AddLine(const std::string &Text, int32_t StyleNo = 0, int32_t ParaNo = 0) {
    Pane.RVData().AddTextRaw(Text, StyleNo, {}, ParaNo);
  }
  // Returns the index of the first text style whose Jump flag is set, or -1 when no style is a
  // link. Callers assert the result is at least 0 before using it as a style number.
  int32_t LinkStyle() {
    for (int32_t i = 0; i < Style.TextStyles()->Count(); ++i)
      if (Style.TextStyles()->ItemAt(i)->Jump) return i;
    return -1;
  }
  // Turns a draw item's document coordinates into viewport coordinates by subtracting both scroll
  // offsets, then moves DX, DY pixels into the item. For example, an item with Top 40 under a
  // vertical offset of 30 gives y = 40 - 30 + 2 = 12 with the default DY.
  QPoint Client(const TRVDrawLineInfo &D, int DX = 2, int DY = 2) {
    TRichPaneRVData &d = Pane.RVData();
    return QPoint(D.Left - d.GetHScrollOffset() + DX, D.Top - d.GetVScrollOffset() + DY);
  }
};

// Each case starts from StartStep, sets the document height, and checks the unit AdjustVSmallStep
// picks. With the bar, 500000 px needs 16, because 15 would give 33333 units. 320009 / 10 is 32000
// units after rounding down, so it keeps 10, while 320010 needs 11. Without the bar, 16 comes down
// to 10 only where 10 fits (320009); at 320010 it stays 16.
TEST(Scroller, UnitsKeepTheRangeWithin32000) {
  struct TCase {
    int32_t StartStep, Height, Step;
    bool BarShown;
  };
  const TCase cases[] = {
      {10, 500000, 16, true},
      {10, 320009, 10, true},
      {10, 320010, 11, true},
      {16, 2000, 10, true},
      {1, 32000, 1, true},
      {1, 64000, 2, true},
      {5, 1000, 5, true},
      {16, 320009, 10, false},
      {16, 320010, 16, false},
      {10, 500000, 10, false},
      // A unit kept from a taller layout comes down to the smallest that fits, with the bar.
      {375, 3000010, 94, true},
      {40, 320010, 11, true},
  };
  TPane p;
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.StartStep) + " " + std::to_string(c.Height));
    // The bar is shown and the height zeroed before the start step is set. A step refused under
    // the previous case's height would otherwise leave the earlier unit in place and break the
    // ASSERT.
    p.Pane.SetVScrollVisible(true);
    p.Pane.RVData().DocHeight = 0;
    p.Pane.SetVSmallStep(c.StartStep);
    ASSERT_EQ(p.Pane.VSmallStep(), c.StartStep);
    // Bar visibility is chosen only after the start step is in place, because the shown and hidden
    // cases adjust differently.
    p.Pane.SetVScrollVisible(c.BarShown);
    p.Pane.RVData().DocHeight = c.Height;
    // DocHeight is written directly, so the unit is recomputed only by this explicit call.
    p.Pane.RVData().AdjustVSmallStep();
    EXPECT_EQ(p.Pane.VSmallStep(), c.Step);
  }
  // Refused steps keep the old one.
  p.Pane.SetVScrollVisible(true);
  p.Pane.RVData().DocHeight = 320010;
  p.Pane.SetVSmallStep(11);
  // With 320010 px and the bar shown, 0 and -3 are rejected, and 10 is too. 320010 / 10 gives
  // 32001 units, above the limit.
  for (int32_t bad : {0, -3, 10}) {
    p.Pane.SetVSmallStep(bad);
    EXPECT_EQ(p.Pane.VSmallStep(), 11) << bad;
  }
}

// A document shorter than the client area is shifted down by the alignment offset, and the scroll
// offset is its negative. A document that fills or overflows the area (ch + 200, ch + 1) gets no
// offset under any alignment.
TEST(Scroller, VAlignOffsetsOfShortDocuments) {
  TPane p(300, 500);
  struct TCase {
    TTextLayout Layout;
    int32_t DocHeight, Offset;
  };
  // The client height is read once from the 300 x 500 pane. Each expected offset is derived from
  // it: centered 300 px gives (ch - 300) / 2, bottom gives ch - 300.
  const int32_t ch = p.Pane.RVData().GetClientHeight();
  const TCase cases[] = {{tlTop, 300, 0},
                         {tlCenter, 300, (ch - 300) / 2},
                         {tlCenter, ch + 200, 0},
                         {tlBottom, 300, ch - 300},
                         {tlBottom, ch + 1, 0}};
  for (const TCase &c : cases) {
    p.Pane.VAlign = c.Layout;
    p.Pane.RVData().DocHeight = c.DocHeight;
    EXPECT_EQ(p.Pane.RVData().GetVAlignOffset(), c.Offset);
    EXPECT_EQ(p.Pane.RVData().GetVScrollOffset(), -c.Offset);
  }
}

// Two hundred lines make the document longer than the 200 px window, so every key and wheel move
// below has room to change VPos.
TEST(Scroller, PositionsWheelKeysAndScrollEvents) {
  TPane p(300, 200);
  for (int i = 0; i < 200; ++i) p.AddLine("line " + std::to_string(i));
  p.Pane.Format();
  int scrolled = 0;
  p.Pane.OnVScrolled = [&] { ++scrolled; };
  // Scrolling to the position already held raises no OnVScrolled.
  p.Pane.ScrollToVPos(0);
  EXPECT_EQ(scrolled, 0); // the same position: no event
  // WheelAmount maps 3 lines to 2 units and 6 to 4. An argument of -1 stands for a page: viewport
  // height divided by the unit.
  EXPECT_EQ(p.Pane.WheelAmount(3), 2);
  EXPECT_EQ(p.Pane.WheelAmount(6), 4);
  EXPECT_EQ(p.Pane.WheelAmount(-1), p.Pane.viewport()->height() / p.Pane.VSmallStep());
  // One wheel notch down: the angle delta is -120 on the y axis and there is no pixel delta. VPos
  // should move from 0 by the amount for the system's wheelScrollLines, and exactly one scroll
  // event fires.
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(p.Pane.viewport(), &down);
  EXPECT_EQ(p.Pane.VPos, p.Pane.WheelAmount(QApplication::wheelScrollLines()));
  EXPECT_EQ(scrolled, 1);
  QTest::keyClick(&p.Pane, Qt::Key_End);
  EXPECT_EQ(p.Pane.VPos, p.Pane.GetMaxVPos());
  QTest::keyClick(&p.Pane, Qt::Key_Home);
  EXPECT_EQ(p.Pane.VPos, 0);
  // From 0, PageDown moves one page in units, and Down then adds one unit.
  QTest::keyClick(&p.Pane, Qt::Key_PageDown);
  EXPECT_EQ(p.Pane.VPos, p.Pane.viewport()->height() / p.Pane.VSmallStep());
  QTest::keyClick(&p.Pane, Qt::Key_Down);
  EXPECT_EQ(p.Pane.VPos, p.Pane.viewport()->height() / p.Pane.VSmallStep() + 1);
  // SB_BOTTOM goes to the maximum. An unrecognised request code such as 99 leaves VPos at that
  // maximum.
  p.Pane.VScrollRequest(SB_BOTTOM);
  EXPECT_EQ(p.Pane.VPos, p.Pane.GetMaxVPos());
  p.Pane.VScrollRequest(99);
  EXPECT_EQ(p.Pane.VPos, p.Pane.GetMaxVPos());
  // Without the bar the stored range clamps, and the maximum may be negative.
  TPane s(300, 200);
  s.AddLine("short");
  s.Pane.Format();
  s.Pane.SetVScrollVisible(false);
  s.Pane.ScrollToVPos(50);
  EXPECT_EQ(s.Pane.VPos, 0);
  EXPECT_LT(s.Pane.GetMaxVPos(), 0);
}

// A step (a line key, a wheel notch, ScrollVBySteps, a tick of the selection's auto-scroll)
// moves the view by the owner's unit in pixels, however large a long document made the scroll
// unit: the view then lies between two units, and what is painted moves by exactly those pixels.
TEST(Scroller, StepsMoveTheOwnersUnitWhateverTheScrollUnit) {
  // Pixel distances the view's scroll offset moves for each kind of step, plus the unit in force
  // and the net distance after scrolling back.
  struct TMoves {
    int Unit = 0, Key = 0, Notch = 0, Steps = 0, Tick = 0, Back = 0;
  };
  // Asks for a unit of 1 before Format; a long enough document raises the unit during layout while
  // StepUnit stays 1. The view starts mid-document so no step in either direction is cut off by an
  // end.
  auto measure = [](int Lines) {
    TPane p(300, 200);
    for (int i = 0; i < Lines; ++i) p.AddLine("line " + std::to_string(i));
    p.Pane.Options |= rvoAllowSelection;
    p.Pane.SetVSmallStep(1);
    p.Pane.Format();
    TMoves m;
    m.Unit = p.Pane.VSmallStep();
    EXPECT_EQ(p.Pane.StepUnit(), 1);
    p.Pane.ScrollToVPos(p.Pane.GetMaxVPos() / 2);
    const auto offset = [&p] { return p.Pane.RVData().GetVScrollOffset(); };
    const int start = offset();
    int at = start;
    // Each measurement takes the offset difference across one action: a Down key, one wheel notch,
    // ScrollVBySteps(16), and one auto-scroll tick.
    QTest::keyClick(&p.Pane, Qt::Key_Down);
    m.Key = offset() - at;
    at = offset();
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(p.Pane.viewport(), &e);
    m.Notch = offset() - at;
    at = offset();
    p.Pane.ScrollVBySteps(16);
    m.Steps = offset() - at;
    // Holding the button below the window: the fast auto-scroll step.
    QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    EXPECT_TRUE(p.Pane.AutoScrolling());
    const int h = p.Pane.viewport()->height();
    QMouseEvent move(QEvent::MouseMove, QPointF(20, h + 40), p.Pane.viewport()->mapToGlobal(QPointF(20, h + 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.Pane.viewport(), &move);
    at = offset();
    p.Pane.AutoScrollTick();
    m.Tick = offset() - at;
    QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, h - 2));
    // Up again by the same steps: back where it began.
    p.Pane.ScrollVBySteps(-(m.Key + m.Notch + m.Steps + m.Tick));
    m.Back = offset() - start;
    return m;
  };
  // 300 lines keep the unit at 1. 40000 lines are tall enough that the 32000-unit range limit
  // forces a unit of at least 10.
  const TMoves small = measure(300), large = measure(40000);
  EXPECT_EQ(small.Unit, 1);
  EXPECT_GE(large.Unit, 10);
  for (const TMoves &m : {small, large}) {
    SCOPED_TRACE("unit " + std::to_string(m.Unit));
    EXPECT_EQ(m.Key, 1);
    // A default-constructed pane gives the expected notch distance, showing it does not depend on
    // the document's scroll unit.
    EXPECT_EQ(m.Notch, TRichPane().WheelAmount(QApplication::wheelScrollLines()));
    EXPECT_EQ(m.Steps, 16);
    EXPECT_EQ(m.Tick, 10);
    EXPECT_EQ(m.Back, 0);
  }

  // Painted: the window's picture after a step is the one before moved up by its pixels.
  TPane p(300, 200);
  for (int i = 0; i < 40000; ++i) p.AddLine("line " + std::to_string(i));
  p.Pane.SetVSmallStep(1);
  p.Pane.Format();
  // A unit above 16 guarantees that 7 px is a position between two units, not on one.
  ASSERT_GT(p.Pane.VSmallStep(), 16);
  p.Pane.ScrollToVPos(p.Pane.GetMaxVPos() / 2);
  QApplication::processEvents();
  const QImage before = p.Pane.viewport()->grab().toImage();
  p.Pane.ScrollVBySteps(7);
  QApplication::processEvents();
  // After 7 steps of 1 px, the view lies 7 px past a unit boundary.
  EXPECT_EQ(p.Pane.VSubPixels(), 7);
  const QImage after = p.Pane.viewport()->grab().toImage();
  ASSERT_EQ(before.size(), after.size());
  // The rows after the step equal the rows 7 px lower before it. For a 200 px high viewport that
  // compares 193 rows.
  const int rows = before.height() - 7;
  EXPECT_EQ(after.copy(0, 0, before.width(), rows), before.copy(0, 7, before.width(), rows));
  // A position in units, and the ends, lie on a unit.
  p.Pane.ScrollToVPos(p.Pane.VPos);
  EXPECT_EQ(p.Pane.VSubPixels(), 0);
  p.Pane.ScrollVBySteps(5);
  // A step far past the end clamps to the maximum position with no pixel remainder. The equally
  // large step back clamps to the top, offset 0.
  p.Pane.ScrollVBySteps(1 << 30);
  EXPECT_EQ(p.Pane.VPos, p.Pane.GetMaxVPos());
  EXPECT_EQ(p.Pane.VSubPixels(), 0);
  p.Pane.ScrollVBySteps(-(1 << 30));
  EXPECT_EQ(p.Pane.RVData().GetVScrollOffset(), 0);
}

// Three thousand lines give a document much taller than 50000 px is deep, so the child's document
// position lies inside it.
TEST(Scroller, ChildrenFarDownKeepTheirTruePosition) {
  TPane p(300, 200);
  for (int i = 0; i < 3000; ++i) p.AddLine("line");
  p.Pane.Format();
  auto *child = new QLabel("child", p.Pane.viewport());
  // The child is placed at document y 50000, but its widget y is held at 10000. The unclamped
  // position is kept in ChildTag.
  p.Pane.PlaceChild(child, 10, 50000);
  EXPECT_EQ(child->y(), 10000);
  EXPECT_EQ(TRVScroller::ChildTag(child), 50000);
  p.Pane.ScrollToVPos(4500);
  // The scroll moves the document by VPos units times the unit in pixels. If that came to 45000,
  // the tag would become 5000 and the widget y 5000, within the ±10000 clamp.
  const int32_t moved = p.Pane.VPos * p.Pane.VSmallStep();
  EXPECT_EQ(TRVScroller::ChildTag(child), 50000 - moved);
  EXPECT_EQ(child->y(), std::clamp(50000 - moved, -10000, 10000));
  EXPECT_EQ(child->x(), 10);
}

// The sample documents in the viewer: the grabbed image has dark text pixels inside the
// draw items' boxes and none in the margins or below the document.
std::string ReadSample(const std::string &Name) {
  // Reads a sample file as bytes from the samples folder under the directory named by
  // FM_SOURCE_DIR.
  return plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/" + Name);
}

bool HasDarkPixel(const QImage &Img, const QRect &R) {
  // The rectangle is clipped to the image, and QRect's right and bottom are inclusive. A rectangle
  // wholly outside the image returns false. A pixel counts as dark when its gray level is below
  // 128.
  for (int y = std::max(R.top(), 0); y <= std::min(R.bottom(), Img.height() - 1); ++y)
    for (int x = std::max(R.left(), 0); x <= std::min(R.right(), Img.width() - 1); ++x)
      if (qGray(Img.pixel(x, y)) < 128) return true;
  return false;
}

// An image list of N images of 16 x 16 numbered Tag.
class TListOf : public TCustomImageList {
public:
  // A stub image list: only its size, image count and tag are read, and DrawEx draws nothing.
  TListOf(int32_t N, int32_t ATag) : FN(N), FTag(ATag) {}
  int32_t Width() const override { return 16; }
  int32_t Height() const override { return 16; }
  int32_t Count() const override { return FN; }
  int32_t Tag() const override { return FTag; }
  void DrawEx(TCanvas &, int32_t, int32_t, int32_t, TColor, TColor, uint32_t) override {}

private:
  // FN is the image count reported by Count, FTag the number reported by Tag.
  int32_t FN, FTag;
};

// What RVF reading cannot take from the stream is asked of the application through the
// viewer's events: the image list of bullets and hotspots by its number, pictures and
// controls stored by name. Without handlers there is nothing to give and the bullet and the
// hotspot are dropped.
TEST(ViewerEvents, RvfReadingAsksForImageListsPicturesAndControls) {
  // The stream holds a bullet, a hotspot, a picture and a control, in the order of the expected
  // style numbers below.
  const std::string rvf = "-8 1 3\r\n-6 1 0 0 0 0 3 1\r\nb\r\n-4 1 0 0 0 0 3 1 2\r\nh\r\n"
                          "-3 1 0 0 1 0\r\npic\r\n-5 1 0 0 1 0\r\nctl\r\n";
  // Four images under tag 3: the number the handler is asked for.
  TListOf list(4, 3);
  for (bool handlers : {false, true}) {
    SCOPED_TRACE(handlers);
    TPane p;
    std::vector<std::string> asked;
    if (handlers) {
      p.Pane.OnRVFImageListNeeded = [&](int32_t Tag, TCustomImageList *&List) {
        asked.push_back("list " + std::to_string(Tag));
        List = &list;
      };
      p.Pane.OnRVFPictureNeeded = [&](const std::string &Name, const TRVTag &, std::unique_ptr<TGraphic> &G) {
        asked.push_back("picture " + Name);
        G = std::make_unique<TBitmap>(4, 3);
      };
      p.Pane.OnRVFControlNeeded = [&](const std::string &Name, const TRVTag &, std::unique_ptr<TControl> &C) {
        asked.push_back("control " + Name);
        C = std::make_unique<TControl>();
      };
    }
    TReadOnlyMemoryStream s(rvf);
    TColor color = clNone;
    p.Pane.RVData().LoadRvf(s, color, nullptr, nullptr);
    std::vector<int32_t> styles;
    for (int32_t i = 0; i < p.Pane.RVData().ItemCount(); ++i) styles.push_back(p.Pane.RVData().ItemStyleNo(i));
    if (handlers) {
      // The image list is asked for twice, once for the bullet and once for the hotspot, both by
      // tag 3. The picture and the control are each asked for by name.
      EXPECT_EQ(asked, (std::vector<std::string>{"list 3", "list 3", "picture pic", "control ctl"}));
      EXPECT_EQ(styles, (std::vector<int32_t>{StyleNoBullet, StyleNoHotspot, StyleNoPicture, StyleNoControl}));
      auto *bullet = dynamic_cast<TRVBulletItemInfo *>(p.Pane.RVData().ItemAt(0));
      ASSERT_NE(bullet, nullptr);
      EXPECT_EQ(bullet->ImageList, &list);
    } else {
      // Without handlers only the bullet and the hotspot are checked: neither item survives
      // loading.
      EXPECT_EQ(std::count(styles.begin(), styles.end(), StyleNoBullet), 0);
      EXPECT_EQ(std::count(styles.begin(), styles.end(), StyleNoHotspot), 0);
    }
  }
}

TEST(ViewerDemo, SampleDocumentsPaintTheirTextWhereTheLayoutSays) {
  // Grabs are saved into this temporary directory, which is removed when it goes out of scope.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char *name : {"welcome.rvf", "compost.rvf", "herbs.rvf", "soil.rvf", "tomatoes.rvf"}) {
    SCOPED_TRACE(name);
    TPane p(420, 320);
    const std::string bytes = ReadSample(name);
    TReadOnlyMemoryStream s(bytes);
    TColor color = clNone;
    ASSERT_TRUE(p.Pane.RVData().LoadRvf(s, color, nullptr, nullptr));
    p.Pane.Format();
    QApplication::processEvents();
    const QImage img = p.Pane.viewport()->grab().toImage();
    // Painting through the control's own off-screen bitmap gives the same pixels.
    p.Pane.PaintDirect = false;
    EXPECT_EQ(p.Pane.viewport()->grab().toImage(), img);
    p.Pane.PaintDirect = true;
    img.save(dir.filePath(QString::fromLatin1(name) + ".png"));
    TRichPaneRVData &d = p.Pane.RVData();
    ASSERT_GT(d.DrawLines.Count(), 0);
    int checked = 0;
    for (int32_t i = 0; i < d.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo &dl = *d.DrawLines[i];
      // Each draw item's box in viewport coordinates. Items reaching past the window bottom, or
      // narrower than 10 px, are skipped because they may show no dark pixel inside the grab.
      const QRect box(dl.Left, dl.Top - d.GetVScrollOffset(), dl.Width, dl.Height);
      if (box.bottom() >= img.height() || dl.Width < 10) continue;
      EXPECT_TRUE(HasDarkPixel(img, box)) << "draw item " << i;
      ++checked;
    }
    EXPECT_GT(checked, 0);
    // The strip checked is columns 0 to GetLeftMargin() - 2, since QRect width margin - 1 ends one
    // column before margin - 1.
    EXPECT_FALSE(HasDarkPixel(img, QRect(0, 0, d.GetLeftMargin() - 1, img.height())));
    // The document's bottom edge in viewport pixels. The area below it is checked for dark pixels
    // only when at least 2 rows of it are inside the image.
    const int below = d.DocHeight - d.GetVScrollOffset();
    if (below < img.height() - 2) EXPECT_FALSE(HasDarkPixel(img, QRect(0, below + 1, img.width(), img.height())));
    // When FM_KEEP_GRABS names a directory, each grab is also written there under the sample's
    // name.
    if (std::getenv("FM_KEEP_GRABS"))
      img.save(QString::fromLocal8Bit(std::getenv("FM_KEEP_GRABS")) + "/" + name + ".png");
  }
}

TEST(ViewerDemo, LinksJumpSelectionCopiesAndEventsComeInOrder) {
  TPane p(420, 200);
  const std::string bytes = ReadSample("welcome.rvf");
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  ASSERT_TRUE(p.Pane.RVData().LoadRvf(s, color, nullptr, nullptr));
  const int32_t link = p.LinkStyle();
  ASSERT_GE(link, 0);
  // The link line is added after the loaded sample. The JumpList assert then shows it is the only
  // link, so its jump id is 0.
  p.AddLine("Open the compost page", link);
  p.Pane.Format();
  QApplication::processEvents();
  std::vector<std::string> log;
  p.Pane.OnJump = [&](int32_t Id) { log.push_back("jump " + std::to_string(Id)); };
  p.Pane.OnSelect = [&] { log.push_back("select"); };
  p.Pane.OnRVMouseMove = [&](int32_t Id) { log.push_back("hover " + std::to_string(Id)); };
  p.Pane.OnRVDblClick = [&](const std::string &W, int32_t) { log.push_back("dblclick " + W); };
  TRichPaneRVData &d = p.Pane.RVData();
  ASSERT_EQ(d.JumpList.size(), 1u);
  const TRVJumpInfo &j = d.JumpList[0];
  // A point 5 px inside the link's box, moved into viewport coordinates.
  const QPoint onLink(j.Left + 5, j.Top - d.GetVScrollOffset() + 5);
  QTest::mouseMove(p.Pane.viewport(), onLink);
  EXPECT_EQ(p.Pane.viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
  // A click on a link reports the hover first, then the selection change, then the jump.
  EXPECT_EQ(log, (std::vector<std::string>{"hover 0", "select", "jump 0"}));
  log.clear();
  // Press, drag and release over the first words selects them and jumps nowhere.
  const TRVDrawLineInfo &first = *d.DrawLines[0];
  // Press at 1 px and release at 60 px into the first draw line, both 5 px down: a drag across its
  // first words.
  const QPoint a = p.Client(first, 1, 5), b = p.Client(first, 60, 5);
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, a);
  // The move is built by hand so that it carries the held left button and extends the selection.
  QMouseEvent move(QEvent::MouseMove, b, p.Pane.viewport()->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(p.Pane.viewport(), &move);
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, b);
  const std::string selected = p.Pane.GetSelText();
  EXPECT_FALSE(selected.empty());
  // The selection must be a prefix of the sample's first sentence: rfind with position 0 matches
  // only at the start.
  EXPECT_EQ(std::string("Welcome to the Little Garden Handbook.").rfind(selected, 0), 0u) << selected;
  // The pointer left the link on the way: -1 once.
  EXPECT_EQ(log, (std::vector<std::string>{"hover -1", "select"}));
  QTest::keyClick(&p.Pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), selected);
  // Double click: the word is selected, the press it carries changes nothing.
  log.clear();
  // 25 px into the first draw line falls within its first word, so the double click selects
  // "Welcome".
  const QPoint w = p.Client(first, 25, 5);
  p.Pane.OnDblClick = [&] { log.push_back("dbl"); };
  QTest::mouseDClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, w);
  EXPECT_EQ(p.Pane.GetSelText(), "Welcome");
  // The control's double-click event before the document's handling, which selects the word
  // (OnSelect) and raises OnRVDblClick; the press it carries and the release change nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"dbl", "select", "dblclick Welcome"}));
  // Select all and copy with Ctrl+Insert.
  p.Pane.SelectAll();
  // After SelectAll, Ctrl+Insert copies the whole text, including the link line added at the end.
  QTest::keyClick(&p.Pane, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_NE(QApplication::clipboard()->text().toStdString().find("Open the compost page"), std::string::npos);
}

// Copying follows the permission to select: with rvoAllowSelection off nothing reaches the
// clipboard, by the keys or by a call, even when a search has selected text; a viewer shown
// inside such a viewer copies nothing either.
TEST(ViewerCopy, WithoutSelectionAllowedNothingIsCopied) {
  // The same checks run with selection allowed and then with it turned off after layout.
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    TPane p;
    p.AddLine("alpha beta gamma");
    p.Pane.Format();
    if (!allowed) p.Pane.Options &= ~rvoAllowSelection;
    // A second viewer parented into the first one's viewport, standing for a nested document's
    // viewer.
    TPane inner(120, 60); // a nested document's viewer inside the first
    inner.AddLine("inner words");
    inner.Pane.setParent(p.Pane.viewport());
    inner.Pane.show();
    inner.Pane.Format();

    // The search string is eight bytes, each letter followed by a zero byte. The found text
    // becomes the selection, which reads "beta".
    ASSERT_TRUE(p.Pane.RVData().FindText(true, false, false, std::string("b\0e\0t\0a\0", 8), false));
    ASSERT_EQ(p.Pane.GetSelText(), "beta");
    inner.Pane.SelectAll();
    ASSERT_FALSE(inner.Pane.GetSelText().empty());
    const struct {
      TCustomRichPane *Pane;
      int Key;
      const char *Copied;
    } keys[] = {
        {&p.Pane, Qt::Key_C, "beta"}, {&p.Pane, Qt::Key_Insert, "beta"}, {&inner.Pane, Qt::Key_C, "inner words"}};
    for (const auto &k : keys) {
      // The clipboard is preset to "before" for each key, so a copy that does nothing can be told
      // apart from one that copies.
      QApplication::clipboard()->setText("before");
      QTest::keyClick(k.Pane, static_cast<Qt::Key>(k.Key), Qt::ControlModifier);
      QApplication::processEvents();
      EXPECT_EQ(QApplication::clipboard()->text().toStdString(), allowed ? k.Copied : "before") << k.Key;
    }
    QApplication::clipboard()->setText("before");
    // CopySelection reports whether it copied, and puts "beta" on the clipboard only when
    // selection is allowed.
    EXPECT_EQ(p.Pane.CopySelection(), allowed);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), allowed ? "beta" : "before");
    EXPECT_EQ(p.Pane.CopyAllowed(), allowed);
    // The inner viewer's permission follows the outer one's option, although its own options were
    // never changed.
    EXPECT_EQ(inner.Pane.CopyAllowed(), allowed);
    // Detaches the inner viewer from the outer viewport before both leave scope.
    inner.Pane.setParent(nullptr);
  }
}

// AllowSelection and SingleClick are views of their Options bits (on and off by default):
// a drag selects only with AllowSelection, and a single press on a word reports the word as
// a double click only with SingleClick.
TEST(ViewerOptions, AllowSelectionAndSingleClickAreViewsOfTheirOptionBits) {
  {
    TPane p;
    // By default selection is allowed and single click is off.
    EXPECT_TRUE(p.Pane.AllowSelection());
    EXPECT_FALSE(p.Pane.SingleClick());
  }
  const struct { bool Allow, Single; } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "allow " << c.Allow << " single " << c.Single);
    TPane p;
    p.AddLine("Welcome to the garden");
    // Bits other than the two under test must be left alone by the setters.
    const TRVOptions others = p.Pane.Options & ~(rvoAllowSelection | rvoSingleClick);
    p.Pane.SetAllowSelection(c.Allow);
    p.Pane.SetSingleClick(c.Single);
    EXPECT_EQ(p.Pane.AllowSelection(), c.Allow);
    EXPECT_EQ(p.Pane.SingleClick(), c.Single);
    EXPECT_EQ(p.Pane.Options & ~(rvoAllowSelection | rvoSingleClick), others);
    EXPECT_EQ((p.Pane.Options & rvoAllowSelection) != 0, c.Allow);
    EXPECT_EQ((p.Pane.Options & rvoSingleClick) != 0, c.Single);
    p.Pane.Format();
    std::vector<std::string> words;
    p.Pane.OnRVDblClick = [&](const std::string &W, int32_t) { words.push_back(W); };
    const TRVDrawLineInfo &first = *p.Pane.RVData().DrawLines[0];
    const QPoint a = p.Client(first, 1, 5), b = p.Client(first, 60, 5);
    // Press at 1 px, drag to 60 px, release: with selection allowed this leaves a selection. With
    // SingleClick on, the press on the first word reports that word once through OnRVDblClick.
    QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, a);
    QMouseEvent move(QEvent::MouseMove, b, p.Pane.viewport()->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(p.Pane.viewport(), &move);
    QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, b);
    EXPECT_EQ(p.Pane.HasSelection(), c.Allow);
    EXPECT_EQ(words, c.Single ? std::vector<std::string>{"Welcome"} : std::vector<std::string>{});
  }
}

TEST(ViewerDemo, DeferredEventsSurfaceAfterTheCurrentOneAndUnknownKindsAreDropped) {
  TPane p;
  std::vector<std::string> log;
  p.Pane.OnJump = [&](int32_t Id) { log.push_back("jump " + std::to_string(Id)); };
  p.Pane.OnRVDblClick = [&](const std::string &W, int32_t S) { log.push_back("dbl " + W + " " + std::to_string(S)); };
  // Posted events are delivered only by processEvents, so the log is still empty until then. They
  // surface in posting order, and the one of unknown kind 42 produces nothing.
  auto *e = new TRVDeferredEvent(TRVDeferredEvent::rvdJump);
  e->Id = 7;
  QCoreApplication::postEvent(&p.Pane, e);
  auto *d = new TRVDeferredEvent(TRVDeferredEvent::rvdDblClickWord);
  d->Word = "herb";
  d->StyleNo = 2;
  QCoreApplication::postEvent(&p.Pane, d);
  QCoreApplication::postEvent(&p.Pane, new TRVDeferredEvent(42));
  EXPECT_TRUE(log.empty());
  QApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"jump 7", "dbl herb 2"}));
  // Events still queued when the control goes away are freed with it.
  {
    // q is destroyed while its posted event is still queued. Qt discards pending posted events of
    // a destroyed receiver, so the later processEvents delivers nothing to it.
    TPane q;
    QCoreApplication::postEvent(&q.Pane, new TRVDeferredEvent(TRVDeferredEvent::rvdJump));
  }
  QApplication::processEvents();
}

} // namespace

namespace {

TEST(ViewerDemo, TabWalksLinksEnterJumpsAndHintsBecomeTooltips) {
  TPane p(420, 200);
  // Three lines: link "first" (jump id 0), plain line with item 1 carrying a hint, link "second"
  // (jump id 1).
  const int32_t link = p.LinkStyle();
  p.AddLine("first", link);
  p.AddLine("plain");
  p.AddLine("second", link);
  p.Pane.RVData().ItemAt(1)->Hint = "a plain line";
  p.Pane.Options |= rvoShowItemHints;
  p.Pane.Format();
  std::vector<int32_t> jumps;
  p.Pane.OnJump = [&](int32_t Id) { jumps.push_back(Id); };
  p.Pane.setFocus();
  struct TStep {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
  };
  // Tab to the first link, Return jumps to 0; Tab to the second, Return jumps to 1; Shift+Backtab
  // back to the first, Return jumps to 0.
  const TStep steps[] = {{Qt::Key_Tab, Qt::NoModifier},        {Qt::Key_Return, Qt::NoModifier},
                         {Qt::Key_Tab, Qt::NoModifier},        {Qt::Key_Return, Qt::NoModifier},
                         {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Return, Qt::NoModifier}};
  for (const TStep &s : steps) QTest::keyClick(&p.Pane, s.Key, s.Mods);
  EXPECT_EQ(jumps, (std::vector<int32_t>{0, 1, 0}));
  // Ctrl+Tab moves only under rvtnCtrlTab.
  p.Pane.TabNavigation = rvtnCtrlTab;
  QTest::keyClick(&p.Pane, Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyClick(&p.Pane, Qt::Key_Return);
  EXPECT_EQ(jumps.back(), 1);
  // Hints: the item's own, changed by the handler, or none.
  TRichPaneRVData &d = p.Pane.RVData();
  // The plain item's draw line is found through its DrawItemNo, and the pointer is placed 5 px
  // inside it.
  const QPoint plain = p.Client(*d.DrawLines[d.ItemAt(1)->DrawItemNo], 5, 5);
  QTest::mouseMove(p.Pane.viewport(), plain);
  EXPECT_EQ(p.Pane.viewport()->toolTip(), "a plain line");
  // The handler replaces the hint only for real items. At a point with no item (ItemNo below 0) it
  // leaves the hint empty.
  p.Pane.OnItemHint = [](TCustomRVData &, int32_t ItemNo, std::string &H) {
    if (ItemNo >= 0) H = "item " + std::to_string(ItemNo);
  };
  // The pointer moves 3 px so that a new mouse move is delivered and the tooltip is recomputed
  // with the handler in place.
  QTest::mouseMove(p.Pane.viewport(), plain + QPoint(3, 0));
  EXPECT_EQ(p.Pane.viewport()->toolTip(), "item 1");
  QTest::mouseMove(p.Pane.viewport(), QPoint(300, 190));
  EXPECT_EQ(p.Pane.viewport()->toolTip(), "");
}

} // namespace

namespace {

TEST(ViewerDemo, CheckpointsComeIntoViewWhileScrolling) {
  TPane p(300, 100);
  for (int i = 0; i < 40; ++i) {
    if (i == 20) p.Pane.RVData().AddCheckpoint("middle", true, {});
    p.AddLine("line " + std::to_string(i));
  }
  p.Pane.CPEventKind = cpeWhenVisible;
  std::vector<std::string> seen;
  p.Pane.OnCheckpointVisible = [&](TRVCPInfo *CP) { seen.push_back(CP ? CP->Name : "nil"); };
  p.Pane.Format();
  // Scrolling to 20 px above the checkpoint's top brings it into view and reports it once. At 10
  // px above it is still in view, so nothing new is reported.
  const int32_t y = p.Pane.RVData().CheckpointTop(p.Pane.RVData().CPHead);
  p.Pane.ScrollToY(y - 20);
  EXPECT_EQ(seen, (std::vector<std::string>{"middle"}));
  p.Pane.ScrollToY(y - 10);
  EXPECT_EQ(seen.size(), 1u);
  // Back at the top no checkpoint is visible, which is reported with a null CP ("nil").
  p.Pane.ScrollToVPos(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"middle", "nil"}));
}

} // namespace

namespace {

TEST(ViewerDemo, HoldingTheButtonBelowTheWindowScrollsAndExtendsTheSelection) {
  TPane p(300, 100);
  for (int i = 0; i < 60; ++i) p.AddLine("line " + std::to_string(i));
  p.Pane.Options |= rvoAllowSelection;
  p.Pane.Format();
  TRichPaneRVData &d = p.Pane.RVData();
  // A press on the first line with selection allowed starts auto-scroll.
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.Client(*d.DrawLines[0], 3, 3));
  EXPECT_TRUE(p.Pane.AutoScrolling());
  struct TCase {
    int Y, Step;
  };
  const int h = p.Pane.viewport()->height();
  // The step depends on how far the pointer is outside the window: 30 px above gives -10, 5 px
  // above gives -1, inside gives 0, 5 px below gives 1, 40 px below gives 10.
  for (const TCase c : {TCase{-30, -10}, TCase{-5, -1}, TCase{50, 0}, TCase{h + 5, 1}, TCase{h + 40, 10}}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(20, c.Y), p.Pane.viewport()->mapToGlobal(QPointF(20, c.Y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.Pane.viewport(), &move);
    EXPECT_EQ(p.Pane.AutoScrollDY(), c.Step) << c.Y;
  }
  const int32_t before = p.Pane.VPos;
  // The last move left the step at 10, so one tick adds 10 to VPos.
  p.Pane.AutoScrollTick();
  EXPECT_EQ(p.Pane.VPos, before + 10);
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, h - 2));
  EXPECT_FALSE(p.Pane.AutoScrolling());
  // The selection follows the pointer into the scrolled-in lines, so it ends past draw item 5.
  EXPECT_GT(d.SelEndDrawItem, 5); // the selection reaches the scrolled-in lines
}

} // namespace

namespace {

// Clearing the document ends a running auto-scroll (the ticks would scroll an empty document
// and extend a selection into it); the lines go too.
TEST(ViewerDocument, ClearDocumentEndsAutoScroll) {
  TPane p(300, 100);
  for (int i = 0; i < 60; ++i) p.AddLine("line " + std::to_string(i));
  p.Pane.Options |= rvoAllowSelection;
  p.Pane.Format();
  // Press inside the text, then move 40 px below the window, so auto-scroll runs with the fast
  // step of 10.
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  const int h = p.Pane.viewport()->height();
  QMouseEvent move(QEvent::MouseMove, QPointF(20, h + 40), p.Pane.viewport()->mapToGlobal(QPointF(20, h + 40)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(p.Pane.viewport(), &move);
  ASSERT_TRUE(p.Pane.AutoScrolling());
  ASSERT_EQ(p.Pane.AutoScrollDY(), 10);
  p.Pane.ClearDocument();
  EXPECT_FALSE(p.Pane.AutoScrolling());
  EXPECT_EQ(p.Pane.AutoScrollDY(), 0);
  EXPECT_EQ(p.Pane.ItemCount(), 0);
  EXPECT_TRUE(p.Pane.RVData().DrawLines.Count() == 0);
  // The release comes after the document is gone and must be handled with no items.
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
}

// Setting the style sheet through SetStyle repaints the control when rvoFormatInvalidate is on
// (nothing otherwise) and never lays the document out again.
TEST(ViewerDocument, SetStyleRepaintsWithoutANewLayout) {
  // Counts paint events on the viewport and passes every event on unchanged.
  struct TPaints : QObject {
    int Count = 0;
    bool eventFilter(QObject *, QEvent *E) override {
      if (E->type() == QEvent::Paint) ++Count;
      return false;
    }
  };
  for (const bool invalidate : {true, false}) {
    SCOPED_TRACE(invalidate ? "rvoFormatInvalidate" : "without rvoFormatInvalidate");
    TPane p(300, 100);
    for (int i = 0; i < 20; ++i) p.AddLine("line " + std::to_string(i));
    p.Pane.Format();
    QApplication::processEvents();
    if (invalidate) p.Pane.Options |= rvoFormatInvalidate;
    else p.Pane.Options &= ~rvoFormatInvalidate;
    TRVStyle other;
    // A 30 pt first text style would change line heights if the document were laid out again. An
    // unchanged height and draw-line count therefore show no new layout took place.
    other.TextStyles()->ItemAt(0)->Size = 30;
    const int32_t height = p.Pane.GetDocumentHeight();
    const int32_t lines = p.Pane.RVData().DrawLines.Count();
    TPaints paints;
    p.Pane.viewport()->installEventFilter(&paints);
    p.Pane.SetStyle(&other);
    QApplication::processEvents();
    p.Pane.viewport()->removeEventFilter(&paints);
    EXPECT_EQ(p.Pane.Style, &other);
    EXPECT_EQ(paints.Count > 0, invalidate);
    EXPECT_EQ(p.Pane.GetDocumentHeight(), height);
    EXPECT_EQ(p.Pane.RVData().DrawLines.Count(), lines);
    // The pane is pointed back at p.Style before `other` is destroyed at the end of the iteration.
    p.Pane.SetStyle(&p.Style);
  }
}

TEST(ViewerDemo, FlatTextQueriesAndSelectionThroughTheViewer) {
  TPane p;
  // SetLinearText refuses 0 and accepts 7 as its second argument.
  EXPECT_FALSE(p.Pane.SetLinearText("ignored", 0));
  ASSERT_TRUE(p.Pane.SetLinearText("ab\r\ncd", 7));
  // A CR LF line break counts as one character, "\r", in the flat text, so the text is 5 long: a,
  // b, break, c, d.
  EXPECT_EQ(p.Pane.GetLinearText(100), "ab\rcd");
  EXPECT_EQ(p.Pane.GetLinearText(3), "ab");
  EXPECT_EQ(p.Pane.GetLinearTextLength(), 5);
  // The range from 1 to 4 covers b, the break and c.
  EXPECT_EQ(p.Pane.GetLinearTextRange(1, 4), "b\rc");
  // The ends may be given in either order. The selected text shows the break as CR LF, and
  // GetLinearSel returns the ends lowest first: 1 and 4.
  p.Pane.SetLinearSel(4, 1);
  EXPECT_EQ(p.Pane.GetSelText(), "b\r\nc");
  int32_t lo = -1, hi = -1;
  p.Pane.GetLinearSel(lo, hi);
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(1, 4));
}

} // namespace

namespace {

TEST(ViewerDemo, PressOnSelectedTextStartsACopyDragThatEndsCleanly) {
  TPane p(420, 200);
  p.AddLine("drag these words somewhere");
  p.Pane.Format();
  TRichPaneRVData &d = p.Pane.RVData();
  // Selects the first 10 flat characters, "drag these". The press at 25 px into the line falls
  // inside that selection.
  p.Pane.SetLinearSel(0, 10);
  ASSERT_EQ(p.Pane.GetSelText(), "drag these");
  const QPoint inside = p.Client(*d.DrawLines[0], 25, 5);
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  // The press asked for a drag and changed nothing yet.
  EXPECT_NE(d.StateFlags & TRVMouseController::DragStartRequested, 0u);
  EXPECT_EQ(p.Pane.GetSelText(), "drag these");
  // Processing events runs the drag the press requested. Once the button is released, neither drag
  // flag may remain and no drag is reported as under way.
  QApplication::processEvents(); // the posted drag runs (and ends at once offscreen)
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_FALSE(p.Pane.IsDragging());
  EXPECT_EQ(d.StateFlags & (TRVMouseController::DragStartRequested | TRVMouseController::DragUnderWay), 0u);
  // With dragging disallowed the press selects instead.
  p.Pane.Options |= rvoDisallowDrag;
  p.Pane.SetLinearSel(0, 10);
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(p.Pane.GetSelText(), "");
}

} // namespace
