// Picture items and hot pictures.
#include <algorithm>

#include "platform/rtl/Arith.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"

namespace {
// Compares the graphic's class name ignoring ASCII case; a null graphic matches nothing.
bool IsClass(const TGraphic *G, std::string_view Name) { return G && plat::SameTextAscii(G->ClassName(), Name); }

void AddWarning(TCustomRVData *RVData, TRVFWarnings W) {
  // Warnings accumulate as bits, so earlier ones are kept.
  if (RVData) RVData->SetRvfWarnings(static_cast<TRVFWarnings>(RVData->GetRvfWarnings() | W));
}
} // namespace

TRVGraphicItemInfo::TRVGraphicItemInfo(TCustomRVData *RVData) : TRVRectItemInfo(RVData) { StyleNo = StyleNoPicture; }

TRVGraphicItemInfo::TRVGraphicItemInfo(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage, uint8_t AVAlign)
    : TRVRectItemInfo(RVData) {
  StyleNo = StyleNoPicture;
  Image = std::move(AImage);
  VAlign = AVAlign;
  // Pictures made with an image have no spacing around them; the one-argument constructor keeps
  // the base value.
  Spacing = 0;
}

TRVGraphicItemInfo::~TRVGraphicItemInfo() = default;

std::unique_ptr<TCustomRVItemInfo> TRVGraphicItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVGraphicItemInfo>(RVData);
}

std::unique_ptr<TRVGraphicItemInfo>
TRVGraphicItemInfo::CreateWithImage(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage, uint8_t AVAlign) {
  return std::make_unique<TRVGraphicItemInfo>(RVData, std::move(AImage), AVAlign);
}

// The transparency settings are allowed only while this holds.
bool TRVGraphicItemInfo::IsBitmapImage() const { return dynamic_cast<const TBitmap *>(Image.get()) != nullptr; }

int32_t TRVGraphicItemInfo::GetImageWidth(const TRVStyle *) const {
  // A stored size overrides the picture's own, e.g. ImageWidth 200 on a 100-pixel picture gives
  // 200; 0 or less means the picture's own width.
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
  // Icons cannot be resized, and neither can an item without an image.
  case rvitResizable: return Image && !IsClass(Image.get(), "TIcon");
  // Animated only while an animator is attached.
  case rvitAnimated: return Animator != nullptr;
  default: return TRVRectItemInfo::QueryTrait(Trait);
  }
}

bool TRVGraphicItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  // Metafiles are printed as they are; every other class, and an item with no image, is printed as
  // a bitmap.
  if (Trait == rvstPrintAsBitmap) return !IsClass(Image.get(), "TMetafile");
  return TRVRectItemInfo::QueryStyleTrait(Trait, S);
}

