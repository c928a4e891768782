// The document: item list, access, appending, removal, checkpoints and the root chain.
#include "richdoc/model/CRVData.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TextCodePage.h"
#include "richdoc/model/RVClasses.h"
#include "richdoc/model/RVDelimiters.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {
// Message thrown by GetCheckpointInfo when it is passed a null checkpoint.
constexpr const char *errParamNil = "Parameter can't be NIL";
// Message thrown by RaiseItemClassError when an item's class cannot supply or accept the requested
// information.
constexpr const char *errItemClass = "Can't get or set this kind of information for this item";
} // namespace

const std::string &RVDefaultDelimiters() {
  // Built once on first call and then shared. The printable punctuation is followed by four byte
  // values, the operator characters and one more byte value. GetDelimiters falls back to this
  // string when no separate root document answers.
  static const std::string delimiters = std::string(" .;,:(){}\"/\\<>!?[]") + "\x91\x92\x93\x94" + "-+*=" + "\xA0";
  return delimiters;
}

// Shared by every document. BeepIfAllowed calls it only when it is set and the style enables
// sound.
std::function<void()> TCustomRVData::BeepHook;

// =========================================================================================
// Background, list entries, item list.

TRVBackground::TRVBackground() = default;
TRVBackground::~TRVBackground() = default;
// A picture counts only when a bitmap object exists, holds an image, and the style is not
// bsNoBitmap. All three must hold.
bool TRVBackground::HasPicture() const { return Bitmap && !Bitmap->Empty() && Style != bsNoBitmap; }

TRVItemListEntry::TRVItemListEntry() = default;
// Takes ownership of the item. The text is moved in, not copied.
TRVItemListEntry::TRVItemListEntry(std::string AText, std::unique_ptr<TCustomRVItemInfo> AItem)
    : Text(std::move(AText)), Item(std::move(AItem)) {}
TRVItemListEntry::TRVItemListEntry(TRVItemListEntry &&) noexcept = default;
TRVItemListEntry &TRVItemListEntry::operator=(TRVItemListEntry &&) noexcept = default;
TRVItemListEntry::~TRVItemListEntry() = default;

TRVItemList::TRVItemList() = default;
TRVItemList::~TRVItemList() = default;

void TRVItemList::Add(std::string Text, std::unique_ptr<TCustomRVItemInfo> Item) {
  FEntries.emplace_back(std::move(Text), std::move(Item));
}

// Out-of-range positions are clamped rather than rejected. In a 5-entry list, -3 inserts at 0 and
// 99 appends at 5.
void TRVItemList::Insert(int32_t I, std::string Text, std::unique_ptr<TCustomRVItemInfo> Item) {
  I = std::clamp<int32_t>(I, 0, Count());
  // The end position uses emplace_back. Other positions build a temporary entry that is moved into
  // place.
  if (I == Count()) FEntries.emplace_back(std::move(Text), std::move(Item));
  else FEntries.insert(FEntries.begin() + I, TRVItemListEntry(std::move(Text), std::move(Item)));
}

void TRVItemList::Delete(int32_t I, int32_t N) {
  // A negative start, a start past the end, or a non-positive count deletes nothing.
  if (I < 0 || N <= 0 || I >= Count()) return;
  // Caps the count at the entries that remain. With 10 entries, I=8 and N=5 removes only 2.
  N = std::min(N, Count() - I);
  FEntries.erase(FEntries.begin() + I, FEntries.begin() + I + N);
}

// Moves the item out but keeps the entry and its text. The slot holds null until Delete or Clear
// removes it, so indexes of later items do not shift.
std::unique_ptr<TCustomRVItemInfo> TRVItemList::Release(int32_t I) { return std::move(Entry(I).Item); }

void TRVItemList::Clear() { FEntries.clear(); }

// =========================================================================================
// Lifecycle.

TCustomRVData::TCustomRVData() {
  // A new document owns its list and points FItemList at it. ShareItemList can later redirect
  // FItemList, but this owned list stays alive.
  FOwnItemList = std::make_unique<TRVItemList>();
  FItemList = FOwnItemList.get();
}

TCustomRVData::~TCustomRVData() {
  // A derived document has already gone: clear with this class's own operations only.
  StateFlags |= dsClearing;
  // Markers of this tree still listed leave the list first (while they all exist), so that
  // nothing freed below finds them there.
  if (FMarkers) FMarkers->Clear();
  // Items are freed only when the list is this document's own. A list borrowed from another
  // document is left for its owner to clear.
  if (FItemList == FOwnItemList.get()) {
    for (int32_t k = 0; k < FItemList->Count(); ++k) {
      // Each item is released and then destroyed at the end of the iteration. Its checkpoint is
      // dropped directly, without unlinking, because the whole chain goes away together.
      std::unique_ptr<TCustomRVItemInfo> item = FItemList->Release(k);
      if (item) item->Checkpoint.reset();
    }
    FItemList->Clear();
  }
  // A checkpoint that was added but never attached to an item is owned here. It has to be freed
  // separately.
  PendingCP.reset();
}

[[noreturn]] void TCustomRVData::RaiseItemClassError() { throw ERichPaneError(errItemClass); }

// =========================================================================================
// Settings of the root.

#define RV_ROOT_GET(Expr, Own)                                                                                         \
  TCustomRVData *root = GetRootDocument();                                                                             \
  if (root && root != this) return root->Expr;                                                                         \
  return Own;

// RV_ROOT_GET forwards to the root document when there is one other than this. Otherwise it
// answers with this document's own field, so sub-documents share the root's options.
TRVOptions TCustomRVData::GetOptions() { RV_ROOT_GET(GetOptions(), FOptions) }
void TCustomRVData::SetOptions(TRVOptions Value) {
  TCustomRVData *root = GetRootDocument();
  // Setters forward the same way, so writing on a sub-document changes the root's value. The
  // sub-document's own field is left untouched.
  if (root && root != this) root->SetOptions(Value);
  else FOptions = Value;
}
TRVFOptions TCustomRVData::GetRVFOptions() { RV_ROOT_GET(GetRVFOptions(), FRVFOptions) }
void TCustomRVData::SetRVFOptions(TRVFOptions Value) {
  TCustomRVData *root = GetRootDocument();
  if (root && root != this) root->SetRVFOptions(Value);
  else FRVFOptions = Value;
}
TRVRTFOptions TCustomRVData::GetRTFOptions() { RV_ROOT_GET(GetRTFOptions(), FRTFOptions) }
void TCustomRVData::SetRTFOptions(TRVRTFOptions Value) {
  TCustomRVData *root = GetRootDocument();
  if (root && root != this) root->SetRTFOptions(Value);
  else FRTFOptions = Value;
}
TRVFWarnings TCustomRVData::GetRvfWarnings() { RV_ROOT_GET(GetRvfWarnings(), FRvfWarnings) }
void TCustomRVData::SetRvfWarnings(TRVFWarnings Value) {
  TCustomRVData *root = GetRootDocument();
  if (root && root != this) root->SetRvfWarnings(Value);
  else FRvfWarnings = Value;
}
TRVFReaderStyleMode TCustomRVData::GetRVFTextStylesReadMode(){
    RV_ROOT_GET(GetRVFTextStylesReadMode(),
                FTextStylesReadMode)} TRVFReaderStyleMode TCustomRVData::GetRVFParaStylesReadMode() {
  RV_ROOT_GET(GetRVFParaStylesReadMode(), FParaStylesReadMode)
}
// Palette and bidi settings come from the root. A document that is its own root gets a null
// palette, rvpaDoNothing and rvbdUnspecified.
void *TCustomRVData::GetPaletteHandle() { RV_ROOT_GET(GetPaletteHandle(), nullptr) }
const void *TCustomRVData::GetLogPalette(){
    RV_ROOT_GET(GetLogPalette(), nullptr)} TRVPaletteAction TCustomRVData::GetDoInPaletteMode(){
    RV_ROOT_GET(GetDoInPaletteMode(), rvpaDoNothing)} TRVBiDiMode TCustomRVData::GetBiDiMode(){
    RV_ROOT_GET(GetBiDiMode(), rvbdUnspecified)} std::string TCustomRVData::GetDelimiters() {
  RV_ROOT_GET(GetDelimiters(), RVDefaultDelimiters())
}
void *TCustomRVData::GetRTFReadProperties(){
    // A document that is its own root reports no parent control and no RTF read properties.
    RV_ROOT_GET(GetRTFReadProperties(), nullptr)} TControl *TCustomRVData::GetParentControl() {
  RV_ROOT_GET(GetParentControl(), nullptr)
}

