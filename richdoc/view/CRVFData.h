#pragma once
// A document item list plus its layout for one width: the draw items (placed fragments of
// items), the hyperlink areas, the formatting pass and the line filling and finishing it
// runs. Only integer arithmetic: div truncates toward zero, proportional shares use MulDiv
// and remainders are handed out left to right.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Clipboard.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/DLines.h"
#include "richdoc/view/RVLayoutPass.h"

class TCustomRVFormattedData;
class TRVMarkerItemInfo;
class TRVTableItemInfo;

// ---- viewer flags (GetFlags) read by the formatter ----
inline constexpr uint32_t rvflActiveJumps = 0x1;       // build JumpList
inline constexpr uint32_t rvflDropWrapSpace = 0x2;     // the space at a wrap point is dropped
inline constexpr uint32_t rvflNoControlPlacing = 0x4;  // PlaceControls does nothing (printing)
inline constexpr uint32_t rvflExternalLeading = 0x8;   // a text line's ascent includes the leading
inline constexpr uint32_t rvflPrintDrawItems = 0x20;   // draw items made by the items (printing)
inline constexpr uint32_t rvflPrintMeasuring = 0x40;   // exact measuring for printing
inline constexpr uint32_t rvflCanUseCustomPPI = 0x400; // font sizes from the style sheet's ppi
inline constexpr uint32_t rvflViewerDefault = 0x0D03;
inline constexpr uint32_t rvflSubDocument = 0x0412;

// ---- document state bits used by the formatted document ----
inline constexpr uint32_t dsMouseSelecting = 0x1;
inline constexpr uint32_t dsLineSelecting = 0x2;
inline constexpr uint32_t dsHoverDrawn = 0x4;
inline constexpr uint32_t dsFormatting = 0x8;
inline constexpr uint32_t dsPaletteApplying = 0x20;
inline constexpr uint32_t dsDrawnSelected = 0x40; // every item is drawn selected
inline constexpr uint32_t dsNoControlMoves = 0x100;
inline constexpr uint32_t dsContinuesList = 0x200000;
inline constexpr uint32_t dsLastLineNotParaEnd = 0x400000;

// Word-wise selection tracking during a mouse drag; word bounds are draw-item offsets.
// Word states: 0 in a word, 1 outside the start word (whole words), 2 free (character-wise),
// 3 paragraph mode.
struct TRVSelectingInfo {
  int32_t StartDrawItem = -1, StartOffset = 0, StartWordStart = -1, StartWordEnd = -1;
  int32_t EndDrawItem = -1, EndOffset = 0, EndWordStart = -1, EndWordEnd = -1;
  uint8_t StartWordState = 0, EndWordState = 0;
};

// One text style's metrics on the measuring canvas.
struct TRVFontInfoCacheItem {
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  TCanvas *Canvas = nullptr;
  TTextMetric TextMetric;
  int32_t StyleNo = -1;
  int32_t VerticalOffs = 0; // MulDiv(tmHeight, VShift, 100)
  TSize EmptyStrSize;       // extent of "-": the height of empty text, the drawn soft hyphen
};

// Per-style font metrics for one formatting pass. Entries are made on first use; fetching
// an entry selects its style's font into the canvas.
class TRVFontInfoCache {
public:
  TRVFontInfoCache(TCanvas &Canvas, TRVStyle &Style, bool CanUseCustomPPI, TCustomRVData *Owner);
  TCanvas *Canvas;
  TRVStyle *RVStyle;
  bool CanUseCustomPPI;
  TCustomRVData *Owner;
  TRVBiDiMode CurParaBiDiMode = rvbdUnspecified;
  int32_t LastTextStyle = -1;
  // The entry of StyleNo, its font applied to the canvas.
  TRVFontInfoCacheItem &Items(int32_t StyleNo);

private:
  std::vector<std::unique_ptr<TRVFontInfoCacheItem>> FItems;
  // The canvas state the last application of a style left (the cells of a pass share the
  // canvas and mostly one style): when the canvas still holds it, applying the same style
  // with the same direction again would change nothing and is skipped.
  int32_t FAppliedStyle = -1;
  TRVBiDiMode FAppliedBiDiMode = rvbdUnspecified;
  TFont FAppliedFont;
  int32_t FAppliedCharExtra = 0;
  uint32_t FAppliedTextAlign = 0;
};

// The device scale of a formatting pass and the scaled left margin (where lines start).
using TRVFormatScale = TRVTabDeviceScale;

// How the viewer reports checkpoints scrolled into view.
enum TCPEventKind : uint8_t { cpeNone = 0, cpeAsSectionStart = 1, cpeWhenVisible = 2 };

