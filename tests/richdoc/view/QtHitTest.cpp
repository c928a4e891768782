// Hit tests in a right-to-left paragraph on the Qt canvas take the caret positions of the
// character placement: the visual left end of a Hebrew word is its logical end.
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/gfx/QtCanvas.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"

namespace {

TEST(QtHitTest, RightToLeftWordEndsAtItsVisualLeft) {
  int argc = 1;
  char name[] = "test_richdoc_view";
  char *argv[] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
  QImage image(300, 100, QImage::Format_RGB32);
  TQtCanvas canvas(image);
  TRVStyle style;
  style.TextStyles()->ItemAt(0)->Unicode = true;
  style.ParaStyles()->ItemAt(0)->BiDiMode = rvbdRightToLeft;
  TRVLayoutRootData d(&style, &canvas);
  d.Width = 300;
  d.AddTextRaw(WideToRawBytes(u"\u05D0\u05D1\u05D2"), 0, {}, 0);
  d.Format();
  ASSERT_EQ(d.DrawLines.Count(), 1);
  const TRVDrawLineInfo *l = d.DrawLines[0];
  int32_t dn = -1, o = -1;
  d.FindDrawItemAt(l->Left + 1, l->Top + 2, dn, o, false);
  EXPECT_EQ(dn, 0);
  EXPECT_EQ(o, 4); // after the third letter
  d.FindDrawItemAt(l->Left + l->Width - 1, l->Top + 2, dn, o, false);
  EXPECT_EQ(o, 1); // before the first
}

} // namespace