void TCustomRVData::GetStyleMaps(std::unique_ptr<TRVIntegerList> *&TextMap, std::unique_ptr<TRVIntegerList> *&ParaMap,
                                 std::unique_ptr<TRVIntegerList> *&ListMap) {
  TCustomRVData *root = GetRootDocument();
  if (root && root != this) {
    // Forwards to the root, so all sub-documents fill in the root's three map slots.
    root->GetStyleMaps(TextMap, ParaMap, ListMap);
    return;
  }
  // Hands out the addresses of the owning pointers, not the maps. This lets a caller create or
  // replace a map in place, and FreeStyleMaps can reset it later.
  TextMap = &FTextMap;
  ParaMap = &FParaMap;
  ListMap = &FListMap;
}

// A sub-document has no maps of its own: the root's maps belong to the outermost read under
// way, which frees them when it ends.
void TCustomRVData::FreeStyleMaps() {
  TCustomRVData *root = GetRootDocument();
  if (root && root != this) return;
  FTextMap.reset();
  FParaMap.reset();
  FListMap.reset();
}

// Unlike RV_ROOT_GET, this forwards to the outermost root and has no else branch. When this
// document is itself the outer root, execution falls through to the statements after the macro.
#define RV_OUTER_ROOT(Call)                                                                                            \
  TCustomRVData *outer = GetOuterRootDocument();                                                                       \
  if (outer && outer != this) return outer->Call;

bool TCustomRVData::AllowAnimation() {
  // The outermost root answers. A document with no different outer root refuses animation.
  RV_OUTER_ROOT(AllowAnimation())
  return false;
}

void TCustomRVData::InsertAnimator(TRVAnimator &Animator) { RV_OUTER_ROOT(InsertAnimator(Animator)) }

void TCustomRVData::ResetAnimation() { RV_OUTER_ROOT(ResetAnimation()) }

bool TCustomRVData::FireSaveItemToFile(const std::string &Path, TCustomRVData &Document, int32_t ItemNo,
                                       int32_t SaveFormat, bool Unicode, std::string &Text) {
  // Save and print events always reach the outermost root. At the top with nothing overriding,
  // they report false or null.
  RV_OUTER_ROOT(FireSaveItemToFile(Path, Document, ItemNo, SaveFormat, Unicode, Text))
  return false;
}

bool TCustomRVData::FireSaveComponentToFile(TCustomRVData &Document, TControl *Control, int32_t SaveFormat,
                                            bool Unicode, std::string &Text) {
  RV_OUTER_ROOT(FireSaveComponentToFile(Document, Control, SaveFormat, Unicode, Text))
  return false;
}

std::unique_ptr<TBitmap> TCustomRVData::FirePrintComponent(TControl &Control) {
  RV_OUTER_ROOT(FirePrintComponent(Control))
  return nullptr;
}

std::unique_ptr<TGraphic> TCustomRVData::ImportPicture(const std::string &Location, int32_t Width, int32_t Height,
                                                       bool &Invalid) {
  // Invalid is cleared only on the fall-through path. When the call is forwarded, the outer root
  // decides its value.
  RV_OUTER_ROOT(ImportPicture(Location, Width, Height, Invalid))
  Invalid = false;
  return nullptr;
}

void TCustomRVData::SaveHTMLExtra(int32_t Area, int32_t CSSVersion, std::string &HTMLCode) {
  // At the top level, with no different outer root, this leaves HTMLCode unchanged. The
  // image-saving hooks below likewise leave their outputs unchanged.
  RV_OUTER_ROOT(SaveHTMLExtra(Area, CSSVersion, HTMLCode))
}

void TCustomRVData::HTMLSaveImage(TCustomRVData &Document, int32_t ItemNo, const std::string &Path,
                                  TColor BackgroundColor, std::string &Location, bool &DoDefault) {
  RV_OUTER_ROOT(HTMLSaveImage(Document, ItemNo, Path, BackgroundColor, Location, DoDefault))
}

void TCustomRVData::SaveImage2(TGraphic *Graphic, int32_t SaveFormat, const std::string &Path,
                               const std::string &ImagePrefix, int32_t &ImageSaveNo, std::string &Location,
                               bool &DoDefault) {
  RV_OUTER_ROOT(SaveImage2(Graphic, SaveFormat, Path, ImagePrefix, ImageSaveNo, Location, DoDefault))
}

bool TCustomRVData::IsProgressWanted() {
  // Progress is reported only through the outermost root. Without one, no progress is wanted and
  // DoProgress does nothing.
  RV_OUTER_ROOT(IsProgressWanted())
  return false;
}

void TCustomRVData::DoProgress(int32_t Operation, int32_t Stage, int32_t Percent) {
  RV_OUTER_ROOT(DoProgress(Operation, Stage, Percent))
}

void TCustomRVData::GetItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &Hint, bool Default) {
  // Hints go to the outer parent document rather than the root. With no parent, Hint is left as
  // passed in.
  TCustomRVData *parent = GetOuterParentDocument();
  if (parent) parent->GetItemHint(Document, ItemNo, Hint, Default);
}

std::unique_ptr<TGraphic> TCustomRVData::RVFPictureNeeded(const std::string &ItemName, const TRVTag &Tag){
    // Pictures, controls and image lists requested during a read are resolved by the root. A
    // document that is its own root returns null.
    RV_ROOT_GET(RVFPictureNeeded(ItemName, Tag), nullptr)}

std::unique_ptr<TControl> TCustomRVData::RVFControlNeeded(const std::string &ItemName, const TRVTag &Tag){
    RV_ROOT_GET(RVFControlNeeded(ItemName, Tag), nullptr)}

