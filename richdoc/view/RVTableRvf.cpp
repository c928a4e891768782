// The table's RVF record: header, name line, extra properties, "1", then the component
// stream (binary: int32 count + bytes; text: one hex line). The stream's root is a
// TRVTableSW whose object property T is the table; each cell is written inside the table's
// "C" list as a TD component whose object property C is the cell.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/vclstream/Classes.h"
#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/view/RVTable.h"

namespace {

// Thrown by ReadCells for every malformed count, column count, cell entry or list end. It never
// returns, so a check such as "if (n < 0) WrongEnd();" ends the read.
[[noreturn]] void WrongEnd() { throw EReadError(errRVTableWrongEndOfCells); }

// Writes a background picture: int32 class-name length, the class name, the sized picture.
void WritePicture(TStream &S, TGraphic &G) {
  // The class name comes first so that ReadPicture can make a graphic of that class through
  // RV_CreateGraphics before it reads the picture bytes.
  const std::string &cls = G.ClassName();
  S.WriteInt32(static_cast<int32_t>(cls.size()));
  S.WriteBytes(cls);
  WriteSizedGraphic(S, G);
}

// Reads a picture written by WritePicture. Only classes of the graphics catalogue are made.
std::unique_ptr<TGraphic> ReadPicture(TStream &S) {
  const int32_t n = S.ReadInt32();
  // The name length must be between 0 and 255 and no more than the bytes left, so a damaged length
  // fails before ReadBytes. For example, n = 300 throws SReadError.
  if (n < 0 || n > 255 || n > S.Remaining()) throw EReadError(SReadError);
  const std::string cls = S.ReadBytes(static_cast<size_t>(n));
  // If no factory is set, or the factory returns null for the name, the record fails and the error
  // message carries the class name.
  std::unique_ptr<TGraphic> g = RV_CreateGraphics ? RV_CreateGraphics(cls) : nullptr;
  if (!g) throw EReadError("Unknown picture class " + cls);
  ReadSizedGraphic(S, *g);
  return g;
}

// The "BackgroundImg" property of a cell or a table: its background picture, when it has one.
template <class T>
void DefineBackgroundImage(TFiler &Filer, T *Owner) {
  // The stored flag is whether the owner has a picture. The writer dereferences GetBackgroundImage
  // without a check, so it relies on running only when that flag is true.
  Filer.DefineBinaryProperty(
      "BackgroundImg", [Owner](TStream &S) { Owner->SetBackgroundImage(ReadPicture(S).get()); },
      [Owner](TStream &S) { WritePicture(S, *Owner->GetBackgroundImage()); }, Owner->GetBackgroundImage() != nullptr);
}

// ---- the persistent faces of a cell and of a table ----

class TRVCellProps : public TPersistent {
public:
  // Cell defaults to null, and DefineProperties dereferences it, so only instances built with a
  // cell may be streamed.
  explicit TRVCellProps(TRVTableCellData *ACell = nullptr) : Cell(ACell) {}
  FM_CLASS_META
  TRVTableCellData *Cell;
  void DefineProperties(TFiler &Filer) override {
    // "Data" carries the cell's whole document as one binary blob. It is stored only when
    // Cell->HasData(true) is true.
    Filer.DefineBinaryProperty(
        "Data", [this](TStream &S) { Cell->ReadCellData(S); }, [this](TStream &S) { Cell->WriteCellData(S); },
        Cell->HasData(true));
    DefineBackgroundImage(Filer, Cell);
  }
};

// The table's persistent face. Its ordinary properties come from StaticClassMeta below;
// DefineProperties adds the picture and the cells list.
class TRVTableProps : public TPersistent {
public:
  explicit TRVTableProps(TRVTableItemInfo *ATable = nullptr) : Table(ATable) {}
  FM_CLASS_META
  TRVTableItemInfo *Table;
  void DefineProperties(TFiler &Filer) override {
    DefineBackgroundImage(Filer, Table);
    // The stored flag is true, so "C" is written for every table, even one with no rows, where
    // WriteCells writes only a zero count.
    Filer.DefineProperty(
        "C", [this](TReader &R) { Table->ReadCells(R); }, [this](TWriter &W) { Table->WriteCells(W); }, true);
  }
};

// The component written for each cell.
class TD : public TComponent {
public:
  // Built this way, Props.Cell is null, so TD's "C" object property yields nullptr.
  TD() = default;
  explicit TD(TRVTableCellData *Cell) : Props(Cell) {}
  FM_CLASS_META
  TRVCellProps Props;
};

// The root component of a table's body.
class TRVTableSW : public TComponent {
public:
  TRVTableSW() = default;
  explicit TRVTableSW(TRVTableItemInfo *Table) : Props(Table) {}
  FM_CLASS_META
  TRVTableProps Props;
  // True when some written row has a vertical alignment other than rvcTop. When it is false,
  // RowVAlign is not stored and reading leaves the rows as they are.
  bool HasRowVAlign() const {
    const TRVTableItemInfo &t = *Props.Table;
    bool any = false;
    ForWrittenRows([&](int32_t r) { any = any || t.RowList.GetRow(r).RowVAlign != rvcTop; });
    return any;
  }
  // Writes one integer per row, in ForWrittenRows order, so heading rows come before the part's
  // rows.
  void WriteRowVAlign(TWriter &W) const {
    W.WriteListBegin();
    ForWrittenRows([&](int32_t r) { W.WriteInteger(Props.Table->RowList.GetRow(r).RowVAlign); });
    W.WriteListEnd();
  }
  // Reads one value for each row from PrintFirstRow to the last row. Any value outside
  // rvcTop..rvcVDefault fails the record before it is cast to the enum.
  void ReadRowVAlign(TReader &R) {
    TRVTableItemInfo &t = *Props.Table;
    R.ReadListBegin();
    for (int32_t r = t.PrintFirstRow; r < t.RowCount(); ++r) {
      const int32_t v = R.ReadInteger();
      if (v < rvcTop || v > rvcVDefault) throw EReadError(SReadError);
      t.RowList.GetRow(r).RowVAlign = static_cast<TRVCellVAlign>(v);
    }
    R.ReadListEnd();
  }
  void DefineProperties(TFiler &Filer) override {
    // The null check comes first, so HasRowVAlign never dereferences a missing table.
    Filer.DefineProperty(
        "RowVAlign", [this](TReader &R) { ReadRowVAlign(R); }, [this](TWriter &W) { WriteRowVAlign(W); },
        Props.Table && HasRowVAlign());
  }

