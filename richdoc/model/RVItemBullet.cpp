// Image-list items: bullets and hotspots.
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"

std::unique_ptr<TCustomRVItemInfo> TRVBulletItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVBulletItemInfo>(RVData);
}

// Width of one image of the list, held to the allowed size range; an item without a list takes no
// room.
int32_t TRVBulletItemInfo::GetImageWidth(const TRVStyle *) const {
  return ImageList ? RVClampSize(ImageList->Width()) : 0;
}

int32_t TRVBulletItemInfo::GetImageHeight(const TRVStyle *) const {
  return ImageList ? RVClampSize(ImageList->Height()) : 0;
}

// The minimum width is the image plus Spacing on both sides, in screen units, converted to device
// units only when a scale is given; e.g. a 16-pixel image with Spacing 2 needs 20.
int32_t TRVBulletItemInfo::GetMinWidth(const TRVDeviceScale *Scale, TCanvas *, TCustomRVData *) {
  const int32_t w = GetImageWidth(nullptr) + 2 * Spacing;
  return Scale ? ScreenToDeviceX(w, *Scale) : w;
}

bool TRVBulletItemInfo::QueryTrait(TRVItemTrait Trait) const {
  // An item read from RVF counts as valid only when its image list was found.
  if (Trait == rvitValidAfterRead) return ImageList != nullptr;
  if (Trait == rvitEditing3) return true;
  return TRVRectItemInfo::QueryTrait(Trait);
}

void TRVBulletItemInfo::Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &S,
                              TRVDrawLineInfo &) {
  if (!ImageList) return;
  TColor fg = CLR_NONE;
  uint32_t style = ILD_TRANSPARENT;
  // A selected item with a selection colour is drawn blended half-and-half with that colour;
  // otherwise the image is drawn transparent with no blend colour.
  if (State & rvidsSelected) {
    const TColor sel = RVSelectionColor(S, State);
    if (sel != clNone) {
      fg = ColorToRGB(sel);
      style = ILD_TRANSPARENT | ILD_BLEND50;
    }
  }
  // The index comes from GetImageIndex, told whether the pointer is over the item; an index
  // outside the list draws no image, but the current-item frame below is still drawn.
  const int32_t index = GetImageIndex((State & rvidsHover) != 0);
  if (index >= 0 && index < ImageList->Count())
    ImageList->DrawEx(Canvas, index, X + Spacing, Y + Spacing, CLR_NONE, fg, style);
  if ((State & rvidsCurrent) && S.CurrentItemColor != clNone) {
    // The brush is cleared so the rectangle is only an outline around the whole item, spacing
    // included, and is set back to solid afterwards.
    Canvas.Brush().Style = bsClear;
    Canvas.Pen() = TPen{S.CurrentItemColor, 1, psSolid, pmCopy};
    Canvas.Rectangle(X, Y, X + GetWidth(), Y + GetHeight());
    Canvas.Brush().Style = bsSolid;
  }
}

bool TRVBulletItemInfo::PrintToBitmap(TBitmap &Bitmap, bool, TRVColorMode, int32_t, TRVDrawLineInfo *,
                                      TCustomRVData *) {
  // Printing always uses ImageIndex, whatever the hover state, drawn plainly at the bitmap's
  // corner; false means nothing was drawn.
  if (!ImageList || ImageIndex < 0 || ImageIndex >= ImageList->Count()) return false;
  ImageList->DrawEx(Bitmap.Canvas(), ImageIndex, 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL);
  return true;
}

std::string TRVBulletItemInfo::GetRvfHeaderExtras(TCustomRVData *) const {
  // The extras are the list's Tag and the index separated by a space, e.g. Tag 3 and index 5 give
  // "3 5"; without a list the tag is written as 0. ReadRvfHeaderExtras parses them in this order.
  return plat::IntToStr(ImageList ? ImageList->Tag() : 0) + " " + plat::IntToStr(ImageIndex);
}