TCustomImageList *TCustomRVData::RVFImageListNeeded(int32_t ImageListTag){
    RV_ROOT_GET(RVFImageListNeeded(ImageListTag), nullptr)}

TRVStyle *TCustomRVData::GetRVStyle() {
  // Walks up through parent documents. A document with no parent has no style, and every style
  // lookup below then takes its no-style branch.
  TCustomRVData *parent = GetParentDocument();
  return parent ? parent->GetRVStyle() : nullptr;
}

TRVMarkerList *TCustomRVData::GetMarkerList(bool Create) {
  // Only the outermost root holds the marker list. Create decides whether a missing list is made
  // or null is returned.
  RV_OUTER_ROOT(GetMarkerList(Create))
  if (!FMarkers && Create) FMarkers = std::make_unique<TRVMarkerList>();
  return FMarkers.get();
}

void TCustomRVData::DestroyMarkerList() {
  // Forwards to the outer root, so a sub-document never destroys a list of its own.
  RV_OUTER_ROOT(DestroyMarkerList())
  FMarkers.reset();
}

void TCustomRVData::GetSelectionBounds(int32_t /*Scope*/, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo,
                                       int32_t &EndOffs, TRVStoreSubRVData *&StartPart, TRVStoreSubRVData *&EndPart) {
  // Scope is ignored. The bounds always cover the whole document and never reach into
  // sub-documents, so both part pointers are null.
  StartPart = EndPart = nullptr;
  if (ItemCount() == 0) {
    // An empty document reports item -1 with offsets 0.
    StartNo = EndNo = -1;
    StartOffs = EndOffs = 0;
    return;
  }
  StartNo = 0;
  // Offsets follow ItemStartOffset and ItemEndOffset. For a single text item "abc" the result is
  // (0,1)-(0,4).
  StartOffs = ItemStartOffset(0);
  EndNo = ItemCount() - 1;
  EndOffs = ItemEndOffset(EndNo);
}

bool TCustomRVData::InsertReadItem(int32_t &Index, std::string &Text, int32_t &NewListNo,
                                   std::unique_ptr<TCustomRVItemInfo> &Item) {
  // The raw pointer is kept before the item is moved into the list. AfterInsert and the marker
  // registration still need it after ownership has passed.
  TCustomRVItemInfo *item = Item.get();
  item->BeforeInsert(this, Text, false);
  // The list clamps Index, but Index is not updated to match. AfterInsert and AddMarkerToList
  // receive the value the caller passed.
  FItemList->Insert(Index, std::move(Text), std::move(Item));
  item->AfterInsert(this, Index);
  AddMarkerToList(Index);
  // Reading here never starts a new list, so the caller always gets -1 and a true result.
  NewListNo = -1;
  return true;
}

// =========================================================================================
// Item access.

int32_t TCustomRVData::IndexOfItem(const TCustomRVItemInfo *Item) const {
  // A linear search by identity. It costs O(n) per call, and -1 means the item is not in this
  // document.
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (ItemAt(i) == Item) return i;
  return -1;
}

int32_t TCustomRVData::ResolveStyleNo(const TCustomRVItemInfo *Item) {
  return Item->ResolveStyleNo(const_cast<TCustomRVData *>(this)->GetRVStyle());
}

int32_t TCustomRVData::ItemParaNo(int32_t I) const { return ItemAt(I)->ParaNo; }
const TRVTag &TCustomRVData::ItemTag(int32_t I) const { return ItemAt(I)->Tag; }
TRVItemFlags TCustomRVData::ItemFlags(int32_t I) const { return ItemAt(I)->ItemOptions; }
TRVCPInfo *TCustomRVData::ItemCheckpoint(int32_t I) const { return ItemAt(I)->Checkpoint.get(); }
// An item continuing the previous one's line does not start a line. Every other item does.
bool TCustomRVData::ItemStartsLine(int32_t I) const { return !ItemAt(I)->IsContinuation(); }
bool TCustomRVData::ItemStartsParagraph(int32_t I) const { return ItemAt(I)->StartsParagraph(); }

bool TCustomRVData::ItemHasPageBreak(int32_t I) const {
  if (I < 0 || I >= ItemCount()) throw ERichPaneError(errRVItemRangeError);
  // A list marker carries the page break for its paragraph. For the item right after a marker, the
  // marker's flag answers.
  if (I > 0 && ItemAt(I - 1)->StyleNo == StyleNoListMarker) return ItemAt(I - 1)->HasPageBreakBefore();
  return ItemAt(I)->HasPageBreakBefore();
}

void TCustomRVData::SetItemPageBreak(int32_t I, bool Value) {
  if (I < 0 || I >= ItemCount()) throw ERichPaneError(errRVItemRangeError);
  TCustomRVItemInfo *item = ItemAt(I);
  if (Value) item->SetPageBreakBefore(true);
  else item->ItemOptions &= static_cast<TRVItemFlags>(~rifPageBreakBefore);
}

int32_t TCustomRVData::ItemLength(int32_t I) const {
  const TCustomRVItemInfo *item = ItemAt(I);
  // Any non-text item, such as a picture or break, counts as one position.
  if (!item->IsText()) return 1;
  const auto n = static_cast<int32_t>(ItemRawText(I).size());
  // Unicode text is stored as two bytes per UTF-16 unit. A 10-byte raw string gives length 5.
  return (item->ItemOptions & rifUnicode) ? n / 2 : n;
}

// Text offsets are 1-based and run from 1 to length+1, so "abc" spans 1..4. A non-text item has
// only the offsets 0 (before) and 1 (after).
int32_t TCustomRVData::ItemStartOffset(int32_t I) const { return ItemAt(I)->IsText() ? 1 : 0; }
int32_t TCustomRVData::ItemEndOffset(int32_t I) const { return ItemAt(I)->IsText() ? ItemLength(I) + 1 : 1; }

namespace {
// A code unit that the previous character absorbs: a low surrogate or a combining mark.
bool IsTrailingUnit(char16_t U) {
  // Covers low surrogates, several combining-mark ranges and U+200D. A caret never lands on one of
  // these units.
  return (U >= 0xDC00 && U <= 0xDFFF) || (U >= 0x0300 && U <= 0x036F) || (U >= 0x1AB0 && U <= 0x1AFF) ||
         (U >= 0x1DC0 && U <= 0x1DFF) || (U >= 0x20D0 && U <= 0x20FF) || (U >= 0xFE20 && U <= 0xFE2F) || U == 0x200D;
}
char16_t UnitAt(std::string_view Raw, int32_t Offset) { // 1-based character offset
  // Reads the unit at a 1-based position as two little-endian bytes. The caller must ensure the
  // position is within the text.
  const size_t p = static_cast<size_t>(Offset - 1) * 2;
  return static_cast<char16_t>(static_cast<uint8_t>(Raw[p]) | (static_cast<uint8_t>(Raw[p + 1]) << 8));
}
} // namespace

