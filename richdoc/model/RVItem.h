#pragma once
// Document items: the base item class and its class tree (text, non-text, full-line and
// rectangular items; breaks, tabs, pictures, hot pictures, bullets, hotspots, controls),
// the item-kind registry, item copying, the extra-property machinery and the per-kind RVF
// records (header extras, data lines, writing a whole record), sizes, measuring and painting
// on a TCanvas, plain-text forms, style bookkeeping for unused-style removal, and the draw
// items the formatter hands to items. List markers are in RVMarker.h; the document is in
// CRVData.h (which declares TRVCPInfo, the RVF options, warnings and body types used here).
//
// Items talk to their document only through these TCustomRVData operations: GetRVStyle,
// GetOptions (string tags), GetRVFOptions, GetRvfWarnings/SetRvfWarnings, FireItemAction,
// RVFPictureNeeded, RVFControlNeeded, RVFImageListNeeded, GetParentControl, ControlAction,
// FireSaveComponentToFile and GetRootDocument. Every operation taking a document accepts
// null (then the defaults: no style sheet, integer tags, RVF options 0).
//
// Sizes read from documents (picture stretch sizes, spacing, vertical shift, page-split
// minimum, and the sizes of pictures and controls themselves) are clamped to
// -RVMaxItemSize..RVMaxItemSize (sizes to 0..RVMaxItemSize) before they enter layout
// arithmetic, so w + 2 * spacing and device scaling never overflow.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Colors.h"
#include "platform/gfx/Graphics.h"
#include "platform/vclstream/Classes.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVClasses.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVTypes.h"

class TStream;
class TGraphic;
class TBitmap;
class TRVStyle;
class TRVListLevel;
class TCustomRVItemInfo;

// Largest picture, control or spacing size (pixels) that layout arithmetic accepts.
inline constexpr int32_t RVMaxItemSize = 32767;
// Clamps a size read from a document into 0..RVMaxItemSize.
int32_t RVClampSize(int64_t V);
// Clamps a signed offset (vertical shift) into -RVMaxItemSize..RVMaxItemSize.
int32_t RVClampOffset(int64_t V);

inline constexpr const char *errRVItemRangeError = "Item index is out of bounds";
inline constexpr const char *errRVRegisterItem =
    "Can't register RichPane item type - this StyleNo is already registered";
inline constexpr const char *errRVPrint = "Internal printing error";

// =========================================================================================
// Platform stand-ins the items need: a control placed in the document, and an image list.
// (Minimal abstractions; the GUI layer derives its widgets and image lists from them.)

// A control: a component with a parent, a position, a size and visibility. Published for
// component streaming: Left, Top, Width, Height (always written) and Visible (default true),
// after TComponent's Tag.
class TControl : public TComponent {
public:
  TControl() = default;
  ~TControl() override;
  FM_CLASS_META

  TControl *Parent() const { return FParent; }
  // A new parent is told of the child (ChildAttached), the old one of its leaving.
  virtual void SetParent(TControl *Value);
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Position, size and visibility changes are reported to the parent (ChildChanged).
  virtual void SetLeft(int32_t V) {
    FLeft = V;
    Changed();
  }
  virtual void SetTop(int32_t V) {
    FTop = V;
    Changed();
  }
  virtual void SetWidth(int32_t V) {
    FWidth = V;
    Changed();
  }
  virtual void SetHeight(int32_t V) {
    FHeight = V;
    Changed();
  }
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool V) {
    FVisible = V;
    Changed();
  }
  // What a parent hears of its children (a windowed parent keeps widgets for them); the
  // base parent ignores it.
  virtual void ChildAttached(TControl &Child) {}
  virtual void ChildDetached(TControl &Child) {}
  virtual void ChildChanged(TControl &Child) {}
  void Hide() { SetVisible(false); }
  // A windowed control (TWinControl) that can take the keyboard focus.
  virtual bool IsWinControl() const { return false; }
  virtual bool TabStop() const { return false; }
  virtual bool CanFocus() const { return false; }
  virtual void SetFocus() {}
  // The control's look as a bitmap (printing); null when it cannot be captured.
  virtual std::unique_ptr<TBitmap> Capture() { return nullptr; }

private:
  void Changed() {
    if (FParent) FParent->ChildChanged(*this);
  }
  TControl *FParent = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
};

// Image-list drawing styles (as the system image-list call takes them).
inline constexpr uint32_t ILD_NORMAL = 0;
inline constexpr uint32_t ILD_TRANSPARENT = 1;
inline constexpr uint32_t ILD_BLEND50 = 4;
inline constexpr TColor CLR_NONE = static_cast<TColor>(0xFFFFFFFF);

// A list of equally sized images owned by the application. Tag is the number by which RVF
// names the list.
class TCustomImageList {
public:
  virtual ~TCustomImageList() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Count() const = 0;
  virtual int32_t Tag() const { return 0; }
  // Draws image Index at (X, Y) in a Width x Height box. Style: ILD_*; with ILD_BLEND50 the
  // image is blended half with Foreground. Background CLR_NONE = transparent.
  virtual void DrawEx(TCanvas &Canvas, int32_t Index, int32_t X, int32_t Y, TColor Background, TColor Foreground,
                      uint32_t Style) = 0;
  // Image Index as a bitmap of the list's size (null when out of range).
  virtual std::unique_ptr<TBitmap> GetBitmap(int32_t Index) { return nullptr; }
};

