// Caret positions and character ranges of right-to-left text through the Qt canvas's
// character placement.
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/model/RVUni.h"

namespace {

class TQtEnv : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_richdoc_view";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) FApp = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QGuiApplication> FApp;
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new TQtEnv);

TEST(QtPlacement, CaretPositionsAndRangesOfRightToLeftText) {
  QImage image(50, 20, QImage::Format_RGB32);
  TQtCanvas canvas(image);
  canvas.Font().SetHeight(-14);
  const std::u16string text = u"\u05D0\u05D1\u05D2";
  const std::string raw = WideToRawBytes(text);
  const int width = canvas.TextWidth(text);
  std::vector<int> pos;
  ASSERT_TRUE(GetCaretPositions(canvas, raw, pos, width, rifUnicode));
  ASSERT_EQ(pos.size(), 4u);
  // The first character sits at the right end, the last at the left.
  EXPECT_EQ(pos[0], width);
  EXPECT_EQ(pos[3], 0);
  int left = 0, right = 0;
  ASSERT_TRUE(GetCharRangeBounds(canvas, raw, 1, left, right, width, rifUnicode, 1));
  EXPECT_EQ(right, width);
  EXPECT_LT(left, right);
}

} // namespace
