// The sample publication's guide page in the real note view: its styled text and bullets show,
// and every kind of link on it (note id, note title, a checkpoint inside another note, the web)
// is followed when clicked, with the hint the window gives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "app/ViewerNoteView.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

const char *const GuideTitle = "Finding your way";

std::unique_ptr<TMainReaderForm> SampleForm(TShellWorld &W) {
  TReaderEnvironment env;
  env.Paths = W.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  auto form = std::make_unique<TMainReaderForm>(env); // the real note view
  form->resize(900, 600);
  form->show();
  ProcessEvents();
  return form;
}

TViewerNoteView &Viewer(TMainReaderForm &Form) {
  auto *v = dynamic_cast<TViewerNoteView *>(Form.NoteView());
  if (!v) throw std::runtime_error("the window has no real note view");
  return *v;
}

// The link area whose text item reads Text; null when none is shown.
const TRVJumpInfo *JumpByText(TRichPane &Pane, const QString &Text) {
  for (const TRVJumpInfo &j : Pane.RVData().JumpList) {
    TCustomRVFormattedData *d = j.Document;
    const int32_t item = d->DrawLines[j.DrawItemNo]->ItemNo;
    if (QString::fromStdU16String(d->GetItemTextW(item)) == Text) return &j;
  }
  return nullptr;
}

QPoint CentreOf(TRichPane &Pane, const TRVJumpInfo &J) {
  return {J.Left + J.Width / 2 - Pane.RVData().GetHScrollOffset(),
          J.Top + J.Height / 2 - Pane.RVData().GetVScrollOffset()};
}

// Whether the item carrying the checkpoint Name lies in the visible part of the pane.
bool CheckpointShown(TRichPane &Pane, const std::string &Name) {
  TRichPaneRVData &d = Pane.RVData();
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    const TRVCPInfo *cp = d.ItemCheckpoint(i);
    if (!cp || cp->Name != Name) continue;
    for (int32_t n = 0; n < d.DrawLines.Count(); ++n) {
      if (d.DrawLines[n]->ItemNo != i) continue;
      const int32_t top = d.DrawLines[n]->Top - d.GetVScrollOffset();
      return top >= 0 && top < Pane.viewport()->height();
    }
  }
  return false;
}

TEST(SampleGuidePage, ShowsHeadingsStyledWordsAndBullets) {
  TShellWorld w;
  auto form = SampleForm(w);
  form->FollowLink(QString("folimark://go.") + GuideTitle);
  ASSERT_EQ(FocusedTitle(*form), GuideTitle);
  TViewerNoteView &view = Viewer(*form);
  const QString text = view.Text();
  for (const char *part : {"Finding your way", "Where to go next", "Good habits", "Happy gardening!"})
    EXPECT_TRUE(text.contains(part)) << part;

  // Items of bold, italic, coloured and larger text, link styles and list markers.
  TRichPaneRVData &d = view.Viewer().RVData();
  TFontInfos &styles = *view.Style().TextStyles();
  const int baseSize = styles.ItemAt(0)->Size;
  bool bold = false, italic = false, coloured = false, larger = false, link = false;
  int markers = 0;
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    const int32_t s = d.ItemStyleNo(i);
    if (s == StyleNoListMarker) ++markers;
    if (s < 0) continue;
    const TFontInfo &f = *styles.ItemAt(s);
    bold |= f.Style.Contains(fsBold);
    italic |= f.Style.Contains(fsItalic);
    coloured |= !f.Jump && f.Color != clWindowText;
    larger |= f.Size > baseSize;
    link |= f.Jump;
  }
  EXPECT_TRUE(bold && italic && coloured && larger && link);
  EXPECT_EQ(markers, 7) << "four bulleted links and three bulleted habits";

  // The heading paints in its own colour.
  const QImage shot = view.Viewer().viewport()->grab().toImage();
  int green = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) green += shot.pixelColor(x, y) == QColor(0x20, 0x60, 0x20);
  EXPECT_GT(green, 20);
}

TEST(SampleGuidePage, EveryLinkKindIsFollowedByAClick) {
  TShellWorld w;
  auto form = SampleForm(w);
  const struct {
    const char *Text;       // the link's text on the page
    const char *Hint;       // the tooltip while the pointer rests on it
    const char *Title;      // the note shown afterwards
    const char *Checkpoint; // scrolled into view, when not empty
    const char *Url;        // handed to the shell, when not empty
  } cases[] = {
      {"Tomatoes", "Left Click to launch \r\nTomatoes", "Tomatoes", "", ""},
      {"The garden calendar", "Left Click to launch \r\nfolimark://go.garden calendar", "Garden calendar", "", ""},
      {"Using the finished compost", "Left Click to launch \r\nMaking compost (Using)", "Making compost", "Using", ""},
      {"The handbook on the web", "Left Click to launch \r\nhttps://www.example.org/garden", GuideTitle, "",
       "https://www.example.org/garden"},
  };
  form->FollowLink(QString("folimark://go.") + GuideTitle);
  ASSERT_EQ(FocusedTitle(*form), GuideTitle);
  TViewerNoteView &view = Viewer(*form);
  TRichPane &pane = view.Viewer();
  QWidget *vp = pane.viewport();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(FocusedTitle(*form), GuideTitle);
    const TRVJumpInfo *jump = JumpByText(pane, c.Text);
    ASSERT_NE(jump, nullptr);
    const QPoint on = CentreOf(pane, *jump);
    ASSERT_TRUE(vp->rect().contains(on)) << "the link is in view";
    QMouseEvent move(QEvent::MouseMove, on, vp->mapToGlobal(on), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(vp->toolTip(), c.Hint);
    w.Shell.Urls.clear();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, on);
    ProcessEvents();
    EXPECT_EQ(FocusedTitle(*form), c.Title);
    EXPECT_EQ(w.Shell.Urls, *c.Url ? QStringList{c.Url} : QStringList{});
    if (*c.Checkpoint) {
      EXPECT_GT(view.VPos(), 0);
      EXPECT_TRUE(CheckpointShown(pane, c.Checkpoint));
    } else {
      EXPECT_EQ(view.VPos(), 0);
    }
    if (FocusedTitle(*form) != GuideTitle) form->actHistoryBackExecute();
  }
  EXPECT_TRUE(w.Messages.empty());
}

} // namespace
