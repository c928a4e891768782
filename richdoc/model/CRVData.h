#pragma once
// The document: an ordered list of items with their paragraph structure, a chain of named
// checkpoints and per-item tags; reading and writing RVF; maintenance (merging, unused
// styles, list markers); plain-text export. Settings that belong to the viewer are asked of
// the root document through virtual operations that the formatted and viewer documents
// override; a plain TCustomRVData is its own root.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Colors.h"
#include "platform/gfx/Geometry.h"
#include "richdoc/model/RVTypes.h"

class TStream;
class TBitmap;
class TCanvas;
class TGraphic;
class TControl;
class TCustomImageList;
class TStringList;
class TRVStyle;
class TRVIntegerList;
class TCustomRVItemInfo;
class TRVTextItemInfo;
class TRVMarkerItemInfo;
class TRVMarkerList;
class TRVDeleteUnusedStylesData;
class TRVStoreSubRVData;
class TCustomRVData;
class TRVStyleBlockCache;
class TRVAnimator;
enum TRVItemIntProperty : uint8_t;
enum TRVItemStrProperty : uint8_t;

// ---- special record kinds of RVF (item kinds are in RVTypes.h) ----
inline constexpr int32_t StyleNoCheckpoint = -2;
inline constexpr int32_t StyleNoBackground = -7;
inline constexpr int32_t StyleNoVersion = -8;

// ---- document options (TRVOptions, bit n = member n) ----
using TRVOptions = uint32_t;
inline constexpr TRVOptions rvoAllowSelection = 1u << 0;
inline constexpr TRVOptions rvoSingleClick = 1u << 1;
inline constexpr TRVOptions rvoScrollToEnd = 1u << 2;
inline constexpr TRVOptions rvoClientTextWidth = 1u << 3;
inline constexpr TRVOptions rvoShowCheckpoints = 1u << 4;
inline constexpr TRVOptions rvoShowPageBreaks = 1u << 5;
inline constexpr TRVOptions rvoShowSpecialCharacters = 1u << 6;
inline constexpr TRVOptions rvoTagsArePChars = 1u << 7;
inline constexpr TRVOptions rvoAutoCopyText = 1u << 8;
inline constexpr TRVOptions rvoAutoCopyUnicodeText = 1u << 9;
inline constexpr TRVOptions rvoAutoCopyRVF = 1u << 10;
inline constexpr TRVOptions rvoAutoCopyImage = 1u << 11;
inline constexpr TRVOptions rvoAutoCopyRTF = 1u << 12;
inline constexpr TRVOptions rvoFormatInvalidate = 1u << 13;
inline constexpr TRVOptions rvoDblClickSelectsWord = 1u << 14;
inline constexpr TRVOptions rvoRClickDeselects = 1u << 15;
inline constexpr TRVOptions rvoDisallowDrag = 1u << 16;
inline constexpr TRVOptions rvoShowItemHints = 1u << 17;
inline constexpr TRVOptions rvoFastFormatting = 1u << 18;

// RTF options (TRVRTFOptions), one byte.
using TRVRTFOptions = uint8_t;

// ---- RVF options (TRVFOptions, 16 bits) ----
using TRVFOptions = uint16_t;
inline constexpr TRVFOptions rvfoSavePicturesBody = 1u << 0;
inline constexpr TRVFOptions rvfoSaveControlsBody = 1u << 1;
inline constexpr TRVFOptions rvfoIgnoreUnknownPicFmt = 1u << 2;
inline constexpr TRVFOptions rvfoIgnoreUnknownCtrls = 1u << 3;
inline constexpr TRVFOptions rvfoConvUnknownStylesToZero = 1u << 4;
inline constexpr TRVFOptions rvfoConvLargeImageIdxToZero = 1u << 5;
inline constexpr TRVFOptions rvfoSaveBinary = 1u << 6;
inline constexpr TRVFOptions rvfoUseStyleNames = 1u << 7;
inline constexpr TRVFOptions rvfoSaveBack = 1u << 8;
inline constexpr TRVFOptions rvfoLoadBack = 1u << 9;
inline constexpr TRVFOptions rvfoSaveTextStyles = 1u << 10;
inline constexpr TRVFOptions rvfoSaveParaStyles = 1u << 11;
inline constexpr TRVFOptions rvfoSaveLayout = 1u << 12;
inline constexpr TRVFOptions rvfoLoadLayout = 1u << 13;
inline constexpr TRVFOptions rvfoSaveDocProperties = 1u << 14;
inline constexpr TRVFOptions rvfoLoadDocProperties = 1u << 15;
// The viewer's default RVF options (49219).
inline constexpr TRVFOptions RVFOptionsViewerDefault = 0xC043;