// =========================================================================================
// Draw items (the formatter's pieces of items), declared here because items measure into
// them and print through them.

class TRVDrawLineInfo {
public:
  TRVDrawLineInfo() = default;
  TRVDrawLineInfo(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight, int32_t AItemNo, bool AStartsLine);
  virtual ~TRVDrawLineInfo() = default;
  int32_t SpaceExtra = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t ItemNo = 0;
  int32_t Offset = 0;
  int32_t Length = 0;
  int32_t LineGap = 0;
  uint8_t StartsLine = 0; // 255 when the draw item begins a line
  virtual void SetData(int32_t ALeft, int32_t ATop, int32_t AItemNo, bool AStartsLine);
  virtual void SetSize(int32_t AWidth, int32_t AHeight);
  // Page splitting (print forms only): base answers 0 / false.
  virtual bool InitSplit(const TRVDeviceScale &) { return false; }
  virtual bool CanSplitAt(int32_t) { return false; }
  virtual bool SplitLast(int32_t) { return false; }
};

// One page's piece of a split draw item; Height in device pixels.
class TRVMultiDrawItemPart {
public:
  virtual ~TRVMultiDrawItemPart() = default;
  int32_t Height = 0;
  virtual int32_t GetImageTop() const { return -1; }
};

class TRVMultiDrawItemInfo : public TRVDrawLineInfo {
public:
  std::vector<std::unique_ptr<TRVMultiDrawItemPart>> PartsList;
};

// A page piece of a picture or control: the rows ImgTop .. ImgTop + ImgHeight of its content
// (screen pixels).
class TRVImagePrintPart : public TRVMultiDrawItemPart {
public:
  int32_t ImgTop = 0;
  int32_t ImgHeight = 0;
  int32_t GetImageTop() const override { return ImgTop; }
};

class TRVRectItemInfo;

// The print form of a picture or control that may be split over pages.
class TRVMultiImagePrintInfo : public TRVMultiDrawItemInfo {
public:
  explicit TRVMultiImagePrintInfo(TRVRectItemInfo *AItem, const TRVDeviceScale &AScale);
  TRVRectItemInfo *Item; // not owned
  TRVDeviceScale Scale;
  void SetSize(int32_t, int32_t) override {} // the size is fixed at creation
  bool InitSplit(const TRVDeviceScale &Scale) override;
  // h: free height on the page, device pixels.
  bool CanSplitAt(int32_t H) override;
  bool SplitLast(int32_t H) override;
};

// =========================================================================================
// Codes.

// TRVItemTrait codes answered by QueryTrait.
using TRVItemTrait = uint8_t;
inline constexpr TRVItemTrait rvitFullLine = 0;          // occupies a whole line
inline constexpr TRVItemTrait rvitValidAfterRead = 1;    // complete after reading (else dropped)
inline constexpr TRVItemTrait rvitReadsDataLines = 2;    // the record's data lines go to the item
inline constexpr TRVItemTrait rvitEditing3 = 3;          // editing layer
inline constexpr TRVItemTrait rvitChangesCanvasFont = 4; // measuring/painting changes the font
inline constexpr TRVItemTrait rvitTextIsUnicode = 5;     // SaveText is already UTF-16
inline constexpr TRVItemTrait rvitTextInTextOnly = 6;    // written in text-only plain text
inline constexpr TRVItemTrait rvitHoldsControl = 7;
inline constexpr TRVItemTrait rvitResizable = 8;
inline constexpr TRVItemTrait rvitAnimated = 9;
inline constexpr TRVItemTrait rvitEmptyStyledText = 13; // selections keep the item's text style

// Codes answered by QueryStyleTrait.
using TRVItemStyleTrait = uint8_t;
inline constexpr TRVItemStyleTrait rvstPrintAsBitmap = 0; // may print as a bitmap / split over pages
inline constexpr TRVItemStyleTrait rvstJump = 1;          // a hyperlink
inline constexpr TRVItemStyleTrait rvstMouseSensitive = 2;
inline constexpr TRVItemStyleTrait rvstHoverRedraw = 3;
inline constexpr TRVItemStyleTrait rvstHoverFrame = 4;
inline constexpr TRVItemStyleTrait rvstWidthFollows = 5; // width from MeasureItem

// Item draw state bits (Paint).
using TRVItemDrawStates = uint32_t;
inline constexpr TRVItemDrawStates rvidsSelected = 0x01;
inline constexpr TRVItemDrawStates rvidsCurrent = 0x02;
inline constexpr TRVItemDrawStates rvidsHover = 0x04;
inline constexpr TRVItemDrawStates rvidsControlFocused = 0x40;
inline constexpr TRVItemDrawStates rvidsCanUseCustomPPI = 0x80;
inline constexpr TRVItemDrawStates rvidsRTL = 0x100;
inline constexpr TRVItemDrawStates rvidsShowSpecialCharacters = 0x200;

// Item actions (FireItemAction).
inline constexpr int32_t rviaInserting = 0;
inline constexpr int32_t rviaInserted = 1;
inline constexpr int32_t rviaDestroying = 3;
inline constexpr int32_t rviaMovingToUndo = 4;

// Control actions (ControlAction).
inline constexpr int32_t rvcaAfterRVFLoad = 0;
inline constexpr int32_t rvcaDestroy = 1;
inline constexpr int32_t rvcaMoveToUndoList = 2;
inline constexpr int32_t rvcaMoveFromUndoList = 3;
inline constexpr int32_t rvcaBeforeRVFSave = 5;
inline constexpr int32_t rvcaAfterRVFSave = 6;