// The state of the line filling, owned by the formatting pass.
struct TRVLineFillState {
  int32_t X = 0;
  int32_t Baseline = 0;
  int32_t Descent = 0;
  int32_t Ascent = 0;
  uint8_t NewPara = 1;
  int32_t LineWidth = 0;
  int32_t LineLeft = 0;
  int32_t DrawItemCount = 0;
  int32_t VShift = 0;
  int32_t NextLeftIndent = 0;
  int32_t RightIndent = 0;
  int32_t CurTextStyle = -1;
  int32_t ParaStartItem = -1;
  uint8_t ForceItemLayout = 0;
  uint8_t RefreshEditors = 0;
  uint8_t FirstLine = 1;
  int32_t PendingTab = -1;
  uint8_t PendingTabAlign = 0;
  int32_t PendingTabPos = 0;
  uint8_t SpaceConsumed = 0;
  TRVFontInfoCache *FontCache = nullptr;
  TCanvas *Canvas = nullptr;
  TCanvas *DC = nullptr;
  TTextMetric TextMetric;
  // The paragraph style of the current line (the one its right boundary belongs to).
  int32_t CurParaNo = 0;
  // The gap the last new-line step took from the line it finished.
  int32_t PrevLineGap = 0;
  // The UTF-16 display and raw text of the text item being placed.
  int32_t TextCacheItem = -1;
  std::u16string TextCacheDisp, TextCacheRaw;
};

// The characters the delimiter bytes Bytes stand for in code page Cp (a byte the code page
// cannot hold is none); the word tests of the search and of the selection compare with them.
const std::u16string &RVDelimiterChars(const std::string &Bytes, TRVCodePage Cp);

class TCustomRVFormattedData : public TCustomRVData {
public:
  TCustomRVFormattedData();
  ~TCustomRVFormattedData() override;

  // ---- fields ----
  TRVCPInfo *LastVisibleCheckpoint = nullptr;
  // The overlay drawer: called with (document, no canvas, x, y, data); XorDrawn tells
  // whether its inverted drawing is on screen.
  using TRVXorDrawer = void (*)(TCustomRVFormattedData *Document, TCanvas *Canvas, int32_t X, int32_t Y, void *Data);
  TRVXorDrawer XorDrawer = nullptr;
  void *XorData = nullptr;
  TCustomRVItemInfo *CoordCacheItem = nullptr;
  std::unique_ptr<TRVSelectingInfo> SelectingInfo;
  uint8_t XorDrawn = 0;
  int32_t XorX = 0, XorY = 0;
  std::vector<TRVJumpInfo> JumpList;
  int32_t NextJumpId = 0;
  int32_t LastFormattedItem = -1;
  int32_t HoverJumpId = -1;
  int32_t HoverDrawItem = -1;
  TCustomRVFormattedData *HoverDocument = nullptr;
  int32_t PressedJumpId = -1;
  TCustomRVItemInfo *PartialSelItem = nullptr;
  // The formatting pass's switches for the item being measured: ForceItemLayout makes items
  // with sub-documents (tables) lay them out again at an unchanged width; RefreshEditors
  // refreshes an open cell editor.
  struct TMeasureSwitches {
    bool ForceItemLayout = false, RefreshEditors = false;
  } MeasureSwitches;
  // The minimal width found during the current layout pass.
  uint64_t FMinDocWidthPass = 0;
  const TCanvas *FMinDocWidthCanvas = nullptr;
  int32_t FMinDocWidth = 0;
  uint8_t InAdjustScrollBars = 0;
  // Page breaks from outside (a print layout), drawn with rvoShowPageBreaks.
  struct TRVPageBreakInfo {
    int32_t ItemNo = 0, OffsetInItem = 0;
    int32_t InnerPos = -1; // a position inside the item (a table row), or -1
  };
  std::unique_ptr<std::vector<TRVPageBreakInfo>> PageBreakList;
  // Drops the page breaks; true when there were any.
  bool ClearPageBreaks();

