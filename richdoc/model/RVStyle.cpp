// Style sheet: styles, collections, fallbacks, tab stops and data logic.
#include "richdoc/model/RVStyle.h"

#include <algorithm>
#include <random>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"

bool MergeClearsStandard = true;
// When true, every Equals* method below also requires identical style names, compared
// case-sensitively, unlike font names.
bool CompareStyleNames = false;
bool OmitListIds = false;
TRVSpecialCharacters VisibleSpecialCharacters = rvscAll;

// Returns a uniform value in 0..2147483646 from a generator seeded once on first call. Because it
// is a std::function variable, callers can assign another generator. TRVListInfo::GetListID keeps
// calling it until it gets a non-zero value, so a replacement must not return only 0.
std::function<int32_t()> RVRandom = [] {
  static std::mt19937 gen{std::random_device{}()};
  return static_cast<int32_t>(std::uniform_int_distribution<int32_t>(0, 2147483646)(gen));
};

namespace {
// Font names are compared with this case-insensitive test, so "arial" and "Arial" count as the
// same font.
bool SameTextIgnoreCase(const std::string &A, const std::string &B) { return plat::AnsiSameText(A, B); }
} // namespace

// ============================================================================ TCustomRVInfo

TCustomRVInfo::TCustomRVInfo(TPersistent *Collection) : TCollectionItem(Collection) {}

// Derived Assign methods copy their own fields first and then chain down to here, so the base
// properties are copied last. A source that is not a TCustomRVInfo goes to
// TCollectionItem::Assign.
void TCustomRVInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TCustomRVInfo *>(&Source)) {
    RVCopyBaseProperties(*this, *s);
    return;
  }
  TCollectionItem::Assign(Source);
}

// Copies only the four shared fields: base style number, name, Standard flag and style template
// id. The collection the item belongs to is not touched.
void RVCopyBaseProperties(TCustomRVInfo &Dest, const TCustomRVInfo &Source) {
  Dest.FBaseStyleNo = Source.FBaseStyleNo;
  Dest.FStyleName = Source.FStyleName;
  Dest.FStandard = Source.FStandard;
  Dest.FStyleTemplateId = Source.FStyleTemplateId;
}

// Gives null when the item is not in a TCustomRVInfos, or when that collection's owner is not a
// TRVStyle.
TRVStyle *TCustomRVInfo::GetRVStyle() const {
  if (auto *c = dynamic_cast<TCustomRVInfos *>(Collection())) return c->RVStyle();
  return nullptr;
}

// ======================================================================== TCustomRVFontInfo

TCustomRVFontInfo::TCustomRVFontInfo(TPersistent *Collection) : TCustomRVInfo(Collection) { FStyleName = "Font Style"; }

// Unlike TCustomRVInfo::Assign, this does not return after copying, so the base fields are then
// copied by the chained call. A non-font source still reaches the base Assign.
void TCustomRVFontInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TCustomRVFontInfo *>(&Source)) {
    FontName = s->FontName;
    Size = s->Size;
    Color = s->Color;
    BackColor = s->BackColor;
    HoverBackColor = s->HoverBackColor;
    HoverColor = s->HoverColor;
    Style = s->Style;
    StyleEx = s->StyleEx;
    Charset = s->Charset;
    Jump = s->Jump;
    JumpCursor = s->JumpCursor;
    Protection = s->Protection;
    Options = s->Options;
    VShift = s->VShift;
    CharScale = s->CharScale;
    CharSpacing = s->CharSpacing;
    BiDiMode = s->BiDiMode;
  }
  TCustomRVInfo::Assign(Source);
}

// Only name, size, color, style and charset come from the font. Colors for hover and background,
// jump settings and the other fields keep their values.
void TCustomRVFontInfo::AssignFont(const TFont &Font) {
  FontName = Font.Name();
  Size = Font.Size();
  Color = Font.Color();
  Style = Font.Style();
  Charset = Font.Charset();
}

void TCustomRVFontInfo::AssignToFont(TFont &Font) const {
  Font.SetName(FontName);
  Font.SetSize(Size);
  Font.SetColor(Color);
  Font.SetStyle(Style);
  Font.SetCharset(Charset);
}

// 0 means no custom resolution. A value is returned only when custom PPI is allowed and the item
// lives in a TFontInfos.
int32_t TCustomRVFontInfo::CustomPPI(bool CanUseCustomPPI) const {
  if (!CanUseCustomPPI) return 0;
  if (auto *c = dynamic_cast<TFontInfos *>(Collection())) return c->PixelsPerInch;
  return 0;
}

// Copies only the properties named in Mask. Style, StyleEx and Options are copied bit by bit, so
// bits outside the mask survive. For example, with Mask {rvfiBold}, a bold source and an italic
// destination, the result is bold and italic.
void TCustomRVFontInfo::CopyProperties(const TCustomRVFontInfo &Source, TRVFontInfoProperties Mask) {
  if (Mask.Contains(rvfiFontName)) FontName = Source.FontName;
  if (Mask.Contains(rvfiSize)) Size = Source.Size;
  if (Mask.Contains(rvfiCharset)) Charset = Source.Charset;
  const std::pair<TRVFontInfoProperty, TFontStyle> fs[] = {
      {rvfiBold, fsBold}, {rvfiItalic, fsItalic}, {rvfiUnderline, fsUnderline}, {rvfiStrikeout, fsStrikeOut}};
  for (auto [p, f] : fs)
    if (Mask.Contains(p)) {
      if (Source.Style.Contains(f)) Style.Include(f);
      else Style.Exclude(f);
    }
  // Set writes the source's bit whether it is on or off, so an unset bit in the source clears it
  // here.
  if (Mask.Contains(rvfiOverline)) StyleEx.Set(rvfsOverline, Source.StyleEx.Contains(rvfsOverline));
  if (Mask.Contains(rvfiAllCaps)) StyleEx.Set(rvfsAllCaps, Source.StyleEx.Contains(rvfsAllCaps));
  if (Mask.Contains(rvfiVShift)) VShift = Source.VShift;
  if (Mask.Contains(rvfiColor)) Color = Source.Color;
  if (Mask.Contains(rvfiBackColor)) BackColor = Source.BackColor;
  if (Mask.Contains(rvfiJump)) Jump = Source.Jump;
  if (Mask.Contains(rvfiHoverBackColor)) HoverBackColor = Source.HoverBackColor;
  if (Mask.Contains(rvfiHoverColor)) HoverColor = Source.HoverColor;
  if (Mask.Contains(rvfiJumpCursor)) JumpCursor = Source.JumpCursor;
  if (Mask.Contains(rvfiProtection)) Protection = Source.Protection;
  if (Mask.Contains(rvfiCharScale)) CharScale = Source.CharScale;
  if (Mask.Contains(rvfiBiDiMode)) BiDiMode = Source.BiDiMode;
  if (Mask.Contains(rvfiCharSpacing)) CharSpacing = Source.CharSpacing;
  if (Mask.Contains(rvfiHTMLCode)) Options.Set(rvteoHTMLCode, Source.Options.Contains(rvteoHTMLCode));
  if (Mask.Contains(rvfiRTFCode)) Options.Set(rvteoRTFCode, Source.Options.Contains(rvteoRTFCode));
}