// Load formats of BeforeLoading / AfterLoading.
inline constexpr int32_t rvlfRTF = 2;
inline constexpr int32_t rvlfRVF = 3;

// Extra properties (name=value lines of item records).
enum TRVItemIntProperty : uint8_t {
  rvepUnknown = 0,
  rvepVShift = 1,
  rvepVShiftAbs = 2,
  rvepImageWidth = 3,
  rvepImageHeight = 4,
  rvepTransparent = 5,
  rvepTransparentMode = 6,
  rvepTransparentColor = 7,
  rvepMinHeightOnPage = 8,
  rvepSpacing = 9,
  rvepResizable = 10,
  rvepDeleteProtect = 11,
  rvepNoHTMLImageSize = 12,
  rvepAnimationInterval = 13,
  rvepVisible = 14,
};
enum TRVItemStrProperty : uint8_t { rvespUnknown = 0, rvespHint = 1, rvespAlt = 2, rvespImageFileName = 3 };

// The reader's line mode and record state, as ReadRvfLine may change them.
enum TRVFReadMode : uint8_t {
  rmText = 0,          // text lines
  rmBeforeBinary = 1,  // this element must end in CR LF; a binary element follows
  rmBinary = 2,        // binary element (int32 length + bytes)
  rmBeforeUnicode = 3, // this element must end in CR LF; UTF-16 lines follow
  rmUnicode = 4,       // UTF-16 lines ended by U+2029
  rmAfterUnicode = 5,  // skip one U+2029, then text lines
};
enum TRVFReadState : uint8_t { rstHeader = 0, rstData = 1, rstSkip = 2 };

// =========================================================================================
// Helper records.

// A misspelled-word mark of the live spelling checker (1-based start offset, length).
struct TRVWordPainter {
  int32_t StartOffs = 0;
  int32_t Length = 0;
};

// The remembered position of a sub-document inside an item (a table cell).
class TRVStoreSubRVData {
public:
  virtual ~TRVStoreSubRVData() = default;
  virtual std::unique_ptr<TRVStoreSubRVData> Duplicate() const { return nullptr; }
  virtual int32_t Compare(const TRVStoreSubRVData &) const { return 0; }
};

// Which styles a document uses, for DeleteUnusedStyles. Init sizes the three lists (0 =
// unused so far for cleaned collections, 1 for kept ones) and marks Standard styles and
// DefUnicodeStyle; items mark what they use; ConvertFlagsToShifts frees unused styles from
// the style sheet, turns the marks into shifts and renumbers the remaining styles'
// BaseStyleNo, NextStyleNo and NextParaNo. Items then renumber with NewNo.
class TRVDeleteUnusedStylesData {
public:
  TRVDeleteUnusedStylesData(bool ATexts, bool AParas, bool ALists);
  bool Texts, Paras, Lists;
  bool Initialized = false;
  bool ConvertedToShifts = false;
  TRVIntegerList UsedTextStyles, UsedParaStyles, UsedListStyles;
  void Init(TRVStyle &Style);
  void ConvertFlagsToShifts(TRVStyle &Style);
  // Marks (before conversion): out-of-range numbers are ignored.
  static void Mark(TRVIntegerList &List, int32_t No);
  // After conversion: old number -> new number (negative stays, beyond the list -> -1).
  static int32_t NewNo(const TRVIntegerList &List, int32_t Old);
};

// The font table of one RTF export: fonts identified by name (without case) and charset.
struct TRVRTFFontTableItem {
  std::string FontName;
  int32_t Charset = ANSI_CHARSET;
};
class TRVRTFFontTable {
public:
  // The font's index, added when missing.
  int32_t AddFont(const std::string &FontName, int32_t Charset);
  int32_t IndexOfFont(const std::string &FontName, int32_t Charset) const;
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  std::vector<TRVRTFFontTableItem> Items;
};

// Context the RTF writer passes to items: the shared tables of one export.
struct TRVRtfSaveContext {
  TRVColorList *ColorList = nullptr; // the writer's colour table (entry 0 is window-text, written as auto)
  int32_t Level = 0;                 // table nesting level
  double TwipsPerPixel = 15;
  TRVRTFOptions RTFOptions = 0;
  TRVRTFFontTable *FontTable = nullptr;
  TRVStyle *Style = nullptr;
  // Per list style: the overrides it needs (collecting), then its first \ls number.
  std::vector<int32_t> *ListUsage = nullptr;
  // Per list style: the last \ls number handed to a restarting marker.
  std::vector<int32_t> *ListOverrideNext = nullptr;
  // Code page of the export's 8-bit text.
  int32_t CodePage = 0;
};
// TRVRTFOptions bits (bit n = member n of the option set).
inline constexpr TRVRTFOptions rvrtfSaveStyleSheet = 0x01;
inline constexpr TRVRTFOptions rvrtfDuplicateUnicode = 0x02;
inline constexpr TRVRTFOptions rvrtfSaveEMFAsWMF = 0x04;
inline constexpr TRVRTFOptions rvrtfSaveJpegAsJpeg = 0x08;
inline constexpr TRVRTFOptions rvrtfSaveBitmapDefault = 0x10;
inline constexpr TRVRTFOptions rvrtfSaveEMFDefault = 0x20;
// "\f%d" (when the font is in the table), "\b" "\i" "\ul" "\strike", "\fs%d", "\lang%d" for
// a charset other than the default and text style 0's, "\cf%d" unless window-text.
void WriteRtfFontCodes(TStream &Stream, const TFont &Font, const TRVColorList *Colors, TRVStyle *Style,
                       const TRVRTFFontTable *FontTable);
