#pragma once
// The style sheet of a rich document: text, paragraph and list styles, style templates,
// the viewer's colours and cursors, and the drawing entry points through which text, text
// backgrounds, checkpoints, page breaks and paragraph backgrounds reach a canvas.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/vclstream/Classes.h"
#include "richdoc/model/RVClasses.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVTypes.h"

class TRVStyle;
class TCustomRVData;
class TControl;
class TPicture;
class TStringList;
class TCustomImageList;
class TRVStyleTemplate;
class TRVStyleTemplateCollection;

using TCursor = int16_t;
inline constexpr TCursor crJump = 101;
inline constexpr TCursor crRVFlipArrow = 106;

// ---- unit switches (process-wide, set before use) ----
// Styles added by merging get Standard false.
extern bool MergeClearsStandard;
// Style equality also requires equal StyleName.
extern bool CompareStyleNames;
// List styles do not stream their "LstID".
extern bool OmitListIds;
// Kinds of special characters drawn when a run carries rvtdsSpecialCharacters.
using TRVSpecialCharacters = uint8_t;
inline constexpr TRVSpecialCharacters rvscSpace = 1;
inline constexpr TRVSpecialCharacters rvscNBSP = 2;
inline constexpr TRVSpecialCharacters rvscParagraph = 4;
inline constexpr TRVSpecialCharacters rvscSoftHyphen = 8;
inline constexpr TRVSpecialCharacters rvscAll = 0x0F;
extern TRVSpecialCharacters VisibleSpecialCharacters;

// Random numbers 0 .. 2147483646 for list ids and template ids (replaceable for tests).
extern std::function<int32_t()> RVRandom;

// ---- sets and enumerations ----
enum TRVFontStyle : uint8_t { rvfsOverline, rvfsAllCaps };
using TRVFontStyles = TRVSet<TRVFontStyle, uint8_t>;

enum TRVProtectOption : uint8_t {
  rvprStyleProtect,
  rvprModifyProtect,
  rvprDeleteProtect,
  rvprConcateProtect,
  rvprRVFInsertProtect,
  rvprDoNotAutoSwitch,
  rvprParaStartProtect,
  rvprSticking,
  rvprStickToTop,
  rvprStickToBottom
};
using TRVProtectOptions = TRVSet<TRVProtectOption, uint16_t>;

enum TRVTextOption : uint8_t { rvteoHTMLCode, rvteoRTFCode };
using TRVTextOptions = TRVSet<TRVTextOption, uint8_t>;

enum TRVFontInfoProperty : uint8_t {
  rvfiFontName,
  rvfiSize,
  rvfiCharset,
  rvfiUnicode,
  rvfiBold,
  rvfiItalic,
  rvfiUnderline,
  rvfiStrikeout,
  rvfiOverline,
  rvfiAllCaps,
  rvfiVShift,
  rvfiColor,
  rvfiBackColor,
  rvfiJump,
  rvfiHoverBackColor,
  rvfiHoverColor,
  rvfiJumpCursor,
  rvfiNextStyleNo,
  rvfiProtection,
  rvfiCharScale,
  rvfiBaseStyleNo,
  rvfiBiDiMode,
  rvfiCharSpacing,
  rvfiHTMLCode,
  rvfiRTFCode,
  rvfiCustom
};
using TRVFontInfoProperties = TRVSet<TRVFontInfoProperty, uint32_t>;
inline constexpr TRVFontInfoProperties RVAllFontInfoProperties = TRVFontInfoProperties::FromBits((1u << 26) - 1);

enum TRVAlignment : uint8_t { rvaLeft, rvaRight, rvaCenter, rvaJustify };
enum TRVLineSpacingType : uint8_t { rvlsPercent, rvlsSpaceBetween };
enum TRVParaOption : uint8_t {
  rvpaoNoWrap,
  rvpaoReadOnly,
  rvpaoStyleProtect,
  rvpaoDoNotWantReturns,
  rvpaoKeepLinesTogether,
  rvpaoKeepWithNext
};
using TRVParaOptions = TRVSet<TRVParaOption, uint8_t>;
enum TRVBorderStyle : uint8_t { rvbNone, rvbSingle, rvbDouble, rvbTriple, rvbThickInside, rvbThickOutside };
enum TRVTabAlign : uint8_t { rvtaLeft, rvtaRight, rvtaCenter };

enum TRVParaInfoProperty : uint8_t {
  rvpiFirstIndent,
  rvpiLeftIndent,
  rvpiRightIndent,
  rvpiSpaceBefore,
  rvpiSpaceAfter,
  rvpiAlignment,
  rvpiNextParaNo,
  rvpiDefStyleNo,
  rvpiLineSpacing,
  rvpiLineSpacingType,
  rvpiBackground_Color,
  rvpiBackground_BO_Left,
  rvpiBackground_BO_Top,
  rvpiBackground_BO_Right,
  rvpiBackground_BO_Bottom,
  rvpiBorder_Color,
  rvpiBorder_Style,
  rvpiBorder_Width,
  rvpiBorder_InternalWidth,
  rvpiBorder_BO_Left,
  rvpiBorder_BO_Top,
  rvpiBorder_BO_Right,
  rvpiBorder_BO_Bottom,
  rvpiBorder_Vis_Left,
  rvpiBorder_Vis_Top,
  rvpiBorder_Vis_Right,
  rvpiBorder_Vis_Bottom,
  rvpiNoWrap,
  rvpiReadOnly,
  rvpiStyleProtect,
  rvpiDoNotWantReturns,
  rvpiKeepLinesTogether,
  rvpiKeepWithNext,
  rvpiTabs,
  rvpiBiDiMode,
  rvpiCustom
};
// Any members of TRVParaInfoProperty; ModifiedProperties1 holds members 0 to 26,
// ModifiedProperties2 members 27 to 34 (both kept at their own bit numbers).
using TRVParaInfoProperties = TRVSet<TRVParaInfoProperty, uint64_t>;
inline constexpr TRVParaInfoProperties RVAllParaInfoProperties =
    TRVParaInfoProperties::FromBits((uint64_t(1) << 36) - 1);
