#pragma once
// List marker items: the bullet, picture, image or number in front of a paragraph of a list;
// the marker list of a document tree with its numbering; the number texts of the list types;
// the bounded formatter of numbering format strings; the binary marker-state record.
//
// Format strings of numbered levels come from documents, so they are never handed to a
// printf-style routine: RVFormatMarkerText understands only "%%" and
// "%[index:][-][width][.precision]s" over the 256 level arguments, copies anything else as
// written, caps widths at RVMaxMarkerFormatWidth and the whole text at RVMaxMarkerTextLength.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

class TRVMarkerList;

// Widest padding a placeholder may ask for, and the longest marker text.
inline constexpr int32_t RVMaxMarkerFormatWidth = 1024;
inline constexpr int32_t RVMaxMarkerTextLength = 4096;
// Number of level arguments a numbering format string can refer to.
inline constexpr int32_t RVMarkerArgCount = 256;

// The text of number N in a list type: decimal (3, 8), bijective letters (4, 5; empty for
// N <= 0), Roman numerals (6, 7; "?" for N <= 0; at most RVMaxMarkerTextLength leading "M"),
// empty for the other types.
std::string RVListNumberText(int32_t N, TRVListType ListType);
// Formats a numbering format string over Args (see above). Never fails.
std::string RVFormatMarkerText(std::string_view Fmt, std::span<const std::string> Args);

// Level LevelNo of list style ListNo, LevelNo clamped to the list's last level; null for a
// negative ListNo or LevelNo, a ListNo outside the list styles or a list without levels.
TRVListLevel *FindListLevel(const TRVStyle *Style, int32_t ListNo, int32_t LevelNo);

class TRVMarkerItemInfo : public TRVRectItemInfo {
public:
  explicit TRVMarkerItemInfo(TCustomRVData *RVData);
  // StyleNo -11 with the given list, level and numbering start.
  TRVMarkerItemInfo(TCustomRVData *RVData, int32_t AListNo, int32_t ALevel, int32_t AStartFrom, bool AReset);
  static std::unique_ptr<TRVMarkerItemInfo> CreateForList(TCustomRVData *RVData, int32_t AListNo, int32_t ALevel,
                                                          int32_t AStartFrom, bool AReset);
  std::unique_ptr<TCustomRVItemInfo> CreateInstance(TCustomRVData *RVData) const override;

  // Results of the last measurement that was not a dry run.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Descent = 0;
  int32_t DrawOffset = 0;
  int32_t ListIndex = -1; // cached position in the marker list
  int32_t ListNo = 0;     // negative: no list
  int32_t Level = 0;      // negative: no level
  int32_t Counter = 1;    // set by renumbering
  bool Reset = false;     // restart numbering at StartFrom
  int32_t StartFrom = 0;
  std::string MarkerText; // bullet and numbering levels; rebuilt by renumbering
  bool NoHTMLImageSize = false;

  // Link to the nearest earlier marker of the same list with a lower level, kept by
  // renumbering so that long lists are numbered in linear time. Derived data: it is trusted
  // only while that marker still stands at LinkIndex.
  struct TLowerLink {
    bool Known = false;
    int32_t Index = -1; // -1: none in the list
    uint64_t Serial = 0;
    int32_t ListNo = 0, Level = 0; // what the link was found for
  } LowerLink;
  const uint64_t Serial; // unique per marker object

  // The level this marker draws (see FindListLevel).
  TRVListLevel *GetLevelInfo(const TRVStyle *Style) const { return FindListLevel(Style, ListNo, Level); }
  // Rebuilds MarkerText from the level; Index is this marker's position in List.
  void UpdateMarkerText(const TRVStyle *Style, const TRVMarkerList *List, int32_t Index);

  // The measured box of a marker: content size W x H with descent D, hung LeftPart to the
  // left of the paragraph's first-line position and reaching RightPart to its right.
  struct TMarkerSize {
    int32_t ContentWidth = 0, Height = 0, Descent = 0;
    int32_t LeftPart = 0, RightPart = 0;
    int32_t MinWidth = 0; // FirstIndent + LeftIndent - MarkerIndent (device-scaled)
  };
  // Applies the level's font to the canvas when the level draws text.
  TMarkerSize CalcMarkerSize(TCanvas &Canvas, TCustomRVData *RVData, const TRVDeviceScale *Scale) const;

  int32_t GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData) override;
  bool QueryTrait(TRVItemTrait Trait) const override;
  bool QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const override;
  void MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool DryRun, TCanvas &Canvas,
                   TCustomRVData *RVData, const TRVDeviceScale *Scale, int32_t &XOffset, int32_t &ADescent) override;
  void Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &Style,
             TRVDrawLineInfo &DrawItem) override;
  bool PrintToBitmap(TBitmap &Bitmap, bool Preview, TRVColorMode ColorMode, int32_t PartIndex,
                     TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) override;
  void Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t X2, TRVColorMode ColorMode, TRVDrawLineInfo *DrawItem,
             TCustomRVData *RVData, const TRVDeviceScale &Scale) override;
  int32_t GetImageWidth(const TRVStyle *Style) const override;
  int32_t GetImageHeight(const TRVStyle *Style) const override;
  int32_t GetHeight() const override { return Height; }
  int32_t GetWidth() const override { return Width; }
  int32_t GetDrawOffset() const override { return DrawOffset; }
  int32_t GetDescent() const override { return Descent; }

  // RVF: "ListNo Level StartFrom Reset" (all four required); the data lines are the extra
  // property lines (no name line); ParaNo and flags are written as stored.
  std::string GetRvfHeaderExtras(TCustomRVData *RVData) const override;
  bool ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) override;
  void WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo, const std::string &Name,
                bool ForceContinuation, TRVStoreSubRVData *Part) override;
  int32_t GetExtraPropertyCount() const override;
  void WriteExtraProperties(TStream &Stream) const override;
  bool SetIntProperty(TRVItemIntProperty Prop, int32_t Value) override;
  bool GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const override;
  void AssignItemProperties(const TCustomRVItemInfo &Source) override;
  // The marker's plain-text prefix (UTF-16LE bytes when Unicode, else system code page).
  std::string SaveText(TCustomRVData *RVData, int32_t ItemNo, int32_t LineWidth, bool Unicode) const override;
  // The document takes the marker out of its list / back into it.
  void BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) override;
  void AfterMoveFromUndo(int32_t ItemNo, TCustomRVData *RVData) override;
  void MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const override;
  // "{\listtext...\tab}\ls%d\ilvl%d " for text levels; nothing for picture levels.
  void SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, TRVRtfSaveContext &Context) override;
  // Counts a restarting numbered marker among its list's overrides; adds its font colour.
  void CollectRtfTables(TRVRtfSaveContext &Context) override;
  void RenumberStyles(const TRVDeleteUnusedStylesData &Data) override;