// One RTF picture group for Graphic stretched to StretchWidth x StretchHeight (0: own size);
// nothing without a graphic.
void WriteRtfPicture(TStream &Stream, TGraphic *Graphic, int32_t StretchWidth, int32_t StretchHeight,
                     TRVRTFOptions Options, double TwipsPerPixel);
// Image Index of ImageList as an RTF picture group; nothing for a missing list or index.
void WriteRtfImageListImage(TStream &Stream, TCustomImageList *ImageList, int32_t Index, TRVRTFOptions Options);

// =========================================================================================
// The base item.

class TCustomRVItemInfo {
public:
  explicit TCustomRVItemInfo(TCustomRVData *RVData);
  virtual ~TCustomRVItemInfo();
  TCustomRVItemInfo(const TCustomRVItemInfo &) = delete;
  TCustomRVItemInfo &operator=(const TCustomRVItemInfo &) = delete;

  // The virtual constructor: a new item of the same class, as made for RVData.
  virtual std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const = 0;

  // ---- fields ----
  int32_t StyleNo = 0;
  int32_t ParaNo = 0;
  TRVItemFlags ItemOptions = 0;
  uint8_t State = 0;                                         // bit 0: checked by the live spelling checker
  std::unique_ptr<std::vector<TRVWordPainter>> WordPainters; // null when there are none
  std::unique_ptr<TRVCPInfo> Checkpoint;
  int32_t JumpId = 0;
  TRVTag Tag;
  int32_t DrawItemNo = -1;
  std::string Hint;

  // ---- flags (the setters keep the invariants) ----
  bool IsContinuation() const { return (ItemOptions & rifContinuesPara) != 0; }
  void SetContinuation(bool Value);
  bool HasLineBreakBefore() const { return (ItemOptions & rifLineBreakBefore) != 0; }
  void SetLineBreakBefore(bool Value);
  bool HasPageBreakBefore() const { return (ItemOptions & rifPageBreakBefore) != 0; }
  void SetPageBreakBefore(bool Value);
  bool StartsParagraph() const { return (ItemOptions & (rifContinuesPara | rifLineBreakBefore)) == 0; }
  bool IsText() const { return StyleNo >= 0; }
  // StyleNo, or for StyleNoFromPara the paragraph style's DefStyleNo (0 when negative or
  // without a style sheet).
  int32_t ResolveStyleNo(const TRVStyle *Style) const;

  // ---- misspelling marks ----
  void ClearMisspellings();
  void ClearMisspellingsFrom(int32_t Offs);
  bool AdjustMisspellingsOnInsert(int32_t Offs, bool IsDelimiter);
  bool AdjustMisspellingsOnDelete(int32_t Offs, int32_t Count);
  const TRVWordPainter *FindMisspelling(int32_t Offs) const;
  bool IsMisspelledAt(int32_t Offs) const;
  void AddMisspelling(int32_t StartOffs, int32_t Length);

