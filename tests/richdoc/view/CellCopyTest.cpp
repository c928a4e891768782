// Copying from inside tables onto a fake clipboard: a match that a search selected inside a
// cell (nested cells too), and a selected block of cells, in every format.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gfx/Clipboard.h"
#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"
#include "ViewTestSupport.h"

namespace {

// Keeps each clipboard format written as a map entry keyed by its name: plain text under
// "CF_TEXT", handle data under the format it names, and any picture as an empty "picture" entry,
// so the tests can read back exactly what copying produced.
class TFakeClipboard : public TClipboard {
public:
  std::map<std::string, std::string> Formats;
  void Clear() override { Formats.clear(); }
  void Open() override {}
  void Close() override {}
  void SetTextBuf(const std::string &Text) override { Formats["CF_TEXT"] = Text; }
  void SetAsHandle(const std::string &Format, const std::string &Bytes) override { Formats[Format] = Bytes; }
  void Assign(const TGraphic &) override { Formats["picture"] = ""; }
};

// The RTF writer stand-in: remembers the document it is handed and writes its item count.
TCustomRVData *GRtfDocument = nullptr;
// Records which document copying handed to the RTF writer and writes "{\rtf1 N}" with N its item
// count; a document holding just one table gives "{\rtf1 1}".
bool RecordingRtf(TCustomRVData &Doc, TStream &Stream, TColor, const TRVBackground *) {
  GRtfDocument = &Doc;
  Stream.WriteBytes("{\\rtf1 " + std::to_string(Doc.ItemCount()) + "}");
  return true;
}

// Installs the fake clipboard and the recording writer for the scope's lifetime and clears
// GRtfDocument, so a case never sees the document of an earlier one; the destructor unsets both so
// later tests don't write into a destroyed fake.
struct TClipboardScope {
  TFakeClipboard Fake;
  TClipboardScope() {
    plat::SetClipboard(&Fake);
    SetRtfSelectionWriter(RecordingRtf);
    GRtfDocument = nullptr;
  }
  ~TClipboardScope() {
    plat::SetClipboard(nullptr);
    SetRtfSelectionWriter(nullptr);
  }
};

// Converts the wide text into the raw byte form that FindText takes and that
// GetSelectionText(true) returns.
std::string U(const std::u16string &S) { return WideToRawBytes(S); }

// The RVF block read back: the raw text of every text item, tables' cells row by row.
std::string RvfText(const std::string &Block, TRVStyle &Style, TCanvas &Canvas, int32_t *Rows = nullptr,
                    int32_t *Cols = nullptr) {
  // Blocks shorter than 4 bytes count as absent; otherwise the first 4 bytes are skipped and the
  // rest is loaded as RVF.
  if (Block.size() < 4) return "<none>";
  TRVLayoutRootData back(&Style, &Canvas);
  TReadOnlyMemoryStream s(std::string_view(Block).substr(4));
  TColor color = clNone;
  if (!back.LoadRvf(s, color, nullptr, nullptr)) return "<unreadable>";
  std::string r;
  for (int32_t i = 0; i < back.ItemCount(); ++i) {
    // Each cell's items are joined inside one pair of brackets, so a merged cell holding two
    // paragraphs reads "[r2c0r2c1]"; Rows and Cols take the size of the table read.
    if (auto *t = dynamic_cast<TRVTableItemInfo *>(back.ItemAt(i))) {
      if (Rows) *Rows = t->RowCount();
      if (Cols) *Cols = t->ColCount();
      t->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
        r += "[";
        for (int32_t k = 0; k < Cell.ItemCount(); ++k) r += Cell.ItemRawText(k);
        r += "]";
      });
    } else {
      r += back.ItemRawText(i);
    }
  }
  return r;
}

// Copies in every format on its own.
struct TPlanting : viewtest::TPlantingDoc {
  // With all three auto-copy options set, one CopySelection fills the Unicode text, RVF and RTF
  // formats together.
  TPlanting() { D.SetOptions(D.GetOptions() | rvoAutoCopyRVF | rvoAutoCopyUnicodeText | rvoAutoCopyRTF); }
};

