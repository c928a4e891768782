#pragma once
// Tables: a full-line item holding a rectangular grid of cells, each cell a complete nested
// document. The grid keeps one slot per column in every row; a slot holds the cell whose
// top-left corner it is, or null when a span covers it. Also the table's RVF record: its body
// is one binary component stream ("TPF0", a TRVTableSW whose T is the table) holding the
// table's published properties, the grid with its spans and each cell's properties and
// document as nested RVF.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVDataList.h"
#include "richdoc/view/RVLayoutPass.h"

class TRVTableItemInfo;
class TRVTableRows;
class TRVTableRow;
class TReader;
class TWriter;

// ---- option sets (bit n = member n) ----
using TRVTableOptions = uint16_t;
inline constexpr TRVTableOptions rvtoEditing = 1u << 0;
inline constexpr TRVTableOptions rvtoRowSizing = 1u << 1;
inline constexpr TRVTableOptions rvtoColSizing = 1u << 2;
inline constexpr TRVTableOptions rvtoRowSelect = 1u << 3;
inline constexpr TRVTableOptions rvtoColSelect = 1u << 4;
inline constexpr TRVTableOptions rvtoNoCellSelect = 1u << 5;
inline constexpr TRVTableOptions rvtoRTFSaveCellPixelBestWidth = 1u << 6;
inline constexpr TRVTableOptions rvtoRTFAllowAutofit = 1u << 7;
inline constexpr TRVTableOptions rvtoHideGridLines = 1u << 8;
inline constexpr TRVTableOptions rvtoOverlappingCorners = 1u << 9;
inline constexpr TRVTableOptions rvtoCellBelowBorders = 1u << 10;
inline constexpr TRVTableOptions rvtoIgnoreContentWidth = 1u << 11;
inline constexpr TRVTableOptions rvtoIgnoreContentHeight = 1u << 12;
inline constexpr TRVTableOptions RVTableDefaultOptions =
    rvtoEditing | rvtoRowSizing | rvtoColSizing | rvtoRowSelect | rvtoColSelect;

using TRVTablePrintOptions = uint8_t;
inline constexpr TRVTablePrintOptions rvtoHalftoneBorders = 1u << 0;
inline constexpr TRVTablePrintOptions rvtoRowsSplit = 1u << 1;
inline constexpr TRVTablePrintOptions rvtoWhiteBackground = 1u << 2;
inline constexpr TRVTablePrintOptions RVTableDefaultPrintOptions = rvtoHalftoneBorders | rvtoRowsSplit;

enum TRVTableBorderStyle : uint8_t { rvtbRaised, rvtbLowered, rvtbColor, rvtbRaisedColor, rvtbLoweredColor };
enum TRVCellVAlign : uint8_t { rvcTop, rvcMiddle, rvcBottom, rvcVDefault };
enum TRVItemBackgroundStyle : uint8_t { rvbsColor, rvbsStretched, rvbsTiled, rvbsCentered };
// > 0 pixels, < 0 minus a percentage, 0 automatic.
using TRVHTMLLength = int32_t;

// ---- table state bits ----
inline constexpr uint16_t rvtsInserted = 0x0001;
inline constexpr uint16_t rvtsEditMode = 0x0002;
inline constexpr uint16_t rvtsFormatWidthChanged = 0x0004;
inline constexpr uint16_t rvtsJustCreated = 0x0040;
inline constexpr uint16_t rvtsSelExists = 0x0100;

// Cursors over the left border (row selection) and the top border (column selection).
inline constexpr TCursor crRVSelectRow = 104;
inline constexpr TCursor crRVSelectCol = 105;

inline constexpr const char *errRVTableWrongEndOfCells = "Wrong end of cells list";
inline constexpr const char *errRVTableInvalidIndex = "Invalid row or column index";
inline constexpr const char *errRVTableMergeParams = "Parameters for cell merging are not correct";

// Largest grid a table record may ask for (rows x columns): every cell is a whole document.
inline constexpr int64_t RVTableMaxCells = 100000;

// ---- cells ----

class TRVTableCellData : public TRVItemFormattedData {
public:
  explicit TRVTableCellData(TRVTableRow *ARow);
  ~TRVTableCellData() override;

  // Published (the RVF record's cell properties).
  TColor Color = clNone;
  TColor BorderColor = clNone;
  TColor BorderLightColor = clNone;
  TRVHTMLLength BestWidth = 0;
  int32_t BestHeight = 0;
  TRVBooleanRect VisibleBorders{true};
  TRVCellVAlign VAlign = rvcVDefault;
  std::string BackgroundImageFileName;
  std::string Hint;

  int32_t RowSpan = 1;
  int32_t ColSpan = 1;
  // The cell's box in table coordinates (padding included, border excluded).
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  // Editing layer hooks: always null in a viewer.
  void *UndoOwner = nullptr;
  TCustomRVData *ChosenDocument = nullptr;
  TCustomRVItemInfo *ChosenItem = nullptr;

