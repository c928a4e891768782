#pragma once
// The formatting state of the RTF reader: character, paragraph, section, document, row and
// cell properties, numbering markers, and the font, colour, style-sheet, list and
// list-override tables. Lengths are twips as RTF gives them.
//
// Optional parts (borders, tabs, markers, row properties, section numbering defaults) are
// shared between a group and the copies saved for its enclosing groups and copied only when
// one of them changes, so opening a group costs the same whatever the paragraph holds.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Colors.h"
#include "richdoc/rtf/RVRTFTypes.h"

// A value shared by copies of a record until one of them changes it.
template <class T>
class TRVRTFShared {
public:
  explicit operator bool() const { return static_cast<bool>(FValue); }
  const T *get() const { return FValue.get(); }
  const T *operator->() const { return FValue.get(); }
  const T &operator*() const { return *FValue; }
  // The value for writing: created when missing, copied first when others share it.
  T &Mut() {
    if (!FValue) FValue = std::make_shared<T>();
    else if (FValue.use_count() > 1) FValue = std::make_shared<T>(*FValue);
    return *FValue;
  }
  void Reset() { FValue.reset(); }
  void Set(T Value) { FValue = std::make_shared<T>(std::move(Value)); }

private:
  std::shared_ptr<T> FValue;
};

// Character style bits.
enum : uint8_t { rtf_fs_Bold = 1, rtf_fs_Italic = 2, rtf_fs_Underline = 4, rtf_fs_StrikeOut = 8 };
enum : uint8_t { rtf_fsx_AllCaps = 1 };

struct TRVRTFCharProperties {
  bool Hidden = false;
  int32_t Size = 12; // points
  TColor Color = clWindowText;
  TColor BackColor = clNone;
  int32_t FontIndex = 0; // position in the font list
  uint8_t Style = 0;
  uint8_t StyleEx = 0;
  int32_t HScale = 100;
  uint8_t VShift = 0; // 0 normal, 1 subscript, 2 superscript
  int32_t CharSpacing = 0;
  int32_t Language = 0;
  std::string FontName; // symbol font given by a SYMBOL field

  void Reset(int32_t DefFontIndex, int32_t DefLanguage);
  // Copies everything but the language and the symbol font.
  void Assign(const TRVRTFCharProperties &Source);
};

struct TRVRTFTab {
  int32_t Position = 0;
  uint8_t Align = 0;  // 0 left, 1 right, 2 centre, 3 decimal
  uint8_t Leader = 0; // 0 none, 1 dots, 2 middle dots, 3 hyphens, 4 underline, 5 equal signs
  bool IsListTab = false;
};
using TRVRTFTabList = std::vector<TRVRTFTab>;

struct TRVRTFBorderSide {
  uint8_t Style = 0;
  int32_t Width = 0;
  TColor Color = clNone;
  int32_t Spacing = 0;
};

// Four sides (left, top, right, bottom), each created on first use.
struct TRVRTFParaBorder {
  std::array<std::optional<TRVRTFBorderSide>, 4> Sides;
  TRVRTFBorderSide &Side(int Index) {
    auto &s = Sides[static_cast<std::size_t>(Index & 3)];
    if (!s) s.emplace();
    return *s;
  }
  const TRVRTFBorderSide *GetSide(int Index) const {
    const auto &s = Sides[static_cast<std::size_t>(Index & 3)];
    return s ? &*s : nullptr;
  }
};

enum : uint8_t { rtf_fp_Font = 1, rtf_fp_Size = 2, rtf_fp_Color = 4 };

// Marker list types.
enum : uint8_t {
  rtf_pn_None = 0,
  rtf_pn_Decimal = 1,
  rtf_pn_LowerLetter = 2,
  rtf_pn_UpperLetter = 3,
  rtf_pn_LowerRoman = 4,
  rtf_pn_UpperRoman = 5,
  rtf_pn_Bullet = 6,
};

struct TRVRTFCustomMarkerProperties {
  uint8_t ListType = rtf_pn_None;
  int32_t FontIndex = -1;
  uint8_t FontStyle = 0;
  TColor Color = clWindowText;
  int32_t Size = 12;
  uint8_t Alignment = 0; // 0 left, 1 right, 2 centre
  int32_t Indent = 0;
  int32_t Space = 0;
  int32_t Start = 0;
  uint8_t FixedProperties = 0; // rtf_fp_*
};

