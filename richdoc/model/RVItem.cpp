// The base item classes, the item-kind registry, copying, extra properties, unused-style
// bookkeeping and the draw items.
#include "richdoc/model/RVItem.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/Arith.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVUni.h"

// Clamps a 64-bit value into 0..RVMaxItemSize before narrowing, so a negative input becomes 0 and
// an oversized one becomes RVMaxItemSize instead of wrapping.
int32_t RVClampSize(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, 0, RVMaxItemSize)); }
// Same as RVClampSize but symmetric around zero: the result lies in -RVMaxItemSize..RVMaxItemSize,
// so the sign of a shift is kept.
int32_t RVClampOffset(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, -RVMaxItemSize, RVMaxItemSize)); }

// =========================================================================================
// TControl

TControl::~TControl() {
  // Tells the parent this child is going away, so the parent can remove it before the pointer is
  // left dangling.
  if (FParent) FParent->ChildDetached(*this);
}

// Assigning the current parent again returns early, so no parent sees a second attach. FParent is
// updated before either notification, so ChildDetached and ChildAttached already see the new
// parent.
void TControl::SetParent(TControl *Value) {
  if (Value == FParent) return;
  TControl *old = FParent;
  FParent = Value;
  if (old) old->ChildDetached(*this);
  if (Value) Value->ChildAttached(*this);
}

// The metadata is a function-local static, built once on first call and shared by every later
// call. Visible is registered with a default of true.
const TClassMeta &TControl::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TControl>("TControl", TComponent::StaticClassMeta())
                                  .Integer("Left", Access(&TControl::Left, &TControl::SetLeft))
                                  .Integer("Top", Access(&TControl::Top, &TControl::SetTop))
                                  .Integer("Width", Access(&TControl::Width, &TControl::SetWidth))
                                  .Integer("Height", Access(&TControl::Height, &TControl::SetHeight))
                                  .Bool("Visible", Access(&TControl::Visible, &TControl::SetVisible), true)
                                  .Build();
  return M;
}

// =========================================================================================
// Draw items

TRVDrawLineInfo::TRVDrawLineInfo(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight, int32_t AItemNo,
                                 bool AStartsLine) {
  // The constructor sets the fields directly: virtual calls from a constructor would not
  // reach derived classes anyway.
  Left = ALeft;
  Top = ATop;
  ItemNo = AItemNo;
  // StartsLine is stored as 255 for true and 0 for false, not as a bool.
  StartsLine = AStartsLine ? 255 : 0;
  Width = AWidth;
  Height = AHeight;
}

// Moves the draw item and rebinds it to an item without touching its size; SetSize changes only
// the size.
void TRVDrawLineInfo::SetData(int32_t ALeft, int32_t ATop, int32_t AItemNo, bool AStartsLine) {
  Left = ALeft;
  Top = ATop;
  ItemNo = AItemNo;
  StartsLine = AStartsLine ? 255 : 0;
}

void TRVDrawLineInfo::SetSize(int32_t AWidth, int32_t AHeight) {
  Width = AWidth;
  Height = AHeight;
}

TRVMultiImagePrintInfo::TRVMultiImagePrintInfo(TRVRectItemInfo *AItem, const TRVDeviceScale &AScale)
    : Item(AItem), Scale(AScale) {}

// Starts a split by replacing any earlier parts with one part that covers the whole image, its
// Height converted from screen to device units. It returns false, leaving no parts, when there is
// no item or MinHeightOnPage is not positive, which means the image is never split.
bool TRVMultiImagePrintInfo::InitSplit(const TRVDeviceScale &S) {
  if (!Item || Item->MinHeightOnPage <= 0) return false;
  PartsList.clear();
  auto part = std::make_unique<TRVImagePrintPart>();
  part->ImgTop = 0;
  part->ImgHeight = Item->GetImageHeight(nullptr);
  part->Height = ScreenToDeviceY(part->ImgHeight, S);
  PartsList.push_back(std::move(part));
  return true;
}

// H arrives in device units and is compared in screen units. A split is allowed only for items
// printed as bitmaps and only if the cut leaves at least MinHeightOnPage above it. Either the rest
// below also meets the minimum, or the image is shorter than H and fits anyway. Example: imgH 300,
// minH 50: H 200 leaves 100, so true; H 280 leaves 20, so false; H 320 is taller than the image,
// so true.
bool TRVMultiImagePrintInfo::CanSplitAt(int32_t H) {
  if (!Item || H <= 0) return false;
  if (!Item->QueryStyleTrait(rvstPrintAsBitmap, nullptr)) return false;
  const int32_t minH = Item->MinHeightOnPage;
  H = DeviceToScreenY(H, Scale);
  if (minH <= 0 || H < minH) return false;
  const int32_t imgH = Item->GetImageHeight(nullptr);
  return imgH - H >= minH || imgH < H;
}