  TRVTableRow *Row() const;
  void SetRow(TRVTableRow *ARow);
  TRVTableItemInfo *GetTable() const;

  void SetColor(TColor Value);
  // The picture is copied; an empty picture (or none) removes it.
  void SetBackgroundImage(const TGraphic *Picture);
  void SetBackgroundStyle(TRVItemBackgroundStyle Value);
  TGraphic *GetBackgroundImage() const { return FBackgroundImage.get(); }
  TRVItemBackgroundStyle GetBackgroundStyle() const { return FBackgroundStyle; }
  bool HasBackground() const { return FBackgroundImage || FBackgroundStyle != rvbsColor; }
  void SetBestWidth(TRVHTMLLength V) { BestWidth = V; }
  void SetBestHeight(int32_t V) { BestHeight = V; }
  void SetVisibleBorders(const TRVBooleanRect &V) { VisibleBorders.Assign(V); }
  void AssignAttributesFrom(const TRVTableCellData &Source, bool Divide, int32_t RowDivisor, int32_t ColDivisor);
  void AssignBoxFrom(const TRVTableCellData &Source);
  // Strict: a single empty text item of text style 0 and paragraph 0 is no data; loose: any
  // single empty text item is no data.
  bool HasData(bool Strict);
  // Vertical offset of the content inside the cell box.
  int32_t GetVAlignOffset() override;
  // Appends one empty text item (text style 0, paragraph 0).
  void AddEmptyItem();
  // The narrowest the content can be: one empty text item needs its paragraph's indents, a
  // document whose minimal width is 0 needs 10.
  int32_t GetMinContentWidth(const TRVDeviceScale *Scale, TCanvas *Canvas);
  int32_t MeasureMinContentWidth(const TRVDeviceScale *Scale, TCanvas *Canvas);
  // The content height, at least BestHeight (only BestHeight when BestOnly and it is set).
  int32_t GetContentHeight(bool BestOnly);

  // Document answers.
  TRVOptions GetOptions() override;
  bool AllowsPageBreaks() override { return false; }
  TCustomRVData *GetChosenDocument() override { return ChosenDocument; }
  TCustomRVItemInfo *GetChosenItem() override { return ChosenItem; }
  void AssignChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item) override;
  void UnassignChosenData(TCustomRVData *SubDocument) override;
  void GetParentInfo(int32_t &ItemNo, const TRVSubDocLocation *&Location) override;
  void GetOrigin(int32_t &X, int32_t &Y) override;
  int32_t GetAreaWidth() override;
  int32_t GetClientWidth() override;
  int32_t GetClientHeight() override;
  int32_t GetHScrollOffset() override;
  int32_t GetVScrollOffset() override;
  TColor GetBackgroundColor() override;
  // The style sheet, the outermost document and its canvas and font cache; what the walk up
  // finds is kept for the rest of a table layout pass.
  TRVStyle *GetRVStyle() override;
  TCustomRVData *GetRootDocument() override;
  TCanvas *GetCanvas() override;
  TRVFontInfoCache *GetFontInfoCache(TCanvas &Canvas, TCustomRVFormattedData *Requester) override;
  // The cell's Hint is the default hint of its items (and of the cell where no item is).
  void GetItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &HintText, bool Default) override;
  // What lies behind an item of the cell: the cell's colour and picture, and where the cell
  // lets it through, the table's and then the owner document's background (R: the item's
  // rectangle in the cell box, or, with ComputeRect, the item's picture box).
  void PrepareItemBackground(int32_t ItemNo, TRect R, bool &UsesBitmap, std::unique_ptr<TBitmap> &Bitmap, TColor &Color,
                             bool ComputeRect) override;

  // Makes this cell the chosen document of its table's document, and so on up through the
  // cells holding that table: the document's selection is then this cell's own (copying,
  // the selected text and further searches go there).
  void ChooseForSelection();

  // The "Data" property: int32 count + the document as RVF (never a background record).
  // Reading raises EReadError when the nested document cannot be read.
  void ReadCellData(TStream &Stream);
  void WriteCellData(TStream &Stream);

private:
  std::unique_ptr<TGraphic> FBackgroundImage;
  TRVItemBackgroundStyle FBackgroundStyle = rvbsColor;
  std::unique_ptr<TRVSubDocLocation> FParentLocation;
  // The minimal content width found during the current layout pass.
  TRVPassWidth FMinWidth;
  // The style sheet and the outermost document found during the current layout pass.
  void KeepForPass();
  uint64_t FKeptPass = 0;
  TRVStyle *FStyle = nullptr;
  TCustomRVData *FRoot = nullptr;
  TCustomRVFormattedData *FFormattedRoot = nullptr;
  TRVTableItemInfo *FTable = nullptr; // the table holding the cell (found through its row)
  TRVTableItemInfo *FindTable() const;
};

