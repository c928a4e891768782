// The PNG written a band of rows at a time: what it writes decodes to the rows given, in chunks
// of a bounded size, and sizes or rows a PNG cannot take are refused in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QImage>

#include "platform/gfx/PngStream.h"
#include "platform/rtl/Exceptions.h"

namespace {

uint32_t Get32(const std::string &S, std::size_t At) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(S[At + i]);
  return v;
}

// The chunks of a PNG as type and data length, after the signature.
std::vector<std::pair<std::string, uint32_t>> Chunks(const std::string &Png) {
  std::vector<std::pair<std::string, uint32_t>> r;
  for (std::size_t at = 8; at + 12 <= Png.size();) {
    const uint32_t n = Get32(Png, at);
    r.emplace_back(Png.substr(at + 4, 4), n);
    at += 12 + std::size_t(n);
  }
  return r;
}

// A picture whose rows differ from one to the next in every way the filters look at: flat
// runs, steps, gradients and noise.
QImage Picture(int W, int H) {
  QImage img(W, H, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < H; ++y) {
    auto *px = reinterpret_cast<uint32_t *>(img.scanLine(y));
    for (int x = 0; x < W; ++x) {
      seed = seed * 1103515245 + 12345;
      switch ((y / 7) % 4) {
      case 0: px[x] = 0xFFFFFFFF; break;
      case 1:
        px[x] = 0xFF000000 | uint32_t(x * 3 % 256) << 16 | uint32_t(y % 256) << 8 | uint32_t((x + y) % 256);
        break;
      case 2: px[x] = x < W / 2 ? 0xFF1020F0 : 0xFFF02010; break;
      default: px[x] = 0xFF000000 | (seed >> 8 & 0xFFFFFF); break;
      }
    }
  }
  return img;
}

} // namespace

// Rows given in bands of every size (one row, uneven, the whole) decode to the same pixels.
TEST(PngStream, BandsDecodeToTheRowsGiven) {
  struct Case {
    int W, H, Band;
  };
  const Case cases[] = {{1, 1, 1}, {3, 50, 1}, {257, 300, 64}, {100, 1000, 333}, {64, 129, 129}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " by " + std::to_string(c.Band));
    const QImage whole = Picture(c.W, c.H);
    std::string png;
    plat::TPngStreamWriter w(
        c.W, c.H, [&](std::string_view B) { png += B; }, 3780);
    for (int top = 0; top < c.H; top += c.Band) {
      const int rows = std::min(c.Band, c.H - top);
      w.AddRows(whole.copy(0, top, c.W, c.Band), rows); // the last band's spare rows are not written
    }
    w.Finish();
    EXPECT_EQ(w.RowsWritten(), c.H);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar *>(png.data()), int(png.size()), "PNG"));
    ASSERT_EQ(back.size(), whole.size());
    EXPECT_EQ(back.dotsPerMeterX(), 3780);
    back = back.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < c.H; ++y)
      ASSERT_EQ(std::memcmp(back.constScanLine(y), whole.constScanLine(y), std::size_t(c.W) * 4), 0) << "row " << y;
    const auto chunks = Chunks(png);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().first, "IHDR");
    EXPECT_EQ(chunks.back().first, "IEND");
  }
}

// A tall picture of noise: the compressed data goes out as it is made, no piece handed to the
// sink and no chunk larger than 64 KiB, however many rows.
TEST(PngStream, WrittenInBoundedPieces) {
  const QImage band = Picture(512, 256);
  std::string png;
  std::size_t largest = 0, pieces = 0;
  plat::TPngStreamWriter w(512, 256 * 40, [&](std::string_view B) {
    largest = std::max(largest, B.size());
    ++pieces;
    png += B;
  });
  for (int i = 0; i < 40; ++i) w.AddRows(band, 256);
  w.Finish();
  EXPECT_LE(largest, 64u * 1024);
  std::size_t idat = 0;
  for (const auto &[type, n] : Chunks(png)) {
    EXPECT_LE(n, 64u * 1024) << type;
    idat += type == "IDAT";
  }
  EXPECT_GT(idat, 20u);
  QImage back;
  ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar *>(png.data()), int(png.size()), "PNG"));
  EXPECT_EQ(back.height(), 256 * 40);
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32).copy(0, 256 * 39, 512, 256), band);
}

// Sizes a PNG cannot state are refused in words before anything is written; rows of another
// width, past the height, or missing at the end are refused.
TEST(PngStream, RefusesWhatAPngCannotHold) {
  struct Case {
    int64_t W, H;
  };
  const Case bad[] = {{0, 10}, {10, 0}, {-1, 5}, {int64_t(1) << 31, 1}, {1, int64_t(1) << 31}};
  for (const Case &c : bad) {
    const auto problem = plat::PngSizeProblem(c.W, c.H);
    ASSERT_TRUE(problem) << c.W << "x" << c.H;
    EXPECT_NE(problem->find(std::to_string(c.W) + " x " + std::to_string(c.H) + " pixels"), std::string::npos)
        << *problem;
  }
  EXPECT_FALSE(plat::PngSizeProblem(1, plat::kPngMaxSide));
  std::string png;
  const plat::TByteSink sink = [&](std::string_view B) { png += B; };
  EXPECT_THROW(plat::TPngStreamWriter(0, 5, sink), ERangeError);
  EXPECT_TRUE(png.empty());
  const QImage band = Picture(8, 4);
  plat::TPngStreamWriter w(8, 6, sink);
  EXPECT_THROW(w.AddRows(Picture(9, 4), 4), ERangeError);
  EXPECT_THROW(w.AddRows(band.convertToFormat(QImage::Format_RGB888), 4), ERangeError);
  EXPECT_THROW(w.AddRows(band, 5), ERangeError);
  w.AddRows(band, 4);
  EXPECT_THROW(w.AddRows(band, 3), ERangeError);
  EXPECT_THROW(w.Finish(), ERangeError);
  w.AddRows(band, 2);
  w.Finish();
  QImage back;
  EXPECT_TRUE(back.loadFromData(reinterpret_cast<const uchar *>(png.data()), int(png.size()), "PNG"));
  EXPECT_EQ(back.size(), QSize(8, 6));
}
