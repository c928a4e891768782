// The table's RVF record: the component stream byte for byte, round trips in text and binary
// RVF, page parts and damaged records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "platform/rtl/Endian.h"
#include "richdoc/view/RVTable.h"

namespace {

// Wraps a root document with its style. The constructor registers the table classes so loading can
// create them. It makes sure text styles 0 to 2 exist, because BuildRichTable uses style 2. It
// then sets or clears rvfoSaveBinary, so saving writes binary or hex bodies.
struct TDoc {
  TRVStyle Style;
  TRVRootData D{&Style};
  explicit TDoc(bool Binary = false) {
    RegisterTableClasses();
    while (Style.TextStyles()->Count() < 3) Style.TextStyles()->AddItem();
    D.SetRVFOptions(static_cast<TRVFOptions>(Binary ? (D.GetRVFOptions() | rvfoSaveBinary)
                                                    : (D.GetRVFOptions() & ~rvfoSaveBinary)));
  }
  // The reference is taken before ownership moves into D, because T is empty after the move.
  TRVTableItemInfo &Add(std::unique_ptr<TRVTableItemInfo> T) {
    TRVTableItemInfo &ref = *T;
    D.AddItem("", std::move(T));
    return ref;
  }
  // Saving must succeed. Otherwise the test fails here and the returned bytes are not meaningful.
  std::string Save() {
    TMemoryStream s;
    EXPECT_TRUE(D.SaveRvf(s, false, nullptr, nullptr, clNone));
    return s.ToString();
  }
  bool Load(std::string_view Bytes) {
    TMemoryStream s(Bytes);
    TColor c = clNone;
    return D.LoadRvf(s, c, nullptr, nullptr);
  }
};

std::string Hex(std::string_view S) { return BytesToHex(S); }

// Short string: length byte + bytes.
std::string SS(std::string_view S) { return std::string(1, static_cast<char>(S.size())) + std::string(S); }

void SetText(TRVTableCellData &Cell, const std::string &Text, int32_t StyleNo = 0) {
  Cell.ClearDocument();
  Cell.AddTextRaw(Text, StyleNo, {}, 0);
}

// The component stream is a sequence of typed values. 0x02 is followed by one integer byte, 0x06
// by a length byte and characters, and 0x01 opens a list. A 0x00 byte ends a list, a property set
// or a child set. A default table has one 1 x 1 cell.
TEST(TableRvf, DefaultTableComponentStreamByteForByte) {
  TRVTableItemInfo t(nullptr);
  std::string want = "TPF0" + SS("TRVTableSW") + SS("");
  want += SS("T.TextRowSeparator") + "\x06\x02\r\n";
  want += SS("T.TextColSeparator") + "\x06\x02\r\n";
  want += SS("T.C") + std::string("\x02\x01\x02\x01\x01", 5);                            // 1 row, 1 column, list
  // Each cell writes its two spans, then its class name TD and an empty component name. Two zeros
  // follow: its empty property set and its empty child set.
  want += std::string("\x02\x01\x02\x01", 4) + SS("TD") + SS("") + std::string(2, '\0'); // spans, TD
  want += std::string(1, '\0');                                                          // end of list
  want += std::string(2, '\0');                                                          // end of properties, children
  EXPECT_EQ(Hex(t.SaveComponentBytes()), Hex(want));
}

// Both records start with the same header and record line, except the fifth number: 0 for text and
// 2 for binary. After the empty name line and "1", a text body is the hex of the stream plus CRLF.
// A binary body is a four-byte length followed by the raw stream.
TEST(TableRvf, DefaultTableRecordInTextAndBinary) {
  TDoc text(false), bin(true);
  text.Add(std::make_unique<TRVTableItemInfo>(&text.D));
  bin.Add(std::make_unique<TRVTableItemInfo>(&bin.D));
  // A table with no owner gives the expected stream bytes without touching either document.
  TRVTableItemInfo probe(nullptr);
  const std::string body = probe.SaveComponentBytes();
  EXPECT_EQ(text.Save(), "-8 1 3\r\n-60 3 0 0 0 0 \r\n\r\n1\r\n" + Hex(body) + "\r\n");
  std::string len(4, '\0');
  // The binary length is little-endian: the low byte comes first.
  for (int i = 0; i < 4; ++i) len[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  EXPECT_EQ(bin.Save(), "-8 1 3\r\n-60 3 0 0 2 0 \r\n\r\n1\r\n" + len + body);
}

// A table with spans, alignment, colours, backgrounds, data and a nested table.
void BuildRichTable(TDoc &Doc) {
  // Text items around the table make it item 1 of 3. This checks that reading the table leaves the
  // items after it in place.
  Doc.D.AddTextRaw("before", 0, {}, 0);
  auto t = TRVTableItemInfo::CreateWithSize(3, 3, &Doc.D);
  t->Color = clNone;
  t->BorderWidth = 2;
  t->BorderStyle = rvtbColor;
  t->CellBorderColor = 0x123456;
  t->BestWidth = -80;
  t->HeadingRowCount = 1;
  t->VisibleBorders.Top = false;
  t->Options |= rvtoHideGridLines;
  t->SetBackgroundStyle(rvbsTiled);
  TBitmap pic(2, 3);
  t->SetBackgroundImage(&pic);
  // This merge gives (0, 0) a column span of 2, leaving slot (0, 1) empty. The next merge gives
  // (1, 2) a row span of 2, leaving slot (2, 2) empty.
  t->MergeCellRange(0, 0, 2, 1, true);
  t->MergeCellRange(1, 2, 1, 2, true);
  t->RowList.GetRow(1).RowVAlign = rvcBottom;
  SetText(*t->GetCell(0, 0), "spanning");
  TRVTableCellData &c = *t->GetCell(1, 0);
  c.Color = clYellow;
  c.VAlign = rvcMiddle;
  c.BestWidth = 40;
  c.BestHeight = 30;
  c.Hint = "a hint";
  c.BackgroundImageFileName = "x.png";
  c.VisibleBorders.Right = false;
  c.SetBackgroundImage(&pic);
  SetText(c, "", 2); // an empty item of text style 2 is data
  TRVTableCellData &nestHolder = *t->GetCell(2, 1);
  nestHolder.ClearDocument();
  // The inner table's owner is the cell. After loading, its cells resolve their style through that
  // chain to the document's style, which is checked further on.
  auto inner = TRVTableItemInfo::CreateWithSize(1, 2, &nestHolder);
  SetText(*inner->GetCell(0, 1), "inner");
  nestHolder.AddItem("", std::move(inner));
  Doc.Add(std::move(t));
  Doc.D.AddTextRaw("after", 0, {}, 0);
}

// Each mode saves, loads into a fresh document, and checks the grid, spans and properties. It ends
// by saving again, which must reproduce the first bytes exactly.
TEST(TableRvf, RichTableRoundTripsByteExactly) {
  for (bool binary : {false, true}) {
    TDoc src(binary);
    BuildRichTable(src);
    const std::string saved = src.Save();
    TDoc dst(binary);
    ASSERT_TRUE(dst.Load(saved)) << binary;
    ASSERT_EQ(dst.D.ItemCount(), 3);
    auto *t = dynamic_cast<TRVTableItemInfo *>(dst.D.ItemAt(1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->RowCount(), 3);
    EXPECT_EQ(t->ColCount(), 3);
    EXPECT_EQ(t->GetCell(0, 0)->ColSpan, 2);
    EXPECT_EQ(t->GetCell(0, 1), nullptr);
    EXPECT_EQ(t->GetCell(1, 2)->RowSpan, 2);
    EXPECT_EQ(t->GetCell(2, 2), nullptr);
    EXPECT_EQ(t->RowList.GetRow(1).RowVAlign, rvcBottom);
    EXPECT_EQ(t->Color, clNone);
    EXPECT_EQ(t->BestWidth, -80);
    EXPECT_FALSE(t->VisibleBorders.Top);
    EXPECT_TRUE(t->VisibleBorders.Left);
    EXPECT_EQ(t->GetBackgroundStyle(), rvbsTiled);
    ASSERT_NE(t->GetBackgroundImage(), nullptr);
    EXPECT_EQ(t->GetBackgroundImage()->Width(), 2);
    const TRVTableCellData &c = *t->GetCell(1, 0);
    EXPECT_EQ(c.Color, clYellow);
    EXPECT_EQ(c.VAlign, rvcMiddle);
    EXPECT_EQ(c.BestHeight, 30);
    EXPECT_EQ(c.Hint, "a hint");
    EXPECT_FALSE(c.VisibleBorders.Right);
    EXPECT_NE(c.GetBackgroundImage(), nullptr);
    EXPECT_EQ(c.ItemAt(0)->StyleNo, 2);
    EXPECT_EQ(t->GetCell(0, 0)->ItemRawText(0), "spanning");
    auto *inner = dynamic_cast<TRVTableItemInfo *>(t->GetCell(2, 1)->ItemAt(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetCell(0, 1)->ItemRawText(0), "inner");
    EXPECT_EQ(inner->GetCell(0, 1)->GetRVStyle(), &dst.Style);
    EXPECT_EQ(dst.Save(), saved) << binary;
  }
}

TEST(TableRvf, TextAndBinaryCarryTheSameStream) {
  // (A nested table's own record inside a cell's data follows the RVF form.)
  TDoc text(false), bin(true);
  BuildRichTable(text);
  BuildRichTable(bin);
  // Clearing the nested cell removes the only part that differs between the modes. After that,
  // both tables must write identical streams.
  for (TDoc *d : {&text, &bin}) static_cast<TRVTableItemInfo *>(d->D.ItemAt(1))->GetCell(2, 1)->ClearDocument();
  auto body = [](TDoc &d) { return static_cast<TRVTableItemInfo *>(d.D.ItemAt(1))->SaveComponentBytes(); };
  EXPECT_EQ(body(text), body(bin));
  // The text save embeds that stream as hex followed by CRLF.
  EXPECT_NE(text.Save().find(Hex(body(text)) + "\r\n"), std::string::npos);
}

// Merging with column span 42 and row span 4 leaves one cell for all 4 x 42 slots. The reader has
// to rebuild the empty slots, and CheckGrid confirms the result is consistent.
TEST(TableRvf, OneCellOverAWideGridRoundTrips) {
  // Every column but the first is entered by no cell: the stream holds one cell for 168 slots.
  TDoc d;
  auto t = TRVTableItemInfo::CreateWithSize(4, 42, &d.D);
  ASSERT_TRUE(t->MergeCellRange(0, 0, 42, 4, true));
  SetText(*t->GetCell(0, 0), "all");
  d.Add(std::move(t));
  const std::string saved = d.Save();
  TDoc back;
  ASSERT_TRUE(back.Load(saved));
  auto *read = dynamic_cast<TRVTableItemInfo *>(back.D.ItemAt(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->ColCount(), 42);
  EXPECT_EQ(read->GetCell(0, 0)->ColSpan, 42);
  EXPECT_TRUE(read->RowList.CheckGrid());
  EXPECT_EQ(back.Save(), saved);
}

// WriteRvf writes only the table record, so the test adds the header line before loading. With
// HeadingRowCount 2 and this part, the record holds rows 0 and 1 followed by rows 5 to 9, seven
// rows in all.
TEST(TableRvf, PagePartWritesHeadingRowsThenThePart) {
  TDoc d;
  auto t = TRVTableItemInfo::CreateWithSize(10, 1, &d.D);
  for (int32_t r = 0; r < 10; ++r) SetText(*t->GetCell(r, 0), std::to_string(r));
  t->HeadingRowCount = 2;
  TRVTableItemInfo &table = d.Add(std::move(t));
  TMemoryStream s;
  TRVTablePagePart part(5, 5);
  table.WriteRvf(s, &d.D, 0, 0, "", false, &part);
  TDoc back;
  ASSERT_TRUE(back.Load("-8 1 3\r\n" + s.ToString()));
  auto *read = dynamic_cast<TRVTableItemInfo *>(back.D.ItemAt(0));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->RowCount(), 7);
  std::string rows;
  for (int32_t r = 0; r < 7; ++r) rows += read->GetCell(r, 0)->ItemRawText(0);
  EXPECT_EQ(rows, "0156789");
}

// A table whose row list was cleared still saves and loads, and comes back with no rows.
TEST(TableRvf, ZeroRowsLeavesAnEmptyTable) {
  TDoc d;
  auto t = std::make_unique<TRVTableItemInfo>(&d.D);
  t->RowList.Clear();
  d.Add(std::move(t));
  TDoc back;
  ASSERT_TRUE(back.Load(d.Save()));
  auto *read = dynamic_cast<TRVTableItemInfo *>(back.D.ItemAt(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->RowCount(), 0);
  EXPECT_TRUE(read->RowList.IsEmpty());
}

// Builds a component stream of a table with the given "C" payload (after the name).
std::string TableStream(const std::string &CPayload, const std::string &Extra = {}) {
  return "TPF0" + SS("TRVTableSW") + SS("") + SS("T.C") + CPayload + Extra + std::string(2, '\0');
}
// A negative V is stored as its two's-complement byte; -1 becomes 0xFF.
std::string Int8(int V) { return std::string("\x02", 1) + static_cast<char>(V); }
// The 0x04 tag is followed by the value in four little-endian bytes.
std::string Int32(int32_t V) {
  std::string s("\x04", 1);
  for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<uint32_t>(V) >> (8 * i)) & 0xFF);
  return s;
}
// A minimal cell: spans 1 and 1, class TD, an empty name, no properties and no children.
std::string Cell() { return Int8(1) + Int8(1) + SS("TD") + SS("") + std::string(2, '\0'); }

// Each malformed body is placed after a valid text item. Loading must fail while the item before
// the table stays loaded. Cases include a cell count that does not match the grid, grids with
// zero, negative or very large sizes, a bad span, a cut-off stream, a wrong signature, an unknown
// picture class and an out-of-range row alignment.
TEST(TableRvf, DamagedRecordsFailAndKeepTheItemsBefore) {
  const std::string list = std::string("\x01", 1), end = std::string(1, '\0');
  struct TCase {
    const char *Name;
    std::string Body;
  };
  const std::vector<TCase> cases = {
      {"one cell short", TableStream(Int8(2) + Int8(2) + list + Cell() + Cell() + Cell() + end)},
      {"one cell too many", TableStream(Int8(1) + Int8(2) + list + Cell() + Cell() + Cell() + end)},
      {"negative rows", TableStream(Int8(-1) + Int8(1) + list + Cell() + end)},
      {"no columns", TableStream(Int8(1) + Int8(0) + list + end)},
      {"huge grid", TableStream(Int32(1000000) + Int32(1000000) + list + Cell() + end)},
      {"grid beyond the cell cap", TableStream(Int32(400) + Int32(400) + list + Cell() + end + std::string(500, '\0'))},
      {"negative row span", TableStream(Int8(1) + Int8(2) + list + Int8(2) + Int8(-1) + SS("TD") + SS("") +
                                        std::string(2, '\0') + Cell() + end)},
      {"truncated", TableStream(Int8(1) + Int8(1) + list).substr(0, 20)},
      {"bad signature", "TPF1" + TableStream(Int8(1) + Int8(1) + list + Cell() + end).substr(4)},
      {"unknown picture class", "TPF0" + SS("TRVTableSW") + SS("") + SS("T.BackgroundImg") + "\x0a" +
                                    std::string("\x0c\x00\x00\x00", 4) + std::string("\x08\x00\x00\x00", 4) +
                                    "TNoClass" + std::string(2, '\0')},
      {"row alignment out of range",
       TableStream(Int8(1) + Int8(1) + list + Cell() + end, SS("RowVAlign") + list + Int8(9) + end)},
  };
  for (const TCase &c : cases) {
    TDoc d(true);
    d.D.AddTextRaw("kept", 0, {}, 0);
    // The header, then one text item "kept", then a binary table record whose body is the case's
    // bytes.
    std::string rvf = "-8 1 3\r\n0 1 0 0 0 0\r\nkept\r\n";
    rvf += "-60 3 0 0 2 0\r\n\r\n1\r\n";
    std::string len(4, '\0');
    for (int i = 0; i < 4; ++i) len[i] = static_cast<char>((c.Body.size() >> (8 * i)) & 0xFF);
    rvf += len + c.Body;
    TDoc back(true);
    EXPECT_FALSE(back.Load(rvf)) << c.Name;
    ASSERT_EQ(back.D.ItemCount(), 1) << c.Name;
    EXPECT_EQ(back.D.ItemRawText(0), "kept") << c.Name;
  }
}

// The same framing is accepted when complete. A 1 x 2 grid needs exactly two cells, and one cell
// is rejected.
TEST(TableRvf, WellFormedHandMadeStreamLoads) {
  // The same framing as the damaged cases, complete: a 1 x 2 grid.
  const std::string list = std::string("\x01", 1), end = std::string(1, '\0');
  TRVTableItemInfo t(nullptr);
  ASSERT_TRUE(t.LoadComponentBytes(TableStream(Int8(1) + Int8(2) + list + Cell() + Cell() + end), nullptr));
  EXPECT_EQ(t.ColCount(), 2);
  ASSERT_FALSE(t.LoadComponentBytes(TableStream(Int8(1) + Int8(2) + list + Cell() + end), nullptr));
  // A zero span asks for no merge: the cell keeps its spans of 1.
  const std::string zero = Int8(0) + Int8(1) + SS("TD") + SS("") + std::string(2, '\0');
  // A span of 0 is read as no merge, so the cell keeps a column span of 1.
  ASSERT_TRUE(t.LoadComponentBytes(TableStream(Int8(1) + Int8(2) + list + zero + Cell() + end), nullptr));
  EXPECT_EQ(t.GetCell(0, 0)->ColSpan, 1);
}

// A document of Depth tables, each in the one cell of the one before, "deep" in the last.
std::unique_ptr<TDoc> Nest(int Depth) {
  auto d = std::make_unique<TDoc>(true);
  TCustomRVData *doc = &d->D;
  for (int i = 0; i < Depth; ++i) {
    auto t = std::make_unique<TRVTableItemInfo>(doc);
    TRVTableCellData *cell = t->GetCell(0, 0);
    cell->ClearDocument();
    doc->AddItem("", std::move(t));
    doc = cell;
  }
  doc->AddTextRaw("deep", 0, {}, 0);
  return d;
}

// Binary RVF of a one-table document whose cell holds Inner (binary RVF), made by hand: the
// writer itself writes nothing deeper than the reader follows. The table is saved with a
// marker in its cell; the cell's RVF and the three lengths around it (the cell's data, its
// binary property, the table record) are replaced.
std::string WrapInTable(const std::string &Inner) {
  TDoc marked(true);
  auto table = std::make_unique<TRVTableItemInfo>(&marked.D);
  SetText(*table->GetCell(0, 0), "MARKER");
  marked.Add(std::move(table));
  const std::string m = marked.Save();
  // MARKER is the cell's only text, so its first occurrence lies inside the cell's RVF bytes.
  const std::size_t at = m.find("MARKER");
  // The cell's RVF: the innermost length field before the marker that spans it.
  std::size_t p = at;
  int32_t n = 0;
  // Walks backward from the marker. It stops at the first four bytes that read as a positive
  // length ending past the marker's six bytes; going backward, that is the innermost enclosing
  // length field.
  while (p-- > 0) {
    // Skips positions where a four-byte read would run past the end of the saved bytes.
    if (p + 4 > m.size()) continue;
    n = plat::GetLE<int32_t>(m.data() + p);
    if (n > 0 && p + 4 + static_cast<std::size_t>(n) <= m.size() && p + 4 + static_cast<std::size_t>(n) > at + 6) break;
  }
  const std::size_t begin = p + 4, end = begin + static_cast<std::size_t>(n);
  const int32_t delta = static_cast<int32_t>(Inner.size()) - n;
  std::string out = m.substr(0, begin) + Inner + m.substr(end);
  // Only bytes after begin change, so length fields found at offsets in m are at the same offsets
  // in out.
  auto bump = [&](std::size_t Pos) {
    plat::PutLE<int32_t>(out.data() + Pos, plat::GetLE<int32_t>(out.data() + Pos) + delta);
  };
  bump(p);
  // The binary property's length sits just before the cell length. It is n + 4 because it also
  // counts that four-byte field.
  EXPECT_EQ(plat::GetLE<int32_t>(m.data() + p - 4), n + 4) << "the binary property's length";
  bump(p - 4);
  // The table record's four-byte length comes just before its TPF0 signature, so it is bumped as
  // well.
  const std::size_t tpf = m.rfind("TPF0", p);
  bump(tpf - 4);
  return out;
}

// The reader, the writer and the RTF import keep one budget: tables nest at most
// RVFMaxNestingDepth - 1 deep (their innermost cells are then RVFMaxNestingDepth documents
// deep). The writer refuses a deeper document; the reader refuses a deeper stream.
TEST(TableRvf, NestingBeyondTheBudgetFails) {
  // One level below the budget saves and loads. One level more is refused by the writer.
  const std::string ok = Nest(RVFMaxNestingDepth - 1)->Save();
  TDoc back(true);
  ASSERT_TRUE(back.Load(ok));
  TMemoryStream refused;
  EXPECT_FALSE(Nest(RVFMaxNestingDepth)->D.SaveRvf(refused, false, nullptr, nullptr, clNone));
  // Streams made by hand: the wrapping reads at shallow depths, and past the budget it fails.
  std::string stream = Nest(0)->Save();
  // Each wrap adds one table around the previous stream. Loading must succeed exactly while the
  // depth is below RVFMaxNestingDepth.
  for (int depth = 1; depth <= RVFMaxNestingDepth + 2; ++depth) {
    stream = WrapInTable(stream);
    TDoc d(true);
    EXPECT_EQ(d.Load(stream), depth < RVFMaxNestingDepth) << depth;
  }
}

// The first record stops after its name line with no body to read. The second has a text body that
// is not valid hex. Both loads must fail.
TEST(TableRvf, RecordTooShortForABodyFails) {
  TDoc d;
  EXPECT_FALSE(d.Load("-8 1 3\r\n-60 1 0 0 0 0\r\nname\r\n"));
  TDoc e;
  EXPECT_FALSE(e.Load("-8 1 3\r\n-60 3 0 0 0 0\r\n\r\n1\r\nZZ\r\n"));
}

// A copy must write the same component stream as its source, which covers grid, spans, cells and
// properties at once.
TEST(TableRvf, CopyKeepsGridAndCells) {
  TDoc d;
  BuildRichTable(d);
  auto *src = static_cast<TRVTableItemInfo *>(d.D.ItemAt(1));
  std::unique_ptr<TCustomRVItemInfo> copy = CopyItem(*src, &d.D, false);
  auto *t = dynamic_cast<TRVTableItemInfo *>(copy.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->SaveComponentBytes(), src->SaveComponentBytes());
}

// FM_SOURCE_DIR locates the sample. Loading it must give the expected spans and nested table, and
// saving it again must give back the original bytes.
TEST(TableRvf, SamplePageLoadsAndSavesBackUnchanged) {
  const std::string bytes = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf");
  TDoc d(false);
  ASSERT_TRUE(d.Load(bytes));
  auto *plan = dynamic_cast<TRVTableItemInfo *>(d.D.ItemAt(1));
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->GetCell(1, 0)->RowSpan, 2);
  auto *inner = dynamic_cast<TRVTableItemInfo *>(plan->GetCell(2, 2)->ItemAt(0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->RowCount(), 2);
  EXPECT_EQ(d.Save(), bytes);
}

} // namespace
