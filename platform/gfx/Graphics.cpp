// Pictures: the 32-bit bitmap with its own canvas, pictures decoded through Qt's image readers,
// raw pictures kept as bytes, and the catalogue of picture classes by name, extension and content.
#include "platform/gfx/Graphics.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/gfx/Metafile.h"
#include "platform/gfx/MetafileFormat.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/Arith.h"

namespace {

// Reads everything from the current position to the end of the stream. When nothing remains, it
// returns an empty string without calling ReadBuffer.
std::string ReadRest(TStream &Stream) {
  int64_t N = Stream.Remaining();
  std::string Bytes(static_cast<std::size_t>(N), '\0');
  if (N > 0) Stream.ReadBuffer(Bytes.data(), Bytes.size());
  return Bytes;
}

// Decodes bytes with Qt's readers (Hint first, then by content); a null image on failure.
QImage Decode(const std::string &Bytes, const char *Hint) {
  // Returns a null image for empty input before any reader is built, so callers can treat "no
  // bytes" and "undecodable bytes" the same way.
  if (Bytes.empty()) return {};
  // fromRawData does not copy, so Bytes must outlive Data, Buf and both readers. That holds
  // because all of them are locals of this call.
  QByteArray Data = QByteArray::fromRawData(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  QBuffer Buf(&Data);
  Buf.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buf, Hint ? QByteArray(Hint) : QByteArray());
  Reader.setAutoDetectImageFormat(true);
  // With a hint, the hinted format is tried first. Without one, the format is chosen from the
  // bytes alone.
  Reader.setDecideFormatFromContent(Hint == nullptr);
  QImage Img = Reader.read();
  if (Img.isNull() && Hint) {
    // The hint was wrong: let the content decide.
    Buf.seek(0);
    // A fresh reader with no format name, reading the same buffer from its start.
    QImageReader Again(&Buf);
    Again.setDecideFormatFromContent(true);
    Img = Again.read();
  }
  if (Img.isNull()) return {};
  // Every decoded image ends up in one of two 32-bit formats, with alpha kept premultiplied.
  // Bitmap code that copies 4 bytes per pixel depends on this.
  return Img.hasAlphaChannel() ? Img.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                               : Img.convertToFormat(QImage::Format_RGB32);
}

// Returns an empty string when neither Format nor PNG can be written.
std::string Encode(const QImage &Img, const char *Format) {
  QByteArray Out;
  QBuffer Buf(&Out);
  Buf.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buf, Format);
  if (!Writer.write(Img)) {
    // No writer for this format here: PNG keeps every pixel, and reading goes by content.
    Out.clear();
    Buf.seek(0);
    QImageWriter Png(&Buf, "png");
    if (!Png.write(Img)) return {};
  }
  return std::string(Out.constData(), static_cast<std::size_t>(Out.size()));
}

// Reads four bytes at At as a little-endian value, with no bounds check, so At + 4 must not exceed
// B.size(). For example, the bytes 0x36 0x01 0x00 0x00 give 0x136 = 310.
uint32_t LE32(std::string_view B, std::size_t At) {
  return static_cast<uint8_t>(B[At]) | static_cast<uint8_t>(B[At + 1]) << 8 | static_cast<uint8_t>(B[At + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(B[At + 3])) << 24;
}
// The big-endian counterpart of LE32, with the same bounds precondition.
uint32_t BE32(std::string_view B, std::size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(B[At])) << 24 | static_cast<uint8_t>(B[At + 1]) << 16 |
         static_cast<uint8_t>(B[At + 2]) << 8 | static_cast<uint8_t>(B[At + 3]);
}

} // namespace

// ---- TGraphic --------------------------------------------------------------------------------

