// Picture items and hot pictures.
#include <algorithm>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"

namespace {
bool IsClass(const TGraphic *G, std::string_view Name) { return G && plat::SameTextAscii(G->ClassName(), Name); }

void AddWarning(TCustomRVData *RVData, TRVFWarnings W) {
  if (RVData) RVData->SetRvfWarnings(static_cast<TRVFWarnings>(RVData->GetRvfWarnings() | W));
}
} // namespace

TRVGraphicItemInfo::TRVGraphicItemInfo(TCustomRVData *RVData) : TRVRectItemInfo(RVData) { StyleNo = StyleNoPicture; }

TRVGraphicItemInfo::TRVGraphicItemInfo(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage, uint8_t AVAlign)
    : TRVRectItemInfo(RVData) {
  StyleNo = StyleNoPicture;
  Image = std::move(AImage);
  VAlign = AVAlign;
  Spacing = 0;
}

TRVGraphicItemInfo::~TRVGraphicItemInfo() = default;

std::unique_ptr<TCustomRVItemInfo> TRVGraphicItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVGraphicItemInfo>(RVData);
}

std::unique_ptr<TRVGraphicItemInfo> TRVGraphicItemInfo::CreateWithImage(TCustomRVData *RVData,
                                                                        std::unique_ptr<TGraphic> AImage,
                                                                        uint8_t AVAlign) {
  return std::make_unique<TRVGraphicItemInfo>(RVData, std::move(AImage), AVAlign);
}

bool TRVGraphicItemInfo::IsBitmapImage() const { return dynamic_cast<const TBitmap *>(Image.get()) != nullptr; }

int32_t TRVGraphicItemInfo::GetImageWidth(const TRVStyle *) const {
  if (ImageWidth > 0) return RVClampSize(ImageWidth);
  return Image ? RVClampSize(Image->Width()) : 0;
}

int32_t TRVGraphicItemInfo::GetImageHeight(const TRVStyle *) const {
  if (ImageHeight > 0) return RVClampSize(ImageHeight);
  return Image ? RVClampSize(Image->Height()) : 0;
}

int32_t TRVGraphicItemInfo::GetMinWidth(const TRVDeviceScale *Scale, TCanvas *, TCustomRVData *) {
  const int32_t w = GetImageWidth(nullptr) + 2 * Spacing;
  return Scale ? ScreenToDeviceX(w, *Scale) : w;
}

bool TRVGraphicItemInfo::QueryTrait(TRVItemTrait Trait) const {
  switch (Trait) {
  case rvitValidAfterRead: return Image != nullptr;
  case rvitEditing3:
  case rvitChangesCanvasFont: return true;
  case rvitResizable: return Image && !IsClass(Image.get(), "TIcon");
  case rvitAnimated: return Animator != nullptr;
  default: return TRVRectItemInfo::QueryTrait(Trait);
  }
}

bool TRVGraphicItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  if (Trait == rvstPrintAsBitmap) return !IsClass(Image.get(), "TMetafile");
  return TRVRectItemInfo::QueryStyleTrait(Trait, S);
}

void TRVGraphicItemInfo::Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &S,
                               TRVDrawLineInfo &) {
  const int32_t w = GetImageWidth(&S), h = GetImageHeight(&S);
  const int32_t ox = X + Spacing, oy = Y + Spacing;
  if (Animator) {
    Animator->Draw(Canvas, ox, oy);
  } else if (TGraphic *g = ImageCopy ? ImageCopy.get() : Image.get()) {
    const bool stretched = ImageWidth > 0 || ImageHeight > 0;
    const TRect box = Bounds(ox, oy, stretched ? w : RVClampSize(g->Width()), stretched ? h : RVClampSize(g->Height()));
    if (dynamic_cast<TBitmap *>(g)) {
      Canvas.StretchDraw(box, *g);
    } else {
      // Other pictures are clipped to their box; a picture that fails to draw is skipped.
      const int32_t saved = Canvas.SaveDC();
      try {
        Canvas.IntersectClipRect(box);
        Canvas.StretchDraw(box, *g);
      } catch (const Exception &) {
      }
      Canvas.RestoreDC(saved);
    }
  }
  PaintFrames(Canvas, ox, oy, w, h, State, S);
}

