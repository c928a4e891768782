// The viewer's item mouse paths: presses and releases handed to the item under the pointer,
// focus on click, an open in-place editor taking over presses, focus and copying, and the
// overlay drawn over the painted document while the mouse moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "platform/gfx/Graphics.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/widget/RichPane.h"

namespace {

std::vector<std::string> *GLog = nullptr;

// A picture that reports the presses and releases it gets.
class TLoggingPicture : public TRVHotGraphicItemInfo {
public:
  using TRVHotGraphicItemInfo::TRVHotGraphicItemInfo;
  void ItemMouseDown(int32_t Button, uint32_t, int32_t X, int32_t Y, int32_t ItemNo, TCustomRVData *) override {
    GLog->push_back("item down " + std::to_string(Button) + " " + std::to_string(X) + "," + std::to_string(Y) + " #" +
                    std::to_string(ItemNo));
  }
  void ItemMouseUp(int32_t Button, uint32_t, int32_t X, int32_t Y, int32_t ItemNo, TCustomRVData *) override {
    GLog->push_back("item up " + std::to_string(Button) + " " + std::to_string(X) + "," + std::to_string(Y) + " #" +
                    std::to_string(ItemNo));
  }
  bool OwnsInplaceEditor(const void *Editor) const override { return Editor == Owned; }
  void FocusControl() override { GLog->push_back("focus control"); }
  const void *Owned = nullptr;
};

struct TItemPane {
  std::vector<std::string> Log;
  TRVStyle Style;
  TRichPane Pane;
  TLoggingPicture *Picture = nullptr;
  TItemPane() {
    GLog = &Log;
    Pane.Style = &Style;
    Pane.resize(300, 160);
    Pane.RVData().AddTextRaw("Seedlings need light", 0, {}, 0);
    auto pic = std::make_unique<TLoggingPicture>(&Pane.RVData());
    pic->Image = std::make_unique<TBitmap>(20, 20);
    pic->ParaNo = 0;
    Picture = pic.get();
    Pane.RVData().AddItem("", std::move(pic));
    Pane.show();
    QApplication::processEvents();
    Pane.Format();
    Pane.OnRVMouseDown = [this](TRVMouseButton B, uint32_t, int32_t I, int32_t, int32_t) {
      Log.push_back("rv down " + std::to_string(B) + " #" + std::to_string(I));
    };
    Pane.OnRVMouseUp = [this](TRVMouseButton B, uint32_t, int32_t I, int32_t, int32_t) {
      Log.push_back("rv up " + std::to_string(B) + " #" + std::to_string(I));
    };
  }
  ~TItemPane() { GLog = nullptr; }
  const TRVDrawLineInfo &PictureBox() { return *Pane.RVData().DrawLines[Picture->DrawItemNo]; }
  QPoint OnPicture(int DX, int DY) {
    const TRVDrawLineInfo &d = PictureBox();
    return QPoint(d.Left + DX, d.Top - Pane.RVData().GetVScrollOffset() + DY);
  }
  QPoint OnText() {
    const TRVDrawLineInfo &d = *Pane.RVData().DrawLines[0];
    return QPoint(d.Left + 3, d.Top + 3);
  }
};

TEST(ItemMouse, ItemsGetPressAndReleaseAndClickedHotItemsTheFocus) {
  TItemPane p;
  QTest::mouseClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.OnPicture(5, 7));
  // The item first, then the application's event; a click on a hot item focuses it.
  EXPECT_EQ(p.Log, (std::vector<std::string>{"item down 0 5,7 #1", "rv down 0 #1", "item up 0 5,7 #1", "focus control",
                                             "rv up 0 #1"}));
  EXPECT_EQ(p.Pane.FocusState().FocusItemNo, 1);
  EXPECT_EQ(p.Pane.FocusState().FocusDocument, &p.Pane.RVData());
  EXPECT_EQ(p.Pane.RVData().FocusedItem, 1);
  if (const char *keep = std::getenv("FM_KEEP_GRABS"))
    p.Pane.viewport()->grab().save(QString::fromLocal8Bit(keep) + "/focus-on-click.png");
  // Text that is no link takes no focus; the right button reaches the item as well.
  p.Log.clear();
  p.Pane.RVData().FocusOnClick = false;
  QTest::mouseClick(p.Pane.viewport(), Qt::RightButton, Qt::NoModifier, p.OnPicture(2, 3));
  EXPECT_EQ(p.Log, (std::vector<std::string>{"item down 1 2,3 #1", "rv down 1 #1", "item up 1 2,3 #1", "rv up 1 #1"}));
  p.Log.clear();
  QTest::mouseClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.OnText());
  EXPECT_EQ(p.Log, (std::vector<std::string>{"rv down 0 #0", "rv up 0 #0"}));
}