bool TCustomRVFontInfo::EqualsExcept(const TCustomRVFontInfo &V, TRVFontInfoProperties I) const {
  auto cmp = [&](TRVFontInfoProperty p, bool equal) { return I.Contains(p) || equal; };
  bool r = cmp(rvfiSize, Size == V.Size) && cmp(rvfiCharset, Charset == V.Charset) &&
           cmp(rvfiBold, Style.Contains(fsBold) == V.Style.Contains(fsBold)) &&
           cmp(rvfiItalic, Style.Contains(fsItalic) == V.Style.Contains(fsItalic)) &&
           cmp(rvfiUnderline, Style.Contains(fsUnderline) == V.Style.Contains(fsUnderline)) &&
           cmp(rvfiStrikeout, Style.Contains(fsStrikeOut) == V.Style.Contains(fsStrikeOut)) &&
           cmp(rvfiOverline, StyleEx.Contains(rvfsOverline) == V.StyleEx.Contains(rvfsOverline)) &&
           cmp(rvfiAllCaps, StyleEx.Contains(rvfsAllCaps) == V.StyleEx.Contains(rvfsAllCaps)) &&
           cmp(rvfiFontName, SameTextIgnoreCase(FontName, V.FontName)) && cmp(rvfiVShift, VShift == V.VShift) &&
           cmp(rvfiColor, Color == V.Color) && cmp(rvfiBackColor, BackColor == V.BackColor) &&
           cmp(rvfiJump, Jump == V.Jump);
  // Hover colors and the jump cursor only matter for jumps, so they are compared only when this
  // style is a jump. Unless rvfiJump is ignored, V is then a jump too.
  if (r && Jump)
    r = cmp(rvfiHoverColor, HoverColor == V.HoverColor) &&
        cmp(rvfiHoverBackColor, HoverBackColor == V.HoverBackColor) && cmp(rvfiJumpCursor, JumpCursor == V.JumpCursor);
  r = r && cmp(rvfiProtection, Protection == V.Protection) &&
      cmp(rvfiRTFCode, Options.Contains(rvteoRTFCode) == V.Options.Contains(rvteoRTFCode)) &&
      cmp(rvfiHTMLCode, Options.Contains(rvteoHTMLCode) == V.Options.Contains(rvteoHTMLCode)) &&
      cmp(rvfiCharScale, CharScale == V.CharScale) && cmp(rvfiCharSpacing, CharSpacing == V.CharSpacing) &&
      cmp(rvfiBiDiMode, BiDiMode == V.BiDiMode) && cmp(rvfiBaseStyleNo, FBaseStyleNo == V.BaseStyleNo());
  // Case-sensitive comparison, unlike the case-insensitive font name test above.
  if (r && CompareStyleNames) r = FStyleName == V.StyleName();
  return r;
}

// Full equality that compares the whole Style, StyleEx and Options sets. A value that is not a
// font style gives false. IgnoreReferences plays no part at this level, and the base style number
// is not compared here, unlike EqualsExcept.
bool TCustomRVFontInfo::EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const {
  const auto *v = dynamic_cast<const TCustomRVFontInfo *>(&Value);
  if (!v) return false;
  bool r = Size == v->Size && Charset == v->Charset && Style == v->Style && StyleEx == v->StyleEx &&
           SameTextIgnoreCase(FontName, v->FontName) && VShift == v->VShift && Color == v->Color &&
           BackColor == v->BackColor && Jump == v->Jump;
  if (r && Jump) r = HoverColor == v->HoverColor && HoverBackColor == v->HoverBackColor && JumpCursor == v->JumpCursor;
  r = r && Protection == v->Protection && Options == v->Options && CharScale == v->CharScale &&
      CharSpacing == v->CharSpacing && BiDiMode == v->BiDiMode;
  if (r && CompareStyleNames) r = FStyleName == v->StyleName();
  return r;
}

// Font styles at this level hold no style references, so Mapping is not consulted.
bool TCustomRVFontInfo::EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const {
  return EqualsStyle(Value, true);
}

// ================================================================================ TFontInfo

TFontInfo::TFontInfo(TPersistent *Collection) : TCustomRVFontInfo(Collection) {}

// Copies the reference and modification fields, then chains to the font and base copies.
void TFontInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TFontInfo *>(&Source)) {
    NextStyleNo = s->NextStyleNo;
    Unicode = s->Unicode;
    ModifiedProperties = s->ModifiedProperties;
  }
  TCustomRVFontInfo::Assign(Source);
}

// Adds Unicode, the modification set, the template id and, unless references are ignored,
// NextStyleNo. When Value is a font style but not a TFontInfo, the base result stands.
bool TFontInfo::EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const {
  bool r = TCustomRVFontInfo::EqualsStyle(Value, IgnoreReferences);
  if (const auto *v = dynamic_cast<const TFontInfo *>(&Value); r && v) {
    r = Unicode == v->Unicode && ModifiedProperties == v->ModifiedProperties &&
        FStyleTemplateId == v->StyleTemplateId() && (IgnoreReferences || NextStyleNo == v->NextStyleNo);
  }
  return r;
}

// Mapping translates this sheet's style numbers into the other sheet's. For example, NextStyleNo 2
// with Mapping[2] = 5 matches only if v's NextStyleNo is 5. A NextStyleNo outside Mapping, such as
// -1, is not compared at all.
bool TFontInfo::EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const {
  bool r = EqualsStyle(Value, true);
  if (const auto *v = dynamic_cast<const TFontInfo *>(&Value); r && v)
    if (NextStyleNo >= 0 && NextStyleNo < Mapping.Count()) r = Mapping.GetValue(NextStyleNo) == v->NextStyleNo;
  return r;
}

// The template id and ModifiedProperties are compared whatever IgnoreMask holds. Only Unicode and
// NextStyleNo can be masked out.
bool TFontInfo::EqualsExcept(const TCustomRVFontInfo &Value, TRVFontInfoProperties IgnoreMask) const {
  bool r = TCustomRVFontInfo::EqualsExcept(Value, IgnoreMask);
  if (const auto *v = dynamic_cast<const TFontInfo *>(&Value); r && v) {
    r = (IgnoreMask.Contains(rvfiUnicode) || Unicode == v->Unicode) &&
        (IgnoreMask.Contains(rvfiNextStyleNo) || NextStyleNo == v->NextStyleNo) &&
        FStyleTemplateId == v->StyleTemplateId() && ModifiedProperties == v->ModifiedProperties;
  }
  return r;
}

// ============================================================================== para parts

void TRVRect::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVRect *>(&Source)) {
    Left = s->Left;
    Right = s->Right;
    Top = s->Top;
    Bottom = s->Bottom;
    return;
  }
  TPersistent::Assign(Source);
}

void TRVBooleanRect::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVBooleanRect *>(&Source)) {
    Left = s->Left;
    Right = s->Right;
    Top = s->Top;
    Bottom = s->Bottom;
    return;
  }
  TPersistent::Assign(Source);
}

// The offsets and visibility flags are copied through their own Assign methods, so each keeps its
// own object.
void TRVBorder::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVBorder *>(&Source)) {
    Width = s->Width;
    InternalWidth = s->InternalWidth;
    Color = s->Color;
    Style = s->Style;
    FVisibleBorders.Assign(s->FVisibleBorders);
    FBorderOffsets.Assign(s->FBorderOffsets);
    return;
  }
  TPersistent::Assign(Source);
}