inline constexpr TRVParaInfoProperties RVParaInfoProperties1Mask =
    TRVParaInfoProperties::FromBits((uint64_t(1) << 27) - 1);
inline constexpr TRVParaInfoProperties RVParaInfoProperties2Mask =
    TRVParaInfoProperties::FromBits(((uint64_t(1) << 35) - 1) & ~((uint64_t(1) << 27) - 1));

enum TRVListType : uint8_t {
  rvlstBullet,
  rvlstPicture,
  rvlstImageList,
  rvlstDecimal,
  rvlstLowerAlpha,
  rvlstUpperAlpha,
  rvlstLowerRoman,
  rvlstUpperRoman,
  rvlstImageListCounter,
  rvlstUnicodeBullet
};
enum TRVMarkerAlignment : uint8_t { rvmaLeft, rvmaRight, rvmaCenter };
enum TRVListLevelOption : uint8_t { rvloContinuous, rvloLevelReset, rvloLegalStyleNumbering };
using TRVListLevelOptions = TRVSet<TRVListLevelOption, uint8_t>;

enum TRVTextDrawState : uint8_t {
  rvtdsSelected,
  rvtdsHover,
  rvtdsItemStart,
  rvtdsItemEnd,
  rvtdsDrawItemStart,
  rvtdsDrawItemEnd,
  rvtdsControlFocused,
  rvtdsSpecialCharacters
};
using TRVTextDrawStates = TRVSet<TRVTextDrawState, uint8_t>;

enum TRVPageBreakType : uint8_t { rvpbtSoft, rvpbtHard };
enum TRVSelectionMode : uint8_t { rvsmChar, rvsmWord, rvsmParagraph };
enum TRVSelectionStyle : uint8_t { rvssItems, rvssLines };

using TRVStyleTemplateId = int32_t;

// The device scale record the formatter hands to FindNextTabStop: the four resolutions of
// TRVDeviceScale, then the device x of the document's left edge.
struct TRVTabDeviceScale {
  TRVDeviceScale Scale;
  int32_t Origin = 0;
};

// =========================================================================================
// The base of text, paragraph and list styles.
class TCustomRVInfo : public TCollectionItem {
public:
  explicit TCustomRVInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META

  int32_t BaseStyleNo() const { return FBaseStyleNo; }
  virtual void SetBaseStyleNo(int32_t V) { FBaseStyleNo = V; }
  const std::string &StyleName() const { return FStyleName; }
  virtual void SetStyleName(const std::string &V) { FStyleName = V; }
  bool Standard() const { return FStandard; }
  virtual void SetStandard(bool V) { FStandard = V; }
  TRVStyleTemplateId StyleTemplateId() const { return FStyleTemplateId; }
  virtual void SetStyleTemplateId(TRVStyleTemplateId V) { FStyleTemplateId = V; }
  const std::string &DisplayName() const { return FStyleName; }

  void Assign(const TPersistent &Source) override;
  virtual bool EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const { return false; }
  virtual bool EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const { return false; }
  virtual int32_t SimilarityTo(const TCustomRVInfo &Value) const { return 0; }
  // The style sheet that owns this style's collection, when there is one.
  TRVStyle *GetRVStyle() const;

protected:
  friend void RVCopyBaseProperties(TCustomRVInfo &Dest, const TCustomRVInfo &Source);
  int32_t FBaseStyleNo = -1;
  std::string FStyleName;
  bool FStandard = true;
  TRVStyleTemplateId FStyleTemplateId = -1;
};

// Copy of the base properties without running the setters (template parts refuse them).
void RVCopyBaseProperties(TCustomRVInfo &Dest, const TCustomRVInfo &Source);

// =========================================================================================
// Text styles.
class TCustomRVFontInfo : public TCustomRVInfo {
public:
  explicit TCustomRVFontInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META

  TFontCharset Charset = DEFAULT_CHARSET;
  std::string FontName = "Arial";
  int32_t Size = 10;
  TFontStyles Style;
  int32_t VShift = 0;
  TColor Color = clWindowText;
  TColor BackColor = clNone;
  TColor HoverBackColor = clNone;
  TColor HoverColor = clNone;
  TRVFontStyles StyleEx;
  bool Jump = false;
  TCursor JumpCursor = crJump;
  int32_t CharScale = 100;
  int32_t CharSpacing = 0;
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  TRVProtectOptions Protection;
  TRVTextOptions Options;

  void Assign(const TPersistent &Source) override;
  // Name, size, colour, style and charset of a platform font, and back.
  void AssignFont(const TFont &Font);
  void AssignToFont(TFont &Font) const;