  // The heading rows (page parts only), then the part's rows.
  template <class F>
  void ForWrittenRows(F Proc) const {
    const TRVTableItemInfo &t = *Props.Table;
    const int32_t h = t.PrintHeading ? std::min(t.HeadingRowCount, t.RowCount()) : 0;
    for (int32_t r = 0; r < h; ++r) Proc(r);
    for (int32_t r = t.PrintFirstRow; r < t.PrintFirstRow + t.PrintRowCount && r < t.RowCount(); ++r)
      if (r >= h) Proc(r);
  }
};

// Getter and setter pairs over a cell face (PA) or a table face (TA). The class builders below
// take these to read and write each property.
template <class V>
using PA = TPropAccess<TRVCellProps, V>;
template <class V>
using TA = TPropAccess<TRVTableProps, V>;

// The getter casts the member to the property type; the setter assigns it back directly. Example:
// CELL_FIELD(int32_t, BestWidth) reads and writes Cell->BestWidth.
#define CELL_FIELD(Type, Member)                                                                                       \
  PA<Type> {                                                                                                           \
    [](const TRVCellProps &p) { return static_cast<Type>(p.Cell->Member); },                                           \
        [](TRVCellProps &p, Type v) { p.Cell->Member = v; }                                                            \
  }
#define TABLE_FIELD(Type, Member)                                                                                      \
  TA<Type> {                                                                                                           \
    [](const TRVTableProps &p) { return static_cast<Type>(p.Table->Member); },                                         \
        [](TRVTableProps &p, Type v) { p.Table->Member = v; }                                                          \
  }

// A name's position is its ordinal. Both BorderStyle and CellBorderStyle use this list, so the
// order must match TRVTableBorderStyle.
const char *const BorderStyleNames[] = {"rvtbRaised", "rvtbLowered", "rvtbColor", "rvtbRaisedColor",
                                        "rvtbLoweredColor"};

} // namespace