int32_t TCustomRVData::NextCharPos(std::string_view Text, int32_t I, int32_t Offset) const {
  // Single-byte text moves one byte at a time, with no clustering.
  if (!(ItemAt(I)->ItemOptions & rifUnicode)) return Offset + 1;
  const auto n = static_cast<int32_t>(Text.size() / 2);
  // Steps forward and then past absorbed units. For units 'e', U+0301, 'x', offset 1 gives 2,
  // which is combining, so the result is 3.
  int32_t r = Offset + 1;
  while (r >= 1 && r <= n && IsTrailingUnit(UnitAt(Text, r))) ++r;
  // The result can be n+1, the offset just past the last unit.
  return r;
}

int32_t TCustomRVData::PrevCharPos(std::string_view Text, int32_t I, int32_t Offset) const {
  // Single-byte text steps back one byte and can return 0 from offset 1. The caller checks the
  // bounds.
  if (!(ItemAt(I)->ItemOptions & rifUnicode)) return Offset - 1;
  const auto n = static_cast<int32_t>(Text.size() / 2);
  // Moves back over absorbed units but never below 1. From 3 in 'e', U+0301, 'x' it reaches 2
  // (combining) and then 1.
  int32_t r = Offset - 1;
  while (r > 1 && r <= n && IsTrailingUnit(UnitAt(Text, r))) --r;
  return r;
}

void TCustomRVData::ClampItemIndex(int32_t &I) const {
  // The upper clamp runs first, so an empty document ends with I = 0. That is still not a valid
  // index.
  if (I >= ItemCount()) I = ItemCount() - 1;
  if (I < 0) I = 0;
}

int32_t TCustomRVData::ParagraphStartOf(int32_t I) const {
  while (I > 0 && !ItemStartsParagraph(I)) --I;
  // Index 0 is always treated as a paragraph start, so the walk cannot go below it.
  return I;
}

int32_t TCustomRVData::LineStartOf(int32_t I) const {
  while (I > 0 && !ItemStartsLine(I)) --I;
  return I;
}

void TCustomRVData::ExpandToWholeParagraphs(int32_t First, int32_t Last, int32_t &NewFirst, int32_t &NewLast) const {
  // Example: items 0..5 with paragraphs starting at 0 and 3. First=4, Last=4 gives NewFirst=3, and
  // NewLast scans from 5 until a paragraph start or the end, finishing at 5.
  NewFirst = ParagraphStartOf(First);
  NewLast = Last + 1;
  while (NewLast < ItemCount() && !ItemStartsParagraph(NewLast)) ++NewLast;
  // The scan stops on the first item of the next paragraph or at ItemCount. Stepping back one
  // leaves the last item of the range.
  --NewLast;
}

void TCustomRVData::ExpandToWholeLines(int32_t First, int32_t Last, int32_t &NewFirst, int32_t &NewLast) const {
  NewFirst = LineStartOf(First);
  // Same as ExpandToWholeParagraphs, using line starts, which are also found after line breaks
  // inside a paragraph.
  NewLast = Last + 1;
  while (NewLast < ItemCount() && !ItemStartsLine(NewLast)) ++NewLast;
  --NewLast;
}

int32_t TCustomRVData::IndexOfControl(const TControl *Control) const {
  // Asks each item whether it holds the control. Returns the first match or -1.
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (ItemAt(i)->OwnsControl(Control)) return i;
  return -1;
}

bool TCustomRVData::GetItemIntProperty(int32_t I, TRVItemIntProperty Prop, int32_t &Value) const {
  // The item class decides which properties it supports. False means the property does not apply
  // to this item.
  return ItemAt(I)->GetIntProperty(Prop, Value);
}

bool TCustomRVData::GetItemStrProperty(int32_t I, TRVItemStrProperty Prop, std::string &Value) const {
  return ItemAt(I)->GetStrProperty(Prop, Value);
}

bool TCustomRVData::GetCheckpointInfo(const TRVCPInfo *CP, TRVTag &Tag, std::string &Name, bool &RaiseEvent) const {
  // Throws on null instead of returning false. False here already means "no event".
  if (!CP) throw ERichPaneError(errParamNil);
  Tag = CP->Tag;
  Name = CP->Name;
  RaiseEvent = CP->RaiseEvent;
  // The return value repeats RaiseEvent, so a caller can test it directly.
  return RaiseEvent;
}

TRVBiDiMode TCustomRVData::ItemBiDiMode(int32_t I) {
  TCustomRVItemInfo *item = ItemAt(I);
  // Priority runs from the text style's bidi mode, to the paragraph style's, to the root's
  // setting. The first value that is not rvbdUnspecified wins.
  if (item->IsText()) {
    if (TRVStyle *style = GetRVStyle()) {
      const TRVBiDiMode m = style->TextStyles()->ItemAt(ItemStyleNo(I))->BiDiMode;
      if (m != rvbdUnspecified) return m;
    }
  }
  return ParaBiDiMode(item->ParaNo);
}

TRVBiDiMode TCustomRVData::ParaBiDiMode(int32_t ParaNo) {
  if (TRVStyle *style = GetRVStyle()) {
    // Paragraph styles override the root's mode. A document without a style goes straight to
    // GetBiDiMode.
    const TRVBiDiMode m = style->ParaStyles()->ItemAt(ParaNo)->BiDiMode;
    if (m != rvbdUnspecified) return m;
  }
  return GetBiDiMode();
}

TRVCodePage TCustomRVData::StyleCodePage(int32_t StyleNo) {
  TRVStyle *style = GetRVStyle();
  // Without a style the result is 0. A negative style number, used for non-text items, gets the
  // style's default code page.
  if (!style) return 0;
  if (StyleNo < 0) return style->DefCodePage;
  // Maps the text style's charset to a code page, passing the default code page along to the
  // platform helper.
  return static_cast<TRVCodePage>(
      plat::TextCodePage(style->TextStyles()->ItemAt(StyleNo)->Charset, static_cast<int>(style->DefCodePage)));
}

TRVCodePage TCustomRVData::DefaultCodePage() {
  TRVStyle *style = GetRVStyle();
  return style ? style->DefCodePage : 0;
}

uint32_t TCustomRVData::StyleLocaleId(int32_t StyleNo) {
  TRVStyle *style = GetRVStyle();
  // Without a style, or for a negative style number, this returns the fixed value 0x400 without
  // looking at any charset.
  if (!style || StyleNo < 0) return 0x400;
  return MakeLocaleId(static_cast<uint16_t>(LanguageOfCharset(style->TextStyles()->ItemAt(StyleNo)->Charset)));
}

bool TCustomRVData::IsDelimiterAt(std::string_view Text, int32_t Pos, bool Unicode) {
  // Pos is 1-based. Positions before the start or past the end are never delimiters.
  if (Pos < 1) return false;
  // Copied from the root on every call. Callers testing many positions pay for one string copy
  // each time.
  const std::string delims = GetDelimiters();
  if (Unicode) {
    if (static_cast<size_t>(Pos) * 2 > Text.size()) return false;
    const char16_t u = UnitAt(Text, Pos);
    // Only units up to 255 can match, compared as their low byte against the single-byte delimiter
    // string.
    if (u > 255) return false;
    return delims.find(static_cast<char>(u)) != std::string::npos;
  }
  if (static_cast<size_t>(Pos) > Text.size()) return false;
  return delims.find(Text[static_cast<size_t>(Pos - 1)]) != std::string::npos;
}