  // Puts the font (size or height, style, name, charset, width scale), reading order and
  // character spacing on the canvas.
  void ApplyToCanvas(TCanvas &Canvas, TRVBiDiMode DefBiDiMode, bool CanUseCustomPPI) const;
  void ApplyBiDiToCanvas(TCanvas &Canvas, TRVBiDiMode DefBiDiMode) const;
  void ApplyColorToCanvas(TCanvas &Canvas, const TRVStyle &RVStyle, TRVTextDrawStates DrawState, bool Printing,
                          TRVColorMode ColorMode) const;
  // Draws a run whose font and colours are already on the canvas. S holds single-byte text,
  // or UTF-16LE bytes when Unicode is set.
  void PaintText(std::string_view S, TCanvas &Canvas, int32_t StyleNo, int32_t SpaceBefore, int32_t Left, int32_t Top,
                 int32_t Width, int32_t Height, const TRVStyle &RVStyle, TRVTextDrawStates DrawState, bool Printing,
                 bool PreviewCorrection, TRVColorMode ColorMode, TRVBiDiMode DefBiDiMode) const;
  // The logical font of the style: height for the resolution, weight, style, charset, name.
  TFont FillLogFont(TCanvas &Canvas, bool CanUseCustomPPI) const;
  void CopyProperties(const TCustomRVFontInfo &Source, TRVFontInfoProperties Mask);

  bool EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const override;
  bool EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const override;
  int32_t SimilarityTo(const TCustomRVInfo &Value) const override;
  virtual bool EqualsExcept(const TCustomRVFontInfo &Value, TRVFontInfoProperties IgnoreMask) const;
  // True when items of this style hold UTF-16 text (a TFontInfo's Unicode).
  virtual bool IsUnicode() const { return false; }
  // The effective reading order for a default.
  TRVBiDiMode EffectiveBiDiMode(TRVBiDiMode Def) const { return BiDiMode == rvbdUnspecified ? Def : BiDiMode; }

protected:
  int32_t CustomPPI(bool CanUseCustomPPI) const;
};

class TFontInfo : public TCustomRVFontInfo {
public:
  explicit TFontInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;

  int32_t NextStyleNo = -1;
  bool Unicode = false;
  TRVFontInfoProperties ModifiedProperties;

  void Assign(const TPersistent &Source) override;
  bool EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const override;
  bool EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const override;
  bool EqualsExcept(const TCustomRVFontInfo &Value, TRVFontInfoProperties IgnoreMask) const override;
  bool IsUnicode() const override { return Unicode; }
};

// =========================================================================================
// Paragraph styles and their parts.

// Offsets of a border or background beyond the text rectangle, one per side.
class TRVRect : public TPersistent {
public:
  FM_CLASS_META
  int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  void Assign(const TPersistent &Source) override;
  bool IsEqualTo(const TRVRect &Other) const {
    return Left == Other.Left && Right == Other.Right && Top == Other.Top && Bottom == Other.Bottom;
  }
  void SetAll(int32_t V) { Left = Right = Top = Bottom = V; }
};

// Which sides are visible.
class TRVBooleanRect : public TPersistent {
public:
  explicit TRVBooleanRect(bool Value = true) { SetAll(Value); }
  FM_CLASS_META
  bool Left = true, Right = true, Top = true, Bottom = true;
  void Assign(const TPersistent &Source) override;
  void SetAll(bool Value) { Left = Right = Top = Bottom = Value; }
  void SetSides(bool ALeft, bool ATop, bool ARight, bool ABottom) {
    Left = ALeft;
    Top = ATop;
    Right = ARight;
    Bottom = ABottom;
  }
  bool IsEqualToSides(bool ALeft, bool ATop, bool ARight, bool ABottom) const {
    return Left == ALeft && Top == ATop && Right == ARight && Bottom == ABottom;
  }
  bool IsEqual(const TRVBooleanRect &O) const { return IsEqualToSides(O.Left, O.Top, O.Right, O.Bottom); }
  bool AllSidesAre(bool Value) const { return IsEqualToSides(Value, Value, Value, Value); }
};

class TRVBorder : public TPersistent {
public:
  FM_CLASS_META
  int32_t Width = 1;
  int32_t InternalWidth = 1;
  TColor Color = clWindowText;
  TRVBorderStyle Style = rvbNone;
  TRVBooleanRect &VisibleBorders() { return FVisibleBorders; }
  const TRVBooleanRect &VisibleBorders() const { return FVisibleBorders; }
  void SetVisibleBorders(const TRVBooleanRect &V) { FVisibleBorders.Assign(V); }
  TRVRect &BorderOffsets() { return FBorderOffsets; }
  const TRVRect &BorderOffsets() const { return FBorderOffsets; }
  void SetBorderOffsets(const TRVRect &V) { FBorderOffsets.Assign(V); }

  void Assign(const TPersistent &Source) override;
  bool IsEqual(const TRVBorder &Other) const;
  // Draws the border around a text rectangle on the screen / a device.
  void Draw(TRect Rect, TCanvas &Canvas) const;
  void DrawScaled(TRect Rect, TCanvas &Canvas, TRVColorMode ColorMode, const TRVDeviceScale &Scale) const;
  int32_t GetTotalWidth() const;

private:
  void DoDraw(TRect Rect, TCanvas &Canvas, int32_t W, int32_t IW, int32_t U, TRVColorMode Mode) const;
  TRVBooleanRect FVisibleBorders{true};
  TRVRect FBorderOffsets;
};

class TRVBackgroundRect : public TPersistent {
public:
  FM_CLASS_META
  TColor Color = clNone;
  TRVRect &BorderOffsets() { return FBorderOffsets; }
  const TRVRect &BorderOffsets() const { return FBorderOffsets; }
  void SetBorderOffsets(const TRVRect &V) { FBorderOffsets.Assign(V); }