TEST(CellCopy, AMatchFoundInsideACellIsWhatEveryFormatCopies) {
  struct TCase {
    const char *Name;
    std::u16string Text;
    int Steps;
  };
  const std::vector<TCase> cases = {
      {"a cell of the outer table", u"bed", 3},
      {"a cell of a nested table", u"weeks", 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPlanting p;
    TClipboardScope clip;
    // Steps successive searches land on the intended occurrence, e.g. the third hit of "bed".
    for (int i = 0; i < c.Steps; ++i) ASSERT_TRUE(p.D.FindText(true, false, false, U(c.Text), false));
    // The chain of chosen documents ends in the cell holding the match.
    auto *cell = dynamic_cast<TCustomRVFormattedData *>(p.D.GetChosenDocument());
    ASSERT_NE(cell, nullptr);
    while (auto *inner = dynamic_cast<TCustomRVFormattedData *>(cell->GetChosenDocument())) cell = inner;
    const std::string text = cell->GetSelectionText(true);
    std::u16string found = RawToWide(text);
    // Folds ASCII capitals so that a match differing from the searched text only in case still
    // compares equal.
    for (char16_t &ch : found)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    ASSERT_EQ(found, c.Text);
    EXPECT_EQ(p.D.GetSelectionText(true), text);
    EXPECT_TRUE(p.D.HasSelection(false, true));
    ASSERT_TRUE(p.D.CopySelection(clNone, nullptr));
    // The Unicode text format ends with two zero bytes, a UTF-16 terminator.
    EXPECT_EQ(clip.Fake.Formats[cfUnicodeText], text + std::string(2, '\0'));
    int32_t si, ei, so, eo;
    cell->GetSelectionAsItems(si, ei, so, eo, true);
    const std::string item = cell->ItemRawText(si);
    // Selection offsets count characters from 1, so they are turned into byte positions: in a
    // Unicode item, so=3 and eo=6 give substr(4, 6), three characters of 2 bytes.
    const size_t unit = (cell->ItemAt(si)->ItemOptions & rifUnicode) ? 2 : 1;
    EXPECT_EQ(RvfText(clip.Fake.Formats[cfRichPaneFormat], p.Style, p.Canvas),
              item.substr((so - 1) * unit, (eo - so) * unit));
    EXPECT_EQ(GRtfDocument, cell);
    EXPECT_EQ(clip.Fake.Formats.count(cfRichTextFormat), 1u);
    // A selection made in the document itself takes over again.
    p.D.SelectRange(0, 1, 0, 5);
    EXPECT_EQ(p.D.GetChosenDocument(), nullptr);
    EXPECT_EQ(cell->GetSelectionText(true), "");
    ASSERT_TRUE(p.D.CopySelection(clNone, nullptr));
    EXPECT_EQ(clip.Fake.Formats[cfUnicodeText], p.D.GetSelectionText(true) + std::string(2, '\0'));
    EXPECT_EQ(GRtfDocument, &p.D);
  }
}

TEST(CellCopy, DeselectingSelectingAllOrRemovingTheTableDropsTheChosenCell) {
  TPlanting p;
  ASSERT_TRUE(p.D.FindText(true, false, false, U(u"weeks"), false));
  ASSERT_NE(p.D.GetChosenDocument(), nullptr);
  p.D.Deselect(nullptr, true);
  EXPECT_EQ(p.D.GetChosenDocument(), nullptr);
  EXPECT_FALSE(p.D.HasSelection(false, true));
  // A hit outside tables leaves no chosen cell behind.
  ASSERT_TRUE(p.D.FindText(true, false, false, U(u"weeks"), false));
  p.D.SelectWholeDocument();
  EXPECT_EQ(p.D.GetChosenDocument(), nullptr);
  // Removing the table takes the choice with it.
  p.D.Deselect(nullptr, false);
  ASSERT_TRUE(p.D.FindText(true, false, false, U(u"weeks"), false));
  ASSERT_NE(p.D.GetChosenItem(), nullptr);
  // The table is located through the chosen item; deleting it must leave no chosen document, no
  // partially selected item and no selection text.
  const int32_t table = p.D.IndexOfItem(p.D.GetChosenItem());
  p.D.DeleteItems(table, 1);
  EXPECT_EQ(p.D.GetChosenDocument(), nullptr);
  EXPECT_EQ(p.D.PartialSelItem, nullptr);
  EXPECT_EQ(p.D.GetSelectionText(true), "");
}

// A 3 x 3 table "rRcC" in every cell, between two paragraphs; with Merge the cells (2, 0)
// and (2, 1) are one.
struct TGrid {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData D{&Style, &Canvas};
  TRVTableItemInfo *Table = nullptr;
  // Each cell is cleared before its own text is added, so it holds exactly one item; the width is
  // set and Format is run so the table is laid out before cells are selected.
  explicit TGrid(bool Merge) {
    RegisterTableClasses();
    D.SetOptions(D.GetOptions() | rvoAutoCopyRVF | rvoAutoCopyText | rvoAutoCopyRTF | rvoAllowSelection);
    D.AddTextRaw("before", 0, {}, 0);
    auto t = TRVTableItemInfo::CreateWithSize(3, 3, &D);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        TRVTableCellData *cell = t->GetCell(r, c);
        cell->ClearDocument();
        cell->AddTextRaw("r" + std::to_string(r) + "c" + std::to_string(c), 0, {}, 0);
      }
    if (Merge) t->MergeCellRange(2, 0, 2, 1, true);
    Table = t.get();
    D.AddItem("", std::move(t));
    D.AddTextRaw("after", 0, {}, 0);
    D.Width = 500;
    D.Format();
  }
};