  // ---- virtual operations ----
  virtual int32_t GetAssociatedTextStyleNo() const { return -1; }
  virtual void SetAssociatedTextStyleNo(int32_t) {}
  // 20, scaled by device/screen ppi X when a scale is given.
  virtual int32_t GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData);
  virtual TGraphic *GetImage() const { return nullptr; }
  virtual bool QueryTrait(TRVItemTrait Trait) const;
  virtual bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const { return Trait == rvstPrintAsBitmap; }
  virtual void PaintFullWidth(int32_t Left, int32_t Right, int32_t Top, TCanvas &Canvas, TRVItemDrawStates State,
                              TRVStyle &Style) {}
  virtual void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &Style,
                     TRVDrawLineInfo &DrawItem) {}
  // Renders the item into Bitmap for printing; PartIndex/PrintInfo select a page piece.
  virtual bool PrintToBitmap(TBitmap &Bitmap, bool Preview, TRVColorMode ColorMode, int32_t PartIndex,
                             TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) {
    return false;
  }
  // X, Y: device position; X2: right edge (full-line items).
  virtual void Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode,
                     TRVDrawLineInfo *DrawItem, TCustomRVData *RVData, const TRVDeviceScale &Scale) {}
  virtual int32_t GetImageWidth(const TRVStyle *Style) const { return 0; }
  virtual int32_t GetImageHeight(const TRVStyle *Style) const { return 0; }
  virtual int32_t GetBorderWidth() const { return 0; }
  virtual int32_t GetBorderHeight() const { return 0; }
  virtual std::unique_ptr<TRVDrawLineInfo> CreatePrintInfo(TCustomRVData *RVData, const TRVDeviceScale &Scale);
  // Before entering RVData (Text is the item's list text). Safe: the item is inserted
  // detached (controls get no parent). Text items refuse odd-length UTF-16 text here
  // (ERichPaneError "Can't perform Unicode operation").
  virtual void BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe);
  virtual void AfterInsert(TCustomRVData *RVData, int32_t ItemNo);
  // Sets DrawItem.Width/Height; DryRun: cache nothing. Outputs: x offset and descent.
  virtual void MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool DryRun, TCanvas &Canvas,
                           TCustomRVData *RVData, const TRVDeviceScale *Scale, int32_t &XOffset, int32_t &Descent);
  virtual void PaintBackground(TCanvas &Canvas, const TRect &R, TRVStyle &Style) {}

  // ---- late-bound operations ----
  // RVF: the kind's header extras ("" for none).
  virtual std::string GetRvfHeaderExtras(TCustomRVData *RVData) const { return {}; }
  virtual int32_t GetExtraPropertyCount() const { return Hint.empty() ? 0 : 1; }
  virtual void WriteExtraProperties(TStream &Stream) const;
  // Copies StyleNo, ParaNo, ItemOptions, Hint; each class adds its fields when Source is of
  // its class.
  virtual void AssignItemProperties(const TCustomRVItemInfo &Source);
  virtual bool OwnsControl(const TControl *Control) const { return false; }
  // The item in plain text: UTF-16LE bytes when Unicode, else system code page bytes
  // (LineWidth: characters of a rule).
  virtual std::string SaveText(TCustomRVData *RVData, int32_t ItemNo, int32_t LineWidth, bool Unicode) const {
    return {};
  }
  virtual void ApplyPaletteMode(TRVPaletteAction Action, bool ForceRecreateCopy, const void *LogPalette,
                                bool CopiesWanted) {}
  // Parses the kind's header extras from the rest of the header line (Cursor moves); false
  // on a malformed extra (fails the read).
  virtual bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) { return true; }
  // One data element (LineNo of LineCount; binary elements arrive as their bytes). May set
  // Name (the item's list text), ReadMode (rmBeforeBinary before a binary body) and
  // ReadState (rstSkip: skip the rest). False fails the read.
  virtual bool ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo,
                           int32_t LineCount, std::string &Name, TRVFReadMode &ReadMode, TRVFReadState &ReadState);
  // Writes the whole record (header, data lines). ParaNo: the number the writer passes;
  // ForceContinuation: the record must continue the previous paragraph.
  virtual void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                        bool ForceContinuation, TRVStoreSubRVData *Part) {}
  virtual void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) {}
  virtual void CollectRtfTables(TRVRtfSaveContext &Context) {}
  virtual void BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData);
  virtual void AfterMoveFromUndo(int32_t ItemNo, TCustomRVData *RVData) {}
  // The mouse over, pressed on and released over the item: Shift holds the keys and buttons
  // as the control reports them, X and Y are relative to the item's draw item, RVData is the
  // item's document. UpdateItemHint answers true when the item handled the move (and set the
  // cursor itself).
  virtual bool UpdateItemHint(uint32_t Shift, int32_t X, int32_t Y, TCustomRVData *RVData, int32_t ItemNo) {
    return false;
  }
  // A press and a release of mouse button Button (0 left, 1 right, 2 middle) on the item;
  // items that handle the mouse themselves override them.
  virtual void ItemMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t ItemNo,
                             TCustomRVData *RVData) {}
  virtual void ItemMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t ItemNo,
                           TCustomRVData *RVData) {}
  // Keyboard focus inside the item's sub-documents (tables): the next (previous) focusable
  // item after Document/ItemNo, which are updated; false at the item's end. ReleaseFocus lets
  // go of the focus held inside the item.
  virtual bool FocusNextItem(bool Backward, TCustomRVData *&Document, int32_t &ItemNo) { return false; }
  virtual void ReleaseFocus() {}
  // Whether the open in-place editor (an opaque handle of the control) belongs to this item.
  virtual bool OwnsInplaceEditor(const void *Editor) const { return false; }
  virtual void BeforeLoading(int32_t LoadFormat) {}
  virtual void AfterLoading(int32_t LoadFormat) {}
  virtual TCursor GetJumpCursor(const TRVStyle &Style) const;
  virtual void FocusControl() {}
  virtual void ExecuteJump(TCustomRVData *RVData) {}
  virtual void MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const;
  virtual void RenumberStyles(const TRVDeleteUnusedStylesData &Data);
  virtual TCustomRVData *GetSubDocument(int32_t &State) {
    State = 0;
    return nullptr;
  }
  virtual bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) { return false; }
  virtual bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const { return false; }
  virtual bool SetStrProperty(TRVItemStrProperty Prop, const std::string &Value);
  virtual bool GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const;
  virtual bool SetUnknownProperty(const std::string &Name, const std::string &Value) { return false; }
  virtual void UpdateAnimator(TCustomRVData *RVData) {}

  // One "name=value" line (split at the first "="; no "=": ignored).
  void ApplyExtraPropertyLine(std::string_view Line);

protected:
  // Writes the header line "%d %d %s %d %d %s %s" of a non-text record: StyleNo, DataCount,
  // the paragraph reference (-1 under ForceContinuation), ItemOptions (low 4 bits; under
  // ForceContinuation with rifContinuesPara set and the break flags cleared), ReadType, the
  // tag field and the header extras.
  void WriteRvfHeader(TStream &Stream, TCustomRVData *RVData, int32_t DataCount, int32_t ParaNoToWrite,
                      int32_t ReadType, bool ForceContinuation) const;
};

// A creator of one item class (the class's identity in the registry).
using TRVItemClass = std::unique_ptr<TCustomRVItemInfo> (*)(TCustomRVData *RVData);
template <class T>
std::unique_ptr<TCustomRVItemInfo> RVItemClassOf(TCustomRVData *RVData) {
  return std::make_unique<T>(RVData);
}