std::u16string TCustomRVData::GetItemTextW(int32_t I) {
  const std::string &raw = ItemRawText(I);
  // Only Unicode text items are decoded directly. Every other case goes through the code page of
  // the item's style.
  if (ItemAt(I)->IsText() && (ItemAt(I)->ItemOptions & rifUnicode)) return RawToWide(raw);
  return RawToWide(AnsiToRawUnicode(StyleCodePage(ItemStyleNo(I)), raw));
}

std::string TCustomRVData::GetItemTextA(int32_t I) {
  const std::string &raw = ItemRawText(I);
  // Unicode text is converted back to the style's code page, which may lose characters. Everything
  // else is returned byte for byte.
  if (ItemAt(I)->IsText() && (ItemAt(I)->ItemOptions & rifUnicode))
    return RawUnicodeToAnsi(StyleCodePage(ItemStyleNo(I)), raw);
  return raw;
}

bool TCustomRVData::IsUnicodeStyle(int32_t StyleNo) {
  TRVStyle *style = GetRVStyle();
  // Needs a style and a non-negative style number. Otherwise the text is single-byte.
  return style && StyleNo >= 0 && style->TextStyles()->ItemAt(StyleNo)->Unicode;
}

void TCustomRVData::BeepIfAllowed() {
  TRVStyle *style = GetRVStyle();
  // Beeps only when a style is attached, sound is enabled in it, and a hook is installed.
  if (style && style->UseSound && BeepHook) BeepHook();
}

// Every embedded NUL byte becomes '?', so the text can pass through code that stops at NUL.
void TCustomRVData::ReplaceNulChars(std::string &Text) { std::replace(Text.begin(), Text.end(), '\0', '?'); }

void TCustomRVData::ReplaceAllSubstrings(std::string &S, std::string_view Find, std::string_view Replacement) {
  // An empty search string would match at every position, so it is refused.
  if (Find.empty()) return;
  // The search goes on behind each replacement, so a replacement that contains Find
  // cannot make the loop endless.
  size_t p = 0;
  while ((p = S.find(Find, p)) != std::string::npos) {
    S.replace(p, Find.size(), Replacement);
    // Example: in "ab", replacing "a" with "xa" gives "xab" and resumes at 2, where no further "a"
    // is found.
    p += Replacement.size();
  }
}

namespace {
struct THtmlGraphicClasses {
  // Guards Names, because registration and listing may run on different threads.
  std::mutex Lock;
  std::vector<std::string> Names;
};
THtmlGraphicClasses &HtmlGraphicClassList() {
  // A function-local static, so the list is built on first use and is shared by every document.
  static THtmlGraphicClasses list;
  return list;
}
} // namespace

void TCustomRVData::RegisterHtmlGraphicClass(std::string_view ClassName) {
  THtmlGraphicClasses &list = HtmlGraphicClassList();
  // The lock is held for the duplicate check and the append together. Registering a name twice
  // keeps one entry.
  std::lock_guard<std::mutex> guard(list.Lock);
  if (std::find(list.Names.begin(), list.Names.end(), ClassName) == list.Names.end())
    list.Names.emplace_back(ClassName);
}

std::vector<std::string> TCustomRVData::HtmlGraphicClasses() {
  THtmlGraphicClasses &list = HtmlGraphicClassList();
  std::lock_guard<std::mutex> guard(list.Lock);
  // Returns a copy taken under the lock, so callers can iterate it without holding the lock.
  return list.Names;
}

// =========================================================================================
// Appending.

void TCustomRVData::AddItem(std::string Text, std::unique_ptr<TCustomRVItemInfo> Item) {
  const int32_t n = ItemCount();
  // ParaNo -1 means "continue". The item joins the previous paragraph and takes its ParaNo, unless
  // the document is empty or the previous item takes a full line.
  if (Item->ParaNo == -1 && n > 0 && !ItemAt(n - 1)->QueryTrait(rvitFullLine)) {
    Item->SetContinuation(true);
    Item->ParaNo = ItemAt(n - 1)->ParaNo;
  } else {
    // A marker never ends its paragraph: it gets an empty text item first.
    if (n > 0 && ItemAt(n - 1)->StyleNo == StyleNoListMarker) AddTextItem("", 0, -1);
    // Every other item starts a paragraph, so its continuation bit is cleared.
    Item->ItemOptions &= static_cast<TRVItemFlags>(~rifContinuesPara);
    // A line break is forced when AddParaMode is off, or kept when the item already asked for one.
    // Full-line items never carry this flag.
    const bool lineBreak = (Item->HasLineBreakBefore() || !AddParaMode) && !Item->QueryTrait(rvitFullLine);
    if (lineBreak) Item->ItemOptions |= rifLineBreakBefore;
    else Item->ItemOptions &= static_cast<TRVItemFlags>(~rifLineBreakBefore);
    // A new paragraph left at -1, such as the first item of a document, falls back to paragraph
    // style 0.
    if (Item->ParaNo == -1) Item->ParaNo = 0;
  }
  AppendItemAsIs(std::move(Text), std::move(Item));
}

void TCustomRVData::AppendItemAsIs(std::string Text, std::unique_ptr<TCustomRVItemInfo> Item) {
  TCustomRVItemInfo *item = Item.get();
  // The item is checked (odd UTF-16 is refused) before anything is linked to it.
  item->BeforeInsert(this, Text, false);
  // The item's own checkpoint becomes the pending one. If a checkpoint is already pending, the
  // pending one wins and the item's is discarded.
  if (item->Checkpoint) {
    const TRVCPInfo &cp = *item->Checkpoint;
    if (!PendingCP) {
      // AddCheckpoint creates the pending object and increments CPCount. Only the persistence flag
      // still has to be copied from the original.
      AddCheckpoint(cp.Name, cp.RaiseEvent, cp.Tag);
      PendingCP->PersistFlag = cp.PersistFlag;
    }
    item->Checkpoint.reset();
  }
  // Passing CPTail by reference makes PrevCP an alias of the tail. The pending checkpoint is
  // therefore appended at the end of the chain.
  LinkPendingCP(*item, CPTail, PendingCP);
  // Palette handling is applied before the item is stored, using the root's current palette
  // settings.
  item->ApplyPaletteMode(GetDoInPaletteMode(), false, GetLogPalette(), true);
  FItemList->Add(std::move(Text), std::move(Item));
  // AfterInsert receives the index the item now has, the last one.
  item->AfterInsert(this, ItemCount() - 1);
}

int32_t TCustomRVData::AddCheckpoint(const std::string &Name, bool RaiseEvent, const TRVTag &Tag) {
  // While one is pending, further calls add nothing and return its index. The new name, flag and
  // tag are dropped.
  if (PendingCP) return CPCount - 1;
  PendingCP = std::make_unique<TRVCPInfo>();
  PendingCP->Name = Name;
  PendingCP->RaiseEvent = RaiseEvent;
  PendingCP->Tag = CopyTag(Tag, TagsArePChars());
  // Returns the index before incrementing. With CPCount 3 the new checkpoint is number 3 and the
  // count becomes 4.
  return CPCount++;
}