void TRVGraphicItemInfo::Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &S,
                               TRVDrawLineInfo &) {
  const int32_t w = GetImageWidth(&S), h = GetImageHeight(&S);
  const int32_t ox = X + Spacing, oy = Y + Spacing;
  // An attached animator draws its frame in place of the picture.
  if (Animator) {
    Animator->Draw(Canvas, ox, oy);
  } else if (TGraphic *g = ImageCopy ? ImageCopy.get() : Image.get()) {
    // The box uses the stored size only when one is set, and an unset side then falls back to the
    // picture's own, e.g. ImageWidth 200 on a 100x50 picture gives a 200x50 box.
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
  // Frames are painted even when there is nothing else to draw.
  PaintFrames(Canvas, ox, oy, w, h, State, S);
}

void TRVGraphicItemInfo::Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t, TRVColorMode, TRVDrawLineInfo *,
                               TCustomRVData *, const TRVDeviceScale &Scale) {
  if (!Image) return;
  // Sizes and spacing are converted to device units; the picture is clipped to its box and a
  // drawing failure leaves the area blank.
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
  // With multi-part print info the picture is shifted up by the part's top, as for controls.
  if (auto *mi = dynamic_cast<TRVMultiImagePrintInfo *>(PrintInfo);
      mi && PartIndex >= 0 && PartIndex < static_cast<int32_t>(mi->PartsList.size())) {
    top = -mi->PartsList[static_cast<std::size_t>(PartIndex)]->GetImageTop();
    hasPart = true;
  }
  // The scaled copy is used only for preview.
  TGraphic *g = Preview && ImageCopy ? ImageCopy.get() : Image.get();
  const int32_t ownW = RVClampSize(Image->Width()), ownH = RVClampSize(Image->Height());
  // No stored size: the picture is drawn at its own size.
  if (ImageWidth <= 0 && ImageHeight <= 0) {
    Bitmap.Canvas().Draw(0, top, *g);
  } else if (Preview && ImageCopy) {
    Bitmap.Canvas().StretchDraw(Bounds(0, top, Bitmap.Width(), Bitmap.Height()), *ImageCopy);
  } else if ((ImageWidth <= 0 || ImageWidth == ownW) && (ImageHeight <= 0 || ImageHeight == ownH)) {
    Bitmap.Canvas().StretchDraw(Bounds(0, top, Bitmap.Width(), Bitmap.Height()), *Image);
  } else {
    // A transparent picture needs what lies behind it, so the old bitmap content is stretched to
    // the new size before the picture is drawn over it.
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
  // Plain print info is used for metafiles, for items without a minimum page height and when the
  // stored height differs from the picture's own; only the rest get multi-part info.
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
  // Each condition adds 1 and must match WriteExtraProperties so the header's line count is right.
  n += (ImageWidth > 0) + (ImageHeight > 0) + (MinHeightOnPage > 0) + NoHTMLImageSize + (Interval > 0);
  // A transparent bitmap writes two lines, transparency and mode, and a third, the colour, only in
  // mode 1; other classes write none of these.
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
  // The interval is kept as given; only values above 0 are saved.
  case rvepAnimationInterval: Interval = Value; return true;
  case rvepTransparent:
    // Transparency settings are refused for other classes. Reading RVF creates or fetches the
    // image before any property line, so this check sees the picture's class.
    if (!IsBitmapImage()) return false;
    BitmapTransparent = Value != 0;
    return true;
  case rvepTransparentMode:
    if (!IsBitmapImage()) return false;
    // Any non-zero mode becomes 1.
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
  // Picture fields come only from another picture item, hot pictures included; base properties are
  // assigned for any source.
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
  // An item that already has an animator keeps it; otherwise it takes the source's, which is left
  // without one.
  if (!Animator)
    if (auto *s = dynamic_cast<TRVGraphicItemInfo *>(&Source)) {
      Animator = std::move(s->Animator);
      if (Animator) Animator->Update(*this, nullptr); // it plays this item now
    }
  UpdateAnimator(nullptr);
}

// Global hook that makes animators; while it is null, UpdateAnimator drops every animator it is
// asked about.
TRVAnimatorHook RVAnimatorHook = nullptr;

void TRVGraphicItemInfo::UpdateAnimator(TCustomRVData *RVData) {
  // Without document data nothing changes.
  if (!RVData) return;
  // No image, no hook, or animation not allowed by the document: any animator is dropped.
  if (!Image || !RVAnimatorHook || !RVData->AllowAnimation()) {
    Animator.reset();
    return;
  }
  const TRVAnimator *before = Animator.get();
  // The hook may create, replace or keep the animator; only a new or replaced one is registered
  // with the document.
  RVAnimatorHook(*this, *Image, *RVData, Animator);
  if (Animator && Animator.get() != before) RVData->InsertAnimator(*Animator);
}

void TRVGraphicItemInfo::BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) {
  // The undo list keeps neither the scaled copy nor the animator.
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
      // A bodiless picture is asked of the application by name and Tag.
      if (RVData) Image = RVData->RVFPictureNeeded(Name, Tag);
    } else {
      ApplyExtraPropertyLine(Line);
      // Failing that, after each property line the picture is asked for again by ImageFileName
      // once that line has been read.
      if (!Image && !ImageFileName.empty() && RVData) Image = RVData->RVFPictureNeeded(ImageFileName, Tag);
    }
    return true;
  }
  if (LineNo >= 2 && LineNo == LineCount - 1) {
    // The body.
    if (Image) {
      std::string bytes;
      // A binary body is the raw bytes; a text body is hex, and bad hex fails the item.
      if (ReadType == rvfbtBinary) {
        bytes.assign(Line);
      } else {
        TMemoryStream m;
        if (!HexToStream(Line, m)) return false;
        bytes.assign(m.View());
      }
      try {
        // The bytes are loaded into the graphic made from the class line.
        GraphicFromRaw(bytes, *Image);
      } catch (const Exception &) {
        // Undecodable data: the style sheet's invalid-picture image stands in.
        TRVStyle *s = RVData ? RVData->GetRVStyle() : nullptr;
        TGraphic *inv = s ? s->GetInvalidPicture()->Graphic() : nullptr;
        if (inv) Image = inv->Clone();
        else Image = std::make_unique<TBitmap>();
        AddWarning(RVData, rvfwPictureReplaced);
      }
    }
    // Once the body is handled, the read state becomes rstSkip, as for controls.
    ReadState = rstSkip;
  } else if (LineNo == 0) {
    Name.assign(Line);
  } else if (LineNo == 1) {
    // The class line makes an empty graphic of that class; an unknown class is recorded and
    // reading goes on only with rvfoIgnoreUnknownPicFmt.
    Image = RV_CreateGraphics(Line);
    if (!Image) {
      AddWarning(RVData, rvfwUnknownPictureClass);
      if (!RVData || !(RVData->GetRVFOptions() & rvfoIgnoreUnknownPicFmt)) return false;
    }
  } else {
    ApplyExtraPropertyLine(Line);
  }
  // In binary mode the line before the body switches the reader to rmBeforeBinary.
  if (ReadType == rvfbtBinary && LineNo == LineCount - 2) ReadMode = rmBeforeBinary;
  return true;
}

void TRVGraphicItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNo,
                                  const std::string &Name, bool ForceContinuation, TRVStoreSubRVData *) {
  const TRVFOptions opts = RVData ? RVData->GetRVFOptions() : 0;
  const int32_t props = GetExtraPropertyCount();
  // With rvfoSavePicturesBody and an image: name, class name, properties and body, three lines
  // beyond the properties; otherwise the name and properties only.
  if ((opts & rvfoSavePicturesBody) && Image) {
    const bool binary = (opts & rvfoSaveBinary) != 0;
    WriteRvfHeader(Stream, RVData, props + 3, ParaNo, binary ? rvfbtBinary : rvfbtText, ForceContinuation);
    WriteRvfLine(Stream, RVFSafeLine(Name));
    WriteRvfLine(Stream, RVFSafeLine(Image->ClassName()));
    WriteExtraProperties(Stream);
    if (binary) WriteSizedGraphic(Stream, *Image);
    else WriteRvfLine(Stream, GraphicToHex(*Image));
  } else {
    WriteRvfHeader(Stream, RVData, props + 1, ParaNo, rvfbtNoBody, ForceContinuation);
    WriteRvfLine(Stream, RVFSafeLine(Name));
    WriteExtraProperties(Stream);
  }
}

// =========================================================================================
// Hot pictures

TRVHotGraphicItemInfo::TRVHotGraphicItemInfo(TCustomRVData *RVData) : TRVGraphicItemInfo(RVData) {
  // Hot pictures keep all picture storage and differ only by style number and style traits.
  StyleNo = StyleNoHotPicture;
}

std::unique_ptr<TCustomRVItemInfo> TRVHotGraphicItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVHotGraphicItemInfo>(RVData);
}

std::unique_ptr<TRVHotGraphicItemInfo>
TRVHotGraphicItemInfo::CreateWithImage(TCustomRVData *RVData, std::unique_ptr<TGraphic> AImage, uint8_t AVAlign) {
  auto item = std::make_unique<TRVHotGraphicItemInfo>(RVData);
  item->Image = std::move(AImage);
  item->VAlign = AVAlign;
  // As with the plain picture made with an image, there is no spacing.
  item->Spacing = 0;
  return item;
}

bool TRVHotGraphicItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  // Always a link, mouse-sensitive and framed on hover.
  if (Trait == rvstJump || Trait == rvstMouseSensitive || Trait == rvstHoverFrame) return true;
  return TRVGraphicItemInfo::QueryStyleTrait(Trait, S);
}

// =========================================================================================
// RTF pictures.

namespace {

// Lowercase hex, two digits per byte, with a line break after every 64 bytes (128 digits); e.g.
// bytes 0x0A 0xFF give "0aff".
std::string HexOf(std::string_view Bytes) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  r.reserve(Bytes.size() * 2 + Bytes.size() / 64);
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(Bytes[i]);
    r.push_back(d[b >> 4]);
    r.push_back(d[b & 15]);
    if (i % 64 == 63) r += "\r\n";
  }
  return r;
}

// The graphic's own saved stream, as bytes.
std::string BytesOf(TGraphic &G) {
  TMemoryStream s;
  G.SaveToStream(s);
  return std::string(s.View());
}

