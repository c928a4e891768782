// RTF tables read into table items: the grid of column boundaries, merges, nesting, rows
// left open, damaged table markup, and the grid invariants after every import.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "RtfTestUtil.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVTable.h"

namespace {

// One pixel per twip: sizes read back as given.
struct TDoc : rtftest::TRtfDoc {
  // The 1440 passed here makes one twip one pixel, so an RTF boundary like \cellx1000 reads back
  // as a 1000-pixel edge; CellAndTableSettings relies on this when it expects BestWidth 1000 -
  // 100.
  TDoc() : TRtfDoc(1440) {}
};

// The bound check comes before ItemAt, so asking for index 0 of an empty document, or an index
// past the end, returns null instead of reading a missing item. Callers ASSERT_NE on the result
// before using it.
TRVTableItemInfo *TableAt(TCustomRVData &D, int32_t I) {
  if (I >= D.ItemCount() || D.ItemAt(I)->StyleNo != StyleNoTable) return nullptr;
  return static_cast<TRVTableItemInfo *>(D.ItemAt(I));
}

// The text of a document: paragraphs joined by "/", a nested table as "[...]".
std::string Shape(TRVTableItemInfo &T);
// Calls Shape on each table item, and Shape calls back here for each cell, so nested tables come
// out bracketed inside their cell's text. For example, a table inside a cell after "outer" gives
// "[outer/[x|y]]".
std::string DocText(TCustomRVData &D) {
  std::string s;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomRVItemInfo *it = D.ItemAt(i);
    // A "/" goes before every item that starts a new paragraph, except the very first item. Items
    // that continue a paragraph are joined with no separator. Items that are neither text nor
    // table, such as list markers, add nothing of their own, though they can still bring a "/".
    if (i > 0 && !it->IsContinuation()) s += "/";
    // The UTF-16 item text becomes UTF-8, so the expected shapes in the tests can be plain narrow
    // literals.
    if (it->IsText()) s += plat::Utf16ToUtf8(D.GetItemTextW(i));
    else if (TRVTableItemInfo *t = TableAt(D, i)) s += "[" + Shape(*t) + "]";
  }
  return s;
}

// Rows joined by "\n", slots by "|": a main cell's text with ":cols" and ";rows" for spans,
// "." for a slot covered by another cell.
std::string Shape(TRVTableItemInfo &T) {
  std::string s;
  // Every slot of the grid is visited row by row, so a merged cell is written once at its top-left
  // slot, and each slot it covers shows "." there. In "a|b:2|.\nc|d|e", b spans two columns and
  // leaves the third slot of row 0 covered.
  for (int32_t r = 0; r < T.RowCount(); ++r) {
    if (r > 0) s += "\n";
    for (int32_t c = 0; c < T.ColCount(); ++c) {
      if (c > 0) s += "|";
      // A null cell is how the grid marks a slot that belongs to a merged cell elsewhere.
      TRVTableCellData *cell = T.Cells(r, c);
      if (!cell) {
        s += ".";
        continue;
      }
      s += DocText(*cell);
      // Column span is written before row span, so a cell spanning two columns and two rows shows
      // as "text:2;2".
      if (cell->ColSpan > 1) s += ":" + std::to_string(cell->ColSpan);
      if (cell->RowSpan > 1) s += ";" + std::to_string(cell->RowSpan);
    }
  }
  return s;
}