namespace {
// The text style an added text item will have: StyleNoFromPara resolves through the
// paragraph (the last item's for -1, 0 in an empty document).
int32_t ResolveForAdd(TCustomRVData &D, int32_t StyleNo, int32_t ParaNo) {
  // Any explicit non-negative style is used as given. Only StyleNoFromPara and negative values are
  // resolved.
  if (StyleNo >= 0 && StyleNo != StyleNoFromPara) return StyleNo;
  // Example: ParaNo -1 with the last item in paragraph 2 uses paragraph style 2's default text
  // style. A negative default falls back to 0.
  if (ParaNo < 0) ParaNo = D.ItemCount() > 0 ? D.ItemParaNo(D.ItemCount() - 1) : 0;
  TRVStyle *style = D.GetRVStyle();
  // Without a style sheet there is nothing to resolve against, so text style 0 is used.
  if (!style) return 0;
  const int32_t def = style->ParaStyles()->ItemAt(ParaNo)->DefStyleNo;
  return def < 0 ? 0 : def;
}
} // namespace

void TCustomRVData::AddTextRaw(std::string Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo) {
  std::unique_ptr<TCustomRVItemInfo> item = RVTextItemClass(this);
  // A negative style is stored as StyleNoFromPara, so the item keeps following its paragraph's
  // default style.
  item->StyleNo = StyleNo < 0 ? StyleNoFromPara : StyleNo;
  item->ParaNo = ParaNo;
  item->Tag = CopyTag(Tag, TagsArePChars());
  // The Unicode flag comes from the resolved style. The caller must already pass UTF-16 bytes when
  // that style is Unicode, because the text is stored as is.
  if (IsUnicodeStyle(ResolveForAdd(*this, item->StyleNo, ParaNo))) item->ItemOptions |= rifUnicode;
  AddItem(std::move(Text), std::move(item));
}

void TCustomRVData::AddTextConverted(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo) {
  const int32_t resolved = ResolveForAdd(*this, StyleNo < 0 ? StyleNoFromPara : StyleNo, ParaNo);
  // Single-byte input is converted to raw UTF-16 with the resolved style's code page only when
  // that style is Unicode. Otherwise the bytes are kept.
  if (IsUnicodeStyle(resolved)) AddTextRaw(AnsiToRawUnicode(StyleCodePage(resolved), Text), StyleNo, Tag, ParaNo);
  else AddTextRaw(std::string(Text), StyleNo, Tag, ParaNo);
}

void TCustomRVData::ExpandTabs(std::string_view Text, int32_t StyleNo, std::string &Result,
                               bool UnicodeWithoutStyleSheet) {
  TRVStyle *style = GetRVStyle();
  // Without a style a tab expands to 8 positions, and the caller's flag decides whether the text
  // is UTF-16.
  const int n = style ? style->SpacesInTab : 8;
  const bool unicode = style ? IsUnicodeStyle(StyleNo) : UnicodeWithoutStyleSheet;
  Result = unicode ? ExpandTabsUnicode(Text, n) : ExpandTabsAnsi(Text, n);
}

void TCustomRVData::AddTextExpanded(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNo) {
  std::string s;
  // The Unicode test uses the resolved style, so tabs are expanded in the same encoding AddTextRaw
  // will flag.
  ExpandTabs(Text, ResolveForAdd(*this, StyleNo < 0 ? StyleNoFromPara : StyleNo, ParaNo), s, false);
  AddTextRaw(std::move(s), StyleNo, Tag, ParaNo);
}

void TCustomRVData::AddTextExpandedConverted(std::string_view Text, int32_t StyleNo, const TRVTag &Tag,
                                             int32_t ParaNo) {
  // Tabs are expanded in the single-byte text, then the text is converted.
  TRVStyle *style = GetRVStyle();
  const std::string s = ExpandTabsAnsi(Text, style ? style->SpacesInTab : 8);
  // Conversion happens after expansion, so the spaces inserted for tabs are converted along with
  // the text.
  AddTextConverted(s, StyleNo, Tag, ParaNo);
}

void TCustomRVData::AddTextItem(std::string_view Text, int32_t StyleNo, int32_t ParaNo) {
  // Adds with an empty tag and with tabs expanded into spaces.
  AddTextExpanded(Text, StyleNo, TRVTag{}, ParaNo);
}

bool TCustomRVData::AddTextBlock(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNoNext,
                                 int32_t ParaNoFirst) {
  // Without the Converted flag, text is still converted when the resolved style is Unicode.
  return AddTextBlockImpl(Text, StyleNo, Tag, ParaNoNext, ParaNoFirst, false);
}

bool TCustomRVData::AddTextBlockConverted(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNoNext,
                                          int32_t ParaNoFirst) {
  return AddTextBlockImpl(Text, StyleNo, Tag, ParaNoNext, ParaNoFirst, true);
}

bool TCustomRVData::AddTextBlockImpl(std::string_view Text, int32_t StyleNo, const TRVTag &Tag, int32_t ParaNoNext,
                                     int32_t ParaNoFirst, bool Converted) {
  const bool savedMode = AddParaMode;
  const bool pageBreaksAllowed = AllowsPageBreaks();
  TRVStyle *style = GetRVStyle();
  // A tab width below 1 makes each tab its own tab item instead of spaces.
  const bool tabsAsItems = style && style->SpacesInTab < 1;
  // The block is single-byte text; for a Unicode style it is always converted, so that
  // single-byte bytes never end up in a UTF-16 item.
  const int32_t resolved = ResolveForAdd(*this, StyleNo < 0 ? StyleNoFromPara : StyleNo, ParaNoFirst);
  const bool convert = Converted || IsUnicodeStyle(resolved);
  // The first segment starts a new paragraph only when ParaNoFirst is given. Otherwise it
  // continues the last paragraph.
  bool newParaPending = ParaNoFirst >= 0;
  int32_t paraNo = ParaNoFirst;
  bool pageBreakPending = false;
  char pairChar = 0;
  bool pairSet = false;
  size_t segStart = 0;
  bool ok = true;

  auto flush = [&](size_t End) {
    // Takes the text from segStart up to the separator at End.
    std::string_view seg = Text.substr(segStart, End - segStart);
    // An empty segment is still added when a paragraph is pending. In "a\n\nb", the second '\n'
    // adds an empty paragraph.
    if (!seg.empty() || newParaPending) {
      // A pending break passes ParaNoNext. Otherwise -1 lets AddItem join the current paragraph.
      const int32_t p = (newParaPending || pageBreakPending) ? paraNo : -1;
      if (tabsAsItems) {
        if (convert) AddTextConverted(seg, StyleNo, Tag, p);
        else AddTextRaw(std::string(seg), StyleNo, Tag, p);
      } else {
        if (convert) AddTextExpandedConverted(seg, StyleNo, Tag, p);
        else AddTextExpanded(seg, StyleNo, Tag, p);
      }
      newParaPending = false;
      if (pageBreakPending) {
        // The page break goes on the item just added, the first one after the form feed.
        ItemAt(ItemCount() - 1)->SetPageBreakBefore(true);
        pageBreakPending = false;
      }
    }
  };

  try {
    for (size_t i = 0; i < Text.size(); ++i) {
      const char c = Text[i];
      // The second character of a CR-LF or LF-CR pair is skipped. For "a\r\nb", '\r' flushes "a"
      // and '\n' is consumed, so "b" starts one paragraph and not two.
      if (pairSet && c == pairChar) {
        segStart = i + 1;
        pairSet = false;
        continue;
      }
      if (c == '\n' || c == '\f' || c == '\r' || (c == '\t' && tabsAsItems)) {
        flush(i);
        segStart = i + 1;
        if (c == '\t') {
          // The tab item follows the block's text style and starts a paragraph only when one is
          // pending.
          std::unique_ptr<TCustomRVItemInfo> tab = CreateItemForStyleNo(StyleNoTab, this);
          tab->SetAssociatedTextStyleNo(StyleNo);
          tab->ParaNo = newParaPending ? paraNo : -1;
          newParaPending = false;
          AddItem("", std::move(tab));
          pairSet = false;
        } else if (c == '\n' || c == '\r') {
          newParaPending = true;
          paraNo = ParaNoNext;
          // Remembers the other line-end character, so a pair counts as one break.
          pairChar = c == '\n' ? '\r' : '\n';
          pairSet = true;
        } else {
          // A form feed starts a paragraph and requests a page break, but only when the document
          // allows page breaks.
          pageBreakPending = pageBreaksAllowed;
          newParaPending = true;
          paraNo = ParaNoNext;
          pairSet = false;
        }
      } else {
        // Any other character ends a possible pair. "\r x \n" counts as two breaks.
        pairSet = false;
      }
    }
    // The tail is flushed too. A trailing "\n" adds a final empty paragraph because a paragraph is
    // pending.
    flush(Text.size());
  } catch (const std::exception &) {
    // On failure, items added before the error stay in the document. Only the return value reports
    // it.
    ok = false;
  }
  AddParaMode = savedMode;
  return ok;
}