// Cuts the last part at H (device units, converted to screen) into two parts, each at least
// MinHeightOnPage tall. InitSplit must have run first: an empty list or a last part of another
// class throws. Example: last part ImgTop 0, ImgHeight 300, H 200, minH 50 gives parts 0..200 and
// 200..300.
bool TRVMultiImagePrintInfo::SplitLast(int32_t H) {
  if (!Item || Item->MinHeightOnPage <= 0) return false;
  if (PartsList.empty()) throw ERichPaneError(errRVPrint);
  auto *last = dynamic_cast<TRVImagePrintPart *>(PartsList.back().get());
  if (!last) throw ERichPaneError(errRVPrint);
  const int32_t minH = Item->MinHeightOnPage;
  H = DeviceToScreenY(H, Scale);
  if (minH >= last->ImgHeight) return false;
  if (H < minH || last->ImgHeight - H < minH) return false;
  const int32_t rest = last->ImgHeight - H;
  last->ImgHeight = H;
  last->Height = ScreenToDeviceY(H, Scale);
  auto part = std::make_unique<TRVImagePrintPart>();
  part->ImgTop = last->ImgTop + H;
  part->ImgHeight = rest;
  part->Height = ScreenToDeviceY(rest, Scale);
  PartsList.push_back(std::move(part));
  return true;
}

// =========================================================================================
// Unused-style bookkeeping

TRVDeleteUnusedStylesData::TRVDeleteUnusedStylesData(bool ATexts, bool AParas, bool ALists)
    : Texts(ATexts), Paras(AParas), Lists(ALists) {}

// Indices outside the list, including negative style numbers, are ignored.
void TRVDeleteUnusedStylesData::Mark(TRVIntegerList &List, int32_t No) {
  if (No >= 0 && No < List.Count()) List.SetValue(No, 1);
}

// Runs only once per data object. For each kind being cleaned, every flag starts at 0 except
// standard styles, which are always kept. For a kind not being cleaned, every flag starts at 1, so
// nothing of that kind is removed.
void TRVDeleteUnusedStylesData::Init(TRVStyle &Style) {
  if (Initialized) return;
  const auto fill = [](TRVIntegerList &L, const TCustomRVInfos &C, bool Clean) {
    L = TRVIntegerList::CreateFilled(C.Count(), Clean ? 0 : 1);
    if (Clean)
      for (int32_t i = 0; i < C.Count(); ++i)
        if (C.Info(i)->Standard()) L.SetValue(i, 1);
  };
  fill(UsedTextStyles, *Style.TextStyles(), Texts);
  fill(UsedParaStyles, *Style.ParaStyles(), Paras);
  fill(UsedListStyles, *Style.ListStyles(), Lists);
  // The default Unicode text style counts as used; an index beyond the style list is reset to -1
  // rather than marked.
  if (Texts && Style.DefUnicodeStyle >= 0) {
    if (Style.DefUnicodeStyle < UsedTextStyles.Count()) UsedTextStyles.SetValue(Style.DefUnicodeStyle, 1);
    else Style.DefUnicodeStyle = -1;
  }
  Initialized = true;
}

// After ConvertFlagsToShifts, a kept style holds 1 plus the number of removed styles before it, so
// its new index is Old + 1 - value. Example: flags [1,0,1,1] become [1,0,2,2]; old 3 maps to 2,
// old 1 maps to -1. Negative numbers pass through unchanged.
int32_t TRVDeleteUnusedStylesData::NewNo(const TRVIntegerList &List, int32_t Old) {
  if (Old < 0) return Old;
  if (Old >= List.Count()) return -1;
  const int32_t v = List.GetValue(Old);
  if (v == 0) return -1; // a reference to a removed style
  return Old + 1 - v;
}

// Must run after Init and after every item has marked its styles, and before items renumber. It
// turns flags into shifts, deletes the unused styles and then remaps the cross-references inside
// the remaining styles. Those references still hold old numbers, which NewNo translates. It runs
// only once.
void TRVDeleteUnusedStylesData::ConvertFlagsToShifts(TRVStyle &Style) {
  if (ConvertedToShifts) return;
  // The counter starts at 1 and grows by one for each removed style; removed entries keep 0 so
  // NewNo can spot them.
  const auto toShifts = [](TRVIntegerList &L) {
    int32_t counter = 1;
    for (int32_t i = 0; i < L.Count(); ++i) {
      if (L.GetValue(i) != 0) L.SetValue(i, counter);
      else ++counter;
    }
  };
  // Deletes from the highest index down, so each deletion leaves the indices still to be visited
  // unchanged.
  const auto freeUnused = [](const TRVIntegerList &L, TCustomRVInfos &C) {
    for (int32_t i = std::min(L.Count(), C.Count()) - 1; i >= 0; --i)
      if (L.GetValue(i) == 0) C.Delete(i);
  };
  TFontInfos &texts = *Style.TextStyles();
  TParaInfos &paras = *Style.ParaStyles();
  TRVListInfos &lists = *Style.ListStyles();
  if (Texts) {
    toShifts(UsedTextStyles);
    freeUnused(UsedTextStyles, texts);
  }
  if (Paras) {
    toShifts(UsedParaStyles);
    freeUnused(UsedParaStyles, paras);
  }
  if (Lists) {
    toShifts(UsedListStyles);
    freeUnused(UsedListStyles, lists);
  }
  if (Texts)
    for (int32_t i = 0; i < texts.Count(); ++i) {
      TFontInfo *f = texts.Items(i);
      f->SetBaseStyleNo(NewNo(UsedTextStyles, f->BaseStyleNo()));
      f->NextStyleNo = NewNo(UsedTextStyles, f->NextStyleNo);
    }
  for (int32_t i = 0; i < paras.Count(); ++i) {
    TParaInfo *p = paras.Items(i);
    if (Paras) {
      p->SetBaseStyleNo(NewNo(UsedParaStyles, p->BaseStyleNo()));
      p->NextParaNo = NewNo(UsedParaStyles, p->NextParaNo);
    }
    // A paragraph style's default text style follows the text styles it names.
    if (Texts) p->DefStyleNo = NewNo(UsedTextStyles, p->DefStyleNo);
  }
  if (Lists)
    for (int32_t i = 0; i < lists.Count(); ++i) {
      TRVListInfo *l = lists.Items(i);
      l->SetBaseStyleNo(NewNo(UsedListStyles, l->BaseStyleNo()));
    }
  ConvertedToShifts = true;
}