// ---- RVF warnings (TRVFWarningFlags), gathered per read ----
using TRVFWarnings = uint8_t;
inline constexpr TRVFWarnings rvfwUnknownPictureClass = 0x01;
inline constexpr TRVFWarnings rvfwUnknownControlClass = 0x02;
inline constexpr TRVFWarnings rvfwBadStyleNumber = 0x04;
inline constexpr TRVFWarnings rvfwBadImageIndex = 0x08;
inline constexpr TRVFWarnings rvfwTextToUnicode = 0x10;
inline constexpr TRVFWarnings rvfwTextFromUnicode = 0x20;
inline constexpr TRVFWarnings rvfwPictureReplaced = 0x40;
inline constexpr TRVFWarnings rvfwStyleBlockError = 0x80;

// How the data elements of a record are encoded.
enum TRVFBodyType : uint8_t { rvfbtText = 0, rvfbtNoBody = 1, rvfbtBinary = 2, rvfbtUnicodeHex = 3 };

// Kinds of document-data records (-9).
enum TRVFDocDataKind : uint8_t {
  dkTextStyles = 1,
  dkParaStyles = 2,
  dkLayout = 3,
  dkListStyles = 4,
  dkDocProperties = 5,
  dkMarkerState = 6
};

// Palette treatment of pictures (palettes are no-ops on this platform; kept for the items).
enum TRVPaletteAction : uint8_t {
  rvpaDoNothing = 0,
  rvpaAssignPalette = 1,
  rvpaCreateCopies = 2,
  rvpaCreateCopiesEx = 3
};

struct TRVDeviceScale;

// Background picture placement.
enum TBackgroundStyle : uint8_t {
  bsNoBitmap = 0,
  bsStretched = 1,
  bsTiled = 2,
  bsTiledAndScrolled = 3,
  bsCentered = 4,
  bsTopLeft = 5,
  bsTopRight = 6,
  bsBottomLeft = 7,
  bsBottomRight = 8
};

// ---- document state bits (StateFlags) used here ----
inline constexpr uint32_t dsClearing = 0x80;
inline constexpr uint32_t dsLoadingData = 0x20000;
// Viewer flag: the viewer's own document (decides which RVF blocks are written).
inline constexpr uint32_t rvflRoot = 0x100;

// Nesting budget of RVF inside RVF (table cells, control blobs): a read nested deeper fails.
inline constexpr int RVFMaxNestingDepth = 32;

// Margins and text widths stored with a document (the layout block of RVF).
struct TRVLayoutInfo {
  int32_t LeftMargin = 0;
  int32_t RightMargin = 0;
  int32_t TopMargin = 0;
  int32_t BottomMargin = 0;
  int32_t MinTextWidth = 0;
  int32_t MaxTextWidth = 0;
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  // Extension (written only when one of the two flags is set).
  int32_t FirstParaContinued = 0;
  int32_t LastParaContinued = 0;
  int32_t FirstMarkerListNo = -1;
  int32_t FirstMarkerLevel = 0;
  // Set by a read that applied a layout block.
  bool LayoutLoaded = false;
};

// The part of a document background that RVF stores: the style and the picture (always a
// bitmap when read). The formatted documents' background builds on this.
class TRVBackground {
public:
  TRVBackground();
  virtual ~TRVBackground();
  TBackgroundStyle Style = bsNoBitmap;
  std::unique_ptr<TBitmap> Bitmap; // null or empty: no picture
  // The picture prepared for a palette; drawing uses it when present.
  std::unique_ptr<TBitmap> PaletteCopy;
  bool HasPicture() const;
  TBitmap *GetImage() const { return Bitmap.get(); }
  // Frees the picture and its palette copy.
  void FreeImages();
  // The background takes a copy of Picture (its pixels; null or empty: no picture), then
  // prepares it for Document's palette. Nothing when Picture is the background's own.
  void AssignImage(const TGraphic *Picture, TCustomRVData *Document, bool Copy);
  // Drops the palette copy, then, with a palette and a picture, makes a new copy for the
  // copying actions. Pixels of 32 bits carry no palette, so the copy holds the same pixels
  // and assigning a palette leaves the picture as it is.
  void ApplyPalette(TRVPaletteAction Action, const void *LogPalette);

