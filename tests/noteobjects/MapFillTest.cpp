// Filling the map view: background, cells and their fields, boxes without a position,
// hostile values brought into range, pictures, and a render of a filled map with shadows.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <climits>

#include "controls/ColorScheme.h"
#include "noteobjects/MapFill.h"
#include "noteobjects/MindscapeObj.h"
#include "platform/gfx/Colors.h"

namespace {
std::string Encoded(const QImage &Img, const char *Format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  Img.save(&buf, Format);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A child with the old-version box defaults.
TMapFillCell Child(int32_t Id, int32_t Type = 2) {
  TMapFillCell c;
  c.NoteId = Id;
  c.NoteType = Type;
  c.BoxWidth = 100;
  c.BoxHeight = 75;
  c.TitleColor = static_cast<int32_t>(0xFFFFFF00u);
  c.BodyColor = static_cast<int32_t>(0xFFFFFFFFu);
  c.BorderColor = static_cast<int32_t>(0xFF000000u);
  c.BorderWidth = 2;
  c.ShowBorder = true;
  c.ShadowColor = static_cast<int32_t>(0xFF7F7F7Fu);
  c.ShadowOffsetX = c.ShadowOffsetY = 15;
  c.ShadowBlur = 10;
  c.ShadowAlpha = 128;
  return c;
}

struct TView : TMindscape {
  TView() { SetBounds(400, 300); }
};
} // namespace

TEST(MapFill, CellsTakeTheNotesFields) {
  TMapFill f;
  f.BackgroundColor = static_cast<int32_t>(0xFF204060u);
  f.BackgroundPlacement = 2;
  QImage bg(4, 4, QImage::Format_ARGB32);
  bg.fill(0xFF00FF00u);
  f.BackgroundPng = Encoded(bg, "PNG");
  TMapFillCell a = Child(11);
  a.BoxLeft = 30;
  a.BoxTop = 40;
  a.Text = u"body text";
  a.FontName = "Arial";
  a.FontSize = 12;
  a.FontBold = true;
  TMapFillCell pic = Child(12, 3); // no position: placed by the fill
  QImage px(3, 2, QImage::Format_RGB32);
  px.fill(0xFF112233u);
  pic.PictureBytes = Encoded(px, "BMP");
  TMapFillCell bad = Child(14, 5);
  bad.BoxWidth = INT_MAX;
  bad.BoxHeight = -5;
  bad.BoxLeft = INT_MAX;
  bad.BoxTop = 5;
  bad.BorderWidth = 1 << 30;
  bad.ShadowBlur = INT_MAX;
  bad.ShadowAlpha = 1000;
  bad.FontSize = 500; // out of 1..499: the tree's size
  bad.PictureBytes = "not a bitmap";
  f.Cells = {a, pic, bad};

  TView m;
  FillMindscape(m, f, "Tahoma", 9);
  EXPECT_FALSE(m.AutoArrange);
  EXPECT_EQ(m.BackgroundColor, 0xFF204060u);
  EXPECT_EQ(m.BackgroundPlacement, 2);
  EXPECT_TRUE(m.ShowBackgroundPicture);
  EXPECT_EQ(m.BackgroundPicture.Pixel(1, 1), 0xFF00FF00u);
  ASSERT_EQ(m.Cells.size(), 3u);
  const TmmObjectBase &ca = *m.Cells[0], &cp = *m.Cells[1], &cb = *m.Cells[2];
  EXPECT_EQ(ca.Id, 11);
  EXPECT_EQ(ca.Left, 30);
  EXPECT_EQ(ca.Top, 40);
  EXPECT_EQ(ca.Text, u"body text");
  EXPECT_EQ(ca.TitleFont.Name(), "Arial");
  EXPECT_EQ(ca.TitleFont.Size(), 12);
  EXPECT_TRUE(ca.TitleFont.Style().Contains(fsBold));
  EXPECT_FALSE(ca.HasPicture);
  // Second box, no position: Top = (75 + 10) x 1 + 5, Left = 50; picture at the top.
  EXPECT_EQ(cp.Left, 50);
  EXPECT_EQ(cp.Top, 90);
  EXPECT_EQ(cp.PicturePlacement, 2);
  ASSERT_TRUE(cp.HasPicture);
  EXPECT_EQ(cp.Picture->Pixel(2, 1), 0xFF112233u);
  // Hostile values are brought into range; the undecodable picture is ignored.
  EXPECT_EQ(cb.Width, MaxCellSide);
  EXPECT_EQ(cb.Height, 0);
  EXPECT_EQ(cb.Left, MaxCellCoordinate);
  EXPECT_EQ(cb.BorderWidth, MaxCellBorderWidth);
  EXPECT_EQ(cb.ShadowBlur, MaxCellShadowBlur);
  EXPECT_EQ(cb.ShadowAlpha, 255);
  EXPECT_EQ(cb.TitleFont.Name(), "Tahoma");
  EXPECT_EQ(cb.TitleFont.Size(), 9);
  EXPECT_FALSE(cb.HasPicture);
}

TEST(MapFill, WindowColourForZeroAndArrangement) {
  TMapFill f;
  f.AutoArrange = 1;
  for (int i = 0; i < 4; ++i) f.Cells.push_back(Child(10 + i));
  TView m;
  FillMindscape(m, f, "Tahoma", 8);
  EXPECT_EQ(m.BackgroundColor, Color32(SchemeColor(scWindow)));
  EXPECT_FALSE(m.ShowBackgroundPicture);
  ASSERT_EQ(m.Cells.size(), 4u);
  EXPECT_EQ(m.Cells[1]->Left, 120); // flowed
  EXPECT_EQ(m.Cells[3]->Top, 95);
}

TEST(MapFill, FilledMapShowsBoxesWithShadows) {
  TMapFill f;
  f.AutoArrange = 1;
  f.BackgroundColor = static_cast<int32_t>(0xFFFFFFFFu);
  TMapFillCell c = Child(2);
  c.ShowShadow = true;
  c.ShadowColor = static_cast<int32_t>(0xFF000000u);
  c.ShadowAlpha = 255;
  f.Cells = {c};
  TView m;
  FillMindscape(m, f, "Tahoma", 8);
  m.Repaint();
  // The box at (10, 10) 100 x 75: white body, a dark shadow below and to the right (black,
  // drawn as 0x010101), and the two border rings.
  EXPECT_EQ(m.Buffer().Pixel(60, 70), 0xFFFFFFFFu);
  EXPECT_LT(RedComponent(m.Buffer().Pixel(112, 80)), 0x40);
  EXPECT_EQ(m.Buffer().Pixel(8, 40), 0xFF000000u);
  EXPECT_EQ(m.Buffer().Pixel(7, 40), 0xFFFFFFFFu);
}