// Little-endian 32-bit read; a read past the end gives 0 instead of failing. The top byte is
// widened before the 24-bit shift so the shift cannot overflow int.
int32_t Le32(std::string_view B, std::size_t At) {
  if (At + 4 > B.size()) return 0;
  return static_cast<int32_t>(static_cast<uint8_t>(B[At]) | (static_cast<uint8_t>(B[At + 1]) << 8) |
                              (static_cast<uint8_t>(B[At + 2]) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(B[At + 3])) << 24));
}
// Signed little-endian 16-bit read, 0 past the end; callers wanting an unsigned value mask with
// 0xFFFF, e.g. bytes FF FF give -1, masked 65535.
int32_t Le16s(std::string_view B, std::size_t At) {
  if (At + 2 > B.size()) return 0;
  return static_cast<int16_t>(static_cast<uint8_t>(B[At]) | (static_cast<uint8_t>(B[At + 1]) << 8));
}

// The metafile's kind and size in hundredths of a millimetre, from its header.
struct TMetafileInfo {
  bool Enhanced = false, Placeable = false;
  int32_t MMWidth = 0, MMHeight = 0;
};
// Header values may be anything: sizes are computed wide and held to the 32-bit range.
int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }
TMetafileInfo MetafileInfo(std::string_view B, const TGraphic &G) {
  TMetafileInfo m;
  // Enhanced: the differences of the values at 32 and 24 and at 36 and 28 give the size, widened
  // to 64 bits so any header values fit before clamping.
  if (B.size() >= 44 && Le32(B, 0) == 1 && B.substr(40, 4) == " EMF") {
    m.Enhanced = true;
    m.MMWidth = Clamp32(int64_t{Le32(B, 32)} - Le32(B, 24));
    m.MMHeight = Clamp32(int64_t{Le32(B, 36)} - Le32(B, 28));
  } else if (B.size() >= 22 && static_cast<uint32_t>(Le32(B, 0)) == 0x9AC6CDD7u) {
    m.Placeable = true;
    const int32_t inch = Le16s(B, 14) & 0xFFFF;
    if (inch > 0) {
      m.MMWidth = static_cast<int32_t>(int64_t(Le16s(B, 10) - Le16s(B, 6)) * 2540 / inch);
      m.MMHeight = static_cast<int32_t>(int64_t(Le16s(B, 12) - Le16s(B, 8)) * 2540 / inch);
    }
  }
  // A missing or non-positive size comes from the pixel size at 96 per inch, e.g. 96 pixels give
  // 2540.
  if (m.MMWidth <= 0) m.MMWidth = Clamp32(int64_t{G.Width()} * 2540 / 96);
  if (m.MMHeight <= 0) m.MMHeight = Clamp32(int64_t{G.Height()} * 2540 / 96);
  return m;
}

void WriteDib(TStream &Stream, TBitmap &B) {
  const std::string bytes = BytesOf(B);
  const int32_t w = B.Width(), h = B.Height();
  // Bytes per scan line, from the bit depth of the BMP (rows are padded to 4 bytes).
  const int32_t bpp = Le16s(bytes, 28) & 0xFFFF;
  // Rows round up to whole 4-byte words, e.g. 10 pixels at 24 bits: (240 + 31) / 32 * 4 = 32
  // bytes.
  const int32_t widthBytes = h < 2 ? w : static_cast<int32_t>((int64_t(w) * (bpp > 0 ? bpp : 32) + 31) / 32 * 4);
  // The goal size assumes 15 twips per pixel.
  Stream.WriteBytes("\\dibitmap0\\wbmwidthbytes" + plat::IntToStr(widthBytes) + "\\picw" + plat::IntToStr(w) +
                    "\\pich" + plat::IntToStr(h) + "\\picwgoal" + plat::IntToStr(int64_t(w) * 15) + "\\pichgoal" +
                    plat::IntToStr(int64_t(h) * 15) + " ");
  // The first 14 bytes, the BMP file header, are dropped so the hex starts with the bitmap's own
  // header.
  Stream.WriteBytes(HexOf(std::string_view(bytes).substr(std::min<std::size_t>(14, bytes.size()))));
}

} // namespace