// Registers a class for a StyleNo below -9; the same class again is accepted, another class
// or a StyleNo of -9 or more raises ERichPaneError.
void RegisterItemClass(int32_t StyleNo, TRVItemClass ItemClass);
// A new item for StyleNo (StyleNo set), or null for an unknown negative kind.
std::unique_ptr<TCustomRVItemInfo> CreateItemForStyleNo(int32_t StyleNo, TCustomRVData *RVData);
// The class made for text items (StyleNo 0 or more).
extern TRVItemClass RVTextItemClass;
// A copy of Source made for RVData: same class, its properties, its tag (string tags
// copied), and, when CopyCheckpoint, a new unlinked checkpoint like Source's.
std::unique_ptr<TCustomRVItemInfo> CopyItem(const TCustomRVItemInfo &Source, TCustomRVData *RVData,
                                            bool CopyCheckpoint);
// A new unlinked checkpoint with Source's name, flags and tag.
std::unique_ptr<TRVCPInfo> DuplicateCheckpoint(const TRVCPInfo &Source);
// Copies Source's name, flags and tag into Dest (links untouched).
void CopyCheckpoint(TRVCPInfo &Dest, const TRVCPInfo &Source);

// Extra-property lines.
void WriteIntPropertyLine(TStream &Stream, TRVItemIntProperty Prop, int32_t Value);
void WriteStrPropertyLine(TStream &Stream, TRVItemStrProperty Prop, std::string_view Value);
TRVItemIntProperty FindIntPropertyName(std::string_view Name);
TRVItemStrProperty FindStrPropertyName(std::string_view Name);
const char *IntPropertyName(TRVItemIntProperty Prop);
// A value written as one RVF line: CR, LF and NUL (which would end the line early and
// desynchronise the record) become blanks.
std::string RVFSafeLine(std::string_view S);
const char *StrPropertyName(TRVItemStrProperty Prop);

// =========================================================================================
// Text items.

class TRVTextItemInfo : public TCustomRVItemInfo {
public:
  using TCustomRVItemInfo::TCustomRVItemInfo;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  // Refuses odd-length UTF-16 text.
  void BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe) override;
  // The optional quoted hint.
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  void MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const override;
  void RenumberStyles(const TRVDeleteUnusedStylesData &Data) override;
};

// True when Text may be the list text of Item: UTF-16 text (rifUnicode) has an even length.
bool IsValidItemText(const TCustomRVItemInfo &Item, std::string_view Text);

// =========================================================================================
// Non-text items.

class TRVNonTextItemInfo : public TCustomRVItemInfo {
public:
  using TCustomRVItemInfo::TCustomRVItemInfo;
  bool DeleteProtect = false;
  virtual int32_t GetHeight() const { return 0; }
  virtual int32_t GetWidth() const { return 0; }
  virtual int32_t GetDrawOffset() const { return 0; }
  virtual void SetDrawPosition(int32_t Left, int32_t Top, bool Move) {}
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) override;
  bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const override;
};

class TRVFullLineItemInfo : public TRVNonTextItemInfo {
public:
  using TRVNonTextItemInfo::TRVNonTextItemInfo;
  bool QueryTrait(TRVItemTrait Trait) const override;
};

class TRVRectItemInfo : public TRVNonTextItemInfo {
public:
  explicit TRVRectItemInfo(TCustomRVData *RVData);
  int32_t MinHeightOnPage = 0;
  uint8_t VAlign = 0;
  int32_t VShift = 0;
  bool VShiftAbs = false;
  int32_t Spacing = 1;
  virtual int32_t GetDescent() const { return Spacing; }
  int32_t GetBorderWidth() const override { return Spacing; }
  int32_t GetBorderHeight() const override { return Spacing; }
  std::string GetRvfHeaderExtras(TCustomRVData *RVData) const override; // VAlign
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) override;
  bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const override;

protected:
  // The selection frame (selected) and the current-item frame around the box at (X, Y) of
  // W x H, as pictures draw them.
  void PaintFrames(TCanvas &Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, TRVItemDrawStates State,
                   const TRVStyle &Style) const;
};

// The selection colour for a draw state (SelColor when focused, else InactiveSelColor).
TColor RVSelectionColor(const TRVStyle &Style, TRVItemDrawStates State);

// =========================================================================================
// Breaks and tabs.

class TRVBreakItemInfo : public TRVFullLineItemInfo {
public:
  explicit TRVBreakItemInfo(TCustomRVData *RVData);
  TRVBreakItemInfo(TCustomRVData *RVData, uint8_t ALineWidth, uint8_t AStyle, TColor AColor);
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  uint8_t LineWidth = 1;
  uint8_t Style = 0; // 0 line, 1 rectangle, 2 three-dimensional
  TColor Color = clNone;
  bool QueryTrait(TRVItemTrait Trait) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  void PaintFullWidth(int32_t Left, int32_t Right, int32_t Top, TCanvas &Canvas, TRVItemDrawStates State,
                      TRVStyle &Style) override;
  void Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode, TRVDrawLineInfo *DrawItem,
             TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  std::string GetRvfHeaderExtras(TCustomRVData *RVData) const override;
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  // No property lines are written for breaks.
  int32_t GetExtraPropertyCount() const override { return 0; }
  void WriteExtraProperties(TStream &) const override {}
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  std::string SaveText(TCustomRVData *RVData, int32_t ItemNo, int32_t LineWidth, bool Unicode) const override;
  void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) override;
  void CollectRtfTables(TRVRtfSaveContext &Context) override;