  // No picture style and no picture.
  bool IsEmpty() const;
  // A picture style and a picture that is not empty.
  bool HasImage() const;
  // Parts of the area stay uncovered: a picture that may be transparent or a placement that
  // does not cover the area.
  bool LeavesGaps() const;
  // The picture does not move with the content (the whole window repaints on scrolling).
  bool StaysFixedOnScroll() const;
  // Paints the background of an area (AreaLeft, AreaTop, AreaWidth x AreaHeight, canvas
  // coordinates) inside DrawRect. With Clip the canvas is clipped to DrawRect and its origin
  // moved there for the call; without, the canvas origin must already be DrawRect's top-left.
  // Color clNone fills nothing.
  void Draw(TCanvas &Canvas, const TRect &DrawRect, bool Clip, TColor Color, int32_t AreaHeight, int32_t AreaWidth,
            int32_t AreaTop, int32_t AreaLeft, int32_t ScrollY, int32_t ScrollX) const;
  // Paints the background of AreaRect inside DrawRect (device coordinates of a printer canvas):
  // the picture's size converted from screen to device pixels, tiles aligned to the area (no
  // scrolling on paper). Color clNone fills nothing.
  void DrawForPrinting(TCanvas &Canvas, const TRect &DrawRect, TColor Color, const TRVDeviceScale &Scale,
                       const TRect &AreaRect) const;
};

// The printing form of a background for any picture (tables and cells keep theirs apart).
void DrawBackgroundForPrinting(TCanvas &Canvas, const TRect &DrawRect, TGraphic *Picture, TBackgroundStyle Style,
                               TColor Color, const TRVDeviceScale &Scale, const TRect &AreaRect);

// A checkpoint: a named anchor standing before an item (OwnerItem), or pending (attached to
// the next appended item; pending at the end of the document it is the end checkpoint).
// A linked checkpoint is owned by its item (TCustomRVItemInfo::Checkpoint), the pending one
// by the document (TCustomRVData::PendingCP); CPNext/CPPrev chain them in item order.
class TRVCPInfo {
public:
  std::string Name;
  TRVCPInfo *CPNext = nullptr;
  TRVCPInfo *CPPrev = nullptr;
  bool RaiseEvent = false;
  bool PersistFlag = false;
  TCustomRVItemInfo *OwnerItem = nullptr;
  int32_t CachedItemNo = -1;
  TRVTag Tag;
};

// One entry of the item list: the stored text (text items) or the item's name (others), and
// the item, owned.
struct TRVItemListEntry {
  std::string Text;
  std::unique_ptr<TCustomRVItemInfo> Item;
  TRVItemListEntry();
  TRVItemListEntry(std::string AText, std::unique_ptr<TCustomRVItemInfo> AItem);
  TRVItemListEntry(TRVItemListEntry &&) noexcept;
  TRVItemListEntry &operator=(TRVItemListEntry &&) noexcept;
  ~TRVItemListEntry();
};

// The document's item list (text + owned item per entry).
class TRVItemList {
public:
  TRVItemList();
  ~TRVItemList();
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  TCustomRVItemInfo *Objects(int32_t I) const { return FEntries[static_cast<size_t>(I)].Item.get(); }
  const std::string &Strings(int32_t I) const { return FEntries[static_cast<size_t>(I)].Text; }
  std::string &Strings(int32_t I) { return FEntries[static_cast<size_t>(I)].Text; }
  TRVItemListEntry &Entry(int32_t I) { return FEntries[static_cast<size_t>(I)]; }
  void Add(std::string Text, std::unique_ptr<TCustomRVItemInfo> Item);
  void Insert(int32_t I, std::string Text, std::unique_ptr<TCustomRVItemInfo> Item);
  // Removes entries [I, I+N) (their items, when still present, are freed).
  void Delete(int32_t I, int32_t N = 1);
  // Takes the item out of entry I (the entry stays, holding null).
  std::unique_ptr<TCustomRVItemInfo> Release(int32_t I);
  void Clear();
  // Room for N entries in all, so that a long load does not move the list as it grows.
  void Reserve(int32_t N) { FEntries.reserve(static_cast<size_t>(std::max(N, 0))); }
  // Gives back room reserved beyond twice the entries held.
  void Trim() {
    if (FEntries.capacity() > 2 * FEntries.size() + 16) FEntries.shrink_to_fit();
  }

private:
  std::vector<TRVItemListEntry> FEntries;
};