// =========================================================================================
// Extra-property names

namespace {
// The position of each name equals its TRVItemIntProperty value, so the order must follow the
// enumeration. Entry 0 is the empty name for an unknown property.
constexpr const char *kIntNames[] = {
    "",           "vshift",    "vshiftabs",       "width",   "height",    "transparent",
    "tmode",      "tcolor",    "minheightonpage", "spacing", "resizable", "unremovable",
    "nohtmlsize", "ainterval", "visible"};
// As with the integer names, position equals the TRVItemStrProperty value.
constexpr const char *kStrNames[] = {"", "hint", "alt", "filename"};

} // namespace

// Replaces CR, LF and NUL with spaces so a value cannot end or split an RVF line; the length stays
// the same.
std::string RVFSafeLine(std::string_view S) {
  std::string r(S);
  for (char &c : r)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return r;
}

// Values outside the named range give the empty name rather than reading past either table.
const char *IntPropertyName(TRVItemIntProperty Prop) { return Prop >= 1 && Prop <= 14 ? kIntNames[Prop] : ""; }
const char *StrPropertyName(TRVItemStrProperty Prop) { return Prop >= 1 && Prop <= 3 ? kStrNames[Prop] : ""; }

// Exact, case-sensitive linear search that starts at 1, so an empty name yields rvepUnknown.
TRVItemIntProperty FindIntPropertyName(std::string_view Name) {
  for (int i = 1; i <= 14; ++i)
    if (Name == kIntNames[i]) return static_cast<TRVItemIntProperty>(i);
  return rvepUnknown;
}

TRVItemStrProperty FindStrPropertyName(std::string_view Name) {
  for (int i = 1; i <= 3; ++i)
    if (Name == kStrNames[i]) return static_cast<TRVItemStrProperty>(i);
  return rvespUnknown;
}

// Writes "name=value", for example "vshift=5" for a vertical shift of 5.
void WriteIntPropertyLine(TStream &Stream, TRVItemIntProperty Prop, int32_t Value) {
  WriteRvfLine(Stream, std::string(IntPropertyName(Prop)) + "=" + plat::IntToStr(Value));
}

void WriteStrPropertyLine(TStream &Stream, TRVItemStrProperty Prop, std::string_view Value) {
  WriteRvfLine(Stream, std::string(StrPropertyName(Prop)) + "=" + RVFSafeLine(Value));
}

// =========================================================================================
// TCustomRVItemInfo

TCustomRVItemInfo::TCustomRVItemInfo(TCustomRVData *) {}
TCustomRVItemInfo::~TCustomRVItemInfo() = default;

// A continuation of the previous paragraph cannot also start a page or a line, so setting it
// clears both break flags.
void TCustomRVItemInfo::SetContinuation(bool Value) {
  if (Value)
    ItemOptions =
        static_cast<TRVItemFlags>((ItemOptions | rifContinuesPara) & ~(rifPageBreakBefore | rifLineBreakBefore));
  else ItemOptions = static_cast<TRVItemFlags>(ItemOptions & ~rifContinuesPara);
}

// Full-line items never carry a line break before them, so for them the flag is only ever cleared.
// Setting it on other items clears continuation.
void TCustomRVItemInfo::SetLineBreakBefore(bool Value) {
  if (!Value || QueryTrait(rvitFullLine)) ItemOptions = static_cast<TRVItemFlags>(ItemOptions & ~rifLineBreakBefore);
  else ItemOptions = static_cast<TRVItemFlags>((ItemOptions | rifLineBreakBefore) & ~rifContinuesPara);
}

// A page break excludes both continuation and a line break, so setting it clears those two flags.
void TCustomRVItemInfo::SetPageBreakBefore(bool Value) {
  if (Value)
    ItemOptions =
        static_cast<TRVItemFlags>((ItemOptions | rifPageBreakBefore) & ~(rifContinuesPara | rifLineBreakBefore));
  else ItemOptions = static_cast<TRVItemFlags>(ItemOptions & ~rifPageBreakBefore);
}

// Items whose StyleNo is StyleNoFromPara take the default text style of their paragraph style. The
// result is 0 when that default is negative or no style sheet is given. ParaNo must index an
// existing paragraph style.
int32_t TCustomRVItemInfo::ResolveStyleNo(const TRVStyle *Style) const {
  if (StyleNo != StyleNoFromPara) return StyleNo;
  if (!Style) return 0;
  const int32_t d = Style->ParaStyles()->ItemAt(ParaNo)->DefStyleNo;
  return d < 0 ? 0 : d;
}

// ---- misspellings ----