bool TRVBulletItemInfo::CheckImageIndex(TCustomRVData *RVData, const TCustomImageList *List, int32_t &Index) {
  // A negative index is as unusable as one past the end.
  if (!List || (Index >= 0 && Index < List->Count())) return true;
  // Reached only with a list and an index outside it, since no list means there is nothing to
  // check against; the bad index is recorded as a warning even when it is then accepted.
  if (RVData) RVData->SetRvfWarnings(static_cast<TRVFWarnings>(RVData->GetRvfWarnings() | rvfwBadImageIndex));
  // With rvfoConvLargeImageIdxToZero the index is replaced by 0 and reading goes on, e.g. index 7
  // in a list of 4 becomes 0; without the option the item is rejected.
  if (RVData && (RVData->GetRVFOptions() & rvfoConvLargeImageIdxToZero)) {
    Index = 0;
    return true;
  }
  return false;
}

bool TRVBulletItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) {
  int32_t listTag = 0;
  // Both numbers must be present; the tag comes first, matching GetRvfHeaderExtras.
  if (!ParseRvfNumber(Cursor, listTag) || !ParseRvfNumber(Cursor, ImageIndex)) return false;
  // The document data resolves the tag to a list; with no document data the list stays null and
  // the check below passes.
  ImageList = RVData ? RVData->RVFImageListNeeded(listTag) : nullptr;
  return CheckImageIndex(RVData, ImageList, ImageIndex);
}

bool TRVBulletItemInfo::ReadRvfLine(std::string_view Line, TCustomRVData *, int32_t, int32_t LineNo, int32_t,
                                    std::string &Name, TRVFReadMode &, TRVFReadState &) {
  if (LineNo == 0) Name.assign(Line);
  else ApplyExtraPropertyLine(Line);
  return true;
}

void TRVBulletItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo,
                                 const std::string &Name, bool ForceContinuation, TRVStoreSubRVData *) {
  // The header's line count is the name line plus one line per extra property, which must equal
  // what WriteExtraProperties writes.
  WriteRvfHeader(Stream, RVData, GetExtraPropertyCount() + 1, ParaNo, rvfbtText, ForceContinuation);
  WriteRvfLine(Stream, RVFSafeLine(Name));
  WriteExtraProperties(Stream);
}

int32_t TRVBulletItemInfo::GetExtraPropertyCount() const {
  // Each bool adds 1 when set; the conditions must mirror WriteExtraProperties exactly, or a
  // reader trusting the header count would take the wrong number of lines.
  return TRVRectItemInfo::GetExtraPropertyCount() + NoHTMLImageSize + !Alt.empty();
}

void TRVBulletItemInfo::WriteExtraProperties(TStream &Stream) const {
  TRVRectItemInfo::WriteExtraProperties(Stream);
  if (NoHTMLImageSize) WriteIntPropertyLine(Stream, rvepNoHTMLImageSize, 1);
  if (!Alt.empty()) WriteStrPropertyLine(Stream, rvespAlt, Alt);
}

bool TRVBulletItemInfo::SetIntProperty(TRVItemIntProperty Prop, int32_t Value) {
  if (Prop != rvepNoHTMLImageSize) return TRVRectItemInfo::SetIntProperty(Prop, Value);
  // Any non-zero value turns the flag on.
  NoHTMLImageSize = Value != 0;
  return true;
}

bool TRVBulletItemInfo::GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const {
  if (Prop != rvepNoHTMLImageSize) return TRVRectItemInfo::GetIntProperty(Prop, Value);
  Value = NoHTMLImageSize;
  return true;
}

bool TRVBulletItemInfo::SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) {
  if (Prop != rvespAlt) return TRVRectItemInfo::SetStrProperty(Prop, Value);
  Alt = Value;
  return true;
}

bool TRVBulletItemInfo::GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const {
  if (Prop != rvespAlt) return TRVRectItemInfo::GetStrProperty(Prop, Value);
  Value = Alt;
  return true;
}

void TRVBulletItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // The image fields are taken only from another bullet item or a subclass of it; the base
  // properties are assigned for any source.
  if (auto *s = dynamic_cast<const TRVBulletItemInfo *>(&Source)) {
    ImageList = s->ImageList;
    ImageIndex = s->ImageIndex;
    NoHTMLImageSize = s->NoHTMLImageSize;
  }
  TRVRectItemInfo::AssignItemProperties(Source);
}

// =========================================================================================
// Hotspots

std::unique_ptr<TCustomRVItemInfo> TRVHotspotItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVHotspotItemInfo>(RVData);
}

bool TRVHotspotItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  // Hotspots always act as links and react to the pointer with a hover frame.
  if (Trait == rvstJump || Trait == rvstMouseSensitive || Trait == rvstHoverFrame) return true;
  // A redraw on hover is needed only when the hot image differs from the normal one.
  if (Trait == rvstHoverRedraw) return ImageIndex != HotImageIndex;
  return TRVBulletItemInfo::QueryStyleTrait(Trait, S);
}

std::string TRVHotspotItemInfo::GetRvfHeaderExtras(TCustomRVData *RVData) const {
  // The hot index is appended as a third number, e.g. "3 5 6".
  return TRVBulletItemInfo::GetRvfHeaderExtras(RVData) + " " + plat::IntToStr(HotImageIndex);
}

bool TRVHotspotItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *RVData) {
  if (!TRVBulletItemInfo::ReadRvfHeaderExtras(Cursor, RVData)) return false;
  // A header with only two numbers leaves the hot image equal to the normal one.
  if (Cursor.empty()) {
    HotImageIndex = ImageIndex;
    return true;
  }
  if (!ParseRvfNumber(Cursor, HotImageIndex)) return false;
  // The hot index passes the same range check and may likewise be reset to 0.
  return CheckImageIndex(RVData, ImageList, HotImageIndex);
}

void TRVHotspotItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo,
                                  const std::string &Name, bool ForceContinuation, TRVStoreSubRVData *) {
  // The header counts a single line, the name, which is all this writes.
  WriteRvfHeader(Stream, RVData, 1, ParaNo, rvfbtText, ForceContinuation);
  WriteRvfLine(Stream, RVFSafeLine(Name));
}

void TRVHotspotItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // The hot index is copied only from another hotspot; the bullet fields are then handled by the
  // bullet version.
  if (auto *s = dynamic_cast<const TRVHotspotItemInfo *>(&Source)) HotImageIndex = s->HotImageIndex;
  TRVBulletItemInfo::AssignItemProperties(Source);
}

void WriteRtfImageListImage(TStream &Stream, TCustomImageList *ImageList, int32_t Index, TRVRTFOptions Options) {
  // Nothing is written for a missing list or an index outside it.
  if (!ImageList || Index < 0 || Index >= ImageList->Count()) return;
  std::unique_ptr<TBitmap> b = ImageList->GetBitmap(Index);
  // When the list gives no bitmap, the image is drawn into a new bitmap of the list's image size
  // on a white background.
  if (!b) {
    b = std::make_unique<TBitmap>(ImageList->Width(), ImageList->Height());
    ImageList->DrawEx(b->Canvas(), Index, 0, 0, clWhite, clNone, 0);
  }
  // Metafiles are not drawn here: the image always goes as a bitmap.
  (void)Options;
  // Written with no stretching, at 15 twips per pixel.
  WriteRtfPicture(Stream, b.get(), 0, 0, rvrtfSaveBitmapDefault, 15);
}

void TRVBulletItemInfo::SaveRtf(TStream &Stream, TCustomRVData *, int32_t, TRVRtfSaveContext &Context) {
  // The RTF always holds the normal image, never the hot one.
  WriteRtfImageListImage(Stream, ImageList, ImageIndex, Context.RTFOptions);
}