const TClassMeta &TRVCellProps::StaticClassMeta() {
  using T = TRVCellProps;
  // A function-local static, so the meta is built once on first use. The last argument of each
  // entry is its default value. VisibleBorders is stored only when some side is hidden.
  static const TClassMeta M =
      TClassBuilder<T>("TRVTableCellData", TPersistent::StaticClassMeta())
          .Ident("Color", CELL_FIELD(TColor, Color), ColorIdents(), clNone)
          .Ident("BorderColor", CELL_FIELD(TColor, BorderColor), ColorIdents(), clNone)
          .Ident("BorderLightColor", CELL_FIELD(TColor, BorderLightColor), ColorIdents(), clNone)
          .Integer("BestWidth", CELL_FIELD(int32_t, BestWidth), 0)
          .Integer("BestHeight", CELL_FIELD(int32_t, BestHeight), 0)
          .Object("VisibleBorders", [](T &p) -> TPersistent * { return &p.Cell->VisibleBorders; })
          .Stored([](const T &p) { return !p.Cell->VisibleBorders.AllSidesAre(true); })
          .Enum("VAlign", CELL_FIELD(TRVCellVAlign, VAlign), {"rvcTop", "rvcMiddle", "rvcBottom", "rvcVDefault"},
                rvcVDefault)
          .Enum("BackgroundStyle",
                PA<TRVItemBackgroundStyle>{[](const T &p) { return p.Cell->GetBackgroundStyle(); },
                                           [](T &p, TRVItemBackgroundStyle v) { p.Cell->SetBackgroundStyle(v); }},
                {"rvbsColor", "rvbsStretched", "rvbsTiled", "rvbsCentered"}, rvbsColor)
          .String("BackgroundImageFileName",
                  PA<AnsiString>{[](const T &p) { return AnsiString(p.Cell->BackgroundImageFileName); },
                                 [](T &p, AnsiString v) { p.Cell->BackgroundImageFileName = std::string(v); }})
          .String("Hint", PA<AnsiString>{[](const T &p) { return AnsiString(p.Cell->Hint); },
                                         [](T &p, AnsiString v) { p.Cell->Hint = std::string(v); }})
          .Build();
  return M;
}