void TCustomRVItemInfo::ClearMisspellings() {
  // Drops the word list together with bit 0 of State.
  WordPainters.reset();
  State &= static_cast<uint8_t>(~1u);
}

// Offsets of 1 or less drop every word. Otherwise words ending beyond Offs are removed. Example:
// Offs 10 keeps a word at 5 of length 5 (end 10) but drops one of length 6. The end is summed in
// 64 bits to avoid overflow.
void TCustomRVItemInfo::ClearMisspellingsFrom(int32_t Offs) {
  State &= static_cast<uint8_t>(~1u);
  if (!WordPainters) return;
  if (Offs <= 1) {
    WordPainters.reset();
    return;
  }
  auto &v = *WordPainters;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [Offs](const TRVWordPainter &w) { return int64_t(w.StartOffs) + w.Length > Offs; }),
          v.end());
  if (v.empty()) WordPainters.reset();
}

// With d = 1 for a non-delimiter, inserting right at a word's end or start also touches it. A
// touched word is dropped, words after the insertion move right by one, and words before it are
// untouched. Example: word at 5, length 3: a letter at 8 drops it, a letter at 3 moves it to 6, a
// delimiter at 8 leaves it. The result is true for a delimiter or when a word was dropped.
bool TCustomRVItemInfo::AdjustMisspellingsOnInsert(int32_t Offs, bool IsDelimiter) {
  bool result = IsDelimiter;
  if (!WordPainters) return result;
  const int64_t d = IsDelimiter ? 0 : 1;
  auto &v = *WordPainters;
  // Indexed loop because erase shifts later elements; the index advances only when nothing was
  // erased.
  for (std::size_t i = 0; i < v.size();) {
    TRVWordPainter &w = v[i];
    if (Offs < int64_t(w.StartOffs) + w.Length + d) {
      if (w.StartOffs < Offs + d) {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        result = true;
        continue;
      }
      ++w.StartOffs;
    }
    ++i;
  }
  if (v.empty()) WordPainters.reset();
  return result;
}

// Words ending before the deleted range are untouched. Words starting after Offs + 1 move left by
// Count; others the deletion reaches are dropped. Example: word at 10, length 4: deleting 2 at
// offset 3 moves it to 8; deleting 2 at offset 9 drops it. Returns true when a word was dropped.
bool TCustomRVItemInfo::AdjustMisspellingsOnDelete(int32_t Offs, int32_t Count) {
  if (!WordPainters) return false;
  bool dropped = false;
  auto &v = *WordPainters;
  for (std::size_t i = 0; i < v.size();) {
    TRVWordPainter &w = v[i];
    if (int64_t(Offs) + Count - 1 <= int64_t(w.StartOffs) + w.Length) {
      if (w.StartOffs > Offs + 1) {
        w.StartOffs -= Count;
      } else {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        dropped = true;
        continue;
      }
    }
    ++i;
  }
  if (v.empty()) WordPainters.reset();
  return dropped;
}

// Unlike IsMisspelledAt, the word's end offset counts as inside, so a caret just after a word
// still finds it. The first match in list order is returned.
const TRVWordPainter *TCustomRVItemInfo::FindMisspelling(int32_t Offs) const {
  if (!WordPainters) return nullptr;
  for (const TRVWordPainter &w : *WordPainters)
    if (w.StartOffs <= Offs && Offs <= int64_t(w.StartOffs) + w.Length) return &w;
  return nullptr;
}

bool TCustomRVItemInfo::IsMisspelledAt(int32_t Offs) const {
  if (!WordPainters) return false;
  for (const TRVWordPainter &w : *WordPainters)
    if (w.StartOffs <= Offs && Offs < int64_t(w.StartOffs) + w.Length) return true;
  return false;
}

// Words are appended with no check for overlap or order.
void TCustomRVItemInfo::AddMisspelling(int32_t StartOffs, int32_t Length) {
  if (!WordPainters) WordPainters = std::make_unique<std::vector<TRVWordPainter>>();
  WordPainters->push_back({StartOffs, Length});
}

// ---- virtual operations ----

int32_t TCustomRVItemInfo::GetMinWidth(const TRVDeviceScale *Scale, TCanvas *, TCustomRVData *) {
  // A fixed minimum of 20 screen pixels, converted to device pixels when a scale is given.
  return Scale ? ScreenToDeviceX(20, *Scale) : 20;
}

// True for rvitValidAfterRead, rvitReadsDataLines and every trait whose value is at or above
// rvitEmptyStyledText.
bool TCustomRVItemInfo::QueryTrait(TRVItemTrait Trait) const {
  return Trait == rvitValidAfterRead || Trait == rvitReadsDataLines || Trait >= rvitEmptyStyledText;
}

std::unique_ptr<TRVDrawLineInfo> TCustomRVItemInfo::CreatePrintInfo(TCustomRVData *, const TRVDeviceScale &) {
  return std::make_unique<TRVDrawLineInfo>();
}

void TCustomRVItemInfo::BeforeInsert(TCustomRVData *RVData, std::string &Text, bool) {
  if (RVData) RVData->FireItemAction(rviaInserting, this, Text, RVData);
}