// Each case is wrapped as {\rtf1 ... }. The grid gets one column for each distinct boundary over
// all rows. In "finer second row", row 0 has 1000 and 2000 and row 1 has 1000, 1500 and 2000,
// which gives three columns. Row 0's b covers 1000 to 2000, so it spans two and leaves a ".". With
// \trleft500 in row 1, a boundary appears at 500: row 0's a spans 0 to 1000 (":2"), and row 1
// opens with an empty cell.
TEST(RtfTables, RowsBecomeOneGrid) {
  struct Case {
    const char *Name, *Rtf, *Shape;
  } cases[] = {
      {"two cells", R"(\trowd\cellx1000\cellx2000\intbl a\cell b\cell\row)", "a|b"},
      {"finer second row splits the first row's cell",
       R"(\trowd\cellx1000\cellx2000\intbl a\cell b\cell\row\trowd\cellx1000\cellx1500\cellx2000\intbl c\cell d\cell e\cell\row)",
       "a|b:2|.\nc|d|e"},
      {"coarser second row spans",
       R"(\trowd\cellx1000\cellx1500\cellx2000\intbl a\cell b\cell c\cell\row\trowd\cellx1000\cellx2000\intbl d\cell e\cell\row)",
       "a|b|c\nd|e:2|."},
      {"boundaries within a twip are one", R"(\trowd\cellx2000\intbl a\cell\row\trowd\cellx2001\intbl b\cell\row)",
       "a\nb"},
      {"left edge beyond the first boundary leaves an empty cell",
       R"(\trowd\cellx1000\cellx2000\intbl a\cell b\cell\row\trowd\trleft500\cellx1000\cellx2000\intbl c\cell d\cell\row)",
       "a:2|.|b\n|c|d"},
      {"vertical merge",
       R"(\trowd\clvmgf\cellx1000\cellx2000\intbl a\cell b\cell\row)"
       R"(\trowd\clvmrg\cellx1000\cellx2000\intbl\cell c\cell\row)",
       "a;2|b\n.|c"},
      {"vertical merge over three rows",
       R"(\trowd\clvmgf\cellx1000\cellx2000\intbl a\cell b\cell\row)"
       R"(\trowd\clvmrg\cellx1000\cellx2000\intbl x\cell c\cell\row)"
       R"(\trowd\clvmrg\cellx1000\cellx2000\intbl\cell d\cell\row)",
       "a/x;3|b\n.|c\n.|d"},
      {"vertical merge widens to the wider cell below",
       R"(\trowd\clvmgf\cellx1000\cellx2000\intbl a\cell b\cell\row\trowd\clvmrg\cellx2000\intbl\cell\row)", "a/b:2|."},
      {"vertical merge takes in the merged cell beside it",
       R"(\trowd\clvmgf\cellx1000\clvmgf\cellx2000\intbl a\cell b\cell\row)"
       R"(\trowd\clvmrg\cellx1000\clvmrg\cellx2000\intbl\cell\cell\row)"
       R"(\trowd\clvmrg\cellx2000\intbl\cell\row)",
       "a/b:2|."},
      {"vertical merge blocked by a cell reaching above the range",
       R"(\trowd\cellx1000\clvmgf\cellx2000\intbl a\cell b\cell\row)"
       R"(\trowd\cellx1000\clvmrg\cellx2000\intbl c\cell\cell\row)"
       R"(\trowd\clvmrg\cellx2000\intbl x\cell\row)",
       "a|b;2\nc|.\nx:2|."},
      {"horizontal merge", R"(\trowd\clmgf\cellx1000\clmrg\cellx2000\cellx3000\intbl a\cell\cell c\cell\row)", "a|c"},
      {"a shorter row ends with empty cells",
       R"(\trowd\cellx1000\cellx2000\intbl a\cell b\cell\row\trowd\cellx1000\intbl c\cell\row)", "a|b\nc|"},
      {"cells without text hold one empty paragraph", R"(\trowd\cellx1000\cellx2000\intbl\cell\cell\row)", "|"},
      {"paragraphs in a cell", R"(\trowd\cellx1000\intbl one\par two\cell\row)", "one/two"},
      {"more cells than boundaries", R"(\trowd\cellx1000\intbl a\cell b\cell\row)", "a|b"},
      {"boundaries going back keep every cell's text",
       R"(\trowd\cellx2000\cellx1000\cellx3000\intbl a\cell b\cell c\cell\row)", "a/b|c"},
  };
  // An ASSERT failure returns from the whole test body, so a failed import or a missing table also
  // skips the remaining cases. SCOPED_TRACE names the case that stopped.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    ASSERT_EQ(t.Import(std::string("{\\rtf1") + c.Rtf + "}"), 0);
    rtftest::CheckTables(t.D);
    ASSERT_GE(t.D.ItemCount(), 1);
    // No text comes before \trowd in any case, so the table is expected as item 0.
    TRVTableItemInfo *table = TableAt(t.D, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Shape(*table), c.Shape);
  }
}

// TableMergeSteps counts merge work done during import. The test compares 500 rows with 2000 rows.
// Linear work gives a ratio near 4, which the bound of 5 allows. Work that grows with the square
// of the rows would give about 16 and fail.
TEST(RtfTables, VerticallyMergedColumnsCostLinearWork) {
  // N rows of two columns; the first column is one cell merged down all rows, and with
  // Both the second column is as well.
  auto steps = [](int N, bool Both) {
    std::string rtf = "{\\rtf1";
    for (int r = 0; r < N; ++r) {
      // Row 0 starts the vertical merge with \clvmgf, and every later row continues it with
      // \clvmrg. Only row 0 carries the text "a".
      const char *m = r == 0 ? "\\clvmgf" : "\\clvmrg";
      // For row 1 with Both false, this builds "\trowd\clvmrg\cellx1000\cellx2000\intbl \cell
      // r1\cell\row".
      rtf += std::string("\\trowd") + m + "\\cellx1000" + (Both ? m : "") + "\\cellx2000\\intbl " +
             (r == 0 ? "a" : "") + "\\cell r" + std::to_string(r) + "\\cell\\row";
    }
    rtf += "}";
    TDoc t;
    // The counter is reached through a reference, so setting it to 0 clears the shared counter
    // itself. Each call then measures only its own import.
    uint64_t &work = TRVRTFReaderProperties::TableMergeSteps();
    work = 0;
    EXPECT_EQ(t.Import(rtf), 0);
    TRVTableItemInfo *table = TableAt(t.D, 0);
    EXPECT_NE(table, nullptr);
    if (table) {
      // When both columns merge down all N rows, every row is covered by merged cells and the rows
      // fold into one. RowCount and the span are then 1. With only the first column merged, cell
      // (0,0) spans all N rows.
      EXPECT_EQ(table->Cells(0, 0)->RowSpan, Both ? 1 : N); // rows covered by merged cells only go
      EXPECT_EQ(table->RowCount(), Both ? 1 : N);
    }
    return work;
  };
  for (bool both : {false, true}) {
    SCOPED_TRACE(both);
    const uint64_t small = steps(500, both), large = steps(2000, both);
    EXPECT_LE(large, 5 * small); // four times the rows, about four times the work
  }
}

// The second row never reaches \row before the closing brace. Its text is not lost: the \cell
// after "b" ends one paragraph and "c" becomes another, both after the table.
TEST(RtfTables, RowLeftOpenGivesItsTextAsParagraphs) {
  TDoc t;
  ASSERT_EQ(t.Import(R"({\rtf1\trowd\cellx1000\intbl a\cell\row\intbl b\cell c})"), 0);
  rtftest::CheckTables(t.D);
  ASSERT_NE(TableAt(t.D, 0), nullptr);
  EXPECT_EQ(Shape(*TableAt(t.D, 0)), "a");
  EXPECT_EQ(DocText(t.D), "[a]/b/c");
}