bool TRVBorder::IsEqual(const TRVBorder &O) const {
  return Style == O.Style && Color == O.Color && Width == O.Width && InternalWidth == O.InternalWidth &&
         FBorderOffsets.IsEqualTo(O.FBorderOffsets) && FVisibleBorders.IsEqual(O.FVisibleBorders);
}

// Worked example with Width 2 and InternalWidth 1: single gives 2, double gives 2·2+1 = 5, triple
// gives 3·2+2·1 = 8, and any other style gives 3·2+1 = 7.
int32_t TRVBorder::GetTotalWidth() const {
  switch (Style) {
  case rvbNone: return 0;
  case rvbSingle: return Width;
  case rvbDouble: return 2 * Width + InternalWidth;
  case rvbTriple: return 3 * Width + 2 * InternalWidth;
  default: return 3 * Width + InternalWidth;
  }
}

void TRVBackgroundRect::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVBackgroundRect *>(&Source)) {
    Color = s->Color;
    FBorderOffsets.Assign(s->FBorderOffsets);
    return;
  }
  TPersistent::Assign(Source);
}

// Grows the rectangle outward on every side. R(10,10,50,30) with all offsets 2 becomes
// (8,8,52,32).
void TRVBackgroundRect::ExpandByOffsets(TRect &R) const {
  R.Left -= FBorderOffsets.Left;
  R.Top -= FBorderOffsets.Top;
  R.Right += FBorderOffsets.Right;
  R.Bottom += FBorderOffsets.Bottom;
}

// The offsets are stored in screen units and converted per axis, so horizontal and vertical scales
// may differ.
void TRVBackgroundRect::ExpandByOffsetsScaled(TRect &R, const TRVDeviceScale &S) const {
  R.Left -= ScreenToDeviceX(FBorderOffsets.Left, S);
  R.Top -= ScreenToDeviceY(FBorderOffsets.Top, S);
  R.Right += ScreenToDeviceX(FBorderOffsets.Right, S);
  R.Bottom += ScreenToDeviceY(FBorderOffsets.Bottom, S);
}

// ================================================================================= tabs

TRVTabInfo::TRVTabInfo(TPersistent *Collection) : TCollectionItem(Collection) {}

// A changed position re-sorts the collection by rewriting the values of the items in place.
// Afterwards, the object at this index may hold the values of a different stop.
void TRVTabInfo::SetPosition(int32_t Value) {
  if (FPosition == Value) return;
  FPosition = Value;
  if (auto *c = dynamic_cast<TRVTabInfos *>(Collection())) c->SortTabs();
}

// Position goes through SetPosition, so the collection is sorted at that point. Align and Leader
// are then written to this object after the sort.
void TRVTabInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVTabInfo *>(&Source)) {
    SetPosition(s->FPosition);
    Align = s->Align;
    Leader = s->Leader;
    return;
  }
  TCollectionItem::Assign(Source);
}

// Align indexes the three names. The leader string is repeated six times as a sample; for example,
// a right stop at 120 with leader "." reads "right at 120 (......)".
std::string TRVTabInfo::DisplayName() const {
  static const char *const names[] = {"left", "right", "center"};
  std::string r = std::string(names[Align]) + " at " + plat::IntToStr(FPosition);
  if (!Leader.empty()) {
    r += " (";
    for (int i = 0; i < 6; ++i) r += Leader;
    r += ")";
  }
  return r;
}

TRVTabInfos::TRVTabInfos(TPersistent *Owner) : TCollection(TRVTabInfo::StaticClassMeta()), FOwner(Owner) {}

// Order-sensitive: the same stops in a different order would not be equal, which is why positions
// are kept sorted.
bool TRVTabInfos::IsEqual(const TRVTabInfos &O) const {
  if (Count() != O.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*O.Items(i))) return false;
  return true;
}

// Writes FPosition directly rather than through SetPosition, so rewriting the items does not
// re-enter this method.
void TRVTabInfos::SortTabs() {
  // Ordering by value only; the order of equal positions is not kept.
  std::vector<std::tuple<int32_t, TRVTabAlign, std::string>> v;
  for (int32_t i = 0; i < Count(); ++i) v.emplace_back(Items(i)->Position(), Items(i)->Align, Items(i)->Leader);
  std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
  bool same = true;
  // Only positions are checked. If they are already ascending, nothing is rewritten.
  for (int32_t i = 0; i < Count() && same; ++i) same = Items(i)->Position() == std::get<0>(v[i]);
  if (same) return;
  // The stops take their sorted places: each item receives the values of its sorted index.
  for (int32_t i = 0; i < Count(); ++i) {
    TRVTabInfo *t = Items(i);
    // For example, positions 300, 100, 200 become 100, 200, 300, and each stop's Align and Leader
    // travel with its position.
    t->FPosition = std::get<0>(v[i]);
    t->Align = std::get<1>(v[i]);
    t->Leader = std::get<2>(v[i]);
  }
}

// ========================================================================= TCustomRVParaInfo

TCustomRVParaInfo::TCustomRVParaInfo(TPersistent *Collection)
    : TCustomRVInfo(Collection), FTabs(std::make_unique<TRVTabInfos>(this)) {
  FStyleName = "Paragraph Style";
}

// The tab list is copied item by item through the collection's Assign, so the two styles never
// share tab objects.
void TCustomRVParaInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TCustomRVParaInfo *>(&Source)) {
    FirstIndent = s->FirstIndent;
    LeftIndent = s->LeftIndent;
    RightIndent = s->RightIndent;
    Alignment = s->Alignment;
    SpaceBefore = s->SpaceBefore;
    SpaceAfter = s->SpaceAfter;
    LineSpacing = s->LineSpacing;
    LineSpacingType = s->LineSpacingType;
    FBackground.Assign(s->FBackground);
    FBorder.Assign(s->FBorder);
    FTabs->Assign(*s->FTabs);
    Options = s->Options;
    BiDiMode = s->BiDiMode;
  }
  TCustomRVInfo::Assign(Source);
}

// Only two spacing types can be non-default. A percent other than 100 (say 150) or a positive
// space between lines counts; every other type gives false.
bool TCustomRVParaInfo::HasNonDefaultLineSpacing() const {
  return (LineSpacingType == rvlsPercent && LineSpacing != 100) ||
         (LineSpacingType == rvlsSpaceBetween && LineSpacing > 0);
}