// The animator is updated before the rviaInserted event, so handlers see the item's animator
// already set. The event gets an empty text.
void TCustomRVItemInfo::AfterInsert(TCustomRVData *RVData, int32_t) {
  if (!RVData) return;
  UpdateAnimator(RVData);
  std::string empty;
  RVData->FireItemAction(rviaInserted, this, empty, RVData);
}

void TCustomRVItemInfo::MeasureItem(TRVDrawLineInfo &, int32_t, bool, TCanvas &, TCustomRVData *,
                                    const TRVDeviceScale *, int32_t &XOffset, int32_t &Descent) {
  // Base items report a descent of 1 pixel and no horizontal offset.
  Descent = 1;
  XOffset = 0;
}

void TCustomRVItemInfo::WriteExtraProperties(TStream &Stream) const {
  if (!Hint.empty()) WriteStrPropertyLine(Stream, rvespHint, Hint);
}

// Copies style, paragraph, flags and hint only; CopyItem handles the tag and checkpoint
// separately.
void TCustomRVItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  StyleNo = Source.StyleNo;
  ParaNo = Source.ParaNo;
  ItemOptions = Source.ItemOptions;
  Hint = Source.Hint;
}

// Each data line is read as a "name=value" extra property; reading never fails here.
bool TCustomRVItemInfo::ReadRvfLine(std::string_view Line, TCustomRVData *, int32_t, int32_t, int32_t, std::string &,
                                    TRVFReadMode &, TRVFReadState &) {
  ApplyExtraPropertyLine(Line);
  return true;
}

// The event fires first, then the misspelling list is discarded.
void TCustomRVItemInfo::BeforeMoveToUndo(int32_t, TCustomRVData *RVData) {
  if (RVData) {
    std::string text;
    RVData->FireItemAction(rviaMovingToUndo, this, text, RVData);
  }
  ClearMisspellings();
}

TCursor TCustomRVItemInfo::GetJumpCursor(const TRVStyle &Style) const { return Style.JumpCursor; }

// Every item belongs to a paragraph, so its paragraph style is kept when paragraph styles are
// being cleaned.
void TCustomRVItemInfo::MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const {
  if (Data.Paras) TRVDeleteUnusedStylesData::Mark(Data.UsedParaStyles, ParaNo);
}

// A paragraph style that was removed is replaced by style 0.
void TCustomRVItemInfo::RenumberStyles(const TRVDeleteUnusedStylesData &Data) {
  if (Data.Paras) {
    const int32_t n = TRVDeleteUnusedStylesData::NewNo(Data.UsedParaStyles, ParaNo);
    ParaNo = n < 0 ? 0 : n;
  }
}

// Only the hint is a string property here; other properties return false for derived classes to
// handle.
bool TCustomRVItemInfo::SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) {
  if (Prop != rvespHint) return false;
  Hint = Value;
  return true;
}

bool TCustomRVItemInfo::GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const {
  if (Prop != rvespHint) return false;
  Value = Hint;
  return true;
}

// Splits at the first '=', so a value may itself contain '='. Integer names are tried first, then
// string names, and anything else is kept as an unknown property. An unparsable integer becomes 0:
// "vshift=abc" sets the shift to 0. Lines without '=' are ignored.
void TCustomRVItemInfo::ApplyExtraPropertyLine(std::string_view Line) {
  const std::size_t eq = Line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view name = Line.substr(0, eq);
  const std::string_view value = Line.substr(eq + 1);
  if (TRVItemIntProperty ip = FindIntPropertyName(name); ip != rvepUnknown) {
    int v = 0;
    if (!plat::TryStrToInt(value, v)) v = 0;
    SetIntProperty(ip, v);
  } else if (TRVItemStrProperty sp = FindStrPropertyName(name); sp != rvespUnknown) {
    SetStrProperty(sp, std::string(value));
  } else {
    SetUnknownProperty(std::string(name), std::string(value));
  }
}

// Writes one header line of space-separated fields: StyleNo, DataCount, paragraph reference,
// flags, ReadType, tag and class-specific extras. With ForceContinuation the paragraph is written
// as -1 and the flags are changed as SetContinuation would change them. Otherwise style names are
// used when the RVF options ask for them.
void TCustomRVItemInfo::WriteRvfHeader(TStream &Stream, TCustomRVData *RVData, int32_t DataCount, int32_t ParaNoToWrite,
                                       int32_t ReadType, bool ForceContinuation) const {
  std::string paraRef;
  // Only the low four bits of ItemOptions go into the file.
  TRVItemFlags flags = ItemOptions & 0x0F;
  TRVStyle *style = RVData ? RVData->GetRVStyle() : nullptr;
  if (ForceContinuation) {
    paraRef = "-1";
    flags = static_cast<TRVItemFlags>((flags | rifContinuesPara) & ~(rifPageBreakBefore | rifLineBreakBefore));
  } else if (style && (RVData->GetRVFOptions() & rvfoUseStyleNames)) {
    paraRef = FormatRvfParaRef(*style, true, ParaNoToWrite);
  } else {
    paraRef = plat::IntToStr(ParaNoToWrite);
  }
  const bool stringTags = RVData && RVData->TagsArePChars();
  std::string line = plat::IntToStr(StyleNo) + " " + plat::IntToStr(DataCount) + " " + paraRef + " " +
                     plat::IntToStr(flags) + " " + plat::IntToStr(ReadType) + " " + FormatRvfTag(stringTags, Tag) +
                     " " + GetRvfHeaderExtras(RVData);
  WriteRvfLine(Stream, line);
}