TEST(ItemMouse, AnOpenInplaceEditorTakesPressesFocusAndCopying) {
  TItemPane p;
  auto *editor = new QLineEdit("cell text");
  p.Pane.AssignChosenData(&p.Pane.RVData(), p.Picture);
  p.Pane.SetInplaceEditor(editor);
  p.Picture->Owned = editor;
  editor->show();
  ASSERT_EQ(p.Pane.RVData().GetOpenInplaceEditor(), editor);
  EXPECT_EQ(p.Pane.RVData().GetChosenItem(), p.Picture);
  // The focus passes on to the editor, and the chain counts it as the control's.
  QApplication::setActiveWindow(&p.Pane);
  p.Pane.clearFocus();
  p.Pane.setFocus();
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_TRUE(p.Pane.HasFocusInChain());
  EXPECT_TRUE(p.Pane.RVData().HasFocusInChain());
  // Copying asks the editor to copy its own selection.
  editor->selectAll();
  QApplication::clipboard()->clear();
  p.Pane.CopyCommand();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text(), "cell text");
  // A press on the item owning the editor: no application event, the item is selected.
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.OnPicture(4, 4));
  EXPECT_EQ(p.Log, (std::vector<std::string>{"item down 0 4,4 #1"}));
  EXPECT_EQ(p.Pane.RVData().SelStartDrawItem, p.Picture->DrawItemNo);
  EXPECT_EQ(p.Pane.RVData().SelStartOffset, 1);
  EXPECT_EQ(p.Pane.RVData().PressedJumpId, -1);
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.OnPicture(4, 4));
  EXPECT_EQ(p.Pane.GetInplaceEditor(), editor);
  // A press elsewhere closes the editor and goes on as usual.
  p.Log.clear();
  QTest::mousePress(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.OnText());
  EXPECT_EQ(p.Pane.GetInplaceEditor(), nullptr);
  EXPECT_EQ(p.Log, (std::vector<std::string>{"rv down 0 #0"}));
  QTest::mouseRelease(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, p.OnText());
  QApplication::processEvents(); // the editor goes
  // Choosing another document releases the choice; the chosen document loses its selection.
  p.Pane.SelectAll();
  p.Pane.AssignChosenData(&p.Pane.RVData(), p.Picture);
  p.Pane.UnassignChosenData(&p.Pane.RVData());
  EXPECT_EQ(p.Pane.ChosenDocument(), nullptr);
  EXPECT_FALSE(p.Pane.RVData().HasSelection(false, false));
  // Clearing the document closes an open editor and drops the choice with the items.
  auto *second = new QLineEdit("again");
  p.Pane.AssignChosenData(&p.Pane.RVData(), p.Picture);
  p.Pane.SetInplaceEditor(second);
  p.Pane.Clear();
  EXPECT_EQ(p.Pane.GetInplaceEditor(), nullptr);
  EXPECT_EQ(p.Pane.ChosenItem(), nullptr);
  EXPECT_FALSE(second->isVisible());
  QApplication::processEvents();
}