  // ---- protection queries (asked before text is changed) ----
  // The paragraph style has the option (options beyond the set give false).
  bool ParaHasOption(int32_t ParaNo, TRVParaOption Option);
  bool IsParaReadOnly(int32_t ItemNo);
  // A text item: its resolved text style protects it so; another item: its associated text
  // style, and for rvprDeleteProtect its own DeleteProtect too.
  bool IsItemProtected(int32_t ItemNo, TRVProtectOption Option);
  // Nothing may be inserted right after item ItemNo (-1: before the first item); beeps,
  // when allowed, unless Silent.
  bool IsSticking(int32_t ItemNo, bool Silent);
  bool CanInsertHere(int32_t ItemNo, int32_t Offset);
  int32_t PressedDrawItem = -1;
  TCustomRVItemInfo *CurrentItem = nullptr;
  int32_t TextWidth = -1;
  int32_t DocHeight = 0;
  int32_t WrapWidth = -1;
  int32_t FocusedItem = -1;
  TRVDrawLines DrawLines;
  int32_t SelStartDrawItem = -1, SelEndDrawItem = -1;
  int32_t SelStartOffset = 0, SelEndOffset = 0;

  // ---- virtual operations ----
  void FreeItem(std::unique_ptr<TCustomRVItemInfo> Item, bool Clearing) override;
  virtual void DrawOverlay(TCanvas &Canvas, int32_t XOffset, int32_t LastDrawItem, int32_t FirstDrawItem,
                           int32_t YOffset) {}
  virtual void SetSubSelectionItem(TCustomRVItemInfo *Item);
  virtual void GetDeviceScale(TCanvas &Canvas, TRVDeviceScale &Scale);
  virtual void GetContinuedListLevel(int32_t &ListNo, int32_t &Level, bool &Continued) {
    ListNo = -1;
    Level = -1;
    Continued = false;
  }
  virtual int32_t GetVAlignOffset() { return 0; }
  virtual void ClearDrawLines();
  virtual void GetOrigin(int32_t &X, int32_t &Y) {
    X = 0;
    Y = 0;
  }
  virtual int32_t GetAreaWidth() = 0;
  virtual int32_t GetLeftMargin() = 0;
  virtual int32_t GetRightMargin() = 0;
  virtual int32_t GetTopMargin() = 0;
  virtual int32_t GetBottomMargin() = 0;
  virtual int32_t GetMinTextWidth() = 0;
  virtual int32_t GetMaxTextWidth() = 0;
  virtual int32_t GetClientWidth() = 0;
  virtual int32_t GetClientHeight() = 0;
  virtual void AdjustScrollBars(int32_t DocWidth, int32_t ADocHeight, bool UpdateH) = 0;
  virtual void AdjustVSmallStep() = 0;
  virtual int32_t GetHScrollOffset() { return 0; }
  virtual int32_t GetVScrollOffset() { return 0; }
  virtual void ScrollToY(int32_t Y, bool Redraw) = 0;
  virtual void ScrollToX(int32_t X) = 0;
  virtual int32_t GetVSmallStep() = 0;
  virtual TRVBackground *GetBackground() = 0;
  virtual TCanvas *GetCanvas();
  virtual TColor GetBackgroundColor() = 0;
  // ---- painting ----
  // The document background into Rect (client coordinates) of Canvas.
  virtual void DrawBackground(TCanvas &Canvas, const TRect &R);
  // Prepares Background's picture for the document's palette (state bit 0x20 meanwhile).
  void ApplyBackgroundPalette(TRVBackground &Background);
  // The colour behind an item; with a background picture also a bitmap of the item's size
  // (made when null) holding the background at the item's place, and UsesBitmap true.
  virtual void PrepareItemBackground(int32_t ItemNo, TRect R, bool &UsesBitmap, std::unique_ptr<TBitmap> &Bitmap,
                                     TColor &Color, bool FitToItem);
  // Paints the part of the document visible in Rect (client coordinates).
  void DrawDocument(TCanvas &Canvas, const TRect &Rect);
  // The y of an inner position of an item (a table row top) relative to its draw item.
  virtual int32_t GetPageBreakInnerY(int32_t ItemNo, int32_t InnerPos) { return 0; }
  // The viewer (or a control inside it) holds the keyboard focus.
  virtual bool HasFocusInChain() { return false; }
  // The viewer control is being destroyed.
  virtual bool IsDestroying() { return false; }
  // Invalidation of the control that shows the document (nothing without one).
  virtual void InvalidateOwnerControl() {}
  virtual void RefreshOwnerControl() {}
  virtual void UpdateOwnerControl() {}
  virtual void InvalidateClientRect(const TRect &R) {}
  // Brings cached origins up to date before an invalidation; nothing here.
  virtual void UpdateCachedOrigins() {}
  void InvalidateDrawItem(int32_t DrawItemNo, int32_t Inflate);
  // XOR overlay.
  void SetXorDrawer(TRVXorDrawer Drawer, void *Data);
  void RemoveXorDrawer(TRVXorDrawer Drawer, void *Data);
  bool IsXorDrawer(TRVXorDrawer Drawer) const { return XorDrawer == Drawer; }
  virtual void ToggleXorOverlay();
  void MoveXorOverlay(int32_t X, int32_t Y);
  bool EraseXorOverlay();
  virtual void FormatLines(bool KeepPosition, bool Force, bool NoScrollRestore, int32_t Depth, TCanvas *Canvas,
                           bool AppendOnly, bool ForceItemLayout, bool RefreshEditors);