// Copies only the masked properties. Background and border offsets and visibility are copied per
// side, so for example rvpiBorder_BO_Left alone moves only the left offset.
void TCustomRVParaInfo::CopyProperties(const TCustomRVParaInfo &S, TRVParaInfoProperties M) {
  if (M.Contains(rvpiFirstIndent)) FirstIndent = S.FirstIndent;
  if (M.Contains(rvpiLeftIndent)) LeftIndent = S.LeftIndent;
  if (M.Contains(rvpiRightIndent)) RightIndent = S.RightIndent;
  if (M.Contains(rvpiSpaceBefore)) SpaceBefore = S.SpaceBefore;
  if (M.Contains(rvpiSpaceAfter)) SpaceAfter = S.SpaceAfter;
  if (M.Contains(rvpiAlignment)) Alignment = S.Alignment;
  if (M.Contains(rvpiLineSpacing)) LineSpacing = S.LineSpacing;
  if (M.Contains(rvpiLineSpacingType)) LineSpacingType = S.LineSpacingType;
  auto &bg = FBackground;
  const auto &sbg = S.FBackground;
  if (M.Contains(rvpiBackground_Color)) bg.Color = sbg.Color;
  if (M.Contains(rvpiBackground_BO_Left)) bg.BorderOffsets().Left = sbg.BorderOffsets().Left;
  if (M.Contains(rvpiBackground_BO_Top)) bg.BorderOffsets().Top = sbg.BorderOffsets().Top;
  if (M.Contains(rvpiBackground_BO_Right)) bg.BorderOffsets().Right = sbg.BorderOffsets().Right;
  if (M.Contains(rvpiBackground_BO_Bottom)) bg.BorderOffsets().Bottom = sbg.BorderOffsets().Bottom;
  auto &b = FBorder;
  const auto &sb = S.FBorder;
  if (M.Contains(rvpiBorder_Color)) b.Color = sb.Color;
  if (M.Contains(rvpiBorder_Style)) b.Style = sb.Style;
  if (M.Contains(rvpiBorder_Width)) b.Width = sb.Width;
  if (M.Contains(rvpiBorder_InternalWidth)) b.InternalWidth = sb.InternalWidth;
  if (M.Contains(rvpiBorder_BO_Left)) b.BorderOffsets().Left = sb.BorderOffsets().Left;
  if (M.Contains(rvpiBorder_BO_Top)) b.BorderOffsets().Top = sb.BorderOffsets().Top;
  if (M.Contains(rvpiBorder_BO_Right)) b.BorderOffsets().Right = sb.BorderOffsets().Right;
  if (M.Contains(rvpiBorder_BO_Bottom)) b.BorderOffsets().Bottom = sb.BorderOffsets().Bottom;
  if (M.Contains(rvpiBorder_Vis_Left)) b.VisibleBorders().Left = sb.VisibleBorders().Left;
  if (M.Contains(rvpiBorder_Vis_Top)) b.VisibleBorders().Top = sb.VisibleBorders().Top;
  if (M.Contains(rvpiBorder_Vis_Right)) b.VisibleBorders().Right = sb.VisibleBorders().Right;
  if (M.Contains(rvpiBorder_Vis_Bottom)) b.VisibleBorders().Bottom = sb.VisibleBorders().Bottom;
  // Each option bit pairs with its own property, so copying one bit leaves the others.
  const std::pair<TRVParaInfoProperty, TRVParaOption> opts[] = {{rvpiNoWrap, rvpaoNoWrap},
                                                                {rvpiReadOnly, rvpaoReadOnly},
                                                                {rvpiStyleProtect, rvpaoStyleProtect},
                                                                {rvpiDoNotWantReturns, rvpaoDoNotWantReturns},
                                                                {rvpiKeepLinesTogether, rvpaoKeepLinesTogether},
                                                                {rvpiKeepWithNext, rvpaoKeepWithNext}};
  for (auto [p, o] : opts)
    if (M.Contains(p)) Options.Set(o, S.Options.Contains(o));
  // Tabs are copied as a whole list, never stop by stop.
  if (M.Contains(rvpiTabs)) FTabs->Assign(*S.FTabs);
  if (M.Contains(rvpiBiDiMode)) BiDiMode = S.BiDiMode;
}

// Ignored properties count as equal. Tabs compare as whole ordered lists, and the base style
// number is not compared for paragraphs.
bool TCustomRVParaInfo::EqualsExcept(const TCustomRVParaInfo &V, TRVParaInfoProperties I) const {
  auto cmp = [&](TRVParaInfoProperty p, bool equal) { return I.Contains(p) || equal; };
  const auto &bo = FBorder.BorderOffsets(), &vbo = V.FBorder.BorderOffsets();
  const auto &vis = FBorder.VisibleBorders(), &vvis = V.FBorder.VisibleBorders();
  const auto &go = FBackground.BorderOffsets(), &vgo = V.FBackground.BorderOffsets();
  bool r =
      cmp(rvpiAlignment, Alignment == V.Alignment) && cmp(rvpiFirstIndent, FirstIndent == V.FirstIndent) &&
      cmp(rvpiLeftIndent, LeftIndent == V.LeftIndent) && cmp(rvpiRightIndent, RightIndent == V.RightIndent) &&
      cmp(rvpiSpaceBefore, SpaceBefore == V.SpaceBefore) && cmp(rvpiSpaceAfter, SpaceAfter == V.SpaceAfter) &&
      cmp(rvpiLineSpacing, LineSpacing == V.LineSpacing) &&
      cmp(rvpiLineSpacingType, LineSpacingType == V.LineSpacingType) &&
      cmp(rvpiNoWrap, Options.Contains(rvpaoNoWrap) == V.Options.Contains(rvpaoNoWrap)) &&
      cmp(rvpiReadOnly, Options.Contains(rvpaoReadOnly) == V.Options.Contains(rvpaoReadOnly)) &&
      cmp(rvpiStyleProtect, Options.Contains(rvpaoStyleProtect) == V.Options.Contains(rvpaoStyleProtect)) &&
      cmp(rvpiDoNotWantReturns, Options.Contains(rvpaoDoNotWantReturns) == V.Options.Contains(rvpaoDoNotWantReturns)) &&
      cmp(rvpiKeepLinesTogether,
          Options.Contains(rvpaoKeepLinesTogether) == V.Options.Contains(rvpaoKeepLinesTogether)) &&
      cmp(rvpiKeepWithNext, Options.Contains(rvpaoKeepWithNext) == V.Options.Contains(rvpaoKeepWithNext)) &&
      cmp(rvpiBiDiMode, BiDiMode == V.BiDiMode) && cmp(rvpiTabs, FTabs->IsEqual(*V.FTabs)) &&
      cmp(rvpiBackground_Color, FBackground.Color == V.FBackground.Color) &&
      cmp(rvpiBackground_BO_Left, go.Left == vgo.Left) && cmp(rvpiBackground_BO_Top, go.Top == vgo.Top) &&
      cmp(rvpiBackground_BO_Right, go.Right == vgo.Right) && cmp(rvpiBackground_BO_Bottom, go.Bottom == vgo.Bottom) &&
      cmp(rvpiBorder_Style, FBorder.Style == V.FBorder.Style) &&
      cmp(rvpiBorder_Color, FBorder.Color == V.FBorder.Color) &&
      cmp(rvpiBorder_Width, FBorder.Width == V.FBorder.Width) &&
      cmp(rvpiBorder_InternalWidth, FBorder.InternalWidth == V.FBorder.InternalWidth) &&
      cmp(rvpiBorder_BO_Left, bo.Left == vbo.Left) && cmp(rvpiBorder_BO_Top, bo.Top == vbo.Top) &&
      cmp(rvpiBorder_BO_Right, bo.Right == vbo.Right) && cmp(rvpiBorder_BO_Bottom, bo.Bottom == vbo.Bottom) &&
      cmp(rvpiBorder_Vis_Left, vis.Left == vvis.Left) && cmp(rvpiBorder_Vis_Top, vis.Top == vvis.Top) &&
      cmp(rvpiBorder_Vis_Right, vis.Right == vvis.Right) && cmp(rvpiBorder_Vis_Bottom, vis.Bottom == vvis.Bottom);
  if (r && CompareStyleNames) r = FStyleName == V.StyleName();
  return r;
}

