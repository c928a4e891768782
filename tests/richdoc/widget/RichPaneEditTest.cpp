// The hidden editor: documents laid out at a chosen width without showing, their text and
// words taken, the holding window kept open while the words are walked, and the kept bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "richdoc/widget/RichPaneEdit.h"

namespace {

// Collects words; tries to close the window holding the editor on the first one.
class TCollector : public TRVWordEnumerator {
public:
  std::vector<std::string> Words;
  QWidget *CloseMe = nullptr;
  bool CloseRefused = false;
  bool ProcessWord() override {
    Words.push_back(CurrentWord);
    if (CloseMe && Words.size() == 1) CloseRefused = !CloseMe->close();
    return true;
  }
};

TEST(HiddenEditor, LaysOutHiddenGivesTextAndWordsAndGuardsItsWindow) {
  QWidget form;
  auto *layout = new QVBoxLayout(&form);
  TRVStyle style;
  auto *edit = new TRichPaneEdit(&form);
  layout->addWidget(edit);
  edit->Style = &style;
  edit->hide();
  const std::string line = "Rake the leaves into the heap and keep them damp";
  for (int i = 0; i < 3; ++i) edit->RVData().AddTextRaw(line, 0, {}, 0);
  // Laid out at the width asked for although never shown: narrower means more lines.
  edit->SetClientWidth(600);
  EXPECT_EQ(edit->viewport()->width(), 600);
  edit->Format();
  const int32_t wide = edit->RVData().DocHeight;
  edit->SetClientWidth(120);
  EXPECT_EQ(edit->viewport()->width(), 120);
  edit->Format();
  EXPECT_GT(edit->RVData().DocHeight, wide);
  EXPECT_FALSE(edit->isVisible());
  // The text of its document.
  EXPECT_EQ(GetEditorPlainText(*edit, 0, true),
            u"Rake the leaves into the heap and keep them damp\r\nRake the leaves into the heap and keep them "
            u"damp\r\nRake the leaves into the heap and keep them damp");
  EXPECT_EQ(GetEditorPlainText(*edit, 9, false), u"Rake the ");
  // Its words; the form refuses to close while they are walked, and closes afterwards.
  form.show();
  TCollector words;
  words.CloseMe = &form;
  ASSERT_TRUE(words.Run(*edit, true));
  EXPECT_EQ(words.Words.size(), 30u);
  EXPECT_EQ(words.Words.front(), "Rake");
  EXPECT_TRUE(words.CloseRefused);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.close());
}

TEST(HiddenEditor, KeepsItsVerticalBarDisabledWhenNothingScrolls) {
  TRVStyle style;
  TRichPaneEdit edit;
  edit.Style = &style;
  edit.resize(200, 100);
  edit.show();
  edit.RVData().AddTextRaw("Short", 0, {}, 0);
  edit.Format();
  EXPECT_TRUE(edit.verticalScrollBar()->isVisible());
  EXPECT_FALSE(edit.verticalScrollBar()->isEnabled());
  for (int i = 0; i < 40; ++i) edit.RVData().AddTextRaw("Line", 0, {}, 0);
  edit.Format();
  EXPECT_TRUE(edit.verticalScrollBar()->isEnabled());
  // A viewer hides the bar instead.
  TRichPane pane;
  pane.Style = &style;
  pane.resize(200, 100);
  pane.show();
  pane.RVData().AddTextRaw("Short", 0, {}, 0);
  pane.Format();
  EXPECT_FALSE(pane.verticalScrollBar()->isVisible());
}

TEST(HiddenEditor, ClipboardShortcutsForEditors) {
  const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
  struct TCase {
    int Key;
    Qt::KeyboardModifiers Mods;
    bool Copy, Cut, Paste;
  } cases[] = {
      {Qt::Key_C, C, true, false, false},      {Qt::Key_Insert, C, true, false, false},
      {Qt::Key_C, C | A, false, false, false}, {Qt::Key_X, C, false, true, false},
      {Qt::Key_X, C | A, false, false, false}, {Qt::Key_Delete, S, false, true, false},
      {Qt::Key_V, C, false, false, true},      {Qt::Key_V, C | A, false, false, false},
      {Qt::Key_Insert, S, false, false, true}, {Qt::Key_Delete, {}, false, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(TCustomRichPane::IsCopyShortcut(c.Key, c.Mods), c.Copy);
    EXPECT_EQ(TCustomRichPane::IsCutShortcut(c.Key, c.Mods), c.Cut);
    EXPECT_EQ(TCustomRichPane::IsPasteShortcut(c.Key, c.Mods), c.Paste);
  }
}

} // namespace