// Where a document sits inside its parent (a table cell's position); compared by
// ComparePositions when two positions fall inside the same item.
class TRVSubDocLocation {
public:
  virtual ~TRVSubDocLocation() = default;
  // Negative, zero or positive as this location lies before, at or after Other.
  virtual int32_t Compare(const TRVSubDocLocation &Other) const = 0;
};

// The RTF reader's entry, registered by the RTF reader when it is linked in. It imports the
// stream into the document and returns the RTF reader's result code.
using TRVRtfImportFunc = std::function<int32_t(TCustomRVData &Document, TStream &Stream)>;
void RegisterRtfImport(TRVRtfImportFunc Func);
// Result of ImportRtf when no RTF reader can be used.
inline constexpr int32_t rtf_ec_NoReader = 6;

// Callback of ForEachItem: (viewer, document, index, continue, data).
using TRVEnumItemsProc =
    std::function<void(void *Viewer, TCustomRVData &Document, int32_t ItemNo, bool &Continue, void *Data)>;

class TCustomRVData {
public:
  TCustomRVData();
  virtual ~TCustomRVData();
  TCustomRVData(const TCustomRVData &) = delete;
  TCustomRVData &operator=(const TCustomRVData &) = delete;

  // ---- fields ----
  int32_t FirstJumpNo = 0;
  bool AddParaMode = true;
  TRVCPInfo *CPHead = nullptr;
  TRVCPInfo *CPTail = nullptr;
  std::unique_ptr<TRVCPInfo> PendingCP;
  int32_t CPCount = 0;
  uint32_t StateFlags = 0;
  // The item list (another document's when SharesItemList).
  TRVItemList &ItemList() { return *FItemList; }
  const TRVItemList &ItemList() const { return *FItemList; }

  // ---- settings of the root (a plain document answers its own) ----
  virtual TRVOptions GetOptions();
  virtual void SetOptions(TRVOptions Value);
  virtual TRVFOptions GetRVFOptions();
  virtual void SetRVFOptions(TRVFOptions Value);
  virtual TRVRTFOptions GetRTFOptions();
  virtual void SetRTFOptions(TRVRTFOptions Value);
  virtual TRVFWarnings GetRvfWarnings();
  virtual void SetRvfWarnings(TRVFWarnings Value);
  virtual TRVFReaderStyleMode GetRVFTextStylesReadMode();
  virtual TRVFReaderStyleMode GetRVFParaStylesReadMode();
  // Frees one item (null ignored): a marker leaves the marker list, its checkpoint is
  // unlinked and freed.
  virtual void FreeItem(std::unique_ptr<TCustomRVItemInfo> Item, bool Clearing);
  virtual uint32_t GetFlags() = 0;
  virtual void SetFlags(uint32_t Value) = 0;

  // ---- document chain ----
  virtual TCustomRVData *GetEditingDocument() { return this; }
  virtual TCustomRVData *GetSourceDocument() { return this; }
  // The style sheet: asked of the parent; the root answers its own (null for none).
  virtual TRVStyle *GetRVStyle();
  virtual TCustomRVData *GetParentDocument() { return nullptr; }
  virtual TCustomRVData *GetRootDocument() { return this; }
  virtual TCustomRVData *GetOuterParentDocument() { return nullptr; }
  virtual TCustomRVData *GetOuterRootDocument() { return this; }

  // ---- palette and reading order ----
  virtual void *GetPaletteHandle();
  virtual const void *GetLogPalette();
  virtual TRVPaletteAction GetDoInPaletteMode();
  virtual TRVBiDiMode GetBiDiMode();