// Full equality over every paragraph property, including whole background, border and tab objects.
// IgnoreReferences is not used at this level.
bool TCustomRVParaInfo::EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const {
  const auto *v = dynamic_cast<const TCustomRVParaInfo *>(&Value);
  if (!v) return false;
  bool r = Alignment == v->Alignment && FirstIndent == v->FirstIndent && LeftIndent == v->LeftIndent &&
           RightIndent == v->RightIndent && SpaceBefore == v->SpaceBefore && SpaceAfter == v->SpaceAfter &&
           LineSpacing == v->LineSpacing && LineSpacingType == v->LineSpacingType && Options == v->Options &&
           BiDiMode == v->BiDiMode && FBackground.IsEqual(v->FBackground) && FTabs->IsEqual(*v->FTabs) &&
           FBorder.IsEqual(v->FBorder);
  if (r && CompareStyleNames) r = FStyleName == v->StyleName();
  return r;
}

// Paragraph styles at this level hold no references, so the mapping plays no part.
bool TCustomRVParaInfo::EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const {
  return EqualsStyle(Value, true);
}

// ================================================================================ TParaInfo

TParaInfo::TParaInfo(TPersistent *Collection) : TCustomRVParaInfo(Collection) {}

void TParaInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TParaInfo *>(&Source)) {
    NextParaNo = s->NextParaNo;
    DefStyleNo = s->DefStyleNo;
    ModifiedProperties1 = s->ModifiedProperties1;
    ModifiedProperties2 = s->ModifiedProperties2;
  }
  TCustomRVParaInfo::Assign(Source);
}

// Unless references are ignored, NextParaNo and DefStyleNo must match as well as the modification
// sets and the template id.
bool TParaInfo::EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const {
  bool r = TCustomRVParaInfo::EqualsStyle(Value, IgnoreReferences);
  if (const auto *v = dynamic_cast<const TParaInfo *>(&Value); r && v)
    r = ModifiedProperties1 == v->ModifiedProperties1 && ModifiedProperties2 == v->ModifiedProperties2 &&
        FStyleTemplateId == v->StyleTemplateId() &&
        (IgnoreReferences || (NextParaNo == v->NextParaNo && DefStyleNo == v->DefStyleNo));
  return r;
}

// Only NextParaNo is translated through Mapping. DefStyleNo is not compared here, because
// EqualsStyle was called with references ignored.
bool TParaInfo::EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &Mapping) const {
  bool r = EqualsStyle(Value, true);
  if (const auto *v = dynamic_cast<const TParaInfo *>(&Value); r && v)
    if (NextParaNo >= 0 && NextParaNo < Mapping.Count()) r = Mapping.GetValue(NextParaNo) == v->NextParaNo;
  return r;
}

// The modification sets and template id are compared whatever IgnoreMask holds. Only NextParaNo
// and DefStyleNo can be masked.
bool TParaInfo::EqualsExcept(const TCustomRVParaInfo &Value, TRVParaInfoProperties IgnoreMask) const {
  bool r = TCustomRVParaInfo::EqualsExcept(Value, IgnoreMask);
  if (const auto *v = dynamic_cast<const TParaInfo *>(&Value); r && v)
    r = (IgnoreMask.Contains(rvpiNextParaNo) || NextParaNo == v->NextParaNo) &&
        (IgnoreMask.Contains(rvpiDefStyleNo) || DefStyleNo == v->DefStyleNo) &&
        FStyleTemplateId == v->StyleTemplateId() && ModifiedProperties1 == v->ModifiedProperties1 &&
        ModifiedProperties2 == v->ModifiedProperties2;
  return r;
}

// ============================================================================= list styles

TRVMarkerFont::TRVMarkerFont() {
  // These defaults are exactly what IsDefault checks, so changing one here needs the same change
  // there.
  SetName("Arial");
  SetSize(8);
  SetColor(clWindowText);
  SetCharset(DEFAULT_CHARSET);
}

// The name is compared case-insensitively; size, color, charset and an empty style set must match
// exactly.
bool TRVMarkerFont::IsDefault() const {
  return Size() == 8 && Color() == clWindowText && Charset() == DEFAULT_CHARSET && Style().Empty() &&
         plat::AnsiSameText(Name(), "Arial");
}

// Compares Height rather than Size, so the result depends on the stored pixel height.
bool TRVMarkerFont::IsEqual(const TRVMarkerFont &O) const {
  return Height() == O.Height() && Style() == O.Style() && Color() == O.Color() && Charset() == O.Charset() &&
         plat::AnsiSameText(Name(), O.Name());
}

// Created on first access, so this never returns null. HasPicture instead tests FPicture directly
// so that it creates nothing.
TPicture *TRVListLevel::GetPicture() {
  if (!FPicture) FPicture = std::make_unique<TPicture>();
  return FPicture.get();
}

// Passing the level's own picture does nothing. A null picture, or one without a graphic, drops
// the stored picture instead of keeping an empty one, so HasPicture and PicturesEqual then see no
// picture.
void TRVListLevel::SetPicture(const TPicture *Value) {
  if (Value == FPicture.get() && Value) return;
  if (!Value || !Value->Graphic()) {
    FPicture.reset();
    return;
  }
  GetPicture()->Assign(*Value);
}

TRVMarkerFont *TRVListLevel::GetFont() {
  if (!FFont) FFont = std::make_unique<TRVMarkerFont>();
  return FFont.get();
}

// Null drops the font, and the level's own font is a no-op. The marker font's PixelsPerInch is
// saved and restored around the base TFont::Assign, so the source's value does not replace it.
void TRVListLevel::SetFont(const TFont *Value) {
  if (!Value) {
    FFont.reset();
    return;
  }
  if (Value == static_cast<const TFont *>(FFont.get())) return;
  TRVMarkerFont *f = GetFont();
  const int32_t ppi = f->PixelsPerInch();
  f->TFont::Assign(*Value);
  f->SetPixelsPerInch(ppi);
}

// Picture and font go through their setters, so copying a level that has none also clears them
// here. ImageList is a pointer copied as is, so both levels refer to the same image list.
void TRVListLevel::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVListLevel *>(&Source)) {
    ListType = s->ListType;
    StartFrom = s->StartFrom;
    ImageList = s->ImageList;
    ImageIndex = s->ImageIndex;
    FormatString = s->FormatString;
    FormatStringW = s->FormatStringW;
    LeftIndent = s->LeftIndent;
    FirstIndent = s->FirstIndent;
    MarkerIndent = s->MarkerIndent;
    MarkerAlignment = s->MarkerAlignment;
    SetPicture(s->FPicture.get());
    SetFont(s->FFont.get());
    Options = s->Options;
    return;
  }
  TCollectionItem::Assign(Source);
}

bool TRVListLevel::HasTextMarker() const {
  switch (ListType) {
  case rvlstBullet:
  case rvlstDecimal:
  case rvlstLowerAlpha:
  case rvlstUpperAlpha:
  case rvlstLowerRoman:
  case rvlstUpperRoman:
  case rvlstUnicodeBullet: return true;
  default: return false;
  }
}
// Both ranges rely on the enumeration order that DisplayName's names follow. HasNumbering covers
// decimal through image-list counter; HasNumberText stops at upper roman, so the counter has
// numbering but no number text.
bool TRVListLevel::HasNumbering() const { return ListType >= rvlstDecimal && ListType <= rvlstImageListCounter; }
bool TRVListLevel::HasNumberText() const { return ListType >= rvlstDecimal && ListType <= rvlstUpperRoman; }
bool TRVListLevel::HasPicture() const { return FPicture && FPicture->Graphic(); }

