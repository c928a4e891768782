// Animated pictures in the viewer: frames decoded from a GIF made here, the animation timer
// started, advanced, paused while hidden, stopped and the animators freed by the modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

// Appends Code in Bits bits, least significant first.
struct TBitWriter {
  std::string Bytes;
  uint32_t Acc = 0;
  int Count = 0;
  void Put(uint32_t Code, int Bits) {
    Acc |= Code << Count;
    Count += Bits;
    while (Count >= 8) {
      Bytes += static_cast<char>(Acc & 0xFF);
      Acc >>= 8;
      Count -= 8;
    }
  }
  std::string Done() {
    if (Count > 0) Bytes += static_cast<char>(Acc & 0xFF);
    return Bytes;
  }
};

void Put16(std::string &S, int V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}

// An animated GIF of Size x Size pixels: one frame per entry of Colours (palette indices
// 0..3 of black, red, blue, green), each shown Delays[i] hundredths of a second, looping.
// The image data is LZW with a clear code after every two pixels, so codes stay 3 bits wide.
std::string MakeGif(const std::vector<int> &Colours, const std::vector<int> &Delays, int Size = 8) {
  std::string s = "GIF89a";
  Put16(s, Size);
  Put16(s, Size);
  s += '\x91'; // global table of 4 colours
  s += '\0';
  s += '\0';
  s += std::string("\0\0\0\xFF\0\0\0\0\xFF\0\xFF\0", 12);
  s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
  for (size_t f = 0; f < Colours.size(); ++f) {
    s += std::string("\x21\xF9\x04\x04", 4);
    Put16(s, Delays[f]);
    s += std::string("\0\0", 2);
    s += '\x2C';
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, Size);
    Put16(s, Size);
    s += '\0';
    s += '\x02'; // minimal code size
    TBitWriter w;
    for (int p = 0; p < Size * Size; ++p) {
      if (p % 2 == 0) w.Put(4, 3);
      w.Put(static_cast<uint32_t>(Colours[f]), 3);
    }
    w.Put(5, 3);
    const std::string data = w.Done();
    for (size_t i = 0; i < data.size(); i += 255) {
      const std::string part = data.substr(i, 255);
      s += static_cast<char>(part.size());
      s += part;
    }
    s += '\0';
  }
  s += '\x3B';
  return s;
}

// The picture of the class its bytes name (raises EInvalidGraphic when they are none).
std::unique_ptr<TGraphic> Picture(const std::string &Bytes) {
  const TGraphicClassInfo *info = plat::FindGraphicClassByContent(Bytes);
  if (!info) throw EInvalidGraphic("unknown");
  std::unique_ptr<TGraphic> g = info->Create();
  TReadOnlyMemoryStream in(Bytes);
  g->LoadFromStream(in);
  return g;
}

std::string PngBytes() {
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

TEST(Animation, FramesOfMovingPicturesOnly) {
  const std::string gif = MakeGif({1, 2, 3}, {5, 8, 0});
  std::unique_ptr<TGraphic> g = Picture(gif);
  ASSERT_EQ(g->ClassName(), "TGIFImage");
  auto a = TRVFrameAnimator::FromGraphic(*g);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->FrameCount(), 3);
  // Delays in ms; a frame without a delay stays 100 ms.
  EXPECT_EQ(a->Delay(0), 50);
  EXPECT_EQ(a->Delay(1), 80);
  EXPECT_EQ(a->Delay(2), 100);
  EXPECT_EQ(a->Remaining, 50);
  a->ChangeFrame();
  a->ChangeFrame();
  a->ChangeFrame();
  EXPECT_EQ(a->FrameIndex(), 0); // loops
  struct TCase {
    const char *Name;
    std::string Bytes;
  };
  const TCase still[] = {
      {"one frame", MakeGif({1}, {5})},
      {"png", PngBytes()},
      {"cut after the first frame", gif.substr(0, gif.size() / 2)},
      {"damaged", gif.substr(0, 40) + std::string(200, '\x7F')},
  };
  int checked = 0;
  for (const TCase &c : still) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TGraphic> pic;
    try {
      pic = Picture(c.Bytes);
    } catch (const EInvalidGraphic &) {
      continue; // not a picture at all
    }
    ++checked;
    EXPECT_FALSE(TRVFrameAnimator::FromGraphic(*pic));
  }
  EXPECT_GE(checked, 3);
  // Pictures beyond the limits animate the frames within them.
  const struct {
    int Frames, Size, Kept;
  } limits[] = {{TRVFrameAnimator::MaxFrames + 1, 2, TRVFrameAnimator::MaxFrames}, {17, 1024, 16}};
  for (const auto &l : limits) {
    SCOPED_TRACE(l.Size);
    std::vector<int> colours, delays(l.Frames, 5);
    for (int i = 0; i < l.Frames; ++i) colours.push_back(1 + i % 3);
    auto big = TRVFrameAnimator::FromGraphic(*Picture(MakeGif(colours, delays, l.Size)));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->FrameCount(), l.Kept);
  }
}