  void Assign(const TPersistent &Source) override;
  bool IsEqual(const TRVBackgroundRect &Other) const {
    return Color == Other.Color && FBorderOffsets.IsEqualTo(Other.FBorderOffsets);
  }
  void ExpandByOffsets(TRect &Rect) const;
  void ExpandByOffsetsScaled(TRect &Rect, const TRVDeviceScale &Scale) const;
  void Draw(TRect Rect, TCanvas &Canvas, bool Printing, TRVColorMode ColorMode) const;

private:
  TRVRect FBorderOffsets;
};

class TRVTabInfos;

class TRVTabInfo : public TCollectionItem {
public:
  explicit TRVTabInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META
  TRVTabAlign Align = rvtaLeft;
  std::string Leader;
  int32_t Position() const { return FPosition; }
  // Re-sorts the collection by position.
  void SetPosition(int32_t Value);
  void Assign(const TPersistent &Source) override;
  bool IsEqual(const TRVTabInfo &Other) const {
    return FPosition == Other.FPosition && Align == Other.Align && Leader == Other.Leader;
  }
  std::string DisplayName() const;

private:
  friend class TRVTabInfos;
  int32_t FPosition = 0;
};

// Tab stops, always in ascending Position order.
class TRVTabInfos : public TCollection {
public:
  explicit TRVTabInfos(TPersistent *Owner = nullptr);
  FM_CLASS_META
  TRVTabInfo *Items(int32_t Index) const { return static_cast<TRVTabInfo *>(&TCollection::Items(Index)); }
  TRVTabInfo *ItemAt(int32_t Index) const { return Items(Index); }
  TRVTabInfo *AddItem() { return static_cast<TRVTabInfo *>(&Add()); }
  bool IsEqual(const TRVTabInfos &Other) const;
  // Sorts the stops by position (called by the Position setter).
  void SortTabs();
  TPersistent *Owner() const { return FOwner; }

private:
  TPersistent *FOwner;
};

class TCustomRVParaInfo : public TCustomRVInfo {
public:
  explicit TCustomRVParaInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META

  int32_t FirstIndent = 0;
  int32_t LeftIndent = 0;
  int32_t RightIndent = 0;
  int32_t SpaceBefore = 0;
  int32_t SpaceAfter = 0;
  TRVAlignment Alignment = rvaLeft;
  int32_t LineSpacing = 100;
  TRVLineSpacingType LineSpacingType = rvlsPercent;
  TRVParaOptions Options;
  TRVBiDiMode BiDiMode = rvbdUnspecified;

  TRVBorder &Border() { return FBorder; }
  const TRVBorder &Border() const { return FBorder; }
  void SetBorder(const TRVBorder &V) { FBorder.Assign(V); }
  TRVBackgroundRect &Background() { return FBackground; }
  const TRVBackgroundRect &Background() const { return FBackground; }
  void SetBackground(const TRVBackgroundRect &V) { FBackground.Assign(V); }
  TRVTabInfos &Tabs() { return *FTabs; }
  const TRVTabInfos &Tabs() const { return *FTabs; }
  void SetTabs(const TRVTabInfos &V) { FTabs->Assign(V); }

  void Assign(const TPersistent &Source) override;
  void CopyProperties(const TCustomRVParaInfo &Source, TRVParaInfoProperties Mask);
  bool EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const override;
  bool EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const override;
  int32_t SimilarityTo(const TCustomRVInfo &Value) const override;
  virtual bool EqualsExcept(const TCustomRVParaInfo &Value, TRVParaInfoProperties IgnoreMask) const;
  bool HasNonDefaultLineSpacing() const;

private:
  TRVBorder FBorder;
  TRVBackgroundRect FBackground;
  std::unique_ptr<TRVTabInfos> FTabs;
};

class TParaInfo : public TCustomRVParaInfo {
public:
  explicit TParaInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META

  int32_t NextParaNo = -1;
  int32_t DefStyleNo = -1;
  TRVParaInfoProperties ModifiedProperties1; // members 0 to 26
  TRVParaInfoProperties ModifiedProperties2; // members 27 to 34

  void Assign(const TPersistent &Source) override;
  bool EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const override;
  bool EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const override;
  bool EqualsExcept(const TCustomRVParaInfo &Value, TRVParaInfoProperties IgnoreMask) const override;
};

// =========================================================================================
// List styles.

// The font of text markers: "Arial", 8 points, clWindowText by default.
class TRVMarkerFont : public TPersistent, public TFont {
public:
  TRVMarkerFont();
  FM_CLASS_META
  bool IsDefault() const;
  bool IsEqual(const TRVMarkerFont &Other) const;
};

class TRVListLevel : public TCollectionItem {
public:
  explicit TRVListLevel(TPersistent *Collection = nullptr);
  ~TRVListLevel() override;
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;

  TRVListType ListType = rvlstBullet;
  int32_t StartFrom = 1;
  TCustomImageList *ImageList = nullptr; // not owned
  int32_t ImageIndex = 0;
  std::string FormatString = std::string(1, '\xB7');
  std::u16string FormatStringW;
  int32_t LeftIndent = 0;
  int32_t FirstIndent = 10;
  int32_t MarkerIndent = 0;
  TRVMarkerAlignment MarkerAlignment = rvmaLeft;
  TRVListLevelOptions Options{rvloContinuous, rvloLevelReset};

  // Created on first read.
  TPicture *GetPicture();
  // Nothing, or a picture without a graphic, frees the level's picture; otherwise the
  // graphic is copied.
  void SetPicture(const TPicture *Value);
  bool HasPictureObject() const { return FPicture != nullptr; }
  TRVMarkerFont *GetFont();
  void SetFont(const TFont *Value);
  bool HasFontObject() const { return FFont != nullptr; }