// The list markers of D and of its tables' cells.
void TreeMarkers(TCustomRVData &D, std::vector<const TRVMarkerItemInfo *> &Out) {
  // The walk is depth first. It takes D's items in order and goes into each table's cells row by
  // row, skipping covered (null) slots, so markers are collected in reading order.
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    if (D.ItemAt(i)->StyleNo == StyleNoListMarker) Out.push_back(static_cast<TRVMarkerItemInfo *>(D.ItemAt(i)));
    if (TRVTableItemInfo *t = TableAt(D, i))
      for (int32_t r = 0; r < t->RowCount(); ++r)
        for (int32_t c = 0; c < t->ColCount(); ++c)
          if (TRVTableCellData *cell = t->Cells(r, c)) TreeMarkers(*cell, Out);
  }
}

// The marker list holds exactly the markers of the document tree (pointers compared, never
// followed).
void ExpectListedMarkersAreTheTreeMarkers(TCustomRVData &D) {
  std::vector<const TRVMarkerItemInfo *> tree, listed;
  TreeMarkers(D, tree);
  // A null list leaves "listed" empty. A document with neither markers nor a list therefore
  // passes.
  if (const TRVMarkerList *list = D.GetMarkerList(false))
    for (int32_t i = 0; i < list->Count(); ++i) listed.push_back(list->Items(i));
  // Sorting makes the check independent of order. The vectors are still compared with their sizes,
  // so a marker listed twice, or a stale pointer left from a removed cell, makes them differ.
  std::sort(tree.begin(), tree.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, tree);
}