  // ---- events ----
  // Lets the viewer supply an item's exported text in SaveFormat (TRVSaveFormat: 0 plain
  // text, 2 RTF); true when it did.
  virtual bool FireSaveItemToFile(const std::string &Path, TCustomRVData &Document, int32_t ItemNo, int32_t SaveFormat,
                                  bool Unicode, std::string &Text);
  virtual void FireItemAction(int32_t ItemAction, TCustomRVItemInfo *Item, std::string &Text, TCustomRVData *Document) {
  }
  // Lets the viewer give an embedded control's text in SaveFormat (0 plain text, 2 RTF).
  virtual bool FireSaveComponentToFile(TCustomRVData &Document, TControl *Control, int32_t SaveFormat, bool Unicode,
                                       std::string &Text);
  // While printing: the printing component's image of an embedded control (null: the
  // control is captured instead).
  virtual std::unique_ptr<TBitmap> FirePrintComponent(TControl &Control);
  // A picture named by its location (a file name or an address in an imported document) with
  // the size it is wanted at (0: its own): the viewer's answer, null without one. Invalid
  // tells a graphic that stands for a missing picture.
  virtual std::unique_ptr<TGraphic> ImportPicture(const std::string &Location, int32_t Width, int32_t Height,
                                                  bool &Invalid);
  // The hooks of an HTML export, asked of the outer root: extra HTML for an area, and where a
  // picture is saved (item ItemNo of Document; a graphic of any export). DoDefault comes back
  // true when the export is to save the picture itself. This system writes no HTML, so only
  // callers of their own reach them.
  virtual void SaveHTMLExtra(int32_t Area, int32_t CSSVersion, std::string &HTMLCode);
  virtual void HTMLSaveImage(TCustomRVData &Document, int32_t ItemNo, const std::string &Path, TColor BackgroundColor,
                             std::string &Location, bool &DoDefault);
  virtual void SaveImage2(TGraphic *Graphic, int32_t SaveFormat, const std::string &Path,
                          const std::string &ImagePrefix, int32_t &ImageSaveNo, std::string &Location, bool &DoDefault);