// =========================================================================================
// Registry, creation and copying

namespace {
struct TRichPaneItemTypeInfo {
  int32_t StyleNo;
  TRVItemClass ItemClass;
};
// The registry and its lock are function-local statics, created on first use, so registration from
// other static initialisers finds them already constructed.
std::vector<TRichPaneItemTypeInfo> &ItemTypes() {
  static std::vector<TRichPaneItemTypeInfo> list;
  return list;
}
std::mutex &ItemTypesLock() {
  static std::mutex m;
  return m;
}
} // namespace

// Factory used for every nonnegative style number; replacing it makes text items of another class.
TRVItemClass RVTextItemClass = &RVItemClassOf<TRVTextItemInfo>;

// Only style numbers of -10 or less are accepted; -9 and above, and a null class, throw.
// Registering the same pair again does nothing, while a different class for a taken number throws.
void RegisterItemClass(int32_t StyleNo, TRVItemClass ItemClass) {
  std::lock_guard<std::mutex> g(ItemTypesLock());
  if (StyleNo >= -9 || !ItemClass) throw ERichPaneError(errRVRegisterItem);
  for (const TRichPaneItemTypeInfo &t : ItemTypes()) {
    if (t.StyleNo != StyleNo) continue;
    if (t.ItemClass == ItemClass) return;
    throw ERichPaneError(errRVRegisterItem);
  }
  ItemTypes().push_back({StyleNo, ItemClass});
}

// Built-in negative numbers map to fixed classes and nonnegative numbers to text items. Other
// negatives are looked up in the registry; an unregistered number returns null. The lock is held
// only for the lookup, not while the item is constructed. The style number is stored on whatever
// item was made.
std::unique_ptr<TCustomRVItemInfo> CreateItemForStyleNo(int32_t StyleNo, TCustomRVData *RVData) {
  std::unique_ptr<TCustomRVItemInfo> item;
  switch (StyleNo) {
  case StyleNoTab: item = std::make_unique<TRVTabItemInfo>(RVData); break;
  case StyleNoListMarker: item = std::make_unique<TRVMarkerItemInfo>(RVData); break;
  case StyleNoHotPicture: item = std::make_unique<TRVHotGraphicItemInfo>(RVData); break;
  case StyleNoBullet: item = std::make_unique<TRVBulletItemInfo>(RVData); break;
  case StyleNoControl: item = std::make_unique<TRVControlItemInfo>(RVData); break;
  case StyleNoHotspot: item = std::make_unique<TRVHotspotItemInfo>(RVData); break;
  case StyleNoPicture: item = std::make_unique<TRVGraphicItemInfo>(RVData); break;
  case StyleNoBreak: item = std::make_unique<TRVBreakItemInfo>(RVData); break;
  default:
    if (StyleNo >= 0) {
      item = RVTextItemClass(RVData);
    } else {
      TRVItemClass cls = nullptr;
      {
        std::lock_guard<std::mutex> g(ItemTypesLock());
        for (const TRichPaneItemTypeInfo &t : ItemTypes())
          if (t.StyleNo == StyleNo) {
            cls = t.ItemClass;
            break;
          }
      }
      if (!cls) return nullptr;
      item = cls(RVData);
    }
  }
  if (item) item->StyleNo = StyleNo;
  return item;
}

void CopyCheckpoint(TRVCPInfo &Dest, const TRVCPInfo &Source) {
  Dest.Name = Source.Name;
  Dest.RaiseEvent = Source.RaiseEvent;
  Dest.PersistFlag = Source.PersistFlag;
  Dest.Tag = Source.Tag;
}

std::unique_ptr<TRVCPInfo> DuplicateCheckpoint(const TRVCPInfo &Source) {
  auto cp = std::make_unique<TRVCPInfo>();
  CopyCheckpoint(*cp, Source);
  return cp;
}

// CreateInstance makes an item of the source's own class, which must not be null. The checkpoint
// is deep-copied only on request, so two items never share one checkpoint object.
std::unique_ptr<TCustomRVItemInfo> CopyItem(const TCustomRVItemInfo &Source, TCustomRVData *RVData,
                                            bool CopyCheckpointToo) {
  std::unique_ptr<TCustomRVItemInfo> item = Source.CreateInstance(RVData);
  item->StyleNo = Source.StyleNo;
  item->AssignItemProperties(Source);
  if (CopyCheckpointToo && Source.Checkpoint) item->Checkpoint = DuplicateCheckpoint(*Source.Checkpoint);
  // TRVTag is a value: a string tag is copied with it, an integer tag is just the number.
  item->Tag = Source.Tag;
  return item;
}

// =========================================================================================
// Text items

std::unique_ptr<TCustomRVItemInfo> TRVTextItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVTextItemInfo>(RVData);
}

// Unicode text items need an even byte count: 5 bytes fail, 6 pass. Non-text items and ANSI text
// always pass.
bool IsValidItemText(const TCustomRVItemInfo &Item, std::string_view Text) {
  return !(Item.IsText() && (Item.ItemOptions & rifUnicode) && Text.size() % 2 != 0);
}