// Old-style (\pn) numbering.
struct TRVRTFMarkerProperties : TRVRTFCustomMarkerProperties {
  int32_t Level = 0; // 1-9 numbered, 10 body, 11 bullet
  bool Hanging = false;
  std::string TextAfter, TextBefore;
};

struct TRVRTFListLevel97 : TRVRTFCustomMarkerProperties {
  bool Old = false, Legal = false, NoRestart = false;
  std::string Text, Numbers;
  std::u16string TextW;
  uint8_t FollowChar = 0; // 0 tab, 1 space, 2 nothing
  bool FontSizeDefined = false;
  int32_t LeftIndent = 0, FirstIndent = 0, TabPos = 0;
  bool TabPosDefined = false; // a \tx of the level's own
};

struct TRVRTFList97 {
  std::vector<TRVRTFListLevel97> Levels;
  int32_t ListID = 0;
  bool Simple = false;
  std::string Name;
};

struct TRVRTFListOverrideLevel97 {
  bool UseStart = false;
  int32_t StartAt = 1;
};

struct TRVRTFListOverride97 {
  std::vector<TRVRTFListOverrideLevel97> Levels;
  int32_t ListIndex = -1; // position in the list table
  int32_t Number = 0;     // \ls
  int32_t OverrideCount = 0;
};

struct TRVRTFParaProperties {
  int32_t LeftIndent = 0, RightIndent = 0, FirstIndent = 0;
  int32_t SpaceBefore = 0, SpaceAfter = 0;
  uint8_t Alignment = 0; // 0 left, 1 right, 2 centre, 3 justify
  TRVRTFShared<TRVRTFParaBorder> Border;
  TRVRTFShared<TRVRTFMarkerProperties> Marker;
  uint8_t CurBorderSide = 0;
  int32_t LineSpacing = 240;
  bool LineSpacingMulti = true;
  TColor Color = clNone;
  int32_t NestingLevel = 1;
  bool InTable = false;
  bool NoTableEv = false; // \absnoovrlp: the paragraph closes no tables
  int32_t ListOverrideIndex = -1;
  int32_t ListLevel = 0;
  int32_t Shading = 0;        // hundredths of a percent
  TColor ForeColor = clBlack; // pattern colour
  bool KeepLinesTogether = false, KeepWithNext = false;
  TRVRTFShared<TRVRTFTabList> Tabs;
  bool TabsReady = false;

  void Reset() { *this = TRVRTFParaProperties(); }
  // The tab the tab keywords change (created when the paragraph has none).
  TRVRTFTab &PendingTab();
  // Before text is handed out: shading mixed into the background, tabs finalised.
  void Finalize();
};

struct TRVRTFSectionProperties {
  int32_t ColumnCount = 1;
  uint8_t SectionBreak = 4; // 0 none, 1 column, 2 even, 3 odd, 4 page
  int32_t PageNumberX = 720, PageNumberY = 720;
  uint8_t PageNumberFormat = 0;
  int32_t HeaderY = 720, FooterY = 720;
  // The eleven section numbering defaults, created by the first \pnseclvl.
  TRVRTFShared<std::vector<TRVRTFMarkerProperties>> DefMarkerPropsList;

  void Reset() { *this = TRVRTFSectionProperties(); }
};

struct TRVRTFDocProperties {
  int32_t PaperWidth = 12240, PaperHeight = 15480;
  int32_t LeftMargin = 1800, RightMargin = 1800, TopMargin = 1440, BottomMargin = 1440;
  int32_t PageNumberStart = 1;
  bool FacingPages = false, Landscape = false;
};

struct TRVRTFCellProperties {
  uint8_t HMerge = 0, VMerge = 0; // 0 none, 1 first, 2 merged into the previous
  int32_t BestWidth = 0;          // negative: fiftieths of a percent
  bool BestWidthInPercent = false;
  TColor Color = clNone;
  uint8_t VAlign = 0; // 0 top, 1 bottom, 2 centre
  TRVRTFParaBorder Border;
  uint8_t CurBorderSide = 0;
  int32_t Right = 0;
  TColor ForeColor = clBlack;
  int32_t Shading = 0;
  int32_t BestHeight = 0;
  std::array<int32_t, 4> Padding{}; // left, top, right, bottom (\clpad)
  std::array<bool, 4> UsePadding{}; // the side's padding is given in twips (\clpadf 3)
};
using TRVRTFCellPropsList = std::vector<TRVRTFCellProperties>;