// In each case, paragraphs with markers are read inside a row that is never closed, or reading
// ends inside a table or nested table. Markers created for cells that do not survive must not stay
// in the document's marker list. pn is an old-style numbering group; lists defines list 1 for
// \ls1.
TEST(RtfTables, MarkersOfCellsThatGoLeaveTheMarkerList) {
  const std::string pn = R"({\*\pn\pnlvlbody\pndec})";
  const std::string lists =
      R"({\*\listtable{\list\listid1{\listlevel\levelnfc0{\leveltext\'02\'00.;}{\levelnumbers\'01;}}}})"
      R"({\*\listoverridetable{\listoverride\listid1\ls1}})";
  struct Case {
    const char *Name;
    std::string Rtf;
  } cases[] = {
      {"row left open, numbered paragraphs after it",
       R"({\rtf1\trowd\cellx1000\pard\intbl)" + pn + R"(b\cell\pard)" + pn + R"(c\par d\par})"},
      {"closed row, then a row left open", R"({\rtf1\trowd\cellx1000\pard\intbl)" + pn + R"(a\cell\row\pard\intbl)" +
                                               pn + R"(b\cell\pard)" + pn + "c\\par}"},
      {"list-table markers in a row left open",
       "{\\rtf1" + lists + R"(\trowd\cellx1000\pard\intbl\ls1 a\cell\pard\ls1 b\par})"},
      {"reading stops inside a table",
       R"({\rtf1\trowd\cellx1000\pard\intbl)" + pn + R"(b\cell\row\pard\intbl)" + pn + R"(c\cell}})"},
      {"reading stops inside a nested table",
       R"({\rtf1\trowd\cellx1000\pard\intbl)" + pn + R"(a\par\itap2)" + pn + R"(b\nestcell}})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    t.P.ParaStyleMode = rvrsAddIfNeeded;
    // The import result is not checked, because several cases are damaged on purpose; only the
    // marker list and the later writing are tested.
    t.Import(c.Rtf);
    ExpectListedMarkersAreTheTreeMarkers(t.D);
    // The document stays sound to write, to import into again and to clear.
    TMemoryStream out;
    EXPECT_TRUE(SaveRtfToStream(t.D, out));
    t.Import(c.Rtf);
    ExpectListedMarkersAreTheTreeMarkers(t.D);
    // After clearing, the list is expected to be gone altogether (null), not just empty.
    t.D.ClearDocument();
    EXPECT_EQ(t.D.GetMarkerList(false), nullptr);
  }
  // A table deleted from the document takes its cells' markers out of the list.
  TDoc t;
  t.P.ParaStyleMode = rvrsAddIfNeeded;
  ASSERT_EQ(
      t.Import("{\\rtf1" + lists + R"(\pard\ls1 a\par\trowd\cellx1000\pard\intbl\ls1 b\cell\row\pard\ls1 c\par})"), 0);
  std::vector<const TRVMarkerItemInfo *> tree;
  TreeMarkers(t.D, tree);
  // The three markers are those of "a", of "b" inside the cell, and of "c".
  ASSERT_EQ(tree.size(), 3u);
  // The scan keeps the index of the last table found. This document has only one.
  int32_t table = -1;
  for (int32_t i = 0; i < t.D.ItemCount(); ++i)
    if (TableAt(t.D, i)) table = i;
  ASSERT_GE(table, 0);
  // Only "a" and "c" keep their markers once the table item is deleted, hence the count of 2
  // below.
  t.D.DeleteItems(table, 1);
  ExpectListedMarkersAreTheTreeMarkers(t.D);
  ASSERT_NE(t.D.GetMarkerList(false), nullptr);
  EXPECT_EQ(t.D.GetMarkerList(false)->Count(), 2);
}

// WorkSteps counts marker-list work, with the same scheme as TableMergeSteps: reset, import, read
// back. The rows make the list long, so the 500 against 2000 comparison shows whether renumbering
// stays linear.
TEST(RtfTables, MarkersInCellsNumberInReadingOrderInLinearWork) {
  const std::string lists =
      R"({\*\listtable{\list\listid1{\listlevel\levelnfc0{\leveltext\'02\'00.;}{\levelnumbers\'01;}}}})"
      R"({\*\listoverridetable{\listoverride\listid1\ls1}})";
  // A numbered paragraph, a table of N rows of two cells with a numbered paragraph in each
  // (the first row's second cell holding a nested table with one), a numbered paragraph.
  auto run = [&](int N) {
    std::string rtf = "{\\rtf1" + lists + "\\pard\\ls1 before\\par";
    for (int r = 0; r < N; ++r) {
      const std::string k = std::to_string(r);
      rtf += "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\ls1 a" + k + "\\cell\\pard\\intbl\\ls1 b" + k;
      if (r == 0)
        rtf += "\\par\\pard\\intbl\\itap2\\ls1 nested\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}";
      rtf += "\\cell\\row";
    }
    rtf += "\\pard\\ls1 after\\par}";
    TDoc t;
    t.P.ParaStyleMode = rvrsAddIfNeeded;
    uint64_t &steps = TRVMarkerList::WorkSteps();
    steps = 0;
    EXPECT_EQ(t.Import(rtf), 0);
    const uint64_t work = steps;
    ExpectListedMarkersAreTheTreeMarkers(t.D);
    const TRVMarkerList *list = t.D.GetMarkerList(false);
    EXPECT_NE(list, nullptr);
    if (!list) return work;
    // Reading order: before, a0, b0, nested, a1, b1, ..., after; one count up each.
    EXPECT_GE(list->Count(), 2 * N + 3);
    EXPECT_EQ(list->Items(0), t.D.ItemAt(0));
    // The last marker is that of "after", and it is second to last because the text "after"
    // follows it as the final item.
    EXPECT_EQ(list->Items(list->Count() - 1), t.D.ItemAt(t.D.ItemCount() - 2));
    for (int32_t i = 0; i < list->Count(); ++i) {
      // Counters rise by exactly one along the whole list, cells and nested cell included.
      // ListIndex matches each marker's place in the list.
      EXPECT_EQ(list->Items(i)->Counter, list->Items(0)->Counter + i) << i;
      EXPECT_EQ(list->Items(i)->ListIndex, i);
    }
    return work;
  };
  const uint64_t small = run(500), large = run(2000);
  EXPECT_LE(large, 5 * small); // four times the rows, about four times the work
}

TEST(RtfTables, TextAroundTablesKeepsItsPlace) {
  TDoc t;
  ASSERT_EQ(t.Import(R"({\rtf1 before\par\trowd\cellx1000\intbl a\cell\row\pard after\par})"), 0);
  rtftest::CheckTables(t.D);
  EXPECT_EQ(DocText(t.D), "before/[a]/after");
}

// Item 1 is the table. The \page inside the cell is not lost: it moves to "c", the first item
// after the table.
TEST(RtfTables, PageBreaksAroundTables) {
  TDoc t;
  ASSERT_EQ(t.Import(R"({\rtf1 a\par\page\trowd\cellx1000\intbl b\page\cell\row\pard c\par})"), 0);
  ASSERT_EQ(DocText(t.D), "a/[b]/c");
  EXPECT_FALSE(t.D.ItemAt(0)->HasPageBreakBefore());
  EXPECT_TRUE(t.D.ItemAt(1)->HasPageBreakBefore()); // the break before the table
  EXPECT_TRUE(t.D.ItemAt(2)->HasPageBreakBefore()); // the break inside the cell waits for "c"
}

// x and y are nested cells closed by the nested row in \nesttableprops. The {\nonesttables\par}
// group adds no paragraph, since the expected text has none after the nested table. \itap1
// \cell\row then closes the outer cell and row.
TEST(RtfTables, NestedTableGoesIntoItsCell) {
  TDoc t;
  const char *rtf = R"({\rtf1\trowd\cellx3000\pard\intbl outer\par)"
                    R"(\itap2 x\nestcell y\nestcell{\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow})"
                    R"({\nonesttables\par}\pard\intbl\itap1 \cell\row\pard after\par})";
  ASSERT_EQ(t.Import(rtf), 0);
  rtftest::CheckTables(t.D);
  EXPECT_EQ(DocText(t.D), "[outer/[x|y]]/after");
}

// With IgnoreTables, each cell's text becomes a plain paragraph in order.
TEST(RtfTables, TablesCanBeIgnored) {
  TDoc t;
  t.P.IgnoreTables = true;
  ASSERT_EQ(t.Import(R"({\rtf1\trowd\cellx1000\cellx2000\intbl a\cell b\cell\row})"), 0);
  EXPECT_EQ(TableAt(t.D, 0), nullptr);
  EXPECT_EQ(DocText(t.D), "a/b");
}

// A cell's own padding (\clpad, in twips with \clpadf3) stands for the row's on its side, as
// word processors write tables with the padding on each cell and 0 on the row. The table's one
// padding is the mean of the four sides.
TEST(RtfTables, CellPaddingComesFromTheCellsElseTheRow) {
  // row0 sets all four row paddings to 0, in twips (unit 3). The cell lambda writes \clpad and
  // \clpadf for all four sides with the value and unit given. In "cells give left and right", the
  // sides are 100, 0, 100 and 0, and their mean is 50. In "cells differ", the expected 60 lies
  // halfway between 40 and 80. With unit 0, the cell values are not taken, and the row's 0 stands.
  const std::string row0 = R"(\trpaddl0\trpaddt0\trpaddr0\trpaddb0\trpaddfl3\trpaddft3\trpaddfr3\trpaddfb3)";
  auto cell = [](int V, const char *Unit = "3") {
    std::string s;
    for (const char *side : {"l", "t", "r", "b"})
      s += std::string("\\clpad") + side + std::to_string(V) + "\\clpadf" + side + Unit;
    return s;
  };
  struct TCase {
    const char *Name;
    std::string Row;
    int32_t Padding;
  } const cases[] = {
      {"cells give all sides, the row 0", row0 + cell(55) + "\\cellx1000" + cell(55) + "\\cellx2000", 55},
      {"cells give left and right", R"(\clpadl100\clpadfl3\clpadr100\clpadfr3\cellx1000\cellx2000)", 50},
      {"cells differ", row0 + cell(40) + "\\cellx1000" + cell(80) + "\\cellx2000", 60},
      {"not in twips", row0 + cell(55, "0") + "\\cellx1000\\cellx2000", 0},
      {"the row alone",
       R"(\trpaddl100\trpaddt100\trpaddr100\trpaddb100\trpaddfl3\trpaddft3\trpaddfr3\trpaddfb3)"
       R"(\cellx1000\cellx2000)",
       100},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    ASSERT_EQ(t.Import("{\\rtf1\\trowd" + c.Row + "\\intbl a\\cell b\\cell\\row}"), 0);
    TRVTableItemInfo *table = TableAt(t.D, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->CellPadding, c.Padding);
  }
}

TEST(RtfTables, CellAndTableSettings) {
  TDoc t;
  t.P.AutoHideTableGridLines = true;
  // The colour table puts red 255 at index 1 and blue 255 at index 2. \clcbpat1 therefore gives
  // cell a a red background, and \brdrcf2 gives its left and right borders blue.
  const char *rtf = R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                    R"(\trowd\trhdr\trrh300\trpaddl100\trpaddfl3\trpaddr100\trpaddfr3)"
                    R"(\clcbpat1\clvertalc\clbrdrl\brdrs\brdrw20\brdrcf2\clbrdrr\brdrs\brdrw20\brdrcf2\cellx1000)"
                    R"(\clvertalb\cellx3000\intbl a\cell b\cell\row})";
  ASSERT_EQ(t.Import(rtf), 0);
  rtftest::CheckTables(t.D);
  TRVTableItemInfo *table = TableAt(t.D, 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->HeadingRowCount, 1);
  EXPECT_EQ(table->CellPadding, 50); // 200 twips over four sides
  EXPECT_EQ(table->CellBorderWidth, 20);
  // No \trspd words appear, and -1 is what the table holds for spacing left unset.
  EXPECT_EQ(table->CellHSpacing, -1);
  EXPECT_EQ(table->CellVSpacing, -1);
  EXPECT_EQ(table->CellBorderStyle, rvtbColor);
  EXPECT_NE(table->Options & rvtoHideGridLines, 0);
  TRVTableCellData *a = table->Cells(0, 0), *b = table->Cells(0, 1);
  // Colour index 1 is red 255, and the expected value holds 255 in its lowest byte.
  EXPECT_EQ(a->Color, static_cast<TColor>(0x0000FF));
  EXPECT_EQ(a->VAlign, rvcMiddle);
  EXPECT_EQ(b->VAlign, rvcBottom);
  // Sides are given as left, top, right, bottom: cell a has only \clbrdrl and \clbrdrr, and b has
  // no border words.
  EXPECT_TRUE(a->VisibleBorders.IsEqualToSides(true, false, true, false));
  EXPECT_TRUE(b->VisibleBorders.IsEqualToSides(false, false, false, false));
  // \trrh300 becomes the cell's best height directly, since a twip is a pixel here.
  EXPECT_EQ(a->BestHeight, 300);
  // Widths from the boundaries, less twice the padding.
  EXPECT_EQ(a->BestWidth, 1000 - 100);
  EXPECT_EQ(b->BestWidth, 2000 - 100);
  // Without row borders the bottom border goes; top, left and right follow the first row's
  // borders only when it gives a top spacing.
  EXPECT_TRUE(table->VisibleBorders.IsEqualToSides(true, true, true, false));
  // This row gives a top spacing (\trspdt20) with top and bottom row borders. Only those two sides
  // show, and \brdrw10 gives the border width.
  TDoc u;
  ASSERT_EQ(u.Import(R"({\rtf1\trowd\trspdt20\trspdft3\trbrdrt\brdrs\brdrw10\trbrdrb\brdrs\brdrw10)"
                     R"(\cellx1000\intbl a\cell\row})"),
            0);
  ASSERT_NE(TableAt(u.D, 0), nullptr);
  EXPECT_TRUE(TableAt(u.D, 0)->VisibleBorders.IsEqualToSides(false, true, false, true));
  EXPECT_EQ(TableAt(u.D, 0)->BorderWidth, 10);
}

// The cell paragraph has \li300 and \qj, yet the table's own paragraph takes only the row
// alignment. For example, \trqc gives rvaCenter with a left indent of 0, and no alignment word
// gives rvaLeft.
TEST(RtfTables, TableParagraphIsTheDefaultAlignedLikeTheRows) {
  const struct {
    const char *Align;
    TRVAlignment Want;
  } cases[] = {{"", rvaLeft}, {"\\trqr", rvaRight}, {"\\trqc", rvaCenter}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Align);
    TDoc t;
    t.P.ParaStyleMode = rvrsAddIfNeeded;
    // The paragraph around the cell text is indented and justified; the table's is not.
    ASSERT_EQ(t.Import(std::string("{\\rtf1\\trowd") + c.Align +
                       "\\cellx1000\\pard\\intbl\\li300\\qj a\\cell\\row\\pard b\\par}"),
              0);
    TRVTableItemInfo *table = TableAt(t.D, 0);
    ASSERT_NE(table, nullptr);
    // The table's ParaNo indexes the document style's paragraph list. ParaStyleMode is set to
    // rvrsAddIfNeeded above.
    const TParaInfo &p = *t.Style.ParaStyles()->Items(table->ParaNo);
    EXPECT_EQ(p.Alignment, c.Want);
    EXPECT_EQ(p.LeftIndent, 0);
  }
}