void TRVGraphicItemInfo::Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t, TRVColorMode, TRVDrawLineInfo *,
                               TCustomRVData *, const TRVDeviceScale &Scale) {
  if (!Image) return;
  const int32_t w = ScreenToDeviceX(GetImageWidth(nullptr), Scale);
  const int32_t h = ScreenToDeviceY(GetImageHeight(nullptr), Scale);
  const TRect box = Bounds(X + ScreenToDeviceX(Spacing, Scale), Y + ScreenToDeviceY(Spacing, Scale), w, h);
  const int32_t saved = Canvas.SaveDC();
  try {
    Canvas.IntersectClipRect(box);
    Canvas.StretchDraw(box, *Image);
  } catch (const Exception &) {
  }
  Canvas.RestoreDC(saved);
}

bool TRVGraphicItemInfo::PrintToBitmap(TBitmap &Bitmap, bool Preview, TRVColorMode, int32_t PartIndex,
                                       TRVDrawLineInfo *PrintInfo, TCustomRVData *) {
  if (!Image) return false;
  int32_t top = 0;
  bool hasPart = false;
  if (auto *mi = dynamic_cast<TRVMultiImagePrintInfo *>(PrintInfo);
      mi && PartIndex >= 0 && PartIndex < static_cast<int32_t>(mi->PartsList.size())) {
    top = -mi->PartsList[static_cast<std::size_t>(PartIndex)]->GetImageTop();
    hasPart = true;
  }
  TGraphic *g = Preview && ImageCopy ? ImageCopy.get() : Image.get();
  const int32_t ownW = RVClampSize(Image->Width()), ownH = RVClampSize(Image->Height());
  if (ImageWidth <= 0 && ImageHeight <= 0) {
    Bitmap.Canvas().Draw(0, top, *g);
  } else if (Preview && ImageCopy) {
    Bitmap.Canvas().StretchDraw(Bounds(0, top, Bitmap.Width(), Bitmap.Height()), *ImageCopy);
  } else if ((ImageWidth <= 0 || ImageWidth == ownW) && (ImageHeight <= 0 || ImageHeight == ownH)) {
    Bitmap.Canvas().StretchDraw(Bounds(0, top, Bitmap.Width(), Bitmap.Height()), *Image);
  } else {
    if (Image->Transparent()) {
      TBitmap old;
      old.Assign(Bitmap);
      Bitmap.SetSize(ownW, hasPart ? Bitmap.Height() : ownH);
      Bitmap.Canvas().StretchDraw(Bounds(0, 0, Bitmap.Width(), Bitmap.Height()), old);
    } else {
      Bitmap.SetSize(ownW, hasPart ? Bitmap.Height() : ownH);
    }
    Bitmap.Canvas().Draw(0, top, *Image);
  }
  return true;
}

std::unique_ptr<TRVDrawLineInfo> TRVGraphicItemInfo::CreatePrintInfo(TCustomRVData *, const TRVDeviceScale &Scale) {
  const bool metafile = !QueryStyleTrait(rvstPrintAsBitmap, nullptr);
  const bool stretchedH = ImageHeight > 0 && Image && ImageHeight != Image->Height();
  if (metafile || MinHeightOnPage == 0 || stretchedH) return std::make_unique<TRVDrawLineInfo>();
  auto info = std::make_unique<TRVMultiImagePrintInfo>(this, Scale);
  info->Width = ScreenToDeviceX(GetWidth(), Scale);
  info->Height = ScreenToDeviceY(GetHeight(), Scale);
  return info;
}

int32_t TRVGraphicItemInfo::GetExtraPropertyCount() const {
  int32_t n = TRVRectItemInfo::GetExtraPropertyCount();
  n += (ImageWidth > 0) + (ImageHeight > 0) + (MinHeightOnPage > 0) + NoHTMLImageSize + (Interval > 0);
  if (IsBitmapImage() && BitmapTransparent) n += 2 + (TransparentMode == 1);
  n += !ImageFileName.empty() + !Alt.empty();
  return n;
}

