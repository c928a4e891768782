// What a reader sees of a selection inside table cells, on the pixels of the viewer offscreen:
// a search hit inside a cell, a double click and a drag inside one cell, and a drag over two
// cells paint exactly the selected text or cells in the selection colour; the next search
// goes on from the hit inside the cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

// A colour no sample document uses, so that every pixel of it is selection.
constexpr TColor kSel = 0x5DC911;
const QRgb kSelRgb = qRgb(0x11, 0xC9, 0x5D);

struct TPlantingPane {
  TRVStyle Style;
  TRichPane Pane;
  TRVTableItemInfo *Table = nullptr;
  TPlantingPane() {
    RegisterTableClasses();
    Style.SelColor = Style.InactiveSelColor = kSel;
    Pane.Style = &Style;
    Pane.resize(560, 400);
    Pane.show();
    QApplication::processEvents();
    const std::string bytes = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf");
    TReadOnlyMemoryStream s(bytes);
    TColor color = clNone;
    EXPECT_TRUE(Pane.RVData().LoadRvf(s, color, nullptr, nullptr));
    Pane.Format();
    TRichPaneRVData &d = Pane.RVData();
    for (int32_t i = 0; i < d.ItemCount() && !Table; ++i) Table = dynamic_cast<TRVTableItemInfo *>(d.ItemAt(i));
  }
  // The cell whose first item is Text.
  TRVTableCellData *CellWith(const std::string &Text, int32_t &Row, int32_t &Col) {
    for (Row = 0; Row < Table->RowCount(); ++Row)
      for (Col = 0; Col < Table->ColCount(); ++Col) {
        TRVTableCellData *c = Table->GetCell(Row, Col);
        if (c && c->ItemCount() > 0 && c->ItemRawText(0) == Text) return c;
      }
    return nullptr;
  }
  // The box of the cell whose first item is Text (its row and column in Row, Col).
  QRect BoxOf(const std::string &Text, int32_t &Row, int32_t &Col) {
    EXPECT_NE(Table, nullptr);
    if (!Table || !CellWith(Text, Row, Col)) {
      ADD_FAILURE() << "no cell " << Text;
      return {};
    }
    return Box(Row, Col);
  }
  // A cell's box in viewport coordinates.
  QRect Box(int32_t Row, int32_t Col) {
    TRichPaneRVData &d = Pane.RVData();
    const TRVDrawLineInfo &di = *d.DrawLines[Table->DrawItemNo];
    const TRVTableCellData *c = Table->GetCell(Row, Col);
    return QRect(di.Left + c->Left - d.GetHScrollOffset(), di.Top + c->Top - d.GetVScrollOffset(), c->Width, c->Height);
  }
  // The viewport point of a character of the cell's first draw item (0-based).
  QPoint CharPoint(int32_t Row, int32_t Col, int32_t Char) {
    TRVTableCellData *c = Table->GetCell(Row, Col);
    const QRect box = Box(Row, Col);
    const TRVDrawLineInfo &dl = *c->DrawLines[0];
    const int32_t x =
        box.left() + Table->CellPadding + dl.Left + 1 + Char * std::max(1, dl.Width / std::max(1, dl.Length));
    return QPoint(std::min(x, box.right() - 2),
                  box.top() + Table->CellPadding + c->GetVAlignOffset() + dl.Top + dl.Height / 2);
  }
  // A press, one move with the left button down and the release.
  void Drag(QPoint From, QPoint To) {
    QTest::mousePress(Pane.viewport(), Qt::LeftButton, Qt::NoModifier, From);
    QMouseEvent move(QEvent::MouseMove, To, Pane.viewport()->mapToGlobal(To), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Pane.viewport(), &move);
    QTest::mouseRelease(Pane.viewport(), Qt::LeftButton, Qt::NoModifier, To);
  }
  QImage Grab() {
    QApplication::processEvents();
    QImage img = Pane.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    static int shot = 0;
    if (const char *dir = std::getenv("FM_KEEP_GRABS")) img.save(QString("%1/cellsel%2.png").arg(dir).arg(++shot));
    return img;
  }
};

// Pixels of the selection colour inside R (outside R with Outside).
int SelPixels(const QImage &Img, const QRect &R, bool Outside = false) {
  int n = 0;
  for (int y = 0; y < Img.height(); ++y)
    for (int x = 0; x < Img.width(); ++x)
      if ((Img.pixel(x, y) & 0xFFFFFF) == (kSelRgb & 0xFFFFFF) && R.contains(QPoint(x, y)) != Outside) ++n;
  return n;
}

int SelPixelsOutside(const QImage &Img, const QRect &R) { return SelPixels(Img, R, true); }