// Widths of type 2 are in fiftieths of a percent, so 2500 means 50%. The table and the cell both
// hold -50, with the sign marking a percentage. WidthsMergesNestingAndBorders writes -50 back as
// the same words.
TEST(RtfTables, PreferredWidthsInPercent) {
  TDoc t;
  ASSERT_EQ(t.Import(R"({\rtf1\trowd\trftsWidth2\trwWidth2500\clftsWidth2\clwWidth2500\cellx1000)"
                     R"(\intbl a\cell\row})"),
            0);
  TRVTableItemInfo *table = TableAt(t.D, 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->BestWidth, -50);
  EXPECT_EQ(table->Cells(0, 0)->BestWidth, -50);
}

// Huge gaps, paddings and spacings give the table lengths the layout accepts (at most
// RVMaxItemSize pixels); values below that come out as they are.
TEST(RtfTables, HugeGapsPaddingsAndSpacingsAreHeldToTheItemSizeBound) {
  // M is the largest 32-bit int. Each case writes it into one kind of row or cell length to see it
  // held to RVMaxItemSize.
  const std::string M = "2147483647";
  std::string cellPad;
  for (const char *side : {"l", "t", "r", "b"}) cellPad += std::string("\\clpad") + side + M + "\\clpadf" + side + "3";
  struct TCase {
    const char *Name;
    std::string Row;
    int32_t Padding, HSpacing, VSpacing;
  } const cases[] = {
      {"half gap", "\\trgaph" + M, RVMaxItemSize, -1, -1},
      {"half gap that fits", "\\trgaph30000", 15000, -1, -1},
      {"huge negative half gap", "\\trgaph-2147483647", 0, -1, -1},
      {"row paddings",
       "\\trpaddl" + M + "\\trpaddt" + M + "\\trpaddr" + M + "\\trpaddb" + M +
           "\\trpaddfl3\\trpaddft3\\trpaddfr3\\trpaddfb3",
       RVMaxItemSize, -1, -1},
      {"cell paddings", cellPad, RVMaxItemSize, -1, -1},
      {"spacings",
       "\\trspdl" + M + "\\trspdt" + M + "\\trspdr" + M + "\\trspdb" + M + "\\trspdfl3\\trspdft3\\trspdfr3\\trspdfb3",
       0, RVMaxItemSize, RVMaxItemSize},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc t;
    // The same row is written twice, so the clamped values come through a table of two rows.
    const std::string row = "\\trowd" + c.Row + "\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row";
    ASSERT_EQ(t.Import("{\\rtf1" + row + row + "}"), 0);
    TRVTableItemInfo *table = TableAt(t.D, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->CellPadding, c.Padding);
    EXPECT_EQ(table->CellHSpacing, c.HSpacing);
    EXPECT_EQ(table->CellVSpacing, c.VSpacing);
    EXPECT_LE(table->BorderHSpacing, RVMaxItemSize);
    EXPECT_LE(table->BorderVSpacing, RVMaxItemSize);
    rtftest::CheckTables(t.D);
  }
}