// One grid row: a slot per column (a cell or null).
class TRVTableRow : public TRVDataList {
public:
  explicit TRVTableRow(TRVTableRows *AOwnerRows) : OwnerRows(AOwnerRows) {}
  TRVTableRows *OwnerRows;
  TRVCellVAlign RowVAlign = rvcTop;
  TCustomRVData *GetParentDocument() override;
  TRVTableRow *AsTableRow() override { return this; }

  int32_t Count() const { return static_cast<int32_t>(FSlots.size()); }
  // ERichPaneError "Invalid row or column index" outside 0..Count-1.
  TRVTableCellData *Cell(int32_t Col) const {
    if (Col < 0 || Col >= Count()) RaiseIndexError();
    return FSlots[static_cast<size_t>(Col)].get();
  }
  [[noreturn]] static void RaiseIndexError();
  TRVTableCellData *AddCell();
  void AddSlot() { FSlots.emplace_back(); }
  void InsertSlot(int32_t Col);
  void RemoveSlot(int32_t Col);
  TRVTableCellData *PutCell(int32_t Col, std::unique_ptr<TRVTableCellData> Cell);
  std::unique_ptr<TRVTableCellData> TakeCell(int32_t Col);

private:
  std::vector<std::unique_ptr<TRVTableCellData>> FSlots;
};

class TRVTableRows {
public:
  explicit TRVTableRows(TRVTableItemInfo *AOwnerTable) : OwnerTable(AOwnerTable) {}
  TCustomRVData *OwnerDocument = nullptr;
  TRVTableItemInfo *OwnerTable;

  int32_t Count() const { return static_cast<int32_t>(FRows.size()); }
  int32_t ColCount() const { return FRows.empty() ? 0 : FRows[0]->Count(); }
  bool IsEmpty() const { return ColCount() == 0; }
  // ERichPaneError "Invalid row or column index" outside the grid.
  TRVTableRow &GetRow(int32_t Index) const {
    if (Index < 0 || Index >= Count()) TRVTableRow::RaiseIndexError();
    return *FRows[static_cast<size_t>(Index)];
  }
  TRVTableCellData *GetCell(int32_t Row, int32_t Col) const { return GetRow(Row).Cell(Col); }
  void Clear() { FRows.clear(); }
  // A fresh Rows x Cols grid of new cells.
  void Reset(int32_t Rows, int32_t Cols);
  TRVTableRow &AddRow();
  void InsertRow(int32_t Index);
  void DeleteRow(int32_t Index);
  // The cell covering (Row, Col) and its own position; null (and -1, -1) when no cell covers
  // the slot (grids with holes).
  TRVTableCellData *GetMainCell(int32_t Row, int32_t Col, int32_t &MRow, int32_t &MCol) const;
  bool CanMerge(int32_t TopRow, int32_t LeftCol, int32_t ColCount, int32_t RowCount, bool AllowEmptyLines) const;
  void MergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColCount, int32_t RowCount, bool AllowEmptyLines,
                  bool SetBestWidth);
  int32_t GetRangeBestWidth(int32_t TopRow, int32_t LeftCol, int32_t RowCount, int32_t ColCount) const;
  // Column and row measures of the layout (single-column cells have ColSpan <= 1,
  // single-row cells RowSpan <= 1).
  int32_t GetColumnMinWidth(int32_t Col, const TRVDeviceScale *Scale, TCanvas *Canvas) const;
  int32_t GetColumnBestWidth(int32_t Col) const;
  int32_t GetColumnPercentWidth(int32_t Col, int32_t Base) const;
  bool ColumnHasPercentWidth(int32_t Col) const;
  int32_t GetRowMaxBestHeight(int32_t Row) const;
  int32_t GetRowMinHeight(int32_t Row, bool IgnoreContent) const;
  // Structural changes (no undo: removed cells are freed). Bad indexes raise
  // ERichPaneError "Invalid row or column index" before anything changes; a count of 0
  // changes nothing.
  void InsertColumns(int32_t Index, int32_t Count, int32_t CopyFrom, bool DivideBestWidths);
  void InsertRows(int32_t Index, int32_t Count, int32_t CopyFrom, bool DivideBestHeights);
  void DeleteRows(int32_t Index, int32_t Count, bool DivideBestHeights);
  void DeleteColumns(int32_t Index, int32_t Count, bool DivideBestWidths);
  // The grid invariants: every row has ColCount slots, spans are at least 1 and stay inside
  // the grid, and every slot is covered by exactly one cell. False (with the first fault in
  // Error) otherwise.
  bool CheckGrid(std::string *Error = nullptr) const;

private:
  std::vector<std::unique_ptr<TRVTableRow>> FRows;
};

// A layout result (table coordinates).
class TRVTableItemFormattingInfo {
public:
  TRVIntegerList ColumnWidthList, RowHeightList, ColumnLeftList, RowTopList;
  int32_t TableWidth = 0;
  int32_t TableHeight = 0;
  void Clear();
};