void TCustomRVData::AddBreakEx(uint8_t Width, uint8_t Style, TColor Color, const TRVTag &Tag) {
  // A break takes a full line and starts a paragraph, since ParaNo 0 is not -1.
  auto item = std::make_unique<TRVBreakItemInfo>(this, Width, Style, Color);
  item->StyleNo = StyleNoBreak;
  item->ParaNo = 0;
  item->Tag = CopyTag(Tag, TagsArePChars());
  AddItem("", std::move(item));
}

// Default break: width 1, style 0, no explicit color.
void TCustomRVData::AddDefaultBreak(const TRVTag &Tag) { AddBreakEx(1, 0, clNone, Tag); }

// =========================================================================================
// Removing.

void TCustomRVData::FreeItem(std::unique_ptr<TCustomRVItemInfo> Item, bool Clearing) {
  if (!Item) return;
  // A marker leaves the marker list itself. Any other item may contain cells with markers, which
  // are removed through the one-element span.
  if (Item->StyleNo == StyleNoListMarker) RemoveMarkerFromList(Item.get(), Clearing);
  else {
    TCustomRVItemInfo *const item = Item.get();
    RemoveItemMarkersFromList({&item, 1}, Clearing); // markers in its cells
  }
  // The checkpoint is unlinked from the chain and counted off before the item is destroyed.
  if (Item->Checkpoint) FreeCP(Item->Checkpoint, true, true);
  Item.reset();
}

void TCustomRVData::DeleteItemAt(int32_t I, bool Clearing) {
  TCustomRVItemInfo *item = ItemAt(I);
  if (!item) return;
  // Listeners hear about the item while it and its text are still intact.
  FireItemAction(rviaDestroying, item, FItemList->Strings(I), this);
  if (item->StyleNo == StyleNoControl)
    ControlAction(rvcaDestroy, I, static_cast<TRVControlItemInfo *>(item)->Control.get());
  // Releasing leaves a null slot. DeleteItems removes the slots afterwards, so indexes stay stable
  // during the loop.
  FreeItem(FItemList->Release(I), Clearing);
}

void TCustomRVData::DeleteItems(int32_t First, int32_t Count) {
  // Does nothing on a list shared with another document, or when the range is invalid.
  if (SharesItemList() || First < 0 || First >= ItemCount() || Count <= 0) return;
  // The count is capped to the remaining items. With 10 items, First=8 and Count=5 deletes 2.
  if (Count > ItemCount() - First) Count = ItemCount() - First;
  // The markers go in one pass and their lists are renumbered once, not once per marker.
  RemoveMarkersFromList(First, First + Count - 1, false);
  // The slots are emptied one by one. The single Delete below closes the gap in one step.
  for (int32_t k = First; k < First + Count; ++k) DeleteItemAt(k, false);
  FItemList->Delete(First, Count);
}

void TCustomRVData::ClearDocument() {
  // The caller's dsClearing state is remembered so a nested clear does not end it early.
  const bool wasClearing = (StateFlags & dsClearing) != 0;
  StateFlags |= dsClearing;
  // Two further state bits are cleared together with the clear.
  StateFlags &= ~(0x200000u | 0x400000u);
  if (!SharesItemList()) {
    // The list is shared only when it does not belong to this document. In that case the items
    // stay and only the checkpoint chain pointers are reset.
    RemoveMarkersFromList(0, ItemCount() - 1, true); // in one pass, not one marker at a time
    for (int32_t k = 0; k < ItemCount(); ++k) DeleteItemAt(k, true);
    FItemList->Clear();
    CPCount = 0;
  }
  // A pending checkpoint is freed and counted off if any are still counted.
  if (PendingCP) {
    PendingCP.reset();
    if (CPCount > 0) --CPCount;
  }
  // The chain head and tail are reset even on a shared list, whose items may still hold
  // checkpoints.
  CPHead = CPTail = nullptr;
  if (TStringList *props = GetDocProperties()) props->Clear();
  // dsClearing is removed only if this call set it.
  if (!wasClearing) StateFlags &= ~dsClearing;
}

// From now on both documents read and write the same list. The own list stays allocated but
// unused.
void TCustomRVData::ShareItemList(TCustomRVData &Other) { FItemList = Other.FItemList; }

void TCustomRVData::ShareViewerItemList(TCustomRVData &ViewerDocument) {
  // Frees this document's own items first, then points FItemList at the viewer's list.
  ClearDocument();
  FItemList = ViewerDocument.FItemList;
}

// =========================================================================================
// Checkpoints.

void TCustomRVData::LinkPendingCP(TCustomRVItemInfo &Item, TRVCPInfo *&PrevCP, std::unique_ptr<TRVCPInfo> &Pending) {
  // Nothing happens when no checkpoint is pending.
  if (!Pending) return;
  TRVCPInfo *cp = Pending.get();
  cp->CPPrev = PrevCP;
  cp->OwnerItem = &Item;
  // A null PrevCP inserts at the head. Otherwise the checkpoint goes right after PrevCP.
  if (PrevCP) {
    cp->CPNext = PrevCP->CPNext;
    PrevCP->CPNext = cp;
  } else {
    cp->CPNext = CPHead;
    CPHead = cp;
  }
  if (cp->CPNext) cp->CPNext->CPPrev = cp;
  // When PrevCP is the tail, the new checkpoint becomes the tail.
  if (PrevCP == CPTail) CPTail = cp;
  // Ownership passes to the item, and Pending is left null.
  Item.Checkpoint = std::move(Pending);
}