// For example, a decimal level with LeftIndent 24, MarkerIndent 0 and FirstIndent 10 shows "1,2,3
// 24/0/10".
std::string TRVListLevel::DisplayName() const {
  static const char *const names[] = {"bullet",   "pic",      "image-list",         "1,2,3",         "a,b,c", "A,B,C",
                                      "i,ii,iii", "I,II,III", "image-list counter", "unicode bullet"};
  return plat::Format("%s %d/%d/%d", {names[ListType], LeftIndent, MarkerIndent, FirstIndent});
}

// A missing font and a default font count as the same, so null against an Arial 8 marker font is
// equal. Once either font is non-default, both must exist and match.
bool TRVListLevel::FontsEqual(const TRVListLevel &O) const {
  const bool nd1 = FFont && !FFont->IsDefault(), nd2 = O.FFont && !O.FFont->IsDefault();
  if (!nd1 && !nd2) return true;
  return FFont && O.FFont && FFont->IsEqual(*O.FFont);
}

// Two absent graphics are equal, while one absent is not. Otherwise class, width and height are
// checked first, and only then are the saved bytes compared.
bool TRVListLevel::PicturesEqual(const TRVListLevel &O) const {
  TGraphic *g1 = FPicture ? FPicture->Graphic() : nullptr;
  TGraphic *g2 = O.FPicture ? O.FPicture->Graphic() : nullptr;
  if (!g1 || !g2) return !g1 && !g2;
  if (g1->ClassName() != g2->ClassName() || g1->Width() != g2->Width() || g1->Height() != g2->Height()) return false;
  TMemoryStream s1, s2;
  g1->SaveToStream(s1);
  g2->SaveToStream(s2);
  return s1.View() == s2.View();
}

bool TRVListLevel::IsEqual(const TRVListLevel &O) const {
  return ListType == O.ListType && StartFrom == O.StartFrom && ImageList == O.ImageList && ImageIndex == O.ImageIndex &&
         FormatString == O.FormatString && FormatStringW == O.FormatStringW && LeftIndent == O.LeftIndent &&
         FirstIndent == O.FirstIndent && MarkerIndent == O.MarkerIndent && MarkerAlignment == O.MarkerAlignment &&
         FontsEqual(O) && Options == O.Options && PicturesEqual(O);
}

// A matching list type (5000) outweighs all other matches together: eleven at 100 plus FirstIndent
// at 200 gives at most 1300. A level of the same type therefore always scores above one of another
// type, and the maximum is 6300.
int32_t TRVListLevel::SimilarityTo(const TRVListLevel &O) const {
  int32_t r = 0;
  if (ListType == O.ListType) r += 5000;
  if (StartFrom == O.StartFrom) r += 100;
  if (ImageList == O.ImageList) r += 100;
  if (ImageIndex == O.ImageIndex) r += 100;
  if (FormatString == O.FormatString) r += 100;
  if (FormatStringW == O.FormatStringW) r += 100;
  if (LeftIndent == O.LeftIndent) r += 100;
  if (FirstIndent == O.FirstIndent) r += 200;
  if (MarkerIndent == O.MarkerIndent) r += 100;
  if (MarkerAlignment == O.MarkerAlignment) r += 100;
  if (Options == O.Options) r += 100;
  if (FontsEqual(O)) r += 100;
  if (PicturesEqual(O)) r += 100;
  return r;
}

TRVListLevelCollection::TRVListLevelCollection(TPersistent *Owner)
    : TCollection(TRVListLevel::StaticClassMeta()), FOwner(Owner) {}

bool TRVListLevelCollection::IsEqual(const TRVListLevelCollection &O) const {
  if (Count() != O.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*O.Items(i))) return false;
  return true;
}

TRVListInfo::TRVListInfo(TPersistent *Collection)
    : TCustomRVInfo(Collection), FLevels(std::make_unique<TRVListLevelCollection>(this)) {
  FStyleName = "List Style";
}

// 0 marks an ID not yet assigned, so the first read draws random values until one is non-zero and
// keeps it.
int32_t TRVListInfo::GetListID() const {
  while (FListID == 0) FListID = RVRandom();
  return FListID;
}

// FListID is not among the copied fields, so the copy keeps its own ID.
void TRVListInfo::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVListInfo *>(&Source)) {
    FLevels->Assign(*s->FLevels);
    OneLevelPreview = s->OneLevelPreview;
  }
  TCustomRVInfo::Assign(Source);
}

bool TRVListInfo::HasNumbering() const {
  for (int32_t i = 0; i < FLevels->Count(); ++i)
    if (FLevels->Items(i)->HasNumbering()) return true;
  return false;
}

bool TRVListInfo::HasNumberText() const {
  for (int32_t i = 0; i < FLevels->Count(); ++i)
    if (FLevels->Items(i)->HasNumberText()) return true;
  return false;
}

// Unless references are ignored, the list IDs must match, and reading them assigns an ID to either
// list that has none.
bool TRVListInfo::EqualsStyle(const TCustomRVInfo &Value, bool IgnoreReferences) const {
  const auto *v = dynamic_cast<const TRVListInfo *>(&Value);
  if (!v) return false;
  bool r = OneLevelPreview == v->OneLevelPreview && FLevels->Count() == v->FLevels->Count() &&
           (IgnoreReferences || GetListID() == v->GetListID()) && FLevels->IsEqual(*v->FLevels);
  if (r && CompareStyleNames) r = FStyleName == v->StyleName();
  return r;
}

bool TRVListInfo::EqualsStyleMapped(const TCustomRVInfo &Value, const TRVIntegerList &) const {
  return EqualsStyle(Value, true);
}

// ============================================================================ collections

namespace {
// The item a collection gives for an index out of range: one of the style sheet's item class
// (T itself when that class makes no T) like the first item; the caller marks it.
template <class T>
std::unique_ptr<T> MakeInvalidItem(const TClassMeta &Class, const T *First) {
  // Class.Create may be absent, and the object it makes may not be a T. In either case a plain T
  // is built below.
  std::unique_ptr<TPersistent> p = Class.Create ? Class.Create(nullptr) : nullptr;
  std::unique_ptr<T> item;
  // Ownership moves from p to item only when the object is a T; otherwise p destroys its object on
  // return.
  if (auto *f = dynamic_cast<T *>(p.get())) {
    p.release();
    item.reset(f);
  } else {
    item = std::make_unique<T>(nullptr);
  }
  // Copying the first item makes the placeholder look like a real style before the caller adds its
  // marks.
  if (First) item->Assign(*First);
  return item;
}

// The style equal to Style but for the properties in Ignore: BaseNo when that one is, else
// the first such, else -1.
template <class TInfos, class TInfo, class TProperties>
int32_t FindEqualExcept(const TInfos &Infos, int32_t BaseNo, const TInfo &Style, TProperties Ignore) {
  // ItemAt returns the placeholder for an out-of-range BaseNo, so this first test runs even then.
  if (Style.EqualsExcept(*Infos.ItemAt(BaseNo), Ignore)) return BaseNo;
  for (int32_t i = 0; i < Infos.Count(); ++i)
    if (i != BaseNo && Style.EqualsExcept(*Infos.Items(i), Ignore)) return i;
  return -1;
}
} // namespace