void TRVGraphicItemInfo::WriteExtraProperties(TStream &Stream) const {
  TRVRectItemInfo::WriteExtraProperties(Stream);
  if (ImageWidth > 0) WriteIntPropertyLine(Stream, rvepImageWidth, ImageWidth);
  if (ImageHeight > 0) WriteIntPropertyLine(Stream, rvepImageHeight, ImageHeight);
  if (MinHeightOnPage > 0) WriteIntPropertyLine(Stream, rvepMinHeightOnPage, MinHeightOnPage);
  if (NoHTMLImageSize) WriteIntPropertyLine(Stream, rvepNoHTMLImageSize, 1);
  if (Interval > 0) WriteIntPropertyLine(Stream, rvepAnimationInterval, Interval);
  if (IsBitmapImage() && BitmapTransparent) {
    WriteIntPropertyLine(Stream, rvepTransparent, 1);
    WriteIntPropertyLine(Stream, rvepTransparentMode, TransparentMode);
    if (TransparentMode == 1) WriteIntPropertyLine(Stream, rvepTransparentColor, TransparentColor);
  }
  if (!ImageFileName.empty()) WriteStrPropertyLine(Stream, rvespImageFileName, ImageFileName);
  if (!Alt.empty()) WriteStrPropertyLine(Stream, rvespAlt, Alt);
}

bool TRVGraphicItemInfo::SetIntProperty(TRVItemIntProperty Prop, int32_t Value) {
  switch (Prop) {
  case rvepImageWidth: ImageWidth = RVClampSize(Value); return true;
  case rvepImageHeight: ImageHeight = RVClampSize(Value); return true;
  case rvepMinHeightOnPage: MinHeightOnPage = RVClampSize(Value); return true;
  case rvepNoHTMLImageSize: NoHTMLImageSize = Value != 0; return true;
  case rvepAnimationInterval: Interval = Value; return true;
  case rvepTransparent:
    if (!IsBitmapImage()) return false;
    BitmapTransparent = Value != 0;
    return true;
  case rvepTransparentMode:
    if (!IsBitmapImage()) return false;
    TransparentMode = Value != 0 ? 1 : 0;
    return true;
  case rvepTransparentColor:
    if (!IsBitmapImage()) return false;
    TransparentColor = Value;
    return true;
  default: return TRVRectItemInfo::SetIntProperty(Prop, Value);
  }
}

bool TRVGraphicItemInfo::GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const {
  switch (Prop) {
  case rvepImageWidth: Value = ImageWidth; return true;
  case rvepImageHeight: Value = ImageHeight; return true;
  case rvepMinHeightOnPage: Value = MinHeightOnPage; return true;
  case rvepNoHTMLImageSize: Value = NoHTMLImageSize; return true;
  case rvepAnimationInterval: Value = Interval; return true;
  case rvepTransparent:
    if (!IsBitmapImage()) return false;
    Value = BitmapTransparent;
    return true;
  case rvepTransparentMode:
    if (!IsBitmapImage()) return false;
    Value = TransparentMode;
    return true;
  case rvepTransparentColor:
    if (!IsBitmapImage()) return false;
    Value = TransparentColor;
    return true;
  default: return TRVRectItemInfo::GetIntProperty(Prop, Value);
  }
}

bool TRVGraphicItemInfo::SetStrProperty(TRVItemStrProperty Prop, const std::string &Value) {
  switch (Prop) {
  case rvespAlt: Alt = Value; return true;
  case rvespImageFileName: ImageFileName = Value; return true;
  default: return TRVRectItemInfo::SetStrProperty(Prop, Value);
  }
}

bool TRVGraphicItemInfo::GetStrProperty(TRVItemStrProperty Prop, std::string &Value) const {
  switch (Prop) {
  case rvespAlt: Value = Alt; return true;
  case rvespImageFileName: Value = ImageFileName; return true;
  default: return TRVRectItemInfo::GetStrProperty(Prop, Value);
  }
}

void TRVGraphicItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  if (auto *s = dynamic_cast<const TRVGraphicItemInfo *>(&Source)) {
    Alt = s->Alt;
    ImageFileName = s->ImageFileName;
    ImageWidth = s->ImageWidth;
    ImageHeight = s->ImageHeight;
    NoHTMLImageSize = s->NoHTMLImageSize;
    // The bitmap settings travel with the image.
    BitmapTransparent = s->BitmapTransparent;
    TransparentMode = s->TransparentMode;
    TransparentColor = s->TransparentColor;
    Image = s->Image ? s->Image->Clone() : nullptr;
    ImageCopy = s->ImageCopy ? s->ImageCopy->Clone() : nullptr;
  }
  TRVRectItemInfo::AssignItemProperties(Source);
}

void TRVGraphicItemInfo::TakeAnimator(TCustomRVItemInfo &Source) {
  if (!Animator)
    if (auto *s = dynamic_cast<TRVGraphicItemInfo *>(&Source)) Animator = std::move(s->Animator);
  UpdateAnimator(nullptr);
}