std::unique_ptr<TGraphic> TGraphic::Clone() const {
  // The class registered under this name is preferred, so a replacement registered with
  // RegisterGraphicClass is used. Otherwise the copy follows the dynamic type: an image graphic
  // keeps its class and format names, and anything else becomes a raw graphic with the same class
  // name.
  std::unique_ptr<TGraphic> G = plat::CreateGraphic(ClassName());
  if (!G) {
    if (auto *I = dynamic_cast<const TImageGraphic *>(this))
      G = std::make_unique<TImageGraphic>(I->ClassName(), I->FormatName());
    else if (dynamic_cast<const TBitmap *>(this)) G = std::make_unique<TBitmap>();
    else G = std::make_unique<TRawGraphic>(ClassName());
  }
  // The copy's own Assign may throw EConvertError when it cannot take this source.
  G->Assign(*this);
  return G;
}

// Always throws. The message names the source class and the target class.
void TGraphic::AssignError(const TGraphic &Source) const {
  throw EConvertError("Cannot assign a " + Source.ClassName() + " to a " + ClassName());
}

void TGraphic::LoadFromFile(const std::string &FileName) {
  // The file is opened with fmShareDenyWrite, and its bytes reach the subclass's LoadFromStream.
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

void TGraphic::SaveToFile(const std::string &FileName) {
  TMemoryStream M;
  // The whole picture is serialised in memory before any file write begins, so an exception from
  // SaveToStream happens before the file is touched.
  SaveToStream(M);
  plat::WriteFileAtomically(FileName, M.View());
}

// ---- TBitmap ---------------------------------------------------------------------------------

TBitmap::TBitmap() : FImage(std::make_unique<QImage>()) {}
// Delegating first creates FImage, which SetSize reads through Width() and Height().
TBitmap::TBitmap(int32_t Width, int32_t Height) : TBitmap() { SetSize(Width, Height); }
// The canvas paints on *FImage, so it is released first, while the pixels still exist.
TBitmap::~TBitmap() { ReleaseCanvas(); }

const std::string &TBitmap::ClassName() const {
  static const std::string Name = "TBitmap";
  return Name;
}
int32_t TBitmap::Width() const { return FImage->width(); }
int32_t TBitmap::Height() const { return FImage->height(); }
// A bitmap with a zero width or height also counts as empty, not only a null image.
bool TBitmap::Empty() const { return FImage->isNull() || FImage->width() == 0 || FImage->height() == 0; }
bool TBitmap::Transparent() const { return FImage->hasAlphaChannel(); }
const QImage *TBitmap::Pixels() const { return FImage.get(); }
QImage &TBitmap::Image() {
  // The caller may change the pixels, so the original file bytes are dropped and SaveToStream
  // re-encodes.
  FOriginal.clear();
  return *FImage;
}

void TBitmap::ReleaseCanvas() { FCanvas.reset(); }

void TBitmap::SetImage(const QImage &Image) {
  // The kept BMP bytes no longer match the new pixels. LoadFromStream sets FOriginal again only
  // after calling SetImage.
  FOriginal.clear();
  QImage New = Image.hasAlphaChannel() ? Image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                       : Image.convertToFormat(QImage::Format_RGB32);
  // An existing canvas is first pointed at an empty image, so painting on the old pixels ends
  // before they are replaced. It is then retargeted at the new pixels.
  if (FCanvas) {
    QImage Empty;
    FCanvas->Retarget(Empty); // ends painting on the old pixels
    *FImage = New;
    FCanvas->Retarget(*FImage);
  } else {
    *FImage = New;
  }
}

void TBitmap::SetSize(int32_t W, int32_t H) {
  // Negative sizes clamp to 0, and a zero in either size gives a null image. An unchanged size
  // returns early and keeps FOriginal.
  W = std::max(0, W);
  H = std::max(0, H);
  if (W == Width() && H == Height()) return;
  QImage New;
  if (W > 0 && H > 0) {
    // New pixels are filled with white, and the old pixels are copied at 4 bytes each. For
    // example, going from 10x10 to 5x20 copies 20 bytes from each of rows 0..9 and leaves rows
    // 10..19 white.
    New = QImage(W, H, FImage->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A null QImage here means the allocation failed.
    if (New.isNull()) throw EOutOfMemory("Out of memory");
    New.fill(Qt::white);
    if (!FImage->isNull()) {
      // Old pixels stay at the top left.
      for (int Y = 0; Y < std::min(H, Height()); ++Y)
        std::copy_n(FImage->constScanLine(Y), std::min(W, Width()) * 4, New.scanLine(Y));
    }
  }
  // Goes through SetImage so that any existing canvas follows the new pixels.
  SetImage(New);
}

TCanvas &TBitmap::Canvas() {
  // Drawing may change the pixels, so the original bytes are dropped. The canvas is created on
  // first use and reused afterwards.
  FOriginal.clear();
  if (!FCanvas) FCanvas = std::make_unique<TQtCanvas>(*FImage);
  return *FCanvas;
}

void TBitmap::Draw(TCanvas &Canvas, const TRect &R) {
  if (!Empty()) Canvas.StretchDrawImage(R, *FImage);
}

void TBitmap::LoadFromStream(TStream &Stream) {
  // A BMP file: "BM", the file size, ... The size field says how much to read; when it is
  // out of range the rest of the stream is taken.
  int64_t Start = Stream.Position();
  // For example, with 1000 bytes left and a size field of 800, 800 bytes are read and the stream
  // ends at Start + 800. A size field of 0 or 5000 takes all 1000 bytes.
  int64_t Left = Stream.Remaining();
  std::string Head(static_cast<std::size_t>(std::min<int64_t>(Left, 14)), '\0');
  if (!Head.empty()) Stream.ReadBuffer(Head.data(), Head.size());
  // On either failure the bitmap is left empty before the throw.
  if (Head.size() < 14 || Head[0] != 'B' || Head[1] != 'M') {
    SetImage(QImage());
    throw EInvalidGraphic(SInvalidBitmap);
  }
  int64_t Size = LE32(Head, 2);
  if (Size <= 14 || Size > Left) Size = Left;
  // The stream is rewound so the decoder sees the whole file, header included.
  Stream.SetPosition(Start);
  std::string Bytes(static_cast<std::size_t>(Size), '\0');
  Stream.ReadBuffer(Bytes.data(), Bytes.size());
  QImage Img = Decode(Bytes, "bmp");
  if (Img.isNull()) {
    SetImage(QImage());
    throw EInvalidGraphic(SInvalidBitmap);
  }
  SetImage(Img);
  // Kept so that SaveToStream writes the loaded file back byte for byte.
  FOriginal = std::move(Bytes);
}

// An empty bitmap writes nothing. Otherwise the original bytes are preferred, then a BMP encoding,
// which Encode may replace with PNG or with nothing.
void TBitmap::SaveToStream(TStream &Stream) {
  if (Empty()) return;
  if (!FOriginal.empty()) {
    Stream.WriteBytes(FOriginal);
    return;
  }
  Stream.WriteBytes(Encode(*FImage, "bmp"));
}

void TBitmap::Assign(const TGraphic &Source) {
  if (&Source == this) return;
  // Any source that exposes pixels is deep-copied. A pixel-less empty source gives an empty
  // bitmap, and a pixel-less non-empty source throws.
  if (const QImage *P = Source.Pixels()) {
    SetImage(P->copy());
    return;
  }
  if (Source.Empty()) {
    SetSize(0, 0);
    return;
  }
  AssignError(Source);
}

// ---- TImageGraphic ---------------------------------------------------------------------------

TImageGraphic::TImageGraphic(std::string ClassName, std::string FormatName)
    : FClassName(std::move(ClassName)), FFormat(std::move(FormatName)), FImage(std::make_unique<QImage>()) {}
TImageGraphic::~TImageGraphic() = default;

int32_t TImageGraphic::Width() const { return FImage->width(); }
int32_t TImageGraphic::Height() const { return FImage->height(); }
// Unlike TBitmap, only a null image counts as empty here.
bool TImageGraphic::Empty() const { return FImage->isNull(); }
bool TImageGraphic::Transparent() const { return FImage->hasAlphaChannel(); }
const QImage *TImageGraphic::Pixels() const { return FImage.get(); }

void TImageGraphic::Draw(TCanvas &Canvas, const TRect &R) {
  // The extra flag passed to StretchDrawImage is set only for the "jpeg" format.
  if (!Empty()) Canvas.StretchDrawImage(R, *FImage, FFormat == "jpeg");
}

void TImageGraphic::LoadFromStream(TStream &Stream) {
  // Everything left in the stream is decoded with FFormat as the hint. On success the bytes are
  // kept for saving; on failure both the image and the bytes are cleared before the throw.
  std::string Bytes = ReadRest(Stream);
  QImage Img = Decode(Bytes, FFormat.c_str());
  if (Img.isNull()) {
    *FImage = QImage();
    FData.clear();
    throw EInvalidGraphic(SInvalidImage);
  }
  *FImage = Img;
  FData = std::move(Bytes);
}

void TImageGraphic::SaveToStream(TStream &Stream) {
  if (Empty()) return;
  // Encoded at most once; the result is cached in FData for later saves.
  if (FData.empty()) FData = Encode(*FImage, FFormat.c_str());
  Stream.WriteBytes(FData);
}

void TImageGraphic::Assign(const TGraphic &Source) {
  if (&Source == this) return;
  const QImage *P = Source.Pixels();
  if (!P) {
    // A pixel-less source must be empty, and then the result is empty too.
    if (!Source.Empty()) AssignError(Source);
    *FImage = QImage();
    FData.clear();
    return;
  }
  *FImage = P->copy();
  auto *Other = dynamic_cast<const TImageGraphic *>(&Source);
  // Encoded bytes are reused only from an image graphic of the same format. From any other source
  // they are cleared, so SaveToStream re-encodes in this object's own format.
  FData = Other && Other->FFormat == FFormat ? Other->FData : std::string();
}

// ---- TRawGraphic -----------------------------------------------------------------------------

TRawGraphic::TRawGraphic(std::string ClassName) : FClassName(std::move(ClassName)) {}

void TRawGraphic::SetData(std::string Data) {
  // The size is derived from the header, and is 0x0 for anything else.
  FData = std::move(Data);
  FWidth = FHeight = 0;
  std::string_view B = FData;
  int64_t W = 0, H = 0;
  // PSD: height and width are stored big-endian at offsets 14 and 18, inside a header of at least
  // 26 bytes.
  if (B.size() >= 26 && B.substr(0, 4) == "8BPS") {
    H = BE32(B, 14);
    W = BE32(B, 18);
  } else if (const plat::mf::TMetafileHeader M = plat::mf::ReadMetafileHeader(B); M.Placeable) {
    // Placeable metafile: bounding box in units of 1/Inch inch.
    const int32_t Inch = M.Inch ? static_cast<int32_t>(M.Inch) : 1440;
    // For example, a box 2880 wide with Inch 1440 gives MulDiv(2880, 96, 1440) = 192 pixels.
    W = plat::MulDiv(M.BoxRight - M.BoxLeft, 96, Inch);
    H = plat::MulDiv(M.BoxBottom - M.BoxTop, 96, Inch);
  } else if (int32_t L, T, R, Bt; plat::mf::ReadEmfFrame(B, L, T, R, Bt)) {
    // Enhanced metafile: the frame in hundredths of a millimetre.
    W = plat::MulDiv(R - L, 96, 2540);
    H = plat::MulDiv(Bt - T, 96, 2540);
  }
  // A size is kept only when both values lie in 1..65535. Otherwise the picture stays 0x0.
  if (W > 0 && H > 0 && W <= 65535 && H <= 65535) {
    FWidth = static_cast<int32_t>(W);
    FHeight = static_cast<int32_t>(H);
  }
}

void TRawGraphic::LoadFromStream(TStream &Stream) { SetData(ReadRest(Stream)); }

// The stored bytes are written back unchanged.
void TRawGraphic::SaveToStream(TStream &Stream) { Stream.WriteBytes(FData); }

void TRawGraphic::Assign(const TGraphic &Source) {
  if (&Source == this) return;
  auto *Other = dynamic_cast<const TRawGraphic *>(&Source);
  // AssignError throws, so Other is non-null on the lines below.
  if (!Other) AssignError(Source);
  FData = Other->FData;
  FWidth = Other->FWidth;
  FHeight = Other->FHeight;
}

void TRawGraphic::Draw(TCanvas &Canvas, const TRect &R) {
  // Nothing to show: an empty frame marks where the picture is.
  TBrush Saved = Canvas.Brush();
  Canvas.Brush() = {clGray, bsSolid};
  Canvas.FrameRect(R);
  Canvas.Brush() = Saved;
}

// The metafile pictures that keep bitmaps, least recently drawn first, with the pixels each
// keeps: all of them together keep at most plat::kMetafileMaxCachedPixels.
namespace {
// Order runs from the least to the most recently drawn picture. At maps each picture to its node
// in Order, and Pixels is the sum over Order. Callers must hold Lock.
struct TKeptImages {
  std::mutex Lock;
  std::list<std::pair<TMetafileGraphic *, int64_t>> Order;
  std::unordered_map<const TMetafileGraphic *, std::list<std::pair<TMetafileGraphic *, int64_t>>::iterator> At;
  int64_t Pixels = 0;

  // Does nothing for a picture that is not listed.
  void Forget(const TMetafileGraphic *G) {
    auto It = At.find(G);
    if (It == At.end()) return;
    Pixels -= It->second->second;
    Order.erase(It->second);
    At.erase(It);
  }
};
TKeptImages &Kept() {
  static TKeptImages *K = new TKeptImages; // never destroyed: pictures may outlive other statics
  return *K;
}
} // namespace

// Removes the picture from the list, so no dangling pointer to it remains there.
TMetafileGraphic::~TMetafileGraphic() { DropImages(); }

int64_t TMetafileGraphic::KeptPixels() {
  TKeptImages &K = Kept();
  std::lock_guard<std::mutex> G(K.Lock);
  return K.Pixels;
}

void TMetafileGraphic::DropImages() {
  TKeptImages &K = Kept();
  std::lock_guard<std::mutex> G(K.Lock);
  K.Forget(this);
  // A Draw still in progress holds its own shared_ptr, so the images it uses stay alive until that
  // Draw ends.
  FImages.reset();
}

void TMetafileGraphic::Draw(TCanvas &Canvas, const TRect &R) {
  TKeptImages &K = Kept();
  std::shared_ptr<plat::TMetafileImages> Images;
  {
    std::lock_guard<std::mutex> G(K.Lock);
    if (!FImages) FImages = plat::NewMetafileImages();
    Images = FImages;
  }
  // Playback runs without the lock. Other pictures can draw meanwhile, and an eviction that resets
  // FImages cannot free the images in use here.
  const bool Drawn = plat::PlayMetafile(Canvas, R, Data(), Images.get()).Drawn != 0;
  {
    // This picture is now the one drawn last; the ones drawn least recently drop their bitmaps
    // while all together keep more than the bound.
    std::lock_guard<std::mutex> G(K.Lock);
    K.Forget(this);
    // The picture is listed again only if FImages is still the same object, meaning it was not
    // dropped during playback, and only if its images keep some pixels.
    if (const int64_t Pixels = plat::MetafileImagesPixels(*Images); FImages == Images && Pixels > 0) {
      K.At[this] = K.Order.insert(K.Order.end(), {this, Pixels});
      K.Pixels += Pixels;
      // The loop stops at this picture, so a single picture over the bound keeps its images. For
      // example, with a bound of 100, A keeping 60 and this picture 70, the total of 130 evicts A
      // and leaves 70.
      while (K.Pixels > plat::kMetafileMaxCachedPixels && K.Order.front().first != this) {
        TMetafileGraphic *Oldest = K.Order.front().first;
        K.Forget(Oldest);
        Oldest->FImages.reset();
      }
    }
  }
  // When playback drew nothing, the gray placeholder frame is shown instead.
  if (!Drawn) TRawGraphic::Draw(Canvas, R);
}

void TMetafileGraphic::LoadFromStream(TStream &Stream) {
  // The kept bitmaps belong to the old bytes, so they are dropped before new data arrives. The
  // same holds in Assign and SetData.
  DropImages();
  TRawGraphic::LoadFromStream(Stream);
}

void TMetafileGraphic::Assign(const TGraphic &Source) {
  if (&Source == this) return;
  DropImages();
  TRawGraphic::Assign(Source);
}

void TMetafileGraphic::SetData(std::string Data) {
  DropImages();
  TRawGraphic::SetData(std::move(Data));
}

// ---- TPicture --------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Assign(const TPicture &Source) {
  if (&Source == this) return;
  // A deep copy through Clone; an empty source leaves this picture empty.
  FGraphic = Source.FGraphic ? Source.FGraphic->Clone() : nullptr;
}

void TPicture::LoadFromStream(TStream &Stream) {
  FGraphic.reset();
  int64_t Start = Stream.Position();
  // Everything remaining is read into memory, and In reads from Bytes, so Bytes must outlive In.
  std::string Bytes = ReadRest(Stream);
  TReadOnlyMemoryStream In(Bytes);
  std::unique_ptr<TGraphic> G;
  if (const TGraphicClassInfo *Info = plat::FindGraphicClassByContent(Bytes)) {
    G = Info->Create();
    G->LoadFromStream(In); // raises EInvalidGraphic; FGraphic stays empty
  } else {
    // With no known signature, Qt decodes by content alone and the result is wrapped in a TBitmap
    // that consumes every byte.
    QImage Img = Decode(Bytes, nullptr);
    if (Img.isNull()) throw EInvalidGraphic(SUnknownPictureFormat);
    auto B = std::make_unique<TBitmap>();
    B->SetImage(Img);
    G = std::move(B);
    In.SetPosition(static_cast<int64_t>(Bytes.size()));
  }
  // The caller's stream ends just past the bytes the graphic consumed. For example, a BMP whose
  // size field says 800 out of 1000 remaining moves the stream 800 bytes.
  Stream.SetPosition(Start + In.Position());
  FGraphic = std::move(G);
}

void TPicture::LoadFromFile(const std::string &FileName) {
  FGraphic.reset();
  // Only the text after a dot that follows the last '/' counts as the extension. For "dir.x/file"
  // the extension is empty, so no class is found.
  std::size_t Dot = FileName.find_last_of('.');
  std::size_t Slash = FileName.find_last_of('/');
  std::string Ext = Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash) ? std::string()
                                                                                            : FileName.substr(Dot + 1);
  const TGraphicClassInfo *Info = plat::FindGraphicClassByExtension(Ext);
  if (!Info) {
    std::string_view Fmt = SUnknownExtension;
    std::size_t At = Fmt.find("%s");
    // "%s" in SUnknownExtension is replaced by the extension.
    throw EInvalidGraphic(std::string(Fmt.substr(0, At)) + Ext + std::string(Fmt.substr(At + 2)));
  }
  std::unique_ptr<TGraphic> G = Info->Create();
  G->LoadFromFile(FileName);
  FGraphic = std::move(G);
}