// These cases are damaged or oversized markup: a new boundary in every row, 300 cells in one row,
// \itap climbing to 80 with no rows, merge words outside a row, negative and extreme edges, cell
// and row words with no table, and a row left open with a marker. Each must import without
// breaking the grid invariants. The import results are not checked.
TEST(RtfTables, DamagedTableMarkupStaysBounded) {
  std::string manyCols = "{\\rtf1";
  for (int k = 1; k <= 300; ++k)
    manyCols += "\\trowd\\cellx" + std::to_string(k * 10) + "\\intbl r" + std::to_string(k) + "\\cell\\row";
  manyCols += "}";
  std::string manyCells = "{\\rtf1\\trowd";
  for (int k = 1; k <= 300; ++k) manyCells += "\\cellx" + std::to_string(k * 10);
  manyCells += "\\intbl";
  for (int k = 1; k <= 300; ++k) manyCells += " c\\cell";
  manyCells += "\\row}";
  std::string deep = "{\\rtf1";
  for (int k = 1; k <= 80; ++k) deep += "\\pard\\intbl\\itap" + std::to_string(k) + " t";
  deep += "}";
  const std::string cases[] = {
      manyCols,
      manyCells,
      deep,
      R"({\rtf1\clmrg\cellx1000\clvmrg\cellx2000\intbl a\cell b\cell\row})",
      R"({\rtf1\trowd\trleft-5000\cellx-6000\cellx-7000\intbl a\cell b\cell\row})",
      R"({\rtf1\trowd\trleft2147483647\cellx-2147483648\intbl a\cell\row})",
      R"({\rtf1\cell\row\nestcell\nestrow x})",
      R"({\rtf1\trowd\cellx1000\intbl a\cell\row\trowd\trleft9000\cellx500\intbl b\cell\row})",
      R"({\rtf1\intbl\itap3 deep\cell\row\itap1 x\cell\row})",
      R"({\rtf1\trowd\cellx1000\intbl a{\*\nesttableprops\trowd\cellx5\nestrow}\cell\row\itap0 end})",
      R"({\rtf1\trowd\cellx1000\intbl{\*\pn\pnlvlbody\pndec}{\pntext 1.\tab}open row with a marker})",
      R"({\rtf1\trowd\cellx1000\intbl a\cell\row\trowd\clvmrg\cellx2000\intbl\cell\row\trowd\clvmrg\cellx500\intbl z\cell\row})",
  };
  for (const std::string &rtf : cases) {
    SCOPED_TRACE(rtf.substr(0, 80));
    TDoc t;
    t.Import(rtf);
    rtftest::CheckTables(t.D);
  }
  TDoc wide;
  wide.Import(manyCols);
  ASSERT_NE(TableAt(wide.D, 0), nullptr);
  // Each of the 300 rows adds a boundary 10 twips further on, and the table still holds all 300
  // rows.
  EXPECT_EQ(TableAt(wide.D, 0)->RowCount(), 300);
  TDoc cells;
  cells.Import(manyCells);
  ASSERT_NE(TableAt(cells.D, 0), nullptr);
  // Every cell's text is kept: the cells past the cap fill the last one.
  std::string all = DocText(cells.D);
  // The cell texts are the only source of 'c' in DocText's output, because the separators and span
  // marks hold no 'c'. The count is therefore exactly the number of cell texts kept.
  EXPECT_EQ(static_cast<int>(std::count(all.begin(), all.end(), 'c')), 300);
  // 400 rows over 256 columns pass the grid's cell cap: the rows' text follows as paragraphs.
  std::string tooMany = "{\\rtf1";
  for (int k = 1; k <= 400; ++k) tooMany += "\\trowd\\cellx" + std::to_string(k * 10) + "\\intbl w\\cell\\row";
  tooMany += "}";
  TDoc big;
  EXPECT_EQ(big.Import(tooMany), 0);
  EXPECT_EQ(TableAt(big.D, 0), nullptr);
  all = DocText(big.D);
  // No table is built, and all 400 'w' texts stay in the document; as above, DocText adds no 'w'
  // of its own.
  EXPECT_EQ(static_cast<int>(std::count(all.begin(), all.end(), 'w')), 400);
}