  void Assign(const TPersistent &Source) override;
  bool IsEqual(const TRVListLevel &Other) const;
  int32_t SimilarityTo(const TRVListLevel &Other) const;
  bool HasTextMarker() const;
  bool HasNumbering() const;
  bool HasNumberText() const;
  bool HasPicture() const;
  std::string DisplayName() const;

private:
  bool FontsEqual(const TRVListLevel &Other) const;
  bool PicturesEqual(const TRVListLevel &Other) const;
  std::unique_ptr<TPicture> FPicture;
  std::unique_ptr<TRVMarkerFont> FFont;
  class TPictureHolder;
  std::unique_ptr<TPictureHolder> FPictureHolder;
  friend class TRVListLevelStreaming;
};

class TRVListLevelCollection : public TCollection {
public:
  explicit TRVListLevelCollection(TPersistent *Owner = nullptr);
  FM_CLASS_META
  TRVListLevel *Items(int32_t Index) const { return static_cast<TRVListLevel *>(&TCollection::Items(Index)); }
  TRVListLevel *ItemAt(int32_t Index) const { return Items(Index); }
  TRVListLevel *AddItem() { return static_cast<TRVListLevel *>(&Add()); }
  bool IsEqual(const TRVListLevelCollection &Other) const;
  TPersistent *Owner() const { return FOwner; }

private:
  TPersistent *FOwner;
};

class TRVListInfo : public TCustomRVInfo {
public:
  explicit TRVListInfo(TPersistent *Collection = nullptr);
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;

  bool OneLevelPreview = false;
  TRVListLevelCollection &Levels() { return *FLevels; }
  const TRVListLevelCollection &Levels() const { return *FLevels; }
  void SetLevels(const TRVListLevelCollection &V) { FLevels->Assign(V); }
  // The list's id, drawn at random (never 0) on first request.
  int32_t GetListID() const;
  int32_t ListID() const { return GetListID(); }
  void SetListID(int32_t V) { FListID = V; }

  void Assign(const TPersistent &Source) override; // ListID is not copied
  bool EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const override;
  bool EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const override;
  int32_t SimilarityTo(const TCustomRVInfo &Value) const override;
  bool HasNumbering() const;
  bool HasNumberText() const;

private:
  std::unique_ptr<TRVListLevelCollection> FLevels;
  mutable int32_t FListID = 0;
};

// =========================================================================================
// Style collections.
class TCustomRVInfos : public TCollection {
public:
  TCustomRVInfos(const TClassMeta &ItemClass, TPersistent *Owner);
  FM_CLASS_META
  TPersistent *GetOwner() const { return FOwner; }
  TRVStyle *RVStyle() const;
  TCustomRVInfo *Info(int32_t Index) const { return static_cast<TCustomRVInfo *>(&TCollection::Items(Index)); }
  // Every style's StyleName into the list, in index order.
  void AssignToStrings(TStringList &Strings) const;
  // Translates every style of Source (read from a stream) into this collection and fills
  // Mapping (inserted number -> sheet number): MapMode maps to the most similar style,
  // otherwise equal styles are reused and the others appended. TextMapping renumbers the
  // DefStyleNo of appended paragraph styles.
  void TranslateStyles(const TCustomRVInfos &Source, bool MapMode, const TRVIntegerList *TextMapping,
                       TRVIntegerList &Mapping);

private:
  TPersistent *FOwner;
};

class TFontInfos : public TCustomRVInfos {
public:
  explicit TFontInfos(TPersistent *Owner, const TClassMeta *ItemClass = nullptr);
  ~TFontInfos() override;
  FM_CLASS_META
  TFontInfo *Items(int32_t Index) const { return static_cast<TFontInfo *>(&TCollection::Items(Index)); }
  // The style at Index; any index outside the collection gives the fallback style.
  TFontInfo *ItemAt(int32_t Index) const;
  TFontInfo *AddItem() { return static_cast<TFontInfo *>(&Add()); }
  int32_t FindStyleMatching(int32_t BaseStyleNo, const TFontInfo &Style, TRVFontInfoProperties Mask) const;
  int32_t FindStyleWithCharset(int32_t BaseStyleNo, TFontCharset Charset) const;
  // Override resolution for font heights (0: the canvas font's own).
  int32_t PixelsPerInch = 0;

private:
  mutable std::unique_ptr<TFontInfo> FInvalidItem;
};

class TParaInfos : public TCustomRVInfos {
public:
  explicit TParaInfos(TPersistent *Owner, const TClassMeta *ItemClass = nullptr);
  ~TParaInfos() override;
  FM_CLASS_META
  TParaInfo *Items(int32_t Index) const { return static_cast<TParaInfo *>(&TCollection::Items(Index)); }
  TParaInfo *ItemAt(int32_t Index) const;
  TParaInfo *AddItem() { return static_cast<TParaInfo *>(&Add()); }
  int32_t FindMatchingStyle(int32_t BaseParaNo, const TParaInfo &Style, TRVParaInfoProperties Mask) const;

private:
  mutable std::unique_ptr<TParaInfo> FInvalidItem;
};

class TRVListInfos : public TCustomRVInfos {
public:
  explicit TRVListInfos(TPersistent *Owner, const TClassMeta *ItemClass = nullptr);
  FM_CLASS_META
  TRVListInfo *Items(int32_t Index) const { return static_cast<TRVListInfo *>(&TCollection::Items(Index)); }
  // No fallback: an index outside the collection raises ERangeError.
  TRVListInfo *ItemAt(int32_t Index) const { return Items(Index); }
  TRVListInfo *AddItem() { return static_cast<TRVListInfo *>(&Add()); }
  void RemoveImageList(const TCustomImageList *ImageList);
  // The document being read or written while the collection is streamed.
  TCustomRVData *RVData = nullptr;
};