// A position inside a table (the cell holding a caret or selection).
class TRVTableStoreSubRVData : public TRVStoreSubRVData, public TRVSubDocLocation {
public:
  TRVTableStoreSubRVData(int32_t ARow, int32_t ACol) : CellRow(ARow), CellCol(ACol) {}
  int32_t CellRow, CellCol;
  std::unique_ptr<TRVStoreSubRVData> Duplicate() const override;
  int32_t Compare(const TRVStoreSubRVData &Other) const override;
  int32_t Compare(const TRVSubDocLocation &Other) const override;
};

// The rows of a page part to write: the heading rows, then FirstRow..FirstRow+RowCount-1.
class TRVTablePagePart : public TRVStoreSubRVData {
public:
  TRVTablePagePart(int32_t AFirstRow, int32_t ARowCount) : FirstRow(AFirstRow), RowCount(ARowCount) {}
  int32_t FirstRow, RowCount;
};

// One page part of a printed table: the band SliceTop..SliceBottom of its rows (table
// coordinates of the device layout; a row taller than a page may be cut inside), the rows it
// touches, and whether the heading rows come first.
class TRVTablePrintPart : public TRVMultiDrawItemPart {
public:
  int32_t FirstRow = 0, RowCount = 0;
  int32_t SliceTop = 0, SliceBottom = 0;
  bool Heading = false;
};

class TRVTableItemInfo : public TRVFullLineItemInfo {
public:
  // One row of one cell.
  explicit TRVTableItemInfo(TCustomRVData *RVData);
  TRVTableItemInfo(TCustomRVData *RVData, int32_t Rows, int32_t Cols);
  static std::unique_ptr<TRVTableItemInfo> CreateWithSize(int32_t Rows, int32_t Cols, TCustomRVData *RVData);
  ~TRVTableItemInfo() override;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  // Plain text: each row's cells joined by TextColSeparator, each row ended by
  // TextRowSeparator (both UTF-16 with Unicode).
  std::string SaveText(TCustomRVData *RVData, int32_t ItemNo, int32_t LineWidth, bool Unicode) const override;

  // Published (the RVF record's table properties, in stream order).
  TRVTableOptions Options = RVTableDefaultOptions;
  TRVTablePrintOptions PrintOptions = RVTableDefaultPrintOptions;
  TRVHTMLLength BestWidth = 0;
  TColor Color = clWindow;
  int32_t HeadingRowCount = 0;
  std::string TextRowSeparator = "\r\n";
  std::string TextColSeparator = "\r\n";
  int32_t BorderWidth = 0;
  TColor BorderColor = clWindowText;
  TColor BorderLightColor = clBtnHighlight;
  TRVTableBorderStyle BorderStyle = rvtbRaised;
  int32_t BorderVSpacing = 2;
  int32_t BorderHSpacing = 2;
  TRVBooleanRect VisibleBorders{true};
  int32_t CellBorderWidth = 0;
  TColor CellBorderColor = clWindowText;
  TColor CellBorderLightColor = clBtnHighlight;
  int32_t CellPadding = 1;
  TRVTableBorderStyle CellBorderStyle = rvtbLowered;
  int32_t VRuleWidth = 0;
  TColor VRuleColor = clWindowText;
  int32_t HRuleWidth = 0;
  TColor HRuleColor = clWindowText;
  int32_t CellVSpacing = 2;
  int32_t CellHSpacing = 2;
  bool VOutermostRule = false;
  bool HOutermostRule = false;
  // (Sender, Row, Col, Automatic, AllowEdit) / (Sender, Row, Col, Clearing): editor hooks.
  std::function<void(TRVTableItemInfo &, int32_t, int32_t, bool, bool &)> OnCellEditing;
  std::function<void(TRVTableItemInfo &, int32_t, int32_t, bool)> OnCellEndEdit;
  // Before every border is drawn: (Sender, Canvas, Left, Top, Right, Bottom, Width,
  // LightColor, Color, BackgroundColor, Style, Printing, VisibleBorders, Row, Col, DoDefault).
  std::function<void(TRVTableItemInfo &, TCanvas &, int32_t, int32_t, int32_t, int32_t, int32_t, TColor, TColor, TColor,
                     TRVTableBorderStyle, bool, const TRVBooleanRect &, int32_t, int32_t, bool &)>
      OnDrawBorder;

  TRVTableRows RowList{this};
  TRVTableItemFormattingInfo FormattingInfo;
  uint16_t TableState = rvtsJustCreated;
  int32_t CachedItemNo = -1;
  int32_t DrawLeft = 0, DrawTop = 0;
  int32_t SelStartRow = -1, SelStartCol = -1, SelRowDelta = 0, SelColDelta = 0;
  bool MouseSelecting = false;
  int32_t HitRow = -1, HitCol = -1;
  int32_t FocusedRow = -1, FocusedCol = -1;
  int32_t BusyCount = 0;
  int32_t PrintFirstRow = 0, PrintRowCount = 0;
  bool PrintHeading = false;
  void *CellEditor = nullptr; // editing layer: always null in a viewer
  // The background picture's file name (HTML output); stored as the "filename" extra
  // property line of the record.
  std::string BackgroundImageFileName;