TEST(CellCopy, ASelectedBlockOfCellsCopiesAsTextRvfAndRtf) {
  struct TCase {
    const char *Name;
    bool Merge;
    int32_t Row, Col, ColDelta, RowDelta;
    std::string Text, Rvf;
    int32_t Rows, Cols;
  };
  // In the merged case the block from (1,1) one row down reaches (2,1), part of the cell starting
  // at column 0, so it widens to columns 0 and 1; the merged cell's two paragraphs make the plain
  // text "r2c0\r\nr2c1".
  const std::vector<TCase> cases = {
      {"two by two at the right", false, 0, 1, 1, 1, "r0c1\tr0c2\r\nr1c1\tr1c2", "[r0c1][r0c2][r1c1][r1c2]", 2, 2},
      {"one row, selected right to left", false, 1, 2, -2, 0, "r1c0\tr1c1\tr1c2", "[r1c0][r1c1][r1c2]", 1, 3},
      {"a merged cell widens the block to hold it whole", true, 1, 1, 0, 1, "r1c0\tr1c1\r\nr2c0\r\nr2c1",
       "[r1c0][r1c1][r2c0r2c1]", 2, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TGrid g(c.Merge);
    TClipboardScope clip;
    // The arguments are start row, start column, column delta and row delta; a negative delta
    // selects toward lower columns, e.g. column 2 with -2 covers columns 0 to 2.
    g.Table->SelectCells(c.Row, c.Col, c.ColDelta, c.RowDelta);
    ASSERT_EQ(g.D.GetCellSelectionTable(), g.Table);
    EXPECT_EQ(g.D.GetSelectionText(false), c.Text);
    // The Unicode form is the plain text widened character by character, since every cell's text
    // is ASCII.
    EXPECT_EQ(g.D.GetSelectionText(true), U(std::u16string(c.Text.begin(), c.Text.end())));
    ASSERT_TRUE(g.D.CopySelection(clNone, nullptr));
    EXPECT_EQ(clip.Fake.Formats["CF_TEXT"], c.Text);
    int32_t rows = 0, cols = 0;
    EXPECT_EQ(RvfText(clip.Fake.Formats[cfRichPaneFormat], g.Style, g.Canvas, &rows, &cols), c.Rvf);
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(cols, c.Cols);
    // The RTF writer is handed a document holding just the table of the block.
    ASSERT_NE(GRtfDocument, nullptr);
    // One item, the table copied from the block, is what the writer receives.
    EXPECT_EQ(clip.Fake.Formats[cfRichTextFormat], "{\\rtf1 1}");
    // The source table is left as it was.
    EXPECT_EQ(g.Table->RowCount(), 3);
    EXPECT_EQ(g.Table->ColCount(), 3);
  }
}

TEST(CellCopy, ASelectionInTheDocumentEndsTheCellSelectionAndTakesTheTableWhole) {
  TGrid g(false);
  TClipboardScope clip;
  g.Table->SelectCells(0, 0, 1, 0);
  ASSERT_TRUE(g.Table->IsCellSelected(0, 1));
  g.D.SelectRange(0, 1, 2, 3);
  EXPECT_EQ(g.D.GetCellSelectionTable(), nullptr);
  EXPECT_FALSE(g.Table->IsCellSelected(0, 1));
  ASSERT_TRUE(g.D.CopySelection(clNone, nullptr));
  // The range runs from offset 1 of "before" to offset 3 of "after", so the whole first paragraph,
  // every cell and "af" are copied.
  EXPECT_EQ(RvfText(clip.Fake.Formats[cfRichPaneFormat], g.Style, g.Canvas),
            "before[r0c0][r0c1][r0c2][r1c0][r1c1][r1c2][r2c0][r2c1][r2c2]af");
}

} // namespace