const TClassMeta &TRVTableProps::StaticClassMeta() {
  using T = TRVTableProps;
  // One shared name list for the two border-style enums, taken from BorderStyleNames in order.
  static const std::initializer_list<const char *> styles = {
      BorderStyleNames[0], BorderStyleNames[1], BorderStyleNames[2], BorderStyleNames[3], BorderStyleNames[4]};
  static const TClassMeta M =
      TClassBuilder<T>("TRVTableItemInfo", TPersistent::StaticClassMeta())
          .Set("Options", TABLE_FIELD(uint16_t, Options),
               {"rvtoEditing", "rvtoRowSizing", "rvtoColSizing", "rvtoRowSelect", "rvtoColSelect", "rvtoNoCellSelect",
                "rvtoRTFSaveCellPixelBestWidth", "rvtoRTFAllowAutofit", "rvtoHideGridLines", "rvtoOverlappingCorners",
                "rvtoCellBelowBorders", "rvtoIgnoreContentWidth", "rvtoIgnoreContentHeight"},
               RVTableDefaultOptions)
          .Set("PrintOptions", TABLE_FIELD(uint8_t, PrintOptions),
               {"rvtoHalftoneBorders", "rvtoRowsSplit", "rvtoWhiteBackground"}, RVTableDefaultPrintOptions)
          .Integer("BestWidth", TABLE_FIELD(int32_t, BestWidth), 0)
          .Ident("Color", TABLE_FIELD(TColor, Color), ColorIdents(), clWindow)
          .Enum("BackgroundStyle",
                TA<TRVItemBackgroundStyle>{[](const T &p) { return p.Table->GetBackgroundStyle(); },
                                           [](T &p, TRVItemBackgroundStyle v) { p.Table->SetBackgroundStyle(v); }},
                {"rvbsColor", "rvbsStretched", "rvbsTiled", "rvbsCentered"}, rvbsColor)
          .Integer("HeadingRowCount", TABLE_FIELD(int32_t, HeadingRowCount), 0)
          .String("TextRowSeparator",
                  TA<AnsiString>{[](const T &p) { return AnsiString(p.Table->TextRowSeparator); },
                                 [](T &p, AnsiString v) { p.Table->TextRowSeparator = std::string(v); }})
          .String("TextColSeparator",
                  TA<AnsiString>{[](const T &p) { return AnsiString(p.Table->TextColSeparator); },
                                 [](T &p, AnsiString v) { p.Table->TextColSeparator = std::string(v); }})
          .Integer("BorderWidth", TABLE_FIELD(int32_t, BorderWidth), 0)
          .Ident("BorderColor", TABLE_FIELD(TColor, BorderColor), ColorIdents(), clWindowText)
          .Ident("BorderLightColor", TABLE_FIELD(TColor, BorderLightColor), ColorIdents(), clBtnHighlight)
          .Enum("BorderStyle", TABLE_FIELD(TRVTableBorderStyle, BorderStyle), styles, rvtbRaised)
          .Integer("BorderVSpacing", TABLE_FIELD(int32_t, BorderVSpacing), 2)
          .Integer("BorderHSpacing", TABLE_FIELD(int32_t, BorderHSpacing), 2)
          .Object("VisibleBorders", [](T &p) -> TPersistent * { return &p.Table->VisibleBorders; })
          .Stored([](const T &p) { return !p.Table->VisibleBorders.AllSidesAre(true); })
          .Integer("CellBorderWidth", TABLE_FIELD(int32_t, CellBorderWidth), 0)
          .Ident("CellBorderColor", TABLE_FIELD(TColor, CellBorderColor), ColorIdents(), clWindowText)
          .Ident("CellBorderLightColor", TABLE_FIELD(TColor, CellBorderLightColor), ColorIdents(), clBtnHighlight)
          .Integer("CellPadding", TABLE_FIELD(int32_t, CellPadding), 1)
          .Enum("CellBorderStyle", TABLE_FIELD(TRVTableBorderStyle, CellBorderStyle), styles, rvtbLowered)
          .Integer("VRuleWidth", TABLE_FIELD(int32_t, VRuleWidth), 0)
          .Ident("VRuleColor", TABLE_FIELD(TColor, VRuleColor), ColorIdents(), clWindowText)
          .Integer("HRuleWidth", TABLE_FIELD(int32_t, HRuleWidth), 0)
          .Ident("HRuleColor", TABLE_FIELD(TColor, HRuleColor), ColorIdents(), clWindowText)
          .Integer("CellVSpacing", TABLE_FIELD(int32_t, CellVSpacing), 2)
          .Integer("CellHSpacing", TABLE_FIELD(int32_t, CellHSpacing), 2)
          .Bool("VOutermostRule", TABLE_FIELD(bool, VOutermostRule), false)
          .Bool("HOutermostRule", TABLE_FIELD(bool, HOutermostRule), false)
          .Ignored("OnCellEditing")
          .Ignored("OnCellEndEdit")
          .Ignored("OnDrawBorder")
          .Build();
  return M;
}

const TClassMeta &TD::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TD>("TD", TComponent::StaticClassMeta())
                                  .Object("C", [](TD &d) -> TPersistent * { return d.Props.Cell ? &d.Props : nullptr; })
                                  .Build();
  return M;
}

const TClassMeta &TRVTableSW::StaticClassMeta() {
  static const TClassMeta M =
      TClassBuilder<TRVTableSW>("TRVTableSW", TComponent::StaticClassMeta())
          .Object("T", [](TRVTableSW &s) -> TPersistent * { return s.Props.Table ? &s.Props : nullptr; })
          .Build();
  return M;
}

// =========================================================================================
// Cell data.