  // Hooks around a pass.
  virtual void BeginFormatting(TCanvas &Canvas) {}
  // The base asks the root document; a root makes a cache of its own.
  virtual TRVFontInfoCache *GetFontInfoCache(TCanvas &Canvas, TCustomRVFormattedData *Requester);
  // Frees the cache when this document owns it.
  virtual void EndFormatting(TRVFontInfoCache *Cache);
  virtual void ItemsFormatted(int32_t FirstItem, int32_t LastItem, bool Partial) {}
  // Live spelling restarts at item ItemNo of this document (the viewer's document answers
  // it; others pass it to their root with the item holding them).
  virtual void LiveSpellRestartAt(int32_t ItemNo) {}
  // Scrolls so that the rectangle (document coordinates) becomes visible; nothing here.
  virtual void ScrollRectIntoView(int32_t X, int32_t Y, int32_t Width, int32_t Height) {}
  // The mouse cursor over plain content.
  virtual TCursor GetNormalCursor() { return 0; }
  virtual int32_t GetFirstVisibleItem();
  virtual int32_t GetLastVisibleItem();

  // ---- operations ----
  void FormatFromScratch(bool ForceItemLayout);
  void LockFormatting() { StateFlags |= dsFormatting; }
  void UnlockFormatting() { StateFlags &= ~dsFormatting; }
  void ClearDocument() override;
  void DeleteItems(int32_t First, int32_t Count) override;
  // Removes the selection; with Notify the selection-changed notification follows.
  virtual void Deselect(TCustomRVItemInfo *NewPartialSelItem = nullptr, bool Notify = false);
  // The widest line cannot be narrower than this (screen results are kept for the rest of a
  // layout pass).
  int32_t CalcMinDocWidth(const TRVDeviceScale *Scale, TCanvas &Canvas);
  int32_t CalcLineMinWidth(int32_t ItemNo);
  int32_t CalcLinesMinWidth(int32_t First, int32_t Last);
  int32_t CalcEditedLinesMinWidth(int32_t First, int32_t Last);
  void PlaceControls();
  // Whether the items were found, by a full format in the running layout pass, to be plain
  // text items without hyperlinks: nothing to place and no hyperlinks to gather, so the walks
  // after the layout need not read the lines and items again.
  bool PlainTextInPass() const {
    const uint64_t pass = TRVLayoutPass::Current();
    return pass != 0 && FPlainTextPass == pass;
  }
  void UpdateJumpRects();
  int32_t FindDrawItemOfItem(int32_t ItemNo) const;
  // The first draw item of item ItemNo (-1 when it has none). An item's DrawItemNo is a hint:
  // a range laid out again above the item changes the number of the lines after it without
  // telling the items there. The hint is checked against the lines and, when it is out of
  // date, found again and kept.
  int32_t FirstLineOfItem(int32_t ItemNo) const;
  int32_t FindDrawItemAtY(int32_t Y, int32_t Mode) const;

  // ---- positions ----
  void DrawItemToItemOffset(int32_t DrawItemNo, int32_t Offset, int32_t &ItemNo, int32_t &ItemOffset);
  // Near: a draw item to search onward from when it is one of the item's at or before the
  // answer (any other value is ignored); the answer is the same either way.
  void ItemToDrawItemOffset(int32_t ItemNo, int32_t ItemOffset, int32_t &Offset, int32_t &DrawItemNo,
                            int32_t Near = -1);
  void GetSelectionDrawBounds(int32_t &StartDrawItem, int32_t &EndDrawItem, int32_t &StartOffset, int32_t &EndOffset,
                              bool Normalize);
  void GetSelectionAsItems(int32_t &StartItem, int32_t &EndItem, int32_t &StartOffset, int32_t &EndOffset,
                           bool Normalize);
  void StoreSelection(int32_t StartItem, int32_t EndItem, int32_t StartOffset, int32_t EndOffset);