// ---- writing tables ----

void SetText(TRVTableCellData &Cell, const std::string &Text) {
  // The cell's existing content is cleared first, so afterwards it holds exactly one text item.
  Cell.ClearDocument();
  Cell.AddTextItem(Text, 0, 0);
}

// A Rows x Cols table whose cells read "r<row>c<col>", added to D.
TRVTableItemInfo &AddTable(TCustomRVData &D, int32_t Rows, int32_t Cols) {
  // The reference is taken before the unique_ptr is moved into D. Moving a unique_ptr moves only
  // the pointer, so ref stays bound to the table D now owns.
  auto t = TRVTableItemInfo::CreateWithSize(Rows, Cols, &D);
  TRVTableItemInfo &ref = *t;
  t->ForEachCell([](TRVTableCellData &Cell, int32_t R, int32_t C) {
    SetText(Cell, "r" + std::to_string(R) + "c" + std::to_string(C));
  });
  D.AddItem("", std::move(t));
  return ref;
}

std::string Written(TCustomRVData &D) {
  TMemoryStream s;
  EXPECT_TRUE(SaveRtfToStream(D, s));
  return std::string(s.View());
}

std::size_t Count(const std::string &S, const std::string &Needle) {
  std::size_t n = 0;
  // The search restarts one character past each match, so overlapping matches count: Count("aaa",
  // "aa") is 2.
  for (std::size_t p = S.find(Needle); p != std::string::npos; p = S.find(Needle, p + 1)) ++n;
  return n;
}