void TRVTableCellData::ReadCellData(TStream &Stream) {
  // The blob is an int32 length followed by that many bytes. It is copied into its own memory
  // stream, so LoadRvf cannot read past the cell's data into the rest of the table.
  const int32_t n = Stream.ReadInt32();
  if (n < 0 || n > Stream.Remaining()) throw EReadError(SReadError);
  TMemoryStream ms(Stream.ReadBytes(static_cast<size_t>(n)));
  // The old document is cleared before loading. dsLoadingData is set only while LoadRvf runs and
  // is cleared on both the normal path and the exception path. The colour returned by LoadRvf is
  // discarded.
  ClearDocument();
  StateFlags |= dsLoadingData;
  TColor color = clNone;
  bool ok = false;
  try {
    ok = LoadRvf(ms, color, nullptr, nullptr);
  } catch (...) {
    StateFlags &= ~dsLoadingData;
    throw;
  }
  StateFlags &= ~dsLoadingData;
  // A cell whose document cannot be read fails the whole table record.
  if (!ok) throw EReadError(SReadError);
}

void TRVTableCellData::WriteCellData(TStream &Stream) { WriteData(Stream); }

// =========================================================================================
// Cells list.

void TRVTableItemInfo::WriteCells(TWriter &Writer) {
  // BeginStreaming is paired with EndStreaming through TEnd's destructor. It therefore runs on the
  // early return for an empty part and when writing throws.
  BeginStreaming();
  struct TEnd {
    TRVTableItemInfo &T;
    ~TEnd() { T.EndStreaming(); }
  } end{*this};
  // Example: PrintHeading with HeadingRowCount 2 on a 1-row table gives h = 1. With PrintRowCount
  // 3, the count written is 4.
  const int32_t h = PrintHeading ? std::min(HeadingRowCount, RowCount()) : 0;
  const int32_t rows = h + PrintRowCount;
  Writer.WriteInteger(rows);
  // A count of zero or below ends the record here. ReadCells clears the grid when it reads 0 and
  // fails on a negative count.
  if (rows <= 0) return;
  Writer.WriteInteger(ColCount());
  Writer.WriteListBegin();
  TRVTableSW sw(this);
  // For each existing cell, in row order, this writes colspan, rowspan and a TD component. Null
  // slots, which merged cells cover, get no entry; the reader likewise reads nothing for covered
  // slots.
  sw.ForWrittenRows([&](int32_t r) {
    const TRVTableRow &row = RowList.GetRow(r);
    for (int32_t c = 0; c < row.Count(); ++c) {
      TRVTableCellData *cell = row.Cell(c);
      if (!cell) continue;
      Writer.WriteInteger(cell->ColSpan);
      Writer.WriteInteger(cell->RowSpan);
      TD td(cell);
      Writer.WriteComponent(td);
    }
  });
  Writer.WriteListEnd();
}