void TPicture::SaveToStream(TStream &Stream) {
  // An empty picture writes nothing.
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

// ---- catalogue ------------------------------------------------------------------------------

namespace {

struct TCatalogue {
  std::mutex Lock;
  std::deque<TGraphicClassInfo> Classes; // deque: entries never move
};

// The creator captures the class and format names by value.
TGraphicClassInfo Qt(const char *Name, const char *Format, std::vector<std::string> Ext) {
  std::string N = Name, F = Format;
  return {N, std::move(Ext), [N, F] { return std::make_unique<TImageGraphic>(N, F); }};
}
TGraphicClassInfo Raw(const char *Name, std::vector<std::string> Ext) {
  std::string N = Name;
  return {N, std::move(Ext), [N] { return std::make_unique<TRawGraphic>(N); }};
}

TCatalogue &Catalogue() {
  static TCatalogue C;
  static std::once_flag Once;
  // The built-in classes are filled in once, safely across threads. Their order matters: lookups
  // take the first match, so the extension "png" finds TPNGObject, and TPngImage can only be found
  // by name.
  std::call_once(Once, [] {
    auto &Init = C;
    Init.Classes.push_back({"TBitmap", {"bmp", "dib"}, [] { return std::make_unique<TBitmap>(); }});
    Init.Classes.push_back(Qt("TIcon", "ico", {"ico", "cur"}));
    Init.Classes.push_back({"TMetafile", {"wmf", "emf"}, [] { return std::make_unique<TMetafileGraphic>(); }});
    Init.Classes.push_back(Qt("TJPEGImage", "jpeg", {"jpg", "jpeg", "jpe", "jfif"}));
    Init.Classes.push_back(Qt("TPNGObject", "png", {"png"}));
    Init.Classes.push_back(Qt("TPngImage", "png", {}));
    Init.Classes.push_back(Qt("TGIFImage", "gif", {"gif"}));
    Init.Classes.push_back(Qt("TTargaGraphic", "tga", {"tga", "vst", "icb", "vda", "win"}));
    Init.Classes.push_back(Qt("TTIFFGraphic", "tiff", {"tif", "tiff"}));
    Init.Classes.push_back(Qt("TPPMGraphic", "ppm", {"ppm", "pgm", "pbm"}));
    Init.Classes.push_back(Raw("TPSDGraphic", {"psd", "pdd"}));
    Init.Classes.push_back(Raw("TPSPGraphic", {"psp"}));
    Init.Classes.push_back(Raw("TEPSGraphic", {"eps"}));
    Init.Classes.push_back(Raw("TPCXGraphic", {"pcx", "pcc", "scr"}));
    Init.Classes.push_back(Raw("TRLAGraphic", {"rla", "rpf"}));
    Init.Classes.push_back(Raw("TSGIGraphic", {"bw", "rgb", "rgba", "sgi"}));
    Init.Classes.push_back(Raw("TAutodeskGraphic", {"cel", "pic"}));
    Init.Classes.push_back(Raw("TPCDGraphic", {"pcd"}));
    Init.Classes.push_back(Raw("TCUTGraphic", {"cut"}));
  });
  return C;
}

// Equality that ignores case for A–Z only; all other bytes compare exactly.
bool SameAscii(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           auto L = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
           return L(X) == L(Y);
         });
}

} // namespace