TCustomRVInfos::TCustomRVInfos(const TClassMeta &ItemClass, TPersistent *Owner)
    : TCollection(ItemClass), FOwner(Owner) {}

TRVStyle *TCustomRVInfos::RVStyle() const { return dynamic_cast<TRVStyle *>(FOwner); }

// Fills Strings with one name per item, in index order, after clearing it.
void TCustomRVInfos::AssignToStrings(TStringList &Strings) const {
  Strings.Clear();
  for (int32_t i = 0; i < Count(); ++i) Strings.Add(Info(i)->StyleName());
}

TFontInfos::TFontInfos(TPersistent *Owner, const TClassMeta *ItemClass)
    : TCustomRVInfos(ItemClass ? *ItemClass : TFontInfo::StaticClassMeta(), Owner) {}
TFontInfos::~TFontInfos() = default;

// Any index out of range, including -1, gets one shared placeholder, so this never returns null.
// It is copied from item 0 when first needed, and later changes to item 0 do not reach it.
TFontInfo *TFontInfos::ItemAt(int32_t Index) const {
  if (Index >= 0 && Index < Count()) return Items(Index);
  if (!FInvalidItem) {
    const TRVStyle *st = RVStyle();
    FInvalidItem = MakeInvalidItem<TFontInfo>(st ? st->GetTextStyleClass() : TFontInfo::StaticClassMeta(),
                                              Count() > 0 ? Items(0) : nullptr);
    // Red background with white text makes text in an invalid style stand out.
    FInvalidItem->BackColor = clRed;
    FInvalidItem->Color = clWhite;
  }
  return FInvalidItem.get();
}

// Mask names the properties that must match and is turned into the set to ignore. For example,
// Mask {rvfiBold} finds the first style with the same boldness, preferring BaseStyleNo.
int32_t TFontInfos::FindStyleMatching(int32_t BaseStyleNo, const TFontInfo &Style, TRVFontInfoProperties Mask) const {
  return FindEqualExcept(*this, BaseStyleNo, Style, RVAllFontInfoProperties - Mask);
}

// Finds a non-Unicode style with the given charset that equals the base in everything except
// charset and Unicode. The base itself is preferred, and -1 means none. An invalid BaseStyleNo
// compares against the placeholder.
int32_t TFontInfos::FindStyleWithCharset(int32_t BaseStyleNo, TFontCharset Charset) const {
  const TFontInfo *base = ItemAt(BaseStyleNo);
  if (base->Charset == Charset && !base->Unicode) return BaseStyleNo;
  for (int32_t i = 0; i < Count(); ++i) {
    const TFontInfo *s = Items(i);
    if (i != BaseStyleNo && s->Charset == Charset && !s->Unicode &&
        base->EqualsExcept(*s, TRVFontInfoProperties{rvfiCharset, rvfiUnicode}))
      return i;
  }
  return -1;
}

TParaInfos::TParaInfos(TPersistent *Owner, const TClassMeta *ItemClass)
    : TCustomRVInfos(ItemClass ? *ItemClass : TParaInfo::StaticClassMeta(), Owner) {}
TParaInfos::~TParaInfos() = default;

// Same placeholder scheme as for text. Here a 2-pixel red single border with 1-unit spacing marks
// paragraphs in an invalid style.
TParaInfo *TParaInfos::ItemAt(int32_t Index) const {
  if (Index >= 0 && Index < Count()) return Items(Index);
  if (!FInvalidItem) {
    const TRVStyle *st = RVStyle();
    FInvalidItem = MakeInvalidItem<TParaInfo>(st ? st->GetParaStyleClass() : TParaInfo::StaticClassMeta(),
                                              Count() > 0 ? Items(0) : nullptr);
    FInvalidItem->SpaceBefore = 1;
    FInvalidItem->SpaceAfter = 1;
    FInvalidItem->LeftIndent = 1;
    FInvalidItem->RightIndent = 1;
    FInvalidItem->Border().Style = rvbSingle;
    FInvalidItem->Border().Color = clRed;
    FInvalidItem->Border().Width = 2;
    FInvalidItem->Border().BorderOffsets().SetAll(1);
  }
  return FInvalidItem.get();
}

// Same as the text version: Mask lists the properties that must match.
int32_t TParaInfos::FindMatchingStyle(int32_t BaseParaNo, const TParaInfo &Style, TRVParaInfoProperties Mask) const {
  return FindEqualExcept(*this, BaseParaNo, Style, RVAllParaInfoProperties - Mask);
}

TRVListInfos::TRVListInfos(TPersistent *Owner, const TClassMeta *ItemClass)
    : TCustomRVInfos(ItemClass ? *ItemClass : TRVListInfo::StaticClassMeta(), Owner) {}

// Clears every level's reference to the image list, but ImageIndex is left as it was.
void TRVListInfos::RemoveImageList(const TCustomImageList *ImageList) {
  for (int32_t i = 0; i < Count(); ++i) {
    TRVListLevelCollection &levels = Items(i)->Levels();
    for (int32_t j = 0; j < levels.Count(); ++j)
      if (levels.Items(j)->ImageList == ImageList) levels.Items(j)->ImageList = nullptr;
  }
}

// ================================================================================= TRVStyle

TRVStyle::TRVStyle() {
  // Virtual calls made in a constructor resolve to TRVStyle's own versions, so these collections
  // get the base item classes.
  FTextStyles = std::make_unique<TFontInfos>(this, &GetTextStyleClass());
  FParaStyles = std::make_unique<TParaInfos>(this, &GetParaStyleClass());
  FListStyles = std::make_unique<TRVListInfos>(this, &GetListStyleClass());
  FStyleTemplates = std::make_unique<TRVStyleTemplateCollection>(this);
  // A new sheet starts with two paragraph styles and six text styles.
  ResetParaStyles();
  ResetTextStyles();
}

TRVStyle::~TRVStyle() = default;

const TClassMeta &TRVStyle::GetTextStyleClass() const { return TFontInfo::StaticClassMeta(); }
const TClassMeta &TRVStyle::GetParaStyleClass() const { return TParaInfo::StaticClassMeta(); }
const TClassMeta &TRVStyle::GetListStyleClass() const { return TRVListInfo::StaticClassMeta(); }

// Index 0 is a default paragraph and index 1 is "Centered". Any earlier paragraph styles are
// discarded.
void TRVStyle::ResetParaStyles() {
  FParaStyles->Clear();
  FParaStyles->AddItem();
  TParaInfo *c = FParaStyles->AddItem();
  c->SetStyleName("Centered");
  c->Alignment = rvaCenter;
}

void TRVStyle::ResetTextStyles() {
  FTextStyles->Clear();
  struct Def {
    const char *Name;
    TFontStyles Style;
    TColor Color;
    bool Jump;
  };
  // The six styles take indices 0 to 5. The jump styles at 4 and 5 take JumpCursor from the sheet
  // as it is when this runs.
  const Def defs[] = {{"Normal text", {}, clWindowText, false}, {"Heading", {fsBold}, clBlue, false},
                      {"Subheading", {fsBold}, clNavy, false},  {"Keywords", {fsItalic}, clMaroon, false},
                      {"Jump 1", {fsUnderline}, clGreen, true}, {"Jump 2", {fsUnderline}, clGreen, true}};
  for (const Def &d : defs) {
    TFontInfo *f = FTextStyles->AddItem();
    f->SetStyleName(d.Name);
    f->Style = d.Style;
    f->Color = d.Color;
    f->Jump = d.Jump;
    if (d.Jump) f->JumpCursor = JumpCursor;
  }
}