private:
  // Draws the marker with its top-left content corner at (X, Y); Scale (when given) scales
  // pictures and images to the device.
  void DrawMarker(TCanvas &Canvas, int32_t X, int32_t Y, TRVColorMode ColorMode, const TRVStyle &Style,
                  const TRVDeviceScale *Scale) const;
};

// The markers of a document tree in document order. The list refers to markers owned by
// their documents; only markers read from a marker-state record belong to the list itself.
class TRVMarkerList {
public:
  TRVMarkerList() = default;
  ~TRVMarkerList();
  TRVMarkerList(const TRVMarkerList &) = delete;
  TRVMarkerList &operator=(const TRVMarkerList &) = delete;

  // Markers preceding the document's content (not owned; no document of this system has one).
  TRVMarkerList *PrevMarkerList = nullptr;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TRVMarkerItemInfo *Items(int32_t I) const { return FItems[static_cast<size_t>(I)]; }
  void Add(TRVMarkerItemInfo *Marker);
  void Insert(int32_t I, TRVMarkerItemInfo *Marker);
  void Delete(int32_t I);
  // Removes Marker; its former position, or -1 when it was not in the list.
  int32_t Remove(TRVMarkerItemInfo *Marker);
  void Clear();

  // The cached ListIndex when it still points at Marker, else a search that refreshes it;
  // -1 for null or a marker not in the list. A marker outside every list has ListIndex -1
  // (the list sets it on every change), so no search is made for it.
  int32_t IndexOfMarker(TRVMarkerItemInfo *Marker) const;
  // Takes every marker of Markers that stands in the list out of it in one pass (the others
  // are passed over); the position of the first one removed, -1 when none was here.
  int32_t RemoveMarkers(std::span<TRVMarkerItemInfo *const> Markers);
  // Inserts Marker just after After (at the front when After is null or not in the list);
  // returns its position.
  int32_t InsertAfter(TRVMarkerItemInfo *Marker, TRVMarkerItemInfo *After);
  // Inserts Markers (in no list) at Pos in one step (positions refreshed once); numbering is
  // left to the caller.
  void InsertMarkers(int32_t Pos, std::span<TRVMarkerItemInfo *const> Markers);
  // Renumbers the list of the marker at From: every marker of that list from From to the end
  // gets its Counter and MarkerText again.
  void Renumber(int32_t From, const TRVStyle *Style);
  // The same for list ListNo, whatever marker stands at From (used after removing a marker,
  // whose followers of the same list need new numbers).
  void RenumberList(int32_t From, int32_t ListNo, const TRVStyle *Style);
  // The same for every list of ListNos (sorted) in one pass.
  void RenumberLists(int32_t From, std::span<const int32_t> ListNos, const TRVStyle *Style);

  // Steps of the list's bookkeeping on this thread (positions refreshed, markers renumbered,
  // markers looked at when searching), for tests that check how the work grows.
  static uint64_t &WorkSteps();

  // Takes a marker made while reading a marker-state record.
  void AddOwned(std::unique_ptr<TRVMarkerItemInfo> Marker);

private:
  void RefreshIndexes(int32_t From);
  // Counter and text of the marker at I from the markers before it.
  void RenumberAt(int32_t I, const TRVStyle *Style);
  std::vector<TRVMarkerItemInfo *> FItems;
  std::vector<std::unique_ptr<TRVMarkerItemInfo>> FOwned;
};

// ---- the marker-state record (the body of RVF document-data kind 6) ----
// Little-endian: [int32 size = 8 + 17 * count, with the size prefix only] int32 reserved,
// int32 count, then count entries of ListNo int32, Level int32, Reset byte, StartFrom int32,
// Counter int32.

// Clears List and appends a marker (owned by the list) per entry. False, with List empty,
// when the record is damaged (negative or oversized count, size prefix that disagrees,
// record running past the stream).
bool ReadMarkerState(TRVMarkerList &List, TStream &Stream, TCustomRVData *RVData, bool HasSizePrefix);
// Writes the first Count markers (clamped to the list).
void WriteMarkerState(const TRVMarkerList &List, TStream &Stream, int32_t Count, bool WithSizePrefix);
// From the bytes of a binary data element / the hex text of a data line (no size prefix).
bool ReadMarkerStateRaw(TRVMarkerList &List, std::string_view Bytes, TCustomRVData *RVData);
bool ReadMarkerStateHex(TRVMarkerList &List, std::string_view Hex, TCustomRVData *RVData);
// One RVF line: the record of all markers in hexadecimal.
void WriteMarkerStateHex(const TRVMarkerList &List, TStream &Stream);