void TRVGraphicItemInfo::BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) {
  ImageCopy.reset();
  Animator.reset();
  TRVRectItemInfo::BeforeMoveToUndo(ItemNo, RVData);
}

bool TRVGraphicItemInfo::ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo,
                                     int32_t LineCount, std::string &Name, TRVFReadMode &ReadMode,
                                     TRVFReadState &ReadState) {
  if (ReadType == rvfbtNoBody) {
    if (LineNo == 0) {
      Name.assign(Line);
      if (RVData) Image = RVData->RVFPictureNeeded(Name, Tag);
    } else {
      ApplyExtraPropertyLine(Line);
      if (!Image && !ImageFileName.empty() && RVData) Image = RVData->RVFPictureNeeded(ImageFileName, Tag);
    }
    return true;
  }
  if (LineNo >= 2 && LineNo == LineCount - 1) {
    // The body.
    if (Image) {
      std::string bytes;
      if (ReadType == rvfbtBinary) {
        bytes.assign(Line);
      } else {
        TMemoryStream m;
        if (!HexToStream(Line, m)) return false;
        bytes.assign(m.View());
      }
      try {
        GraphicFromRaw(bytes, *Image);
      } catch (const Exception &) {
        // Undecodable data: the style sheet's invalid-picture image stands in.
        TRVStyle *s = RVData ? RVData->GetRVStyle() : nullptr;
        TGraphic *inv = s ? s->GetInvalidPicture()->Graphic() : nullptr;
        if (inv)
          Image = inv->Clone();
        else
          Image = std::make_unique<TBitmap>();
        AddWarning(RVData, rvfwPictureReplaced);
      }
    }
    ReadState = rstSkip;
  } else if (LineNo == 0) {
    Name.assign(Line);
  } else if (LineNo == 1) {
    Image = RV_CreateGraphics(Line);
    if (!Image) {
      AddWarning(RVData, rvfwUnknownPictureClass);
      if (!RVData || !(RVData->GetRVFOptions() & rvfoIgnoreUnknownPicFmt)) return false;
    }
  } else {
    ApplyExtraPropertyLine(Line);
  }
  if (ReadType == rvfbtBinary && LineNo == LineCount - 2) ReadMode = rmBeforeBinary;
  return true;
}

void TRVGraphicItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo,
                                  const std::string &Name, bool ForceContinuation, TRVStoreSubRVData *) {
  const TRVFOptions opts = RVData ? RVData->GetRVFOptions() : 0;
  const int32_t props = GetExtraPropertyCount();
  if ((opts & rvfoSavePicturesBody) && Image) {
    const bool binary = (opts & rvfoSaveBinary) != 0;
    WriteRvfHeader(Stream, RVData, props + 3, ParaNo, binary ? rvfbtBinary : rvfbtText, ForceContinuation);
    WriteRvfLine(Stream, RVFSafeLine(Name));
    WriteRvfLine(Stream, RVFSafeLine(Image->ClassName()));
    WriteExtraProperties(Stream);
    if (binary)
      WriteSizedGraphic(Stream, *Image);
    else
      WriteRvfLine(Stream, GraphicToHex(*Image));
  } else {
    WriteRvfHeader(Stream, RVData, props + 1, ParaNo, rvfbtNoBody, ForceContinuation);
    WriteRvfLine(Stream, RVFSafeLine(Name));
    WriteExtraProperties(Stream);
  }
}

// =========================================================================================
// Hot pictures

TRVHotGraphicItemInfo::TRVHotGraphicItemInfo(TCustomRVData *RVData) : TRVGraphicItemInfo(RVData) {
  StyleNo = StyleNoHotPicture;
}

std::unique_ptr<TCustomRVItemInfo> TRVHotGraphicItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVHotGraphicItemInfo>(RVData);
}

std::unique_ptr<TRVHotGraphicItemInfo> TRVHotGraphicItemInfo::CreateWithImage(TCustomRVData *RVData,
                                                                              std::unique_ptr<TGraphic> AImage,
                                                                              uint8_t AVAlign) {
  auto item = std::make_unique<TRVHotGraphicItemInfo>(RVData);
  item->Image = std::move(AImage);
  item->VAlign = AVAlign;
  item->Spacing = 0;
  return item;
}

bool TRVHotGraphicItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  if (Trait == rvstJump || Trait == rvstMouseSensitive || Trait == rvstHoverFrame) return true;
  return TRVGraphicItemInfo::QueryStyleTrait(Trait, S);
}