// The jump-related traits follow the Jump flag of the resolved text style. Hover redraw also needs
// the style to be hover-sensitive. Without a style sheet they are false.
bool TRVTextItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const {
  switch (Trait) {
  case rvstJump:
  case rvstMouseSensitive:
  case rvstHoverFrame: return Style && Style->TextStyles()->ItemAt(ResolveStyleNo(Style))->Jump;
  case rvstHoverRedraw: {
    if (!Style) return false;
    const int32_t s = ResolveStyleNo(Style);
    return Style->TextStyles()->ItemAt(s)->Jump && Style->StyleHoverSensitive(s);
  }
  default: return TCustomRVItemInfo::QueryStyleTrait(Trait, Style);
  }
}

void TRVTextItemInfo::BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe) {
  // UTF-16 text is two bytes a character: an odd count would be read past its end later.
  if (!IsValidItemText(*this, Text)) throw ERichPaneError(errRVUnicode);
  TCustomRVItemInfo::BeforeInsert(RVData, Text, Safe);
}

// A hint is present only when the remaining header starts with a quote; otherwise the cursor is
// left as it is.
bool TRVTextItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *) {
  if (!Cursor.empty() && Cursor[0] == '"') ReadQuoted(Cursor, Hint);
  return true;
}

void TRVTextItemInfo::MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const {
  TCustomRVItemInfo::MarkUsedStyles(Data);
  // Items taking their style from the paragraph name no text style of their own, so nothing is
  // marked.
  if (Data.Texts && StyleNo != StyleNoFromPara) TRVDeleteUnusedStylesData::Mark(Data.UsedTextStyles, StyleNo);
}

void TRVTextItemInfo::RenumberStyles(const TRVDeleteUnusedStylesData &Data) {
  TCustomRVItemInfo::RenumberStyles(Data);
  if (Data.Texts && StyleNo != StyleNoFromPara) {
    const int32_t n = TRVDeleteUnusedStylesData::NewNo(Data.UsedTextStyles, StyleNo);
    StyleNo = n < 0 ? 0 : n;
  }
}

// =========================================================================================
// Non-text, full-line and rectangular items

int32_t TRVNonTextItemInfo::GetExtraPropertyCount() const {
  // Must count exactly the lines WriteExtraProperties writes: one more when DeleteProtect is set.
  return TCustomRVItemInfo::GetExtraPropertyCount() + (DeleteProtect ? 1 : 0);
}

void TRVNonTextItemInfo::WriteExtraProperties(TStream &Stream) const {
  TCustomRVItemInfo::WriteExtraProperties(Stream);
  if (DeleteProtect) WriteIntPropertyLine(Stream, rvepDeleteProtect, 1);
}

void TRVNonTextItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // A source of another class leaves DeleteProtect unchanged, while the base properties are still
  // copied.
  if (auto *s = dynamic_cast<const TRVNonTextItemInfo *>(&Source)) DeleteProtect = s->DeleteProtect;
  TCustomRVItemInfo::AssignItemProperties(Source);
}

bool TRVNonTextItemInfo::SetIntProperty(TRVItemIntProperty Prop, int32_t Value) {
  if (Prop != rvepDeleteProtect) return TCustomRVItemInfo::SetIntProperty(Prop, Value);
  // Any nonzero value turns protection on.
  DeleteProtect = Value != 0;
  return true;
}

bool TRVNonTextItemInfo::GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const {
  if (Prop != rvepDeleteProtect) return TCustomRVItemInfo::GetIntProperty(Prop, Value);
  Value = DeleteProtect ? 1 : 0;
  return true;
}

bool TRVFullLineItemInfo::QueryTrait(TRVItemTrait Trait) const {
  if (Trait == rvitFullLine) return true;
  return TRVNonTextItemInfo::QueryTrait(Trait);
}

// Spacing defaults to 1; only other values are written as extra properties.
TRVRectItemInfo::TRVRectItemInfo(TCustomRVData *RVData) : TRVNonTextItemInfo(RVData) { Spacing = 1; }

// VAlign is written as a number after the common header fields and read back by
// ReadRvfHeaderExtras.
std::string TRVRectItemInfo::GetRvfHeaderExtras(TCustomRVData *) const { return plat::IntToStr(VAlign); }

// A header with no extras means VAlign 0. A bad number fails the read. The value is narrowed to a
// byte.
bool TRVRectItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *) {
  if (Cursor.empty()) {
    VAlign = 0;
    return true;
  }
  int32_t v = 0;
  if (!ParseRvfNumber(Cursor, v)) return false;
  VAlign = static_cast<uint8_t>(v);
  return true;
}

// Each condition mirrors one write in WriteExtraProperties, so the declared count matches the
// lines that follow.
int32_t TRVRectItemInfo::GetExtraPropertyCount() const {
  return TRVNonTextItemInfo::GetExtraPropertyCount() + (VShift != 0 ? 1 : 0) + (VShiftAbs ? 1 : 0) +
         (Spacing != 1 ? 1 : 0);
}

void TRVRectItemInfo::WriteExtraProperties(TStream &Stream) const {
  TRVNonTextItemInfo::WriteExtraProperties(Stream);
  if (VShift != 0) WriteIntPropertyLine(Stream, rvepVShift, VShift);
  if (VShiftAbs) WriteIntPropertyLine(Stream, rvepVShiftAbs, 1);
  if (Spacing != 1) WriteIntPropertyLine(Stream, rvepSpacing, Spacing);
}

void TRVRectItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  if (auto *s = dynamic_cast<const TRVRectItemInfo *>(&Source)) {
    MinHeightOnPage = s->MinHeightOnPage;
    VAlign = s->VAlign;
    VShift = s->VShift;
    VShiftAbs = s->VShiftAbs;
    Spacing = s->Spacing;
  }
  TRVNonTextItemInfo::AssignItemProperties(Source);
}

bool TRVRectItemInfo::SetIntProperty(TRVItemIntProperty Prop, int32_t Value) {
  switch (Prop) {
  // Values read from a file are clamped, so an out-of-range shift cannot exceed RVMaxItemSize
  // either way.
  case rvepVShift: VShift = RVClampOffset(Value); return true;
  case rvepVShiftAbs: VShiftAbs = Value != 0; return true;
  case rvepSpacing: Spacing = RVClampSize(Value); return true; // negative becomes 0
  default: return TRVNonTextItemInfo::SetIntProperty(Prop, Value);
  }
}

bool TRVRectItemInfo::GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const {
  switch (Prop) {
  case rvepVShift: Value = VShift; return true;
  case rvepVShiftAbs: Value = VShiftAbs ? 1 : 0; return true;
  case rvepSpacing: Value = Spacing; return true;
  default: return TRVNonTextItemInfo::GetIntProperty(Prop, Value);
  }
}

TColor RVSelectionColor(const TRVStyle &Style, TRVItemDrawStates State) {
  // A focused control draws with the active selection colour, an unfocused one with the inactive
  // colour.
  return (State & rvidsControlFocused) ? Style.SelColor : Style.InactiveSelColor;
}

// The current-item frame lies one pixel outside the selection frame, so both can show at once.
// Example: X 10, W 20, Spacing 1 gives a selection frame from 9 to 31 and a current frame from 8
// to 32. Brush and pen styles are set back to solid afterwards.
void TRVRectItemInfo::PaintFrames(TCanvas &Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, TRVItemDrawStates State,
                                  const TRVStyle &Style) const {
  // (X, Y) is the content origin; the box adds Spacing on every side.
  const int32_t s = Spacing;
  Canvas.Brush().Style = bsClear;
  if ((State & rvidsCurrent) && Style.CurrentItemColor != clNone) {
    Canvas.Pen() = TPen{Style.CurrentItemColor, 1, psSolid, pmCopy};
    Canvas.Rectangle(X - s - 1, Y - s - 1, X + W + s + 1, Y + H + s + 1);
  }
  if (State & rvidsSelected) {
    const TColor c = RVSelectionColor(Style, State);
    if (c != clNone) {
      Canvas.Pen() = TPen{c, 1, psSolid, pmCopy};
      Canvas.Rectangle(X - s, Y - s, X + W + s, Y + H + s);
    }
  }
  Canvas.Brush().Style = bsSolid;
  Canvas.Pen().Style = psSolid;
}

// =========================================================================================
// RTF export helpers shared by the writer and the items.

int32_t TRVRTFFontTable::IndexOfFont(const std::string &FontName, int32_t Charset) const {
  // Names match case-insensitively in ASCII, charsets exactly; the position is the RTF font
  // number.
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Charset == Charset && plat::SameTextAscii(Items[i].FontName, FontName)) return static_cast<int32_t>(i);
  return -1;
}

// Returns an existing entry's index instead of adding a duplicate, so each name and charset pair
// gets one font number.
int32_t TRVRTFFontTable::AddFont(const std::string &FontName, int32_t Charset) {
  const int32_t i = IndexOfFont(FontName, Charset);
  if (i >= 0) return i;
  Items.push_back({FontName, Charset});
  return Count() - 1;
}

// The font number is written only when the font is in the table. The colour is written only for a
// non-default colour found in the list. The language code is written only when the charset is
// explicit and differs from that of text style 0.
void WriteRtfFontCodes(TStream &Stream, const TFont &Font, const TRVColorList *Colors, TRVStyle *Style,
                       const TRVRTFFontTable *FontTable) {
  std::string s;
  if (FontTable) {
    const int32_t i = FontTable->IndexOfFont(Font.Name(), Font.Charset());
    if (i >= 0) s += "\\f" + plat::IntToStr(i);
  }
  const TFontStyles st = Font.Style();
  if (st.Contains(fsBold)) s += "\\b";
  if (st.Contains(fsItalic)) s += "\\i";
  if (st.Contains(fsUnderline)) s += "\\ul";
  if (st.Contains(fsStrikeOut)) s += "\\strike";
  // RTF sizes are in half-points, so a 12-point font writes \fs24; the product is taken in 64
  // bits.
  s += "\\fs" + plat::IntToStr(int64_t{Font.Size()} * 2);
  if (Style && Font.Charset() != DEFAULT_CHARSET && Style->TextStyles()->Count() > 0 &&
      Font.Charset() != Style->TextStyles()->ItemAt(0)->Charset)
    s += "\\lang" + plat::IntToStr(LanguageOfCharset(Font.Charset()));
  if (Font.Color() != clWindowText && Colors) {
    const int32_t c = Colors->IndexOf(Font.Color());
    if (c >= 0) s += "\\cf" + plat::IntToStr(c);
  }
  Stream.WriteBytes(s);
}