struct TAnimPane {
  TRVStyle Style;
  std::unique_ptr<TRichPane> Pane = std::make_unique<TRichPane>();
  TRVGraphicItemInfo *Item = nullptr;
  explicit TAnimPane(const std::string &Gif) {
    Pane->Style = &Style;
    Pane->resize(200, 120);
    Pane->RVData().AddTextRaw("Sprout", 0, {}, 0);
    auto item = TRVGraphicItemInfo::CreateWithImage(&Pane->RVData(), Picture(Gif), 0);
    item->ParaNo = 0;
    Item = item.get();
    Pane->RVData().AddItem("", std::move(item));
    Pane->show();
    QApplication::processEvents();
  }
  QColor PixelOfPicture() {
    TRichPaneRVData &d = Pane->RVData();
    const TRVDrawLineInfo &dl = *d.DrawLines[Item->DrawItemNo];
    const QImage img = Pane->viewport()->grab().toImage();
    return img.pixelColor(dl.Left - d.GetHScrollOffset() + 4, dl.Top - d.GetVScrollOffset() + 4);
  }
};

TEST(Animation, TimerAdvancesFramesPausesWhileHiddenAndModesStartOrFreeAnimators) {
  TAnimPane p(MakeGif({1, 2}, {5, 8}));
  TCustomRichPane &pane = *p.Pane;
  EXPECT_EQ(pane.AnimationMode(), rvaniManualStart);
  pane.Format();
  // Manual start: the animator exists, the timer waits for StartAnimation.
  ASSERT_TRUE(p.Item->Animator);
  EXPECT_FALSE(pane.AnimationTimerActive());
  QApplication::processEvents();
  EXPECT_EQ(p.PixelOfPicture(), QColor(255, 0, 0));
  pane.StartAnimation();
  EXPECT_TRUE(pane.AnimationTimerActive());
  EXPECT_EQ(pane.AnimationInterval(), 50);
  // One tick: the second frame, whose 80 ms become the timer's interval.
  pane.AnimationTick();
  EXPECT_EQ(pane.AnimationInterval(), 80);
  QApplication::processEvents();
  EXPECT_EQ(p.PixelOfPicture(), QColor(0, 0, 255));
  if (const char *keep = std::getenv("FM_KEEP_GRABS"))
    pane.viewport()->grab().save(QString::fromLocal8Bit(keep) + "/animation-frame2.png");
  pane.AnimationTick();
  EXPECT_EQ(p.PixelOfPicture(), QColor(255, 0, 0));
  // The real timer moves the picture on as well.
  const auto *anim = dynamic_cast<TRVFrameAnimator *>(p.Item->Animator.get());
  ASSERT_TRUE(anim);
  const int before = anim->FrameIndex();
  QElapsedTimer clock;
  clock.start();
  while (anim->FrameIndex() == before && clock.elapsed() < 5000) QTest::qWait(10);
  EXPECT_NE(anim->FrameIndex(), before);
  // Hidden: the timer rests; shown again: it runs on.
  pane.hide();
  EXPECT_FALSE(pane.AnimationTimerActive());
  pane.show();
  EXPECT_TRUE(pane.AnimationTimerActive());
  pane.StopAnimation();
  EXPECT_FALSE(pane.AnimationTimerActive());
  // Disabled frees the animators; enabling again brings them back only with a format.
  pane.SetAnimationMode(rvaniDisabled);
  EXPECT_FALSE(p.Item->Animator);
  pane.Format();
  EXPECT_FALSE(p.Item->Animator);
  pane.SetAnimationMode(rvaniOnFormat);
  EXPECT_FALSE(p.Item->Animator);
  pane.Format();
  ASSERT_TRUE(p.Item->Animator);
  EXPECT_TRUE(pane.AnimationTimerActive()); // started by the format
  // Clearing in this mode stops the animation; the items and their animators go.
  pane.Clear();
  EXPECT_FALSE(pane.AnimationTimerActive());
  EXPECT_EQ(pane.RVData().ItemCount(), 0);
}

TEST(Animation, PicturesOfALoadedDocumentAnimateOnceStarted) {
  // The reader's way: load RVF, format, start the animation.
  TAnimPane source(MakeGif({1, 2}, {5, 8}));
  TMemoryStream rvf;
  ASSERT_TRUE(source.Pane->RVData().SaveRvf(rvf, false, nullptr, nullptr, clNone));
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(200, 120);
  pane.show();
  rvf.SetPosition(0);
  TColor color = clNone;
  ASSERT_TRUE(pane.RVData().LoadRvf(rvf, color, nullptr, nullptr));
  pane.Format();
  pane.StartAnimation();
  EXPECT_TRUE(pane.AnimationTimerActive());
  EXPECT_EQ(pane.AnimationInterval(), 50);
  ASSERT_NE(pane.RVData().AnimatorList, nullptr);
  EXPECT_EQ(pane.RVData().AnimatorList->Count(), 1);
  // A new document: the old animators go with their items, the new ones join the started
  // animation at once.
  pane.Clear();
  EXPECT_EQ(pane.RVData().AnimatorList->Count(), 0);
  rvf.SetPosition(0);
  ASSERT_TRUE(pane.RVData().LoadRvf(rvf, color, nullptr, nullptr));
  pane.Format();
  EXPECT_EQ(pane.RVData().AnimatorList->Count(), 1);
  EXPECT_TRUE(pane.AnimationTimerActive());
}