// =========================================================================================
// Style templates.
// A style that is a part of a style template: its base properties belong to the template, so
// setting them is refused.
template <class Base>
class TRVSTPart : public Base {
public:
  explicit TRVSTPart(TPersistent *Owner) : Base(nullptr), FOwner(Owner) {}
  void SetBaseStyleNo(int32_t) override { Refuse(); }
  void SetStyleName(const std::string &) override { Refuse(); }
  void SetStandard(bool) override { Refuse(); }
  void SetStyleTemplateId(TRVStyleTemplateId) override { Refuse(); }
  TPersistent *GetOwner() const { return FOwner; }

private:
  [[noreturn]] static void Refuse() { throw ERichPaneError(errRVInvalidProperty); }
  TPersistent *FOwner;
};

class TRVSTFontInfo : public TRVSTPart<TCustomRVFontInfo> {
public:
  explicit TRVSTFontInfo(TPersistent *Owner = nullptr) : TRVSTPart(Owner) {}
  FM_CLASS_META
};

class TRVSTParaInfo : public TRVSTPart<TCustomRVParaInfo> {
public:
  explicit TRVSTParaInfo(TPersistent *Owner = nullptr) : TRVSTPart(Owner) {}
  FM_CLASS_META
};

class TRVSTListInfo : public TRVSTPart<TRVListInfo> {
public:
  explicit TRVSTListInfo(TPersistent *Owner = nullptr) : TRVSTPart(Owner) {}
  FM_CLASS_META
};

class TRVStyleTemplate : public TCollectionItem {
public:
  explicit TRVStyleTemplate(TPersistent *Collection = nullptr);
  ~TRVStyleTemplate() override;
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;

  TRVSTFontInfo &TextStyle() { return *FTextStyle; }
  const TRVSTFontInfo &TextStyle() const { return *FTextStyle; }
  void SetTextStyle(const TCustomRVFontInfo &V) { FTextStyle->Assign(V); }
  TRVSTParaInfo &ParaStyle() { return *FParaStyle; }
  const TRVSTParaInfo &ParaStyle() const { return *FParaStyle; }
  void SetParaStyle(const TCustomRVParaInfo &V) { FParaStyle->Assign(V); }
  TRVSTListInfo &ListStyle() { return *FListStyle; }
  TRVFontInfoProperties ValidTextProperties;
  TRVParaInfoProperties ValidParaProperties1; // members 0 to 26
  TRVParaInfoProperties ValidParaProperties2; // members 27 to 34

  const std::string &Name() const { return FName; }
  void SetName(const std::string &Value);
  TRVStyleTemplateId GetId() const;
  TRVStyleTemplateId Id() const { return GetId(); }
  TRVStyleTemplateId ParentId() const { return FParentId; }
  // Raises ERichPaneError "Circular references are not allowed" for a parent cycle.
  void SetParentId(TRVStyleTemplateId Value);
  TRVStyleTemplate *Parent() const { return FParent; }
  const std::vector<TRVStyleTemplate *> &Children() const { return FChildren; }
  TRVStyleTemplateCollection *Templates() const;

  void Assign(const TPersistent &Source) override;
  void ApplyToTextStyle(TCustomRVFontInfo &ATextStyle, TCustomRVParaInfo *AParaStyle, bool Overwrite) const;
  void ApplyToParaStyle(TCustomRVParaInfo &AParaStyle, bool Overwrite) const;
  // The properties of Mask (not in AlreadyApplied) that this template and its parents define,
  // copied into ATextStyle; returns all that were applied.
  TRVFontInfoProperties ApplyTextChain(TCustomRVFontInfo &ATextStyle, TRVFontInfoProperties Mask) const;
  TRVParaInfoProperties ApplyParaChain(TCustomRVParaInfo &AParaStyle, TRVParaInfoProperties Mask) const;
  void GenerateName();

private:
  friend class TRVStyleTemplateCollection;
  void RemoveChild(TRVStyleTemplate *Child);
  std::unique_ptr<TRVSTFontInfo> FTextStyle;
  std::unique_ptr<TRVSTParaInfo> FParaStyle;
  std::unique_ptr<TRVSTListInfo> FListStyle;
  std::string FName;
  mutable TRVStyleTemplateId FId = 0;
  TRVStyleTemplateId FParentId = -1;
  TRVStyleTemplate *FParent = nullptr;
  std::vector<TRVStyleTemplate *> FChildren;
};

class TRVStyleTemplateCollection : public TCollection {
public:
  explicit TRVStyleTemplateCollection(TPersistent *Owner = nullptr);
  ~TRVStyleTemplateCollection() override;
  FM_CLASS_META

  TRVStyleTemplate *Items(int32_t Index) const { return static_cast<TRVStyleTemplate *>(&TCollection::Items(Index)); }
  TRVStyleTemplate *AddItem() { return static_cast<TRVStyleTemplate *>(&Add()); }
  TCollectionItem &Add() override;
  void Assign(const TPersistent &Source) override;
  // Copies the items with their Id values, then each ParentId.
  void AssignStyleTemplates(const TRVStyleTemplateCollection &Source);
  int32_t FindById(TRVStyleTemplateId Id) const;
  void ResolveParents();
  void ResetTextStyle(TCustomRVFontInfo &TextStyle, TCustomRVParaInfo *ParaStyle) const;
  void ResetParaStyle(TCustomRVParaInfo &ParaStyle) const;