// At 96 pixels per inch, one pixel is 15 twips. Columns start at 2 and 102 with width 98, so the
// right edges with half a pixel of spacing each are (2 + 98 + 1) * 15 = 1515 and (102 + 98 + 1) *
// 15 = 3015.
TEST(RtfTableWriter, TwoByTwoRowGroups) {
  TDoc t;
  t.P.PixelsPerInch = 96;
  TRVTableItemInfo &table = AddTable(t.D, 2, 2);
  table.FormattingInfo.TableWidth = 200;
  for (int32_t c = 0; c < 2; ++c) {
    table.FormattingInfo.ColumnLeftList.AddValue(2 + c * 100);
    table.FormattingInfo.ColumnWidthList.AddValue(98);
  }
  const std::string rtf = Written(t.D);
  const std::string row0 = "{\\trowd\\trgaph30\\trleft0\\itap1\\trpaddl15\\trpaddt15\\trpaddr15\\trpaddb15"
                           "\\trpaddfl3\\trpaddft3\\trpaddfr3\\trpaddfb3\\trspdl15\\trspdr15\\trspdfl3\\trspdfr3"
                           "\\trspdt15\\trspdft3\\trspdb15\\trspdfb3\\trftsWidth1\\richpanetbw0"
                           // Cells take the table's window colour; edges include half the cell spacing.
                           "\\clftsWidth1\\richpanecbw0\\richpanecbh0\\clcbpat17\\cellx1515"
                           "\\clftsWidth1\\richpanecbw0\\richpanecbh0\\clcbpat17\\cellx3015"
                           "\\pard\\intbl\\itap1{{";
  EXPECT_NE(rtf.find(row0), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("r0c0\\cell}{"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("r1c1\\cell}}\\pard\\intbl\\itap1\\row}"), std::string::npos) << rtf;
  // There are two rows, and each closes its group with "\row}".
  EXPECT_EQ(Count(rtf, "\\row}"), 2u);
  // Border width 0: no table border words.
  EXPECT_EQ(rtf.find("\\trbrdr"), std::string::npos);
  EXPECT_EQ(rtf.find("\\clbrdr"), std::string::npos);
}

TEST(RtfTableWriter, RowAndCellExtrasComeFromTheHook) {
  TDoc t;
  t.P.PixelsPerInch = 96;
  TRVTableItemInfo &table = AddTable(t.D, 2, 2);
  table.BorderWidth = 1;
  table.FormattingInfo.TableWidth = 200;
  for (int32_t c = 0; c < 2; ++c) {
    table.FormattingInfo.ColumnLeftList.AddValue(2 + c * 100);
    table.FormattingInfo.ColumnWidthList.AddValue(98);
  }
  TRVRtfWriteHooks hooks;
  // For row properties, I1 is -1 and I2 is the row. For cell properties, the extra is built from
  // I1 then I2, and the checks below read that as column then row.
  hooks.OnSaveRtfExtra = [&](TRVRTFSaveArea Area, const void *Obj, int32_t I1, int32_t I2, bool InSheet,
                             std::string &Extra) {
    EXPECT_FALSE(InSheet);
    if (Area == rv_rtfs_RowProps) {
      EXPECT_EQ(Obj, &table);
      EXPECT_EQ(I1, -1);
      Extra = "\\rowx" + std::to_string(I2);
    } else if (Area == rv_rtfs_CellProps) {
      EXPECT_EQ(Obj, &table);
      Extra = "\\cellx" + std::to_string(I1) + std::to_string(I2) + " ";
    }
  };
  TMemoryStream s;
  ASSERT_TRUE(SaveRtfToStream(t.D, s, false, clNone, hooks));
  const std::string rtf(s.View());
  // The row's extra follows the table border words; a cell's comes last before its \cellx.
  for (int r = 0; r < 2; ++r) {
    // A border width of 1 pixel is written as \brdrw15, the same 15 twips per pixel at 96 per
    // inch.
    EXPECT_NE(rtf.find("\\trbrdrb\\brdroutset\\brdrw15\\rowx" + std::to_string(r) + "\\clftsWidth1"), std::string::npos)
        << rtf;
    for (int c = 0; c < 2; ++c)
      EXPECT_NE(rtf.find("\\clcbpat17\\cellx" + std::to_string(c) + std::to_string(r) + " \\cellx" +
                         std::to_string(1515 + 1500 * c)),
                std::string::npos)
          << rtf;
  }
  EXPECT_EQ(Count(rtf, "\\rowx"), 2u);
  // The hook's extras for column 0 are "\cellx00 " and "\cellx01 ". Real boundaries start at 1515,
  // so nothing else begins "\cellx0".
  EXPECT_EQ(Count(rtf, "\\cellx0"), 2u);
}

TEST(RtfTableWriter, WidthsMergesNestingAndBorders) {
  TDoc t;
  t.P.PixelsPerInch = 96;
  TRVTableItemInfo &table = AddTable(t.D, 2, 2);
  table.BestWidth = -50;
  table.BorderWidth = 1;
  // Cell (0,0) is merged over two rows, one column wide, as the single \clvmgf and single \clvmrg
  // below show.
  table.RowList.MergeCells(0, 0, 1, 2, true, false);
  auto inner = TRVTableItemInfo::CreateWithSize(1, 2, table.Cells(0, 1));
  inner->ForEachCell([](TRVTableCellData &Cell, int32_t, int32_t C) { SetText(Cell, C == 0 ? "x" : "y"); });
  table.Cells(0, 1)->AddItem("", std::move(inner));
  const std::string rtf = Written(t.D);
  // A best width of -50 is written as 2500 fiftieths of a percent, with type 2.
  EXPECT_NE(rtf.find("\\trwWidth2500\\trftsWidth2"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\trbrdrl\\brdroutset\\brdrw15\\trbrdrt"), std::string::npos) << rtf;
  EXPECT_EQ(Count(rtf, "\\clvmgf"), 1u);
  EXPECT_EQ(Count(rtf, "\\clvmrg"), 1u);
  EXPECT_NE(rtf.find("{\\*\\nesttableprops\\trowd"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\itap2"), std::string::npos);
  EXPECT_EQ(Count(rtf, "\\nestcell}"), 2u);
  EXPECT_EQ(Count(rtf, "\\nestrow}"), 1u);
  // The covered position of the second row is an empty cell group.
  EXPECT_NE(rtf.find("\\itap1{{\\cell}"), std::string::npos) << rtf;
}

TEST(RtfTableWriter, TablesSurviveTheTripThroughRtf) {
  TDoc a;
  a.D.AddTextItem("before", 0, 0);
  TRVTableItemInfo &table = AddTable(a.D, 3, 3);
  table.RowList.MergeCells(0, 0, 2, 1, true, false); // r0c0 over two columns
  table.RowList.MergeCells(1, 2, 1, 2, true, false); // r1c2 over two rows
  auto inner = TRVTableItemInfo::CreateWithSize(2, 1, table.Cells(1, 0));
  inner->ForEachCell([](TRVTableCellData &Cell, int32_t R, int32_t) { SetText(Cell, R == 0 ? "in1" : "in2"); });
  table.Cells(1, 0)->AddItem("", std::move(inner));
  a.D.AddTextItem("after", 0, 0);
  const std::string want = DocText(a.D);
  // Merging joins the texts of merged cells as paragraphs of the main cell: "r0c0/r0c1" over two
  // columns, and "r1c2/r2c2" over two rows. The nested 2x1 table follows r1c0's own text.
  EXPECT_EQ(want, "before/[r0c0/r0c1:2|.|r0c2\nr1c0/[in1\nin2]|r1c1|r1c2/r2c2;2\nr2c0|r2c1|.]/after");
  TDoc b;
  // The written RTF is read into a fresh document. Its text and grid shape must equal the
  // original's exactly.
  ASSERT_EQ(b.Import(Written(a.D)), 0);
  rtftest::CheckTables(b.D);
  EXPECT_EQ(DocText(b.D), want);
}

TEST(RtfTableWriter, PlainTextJoinsCellsWithTheSeparators) {
  TDoc t;
  TRVTableItemInfo &table = AddTable(t.D, 2, 2);
  table.TextColSeparator = "\t";
  table.TextRowSeparator = "\r\n";
  // Every row ends with the row separator, the last one included. With true, the same text comes
  // back as UTF-16 little-endian bytes.
  EXPECT_EQ(table.SaveText(&t.D, 0, 80, false), "r0c0\tr0c1\r\nr1c0\tr1c1\r\n");
  EXPECT_EQ(table.SaveText(&t.D, 0, 80, true), plat::Utf16ToLEBytes(u"r0c0\tr0c1\r\nr1c0\tr1c1\r\n"));
}

} // namespace
