#pragma once
// The RTF writer: a document (or its selection) as RTF with font, colour, style-sheet, list
// and list-override tables, paragraph and character formatting, bookmarks for checkpoints,
// hyperlink fields, and every non-text item through its own RTF export.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Colors.h"
#include "richdoc/model/RVItem.h"

class TStream;
class TCustomRVData;

// Where extra RTF of the save-extra hook goes.
enum TRVRTFSaveArea : uint8_t {
  rv_rtfs_TextStyle = 0,
  rv_rtfs_ParaStyle = 1,
  rv_rtfs_CellProps = 2,
  rv_rtfs_RowProps = 3,
  rv_rtfs_Doc = 4,
};

// The viewer's hooks into an export.
struct TRVRtfWriteHooks {
  // Target and extras of a hypertext item (both empty: no field). Unset: a string tag is
  // the target.
  std::function<void(TCustomRVData &Doc, int32_t ItemNo, std::string &Target, std::string &Extras)> OnWriteHyperlink;
  // Additional RTF, written as returned (Extra starts empty), for an area of the output:
  // a text style (Obj the TFontInfo, Index1 its number), a paragraph style (Obj the
  // TParaInfo, Index1 its number), a table row (Obj the table, Index1 -1, Index2 the row), a
  // table cell (Obj the table, Index1 the column, Index2 the row) or the document header
  // (Obj null, both indices -1). InStyleSheet: the codes go to the style sheet.
  std::function<void(TRVRTFSaveArea Area, const void *Obj, int32_t Index1, int32_t Index2, bool InStyleSheet,
                     std::string &Extra)>
      OnSaveRtfExtra;
};

// The tables shared by one export and its nested documents.
struct TRVRtfExport {
  TRVRtfSaveContext Context;
  TRVRTFFontTable FontTable;
  TRVColorList Colors;
  std::vector<int32_t> StyleFonts; // text style -> font table index
  std::vector<int32_t> ListUsage, ListOverrideNext;
  TRVRtfWriteHooks Hooks;
  int32_t CheckpointNo = 0;
  std::string PicturePath;
};

// The 17 fixed colours, then the colours of the style sheet and of the items (Reset), or
// only the items' (not Reset).
void CollectRtfColors(TCustomRVData &Doc, TRVRtfExport &Export, bool Reset);

// Writes Doc as a complete RTF document. An empty document written on its own gives a
// minimal document; an empty selection writes nothing. False when writing failed. The
// selection of a document whose chosen sub-document (a cell under editing) holds it is that
// sub-document's: its editing document is written instead, with the same arguments.
bool SaveRtfToStream(TCustomRVData &Doc, TStream &Stream, bool SelectionOnly = false, TColor Background = clNone,
                     const TRVRtfWriteHooks &Hooks = {}, const std::string &PicturePath = {});
// The body of a nested document (a table cell) at nesting Level with the shared tables.
bool SaveRtfBody(TCustomRVData &Doc, TStream &Stream, TRVRtfExport &Export, int32_t Level, bool SelectionOnly);