  std::string DefStyleName = "Style %d";
  TRVStyleTemplate *NormalStyleTemplate() const { return FNormal; }
  TPersistent *Owner() const { return FOwner; }
  TRVStyle *RVStyle() const;
  // True while links are kept up to date by the ParentId setter.
  bool LinksActive() const;

private:
  friend class TRVStyleTemplate;
  TPersistent *FOwner;
  TRVStyleTemplate *FNormal = nullptr;
  int32_t FNameCounter = 0;
};

// =========================================================================================
// The style sheet.

using TRVApplyStyleEvent = std::function<void(TRVStyle &Sender, TCanvas &Canvas, int32_t StyleNo, bool &DoDefault)>;
using TRVApplyStyleColorEvent = std::function<void(TRVStyle &Sender, TCanvas &Canvas, int32_t StyleNo,
                                                   TRVTextDrawStates DrawState, bool &DoDefault)>;
using TRVDrawStyleTextEvent = std::function<void(TRVStyle &Sender, std::string_view S, TCanvas &Canvas, int32_t StyleNo,
                                                 int32_t SpaceBefore, int32_t Left, int32_t Top, int32_t Width,
                                                 int32_t Height, TRVTextDrawStates DrawState, bool &DoDefault)>;
using TRVStyleHoverSensitiveEvent = std::function<void(TRVStyle &Sender, int32_t StyleNo, bool &Sensitive)>;
using TRVDrawTextBackEvent =
    std::function<void(TRVStyle &Sender, TCanvas &Canvas, int32_t StyleNo, int32_t Left, int32_t Top, int32_t Width,
                       int32_t Height, TRVTextDrawStates DrawState, bool &DoDefault)>;
using TRVDrawCheckpointEvent =
    std::function<void(TRVStyle &Sender, TCanvas &Canvas, int32_t X, int32_t Y, int32_t ItemNo, int32_t XShift,
                       bool RaiseEvent, TControl *Control, bool &DoDefault)>;
using TRVDrawPageBreakEvent = std::function<void(TRVStyle &Sender, TCanvas &Canvas, int32_t Y, int32_t XShift,
                                                 TRVPageBreakType PageBreakType, TControl *Control, bool &DoDefault)>;
using TRVDrawParaRectEvent =
    std::function<void(TRVStyle &Sender, TCanvas &Canvas, int32_t ParaNo, const TRect &ARect, bool &DoDefault)>;

class TRVStyle : public TComponent {
public:
  TRVStyle();
  ~TRVStyle() override;
  FM_CLASS_META

  TFontInfos *TextStyles() const { return FTextStyles.get(); }
  void SetTextStyles(const TFontInfos &Value);
  TParaInfos *ParaStyles() const { return FParaStyles.get(); }
  void SetParaStyles(const TParaInfos &Value);
  TRVListInfos *ListStyles() const { return FListStyles.get(); }
  void SetListStyles(const TRVListInfos &Value);
  TRVStyleTemplateCollection *StyleTemplates() const { return FStyleTemplates.get(); }
  void SetStyleTemplates(const TRVStyleTemplateCollection &Value);

  int32_t SpacesInTab = 0;
  int32_t DefTabWidth = 48;
  TCursor JumpCursor = crJump;
  TCursor LineSelectCursor = crRVFlipArrow;
  bool FullRedraw = false;
  bool UseSound = true;
  TColor Color = clWindow;
  TColor HoverColor = clNone;
  TColor CurrentItemColor = clNone;
  TColor SelColor = clHighlight;
  TColor SelTextColor = clHighlightText;
  TColor InactiveSelColor = clHighlight;
  TColor InactiveSelTextColor = clHighlightText;
  TColor CheckpointColor = clGreen;
  TColor CheckpointEvColor = clLime;
  TColor PageBreakColor = clBtnShadow;
  TColor SoftPageBreakColor = clBtnFace;
  TColor LiveSpellingColor = clRed;
  TRVSelectionMode SelectionMode = rvsmWord;
  TRVSelectionStyle SelectionStyle = rvssItems;
  int32_t DefUnicodeStyle = -1;
  TRVCodePage DefCodePage = 0;

  TRVApplyStyleEvent OnApplyStyle;
  TRVApplyStyleColorEvent OnApplyStyleColor;
  TRVDrawStyleTextEvent OnDrawStyleText;
  TRVStyleHoverSensitiveEvent OnStyleHoverSensitive;
  TRVDrawTextBackEvent OnDrawTextBack;
  TRVDrawCheckpointEvent OnDrawCheckpoint;
  TRVDrawPageBreakEvent OnDrawPageBreak;
  TRVDrawParaRectEvent OnDrawParaBack;

  // Drawing context set just before an event is called.
  int32_t DrawingItemNo = -1;
  int32_t DrawingOffsetInItem = 0;
  TCustomRVData *DrawingDocument = nullptr;

  virtual const TClassMeta &GetTextStyleClass() const;
  virtual const TClassMeta &GetParaStyleClass() const;
  virtual const TClassMeta &GetListStyleClass() const;