void TRVTableItemInfo::ReadCells(TReader &Reader) {
  // The formatting data is dropped first, so even a failed read leaves no layout from the old
  // grid.
  FormattingInfo.Clear();
  const int32_t n = Reader.ReadInteger();
  if (n < 0) WrongEnd();
  if (n == 0) {
    RowList.Clear();
    return;
  }
  const int32_t c = Reader.ReadInteger();
  // The product is computed in 64 bits, so a huge n times c cannot overflow before it is compared
  // with RVTableMaxCells.
  if (c < 1 || static_cast<int64_t>(n) * c > RVTableMaxCells) WrongEnd();
  if (PrintFirstRow != 0) {
    // A page part read into an existing grid: its slots and spans are there already.
    if (ColCount() < c || PrintFirstRow + static_cast<int64_t>(n) > RowCount()) WrongEnd();
    Reader.ReadListBegin();
    // Entries are read only for slots that already hold a cell. Each entry re-applies its spans
    // through MergeCells, then reads into the existing cell.
    for (int32_t r = PrintFirstRow; r < PrintFirstRow + n; ++r) {
      for (int32_t col = 0; col < c; ++col) {
        if (!RowList.GetRow(r).Cell(col)) continue;
        if (Reader.EndOfList()) WrongEnd();
        const int32_t colSpan = Reader.ReadInteger();
        const int32_t rowSpan = Reader.ReadInteger();
        RowList.MergeCells(r, col, colSpan, rowSpan, true, true);
        TD td(RowList.GetRow(r).Cell(col));
        Reader.ReadComponent(td);
      }
    }
    // Entries left over after the last slot mean the record does not match the grid, so it fails.
    if (!Reader.EndOfList()) WrongEnd();
    Reader.ReadListEnd();
    return;
  }
  // A fresh n x c grid whose cells are made as the list reaches them: the result is that of a
  // grid of fresh cells merged by the spans read, but only cells the stream describes are
  // made (a span over slots already covered is not made, as a merge of parts of cells is not).
  RowList.Clear();
  // Each of the n rows gets c empty slots. Cells are put in as the list reaches their slots.
  for (int32_t r = 0; r < n; ++r) {
    TRVTableRow &row = RowList.AddRow();
    for (int32_t col = 0; col < c; ++col) row.AddSlot();
  }
  // A row-major mark per slot. Example: with c = 4, slot(2,1) is element 2*4+1 = 9.
  std::vector<uint8_t> covered(static_cast<size_t>(n) * static_cast<size_t>(c), 0);
  auto slot = [&](int32_t R, int32_t C) -> uint8_t & {
    return covered[static_cast<size_t>(R) * static_cast<size_t>(c) + static_cast<size_t>(C)];
  };
  Reader.ReadListBegin();
  for (int32_t r = 0; r < n; ++r) {
    TRVTableRow &row = RowList.GetRow(r);
    for (int32_t col = 0; col < c; ++col) {
      // A slot marked by an earlier cell's span has no entry in the stream, so nothing is read for
      // it.
      if (slot(r, col)) continue;
      if (Reader.EndOfList()) WrongEnd();
      const int32_t colSpan = Reader.ReadInteger();
      const int32_t rowSpan = Reader.ReadInteger();
      TRVTableCellData *cell = row.PutCell(col, std::make_unique<TRVTableCellData>(&row));
      slot(r, col) = 1;
      // Spans are clipped to the grid. Example: rowSpan 5 at r = 3 with n = 4 gives rows = 1.
      const int32_t rows = std::min(rowSpan, n - r), cols = std::min(colSpan, c - col);
      if (rows > 1 || cols > 1) {
        // Only a span that is larger than 1 on one axis and below 1 on the other fails. Spans of 0
        // and 0 leave a plain 1x1 cell without error.
        if (rows < 1 || cols < 1) throw ERichPaneError(errRVTableMergeParams);
        // If any slot in the rectangle other than its origin is already covered, the span is
        // dropped. The cell stays 1x1 and its component is still read.
        bool free = true;
        for (int32_t rr = r; rr < r + rows && free; ++rr)
          for (int32_t cc = col; cc < col + cols && free; ++cc)
            if ((rr != r || cc != col) && slot(rr, cc)) free = false;
        if (free) {
          // Example: spans 2x2 at (0,0) on a 3x3 grid mark (0,0), (0,1), (1,0) and (1,1). The next
          // entries read belong to (0,2), then (1,2), then (2,0).
          for (int32_t rr = r; rr < r + rows; ++rr)
            for (int32_t cc = col; cc < col + cols; ++cc) slot(rr, cc) = 1;
          cell->RowSpan = rows;
          cell->ColSpan = cols;
        }
      }
      TD td(cell);
      Reader.ReadComponent(td);
    }
  }
  // Entries left after every slot is filled or covered fail the record.
  if (!Reader.EndOfList()) WrongEnd();
  Reader.ReadListEnd();
}

// =========================================================================================
// The record.