  // ---- hit tests and selection ----
  void FindDrawItemAt(int32_t X, int32_t Y, int32_t &DrawItemNo, int32_t &Offset, bool Strict);
  int32_t FindDrawItemAtPoint(int32_t X, int32_t Y) const;
  void UpdateHoverDrawItem(int32_t X, int32_t Y, int32_t ScrollX, int32_t ScrollY);
  // Document coordinates; Document is the document the item was found in (sub-documents
  // are not entered here).
  void FindItemAt(int32_t X, int32_t Y, bool &OnItem, bool Strict, int32_t &Offset, int32_t &ItemNo,
                  TCustomRVFormattedData *&Document);
  bool IsDrawItemPosSelected(int32_t DrawItemNo, int32_t Offset);
  bool IsItemPosSelected(int32_t ItemNo, int32_t Offset);
  void GetItemDrawItemNo(int32_t ItemNo, int32_t &DrawItemNo);
  bool GetItemCoords(int32_t ItemNo, int32_t &Left, int32_t &Top);
  bool GetItemClientCoords(int32_t ItemNo, int32_t &Left, int32_t &Top);
  void SelectRange(int32_t StartItem, int32_t StartOffset, int32_t EndItem, int32_t EndOffset);
  void SelectWholeDocument();
  bool HasSelection(bool DropEmpty, bool AskPartialItem);
  virtual void GetSelStartDrawItem(int32_t &DrawItemNo, int32_t &Offset);
  virtual void SelectFoundText(int32_t ItemNo, int32_t Offset, int32_t Length, bool Backward);
  // The same for a hit that runs over several items: from StartItem's caret offset StartOffs to
  // EndItem's EndOffs.
  void SelectFoundRange(int32_t StartItem, int32_t StartOffs, int32_t EndItem, int32_t EndOffs, bool Backward);
  // The picture of the one selected non-text item, else null.
  TGraphic *GetSelectedImage();
  virtual void UnselectPartialItem(TCustomRVItemInfo *NewItem);
  // The sub-document that holds the active selection (a table cell where a search found its
  // text) and the item that owns it are recorded by the document that answers
  // GetChosenDocument (a viewer's document, a cell for a nested table); nothing here.
  virtual void AssignChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item) {}
  // Forgets the choice when SubDocument is the chosen one (or holds its items): that
  // document loses its selection and the item ends its cell choice.
  virtual void UnassignChosenData(TCustomRVData *SubDocument) {}
  // The chosen sub-document as a formatted document (null when none or this one).
  TCustomRVFormattedData *GetChosenFormattedDocument();
  // The table whose cells are selected as a block (several cells), or null.
  virtual TRVTableItemInfo *GetCellSelectionTable();
  // Draw-item offsets of a draw item.
  int32_t GetDrawItemStartOffset(int32_t DrawItemNo) const;
  int32_t GetDrawItemEndOffset(int32_t DrawItemNo) const;
  bool IsInsideWord(int32_t DrawItemNo, int32_t Offset);
  // Which bytes of Text (8-bit text of item ItemNo, starting at a character) start a
  // character, one flag a byte, when the item's code page is a double-byte one; empty for any
  // other text, where every byte or code unit is a position of its own.
  std::vector<uint8_t> DoubleByteCharStarts(int32_t ItemNo, std::string_view Text);
  // Whether the character at 1-based Pos of item ItemNo's Text ends a word: single-byte text
  // compares its bytes with the delimiters, Unicode text its characters with what the
  // delimiters stand for in the item's code page (curly quotes, no-break space). In 8-bit text
  // of a double-byte page (Starts from DoubleByteCharStarts) only a one-byte character is a
  // delimiter: a lead or trail byte that equals one is part of its character.
  bool IsWordDelimiterAt(int32_t ItemNo, std::string_view Text, int32_t Pos, const std::vector<uint8_t> &Starts);
  void GetWordBounds(int32_t DrawItemNo, int32_t Offset, int32_t &WordEnd, int32_t &WordStart);
  // Client coordinates.
  bool GetWordAt(int32_t X, int32_t Y, std::string &Word, TCustomRVFormattedData *&Document, int32_t &Offset,
                 int32_t &ItemNo, int32_t &StyleNo);
  // Mouse selection tracking: a press at (DrawItemNo, Offset) starts it.
  void StartSelecting(int32_t DrawItemNo, int32_t Offset, bool Shift);
  bool ExtendSelectionTo(int32_t X, int32_t Y);
  void ExtendLineSelectionTo(int32_t X, int32_t Y);
  void ExpandSelectionToLines(bool FromStart);
  void ExpandSelectionToParagraphs(bool OnlyWhenSpanning);
  // Notifications: the selection changed (the viewer's OnSelect); a redraw is due (only the
  // selection changed, or more).
  virtual void DoSelect() {}
  virtual void DoSelectionRedraw(bool OnlySelection) {}

  // ---- partial reformatting ----
  // Widens a range of draw items to whole paragraphs plus one paragraph on each side.
  void ExpandToParagraphs(int32_t FirstDrawItem, int32_t LastDrawItem, int32_t &NewFirst, int32_t &NewLast);
  // Lays out again the lines holding the given draw items after items were inserted
  // (ItemShift > 0) or deleted (ItemShift < 0) among them.
  void ReformatChangedItems(int32_t FirstDrawItem, int32_t LastDrawItem, int32_t ItemShift);
  void FormatRange(int32_t FirstDrawItem, int32_t LastDrawItem, int32_t ItemShift, bool ForceItemLayout);
  // The client rectangle the last FormatRange invalidated.
  const TRect &LastInvalidRect() const { return FLastInvalidRect; }

  // ---- laying out what is in view first ----
  // After a change of width, lays out again at once only the paragraphs in view (from the
  // paragraph of the first visible item, which keeps its place, until the view is full) and
  // leaves the rest to FormatNextStep; the lines not yet laid out keep their old places, so
  // every item keeps its lines and the scroll range is estimated from them. False, nothing
  // done, when the document is laid out at once instead: a small document, an unchanged
  // width, a document never formatted, device scaling, or no known minimal width.
  bool FormatVisibleFirst(TCanvas *Canvas);
  // Whether part of the document still waits for its layout at the current width.
  bool FormatPending() const { return FDeferred.Active; }
  // Lays out about Budget bytes of text (whole paragraphs) more of what waits: first below
  // the part laid out, then from the top of the document, keeping the view on its content.
  // True while more waits.
  bool FormatNextStep(int32_t Budget);
  // Lays out everything that waits; the document is then as a full format leaves it.
  void CompleteFormat();
  // Lays out what waits between Top and Bottom (document coordinates) so that it can be
  // painted: below the laid-out part by extending it, above it by completing the part above
  // (the first item in view keeps its place).
  void EnsureFormattedBetween(int32_t Top, int32_t Bottom);
  // Whether the lines between Top and Bottom (document coordinates) are laid out for the
  // current width, in the part laid out around the view.
  bool RangeLaidOut(int32_t Top, int32_t Bottom) const;

  // ---- text search and copying ----
  // Text: UTF-16LE bytes. True when a match was found and selected.
  bool FindText(bool Down, bool MatchCase, bool WholeWord, const std::string &Text, bool RegExpr);
  virtual void GetSearchStart(bool Down, int32_t &ItemNo, int32_t &Offset);
  // The selection as plain text (UTF-16LE bytes when Unicode, else single-byte).
  std::string GetSelectionText(bool Unicode);
  // Places the selection on the clipboard in the formats the options ask for; true when
  // copying is enabled.
  bool CopySelection(TColor Color, const TRVBackground *Background);
  void CopyRVF(TClipboard &Clipboard, TColor Color, const TRVBackground *Background);
  void CopyText(TClipboard &Clipboard);
  void CopyPicture(TClipboard &Clipboard);
  void CopyTextW(TClipboard &Clipboard);
  void CopyRTF(TClipboard &Clipboard, TColor Color, const TRVBackground *Background);
  // Places the selected block of cells of Table: RVF and RTF of a table made of those cells,
  // text with a row a line and the cells of a row parted by tabs.
  void CopyCells(TClipboard &Clipboard, TRVTableItemInfo &Table, TColor Color, const TRVBackground *Background);
  // Copy hooks of the control: a copy handler is assigned; the copy notification.
  virtual bool HasCopyHandler() { return false; }
  virtual void DoCopy() {}
  // Asked for the selection: the normalised item bounds.
  void GetSelectionBounds(int32_t Scope, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs,
                          TRVStoreSubRVData *&StartPart, TRVStoreSubRVData *&EndPart) override;

  // ---- line filling and finishing ----
  void FormatItemPart(const std::string *DisplayText, const std::string *RawText, int32_t StartOffset, int32_t Count,
                      int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale, TRVLineFillState &State);
  void FormatJustifiedText(int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale, TRVLineFillState &State);
  void GetLineIndents(int32_t ItemNo, bool FirstLineOfPara, int32_t &ParaStartItem, int32_t &ThisLineLeft,
                      int32_t &RightIndent, int32_t &NextLeftIndent);
  void FinishPendingTab(TRVLineFillState &State);
  void FinishLine(const TRVFormatScale &Scale, int32_t RightBoundary, TCanvas &Canvas, uint8_t &FirstLine, int32_t &Gap,
                  bool LastLineOfPara, int32_t DrawItemCount);

  // ---- hyperlink areas, hover and checkpoints ----
  // Rebuilds the areas of this document into List (null: JumpList), numbered from JumpBase,
  // which is advanced by the numbers used.
  void BuildJumpList(int32_t &JumpBase, std::vector<TRVJumpInfo> *List);
  void ClearJumpList();
  void ResetHover();
  void InvalidateJump(int32_t JumpId);
  void MouseLeave();
  // Hover step of the mouse move (client coordinates); true over a hyperlink area.
  bool UpdateJumpHover(int32_t X, int32_t Y);
  // The mouse is over no hyperlink: the hovered one (if any) is redrawn plain and -1 reported.
  void ClearJumpHover();
  void LocateJump(int32_t JumpId, TCustomRVData *&Document, int32_t &ItemNo);
  int32_t CheckpointTop(const TRVCPInfo *Checkpoint);
  void CheckCheckpointVisibility();
  // Hooks of the control; a sub-document passes them to its root.
  virtual void SetControlCursor(TCursor Cursor);
  virtual void DoJumpHover(int32_t Id);
  virtual bool IsCheckpointVisibleAssigned();
  virtual TCPEventKind GetCPEventKind();
  virtual void DoCheckpointVisible(TRVCPInfo *Checkpoint);

  // ---- keyboard focus over focusable items ----
  // The next (previous) focusable item from StartItem: its index here, and the document and
  // item that take the focus (inside a sub-document for an item that holds one); -1 none.
  int32_t FindNextFocusableItem(int32_t StartItem, bool Forward, TCustomRVFormattedData *&Document, int32_t &ItemNo);
  // A focusable item inside item ItemNo's sub-documents after (before) the one holding
  // Document/InnerItemNo, or the first (last) one when Document is not inside it.
  virtual bool FocusNextItem(int32_t ItemNo, bool Backward, TCustomRVFormattedData *&Document, int32_t &InnerItemNo);
  void ReleaseFocusedItem();
  virtual void SetFocusedItem(int32_t ItemNo, TCustomRVFormattedData *Document, int32_t InnerItemNo) {
    FocusedItem = ItemNo;
  }
  // The in-place editor open in the control showing the document tree (an opaque handle;
  // null when none), and closing it. Sub-documents ask their root; the base has none.
  virtual void *GetOpenInplaceEditor();
  virtual void FreeInplaceEditor();

  // The display text of a text item as the pass formats it.
  std::string ItemDisplayText(int32_t ItemNo);
  std::string ItemDisplayText(int32_t ItemNo, TRVStyle &Style);

  // Layout passes run so far (a scroll bar that comes up makes one pass two).
  int32_t PassCount() const { return FPassCount; }
  // Items PlaceControls has looked at so far (tests count its work with it).
  uint64_t PlaceVisits() const { return FPlaceVisits; }