namespace plat {

void RegisterGraphicClass(TGraphicClassInfo Info) {
  TCatalogue &C = Catalogue();
  std::lock_guard<std::mutex> G(C.Lock);
  for (auto &E : C.Classes)
    if (SameAscii(E.ClassName, Info.ClassName)) {
      // A name already present, ignoring case, is replaced in place and keeps its position.
      // Pointers handed out earlier then see the new entry.
      E = std::move(Info);
      return;
    }
  // A new class goes last, so its extensions match only where no earlier entry claims them.
  C.Classes.push_back(std::move(Info));
}

// The returned pointer stays valid after the lock is released because deque entries never move,
// but a later registration may change its contents.
const TGraphicClassInfo *FindGraphicClass(std::string_view ClassName) {
  TCatalogue &C = Catalogue();
  std::lock_guard<std::mutex> G(C.Lock);
  for (const auto &E : C.Classes)
    if (SameAscii(E.ClassName, ClassName)) return &E;
  return nullptr;
}

const TGraphicClassInfo *FindGraphicClassByExtension(std::string_view Extension) {
  // For example, ".PNG" becomes "PNG" and then matches "png"; an empty extension finds nothing.
  if (!Extension.empty() && Extension[0] == '.') Extension.remove_prefix(1);
  if (Extension.empty()) return nullptr;
  TCatalogue &C = Catalogue();
  std::lock_guard<std::mutex> G(C.Lock);
  for (const auto &E : C.Classes)
    for (const auto &X : E.Extensions)
      if (SameAscii(X, Extension)) return &E;
  return nullptr;
}

const TGraphicClassInfo *FindGraphicClassByContent(std::string_view H) {
  auto Starts = [&](std::string_view Sig) { return H.size() >= Sig.size() && H.substr(0, Sig.size()) == Sig; };
  const char *Name = nullptr;
  using namespace std::string_view_literals;
  // Checks run in this order on the leading bytes. BMP also needs the 14 header bytes that
  // TBitmap::LoadFromStream requires.
  if (Starts("BM"sv) && H.size() >= 14) Name = "TBitmap";
  else if (Starts("\xFF\xD8\xFF"sv)) Name = "TJPEGImage";
  else if (Starts("\x89PNG\r\n\x1A\n"sv)) Name = "TPNGObject";
  else if (Starts("GIF87a"sv) || Starts("GIF89a"sv)) Name = "TGIFImage";
  else if (Starts("\0\0\1\0"sv) || Starts("\0\0\2\0"sv)) Name = "TIcon";
  else if (Starts("II*\0"sv) || Starts("MM\0*"sv)) Name = "TTIFFGraphic";
  else if (Starts("8BPS"sv)) Name = "TPSDGraphic";
  else if (plat::mf::HasMetafileSignature(H)) Name = "TMetafile";
  else if (Starts("Paint Shop Pro Image File"sv)) Name = "TPSPGraphic";
  else if (H.size() >= 3 && H[0] == 'P' && H[1] >= '1' && H[1] <= '6' &&
           (H[2] == ' ' || H[2] == '\n' || H[2] == '\r' || H[2] == '\t'))
    Name = "TPPMGraphic";
  // The class is looked up by name, so a replacement is used. When nothing is registered under
  // that name, no class is found.
  return Name ? FindGraphicClass(Name) : nullptr;
}

std::unique_ptr<TGraphic> CreateGraphic(std::string_view ClassName) {
  const TGraphicClassInfo *Info = FindGraphicClass(ClassName);
  // Returns null for an unknown name or an entry without a creator.
  return Info && Info->Create ? Info->Create() : nullptr;
}

std::unique_ptr<TBitmap> DeviceIndependentCopy(const TGraphic &Source, const std::vector<TColor> *ColorTable) {
  const QImage *pixels = Source.Pixels();
  // Sources without pixels, such as raw pictures, give null.
  if (!pixels || pixels->isNull()) return nullptr;
  QImage copy;
  if (ColorTable && !ColorTable->empty()) {
    QList<QRgb> table;
    // At most 256 entries are used. Each TColor is split as 0x00BBGGRR: for example, 0x0080FF
    // gives red 0xFF, green 0x80 and blue 0.
    for (std::size_t i = 0; i < ColorTable->size() && i < 256; ++i) {
      const TColor c = (*ColorTable)[i];
      table.push_back(qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    // Threshold dithering maps every pixel onto the table, then the result is widened back to 32
    // bits, so only table colours remain.
    copy = pixels->convertToFormat(QImage::Format_RGB888)
               .convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  } else {
    // Going through RGB888 drops any alpha channel.
    copy = pixels->convertToFormat(QImage::Format_RGB888);
  }
  auto result = std::make_unique<TBitmap>();
  result->SetImage(copy.convertToFormat(QImage::Format_RGB32));
  return result;
}

} // namespace plat
