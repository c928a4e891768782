// Tests of the PNG image list: pictures decoded once, bad items skipped, reduced opacity blended
// over the background.
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include "controls/ZerbPngImageList.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"

namespace {
QByteArray PngBytes(QColor C, int W = 4, int H = 3) {
  QImage Img(W, H, QImage::Format_ARGB32);
  Img.fill(C);
  QByteArray Bytes;
  QBuffer Buf(&Bytes);
  Buf.open(QIODevice::WriteOnly);
  Img.save(&Buf, "PNG");
  return Bytes;
}
} // namespace

TEST(ZerbPngImageList, DrawsOnceDecodedAndSkipsBadItems) {
  TZerbPngImageList List;
  EXPECT_EQ(List.AddPng(PngBytes(QColor(255, 0, 0, 255))), 0);
  EXPECT_EQ(List.AddPng(QByteArray("\x89", 1)), 1);
  EXPECT_EQ(List.AddPng(QByteArray("not a picture at all")), 2);
  EXPECT_EQ(List.Count(), 3);

  TTestCanvas C;
  List.DrawItem(3, C, 255, 0, 0); // index = Count
  List.DrawItem(-1, C, 255, 0, 0);
  List.DrawItem(1, C, 255, 0, 0); // one byte: never decoded
  List.DrawItem(2, C, 255, 0, 0); // damaged: nothing
  EXPECT_TRUE(C.Records().empty());
  EXPECT_EQ(List.CacheCount(), 0);

  List.DrawItem(0, C, 255, 5, 6);
  List.Draw(C, 7, 8, 0, false);
  EXPECT_EQ(List.CacheCount(), 1); // the second drawing reuses the cache entry
  ASSERT_EQ(C.Records().size(), 2u);
  EXPECT_EQ(C.Records()[0].Op, TCanvasOp::Image);
  EXPECT_EQ(C.Records()[0].Rect, Rect(5, 6, 9, 9));
  EXPECT_EQ(C.Records()[1].Rect, Rect(7, 8, 11, 11));
}

TEST(ZerbPngImageList, OpacityBlendsOverTheBackground) {
  TZerbPngImageList List;
  List.AddPng(PngBytes(QColor(255, 0, 0, 255)));
  QImage Img(10, 10, QImage::Format_RGB32);
  Img.fill(QColor(0, 0, 255));
  {
    TQtCanvas C(Img);
    List.DrawItem(0, C, 255, 0, 0);
    List.Draw(C, 5, 5, 0, false); // disabled: opacity 96
  }
  EXPECT_EQ(Img.pixelColor(1, 1), QColor(255, 0, 0));
  QColor Faded = Img.pixelColor(6, 6);
  EXPECT_NEAR(Faded.red(), 96, 1);
  EXPECT_NEAR(Faded.blue(), 159, 1);
  EXPECT_EQ(Img.pixelColor(9, 0), QColor(0, 0, 255));
}