  void ApplyTextStyle(TCanvas &Canvas, int32_t StyleNo, TRVBiDiMode DefBiDiMode, bool CanUseCustomPPI);
  void ApplyTextStyleColor(TCanvas &Canvas, int32_t StyleNo, TRVTextDrawStates DrawState, bool Printing,
                           TRVColorMode ColorMode);
  void DrawTextRun(std::string_view S, TCanvas &Canvas, int32_t ItemNo, int32_t OffsetInItem, int32_t StyleNo,
                   TCustomRVData *RVData, int32_t SpaceBefore, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                   TRVTextDrawStates DrawState, bool Printing, bool PreviewCorrection, TRVColorMode ColorMode,
                   TRVBiDiMode DefBiDiMode);
  bool StyleHoverSensitive(int32_t StyleNo);
  TColor GetHoverColor(int32_t StyleNo) const;
  TColor HoverColorOr(TColor AColor) const { return AColor == clNone ? HoverColor : AColor; }
  void DrawTextBack(TCanvas &Canvas, int32_t ItemNo, int32_t StyleNo, TCustomRVData *RVData, int32_t Left, int32_t Top,
                    int32_t Width, int32_t Height, TRVTextDrawStates DrawState);
  void DrawCheckpoint(TCanvas &Canvas, int32_t X, int32_t Y, int32_t LineLeft, int32_t LineWidth, TCustomRVData *RVData,
                      int32_t ItemNo, int32_t XShift, bool RaiseEvent, TControl *Control);
  // ClientWidth is the width of Control's client area.
  void DrawPageBreak(TCanvas &Canvas, int32_t Y, int32_t XShift, TRVPageBreakType PageBreakType, TControl *Control,
                     int32_t ClientWidth);
  void DrawParaBack(TCanvas &Canvas, int32_t ParaNo, const TRect &ARect, bool Printing, TRVColorMode ColorMode);
  void FindNextTabStop(int32_t ParaNo, int32_t X, int32_t IndentLimit, int32_t MirrorWidth, TRVBiDiMode BiDiMode,
                       TRVTabAlign &Align, std::string &Leader, int32_t &Position,
                       const TRVTabDeviceScale &DeviceScale) const;

  // The picture drawn in place of a picture that cannot be shown (made on first use).
  TPicture *GetInvalidPicture();
  void SetInvalidPicture(const TPicture *Value);

  // Component streaming hooks: ReadState marks the sheet as loading, Loaded links the
  // template parents and ends it.
  void ReadState();
  void Loaded();
  bool Loading() const { return FLoading; }
  // A component (image list) is going away: list levels that refer to it lose the reference.
  void Notification(const TCustomImageList *ImageList);

private:
  void ResetTextStyles();
  void ResetParaStyles();
  std::unique_ptr<TFontInfos> FTextStyles;
  std::unique_ptr<TParaInfos> FParaStyles;
  std::unique_ptr<TRVListInfos> FListStyles;
  std::unique_ptr<TRVStyleTemplateCollection> FStyleTemplates;
  std::unique_ptr<TPicture> FInvalidPicture;
  bool FLoading = false;
};

// ---- style collections in RVF ----

// Reads a style block's payload (hex text, or binary bytes when IsBinary) into a temporary
// collection of the sheet's item class. Returns false when the payload is present but does
// not start with a collection value (the read fails); true otherwise, with Result null when
// nothing was read (empty payload or rvf_sIgnore). Property errors skip the property and set
// rvfwUnknownStyleProperties in Warnings.
bool ReadStyleCollection(TRVStyle &Style, int Kind, std::string_view Payload, bool IsBinary, TRVFReaderStyleMode Mode,
                         uint32_t &Warnings, std::unique_ptr<TCustomRVInfos> &Result, TCustomRVData *RVData = nullptr);
// The payload of a style record: the collection value.
std::string WriteStyleCollection(TCustomRVInfos &Collection, TCustomRVData *RVData = nullptr);
// The reader's step for one block: replaces the sheet's collection (whole-document load) or
// creates Mapping and translates (insertion). Nothing when Source is empty, Mode is
// rvf_sIgnore or Mapping already exists.
void MergeStyleCollection(TCustomRVInfos &Target, const TCustomRVInfos &Source,
                          std::unique_ptr<TRVIntegerList> &Mapping, TRVFReaderStyleMode Mode, bool Inserting,
                          const TRVIntegerList *TextMapping = nullptr);

// Text and paragraph style blocks already read, by their bytes: documents read one after
// another that store the same sheet (the notes of a publication) parse it once. The collections
// are read against the cache's own sheet, made as TRVStyle makes one; a document whose sheet
// has other style classes is not served.
class TRVStyleBlockCache {
public:
  TRVStyleBlockCache();
  ~TRVStyleBlockCache();
  TRVStyleBlockCache(const TRVStyleBlockCache &) = delete;
  TRVStyleBlockCache &operator=(const TRVStyleBlockCache &) = delete;
  // Whether blocks read for a document on Style can come from here.
  bool Serves(const TRVStyle &Style) const;
  // ReadStyleCollection for text (1) and paragraph (2) blocks on the cache's sheet; Result is
  // kept by the cache (null when nothing was read).
  bool Read(int Kind, std::string_view Payload, bool IsBinary, TRVFReaderStyleMode Mode, uint32_t &Warnings,
            const TCustomRVInfos *&Result);
  // Blocks parsed so far (a block met again is not).
  int32_t Parsed() const { return FParsed; }

private:
  struct TEntry {
    int Kind = 0;
    bool Binary = false;
    std::string Payload;
    bool Ok = false;
    uint32_t Warnings = 0;
    std::unique_ptr<TCustomRVInfos> Collection;
  };
  std::unique_ptr<TRVStyle> FStyle;
  std::vector<TEntry> FEntries; // the last few blocks met
  int32_t FParsed = 0;
};