protected:
  // For the documents that record a choice: when SubDocument is Doc (or the document that
  // holds Doc's items), Doc is deselected without a notification, Item ends its cell choice
  // and both are cleared.
  static void ReleaseChosenData(TCustomRVData *SubDocument, TCustomRVData *&Doc, TCustomRVItemInfo *&Item);
  // Records SubDocument and Item as the choice; a choice made by another item is released
  // first (an item changing its own choice has dropped the old one itself).
  static void RecordChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item, TCustomRVData *&Doc,
                               TCustomRVItemInfo *&ChosenItem);
  int32_t FPassCount = 0;
  TRect FLastInvalidRect;
  // The cache of the pass this (root) document is running, shared with its sub-documents.
  TRVFontInfoCache *FActiveCache = nullptr;
  // What waits for its layout after FormatVisibleFirst: items TopDone + 1 .. First - 1 and
  // Last + 1 .. the end keep lines of an earlier width.
  struct TDeferredFormat {
    bool Active = false;
    bool InStep = false;
    bool Scrolling = false;
    int32_t TopDone = -1, First = 0, Last = -1;
    int32_t Items = 0;       // the item count the layout was started for
    int32_t MinDocUsed = 0;  // the minimal document width the widths were worked out with
    int32_t MinDocSeen = 0;  // the minimal width of the items laid out so far
    int32_t ViewY = 0;       // the view's place (pixels) kept while the part above changes
    int32_t ViewScroll = -1; // the scroll offset the view was last put at
  } FDeferred;
  // The minimal document width of the last full format and what it held for.
  int32_t FKnownMinDocWidth = -1, FKnownMinDocItems = -1;
  const TCanvas *FKnownMinDocCanvas = nullptr;
  // The layout pass whose full format found only plain text items without hyperlinks (0: none).
  uint64_t FPlainTextPass = 0;
  // The items with something to place (embedded controls, tables), found by the last
  // PlaceControls that walked every item, for that many items: a waiting layout, whose items
  // stay as they are, places only these.
  std::vector<int32_t> FPlacedItems;
  int32_t FPlacedItemsFor = -1;
  uint64_t FPlaceVisits = 0;