void WriteRtfPicture(TStream &Stream, TGraphic *Graphic, int32_t StretchWidth, int32_t StretchHeight,
                     TRVRTFOptions Options, double TwipsPerPixel) {
  // A null or empty graphic writes nothing, not even an empty group.
  if (!Graphic || Graphic->Empty()) return;
  const std::string &cls = Graphic->ClassName();
  const bool metafile = cls == "TMetafile";
  // Only metafiles, JPEG and PNG need their saved bytes; the bitmap branches get theirs in
  // WriteDib.
  std::string bytes = (metafile || cls == "TJPEGImage" || cls == "TPNGObject" || cls == "TPngImage") ? BytesOf(*Graphic)
                                                                                                     : std::string();
  const TMetafileInfo mf = metafile ? MetafileInfo(bytes, *Graphic) : TMetafileInfo{};
  Stream.WriteBytes("{\\pict");
  // The unscaled size that scaling is measured against; for a metafile written as an old one it
  // comes from the header: hundredths of a millimetre times 72/127 give twips, divided by twips
  // per pixel, e.g. 2540 at 15 gives 96.
  auto natural = [&](int32_t Pixels, int32_t MM) -> double {
    if (metafile && MM > 0 && (!mf.Enhanced || (Options & rvrtfSaveEMFAsWMF)))
      return std::nearbyint(MM * 72.0 / (127.0 * TwipsPerPixel));
    return Pixels;
  };
  // Scale is a percentage of that size, e.g. StretchWidth 192 over 96 gives \picscalex200; a width
  // of 0 writes no scale.
  if (StretchWidth > 0 && Graphic->Width() > 0) {
    const double n = natural(Graphic->Width(), mf.MMWidth);
    if (n > 0) Stream.WriteBytes("\\picscalex" + plat::IntToStr(plat::Round(StretchWidth * 100.0 / n)));
  }
  if (StretchHeight > 0 && Graphic->Height() > 0) {
    const double n = natural(Graphic->Height(), mf.MMHeight);
    if (n > 0) Stream.WriteBytes("\\picscaley" + plat::IntToStr(plat::Round(StretchHeight * 100.0 / n)));
  }
  const std::string wh =
      "\\picw" + plat::IntToStr(Graphic->Width()) + "\\pich" + plat::IntToStr(Graphic->Height()) + " ";
  if (auto *bmp = dynamic_cast<TBitmap *>(Graphic)) {
    WriteDib(Stream, *bmp);
  } else if (metafile) {
    // Metafile sizes are written in hundredths of a millimetre, not pixels.
    const std::string mm = "\\picw" + plat::IntToStr(mf.MMWidth) + "\\pich" + plat::IntToStr(mf.MMHeight) + " ";
    if (mf.Enhanced) {
      // An enhanced metafile cannot be turned into an old one here: its bytes go as they are.
      Stream.WriteBytes("\\emfblip" + mm + HexOf(bytes));
    } else {
      // A placeable header's 22 bytes are skipped so the data starts with the metafile itself.
      Stream.WriteBytes("\\wmetafile8" + mm + HexOf(std::string_view(bytes).substr(mf.Placeable ? 22 : 0)));
    }
  } else if (cls == "TJPEGImage" && (Options & rvrtfSaveJpegAsJpeg)) {
    // JPEG goes as JPEG only with rvrtfSaveJpegAsJpeg; without it the picture falls to the bitmap
    // branch.
    Stream.WriteBytes("\\jpegblip" + wh + HexOf(bytes));
  } else if (cls == "TPNGObject" || cls == "TPngImage") {
    Stream.WriteBytes("\\pngblip" + wh + HexOf(bytes));
  } else {
    // Any other picture goes as a bitmap of its pixels (no metafiles are drawn here).
    TBitmap b(Graphic->Width(), Graphic->Height());
    try {
      // Assign may throw for some classes; the picture is then drawn onto the bitmap instead.
      b.Assign(*Graphic);
    } catch (...) {
      Graphic->Draw(b.Canvas(), TRect{0, 0, Graphic->Width(), Graphic->Height()});
    }
    WriteDib(Stream, b);
  }
  Stream.WriteBytes("}");
}

void TRVGraphicItemInfo::SaveRtf(TStream &Stream, TCustomRVData *, int32_t, TRVRtfSaveContext &Context) {
  // The stored size is the stretch; 0 means the picture's own size and writes no scale.
  WriteRtfPicture(Stream, Image.get(), ImageWidth, ImageHeight, Context.RTFOptions, Context.TwipsPerPixel);
}
