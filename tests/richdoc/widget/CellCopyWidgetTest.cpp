// Copying out of table cells in the viewer offscreen: Ctrl+C after a search found its text
// inside a (nested) cell, and after a drag selected a block of cells, puts the same content
// on the desktop clipboard as text, RVF and RTF, and the selected text agrees. The RVF carries
// the viewer's document properties in both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

struct TClipboardState {
  QString Text;
  QByteArray Rvf, Rtf;
  static TClipboardState Take() {
    const QMimeData *m = QApplication::clipboard()->mimeData();
    TClipboardState s;
    if (!m) return s;
    s.Text = m->text();
    s.Rvf = m->data(mimeRichPaneFormat);
    s.Rtf = m->data(mimeRichTextFormat);
    return s;
  }
};

// The properties record of a viewer holding "Title=Cells" and "Two\r\nlines".
const QByteArray PropertiesRecord("\r\n-9 2 0 0 0 0 5\r\nTitle=Cells\r\nTwo\x01\x02lines\r\n");
void GiveProperties(TRichPane &Pane) {
  Pane.DocProperties().Add("Title=Cells");
  Pane.DocProperties().Add("Two\r\nlines");
}

// Pane on Style, 500 x 300 and shown, ready for documents with tables.
void ShowPane(TRichPane &Pane, TRVStyle &Style) {
  RegisterTableClasses();
  Pane.Style = &Style;
  Pane.resize(500, 300);
  Pane.show();
  QApplication::processEvents();
}

void PressCtrlC(TRichPane &Pane) {
  QApplication::clipboard()->clear();
  QTest::keyClick(&Pane, Qt::Key_C, Qt::ControlModifier);
}

TEST(CellCopyWidget, CtrlCCopiesTheMatchASearchFoundInANestedCell) {
  TRVStyle style;
  TRichPane pane;
  ShowPane(pane, style);
  const std::string bytes = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf");
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  ASSERT_TRUE(pane.RVData().LoadRvf(s, color, nullptr, nullptr));
  GiveProperties(pane);
  pane.Format();
  ASSERT_TRUE(pane.RVData().FindText(true, false, false, WideToRawBytes(u"weeks"), false));
  ASSERT_NE(pane.RVData().GetChosenDocument(), nullptr);
  PressCtrlC(pane);
  const TClipboardState c = TClipboardState::Take();
  EXPECT_EQ(c.Text.toLower(), "weeks");
  EXPECT_EQ(c.Text.toStdString(), pane.GetSelText());
  // The RVF block reads back as the match alone.
  ASSERT_GT(c.Rvf.size(), 4);
  EXPECT_TRUE(c.Rvf.contains(PropertiesRecord));
  TRVStyle backStyle;
  TRVLayoutRootData back(&backStyle, &pane.MeasureCanvas());
  TReadOnlyMemoryStream rs(std::string_view(c.Rvf.constData() + 4, static_cast<size_t>(c.Rvf.size() - 4)));
  ASSERT_TRUE(back.LoadRvf(rs, color, nullptr, nullptr));
  ASSERT_EQ(back.ItemCount(), 1);
  EXPECT_EQ(QString::fromStdString(back.ItemRawText(0)).toLower(), "weeks");
  // The installed RTF writer wrote the cell's selection.
  EXPECT_TRUE(c.Rtf.startsWith("{\\rtf1"));
  EXPECT_TRUE(c.Rtf.toLower().contains("weeks"));
  EXPECT_FALSE(c.Rtf.contains("spring"));
  // A click elsewhere ends the cell's hold on the selection.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 295));
  EXPECT_EQ(pane.RVData().GetChosenDocument(), nullptr);
  EXPECT_EQ(pane.GetSelText(), "");
}

TEST(CellCopyWidget, CtrlCAfterADragOverCellsCopiesTheBlockInEveryFormat) {
  TRVStyle style;
  TRichPane pane;
  ShowPane(pane, style);
  TRichPaneRVData &d = pane.RVData();
  d.AddTextRaw("above", 0, {}, 0);
  auto t = TRVTableItemInfo::CreateWithSize(2, 3, &d);
  t->CellPadding = 4;
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 3; ++col) {
      TRVTableCellData *cell = t->GetCell(r, col);
      cell->ClearDocument();
      cell->AddTextRaw("cell" + std::to_string(r) + std::to_string(col), 0, {}, 0);
    }
  TRVTableItemInfo *table = t.get();
  d.AddItem("", std::move(t));
  GiveProperties(pane);
  pane.Format();
  const TRVDrawLineInfo &di = *d.DrawLines[table->DrawItemNo];
  auto centre = [&](int R, int C) {
    const TRVTableCellData *cell = table->GetCell(R, C);
    return QPoint(di.Left + cell->Left + cell->Width / 2 - d.GetHScrollOffset(),
                  di.Top + cell->Top + cell->Height / 2 - d.GetVScrollOffset());
  };
  const QPoint from = centre(0, 1), to = centre(1, 2);
  QTest::mousePress(pane.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, to, pane.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(pane.viewport(), &move);
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  ASSERT_TRUE(table->IsCellSelected(1, 2));
  PressCtrlC(pane);
  const TClipboardState c = TClipboardState::Take();
  EXPECT_EQ(c.Text, "cell01\tcell02\r\ncell11\tcell12");
  EXPECT_EQ(c.Text.toStdString(), pane.GetSelText());
  // The RVF holds a 2 x 2 table of those cells.
  ASSERT_GT(c.Rvf.size(), 4);
  EXPECT_TRUE(c.Rvf.contains(PropertiesRecord));
  TRVStyle backStyle;
  TRVLayoutRootData back(&backStyle, &pane.MeasureCanvas());
  TReadOnlyMemoryStream rs(std::string_view(c.Rvf.constData() + 4, static_cast<size_t>(c.Rvf.size() - 4)));
  TColor color = clNone;
  ASSERT_TRUE(back.LoadRvf(rs, color, nullptr, nullptr));
  ASSERT_EQ(back.ItemCount(), 1);
  auto *copy = dynamic_cast<TRVTableItemInfo *>(back.ItemAt(0));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->RowCount(), 2);
  ASSERT_EQ(copy->ColCount(), 2);
  EXPECT_EQ(copy->GetCell(1, 0)->ItemRawText(0), "cell11");
  // The RTF is a table of the same cells and nothing else.
  EXPECT_TRUE(c.Rtf.contains("\\trowd"));
  EXPECT_TRUE(c.Rtf.contains("cell01") && c.Rtf.contains("cell12"));
  EXPECT_FALSE(c.Rtf.contains("cell00") || c.Rtf.contains("above"));
}

} // namespace