private:
  int32_t LineMinWidth(int32_t First, int32_t Last, int32_t ParaStart, const TRVDeviceScale *Scale, TCanvas &Canvas,
                       int32_t WeighFrom, int32_t WeighTo);
  int32_t LineIndentWidth(int32_t ItemNo, int32_t ParaStart, const TRVDeviceScale *Scale);
  void NewLine(int32_t ItemNo, bool Wraps, TCanvas &Canvas, const TRVFormatScale &Scale, TRVLineFillState &State);
  void RaiseLine(int32_t A, TRVLineFillState &State);
  void StartTextLine(TRVDrawLineInfo &D, int32_t Ascent, TRVLineFillState &State);
  void FormatFullLineItem(int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale, TRVLineFillState &State);
  void FormatRectItem(int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale, TRVLineFillState &State);
  void FormatText(const std::string &DisplayText, const std::string &RawText, int32_t StartOffset, int32_t Count,
                  int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale, TRVLineFillState &State);
  void InsertDrawItem(int32_t ItemNo, std::unique_ptr<TRVDrawLineInfo> D, TRVLineFillState &State,
                      bool SetItemDrawItemNo);
  void ReorderRTL(int32_t First, int32_t Last, TRVBiDiMode B, const TCustomRVParaInfo &P, const TRVFormatScale &Scale);
  bool PrevItemIsMarker(int32_t ItemNo) const;
  // The text and wrap widths for the current client width and a minimal document width.
  void LayoutWidths(const TRVFormatScale &Scale, int32_t Lm, int32_t Rm, int32_t ClientWidth, int32_t MinDoc,
                    int32_t &NewTextWidth, int32_t &NewWrapWidth);
  // The minimal width of the lines of items First..Last, as the minimal document width walks
  // them; ParaStart is the paragraph start in force before First (a paragraph start starts
  // a line).
  int32_t ItemsMinWidth(int32_t First, int32_t Last, int32_t ParaStart, const TRVDeviceScale *Scale, TCanvas &Canvas);
  int32_t ParagraphEndOf(int32_t ItemNo) const;
  // The end of a chunk of whole paragraphs from item First holding about Budget bytes.
  int32_t ChunkEnd(int32_t First, int32_t Budget) const;
  // Lays out items First..Last (whole paragraphs) at the current width in place of their
  // lines; false when their lines cannot be found.
  bool LayOutItems(int32_t First, int32_t Last);
  // Ends the waiting layout: the scroll range, the hyperlink areas, the controls.
  void FinishDeferred();
  // Gives up the waiting layout and formats everything keeping the position.
  void DeferredFallBack();
  void UpdateDeferredScrollRange();
  // One step; AboveOnly lays out the part above the laid-out one (none when there is none).
  bool DeferredStep(int32_t Budget, bool AboveOnly);
  // Scrolls to Y as the view following its content.
  void DeferredScrollTo(int32_t Y);
};

// Writes the selection of a document as RTF (selection only, nesting level 0, the given
// colour and background); false on failure. Installed by the RTF writer; without one the
// copy places no RTF.
using TRVRtfSelectionWriter = bool (*)(TCustomRVData &Document, TStream &Stream, TColor Color,
                                       const TRVBackground *Background);
void SetRtfSelectionWriter(TRVRtfSelectionWriter Writer);
TRVRtfSelectionWriter GetRtfSelectionWriter();
// Units of item text read by FindText on this thread so far (decoded and compared): tests
// check that repeated searches read each stretch of text a bounded number of times.
int64_t TextSearchUnitsRead();
// Whether line filling reads the widths of a long text's characters once and sums them for
// each piece (the default), or measures every piece on the canvas; both give the same
// layout, which tests compare.
void SetKeepTextWidths(bool Keep);

// Character direction of a UTF-16 unit (the CT_CTYPE2 left-to-right / right-to-left classes);
// rvbdUnspecified for neutral characters.
TRVBiDiMode CharDirection(char16_t Ch);
// The display text of a draw item holds right-to-left characters, which the canvas places
// in visual order whatever the paragraph's direction (Unicode text only).
bool HoldsRightToLeftText(const std::string &DisplayText, TRVItemFlags Flags);