TEST(CellSelectionPaint, SearchHitsInsideACellAreDrawnAndTheNextSearchGoesOn) {
  TPlantingPane p;
  int32_t r = -1, c = -1;
  const QRect box = p.BoxOf("Peas and lettuce", r, c);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(SelPixels(p.Grab(), QRect(0, 0, 560, 400)), 0);
  TRichPaneRVData &d = p.Pane.RVData();
  ASSERT_TRUE(d.FindText(true, false, false, WideToRawBytes(u"Peas"), false));
  EXPECT_EQ(p.Pane.GetSelText(), "Peas");
  QImage img = p.Grab();
  const int peas = SelPixels(img, box);
  EXPECT_GT(peas, 20) << "the hit is drawn selected";
  EXPECT_EQ(SelPixelsOutside(img, box), 0) << "nothing else is";
  // Find goes on from the hit: the next word of the same cell.
  ASSERT_TRUE(d.FindText(true, false, false, WideToRawBytes(u"lettuce"), false));
  EXPECT_EQ(p.Pane.GetSelText(), "lettuce");
  img = p.Grab();
  EXPECT_GT(SelPixels(img, box), peas) << "the longer word is drawn selected";
  EXPECT_EQ(SelPixelsOutside(img, box), 0);
  // A word in a cell and twice after the table: each Find goes on to the next, then no more.
  d.Deselect();
  p.Pane.ScrollToVPos(0);
  ASSERT_NE(p.CellWith("Tomatoes, basil and beans", r, c), nullptr);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(d.FindText(true, false, false, WideToRawBytes(u"tomatoes"), false));
    EXPECT_EQ(QString::fromStdString(p.Pane.GetSelText()).toLower(), "tomatoes");
    img = p.Grab();
    if (k == 0) EXPECT_GT(SelPixels(img, p.Box(r, c)), 20);
    else EXPECT_EQ(SelPixels(img, p.Box(r, c)), 0);
  }
  EXPECT_FALSE(d.FindText(true, false, false, WideToRawBytes(u"tomatoes"), false));
}

TEST(CellSelectionPaint, DoubleClickAndDragInsideOneCellSelectAndPaintItsText) {
  TPlantingPane p;
  int32_t r = -1, c = -1;
  const QRect box = p.BoxOf("Peas and lettuce", r, c);
  ASSERT_FALSE(box.isEmpty());
  // A double click on the first word selects it.
  const QPoint onPeas = p.CharPoint(r, c, 1);
  QTest::mouseDClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, onPeas);
  EXPECT_EQ(p.Pane.GetSelText(), "Peas");
  QImage img = p.Grab();
  EXPECT_GT(SelPixels(img, box), 20);
  EXPECT_EQ(SelPixelsOutside(img, box), 0);
  // A click elsewhere in the document ends it; a drag inside the cell selects text.
  QTest::mouseClick(p.Pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 395));
  EXPECT_EQ(SelPixels(p.Grab(), QRect(0, 0, 560, 400)), 0);
  p.Drag(p.CharPoint(r, c, 0), p.CharPoint(r, c, 8));
  const std::string sel = p.Pane.GetSelText();
  EXPECT_FALSE(sel.empty());
  EXPECT_EQ(std::string("Peas and lettuce").rfind(sel, 0), 0u) << sel;
  img = p.Grab();
  EXPECT_GT(SelPixels(img, box), 20);
  EXPECT_EQ(SelPixelsOutside(img, box), 0);
}

TEST(CellSelectionPaint, ADragOverTwoCellsPaintsThoseCellsOnly) {
  TPlantingPane p;
  int32_t r = -1, c = -1, r2 = -1, c2 = -1;
  const QRect a = p.BoxOf("Peas and lettuce", r, c), b = p.BoxOf("North bed", r2, c2);
  ASSERT_EQ(r2, r);
  p.Drag(a.center(), b.center());
  ASSERT_TRUE(p.Table->IsCellSelected(r, c));
  ASSERT_TRUE(p.Table->IsCellSelected(r2, c2));
  const QImage img = p.Grab();
  // Each selected cell is filled with the selection colour; no other cell is.
  EXPECT_GT(SelPixels(img, a), a.width() * a.height() / 3);
  EXPECT_GT(SelPixels(img, b), b.width() * b.height() / 3);
  EXPECT_EQ(SelPixelsOutside(img, a.united(b)), 0);
}

// A repaint of part of the viewer (a link's hover, a frame of an animation) shows there what
// a repaint of the whole shows.
TEST(CellSelectionPaint, APartialRepaintShowsTheSamePixelsAsAWholeOne) {
  TPlantingPane p;
  const QImage whole = p.Grab();
  for (const QRect part : {QRect(0, 0, 200, 100), QRect(150, 40, 200, 90), QRect(300, 120, 250, 200)}) {
    SCOPED_TRACE(part.x());
    QPixmap target(p.Pane.viewport()->size());
    target.fill(Qt::black);
    p.Pane.viewport()->render(&target, part.topLeft(), QRegion(part));
    const QImage img = target.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.copy(part), whole.copy(part));
  }
}

} // namespace