void TCustomRVData::UnlinkCP(TRVCPInfo *CP, bool Decrement) {
  if (!CP) return;
  CP->OwnerItem = nullptr;
  // The head and tail are updated before the neighbours are relinked, so removing the only
  // checkpoint leaves both null.
  if (CPHead == CP) CPHead = CP->CPNext;
  if (CPTail == CP) CPTail = CP->CPPrev;
  if (CP->CPPrev) CP->CPPrev->CPNext = CP->CPNext;
  if (CP->CPNext) CP->CPNext->CPPrev = CP->CPPrev;
  // A detached checkpoint keeps no links into the chain.
  CP->CPNext = CP->CPPrev = nullptr;
  if (Decrement) --CPCount;
}

void TCustomRVData::FreeCP(std::unique_ptr<TRVCPInfo> &CP, bool Unlink, bool Decrement) {
  if (!CP) return;
  // Unlinks without counting, so the count drops at most once even when both flags are set.
  if (Unlink) UnlinkCP(CP.get(), false);
  CP.reset();
  if (Decrement) --CPCount;
}

void TCustomRVData::UpdateCPItemNos() {
  // Refreshes each attached checkpoint's cached index in one item scan.
  if (CPCount <= 0) return;
  int32_t found = 0;
  // Stops after CPCount hits. A pending checkpoint is counted but attached to no item, so the scan
  // then runs to the end.
  for (int32_t i = 0; i < ItemCount() && found < CPCount; ++i)
    if (TRVCPInfo *cp = ItemCheckpoint(i)) {
      cp->CachedItemNo = i;
      ++found;
    }
}

TRVCPInfo *TCustomRVData::FindCPBefore(int32_t Index) {
  UpdateCPItemNos();
  // Returns the last checkpoint on an item before Index, or null. With checkpoints at 2, 5 and 9
  // and Index 6, the result is the one at 5.
  if (!CPHead || CPHead->CachedItemNo >= Index) return nullptr;
  TRVCPInfo *r = CPHead;
  while (r->CPNext && r->CPNext->CachedItemNo < Index) r = r->CPNext;
  return r;
}

void TCustomRVData::InsertCPSorted(TRVCPInfo *CP, int32_t Index) {
  // An index of -1 means no position, so nothing is linked.
  if (Index == -1 || !CP) return;
  UpdateCPItemNos();
  CP->CachedItemNo = Index;
  if (!CPHead) {
    CP->CPPrev = CP->CPNext = nullptr;
    CPHead = CPTail = CP;
    return;
  }
  // Goes in front of the head only when strictly before it.
  if (Index < CPHead->CachedItemNo) {
    CP->CPPrev = nullptr;
    CP->CPNext = CPHead;
    CPHead->CPPrev = CP;
    CPHead = CP;
    return;
  }
  // Equal to the tail's index goes after it, so checkpoints on the same item keep their order of
  // insertion.
  if (Index >= CPTail->CachedItemNo) {
    CP->CPNext = nullptr;
    CP->CPPrev = CPTail;
    CPTail->CPNext = CP;
    CPTail = CP;
    return;
  }
  TRVCPInfo *after = CPHead;
  while (after->CPNext && after->CPNext->CachedItemNo <= Index) after = after->CPNext;
  CP->CPPrev = after;
  CP->CPNext = after->CPNext;
  if (after->CPNext) after->CPNext->CPPrev = CP;
  after->CPNext = CP;
}

// =========================================================================================
// Items as a whole.

void TCustomRVData::RefreshItemPalettes() {
  // Read once from the root and applied to every item.
  const TRVPaletteAction action = GetDoInPaletteMode();
  const void *pal = GetLogPalette();
  for (int32_t i = 0; i < ItemCount(); ++i) ItemAt(i)->ApplyPaletteMode(action, false, pal, true);
}

void TCustomRVData::NotifyItemsBeforeInsert(TCustomRVData *Document, bool Safe) {
  // Each item is told again that it belongs to Document. Safe is passed through unchanged.
  for (int32_t i = 0; i < ItemCount(); ++i) ItemAt(i)->BeforeInsert(Document, FItemList->Strings(i), Safe);
}

void TCustomRVData::ReadData(TStream &Stream) {
  // The data is a 32-bit byte count followed by that many bytes of document data.
  const int32_t n = Stream.ReadInt32();
  const int64_t left = Stream.Size() - Stream.Position();
  // A negative count, or one larger than the remaining stream, is refused before any bytes are
  // read.
  if (n < 0 || n > left) throw EReadError("Stream read error");
  TMemoryStream ms(Stream.ReadBytes(static_cast<size_t>(n)));
  // dsLoadingData is set while loading and cleared on both success and failure.
  StateFlags |= dsLoadingData;
  TColor color = clNone;
  try {
    LoadRvf(ms, color, nullptr, nullptr);
  } catch (...) {
    StateFlags &= ~dsLoadingData;
    throw;
  }
  StateFlags &= ~dsLoadingData;
}

void TCustomRVData::WriteData(TStream &Stream) {
  const int64_t countPos = Stream.Position();
  // Writes a zero placeholder for the length, which is back-patched after saving.
  Stream.WriteInt32(0);
  TCustomRVData *doc = GetEditingDocument();
  const TRVFOptions saved = doc->GetRVFOptions();
  // Saving back is switched off during this write and restored afterwards, even when the write
  // throws.
  doc->SetRVFOptions(static_cast<TRVFOptions>(saved & ~rvfoSaveBack));
  try {
    // A cell that cannot be written fails the whole write, not just this cell.
    if (!doc->SaveRvf(Stream, false, nullptr, nullptr, clNone)) throw EWriteError("Stream write error");
  } catch (...) {
    doc->SetRVFOptions(saved);
    throw;
  }
  doc->SetRVFOptions(saved);
  const int64_t end = Stream.Position();
  // The length excludes the 4-byte count. A count at 100 and an end at 164 give 60.
  const int64_t n = end - countPos - 4;
  // Data that does not fit the 32-bit count fails instead of writing a wrong length.
  if (n > std::numeric_limits<int32_t>::max()) throw EWriteError("Stream write error");
  Stream.SetPosition(countPos);
  Stream.WriteInt32(static_cast<int32_t>(n));
  // The stream is left after the written data, as if it had been written in one go.
  Stream.SetPosition(end);
}

// =========================================================================================
// The standalone root document.

TRVRootData::TRVRootData(TRVStyle *AStyle) : Style(AStyle) {}

// Clears through this class, whose GetDocProperties clears the properties list before it is
// destroyed.
TRVRootData::~TRVRootData() { ClearDocument(); }

TStringList *TRVRootData::GetDocProperties() {
  // Created on first request, so clearing a document that never used properties creates an empty
  // list.
  if (!DocProperties) DocProperties = std::make_unique<TStringList>();
  return DocProperties.get();
}