  int32_t RowCount() const { return RowList.Count(); }
  int32_t ColCount() const { return RowList.ColCount(); }
  TRVTableCellData *GetCell(int32_t Row, int32_t Col) const { return RowList.GetCell(Row, Col); }
  TRVTableCellData *Cells(int32_t Row, int32_t Col) const { return GetCell(Row, Col); }
  TCustomRVData *OwnerDocument() const { return RowList.OwnerDocument; }
  int32_t GetItemIndex();
  // The index of the outermost item holding this table (walking up through the cells that
  // hold it); -1 outside a document.
  int32_t GetTopItemIndex();
  // The table's draw position in the control's client coordinates, kept as DrawLeft and
  // DrawTop; false when the table is not laid out.
  bool GetClientCoords();
  // Records the cell as the focused one (its main cell) and makes the table the focused
  // item of its document.
  void SetFocusedCell(int32_t Row, int32_t Col);
  // The chosen cell's document has a selection (its partly selected item asked too).
  bool ChosenCellHasSelection();
  // Asks the document at the top to restart live spelling at this table.
  void RestartLiveSpelling();
  bool FindCellPosition(const TCustomRVData *Cell, int32_t &Row, int32_t &Col) const;
  TColor GetCellColor(const TRVTableCellData &Cell);
  TGraphic *GetBackgroundImage() const { return FBackgroundImage.get(); }
  void SetBackgroundImage(const TGraphic *Picture);
  TRVItemBackgroundStyle GetBackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TRVItemBackgroundStyle Value) { FBackgroundStyle = Value; }
  // Calls Proc(cell, row, column) for every cell, row by row, left to right. A template, as
  // the layout walks every cell several times per pass.
  template <class TProc>
  void ForEachCell(TProc &&Proc) const {
    for (int32_t r = 0; r < RowCount(); ++r) {
      const TRVTableRow &row = RowList.GetRow(r);
      for (int32_t c = 0; c < row.Count(); ++c)
        if (TRVTableCellData *cell = row.Cell(c)) Proc(*cell, r, c);
    }
  }
  bool MergeCellRange(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan, bool AllowEmptyLines);
  // Table-level grid operations: the grid changes, the cell selection is cleared (or, with
  // SelectNew, covers the new rows or columns) and the next measurement lays the table out.
  void InsertColumns(int32_t Index, int32_t Count, int32_t CopyFrom, bool SelectNew);
  void InsertRows(int32_t Index, int32_t Count, int32_t CopyFrom, bool SelectNew);
  void DeleteRows(int32_t Index, int32_t Count, bool DivideBestHeights);
  void DeleteColumns(int32_t Index, int32_t Count, bool DivideBestWidths);
  // Deletes, from the last row up, every row in which no cell starts.
  void DeleteEmptyRows();

  // Item answers.
  bool QueryTrait(TRVItemTrait Trait) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override { return false; }
  void BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe) override;
  void AfterInsert(TCustomRVData *RVData, int32_t ItemNo) override;
  void BeforeLoading(int32_t LoadFormat) override;
  void AfterLoading(int32_t LoadFormat) override;
  // The cells one after another, row by row (State: where the next call goes on).
  TCustomRVData *GetSubDocument(int32_t &State) override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  void MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const override;
  void RenumberStyles(const TRVDeleteUnusedStylesData &Data) override;
  bool OwnsControl(const TControl *Control) const override;
  // Layout (on screen DeviceScale is null and lengths are not scaled).
  const TRVDeviceScale *DeviceScale = nullptr;
  void LayoutTable(int32_t AvailWidth, TRVTableItemFormattingInfo &Layout, TCanvas &Canvas, bool ForceAll,
                   bool RefreshEditor);
  bool HasOnlyFixedColumns() const;
  int32_t GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData) override;
  void MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool DryRun, TCanvas &Canvas,
                   TCustomRVData *RVData, const TRVDeviceScale *Scale, int32_t &XOffset, int32_t &Descent) override;
  // Stores the table's place (client coordinates) and places the cells' controls.
  void SetDrawPosition(int32_t Left, int32_t Top, bool Move) override;
  // Adds the hyperlinks of the cells (nested tables included), row by row, to Owner's jump
  // list, numbered after Owner's; their rectangles are in the table's coordinates moved by
  // the table's last position (UpdateJumpRects places them again).
  void BuildJumpList(TCustomRVFormattedData &Owner);
  // The table's top-left in its owner document's coordinates: its draw item's place once
  // formatted there, else the last place it was drawn at.
  void GetDocumentPosition(int32_t &X, int32_t &Y);
  // Screen pixels; a table laid out for a device (DeviceScale set) answers its size converted back.
  int32_t GetWidth() const override {
    return DeviceScale ? DeviceToScreenX(FormattingInfo.TableWidth, *DeviceScale) : FormattingInfo.TableWidth;
  }
  int32_t GetHeight() const override {
    return DeviceScale ? DeviceToScreenY(FormattingInfo.TableHeight, *DeviceScale) : FormattingInfo.TableHeight;
  }
  void BeginStreaming() { ++BusyCount; }
  void EndStreaming() { --BusyCount; }

  // Painting (screen): the table at (X, Y) of the canvas, the parts inside Clip.
  void PaintFullWidth(int32_t Left, int32_t Right, int32_t Top, TCanvas &Canvas, TRVItemDrawStates State,
                      TRVStyle &Style) override;
  void PaintTable(int32_t X, int32_t Y, const TRect &Clip, TRVItemDrawStates State, TCanvas &Canvas, TRVStyle &Style);
  void PaintCell(int32_t Row, int32_t Col, int32_t X0, int32_t Y0, const TRect &Clip, TRVItemDrawStates State,
                 TCanvas &Canvas, TRVStyle &Style);
  // Row and Col -1: the table's own border. The rectangle's right and bottom are exclusive.
  void DrawBorder(TCanvas &Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Width, int32_t Row,
                  int32_t Col, const TRVBooleanRect &Visible, const TRect &Clip, bool Printing, bool EditorGrid,
                  bool DrawGrid, TRVTableBorderStyle Style, TColor BackColor, TColor Color, TColor LightColor);

  // Hit-testing in table coordinates.
  bool GetCellAt(int32_t X, int32_t Y, int32_t &Row, int32_t &Col) const;
  bool GetCellAtCached(int32_t X, int32_t Y, int32_t &Row, int32_t &Col);
  // The column border near X: 0 the left border, ColCount the right one, i the gap before
  // column i, -1 none; ColLeft and BorderX as described by the layout.
  int32_t GetColumnBorderAt(int32_t X, int32_t &ColLeft, int32_t &BorderX) const;
  int32_t GetRowBorderAt(int32_t Y, int32_t &RowTop, int32_t &BorderY) const;
  int32_t GetColumnAtX(int32_t X) const;
  int32_t GetRowAtY(int32_t Y) const;
  static int32_t FindRowIndexBefore(int32_t Value, const TRVIntegerList &List);

  // Cell selection.
  bool StartCellSelection(int32_t Row, int32_t Col);
  void SelectCells(int32_t Row, int32_t Col, int32_t ColDelta, int32_t RowDelta);
  void SelectColumns(int32_t First, int32_t Count) { SelectCells(0, First, Count - 1, RowCount() - 1); }
  void SelectRows(int32_t First, int32_t Count) { SelectCells(First, 0, ColCount() - 1, Count - 1); }
  // Extends the selection from the anchor to the cell at (Row, Col) (a mouse drag).
  void ExtendCellSelection(int32_t Row, int32_t Col);
  bool GetSelectionBounds(bool UseEditor, int32_t &TopRow, int32_t &LeftCol, int32_t &RowCnt, int32_t &ColCnt);
  bool IsCellSelected(int32_t Row, int32_t Col);
  void UpdateCellSelection();
  void DeselectCells();
  // A click outside the cells (table coordinates): the top border selects the column under
  // X, the left border the row under Y. True when something was selected.
  bool ClickBorder(int32_t X, int32_t Y);
  // Shift+press on a cell: the selection runs from the anchor the last press in this table
  // set to the cell at (Row, Col); false when there is no anchor in this table.
  bool ExtendCellSelectionFromAnchor(int32_t Row, int32_t Col);
  // Ends a drag over the cells, here and in the nested tables (a press on a nested table
  // started one there too).
  void EndMouseSelecting();

  // The mouse (table coordinates): cursors over the borders, presses that select cells, rows
  // and columns, moves and presses passed into the cells' documents.
  bool UpdateItemHint(uint32_t Shift, int32_t X, int32_t Y, TCustomRVData *RVData, int32_t ItemNo) override;
  void ItemMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t ItemNo,
                     TCustomRVData *RVData) override;
  void ItemMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t ItemNo,
                   TCustomRVData *RVData) override;
  // The point (table coordinates) in the cell's document coordinates; false when it lies
  // outside the cell's content area (the box less the padding).
  bool CellContentPoint(const TRVTableCellData &Cell, int32_t X, int32_t Y, int32_t &CX, int32_t &CY);
  // Keyboard focus over the cells' focusable items in reading order.
  bool FocusNextItem(bool Backward, TCustomRVData *&Document, int32_t &ItemNo) override;
  void ReleaseFocus() override;

  // Properties by their published names (as the record stores them): the value is stored and,
  // for a table in a document, the next measurement lays the table out again. False for an
  // unknown name or a value out of the property's range.
  bool SetPropertyByName(const std::string &Name, int64_t Value);
  bool SetPropertyByName(const std::string &Name, const std::string &Value);
  bool GetPropertyByName(const std::string &Name, int64_t &Value) const;

  // Cell services.
  enum TRVCellDirection : uint8_t { rvcdLeft, rvcdUp, rvcdRight, rvcdDown, rvcdNext, rvcdPrev };
  // The cell reached from (Row, Col); false at the table's edge (next and previous beep at
  // the ends unless Quiet).
  bool GetNeighbourCell(int32_t &Row, int32_t &Col, TRVCellDirection Dir, bool Quiet);
  int32_t ExpandRowDown(int32_t Row) const;
  int32_t ExpandRowUp(int32_t Row) const;
  bool CanRepeatHeadingRows() const;
  TRVTableCellData *GetCellDocumentAt(int32_t X, int32_t Y);
  int32_t GetRowTop(int32_t Row) const;
  TColor GetTableColor(bool UseDocumentColor);
  bool IsCellTransparent(const TRVTableCellData &Cell);
  // Cells as sub-documents: requests 0 first, 1 last, 2 selection end, 3 selection start,
  // 4 next and 5 previous after Location (updated). Null when there is none.
  TRVTableCellData *GetCellSubDocument(int32_t Request, TRVTableStoreSubRVData &Location);
  // Editing operations, viewer paths. Without an editor nothing is recorded for undo: changes
  // are applied directly and the table is marked for re-measurement; the bracketing calls
  // and the operations that need an editor (applying styles to cells, clearing cells,
  // entering the table, the in-place cell editor) do nothing.
  int32_t ChosenRow = -1, ChosenCol = -1;
  void BeginModify() {}
  void EndModify() {}
  // The undo group around an operation on item ItemNo: the editor's saved state (0 here).
  int32_t BeginUndoGroup(int32_t ItemNo) { return 0; }
  void EndUndoGroup(int32_t ItemNo, int32_t SavedState) {}
  void NotifyChange() {}
  void MarkChanged() { TableState |= rvtsFormatWidthChanged; }
  void BeginDirectChange() { TableState &= static_cast<uint16_t>(~rvtsInserted); }
  void EndDirectChange() {
    TableState |= rvtsInserted;
    MarkChanged();
  }
  // Cell properties by name (the cell's published names); false for an unknown name, a value
  // out of range or a slot without a cell.
  bool SetCellPropertyByName(const std::string &Name, int32_t Row, int32_t Col, int64_t Value);
  bool SetCellBestWidth(int32_t Row, int32_t Col, TRVHTMLLength Value) {
    return SetCellPropertyByName("BestWidth", Row, Col, Value);
  }
  bool SetCellBestHeight(int32_t Row, int32_t Col, int32_t Value) {
    return SetCellPropertyByName("BestHeight", Row, Col, Value);
  }
  void SetCellVisibleBorders(int32_t Row, int32_t Col, bool Left, bool Top, bool Right, bool Bottom);
  void SetCellBackgroundImage(const TGraphic *Picture, int32_t Row, int32_t Col);
  void AssignCellAttributes(int32_t Row, int32_t Col, const TRVTableCellData &Source, bool Divide, int32_t ColSpan,
                            int32_t RowSpan);
  bool ApplyToCells(int32_t Operation, int32_t Argument, bool SelectedOnly) { return false; }
  bool CanApplyToSelectedCells() const {
    if (!(Options & rvtoEditing)) return false;
    return !(TableState & rvtsSelExists) || !(TableState & rvtsEditMode);
  }
  void ClearSelectedCells() {}
  bool EnterTable(int32_t Direction, int32_t X) { return false; }
  // Makes the cell the chosen sub-document (it holds the active selection).
  void ChooseCell(int32_t Row, int32_t Col);
  // In a viewer: the cell becomes the chosen one; no in-place editor opens.
  bool EditCell(int32_t Row, int32_t Col);
  void DetachChosenCell();
  void EndCellEditing() { DetachChosenCell(); }
  void GetEditedCell(int32_t &Row, int32_t &Col) const { Row = Col = -1; }
  // The selected block of cells (every cell the selection touches, whole): as plain text, a
  // row a line and the cells of a row parted by tabs (UTF-16LE bytes with Unicode); as a new
  // table of those cells with this table's properties (null without a cell selection).
  std::string GetSelectedCellsText(bool Unicode);
  std::unique_ptr<TRVTableItemInfo> CreateSelectedCellsTable(TCustomRVData *RVData);
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  bool SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) override;
  bool GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const override;

  // The RVF record.
  bool ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo, int32_t LineCount,
                   std::string &Name, TRVFReadMode &ReadMode, TRVFReadState &ReadState) override;
  // Part: a TRVTablePagePart writes that part of the table; otherwise the whole table.
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  // The component stream of the body ("TPF0"...): the whole table, or a page part.
  std::string SaveComponentBytes(const TRVTablePagePart *Part = nullptr);
  // Reads a body (component stream bytes) into the table; false when it cannot be read.
  bool LoadComponentBytes(std::string_view Bytes, TCustomRVData *RVData);
  void WriteCells(TWriter &Writer);
  void ReadCells(TReader &Reader);

  // Printing (RVTablePrint.cpp). The table is laid out for the device (DeviceScale set) in a
  // document formatted for printing; its draw item there is a TRVTablePrintInfo.
  std::unique_ptr<TRVDrawLineInfo> CreatePrintInfo(TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  // All rows at (X, Y).
  void Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode, TRVDrawLineInfo *DrawItem,
             TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  // Rows FirstRow..FirstRow+Count-1 at (X, Y), after the heading rows when Heading is set.
  void PrintRows(TCanvas &Canvas, int32_t X, int32_t Y, TRVColorMode ColorMode, int32_t FirstRow, int32_t Count,
                 bool Heading, const TRect &Clip);
  // A page part at (X, Y).
  void PrintPart(TCanvas &Canvas, int32_t X, int32_t Y, TRVColorMode ColorMode, const TRVTablePrintPart &Part,
                 const TRect &Clip);
  // The part of whole rows FirstRow..FirstRow+Count-1 (its Height set).
  TRVTablePrintPart MakePrintPart(int32_t FirstRow, int32_t Count, bool Heading) const;
  // The heading rows printed above a part starting at FirstRow.
  int32_t PrintHeadingCount(int32_t FirstRow, bool Heading) const;
  // The y where row Row's box starts (Row = RowCount: where a row after the last would start).
  int32_t RowEdge(int32_t Row) const;
  // The row whose band (RowEdge(r)..RowEdge(r + 1)) holds Y.
  int32_t RowAtEdge(int32_t Y) const;
  // The height of a printed part (borders, heading rows and its band).
  int32_t PrintPartHeight(const TRVTablePrintPart &Part) const;
  // Where a page may end inside the band Top..Limit when no row boundary fits: above the
  // first line of a cell that the limit would cut (a nested table starting at or above Top
  // between its own lines), else at the limit itself.
  int32_t PrintCutInRows(int32_t Top, int32_t Limit) const;
  // Row heights of a layout for a device: the cells' documents are already measured in
  // device pixels, only best heights are scaled.
  int32_t PrintRowHeight(int32_t Row) const;
  int32_t PrintSpanNeed(const TRVTableCellData &Cell) const;
  // A page may end before Row: no cell spans across that row boundary.
  bool CanBreakBeforeRow(int32_t Row) const;
  // The colour mode of the borders being printed (PrintRows sets it).
  TRVColorMode PrintColorMode = rvcmColor;
  // Draws a printed cell's document with its content origin at (X, Y); set by the printing layer.
  static std::function<void(TRVTableCellData &Cell, TCanvas &Canvas, int32_t X, int32_t Y, const TRect &Clip,
                            TRVColorMode ColorMode)>
      CellPrinter;

  // Lengths of the table's properties, bounded so that layout sums stay in range.
  int32_t HScale(int64_t N) const;
  int32_t VScale(int64_t N) const;

private:
  struct TLayoutWork;
  int32_t ComputeMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas);
  void SpreadSpanWidth(TLayoutWork &W, int32_t Row, int32_t Col, int64_t Need, int32_t Depth, bool MinMode,
                       uint8_t MaxKind);
  void ColumnMinimums(TLayoutWork &W, TCanvas *Canvas, bool WithBest);
  void PlaceColumns(TLayoutWork &W, TRVTableItemFormattingInfo &Layout, bool ForceAll);
  void PlaceRows(TRVTableItemFormattingInfo &Layout);
  void Init(int32_t Rows, int32_t Cols);
  // The minimal width found during the current outermost layout pass (nested tables are asked
  // for it by every level above them).
  TRVPassWidth FMinWidth;
  std::unique_ptr<TGraphic> FBackgroundImage;
  TRVItemBackgroundStyle FBackgroundStyle = rvbsColor;
};

// The print form of a table: split between rows over pages (device pixels).
class TRVTablePrintInfo : public TRVMultiDrawItemInfo {
public:
  TRVTablePrintInfo(TRVTableItemInfo *ATable, const TRVDeviceScale &AScale) : Table(ATable), Scale(AScale) {}
  TRVTableItemInfo *Table; // not owned
  TRVDeviceScale Scale;
  // The width the page shows of the table, from its left edge: a line starting beyond it is
  // not on the page and does not count as shown when the table is cut.
  int32_t VisibleWidth = INT32_MAX;
  // The height of a page's printable area, where every part after the first starts a page;
  // 0 when unknown (the room of the page being filled stands for it).
  int32_t PageHeight = 0;
  void SetSize(int32_t, int32_t) override {} // the table's measuring sets the size
  bool InitSplit(const TRVDeviceScale &Scale) override;
  bool CanSplitAt(int32_t H) override;
  bool SplitLast(int32_t H) override;
};

// Registers the table item class (StyleNo -60) and the component classes of its record.
// Idempotent; readers of documents with tables call it before reading.
void RegisterTableClasses();