  // ---- late-bound operations ----
  virtual bool SharesItemList() { return false; }
  virtual std::string GetJumpUrl(int32_t /*ItemNo*/) { return {}; }
  virtual std::string GetDelimiters();
  virtual void GetSelectionBounds(int32_t Scope, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs,
                                  TRVStoreSubRVData *&StartPart, TRVStoreSubRVData *&EndPart);
  // The RTF reader's settings object (null: RTF cannot be read).
  virtual void *GetRTFReadProperties();
  // Style blocks met before, which the RVF reader takes instead of parsing them again (null:
  // every block is parsed).
  virtual TRVStyleBlockCache *GetStyleBlockCache() { return nullptr; }
  // The three style maps the RVF reader fills (old number -> new number).
  virtual void GetStyleMaps(std::unique_ptr<TRVIntegerList> *&TextMap, std::unique_ptr<TRVIntegerList> *&ParaMap,
                            std::unique_ptr<TRVIntegerList> *&ListMap);
  // Frees the maps: the root's own operation; a sub-document does nothing.
  virtual void FreeStyleMaps();
  virtual bool AllowsPageBreaks() { return true; }
  virtual void DestroyMarkerList();
  virtual void AfterDeleteUnusedStyles(TRVDeleteUnusedStylesData & /*Data*/) {}
  virtual TControl *GetParentControl();
  virtual void GetParentInfo(int32_t &ItemNo, const TRVSubDocLocation *&Location) {
    ItemNo = -1;
    Location = nullptr;
  }
  virtual TCustomRVData *GetChosenDocument() { return nullptr; }
  virtual TCustomRVItemInfo *GetChosenItem() { return nullptr; }
  virtual void ClearDocument();
  virtual void DeleteItems(int32_t First, int32_t Count);
  virtual bool IsProgressWanted();
  virtual void DoProgress(int32_t Operation, int32_t Stage, int32_t Percent);
  virtual void GetItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &Hint, bool Default);
  // Application requests made while reading RVF.
  virtual std::unique_ptr<TGraphic> RVFPictureNeeded(const std::string &ItemName, const TRVTag &Tag);
  virtual void ControlAction(int32_t ControlActionCode, int32_t ItemNo, TControl *Control) {}
  virtual std::unique_ptr<TControl> RVFControlNeeded(const std::string &ItemName, const TRVTag &Tag);
  virtual TCustomImageList *RVFImageListNeeded(int32_t ImageListTag);
  // Inserts the first item of an RVF read at Index (then advanced past it); NewListNo is
  // the list-style number the item's list was given here (-1: none).
  virtual bool InsertReadItem(int32_t &Index, std::string &Text, int32_t &NewListNo,
                              std::unique_ptr<TCustomRVItemInfo> &Item);
  virtual void MarkStylesInUse(TRVDeleteUnusedStylesData &Data);
  // The marker list of the document tree; the outer root owns it (made on demand when Create).
  virtual TRVMarkerList *GetMarkerList(bool Create);
  virtual TRVMarkerList *GetPrevMarkerList() { return nullptr; }
  virtual void EnsureEditingDocument() {}
  virtual TStringList *GetDocProperties() { return nullptr; }
  // ---- animated pictures: the outer root answers (a viewer's document); none without one ----
  virtual bool AllowAnimation();
  // A picture item made a new animator; the root keeps it in its list while it lives.
  virtual void InsertAnimator(TRVAnimator &Animator);
  // Every animator back to its first frame.
  virtual void ResetAnimation();

  // ---- item access (0-based; unchecked unless said) ----
  int32_t ItemCount() const { return FItemList->Count(); }
  TCustomRVItemInfo *ItemAt(int32_t I) const { return FItemList->Objects(I); }
  int32_t IndexOfItem(const TCustomRVItemInfo *Item) const;
  const std::string &ItemRawText(int32_t I) const { return FItemList->Strings(I); }
  int32_t ItemStyleNo(int32_t I) { return ResolveStyleNo(ItemAt(I)); }
  int32_t ResolveStyleNo(const TCustomRVItemInfo *Item);
  int32_t ItemParaNo(int32_t I) const;
  const TRVTag &ItemTag(int32_t I) const;
  TRVItemFlags ItemFlags(int32_t I) const;
  TRVCPInfo *ItemCheckpoint(int32_t I) const;
  bool ItemStartsLine(int32_t I) const;
  bool ItemStartsParagraph(int32_t I) const;
  // Raise "Item index is out of bounds" outside 0..count-1.
  bool ItemHasPageBreak(int32_t I) const;
  void SetItemPageBreak(int32_t I, bool Value);
  int32_t ItemLength(int32_t I) const;
  int32_t ItemStartOffset(int32_t I) const;
  int32_t ItemEndOffset(int32_t I) const;
  int32_t NextCharPos(std::string_view Text, int32_t I, int32_t Offset) const;
  int32_t PrevCharPos(std::string_view Text, int32_t I, int32_t Offset) const;
  void ClampItemIndex(int32_t &I) const;
  int32_t ParagraphStartOf(int32_t I) const;
  int32_t LineStartOf(int32_t I) const;
  void ExpandToWholeParagraphs(int32_t First, int32_t Last, int32_t &NewFirst, int32_t &NewLast) const;
  void ExpandToWholeLines(int32_t First, int32_t Last, int32_t &NewFirst, int32_t &NewLast) const;
  int32_t IndexOfControl(const TControl *Control) const;
  bool GetItemIntProperty(int32_t I, TRVItemIntProperty Prop, int32_t &Value) const;
  bool GetItemStrProperty(int32_t I, TRVItemStrProperty Prop, std::string &Value) const;
  // True when item I is a T, else ERichPaneError "Can't get or set this kind of information
  // for this item" (use with RVItem.h included).
  template <class T>
  bool CheckItemClass(int32_t I) const {
    if (!dynamic_cast<const T *>(ItemAt(I))) RaiseItemClassError();
    return true;
  }
  bool GetCheckpointInfo(const TRVCPInfo *CP, TRVTag &Tag, std::string &Name, bool &RaiseEvent) const;
  TRVBiDiMode ItemBiDiMode(int32_t I);
  TRVBiDiMode ParaBiDiMode(int32_t ParaNo);
  TRVCodePage StyleCodePage(int32_t StyleNo);
  TRVCodePage DefaultCodePage();
  uint32_t StyleLocaleId(int32_t StyleNo);
  bool IsDelimiterAt(std::string_view Text, int32_t Pos, bool Unicode);
  std::u16string GetItemTextW(int32_t I);
  std::string GetItemTextA(int32_t I);
  // True when the tags of the document tree are strings (the root's rvoTagsArePChars).
  bool TagsArePChars() { return (GetOptions() & rvoTagsArePChars) != 0; }
  // True when text style StyleNo (resolved, fallback for out-of-range) holds UTF-16 text.
  bool IsUnicodeStyle(int32_t StyleNo);
  void BeepIfAllowed();
  // The system beep (set by the user interface; nothing by default).
  static std::function<void()> BeepHook;
  static void ReplaceNulChars(std::string &Text);
  static void ReplaceAllSubstrings(std::string &S, std::string_view Find, std::string_view Replacement);
  // Graphic classes (by class name) that an HTML export saves in their own format instead of
  // converting them: each is listed once, for the life of the program.
  static void RegisterHtmlGraphicClass(std::string_view ClassName);
  static std::vector<std::string> HtmlGraphicClasses();
  // 1 for the selection, 0 for the whole document.
  static int32_t GetSaveScope(bool SelectionOnly) { return SelectionOnly ? 1 : 0; }

  // ---- appending ----
  void AddItem(std::string Text, std::unique_ptr<TCustomRVItemInfo> Item);
  void AppendItemAsIs(std::string Text, std::unique_ptr<TCustomRVItemInfo> Item);
  int32_t AddCheckpoint(const std::string &Name, bool RaiseEvent, const TRVTag &Tag);
  void AddTextRaw(std::string Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo);
  void AddTextConverted(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo);
  void AddTextExpanded(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo);
  void AddTextExpandedConverted(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo);
  void AddTextItem(std::string_view Text, int32_t StyleNo, int32_t ParaNo);
  void ExpandTabs(std::string_view Text, int32_t StyleNo, std::string &Result, bool UnicodeWithoutStyleSheet);
  bool AddTextBlock(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNoNext, int32_t ParaNoFirst);
  bool AddTextBlockConverted(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNoNext,
                             int32_t ParaNoFirst);
  void AddBreakEx(uint8_t Width, uint8_t Style, TColor Color, const TRVTag &Tag);
  void AddDefaultBreak(const TRVTag &Tag);
  void SetAddParaMode(bool Value) { AddParaMode = Value; }

  // ---- removing ----
  void DeleteItemAt(int32_t I, bool Clearing);
  void ShareItemList(TCustomRVData &Other);
  void ShareViewerItemList(TCustomRVData &ViewerDocument);

  // ---- checkpoints ----
  void LinkPendingCP(TCustomRVItemInfo &Item, TRVCPInfo *&PrevCP, std::unique_ptr<TRVCPInfo> &Pending);
  void UnlinkCP(TRVCPInfo *CP, bool Decrement);
  // Unlinks (optionally) and frees the checkpoint owned by Owner.
  void FreeCP(std::unique_ptr<TRVCPInfo> &CP, bool Unlink, bool Decrement);
  void UpdateCPItemNos();
  TRVCPInfo *FindCPBefore(int32_t Index);
  void InsertCPSorted(TRVCPInfo *CP, int32_t Index);

  // ---- items as a whole ----
  void RefreshItemPalettes();
  void NotifyItemsBeforeInsert(TCustomRVData *Document, bool Safe);
  // The "Data" property of table cells: int32 N + N bytes of RVF.
  void ReadData(TStream &Stream);
  void WriteData(TStream &Stream);

  // ---- RVF ----
  bool LoadRvf(TStream &Stream, TColor &Color, TRVBackground *Background, TRVLayoutInfo *Layout);
  bool InsertRvf(TStream &Stream, int32_t Index, bool Loading, TRVLayoutInfo *Layout, TRVBackground *Background,
                 TColor &Color);
  bool ReadRvfDocument(TStream &Stream, int32_t &Index, bool Loading, TRVLayoutInfo *Layout, TRVBackground *Background,
                       TColor &Color);
  bool SaveRvf(TStream &Stream, bool SelectionOnly, const TRVLayoutInfo *Layout, const TRVBackground *Background,
               TColor Color);
  bool WriteRvfDocument(TStream &Stream, int32_t Scope, const TRVLayoutInfo *Layout, const TRVBackground *Background,
                        TColor Color);

  // ---- maintenance ----
  bool CanMergeTextItems(int32_t I, TCustomRVItemInfo *Item1, bool Force, TCustomRVItemInfo *Item2);
  void MergeTextItems(int32_t I);
  void NormalizeRange(int32_t First, int32_t Last);
  void NormalizeSubDocuments(int32_t I);
  void NormalizeParaNo(int32_t I);
  void TakeItemsFrom(TCustomRVData *Other);
  void DeleteUnusedStyles(bool Texts, bool Paras, bool Lists);
  void MarkUsedStyles(TRVDeleteUnusedStylesData &Data);
  void RenumberStyles(TRVDeleteUnusedStylesData &Data);
  void RenumberAfterDelete(TRVDeleteUnusedStylesData &Data);
  void AddMarkerToList(int32_t I);
  void RemoveMarkerFromList(TCustomRVItemInfo *Item, bool Clearing);
  // Takes the markers of items First..Last, and of the documents inside them (table cells),
  // out of the marker list in one pass; unless Clearing, their lists are renumbered once from
  // the first place that changed. Nothing is asked of the document tree when none of those
  // markers stands in a list.
  void RemoveMarkersFromList(int32_t First, int32_t Last, bool Clearing);
  // The same for Items (markers, or items with sub-documents) about to be freed, wherever
  // they stand: one pass for all of them.
  void RemoveItemMarkersFromList(std::span<TCustomRVItemInfo *const> Items, bool Clearing);
  void RenumberFromMarker(int32_t I, bool Create);
  TRVMarkerItemInfo *FindPrevMarker(int32_t I);
  int32_t FindItemInTree(int32_t From, const TCustomRVItemInfo *Item);
  int32_t FindLastMarkerOfLists(int32_t I, const TRVIntegerList &ListNumbers);
  bool ForEachItem(void *Data, const TRVEnumItemsProc &Proc, void *Viewer);
  static int32_t ComparePositions(TCustomRVData *Doc1, int32_t Index1, TCustomRVData *Doc2, int32_t Index2);

  // ---- plain text and RTF ----
  bool WritePlainText(const std::string &Path, TStream &Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly,
                      bool Unicode, bool ByteOrderMark);
  int32_t ImportRtf(TStream &Stream);