private:
  TColor RuleColor(const TRVStyle *Style) const;
};

// The three-dimensional frame of a break: Lines rings, TopLeft colour on the top and left.
void Draw3DFrame(TCanvas &Canvas, TRect R, TColor TopLeftColor, int32_t Lines, TColor BottomRightColor);

class TRVTabItemInfo : public TRVRectItemInfo {
public:
  explicit TRVTabItemInfo(TCustomRVData *RVData) : TRVRectItemInfo(RVData) { StyleNo = StyleNoTab; }
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  int32_t TextStyleNo = 0;
  std::string Leader; // set by the formatter; never stored
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t V) override { TextStyleNo = V; }
  bool QueryTrait(TRVItemTrait Trait) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  void MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool DryRun, TCanvas &Canvas,
                   TCustomRVData *RVData, const TRVDeviceScale *Scale, int32_t &XOffset, int32_t &Descent) override;
  void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &Style,
             TRVDrawLineInfo &DrawItem) override;
  void Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode, TRVDrawLineInfo *DrawItem,
             TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  // Shared by Paint and Print.
  void PaintTab(TCanvas &Canvas, int32_t X, int32_t Y, const TRVDrawLineInfo &DrawItem, TRVStyle &Style,
                TRVTextDrawStates TextState, TRVColorMode ColorMode, bool Printing, bool CanUseCustomPPI,
                bool SpecialCharacters, bool RTL);
  std::string GetRvfHeaderExtras(TCustomRVData *RVData) const override; // TextStyleNo
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  int32_t GetExtraPropertyCount() const override { return 0; }
  void WriteExtraProperties(TStream &) const override {}
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  std::string SaveText(TCustomRVData *RVData, int32_t ItemNo, int32_t LineWidth, bool Unicode) const override;
  void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) override;
  void MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const override;
  void RenumberStyles(const TRVDeleteUnusedStylesData &Data) override;
};

// =========================================================================================
// Pictures.

// Plays an animated picture inside a formatted document (optional; pictures are still
// without one).
class TRVAnimator {
public:
  virtual ~TRVAnimator() = default;
  virtual void Draw(TCanvas &Canvas, int32_t X, int32_t Y) = 0;
  // Binds the animator to the item it plays and the document that holds the item now (null:
  // not known yet).
  virtual void Update(TCustomRVItemInfo &Item, TCustomRVData *Document) {}
  // Back to the first frame.
  virtual void Reset() {}
};

// Creates or updates the animator of a picture item in a document that allows animation;
// leaves it null for pictures that do not move. Null: pictures stay still.
using TRVAnimatorHook = void (*)(TCustomRVItemInfo &Item, TGraphic &Image, TCustomRVData &Document,
                                 std::unique_ptr<TRVAnimator> &Animator);
extern TRVAnimatorHook RVAnimatorHook;

class TRVGraphicItemInfo : public TRVRectItemInfo {
public:
  explicit TRVGraphicItemInfo(TCustomRVData *RVData);
  // StyleNo -3, the image owned, VAlign as given, Spacing 0.
  TRVGraphicItemInfo(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage, uint8_t AVAlign);
  ~TRVGraphicItemInfo() override;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  static std::unique_ptr<TRVGraphicItemInfo> CreateWithImage(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage,
                                                             uint8_t AVAlign);

  std::unique_ptr<TRVAnimator> Animator;
  std::unique_ptr<TGraphic> Image;
  std::unique_ptr<TGraphic> ImageCopy;
  int32_t ImageWidth = 0;  // stretch width; 0 or less = the picture's own
  int32_t ImageHeight = 0; // stretch height
  int32_t Interval = 0;
  bool NoHTMLImageSize = false;
  std::string Alt;
  std::string ImageFileName;
  // Transparency settings of a TBitmap image, as stored ("transparent", "tmode", "tcolor");
  // answered only while the image is a TBitmap.
  bool BitmapTransparent = false;
  uint8_t TransparentMode = 0; // 0 automatic, 1 fixed
  TColor TransparentColor = 0;

  TGraphic *GetImage() const override { return Image.get(); }
  int32_t GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData) override;
  bool QueryTrait(TRVItemTrait Trait) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &Style,
             TRVDrawLineInfo &DrawItem) override;
  bool PrintToBitmap(TBitmap &Bitmap, bool Preview, TRVColorMode ColorMode, int32_t PartIndex,
                     TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) override;
  void Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode, TRVDrawLineInfo *DrawItem,
             TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  // The stretched size when > 0, else the picture's own (clamped).
  int32_t GetImageWidth(const TRVStyle *Style) const override;
  int32_t GetImageHeight(const TRVStyle *Style) const override;
  std::unique_ptr<TRVDrawLineInfo> CreatePrintInfo(TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  int32_t GetHeight() const override { return GetImageHeight(nullptr) + 2 * Spacing; }
  int32_t GetWidth() const override { return GetImageWidth(nullptr) + 2 * Spacing; }
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) override;
  bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const override;
  bool SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) override;
  bool GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  void TakeAnimator(TCustomRVItemInfo &Source);
  // A document that allows animation gets an animator through the hook (a new one is handed
  // to the document's root); elsewhere the animator is freed. Null: nothing changes.
  void UpdateAnimator(TCustomRVData *RVData) override;
  bool ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo, int32_t LineCount,
                   std::string &Name, TRVFReadMode &ReadMode, TRVFReadState &ReadState) override;
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  void BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) override;
  // The picture as an RTF picture group (WriteRtfPicture).
  void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) override;