// Assigning a collection to itself is skipped, so the collection never copies from itself while
// clearing.
void TRVStyle::SetTextStyles(const TFontInfos &Value) {
  if (&Value != FTextStyles.get()) FTextStyles->Assign(Value);
}
void TRVStyle::SetParaStyles(const TParaInfos &Value) {
  if (&Value != FParaStyles.get()) FParaStyles->Assign(Value);
}
void TRVStyle::SetListStyles(const TRVListInfos &Value) {
  if (&Value != FListStyles.get()) FListStyles->Assign(Value);
}
void TRVStyle::SetStyleTemplates(const TRVStyleTemplateCollection &Value) {
  if (&Value != FStyleTemplates.get()) FStyleTemplates->Assign(Value);
}

// clNone in a style means "use the sheet's HoverColor", which may itself be clNone.
TColor TRVStyle::GetHoverColor(int32_t StyleNo) const {
  const TColor c = FTextStyles->ItemAt(StyleNo)->HoverColor;
  return c == clNone ? HoverColor : c;
}

// A style reacts to hovering when a hover color resolves, or when its hover background differs
// from its background. For example, with clNone on both levels and equal backgrounds, the result
// is false. The event handler may change the result before it is returned.
bool TRVStyle::StyleHoverSensitive(int32_t StyleNo) {
  const TFontInfo *f = FTextStyles->ItemAt(StyleNo);
  bool sensitive = !(GetHoverColor(StyleNo) == clNone && f->HoverBackColor == f->BackColor);
  if (OnStyleHoverSensitive) OnStyleHoverSensitive(*this, StyleNo, sensitive);
  return sensitive;
}

void TRVStyle::FindNextTabStop(int32_t ParaNo, int32_t X, int32_t IndentLimit, int32_t MirrorWidth,
                               TRVBiDiMode BiDiMode, TRVTabAlign &Align, std::string &Leader, int32_t &Position,
                               const TRVTabDeviceScale &DeviceScale) const {
  // Works in device units relative to DeviceScale.Origin. For right-to-left text the line is
  // mirrored so that the same left-to-right search applies, and the result is mapped back at the
  // end.
  const TParaInfo *para = FParaStyles->ItemAt(ParaNo);
  if (BiDiMode == rvbdUnspecified) BiDiMode = para->BiDiMode;
  const bool rtl = BiDiMode == rvbdRightToLeft;
  const int32_t origin = DeviceScale.Origin;
  // 64-bit arithmetic keeps the mirroring and the grid step from overflowing 32-bit coordinates.
  int64_t x = static_cast<int64_t>(X) - origin;
  int64_t L;
  // Mirroring: x becomes x + MirrorWidth − IndentLimit, and the indent limit becomes MirrorWidth.
  if (rtl) {
    x = x + MirrorWidth - IndentLimit;
    L = MirrorWidth;
  } else {
    L = IndentLimit;
  }
  auto setResult = [&](int64_t pos, TRVTabAlign a, const std::string &lead) {
    Position = static_cast<int32_t>(pos + origin);
    Align = a;
    Leader = lead;
  };
  bool found = false;
  const TRVTabInfos &tabs = para->Tabs();
  int64_t lastStop = 0;
  // Stops are in ascending order, because SortTabs keeps them so, which means the first stop right
  // of x is the next one.
  for (int32_t i = 0; i < tabs.Count() && !found; ++i) {
    const TRVTabInfo *t = tabs.Items(i);
    const int64_t p = ScreenToDeviceX(t->Position(), DeviceScale.Scale);
    lastStop = p;
    // An indent limit between x and a stop comes first. With L 200, x 100 and a stop at 250, the
    // result is a left tab at 200.
    if (L > x && p > L) {
      setResult(L, rvtaLeft, std::string());
      found = true;
    } else if (p > x) {
      setResult(p, t->Align, t->Leader);
      found = true;
    }
  }
  if (!found) {
    // With no stop right of x, the indent limit is used if it lies right of x and right of every
    // stop. Otherwise the default tab grid applies.
    if (L > x && (tabs.Count() == 0 || L > lastStop)) {
      setResult(L, rvtaLeft, std::string());
    } else {
      int64_t w = ScreenToDeviceX(DefTabWidth > 0 ? DefTabWidth : 1, DeviceScale.Scale);
      if (w <= 0) w = 1; // a scale that rounds the step to nothing still advances
      // Floor division: a position left of the origin still moves to the next stop right of it.
      int64_t q = (x + w) / w;
      // With w 48: x 100 gives q = 148/48 = 3, so 144. x −10 gives q 0, so 0. x −60 gives −12/48 =
      // 0, and the remainder is non-zero with x + w negative, so q becomes −1 and the result is
      // −48.
      if ((x + w) % w != 0 && (x + w) < 0) --q;
      setResult(q * w, rvtaLeft, std::string());
    }
  }
  // Undoes the mirroring done on x, so a right-to-left caller gets a position in its own
  // coordinates.
  if (rtl) Position = static_cast<int32_t>(static_cast<int64_t>(Position) - MirrorWidth + IndentLimit);
}

// Built once on first request and kept, so every call returns the same picture.
TPicture *TRVStyle::GetInvalidPicture() {
  if (!FInvalidPicture) {
    FInvalidPicture = std::make_unique<TPicture>();
    // A broken-picture mark: a white square with a red frame and a red cross.
    auto bmp = std::make_unique<TBitmap>(20, 20);
    TCanvas &c = bmp->Canvas();
    c.Brush().Color = clWhite;
    c.Brush().Style = bsSolid;
    c.FillRect(Rect(0, 0, 20, 20));
    c.Pen().Color = clRed;
    c.Pen().Width = 1;
    c.Brush().Style = bsClear;
    c.Rectangle(0, 0, 20, 20);
    c.MoveTo(4, 4);
    c.LineTo(16, 16);
    c.MoveTo(15, 4);
    c.LineTo(3, 16);
    FInvalidPicture->SetGraphic(std::move(bmp));
  }
  return FInvalidPicture.get();
}

// Null drops the picture, so the next GetInvalidPicture draws the default mark again. The stored
// picture itself is ignored, and any other picture is copied rather than kept.
void TRVStyle::SetInvalidPicture(const TPicture *Value) {
  if (!Value) {
    FInvalidPicture.reset();
    return;
  }
  if (Value == FInvalidPicture.get()) return;
  if (!FInvalidPicture) FInvalidPicture = std::make_unique<TPicture>();
  FInvalidPicture->Assign(*Value);
}

// ReadState and Loaded bracket loading: the flag is set before properties are read, and the
// template parents are resolved only after all of them have been read.
void TRVStyle::ReadState() { FLoading = true; }

void TRVStyle::Loaded() {
  FLoading = false;
  FStyleTemplates->ResolveParents();
}

// Called with the image list that is going away; list levels drop their references to it.
void TRVStyle::Notification(const TCustomImageList *ImageList) {
  if (ImageList) FListStyles->RemoveImageList(ImageList);
}