TEST(ItemMouse, EnteringByTabFocusesTheFirstOrLastLinkAndAClickNone) {
  TRVStyle style; // outlives the pane, which the form deletes
  QWidget form;
  auto *layout = new QVBoxLayout(&form);
  auto *before = new QLineEdit(&form);
  auto *pane = new TRichPane(&form);
  auto *after = new QLineEdit(&form);
  layout->addWidget(before);
  layout->addWidget(pane);
  layout->addWidget(after);
  pane->Style = &style;
  int32_t link = -1;
  for (int32_t i = 0; i < style.TextStyles()->Count(); ++i)
    if (style.TextStyles()->ItemAt(i)->Jump) link = i;
  ASSERT_GE(link, 0);
  pane->RVData().AddTextRaw("first link", link, {}, 0);
  pane->RVData().AddTextRaw("plain", 0, {}, 0);
  pane->RVData().AddTextRaw("last link", link, {}, 0);
  form.resize(300, 300);
  form.show();
  QApplication::setActiveWindow(&form);
  pane->Format();
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(pane->hasFocus());
  EXPECT_EQ(pane->FocusState().FocusItemNo, 0);
  after->setFocus();
  QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(pane->hasFocus());
  EXPECT_EQ(pane->FocusState().FocusItemNo, 2);
  // A click on plain text focuses the control and leaves the focused item as it was.
  after->setFocus();
  const TRVDrawLineInfo &plain = *pane->RVData().DrawLines[1];
  QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(plain.Left + 3, plain.Top + 3));
  EXPECT_TRUE(pane->hasFocus());
  EXPECT_EQ(pane->FocusState().FocusItemNo, 2);
  // Entering by Tab again starts from the first link.
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(pane->FocusState().FocusItemNo, 0);
}

struct TOverlayLog {
  std::vector<std::string> Calls;
};

void DrawCross(TCustomRVFormattedData *, TCanvas *Canvas, int32_t X, int32_t Y, void *Data) {
  auto *log = static_cast<TOverlayLog *>(Data);
  log->Calls.push_back(std::to_string(X) + "," + std::to_string(Y) + (Canvas ? "" : " no canvas"));
  if (!Canvas) return;
  Canvas->Pen().Color = clRed;
  Canvas->MoveTo(X, 0);
  Canvas->LineTo(X, 100);
}

TEST(ItemMouse, TheOverlayFollowsTheMouseOverThePaintedDocument) {
  TItemPane p;
  TOverlayLog log;
  TRichPaneRVData &d = p.Pane.RVData();
  d.SetXorDrawer(DrawCross, &log);
  QTest::mouseMove(p.Pane.viewport(), QPoint(40, 30));
  QTest::mouseMove(p.Pane.viewport(), QPoint(60, 30));
  EXPECT_EQ(d.XorX, 60);
  EXPECT_TRUE(d.XorDrawn);
  // The drawer runs only while the control paints, where the mouse is.
  for (const std::string &c : log.Calls) EXPECT_EQ(c.find("no canvas"), std::string::npos) << c;
  log.Calls.clear();
  const QImage img = p.Pane.viewport()->grab().toImage();
  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.back(), "60,30");
  EXPECT_EQ(img.pixelColor(60, 90), QColor(255, 0, 0));
  if (const char *keep = std::getenv("FM_KEEP_GRABS")) img.save(QString::fromLocal8Bit(keep) + "/overlay.png");
  EXPECT_NE(img.pixelColor(40, 90), QColor(255, 0, 0));
  // Removed: the next paint shows the document alone.
  d.RemoveXorDrawer(DrawCross, &log);
  log.Calls.clear();
  const QImage plain = p.Pane.viewport()->grab().toImage();
  EXPECT_TRUE(log.Calls.empty());
  EXPECT_NE(plain.pixelColor(60, 90), QColor(255, 0, 0));
}

} // namespace