std::string TRVTableItemInfo::SaveComponentBytes(const TRVTablePagePart *Part) {
  if (Part) {
    PrintHeading = true;
    // The part's rows are clamped to the table. Example: with 10 rows, FirstRow 8 and RowCount 5
    // give PrintFirstRow 8 and PrintRowCount 2. A part also writes the heading rows.
    PrintFirstRow = std::max(0, std::min(Part->FirstRow, RowCount()));
    PrintRowCount = std::max(0, std::min(Part->RowCount, RowCount() - PrintFirstRow));
  } else {
    PrintHeading = false;
    PrintFirstRow = 0;
    PrintRowCount = RowCount();
  }
  // The destructor restores whole-table, no-heading settings after writing, even when writing
  // throws.
  struct TRestore {
    TRVTableItemInfo &T;
    ~TRestore() {
      T.PrintHeading = false;
      T.PrintFirstRow = 0;
      T.PrintRowCount = T.RowCount();
    }
  } restore{*this};
  TMemoryStream m;
  TWriter w(m);
  TRVTableSW sw(this);
  w.WriteRootComponent(sw);
  return m.ToString();
}

bool TRVTableItemInfo::LoadComponentBytes(std::string_view Bytes, TCustomRVData *RVData) {
  // OwnerDocument changes only when RVData is given. PrintFirstRow is set to 0 so that ReadCells
  // builds a fresh grid rather than filling a page part.
  if (RVData) RowList.OwnerDocument = RVData;
  PrintFirstRow = 0;
  try {
    TMemoryStream m(Bytes);
    TReader r(m);
    TRVTableSW sw(this);
    r.ReadRootComponent(sw);
  } catch (const Exception &) {
    // A half-read grid is not whole: the failed table is left empty.
    RowList.Clear();
    return false;
  } catch (const std::exception &) {
    RowList.Clear();
    return false;
  }
  return true;
}

bool TRVTableItemInfo::ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo,
                                   int32_t LineCount, std::string &Name, TRVFReadMode &ReadMode,
                                   TRVFReadState &ReadState) {
  if (LineNo == LineCount - 1) {
    // The body; a record too short to hold one is damaged.
    if (LineNo < 2) return false;
    bool ok = false;
    // In binary form the line is the raw component bytes. In text form it is hex, and a failed
    // decode returns false before the table is touched.
    if (ReadType == rvfbtBinary) {
      ok = LoadComponentBytes(Line, RVData);
    } else {
      TMemoryStream m;
      if (!HexToStream(Line, m)) return false;
      ok = LoadComponentBytes(m.View(), RVData);
    }
    // Set after the body whether or not loading succeeded.
    ReadState = rstSkip;
    return ok;
  }
  if (LineNo == 0) {
    Name.assign(Line);
  } else if (LineNo == LineCount - 2) {
    if (ReadType == rvfbtBinary) ReadMode = rmBeforeBinary;
  } else {
    ApplyExtraPropertyLine(Line);
  }
  return true;
}

void TRVTableItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo,
                                const std::string &Name, bool ForceContinuation, TRVStoreSubRVData *Part) {
  // Without RVData the options are 0, so the body is written as a hex text line.
  const TRVFOptions opts = RVData ? RVData->GetRVFOptions() : 0;
  const bool binary = (opts & rvfoSaveBinary) != 0;
  // The count 3 covers the name, the "1" line and the body, on top of the extra properties.
  WriteRvfHeader(Stream, RVData, GetExtraPropertyCount() + 3, ParaNo, binary ? rvfbtBinary : rvfbtText,
                 ForceContinuation);
  WriteRvfLine(Stream, RVFSafeLine(Name));
  WriteExtraProperties(Stream);
  WriteRvfLine(Stream, "1");
  // dynamic_cast gives null for a part that is not a table page part, and SaveComponentBytes then
  // writes the whole table.
  const std::string bytes = SaveComponentBytes(dynamic_cast<const TRVTablePagePart *>(Part));
  if (binary) {
    // Binary bodies are an int32 size followed by the bytes; text bodies are one hex line.
    // ReadRvfLine handles the two cases in the same way.
    Stream.WriteInt32(static_cast<int32_t>(bytes.size()));
    Stream.WriteBytes(bytes);
  } else {
    WriteRvfLine(Stream, BytesToHex(bytes));
  }
}

void RegisterTableClasses() {
  // call_once runs the registrations a single time, even when several threads make the first call
  // together.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterItemClass(StyleNoTable, &RVItemClassOf<TRVTableItemInfo>);
    RegisterClass(TRVTableSW::StaticClassMeta());
    RegisterClass(TD::StaticClassMeta());
  });
}