private:
  bool IsBitmapImage() const;
};

class TRVHotGraphicItemInfo : public TRVGraphicItemInfo {
public:
  explicit TRVHotGraphicItemInfo(TCustomRVData *RVData);
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  // StyleNo -10.
  static std::unique_ptr<TRVHotGraphicItemInfo> CreateWithImage(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage,
                                                                uint8_t AVAlign);
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
};

// =========================================================================================
// Image-list items.

class TRVBulletItemInfo : public TRVRectItemInfo {
public:
  explicit TRVBulletItemInfo(TCustomRVData *RVData) : TRVRectItemInfo(RVData) { StyleNo = StyleNoBullet; }
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  TCustomImageList *ImageList = nullptr; // not owned
  int32_t ImageIndex = 0;
  bool NoHTMLImageSize = false;
  std::string Alt;
  virtual int32_t GetImageIndex(bool Hot) const { return ImageIndex; }
  int32_t GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData) override;
  bool QueryTrait(TRVItemTrait Trait) const override;
  void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &Style,
             TRVDrawLineInfo &DrawItem) override;
  bool PrintToBitmap(TBitmap &Bitmap, bool Preview, TRVColorMode ColorMode, int32_t PartIndex,
                     TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) override;
  int32_t GetImageWidth(const TRVStyle *Style) const override;
  int32_t GetImageHeight(const TRVStyle *Style) const override;
  int32_t GetHeight() const override { return GetImageHeight(nullptr) + 2 * Spacing; }
  int32_t GetWidth() const override { return GetImageWidth(nullptr) + 2 * Spacing; }
  std::string GetRvfHeaderExtras(TCustomRVData *RVData) const override;
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  bool ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo, int32_t LineCount,
                   std::string &Name, TRVFReadMode &ReadMode, TRVFReadState &ReadState) override;
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  // Image ImageIndex (never the hot one) as an RTF picture (WriteRtfImageListImage).
  void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) override;
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) override;
  bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const override;
  bool SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) override;
  bool GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;

protected:
  // Checks Index against the list: warning 8; 0 under rvfoConvLargeImageIdxToZero, else false.
  static bool CheckImageIndex(TCustomRVData *RVData, const TCustomImageList *List, int32_t &Index);
};

class TRVHotspotItemInfo : public TRVBulletItemInfo {
public:
  explicit TRVHotspotItemInfo(TCustomRVData *RVData) : TRVBulletItemInfo(RVData) { StyleNo = StyleNoHotspot; }
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  int32_t HotImageIndex = 0;
  int32_t GetImageIndex(bool Hot) const override { return Hot ? HotImageIndex : ImageIndex; }
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  std::string GetRvfHeaderExtras(TCustomRVData *RVData) const override;
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  // The name line only: a hotspot's properties (its hint too) are not stored.
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
};

// =========================================================================================
// Controls.

class TRVControlItemInfo : public TRVRectItemInfo {
public:
  explicit TRVControlItemInfo(TCustomRVData *RVData);
  ~TRVControlItemInfo() override;
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;
  bool Resizable = false;
  bool Visible = true;
  std::unique_ptr<TControl> Control;
  int32_t PercentWidth = 0; // 1..100: the width follows that share of the available width

  // Takes Control into the item: hidden and parented to the document's parent control.
  void SetControl(std::unique_ptr<TControl> AControl, TCustomRVData *RVData);
  int32_t GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData) override;
  bool QueryTrait(TRVItemTrait Trait) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &Style,
             TRVDrawLineInfo &DrawItem) override;
  bool PrintToBitmap(TBitmap &Bitmap, bool Preview, TRVColorMode ColorMode, int32_t PartIndex,
                     TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) override;
  // The control's size (clamped).
  int32_t GetImageWidth(const TRVStyle *Style) const override;
  int32_t GetImageHeight(const TRVStyle *Style) const override;
  std::unique_ptr<TRVDrawLineInfo> CreatePrintInfo(TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  void BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe) override;
  void MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool DryRun, TCanvas &Canvas,
                   TCustomRVData *RVData, const TRVDeviceScale *Scale, int32_t &XOffset, int32_t &Descent) override;
  int32_t GetHeight() const override { return GetImageHeight(nullptr) + 2 * Spacing; }
  int32_t GetWidth() const override { return GetImageWidth(nullptr) + 2 * Spacing; }
  void SetDrawPosition(int32_t Left, int32_t Top, bool Move) override;
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) override;
  bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  bool OwnsControl(const TControl *AControl) const override { return AControl && AControl == Control.get(); }
  std::string SaveText(TCustomRVData *RVData, int32_t ItemNo, int32_t LineWidth, bool Unicode) const override;
  void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) override;
  bool ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo, int32_t LineCount,
                   std::string &Name, TRVFReadMode &ReadMode, TRVFReadState &ReadState) override;
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  void BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) override;
  void AfterMoveFromUndo(int32_t ItemNo, TCustomRVData *RVData) override;
  void FocusControl() override;

private:
  std::string FClassName; // the class line of the record being read
};

// The control's vertical position kept in its Tag, clamped to -10000..10000 into Top.
int32_t ClampControlTag(int32_t Tag);
void ApplyControlTag(TControl &Control);
// Class names that are never created from documents, whatever is registered (an embedded
// OLE object would run foreign code).
bool IsForbiddenControlClass(std::string_view ClassName);