struct TRVRTFRowProperties {
  bool InPercents = false;
  bool Heading = false;
  int32_t GapH = 0, Left = 0, Height = 0;
  int32_t BestWidth = 0; // negative: fiftieths of a percent; 0 automatic
  TRVRTFParaBorder Border;
  uint8_t CurBorderSide = 0;
  TRVRTFCellPropsList Cells;
  bool NeedShading = false, SpareCell = false, BestSizesGiven = false;
  std::array<int32_t, 4> Padding{}, Spacing{}; // left, top, right, bottom
  std::array<bool, 4> UsePadding{}, UseSpacing{};

  // Zeroes everything and adds the spare cell.
  void Reset();
  TRVRTFCellProperties *LastCell() { return Cells.empty() ? nullptr : &Cells.back(); }
  // At the row's end: the spare cell goes, cell shading is mixed into the backgrounds.
  void FinalizeCells();
};

struct TRVRTFFont {
  int32_t Number = 0;
  std::string Name;
  uint8_t Family = 0; // 0 nil, 1 roman, 2 swiss, 3 modern, 4 script, 5 decor, 6 tech, 7 bidi
  int32_t Charset = DEFAULT_CHARSET;
  uint8_t Pitch = 0; // \fprq: 0 default, 1 fixed, 2 variable
};

struct TRVRTFStyleSheetEntry {
  TRVRTFParaProperties ParaProps;
  TRVRTFCharProperties CharProps;
  bool Additive = false, Hidden = false;
  int32_t Number = 0;
  uint8_t StyleType = 1; // 0 character, 1 paragraph, 2 section
  int32_t BasedOn = -1;  // position in the style sheet, -1 none
  int32_t Next = -1;     // position in the style sheet (the entry itself at first)
  std::string Name;
};

using TRVRTFFontList = std::vector<TRVRTFFont>;
using TRVRTFColorList = std::vector<TColor>;
using TRVRTFStyleSheet = std::vector<TRVRTFStyleSheetEntry>;
using TRVRTFListTable97 = std::vector<TRVRTFList97>;
using TRVRTFListOverrideTable97 = std::vector<TRVRTFListOverride97>;

enum TRVRTFDestination : uint8_t {
  rdsNorm = 0,
  rdsSkip = 1,
  rdsFontTable = 2,
  rdsStyleSheet = 3,
  rdsColorTable = 4,
  rdsStyleSheetEntry = 5,
  rdsPict = 6,
  rdsShpPict = 7,
  rdsObject = 8,
  rdsObjData = 9,
  rdsField = 10,
  rdsFldInst = 11,
  rdsPN = 12,
  rdsPNTextAfter = 13,
  rdsPNTextBefore = 14,
  rdsPNSecLvl = 15,
  rdsListTable = 16,
  rdsList = 17,
  rdsListLevel = 18,
  rdsListName = 19,
  rdsLevelText = 20,
  rdsLevelNumbers = 21,
  rdsLOTable = 22,
  rdsLO = 23,
  rdsLOLevel = 24,
};

enum TRVRTFReadMode : uint8_t { rrmNormal = 0, rrmBinary = 1, rrmHex = 2 };

// One group's state. The reader keeps the field instruction, the field picture, the
// default font and the symbol font/language rules outside the saved copies.
struct TRVRTFReaderState {
  int32_t DefLanguage = 0;
  TRVRTFCharProperties CharProps;
  TRVRTFParaProperties ParaProps;
  TRVRTFSectionProperties SectProps;
  TRVRTFDocProperties DocProps;
  TRVRTFShared<TRVRTFRowProperties> RowProps; // created on first use
  uint8_t BorderTarget = 0;                   // 0 paragraph, 1 row, 2 cell
  TRVRTFDestination Dest = rdsNorm;
  TRVRTFReadMode Mode = rrmNormal;
  TRVRTFHeaderFooterType HFType = rtf_hf_MainText;
  // \ucN: the number of fallback characters after a \uN, a property of its group (a closing
  // brace gives back the enclosing group's count).
  int32_t UCLength = 1;

  // Restores a saved copy; the character properties keep their language and symbol font.
  void RestoreFrom(const TRVRTFReaderState &Saved);
};

// Mixes Pattern into Back by Shading (hundredths of a percent, held to 0..10000); a
// background of none counts as white.
TColor RVRTFMixShading(TColor Back, TColor Pattern, int32_t Shading);
// Num / Den rounded to nearest with halves to even, held to the 32-bit range.
int32_t RVRTFRoundDiv(int64_t Num, int64_t Den);