// =========================================================================================
// Properties by name.

namespace {
// Properties whose change alters the layout (column widths or row heights).
bool AltersLayout(std::string_view Name) {
  // Matched case-insensitively over ASCII. Only these eight names clear TableWidth in the ordinal
  // table setter.
  static const char *const names[] = {"BestWidth",   "BorderWidth",  "BorderHSpacing", "CellBorderWidth",
                                      "CellPadding", "CellHSpacing", "BorderVSpacing", "CellVSpacing"};
  for (const char *n : names)
    if (plat::SameTextAscii(n, Name)) return true;
  return false;
}
} // namespace

bool TRVTableItemInfo::SetPropertyByName(const std::string &Name, int64_t Value) {
  // The property is found in the table meta and must have an ordinal setter. Integer and Ident
  // values must lie in MinValue..MaxValue, Enum values in 0..names-1, and Set values below 1 <<
  // names.
  const TPropInfo *p = TRVTableProps::StaticClassMeta().FindProp(Name);
  if (!p || !p->SetOrd) return false;
  if ((p->Kind == TPropKind::Integer || p->Kind == TPropKind::Ident) && (Value < p->MinValue || Value > p->MaxValue))
    return false;
  if (p->Kind == TPropKind::Enum && (Value < 0 || Value >= static_cast<int64_t>(p->Names.size()))) return false;
  if (p->Kind == TPropKind::Set && (Value < 0 || Value >= (int64_t{1} << p->Names.size()))) return false;
  // The value goes through a face over this table. MarkChanged follows every accepted value, and
  // layout properties also clear TableWidth.
  TRVTableProps props(this);
  p->SetOrd(props, Value);
  // Without an editor the value is stored directly; the table is laid out again.
  MarkChanged();
  if (AltersLayout(Name)) FormattingInfo.TableWidth = 0;
  return true;
}

bool TRVTableItemInfo::SetCellPropertyByName(const std::string &Name, int32_t Row, int32_t Col, int64_t Value) {
  // Checking bounds before GetCell means GetCell never sees an out-of-range position. A null cell,
  // such as a slot under a merged cell, returns false.
  if (Row < 0 || Col < 0 || Row >= RowCount() || Col >= ColCount()) return false;
  TRVTableCellData *cell = GetCell(Row, Col);
  const TPropInfo *p = TRVCellProps::StaticClassMeta().FindProp(Name);
  if (!cell || !p || !p->SetOrd) return false;
  if ((p->Kind == TPropKind::Integer || p->Kind == TPropKind::Ident) && (Value < p->MinValue || Value > p->MaxValue))
    return false;
  if (p->Kind == TPropKind::Enum && (Value < 0 || Value >= static_cast<int64_t>(p->Names.size()))) return false;
  TRVCellProps props(cell);
  p->SetOrd(props, Value);
  MarkChanged();
  // Here only BestWidth clears TableWidth; other cell properties only mark the table changed.
  if (plat::SameTextAscii(Name, "BestWidth")) FormattingInfo.TableWidth = 0;
  return true;
}

// Unlike the ordinal setter, this setter neither marks the table changed nor clears TableWidth.
bool TRVTableItemInfo::SetPropertyByName(const std::string &Name, const std::string &Value) {
  const TPropInfo *p = TRVTableProps::StaticClassMeta().FindProp(Name);
  if (!p || !p->SetStr) return false;
  TRVTableProps props(this);
  p->SetStr(props, Value);
  return true;
}

bool TRVTableItemInfo::GetPropertyByName(const std::string &Name, int64_t &Value) const {
  const TPropInfo *p = TRVTableProps::StaticClassMeta().FindProp(Name);
  if (!p || !p->GetOrd) return false;
  // The face holds a non-const pointer, hence the const_cast. The ordinal getters defined above
  // only read the table.
  TRVTableProps props(const_cast<TRVTableItemInfo *>(this));
  Value = p->GetOrd(props);
  return true;
}