TEST(Animation, PicturesInsideCellsAnimateAndRepaintWhereTheyAre) {
  RegisterTableClasses();
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(240, 160);
  pane.show();
  TRichPaneRVData &d = pane.RVData();
  d.AddTextRaw("Herbs", 0, {}, 0);
  auto table = TRVTableItemInfo::CreateWithSize(1, 2, &d);
  table->CellPadding = 6;
  TRVTableCellData &cell = *table->GetCell(0, 1);
  cell.ClearDocument();
  cell.AddTextRaw("mint", 0, {}, 0);
  auto pic = TRVGraphicItemInfo::CreateWithImage(&cell, Picture(MakeGif({1, 2}, {5, 5})), 0);
  pic->ParaNo = 0;
  TRVGraphicItemInfo *item = pic.get();
  cell.AddItem("", std::move(pic));
  d.AddItem("", std::move(table));
  pane.Format();
  QApplication::processEvents();
  auto *anim = dynamic_cast<TRVFrameAnimator *>(item->Animator.get());
  ASSERT_TRUE(anim);
  // The place the animator repaints is where the red frame shows.
  const QImage img = pane.viewport()->grab().toImage();
  QRect red;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == QColor(255, 0, 0)) red |= QRect(x, y, 1, 1);
  TRect r{};
  ASSERT_TRUE(anim->ClientRect(r));
  EXPECT_EQ(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), red);
  pane.StartAnimation();
  pane.AnimationTick();
  QApplication::processEvents();
  EXPECT_EQ(pane.viewport()->grab().toImage().pixelColor(red.center()), QColor(0, 0, 255));
}

TEST(Animation, HiddenControlsDecodeNoFramesUntilShown) {
  TRVStyle style;
  TRichPane pane;
  pane.Style = &style;
  pane.resize(200, 120);
  auto item = TRVGraphicItemInfo::CreateWithImage(&pane.RVData(), Picture(MakeGif({1, 2}, {5, 8})), 0);
  TRVGraphicItemInfo *pic = item.get();
  pane.RVData().AddItem("", std::move(item));
  pane.Format();
  pane.StartAnimation();
  EXPECT_FALSE(pic->Animator);
  EXPECT_FALSE(pane.AnimationTimerActive());
  pane.show();
  EXPECT_TRUE(pic->Animator);
  EXPECT_TRUE(pane.AnimationTimerActive());
}

TEST(Animation, ControlGoesAwayWhileAnimating) {
  TAnimPane p(MakeGif({1, 2}, {2, 2}));
  p.Pane->SetAnimationMode(rvaniOnFormat);
  p.Pane->Format();
  ASSERT_TRUE(p.Pane->AnimationTimerActive());
  QTest::qWait(50);
  p.Pane.reset();
  QTest::qWait(30);
}

} // namespace

namespace {

TEST(Animation, ANewColourOrBackgroundStartsThePicturesAgain) {
  TAnimPane p(MakeGif({1, 2, 3}, {5, 8, 9}));
  TCustomRichPane &pane = *p.Pane;
  pane.Format();
  const auto *anim = dynamic_cast<TRVFrameAnimator *>(p.Item->Animator.get());
  ASSERT_TRUE(anim);
  pane.StartAnimation();
  auto bitmap = std::make_unique<TBitmap>(16, 16);
  struct TCase {
    const char *Name;
    std::function<void()> Change;
    bool Resets, Fixed;
  };
  const std::vector<TCase> cases = {
      {"a new colour", [&] { pane.SetColor(clYellow); }, true, false},
      {"the same colour", [&] { pane.SetColor(clYellow); }, false, false},
      {"a placement without a picture", [&] { pane.SetBackgroundStyle(bsTiled); }, true, false},
      {"a tiled picture stays when scrolling", [&] { pane.SetBackgroundBitmap(bitmap.get()); }, true, true},
      {"tiled and scrolled moves with the text", [&] { pane.SetBackgroundStyle(bsTiledAndScrolled); }, true, false},
      {"no picture", [&] { pane.SetBackgroundBitmap(nullptr); }, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    pane.AnimationTick();
    ASSERT_NE(anim->FrameIndex(), 0);
    const int32_t frame = anim->FrameIndex();
    c.Change();
    EXPECT_EQ(anim->FrameIndex(), c.Resets ? 0 : frame);
    EXPECT_EQ(pane.FixedBackground, c.Fixed);
  }
  EXPECT_EQ(pane.Color(), clYellow);
  EXPECT_EQ(pane.GetEffectiveColor(), clYellow);
  EXPECT_EQ(pane.BackgroundStyle(), bsTiledAndScrolled);
  EXPECT_EQ(pane.RVData().GetBackground(), &pane.Background());
  // The new colour is painted.
  QApplication::processEvents();
  const QImage img = pane.viewport()->grab().toImage();
  EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3), QColor(255, 255, 0));
}

} // namespace