protected:
  // The root's settings store, used by a plain document that is its own root.
  TRVOptions FOptions = 0;
  TRVFOptions FRVFOptions = RVFOptionsViewerDefault;
  TRVRTFOptions FRTFOptions = 14;
  TRVFWarnings FRvfWarnings = 0;
  TRVFReaderStyleMode FTextStylesReadMode = rvf_sInsertMerge;
  TRVFReaderStyleMode FParaStylesReadMode = rvf_sInsertMerge;
  std::unique_ptr<TRVIntegerList> FTextMap, FParaMap, FListMap;
  std::unique_ptr<TRVMarkerList> FMarkers;

private:
  // RVF reads under way with this document as their root (a table cell's or nested control's
  // read runs inside its parent's read and shares its maps and warnings).
  int32_t FRvfReadsRunning = 0;
  [[noreturn]] static void RaiseItemClassError();
  struct TRVFReader;
  struct TRVFWriter;
  friend struct TRVFReader;
  friend struct TRVFWriter;
  void LinkAndInsertCPAfter(TCustomRVItemInfo &Item, TRVCPInfo *&LinkPoint, std::unique_ptr<TRVCPInfo> &Pending);
  bool AddTextBlockImpl(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNoNext,
                        int32_t ParaNoFirst, bool Converted);
  void MarkerFromLineStart(int32_t I, int32_t &MarkerNo);
  void RemoveListedMarkers(std::vector<TRVMarkerItemInfo *> &Markers, bool Clearing);
  std::unique_ptr<TRVItemList> FOwnItemList;
  TRVItemList *FItemList;
};

// A document that is its own root: it holds the style sheet (not owned), the options, the
// document properties and the flags. Tools and tests use it; the viewer has its own.
class TRVRootData : public TCustomRVData {
public:
  explicit TRVRootData(TRVStyle *Style = nullptr);
  ~TRVRootData() override;
  TRVStyle *Style;
  uint32_t Flags = rvflRoot;
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  // The properties list (made on first use).
  std::unique_ptr<TStringList> DocProperties;
  void SetRVFTextStylesReadMode(TRVFReaderStyleMode M) { FTextStylesReadMode = M; }
  void SetRVFParaStylesReadMode(TRVFReaderStyleMode M) { FParaStylesReadMode = M; }

  uint32_t GetFlags() override { return Flags; }
  void SetFlags(uint32_t Value) override { Flags = Value; }
  TRVStyle *GetRVStyle() override { return Style; }
  TRVBiDiMode GetBiDiMode() override { return BiDiMode; }
  TStringList *GetDocProperties() override;
  // The RTF import settings (not owned; null: RTF cannot be imported).
  void *RTFReadProperties = nullptr;
  void *GetRTFReadProperties() override { return RTFReadProperties; }
  // Style blocks met before (not owned; null: every block is parsed).
  TRVStyleBlockCache *StyleBlockCache = nullptr;
  TRVStyleBlockCache *GetStyleBlockCache() override { return StyleBlockCache; }
};

// The ParaNo field of an item record: -1 when forced to continue, else the style reference.
std::string FormatItemParaRef(TCustomRVData &Document, int32_t ParaNo, bool ForceContinuation);
